// Which way up a camera stored its picture: the Orientation of an EXIF block.
//
// An EXIF block is the body of a JPEG's APP1 segment: the six bytes
// "Exif\0\0", then a small TIFF file (a byte order mark "II" or "MM", the
// number 42, the offset of the first directory) whose first directory may
// hold an Orientation entry (tag 274, one SHORT, or one LONG as a few
// writers have it). Its value says where the stored rows and columns belong
// when the picture is shown:
//
//   1 as stored                     5 transposed (rows become columns)
//   2 mirrored left to right        6 turned a quarter clockwise
//   3 turned half round             7 transposed and turned half round
//   4 mirrored top to bottom        8 turned a quarter anticlockwise
//
// A block that says nothing usable (no TIFF header, a byte order mark of
// neither kind, a directory offset outside the block, a directory cut short
// before the entry, an entry of another type or count, a value outside 1 to
// 8) gives 1. Nothing outside the block is read, and only the first
// directory is: no chain of directories is followed.
#pragma once
#include <windows.h>

#include <stddef.h>

// Where the stored pixels go in the upright picture, for an orientation of
// an EXIF block or of a TIFF file's Orientation tag (the same numbers, 1 to
// 8). transposed: the stored rows become the picture's columns.
// backwardRows: the stored rows land last to first (bottom to top, or once
// transposed right to left); backwardColumns: the stored columns do (right
// to left, or once transposed bottom to top).
struct OrientationPlacement {
    BOOL transposed, backwardRows, backwardColumns;
};

// The placement of orientation 1 to 8; that of 1, as stored, for any other.
const OrientationPlacement& PlaceOrientation(int orientation);

// The orientation the block of size bytes gives, 1 to 8.
int ExifOrientation(const BYTE* block, size_t size);

// TRUE when the block starts as an EXIF block does ("Exif\0\0"); size may
// be the first few bytes only.
BOOL IsExifBlock(const BYTE* block, size_t size);
