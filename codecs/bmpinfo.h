// What the BMP loader, the BMP saver and the packed DIBs of the clipboard
// share: the sizes of the headers, little-endian reading, and the check and
// decoding of an info block with its pixel block.
#pragma once
#include "imaging/picturesize.h"

#include <windows.h>
#include <stdint.h>

// The info block: a header and its colour table, 124 + 256 * 4 bytes at most
// (a V5 header, as image editors write, with a full table).
static const DWORD kInfoBlockBytes = 124 + 256 * 4;
static const DWORD kFileHeaderBytes = 14;

// The largest pixel block a file may describe: one block of the size policy.
static const uint64_t kMaxPixelBytes = kMaxBlockBytes;

inline WORD Read16(const BYTE* p)
{
    return (WORD)(p[0] | (p[1] << 8));
}

inline DWORD Read32(const BYTE* p)
{
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

// What the info block describes, once it has been found sound: the rows, the
// number of pixel bytes the decoders will read after bfOffBits, and whether
// the system's decoder reads it right. That decoder turns top-down files
// black and maps the colours of a core header's table to the wrong entries,
// so those files go to our own, as do all 16-bit files: its 16-bit decoder
// loses the lowest bit of a 6-bit green and every alpha mask. RLE streams,
// 32-bit pixels and 16-bit pixels with an alpha mask are unpacked by our
// own code: the system's RLE decoders differ from one another, and it would
// keep a fourth byte of 0 as fully transparent.
struct BmpPixels {
    DWORD rows;
    DWORD blockBytes;
    BOOL systemDecodes;
    BOOL unpack;
    DWORD masks[4];  // of 16 and 32-bit pixels: red, green, blue, alpha (0: none)
    DWORD infoBytes; // the header, its masks and its colour table
    // Where the block is refused only for its size: TRUE, with the picture's
    // width (rows above) and the depth its limit is counted at (0: the
    // picture limit, for RLE).
    BOOL tooLarge;
    uint64_t width;
    DWORD limitBits;
};

// Whether the info block of length bytes, with available bytes after it in
// the file, is sound, and what it describes (see bmpload.cpp).
BOOL CheckInfoBlock(const BYTE* info, DWORD length, uint64_t available, BmpPixels* pixels);

// A V5 header's embedded colour profile (bV5CSType PROFILE_EMBEDDED): where
// it starts, counted from the header's first byte (bV5ProfileData), and its
// size (bV5ProfileSize). FALSE when the info block of length bytes has none.
// Neither number is checked against anything here.
BOOL FindBmpProfile(const BYTE* info, DWORD length, DWORD* offset, DWORD* size);

// The offsets of the V5 header's colour fields, and the colour space of one
// that embeds its profile (PROFILE_EMBEDDED, "MBED").
static const DWORD kV5CSType = 56, kV5Intent = 108, kV5ProfileData = 112, kV5ProfileSize = 116;
static const DWORD kProfileEmbedded = 0x4D424544;

// Builds the bitmap from an info block and the pixel block of exactly
// pixels->blockBytes bytes that goes with it.
HBITMAP DecodeBmpBlock(const void* block, const BITMAPINFO* info, const BmpPixels* pixels);
