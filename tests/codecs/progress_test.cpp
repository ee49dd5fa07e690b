// Every load and save reports how far it has come into the calling thread's
// progress record, and stops when the record asks it to: a cancelled save
// keeps the file that was at the path and leaves nothing beside it, a
// cancelled load gives no picture; both fail with ERROR_CANCELLED.
#include "codecs/animation.h"
#include "codecs/bestcolours.h"
#include "codecs/codecs.h"
#include "codecs/progress.h"
#include "codecs/quantize.h"
#include "imaging/imaging.h"
#include "imaging/workers.h"
#include "tests/codecs/codec_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string.h>

using namespace codectest;

namespace {

const int kWidth = 2000, kHeight = 1500;

// Noise frames of an animation, each of its own seed.
struct NoiseFrames {
    int width, height;
};

HBITMAP MakeNoiseFrame(void* context, int index)
{
    const NoiseFrames* frames = (const NoiseFrames*)context;
    return MakeBitmap(frames->width, frames->height, 24,
                      Noise((size_t)frames->width * frames->height * 4, 77u + (uint32_t)index));
}

NoiseFrames g_noise = {600, 400};
AnimationFrames Frames()
{
    return AnimationFrames{8, g_noise.width, g_noise.height, 100, 0, MakeNoiseFrame, &g_noise};
}

BOOL SaveBmp(const char* path, HBITMAP bitmap) { return SaveBmpFile(path, bitmap, 0); }
BOOL SaveGif(const char* path, HBITMAP bitmap) { return SaveGifFile(path, bitmap, CLR_INVALID); }
BOOL SaveGifBest(const char* path, HBITMAP bitmap)
{
    GifOptions options = {GIF_COLOURS_BEST, FALSE};
    return SaveGifFileWith(path, bitmap, CLR_INVALID, &options);
}
BOOL SaveGifDithered(const char* path, HBITMAP bitmap)
{
    GifOptions options = {GIF_COLOURS_BEST, TRUE};
    return SaveGifFileWith(path, bitmap, RGB(0, 255, 0), &options);
}
BOOL SaveJpeg(const char* path, HBITMAP bitmap) { return SaveJpegFile(path, bitmap, 95, FALSE, 0); }
BOOL SaveProgressiveJpeg(const char* path, HBITMAP bitmap) { return SaveJpegFile(path, bitmap, 95, TRUE, 0); }
BOOL SavePng(const char* path, HBITMAP bitmap) { return SavePngFile(path, bitmap, 0); }
BOOL SaveTiff(const char* path, HBITMAP bitmap) { return SaveTiffFile(path, bitmap, 0); }
BOOL SavePngFrames(const char* path, HBITMAP)
{
    AnimationFrames frames = Frames();
    return SavePngAnimation(path, &frames, 0);
}
BOOL SaveGifFrames(const char* path, HBITMAP)
{
    AnimationFrames frames = Frames();
    return SaveGifAnimation(path, &frames, COLOR_NONE);
}

HBITMAP LoadBmp(const char* path) { float dpi; return LoadBmpFile(path, &dpi); }
HBITMAP LoadGif(const char* path) { COLORREF c; return LoadGifFile(path, &c); }
HBITMAP LoadJpeg(const char* path) { float dpi; return LoadJpegFile(path, &dpi); }
HBITMAP LoadPng(const char* path) { float dpi; return LoadPngFile(path, &dpi); }
HBITMAP LoadTiff(const char* path) { float dpi; return LoadTiffFile(path, &dpi); }

struct Format {
    const char* name;
    BOOL (*save)(const char* path, HBITMAP bitmap);
    HBITMAP (*load)(const char* path);  // NULL: the save's file is not loaded again
    int bits;                           // of the picture saved
};

const Format kFormats[] = {
    {"bmp", SaveBmp, LoadBmp, 32},
    {"gif", SaveGif, LoadGif, 24},
    {"best.gif", SaveGifBest, LoadGif, 24},
    {"dithered.gif", SaveGifDithered, LoadGif, 32},
    {"jpg", SaveJpeg, LoadJpeg, 24},
    {"progressive.jpg", SaveProgressiveJpeg, LoadJpeg, 24},
    {"png", SavePng, LoadPng, 32},
    {"tif", SaveTiff, LoadTiff, 32},
    {"animated.png", SavePngFrames, LoadPng, 0},
    {"animated.gif", SaveGifFrames, LoadGif, 0},
};

// Watches a record from a thread of its own while the work runs: notes when
// done ever passed total, and sets cancel once done first passes a third.
struct Watch {
    CodecProgress* progress;
    bool cancelAtThird;
    volatile LONG stop;
    volatile LONG overshot;
    volatile LONG cancelledAt;  // done when cancel was set; -1: never
};

DWORD WINAPI WatchProc(void* context)
{
    Watch* watch = (Watch*)context;
    while (!watch->stop) {
        const LONG total = watch->progress->total, done = watch->progress->done;
        if (total > 0 && done > total)
            watch->overshot = 1;
        if (watch->cancelAtThird && watch->cancelledAt < 0 && total > 0 && (long long)done * 3 >= total) {
            watch->cancelledAt = done;
            InterlockedExchange(&watch->progress->cancel, 1);
        }
        YieldProcessor();
    }
    return 0;
}

// Runs work on this thread with a fresh record set and a watcher beside it.
template <typename Work>
void Watched(CodecProgress* progress, Watch* watch, bool cancelAtThird, Work work)
{
    *progress = CodecProgress();
    *watch = Watch{progress, cancelAtThird, 0, 0, -1};
    HANDLE thread = CreateThread(NULL, 0, WatchProc, watch, 0, NULL);
    ASSERT_NE(thread, (HANDLE)NULL);
    SetThreadCodecProgress(progress);
    work();
    SetThreadCodecProgress(NULL);
    watch->stop = 1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

HBITMAP Picture(const Format& format)
{
    return format.bits ? MakeBitmap(kWidth, kHeight, format.bits, Noise((size_t)kWidth * kHeight * 4, 5)) : NULL;
}

TEST(Progress, DoneReachesTotalAndNeverPassesIt)
{
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const std::string dir = FreshDir(std::string("progress-done-") + format.name);
        const std::string path = Join(dir, std::string("picture.") + format.name);
        HBITMAP bitmap = Picture(format);
        CodecProgress progress;
        Watch watch;

        BOOL saved = FALSE;
        Watched(&progress, &watch, false, [&] { saved = format.save(path.c_str(), bitmap); });
        ASSERT_TRUE(saved);
        EXPECT_GT(progress.total, 0);
        EXPECT_EQ(progress.done, progress.total);
        EXPECT_FALSE(watch.overshot);

        HBITMAP loaded = NULL;
        Watched(&progress, &watch, false, [&] { loaded = format.load(path.c_str()); });
        EXPECT_NE(loaded, (HBITMAP)NULL);
        EXPECT_GT(progress.total, 0);
        EXPECT_EQ(progress.done, progress.total);
        EXPECT_FALSE(watch.overshot);
        if (loaded)
            DeleteObject(loaded);
        if (bitmap)
            DeleteObject(bitmap);
    }
}

TEST(Progress, CancelPartwayKeepsTheOldFileAndLoadsNothing)
{
    const int kAttempts = 5;
    for (int threads : {0, 1}) {
        SetWorkerCount(threads);
        for (const Format& format : kFormats) {
            SCOPED_TRACE(std::string(format.name) + (threads ? ", one thread" : ", every thread"));
            const std::string dir = FreshDir(std::string("progress-cancel-") + format.name);
            const std::string name = std::string("picture.") + format.name;
            const std::string path = Join(dir, name);
            HBITMAP bitmap = Picture(format);
            CodecProgress progress;
            Watch watch;

            // A save over an existing file, cancelled a third of the way. On
            // a busy machine the watcher may not run before the work ends;
            // then the old file comes back and the work runs again.
            const std::vector<uint8_t> before = Noise(1000, 9);
            BOOL saved = TRUE;
            DWORD error = 0;
            for (int attempt = 0; attempt < kAttempts && (attempt == 0 || watch.cancelledAt < 0); attempt++) {
                ASSERT_TRUE(WriteBytes(path, before));
                Watched(&progress, &watch, true, [&] {
                    saved = format.save(path.c_str(), bitmap);
                    error = GetLastError();
                });
            }
            EXPECT_GE(watch.cancelledAt, 0);
            EXPECT_FALSE(saved);
            EXPECT_EQ(error, (DWORD)ERROR_CANCELLED);
            EXPECT_EQ(ReadBytes(path), before);
            EXPECT_EQ(FilesIn(dir), std::vector<std::string>{name}) << "a temporary file was left behind";

            // A load of the whole file, cancelled a third of the way.
            ASSERT_TRUE(format.save(path.c_str(), bitmap));
            HBITMAP loaded = NULL;
            for (int attempt = 0; attempt < kAttempts && (attempt == 0 || watch.cancelledAt < 0); attempt++) {
                if (loaded)
                    DeleteObject(loaded);
                Watched(&progress, &watch, true, [&] {
                    loaded = format.load(path.c_str());
                    error = GetLastError();
                });
            }
            EXPECT_GE(watch.cancelledAt, 0);
            EXPECT_EQ(loaded, (HBITMAP)NULL);
            EXPECT_EQ(error, (DWORD)ERROR_CANCELLED);
            if (loaded)
                DeleteObject(loaded);
            if (bitmap)
                DeleteObject(bitmap);
        }
    }
    SetWorkerCount(0);
}

// A GIF's colour passes look at the Cancel inside their work, not only
// between them: each started with the record already cancelled stops at
// its first band, with its failure, and maps no pixel.
TEST(Progress, EveryColourPassStopsAtACancel)
{
    // Large enough that the counting is shared out in bands.
    const int width = 1000, height = 600;
    const size_t count = (size_t)width * height;
    std::vector<uint8_t> bytes = Noise(count * 4, 21);
    std::vector<uint32_t> pixels(count), alphas(count, 0xFF000000u);
    memcpy(pixels.data(), bytes.data(), count * 4);
    std::vector<uint32_t> palette(256);
    for (int j = 0; j < 256; j++)
        palette[j] = (uint32_t)j * 0x010101u ^ (uint32_t)(j * 97) << 8;
    BestHistogram* counted = NewBestHistogram();
    ASSERT_TRUE(AddToBestHistogram(counted, pixels.data(), NULL, count, true));
    BestMapper* mapper = NewBestMapper(palette.data(), 256);
    ASSERT_NE(mapper, (BestMapper*)NULL);
    ColourBucket buckets[COLOUR_BUCKET_SLOTS];
    const int n = BuildGifPalette(pixels.data(), (uint32_t)count, buckets);

    std::vector<uint8_t> indices;
    const uint8_t kUntouched = 0xA5;
    struct Pass {
        const char* name;
        std::function<bool()> stopped;  // what the pass gives when it stopped
    } passes[] = {
        {"fast palette", [&] { return BuildGifPalette(pixels.data(), (uint32_t)count, buckets) == 0; }},
        {"fast mapping", [&] {
             MapPaletteIndices(pixels.data(), alphas.data(), count, buckets, n, indices.data());
             return true;
         }},
        {"histogram", [&] {
             BestHistogram* h = NewBestHistogram();
             const bool stopped = !AddToBestHistogram(h, pixels.data(), alphas.data(), count, true) &&
                                  h->count[BestCellOf(pixels[0])] == 0;
             free(h);
             return stopped;
         }},
        {"Wu's cut and k-means", [&] { return FitBestPalette(counted, 255, palette.data()) == -1; }},
        {"refinement", [&] {
             std::vector<uint32_t> refined = palette;
             return RefineBestPalette(refined.data(), 200, 255, pixels.data(), NULL, count, 2) == -1;
         }},
        {"nearest-entry grid", [&] { return NewBestMapper(palette.data(), 256) == NULL; }},
        {"plain mapping", [&] {
             MapBestIndices(mapper, pixels.data(), NULL, width, height, 255, BEST_DITHER_NONE, true, indices.data());
             return true;
         }},
        {"ordered dither", [&] {
             MapBestIndices(mapper, pixels.data(), NULL, width, height, 255, BEST_DITHER_ORDERED, true,
                            indices.data());
             return true;
         }},
        {"diffusion", [&] {
             MapBestIndices(mapper, pixels.data(), NULL, width, height, 255, BEST_DITHER_DIFFUSE, true,
                            indices.data());
             return true;
         }},
    };
    for (int threads : {0, 1}) {
        SetWorkerCount(threads);
        for (const Pass& pass : passes) {
            SCOPED_TRACE(std::string(pass.name) + (threads ? ", one thread" : ", every thread"));
            indices.assign(count, kUntouched);
            CodecProgress progress = {};
            progress.cancel = 1;
            SetThreadCodecProgress(&progress);
            const bool stopped = pass.stopped();
            SetThreadCodecProgress(NULL);
            EXPECT_TRUE(stopped);
            EXPECT_EQ(std::count(indices.begin(), indices.end(), kUntouched), (long)count) << "pixels were mapped";
        }
    }
    SetWorkerCount(0);
    FreeBestMapper(mapper);
    free(counted);
}

// The clipboard's savers and loaders in memory: they report, and one set to
// cancel before they start gives nothing.
TEST(Progress, MemoryCodecsReportAndStop)
{
    HBITMAP bitmap = MakeBitmap(kWidth, kHeight, 32, Noise((size_t)kWidth * kHeight * 4, 3));
    CodecProgress progress = {};
    SetThreadCodecProgress(&progress);
    HGLOBAL png = SavePngGlobal(bitmap, 0);
    ASSERT_NE(png, (HGLOBAL)NULL);
    EXPECT_EQ(progress.done, progress.total);
    EXPECT_EQ(progress.total, kHeight);
    progress = CodecProgress();
    HGLOBAL dib = SaveDibGlobal(bitmap, 0, TRUE);
    ASSERT_NE(dib, (HGLOBAL)NULL);
    EXPECT_EQ(progress.done, progress.total);
    EXPECT_EQ(progress.total, kHeight);

    float dpi;
    const void* pngBytes = GlobalLock(png);
    const void* dibBytes = GlobalLock(dib);
    progress = CodecProgress();
    HBITMAP loaded = LoadPngMemory(pngBytes, GlobalSize(png), &dpi);
    EXPECT_NE(loaded, (HBITMAP)NULL);
    EXPECT_EQ(progress.done, kHeight);
    DeleteObject(loaded);
    progress = CodecProgress();
    loaded = LoadDibMemory(dibBytes, GlobalSize(dib), &dpi);
    EXPECT_NE(loaded, (HBITMAP)NULL);
    EXPECT_EQ(progress.done, progress.total);
    DeleteObject(loaded);

    progress = CodecProgress();
    progress.cancel = 1;
    SetLastError(0);
    EXPECT_EQ(SavePngGlobal(bitmap, 0), (HGLOBAL)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANCELLED);
    SetLastError(0);
    EXPECT_EQ(SaveDibGlobal(bitmap, 0, TRUE), (HGLOBAL)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANCELLED);
    SetLastError(0);
    EXPECT_EQ(LoadPngMemory(pngBytes, GlobalSize(png), &dpi), (HBITMAP)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANCELLED);
    SetLastError(0);
    EXPECT_EQ(LoadDibMemory(dibBytes, GlobalSize(dib), &dpi), (HBITMAP)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANCELLED);
    SetThreadCodecProgress(NULL);

    GlobalUnlock(png);
    GlobalUnlock(dib);
    GlobalFree(png);
    GlobalFree(dib);
    DeleteObject(bitmap);
}

// The record is the calling thread's own: another thread's work does not
// report into it, and pieces added from many threads all count.
DWORD WINAPI SeesNoRecordProc(void* context)
{
    *(CodecProgress**)context = ThreadCodecProgress();
    return 0;
}

void AddOne(void* context, int)
{
    AddCodecProgress((CodecProgress*)context, 1);
}

TEST(Progress, TheRecordBelongsToItsThread)
{
    CodecProgress progress = {};
    SetThreadCodecProgress(&progress);
    CodecProgress* seen = &progress;
    HANDLE thread = CreateThread(NULL, 0, SeesNoRecordProc, &seen, 0, NULL);
    ASSERT_NE(thread, (HANDLE)NULL);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(seen, (CodecProgress*)NULL);
    EXPECT_EQ(ThreadCodecProgress(), &progress);
    RunWork(10000, AddOne, &progress);
    EXPECT_EQ(progress.done, 10000);
    SetThreadCodecProgress(NULL);
    EXPECT_EQ(ThreadCodecProgress(), (CodecProgress*)NULL);
    AddCodecProgress(NULL, 1);
    EXPECT_FALSE(CodecCancelled(NULL));
}

}  // namespace
