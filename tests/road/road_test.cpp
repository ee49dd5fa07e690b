// The road's own rules: the wave's settings between the dialog's form and
// the transform's, the whole numbers that the fields and the options take,
// and the picture flattened for a format without alpha.
#include "road/road.h"

#include <gtest/gtest.h>

#include "tests/support/test_dib.h"

namespace {

// --- The wave's settings ------------------------------------------------

// Every setting crosses to the transform's form and back: lengths in
// percent of the direction's references or in pixels, degrees and radians,
// the direction and smooth edges as they are.
TEST(WaveEntries, EverySettingGoesToTheWaveAndBack)
{
    struct EntriesCase {
        WaveEntries entries;
        Wave wave;  // on a 200 x 100 picture
    };
    static const EntriesCase kCases[] = {
        // Horizontal: the amplitude of the height, the wavelength of the width.
        {{25, TRUE, 50, TRUE, 90, FALSE, FALSE}, {25, 100, kPi / 2, FALSE, FALSE}},
        // Vertical: the other way round; smooth edges come along.
        {{25, TRUE, 50, TRUE, 180, TRUE, TRUE}, {50, 50, kPi, TRUE, TRUE}},
        // Pixels stay pixels, in either unit of the other length.
        {{7, FALSE, 10, TRUE, 0, FALSE, TRUE}, {7, 20, 0, FALSE, TRUE}},
        {{-12, FALSE, -30, FALSE, -45, TRUE, FALSE}, {-12, -30, -kPi / 4, TRUE, FALSE}},
    };
    for (const EntriesCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.entries.amplitude << "/" << c.entries.wavelength << " vertical "
                                        << c.entries.vertical << " smooth " << c.entries.smooth);
        const Wave wave = WaveFromEntries(&c.entries, 200, 100);
        EXPECT_DOUBLE_EQ(wave.amplitude, c.wave.amplitude);
        EXPECT_DOUBLE_EQ(wave.wavelength, c.wave.wavelength);
        EXPECT_DOUBLE_EQ(wave.phase, c.wave.phase);
        EXPECT_EQ(wave.vertical, c.wave.vertical);
        EXPECT_EQ(wave.smooth, c.wave.smooth);

        const WaveEntries back =
            WaveToEntries(&wave, c.entries.amplitudeInPercent, c.entries.wavelengthInPercent, 200, 100);
        EXPECT_DOUBLE_EQ(back.amplitude, c.entries.amplitude);
        EXPECT_EQ(back.amplitudeInPercent, c.entries.amplitudeInPercent);
        EXPECT_DOUBLE_EQ(back.wavelength, c.entries.wavelength);
        EXPECT_EQ(back.wavelengthInPercent, c.entries.wavelengthInPercent);
        EXPECT_DOUBLE_EQ(back.phaseDegrees, c.entries.phaseDegrees);
        EXPECT_EQ(back.vertical, c.entries.vertical);
        EXPECT_EQ(back.smooth, c.entries.smooth);
    }
}

// A wavelength of 0, in either unit, is one period across the picture.
TEST(WaveEntries, NoWavelengthIsTheReference)
{
    WaveEntries entries = {10, FALSE, 0, FALSE, 0, TRUE, FALSE};
    EXPECT_EQ(WaveFromEntries(&entries, 200, 100).wavelength, 100);
    entries.vertical = FALSE;
    entries.wavelengthInPercent = TRUE;
    EXPECT_EQ(WaveFromEntries(&entries, 200, 100).wavelength, 200);
}

// The opening wave keeps DefaultWave's own numbers, which the default
// percentages do not always give to the last bit (on 7 pixels 100 % of the
// width is not exactly 7), and takes every other setting from the entries.
TEST(WaveEntries, DefaultWaveWithKeepsTheOpeningNumbers)
{
    WaveEntries entries = DefaultWaveEntries();
    const Wave fromEntries = WaveFromEntries(&entries, 7, 7);
    const Wave opening = DefaultWave(7, 7);
    ASSERT_NE(fromEntries.wavelength, opening.wavelength) << "7 x 7 no longer shows the difference";

    for (BOOL smooth : {FALSE, TRUE}) {
        entries.smooth = smooth;
        const Wave wave = DefaultWaveWith(&entries, 7, 7);
        EXPECT_EQ(wave.amplitude, opening.amplitude);
        EXPECT_EQ(wave.wavelength, opening.wavelength);
        EXPECT_EQ(wave.phase, opening.phase);
        EXPECT_EQ(wave.vertical, opening.vertical);
        EXPECT_EQ(wave.smooth, smooth);
    }
}

// --- Whole numbers ------------------------------------------------------

// Digits alone (the options), or with spaces around them (the animation
// dialog's fields); nothing else, and nothing outside the range.
TEST(ParseWholeNumber, DigitsAloneOrWithSpacesAround)
{
    struct NumberCase {
        const char* text;
        int min, max;
        int digitsOnly;    // the number read, or -1 for refused
        int spacesAround;  // the same with spaces allowed
    };
    static const NumberCase kCases[] = {
        {"24", 2, 360, 24, 24},
        {"2", 2, 360, 2, 2},
        {"360", 2, 360, 360, 360},
        {"007", 2, 360, 7, 7},
        {"0", 0, 65535, 0, 0},
        {"65535", 0, 65535, 65535, 65535},
        {" 24", 2, 360, -1, 24},
        {"24  ", 2, 360, -1, 24},
        {"  24  ", 2, 360, -1, 24},
        {"1", 2, 360, -1, -1},
        {"361", 2, 360, -1, -1},
        {"65536", 0, 65535, -1, -1},
        {"99999999999999999999", 0, 65535, -1, -1},
        {"", 2, 360, -1, -1},
        {"   ", 2, 360, -1, -1},
        {"2 4", 2, 360, -1, -1},
        {"+24", 2, 360, -1, -1},
        {"-1", 0, 360, -1, -1},
        {"24.0", 2, 360, -1, -1},
        {"24x", 2, 360, -1, -1},
        {"\t24", 2, 360, -1, -1},
        {"0x20", 0, 360, -1, -1},
    };
    for (const NumberCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' in " << c.min << ".." << c.max);
        const int expected[2] = {c.digitsOnly, c.spacesAround};
        for (int spaces = 0; spaces < 2; spaces++) {
            int value = -7;
            const BOOL read = ParseWholeNumber(c.text, c.min, c.max, spaces, &value);
            EXPECT_EQ(read != FALSE, expected[spaces] >= 0) << "spaces " << spaces;
            EXPECT_EQ(value, read ? expected[spaces] : -7) << "spaces " << spaces;
        }
    }
}

// --- The flat picture ---------------------------------------------------

// Over the background colour, or white without one: opaque pixels keep
// their colour, transparent ones take the background's, the others blend;
// a save without alpha writes the same picture.
TEST(FlattenPicture, OverTheBackgroundOrWhite)
{
    // Top row first: opaque red, transparent, half green, a quarter blue.
    const std::vector<uint32_t> pixels = {0xFFFF0000, 0x00123456, 0x8000FF00, 0x400000FF};
    HBITMAP picture = testdib::MakePicture(4, 1, 32, pixels);
    ASSERT_NE(picture, nullptr);

    struct FlatCase {
        COLORREF background;
        std::vector<DWORD> flat;  // 0x00RRGGBB
    };
    // Each byte (d x (255 - a) + s x a) / 255, truncated.
    const FlatCase cases[] = {
        {RGB(0x20, 0x40, 0x60), {0xFF0000, 0x204060, 0x0F9F2F, 0x172F87}},
        {COLOR_NONE, {0xFF0000, 0xFFFFFF, 0x7FFF7F, 0xBFBFFF}},
    };
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.background);
        HBITMAP flat = FlattenPicture(picture, c.background);
        ASSERT_NE(flat, nullptr);
        ASSERT_NE(flat, picture);
        EXPECT_EQ(testdib::Geometry(flat).bmBitsPixel, 24);
        EXPECT_EQ(testdib::Colours(testdib::Pixels32(flat)), c.flat);

        // JPEG has no alpha; BMP keeps it, but not with a background colour.
        HBITMAP jpeg = CompositeForSaving(picture, FORMAT_JPEG, c.background);
        EXPECT_EQ(testdib::Pixels32(jpeg), testdib::Pixels32(flat));
        DeleteObject(jpeg);
        HBITMAP bmp = CompositeForSaving(picture, FORMAT_BMP, c.background);
        if (c.background == COLOR_NONE)
            EXPECT_EQ(bmp, picture);
        else
            EXPECT_EQ(testdib::Pixels32(bmp), testdib::Pixels32(flat));
        if (bmp != picture)
            DeleteObject(bmp);
        DeleteObject(flat);
    }
    DeleteObject(picture);
}

// A picture without alpha is flat as it is, over any background: it is
// returned itself rather than hidden under a plain colour.
TEST(FlattenPicture, PictureWithoutAlphaIsItself)
{
    HBITMAP picture = testdib::MakePicture(3, 2, 24, [](int x, int y) { return (DWORD)(0x102030 * (x + 3 * y)); });
    ASSERT_NE(picture, nullptr);
    for (COLORREF background : {COLOR_NONE, RGB(0x20, 0x40, 0x60)}) {
        EXPECT_EQ(FlattenPicture(picture, background), picture);
        EXPECT_EQ(CompositeForSaving(picture, FORMAT_JPEG, background), picture);
    }
    DeleteObject(picture);
}

}  // namespace
