// The Save Animation dialog: how many frames, how long each is shown and
// whether the animation plays for ever or a number of times. A field that
// holds no whole number in its range is refused with a message, and the
// dialog stays open on it.
#include "shell/shell.h"

#include "road/road.h"
#include "shell/res/resource.h"

// Greys the number of times unless it is chosen.
static void UpdateLoopCount(HWND dialog)
{
    EnableWindow(GetDlgItem(dialog, IDC_LOOP_COUNT), IsDlgButtonChecked(dialog, IDC_LOOP_TIMES) == BST_CHECKED);
}

// Fills the fields from the settings the dialog was given.
static void OnAnimationInitDialog(HWND dialog, AnimationSettings* settings)
{
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)settings);
    SetDlgItemInt(dialog, IDC_FRAMES, settings->frames, FALSE);
    SetDlgItemInt(dialog, IDC_DELAY, settings->delay, FALSE);
    BOOL forEver = settings->loopCount == 0;
    CheckRadioButton(dialog, IDC_LOOP_FOREVER, IDC_LOOP_TIMES, forEver ? IDC_LOOP_FOREVER : IDC_LOOP_TIMES);
    SetDlgItemInt(dialog, IDC_LOOP_COUNT, forEver ? 1 : settings->loopCount, FALSE);
    UpdateLoopCount(dialog);
}

// Reads one field as a whole number from min to max. When it holds anything
// else, says so with the message given and puts the caret on the field.
static BOOL ReadWholeField(HWND dialog, int id, int min, int max, UINT message, int* value)
{
    HWND field = GetDlgItem(dialog, id);
    char text[64];
    if (GetWindowTextLengthA(field) < (int)sizeof text) {
        GetWindowTextA(field, text, sizeof text);
        if (ParseWholeNumber(text, min, max, TRUE, value))  // spaces around the digits are fine
            return TRUE;
    }
    MessageBoxA(dialog, LoadResString(message), NULL, MB_ICONWARNING);
    SetFocus(field);
    SendMessageA(field, EM_SETSEL, 0, -1);
    return FALSE;
}

// Takes the three entries when all are good, and ends the dialog.
static void OnAnimationOk(HWND dialog)
{
    AnimationSettings read;
    if (!ReadWholeField(dialog, IDC_FRAMES, ANIMATION_FRAMES_MIN, ANIMATION_FRAMES_MAX, IDS_BAD_FRAMES,
                        &read.frames) ||
        !ReadWholeField(dialog, IDC_DELAY, ANIMATION_DELAY_MIN, ANIMATION_DELAY_MAX, IDS_BAD_DELAY, &read.delay))
        return;
    read.loopCount = 0;
    if (IsDlgButtonChecked(dialog, IDC_LOOP_TIMES) == BST_CHECKED &&
        !ReadWholeField(dialog, IDC_LOOP_COUNT, 1, ANIMATION_LOOP_MAX, IDS_BAD_LOOP_COUNT, &read.loopCount))
        return;
    *(AnimationSettings*)GetWindowLongPtrA(dialog, DWLP_USER) = read;
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK AnimationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnAnimationInitDialog(dialog, (AnimationSettings*)lParam);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnAnimationOk(dialog); return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case IDC_LOOP_FOREVER:
        case IDC_LOOP_TIMES: UpdateLoopCount(dialog); return TRUE;
        }
        break;
    }
    return FALSE;
}
