// GIFs that SaveGifFile writes, each with the pixels it is meant to hold, for
// an independent decoder (tests/codecs/gif_pil.py check) to compare after
// this test has run.
#include "codecs/codecs.h"
#include "codecs/quantize.h"
#include "tests/codecs/gif_rgba.h"
#include "tests/support/test_dib.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string Folder()
{
    std::string tests = std::string(ONDULOR_BINARY_DIR) + "/tests";
    CreateDirectoryA(tests.c_str(), NULL);
    std::string folder = tests + "/gif-written";
    CreateDirectoryA(folder.c_str(), NULL);
    return folder + "/";
}

// Saves the picture and what it should decode to: expected[i] is the
// 0xAARRGGBB of memory pixel i (alpha 0 for a transparent one).
void Write(const char* name, int width, int height, int bits, const std::vector<uint32_t>& pixels,
           const std::vector<uint32_t>& expected, COLORREF transparent)
{
    SCOPED_TRACE(name);
    // A bottom-up DIB section: the pixels' memory order is bottom row first.
    HBITMAP picture = testdib::MakePicture(
        width, height, bits, [&](int x, int y) { return (DWORD)pixels[(size_t)(height - 1 - y) * width + x]; });
    ASSERT_NE(nullptr, picture);
    std::string path = Folder() + name;
    ASSERT_TRUE(SaveGifFile((path + ".gif").c_str(), picture, transparent));
    DeleteObject(picture);

    RgbaPicture want;
    want.width = width;
    want.height = height;
    want.transparent = bits == 32 ? (transparent == CLR_INVALID ? RGB(255, 255, 255) : transparent) : CLR_INVALID;
    for (int y = height - 1; y >= 0; y--) {
        for (int x = 0; x < width; x++) {
            uint32_t p = expected[(size_t)y * width + x];
            want.rgba.push_back((uint8_t)(p >> 16));
            want.rgba.push_back((uint8_t)(p >> 8));
            want.rgba.push_back((uint8_t)p);
            want.rgba.push_back((uint8_t)(p >> 24));
        }
    }
    ASSERT_TRUE(WriteRgba(path + ".rgba", want));
}

// count colours, each alone in its bucket, with random low bits.
std::vector<uint32_t> BucketColours(int count, std::mt19937& rng)
{
    std::vector<uint32_t> keys;
    for (uint32_t k = 0; k < 4096; k++)
        keys.push_back(((k >> 8) << 20) | (((k >> 4) & 15) << 12) | ((k & 15) << 4));
    std::shuffle(keys.begin(), keys.end(), rng);
    std::vector<uint32_t> colours;
    for (int i = 0; i < count; i++)
        colours.push_back(keys[i] | (rng() & 0x0F0F0F));
    return colours;
}

TEST(GifWritten, PicturesForAnIndependentDecoder)
{
    std::mt19937 rng(2024);

    // At most 255 buckets: every colour comes back exactly. Fully
    // transparent pixels come back transparent.
    {
        const int w = 61, h = 37;
        std::vector<uint32_t> colours = BucketColours(200, rng);
        std::vector<uint32_t> pixels, expected;
        for (int i = 0; i < w * h; i++) {
            uint32_t c = colours[rng() % colours.size()];
            bool clear = rng() % 7 == 0;
            pixels.push_back(clear ? c : c | 0xFF000000u);
            expected.push_back(clear ? 0 : c | 0xFF000000u);
        }
        Write("exact-alpha", w, h, 32, pixels, expected, RGB(10, 200, 30));
    }

    // A 24-bit picture long enough to fill the LZW table many times over,
    // with runs and noise, of width 301 so that rows are padded.
    {
        const int w = 301, h = 200;
        std::vector<uint32_t> colours = BucketColours(255, rng);
        std::vector<uint32_t> pixels, expected;
        for (int i = 0; i < w * h; i++) {
            uint32_t c = (i / 9) % 5 == 0 ? colours[(i / 37) % 255] : colours[rng() % 255];
            pixels.push_back(c);
            expected.push_back(c | 0xFF000000u);
        }
        Write("lzw-24", w, h, 24, pixels, expected, CLR_INVALID);
    }

    // More than 255 buckets: each pixel becomes the colour of the entry the
    // quantizer gives it.
    {
        const int w = 120, h = 80;
        std::vector<uint32_t> pixels;
        for (int i = 0; i < w * h; i++)
            pixels.push_back(0xFF000000u | (rng() & 0xFFFFFF));
        std::vector<ColourBucket> table(COLOUR_BUCKET_SLOTS);
        int n = BuildGifPalette(pixels.data(), (uint32_t)pixels.size(), table.data());
        ASSERT_EQ(255, n);
        std::vector<uint32_t> expected;
        for (uint32_t p : pixels)
            expected.push_back(table[FindPaletteIndex(p, table.data(), n)].colour | 0xFF000000u);
        Write("quantized", w, h, 32, pixels, expected, CLR_INVALID);
    }

    // The smallest picture.
    Write("one-pixel", 1, 1, 32, {0xFF808000u}, {0xFF808000u}, CLR_INVALID);
    Write("one-clear-pixel", 1, 1, 32, {0x00808000u}, {0x00000000u}, CLR_INVALID);
}

}  // namespace
