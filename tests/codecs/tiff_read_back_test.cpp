// The saver's TIFFs as Pillow and ImageMagick wrote them again
// (tests/codecs/tiff_pil.py): the loader reads back the pixels first saved,
// half-transparent ones exact.
#include "codecs/codecs.h"
#include "tests/codecs/tiff_written.h"

#include <gtest/gtest.h>

using namespace codectest;

TEST(TiffReadBack, FilesOtherProgramsWroteFromOursLoadAsSaved)
{
    const std::string back = WrittenTiffFolder() + "/back";
    for (const WrittenTiff& t : kWrittenTiffs) {
        for (const char* writer : {"pillow", "magick"}) {
            const std::string path = Join(back, std::string(t.name) + "." + writer + ".tif");
            SCOPED_TRACE(path);
            float dpi;
            HBITMAP bitmap = LoadTiffFile(path.c_str(), &dpi);
            ASSERT_NE(bitmap, (HBITMAP)NULL) << "run tiff_written_test and tiff_written_pil first";
            Picture got = ReadPicture(bitmap);
            DeleteObject(bitmap);
            ASSERT_EQ(got.width, t.width);
            ASSERT_EQ(got.height, t.height);
            EXPECT_EQ(got.bits, t.alpha ? 32 : 24);
            EXPECT_TRUE(got.bgra == WrittenTiffPixels(t)) << "pixels differ";
        }
    }
}
