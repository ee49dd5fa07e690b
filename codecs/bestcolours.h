// The "best colours" quantizer: a palette fitted to the picture and every
// pixel given its truly nearest entry.
//
// The colours are counted on a histogram of 5 bits a channel that keeps,
// for each cell, the number of pixels, the sums of their red, green and
// blue, and the sum of their squares. Wu's variance-minimising cut splits
// the colour cube into boxes from those moments; a few k-means (Lloyd)
// passes over the cells' centres then move each entry to the mean of the
// colours nearest to it. Distances are plain squared differences of red,
// green and blue, the error a GIF's PSNR measures. A picture of at most as
// many exact colours as the palette may hold keeps them all, exactly.
//
// Mapping finds the nearest entry through a grid: each cell of the
// histogram lists the entries that can be nearest to some colour inside it,
// and a pixel is measured against those only, the lower index winning a
// tie, so the result is that of a search over the whole palette.
//
// Everything runs on the worker threads (imaging/workers.h) and gives the
// same result with one thread or many. A Cancel in the calling thread's
// progress record (codecs/progress.h) stops each long pass within a band of
// its work: a count, fit or grid then fails as below, a mapping leaves
// indices of no use, and the caller sees the Cancel in the record.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
    BEST_CELL_BITS = 5,
    BEST_CELL_SIDE = 1 << BEST_CELL_BITS,                       // 32 cells a channel
    BEST_CELLS = BEST_CELL_SIDE * BEST_CELL_SIDE * BEST_CELL_SIDE, // 32768
    BEST_EXACT_MAX = 256,                                       // exact colours kept track of
};

// The colours of one or more pictures.
struct BestHistogram {
    unsigned long long count[BEST_CELLS];
    unsigned long long sum[BEST_CELLS][3];   // red, green, blue
    unsigned long long squares[BEST_CELLS];  // red^2 + green^2 + blue^2
    // The exact colours (0x00RRGGBB, ascending) and their counts while
    // there are at most BEST_EXACT_MAX; exactCount is -1 after that.
    int exactCount;
    uint32_t exact[BEST_EXACT_MAX];
    unsigned long long exactPixels[BEST_EXACT_MAX];
};

// The cell of a colour (0x00RRGGBB or a B, G, R, A pixel word alike).
inline unsigned BestCellOf(uint32_t colour)
{
    return ((colour >> 9) & 0x7C00) | ((colour >> 6) & 0x3E0) | ((colour >> 3) & 0x1F);
}

// A new empty histogram (malloc'd; free it with free), or NULL.
BestHistogram* NewBestHistogram();

// Counts count pixels (B, G, R, A words; alpha is ignored) into histogram.
// When alphas is not NULL, a pixel whose word there has alpha 0 is left
// out: it takes the transparent entry, not a palette colour. parallel says
// whether the counting may fan out over the worker threads (FALSE when the
// caller already runs on one, so that memory stays small). FALSE when the
// work memory cannot be had or a Cancel stopped it; histogram is then
// unchanged.
bool AddToBestHistogram(BestHistogram* histogram, const uint32_t* pixels, const uint32_t* alphas, size_t count,
                        bool parallel);

// Adds everything counted in from to into.
void MergeBestHistograms(BestHistogram* into, const BestHistogram* from);

// Fits at most maxColours (1 to 256) colours to the histogram into palette
// (0x00RRGGBB) and returns how many: 0 for an empty histogram; -1 when the
// work memory cannot be had or a Cancel stopped it.
int FitBestPalette(const BestHistogram* histogram, int maxColours, uint32_t* palette);

// Moves each of the n entries of palette to the mean of the pixels nearest
// to it, passes times over (a sample of at most about a million of) the
// count pixels, leaving out those whose word in alphas has alpha 0 when
// alphas is not NULL: Lloyd's step on the pixels themselves rather than on
// the histogram's cells. When n is below maxColours (the cells were too
// few to cut), a few passes more first split the entries of the largest
// error until the palette is full. Returns the new n; -1 when the work
// memory cannot be had (the palette as it was) or a Cancel stopped it.
int RefineBestPalette(uint32_t* palette, int n, int maxColours, const uint32_t* pixels, const uint32_t* alphas,
                      size_t count, int passes);

// The nearest-entry grid of a palette.
struct BestMapper;

// A new grid for n (1 to 256) colours of palette (0x00RRGGBB), or NULL
// (no memory, or a Cancel).
BestMapper* NewBestMapper(const uint32_t* palette, int n);
void FreeBestMapper(BestMapper* mapper);

// The index of the palette entry nearest to colour (0x00RRGGBB or a pixel
// word; the top byte is ignored): the smallest sum of squared differences
// of red, green and blue, the lowest index of those at the same distance.
int NearestBestIndex(const BestMapper* mapper, uint32_t colour);

enum BestDither {
    BEST_DITHER_NONE = 0,
    BEST_DITHER_DIFFUSE = 1,  // Floyd-Steinberg error diffusion, for a still picture
    BEST_DITHER_ORDERED = 2,  // a fixed 8 x 8 pattern, the same in every frame
};

// The palette index of each of the width x height pixels (memory order,
// rows width apart) into indices. When alphas is not NULL, a pixel whose
// word there has alpha 0 takes transparentIndex instead. parallel as for
// AddToBestHistogram; the result does not depend on it.
void MapBestIndices(const BestMapper* mapper, const uint32_t* pixels, const uint32_t* alphas, int width, int height,
                    int transparentIndex, BestDither dither, bool parallel, uint8_t* indices);
