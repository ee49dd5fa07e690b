// Start-up, the main window's commands and the marks and grey states of its menus.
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

class WindowTest : public ShellTest {};

std::string CannotOpenText() { return Localized(StringText(IDS_CANNOT_OPEN)); }

// The message box of a failed open: its text and the line that says why, an
// error icon, OK only, over the main window.
void ExpectCannotOpen(const ModalSeen& seen, const std::string& why)
{
    EXPECT_EQ(seen.text, CannotOpenText() + "\n" + why);
    EXPECT_EQ(seen.icon, LoadIconA(NULL, IDI_HAND));
    EXPECT_TRUE(seen.ok);
    EXPECT_FALSE(seen.yesNo);
    EXPECT_EQ(seen.owner, g_hMainWnd);
}

TEST_F(WindowTest, StartsWithoutPicture)
{
    ASSERT_EQ(StartProgram(), 0);
    EXPECT_EQ(WindowText(g_hMainWnd), "Ondulor by Velbrunn");
    EXPECT_TRUE(IsWindowVisible(g_hMainWnd));
    EXPECT_FALSE(IsWindowVisible(g_hWaveDlg));
    EXPECT_TRUE(ItemState(IDM_SAVEAS).grayed);
    EXPECT_TRUE(ItemState(IDM_TRANSPARENT).checked);
    EXPECT_TRUE(ItemState(IDM_ZOOM100).checked);
    EXPECT_FALSE(ItemState(IDM_WAVESETTING).checked);

    // The hidden dialog holds zeros in pixels.
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "0.00");
    EXPECT_EQ(DialogText(IDC_WAVELENGTH), "0.00");
    EXPECT_EQ(DialogText(IDC_PHASE), "0.00");
    EXPECT_EQ(ComboText(IDC_AMPLITUDE_UNIT), Localized(StringText(IDS_UNIT_PIXELS)));
    EXPECT_EQ(ComboText(IDC_WAVELENGTH_UNIT), Localized(StringText(IDS_UNIT_PIXELS)));

    // The canvas fills the client area with button face and has no bars.
    RECT client, canvas;
    GetClientRect(g_hMainWnd, &client);
    GetWindowRect(g_hCanvasWnd, &canvas);
    EXPECT_EQ(canvas.right - canvas.left, client.right);
    EXPECT_EQ(canvas.bottom - canvas.top, client.bottom);
    LONG style = GetWindowLongA(g_hCanvasWnd, GWL_STYLE);
    EXPECT_FALSE(style & (WS_HSCROLL | WS_VSCROLL));
    Capture shot = CaptureCanvas();
    ASSERT_GT(shot.width, 0);
    for (DWORD pixel : shot.pixels)
        ASSERT_EQ(pixel & 0xFFFFFF, ButtonFace());
}

TEST_F(WindowTest, StartsWithPicture)
{
    std::string path = SolidBmp("start.bmp", 40, 20, 0x336699);
    ASSERT_EQ(StartProgram({path}), 0);
    EXPECT_EQ(WindowText(g_hMainWnd), "start.bmp - Ondulor by Velbrunn");
    EXPECT_TRUE(IsWindowVisible(g_hWaveDlg));
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "25.00");
    EXPECT_EQ(ComboText(IDC_AMPLITUDE_UNIT), "%");
    EXPECT_EQ(DialogText(IDC_WAVELENGTH), "100.00");
    EXPECT_EQ(ComboText(IDC_WAVELENGTH_UNIT), "%");
    EXPECT_EQ(DialogText(IDC_PHASE), "0.00");
    EXPECT_EQ(IsDlgButtonChecked(g_hWaveDlg, IDC_HORIZONTAL), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(g_hWaveDlg, IDC_VERTICAL), BST_UNCHECKED);
    EXPECT_FALSE(ItemState(IDM_SAVEAS).grayed);
    EXPECT_TRUE(ItemState(IDM_TRANSPARENT).checked);
    EXPECT_TRUE(ItemState(IDM_ZOOM100).checked);
    EXPECT_TRUE(ItemState(IDM_WAVESETTING).checked);
    // Rendered at once: a quarter of the height above and below.
    EXPECT_EQ(g_wavedWidth, 40);
    EXPECT_EQ(g_wavedHeight, 30);
}

TEST_F(WindowTest, StartsOnPathThatDoesNotOpenAndRunsOn)
{
    ModalSeen seen;
    ExpectModal([&](HWND dialog, const ModalSeen& s) {
        seen = s;
        PressButton(dialog, IDOK);
    });
    ASSERT_EQ(StartProgram({TestFolder() + "missing.bmp"}), 0);
    ASSERT_EQ(SeenModals().size(), 1u);
    // The missing file says so, with its name.
    ExpectCannotOpen(seen, "missing.bmp: " + Localized(StringText(IDS_REASON_NO_FILE)));
    EXPECT_TRUE(IsWindow(g_hMainWnd));
    EXPECT_TRUE(IsWindowVisible(g_hMainWnd));
    EXPECT_EQ(WindowText(g_hMainWnd), "Ondulor by Velbrunn");
    EXPECT_FALSE(IsWindowVisible(g_hWaveDlg));
    EXPECT_TRUE(ItemState(IDM_SAVEAS).grayed);
    EXPECT_EQ(g_hbmSource, (HBITMAP)NULL);
}

TEST_F(WindowTest, OpensOnlyTheFirstOfTwoPaths)
{
    std::string first = SolidBmp("first.bmp", 10, 8, 0x102030);
    // A second path that does not open would show a message if it were tried.
    ASSERT_EQ(StartProgram({first, TestFolder() + "missing.bmp"}), 0);
    EXPECT_EQ(WindowText(g_hMainWnd), "first.bmp - Ondulor by Velbrunn");
    EXPECT_EQ(g_sourceWidth, 10);
    EXPECT_TRUE(SeenModals().empty());
}

TEST_F(WindowTest, TwoTextsInARowShareOneBuffer)
{
    ASSERT_EQ(StartProgram(), 0);
    char* first = LoadResString(IDS_CANNOT_OPEN);
    char* second = LoadResString(IDS_UNIT_PERCENT);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "%");
}

// Which preset carries the radio mark at each zoom: none off the presets.
void ExpectZoomMarks(int zoom)
{
    static const struct {
        int command;
        int zoom;
    } PRESETS[] = {{IDM_ZOOM25, 25}, {IDM_ZOOM50, 50}, {IDM_ZOOM100, 100}, {IDM_ZOOM150, 150}, {IDM_ZOOM200, 200}};
    for (const auto& preset : PRESETS)
        EXPECT_EQ(ItemState(preset.command).checked, preset.zoom == zoom) << "preset " << preset.zoom << " at " << zoom;
    EXPECT_EQ(ItemState(IDM_ZOOMIN).grayed, zoom >= 800) << zoom;
    EXPECT_EQ(ItemState(IDM_ZOOMOUT).grayed, zoom <= 10) << zoom;
}

TEST_F(WindowTest, ZoomLaddersAndTheirMarks)
{
    static const struct {
        int preset;  // where the ladder starts (0: Zoom Out to 10 first)
        int step;    // Zoom In or Zoom Out
        int zooms[8];
    } LADDERS[] = {
        {IDM_ZOOM100, IDM_ZOOMIN, {200, 400, 800, 800}},
        {IDM_ZOOM100, IDM_ZOOMOUT, {50, 25, 12, 10, 10}},
        {IDM_ZOOM150, IDM_ZOOMIN, {300, 600, 800}},
        {IDM_ZOOM150, IDM_ZOOMOUT, {75, 37, 18, 10}},
        {0, IDM_ZOOMIN, {20, 40, 80, 160, 320, 640, 800}},
    };
    std::string path = SolidBmp("zoom.bmp", 30, 20, 0x808080);
    ASSERT_EQ(StartProgram({path}), 0);
    for (const auto& ladder : LADDERS) {
        if (ladder.preset) {
            Command(ladder.preset);
        } else {
            for (int i = 0; i < 5; i++)
                Command(IDM_ZOOMOUT);
            ASSERT_EQ(g_zoom, 10);
        }
        for (int zoom : ladder.zooms) {
            if (zoom == 0)
                break;
            Command(ladder.step);
            EXPECT_EQ(g_zoom, zoom);
            ExpectZoomMarks(zoom);
        }
    }
    // Each preset sets its own zoom and mark.
    static const int PRESET_ZOOMS[][2] = {
        {IDM_ZOOM25, 25}, {IDM_ZOOM50, 50}, {IDM_ZOOM100, 100}, {IDM_ZOOM150, 150}, {IDM_ZOOM200, 200}};
    for (const auto& preset : PRESET_ZOOMS) {
        Command(preset[0]);
        EXPECT_EQ(g_zoom, preset[1]);
        ExpectZoomMarks(preset[1]);
    }
}

TEST_F(WindowTest, ZoomAndBackgroundWithoutPictureOnlyChangeTheMarks)
{
    ASSERT_EQ(StartProgram(), 0);
    Command(IDM_ZOOMOUT);
    Command(IDM_TRANSPARENT);
    ExpectZoomMarks(50);
    EXPECT_FALSE(ItemState(IDM_TRANSPARENT).checked);
    Capture shot = CaptureCanvas();
    for (DWORD pixel : shot.pixels)
        ASSERT_EQ(pixel & 0xFFFFFF, ButtonFace());

    // The next open starts again at 100 % on the checkerboard.
    ASSERT_TRUE(OpenPicture(SolidBmp("reset.bmp", 12, 12, 0x445566).c_str()));
    ExpectZoomMarks(100);
    EXPECT_TRUE(ItemState(IDM_TRANSPARENT).checked);
}

TEST_F(WindowTest, TransparentAndBackgroundColor)
{
    std::string path = SaveTestPng("clear.png", MakePicture(16, 16, 32, [](int, int) { return 0u; }));
    ASSERT_EQ(StartProgram({path}), 0);
    SetDialogText(IDC_AMPLITUDE, "0");

    // Transparent off: white.
    Command(IDM_TRANSPARENT);
    EXPECT_FALSE(ItemState(IDM_TRANSPARENT).checked);
    EXPECT_EQ(g_background, 0x00FFFFFFu);

    // A chosen colour, asked for under its own title.
    std::string caption;
    ExpectModal(ChooseColour(RGB(10, 200, 30), &caption));
    Command(IDM_BACKGROUNDCOLOR);
    EXPECT_EQ(caption, Localized(StringText(IDS_BACKGROUND_TITLE)));
    EXPECT_EQ(g_background, RGB(10, 200, 30));
    SIZE size = CanvasClientSize();
    Capture shot = CaptureCanvas();
    EXPECT_EQ(shot.At(size.cx / 2, size.cy / 2), Rgb(RGB(10, 200, 30)));
    EXPECT_FALSE(ItemState(IDM_TRANSPARENT).checked);

    // A cancelled chooser keeps that colour.
    ExpectModal(Press(IDCANCEL));
    Command(IDM_BACKGROUNDCOLOR);
    EXPECT_EQ(g_background, RGB(10, 200, 30));
    EXPECT_EQ(CaptureCanvas().At(size.cx / 2, size.cy / 2), Rgb(RGB(10, 200, 30)));

    // Transparent on, then off again: white, not the colour from before.
    Command(IDM_TRANSPARENT);
    EXPECT_TRUE(ItemState(IDM_TRANSPARENT).checked);
    EXPECT_EQ(g_background, COLOR_NONE);
    Command(IDM_TRANSPARENT);
    EXPECT_EQ(g_background, 0x00FFFFFFu);
    EXPECT_EQ(CaptureCanvas().At(size.cx / 2, size.cy / 2), 0xFFFFFFu);
}

TEST_F(WindowTest, BackgroundChooserKeepsTheBackgroundUntilANewColourIsChosen)
{
    // A transparent picture wider than the canvas: the background shows
    // through everywhere, and the scrolled view stays where it is, redrawn
    // or not.
    ASSERT_EQ(StartProgram({SaveTestPng("wide-clear.png", MakePicture(600, 100, 32, [](int, int) { return 0u; }))}), 0);
    SetCanvasClientSize(400, 300);
    SetDialogText(IDC_AMPLITUDE, "0");
    const int centre = (600 - 400) / 2;
    const COLORREF RED = RGB(200, 40, 40), BLUE = RGB(40, 40, 200);
    const COLORREF CANCEL = (COLORREF)-2;
    static const struct {
        const char* what;
        COLORREF answer;  // CANCEL, or the colour chosen with OK
        COLORREF before;
        COLORREF after;
        bool redrawn;
    } STEPS[] = {
        {"cancel on the checkerboard", CANCEL, COLOR_NONE, COLOR_NONE, false},
        {"a colour", RED, COLOR_NONE, RED, true},
        {"cancel on a colour", CANCEL, RED, RED, false},
        {"the same colour again", RED, RED, RED, false},
        {"another colour", BLUE, RED, BLUE, true},
    };
    // What the canvas shows in the picture's middle over each background.
    auto shows = [](DWORD pixel, COLORREF background) {
        return background == COLOR_NONE ? (pixel == 0xFFFFFFu || pixel == 0xC0C0C0u) : pixel == Rgb(background);
    };
    for (const auto& step : STEPS) {
        SCOPED_TRACE(step.what);
        SendMessageA(g_hCanvasWnd, WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), 0);
        Pump();
        int scrolled = g_scrollX;
        ASSERT_NE(scrolled, centre);
        HBITMAP waved = g_hbmWaved;
        COLORREF during = 0;
        DWORD shownDuring = 0;
        ExpectModal([&](HWND dialog, const ModalSeen& seen) {
            // A repaint behind the open chooser draws the background of before.
            during = g_background;
            shownDuring = CaptureCanvas().At(200, 150);
            if (step.answer == CANCEL)
                PressButton(dialog, IDCANCEL);
            else
                ChooseColour(step.answer)(dialog, seen);
        });
        Command(IDM_BACKGROUNDCOLOR);
        EXPECT_EQ(during, step.before);
        EXPECT_TRUE(shows(shownDuring, step.before)) << std::hex << shownDuring;
        EXPECT_EQ(g_background, step.after);
        EXPECT_EQ(g_hbmWaved != waved, step.redrawn);
        EXPECT_EQ(g_scrollX, scrolled);
        DWORD shown = CaptureCanvas().At(200, 150);
        EXPECT_TRUE(shows(shown, step.after)) << std::hex << shown;
    }
}

TEST_F(WindowTest, WaveSettingTogglesTheDialogOnceThereIsAPicture)
{
    ASSERT_EQ(StartProgram(), 0);
    Command(IDM_WAVESETTING);
    EXPECT_FALSE(IsWindowVisible(g_hWaveDlg));
    EXPECT_FALSE(ItemState(IDM_WAVESETTING).checked);

    ASSERT_TRUE(OpenPicture(SolidBmp("toggle.bmp", 20, 20, 0x00FF00).c_str()));
    EXPECT_TRUE(ItemState(IDM_WAVESETTING).checked);
    Command(IDM_WAVESETTING);
    EXPECT_FALSE(IsWindowVisible(g_hWaveDlg));
    EXPECT_FALSE(ItemState(IDM_WAVESETTING).checked);
    Command(IDM_WAVESETTING);
    EXPECT_TRUE(IsWindowVisible(g_hWaveDlg));
    EXPECT_TRUE(ItemState(IDM_WAVESETTING).checked);

    // Its own close box and its Cancel button hide it too, and the mark follows.
    SendMessageA(g_hWaveDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_FALSE(IsWindowVisible(g_hWaveDlg));
    EXPECT_FALSE(ItemState(IDM_WAVESETTING).checked);
    Command(IDM_WAVESETTING);
    SendMessageA(GetDlgItem(g_hWaveDlg, IDCANCEL), BM_CLICK, 0, 0);
    Pump();
    EXPECT_FALSE(IsWindowVisible(g_hWaveDlg));
    EXPECT_FALSE(ItemState(IDM_WAVESETTING).checked);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "25.00");

    // Opening again shows it again.
    ASSERT_TRUE(OpenPicture(SolidBmp("again.bmp", 20, 20, 0x0000FF).c_str()));
    EXPECT_TRUE(IsWindowVisible(g_hWaveDlg));
}

TEST_F(WindowTest, SaveAsAcceleratorIsGreyBeforeAnyPicture)
{
    ASSERT_EQ(StartProgram(), 0);
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    PostMessageA(g_hMainWnd, WM_KEYDOWN, 'S', 1);
    Pump();
    keys[VK_CONTROL] = keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    EXPECT_TRUE(SeenModals().empty());
    // Even sent straight, Save As without a picture shows nothing.
    Command(IDM_SAVEAS);
    EXPECT_TRUE(SeenModals().empty());
}

TEST_F(WindowTest, AboutBoxIsModalAndClosesWithOkOrEsc)
{
    ASSERT_EQ(StartProgram(), 0);
    static const int BUTTONS[] = {IDOK, IDCANCEL};
    for (int button : BUTTONS) {
        ModalSeen seen;
        ExpectModal([&](HWND dialog, const ModalSeen& s) {
            seen = s;
            EXPECT_FALSE(IsWindowEnabled(g_hMainWnd));
            PressButton(dialog, button);
        });
        Command(IDM_ABOUT);
        EXPECT_EQ(seen.caption, Localized(CaptionText(IDD_ABOUT)));
        EXPECT_NE(seen.text.find("Ondulor ver. 0.3"), std::string::npos) << seen.text;
        EXPECT_TRUE(IsWindowEnabled(g_hMainWnd));
    }
}

TEST_F(WindowTest, ExitEndsTheLoopWithZero)
{
    ASSERT_EQ(StartProgram({SolidBmp("exit.bmp", 8, 8, 0x123456)}), 0);
    HWND dialog = g_hWaveDlg;
    Command(IDM_EXIT);
    int code = -5;
    EXPECT_TRUE(QuitReceived(&code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(IsWindow(g_hMainWnd));
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(WindowTest, ResizingKeepsTheCanvasOverTheClientArea)
{
    ASSERT_EQ(StartProgram(), 0);
    SetWindowPos(g_hMainWnd, NULL, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    RECT client, canvas;
    GetClientRect(g_hMainWnd, &client);
    GetWindowRect(g_hCanvasWnd, &canvas);
    EXPECT_EQ(canvas.right - canvas.left, client.right);
    EXPECT_EQ(canvas.bottom - canvas.top, client.bottom);
}

}  // namespace
