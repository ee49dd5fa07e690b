// A pool thread that first needs the C library's per-thread block (errno,
// set by a failed malloc) when memory has run out must not bring the process
// down: the C library cannot make the block then, and it ends the process
// ("not enough space for thread data", exit code 255) or, under Wine, faults
// without it. The block has to exist from the thread's start.
// It is a program of its own so that its pool is made here, by a job that
// does not touch the C library.
#include "imaging/workers.h"

#include <windows.h>
#include <errno.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "tests/support/threads.h"

namespace {

const int kThreads = 8;

volatile LONG g_arrived;
volatile LONG g_failed;     // mallocs that failed, errno ENOMEM

// Holds each index until all kThreads have arrived, so that every pool
// thread takes one.
void WaitForAll()
{
    InterlockedIncrement(&g_arrived);
    DWORD start = GetTickCount();
    while (g_arrived < kThreads && GetTickCount() - start < 10000)
        Sleep(1);
}

void OnlyWait(void*, int)
{
    WaitForAll();
}

void AllocateTooMuch(void*, int)
{
    WaitForAll();
    void* block = malloc(256u << 20);
    if (!block && errno == ENOMEM)
        InterlockedIncrement(&g_failed);
    free(block);
}

// Every free range of the address space reserved, then the process heap
// filled up; Give hands it all back.
struct Exhaustion {
    void* blocks[4096];
    int blockCount = 0;
    void* heapChain = NULL;     // each heap block holds the one before

    void Take()
    {
        for (SIZE_T size = (SIZE_T)1 << 30; size >= 65536; size /= 2)
            while (blockCount < 4096 && (blocks[blockCount] = VirtualAlloc(NULL, size, MEM_RESERVE, PAGE_NOACCESS)))
                blockCount++;
        for (SIZE_T size = 65536; size >= 32; size /= 2) {
            while (void* p = HeapAlloc(GetProcessHeap(), 0, size)) {
                *(void**)p = heapChain;
                heapChain = p;
            }
        }
    }
    void Give()
    {
        while (heapChain) {
            void* next = *(void**)heapChain;
            HeapFree(GetProcessHeap(), 0, heapChain);
            heapChain = next;
        }
        for (int i = 0; i < blockCount; i++)
            VirtualFree(blocks[i], 0, MEM_RELEASE);
        blockCount = 0;
    }
};

Exhaustion g_exhaustion;

} // namespace

TEST(WorkerMemory, AFailedMallocOnAPoolThreadWithNoMemoryLeftKeepsTheProcess)
{
    SetWorkerCount(kThreads);
    RunWork(kThreads, OnlyWait, NULL);
    ASSERT_EQ(g_arrived, kThreads) << "the pool did not take one index a thread";

    EndOneThreadWhileThereIsRoom();
    g_arrived = 0;
    g_exhaustion.Take();
    RunWork(kThreads, AllocateTooMuch, NULL);
    const LONG arrived = g_arrived, failed = g_failed;
    g_exhaustion.Give();

    EXPECT_EQ(arrived, kThreads);
    EXPECT_EQ(failed, kThreads);
}
