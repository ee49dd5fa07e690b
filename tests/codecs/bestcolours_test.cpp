// The best-colours quantizer: nearest entries against a search of the whole
// palette, the palette's fit against floors of PSNR, and the same results
// with one thread and many.
#include "codecs/bestcolours.h"

#include "imaging/workers.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

namespace {

int Distance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int x = (int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF);
        d += x * x;
    }
    return d;
}

// The nearest entry by a search of the whole palette, the lower index on a tie.
int BruteNearest(const std::vector<uint32_t>& palette, uint32_t colour)
{
    int best = 0;
    for (size_t j = 1; j < palette.size(); j++)
        if (Distance(palette[j], colour) < Distance(palette[best], colour))
            best = (int)j;
    return best;
}

struct Picture {
    int width, height;
    std::vector<uint32_t> pixels;  // B, G, R, A words
};

// Kinds of picture that stress the fit differently.
Picture Gradient(int w, int h)
{
    Picture p{w, h, {}};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            p.pixels.push_back(0xFF000000u | (uint32_t)(x * 255 / (w - 1)) << 16 | (uint32_t)(y * 255 / (h - 1)) << 8 |
                               (uint32_t)(255 - (x + y) * 255 / (w + h - 2)));
    return p;
}

Picture Clusters(int w, int h, unsigned seed)
{
    // Colours scattered round a few dozen centres, as in a photograph's
    // regions of sky, skin and shade.
    std::mt19937 rng(seed);
    std::normal_distribution<double> spread(0.0, 9.0);
    std::vector<int> centres;
    for (int k = 0; k < 40 * 3; k++)
        centres.push_back((int)(rng() % 256));
    Picture p{w, h, {}};
    for (int i = 0; i < w * h; i++) {
        const int* c = &centres[3 * ((i / 37 + i % w / 9) % 40)];
        uint32_t word = 0xFF000000u;
        for (int k = 0; k < 3; k++) {
            int v = c[k] + (int)lround(spread(rng));
            word |= (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v) << (16 - 8 * k);
        }
        p.pixels.push_back(word);
    }
    return p;
}

Picture FewColours(int w, int h, int colours)
{
    Picture p{w, h, {}};
    for (int i = 0; i < w * h; i++) {
        uint32_t k = (uint32_t)((i * 7 / w + i % w / 5) % colours);
        p.pixels.push_back(0xFF000000u | (k * 2654435761u >> 8));
    }
    return p;
}

// Two grey ramps, one a step bluer: 511 colours in the 32 cells along the
// grey axis, too few cells to cut into 255 boxes.
Picture GreyRamps(int w, int h)
{
    Picture p{w, h, {}};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t v = (uint32_t)(x * 255 / (w - 1));
            uint32_t blue = v + (y >= h / 2 && v < 255 ? 1 : 0);
            p.pixels.push_back(0xFF000000u | v << 16 | v << 8 | blue);
        }
    return p;
}

struct Fitted {
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices;
};

Fitted Fit(const Picture& p, const uint32_t* alphas, BestDither dither, int maxColours = 255)
{
    BestHistogram* h = NewBestHistogram();
    EXPECT_TRUE(AddToBestHistogram(h, p.pixels.data(), alphas, p.pixels.size(), true));
    Fitted f;
    f.palette.resize(256);
    int n = FitBestPalette(h, maxColours, f.palette.data());
    EXPECT_GT(n, 0);
    f.palette.resize((size_t)n);
    const bool exact = h->exactCount >= 0 && h->exactCount <= maxColours;
    free(h);
    if (!exact) {
        f.palette.resize(256);
        n = RefineBestPalette(f.palette.data(), n, maxColours, p.pixels.data(), alphas, p.pixels.size(), 2);
        EXPECT_GT(n, 0);
        f.palette.resize((size_t)n);
    }
    BestMapper* m = NewBestMapper(f.palette.data(), n);
    EXPECT_NE(m, nullptr);
    f.indices.assign(p.pixels.size(), 0xEE);
    MapBestIndices(m, p.pixels.data(), alphas, p.width, p.height, n, dither, true, f.indices.data());
    FreeBestMapper(m);
    return f;
}

double Psnr(const Picture& p, const Fitted& f)
{
    double total = 0;
    for (size_t i = 0; i < p.pixels.size(); i++)
        total += Distance(p.pixels[i], f.palette[f.indices[i]]);
    double mse = total / (3.0 * p.pixels.size());
    return mse == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / mse);
}

class BestColoursTest : public ::testing::Test {
protected:
    void TearDown() override { SetWorkerCount(0); }
};

// The grid's answer is the whole palette's nearest entry, lower index on a
// tie, for palettes dense and sparse, with duplicates, and one entry.
TEST_F(BestColoursTest, NearestIsTheWholePalettesNearest)
{
    std::mt19937 rng(3);
    std::vector<std::vector<uint32_t>> palettes;
    palettes.push_back({0x808080});
    palettes.push_back({0x000000, 0xFFFFFF});
    std::vector<uint32_t> dense, clustered, twins;
    for (int j = 0; j < 255; j++)
        dense.push_back(rng() & 0xFFFFFF);
    for (int j = 0; j < 200; j++)
        clustered.push_back(0x405060 + (rng() % 24) * 0x010000 + (rng() % 24) * 0x0100 + rng() % 24);
    for (int j = 0; j < 40; j++) {
        uint32_t c = rng() & 0xFFFFFF;
        twins.push_back(c);
        twins.push_back(c);                    // the same colour twice
        twins.push_back(c ^ 0x000001);         // and one step away
    }
    palettes.push_back(dense);
    palettes.push_back(clustered);
    palettes.push_back(twins);
    for (const std::vector<uint32_t>& palette : palettes) {
        SCOPED_TRACE(palette.size());
        BestMapper* m = NewBestMapper(palette.data(), (int)palette.size());
        ASSERT_NE(m, nullptr);
        size_t wrong = 0;
        for (int k = 0; k < 60000; k++) {
            uint32_t colour = rng() & 0xFFFFFF;
            if (k % 3 == 0)  // near an entry, where ties and cell edges lie
                colour = (palette[k % palette.size()] + (rng() % 5) * 0x010101) & 0xFFFFFF;
            if (k % 7 == 0)  // a cell's corner
                colour = (rng() & 0xF8F8F8) | (k & 1 ? 0x070707 : 0);
            wrong += NearestBestIndex(m, colour) != BruteNearest(palette, colour);
        }
        EXPECT_EQ(0u, wrong);
        FreeBestMapper(m);
    }
}

// Undithered, every opaque pixel of a picture takes its nearest entry, and
// every transparent one the transparent index.
TEST_F(BestColoursTest, UnditheredPixelsTakeTheirNearestEntry)
{
    Picture p = Clusters(203, 117, 5);
    std::vector<uint32_t> alphas(p.pixels);
    for (size_t i = 0; i < alphas.size(); i += 13)
        alphas[i] &= 0x00FFFFFF;
    for (const uint32_t* a : {(const uint32_t*)NULL, (const uint32_t*)alphas.data()}) {
        for (BestDither dither : {BEST_DITHER_NONE, BEST_DITHER_ORDERED, BEST_DITHER_DIFFUSE}) {
            SCOPED_TRACE(testing::Message() << (a ? "with" : "without") << " transparency, dither " << dither);
            Fitted f = Fit(p, a, dither);
            ASSERT_EQ(255u, f.palette.size());
            size_t farther = 0, transparent = 0;
            for (size_t i = 0; i < p.pixels.size(); i++) {
                if (a && a[i] < 0x01000000u) {
                    transparent += f.indices[i] == 255;
                    continue;
                }
                ASSERT_LT(f.indices[i], 255);
                if (dither == BEST_DITHER_NONE)
                    farther += f.indices[i] != BruteNearest(f.palette, p.pixels[i]);
            }
            EXPECT_EQ(0u, farther);
            EXPECT_EQ(a ? (p.pixels.size() + 12) / 13 : 0u, transparent);
        }
    }
}

// The fit's quality on small pictures of each kind, undithered: floors a
// popularity palette stays far below, and a picture of few colours kept
// exactly.
TEST_F(BestColoursTest, PsnrFloors)
{
    static const struct {
        const char* what;
        Picture picture;
        double floor;
    } cases[] = {
        {"a gradient of every hue", Gradient(96, 96), 34.0},
        {"clusters of colours", Clusters(160, 120, 1), 32.5},
        {"200 colours", FewColours(90, 70, 200), INFINITY},
        {"255 colours", FewColours(90, 70, 255), INFINITY},
        {"511 greys in 32 cells", GreyRamps(512, 40), 50.0},
    };
    for (const auto& c : cases) {
        Fitted f = Fit(c.picture, NULL, BEST_DITHER_NONE);
        EXPECT_GE(Psnr(c.picture, f), c.floor) << c.what;
    }
    // Dithering spreads the error but keeps the picture's colours on average.
    Picture g = Gradient(96, 96);
    EXPECT_GE(Psnr(g, Fit(g, NULL, BEST_DITHER_DIFFUSE)), 30.0);
    // 256 colours where 255 are allowed: no longer exact, but close.
    Picture few = FewColours(90, 70, 256);
    EXPECT_GE(Psnr(few, Fit(few, NULL, BEST_DITHER_NONE)), 40.0);
}

// The histogram, the palette and the indices, dithered or not, are the same
// whether the work runs on one thread or on many; pictures large enough to
// be counted and mapped in many bands.
TEST_F(BestColoursTest, OneThreadAndManyAgree)
{
    Picture p = Clusters(1200, 900, 9);
    for (size_t i = 0; i < p.pixels.size(); i += 4001)
        p.pixels[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);  // stray colours everywhere
    for (BestDither dither : {BEST_DITHER_NONE, BEST_DITHER_ORDERED, BEST_DITHER_DIFFUSE}) {
        SetWorkerCount(1);
        Fitted one = Fit(p, NULL, dither);
        SetWorkerCount(7);
        Fitted many = Fit(p, NULL, dither);
        EXPECT_TRUE(one.palette == many.palette) << dither;
        EXPECT_TRUE(one.indices == many.indices) << dither;
    }
}

// Pictures counted one by one and merged give the histogram of all their
// pixels; a histogram of no pixels gives no colours.
TEST_F(BestColoursTest, MergedHistogramsAreTheHistogramOfAll)
{
    Picture a = Clusters(100, 80, 2), b = FewColours(50, 40, 30);
    std::vector<uint32_t> all(a.pixels);
    all.insert(all.end(), b.pixels.begin(), b.pixels.end());
    BestHistogram *ha = NewBestHistogram(), *hb = NewBestHistogram(), *hall = NewBestHistogram();
    ASSERT_TRUE(AddToBestHistogram(ha, a.pixels.data(), NULL, a.pixels.size(), false));
    ASSERT_TRUE(AddToBestHistogram(hb, b.pixels.data(), NULL, b.pixels.size(), true));
    ASSERT_TRUE(AddToBestHistogram(hall, all.data(), NULL, all.size(), true));
    MergeBestHistograms(ha, hb);
    EXPECT_EQ(0, memcmp(ha->count, hall->count, sizeof ha->count));
    EXPECT_EQ(0, memcmp(ha->sum, hall->sum, sizeof ha->sum));
    EXPECT_EQ(0, memcmp(ha->squares, hall->squares, sizeof ha->squares));
    EXPECT_EQ(-1, ha->exactCount);
    EXPECT_EQ(-1, hall->exactCount);
    // Few colours merge into the exact list, their pixels added.
    BestHistogram *h1 = NewBestHistogram(), *h2 = NewBestHistogram();
    ASSERT_TRUE(AddToBestHistogram(h1, b.pixels.data(), NULL, 1000, true));
    ASSERT_TRUE(AddToBestHistogram(h2, b.pixels.data() + 1000, NULL, b.pixels.size() - 1000, true));
    MergeBestHistograms(h1, h2);
    ASSERT_EQ(30, h1->exactCount);
    unsigned long long pixels = 0;
    for (int k = 0; k < 30; k++)
        pixels += h1->exactPixels[k];
    EXPECT_EQ(b.pixels.size(), pixels);
    free(h1);
    free(h2);
    BestHistogram* empty = NewBestHistogram();
    uint32_t palette[256];
    EXPECT_EQ(0, FitBestPalette(empty, 255, palette));
    // Every pixel transparent: nothing counted.
    std::vector<uint32_t> clear(a.pixels.size(), 0x00123456);
    ASSERT_TRUE(AddToBestHistogram(empty, a.pixels.data(), clear.data(), a.pixels.size(), true));
    EXPECT_EQ(0, FitBestPalette(empty, 255, palette));
    free(ha);
    free(hb);
    free(hall);
    free(empty);
}

}  // namespace
