// The colour quantizer: popularity of 4-bit-per-channel buckets, nearest
// entry in hue, saturation and value for the rest.
#include "codecs/quantize.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

enum { BUCKETS_RETAINED = COLOUR_BUCKET_SLOTS - 1 };  // the last slot is scratch

int BuildGifPalette(const uint32_t* pixels, uint32_t pixelCount, ColourBucket* table)
{
    // 1. No bucket yet. slotOf finds a retained bucket by its key at once;
    //    the keys of retained buckets are all different, so the slot it gives
    //    is the first slot holding that key.
    int16_t slotOf[COLOUR_BUCKET_KEYS];
    memset(slotOf, 0xFF, sizeof slotOf);
    int k = 0;

    // 2. Count every pixel in its bucket. The pixel is first written into the
    //    scratch slot k; a new bucket stays there and is kept while there is
    //    room, otherwise the next pixel overwrites it and it is counted nowhere.
    for (uint32_t i = 0; i < pixelCount; i++) {
        uint32_t colour = pixels[i] & 0xFFFFFF;
        uint32_t key = colour & 0xF0F0F0;
        table[k].colour = colour;
        table[k].key = key;
        table[k].count = 0;
        unsigned keyIndex = BucketKeyIndex(colour);
        int j = slotOf[keyIndex];
        if (j < 0)
            j = k;
        table[j].count++;
        if (j == k && k < BUCKETS_RETAINED) {
            slotOf[keyIndex] = (int16_t)k;
            k++;
        }
    }

    // 3. Most frequent first.
    qsort(table, (size_t)k, sizeof(ColourBucket), CompareBucketCounts);

    // 4. The palette is the first 255 at most.
    return k < GIF_PALETTE_MAX ? k : GIF_PALETTE_MAX;
}

int CompareBucketCounts(const void* a, const void* b)
{
    uint32_t countA = ((const ColourBucket*)a)->count;
    uint32_t countB = ((const ColourBucket*)b)->count;
    if (countA < countB)
        return 1;
    if (countA > countB)
        return -1;
    return 0;
}

void RgbToHsv(unsigned red, unsigned green, unsigned blue, double* hue, double* saturation, double* value)
{
    // 1. Channels as 0 to 1.
    double r = (red & 0xFF) * (1.0 / 255);
    double g = (green & 0xFF) * (1.0 / 255);
    double b = (blue & 0xFF) * (1.0 / 255);

    // 2. Largest and smallest.
    double max = r > g ? r : g;
    if (b > max)
        max = b;
    double min = r < g ? r : g;
    if (b < min)
        min = b;

    // 3. Value and 4. saturation.
    *value = max;
    double s = max == 0.0 ? 0.0 : (max - min) / max;
    *saturation = s;

    // 5. Hue, from the channel that is largest (red first, then green).
    if (s == 0.0) {
        *hue = 0.0;
        return;
    }
    double d = max - min;
    double h;
    if (r == max)
        h = (g - b) / d;
    else if (g == max)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h = h * (1.0 / 6);
    if (h < 0)
        h = h + 1;
    else if (h > 1)
        h = h - 1;
    *hue = h;
}

int FindPaletteIndex(uint32_t pixel, const ColourBucket* table, int n)
{
    // 1. The pixel's bucket.
    uint32_t key = pixel & 0xF0F0F0;

    // 2. Its own entry, when the bucket is in the palette.
    for (int j = 0; j < n; j++)
        if (table[j].key == key)
            return j;

    // 3. Otherwise the nearest entry to the reduced colour (low bits cleared).
    double h, s, v;
    RgbToHsv(key >> 16, key >> 8, key, &h, &s, &v);

    // 4. - 5. Hue is a circle; ties keep the lower, more frequent entry.
    double best = 100000.0;
    int bestIndex = 0;
    for (int k = 0; k < n; k++) {
        uint32_t c = table[k].colour;
        double hk, sk, vk;
        RgbToHsv(c >> 16, c >> 8, c, &hk, &sk, &vk);
        double dh = fabs(hk - h);
        if (dh > 0.5)
            dh = 1.0 - dh;
        double d = (sk - s) * (sk - s) + dh * dh + (vk - v) * (vk - v);
        if (d < best) {
            best = d;
            bestIndex = k;
            if (d == 0.0)
                break;
        }
    }

    // 6.
    return bestIndex;
}

void InitPaletteLookup(PaletteLookup* lookup, const ColourBucket* table, int n)
{
    lookup->table = table;
    lookup->n = n;
    memset(lookup->index, 0xFF, sizeof lookup->index);
}
