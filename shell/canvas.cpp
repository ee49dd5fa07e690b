// The canvas: the child window that shows the waved picture, zoomed,
// centred where it fits and scrollable where it does not. Its window
// procedure and handlers, and the wheel, which scrolls or zooms it.
#include "shell/shell.h"
#include "shell/canvas.h"

#include "shell/res/resource.h"

// Paints the canvas for the screen.
static void OnCanvasPaint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc != NULL) {
        PaintCanvas(window, dc, &paint.rcPaint);
        EndPaint(window, &paint);
    }
}

// Paints the canvas into a device context that someone else hands over
// (PrintWindow, WM_PRINT): the same picture as on the screen.
static void OnCanvasPrintClient(HWND window, HDC dc)
{
    RECT client;
    GetClientRect(window, &client);
    PaintCanvas(window, dc, &client);
}

// The lines (or, for a horizontal wheel, the characters) that one notch of
// the wheel scrolls, as the user has set it; WHEEL_PAGESCROLL for a page.
static UINT WheelLines(BOOL horizontal)
{
    UINT lines = 3;
    if (!SystemParametersInfoA(horizontal ? SPI_GETWHEELSCROLLCHARS : SPI_GETWHEELSCROLLLINES, 0, &lines, 0))
        lines = 3;
    return lines;
}

// Adds a turn of the wheel to what is left of the turns before (a turn the
// other way starts afresh) and returns the whole steps of `unit` in it, the
// rest staying for the next turn. High-resolution wheels send turns smaller
// than one notch, WHEEL_DELTA.
static long long WheelSteps(long long turn, long long unit, int* rest)
{
    if ((turn > 0 && *rest < 0) || (turn < 0 && *rest > 0))
        *rest = 0;
    long long total = *rest + turn;
    *rest = (int)(total % unit);
    return total / unit;
}

// Scrolls one axis by a turn of the wheel, positive towards the end (down or
// right), with the scroll bar's own steps: each line of the turn is an arrow
// click, or each notch a page click when the user scrolls by pages.
static void WheelScroll(HWND window, BOOL horizontal, int delta, int* rest)
{
    UINT lines = WheelLines(horizontal);
    if (lines == 0)
        return;
    BOOL pages = (lines == WHEEL_PAGESCROLL);
    // The rest is kept in parts of WHEEL_DELTA x lines, so that every line
    // of a notch comes out whole.
    long long steps = WheelSteps((long long)delta * (pages ? 1 : lines), WHEEL_DELTA, rest);
    WPARAM code = steps > 0 ? (pages ? SB_PAGEDOWN : SB_LINEDOWN) : (pages ? SB_PAGEUP : SB_LINEUP);
    int* scroll = horizontal ? &g_scrollX : &g_scrollY;
    for (long long i = 0; i < steps || i < -steps; i++) {
        int before = *scroll;
        if (horizontal)
            OnCanvasHScroll(window, code, 0);
        else
            OnCanvasVScroll(window, code, 0);
        if (*scroll == before)
            break;  // at the end, or no bar on this axis
    }
}

// Steps through the Zoom In / Zoom Out ladder by a turn of the wheel,
// positive to zoom in: one step a notch, none beyond the ends, where the
// commands are greyed. The picture point under the pointer (in screen
// coordinates) stays under it.
static void WheelZoom(HWND window, int delta, POINT pointer)
{
    ScreenToClient(window, &pointer);
    long long steps = WheelSteps(delta, WHEEL_DELTA, &g_wheelRestZoom);
    for (long long i = 0; i < steps || i < -steps; i++) {
        if (steps > 0 ? g_zoom >= ZOOM_MAX : g_zoom <= ZOOM_MIN)
            break;
        ViewAnchor anchor = AnchorView(window, &pointer, g_wavedWidth, g_wavedHeight);
        OnZoom(steps > 0 ? IDM_ZOOMIN : IDM_ZOOMOUT, &anchor);
    }
}

// Scrolls with the wheel: down as it turns towards the user, across with
// Shift held (left as it turns away); with Ctrl held it zooms instead.
static void OnCanvasMouseWheel(HWND window, WPARAM wParam, LPARAM lParam)
{
    int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    WORD keys = GET_KEYSTATE_WPARAM(wParam);
    POINT pointer = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    if (keys & MK_CONTROL)
        WheelZoom(window, delta, pointer);
    else if (keys & MK_SHIFT)
        WheelScroll(window, TRUE, -delta, &g_wheelRestX);
    else
        WheelScroll(window, FALSE, -delta, &g_wheelRestY);
}

// Scrolls across with a tilting wheel: a tilt to the right moves the view right.
static void OnCanvasMouseHWheel(HWND window, WPARAM wParam)
{
    WheelScroll(window, TRUE, GET_WHEEL_DELTA_WPARAM(wParam), &g_wheelRestX);
}

BOOL ForwardWheelOverCanvas(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_MOUSEWHEEL && message != WM_MOUSEHWHEEL)
        return FALSE;
    POINT pointer = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    if (g_hCanvasWnd == NULL || WindowFromPoint(pointer) != g_hCanvasWnd)
        return FALSE;
    SendMessageA(g_hCanvasWnd, message, wParam, lParam);
    return TRUE;
}

LRESULT CALLBACK CanvasWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE: OnCanvasSize(window); return 0;
    case WM_PAINT: OnCanvasPaint(window); return 0;
    case WM_PRINTCLIENT: OnCanvasPrintClient(window, (HDC)wParam); return 0;
    case WM_HSCROLL: OnCanvasHScroll(window, wParam, lParam); return 0;
    case WM_VSCROLL: OnCanvasVScroll(window, wParam, lParam); return 0;
    case WM_MOUSEWHEEL: OnCanvasMouseWheel(window, wParam, lParam); return 0;
    case WM_MOUSEHWHEEL: OnCanvasMouseHWheel(window, wParam); return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
