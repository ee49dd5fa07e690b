// The Orientation entry of an EXIF block, read within the block's bounds,
// and where each orientation puts the stored pixels.
#include "codecs/exif.h"

#include <string.h>

namespace {

const BYTE kExifMark[6] = {'E', 'x', 'i', 'f', 0, 0};
const WORD kOrientationTag = 274;
const WORD kShortType = 3;
const WORD kLongType = 4;
const size_t kTiffHeaderBytes = 8;
const size_t kEntryBytes = 12;

// The TIFF part of the block and its byte order.
struct Tiff {
    const BYTE* bytes;
    size_t size;
    BOOL bigEndian;
};

WORD Read16(const Tiff& tiff, size_t at)
{
    const BYTE* p = tiff.bytes + at;
    return tiff.bigEndian ? (WORD)(p[0] << 8 | p[1]) : (WORD)(p[1] << 8 | p[0]);
}

DWORD Read32(const Tiff& tiff, size_t at)
{
    const BYTE* p = tiff.bytes + at;
    return tiff.bigEndian ? (DWORD)p[0] << 24 | (DWORD)p[1] << 16 | (DWORD)p[2] << 8 | p[3]
                          : (DWORD)p[3] << 24 | (DWORD)p[2] << 16 | (DWORD)p[1] << 8 | p[0];
}

const OrientationPlacement kPlacements[9] = {
    {FALSE, FALSE, FALSE},  // (unused)
    {FALSE, FALSE, FALSE},  // 1 as stored
    {FALSE, FALSE, TRUE},   // 2 mirrored left to right
    {FALSE, TRUE, TRUE},    // 3 turned half round
    {FALSE, TRUE, FALSE},   // 4 mirrored top to bottom
    {TRUE, FALSE, FALSE},   // 5 transposed
    {TRUE, TRUE, FALSE},    // 6 turned a quarter clockwise
    {TRUE, TRUE, TRUE},     // 7 transposed and turned half round
    {TRUE, FALSE, TRUE},    // 8 turned a quarter anticlockwise
};

}  // namespace

const OrientationPlacement& PlaceOrientation(int orientation)
{
    return kPlacements[orientation >= 1 && orientation <= 8 ? orientation : 1];
}

BOOL IsExifBlock(const BYTE* block, size_t size)
{
    return size >= sizeof kExifMark && memcmp(block, kExifMark, sizeof kExifMark) == 0;
}

int ExifOrientation(const BYTE* block, size_t size)
{
    // 1. The TIFF header after the mark: its byte order and 42.
    if (!IsExifBlock(block, size) || size - sizeof kExifMark < kTiffHeaderBytes)
        return 1;
    Tiff tiff = {block + sizeof kExifMark, size - sizeof kExifMark, FALSE};
    if (tiff.bytes[0] == 'M' && tiff.bytes[1] == 'M')
        tiff.bigEndian = TRUE;
    else if (!(tiff.bytes[0] == 'I' && tiff.bytes[1] == 'I'))
        return 1;
    if (Read16(tiff, 2) != 42)
        return 1;

    // 2. The first directory: its entry count, inside the block.
    const DWORD directory = Read32(tiff, 4);
    if (directory > tiff.size - 2)
        return 1;
    const WORD count = Read16(tiff, directory);

    // 3. Its entries, as many as the block holds whole; the first
    //    Orientation entry decides.
    size_t available = (tiff.size - directory - 2) / kEntryBytes;
    if (available > count)
        available = count;
    for (size_t i = 0; i < available; i++) {
        const size_t entry = directory + 2 + i * kEntryBytes;
        if (Read16(tiff, entry) != kOrientationTag)
            continue;
        const WORD type = Read16(tiff, entry + 2);
        if ((type != kShortType && type != kLongType) || Read32(tiff, entry + 4) != 1)
            return 1;
        const DWORD value = type == kShortType ? Read16(tiff, entry + 8) : Read32(tiff, entry + 8);
        return value >= 1 && value <= 8 ? (int)value : 1;
    }
    return 1;
}
