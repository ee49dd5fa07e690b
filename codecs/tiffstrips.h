// The strips or tiles of a TIFF's first image: their tables checked before
// libtiff decodes anything (a file that states millions of rows with a
// handful of strips would otherwise cost one failed read, and one error
// message, per strip that is not there), then read a band of strips or one
// tile at a time through libtiff's RGBA reader and put upright into the
// picture.
#pragma once
#include <windows.h>
#include <tiffio.h>

#include "codecs/exif.h"

// Strips or tiles may be missing (a byte count of 0, data that runs past the
// end of the file, or data that does not decode) only while they are at most
// this many ...
static const unsigned kMaxMissingStrips = 64;
// ... and at most one in this many.
static const unsigned kMissingStripsPerStrip = 100;

// What the tables say about the strips (or tiles) the picture needs.
struct TiffStrips {
    BOOL tiled;
    uint32_t count;    // strips or tiles the picture needs, as libtiff reads them
    uint32_t missing;  // of them, those with nothing to read
};

// TRUE when the first directory's tables have an entry for every strip or
// tile the file's own layout needs and few enough of them are missing;
// FALSE when the file must be refused. strips receives the counts in either
// case.
BOOL CheckTiffStrips(TIFF* tif, TiffStrips* strips);

// The first image's Orientation (1 to 8; 1 when the file gives none).
uint16_t TiffOrientation(TIFF* tif);

// TRUE for the orientations whose stored rows are the picture's columns
// (5 to 8): the upright picture is ImageLength wide and ImageWidth tall.
inline BOOL TiffOrientationTransposed(uint16_t orientation)
{
    return PlaceOrientation(orientation).transposed;
}

// Reads the first image of width x height stored pixels (ImageWidth x
// ImageLength) into raster: the upright picture as libtiff's R, G, B, A words
// in bottom-up rows, width x height or, for a transposed orientation,
// height x width; raster is all zeros on entry. Colours come straight: as
// the file holds them where its alpha is unassociated, divided by alpha
// where the file marks it associated (held multiplied by it). A strip or tile
// that is missing or does not decode stays transparent black.
// FALSE when the RGBA reader refuses the picture, memory runs out, or more
// strips or tiles fail than the limits above allow.
BOOL ReadTiffPicture(TIFF* tif, uint32_t width, uint32_t height, uint32_t* raster);
