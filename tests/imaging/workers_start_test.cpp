// The worker pool's threads have all started by the time the call that made
// them returns, however slowly they start, so that none is still starting when
// the process ends: Wine crashes the process when it ends a thread that is
// starting. Windows tells this program's TLS callback of every thread before
// the thread runs, one thread at a time; there the second new thread is held
// back a while, as on a busy machine, and the ones after it wait behind it.
// It is a program of its own so that its first parallel call is the one that
// makes the pool.
#include "imaging/workers.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

const DWORD kHoldMs = 300;      // how long a slow thread takes to start
volatile LONG g_arrived;        // threads Windows has told of
volatile LONG g_started;        // of those, the ones that went on
HANDLE g_goAhead;               // lets the held threads go on at once

void NTAPI NoteThreadStart(PVOID, DWORD reason, PVOID)
{
    if (reason != DLL_THREAD_ATTACH)
        return;
    if (InterlockedIncrement(&g_arrived) == 2 && g_goAhead)
        WaitForSingleObject(g_goAhead, kHoldMs);
    InterlockedIncrement(&g_started);
}

void Nothing(void*, int) {}

} // namespace

extern "C" __attribute__((used, section(".CRT$XLY")))
const PIMAGE_TLS_CALLBACK g_noteThreadStart = NoteThreadStart;

TEST(WorkerStart, EveryThreadACallMakesHasStartedWhenItReturns)
{
    g_goAhead = CreateEventA(NULL, TRUE, FALSE, NULL);
    ASSERT_TRUE(g_goAhead != NULL);
    g_arrived = 0;
    g_started = 0;

    // So small a job is done by the calling thread and the first new thread
    // alone, long before the held ones go on.
    SetWorkerCount(32);
    int helpers = GetWorkerCount() - 1;
    RunWork(32, Nothing, NULL);
    LONG started = g_started;
    SetEvent(g_goAhead);
    SetWorkerCount(0);

    EXPECT_EQ(helpers, started);
}
