// The Wave Setting dialog draws its labels in a font that has the glyphs of
// the run's language: seen through PrintWindow, the first
// letters of a label are shapes that differ from each other. A missing font
// draws every character as the same box, or nothing at all.
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/shell/shell_support.h"

namespace {

class GlyphsTest : public ShellTest {
protected:
    void SetUp() override { ASSERT_EQ(StartProgram({SolidBmp("glyphs.bmp", 60, 40, 0x2060A0)}), 0); }
};

// A window as PrintWindow draws it, its frame included (0x00RRGGBB, top row first).
Capture CaptureWindow(HWND window)
{
    RECT frame;
    GetWindowRect(window, &frame);
    return PrintCapture(window, frame.right - frame.left, frame.bottom - frame.top, 0, 0x00FFFFFF);
}

// A pixel of text: dark, where the faces behind the labels are light.
bool Ink(DWORD pixel)
{
    int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return r < 0x70 && g < 0x70 && b < 0x70;
}

// The glyphs inside rect (window coordinates), left to right: runs of columns
// with ink, each given as its ink cut to the rows it covers.
std::vector<std::string> Glyphs(const Capture& capture, RECT rect)
{
    std::vector<std::string> glyphs;
    auto column_has_ink = [&](int x) {
        for (int y = rect.top; y < rect.bottom; y++)
            if (Ink(capture.At(x, y)))
                return true;
        return false;
    };
    int x = rect.left;
    while (x < rect.right) {
        if (!column_has_ink(x)) {
            x++;
            continue;
        }
        int left = x;
        while (x < rect.right && column_has_ink(x))
            x++;
        int top = rect.bottom, bottom = rect.top;
        for (int y = rect.top; y < rect.bottom; y++)
            for (int c = left; c < x; c++)
                if (Ink(capture.At(c, y))) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
        std::string shape = std::to_string(x - left) + "x" + std::to_string(bottom - top) + ":";
        for (int y = top; y < bottom; y++)
            for (int c = left; c < x; c++)
                shape += Ink(capture.At(c, y)) ? '#' : '.';
        glyphs.push_back(shape);
    }
    return glyphs;
}

// Checks that the label's first four glyphs hold at least three shapes.
void ExpectDistinctGlyphs(const std::vector<std::string>& glyphs, const char* label)
{
    ASSERT_GE(glyphs.size(), 4u) << label << " draws " << glyphs.size() << " glyphs";
    std::set<std::string> shapes(glyphs.begin(), glyphs.begin() + 4);
    EXPECT_GE(shapes.size(), 3u) << label << ": its first four glyphs are " << shapes.size()
                                 << " shapes; is the font missing?";
}

// The Direction group's title: "Direction", "波の向き", drawn over the top
// of its frame.
TEST_F(GlyphsTest, TheWaveSettingDialogDrawsItsGroupTitleInAFontThatHasThem)
{
    HWND group = FindWindowExA(g_hWaveDlg, NULL, "Button", Localized("Direction", "波の向き").c_str());
    ASSERT_NE(group, (HWND)NULL);
    ASSERT_TRUE(IsWindowVisible(g_hWaveDlg));
    // The rows of the title: the height of a line in the dialog's font.
    HDC dc = GetDC(group);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(group, WM_GETFONT, 0, 0));
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(group, dc);
    Capture capture = CaptureWindow(group);
    RECT title = {0, 0, capture.width, std::min((int)metrics.tmHeight, capture.height)};
    ExpectDistinctGlyphs(Glyphs(capture, title), Localized("Direction", "波の向き").c_str());
}

// The Cancel button of the Wave Setting dialog: "Cancel", "キャンセル", in
// the dialog's own face (MS Shell Dlg, ＭＳ Ｐゴシック).
TEST_F(GlyphsTest, TheWaveSettingDialogDrawsItsLabelsInAFontThatHasThem)
{
    HWND button = GetDlgItem(g_hWaveDlg, IDCANCEL);
    ASSERT_NE(button, (HWND)NULL);
    ASSERT_EQ(WindowText(button), Localized(TextWithId(kWaveSettingTexts, IDCANCEL)));
    ASSERT_TRUE(IsWindowVisible(g_hWaveDlg));
    Capture capture = CaptureWindow(button);
    // Inside the button's edges.
    RECT inside = {4, 4, capture.width - 4, capture.height - 4};
    ExpectDistinctGlyphs(Glyphs(capture, inside), Localized(TextWithId(kWaveSettingTexts, IDCANCEL)).c_str());
}

}  // namespace
