// PNG files and packed DIBs in memory, as the clipboard holds them: the PNG
// saver writes the same bytes into memory as into a file and the loader
// reads them back; packed DIBs of every header layout load from exactly
// their bytes and are refused one byte short; every prefix of a PNG is
// refused; the DIB writer's headers and rows.
#include <windows.h>

#include <gtest/gtest.h>

#include "codecs/codecs.h"
#include "imaging/imaging.h"
#include "tests/codecs/codec_files.h"

namespace {

using namespace codectest;

typedef std::vector<uint8_t> Bytes;

std::string Folder()
{
    static std::string folder = FreshDir("memory-codec");
    return folder;
}

// The bytes of a block of global memory.
Bytes BytesOf(HGLOBAL memory)
{
    Bytes bytes;
    const uint8_t* p = memory ? (const uint8_t*)GlobalLock(memory) : NULL;
    if (p) {
        bytes.assign(p, p + GlobalSize(memory));
        GlobalUnlock(memory);
    }
    return bytes;
}

// Every pixel as B, G, R, A, top row first, whatever the bitmap's depth; a
// bitmap of 24 bits or fewer reads with A = 255.
Bytes Pixels(HBITMAP bitmap)
{
    BITMAP bm;
    if (!bitmap || GetObjectA(bitmap, sizeof bm, &bm) != sizeof bm)
        return Bytes();
    Bytes bgra((size_t)bm.bmWidth * bm.bmHeight * 4);
    BITMAPINFO info = {};
    FillDibHeader(&info.bmiHeader, bm.bmWidth, -bm.bmHeight, 32);
    HDC dc = GetDC(NULL);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, bm.bmHeight, bgra.data(), &info, DIB_RGB_COLORS), bm.bmHeight);
    ReleaseDC(NULL, dc);
    if (bm.bmBitsPixel < 32)
        for (size_t i = 3; i < bgra.size(); i += 4)
            bgra[i] = 255;
    return bgra;
}

TEST(MemoryCodec, PngInMemoryIsTheFileByteForByteAndLoadsBack)
{
    struct Case {
        int bits;
        float dpi;
    };
    const Case cases[] = {{32, 0}, {32, 72}, {24, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.dpi << " dpi");
        const Bytes pattern = Pattern(37, 23, c.bits == 32);
        HBITMAP bitmap = MakeBitmap(37, 23, c.bits, pattern);
        const std::string path = Join(Folder(), "same.png");
        ASSERT_TRUE(SavePngFile(path.c_str(), bitmap, c.dpi));
        HGLOBAL memory = SavePngGlobal(bitmap, c.dpi);
        ASSERT_NE(memory, (HGLOBAL)NULL);
        const Bytes bytes = BytesOf(memory);
        GlobalFree(memory);
        EXPECT_EQ(bytes, ReadBytes(path));

        float fileDpi = -1, memoryDpi = -1;
        HBITMAP fromFile = LoadPngFile(path.c_str(), &fileDpi);
        HBITMAP fromMemory = LoadPngMemory(bytes.data(), bytes.size(), &memoryDpi);
        ASSERT_NE(fromMemory, (HBITMAP)NULL);
        EXPECT_EQ(ReadPicture(fromMemory).bits, c.bits);
        EXPECT_EQ(ReadPicture(fromMemory).bgra, pattern);
        EXPECT_EQ(Pixels(fromMemory), Pixels(fromFile));
        EXPECT_EQ(memoryDpi, fileDpi);
        DeleteObject(fromFile);
        DeleteObject(fromMemory);
        DeleteObject(bitmap);
    }
}

TEST(MemoryCodec, EveryPrefixOfAPngIsRefused)
{
    HBITMAP bitmap = MakeBitmap(9, 7, 32, Pattern(9, 7, true));
    HGLOBAL memory = SavePngGlobal(bitmap, 96);
    DeleteObject(bitmap);
    const Bytes bytes = BytesOf(memory);
    GlobalFree(memory);
    ASSERT_GT(bytes.size(), 57u);
    for (size_t size = 0; size < bytes.size(); size++) {
        // Each prefix in a block of its own, so that nothing past it can be read.
        Bytes prefix(bytes.begin(), bytes.begin() + size);
        float dpi = 0;
        HBITMAP picture = LoadPngMemory(size ? prefix.data() : NULL, size, &dpi);
        EXPECT_EQ(picture, (HBITMAP)NULL) << size << " of " << bytes.size() << " bytes";
        if (picture)
            DeleteObject(picture);
    }
}

void Put32(Bytes* b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b->push_back((uint8_t)(v >> (8 * i)));
}

// A packed DIB of 3 x 2 pixels: the header of headerBytes (40, 52, 56, 108 or
// 124), then masks and table, then the rows, as each layout keeps them.
struct DibLayout {
    const char* label;
    DWORD headerBytes;
    int bits;
    LONG height;            // 2 bottom-up, -2 top-down
    DWORD compression;
    DWORD used;             // colour table entries
    bool masksAfterHeader;  // the three masks of a 40-byte bit-field header; of a
                            // larger one, repeated behind it, as Windows writes a V5
                            // DIB it makes from a 40-byte bit-field one
};

// The picture the layouts hold: B, G, R, A of each pixel, top row first.
// The 8-bit layout holds its colours through a table of two entries.
const uint8_t kTop[3][4] = {{10, 20, 30, 255}, {40, 50, 60, 255}, {10, 20, 30, 255}};
const uint8_t kBottom[3][4] = {{40, 50, 60, 255}, {40, 50, 60, 255}, {10, 20, 30, 255}};

Bytes DibBytes(const DibLayout& layout, bool alpha)
{
    Bytes b;
    Put32(&b, layout.headerBytes);
    Put32(&b, 3);
    Put32(&b, (uint32_t)layout.height);
    b.push_back(1), b.push_back(0);
    b.push_back((uint8_t)layout.bits), b.push_back(0);
    Put32(&b, layout.compression);
    Put32(&b, 0);     // biSizeImage
    Put32(&b, 3780);  // 96 dpi
    Put32(&b, 3780);
    Put32(&b, layout.used);
    Put32(&b, 0);
    const bool fields = layout.compression == BI_BITFIELDS;
    if (layout.headerBytes > 40 || layout.masksAfterHeader) {
        Put32(&b, fields ? 0x00FF0000 : 0);
        Put32(&b, fields ? 0x0000FF00 : 0);
        Put32(&b, fields ? 0x000000FF : 0);
    }
    if (layout.headerBytes > 52)
        Put32(&b, fields && alpha ? 0xFF000000 : 0);
    if (layout.masksAfterHeader && layout.headerBytes > 40) {
        const Bytes masks(b.begin() + 40, b.begin() + 52);
        b.resize(layout.headerBytes, 0);
        b.insert(b.end(), masks.begin(), masks.end());
    }
    b.resize(layout.headerBytes + (layout.masksAfterHeader ? 12 : 0), 0);
    for (DWORD i = 0; i < layout.used; i++) {
        const uint8_t* c = i == 0 ? kTop[0] : kTop[1];
        b.insert(b.end(), c, c + 3);
        b.push_back(0);
    }
    const size_t stride = ((size_t)3 * layout.bits + 31) / 32 * 4;
    for (int r = 0; r < 2; r++) {
        // Memory row r is the bottom row for a bottom-up DIB.
        const uint8_t(*row)[4] = (layout.height > 0) == (r == 0) ? kBottom : kTop;
        Bytes out(stride, 0);
        for (int x = 0; x < 3; x++) {
            if (layout.bits == 8)
                out[x] = row[x][1] == kTop[0][1] ? 0 : 1;
            else
                memcpy(&out[x * (layout.bits / 8)], row[x], layout.bits / 8);
            if (layout.bits == 32)
                out[x * 4 + 3] = alpha ? (uint8_t)(100 + x) : 0;
        }
        b.insert(b.end(), out.begin(), out.end());
    }
    return b;
}

TEST(MemoryCodec, PackedDibsOfEveryLayoutLoadFromExactlyTheirBytes)
{
    const DibLayout layouts[] = {
        {"24 bits", 40, 24, 2, BI_RGB, 0, false},
        {"24 bits top-down", 40, 24, -2, BI_RGB, 0, false},
        {"24 bits behind a table", 40, 24, 2, BI_RGB, 2, false},
        {"8 bits, two colours", 40, 8, 2, BI_RGB, 2, false},
        {"32 bits, masks behind the header", 40, 32, 2, BI_BITFIELDS, 0, true},
        {"32 bits, V4 header", 108, 32, 2, BI_BITFIELDS, 0, false},
        {"32 bits, V5 header", 124, 32, 2, BI_BITFIELDS, 0, false},
        {"32 bits, V5 header, plain", 124, 32, 2, BI_RGB, 0, false},
        {"32 bits, V5 header, masks also behind it", 124, 32, 2, BI_BITFIELDS, 0, true},
        {"32 bits, V5 header, masks also behind it, top-down", 124, 32, -2, BI_BITFIELDS, 0, true},
        {"32 bits, V4 header, masks also behind it", 108, 32, 2, BI_BITFIELDS, 0, true},
    };
    for (const DibLayout& layout : layouts) {
        for (bool alpha : {false, true}) {
            if (alpha && layout.bits != 32)
                continue;
            SCOPED_TRACE(testing::Message() << layout.label << (alpha ? ", alpha" : ""));
            const Bytes bytes = DibBytes(layout, alpha);
            float dpi = 0;
            HBITMAP picture = LoadDibMemory(bytes.data(), bytes.size(), &dpi);
            ASSERT_NE(picture, (HBITMAP)NULL);
            EXPECT_FLOAT_EQ(dpi, 96.012f);
            Bytes expected;
            for (const auto* row : {kTop, kBottom})
                for (int x = 0; x < 3; x++)
                    expected.insert(expected.end(), row[x], row[x] + 4);
            // A 32-bit DIB keeps its fourth bytes as alpha only when some
            // pixel sets one; alpha through a mask only where the header has one.
            const bool keepsAlpha = alpha && (layout.compression == BI_RGB || layout.headerBytes > 52);
            if (keepsAlpha)
                for (int i = 0; i < 6; i++)
                    expected[i * 4 + 3] = (uint8_t)(100 + i % 3);
            EXPECT_EQ(Pixels(picture), expected);
            DeleteObject(picture);

            // One byte short of the rows, the DIB claims more than it holds.
            Bytes shorter(bytes.begin(), bytes.end() - 1);
            SetLastError(0);
            EXPECT_EQ(LoadDibMemory(shorter.data(), shorter.size(), &dpi), (HBITMAP)NULL);
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA);
        }
    }
}

// A V5 bit-field DIB is read with its rows straight after the header where
// they fill the block exactly, and after masks repeated behind the header
// where those bytes are the header's masks: also in a block with a few
// bytes to spare (a clipboard's block may be larger than its DIB), and in
// either layout where the first pixels happen to be the masks' values.
TEST(MemoryCodec, AV5DibsRowsAreFoundBehindRepeatedMasksOnlyWhereTheSizesSaySo)
{
    const DibLayout inside = {"V5", 124, 32, 2, BI_BITFIELDS, 0, false};
    const DibLayout behind = {"V5, masks behind", 124, 32, 2, BI_BITFIELDS, 0, true};
    const Bytes masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
    // The first three pixels red, green and blue without alpha: the bytes of
    // the three masks.
    auto masksFirst = [&](const DibLayout& layout) {
        Bytes b = DibBytes(layout, false);
        std::copy(masks.begin(), masks.end(), b.end() - 2 * 12);
        return b;
    };
    auto padded = [](Bytes b, size_t extra) {
        b.resize(b.size() + extra, 0xEE);
        return b;
    };
    // A colour profile of 16 bytes embedded behind the rows, as Copy puts it.
    auto withProfile = [](Bytes b) {
        const uint32_t fields[][2] = {{56, 0x4D424544}, {112, (uint32_t)b.size()}, {116, 16}};
        for (const auto& f : fields)
            memcpy(&b[f[0]], &f[1], 4);
        b.resize(b.size() + 16, 0x55);
        return b;
    };
    struct Case {
        const char* label;
        Bytes bytes;
        bool loads;
        bool masksFirst;  // the bottom row is red, green, blue
    };
    const Case cases[] = {
        {"masks inside, 4 bytes to spare", padded(DibBytes(inside, false), 4), true, false},
        {"masks inside, 12 bytes to spare", padded(DibBytes(inside, false), 12), true, false},
        {"masks behind, 4 bytes to spare", padded(DibBytes(behind, false), 4), true, false},
        {"masks behind, 16 bytes to spare", padded(DibBytes(behind, false), 16), true, false},
        {"masks inside, the first pixels the masks' bytes", masksFirst(inside), true, true},
        {"masks inside, the first pixels the masks' bytes, 4 to spare", padded(masksFirst(inside), 4), false,
         false},
        {"masks behind, the first pixels the masks' bytes", masksFirst(behind), true, true},
        {"masks inside, the first pixels the masks' bytes, a profile behind the rows",
         withProfile(masksFirst(inside)), true, true},
        {"masks behind, a profile behind the rows", withProfile(DibBytes(behind, false)), true, false},
    };
    Bytes expected;
    for (const auto* row : {kTop, kBottom})
        for (int x = 0; x < 3; x++)
            expected.insert(expected.end(), row[x], row[x] + 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        float dpi = 0;
        HBITMAP picture = LoadDibMemory(c.bytes.data(), c.bytes.size(), &dpi);
        ASSERT_EQ(picture != NULL, c.loads);
        if (!picture)
            continue;
        Bytes want = expected;
        if (c.masksFirst) {
            const uint8_t colours[3][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}};
            for (int x = 0; x < 3; x++)
                memcpy(&want[12 + x * 4], colours[x], 4);
        }
        EXPECT_EQ(Pixels(picture), want);
        DeleteObject(picture);
    }
}

TEST(MemoryCodec, PackedDibsThatLieAboutTheirSizeAreRefused)
{
    const DibLayout plain = {"24 bits", 40, 24, 2, BI_RGB, 0, false};
    const Bytes good = DibBytes(plain, false);
    auto with = [&](size_t at, uint32_t value) {
        Bytes b = good;
        memcpy(&b[at], &value, 4);
        return b;
    };
    struct Lie {
        const char* label;
        Bytes bytes;
    };
    const Lie lies[] = {
        {"nothing", {}},
        {"part of the size field", Bytes(good.begin(), good.begin() + 3)},
        {"a header cut short", Bytes(good.begin(), good.begin() + 30)},
        {"a header size larger than the block", with(0, 124)},
        {"a header size of no layout", with(0, 64)},
        {"more rows than the block", with(8, 3)},
        {"a width beyond the rows", with(4, 0x10000)},
        {"rows of a size that overflows", with(8, 0x7FFFFFFF)},
        {"a table larger than the block", with(32, 256)},
        {"a table of more than 256 colours", with(32, 257)},
    };
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.label);
        float dpi = 0;
        SetLastError(0);
        EXPECT_EQ(LoadDibMemory(lie.bytes.empty() ? NULL : lie.bytes.data(), lie.bytes.size(), &dpi),
                  (HBITMAP)NULL);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA);
    }
}

// The pattern as a top-down DIB section: its first row in memory is the top.
HBITMAP MakeTopDownBitmap(int width, int height, int bits, const Bytes& bgra)
{
    const size_t stride = ((size_t)width * bits + 31) / 32 * 4;
    Bytes rows(stride * height, 0);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            memcpy(&rows[stride * y + (size_t)x * (bits / 8)], &bgra[((size_t)y * width + x) * 4], bits / 8);
    return testdib::MakeDib(width, -height, bits, rows.data());
}

TEST(MemoryCodec, DibWriterGivesAV5DibWithAlphaOrAPlainOneWithout)
{
    const Bytes pattern = Pattern(5, 3, true);
    for (int order = 0; order < 4; order++) {
        const int bits = order % 2 ? 24 : 32;
        const bool topDown = order >= 2;
        HBITMAP bitmap = topDown ? MakeTopDownBitmap(5, 3, bits, pattern) : MakeBitmap(5, 3, bits, pattern);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        for (BOOL alpha : {TRUE, FALSE}) {
            SCOPED_TRACE(testing::Message() << bits << "-bit " << (topDown ? "top-down" : "bottom-up")
                                            << " bitmap, alpha " << alpha);
            HGLOBAL memory = SaveDibGlobal(bitmap, 72, alpha);
            ASSERT_NE(memory, (HGLOBAL)NULL);
            const Bytes bytes = BytesOf(memory);
            GlobalFree(memory);

            // The header, and nothing but rows of 4-byte padded stride behind it.
            const DWORD headerBytes = alpha ? 124 : 40;
            const size_t stride = alpha ? 20 : 16;
            ASSERT_EQ(bytes.size(), headerBytes + stride * 3);
            BITMAPV5HEADER header = {};
            memcpy(&header, bytes.data(), headerBytes);
            EXPECT_EQ(header.bV5Size, headerBytes);
            EXPECT_EQ(header.bV5Width, 5);
            EXPECT_EQ(header.bV5Height, 3);
            EXPECT_EQ(header.bV5BitCount, alpha ? 32 : 24);
            EXPECT_EQ(header.bV5Compression, alpha ? (DWORD)BI_BITFIELDS : (DWORD)BI_RGB);
            EXPECT_EQ(header.bV5SizeImage, stride * 3);
            EXPECT_EQ(header.bV5XPelsPerMeter, 2835);
            EXPECT_EQ(header.bV5YPelsPerMeter, 2835);

            // Bottom-up rows of the picture; alpha as the bitmap holds it, 255 for 24 bits.
            for (int y = 0; y < 3; y++) {
                const uint8_t* row = &bytes[headerBytes + stride * (2 - y)];
                for (int x = 0; x < 5; x++) {
                    const uint8_t* p = &pattern[((size_t)y * 5 + x) * 4];
                    const uint8_t* got = row + x * (alpha ? 4 : 3);
                    EXPECT_EQ(memcmp(got, p, 3), 0) << x << "," << y;
                    if (alpha) {
                        EXPECT_EQ(got[3], bits == 32 ? p[3] : 255) << x << "," << y;
                    }
                }
            }

            // And the loader takes it back, resolution and all.
            float dpi = 0;
            HBITMAP back = LoadDibMemory(bytes.data(), bytes.size(), &dpi);
            ASSERT_NE(back, (HBITMAP)NULL);
            EXPECT_FLOAT_EQ(dpi, 72.009f);
            DeleteObject(back);
        }
        DeleteObject(bitmap);
    }
}


// A packed DIB with a colour profile: a V5 header that names it, the bytes
// after the rows, read back as they were; one whose profile runs past the
// block loads without it.
TEST(MemoryCodec, DibCarriesAColourProfileAfterItsRows)
{
    Bytes icc(200, 0x5A);
    icc[0] = 0, icc[1] = 0, icc[2] = 0, icc[3] = 200;
    memcpy(&icc[12], "mntrRGB ", 8);
    memcpy(&icc[36], "acsp", 4);
    const ColourProfile profile = {icc.data(), (DWORD)icc.size()};
    HBITMAP bitmap = MakeBitmap(5, 3, 24, Pattern(5, 3, false));
    for (BOOL alpha : {TRUE, FALSE}) {
        SCOPED_TRACE(testing::Message() << "alpha " << alpha);
        HGLOBAL memory = SaveDibGlobalWithProfile(bitmap, 0, alpha, &profile);
        ASSERT_NE(memory, (HGLOBAL)NULL);
        Bytes bytes = BytesOf(memory);
        GlobalFree(memory);
        const size_t rows = (alpha ? 20 : 16) * 3;
        ASSERT_EQ(bytes.size(), 124 + rows + icc.size());
        BITMAPV5HEADER header;
        memcpy(&header, bytes.data(), sizeof header);
        EXPECT_EQ(header.bV5Size, 124u);
        EXPECT_EQ(header.bV5CSType, 0x4D424544u);  // "MBED"
        EXPECT_EQ(header.bV5ProfileData, 124 + rows);
        EXPECT_EQ(header.bV5ProfileSize, icc.size());

        float dpi = 0;
        ColourProfile got = {};
        HBITMAP back = LoadDibMemoryWithProfile(bytes.data(), bytes.size(), &dpi, &got);
        ASSERT_NE(back, (HBITMAP)NULL);
        EXPECT_EQ(Pixels(back), Pixels(bitmap));
        DeleteObject(back);
        ASSERT_EQ(got.size, icc.size());
        EXPECT_EQ(memcmp(got.data, icc.data(), icc.size()), 0);
        FreeColourProfile(&got);

        // One byte more than the block holds: the picture without it.
        header.bV5ProfileSize++;
        memcpy(bytes.data(), &header, sizeof header);
        back = LoadDibMemoryWithProfile(bytes.data(), bytes.size(), &dpi, &got);
        ASSERT_NE(back, (HBITMAP)NULL);
        DeleteObject(back);
        EXPECT_FALSE(HasColourProfile(&got));
    }
    DeleteObject(bitmap);
}

}  // namespace
