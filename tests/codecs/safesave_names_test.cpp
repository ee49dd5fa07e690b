// Saving under Japanese names: in code page 932 the second byte of many
// characters is 0x5C, the backslash, and must not split the path.
#include "codecs/codecs.h"
#include "imaging/imaging.h"
#include "tests/codecs/codec_files.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace codectest;

namespace {

TEST(SafeSaveNames, DoubleByteNamesSaveIntoTheirOwnFolder)
{
    if (GetACP() != 932)
        GTEST_SKIP() << "needs the Japanese code page";
    // "写真" (a folder) and "ab能cd.bmp", whose "能" ends in 0x5C: cut there,
    // the folder would be "写真\ab…", which does not exist.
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
