// The "best colours" quantizer's mapping: exact nearest-entry lookup
// through a grid of candidates, plain, ordered and diffused mapping of
// pixels onto a palette, and the Lloyd's step that refines a palette on
// the pixels themselves through that lookup.
#include "codecs/bestcolours.h"

#include "codecs/progress.h"
#include "imaging/workers.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// --- Mapping ------------------------------------------------------------

struct BestMapper {
    int n;
    int colour[256][3];
    int spacing;                     // the typical distance between neighbouring entries
    uint32_t start[BEST_CELLS + 1];  // a cell's candidates are list[start[c]] to list[start[c + 1] - 1]
    uint8_t* list;
};

// The candidates of cell c into out (ascending); returns how many: every
// entry whose distance to the cell's box is at most the smallest distance
// within which some entry covers the whole box.
static int CellCandidates(const BestMapper* m, int cell, uint8_t* out)
{
    int lo[3], hi[3];
    lo[0] = (cell >> 10) << 3;
    lo[1] = ((cell >> 5) & 31) << 3;
    lo[2] = (cell & 31) << 3;
    for (int k = 0; k < 3; k++)
        hi[k] = lo[k] + 7;
    int nearDistance[256];
    int bound = 0x7FFFFFFF;
    for (int j = 0; j < m->n; j++) {
        int dmin = 0, dmax = 0;
        for (int k = 0; k < 3; k++) {
            const int v = m->colour[j][k];
            const int below = lo[k] - v, above = v - hi[k];
            const int outside = below > 0 ? below : above > 0 ? above : 0;
            dmin += outside * outside;
            const int a = v - lo[k], b = hi[k] - v;
            const int farther = a > b ? a : b;
            dmax += farther * farther;
        }
        nearDistance[j] = dmin;
        if (dmax < bound)
            bound = dmax;
    }
    int count = 0;
    for (int j = 0; j < m->n; j++)
        if (nearDistance[j] <= bound) {
            if (out)
                out[count] = (uint8_t)j;
            count++;
        }
    return count;
}

struct GridJob {
    BestMapper* mapper;
    int bands;
    bool fill;
    const CodecProgress* progress;  // the saving thread's, for its Cancel
};

static void GridBand(void* context, int band)
{
    GridJob* job = (GridJob*)context;
    BestMapper* m = job->mapper;
    if (CodecCancelled(job->progress))
        return;
    for (int c = BandStart(BEST_CELLS, job->bands, band); c < BandStart(BEST_CELLS, job->bands, band + 1); c++) {
        if (job->fill)
            CellCandidates(m, c, m->list + m->start[c]);
        else
            m->start[c + 1] = (uint32_t)CellCandidates(m, c, NULL);
    }
}

BestMapper* NewBestMapper(const uint32_t* palette, int n)
{
    if (n < 1 || n > 256)
        return NULL;
    BestMapper* m = (BestMapper*)malloc(sizeof(BestMapper));
    if (m == NULL)
        return NULL;
    m->n = n;
    for (int j = 0; j < n; j++) {
        m->colour[j][0] = (int)(palette[j] >> 16 & 0xFF);
        m->colour[j][1] = (int)(palette[j] >> 8 & 0xFF);
        m->colour[j][2] = (int)(palette[j] & 0xFF);
    }
    // 1. How many candidates each cell has, then where its list starts.
    GridJob job = {m, BandCount(BEST_CELLS, 256), false, ThreadCodecProgress()};
    m->start[0] = 0;
    RunWork(job.bands, GridBand, &job);
    if (CodecCancelled(job.progress)) {
        free(m);
        return NULL;
    }
    for (int c = 0; c < BEST_CELLS; c++)
        m->start[c + 1] += m->start[c];
    // 2. The lists.
    m->list = (uint8_t*)malloc(m->start[BEST_CELLS]);
    if (m->list == NULL) {
        free(m);
        return NULL;
    }
    job.fill = true;
    RunWork(job.bands, GridBand, &job);
    if (CodecCancelled(job.progress)) {
        FreeBestMapper(m);
        return NULL;
    }

    // 3. The typical spacing of the entries: the mean distance from each
    //    to its nearest other, for the ordered pattern's strength.
    double total = 0.0;
    for (int j = 0; j < n; j++) {
        int best = 0x7FFFFFFF;
        for (int k = 0; k < n; k++) {
            if (k == j)
                continue;
            int d = 0;
            for (int c = 0; c < 3; c++)
                d += (m->colour[j][c] - m->colour[k][c]) * (m->colour[j][c] - m->colour[k][c]);
            if (d < best)
                best = d;
        }
        if (best != 0x7FFFFFFF) {
            // Square root by halving, whole numbers only, so that every
            // build gets the same figure.
            int lo = 0, hi = 443;
            while (lo < hi) {
                int mid = (lo + hi + 1) / 2;
                if (mid * mid <= best)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            total += lo;
        }
    }
    m->spacing = n > 1 ? (int)(total / n + 0.5) : 0;
    return m;
}

void FreeBestMapper(BestMapper* mapper)
{
    if (mapper != NULL)
        free(mapper->list);
    free(mapper);
}

static inline int NearestRgb(const BestMapper* m, int r, int g, int b)
{
    const int cell = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    const uint8_t* candidate = m->list + m->start[cell];
    const uint8_t* end = m->list + m->start[cell + 1];
    int best = 0x7FFFFFFF, index = 0;
    for (; candidate < end; candidate++) {
        const int* e = m->colour[*candidate];
        const int dr = r - e[0], dg = g - e[1], db = b - e[2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            index = *candidate;
        }
    }
    return index;
}

int NearestBestIndex(const BestMapper* mapper, uint32_t colour)
{
    return NearestRgb(mapper, (int)(colour >> 16 & 0xFF), (int)(colour >> 8 & 0xFF), (int)(colour & 0xFF));
}

// Rows of a picture for each piece of mapping work, and rows for each piece
// of diffusion: the error runs within such a band, whose size does not
// depend on the number of threads.
enum { MAP_BAND_ROWS = 16, DIFFUSE_BAND_ROWS = 64 };

struct MapJob {
    const BestMapper* mapper;
    const uint32_t* pixels;
    const uint32_t* alphas;
    int width, height;
    int transparentIndex;
    BestDither dither;
    int rowsPerBand;
    int offset[64];  // the ordered pattern's offsets
    uint8_t* indices;
    const CodecProgress* progress;  // the saving thread's, for its Cancel
};

static inline int Clamp255(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The 8 x 8 Bayer matrix: the order in which a cell's 64 places light up.
static const uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

static void MapRowsPlain(const MapJob* job, int firstRow, int lastRow)
{
    const BestMapper* m = job->mapper;
    uint32_t lastColour = 0xFFFFFFFFu;
    int lastIndex = 0;
    for (int y = firstRow; y < lastRow && !CodecCancelled(job->progress); y++) {
        const size_t row = (size_t)y * (size_t)job->width;
        for (int x = 0; x < job->width; x++) {
            const size_t i = row + (size_t)x;
            if (job->alphas && job->alphas[i] < 0x01000000u) {
                job->indices[i] = (uint8_t)job->transparentIndex;
                continue;
            }
            const uint32_t colour = job->pixels[i] & 0xFFFFFF;
            if (job->dither == BEST_DITHER_ORDERED) {
                const int o = job->offset[kBayer[y & 7][x & 7]];
                job->indices[i] = (uint8_t)NearestRgb(m, Clamp255((int)(colour >> 16) + o),
                                                      Clamp255((int)(colour >> 8 & 0xFF) + o),
                                                      Clamp255((int)(colour & 0xFF) + o));
                continue;
            }
            if (colour != lastColour) {
                lastColour = colour;
                lastIndex = NearestBestIndex(m, colour);
            }
            job->indices[i] = (uint8_t)lastIndex;
        }
    }
}

// Floyd-Steinberg over the band's rows, every other row right to left; the
// error is kept in sixteenths.
static void DiffuseRows(const MapJob* job, int firstRow, int lastRow)
{
    const BestMapper* m = job->mapper;
    const int width = job->width;
    int* error = (int*)calloc((size_t)(width + 2) * 6, sizeof(int));
    if (error == NULL) {
        MapRowsPlain(job, firstRow, lastRow);  // no room to diffuse: the nearest entries
        return;
    }
    int* here = error;                          // this row's, one place of margin either side
    int* next = error + (size_t)(width + 2) * 3;
    for (int y = firstRow; y < lastRow && !CodecCancelled(job->progress); y++) {
        const size_t row = (size_t)y * (size_t)width;
        const bool backwards = ((y - firstRow) & 1) != 0;
        const int step = backwards ? -1 : 1;
        memset(next, 0, (size_t)(width + 2) * 3 * sizeof(int));
        for (int k = 0, x = backwards ? width - 1 : 0; k < width; k++, x += step) {
            const size_t i = row + (size_t)x;
            if (job->alphas && job->alphas[i] < 0x01000000u) {
                job->indices[i] = (uint8_t)job->transparentIndex;
                continue;
            }
            const uint32_t colour = job->pixels[i];
            int want[3] = {(int)(colour >> 16 & 0xFF), (int)(colour >> 8 & 0xFF), (int)(colour & 0xFF)};
            int* e = here + (size_t)(x + 1) * 3;
            for (int c = 0; c < 3; c++) {
                const int carried = e[c] >= 0 ? (e[c] + 8) >> 4 : -((-e[c] + 8) >> 4);
                want[c] = Clamp255(want[c] + carried);
            }
            const int index = NearestRgb(m, want[0], want[1], want[2]);
            job->indices[i] = (uint8_t)index;
            for (int c = 0; c < 3; c++) {
                const int d = want[c] - m->colour[index][c];
                here[(size_t)(x + 1 + step) * 3 + c] += d * 7;
                next[(size_t)(x + 1 - step) * 3 + c] += d * 3;
                next[(size_t)(x + 1) * 3 + c] += d * 5;
                next[(size_t)(x + 1 + step) * 3 + c] += d;
            }
        }
        int* t = here;
        here = next;
        next = t;
    }
    free(error);
}

static void MapBand(void* context, int band)
{
    const MapJob* job = (const MapJob*)context;
    const int first = band * job->rowsPerBand;
    const int last = first + job->rowsPerBand < job->height ? first + job->rowsPerBand : job->height;
    if (job->dither == BEST_DITHER_DIFFUSE)
        DiffuseRows(job, first, last);
    else
        MapRowsPlain(job, first, last);
}

void MapBestIndices(const BestMapper* mapper, const uint32_t* pixels, const uint32_t* alphas, int width, int height,
                    int transparentIndex, BestDither dither, bool parallel, uint8_t* indices)
{
    MapJob job;
    job.mapper = mapper;
    job.pixels = pixels;
    job.alphas = alphas;
    job.width = width;
    job.height = height;
    job.transparentIndex = transparentIndex;
    job.dither = dither;
    job.indices = indices;
    job.progress = ThreadCodecProgress();
    job.rowsPerBand = dither == BEST_DITHER_DIFFUSE ? DIFFUSE_BAND_ROWS : MAP_BAND_ROWS;
    // The pattern spans one spacing of the entries, centred on no change.
    for (int k = 0; k < 64; k++)
        job.offset[k] = ((2 * k + 1 - 64) * mapper->spacing) / 128;
    const int bands = (height + job.rowsPerBand - 1) / job.rowsPerBand;
    if (parallel) {
        RunWork(bands, MapBand, &job);
    } else {
        for (int b = 0; b < bands; b++)
            MapBand(&job, b);
    }
}

// --- Lloyd's step on the pixels -----------------------------------------

static const size_t REFINE_SAMPLES = (size_t)1 << 20;
// Passes that split entries when the histogram's cells gave fewer than
// the palette may hold, before the ones that only settle them.
static const int REFINE_SPLIT_PASSES = 4;

enum { SUMS = 7 };  // pixels, red, green, blue and their squares

struct RefineJob {
    const BestMapper* mapper;
    const uint32_t* pixels;
    const uint32_t* alphas;
    size_t count, step;
    int bands;
    unsigned long long (*sums)[256][SUMS];  // a band's, for each entry
    const CodecProgress* progress;  // the saving thread's, for its Cancel
};

static void RefineBand(void* context, int band)
{
    const RefineJob* job = (const RefineJob*)context;
    unsigned long long(*sums)[SUMS] = job->sums[band];
    memset(sums, 0, sizeof job->sums[band]);
    if (CodecCancelled(job->progress))
        return;
    const size_t samples = (job->count + job->step - 1) / job->step;
    const size_t first = (size_t)((unsigned long long)samples * band / job->bands);
    const size_t last = (size_t)((unsigned long long)samples * (band + 1) / job->bands);
    for (size_t s = first; s < last; s++) {
        const size_t i = s * job->step;
        if (job->alphas && job->alphas[i] < 0x01000000u)
            continue;
        const uint32_t colour = job->pixels[i];
        const unsigned r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
        unsigned long long* e = sums[NearestRgb(job->mapper, (int)r, (int)g, (int)b)];
        e[0]++;
        e[1] += r;
        e[2] += g;
        e[3] += b;
        e[4] += r * r;
        e[5] += g * g;
        e[6] += b * b;
    }
}

struct SplitOrder {
    double error;
    int index;
};

static int ByLargerError(const void* a, const void* b)
{
    const SplitOrder* x = (const SplitOrder*)a;
    const SplitOrder* y = (const SplitOrder*)b;
    if (x->error != y->error)
        return x->error > y->error ? -1 : 1;
    return x->index - y->index;
}

int RefineBestPalette(uint32_t* palette, int n, int maxColours, const uint32_t* pixels, const uint32_t* alphas,
                      size_t count, int passes)
{
    if (maxColours > 256)
        maxColours = 256;
    if (n < 1 || count == 0)
        return n;
    // 1. Every step-th pixel; an odd step, so that the sample does not
    //    fall on the same columns row after row.
    size_t step = (count + REFINE_SAMPLES - 1) / REFINE_SAMPLES;
    if (step > 1 && step % 2 == 0)
        step++;
    const size_t samples = (count + step - 1) / step;
    int bands = BandCount(samples > 0x7FFFFFFF ? 0x7FFFFFFF : (int)samples, 1 << 14);
    if (bands > 64)
        bands = 64;
    RefineJob job;
    job.pixels = pixels;
    job.alphas = alphas;
    job.count = count;
    job.step = step;
    job.bands = bands;
    job.progress = ThreadCodecProgress();
    job.sums = (unsigned long long(*)[256][SUMS])malloc((size_t)bands * sizeof *job.sums);
    if (job.sums == NULL)
        return -1;

    // 2. Each pass maps the sample onto the palette and moves every entry
    //    that has pixels to their mean; whole-number sums, added in band
    //    order, give the same means with any number of threads. While there
    //    is room, the entries whose pixels lie farthest from them are split
    //    in two, a standard deviation either side of their mean.
    const int splitting = n < maxColours ? REFINE_SPLIT_PASSES : 0;
    for (int pass = 0; pass < passes + splitting; pass++) {
        BestMapper* mapper = NewBestMapper(palette, n);
        if (mapper == NULL) {
            free(job.sums);
            return -1;
        }
        job.mapper = mapper;
        RunWork(bands, RefineBand, &job);
        FreeBestMapper(mapper);
        if (CodecCancelled(job.progress)) {
            free(job.sums);
            return -1;
        }
        bool moved = false;
        unsigned long long total[256][SUMS];
        SplitOrder order[256];
        int splittable = 0;
        for (int j = 0; j < n; j++) {
            for (int k = 0; k < SUMS; k++) {
                total[j][k] = 0;
                for (int b = 0; b < bands; b++)
                    total[j][k] += job.sums[b][j][k];
            }
            const unsigned long long pixelsOf = total[j][0];
            if (pixelsOf == 0)
                continue;
            uint32_t colour = 0;
            double error = 0.0;
            for (int k = 1; k < 4; k++) {
                colour = colour << 8 | (uint32_t)((total[j][k] + pixelsOf / 2) / pixelsOf);
                error += (double)total[j][k + 3] - (double)total[j][k] * (double)total[j][k] / (double)pixelsOf;
            }
            moved = moved || colour != palette[j];
            palette[j] = colour;
            if (pixelsOf >= 2 && error > 0.5) {
                order[splittable].error = error;
                order[splittable].index = j;
                splittable++;
            }
        }
        if (pass < splitting && n < maxColours && splittable > 0) {
            qsort(order, (size_t)splittable, sizeof order[0], ByLargerError);
            const int room = maxColours - n;
            const int splits = splittable < room ? splittable : room;
            for (int s = 0; s < splits; s++) {
                const int j = order[s].index;
                const double pixelsOf = (double)total[j][0];
                uint32_t up = 0, down = 0;
                for (int k = 1; k < 4; k++) {
                    const double mean = (double)total[j][k] / pixelsOf;
                    double variance = (double)total[j][k + 3] / pixelsOf - mean * mean;
                    const double sd = variance > 0 ? sqrt(variance) : 0.0;
                    double hi = mean + sd + 0.5, lo = mean - sd + 0.5;
                    up = up << 8 | (uint32_t)(hi < 0 ? 0 : hi > 255 ? 255 : hi);
                    down = down << 8 | (uint32_t)(lo < 0 ? 0 : lo > 255 ? 255 : lo);
                }
                palette[j] = down;
                palette[n++] = up;
            }
            moved = true;
        }
        if (!moved && pass >= splitting)
            break;
    }
    free(job.sums);
    return n;
}
