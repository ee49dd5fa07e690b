// The wave: every row (or column) of the picture moves sideways (or up and
// down) by a whole number of pixels that follows a sine, on a canvas made
// larger so that the moved picture fits. What the picture does not cover is
// transparent black.
#include "imaging/imaging.h"
#include "imaging/picturesize.h"
#include "imaging/workers.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

static const double kTwoPi = 2 * kPi;

// The shift of one line, or FALSE when the numbers give none (a sine of an
// infinite angle, say). Shifts lie between -(2|A| + 1) and 0, which the
// output size has already bounded.
static BOOL LineShift(double offset, double amplitude, int* shift)
{
    double value = floor(offset - fabs(amplitude) + 0.5);
    if (!(value >= -2147483647.0 && value <= 2147483647.0))
        return FALSE;
    *shift = (int)value;
    return TRUE;
}

// Where the source's pixels are read from: its bottom row and the signed
// distance in bytes from one row to the one above, 3 or 4 bytes a pixel.
// A 32-bit or 24-bit DIB section is read in place, whatever its row order;
// any other bitmap is first converted into a 32-bit bottom-up copy.
struct SourceRows {
    const BYTE* bottom;
    ptrdiff_t stride;
    int bytesPerPixel;
    DWORD opaque;  // OR-ed into every copied pixel: 0xFF000000 unless 32 bits
};

static inline DWORD ReadPixel(const BYTE* p, int bytesPerPixel)
{
    if (bytesPerPixel == 4)
        return *(const DWORD*)p;
    return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16;
}

// Copies count pixels of one source row into the output, alpha made opaque
// where the source has none.
static void CopyRow(DWORD* to, const BYTE* from, size_t count, const SourceRows* src)
{
    if (src->bytesPerPixel == 4 && !src->opaque) {
        memcpy(to, from, count * 4);
    } else if (src->bytesPerPixel == 4) {
        const DWORD* p = (const DWORD*)from;
        for (size_t i = 0; i < count; i++)
            to[i] = p[i] | src->opaque;
    } else {
        for (size_t i = 0; i < count; i++, from += 3)
            to[i] = ((DWORD)from[0] | (DWORD)from[1] << 8 | (DWORD)from[2] << 16) | src->opaque;
    }
}

// The vertical wave: output row r is source row r moved by its own shift;
// each output row is written once, margins and pixels together. Rows
// [first, last) only.
static void WaveRows(DWORD* out, int outWidth, int width, int firstRow, int lastRow, const int* shifts,
                     const SourceRows* src)
{
    for (int r = firstRow; r < lastRow; r++) {
        int shift = shifts[r];
        DWORD* to = out + (size_t)r * outWidth;
        long long first = shift < 0 ? -(long long)shift : 0;
        long long last = (long long)width - shift;  // one past
        if (last > outWidth)
            last = outWidth;
        if (first >= last) {
            memset(to, 0, (size_t)outWidth * 4);
            continue;
        }
        memset(to, 0, (size_t)first * 4);
        const BYTE* from = src->bottom + src->stride * r + (ptrdiff_t)(first + shift) * src->bytesPerPixel;
        CopyRow(to + first, from, (size_t)(last - first), src);
        memset(to + last, 0, (size_t)(outWidth - last) * 4);
    }
}

// The horizontal wave: output column c shows source column c moved by its
// shift. The output is written in rows, each from left to right within a
// span of columns, so its pages are filled in runs; the pixels of one row
// come from source rows that differ only as much as the shifts do, and
// neighbouring columns have nearly the same shift, so the reads run along
// source rows in short runs. The columns are taken in tiles of
// TILE_COLUMNS: in the band of rows
// that every column of a tile reaches, pixel c comes from the row pointer
// plus a fixed offset of its column; above and below it, columns whose
// source row lies outside the picture are transparent.
static const int TILE_COLUMNS = 64;
// Rows are written in spans of SPAN_COLUMNS columns within a band: the source
// rows that one span reads stay in the core's cache for the rows that follow.
static const int SPAN_COLUMNS = 1024;

struct ColumnTile {
    long long bandFirst, bandLast;    // rows every column of the tile reaches
    long long reachFirst, reachLast;  // rows some column of the tile reaches
};

// The reach of every tile, from the shifts of its columns.
static void MeasureTiles(ColumnTile* tiles, int width, int height, const int* shifts)
{
    for (int t = 0, first = 0; first < width; t++, first += TILE_COLUMNS) {
        const int last = width - first > TILE_COLUMNS ? first + TILE_COLUMNS : width;  // one past
        int lowest = 0, highest = INT32_MIN;
        for (int c = first; c < last; c++) {
            if (shifts[c] < lowest)
                lowest = shifts[c];
            if (shifts[c] > highest)
                highest = shifts[c];
        }
        tiles[t].bandFirst = -(long long)lowest;
        tiles[t].bandLast = (long long)height - highest;  // one past
        tiles[t].reachFirst = -(long long)highest;
        tiles[t].reachLast = (long long)height - lowest;  // one past
    }
}

// Output rows [firstRow, lastRow) of the horizontal wave.
static void WaveColumns(DWORD* out, int width, int height, int firstRow, int lastRow, const int* shifts,
                        const ptrdiff_t* offsets, const ColumnTile* tiles, const SourceRows* src)
{
    const int bpp = src->bytesPerPixel;
    const DWORD opaque = src->opaque;
    for (int span = 0; span < width; span += SPAN_COLUMNS) {
        const int spanLast = width - span > SPAN_COLUMNS ? span + SPAN_COLUMNS : width;
        for (int r = firstRow; r < lastRow; r++) {
            DWORD* to = out + (size_t)r * width;
            const BYTE* row = src->bottom + src->stride * r;
            const ColumnTile* tile = tiles + span / TILE_COLUMNS;
            for (int first = span; first < spanLast; first += TILE_COLUMNS, tile++) {
                const int last = width - first > TILE_COLUMNS ? first + TILE_COLUMNS : width;  // one past
                if (r < tile->reachFirst || r >= tile->reachLast) {
                    memset(to + first, 0, (size_t)(last - first) * 4);
                } else if (r >= tile->bandFirst && r < tile->bandLast && bpp == 4) {
                    for (int c = first; c < last; c++)
                        to[c] = *(const DWORD*)(row + offsets[c]) | opaque;
                } else if (r >= tile->bandFirst && r < tile->bandLast) {
                    for (int c = first; c < last; c++) {
                        const BYTE* p = row + offsets[c];
                        to[c] = ((DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16) | opaque;
                    }
                } else {
                    for (int c = first; c < last; c++) {
                        unsigned sourceRow = (unsigned)(r + shifts[c]);  // shifts are never above 0
                        to[c] = sourceRow < (unsigned)height ? ReadPixel(row + offsets[c], bpp) | opaque : 0;
                    }
                }
            }
        }
    }
}

// One wave shared by the worker threads: each band is a run of output rows,
// written by one thread alone, so the output's fresh pages are also first
// touched by all threads at once.
struct WaveJob {
    DWORD* out;
    int width, height, outWidth, outHeight;
    BOOL vertical;
    int bands;
    const int* shifts;
    const ptrdiff_t* offsets;
    const ColumnTile* tiles;
    const SourceRows* src;
};

static void WaveBand(void* context, int band)
{
    const WaveJob* job = (const WaveJob*)context;
    const int rows = job->outHeight;
    const int first = BandStart(rows, job->bands, band);
    const int last = BandStart(rows, job->bands, band + 1);
    if (job->vertical)
        WaveRows(job->out, job->outWidth, job->width, first, last, job->shifts, job->src);
    else
        WaveColumns(job->out, job->width, job->height, first, last, job->shifts, job->offsets, job->tiles,
                    job->src);
}

BOOL WavedSize(int width, int height, double amplitude, BOOL vertical, int* outWidth, int* outHeight)
{
    if (width <= 0 || height <= 0)
        return FALSE;
    const double extent = 2 * fabs(amplitude) + (vertical ? width : height) + 0.5;
    if (!(extent < 2147483648.0))
        return FALSE;
    *outWidth = vertical ? (int)extent : width;
    *outHeight = vertical ? height : (int)extent;
    return TRUE;
}

// Whether a wave of outWidth x outHeight may write into reuse: a 32-bit
// bottom-up DIB section of exactly that size, and not the source itself.
static BOOL CanWriteInto(HBITMAP reuse, HBITMAP source, int outWidth, int outHeight)
{
    if (reuse == NULL || reuse == source)
        return FALSE;
    DIBSECTION section;
    memset(&section, 0, sizeof(section));
    if (GetObjectA(reuse, sizeof(section), &section) != (int)sizeof(DIBSECTION))
        return FALSE;
    return section.dsBm.bmBits != NULL && section.dsBm.bmBitsPixel == 32 &&
           section.dsBmih.biCompression == BI_RGB && section.dsBm.bmWidth == outWidth &&
           section.dsBm.bmHeight == outHeight && section.dsBmih.biHeight > 0;
}

HBITMAP WaveBitmap(HBITMAP source, double amplitude, double wavelength, double phase, BOOL vertical)
{
    return WaveBitmapInto(source, amplitude, wavelength, phase, vertical, NULL);
}

HBITMAP WaveBitmapInto(HBITMAP source, double amplitude, double wavelength, double phase, BOOL vertical,
                       HBITMAP reuse)
{
    // 1. The source's geometry, and whether it is a DIB section whose pixels
    //    can be read where they are.
    DIBSECTION section;
    memset(&section, 0, sizeof(section));
    int described = GetObjectA(source, sizeof(section), &section);
    if (!described)
        return NULL;
    const BITMAP bm = section.dsBm;
    const int width = bm.bmWidth;
    const int height = bm.bmHeight;
    if (width <= 0 || height <= 0 || wavelength == 0 || isnan(wavelength) || !isfinite(phase)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    const BOOL inPlace = described == (int)sizeof(DIBSECTION) && bm.bmBits != NULL &&
                         section.dsBmih.biCompression == BI_RGB &&
                         (bm.bmBitsPixel == 32 || bm.bmBitsPixel == 24);

    // 2. The output grows by 2|A| rounded, along the direction the lines move.
    //    A negative amplitude runs the wave upside down in the same canvas.
    int outWidth = 0, outHeight = 0;
    if (!WavedSize(width, height, amplitude, vertical, &outWidth, &outHeight)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    const uint64_t sourceBytes = inPlace ? 0 : (uint64_t)width * (uint64_t)height * 4;
    const uint64_t lines = vertical ? (uint64_t)height : (uint64_t)width;
    const uint64_t tileBytes = vertical ? 0 : ((uint64_t)width / TILE_COLUMNS + 1) * sizeof(ColumnTile);
    const uint64_t lineBytes = tileBytes + lines * (sizeof(int) + (vertical ? 0 : sizeof(ptrdiff_t)));
    // Room for one source row while its row order is found.
    const uint64_t probeBytes = inPlace ? (uint64_t)bm.bmWidthBytes : 0;
    const uint64_t outBytes = (uint64_t)outWidth * (uint64_t)outHeight * 4;
    if (sourceBytes + lineBytes + probeBytes > kMaxBlockBytes || outBytes > kMaxBlockBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }

    // 3. A memory DC for the conversions.
    HDC dc = CreateCompatibleDC(NULL);
    if (!dc)
        return NULL;

    // 4. Only a 32-bit source brings its own alpha.
    SourceRows src;
    src.opaque = bm.bmBitsPixel == 32 ? 0 : 0xFF000000u;

    // 5. One heap block for the line shifts (and the column offsets), then,
    //    for a source that cannot be read in place, its 32-bit copy.
    HANDLE heap = GetProcessHeap();
    BYTE* block = (BYTE*)HeapAlloc(heap, 0, (SIZE_T)(lineBytes + sourceBytes + probeBytes));
    if (!block) {
        DeleteDC(dc);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    ColumnTile* tiles = (ColumnTile*)block;
    ptrdiff_t* offsets = (ptrdiff_t*)(block + tileBytes);
    int* shifts = (int*)(block + tileBytes + (vertical ? 0 : lines * sizeof(ptrdiff_t)));

    // 6. The source's rows, bottom row first. A DIB section of 32 or 24 bits
    //    is read in place: GetDIBits would give its bytes unchanged (24-bit
    //    pixels with a fourth byte that the opaque alpha replaces), bottom row
    //    first. Any other arrives through GetDIBits as 4-byte pixels in rows
    //    of 4 * width bytes.
    BITMAPINFOHEADER header;
    FillDibHeader(&header, width, height, 32);
    BOOL topDown = FALSE;
    if (inPlace) {
        GdiFlush();
        if (!FindDibRowOrder(dc, source, &bm, block + lineBytes, &topDown)) {
            DWORD error = GetLastError();
            HeapFree(heap, 0, block);
            DeleteDC(dc);
            SetLastError(error ? error : ERROR_INVALID_DATA);
            return NULL;
        }
    }
    if (inPlace) {
        const ptrdiff_t stride = bm.bmWidthBytes;
        src.bytesPerPixel = bm.bmBitsPixel / 8;
        src.stride = topDown ? -stride : stride;
        src.bottom = (const BYTE*)bm.bmBits + (topDown ? stride * (height - 1) : 0);
    } else {
        BYTE* pixels = block + lineBytes;
        if (GetDIBits(dc, source, 0, height, pixels, (BITMAPINFO*)&header, DIB_RGB_COLORS) != height) {
            DWORD error = GetLastError();
            HeapFree(heap, 0, block);
            DeleteDC(dc);
            SetLastError(error ? error : ERROR_INVALID_DATA);
            return NULL;
        }
        src.bytesPerPixel = 4;
        src.stride = (ptrdiff_t)width * 4;
        src.bottom = pixels;
    }

    // 7. One shift a line: the sine once per row (or column). Numbers that
    //    give no shift fail here, before any output is made or written.
    BOOL ok = TRUE;
    for (uint64_t i = 0; i < lines && ok; i++) {
        double t = ((double)i * kTwoPi) / wavelength + phase;
        double offset = vertical ? amplitude * sin(t) : -amplitude * sin(t);
        ok = LineShift(offset, amplitude, &shifts[i]);
    }
    if (!ok) {
        HeapFree(heap, 0, block);
        DeleteDC(dc);
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }

    // 8. The output: the bitmap to reuse when it fits, every pixel of it
    //    rewritten below; else a new one of the same format in the enlarged size.
    HBITMAP output = NULL;
    void* outBits = NULL;
    if (CanWriteInto(reuse, source, outWidth, outHeight)) {
        GdiFlush();
        DIBSECTION kept;
        GetObjectA(reuse, sizeof(kept), &kept);
        output = reuse;
        outBits = kept.dsBm.bmBits;
    } else {
        header.biWidth = outWidth;
        header.biHeight = outHeight;
        output = CreateDIBSection(dc, (BITMAPINFO*)&header, DIB_RGB_COLORS, &outBits, NULL, 0);
        if (!output || !outBits) {
            DWORD error = GetLastError();
            if (output)
                DeleteObject(output);
            HeapFree(heap, 0, block);
            DeleteDC(dc);
            SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
            return NULL;
        }
    }

    // 9. and 10. Every output pixel is written once: a copied source pixel,
    //    or transparent black where the moved picture does not reach.
    //    The bands of output rows run on all the worker threads.
    if (!vertical) {
        for (int c = 0; c < width; c++)
            offsets[c] = src.stride * shifts[c] + (ptrdiff_t)c * src.bytesPerPixel;
        MeasureTiles(tiles, width, height, shifts);
    }
    WaveJob job;
    job.out = (DWORD*)outBits;
    job.width = width;
    job.height = height;
    job.outWidth = outWidth;
    job.outHeight = outHeight;
    job.vertical = vertical;
    job.shifts = shifts;
    job.offsets = offsets;
    job.tiles = tiles;
    job.src = &src;
    // Bands of at least 64 KB of output, so that a small picture stays on
    // the calling thread.
    job.bands = BandCount(outHeight, (int)(16384 / outWidth + 1));
    RunWork(job.bands, WaveBand, &job);

    // 11. Release the work memory.
    HeapFree(heap, 0, block);
    DeleteDC(dc);
    return output;
}
