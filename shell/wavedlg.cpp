// The Wave Setting dialog: amplitude and wavelength in percent of the picture
// or in pixels, the phase in degrees, the direction and whether the edges are
// smooth. Every edit re-renders at once; the program itself keeps pixels and
// radians.
#include "shell/shell.h"

#include <stdio.h>
#include <stdlib.h>

#include "road/road.h"
#include "shell/res/resource.h"

// Room for any double written with "%.2lf" (the largest has 309 digits
// before the point), so a value read back is the value that was written.
static const int NUMBER_TEXT_SIZE = 512;

double GetDlgItemDouble(HWND dialog, int id)
{
    char text[NUMBER_TEXT_SIZE];
    text[0] = '\0';
    GetDlgItemTextA(dialog, id, text, sizeof text);

    // Leading white space is skipped; of the rest only the longest prefix that
    // is a decimal number counts, and 0 when there is none.
    char* number = text;
    while (*number == ' ' || (*number >= '\t' && *number <= '\r'))
        number++;
    number[DecimalNumberLength(number)] = '\0';
    return strtod(number, NULL);
}

void SetDlgItemDouble(HWND dialog, int id, double value)
{
    char text[NUMBER_TEXT_SIZE];
    snprintf(text, sizeof text, "%.2lf", value);
    SetDlgItemTextA(dialog, id, text);
}

// Whether a unit list shows percent, its first item.
static BOOL IsPercentChosen(HWND dialog, int id)
{
    return SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0) == 0;
}

void ReadWaveSetting(HWND dialog)
{
    // 1. The direction; the percentages below refer to it.
    WaveEntries entries;
    entries.vertical = (IsDlgButtonChecked(dialog, IDC_VERTICAL) == BST_CHECKED);

    // 2. The units.
    entries.amplitudeInPercent = IsPercentChosen(dialog, IDC_AMPLITUDE_UNIT);
    entries.wavelengthInPercent = IsPercentChosen(dialog, IDC_WAVELENGTH_UNIT);

    // 3. The numbers as typed.
    entries.amplitude = GetDlgItemDouble(dialog, IDC_AMPLITUDE);
    entries.wavelength = GetDlgItemDouble(dialog, IDC_WAVELENGTH);
    entries.phaseDegrees = GetDlgItemDouble(dialog, IDC_PHASE);

    // 4. Whole pixels or the smooth wave.
    entries.smooth = (IsDlgButtonChecked(dialog, IDC_SMOOTH) == BST_CHECKED);

    // 5. Pixels and radians against the loaded picture; no wavelength at
    //    all means one period across it.
    Wave wave = WaveFromEntries(&entries, g_sourceWidth, g_sourceHeight);
    SetCurrentWave(&wave, entries.amplitudeInPercent, entries.wavelengthInPercent);
}

void WriteWaveSetting(HWND dialog)
{
    // 1. The dialog's own change notifications are not edits.
    g_updatingDialog = TRUE;

    // 2. The direction.
    const WaveEntries shown = CurrentWaveEntries();
    CheckRadioButton(dialog, IDC_HORIZONTAL, IDC_VERTICAL, shown.vertical ? IDC_VERTICAL : IDC_HORIZONTAL);

    // 3. The amplitude in its unit.
    SendDlgItemMessageA(dialog, IDC_AMPLITUDE_UNIT, CB_SETCURSEL, shown.amplitudeInPercent ? 0 : 1, 0);
    SetDlgItemDouble(dialog, IDC_AMPLITUDE, shown.amplitude);

    // 4. The wavelength in its unit.
    SendDlgItemMessageA(dialog, IDC_WAVELENGTH_UNIT, CB_SETCURSEL, shown.wavelengthInPercent ? 0 : 1, 0);
    SetDlgItemDouble(dialog, IDC_WAVELENGTH, shown.wavelength);

    // 5. The phase in degrees.
    SetDlgItemDouble(dialog, IDC_PHASE, shown.phaseDegrees);

    // 6. Smooth edges or not.
    CheckDlgButton(dialog, IDC_SMOOTH, shown.smooth ? BST_CHECKED : BST_UNCHECKED);

    // 7. Edits count again.
    g_updatingDialog = FALSE;
}

void ShowWaveTooLarge(HWND dialog)
{
    HWND line = GetDlgItem(dialog, IDC_WAVE_TOO_LARGE);
    if (line != NULL && (IsWindowVisible(line) != FALSE) != (g_waveTooLarge != FALSE))
        ShowWindow(line, g_waveTooLarge ? SW_SHOWNA : SW_HIDE);
}

// Fills both unit lists and shows the state.
static void OnWaveDlgInit(HWND dialog)
{
    g_updatingDialog = FALSE;
    static const int UNIT_LISTS[] = {IDC_AMPLITUDE_UNIT, IDC_WAVELENGTH_UNIT};
    for (int i = 0; i < 2; i++) {
        SendDlgItemMessageA(dialog, UNIT_LISTS[i], CB_ADDSTRING, 0, (LPARAM)LoadResString(IDS_UNIT_PERCENT));
        SendDlgItemMessageA(dialog, UNIT_LISTS[i], CB_ADDSTRING, 0, (LPARAM)LoadResString(IDS_UNIT_PIXELS));
        SendDlgItemMessageA(dialog, UNIT_LISTS[i], CB_SETCURSEL, 0, 0);
    }
    WriteWaveSetting(dialog);
    ShowWaveTooLarge(dialog);
}

// Re-reads the controls, rewrites them in their two-decimal form and renders.
static void ApplyAndRewrite(HWND dialog)
{
    ReadWaveSetting(dialog);
    WriteWaveSetting(dialog);
    RenderWave();
}

// A unit chosen in the list id: the wave stays as it is, its length shown
// in the new unit.
static void OnUnitChosen(HWND dialog, int id)
{
    const Wave wave = CurrentWave();
    const WaveEntries shown = CurrentWaveEntries();
    const BOOL percent = IsPercentChosen(dialog, id);
    SetCurrentWave(&wave, id == IDC_AMPLITUDE_UNIT ? percent : shown.amplitudeInPercent,
                   id == IDC_WAVELENGTH_UNIT ? percent : shown.wavelengthInPercent);
    WriteWaveSetting(dialog);
    RenderWave();
}

// Acts on an edit, a unit choice, a direction click, the smooth check box, OK
// or Cancel.
static void OnWaveDlgCommand(HWND dialog, int id, int notification)
{
    // The edits are held while long work reads the wave; the dialog may go.
    if (IsLongWorkRunning() && id != IDCANCEL)
        return;
    switch (id) {
    case IDC_AMPLITUDE:
    case IDC_WAVELENGTH:
    case IDC_PHASE:
        if (g_updatingDialog)
            break;
        if (notification == EN_CHANGE) {
            ReadWaveSetting(dialog);
            RenderWave();
        } else if (notification == EN_KILLFOCUS) {
            ApplyAndRewrite(dialog);
        }
        break;
    case IDC_AMPLITUDE_UNIT:
    case IDC_WAVELENGTH_UNIT:
        if (notification == CBN_SELENDOK)
            OnUnitChosen(dialog, id);
        break;
    case IDC_HORIZONTAL:
    case IDC_VERTICAL:
    case IDC_SMOOTH:
        if (notification == BN_CLICKED && !g_updatingDialog)
            ApplyAndRewrite(dialog);
        break;
    case IDOK:
        // Enter: the dialog stays open.
        ApplyAndRewrite(dialog);
        break;
    case IDCANCEL:
        // Cancel and Esc put the dialog away like its close box; the values stay.
        ShowWindow(dialog, SW_HIDE);
        break;
    }
}

// The dialog's template as the resources hold it: its font, and each
// control's place and size in dialog units, in template order.
struct DialogLayout {
    int pointSize, weight, italic, charset;
    WCHAR face[LF_FACESIZE];
    int count;
    RECT controls[32];  // left, top, width, height
};

// Steps over a name or number field of a dialog template: 0 for none, 0xFFFF
// and a number, or a NUL-terminated UTF-16 text.
static const WORD* SkipTemplateField(const WORD* field)
{
    if (*field == 0xFFFF)
        return field + 2;
    while (*field != 0)
        field++;
    return field + 1;
}

// Reads the Wave Setting dialog's template, in the language that the dialog
// was made from. FALSE when it is not the extended form with a font.
static BOOL ReadDialogLayout(DialogLayout* layout)
{
    HRSRC found = FindResourceA(g_hInstance, MAKEINTRESOURCEA(IDD_WAVESETTING), RT_DIALOG);
    HGLOBAL loaded = found != NULL ? LoadResource(g_hInstance, found) : NULL;
    const WORD* words = loaded != NULL ? (const WORD*)LockResource(loaded) : NULL;
    if (words == NULL || words[0] != 1 || words[1] != 0xFFFF)
        return FALSE;

    // 1. The header: version and signature, help id, extended style, style,
    //    the number of controls, place and size; then menu, class and title.
    DWORD style = *(const DWORD*)(words + 6);
    int count = words[8];
    if (!(style & DS_SETFONT) || count > (int)(sizeof layout->controls / sizeof layout->controls[0]))
        return FALSE;
    const WORD* field = SkipTemplateField(SkipTemplateField(SkipTemplateField(words + 13)));

    // 2. The font: size in points, weight, italic and character set, face.
    layout->pointSize = field[0];
    layout->weight = field[1];
    layout->italic = LOBYTE(field[2]);
    layout->charset = HIBYTE(field[2]);
    field += 3;
    int length = 0;
    while (field[length] != 0 && length < LF_FACESIZE - 1) {
        layout->face[length] = field[length];
        length++;
    }
    layout->face[length] = 0;
    field = SkipTemplateField(field);

    // 3. The controls, each on a DWORD boundary: help id, extended style,
    //    style, place and size, id (a DWORD), class, title and extra bytes.
    for (int i = 0; i < count; i++) {
        field = (const WORD*)(((ULONG_PTR)field + 3) & ~(ULONG_PTR)3);
        const short* box = (const short*)(field + 6);
        SetRect(&layout->controls[i], box[0], box[1], box[2], box[3]);
        field = SkipTemplateField(SkipTemplateField(field + 12));
        field = (const WORD*)((const BYTE*)(field + 1) + field[0]);
    }
    layout->count = count;
    return TRUE;
}

// Lays the dialog out for dpi dots per inch as the dialog manager would make
// it there: the template's font at that resolution, and every control placed
// and sized in dialog units of that font. The font made before is released.
static void LayOutWaveDlg(HWND dialog, UINT dpi)
{
    DialogLayout layout;
    if (!ReadDialogLayout(&layout))
        return;
    LOGFONTW face;
    ZeroMemory(&face, sizeof face);
    face.lfHeight = -MulDiv(layout.pointSize, (int)dpi, 72);
    face.lfWeight = layout.weight;
    face.lfItalic = (BYTE)layout.italic;
    face.lfCharSet = (BYTE)layout.charset;
    lstrcpynW(face.lfFaceName, layout.face, LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&face);
    if (font == NULL)
        return;

    // The dialog units of the font: a quarter of its average character
    // width across, an eighth of its height down.
    int unitX = 0, unitY = 0;
    HDC dc = GetDC(dialog);
    if (dc != NULL) {
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW metrics;
        SIZE extent;
        static const WCHAR ALPHABET[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        if (GetTextMetricsW(dc, &metrics) && GetTextExtentPoint32W(dc, ALPHABET, 52, &extent)) {
            unitX = (extent.cx / 26 + 1) / 2;
            unitY = metrics.tmHeight;
        }
        SelectObject(dc, old);
        ReleaseDC(dialog, dc);
    }
    if (unitX <= 0 || unitY <= 0) {
        DeleteObject(font);
        return;
    }

    // The controls were made in template order, which is the order of the
    // dialog's children.
    HWND control = GetWindow(dialog, GW_CHILD);
    for (int i = 0; i < layout.count && control != NULL; i++) {
        const RECT& box = layout.controls[i];
        MoveWindow(control, MulDiv(box.left, unitX, 4), MulDiv(box.top, unitY, 8),
                   MulDiv(box.right, unitX, 4), MulDiv(box.bottom, unitY, 8), FALSE);
        SendMessageA(control, WM_SETFONT, (WPARAM)font, FALSE);
        control = GetWindow(control, GW_HWNDNEXT);
    }
    if (g_hWaveDlgFont != NULL)
        DeleteObject(g_hWaveDlgFont);
    g_hWaveDlgFont = font;
    InvalidateRect(dialog, NULL, TRUE);
}

// Follows a move to a monitor of another DPI: the place and size that
// Windows suggests, the controls and their font at the new resolution.
static void OnWaveDlgDpiChanged(HWND dialog, UINT dpi, const RECT* suggested)
{
    SetWindowPos(dialog, NULL, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    LayOutWaveDlg(dialog, dpi);
}

// Releases the font made for a change of DPI; the template's own goes with
// the dialog.
static void OnWaveDlgDestroy()
{
    if (g_hWaveDlgFont != NULL)
        DeleteObject(g_hWaveDlgFont);
    g_hWaveDlgFont = NULL;
}

// The close box only hides the dialog; it lives as long as the main window.
static void OnWaveDlgSysCommand(HWND dialog, WPARAM command)
{
    if ((command & 0xFFF0) == SC_CLOSE)
        ShowWindow(dialog, SW_HIDE);
}

BOOL RouteWaveDlgWheel(const MSG* msg)
{
    if (msg->message != WM_MOUSEWHEEL && msg->message != WM_MOUSEHWHEEL)
        return FALSE;
    if (g_hWaveDlg == NULL || (msg->hwnd != g_hWaveDlg && !IsChild(g_hWaveDlg, msg->hwnd)))
        return FALSE;
    return ForwardWheelOverCanvas(msg->message, msg->wParam, msg->lParam);
}

INT_PTR CALLBACK WaveSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        KeepDialogDpiLayout(dialog);
        OnWaveDlgInit(dialog);
        return TRUE;
    case WM_COMMAND:
        OnWaveDlgCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        break;
    case WM_SYSCOMMAND:
        OnWaveDlgSysCommand(dialog, wParam);
        break;
    case WM_DPICHANGED:
        OnWaveDlgDpiChanged(dialog, HIWORD(wParam), (const RECT*)lParam);
        return TRUE;
    case WM_DESTROY:
        OnWaveDlgDestroy();
        break;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        // A wheel turned over the picture scrolls the picture.
        return ForwardWheelOverCanvas(message, wParam, lParam);
    }
    return FALSE;
}
