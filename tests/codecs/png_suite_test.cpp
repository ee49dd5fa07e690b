// libpng's PngSuite and test pictures: every valid file loads with the pixels
// Pillow gives (gamma-corrected where libpng corrects), every crasher comes
// back cleanly.
#include "codecs/codecs.h"
#include "tests/codecs/codec_reference.h"

TEST(PngSuite, EveryFileLoadsWithTheIndependentDecodersPixels)
{
    codectest::CheckReferences("png", LoadPngFile, 180);
}
