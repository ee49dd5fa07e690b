// What every saver promises, whatever its format: a save that fails keeps
// what was at the path and leaves no file beside it, a save that succeeds
// leaves the whole new file and nothing else.
#include "codecs/codecs.h"
#include "tests/codecs/codec_files.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace codectest;

namespace {

// These wrappers give the five savers one signature, so that a plain function pointer in the table
// below can stand for each format. CLR_INVALID has the same value as (COLORREF)-1, which says that
// the GIF has no transparent colour.
BOOL SaveBmp(const char* path, HBITMAP bitmap) { return SaveBmpFile(path, bitmap, 0); }
BOOL SaveGif(const char* path, HBITMAP bitmap) { return SaveGifFile(path, bitmap, CLR_INVALID); }
BOOL SaveJpeg(const char* path, HBITMAP bitmap) { return SaveJpegFile(path, bitmap, 100, FALSE, 0); }
BOOL SavePng(const char* path, HBITMAP bitmap) { return SavePngFile(path, bitmap, 0); }
BOOL SaveTiff(const char* path, HBITMAP bitmap) { return SaveTiffFile(path, bitmap, 0); }

// One row per format. Every test loops over the rows, so a format added to the table gets the
// whole contract tested. The extension has no dot, because it also ends the names of the test
// folders.
struct Saver {
    const char* extension;
    BOOL (*save)(const char* path, HBITMAP bitmap);
    int bits;      // of the pictures it is given
    int tooWide;   // a width the format cannot hold; 0: none it cannot
    size_t size3x2;  // the bytes of a 3 x 2 picture; 0: they depend on the compression
};

// The BMP size is 14 bytes of file header, 40 of info header and 3 * 2 * 4 = 24 of pixels, 78 in
// all; rows of 32-bit pixels need no padding. GIF stores its width in 16 bits, so 65536 is the
// first width that does not fit, and 70000 is past the 16 bits of JPEG as well.
const Saver kSavers[] = {
    {"bmp", SaveBmp, 32, 0, 54 + 3 * 2 * 4},
    {"gif", SaveGif, 32, 65536, 0},
    {"jpg", SaveJpeg, 24, 70000, 0},
    {"png", SavePng, 32, 0, 0},
    {"tif", SaveTiff, 32, 0, 0},
};

// The caller owns the bitmap and must pass it to DeleteObject. Pattern's last argument is true
// only for the 32-bit savers, so JPEG gets the other kind of pattern.
HBITMAP Picture(const Saver& saver, int width = 4, int height = 4)
{
    return MakeBitmap(width, height, saver.bits, Pattern(width, height, saver.bits == 32));
}

std::string Named(const Saver& saver, const char* name)
{
    return std::string(name) + "." + saver.extension;
}

// Takes its list by value, so the caller's stays as it was. Both sides of a comparison go through
// here, which keeps the tests free of the order in which a folder is listed.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The failing saves share one folder and run before the good one, so a single listing near the end
// shows whatever any of them left behind.
TEST(Savers, FailureLeavesTheFolderAsItWas)
{
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.extension);
        std::string dir = FreshDir(std::string("fail-") + saver.extension);
        HBITMAP bitmap = Picture(saver);
        ASSERT_NE(bitmap, (HBITMAP)NULL);

        // A folder that does not exist: nothing is made.
        std::string nowhere = Join(dir, "no such folder/" + Named(saver, "out"));
        EXPECT_FALSE(saver.save(nowhere.c_str(), bitmap));
        // The saver must not create the missing folder on its way to failing.
        EXPECT_FALSE(FileExists(Join(dir, "no such folder")));
        EXPECT_FALSE(FileExists(nowhere));

        // Not a bitmap: no file at all where there was none.
        std::string none = Join(dir, Named(saver, "none"));
        EXPECT_FALSE(saver.save(none.c_str(), NULL));
        EXPECT_FALSE(FileExists(none));

        // Something that is not a bitmap: an existing file stays byte for byte.
        std::string existing = Join(dir, Named(saver, "existing"));
        const std::vector<uint8_t> before = {'o', 'l', 'd'};
        ASSERT_TRUE(WriteBytes(existing, before));
        // A stock brush is a live GDI handle of the wrong type, so a check for NULL alone does not
        // catch it. Stock objects need no DeleteObject.
        EXPECT_FALSE(saver.save(existing.c_str(), (HBITMAP)GetStockObject(BLACK_BRUSH)));
        EXPECT_FALSE(saver.save(existing.c_str(), NULL));
        EXPECT_EQ(ReadBytes(existing), before);

        // Wider than the format allows: the library refuses, the file stays.
        if (saver.tooWide) {
            // The pixels are handed over as four bytes each even for the 24-bit JPEG bitmap. A
            // height of 1 keeps the buffer small: 65536 * 4 = 262144 bytes for GIF.
            HBITMAP wide = MakeBitmap(saver.tooWide, 1, saver.bits,
                                      std::vector<uint8_t>((size_t)saver.tooWide * 4, 0xFF));
            ASSERT_NE(wide, (HBITMAP)NULL);
            EXPECT_FALSE(saver.save(existing.c_str(), wide));
            DeleteObject(wide);
            EXPECT_EQ(ReadBytes(existing), before);
        }
        // The list must match exactly, so a file under the name "none" would fail here just as a
        // temporary one would.
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>({Named(saver, "existing")}))
            << "a temporary file was left behind";

        // A save over it replaces it and leaves no temporary file.
        EXPECT_TRUE(saver.save(existing.c_str(), bitmap));
        EXPECT_NE(ReadBytes(existing), before);
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>({Named(saver, "existing")}));
        DeleteObject(bitmap);
    }
}

TEST(Savers, ReplacingAFileLeavesOnlyTheNewFile)
{
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.extension);
        std::string dir = FreshDir(std::string("replace-") + saver.extension);
        // The reference copy goes into a folder of its own, so that the listing of the first
        // folder can demand a single file.
        std::string alone = FreshDir(std::string("replace-alone-") + saver.extension);
        std::string path = Join(dir, Named(saver, "picture"));
        ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(5000, 0x5A)));
        HBITMAP bitmap = Picture(saver, 3, 2);
        ASSERT_TRUE(saver.save(path.c_str(), bitmap));
        // The file is the one a save to a new name writes, none of the old
        // longer file's tail behind it.
        std::string fresh = Join(alone, Named(saver, "picture"));
        ASSERT_TRUE(saver.save(fresh.c_str(), bitmap));
        // Equal bytes also mean that a saver's output may depend only on the picture: a time stamp
        // or the path written into the file would break this.
        EXPECT_EQ(ReadBytes(path), ReadBytes(fresh));
        // Confirms that the old file really was the longer one; otherwise the comparison above
        // would say nothing about a leftover tail.
        EXPECT_LT(ReadBytes(path).size(), 5000u);
        if (saver.size3x2) {
            EXPECT_EQ(ReadBytes(path).size(), saver.size3x2);
        }
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{Named(saver, "picture")});
        DeleteObject(bitmap);
    }
}

TEST(Savers, AReadOnlyTargetIsKept)
{
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.extension);
        std::string dir = FreshDir(std::string("readonly-") + saver.extension);
        std::string path = Join(dir, Named(saver, "kept"));
        const std::vector<uint8_t> old(300, 0x11);
        ASSERT_TRUE(WriteBytes(path, old));
        // Set after the old bytes are written, since a read-only file could not be opened for
        // writing them.
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
        HBITMAP bitmap = Picture(saver, 3, 2);
        EXPECT_FALSE(saver.save(path.c_str(), bitmap));
        // Has to come straight after the save, before another system call can change the thread's
        // last error. The saver's own cleanup must not end with it at zero.
        EXPECT_NE(GetLastError(), 0u);
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{Named(saver, "kept")});
        // Windows refuses to delete a read-only file, so the attribute is taken off again to let
        // the folder be emptied later.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteObject(bitmap);
    }
}

TEST(Savers, ATargetInUseIsKept)
{
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.extension);
        // Held open by someone who lets others read but not delete or replace it.
        std::string dir = FreshDir(std::string("busy-") + saver.extension);
        std::string path = Join(dir, Named(saver, "busy"));
        const std::vector<uint8_t> old(300, 0x22);
        ASSERT_TRUE(WriteBytes(path, old));
        // Sharing only reads makes Windows refuse anyone else who wants to write, delete or rename
        // the file while this handle is open.
        HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        HBITMAP bitmap = Picture(saver, 3, 2);
        EXPECT_FALSE(saver.save(path.c_str(), bitmap));
        // Closed before the file is read back, so the checks do not depend on how the reader
        // shares the file.
        CloseHandle(holder);
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{Named(saver, "busy")});
        DeleteObject(bitmap);
    }
}

// The names a file has (its hard links), or 0 when it cannot be opened.
DWORD Links(const std::string& path)
{
    // Asks for attributes only and shares everything, so counting does not get in the way of other
    // handles on the file.
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    // A failed query gives 0 too. An existing file has at least one name, so 0 cannot be mistaken
    // for a real count.
    DWORD links = GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 0;
    CloseHandle(file);
    return links;
}

const DWORD kShownAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
const DWORD kKeptAttributes = kShownAttributes | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A replaced file keeps its hidden, system and not-indexed attributes and
// its other names; its content is new, so it is marked for the next backup
// (ARCHIVE) whether or not the old file was.
TEST(Savers, AReplacedFileKeepsItsAttributesAndItsOtherNames)
{
    static const struct {
        const char* what;
        DWORD attributes;  // of the old file
        bool linked;       // it has a second name in the folder
        bool relative;     // saved under a name without a folder
        size_t size;       // of the old file
    } CASES[] = {
        {"hidden", FILE_ATTRIBUTE_HIDDEN, false, false, 5000},
        {"hidden and system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false, false, 5000},
        {"not indexed", FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, false, false, 5000},
        {"hidden, by a name without a folder", FILE_ATTRIBUTE_HIDDEN, false, true, 5000},
        {"a hard link", FILE_ATTRIBUTE_NORMAL, true, false, 5000},
        {"a hard link to a file shorter than the new one", FILE_ATTRIBUTE_NORMAL, true, false, 3},
        {"a hard link, by a name without a folder", FILE_ATTRIBUTE_NORMAL, true, true, 5000},
        {"hidden with a hard link", FILE_ATTRIBUTE_HIDDEN, true, false, 5000},
        {"not indexed with a hard link", FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, true, false, 5000},
    };
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.extension);
        HBITMAP bitmap = Picture(saver, 3, 2);
        std::string alone = FreshDir(std::string("kept-alone-") + saver.extension);
        std::string fresh = Join(alone, Named(saver, "fresh"));
        ASSERT_TRUE(saver.save(fresh.c_str(), bitmap));
        const std::vector<uint8_t> saved = ReadBytes(fresh);
        for (const auto& c : CASES) {
            SCOPED_TRACE(c.what);
            std::string dir = FreshDir(std::string("kept-") + saver.extension);
            std::string path = Join(dir, Named(saver, "picture"));
            std::string link = Join(dir, Named(saver, "link"));
            ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(c.size, 0x5A)));
            if (c.linked) {
                ASSERT_TRUE(CreateHardLinkA(link.c_str(), path.c_str(), NULL));
            }
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.attributes));
            const DWORD before = GetFileAttributesA(path.c_str());

            if (c.relative) {
                ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
                EXPECT_TRUE(saver.save(Named(saver, "picture").c_str(), bitmap));
                SetCurrentDirectoryA(current);
            } else {
                EXPECT_TRUE(saver.save(path.c_str(), bitmap));
            }

            EXPECT_EQ(ReadBytes(path), saved);
            const DWORD now = GetFileAttributesA(path.c_str());
            EXPECT_EQ(now & kKeptAttributes, before & kKeptAttributes);
            EXPECT_EQ(now & kShownAttributes, c.attributes & kShownAttributes);
            // (Wine shows every file as ARCHIVE; Windows clears it with the rest.)
            EXPECT_TRUE(now & FILE_ATTRIBUTE_ARCHIVE) << "marked for backup";
            std::vector<std::string> names = {Named(saver, "picture")};
            if (c.linked) {
                EXPECT_EQ(ReadBytes(link), saved) << "the other name shows the new file";
                EXPECT_EQ(Links(path), 2u);
                names.push_back(Named(saver, "link"));
            }
            EXPECT_EQ(Sorted(FilesIn(dir)), Sorted(names)) << "nothing left beside it";
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        DeleteObject(bitmap);
    }
}

// Both names share one set of bytes, so a save that began writing before it was refused would
// damage the old picture under each of them. The refusal must come before the first byte changes.
TEST(Savers, ALinkedTargetThatCannotBeWrittenIsKept)
{
    static const struct {
        const char* what;
        DWORD attributes;
        bool held;  // open elsewhere, for reading only
    } CASES[] = {
        {"read-only", FILE_ATTRIBUTE_READONLY, false},
        {"hidden and read-only", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, false},
        {"in use", FILE_ATTRIBUTE_NORMAL, true},
    };
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.extension);
        HBITMAP bitmap = Picture(saver, 3, 2);
        for (const auto& c : CASES) {
            SCOPED_TRACE(c.what);
            std::string dir = FreshDir(std::string("kept-linked-") + saver.extension);
            std::string path = Join(dir, Named(saver, "picture"));
            std::string link = Join(dir, Named(saver, "link"));
            const std::vector<uint8_t> old(300, 0x44);
            ASSERT_TRUE(WriteBytes(path, old));
            ASSERT_TRUE(CreateHardLinkA(link.c_str(), path.c_str(), NULL));
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.attributes));
            HANDLE holder = c.held ? CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL)
                                   : INVALID_HANDLE_VALUE;
            // Checks both directions: the handle is open in the case that wants one, and absent in
            // the others.
            ASSERT_EQ(holder != INVALID_HANDLE_VALUE, c.held);

            EXPECT_FALSE(saver.save(path.c_str(), bitmap));
            // Read before CloseHandle, which could change the last error.
            EXPECT_NE(GetLastError(), 0u);
            if (holder != INVALID_HANDLE_VALUE)
                CloseHandle(holder);

            EXPECT_EQ(ReadBytes(path), old);
            EXPECT_EQ(ReadBytes(link), old);
            EXPECT_EQ(Links(path), 2u);
            EXPECT_EQ(GetFileAttributesA(path.c_str()) & kShownAttributes, c.attributes & kShownAttributes);
            EXPECT_EQ(Sorted(FilesIn(dir)), Sorted({Named(saver, "link"), Named(saver, "picture")}));
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        DeleteObject(bitmap);
    }
}

TEST(Savers, FailuresBeforeWritingTouchNothing)
{
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.extension);
        std::string dir = FreshDir(std::string("before-") + saver.extension);
        std::string path = Join(dir, Named(saver, "old"));
        const std::vector<uint8_t> old(123, 0x33);
        ASSERT_TRUE(WriteBytes(path, old));
        // Deleted at once, which leaves a handle that is not NULL but no longer names a bitmap.
        HBITMAP gone = Picture(saver, 2, 2);
        DeleteObject(gone);
        HBRUSH brush = CreateHatchBrush(HS_CROSS, RGB(2, 0, 0));

        EXPECT_FALSE(saver.save(path.c_str(), NULL));
        EXPECT_FALSE(saver.save(path.c_str(), gone));
        EXPECT_FALSE(saver.save(path.c_str(), (HBITMAP)brush)) << "not a bitmap";
        EXPECT_EQ(ReadBytes(path), old);

        // A folder that does not exist, a folder in the target's place, a
        // path too long for the system.
        HBITMAP bitmap = Picture(saver, 2, 2);
        EXPECT_FALSE(saver.save(Join(dir, "missing/" + Named(saver, "out")).c_str(), bitmap));
        EXPECT_NE(GetLastError(), 0u);
        std::string folder = Join(dir, Named(saver, "folder"));
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
        EXPECT_FALSE(saver.save(folder.c_str(), bitmap));
        EXPECT_TRUE(GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
        // 300 characters exceed both MAX_PATH (260) and the 255 that NTFS allows for a single
        // name, so the save fails even where long paths are enabled.
        std::string longPath = Join(dir, Named(saver, std::string(300, 'x').c_str()));
        EXPECT_FALSE(saver.save(longPath.c_str(), bitmap));

        // The listing includes folders, so a "missing" folder made by the saver would show up here
        // as well.
        EXPECT_EQ(Sorted(FilesIn(dir)), Sorted({Named(saver, "folder"), Named(saver, "old")}));
        DeleteObject(bitmap);
        DeleteObject(brush);
        RemoveDirectoryA(folder.c_str());
    }
}

}  // namespace
