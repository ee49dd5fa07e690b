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

static BOOL IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the decimal number at the start of text: an optional sign,
// digits with an optional point among or after them (at least one digit), and
// an optional exponent that counts only when a digit follows its "e" and
// sign. 0 when text does not start with one. Words such as "inf" and "nan"
// and the "x" of a hexadecimal number are no part of it.
static size_t DecimalNumberLength(const char* text)
{
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-')
        i++;
    size_t digits = 0;
    while (IsDigit(text[i])) {
        i++;
        digits++;
    }
    if (text[i] == '.') {
        i++;
        while (IsDigit(text[i])) {
            i++;
            digits++;
        }
    }
    if (digits == 0)
        return 0;
    if (text[i] == 'e' || text[i] == 'E') {
        size_t exponent = i + 1;
        if (text[exponent] == '+' || text[exponent] == '-')
            exponent++;
        if (IsDigit(text[exponent])) {
            while (IsDigit(text[exponent]))
                exponent++;
            i = exponent;
        }
    }
    return i;
}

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

void ReadWaveSetting(HWND dialog)
{
    // 1. The direction first: the percentages below refer to it.
    WaveEntries entries;
    entries.vertical = (IsDlgButtonChecked(dialog, IDC_VERTICAL) == BST_CHECKED);

    // 2. The units.
    entries.amplitudeInPercent = (SendDlgItemMessageA(dialog, IDC_AMPLITUDE_UNIT, CB_GETCURSEL, 0, 0) == 0);
    entries.wavelengthInPercent = (SendDlgItemMessageA(dialog, IDC_WAVELENGTH_UNIT, CB_GETCURSEL, 0, 0) == 0);

    // 3. The numbers as typed.
    entries.amplitude = GetDlgItemDouble(dialog, IDC_AMPLITUDE);
    entries.wavelength = GetDlgItemDouble(dialog, IDC_WAVELENGTH);
    entries.phaseDegrees = GetDlgItemDouble(dialog, IDC_PHASE);

    // 4. and 5. Pixels and radians against the loaded picture; no wavelength
    // at all means one period across it.
    Wave wave = WaveFromEntries(&entries, g_sourceWidth, g_sourceHeight);
    g_vertical = wave.vertical;
    g_amplitudeInPercent = entries.amplitudeInPercent;
    g_wavelengthInPercent = entries.wavelengthInPercent;
    g_amplitude = wave.amplitude;
    g_wavelength = wave.wavelength;
    g_phase = wave.phase;

    // 6. Whole pixels or the smooth wave.
    g_smooth = (IsDlgButtonChecked(dialog, IDC_SMOOTH) == BST_CHECKED);
}

void WriteWaveSetting(HWND dialog)
{
    // 1. The dialog's own change notifications are not edits.
    g_updatingDialog = TRUE;

    // 2. The direction.
    CheckRadioButton(dialog, IDC_HORIZONTAL, IDC_VERTICAL, g_vertical ? IDC_VERTICAL : IDC_HORIZONTAL);

    // 3. The amplitude in its unit.
    if (g_amplitudeInPercent) {
        SendDlgItemMessageA(dialog, IDC_AMPLITUDE_UNIT, CB_SETCURSEL, 0, 0);
        SetDlgItemDouble(dialog, IDC_AMPLITUDE,
                         PixelsToPercent(g_amplitude, AmplitudeReference(g_vertical, g_sourceWidth, g_sourceHeight)));
    } else {
        SendDlgItemMessageA(dialog, IDC_AMPLITUDE_UNIT, CB_SETCURSEL, 1, 0);
        SetDlgItemDouble(dialog, IDC_AMPLITUDE, g_amplitude);
    }

    // 4. The wavelength in its unit.
    if (g_wavelengthInPercent) {
        SendDlgItemMessageA(dialog, IDC_WAVELENGTH_UNIT, CB_SETCURSEL, 0, 0);
        SetDlgItemDouble(dialog, IDC_WAVELENGTH,
                         PixelsToPercent(g_wavelength, WavelengthReference(g_vertical, g_sourceWidth, g_sourceHeight)));
    } else {
        SendDlgItemMessageA(dialog, IDC_WAVELENGTH_UNIT, CB_SETCURSEL, 1, 0);
        SetDlgItemDouble(dialog, IDC_WAVELENGTH, g_wavelength);
    }

    // 5. The phase in degrees.
    SetDlgItemDouble(dialog, IDC_PHASE, RadiansToDegrees(g_phase));

    // 6. Smooth edges or not.
    CheckDlgButton(dialog, IDC_SMOOTH, g_smooth ? BST_CHECKED : BST_UNCHECKED);

    // 7. Edits count again.
    g_updatingDialog = FALSE;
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
}

// Re-reads the controls, rewrites them in their two-decimal form and renders.
static void ApplyAndRewrite(HWND dialog)
{
    ReadWaveSetting(dialog);
    WriteWaveSetting(dialog);
    RenderWave();
}

// Acts on an edit, a unit choice, a direction click, the smooth check box, OK
// or Cancel.
static void OnWaveDlgCommand(HWND dialog, int id, int notification)
{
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
        if (notification == CBN_SELENDOK) {
            g_amplitudeInPercent = (SendDlgItemMessageA(dialog, IDC_AMPLITUDE_UNIT, CB_GETCURSEL, 0, 0) == 0);
            WriteWaveSetting(dialog);
            RenderWave();
        }
        break;
    case IDC_WAVELENGTH_UNIT:
        if (notification == CBN_SELENDOK) {
            g_wavelengthInPercent = (SendDlgItemMessageA(dialog, IDC_WAVELENGTH_UNIT, CB_GETCURSEL, 0, 0) == 0);
            WriteWaveSetting(dialog);
            RenderWave();
        }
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
        OnWaveDlgInit(dialog);
        return TRUE;
    case WM_COMMAND:
        OnWaveDlgCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        break;
    case WM_SYSCOMMAND:
        OnWaveDlgSysCommand(dialog, wParam);
        break;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        // A wheel turned over the picture scrolls the picture.
        return ForwardWheelOverCanvas(message, wParam, lParam);
    }
    return FALSE;
}
