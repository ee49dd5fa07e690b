// Animations of the wave, saved by SaveWaveAnimation as animated GIF and PNG.
//
// Each case leaves its file in tests/anim-written beside NAME.frames: what
// every frame must decode to, which tests/codecs/anim_pil.py compares with
// what Pillow decodes (and pngcheck checks the PNGs' chunks):
// - a PNG frame k is exactly the single save of the wave, with every setting
//   it has (smooth edges too), at phase phase + 2 pi k / N;
// - a GIF frame k is that single picture flattened over the transparent
//   colour and mapped onto the palette that the quantizer builds from all N
//   flattened frames taken together, which must be the file's global table.
// Here: the settings that are out of range, a format that has no animation
// and a frame that cannot be made save nothing, and the files are the same
// whatever the number of threads.
#include "codecs/animation.h"
#include "codecs/codecs.h"
#include "codecs/quantize.h"
#include "imaging/imaging.h"
#include "imaging/workers.h"
#include "road/road.h"
#include "tests/codecs/codec_files.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace codectest;

namespace {

std::string WrittenDir()
{
    std::string tests = std::string(ONDULOR_BINARY_DIR) + "/tests";
    CreateDirectoryA(tests.c_str(), NULL);
    std::string dir = tests + "/anim-written";
    CreateDirectoryA(dir.c_str(), NULL);
    return dir;
}

// A picture with smooth areas, edges, more than 255 colour buckets and a
// band of partial alpha (and some fully transparent pixels) when it has 32
// bits.
HBITMAP Source(int width, int height, int bits)
{
    std::vector<uint8_t> bgra((size_t)width * height * 4);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint8_t* p = &bgra[((size_t)y * width + x) * 4];
            p[0] = (uint8_t)(x * 255 / width);
            p[1] = (uint8_t)(y * 255 / height);
            p[2] = (uint8_t)((x * y) % 251);
            p[3] = y < height / 6 ? (uint8_t)(x * 255 / width) : 255;
        }
    }
    return MakeBitmap(width, height, bits, bgra);
}

struct Case {
    const char* name;   // the file is NAME plus extension
    const char* extension;
    int width, height, bits;
    BOOL vertical;
    COLORREF background;
    COLORREF transparent;  // GIF
    float dpi;             // PNG
    int frames, delay, loop;
    BOOL smooth;           // the wave's smooth edges
};

const Case kCases[] = {
    {"gif-alpha", ".gif", 61, 43, 32, FALSE, COLOR_NONE, COLOR_NONE, 0, 6, 50, 0},
    {"gif-transparent-colour", ".gif", 40, 52, 32, TRUE, COLOR_NONE, RGB(12, 200, 99), 0, 4, 44, 1},
    {"gif-background", ".gif", 50, 30, 24, FALSE, RGB(30, 60, 90), COLOR_NONE, 0, 5, 33, 3},
    {"png-alpha", ".png", 61, 43, 32, FALSE, COLOR_NONE, COLOR_NONE, 96, 7, 40, 0},
    {"apng-background", ".apng", 37, 29, 32, TRUE, RGB(200, 10, 10), COLOR_NONE, 0, 3, 1234, 2},
    {"png-many-frames", ".png", 9, 7, 24, FALSE, COLOR_NONE, COLOR_NONE, 72, 360, 20, 65535},
    {"png-smooth", ".png", 45, 33, 32, FALSE, COLOR_NONE, COLOR_NONE, 0, 5, 60, 0, TRUE},
    {"gif-smooth", ".gif", 45, 33, 32, TRUE, COLOR_NONE, COLOR_NONE, 0, 4, 60, 0, TRUE},
};

Wave WaveOf(const Case& c)
{
    Wave wave = DefaultWave(c.width, c.height);
    wave.vertical = c.vertical;
    wave.amplitude = c.vertical ? c.width * 0.2 : c.height * 0.3;
    wave.wavelength = c.vertical ? c.height * 0.7 : c.width * 0.8;
    wave.phase = DegreesToRadians(30);
    wave.smooth = c.smooth;
    return wave;
}

// The pixels of a bitmap of either row order (alpha 255 for fewer than 32
// bits), as GDI hands them out bottom-up (a loaded GIF is top-down, which its description need not say).
Picture ReadThroughGdi(HBITMAP bitmap)
{
    Picture picture;
    BITMAP bm;
    if (GetObjectA(bitmap, sizeof bm, &bm) != sizeof bm)
        return picture;
    std::vector<uint8_t> rows((size_t)bm.bmWidth * bm.bmHeight * 4);
    BITMAPINFOHEADER header;
    FillDibHeader(&header, bm.bmWidth, bm.bmHeight, 32);
    HDC dc = CreateCompatibleDC(NULL);
    int got = GetDIBits(dc, bitmap, 0, bm.bmHeight, rows.data(), (BITMAPINFO*)&header, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (got != bm.bmHeight)
        return picture;
    picture.width = bm.bmWidth;
    picture.height = bm.bmHeight;
    picture.bits = 32;
    for (int y = bm.bmHeight; y-- > 0;)
        picture.bgra.insert(picture.bgra.end(), rows.begin() + (size_t)y * bm.bmWidth * 4,
                            rows.begin() + (size_t)(y + 1) * bm.bmWidth * 4);
    if (bm.bmBitsPixel != 32)
        for (size_t i = 3; i < picture.bgra.size(); i += 4)
            picture.bgra[i] = 255;
    return picture;
}

// Frame k as a single save of the wave at its phase writes it.
HBITMAP SingleFrame(HBITMAP source, const Case& c, int k, ImageFormat format)
{
    Wave wave = WaveOf(c);
    wave.phase = AnimationFramePhase(wave.phase, k, c.frames);
    HBITMAP waved = WaveBitmapWith(source, &wave, NULL);
    if (!waved)
        return NULL;
    HBITMAP composite = CompositeForSaving(waved, format, c.background);
    if (composite != waved)
        DeleteObject(waved);
    return composite;
}

// A picture's pixels flattened as the GIF saver flattens them: 32-bit
// B, G, R, A words in memory order (bottom row first), alpha 255.
std::vector<uint32_t> Flattened(const Picture& picture, COLORREF fill)
{
    std::vector<uint32_t> flat((size_t)picture.width * picture.height);
    HBITMAP plain = CreateSolidBitmap32(picture.width, picture.height, fill);
    HBITMAP bitmap = MakeBitmap(picture.width, picture.height, picture.bits, picture.bgra);
    if (picture.bits == 32)
        AlphaBlendBitmap(plain, bitmap);
    Picture blended = ReadPicture(plain);
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            const uint8_t* p = &(picture.bits == 32 ? blended : picture).bgra[((size_t)y * picture.width + x) * 4];
            flat[(size_t)(picture.height - 1 - y) * picture.width + x] =
                0xFF000000u | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
    }
    DeleteObject(bitmap);
    DeleteObject(plain);
    return flat;
}

// What every frame must decode to: R, G, B, A of each pixel, top row first,
// frame after frame; for a GIF the file's global colour table must be the
// palette of all frames.
std::vector<uint8_t> ExpectedFrames(const Case& c, ImageFormat format, const std::vector<uint8_t>& file)
{
    HBITMAP source = Source(c.width, c.height, c.bits);
    std::vector<Picture> frames;
    for (int k = 0; k < c.frames; k++) {
        HBITMAP frame = SingleFrame(source, c, k, format);
        frames.push_back(ReadPicture(frame));
        DeleteObject(frame);
    }
    DeleteObject(source);

    std::vector<uint8_t> rgba;
    if (format == FORMAT_PNG) {
        for (const Picture& frame : frames) {
            for (size_t i = 0; i < frame.bgra.size(); i += 4) {
                const uint8_t* p = &frame.bgra[i];
                rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
            }
        }
        return rgba;
    }

    // The palette of every flattened frame, one after another.
    const COLORREF fill = c.transparent == COLOR_NONE ? RGB(255, 255, 255) : c.transparent;
    std::vector<uint32_t> all;
    std::vector<std::vector<uint32_t>> flats;
    for (const Picture& frame : frames) {
        flats.push_back(Flattened(frame, fill));
        all.insert(all.end(), flats.back().begin(), flats.back().end());
    }
    ColourBucket table[COLOUR_BUCKET_SLOTS];
    const int n = BuildGifPalette(all.data(), (uint32_t)all.size(), table);
    EXPECT_GE(file.size(), 13u + 3 * 256);
    for (int j = 0; j < n && file.size() >= 13u + 3 * 256; j++) {
        const uint8_t* entry = &file[13 + 3 * j];
        EXPECT_EQ((uint32_t)entry[0] << 16 | entry[1] << 8 | entry[2], table[j].colour) << "global colour " << j;
    }

    for (size_t f = 0; f < frames.size(); f++) {
        const Picture& frame = frames[f];
        for (int y = 0; y < frame.height; y++) {
            for (int x = 0; x < frame.width; x++) {
                const size_t i = (size_t)y * frame.width + x;
                if (frame.bits == 32 && frame.bgra[i * 4 + 3] == 0) {
                    rgba.insert(rgba.end(), {0, 0, 0, 0});
                    continue;
                }
                uint32_t pixel = flats[f][(size_t)(frame.height - 1 - y) * frame.width + x];
                uint32_t colour = table[FindPaletteIndex(pixel, table, n)].colour;
                rgba.insert(rgba.end(), {(uint8_t)(colour >> 16), (uint8_t)(colour >> 8), (uint8_t)colour, 255});
            }
        }
    }
    return rgba;
}

// NAME.frames: "FRAMES" and the frame count, width, height, delay in
// milliseconds as the file keeps it and loop count, little-endian 32-bit
// numbers, then the frames.
void WriteExpected(const std::string& path, const Case& c, int width, int height, int delay,
                   const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> bytes = {'F', 'R', 'A', 'M', 'E', 'S'};
    for (uint32_t v : {(uint32_t)c.frames, (uint32_t)width, (uint32_t)height, (uint32_t)delay, (uint32_t)c.loop})
        for (int b = 0; b < 4; b++)
            bytes.push_back((uint8_t)(v >> (8 * b)));
    bytes.insert(bytes.end(), rgba.begin(), rgba.end());
    ASSERT_TRUE(WriteBytes(path, bytes));
}

BOOL SaveCase(const Case& c, const std::string& path)
{
    HBITMAP source = Source(c.width, c.height, c.bits);
    Wave wave = WaveOf(c);
    SaveSettings settings = ProgramSaveSettings(c.dpi, c.transparent);
    AnimationSettings animation = {c.frames, c.delay, c.loop};
    BOOL ok = SaveWaveAnimation(GetAnimationFormat(path.c_str()), path.c_str(), source, &wave, c.background,
                                &settings, &animation);
    DeleteObject(source);
    return ok;
}

TEST(Animation, EveryFrameIsTheWaveAtItsPhase)
{
    const std::string dir = WrittenDir();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = Join(dir, std::string(c.name) + c.extension);
        DeleteFileA(path.c_str());
        ASSERT_TRUE(SaveCase(c, path));
        const ImageFormat format = GetAnimationFormat(path.c_str());
        const std::vector<uint8_t> file = ReadBytes(path);
        HBITMAP source = Source(c.width, c.height, c.bits);
        Wave wave = WaveOf(c);
        int width = 0, height = 0;
        ASSERT_TRUE(WavedSize(c.width, c.height, wave.amplitude, wave.vertical, &width, &height));
        DeleteObject(source);
        const int delay = format == FORMAT_GIF ? (c.delay + 5) / 10 * 10 : c.delay;
        WriteExpected(Join(dir, std::string(c.name) + ".frames"), c, width, height, delay,
                      ExpectedFrames(c, format, file));
    }
}

// One thread or many, the same file.
TEST(Animation, TheFileIsTheSameOnAnyNumberOfThreads)
{
    const std::string dir = FreshDir("threads");
    for (const Case& c : kCases) {
        if (c.frames > 10)
            continue;
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> files;
        for (int threads : {1, 3, 0}) {
            SetWorkerCount(threads);
            const std::string path = Join(dir, std::string("t") + std::to_string(threads) + c.extension);
            ASSERT_TRUE(SaveCase(c, path));
            files.push_back(ReadBytes(path));
        }
        SetWorkerCount(0);
        EXPECT_EQ(files[0], files[1]);
        EXPECT_EQ(files[0], files[2]);
    }
}

// The first frame is the file's still picture: a loader that knows nothing
// of animation shows it.
TEST(Animation, OpeningTheFileShowsTheFirstFrame)
{
    const std::string dir = FreshDir("first");
    for (const Case& c : kCases) {
        if (c.frames > 10)
            continue;
        SCOPED_TRACE(c.name);
        const std::string path = Join(dir, std::string(c.name) + c.extension);
        ASSERT_TRUE(SaveCase(c, path));
        float dpi = 0;
        COLORREF transparent = COLOR_NONE;
        const ImageFormat format = GetAnimationFormat(path.c_str());
        HBITMAP loaded = LoadPictureFile(format, path.c_str(), &dpi, &transparent);
        ASSERT_NE(loaded, (HBITMAP)NULL);
        Picture got = ReadThroughGdi(loaded);
        DeleteObject(loaded);
        HBITMAP source = Source(c.width, c.height, c.bits);
        HBITMAP first = SingleFrame(source, c, 0, format);
        Picture want = ReadPicture(first);
        DeleteObject(first);
        DeleteObject(source);
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        if (format == FORMAT_PNG) {
            EXPECT_EQ(got.bgra, want.bgra);
            // 96 dpi is kept as 3780 pixels per metre.
            EXPECT_FLOAT_EQ(dpi, c.dpi == 96 ? 96.012f : c.dpi);
        } else {
            // Transparent exactly where the frame is, every other pixel opaque.
            for (size_t i = 3; i < want.bgra.size(); i += 4)
                ASSERT_EQ(got.bgra[i], want.bits == 32 && want.bgra[i] == 0 ? 0 : 255)
                    << "pixel " << i / 4;
        }
    }
}

// Animations that Pillow wrote (anim_pil.py make) open as their first frame,
// as Pillow decodes it.
TEST(Animation, AnimationsOfOtherProgramsOpenAtTheirFirstFrame)
{
    const std::string dir = std::string(ONDULOR_BINARY_DIR) + "/tests/anim-pillow";
    for (const char* name : {"pillow.gif", "pillow.png", "pillow-rgb.png"}) {
        SCOPED_TRACE(name);
        const std::string path = Join(dir, name);
        const std::vector<uint8_t> first = ReadBytes(path + ".first");
        ASSERT_GT(first.size(), 13u) << "run anim_pil.py make first";
        ASSERT_EQ(std::string(first.begin(), first.begin() + 5), "FIRST");
        const int width = first[5] | first[6] << 8, height = first[9] | first[10] << 8;
        float dpi = 0;
        COLORREF transparent = COLOR_NONE;
        HBITMAP loaded = LoadPictureFile(GetImageFormat(path.c_str()), path.c_str(), &dpi, &transparent);
        ASSERT_NE(loaded, (HBITMAP)NULL);
        Picture got = ReadThroughGdi(loaded);
        DeleteObject(loaded);
        ASSERT_EQ(got.width, width);
        ASSERT_EQ(got.height, height);
        for (size_t i = 0; i < (size_t)width * height; i++) {
            const uint8_t* want = &first[13 + 4 * i];
            const uint8_t* p = &got.bgra[4 * i];
            ASSERT_EQ(p[3], want[3]) << "pixel " << i;
            if (want[3] != 0 || std::string(name) != "pillow.gif") {
                ASSERT_EQ(p[2], want[0]) << "pixel " << i;
                ASSERT_EQ(p[1], want[1]) << "pixel " << i;
                ASSERT_EQ(p[0], want[2]) << "pixel " << i;
            }
        }
    }
}

// Frame k of a test animation: a plain grey picture, or none at all for
// the frame that fails.
struct FailingFrames {
    int width, height, fails;
};

HBITMAP MakeGreyFrame(void* context, int index)
{
    const FailingFrames* frames = (const FailingFrames*)context;
    if (index == frames->fails)
        return NULL;
    std::vector<uint8_t> bgra((size_t)frames->width * frames->height * 4, (uint8_t)(index * 10));
    return MakeBitmap(frames->width, frames->height, 24, bgra);
}

TEST(Animation, NothingIsSavedThatCannotBeMade)
{
    const std::string dir = FreshDir("refused");
    const std::string old = Join(dir, "old.png");
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    HBITMAP source = Source(20, 10, 32);
    Wave wave = DefaultWave(20, 10);
    SaveSettings settings = ProgramSaveSettings(0, COLOR_NONE);

    // Settings out of range, and formats without animation.
    struct Refused {
        const char* what;
        ImageFormat format;
        AnimationSettings animation;
    };
    const Refused kRefused[] = {
        {"one frame", FORMAT_PNG, {1, 50, 0}},
        {"361 frames", FORMAT_GIF, {361, 50, 0}},
        {"19 ms", FORMAT_PNG, {24, 19, 0}},
        {"10001 ms", FORMAT_GIF, {24, 10001, 0}},
        {"a negative loop count", FORMAT_PNG, {24, 50, -1}},
        {"a loop count beyond 16 bits", FORMAT_GIF, {24, 50, 65536}},
        {"JPEG", FORMAT_JPEG, {24, 50, 0}},
        {"BMP", FORMAT_BMP, {24, 50, 0}},
    };
    for (const Refused& r : kRefused) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(WriteBytes(old, before));
        EXPECT_FALSE(SaveWaveAnimation(r.format, old.c_str(), source, &wave, COLOR_NONE, &settings, &r.animation));
        EXPECT_EQ(ReadBytes(old), before);
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>({"old.png"}));
    }
    DeleteObject(source);

    // A frame that cannot be made, first, in the middle or last, with one
    // thread and with many.
    for (int threads : {1, 0}) {
        SetWorkerCount(threads);
        for (int fails : {0, 17, 39}) {
            for (int gif = 0; gif < 2; gif++) {
                SCOPED_TRACE(std::to_string(threads) + " threads, frame " + std::to_string(fails) + (gif ? " GIF" : " PNG"));
                ASSERT_TRUE(WriteBytes(old, before));
                FailingFrames failing = {30, 20, fails};
                AnimationFrames frames = {40, 30, 20, 50, 0, MakeGreyFrame, &failing};
                EXPECT_FALSE(gif ? SaveGifAnimation(old.c_str(), &frames, COLOR_NONE)
                                 : SavePngAnimation(old.c_str(), &frames, 0));
                EXPECT_EQ(ReadBytes(old), before);
                EXPECT_EQ(FilesIn(dir), std::vector<std::string>({"old.png"}));
            }
        }
    }
    SetWorkerCount(0);
}

// A plain frame of the given size and depth, its grey from its index.
struct PlainFrames {
    int width, height, bits;
};

HBITMAP MakePlainFrame(void* context, int index)
{
    const PlainFrames* frames = (const PlainFrames*)context;
    std::vector<uint8_t> bgra((size_t)frames->width * frames->height * 4, (uint8_t)(40 + index * 10));
    return MakeBitmap(frames->width, frames->height, frames->bits, bgra);
}

// The chunks of a PNG file before its first that is not IHDR, sBIT, iCCP or
// pHYs, whole (length, type, body and CRC).
std::vector<uint8_t> HeaderChunks(const std::vector<uint8_t>& file)
{
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const size_t length = (size_t)file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        const std::string type(file.begin() + at + 4, file.begin() + at + 8);
        if (type != "IHDR" && type != "sBIT" && type != "iCCP" && type != "pHYs")
            break;
        at += 12 + length;
    }
    return std::vector<uint8_t>(file.begin() + 8, file.begin() + (at < file.size() ? at : file.size()));
}

// An animated PNG starts as the still PNG of its first frame does, at any
// size PNG allows: wider than libpng's default limit of a million too.
TEST(Animation, TheAnimatedPngHasTheStillPngsHeader)
{
    const std::string dir = FreshDir("header");
    std::vector<uint8_t> icc = ReadBytes(std::string(ONDULOR_SOURCE_DIR) + "/tests/support/srgb.icc");
    ASSERT_FALSE(icc.empty());
    const ColourProfile srgb = {icc.data(), (DWORD)icc.size()};
    const struct {
        const char* what;
        int width, height, bits;
        float dpi;
        const ColourProfile* profile;
    } kHeaders[] = {
        {"RGB with a resolution", 5, 3, 24, 96, NULL},
        {"RGBA without one, with a colour profile", 4, 6, 32, 0, &srgb},
        {"a million and one pixels wide", 1000001, 2, 24, 300, &srgb},
        {"a million and one pixels high, RGBA", 2, 1000001, 32, 0, NULL},
    };
    for (const auto& h : kHeaders) {
        SCOPED_TRACE(h.what);
        PlainFrames plain = {h.width, h.height, h.bits};
        const AnimationFrames frames = {2, h.width, h.height, 50, 0, MakePlainFrame, &plain};
        const std::string animated = Join(dir, "animated.png");
        const std::string still = Join(dir, "still.png");
        ASSERT_TRUE(SavePngAnimationWithProfile(animated.c_str(), &frames, h.dpi, h.profile));
        HBITMAP first = MakePlainFrame(&plain, 0);
        ASSERT_TRUE(SavePngFileWithProfile(still.c_str(), first, h.dpi, h.profile));
        DeleteObject(first);

        const std::vector<uint8_t> header = HeaderChunks(ReadBytes(still));
        const std::vector<uint8_t> file = ReadBytes(animated);
        ASSERT_GE(header.size(), 25u);
        const char kIccp[] = "iCCP";
        EXPECT_EQ(std::search(header.begin(), header.end(), kIccp, kIccp + 4) != header.end(), h.profile != NULL);
        EXPECT_EQ((uint32_t)header[8] << 24 | header[9] << 16 | header[10] << 8 | header[11], (uint32_t)h.width);
        EXPECT_EQ(header, HeaderChunks(file));
        ASSERT_GE(file.size(), 8 + header.size() + 8);
        EXPECT_EQ(std::string(file.begin() + 8 + header.size() + 4, file.begin() + 8 + header.size() + 8), "acTL");
        float dpi = 0;
        HBITMAP loaded = LoadPngFile(animated.c_str(), &dpi);
        EXPECT_NE(loaded, (HBITMAP)NULL);
        DeleteObject(loaded);
    }
}

// The frames go round once: a quarter of the way is a quarter turn on.
TEST(Animation, TheFramesGoRoundOnce)
{
    EXPECT_DOUBLE_EQ(AnimationFramePhase(0.5, 0, 24), 0.5);
    EXPECT_DOUBLE_EQ(AnimationFramePhase(0.5, 6, 24), 0.5 + kPi / 2);
    EXPECT_DOUBLE_EQ(AnimationFramePhase(0, 359, 360), 2 * kPi * 359 / 360);
}

TEST(Animation, TheFormatComesFromTheExtension)
{
    const struct {
        const char* path;
        ImageFormat format;
    } kPaths[] = {
        {"a.gif", FORMAT_GIF}, {"a.GIF", FORMAT_GIF}, {"a.png", FORMAT_PNG}, {"b.ApNg", FORMAT_PNG},
        {"a.jpg", FORMAT_COUNT}, {"a.bmp", FORMAT_COUNT}, {"gif", FORMAT_COUNT}, {"a.gif.txt", FORMAT_COUNT},
        {"dir.png\\a", FORMAT_COUNT},
    };
    for (const auto& p : kPaths)
        EXPECT_EQ(GetAnimationFormat(p.path), p.format) << p.path;
}

}  // namespace
