// The wave: every row (or column) of the picture moves sideways (or up and
// down) by a whole number of pixels that follows a sine, on a canvas made
// larger so that the moved picture fits. What the picture does not cover is
// transparent black.
//
// One wave goes in steps: the plan (the sizes, and whether the numbers make
// a wave at all), the source's rows, the shift of every line, the output,
// and then the band function of the wave's kind fills the output's bands of
// rows on the worker threads. Everything the steps make is released in one
// place, at the end of WaveBitmapWith.
#include "imaging/waveplan.h"
#include "imaging/picturesize.h"
#include "imaging/workers.h"

#include <math.h>
#include <string.h>

// Rows are written in spans of SPAN_COLUMNS columns within a band: the source
// rows that one span reads stay in the core's cache for the rows that follow.
static const int SPAN_COLUMNS = 1024;

// --- The plan -------------------------------------------------------------

// Checks the source and the numbers and sizes the output and the work
// memory; makes nothing. ERROR_SUCCESS, or the error the wave fails with.
static DWORD PlanWave(HBITMAP source, const Wave* wave, WavePlan* plan)
{
    memset(plan, 0, sizeof(*plan));
    plan->wave = *wave;

    // 1. The source's geometry, and whether it is a DIB section whose pixels
    //    can be read where they are.
    DIBSECTION section;
    memset(&section, 0, sizeof(section));
    int described = GetObjectA(source, sizeof(section), &section);
    if (!described) {
        DWORD error = GetLastError();
        return error ? error : ERROR_INVALID_HANDLE;
    }
    plan->bm = section.dsBm;
    plan->width = plan->bm.bmWidth;
    plan->height = plan->bm.bmHeight;
    if (plan->width <= 0 || plan->height <= 0 || wave->wavelength == 0 || isnan(wave->wavelength) ||
        !isfinite(wave->phase))
        return ERROR_INVALID_PARAMETER;
    plan->inPlace = described == (int)sizeof(DIBSECTION) && plan->bm.bmBits != NULL &&
                    section.dsBmih.biCompression == BI_RGB &&
                    (plan->bm.bmBitsPixel == 32 || plan->bm.bmBitsPixel == 24);

    // 2. The output grows by 2|A| rounded, along the direction the lines move.
    //    A negative amplitude runs the wave upside down in the same canvas.
    if (!WavedSize(plan->width, plan->height, wave->amplitude, wave->vertical, &plan->outWidth, &plan->outHeight))
        return ERROR_NOT_ENOUGH_MEMORY;
    const BOOL vertical = wave->vertical;
    plan->lines = vertical ? plan->height : plan->width;
    const uint64_t lines = (uint64_t)plan->lines;
    plan->tileBytes = vertical ? 0 : ((uint64_t)plan->width / TILE_COLUMNS + 1) * sizeof(ColumnTile);
    if (wave->smooth)
        plan->detailBytes = lines * (sizeof(SmoothKernel) + (vertical ? 0 : 2 * sizeof(int)));
    else
        plan->detailBytes = vertical ? 0 : lines * sizeof(ptrdiff_t);
    plan->shiftBytes = lines * sizeof(int);
    plan->lineBytes = plan->tileBytes + plan->detailBytes + plan->shiftBytes;
    // In place: room for one source row while its row order is found.
    plan->sourceBytes = plan->inPlace ? (uint64_t)plan->bm.bmWidthBytes
                                      : (uint64_t)plan->width * (uint64_t)plan->height * 4;
    const uint64_t outBytes = (uint64_t)plan->outWidth * (uint64_t)plan->outHeight * 4;
    if (plan->lineBytes + plan->sourceBytes > kMaxBlockBytes || outBytes > kMaxBlockBytes)
        return ERROR_NOT_ENOUGH_MEMORY;
    return ERROR_SUCCESS;
}

// --- The source's rows ----------------------------------------------------

// Finds the source's rows, bottom row first. A DIB section of 32 or 24 bits
// is read in place: GetDIBits would give its bytes unchanged (24-bit pixels
// with a fourth byte that the opaque alpha replaces), bottom row first; room
// has space for one of its rows. Any other arrives through GetDIBits into
// room as 4-byte pixels in rows of 4 * width bytes. Only a 32-bit source
// brings its own alpha.
static DWORD ReadSourceRows(const WavePlan* plan, HDC dc, HBITMAP source, BYTE* room, SourceRows* src)
{
    const BITMAP* bm = &plan->bm;
    src->opaque = bm->bmBitsPixel == 32 ? 0 : 0xFF000000u;
    if (plan->inPlace) {
        BOOL topDown = FALSE;
        GdiFlush();
        if (!FindDibRowOrder(dc, source, bm, room, &topDown)) {
            DWORD error = GetLastError();
            return error ? error : ERROR_INVALID_DATA;
        }
        const ptrdiff_t stride = bm->bmWidthBytes;
        src->bytesPerPixel = bm->bmBitsPixel / 8;
        src->stride = topDown ? -stride : stride;
        src->bottom = (const BYTE*)bm->bmBits + (topDown ? stride * (plan->height - 1) : 0);
        return ERROR_SUCCESS;
    }
    BITMAPINFOHEADER header;
    FillDibHeader(&header, plan->width, plan->height, 32);
    if (GetDIBits(dc, source, 0, plan->height, room, (BITMAPINFO*)&header, DIB_RGB_COLORS) != plan->height) {
        DWORD error = GetLastError();
        return error ? error : ERROR_INVALID_DATA;
    }
    src->bytesPerPixel = 4;
    src->stride = (ptrdiff_t)plan->width * 4;
    src->bottom = room;
    return ERROR_SUCCESS;
}

// --- The shifts -------------------------------------------------------------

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

// One shift a line: the sine once per row (or column). Numbers that give no
// shift fail here, before any output is made or written.
static DWORD ComputeShifts(const WavePlan* plan, int* shifts)
{
    const Wave* wave = &plan->wave;
    for (int i = 0; i < plan->lines; i++) {
        double t = ((double)i * kTwoPi) / wave->wavelength + wave->phase;
        double offset = wave->vertical ? wave->amplitude * sin(t) : -wave->amplitude * sin(t);
        if (!LineShift(offset, wave->amplitude, &shifts[i]))
            return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

// --- The bands ------------------------------------------------------------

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
// each output row is written once, margins and pixels together.
static void WaveRows(const WaveJob* job, int firstRow, int lastRow)
{
    const SourceRows* src = job->src;
    const int width = job->plan->width;
    const int outWidth = job->plan->outWidth;
    for (int r = firstRow; r < lastRow; r++) {
        int shift = job->shifts[r];
        DWORD* to = job->out + (size_t)r * outWidth;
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

void MeasureTiles(ColumnTile* tiles, int width, int height, const int* lowest, const int* highest)
{
    for (int t = 0, first = 0; first < width; t++, first += TILE_COLUMNS) {
        const int last = width - first > TILE_COLUMNS ? first + TILE_COLUMNS : width;  // one past
        int low = INT32_MAX, high = INT32_MIN;
        for (int c = first; c < last; c++) {
            if (lowest[c] < low)
                low = lowest[c];
            if (highest[c] > high)
                high = highest[c];
        }
        tiles[t].bandFirst = -(long long)low;
        tiles[t].bandLast = (long long)height - high;  // one past
        tiles[t].reachFirst = -(long long)high;
        tiles[t].reachLast = (long long)height - low;  // one past
    }
}

// The horizontal wave: output column c shows source column c moved by its
// shift. The output is written in rows, each from left to right within a
// span of columns, so its pages are filled in runs; the pixels of one row
// come from source rows that differ only as much as the shifts do, and
// neighbouring columns have nearly the same shift, so the reads run along
// source rows in short runs. The columns are taken in tiles of
// TILE_COLUMNS: in the band of rows that every column of a tile reaches,
// pixel c comes from the row pointer plus a fixed offset of its column;
// above and below it, columns whose source row lies outside the picture are
// transparent.
static void WaveColumns(const WaveJob* job, int firstRow, int lastRow)
{
    const SourceRows* src = job->src;
    const int width = job->plan->width;
    const int height = job->plan->height;
    const int* shifts = job->shifts;
    const ptrdiff_t* offsets = job->offsets;
    const int bpp = src->bytesPerPixel;
    const DWORD opaque = src->opaque;
    for (int span = 0; span < width; span += SPAN_COLUMNS) {
        const int spanLast = width - span > SPAN_COLUMNS ? span + SPAN_COLUMNS : width;
        for (int r = firstRow; r < lastRow; r++) {
            DWORD* to = job->out + (size_t)r * width;
            const BYTE* row = src->bottom + src->stride * r;
            const ColumnTile* tile = job->tiles + span / TILE_COLUMNS;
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

// The line data a band function reads besides the shifts: for the
// horizontal wave, where each column's pixel lies within a source row and
// the reach of each tile of columns.
static void PrepareColumns(WaveJob* job, ptrdiff_t* offsets, ColumnTile* tiles)
{
    const WavePlan* plan = job->plan;
    for (int c = 0; c < plan->width; c++)
        offsets[c] = job->src->stride * job->shifts[c] + (ptrdiff_t)c * job->src->bytesPerPixel;
    MeasureTiles(tiles, plan->width, plan->height, job->shifts, job->shifts);
    job->offsets = offsets;
    job->tiles = tiles;
}

static void FillBand(void* context, int band)
{
    const WaveJob* job = (const WaveJob*)context;
    const int rows = job->plan->outHeight;
    job->fill(job, BandStart(rows, job->bands, band), BandStart(rows, job->bands, band + 1));
}

// --- The output -------------------------------------------------------------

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

// The output: the bitmap to reuse when it fits, every pixel of it rewritten
// by the bands; else a new 32-bit bottom-up DIB section of the output's size.
static DWORD MakeOutput(const WavePlan* plan, HDC dc, HBITMAP source, HBITMAP reuse, HBITMAP* output,
                        DWORD** pixels)
{
    if (CanWriteInto(reuse, source, plan->outWidth, plan->outHeight)) {
        GdiFlush();
        DIBSECTION kept;
        GetObjectA(reuse, sizeof(kept), &kept);
        *output = reuse;
        *pixels = (DWORD*)kept.dsBm.bmBits;
        return ERROR_SUCCESS;
    }
    BITMAPINFOHEADER header;
    FillDibHeader(&header, plan->outWidth, plan->outHeight, 32);
    void* bits = NULL;
    HBITMAP made = CreateDIBSection(dc, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!made || !bits) {
        DWORD error = GetLastError();
        if (made)
            DeleteObject(made);
        return error ? error : ERROR_NOT_ENOUGH_MEMORY;
    }
    *output = made;
    *pixels = (DWORD*)bits;
    return ERROR_SUCCESS;
}

// --- The wave -------------------------------------------------------------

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

HBITMAP WaveBitmapWith(HBITMAP source, const Wave* wave, HBITMAP reuse)
{
    // 1. The plan: the numbers checked, the sizes known.
    WavePlan plan;
    DWORD error = PlanWave(source, wave, &plan);

    // 2. A memory DC for the conversions, and one heap block for the line
    //    data and the source's rows.
    HANDLE heap = GetProcessHeap();
    HDC dc = NULL;
    BYTE* block = NULL;
    if (error == ERROR_SUCCESS) {
        dc = CreateCompatibleDC(NULL);
        if (!dc) {
            error = GetLastError();
            if (!error)
                error = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    if (error == ERROR_SUCCESS) {
        block = (BYTE*)HeapAlloc(heap, 0, (SIZE_T)(plan.lineBytes + plan.sourceBytes));
        if (!block)
            error = ERROR_NOT_ENOUGH_MEMORY;
    }

    // 3. The source's rows.
    SourceRows src;
    if (error == ERROR_SUCCESS)
        error = ReadSourceRows(&plan, dc, source, block + plan.lineBytes, &src);

    // 4. The line data: the shift of every line, and what the band
    //    function of the wave's kind reads besides.
    WaveJob job;
    memset(&job, 0, sizeof(job));
    job.plan = &plan;
    job.src = &src;
    job.shifts = error == ERROR_SUCCESS ? (int*)(block + plan.tileBytes + plan.detailBytes) : NULL;
    if (error == ERROR_SUCCESS)
        error = ComputeShifts(&plan, (int*)job.shifts);
    if (error == ERROR_SUCCESS) {
        BYTE* detail = block + plan.tileBytes;
        ColumnTile* tiles = (ColumnTile*)block;
        if (plan.wave.smooth) {
            error = PrepareSmooth(&job, detail, tiles);
            job.fill = plan.wave.vertical ? SmoothRows : SmoothColumns;
        } else if (plan.wave.vertical) {
            job.fill = WaveRows;
        } else {
            PrepareColumns(&job, (ptrdiff_t*)detail, tiles);
            job.fill = WaveColumns;
        }
    }

    // 5. The output.
    HBITMAP output = NULL;
    if (error == ERROR_SUCCESS)
        error = MakeOutput(&plan, dc, source, reuse, &output, &job.out);

    // 6. Every output pixel is written once, by the band function; the
    //    bands of output rows run on all the worker threads, in bands of at
    //    least 64 KB of output, so that a small picture stays on the calling
    //    thread.
    if (error == ERROR_SUCCESS) {
        job.bands = BandCount(plan.outHeight, (int)(16384 / plan.outWidth + 1));
        RunWork(job.bands, FillBand, &job);
    }

    // 7. Release the work memory; a failure leaves its error.
    if (block)
        HeapFree(heap, 0, block);
    if (dc)
        DeleteDC(dc);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return NULL;
    }
    return output;
}

HBITMAP WaveBitmap(HBITMAP source, double amplitude, double wavelength, double phase, BOOL vertical)
{
    return WaveBitmapInto(source, amplitude, wavelength, phase, vertical, NULL);
}

HBITMAP WaveBitmapInto(HBITMAP source, double amplitude, double wavelength, double phase, BOOL vertical,
                       HBITMAP reuse)
{
    Wave wave;
    memset(&wave, 0, sizeof(wave));
    wave.amplitude = amplitude;
    wave.wavelength = wavelength;
    wave.phase = phase;
    wave.vertical = vertical;
    return WaveBitmapWith(source, &wave, reuse);
}
