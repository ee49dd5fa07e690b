// Worker threads for pixel loops.
//
// A call with many independent pieces of work (rows, strips, bands) hands them
// to RunWork, which runs proc once for every index in [0, count) on a pool of
// threads made at the first call and kept for the process, the calling thread
// working too, and returns only when every index is done. Nothing runs between
// calls. The pieces must write disjoint memory; the result is then the same
// whatever the number of threads.
//
//     static void BlendBand(void* context, int band) { ... rows of band ... }
//     RunWork(BandCount(height, 64), BlendBand, &job);
//
// Calls nest: a call made from inside a piece of another call (the wave of one
// picture while a batch runs its pictures side by side) runs on its own
// thread and on the pool threads the other calls leave idle, never on more
// threads than GetWorkerCount in all.
#pragma once

typedef void (*WorkProc)(void* context, int index);

// Runs proc(context, i) for every i in [0, count), each exactly once, and
// returns when all are done.
void RunWork(int count, WorkProc proc, void* context);

// RunWork for pieces that cost memory: index i costs costs[i] (bytes, say)
// while it runs, and starts only when the indices of this call that run
// cost no more than budget with it. Indices are handed out in order; one always
// starts when none runs, whatever it costs. costs must hold count values.
void RunWorkWithin(int count, WorkProc proc, void* context, const unsigned long long* costs,
                   unsigned long long budget);

// The work context: one pointer of each thread, NULL until it is set, that
// RunWork hands on to every piece of the call, whichever thread runs it.
// codecs/messages.h keeps there where a picture's messages go.
void SetWorkContext(void* context);
void* GetWorkContext();

// The number of threads RunWork uses, the calling thread included: at least 1.
int GetWorkerCount();

// Sets that number (tests and the benchmark): 1 runs everything on the
// calling thread; 0 goes back to one per processor. Not while work runs.
void SetWorkerCount(int count);

// How many bands of at least minItems items to cut count items into: enough
// for every thread to get a few, never more than count / minItems. Bands
// [BandStart(i), BandStart(i + 1)) then cover [0, count) in order.
int BandCount(int count, int minItems);

// The first item of band index when count items are cut into bands bands.
inline int BandStart(int count, int bands, int index)
{
    return (int)((long long)count * index / bands);
}
