// The colour quantizer that reduces a picture to a GIF palette.
//
// Colours fall into buckets by the high 4 bits of red, green and blue; the 255
// most frequent buckets become the palette, each represented by the first exact
// colour met in it. A pixel whose bucket is in the palette takes that entry;
// any other pixel takes the entry nearest to it in hue, saturation and value.
// No dithering, no averaging.
#pragma once
#include <stdint.h>

// One histogram bucket.
struct ColourBucket {
    uint32_t colour;  // 0x00RRGGBB, the first pixel met in this bucket
    uint32_t key;     // colour & 0xF0F0F0, shared by every colour of the bucket
    uint32_t count;   // pixels counted in the bucket
};

enum {
    COLOUR_BUCKET_SLOTS = 4096,  // size of the caller's bucket table: one slot for every key
    COLOUR_BUCKET_KEYS = 4096,   // 16 x 16 x 16 possible keys
    GIF_PALETTE_MAX = 255,       // one GIF entry stays free for transparency
};

// Counts the buckets of pixels (32-bit B, G, R, A words; alpha is ignored) in
// table, sorts them by count, largest first, and returns n (0 to 255): the
// first n buckets are the palette in index order. Every bucket is counted;
// before the sort they stand in the order they were first met, which decides
// the order of equal counts. A Cancel in the calling thread's progress record
// (codecs/progress.h) stops the counting partway and leaves a table of no use;
// the caller sees the Cancel in the record.
int BuildGifPalette(const uint32_t* pixels, uint32_t pixelCount, ColourBucket* table);

// The palette index (0 to n - 1, or 0 when n is 0) for pixel.
int FindPaletteIndex(uint32_t pixel, const ColourBucket* table, int n);

// Hue, saturation and value, each 0 to 1, of the low 8 bits of each channel.
void RgbToHsv(unsigned red, unsigned green, unsigned blue, double* hue, double* saturation, double* value);

// qsort comparison of two ColourBucket: larger counts first.
int CompareBucketCounts(const void* a, const void* b);

// The 12-bit number of a pixel's bucket: red, green, blue high nibbles.
inline unsigned BucketKeyIndex(uint32_t pixel)
{
    return ((pixel >> 12) & 0xF00) | ((pixel >> 8) & 0xF0) | ((pixel >> 4) & 0xF);
}

// The palette of several pictures taken as one: what BuildGifPalette gives
// for all their pixels, one picture after another, without holding them
// together. Each picture's keys are counted on their own (on any thread),
// then added to the tally in picture order.
//
//     PaletteTally tally;  BeginPaletteTally(&tally);
//     for each picture: CountPictureKeys(pixels, count, keys); AddPictureKeys(&tally, keys, count);
//     int n = FinishPaletteTally(&tally, table);

// One key of one picture: how many of its pixels, and where the first is.
struct PaletteKeyCount {
    uint32_t count;
    uint32_t first;   // the index of the key's first pixel in the picture
    uint32_t colour;  // that pixel's colour, 0x00RRGGBB
};

// Every key of the pictures added so far.
struct PaletteTally {
    unsigned long long pixels;                    // pixels added
    unsigned long long count[COLOUR_BUCKET_KEYS];
    unsigned long long first[COLOUR_BUCKET_KEYS]; // counted over all pixels added
    uint32_t colour[COLOUR_BUCKET_KEYS];
};

// Counts the keys of pixels into keys (COLOUR_BUCKET_KEYS of them).
void CountPictureKeys(const uint32_t* pixels, uint32_t pixelCount, PaletteKeyCount* keys);

void BeginPaletteTally(PaletteTally* tally);

// Adds one picture of pixelCount pixels whose keys CountPictureKeys counted.
void AddPictureKeys(PaletteTally* tally, const PaletteKeyCount* keys, uint32_t pixelCount);

// Fills table as BuildGifPalette would for every pixel added and returns n.
int FinishPaletteTally(const PaletteTally* tally, ColourBucket* table);

// FindPaletteIndex remembered per bucket key, so that mapping a whole picture
// searches the palette at most once for each of the 4096 keys. Gives exactly
// what FindPaletteIndex gives.
struct PaletteLookup {
    const ColourBucket* table;
    int n;
    uint16_t index[COLOUR_BUCKET_KEYS];  // PALETTE_LOOKUP_UNKNOWN until asked
};

enum { PALETTE_LOOKUP_UNKNOWN = 0xFFFF };

void InitPaletteLookup(PaletteLookup* lookup, const ColourBucket* table, int n);

inline int LookupPaletteIndex(PaletteLookup* lookup, uint32_t pixel)
{
    uint16_t* slot = &lookup->index[BucketKeyIndex(pixel)];
    if (*slot == PALETTE_LOOKUP_UNKNOWN)
        *slot = (uint16_t)FindPaletteIndex(pixel, lookup->table, lookup->n);
    return *slot;
}

// The palette index of each of count pixels into indices, as
// LookupPaletteIndex gives it, on all the worker threads. When alphas is not
// NULL, a pixel whose word in alphas has alpha 0 takes index n instead. A
// Cancel in the calling thread's progress record stops it partway, the
// indices then of no use.
void MapPaletteIndices(const uint32_t* pixels, const uint32_t* alphas, size_t count, const ColourBucket* table,
                       int n, uint8_t* indices);
