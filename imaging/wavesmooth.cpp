// The smooth wave has the same geometry as the whole-pixel one, but every
// output pixel is the average of the source over the area that the
// continuous wave maps onto it: source pixels are unit squares of constant
// colour centred on their indices, outside the picture is transparent, and
// the average is taken in premultiplied alpha. Within one pixel the wave is
// a straight line through the line's shift before rounding, d, changing by D
// across the pixel; a line of the output is then the source line convolved
// with a unit box and a box D wide, centred d away. Its weights are exact
// (the kernel below), and the long flat middle of a steep kernel is a
// running sum, so a pixel costs the same however steep the wave.
#include "imaging/waveplan.h"

#include <emmintrin.h>
#include <math.h>
#include <string.h>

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
void SmoothRows(const WaveJob* job, int firstRow, int lastRow)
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
void SmoothColumns(const WaveJob* job, int firstRow, int lastRow)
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

DWORD PrepareSmooth(WaveJob* job, BYTE* detail, ColumnTile* tiles)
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
