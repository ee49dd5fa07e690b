// The TIFF loader and saver: anything libtiff's RGBA reader knows in, upright,
// 24 bits when opaque; LZW RGB or RGBA out, one row per strip, with the tags
// and resolution. Fixtures are written, and saved files read, with libtiff.
#include "codecs/codecs.h"
#include "tests/codecs/codec_files.h"

#include <tiffio.h>

#include <gtest/gtest.h>

using namespace codectest;

namespace {

// One image of a TIFF to write. Pixels are R, G, B, A (grey: the R byte),
// top row first, whatever order the file stores its rows in.
struct TiffPage {
    // Width and height size every buffer made from this page. The defaults, 9 by 7, are odd, so a
    // one-bit row ends inside a byte, and both fit within one 16 by 16 tile.
    int width = 9;
    int height = 7;
    int samples = 3;
    // Sample depth as StoredRow packs it: 1 gives eight pixels to a byte, any other value gives
    // one byte per sample.
    int bits = 8;
    int photometric = PHOTOMETRIC_RGB;
    int extra = -1;  // ExtraSamples value, -1: no tag
    // Sets both the tag and the row order in the file: StoredRow flips the rows for
    // ORIENTATION_BOTLEFT and for no other value.
    int orientation = ORIENTATION_TOPLEFT;
    int planar = PLANARCONFIG_CONTIG;
    int compression = COMPRESSION_NONE;
    // A tiled page is written as one interleaved tile of 16 by 16, so it needs a width and height
    // of at most 16 and PLANARCONFIG_CONTIG.
    bool tiled = false;
    float resolution = 0;  // 0: no resolution tags
    int unit = RESUNIT_INCH;
    // Must hold width * height * 4 bytes, even for grey or one-bit pages, because StoredRow steps
    // through it four bytes per pixel. Fill it after the size is final.
    std::vector<uint8_t> rgba;
};

// Pattern gives its pixels as B, G, R, A, the order the bitmap helpers use, while TiffPage wants
// R, G, B, A. Swapping bytes 0 and 2 of each pixel converts one into the other; green and alpha
// stay in place.
std::vector<uint8_t> PatternRgba(int width, int height, bool alpha)
{
    std::vector<uint8_t> rgba = Pattern(width, height, alpha);
    for (size_t i = 0; i < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    return rgba;
}

// The bytes of row y (as the file stores it, so flipped for a bottom-up
// orientation) for one plane (-1: all samples interleaved).
std::vector<uint8_t> StoredRow(const TiffPage& p, int y, int plane)
{
    // In a bottom-up file, stored row 0 is the picture's last row: with a height of 7, y = 0 reads
    // source row 6 and y = 6 reads row 0.
    int source = p.orientation == ORIENTATION_BOTLEFT ? p.height - 1 - y : y;
    std::vector<uint8_t> row;
    if (p.bits == 1) {
        // Rounds up to whole bytes, so 9 pixels take 2. The bytes start at zero because the loop
        // below only sets bits for light pixels and never clears one.
        row.assign((p.width + 7) / 8, 0);
        // The leftmost pixel goes in the highest bit: x = 0 sets 0x80 of byte 0, and x = 8 sets
        // 0x80 of byte 1. A red byte of 128 or more counts as white, the same threshold the load
        // test uses for its expected grey.
        for (int x = 0; x < p.width; x++)
            if (p.rgba[((size_t)source * p.width + x) * 4] >= 128)
                row[x / 8] |= (uint8_t)(0x80 >> (x % 8));
        return row;
    }
    for (int x = 0; x < p.width; x++) {
        const uint8_t* px = &p.rgba[((size_t)source * p.width + x) * 4];
        for (int s = 0; s < p.samples; s++) {
            // With separate planes a row holds one sample per pixel, so 9 pixels give 9 bytes;
            // with plane -1 nothing is skipped and an RGB row has 27.
            if (plane >= 0 && s != plane)
                continue;
            // Grey takes the red byte. In a two-sample page the second sample is alpha, which sits
            // at offset 3 of the source pixel and not at offset 1. With three or four samples the
            // offsets agree.
            uint8_t v = p.samples == 1 ? px[0] : p.samples == 2 && s == 1 ? px[3] : px[s];
            row.push_back(v);
        }
    }
    return row;
}

// Writes each page as one TIFF directory, in the order given. A failed write is remembered in the
// result but does not stop the loop, so the file is closed on every path once it has been opened.
bool WriteTiffFixture(const std::string& path, const std::vector<TiffPage>& pages)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    bool ok = true;
    for (const TiffPage& p : pages) {
        // TIFFSetField is variadic and reads its arguments by the type each tag expects, so the
        // compiler converts nothing: 32-bit tags need the cast, while 16-bit ones are passed as
        // int.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)p.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)p.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, p.orientation);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
        // This tag takes a count and a pointer to 16-bit values, not a plain value. Leaving it out
        // lets a case test four samples whose fourth is not described.
        if (p.extra >= 0) {
            uint16_t extra = (uint16_t)p.extra;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        if (p.resolution != 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.resolution);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.resolution);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.unit);
        }
        // Colour map entries have 16 bits. Multiplying by 257 repeats the byte in both halves, so
        // 128 becomes 0x8080 and 255 becomes 65535, and each index comes back as exactly its own
        // grey.
        if (p.photometric == PHOTOMETRIC_PALETTE) {
            // Entry i is the grey i.
            std::vector<uint16_t> map(256);
            for (int i = 0; i < 256; i++)
                map[i] = (uint16_t)(i * 257);
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
        }
        // Separate planes are written one whole plane after another, each with all its rows;
        // interleaved data counts as a single plane.
        int planes = p.planar == PLANARCONFIG_SEPARATE ? p.samples : 1;
        if (p.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
            // One tile holds the whole (small) picture.
            std::vector<uint8_t> tile((size_t)TIFFTileSize(tif), 0);
            size_t pixelBytes = p.samples;
            // Rows in a tile are always 16 pixels apart, however narrow the picture is. For RGB,
            // row 2 starts at byte 2 * 16 * 3 = 96; a 9-pixel row fills 27 of its 48 bytes and the
            // rest stays zero.
            for (int y = 0; y < p.height; y++) {
                std::vector<uint8_t> row = StoredRow(p, y, -1);
                memcpy(&tile[(size_t)y * 16 * pixelBytes], row.data(), row.size());
            }
            ok &= TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0) >= 0;
        } else {
            // Two rows per strip give a 7-row page four strips per plane, the last with one row,
            // so a loader has to cross strip borders and handle a short strip.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
            for (int plane = 0; plane < planes; plane++)
                for (int y = 0; y < p.height; y++) {
                    std::vector<uint8_t> row = StoredRow(p, y, planes > 1 ? plane : -1);
                    ok &= TIFFWriteScanline(tif, row.data(), y, (uint16_t)plane) >= 0;
                }
        }
        // Ends the current page and starts an empty directory, which is why every tag is set again
        // for the next page.
        ok &= TIFFWriteDirectory(tif) != 0;
    }
    // Closing flushes what is still buffered, so the file must not be read or deleted before this.
    TIFFClose(tif);
    return ok;
}

// The Picture outlives the bitmap, which is freed here so that callers have no handle to release.
// A failed load shows up as a Picture that misses the expected size.
Picture Load(const std::string& path, float* dpi)
{
    HBITMAP bitmap = LoadTiffFile(path.c_str(), dpi);
    Picture got = ReadPicture(bitmap);
    if (bitmap)
        DeleteObject(bitmap);
    return got;
}

// Leaves the page at the default size and without pixels; the caller sets any other size first and
// then fills rgba to match.
TiffPage Page(int samples, int photometric, int extra = -1)
{
    TiffPage p;
    p.samples = samples;
    p.photometric = photometric;
    p.extra = extra;
    return p;
}

// The expected outcome is kept apart from the sample count: alpha chooses the pixels that are
// generated, and loadedBits states the depth the loader must pick for them. Four samples with full
// opacity therefore expect 24 bits.
struct LoadCase {
    const char* name;
    int samples, photometric, extra, bits, orientation, planar, compression;
    bool tiled, alpha;
    int loadedBits;
};

const int kNoExtra = -1, kAssoc = EXTRASAMPLE_ASSOCALPHA, kUnassoc = EXTRASAMPLE_UNASSALPHA;
const int kTop = ORIENTATION_TOPLEFT, kBottom = ORIENTATION_BOTLEFT;
const int kContig = PLANARCONFIG_CONTIG, kSeparate = PLANARCONFIG_SEPARATE;
const int kRaw = COMPRESSION_NONE;

const LoadCase kLoadCases[] = {
    {"RGB", 3, PHOTOMETRIC_RGB, kNoExtra, 8, kTop, kContig, kRaw, false, false, 24},
    // Straight colours come as stored: libtiff's reader would multiply them
    // by alpha. (Associated alpha: TiffLoad.AssociatedAlphaIsDividedOut.)
    {"RGBA, unassociated alpha", 4, PHOTOMETRIC_RGB, kUnassoc, 8, kTop, kContig, kRaw, false, true, 32},
    {"RGBA, unassociated alpha, planes apart", 4, PHOTOMETRIC_RGB, kUnassoc, 8, kTop, kSeparate, kRaw, false, true,
     32},
    {"RGBA, unassociated alpha, tiled", 4, PHOTOMETRIC_RGB, kUnassoc, 8, kTop, kContig, kRaw, true, true, 32},
    // Our own older files: four samples and no ExtraSamples tag.
    {"RGBA, no ExtraSamples", 4, PHOTOMETRIC_RGB, kNoExtra, 8, kTop, kContig, kRaw, false, true, 32},
    {"RGBA, every alpha 255", 4, PHOTOMETRIC_RGB, kAssoc, 8, kTop, kContig, kRaw, false, false, 24},
    {"stored bottom-up", 3, PHOTOMETRIC_RGB, kNoExtra, 8, kBottom, kContig, kRaw, false, false, 24},
    {"RGBA stored bottom-up", 4, PHOTOMETRIC_RGB, kUnassoc, 8, kBottom, kContig, kRaw, false, true, 32},
    {"planes apart", 3, PHOTOMETRIC_RGB, kNoExtra, 8, kTop, kSeparate, kRaw, false, false, 24},
    {"tiled", 3, PHOTOMETRIC_RGB, kNoExtra, 8, kTop, kContig, kRaw, true, false, 24},
    {"LZW", 4, PHOTOMETRIC_RGB, kUnassoc, 8, kTop, kContig, COMPRESSION_LZW, false, true, 32},
    {"Deflate", 3, PHOTOMETRIC_RGB, kNoExtra, 8, kTop, kContig, COMPRESSION_ADOBE_DEFLATE, false, false, 24},
    {"PackBits", 3, PHOTOMETRIC_RGB, kNoExtra, 8, kTop, kContig, COMPRESSION_PACKBITS, false, false, 24},
    {"grey", 1, PHOTOMETRIC_MINISBLACK, kNoExtra, 8, kTop, kContig, kRaw, false, false, 24},
    {"palette", 1, PHOTOMETRIC_PALETTE, kNoExtra, 8, kTop, kContig, kRaw, false, false, 24},
    {"bilevel", 1, PHOTOMETRIC_MINISBLACK, kNoExtra, 1, kTop, kContig, kRaw, false, false, 24},
};

// Each case goes through a real file and is compared pixel by pixel with the source, never with a
// stored reference. Associated and unassociated alpha share one expectation: the colour bytes come
// back as they were stored.
TEST(TiffLoad, PicturesLoadUprightAt24BitsOr32WithAlpha)
{
    std::string dir = FreshDir("tiff-load");
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        TiffPage page = Page(c.samples, c.photometric, c.extra);
        page.bits = c.bits;
        page.orientation = c.orientation;
        page.planar = c.planar;
        page.compression = c.compression;
        page.tiled = c.tiled;
        page.rgba = PatternRgba(page.width, page.height, c.alpha);
        std::string path = Join(dir, "case.tif");
        ASSERT_TRUE(WriteTiffFixture(path, {page}));
        // Starts at a value no file would give, so the check for 0 below proves that the loader
        // writes the result even when there are no resolution tags.
        float dpi = -1;
        Picture got = Load(path, &dpi);
        // The size checks must stop the case on failure, because the loop below indexes page.rgba
        // by the length of the loaded pixels.
        ASSERT_EQ(got.width, page.width);
        ASSERT_EQ(got.height, page.height);
        EXPECT_EQ(got.bits, c.loadedBits);
        EXPECT_EQ(dpi, 0.0f);
        int wrong = 0;
        for (size_t i = 0; i < got.bgra.size(); i += 4) {
            const uint8_t* s = &page.rgba[i];
            // The expectation is in B, G, R, A order, hence the swapped indices. A picture loaded
            // at 24 bits must read back with alpha 255 whatever the file held.
            uint8_t want[4] = {s[2], s[1], s[0], c.loadedBits == 32 ? s[3] : (uint8_t)255};
            if (page.samples == 1) {
                // A one-bit page keeps only black or white, so 127 is expected as 0 and 128 as
                // 255; grey and palette pages keep the exact value.
                uint8_t grey = page.bits == 1 ? (s[0] >= 128 ? 255 : 0) : s[0];
                want[0] = want[1] = want[2] = grey;
            }
            // Counts every wrong pixel but reports only the first, so one mistake in row order
            // does not print a line for each pixel.
            if (memcmp(want, &got.bgra[i], 4) != 0 && wrong++ == 0)
                ADD_FAILURE() << "first wrong pixel: " << i / 4;
        }
        EXPECT_EQ(wrong, 0);
        // Deleting also shows that the loader has closed the file, and it frees the name for the
        // next case.
        EXPECT_TRUE(DeleteIfClosed(path));
    }
}

// Colours held multiplied by alpha come divided by it, 255 x colour / alpha
// with the fraction dropped, a colour above its alpha at 255: what Pillow and
// ImageMagick give for the same files. 2 x 1 pictures, stored as (100, 50,
// 25, 128) and (90, 10, 0, 64) (16 bits: the same times 257). 16-bit samples
// are divided before they are cut to 8 bits: (1000, 999, 0, 1001), nearly
// white at an alpha of 4, comes as (254, 254, 0, 4), as ImageMagick reads
// it, not as the (255, 255, 0, 4) of its 8-bit cut.
TEST(TiffLoad, AssociatedAlphaIsDividedOut)
{
    struct Case {
        const char* name;
        int bits, extra, planar;
        bool tiled;
        bool lowBytes;  // 16 bits: the second pixel is (1000, 999, 0, 1001)
    } cases[] = {
        {"8 bits, associated", 8, kAssoc, kContig, false, false},
        {"8 bits, associated, planes apart", 8, kAssoc, kSeparate, false, false},
        {"8 bits, associated, tiled", 8, kAssoc, kContig, true, false},
        {"8 bits, associated, tiled, planes apart", 8, kAssoc, kSeparate, true, false},
        {"8 bits, unassociated", 8, kUnassoc, kContig, false, false},
        {"8 bits, unassociated, tiled", 8, kUnassoc, kContig, true, false},
        {"16 bits, associated", 16, kAssoc, kContig, false, false},
        {"16 bits, associated, planes apart", 16, kAssoc, kSeparate, false, false},
        {"16 bits, associated, tiled", 16, kAssoc, kContig, true, false},
        {"16 bits, associated, tiled, planes apart", 16, kAssoc, kSeparate, true, false},
        {"16 bits, unassociated", 16, kUnassoc, kContig, false, false},
        {"16 bits, unassociated, planes apart", 16, kUnassoc, kSeparate, false, false},
        {"16 bits, associated, small alpha", 16, kAssoc, kContig, false, true},
        {"16 bits, associated, small alpha, tiled, planes apart", 16, kAssoc, kSeparate, true, true},
    };
    const uint8_t stored[2][4] = {{100, 50, 25, 128}, {90, 10, 0, 64}};
    const uint8_t straight[2][4] = {{199, 99, 49, 128}, {255, 39, 0, 64}};
    std::string dir = FreshDir("tiff-associated");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Join(dir, "alpha.tif");
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, (TIFF*)NULL);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, c.planar);
        uint16_t extra = (uint16_t)c.extra;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        if (c.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
        }
        // Each plane (or the one plane of all four samples) in its own
        // strip or tile; 16-bit samples are the 8-bit ones times 257.
        const int planes = c.planar == kSeparate ? 4 : 1, perPixel = 4 / planes, sampleBytes = c.bits / 8;
        for (int plane = 0; plane < planes; plane++) {
            std::vector<uint8_t> piece(c.tiled ? (size_t)TIFFTileSize(tif) : (size_t)TIFFStripSize(tif), 0);
            for (int x = 0; x < 2; x++)
                for (int k = 0; k < perPixel; k++) {
                    const unsigned small[4] = {1000, 999, 0, 1001};
                    const unsigned value = c.lowBytes && x == 1 ? small[plane + k]
                                                                 : stored[x][plane + k] * (c.bits == 16 ? 257u : 1u);
                    memcpy(&piece[((size_t)x * perPixel + k) * sampleBytes], &value, sampleBytes);
                }
            if (c.tiled)
                ASSERT_GE(TIFFWriteTile(tif, piece.data(), 0, 0, 0, (uint16_t)plane), 0);
            else
                ASSERT_GE(TIFFWriteEncodedStrip(tif, (uint32_t)plane, piece.data(), (tmsize_t)piece.size()), 0);
        }
        TIFFClose(tif);

        float dpi;
        Picture got = Load(path, &dpi);
        ASSERT_EQ(got.width, 2);
        ASSERT_EQ(got.height, 1);
        ASSERT_EQ(got.bits, 32);
        const uint8_t(*want)[4] = c.extra == kAssoc ? straight : stored;
        for (int x = 0; x < 2; x++) {
            const uint8_t* px = &got.bgra[(size_t)x * 4];
            const uint8_t nearlyWhite[4] = {254, 254, 0, 4};
            const uint8_t* w = c.lowBytes && x == 1 ? nearlyWhite : want[x];
            EXPECT_EQ(std::vector<int>({px[2], px[1], px[0], px[3]}), std::vector<int>({w[0], w[1], w[2], w[3]}))
                << "pixel " << x;
        }
        EXPECT_TRUE(DeleteIfClosed(path));
    }
}

TEST(TiffLoad, OnlyTheFirstPageIsRead)
{
    std::string dir = FreshDir("tiff-pages");
    TiffPage first = Page(3, PHOTOMETRIC_RGB);
    first.rgba = PatternRgba(first.width, first.height, false);
    // The second page differs in size, sample count and alpha, so a loader that read it, or took
    // its size from it, would fail the checks on width, height or depth.
    TiffPage second = Page(4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA);
    second.width = 20, second.height = 3;
    second.rgba = std::vector<uint8_t>((size_t)20 * 3 * 4, 40);
    std::string path = Join(dir, "pages.tif");
    ASSERT_TRUE(WriteTiffFixture(path, {first, second}));
    float dpi;
    Picture got = Load(path, &dpi);
    EXPECT_EQ(got.width, first.width);
    EXPECT_EQ(got.height, first.height);
    EXPECT_EQ(got.bits, 24);
    ASSERT_FALSE(got.bgra.empty());
    // Byte 2 of a loaded pixel is red, which is byte 0 in the fixture's order.
    EXPECT_EQ(got.bgra[2], first.rgba[0]);
}

// Values per centimetre are multiplied by 2.54: 118.11 gives about 299.9994, hence the tolerance
// of 0.01. Without a unit the number is taken as it stands. A resolution of 0 makes the fixture
// writer leave the tags out, and the loader must then report 0.
TEST(TiffLoad, ResolutionInDotsPerInch)
{
    struct Case {
        float resolution;
        int unit;
        float dpi;
        float tolerance;
    } cases[] = {
        {300.0f, RESUNIT_INCH, 300.0f, 0},
        {118.11f, RESUNIT_CENTIMETER, 300.0f, 0.01f},
        {72.0f, RESUNIT_NONE, 72.0f, 0},
        {0.0f, RESUNIT_INCH, 0.0f, 0},
    };
    std::string dir = FreshDir("tiff-dpi");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resolution << " unit " << c.unit);
        TiffPage p = Page(3, PHOTOMETRIC_RGB);
        p.rgba = PatternRgba(p.width, p.height, false);
        p.resolution = c.resolution;
        p.unit = c.unit;
        std::string path = Join(dir, "dpi.tif");
        ASSERT_TRUE(WriteTiffFixture(path, {p}));
        float dpi = -1;
        Picture got = Load(path, &dpi);
        ASSERT_EQ(got.width, p.width);
        EXPECT_NEAR(dpi, c.dpi, c.tolerance);
    }
}

// Every refusal must return NULL and also release the file, since an early exit in a loader can
// easily skip the close. The broken inputs are either cut from a valid file, written with libtiff
// or spelled out as bytes.
TEST(TiffLoad, RefusesBrokenAndForeignFilesCleanly)
{
    std::string dir = FreshDir("tiff-bad");
    std::string good = Join(dir, "good.tif");
    TiffPage p = Page(3, PHOTOMETRIC_RGB);
    p.width = p.height = 40;
    p.compression = COMPRESSION_LZW;
    p.rgba = PatternRgba(40, 40, false);
    ASSERT_TRUE(WriteTiffFixture(good, {p}));
    std::vector<uint8_t> whole = ReadBytes(good);
    // Makes sure the cut versions below are real truncations of a file that has contents beyond
    // its 8-byte header.
    ASSERT_GT(whole.size(), 100u);

    // A file whose only image claims 70000 × 70000 pixels.
    std::string huge = Join(dir, "huge.tif");
    TIFF* tif = TIFFOpen(huge.c_str(), "w");
    ASSERT_NE(tif, (TIFF*)NULL);
    // The claim lies in the tags alone; only row 0 is handed over. 70000 * 70000 is 4.9 billion
    // pixels, more than an unsigned 32-bit count can hold, so a size worked out in 32 bits would
    // wrap to a smaller one.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 70000u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 70000u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 70000u);
    std::vector<uint8_t> row(70000, 0);
    TIFFWriteScanline(tif, row.data(), 0, 0);
    // No TIFFWriteDirectory is called for this file or the next; closing writes the pending
    // directory, so both must be closed before ReadBytes takes their contents below.
    TIFFClose(tif);
    // Floating-point samples, which the RGBA reader refuses.
    std::string floats = Join(dir, "float.tif");
    tif = TIFFOpen(floats.c_str(), "w");
    ASSERT_NE(tif, (TIFF*)NULL);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4u);
    // 32 bits per sample and the floating-point format belong together: a row is then four floats,
    // 16 bytes, which is what the samples array supplies for each of the four rows.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    float samples[4] = {0.5f, 0.25f, 1, 0};
    for (uint32_t y = 0; y < 4; y++)
        TIFFWriteScanline(tif, samples, y, 0);
    TIFFClose(tif);

    // The foreign files hold just enough leading bytes to be recognised as another format. In the
    // one with a bad directory, the offset after the little-endian TIFF mark is 0x0000FFFF, or
    // 65535, in a file of 8 bytes.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header only", std::vector<uint8_t>(whole.begin(), whole.begin() + 8)},
        {"cut in half", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)},
        {"first directory beyond the end", {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}},
        {"70000 x 70000", ReadBytes(huge)},
        {"floating-point samples", ReadBytes(floats)},
        {"text", std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o', '\n'})},
        {"a PNG", std::vector<uint8_t>({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'})},
        {"a JPEG", std::vector<uint8_t>({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Join(dir, "bad.tif");
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        float dpi;
        EXPECT_EQ(LoadTiffFile(path.c_str(), &dpi), (HBITMAP)NULL);
        EXPECT_TRUE(DeleteIfClosed(path)) << "the file was left open";
    }
    float dpi;
    // A path that does not exist must be refused in the same way as bad contents.
    EXPECT_EQ(LoadTiffFile(Join(dir, "missing.tif").c_str(), &dpi), (HBITMAP)NULL);
}

// ---- Saving ----------------------------------------------------------------

struct SavedTags {
    // The field types matter: libtiff stores through the pointers it is given, 32 bits for these
    // tags and 16 bits for those below. The zero defaults make a missing tag fail its comparison.
    uint32_t width = 0, height = 0, rowsPerStrip = 0, strips = 0;
    uint16_t bits = 0, samples = 0, compression = 0, photometric = 0, fillOrder = 0, planar = 0,
             orientation = 0, extraCount = 0, extra = 0;
    bool hasUnit = false, hasX = false, hasY = false;
    uint16_t unit = 0;
    float x = 0, y = 0;
    std::string software;
    std::vector<std::vector<uint8_t>> rows;  // as stored, top first
};

// Reads the saved file with libtiff directly and not with the loader under test, so that a mistake
// shared by saver and loader cannot hide. If the file does not open, the result keeps its defaults
// and the size checks fail.
SavedTags ReadTags(const std::string& path)
{
    SavedTags t;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return t;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
    t.strips = TIFFNumberOfStrips(tif);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_FILLORDER, &t.fillOrder);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &t.orientation);
    // The array belongs to the TIFF handle, so its first value is copied out while the file is
    // open. The same holds for the software string below.
    uint16_t* extra = NULL;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &t.extraCount, &extra) && t.extraCount > 0 && extra)
        t.extra = extra[0];
    // TIFFGetField returns 0 for a tag the file does not have, which tells an absent resolution
    // from one stored with the value 0.
    t.hasUnit = TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &t.unit) != 0;
    t.hasX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.x) != 0;
    t.hasY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &t.y) != 0;
    char* software = NULL;
    if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &software) && software)
        t.software = software;
    std::vector<uint8_t> row((size_t)TIFFScanlineSize(tif));
    for (uint32_t y = 0; y < t.height; y++) {
        // A row that cannot be decoded ends the loop, leaving fewer rows than the height; the save
        // test checks that count before it indexes them.
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0)
            break;
        t.rows.push_back(row);
    }
    TIFFClose(tif);
    return t;
}

// The sample count follows from the pixels, not just the bitmap's depth: a 32-bit bitmap with
// every pixel opaque is saved with three samples, and an 8-bit one is widened to RGB.
TEST(TiffSave, WritesLzwStripsOfOneRowWithTheTags)
{
    struct Case {
        const char* name;
        int bits;
        bool alpha;
        float dpi;
        uint16_t samples;
    } cases[] = {
        {"24 bits at 96 dpi", 24, false, 96.0f, 3},
        {"32 bits with alpha, no resolution", 32, true, 0.0f, 4},
        {"32 bits, all opaque", 32, false, 72.009f, 3},
        {"8 bits", 8, false, 0.0f, 3},
    };
    std::string dir = FreshDir("tiff-save");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At 24 bits, five pixels take 15 bytes, but a DIB row is padded to 16. A saver that
        // ignored the padding would shift every row after the first.
        const int width = 5, height = 4;
        std::vector<uint8_t> bgra = Pattern(width, height, c.alpha);
        HBITMAP bitmap = MakeBitmap(width, height, c.bits, bgra);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        std::string path = Join(dir, "out.tif");
        ASSERT_TRUE(SaveTiffFile(path.c_str(), bitmap, c.dpi));
        DeleteObject(bitmap);

        SavedTags t = ReadTags(path);
        EXPECT_EQ(t.width, (uint32_t)width);
        EXPECT_EQ(t.height, (uint32_t)height);
        EXPECT_EQ(t.bits, 8);
        EXPECT_EQ(t.samples, c.samples);
        // A fourth sample is marked as straight alpha.
        EXPECT_EQ(t.extraCount, c.samples == 4 ? 1 : 0);
        if (c.samples == 4) {
            EXPECT_EQ(t.extra, EXTRASAMPLE_UNASSALPHA);
        }
        EXPECT_EQ(t.rowsPerStrip, 1u);
        // With one row per strip, the strip count equals the height, here 4.
        EXPECT_EQ(t.strips, (uint32_t)height);
        EXPECT_EQ(t.compression, COMPRESSION_LZW);
        EXPECT_EQ(t.photometric, PHOTOMETRIC_RGB);
        EXPECT_EQ(t.fillOrder, FILLORDER_MSB2LSB);
        EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(t.orientation, ORIENTATION_TOPLEFT);
        EXPECT_EQ(t.software, "velbrunn's software");
        // A dpi of 0 means unknown: all three resolution tags must then be absent, not written as
        // zero.
        EXPECT_EQ(t.hasUnit, c.dpi != 0);
        EXPECT_EQ(t.hasX, c.dpi != 0);
        EXPECT_EQ(t.hasY, c.dpi != 0);
        if (c.dpi != 0) {
            EXPECT_EQ(t.unit, RESUNIT_INCH);
            // The tolerance allows for storage as a fraction, yet it is tight enough to tell
            // 72.009 from a value rounded to 72.
            EXPECT_NEAR(t.x, c.dpi, 1e-3);
            EXPECT_NEAR(t.y, c.dpi, 1e-3);
        }
        // The first stored row is the picture's top, as R, G, B(, A).
        ASSERT_EQ(t.rows.size(), (size_t)height);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                // The source is top row first in B, G, R, A, so red is want[2] and must appear as
                // got[0]. The stored row has c.samples bytes per pixel: pixel 3 starts at byte 9
                // for RGB and at 12 for RGBA.
                const uint8_t* want = &bgra[((size_t)y * width + x) * 4];
                const uint8_t* got = &t.rows[y][(size_t)x * c.samples];
                // For the 8-bit case the pattern's green byte serves as the expected grey, and red
                // and blue in the file must both equal it.
                uint8_t grey = want[1];
                if (c.bits == 8) {
                    EXPECT_EQ(got[0], grey);
                    EXPECT_EQ(got[2], grey);
                } else {
                    EXPECT_EQ(got[0], want[2]) << x << ", " << y;
                    EXPECT_EQ(got[1], want[1]) << x << ", " << y;
                    EXPECT_EQ(got[2], want[0]) << x << ", " << y;
                }
                if (c.samples == 4) {
                    EXPECT_EQ(got[3], want[3]) << x << ", " << y;
                }
            }
        }
    }
}

// Saver and loader must agree on depth, pixels and resolution together. The 32-bit round carries
// alpha, since an opaque picture would come back at 24 bits.
TEST(TiffSave, SavedPicturesLoadBackTheSame)
{
    std::string dir = FreshDir("tiff-roundtrip");
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        // Thirteen pixels at 24 bits take 39 bytes in a DIB row of 40, so padding is crossed on
        // the way out and on the way back.
        std::vector<uint8_t> bgra = Pattern(13, 6, bits == 32);
        HBITMAP bitmap = MakeBitmap(13, 6, bits, bgra);
        std::string path = Join(dir, "round.tif");
        ASSERT_TRUE(SaveTiffFile(path.c_str(), bitmap, 300.0f));
        DeleteObject(bitmap);
        float dpi = 0;
        Picture got = Load(path, &dpi);
        EXPECT_EQ(got.bits, bits);
        EXPECT_EQ(got.bgra, bgra);
        // An exact comparison is possible because 300 is a whole number and survives being stored
        // as a fraction without rounding.
        EXPECT_EQ(dpi, 300.0f);
    }
}

}  // namespace
