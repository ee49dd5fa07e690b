// Loading BMP files: the header checks, the resolution, the variants the
// loader reads, and malformed files that must fail cleanly.
#include "codecs/codecs.h"
#include "tests/codecs/bmp_files.h"
#include "tests/support/test_dib.h"

#include <gtest/gtest.h>

using namespace bmptest;
using namespace testdib;

namespace {

// Packs a colour as 0x00RRGGBB, so the word in memory reads blue, green, red, 0, the byte order of
// BMP pixels. The Windows RGB macro puts red in the low byte instead and would not compare equal
// with these values.
DWORD Rgb(BYTE r, BYTE g, BYTE b)
{
    return ((DWORD)r << 16) | ((DWORD)g << 8) | b;
}

// 3 x 2 pixels, 24 bits, rows of 12 bytes (3 of padding), 2835 pixels per metre.
BmpLayout Layout24()
{
    // colorsUsed and table stay empty, so BuildBmp puts the pixels right behind the headers:
    // bfOffBits is 14 + 40 = 54 and the file is 54 + 24 = 78 bytes long. The header tests below
    // rely on these sizes.
    BmpLayout s;
    s.width = 3;
    s.height = 2;
    s.bits = 24;
    s.xPelsPerMeter = s.yPelsPerMeter = 2835;
    s.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,  // bottom row
                10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
    return s;
}
// Bottom row first, as in the file. The file stores blue, green, red, so the bytes 1, 2, 3 become
// Rgb(3, 2, 1).
const std::vector<DWORD> kPicture24 = {Rgb(3, 2, 1), Rgb(6, 5, 4), Rgb(9, 8, 7),
                                       Rgb(12, 11, 10), Rgb(15, 14, 13), Rgb(18, 17, 16)};

// 3 x 2 pixels, 8 bits, a full 256-entry table: bfOffBits 1078.
Bytes Table256()
{
    Bytes table;
    for (int i = 0; i < 256; i++) {
        // Stored blue, green, red, reserved. Blue is the index itself, so no two entries are equal
        // and a wrong index shows as a wrong colour.
        BYTE entry[4] = {(BYTE)i, (BYTE)(255 - i), (BYTE)(i / 2), 0};
        table.insert(table.end(), entry, entry + 4);
    }
    return table;
}
// The colour a pixel of index i must load with. It has to mirror the formula in Table256: entry
// 100 is stored as 100, 155, 50 and expected as 0x00329B64.
DWORD Entry256(int i)
{
    return Rgb((BYTE)(i / 2), (BYTE)(255 - i), (BYTE)i);
}
BmpLayout Layout8()
{
    BmpLayout s;
    s.width = 3;
    s.height = 2;
    s.bits = 8;
    s.table = Table256();
    // Two rows of three indices and one padding byte. Indices 0 and 255 are the two ends of the
    // table, so a table read short or shifted by an entry changes the picture.
    s.pixels = {0, 100, 255, 0, 1, 2, 254, 0};
    return s;
}
const std::vector<DWORD> kPicture8 = {Entry256(0), Entry256(100), Entry256(255),
                                      Entry256(1), Entry256(2), Entry256(254)};

// 4 x 2 pixels, 8 bits, RLE: runs, an absolute run, end of line, end of picture.
BmpLayout LayoutRle8()
{
    // The table of Layout8 is kept, so Entry256 still gives the expected colours. The width
    // becomes 4 to match the stream, which is 14 bytes long; BuildBmp stores that length in
    // biSizeImage.
    BmpLayout s = Layout8();
    s.width = 4;
    s.compression = BI_RLE8;
    s.pixels = {3, 1, 1, 2, 0, 0,  // bottom row: 1 1 1 2
                0, 4, 9, 8, 7, 6,  // top row, absolute: 9 8 7 6
                0, 1};
    return s;
}

// 4 x 2 pixels, 4 bits, RLE.
BmpLayout LayoutRle4()
{
    BmpLayout s = Layout8();
    s.bits = 4;
    s.width = 4;
    // Cuts the table to the 16 entries a 4-bit index can reach. They are the first entries of
    // Table256, so Entry256 holds for them too.
    s.table.resize(16 * 4);
    s.compression = BI_RLE4;
    // The run 4, 0x12 alternates the two nibbles: 1 2 1 2. The run 3, 0x50 stops after 5 0 5, so
    // the stream never sets the last pixel of the top row; the test expects index 0 there.
    s.pixels = {4, 0x12, 0, 0, 3, 0x50, 0, 1};  // 1 2 1 2 / 5 0 5
    return s;
}

class BmpLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder takes the name of the running test, so tests that write files of the same
        // name do not share them.
        dir_ = FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        std::string path = Join(dir_, name + ".bmp");
        // A failed write is reported but does not stop the test; the path is returned either way.
        EXPECT_TRUE(WriteBytes(path, bytes)) << path;
        return path;
    }

    std::string dir_;
};

// The checks of the file header, in a table. A check that fails leaves the
// resolution untouched (the info block is never read); one that passes has
// stored it, even when the file fails later.
TEST_F(BmpLoad, FileHeaderChecks)
{
    // loads says whether a bitmap is expected; infoBlockRead says whether dpi must have been
    // changed. The two differ for a file that passes the header checks and fails afterwards.
    struct HeaderCase {
        const char* name;
        Bytes bytes;
        bool loads;
        bool infoBlockRead;
    };
    std::vector<HeaderCase> cases;
    // Takes the bytes by value, so the cases below can go on changing b after adding it.
    auto add = [&](const char* name, Bytes bytes, bool loads, bool read) {
        cases.push_back({name, bytes, loads, read});
    };
    Bytes good = BuildBmp(Layout24());
    add("valid", good, true, true);
    Bytes b = good;
    b[1] = 'A';
    add("type BA", b, false, false);
    b = good;
    b[0] = 'M';
    b[1] = 'B';
    add("type MB", b, false, false);
    b = good;
    Put16(b, kReserved1, 1);
    add("bfReserved1 1", b, false, false);
    b = good;
    Put16(b, kReserved2, 0x8000);
    add("bfReserved2 0x8000", b, false, false);
    b = good;
    // The pixels of this file start at 54. A bfSize of 54 leaves no room for them and is refused,
    // while 55 passes although the file has 78 bytes: the field is held against bfOffBits, not
    // against the real length.
    Put32(b, kFileSize, 54);
    add("bfSize equal to bfOffBits", b, false, false);
    b = good;
    Put32(b, kFileSize, 10);
    add("bfSize below bfOffBits", b, false, false);
    b = good;
    Put32(b, kFileSize, 55);
    add("bfSize one above bfOffBits", b, true, true);
    b = good;
    Put32(b, kFileSize, 0xFFFFFFFF);
    add("bfSize far beyond the file", b, true, true);
    b = good;
    // Offset 14 leaves no byte between the file header and the pixels, so the load must stop
    // before the info block. Offset 15 leaves one byte: enough to pass this check and have dpi
    // stored, too little for any info header, so that load still fails.
    Put32(b, kOffBits, 14);
    add("bfOffBits 14", b, false, false);
    b = good;
    Put32(b, kOffBits, 15);
    add("bfOffBits 15", b, false, true);
    b = good;
    Put32(b, kOffBits, 0);
    add("bfOffBits 0", b, false, false);

    Bytes good8 = BuildBmp(Layout8());
    EXPECT_EQ(Get32(good8, kOffBits), 1078u);
    add("bfOffBits 1078", good8, true, true);
    b = good8;
    // One byte goes in between the table and the pixels, and bfOffBits and bfSize move with it.
    // The file loads if the pixels are looked for at bfOffBits rather than straight after the
    // table.
    b.insert(b.begin() + 1078, 0);
    Put32(b, kOffBits, 1079);
    Put32(b, kFileSize, (DWORD)b.size());
    add("bfOffBits 1079, a gap before the pixels", b, true, true);
    // V4 and V5 headers with a full colour table, as image editors write them.
    for (DWORD size : {108u, 124u}) {
        BmpLayout v5 = Layout8();
        v5.headerSize = size;
        b = BuildBmp(v5);
        EXPECT_EQ(Get32(b, kOffBits), 14 + size + 1024);
        add(size == 124 ? "124-byte header and 256 colours" : "108-byte header and 256 colours", b, true, true);
    }
    // b still holds the last file of the loop, the 124-byte header with 256 colours, whose pixels
    // start at 14 + 124 + 1024 = 1162. That offset passes; one byte more must be refused before
    // the info block is read, so the order of sizes in the loop matters.
    b.insert(b.begin() + 1162, 0);
    Put32(b, kOffBits, 1163);
    Put32(b, kFileSize, (DWORD)b.size());
    add("bfOffBits 1163", b, false, false);

    for (const HeaderCase& c : cases) {
        std::string path = Write(c.name, c.bytes);
        // -1 marks dpi as untouched. No file here gives that value: Layout24 holds a resolution
        // near 72 dpi and Layout8 holds 0.
        float dpi = -1;
        // Cleared so that an ERROR_INVALID_DATA left by the previous case cannot pass for the
        // result of this one.
        SetLastError(0);
        HBITMAP bitmap = LoadBmpFile(path.c_str(), &dpi);
        if (c.loads) {
            EXPECT_NE(bitmap, (HBITMAP)NULL) << c.name;
        } else {
            EXPECT_EQ(bitmap, (HBITMAP)NULL) << c.name;
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA) << c.name;
        }
        if (c.infoBlockRead)
            EXPECT_NE(dpi, -1.0f) << c.name << ": the info block was read";
        else
            EXPECT_EQ(dpi, -1.0f) << c.name << ": the info block must not be read";
        if (bitmap)
            DeleteObject(bitmap);
    }
}

TEST_F(BmpLoad, ResolutionComesFromTheHorizontalPixelsPerMetre)
{
    struct ResolutionCase {
        LONG x, y;
        float dpi;
    };
    // The expected value is x times 0.0254, metres per inch: 3780 gives 96.012. The vertical field
    // must not matter, even when the horizontal one is 0, and a negative value keeps its sign.
    static const ResolutionCase kCases[] = {
        {2835, 2835, 72.00900268554688f},
        {3780, 3780, 96.012f},
        {0, 0, 0.0f},
        {0, 2835, 0.0f},
        {2835, 0, 72.00900268554688f},
        {2835, 11811, 72.00900268554688f},
        {-2835, 0, -72.00900268554688f},
    };
    for (const ResolutionCase& c : kCases) {
        BmpLayout s = Layout24();
        s.xPelsPerMeter = c.x;
        s.yPelsPerMeter = c.y;
        // Both numbers go into the name because x alone repeats: 2835 occurs with three values of
        // y.
        std::string path = Write("res" + std::to_string(c.x) + "_" + std::to_string(c.y), BuildBmp(s));
        float dpi = -1;
        HBITMAP bitmap = LoadBmpFile(path.c_str(), &dpi);
        ASSERT_NE(bitmap, (HBITMAP)NULL) << c.x;
        // An exact float comparison, so the way the loader rounds is part of what is tested.
        EXPECT_EQ(dpi, c.dpi) << c.x << " x " << c.y;
        DeleteObject(bitmap);
    }
}

// One variant of the format: the file, and the picture it must give.
struct VariantCase {
    std::string name;
    Bytes bytes;
    int bits;  // of the loaded bitmap
    bool topDown;
    std::vector<DWORD> colours;  // bottom row first
    bool withAlpha;              // compare the fourth byte too
};

// A 16-bit 5-5-5 row pair: red, green / blue, white. The loaded colours are
// compared with the system's own widening of the same words.
const WORD kWords555[4] = {0x7C00, 0x03E0, 0x001F, 0x7FFF};
// The same four colours in 5-6-5: red moves up to 0xF800 and green takes six bits, 0x07E0.
const WORD kWords565[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};

Bytes WordBytes(const WORD* words)
{
    // Takes exactly four words, which is a 2 x 2 picture: two words make a row of 4 bytes, so no
    // padding is needed.
    return Bytes((const BYTE*)words, (const BYTE*)words + 8);
}

// Red, green, blue, in the order the format stores them; a is written only when withAlpha is set.
// BuildBmp places the result after a 40-byte header or inside a larger one.
Bytes Masks(DWORD r, DWORD g, DWORD b, DWORD a = 0, bool withAlpha = false)
{
    Bytes m(withAlpha ? 16 : 12);
    Put32(m, 0, r);
    Put32(m, 4, g);
    Put32(m, 8, b);
    if (withAlpha)
        Put32(m, 12, a);
    return m;
}

TEST_F(BmpLoad, VariantsOfTheFormatLoadWithTheirPicture)
{
    std::vector<VariantCase> cases;
    auto add = [&](const std::string& name, Bytes bytes, int bits, bool topDown, std::vector<DWORD> colours) {
        // withAlpha starts as false. The case that needs the fourth byte compared sets it
        // afterwards, through cases.back().
        cases.push_back({name, bytes, bits, topDown, colours, false});
    };

    add("24 bits", BuildBmp(Layout24()), 24, false, kPicture24);
    BmpLayout s = Layout24();
    // With a negative height the first row in the file is the top one. The expected colours stay
    // bottom row first, so the second row of the file leads the list.
    s.height = -2;
    add("24 bits, top-down", BuildBmp(s), 24, true,
        {Rgb(12, 11, 10), Rgb(15, 14, 13), Rgb(18, 17, 16), Rgb(3, 2, 1), Rgb(6, 5, 4), Rgb(9, 8, 7)});
    for (DWORD size : {52u, 56u, 108u, 124u}) {
        s = Layout24();
        s.headerSize = size;
        add(std::to_string(size) + "-byte header", BuildBmp(s), 24, false, kPicture24);
    }
    add("8 bits, 256 colours", BuildBmp(Layout8()), 8, false, kPicture8);
    s = Layout8();
    // Three entries take 12 bytes, so the pixels start at 14 + 40 + 12 = 66. A loader that skipped
    // a full table of 256 regardless of colorsUsed would run past the file.
    s.table.resize(3 * 4);
    s.colorsUsed = 3;
    s.pixels = {0, 1, 2, 0, 2, 1, 0, 0};
    add("8 bits, 3 colours used", BuildBmp(s), 8, false,
        {Entry256(0), Entry256(1), Entry256(2), Entry256(2), Entry256(1), Entry256(0)});
    s = Layout8();
    s.bits = 4;
    s.table.resize(16 * 4);
    // Two pixels a byte, high nibble first: 0x0F, 0x30 gives 0, 15, 3. The last nibble lies beyond
    // the width of 3 and is ignored.
    s.pixels = {0x0F, 0x30, 0, 0, 0x12, 0x30, 0, 0};
    add("4 bits", BuildBmp(s), 4, false,
        {Entry256(0), Entry256(15), Entry256(3), Entry256(1), Entry256(2), Entry256(3)});
    s = Layout8();
    s.bits = 1;
    s.table = {0, 0, 0, 0, 255, 255, 255, 0};
    // The highest bit is the leftmost pixel: 0xA0 gives 1 0 1 and 0x60 gives 0 1 1, index 1 being
    // white.
    s.pixels = {0xA0, 0, 0, 0, 0x60, 0, 0, 0};
    add("1 bit", BuildBmp(s), 1, false,
        {Rgb(255, 255, 255), 0, Rgb(255, 255, 255), 0, Rgb(255, 255, 255), Rgb(255, 255, 255)});

    // The core header: RGBTRIPLE colour table, no resolution.
    s = Layout24();
    s.headerSize = 12;
    add("core header, 24 bits", BuildBmp(s), 24, false, kPicture24);
    s = Layout8();
    s.headerSize = 12;
    s.bits = 1;
    // Three bytes an entry, blue first, without the reserved byte of the larger headers.
    s.table = {0, 0, 255, 0, 255, 0};  // red, green
    s.pixels = {0x40, 0, 0, 0, 0xA0, 0, 0, 0};
    add("core header, 1 bit", BuildBmp(s), 1, false,
        {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(255, 0, 0), Rgb(0, 255, 0)});
    // A core header has no field for the number of colours, so the table holds all 256 triples.
    // They repeat the colours of Table256, which lets the pixels and expected picture of Layout8
    // serve again.
    s.bits = 8;
    s.table.clear();
    for (int i = 0; i < 256; i++) {
        BYTE triple[3] = {(BYTE)i, (BYTE)(255 - i), (BYTE)(i / 2)};
        s.table.insert(s.table.end(), triple, triple + 3);
    }
    s.pixels = Layout8().pixels;
    add("core header, 8 bits", BuildBmp(s), 8, false, kPicture8);

    // 32 bits keep their fourth byte.
    s = Layout24();
    s.bits = 32;
    // Blue, green, red and the fourth byte: 4, 5, 6, 128 must come back as 0x80060504.
    s.pixels = {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255, 10, 11, 12, 1, 13, 14, 15, 254, 16, 17, 18, 77};
    add("32 bits", BuildBmp(s), 32, false,
        {0x00030201, 0x80060504, 0xFF090807, 0x010C0B0A, 0xFE0F0E0D, 0x4D121110});
    // Must directly follow the add of the 32-bit case, since it changes whichever case was added
    // last.
    cases.back().withAlpha = true;

    // RLE: runs, an absolute run, end of line and end of picture.
    add("RLE8", BuildBmp(LayoutRle8()), 8, false,
        {Entry256(1), Entry256(1), Entry256(1), Entry256(2), Entry256(9), Entry256(8), Entry256(7), Entry256(6)});
    add("RLE4", BuildBmp(LayoutRle4()), 4, false,
        {Entry256(1), Entry256(2), Entry256(1), Entry256(2), Entry256(5), Entry256(0), Entry256(5), Entry256(0)});

    // 16 bits, plain and with bit fields (after a 40-byte header, inside a V4 one).
    HBITMAP reference555 = MakeDib(2, 2, 16, kWords555);
    // Made from the same words and masks without going through a file, so the expected colours
    // carry the system's rounding from 5 or 6 bits to 8.
    HBITMAP reference565 = MakeBitFieldsDib(2, 2, 16, kWords565, 0xF800, 0x07E0, 0x001F);
    s = Layout24();
    s.width = 2;
    s.bits = 16;
    s.pixels = WordBytes(kWords555);
    add("16 bits", BuildBmp(s), 16, false, Colours(Pixels32(reference555)));
    s.compression = BI_BITFIELDS;
    // These masks describe the layout that plain 16-bit pixels have anyway, so the picture must
    // equal the one of the case before.
    s.masks = Masks(0x7C00, 0x03E0, 0x001F);
    add("16 bits, 5-5-5 bit fields", BuildBmp(s), 16, false, Colours(Pixels32(reference555)));
    s.pixels = WordBytes(kWords565);
    s.masks = Masks(0xF800, 0x07E0, 0x001F);
    std::vector<DWORD> colours565 = Colours(Pixels32(reference565));
    add("16 bits, 5-6-5 bit fields", BuildBmp(s), 16, false, colours565);
    // With 108 bytes of header BuildBmp writes the masks at offset 40 inside it and adds nothing
    // behind it, so the pixels start at 14 + 108 = 122.
    s.headerSize = 108;
    add("16 bits, 5-6-5 bit fields in a V4 header", BuildBmp(s), 16, false, colours565);
    s = Layout24();
    s.bits = 32;
    s.compression = BI_BITFIELDS;
    // The reverse of the usual order: the bytes 1, 2, 3 now mean red 1, green 2, blue 3.
    s.masks = Masks(0x000000FF, 0x0000FF00, 0x00FF0000);  // red in the low byte
    s.pixels = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0};
    add("32 bits, bit fields", BuildBmp(s), 32, false,
        {Rgb(1, 2, 3), Rgb(4, 5, 6), Rgb(7, 8, 9), Rgb(10, 11, 12), Rgb(13, 14, 15), Rgb(16, 17, 18)});

    for (const VariantCase& c : cases) {
        std::string path = Write(c.name, c.bytes);
        float dpi = -1;
        HBITMAP bitmap = LoadBmpFile(path.c_str(), &dpi);
        ASSERT_NE(bitmap, (HBITMAP)NULL) << c.name << ", error " << GetLastError();
        BITMAP bm = Geometry(bitmap);
        int width = (int)Get32(c.bytes, kWidth);
        // A core header keeps the width in 16 bits with the height right behind it. Read as 32
        // bits, a 3 x 2 picture would seem 131075 pixels wide.
        if (Get32(c.bytes, kHeaderSize) == 12)
            width = Get16(c.bytes, kWidth);
        EXPECT_EQ(bm.bmWidth, width) << c.name;
        EXPECT_EQ(bm.bmHeight, 2) << c.name;
        EXPECT_NE(bm.bmBits, (void*)NULL) << c.name << ": a DIB section";
        EXPECT_EQ(bm.bmBitsPixel, c.bits) << c.name;
        EXPECT_EQ(IsTopDown(bitmap), c.topDown) << c.name;
        std::vector<DWORD> got = Pixels32(bitmap);
        EXPECT_EQ(c.withAlpha ? got : Colours(got), c.colours) << c.name;
        // dpi started at -1, so 0 here means the loader stored a value although the header has no
        // such field.
        if (Get32(c.bytes, kHeaderSize) == 12) {
            EXPECT_EQ(dpi, 0.0f) << c.name << ": a core header has no resolution";
        }
        DeleteObject(bitmap);
    }
    DeleteObject(reference555);
    DeleteObject(reference565);
}

// Files that claim more than they hold, or describe what no decoder reads.
TEST_F(BmpLoad, MalformedFilesFailWithInvalidData)
{
    struct BadCase {
        std::string name;
        Bytes bytes;
    };
    std::vector<BadCase> cases;
    const Bytes good = BuildBmp(Layout24());
    // Keeps the first size bytes and leaves the header fields as they were, so the file claims
    // more than it has. size must not exceed the length of from.
    auto cut = [&](const std::string& name, const Bytes& from, size_t size) {
        cases.push_back({name, Bytes(from.begin(), from.begin() + size)});
    };
    auto set32 = [&](const std::string& name, const Bytes& from, size_t at, DWORD value) {
        Bytes b = from;
        Put32(b, at, value);
        cases.push_back({name, b});
    };
    // Planes and bit count are neighbouring 16-bit fields; set32 on the planes would overwrite the
    // bit count too, and the case would fail for another reason.
    auto set16 = [&](const std::string& name, const Bytes& from, size_t at, DWORD value) {
        Bytes b = from;
        Put16(b, at, value);
        cases.push_back({name, b});
    };

    // Short files.
    cut("empty", good, 0);
    cut("13 bytes", good, 13);
    cut("file header only", good, 14);
    cut("info header cut", good, 30);
    cut("no pixels", good, 54);
    // The byte lost is padding of the last row, so a file must hold its rows in full, padding
    // included.
    cut("pixels one byte short", good, good.size() - 1);
    const Bytes good8 = BuildBmp(Layout8());
    cut("colour table cut", good8, 500);
    cut("8-bit pixels one byte short", good8, good8.size() - 1);

    // The info header.
    set32("biSize 0", good, kHeaderSize, 0);
    set32("biSize 41", good, kHeaderSize, 41);
    set32("biSize 64 (OS/2 2.x)", good, kHeaderSize, 64);
    // Only 40 bytes lie between the file header and bfOffBits, so a header of 108 would reach into
    // the pixels and beyond.
    set32("biSize beyond the info block", good, kHeaderSize, 108);
    set32("width 0", good, kWidth, 0);
    set32("width -3", good, kWidth, (DWORD)-3);
    set32("height 0", good, kHeight, 0);
    // This height has no positive counterpart in 32 bits, so it cannot be negated as other
    // top-down heights are.
    set32("height INT_MIN", good, kHeight, 0x80000000);
    set32("width 0x7FFFFFFF", good, kWidth, 0x7FFFFFFF);
    // 0x60000000 pixels of 24 bits are 0x900000000 bits. The low 32 bits of that are zero, so
    // 32-bit arithmetic would see a row of no bytes.
    set32("row beyond 4 GiB", good, kWidth, 0x60000000);
    Bytes b = good;
    // Width, height and the row of 0x30000 bytes all fit in 32 bits, but the picture takes
    // 0x300000000 bytes, which 32-bit arithmetic would turn into 0.
    Put32(b, kWidth, 0x10000);
    Put32(b, kHeight, 0x10000);
    cases.push_back({"width x height beyond 4 GiB", b});
    b = good;
    // These rows come to 0x30000000 bytes, which does fit in 32 bits. Nothing overflows, so the
    // size has to be compared with what the file holds.
    Put32(b, kWidth, 0x4000);
    Put32(b, kHeight, (DWORD)-0x4000);
    cases.push_back({"top-down, far beyond the file", b});
    set16("planes 0", good, kPlanes, 0);
    set16("planes 2", good, kPlanes, 2);
    for (DWORD bits : {0u, 2u, 3u, 7u, 48u, 64u})
        set16("bit count " + std::to_string(bits), good, kBitCount, bits);
    for (DWORD compression : {4u, 5u, 6u, 7u, 11u, 0xFFFFFFFFu})
        set32("compression " + std::to_string(compression), good, kCompression, compression);
    set32("RLE8 at 24 bits", good, kCompression, BI_RLE8);
    set32("RLE4 at 24 bits", good, kCompression, BI_RLE4);
    set32("bit fields at 24 bits", good, kCompression, BI_BITFIELDS);
    set32("bit fields without room for the masks", BuildBmp([] {
              BmpLayout s = Layout24();
              s.bits = 32;
              // Two rows of three 32-bit pixels need exactly these 24 bytes, so the pixel block is
              // complete. What is absent is the 12 bytes of masks between the header and
              // bfOffBits.
              s.pixels.resize(24);
              return s;
          }()), kCompression, BI_BITFIELDS);
    set32("257 colours used", good8, kClrUsed, 257);
    set32("0xFFFFFFFF colours used", good8, kClrUsed, 0xFFFFFFFF);
    b = BuildBmp([] {
        BmpLayout s = Layout8();
        s.table.clear();
        return s;
    }());
    cases.push_back({"8 bits without a colour table", b});
    b = BuildBmp([] {
        BmpLayout s = Layout8();
        s.table.resize(8);
        // 0 colours used stands for the full 256, but the table stops after two.
        s.colorsUsed = 0;
        return s;
    }());
    cases.push_back({"8 bits, 2 of 256 colours", b});
    b = BuildBmp([] {
        BmpLayout s = Layout24();
        s.table.resize(8);
        // A 24-bit picture needs no table, yet the one it declares must fit: three entries take 12
        // bytes and there are 8 before bfOffBits.
        s.colorsUsed = 3;
        return s;
    }());
    cases.push_back({"24 bits, table shorter than colours used", b});

    // RLE streams.
    const Bytes rle = BuildBmp(LayoutRle8());
    // The length of an RLE stream does not follow from width and height, so biSizeImage has to
    // give it. The stream has 14 bytes: 0 says nothing, and 15 is one more than the file holds.
    set32("RLE8 with biSizeImage 0", rle, kSizeImage, 0);
    set32("RLE8 with biSizeImage beyond the file", rle, kSizeImage, 15);
    set32("RLE8 with biSizeImage 0xFFFFFFFF", rle, kSizeImage, 0xFFFFFFFF);
    set32("RLE8 top-down", rle, kHeight, (DWORD)-2);
    set16("RLE8 at 4 bits", rle, kBitCount, 4);
    const Bytes rle4 = BuildBmp(LayoutRle4());
    set32("RLE4 top-down", rle4, kHeight, (DWORD)-2);
    // Five of the eight stream bytes remain, while biSizeImage still says 8.
    cut("RLE4 stream cut", rle4, rle4.size() - 3);

    // The core header.
    const Bytes core = BuildBmp([] {
        BmpLayout s = Layout24();
        s.headerSize = 12;
        return s;
    }());
    // The fields of a core header are 16 bits each: width at 18, height at 20, planes at 22, bit
    // count at 24. The constants of bmp_files.h beyond the width do not apply.
    set16("core header, width 0", core, 18, 0);
    set16("core header, height 0", core, 20, 0);
    // At 16 or 32 bits the two rows would need 16 or 24 bytes, and the file has 24. The bit count
    // itself must be what is refused.
    set16("core header, 16 bits", core, 24, 16);
    set16("core header, 32 bits", core, 24, 32);
    set16("core header, 2 planes", core, 22, 2);
    cut("core header cut", core, 20);
    cut("core header, pixels short", core, core.size() - 1);

    for (const BadCase& c : cases) {
        // One file name serves all the cases; a case name such as the one with OS/2 holds a slash
        // and could not be used as it is.
        std::string path = Write("bad", c.bytes);
        float dpi = 0;
        SetLastError(0);
        HBITMAP bitmap = LoadBmpFile(path.c_str(), &dpi);
        EXPECT_EQ(bitmap, (HBITMAP)NULL) << c.name;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA) << c.name;
        if (bitmap)
            DeleteObject(bitmap);
    }
}

TEST_F(BmpLoad, FilesThatCannotBeOpenedKeepTheSystemError)
{
    float dpi = 0;
    // A file that cannot be opened must not be reported as ERROR_INVALID_DATA: a missing file and
    // a missing folder keep their separate system codes.
    SetLastError(0);
    EXPECT_EQ(LoadBmpFile(Join(dir_, "missing.bmp").c_str(), &dpi), (HBITMAP)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(LoadBmpFile(Join(dir_, "no folder/missing.bmp").c_str(), &dpi), (HBITMAP)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(LoadBmpFile(dir_.c_str(), &dpi), (HBITMAP)NULL);
    EXPECT_NE(GetLastError(), 0u);
}

// Files damaged at random, a few bytes at a time, in their headers, colour
// tables and RLE streams: each loads or fails, and what loads is a whole
// bitmap of the size its header gives.
TEST_F(BmpLoad, DamagedFilesNeverCrash)
{
    std::vector<Bytes> bases = {
        BuildBmp(Layout24()), BuildBmp(Layout8()), BuildBmp(LayoutRle8()), BuildBmp(LayoutRle4()),
        BuildBmp([] {
            BmpLayout s = Layout24();
            s.headerSize = 12;
            return s;
        }()),
        BuildBmp([] {
            BmpLayout s = Layout24();
            s.width = 2;
            s.bits = 16;
            s.compression = BI_BITFIELDS;
            s.masks = Masks(0xF800, 0x07E0, 0x001F);
            s.pixels = WordBytes(kWords565);
            return s;
        }()),
        BuildBmp([] {
            BmpLayout s = Layout24();
            s.headerSize = 52;
            return s;
        }()),
    };
    static const BYTE kInteresting[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF, 0x0C, 0x28, 0x10, 0x20};
    // A fixed seed gives the same 1500 files on each run, so the case number in a failure message
    // is enough to find the file again.
    unsigned seed = 12345;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so the lowest 8 are dropped.
        // range must not be 0.
        return (seed >> 8) % range;
    };
    std::string path = Join(dir_, "damaged.bmp");
    int loaded = 0;
    for (int i = 0; i < 1500; i++) {
        Bytes b = bases[next((unsigned)bases.size())];
        // Headers mostly; the whole file for the small ones (RLE streams).
        size_t reach = b.size() < 200 ? b.size() : 70;
        // In the 8-bit files, over 1000 bytes long, a reach of 70 covers the 54 bytes of headers
        // and the first four table entries.
        int changes = 1 + (int)next(4);
        for (int k = 0; k < changes; k++) {
            size_t at = next((unsigned)reach);
            b[at] = next(2) ? kInteresting[next(sizeof(kInteresting))] : (BYTE)next(256);
        }
        // About one file in eight is also cut, to a length from 0 to one byte less than it had.
        if (next(8) == 0)
            b.resize(next((unsigned)b.size()));
        ASSERT_TRUE(WriteBytes(path, b));
        float dpi = 0;
        HBITMAP bitmap = LoadBmpFile(path.c_str(), &dpi);
        if (!bitmap) {
            EXPECT_NE(GetLastError(), 0u) << "case " << i;
            continue;
        }
        loaded++;
        BITMAP bm = Geometry(bitmap);
        // b may have been cut to nothing, so its header is read only here, after a load that
        // succeeded and so needed the fields to be there.
        bool core = Get32(b, kHeaderSize) == 12;
        LONG width = core ? (LONG)Get16(b, kWidth) : (LONG)Get32(b, kWidth);
        LONG height = core ? (LONG)Get16(b, 20) : (LONG)Get32(b, kHeight);
        EXPECT_EQ(bm.bmWidth, width) << "case " << i;
        // The bitmap reports a positive height for both row orders, so a top-down height is
        // negated before it is compared.
        EXPECT_EQ(bm.bmHeight, height < 0 ? -height : height) << "case " << i;
        EXPECT_EQ(Pixels32(bitmap).size(), (size_t)bm.bmWidth * bm.bmHeight) << "case " << i;
        DeleteObject(bitmap);
    }
    // The damage must leave some files readable, or nothing was tested.
    EXPECT_GT(loaded, 100);
}

// Bit fields no real picture has: masks of zero, masks that overlap, masks
// with holes, all of a 32-bit word. The system's decoder reads what it can;
// whatever comes back is a whole bitmap of the file's size.
TEST_F(BmpLoad, OddBitFieldsLoadOrFailCleanly)
{
    struct MaskCase {
        const char* name;
        WORD bits;
        DWORD r, g, b;
    };
    static const MaskCase kCases[] = {
        {"all zero, 16 bits", 16, 0, 0, 0},
        {"all zero, 32 bits", 32, 0, 0, 0},
        {"overlapping", 16, 0xFFFF, 0xFFFF, 0xFFFF},
        {"with holes", 16, 0x5555, 0xAAAA, 0x0F0F},
        {"beyond 16 bits", 16, 0xFFFF0000, 0x0000FF00, 0x000000FF},
        {"whole words", 32, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {"top bit only", 32, 0x80000000, 0x00000001, 0x00010000},
    };
    for (const MaskCase& c : kCases) {
        BmpLayout s = Layout24();
        s.width = 2;
        s.bits = c.bits;
        s.compression = BI_BITFIELDS;
        s.masks = Masks(c.r, c.g, c.b);
        // Two rows of two pixels: 8 bytes at 16 bits, 16 bytes at 32. The pixel values are not
        // compared, as odd masks give them no agreed meaning.
        s.pixels.assign(c.bits == 16 ? 8 : 16, 0xA5);
        std::string path = Write("masks", BuildBmp(s));
        float dpi = 0;
        HBITMAP bitmap = LoadBmpFile(path.c_str(), &dpi);
        if (bitmap) {
            BITMAP bm = Geometry(bitmap);
            EXPECT_EQ(bm.bmWidth, 2) << c.name;
            EXPECT_EQ(bm.bmHeight, 2) << c.name;
            EXPECT_EQ(Pixels32(bitmap).size(), 4u) << c.name;
            DeleteObject(bitmap);
        } else {
            EXPECT_NE(GetLastError(), 0u) << c.name;
        }
    }
}

// Rows of 24 bits reach the bitmap's memory as the file holds them, in both
// row orders, over many pages of memory; what a file keeps in the padding at
// the end of a row never does.
TEST_F(BmpLoad, TwentyFourBitRowsArriveWholeAndPaddingStaysZero)
{
    const LONG width = 1001, rows = 700;  // rows of 3004 bytes: 1 byte of padding
    const DWORD stride = 3004;
    for (LONG height : {rows, -rows}) {
        BmpLayout s;
        s.width = width;
        s.height = height;
        s.bits = 24;
        s.pixels.resize((size_t)stride * rows);
        unsigned seed = 7;
        for (DWORD y = 0; y < (DWORD)rows; y++) {
            for (DWORD i = 0; i < stride; i++) {
                seed = seed * 1103515245u + 12345u;
                // Padding is filled with 0xEE so that a copied padding byte differs from the zero
                // expected. The colour bytes are pseudo-random, so a shifted or exchanged row
                // shows as well.
                s.pixels[(size_t)y * stride + i] = i < (DWORD)width * 3 ? (BYTE)(seed >> 16) : 0xEE;
            }
        }
        const std::string name = height > 0 ? "bottom-up" : "top-down";
        std::string path = Write(name, BuildBmp(s));
        float dpi = -1;
        HBITMAP bitmap = LoadBmpFile(path.c_str(), &dpi);
        ASSERT_NE(bitmap, (HBITMAP)NULL) << name << ", error " << GetLastError();
        BITMAP bm = Geometry(bitmap);
        ASSERT_NE(bm.bmBits, (void*)NULL) << name;
        EXPECT_EQ(bm.bmBitsPixel, 24) << name;
        EXPECT_EQ(bm.bmWidthBytes, (LONG)stride) << name;
        EXPECT_EQ(IsTopDown(bitmap), height < 0) << name;
        // GDI may still hold drawing calls in a batch, so they are flushed before the bitmap's
        // memory is read directly.
        GdiFlush();
        const BYTE* memory = (const BYTE*)bm.bmBits;
        // Counting the differences gives one message for each kind of error instead of one for
        // each of some two million bytes.
        size_t wrong = 0, padding = 0;
        for (DWORD y = 0; y < (DWORD)rows; y++) {
            for (DWORD i = 0; i < stride; i++) {
                // The same offset serves both row orders, because the memory of a bottom-up or
                // top-down bitmap starts with the same row as its file.
                const size_t at = (size_t)y * stride + i;
                if (i < (DWORD)width * 3)
                    wrong += memory[at] != s.pixels[at];
                else
                    padding += memory[at] != 0;
            }
        }
        EXPECT_EQ(wrong, 0u) << name;
        EXPECT_EQ(padding, 0u) << name;
        DeleteObject(bitmap);
    }
}

}  // namespace
