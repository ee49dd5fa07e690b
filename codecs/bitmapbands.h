// A bitmap's rows as a saver reads them: bottom-up rows of the given depth
// (24 or 32) padded to 4 bytes, fetched from the bitmap a band of a few MB
// at a time, so that a large picture is never held twice in memory.
#pragma once
#include <windows.h>

// The most bytes of rows one band holds; a row wider than this is a band
// alone. Every saver reads and writes its rows in bands of this size.
static const unsigned long long kBandBytes = 4u << 20;

// The pause after a band read back to back with the next, so that other
// threads get the system's drawing lock in between.
static const DWORD kBandPauseMs = 1;

// The rows of the given stride that make one band: at least 1.
inline DWORD BandRows(unsigned long long stride)
{
    return stride >= kBandBytes ? 1 : (DWORD)(kBandBytes / stride);
}

struct BitmapBands {
    HBITMAP bitmap;
    HDC dc;            // the memory DC the rows are read through
    LONG width, height;
    int depth;
    DWORD stride;      // bytes of one row
    DWORD bandRows;    // rows the buffer holds
    BYTE* buffer;
    DWORD top, count;  // the buffer holds rows [top, top + count) counted from the top
};

// Prepares to read a width x height bitmap's rows at the given depth: the
// band buffer and a DC, and reads the first band (the top rows). FALSE (with
// the last error set) when the row layout is unusable, either cannot be had
// or the first band cannot be read; nothing is left to release then.
BOOL OpenBitmapBands(BitmapBands* bands, HBITMAP bitmap, LONG width, LONG height, int depth);

// Row y of the picture, counted from the top, reading its band first when
// the buffer does not hold it; the row stays valid until the next call.
// NULL when y is outside the picture or the band could not be read whole.
BYTE* BitmapRowFromTop(BitmapBands* bands, DWORD y);

// Releases the buffer and the DC.
void CloseBitmapBands(BitmapBands* bands);
