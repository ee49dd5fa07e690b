// The main window: the frame around the canvas, its menu commands and the
// About box.
#include "shell/shell.h"

#include <shellapi.h>

#include "shell/res/resource.h"

// Creates the canvas child and lets files be dropped on the window.
static LRESULT OnCreate(HWND window)
{
    g_hCanvasWnd = CreateWindowExA(WS_EX_CLIENTEDGE, CANVAS_CLASS_NAME, "", WS_CHILD | WS_VISIBLE,
                                   0, 0, 0, 0, window, (HMENU)(UINT_PTR)IDC_CANVAS, g_hInstance,
                                   NULL);
    if (g_hCanvasWnd == NULL)
        return -1;
    DragAcceptFiles(window, TRUE);
    return 0;
}

// Keeps the canvas exactly over the client area.
static void OnSize(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    MoveWindow(g_hCanvasWnd, client.left, client.top, client.right - client.left,
               client.bottom - client.top, TRUE);
    InvalidateRect(g_hCanvasWnd, NULL, TRUE);
}

// The Zoom In / Zoom Out ladder from 100 %: the steps that halving and
// doubling 100 give within ZOOM_MIN..ZOOM_MAX.
static const int ZOOM_STEPS[] = {ZOOM_MIN, 12, 25, 50, 100, 200, 400, ZOOM_MAX};

// The next step of the ladder from a zoom that Fit to Window chose, which
// may lie between two steps: the nearest step above it, or below it.
static int NextZoomStep(int zoom, BOOL in)
{
    const int count = (int)(sizeof ZOOM_STEPS / sizeof ZOOM_STEPS[0]);
    if (in) {
        for (int i = 0; i < count; i++)
            if (ZOOM_STEPS[i] > zoom)
                return ZOOM_STEPS[i];
        return ZOOM_STEPS[count - 1];
    }
    for (int i = count - 1; i >= 0; i--)
        if (ZOOM_STEPS[i] < zoom)
            return ZOOM_STEPS[i];
    return ZOOM_STEPS[0];
}

// Sets a fixed zoom, or halves or doubles it within ZOOM_MIN..ZOOM_MAX, or
// fits the whole picture into the window and keeps it fitted; then redraws,
// the view held by anchor (NULL: the client's middle).
void OnZoom(int command, const ViewAnchor* anchor)
{
    // A zoom waves the picture again, which long work may be reading.
    if (IsLongWorkRunning())
        return;
    const BOOL fitted = g_zoomFits;
    g_zoomFits = (command == IDM_ZOOMFIT);
    switch (command) {
    case IDM_ZOOM25: g_zoom = 25; break;
    case IDM_ZOOM50: g_zoom = 50; break;
    case IDM_ZOOM100: g_zoom = 100; break;
    case IDM_ZOOM150: g_zoom = 150; break;
    case IDM_ZOOM200: g_zoom = 200; break;
    case IDM_ZOOMIN:
        g_zoom = fitted ? NextZoomStep(g_zoom, TRUE) : 2 * g_zoom;
        if (g_zoom > ZOOM_MAX)
            g_zoom = ZOOM_MAX;
        break;
    case IDM_ZOOMOUT:
        g_zoom = fitted ? NextZoomStep(g_zoom, FALSE) : g_zoom / 2;
        if (g_zoom < ZOOM_MIN)
            g_zoom = ZOOM_MIN;
        break;
    case IDM_ZOOMFIT:
        // RenderWave fits the picture it makes again.
        g_zoom = CanvasFitZoom(g_hCanvasWnd);
        break;
    }
    RenderWaveHolding(anchor);
}

// Shows or hides the Wave Setting dialog, once there is a picture to set.
static void OnWaveSetting()
{
    if (g_hbmSource == NULL)
        return;
    ShowWindow(g_hWaveDlg, IsWindowVisible(g_hWaveDlg) ? SW_HIDE : SW_SHOWNORMAL);
}

// Asks for a background colour. The chooser works on a copy, so that the
// canvas keeps its background while the chooser is open; a cancel, or the
// same colour again, changes nothing and redraws nothing.
static void OnBackgroundColor()
{
    COLORREF chosen = g_background;
    if (!PickColor(&chosen, LoadResString(IDS_BACKGROUND_TITLE)) || chosen == g_background)
        return;
    g_background = chosen;
    RenderWave();
}

// Switches between the checkerboard and a white background.
static void OnTransparent()
{
    g_background = (g_background == COLOR_NONE) ? 0x00FFFFFF : COLOR_NONE;
    RenderWave();
}

// Whether a command stays available while long work runs: it neither
// changes the picture nor starts other work.
static BOOL AvailableDuringLongWork(int command)
{
    return command == IDM_EXIT || command == IDM_WAVESETTING || command == IDM_ABOUT;
}

// Carries out a menu or accelerator command.
static void OnCommand(HWND window, int command)
{
    if (IsLongWorkRunning() && !AvailableDuringLongWork(command))
        return;
    switch (command) {
    case IDM_OPEN: OnFileOpen(); break;
    case IDM_SAVEAS: OnFileSaveAs(); break;
    case IDM_SAVEANIMATION: OnFileSaveAnimation(); break;
    case IDM_EXIT: PostMessageA(window, WM_CLOSE, 0, 0); break;
    case IDM_COPY: OnEditCopy(); break;
    case IDM_PASTE: OnEditPaste(); break;
    case IDM_ZOOM25:
    case IDM_ZOOM50:
    case IDM_ZOOM100:
    case IDM_ZOOM150:
    case IDM_ZOOM200:
    case IDM_ZOOMIN:
    case IDM_ZOOMOUT:
    case IDM_ZOOMFIT: OnZoom(command, NULL); break;
    case IDM_WAVESETTING: OnWaveSetting(); break;
    case IDM_PLAY: OnPlay(); break;
    case IDM_BACKGROUNDCOLOR: OnBackgroundColor(); break;
    case IDM_TRANSPARENT: OnTransparent(); break;
    case IDM_ABOUT:
        DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_ABOUT), window, AboutDlgProc, 0);
        break;
    }
}

// Sets the marks and grey states of whichever popup is opening; items of
// other popups are left alone because every call names its item by command.
static void OnInitMenuPopup(HMENU popup)
{
    UINT preset = (UINT)-1;
    switch (g_zoom) {
    case 25: preset = IDM_ZOOM25; break;
    case 50: preset = IDM_ZOOM50; break;
    case 100: preset = IDM_ZOOM100; break;
    case 150: preset = IDM_ZOOM150; break;
    case 200: preset = IDM_ZOOM200; break;
    }
    CheckMenuRadioItem(popup, IDM_ZOOM25, IDM_ZOOM200, preset, MF_BYCOMMAND);

    // While long work runs, only what leaves the picture alone and starts no
    // other work is available.
    const BOOL idle = !IsLongWorkRunning();
    static const UINT held[] = {IDM_OPEN, IDM_ZOOM25, IDM_ZOOM50, IDM_ZOOM100, IDM_ZOOM150, IDM_ZOOM200,
                                IDM_ZOOMFIT, IDM_BACKGROUNDCOLOR, IDM_TRANSPARENT};
    for (size_t i = 0; i < sizeof held / sizeof held[0]; i++)
        EnableMenuItem(popup, held[i], MF_BYCOMMAND | (idle ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(popup, IDM_SAVEAS, MF_BYCOMMAND | (idle && g_hbmSource != NULL ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(popup, IDM_SAVEANIMATION, MF_BYCOMMAND | (idle && g_hbmSource != NULL ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(popup, IDM_COPY, MF_BYCOMMAND | (idle && g_hbmWaved != NULL ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(popup, IDM_PASTE, MF_BYCOMMAND | (idle && ClipboardHasPicture() ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(popup, IDM_TRANSPARENT,
                  MF_BYCOMMAND | (g_background == COLOR_NONE ? MF_CHECKED : MF_UNCHECKED));
    EnableMenuItem(popup, IDM_ZOOMIN, MF_BYCOMMAND | (idle && g_zoom < ZOOM_MAX ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(popup, IDM_ZOOMOUT, MF_BYCOMMAND | (idle && g_zoom > ZOOM_MIN ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(popup, IDM_ZOOMFIT, MF_BYCOMMAND | (g_zoomFits ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(popup, IDM_WAVESETTING,
                  MF_BYCOMMAND | (IsWindowVisible(g_hWaveDlg) ? MF_CHECKED : MF_UNCHECKED));
    EnableMenuItem(popup, IDM_PLAY, MF_BYCOMMAND | (idle && g_hbmSource != NULL ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(popup, IDM_PLAY, MF_BYCOMMAND | (IsPlaying() ? MF_CHECKED : MF_UNCHECKED));
}

// Hands the wheel to the canvas, which scrolls or zooms with it.
static void OnMouseWheel(UINT message, WPARAM wParam, LPARAM lParam)
{
    SendMessageA(g_hCanvasWnd, message, wParam, lParam);
}

// Scrolls the canvas from the keyboard with the scroll bars' own steps:
// arrows by lines, Page Up and Page Down by pages, Home and End to the top
// and the bottom. FALSE for any other key.
static BOOL OnKeyDown(WPARAM key)
{
    switch (key) {
    case VK_UP: OnCanvasVScroll(g_hCanvasWnd, SB_LINEUP, 0); return TRUE;
    case VK_DOWN: OnCanvasVScroll(g_hCanvasWnd, SB_LINEDOWN, 0); return TRUE;
    case VK_LEFT: OnCanvasHScroll(g_hCanvasWnd, SB_LINELEFT, 0); return TRUE;
    case VK_RIGHT: OnCanvasHScroll(g_hCanvasWnd, SB_LINERIGHT, 0); return TRUE;
    case VK_PRIOR: OnCanvasVScroll(g_hCanvasWnd, SB_PAGEUP, 0); return TRUE;
    case VK_NEXT: OnCanvasVScroll(g_hCanvasWnd, SB_PAGEDOWN, 0); return TRUE;
    case VK_HOME: OnCanvasVScroll(g_hCanvasWnd, SB_TOP, 0); return TRUE;
    case VK_END: OnCanvasVScroll(g_hCanvasWnd, SB_BOTTOM, 0); return TRUE;
    }
    return FALSE;
}

// Follows a move to a monitor of another DPI: the window takes the size and
// place that Windows suggests, and the canvas, whose checkerboard and scroll
// steps go with the DPI, is drawn again.
static void OnDpiChanged(HWND window, const RECT* suggested)
{
    SetWindowPos(window, NULL, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(g_hCanvasWnd, NULL, TRUE);
}

// Ends the play, takes the dialog down with the window and ends the message
// loop.
static void OnDestroy()
{
    StopPlay();
    DestroyWindow(g_hWaveDlg);
    PostQuitMessage(0);
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return OnCreate(window);
    case WM_SIZE: OnSize(window); return 0;
    case WM_DROPFILES: OnDropFiles((HDROP)wParam); return 0;
    case WM_COMMAND: OnCommand(window, LOWORD(wParam)); return 0;
    case WM_INITMENUPOPUP: OnInitMenuPopup((HMENU)wParam); return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: OnMouseWheel(message, wParam, lParam); return 0;
    case WM_KEYDOWN:
        if (OnKeyDown(wParam))
            return 0;
        break;
    case WM_DPICHANGED: OnDpiChanged(window, (const RECT*)lParam); return 0;
    case WM_PLAYFRAME: OnPlayFrame(); return 0;
    case WM_LONGWORKDONE: OnLongWorkDone(); return 0;
    case WM_CLOSE:
        // Closing during long work stops it first; the window closes after.
        if (AskLongWorkToStopForClose())
            return 0;
        break;
    case WM_DESTROY: OnDestroy(); return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        MessageBeep(MB_ICONINFORMATION);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}
