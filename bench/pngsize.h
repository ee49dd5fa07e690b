// SavePngFile's file sizes against libpng's default writer, over several
// kinds of picture.
#pragma once
#include <windows.h>

// The figures' names: the first, then the kind of picture; the figure's
// "ms" is the file's bytes, ours and libpng's.
static const char* const PNG_SIZE_FIGURE = "PNG size, ours: ";
static const char* const PNG_SIZE_REFERENCE = "PNG size, libpng: ";

// Saves each kind of picture both ways into folder (the files are deleted
// again), prints the sizes and records them as figures.
void MeasurePngSizes(const char* folder);

// The kinds of picture the sizes are measured on (photograph, noise,
// gradients, line art, screenshot, photograph in large transparent
// margins), 2000 x 1500 and 32 bits, for other rows too: how many, the
// name of one, and a new picture of it.
int PictureKindCount();
const char* PictureKindName(int kind);
HBITMAP MakePictureKind(int kind);

// The picture as an Adam7-interlaced PNG through libpng's default writer.
BOOL SaveInterlacedPng(const char* path, HBITMAP picture);
