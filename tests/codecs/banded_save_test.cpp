// The PNG, JPEG and TIFF savers read a picture a band of rows at a time.
// A picture several bands tall, with a short last band and rows whose bytes
// differ from one row to the next, must come back from its file whole and in
// order, across every band edge, from bottom-up and top-down bitmaps alike.
#include "codecs/codecs.h"
#include "tests/codecs/codec_files.h"
#include "tests/support/test_dib.h"

#include <gtest/gtest.h>

#include <stdlib.h>

using namespace codectest;

namespace {

// 1001 pixels wide, rows padded at 24 bits: about 1400 rows of 24 bits or
// 1050 of 32 fill a band, so 3000 rows are three bands, the last one short.
const int kWidth = 1001;
const int kHeight = 3000;

// A bitmap of the picture; a top-down one keeps its top row first in memory.
HBITMAP MakeSource(const std::vector<uint8_t>& bgra, int bits, bool topDown)
{
    if (!topDown)
        return MakeBitmap(kWidth, kHeight, bits, bgra);
    const int stride = testdib::Stride(kWidth, bits);
    std::vector<uint8_t> memory((size_t)stride * kHeight, 0);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            memcpy(&memory[(size_t)y * stride + x * (bits / 8)], &bgra[((size_t)y * kWidth + x) * 4], bits / 8);
    return testdib::MakeDib(kWidth, -kHeight, bits, memory.data());
}

// Where the loaded picture first strays further than tolerance from the
// source, or "" when it never does.
std::string FirstDifference(const Picture& got, const std::vector<uint8_t>& want, int tolerance)
{
    if (got.width != kWidth || got.height != kHeight || got.bgra.size() != want.size())
        return "size " + std::to_string(got.width) + " x " + std::to_string(got.height);
    for (size_t i = 0; i < want.size(); i++) {
        if (abs(got.bgra[i] - want[i]) > tolerance) {
            size_t pixel = i / 4;
            return "row " + std::to_string(pixel / kWidth) + ", column " + std::to_string(pixel % kWidth) +
                   ", byte " + std::to_string(i % 4) + ": " + std::to_string(got.bgra[i]) + " for " +
                   std::to_string(want[i]);
        }
    }
    return "";
}

Picture LoadBack(HBITMAP (*load)(const char*, float*), const std::string& path)
{
    float dpi = 0;
    HBITMAP bitmap = load(path.c_str(), &dpi);
    Picture picture = ReadPicture(bitmap);
    if (bitmap)
        DeleteObject(bitmap);
    return picture;
}

struct Source {
    const char* name;
    int bits;
    bool alpha;
    bool topDown;
};

static const Source kSources[] = {
    {"24 bits, bottom-up", 24, false, false},
    {"32 bits with alpha, bottom-up", 32, true, false},
    {"32 bits with alpha, top-down", 32, true, true},
};

TEST(BandedSave, PngAndTiffHoldEveryRowOfATallPicture)
{
    struct Format {
        const char* extension;
        BOOL (*save)(const char*, HBITMAP, float);
        HBITMAP (*load)(const char*, float*);
    };
    static const Format kFormats[] = {{"png", SavePngFile, LoadPngFile}, {"tif", SaveTiffFile, LoadTiffFile}};
    std::string dir = FreshDir("banded-save");
    for (const Source& s : kSources) {
        std::vector<uint8_t> bgra = Pattern(kWidth, kHeight, s.alpha);
        HBITMAP bitmap = MakeSource(bgra, s.bits, s.topDown);
        ASSERT_NE(bitmap, (HBITMAP)NULL) << s.name;
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(s.name) + ", " + f.extension);
            std::string path = Join(dir, std::string("tall.") + f.extension);
            ASSERT_TRUE(f.save(path.c_str(), bitmap, 0));
            Picture got = LoadBack(f.load, path);
            EXPECT_EQ(got.bits, s.bits);
            EXPECT_EQ(FirstDifference(got, bgra, 0), "");
        }
        DeleteObject(bitmap);
    }
}

// JPEG is lossy, so the picture is grey (no colour to subsample) and saved
// at quality 100, which keeps every byte within 2. Its rows climb by 3 per
// row, so that a row repeated, lost or taken from the wrong band shows too.
TEST(BandedSave, JpegHoldsEveryRowOfATallPictureInOrder)
{
    std::string dir = FreshDir("banded-save-jpeg");
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.name);
        std::vector<uint8_t> bgra((size_t)kWidth * kHeight * 4);
        for (int y = 0; y < kHeight; y++) {
            for (int x = 0; x < kWidth; x++) {
                int wave = (3 * y + x) % 510;
                uint8_t grey = (uint8_t)(wave < 255 ? wave : 510 - wave);
                uint8_t* p = &bgra[((size_t)y * kWidth + x) * 4];
                p[0] = p[1] = p[2] = grey;
                p[3] = s.alpha ? (uint8_t)(x + y) : 255;
            }
        }
        HBITMAP bitmap = MakeSource(bgra, s.bits, s.topDown);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        std::string path = Join(dir, "tall.jpg");
        ASSERT_TRUE(SaveJpegFile(path.c_str(), bitmap, 100, FALSE, 0));
        DeleteObject(bitmap);

        // The file has no alpha: every pixel comes back opaque.
        for (size_t i = 3; i < bgra.size(); i += 4)
            bgra[i] = 255;
        Picture got = LoadBack(LoadJpegFile, path);
        EXPECT_EQ(got.bits, 24);
        EXPECT_EQ(FirstDifference(got, bgra, 2), "");
    }
}

}  // namespace
