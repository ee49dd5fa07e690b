// BMP files the loader unpacks itself: 32-bit pixels, whose fourth byte is
// alpha only when some pixel sets it, bit fields with and without an alpha
// mask, 16-bit pixels in both row orders and with alpha masks, and RLE8 and
// RLE4 streams with every escape, well formed or not.
#include "codecs/bmpunpack.h"
#include "codecs/codecs.h"
#include "imaging/imaging.h"
#include "imaging/workers.h"
#include "tests/codecs/bmp_files.h"
#include "tests/support/test_dib.h"

#include <gtest/gtest.h>

#include <set>

using namespace bmptest;
using namespace testdib;

namespace {

DWORD Bgra(BYTE b, BYTE g, BYTE r, BYTE a)
{
    return b | (g << 8) | (r << 16) | ((DWORD)a << 24);
}

Bytes Words(const std::vector<DWORD>& words)
{
    Bytes b(words.size() * 4);
    for (size_t i = 0; i < words.size(); i++)
        Put32(b, i * 4, words[i]);
    return b;
}

Bytes Masks(DWORD r, DWORD g, DWORD b, DWORD a)
{
    return Words({r, g, b, a});
}


class BmpUnpack : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Loads the file; the bitmap, or NULL.
    HBITMAP Load(const Bytes& bytes)
    {
        std::string path = Join(dir_, "unpack.bmp");
        EXPECT_TRUE(WriteBytes(path, bytes));
        float dpi = 0;
        return LoadBmpFile(path.c_str(), &dpi);
    }

    std::string dir_;
};

// ---- 32 bits ---------------------------------------------------------------

struct AlphaCase {
    const char* name;
    BmpLayout layout;
    std::vector<DWORD> expected;  // B, G, R, A words, bottom row first
    bool topDown;
};

BmpLayout Layout32(const std::vector<DWORD>& words, DWORD compression = BI_RGB, DWORD headerSize = 40)
{
    BmpLayout s;
    s.headerSize = headerSize;
    s.width = 2;
    s.height = 2;
    s.bits = 32;
    s.compression = compression;
    s.pixels = Words(words);
    return s;
}

TEST_F(BmpUnpack, ThirtyTwoBitsTakeAlphaOnlyWhereTheFileGivesSome)
{
    const std::vector<DWORD> noAlpha = {0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0};
    const std::vector<DWORD> opaque = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    const std::vector<DWORD> someAlpha = {0x00102030, 0x80405060, 0xFF708090, 0x01A0B0C0};
    std::vector<AlphaCase> cases;
    cases.push_back({"fourth bytes all 0: opaque", Layout32(noAlpha), opaque, false});
    cases.push_back({"real alpha kept, zeros too", Layout32(someAlpha), someAlpha, false});
    BmpLayout s = Layout32(noAlpha);
    s.height = -2;
    // The file's first row is the top one; the expected words start at the bottom.
    cases.push_back({"top-down, fourth bytes all 0", s, {opaque[2], opaque[3], opaque[0], opaque[1]}, true});
    for (DWORD size : {108u, 124u})
        cases.push_back({"V4/V5 header, fourth bytes all 0", Layout32(noAlpha, BI_RGB, size), opaque, false});
    cases.push_back({"V5 header, real alpha", Layout32(someAlpha, BI_RGB, 124), someAlpha, false});

    // Bit fields: alpha only from an alpha mask.
    s = Layout32(someAlpha, BI_BITFIELDS);
    s.masks = Words({0x00FF0000, 0x0000FF00, 0x000000FF});
    cases.push_back({"bit fields after a 40-byte header, fourth bytes set", s, opaque, false});
    s = Layout32(someAlpha, BI_BITFIELDS, 108);
    s.masks = Masks(0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    cases.push_back({"V4 bit fields, no alpha mask", s, opaque, false});
    s.masks = Masks(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    cases.push_back({"V4 bit fields with an alpha mask", s, someAlpha, false});
    s.headerSize = 124;
    cases.push_back({"V5 bit fields with an alpha mask", s, someAlpha, false});
    s.pixels = Words(noAlpha);
    cases.push_back({"V5 alpha mask, every alpha 0: opaque", s, opaque, false});
    // Red in the low byte, alpha in the second: the fields move.
    s = Layout32({0x0000FF11, 0x00000022, 0x44332211, 0x12345678}, BI_BITFIELDS, 56);
    s.masks = Masks(0x000000FF, 0x00FF0000, 0xFF000000, 0x0000FF00);
    cases.push_back({"fields in other places", s,
                     {Bgra(0, 0, 0x11, 0xFF), Bgra(0, 0, 0x22, 0), Bgra(0x44, 0x33, 0x11, 0x22),
                      Bgra(0x12, 0x34, 0x78, 0x56)},
                     false});
    // 10-bit fields give their top 8 bits; 5-bit ones are widened so that
    // 31 is 255 and 16 is 0x84.
    s = Layout32({0x3FF00000 | (0x200 << 10) | 0x001, 0, 0x7C00 | (16 << 5) | 1, 0}, BI_BITFIELDS);
    s.masks = Words({0x3FF00000, 0x000FFC00, 0x000003FF});
    cases.push_back({"10-bit fields", s, {Bgra(0, 0x80, 0xFF, 255), Bgra(0, 0, 0, 255),
                                          Bgra(0x80, 0x07, 0, 255), Bgra(0, 0, 0, 255)}, false});
    s.masks = Words({0x7C00, 0x03E0, 0x001F});
    cases.push_back({"5-bit fields", s, {Bgra(0x08, 0, 0, 255), Bgra(0, 0, 0, 255),
                                         Bgra(0x08, 0x84, 0xFF, 255), Bgra(0, 0, 0, 255)}, false});

    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(c.name);
        HBITMAP bitmap = Load(BuildBmp(c.layout));
        ASSERT_NE(bitmap, (HBITMAP)NULL) << GetLastError();
        EXPECT_EQ(Geometry(bitmap).bmBitsPixel, 32);
        EXPECT_EQ(IsTopDown(bitmap), c.topDown);
        EXPECT_EQ(Pixels32(bitmap), c.expected);
        bool opaque = true;
        for (DWORD p : c.expected)
            opaque = opaque && (p >> 24) == 255;
        EXPECT_EQ(IsBitmapOpaque(bitmap) != FALSE, opaque);
        DeleteObject(bitmap);
    }
}

// A picture large enough to be looked at in many bands by many threads: one
// fourth byte anywhere, even in the last pixel, keeps every alpha as it is.
TEST_F(BmpUnpack, OneAlphaAnywhereInALargePictureKeepsTheAlpha)
{
    const int width = 700, height = 500;
    for (int threads : {1, 2, 15}) {
        SetWorkerCount(threads);
        for (int where : {-1, 0, width * height / 2, width * height - 1}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, alpha at " << where);
            std::vector<DWORD> words((size_t)width * height);
            for (size_t i = 0; i < words.size(); i++)
                words[i] = (DWORD)(i * 2654435761u) & 0x00FFFFFF;
            if (where >= 0)
                words[where] |= 0x7F000000;
            BmpLayout layout = Layout32(words);
            layout.width = width;
            layout.height = height;
            HBITMAP bitmap = Load(BuildBmp(layout));
            ASSERT_NE(bitmap, (HBITMAP)NULL) << GetLastError();
            std::vector<DWORD> expected = words;
            if (where < 0)
                for (DWORD& word : expected)
                    word |= 0xFF000000;
            EXPECT_EQ(Pixels32(bitmap), expected);
            DeleteObject(bitmap);
        }
    }
    SetWorkerCount(0);
}

// ---- 16 bits ---------------------------------------------------------------

// Rows of 16-bit words, each row padded to 4 bytes; words holds the rows in
// the file's order.
Bytes Rows16(const std::vector<WORD>& words, int width)
{
    const int stride = Stride(width, 16);
    const size_t rows = words.size() / width;
    Bytes b((size_t)stride * rows, 0);
    for (size_t y = 0; y < rows; y++)
        for (int x = 0; x < width; x++)
            Put16(b, y * stride + 2 * x, words[y * width + x]);
    return b;
}

BmpLayout Layout16(const std::vector<WORD>& words, int width, LONG height, DWORD headerSize, DWORD compression,
                   const std::vector<DWORD>& masks)
{
    BmpLayout s;
    s.headerSize = headerSize;
    s.width = width;
    s.height = height;
    s.bits = 16;
    s.compression = compression;
    if (!masks.empty())
        s.masks = Words(masks);
    s.pixels = Rows16(words, width);
    return s;
}

// The same words as a 16-bit DIB section made in memory, read back at 32
// bits: how the system widens 5 and 6-bit fields to 8 (bottom row first).
std::vector<DWORD> SystemColours(const std::vector<WORD>& bottomUp, int width, const std::vector<DWORD>& masks)
{
    const int height = (int)(bottomUp.size() / width);
    Bytes rows = Rows16(bottomUp, width);
    HBITMAP dib = masks.empty() ? MakeDib(width, height, 16, rows.data())
                                : MakeBitFieldsDib(width, height, 16, rows.data(), masks[0], masks[1], masks[2]);
    EXPECT_NE(dib, (HBITMAP)NULL);
    if (!dib)
        return {};
    std::vector<DWORD> colours = Colours(Pixels32(dib));
    DeleteObject(dib);
    return colours;
}

// Every 16-bit word, in files of 5-5-5 and 5-6-5, bottom-up and top-down:
// both row orders load as a 16-bit picture of the file's format that reads
// back as the system widens it, and no bit of green is lost on the way (the
// 64 greens of 5-6-5 stay 64).
TEST_F(BmpUnpack, SixteenBitsLoadTheSameInBothRowOrders)
{
    const int width = 257, rows = 256;  // odd: rows padded by 2 bytes
    std::vector<WORD> words((size_t)width * rows);
    for (size_t i = 0; i < words.size(); i++)
        words[i] = (WORD)i;
    std::vector<WORD> reversed(words.size());
    for (int y = 0; y < rows; y++)
        memcpy(&reversed[(size_t)y * width], &words[(size_t)(rows - 1 - y) * width], width * sizeof(WORD));

    static const std::vector<DWORD> k555 = {0x7C00, 0x03E0, 0x001F}, k565 = {0xF800, 0x07E0, 0x001F};
    static const struct {
        const char* name;
        DWORD headerSize, compression;
        const std::vector<DWORD>* masks;
    } kFormats[] = {
        {"5-5-5", 40, BI_RGB, NULL},
        {"5-6-5 after a 40-byte header", 40, BI_BITFIELDS, &k565},
        {"5-5-5 in a V4 header", 108, BI_BITFIELDS, &k555},
        {"5-6-5 in a V5 header", 124, BI_BITFIELDS, &k565},
    };
    for (const auto& f : kFormats) {
        const std::vector<DWORD> masks = f.masks ? *f.masks : std::vector<DWORD>();
        std::vector<DWORD> headerMasks = masks;
        if (f.headerSize >= 56 && !masks.empty())
            headerMasks.push_back(0);  // no alpha
        const std::vector<DWORD> expected = SystemColours(words, width, masks);
        ASSERT_EQ(expected.size(), words.size());
        for (LONG height : {(LONG)rows, -(LONG)rows}) {
            SCOPED_TRACE(std::string(f.name) + (height > 0 ? ", bottom-up" : ", top-down"));
            HBITMAP bitmap = Load(BuildBmp(
                Layout16(height > 0 ? words : reversed, width, height, f.headerSize, f.compression, headerMasks)));
            ASSERT_NE(bitmap, (HBITMAP)NULL) << GetLastError();
            BITMAP bm = Geometry(bitmap);
            EXPECT_EQ(bm.bmBitsPixel, 16);
            // The memory holds the file's rows in the file's order.
            ASSERT_NE(bm.bmBits, (void*)NULL);
            GdiFlush();
            const Bytes fileRows = Rows16(height > 0 ? words : reversed, width);
            EXPECT_EQ(memcmp(bm.bmBits, fileRows.data(), fileRows.size()), 0);
            std::vector<DWORD> got = Colours(Pixels32(bitmap));
            EXPECT_TRUE(got == expected);
            if (masks == k565 && got.size() == words.size()) {
                std::set<DWORD> greens;
                for (DWORD g = 0; g < 64; g++)
                    greens.insert(got[g << 5] >> 8 & 0xFF);
                EXPECT_EQ(greens.size(), 64u);
                EXPECT_EQ(got[0x07E0] >> 8 & 0xFF, 0xFFu);
            }
            DeleteObject(bitmap);
        }
    }
}

// An alpha mask, in a header of 56 bytes or more, makes a 16-bit file a
// 32-bit picture with the alpha its pixels give, by the rule of 32-bit
// files: kept when some pixel's alpha is not 0, else opaque. Narrow fields
// widen by repeating their bits (4 bits of 7 are 0x77, 1 bit is 0 or 255).
// Without an alpha mask the top bits are no alpha.
TEST_F(BmpUnpack, SixteenBitAlphaMasksKeepTheirAlpha)
{
    static const std::vector<DWORD> kArgb1555 = {0x7C00, 0x03E0, 0x001F, 0x8000};
    static const std::vector<DWORD> kArgb4444 = {0x0F00, 0x00F0, 0x000F, 0xF000};
    // Bottom row first, 3 pixels a row.
    const std::vector<WORD> words1555 = {0xFC00, 0x03E0, 0x801F, 0x7FFF, 0x8000 | (16 << 5), 0x0001};
    const std::vector<DWORD> alpha1555 = {Bgra(0, 0, 255, 255), Bgra(0, 255, 0, 0),    Bgra(255, 0, 0, 255),
                                          Bgra(255, 255, 255, 0), Bgra(0, 0x84, 0, 255), Bgra(0x08, 0, 0, 0)};
    const std::vector<WORD> words4444 = {0xF800, 0x7123, 0x0000, 0x3FFF, 0xFFFF, 0x1E0F};
    const std::vector<DWORD> alpha4444 = {Bgra(0, 0, 0x88, 255),    Bgra(0x33, 0x22, 0x11, 0x77),
                                          Bgra(0, 0, 0, 0),         Bgra(255, 255, 255, 0x33),
                                          Bgra(255, 255, 255, 255), Bgra(255, 0, 0xEE, 0x11)};
    std::vector<WORD> noAlpha4444 = words4444;
    for (WORD& w : noAlpha4444)
        w &= 0x0FFF;
    std::vector<DWORD> opaque4444 = alpha4444;
    for (DWORD& p : opaque4444)
        p |= 0xFF000000;
    std::vector<WORD> topDown4444(words4444.begin() + 3, words4444.end());
    topDown4444.insert(topDown4444.end(), words4444.begin(), words4444.begin() + 3);

    struct Case {
        const char* name;
        BmpLayout layout;
        int bits;                     // of the loaded picture
        std::vector<DWORD> expected;  // bottom row first; colours only at 16 bits
    };
    std::vector<Case> cases = {
        {"ARGB1555, V5 header", Layout16(words1555, 3, 2, 124, BI_BITFIELDS, kArgb1555), 32, alpha1555},
        {"ARGB4444, V5 header", Layout16(words4444, 3, 2, 124, BI_BITFIELDS, kArgb4444), 32, alpha4444},
        {"ARGB4444, V4 header", Layout16(words4444, 3, 2, 108, BI_BITFIELDS, kArgb4444), 32, alpha4444},
        {"ARGB4444, V3 header", Layout16(words4444, 3, 2, 56, BI_BITFIELDS, kArgb4444), 32, alpha4444},
        {"ARGB4444, top-down", Layout16(topDown4444, 3, -2, 124, BI_BITFIELDS, kArgb4444), 32, alpha4444},
        {"ARGB4444, every alpha 0: opaque", Layout16(noAlpha4444, 3, 2, 124, BI_BITFIELDS, kArgb4444), 32,
         opaque4444},
        {"top bits set, 5-5-5 without alpha mask", Layout16(words1555, 3, 2, 40, BI_RGB, {}), 16,
         Colours(alpha1555)},
        {"1-5-5-5 masks after a 40-byte header: no alpha", Layout16(words1555, 3, 2, 40, BI_BITFIELDS,
                                                                     {0x7C00, 0x03E0, 0x001F, 0x8000}),
         16, Colours(alpha1555)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HBITMAP bitmap = Load(BuildBmp(c.layout));
        ASSERT_NE(bitmap, (HBITMAP)NULL) << GetLastError();
        EXPECT_EQ(Geometry(bitmap).bmBitsPixel, c.bits);
        EXPECT_EQ(IsTopDown(bitmap), c.layout.height < 0);
        std::vector<DWORD> got = Pixels32(bitmap);
        EXPECT_EQ(c.bits == 32 ? got : Colours(got), c.expected);
        DeleteObject(bitmap);
    }
}

// 8 and 4-bit pictures with V4 and V5 headers and their colour tables.
TEST_F(BmpUnpack, PaletteFilesWithV4AndV5HeadersLoad)
{
    Bytes table;
    for (int i = 0; i < 256; i++) {
        BYTE entry[4] = {(BYTE)i, (BYTE)(255 - i), (BYTE)(i / 3), 0};
        table.insert(table.end(), entry, entry + 4);
    }
    auto colour = [](int i) { return (DWORD)(i | ((255 - i) << 8) | ((i / 3) << 16)); };
    for (DWORD size : {108u, 124u}) {
        for (WORD bits : {8, 4}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(bits) + " bits");
            BmpLayout s;
            s.headerSize = size;
            s.width = 3;
            s.height = 2;
            s.bits = bits;
            s.table = table;
            s.table.resize(bits == 8 ? 1024 : 64);
            s.pixels = bits == 8 ? Bytes{0, 200, 255, 0, 7, 8, 9, 0} : Bytes{0x0F, 0x30, 0, 0, 0x12, 0x30, 0, 0};
            std::vector<DWORD> expected = bits == 8
                ? std::vector<DWORD>{colour(0), colour(200), colour(255), colour(7), colour(8), colour(9)}
                : std::vector<DWORD>{colour(0), colour(15), colour(3), colour(1), colour(2), colour(3)};
            HBITMAP bitmap = Load(BuildBmp(s));
            ASSERT_NE(bitmap, (HBITMAP)NULL) << GetLastError();
            EXPECT_EQ(Geometry(bitmap).bmBitsPixel, bits);
            EXPECT_EQ(Colours(Pixels32(bitmap)), expected);
            DeleteObject(bitmap);
        }
    }
}

// ---- RLE -------------------------------------------------------------------

struct RleCase {
    const char* name;
    WORD bits;
    LONG width, height;
    Bytes stream;
    std::vector<int> indices;  // bottom row first
};

// The rows of an RLE picture as colour-table indices, bottom row first.
std::vector<int> Indices(HBITMAP bitmap)
{
    BITMAP bm = Geometry(bitmap);
    std::vector<BYTE> memory = MemoryBytes(bitmap);
    std::vector<int> indices;
    for (int y = 0; y < bm.bmHeight; y++)
        for (int x = 0; x < bm.bmWidth; x++) {
            BYTE b = memory[(size_t)y * bm.bmWidthBytes + (bm.bmBitsPixel == 8 ? x : x / 2)];
            indices.push_back(bm.bmBitsPixel == 8 ? b : x % 2 ? b & 15 : b >> 4);
        }
    return indices;
}

const std::vector<RleCase>& RleCases()
{
    static const std::vector<RleCase> kCases = {
        // RLE8, 5 x 3.
        {"encoded runs, end of line, end of picture", 8, 5, 3,
         {2, 7, 3, 9, 0, 0, 5, 1, 0, 0, 1, 2, 4, 3, 0, 1},
         {7, 7, 9, 9, 9, 1, 1, 1, 1, 1, 2, 3, 3, 3, 3}},
        {"absolute run of 3 with its pad byte", 8, 5, 3,
         {0, 3, 4, 5, 6, 0xEE, 2, 8, 0, 1},
         {4, 5, 6, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"absolute run of 4, no padding", 8, 5, 3,
         {0, 4, 4, 5, 6, 7, 1, 8, 0, 1},
         {4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"delta right and up", 8, 5, 3,
         {1, 9, 0, 2, 2, 1, 2, 6, 0, 1},
         {9, 0, 0, 0, 0, 0, 0, 0, 6, 6, 0, 0, 0, 0, 0}},
        {"delta to the end of a row, then end of line", 8, 5, 3,
         {0, 2, 5, 0, 0, 0, 1, 4, 0, 1},
         {0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"end of picture early: the rest stays 0", 8, 5, 3,
         {5, 3, 0, 1, 5, 4},
         {3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"last row ended by end of picture alone", 8, 2, 2,
         {2, 3, 0, 0, 2, 4, 0, 1},
         {3, 3, 4, 4}},
        {"a run after a full row, without end of line", 8, 2, 2,
         {2, 3, 2, 4, 0, 1},
         {3, 3, 0, 0}},
        // Bad streams: decoding stops, what came before stays.
        {"stream ends without end of picture", 8, 5, 3,
         {5, 3, 0, 0, 2, 4},
         {3, 3, 3, 3, 3, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"stream ends inside a run's two bytes", 8, 5, 3,
         {5, 3, 0, 0, 2},
         {3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"encoded run past the row's end", 8, 5, 3,
         {3, 1, 4, 2, 0, 0, 5, 3, 0, 1},
         {1, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"absolute run past the row's end", 8, 5, 3,
         {3, 1, 0, 3, 7, 8, 9, 0, 0, 0, 5, 3, 0, 1},
         {1, 1, 1, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"absolute run cut by the stream's end", 8, 5, 3,
         {0, 5, 1, 2, 3},
         {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"delta past the right edge", 8, 5, 3,
         {1, 1, 0, 2, 5, 0, 0, 0, 5, 3, 0, 1},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"delta past the top", 8, 5, 3,
         {1, 1, 0, 2, 0, 5, 1, 2, 0, 1},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"delta cut by the stream's end", 8, 5, 3,
         {1, 1, 0, 2, 1},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"end of line past the top row, then a run", 8, 2, 2,
         {2, 3, 0, 0, 2, 4, 0, 0, 2, 5, 0, 1},
         {3, 3, 4, 4}},
        // RLE4, 5 x 2.
        {"RLE4 encoded runs, odd and even", 4, 5, 2,
         {3, 0x12, 2, 0x34, 0, 0, 5, 0x56, 0, 1},
         {1, 2, 1, 3, 4, 5, 6, 5, 6, 5}},
        {"RLE4 absolute run of 3 (2 bytes)", 4, 5, 2,
         {0, 3, 0x78, 0x90, 2, 0xAB, 0, 1},
         {7, 8, 9, 10, 11, 0, 0, 0, 0, 0}},
        {"RLE4 absolute run of 5 (3 bytes and a pad)", 4, 5, 2,
         {0, 5, 0x12, 0x34, 0x5F, 0xEE, 0, 0, 1, 0xC0, 0, 1},
         {1, 2, 3, 4, 5, 12, 0, 0, 0, 0}},
        {"RLE4 delta", 4, 5, 2,
         {1, 0x70, 0, 2, 3, 1, 1, 0x80, 0, 1},
         {7, 0, 0, 0, 0, 0, 0, 0, 0, 8}},
        {"RLE4 run past the row's end", 4, 5, 2,
         {7, 0x12, 1, 0x30, 0, 1},
         {1, 2, 1, 2, 1, 0, 0, 0, 0, 0}},
    };
    return kCases;
}

TEST_F(BmpUnpack, RleStreamsDecodeEveryEscape)
{
    for (const RleCase& c : RleCases()) {
        SCOPED_TRACE(c.name);
        BmpLayout s;
        s.width = c.width;
        s.height = c.height;
        s.bits = c.bits;
        s.compression = c.bits == 8 ? BI_RLE8 : BI_RLE4;
        for (int i = 0; i < (c.bits == 8 ? 256 : 16); i++) {
            BYTE entry[4] = {(BYTE)i, (BYTE)(i * 3), (BYTE)(255 - i), 0};
            s.table.insert(s.table.end(), entry, entry + 4);
        }
        s.pixels = c.stream;
        HBITMAP bitmap = Load(BuildBmp(s));
        ASSERT_NE(bitmap, (HBITMAP)NULL) << GetLastError();
        BITMAP bm = Geometry(bitmap);
        EXPECT_EQ(bm.bmBitsPixel, c.bits);
        EXPECT_EQ(bm.bmWidth, c.width);
        EXPECT_EQ(bm.bmHeight, c.height);
        EXPECT_FALSE(IsTopDown(bitmap));
        EXPECT_EQ(Indices(bitmap), c.indices);
        // The colour table came along: each index shows its entry.
        std::vector<DWORD> colours = Colours(Pixels32(bitmap));
        for (size_t i = 0; i < c.indices.size() && i < colours.size(); i++) {
            int k = c.indices[i];
            EXPECT_EQ(colours[i], (DWORD)(k | ((k * 3 & 255) << 8) | ((255 - k) << 16))) << i;
        }
        DeleteObject(bitmap);
    }
}

// A file that claims a picture far beyond what the loaders take is refused,
// however short its stream.
TEST_F(BmpUnpack, RleFilesClaimingHugePicturesAreRefused)
{
    BmpLayout s;
    s.width = 40000;
    s.height = 40000;
    s.bits = 8;
    s.compression = BI_RLE8;
    s.table.assign(1024, 0);
    s.pixels = {0, 1};
    SetLastError(0);
    EXPECT_EQ(Load(BuildBmp(s)), (HBITMAP)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA);
}

// The decoder reads nothing after the stream and writes nothing after the
// rows: both end against a page the process may not touch, and random
// streams, and streams of escapes, run into them.
TEST(BmpRle, RandomStreamsStayInsideTheStreamAndTheRows)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const DWORD page = info.dwPageSize;
    BYTE* area = (BYTE*)VirtualAlloc(NULL, 4 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(area, (BYTE*)NULL);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(area + page, page, PAGE_NOACCESS, &old));
    ASSERT_TRUE(VirtualProtect(area + 3 * page, page, PAGE_NOACCESS, &old));
    BYTE* streamEnd = area + page;
    BYTE* rowsEnd = area + 3 * page;

    static const BYTE kEscapes[] = {0, 0, 0, 1, 0, 2, 0, 3, 0, 255, 255, 255, 1, 2};
    unsigned seed = 777;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int i = 0; i < 3000; i++) {
        const int bits = next(2) ? 8 : 4;
        const DWORD width = 1 + next(40), rows = 1 + next(20);
        const DWORD stride = (width * bits + 31) / 32 * 4;
        const DWORD length = 1 + next(300);
        BYTE* stream = streamEnd - length;
        for (DWORD k = 0; k < length; k++)
            stream[k] = next(3) ? (BYTE)next(256) : kEscapes[next(sizeof(kEscapes))];
        BYTE* out = rowsEnd - stride * rows;
        ExpandBmpRle(stream, length, bits, width, rows, out, stride);
        // 4-bit rows keep the padding nibbles of the last byte at 0 too.
        for (DWORD y = 0; y < rows; y++) {
            const BYTE* row = out + (size_t)y * stride;
            const DWORD used = (width * bits + 7) / 8;
            for (DWORD k = used; k < stride; k++)
                ASSERT_EQ(row[k], 0) << "case " << i << ": padding written";
            if (bits == 4 && width % 2) {
                ASSERT_EQ(row[used - 1] & 15, 0) << "case " << i;
            }
        }
    }
    VirtualFree(area, 0, MEM_RELEASE);
}

}  // namespace
