// SavePngFile's file sizes against libpng's default writer, over several
// kinds of picture.
#pragma once

// The figures' names: the first, then the kind of picture; the figure's
// "ms" is the file's bytes, ours and libpng's.
static const char* const PNG_SIZE_FIGURE = "PNG size, ours: ";
static const char* const PNG_SIZE_REFERENCE = "PNG size, libpng: ";

// Saves each kind of picture both ways into folder (the files are deleted
// again), prints the sizes and records them as figures.
void MeasurePngSizes(const char* folder);
