// The wave transform: output size, the shift of every row or column, alpha,
// row order of the source, and the calls that must fail cleanly.
#include "imaging/imaging.h"
#include "tests/support/test_dib.h"

#include <math.h>
#include <stdio.h>
#include <string>

#include <gtest/gtest.h>

using namespace testdib;

namespace {

const double kPi = 3.141592653589793;

// Packs the bytes so that blue is lowest, the order a 32-bit DIB pixel has in memory: Bgra(0x10,
// 0x70, 0x55, 0x80) is 0x80557010. The casts come before the shifts because a BYTE is promoted to
// a signed int, which an alpha of 0x80 or more shifted by 24 would overflow.
DWORD Bgra(BYTE b, BYTE g, BYTE r, BYTE a)
{
    return (DWORD)b | ((DWORD)g << 8) | ((DWORD)r << 16) | ((DWORD)a << 24);
}

// A source picture given as 32-bit pixels, bottom row first, stored in the
// requested depth (24 or 32) and row order.
HBITMAP MakeSource(int width, int height, const std::vector<DWORD>& pixels, int bits, bool topDown)
{
    // The rows are laid out with the DIB's own stride, so padding at the end of a row stays 0 and
    // a pixel is found at row * stride + x * bytes per pixel.
    const int stride = Stride(width, bits);
    std::vector<BYTE> rows(stride * height, 0);
    for (int y = 0; y < height; y++) {
        // The pixels come bottom row first; a top-down DIB has the top row first in memory, so
        // there the order is turned round. With height 2, y = 0 goes to memory row 1.
        int memoryRow = topDown ? height - 1 - y : y;
        // Copying bits / 8 bytes takes the low bytes of the DWORD: all four at 32 bits, only blue,
        // green and red at 24, where the alpha is dropped.
        for (int x = 0; x < width; x++)
            memcpy(&rows[memoryRow * stride + x * (bits / 8)], &pixels[y * width + x], bits / 8);
    }
    // A negative height marks the DIB as top-down, which has to agree with the row order written
    // above.
    return MakeDib(width, height * (topDown ? -1 : 1), bits, rows.data());
}

// A picture written as a table of names, top row first, into pixels bottom
// row first; "-" is transparent black.
std::vector<DWORD> FromTable(const std::vector<std::vector<std::string>>& table,
                             DWORD (*pixel)(const std::string& name))
{
    std::vector<DWORD> pixels;
    // Counts down with the test before the decrement, because i is unsigned and could never be
    // below 0. The last row of the table, the bottom one, is pushed first.
    for (size_t i = table.size(); i-- > 0;) {
        for (const std::string& name : table[i])
            pixels.push_back(name == "-" ? 0 : pixel(name));
    }
    return pixels;
}

// Text of a picture for failure messages, top row first like the tables in the tests, though the
// pixels are stored bottom row first. The width must not be 0, as the number of rows is found by
// dividing by it.
std::string Describe(const std::vector<DWORD>& pixels, int width)
{
    std::string text;
    char word[16];
    for (size_t y = pixels.size() / width; y-- > 0;) {
        for (int x = 0; x < width; x++) {
            snprintf(word, sizeof(word), " %08lX", (unsigned long)pixels[y * width + x]);
            text += word;
        }
        text += "\n";
    }
    return text;
}

// The worked examples. Their pixels carry assorted alphas (0 included, with
// colour bytes that are not 0) so that a 32-bit source shows its alpha is
// kept, and a 24-bit one that every copied pixel becomes opaque.
const BYTE kAlphas[] = {0x00, 0x80, 0xFF, 0x01, 0x7F, 0xFE, 0x40, 0xC0};

// Turns a name such as "T3" into a pixel: the digit sets blue and picks the alpha, the letter sets
// green. "T3" is 0x01557013. The digit must be 0 to 7, the indices of kAlphas. The fixed red of
// 0x55 keeps a pixel with alpha 0 from being mistaken for the empty background.
DWORD HorizontalPixel(const std::string& name)
{
    int column = name[1] - '0';
    BYTE row = name[0] == 'T' ? 0x70 : 0x30;
    return Bgra((BYTE)(0x10 + column), row, 0x55, kAlphas[column]);
}

// Blue tells the column and green the row, so a pixel that lands in the wrong place differs in
// colour: "c2" has blue 0x12 and green 0x42.
DWORD VerticalPixel(const std::string& name)
{
    int column = name[1] - '0';
    int row = name[0] - 'a';  // a is the top row
    return Bgra((BYTE)(0x10 + column), (BYTE)(0x40 + row), 0x66, kAlphas[column + 2 * row]);
}

// Adapts a wanted pixel to the depth of the source. A pixel of 0 is canvas the wave left empty and
// stays transparent at either depth; a copied one becomes opaque for a 24-bit source, so
// 0x01557013 turns into 0xFF557013. This works only because no named pixel is 0 itself.
DWORD OpaqueIfNot32(DWORD pixel, int bits)
{
    return pixel == 0 || bits == 32 ? pixel : pixel | 0xFF000000;
}

struct SourceKind {
    int bits;
    bool topDown;
};

// Both depths in both row orders. The wanted picture is the same for the two orders, since the
// order in memory must not change what is seen.
const SourceKind kSourceKinds[] = {{32, false}, {24, false}, {32, true}, {24, true}};

TEST(WaveBitmap, HorizontalWaveMovesEachColumnAsInTheWorkedExample)
{
    const std::vector<std::vector<std::string>> source = {
        {"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7"},
        {"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7"},
    };
    const std::vector<std::vector<std::string>> expected = {
        {"-", "T1", "T2", "T3", "-", "-", "-", "-"},
        {"T0", "B1", "B2", "B3", "T4", "-", "-", "-"},
        {"B0", "-", "-", "-", "B4", "T5", "T6", "T7"},
        {"-", "-", "-", "-", "-", "B5", "B6", "B7"},
    };
    for (const SourceKind& kind : kSourceKinds) {
        HBITMAP bitmap = MakeSource(8, 2, FromTable(source, HorizontalPixel), kind.bits, kind.topDown);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        // Makes sure the source really has the row order under test; otherwise two of the four
        // kinds would test the same thing.
        ASSERT_EQ(IsTopDown(bitmap), kind.topDown);
        HBITMAP waved = WaveBitmap(bitmap, 1, 8, 0, FALSE);
        ASSERT_NE(waved, (HBITMAP)NULL);
        BITMAP bm = Geometry(waved);
        EXPECT_EQ(bm.bmWidth, 8);
        EXPECT_EQ(bm.bmHeight, 4);
        EXPECT_EQ(bm.bmBitsPixel, 32);
        // The result is bottom-up even when the source is top-down.
        EXPECT_FALSE(IsTopDown(waved));

        std::vector<DWORD> want = FromTable(expected, HorizontalPixel);
        for (DWORD& p : want)
            p = OpaqueIfNot32(p, kind.bits);
        std::vector<DWORD> got = Pixels32(waved);
        EXPECT_EQ(got, want) << kind.bits << " bits" << (kind.topDown ? ", top-down" : "") << "\n"
                             << Describe(got, 8) << "wanted\n" << Describe(want, 8);
        DeleteObject(waved);
        DeleteObject(bitmap);
    }
}

// Amplitude 1.2 on 4 columns gives (int)(2.4 + 4 + 0.5) = 6 columns. Row r, counted from the
// bottom, shifts by floor(1.2 sin(pi r / 2) - 1.2 + 0.5): -1, 0, -1, -2 for d, c, b, a. A shift of
// -2 puts a0 in column 2. Here the sine is added, where the horizontal wave subtracts it.
TEST(WaveBitmap, VerticalWaveMovesEachRowAsInTheWorkedExample)
{
    const std::vector<std::vector<std::string>> source = {
        {"a0", "a1", "a2", "a3"},
        {"b0", "b1", "b2", "b3"},
        {"c0", "c1", "c2", "c3"},
        {"d0", "d1", "d2", "d3"},
    };
    const std::vector<std::vector<std::string>> expected = {
        {"-", "-", "a0", "a1", "a2", "a3"},
        {"-", "b0", "b1", "b2", "b3", "-"},
        {"c0", "c1", "c2", "c3", "-", "-"},
        {"-", "d0", "d1", "d2", "d3", "-"},
    };
    for (const SourceKind& kind : kSourceKinds) {
        HBITMAP bitmap = MakeSource(4, 4, FromTable(source, VerticalPixel), kind.bits, kind.topDown);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        ASSERT_EQ(IsTopDown(bitmap), kind.topDown);
        HBITMAP waved = WaveBitmap(bitmap, 1.2, 4, 0, TRUE);
        ASSERT_NE(waved, (HBITMAP)NULL);
        BITMAP bm = Geometry(waved);
        EXPECT_EQ(bm.bmWidth, 6);
        EXPECT_EQ(bm.bmHeight, 4);
        EXPECT_EQ(bm.bmBitsPixel, 32);

        std::vector<DWORD> want = FromTable(expected, VerticalPixel);
        for (DWORD& p : want)
            p = OpaqueIfNot32(p, kind.bits);
        std::vector<DWORD> got = Pixels32(waved);
        EXPECT_EQ(got, want) << kind.bits << " bits" << (kind.topDown ? ", top-down" : "") << "\n"
                             << Describe(got, 6) << "wanted\n" << Describe(want, 6);
        DeleteObject(waved);
        DeleteObject(bitmap);
    }
}

// A source whose every pixel is unique and opaque.
std::vector<DWORD> UniquePixels(int width, int height)
{
    // x + 1 takes the low 12 bits and y the 12 above, so pixels stay unique up to 4095 columns and
    // 4096 rows. Column 2 of row 1 is 0xFF001003. Shifts relies on this to recognise a line by its
    // first pixel.
    std::vector<DWORD> pixels(width * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pixels[y * width + x] = 0xFF000000 | ((DWORD)y << 12) | (DWORD)(x + 1);
    return pixels;
}

// The shift of every line of a wave result, checking on the way that each
// line holds its whole source line, in order and in one piece, and nothing
// else but transparent black.
std::vector<int> Shifts(const std::vector<DWORD>& source, int width, int height,
                        const std::vector<DWORD>& out, int outWidth, int outHeight, bool vertical)
{
    std::vector<int> shifts;
    int lines = vertical ? height : width;
    int length = vertical ? width : height;
    int outLength = vertical ? outWidth : outHeight;
    for (int line = 0; line < lines; line++) {
        // These two hide the direction: a line is a row for a vertical wave and a column for a
        // horizontal one, and i runs along it from the left or from the bottom.
        auto src = [&](int i) { return vertical ? source[line * width + i] : source[i * width + line]; };
        auto dst = [&](int i) { return vertical ? out[line * outWidth + i] : out[i * outWidth + line]; };
        int start = -1;
        for (int i = 0; i < outLength && start < 0; i++)
            if (dst(i) == src(0))
                start = i;
        EXPECT_GE(start, 0) << "line " << line << " lost its first pixel";
        if (start < 0) {
            // A value no wave here can give, so the list keeps one entry per line and its
            // comparison fails at the line that was lost.
            shifts.push_back(1 << 30);
            continue;
        }
        // Walks the whole output line, not just the part that was found, so stray pixels before or
        // after the source line are caught as well as gaps within it.
        for (int i = 0; i < outLength; i++) {
            int k = i - start;
            DWORD want = k >= 0 && k < length ? src(k) : 0;
            EXPECT_EQ(dst(i), want) << "line " << line << ", position " << i;
        }
        // Output position i shows source position i + shift, so the first source pixel, position
        // 0, sits at i = -shift.
        shifts.push_back(-start);
    }
    return shifts;
}

// One wave with the canvas size and line shifts it must give. The shifts are zero or negative,
// because the offset has the amplitude's magnitude taken off before rounding.
struct ShiftCase {
    const char* name;
    int width, height;
    double amplitude, wavelength, phase;
    BOOL vertical;
    int outWidth, outHeight;
    std::vector<int> shifts;  // of columns (horizontal) or rows (vertical), from 0
};

TEST(WaveBitmap, SizesAndShiftsFollowTheSine)
{
    // Several cases sit on either side of a rounding step. On 4 rows amplitude 0.24 gives
    // (int)(0.48 + 4 + 0.5) = 4 but 0.25 gives exactly 5; on 3 columns 1.2 gives 5 and 1.25 gives
    // 6. The shift rounds on its own: at phase 3 pi / 2 amplitudes 1, 1.2 and 1.25 give floors of
    // -1.5, -1.9 and -2, all -2. A negative wavelength runs the sine backwards, which swaps the 0
    // and -2 halves of the worked examples.
    const ShiftCase kCases[] = {
        {"worked example, horizontal", 8, 2, 1, 8, 0, FALSE, 8, 4, {-1, -2, -2, -2, -1, 0, 0, 0}},
        {"negative wavelength, horizontal", 8, 2, 1, -8, 0, FALSE, 8, 4, {-1, 0, 0, 0, -1, -2, -2, -2}},
        {"worked example, vertical", 4, 4, 1.2, 4, 0, TRUE, 6, 4, {-1, 0, -1, -2}},
        {"negative wavelength, vertical", 4, 4, 1.2, -4, 0, TRUE, 6, 4, {-1, -2, -1, 0}},
        {"amplitude 0", 3, 4, 0, 3, 0.7, FALSE, 3, 4, {0, 0, 0}},
        {"amplitude 0.24, horizontal", 3, 4, 0.24, 2, 0, FALSE, 3, 4, {0, 0, 0}},
        {"amplitude 0.24, vertical", 3, 4, 0.24, 2, 0, TRUE, 3, 4, {0, 0, 0, 0}},
        {"amplitude 0.25, horizontal", 3, 4, 0.25, 3, 0, FALSE, 3, 5, {0, 0, 0}},
        {"amplitude 0.25, vertical", 3, 4, 0.25, 4, 0, TRUE, 4, 4, {0, 0, 0, 0}},
        {"amplitude 25 on 100 rows", 2, 100, 25, 2, 0, FALSE, 2, 150, {-25, -25}},
        {"phase pi/2 puts the bottom row at the left", 3, 2, 1, 8, kPi / 2, TRUE, 5, 2, {0, 0}},
        {"phase 3pi/2, amplitude 1", 3, 1, 1, 8, 3 * kPi / 2, TRUE, 5, 1, {-2}},
        {"phase 3pi/2, amplitude 1.2", 3, 1, 1.2, 8, 3 * kPi / 2, TRUE, 5, 1, {-2}},
        {"phase 3pi/2, amplitude 1.25", 3, 1, 1.25, 8, 3 * kPi / 2, TRUE, 6, 1, {-2}},
        {"one period along the width", 4, 1, 10, 4, 0, FALSE, 4, 21, {-10, -20, -10, 0}},
    };
    for (const ShiftCase& c : kCases) {
        std::vector<DWORD> pixels = UniquePixels(c.width, c.height);
        HBITMAP source = MakeSource(c.width, c.height, pixels, 32, false);
        HBITMAP waved = WaveBitmap(source, c.amplitude, c.wavelength, c.phase, c.vertical);
        ASSERT_NE(waved, (HBITMAP)NULL) << c.name;
        BITMAP bm = Geometry(waved);
        EXPECT_EQ(bm.bmWidth, c.outWidth) << c.name;
        EXPECT_EQ(bm.bmHeight, c.outHeight) << c.name;
        // Positions are compared only in a canvas of the expected size; a wrong size has already
        // been reported above.
        if (bm.bmWidth == c.outWidth && bm.bmHeight == c.outHeight) {
            // The checks inside Shifts name only the line and position, so the trace adds which
            // case they belong to.
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Shifts(pixels, c.width, c.height, Pixels32(waved), bm.bmWidth, bm.bmHeight, c.vertical != 0),
                      c.shifts);
        }
        DeleteObject(waved);
        DeleteObject(source);
    }
}

TEST(WaveBitmap, NegativeAmplitudeKeepsTheWholePictureInsideTheCanvas)
{
    // The canvas grows by 2|A|; every source pixel appears exactly once.
    for (BOOL vertical = FALSE; vertical <= TRUE; vertical++) {
        std::vector<DWORD> pixels = UniquePixels(8, 8);
        HBITMAP source = MakeSource(8, 8, pixels, 32, false);
        HBITMAP waved = WaveBitmap(source, -1.6, 8, 0.3, vertical);
        ASSERT_NE(waved, (HBITMAP)NULL);
        BITMAP bm = Geometry(waved);
        // The growth uses the amplitude's magnitude: (int)(3.2 + 8 + 0.5) = 11.
        EXPECT_EQ(bm.bmWidth, vertical ? 11 : 8);
        EXPECT_EQ(bm.bmHeight, vertical ? 8 : 11);
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        std::vector<int> shifts = Shifts(pixels, 8, 8, Pixels32(waved), bm.bmWidth, bm.bmHeight, vertical != 0);
        // The offset lies between -1.6 and 1.6, so the shift is between floor(-2.7) = -3 and
        // floor(0.5) = 0. At -3 the last of the 8 source pixels lands at position 10, the last of
        // the 11.
        for (int s : shifts) {
            EXPECT_LE(s, 0);
            EXPECT_GE(s, -3);
        }
        DeleteObject(waved);
        DeleteObject(source);
    }
}

TEST(WaveBitmap, AlphaOfA32BitSourceIsKept)
{
    // Wholly transparent source (colour bytes set): the result is wholly transparent.
    std::vector<DWORD> clear(6 * 3, Bgra(9, 8, 7, 0));
    HBITMAP source = MakeSource(6, 3, clear, 32, false);
    HBITMAP waved = WaveBitmap(source, 2, 6, 0, FALSE);
    ASSERT_NE(waved, (HBITMAP)NULL);
    // Only the alpha is compared. A path that made copied pixels opaque, as is right for a 24-bit
    // source, would fail here.
    for (DWORD p : Pixels32(waved))
        ASSERT_EQ(p >> 24, 0u);
    DeleteObject(waved);
    DeleteObject(source);
}

TEST(WaveBitmap, PalettedAndSixteenBitSourcesComeOutOpaque)
{
    // 8 bits: indices 0..3 into a palette; 16 bits: 5-5-5 colours.
    RGBQUAD palette[4] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}, {255, 255, 255, 0}};
    // The picture is 3 pixels wide but a DIB row is padded to 4 bytes, so the fourth index of each
    // row is padding and must not appear in the result.
    const BYTE indices[2][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}};
    HBITMAP paletted = MakeDib(3, 2, 8, indices, palette, 4);
    // With a width of 1 the second word of each row is padding, which leaves red at the bottom and
    // green at the top.
    const WORD words[2][2] = {{0x7C00, 0x001F}, {0x03E0, 0x0000}};  // red, blue / green, black
    HBITMAP sixteen = MakeDib(1, 2, 16, words);

    // Amplitude 0 neither grows nor shifts the picture, so this compares the colour conversion
    // alone. The palette's fourth byte is 0, yet the alpha has to come out as 255.
    HBITMAP waved = WaveBitmap(paletted, 0, 3, 0, TRUE);
    ASSERT_NE(waved, (HBITMAP)NULL);
    std::vector<DWORD> want = {Bgra(10, 20, 30, 255), Bgra(40, 50, 60, 255), Bgra(70, 80, 90, 255),
                               Bgra(255, 255, 255, 255), Bgra(70, 80, 90, 255), Bgra(40, 50, 60, 255)};
    EXPECT_EQ(Pixels32(waved), want);
    DeleteObject(waved);

    // The colours as the system widens 5 bits to 8, made opaque.
    want = Pixels32(sixteen);
    ASSERT_EQ(want.size(), 2u);
    // The wanted colours are read back from the bitmap, so a reading that gave only zeros would
    // prove nothing; the red bottom pixel must have some colour.
    ASSERT_NE(want[0] & 0xFFFFFF, 0u);
    for (DWORD& p : want)
        p |= 0xFF000000;
    waved = WaveBitmap(sixteen, 0, 1, 0, FALSE);
    ASSERT_NE(waved, (HBITMAP)NULL);
    EXPECT_EQ(Pixels32(waved), want);
    DeleteObject(waved);
    DeleteObject(paletted);
    DeleteObject(sixteen);
}

// Whole-pixel and smooth alike.
TEST(WaveBitmap, ImpossibleWavesGiveNull)
{
    std::vector<DWORD> pixels = UniquePixels(4, 4);
    HBITMAP source = MakeSource(4, 4, pixels, 32, false);
    struct BadCase {
        const char* name;
        double amplitude, wavelength, phase;
        BOOL vertical;
    };
    const BadCase kCases[] = {
        {"wavelength 0, horizontal", 1, 0, 0, FALSE},
        {"wavelength 0, vertical", 1, 0, 0, TRUE},
        {"wavelength -0", 1, -0.0, 0, FALSE},
        {"height beyond an int", 1.5e9, 4, 0, FALSE},
        {"width beyond an int", 1.5e9, 4, 0, TRUE},
        {"byte count beyond the address space", 3e8, 4, 0, FALSE},
        {"byte count beyond the address space, vertical", -3e8, 4, 0, TRUE},
        {"infinite amplitude", INFINITY, 4, 0, FALSE},
        {"amplitude not a number", NAN, 4, 0, TRUE},
        {"wavelength not a number", 1, NAN, 0, FALSE},
        {"infinite phase", 1, 4, INFINITY, TRUE},
        {"phase not a number", 1, 4, NAN, FALSE},
        {"angle overflows to infinity", 1, 1e-320, 0, TRUE},
    };
    for (const BadCase& c : kCases)
        for (BOOL smooth : {FALSE, TRUE}) {
            // Cleared first so that an error code found afterwards was set by this call and not
            // left by an earlier one.
            SetLastError(0);
            Wave wave = {c.amplitude, c.wavelength, c.phase, c.vertical, smooth};
            HBITMAP waved = WaveBitmapWith(source, &wave, NULL);
            EXPECT_EQ(waved, (HBITMAP)NULL) << c.name << (smooth ? ", smooth" : "");
            EXPECT_NE(GetLastError(), 0u) << c.name << (smooth ? ", smooth" : "");
            if (waved)
                DeleteObject(waved);
        }
    // The source is still whole.
    EXPECT_EQ(Pixels32(source), pixels);
    DeleteObject(source);
}

TEST(WaveBitmap, SourcesThatCannotBeReadGiveNull)
{
    EXPECT_EQ(WaveBitmap(NULL, 1, 4, 0, FALSE), (HBITMAP)NULL);
    // A GDI object that is not a bitmap: its description has a size, but
    // GetDIBits cannot read it.
    HBRUSH brush = CreateHatchBrush(HS_DIAGCROSS, RGB(4, 0, 0));
    ASSERT_NE(brush, (HBRUSH)NULL);
    EXPECT_EQ(WaveBitmap((HBITMAP)brush, 1, 4, 0, FALSE), (HBITMAP)NULL);
    DeleteObject(brush);
    // A deleted bitmap.
    HBITMAP gone = MakeDib(2, 2, 24, NULL);
    // The handle is used again right after the deletion, with no GDI object made in between that
    // might be given the same value.
    DeleteObject(gone);
    EXPECT_EQ(WaveBitmap(gone, 1, 4, 0, TRUE), (HBITMAP)NULL);
}

// A bitmap to write into that does not fit the wave is not written: the wave
// is a new picture and the bitmap keeps its bytes. A wave that fails leaves
// it as it was too.
TEST(WaveBitmapInto, ABitmapThatDoesNotFitIsLeftAlone)
{
    std::vector<DWORD> pixels = UniquePixels(8, 6);
    HBITMAP source = MakeSource(8, 6, pixels, 32, false);
    HBITMAP fresh = WaveBitmap(source, 1, 8, 0, FALSE);  // 8 x 8
    ASSERT_NE(fresh, (HBITMAP)NULL);
    const std::vector<BYTE> want = MemoryBytes(fresh);
    struct Unfit {
        const char* name;
        HBITMAP bitmap;
    };
    // The wave needs 8 x 8 at 32 bits. The first three miss that in one property each: height,
    // width or depth. The last has the size this source would need with the wave turned vertical,
    // 8 + 2 columns by 6 rows.
    const Unfit kUnfit[] = {
        {"a row fewer", MakeDib(8, 7, 32, NULL)},
        {"a column more", MakeDib(9, 8, 32, NULL)},
        {"24 bits", MakeDib(8, 8, 24, NULL)},
        {"the vertical wave's size", MakeDib(10, 6, 32, NULL)},
    };
    for (const Unfit& u : kUnfit) {
        ASSERT_NE(u.bitmap, (HBITMAP)NULL) << u.name;
        BITMAP bm = Geometry(u.bitmap);
        // Fills the whole memory, row padding included, with a value other than 0, so that even
        // transparent black written into it would show.
        memset(bm.bmBits, 0x5A, (size_t)bm.bmWidthBytes * bm.bmHeight);
        const std::vector<BYTE> before = MemoryBytes(u.bitmap);
        HBITMAP got = WaveBitmapInto(source, 1, 8, 0, FALSE, u.bitmap);
        ASSERT_NE(got, (HBITMAP)NULL) << u.name;
        EXPECT_NE(got, u.bitmap) << u.name;
        // The new picture must match byte for byte the one made without a bitmap to write into.
        EXPECT_EQ(MemoryBytes(got), want) << u.name;
        EXPECT_EQ(MemoryBytes(u.bitmap), before) << u.name;
        DeleteObject(got);
    }

    // Waves that cannot be made: NULL, and the bitmap that fits keeps its bytes.
    HBITMAP fits = WaveBitmap(source, 1, 8, 0, FALSE);
    ASSERT_NE(fits, (HBITMAP)NULL);
    const std::vector<BYTE> kept = MemoryBytes(fits);
    // With 1e-320 column 0 has a usable angle and column 1 an infinite one, so a wave that wrote
    // its columns before checking them all would leave traces in the bitmap.
    static const double kBadWavelengths[] = {0, NAN, 1e-320};
    for (double wavelength : kBadWavelengths) {
        EXPECT_EQ(WaveBitmapInto(source, 1, wavelength, 0, FALSE, fits), (HBITMAP)NULL) << wavelength;
        EXPECT_EQ(MemoryBytes(fits), kept) << wavelength;
    }
    EXPECT_EQ(WaveBitmapInto(source, 1, 8, INFINITY, FALSE, fits), (HBITMAP)NULL);
    EXPECT_EQ(MemoryBytes(fits), kept);

    // The source itself is never written into, even when it has the size.
    HBITMAP flat = WaveBitmapInto(source, 0, 8, 0, FALSE, source);
    // Amplitude 0 keeps the size at 8 x 6 and the source has 32 bits, so nothing but its being the
    // source rules it out as the target.
    ASSERT_NE(flat, (HBITMAP)NULL);
    EXPECT_NE(flat, source);
    EXPECT_EQ(Pixels32(source), pixels);
    EXPECT_EQ(Pixels32(flat), pixels);

    DeleteObject(flat);
    DeleteObject(fits);
    for (const Unfit& u : kUnfit)
        DeleteObject(u.bitmap);
    DeleteObject(fresh);
    DeleteObject(source);
}

}  // namespace
