// The quantizer, the GIF saver and the BMP saver give the same tables,
// indices and bytes with one worker thread, with two and with many. With one
// thread they take their one-pass paths, which are the reference; a BMP's
// rows must be the ones GetDIBits gives. A save that fails leaves no thread
// behind and every file as it was.
#include "codecs/codecs.h"
#include "codecs/quantize.h"
#include "imaging/workers.h"
#include "tests/support/files.h"
#include "tests/support/test_dib.h"
#include "tests/support/threads.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

std::string Folder()
{
    static const std::string folder = FreshDir("threads-codec");
    return folder;
}

std::string PathOf(const std::string& name)
{
    std::string path = Folder() + "/" + name;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
    return path;
}

// Pixels with colours drawn from `buckets` buckets (more often from the
// first ones), alpha varied; the last pixel as given.
std::vector<uint32_t> Picture(size_t count, unsigned buckets, uint32_t last, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> pixels(count);
    for (uint32_t& p : pixels) {
        unsigned b = (unsigned)(rng() % buckets);
        b = (unsigned)(rng() % (b + 1));  // skewed, so that counts differ
        unsigned key = (b * 2654435761u >> 20) % 4096;
        p = ((key & 0xF00) << 12 | (key & 0xF0) << 8 | (key & 0xF) << 4) | (rng() & 0x0F0F0F) |
            (rng() & 0xFF) << 24;
    }
    pixels.back() = last;
    return pixels;
}

class ThreadsCodecTest : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { SetWorkerCount(0); }
};

// The whole bucket table as the one pass over the pixels leaves it, the
// slots after the buckets untouched: pictures of a few buckets and of all
// 4096, large enough to be counted in bands and too small for it.
TEST_P(ThreadsCodecTest, PaletteTablesAreTheOnePassOnes)
{
    for (unsigned buckets : {300u, 4096u})
        for (size_t count : {(size_t)1024 * 700, (size_t)5000}) {
            std::vector<uint32_t> pixels = Picture(count, buckets, 0x80FFFFFF, 7);
            std::vector<ColourBucket> want(COLOUR_BUCKET_SLOTS), got(COLOUR_BUCKET_SLOTS);
            memset(want.data(), 0xCD, want.size() * sizeof(ColourBucket));
            memset(got.data(), 0xCD, got.size() * sizeof(ColourBucket));
            SetWorkerCount(1);
            int wantN = BuildGifPalette(pixels.data(), (uint32_t)count, want.data());
            SetWorkerCount(GetParam());
            int gotN = BuildGifPalette(pixels.data(), (uint32_t)count, got.data());
            EXPECT_EQ(wantN, gotN) << buckets << " buckets, " << count << " pixels";
            EXPECT_EQ(0, memcmp(want.data(), got.data(), want.size() * sizeof(ColourBucket)))
                << buckets << " buckets, " << count << " pixels";
        }
}

TEST_P(ThreadsCodecTest, MappedIndicesAreTheSearchedOnes)
{
    SetWorkerCount(GetParam());
    std::vector<uint32_t> pixels = Picture(512 * 300, 600, 0xFF102030, 11);
    std::vector<ColourBucket> table(COLOUR_BUCKET_SLOTS);
    const int n = BuildGifPalette(pixels.data(), (uint32_t)pixels.size(), table.data());
    ASSERT_EQ(255, n);
    std::vector<uint32_t> alphas(pixels);  // alpha 0 in about one pixel of 256
    for (bool transparency : {false, true}) {
        std::vector<uint8_t> indices(pixels.size(), 0xEE);
        MapPaletteIndices(pixels.data(), transparency ? alphas.data() : NULL, pixels.size(), table.data(), n,
                          indices.data());
        size_t wrong = 0;
        for (size_t i = 0; i < pixels.size(); i++) {
            int want = transparency && alphas[i] < 0x01000000u ? n : FindPaletteIndex(pixels[i], table.data(), n);
            wrong += indices[i] != want;
        }
        EXPECT_EQ(0u, wrong) << (transparency ? "with" : "without") << " transparency";
    }
}

// A 32-bit picture with transparent, half-transparent and opaque pixels in
// many colours, as the GIF saver flattens, counts and maps it.
HBITMAP MakeGifPicture(int width, int height)
{
    std::vector<uint32_t> pixels = Picture((size_t)width * height, 2000, 0x80FF8040, 3);
    for (size_t i = 0; i < pixels.size(); i += 97)
        pixels[i] &= 0x00FFFFFF;
    return testdib::MakeDib(width, height, 32, pixels.data());
}

// Fast and best colours, dithered or not.
TEST_P(ThreadsCodecTest, GifFilesAreTheOneThreadOnes)
{
    static const struct {
        int width, height;
    } SIZES[] = {{1024, 700}, {3, 200}, {3000, 1}};
    static const GifOptions OPTIONS[] = {
        {GIF_COLOURS_FAST, FALSE}, {GIF_COLOURS_BEST, FALSE}, {GIF_COLOURS_BEST, TRUE}};
    for (const auto& size : SIZES)
        for (COLORREF transparent : {(COLORREF)CLR_INVALID, (COLORREF)RGB(10, 200, 30)})
            for (const GifOptions& options : OPTIONS) {
                HBITMAP picture = MakeGifPicture(size.width, size.height);
                std::string one = PathOf("one.gif"), many = PathOf("many.gif");
                SetWorkerCount(1);
                ASSERT_TRUE(SaveGifFileWith(one.c_str(), picture, transparent, &options));
                SetWorkerCount(GetParam());
                ASSERT_TRUE(SaveGifFileWith(many.c_str(), picture, transparent, &options));
                Bytes want = ReadBytes(one), got = ReadBytes(many);
                EXPECT_GT(want.size(), 0u);
                EXPECT_TRUE(want == got) << size.width << " x " << size.height << ", colours " << options.colours
                                         << ", dither " << options.dither << ": " << want.size() << " and "
                                         << got.size() << " bytes";
                DeleteObject(picture);
                DeleteFileA(one.c_str());
                DeleteFileA(many.c_str());
            }
}

// The rows of a BMP file are those GetDIBits gives, padding included, for
// pictures of several bands of rows: 24 bits with padding bytes of their
// own, 32 bits, and a top-down picture whose first band of rows equals its
// last band mirrored, so that only the rows inside show the row order.
TEST_P(ThreadsCodecTest, BmpRowsAreTheConvertedOnes)
{
    SetWorkerCount(GetParam());
    static const struct {
        int width, height, bits;
    } CASES[] = {{1001, 1500, 24}, {1100, 1200, 32}, {1100, -2500, 32}, {5, 1, 24}};
    for (const auto& c : CASES) {
        const int rows = c.height < 0 ? -c.height : c.height;
        const int stride = ((c.width * c.bits + 31) / 32) * 4;
        Bytes memory((size_t)stride * rows, 0xEE);
        for (int y = 0; y < rows; y++) {
            const bool margin = y < 1100 || y >= rows - 1100;  // equal to its mirror row
            for (int x = 0; x < c.width * c.bits / 8; x++)
                memory[(size_t)y * stride + x] = margin && c.height < 0 ? (BYTE)x : (BYTE)(x * 7 + y * 13);
        }
        HBITMAP picture = testdib::MakeDib(c.width, c.height, c.bits, memory.data());
        ASSERT_NE(picture, (HBITMAP)NULL);

        Bytes want = testdib::RowsAt(picture, c.bits);
        ASSERT_EQ((size_t)stride * rows, want.size());

        std::string path = PathOf("rows.bmp");
        ASSERT_TRUE(SaveBmpFile(path.c_str(), picture, 0));
        Bytes file = ReadBytes(path);
        ASSERT_EQ(54 + want.size(), file.size());
        EXPECT_TRUE(Bytes(file.begin() + 54, file.end()) == want)
            << c.width << " x " << c.height << ", " << c.bits << " bits";
        DeleteObject(picture);
        DeleteFileA(path.c_str());
    }
}

// A save onto a read-only file fails after the pool has worked: no thread
// stays behind, the file is as it was and no other file is left.
TEST_P(ThreadsCodecTest, AFailedSaveLeavesNoThreadAndNoFileBehind)
{
    SetWorkerCount(GetParam());
    HBITMAP picture = MakeGifPicture(1024, 600);
    std::string warm = PathOf("warm.gif");
    ASSERT_TRUE(SaveGifFile(warm.c_str(), picture, CLR_INVALID));  // the pool exists from here on
    std::string target = PathOf("kept.gif");
    ASSERT_TRUE(CopyFileA(warm.c_str(), target.c_str(), FALSE));
    DeleteFileA(warm.c_str());
    Bytes before = ReadBytes(target);
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
    std::vector<std::string> files = FilesIn(Folder());
    const int threads = ThreadsOfThisProcess();

    HBITMAP other = MakeGifPicture(900, 500);
    EXPECT_FALSE(SaveGifFile(target.c_str(), other, RGB(1, 2, 3)));
    EXPECT_FALSE(SaveBmpFile(target.c_str(), other, 0));

    EXPECT_EQ(threads, ThreadsOfThisProcess());
    EXPECT_TRUE(before == ReadBytes(target));
    EXPECT_EQ(files, FilesIn(Folder()));
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(target.c_str());
    DeleteObject(other);
    DeleteObject(picture);
}

INSTANTIATE_TEST_SUITE_P(Workers, ThreadsCodecTest, ::testing::Values(1, 2, 15));

}  // namespace
