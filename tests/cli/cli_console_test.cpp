// ondulor-cli on a real console: the progress line of long work, rewritten
// in place and gone at the end; and Ctrl+C or Ctrl+Break during the work (a
// save, or the wave before it), which keeps the old file, writes no new one,
// leaves no temporary file and ends with STATUS_CONTROL_C_EXIT.
// Into a pipe it shows no line at all.
#include "cli/progressline.h"
#include "codecs/codecs.h"
#include "tests/cli/cli_support.h"
#include "tests/codecs/codec_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A noisy picture, slow enough to wave and save for a progress line to show.
std::string BigPicture(const char* name, int width, int height)
{
    const std::string path = InTest(name);
    HBITMAP bitmap = codectest::MakeBitmap(width, height, 24, codectest::Noise((size_t)width * height * 4, 11));
    EXPECT_NE(bitmap, (HBITMAP)NULL);
    EXPECT_TRUE(SavePngFile(path.c_str(), bitmap, 0));
    DeleteObject(bitmap);
    return path;
}

// Everything on the console's screen, one line of text a row, trailing blanks cut.
std::vector<std::string> ScreenRows()
{
    std::vector<std::string> rows;
    HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                OPEN_EXISTING, 0, NULL);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen == INVALID_HANDLE_VALUE)
        return rows;
    if (GetConsoleScreenBufferInfo(screen, &info)) {
        std::vector<char> text(info.dwSize.X);
        for (SHORT y = 0; y < info.dwSize.Y; y++) {
            DWORD read = 0;
            COORD at = {0, y};
            if (!ReadConsoleOutputCharacterA(screen, text.data(), (DWORD)text.size(), at, &read))
                break;
            std::string row(text.data(), read);
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
        }
    }
    CloseHandle(screen);
    return rows;
}

// The console's row the cursor is on, where the progress line is drawn.
std::string CursorRow()
{
    std::string row;
    HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                OPEN_EXISTING, 0, NULL);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen == INVALID_HANDLE_VALUE)
        return row;
    if (GetConsoleScreenBufferInfo(screen, &info)) {
        std::vector<char> text(info.dwSize.X);
        DWORD read = 0;
        COORD at = {0, info.dwCursorPosition.Y};
        if (ReadConsoleOutputCharacterA(screen, text.data(), (DWORD)text.size(), at, &read))
            row.assign(text.data(), read);
    }
    CloseHandle(screen);
    return row;
}

bool AnyRowHas(const std::vector<std::string>& rows, const std::string& part)
{
    for (const std::string& row : rows)
        if (row.find(part) != std::string::npos)
            return true;
    return false;
}

// Starts ondulor-cli on this program's console, in a process group of its own.
PROCESS_INFORMATION StartOnConsole(const std::string& arguments)
{
    std::string line = std::string("\"") + ONDULOR_CLI_EXE + "\" " + arguments;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, 0, NULL);
    HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, NULL);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(CreateProcessA(NULL, &line[0], NULL, NULL, TRUE, 0, NULL, NULL, &startup,
                               &process));
    CloseHandle(in);
    CloseHandle(out);
    return process;
}

// The test itself lives through the Ctrl+C it sends its console.
BOOL WINAPI SwallowControlProc(DWORD)
{
    return TRUE;
}

class OnConsole : public testing::Test {
protected:
    void SetUp() override
    {
        FreeConsole();
        ASSERT_TRUE(AllocConsole()) << "no console could be made for the test";
        SetConsoleCtrlHandler(SwallowControlProc, TRUE);
    }
    void TearDown() override { FreeConsole(); }
};

TEST_F(OnConsole, ShowsTheProgressLineAndClearsItAtTheEnd)
{
    const std::string input = BigPicture("big.png", 1600, 1200);
    const std::string output = InTest("waved.png");
    PROCESS_INFORMATION process = StartOnConsole("\"" + input + "\" \"" + output + "\" --frames 24");
    ASSERT_NE(process.hProcess, (HANDLE)NULL);

    // The line shows while the frames are made, with the name and a
    // percentage, always on one row: rewritten, never written anew.
    bool seen = false;
    int mostRows = 0;
    std::vector<std::string> rows;
    for (int i = 0; i < 6000; i++) {
        rows = ScreenRows();
        int rowsOfLine = 0;
        for (const std::string& row : rows) {
            rowsOfLine += row.find("big.png") != std::string::npos;
            seen = seen || (row.find("big.png: frames") != std::string::npos && row.find('%') != std::string::npos);
        }
        mostRows = rowsOfLine > mostRows ? rowsOfLine : mostRows;
        if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0)
            break;
    }
    EXPECT_EQ(mostRows, 1);
    std::string shown;
    for (const std::string& row : rows)
        if (!row.empty())
            shown += "[" + row + "]\n";
    EXPECT_TRUE(seen) << "no progress line; the screen:\n" << shown;
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    EXPECT_EQ(status, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    // At the end the line is gone: the screen holds nothing.
    rows = ScreenRows();
    EXPECT_FALSE(AnyRowHas(rows, "big.png")) << "the progress line stayed";
}

// Wine's consoles send Ctrl+C to a process but not Ctrl+Break: the handler's
// Ctrl+Break is tried in the program below (Handler).
TEST_F(OnConsole, CtrlCStopsTheWorkAndKeepsTheOldFile)
{
    BigPicture("big.png", 1600, 1200);
    BigPicture("large.png", 3200, 2400);
    const struct {
        const char* name;
        const char* input;
        const char* options;
        const char* workers;  // ONDULOR_WORKERS for the run; NULL: one a core
        bool oldFile;         // a file is at the output before
        const char* shown;    // the progress line the Ctrl+C waits for; NULL: the temporary file
    } cases[] = {
        {"during an animation's save", "big.png", "--frames 24", NULL, true, NULL},
        // The smooth wave of a large picture on one thread is slow enough to be seen.
        {"while a still picture is waved", "large.png", "-s", "1", false, "large.png: waving"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = InTest("old.png");
        const std::string before = "the old file's own bytes";
        if (c.oldFile)
            WriteFileBytes(output, before);
        else
            DeleteFileA(output.c_str());
        const std::vector<std::string> files = FolderFiles(TestFolder());
        SetEnvironmentVariableA("ONDULOR_WORKERS", c.workers);
        PROCESS_INFORMATION process =
            StartOnConsole("\"" + InTest(c.input) + "\" \"" + output + "\" " + c.options);
        SetEnvironmentVariableA("ONDULOR_WORKERS", NULL);
        ASSERT_NE(process.hProcess, (HANDLE)NULL);

        // Once the line or the temporary file is there the work is at that step.
        bool there = false;
        for (int i = 0; i < 6000 && !there; i++) {
            there = c.shown ? CursorRow().find(c.shown) != std::string::npos
                            : FolderFiles(TestFolder()).size() > files.size();
            if (!there && WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0)
                break;
        }
        if (!there) {
            std::string shown;
            for (const std::string& row : ScreenRows())
                if (!row.empty())
                    shown += "[" + row + "]\n";
            FAIL() << "the work never came to that step; the screen:\n" << shown;
        }
        EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        EXPECT_EQ(status, 0xC000013Au);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);

        if (c.oldFile) {
            EXPECT_EQ(ReadFileBytes(output), before);
        }
        EXPECT_EQ(FolderFiles(TestFolder()), files) << "a file was written or left behind";
    }
}

// Ctrl+Break cancels every picture at work and those begun after it; the
// system's other events are not the program's.
TEST(Handler, CtrlBreakCancelsEveryPicture)
{
    StartProgressLine(3);
    CodecProgress first, second, later;
    BeginPictureProgress(&first, "first.png");
    BeginPictureProgress(&second, "second.png");
    EXPECT_FALSE(RaiseConsoleControl(CTRL_LOGOFF_EVENT));
    EXPECT_FALSE(ProgressCancelled());
    EXPECT_EQ(first.cancel, 0);
    EXPECT_TRUE(RaiseConsoleControl(CTRL_BREAK_EVENT));
    EXPECT_TRUE(ProgressCancelled());
    EXPECT_EQ(first.cancel, 1);
    EXPECT_EQ(second.cancel, 1);
    EndPictureProgress(&first);
    EndPictureProgress(&second);
    BeginPictureProgress(&later, "later.png");
    EXPECT_EQ(later.cancel, 1);
    EXPECT_EQ(ThreadCodecProgress(), &later);
    EndPictureProgress(&later);
    EXPECT_EQ(ThreadCodecProgress(), (CodecProgress*)NULL);
    StopProgressLine();
}

// Into a pipe the same long work says nothing at all.
TEST(IntoAPipe, LongWorkShowsNoLine)
{
    const std::string input = BigPicture("big.png", 1600, 1200);
    CliResult result = RunCli({input, InTest("waved.png"), "--frames", "24"});
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
}

// The line's text, as the console shows it.
TEST(ProgressLineText, SaysThePictureTheStepAndHowFar)
{
    struct Case {
        const char* name;
        const char* step;
        LONG done, total;
        int finished, count;
        const char* line;
    };
    const Case cases[] = {
        {"a.png", "loading", 0, 0, 0, 1, "a.png: loading"},
        {"a.png", "saving", 1, 3, 0, 1, "a.png: saving 33%"},
        {"a.png", "saving", 3, 3, 0, 1, "a.png: saving 100%"},
        {"b.jpg", "frames", 5, 2, 0, 1, "b.jpg: frames 100%"},
        {"c.tif", "waving", 0, 0, 2, 120, "2 of 120: c.tif: waving"},
        {"c.tif", "saving", 50, 200, 119, 120, "119 of 120: c.tif: saving 25%"},
    };
    for (const Case& c : cases) {
        char text[256];
        FormatProgressLine(text, sizeof text, c.name, c.step, c.done, c.total, c.finished, c.count);
        EXPECT_STREQ(text, c.line);
    }
}

}  // namespace
