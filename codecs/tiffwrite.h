// A TIFF's strips of one row each, compressed on every core.
//
// With one row per strip every strip is independent. The rows are cut into
// chunks; each chunk is turned from the bitmap's B, G, R(, A) into the
// written samples and compressed by libtiff's own codec into a TIFF held in
// memory, and its strips are then moved, in order, into the real file with
// TIFFWriteRawStrip. The file is byte for byte what writing the rows one
// after the other with TIFFWriteScanline gives. The picture goes a group of
// chunks at a time; while the workers compress one group, one of them moves
// the strips of the group before into the file and reads the rows of the
// group after.
#pragma once
#include <windows.h>

#include <tiffio.h>

#include "codecs/bitmapbands.h"

// The tags that say how the strips are laid out and coded, in this order:
// ImageWidth, ImageLength, BitsPerSample 8, SamplesPerPixel (3 or 4), for 4
// samples ExtraSamples = unassociated alpha, RowsPerStrip 1, Compression,
// PhotometricInterpretation RGB, FillOrder MSB-to-LSB, PlanarConfiguration
// contiguous. The file and the TIFFs in memory its strips are compressed in
// are described alike.
void SetTiffStripTags(TIFF* tif, uint32_t width, uint32_t height, int samples, uint16_t compression);

// Writes every row of the width x height picture into tif, whose tags are
// set (SetTiffStripTags and any others), from bitmap rows of the given depth
// (24 or 32).
// FALSE when a band cannot be read, memory runs out or a strip cannot be
// compressed or written; every worker has finished by then.
BOOL WriteTiffStrips(TIFF* tif, BitmapBands* rows, DWORD width, DWORD height, int depth, int samples);
