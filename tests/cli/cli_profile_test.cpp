// Colour profiles through ondulor-cli: kept from every format that holds one
// into every other, left out by --strip and for GIF, and a damaged one
// dropped while its picture still opens. The pictures are made natively by
// profile_pil.py, which afterwards reads what was written here into kept/
// and none/ with Pillow and ImageMagick.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "road/road.h"
#include "tests/cli/cli_support.h"

static const std::string s_made = std::string(ONDULOR_BINARY_DIR) + "/tests/profile-files";

static std::string Made(const std::string& name)
{
    return s_made + "/" + name;
}

// A folder of the written pictures, kept/ or none/, made when first asked.
static std::string Written(const char* kind, const std::string& name)
{
    std::string folder = Made(kind);
    CreateDirectoryA(folder.c_str(), NULL);
    return folder + "/" + name;
}

// The profile the picture at path carries, as the program reads it back;
// "" for none. opened says whether the picture opened at all.
static std::string ProfileOf(const std::string& path, bool* opened)
{
    float dpi = 0;
    COLORREF transparent = COLOR_NONE;
    ColourProfile profile = {};
    HBITMAP picture = LoadPictureFileWithProfile(GetImageFormat(path.c_str()), path.c_str(), &dpi, &transparent,
                                                 &profile);
    *opened = picture != NULL;
    std::string bytes = HasColourProfile(&profile) ? std::string((const char*)profile.data, profile.size) : "";
    FreeColourProfile(&profile);
    if (picture)
        DeleteObject(picture);
    return bytes;
}

TEST(CliProfile, KeptFromEveryFormatIntoEveryFormatThatHoldsOne)
{
    const std::string want = ReadFileBytes(Made("profile.icc"));
    ASSERT_EQ(want.size(), 70000u) << "profile_pil.py make has not run";
    static const char* const kInputs[] = {"has.png", "has.jpg", "has.tif", "has.bmp",
                                          "magick.png", "magick.jpg", "magick.tif"};
    static const char* const kOutputs[] = {".png", ".jpg", ".tif", ".bmp"};
    for (const char* input : kInputs) {
        for (const char* extension : kOutputs) {
            std::string name = std::string(input) + "-to" + extension;
            SCOPED_TRACE(name);
            std::string output = Written("kept", name);
            CliResult run = RunCli({"-a", "3", Made(input), output});
            ASSERT_EQ(run.exitCode, 0u) << run.err;
            bool opened = false;
            EXPECT_TRUE(ProfileOf(output, &opened) == want);
            EXPECT_TRUE(opened);
        }
    }

    // An animated PNG carries it too; a GIF holds none, still or animated.
    const std::string input = Made("has.jpg");
    ASSERT_EQ(RunCli({"--frames", "3", input, Written("kept", "has.jpg-animated.png")}).exitCode, 0u);
    ASSERT_EQ(RunCli({input, Written("none", "has.jpg-to.gif")}).exitCode, 0u);
    ASSERT_EQ(RunCli({"--frames", "3", input, Written("none", "has.jpg-animated.gif")}).exitCode, 0u);
    bool opened = false;
    EXPECT_TRUE(ProfileOf(Made("kept/has.jpg-animated.png"), &opened) == want);
}

// With --strip the file is what the same picture without a profile gives,
// byte for byte.
TEST(CliProfile, StripWritesWhatAPictureWithoutOneWrites)
{
    static const char* const kFormats[] = {"png", "jpg", "tif", "bmp"};
    for (const char* in : kFormats) {
        for (const char* out : kFormats) {
            std::string name = std::string(in) + "-to." + out;
            SCOPED_TRACE(name);
            std::string stripped = Written("none", "has." + name + "-stripped." + out);
            std::string plain = Written("none", "plain." + name);
            ASSERT_EQ(RunCli({"--strip", Made(std::string("has.") + in), stripped}).exitCode, 0u);
            ASSERT_EQ(RunCli({Made(std::string("plain.") + in), plain}).exitCode, 0u);
            EXPECT_TRUE(ReadFileBytes(stripped) == ReadFileBytes(plain));
            bool opened = false;
            EXPECT_EQ(ProfileOf(stripped, &opened).size(), 0u);
        }
    }
}

TEST(CliProfile, DamagedProfileIsDroppedAndThePictureStillOpens)
{
    static const char* const kDamaged[] = {
        "damaged-jpeg-piece-missing.jpg",     // one of its two APP2 pieces is not there
        "damaged-jpeg-piece-doubled.jpg",     // both pieces say they are the first
        "damaged-jpeg-size-past-segment.jpg", // its header's size is more than the segment holds
        "damaged-jpeg-over-4-mb.jpg",         // 65 pieces of a profile larger than any is allowed
        "damaged-png-not-deflated.png",       // the iCCP data does not inflate
        "damaged-png-size-past-data.png",     // the profile's size is more than inflates
        "damaged-tiff-size-disagrees.tif",    // the same in TIFF's tag
        "damaged-tiff-grey-profile.tif",      // a grey profile on an RGB picture
        "damaged-bmp-offset-past-end.bmp",    // bV5ProfileData points past the file
        "damaged-bmp-size-past-end.bmp",      // bV5ProfileSize runs one byte past it
    };
    for (const char* name : kDamaged) {
        SCOPED_TRACE(name);
        bool opened = false;
        EXPECT_EQ(ProfileOf(Made(name), &opened).size(), 0u);
        EXPECT_TRUE(opened);
        CliResult run = RunCli({Made(name), Written("none", std::string(name) + ".png")});
        EXPECT_EQ(run.exitCode, 0u) << run.err;
    }
}
