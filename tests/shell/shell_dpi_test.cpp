// The program on a screen of 96, 144 or 192 dots per inch (the run's prefix
// says which, through ONDULOR_TEST_DPI): the canvas shows the picture one
// pixel per device pixel, the checkerboard, the scroll steps and the first
// window size grow with the resolution, no dialog text is cut off, and the
// windows follow a move to a monitor of another DPI.
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/shell/shell_support.h"

namespace {

// The resolution the run's prefix gives the screen.
int ExpectedDpi()
{
    const char* dpi = getenv("ONDULOR_TEST_DPI");
    return dpi != NULL ? atoi(dpi) : 96;
}

int Scaled(int length) { return MulDiv(length, ExpectedDpi(), 96); }

RECT WindowRect(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    return rect;
}

// A control's place in its parent's client area and its size.
RECT ChildRect(HWND control)
{
    RECT rect = WindowRect(control);
    MapWindowPoints(NULL, GetParent(control), (POINT*)&rect, 2);
    return rect;
}

std::vector<RECT> ChildRects(HWND dialog)
{
    std::vector<RECT> rects;
    for (HWND c = GetWindow(dialog, GW_CHILD); c != NULL; c = GetWindow(c, GW_HWNDNEXT))
        rects.push_back(ChildRect(c));
    return rects;
}

std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
           "x" + std::to_string(r.bottom - r.top);
}

int FontHeight(HWND window)
{
    HFONT font = (HFONT)SendMessageA(window, WM_GETFONT, 0, 0);
    LOGFONTW face;
    ZeroMemory(&face, sizeof face);
    if (font == NULL || !GetObjectW(font, sizeof face, &face))
        return 0;
    return face.lfHeight < 0 ? -face.lfHeight : face.lfHeight;
}

// Every static and button text of the dialog, measured in the control's own
// font on one line, fits the control: across with the room the control keeps
// for itself (a radio button's circle, a push button's edges, a group box's
// indent), and down.
void ExpectTextsFit(HWND dialog, UINT dpi, const char* what)
{
    int measured = 0;
    for (HWND control = GetWindow(dialog, GW_CHILD); control != NULL;
         control = GetWindow(control, GW_HWNDNEXT)) {
        char className[64] = "";
        GetClassNameA(control, className, sizeof className);
        LONG style = GetWindowLongA(control, GWL_STYLE);
        int room = 0;
        if (lstrcmpiA(className, "Static") == 0) {
            int type = style & SS_TYPEMASK;
            if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP)
                continue;
        } else if (lstrcmpiA(className, "Button") == 0) {
            switch (style & BS_TYPEMASK) {
            case BS_PUSHBUTTON:
            case BS_DEFPUSHBUTTON: room = MulDiv(6, dpi, 96); break;
            case BS_GROUPBOX: room = MulDiv(16, dpi, 96); break;
            default: room = MulDiv(13, dpi, 96) + 1; break;  // the circle or box
            }
        } else {
            continue;
        }
        wchar_t text[256] = L"";
        GetWindowTextW(control, text, 256);
        if (text[0] == 0)
            continue;

        HDC dc = GetDC(control);
        HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(control, WM_GETFONT, 0, 0));
        RECT need = {0, 0, 0, 0};
        DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_SINGLELINE);
        TEXTMETRICW metrics;
        GetTextMetricsW(dc, &metrics);
        if ((style & BS_TYPEMASK) != BS_PUSHBUTTON && (style & BS_TYPEMASK) != BS_DEFPUSHBUTTON &&
            lstrcmpiA(className, "Button") == 0 && (style & BS_TYPEMASK) != BS_GROUPBOX)
            room += metrics.tmAveCharWidth / 2;  // between the circle and the text
        SelectObject(dc, old);
        ReleaseDC(control, dc);

        RECT client;
        GetClientRect(control, &client);
        char utf8[512] = "";
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
        EXPECT_LE(need.right + room, client.right)
            << what << ": \"" << utf8 << "\" needs " << need.right << " + " << room << " pixels across";
        EXPECT_LE(need.bottom, client.bottom)
            << what << ": \"" << utf8 << "\" needs " << need.bottom << " pixels down";
        measured++;
    }
    EXPECT_GT(measured, 0) << what << ": no text measured";
}

// The colour of the test picture's pixel x, y: no two neighbours alike.
DWORD PicturePixel(int x, int y) { return (DWORD)(x * 2654435761u ^ y * 40503u) & 0xFFFFFF; }

// A picture of those colours, opaque, or one wholly transparent.
std::string Picture(const char* name, int width, int height, bool transparent = false)
{
    // One opaque pixel at the top right makes the file's alpha count.
    if (transparent)
        return SaveTestBmp(name, MakePicture(width, height, 32, [=](int x, int y) {
            return x == width - 1 && y == 0 ? 0xFF123456u : 0x00123456u;
        }));
    return SaveTestBmp(name, MakePicture(width, height, 24, PicturePixel));
}

// Opens the picture at 100 % with a flat wave, so that the waved picture is the picture.
void OpenFlat(const std::string& path)
{
    ASSERT_EQ(StartProgram({path}), 0);
    SetDialogText(IDC_AMPLITUDE, "0");
    Command(IDM_ZOOM100);  // a picture larger than the window opens fitted
    Pump();
}

class DpiTest : public ShellTest {};

TEST_F(DpiTest, RunsAtTheScreensResolutionAndFirstOpensSizedForIt)
{
    ASSERT_EQ(StartProgram(), 0);
    EXPECT_EQ((int)WindowDpi(g_hMainWnd), ExpectedDpi());
    EXPECT_EQ((int)WindowDpi(g_hWaveDlg), ExpectedDpi());
    RECT frame = WindowRect(g_hMainWnd);
    EXPECT_EQ(frame.right - frame.left, Scaled(640));
    EXPECT_EQ(frame.bottom - frame.top, Scaled(480));
}

// At every zoom of the ladder a picture pixel is zoom / 100 device pixels
// across and down: at 100 % the canvas holds the picture itself.
TEST_F(DpiTest, CanvasShowsThePictureOnePixelPerDevicePixelAt100Percent)
{
    const int w = 61, h = 37;
    OpenFlat(Picture("dpi-pixels.bmp", w, h));
    ASSERT_EQ(g_wavedWidth, w);
    ASSERT_EQ(g_wavedHeight, h);
    SetCanvasClientSize(300, 200);
    struct Case {
        int command, scale;
    } cases[] = {{IDM_ZOOM100, 1}, {IDM_ZOOM200, 2}, {IDM_ZOOMIN, 4}};
    for (const Case& c : cases) {
        Command(c.command);
        ASSERT_EQ(g_zoom, 100 * c.scale);
        Capture shot = CaptureCanvas();
        int x0 = (shot.width - w * c.scale) / 2, y0 = (shot.height - h * c.scale) / 2;
        int wrong = 0;
        for (int y = 0; y < h * c.scale; y++)
            for (int x = 0; x < w * c.scale; x++)
                if (shot.At(x0 + x, y0 + y) != PicturePixel(x / c.scale, y / c.scale) && wrong++ == 0)
                    ADD_FAILURE() << "zoom " << g_zoom << ": screen " << x0 + x << "," << y0 + y;
        EXPECT_EQ(wrong, 0) << "zoom " << g_zoom;
        EXPECT_EQ(shot.At(x0 - 1, y0), ButtonFace()) << "zoom " << g_zoom;
        EXPECT_EQ(shot.At(x0 + w * c.scale, y0 + h * c.scale - 1), ButtonFace()) << "zoom " << g_zoom;
    }
}

// The squares are 8 device pixels at 96 dots per inch and 100 %, as many
// more as the screen has dots, and they still grow with the zoom; the
// picture's bottom-left square is white.
TEST_F(DpiTest, CheckerboardSquaresGrowWithTheResolution)
{
    const int w = 80, h = 64;
    OpenFlat(Picture("dpi-checker.bmp", w, h, true));
    SetCanvasClientSize(400, 300);
    const DWORD white = 0xFFFFFF, grey = 0xC0C0C0;
    for (int zoom : {100, 200}) {
        Command(zoom == 100 ? IDM_ZOOM100 : IDM_ZOOM200);
        const int side = Scaled(8) * zoom / 100;
        Capture shot = CaptureCanvas();
        int zw = w * zoom / 100, zh = h * zoom / 100;
        int left = (shot.width - zw) / 2, bottom = (shot.height - zh) / 2 + zh - 1;
        for (int i = 0; i < 2 * side; i++) {
            DWORD expected = i < side ? white : grey;
            EXPECT_EQ(shot.At(left + i, bottom), expected) << "zoom " << zoom << ", column " << i;
            EXPECT_EQ(shot.At(left, bottom - i), expected) << "zoom " << zoom << ", row " << i;
        }
        EXPECT_EQ(shot.At(left + side, bottom - side), white) << "zoom " << zoom;
    }
}

// An arrow click moves 10 device pixels at 96 dots per inch, and as many
// more as the screen has; a notch of the wheel moves that many lines.
TEST_F(DpiTest, ScrollStepsGrowWithTheResolution)
{
    OpenFlat(Picture("dpi-scroll.bmp", 900, 900));
    SetCanvasClientSize(300, 200);
    ASSERT_NE(g_scrollX, -1);
    ASSERT_NE(g_scrollY, -1);
    int x = g_scrollX, y = g_scrollY;
    SendMessageA(g_hCanvasWnd, WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_EQ(g_scrollX - x, Scaled(10));
    SendMessageA(g_hCanvasWnd, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(y - g_scrollY, Scaled(10));

    UINT lines = 3;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    ASSERT_GT(lines, 0u);
    ASSERT_LT(lines, 10u);
    y = g_scrollY;
    SendMessageA(g_hCanvasWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    EXPECT_EQ(g_scrollY - y, (int)lines * Scaled(10));
}

TEST_F(DpiTest, NoTextOfTheWaveSettingDialogOrTheAboutBoxIsCutOff)
{
    ASSERT_EQ(StartProgram({Picture("dpi-dialogs.bmp", 40, 30)}), 0);
    ExpectTextsFit(g_hWaveDlg, ExpectedDpi(), "Wave Setting");

    bool seen = false;
    ExpectModal([&](HWND dialog, const ModalSeen&) {
        seen = true;
        EXPECT_EQ((int)WindowDpi(dialog), ExpectedDpi());
        ExpectTextsFit(dialog, ExpectedDpi(), "About");
        PressButton(dialog, IDOK);
    });
    Command(IDM_ABOUT);
    EXPECT_TRUE(seen);
}

// The colour chooser and the Open dialog are laid out in a font of the
// screen's resolution: their templates' 8 or 9 points are 11 or 12 pixels
// high at 96 dots per inch, and as many more as the screen has dots.
TEST_F(DpiTest, ColourAndFileDialogsOpenAtTheScreensResolution)
{
    ASSERT_EQ(StartProgram(), 0);
    int colourFont = 0, fileFont = 0;
    ExpectModal([&](HWND dialog, const ModalSeen&) {
        colourFont = FontHeight(dialog);
        PressButton(dialog, IDCANCEL);
    });
    Command(IDM_BACKGROUNDCOLOR);
    ExpectModal([&](HWND dialog, const ModalSeen&) {
        fileFont = FontHeight(dialog);
        PressButton(dialog, IDCANCEL);
    });
    Command(IDM_OPEN);
    for (int height : {colourFont, fileFont}) {
        EXPECT_GE(height, MulDiv(8, ExpectedDpi(), 72));
        EXPECT_LE(height, MulDiv(9, ExpectedDpi(), 72));
    }
}

// WM_DPICHANGED as Windows sends it: the new resolution in both words of
// wParam and the suggested window rectangle in lParam.
void SendDpiChanged(HWND window, UINT dpi, RECT suggested)
{
    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&suggested);
    Pump();
}

RECT ScaledRect(RECT rect, int from, int to)
{
    RECT scaled = {rect.left, rect.top, rect.left + MulDiv(rect.right - rect.left, to, from),
                   rect.top + MulDiv(rect.bottom - rect.top, to, from)};
    return scaled;
}

TEST_F(DpiTest, MainWindowTakesTheSuggestedRectangleOnAChangeOfResolution)
{
    ASSERT_EQ(StartProgram(), 0);
    const int dpi = ExpectedDpi(), other = dpi == 96 ? 120 : 96;
    RECT suggested = ScaledRect(WindowRect(g_hMainWnd), dpi, other);
    OffsetRect(&suggested, 30, 20);
    SendDpiChanged(g_hMainWnd, other, suggested);
    RECT taken = WindowRect(g_hMainWnd);
    EXPECT_TRUE(EqualRect(&suggested, &taken)) << Describe(taken) << " instead of " << Describe(suggested);
    RECT client, canvas;
    GetClientRect(g_hMainWnd, &client);
    GetClientRect(g_hCanvasWnd, &canvas);
    RECT frame = WindowRect(g_hCanvasWnd);
    EXPECT_EQ(frame.right - frame.left, client.right);
    EXPECT_EQ(frame.bottom - frame.top, client.bottom);
}

// The dialog laid out again for the resolution it already has is the
// dialog the dialog manager made; at twice the resolution its font is twice
// as high, it takes the suggested rectangle and every text still fits; and
// back again it is as it was.
TEST_F(DpiTest, WaveSettingDialogFollowsAChangeOfResolution)
{
    ASSERT_EQ(StartProgram({Picture("dpi-move.bmp", 40, 30)}), 0);
    const int dpi = ExpectedDpi();
    const RECT frame = WindowRect(g_hWaveDlg);
    const std::vector<RECT> made = ChildRects(g_hWaveDlg);
    const int madeFont = FontHeight(GetDlgItem(g_hWaveDlg, IDC_AMPLITUDE));
    ASSERT_GT(madeFont, 0);

    SendDpiChanged(g_hWaveDlg, dpi, frame);
    std::vector<RECT> again = ChildRects(g_hWaveDlg);
    ASSERT_EQ(again.size(), made.size());
    for (size_t i = 0; i < made.size(); i++)
        EXPECT_TRUE(EqualRect(&again[i], &made[i]))
            << "control " << i << ": " << Describe(again[i]) << " instead of " << Describe(made[i]);
    EXPECT_EQ(FontHeight(GetDlgItem(g_hWaveDlg, IDC_AMPLITUDE)), madeFont);

    RECT suggested = ScaledRect(frame, dpi, 2 * dpi);
    SendDpiChanged(g_hWaveDlg, 2 * dpi, suggested);
    RECT taken = WindowRect(g_hWaveDlg);
    EXPECT_TRUE(EqualRect(&suggested, &taken)) << Describe(taken) << " instead of " << Describe(suggested);
    EXPECT_NEAR(FontHeight(GetDlgItem(g_hWaveDlg, IDC_AMPLITUDE)), 2 * madeFont, 1);
    EXPECT_NEAR(FontHeight(GetDlgItem(g_hWaveDlg, IDC_HORIZONTAL)), 2 * madeFont, 1);
    std::vector<RECT> twice = ChildRects(g_hWaveDlg);
    for (size_t i = 0; i < made.size(); i++) {
        // Dialog units follow the font, which grows about as the resolution.
        const int left = 2 * made[i].left, width = 2 * (made[i].right - made[i].left);
        EXPECT_NEAR(twice[i].left, left, left / 10 + 2) << "control " << i;
        EXPECT_NEAR(twice[i].right - twice[i].left, width, width / 10 + 2) << "control " << i;
    }
    ExpectTextsFit(g_hWaveDlg, 2 * dpi, "Wave Setting at twice the resolution");

    // The controls still work: typing re-renders.
    SetDialogText(IDC_AMPLITUDE, "10");
    EXPECT_DOUBLE_EQ(g_amplitude, 3.0);

    SendDpiChanged(g_hWaveDlg, dpi, frame);
    again = ChildRects(g_hWaveDlg);
    for (size_t i = 0; i < made.size(); i++)
        EXPECT_TRUE(EqualRect(&again[i], &made[i]))
            << "control " << i << " back: " << Describe(again[i]) << " instead of " << Describe(made[i]);
    EXPECT_EQ(FontHeight(GetDlgItem(g_hWaveDlg, IDC_AMPLITUDE)), madeFont);
}

}  // namespace
