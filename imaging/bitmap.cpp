// The small bitmap helpers every part of the program shares: copy, solid fill,
// the opacity test and the alpha blend of a 32-bit picture over a background.
#include "imaging/imaging.h"
#include "imaging/blend.h"
#include "imaging/workers.h"

#include <string.h>

BOOL FindDibSectionRows(HBITMAP bitmap, int depth, DibSectionRows* rows)
{
    // 1. Only a plain DIB section of that depth.
    DIBSECTION section;
    if (GetObjectA(bitmap, sizeof section, &section) != sizeof section || section.dsBm.bmBits == NULL ||
        section.dsBm.bmBitsPixel != depth || section.dsBmih.biCompression != BI_RGB ||
        section.dsBm.bmWidth <= 0 || section.dsBm.bmHeight <= 0)
        return FALSE;

    // 2. Its row order, which the section's header does not always tell.
    GdiFlush();
    const size_t stride = (size_t)section.dsBm.bmWidthBytes;
    BYTE* room = (BYTE*)HeapAlloc(GetProcessHeap(), 0, stride);
    HDC dc = room != NULL ? CreateCompatibleDC(NULL) : NULL;
    BOOL topDown = FALSE;
    const BOOL known = dc != NULL && FindDibRowOrder(dc, bitmap, &section.dsBm, room, &topDown);
    if (dc != NULL)
        DeleteDC(dc);
    if (room != NULL)
        HeapFree(GetProcessHeap(), 0, room);
    if (!known)
        return FALSE;

    // 3. Where the bottom row starts, and the step to the next one up.
    const BYTE* bits = (const BYTE*)section.dsBm.bmBits;
    rows->width = section.dsBm.bmWidth;
    rows->height = section.dsBm.bmHeight;
    rows->rowBytes = stride;
    rows->stride = topDown ? -(ptrdiff_t)stride : (ptrdiff_t)stride;
    rows->bottom = topDown ? bits + stride * (size_t)(rows->height - 1) : bits;
    return TRUE;
}

// A DIB section of 24 or 32 bits, copied from its memory into a new
// bottom-up one of the same depth, or NULL when the picture is not such a
// DIB section or the copy cannot be made (*tried then says which).
static HBITMAP CopyDibSection(HBITMAP bitmap, BOOL* tried)
{
    // 1. Only a plain DIB section of 24 or 32 bits.
    *tried = FALSE;
    BITMAP bm;
    DibSectionRows source;
    if (GetObjectA(bitmap, sizeof bm, &bm) != sizeof bm || (bm.bmBitsPixel != 24 && bm.bmBitsPixel != 32) ||
        !FindDibSectionRows(bitmap, bm.bmBitsPixel, &source))
        return NULL;
    *tried = TRUE;

    // 2. The copy, bottom-up whatever the picture's row order.
    BITMAPINFOHEADER header;
    FillDibHeader(&header, source.width, source.height, bm.bmBitsPixel);
    void* pixels = NULL;
    HBITMAP copy = CreateDIBSection(NULL, (BITMAPINFO*)&header, DIB_RGB_COLORS, &pixels, NULL, 0);
    if (copy == NULL)
        return NULL;

    // 3. The rows: in one piece when the picture is bottom-up too.
    BYTE* target = (BYTE*)pixels;
    if (source.stride > 0) {
        memcpy(target, source.bottom, source.rowBytes * (size_t)source.height);
    } else {
        for (LONG r = 0; r < source.height; r++)
            memcpy(target + source.rowBytes * (size_t)r, source.bottom + source.stride * r, source.rowBytes);
    }
    return copy;
}

HBITMAP CopyBitmap(HBITMAP bitmap)
{
    // 1. A DIB section of 24 or 32 bits from its memory, the others as the
    //    system copies them.
    BOOL tried = FALSE;
    HBITMAP copied = CopyDibSection(bitmap, &tried);
    if (tried)
        return copied;
    HBITMAP copy = (HBITMAP)CopyImage(bitmap, IMAGE_BITMAP, 0, 0, LR_COPYRETURNORG);
    // LR_COPYRETURNORG lets the system hand back the bitmap itself when it
    // already fits; the caller deletes both handles on its own, so that
    // would leave it with a deleted picture. Ask for a real copy then.
    if (copy == bitmap && copy != NULL)
        copy = (HBITMAP)CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0);
    return copy;
}

// A 32-bit picture filled with one pixel value, a band of rows at a time.
struct SolidJob {
    DWORD* pixels;
    int width, height;
    int bands;
    DWORD value;
};

static void FillSolidBand(void* context, int band)
{
    const SolidJob* job = (const SolidJob*)context;
    const size_t first = (size_t)BandStart(job->height, job->bands, band) * job->width;
    const size_t last = (size_t)BandStart(job->height, job->bands, band + 1) * job->width;
    for (size_t i = first; i < last; i++)
        job->pixels[i] = job->value;
}

void FillDibHeader(BITMAPINFOHEADER* header, LONG width, LONG height, int bitCount)
{
    memset(header, 0, sizeof(*header));
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = (WORD)bitCount;
    header->biCompression = BI_RGB;
}

BOOL FindDibRowOrder(HDC dc, HBITMAP bitmap, const BITMAP* bm, BYTE* row, BOOL* topDown)
{
    const BYTE* bits = (const BYTE*)bm->bmBits;
    const size_t stride = (size_t)bm->bmWidthBytes;
    const size_t used = (size_t)bm->bmWidth * (bm->bmBitsPixel / 8);
    *topDown = FALSE;
    for (LONG i = 0; i < bm->bmHeight / 2; i++) {
        const BYTE* low = bits + stride * i;
        const BYTE* high = bits + stride * (bm->bmHeight - 1 - i);
        if (memcmp(low, high, used) == 0)
            continue;
        BITMAPINFOHEADER header;
        FillDibHeader(&header, bm->bmWidth, bm->bmHeight, bm->bmBitsPixel);
        if (GetDIBits(dc, bitmap, (UINT)i, 1, row, (BITMAPINFO*)&header, DIB_RGB_COLORS) != 1)
            return FALSE;
        *topDown = memcmp(row, low, used) != 0;
        return TRUE;
    }
    return TRUE;
}

void FillCheckerboard(DWORD* pixels, int width, int height, int side)
{
    // Row by row from the first row in memory (the bottom row), a run of
    // side pixels per square.
    for (int r = 0; r < height; r++) {
        DWORD* row = pixels + (size_t)r * width;
        for (int c = 0; c < width; c += side) {
            DWORD colour = CheckerColour(c / side, r / side);
            int end = width - c < side ? width : c + side;
            for (int i = c; i < end; i++)
                row[i] = colour;
        }
    }
}

HBITMAP CreateSolidBitmap32(int width, int height, COLORREF colour)
{
    if (width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }

    // 1. A 32-bit bottom-up DIB section.
    BITMAPINFOHEADER header;
    FillDibHeader(&header, width, height, 32);
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!bitmap)
        return NULL;

    // 2. Every pixel the colour's blue, green and red, fully opaque, in bands
    //    of rows on the worker threads: the bytes a solid brush gives a 32-bit
    //    DIB, with the alpha that a brush leaves at 0 set to 255, and the
    //    fresh pages mapped on every core at once.
    SolidJob job = { (DWORD*)bits, width, height, BandCount(height, 16384 / width + 1),
                     ColorrefToPixel(colour, 255) };
    RunWork(job.bands, FillSolidBand, &job);
    return bitmap;
}

BOOL IsBitmapOpaque(HBITMAP bitmap)
{
    // 1. The geometry.
    BITMAP bm = {};
    if (!GetObjectA(bitmap, sizeof(bm), &bm))
        return TRUE;

    // 2. No alpha below 32 bits. A bitmap without pixel memory of its own
    //    (a device-dependent one) carries no alpha either.
    if (bm.bmBitsPixel <= 24 || !bm.bmBits)
        return TRUE;

    // 3. The first alpha below 255 decides.
    const DWORD* pixel = (const DWORD*)bm.bmBits;
    const DWORD* end = pixel + (size_t)bm.bmWidth * (size_t)bm.bmHeight;
    for (; pixel < end; pixel++) {
        if ((*pixel >> 24) != 255)
            return FALSE;
    }

    // 4. Wholly opaque.
    return TRUE;
}

// One blend shared by the worker threads, a band of rows each.
struct BlendJob {
    BYTE* destination;
    const BYTE* source;
    LONG width, height, destinationStride;
    BOOL destination32;
    int bands;
};

// Rows [first, last) of the blend, each byte by BlendByte. With a = 0 that
// is d and with a = 255 it is s, so those pixels are skipped or copied.
static void BlendBand(void* context, int band)
{
    const BlendJob* job = (const BlendJob*)context;
    const LONG first = BandStart(job->height, job->bands, band);
    const LONG last = BandStart(job->height, job->bands, band + 1);
    const BYTE* s = job->source + (size_t)first * job->width * 4;

    if (job->destination32) {
        // 3. 32 over 32: all four bytes, alpha included.
        BYTE* d = job->destination + (size_t)first * job->width * 4;
        BYTE* end = job->destination + (size_t)last * job->width * 4;
        for (; d < end; d += 4, s += 4) {
            unsigned a = s[3];
            if (a == 0)
                continue;
            if (a == 255) {
                memcpy(d, s, 4);
                continue;
            }
            d[0] = BlendByte(s[0], a, d[0]);
            d[1] = BlendByte(s[1], a, d[1]);
            d[2] = BlendByte(s[2], a, d[2]);
            d[3] = BlendByte(a, a, d[3]);
        }
        return;
    }

    // 4. 32 over 24: the colour bytes only; the row padding stays as it was.
    BYTE* row = job->destination + (size_t)first * job->destinationStride;
    for (LONG y = first; y < last; y++, row += job->destinationStride) {
        BYTE* d = row;
        BYTE* end = row + (size_t)job->width * 3;
        for (; d < end; d += 3, s += 4) {
            unsigned a = s[3];
            if (a == 0)
                continue;
            if (a == 255) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                continue;
            }
            d[0] = BlendByte(s[0], a, d[0]);
            d[1] = BlendByte(s[1], a, d[1]);
            d[2] = BlendByte(s[2], a, d[2]);
        }
    }
}

BOOL AlphaBlendBitmap(HBITMAP destination, HBITMAP source)
{
    // 1. The geometry of both.
    BITMAP dst = {}, src = {};
    if (!GetObjectA(destination, sizeof(dst), &dst) || !GetObjectA(source, sizeof(src), &src))
        return FALSE;
    if (src.bmBitsPixel != 32 || (dst.bmBitsPixel != 32 && dst.bmBitsPixel != 24))
        return FALSE;
    // The source is walked in step with the destination, so a smaller one
    // would be read past its end.
    if (!dst.bmBits || !src.bmBits || dst.bmWidth != src.bmWidth || dst.bmHeight != src.bmHeight)
        return FALSE;

    // 2. to 4. Bands of rows on all the worker threads, each at least 16 K
    //    pixels, so that a small picture stays on the calling thread.
    BlendJob job;
    job.destination = (BYTE*)dst.bmBits;
    job.source = (const BYTE*)src.bmBits;
    job.width = dst.bmWidth;
    job.height = dst.bmHeight;
    job.destinationStride = dst.bmWidthBytes;
    job.destination32 = dst.bmBitsPixel == 32;
    job.bands = BandCount(dst.bmHeight, (int)(16384 / dst.bmWidth + 1));
    RunWork(job.bands, BlendBand, &job);
    return TRUE;
}
