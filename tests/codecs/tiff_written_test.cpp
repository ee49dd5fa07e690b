// TIFFs the saver writes, left with the pixels they hold for Pillow and
// ImageMagick to read (tests/codecs/tiff_pil.py): straight alpha, marked as
// such, half-transparent pixels exact.
#include "codecs/codecs.h"
#include "tests/codecs/tiff_written.h"

#include <gtest/gtest.h>

using namespace codectest;

TEST(TiffWritten, SavedForOtherReaders)
{
    std::string tests = std::string(ONDULOR_BINARY_DIR) + "/tests";
    CreateDirectoryA(tests.c_str(), NULL);
    const std::string folder = WrittenTiffFolder();
    CreateDirectoryA(folder.c_str(), NULL);
    for (const WrittenTiff& t : kWrittenTiffs) {
        SCOPED_TRACE(t.name);
        std::vector<uint8_t> bgra = WrittenTiffPixels(t);
        HBITMAP bitmap = MakeBitmap(t.width, t.height, t.bits, bgra);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        ASSERT_TRUE(SaveTiffFile(Join(folder, std::string(t.name) + ".tif").c_str(), bitmap, 0));
        DeleteObject(bitmap);
        ASSERT_TRUE(WriteExpected(Join(folder, std::string(t.name) + ".bgra"), t.width, t.height, bgra));
    }
}
