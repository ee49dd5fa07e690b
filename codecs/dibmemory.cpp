// Packed DIBs in memory, as the clipboard holds them: read with the BMP
// loader's checks and decoding, written as a V5 or a plain info header with
// the rows behind it.
#include "codecs/bitmapbands.h"
#include "codecs/bmpinfo.h"
#include "codecs/codecs.h"
#include "codecs/messages.h"
#include "codecs/progress.h"
#include "codecs/resolution.h"
#include "imaging/imaging.h"

#include <string.h>

// Where the rows of a packed DIB start. A bit-field DIB with a header larger
// than 40 bytes holds its three masks inside the header, the rows after the
// colour table; but a V5 DIB that Windows makes from a 40-byte bit-field DIB
// (and that programs copy as they find it) repeats the masks behind the
// header, and the rows come 12 bytes later. The sizes tell the two apart:
// rows that end exactly where the block ends (or where its embedded colour
// profile starts) after the header and table are read there; otherwise,
// where the 12 bytes behind the header are the header's own masks, the rows
// are read after them (and must fit there).
static DWORD RowsStart(const BYTE* bytes, size_t size, const BmpPixels* pixels)
{
    const DWORD headerBytes = Read32(bytes);
    const DWORD masksBytes = 3 * 4;
    if (headerBytes <= 40 || Read32(bytes + 16) != BI_BITFIELDS)
        return pixels->infoBytes;
    uint64_t end = size;
    DWORD profileOffset, profileSize;
    if (FindBmpProfile(bytes, pixels->infoBytes, &profileOffset, &profileSize) && profileOffset < size)
        end = profileOffset;
    if ((uint64_t)pixels->infoBytes + pixels->blockBytes == end)
        return pixels->infoBytes;
    if ((uint64_t)headerBytes + masksBytes > size || memcmp(bytes + headerBytes, bytes + 40, masksBytes) != 0)
        return pixels->infoBytes;
    return pixels->infoBytes + masksBytes;
}

HBITMAP LoadDibMemory(const void* data, size_t size, float* dpi)
{
    return LoadDibMemoryWithProfile(data, size, dpi, NULL);
}

HBITMAP LoadDibMemoryWithProfile(const void* data, size_t size, float* dpi, ColourProfile* profile)
{
    if (profile)
        *profile = ColourProfile();

    // 1. At least the header's own size.
    const BYTE* bytes = (const BYTE*)data;
    if (!bytes || size < 4) {
        SetLastError(ERROR_INVALID_DATA);
        return NULL;
    }

    // 2. The info block: the header, its masks and its colour table, which
    //    the rows follow, at once or behind masks repeated after the header.
    //    The first check finds its length, the second holds the rows to the
    //    bytes after where they start.
    const DWORD length = size < kInfoBlockBytes ? (DWORD)size : kInfoBlockBytes;
    BmpPixels pixels;
    if (!CheckInfoBlock(bytes, length, size, &pixels)) {
        SetLastError(ERROR_INVALID_DATA);
        return NULL;
    }
    const DWORD rowsStart = RowsStart(bytes, size, &pixels);
    if (rowsStart > size || !CheckInfoBlock(bytes, pixels.infoBytes, size - rowsStart, &pixels)) {
        SetLastError(ERROR_INVALID_DATA);
        return NULL;
    }

    // 3. The info block in a buffer of its own, as the file loader holds it;
    //    whatever the block leaves out of the buffer stays zero.
    union {
        BITMAPINFO info;
        BYTE bytes[kInfoBlockBytes];
    } block;
    memset(&block, 0, sizeof(block));
    memcpy(block.bytes, bytes, pixels.infoBytes);

    // 4. The resolution, from an info header's biXPelsPerMeter.
    if (dpi) {
        *dpi = 0;
        if (Read32(block.bytes) >= sizeof(BITMAPINFOHEADER))
            *dpi = DpiFromPixelsPerMetre((LONG)Read32(block.bytes + 24));
    }

    // 5. The bitmap of the rows, as one piece of work.
    CodecProgress* progress = ThreadCodecProgress();
    if (CodecCancelled(progress)) {
        SetLastError(ERROR_CANCELLED);
        return NULL;
    }
    if (progress)
        progress->total = 1;
    HBITMAP bitmap = DecodeBmpBlock(bytes + rowsStart, &block.info, &pixels);
    if (bitmap)
        AddCodecProgress(progress, 1);

    // 6. The colour profile, when it is wanted and lies inside the bytes.
    DWORD offset, profileSize;
    if (bitmap && profile && FindBmpProfile(bytes, pixels.infoBytes, &offset, &profileSize)) {
        if (offset <= size && profileSize <= size - offset)
            KeepColourProfile(profile, bytes + offset, profileSize);
        else
            CodecMessage(CODEC_WARNING, "BMP", "the colour profile is left out: it runs past the end of the bitmap");
    }
    return bitmap;
}

HGLOBAL SaveDibGlobal(HBITMAP bitmap, float dpi, BOOL alpha)
{
    return SaveDibGlobalWithProfile(bitmap, dpi, alpha, NULL);
}

HGLOBAL SaveDibGlobalWithProfile(HBITMAP bitmap, float dpi, BOOL alpha, const ColourProfile* profile)
{
    // 1. The bitmap's geometry.
    BITMAP bm;
    if (GetObjectA(bitmap, sizeof(bm), &bm) != sizeof(bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }

    // 2. The layout: the header, then bottom-up rows padded to 4 bytes, then
    //    the colour profile when there is one.
    const int depth = alpha ? 32 : 24;
    const BOOL embedded = HasColourProfile(profile);
    const DWORD profileBytes = embedded ? profile->size : 0;
    const DWORD headerBytes = alpha || embedded ? sizeof(BITMAPV5HEADER) : sizeof(BITMAPINFOHEADER);
    const uint64_t stride = DibRowBytes(bm.bmWidth, depth);
    const uint64_t imageBytes = stride * (uint64_t)bm.bmHeight;
    if (imageBytes > kMaxPixelBytes || imageBytes + headerBytes + profileBytes > (SIZE_T)-1) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }

    // 3. The block.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)(headerBytes + imageBytes + profileBytes));
    BYTE* bytes = memory ? (BYTE*)GlobalLock(memory) : NULL;
    if (!bytes) {
        if (memory)
            GlobalFree(memory);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }

    // 4. The header: with alpha a V5 header whose masks name blue, green,
    //    red and alpha bytes in sRGB; otherwise the plain 40 bytes. A profile
    //    makes it a V5 header that names the profile instead of sRGB.
    const LONG pelsPerMeter = PixelsPerMetreFromDpi(dpi);
    BITMAPV5HEADER header;
    memset(&header, 0, sizeof(header));
    header.bV5Size = headerBytes;
    header.bV5Width = bm.bmWidth;
    header.bV5Height = bm.bmHeight;
    header.bV5Planes = 1;
    header.bV5BitCount = (WORD)depth;
    header.bV5Compression = alpha ? BI_BITFIELDS : BI_RGB;
    header.bV5SizeImage = (DWORD)imageBytes;
    header.bV5XPelsPerMeter = pelsPerMeter;
    header.bV5YPelsPerMeter = pelsPerMeter;
    if (alpha) {
        header.bV5RedMask = 0x00FF0000;
        header.bV5GreenMask = 0x0000FF00;
        header.bV5BlueMask = 0x000000FF;
        header.bV5AlphaMask = 0xFF000000;
        header.bV5CSType = 0x73524742;  // LCS_sRGB, "sRGB"
        header.bV5Intent = LCS_GM_IMAGES;
    }
    if (embedded) {
        header.bV5CSType = kProfileEmbedded;
        header.bV5Intent = LCS_GM_IMAGES;
        header.bV5ProfileData = headerBytes + (DWORD)imageBytes;
        header.bV5ProfileSize = profileBytes;
        memcpy(bytes + headerBytes + imageBytes, profile->data, profileBytes);
    }
    memcpy(bytes, &header, headerBytes);

    // 5. The rows, straight into the block behind the header, a band at a
    //    time from the bottom up; every band counts its rows as done, and a
    //    Cancel stops at the next one. A DIB section of the block's depth is
    //    copied from its memory, which takes no lock of the system's
    //    drawing; any other picture is read through GetDIBits, which may
    //    hold that lock for each band: a short pause after it lets a thread
    //    that waits for the lock (the window's, drawing) have it, which a
    //    read taken again at once would starve.
    BITMAPINFO format;
    memset(&format, 0, sizeof(format));
    FillDibHeader(&format.bmiHeader, bm.bmWidth, bm.bmHeight, depth);
    BYTE* rows = bytes + headerBytes;
    BOOL ok = FALSE;
    BOOL cancelled = FALSE;
    CodecProgress* progress = ThreadCodecProgress();
    if (progress)
        progress->total = bm.bmHeight;
    DibSectionRows section;
    const BOOL direct = FindDibSectionRows(bitmap, depth, &section) && section.rowBytes == stride;
    HDC screen = direct ? NULL : GetDC(NULL);
    if (direct || screen) {
        const UINT height = (UINT)bm.bmHeight, bandRows = BandRows(stride);
        ok = TRUE;
        for (UINT first = 0; ok && first < height; first += bandRows) {
            if (CodecCancelled(progress)) {
                cancelled = TRUE;
                ok = FALSE;
                break;
            }
            const UINT count = height - first < bandRows ? height - first : bandRows;
            if (direct) {
                for (UINT r = first; r < first + count; r++)
                    memcpy(rows + stride * r, section.bottom + section.stride * (ptrdiff_t)r, (size_t)stride);
            } else {
                ok = GetDIBits(screen, bitmap, first, count, rows + stride * first, &format, DIB_RGB_COLORS) ==
                     (int)count;
            }
            if (ok)
                AddCodecProgress(progress, (LONG)count);
            if (ok && !direct && first + count < height)
                Sleep(kBandPauseMs);
        }
        if (screen)
            ReleaseDC(NULL, screen);
    }

    // 6. A picture of 24 bits or fewer is opaque.
    if (ok && alpha && bm.bmBitsPixel != 32)
        for (uint64_t i = 0; i < imageBytes / 4; i++)
            rows[i * 4 + 3] = 255;

    GlobalUnlock(memory);
    if (!ok) {
        GlobalFree(memory);
        SetLastError(cancelled ? ERROR_CANCELLED : ERROR_INVALID_DATA);
        return NULL;
    }
    return memory;
}
