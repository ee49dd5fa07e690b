// libtiff's test pictures and the files of tests/codecs/tiff_files, written by
// Pillow, ImageMagick and libtiff's tiffcp: every file the RGBA reader takes
// loads upright with the pixels Pillow gives; the codecs not built in,
// floating-point samples and the files of other formats are refused.
#include "codecs/codecs.h"
#include "tests/codecs/codec_reference.h"

TEST(TiffSuite, EveryFileLoadsWithTheIndependentDecodersPixels)
{
    codectest::CheckReferences("tiff", LoadTiffFile, 30);
}

// The loader that also reads the colour profile, which it then lets go: a
// file opens with the same pixels whether its profile is wanted or not.
static HBITMAP LoadTiffReadingProfile(const char* path, float* dpi)
{
    ColourProfile profile;
    HBITMAP bitmap = LoadTiffFileWithProfile(path, dpi, &profile);
    FreeColourProfile(&profile);
    return bitmap;
}

TEST(TiffSuite, EveryFileLoadsTheSameWhenItsColourProfileIsRead)
{
    codectest::CheckReferences("tiff", LoadTiffReadingProfile, 30);
}
