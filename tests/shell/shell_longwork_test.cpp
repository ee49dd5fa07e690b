// Long work beside the message loop: the main window answers while a large
// picture is saved, the progress window comes only for work that lasts, and
// Cancel (the button, Escape, closing the window) stops the work and leaves
// the files and the picture as they were.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "imaging/workers.h"
#include "road/road.h"
#include "shell/res/resource.h"
#include "shell/shell.h"
#include "tests/shell/shell_support.h"

namespace {

// One worker thread makes the codecs slow enough for the work to be seen
// under way; what they write is the same with any number.
class LongWorkTest : public ShellTest {
protected:
    void SetUp() override
    {
        m_workers = GetWorkerCount();
        SetWorkerCount(1);
        ASSERT_EQ(StartProgram(), 0);
    }
    void TearDown() override
    {
        SetWorkerCount(m_workers);
        ShellTest::TearDown();
    }
    int m_workers = 0;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own for one case, with backslashes as a user's paths have.
std::string CaseFolder(const char* name)
{
    std::string dir = FreshDir(name);
    for (char& c : dir)
        if (c == '/')
            c = '\\';
    return dir + "\\";
}

// A picture of noise, which no codec makes short work of, opened as a
// picture without a file.
void OpenNoise(int width, int height)
{
    HBITMAP picture = MakePicture(width, height, 32, [](int x, int y) {
        DWORD h = (DWORD)x * 2654435761u ^ (DWORD)y * 40503u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return 0xFF000000u | (h & 0xFFFFFFu);
    });
    ASSERT_NE(picture, (HBITMAP)NULL);
    ASSERT_TRUE(OpenLoadedPicture(picture, FORMAT_PNG, 0, COLOR_NONE, NULL, "", GetCursor()));
}

// Large enough that saving it as PNG lasts well beyond the progress
// window's half second, even on a fast machine.
const int kLargeWidth = 4000, kLargeHeight = 3000;

// Calls step() from a timer of the test's thread every few milliseconds, so
// inside the long work's own loop, until it returns true.
std::function<bool()> s_step;
UINT_PTR s_stepTimer = 0;
void CALLBACK StepTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (s_step && s_step()) {
        s_step = nullptr;
        KillTimer(NULL, s_stepTimer);
        s_stepTimer = 0;
    }
}
void DuringWork(std::function<bool()> step)
{
    s_step = std::move(step);
    s_stepTimer = SetTimer(NULL, 0, 10, StepTimerProc);
    ASSERT_NE(s_stepTimer, (UINT_PTR)0);
}
void EndSteps()
{
    if (s_stepTimer)
        KillTimer(NULL, s_stepTimer);
    s_stepTimer = 0;
    s_step = nullptr;
}

bool ProgressShown() { return g_hProgressDlg != NULL && IsWindowVisible(g_hProgressDlg); }

// The end of the long work, as the window's thread takes it from its queue.
std::atomic<bool> s_workEnded(false);
LRESULT CALLBACK SeeWorkEndProc(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* msg = (const MSG*)lParam;
    if (code == HC_ACTION && msg->message == WM_LONGWORKDONE)
        s_workEnded = true;
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// From another thread, from its making until the long work has ended: asks
// the main window again and again whether it answers within 100 ms. The
// command's own steps before the work count too; what comes after the work
// (the progress window's close) does not.
class WindowPoller {
public:
    WindowPoller()
    {
        s_workEnded = false;
        m_hook = SetWindowsHookExA(WH_GETMESSAGE, SeeWorkEndProc, NULL, GetCurrentThreadId());
        HWND main = g_hMainWnd;
        m_thread = std::thread([this, main] {
            while (!m_stop && !s_workEnded) {
                DWORD_PTR result;
                const bool answered = SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 100, &result) != 0;
                if (m_stop)
                    break;
                polls++;
                if (!answered)
                    unanswered++;
                Sleep(5);
            }
        });
    }
    ~WindowPoller() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_hook != NULL)
            UnhookWindowsHookEx(m_hook);
        m_hook = NULL;
    }
    std::atomic<int> polls{0}, unanswered{0};

private:
    std::atomic<bool> m_stop{false};
    HHOOK m_hook = NULL;
    std::thread m_thread;
};

std::string ProgressText() { return WindowText(GetDlgItem(g_hProgressDlg, IDC_PROGRESS_TEXT)); }

TEST_F(LongWorkTest, LargeSaveLeavesTheWindowAnsweringAndShowsItsProgress)
{
    OpenNoise(kLargeWidth, kLargeHeight);
    const std::string path = CaseFolder("large") + "holiday.png";

    // From another thread: the main window answers within 100 ms all the
    // while the work runs.
    WindowPoller poller;

    // Inside: the progress window with the file's name, a bar that moves,
    // Cancel; the commands that would change the picture are grey, while
    // the view's own ones stay.
    std::string text, cancel;
    int barMoves = 0;
    LRESULT lastPos = -1;
    MenuState open = {}, paste = {}, zoomIn = {}, about = {};
    HWND owner = NULL;
    DuringWork([&] {
        if (!ProgressShown())
            return false;
        if (text.empty()) {
            text = ProgressText();
            cancel = WindowText(GetDlgItem(g_hProgressDlg, IDCANCEL));
            owner = GetWindow(g_hProgressDlg, GW_OWNER);
            open = ItemState(IDM_OPEN);
            paste = ItemState(IDM_SAVEAS);
            zoomIn = ItemState(IDM_ZOOMIN);
            about = ItemState(IDM_ABOUT);
            Command(IDM_OPEN);  // refused: no Open dialog comes
        }
        LRESULT pos = SendDlgItemMessageA(g_hProgressDlg, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0);
        if (pos != lastPos) {
            barMoves++;
            lastPos = pos;
        }
        return false;
    });
    EXPECT_TRUE(SavePicture(path.c_str()));
    EndSteps();
    poller.Stop();

    EXPECT_GT(poller.polls, 0);
    EXPECT_EQ(poller.unanswered, 0) << "of " << poller.polls << " polls";
    EXPECT_EQ(text, Localized("Saving holiday.png…", "holiday.png を保存しています…"));
    EXPECT_EQ(cancel, Localized("Cancel", "キャンセル"));
    EXPECT_EQ(owner, g_hMainWnd);
    EXPECT_GE(barMoves, 2) << "the bar follows the work";
    EXPECT_TRUE(open.grayed && paste.grayed && zoomIn.grayed);
    EXPECT_FALSE(about.grayed);
    EXPECT_TRUE(UnexpectedModals().empty()) << "a command ran during the work";

    // Afterwards: no progress window, the commands back, and the file what the
    // road writes.
    EXPECT_EQ(g_hProgressDlg, (HWND)NULL);
    EXPECT_FALSE(ItemState(IDM_OPEN).grayed);
    EXPECT_TRUE(IsWindowEnabled(g_hWaveDlg));
    const std::string expected = CaseFolder("large-road") + "holiday.png";
    SaveSettings settings = ProgramSaveSettings(0, COLOR_NONE);
    ASSERT_TRUE(SavePictureFile(FORMAT_PNG, expected.c_str(), g_hbmWaved, &settings));
    EXPECT_TRUE(ReadAll(path) == ReadAll(expected));
}

// The saves that write a composite rather than the waved picture itself:
// JPEG flattens over white, any format over the background colour.
struct CompositeCase {
    const char* name;
    ImageFormat format;
    COLORREF background;
};
const CompositeCase kCompositeCases[] = {
    {"photo.jpg", FORMAT_JPEG, COLOR_NONE},
    {"over.png", FORMAT_PNG, RGB(40, 90, 160)},
};

TEST_F(LongWorkTest, CompositeSaveLeavesTheWindowAnsweringAndWritesTheComposite)
{
    OpenNoise(kLargeWidth, kLargeHeight);
    for (const CompositeCase& c : kCompositeCases) {
        SCOPED_TRACE(c.name);
        const std::string path = CaseFolder("composite") + c.name;
        g_background = c.background;

        // The flatten is part of the work: the window answers from the
        // command's start to the work's end.
        WindowPoller poller;
        EXPECT_TRUE(SavePicture(path.c_str()));
        poller.Stop();
        EXPECT_GT(poller.polls, 0);
        EXPECT_EQ(poller.unanswered, 0) << "of " << poller.polls << " polls";
        EXPECT_TRUE(UnexpectedModals().empty());

        // The bytes of the road's save of the same composite.
        const std::string expected = CaseFolder("composite-road") + c.name;
        HBITMAP composite = CompositeForSaving(g_hbmWaved, c.format, c.background);
        ASSERT_NE(composite, (HBITMAP)NULL);
        EXPECT_NE(composite, g_hbmWaved);
        SaveSettings settings = ProgramSaveSettings(0, COLOR_NONE);
        ASSERT_TRUE(SavePictureFile(c.format, expected.c_str(), composite, &settings));
        DeleteObject(composite);
        EXPECT_TRUE(ReadAll(path) == ReadAll(expected));
        EXPECT_EQ(g_background, c.background) << "the save leaves the background as it was";
    }
}

TEST_F(LongWorkTest, CancelledCompositeSaveLeavesTheOldFileAsItWas)
{
    OpenNoise(kLargeWidth, kLargeHeight);
    for (const CompositeCase& c : kCompositeCases) {
        SCOPED_TRACE(c.name);
        const std::string dir = CaseFolder("composite-cancel");
        const std::string path = dir + c.name;
        {
            std::ofstream out(path, std::ios::binary);
            out << "the old bytes, which must stay";
        }
        g_background = c.background;

        // The cancel comes as soon as the work is under way, while the
        // composite is being made.
        DuringWork([] {
            if (!IsLongWorkRunning())
                return false;
            CancelLongWork();
            return true;
        });
        ForgetModals();
        EXPECT_FALSE(SavePicture(path.c_str())) << "the save ended before its cancel could come";
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANCELLED);
        EndSteps();
        EXPECT_TRUE(UnexpectedModals().empty()) << "a cancel is no failure to report";
        EXPECT_TRUE(ReadAll(path) == "the old bytes, which must stay");
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{c.name}) << "no temporary file stays";
        EXPECT_EQ(g_hProgressDlg, (HWND)NULL);
    }
}

// How each case stops the work once the progress window shows.
enum class StopBy { Button, Escape };

TEST_F(LongWorkTest, CancelledSaveLeavesTheOldFileAsItWas)
{
    OpenNoise(kLargeWidth, kLargeHeight);
    for (StopBy by : {StopBy::Button, StopBy::Escape}) {
        SCOPED_TRACE(by == StopBy::Button ? "the button" : "Escape");
        const std::string dir = CaseFolder(by == StopBy::Button ? "cancel-button" : "cancel-escape");
        const std::string path = dir + "old.png";
        {
            std::ofstream out(path, std::ios::binary);
            out << "the old bytes, which must stay";
        }
        DuringWork([by] {
            if (!ProgressShown())
                return false;
            HWND button = GetDlgItem(g_hProgressDlg, IDCANCEL);
            if (by == StopBy::Button) {
                SendMessageA(button, BM_CLICK, 0, 0);
            } else {
                SetFocus(button);
                PostMessageA(button, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            }
            return true;
        });
        ForgetModals();
        EXPECT_FALSE(SavePicture(path.c_str()));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANCELLED);
        EndSteps();
        EXPECT_TRUE(UnexpectedModals().empty()) << "a cancel is no failure to report";
        EXPECT_TRUE(ReadAll(path) == "the old bytes, which must stay");
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"old.png"}) << "no temporary file stays";
        EXPECT_EQ(g_hProgressDlg, (HWND)NULL);
    }
}

TEST_F(LongWorkTest, CancelledOpenKeepsThePictureOnScreen)
{
    // A large picture in a file, then a small one on screen.
    OpenNoise(kLargeWidth, kLargeHeight);
    const std::string large = CaseFolder("open") + "large.png";
    SaveSettings settings = ProgramSaveSettings(0, COLOR_NONE);
    ASSERT_TRUE(SavePictureFile(FORMAT_PNG, large.c_str(), g_hbmSource, &settings));
    const std::string small = SolidBmp("small.bmp", 40, 30, 0x00336699);
    ASSERT_TRUE(OpenPicture(small.c_str()));
    HBITMAP source = g_hbmSource, waved = g_hbmWaved;
    const std::string title = WindowText(g_hMainWnd);

    // The cancel comes as soon as the load is under way.
    DuringWork([] {
        if (!IsLongWorkRunning())
            return false;
        CancelLongWork();
        return true;
    });
    ASSERT_FALSE(OpenPicture(large.c_str())) << "the open ended before its cancel could come";
    EndSteps();
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANCELLED);
    EXPECT_EQ(g_hbmSource, source);
    EXPECT_EQ(g_hbmWaved, waved);
    EXPECT_EQ(g_sourceWidth, 40);
    EXPECT_EQ(WindowText(g_hMainWnd), title);
    EXPECT_TRUE(UnexpectedModals().empty()) << "a cancel is no failure to report";
}

TEST_F(LongWorkTest, ClosingDuringWorkStopsItThenCloses)
{
    OpenNoise(kLargeWidth, kLargeHeight);
    const std::string dir = CaseFolder("close");
    const std::string path = dir + "closed.png";
    DuringWork([] {
        if (!IsLongWorkRunning())
            return false;
        PostMessageA(g_hMainWnd, WM_CLOSE, 0, 0);
        return true;
    });
    EXPECT_FALSE(SavePicture(path.c_str()));
    EndSteps();
    // The window stayed until the work had stopped; now it goes.
    EXPECT_TRUE(PumpUntil([] { return !IsWindow(g_hMainWnd); }, 5000));
    EXPECT_TRUE(QuitReceived());
    EXPECT_TRUE(FilesIn(dir).empty()) << "neither the file nor a temporary one";
    EXPECT_TRUE(UnexpectedModals().empty());
}

TEST_F(LongWorkTest, QuickWorkShowsNoProgressWindow)
{
    OpenNoise(64, 48);
    const std::string dir = CaseFolder("quick");
    bool shown = false;
    DuringWork([&] {
        shown = shown || g_hProgressDlg != NULL;
        return false;
    });
    for (const char* name : {"quick.png", "quick.bmp"})
        EXPECT_TRUE(SavePicture((dir + name).c_str())) << name;
    g_animation.frames = 4;
    EXPECT_TRUE(SaveAnimation((dir + "quick-anim.png").c_str()));
    EndSteps();
    EXPECT_FALSE(shown);
}

// A picture's pixels as 32-bit 0x00RRGGBB, top row first.
std::vector<DWORD> PixelsOf(HBITMAP picture)
{
    BITMAP info = {};
    GetObjectA(picture, sizeof info, &info);
    BITMAPINFO header = {};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = info.bmWidth;
    header.bmiHeader.biHeight = -info.bmHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels((size_t)info.bmWidth * info.bmHeight);
    HDC dc = GetDC(NULL);
    GetDIBits(dc, picture, 0, info.bmHeight, pixels.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(NULL, dc);
    for (DWORD& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

// The clipboard's text, or "" when it holds none.
std::string ClipboardText()
{
    std::string text;
    if (!OpenClipboard(g_hMainWnd))
        return text;
    HANDLE data = GetClipboardData(CF_TEXT);
    const char* chars = data != NULL ? (const char*)GlobalLock(data) : NULL;
    if (chars != NULL) {
        text = chars;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

// Only this text on the clipboard.
void PutClipboardText(const char* text)
{
    ASSERT_TRUE(OpenClipboard(g_hMainWnd));
    EmptyClipboard();
    const SIZE_T size = strlen(text) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    ASSERT_NE(block, (HGLOBAL)NULL);
    memcpy(GlobalLock(block), text, size);
    GlobalUnlock(block);
    EXPECT_NE(SetClipboardData(CF_TEXT, block), (HANDLE)NULL);
    CloseClipboard();
}

TEST_F(LongWorkTest, LargeCopyLeavesTheWindowAnsweringAndPastesBack)
{
    OpenNoise(kLargeWidth, kLargeHeight);
    PutClipboardText("before the copy");

    std::unique_ptr<WindowPoller> poller(new WindowPoller);
    std::string text;
    bool pasteGrayed = false;
    DuringWork([&] {
        if (!ProgressShown())
            return false;
        text = ProgressText();
        pasteGrayed = ItemState(IDM_PASTE).grayed;
        return true;
    });
    EXPECT_TRUE(OnEditCopy());
    EndSteps();
    poller->Stop();

    EXPECT_GT(poller->polls, 0);
    EXPECT_EQ(poller->unanswered, 0) << "of " << poller->polls << " polls";
    EXPECT_EQ(text, Localized("Copying Untitled…", "無題 をコピーしています…"));
    EXPECT_TRUE(pasteGrayed);
    EXPECT_EQ(g_hProgressDlg, (HWND)NULL);
    EXPECT_TRUE(ClipboardText().empty()) << "the copy took the clipboard's place";
    EXPECT_TRUE(ClipboardHasPicture());
    EXPECT_TRUE(UnexpectedModals().empty());

    // Pasted back on a small picture: the same pixels, decoded as long work.
    HBITMAP copied = g_hbmWaved;
    std::vector<DWORD> before = PixelsOf(copied);
    const std::string small = SolidBmp("small-paste.bmp", 40, 30, 0x00336699);
    ASSERT_TRUE(OpenPicture(small.c_str()));
    bool pasting = false;
    DuringWork([&] {
        pasting = pasting || IsLongWorkRunning();
        return pasting;
    });
    EXPECT_TRUE(OnEditPaste());
    EndSteps();
    EXPECT_EQ(g_sourceWidth, kLargeWidth);
    EXPECT_TRUE(PixelsOf(g_hbmSource) == before);
    EXPECT_TRUE(pasting) << "the decoding ran beside the message loop";
    EXPECT_TRUE(UnexpectedModals().empty());
}

// Only a PNG of this picture on the clipboard, as image editors put it there.
void PutClipboardPng(HBITMAP picture)
{
    HGLOBAL png = SavePngGlobal(picture, 0);
    ASSERT_NE(png, (HGLOBAL)NULL);
    ASSERT_TRUE(OpenClipboard(g_hMainWnd));
    EmptyClipboard();
    EXPECT_NE(SetClipboardData(RegisterClipboardFormatA("PNG"), png), (HANDLE)NULL);
    CloseClipboard();
}

TEST_F(LongWorkTest, LargePasteShowsItsProgressAndLetsTheClipboardGo)
{
    // A picture that is quick to copy and slow to decode: every pixel the
    // same but a band of rows, 256 MB when decoded.
    const int width = 8000, height = 8000;
    HBITMAP picture = MakePicture(width, height, 32,
                                  [](int, int y) { return y % 1000 < 10 ? 0xFF203040u : 0xFFC08040u; });
    ASSERT_NE(picture, (HBITMAP)NULL);
    PutClipboardPng(picture);
    DeleteObject(picture);
    OpenNoise(40, 30);

    // Inside: the progress window, and the clipboard free for other programs
    // while the picture is decoded.
    std::string text;
    bool clipboardFree = false;
    DuringWork([&] {
        if (!ProgressShown())
            return false;
        text = ProgressText();
        std::thread other([&] {
            clipboardFree = OpenClipboard(NULL) != 0;
            if (clipboardFree)
                CloseClipboard();
        });
        other.join();
        return true;
    });
    WindowPoller poller;
    EXPECT_TRUE(OnEditPaste());
    EndSteps();
    poller.Stop();

    EXPECT_GT(poller.polls, 0);
    EXPECT_EQ(poller.unanswered, 0) << "of " << poller.polls << " polls";
    EXPECT_EQ(text, Localized("Pasting Untitled…", "無題 を貼り付けています…"));
    EXPECT_TRUE(clipboardFree) << "the clipboard stays open only while its block is copied";
    EXPECT_EQ(g_sourceWidth, width);
    EXPECT_EQ(g_sourceHeight, height);
    EXPECT_TRUE(ClipboardHasPicture()) << "a paste leaves the clipboard as it is";
    EXPECT_TRUE(UnexpectedModals().empty());
}

TEST_F(LongWorkTest, CancelledCopyLeavesTheClipboardAsItWas)
{
    OpenNoise(kLargeWidth, kLargeHeight);
    PutClipboardText("the old clipboard");
    DuringWork([] {
        if (!ProgressShown())
            return false;
        SendMessageA(GetDlgItem(g_hProgressDlg, IDCANCEL), BM_CLICK, 0, 0);
        return true;
    });
    ForgetModals();
    EXPECT_FALSE(OnEditCopy());
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANCELLED);
    EndSteps();
    EXPECT_EQ(ClipboardText(), "the old clipboard");
    EXPECT_FALSE(ClipboardHasPicture());
    EXPECT_EQ(g_hProgressDlg, (HWND)NULL);
    EXPECT_TRUE(UnexpectedModals().empty()) << "a cancel is no failure to report";
}

TEST_F(LongWorkTest, CancelledPasteKeepsThePictureOnScreen)
{
    OpenNoise(kLargeWidth, kLargeHeight);
    ASSERT_TRUE(OnEditCopy());
    const std::string small = SolidBmp("small-kept.bmp", 40, 30, 0x00336699);
    ASSERT_TRUE(OpenPicture(small.c_str()));
    HBITMAP source = g_hbmSource, waved = g_hbmWaved;
    const std::string title = WindowText(g_hMainWnd);
    DuringWork([] {
        if (!IsLongWorkRunning())
            return false;
        CancelLongWork();
        return true;
    });
    ASSERT_FALSE(OnEditPaste()) << "the paste ended before its cancel could come";
    EndSteps();
    EXPECT_EQ(g_hbmSource, source);
    EXPECT_EQ(g_hbmWaved, waved);
    EXPECT_EQ(g_sourceWidth, 40);
    EXPECT_EQ(WindowText(g_hMainWnd), title);
    EXPECT_TRUE(ClipboardHasPicture()) << "a paste leaves the clipboard as it is";
    EXPECT_TRUE(UnexpectedModals().empty()) << "a cancel is no failure to report";
}

}  // namespace
