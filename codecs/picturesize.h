// The largest picture a loader takes from a file, and the rows a saver reads.
//
// A file states its own width and height; before anything is allocated for
// them they must describe a picture whose 32-bit pixels fit in 1 GiB, which
// is as much as a 32-bit process can hope to hold once or twice over.
#pragma once
#include <windows.h>

static const unsigned long long kMaxPictureBytes = 1ull << 30;

// TRUE when a width × height picture may be loaded: both at least 1 and the
// 32-bit rows within kMaxPictureBytes (computed without overflow).
inline BOOL PictureSizeAllowed(unsigned long long width, unsigned long long height)
{
    if (width == 0 || height == 0 || width > kMaxPictureBytes || height > kMaxPictureBytes)
        return FALSE;
    return width * height * 4 <= kMaxPictureBytes;
}

// A bitmap's rows as a saver reads them: bottom-up rows of the given depth
// (24 or 32) padded to 4 bytes, fetched from the bitmap a band of a few MB
// at a time, so that a large picture is never held twice in memory.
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
