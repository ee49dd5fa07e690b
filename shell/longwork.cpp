// Long work: a load or a save on a work thread of its own, while the message
// loop goes on. The main window stays drawn; what would change the picture
// or start other work is unavailable meanwhile. Work that takes longer than
// about half a second shows a progress window with Cancel.
#include "shell/shell.h"

#include <commctrl.h>
#include <objbase.h>
#include <process.h>
#include <shobjidl.h>

#include "codecs/paths.h"
#include "codecs/progress.h"
#include "shell/res/resource.h"

// Work that ends sooner than this shows no progress window.
static const DWORD kProgressDelayMs = 500;
// How often the progress window follows the work.
static const UINT kProgressPollMs = 50;

// One piece of long work, on the stack of RunLongWork.
struct LongWork {
    CodecProgress progress;
    LongWorkProc proc;
    void* context;
    BOOL result;
    DWORD error;
    BOOL finished;       // the work thread's WM_LONGWORKDONE has come
    DWORD started;       // GetTickCount at the start
    char text[1100];     // what the progress window says
};

static LongWork* s_work = NULL;        // the work under way, or NULL
static ITaskbarList3* s_taskbar = NULL; // the taskbar button's progress while it shows
static BOOL s_comStarted = FALSE;      // COM started here for the taskbar
static BOOL s_closeAsked = FALSE;      // the main window was closed meanwhile
HWND g_hProgressDlg = NULL;

// Runs the work with the record as the thread's progress, then tells the
// UI thread that it has ended.
static unsigned __stdcall LongWorkThreadProc(void* parameter)
{
    LongWork* work = (LongWork*)parameter;
    ListenToCodecs();  // the libraries' errors reach the message of a failed open or save
    SetThreadCodecProgress(&work->progress);
    SetLastError(0);
    work->result = work->proc(work->context);
    work->error = work->result ? 0 : GetLastError();
    SetThreadCodecProgress(NULL);
    PostMessageA(g_hMainWnd, WM_LONGWORKDONE, 0, 0);
    return 0;
}

// Cancel (or Escape) asks the work to stop; the window stays until it has.
INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            CancelLongWork();
            EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

// The taskbar button shows the same progress where the platform has the
// interface (Windows 7 and later); anywhere else it shows nothing.
static void StartTaskbarProgress()
{
    HRESULT started = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    s_comStarted = SUCCEEDED(started);
    void* taskbar = NULL;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, NULL, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &taskbar)) ||
        taskbar == NULL)
        return;
    s_taskbar = (ITaskbarList3*)taskbar;
    if (FAILED(s_taskbar->HrInit())) {
        s_taskbar->Release();
        s_taskbar = NULL;
        return;
    }
    s_taskbar->SetProgressState(g_hMainWnd, TBPF_NORMAL);
}

static void EndTaskbarProgress()
{
    if (s_taskbar != NULL) {
        s_taskbar->SetProgressState(g_hMainWnd, TBPF_NOPROGRESS);
        s_taskbar->Release();
        s_taskbar = NULL;
    }
    if (s_comStarted)
        CoUninitialize();
    s_comStarted = FALSE;
}

// Shows the progress window once the work has run long enough, and moves
// its bar with the record.
static void CALLBACK LongWorkTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    LongWork* work = s_work;
    if (work == NULL || work->finished)
        return;
    if (g_hProgressDlg == NULL) {
        if (GetTickCount() - work->started < kProgressDelayMs)
            return;
        g_hProgressDlg = CreateDialogParamA(g_hInstance, MAKEINTRESOURCEA(IDD_PROGRESS), g_hMainWnd,
                                            ProgressDlgProc, 0);
        if (g_hProgressDlg == NULL)
            return;
        SetDlgItemTextA(g_hProgressDlg, IDC_PROGRESS_TEXT, work->text);
        ShowWindow(g_hProgressDlg, SW_SHOWNORMAL);
        StartTaskbarProgress();
    }
    const LONG total = work->progress.total;
    const LONG done = work->progress.done;
    HWND bar = GetDlgItem(g_hProgressDlg, IDC_PROGRESS_BAR);
    if (total > 0) {
        SendMessageA(bar, PBM_SETRANGE32, 0, total);
        SendMessageA(bar, PBM_SETPOS, (WPARAM)(done < total ? done : total), 0);
        if (s_taskbar != NULL)
            s_taskbar->SetProgressValue(g_hMainWnd, (ULONGLONG)(done < total ? done : total), (ULONGLONG)total);
    }
}

BOOL RunLongWork(UINT textId, const char* path, LongWorkProc proc, void* context)
{
    // 1. The record and what the progress window will say.
    LongWork work;
    ZeroMemory(&work, sizeof work);
    work.proc = proc;
    work.context = context;
    work.started = GetTickCount();
    char name[PATH_BUFFER_SIZE];
    lstrcpynA(name, PathFileName(path), sizeof name);
    wsprintfA(work.text, LoadResString(textId), name);

    // 2. The work thread; without one the work runs here, as it always did.
    HANDLE thread = (HANDLE)_beginthreadex(NULL, 0, LongWorkThreadProc, &work, 0, NULL);
    if (thread == NULL) {
        SetThreadCodecProgress(&work.progress);
        BOOL result = proc(context);
        SetThreadCodecProgress(NULL);
        return result;
    }

    // 3. Hold the Wave Setting dialog's edits while the work reads the state.
    s_work = &work;
    const BOOL dialogEnabled = g_hWaveDlg != NULL && IsWindowEnabled(g_hWaveDlg);
    if (dialogEnabled)
        EnableWindow(g_hWaveDlg, FALSE);
    UINT_PTR timer = SetTimer(NULL, 0, kProgressPollMs, LongWorkTimerProc);

    // 4. The program's own loop until the work says it has ended; a quit
    //    meanwhile asks it to stop and comes again afterwards.
    BOOL quit = FALSE;
    int quitCode = 0;
    MSG msg;
    while (!work.finished) {
        BOOL got = GetMessageA(&msg, NULL, 0, 0);
        if (got == -1)
            break;
        if (got == 0) {
            quit = TRUE;
            quitCode = (int)msg.wParam;
            CancelLongWork();
            continue;
        }
        if (msg.message == WM_LONGWORKDONE && msg.hwnd == g_hMainWnd) {
            work.finished = TRUE;
            continue;
        }
        if (g_hProgressDlg != NULL && IsDialogMessageA(g_hProgressDlg, &msg))
            continue;
        ProcessLoopMessage(&msg);
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    work.finished = TRUE;

    // 5. The progress window goes before any message about the result.
    if (timer != 0)
        KillTimer(NULL, timer);
    EndTaskbarProgress();
    if (g_hProgressDlg != NULL) {
        DestroyWindow(g_hProgressDlg);
        g_hProgressDlg = NULL;
    }
    if (dialogEnabled)
        EnableWindow(g_hWaveDlg, TRUE);
    s_work = NULL;

    // 6. A close or a quit that came meanwhile comes again now.
    if (quit)
        PostQuitMessage(quitCode);
    if (s_closeAsked) {
        s_closeAsked = FALSE;
        PostMessageA(g_hMainWnd, WM_CLOSE, 0, 0);
    }
    SetLastError(work.error);
    return work.result;
}

void OnLongWorkDone()
{
    if (s_work != NULL)
        s_work->finished = TRUE;
}

BOOL IsLongWorkRunning()
{
    return s_work != NULL;
}

void CancelLongWork()
{
    if (s_work != NULL)
        InterlockedExchange(&s_work->progress.cancel, 1);
}

BOOL AskLongWorkToStopForClose()
{
    if (s_work == NULL)
        return FALSE;
    CancelLongWork();
    s_closeAsked = TRUE;
    return TRUE;
}
