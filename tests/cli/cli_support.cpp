/*
 * Starts the command-line program as a child process, collects its exit code and both output
 * streams, and supplies the folders, fixture pictures and pixel readers that tests compare with.
 * RunCli quotes the arguments, redirects the streams into files, waits for the process, then reads
 * and deletes those files. Paths come from TestFolder, which remembers the current test's folder
 * in static variables and empties it on the first call under a new test name. Fixture likewise
 * makes its pictures on first use and reuses them afterwards.
 */
#include "tests/cli/cli_support.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <string.h>

#include "road/road.h"
#include "tests/support/test_dib.h"

// Quotes one argument so that the runtime's split of the command line gives
// it back unchanged.
static std::string QuoteArgument(const std::string& arg)
{
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        // Backslashes are only counted at first, because their meaning depends on the next
        // character: literal before an ordinary one, an escape before a quote.
        if (c == '\\') {
            backslashes++;
            continue;
        }
        // One backslash before a quote becomes three: two stand for the backslash and the third
        // escapes the quote.
        if (c == '"') quoted.append(backslashes * 2 + 1, '\\');
        else quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes meet the closing quote, so they are doubled; otherwise the last one
    // would escape it and the argument would run on.
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

static HANDLE CreateCaptureFile(const std::string& path)
{
    // TRUE makes the handle inheritable, without which the child could not write through it.
    SECURITY_ATTRIBUTES inherit = { sizeof(inherit), NULL, TRUE };
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
}

static std::string WithoutCarriageReturns(const std::string& text)
{
    std::string lines;
    for (size_t i = 0; i < text.size(); i++) {
        // A lone CR stays, so "a\r\r\n" becomes "a\r\n".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    return lines;
}

CliResult RunCli(const std::vector<std::string>& args, const char* workDir)
{
    // The exit code keeps this value when the program cannot be started as well as when it times
    // out.
    CliResult result = { STILL_ACTIVE, "", "" };
    std::string folder = workDir ? workDir : TestFolder();
    std::string commandLine = QuoteArgument(ONDULOR_CLI_EXE);
    for (const std::string& arg : args) commandLine += " " + QuoteArgument(arg);

    // Captured into files beside the test folder, so that nothing the program
    // writes can block it and the folder itself holds only its own files.
    std::string outPath = folder + ".stdout", errPath = folder + ".stderr";
    HANDLE out = CreateCaptureFile(outPath), err = CreateCaptureFile(errPath);
    HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    // Opened without security attributes, the NUL handle is not inheritable until it is marked
    // here.
    SetHandleInformation(in, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_NE(err, INVALID_HANDLE_VALUE);

    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process;
    // CreateProcessA takes a non-const command line, hence a writable copy with its own
    // terminating zero.
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');
    BOOL started = CreateProcessA(NULL, buffer.data(), NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL,
                                  folder.c_str(), &startup, &process);
    EXPECT_TRUE(started) << "cannot start " << ONDULOR_CLI_EXE << ", error " << GetLastError();
    if (started) {
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "ondulor-cli did not finish: " << commandLine;
            TerminateProcess(process.hProcess, 255);
            // TerminateProcess returns before the process is gone; waiting lets it release the
            // capture files, which are read and deleted below.
            WaitForSingleObject(process.hProcess, 5000);
        } else {
            GetExitCodeProcess(process.hProcess, &result.exitCode);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // The capture files were opened without FILE_SHARE_DELETE, so DeleteFileA would fail while
    // these handles are open.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    // A console program's text streams end their lines with CR LF.
    result.out = WithoutCarriageReturns(ReadFileBytes(outPath));
    result.err = WithoutCarriageReturns(ReadFileBytes(errPath));
    DeleteFileA(outPath.c_str());
    DeleteFileA(errPath.c_str());
    return result;
}

// Empties a folder of the files and folders a test left in it.
static void EmptyFolder(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "/*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = found.cFileName, path = folder + "/" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // In a do-while loop, continue goes to the condition, so the search still moves on.
            if (name == "." || name == "..") continue;
            // RemoveDirectoryA takes only an empty folder, so the contents go first.
            EmptyFolder(path);
            RemoveDirectoryA(path.c_str());
        } else {
            // DeleteFileA refuses a read-only file, so the attribute is cleared beforehand.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

static std::string TestsRoot()
{
    std::string root = std::string(ONDULOR_BINARY_DIR) + "/cli-tests";
    CreateDirectoryA(root.c_str(), NULL);
    return root;
}

std::string TestFolder()
{
    static std::string madeFor, folder;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "setup";
    // Parameterized tests have slashes in their names, which would otherwise act as folder
    // separators.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    // Later calls in the same test skip this block and so keep the files made since the first
    // call.
    if (name != madeFor) {
        madeFor = name;
        folder = TestsRoot() + "/" + name;
        CreateDirectoryA(folder.c_str(), NULL);
        EmptyFolder(folder);
    }
    return folder;
}

std::string InTest(const char* name)
{
    return TestFolder() + "/" + name;
}

std::string CopyFixture(const char* fixture, const char* name)
{
    std::string path = InTest(name);
    EXPECT_TRUE(CopyFileA(Fixture(fixture).c_str(), path.c_str(), FALSE)) << name;
    return path;
}

testing::AssertionResult SaysFailure(const std::string& err, const char* message, const std::string& name,
                                     const std::string& why)
{
    std::string start = std::string(message) + "\n" + name + ": ";
    // The text must begin with both expected parts, hold at least one character of reason, and
    // have its next newline as its very last character, so extra lines fail.
    if (err.compare(0, start.size(), start) != 0 || err.size() <= start.size() + 1 ||
        err.find('\n', start.size()) != err.size() - 1)
        return testing::AssertionFailure() << "not \"" << message << "\" and one line for " << name << ":\n" << err;
    std::string reason = err.substr(start.size(), err.size() - start.size() - 1);
    // An empty why is found in any string, so the default accepts whatever reason is given.
    if (reason.find(why) == std::string::npos)
        return testing::AssertionFailure() << "the reason \"" << reason << "\" does not say \"" << why << "\"";
    return testing::AssertionSuccess();
}

std::vector<std::string> FolderFiles(const std::string& folder)
{
    std::vector<std::string> names = FilesIn(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    // A failed ASSERT returns from this function only; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()))) << path;
}

HBITMAP MakeTestPicture(bool withAlpha)
{
    const int width = 40, height = 20;
    return testdib::MakePicture(width, height, withAlpha ? 32 : 24, [&](int x, int top) {
        const int y = height - 1 - top;  // rows counted from the bottom, as in memory
        // The factors keep the values within a byte: blue ends at 39 * 6 = 234, green at 19 * 12 =
        // 228, and red falls no lower than 255 - 117 - 76 = 62.
        DWORD blue = (BYTE)(x * 6);      // blue follows the column
        DWORD green = (BYTE)(y * 12);    // green the row
        DWORD red = (BYTE)(255 - x * 3 - y * 4);
        DWORD alpha = 255;
        if ((x + y) % 7 == 0) alpha = 0;
        else if ((x * y) % 5 == 1) alpha = 128;
        return alpha << 24 | red << 16 | green << 8 | blue;
    });
}

static void MakeFixtures(const std::string& folder)
{
    HBITMAP alpha = MakeTestPicture(true), plain = MakeTestPicture(false);
    ASSERT_TRUE(alpha && plain);
    ASSERT_TRUE(SavePngFile((folder + "/picture.png").c_str(), alpha, 300.0f));
    ASSERT_TRUE(SaveBmpFile((folder + "/picture.bmp").c_str(), plain, 96.0f));
    ASSERT_TRUE(SaveJpegFile((folder + "/picture.jpg").c_str(), plain, 90, FALSE, 72.0f));
    ASSERT_TRUE(SaveTiffFile((folder + "/picture.tif").c_str(), alpha, 150.0f));
    ASSERT_TRUE(SaveGifFile((folder + "/picture.gif").c_str(), alpha, RGB(0x12, 0x34, 0x56)));
    DeleteObject(alpha);
    DeleteObject(plain);
}

std::string Fixture(const char* name)
{
    static std::string folder;
    // The pictures lie in a folder beside those of the tests, so emptying a test's folder leaves
    // them alone.
    if (folder.empty()) {
        std::string made = TestsRoot() + "/fixtures";
        CreateDirectoryA(made.c_str(), NULL);
        MakeFixtures(made);
        folder = made;
    }
    return folder + "/" + name;
}

HBITMAP LoadAnyPicture(const std::string& path, float* dpi, COLORREF* transparent)
{
    float localDpi = 0;
    COLORREF localTransparent = (COLORREF)-1;
    if (!dpi) dpi = &localDpi;
    if (!transparent) transparent = &localTransparent;
    return LoadPictureFile(GetImageFormat(path.c_str()), path.c_str(), dpi, transparent);
}

std::vector<DWORD> ReadPixels(HBITMAP bitmap, int* width, int* height)
{
    std::vector<DWORD> pixels;
    BITMAP info;
    // On failure the result is empty and width and height keep the caller's values.
    if (!bitmap || GetObjectA(bitmap, sizeof(info), &info) != sizeof(info)) return pixels;
    pixels = testdib::Pixels32(bitmap);
    if (width) *width = info.bmWidth;
    if (height) *height = info.bmHeight;
    return pixels;
}
