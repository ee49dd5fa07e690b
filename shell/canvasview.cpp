// The canvas's view: its scroll bars, centred where the picture fits, the
// point it holds on to while the picture or the zoom changes, and scrolling.
#include "shell/shell.h"
#include "shell/canvas.h"

#include <limits.h>
#include <math.h>

// Screen pixels per scroll-bar arrow click at 96 dots per inch; it grows
// with the screen's resolution, as the checkerboard's squares do.
static const int LINE_STEP = 10;

int ZoomedSize(int size)
{
    long long zoomed = (long long)size * g_zoom / 100;
    return zoomed > INT_MAX ? INT_MAX : (int)zoomed;
}

SIZE CanvasRoom(HWND window)
{
    // The client edge is as wide on the right as on the left and as high at
    // the bottom as at the top; the bars take their room from the right and
    // the bottom.
    RECT frame;
    GetWindowRect(window, &frame);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    SIZE room;
    room.cx = (frame.right - frame.left) - 2 * (origin.x - frame.left);
    room.cy = (frame.bottom - frame.top) - 2 * (origin.y - frame.top);
    if (room.cx < 0)
        room.cx = 0;
    if (room.cy < 0)
        room.cy = 0;
    return room;
}

int CanvasFitZoom(HWND window)
{
    if (g_wavedWidth <= 0 || g_wavedHeight <= 0)
        return g_zoom;
    // size x zoom / 100, truncated, is at most room exactly when size x zoom
    // is at most 100 x room + 99.
    const SIZE room = CanvasRoom(window);
    long long across = ((long long)room.cx * 100 + 99) / g_wavedWidth;
    long long down = ((long long)room.cy * 100 + 99) / g_wavedHeight;
    long long zoom = across < down ? across : down;
    if (zoom > ZOOM_MAX)
        zoom = ZOOM_MAX;
    if (zoom < ZOOM_MIN)
        zoom = ZOOM_MIN;
    return (int)zoom;
}

// A scroll position held to what the bar reaches, first to last.
static double ClampScroll(double position, double first, double last)
{
    if (position > last)
        position = last;
    if (position < first)
        position = first;
    return position;
}

// Shows one axis's scroll bar at position when the zoomed picture is longer
// than the client, or hides it and marks the axis as centred.
static void UpdateOneScrollBar(HWND window, int bar, int zoomed, int client, int position, int* scroll)
{
    if (zoomed > client) {
        SCROLLINFO info;
        ZeroMemory(&info, sizeof info);
        info.cbSize = 28;
        info.fMask = SIF_ALL;
        info.nMin = 0;
        info.nMax = zoomed;
        info.nPage = client;
        info.nPos = position;
        *scroll = info.nPos;
        // Drawing a bar costs as much as waving a photograph does: a bar
        // that already shows these values is left as it is.
        SCROLLINFO shown;
        ZeroMemory(&shown, sizeof shown);
        shown.cbSize = sizeof shown;
        shown.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
        const BOOL visible = (style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0;
        if (!visible || !GetScrollInfo(window, bar, &shown) || shown.nMin != info.nMin ||
            shown.nMax != info.nMax || shown.nPage != info.nPage || shown.nPos != info.nPos)
            SetScrollInfo(window, bar, &info, TRUE);
        ShowScrollBar(window, bar, TRUE);
    } else {
        *scroll = -1;
        ShowScrollBar(window, bar, FALSE);
    }
}

// TRUE while the bars are being set: the changes of the client size that
// they cause are the setting's own to follow, not a resize of the window.
static BOOL s_settingBars;

// The anchor of one axis: at the client point `at`, or at its middle, of a
// waved picture `size` pixels long, scrolled to `scroll` (-1: centred). A
// shown bar's range is the zoomed length it was set for, which may be of
// another zoom than the current one.
static AxisAnchor AnchorAxis(HWND window, int bar, int scroll, int client, int size, BOOL atCentre, int at)
{
    AxisAnchor anchor;
    anchor.atCentre = atCentre;
    anchor.at = atCentre ? client / 2.0 : at;
    anchor.centred = FALSE;
    anchor.point = 0;
    if (scroll == -1 && atCentre) {
        anchor.centred = TRUE;
        return anchor;
    }
    int zoomed = ZoomedSize(size);
    double left = (client - zoomed) / 2;
    if (scroll != -1) {
        SCROLLINFO range;
        ZeroMemory(&range, sizeof range);
        range.cbSize = sizeof range;
        range.fMask = SIF_RANGE;
        if (GetScrollInfo(window, bar, &range))
            zoomed = range.nMax;
        left = -scroll;
    }
    if (zoomed > 0)
        anchor.point = (anchor.at - left) * size / zoomed - size / 2.0;
    return anchor;
}

// The anchor of the whole view at a point of the client (its middle when
// NULL), while the bars still show a waved picture of wasWidth x wasHeight.
ViewAnchor AnchorView(HWND window, const POINT* at, int wasWidth, int wasHeight)
{
    RECT client;
    GetClientRect(window, &client);
    ViewAnchor anchor;
    anchor.x = AnchorAxis(window, SB_HORZ, g_scrollX, client.right, wasWidth, at == NULL, at != NULL ? at->x : 0);
    anchor.y = AnchorAxis(window, SB_VERT, g_scrollY, client.bottom, wasHeight, at == NULL, at != NULL ? at->y : 0);
    return anchor;
}

// The scroll position that puts the anchor's picture point back under its
// client point, for a waved picture `size` long, zoomed to `zoomed`, in a
// client `client` long; within what the bar reaches, and -1 where it fits.
static int AnchoredPosition(const AxisAnchor* anchor, int zoomed, int client, int size)
{
    if (zoomed <= client)
        return -1;
    if (anchor == NULL || anchor->centred)
        return (zoomed - client) / 2;
    double at = anchor->atCentre ? client / 2.0 : anchor->at;
    double position = floor((anchor->point + size / 2.0) * zoomed / size - at + 0.5);
    return (int)ClampScroll(position, 0, (double)zoomed - client + 1);
}

// Sets both bars for the waved picture at the zoom, the view held by the
// anchor, or centred without one. Each bar that comes or goes changes the
// client, and the other axis is set again for that.
static void SetCanvasBars(HWND window, const ViewAnchor* anchor)
{
    s_settingBars = TRUE;
    int zw = ZoomedSize(g_wavedWidth), zh = ZoomedSize(g_wavedHeight);
    // A picture that fits the canvas without bars needs neither, though
    // with both shown neither axis would fit.
    const SIZE room = CanvasRoom(window);
    if (zw <= room.cx && zh <= room.cy)
        ShowScrollBar(window, SB_BOTH, FALSE);
    for (int pass = 0; pass < 3; pass++) {
        RECT client;
        GetClientRect(window, &client);
        UpdateOneScrollBar(window, SB_HORZ, zw, client.right,
                           AnchoredPosition(anchor ? &anchor->x : NULL, zw, client.right, g_wavedWidth), &g_scrollX);
        UpdateOneScrollBar(window, SB_VERT, zh, client.bottom,
                           AnchoredPosition(anchor ? &anchor->y : NULL, zh, client.bottom, g_wavedHeight), &g_scrollY);
        RECT now;
        GetClientRect(window, &now);
        if (now.right == client.right && now.bottom == client.bottom)
            break;
    }
    s_settingBars = FALSE;
    InvalidateRect(window, NULL, TRUE);
}

void UpdateCanvasScrollBars(HWND window)
{
    // Each axis starting again from the middle, then all of it repainted.
    SetCanvasBars(window, NULL);
}

void KeepCanvasView(HWND window, int wasWidth, int wasHeight, const ViewAnchor* anchor)
{
    ViewAnchor centre = AnchorView(window, NULL, wasWidth, wasHeight);
    SetCanvasBars(window, anchor != NULL ? anchor : &centre);
}

// Follows a change of the canvas's size: the view starts again from the
// middle, and a fitted picture is fitted again. A change that the bars
// themselves make while they are set is left to the setting.
void OnCanvasSize(HWND window)
{
    if (s_settingBars)
        return;
    if (g_zoomFits)
        g_zoom = CanvasFitZoom(window);
    UpdateCanvasScrollBars(window);
}

// Moves the view along one axis for a scroll-bar request. Pixels that stay on
// screen are moved with ScrollWindow; only the uncovered strip is repainted.
static void ScrollCanvas(HWND window, int bar, WPARAM wParam, int* scroll)
{
    // An axis without a bar has nothing to scroll.
    if (*scroll == -1)
        return;

    // 1. The page, the range and the position.
    BOOL horizontal = (bar == SB_HORZ);
    RECT client;
    GetClientRect(window, &client);
    long long page = horizontal ? client.right : client.bottom;
    int min = 0, max = 0;
    GetScrollRange(window, bar, &min, &max);
    long long position = GetScrollPos(window, bar);
    long long last = (long long)max - page + 1;
    const int line = ScaleForDpi(LINE_STEP, WindowDpi(window));

    // 2. The new position for the request.
    long long next = position;
    switch (LOWORD(wParam)) {
    case SB_LINEUP:  // SB_LINELEFT
        next = (long long)ClampScroll(position - line, min, last);
        break;
    case SB_LINEDOWN:  // SB_LINERIGHT
        next = (long long)ClampScroll(position + line, min, last);
        break;
    case SB_PAGEUP:  // SB_PAGELEFT
        next = (long long)ClampScroll(position - page, min, last);
        break;
    case SB_PAGEDOWN:  // SB_PAGERIGHT
        next = (long long)ClampScroll(position + page, min, last);
        break;
    case SB_TOP:  // SB_LEFT
        next = min;
        break;
    case SB_BOTTOM:  // SB_RIGHT
        next = last;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        // The position the message carries, read as a signed 16-bit number.
        // When the bar's own 32-bit tracking position has those same low 16
        // bits, it is the position meant: a picture longer than 32767 zoomed
        // pixels would otherwise wrap to negative positions.
        next = (short)HIWORD(wParam);
        SCROLLINFO info;
        ZeroMemory(&info, sizeof info);
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        if (GetScrollInfo(window, bar, &info) && (WORD)info.nTrackPos == HIWORD(wParam))
            next = info.nTrackPos;
        break;
    }
    }

    // 3. and 4. Move what stays visible.
    long long diff = next - *scroll;
    long long distance = diff < 0 ? -diff : diff;
    if (distance < page)
        ScrollWindow(window, horizontal ? (int)-diff : 0, horizontal ? 0 : (int)-diff, &client, NULL);

    // 5. The strip that the move uncovered.
    if (horizontal) {
        if (diff > 0)
            client.left = client.right - (int)diff;
        else
            client.right = client.left - (int)diff;
    } else {
        if (diff > 0)
            client.top = client.bottom - (int)diff;
        else
            client.bottom = client.top - (int)diff;
    }

    // 6. The new position.
    *scroll = (int)next;
    SetScrollPos(window, bar, (int)next, TRUE);

    // 7. Repaint the strip, or everything after a jump of a page or more.
    if (distance < page)
        InvalidateRect(window, &client, TRUE);
    else
        InvalidateRect(window, NULL, TRUE);
}

void OnCanvasHScroll(HWND window, WPARAM wParam, LPARAM)
{
    ScrollCanvas(window, SB_HORZ, wParam, &g_scrollX);
}

void OnCanvasVScroll(HWND window, WPARAM wParam, LPARAM)
{
    ScrollCanvas(window, SB_VERT, wParam, &g_scrollY);
}
