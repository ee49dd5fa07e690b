// The rows that drive the program's own windows in this process: the
// keystroke, the paint and the scroll, the program on the 100-megapixel
// picture, and how the main window answers beside long work.
#include "bench/common.h"

// --- The program's windows ------------------------------------------------------

static int s_messages;  // message boxes the program showed

static void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        ProcessLoopMessage(&msg);
}

// The message box that has had its answer and may not have closed yet.
static HWND s_answeredBox;

// A dialog of this thread that waits for an answer: shown, enabled, not the
// Wave Setting dialog and not answered yet.
static BOOL CALLBACK FindMessageBox(HWND window, LPARAM found)
{
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    if (window == g_hWaveDlg || window == g_hProgressDlg || !IsWindowVisible(window) || !IsWindowEnabled(window) ||
        lstrcmpA(className, "#32770") != 0 || window == s_answeredBox)
        return TRUE;
    *(HWND*)found = window;
    return FALSE;
}

// Answers every message box the program shows with OK, and prints its text;
// a benchmark must never wait for a user. A timer of the thread runs it,
// so it comes inside any modal loop too.
static void CALLBACK AnswerMessageBoxProc(HWND, UINT, UINT_PTR, DWORD)
{
    HWND box = NULL;
    EnumThreadWindows(GetCurrentThreadId(), FindMessageBox, (LPARAM)&box);
    if (box == NULL)
        return;
    s_answeredBox = box;
    char text[256] = "", caption[256] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    GetWindowTextA(box, caption, sizeof caption);
    printf("  message box \"%s\": \"%s\"\n", caption, text);
    s_messages++;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK));
}

BOOL StartWindows()
{
    SetTimer(NULL, 0, 15, AnswerMessageBoxProc);
    char name[] = "ondulor";
    char* argv[] = {name, NULL};
    if (StartOndulor(GetModuleHandleA(NULL), SW_SHOWNORMAL, 1, argv) != 0)
        return FALSE;
    SetWindowPos(g_hMainWnd, NULL, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Pump();
    return TRUE;
}

// Makes the canvas's client area (inside its scroll bars) exactly the size.
static void SizeCanvas(int width, int height)
{
    for (int i = 0; i < 4; i++) {
        RECT client, outer;
        GetClientRect(g_hCanvasWnd, &client);
        if (client.right == width && client.bottom == height)
            break;
        GetWindowRect(g_hMainWnd, &outer);
        SetWindowPos(g_hMainWnd, NULL, 0, 0, outer.right - outer.left + width - client.right,
                     outer.bottom - outer.top + height - client.bottom, SWP_NOMOVE | SWP_NOZORDER);
        Pump();
    }
}

// Reads back a pixel of the canvas's window: what was painted is there.
static void PixelsOnWindow()
{
    GdiFlush();
    HDC dc = GetDC(g_hCanvasWnd);
    GetPixel(dc, CLIENT_WIDTH / 2, CLIENT_HEIGHT / 2);
    ReleaseDC(g_hCanvasWnd, dc);
}

static int s_keystrokes;

// One keystroke in the phase field: the dialog re-reads itself and renders,
// and the canvas paints.
static void RunKeystroke(void*)
{
    HWND edit = GetDlgItem(g_hWaveDlg, IDC_PHASE);
    g_updatingDialog = TRUE;  // exactly one EN_CHANGE, sent below
    SetWindowTextA(edit, (s_keystrokes++ & 1) ? "0" : "10");
    g_updatingDialog = FALSE;
    SendMessageA(g_hWaveDlg, WM_COMMAND, MAKEWPARAM(IDC_PHASE, EN_CHANGE), (LPARAM)edit);
    UpdateWindow(g_hCanvasWnd);
    PixelsOnWindow();
}

// Types text into a field of the dialog, which renders.
static void TypeInDialog(int id, const char* text)
{
    SetWindowTextA(GetDlgItem(g_hWaveDlg, id), text);
    Pump();
}

// Ticks or unticks Smooth edges, as a click does; the dialog renders.
static void SetSmoothEdges(BOOL smooth)
{
    if ((IsDlgButtonChecked(g_hWaveDlg, IDC_SMOOTH) == BST_CHECKED) != smooth)
        SendMessageA(GetDlgItem(g_hWaveDlg, IDC_SMOOTH), BM_CLICK, 0, 0);
    Pump();
}

// The keystroke with whole pixels and with Smooth edges ticked, at the
// wave's present amplitude and wavelength; the smooth one against the other.
static void TimeSmoothKeystrokes(int runs, const char* settings, const char* label, double baseline)
{
    char name[80];
    SetSmoothEdges(FALSE);
    double whole = Median(runs, NULL, RunKeystroke, NULL);
    Pump();
    if (settings[0]) {
        wsprintfA(name, "keystroke at %s: RenderWave + paint (%s)", settings, label);
        Report(name, whole, baseline, "memcpy");
    }
    SetSmoothEdges(TRUE);
    double smooth = Median(runs, NULL, RunKeystroke, NULL);
    Pump();
    wsprintfA(name, "keystroke, smooth%s%s: RenderWave + paint (%s)", settings[0] ? " at " : "", settings, label);
    Report(name, smooth, whole, "whole-pixel keystroke");
    SetSmoothEdges(FALSE);
}

static void RunFullPaint(void*)
{
    InvalidateRect(g_hCanvasWnd, NULL, TRUE);
    UpdateWindow(g_hCanvasWnd);
    PixelsOnWindow();
}

static int s_scrolls;

// One arrow click on a scroll bar, back and forth, and the repaint.
static void RunScrollStep(void* context)
{
    int message = *(int*)context;
    WPARAM code = (s_scrolls++ & 1) ? SB_LINEUP : SB_LINEDOWN;
    SendMessageA(g_hCanvasWnd, message, code, 0);
    UpdateWindow(g_hCanvasWnd);
    PixelsOnWindow();
}

// What a paint of the whole picture composites: a fresh background of the
// waved picture's size with the waved picture blended over it.
static void RunFullComposite(void*)
{
    HBITMAP background = CreateBackgroundBitmap();
    if (background) {
        AlphaBlendBitmap(background, g_hbmWaved);
        DeleteObject(background);
    }
}

void TimeCanvas(int runs, const char* path, const char* label, double baseline)
{
    char name[80];
    if (!OpenPicture(path)) {
        printf("%s: the program could not open %s\n", label, path);
        return;
    }
    ShowWindow(g_hWaveDlg, SW_HIDE);  // over the canvas it would hide part of the paint
    SizeCanvas(CLIENT_WIDTH, CLIENT_HEIGHT);
    Pump();

    double keystroke = Median(runs, NULL, RunKeystroke, NULL);
    Pump();
    wsprintfA(name, "keystroke: RenderWave + paint (%s)", label);
    Report(name, keystroke, baseline, "memcpy");

    // Smooth edges at the defaults, then on a steep wave (a column moves by
    // up to 24 pixels more than its neighbour); the defaults come back.
    TimeSmoothKeystrokes(runs, "", label, baseline);
    TypeInDialog(IDC_AMPLITUDE, "10");
    TypeInDialog(IDC_WAVELENGTH, "2");
    TimeSmoothKeystrokes(runs, "10 % / 2 %", label, baseline);
    TypeInDialog(IDC_AMPLITUDE, "25");
    TypeInDialog(IDC_WAVELENGTH, "100");

    double paint = Median(runs, NULL, RunFullPaint, NULL);
    wsprintfA(name, "paint of the canvas, 1024 x 768 (%s)", label);
    Report(name, paint, baseline, "memcpy");

    // The same paint zoomed out to 25 %, where each screen pixel shows 4 x 4
    // picture pixels; then back to 100 % for the rest.
    SendMessageA(g_hMainWnd, WM_COMMAND, MAKEWPARAM(IDM_ZOOM25, 0), 0);
    Pump();
    double paint25 = Median(runs, NULL, RunFullPaint, NULL);
    wsprintfA(name, "paint at 25 %%, 1024 x 768 (%s)", label);
    Report(name, paint25, baseline, "memcpy");
    SendMessageA(g_hMainWnd, WM_COMMAND, MAKEWPARAM(IDM_ZOOM100, 0), 0);
    Pump();

    double composite = Median(runs, NULL, RunFullComposite, NULL);
    wsprintfA(name, "full-picture composite (%s)", label);
    Report(name, composite, baseline, "memcpy");

    int message = WM_HSCROLL;
    double scroll = Median(runs * 2 + 1, NULL, RunScrollStep, &message);
    Pump();
    wsprintfA(name, "scroll step, 10 px across (%s)", label);
    Report(name, scroll, composite, "full composite");

    message = WM_VSCROLL;
    scroll = Median(runs * 2 + 1, NULL, RunScrollStep, &message);
    Pump();
    wsprintfA(name, "scroll step, 10 px down (%s)", label);
    Report(name, scroll, composite, "full composite");
}

static int s_keptPictures;  // keystrokes after which the waved picture is the one from before

static void RunScaleKeystroke(void*)
{
    HBITMAP before = g_hbmWaved;
    RunKeystroke(NULL);
    if (g_hbmWaved == before)
        s_keptPictures++;
}

// Each step of one use of the program on a very large picture, timed once
// (the keystroke a few times).
int RunScaleProgram(const char* path)
{
    printf("The program on %s\n", path);
    if (!StartWindows()) {
        printf("the program's windows did not start\n");
        return 1;
    }
    int failures = 0;
    double start = NowMs();
    BOOL opened = OpenPicture(path);
    Pump();
    printf("  open and wave: %s, %.0f ms, source %d x %d, waved %d x %d\n", opened ? "done" : "FAILED",
           NowMs() - start, g_sourceWidth, g_sourceHeight, g_wavedWidth, g_wavedHeight);
    if (!opened || g_wavedHeight != g_sourceHeight + (int)(g_sourceHeight * 0.5 + 0.5)) {
        ReportMemory("  program", GetCurrentProcess());
        return 1;
    }
    ShowWindow(g_hWaveDlg, SW_HIDE);
    SizeCanvas(CLIENT_WIDTH, CLIENT_HEIGHT);

    start = NowMs();
    RunFullPaint(NULL);
    printf("  paint: %.0f ms\n", NowMs() - start);
    int message = WM_HSCROLL;
    start = NowMs();
    RunScrollStep(&message);
    printf("  scroll step: %.0f ms\n", NowMs() - start);
    // The keystroke's median (phases 10 and 0 in turn) and the PNG save are
    // kept with the run's figures, next to the picture.
    char record[MAX_PATH], name[100];
    lstrcpynA(record, path, MAX_PATH);
    ReplaceFileName(record, "scale.tsv");
    SetRecordFile(record, TRUE);
    const char* label = GetImageFormat(path) == FORMAT_PNG ? "32-bit PNG" : "24-bit BMP";
    int messagesBefore = s_messages;
    s_keptPictures = 0;
    double keystroke = Median(SCALE_KEYSTROKES, NULL, RunScaleKeystroke, NULL);
    printf("  keystroke (phase 10 and 0 in turn): median %.0f ms of %d, waved %d x %d\n", keystroke,
           SCALE_KEYSTROKES, g_wavedWidth, g_wavedHeight);
    wsprintfA(name, "keystroke: RenderWave + paint, %d x %d (%s)", SCALE_SIZE, SCALE_SIZE, label);
    if (s_keptPictures)
        printf("  %d keystroke(s) kept the previous picture: no new one could be made\n", s_keptPictures);
    else if (s_messages == messagesBefore)
        RecordFigure(name, keystroke, 0, "");

    static const char* const OUTPUTS[] = {"scale-out.png", "scale-out.bmp"};
    for (int i = 0; i < 2; i++) {
        char out[MAX_PATH];
        lstrcpynA(out, path, MAX_PATH);
        ReplaceFileName(out, OUTPUTS[i]);
        DeleteFileA(out);
        start = NowMs();
        BOOL saved = SavePicture(out);
        double saveMs = NowMs() - start;
        printf("  save %s: %s, %.0f ms, %lld bytes\n", OUTPUTS[i], saved ? "done" : "FAILED", saveMs,
               FileBytes(out));
        wsprintfA(name, "save as %s in the program, %d x %d (%s)", i == 0 ? "PNG" : "BMP", SCALE_SIZE, SCALE_SIZE,
                  label);
        if (saved)
            RecordFigure(name, saveMs, 0, "");
        if (!saved)
            failures++;
        DeleteFileA(out);
    }
    if (s_messages) {
        printf("  %d message box(es) shown\n", s_messages);
        failures++;
    }
    ReportAddressSpace("  at the end");
    ReportMemory("  program", GetCurrentProcess());
    return failures ? 1 : 0;
}

// The main window beside long work: from another thread, WM_NULL goes to the
// window again and again while a command runs; the longest wait for an
// answer is the longest stretch the window did not answer. Each wait is cut
// into the command's phases: its steps on the window's thread before the
// work, the work, the work's ending (the wait for its thread, the taskbar's
// progress and the progress window going), and its steps after. With
// cancel, the progress window's Cancel is pressed as soon as it shows, and
// the time from it to the end is kept.
struct Poll {
    double sent, answered;  // NowMs
};
static const int MAX_POLLS = 1 << 16;
struct Responsiveness {
    volatile LONG stop;
    volatile double returnedAt;  // NowMs when the command returned, or -1
    volatile double workSeenAt;  // NowMs when the poller first saw the work run, or -1
    Poll* polls;
    int count;
    BOOL cancel;                 // press Cancel once the progress window shows
    volatile double cancelledAt; // NowMs of the Cancel, or -1
};

// The end of the progress window: the return of its WM_NCDESTROY.
static double s_closeTo = -1;
static LRESULT CALLBACK SeeClosedProc(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPRETSTRUCT* m = (const CWPRETSTRUCT*)lParam;
    if (code == HC_ACTION && m->message == WM_NCDESTROY && m->hwnd == g_hProgressDlg && g_hProgressDlg != NULL)
        s_closeTo = NowMs();
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// How long of a poll's wait lies within [from, to].
static double WaitWithin(const Poll& poll, double from, double to)
{
    const double a = poll.sent > from ? poll.sent : from;
    const double b = poll.answered < to ? poll.answered : to;
    return b > a ? b - a : 0;
}

// When the work's thread said it had ended: its WM_LONGWORKDONE as the
// window's thread takes it from the queue.
static double s_workEndedAt = -1;
static LRESULT CALLBACK SeeWorkEndProc(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* msg = (const MSG*)lParam;
    if (code == HC_ACTION && msg->message == WM_LONGWORKDONE && s_workEndedAt < 0)
        s_workEndedAt = NowMs();
    return CallNextHookEx(NULL, code, wParam, lParam);
}

static DWORD WINAPI PollWindowProc(void* context)
{
    Responsiveness* r = (Responsiveness*)context;
    while (!r->stop) {
        HWND progress = g_hProgressDlg;
        if (r->cancel && r->cancelledAt < 0 && progress != NULL && IsWindowVisible(progress)) {
            r->cancelledAt = NowMs();
            PostMessageA(progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        if (r->workSeenAt < 0 && IsLongWorkRunning())
            r->workSeenAt = NowMs();
        DWORD_PTR result;
        const double sent = NowMs();
        SendMessageTimeoutA(g_hMainWnd, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result);
        double answered = NowMs();
        // A poll that the command's return overtook waited only until then:
        // the window's thread answers at once afterwards.
        const double returnedAt = r->returnedAt;
        if (returnedAt >= 0 && sent >= returnedAt)
            break;
        if (returnedAt >= 0 && answered > returnedAt)
            answered = returnedAt;
        if (r->count < MAX_POLLS) {
            Poll& poll = r->polls[r->count++];
            poll.sent = sent;
            poll.answered = answered;
        }
        Sleep(2);
    }
    return 0;
}

// What one row runs, and what it leaves.
typedef BOOL (*Command)(const char* path);
enum Phase { BEFORE_WORK, IN_WORK, WORK_ENDING, AFTER_WORK, PHASES };
static const char* const PHASE_NAMES[PHASES] = {"before the work", "in the work", "the work's ending",
                                                "after the work"};
struct Polled {
    BOOL done;                // the command's result
    double longest[PHASES];   // ms, the longest wait within each phase; -1: no such phase
    double ending;            // ms, the work's ending, or -1
    double cancelToReturn;    // ms from Cancel to the command's return, or -1
    double cancelToStop;      // ms from Cancel to the work's end, or -1
};

// Runs command with the window polled from another thread; the window's
// thread answers the polls while it waits for that thread to end.
static Polled PollDuring(Command command, const char* path, BOOL cancel)
{
    s_workEndedAt = s_closeTo = -1;
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, SeeWorkEndProc, NULL, GetCurrentThreadId());
    HHOOK closedHook = SetWindowsHookExA(WH_CALLWNDPROCRET, SeeClosedProc, NULL, GetCurrentThreadId());
    static Poll polls[MAX_POLLS];
    Responsiveness r = {};
    r.polls = polls;
    r.returnedAt = -1;
    r.workSeenAt = -1;
    r.cancel = cancel;
    r.cancelledAt = -1;
    const double start = NowMs();
    HANDLE thread = CreateThread(NULL, 0, PollWindowProc, &r, 0, NULL);
    Polled p = {};
    p.done = command(path);
    r.returnedAt = NowMs();
    r.stop = 1;
    while (thread && MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
        MSG msg;
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    if (thread)
        CloseHandle(thread);
    if (hook)
        UnhookWindowsHookEx(hook);
    if (closedHook)
        UnhookWindowsHookEx(closedHook);

    // The phases' bounds; a command without work has only the one before.
    double bounds[PHASES + 1] = {start, r.returnedAt, r.returnedAt, r.returnedAt, r.returnedAt};
    const BOOL worked = r.workSeenAt >= 0 && s_workEndedAt >= r.workSeenAt;
    if (worked) {
        bounds[1] = r.workSeenAt;
        bounds[2] = s_workEndedAt;
        bounds[3] = s_closeTo > s_workEndedAt ? s_closeTo : s_workEndedAt;
    }
    for (int phase = 0; phase < PHASES; phase++) {
        p.longest[phase] = (worked || phase == BEFORE_WORK) ? 0 : -1;
        for (int i = 0; i < r.count && p.longest[phase] >= 0; i++) {
            const double waited = WaitWithin(polls[i], bounds[phase], bounds[phase + 1]);
            if (waited > p.longest[phase])
                p.longest[phase] = waited;
        }
    }
    p.ending = worked ? bounds[3] - bounds[2] : -1;
    p.cancelToReturn = r.cancelledAt >= 0 ? r.returnedAt - r.cancelledAt : -1;
    p.cancelToStop = r.cancelledAt >= 0 && s_workEndedAt >= 0 ? s_workEndedAt - r.cancelledAt : -1;
    printf("  %d polls; %.0f ms in all, %.0f ms before the work, %.0f ms in it, %.0f ms after it\n", r.count,
           r.returnedAt - start, bounds[1] - bounds[0], bounds[2] - bounds[1], bounds[4] - bounds[3]);
    Pump();
    return p;
}

// One row: the command polled to its end, then once more with Cancel
// pressed when the progress window shows.
static void TimeCommand(const char* label, Command command, const char* path, BOOL withCancel)
{
    char name[160];
    Polled p = PollDuring(command, path, FALSE);
    if (!p.done)
        printf("  %s: the command FAILED\n", label);
    for (int phase = 0; phase < PHASES; phase++) {
        if (p.longest[phase] < 0)
            continue;
        wsprintfA(name, "main window: longest unanswered %s, %s", PHASE_NAMES[phase], label);
        Report(name, p.longest[phase], 100, "target 100 ms");
    }
    if (!withCancel)
        return;
    p = PollDuring(command, path, TRUE);
    if (p.cancelToReturn < 0) {
        printf("  %s: no progress window came, so no Cancel\n", label);
        return;
    }
    if (p.done)
        printf("  %s: the command ended before its Cancel took\n", label);
    wsprintfA(name, "Cancel to the work's end: %s", label);
    Report(name, p.cancelToStop, 200, "target 200 ms");
    wsprintfA(name, "Cancel to the command's return: %s", label);
    Report(name, p.cancelToReturn, 200, "target 200 ms");
    if (p.ending >= 0) {
        wsprintfA(name, "Cancel to the return but the work's ending: %s", label);
        Report(name, p.cancelToReturn - p.ending, 200, "target 200 ms");
    }
}

static BOOL CopyCommand(const char*)
{
    return OnEditCopy();
}

static BOOL PasteCommand(const char*)
{
    return OnEditPaste();
}

// One stretch on the window's thread, timed: a command and the paint it asks for.
static void TimeStretch(const char* label, int command)
{
    char name[120];
    const double start = NowMs();
    SendMessageA(g_hMainWnd, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    UpdateWindow(g_hCanvasWnd);
    PixelsOnWindow();
    wsprintfA(name, "stretch on the window's thread: %s", label);
    Report(name, NowMs() - start, 100, "target 100 ms");
}

// The program's window while 48-megapixel pictures are saved, opened,
// copied and pasted and a 24-frame animation of 12 megapixels is made, and
// Cancel during each; then the other stretches a user can start on such a
// picture, each timed on its own.
int RunResponsiveness(const char* folder)
{
    if (!StartWindows()) {
        printf("the program's windows did not start\n");
        return 1;
    }
    char path[MAX_PATH], jpeg[MAX_PATH], over[MAX_PATH];

    // 1. A 48-megapixel picture with a transparent hole: saved as PNG, as
    //    JPEG (flattened over white) and as PNG over a background colour.
    HBITMAP picture = MakePicture(8000, 6000, 32);
    if (!picture || !OpenLoadedPicture(picture, FORMAT_PNG, 96, COLOR_NONE, NULL, "", GetCursor()))
        return 1;
    ShowWindow(g_hWaveDlg, SW_HIDE);
    SizeCanvas(CLIENT_WIDTH, CLIENT_HEIGHT);
    Pump();
    JoinPath(path, folder, "responsive.png");
    JoinPath(jpeg, folder, "responsive.jpg");
    JoinPath(over, folder, "responsive-over.png");
    TimeCommand("48 MP PNG save", SavePicture, path, TRUE);
    TimeCommand("48 MP JPEG save", SavePicture, jpeg, TRUE);
    g_background = RGB(40, 90, 160);  // as the Background Color command leaves it, without its wave
    TimeCommand("48 MP PNG save over a colour", SavePicture, over, TRUE);
    g_background = COLOR_NONE;
    DeleteFileA(jpeg);
    DeleteFileA(over);

    // 2. Copy and Paste of the same picture.
    TimeCommand("48 MP Copy", CopyCommand, NULL, TRUE);
    TimeCommand("48 MP Paste", PasteCommand, NULL, TRUE);

    // 3. The other stretches on the window's thread, at 48 megapixels.
    TimeStretch("zoom 25 % with its paint, 48 MP", IDM_ZOOM25);
    TimeStretch("Fit to Window, 48 MP", IDM_ZOOMFIT);
    TimeStretch("white background on (a new wave), 48 MP", IDM_TRANSPARENT);
    TimeStretch("white background off (a new wave), 48 MP", IDM_TRANSPARENT);
    TimeStretch("zoom 100 % with its paint, 48 MP", IDM_ZOOM100);

    // What a GIF save without a background checks before it asks for the
    // transparent colour: every pixel of an opaque waved picture's size.
    HBITMAP opaque = CreateSolidBitmap32(g_wavedWidth, g_wavedHeight, RGB(255, 255, 255));
    if (opaque) {
        const double start = NowMs();
        const BOOL isOpaque = IsBitmapOpaque(opaque);
        char name[120];
        wsprintfA(name, "transparent-pixel check, opaque %d x %d%s", g_wavedWidth, g_wavedHeight,
                  isOpaque ? "" : " (FAILED)");
        Report(name, NowMs() - start, 100, "target 100 ms");
        DeleteObject(opaque);
    }

    // 4. The 48-megapixel PNG opened: the load on the work thread, then the
    //    new picture's first wave on the window's thread.
    TimeCommand("48 MP PNG open (with its wave)", OpenPicture, path, TRUE);
    DeleteFileA(path);

    // 5. 24 frames of 12 megapixels.
    picture = MakePicture(PICTURE_WIDTH, PICTURE_HEIGHT, 32);
    if (!picture || !OpenLoadedPicture(picture, FORMAT_PNG, 96, COLOR_NONE, NULL, "", GetCursor()))
        return 1;
    Pump();
    g_animation.frames = ANIMATION_FRAMES;
    g_animation.delay = 50;
    g_animation.loopCount = 0;
    JoinPath(path, folder, "responsive-anim.png");
    TimeCommand("24 x 12 MP animation", SaveAnimation, path, TRUE);
    DeleteFileA(path);
    return s_messages ? 1 : 0;
}
