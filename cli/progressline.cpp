// The progress line of ondulor-cli, its thread, and the console control
// handler that cancels the work.
#include "cli/progressline.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/console.h"

// How often the line is redrawn, in milliseconds.
static const DWORD kRefreshMilliseconds = 100;
// How long closing the console waits for the work to stop and clean up.
static const DWORD kCloseWaitMilliseconds = 4000;

// One picture at work.
struct PictureAtWork {
    CodecProgress* record;
    const char* name;
    const char* step;
};

// Everything here is shared by the work's threads, the line's thread and
// the control handler, under g_lock.
static CRITICAL_SECTION g_lock;
static volatile LONG g_lockReady = 0;
static PictureAtWork* g_pictures = NULL;
static int g_pictureCount = 0, g_pictureCapacity = 0;
static int g_finished = 0, g_inputs = 1;
static volatile LONG g_cancelled = 0;
static HANDLE g_console = NULL;    // standard error when it is a console
static int g_shownLength = 0;      // characters of the line on the console now
static HANDLE g_stop = NULL;       // set: the line's thread ends
static HANDLE g_thread = NULL;
static HANDLE g_workOver = NULL;   // set once the work has stopped

static void EnsureLock()
{
    static volatile LONG started = 0;
    if (InterlockedCompareExchange(&started, 1, 0) == 0) {
        InitializeCriticalSection(&g_lock);
        InterlockedExchange(&g_lockReady, 1);
    }
    while (!g_lockReady)
        Sleep(0);
}

void LockProgressLine()
{
    EnsureLock();
    EnterCriticalSection(&g_lock);
}

void UnlockProgressLine()
{
    LeaveCriticalSection(&g_lock);
}

void FormatProgressLine(char* text, size_t size, const char* name, const char* step, LONG done, LONG total,
                        int finished, int count)
{
    char counted[48] = "";
    if (count > 1)
        _snprintf(counted, sizeof counted, "%d of %d: ", finished, count);
    char percent[16] = "";
    if (total > 0) {
        const LONG shown = done < 0 ? 0 : done > total ? total : done;
        _snprintf(percent, sizeof percent, " %d%%", (int)((long long)shown * 100 / total));
    }
    _snprintf(text, size, "%s%s: %s%s", counted, name, step, percent);
    text[size - 1] = '\0';
}

// Writes the line (NULL: nothing) over the one shown, padding out what the
// old one had beyond it. Under g_lock.
static void ShowLine(const WCHAR* line)
{
    if (!g_console)
        return;
    int length = line ? (int)wcslen(line) : 0;
    // One character short of the console's width, so that it never wraps;
    // a longer line loses the start of its name, the step and how far stay.
    CONSOLE_SCREEN_BUFFER_INFO info;
    BOOL cut = FALSE;
    if (GetConsoleScreenBufferInfo(g_console, &info) && info.dwSize.X > 4 && length > info.dwSize.X - 1) {
        line += length - (info.dwSize.X - 1 - 3);
        length = info.dwSize.X - 1;
        cut = TRUE;
    }
    const int width = length > g_shownLength ? length : g_shownLength;
    WCHAR* out = (WCHAR*)malloc(((size_t)width * 2 + 3) * sizeof(WCHAR));
    if (!out)
        return;
    // The text of the line as shown: "..." where its start was cut.
    WCHAR* shown = (WCHAR*)malloc(((size_t)length + 1) * sizeof(WCHAR));
    if (!shown) {
        free(out);
        return;
    }
    for (int i = 0; i < length; i++)
        shown[i] = !cut ? line[i] : i < 3 ? L'.' : line[i - 3];
    int at = 0;
    out[at++] = L'\r';
    for (int i = 0; i < length; i++)
        out[at++] = shown[i];
    for (int i = length; i < width; i++)
        out[at++] = L' ';
    out[at++] = L'\r';
    // The cursor ends after the text, where the next refresh writes again.
    for (int i = 0; i < length; i++)
        out[at++] = shown[i];
    free(shown);
    DWORD written;
    WriteConsoleW(g_console, out, (DWORD)at, &written, NULL);
    free(out);
    g_shownLength = length;
}

void ClearProgressLine()
{
    if (g_shownLength > 0)
        ShowLine(NULL);
}

// Redraws the line from the first picture at work. Under g_lock.
static void RefreshLine()
{
    if (g_pictureCount == 0) {
        ClearProgressLine();
        return;
    }
    const PictureAtWork* picture = &g_pictures[0];
    char text[512];
    FormatProgressLine(text, sizeof text, picture->name, picture->step, picture->record->done,
                       picture->record->total, g_finished, g_inputs);
    WCHAR* wide = WideFrom(CP_UTF8, text);
    if (wide)
        ShowLine(wide);
    free(wide);
}

static DWORD WINAPI ProgressLineProc(void*)
{
    while (WaitForSingleObject(g_stop, kRefreshMilliseconds) == WAIT_TIMEOUT) {
        LockProgressLine();
        RefreshLine();
        UnlockProgressLine();
    }
    return 0;
}

// Sets every record's cancel. Under g_lock.
static void CancelEveryPicture()
{
    InterlockedExchange(&g_cancelled, 1);
    for (int i = 0; i < g_pictureCount; i++)
        InterlockedExchange(&g_pictures[i].record->cancel, 1);
}

// Ctrl+C, Ctrl+Break and the console's closing cancel the work; a closing
// console waits until the work has cleaned up, then the program ends.
static BOOL WINAPI ConsoleControlProc(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    LockProgressLine();
    CancelEveryPicture();
    UnlockProgressLine();
    if (event == CTRL_CLOSE_EVENT) {
        if (g_workOver)
            WaitForSingleObject(g_workOver, kCloseWaitMilliseconds);
        ExitProcess((UINT)EXIT_CANCELLED);
    }
    return TRUE;
}

BOOL RaiseConsoleControl(DWORD event)
{
    return ConsoleControlProc(event);
}

void StartProgressLine(int count)
{
    EnsureLock();
    g_inputs = count < 1 ? 1 : count;
    g_workOver = CreateEventA(NULL, TRUE, FALSE, NULL);
    SetConsoleCtrlHandler(ConsoleControlProc, TRUE);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    if (!error || error == INVALID_HANDLE_VALUE || !GetConsoleMode(error, &mode))
        return;
    g_console = error;
    g_stop = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (g_stop)
        g_thread = CreateThread(NULL, 0, ProgressLineProc, NULL, 0, NULL);
}

void SetProgressInputs(int count)
{
    LockProgressLine();
    g_inputs = count < 1 ? 1 : count;
    UnlockProgressLine();
}

void StopProgressLine()
{
    if (g_thread) {
        SetEvent(g_stop);
        WaitForSingleObject(g_thread, INFINITE);
        CloseHandle(g_thread);
        g_thread = NULL;
    }
    LockProgressLine();
    ClearProgressLine();
    UnlockProgressLine();
    if (g_workOver)
        SetEvent(g_workOver);
}

BOOL ProgressCancelled()
{
    return g_cancelled != 0;
}

void BeginPictureProgress(CodecProgress* record, const char* name)
{
    *record = CodecProgress();
    LockProgressLine();
    if (g_pictureCount == g_pictureCapacity) {
        const int capacity = g_pictureCapacity ? g_pictureCapacity * 2 : 16;
        PictureAtWork* grown = (PictureAtWork*)realloc(g_pictures, (size_t)capacity * sizeof(PictureAtWork));
        if (grown) {
            g_pictures = grown;
            g_pictureCapacity = capacity;
        }
    }
    if (g_pictureCount < g_pictureCapacity)
        g_pictures[g_pictureCount++] = PictureAtWork{record, name, "loading"};
    if (g_cancelled)
        record->cancel = 1;
    UnlockProgressLine();
    SetThreadCodecProgress(record);
}

void SetPictureStep(CodecProgress* record, const char* step)
{
    LockProgressLine();
    for (int i = 0; i < g_pictureCount; i++) {
        if (g_pictures[i].record == record)
            g_pictures[i].step = step;
    }
    record->total = 0;
    record->done = 0;
    UnlockProgressLine();
}

void EndPictureProgress(CodecProgress* record)
{
    SetThreadCodecProgress(NULL);
    LockProgressLine();
    for (int i = 0; i < g_pictureCount; i++) {
        if (g_pictures[i].record == record) {
            memmove(&g_pictures[i], &g_pictures[i + 1], (size_t)(g_pictureCount - i - 1) * sizeof(PictureAtWork));
            g_pictureCount--;
            g_finished++;
            break;
        }
    }
    UnlockProgressLine();
}
