// AlphaBlendBitmap gives (d * (255 - a) + s * a) / 255, truncated, for every
// destination byte d, source byte s and alpha a: all 256 x 256 x 256
// combinations, in one pixel each, over both destination depths.
#include <windows.h>
#include <string.h>

#include <gtest/gtest.h>

#include "imaging/imaging.h"
#include "tests/support/test_dib.h"

namespace {

const int SIDE = 4096;  // SIDE * SIDE = 256 * 256 * 256 pixels

unsigned Blend(unsigned d, unsigned s, unsigned a)
{
    return (d * (255 - a) + s * a) / 255;
}

// Pixel i stands for (a, d, s) = (i >> 16, (i >> 8) & 255, i & 255). The
// three colour bytes see the pair in different arrangements, so a byte
// blended with its neighbour's value, or with the wrong weight, shows.
void Combination(unsigned i, unsigned* a, unsigned* d, unsigned* s)
{
    *a = i >> 16;
    *d = (i >> 8) & 255;
    *s = i & 255;
}

HBITMAP MakeSource()
{
    HBITMAP source = testdib::MakeDib(SIDE, SIDE, 32, NULL);
    DWORD* p = (DWORD*)testdib::Geometry(source).bmBits;
    for (unsigned i = 0; i < (unsigned)SIDE * SIDE; i++) {
        unsigned a, d, s;
        Combination(i, &a, &d, &s);
        p[i] = s | (255 - s) << 8 | d << 16 | a << 24;  // blue s, green 255 - s, red d
    }
    return source;
}

TEST(BlendExact, EveryByteAlphaPairOver32Bits)
{
    HBITMAP source = MakeSource();
    HBITMAP destination = testdib::MakeDib(SIDE, SIDE, 32, NULL);
    DWORD* p = (DWORD*)testdib::Geometry(destination).bmBits;
    for (unsigned i = 0; i < (unsigned)SIDE * SIDE; i++) {
        unsigned a, d, s;
        Combination(i, &a, &d, &s);
        p[i] = d | (255 - d) << 8 | s << 16 | d << 24;  // blue d, green 255 - d, red s, alpha d
    }
    ASSERT_TRUE(AlphaBlendBitmap(destination, source));
    unsigned wrong = 0, first = 0;
    for (unsigned i = 0; i < (unsigned)SIDE * SIDE; i++) {
        unsigned a, d, s;
        Combination(i, &a, &d, &s);
        DWORD want = Blend(d, s, a) | Blend(255 - d, 255 - s, a) << 8 | Blend(s, d, a) << 16 |
                     Blend(d, a, a) << 24;
        if (p[i] != want && wrong++ == 0)
            first = i;
    }
    EXPECT_EQ(wrong, 0u) << "first wrong at a " << (first >> 16) << ", d " << ((first >> 8) & 255) << ", s "
                         << (first & 255);
    DeleteObject(destination);
    DeleteObject(source);
}

TEST(BlendExact, EveryByteAlphaPairOver24BitsLeavesThePadding)
{
    // A width of 4096 has no padding; the same combinations in rows of 4095
    // pixels have three padding bytes a row, which must stay as they were.
    for (int width : {SIDE, SIDE - 1}) {
        const int height = (int)(((long long)SIDE * SIDE + width - 1) / width);
        const int stride = testdib::Stride(width, 24);
        HBITMAP source = testdib::MakeDib(width, height, 32, NULL);
        HBITMAP destination = testdib::MakeDib(width, height, 24, NULL);
        DWORD* sp = (DWORD*)testdib::Geometry(source).bmBits;
        BYTE* dp = (BYTE*)testdib::Geometry(destination).bmBits;
        memset(dp, 0xA5, (size_t)stride * height);
        const unsigned count = (unsigned)width * height;
        for (unsigned i = 0; i < count; i++) {
            unsigned a, d, s;
            Combination(i & 0xFFFFFF, &a, &d, &s);
            sp[i] = s | (255 - s) << 8 | d << 16 | a << 24;
            BYTE* q = dp + (size_t)(i / width) * stride + (size_t)(i % width) * 3;
            q[0] = (BYTE)d;
            q[1] = (BYTE)(255 - d);
            q[2] = (BYTE)s;
        }
        ASSERT_TRUE(AlphaBlendBitmap(destination, source));
        unsigned wrong = 0, first = 0, padding = 0;
        for (unsigned i = 0; i < count; i++) {
            unsigned a, d, s;
            Combination(i & 0xFFFFFF, &a, &d, &s);
            const BYTE* q = dp + (size_t)(i / width) * stride + (size_t)(i % width) * 3;
            if ((q[0] != Blend(d, s, a) || q[1] != Blend(255 - d, 255 - s, a) || q[2] != Blend(s, d, a)) &&
                wrong++ == 0)
                first = i;
        }
        for (int y = 0; y < height; y++)
            for (int b = width * 3; b < stride; b++)
                padding += dp[(size_t)y * stride + b] != 0xA5;
        EXPECT_EQ(wrong, 0u) << "width " << width << ": first wrong pixel " << first;
        EXPECT_EQ(padding, 0u) << "width " << width;
        DeleteObject(destination);
        DeleteObject(source);
    }
}

}  // namespace
