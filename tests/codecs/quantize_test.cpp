// The colour quantizer: bucket counting, palette order, nearest colour in hue,
// saturation and value, and the per-key lookup the GIF saver uses.
#include "codecs/quantize.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

// A 32-bit DIB pixel (B, G, R, A in memory) from its channels.
uint32_t Pixel(unsigned red, unsigned green, unsigned blue, unsigned alpha = 255)
{
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

// A palette written by hand, as BuildGifPalette would leave it.
std::vector<ColourBucket> Palette(std::initializer_list<uint32_t> colours)
{
    std::vector<ColourBucket> table(COLOUR_BUCKET_SLOTS);
    int j = 0;
    for (uint32_t c : colours) {
        table[j].colour = c;
        table[j].key = c & 0xF0F0F0;
        table[j].count = 1;
        j++;
    }
    return table;
}

double HsvDistance(uint32_t reduced, uint32_t colour)
{
    double h, s, v, hk, sk, vk;
    RgbToHsv(reduced >> 16, reduced >> 8, reduced, &h, &s, &v);
    RgbToHsv(colour >> 16, colour >> 8, colour, &hk, &sk, &vk);
    double dh = hk > h ? hk - h : h - hk;
    if (dh > 0.5)
        dh = 1.0 - dh;
    return (sk - s) * (sk - s) + dh * dh + (vk - v) * (vk - v);
}

TEST(RgbToHsv, KnownColours)
{
    struct Case {
        unsigned r, g, b;
        double h, s, v;
    };
    static const Case cases[] = {
        {255, 0, 0, 0.0, 1.0, 1.0},
        {0, 255, 0, 1.0 / 3, 1.0, 1.0},
        {0, 0, 255, 2.0 / 3, 1.0, 1.0},
        {255, 0, 255, 5.0 / 6, 1.0, 1.0},
        {128, 128, 128, 0.0, 0.0, 128.0 / 255},
        {0, 0, 0, 0.0, 0.0, 0.0},
        // Red shares the maximum with green: the red rule gives 1/6.
        {255, 255, 0, 1.0 / 6, 1.0, 1.0},
        // Green shares it with blue: the green rule gives 3/6.
        {0, 255, 255, 0.5, 1.0, 1.0},
        // Only the low 8 bits count.
        {0x1FF, 0x100, 0x100, 0.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        double h = -1, s = -1, v = -1;
        RgbToHsv(c.r, c.g, c.b, &h, &s, &v);
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        EXPECT_DOUBLE_EQ(c.h, h);
        EXPECT_DOUBLE_EQ(c.s, s);
        EXPECT_DOUBLE_EQ(c.v, v);
    }
}

TEST(CompareBucketCounts, LargerFirstAsUnsigned)
{
    ColourBucket big = {0, 0, 0x80000000u};
    ColourBucket small = {0, 0, 1};
    ColourBucket same = {0x123456, 0x102050, 1};
    EXPECT_EQ(-1, CompareBucketCounts(&big, &small));
    EXPECT_EQ(1, CompareBucketCounts(&small, &big));
    EXPECT_EQ(0, CompareBucketCounts(&small, &same));
}

TEST(BuildGifPalette, EmptyPicture)
{
    std::vector<ColourBucket> table(COLOUR_BUCKET_SLOTS);
    EXPECT_EQ(0, BuildGifPalette(nullptr, 0, table.data()));
    EXPECT_EQ(0, FindPaletteIndex(Pixel(1, 2, 3), table.data(), 0));
}

TEST(BuildGifPalette, SingleColourIsIndexZero)
{
    std::vector<uint32_t> pixels(37, Pixel(200, 100, 50));
    std::vector<ColourBucket> table(COLOUR_BUCKET_SLOTS);
    ASSERT_EQ(1, BuildGifPalette(pixels.data(), (uint32_t)pixels.size(), table.data()));
    EXPECT_EQ(0xC86432u, table[0].colour);
    EXPECT_EQ(37u, table[0].count);
    for (uint32_t p : pixels)
        EXPECT_EQ(0, FindPaletteIndex(p, table.data(), 1));
}

TEST(BuildGifPalette, LowBitsShareABucketKeepingTheFirstColour)
{
    // Alpha plays no part either.
    std::vector<uint32_t> pixels = {Pixel(0x1F, 0x2F, 0x3F, 0), Pixel(0x10, 0x20, 0x30), Pixel(0x1F, 0x2F, 0x3F)};
    std::vector<ColourBucket> table(COLOUR_BUCKET_SLOTS);
    ASSERT_EQ(1, BuildGifPalette(pixels.data(), (uint32_t)pixels.size(), table.data()));
    EXPECT_EQ(0x1F2F3Fu, table[0].colour);
    EXPECT_EQ(0x102030u, table[0].key);
    EXPECT_EQ(3u, table[0].count);
    EXPECT_EQ(0, FindPaletteIndex(Pixel(0x10, 0x20, 0x30), table.data(), 1));
    EXPECT_EQ(0, FindPaletteIndex(Pixel(0x1F, 0x2F, 0x3F), table.data(), 1));
}

// Bucket b (0 to 4095) as a colour with the given low bits in each channel.
uint32_t BucketColour(unsigned b, unsigned low)
{
    return Pixel(((b >> 8) & 15) << 4 | low, ((b >> 4) & 15) << 4 | low, (b & 15) << 4 | low);
}

TEST(BuildGifPalette, ThreeHundredBucketsKeepTheMostFrequent)
{
    // Bucket i (spread over the colour cube) gets i + 1 pixels, so the 255
    // largest are i = 299 down to 45, in that order.
    std::vector<uint32_t> pixels;
    for (unsigned i = 0; i < 300; i++)
        for (unsigned c = 0; c <= i; c++)
            pixels.push_back(BucketColour(i * 13 % 4096, c % 16));
    std::mt19937 rng(7);
    std::shuffle(pixels.begin(), pixels.end(), rng);

    std::vector<ColourBucket> table(COLOUR_BUCKET_SLOTS);
    const int n = BuildGifPalette(pixels.data(), (uint32_t)pixels.size(), table.data());
    ASSERT_EQ(255, n);
    for (int j = 0; j < n; j++) {
        unsigned i = 299 - j;
        EXPECT_EQ(i + 1, table[j].count) << j;
        EXPECT_EQ(BucketColour(i * 13 % 4096, 0) & 0xF0F0F0, table[j].key) << j;
    }

    // A pixel of a kept bucket takes its own entry; a pixel of the other 45
    // takes an entry that no other is nearer to, and no lower entry is as near.
    for (unsigned i = 0; i < 300; i++) {
        uint32_t p = BucketColour(i * 13 % 4096, 5);
        int index = FindPaletteIndex(p, table.data(), n);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, n);
        if (i >= 45) {
            EXPECT_EQ(299 - (int)i, index);
            continue;
        }
        double d = HsvDistance(p & 0xF0F0F0, table[index].colour);
        for (int k = 0; k < n; k++) {
            double dk = HsvDistance(p & 0xF0F0F0, table[k].colour);
            if (k < index)
                EXPECT_GT(dk, d) << "bucket " << i << " entry " << k;
            else
                EXPECT_GE(dk, d) << "bucket " << i << " entry " << k;
        }
    }
}

// Every bucket counts, however late it is met: pictures whose buckets come
// in many kinds, and one whose largest field is met after 1023 others.
TEST(BuildGifPalette, EveryBucketIsCounted)
{
    // 1023 buckets met once or twice, then 977 new buckets met ten times
    // each: all 2000 are counted, the late ones first.
    std::vector<uint32_t> pixels;
    for (unsigned b = 0; b < 1023; b++)
        pixels.push_back(BucketColour(b, 0));
    for (unsigned b = 0; b < 200; b++)
        pixels.push_back(BucketColour(b, 1));
    for (unsigned rep = 0; rep < 10; rep++)
        for (unsigned b = 1023; b < 2000; b++)
            pixels.push_back(BucketColour(b, 2 + rep));

    std::vector<ColourBucket> table(COLOUR_BUCKET_SLOTS);
    ASSERT_EQ(255, BuildGifPalette(pixels.data(), (uint32_t)pixels.size(), table.data()));
    std::set<uint32_t> keys;
    uint64_t total = 0;
    for (int j = 0; j < 2000; j++) {
        keys.insert(table[j].key);
        total += table[j].count;
        if (j > 0) {
            EXPECT_GE(table[j - 1].count, table[j].count) << j;
        }
    }
    EXPECT_EQ(2000u, keys.size());
    EXPECT_EQ(pixels.size(), total);
    for (int j = 0; j < 255; j++) {
        EXPECT_EQ(10u, table[j].count) << j;
        EXPECT_EQ(table[j].key | 0x020202, table[j].colour) << j;  // the colour met first
    }
}

TEST(BuildGifPalette, ALargeFieldMetLateIsInThePalette)
{
    // A row of 1023 different buckets, then a sky of one blue that none of
    // them holds: the blue is entry 0, exactly, and its pixels map to it.
    const uint32_t sky = Pixel(0x23, 0x5A, 0xE7);
    std::vector<uint32_t> pixels;
    for (unsigned b = 0, made = 0; made < 1023; b++) {
        if ((BucketColour(b, 0) & 0xF0F0F0) == (sky & 0xF0F0F0))
            continue;
        pixels.push_back(BucketColour(b, 5));
        made++;
    }
    pixels.insert(pixels.end(), 5000, sky);
    std::vector<ColourBucket> table(COLOUR_BUCKET_SLOTS);
    const int n = BuildGifPalette(pixels.data(), (uint32_t)pixels.size(), table.data());
    ASSERT_EQ(255, n);
    EXPECT_EQ(sky & 0xFFFFFF, table[0].colour);
    EXPECT_EQ(5000u, table[0].count);
    EXPECT_EQ(0, FindPaletteIndex(sky, table.data(), n));
}

TEST(FindPaletteIndex, HueIsACircle)
{
    // The pixel's reduced colour (240, 64, 0) has hue 0.044. Entry 1, hue
    // 0.950, is 0.094 away round the circle; entry 0, hue 0.146, is 0.102 away.
    // Saturation and value are equal for both entries.
    std::vector<ColourBucket> table = Palette({0xFFE000, 0xFF004C});
    EXPECT_EQ(1, FindPaletteIndex(Pixel(0xF3, 0x47, 0x02), table.data(), 2));
}

TEST(FindPaletteIndex, GreyIsNearerToRedThanToBlue)
{
    // Grey has hue 0, like red: blue (hue 2/3) is 1/3 away.
    std::vector<ColourBucket> table = Palette({0x0000FF, 0xFF0000});
    EXPECT_EQ(1, FindPaletteIndex(Pixel(0x80, 0x80, 0x80), table.data(), 2));
}

TEST(FindPaletteIndex, TiesKeepTheLowerIndex)
{
    std::vector<ColourBucket> table = Palette({0xFFFFFF, 0x00C000, 0x00C000, 0x000000});
    table[2].key = 0x00C010;  // a different bucket holding the same colour
    EXPECT_EQ(1, FindPaletteIndex(Pixel(0x00, 0xA0, 0x00), table.data(), 4));
}

TEST(FindPaletteIndex, OwnBucketBeforeANearerColour)
{
    // Entry 0 is nearer in hue, saturation and value to the reduced colour
    // (0x30, 0x40, 0x60), but entry 1 is the pixel's own bucket.
    std::vector<ColourBucket> table = Palette({0x2F3F5F, 0x3F4F6F});
    EXPECT_EQ(1, FindPaletteIndex(Pixel(0x30, 0x40, 0x60), table.data(), 2));
    EXPECT_EQ(0, FindPaletteIndex(Pixel(0x30, 0x40, 0x60), table.data(), 1));
}

TEST(PaletteLookup, SameAsTheLinearSearchOnARandomPicture)
{
    // Colours clustered so that the palette holds many but not all buckets.
    std::mt19937 rng(12345);
    std::normal_distribution<double> spread(0.0, 40.0);
    std::vector<uint32_t> pixels(200 * 150);
    for (uint32_t& p : pixels) {
        int base = (int)(rng() % 4) * 60 + 40;
        auto channel = [&](int centre) {
            int v = centre + (int)spread(rng);
            return (unsigned)(v < 0 ? 0 : v > 255 ? 255 : v);
        };
        p = Pixel(channel(base), channel(255 - base), channel(128), rng() & 0xFF);
    }
    std::vector<ColourBucket> table(COLOUR_BUCKET_SLOTS);
    const int n = BuildGifPalette(pixels.data(), (uint32_t)pixels.size(), table.data());
    ASSERT_EQ(255, n);

    PaletteLookup lookup;
    InitPaletteLookup(&lookup, table.data(), n);
    for (uint32_t p : pixels)
        ASSERT_EQ(FindPaletteIndex(p, table.data(), n), LookupPaletteIndex(&lookup, p)) << std::hex << p;
    for (unsigned b = 0; b < 4096; b++) {
        uint32_t p = BucketColour(b, b % 16);
        ASSERT_EQ(FindPaletteIndex(p, table.data(), n), LookupPaletteIndex(&lookup, p)) << std::hex << p;
    }
}

// Several pictures tallied one by one give the palette of all their pixels
// one after another: the same buckets, colours and counts, whatever the
// pictures' sizes and wherever a bucket is first met.
TEST(PaletteTally, SeveralPicturesAreThePaletteOfAllTheirPixels)
{
    std::mt19937 random(7);
    std::vector<uint32_t> all;
    for (int i = 0; i < 30000; i++) {
        // Most pixels in a few hundred buckets, some spread over all 4096.
        uint32_t colour = i % 5 ? random() % 400 * 0x10307 : random();
        all.push_back(colour | 0xFF000000u);
    }
    const std::vector<size_t> kCuts[] = {{}, {1}, {10000, 20000}, {999, 1000, 1001, 29999}, {500, 7000}};
    std::vector<ColourBucket> want(COLOUR_BUCKET_SLOTS);
    const int n = BuildGifPalette(all.data(), (uint32_t)all.size(), want.data());
    ASSERT_EQ(255, n);
    for (const std::vector<size_t>& cuts : kCuts) {
        SCOPED_TRACE(testing::PrintToString(cuts));
        PaletteTally* tally = new PaletteTally;
        BeginPaletteTally(tally);
        std::vector<PaletteKeyCount> keys(COLOUR_BUCKET_KEYS);
        size_t from = 0;
        std::vector<size_t> ends = cuts;
        ends.push_back(all.size());
        for (size_t end : ends) {
            CountPictureKeys(all.data() + from, (uint32_t)(end - from), keys.data());
            AddPictureKeys(tally, keys.data(), (uint32_t)(end - from));
            from = end;
        }
        std::vector<ColourBucket> got(COLOUR_BUCKET_SLOTS);
        ASSERT_EQ(n, FinishPaletteTally(tally, got.data()));
        for (int j = 0; j < n; j++) {
            EXPECT_EQ(got[j].colour, want[j].colour) << j;
            EXPECT_EQ(got[j].count, want[j].count) << j;
        }
        delete tally;
    }
}

}  // namespace
