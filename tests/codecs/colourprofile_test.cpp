// Which colour profiles are carried: the ICC header's own checks, by case,
// and libpng's further ones when a PNG is written.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>
#include <vector>

#include "codecs/codecs.h"
#include "codecs/colourprofile.h"
#include "imaging/imaging.h"
#include "tests/support/files.h"

// An ICC header of size bytes (zeros after it) with the fields the checks read.
static std::vector<BYTE> Profile(size_t size, DWORD sizeField, const char* deviceClass, const char* colours,
                                 const char* signature = "acsp")
{
    std::vector<BYTE> bytes(size < 128 ? 128 : size);
    bytes[0] = (BYTE)(sizeField >> 24);
    bytes[1] = (BYTE)(sizeField >> 16);
    bytes[2] = (BYTE)(sizeField >> 8);
    bytes[3] = (BYTE)sizeField;
    memcpy(&bytes[12], deviceClass, 4);
    memcpy(&bytes[16], colours, 4);
    memcpy(&bytes[36], signature, 4);
    bytes.resize(size);
    return bytes;
}

TEST(ColourProfile, OnlyAWholeRgbProfileOfItsOwnSizeIsCarried)
{
    struct Case {
        const char* what;
        size_t size;
        DWORD sizeField;
        const char* deviceClass;
        const char* colours;
        const char* signature;
        BOOL carried;
    };
    static const Case cases[] = {
        {"a display profile", 132, 132, "mntr", "RGB ", "acsp", TRUE},
        {"an input profile", 132, 132, "scnr", "RGB ", "acsp", TRUE},
        {"an output profile", 132, 132, "prtr", "RGB ", "acsp", TRUE},
        {"a colour space profile", 132, 132, "spac", "RGB ", "acsp", TRUE},
        {"the largest allowed", COLOUR_PROFILE_MAX, COLOUR_PROFILE_MAX, "mntr", "RGB ", "acsp", TRUE},
        {"more than allowed", COLOUR_PROFILE_MAX + 4, COLOUR_PROFILE_MAX + 4, "mntr", "RGB ", "acsp", FALSE},
        {"less than a header", 127, 127, "mntr", "RGB ", "acsp", FALSE},
        {"its size field says more", 132, 136, "mntr", "RGB ", "acsp", FALSE},
        {"its size field says less", 132, 128, "mntr", "RGB ", "acsp", FALSE},
        {"no signature", 132, 132, "mntr", "RGB ", "ascp", FALSE},
        {"a grey profile", 132, 132, "mntr", "GRAY", "acsp", FALSE},
        {"an ink profile", 132, 132, "prtr", "CMYK", "acsp", FALSE},
        {"a device link", 132, 132, "link", "RGB ", "acsp", FALSE},
        {"an abstract profile", 132, 132, "abst", "RGB ", "acsp", FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> bytes = Profile(c.size, c.sizeField, c.deviceClass, c.colours, c.signature);
        EXPECT_EQ(IsCarriedColourProfile(bytes.data(), bytes.size()), c.carried);
        ColourProfile kept = {};
        EXPECT_EQ(KeepColourProfile(&kept, bytes.data(), bytes.size()), c.carried);
        EXPECT_EQ(HasColourProfile(&kept), c.carried);
        if (c.carried) {
            ASSERT_EQ(kept.size, bytes.size());
            EXPECT_EQ(memcmp(kept.data, bytes.data(), bytes.size()), 0);
        }
        FreeColourProfile(&kept);
        EXPECT_FALSE(HasColourProfile(&kept));
    }
    EXPECT_FALSE(IsCarriedColourProfile(NULL, 132));
    EXPECT_FALSE(HasColourProfile(NULL));
    FreeColourProfile(NULL);
}

// libpng checks a profile further than the header; one it refuses is left
// out of the PNG with a warning and the PNG still saved, while TIFF, which
// checks nothing, carries it as it is.
TEST(ColourProfile, PngLeavesOutAProfileLibpngRefusesAndStillSaves)
{
    std::vector<uint8_t> icc = ReadBytes(std::string(ONDULOR_SOURCE_DIR) + "/tests/support/srgb.icc");
    ASSERT_EQ(icc.size(), 588u);
    const std::string folder = FreshDir("refused");
    HBITMAP picture = CreateSolidBitmap32(4, 3, RGB(0, 181, 0));
    ASSERT_TRUE(picture != NULL);
    for (BOOL refused : {FALSE, TRUE}) {
        SCOPED_TRACE(refused ? "rendering intent 9" : "as littleCMS made it");
        icc[67] = refused ? 9 : 0;  // the low byte of the rendering intent
        ASSERT_TRUE(IsCarriedColourProfile(icc.data(), icc.size()));
        const ColourProfile profile = {icc.data(), (DWORD)icc.size()};
        const std::string png = folder + "/picture.png", tif = folder + "/picture.tif";
        ASSERT_TRUE(SavePngFileWithProfile(png.c_str(), picture, 0, &profile));
        ASSERT_TRUE(SaveTiffFileWithProfile(tif.c_str(), picture, 0, &profile));
        for (const std::string& path : {png, tif}) {
            SCOPED_TRACE(path);
            float dpi = 0;
            ColourProfile got = {};
            HBITMAP back = path == png ? LoadPngFileWithProfile(path.c_str(), &dpi, &got)
                                       : LoadTiffFileWithProfile(path.c_str(), &dpi, &got);
            ASSERT_TRUE(back != NULL);
            DeleteObject(back);
            const bool kept = !refused || path == tif;
            ASSERT_EQ(got.size, kept ? icc.size() : 0u);
            if (kept) {
                EXPECT_EQ(memcmp(got.data, icc.data(), icc.size()), 0);
            }
            FreeColourProfile(&got);
        }
    }
    DeleteObject(picture);
}
