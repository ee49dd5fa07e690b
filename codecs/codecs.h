// Ondulor image file codecs: one loader and one saver per format.
//
// Every loader returns a new bitmap that the caller owns, or NULL; every saver
// returns nonzero when the whole file was written, and 0 otherwise, in which
// case a file that was at the path before is left as it was and no partial
// file is left behind. Each reports how far it has come into the calling
// thread's progress record (codecs/progress.h), and a Cancel set in it stops
// it at its next piece: a loader returns NULL, a saver 0, both with the last
// error ERROR_CANCELLED.
#pragma once
#include <windows.h>

#include "codecs/colourprofile.h"

// The file formats, in the order of the format table (road/road.h).
enum ImageFormat {
    FORMAT_BMP = 0,
    FORMAT_GIF = 1,
    FORMAT_JPEG = 2,
    FORMAT_PNG = 3,
    FORMAT_TIFF = 4,
    FORMAT_COUNT = 5,
};

// Each loader and saver of a format that holds a colour profile also has a
// form that carries one (...WithProfile): the loader fills profile with the
// file's own (left empty when there is none or it is not carried, the
// picture still loaded; profile may be NULL), and the saver writes the one
// it is given (NULL or empty: none, the file as the plain form writes it).
// The plain forms carry none.

HBITMAP LoadBmpFile(const char* path, float* dpi);
BOOL SaveBmpFile(const char* path, HBITMAP bitmap, float dpi);
// A profile is written in a BITMAPV5HEADER (bV5CSType PROFILE_EMBEDDED), its
// bytes after the rows; without one the header is the plain 40 bytes.
HBITMAP LoadBmpFileWithProfile(const char* path, float* dpi, ColourProfile* profile);
BOOL SaveBmpFileWithProfile(const char* path, HBITMAP bitmap, float dpi, const ColourProfile* profile);

HBITMAP LoadGifFile(const char* path, COLORREF* transparentColour);
BOOL SaveGifFile(const char* path, HBITMAP picture, COLORREF transparentColour);

// How a GIF's colours are chosen. Fast: the popularity of coarse colour
// buckets, each pixel given its bucket's entry or the nearest in hue,
// saturation and value. Best: a palette fitted to the picture's colours,
// every pixel given its truly nearest entry.
enum GifColours {
    GIF_COLOURS_FAST = 0,
    GIF_COLOURS_BEST = 1,
};

// What a GIF save may be asked besides the transparent colour.
struct GifOptions {
    GifColours colours;
    BOOL dither;  // best colours only: the error spread over the neighbours
};

// SaveGifFile with options; NULL options mean fast colours, no dithering,
// which is SaveGifFile itself.
BOOL SaveGifFileWith(const char* path, HBITMAP picture, COLORREF transparentColour, const GifOptions* options);

HBITMAP LoadJpegFile(const char* path, float* dpi);
BOOL SaveJpegFile(const char* path, HBITMAP bitmap, int quality, BOOL progressive, float dpi);

HBITMAP LoadJpegFileWithProfile(const char* path, float* dpi, ColourProfile* profile);
BOOL SaveJpegFileWithProfile(const char* path, HBITMAP bitmap, int quality, BOOL progressive, float dpi,
                             const ColourProfile* profile);

HBITMAP LoadPngFile(const char* path, float* dpi);
BOOL SavePngFile(const char* path, HBITMAP bitmap, float dpi);
HBITMAP LoadPngFileWithProfile(const char* path, float* dpi, ColourProfile* profile);
BOOL SavePngFileWithProfile(const char* path, HBITMAP bitmap, float dpi, const ColourProfile* profile);

HBITMAP LoadTiffFile(const char* path, float* dpi);
BOOL SaveTiffFile(const char* path, HBITMAP bitmap, float dpi);
HBITMAP LoadTiffFileWithProfile(const char* path, float* dpi, ColourProfile* profile);
BOOL SaveTiffFileWithProfile(const char* path, HBITMAP bitmap, float dpi, const ColourProfile* profile);

// --- Pictures in memory, as the clipboard holds them --------------------
//
// The loaders take the bytes and their count and check them as the file
// loaders check a file: nothing past size is read. The savers return a new
// block of moveable global memory (GMEM_MOVEABLE) that the caller owns, or
// NULL.

// A PNG file's bytes; the PNG loader's own checks and transforms.
HBITMAP LoadPngMemory(const void* data, size_t size, float* dpi);
// The bitmap as a PNG file's bytes, written by the PNG saver's own code.
HGLOBAL SavePngGlobal(HBITMAP bitmap, float dpi);
HBITMAP LoadPngMemoryWithProfile(const void* data, size_t size, float* dpi, ColourProfile* profile);
HGLOBAL SavePngGlobalWithProfile(HBITMAP bitmap, float dpi, const ColourProfile* profile);

// A packed DIB: an info header (any the BMP loader takes), its masks and
// colour table, and the rows right behind them; the BMP loader's checks.
HBITMAP LoadDibMemory(const void* data, size_t size, float* dpi);
// The same, with a V5 header's embedded profile (bV5ProfileData counted from
// the header's start) into profile when it lies wholly inside size bytes.
HBITMAP LoadDibMemoryWithProfile(const void* data, size_t size, float* dpi, ColourProfile* profile);
// The bitmap as a packed DIB: with alpha, a BITMAPV5HEADER and 32-bit rows
// (blue, green, red, alpha; a bitmap of 24 bits or fewer opaque); otherwise
// a BITMAPINFOHEADER and 24-bit rows, the fourth byte of a 32-bit bitmap
// dropped. Rows bottom-up, the resolution in the header.
HGLOBAL SaveDibGlobal(HBITMAP bitmap, float dpi, BOOL alpha);
// The same with a colour profile: then always a BITMAPV5HEADER
// (PROFILE_EMBEDDED), the profile's bytes after the rows.
HGLOBAL SaveDibGlobalWithProfile(HBITMAP bitmap, float dpi, BOOL alpha, const ColourProfile* profile);
