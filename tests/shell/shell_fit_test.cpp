// Zoom > Fit to Window: the zoom that shows the whole waved picture in the
// canvas, the open that fits a picture larger than the canvas, the mark, and
// the fit held through a re-wave and a resize.
#include <windows.h>

#include "shell/res/resource.h"
#include "shell/shell.h"
#include "tests/shell/shell_support.h"

namespace {

const DWORD RED = 0xFF0000;
const int CANVAS_W = 400, CANVAS_H = 300;

class FitTest : public ShellTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(StartProgram(), 0);
        SetCanvasClientSize(CANVAS_W, CANVAS_H);
    }
    // Opens a red picture of width x height with the wave it opens with.
    void Open(const char* name, int width, int height)
    {
        ASSERT_TRUE(OpenPicture(SolidBmp(name, width, height, RED).c_str()));
    }
};

bool HasBars() { return (GetWindowLongA(g_hCanvasWnd, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)) != 0; }

// The extent of the red picture on the canvas.
SIZE RedExtent(const Capture& shot)
{
    int left = shot.width, right = -1, top = shot.height, bottom = -1;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++)
            if (shot.At(x, y) == RED) {
                left = x < left ? x : left;
                right = x > right ? x : right;
                top = y < top ? y : top;
                bottom = y > bottom ? y : bottom;
            }
    SIZE size = {right - left + 1, bottom - top + 1};
    return size;
}

// The zoom fit for a few waved pictures in a few canvases: the largest at
// which the truncated zoomed size still fits, whatever the percentage.
TEST_F(FitTest, FitShowsTheWholeWavedPictureAtTheLargestZoomThatFits)
{
    static const struct {
        int width, height;  // the waved picture (a flat wave)
        int canvasWidth, canvasHeight;
        int zoom;
    } CASES[] = {
        {1000, 500, 400, 300, 40},   // the width decides
        {300, 900, 400, 300, 33},    // the height decides: 900 x 33 % is 297
        {333, 200, 400, 300, 120},   // 333 x 120 % is 399.6, 121 % would be 402
        {100, 60, 400, 300, 400},    // a small picture is zoomed in
        {30, 20, 400, 300, 800},     // no more than 800 %
        {600, 450, 200, 150, 33},    // another canvas
        {5000, 100, 400, 300, 10},   // none fits: 10 %, with a bar
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " in " << c.canvasWidth << " x "
                                          << c.canvasHeight);
        SetCanvasClientSize(c.canvasWidth, c.canvasHeight);
        Open("fit.bmp", c.width, c.height);
        SetDialogText(IDC_AMPLITUDE, "0");
        Command(IDM_ZOOM100);
        Command(IDM_ZOOMFIT);
        EXPECT_EQ(g_zoom, c.zoom);
        EXPECT_TRUE(g_zoomFits);
        SIZE shown = RedExtent(CaptureCanvas());
        const int zw = c.width * c.zoom / 100, zh = c.height * c.zoom / 100;
        if (zw <= c.canvasWidth && zh <= c.canvasHeight) {
            EXPECT_FALSE(HasBars());
            EXPECT_EQ(shown.cx, zw);
            EXPECT_EQ(shown.cy, zh);
        } else {
            EXPECT_TRUE(HasBars());
        }
    }
}

// A picture opens at 100 % unless its wave is larger than the canvas; then
// it opens fitted, and the zoom menu marks Fit to Window.
TEST_F(FitTest, OpensFittedOnlyWhenLargerThanTheCanvas)
{
    static const struct {
        int width, height;  // the picture; it opens waved by a quarter of its height each way
        bool fitted;
        int zoom;
    } CASES[] = {
        {200, 150, false, 100},  // waved 200 x 225
        {400, 200, false, 100},  // waved 400 x 300: exactly the canvas
        {200, 220, true, 91},    // waved 200 x 330: 300 x 100 / 330
        {401, 10, true, 99},     // waved 401 x 15
        {20, 10, false, 100},    // small pictures are not zoomed in
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        Open("open.bmp", c.width, c.height);
        EXPECT_EQ(g_zoom, c.zoom);
        EXPECT_EQ(ItemState(IDM_ZOOMFIT).checked, c.fitted);
        EXPECT_EQ(ItemState(IDM_ZOOM100).checked, !c.fitted);
        EXPECT_FALSE(HasBars());
        SIZE shown = RedExtent(CaptureCanvas());
        EXPECT_LE(shown.cx, CANVAS_W);
        EXPECT_LE(shown.cy, CANVAS_H);
    }
}

// The mark holds while the fit does; any other zoom ends it, and Zoom In and
// Zoom Out go on from the ladder's step next to the fitted zoom.
TEST_F(FitTest, MarkFollowsTheFitAndTheLadderGoesOnFromTheNearestStep)
{
    Open("ladder.bmp", 1000, 500);  // waved 1000 x 750: fitted at 40 %
    ASSERT_EQ(g_zoom, 40);
    static const struct {
        int command;
        int zoom;
        bool fitted;
    } STEPS[] = {
        {IDM_ZOOMIN, 50, false},  {IDM_ZOOMIN, 100, false}, {IDM_ZOOMFIT, 40, true},
        {IDM_ZOOMOUT, 25, false}, {IDM_ZOOMOUT, 12, false}, {IDM_ZOOMFIT, 40, true},
        {IDM_ZOOM150, 150, false}, {IDM_ZOOMIN, 300, false}, {IDM_ZOOMFIT, 40, true},
    };
    EXPECT_TRUE(ItemState(IDM_ZOOMFIT).checked);
    for (const auto& step : STEPS) {
        SCOPED_TRACE(::testing::Message() << "command " << step.command);
        Command(step.command);
        EXPECT_EQ(g_zoom, step.zoom);
        EXPECT_EQ(ItemState(IDM_ZOOMFIT).checked, step.fitted);
        EXPECT_FALSE(ItemState(IDM_ZOOMFIT).grayed);
    }
    // The shortcut goes through the menu like the others.
    Command(IDM_ZOOM200);
    SetFocus(g_hMainWnd);
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    PostMessageA(g_hMainWnd, WM_KEYDOWN, '0', 1);
    PostMessageA(g_hMainWnd, WM_KEYUP, '0', 0xC0000001);
    Pump();
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(g_zoom, 40);
    EXPECT_TRUE(g_zoomFits);
}

// A re-wave that makes the picture larger or smaller, and a resize of the
// window, fit it again; an unfitted zoom stays as it is through both.
TEST_F(FitTest, ReWaveAndResizeKeepTheFit)
{
    Open("rewave.bmp", 200, 220);  // waved 200 x 330: 91 %
    ASSERT_TRUE(g_zoomFits);
    ASSERT_EQ(g_zoom, 91);
    static const struct {
        const char* amplitude;  // percent of the height
        int wavedHeight;
        int zoom;
    } WAVES[] = {
        {"50", 440, 68},  // 300 x 100 / 440
        {"0", 220, 136},  // larger than 100 %: the fit holds
        {"25", 330, 91},
    };
    for (const auto& w : WAVES) {
        SCOPED_TRACE(w.amplitude);
        SetDialogText(IDC_AMPLITUDE, w.amplitude);
        ASSERT_EQ(g_wavedHeight, w.wavedHeight);
        EXPECT_EQ(g_zoom, w.zoom);
        EXPECT_TRUE(ItemState(IDM_ZOOMFIT).checked);
        EXPECT_FALSE(HasBars());
        EXPECT_EQ(RedExtent(CaptureCanvas()).cy, w.wavedHeight * w.zoom / 100);
    }

    SetCanvasClientSize(300, 150);  // 150 x 100 / 330
    EXPECT_EQ(g_zoom, 45);
    EXPECT_TRUE(ItemState(IDM_ZOOMFIT).checked);
    EXPECT_EQ(RedExtent(CaptureCanvas()).cy, 330 * 45 / 100);
    SetCanvasClientSize(CANVAS_W, CANVAS_H);
    EXPECT_EQ(g_zoom, 91);

    // Not fitted: the zoom stays, the bars come.
    Command(IDM_ZOOM100);
    SetDialogText(IDC_AMPLITUDE, "50");
    EXPECT_EQ(g_zoom, 100);
    SetCanvasClientSize(300, 150);
    EXPECT_EQ(g_zoom, 100);
    EXPECT_TRUE(HasBars());
    EXPECT_FALSE(ItemState(IDM_ZOOMFIT).checked);
}

}  // namespace
