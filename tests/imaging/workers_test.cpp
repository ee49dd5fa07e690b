// The worker pool runs every index once, on one thread or many, and a call made
// from inside a running job still finishes.
#include "imaging/workers.h"

#include <windows.h>

#include <gtest/gtest.h>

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
