// The size of a picture from the first bytes of its file, without loading
// it: what a batch needs to know how much memory a picture will take.
#pragma once
#include <windows.h>

// The width and height a PNG, GIF, BMP, JPEG or TIFF file says it has, by
// its content whatever its name. FALSE for a file that cannot be read or
// whose header is none of these or does not give a size.
BOOL PeekPictureSize(const char* path, unsigned long* width, unsigned long* height);
