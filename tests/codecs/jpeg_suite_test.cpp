// libjpeg-turbo's test pictures: baseline, progressive and arithmetic-coded
// files load with the pixels Pillow gives; the 12-bit file and the files of
// other formats are refused.
#include "codecs/codecs.h"
#include "tests/codecs/codec_reference.h"

TEST(JpegSuite, EveryFileLoadsWithTheIndependentDecodersPixels)
{
    codectest::CheckReferences("jpeg", LoadJpegFile, 15);
}

// The loader that also reads the colour profile, which it then lets go: a
// file opens with the same pixels whether its profile is wanted or not.
static HBITMAP LoadJpegReadingProfile(const char* path, float* dpi)
{
    ColourProfile profile;
    HBITMAP bitmap = LoadJpegFileWithProfile(path, dpi, &profile);
    FreeColourProfile(&profile);
    return bitmap;
}

TEST(JpegSuite, EveryFileLoadsTheSameWhenItsColourProfileIsRead)
{
    codectest::CheckReferences("jpeg", LoadJpegReadingProfile, 15);
}
