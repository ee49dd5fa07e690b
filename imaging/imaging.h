// Ondulor imaging core: the bitmap helpers and the wave transform.
//
// Every picture is an HBITMAP naming a DIB section of 24 or 32 bits per pixel
// (a loaded BMP may have fewer), rows padded to 4 bytes and stored bottom-up
// unless a loader made them top-down. 32-bit pixels are B, G, R, A with the
// alpha not multiplied into the colours.
#pragma once
#include <windows.h>

// "No colour": the background colour and the GIF transparent colour when
// there is none.
#define COLOR_NONE ((COLORREF)-1)

// A COLORREF (0x00BBGGRR, red in the low byte) as a 32-bit pixel of blue,
// green, red and the alpha given.
inline DWORD ColorrefToPixel(COLORREF colour, BYTE alpha)
{
    return ((DWORD)alpha << 24) | ((DWORD)GetRValue(colour) << 16) | ((DWORD)GetGValue(colour) << 8) |
           GetBValue(colour);
}

// pi, as the wave and the degrees of the Wave Setting dialog use it.
static const double kPi = 3.141592653589793;

// Fills the header of an uncompressed DIB: biSize 40, the width, the height
// (positive: rows run bottom-up; negative: top-down), one plane, the bit
// count and BI_RGB; every other field 0.
void FillDibHeader(BITMAPINFOHEADER* header, LONG width, LONG height, int bitCount);

// The bytes one row of an uncompressed DIB of width pixels at bitCount bits
// takes: its bits rounded up to whole 32-bit words. Counted in 64 bits, so
// that no width and bit count a header can hold overflows.
inline unsigned long long DibRowBytes(unsigned long long width, int bitCount)
{
    return (width * (unsigned)bitCount + 31) / 32 * 4;
}

// How a DIB section of 24 or 32 bits (bm, as GetObjectA describes it) keeps
// its rows in memory, which that description does not always say: the first
// memory row that differs from its mirror row is compared with the row
// GetDIBits gives in its place. *topDown is TRUE when memory starts with the
// picture's top row; rows that all equal their mirrors read the same either
// way (FALSE). row has room for one row of bm->bmWidthBytes. FALSE when
// GetDIBits fails.
BOOL FindDibRowOrder(HDC dc, HBITMAP bitmap, const BITMAP* bm, BYTE* row, BOOL* topDown);

// The checkerboard that shows through transparent pixels: squares of two
// opaque colours, light grey and white, anchored white at the bottom-left.
// The pixel in column c of memory row r (row 0 is the bottom row) lies in
// square column c / side and square row r / side, and is grey where those
// two differ in their lowest bit. The side is 8 pixels at 96 dots per inch.
static const DWORD CHECKER_GREY = 0xFFC0C0C0;
static const DWORD CHECKER_WHITE = 0xFFFFFFFF;
static const int CHECKER_SQUARE = 8;

// The colour of the square in square column squareColumn and square row
// squareRow of the checkerboard.
inline DWORD CheckerColour(int squareColumn, int squareRow)
{
    return ((squareColumn ^ squareRow) & 1) ? CHECKER_GREY : CHECKER_WHITE;
}

// Writes the checkerboard of squares of side `side` (at least 1) into
// width x height 32-bit pixels whose rows run bottom-up without padding.
void FillCheckerboard(DWORD* pixels, int width, int height, int side);

// The rows of a DIB section straight from its memory, counted from the
// bottom as a packed DIB holds them: row r starts at bottom + r * stride
// (stride is negative for a top-down section) and holds rowBytes bytes.
struct DibSectionRows {
    const BYTE* bottom;
    ptrdiff_t stride;
    size_t rowBytes;
    LONG width, height;
};

// Finds the rows of a BI_RGB DIB section of the given depth, after any
// drawing into it has ended (GdiFlush). FALSE when the bitmap is not such a
// section, or its row order cannot be told. Reading them takes no lock of
// the system's drawing, so other threads go on drawing meanwhile.
BOOL FindDibSectionRows(HBITMAP bitmap, int depth, DibSectionRows* rows);

// A new bitmap with the same size and picture, or NULL. A DIB section of 24
// or 32 bits gives a bottom-up one of the same depth, copied from its memory
// so that other threads go on drawing meanwhile; the bitmap must not be
// selected into a device context.
HBITMAP CopyBitmap(HBITMAP bitmap);

// A new 32-bit bottom-up bitmap filled with colour, every alpha 255, or NULL.
HBITMAP CreateSolidBitmap32(int width, int height, COLORREF colour);

// TRUE when no pixel is less than fully opaque (always TRUE for 24 bits or fewer).
BOOL IsBitmapOpaque(HBITMAP bitmap);

// Composites a 32-bit source over a 24- or 32-bit destination of the same size,
// in place. FALSE (and the destination unchanged) for any other pair of depths.
BOOL AlphaBlendBitmap(HBITMAP destination, HBITMAP source);

// A wave as the transform takes it: lengths in pixels of the source, the
// phase in radians.
struct Wave {
    double amplitude;   // the picture moves by between 0 and 2 x |amplitude|
    double wavelength;  // one period along the rows or columns; never 0
    double phase;       // the sine's argument at row or column 0
    BOOL vertical;      // TRUE: each row moves sideways; FALSE: each column up or down
    BOOL smooth;        // TRUE: each pixel the average of the area the wave maps onto it
};

// A new 32-bit bottom-up bitmap holding the source moved along the wave, or
// NULL with the reason in the thread's last error. With reuse, as
// WaveBitmapInto below.
HBITMAP WaveBitmapWith(HBITMAP source, const Wave* wave, HBITMAP reuse);

// A new 32-bit bottom-up bitmap holding the source moved along a sine wave,
// each line by whole pixels, or NULL. Lengths are in source pixels, the
// phase in radians.
HBITMAP WaveBitmap(HBITMAP source, double amplitude, double wavelength, double phase, BOOL vertical);

// The size of the picture WaveBitmap makes of a width x height source, or
// FALSE when no such picture could exist.
BOOL WavedSize(int width, int height, double amplitude, BOOL vertical, int* outWidth, int* outHeight);

// WaveBitmap that writes into reuse instead of a new bitmap when reuse is a
// picture an earlier wave returned, of the size this wave gives (and not the
// source): every pixel of reuse is then rewritten and reuse is returned. For
// any other reuse (NULL included) it is WaveBitmap, and reuse is left alone.
// On failure NULL, and reuse is untouched; the caller owns reuse throughout.
HBITMAP WaveBitmapInto(HBITMAP source, double amplitude, double wavelength, double phase, BOOL vertical,
                       HBITMAP reuse);
