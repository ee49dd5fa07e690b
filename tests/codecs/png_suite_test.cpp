// libpng's PngSuite and test pictures: every valid file loads with the pixels
// Pillow gives (gamma-corrected where libpng corrects), every crasher comes
// back cleanly.
#include "codecs/codecs.h"
#include "tests/codecs/codec_reference.h"

TEST(PngSuite, EveryFileLoadsWithTheIndependentDecodersPixels)
{
    codectest::CheckReferences("png", LoadPngFile, 180);
}

// The loader that also reads the colour profile, which it then lets go: a
// file opens with the same pixels whether its profile is wanted or not.
static HBITMAP LoadPngReadingProfile(const char* path, float* dpi)
{
    ColourProfile profile;
    HBITMAP bitmap = LoadPngFileWithProfile(path, dpi, &profile);
    FreeColourProfile(&profile);
    return bitmap;
}

TEST(PngSuite, EveryFileLoadsTheSameWhenItsColourProfileIsRead)
{
    codectest::CheckReferences("png", LoadPngReadingProfile, 180);
}
