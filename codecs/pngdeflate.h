// A PNG's image data made on every core.
//
// The rows are cut into chunks of a fixed number of rows (it follows from the
// row size alone, never from the number of threads, so the file is the same
// byte for byte however many threads make it). Each chunk is converted from
// the bitmap's B, G, R(, A) to R, G, B(, A), filtered row by row with the
// filter libpng's default heuristic would choose, and deflated by zlib on its
// own with libpng's default settings for filtered rows, primed with the last 32 KB of the data before it and ended with a sync
// flush, so that the pieces join into one zlib stream; their Adler-32 sums
// are joined with adler32_combine. libpng writes the pieces as IDAT chunks.
//
// A picture is handled a group of chunks at a time, so that only a few tens
// of MB are held beside the bitmap, however large it is.
#pragma once
#include <windows.h>

#include <png.h>
#include <stddef.h>

#include "codecs/bitmapbands.h"
#include "codecs/colourprofile.h"

// libpng's messages go to the codecs' message sink; after an error libpng
// must not come back, so the handler jumps to the read's or write's setjmp.
// Every PNG reader and writer of the codecs hands libpng these two.
void PngError(png_structp png, png_const_charp message);
void PngWarning(png_structp png, png_const_charp message);

// The chunks before the image data, the same for the still and the animated
// PNG: IHDR, 8-bit RGB for bitmap rows of depth 24 or RGBA for 32, at any
// width and height PNG allows (up to 2^31 - 1, not libpng's default of a
// million); sBIT, every channel significant to its 8 bits; iCCP for the
// colour profile, as PngSetColourProfile puts it; and pHYs when dpi gives a
// density of at least one pixel per metre. libpng's errors jump to the
// caller's recovery point.
void PngWriteHeader(png_structp png, png_infop info, DWORD width, DWORD height, int depth, float dpi,
                    const ColourProfile* profile);

// Puts profile into the header as an iCCP chunk named "ICC Profile", after
// png_set_IHDR and before png_write_info; nothing for NULL or an empty one.
// A profile libpng refuses for the header's colour type is left out with a
// warning, and the file is written without it.
void PngSetColourProfile(png_structp png, png_infop info, const ColourProfile* profile);

struct PngChunk;

// Everything the image data is made with. All of it is released by
// PngImageDataEnd, also after libpng has jumped back from an error.
struct PngImageData {
    DWORD width, height;
    int depth;            // of the bitmap rows: 24 or 32 (RGB or RGBA out)
    size_t pixelBytes;    // 3 or 4
    size_t rowBytes;      // of one PNG row, without its filter byte
    DWORD chunkRows;      // rows of every chunk but perhaps the last
    DWORD groupChunks;    // chunks handled at once
    BYTE* rows;           // the group's rows, after the row above them
    BYTE* filtered;       // the group's filtered rows, after the 32 KB before them
    PngChunk* chunks;     // groupChunks of them
};

// Prepares the buffers for a width x height picture of bitmap rows of the
// given depth. FALSE when they cannot be had (nothing is left to release
// but what PngImageDataEnd releases).
BOOL PngImageDataBegin(PngImageData* data, DWORD width, DWORD height, int depth);

// Writes every row of the picture as IDAT chunks, then IEND, through libpng,
// whose errors jump to the caller's recovery point; no work runs by then.
// Returns 0 when a band of rows cannot be read or zlib fails.
int PngWriteImageData(png_structp png, PngImageData* data, BitmapBands* rows);

// Receives the image data in order, one deflated chunk a call: its bytes,
// and after the picture's last chunk (when the stream did not end in it)
// the 4 bytes of the stream's Adler-32 in trailer, otherwise NULL. Returns
// 0 to stop.
typedef int (*PngPieceProc)(void* context, const BYTE* bytes, size_t count, const BYTE* trailer);

// The calling thread's progress record (codecs/progress.h), when it has one,
// counts the rows of every chunk made, from the worker threads; a Cancel
// stops the work at the next chunk and it fails with ERROR_CANCELLED.
//
// Makes the image data of every row of the picture, the same bytes
// PngWriteImageData writes, and hands them to piece as they are made.
// Returns 0 when a band of rows cannot be read, zlib fails or piece stops.
int PngMakeImageData(PngImageData* data, BitmapBands* rows, PngPieceProc piece, void* context);

// PngMakeImageData for count pictures of one size at once, each with its
// own buffers (datas), rows and piece context: their chunks are made side by
// side on every core, so that many small pictures keep every core busy, and
// each picture's data is the same as alone. The pieces of each picture come
// in order. Returns 0 when any picture's rows cannot be read, zlib fails
// or piece stops.
int PngMakeImageDataOfMany(PngImageData* const* datas, BitmapBands* const* rows, int count, PngPieceProc piece,
                           void* const* contexts);

// Releases the buffers.
void PngImageDataEnd(PngImageData* data);

// The filtered form of one row as libpng's default writes it: the filter
// byte, then the row filtered with the standard filter (none, sub, up,
// average, Paeth) whose bytes, taken as signed, have the smallest sum of
// absolute values, the first of equals. above is the unfiltered row before
// (zeros for the first row). out receives rowBytes + 1 bytes.
void FilterPngRow(const BYTE* row, const BYTE* above, size_t rowBytes, size_t pixelBytes, BYTE* out);
