// The canvas, seen through PrintWindow: placement, checkerboard, background,
// scroll bars and scrolling.
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "codecs/codecs.h"
#include "shell/res/resource.h"
#include "shell/shell.h"
#include "tests/shell/shell_support.h"

namespace {

// A picture saved as PNG, which keeps an alpha of 0 in every pixel: a 32-bit
// BMP whose fourth bytes are all 0 opens opaque.
std::string SaveTestPng(const char* name, HBITMAP bitmap)
{
    std::string path = TestFolder() + name;
    DeleteFileA(path.c_str());
    EXPECT_TRUE(SavePngFile(path.c_str(), bitmap, 0)) << path;
    DeleteObject(bitmap);
    return path;
}

const DWORD WHITE = 0xFFFFFF;
const DWORD GREY = 0xC0C0C0;
const int CANVAS_W = 400, CANVAS_H = 300;

class CanvasTest : public ShellTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(StartProgram(), 0);
        SetCanvasClientSize(CANVAS_W, CANVAS_H);
    }

    // Opens the picture at 100 % (one larger than the canvas opens fitted)
    // and flattens the wave, so the waved picture is the picture.
    void OpenFlat(const char* name, HBITMAP picture)
    {
        ASSERT_TRUE(OpenPicture(SaveTestBmp(name, picture).c_str()));
        SetDialogText(IDC_AMPLITUDE, "0");
        Command(IDM_ZOOM100);
    }
};

bool HasBar(int style) { return (GetWindowLongA(g_hCanvasWnd, GWL_STYLE) & style) != 0; }

TEST_F(CanvasTest, SmallPictureIsCentredWithTheSparePixelRightAndBelow)
{
    OpenFlat("centre.bmp", MakePicture(101, 51, 24, [](int, int) { return 0xFF0000u; }));
    EXPECT_FALSE(HasBar(WS_HSCROLL));
    EXPECT_FALSE(HasBar(WS_VSCROLL));
    Capture shot = CaptureCanvas();
    // 299 spare columns: 149 left, 150 right; 249 spare rows: 124 above, 125 below.
    EXPECT_EQ(shot.At(148, 150), ButtonFace());
    EXPECT_EQ(shot.At(149, 150), 0xFF0000u);
    EXPECT_EQ(shot.At(249, 150), 0xFF0000u);
    EXPECT_EQ(shot.At(250, 150), ButtonFace());
    EXPECT_EQ(shot.At(200, 123), ButtonFace());
    EXPECT_EQ(shot.At(200, 124), 0xFF0000u);
    EXPECT_EQ(shot.At(200, 174), 0xFF0000u);
    EXPECT_EQ(shot.At(200, 175), ButtonFace());
}

// Most programs write 32-bit BMPs with a fourth byte of 0: such a picture
// shows its colours, not the checkerboard.
TEST_F(CanvasTest, ThirtyTwoBitBmpWithoutAlphaShowsOpaque)
{
    OpenFlat("noalpha.bmp", MakePicture(16, 16, 32, [](int x, int) { return x < 8 ? 0x00FF0000u : 0x000000FFu; }));
    Capture shot = CaptureCanvas();
    int x0 = (CANVAS_W - 16) / 2, y0 = (CANVAS_H - 16) / 2;
    for (int y = y0; y < y0 + 16; y += 5) {
        EXPECT_EQ(shot.At(x0 + 1, y), 0xFF0000u) << y;
        EXPECT_EQ(shot.At(x0 + 14, y), 0x0000FFu) << y;
    }
}

TEST_F(CanvasTest, CheckerboardIsAnchoredWhiteAtTheBottomLeft)
{
    // 44 rows: the top row of squares is cut to 4 rows.
    ASSERT_TRUE(OpenPicture(SaveTestPng("clear.png", MakePicture(64, 44, 32, [](int, int) { return 0u; })).c_str()));
    SetDialogText(IDC_AMPLITUDE, "0");
    static const struct {
        int command;
        int zoom;
    } ZOOMS[] = {{IDM_ZOOM100, 100}, {IDM_ZOOM200, 200}, {IDM_ZOOM25, 25}};
    for (const auto& z : ZOOMS) {
        Command(z.command);
        int zw = 64 * z.zoom / 100, zh = 44 * z.zoom / 100, s = 8 * z.zoom / 100;
        int x0 = (CANVAS_W - zw) / 2, y0 = (CANVAS_H - zh) / 2, bottom = y0 + zh - 1;
        Capture shot = CaptureCanvas();
        SCOPED_TRACE(z.zoom);
        EXPECT_EQ(shot.At(x0, bottom), WHITE);
        EXPECT_EQ(shot.At(x0 + s - 1, bottom), WHITE);
        EXPECT_EQ(shot.At(x0 + s, bottom), GREY);
        EXPECT_EQ(shot.At(x0, bottom - s + 1), WHITE);
        EXPECT_EQ(shot.At(x0, bottom - s), GREY);
        EXPECT_EQ(shot.At(x0 + s, bottom - s), WHITE);
        EXPECT_EQ(shot.At(x0, y0), GREY);  // the cut row of squares at the top
        EXPECT_EQ(shot.At(x0 - 1, bottom), ButtonFace());
        EXPECT_EQ(shot.At(x0, bottom + 1), ButtonFace());
    }
}

TEST_F(CanvasTest, BackgroundColourFillsThePictureExtentOnly)
{
    // Left half transparent, right half opaque green.
    OpenFlat("half.bmp", MakePicture(40, 30, 32, [](int x, int) { return x < 20 ? 0u : 0xFF00FF00u; }));
    ExpectModal(ChooseColour(RGB(0, 128, 255)));
    Command(IDM_BACKGROUNDCOLOR);
    int x0 = (CANVAS_W - 40) / 2, y0 = (CANVAS_H - 30) / 2;
    Capture shot = CaptureCanvas();
    EXPECT_EQ(shot.At(x0, y0), 0x0080FFu);
    EXPECT_EQ(shot.At(x0 + 19, y0 + 29), 0x0080FFu);
    EXPECT_EQ(shot.At(x0 + 20, y0 + 15), 0x00FF00u);
    EXPECT_EQ(shot.At(x0 - 1, y0), ButtonFace());
    EXPECT_EQ(shot.At(x0, y0 - 1), ButtonFace());

    // The background of a paint: 24 bits for a colour, 32 for the checkerboard.
    static const struct {
        COLORREF background;
        int bits;
    } DEPTHS[] = {{RGB(0, 128, 255), 24}, {COLOR_NONE, 32}};
    for (const auto& d : DEPTHS) {
        g_background = d.background;
        HBITMAP background = CreateBackgroundBitmap();
        BITMAP info;
        ASSERT_TRUE(GetObjectA(background, sizeof info, &info));
        EXPECT_EQ(info.bmBitsPixel, d.bits);
        EXPECT_EQ(info.bmWidth, 40);
        EXPECT_EQ(info.bmHeight, 30);
        DeleteObject(background);
    }
}

TEST_F(CanvasTest, SizeThatTruncatesToZeroDrawsNothing)
{
    OpenFlat("tiny.bmp", MakePicture(5, 5, 24, [](int, int) { return 0xFF0000u; }));
    for (int i = 0; i < 4; i++)
        Command(IDM_ZOOMOUT);
    ASSERT_EQ(g_zoom, 10);
    Capture shot = CaptureCanvas();
    for (DWORD pixel : shot.pixels)
        ASSERT_EQ(pixel & 0xFFFFFF, ButtonFace());
}

// The position along the scrolled axis is coded into red (low) and green (high).
DWORD Coded(int along, int across) { return 0xFF000000u | ((along & 255) << 16) | ((along >> 8) << 8) | (across & 255); }
int Decode(DWORD pixel) { return (int)(((pixel >> 16) & 255) | (((pixel >> 8) & 255) << 8)); }

struct Axis {
    const char* name;
    int bar;        // SB_HORZ or SB_VERT
    int message;    // WM_HSCROLL or WM_VSCROLL
    int style;      // the bar's window style
    int otherStyle;
    int* scroll;
    int* otherScroll;
    int positions[6];  // after each step of the scrolling walk
};

void Scroll(const Axis& axis, int code, int thumb = 0)
{
    SendMessageA(g_hCanvasWnd, axis.message, MAKEWPARAM(code, thumb), 0);
    Pump();
}

// The picture position shown at a screen position along the axis, in the
// middle of the other axis.
int ShownAt(const Axis& axis, const Capture& shot, int at)
{
    return axis.bar == SB_HORZ ? Decode(shot.pixels[(size_t)(shot.height / 2) * shot.width + at])
                               : Decode(shot.pixels[(size_t)at * shot.width + shot.width / 2]);
}

TEST_F(CanvasTest, ScrollBarsOnlyWhereThePictureDoesNotFitAndScrolling)
{
    const Axis AXES[] = {
        {"horizontal", SB_HORZ, WM_HSCROLL, WS_HSCROLL, WS_VSCROLL, &g_scrollX, &g_scrollY,
         {110, 100, 201, 201, 0, 0}},
        {"vertical", SB_VERT, WM_VSCROLL, WS_VSCROLL, WS_HSCROLL, &g_scrollY, &g_scrollX,
         {160, 150, 301, 301, 1, 0}},
    };
    for (const Axis& axis : AXES) {
        SCOPED_TRACE(axis.name);
        bool horizontal = axis.bar == SB_HORZ;
        // 600 pixels along the axis, 100 across it.
        HBITMAP picture = horizontal ? MakePicture(600, 100, 24, [](int x, int y) { return Coded(x, y); })
                                     : MakePicture(100, 600, 24, [](int x, int y) { return Coded(y, x); });
        OpenFlat(horizontal ? "wide.bmp" : "tall.bmp", picture);
        EXPECT_TRUE(HasBar(axis.style));
        EXPECT_FALSE(HasBar(axis.otherStyle));
        SIZE client = CanvasClientSize();
        int page = horizontal ? client.cx : client.cy;
        int across = horizontal ? client.cy : client.cx;
        EXPECT_EQ(page, horizontal ? CANVAS_W : CANVAS_H);
        int centre = (600 - page) / 2;
        EXPECT_EQ(*axis.scroll, centre);
        EXPECT_EQ(GetScrollPos(g_hCanvasWnd, axis.bar), centre);
        EXPECT_EQ(*axis.otherScroll, -1);
        Capture shot = CaptureCanvas();
        EXPECT_EQ(ShownAt(axis, shot, 0), centre);
        // Centred across: the other axis has (across - 100) / 2 spare pixels before the picture.
        int before = (across - 100) / 2;
        DWORD edge = horizontal ? shot.At(0, before - 1) : shot.At(before - 1, 0);
        DWORD first = horizontal ? shot.At(0, before) : shot.At(before, 0);
        EXPECT_EQ(edge, ButtonFace());
        EXPECT_NE(first, ButtonFace());

        // Lines move 10 pixels, pages one client length, neither beyond the ends
        // (the far end is 600 - page + 1).
        static const int CODES[] = {SB_LINEDOWN, SB_LINEUP, SB_PAGEDOWN, SB_LINEDOWN, SB_PAGEUP, SB_LINEUP};
        for (int i = 0; i < 6; i++) {
            Scroll(axis, CODES[i]);
            EXPECT_EQ(*axis.scroll, axis.positions[i]) << "step " << i;
            EXPECT_EQ(GetScrollPos(g_hCanvasWnd, axis.bar), axis.positions[i]);
            EXPECT_EQ(ShownAt(axis, CaptureCanvas(), 0), axis.positions[i]);
        }

        // At the far end one line of canvas lies beyond the picture's last one.
        Scroll(axis, SB_PAGEDOWN);
        Scroll(axis, SB_PAGEDOWN);
        ASSERT_EQ(*axis.scroll, 600 - page + 1);
        Capture end = CaptureCanvas();
        EXPECT_EQ(ShownAt(axis, end, page - 2), 599);
        DWORD beyond = horizontal ? end.At(page - 1, end.height / 2) : end.At(end.width / 2, page - 1);
        EXPECT_EQ(beyond, ButtonFace());

        // The thumb.
        SetScrollPos(g_hCanvasWnd, axis.bar, 150, TRUE);
        Scroll(axis, SB_THUMBTRACK, 150);
        EXPECT_EQ(*axis.scroll, 150);
        EXPECT_EQ(ShownAt(axis, CaptureCanvas(), 0), 150);
        // A thumb message alone, with the bar still elsewhere, goes where it says.
        for (int code : {SB_THUMBPOSITION, SB_THUMBTRACK}) {
            SetScrollPos(g_hCanvasWnd, axis.bar, 150, TRUE);
            Scroll(axis, code, 200);
            EXPECT_EQ(*axis.scroll, 200);
            EXPECT_EQ(GetScrollPos(g_hCanvasWnd, axis.bar), 200);
            EXPECT_EQ(ShownAt(axis, CaptureCanvas(), 0), 200);
        }

        // A re-render of the same size leaves the view where it was.
        SetDialogText(IDC_PHASE, "0");
        EXPECT_EQ(*axis.scroll, 200);
        Scroll(axis, SB_LINEUP);
        Command(IDM_TRANSPARENT);
        EXPECT_EQ(*axis.scroll, 190);
        Scroll(axis, SB_LINEUP);
        Command(IDM_ZOOM100);
        EXPECT_EQ(*axis.scroll, 180);
        EXPECT_EQ(GetScrollPos(g_hCanvasWnd, axis.bar), 180);
        EXPECT_EQ(ShownAt(axis, CaptureCanvas(), 0), 180);
    }
}

TEST_F(CanvasTest, BothBarsWhenNeitherAxisFits)
{
    OpenFlat("big.bmp", MakePicture(600, 500, 24, [](int x, int y) { return Coded(x, y); }));
    EXPECT_TRUE(HasBar(WS_HSCROLL));
    EXPECT_TRUE(HasBar(WS_VSCROLL));
    SIZE client = CanvasClientSize();
    EXPECT_EQ(g_scrollX, (600 - client.cx) / 2);
    EXPECT_EQ(g_scrollY, (500 - client.cy) / 2);
}

// --- The wheel and the keyboard ----------------------------------------------

// Both coordinates of a pixel in its colour: x in the high 12 bits, y in the low.
DWORD XY(int x, int y) { return 0xFF000000u | ((DWORD)x << 12) | (DWORD)y; }

// The wheel settings of the session, put back after each test.
class WheelTest : public CanvasTest {
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &savedLines_, 0);
        SystemParametersInfoA(SPI_GETWHEELSCROLLCHARS, 0, &savedChars_, 0);
        SetWheelLines(3, 3);
        // A picture larger than the canvas both ways, the main window at the
        // screen's corner and the dialog beside it, clear of the canvas.
        SetWindowPos(g_hMainWnd, NULL, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        OpenFlat("both.bmp", MakePicture(1000, 1000, 24, XY));
        RECT frame;
        GetWindowRect(g_hMainWnd, &frame);
        SetWindowPos(g_hWaveDlg, NULL, frame.right + 20, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pump();
        SIZE client = CanvasClientSize();
        page = client;
        centre.x = (1000 - client.cx) / 2;
        centre.y = (1000 - client.cy) / 2;
    }
    void TearDown() override
    {
        SetWheelLines(savedLines_, savedChars_);
        CanvasTest::TearDown();
    }
    static void SetWheelLines(UINT lines, UINT chars)
    {
        SystemParametersInfoA(SPI_SETWHEELSCROLLLINES, lines, NULL, 0);
        SystemParametersInfoA(SPI_SETWHEELSCROLLCHARS, chars, NULL, 0);
    }

    POINT centre = {0, 0};  // the view after a re-render
    SIZE page = {0, 0};

private:
    UINT savedLines_ = 3, savedChars_ = 3;
};

// The middle of the canvas on the screen, where the pointer is.
POINT OverCanvas()
{
    SIZE client = CanvasClientSize();
    POINT point = {client.cx / 2, client.cy / 2};
    ClientToScreen(g_hCanvasWnd, &point);
    return point;
}

// Turns the wheel: sent to a window, or posted to it and run through the
// program's loop as the system delivers it.
void Wheel(HWND target, UINT message, WORD keys, int delta, bool posted = false, POINT at = OverCanvas())
{
    WPARAM wParam = MAKEWPARAM(keys, (WORD)(short)delta);
    LPARAM lParam = MAKELPARAM((WORD)(short)at.x, (WORD)(short)at.y);
    if (posted)
        PostMessageA(target, message, wParam, lParam);
    else
        SendMessageA(target, message, wParam, lParam);
    Pump();
}

int BarPosition(int bar)
{
    SCROLLINFO info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    GetScrollInfo(g_hCanvasWnd, bar, &info);
    return info.nPos;
}

// The view is at x, y: in the state, in both bars and in the pixels shown.
void ExpectView(int x, int y, const Capture& shot)
{
    EXPECT_EQ(g_scrollX, x);
    EXPECT_EQ(g_scrollY, y);
    EXPECT_EQ(BarPosition(SB_HORZ), x);
    EXPECT_EQ(BarPosition(SB_VERT), y);
    DWORD corner = shot.At(0, 0);
    EXPECT_EQ((int)(corner >> 12), x);
    EXPECT_EQ((int)(corner & 0xFFF), y);
}

// The view back in the middle, as a resize of the window puts it.
void BackToTheMiddle()
{
    UpdateCanvasScrollBars(g_hCanvasWnd);
    Pump();
}

// The same move made with the scroll bars' arrows, from the middle.
Capture ByArrows(int dx, int dy)
{
    BackToTheMiddle();
    for (int i = 0; i < (dx < 0 ? -dx : dx) / 10; i++)
        SendMessageA(g_hCanvasWnd, WM_HSCROLL, dx < 0 ? SB_LINELEFT : SB_LINERIGHT, 0);
    for (int i = 0; i < (dy < 0 ? -dy : dy) / 10; i++)
        SendMessageA(g_hCanvasWnd, WM_VSCROLL, dy < 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    return CaptureCanvas();
}

TEST_F(WheelTest, WheelScrollsByTheArrowsStepsWhereverItArrives)
{
    ASSERT_EQ(WindowFromPoint(OverCanvas()), g_hCanvasWnd);
    HWND edit = GetDlgItem(g_hWaveDlg, IDC_AMPLITUDE);
    static const struct {
        const char* what;
        int target;  // 0 canvas, 1 main window, 2 dialog, 3 the dialog's edit through the loop
        UINT message;
        WORD keys;
        int delta, count;
        int dx, dy;  // three lines of 10 pixels a notch
    } CASES[] = {
        {"towards the user, at the canvas", 0, WM_MOUSEWHEEL, 0, -120, 1, 0, 30},
        {"away, at the main window", 1, WM_MOUSEWHEEL, 0, 120, 2, 0, -60},
        {"Shift, towards the user", 1, WM_MOUSEWHEEL, MK_SHIFT, -120, 1, 30, 0},
        {"Shift, away, at the canvas", 0, WM_MOUSEWHEEL, MK_SHIFT, 120, 2, -60, 0},
        {"tilted right", 0, WM_MOUSEHWHEEL, 0, 120, 1, 30, 0},
        {"tilted left, at the main window", 1, WM_MOUSEHWHEEL, 0, -120, 3, -90, 0},
        {"fine wheel, a third of a notch a time", 0, WM_MOUSEWHEEL, 0, -40, 3, 0, 30},
        {"finer wheel, an eighth of a notch a time", 1, WM_MOUSEWHEEL, 0, -15, 16, 0, 60},
        {"fine tilt", 0, WM_MOUSEHWHEEL, 0, 20, 12, 60, 0},
        {"at the dialog", 2, WM_MOUSEWHEEL, 0, -120, 1, 0, 30},
        {"at the dialog, tilted", 2, WM_MOUSEHWHEEL, 0, -120, 1, -30, 0},
        {"at the dialog's edit, through the loop", 3, WM_MOUSEWHEEL, 0, 120, 1, 0, -30},
        {"at the dialog's edit, Shift", 3, WM_MOUSEWHEEL, MK_SHIFT, -120, 1, 30, 0},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        BackToTheMiddle();
        HWND targets[] = {g_hCanvasWnd, g_hMainWnd, g_hWaveDlg, edit};
        if (c.target == 3)
            SetFocus(edit);
        for (int i = 0; i < c.count; i++)
            Wheel(targets[c.target], c.message, c.keys, c.delta, c.target == 3);
        Capture shot = CaptureCanvas();
        ExpectView(centre.x + c.dx, centre.y + c.dy, shot);
        EXPECT_TRUE(shot.pixels == ByArrows(c.dx, c.dy).pixels);
    }
}

TEST_F(WheelTest, WheelOverTheDialogIsTheDialogs)
{
    // The pointer over the dialog: the wheel is not the picture's.
    RECT dialog;
    GetWindowRect(g_hWaveDlg, &dialog);
    POINT over = {(dialog.left + dialog.right) / 2, (dialog.top + dialog.bottom) / 2};
    ASSERT_NE(WindowFromPoint(over), g_hCanvasWnd);
    HWND edit = GetDlgItem(g_hWaveDlg, IDC_AMPLITUDE);
    SetFocus(edit);
    Wheel(edit, WM_MOUSEWHEEL, 0, -120, true, over);
    Wheel(g_hWaveDlg, WM_MOUSEWHEEL, 0, -120, false, over);
    Wheel(g_hWaveDlg, WM_MOUSEWHEEL, MK_CONTROL, 120, false, over);
    ExpectView(centre.x, centre.y, CaptureCanvas());
    EXPECT_EQ(g_zoom, 100);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "0");
}

TEST_F(WheelTest, TurnsAddUpAndFollowTheUsersSetting)
{
    static const struct {
        const char* what;
        UINT lines;
        int deltas[4];  // one message each, 0 for none
        int dy[4];      // the move after each message, from the middle
    } CASES[] = {
        {"one line a notch, half notches", 1, {-60, -60, -60, -60}, {0, 10, 10, 20}},
        {"a turn back starts afresh", 1, {-60, 60, -60, -60}, {0, 0, 0, 10}},
        {"five lines a notch", 5, {-120, -24, 120, 0}, {50, 60, 10, 10}},
        {"two notches at once", 3, {-240, 0, 0, 0}, {60, 60, 60, 60}},
        {"pages", WHEEL_PAGESCROLL, {-120, 120, -60, -60}, {1, 0, 0, 1}},  // in pages
        {"wheel scrolling turned off", 0, {-120, 120, -360, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        SetWheelLines(c.lines, 3);
        BackToTheMiddle();
        g_wheelRestY = 0;
        for (int i = 0; i < 4 && c.deltas[i] != 0; i++) {
            Wheel(g_hCanvasWnd, WM_MOUSEWHEEL, 0, c.deltas[i]);
            int dy = c.lines == WHEEL_PAGESCROLL ? c.dy[i] * page.cy : c.dy[i];
            EXPECT_EQ(g_scrollY, centre.y + dy) << "after message " << i;
            EXPECT_EQ(BarPosition(SB_VERT), centre.y + dy);
        }
    }

    // However far the wheel turns, the view stops at the ends the bars reach.
    SetWheelLines(3, 3);
    const int lastX = 1000 - page.cx + 1, lastY = 1000 - page.cy + 1;
    Wheel(g_hCanvasWnd, WM_MOUSEWHEEL, 0, -120 * 200);
    Wheel(g_hCanvasWnd, WM_MOUSEHWHEEL, 0, 30000);
    Capture end = CaptureCanvas();
    ExpectView(lastX, lastY, end);
    Wheel(g_hCanvasWnd, WM_MOUSEWHEEL, 0, -120);
    ExpectView(lastX, lastY, CaptureCanvas());
    Wheel(g_hCanvasWnd, WM_MOUSEWHEEL, MK_SHIFT, 32000);
    Wheel(g_hCanvasWnd, WM_MOUSEWHEEL, 0, 32000);
    ExpectView(0, 0, CaptureCanvas());
}

TEST_F(WheelTest, WheelWithoutABarOnItsAxisDoesNothing)
{
    OpenFlat("wide.bmp", MakePicture(1000, 50, 24, XY));
    ASSERT_EQ(g_scrollY, -1);
    Capture before = CaptureCanvas();
    Wheel(g_hCanvasWnd, WM_MOUSEWHEEL, 0, -120);
    EXPECT_EQ(g_scrollY, -1);
    EXPECT_TRUE(CaptureCanvas().pixels == before.pixels);
    Wheel(g_hMainWnd, WM_MOUSEWHEEL, MK_SHIFT, -120);
    EXPECT_EQ(g_scrollX, (1000 - CanvasClientSize().cx) / 2 + 30);
}

TEST_F(WheelTest, CtrlWheelStepsThroughTheZoomLadder)
{
    static const struct {
        int target;  // 0 canvas, 1 main window, 2 the dialog's edit through the loop
        int delta;
        int zoom;    // after the turn
    } STEPS[] = {
        {0, 120, 200},  {1, 120, 400},  {2, 120, 800}, {0, 120, 800}, {1, -120, 400},
        {0, -60, 400},  {0, -60, 200},  {0, 60, 200},  {0, -60, 200}, {0, -60, 100},
        {1, -240, 25},  {2, -120, 12},  {0, -120, 10}, {0, -360, 10}, {0, 120, 20},
    };
    HWND edit = GetDlgItem(g_hWaveDlg, IDC_AMPLITUDE);
    HWND targets[] = {g_hCanvasWnd, g_hMainWnd, edit};
    for (const auto& s : STEPS) {
        SCOPED_TRACE(::testing::Message() << "to " << s.zoom << " by " << s.delta);
        if (s.target == 2)
            SetFocus(edit);
        Wheel(targets[s.target], WM_MOUSEWHEEL, MK_CONTROL, s.delta, s.target == 2);
        EXPECT_EQ(g_zoom, s.zoom);
    }

    // The same pixels as the menu's Zoom In from the same zoom.
    Capture wheeled = CaptureCanvas();
    Command(IDM_ZOOMOUT);
    Command(IDM_ZOOMIN);
    EXPECT_TRUE(CaptureCanvas().pixels == wheeled.pixels);

    // At the end of the ladder nothing is done at all: a scrolled view stays.
    for (int i = 0; i < 6; i++)
        Command(IDM_ZOOMIN);
    ASSERT_EQ(g_zoom, 800);
    Wheel(g_hCanvasWnd, WM_MOUSEWHEEL, 0, -120);
    int scrolled = g_scrollY;
    HBITMAP waved = g_hbmWaved;
    Wheel(g_hCanvasWnd, WM_MOUSEWHEEL, MK_CONTROL, 120);
    EXPECT_EQ(g_zoom, 800);
    EXPECT_EQ(g_scrollY, scrolled);
    EXPECT_EQ(g_hbmWaved, waved);
}

// --- A view that stays put -----------------------------------------------------

// The pixel of the opened XY picture that the canvas shows at a client point.
// Below 100 % a screen pixel may show several picture pixels at once, and the
// point is worked out from the view instead: the picture's left (top) edge
// is at -scroll, or centred, and the zoomed picture spans its pixels evenly.
POINT ShownPixel(POINT at)
{
    if (g_zoom >= 100) {
        DWORD pixel = CaptureCanvas().At(at.x, at.y);
        POINT shown = {(LONG)(pixel >> 12), (LONG)(pixel & 0xFFF)};
        return shown;
    }
    Pump();
    SIZE client = CanvasClientSize();
    auto along = [](int at, int scroll, int client, int size) {
        int zoomed = size * g_zoom / 100;
        int left = scroll == -1 ? (client - zoomed) / 2 : -scroll;
        return (LONG)((long long)(at - left) * size / zoomed);
    };
    POINT shown = {along(at.x, g_scrollX, client.cx, g_wavedWidth), along(at.y, g_scrollY, client.cy, g_wavedHeight)};
    return shown;
}

POINT ClientCentre()
{
    SIZE client = CanvasClientSize();
    POINT centre = {client.cx / 2, client.cy / 2};
    return centre;
}

// The view scrolled to x, y with the thumbs.
void ScrollTo(int x, int y)
{
    SetScrollPos(g_hCanvasWnd, SB_HORZ, x, TRUE);
    SendMessageA(g_hCanvasWnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, x), 0);
    SetScrollPos(g_hCanvasWnd, SB_VERT, y, TRUE);
    SendMessageA(g_hCanvasWnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, y), 0);
    Pump();
    ASSERT_EQ(g_scrollX, x);
    ASSERT_EQ(g_scrollY, y);
}

// The same picture pixel, within one screen pixel of the lower zoom.
void ExpectNear(POINT before, POINT after, int lowerZoom)
{
    const int slack = (100 + lowerZoom - 1) / lowerZoom;
    EXPECT_LE(abs(after.x - before.x), slack) << before.x << " became " << after.x;
    EXPECT_LE(abs(after.y - before.y), slack) << before.y << " became " << after.y;
}

void SetZoom(int zoom)
{
    static const struct {
        int zoom, command;
    } PRESETS[] = {{25, IDM_ZOOM25}, {50, IDM_ZOOM50}, {100, IDM_ZOOM100}, {150, IDM_ZOOM150}, {200, IDM_ZOOM200}};
    for (const auto& p : PRESETS) {
        if (p.zoom == zoom)
            Command(p.command);
    }
    if (zoom == 400) {
        Command(IDM_ZOOM200);
        Command(IDM_ZOOMIN);
    }
    ASSERT_EQ(g_zoom, zoom);
}

TEST_F(WheelTest, TypingAndTheDirectionKeepThePointAtTheCentre)
{
    // A wavelength far longer than the picture: every line moves by the
    // amplitude alone, so the wave only adds margins and each picture pixel
    // keeps its place relative to the middle.
    static const struct {
        const char* what;
        int control;
        const char* text;  // typed; NULL for a click
        bool sameSize;
    } STEPS[] = {
        {"a larger amplitude", IDC_AMPLITUDE, "30", false},
        {"another phase", IDC_PHASE, "180", true},
        {"a smaller amplitude", IDC_AMPLITUDE, "10", false},
        {"the phase back", IDC_PHASE, "0", true},
        {"vertical", IDC_VERTICAL, NULL, false},
        {"horizontal", IDC_HORIZONTAL, NULL, false},
    };
    for (int zoom : {100, 150, 200, 400}) {
        SCOPED_TRACE(::testing::Message() << zoom << " %");
        OpenFlat("both.bmp", MakePicture(1000, 1000, 24, XY));
        SetDialogText(IDC_WAVELENGTH, "100000000");
        SetZoom(zoom);
        // A tenth of the picture off the middle: room for every step's
        // move without running into an end.
        const int zw = 1000 * zoom / 100;
        const SIZE client = CanvasClientSize();
        ScrollTo((zw - client.cx) / 2 - zw / 10, (zw - client.cy) / 2 + zw / 10);
        const POINT shown = ShownPixel(ClientCentre());
        for (const auto& step : STEPS) {
            SCOPED_TRACE(step.what);
            const int x = g_scrollX, y = g_scrollY, w = g_wavedWidth, h = g_wavedHeight;
            if (step.text != NULL)
                SetDialogText(step.control, step.text);
            else
                SendMessageA(GetDlgItem(g_hWaveDlg, step.control), BM_CLICK, 0, 0);
            Pump();
            EXPECT_EQ(g_wavedWidth == w && g_wavedHeight == h, step.sameSize);
            if (step.sameSize) {
                EXPECT_EQ(g_scrollX, x);
                EXPECT_EQ(g_scrollY, y);
            }
            ExpectNear(shown, ShownPixel(ClientCentre()), zoom);
        }
    }

    // Opening a picture starts centred, with no part of a wheel's turn left.
    SetWheelLines(1, 1);
    Wheel(g_hCanvasWnd, WM_MOUSEWHEEL, 0, -60);
    OpenFlat("both.bmp", MakePicture(1000, 1000, 24, XY));
    EXPECT_EQ(g_zoom, 100);
    ExpectView(centre.x, centre.y, CaptureCanvas());
    Wheel(g_hCanvasWnd, WM_MOUSEWHEEL, 0, -60);
    EXPECT_EQ(g_scrollY, centre.y) << "half a notch before the open and half after are not a notch";
}

TEST_F(WheelTest, ZoomCommandsKeepThePointAtTheCentre)
{
    static const struct {
        int command;
        int zoom;
        bool centred;  // the picture fits, or fitted before: centred both ways
    } STEPS[] = {
        {IDM_ZOOMIN, 200, false}, {IDM_ZOOMIN, 400, false}, {IDM_ZOOMIN, 800, false}, {IDM_ZOOM150, 150, false},
        {IDM_ZOOM50, 50, false},  {IDM_ZOOMOUT, 25, true},  {IDM_ZOOM200, 200, true},
    };
    ScrollTo(250, 450);
    POINT shown = ShownPixel(ClientCentre());
    int zoom = 100;
    for (const auto& step : STEPS) {
        SCOPED_TRACE(::testing::Message() << "to " << step.zoom << " %");
        Command(step.command);
        ASSERT_EQ(g_zoom, step.zoom);
        const int zw = 1000 * step.zoom / 100;
        SIZE client = CanvasClientSize();
        if (step.centred) {
            EXPECT_EQ(g_scrollX, zw > client.cx ? (zw - client.cx) / 2 : -1);
            EXPECT_EQ(g_scrollY, zw > client.cy ? (zw - client.cy) / 2 : -1);
            ExpectNear({500, 500}, ShownPixel(ClientCentre()), step.zoom);
        } else {
            ExpectNear(shown, ShownPixel(ClientCentre()), std::min(zoom, step.zoom));
        }
        zoom = step.zoom;
    }

    // At the far corner the point cannot stay: the view stops at the end.
    Command(IDM_ZOOM100);
    ScrollTo(1000 - page.cx + 1, 1000 - page.cy + 1);
    Command(IDM_ZOOM50);
    EXPECT_EQ(g_scrollX, 500 - page.cx + 1);
    EXPECT_EQ(g_scrollY, 500 - page.cy + 1);
}

TEST_F(WheelTest, CtrlWheelKeepsThePointUnderThePointer)
{
    static const struct {
        int delta;
        int zoom;  // after the notch
    } NOTCHES[] = {{120, 200}, {120, 400}, {120, 800}, {-120, 400}, {-240, 100}, {-120, 50}, {-120, 25}, {120, 50}};
    // Points where no notch runs into an end of the bars.
    const POINT points[] = {{160, 220}, {250, 60}};
    for (const POINT& at : points) {
        SCOPED_TRACE(::testing::Message() << "pointer at " << at.x << ", " << at.y);
        Command(IDM_ZOOM100);
        ScrollTo(300, 400);
        POINT screen = at;
        ClientToScreen(g_hCanvasWnd, &screen);
        int zoom = 100;
        POINT shown = ShownPixel(at);
        for (const auto& notch : NOTCHES) {
            SCOPED_TRACE(::testing::Message() << "to " << notch.zoom << " %");
            Wheel(g_hCanvasWnd, WM_MOUSEWHEEL, MK_CONTROL, notch.delta, false, screen);
            ASSERT_EQ(g_zoom, notch.zoom);
            POINT now = ShownPixel(at);
            if (notch.zoom == 25) {
                // 250 x 250 pixels fit: centred, whatever is under the pointer.
                EXPECT_EQ(g_scrollX, -1);
                EXPECT_EQ(g_scrollY, -1);
            } else {
                ExpectNear(shown, now, std::min(zoom, notch.zoom));
            }
            zoom = notch.zoom;
            shown = now;
        }
    }

    // Near an edge the point cannot stay: the view stops at the edge.
    Command(IDM_ZOOM100);
    ScrollTo(0, 0);
    POINT screen = ClientCentre();
    ClientToScreen(g_hCanvasWnd, &screen);
    Wheel(g_hCanvasWnd, WM_MOUSEWHEEL, MK_CONTROL, -120, false, screen);
    ASSERT_EQ(g_zoom, 50);
    EXPECT_EQ(g_scrollX, 0);
    EXPECT_EQ(g_scrollY, 0);
}

// A key pressed while the main window has the focus, through the program's loop.
void MainKey(int key)
{
    PostMessageA(g_hMainWnd, WM_KEYDOWN, key, 1);
    PostMessageA(g_hMainWnd, WM_KEYUP, key, 0xC0000001);
    Pump();
}

TEST_F(WheelTest, KeysScrollWhenTheMainWindowHasTheFocus)
{
    SetFocus(g_hMainWnd);
    ASSERT_EQ(GetFocus(), g_hMainWnd);
    const int lastY = 1000 - page.cy + 1;
    const struct {
        int key;
        int x, y;  // the view after the key
    } KEYS[] = {
        {VK_DOWN, centre.x, centre.y + 10},
        {VK_UP, centre.x, centre.y},
        {VK_RIGHT, centre.x + 10, centre.y},
        {VK_LEFT, centre.x, centre.y},
        {VK_NEXT, centre.x, centre.y + page.cy},
        {VK_PRIOR, centre.x, centre.y},
        {VK_END, centre.x, lastY},
        {VK_DOWN, centre.x, lastY},
        {VK_HOME, centre.x, 0},
        {VK_UP, centre.x, 0},
        {VK_LEFT, centre.x - 10, 0},
    };
    for (const auto& k : KEYS) {
        SCOPED_TRACE(k.key);
        MainKey(k.key);
        ExpectView(k.x, k.y, CaptureCanvas());
    }

    // The keys belong to the dialog's edit while it has the focus.
    BackToTheMiddle();
    HWND edit = GetDlgItem(g_hWaveDlg, IDC_AMPLITUDE);
    SetFocus(edit);
    for (int key : {VK_DOWN, VK_NEXT, VK_END, VK_RIGHT}) {
        PostMessageA(edit, WM_KEYDOWN, key, 1);
        PostMessageA(edit, WM_KEYUP, key, 0xC0000001);
        Pump();
    }
    ExpectView(centre.x, centre.y, CaptureCanvas());
}

TEST_F(CanvasTest, ResizingCentresAgain)
{
    OpenFlat("resize.bmp", MakePicture(600, 100, 24, [](int x, int y) { return Coded(x, y); }));
    Scroll({"", SB_HORZ, WM_HSCROLL, 0, 0, &g_scrollX, &g_scrollY, {}}, SB_LINEDOWN);
    EXPECT_EQ(g_scrollX, 110);
    SetCanvasClientSize(CANVAS_W + 20, CanvasClientSize().cy);
    EXPECT_EQ(g_scrollX, 90);
    // Wide enough for the picture: no bar, centred.
    SetCanvasClientSize(700, CanvasClientSize().cy);
    EXPECT_EQ(g_scrollX, -1);
    EXPECT_FALSE(HasBar(WS_HSCROLL));
    EXPECT_EQ(Decode(CaptureCanvas().pixels[(size_t)CanvasClientSize().cy / 2 * 700 + 50]), 0);
}

TEST_F(CanvasTest, ThumbReachesPositionsBeyond32767)
{
    // 5000 pixels at 800 % are 40000 on screen.
    OpenFlat("long.bmp", MakePicture(5000, 10, 24, [](int x, int y) { return Coded(x, y); }));
    for (int i = 0; i < 3; i++)
        Command(IDM_ZOOMIN);
    ASSERT_EQ(g_zoom, 800);
    int max = 0, min = 0;
    GetScrollRange(g_hCanvasWnd, SB_HORZ, &min, &max);
    EXPECT_EQ(max, 40000);
    // The scroll bar's own position is 39000; the message carries its low 16 bits.
    SetScrollPos(g_hCanvasWnd, SB_HORZ, 39000, TRUE);
    SendMessageA(g_hCanvasWnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, (WORD)39000), 0);
    Pump();
    EXPECT_EQ(g_scrollX, 39000);
    Capture shot = CaptureCanvas();
    EXPECT_EQ(Decode(shot.pixels[(size_t)(shot.height / 2) * shot.width]), 39000 / 8);
}

}  // namespace
