// The screen's resolution for the shell's windows. The functions that tell
// it per window (and the dialog setting below) came with Windows 10; they are
// looked up when the program runs, so that it still starts on Windows 7,
// where the whole screen has one resolution, the system's.
#include "shell/shell.h"

typedef UINT(WINAPI* GetDpiForWindowFunction)(HWND window);
typedef UINT(WINAPI* GetDpiForSystemFunction)(void);
typedef BOOL(WINAPI* SetDialogDpiChangeBehaviorFunction)(HWND dialog, int mask, int values);

// SetDialogDpiChangeBehavior's DDC_DISABLE_ALL: the system neither resizes
// the dialog nor lays out or re-fonts its controls on a change of DPI.
static const int DIALOG_DPI_CHANGE_DISABLE_ALL = 0x0001;

static FARPROC User32Function(const char* name)
{
    HMODULE user32 = GetModuleHandleA("user32.dll");
    return user32 != NULL ? GetProcAddress(user32, name) : NULL;
}

UINT ScreenDpi()
{
    static GetDpiForSystemFunction getDpiForSystem =
        (GetDpiForSystemFunction)User32Function("GetDpiForSystem");
    if (getDpiForSystem != NULL)
        return getDpiForSystem();
    UINT dpi = 0;
    HDC screen = GetDC(NULL);
    if (screen != NULL) {
        dpi = (UINT)GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(NULL, screen);
    }
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

UINT WindowDpi(HWND window)
{
    static GetDpiForWindowFunction getDpiForWindow =
        (GetDpiForWindowFunction)User32Function("GetDpiForWindow");
    if (getDpiForWindow != NULL && window != NULL) {
        UINT dpi = getDpiForWindow(window);
        if (dpi > 0)
            return dpi;
    }
    return ScreenDpi();
}

int ScaleForDpi(int length, UINT dpi)
{
    return MulDiv(length, (int)dpi, USER_DEFAULT_SCREEN_DPI);
}

void KeepDialogDpiLayout(HWND dialog)
{
    static SetDialogDpiChangeBehaviorFunction setBehavior =
        (SetDialogDpiChangeBehaviorFunction)User32Function("SetDialogDpiChangeBehavior");
    if (setBehavior != NULL)
        setBehavior(dialog, DIALOG_DPI_CHANGE_DISABLE_ALL, DIALOG_DPI_CHANGE_DISABLE_ALL);
}
