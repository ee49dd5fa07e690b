// The largest picture a loader takes from a file.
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

// Bytes of one bottom-up DIB row of the given depth, padded to 4 bytes, and
// of all its rows; 0 when that does not fit in 32 bits.
inline DWORD DibImageBytes(unsigned long long width, unsigned long long height, unsigned bits)
{
    unsigned long long stride = (width * bits + 31) / 32 * 4;
    unsigned long long total = stride * height;
    if (width > 0xFFFFFFFFull || height > 0xFFFFFFFFull || total > 0xFFFFFFFFull)
        return 0;
    return (DWORD)total;
}

// The bitmap's pixels as bottom-up rows of the given depth (24 or 32), in a
// block from the process heap that the caller frees with HeapFree; NULL
// unless every row was read. *size receives the block's size.
BYTE* ReadBitmapRows(HBITMAP bitmap, LONG width, LONG height, int depth, DWORD* size);
