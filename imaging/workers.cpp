// The pool of worker threads behind RunWork.
//
// The threads are made at the first call that wants them and then wait on one
// semaphore. A call publishes its job, releases as many threads as it can use,
// takes indices itself like any of them, and waits until every released
// thread has said it is done; only then does it return, so no thread touches
// the job's memory afterwards. A released thread may take more than one of
// the releases, so a job can be done before a thread made for it has even
// started; the call that makes threads therefore waits until each one runs,
// so that none is still starting if the process then ends (Wine crashes when
// it ends a thread that is starting).
//
// The work calls the C library (the codecs' allocations and messages), whose
// per-thread block is otherwise made at the first call that needs it; when
// memory has run out by then, the C library ends the whole process ("not
// enough space for thread data"). So the threads are made by _beginthreadex,
// which makes the block with the thread and fails cleanly when it cannot, and
// each thread has its block before it says it runs.
#include "imaging/workers.h"

#include <windows.h>
#include <errno.h>
#include <process.h>

static const int MAX_WORKERS = 32;
static const SIZE_T WORKER_STACK = 256 * 1024;

struct WorkJob {
    WorkProc proc;
    void* context;
    int count;
    volatile LONG next;     // the next index to hand out
    volatile LONG helpers;  // released threads that have not finished yet
};

static INIT_ONCE g_poolOnce = INIT_ONCE_STATIC_INIT;
static HANDLE g_startSemaphore;
static HANDLE g_doneEvent;
static HANDLE g_readySemaphore;  // released once by every new thread
static HANDLE g_threads[MAX_WORKERS];
static int g_threadCount;        // pool threads made so far
static int g_wantedWorkers;      // 0: one per processor
static volatile LONG g_busy;     // a job is running
static WorkJob* volatile g_job;

// Takes indices of the job until none is left.
static void WorkOnJob(WorkJob* job)
{
    for (;;) {
        LONG index = InterlockedIncrement(&job->next) - 1;
        if (index >= job->count)
            return;
        job->proc(job->context, (int)index);
    }
}

// One pool thread: wait to be released, work, say so, wait again.
static unsigned __stdcall WorkerThreadProc(void*)
{
    errno = 0;  // the C library's block for this thread exists from here on
    ReleaseSemaphore(g_readySemaphore, 1, NULL);
    for (;;) {
        WaitForSingleObject(g_startSemaphore, INFINITE);
        WorkJob* job = g_job;
        WorkOnJob(job);
        if (InterlockedDecrement(&job->helpers) == 0)
            SetEvent(g_doneEvent);
    }
}

// Makes the semaphore and the event the pool runs on.
static BOOL CALLBACK CreatePoolObjects(INIT_ONCE*, void*, void**)
{
    g_startSemaphore = CreateSemaphoreA(NULL, 0, MAX_WORKERS, NULL);
    g_doneEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
    g_readySemaphore = CreateSemaphoreA(NULL, 0, MAX_WORKERS, NULL);
    return TRUE;
}

static int ProcessorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    int count = (int)info.dwNumberOfProcessors;
    if (count < 1)
        count = 1;
    return count < MAX_WORKERS ? count : MAX_WORKERS;
}

int GetWorkerCount()
{
    int count = g_wantedWorkers ? g_wantedWorkers : ProcessorCount();
    return count < 1 ? 1 : (count < MAX_WORKERS ? count : MAX_WORKERS);
}

void SetWorkerCount(int count)
{
    g_wantedWorkers = count < 0 ? 0 : (count < MAX_WORKERS ? count : MAX_WORKERS);
}

int BandCount(int count, int minItems)
{
    if (count <= 0)
        return 0;
    if (minItems < 1)
        minItems = 1;
    int most = count / minItems;
    if (most < 1)
        most = 1;
    long long wanted = (long long)GetWorkerCount() * 4;
    return wanted < most ? (int)wanted : most;
}

// Makes pool threads until there are wanted of them, or as many as can be
// made, and returns once every new one runs (or has ended).
static int EnsureThreads(int wanted)
{
    int first = g_threadCount;
    while (g_threadCount < wanted) {
        HANDLE thread = (HANDLE)_beginthreadex(NULL, WORKER_STACK, WorkerThreadProc, NULL,
                                               STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
        if (!thread)
            break;
        g_threads[g_threadCount++] = thread;
    }
    for (int i = first; i < g_threadCount; i++) {
        HANDLE ready[2] = { g_threads[i], g_readySemaphore };
        WaitForMultipleObjects(2, ready, FALSE, INFINITE);
    }
    return g_threadCount < wanted ? g_threadCount : wanted;
}

void RunWork(int count, WorkProc proc, void* context)
{
    if (count <= 0)
        return;

    // 1. Alone: one thread wanted, a single index, or a job already running.
    WorkJob job = { proc, context, count, 0, 0 };
    int helpers = (count < GetWorkerCount() ? count : GetWorkerCount()) - 1;
    if (helpers <= 0 || InterlockedCompareExchange(&g_busy, 1, 0) != 0) {
        WorkOnJob(&job);
        return;
    }

    // 2. Release the pool threads the job can use.
    InitOnceExecuteOnce(&g_poolOnce, CreatePoolObjects, NULL, NULL);
    if (g_startSemaphore && g_doneEvent && g_readySemaphore)
        helpers = EnsureThreads(helpers);
    else
        helpers = 0;
    job.helpers = helpers;
    g_job = &job;
    if (helpers > 0)
        ReleaseSemaphore(g_startSemaphore, helpers, NULL);

    // 3. Work too, then wait for every released thread.
    WorkOnJob(&job);
    if (helpers > 0)
        WaitForSingleObject(g_doneEvent, INFINITE);
    g_job = NULL;
    InterlockedExchange(&g_busy, 0);
}
