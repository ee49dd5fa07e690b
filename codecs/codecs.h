// Ondulor image file codecs: one loader and one saver per format.
//
// Every loader returns a new bitmap that the caller owns, or NULL; every saver
// returns nonzero when the whole file was written, and 0 otherwise, in which
// case a file that was at the path before is left as it was and no partial
// file is left behind.
#pragma once
#include <windows.h>

// The file formats, in the order of the format table (road/road.h).
enum ImageFormat {
    FORMAT_BMP = 0,
    FORMAT_GIF = 1,
    FORMAT_JPEG = 2,
    FORMAT_PNG = 3,
    FORMAT_TIFF = 4,
    FORMAT_COUNT = 5,
};

HBITMAP LoadBmpFile(const char* path, float* dpi);
BOOL SaveBmpFile(const char* path, HBITMAP bitmap, float dpi);

HBITMAP LoadGifFile(const char* path, COLORREF* transparentColour);
BOOL SaveGifFile(const char* path, HBITMAP picture, COLORREF transparentColour);

HBITMAP LoadJpegFile(const char* path, float* dpi);
BOOL SaveJpegFile(const char* path, HBITMAP bitmap, int quality, BOOL progressive, float dpi);

HBITMAP LoadPngFile(const char* path, float* dpi);
BOOL SavePngFile(const char* path, HBITMAP bitmap, float dpi);

HBITMAP LoadTiffFile(const char* path, float* dpi);
BOOL SaveTiffFile(const char* path, HBITMAP bitmap, float dpi);
