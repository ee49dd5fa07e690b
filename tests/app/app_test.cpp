// ondulor.exe started for real, as a user starts it: with no picture, with a
// picture, with a file that does not open; closed as a user closes it. And the
// version block that Windows shows for the file.
#include <windows.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <gtest/gtest.h>

#include "tests/app/run_language.h"

namespace {

const DWORD kPatience = 30000;  // ms to wait for a window or for the exit

// A build path in Windows form with backslashes.
std::string BuildPath(const char* relative)
{
    std::string path = std::string(ONDULOR_BINARY_DIR) + "/" + relative;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string ProgramPath()
{
    return BuildPath("bin/ondulor.exe");
}

// A started ondulor.exe; ended by force if a test leaves it running.
struct Program {
    PROCESS_INFORMATION info;
    bool started;
    Program() : info(), started(false) {}
    ~Program()
    {
        if (!started)
            return;
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(info.hProcess, 99);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
};

bool Start(Program* program, const std::string& argument)
{
    std::string exe = ProgramPath();
    std::string commandLine = "\"" + exe + "\"";
    if (!argument.empty())
        commandLine += " \"" + argument + "\"";
    // The command line in UTF-16, as the shell starts a program, from the
    // UTF-8 written here.
    std::wstring wideLine = W(commandLine.c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    program->started = CreateProcessW(W(exe.c_str()).c_str(), &wideLine[0], NULL, NULL, FALSE, 0, NULL, NULL,
                                      &startup, &program->info) != FALSE;
    return program->started;
}

struct WindowSearch {
    DWORD processId;
    const char* className;
    bool visibleOnly;
    HWND found;
};

BOOL CALLBACK FindWindowOfProcess(HWND window, LPARAM lParam)
{
    WindowSearch* search = (WindowSearch*)lParam;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char className[64] = "";
    GetClassNameA(window, className, 64);
    if (pid == search->processId && strcmp(className, search->className) == 0 &&
        (!search->visibleOnly || IsWindowVisible(window))) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Polls for a top-level window of the program; NULL after kPatience or when
// the program has ended.
HWND WaitForWindow(const Program& program, const char* className, bool visibleOnly)
{
    DWORD start = GetTickCount();
    for (;;) {
        WindowSearch search = {program.info.dwProcessId, className, visibleOnly, NULL};
        EnumWindows(FindWindowOfProcess, (LPARAM)&search);
        if (search.found)
            return search.found;
        if (WaitForSingleObject(program.info.hProcess, 50) != WAIT_TIMEOUT)
            return NULL;
        if (GetTickCount() - start > kPatience)
            return NULL;
    }
}

HWND WaitForMainWindow(const Program& program)
{
    return WaitForWindow(program, "Ondulor Wnd Class", false);
}

// The Wave Setting dialog: the program's dialog with the dialog's title.
HWND FindWaveDialog(const Program& program)
{
    HWND window = NULL;
    while ((window = FindWindowExA(NULL, window, "#32770", NULL)) != NULL) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == program.info.dwProcessId && WindowText(window) == Expected(CaptionText(IDD_WAVESETTING)))
            return window;
    }
    return NULL;
}

// Waits until the window is visible.
bool WaitUntilVisible(HWND window)
{
    DWORD start = GetTickCount();
    while (!IsWindowVisible(window)) {
        if (GetTickCount() - start > kPatience)
            return false;
        Sleep(50);
    }
    return true;
}

// Closes the main window as its close box does and returns the exit code.
DWORD CloseAndWait(const Program& program, HWND mainWindow)
{
    PostMessageA(mainWindow, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(program.info.hProcess, kPatience) != WAIT_OBJECT_0)
        return (DWORD)-2;
    DWORD code = (DWORD)-3;
    GetExitCodeProcess(program.info.hProcess, &code);
    return code;
}

// A small 24-bit BMP: 4 x 2 pixels, red and blue. The name is in UTF-8.
std::string WriteSamplePicture(const char* name)
{
    static const unsigned char bmp[] = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
        40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0,
        0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255,
        255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0,
    };
    std::string path = BuildPath((std::string("tests/app/") + name).c_str());
    HANDLE file = CreateFileW(W(path.c_str()).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    DWORD written = 0;
    BOOL ok = WriteFile(file, bmp, sizeof(bmp), &written, NULL) && written == sizeof(bmp);
    CloseHandle(file);
    return ok ? path : "";
}

TEST(App, StartsWithoutPictureAndEndsWithCodeZeroWhenClosed)
{
    Program program;
    ASSERT_TRUE(Start(&program, "")) << "cannot start " << ProgramPath();
    HWND mainWindow = WaitForMainWindow(program);
    ASSERT_NE(mainWindow, (HWND)NULL) << "no main window";
    ASSERT_TRUE(WaitUntilVisible(mainWindow));
    EXPECT_EQ(WindowText(mainWindow), L"Ondulor by Velbrunn");
    // The Wave Setting dialog exists, owned by the main window, and stays
    // hidden while there is no picture.
    HWND dialog = FindWaveDialog(program);
    ASSERT_NE(dialog, (HWND)NULL);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), mainWindow);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(CloseAndWait(program, mainWindow), 0u);
}

TEST(App, OpensThePictureNamedOnTheCommandLine)
{
    std::string picture = WriteSamplePicture("app-sample.bmp");
    ASSERT_FALSE(picture.empty());
    Program program;
    ASSERT_TRUE(Start(&program, picture));
    HWND mainWindow = WaitForMainWindow(program);
    ASSERT_NE(mainWindow, (HWND)NULL);
    // The main window shows only after the dialog was made and the picture
    // opened, so from then on both are there to be looked at.
    ASSERT_TRUE(WaitUntilVisible(mainWindow));
    HWND dialog = FindWaveDialog(program);
    ASSERT_NE(dialog, (HWND)NULL);
    EXPECT_TRUE(IsWindowVisible(dialog)) << "the Wave Setting dialog did not show";
    // "%s - Ondulor by Velbrunn" with the file's display name (with or
    // without its extension, as the user's settings say).
    std::wstring title = WindowText(mainWindow);
    EXPECT_EQ(title.find(L"app-sample"), 0u) << std::string(title.begin(), title.end());
    const std::wstring tail = L" - Ondulor by Velbrunn";
    ASSERT_GE(title.size(), tail.size());
    EXPECT_EQ(title.substr(title.size() - tail.size()), tail);
    EXPECT_EQ(CloseAndWait(program, mainWindow), 0u);
}

TEST(App, OpensAPictureNamedInAnyScriptOnTheCommandLine)
{
    // Japanese, Greek, Cyrillic and an emoji; and a folder and a file of 80
    // Japanese characters each, over 500 bytes of UTF-8 in all.
    std::string longFolder, longName;
    for (int i = 0; i < 80; i++) {
        longFolder += "長";
        longName += "名";
    }
    CreateDirectoryW(W(BuildPath(("tests/app/" + longFolder).c_str()).c_str()).c_str(), NULL);
    const std::string cases[][2] = {
        {"", "波Ωжё😀"},
        {longFolder + "/", longName},
    };
    for (const auto& c : cases) {
        std::string picture = WriteSamplePicture((c[0] + c[1] + ".bmp").c_str());
        ASSERT_FALSE(picture.empty()) << c[1];
        Program program;
        ASSERT_TRUE(Start(&program, picture));
        HWND mainWindow = WaitForMainWindow(program);
        ASSERT_NE(mainWindow, (HWND)NULL);
        ASSERT_TRUE(WaitUntilVisible(mainWindow));
        HWND dialog = FindWaveDialog(program);
        ASSERT_NE(dialog, (HWND)NULL);
        EXPECT_TRUE(IsWindowVisible(dialog)) << "the picture did not open";
        std::wstring title = WindowText(mainWindow);
        EXPECT_EQ(title.find(W(c[1].c_str())), 0u) << c[1];
        const std::wstring tail = L" - Ondulor by Velbrunn";
        ASSERT_GE(title.size(), tail.size());
        EXPECT_EQ(title.substr(title.size() - tail.size()), tail);
        EXPECT_EQ(CloseAndWait(program, mainWindow), 0u);
    }
}

TEST(App, ReportsAPictureThatCannotBeOpenedAndRunsOn)
{
    Program program;
    ASSERT_TRUE(Start(&program, BuildPath("tests/app/no-such-picture.png")));
    // The message box comes before the main window shows, and names the
    // file that is not there.
    HWND box = WaitForWindow(program, "#32770", true);
    ASSERT_NE(box, (HWND)NULL) << "no message box";
    EXPECT_EQ(WindowText(GetDlgItem(box, 0xFFFF)), Expected(StringText(IDS_CANNOT_OPEN)) +
                                                         L"\nno-such-picture.png: " +
                                                         Expected(StringText(IDS_REASON_NO_FILE)));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    HWND mainWindow = WaitForMainWindow(program);
    ASSERT_NE(mainWindow, (HWND)NULL);
    ASSERT_TRUE(WaitUntilVisible(mainWindow)) << "the program did not run on";
    EXPECT_EQ(WindowText(mainWindow), L"Ondulor by Velbrunn");
    HWND dialog = FindWaveDialog(program);
    ASSERT_NE(dialog, (HWND)NULL);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(CloseAndWait(program, mainWindow), 0u);
}

std::wstring VersionString(const void* block, WORD language, WORD codePage, const wchar_t* name)
{
    wchar_t query[128];
    wsprintfW(query, L"\\StringFileInfo\\%04x%04x\\%s", language, codePage, name);
    wchar_t* value = NULL;
    UINT length = 0;
    if (!VerQueryValueW(block, query, (void**)&value, &length) || value == NULL)
        return L"<missing>";
    return value;
}

TEST(App, VersionBlockDescribesTheProgramInTheRunsLanguage)
{
    std::string exe = ProgramPath();
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
    ASSERT_GT(size, 0u) << "no version block in " << exe;
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, &block[0]));

    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(&block[0], L"\\", (void**)&fixed, &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00000003u);  // 0.3
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);           // .0.0
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00000003u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_APP);

    WORD* translation = NULL;
    ASSERT_TRUE(VerQueryValueW(&block[0], L"\\VarFileInfo\\Translation", (void**)&translation, &length));
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], JapaneseRun() ? 0x0411 : 0x0409);
    const WORD language = translation[0], codePage = translation[1];
    EXPECT_EQ(VersionString(&block[0], language, codePage, L"FileDescription"),
              Expected(kFileDescription));
    EXPECT_EQ(VersionString(&block[0], language, codePage, L"FileVersion"), L"0.3");
    EXPECT_EQ(VersionString(&block[0], language, codePage, L"ProductVersion"), L"0.3");
    EXPECT_EQ(VersionString(&block[0], language, codePage, L"ProductName"), L"Ondulor");
    EXPECT_EQ(VersionString(&block[0], language, codePage, L"InternalName"), L"ondulor");
    EXPECT_EQ(VersionString(&block[0], language, codePage, L"OriginalFilename"), L"ondulor.exe");
}

}  // namespace
