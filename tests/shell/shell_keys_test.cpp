// The main window's keyboard shortcuts wherever the focus is: in the main
// window, and in every control of the Wave Setting dialog, where an edit
// field keeps the keys it needs for its text.
#include <windows.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "shell/res/resource.h"
#include "shell/shell.h"
#include "tests/shell/shell_support.h"

namespace {

// The commands that the accelerators send the main window while a test
// records them; the window does not carry them out meanwhile.
std::vector<int> s_commands;
WNDPROC s_mainProc = NULL;

LRESULT CALLBACK RecordingMainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && HIWORD(wParam) == 1) {
        s_commands.push_back(LOWORD(wParam));
        return 0;
    }
    return CallWindowProcA(s_mainProc, window, message, wParam, lParam);
}

class KeysTest : public ShellTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(StartProgram({SolidBmp("keys.bmp", 40, 30, 0x00FF00)}), 0);
        ASSERT_TRUE(IsWindowVisible(g_hWaveDlg));
    }
    void TearDown() override
    {
        StopRecording();
        if (table_ != NULL) {
            g_hAccel = saved_;
            DestroyAcceleratorTable(table_);
        }
        ShellTest::TearDown();
    }
    void StartRecording()
    {
        s_commands.clear();
        s_mainProc = (WNDPROC)SetWindowLongPtrA(g_hMainWnd, GWLP_WNDPROC, (LONG_PTR)RecordingMainWndProc);
    }
    void StopRecording()
    {
        if (s_mainProc != NULL && IsWindow(g_hMainWnd))
            SetWindowLongPtrA(g_hMainWnd, GWLP_WNDPROC, (LONG_PTR)s_mainProc);
        s_mainProc = NULL;
    }
    // Puts a table of the test's own in the program's place.
    void UseTable(std::vector<ACCEL> entries)
    {
        table_ = CreateAcceleratorTableA(entries.data(), (int)entries.size());
        ASSERT_NE(table_, (HACCEL)NULL);
        saved_ = g_hAccel;
        g_hAccel = table_;
    }

private:
    HACCEL table_ = NULL, saved_ = NULL;
};

// The program's accelerator table, entry by entry.
std::vector<ACCEL> Accelerators()
{
    std::vector<ACCEL> entries(CopyAcceleratorTableA(g_hAccel, NULL, 0));
    CopyAcceleratorTableA(g_hAccel, entries.data(), (int)entries.size());
    return entries;
}

std::string KeyName(const ACCEL& entry)
{
    std::string name;
    if (entry.fVirt & FCONTROL)
        name += "Ctrl+";
    if (entry.fVirt & FSHIFT)
        name += "Shift+";
    if (entry.fVirt & FALT)
        name += "Alt+";
    if (entry.key >= VK_F1 && entry.key <= VK_F24)
        name += "F" + std::to_string(entry.key - VK_F1 + 1);
    else if (entry.key >= '0' && entry.key <= 'Z')
        name += (char)entry.key;
    else
        name += "key " + std::to_string(entry.key);
    return name;
}

// Presses and releases a key at a window with the entry's modifiers held, as
// the system delivers it, through the program's loop.
void PressKey(HWND target, BYTE modifiers, WORD key)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE saved[256];
    memcpy(saved, keys, sizeof keys);
    keys[VK_CONTROL] = (modifiers & FCONTROL) ? 0x80 : 0;
    keys[VK_SHIFT] = (modifiers & FSHIFT) ? 0x80 : 0;
    keys[VK_MENU] = (modifiers & FALT) ? 0x80 : 0;
    SetKeyboardState(keys);
    const bool alt = (modifiers & FALT) != 0;
    PostMessageA(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, alt ? 0x20000001 : 1);
    PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, key, alt ? 0xE0000001 : 0xC0000001);
    Pump();
    SetKeyboardState(saved);
}

std::string ClassOf(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The dialog's controls that can take the focus: all but its labels and its
// group box.
std::vector<HWND> FocusableControls()
{
    std::vector<HWND> controls;
    for (HWND child = GetWindow(g_hWaveDlg, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
        if (lstrcmpiA(ClassOf(child).c_str(), "Static") == 0)
            continue;
        if ((GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX &&
            lstrcmpiA(ClassOf(child).c_str(), "Button") == 0)
            continue;
        controls.push_back(child);
    }
    return controls;
}

bool IsEdit(HWND control) { return lstrcmpiA(ClassOf(control).c_str(), "Edit") == 0; }

// The keys that an edit field acts on for its text, as users expect them.
bool EditsText(const ACCEL& entry)
{
    static const WORD TEXT_KEYS[] = {'C', 'V', 'X', 'Z'};
    for (WORD key : TEXT_KEYS) {
        if (entry.key == key && entry.fVirt == (FVIRTKEY | FCONTROL))
            return true;
    }
    return false;
}

TEST_F(KeysTest, EveryAcceleratorWorksWithTheFocusInEveryControlOfTheDialog)
{
    const std::vector<ACCEL> entries = Accelerators();
    ASSERT_GE(entries.size(), 6u);
    StartRecording();

    // With the focus in the main window each key gives its command, unless
    // the command's menu item is greyed.
    SetFocus(g_hMainWnd);
    std::vector<std::vector<int>> inMainWindow;
    for (const ACCEL& entry : entries) {
        SCOPED_TRACE(KeyName(entry));
        s_commands.clear();
        PressKey(g_hMainWnd, entry.fVirt, entry.key);
        inMainWindow.push_back(s_commands);
        if (ItemState(entry.cmd).grayed)
            EXPECT_TRUE(s_commands.empty());
        else
            EXPECT_EQ(s_commands, std::vector<int>{entry.cmd});
    }
    for (int command : {IDM_OPEN, IDM_SAVEAS, IDM_ZOOMIN, IDM_ZOOMOUT, IDM_BACKGROUNDCOLOR, IDM_ABOUT})
        EXPECT_FALSE(ItemState(command).grayed) << command;

    // In the dialog the same, but for the keys an edit field needs.
    const std::vector<HWND> controls = FocusableControls();
    // The three edits, the two unit lists, the two directions, OK and Cancel.
    ASSERT_GE(controls.size(), 9u);
    for (HWND control : controls) {
        SCOPED_TRACE(::testing::Message() << ClassOf(control) << " " << GetDlgCtrlID(control));
        for (size_t i = 0; i < entries.size(); i++) {
            const ACCEL& entry = entries[i];
            SCOPED_TRACE(KeyName(entry));
            SetFocus(control);
            ASSERT_EQ(GetFocus(), control);
            const std::string text = WindowText(control);
            s_commands.clear();
            PressKey(control, entry.fVirt, entry.key);
            if (IsEdit(control) && EditsText(entry)) {
                EXPECT_TRUE(s_commands.empty()) << "the edit field's own key";
            } else {
                EXPECT_EQ(s_commands, inMainWindow[i]);
                EXPECT_EQ(WindowText(control), text) << "the key reached the control as well";
            }
        }
    }
}

TEST_F(KeysTest, FromTheDialogTheCommandsAreCarriedOut)
{
    HWND edit = GetDlgItem(g_hWaveDlg, IDC_AMPLITUDE);
    SetFocus(edit);
    PressKey(edit, FCONTROL, 'I');
    EXPECT_EQ(g_zoom, 200);
    PressKey(edit, FCONTROL, 'U');
    EXPECT_EQ(g_zoom, 100);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "25.00");

    // Each of these opens its dialog over the main window, answered with Cancel.
    static const struct {
        const char* what;
        BYTE modifiers;
        WORD key;
        int control;
    } OPENING[] = {
        {"Open", FCONTROL, 'O', IDC_AMPLITUDE},
        {"Save As", FCONTROL | FSHIFT, 'S', IDC_WAVELENGTH_UNIT},
        {"Background Color", FCONTROL, 'B', IDC_VERTICAL},
        {"About", 0, VK_F1, IDC_PHASE},
    };
    for (const auto& o : OPENING) {
        SCOPED_TRACE(o.what);
        HWND control = GetDlgItem(g_hWaveDlg, o.control);
        SetFocus(control);
        HWND owner = NULL;
        ExpectModal([&](HWND dialog, const ModalSeen& seen) {
            owner = seen.owner;
            PressButton(dialog, IDCANCEL);
        });
        PressKey(control, o.modifiers, o.key);
        EXPECT_EQ(PendingAnswers(), 0u) << "no dialog came";
        EXPECT_EQ(owner, g_hMainWnd);
    }
    EXPECT_EQ(g_background, COLOR_NONE);
}

TEST_F(KeysTest, AnEditFieldKeepsTheKeysItNeedsForItsText)
{
    // A table that claims the edit field's keys: Ctrl+C, Ctrl+X, Ctrl+V,
    // Ctrl+Z and the caret keys.
    static const WORD COMMAND = 40000;
    const std::vector<ACCEL> claims = {
        {FVIRTKEY | FCONTROL, 'C', COMMAND},     {FVIRTKEY | FCONTROL, 'X', COMMAND + 1},
        {FVIRTKEY | FCONTROL, 'V', COMMAND + 2}, {FVIRTKEY | FCONTROL, 'Z', COMMAND + 3},
        {FVIRTKEY, VK_LEFT, COMMAND + 4},        {FVIRTKEY, VK_HOME, COMMAND + 5},
        {FVIRTKEY, VK_END, COMMAND + 6},         {FVIRTKEY | FSHIFT, VK_RIGHT, COMMAND + 7},
    };
    UseTable(claims);
    StartRecording();
    HWND edit = GetDlgItem(g_hWaveDlg, IDC_PHASE);
    SetFocus(edit);
    auto selection = [&]() {
        DWORD start = 0, end = 0;
        SendMessageA(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
        return std::make_pair((int)start, (int)end);
    };
    auto clipboardText = []() {
        std::string text;
        if (OpenClipboard(NULL)) {
            HANDLE data = GetClipboardData(CF_TEXT);
            const char* bytes = data != NULL ? (const char*)GlobalLock(data) : NULL;
            if (bytes != NULL) {
                text = bytes;
                GlobalUnlock(data);
            }
            CloseClipboard();
        }
        return text;
    };
    ASSERT_EQ(DialogText(IDC_PHASE), "0.00");

    // The caret keys move the caret.
    SendMessageA(edit, EM_SETSEL, 2, 2);
    PressKey(edit, 0, VK_LEFT);
    EXPECT_EQ(selection(), std::make_pair(1, 1));
    PressKey(edit, 0, VK_END);
    EXPECT_EQ(selection(), std::make_pair(4, 4));
    PressKey(edit, 0, VK_HOME);
    EXPECT_EQ(selection(), std::make_pair(0, 0));
    PressKey(edit, FSHIFT, VK_RIGHT);
    EXPECT_EQ(selection(), std::make_pair(0, 1));

    // Copy, cut, paste and undo work on the text.
    SendMessageA(edit, EM_SETSEL, 0, -1);
    PressKey(edit, FCONTROL, 'C');
    EXPECT_EQ(clipboardText(), "0.00");
    SendMessageA(edit, EM_SETSEL, 0, 1);
    PressKey(edit, FCONTROL, 'X');
    EXPECT_EQ(DialogText(IDC_PHASE), ".00");
    EXPECT_EQ(clipboardText(), "0");
    SendMessageA(edit, EM_SETSEL, 3, 3);
    PressKey(edit, FCONTROL, 'V');
    EXPECT_EQ(DialogText(IDC_PHASE), ".000");
    PressKey(edit, FCONTROL, 'Z');
    EXPECT_EQ(DialogText(IDC_PHASE), ".00");
    EXPECT_TRUE(s_commands.empty());

    // Anywhere else in the dialog the same keys are the table's commands.
    for (int id : {IDC_AMPLITUDE_UNIT, IDC_HORIZONTAL, IDOK}) {
        SCOPED_TRACE(id);
        HWND control = GetDlgItem(g_hWaveDlg, id);
        SetFocus(control);
        s_commands.clear();
        for (const ACCEL& claim : claims)
            PressKey(control, claim.fVirt, claim.key);
        std::vector<int> expected;
        for (const ACCEL& claim : claims)
            expected.push_back(claim.cmd);
        EXPECT_EQ(s_commands, expected);
    }
}

}  // namespace
