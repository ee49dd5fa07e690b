// The JPEG loader and saver: greyscale and colour in, colours in place and
// upright, CMYK and YCCK turned into RGB, JFIF resolution both ways, quality,
// baseline or progressive. Fixtures are written, and saved files read, with
// libjpeg itself in its usual R, G, B order.
#include "codecs/codecs.h"
#include "tests/codecs/jpeg_files.h"

#include <gtest/gtest.h>

using namespace codectest;

namespace {

// What libjpeg itself reads from a file: header fields and R, G, B rows.
struct Decoded {
    // Stays false when the file cannot be opened or libjpeg raises a fatal error; the other fields
    // may then be only partly filled, so callers check this first.
    bool ok = false;
    int width = 0, height = 0;
    bool progressive = false;
    bool jfif = false;
    // libjpeg's own density fields are unsigned, so a -1 here means that the header was never
    // read.
    int unit = -1, xDensity = -1, yDensity = -1;
    std::vector<std::vector<unsigned>> tables;  // the quantization tables in use
    std::vector<uint8_t> rgb;
};

// Returns 1 once every row is read and 0 after a fatal libjpeg error, which TestErrorExit turns
// into a jump back to the setjmp below. The caller owns d, error and file and releases them in
// both cases.
int DecompressForTest(jpeg_decompress_struct* d, TestError* error, FILE* file, Decoded* out)
{
    // Has to come before the first libjpeg call, because an error raised earlier would jump
    // through an unset buffer.
    if (setjmp(error->jump))
        return 0;
    jpeg_create_decompress(d);
    jpeg_stdio_src(d, file);
    jpeg_read_header(d, TRUE);
    out->progressive = d->progressive_mode != 0;
    out->jfif = d->saw_JFIF_marker != 0;
    out->unit = d->density_unit;
    out->xDensity = d->X_density;
    out->yDensity = d->Y_density;
    // A slot that no table has been read into is null and is skipped, so the size of `tables` is
    // the number of tables the header defines.
    for (int i = 0; i < NUM_QUANT_TBLS; i++) {
        if (d->quant_tbl_ptrs[i]) {
            out->tables.push_back(std::vector<unsigned>(d->quant_tbl_ptrs[i]->quantval,
                                                        d->quant_tbl_ptrs[i]->quantval + DCTSIZE2));
        }
    }
    // Takes effect only between reading the header and starting decompression. It makes the output
    // three bytes per pixel, which the size of the rgb buffer depends on.
    d->out_color_space = JCS_RGB;
    jpeg_start_decompress(d);
    out->width = d->output_width;
    out->height = d->output_height;
    out->rgb.resize((size_t)out->width * out->height * 3);
    // jpeg_read_scanlines advances output_scanline, so each pass works out the address of the next
    // row. The rows end up top first and without padding.
    while (d->output_scanline < d->output_height) {
        JSAMPROW row = &out->rgb[(size_t)d->output_scanline * out->width * 3];
        jpeg_read_scanlines(d, &row, 1);
    }
    jpeg_finish_decompress(d);
    return 1;
}

Decoded DecodeIndependently(const std::string& path)
{
    Decoded out;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return out;
    // Zeroed so that jpeg_destroy_decompress below finds no memory manager to free if creation
    // fails early.
    jpeg_decompress_struct d = {};
    TestError error;
    d.err = jpeg_std_error(&error.manager);
    // jpeg_std_error fills in every handler, including an error_exit that ends the process, so the
    // replacement has to follow it.
    error.manager.error_exit = TestErrorExit;
    out.ok = DecompressForTest(&d, &error, file, &out) != 0;
    // Runs after success and after failure alike. It frees libjpeg's memory but leaves the stream
    // open, hence the fclose.
    jpeg_destroy_decompress(&d);
    fclose(file);
    return out;
}

// The same picture as B, G, R, A for a bitmap.
std::vector<uint8_t> QuartersBgra(int width, int height, bool alpha)
{
    std::vector<uint8_t> bgra;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            Rgb c = QuarterAt(width, height, x, y);
            // With alpha on, the value changes from pixel to pixel, wrapping at 256: 0 at the top
            // left, and 31 * 8 + 31 = 279, stored as 23, at the bottom right of a 32 x 32 picture.
            // A saver that let alpha into the colours would give a different file.
            bgra.insert(bgra.end(), {c.b, c.g, c.r, (uint8_t)(alpha ? x * 8 + y : 255)});
        }
    return bgra;
}

// Every pixel within `tolerance` of its quarter's colour, away from the edges
// where the quarters meet.
void ExpectQuarters(const Picture& got, int tolerance)
{
    // Guards the indexing below. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    ASSERT_EQ(got.bgra.size(), (size_t)got.width * got.height * 4);
    int wrong = 0;
    for (int y = 0; y < got.height; y++) {
        for (int x = 0; x < got.width; x++) {
            // Colour stored at reduced resolution bleeds across the seams. In a picture 32 wide
            // the middle is 16, so columns 14 to 18 are skipped, and rows likewise.
            if (abs(x - got.width / 2) < 3 || abs(y - got.height / 2) < 3)
                continue;
            Rgb want = QuarterAt(got.width, got.height, x, y);
            const uint8_t* p = &got.bgra[((size_t)y * got.width + x) * 4];
            // The count goes up only for a pixel out of tolerance, and only the first of these is
            // printed; the rest show up in the total checked at the end.
            if ((abs(p[0] - want.b) > tolerance || abs(p[1] - want.g) > tolerance || abs(p[2] - want.r) > tolerance) &&
                wrong++ == 0)
                ADD_FAILURE() << "pixel " << x << ", " << y << " is " << (int)p[2] << " " << (int)p[1] << " "
                              << (int)p[0] << " (R G B)";
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(JpegLoad, ColourLoadsUprightWithColoursInPlace)
{
    std::string dir = FreshDir("jpeg-colour");
    std::string path = Join(dir, "colour.jpg");
    JpegFixture f;
    f.samples = QuartersRgb(f.width, f.height);
    ASSERT_TRUE(WriteJpegFixture(path, f));

    // Starts at a value no resolution can have, so the 0 expected below proves that the loader
    // wrote its result.
    float dpi = -1;
    HBITMAP bitmap = LoadJpegFile(path.c_str(), &dpi);
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    Picture got = ReadPicture(bitmap);
    DeleteObject(bitmap);
    EXPECT_EQ(got.bits, 24);
    EXPECT_EQ(got.width, 32);
    EXPECT_EQ(got.height, 32);
    ExpectQuarters(got, 3);
    // The fixture's default density unit is 0, which gives a pixel aspect ratio and no resolution.
    EXPECT_EQ(dpi, 0.0f);
    EXPECT_TRUE(DeleteIfClosed(path));
}

TEST(JpegLoad, GreyscaleLoadsAsEqualRedGreenBlue)
{
    std::string dir = FreshDir("jpeg-grey");
    std::string path = Join(dir, "grey.jpg");
    JpegFixture f;
    f.width = 21;  // rows of 63 bytes: the bitmap pads them to 64
    f.height = 9;
    f.components = 1;
    f.input = JCS_GRAYSCALE;
    // The highest level is 8 * 25 + 20 = 220, so nothing wraps. Neighbouring rows differ by 25 and
    // neighbouring columns by 1, so flipped rows or a wrong row stride would exceed the tolerance
    // of 2.
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++)
            f.samples.push_back((uint8_t)(y * 25 + x));
    ASSERT_TRUE(WriteJpegFixture(path, f));

    float dpi;
    HBITMAP bitmap = LoadJpegFile(path.c_str(), &dpi);
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    Picture got = ReadPicture(bitmap);
    DeleteObject(bitmap);
    ASSERT_EQ(got.bits, 24);
    ASSERT_EQ(got.width, f.width);
    ASSERT_EQ(got.height, f.height);
    for (int y = 0; y < f.height; y++) {
        for (int x = 0; x < f.width; x++) {
            const uint8_t* p = &got.bgra[((size_t)y * f.width + x) * 4];
            // The three channels have to match exactly, while the level itself may be off by 2 for
            // JPEG's rounding.
            ASSERT_EQ(p[0], p[1]) << x << ", " << y;
            ASSERT_EQ(p[1], p[2]) << x << ", " << y;
            ASSERT_NEAR(p[0], f.samples[(size_t)y * f.width + x], 2) << x << ", " << y;
        }
    }
}

// Four flat quarters of inks (C, M, Y, K as the file stores them), chosen so
// that inverted and plain inks give different colours.
struct Inks {
    uint8_t c, m, y, k;
};
// The first quarter shows the difference: inverted inks give R, G, B = 255, 0, 128, but read as
// plain inks its K of 255 would make it black. The second tests a partial K: 255 * 200 / 255 = 200
// for green and blue. The last is black whatever its other inks, since its K is 0.
const Inks kInkQuarters[4] = {{255, 0, 128, 255}, {0, 255, 255, 200}, {64, 128, 192, 255}, {255, 255, 255, 0}};

std::vector<uint8_t> InkQuarters(int width, int height)
{
    std::vector<uint8_t> samples;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // The lower half adds 2 and the right half adds 1, so in a 32 x 32 picture x = 20, y =
            // 5 picks entry 1.
            Inks i = kInkQuarters[(y >= height / 2) * 2 + (x >= width / 2)];
            samples.insert(samples.end(), {i.c, i.m, i.y, i.k});
        }
    return samples;
}

// CMYK and YCCK files open as RGB with their inks inverted (255: no ink),
// as Photoshop writes them and as other readers take every such file, with
// an Adobe marker or without: R = C x K / 255.
TEST(JpegLoad, CmykAndYcckLoadAsRgbOfInvertedInks)
{
    struct Case {
        const char* name;
        J_COLOR_SPACE stored;
        // libjpeg writes the marker by default for both of these colour spaces, so the last case
        // has to turn it off. Without it a reader takes four components as CMYK, which is why YCCK
        // has no such case.
        int adobe;
    } cases[] = {
        {"CMYK with an Adobe marker", JCS_CMYK, 1},
        {"YCCK (always with an Adobe marker)", JCS_YCCK, 1},
        {"CMYK without an Adobe marker", JCS_CMYK, 0},
    };
    std::string dir = FreshDir("jpeg-cmyk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegFixture f;
        f.components = 4;
        // The samples are handed over as CMYK in every case; for YCCK libjpeg converts them while
        // compressing.
        f.input = JCS_CMYK;
        f.stored = c.stored;
        f.adobe = c.adobe;
        // JFIF covers only greyscale and YCbCr, so a four-component file goes without its header.
        f.jfif = false;
        f.samples = InkQuarters(f.width, f.height);
        std::string path = Join(dir, "cmyk.jpg");
        ASSERT_TRUE(WriteJpegFixture(path, f));
        float dpi = -1;
        HBITMAP bitmap = LoadJpegFile(path.c_str(), &dpi);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        Picture got = ReadPicture(bitmap);
        DeleteObject(bitmap);
        EXPECT_EQ(got.bits, 24);
        ASSERT_EQ(got.width, f.width);
        ASSERT_EQ(got.height, f.height);
        int wrong = 0;
        for (int y = 0; y < got.height; y++)
            for (int x = 0; x < got.width; x++) {
                if (abs(x - got.width / 2) < 3 || abs(y - got.height / 2) < 3)
                    continue;
                Inks i = kInkQuarters[(y >= got.height / 2) * 2 + (x >= got.width / 2)];
                const uint8_t* p = &got.bgra[((size_t)y * got.width + x) * 4];
                // Adding 127 before the division rounds to the nearest level. Pixels are B, G, R,
                // so cyan is checked against p[2] and yellow against p[0].
                if (abs(p[2] - (i.c * i.k + 127) / 255) > 3 || abs(p[1] - (i.m * i.k + 127) / 255) > 3 ||
                    abs(p[0] - (i.y * i.k + 127) / 255) > 3)
                    wrong++;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(DeleteIfClosed(path)) << "the file was left open";
    }
}

// CMYK and YCCK files of many ink values and what the loader makes of them,
// for Pillow to compare (jpeg_cmyk_pil.py): NAME.jpg beside NAME.rgb, which
// holds width and height as little-endian 32-bit numbers and then R, G, B
// bytes, top row first.
TEST(JpegLoad, WritesInkFilesForPillow)
{
    struct Case {
        const char* name;
        J_COLOR_SPACE stored;
        int adobe;
        uint32_t seed;
    } cases[] = {
        {"cmyk", JCS_CMYK, 1, 5},
        {"ycck", JCS_YCCK, 1, 6},
        {"cmyk-no-adobe", JCS_CMYK, 0, 7},
    };
    std::string dir = Join(std::string(ONDULOR_BINARY_DIR), "tests/jpeg-cmyk-pil");
    // The result is not checked because the directory may remain from an earlier run; if it cannot
    // be made, writing the fixture below fails.
    CreateDirectoryA(dir.c_str(), NULL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegFixture f;
        // 61 and 37 are not multiples of 8, so the right and bottom blocks are partly filled, and
        // a 24-bit row of 183 bytes needs one byte of padding.
        f.width = 61;
        f.height = 37;
        f.components = 4;
        f.input = JCS_CMYK;
        f.stored = c.stored;
        f.adobe = c.adobe;
        f.jfif = false;
        f.quality = 90;
        // Fills the whole picture first; the loop below then overwrites the top 18 of the 37 rows,
        // leaving noise in the rest.
        f.samples = Noise((size_t)f.width * f.height * 4, c.seed);
        // Smooth stretches too, so that every ink level appears.
        for (int y = 0; y < f.height / 2; y++)
            for (int x = 0; x < f.width; x++)
                for (int k = 0; k < 4; k++)
                    f.samples[((size_t)y * f.width + x) * 4 + k] = (uint8_t)((x * 4 + y * 7 + k * 60) & 255);
        std::string path = Join(dir, std::string(c.name) + ".jpg");
        ASSERT_TRUE(WriteJpegFixture(path, f));
        float dpi;
        HBITMAP bitmap = LoadJpegFile(path.c_str(), &dpi);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        Picture got = ReadPicture(bitmap);
        DeleteObject(bitmap);
        std::vector<uint8_t> rgb(8);
        // Lowest byte first: a width of 61 becomes 3D 00 00 00, followed by the height in bytes 4
        // to 7.
        for (int i = 0; i < 4; i++) {
            rgb[i] = (uint8_t)(got.width >> (8 * i));
            rgb[4 + i] = (uint8_t)(got.height >> (8 * i));
        }
        for (size_t i = 0; i < got.bgra.size(); i += 4)
            rgb.insert(rgb.end(), {got.bgra[i + 2], got.bgra[i + 1], got.bgra[i]});
        ASSERT_TRUE(WriteBytes(Join(dir, std::string(c.name) + ".rgb"), rgb));
    }
}

TEST(JpegLoad, ResolutionComesFromTheJfifHeader)
{
    struct Case {
        bool jfif;
        int unit, x, y;
        // Compared exactly, so the value for 28 dots per centimetre, 28 * 2.54 = 71.12, is spelled
        // out as the nearest float. Unit 0 carries no resolution, and in the last case the
        // densities never reach the file because no JFIF header is written.
        float dpi;
    } cases[] = {
        {true, 1, 72, 72, 72.0f},
        {true, 1, 300, 72, 300.0f},  // only the horizontal density counts
        {true, 2, 28, 28, 71.12000274658203f},
        {true, 0, 1, 1, 0.0f},
        {true, 0, 3, 2, 0.0f},
        {false, 1, 72, 72, 0.0f},
    };
    std::string dir = FreshDir("jpeg-dpi");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "JFIF " << c.jfif << " unit " << c.unit << " " << c.x << " x " << c.y);
        JpegFixture f;
        f.width = f.height = 8;
        f.jfif = c.jfif;
        f.unit = c.unit;
        f.xDensity = c.x;
        f.yDensity = c.y;
        f.samples.assign(8 * 8 * 3, 77);
        std::string path = Join(dir, "dpi.jpg");
        ASSERT_TRUE(WriteJpegFixture(path, f));
        float dpi = -1;
        HBITMAP bitmap = LoadJpegFile(path.c_str(), &dpi);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        DeleteObject(bitmap);
        EXPECT_EQ(dpi, c.dpi);
    }
}

TEST(JpegLoad, CutInsideTheImageDataStillLoads)
{
    // libjpeg supplies the missing end itself and only warns.
    std::string dir = FreshDir("jpeg-cut");
    std::string whole = Join(dir, "whole.jpg");
    JpegFixture f;
    f.width = f.height = 64;
    f.samples = Noise((size_t)64 * 64 * 3, 7);
    ASSERT_TRUE(WriteJpegFixture(whole, f));
    std::vector<uint8_t> bytes = ReadBytes(whole);
    // Noise compresses badly, so the headers are a small part of the file and a cut at two thirds
    // falls within the image data.
    bytes.resize(bytes.size() * 2 / 3);
    std::string cut = Join(dir, "cut.jpg");
    ASSERT_TRUE(WriteBytes(cut, bytes));
    float dpi;
    HBITMAP bitmap = LoadJpegFile(cut.c_str(), &dpi);
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    Picture got = ReadPicture(bitmap);
    DeleteObject(bitmap);
    // Only the size is checked, since the rows after the cut hold whatever libjpeg fills in.
    EXPECT_EQ(got.width, 64);
    EXPECT_EQ(got.height, 64);
    EXPECT_TRUE(DeleteIfClosed(cut));
}

// A progressive scan script of the given successive-approximation depth: the
// DC of all components, then every AC coefficient of every component alone,
// each refined bit by bit: 1 + 3 × 63 scans per bit plane.
std::vector<jpeg_scan_info> ManyScans(int planes)
{
    std::vector<jpeg_scan_info> scans;
    // The first pass sends everything above bit `al` with a previous position of 0, and each later
    // pass adds one bit. For three planes the pairs of previous and current position are 0 and 2,
    // 2 and 1, 1 and 0.
    for (int al = planes - 1; al >= 0; al--) {
        jpeg_scan_info dc = {3, {0, 1, 2, 0}, 0, 0, al == planes - 1 ? 0 : al + 1, al};
        scans.push_back(dc);
    }
    for (int al = planes - 1; al >= 0; al--)
        for (int c = 0; c < 3; c++)
            for (int k = 1; k < 64; k++) {
                // A progressive AC scan may hold only one component, unlike the DC scans above,
                // which carry all three together.
                jpeg_scan_info ac = {1, {c, 0, 0, 0}, k, k, al == planes - 1 ? 0 : al + 1, al};
                scans.push_back(ac);
            }
    return scans;
}

TEST(JpegLoad, RefusesBrokenForeignAndEndlessFilesCleanly)
{
    std::string dir = FreshDir("jpeg-bad");
    std::string good = Join(dir, "good.jpg");
    JpegFixture f;
    f.samples = QuartersRgb(f.width, f.height);
    ASSERT_TRUE(WriteJpegFixture(good, f));
    std::vector<uint8_t> whole = ReadBytes(good);
    size_t scan = 0;  // where the image data's header (SOS) starts
    while (scan + 1 < whole.size() && !(whole[scan] == 0xFF && whole[scan + 1] == 0xDA))
        scan++;
    // Makes sure the loop stopped at the marker and not at the end of the file, as two of the
    // cases below cut the file at this offset.
    ASSERT_LT(scan + 1, whole.size());

    // The frame header (SOF0) made to claim 65500 × 65500 pixels.
    std::vector<uint8_t> huge = whole;
    // After the two marker bytes come two of length and one of precision, so the height is at i +
    // 5 and the width at i + 7, high byte first; 0xFFDC is 65500. That is the largest side libjpeg
    // itself accepts, yet a 24-bit bitmap of this size would need about 12.9 GB.
    for (size_t i = 0; i + 8 < huge.size(); i++) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xFF, huge[i + 6] = 0xDC, huge[i + 7] = 0xFF, huge[i + 8] = 0xDC;
            break;
        }
    }
    // A file of 570 scans: legal, but far beyond anything an encoder makes.
    std::string endless = Join(dir, "endless.jpg");
    JpegFixture many = f;
    many.scans = ManyScans(3);
    ASSERT_EQ(many.scans.size(), 570u);
    ASSERT_TRUE(WriteJpegFixture(endless, many));

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"start of image only", {0xFF, 0xD8}},
        {"cut inside the headers", std::vector<uint8_t>(whole.begin(), whole.begin() + scan / 2)},
        {"cut before the image data", std::vector<uint8_t>(whole.begin(), whole.begin() + scan)},
        {"65500 x 65500", huge},
        {"570 scans", ReadBytes(endless)},
        {"text", std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o', '\n'})},
        {"a PNG", std::vector<uint8_t>({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'})},
        {"a BMP", std::vector<uint8_t>({'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0})},
    };
    // Every case reuses one path, so a file that the loader kept open could also disturb the next
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Join(dir, "bad.jpg");
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        float dpi;
        EXPECT_EQ(LoadJpegFile(path.c_str(), &dpi), (HBITMAP)NULL);
        EXPECT_TRUE(DeleteIfClosed(path)) << "the file was left open";
    }

    // A progressive file of an ordinary number of scans loads.
    JpegFixture fewer = f;
    // One plane makes 1 + 3 * 63 = 190 scans. Any limit in the loader therefore has to let 190
    // through and still refuse 570.
    fewer.scans = ManyScans(1);
    std::string path = Join(dir, "fewer.jpg");
    ASSERT_TRUE(WriteJpegFixture(path, fewer));
    float dpi;
    HBITMAP bitmap = LoadJpegFile(path.c_str(), &dpi);
    EXPECT_NE(bitmap, (HBITMAP)NULL);
    DeleteObject(bitmap);
    EXPECT_EQ(LoadJpegFile(Join(dir, "missing.jpg").c_str(), &dpi), (HBITMAP)NULL);
}

// ---- Saving ----------------------------------------------------------------

TEST(JpegSave, WritesAnUprightJfifOfTheGivenQualityAndProgression)
{
    std::string dir = FreshDir("jpeg-save");
    HBITMAP bitmap = MakeBitmap(32, 32, 24, QuartersBgra(32, 32, false));
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    for (BOOL progressive : {FALSE, TRUE}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        std::string path = Join(dir, "out.jpg");
        ASSERT_TRUE(SaveJpegFile(path.c_str(), bitmap, 100, progressive, 0));
        Decoded d = DecodeIndependently(path);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.progressive, progressive != FALSE);
        EXPECT_TRUE(d.jfif);
        // One table for brightness and one for the two colour components.
        ASSERT_EQ(d.tables.size(), 2u);
        // At quality 100 libjpeg scales its standard tables by 0 and raises each entry to the
        // minimum of 1, so 64 ones are expected in both tables.
        for (const std::vector<unsigned>& table : d.tables)
            EXPECT_EQ(table, std::vector<unsigned>(DCTSIZE2, 1)) << "quality 100 quantizes nothing";
        // The file's first scanline is the picture's top row.
        Picture seen;
        seen.width = d.width, seen.height = d.height;
        // Reorders the decoded rows into B, G, R, A so that ExpectQuarters can check them. It
        // compares neither alpha nor the bit depth, which stays unset here.
        for (size_t i = 0; i < d.rgb.size(); i += 3)
            seen.bgra.insert(seen.bgra.end(), {d.rgb[i + 2], d.rgb[i + 1], d.rgb[i], 255});
        ExpectQuarters(seen, 3);
        // Baseline means a SOF0 frame, progressive a SOF2.
        std::vector<uint8_t> bytes = ReadBytes(path);
        bool sof0 = false, sof2 = false;
        // Within compressed image data a 0xFF byte is followed by a stuffed zero, so that data
        // cannot be mistaken for a frame marker.
        for (size_t i = 0; i + 1 < bytes.size(); i++) {
            sof0 |= bytes[i] == 0xFF && bytes[i + 1] == 0xC0;
            sof2 |= bytes[i] == 0xFF && bytes[i + 1] == 0xC2;
        }
        EXPECT_EQ(sof0, !progressive);
        EXPECT_EQ(sof2, progressive != FALSE);
    }
    DeleteObject(bitmap);
}

TEST(JpegSave, QualityOutsideOneToHundredIsClampedToTheNearestEnd)
{
    std::string dir = FreshDir("jpeg-quality");
    HBITMAP bitmap = MakeBitmap(16, 16, 24, Pattern(16, 16, false));
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    // Gives each quality a file of its own and returns its bytes. It uses EXPECT because a fatal
    // ASSERT cannot be used in a function that returns a value.
    auto saved = [&](int quality) {
        std::string path = Join(dir, "q" + std::to_string(quality) + ".jpg");
        EXPECT_TRUE(SaveJpegFile(path.c_str(), bitmap, quality, FALSE, 0));
        return ReadBytes(path);
    };
    EXPECT_EQ(saved(150), saved(100));
    EXPECT_EQ(saved(-5), saved(1));
    // Without this check, a saver that ignored quality altogether would pass the two comparisons
    // above.
    EXPECT_NE(saved(1), saved(100));
    DeleteObject(bitmap);
}

TEST(JpegSave, ResolutionIsWrittenInWholeDotsPerInch)
{
    struct Case {
        // 72.009 and 96.012 are 2835 and 3780 dots per metre times 0.0254, and have to come out as
        // plain 72 and 96. 71.5 becomes 72, which rules out truncation. 0 means no resolution and
        // is written as unit 0 with a density of 1 x 1.
        float dpi;
        int unit, density;
    } cases[] = {
        {72.009f, 1, 72},
        {96.012f, 1, 96},
        {300.0f, 1, 300},
        {71.5f, 1, 72},
        {0.0f, 0, 1},
    };
    std::string dir = FreshDir("jpeg-save-dpi");
    HBITMAP bitmap = MakeBitmap(8, 8, 24, Pattern(8, 8, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        std::string path = Join(dir, "dpi.jpg");
        ASSERT_TRUE(SaveJpegFile(path.c_str(), bitmap, 90, FALSE, c.dpi));
        Decoded d = DecodeIndependently(path);
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(d.jfif);
        EXPECT_EQ(d.unit, c.unit);
        EXPECT_EQ(d.xDensity, c.density);
        EXPECT_EQ(d.yDensity, c.density);
    }
    DeleteObject(bitmap);
}

TEST(JpegSave, AlphaIsIgnoredAndOtherDepthsAreReadAt24Bits)
{
    std::string dir = FreshDir("jpeg-alpha");
    HBITMAP opaque = MakeBitmap(32, 32, 24, QuartersBgra(32, 32, false));
    HBITMAP withAlpha = MakeBitmap(32, 32, 32, QuartersBgra(32, 32, true));
    ASSERT_NE(opaque, (HBITMAP)NULL);
    ASSERT_NE(withAlpha, (HBITMAP)NULL);
    std::string a = Join(dir, "24.jpg"), b = Join(dir, "32.jpg");
    // Both files get the same quality, progression and resolution, so the alpha channel and bit
    // depth of the source are all that could make their bytes differ.
    ASSERT_TRUE(SaveJpegFile(a.c_str(), opaque, 100, FALSE, 72));
    ASSERT_TRUE(SaveJpegFile(b.c_str(), withAlpha, 100, FALSE, 72));
    EXPECT_EQ(ReadBytes(a), ReadBytes(b));
    DeleteObject(opaque);
    DeleteObject(withAlpha);

    // A grey 8-bit bitmap comes out grey, and loads back the same size.
    std::vector<uint8_t> grey = Pattern(10, 6, false);
    HBITMAP palette = MakeBitmap(10, 6, 8, grey);
    std::string c = Join(dir, "8.jpg");
    ASSERT_TRUE(SaveJpegFile(c.c_str(), palette, 100, FALSE, 0));
    DeleteObject(palette);
    float dpi = -1;
    HBITMAP back = LoadJpegFile(c.c_str(), &dpi);
    ASSERT_NE(back, (HBITMAP)NULL);
    Picture got = ReadPicture(back);
    DeleteObject(back);
    ASSERT_EQ(got.width, 10);
    ASSERT_EQ(got.height, 6);
    EXPECT_EQ(dpi, 0.0f);
    // Each step is one pixel of four bytes. The loaded red is compared with the pattern's green
    // byte, within 3 levels for JPEG's rounding.
    for (size_t i = 0; i < got.bgra.size(); i += 4)
        ASSERT_NEAR(got.bgra[i + 2], grey[i + 1], 3) << "pixel " << i / 4;
}

}  // namespace
