// libjpeg-turbo's test pictures: baseline, progressive and arithmetic-coded
// files load with the pixels Pillow gives; the 12-bit file and the files of
// other formats are refused.
#include "codecs/codecs.h"
#include "tests/codecs/codec_reference.h"

TEST(JpegSuite, EveryFileLoadsWithTheIndependentDecodersPixels)
{
    codectest::CheckReferences("jpeg", LoadJpegFile, 15);
}
