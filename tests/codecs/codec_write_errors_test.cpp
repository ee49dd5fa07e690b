// Saving onto a nearly full disk, in every format. This program runs under
// tests/codecs/file_size_limit.sh, so every file it writes stops at
// ONDULOR_FILE_SIZE_LIMIT bytes and writes beyond fail part way, in the
// library's writes, its flushes or the final close.
#include "codecs/animation.h"
#include "codecs/codecs.h"
#include "codecs/messages.h"
#include "imaging/workers.h"
#include "tests/codecs/codec_files.h"
#include "tests/support/threads.h"


#include <gtest/gtest.h>

using namespace codectest;

namespace {

const size_t kLimit = ONDULOR_FILE_SIZE_LIMIT;

BOOL SaveJpeg(const char* path, HBITMAP bitmap, float dpi)
{
    return SaveJpegFile(path, bitmap, 100, FALSE, dpi);
}

BOOL SaveGif(const char* path, HBITMAP bitmap, float)
{
    return SaveGifFile(path, bitmap, (COLORREF)-1);
}

HBITMAP LoadGif(const char* path, float* dpi)
{
    COLORREF transparent = (COLORREF)-1;
    *dpi = 0;
    return LoadGifFile(path, &transparent);
}

struct Format {
    const char* name;
    BOOL (*save)(const char*, HBITMAP, float);
    HBITMAP (*load)(const char*, float*);
    int bits;  // of the pictures saved
    bool exact;  // the pixels come back as they were saved
};

const Format kFormats[] = {
    {"png", SavePngFile, LoadPngFile, 32, true},
    {"jpg", SaveJpeg, LoadJpegFile, 24, false},
    {"tif", SaveTiffFile, LoadTiffFile, 32, true},
    {"bmp", SaveBmpFile, LoadBmpFile, 32, true},
    {"gif", SaveGif, LoadGif, 32, false},
};

// A picture no compressor can shrink, with alpha for 32 bits.
HBITMAP NoisePicture(int width, int height, int bits, uint32_t seed)
{
    return MakeBitmap(width, height, bits, Noise((size_t)width * height * 4, seed));
}

TEST(WriteErrors, TheDiskIsNearlyFull)
{
    std::string dir = FreshDir("write-errors-limit");
    std::string path = Join(dir, "big.bin");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, (FILE*)NULL);
    std::vector<uint8_t> bytes(kLimit + 4096, 1);
    bool wrote = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    wrote = fclose(f) == 0 && wrote;
    EXPECT_FALSE(wrote) << "this test must run under file_size_limit.sh";
}

TEST(WriteErrors, AnUnfinishedSaveFailsAndTheOldFileStays)
{
    std::string dir = FreshDir("write-errors-old");
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        std::string target = Join(dir, std::string("picture.") + format.name);
        std::vector<uint8_t> before = {'o', 'l', 'd', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
        ASSERT_TRUE(WriteBytes(target, before));
        HBITMAP bitmap = NoisePicture(256, 256, format.bits, 5);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        EXPECT_FALSE(format.save(target.c_str(), bitmap, 72));
        DeleteObject(bitmap);
        EXPECT_EQ(ReadBytes(target), before);
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>({std::string("picture.") + format.name}))
            << "a temporary file was left behind";
        DeleteFileA(target.c_str());
    }
}

unsigned long long FreeAddressSpace()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof(status);
    GlobalMemoryStatusEx(&status);
    return status.ullAvailVirtual;
}

// PNG and TIFF are compressed on the worker threads a group of rows at a
// time; a picture of several groups fails to write in the first. Each failure
// leaves the old file as it was, no temporary file, no thread more than the
// pool's, and none of the tens of MB the work was done in.
TEST(WriteErrors, AFailurePartWayThroughTheWorkersLeavesNothing)
{
    struct Saver {
        const char* name;
        BOOL (*save)(const char*, HBITMAP, float);
    };
    static const Saver kSavers[] = {{"png", SavePngFile}, {"tif", SaveTiffFile}};
    std::string dir = FreshDir("write-errors-workers");
    HBITMAP bitmap = NoisePicture(1000, 8500, 32, 9);
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    for (int threads : {1, 0}) {
        SetWorkerCount(threads);
        for (const Saver& saver : kSavers) {
            SCOPED_TRACE(std::string(saver.name) + ", threads " + std::to_string(threads));
            std::string target = Join(dir, std::string("picture.") + saver.name);
            ASSERT_TRUE(WriteBytes(target, before));
            // The first failures make the pool's threads and grow the heaps
            // (by some MB, the threads finishing in another order each time);
            // after that, the work of a save (16 MB and more) left behind
            // six times over would show.
            for (int i = 0; i < 3; i++)
                EXPECT_FALSE(saver.save(target.c_str(), bitmap, 0));
            const int threadCount = ThreadsOfThisProcess();
            const unsigned long long space = FreeAddressSpace();
            for (int i = 0; i < 6; i++)
                EXPECT_FALSE(saver.save(target.c_str(), bitmap, 0));
            EXPECT_EQ(ThreadsOfThisProcess(), threadCount);
            EXPECT_GE(FreeAddressSpace() + (32u << 20), space) << "memory was left behind";
            EXPECT_EQ(ReadBytes(target), before);
            EXPECT_EQ(FilesIn(dir), std::vector<std::string>({std::string("picture.") + saver.name}));
            DeleteFileA(target.c_str());
        }
    }
    SetWorkerCount(0);
    DeleteObject(bitmap);
}

// Frame k of a noise animation: no compressor can shrink it, so that the
// file outgrows the limit a few frames in.
HBITMAP MakeNoiseFrame(void*, int index)
{
    return NoisePicture(120, 100, 32, 100 + index);
}

// An animation fails part way, in a frame of a later group when frames are
// made a group at a time: the old file stays and no temporary file is left.
TEST(WriteErrors, AnAnimationThatFailsPartWayLeavesTheOldFile)
{
    std::string dir = FreshDir("write-errors-animation");
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    AnimationFrames frames = {40, 120, 100, 50, 0, MakeNoiseFrame, NULL};
    for (int threads : {1, 0}) {
        SetWorkerCount(threads);
        for (const char* name : {"gif", "png"}) {
            SCOPED_TRACE(std::string(name) + ", threads " + std::to_string(threads));
            std::string target = Join(dir, std::string("animation.") + name);
            ASSERT_TRUE(WriteBytes(target, before));
            EXPECT_FALSE(name[0] == 'g' ? SaveGifAnimation(target.c_str(), &frames, (COLORREF)-1)
                                        : SavePngAnimation(target.c_str(), &frames, 0));
            EXPECT_EQ(ReadBytes(target), before);
            EXPECT_EQ(FilesIn(dir), std::vector<std::string>({std::string("animation.") + name}));
            DeleteFileA(target.c_str());
        }
    }
    SetWorkerCount(0);
}

// The names a file has (its hard links), or 0 when it cannot be opened.
DWORD Links(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD links = GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 0;
    CloseHandle(file);
    return links;
}

std::vector<std::string> g_reasons;

void KeepReason(CodecMessageKind kind, const char* text, void*)
{
    if (kind == CODEC_ERROR)
        g_reasons.push_back(text);
}

// A file with a second name is written into, never replaced, and only with
// a copy of its old bytes beside it. Of 100 KiB under a 64 KiB limit
// (linked_old_files.sh), there is room for the small new file but not for
// the copy: the save fails with the reason, both names keep the old bytes,
// and nothing else is left in the folder.
TEST(WriteErrors, ALinkedFileWithoutRoomForACopyOfItIsKept)
{
    const std::string dir = std::string(ONDULOR_BINARY_DIR) + "/tests/linked-old";
    SetCodecMessageSink(KeepReason, NULL);
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const std::string path = Join(dir, std::string("picture.") + format.name);
        const std::string link = Join(dir, std::string("link.") + format.name);
        const std::vector<uint8_t> old = ReadBytes(path);
        ASSERT_GT(old.size(), kLimit);
        ASSERT_EQ(Links(path), 2u);
        HBITMAP bitmap = NoisePicture(8, 8, format.bits, 3);
        g_reasons.clear();
        SetLastError(0);
        EXPECT_FALSE(format.save(path.c_str(), bitmap, 72));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
        EXPECT_EQ(g_reasons, std::vector<std::string>({"not enough room to keep a copy of the old file"}));
        DeleteObject(bitmap);
        EXPECT_TRUE(ReadBytes(path) == old) << "the old file changed";
        EXPECT_TRUE(ReadBytes(link) == old) << "the other name changed";
        EXPECT_EQ(Links(path), 2u);
    }
    SetCodecMessageSink(NULL, NULL);
    EXPECT_EQ(FilesIn(dir).size(), 10u) << "a temporary file or a copy was left behind";
}

// Pictures of growing size, from well within the limit to well beyond it:
// every save either fails and leaves nothing, or succeeds with the whole file.
TEST(WriteErrors, NoSaveCountsAsDoneUnlessTheWholeFileIsThere)
{
    std::string dir = FreshDir("write-errors-sizes");
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        int saved = 0, failed = 0;
        for (int width = 40; width <= 640; width += width < 320 ? 4 : 16) {
            SCOPED_TRACE(width);
            const int height = 128;
            std::vector<uint8_t> noise = Noise((size_t)width * height * 4, width);
            if (format.bits == 24)
                for (size_t i = 3; i < noise.size(); i += 4)
                    noise[i] = 255;
            HBITMAP bitmap = MakeBitmap(width, height, format.bits, noise);
            ASSERT_NE(bitmap, (HBITMAP)NULL);
            std::string path = Join(dir, std::string("out.") + format.name);
            BOOL ok = format.save(path.c_str(), bitmap, 96);
            DeleteObject(bitmap);
            if (!ok) {
                failed++;
                EXPECT_TRUE(FilesIn(dir).empty()) << "a failed save left a file behind";
                continue;
            }
            saved++;
            std::vector<uint8_t> bytes = ReadBytes(path);
            ASSERT_LE(bytes.size(), kLimit);
            float dpi = 0;
            HBITMAP back = format.load(path.c_str(), &dpi);
            ASSERT_NE(back, (HBITMAP)NULL) << "a save reported as done does not load";
            Picture got = ReadPicture(back);
            DeleteObject(back);
            EXPECT_EQ(got.width, width);
            EXPECT_EQ(got.height, height);
            if (format.exact) {
                EXPECT_EQ(got.bgra, noise) << "a save reported as done lost pixels";
            } else if (format.save == SaveJpeg) {
                EXPECT_TRUE(bytes.size() >= 2 && bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9)
                    << "a JPEG reported as done has no end";
            }
            DeleteFileA(path.c_str());
        }
        // The sizes really reach both sides of the limit.
        EXPECT_GT(saved, 0);
        EXPECT_GT(failed, 0);
    }
}

}  // namespace
