// View > Play: the wave in motion on the canvas with Save Animation's frames
// and time per frame, its mark, what stops it, and its keeping time: frames
// that cannot be ready in time are skipped, and nothing is shown after a stop.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/workers.h"
#include "road/road.h"
#include "shell/res/resource.h"
#include "shell/shell.h"
#include "tests/shell/shell_support.h"

namespace {

const int CANVAS_W = 200, CANVAS_H = 150;

class PlayTest : public ShellTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(StartProgram(), 0);
        SetCanvasClientSize(CANVAS_W, CANVAS_H);
    }
};

// A picture whose columns and rows all differ, half of it see-through, so
// that every phase of the wave looks different and the frames show over the
// checkerboard.
std::string OpenGradient(const char* name)
{
    std::string path = TestFolder() + name;
    HBITMAP picture = MakePicture(60, 40, 32, [](int x, int y) {
        DWORD alpha = x < 20 ? 0x60u : 0xFFu;
        return (alpha << 24) | ((x * 4) << 16) | ((y * 6) << 8) | 0x40u;
    });
    DeleteFileA(path.c_str());
    EXPECT_TRUE(SavePngFile(path.c_str(), picture, 0));
    DeleteObject(picture);
    EXPECT_TRUE(OpenPicture(path.c_str()));
    Pump();
    return path;
}

// The canvas as it is now, without running any message first: the frame on
// show stays the one g_playSlot names.
Capture CanvasNow()
{
    SIZE size = CanvasClientSize();
    return PrintCapture(g_hCanvasWnd, size.cx, size.cy, PW_CLIENTONLY, 0x00FF00FF);
}

bool SamePixels(const Capture& a, const Capture& b) { return a.pixels == b.pixels; }

// Waits for the next frame of the play; false when none comes within 5 s.
bool NextFrame()
{
    const int shown = g_playFrames;
    return PumpUntil([shown] { return g_playFrames != shown || !IsPlaying(); }, 5000) && IsPlaying();
}

TEST_F(PlayTest, PlayIsGreyWithoutAPictureAndMarkedWhilePlaying)
{
    EXPECT_TRUE(ItemState(IDM_PLAY).grayed);
    Command(IDM_PLAY);
    EXPECT_FALSE(IsPlaying());

    OpenGradient("mark.png");
    EXPECT_FALSE(ItemState(IDM_PLAY).grayed);
    EXPECT_FALSE(ItemState(IDM_PLAY).checked);
    Command(IDM_PLAY);
    EXPECT_TRUE(IsPlaying());
    EXPECT_TRUE(ItemState(IDM_PLAY).checked);
    Command(IDM_PLAY);
    EXPECT_FALSE(IsPlaying());
    EXPECT_FALSE(ItemState(IDM_PLAY).checked);
}

// Frame k shows the wave at the phase + k x 360 / frames degrees, round and
// round, over the checkerboard as the still wave shows; the dialog's phase
// and g_phase stay as they were, and a stop shows the still wave again.
TEST_F(PlayTest, EachFrameShowsItsPhaseRoundAndRound)
{
    OpenGradient("frames.png");
    SetDialogText(IDC_PHASE, "30");
    const int FRAMES = 4;
    g_animation.frames = FRAMES;
    g_animation.delay = 40;

    // The still wave at each frame's phase.
    std::vector<Capture> expected;
    for (const char* phase : {"30", "120", "210", "300"}) {
        SetDialogText(IDC_PHASE, phase);
        expected.push_back(CaptureCanvas());
    }
    SetDialogText(IDC_PHASE, "30");
    for (int k = 1; k < FRAMES; k++)
        ASSERT_FALSE(SamePixels(expected[k], expected[0])) << k;
    const double phase = g_phase;
    const std::string typed = DialogText(IDC_PHASE);

    Command(IDM_PLAY);
    ASSERT_TRUE(IsPlaying());
    long long lastSlot = 0;
    int seen = 0;
    while (lastSlot < 2 * FRAMES) {
        ASSERT_TRUE(NextFrame());
        Capture shot = CanvasNow();
        const long long slot = g_playSlot;
        SCOPED_TRACE(::testing::Message() << "slot " << slot);
        EXPECT_GT(slot, lastSlot);
        EXPECT_TRUE(SamePixels(shot, expected[slot % FRAMES]));
        EXPECT_EQ(DialogText(IDC_PHASE), typed);
        EXPECT_EQ(g_phase, phase);
        lastSlot = slot;
        seen++;
    }
    EXPECT_GE(seen, 2);

    Command(IDM_PLAY);
    EXPECT_FALSE(IsPlaying());
    EXPECT_EQ(g_hbmFrame, (HBITMAP)NULL);
    EXPECT_TRUE(SamePixels(CaptureCanvas(), expected[0]));
    EXPECT_EQ(g_phase, phase);
}

// The zoom and the background do not stop it; its frames follow them.
TEST_F(PlayTest, ZoomAndBackgroundKeepItPlaying)
{
    OpenGradient("keep.png");
    Command(IDM_PLAY);
    Command(IDM_ZOOM200);
    Command(IDM_TRANSPARENT);  // white
    ASSERT_TRUE(NextFrame());
    ASSERT_TRUE(NextFrame());
    EXPECT_TRUE(IsPlaying());
    // The see-through left part over white, at 200 %.
    Capture shot = CanvasNow();
    const int x0 = (CANVAS_W - g_wavedWidth * 2) / 2;
    int shown = 0, checker = 0;
    for (int y = 0; y < shot.height; y++) {
        shown += shot.At(x0 + 2, y) != ButtonFace();
        checker += shot.At(x0 + 2, y) == 0xC0C0C0;
    }
    EXPECT_GT(shown, 40);
    EXPECT_EQ(checker, 0);
    Command(IDM_PLAY);
}

// Every one of these ends the play; the still wave shows again and no frame
// that was on its way shows after.
TEST_F(PlayTest, EachStopConditionEndsThePlay)
{
    const std::string picture = OpenGradient("stop.png");
    const std::string other = SolidBmp("stop-other.bmp", 30, 20, 0x00FF00);
    const struct {
        const char* name;
        std::function<void()> act;
    } STOPS[] = {
        {"Play again", [] { Command(IDM_PLAY); }},
        {"a phase typed", [] { SetDialogText(IDC_PHASE, "45"); }},
        {"an amplitude typed", [] { SetDialogText(IDC_AMPLITUDE, "10"); }},
        {"the direction", [] {
             SendDlgItemMessageA(g_hWaveDlg, IDC_VERTICAL, BM_CLICK, 0, 0);
             Pump();
         }},
        {"smooth edges", [] {
             SendDlgItemMessageA(g_hWaveDlg, IDC_SMOOTH, BM_CLICK, 0, 0);
             Pump();
         }},
        {"a picture opened", [&] { ASSERT_TRUE(OpenPicture(other.c_str())); }},
        {"a drop", [&] {
             SendMessageA(g_hMainWnd, WM_DROPFILES, (WPARAM)MakeDrop({picture}), 0);
             Pump();
         }},
        {"the Open dialog, cancelled", [] {
             ExpectModal(Press(IDCANCEL));
             Command(IDM_OPEN);
         }},
        {"the Save As dialog, cancelled", [] {
             ExpectModal(Press(IDCANCEL));
             Command(IDM_SAVEAS);
         }},
        {"the Save Animation dialog, cancelled", [] {
             ExpectModal(Press(IDCANCEL));
             Command(IDM_SAVEANIMATION);
         }},
        {"Paste with nothing to paste", [] {
             ASSERT_TRUE(OpenClipboard(g_hMainWnd));
             EmptyClipboard();
             CloseClipboard();
             Command(IDM_PASTE);
         }},
    };
    for (const auto& stop : STOPS) {
        SCOPED_TRACE(stop.name);
        ASSERT_TRUE(OpenPicture(picture.c_str()));
        Pump();
        const Capture still = CaptureCanvas();
        g_animation.delay = 20;
        Command(IDM_PLAY);
        ASSERT_TRUE(NextFrame());
        ASSERT_TRUE(NextFrame());
        stop.act();
        EXPECT_FALSE(IsPlaying());
        EXPECT_FALSE(ItemState(IDM_PLAY).checked);
        EXPECT_EQ(g_hbmFrame, (HBITMAP)NULL);
        const int shown = g_playFrames;
        PumpFor(150);
        EXPECT_EQ(g_playFrames, shown);
        EXPECT_EQ(g_hbmFrame, (HBITMAP)NULL);
        if (stop.name == STOPS[0].name) {
            EXPECT_TRUE(SamePixels(CaptureCanvas(), still));
        }
    }
}

// A picture that waves slower than the time per frame plays fewer frames:
// each frame is planned for a slot still ahead, none is shown before its
// time, and the slots skipped are never shown late. Closing the window
// waits for the frame being made. One worker thread makes the wave slow.
TEST_F(PlayTest, FramesThatCannotBeReadyInTimeAreSkipped)
{
    SetWorkerCount(1);
    HBITMAP large = MakePicture(3000, 2000, 32, [](int x, int y) { return 0xFF000000u | (x * 7 + y * 13); });
    ASSERT_TRUE(OpenLoadedPicture(large, FORMAT_PNG, 0, COLOR_NONE, NULL, "", GetCursor()));
    SendDlgItemMessageA(g_hWaveDlg, IDC_SMOOTH, BM_CLICK, 0, 0);  // slower still
    Pump();
    ASSERT_TRUE(g_smooth);
    g_animation.frames = 24;
    g_animation.delay = ANIMATION_DELAY_MIN;

    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Command(IDM_PLAY);
    std::vector<long long> slots;
    while (slots.size() < 4) {
        ASSERT_TRUE(NextFrame());
        slots.push_back(g_playSlot);
        QueryPerformanceCounter(&now);
        const double elapsed = (double)(now.QuadPart - start.QuadPart) * 1000 / (double)frequency.QuadPart;
        EXPECT_LE(g_playFrames, (int)(elapsed / ANIMATION_DELAY_MIN) + 1) << elapsed << " ms";
    }
    bool skipped = false;
    for (size_t i = 1; i < slots.size(); i++) {
        EXPECT_GT(slots[i], slots[i - 1]);
        skipped = skipped || slots[i] > slots[i - 1] + 1;
    }
    EXPECT_TRUE(skipped) << "every frame of a 6-megapixel smooth wave on one thread was ready within 20 ms";

    Command(IDM_PLAY);
    const int shown = g_playFrames;
    PumpFor(300);
    EXPECT_EQ(g_playFrames, shown);

    // Closing while a frame is being made.
    Command(IDM_PLAY);
    ASSERT_TRUE(IsPlaying());
    DestroyWindow(g_hMainWnd);
    EXPECT_FALSE(IsPlaying());
    SetWorkerCount(0);
}

}  // namespace
