// The strip and tile tables of a TIFF's first image. libtiff pads a table
// that is shorter than the picture needs with zeros, so the number of
// entries the file really gives is read from the directory itself.
#include "codecs/tiffstrips.h"

#include <string.h>

namespace {

// libtiff refuses directories with more entries than this.
static const uint64_t kMaxDirectoryEntries = 4096;

static const uint16_t kStripOffsets = 273, kStripByteCounts = 279;
static const uint16_t kTileOffsets = 324, kTileByteCounts = 325;

uint64_t Number(const BYTE* p, int bytes, BOOL bigEndian)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++)
        value = (value << 8) | p[bigEndian ? i : bytes - 1 - i];
    return value;
}

// Reads count bytes at offset through libtiff's own file procedures.
BOOL ReadAt(TIFF* tif, uint64_t offset, void* buffer, tmsize_t count)
{
    thandle_t handle = TIFFClientdata(tif);
    if (TIFFGetSeekProc(tif)(handle, (toff_t)offset, SEEK_SET) != (toff_t)offset)
        return FALSE;
    return TIFFGetReadProc(tif)(handle, buffer, count) == count;
}

// The entry counts of the offsets and byte-count tags (strip or tile, the
// larger where a file has both) of the current directory: 0 for a tag the
// directory lacks. FALSE when the directory cannot be read.
BOOL TableEntries(TIFF* tif, uint64_t* offsets, uint64_t* byteCounts)
{
    *offsets = *byteCounts = 0;
    const BOOL big = TIFFIsBigTIFF(tif) != 0;
    const BOOL bigEndian = TIFFIsBigEndian(tif) != 0;
    const int countBytes = big ? 8 : 2;
    const uint64_t entryBytes = big ? 20 : 12;
    const uint64_t start = TIFFCurrentDirOffset(tif);

    // 1. The number of entries.
    BYTE number[8];
    if (!ReadAt(tif, start, number, countBytes))
        return FALSE;
    const uint64_t entries = Number(number, countBytes, bigEndian);
    if (entries == 0 || entries > kMaxDirectoryEntries)
        return FALSE;

    // 2. The entries, at most 4096 x 20 bytes.
    const tmsize_t bytes = (tmsize_t)(entries * entryBytes);
    BYTE* block = (BYTE*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)bytes);
    if (!block)
        return FALSE;
    BOOL ok = ReadAt(tif, start + countBytes, block, bytes);

    // 3. Tag, type, count: the count is 4 bytes in a classic TIFF, 8 in a
    //    BigTIFF.
    for (uint64_t i = 0; ok && i < entries; i++) {
        const BYTE* entry = block + i * entryBytes;
        const uint16_t tag = (uint16_t)Number(entry, 2, bigEndian);
        const uint64_t count = Number(entry + 4, big ? 8 : 4, bigEndian);
        if ((tag == kStripOffsets || tag == kTileOffsets) && count > *offsets)
            *offsets = count;
        if ((tag == kStripByteCounts || tag == kTileByteCounts) && count > *byteCounts)
            *byteCounts = count;
    }
    HeapFree(GetProcessHeap(), 0, block);
    return ok;
}

BOOL StripPresent(TIFF* tif, uint32_t strip, uint64_t fileSize)
{
    const uint64_t offset = TIFFGetStrileOffset(tif, strip);
    const uint64_t bytes = TIFFGetStrileByteCount(tif, strip);
    return bytes != 0 && offset <= fileSize && bytes <= fileSize - offset;
}

}  // namespace

BOOL CheckTiffStrips(TIFF* tif, TiffStrips* strips)
{
    // 1. How many strips or tiles the picture needs: libtiff counts them
    //    from its size (and planes).
    strips->tiled = TIFFIsTiled(tif) != 0;
    strips->count = strips->tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    strips->missing = 0;
    if (strips->count == 0)
        return FALSE;

    // 2. The file's tables must have an entry for each. Without a byte-count
    //    table at all, libtiff estimates the counts, and those are checked
    //    below like any others.
    uint64_t offsets, byteCounts;
    if (!TableEntries(tif, &offsets, &byteCounts))
        return FALSE;
    if (offsets < strips->count || (byteCounts != 0 && byteCounts < strips->count))
        return FALSE;

    // 3. A strip with no bytes, or whose bytes run past the end of the file,
    //    is missing; a few may be.
    const uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    for (uint32_t i = 0; i < strips->count; i++) {
        if (StripPresent(tif, i, fileSize))
            continue;
        strips->missing++;
        if (strips->missing > kMaxMissingStrips ||
            (uint64_t)strips->missing * kMissingStripsPerStrip > strips->count)
            return FALSE;
    }
    return TRUE;
}

void BlankMissingTiffStrips(TIFF* tif, uint32_t* raster, uint32_t width, uint32_t height)
{
    // 1. Where the RGBA reader put the file's rows and columns: it turns the
    //    file's orientation into a bottom-up raster.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    const BOOL flipRows = orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_TOPRIGHT ||
                          orientation == ORIENTATION_LEFTTOP || orientation == ORIENTATION_RIGHTTOP;
    const BOOL flipColumns = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
                             orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;

    // 2. The rectangle each strip or tile covers, in every plane alike.
    const BOOL tiled = TIFFIsTiled(tif) != 0;
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint32_t stripWidth = width, stripHeight = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &stripWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &stripHeight);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &stripHeight);
    }
    if (stripWidth == 0 || stripHeight == 0)
        return;
    const uint32_t across = (uint32_t)(((uint64_t)width + stripWidth - 1) / stripWidth);
    const uint32_t down = (uint32_t)(((uint64_t)height + stripHeight - 1) / stripHeight);
    const uint64_t perPlane = (uint64_t)across * down;
    if (perPlane == 0)
        return;

    // 3. Clear each missing one.
    const uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    for (uint32_t i = 0; i < count; i++) {
        if (StripPresent(tif, i, fileSize))
            continue;
        const uint64_t index = i % perPlane;
        const uint64_t left = (index % across) * stripWidth, top = (index / across) * stripHeight;
        const uint64_t right = left + stripWidth < width ? left + stripWidth : width;
        const uint64_t bottom = top + stripHeight < height ? top + stripHeight : height;
        for (uint64_t y = top; y < bottom; y++) {
            const uint64_t row = flipRows ? height - 1 - y : y;
            const uint64_t first = flipColumns ? width - right : left;
            memset(raster + row * width + first, 0, (size_t)(right - left) * 4);
        }
    }
}
