// The BMP pixel blocks the loader decodes itself into the rows of a plain
// DIB section: RLE8 and RLE4 streams, which the system's decoders read
// differently from one another, and 32-bit pixels and 16-bit ones with an
// alpha mask, whose alpha counts only when some pixel sets it.
#pragma once
#include <windows.h>

// The 40-byte BI_RGB format of the rows the unpacking gives for a file's info
// block (its own header, at least 40 bytes, and colour table), with the
// file's width, height (and so row order) and depth (32 bits for 16), and
// for 8 or fewer bits the file's colour table. The info block has passed the
// loader's checks.
struct BmpRowsFormat {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};
void MakeBmpRowsFormat(const BYTE* info, BmpRowsFormat* format);

// Expands an RLE8 (bits 8) or RLE4 (bits 4) stream of length bytes into
// rows bottom-up rows of width pixels, stride bytes apart. Every pixel that
// no run reaches is index 0. Decoding stops, keeping what was decoded, at
// the end of the picture escape, at the end of the stream, and at the first
// pixel that would fall outside the picture (a run past the end of its row,
// or anything after a delta or end of line has left the picture); nothing
// outside the stream is read and nothing outside the rows written.
void ExpandBmpRle(const BYTE* stream, DWORD length, int bits, DWORD width, DWORD rows, BYTE* out,
                  DWORD stride);

// Turns rows of 16 or 32-bit pixels (width x rows, in the file's row order,
// each row padded to a multiple of 4 bytes) into blue, green, red, alpha
// bytes, rows of width x 4 bytes. masks is NULL for 32-bit BI_RGB (the bytes
// are blue, green, red and a fourth), or the red, green, blue and alpha
// masks (alpha 0: none) of BI_BITFIELDS, which 16 bits always have. A
// narrow field is widened to 8 bits by repeating its bits, so that 5 bits
// of 31 give 255 and 6 bits of 32 give 130. The fourth byte, or the alpha
// field, is taken as alpha only when some pixel's is not 0; otherwise every
// pixel is opaque.
void UnpackBmpPixels(const BYTE* pixels, DWORD width, DWORD rows, int bits, const DWORD* masks, BYTE* out);
