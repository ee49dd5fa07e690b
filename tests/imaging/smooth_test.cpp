// The smooth wave against the area each output pixel covers, computed by
// brute force: sharp edges, thin lines and transparency, both directions,
// gentle and steep waves, amplitude 0 and pictures one pixel wide or tall.
#include <windows.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/imaging.h"
#include "tests/imaging/smooth_reference.h"
#include "tests/support/test_dib.h"

namespace {

DWORD Bgra(BYTE b, BYTE g, BYTE r, BYTE a)
{
    return (DWORD)b | ((DWORD)g << 8) | ((DWORD)r << 16) | ((DWORD)a << 24);
}

// A 9 x 7 picture, bottom row first: an opaque red block with a sharp
// corner, a one-pixel green line across and a one-pixel white line up, a
// half-transparent blue pixel, and transparent pixels whose colour bytes
// are not 0 (their colour must not bleed).
std::vector<DWORD> EdgesPicture()
{
    const int w = 9, h = 7;
    std::vector<DWORD> p((size_t)w * h, Bgra(0x33, 0x66, 0x99, 0x00));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            p[y * w + x] = Bgra(0, 0, 255, 255);
    for (int x = 0; x < w; x++)
        p[5 * w + x] = Bgra(0, 200, 0, 255);
    for (int y = 0; y < h; y++)
        p[y * w + 6] = Bgra(255, 255, 255, 255);
    p[2 * w + 7] = Bgra(255, 0, 0, 128);
    p[1 * w + 5] = Bgra(10, 20, 30, 1);
    return p;
}

// An opaque picture of strong, uneven colours, as a 24-bit source gives it.
std::vector<DWORD> PatternPicture(int w, int h)
{
    std::vector<DWORD> p((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned v = (x * 2654435761u) ^ ((y + 3) * 40503u);
            p[(size_t)y * w + x] = (v ^ (v >> 13)) | 0xFF000000u;
        }
    return p;
}

HBITMAP MakeSource(int width, int height, const std::vector<DWORD>& pixels, int bits, bool topDown)
{
    const int stride = testdib::Stride(width, bits);
    std::vector<BYTE> rows((size_t)stride * height, 0);
    for (int y = 0; y < height; y++) {
        int memoryRow = topDown ? height - 1 - y : y;
        for (int x = 0; x < width; x++)
            memcpy(&rows[(size_t)memoryRow * stride + x * (bits / 8)], &pixels[(size_t)y * width + x], bits / 8);
    }
    return testdib::MakeDib(width, height * (topDown ? -1 : 1), bits, rows.data());
}

HBITMAP Smooth(HBITMAP source, double amplitude, double wavelength, double phase, bool vertical)
{
    Wave wave = {amplitude, wavelength, phase, vertical, TRUE};
    return WaveBitmapWith(source, &wave, NULL);
}

// Every pixel within rounding of the reference: alpha and, where any alpha
// is left, each straight colour within half a step; what rounds to no alpha
// is transparent black. The first few misses are described.
void ExpectAverages(const std::vector<smoothref::Average>& want, const DWORD* got, int width,
                    const std::string& name)
{
    const double slack = 0.5 + 1e-3;
    int misses = 0;
    for (size_t i = 0; i < want.size(); i++) {
        const smoothref::Average& a = want[i];
        const DWORD p = got[i];
        const double channels[4] = {a.blue, a.green, a.red, a.alpha};
        bool ok = fabs((double)(p >> 24) - a.alpha) <= slack;
        if (ok && (p >> 24) == 0)
            ok = p == 0;
        for (int c = 0; ok && (p >> 24) != 0 && c < 3; c++)
            ok = fabs((double)(p >> (8 * c) & 0xFF) - channels[c]) <= slack;
        if (!ok && misses++ < 5) {
            ADD_FAILURE() << name << ": row " << i / width << ", column " << i % width << " is "
                          << std::hex << p << std::dec << ", want b " << a.blue << " g " << a.green << " r "
                          << a.red << " a " << a.alpha;
        }
    }
    EXPECT_EQ(0, misses) << name;
}

// The table of waves, each run in both directions on every picture.
TEST(SmoothWave, EveryPixelIsTheAverageOfTheAreaItCovers)
{
    static const struct {
        double amplitude, wavelength, phase;
        const char* what;
    } WAVES[] = {
        {0, 8, 0, "amplitude 0: the picture itself"},
        {0.3, 9, 0.4, "less than a pixel"},
        {1.5, 12, 1, "gentle"},
        {1.25, 7, 0, "half-pixel steps"},
        {3, 5, 2.5, "steep: a line moves by more than two pixels"},
        {6, 4, 0.7, "steeper: a long flat run inside each kernel"},
        {40, 6, 0.2, "kernels far longer than the picture"},
        {-2, -7, 5, "negative amplitude and wavelength"},
        {2.5, 1, 0.3, "one period a line"},
    };
    struct Picture {
        int width, height, bits;
        std::vector<DWORD> pixels;
        const char* what;
    };
    const Picture PICTURES[] = {
        {9, 7, 32, EdgesPicture(), "edges, lines, transparency"},
        {8, 5, 24, PatternPicture(8, 5), "24-bit pattern"},
        {1, 6, 32, PatternPicture(1, 6), "one pixel wide"},
        {6, 1, 24, PatternPicture(6, 1), "one pixel tall"},
    };
    for (const Picture& picture : PICTURES)
        for (const auto& wave : WAVES)
            for (bool vertical : {false, true}) {
                char name[200];
                snprintf(name, sizeof name, "%s, %s, amplitude %g, wavelength %g, phase %g, %s", picture.what,
                         wave.what, wave.amplitude, wave.wavelength, wave.phase,
                         vertical ? "vertical" : "horizontal");
                int w = 0, h = 0;
                std::vector<smoothref::Average> want =
                    smoothref::Wave(picture.pixels, picture.width, picture.height, wave.amplitude, wave.wavelength,
                                    wave.phase, vertical, smoothref::STRAIGHT, 1024, &w, &h);
                std::vector<BYTE> first;
                for (bool topDown : {false, true}) {
                    HBITMAP source = MakeSource(picture.width, picture.height, picture.pixels, picture.bits, topDown);
                    HBITMAP got = Smooth(source, wave.amplitude, wave.wavelength, wave.phase, vertical);
                    ASSERT_NE((HBITMAP)NULL, got) << name;
                    BITMAP bm = testdib::Geometry(got);
                    ASSERT_EQ(32, bm.bmBitsPixel) << name;
                    ASSERT_EQ(w, bm.bmWidth) << name;
                    ASSERT_EQ(h, bm.bmHeight) << name;
                    if (!topDown) {
                        ExpectAverages(want, (const DWORD*)bm.bmBits, w, name);
                        first = testdib::MemoryBytes(got);
                    } else {
                        EXPECT_EQ(first, testdib::MemoryBytes(got)) << name << ": a top-down source differs";
                    }
                    DeleteObject(got);
                    DeleteObject(source);
                }
            }
}

// Amplitude 0 gives back every pixel exactly, with the alpha of a 32-bit
// source; a pixel with no alpha at all becomes transparent black.
TEST(SmoothWave, AmplitudeZeroKeepsEveryVisiblePixelExactly)
{
    std::vector<DWORD> pixels = EdgesPicture();
    HBITMAP source = MakeSource(9, 7, pixels, 32, false);
    for (bool vertical : {false, true}) {
        HBITMAP got = Smooth(source, 0, 5, 1.3, vertical);
        ASSERT_NE((HBITMAP)NULL, got);
        const DWORD* p = (const DWORD*)testdib::Geometry(got).bmBits;
        for (size_t i = 0; i < pixels.size(); i++)
            EXPECT_EQ((pixels[i] >> 24) ? pixels[i] : 0u, p[i]) << "pixel " << i << (vertical ? ", vertical" : "");
        DeleteObject(got);
    }
    DeleteObject(source);
}

// A sharp horizontal edge under a gentle wave turns into a ramp a pixel
// tall, not a staircase: within one output column, the alpha across the
// edge goes through partial values that follow the shift's fraction.
TEST(SmoothWave, AnEdgeBetweenWholePixelsGetsPartialAlpha)
{
    // 4 x 4, the bottom two rows opaque white, the top two transparent.
    std::vector<DWORD> pixels(16, 0);
    for (int i = 0; i < 8; i++)
        pixels[i] = 0xFFFFFFFFu;
    HBITMAP source = MakeSource(4, 4, pixels, 32, false);
    // Amplitude 0.25 with a wavelength so long that the wave is flat: every
    // column moves by -0.25, and the output is one row taller.
    HBITMAP got = Smooth(source, 0.25, 1e9, 0, false);
    ASSERT_NE((HBITMAP)NULL, got);
    BITMAP bm = testdib::Geometry(got);
    ASSERT_EQ(5, bm.bmHeight);
    const DWORD* p = (const DWORD*)bm.bmBits;
    // Output row r shows source rows r - 0.75 to r + 0.25: row 0 three
    // quarters of source row 0 (the rest lies below the picture), row 1 rows
    // 0 and 1, row 2 a quarter of row 1 and then transparency.
    const DWORD want[5] = {0xBFFFFFFFu, 0xFFFFFFFFu, 0x40FFFFFFu, 0, 0};
    for (int r = 0; r < 5; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(want[r], p[r * 4 + c]) << "row " << r << ", column " << c;
    DeleteObject(got);
    DeleteObject(source);
}

}  // namespace
