// The worker pool runs every index once, on one thread or many, a call made
// from inside a running job still finishes, a call with costs keeps the
// indices that run within its budget, and every
// piece sees its caller's work context.
#include "imaging/workers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Jobs count their own runs in a slot per index, and the tests read the slots once RunWork has
// returned, so a skipped index shows as 0 and a repeated one as 2. The fixture repeats this for
// several worker counts, and the remaining tests check how items are split into bands.
struct Tally {
    std::vector<LONG> hits;
};

void CountIndex(void* context, int index)
{
    // Interlocked, so that two threads given the same index cannot lose a count and hide the
    // repeat.
    InterlockedIncrement(&static_cast<Tally*>(context)->hits[index]);
}

struct Nested {
    std::vector<LONG> inner[8];
};

void RunInner(void* context, int index)
{
    Nested* nested = static_cast<Nested*>(context);
    Tally tally;
    tally.hits.assign(50, 0);
    RunWork(50, CountIndex, &tally);
    // Each outer job writes only its own slot, so no lock is needed.
    nested->inner[index] = tally.hits;
}

class WorkersTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { SetWorkerCount(GetParam()); }
    // The count outlives a test, so it is reset for the next one.
    void TearDown() override { SetWorkerCount(0); }
};

TEST_P(WorkersTest, EveryIndexRunsExactlyOnce)
{
    static const int counts[] = { 0, 1, 2, 3, 15, 16, 17, 1000, 100000 };
    for (int count : counts) {
        Tally tally;
        tally.hits.assign(count, 0);
        RunWork(count, CountIndex, &tally);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(1, tally.hits[i]) << "count " << count << ", index " << i;
    }
}

TEST_P(WorkersTest, AJobStartedInsideAJobFinishes)
{
    Nested nested;
    RunWork(8, RunInner, &nested);
    for (int band = 0; band < 8; ++band)
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(1, nested.inner[band][i]) << band << " " << i;
}

// Each index notes the order it started in and what ran beside it, and
// works a little so that the others have time to start.
struct Budgeted {
    const unsigned long long* costs;
    volatile LONG started;
    std::vector<LONG> order;
    CRITICAL_SECTION lock;
    unsigned long long runningCost, mostCost;
    int running, mostRunning;
    bool aloneBroken;  // an index over the budget ran beside another
    unsigned long long budget;
};

void RunBudgeted(void* context, int index)
{
    Budgeted* b = static_cast<Budgeted*>(context);
    b->order[index] = InterlockedIncrement(&b->started) - 1;
    EnterCriticalSection(&b->lock);
    b->runningCost += b->costs[index];
    b->running++;
    if (b->runningCost > b->mostCost) b->mostCost = b->runningCost;
    if (b->running > b->mostRunning) b->mostRunning = b->running;
    if (b->costs[index] > b->budget && b->running > 1) b->aloneBroken = true;
    LeaveCriticalSection(&b->lock);
    volatile unsigned spin = 0;
    for (int i = 0; i < 200000; i++) spin += i;
    EnterCriticalSection(&b->lock);
    if (b->costs[index] > b->budget && b->running > 1) b->aloneBroken = true;
    b->runningCost -= b->costs[index];
    b->running--;
    LeaveCriticalSection(&b->lock);
}

void RunBudgetedInside(void* context, int)
{
    Budgeted* b = static_cast<Budgeted*>(context);
    static const unsigned long long costs[] = { 3, 3, 3, 3, 3, 3 };
    Budgeted inner;
    inner.costs = costs;
    inner.started = 0;
    inner.order.assign(6, -1);
    InitializeCriticalSection(&inner.lock);
    inner.runningCost = inner.mostCost = 0;
    inner.running = inner.mostRunning = 0;
    inner.aloneBroken = false;
    inner.budget = 6;
    RunWorkWithin(6, RunBudgeted, &inner, costs, 6);
    DeleteCriticalSection(&inner.lock);
    EnterCriticalSection(&b->lock);
    if (inner.mostCost > 6 || inner.started != 6) b->aloneBroken = true;
    LeaveCriticalSection(&b->lock);
}

TEST_P(WorkersTest, ACallWithCostsKeepsWithinItsBudget)
{
    struct BudgetCase {
        std::vector<unsigned long long> costs;
        unsigned long long budget;
    };
    const BudgetCase cases[] = {
        { std::vector<unsigned long long>(40, 1), 40 },           // everything at once
        { std::vector<unsigned long long>(40, 10), 25 },          // two at a time
        { { 5, 5, 30, 5, 5, 5, 100, 5, 0, 0, 0, 5 }, 20 },        // some over the budget, alone
        { std::vector<unsigned long long>(12, 7), 0 },            // one at a time
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.costs) + " within " + std::to_string(c.budget));
        const int count = (int)c.costs.size();
        Budgeted b;
        b.costs = c.costs.data();
        b.started = 0;
        b.order.assign(count, -1);
        InitializeCriticalSection(&b.lock);
        b.runningCost = b.mostCost = 0;
        b.running = b.mostRunning = 0;
        b.aloneBroken = false;
        b.budget = c.budget;
        RunWorkWithin(count, RunBudgeted, &b, c.costs.data(), c.budget);
        DeleteCriticalSection(&b.lock);
        unsigned long long largest = 0;
        for (unsigned long long cost : c.costs)
            if (cost > largest) largest = cost;
        EXPECT_LE(b.mostCost, c.budget > largest ? c.budget : largest);
        EXPECT_FALSE(b.aloneBroken);
        EXPECT_LE(b.mostRunning, GetWorkerCount());
        for (int i = 0; i < count; ++i)
            EXPECT_NE(-1, b.order[i]) << "index " << i << " never ran";
    }

    // A call with costs inside one, on the threads the outer one leaves.
    static const unsigned long long outer[] = { 4, 4, 4, 4, 4, 4, 4, 4 };
    Budgeted b;
    b.costs = outer;
    b.started = 0;
    b.order.assign(8, -1);
    InitializeCriticalSection(&b.lock);
    b.aloneBroken = false;
    RunWorkWithin(8, RunBudgetedInside, &b, outer, 8);
    DeleteCriticalSection(&b.lock);
    EXPECT_FALSE(b.aloneBroken);
}

struct Contexts {
    std::vector<void*> seen;
};

void NoteContext(void* context, int index)
{
    static_cast<Contexts*>(context)->seen[index] = GetWorkContext();
}

void NoteContextInside(void* context, int index)
{
    Contexts* outer = static_cast<Contexts*>(context);
    Contexts inner;
    inner.seen.assign(30, NULL);
    RunWork(30, NoteContext, &inner);
    bool same = true;
    for (void* seen : inner.seen) same = same && seen == GetWorkContext();
    outer->seen[index] = same ? GetWorkContext() : NULL;
}

// Every piece sees the work context of the thread that made the call, also
// through a call made inside one, and the pool threads keep none after.
TEST_P(WorkersTest, EveryPieceSeesItsCallersWorkContext)
{
    int mine = 0;
    SetWorkContext(&mine);
    Contexts contexts;
    contexts.seen.assign(200, NULL);
    RunWork(200, NoteContext, &contexts);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(&mine, contexts.seen[i]) << "index " << i;
    contexts.seen.assign(8, NULL);
    RunWork(8, NoteContextInside, &contexts);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(&mine, contexts.seen[i]) << "index " << i;

    SetWorkContext(NULL);
    int other = 0;
    contexts.seen.assign(200, &other);
    RunWork(200, NoteContext, &contexts);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(NULL, contexts.seen[i]) << "index " << i;
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkersTest, ::testing::Values(1, 2, 7, 32));

TEST(Workers, BandsCoverTheItemsInOrder)
{
    static const struct { int count, minItems; } cases[] = {
        { 1, 1 }, { 7, 64 }, { 100, 1 }, { 3000, 16 }, { 4000, 4000 }, { 4001, 4000 },
    };
    for (const auto& c : cases) {
        int bands = BandCount(c.count, c.minItems);
        ASSERT_GE(bands, 1);
        // Whole minimums that fit, but at least one band: 7 items with a minimum of 64 give 1,
        // 3000 with 16 at most 187.
        ASSERT_LE(bands, c.count / c.minItems > 0 ? c.count / c.minItems : 1);
        EXPECT_EQ(0, BandStart(c.count, bands, 0));
        EXPECT_EQ(c.count, BandStart(c.count, bands, bands));
        // Strictly rising starts mean no band is empty.
        for (int i = 0; i < bands; ++i)
            EXPECT_LT(BandStart(c.count, bands, i), BandStart(c.count, bands, i + 1));
    }
    EXPECT_EQ(0, BandCount(0, 1));
}

TEST(Workers, TheCountIsAtLeastOne)
{
    SetWorkerCount(1);
    EXPECT_EQ(1, GetWorkerCount());
    SetWorkerCount(0);
    EXPECT_GE(GetWorkerCount(), 1);
}

} // namespace
