// TIFF strip and tile tables: files whose tables lack entries are refused
// before anything is decoded, a few missing strips or tiles load blank, and
// many are refused. The files are built byte by byte, so that their tables
// say exactly what each case needs.
#include "codecs/codecs.h"
#include "tests/codecs/codec_files.h"

#include <tiffio.h>

#include <gtest/gtest.h>

using namespace codectest;

namespace {

// A grey, 8-bit, uncompressed picture in strips of rowsPerStrip rows, or in
// tiles of tileSize x tileSize pixels. damage() may change the offset and
// byte count of strip i as they go into the tables; the tables get
// offsetEntries and countEntries entries (0: the picture's own number).
struct StripLayout {
    uint32_t width = 4;
    uint32_t height = 200;
    uint32_t rowsPerStrip = 1;
    bool rowsPerStripTag = true;  // false: the tag is left out
    uint32_t tileSize = 0;  // 0: strips
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint32_t offsetEntries = 0;
    uint32_t countEntries = 0;
    std::vector<uint32_t> zeroCounts;    // strips with byte count 0
    std::vector<uint32_t> beyondEnd;     // strips whose offset lies past the end
    std::vector<uint32_t> runPastEnd;    // strips whose bytes run past the end
};

uint8_t Grey(uint32_t x, uint32_t y)
{
    return (uint8_t)(5 + (y * 7 + x * 3) % 250);
}

void Put(std::vector<uint8_t>& b, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        b[at + i] = (uint8_t)(value >> (8 * i));
}

std::vector<uint8_t> BuildStripTiff(const StripLayout& s)
{
    const bool tiled = s.tileSize != 0;
    const uint32_t stripWidth = tiled ? s.tileSize : s.width;
    const uint32_t stripHeight = tiled ? s.tileSize : s.rowsPerStrip;
    const uint32_t across = (s.width + stripWidth - 1) / stripWidth;
    const uint32_t down = (s.height + stripHeight - 1) / stripHeight;
    const uint32_t strips = across * down;
    const uint32_t offsetEntries = s.offsetEntries ? s.offsetEntries : strips;
    const uint32_t countEntries = s.countEntries ? s.countEntries : strips;

    // The strips' bytes: a tile is always whole, a strip holds its rows.
    std::vector<std::vector<uint8_t>> data;
    for (uint32_t i = 0; i < strips && i < offsetEntries; i++) {
        uint32_t left = (i % across) * stripWidth, top = (i / across) * stripHeight;
        uint32_t rows = tiled ? stripHeight : std::min(stripHeight, s.height - top);
        std::vector<uint8_t> bytes;
        for (uint32_t y = top; y < top + rows; y++)
            for (uint32_t x = left; x < left + stripWidth; x++)
                bytes.push_back(x < s.width && y < s.height ? Grey(x, y) : 0);
        data.push_back(bytes);
    }

    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> entries = {
        {256, 4, 1, s.width}, {257, 4, 1, s.height}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
    };
    if (!tiled)
        entries.push_back({273, 4, offsetEntries, 0});
    entries.push_back({274, 3, 1, s.orientation});
    entries.push_back({277, 3, 1, 1});
    if (!tiled) {
        if (s.rowsPerStripTag)
            entries.push_back({278, 4, 1, s.rowsPerStrip});
        entries.push_back({279, 4, countEntries, 0});
    } else {
        entries.push_back({322, 4, 1, s.tileSize});
        entries.push_back({323, 4, 1, s.tileSize});
        entries.push_back({324, 4, offsetEntries, 0});
        entries.push_back({325, 4, countEntries, 0});
    }

    // Header, directory, the two tables, then the strips.
    const size_t directory = 8, tables = directory + 2 + entries.size() * 12 + 4;
    const size_t offsetTable = tables, countTable = offsetTable + 4 * (size_t)offsetEntries;
    size_t at = countTable + 4 * (size_t)countEntries;
    std::vector<uint32_t> offsets(offsetEntries, 0), counts(countEntries, 0), places;
    for (uint32_t i = 0; i < data.size(); i++) {
        offsets[i] = (uint32_t)at;
        places.push_back((uint32_t)at);
        if (i < countEntries)
            counts[i] = (uint32_t)data[i].size();
        at += data[i].size();
    }
    const uint32_t fileSize = (uint32_t)at;
    for (uint32_t i : s.zeroCounts)
        counts[i] = 0;
    for (uint32_t i : s.beyondEnd)
        offsets[i] = fileSize + 1000;
    for (uint32_t i : s.runPastEnd)
        counts[i] = fileSize;

    std::vector<uint8_t> b(at, 0);
    b[0] = b[1] = 'I';
    Put(b, 2, 42, 2);
    Put(b, 4, (uint32_t)directory, 4);
    Put(b, directory, (uint32_t)entries.size(), 2);
    for (size_t e = 0; e < entries.size(); e++) {
        Entry entry = entries[e];
        // A table of one entry is held in the directory itself.
        if (entry.tag == 273 || entry.tag == 324)
            entry.value = entry.count == 1 ? offsets[0] : (uint32_t)offsetTable;
        if (entry.tag == 279 || entry.tag == 325)
            entry.value = entry.count == 1 ? counts[0] : (uint32_t)countTable;
        size_t p = directory + 2 + e * 12;
        Put(b, p, entry.tag, 2);
        Put(b, p + 2, entry.type, 2);
        Put(b, p + 4, entry.count, 4);
        Put(b, p + 8, entry.value, entry.type == 3 ? 2 : 4);
    }
    for (uint32_t i = 0; i < offsetEntries; i++)
        Put(b, offsetTable + 4 * i, offsets[i], 4);
    for (uint32_t i = 0; i < countEntries; i++)
        Put(b, countTable + 4 * i, counts[i], 4);
    for (uint32_t i = 0; i < data.size(); i++)
        std::copy(data[i].begin(), data[i].end(), b.begin() + places[i]);
    return b;
}

// The rectangle strip (or tile) i covers, in picture rows from the top.
bool InStrip(const StripLayout& s, uint32_t i, uint32_t x, uint32_t y)
{
    const uint32_t w = s.tileSize ? s.tileSize : s.width, h = s.tileSize ? s.tileSize : s.rowsPerStrip;
    const uint32_t across = (s.width + w - 1) / w;
    const uint32_t left = (i % across) * w, top = (i / across) * h;
    return x >= left && x < left + w && y >= top && y < top + h;
}

struct StripCase {
    const char* name;
    StripLayout layout;
    bool loads;
    bool repaired;  // libtiff mends the table itself: nothing is blank
};

TEST(TiffStrips, MissingStripsLoadBlankWhileFewAndShortTablesAreRefused)
{
    std::vector<StripCase> cases;
    auto add = [&](const char* name, bool loads, StripLayout s) { cases.push_back({name, s, loads, false}); };

    StripLayout s;
    add("every strip there", true, s);
    s.zeroCounts = {7, 150};
    add("2 of 200 with byte count 0", true, s);
    // The first counts like any other.
    s.zeroCounts = {0};
    add("the first of 200 with byte count 0", true, s);
    s.zeroCounts = {7, 150, 151};
    add("3 of 200 with byte count 0", false, s);
    s = StripLayout();
    s.height = 100;
    s.beyondEnd = {40};
    add("1 of 100 past the end of the file", true, s);
    s.height = 99;
    add("1 of 99 past the end of the file", false, s);
    s = StripLayout();
    s.runPastEnd = {199};
    add("the last strip's bytes run past the end", true, s);
    s = StripLayout();
    s.orientation = ORIENTATION_BOTLEFT;
    s.zeroCounts = {3};
    add("stored bottom-up, 1 missing", true, s);
    s = StripLayout();
    s.width = 2;
    s.height = 6400;
    for (uint32_t i = 0; i < 64; i++)
        s.zeroCounts.push_back(10 + i * 99);
    add("64 of 6400 missing", true, s);
    s.height = 6600;
    s.zeroCounts.push_back(6550);
    add("65 of 6600 missing", false, s);

    s = StripLayout();
    s.offsetEntries = 199;
    add("offset table one entry short", false, s);
    s = StripLayout();
    s.countEntries = 199;
    add("byte-count table one entry short", false, s);
    s = StripLayout();
    s.height = 8;
    s.rowsPerStrip = 8;
    add("one strip for the whole picture", true, s);
    // libtiff itself replaces the byte count of a single strip that looks
    // wrong with the size the picture needs.
    s.zeroCounts = {0};
    add("the only strip with byte count 0", true, s);
    cases.back().repaired = true;
    s.zeroCounts.clear();
    s.beyondEnd = {0};
    add("the only strip past the end of the file", false, s);
    // Without RowsPerStrip the whole picture is one strip, which libtiff
    // reads in pieces of its own when it is larger than 8 KB.
    s = StripLayout();
    s.width = 64;
    s.rowsPerStrip = s.height;
    s.rowsPerStripTag = false;
    add("one strip of 12800 bytes without RowsPerStrip", true, s);
    s.width = 4;
    add("one small strip without RowsPerStrip", true, s);

    s = StripLayout();
    s.width = s.height = 160;
    s.tileSize = 16;
    add("100 tiles", true, s);
    s.zeroCounts = {57};
    add("1 of 100 tiles missing", true, s);
    s.zeroCounts = {0};
    add("the first of 100 tiles missing", true, s);
    s.orientation = ORIENTATION_BOTLEFT;
    s.zeroCounts = {9};
    add("1 of 100 tiles missing, stored bottom-up", true, s);
    s.orientation = ORIENTATION_TOPLEFT;
    s.zeroCounts = {57, 58};
    add("2 of 100 tiles missing", false, s);
    s = StripLayout();
    s.width = s.height = 160;
    s.tileSize = 16;
    s.offsetEntries = 99;
    add("tile offset table one entry short", false, s);
    s = StripLayout();
    s.width = 40;
    s.height = 40;
    s.tileSize = 16;
    s.zeroCounts = {4};
    add("1 of 9 tiles missing", false, s);

    std::string dir = FreshDir("tiff-strips");
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StripLayout& l = c.layout;
        std::string path = Join(dir, "strips.tif");
        ASSERT_TRUE(WriteBytes(path, BuildStripTiff(l)));
        float dpi = -1;
        HBITMAP bitmap = LoadTiffFile(path.c_str(), &dpi);
        EXPECT_EQ(bitmap != NULL, c.loads);
        if (bitmap) {
            Picture p = ReadPicture(bitmap);
            DeleteObject(bitmap);
            ASSERT_EQ(p.width, (int)l.width);
            ASSERT_EQ(p.height, (int)l.height);
            std::vector<uint32_t> missing;
            if (!c.repaired) {
                missing = l.zeroCounts;
                missing.insert(missing.end(), l.beyondEnd.begin(), l.beyondEnd.end());
                missing.insert(missing.end(), l.runPastEnd.begin(), l.runPastEnd.end());
            }
            EXPECT_EQ(p.bits, missing.empty() ? 24 : 32);
            int wrong = 0;
            for (uint32_t y = 0; y < l.height; y++)
                for (uint32_t x = 0; x < l.width; x++) {
                    // A bottom-up file's first row is the picture's last.
                    uint32_t stored = l.orientation == ORIENTATION_BOTLEFT ? l.height - 1 - y : y;
                    bool blank = false;
                    for (uint32_t i : missing)
                        blank = blank || InStrip(l, i, x, stored);
                    const uint8_t* px = &p.bgra[((size_t)y * l.width + x) * 4];
                    uint8_t g = blank ? 0 : Grey(x, stored), a = blank ? 0 : 255;
                    if (px[0] != g || px[1] != g || px[2] != g || px[3] != a)
                        wrong++;
                }
            EXPECT_EQ(wrong, 0);
        }
        EXPECT_TRUE(DeleteIfClosed(path)) << "the file was left open";
    }
}

// A few kilobytes that claim four million rows in 16 x 16 tiles, with
// offsets for four of the 250000 tiles: refused at once, not after a
// quarter of a million failed reads.
TEST(TiffStrips, HostileTiledFileWithFewTileOffsetsFailsFast)
{
    StripLayout s;
    s.width = 16;
    s.height = 4000000;
    s.tileSize = 16;
    s.offsetEntries = 4;
    s.countEntries = 4;
    std::vector<uint8_t> bytes = BuildStripTiff(s);
    bytes.resize(7 * 1024, 0);
    EXPECT_LT(bytes.size(), 8u * 1024);
    std::string path = Join(FreshDir("tiff-hostile"), "hostile.tif");
    ASSERT_TRUE(WriteBytes(path, bytes));
    ULONGLONG start = GetTickCount64();
    float dpi;
    EXPECT_EQ(LoadTiffFile(path.c_str(), &dpi), (HBITMAP)NULL);
    EXPECT_LT(GetTickCount64() - start, 5000u);
    EXPECT_TRUE(DeleteIfClosed(path));
}

// Lowers by one the entry count of a tag in the first directory of a TIFF
// or BigTIFF of either byte order; false when the tag is not found.
bool ShortenTag(std::vector<uint8_t>& b, uint16_t tag)
{
    const bool bigEndian = b[0] == 'M';
    const bool big = (bigEndian ? b[3] : b[2]) == 43;
    auto get = [&](size_t at, int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++)
            v = (v << 8) | b[at + (bigEndian ? i : bytes - 1 - i)];
        return v;
    };
    auto put = [&](size_t at, int bytes, uint64_t v) {
        for (int i = 0; i < bytes; i++)
            b[at + (bigEndian ? bytes - 1 - i : i)] = (uint8_t)(v >> (8 * i));
    };
    const size_t ifd = (size_t)(big ? get(8, 8) : get(4, 4));
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, fieldBytes = big ? 8 : 4;
    const uint64_t entries = get(ifd, countBytes);
    for (uint64_t e = 0; e < entries; e++) {
        size_t at = ifd + countBytes + (size_t)e * entryBytes;
        if (get(at, 2) == tag) {
            put(at + 4, fieldBytes, get(at + 4, fieldBytes) - 1);
            return true;
        }
    }
    return false;
}

// The tables are read from the directory itself, in either byte order and
// in a BigTIFF's wider entries: whole ones load, one a single entry short
// is refused.
TEST(TiffStrips, TablesOfBigEndianAndBigTiffFilesAreRead)
{
    std::string dir = FreshDir("tiff-strips-layouts");
    for (const char* mode : {"wl", "wb", "w8", "wb8"}) {
        SCOPED_TRACE(mode);
        std::string path = Join(dir, "layout.tif");
        TIFF* tif = TIFFOpen(path.c_str(), mode);
        ASSERT_NE(tif, (TIFF*)NULL);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 5u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 30u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
        for (uint32_t y = 0; y < 30; y++) {
            uint8_t row[5];
            for (uint32_t x = 0; x < 5; x++)
                row[x] = Grey(x, y);
            ASSERT_GE(TIFFWriteScanline(tif, row, y, 0), 0);
        }
        TIFFClose(tif);
        float dpi;
        HBITMAP bitmap = LoadTiffFile(path.c_str(), &dpi);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        Picture p = ReadPicture(bitmap);
        DeleteObject(bitmap);
        ASSERT_EQ(p.height, 30);
        EXPECT_EQ(p.bgra[(29 * 5 + 4) * 4], Grey(4, 29));

        for (uint16_t tag : {273, 279}) {
            std::vector<uint8_t> bytes = ReadBytes(path);
            ASSERT_TRUE(ShortenTag(bytes, tag));
            std::string shorter = Join(dir, "short.tif");
            ASSERT_TRUE(WriteBytes(shorter, bytes));
            EXPECT_EQ(LoadTiffFile(shorter.c_str(), &dpi), (HBITMAP)NULL) << tag;
        }
    }
}

// A strip whose bytes do not decode is blank like a missing one, under the
// same limits: LZW codes turned to noise in 1 of 100 strips of 4 rows.
TEST(TiffStrips, StripThatDoesNotDecodeLoadsBlank)
{
    std::string dir = FreshDir("tiff-damaged-strip");
    std::string path = Join(dir, "damaged.tif");
    const int width = 40, height = 400;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, (TIFF*)NULL);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
    for (uint32_t y = 0; y < (uint32_t)height; y++) {
        std::vector<uint8_t> row(width);
        for (uint32_t x = 0; x < (uint32_t)width; x++)
            row[x] = Grey(x, y);
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    }
    TIFFClose(tif);

    // Strip 5's LZW codes become noise.
    tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, (TIFF*)NULL);
    uint64_t offset = TIFFGetStrileOffset(tif, 5), count = TIFFGetStrileByteCount(tif, 5);
    TIFFClose(tif);
    std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_LE(offset + count, bytes.size());
    std::vector<uint8_t> noise = Noise((size_t)count, 99);
    std::copy(noise.begin(), noise.end(), bytes.begin() + (size_t)offset);
    ASSERT_TRUE(WriteBytes(path, bytes));

    float dpi;
    HBITMAP bitmap = LoadTiffFile(path.c_str(), &dpi);
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    Picture p = ReadPicture(bitmap);
    DeleteObject(bitmap);
    ASSERT_EQ(p.height, height);
    ASSERT_EQ(p.bits, 32);
    int wrong = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t* px = &p.bgra[((size_t)y * width + x) * 4];
            const bool blank = y >= 20 && y < 24;
            uint8_t g = blank ? 0 : Grey(x, y), a = blank ? 0 : 255;
            if (px[0] != g || px[1] != g || px[2] != g || px[3] != a)
                wrong++;
        }
    EXPECT_EQ(wrong, 0);
}

// Files other programs wrote, damaged: each loads as the intact file it was
// made from, with the strip or tile that is missing or does not decode
// transparent, or is refused beyond the limits.
TEST(TiffStrips, DamagedFilesLoadAsTheirIntactSourceWithTheDamageBlank)
{
    struct Case {
        const char* damaged;
        const char* intact;
        int left, top, right, bottom;  // the blank rectangle; right 0: refused
    } cases[] = {
        {"damaged-first-strip-empty.tif", "intact-rows-1.tif", 0, 0, 40, 1},
        {"damaged-first-tile-empty.tif", "intact-tiles.tif", 0, 0, 16, 16},
        {"damaged-deflate-strip.tif", "intact-rows-1-deflate.tif", 0, 10, 40, 11},
        {"damaged-deflate-first-strip.tif", "intact-rows-1-deflate.tif", 0, 0, 40, 1},
        {"damaged-deflate-two-strips.tif", "intact-rows-1-deflate.tif", 0, 0, 0, 0},
    };
    const std::string dir = std::string(ONDULOR_SOURCE_DIR) + "/tests/codecs/tiff_files/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damaged);
        float dpi;
        HBITMAP intactBitmap = LoadTiffFile((dir + c.intact).c_str(), &dpi);
        ASSERT_NE(intactBitmap, (HBITMAP)NULL);
        Picture intact = ReadPicture(intactBitmap);
        DeleteObject(intactBitmap);
        HBITMAP bitmap = LoadTiffFile((dir + c.damaged).c_str(), &dpi);
        if (c.right == 0) {
            EXPECT_EQ(bitmap, (HBITMAP)NULL);
            if (bitmap)
                DeleteObject(bitmap);
            continue;
        }
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        Picture p = ReadPicture(bitmap);
        DeleteObject(bitmap);
        ASSERT_EQ(p.width, intact.width);
        ASSERT_EQ(p.height, intact.height);
        EXPECT_EQ(p.bits, 32);
        int wrong = 0;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                const size_t at = ((size_t)y * p.width + x) * 4;
                const bool blank = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                const uint8_t want[4] = {blank ? (uint8_t)0 : intact.bgra[at], blank ? (uint8_t)0 : intact.bgra[at + 1],
                                         blank ? (uint8_t)0 : intact.bgra[at + 2], blank ? (uint8_t)0 : (uint8_t)255};
                if (memcmp(want, &p.bgra[at], 4) != 0)
                    wrong++;
            }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
