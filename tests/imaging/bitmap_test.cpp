// The bitmap helpers: solid fill, the checkerboard, opacity, copies and the alpha blend.
#include "imaging/imaging.h"
#include "tests/support/test_dib.h"

#include <gtest/gtest.h>

#include <string>

using namespace testdib;

namespace {

// Packs the channels with blue in the lowest byte, so on a little-endian machine the DWORD lies in
// memory as B, G, R, A, the order of a 32-bit DIB pixel. Bgra(1, 2, 3, 255) is 0xFF030201.
DWORD Bgra(BYTE b, BYTE g, BYTE r, BYTE a)
{
    // Each byte is widened to DWORD before its shift; left as a promoted int, an alpha of 128 or
    // more shifted by 24 would reach the sign bit.
    return (DWORD)b | ((DWORD)g << 8) | ((DWORD)r << 16) | ((DWORD)a << 24);
}

TEST(CreateSolidBitmap32, FillsEveryPixelWithTheColourAndFullAlpha)
{
    // RGB() keeps red in its lowest byte while the bitmap stores blue first, so the three colour
    // channels are given different values: a missed swap would show up as FF 80 00 instead of 00
    // 80 FF.
    HBITMAP bitmap = CreateSolidBitmap32(3, 2, RGB(255, 128, 0));
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    BITMAP bm = Geometry(bitmap);
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_EQ(bm.bmHeight, 2);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    std::vector<BYTE> bytes = MemoryBytes(bitmap);
    // 3 x 2 pixels of 4 bytes. The size is asserted because the loop below indexes up to i + 3.
    ASSERT_EQ(bytes.size(), 24u);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        EXPECT_EQ(bytes[i + 0], 0x00) << "pixel " << i / 4;
        EXPECT_EQ(bytes[i + 1], 0x80) << "pixel " << i / 4;
        EXPECT_EQ(bytes[i + 2], 0xFF) << "pixel " << i / 4;
        EXPECT_EQ(bytes[i + 3], 0xFF) << "pixel " << i / 4;
    }
    EXPECT_TRUE(IsBitmapOpaque(bitmap));
    DeleteObject(bitmap);
}

TEST(CreateSolidBitmap32, RefusesAnEmptySize)
{
    // Zero width, zero height and a negative width must each yield NULL, so there is no handle to
    // delete here.
    EXPECT_EQ(CreateSolidBitmap32(0, 2, 0), (HBITMAP)NULL);
    EXPECT_EQ(CreateSolidBitmap32(2, 0, 0), (HBITMAP)NULL);
    EXPECT_EQ(CreateSolidBitmap32(-3, 2, 0), (HBITMAP)NULL);
}

TEST(IsBitmapOpaque, DepthsBelow32AreOpaqueWhateverTheirBytes)
{
    // All bytes zero: read as 32-bit pixels they would all be transparent.
    static const int kDepths[] = {1, 4, 8, 16, 24};
    // More than the largest case needs: 7 pixels at 24 bits take 21 bytes, padded to 24, times 5
    // rows is 120.
    std::vector<BYTE> zeros(4096, 0);
    RGBQUAD palette[256] = {};
    for (int bits : kDepths) {
        // Depths up to 8 bits index a colour table of 2 to the power of the depth (2, 16 or 256
        // entries); 16 and 24 bits hold their colours directly and pass none.
        HBITMAP bitmap = MakeDib(7, 5, bits, zeros.data(), bits <= 8 ? palette : NULL, bits <= 8 ? 1 << bits : 0);
        ASSERT_NE(bitmap, (HBITMAP)NULL) << bits;
        EXPECT_TRUE(IsBitmapOpaque(bitmap)) << bits << " bits";
        DeleteObject(bitmap);
    }
}

TEST(IsBitmapOpaque, OneAlphaBelow255AnywhereMakesA32BitBitmapTransparent)
{
    const int width = 5, height = 3;
    // The opaque starting picture; each case below changes one pixel in a fresh copy of it, so a
    // FALSE can only come from that pixel.
    std::vector<DWORD> pixels(width * height, Bgra(1, 2, 3, 255));
    HBITMAP opaque = MakeDib32(width, height, pixels);
    EXPECT_TRUE(IsBitmapOpaque(opaque));
    DeleteObject(opaque);

    // The first pixel, one in the middle row and the last (14), so a scan that stops early or
    // skips either end is caught.
    static const size_t kPlaces[] = {0, 7, width * height - 1};
    for (size_t place : kPlaces) {
        std::vector<DWORD> changed(pixels);
        // 254 is the closest value to opaque, so a check for zero alpha or a looser threshold
        // would fail here.
        changed[place] = Bgra(1, 2, 3, 254);
        HBITMAP bitmap = MakeDib32(width, height, changed);
        EXPECT_FALSE(IsBitmapOpaque(bitmap)) << "alpha 254 at pixel " << place;
        DeleteObject(bitmap);
    }
}

TEST(CopyBitmap, CopyAndOriginalOutliveEachOther)
{
    // Bottom-up and top-down, with and without alpha, small and 10 MB; the
    // rows differ, so that a copy in the wrong row order or a row in the
    // wrong place shows.
    static const struct {
        int width, height, bits;
    } kCases[] = {{3, 2, 24}, {5, -4, 24}, {3, -3, 32}, {3, 5, 32}, {1024, 2500, 32}, {1024, -2500, 32}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.bits << " bits");
        const int width = c.width;
        const int rowCount = c.height < 0 ? -c.height : c.height;
        std::vector<BYTE> rows(Stride(width, c.bits) * rowCount);
        for (size_t i = 0; i < rows.size(); i++)
            rows[i] = (BYTE)(i * 37 + i / 1000 * 7 + 11);

        // Delete the copy first, then the original first.
        for (int deleteCopyFirst = 0; deleteCopyFirst < 2; deleteCopyFirst++) {
            HBITMAP original = MakeDib(width, c.height, c.bits, rows.data());
            std::vector<DWORD> picture = Pixels32(original);
            if (c.bits == 24)
                picture = Colours(picture);
            HBITMAP copy = CopyBitmap(original);
            ASSERT_NE(copy, (HBITMAP)NULL);
            ASSERT_NE(copy, original);
            BITMAP bm = Geometry(copy);
            EXPECT_EQ(bm.bmWidth, width);
            EXPECT_EQ(bm.bmHeight, rowCount);
            EXPECT_EQ(bm.bmBitsPixel, c.bits);
            EXPECT_TRUE((c.bits == 24 ? Colours(Pixels32(copy)) : Pixels32(copy)) == picture);

            HBITMAP first = deleteCopyFirst ? copy : original;
            HBITMAP survivor = deleteCopyFirst ? original : copy;
            ASSERT_TRUE(DeleteObject(first));
            std::vector<DWORD> left = Pixels32(survivor);
            EXPECT_TRUE((c.bits == 24 ? Colours(left) : left) == picture) << (deleteCopyFirst ? "original" : "copy");
            EXPECT_TRUE(DeleteObject(survivor));
        }
    }
}

// One case of the blend: destination pixel, source pixel, expected result.
struct BlendCase {
    const char* name;
    DWORD destination;
    // Its alpha byte is the weight of the blend; the colours are not premultiplied by it.
    DWORD source;
    DWORD expected;  // for 32 over 32; over 24 bits only its colour bytes count
};

// Expected bytes follow (source * a + destination * (255 - a)) / 255 with the fraction dropped,
// where a is the source alpha; the alpha byte is blended by the same rule. For "truncated, not
// rounded", (20 * 100 + 10 * 155) / 255 = 3550 / 255 = 13.9, giving 13, and the alpha is 100 * 100
// / 255 = 39.2, giving 39.
static const BlendCase kBlendCases[] = {
    {"alpha 0 keeps the destination", Bgra(10, 20, 30, 40), Bgra(200, 100, 50, 0), Bgra(10, 20, 30, 40)},
    {"alpha 255 takes the source", Bgra(10, 20, 30, 40), Bgra(200, 100, 50, 255), Bgra(200, 100, 50, 255)},
    {"half black over white", Bgra(255, 255, 255, 255), Bgra(0, 0, 0, 128), Bgra(127, 127, 127, 191)},
    {"100 over 200 at 51", Bgra(200, 200, 200, 200), Bgra(100, 100, 100, 51), Bgra(180, 180, 180, 170)},
    {"truncated, not rounded", Bgra(10, 10, 10, 0), Bgra(20, 20, 20, 100), Bgra(13, 13, 13, 39)},
    {"each byte on its own", Bgra(0, 100, 255, 255), Bgra(255, 0, 100, 51), Bgra(51, 80, 224, 214)},
};
// Serves as the picture's width in the 32-bit test and as its height in the 24-bit one, so a new
// case enlarges both pictures.
static const int kBlendCount = sizeof(kBlendCases) / sizeof(kBlendCases[0]);

TEST(AlphaBlendBitmap, ThirtyTwoOverThirtyTwoBlendsAllFourBytes)
{
    // One pixel per case, two rows, so the walk over the whole bitmap counts.
    const int width = kBlendCount, height = 2;
    std::vector<DWORD> destination, source;
    for (int y = 0; y < height; y++) {
        for (const BlendCase& c : kBlendCases) {
            destination.push_back(c.destination);
            source.push_back(c.source);
        }
    }
    HBITMAP dst = MakeDib32(width, height, destination);
    HBITMAP src = MakeDib32(width, height, source);
    ASSERT_TRUE(AlphaBlendBitmap(dst, src));
    std::vector<BYTE> bytes = MemoryBytes(dst);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            DWORD got;
            // Rows of 32-bit pixels need no padding, so the offset is simply the pixel index times
            // 4. Both rows hold the same cases, so row order does not matter.
            memcpy(&got, &bytes[(y * width + x) * 4], 4);
            EXPECT_EQ(got, kBlendCases[x].expected) << kBlendCases[x].name << ", row " << y;
        }
    }
    EXPECT_EQ(MemoryBytes(src), std::vector<BYTE>((BYTE*)source.data(), (BYTE*)(source.data() + source.size())))
        << "the source is only read";
    DeleteObject(dst);
    DeleteObject(src);
}

TEST(AlphaBlendBitmap, ThirtyTwoOverTwentyFourBlendsColoursAndKeepsThePadding)
{
    // Width 5 gives 15 bytes of pixels and one padding byte in each row.
    const int width = 5, height = kBlendCount;
    const int stride = Stride(width, 24);
    ASSERT_EQ(stride, 16);
    // Fills the padding with a known value too; the pixel bytes are overwritten below, leaving
    // 0xAB only in byte 15 of each row.
    std::vector<BYTE> rows(stride * height, 0xAB);
    std::vector<DWORD> source(width * height);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            DWORD d = kBlendCases[y].destination;
            // Copies the low three bytes, which are B, G and R in memory, and drops the
            // destination alpha that 24 bits cannot hold.
            memcpy(&rows[y * stride + x * 3], &d, 3);
            source[y * width + x] = kBlendCases[y].source;
        }
    }
    HBITMAP dst = MakeDib(width, height, 24, rows.data());
    HBITMAP src = MakeDib32(width, height, source);
    ASSERT_TRUE(AlphaBlendBitmap(dst, src));
    std::vector<BYTE> bytes = MemoryBytes(dst);
    for (int y = 0; y < height; y++) {
        // Viewed as bytes in B, G, R, A order; the loop stops at k = 2, so the expected alpha is
        // not compared.
        const BYTE* expected = (const BYTE*)&kBlendCases[y].expected;
        for (int x = 0; x < width; x++) {
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(bytes[y * stride + x * 3 + k], expected[k]) << kBlendCases[y].name << ", byte " << k;
        }
        EXPECT_EQ(bytes[y * stride + 15], 0xAB) << "padding of row " << y;
    }
    DeleteObject(dst);
    DeleteObject(src);
}

TEST(AlphaBlendBitmap, UnsupportedPairsChangeNothing)
{
    // The destination is 4 x 2 in each case, so a sourceWidth other than 4 is a size mismatch.
    struct Pair {
        int destinationBits, sourceBits, sourceWidth;
    };
    // The first six pairs match in size and fail on depth alone; the last two use depths that do
    // blend and fail on width alone, one narrower and one wider.
    static const Pair kPairs[] = {
        {24, 24, 4}, {32, 24, 4}, {32, 16, 4}, {8, 32, 4}, {16, 32, 4}, {1, 32, 4},
        {32, 32, 3},  // a narrower source would be read past its end
        {24, 32, 5},
    };
    RGBQUAD palette[256] = {};
    std::vector<BYTE> fill(4096);
    for (size_t i = 0; i < fill.size(); i++)
        fill[i] = (BYTE)(i * 13 + 1);
    std::vector<BYTE> half(4096, 0x80);  // alpha 128 everywhere in a 32-bit source
    for (const Pair& p : kPairs) {
        // A colour count of 0 goes with the depths above 8 bits, although the palette pointer is
        // passed for all of them.
        HBITMAP dst = MakeDib(4, 2, p.destinationBits, fill.data(), palette, p.destinationBits <= 8 ? 1 << p.destinationBits : 0);
        HBITMAP src = MakeDib(p.sourceWidth, 2, p.sourceBits, half.data());
        ASSERT_NE(dst, (HBITMAP)NULL);
        ASSERT_NE(src, (HBITMAP)NULL);
        // Snapshot of the destination, so that a refusal made only after some pixels were blended
        // is still noticed.
        std::vector<BYTE> before = MemoryBytes(dst);
        EXPECT_FALSE(AlphaBlendBitmap(dst, src)) << p.destinationBits << " under " << p.sourceBits << ", width " << p.sourceWidth;
        EXPECT_EQ(MemoryBytes(dst), before) << p.destinationBits << " under " << p.sourceBits;
        DeleteObject(dst);
        DeleteObject(src);
    }
}

// The checkerboard as the screen shows it, top row first ('.' white, '#'
// grey): white at the bottom-left, a cut row of squares at the top and a cut
// column at the right where the size is not a multiple of the side.
TEST(FillCheckerboard, SquaresAnchoredWhiteAtTheBottomLeft)
{
    // A square is white when x / side + y / side is even, with y counted from the bottom. For 7 x
    // 5 with side 2, the top row has y = 4, so 4 / 2 = 2 and it starts white, and column 6 is the
    // cut fourth square, grey.
    static const struct {
        int width, height, side;
        const char* rows[9];
    } CASES[] = {
        {7, 5, 2, {"..##..#", "##..##.", "##..##.", "..##..#", "..##..#"}},
        {5, 4, 3, {"###..", "...##", "...##", "...##"}},
        {4, 3, 1, {".#.#", "#.#.", ".#.#"}},
        {10, 7, 8, {"........##", "........##", "........##", "........##", "........##", "........##",
                    "........##"}},
        {17, 9, 8, {"########........#", "........########.", "........########.", "........########.",
                    "........########.", "........########.", "........########.", "........########.",
                    "........########."}},
    };
    for (const auto& c : CASES) {
        // The starting value is neither of the two colours, so a pixel left unwritten reads as '?'
        // below.
        std::vector<DWORD> pixels((size_t)c.width * c.height, 0x12345678);
        FillCheckerboard(pixels.data(), c.width, c.height, c.side);
        for (int y = 0; y < c.height; y++) {
            std::string row;
            for (int x = 0; x < c.width; x++) {
                // The buffer holds the bottom row first, so screen row 0 of a 5-row picture is
                // read from buffer row 4.
                DWORD pixel = pixels[(size_t)(c.height - 1 - y) * c.width + x];
                // Compares the whole DWORD, so a right colour with an alpha other than 255 also
                // becomes '?'.
                row += pixel == 0xFFFFFFFF ? '.' : pixel == 0xFFC0C0C0 ? '#' : '?';
            }
            EXPECT_EQ(row, c.rows[y]) << c.width << " x " << c.height << ", side " << c.side << ", row " << y;
        }
    }
}

}  // namespace
