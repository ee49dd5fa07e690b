// The canvas, seen through PrintWindow: placement, checkerboard, background,
// scroll bars and scrolling.
#include <windows.h>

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

    // Opens the picture and flattens the wave, so the waved picture is the picture.
    void OpenFlat(const char* name, HBITMAP picture)
    {
        ASSERT_TRUE(OpenPicture(SaveTestBmp(name, picture).c_str()));
        SetDialogText(IDC_AMPLITUDE, "0");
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

        // Any re-render puts the view back in the middle.
        SetDialogText(IDC_PHASE, "0");
        EXPECT_EQ(*axis.scroll, centre);
        Scroll(axis, SB_LINEDOWN);
        Command(IDM_TRANSPARENT);
        EXPECT_EQ(*axis.scroll, centre);
        Scroll(axis, SB_LINEDOWN);
        Command(IDM_ZOOM100);
        EXPECT_EQ(*axis.scroll, centre);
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
