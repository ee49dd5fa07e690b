// The PNG loader and saver: every colour type and depth in, RGB or RGBA out,
// resolution both ways, and clean refusals. Fixtures are written with libpng
// itself; saved files are read back with libpng's own simplified reader.
#include "codecs/codecs.h"
#include "codecs/progress.h"
#include "tests/codecs/codec_files.h"

#include <png.h>
#include <setjmp.h>
#include <zlib.h>

#include <gtest/gtest.h>

using namespace codectest;

namespace {

// One PNG to write: rows of samples as the file stores them, before packing.
struct PngFixture {
    // Thirteen pixels do not fill whole bytes at low depths: 13 bits at depth 1, 26 at depth 2 and
    // 52 at depth 4, so the packed rows end in a partly used byte.
    int width = 13;
    int height = 11;
    int depth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    bool interlace = false;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;  // tRNS of a palette file
    bool colourKey = false;              // tRNS of a grey or RGB file
    // Holds samples at the file's own depth, not reduced to 8 bits. Grey files use the gray
    // member, RGB files use red, green and blue.
    png_color_16 key = {};
    png_uint_32 gamma = 0;               // gAMA in 1/100000, 0 for none
    bool phys = false;
    // Written for both axes, and only when phys is set.
    png_uint_32 density = 0;
    int unit = PNG_RESOLUTION_METER;
    // Left empty, WritePngFixture fills its own copy. A test that needs to know the pixels must
    // fill this first. Channels are interleaved, so channel c of pixel x is at x * channels + c.
    std::vector<std::vector<unsigned>> samples;  // per row: channels × width values
};

// Gives the number of values per pixel in a fixture row. FillSamples and ExpectedPixel both rely
// on it, so they agree on the row layout.
int Channels(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette indices
    }
}

// Sample c of pixel (x, y): varied, within the depth, different across rows,
// columns and channels.
unsigned SampleAt(int depth, int x, int y, int c)
{
    // The steps change both bytes of the sample, so keeping the wrong byte shows up. Pixel (1, 0)
    // in channel 0 gives 4399, or 0x112F, whose high byte is 0x11.
    if (depth == 16)
        return (unsigned)(x * 4099 + y * 771 + c * 20011 + 300) & 0xFFFF;
    // The modulus keeps the value within the depth: at depth 2, pixel (1, 1) in channel 0 gives 9
    // % 4 = 1. For palette files it also keeps the index below 1 << depth.
    return (unsigned)(x * 5 + y * 3 + c * 7 + 1) % (1u << depth);
}

// Colour type, depth and size must be set before this call, as they fix the number and range of
// the samples. Existing samples are replaced.
void FillSamples(PngFixture* f)
{
    int channels = Channels(f->colourType);
    f->samples.assign(f->height, std::vector<unsigned>());
    for (int y = 0; y < f->height; y++)
        for (int x = 0; x < f->width; x++)
            for (int c = 0; c < channels; c++)
                f->samples[y].push_back(SampleAt(f->depth, x, y, c));
}

// Turns one row of samples into PNG's byte layout: 16-bit samples high byte first, samples under 8
// bits packed from the top bit of each byte downwards.
std::vector<png_byte> PackRow(const std::vector<unsigned>& samples, int depth)
{
    std::vector<png_byte> row;
    if (depth == 16) {
        for (unsigned s : samples) {
            row.push_back((png_byte)(s >> 8));
            row.push_back((png_byte)s);
        }
    } else if (depth == 8) {
        for (unsigned s : samples)
            row.push_back((png_byte)s);
    } else {
        // Rounds up to whole bytes, so 13 samples at depth 2 take (26 + 7) / 8 = 4. The bytes must
        // start at zero because the samples are ORed in.
        row.assign((samples.size() * depth + 7) / 8, 0);
        // At depth 2, sample 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4.
        for (size_t i = 0; i < samples.size(); i++)
            row[i * depth / 8] |= (png_byte)(samples[i] << (8 - depth - (i * depth) % 8));
    }
    return row;
}

// Kept apart from WritePngFixture so that the frame libpng jumps back to holds no C++ objects with
// destructors. The caller owns the structures, the file and the rows, and releases them whether
// this returns 1 or 0.
int WritePngRows(png_structp png, png_infop info, FILE* file, const PngFixture* f,
                 std::vector<png_bytep>* rows)
{
    // A libpng error in any call below lands here a second time with a nonzero value, and the
    // function reports failure.
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_init_io(png, file);
    // The header is set first because libpng checks the palette and tRNS against its colour type
    // and depth.
    png_set_IHDR(png, info, f->width, f->height, f->depth, f->colourType,
                 f->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!f->palette.empty())
        png_set_PLTE(png, info, f->palette.data(), (int)f->palette.size());
    if (!f->paletteAlpha.empty())
        png_set_tRNS(png, info, f->paletteAlpha.data(), (int)f->paletteAlpha.size(), NULL);
    if (f->colourKey)
        png_set_tRNS(png, info, NULL, 0, &f->key);
    if (f->gamma)
        png_set_gAMA_fixed(png, info, f->gamma);
    if (f->phys)
        png_set_pHYs(png, info, f->density, f->density, f->unit);
    png_write_info(png, info);
    // Takes full-size rows even for Adam7; libpng picks out the pixels of each pass itself.
    png_write_image(png, rows->data());
    png_write_end(png, info);
    return 1;
}

// Takes the fixture by value, so samples generated here never reach the caller. Returns false if
// the file cannot be opened, libpng reports an error or closing fails.
bool WritePngFixture(const std::string& path, PngFixture f)
{
    if (f.samples.empty())
        FillSamples(&f);
    std::vector<std::vector<png_byte>> packed;
    for (auto& r : f.samples)
        packed.push_back(PackRow(r, f.depth));
    // These pointers borrow the buffers in packed, which must stay alive and unchanged until the
    // rows are written.
    std::vector<png_bytep> rows;
    for (auto& r : packed)
        rows.push_back(r.data());
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    int ok = WritePngRows(png, info, file, &f, &rows);
    png_destroy_write_struct(&png, &info);
    // fclose stands first so that the file is closed even when writing failed. Its result counts
    // too, since buffered bytes may only reach the disk here.
    return fclose(file) == 0 && ok;
}

// Green falls by one per entry, so up to 256 entries are all different and a wrong index shows.
// Red and blue wrap at 256: blue of entry 37 is 261, stored as 5.
std::vector<png_color> TestPalette(int entries)
{
    std::vector<png_color> palette;
    for (int i = 0; i < entries; i++)
        palette.push_back(png_color{(png_byte)(i * 3 + 1), (png_byte)(255 - i), (png_byte)(i * 7 + 2)});
    return palette;
}

// What the loader must give for pixel (x, y) of a fixture without gamma.
void ExpectedPixel(const PngFixture& f, int x, int y, uint8_t out[4])
{
    // Works from the fixture's unpacked samples, so the expected value does not depend on libpng's
    // own conversions.
    int channels = Channels(f.colourType);
    const unsigned* s = &f.samples[y][(size_t)x * channels];
    // Brings a sample to 8 bits. Depth 16 keeps the high byte without rounding; low depths stretch
    // to the full range, so 1 at depth 2 becomes 255 / 3 = 85 and 7 at depth 4 becomes 119.
    auto eight = [&](unsigned v) -> uint8_t {
        if (f.depth == 16) return (uint8_t)(v >> 8);
        if (f.depth < 8) return (uint8_t)(v * 255 / ((1u << f.depth) - 1));
        return (uint8_t)v;
    };
    uint8_t r, g, b, a = 255;
    switch (f.colourType) {
    case PNG_COLOR_TYPE_PALETTE: {
        const png_color& c = f.palette[s[0]];
        r = c.red, g = c.green, b = c.blue;
        // tRNS may list fewer alphas than the palette has entries; an index past its end keeps the
        // opaque 255.
        if (s[0] < f.paletteAlpha.size())
            a = f.paletteAlpha[s[0]];
        break;
    }
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        r = g = b = eight(s[0]);
        if (f.colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            a = eight(s[1]);
        // The key is compared with the stored sample, not the 8-bit result. At depth 16 a grey
        // that shares only the key's high byte therefore stays opaque.
        if (f.colourKey && s[0] == f.key.gray)
            a = 0;
        break;
    default:
        r = eight(s[0]), g = eight(s[1]), b = eight(s[2]);
        if (f.colourType == PNG_COLOR_TYPE_RGB_ALPHA)
            a = eight(s[3]);
        // All three channels must match the key; one or two equal channels leave the pixel opaque.
        if (f.colourKey && s[0] == f.key.red && s[1] == f.key.green && s[2] == f.key.blue)
            a = 0;
        break;
    }
    // Blue comes first, the order in which Picture keeps its pixels, so the test can compare four
    // bytes at once.
    out[0] = b, out[1] = g, out[2] = r, out[3] = a;
}

struct ColourCase {
    const char* name;
    int colourType;
    int depth;
    bool interlace;
    int tRNS;  // 0 none, 1 a colour key (grey or RGB), 2 palette alphas
    // 32 where the file has an alpha channel or a tRNS chunk, 24 for all the rest, whatever the
    // source depth.
    int expectedBits;
};

// Interlaced rows repeat a few of the plain kinds, so a loader that handles only one pass over the
// image fails here. The name appears in the trace of a failing case.
const ColourCase kColourCases[] = {
    {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, 0, 24},
    {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, 0, 24},
    {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, 0, 24},
    {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, 0, 24},
    {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, 0, 24},
    {"grey 2 with tRNS", PNG_COLOR_TYPE_GRAY, 2, false, 1, 32},
    {"grey 8 with tRNS", PNG_COLOR_TYPE_GRAY, 8, false, 1, 32},
    {"grey 16 with tRNS", PNG_COLOR_TYPE_GRAY, 16, false, 1, 32},
    {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 0, 32},
    {"grey and alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 0, 32},
    {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false, 0, 24},
    {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false, 0, 24},
    {"RGB 8 with tRNS", PNG_COLOR_TYPE_RGB, 8, false, 1, 32},
    {"RGB 16 with tRNS", PNG_COLOR_TYPE_RGB, 16, false, 1, 32},
    {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0, 32},
    {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 0, 32},
    {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, 0, 24},
    {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, 0, 24},
    {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, 0, 24},
    {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, 0, 24},
    {"palette 4 with tRNS", PNG_COLOR_TYPE_PALETTE, 4, false, 2, 32},
    {"palette 8 with tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, 2, 32},
    {"interlaced grey 2", PNG_COLOR_TYPE_GRAY, 2, true, 0, 24},
    {"interlaced RGB 8", PNG_COLOR_TYPE_RGB, 8, true, 0, 24},
    {"interlaced palette 4 with tRNS", PNG_COLOR_TYPE_PALETTE, 4, true, 2, 32},
    {"interlaced RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, 0, 32},
};

TEST(PngLoad, EveryColourTypeAndDepthLoadsUprightAsRgbOrRgba)
{
    std::string dir = FreshDir("png-colour");
    for (const ColourCase& c : kColourCases) {
        SCOPED_TRACE(c.name);
        PngFixture f;
        f.colourType = c.colourType;
        f.depth = c.depth;
        f.interlace = c.interlace;
        // Filled here rather than by WritePngFixture, because the colour key below and
        // ExpectedPixel both read these samples. It must follow the depth and colour type.
        FillSamples(&f);
        if (c.colourType == PNG_COLOR_TYPE_PALETTE)
            f.palette = TestPalette(1 << c.depth);
        // At depth 4 this makes 14 alphas, 0, 37, 74 and so on. Indices 14 and 15 both occur in
        // the samples and must load opaque.
        if (c.tRNS == 2) {
            // Fewer alphas than entries: the entries beyond stay opaque.
            for (int i = 0; i < (1 << c.depth) - 2; i++)
                f.paletteAlpha.push_back((png_byte)(i * 37 % 256));
        }
        // More pixels than the first may match. In "grey 2 with tRNS" the key is 1, and pixel (1,
        // 1) also has 9 % 4 = 1, so it must turn transparent as well.
        if (c.tRNS == 1) {
            // The key is the colour of pixel (0, 0).
            f.colourKey = true;
            const unsigned* s = &f.samples[0][0];
            if (c.colourType == PNG_COLOR_TYPE_GRAY)
                f.key.gray = (png_uint_16)s[0];
            else
                f.key.red = (png_uint_16)s[0], f.key.green = (png_uint_16)s[1], f.key.blue = (png_uint_16)s[2];
        }
        std::string path = Join(dir, "case.png");
        ASSERT_TRUE(WritePngFixture(path, f));

        // Starts at a value no file gives, so the later check for 0 proves that the loader sets
        // the resolution even when there is no pHYs.
        float dpi = -1;
        HBITMAP bitmap = LoadPngFile(path.c_str(), &dpi);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        Picture got = ReadPicture(bitmap);
        DeleteObject(bitmap);
        EXPECT_EQ(got.bits, c.expectedBits);
        // Both sizes are fatal checks because the loop below indexes the loaded pixels by the
        // fixture's width and height.
        ASSERT_EQ(got.width, f.width);
        ASSERT_EQ(got.height, f.height);
        EXPECT_EQ(dpi, 0.0f);
        int wrong = 0;
        for (int y = 0; y < f.height; y++) {
            for (int x = 0; x < f.width; x++) {
                uint8_t want[4];
                ExpectedPixel(f, x, y, want);
                // The counter moves only on a mismatch, and only the first one is reported in
                // detail, so a broken case does not print up to 143 failures.
                if (memcmp(want, &got.bgra[((size_t)y * f.width + x) * 4], 4) != 0 && wrong++ == 0)
                    ADD_FAILURE() << "first wrong pixel at " << x << ", " << y;
            }
        }
        EXPECT_EQ(wrong, 0);
        // Also checks that the loader has let go of the file, whose name the next case uses again.
        EXPECT_TRUE(DeleteIfClosed(path));
    }
}

// An interlaced load counts every row libpng hands over, pass by pass, and
// ends with its count at the whole it announced; in a picture too narrow or
// too short for some passes those passes give no rows.
TEST(PngLoad, InterlacedProgressEndsAtItsWhole)
{
    std::string dir = FreshDir("png-interlaced-progress");
    const struct {
        int width, height;
    } sizes[] = {{13, 11}, {1, 1}, {1, 9}, {2, 5}, {4, 4}, {5, 3}, {64, 61}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        PngFixture f;
        f.width = size.width;
        f.height = size.height;
        f.interlace = true;
        std::string path = Join(dir, "interlaced.png");
        ASSERT_TRUE(WritePngFixture(path, f));
        CodecProgress progress = {};
        SetThreadCodecProgress(&progress);
        float dpi;
        HBITMAP bitmap = LoadPngFile(path.c_str(), &dpi);
        SetThreadCodecProgress(NULL);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        DeleteObject(bitmap);
        EXPECT_GE(progress.total, size.height);
        EXPECT_EQ(progress.done, progress.total);
    }
}

TEST(PngLoad, ResolutionComesFromPhysInPixelsPerMetre)
{
    // The expected value is pixels per metre times 0.0254: 2835 gives 72.009 and 3780 gives
    // 96.012. With an unknown unit pHYs states only the pixel's shape, so the result is 0, the
    // same as without the chunk.
    struct Case {
        bool phys;
        png_uint_32 density;
        int unit;
        float dpi;
    } cases[] = {
        {true, 2835, PNG_RESOLUTION_METER, 72.00900268554688f},
        {true, 3780, PNG_RESOLUTION_METER, 96.012f},
        {true, 11811, PNG_RESOLUTION_METER, (float)(11811 * 2.54 * 0.01)},
        {true, 2835, PNG_RESOLUTION_UNKNOWN, 0.0f},
        {false, 0, 0, 0.0f},
    };
    std::string dir = FreshDir("png-dpi");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.density << " unit " << c.unit);
        PngFixture f;
        f.phys = c.phys;
        f.density = c.density;
        f.unit = c.unit;
        std::string path = Join(dir, "dpi.png");
        ASSERT_TRUE(WritePngFixture(path, f));
        float dpi = -1;
        HBITMAP bitmap = LoadPngFile(path.c_str(), &dpi);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        DeleteObject(bitmap);
        // An exact comparison, so a change in the loader's order of arithmetic or rounding can
        // fail it even when the result looks the same in print.
        EXPECT_EQ(dpi, c.dpi);
    }
}

TEST(PngLoad, FileGammaIsCorrectedForTheScreen)
{
    // Grey 128 everywhere: a file gamma of 1.0 shown on a 2.2 screen lifts it
    // to 255 × (128 / 255)^(1 / 2.2) = 186; the usual 1/2.2, or none, keeps it.
    struct Case {
        png_uint_32 gamma;
        uint8_t grey;
    } cases[] = {{100000, 186}, {45455, 128}, {0, 128}};
    std::string dir = FreshDir("png-gamma");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        PngFixture f;
        f.colourType = PNG_COLOR_TYPE_GRAY;
        f.gamma = c.gamma;
        // Filled by hand so that WritePngFixture does not put its varied pattern here.
        f.samples.assign(f.height, std::vector<unsigned>(f.width, 128));
        std::string path = Join(dir, "gamma.png");
        ASSERT_TRUE(WritePngFixture(path, f));
        float dpi;
        HBITMAP bitmap = LoadPngFile(path.c_str(), &dpi);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        Picture got = ReadPicture(bitmap);
        DeleteObject(bitmap);
        // The blue byte of the first pixel. The next check takes the red byte of the last one, two
        // from the end because alpha comes last, so both ends of the picture are covered.
        EXPECT_EQ(got.bgra[0], c.grey);
        EXPECT_EQ(got.bgra[got.bgra.size() - 2], c.grey);
    }
}

// A chunk with its length and CRC.
void AppendChunk(std::vector<uint8_t>* file, const char* type, const std::vector<uint8_t>& body)
{
    // PNG stores its numbers with the high byte first, whatever the order of the machine.
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            file->push_back((uint8_t)(v >> s));
    };
    // The length counts the body alone, without the type or the CRC.
    be32((uint32_t)body.size());
    // Marks the type's first byte, since the CRC covers type and body but not the length before
    // them.
    size_t start = file->size();
    file->insert(file->end(), type, type + 4);
    file->insert(file->end(), body.begin(), body.end());
    be32((uint32_t)crc32(0, file->data() + start, (uInt)(file->size() - start)));
}

// Builds a file with correct chunk framing and CRCs around any header values, so a refusal must
// come from the size or the image data and not from a checksum.
std::vector<uint8_t> HeaderOnlyPng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType)
{
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Thirteen bytes: width, height, depth and colour type, then zeros for compression method,
    // filter method and no interlacing.
    std::vector<uint8_t> ihdr = {(uint8_t)(width >> 24), (uint8_t)(width >> 16), (uint8_t)(width >> 8), (uint8_t)width,
                                 (uint8_t)(height >> 24), (uint8_t)(height >> 16), (uint8_t)(height >> 8), (uint8_t)height,
                                 depth, colourType, 0, 0, 0};
    AppendChunk(&file, "IHDR", ihdr);
    // A little image data that inflates to far less than the header claims.
    uint8_t raw[64] = {};
    // Passed to compress as the room available and changed by it to the bytes used, hence the
    // resize afterwards. 128 is ample for 64 input bytes.
    uLongf size = 128;
    std::vector<uint8_t> idat(size);
    compress(idat.data(), &size, raw, sizeof(raw));
    idat.resize(size);
    AppendChunk(&file, "IDAT", idat);
    AppendChunk(&file, "IEND", {});
    return file;
}

TEST(PngLoad, RefusesBrokenAndForeignFilesCleanly)
{
    std::string dir = FreshDir("png-bad");
    std::string good = Join(dir, "good.png");
    PngFixture f;
    f.width = 64;
    f.height = 64;
    f.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    ASSERT_TRUE(WritePngFixture(good, f));
    std::vector<uint8_t> whole = ReadBytes(good);
    // Makes sure the fixed offsets and the cuts below fall inside the file.
    ASSERT_GT(whole.size(), 200u);
    std::vector<uint8_t> badCrc = whole;
    // The signature takes 8 bytes, length and type 8 more and the IHDR body 13, so its CRC starts
    // at byte 29.
    badCrc[29] ^= 1;  // the IHDR's CRC

    // Each cut ends at a known place: 8 bytes are the signature, 20 end after the width in IHDR,
    // and 12 off the end remove exactly the empty IEND chunk, leaving all the image data. The 64k
    // square would need 2^34 bytes of pixels, more than a 32-bit size can count.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"signature only", std::vector<uint8_t>(whole.begin(), whole.begin() + 8)},
        {"cut inside IHDR", std::vector<uint8_t>(whole.begin(), whole.begin() + 20)},
        {"cut inside the image data", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)},
        {"cut before IEND", std::vector<uint8_t>(whole.begin(), whole.end() - 12)},
        {"damaged IHDR", badCrc},
        {"zero width", HeaderOnlyPng(0, 10, 8, 2)},
        {"64k x 64k RGBA", HeaderOnlyPng(65536, 65536, 8, 6)},
        {"2^31-1 x 1", HeaderOnlyPng(0x7FFFFFFF, 1, 8, 2)},
        {"text", std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o', '\n'})},
        {"a JPEG", std::vector<uint8_t>({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xD9})},
        {"a TIFF", std::vector<uint8_t>({'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Join(dir, "bad.png");
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        float dpi = 0;
        EXPECT_EQ(LoadPngFile(path.c_str(), &dpi), (HBITMAP)NULL);
        // The failure paths must close the file too. All cases share one name, so each has to be
        // gone before the next is written.
        EXPECT_TRUE(DeleteIfClosed(path)) << "the file was left open";
    }
    float dpi;
    EXPECT_EQ(LoadPngFile(Join(dir, "missing.png").c_str(), &dpi), (HBITMAP)NULL);
}

// ---- Saving ----------------------------------------------------------------

struct Chunk {
    std::string type;
    // The data alone; the length and CRC around it are not kept.
    std::vector<uint8_t> body;
};

// Walks the chunks after the 8-byte signature without checking the signature or any CRC. A file
// too short for a chunk gives an empty list, so callers test for that before they look at the
// first entry.
std::vector<Chunk> ChunksOf(const std::vector<uint8_t>& file)
{
    std::vector<Chunk> chunks;
    size_t pos = 8;
    // Twelve bytes of length, type and CRC are the least a chunk can take, as IEND does.
    while (pos + 12 <= file.size()) {
        uint32_t length = (uint32_t)file[pos] << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3];
        // A chunk that claims more than the file holds ends the walk; those before it are still
        // returned.
        if (pos + 12 + length > file.size())
            break;
        Chunk c;
        c.type.assign((const char*)&file[pos + 4], 4);
        c.body.assign(file.begin() + pos + 8, file.begin() + pos + 8 + length);
        chunks.push_back(c);
        pos += 12 + length;
    }
    return chunks;
}

// Does not check the range: the caller must know that four bytes exist from at onwards.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t)b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// The saved file read by libpng's simplified reader, as B, G, R, A rows from the top.
bool DecodeIndependently(const std::string& path, Picture* out)
{
    png_image image = {};
    // libpng's simplified reader refuses an image structure whose version is not set.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Must be chosen after the header is read and before the size is computed, since
    // PNG_IMAGE_SIZE depends on it. BGRA matches the byte order of Picture, so the results compare
    // directly.
    image.format = PNG_FORMAT_BGRA;
    out->width = image.width;
    out->height = image.height;
    out->bgra.resize(PNG_IMAGE_SIZE(image));
    // A stride of 0 means rows without gaps, top row first. No background is given because the
    // alpha channel is kept.
    bool ok = png_image_finish_read(&image, NULL, out->bgra.data(), 0, NULL) != 0;
    png_image_free(&image);
    return ok;
}

TEST(PngSave, WritesHeaderSbitAndPhysThenTheImage)
{
    // Densities are dpi / 0.0254 rounded to the nearest: 72 gives 2834.6, so 2835, and 96 gives
    // 3779.5, so 3780. A 32-bit bitmap is expected as RGBA even if every pixel is opaque, and an
    // 8-bit one as RGB.
    struct Case {
        const char* name;
        int bits;
        bool alpha;
        float dpi;
        int colourType;
        std::vector<uint8_t> sbit;
        uint32_t density;  // 0: no pHYs
    } cases[] = {
        {"24 bits at 72 dpi", 24, false, 72.0f, 2, {8, 8, 8}, 2835},
        {"24 bits at 96 dpi", 24, false, 96.0f, 2, {8, 8, 8}, 3780},
        {"32 bits with alpha at 72.009 dpi", 32, true, 72.009f, 6, {8, 8, 8, 8}, 2835},
        {"32 bits, all opaque, at 300 dpi", 32, false, 300.0f, 6, {8, 8, 8, 8}, 11811},
        {"32 bits without resolution", 32, true, 0.0f, 6, {8, 8, 8, 8}, 0},
        {"8 bits without resolution", 8, false, 0.0f, 2, {8, 8, 8}, 0},
    };
    std::string dir = FreshDir("png-save");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HBITMAP bitmap = MakeBitmap(5, 3, c.bits, Pattern(5, 3, c.alpha));
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        std::string path = Join(dir, "out.png");
        // Not fatal, so the bitmap is still deleted when saving fails.
        EXPECT_TRUE(SavePngFile(path.c_str(), bitmap, c.dpi));
        DeleteObject(bitmap);

        std::vector<Chunk> chunks = ChunksOf(ReadBytes(path));
        // Runs of the same type are folded into one entry, as the image data may be split over
        // several IDAT chunks.
        std::vector<std::string> types;
        for (const Chunk& k : chunks)
            if (types.empty() || types.back() != k.type)
                types.push_back(k.type);
        std::vector<std::string> expected = {"IHDR", "sBIT"};
        // PNG wants pHYs ahead of the image data, so its place in the list matters as well as its
        // presence.
        if (c.density)
            expected.push_back("pHYs");
        expected.push_back("IDAT");
        expected.push_back("IEND");
        EXPECT_EQ(types, expected);
        ASSERT_FALSE(chunks.empty());
        const std::vector<uint8_t>& ihdr = chunks[0].body;
        // Guards the fixed offsets below, the last of which is byte 12.
        ASSERT_EQ(ihdr.size(), 13u);
        EXPECT_EQ(Be32(ihdr, 0), 5u);
        EXPECT_EQ(Be32(ihdr, 4), 3u);
        EXPECT_EQ(ihdr[8], 8);              // bit depth
        EXPECT_EQ(ihdr[9], c.colourType);
        EXPECT_EQ(ihdr[12], 0);             // not interlaced
        for (const Chunk& k : chunks) {
            if (k.type == "sBIT") {
                EXPECT_EQ(k.body, c.sbit);
            }
            if (k.type == "pHYs") {
                // Two four-byte densities and one unit byte; the size is checked before they are
                // read.
                ASSERT_EQ(k.body.size(), 9u);
                EXPECT_EQ(Be32(k.body, 0), c.density);
                EXPECT_EQ(Be32(k.body, 4), c.density);
                EXPECT_EQ(k.body[8], 1);    // per metre
            }
        }
    }
}

TEST(PngSave, SavedPicturesReadBackTheSame)
{
    struct Case {
        const char* name;
        int bits;
        bool alpha;
        // Depth after reloading: RGB files come back at 24 bits, so the 8-bit and 1-bit sources do
        // not regain their palette.
        int loadedBits;
    } cases[] = {
        {"24 bits", 24, false, 24},
        {"32 bits with alpha", 32, true, 32},
        {"32 bits, all opaque", 32, false, 32},
        {"8-bit palette", 8, false, 24},
        {"1 bit", 1, false, 24},
    };
    std::string dir = FreshDir("png-roundtrip");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = 13, height = 7;
        HBITMAP bitmap = MakeBitmap(width, height, c.bits, Pattern(width, height, c.alpha));
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        // What the bitmap holds, as the platform reads it out at 24 or 32 bits.
        Picture original;
        // Below 24 bits the expected picture is built from the pattern's green byte: used as the
        // grey at 8 bits, and cut at 128 for 1 bit, so 127 turns black and 128 white. Alpha is 255
        // throughout.
        if (c.bits >= 24) {
            original = ReadPicture(bitmap);
        } else {
            std::vector<uint8_t> pattern = Pattern(width, height, false);
            original.width = width, original.height = height;
            for (size_t i = 0; i < pattern.size(); i += 4) {
                uint8_t grey = c.bits == 1 ? (pattern[i + 1] >= 128 ? 255 : 0) : pattern[i + 1];
                original.bgra.insert(original.bgra.end(), {grey, grey, grey, 255});
            }
        }
        std::string path = Join(dir, "round.png");
        ASSERT_TRUE(SavePngFile(path.c_str(), bitmap, 96.0f));
        DeleteObject(bitmap);

        // Another reader sees the picture upright, colours and alpha in place.
        Picture independent;
        // Without a second reader, a saver and loader that both flipped the rows or swapped red
        // and blue would cancel out and pass.
        ASSERT_TRUE(DecodeIndependently(path, &independent));
        EXPECT_EQ(independent.bgra, original.bgra);

        float dpi = 0;
        HBITMAP loaded = LoadPngFile(path.c_str(), &dpi);
        ASSERT_NE(loaded, (HBITMAP)NULL);
        Picture back = ReadPicture(loaded);
        DeleteObject(loaded);
        EXPECT_EQ(back.bits, c.loadedBits);
        EXPECT_EQ(back.bgra, original.bgra);
        // Whole pixels per metre cannot hold 96 dpi exactly, so the resolution does not come back
        // as the 96 that was saved.
        EXPECT_EQ(dpi, 96.012f);  // 3780 per metre
    }
}

// PNG allows 2^31 - 1 pixels across and down; libpng's writer would stop at
// a million unless told otherwise. A picture just past that in either
// direction is saved whole and reads back the same.
TEST(PngSave, PicturesOverAMillionPixelsAcrossOrDownAreSaved)
{
    // One case stretches a single row to 4,000,004 bytes of pixels, the other needs 1,000,001
    // rows, so the width and height limits are tested apart.
    static const struct {
        const char* name;
        int width, height, bits;
    } kCases[] = {
        {"1,000,001 across, RGBA", 1000001, 1, 32},
        {"1,000,001 down, RGB", 1, 1000001, 24},
    };
    std::string dir = FreshDir("png-million");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HBITMAP bitmap = MakeBitmap(c.width, c.height, c.bits, Pattern(c.width, c.height, c.bits == 32));
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        Picture original = ReadPicture(bitmap);
        std::string path = Join(dir, "out.png");
        ASSERT_TRUE(SavePngFile(path.c_str(), bitmap, 0));
        DeleteObject(bitmap);

        std::vector<Chunk> chunks = ChunksOf(ReadBytes(path));
        ASSERT_FALSE(chunks.empty());
        // Read from the file itself, so a size that was cut down on saving is caught before the
        // loader comes into play.
        EXPECT_EQ(Be32(chunks[0].body, 0), (uint32_t)c.width);
        EXPECT_EQ(Be32(chunks[0].body, 4), (uint32_t)c.height);
        float dpi = -1;
        HBITMAP loaded = LoadPngFile(path.c_str(), &dpi);
        ASSERT_NE(loaded, (HBITMAP)NULL);
        Picture back = ReadPicture(loaded);
        DeleteObject(loaded);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        // Compared as a plain bool, so a mismatch does not print from buffers of about four
        // million bytes.
        EXPECT_TRUE(back.bgra == original.bgra);
    }
}

// Fractional resolutions, as a TIFF's rational gives them, come out as the
// same pixels per metre in a PNG's pHYs as in a BMP's header. 1982/3 dpi is
// the case where a sum begun in single precision gives 26011.
TEST(PngSave, PhysMatchesTheBmpSaverForFractionalResolutions)
{
    // For the first row, 660.667 / 0.0254 is about 26010.499, just under the half where rounding
    // would go up. That is why a tiny single-precision error is enough to change the result.
    static const struct {
        float dpi;
        uint32_t density;  // 0: only compared with the BMP saver
    } kCases[] = {
        {1982.0f / 3.0f, 26010},
        {72.009f, 2835},
        {299.99f, 0},
        {118.11f * 2.54f, 0},
        {0.5f, 0},
        {1234.5678f, 0},
    };
    std::string dir = FreshDir("png-phys-bmp");
    // One bitmap serves all the cases and both savers, and is deleted after the loop.
    HBITMAP bitmap = MakeBitmap(3, 2, 24, Pattern(3, 2, false));
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    std::string png = Join(dir, "out.png"), bmp = Join(dir, "out.bmp");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.dpi);
        ASSERT_TRUE(SavePngFile(png.c_str(), bitmap, c.dpi));
        ASSERT_TRUE(SaveBmpFile(bmp.c_str(), bitmap, c.dpi));
        std::vector<uint8_t> header = ReadBytes(bmp);
        // Covers both resolution fields of the BMP header, at bytes 38 to 41 and 42 to 45.
        ASSERT_GE(header.size(), 46u);
        // The horizontal pixels per metre, low byte first, unlike the PNG value read by Be32.
        uint32_t bmpDensity = header[38] | (header[39] << 8) | (header[40] << 16) | ((uint32_t)header[41] << 24);
        // Stays 0 if pHYs is absent or has the wrong size, which then fails against a nonzero BMP
        // value.
        uint32_t pngDensity = 0;
        for (const Chunk& k : ChunksOf(ReadBytes(png)))
            if (k.type == "pHYs" && k.body.size() == 9)
                pngDensity = Be32(k.body, 0);
        EXPECT_EQ(pngDensity, bmpDensity);
        // Rows with 0 only need the two savers to agree; the others also pin the number, so both
        // cannot be wrong in the same way.
        if (c.density) {
            EXPECT_EQ(pngDensity, c.density);
        }
    }
    DeleteObject(bitmap);
}

}  // namespace
