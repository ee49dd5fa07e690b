// The "best colours" quantizer: Wu's cut of a 5-bit histogram refined by
// k-means; mapping and the refinement on the pixels are in bestmapping.cpp.
#include "codecs/bestcolours.h"

#include "codecs/progress.h"
#include "imaging/workers.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// --- Counting -----------------------------------------------------------

// A band's pixels at most, so that its sums of one channel fit 32 bits.
static const size_t BAND_PIXELS_MAX = (size_t)1 << 24;
// A band's pixels at least, when the counting is shared out.
static const size_t BAND_PIXELS_MIN = (size_t)1 << 18;

enum { EXACT_SLOTS = 2 * BEST_EXACT_MAX };  // open addressing, never more than half full

// The exact colours of one band, while there are few.
struct ExactSet {
    int count;                       // -1 once more than BEST_EXACT_MAX
    uint32_t colour[EXACT_SLOTS];    // colour | 0x01000000 in a used slot, 0 in a free one
    uint32_t pixels[EXACT_SLOTS];
};

// One band's counts, 32 bits where 32 bits are enough.
struct BandCells {
    uint32_t count[BEST_CELLS];
    uint32_t sum[BEST_CELLS][3];
    unsigned long long squares[BEST_CELLS];
    ExactSet exact;
};

static void AddExact(ExactSet* set, uint32_t colour, uint32_t times)
{
    if (set->count < 0)
        return;
    const uint32_t marked = colour | 0x01000000u;
    unsigned slot = (colour * 2654435761u) >> 23;  // 9 bits: EXACT_SLOTS
    while (set->colour[slot] != 0 && set->colour[slot] != marked)
        slot = (slot + 1) & (EXACT_SLOTS - 1);
    if (set->colour[slot] == 0) {
        if (set->count == BEST_EXACT_MAX) {
            set->count = -1;
            return;
        }
        set->colour[slot] = marked;
        set->pixels[slot] = 0;
        set->count++;
    }
    set->pixels[slot] += times;
}

struct CountJob {
    const uint32_t* pixels;
    const uint32_t* alphas;
    size_t count;
    int bands;       // of the whole count
    int firstBand;   // of this round
    BandCells* cells;  // one a band of the round
    const CodecProgress* progress;  // the saving thread's, for its Cancel
};

// Pixels between two looks at the Cancel.
static const size_t CANCEL_PIXELS = (size_t)1 << 16;

static void CountBandCells(void* context, int index)
{
    const CountJob* job = (const CountJob*)context;
    BandCells* cells = job->cells + index;
    memset(cells, 0, sizeof *cells);
    const int band = job->firstBand + index;
    const size_t first = (size_t)((unsigned long long)job->count * band / job->bands);
    const size_t last = (size_t)((unsigned long long)job->count * (band + 1) / job->bands);
    uint32_t run = 0, runColour = 0;
    for (size_t i = first; i < last; i++) {
        if ((i - first) % CANCEL_PIXELS == 0 && CodecCancelled(job->progress))
            return;
        if (job->alphas && job->alphas[i] < 0x01000000u)
            continue;
        const uint32_t colour = job->pixels[i] & 0xFFFFFF;
        const unsigned cell = BestCellOf(colour);
        const uint32_t r = colour >> 16, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
        cells->count[cell]++;
        cells->sum[cell][0] += r;
        cells->sum[cell][1] += g;
        cells->sum[cell][2] += b;
        cells->squares[cell] += r * r + g * g + b * b;
        // Runs of one colour go into the exact set at once.
        if (run && colour == runColour) {
            run++;
        } else {
            if (run)
                AddExact(&cells->exact, runColour, run);
            runColour = colour;
            run = 1;
        }
    }
    if (run)
        AddExact(&cells->exact, runColour, run);
}

static int CompareColours(const void* a, const void* b)
{
    uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Merges the sorted exact colours b (bCount, with their pixels) into the
// histogram's list; -1 in the histogram when the two hold too many.
static void MergeExact(BestHistogram* h, const uint32_t* colours, const unsigned long long* pixels, int count)
{
    if (h->exactCount < 0)
        return;
    if (count < 0) {
        h->exactCount = -1;
        return;
    }
    uint32_t merged[2 * BEST_EXACT_MAX];
    unsigned long long mergedPixels[2 * BEST_EXACT_MAX];
    int i = 0, j = 0, m = 0;
    while (i < h->exactCount || j < count) {
        if (j == count || (i < h->exactCount && h->exact[i] < colours[j])) {
            merged[m] = h->exact[i];
            mergedPixels[m++] = h->exactPixels[i++];
        } else if (i == h->exactCount || colours[j] < h->exact[i]) {
            merged[m] = colours[j];
            mergedPixels[m++] = pixels[j++];
        } else {
            merged[m] = colours[j];
            mergedPixels[m++] = h->exactPixels[i++] + pixels[j++];
        }
    }
    if (m > BEST_EXACT_MAX) {
        h->exactCount = -1;
        return;
    }
    memcpy(h->exact, merged, (size_t)m * sizeof merged[0]);
    memcpy(h->exactPixels, mergedPixels, (size_t)m * sizeof mergedPixels[0]);
    h->exactCount = m;
}

static void MergeBandCells(BestHistogram* h, const BandCells* cells)
{
    for (int c = 0; c < BEST_CELLS; c++) {
        if (cells->count[c] == 0)
            continue;
        h->count[c] += cells->count[c];
        h->sum[c][0] += cells->sum[c][0];
        h->sum[c][1] += cells->sum[c][1];
        h->sum[c][2] += cells->sum[c][2];
        h->squares[c] += cells->squares[c];
    }
    const ExactSet* set = &cells->exact;
    if (set->count < 0) {
        h->exactCount = -1;
        return;
    }
    uint32_t colours[BEST_EXACT_MAX];
    unsigned long long pixels[BEST_EXACT_MAX];
    int n = 0;
    for (int s = 0; s < EXACT_SLOTS; s++)
        if (set->colour[s] != 0)
            colours[n++] = set->colour[s] & 0xFFFFFF;
    qsort(colours, (size_t)n, sizeof colours[0], CompareColours);
    for (int k = 0; k < n; k++) {
        const uint32_t marked = colours[k] | 0x01000000u;
        unsigned slot = (colours[k] * 2654435761u) >> 23;
        while (set->colour[slot] != marked)
            slot = (slot + 1) & (EXACT_SLOTS - 1);
        pixels[k] = set->pixels[slot];
    }
    MergeExact(h, colours, pixels, n);
}

BestHistogram* NewBestHistogram()
{
    BestHistogram* h = (BestHistogram*)calloc(1, sizeof(BestHistogram));
    return h;
}

bool AddToBestHistogram(BestHistogram* histogram, const uint32_t* pixels, const uint32_t* alphas, size_t count,
                        bool parallel)
{
    if (count == 0)
        return true;
    // 1. Bands small enough for 32-bit sums; as many as there are threads
    //    when the work is shared out.
    size_t bands = (count + BAND_PIXELS_MAX - 1) / BAND_PIXELS_MAX;
    if (parallel) {
        size_t shared = count / BAND_PIXELS_MIN;
        if (shared > (size_t)GetWorkerCount())
            shared = (size_t)GetWorkerCount();
        if (shared > bands)
            bands = shared;
    }
    if (bands > 0x7FFFFFFF)
        return false;
    const int slots = parallel ? (int)(bands < 64 ? bands : 64) : 1;
    BandCells* cells = (BandCells*)malloc((size_t)slots * sizeof(BandCells));
    BestHistogram* sum = NewBestHistogram();
    if (cells == NULL || sum == NULL) {
        free(cells);
        free(sum);
        return false;
    }

    // 2. A round of bands at a time, each merged in band order.
    memcpy(sum, histogram, sizeof *sum);
    CountJob job = {pixels, alphas, count, (int)bands, 0, cells, ThreadCodecProgress()};
    for (int first = 0; first < (int)bands; first += slots) {
        const int round = (int)bands - first < slots ? (int)bands - first : slots;
        job.firstBand = first;
        if (parallel)
            RunWork(round, CountBandCells, &job);
        else
            CountBandCells(&job, 0);
        if (CodecCancelled(job.progress)) {
            free(sum);
            free(cells);
            return false;
        }
        for (int k = 0; k < round; k++)
            MergeBandCells(sum, cells + k);
    }
    memcpy(histogram, sum, sizeof *sum);
    free(sum);
    free(cells);
    return true;
}

void MergeBestHistograms(BestHistogram* into, const BestHistogram* from)
{
    for (int c = 0; c < BEST_CELLS; c++) {
        into->count[c] += from->count[c];
        into->sum[c][0] += from->sum[c][0];
        into->sum[c][1] += from->sum[c][1];
        into->sum[c][2] += from->sum[c][2];
        into->squares[c] += from->squares[c];
    }
    MergeExact(into, from->exact, from->exactPixels, from->exactCount);
}

// --- Wu's cut -----------------------------------------------------------

enum { SIDE = BEST_CELL_SIDE + 1 };  // the moments have a zero plane before each axis

static inline int At(int r, int g, int b)
{
    return (r * SIDE + g) * SIDE + b;
}

// The cumulative moments: entry (r, g, b) sums the cells below and at it
// on every axis.
struct Moments {
    long long w[SIDE * SIDE * SIDE];
    long long m[3][SIDE * SIDE * SIDE];
    double m2[SIDE * SIDE * SIDE];
};

// A box of cells: lower bounds exclusive, upper inclusive, in moment indices.
struct Box {
    int lo[3], hi[3];
};

static void BuildMoments(const BestHistogram* h, Moments* mo)
{
    memset(mo, 0, sizeof *mo);
    for (int r = 0; r < BEST_CELL_SIDE; r++)
        for (int g = 0; g < BEST_CELL_SIDE; g++)
            for (int b = 0; b < BEST_CELL_SIDE; b++) {
                const int cell = (r << 10) | (g << 5) | b;
                const int at = At(r + 1, g + 1, b + 1);
                mo->w[at] = (long long)h->count[cell];
                for (int c = 0; c < 3; c++)
                    mo->m[c][at] = (long long)h->sum[cell][c];
                mo->m2[at] = (double)h->squares[cell];
            }
    // Running sums along blue, then green, then red.
    const int step[3] = {SIDE * SIDE, SIDE, 1};
    for (int axis = 2; axis >= 0; axis--)
        for (int r = 1; r < SIDE; r++)
            for (int g = 1; g < SIDE; g++)
                for (int b = 1; b < SIDE; b++) {
                    const int at = At(r, g, b), before = at - step[axis];
                    mo->w[at] += mo->w[before];
                    for (int c = 0; c < 3; c++)
                        mo->m[c][at] += mo->m[c][before];
                    mo->m2[at] += mo->m2[before];
                }
}

template <typename T> static T Volume(const Box& x, const T* m)
{
    return m[At(x.hi[0], x.hi[1], x.hi[2])] - m[At(x.hi[0], x.hi[1], x.lo[2])] -
           m[At(x.hi[0], x.lo[1], x.hi[2])] + m[At(x.hi[0], x.lo[1], x.lo[2])] -
           m[At(x.lo[0], x.hi[1], x.hi[2])] + m[At(x.lo[0], x.hi[1], x.lo[2])] +
           m[At(x.lo[0], x.lo[1], x.hi[2])] - m[At(x.lo[0], x.lo[1], x.lo[2])];
}

// Pixels and channel sums of a box.
struct BoxSums {
    long long w, m[3];
};

static BoxSums SumsOf(const Box& x, const Moments* mo)
{
    BoxSums s;
    s.w = Volume(x, mo->w);
    for (int c = 0; c < 3; c++)
        s.m[c] = Volume(x, mo->m[c]);
    return s;
}

// The sum of squared distances from the box's mean.
static double Variance(const Box& x, const Moments* mo)
{
    const BoxSums s = SumsOf(x, mo);
    if (s.w == 0)
        return 0.0;
    const double centre = ((double)s.m[0] * s.m[0] + (double)s.m[1] * s.m[1] + (double)s.m[2] * s.m[2]) / s.w;
    return Volume(x, mo->m2) - centre;
}

// Cuts box into itself and *other along the axis and plane that leave the
// smallest total variance; false when no plane leaves pixels on both sides.
static bool CutBox(Box* box, Box* other, const Moments* mo)
{
    const BoxSums whole = SumsOf(*box, mo);
    double best = -1.0;
    int bestAxis = -1, bestPlane = 0;
    for (int axis = 0; axis < 3; axis++) {
        for (int plane = box->lo[axis] + 1; plane < box->hi[axis]; plane++) {
            Box half = *box;
            half.hi[axis] = plane;
            const BoxSums low = SumsOf(half, mo);
            const long long restW = whole.w - low.w;
            if (low.w == 0 || restW == 0)
                continue;
            double score = 0.0, rest = 0.0;
            for (int c = 0; c < 3; c++) {
                score += (double)low.m[c] * low.m[c];
                const double r = (double)(whole.m[c] - low.m[c]);
                rest += r * r;
            }
            score = score / low.w + rest / restW;
            if (score > best) {
                best = score;
                bestAxis = axis;
                bestPlane = plane;
            }
        }
    }
    if (bestAxis < 0)
        return false;
    *other = *box;
    box->hi[bestAxis] = bestPlane;
    other->lo[bestAxis] = bestPlane;
    return true;
}

// Up to want boxes of the histogram's cells; returns how many.
static int CutBoxes(const Moments* mo, int want, Box* boxes)
{
    double variance[256];
    for (int c = 0; c < 3; c++) {
        boxes[0].lo[c] = 0;
        boxes[0].hi[c] = BEST_CELL_SIDE;
    }
    variance[0] = Variance(boxes[0], mo);
    int count = 1;
    while (count < want) {
        // The box of the largest variance that may still be cut.
        int pick = -1;
        for (int k = 0; k < count; k++)
            if (variance[k] > 0.0 && (pick < 0 || variance[k] > variance[pick]))
                pick = k;
        if (pick < 0)
            break;
        if (CutBox(&boxes[pick], &boxes[count], mo)) {
            variance[pick] = Variance(boxes[pick], mo);
            variance[count] = Variance(boxes[count], mo);
            count++;
        } else {
            variance[pick] = 0.0;
        }
    }
    return count;
}

// --- k-means over the cells ---------------------------------------------

enum { KMEANS_PASSES = 12 };

struct KMeansJob {
    int points;
    const double* centre;      // 3 a point: the cell's mean colour
    const double* palette;     // 3 an entry
    int n;
    uint8_t* nearest;          // a point's entry
    int bands;
    int changed[64];           // points whose entry changed, a band
    const CodecProgress* progress;  // the saving thread's, for its Cancel
};

static int NearestOf(const double* colour, const double* palette, int n)
{
    double best = 1e30;
    int index = 0;
    for (int j = 0; j < n; j++) {
        const double dr = colour[0] - palette[3 * j], dg = colour[1] - palette[3 * j + 1],
                     db = colour[2] - palette[3 * j + 2];
        const double d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            index = j;
        }
    }
    return index;
}

static void AssignBand(void* context, int band)
{
    KMeansJob* job = (KMeansJob*)context;
    const int first = BandStart(job->points, job->bands, band), last = BandStart(job->points, job->bands, band + 1);
    int changed = 0;
    job->changed[band] = 0;
    if (CodecCancelled(job->progress))
        return;
    for (int p = first; p < last; p++) {
        const int j = NearestOf(job->centre + 3 * p, job->palette, job->n);
        if (j != job->nearest[p]) {
            job->nearest[p] = (uint8_t)j;
            changed++;
        }
    }
    job->changed[band] = changed;
}

static int ByCountThenColour(const void* a, const void* b)
{
    const unsigned long long* x = (const unsigned long long*)a;
    const unsigned long long* y = (const unsigned long long*)b;
    if (x[0] != y[0])
        return x[0] > y[0] ? -1 : 1;
    return x[1] < y[1] ? -1 : x[1] > y[1] ? 1 : 0;
}

static uint32_t RoundedColour(const double* c)
{
    uint32_t colour = 0;
    for (int k = 0; k < 3; k++) {
        double v = c[k] + 0.5;
        int i = v < 0 ? 0 : v > 255 ? 255 : (int)v;
        colour = colour << 8 | (uint32_t)i;
    }
    return colour;
}

int FitBestPalette(const BestHistogram* histogram, int maxColours, uint32_t* palette)
{
    if (maxColours < 1)
        return 0;
    if (maxColours > 256)
        maxColours = 256;

    // 1. Few exact colours: those, the most frequent first.
    if (histogram->exactCount >= 0 && histogram->exactCount <= maxColours) {
        unsigned long long order[BEST_EXACT_MAX][2];
        for (int k = 0; k < histogram->exactCount; k++) {
            order[k][0] = histogram->exactPixels[k];
            order[k][1] = histogram->exact[k];
        }
        qsort(order, (size_t)histogram->exactCount, sizeof order[0], ByCountThenColour);
        for (int k = 0; k < histogram->exactCount; k++)
            palette[k] = (uint32_t)order[k][1];
        return histogram->exactCount;
    }

    // 2. Wu's boxes, each entry its box's mean.
    Moments* mo = (Moments*)malloc(sizeof(Moments));
    int points = 0;
    for (int c = 0; c < BEST_CELLS; c++)
        points += histogram->count[c] != 0;
    double* centre = (double*)malloc((size_t)(points ? points : 1) * 3 * sizeof(double));
    int* cellOf = (int*)malloc((size_t)(points ? points : 1) * sizeof(int));
    uint8_t* nearest = (uint8_t*)malloc((size_t)(points ? points : 1));
    if (!mo || !centre || !cellOf || !nearest) {
        free(mo);
        free(centre);
        free(cellOf);
        free(nearest);
        return -1;
    }
    int n = 0;
    double entries[256 * 3];
    if (points > 0) {
        BuildMoments(histogram, mo);
        Box boxes[256];
        n = CutBoxes(mo, maxColours, boxes);
        for (int j = 0; j < n; j++) {
            const BoxSums s = SumsOf(boxes[j], mo);
            for (int c = 0; c < 3; c++)
                entries[3 * j + c] = (double)s.m[c] / (double)s.w;
        }
    }
    free(mo);

    // 3. k-means over the cells' mean colours, each weighted by its pixels.
    int p = 0;
    for (int c = 0; c < BEST_CELLS; c++) {
        if (histogram->count[c] == 0)
            continue;
        const double w = (double)histogram->count[c];
        for (int k = 0; k < 3; k++)
            centre[3 * p + k] = (double)histogram->sum[c][k] / w;
        cellOf[p] = c;
        p++;
    }
    memset(nearest, 0xFF, (size_t)points);
    KMeansJob job;
    job.points = points;
    job.centre = centre;
    job.palette = entries;
    job.n = n;
    job.nearest = nearest;
    job.bands = BandCount(points, 256);
    if (job.bands > 64)
        job.bands = 64;
    job.progress = ThreadCodecProgress();
    for (int pass = 0; pass < KMEANS_PASSES && n > 1; pass++) {
        RunWork(job.bands, AssignBand, &job);
        if (CodecCancelled(job.progress))
            break;
        int changed = 0;
        for (int b = 0; b < job.bands; b++)
            changed += job.changed[b];
        if (changed == 0)
            break;
        // Each entry moves to the mean of its cells' pixels; the sums are
        // whole numbers, so their order does not matter.
        unsigned long long sums[256][4];
        memset(sums, 0, sizeof sums);
        for (int q = 0; q < points; q++) {
            const int c = cellOf[q];
            unsigned long long* s = sums[nearest[q]];
            s[0] += histogram->count[c];
            s[1] += histogram->sum[c][0];
            s[2] += histogram->sum[c][1];
            s[3] += histogram->sum[c][2];
        }
        for (int j = 0; j < n; j++)
            if (sums[j][0] != 0)
                for (int k = 0; k < 3; k++)
                    entries[3 * j + k] = (double)sums[j][k + 1] / (double)sums[j][0];
    }
    for (int j = 0; j < n; j++)
        palette[j] = RoundedColour(entries + 3 * j);
    free(centre);
    free(cellOf);
    free(nearest);
    return CodecCancelled(job.progress) ? -1 : n;
}
