// The wave: every row (or column) of the picture moves sideways (or up and
// down) by a whole number of pixels that follows a sine, on a canvas made
// larger so that the moved picture fits. What the picture does not cover is
// transparent black.
//
// The smooth wave has the same geometry, but every output pixel is the
// average of the source over the area that the continuous wave maps onto it:
// source pixels are unit squares of constant colour centred on their
// indices, outside the picture is transparent, and the average is taken in
// premultiplied alpha. Within one pixel the wave is a straight line through
// the line's shift before rounding, d, changing by D across the pixel; a
// line of the output is then the source line convolved with a unit box and a
// box D wide, centred d away. Its weights are exact (the kernel below), and
// the long flat middle of a steep kernel is a running sum, so a pixel costs
// the same however steep the wave.
//
// One wave goes in steps: the plan (the sizes, and whether the numbers make
// a wave at all), the source's rows, the shift of every line, the output,
// and then the band function of the wave's kind fills the output's bands of
// rows on the worker threads. Everything the steps make is released in one
// place, at the end of WaveBitmapWith.
#include "imaging/imaging.h"
#include "imaging/picturesize.h"
#include "imaging/workers.h"

#include <emmintrin.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

static const double kTwoPi = 2 * kPi;

// The horizontal wave takes its columns in tiles of TILE_COLUMNS (see
// WaveColumns).
static const int TILE_COLUMNS = 64;
// Rows are written in spans of SPAN_COLUMNS columns within a band: the source
// rows that one span reads stay in the core's cache for the rows that follow.
static const int SPAN_COLUMNS = 1024;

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

// The rows that the columns of one tile of the horizontal wave reach.
struct ColumnTile {
    long long bandFirst, bandLast;    // rows every column of the tile reaches
    long long reachFirst, reachLast;  // rows some column of the tile reaches
};

// The two shapes nearly every smooth kernel has, which its pixel loops
// read without counting taps.
enum KernelShape {
    SHAPE_FOUR,   // four own taps and no run
    SHAPE_RUN,    // two own taps, the run, two own taps
    SHAPE_OTHER,  // any other
};

// The kernel of one line of the smooth wave: the weights of the source
// pixels one output pixel averages, by their offset along the line from the
// output pixel's index. Taps first ... last: `leading` taps of their own
// weight, then a run of `run` taps that all weigh `flat`, then the rest of
// the `own` taps of their own weight again.
struct SmoothKernel {
    int first, last;
    int leading, run, own;
    int shape;
    float flat;
    float plainFlat;    // flat / 255: the run's weight on colours not multiplied by alpha
    float weights[6];   // the own taps, leading then trailing
    int taps[6];        // their offsets along the line
    // In bytes from the output pixel's own place in the source: the own
    // taps, and the pixels the run takes in and gives up on the next step.
    ptrdiff_t at[6];
    ptrdiff_t enter, leave;
};

// --- The plan -------------------------------------------------------------

// What one wave makes, known before anything is made: the source's geometry,
// the output's size and the parts of the one heap block the wave works in.
struct WavePlan {
    Wave wave;
    BITMAP bm;                // the source, as GetObjectA describes it
    int width, height;        // the source's size
    int outWidth, outHeight;  // the output's size
    int lines;                // the lines that move: rows (vertical) or columns
    BOOL inPlace;             // the source's pixels are read where they are
    // The heap block, in this order: the line data (the tiles of a
    // horizontal wave; the column offsets of the whole-pixel one or the
    // kernels of the smooth one; the shifts), then room for one source row
    // (in place) or the source's 32-bit copy (otherwise).
    uint64_t tileBytes, detailBytes, shiftBytes;
    uint64_t lineBytes;   // the three above together
    uint64_t sourceBytes;
};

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

// One wave shared by the worker threads: each band is a run of output rows,
// written by one thread alone, so the output's fresh pages are also first
// touched by all threads at once. fill writes output rows [first, last).
struct WaveJob;
typedef void (*BandFill)(const WaveJob* job, int firstRow, int lastRow);

struct WaveJob {
    const WavePlan* plan;
    const SourceRows* src;
    DWORD* out;
    const int* shifts;
    const ptrdiff_t* offsets;  // horizontal: each column's pixel within a source row
    const ColumnTile* tiles;   // horizontal: the reach of each tile of columns
    const SmoothKernel* kernels;  // smooth: the kernel of each line
    BandFill fill;
    int bands;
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

// The reach of every tile: at output row r, column c reads the source rows
// r + lowest[c] to r + highest[c].
static void MeasureTiles(ColumnTile* tiles, int width, int height, const int* lowest, const int* highest)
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

// --- The smooth wave's kernels and bands -------------------------------------

// The smooth wave's horizontal bands keep one running sum per column, for
// spans of this many columns at a time.
static const int SMOOTH_SPAN = 256;

// The integral of the tent max(0, 1 - |x|) from minus infinity to z: how
// much of the overlap of two unit squares lies at distances up to z.
static double TentIntegral(double z)
{
    if (z <= -1)
        return 0;
    if (z <= 0)
        return 0.5 * (z + 1) * (z + 1);
    if (z < 1)
        return 1 - 0.5 * (1 - z) * (1 - z);
    return 1;
}

// The weight of the source pixel x from the kernel's centre: the overlap of
// the unit squares (the tent) averaged over a box `width` wide.
static double TapWeight(double x, double width)
{
    double weight;
    if (width < 1e-9)
        weight = 1 - fabs(x);
    else
        weight = (TentIntegral(x + 0.5 * width) - TentIntegral(x - 0.5 * width)) / width;
    return weight > 0 ? weight : 0;
}

// The kernel centred `centre` away from the output pixel, `width` wide: the
// taps strictly inside 1 + width / 2 of the centre; within width / 2 - 1 of
// it the tent lies wholly inside the box and every tap weighs 1 / width.
// Kernels of the two common shapes are padded with taps of weight 0 to a
// fixed one: four taps and no run, or two taps, the run, two taps. FALSE
// when the numbers give none.
static BOOL MakeKernel(double centre, double width, SmoothKernel* kernel)
{
    const double reach = 1 + 0.5 * width;
    const double first = floor(centre - reach) + 1;
    const double last = ceil(centre + reach) - 1;
    if (!(first >= -2147483000.0 && last <= 2147483000.0 && first <= last))
        return FALSE;
    int lowest = (int)first, highest = (int)last;
    int leading = highest - lowest + 1, run = 0;
    kernel->flat = kernel->plainFlat = 0;
    if (width >= 2) {
        const double half = 0.5 * width - 1;
        const double runFirst = ceil(centre - half), runLast = floor(centre + half);
        if (runFirst <= runLast) {
            leading = (int)(runFirst - first);
            run = (int)(runLast - runFirst) + 1;
            kernel->flat = (float)(1 / width);
            kernel->plainFlat = (float)(1 / width / 255);
        }
    }
    int trailing = highest - lowest + 1 - run - leading;
    if (leading < 0 || trailing < 0 || leading + trailing > 6)
        return FALSE;
    if (run == 0 && leading <= 4) {
        kernel->shape = SHAPE_FOUR;
        highest = lowest + 3;
        leading = 4;
    } else if (run > 0 && leading <= 2 && trailing <= 2) {
        kernel->shape = SHAPE_RUN;
        lowest -= 2 - leading;
        highest += 2 - trailing;
        leading = trailing = 2;
    } else {
        kernel->shape = SHAPE_OTHER;
    }
    kernel->first = lowest;
    kernel->last = highest;
    kernel->leading = leading;
    kernel->run = run;
    kernel->own = leading + trailing;
    for (int i = 0; i < kernel->own; i++) {
        kernel->taps[i] = kernel->first + i + (i < kernel->leading ? 0 : kernel->run);
        kernel->weights[i] = (float)TapWeight(kernel->taps[i] - centre, width);
    }
    return TRUE;
}

// The wave of line i before rounding: its shift at the line's centre and the
// change of the shift from the line's one edge to the other.
static void LineWave(const Wave* wave, int i, double* centre, double* change)
{
    const double a = wave->amplitude, sign = wave->vertical ? 1 : -1;
    const double t = ((double)i * kTwoPi) / wave->wavelength + wave->phase;
    const double before = (((double)i - 0.5) * kTwoPi) / wave->wavelength + wave->phase;
    const double after = (((double)i + 0.5) * kTwoPi) / wave->wavelength + wave->phase;
    *centre = sign * a * sin(t) - fabs(a);
    *change = sign * a * sin(after) - sign * a * sin(before);
}

// One kernel a line, and for the horizontal wave the rows each column
// reaches for its tiles: from the one before its first tap, which its run
// gives up, to its last tap.
static DWORD ComputeKernels(const WavePlan* plan, SmoothKernel* kernels, int* firstTaps, int* lastTaps)
{
    for (int i = 0; i < plan->lines; i++) {
        double centre = 0, change = 0;
        LineWave(&plan->wave, i, &centre, &change);
        if (!MakeKernel(centre, fabs(change), &kernels[i]))
            return ERROR_INVALID_PARAMETER;
        if (firstTaps) {
            firstTaps[i] = kernels[i].first - 1;
            lastTaps[i] = kernels[i].last;
        }
    }
    return ERROR_SUCCESS;
}

// A pixel's colours times its alpha and its alpha times 255: four whole
// numbers up to 65025, in the lanes blue, green, red, alpha.
static inline __m128i Premultiply(DWORD pixel)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)pixel), zero);
    __m128i by = _mm_insert_epi16(_mm_shufflelo_epi16(v, 0xFF), 255, 3);
    return _mm_unpacklo_epi16(_mm_mullo_epi16(v, by), zero);
}

static inline __m128 AddWeighted(__m128 sum, DWORD pixel, const float* weight)
{
    return _mm_add_ps(sum, _mm_mul_ps(_mm_load1_ps(weight), _mm_cvtepi32_ps(Premultiply(pixel))));
}

// A run's sum steps on: one pixel in, one out. The sum is kept in doubles
// of whole numbers, so it stays exact however long it runs and wherever a
// band started it.
static inline void StepRun(double* run, DWORD in, DWORD out)
{
    const __m128i change = _mm_sub_epi32(Premultiply(in), Premultiply(out));
    _mm_storeu_pd(run, _mm_add_pd(_mm_loadu_pd(run), _mm_cvtepi32_pd(change)));
    _mm_storeu_pd(run + 2, _mm_add_pd(_mm_loadu_pd(run + 2), _mm_cvtepi32_pd(_mm_shuffle_epi32(change, 0x0E))));
}

static inline void AddToRun(double* run, DWORD pixel)
{
    StepRun(run, pixel, 0);
}

static inline __m128 AddRun(__m128 sum, const double* run, const float* flat)
{
    const __m128 whole = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(run)), _mm_cvtpd_ps(_mm_loadu_pd(run + 2)));
    return _mm_add_ps(sum, _mm_mul_ps(_mm_load1_ps(flat), whole));
}

// The premultiplied average back to straight alpha, each byte rounded to
// nearest (0.5 added, then truncated); what rounds to no alpha at all is
// transparent black. The colours are divided by the alpha, the alpha by 255.
static inline DWORD StraightPixel(__m128 sum)
{
    const __m128 colours = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 alpha = _mm_shuffle_ps(sum, sum, 0xFF);
    __m128 by = _mm_div_ps(_mm_set1_ps(255), alpha);
    by = _mm_or_ps(_mm_and_ps(colours, by), _mm_andnot_ps(colours, _mm_set1_ps(1.0f / 255)));
    __m128 v = _mm_add_ps(_mm_mul_ps(sum, by), _mm_set1_ps(0.5f));
    v = _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(255)), _mm_setzero_ps());
    __m128i bytes = _mm_cvttps_epi32(v);
    bytes = _mm_packs_epi32(bytes, bytes);
    const DWORD pixel = (DWORD)_mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes));
    return pixel >= 0x01000000u ? pixel : 0;
}

// The source pixel at p, BYTES bytes of it, alpha made opaque where the
// source has none.
template <int BYTES>
static inline DWORD PixelOf(const BYTE* p, DWORD opaque)
{
    if (BYTES == 4)
        return *(const DWORD*)p | opaque;
    return ((DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16) | opaque;
}

// The same, whatever the source's pixel size.
static inline DWORD PixelAt(const BYTE* p, const SourceRows* src)
{
    return ReadPixel(p, src->bytesPerPixel) | src->opaque;
}

// The source pixel at (row, column); transparent black outside the picture.
static inline DWORD SourcePixel(const SourceRows* src, long long row, long long column, int width, int height)
{
    if ((unsigned long long)row >= (unsigned long long)height ||
        (unsigned long long)column >= (unsigned long long)width)
        return 0;
    return PixelAt(src->bottom + src->stride * (ptrdiff_t)row + (ptrdiff_t)column * src->bytesPerPixel, src);
}

// One output pixel from its kernel, every tap read where it lies (the whole
// kernel inside the picture): the leading taps, the run's sum, the trailing
// taps, in that order. p is the output pixel's own place in the source.
// Where every pixel a kernel averages is opaque, the average is plain: no
// alpha to multiply in or divide out, and the result is opaque.
static inline __m128 AddPlain(__m128 sum, DWORD pixel, const float* weight)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)pixel), zero), zero);
    return _mm_add_ps(sum, _mm_mul_ps(_mm_load1_ps(weight), _mm_cvtepi32_ps(v)));
}

static inline DWORD OpaquePixel(__m128 sum)
{
    __m128i bytes = _mm_cvttps_epi32(_mm_min_ps(_mm_add_ps(sum, _mm_set1_ps(0.5f)), _mm_set1_ps(255)));
    bytes = _mm_packs_epi32(bytes, bytes);
    return (DWORD)_mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes)) | 0xFF000000u;
}

template <int BYTES>
static inline __attribute__((always_inline)) DWORD KernelPixel(const SmoothKernel* kernel, const double* run,
                                                             const BYTE* p, DWORD opaque)
{
    __m128 sum = _mm_setzero_ps();
    const ptrdiff_t* at = kernel->at;
    const float* weights = kernel->weights;
    if (kernel->shape == SHAPE_FOUR) {
        const DWORD p0 = PixelOf<BYTES>(p + at[0], opaque), p1 = PixelOf<BYTES>(p + at[1], opaque);
        const DWORD p2 = PixelOf<BYTES>(p + at[2], opaque), p3 = PixelOf<BYTES>(p + at[3], opaque);
        if ((p0 & p1 & p2 & p3) >= 0xFF000000u) {
            sum = AddPlain(sum, p0, &weights[0]);
            sum = AddPlain(sum, p1, &weights[1]);
            sum = AddPlain(sum, p2, &weights[2]);
            sum = AddPlain(sum, p3, &weights[3]);
            return OpaquePixel(sum);
        }
        if ((p0 | p1 | p2 | p3) < 0x01000000u)
            return 0;  // nothing but transparent pixels
        sum = AddWeighted(sum, p0, &weights[0]);
        sum = AddWeighted(sum, p1, &weights[1]);
        sum = AddWeighted(sum, p2, &weights[2]);
        sum = AddWeighted(sum, p3, &weights[3]);
        return StraightPixel(sum);
    }
    if (kernel->shape == SHAPE_RUN) {
        const DWORD p0 = PixelOf<BYTES>(p + at[0], opaque), p1 = PixelOf<BYTES>(p + at[1], opaque);
        const DWORD p2 = PixelOf<BYTES>(p + at[2], opaque), p3 = PixelOf<BYTES>(p + at[3], opaque);
        // The run is opaque when its alpha is 255 x 255 for every one of its taps.
        if ((p0 & p1 & p2 & p3) >= 0xFF000000u && run[3] == 65025.0 * kernel->run) {
            sum = AddPlain(sum, p0, &weights[0]);
            sum = AddPlain(sum, p1, &weights[1]);
            const __m128 whole =
                _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(run)), _mm_cvtpd_ps(_mm_loadu_pd(run + 2)));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load1_ps(&kernel->plainFlat), whole));
            sum = AddPlain(sum, p2, &weights[2]);
            sum = AddPlain(sum, p3, &weights[3]);
            return OpaquePixel(sum);
        }
        if ((p0 | p1 | p2 | p3) < 0x01000000u && run[3] == 0)
            return 0;  // nothing but transparent pixels
        sum = AddWeighted(sum, p0, &weights[0]);
        sum = AddWeighted(sum, p1, &weights[1]);
        sum = AddRun(sum, run, &kernel->flat);
        sum = AddWeighted(sum, p2, &weights[2]);
        sum = AddWeighted(sum, p3, &weights[3]);
        return StraightPixel(sum);
    }
    int i = 0;
    for (; i < kernel->leading; i++)
        sum = AddWeighted(sum, PixelOf<BYTES>(p + kernel->at[i], opaque), &kernel->weights[i]);
    if (kernel->run)
        sum = AddRun(sum, run, &kernel->flat);
    for (; i < kernel->own; i++)
        sum = AddWeighted(sum, PixelOf<BYTES>(p + kernel->at[i], opaque), &kernel->weights[i]);
    return StraightPixel(sum);
}

// A pixel whose whole kernel, and the pixel its run gives up, lie inside
// the picture: the run steps on (unless this is where it was read
// outright), then the kernel is read without checks, in the source's own
// pixel size.
template <int BYTES>
static inline __attribute__((always_inline)) DWORD InsidePixelOf(const SmoothKernel* kernel, double* run,
                                                               const BYTE* p, DWORD opaque, BOOL step)
{
    if (step && kernel->run)
        StepRun(run, PixelOf<BYTES>(p + kernel->enter, opaque), PixelOf<BYTES>(p + kernel->leave, opaque));
    return KernelPixel<BYTES>(kernel, run, p, opaque);
}

static inline __attribute__((always_inline)) DWORD InsidePixel(const SmoothKernel* kernel, double* run,
                                                             const BYTE* p, const SourceRows* src, BOOL step)
{
    if (src->bytesPerPixel == 4)
        return InsidePixelOf<4>(kernel, run, p, src->opaque, step);
    return InsidePixelOf<3>(kernel, run, p, src->opaque, step);
}

// The same near the picture's edges, each tap checked: (row, column) is the
// output pixel, and the taps run along the row (alongRow) or up the column.
static inline DWORD KernelPixelChecked(const SmoothKernel* kernel, const double* run, const SourceRows* src,
                                       long long row, long long column, int width, int height, BOOL alongRow)
{
    __m128 sum = _mm_setzero_ps();
    int i = 0;
    for (; i < kernel->own; i++) {
        if (i == kernel->leading && kernel->run)
            sum = AddRun(sum, run, &kernel->flat);
        const long long k = kernel->taps[i];
        sum = AddWeighted(sum,
                          alongRow ? SourcePixel(src, row, column + k, width, height)
                                   : SourcePixel(src, row + k, column, width, height),
                          &kernel->weights[i]);
    }
    if (i == kernel->leading && kernel->run)
        sum = AddRun(sum, run, &kernel->flat);
    return StraightPixel(sum);
}

// The smooth vertical wave: output row r is source row r convolved with the
// row's kernel. Along the row the run's sum takes in one pixel and gives up
// one at each step; the columns whose whole kernel (and the pixel the run
// gives up) lies inside the picture read it without checks.
static void SmoothRows(const WaveJob* job, int firstRow, int lastRow)
{
    const SourceRows* src = job->src;
    const int width = job->plan->width, height = job->plan->height;
    const int outWidth = job->plan->outWidth;
    const int bpp = src->bytesPerPixel;
    for (int r = firstRow; r < lastRow; r++) {
        const SmoothKernel* kernel = &job->kernels[r];
        DWORD* to = job->out + (size_t)r * outWidth;
        const BYTE* row = src->bottom + src->stride * r;
        // Columns [reachFirst, reachLast) read some of the picture, and
        // [inFirst, inLast) nothing outside it.
        long long reachFirst = -(long long)kernel->last, reachLast = (long long)width - kernel->first;
        if (reachFirst < 0)
            reachFirst = 0;
        if (reachLast > outWidth)
            reachLast = outWidth;
        if (reachFirst >= reachLast) {
            memset(to, 0, (size_t)outWidth * 4);
            continue;
        }
        memset(to, 0, (size_t)reachFirst * 4);
        memset(to + reachLast, 0, (size_t)(outWidth - reachLast) * 4);
        long long inFirst = 1 - (long long)kernel->first, inLast = (long long)width - kernel->last;
        if (inFirst < reachFirst + 1)
            inFirst = reachFirst + 1;
        if (inLast > reachLast)
            inLast = reachLast;
        const long long runFirst = (long long)kernel->first + kernel->leading;
        double run[4] = {0, 0, 0, 0};
        if (kernel->run) {
            long long from = reachFirst + runFirst, end = from + kernel->run;  // one past
            if (from < 0)
                from = 0;
            if (end > width)
                end = width;
            for (long long c = from; c < end; c++)
                AddToRun(run, SourcePixel(src, r, c, width, height));
        }
        for (long long c = reachFirst; c < reachLast; c++) {
            if (c >= inFirst && c < inLast) {
                to[c] = InsidePixel(kernel, run, row + (ptrdiff_t)c * bpp, src, TRUE);
                continue;
            }
            if (kernel->run && c > reachFirst)
                StepRun(run, SourcePixel(src, r, c + runFirst + kernel->run - 1, width, height),
                        SourcePixel(src, r, c - 1 + runFirst, width, height));
            to[c] = KernelPixelChecked(kernel, run, src, r, c, width, height, TRUE);
        }
    }
}

// The smooth horizontal wave: output column c is source column c convolved
// with the column's kernel. The output is written in rows across spans of
// columns, each column keeping its run's sum from row to row; tiles of
// columns that read nothing of the picture in a row are transparent there,
// and their sums, nothing, need no keeping. In the band of rows where every
// kernel of a tile lies inside the picture, the taps are read without checks.
static void SmoothColumns(const WaveJob* job, int firstRow, int lastRow)
{
    const SourceRows* src = job->src;
    const int width = job->plan->width, height = job->plan->height;
    const int bpp = src->bytesPerPixel;
    double runs[SMOOTH_SPAN][4];
    for (int span = 0; span < width; span += SMOOTH_SPAN) {
        const int spanLast = width - span > SMOOTH_SPAN ? span + SMOOTH_SPAN : width;
        // The runs' sums at the band's first row, read outright.
        for (int c = span; c < spanLast; c++) {
            const SmoothKernel* kernel = &job->kernels[c];
            double* run = runs[c - span];
            run[0] = run[1] = run[2] = run[3] = 0;
            long long from = (long long)firstRow + kernel->first + kernel->leading, end = from + kernel->run;
            if (from < 0)
                from = 0;
            if (end > height)
                end = height;
            for (long long j = from; j < end; j++)
                AddToRun(run, SourcePixel(src, j, c, width, height));
        }
        for (int r = firstRow; r < lastRow; r++) {
            DWORD* to = job->out + (size_t)r * width;
            const BYTE* row = src->bottom + src->stride * r;
            for (int first = span; first < spanLast; first += TILE_COLUMNS) {
                const int last = spanLast - first > TILE_COLUMNS ? first + TILE_COLUMNS : spanLast;  // one past
                const ColumnTile* tile = &job->tiles[first / TILE_COLUMNS];
                if (r < tile->reachFirst || r >= tile->reachLast) {
                    memset(to + first, 0, (size_t)(last - first) * 4);
                } else if (r > firstRow && r >= tile->bandFirst && r < tile->bandLast) {
                    if (bpp == 4) {
                        for (int c = first; c < last; c++)
                            to[c] = InsidePixelOf<4>(&job->kernels[c], runs[c - span], row + (ptrdiff_t)c * 4,
                                                     src->opaque, TRUE);
                    } else {
                        for (int c = first; c < last; c++)
                            to[c] = InsidePixelOf<3>(&job->kernels[c], runs[c - span], row + (ptrdiff_t)c * 3,
                                                     src->opaque, TRUE);
                    }
                } else {
                    // Near the picture's top or bottom edge each column on
                    // its own: transparent, read where it lies, or checked.
                    for (int c = first; c < last; c++) {
                        const SmoothKernel* kernel = &job->kernels[c];
                        double* run = runs[c - span];
                        const long long low = (long long)r + kernel->first, high = (long long)r + kernel->last;
                        if (high < 0 || low >= height) {
                            to[c] = 0;
                            continue;
                        }
                        if (r > firstRow && low >= 1 && high < height) {
                            to[c] = InsidePixel(kernel, run, row + (ptrdiff_t)c * bpp, src, TRUE);
                            continue;
                        }
                        if (kernel->run && r > firstRow) {
                            const long long runFirst = (long long)r + kernel->first + kernel->leading;
                            StepRun(run, SourcePixel(src, runFirst + kernel->run - 1, c, width, height),
                                    SourcePixel(src, runFirst - 1, c, width, height));
                        }
                        to[c] = KernelPixelChecked(kernel, run, src, r, c, width, height, FALSE);
                    }
                }
            }
        }
    }
}

// The line data the smooth band functions read: a kernel a line with its
// taps in bytes, and for the horizontal wave the reach of each tile of
// columns (from the row before the first tap, which the run gives up, to
// the last).
static DWORD PrepareSmooth(WaveJob* job, BYTE* detail, ColumnTile* tiles)
{
    const WavePlan* plan = job->plan;
    SmoothKernel* kernels = (SmoothKernel*)detail;
    int* firstTaps = plan->wave.vertical ? NULL : (int*)(detail + (size_t)plan->lines * sizeof(SmoothKernel));
    int* lastTaps = firstTaps ? firstTaps + plan->lines : NULL;
    DWORD error = ComputeKernels(plan, kernels, firstTaps, lastTaps);
    if (error != ERROR_SUCCESS)
        return error;
    const ptrdiff_t step = plan->wave.vertical ? job->src->bytesPerPixel : job->src->stride;
    for (int i = 0; i < plan->lines; i++) {
        SmoothKernel* kernel = &kernels[i];
        for (int t = 0; t < kernel->own; t++)
            kernel->at[t] = step * kernel->taps[t];
        const ptrdiff_t runFirst = (ptrdiff_t)kernel->first + kernel->leading;
        kernel->enter = step * (runFirst + kernel->run - 1);
        kernel->leave = step * (runFirst - 1);
    }
    if (!plan->wave.vertical)
        MeasureTiles(tiles, plan->width, plan->height, firstTaps, lastTaps);
    job->kernels = kernels;
    job->tiles = tiles;
    return ERROR_SUCCESS;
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
