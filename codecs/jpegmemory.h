// How much memory libjpeg may take to decode one JPEG picture.
//
// A progressive file, or one whose components come in separate scans, is
// decoded whole before any row comes out: libjpeg keeps every DCT block of
// every component (64 coefficients of 2 bytes) until the last scan, about 6
// bytes a pixel for a colour picture that is not subsampled, 8 for inks.
// That buffer follows from the picture's size and sampling alone, and the
// loader lets libjpeg have it, with a working allowance for its row buffers
// and tables, for any picture the loaders accept (imaging/picturesize.h):
// at most a little over 2 GiB. Beyond what libjpeg's cap can count (a long)
// the cap is lifted altogether; the picture size rule bounds the need.
// Memory that cannot be had makes libjpeg fail with JERR_OUT_OF_MEMORY, or
// beyond its cap with JERR_NO_BACKING_STORE (it has no files to spill to);
// the loader says either in plain words, with the picture's size.
#pragma once
#include <stdio.h>

#include <jpeglib.h>

// What libjpeg may use besides the coefficient buffer: far more than the
// row buffers of the widest picture need.
static const unsigned long long kJpegWorkingMemory = 64ull << 20;

// The bytes of the whole-picture coefficient buffer of a file whose header
// has been read (jpeg_read_header): for each component, its blocks across
// and down, each rounded up to a whole number of its sampling factors.
unsigned long long JpegCoefficientBytes(const jpeg_decompress_struct* info);

// The cap to set in info->mem->max_memory_to_use before jpeg_start_decompress:
// the coefficient buffer and the working allowance, or 0 (no cap) when that
// is more than a long holds.
long JpegMemoryCap(const jpeg_decompress_struct* info);
