#include "tests/shell/shell_support.h"

#include <cstdlib>
#include <cstring>

#include <shlobj.h>

#include "codecs/codecs.h"
#include "shell/shell.h"

// --- Language ---------------------------------------------------------------

std::string Localized(const char* english, const char* japaneseUtf8)
{
    if (!JapaneseRun())
        return english;
    wchar_t wide[1024];
    // The length -1 makes n count the terminating zero, so the second conversion ends its text
    // with one too.
    int n = MultiByteToWideChar(CP_UTF8, 0, japaneseUtf8, -1, wide, 1024);
    char ansi[2048];
    WideCharToMultiByte(CP_ACP, 0, wide, n, ansi, sizeof ansi, NULL, NULL);
    return ansi;
}

std::string Localized(const ResourceText& text) { return Localized(text.english, text.japanese); }

// --- The program ------------------------------------------------------------

static bool s_quit = false;
static int s_quitCode = 0;

int StartProgram(const std::vector<std::string>& args)
{
    // Must come before StartOndulor, which can show a message box itself when the path given does
    // not open.
    StartAnsweringModals();
    std::vector<char*> argv;
    static char programName[] = "ondulor.exe";
    argv.push_back(programName);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // The closing NULL is not counted in argc: one path gives argc 2 and three entries here.
    argv.push_back(NULL);
    s_quit = false;
    int code = StartOndulor(GetModuleHandleA(NULL), SW_SHOWNORMAL, (int)args.size() + 1, argv.data());
    Pump();
    return code;
}

void Pump()
{
    // s_quit is only set here, never cleared, so a later pump without a quit message does not hide
    // an earlier one.
    if (PumpMessages(&s_quitCode))
        s_quit = true;
}

bool QuitReceived(int* code)
{
    if (code)
        *code = s_quitCode;
    return s_quit;
}

void StopProgram()
{
    // A test may already have closed the window, for example through IDM_EXIT.
    if (IsWindow(g_hMainWnd))
        DestroyWindow(g_hMainWnd);
    MSG msg;
    // Empties the thread's queue and drops WM_QUIT; one left behind would end the next program's
    // loop at once.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_QUIT)
            DispatchMessageA(&msg);
    }
    // Windows refuses to unregister a class while a window of it exists, so this follows the
    // destruction above.
    UnregisterClassA(MAIN_CLASS_NAME, GetModuleHandleA(NULL));
    UnregisterClassA(CANVAS_CLASS_NAME, GetModuleHandleA(NULL));
    if (g_hbmSource)
        DeleteObject(g_hbmSource);
    if (g_hbmWaved)
        DeleteObject(g_hbmWaved);
    ReleaseSpareWave();
    if (g_hAccel)
        DestroyAcceleratorTable(g_hAccel);

    // What a fresh process starts with.
    ResetApplicationState();

    ForgetModals();
    s_quit = false;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Pump();
        if (done())
            return true;
        if ((int)(GetTickCount() - start) >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
    }
}

void PumpFor(int milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

void Command(int id)
{
    SendMessageA(g_hMainWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    Pump();
}

void SetDialogText(int id, const char* text)
{
    // SetDlgItemText makes the edit send EN_CHANGE, as typing does.
    SetDlgItemTextA(g_hWaveDlg, id, text);
    Pump();
}

std::string DialogText(int id) { return WindowText(GetDlgItem(g_hWaveDlg, id)); }

std::string ComboText(int id)
{
    HWND combo = GetDlgItem(g_hWaveDlg, id);
    int index = (int)SendMessageA(combo, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when nothing is selected.
    if (index < 0)
        return "";
    char text[256] = "";
    SendMessageA(combo, CB_GETLBTEXT, index, (LPARAM)text);
    return text;
}

MenuState ItemState(int command)
{
    MenuState state = {false, false};
    HMENU bar = GetMenu(g_hMainWnd);
    for (int i = 0; i < GetMenuItemCount(bar); i++) {
        HMENU popup = GetSubMenu(bar, i);
        if (popup == NULL || GetMenuState(popup, command, MF_BYCOMMAND) == (UINT)-1)
            continue;
        // The program sets marks and grey states when a popup is about to open, so this has to
        // precede the reading.
        SendMessageA(g_hMainWnd, WM_INITMENUPOPUP, (WPARAM)popup, MAKELPARAM(i, FALSE));
        MENUITEMINFOA info;
        ZeroMemory(&info, sizeof info);
        info.cbSize = sizeof info;
        info.fMask = MIIM_STATE;
        GetMenuItemInfoA(popup, command, FALSE, &info);
        state.checked = (info.fState & MFS_CHECKED) != 0;
        state.grayed = (info.fState & MFS_GRAYED) != 0;
        return state;
    }
    ADD_FAILURE() << "no menu item " << command;
    return state;
}

HDROP MakeDrop(const std::vector<std::string>& files)
{
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& file : files)
        size += file.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, size);
    DROPFILES* drop = (DROPFILES*)GlobalLock(memory);
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    char* names = (char*)(drop + 1);
    for (const std::string& file : files) {
        memcpy(names, file.c_str(), file.size() + 1);
        names += file.size() + 1;
    }
    *names = '\0';
    GlobalUnlock(memory);
    return (HDROP)memory;
}

// --- Canvas -----------------------------------------------------------------

SIZE CanvasClientSize()
{
    RECT client;
    GetClientRect(g_hCanvasWnd, &client);
    SIZE size = {client.right, client.bottom};
    return size;
}

void SetCanvasClientSize(int width, int height)
{
    // Grows the frame by what the canvas lacks: frame 520, canvas 500 and wanted 400 give 420. One
    // pass can miss if the frame's other parts change size with it, hence the repeats.
    for (int attempt = 0; attempt < 3; attempt++) {
        SIZE now = CanvasClientSize();
        if (now.cx == width && now.cy == height)
            return;
        RECT frame;
        GetWindowRect(g_hMainWnd, &frame);
        SetWindowPos(g_hMainWnd, NULL, 0, 0, frame.right - frame.left + width - now.cx,
                     frame.bottom - frame.top + height - now.cy, SWP_NOMOVE | SWP_NOZORDER);
        Pump();
    }
    SIZE now = CanvasClientSize();
    ASSERT_EQ(now.cx, width);
    ASSERT_EQ(now.cy, height);
}

Capture PrintCapture(HWND window, int width, int height, UINT flags, DWORD background)
{
    Capture capture;
    capture.width = width;
    capture.height = height;
    HDC dc = CreateCompatibleDC(NULL);
    void* bits = NULL;
    HBITMAP bitmap = testdib::NewDib(width, -height, 32, &bits);  // top row first
    HGDIOBJ old = SelectObject(dc, bitmap);
    capture.pixels.assign((size_t)width * height, background);
    memcpy(bits, capture.pixels.data(), capture.pixels.size() * 4);
    PrintWindow(window, dc, flags);
    // GDI may batch its drawing; the bits are complete only after the flush.
    GdiFlush();
    memcpy(capture.pixels.data(), bits, capture.pixels.size() * 4);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return capture;
}

Capture CaptureCanvas()
{
    Pump();
    SIZE size = CanvasClientSize();
    return PrintCapture(g_hCanvasWnd, size.cx, size.cy, PW_CLIENTONLY, 0x00FF00FF);
}

DWORD Rgb(COLORREF colour)
{
    // COLORREF keeps red in the low byte: RGB(10, 200, 30) is 0x001EC80A and becomes 0x000AC81E.
    return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

DWORD ButtonFace() { return Rgb(GetSysColor(COLOR_BTNFACE)); }

// --- Pictures ----------------------------------------------------------------

std::string TestFolder()
{
    static std::string folder;
    if (folder.empty()) {
        char program[MAX_PATH] = "";
        GetModuleFileNameA(NULL, program, sizeof program);
        const char* name = strrchr(program, '\\');
        std::string path = std::string(ONDULOR_BINARY_DIR) + "/tests/shell-files/" +
                           (name ? name + 1 : "test") + (JapaneseRun() ? "-ja" : "-en") + "/";
        for (char& c : path)
            if (c == '/')
                c = '\\';
        // Starts past the drive's "Z:\" and creates each parent in turn; the trailing backslash
        // brings in the last folder.
        for (size_t i = 3; i < path.size(); i++)
            if (path[i] == '\\')
                CreateDirectoryA(path.substr(0, i).c_str(), NULL);
        folder = path;
    }
    return folder;
}

std::string SaveTestBmp(const char* name, HBITMAP bitmap)
{
    std::string path = TestFolder() + name;
    DeleteFileA(path.c_str());
    EXPECT_TRUE(SaveBmpFile(path.c_str(), bitmap, 0)) << path;
    // The bitmap belongs to this function and goes even when saving failed.
    DeleteObject(bitmap);
    return path;
}

std::string SolidBmp(const char* name, int width, int height, DWORD colour, int bits)
{
    return SaveTestBmp(name, MakePicture(width, height, bits, [=](int, int) { return colour; }));
}

void ShellTest::TearDown()
{
    Pump();
    // Checked before StopProgram, whose ForgetModals would discard the records.
    EXPECT_EQ(PendingAnswers(), 0u) << "a modal dialog that the test expected never came";
    for (const ModalSeen& seen : UnexpectedModals())
        ADD_FAILURE() << "unexpected modal dialog \"" << seen.caption << "\": " << seen.text;
    StopProgram();
}
