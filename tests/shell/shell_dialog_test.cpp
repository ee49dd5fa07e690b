// The Wave Setting dialog: what typing, units, direction, the smooth check
// box, Enter and Esc do to the wave and to the texts shown.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/res/resource.h"
#include "shell/shell.h"
#include "tests/shell/shell_support.h"

namespace {

const double PI = 3.141592653589793;

// An 80 x 200 picture: 25 % of its height is 50 pixels.
class DialogTest : public ShellTest {
protected:
    void SetUp() override { ASSERT_EQ(StartProgram({SolidBmp("tall.bmp", 80, 200, 0x2060A0)}), 0); }
};

// Leaves an edit field the way the user does, by moving the focus on.
void LeaveField(int id)
{
    SetFocus(GetDlgItem(g_hWaveDlg, id));
    SetFocus(GetDlgItem(g_hWaveDlg, id == IDC_PHASE ? IDC_AMPLITUDE : IDC_PHASE));
    Pump();
}

// Picks a unit in one of the lists, as the drop-down does.
void ChooseUnit(int combo, int index)
{
    HWND list = GetDlgItem(g_hWaveDlg, combo);
    SendMessageA(list, CB_SETCURSEL, index, 0);
    SendMessageA(g_hWaveDlg, WM_COMMAND, MAKEWPARAM(combo, CBN_SELENDOK), (LPARAM)list);
    Pump();
}

void Click(int id)
{
    SendMessageA(GetDlgItem(g_hWaveDlg, id), BM_CLICK, 0, 0);
    Pump();
}

// A key as the keyboard delivers it to the control, through the program's loop.
void Key(int id, int key)
{
    HWND control = GetDlgItem(g_hWaveDlg, id);
    SetFocus(control);
    PostMessageA(control, WM_KEYDOWN, key, 1);
    PostMessageA(control, WM_KEYUP, key, 0xC0000001);
    Pump();
}

TEST_F(DialogTest, EveryKeystrokeRendersTheWaveAgain)
{
    EXPECT_EQ(g_wavedHeight, 300);  // 200 + 2 x 50
    SetDialogText(IDC_AMPLITUDE, "10");
    EXPECT_DOUBLE_EQ(g_amplitude, 20);
    EXPECT_EQ(g_wavedHeight, 240);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "10");  // typing leaves the text alone
    SetDialogText(IDC_AMPLITUDE, "0");
    EXPECT_EQ(g_wavedHeight, 200);
}

TEST_F(DialogTest, LettersReadAsZeroUntilTheFieldIsLeft)
{
    SetDialogText(IDC_AMPLITUDE, "abc");
    EXPECT_EQ(g_amplitude, 0.0);
    EXPECT_EQ(g_wavedHeight, 200);  // flat
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "abc");
    LeaveField(IDC_AMPLITUDE);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "0.00");
    // A number followed by text keeps the number.
    SetDialogText(IDC_AMPLITUDE, " 12.5px");
    LeaveField(IDC_AMPLITUDE);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "12.50");
    EXPECT_DOUBLE_EQ(g_amplitude, 25);
}

TEST_F(DialogTest, FieldsReadTheLongestDecimalNumberAtTheirStart)
{
    // The amplitude in percent of the 200-pixel height: pixels are twice the number.
    static const struct {
        const char* typed;
        double number;
        const char* shown;  // after the field is left
    } CASES[] = {
        // Ordinary numbers, as they always read.
        {"12", 12, "12.00"},
        {"12.5", 12.5, "12.50"},
        {"+7", 7, "7.00"},
        {"-7.25", -7.25, "-7.25"},
        {".5", 0.5, "0.50"},
        {"5.", 5, "5.00"},
        {"007", 7, "7.00"},
        {"-0", -0.0, "-0.00"},
        {"0.1", 0.1, "0.10"},
        {"3.14159265358979323846", 3.14159265358979323846, "3.14"},
        {"1e1", 10, "10.00"},
        {"2.5E+1", 25, "25.00"},
        {"250e-1", 25, "25.00"},
        {"  \t 4", 4, "4.00"},
        // What follows the number is ignored, also an exponent without digits.
        {"12.5px", 12.5, "12.50"},
        {"1.2.3", 1.2, "1.20"},
        {"1,5", 1, "1.00"},
        {"3e", 3, "3.00"},
        {"3e+", 3, "3.00"},
        {"3e-x", 3, "3.00"},
        {"4 5", 4, "4.00"},
        // No decimal number at the start: 0.
        {"", 0, "0.00"},
        {".", 0, "0.00"},
        {"-", 0, "0.00"},
        {"+.", 0, "0.00"},
        {"e5", 0, "0.00"},
        {"abc", 0, "0.00"},
        {"- 5", 0, "0.00"},
        // Words the C runtime would read as special values, and hexadecimal
        // numbers, of which only the leading 0 is decimal.
        {"inf", 0, "0.00"},
        {"-inf", 0, "0.00"},
        {"INF", 0, "0.00"},
        {"infinity", 0, "0.00"},
        {"nan", 0, "0.00"},
        {"-nan", 0, "0.00"},
        {"NAN(123)", 0, "0.00"},
        {"0x10", 0, "0.00"},
        {"0X1p4", 0, "0.00"},
        {"-0x1A", -0.0, "-0.00"},  // "-0", as it always reads
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.typed);
        SetDialogText(IDC_AMPLITUDE, "10");
        ASSERT_DOUBLE_EQ(g_amplitude, 20);
        SetDialogText(IDC_AMPLITUDE, c.typed);
        EXPECT_EQ(GetDlgItemDouble(g_hWaveDlg, IDC_AMPLITUDE), c.number);
        EXPECT_EQ(g_amplitude, 2 * c.number);
        EXPECT_EQ(g_wavedHeight, 200 + (int)(4 * fabs(c.number) + 0.5));
        LeaveField(IDC_AMPLITUDE);
        EXPECT_EQ(DialogText(IDC_AMPLITUDE), c.shown);
    }

    // Every field reads the same way: a wavelength that is no number falls
    // back to the full width, a phase that is none is 0.
    SetDialogText(IDC_WAVELENGTH, "inf");
    EXPECT_DOUBLE_EQ(g_wavelength, 80);
    SetDialogText(IDC_PHASE, "0x10");
    EXPECT_EQ(g_phase, 0.0);
    SetDialogText(IDC_PHASE, "nan");
    EXPECT_EQ(g_phase, 0.0);
    LeaveField(IDC_PHASE);
    EXPECT_EQ(DialogText(IDC_WAVELENGTH), "100.00");
    EXPECT_EQ(DialogText(IDC_PHASE), "0.00");
}

TEST_F(DialogTest, EmptyWavelengthMeansOnePeriodAcrossThePicture)
{
    static const struct {
        int unit;
        const char* shown;
    } CASES[] = {{0, "100.00"}, {1, "80.00"}};
    for (const auto& c : CASES) {
        ChooseUnit(IDC_WAVELENGTH_UNIT, c.unit);
        SetDialogText(IDC_WAVELENGTH, "");
        EXPECT_DOUBLE_EQ(g_wavelength, 80) << c.shown;
        LeaveField(IDC_WAVELENGTH);
        EXPECT_EQ(DialogText(IDC_WAVELENGTH), c.shown);
        SetDialogText(IDC_WAVELENGTH, "0");
        EXPECT_DOUBLE_EQ(g_wavelength, 80) << c.shown;
    }
}

TEST_F(DialogTest, UnitSwitchKeepsThePixelsAndRewritesTheText)
{
    ChooseUnit(IDC_AMPLITUDE_UNIT, 1);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "50.00");
    EXPECT_EQ(ComboText(IDC_AMPLITUDE_UNIT), Localized(StringText(IDS_UNIT_PIXELS)));
    EXPECT_DOUBLE_EQ(g_amplitude, 50);
    EXPECT_FALSE(g_amplitudeInPercent);
    ChooseUnit(IDC_AMPLITUDE_UNIT, 0);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "25.00");
    EXPECT_DOUBLE_EQ(g_amplitude, 50);

    ChooseUnit(IDC_WAVELENGTH_UNIT, 1);
    EXPECT_EQ(DialogText(IDC_WAVELENGTH), "80.00");
    ChooseUnit(IDC_WAVELENGTH_UNIT, 0);
    EXPECT_EQ(DialogText(IDC_WAVELENGTH), "100.00");
}

TEST_F(DialogTest, DirectionSwitchKeepsPercentagesAndPixelValues)
{
    // In percent the texts stay and the pixels follow the other sides.
    Click(IDC_VERTICAL);
    EXPECT_TRUE(g_vertical);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "25.00");
    EXPECT_EQ(DialogText(IDC_WAVELENGTH), "100.00");
    EXPECT_DOUBLE_EQ(g_amplitude, 20);    // 25 % of the width
    EXPECT_DOUBLE_EQ(g_wavelength, 200);  // the full height
    EXPECT_EQ(g_wavedWidth, 120);
    EXPECT_EQ(g_wavedHeight, 200);

    // In pixels the values stay as they are.
    ChooseUnit(IDC_AMPLITUDE_UNIT, 1);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "20.00");
    Click(IDC_HORIZONTAL);
    EXPECT_FALSE(g_vertical);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "20.00");
    EXPECT_DOUBLE_EQ(g_amplitude, 20);
    EXPECT_DOUBLE_EQ(g_wavelength, 80);
    EXPECT_EQ(g_wavedHeight, 240);
}

TEST_F(DialogTest, PhaseIsDegreesWithoutWrapping)
{
    static const struct {
        const char* typed;
        double radians;
        const char* shown;
    } CASES[] = {{"90", PI / 2, "90.00"}, {"400", 400 * PI / 180, "400.00"}, {"-45.5", -45.5 * PI / 180, "-45.50"}};
    for (const auto& c : CASES) {
        SetDialogText(IDC_PHASE, c.typed);
        EXPECT_NEAR(g_phase, c.radians, 1e-12) << c.typed;
        LeaveField(IDC_PHASE);
        EXPECT_EQ(DialogText(IDC_PHASE), c.shown);
    }
}

TEST_F(DialogTest, EnterRewritesAllFieldsAndEscHides)
{
    SetDialogText(IDC_AMPLITUDE, "12.3456");
    SetDialogText(IDC_WAVELENGTH, "50");
    SetDialogText(IDC_PHASE, "30");
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "12.3456");
    Key(IDC_PHASE, VK_RETURN);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "12.35");
    EXPECT_EQ(DialogText(IDC_WAVELENGTH), "50.00");
    EXPECT_EQ(DialogText(IDC_PHASE), "30.00");
    EXPECT_TRUE(IsWindowVisible(g_hWaveDlg));  // OK leaves the dialog open
    EXPECT_EQ(g_wavedHeight, 200 + 49);         // 2 x 24.6912 rounds to 49

    Key(IDC_AMPLITUDE, VK_ESCAPE);
    EXPECT_FALSE(IsWindowVisible(g_hWaveDlg));
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "12.35");
    EXPECT_DOUBLE_EQ(g_wavelength, 40);
}

TEST_F(DialogTest, NegativeValuesPassAsTyped)
{
    SetDialogText(IDC_AMPLITUDE, "-10");
    SetDialogText(IDC_WAVELENGTH, "-50");
    EXPECT_DOUBLE_EQ(g_amplitude, -20);
    EXPECT_DOUBLE_EQ(g_wavelength, -40);
    EXPECT_EQ(g_wavedHeight, 240);
    LeaveField(IDC_WAVELENGTH);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "-10.00");
    EXPECT_EQ(DialogText(IDC_WAVELENGTH), "-50.00");
}

TEST_F(DialogTest, HugeAndOddNumbersKeepTheProgramRunning)
{
    // Values the wave cannot be made of leave the last picture on screen.
    ChooseUnit(IDC_AMPLITUDE_UNIT, 1);
    SetDialogText(IDC_AMPLITUDE, "5");
    ASSERT_EQ(g_wavedHeight, 210);
    static const char* const TYPED[] = {"1e300", "-1e308", "1e999", "-1e999", "1e9"};
    for (const char* typed : TYPED) {
        SetDialogText(IDC_AMPLITUDE, typed);
        Key(IDC_AMPLITUDE, VK_RETURN);
        EXPECT_TRUE(IsWindow(g_hMainWnd)) << typed;
        EXPECT_EQ(g_wavedHeight, 210) << typed;
        CaptureCanvas();
    }
    // The longest rewritten number reads back as the same value.
    SetDialogText(IDC_AMPLITUDE, "1e300");
    Key(IDC_AMPLITUDE, VK_RETURN);
    std::string shown = DialogText(IDC_AMPLITUDE);
    EXPECT_GT(shown.size(), 300u);
    EXPECT_EQ(shown.substr(shown.size() - 3), ".00");
    EXPECT_EQ(strtod(shown.c_str(), NULL), 1e300);
    EXPECT_EQ(g_amplitude, 1e300);

    // And the program goes on with sensible values.
    SetDialogText(IDC_AMPLITUDE, "3");
    EXPECT_EQ(g_wavedHeight, 206);
}

// How much of the dialog's line about a wave too large is drawn, as the line
// paints itself when visible: its pixels other than the dialog's face colour.
int InkOfTooLargeLine()
{
    Pump();
    HWND line = GetDlgItem(g_hWaveDlg, IDC_WAVE_TOO_LARGE);
    RECT client;
    GetClientRect(line, &client);
    if (client.right <= 0 || client.bottom <= 0)
        return 0;
    const DWORD face = ButtonFace();
    void* bits = NULL;
    HBITMAP bitmap = testdib::NewDib(client.right, -client.bottom, 32, &bits);
    std::vector<DWORD> pixels((size_t)client.right * client.bottom, face);
    memcpy(bits, pixels.data(), pixels.size() * 4);
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageA(line, WM_PRINT, (WPARAM)dc, PRF_CHECKVISIBLE | PRF_CLIENT | PRF_ERASEBKGND);
    GdiFlush();
    memcpy(pixels.data(), bits, pixels.size() * 4);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    int ink = 0;
    for (DWORD pixel : pixels)
        ink += (pixel & 0xFFFFFF) != face;
    return ink;
}

// The clipboard holds this text and nothing else.
void PutTextOnClipboard(const char* text)
{
    ASSERT_TRUE(OpenClipboard(g_hMainWnd));
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
    strcpy((char*)GlobalLock(memory), text);
    GlobalUnlock(memory);
    SetClipboardData(CF_TEXT, memory);
    CloseClipboard();
}

std::string ClipboardText()
{
    std::string text;
    if (!OpenClipboard(g_hMainWnd))
        return text;
    HGLOBAL memory = GetClipboardData(CF_TEXT);
    if (memory != NULL) {
        text = (const char*)GlobalLock(memory);
        GlobalUnlock(memory);
    }
    CloseClipboard();
    return text;
}

// A wave that cannot be made for the picture says so under the fields while
// the canvas keeps the last wave; Save As, Save Animation and Copy say so too
// and write nothing, until a wave that can be made hides the line again.
TEST_F(DialogTest, AWaveTooLargeForThePictureSaysSoAndNothingIsWritten)
{
    HWND line = GetDlgItem(g_hWaveDlg, IDC_WAVE_TOO_LARGE);
    ASSERT_NE(line, (HWND)NULL);
    EXPECT_EQ(DialogText(IDC_WAVE_TOO_LARGE), Localized(TextWithId(kWaveSettingTexts, IDC_WAVE_TOO_LARGE)));
    EXPECT_FALSE(IsWindowVisible(line));
    EXPECT_EQ(InkOfTooLargeLine(), 0);
    SetDialogText(IDC_AMPLITUDE, "10");
    ASSERT_EQ(g_wavedHeight, 240);
    Capture before = CaptureCanvas();

    // 1e9 % of 200 pixels: a picture taller than any there can be. The typed
    // text stays, and so does the wave before it; a zoom renders it again.
    SetDialogText(IDC_AMPLITUDE, "1e9");
    Command(IDM_ZOOM200);
    Command(IDM_ZOOM100);
    EXPECT_TRUE(g_waveTooLarge);
    EXPECT_TRUE(IsWindowVisible(line));
    EXPECT_GT(InkOfTooLargeLine(), 20);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "1e9");
    EXPECT_EQ(g_wavedHeight, 240);
    EXPECT_TRUE(CaptureCanvas().pixels == before.pixels);

    // Every way of writing the picture out says so at once, before any dialog.
    std::string still = TestFolder() + "too-large.bmp", moving = TestFolder() + "too-large.png";
    DeleteFileA(still.c_str());
    DeleteFileA(moving.c_str());
    PutTextOnClipboard("kept");
    const std::string tooLarge = Localized(StringText(IDS_WAVE_TOO_LARGE));
    auto tooLargeBox = [tooLarge](HWND dialog, const ModalSeen& seen) {
        EXPECT_EQ(seen.text, tooLarge);
        EXPECT_EQ(seen.icon, LoadIconA(NULL, IDI_HAND));
        EXPECT_EQ(seen.owner, g_hMainWnd);
        PressButton(dialog, IDOK);
    };
    for (int command : {IDM_SAVEAS, IDM_SAVEANIMATION, IDM_COPY}) {
        SCOPED_TRACE(command);
        ExpectModal(tooLargeBox);
        Command(command);
        Pump();
        EXPECT_EQ(PendingAnswers(), 0u);
    }
    ExpectModal(tooLargeBox);
    EXPECT_FALSE(SavePicture(still.c_str()));
    ExpectModal(tooLargeBox);
    EXPECT_FALSE(SaveAnimation(moving.c_str()));
    EXPECT_EQ(SeenModals().size(), 5u);
    EXPECT_TRUE(UnexpectedModals().empty());
    EXPECT_FALSE(FileExists(still));
    EXPECT_FALSE(FileExists(moving));
    EXPECT_EQ(ClipboardText(), "kept");
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));

    // A wave that can be made again: the line goes and the wave saves.
    SetDialogText(IDC_AMPLITUDE, "5");
    EXPECT_FALSE(g_waveTooLarge);
    EXPECT_FALSE(IsWindowVisible(line));
    EXPECT_EQ(InkOfTooLargeLine(), 0);
    EXPECT_EQ(g_wavedHeight, 220);
    EXPECT_TRUE(SavePicture(still.c_str()));
    EXPECT_TRUE(FileExists(still));
}

// Typing in the dialog, one keystroke after another: each wave is written into
// the picture shown before the last one when it has the same size, and the
// canvas then shows exactly what a wave into a new picture shows.
class KeystrokeTest : public ShellTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(StartProgram(), 0);
        SetCanvasClientSize(320, 320);
        HBITMAP picture = MakePicture(90, 120, 24, [](int x, int y) {
            return 0xFF000000u | (DWORD)(x * 2) << 16 | (DWORD)(y * 2) << 8 | (DWORD)((x * 7 + y * 13) & 255);
        });
        ASSERT_TRUE(OpenPicture(SaveTestBmp("keys.bmp", picture).c_str()));
        DeleteObject(picture);
        Pump();
    }
};

// The waved picture's bytes.
std::vector<BYTE> Bytes(HBITMAP bitmap)
{
    BITMAP bm;
    ZeroMemory(&bm, sizeof bm);
    GetObjectA(bitmap, sizeof bm, &bm);
    const BYTE* bits = (const BYTE*)bm.bmBits;
    return bits ? std::vector<BYTE>(bits, bits + (size_t)bm.bmWidthBytes * bm.bmHeight) : std::vector<BYTE>();
}

// The canvas and the waved picture after a keystroke against a wave of the
// same values into a new picture, shown the same way.
void ExpectFreshWave(const char* typed)
{
    Capture shown = CaptureCanvas();
    Wave wave = {g_amplitude, g_wavelength, g_phase, g_vertical, g_smooth};
    HBITMAP fresh = WaveBitmapWith(g_hbmSource, &wave, NULL);
    ASSERT_NE(fresh, (HBITMAP)NULL) << typed;
    EXPECT_EQ(Bytes(g_hbmWaved), Bytes(fresh)) << typed;
    HBITMAP typedWave = g_hbmWaved;
    g_hbmWaved = fresh;
    InvalidateRect(g_hCanvasWnd, NULL, TRUE);
    Capture want = CaptureCanvas();
    g_hbmWaved = typedWave;
    InvalidateRect(g_hCanvasWnd, NULL, TRUE);
    DeleteObject(fresh);
    EXPECT_TRUE(shown.pixels == want.pixels) << typed;
}

TEST_F(KeystrokeTest, EveryKeystrokeShowsTheFreshWave)
{
    static const struct {
        int id;
        const char* text;
        bool sameSize;  // as the wave before
    } KEYS[] = {
        {IDC_PHASE, "1", true},      {IDC_PHASE, "15", true},      {IDC_PHASE, "150", true},
        {IDC_AMPLITUDE, "1", false}, {IDC_AMPLITUDE, "12", false}, {IDC_WAVELENGTH, "5", true},
        {IDC_WAVELENGTH, "50", true}, {IDC_PHASE, "-3", true},     {IDC_AMPLITUDE, "1", false},
        {IDC_PHASE, "90", true},
    };
    for (const auto& key : KEYS) {
        HBITMAP shownBefore = g_hbmWaved, spareBefore = g_hbmSpare;
        SetDialogText(key.id, key.text);
        ExpectFreshWave(key.text);
        ASSERT_NE(g_hbmWaved, shownBefore) << key.text;
        if (key.sameSize) {
            // Double buffering: the picture shown before is the spare now, and
            // the wave went into the spare there was.
            EXPECT_EQ(g_hbmSpare, shownBefore) << key.text;
            if (spareBefore != NULL) {
                EXPECT_EQ(g_hbmWaved, spareBefore) << key.text;
            }
        } else {
            // A wave of another size keeps neither picture of the old size.
            EXPECT_EQ(g_hbmSpare, (HBITMAP)NULL) << key.text;
        }
        EXPECT_EQ(GetObjectType(shownBefore), key.sameSize ? (DWORD)OBJ_BITMAP : 0u) << key.text;
    }
}

TEST_F(KeystrokeTest, DirectionAndZoomGiveTheFreshWaveToo)
{
    SetDialogText(IDC_PHASE, "10");
    SetDialogText(IDC_PHASE, "20");
    ASSERT_NE(g_hbmSpare, (HBITMAP)NULL);
    Click(IDC_VERTICAL);
    ExpectFreshWave("vertical");
    EXPECT_EQ(g_hbmSpare, (HBITMAP)NULL);
    SetDialogText(IDC_PHASE, "30");
    Command(IDM_ZOOM200);
    ExpectFreshWave("zoom 200 %");
    SetDialogText(IDC_PHASE, "40");
    ExpectFreshWave("zoomed, phase 40");
}

TEST_F(KeystrokeTest, AFailedWaveKeepsThePictureAndTheSpare)
{
    SetDialogText(IDC_PHASE, "10");
    SetDialogText(IDC_PHASE, "20");
    HBITMAP shown = g_hbmWaved, spare = g_hbmSpare;
    ASSERT_NE(spare, (HBITMAP)NULL);
    const std::vector<BYTE> shownBytes = Bytes(shown), spareBytes = Bytes(spare);
    Capture before = CaptureCanvas();
    SetDialogText(IDC_WAVELENGTH, "1e-320");  // an angle beyond any sine
    EXPECT_EQ(g_hbmWaved, shown);
    EXPECT_EQ(g_hbmSpare, spare);
    EXPECT_EQ(Bytes(shown), shownBytes);
    EXPECT_EQ(Bytes(spare), spareBytes);
    EXPECT_TRUE(CaptureCanvas().pixels == before.pixels);
    SetDialogText(IDC_WAVELENGTH, "100");
    ExpectFreshWave("wavelength 100");
}

TEST_F(KeystrokeTest, AnotherPictureReleasesTheSpare)
{
    SetDialogText(IDC_PHASE, "10");
    SetDialogText(IDC_PHASE, "20");
    HBITMAP spare = g_hbmSpare;
    ASSERT_NE(spare, (HBITMAP)NULL);
    ASSERT_TRUE(OpenPicture(SolidBmp("other.bmp", 90, 120, 0x406080).c_str()));
    EXPECT_EQ(GetObjectType(spare), 0u);
    EXPECT_EQ(g_hbmSpare, (HBITMAP)NULL);
    SetDialogText(IDC_PHASE, "5");
    ExpectFreshWave("the other picture");
}

// The check box starts unticked; ticking it re-renders at once with the
// smooth wave, which every keystroke after it keeps (through the spare),
// unticking gives the whole-pixel wave back, and an open unticks it.
TEST_F(KeystrokeTest, SmoothEdgesRenderAtOnceAndAnOpenUnticksThem)
{
    HWND box = GetDlgItem(g_hWaveDlg, IDC_SMOOTH);
    ASSERT_NE(box, (HWND)NULL);
    EXPECT_EQ(Localized(TextWithId(kWaveSettingTexts, IDC_SMOOTH)), DialogText(IDC_SMOOTH));
    EXPECT_FALSE(g_smooth);
    EXPECT_EQ(IsDlgButtonChecked(g_hWaveDlg, IDC_SMOOTH), (UINT)BST_UNCHECKED);
    const std::vector<BYTE> whole = Bytes(g_hbmWaved);

    Click(IDC_SMOOTH);
    EXPECT_TRUE(g_smooth);
    EXPECT_EQ(IsDlgButtonChecked(g_hWaveDlg, IDC_SMOOTH), (UINT)BST_CHECKED);
    ExpectFreshWave("ticked");
    EXPECT_NE(whole, Bytes(g_hbmWaved)) << "the smooth wave looks like the whole-pixel one";
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "25.00");  // the rest of the wave stays

    for (const char* phase : {"10", "20", "30"}) {
        SetDialogText(IDC_PHASE, phase);
        EXPECT_TRUE(g_smooth) << phase;
        ExpectFreshWave(phase);
    }
    Click(IDC_VERTICAL);
    EXPECT_TRUE(g_smooth);
    ExpectFreshWave("vertical");

    Click(IDC_SMOOTH);
    EXPECT_FALSE(g_smooth);
    ExpectFreshWave("unticked");

    Click(IDC_SMOOTH);
    ASSERT_TRUE(g_smooth);
    ASSERT_TRUE(OpenPicture(SolidBmp("after.bmp", 90, 120, 0x406080).c_str()));
    EXPECT_FALSE(g_smooth);
    EXPECT_EQ(IsDlgButtonChecked(g_hWaveDlg, IDC_SMOOTH), (UINT)BST_UNCHECKED);
    ExpectFreshWave("opened");
}

// The check box's mnemonic works from any field of the dialog, both ways.
TEST_F(KeystrokeTest, TheSmoothMnemonicTicksTheBox)
{
    for (bool ticked : {true, false}) {
        HWND field = GetDlgItem(g_hWaveDlg, IDC_PHASE);
        SetFocus(field);
        PostMessageA(field, WM_SYSCHAR, 's', 0x20000001);  // Alt+S
        Pump();
        EXPECT_EQ(ticked, g_smooth != FALSE);
        EXPECT_EQ(IsDlgButtonChecked(g_hWaveDlg, IDC_SMOOTH), ticked ? (UINT)BST_CHECKED : (UINT)BST_UNCHECKED);
        ExpectFreshWave(ticked ? "Alt+S" : "Alt+S again");
    }
}

}  // namespace
