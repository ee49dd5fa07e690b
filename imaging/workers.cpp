// The pool of worker threads behind RunWork.
//
// The threads are made at the first call that wants them. Every call
// publishes its job in a list of the jobs that run, newest first, wakes as
// many idle threads as it has indices to spare, takes its own indices like
// any of them, and waits until every index it handed out is done; only then
// does it unlink the job and return, so no thread touches the job's memory
// afterwards. An idle pool thread takes the next index of the newest job
// that has one to give, so a call made from inside a job (the wave of one
// picture of a batch) gets the threads that the jobs around it leave idle,
// and never more threads run than the worker count: a caller that waits for
// its helpers only waits.
//
// A call with costs (RunWorkWithin) holds its next index back while it
// would take the indices that run over the budget. Its caller then takes
// indices of the other jobs, or sleeps until an index of its own finishes
// and gives back its cost.
//
// One lock guards the list and every job's counts; idle threads sleep on one
// condition variable, callers that wait for their helpers on another.
//
// A released thread may take more than one index, so a job can be done
// before a thread made for it has even started; the call that makes threads
// therefore waits until each one runs, so that none is still starting if
// the process then ends (Wine crashes when it ends a thread that is
// starting).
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
static const SIZE_T WORKER_STACK = 1024 * 1024;  // a whole picture of a batch runs on one

struct WorkJob {
    WorkProc proc;
    void* context;
    int count;
    const unsigned long long* costs;  // NULL: every index may start at once
    unsigned long long budget;
    void* workContext;                // the caller's, for every index
    int next;                         // the next index to hand out
    int running;                      // indices handed out and not finished
    unsigned long long runningCost;   // their costs
    WorkJob* older;                   // the job published before this one
};

static INIT_ONCE g_poolOnce = INIT_ONCE_STATIC_INIT;
static BOOL g_poolReady;
static CRITICAL_SECTION g_lock;             // the list, the jobs' counts, g_idle
static CONDITION_VARIABLE g_workChanged;    // a job has an index to give
static CONDITION_VARIABLE g_indexFinished;  // an index of some job is done
static CRITICAL_SECTION g_threadsLock;      // making threads
static HANDLE g_readySemaphore;             // released once by every new thread
static DWORD g_contextSlot = TLS_OUT_OF_INDEXES;
static HANDLE g_threads[MAX_WORKERS];
static volatile LONG g_threadCount;         // pool threads made so far
static int g_wantedWorkers;                 // 0: one per processor
static WorkJob* g_jobs;                     // newest first
static int g_idle;                          // threads asleep on g_workChanged

// Makes the locks, the condition variables and the work context's slot.
static BOOL CALLBACK CreatePoolObjects(INIT_ONCE*, void*, void**)
{
    InitializeCriticalSection(&g_lock);
    InitializeCriticalSection(&g_threadsLock);
    InitializeConditionVariable(&g_workChanged);
    InitializeConditionVariable(&g_indexFinished);
    g_readySemaphore = CreateSemaphoreA(NULL, 0, MAX_WORKERS, NULL);
    g_contextSlot = TlsAlloc();
    g_poolReady = g_readySemaphore != NULL && g_contextSlot != TLS_OUT_OF_INDEXES;
    return TRUE;
}

static BOOL PoolReady()
{
    InitOnceExecuteOnce(&g_poolOnce, CreatePoolObjects, NULL, NULL);
    return g_poolReady;
}

void SetWorkContext(void* context)
{
    if (PoolReady())
        TlsSetValue(g_contextSlot, context);
}

void* GetWorkContext()
{
    return PoolReady() ? TlsGetValue(g_contextSlot) : NULL;
}

static unsigned long long CostOf(const WorkJob* job, int index)
{
    return job->costs ? job->costs[index] : 0;
}

// Under the lock: the job has an index to give now. An index always starts
// when none of its job runs, whatever its cost; otherwise the costs that
// run stay within the budget (so their sum never overflows).
static BOOL CanGive(const WorkJob* job)
{
    if (job->next >= job->count)
        return FALSE;
    unsigned long long cost = CostOf(job, job->next);
    return job->running == 0 || (cost <= job->budget && job->runningCost <= job->budget - cost);
}

// Under the lock: hands out the job's next index.
static int Give(WorkJob* job)
{
    int index = job->next++;
    job->running++;
    job->runningCost += CostOf(job, index);
    return index;
}

// Under the lock: the newest job but skip that has an index to give, or NULL.
static WorkJob* FindWork(const WorkJob* skip)
{
    for (WorkJob* job = g_jobs; job; job = job->older)
        if (job != skip && CanGive(job))
            return job;
    return NULL;
}

// Entered with the lock held, and returns with it: runs one index of the
// job without the lock, with the work context of the job's caller, then
// counts it done and wakes whoever may wait for that.
static void RunIndex(WorkJob* job, int index)
{
    LeaveCriticalSection(&g_lock);
    void* saved = TlsGetValue(g_contextSlot);
    TlsSetValue(g_contextSlot, job->workContext);
    job->proc(job->context, index);
    TlsSetValue(g_contextSlot, saved);
    EnterCriticalSection(&g_lock);
    job->running--;
    job->runningCost -= CostOf(job, index);
    if (job->costs && job->next < job->count)
        WakeAllConditionVariable(&g_workChanged);  // its cost is back in the budget
    if (job->running == 0 && job->next >= job->count)
        WakeAllConditionVariable(&g_indexFinished);
}

// Under the lock: sleeps until the work changes.
static void SleepIdle()
{
    g_idle++;
    SleepConditionVariableCS(&g_workChanged, &g_lock, INFINITE);
    g_idle--;
}

// One pool thread: take an index of the newest job that has one, or sleep.
// A thread beyond the worker count wanted now only sleeps.
static unsigned __stdcall WorkerThreadProc(void* number)
{
    errno = 0;  // the C library's block for this thread exists from here on
    const int self = (int)(INT_PTR)number;
    ReleaseSemaphore(g_readySemaphore, 1, NULL);
    EnterCriticalSection(&g_lock);
    for (;;) {
        WorkJob* job = self < GetWorkerCount() - 1 ? FindWork(NULL) : NULL;
        if (job)
            RunIndex(job, Give(job));
        else
            SleepIdle();
    }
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
static void EnsureThreads(int wanted)
{
    if (g_threadCount >= wanted)
        return;
    EnterCriticalSection(&g_threadsLock);
    int first = g_threadCount;
    int made = first;
    while (made < wanted) {
        HANDLE thread = (HANDLE)_beginthreadex(NULL, WORKER_STACK, WorkerThreadProc, (void*)(INT_PTR)made,
                                               STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
        if (!thread)
            break;
        g_threads[made++] = thread;
    }
    for (int i = first; i < made; i++) {
        HANDLE ready[2] = { g_threads[i], g_readySemaphore };
        WaitForMultipleObjects(2, ready, FALSE, INFINITE);
    }
    InterlockedExchange(&g_threadCount, made);
    LeaveCriticalSection(&g_threadsLock);
}

// The indices in order on the calling thread.
static void RunAlone(int count, WorkProc proc, void* context)
{
    for (int i = 0; i < count; i++)
        proc(context, i);
}

void RunWorkWithin(int count, WorkProc proc, void* context, const unsigned long long* costs,
                   unsigned long long budget)
{
    if (count <= 0)
        return;

    // 1. Alone: one thread wanted, a single index, or no pool to be had.
    if (GetWorkerCount() <= 1 || count == 1 || !PoolReady()) {
        RunAlone(count, proc, context);
        return;
    }
    EnsureThreads(GetWorkerCount() - 1);

    // 2. Publish the job and wake the idle threads it can use.
    WorkJob job = { proc, context, count, costs, budget,
                    TlsGetValue(g_contextSlot), 0, 0, 0, NULL };
    EnterCriticalSection(&g_lock);
    job.older = g_jobs;
    g_jobs = &job;
    if (g_idle > 0) {
        if (count - 1 >= g_idle)
            WakeAllConditionVariable(&g_workChanged);
        else
            for (int i = 0; i < count - 1; i++)
                WakeConditionVariable(&g_workChanged);
    }

    // 3. Take its own indices; held back by the budget, the other jobs'
    //    meanwhile, or sleep until the work changes.
    for (;;) {
        if (CanGive(&job)) {
            RunIndex(&job, Give(&job));
            continue;
        }
        if (job.next >= job.count)
            break;
        WorkJob* other = FindWork(&job);
        if (other)
            RunIndex(other, Give(other));
        else
            SleepIdle();
    }

    // 4. Wait for the indices the other threads took, then unlink the job.
    while (job.running > 0)
        SleepConditionVariableCS(&g_indexFinished, &g_lock, INFINITE);
    WorkJob** link = &g_jobs;
    while (*link != &job)
        link = &(*link)->older;
    *link = job.older;
    LeaveCriticalSection(&g_lock);
}

void RunWork(int count, WorkProc proc, void* context)
{
    RunWorkWithin(count, proc, context, NULL, 0);
}
