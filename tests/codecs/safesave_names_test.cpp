// Saving under names in any script. The programs' manifest makes the ANSI
// code page UTF-8, and every saver must then write under the very name it is
// given, also when the UTF-8 of the path is longer than 260 bytes; this test
// program carries that manifest too (safesave_names_test). A Windows older
// than 10 1903 ignores the manifest and runs the programs in the system's
// code page: in 932, Japanese, the second byte of many characters is 0x5C,
// the backslash, and must not split the path. The same tests run without the
// manifest for that (safesave_names_ansi_test); each test runs where its code
// page is.
#include "codecs/codecs.h"
#include "imaging/imaging.h"
#include "tests/codecs/codec_files.h"
#include "tests/support/names.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace codectest;

namespace {

BOOL SaveAs(int format, const std::string& path, HBITMAP bitmap)
{
    switch (format) {
    case FORMAT_GIF: return SaveGifFile(path.c_str(), bitmap, (COLORREF)-1);
    case FORMAT_JPEG: return SaveJpegFile(path.c_str(), bitmap, 90, FALSE, 96);
    case FORMAT_PNG: return SavePngFile(path.c_str(), bitmap, 96);
    case FORMAT_TIFF: return SaveTiffFile(path.c_str(), bitmap, 96);
    default: return SaveBmpFile(path.c_str(), bitmap, 96);
    }
}

HBITMAP LoadAs(int format, const std::string& path)
{
    float dpi = 0;
    COLORREF transparent = (COLORREF)-1;
    switch (format) {
    case FORMAT_GIF: return LoadGifFile(path.c_str(), &transparent);
    case FORMAT_JPEG: return LoadJpegFile(path.c_str(), &dpi);
    case FORMAT_PNG: return LoadPngFile(path.c_str(), &dpi);
    case FORMAT_TIFF: return LoadTiffFile(path.c_str(), &dpi);
    default: return LoadBmpFile(path.c_str(), &dpi);
    }
}

TEST(SafeSaveNames, Utf8NamesOfAnyScriptAndLengthSaveUnderThemselves)
{
    if (GetACP() != CP_UTF8)
        GTEST_SKIP() << "needs UTF-8 as the ANSI code page";
    static const struct {
        const char* extension;
        int format;
        bool lossless;
    } formats[] = {
        {".bmp", FORMAT_BMP, true}, {".gif", FORMAT_GIF, false}, {".jpg", FORMAT_JPEG, false},
        {".png", FORMAT_PNG, true}, {".tif", FORMAT_TIFF, true},
    };
    FreshDir("utf8");
    const std::vector<uint8_t> pixels = Pattern(6, 4, false);
    HBITMAP bitmap = MakeBitmap(6, 4, 24, pixels);
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    for (const NameCase& c : NameCases()) {
        SCOPED_TRACE(c.label);
        const std::string folder = FreshDir("utf8/" + c.folder);
        std::vector<std::wstring> expected;
        for (const auto& f : formats) {
            SCOPED_TRACE(f.extension);
            const std::string path = folder + "/" + c.stem + f.extension;
            // Written, then written again over itself: the temporary file
            // beside it takes the name's place.
            ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(10, 0x55)));
            ASSERT_TRUE(SaveAs(f.format, path, bitmap));
            ASSERT_TRUE(SaveAs(f.format, path, bitmap));
            EXPECT_NE(GetFileAttributesW(Wide(path).c_str()), INVALID_FILE_ATTRIBUTES) << "not under its name";
            HBITMAP back = LoadAs(f.format, path);
            ASSERT_NE(back, (HBITMAP)NULL);
            Picture picture = ReadPicture(back);
            DeleteObject(back);
            EXPECT_EQ(picture.width, 6);
            EXPECT_EQ(picture.height, 4);
            if (f.lossless) {
                EXPECT_EQ(picture.bgra, pixels);
            }
            expected.push_back(Wide(c.stem + f.extension));
        }
        // Nothing else beside them: no temporary file left over.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(WideNamesIn(folder), expected);
    }

    // A path longer than Windows allows (folders that exist, but over 259
    // UTF-16 units in all) fails cleanly and leaves nothing.
    std::string deep = FreshDir("utf8/too-long");
    for (int level = 0; level < 3; level++) {
        deep += "/" + Repeat("\xE9\x95\xB7", 80);
        ASSERT_TRUE(CreateDirectoryW(Wide(deep).c_str(), NULL) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    for (const auto& f : formats) {
        SCOPED_TRACE(f.extension);
        EXPECT_FALSE(SaveAs(f.format, deep + "/" + Repeat("\xE5\x90\x8D", 80) + f.extension, bitmap));
    }
    EXPECT_TRUE(WideNamesIn(deep).empty());
    DeleteObject(bitmap);
}

TEST(SafeSaveNames, DoubleByteNamesSaveIntoTheirOwnFolder)
{
    if (GetACP() != 932)
        GTEST_SKIP() << "needs the Japanese code page";
    // "写真" (a folder) and "ab能cd.bmp", whose "能" ends in 0x5C: cut there,
    // the folder would be "写真\ab…", which does not exist. The names are
    // given in code page 932, as such a Windows passes them.
    FreshDir("double-byte");
    const std::string folder = FreshDir("double-byte/\x8E\xCA\x90\x5E");
    const std::string name = "ab\x94\x5C" "cd.bmp";
    const std::string path = folder + "\\" + name;
    HBITMAP bitmap = CreateSolidBitmap32(3, 2, RGB(255, 128, 0));
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    EXPECT_TRUE(SaveBmpFile(path.c_str(), bitmap, 96));
    EXPECT_TRUE(SavePngFile((folder + "\\ab\x94\x5C" "cd.png").c_str(), bitmap, 96));
    DeleteObject(bitmap);
    std::vector<std::string> files = FilesIn(folder);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, std::vector<std::string>({name, "ab\x94\x5C" "cd.png"}));
    float dpi = 0;
    HBITMAP back = LoadBmpFile(path.c_str(), &dpi);
    EXPECT_NE(back, (HBITMAP)NULL);
    DeleteObject(back);
}

}  // namespace
