// The strip or tile tables of a TIFF's first image, checked before libtiff
// decodes anything: a file that states millions of rows with a handful of
// strips would otherwise cost one failed read (and one error message) per
// strip that is not there.
#pragma once
#include <windows.h>
#include <tiffio.h>

// Strips or tiles may be missing (a byte count of 0, or data that runs past
// the end of the file) only while they are at most this many ...
static const unsigned kMaxMissingStrips = 64;
// ... and at most one in this many.
static const unsigned kMissingStripsPerStrip = 100;

// What the tables say about the strips (or tiles) the picture needs.
struct TiffStrips {
    BOOL tiled;
    uint32_t count;    // strips or tiles the picture needs
    uint32_t missing;  // of them, those with nothing to read
};

// TRUE when the first directory's tables have an entry for every strip or
// tile the picture needs and few enough of them are missing; FALSE when the
// file must be refused. strips receives the counts in either case.
BOOL CheckTiffStrips(TIFF* tif, TiffStrips* strips);

// Clears (to transparent black) the pixels of every missing strip or tile in
// the bottom-up width x height raster that TIFFReadRGBAImageOriented filled,
// where libtiff leaves whatever its buffer held.
void BlankMissingTiffStrips(TIFF* tif, uint32_t* raster, uint32_t width, uint32_t height);
