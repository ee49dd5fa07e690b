// The wave, the blend and the solid fill give the same pixels on one worker
// thread, on two and on many (the smooth wave those of one thread): against the wave's and the blend's definitions,
// on pictures cut into many bands, narrower than the thread count and one
// row tall. A call that fails leaves no thread behind and nothing made.
#include <windows.h>
#include <math.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "imaging/imaging.h"
#include "imaging/workers.h"
#include "tests/support/test_dib.h"
#include "tests/support/threads.h"

namespace {

DWORD Mix(unsigned x, unsigned y)
{
    unsigned v = x * 2654435761u ^ (y + 17) * 40503u;
    return v ^ (v >> 15);
}

// A picture whose every pixel differs from its neighbours, alpha included;
// height < 0 makes it top-down.
HBITMAP MakePicture(int width, int height, int bits)
{
    const int rows = height < 0 ? -height : height;
    const int stride = testdib::Stride(width, bits);
    std::vector<BYTE> memory((size_t)stride * rows, 0xEE);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < width; x++) {
            DWORD v = Mix(x, y);
            memcpy(&memory[(size_t)y * stride + (size_t)x * (bits / 8)], &v, bits / 8);
        }
    return testdib::MakeDib(width, height, bits, memory.data());
}

// The wave by its definition, one output pixel at a time.
std::vector<DWORD> DefinedWave(HBITMAP source, double amplitude, double wavelength, bool vertical, int* outWidth,
                               int* outHeight)
{
    BITMAP bm = testdib::Geometry(source);
    const int w = bm.bmWidth, h = bm.bmHeight;
    std::vector<DWORD> rows = testdib::ReadRows(source, w, h);
    const DWORD opaque = bm.bmBitsPixel == 32 ? 0 : 0xFF000000u;
    const int grown = (int)(2 * fabs(amplitude) + (vertical ? w : h) + 0.5);
    *outWidth = vertical ? grown : w;
    *outHeight = vertical ? h : grown;
    std::vector<DWORD> out((size_t)*outWidth * *outHeight, 0);
    for (int r = 0; r < *outHeight; r++)
        for (int c = 0; c < *outWidth; c++) {
            double t = ((vertical ? r : c) * 6.283185307179586) / wavelength;
            double offset = vertical ? amplitude * sin(t) : -amplitude * sin(t);
            int shift = (int)floor(offset - fabs(amplitude) + 0.5);
            int sr = vertical ? r : r + shift, sc = vertical ? c + shift : c;
            if (sr >= 0 && sr < h && sc >= 0 && sc < w)
                out[(size_t)r * *outWidth + c] = rows[(size_t)sr * w + sc] | opaque;
        }
    return out;
}

class ThreadsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { SetWorkerCount(GetParam()); }
    void TearDown() override { SetWorkerCount(0); }
};

// Many bands of rows in both directions (a picture 700 wide is cut into bands
// of 24 rows), a picture narrower than the threads, one row tall and one
// column wide; both depths, both row orders.
TEST_P(ThreadsTest, WavedPixelsAreTheDefinedOnes)
{
    static const struct {
        int width, height;
        double amplitude, wavelength;
    } CASES[] = {
        {700, 300, 75, 700},   // steep, a wave across the whole width
        {700, 300, 10.5, -90}, // short and backwards
        {3, 40, 2, 7},         // narrower than the thread count
        {400, 1, 5, 50},       // one row
        {1, 400, 5, 50},       // one column
    };
    for (const auto& c : CASES)
        for (int bits : {24, 32})
            for (int order : {1, -1})
                for (bool vertical : {false, true}) {
                    HBITMAP source = MakePicture(c.width, c.height * order, bits);
                    int w = 0, h = 0;
                    std::vector<DWORD> want = DefinedWave(source, c.amplitude, c.wavelength, vertical, &w, &h);
                    HBITMAP got = WaveBitmap(source, c.amplitude, c.wavelength, 0, vertical);
                    ASSERT_NE(got, (HBITMAP)NULL);
                    BITMAP bm = testdib::Geometry(got);
                    ASSERT_EQ(w, bm.bmWidth);
                    ASSERT_EQ(h, bm.bmHeight);
                    const DWORD* pixels = (const DWORD*)bm.bmBits;
                    size_t wrong = 0, first = 0;
                    for (size_t i = 0; i < want.size(); i++)
                        if (pixels[i] != want[i] && wrong++ == 0)
                            first = i;
                    EXPECT_EQ(0u, wrong) << c.width << " x " << c.height << ", " << bits << " bits"
                                         << (order < 0 ? ", top-down" : "")
                                         << (vertical ? ", vertical" : ", horizontal") << ": first at row "
                                         << first / w << ", column " << first % w;
                    DeleteObject(got);
                    DeleteObject(source);
                }
}

HBITMAP WaveOf(HBITMAP source, double amplitude, double wavelength, double phase, bool vertical, bool smooth,
               HBITMAP reuse = NULL)
{
    Wave wave = {amplitude, wavelength, phase, vertical, smooth};
    return WaveBitmapWith(source, &wave, reuse);
}

// The smooth wave keeps running sums along each line from one band's first
// row on: on any number of threads it gives the pixels of one thread, on
// gentle and steep waves (kernels with long flat runs) in both directions.
TEST_P(ThreadsTest, SmoothPixelsAreTheSameOnAnyNumberOfThreads)
{
    static const struct {
        int width, height;
        double amplitude, wavelength;
    } CASES[] = {
        {700, 300, 75, 700},    // a wave across the whole width
        {700, 300, 60, 40},     // steep: kernels about 19 pixels long
        {300, 700, 10.5, -90},  // short and backwards
        {3, 40, 2, 7},          // narrower than the thread count
        {400, 1, 5, 50},        // one row
    };
    for (const auto& c : CASES)
        for (int bits : {24, 32})
            for (bool vertical : {false, true}) {
                HBITMAP source = MakePicture(c.width, c.height, bits);
                SetWorkerCount(1);
                HBITMAP one = WaveOf(source, c.amplitude, c.wavelength, 0.3, vertical, true);
                SetWorkerCount(GetParam());
                HBITMAP many = WaveOf(source, c.amplitude, c.wavelength, 0.3, vertical, true);
                ASSERT_NE(one, (HBITMAP)NULL);
                ASSERT_NE(many, (HBITMAP)NULL);
                EXPECT_EQ(testdib::MemoryBytes(one), testdib::MemoryBytes(many))
                    << c.width << " x " << c.height << ", " << bits << " bits"
                    << (vertical ? ", vertical" : ", horizontal");
                DeleteObject(many);
                DeleteObject(one);
                DeleteObject(source);
            }
}

// A wave written into an earlier picture of its size is the wave a new
// picture gets: every pixel of the earlier one is rewritten, margins and all,
// whatever it held, in every band; whole-pixel and smooth alike.
TEST_P(ThreadsTest, AWaveIntoAnEarlierPictureIsTheFreshWave)
{
    static const struct {
        int width, height;
        double amplitude, wavelength;
    } CASES[] = {
        {700, 300, 75, 700},
        {700, 300, 10.5, -90},
        {3, 40, 2, 7},
        {400, 1, 5, 50},
    };
    for (const auto& c : CASES)
        for (int bits : {24, 32})
            for (int order : {1, -1})
                for (bool vertical : {false, true})
                    for (bool smooth : {false, true}) {
                        HBITMAP source = MakePicture(c.width, c.height * order, bits);
                        HBITMAP fresh = WaveOf(source, c.amplitude, c.wavelength, 0.5, vertical, smooth);
                        HBITMAP earlier = WaveOf(source, c.amplitude, c.wavelength, 2, vertical, smooth);
                        ASSERT_NE(fresh, (HBITMAP)NULL);
                        ASSERT_NE(earlier, (HBITMAP)NULL);
                        BITMAP bm = testdib::Geometry(earlier);
                        memset(bm.bmBits, 0x5A, (size_t)bm.bmWidthBytes * bm.bmHeight);
                        HBITMAP got = smooth ? WaveOf(source, c.amplitude, c.wavelength, 0.5, vertical, smooth, earlier)
                                             : WaveBitmapInto(source, c.amplitude, c.wavelength, 0.5, vertical, earlier);
                        EXPECT_EQ(earlier, got);
                        EXPECT_EQ(testdib::MemoryBytes(fresh), testdib::MemoryBytes(earlier))
                            << c.width << " x " << c.height << ", " << bits << " bits"
                            << (order < 0 ? ", top-down" : "") << (vertical ? ", vertical" : ", horizontal")
                            << (smooth ? ", smooth" : "");
                        DeleteObject(earlier);
                        DeleteObject(fresh);
                        DeleteObject(source);
                    }
}

unsigned Blend(unsigned d, unsigned s, unsigned a)
{
    return (d * (255 - a) + s * a) / 255;
}

// 32 over 32 and 32 over 24 (with row padding that must stay), on pictures of
// many bands, narrower than the threads and one row tall.
TEST_P(ThreadsTest, BlendedBytesAreTheDefinedOnes)
{
    static const struct {
        int width, height;
    } SIZES[] = {{501, 700}, {3, 50}, {2000, 1}};
    for (const auto& size : SIZES)
        for (int bits : {32, 24}) {
            HBITMAP source = MakePicture(size.width, size.height, 32);
            HBITMAP destination = MakePicture(size.width, size.height, bits);
            std::vector<BYTE> before = testdib::MemoryBytes(destination);
            const BYTE* s = (const BYTE*)testdib::Geometry(source).bmBits;
            ASSERT_TRUE(AlphaBlendBitmap(destination, source));
            std::vector<BYTE> after = testdib::MemoryBytes(destination);
            const int stride = testdib::Stride(size.width, bits), bytes = bits / 8;
            size_t wrong = 0;
            for (int y = 0; y < size.height; y++)
                for (int x = 0; x < stride; x++) {
                    size_t at = (size_t)y * stride + x;
                    unsigned want = before[at];
                    if (x < size.width * bytes) {
                        const BYTE* sp = s + ((size_t)y * size.width + x / bytes) * 4;
                        want = Blend(before[at], sp[x % bytes], sp[3]);
                    }
                    wrong += after[at] != want;
                }
            EXPECT_EQ(0u, wrong) << size.width << " x " << size.height << " over " << bits << " bits";
            DeleteObject(destination);
            DeleteObject(source);
        }
}

TEST_P(ThreadsTest, SolidBitmapsAreOpaqueEverywhere)
{
    for (int height : {1, 7, 900}) {
        HBITMAP solid = CreateSolidBitmap32(333, height, RGB(255, 128, 0));
        ASSERT_NE(solid, (HBITMAP)NULL);
        const DWORD* p = (const DWORD*)testdib::Geometry(solid).bmBits;
        size_t wrong = 0;
        for (int i = 0; i < 333 * height; i++)
            wrong += p[i] != 0xFFFF8000u;
        EXPECT_EQ(0u, wrong) << "height " << height;
        DeleteObject(solid);
    }
}

// Waves too large to be made (an output of more bytes than a block can hold,
// or of more rows than a header can describe) fail after the pool has run:
// no new thread stays behind, and the source is still whole and usable.
TEST_P(ThreadsTest, AFailedWaveLeavesNoThreadBehind)
{
    HBITMAP source = MakePicture(640, 480, 32);
    std::vector<BYTE> before = testdib::MemoryBytes(source);
    HBITMAP warm = WaveBitmap(source, 40, 640, 0, FALSE);  // the pool's threads exist from here on
    ASSERT_NE(warm, (HBITMAP)NULL);
    DeleteObject(warm);
    const int threads = ThreadsOfThisProcess();
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ((HBITMAP)NULL, WaveBitmap(source, 4e8, 640, 0, i & 1));
        EXPECT_EQ((HBITMAP)NULL, WaveBitmap(source, 3e9, 640, 0, i & 1));
    }
    EXPECT_EQ(threads, ThreadsOfThisProcess());
    EXPECT_EQ(before, testdib::MemoryBytes(source));
    HBITMAP again = WaveBitmap(source, 40, 640, 0, FALSE);
    EXPECT_NE(again, (HBITMAP)NULL);
    DeleteObject(again);
    DeleteObject(source);
}

INSTANTIATE_TEST_SUITE_P(Workers, ThreadsTest, ::testing::Values(1, 2, 15));

}  // namespace
