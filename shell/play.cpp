// View > Play: the wave in motion on the canvas, with the frames and the time
// per frame that Save Animation uses, round and round until it is stopped.
//
// The frames are made off the UI thread, so that the window answers input
// while a large picture waves. One work thread waves the frame of the next
// time slot into a bitmap of its own, waits for that slot's time, puts the
// frame into a mailbox and posts WM_PLAYFRAME; the UI thread takes it from
// there, shows it in place of the still wave (g_hbmFrame) and hands the frame
// it replaces back for the next wave. The thread starts no new frame before
// the UI has taken the last one, and it plans each frame for the first slot
// whose time is still ahead when the frame will be ready: a frame that cannot
// be ready in time is skipped, never queued, and a picture that waves slowly
// plays with fewer frames rather than falling behind.
//
// The thread reads the source picture throughout, so the play is stopped,
// and the thread waited for, before anything changes g_hbmSource.
#include "shell/shell.h"

#include <math.h>
#include <process.h>

#include "road/road.h"

// What the work thread is given when the play starts; none of it changes
// until the thread has ended.
struct PlayJob {
    HBITMAP source;
    Wave wave;     // frame 0's wave: the one on show when the play started
    int frames;    // frames of one round
    int delay;     // milliseconds each is shown
    double start;  // when frame 0 showed, on the Now clock
    HWND window;   // told of each frame with WM_PLAYFRAME
    HANDLE stop;   // set: the thread ends
    HANDLE taken;  // set by the UI thread when it has taken the ready frame
};

// The mailbox between the two threads, under s_lock.
struct PlayMailbox {
    HBITMAP ready;     // a frame whose time has come, not yet taken; or NULL
    long long slot;    // its time slot
    HBITMAP reuse;     // a frame the UI is done with, to wave the next into; or NULL
    BOOL failed;       // a frame could not be made
};

static PlayJob s_job;
static PlayMailbox s_mailbox;
static CRITICAL_SECTION s_lock;
static HANDLE s_thread;
static double s_clockMilliseconds;  // milliseconds per tick of the performance counter

static const BOOL s_lockReady = (InitializeCriticalSection(&s_lock), TRUE);

// Milliseconds on the performance counter.
static double Now()
{
    if (s_clockMilliseconds == 0) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        s_clockMilliseconds = 1000.0 / (double)frequency.QuadPart;
    }
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return (double)count.QuadPart * s_clockMilliseconds;
}

// The work thread: one frame after another until the stop event is set.
static unsigned __stdcall PlayThreadProc(void*)
{
    long long slot = 0;  // frame 0 is the still wave, on show already
    double working = 0;  // milliseconds the last frame took to make
    for (;;) {
        // 1. The first slot whose time is still ahead when a frame started
        //    now is ready, going by the last frame; never one shown already.
        const double began = Now();
        long long next = (long long)floor((began + working - s_job.start) / s_job.delay) + 1;
        slot = next > slot ? next : slot + 1;

        // 2. Wave it at its phase, into the frame the UI gave back if any.
        EnterCriticalSection(&s_lock);
        HBITMAP reuse = s_mailbox.reuse;
        s_mailbox.reuse = NULL;
        LeaveCriticalSection(&s_lock);
        Wave wave = s_job.wave;
        wave.phase = AnimationFramePhase(s_job.wave.phase, (int)(slot % s_job.frames), s_job.frames);
        HBITMAP frame = WaveBitmapWith(s_job.source, &wave, reuse);
        if (reuse != NULL && frame != reuse)
            DeleteObject(reuse);
        if (frame == NULL) {
            EnterCriticalSection(&s_lock);
            s_mailbox.failed = TRUE;
            LeaveCriticalSection(&s_lock);
            PostMessageA(s_job.window, WM_PLAYFRAME, 0, 0);
            return 0;
        }
        working = Now() - began;

        // 3. Its time; a stop ends the wait.
        const double wait = s_job.start + (double)slot * s_job.delay - Now();
        if (WaitForSingleObject(s_job.stop, wait > 0 ? (DWORD)ceil(wait) : 0) == WAIT_OBJECT_0) {
            DeleteObject(frame);
            return 0;
        }

        // 4. Into the mailbox, and wait until the UI has taken it.
        EnterCriticalSection(&s_lock);
        s_mailbox.ready = frame;
        s_mailbox.slot = slot;
        LeaveCriticalSection(&s_lock);
        PostMessageA(s_job.window, WM_PLAYFRAME, 0, 0);
        HANDLE events[2] = {s_job.stop, s_job.taken};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return 0;
    }
}

BOOL IsPlaying()
{
    return s_thread != NULL;
}

// Releases a bitmap if there is one.
static void DeleteFrame(HBITMAP* frame)
{
    if (*frame != NULL)
        DeleteObject(*frame);
    *frame = NULL;
}

void StopPlay()
{
    if (s_thread == NULL)
        return;

    // 1. End the thread and wait for it: it may be waving the source.
    SetEvent(s_job.stop);
    WaitForSingleObject(s_thread, INFINITE);
    CloseHandle(s_thread);
    s_thread = NULL;
    CloseHandle(s_job.stop);
    CloseHandle(s_job.taken);

    // 2. The frames it left; a WM_PLAYFRAME still on its way finds none.
    DeleteFrame(&s_mailbox.ready);
    DeleteFrame(&s_mailbox.reuse);
    s_mailbox.failed = FALSE;

    // 3. The still wave again.
    DeleteFrame(&g_hbmFrame);
    InvalidateRect(g_hCanvasWnd, NULL, FALSE);
}

// Starts the play from the wave on show, which is its frame 0.
static void StartPlay()
{
    if (g_hbmSource == NULL || g_hbmWaved == NULL)
        return;
    s_job.source = g_hbmSource;
    s_job.wave = CurrentWave();
    s_job.frames = g_animation.frames;
    s_job.delay = g_animation.delay;
    s_job.window = g_hMainWnd;
    s_job.stop = CreateEventA(NULL, TRUE, FALSE, NULL);
    s_job.taken = CreateEventA(NULL, FALSE, FALSE, NULL);
    s_mailbox.ready = s_mailbox.reuse = NULL;
    s_mailbox.slot = 0;
    s_mailbox.failed = FALSE;
    g_playFrames = 1;
    g_playSlot = 0;
    s_job.start = Now();
    if (s_job.stop != NULL && s_job.taken != NULL)
        s_thread = (HANDLE)_beginthreadex(NULL, 0, PlayThreadProc, NULL, 0, NULL);
    if (s_thread == NULL) {
        if (s_job.stop != NULL)
            CloseHandle(s_job.stop);
        if (s_job.taken != NULL)
            CloseHandle(s_job.taken);
    }
}

void OnPlay()
{
    if (IsPlaying())
        StopPlay();
    else
        StartPlay();
}

void StopPlayForWave(const Wave* wave)
{
    if (!IsPlaying())
        return;
    const Wave& playing = s_job.wave;
    if (wave->amplitude != playing.amplitude || wave->wavelength != playing.wavelength ||
        wave->phase != playing.phase || wave->vertical != playing.vertical || wave->smooth != playing.smooth)
        StopPlay();
}

void OnPlayFrame()
{
    if (!IsPlaying())
        return;

    // 1. The frame whose time has come, if it is still there.
    EnterCriticalSection(&s_lock);
    HBITMAP frame = s_mailbox.ready;
    long long slot = s_mailbox.slot;
    BOOL failed = s_mailbox.failed;
    s_mailbox.ready = NULL;
    LeaveCriticalSection(&s_lock);

    // 2. A frame that could not be made ends the play; the still wave stays.
    if (failed) {
        StopPlay();
        return;
    }
    if (frame == NULL)
        return;

    // 3. Every frame has the still wave's size; one that has not (the still
    //    wave is older than the settings when their wave failed) ends it too.
    BITMAP size;
    ZeroMemory(&size, sizeof size);
    GetObjectA(frame, sizeof size, &size);
    if (size.bmWidth != g_wavedWidth || size.bmHeight != g_wavedHeight) {
        DeleteObject(frame);
        StopPlay();
        return;
    }

    // 4. Show it; the frame it replaces goes back for the next wave.
    HBITMAP shown = g_hbmFrame;
    g_hbmFrame = frame;
    EnterCriticalSection(&s_lock);
    if (s_mailbox.reuse != NULL)
        DeleteObject(s_mailbox.reuse);
    s_mailbox.reuse = shown;
    LeaveCriticalSection(&s_lock);
    SetEvent(s_job.taken);
    g_playFrames++;
    g_playSlot = slot;
    InvalidateRect(g_hCanvasWnd, NULL, FALSE);
}
