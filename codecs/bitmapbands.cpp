// Reading a bitmap's pixels, a band of rows at a time, in the row format a
// saver writes from.
#include "codecs/bitmapbands.h"

#include <string.h>

#include "imaging/imaging.h"
#include "imaging/picturesize.h"

BOOL OpenBitmapBands(BitmapBands* bands, HBITMAP bitmap, LONG width, LONG height, int depth)
{
    memset(bands, 0, sizeof(*bands));

    // 1. The row layout; one row must fit in a block of its own.
    if (!bitmap || width <= 0 || height <= 0 || (depth != 24 && depth != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const unsigned long long stride = DibRowBytes(width, depth);
    if (stride > kMaxBlockBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }

    // 2. As many rows as the band budget allows, never more than the picture has.
    unsigned long long rows = BandRows(stride);
    if (rows > (unsigned long long)height)
        rows = (unsigned long long)height;

    // 3. The band buffer and a memory DC to read through.
    BYTE* buffer = (BYTE*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)(stride * rows));
    if (!buffer) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    HDC dc = CreateCompatibleDC(NULL);
    if (!dc) {
        DWORD error = GetLastError();
        HeapFree(GetProcessHeap(), 0, buffer);
        SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }

    bands->bitmap = bitmap;
    bands->dc = dc;
    bands->width = width;
    bands->height = height;
    bands->depth = depth;
    bands->stride = (DWORD)stride;
    bands->bandRows = (DWORD)rows;
    bands->buffer = buffer;

    // 4. The first band at once: a bitmap that cannot be read is refused
    //    here, before a saver creates any file.
    if (!BitmapRowFromTop(bands, 0)) {
        CloseBitmapBands(bands);
        return FALSE;
    }
    return TRUE;
}

BYTE* BitmapRowFromTop(BitmapBands* bands, DWORD y)
{
    if (!bands->buffer || y >= (DWORD)bands->height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }

    // 1. A row outside the band in the buffer brings in the band that starts
    //    with it: rows [y, y + count) from the top are the bottom-up rows
    //    [height - y - count, height - y).
    if (bands->count == 0 || y < bands->top || y - bands->top >= bands->count) {
        const DWORD height = (DWORD)bands->height;
        const DWORD count = height - y < bands->bandRows ? height - y : bands->bandRows;
        BITMAPINFOHEADER header;
        FillDibHeader(&header, bands->width, bands->height, bands->depth);
        bands->count = 0;
        SetLastError(0);
        if (GetDIBits(bands->dc, bands->bitmap, height - y - count, count, bands->buffer,
                      (BITMAPINFO*)&header, DIB_RGB_COLORS) != (int)count) {
            if (GetLastError() == 0)
                SetLastError(ERROR_INVALID_DATA);
            return NULL;
        }
        bands->top = y;
        bands->count = count;
    }

    // 2. The buffer holds its rows bottom-up too.
    return bands->buffer + (size_t)(bands->top + bands->count - 1 - y) * bands->stride;
}

void CloseBitmapBands(BitmapBands* bands)
{
    if (bands->dc)
        DeleteDC(bands->dc);
    if (bands->buffer)
        HeapFree(GetProcessHeap(), 0, bands->buffer);
    memset(bands, 0, sizeof(*bands));
}
