// The canvas composites only the pixels it paints. Whatever the zoom, the
// scroll position, the background and the paint rectangle, those pixels must
// be exactly the ones that compositing the whole waved picture over a whole
// background and stretching it with COLORONCOLOR puts there.
#include <windows.h>
#include <string.h>

#include <gtest/gtest.h>

#include "imaging/imaging.h"
#include "imaging/workers.h"
#include "shell/shell.h"
#include "tests/support/test_dib.h"

namespace {

const int CLIENT_W = 300, CLIENT_H = 200;
const DWORD UNPAINTED = 0x00123456;

// A waved picture of every kind of pixel: transparent, opaque and in
// between, no two neighbours alike, so a pixel taken from the wrong place
// or blended with the wrong background shows.
HBITMAP MakeWaved(int width, int height)
{
    DWORD* pixels = NULL;
    HBITMAP bitmap = testdib::NewDib(width, height, 32, (void**)&pixels);
    static const DWORD ALPHAS[] = {0, 255, 128, 1, 254, 77};
    for (int i = 0; i < width * height; i++) {
        DWORD colour = (DWORD)i * 2654435761u & 0xFFFFFF;
        pixels[i] = colour | ALPHAS[(i * 7 + i / width) % 6] << 24;
    }
    return bitmap;
}

// The canvas as the whole-picture paint draws it: a background of the
// picture's size, the picture blended over it, stretched at the zoom.
void PaintWholePicture(HWND window, HDC dc)
{
    RECT client;
    GetClientRect(window, &client);
    int zw = (int)((long long)g_wavedWidth * g_zoom / 100);
    int zh = (int)((long long)g_wavedHeight * g_zoom / 100);
    int x = g_scrollX == -1 ? (client.right - zw) / 2 : -g_scrollX;
    int y = g_scrollY == -1 ? (client.bottom - zh) / 2 : -g_scrollY;
    HBITMAP background = CreateBackgroundBitmap();
    ASSERT_NE(background, (HBITMAP)NULL);
    AlphaBlendBitmap(background, g_hbmWaved);
    HDC memory = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(memory, background);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, x, y, zw, zh, memory, 0, 0, g_wavedWidth, g_wavedHeight, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(background);
}

// What a paint leaves in a client-sized bitmap that starts UNPAINTED.
struct Screen {
    HBITMAP bitmap;
    DWORD* pixels;
    HDC dc;
    HGDIOBJ old;
    Screen()
    {
        bitmap = testdib::NewDib(CLIENT_W, CLIENT_H, 32, (void**)&pixels);
        for (int i = 0; i < CLIENT_W * CLIENT_H; i++)
            pixels[i] = UNPAINTED;
        dc = CreateCompatibleDC(NULL);
        old = SelectObject(dc, bitmap);
    }
    ~Screen()
    {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    DWORD At(int x, int y) const
    {
        GdiFlush();
        return pixels[(size_t)(CLIENT_H - 1 - y) * CLIENT_W + x] & 0xFFFFFF;
    }
};

class CanvasPaintTest : public ::testing::Test {
protected:
    HWND window = NULL;
    HBITMAP waved = NULL;

    void SetUp() override
    {
        // A borderless popup: its client area is its whole size.
        window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, CLIENT_W, CLIENT_H, NULL, NULL,
                                 GetModuleHandleA(NULL), NULL);
        ASSERT_NE(window, (HWND)NULL);
        RECT client;
        GetClientRect(window, &client);
        ASSERT_EQ(client.right, CLIENT_W);
        ASSERT_EQ(client.bottom, CLIENT_H);
    }
    void TearDown() override
    {
        g_hbmSource = g_hbmWaved = NULL;
        g_zoom = 100;
        g_scrollX = g_scrollY = -1;
        g_background = COLOR_NONE;
        if (waved)
            DeleteObject(waved);
        DestroyWindow(window);
    }
    void Show(HBITMAP picture, int width, int height)
    {
        waved = picture;
        g_hbmSource = g_hbmWaved = picture;
        g_wavedWidth = width;
        g_wavedHeight = height;
    }

    // Paints the rectangle both ways and compares every client pixel: inside
    // the rectangle the two agree, outside it the canvas painted nothing.
    void ExpectSamePixels(const RECT& paint, const char* what)
    {
        Screen whole, part;
        PaintWholePicture(window, whole.dc);
        PaintCanvas(window, part.dc, &paint);
        int wrong = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < CLIENT_H; y++) {
            for (int x = 0; x < CLIENT_W; x++) {
                POINT p = {x, y};
                DWORD expected = PtInRect(&paint, p) ? whole.At(x, y) : UNPAINTED;
                if (part.At(x, y) != expected) {
                    if (wrong++ == 0) {
                        firstX = x;
                        firstY = y;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0) << what << ": first wrong pixel at " << firstX << "," << firstY;
    }
};

// Zooms that shrink, keep and enlarge; with scroll positions from the start,
// the middle and the far end of each bar, or centred where the picture fits.
TEST_F(CanvasPaintTest, EveryZoomScrollAndBackgroundGivesTheWholePicturesPixels)
{
    const int W = 197, H = 133;  // neither a multiple of 8
    Show(MakeWaved(W, H), W, H);
    static const int ZOOMS[] = {10, 25, 33, 50, 67, 75, 100, 150, 200, 333, 800};
    static const COLORREF BACKGROUNDS[] = {COLOR_NONE, 0x00336699};
    static const RECT PAINTS[] = {
        {0, 0, CLIENT_W, CLIENT_H},                  // everything
        {CLIENT_W - 10, 0, CLIENT_W, CLIENT_H},      // the strip a scroll to the right uncovers
        {0, 0, CLIENT_W, 10},                        // the strip a scroll up uncovers
        {37, 21, 151, 99},                           // an uncovered window
    };
    for (int zoom : ZOOMS) {
        g_zoom = zoom;
        int zw = W * zoom / 100, zh = H * zoom / 100;
        // Centred where the picture fits; else the first, middle and last position.
        int positionsX[3] = {-1, -1, -1}, positionsY[3] = {-1, -1, -1};
        if (zw > CLIENT_W) {
            positionsX[0] = 0;
            positionsX[1] = (zw - CLIENT_W) / 2;
            positionsX[2] = zw - CLIENT_W + 1;
        }
        if (zh > CLIENT_H) {
            positionsY[0] = 0;
            positionsY[1] = (zh - CLIENT_H) / 3;
            positionsY[2] = zh - CLIENT_H + 1;
        }
        for (int k = 0; k < 3; k++) {
            g_scrollX = positionsX[k];
            g_scrollY = positionsY[2 - k];
            for (COLORREF background : BACKGROUNDS) {
                g_background = background;
                for (const RECT& paint : PAINTS) {
                    char what[160];
                    wsprintfA(what, "zoom %d, scroll %d,%d, background %08lX, paint %ld,%ld-%ld,%ld", zoom,
                              g_scrollX, g_scrollY, background, paint.left, paint.top, paint.right,
                              paint.bottom);
                    ExpectSamePixels(paint, what);
                }
            }
        }
    }
}

// A picture too narrow for the zoom (5 pixels at 10 % is 0) draws nothing,
// and a picture that cannot be blended (a device-dependent bitmap) shows the
// plain background, as the whole-picture paint does.
TEST_F(CanvasPaintTest, NothingToStretchAndAPictureThatDoesNotBlend)
{
    Show(MakeWaved(5, 40), 5, 40);
    g_zoom = 10;
    ExpectSamePixels(RECT{0, 0, CLIENT_W, CLIENT_H}, "5 x 40 at 10 %");
    Screen part;
    RECT all = {0, 0, CLIENT_W, CLIENT_H};
    PaintCanvas(window, part.dc, &all);
    EXPECT_EQ(part.At(CLIENT_W / 2, CLIENT_H / 2), UNPAINTED);

    DeleteObject(waved);
    HDC screen = GetDC(NULL);
    HBITMAP device = CreateCompatibleBitmap(screen, 40, 30);
    ReleaseDC(NULL, screen);
    Show(device, 40, 30);
    g_zoom = 200;
    for (COLORREF background : {COLOR_NONE, (COLORREF)0x000000FF}) {
        g_background = background;
        ExpectSamePixels(all, "device-dependent picture");
    }
}

// A picture wider than the 24 bits of a pixel can number: the columns far
// to the right still come from where the stretch puts them.
TEST_F(CanvasPaintTest, PicturesWiderThanAPixelCanNumber)
{
    const int W = (1 << 24) + 300;
    Show(MakeWaved(W, 2), W, 2);
    RECT all = {0, 0, CLIENT_W, CLIENT_H};
    for (int zoom : {100, 10}) {
        g_zoom = zoom;
        int zw = (int)((long long)W * zoom / 100);
        for (int position : {0, zw / 2, zw - CLIENT_W + 1}) {
            g_scrollX = position;
            char what[64];
            wsprintfA(what, "zoom %d, scroll %d", zoom, position);
            ExpectSamePixels(all, what);
        }
    }
}

// The composite is made in bands of rows on the worker threads: with one,
// two or many, the screen shows what the whole-picture paint on one thread
// shows, for pictures cut into several bands, narrower than the thread
// count and one row tall.
TEST_F(CanvasPaintTest, TheSamePixelsWithOneTwoAndManyThreads)
{
    static const struct {
        int width, height, zoom;
    } CASES[] = {{197, 133, 333}, {150, 100, 200}, {3, 90, 300}, {400, 1, 800}};
    RECT all = {0, 0, CLIENT_W, CLIENT_H};
    for (const auto& c : CASES) {
        if (waved)
            DeleteObject(waved);
        Show(MakeWaved(c.width, c.height), c.width, c.height);
        g_zoom = c.zoom;
        g_scrollX = c.width * c.zoom / 100 > CLIENT_W ? 7 : -1;
        g_scrollY = c.height * c.zoom / 100 > CLIENT_H ? 5 : -1;
        for (COLORREF background : {COLOR_NONE, (COLORREF)0x00336699}) {
            g_background = background;
            Screen whole;
            SetWorkerCount(1);
            PaintWholePicture(window, whole.dc);
            for (int threads : {1, 2, 15}) {
                SetWorkerCount(threads);
                Screen part;
                PaintCanvas(window, part.dc, &all);
                int wrong = 0;
                for (int y = 0; y < CLIENT_H; y++)
                    for (int x = 0; x < CLIENT_W; x++)
                        wrong += part.At(x, y) != whole.At(x, y);
                EXPECT_EQ(0, wrong) << c.width << " x " << c.height << " at " << c.zoom << " %, background "
                                    << background << ", " << threads << " threads";
            }
        }
    }
    SetWorkerCount(0);
}

}  // namespace
