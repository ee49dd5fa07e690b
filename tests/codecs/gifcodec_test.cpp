// The GIF codec: the bitmap side of reading and writing GIF files.
//
// Input files are made with the GIF library's writer and then patched where a
// case needs what the writer never writes (interlacing, a larger logical
// screen, another background index, a cut-off file).
#include "codecs/codecs.h"
#include "codecs/messages.h"
#include "gif/gif.h"
#include "tests/support/test_dib.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using testdib::MakePicture;
typedef std::vector<uint8_t> Bytes;

std::string Folder()
{
    static std::string folder;
    if (folder.empty()) {
        std::string tests = std::string(ONDULOR_BINARY_DIR) + "/tests";
        CreateDirectoryA(tests.c_str(), NULL);
        folder = tests + "/gifcodec";
        CreateDirectoryA(folder.c_str(), NULL);
    }
    return folder;
}

std::string PathOf(const char* name)
{
    std::string path = Folder() + "/" + name;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
    return path;
}

Bytes ReadFile(const std::string& path)
{
    Bytes bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == NULL)
        return bytes;
    int c;
    while ((c = getc(f)) != EOF)
        bytes.push_back((uint8_t)c);
    fclose(f);
    return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), f);
    ASSERT_EQ(0, fclose(f));
}

// A GIF from the library's writer: rows of indices, top row first.
Bytes MakeGif(int width, int height, const std::vector<uint32_t>& colours, int transparentIndex,
              const std::vector<uint8_t>& indices)
{
    std::string path = PathOf("made.gif");
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, file);
    GifRecord* gif = GifCreateWriter(GifWriteFile, file);
    EXPECT_NE(nullptr, gif);
    if (file == NULL || gif == NULL)
        return Bytes();
    gif->width = width;
    gif->height = height;
    gif->colourCount = (int)colours.size();
    for (size_t j = 0; j < colours.size(); j++)
        gif->colourTable[j] = colours[j];
    gif->control.transparentIndex = transparentIndex;
    GifWriteHeader(gif);
    GifWritePixels(gif, indices.data(), (uint32_t)indices.size());
    GifFinish(gif);
    fclose(file);
    GifDestroy(gif);
    return ReadFile(path);
}

// Offset of the image descriptor's ',' in a file the writer made.
size_t ImageDescriptor(const Bytes& gif)
{
    size_t at = 13 + 3 * ((size_t)2 << (gif[10] & 7));
    if (gif[at] == 0x21)
        at += 8;  // graphic control extension
    EXPECT_EQ(0x2C, gif[at]);
    return at;
}

std::string Save(const char* name, const Bytes& bytes)
{
    std::string path = PathOf(name);
    WriteFile(path, bytes);
    return path;
}

// What a bitmap holds: its size, depth, the pixels top row first (as GDI
// reads them, whatever the row order) and its memory, all as 0xAARRGGBB words.
struct Loaded {
    int width = 0;
    int height = 0;
    int bits = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> memory;
};

Loaded ReadBack(HBITMAP bitmap)
{
    Loaded loaded;
    DIBSECTION ds;
    if (bitmap == NULL || GetObjectA(bitmap, sizeof ds, &ds) != (int)sizeof ds || ds.dsBm.bmBitsPixel != 32)
        return loaded;
    const int w = ds.dsBm.bmWidth, h = ds.dsBm.bmHeight;
    const uint32_t* bits = (const uint32_t*)ds.dsBm.bmBits;
    loaded.memory.assign(bits, bits + (size_t)w * h);

    std::vector<DWORD> bottomUp = testdib::Pixels32(bitmap);
    if (bottomUp.size() != (size_t)w * h)
        return loaded;
    loaded.width = w;
    loaded.height = h;
    loaded.bits = ds.dsBm.bmBitsPixel;
    for (int row = h - 1; row >= 0; row--)
        loaded.pixels.insert(loaded.pixels.end(), &bottomUp[(size_t)row * w], &bottomUp[(size_t)row * w] + w);
    return loaded;
}

Loaded Load(const std::string& path, COLORREF* transparent)
{
    HBITMAP bitmap = LoadGifFile(path.c_str(), transparent);
    Loaded loaded = ReadBack(bitmap);
    if (bitmap != NULL)
        DeleteObject(bitmap);
    return loaded;
}

// The colour-table entry j of a written GIF, as 0x00RRGGBB.
uint32_t TableEntry(const Bytes& gif, int j)
{
    const uint8_t* rgb = &gif[13 + 3 * j];
    return (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
}

const uint32_t kOpaque = 0xFF000000u;

// ---------------------------------------------------------------- loading

TEST(LoadGifFile, TransparentIndexReportedAndPlaced)
{
    // Index 3 is red 0x12, green 0x34, blue 0x56 and transparent.
    std::vector<uint32_t> colours = {0x000000, 0xFF0000, 0x00FF00, 0x123456, 0x0000FF};
    std::vector<uint8_t> indices = {0, 1, 2, 3, 3, 4, 1, 0};
    std::string path = Save("transparent.gif", MakeGif(4, 2, colours, 3, indices));

    COLORREF transparent = 0xABCDEF;
    Loaded got = Load(path, &transparent);
    ASSERT_EQ(4, got.width);
    ASSERT_EQ(2, got.height);
    EXPECT_EQ(32, got.bits);
    EXPECT_EQ(got.pixels, got.memory) << "the top row first in memory";
    EXPECT_EQ(RGB(0x12, 0x34, 0x56), transparent);
    for (size_t i = 0; i < indices.size(); i++) {
        uint32_t want = colours[indices[i]] | (indices[i] == 3 ? 0 : kOpaque);
        EXPECT_EQ(want, got.pixels[i]) << i;
    }
}

TEST(LoadGifFile, WithoutGraphicControlEverythingIsOpaque)
{
    std::vector<uint32_t> colours = {0x102030, 0xFFFFFF};
    std::vector<uint8_t> indices = {0, 1, 1, 0, 1, 0};
    Bytes bytes = MakeGif(3, 2, colours, -1, indices);
    ASSERT_EQ(0, memcmp(bytes.data(), "GIF87a", 6));
    COLORREF transparent = 0;
    Loaded got = Load(Save("opaque.gif", bytes), &transparent);
    EXPECT_EQ(CLR_INVALID, transparent);
    ASSERT_EQ(6u, got.pixels.size());
    for (size_t i = 0; i < indices.size(); i++)
        EXPECT_EQ(colours[indices[i]] | kOpaque, got.pixels[i]) << i;
}

TEST(LoadGifFile, InterlacedRowsLandInPassOrder)
{
    struct Case {
        int height;
        std::vector<int> rows;  // picture row of each data row
    };
    const Case cases[] = {
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
        {3, {0, 2, 1}},
        {1, {0}},
        {5, {0, 4, 2, 1, 3}},
    };
    std::vector<uint32_t> colours;
    for (uint32_t k = 0; k < 10; k++)
        colours.push_back(0x010203 * (k + 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // Data row k holds index k in both columns.
        std::vector<uint8_t> indices;
        for (int k = 0; k < c.height; k++)
            indices.insert(indices.end(), 2, (uint8_t)k);
        Bytes bytes = MakeGif(2, c.height, colours, -1, indices);
        bytes[ImageDescriptor(bytes) + 9] |= 0x40;
        Loaded got = Load(Save("interlaced.gif", bytes), NULL);
        ASSERT_EQ(2 * c.height, (int)got.pixels.size());
        for (int k = 0; k < c.height; k++) {
            EXPECT_EQ(colours[k] | kOpaque, got.pixels[c.rows[k] * 2]) << "data row " << k;
            EXPECT_EQ(colours[k] | kOpaque, got.pixels[c.rows[k] * 2 + 1]) << "data row " << k;
        }
    }
}

TEST(LoadGifFile, EarlyEndFillsWithTheBackgroundIndex)
{
    // The data holds the first two of four rows; the background index takes
    // the rest, transparent when it is the transparent index.
    struct Case {
        int transparentIndex;
        uint8_t background;
    };
    const Case cases[] = {{-1, 2}, {2, 2}, {1, 2}};
    std::vector<uint32_t> colours = {0x111111, 0x222222, 0x333333};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transparentIndex);
        std::vector<uint8_t> half = {0, 1, 0, 1, 1, 0, 1, 0};
        Bytes bytes = MakeGif(4, 4, colours, c.transparentIndex, half);
        bytes[11] = c.background;
        Loaded got = Load(Save("early.gif", bytes), NULL);
        ASSERT_EQ(16u, got.pixels.size());
        for (int i = 0; i < 16; i++) {
            int index = i < 8 ? half[i] : c.background;
            uint32_t alpha = index == c.transparentIndex ? 0 : kOpaque;
            EXPECT_EQ(colours[index] | alpha, got.pixels[i]) << i;
        }
    }
}

TEST(LoadGifFile, IndicesAfterTheLastRowAreDropped)
{
    // The data holds 40 rows for a picture of 32; 32 x 32 x 4 bytes fill
    // whole pages, so a row too many would land outside the bitmap.
    std::vector<uint32_t> colours = {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF};
    std::vector<uint8_t> indices(32 * 40);
    for (size_t i = 0; i < indices.size(); i++)
        indices[i] = i < 32 * 32 ? (uint8_t)((i / 32 + i % 32) % 2) : 2 + (uint8_t)(i % 2);
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "in order");
        Bytes bytes = MakeGif(32, 40, colours, -1, indices);
        const size_t image = ImageDescriptor(bytes);
        bytes[image + 7] = 32;  // the image's height
        if (interlaced)
            bytes[image + 9] |= 0x40;
        Loaded got = Load(Save("extra.gif", bytes), NULL);
        ASSERT_EQ(32u * 32u, got.pixels.size());
        // Rows of black and white, never the red and blue of the extra rows.
        for (size_t i = 0; i < got.pixels.size(); i++) {
            uint32_t colour = got.pixels[i] & 0xFFFFFF;
            ASSERT_TRUE(colour == 0x000000 || colour == 0xFFFFFF) << i;
            if (!interlaced) {
                ASSERT_EQ(colours[indices[i]] | kOpaque, got.pixels[i]) << i;
            }
        }
    }
}

TEST(LoadGifFile, CutOffDataEndsWithTheBackgroundIndex)
{
    // A 64 x 64 picture of varied indices, cut inside its data, without
    // block terminator and trailer: the first row is all there, the last
    // pixel is the background colour.
    std::vector<uint32_t> colours;
    for (uint32_t k = 0; k < 16; k++)
        colours.push_back(0x0F0F0F * k);
    std::vector<uint8_t> indices(64 * 64);
    uint32_t noise = 1;
    for (size_t i = 0; i < indices.size(); i++) {
        noise = noise * 1103515245u + 12345u;
        indices[i] = (uint8_t)((noise >> 16) % 15 + 1);
    }
    Bytes bytes = MakeGif(64, 64, colours, -1, indices);
    bytes[11] = 0;
    const size_t data = ImageDescriptor(bytes) + 11;
    ASSERT_GT(bytes.size(), data + 1000);
    bytes.resize(data + 300);
    Loaded got = Load(Save("cut.gif", bytes), NULL);
    ASSERT_EQ(64u * 64u, got.pixels.size());
    for (int x = 0; x < 64; x++)
        EXPECT_EQ(colours[indices[x]] | kOpaque, got.pixels[x]) << x;
    EXPECT_EQ(colours[0] | kOpaque, got.pixels.back());
}

TEST(LoadGifFile, LargerLogicalScreenGivesTheImageSize)
{
    std::vector<uint32_t> colours = {0xFF0000, 0x00FF00};
    std::vector<uint8_t> indices = {0, 1, 0, 1, 1, 1};
    Bytes bytes = MakeGif(3, 2, colours, -1, indices);
    bytes[6] = 100;
    bytes[8] = 50;
    Loaded got = Load(Save("screen.gif", bytes), NULL);
    EXPECT_EQ(3, got.width);
    EXPECT_EQ(2, got.height);
    ASSERT_EQ(6u, got.pixels.size());
    EXPECT_EQ(0xFF00FF00u, got.pixels[5]);
}

TEST(LoadGifFile, FailuresLeaveTheTransparentColour)
{
    Bytes good = MakeGif(2, 2, {0x000000, 0xFFFFFF}, 1, {0, 1, 1, 0});
    const size_t image = ImageDescriptor(good);
    auto patched = [&](std::function<void(Bytes&)> change) {
        Bytes b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", Bytes()},
        {"not a GIF", patched([](Bytes& b) { b[3] = '8'; b[4] = '8'; })},
        {"no image", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}},
        {"cut in the colour table", patched([](Bytes& b) { b.resize(15); })},
        {"cut before the image", patched([&](Bytes& b) { b.resize(image); })},
        {"zero width", patched([&](Bytes& b) { b[image + 5] = 0; b[image + 6] = 0; })},
        {"zero height", patched([&](Bytes& b) { b[image + 7] = 0; b[image + 8] = 0; })},
        {"65535 x 65535", patched([&](Bytes& b) { memset(&b[image + 5], 0xFF, 4); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Save("bad.gif", c.bytes);
        COLORREF transparent = 0x00C0FFEE;
        HBITMAP bitmap = LoadGifFile(path.c_str(), &transparent);
        EXPECT_EQ(nullptr, bitmap);
        if (bitmap != NULL)
            DeleteObject(bitmap);
        EXPECT_EQ(0x00C0FFEEu, transparent);
    }
    COLORREF transparent = 0x00C0FFEE;
    EXPECT_EQ(nullptr, LoadGifFile((Folder() + "/no such file.gif").c_str(), &transparent));
    EXPECT_EQ(0x00C0FFEEu, transparent);
}

// ----------------------------------------------------------------- saving

TEST(SaveGifFile, TransparentPixelsGetTheirOwnEntry)
{
    // Red, green, blue and the white that the transparent pixels show in the
    // flattened picture make n = 4; entry 4 is white and declared transparent;
    // five entries need a table of 8.
    std::vector<uint32_t> pixels = {
        0xFFFF0000, 0x00000000, 0xFF00FF00,
        0x00123456, 0xFF0000FF, 0xFFFF0000,
    };
    HBITMAP picture = MakePicture(3, 2, 32, pixels);
    ASSERT_NE(nullptr, picture);
    std::string path = PathOf("alpha.gif");
    ASSERT_TRUE(SaveGifFile(path.c_str(), picture, CLR_INVALID));
    DeleteObject(picture);

    Bytes bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 13u + 24 + 8);
    EXPECT_EQ(0, memcmp(bytes.data(), "GIF89a", 6));
    EXPECT_EQ(0xA2, bytes[10]);
    EXPECT_EQ(0xFFFFFFu, TableEntry(bytes, 4));
    const uint8_t gce[] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x04, 0x00};
    EXPECT_EQ(0, memcmp(&bytes[13 + 24], gce, sizeof gce));

    COLORREF transparent = 0;
    Loaded got = Load(path, &transparent);
    EXPECT_EQ(RGB(255, 255, 255), transparent);
    ASSERT_EQ(6u, got.pixels.size());
    const uint32_t want[] = {0xFFFF0000, 0x00FFFFFF, 0xFF00FF00, 0x00FFFFFF, 0xFF0000FF, 0xFFFF0000};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(want[i], got.pixels[i]) << i;
}

// Best colours keep the transparent entry as the fast ones do, after the
// palette: but the transparent pixels, which take it, are no colour of the
// palette. A picture of at most 255 colours keeps them exactly, with alpha
// or without.
TEST(SaveGifFileWith, BestColoursKeepTheTransparentEntryAndFewColoursExactly)
{
    const GifOptions options[] = {{GIF_COLOURS_BEST, FALSE}, {GIF_COLOURS_BEST, TRUE}};
    for (const GifOptions& o : options) {
        SCOPED_TRACE(o.dither ? "dithered" : "not dithered");
        std::vector<uint32_t> pixels = {
            0xFFFF0000, 0x00000000, 0xFF00FF00,
            0x00123456, 0xFF0000FF, 0xFFFF0000,
        };
        HBITMAP picture = MakePicture(3, 2, 32, pixels);
        ASSERT_NE(nullptr, picture);
        std::string path = PathOf("best-alpha.gif");
        ASSERT_TRUE(SaveGifFileWith(path.c_str(), picture, RGB(1, 2, 3), &o));
        DeleteObject(picture);
        Bytes bytes = ReadFile(path);
        ASSERT_GT(bytes.size(), 13u + 24 + 8);
        EXPECT_EQ(0, memcmp(bytes.data(), "GIF89a", 6));
        EXPECT_EQ(0xA2, bytes[10]);  // red, green, blue and the transparent entry: a table of 8
        EXPECT_EQ(0x010203u, TableEntry(bytes, 3));
        const uint8_t gce[] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x03, 0x00};
        EXPECT_EQ(0, memcmp(&bytes[13 + 24], gce, sizeof gce));
        COLORREF transparent = 0;
        Loaded got = Load(path, &transparent);
        EXPECT_EQ(RGB(1, 2, 3), transparent);
        const uint32_t want[] = {0xFFFF0000, 0x00010203, 0xFF00FF00, 0x00010203, 0xFF0000FF, 0xFFFF0000};
        ASSERT_EQ(6u, got.pixels.size());
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(want[i], got.pixels[i]) << i;

        // 24 bits of 250 colours: GIF87a, every pixel as it was.
        std::vector<uint32_t> many;
        for (int i = 0; i < 25 * 20; i++)
            many.push_back((uint32_t)(i % 250) * 0x00030507u & 0xFFFFFF);
        picture = MakePicture(25, 20, 24, many);
        ASSERT_NE(nullptr, picture);
        ASSERT_TRUE(SaveGifFileWith(path.c_str(), picture, CLR_INVALID, &o));
        DeleteObject(picture);
        bytes = ReadFile(path);
        EXPECT_EQ(0, memcmp(bytes.data(), "GIF87a", 6));
        got = Load(path, NULL);
        ASSERT_EQ(many.size(), got.pixels.size());
        size_t changed = 0;
        for (size_t i = 0; i < many.size(); i++)
            changed += got.pixels[i] != (many[i] | 0xFF000000u);
        EXPECT_EQ(0u, changed);
    }
}

TEST(SaveGifFile, OpaqueThirtyTwoBitsStillHasATransparentEntry)
{
    // Exactly three colours in three buckets: n = 3, four entries, a table
    // of 8, and entry 3 (the fill) declared transparent but used by no pixel.
    std::vector<uint32_t> pixels(4 * 3, 0xFF336699);
    pixels[5] = 0xFF000000;
    pixels[6] = 0xFFF0F0F0;
    HBITMAP picture = MakePicture(4, 3, 32, pixels);
    std::string path = PathOf("opaque32.gif");
    ASSERT_TRUE(SaveGifFile(path.c_str(), picture, RGB(1, 2, 3)));
    DeleteObject(picture);

    Bytes bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 13u + 24 + 8);
    EXPECT_EQ(0, memcmp(bytes.data(), "GIF89a", 6));
    EXPECT_EQ(0xA2, bytes[10]);
    EXPECT_EQ(0x336699u, TableEntry(bytes, 0));  // the most frequent first
    EXPECT_EQ(0x010203u, TableEntry(bytes, 3));
    EXPECT_EQ(0x21, bytes[13 + 24]);
    EXPECT_EQ(3, bytes[13 + 24 + 6]);

    COLORREF transparent = 0;
    Loaded got = Load(path, &transparent);
    EXPECT_EQ(RGB(1, 2, 3), transparent);
    EXPECT_EQ(pixels, got.pixels);
}

TEST(SaveGifFile, TwentyFourBitsIsGif87aWithTheFillLast)
{
    // Width 5 gives each row a padding byte.
    std::vector<uint32_t> pixels;
    for (int i = 0; i < 5 * 4; i++)
        pixels.push_back(i % 3 == 0 ? 0x204080 : i % 3 == 1 ? 0xC0C000 : 0x00A0F0);
    pixels[0] = 0x010101;  // the top left pixel
    HBITMAP picture = MakePicture(5, 4, 24, pixels, 0xEE);  // padding that means nothing
    std::string path = PathOf("rgb.gif");
    ASSERT_TRUE(SaveGifFile(path.c_str(), picture, CLR_INVALID));
    DeleteObject(picture);

    Bytes bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 13u + 24);
    EXPECT_EQ(0, memcmp(bytes.data(), "GIF87a", 6));
    EXPECT_EQ(0xA2, bytes[10]);  // 4 colours + the fill: a table of 8
    EXPECT_EQ(0xFFFFFFu, TableEntry(bytes, 4));
    EXPECT_EQ(0x2C, bytes[13 + 24]);  // no graphic control extension

    COLORREF transparent = 0;
    Loaded got = Load(path, &transparent);
    EXPECT_EQ(CLR_INVALID, transparent);
    ASSERT_EQ(pixels.size(), got.pixels.size());
    for (size_t i = 0; i < pixels.size(); i++)
        EXPECT_EQ(pixels[i] | kOpaque, got.pixels[i]) << i;
}

TEST(SaveGifFile, HalfTransparentIsBlendedNotTransparent)
{
    // Black at alpha 128 over white is grey 127; alpha 1 is nearly white.
    std::vector<uint32_t> pixels = {0x80000000, 0x01000000, 0xFF000000};
    HBITMAP picture = MakePicture(3, 1, 32, pixels);
    std::string path = PathOf("half.gif");
    ASSERT_TRUE(SaveGifFile(path.c_str(), picture, CLR_INVALID));
    DeleteObject(picture);
    Loaded got = Load(path, NULL);
    ASSERT_EQ(3u, got.pixels.size());
    EXPECT_EQ(0xFF7F7F7Fu, got.pixels[0]);
    EXPECT_EQ(0xFFFEFEFEu, got.pixels[1]);
    EXPECT_EQ(0xFF000000u, got.pixels[2]);
}

TEST(SaveGifFile, BucketColourIsTheFirstMetFromTheBottomRow)
{
    // Both colours fall in one bucket: the bottom row's is counted first.
    std::vector<uint32_t> pixels = {0xFF1F2F3F, 0xFF1F2F3F, 0xFF102030, 0xFF102030};
    HBITMAP picture = MakePicture(2, 2, 32, pixels);
    std::string path = PathOf("bucket.gif");
    ASSERT_TRUE(SaveGifFile(path.c_str(), picture, CLR_INVALID));
    DeleteObject(picture);
    Loaded got = Load(path, NULL);
    ASSERT_EQ(4u, got.pixels.size());
    for (uint32_t p : got.pixels)
        EXPECT_EQ(0xFF102030u, p);
}

// A picture wider or taller than a GIF's 65535 pixels is refused before any
// file is made, with a reason that says so; 65535 itself is saved.
void CollectMessage(CodecMessageKind kind, const char* text, void* context)
{
    if (kind == CODEC_ERROR)
        *(std::string*)context += text;
}

TEST(SaveGifFile, PicturesTooLargeForGifAreRefusedWithTheReason)
{
    static const struct {
        int width, height;
        bool saved;
    } kCases[] = {{65536, 1, false}, {1, 65536, false}, {65535, 1, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<uint32_t> pixels((size_t)c.width * c.height, 0xFF336699u);
        HBITMAP picture = MakePicture(c.width, c.height, 32, pixels);
        ASSERT_NE(nullptr, picture);
        std::string path = PathOf("large.gif");
        DeleteFileA(path.c_str());
        std::string messages;
        SetCodecMessageSink(CollectMessage, &messages);
        BOOL saved = SaveGifFile(path.c_str(), picture, CLR_INVALID);
        SetCodecMessageSink(NULL, NULL);
        DeleteObject(picture);
        EXPECT_EQ(c.saved, saved != FALSE);
        EXPECT_EQ(c.saved, GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (c.saved) {
            EXPECT_EQ("", messages);
        } else {
            EXPECT_EQ("GIF error: the picture is too large for GIF: " + std::to_string(c.width) + " x " +
                          std::to_string(c.height) + " pixels, where a GIF holds at most 65535 x 65535",
                      messages);
        }
    }
}

TEST(SaveGifFile, LoadSaveLoadKeepsTheTransparentPixels)
{
    std::vector<uint32_t> colours = {0x000000, 0xFF8000, 0x00FF00, 0x123456};
    std::vector<uint8_t> indices = {3, 1, 2, 0, 3, 3, 1, 0, 2, 2, 3, 1};
    std::string first = Save("roundtrip-1.gif", MakeGif(4, 3, colours, 3, indices));
    COLORREF transparent = CLR_INVALID;
    HBITMAP loaded = LoadGifFile(first.c_str(), &transparent);
    ASSERT_NE(nullptr, loaded);
    Loaded before = ReadBack(loaded);
    DeleteObject(loaded);

    // The program saves its pictures bottom-up, as the wave makes them.
    HBITMAP picture = MakePicture(before.width, before.height, 32, before.pixels);
    std::string second = PathOf("roundtrip-2.gif");
    ASSERT_TRUE(SaveGifFile(second.c_str(), picture, transparent));
    DeleteObject(picture);
    COLORREF again = CLR_INVALID;
    Loaded after = Load(second, &again);
    EXPECT_EQ(RGB(0x12, 0x34, 0x56), again);
    ASSERT_EQ(before.pixels.size(), after.pixels.size());
    for (size_t i = 0; i < indices.size(); i++) {
        EXPECT_EQ(before.pixels[i], after.pixels[i]) << i;
        EXPECT_EQ(indices[i] == 3, after.pixels[i] >> 24 == 0) << i;
    }
}

}  // namespace
