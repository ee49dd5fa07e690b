// How large a picture the program takes on, in one place.
//
// A 32-bit process has at most 4 GiB of address space, and never one free
// block near that size. Two limits follow from that:
//
// - kMaxPictureBytes (1 GiB): the largest picture a loader accepts from a
//   file, counted in 32-bit pixels. Once it is open the program holds it
//   several times over: the source, the waved picture (taller or wider by
//   the wave), a composite while it saves. The PNG, JPEG, TIFF and GIF
//   loaders check a file's width and height against it before they
//   allocate anything.
// - kMaxBlockBytes (2 GiB - 1): the largest single block of pixels the
//   program asks of the heap or of CreateDIBSection, whatever it holds: the
//   waved picture, the wave's working copy, one row of a band, a BMP file's
//   pixel block (a BMP keeps its own depth, so a file of few bits a pixel
//   may describe more pixels than the picture limit counts). Sizes travel
//   through signed 32-bit fields of the platform, and no larger block could
//   be had anyway.
//
// Beyond these, libjpeg's own working memory is capped where the JPEG codec
// sets it up.
#pragma once
#include <windows.h>

static const unsigned long long kMaxPictureBytes = 1ull << 30;
static const unsigned long long kMaxBlockBytes = 0x7FFFFFFF;

// TRUE when a width × height picture may be loaded: both at least 1 and the
// 32-bit rows within kMaxPictureBytes (computed without overflow).
inline BOOL PictureSizeAllowed(unsigned long long width, unsigned long long height)
{
    if (width == 0 || height == 0 || width > kMaxPictureBytes || height > kMaxPictureBytes)
        return FALSE;
    return width * height * 4 <= kMaxPictureBytes;
}
