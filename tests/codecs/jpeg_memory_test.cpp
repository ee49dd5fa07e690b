// The memory libjpeg may take for a progressive picture: worked examples of
// the whole-picture coefficient buffer from the frame header alone, the
// widest pictures, a real progressive picture of 90 megapixels, whose
// buffer alone is over half a GiB, and what is said when the buffer cannot
// be had.
#include "codecs/codecs.h"
#include "codecs/jpegmemory.h"
#include "codecs/messages.h"
#include "tests/codecs/jpeg_files.h"
#include "tests/support/threads.h"

#include <gtest/gtest.h>

using namespace codectest;

namespace {

struct HeaderSizes {
    bool ok = false;
    unsigned long long coefficients = 0;
    long cap = -1;
};

int ReadSizes(jpeg_decompress_struct* d, TestError* error, const std::vector<uint8_t>* bytes, HeaderSizes* out)
{
    if (setjmp(error->jump))
        return 0;
    jpeg_create_decompress(d);
    jpeg_mem_src(d, bytes->data(), (unsigned long)bytes->size());
    jpeg_read_header(d, TRUE);
    out->coefficients = JpegCoefficientBytes(d);
    out->cap = JpegMemoryCap(d);
    return 1;
}

// The sizes for a file's header, read by libjpeg.
HeaderSizes SizesOf(const std::vector<uint8_t>& bytes)
{
    HeaderSizes out;
    jpeg_decompress_struct d = {};
    TestError error;
    d.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = TestErrorExit;
    out.ok = ReadSizes(&d, &error, &bytes, &out) != 0;
    jpeg_destroy_decompress(&d);
    return out;
}

// A small progressive file whose frame header is made to claim width x height.
std::vector<uint8_t> ProgressiveHeader(const std::string& dir, int width, int height, int components,
                                       const std::vector<int>& sampling)
{
    JpegFixture f;
    f.width = f.height = 16;
    f.components = components;
    f.input = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    f.sampling = sampling;
    f.progressive = true;
    f.samples.assign((size_t)16 * 16 * components, 128);
    std::string path = Join(dir, "header.jpg");
    if (!WriteJpegFixture(path, f))
        return {};
    std::vector<uint8_t> bytes = ReadBytes(path);
    for (size_t i = 0; i + 8 < bytes.size(); i++) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) {
            bytes[i + 5] = (uint8_t)(height >> 8), bytes[i + 6] = (uint8_t)height;
            bytes[i + 7] = (uint8_t)(width >> 8), bytes[i + 8] = (uint8_t)width;
            return bytes;
        }
    }
    return {};
}

const long kAllowance = 64L << 20;

TEST(JpegMemory, CapIsTheCoefficientBufferAndAnAllowance)
{
    // Blocks of 8 x 8 per component, its share of the picture rounded up,
    // then to a whole number of its sampling factors; 128 bytes each.
    struct Case {
        const char* name;
        int width, height, components;
        std::vector<int> sampling;
        unsigned long long coefficients;
        long cap;
    } cases[] = {
        // 1250 x 1125 blocks, three times.
        {"10000 x 9000 colour, not subsampled", 10000, 9000, 3, {1, 1, 1, 1, 1, 1}, 540000000ull,
         540000000L + kAllowance},
        // Y 1250 x 1126 (1125 rounded up to 2); Cb, Cr 625 x 563 each.
        {"10000 x 9000 colour, 4:2:0", 10000, 9000, 3, {2, 2, 1, 1, 1, 1}, 270240000ull, 270240000L + kAllowance},
        // Y 126 x 125; Cb, Cr 63 x 125 each.
        {"1001 x 999 colour, 4:2:2", 1001, 999, 3, {2, 1, 1, 1, 1, 1}, 4032000ull, 4032000L + kAllowance},
        {"1 x 1 grey", 1, 1, 1, {1, 1}, 128ull, 128L + kAllowance},
        // The largest picture the loaders take on: 2048 x 2048 blocks.
        {"16384 x 16384 colour, not subsampled", 16384, 16384, 3, {1, 1, 1, 1, 1, 1}, 1610612736ull,
         1610612736L + kAllowance},
        // Four components of it are more than a long counts: no cap at all.
        {"16384 x 16384 inks", 16384, 16384, 4, {1, 1, 1, 1, 1, 1, 1, 1}, 2147483648ull, 0},
    };
    std::string dir = FreshDir("jpeg-memory");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderSizes sizes = SizesOf(ProgressiveHeader(dir, c.width, c.height, c.components, c.sampling));
        ASSERT_TRUE(sizes.ok);
        EXPECT_EQ(sizes.coefficients, c.coefficients);
        EXPECT_EQ(sizes.cap, c.cap);
    }
}

TEST(JpegMemory, WidestProgressivePicturesLoad)
{
    // The row buffers of the widest pictures fit in the allowance.
    std::string dir = FreshDir("jpeg-memory-wide");
    for (int components : {3, 4}) {
        SCOPED_TRACE(components == 3 ? "colour" : "inks");
        JpegFixture f;
        f.width = 65500;
        f.height = 9;
        f.components = components;
        f.input = components == 4 ? JCS_CMYK : JCS_RGB;
        f.jfif = components == 3;
        f.quality = 75;
        f.progressive = true;
        f.samples = Noise((size_t)f.width * f.height * components, 11);
        std::string path = Join(dir, "wide.jpg");
        ASSERT_TRUE(WriteJpegFixture(path, f));
        float dpi;
        HBITMAP bitmap = LoadJpegFile(path.c_str(), &dpi);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        BITMAP bm;
        ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), (int)sizeof bm);
        DeleteObject(bitmap);
        EXPECT_EQ(bm.bmWidth, 65500);
        EXPECT_EQ(bm.bmHeight, 9);
    }
}

// Four flat quarters of a large picture, each a whole number of blocks.
struct Large {
    int width, height;
};

Rgb LargeQuarter(const Large& p, int x, int y)
{
    static const Rgb colours[4] = {{200, 100, 50}, {10, 200, 30}, {20, 40, 220}, {250, 250, 250}};
    return colours[(y >= p.height / 2) * 2 + (x >= p.width / 2)];
}

int WriteLarge(jpeg_compress_struct* c, TestError* error, FILE* file, const Large* p, std::vector<uint8_t>* row)
{
    if (setjmp(error->jump))
        return 0;
    jpeg_create_compress(c);
    jpeg_stdio_dest(c, file);
    c->image_width = p->width;
    c->image_height = p->height;
    c->input_components = 3;
    c->in_color_space = JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, 90, TRUE);
    for (int i = 0; i < 3; i++)
        c->comp_info[i].h_samp_factor = c->comp_info[i].v_samp_factor = 1;
    jpeg_simple_progression(c);
    jpeg_start_compress(c, TRUE);
    while (c->next_scanline < c->image_height) {
        const int y = (int)c->next_scanline;
        for (int x = 0; x < p->width; x++) {
            Rgb colour = LargeQuarter(*p, x, y);
            (*row)[(size_t)x * 3] = colour.r, (*row)[(size_t)x * 3 + 1] = colour.g, (*row)[(size_t)x * 3 + 2] = colour.b;
        }
        JSAMPROW samples = row->data();
        jpeg_write_scanlines(c, &samples, 1);
    }
    jpeg_finish_compress(c);
    return 1;
}

TEST(JpegMemory, NinetyMegapixelProgressivePictureLoads)
{
    // 1280 x 1100 blocks of three components: 540,672,000 bytes of
    // coefficients before the first row comes out.
    const Large picture = {10240, 8800};
    std::string dir = FreshDir("jpeg-memory-large");
    std::string path = Join(dir, "large.jpg");
    {
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, (FILE*)NULL);
        jpeg_compress_struct c = {};
        TestError error;
        c.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = TestErrorExit;
        std::vector<uint8_t> row((size_t)picture.width * 3);
        int ok = WriteLarge(&c, &error, file, &picture, &row);
        jpeg_destroy_compress(&c);
        ASSERT_EQ(fclose(file), 0);
        ASSERT_TRUE(ok);
    }

    float dpi;
    HBITMAP bitmap = LoadJpegFile(path.c_str(), &dpi);
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    DIBSECTION dib;
    ASSERT_EQ(GetObjectA(bitmap, sizeof dib, &dib), (int)sizeof dib);
    EXPECT_EQ(dib.dsBm.bmWidth, picture.width);
    EXPECT_EQ(dib.dsBm.bmHeight, picture.height);
    EXPECT_EQ(dib.dsBm.bmBitsPixel, 24);
    size_t wrong = 0;
    if (dib.dsBm.bmWidth == picture.width && dib.dsBm.bmHeight == picture.height) {
        for (int y = 0; y < picture.height; y++) {
            const BYTE* row = (const BYTE*)dib.dsBm.bmBits + (size_t)(picture.height - 1 - y) * dib.dsBm.bmWidthBytes;
            for (int x = 0; x < picture.width; x++) {
                Rgb want = LargeQuarter(picture, x, y);
                const BYTE* p = row + (size_t)x * 3;
                if ((abs(p[2] - want.r) > 2 || abs(p[1] - want.g) > 2 || abs(p[0] - want.b) > 2) && wrong++ == 0)
                    ADD_FAILURE() << "pixel " << x << ", " << y << " is " << (int)p[2] << " " << (int)p[1] << " "
                                  << (int)p[0] << " (R G B)";
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    DeleteObject(bitmap);
    EXPECT_TRUE(DeleteIfClosed(path));
}

void KeepErrors(CodecMessageKind kind, const char* text, void* context)
{
    if (kind == CODEC_ERROR)
        ((std::vector<std::string>*)context)->push_back(text);
}

// Address space held back from the process: every free block is reserved,
// largest first, then a few are given back.
struct Squeeze {
    std::vector<std::pair<void*, SIZE_T>> blocks;

    void TakeAll()
    {
        EndOneThreadWhileThereIsRoom();
        for (SIZE_T size = (SIZE_T)1 << 30; size >= 0x10000; size /= 2) {
            while (void* block = VirtualAlloc(NULL, size, MEM_RESERVE, PAGE_NOACCESS))
                blocks.push_back({block, size});
        }
    }
    // Gives back count blocks of exactly size, or fewer when there are not.
    void GiveBack(SIZE_T size, int count)
    {
        for (size_t i = 0; i < blocks.size() && count > 0; i++) {
            if (blocks[i].second == size && blocks[i].first) {
                VirtualFree(blocks[i].first, 0, MEM_RELEASE);
                blocks[i].first = NULL;
                count--;
            }
        }
    }
    void GiveBackAll()
    {
        for (auto& block : blocks)
            if (block.first)
                VirtualFree(block.first, 0, MEM_RELEASE);
        blocks.clear();
    }
};

TEST(JpegMemory, CoefficientBufferThatCannotBeHadIsSaidInPlainWords)
{
    // 4096 x 4096, not subsampled: a bitmap of 48 MiB, then 32 MiB of
    // coefficients for each component.
    std::string dir = FreshDir("jpeg-memory-squeezed");
    std::string path = Join(dir, "progressive.jpg");
    JpegFixture f;
    f.width = f.height = 4096;
    f.sampling = {1, 1, 1, 1, 1, 1};
    f.progressive = true;
    f.quality = 50;
    f.samples = QuartersRgb(f.width, f.height);
    ASSERT_TRUE(WriteJpegFixture(path, f));
    f.samples.clear();
    f.samples.shrink_to_fit();

    // Room for the bitmap, and for small things, but for no block of 32 MiB
    // once the bitmap is made.
    std::vector<std::string> errors;
    SetCodecMessageSink(KeepErrors, &errors);
    Squeeze squeeze;
    squeeze.TakeAll();
    squeeze.GiveBack((SIZE_T)64 << 20, 1);
    squeeze.GiveBack((SIZE_T)1 << 20, 16);
    float dpi;
    HBITMAP bitmap = LoadJpegFile(path.c_str(), &dpi);
    squeeze.GiveBackAll();
    SetCodecMessageSink(NULL, NULL);
    if (bitmap)
        DeleteObject(bitmap);
    EXPECT_EQ(bitmap, (HBITMAP)NULL);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "libjpeg error: not enough memory to decode the picture (4096 x 4096 pixels)");

    // With the room back, it loads.
    bitmap = LoadJpegFile(path.c_str(), &dpi);
    EXPECT_NE(bitmap, (HBITMAP)NULL);
    DeleteObject(bitmap);
    EXPECT_TRUE(DeleteIfClosed(path));
}

}  // namespace
