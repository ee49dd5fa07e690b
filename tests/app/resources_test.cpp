// The program's resources as Windows hands them out: this test links the
// same resource script as ondulor.exe and runs once in English and once in
// Japanese, where Windows must pick the Japanese resources by itself.
#include <windows.h>
#include <commctrl.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "tests/app/run_language.h"

#include "shell/res/resource.h"
#include "tests/support/test_dib.h"

namespace {

std::wstring ClassName(HWND window)
{
    wchar_t buffer[256] = L"";
    GetClassNameW(window, buffer, 256);
    return buffer;
}

// ---------------------------------------------------------------------------
// String table

// Every string with its texts (tests/support/texts.h).
typedef ResourceText StringCase;
static const auto& kStrings = kStringTexts;

TEST(Resources, EveryStringComesInTheRunsLanguage)
{
    for (const StringCase& c : kStrings) {
        wchar_t buffer[1024];
        int n = LoadStringW(GetModuleHandleW(NULL), c.id, buffer, 1024);
        ASSERT_GT(n, 0) << "string " << c.id << " is missing";
        EXPECT_EQ(std::wstring(buffer, n), Expected(c.english, c.japanese)) << "string " << c.id;
    }
    // The gaps in the numbering stay empty.
    char unused[16];
    EXPECT_EQ(LoadStringA(GetModuleHandleW(NULL), 15, unused, 16), 0);
    EXPECT_EQ(LoadStringA(GetModuleHandleW(NULL), 16, unused, 16), 0);
}

TEST(Resources, AnsiTextsComeInUtf8AndShowAsWritten)
{
    // The program reads its texts with LoadStringA and shows them with the
    // ANSI functions. Its manifest makes the ANSI code page UTF-8 in both
    // languages, so every text must come out as its UTF-8 bytes and reach a
    // window as the very characters of the table.
    ASSERT_EQ(GetACP(), (UINT)CP_UTF8);
    HWND window = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 100, 100, NULL, NULL,
                                  GetModuleHandleW(NULL), NULL);
    ASSERT_NE(window, (HWND)NULL);
    for (const StringCase& c : kStrings) {
        char buffer[1024];
        int n = LoadStringA(GetModuleHandleW(NULL), c.id, buffer, 1024);
        ASSERT_GT(n, 0) << "string " << c.id;
        EXPECT_STREQ(buffer, JapaneseRun() ? c.japanese : c.english) << "string " << c.id;
        SetWindowTextA(window, buffer);
        EXPECT_EQ(WindowText(window), Expected(c.english, c.japanese)) << "string " << c.id;
    }
    DestroyWindow(window);
}

// ---------------------------------------------------------------------------
// Menu 1

// The items of each popup by command, 0 for a separator; the texts are
// those of tests/support/texts.h.
static const std::vector<UINT> kMenu[] = {
    {IDM_OPEN, IDM_SAVEAS, IDM_SAVEANIMATION, 0, IDM_EXIT},
    {IDM_COPY, IDM_PASTE},
    {IDM_ZOOMIN, IDM_ZOOMOUT, IDM_ZOOMFIT, 0, IDM_ZOOM25, IDM_ZOOM50, IDM_ZOOM100, IDM_ZOOM150, IDM_ZOOM200},
    {IDM_WAVESETTING, IDM_PLAY},
    {IDM_TRANSPARENT, IDM_BACKGROUNDCOLOR},
    {IDM_ABOUT},
};

struct MenuEntry {
    UINT type, state, id;
    HMENU submenu;
    std::wstring text;
};

MenuEntry ReadMenuItem(HMENU menu, int position)
{
    wchar_t text[256] = L"";
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 256;
    MenuEntry entry = {};
    if (GetMenuItemInfoW(menu, position, TRUE, &info)) {
        entry.type = info.fType;
        entry.state = info.fState;
        entry.id = info.wID;
        entry.submenu = info.hSubMenu;
        entry.text = text;
    }
    return entry;
}

TEST(Resources, MenuHasEveryCommandInTheRunsLanguage)
{
    HMENU menu = LoadMenuW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(IDM_MAIN));
    ASSERT_NE(menu, (HMENU)NULL);
    const int popups = (int)(sizeof(kMenu) / sizeof(kMenu[0]));
    ASSERT_EQ(GetMenuItemCount(menu), popups);
    ASSERT_EQ(sizeof(kPopupTexts) / sizeof(kPopupTexts[0]), (size_t)popups);
    for (int p = 0; p < popups; p++) {
        MenuEntry popup = ReadMenuItem(menu, p);
        EXPECT_EQ(popup.text, Expected(TextWithId(kPopupTexts, p)));
        ASSERT_NE(popup.submenu, (HMENU)NULL) << "popup " << p;
        const std::vector<UINT>& items = kMenu[p];
        ASSERT_EQ(GetMenuItemCount(popup.submenu), (int)items.size()) << "popup " << p;
        for (size_t i = 0; i < items.size(); i++) {
            MenuEntry item = ReadMenuItem(popup.submenu, (int)i);
            SCOPED_TRACE(testing::Message() << "popup " << p << ", item " << i);
            if (items[i] == 0) {
                EXPECT_TRUE(item.type & MFT_SEPARATOR);
                continue;
            }
            EXPECT_EQ(item.id, items[i]);
            EXPECT_EQ(item.text, Expected(MenuText(items[i])));
            EXPECT_EQ(item.submenu, (HMENU)NULL);
            // Every item starts enabled and unchecked.
            EXPECT_EQ(item.state & (MFS_GRAYED | MFS_CHECKED), 0u);
        }
    }
    DestroyMenu(menu);
}

// ---------------------------------------------------------------------------
// Accelerator table 1

TEST(Resources, AcceleratorsBindTheShortcutsOfTheMenu)
{
    struct AccelCase {
        BYTE modifiers;
        WORD key;
        WORD command;
    };
    static const AccelCase expected[] = {
        {FCONTROL, 'O', IDM_OPEN},
        {FCONTROL, 'C', IDM_COPY},
        {FCONTROL, 'V', IDM_PASTE},
        {FCONTROL | FSHIFT, 'S', IDM_SAVEAS},
        {FCONTROL, 'I', IDM_ZOOMIN},
        {FCONTROL, 'U', IDM_ZOOMOUT},
        {FCONTROL, '0', IDM_ZOOMFIT},
        {FCONTROL, 'P', IDM_PLAY},
        {FCONTROL, 'B', IDM_BACKGROUNDCOLOR},
        {0, VK_F1, IDM_ABOUT},
    };
    const int count = (int)(sizeof(expected) / sizeof(expected[0]));
    HACCEL table = LoadAcceleratorsW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(IDA_MAIN));
    ASSERT_NE(table, (HACCEL)NULL);
    ACCEL entries[16];
    ASSERT_EQ(CopyAcceleratorTableW(table, entries, 16), count);
    for (int i = 0; i < count; i++) {
        SCOPED_TRACE(testing::Message() << "accelerator " << i);
        EXPECT_EQ(entries[i].fVirt & (FVIRTKEY | FCONTROL | FSHIFT | FALT),
                  FVIRTKEY | expected[i].modifiers);
        EXPECT_EQ(entries[i].key, expected[i].key);
        EXPECT_EQ(entries[i].cmd, expected[i].command);
    }
    DestroyAcceleratorTable(table);
}

// ---------------------------------------------------------------------------
// Dialogs, created from their templates as the program creates them

INT_PTR CALLBACK PlainDlgProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

HWND CreateFromTemplate(int id)
{
    return CreateDialogParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(id), NULL, PlainDlgProc, 0);
}

std::vector<HWND> Children(HWND dialog)
{
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

// The dialog font as the template names it, in points.
void ExpectDialogFont(HWND dialog)
{
    HFONT font = (HFONT)SendMessageW(dialog, WM_GETFONT, 0, 0);
    ASSERT_NE(font, (HFONT)NULL);
    LOGFONTW logFont = {};
    ASSERT_TRUE(GetObjectW(font, sizeof(logFont), &logFont));
    EXPECT_EQ(std::wstring(logFont.lfFaceName), Expected(kDialogFont));
    HDC dc = GetDC(NULL);
    int dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(NULL, dc);
    EXPECT_EQ(abs(logFont.lfHeight), MulDiv(JapaneseRun() ? 9 : 8, dpiY, 72));
}

// The client area is the template's size in dialog units.
void ExpectClientSize(HWND dialog, int width, int height)
{
    RECT units = {0, 0, width, height};
    MapDialogRect(dialog, &units);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, units.right);
    EXPECT_EQ(client.bottom, units.bottom);
}

RECT RectInDialog(HWND dialog, HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(NULL, dialog, (POINT*)&r, 2);
    return r;
}

struct ControlCase {
    int id;  // -1 for the labels
    const char* className;
    DWORD style;  // control styles it must carry (the low word)
    bool hidden;  // made hidden, shown only when it has something to say
};

// Tab stops and groups are checked by walking them (below); the dialog
// manager turns an edit's WS_BORDER into a client edge, and a combo box hands
// WS_VSCROLL to its list.
static const DWORD kLabel = SS_LEFT;
static const DWORD kEdit = ES_LEFT;
static const DWORD kUnits = CBS_DROPDOWNLIST | CBS_HASSTRINGS | CBS_NOINTEGRALHEIGHT;

static const ControlCase kWaveSettingControls[] = {
    {-1, "Static", kLabel},
    {IDC_AMPLITUDE, "Edit", kEdit},
    {IDC_AMPLITUDE_UNIT, "ComboBox", kUnits},
    {-1, "Static", kLabel},
    {IDC_WAVELENGTH, "Edit", kEdit},
    {IDC_WAVELENGTH_UNIT, "ComboBox", kUnits},
    {-1, "Static", kLabel},
    {IDC_PHASE, "Edit", kEdit},
    {-1, "Static", kLabel},
    {IDC_WAVE_TOO_LARGE, "Static", kLabel | SS_NOPREFIX, true},
    {-1, "Button", BS_GROUPBOX},
    {IDC_HORIZONTAL, "Button", BS_AUTORADIOBUTTON},
    {IDC_VERTICAL, "Button", BS_AUTORADIOBUTTON},
    {IDC_SMOOTH, "Button", BS_AUTOCHECKBOX},
    {IDOK, "Button", BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", BS_PUSHBUTTON},
};

// The controls in order, with the texts of the same order.
void ExpectControls(HWND dialog, const ControlCase* cases, const ResourceText* texts, size_t count)
{
    std::vector<HWND> children = Children(dialog);
    ASSERT_EQ(children.size(), count);
    for (size_t i = 0; i < count; i++) {
        SCOPED_TRACE(testing::Message() << "control " << i);
        HWND child = children[i];
        const ControlCase& c = cases[i];
        EXPECT_EQ((int)(short)GetDlgCtrlID(child), c.id);
        EXPECT_EQ(texts[i].id, c.id) << "the texts are of another control";
        EXPECT_EQ(_wcsicmp(ClassName(child).c_str(), W(c.className).c_str()), 0) << "class";
        if (strcmp(c.className, "ComboBox") != 0) {
            EXPECT_EQ(WindowText(child), Expected(texts[i]));
        }
        DWORD style = (DWORD)GetWindowLongW(child, GWL_STYLE);
        EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), c.hidden ? (DWORD)WS_CHILD : (DWORD)(WS_CHILD | WS_VISIBLE));
        // Types live in the low bits (a group box is 7, a default button 1).
        if (strcmp(c.className, "Button") == 0) {
            EXPECT_EQ(style & BS_TYPEMASK, c.style & BS_TYPEMASK);
        } else if (strcmp(c.className, "ComboBox") == 0) {
            EXPECT_EQ(style & 3u, (DWORD)CBS_DROPDOWNLIST);
        }
        EXPECT_EQ(style & (c.style & 0x0000FFFFu), c.style & 0x0000FFFFu) << "control styles";
        if (strcmp(c.className, "Edit") == 0) {
            EXPECT_EQ(style & ES_AUTOHSCROLL, 0u) << "the fields do not scroll";
            EXPECT_TRUE((style & WS_BORDER) || (GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE));
        }
    }
}

TEST(Resources, WaveSettingDialogStartsHiddenWithItsControls)
{
    HWND dialog = CreateFromTemplate(IDD_WAVESETTING);
    ASSERT_NE(dialog, (HWND)NULL);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(WindowText(dialog), Expected(CaptionText(IDD_WAVESETTING)));
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    DWORD style = (DWORD)GetWindowLongW(dialog, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), (DWORD)(WS_CAPTION | WS_SYSMENU));
    ExpectDialogFont(dialog);
    ExpectClientSize(dialog, JapaneseRun() ? 130 : 150, 140);
    ASSERT_EQ(sizeof(kWaveSettingTexts) / sizeof(kWaveSettingTexts[0]),
              sizeof(kWaveSettingControls) / sizeof(kWaveSettingControls[0]));
    ExpectControls(dialog, kWaveSettingControls, kWaveSettingTexts,
                   sizeof(kWaveSettingControls) / sizeof(kWaveSettingControls[0]));
    DestroyWindow(dialog);
}

TEST(Resources, WaveSettingDialogKeyboardOrderAndLayout)
{
    HWND dialog = CreateFromTemplate(IDD_WAVESETTING);
    ASSERT_NE(dialog, (HWND)NULL);
    // Tab walks the three fields with their units, the smooth check box,
    // then the two buttons.
    static const int tabOrder[] = {IDC_AMPLITUDE, IDC_AMPLITUDE_UNIT, IDC_WAVELENGTH, IDC_WAVELENGTH_UNIT,
                                   IDC_PHASE, IDC_SMOOTH, IDOK, IDCANCEL, IDC_AMPLITUDE};
    HWND at = GetDlgItem(dialog, IDC_AMPLITUDE);
    for (size_t i = 1; i < sizeof(tabOrder) / sizeof(tabOrder[0]); i++) {
        at = GetNextDlgTabItem(dialog, at, FALSE);
        ASSERT_NE(at, (HWND)NULL);
        EXPECT_EQ(GetDlgCtrlID(at), tabOrder[i]) << "tab stop " << i;
    }
    // Enter presses OK.
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    // The arrow keys lead from one direction to the other, and not on to
    // the check box, which is a group of its own.
    EXPECT_EQ(GetNextDlgGroupItem(dialog, GetDlgItem(dialog, IDC_HORIZONTAL), FALSE),
              GetDlgItem(dialog, IDC_VERTICAL));
    EXPECT_EQ(GetNextDlgGroupItem(dialog, GetDlgItem(dialog, IDC_VERTICAL), FALSE),
              GetDlgItem(dialog, IDC_HORIZONTAL));
    // OK and Cancel lie below the client area; everything else inside it,
    // the line that says the wave is too large between the phase and the
    // direction box, the radio buttons inside that box and the check box below it.
    RECT client;
    GetClientRect(dialog, &client);
    RECT box = {}, phase = {}, line = {};
    for (HWND child : Children(dialog)) {
        RECT r = RectInDialog(dialog, child);
        int id = GetDlgCtrlID(child);
        SCOPED_TRACE(testing::Message() << "control id " << id);
        if (id == IDOK || id == IDCANCEL) {
            EXPECT_GE(r.top, client.bottom);
            continue;
        }
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, client.right);
        EXPECT_LE(r.bottom, client.bottom);
        if (id == IDC_PHASE)
            phase = r;
        if (id == IDC_WAVE_TOO_LARGE) {
            EXPECT_GE(r.top, phase.bottom);
            line = r;
        }
        if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX && ClassName(child) == L"Button") {
            EXPECT_LE(line.bottom, r.top);
            box = r;
        }
        if (id == IDC_SMOOTH) {
            EXPECT_GE(r.top, box.bottom);
        }
        if (id == IDC_HORIZONTAL || id == IDC_VERTICAL) {
            EXPECT_GE(r.left, box.left);
            EXPECT_GE(r.top, box.top);
            EXPECT_LE(r.right, box.right);
            EXPECT_LE(r.bottom, box.bottom);
        }
    }
    DestroyWindow(dialog);
}

static const ControlCase kAnimationControls[] = {
    {-1, "Static", kLabel},
    {IDC_FRAMES, "Edit", kEdit},
    {-1, "Static", kLabel},
    {IDC_DELAY, "Edit", kEdit},
    {-1, "Static", kLabel},
    {-1, "Button", BS_GROUPBOX},
    {IDC_LOOP_FOREVER, "Button", BS_AUTORADIOBUTTON},
    {IDC_LOOP_TIMES, "Button", BS_AUTORADIOBUTTON},
    {IDC_LOOP_COUNT, "Edit", kEdit},
    {IDOK, "Button", BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", BS_PUSHBUTTON},
};

TEST(Resources, AnimationDialogHasItsFieldsInKeyboardOrder)
{
    HWND dialog = CreateFromTemplate(IDD_ANIMATION);
    ASSERT_NE(dialog, (HWND)NULL);
    EXPECT_EQ(WindowText(dialog), Expected(CaptionText(IDD_ANIMATION)));
    ExpectDialogFont(dialog);
    ExpectClientSize(dialog, 180, 122);
    ASSERT_EQ(sizeof(kAnimationTexts) / sizeof(kAnimationTexts[0]),
              sizeof(kAnimationControls) / sizeof(kAnimationControls[0]));
    ExpectControls(dialog, kAnimationControls, kAnimationTexts,
                   sizeof(kAnimationControls) / sizeof(kAnimationControls[0]));
    // Tab walks the two fields, the repeats and the buttons; the arrow keys
    // lead from one repeat choice to the other.
    static const int tabOrder[] = {IDC_FRAMES, IDC_DELAY, IDC_LOOP_FOREVER, IDC_LOOP_COUNT, IDOK, IDCANCEL,
                                   IDC_FRAMES};
    HWND at = GetDlgItem(dialog, IDC_FRAMES);
    for (size_t i = 1; i < sizeof(tabOrder) / sizeof(tabOrder[0]); i++) {
        at = GetNextDlgTabItem(dialog, at, FALSE);
        ASSERT_NE(at, (HWND)NULL);
        EXPECT_EQ(GetDlgCtrlID(at), tabOrder[i]) << "tab stop " << i;
    }
    EXPECT_EQ(GetNextDlgGroupItem(dialog, GetDlgItem(dialog, IDC_LOOP_FOREVER), FALSE),
              GetDlgItem(dialog, IDC_LOOP_TIMES));
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    // Every control lies inside the box.
    RECT client;
    GetClientRect(dialog, &client);
    for (HWND child : Children(dialog)) {
        RECT r = RectInDialog(dialog, child);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
            << "control id " << GetDlgCtrlID(child);
    }
    DestroyWindow(dialog);
}

static const ControlCase kProgressControls[] = {
    {IDC_PROGRESS_TEXT, "Static", SS_LEFT},
    {IDC_PROGRESS_BAR, "msctls_progress32", 0},
    {IDCANCEL, "Button", BS_DEFPUSHBUTTON},
};

TEST(Resources, ProgressWindowHasItsTextBarAndCancel)
{
    InitCommonControls();
    HWND dialog = CreateFromTemplate(IDD_PROGRESS);
    ASSERT_NE(dialog, (HWND)NULL);
    EXPECT_EQ(WindowText(dialog), Expected(CaptionText(IDD_PROGRESS)));
    ExpectDialogFont(dialog);
    ExpectClientSize(dialog, 220, 62);
    ExpectControls(dialog, kProgressControls, kProgressTexts, sizeof(kProgressControls) / sizeof(kProgressControls[0]));
    // Cancel is the one stop of the keyboard, so Enter and Escape both press it;
    // there is no close box that would leave the work running.
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDCANCEL, DC_HASDEFID));
    EXPECT_EQ(GetWindowLongW(dialog, GWL_STYLE) & WS_SYSMENU, 0);
    DestroyWindow(dialog);
}

TEST(Resources, AboutBoxShowsIconNameMakerAndContact)
{
    HWND dialog = CreateFromTemplate(IDD_ABOUT);
    ASSERT_NE(dialog, (HWND)NULL);
    EXPECT_EQ(WindowText(dialog), Expected(CaptionText(IDD_ABOUT)));
    ExpectDialogFont(dialog);
    ExpectClientSize(dialog, 150, 90);
    std::vector<HWND> children = Children(dialog);
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(GetWindowLongW(children[0], GWL_STYLE) & SS_TYPEMASK, SS_ICON);
    EXPECT_NE(SendMessageW(children[0], STM_GETICON, 0, 0), 0) << "the icon static has no icon";
    EXPECT_EQ(WindowText(children[1]), L"Ondulor ver. 0.3");
    EXPECT_EQ(WindowText(children[2]), L"Velbrunn");
    EXPECT_NE(WindowText(children[3]).find(L'@'), std::wstring::npos);
    EXPECT_EQ(GetDlgCtrlID(children[4]), IDOK);
    EXPECT_EQ(WindowText(children[4]), L"OK");
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    // Every control lies inside the box.
    RECT client;
    GetClientRect(dialog, &client);
    for (HWND child : children) {
        RECT r = RectInDialog(dialog, child);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom);
    }
    DestroyWindow(dialog);
}

// ---------------------------------------------------------------------------
// Icon group 1

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct GroupIconDir {
    WORD reserved, type, count;
    GroupIconEntry entries[1];
};
#pragma pack(pop)

TEST(Resources, IconHasFourTrueColourSizesWithTransparentCorners)
{
    HMODULE module = GetModuleHandleW(NULL);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(IDI_ONDULOR), RT_GROUP_ICON);
    ASSERT_NE(found, (HRSRC)NULL);
    const GroupIconDir* dir = (const GroupIconDir*)LockResource(LoadResource(module, found));
    ASSERT_NE(dir, (const GroupIconDir*)NULL);
    ASSERT_EQ(dir->count, 4);
    static const int sizes[] = {16, 32, 48, 64};
    for (int i = 0; i < 4; i++) {
        const int n = sizes[i];
        SCOPED_TRACE(testing::Message() << n << " pixels");
        EXPECT_EQ(dir->entries[i].width, n);
        EXPECT_EQ(dir->entries[i].height, n);
        EXPECT_EQ(dir->entries[i].bitCount, 24);
        // Windows finds an image of exactly this size, not a scaled one.
        int id = LookupIconIdFromDirectoryEx((PBYTE)dir, TRUE, n, n, LR_DEFAULTCOLOR);
        EXPECT_EQ(id, dir->entries[i].id);

        HICON icon = (HICON)LoadImageW(module, MAKEINTRESOURCEW(IDI_ONDULOR), IMAGE_ICON, n, n, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, (HICON)NULL);
        // Drawn over magenta: the rounded corners let it through, the middle
        // does not.
        DWORD* pixels = NULL;
        HBITMAP target = testdib::NewDib(n, -n, 32, (void**)&pixels);
        ASSERT_NE(target, (HBITMAP)NULL);
        for (int p = 0; p < n * n; p++)
            pixels[p] = 0x00FF00FF;
        HDC dc = CreateCompatibleDC(NULL);
        HGDIOBJ old = SelectObject(dc, target);
        EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, n, n, 0, NULL, DI_NORMAL));
        GdiFlush();
        EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF00FFu);
        EXPECT_EQ(pixels[n * n - 1] & 0xFFFFFF, 0xFF00FFu);
        EXPECT_NE(pixels[(n / 2) * n + n / 2] & 0xFFFFFF, 0xFF00FFu);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(target);
        DestroyIcon(icon);
    }
}

// ---------------------------------------------------------------------------
// Manifest

TEST(Resources, ManifestAsksForCommonControlsSix)
{
    // This program carries the same manifest as ondulor.exe, so Windows must
    // hand it the side-by-side copy of the common controls, version 6.
    HMODULE comctl = LoadLibraryA("comctl32.dll");
    ASSERT_NE(comctl, (HMODULE)NULL);
    char path[MAX_PATH] = "";
    GetModuleFileNameA(comctl, path, MAX_PATH);
    CharLowerA(path);
    EXPECT_NE(strstr(path, "\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6."), (char*)NULL)
        << path;

    HMODULE module = GetModuleHandleW(NULL);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST);
    ASSERT_NE(found, (HRSRC)NULL);
    std::string text((const char*)LockResource(LoadResource(module, found)), SizeofResource(module, found));
    EXPECT_NE(text.find("name=\"Ondulor\" version=\"1.0.0.0\" processorArchitecture=\"x86\""), std::string::npos);
}

TEST(Resources, ManifestMakesTheAnsiCodePageUtf8)
{
    // File names in any script pass through the ANSI functions only when the
    // ANSI code page is UTF-8; the manifest asks for it, in both languages,
    // and the Japanese resources are still the ones chosen.
    HMODULE module = GetModuleHandleW(NULL);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST);
    ASSERT_NE(found, (HRSRC)NULL);
    std::string text((const char*)LockResource(LoadResource(module, found)), SizeofResource(module, found));
    EXPECT_NE(text.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">"
                        "UTF-8</activeCodePage>"),
              std::string::npos)
        << text;
    EXPECT_EQ(GetACP(), (UINT)CP_UTF8);
    EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), JapaneseRun() ? LANG_JAPANESE : LANG_ENGLISH);
}

}  // namespace
