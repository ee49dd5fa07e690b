// The colour quantizer: popularity of 4-bit-per-channel buckets, nearest
// entry in hue, saturation and value for the rest.
#include "codecs/quantize.h"

#include "codecs/progress.h"
#include "imaging/workers.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// Counting a large picture on all the worker threads. Each band of pixels
// tallies every key it holds: how many pixels, where the first one is and
// its colour. Joined in band order, the tallies say what the one pass over
// all pixels finds: every key, in the order of its first pixel, with all
// its pixels, wherever they lie.
typedef PaletteKeyCount KeyTally;  // first: the index of the key's first pixel in the band

// Pixels between two looks at the Cancel of the saving thread's record.
static const uint32_t CANCEL_PIXELS = 1u << 16;

// The end of the run of pixels from start that is taken before the next
// look at the Cancel, at most last.
static inline uint32_t RunEnd(uint32_t start, uint32_t last)
{
    return last - start > CANCEL_PIXELS ? start + CANCEL_PIXELS : last;
}

struct CountJob {
    const uint32_t* pixels;
    uint32_t pixelCount;
    int bands;
    KeyTally* tallies;  // COLOUR_BUCKET_KEYS a band
    const CodecProgress* progress;  // the saving thread's, for its Cancel
};

static void CountBand(void* context, int band)
{
    const CountJob* job = (const CountJob*)context;
    KeyTally* tally = job->tallies + (size_t)band * COLOUR_BUCKET_KEYS;
    memset(tally, 0, COLOUR_BUCKET_KEYS * sizeof(KeyTally));
    const uint32_t first = (uint32_t)BandStart((int)job->pixelCount, job->bands, band);
    const uint32_t last = (uint32_t)BandStart((int)job->pixelCount, job->bands, band + 1);
    for (uint32_t start = first; start < last && !CodecCancelled(job->progress); start = RunEnd(start, last)) {
        for (uint32_t i = start, end = RunEnd(start, last); i < end; i++) {
            const uint32_t pixel = job->pixels[i];
            KeyTally* t = &tally[BucketKeyIndex(pixel)];
            if (t->count++ == 0) {
                t->first = i;
                t->colour = pixel & 0xFFFFFF;
            }
        }
    }
}

struct KeyOrder {
    uint32_t first;
    uint32_t key;
};

static int CompareFirstPixels(const void* a, const void* b)
{
    uint32_t firstA = ((const KeyOrder*)a)->first, firstB = ((const KeyOrder*)b)->first;
    return firstA < firstB ? -1 : firstA > firstB ? 1 : 0;
}

// Fills the table as the one pass over the pixels would and returns k, the
// buckets met; -1 when the work memory cannot be had or the picture is too
// small to share out.
static int CountInBands(const uint32_t* pixels, uint32_t pixelCount, ColourBucket* table)
{
    if (pixelCount > 0x7FFFFFFF)
        return -1;
    int bands = BandCount((int)pixelCount, 1 << 18);
    if (bands > GetWorkerCount())
        bands = GetWorkerCount();
    if (bands < 2)
        return -1;
    KeyTally* tallies = (KeyTally*)malloc((size_t)bands * COLOUR_BUCKET_KEYS * sizeof(KeyTally) +
                                          COLOUR_BUCKET_KEYS * sizeof(KeyOrder));
    if (tallies == NULL)
        return -1;
    CountJob job = { pixels, pixelCount, bands, tallies, ThreadCodecProgress() };
    RunWork(bands, CountBand, &job);
    if (CodecCancelled(job.progress)) {
        free(tallies);
        return 0;
    }

    // Each key's total and its first pixel, bands taken in order.
    KeyOrder* order = (KeyOrder*)(tallies + (size_t)bands * COLOUR_BUCKET_KEYS);
    int present = 0;
    for (uint32_t key = 0; key < COLOUR_BUCKET_KEYS; key++) {
        uint32_t count = 0;
        const KeyTally* firstTally = NULL;
        for (int b = 0; b < bands; b++) {
            const KeyTally* t = &tallies[(size_t)b * COLOUR_BUCKET_KEYS + key];
            if (t->count && !firstTally)
                firstTally = t;
            count += t->count;
        }
        // The band's own tally now holds the key's total.
        if (firstTally) {
            tallies[key].count = count;
            tallies[key].first = firstTally->first;
            tallies[key].colour = firstTally->colour;
            order[present].first = firstTally->first;
            order[present].key = key;
            present++;
        } else {
            tallies[key].count = 0;
        }
    }

    // Every key, in the order it was met.
    qsort(order, (size_t)present, sizeof(KeyOrder), CompareFirstPixels);
    for (int j = 0; j < present; j++) {
        const KeyTally* t = &tallies[order[j].key];
        table[j].colour = t->colour;
        table[j].key = t->colour & 0xF0F0F0;
        table[j].count = t->count;
    }
    free(tallies);
    return present;
}

int BuildGifPalette(const uint32_t* pixels, uint32_t pixelCount, ColourBucket* table)
{
    // A large picture is counted on all the worker threads, with the same
    // table as a result.
    int counted = CountInBands(pixels, pixelCount, table);
    if (counted >= 0) {
        qsort(table, (size_t)counted, sizeof(ColourBucket), CompareBucketCounts);
        return counted < GIF_PALETTE_MAX ? counted : GIF_PALETTE_MAX;
    }

    // 1. No bucket yet. slotOf finds a bucket by its key at once: there are
    //    only 4096 keys, and the table has room for every one of them.
    int16_t slotOf[COLOUR_BUCKET_KEYS];
    memset(slotOf, 0xFF, sizeof slotOf);
    int k = 0;

    // 2. Count every pixel in its bucket, in the order given. A new bucket
    //    takes the next slot with this pixel's colour.
    const CodecProgress* progress = ThreadCodecProgress();
    for (uint32_t start = 0; start < pixelCount; start = RunEnd(start, pixelCount)) {
        if (CodecCancelled(progress))
            return 0;
        for (uint32_t i = start, end = RunEnd(start, pixelCount); i < end; i++) {
            const uint32_t colour = pixels[i] & 0xFFFFFF;
            const unsigned keyIndex = BucketKeyIndex(colour);
            int j = slotOf[keyIndex];
            if (j < 0) {
                j = k++;
                slotOf[keyIndex] = (int16_t)j;
                table[j].colour = colour;
                table[j].key = colour & 0xF0F0F0;
                table[j].count = 0;
            }
            table[j].count++;
        }
    }

    // 3. Most frequent first, the buckets in the order they were met before
    //    the sort.
    qsort(table, (size_t)k, sizeof(ColourBucket), CompareBucketCounts);

    // 4. The palette is the first 255 at most.
    return k < GIF_PALETTE_MAX ? k : GIF_PALETTE_MAX;
}

void CountPictureKeys(const uint32_t* pixels, uint32_t pixelCount, PaletteKeyCount* keys)
{
    memset(keys, 0, COLOUR_BUCKET_KEYS * sizeof(PaletteKeyCount));
    for (uint32_t i = 0; i < pixelCount; i++) {
        const uint32_t pixel = pixels[i];
        PaletteKeyCount* k = &keys[BucketKeyIndex(pixel)];
        if (k->count++ == 0) {
            k->first = i;
            k->colour = pixel & 0xFFFFFF;
        }
    }
}

void BeginPaletteTally(PaletteTally* tally)
{
    memset(tally, 0, sizeof *tally);
}

void AddPictureKeys(PaletteTally* tally, const PaletteKeyCount* keys, uint32_t pixelCount)
{
    // A key met for the first time is met where this picture first has it.
    for (int key = 0; key < COLOUR_BUCKET_KEYS; key++) {
        if (keys[key].count == 0)
            continue;
        if (tally->count[key] == 0) {
            tally->first[key] = tally->pixels + keys[key].first;
            tally->colour[key] = keys[key].colour;
        }
        tally->count[key] += keys[key].count;
    }
    tally->pixels += pixelCount;
}

// Keys in the order their first pixels came.
struct TallyOrder {
    unsigned long long first;
    uint32_t key;
};

static int CompareTallyFirsts(const void* a, const void* b)
{
    unsigned long long firstA = ((const TallyOrder*)a)->first, firstB = ((const TallyOrder*)b)->first;
    return firstA < firstB ? -1 : firstA > firstB ? 1 : 0;
}

int FinishPaletteTally(const PaletteTally* tally, ColourBucket* table)
{
    // 1. Every key, in the order it was met, with all its pixels (a count
    //    beyond 32 bits stays at the largest).
    TallyOrder order[COLOUR_BUCKET_KEYS];
    int present = 0;
    for (uint32_t key = 0; key < COLOUR_BUCKET_KEYS; key++) {
        if (tally->count[key]) {
            order[present].first = tally->first[key];
            order[present].key = key;
            present++;
        }
    }
    qsort(order, (size_t)present, sizeof(TallyOrder), CompareTallyFirsts);
    const int k = present;
    for (int j = 0; j < k; j++) {
        const uint32_t key = order[j].key;
        const unsigned long long count = tally->count[key];
        table[j].colour = tally->colour[key];
        table[j].key = tally->colour[key] & 0xF0F0F0;
        table[j].count = count > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)count;
    }

    // 2. Most frequent first; the palette is the first 255 at most.
    qsort(table, (size_t)k, sizeof(ColourBucket), CompareBucketCounts);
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

    // 6. The entry nearest in hue, saturation and value.
    return bestIndex;
}

void InitPaletteLookup(PaletteLookup* lookup, const ColourBucket* table, int n)
{
    lookup->table = table;
    lookup->n = n;
    memset(lookup->index, 0xFF, sizeof lookup->index);
}

// Mapping a picture on all the worker threads: first every band notes the
// keys its pixels use, then those keys are searched in the palette, each
// once, and then every band maps its pixels through the filled lookup.
struct MapJob {
    const uint32_t* pixels;
    const uint32_t* alphas;  // NULL, or the words whose alpha 0 means transparent
    int count;
    int bands;
    uint8_t transparentIndex;
    uint8_t* indices;
    uint8_t* used;  // COLOUR_BUCKET_KEYS a band
    uint16_t* keys; // the keys some band uses
    int keyCount, keyBands;
    PaletteLookup* lookup;
    const CodecProgress* progress;  // the saving thread's, for its Cancel
};

static void NoteKeysOfBand(void* context, int band)
{
    const MapJob* job = (const MapJob*)context;
    uint8_t* used = job->used + (size_t)band * COLOUR_BUCKET_KEYS;
    memset(used, 0, COLOUR_BUCKET_KEYS);
    const uint32_t first = (uint32_t)BandStart(job->count, job->bands, band);
    const uint32_t last = (uint32_t)BandStart(job->count, job->bands, band + 1);
    for (uint32_t start = first; start < last && !CodecCancelled(job->progress); start = RunEnd(start, last)) {
        for (uint32_t i = start, end = RunEnd(start, last); i < end; i++) {
            if (!job->alphas || job->alphas[i] >= 0x01000000u)
                used[BucketKeyIndex(job->pixels[i])] = 1;
        }
    }
}

static void SearchKeys(void* context, int band)
{
    const MapJob* job = (const MapJob*)context;
    if (CodecCancelled(job->progress))
        return;
    const int first = BandStart(job->keyCount, job->keyBands, band);
    const int last = BandStart(job->keyCount, job->keyBands, band + 1);
    for (int i = first; i < last; i++) {
        const unsigned key = job->keys[i];
        const uint32_t pixel = (key & 0xF00) << 12 | (key & 0xF0) << 8 | (key & 0xF) << 4;
        job->lookup->index[key] = (uint16_t)FindPaletteIndex(pixel, job->lookup->table, job->lookup->n);
    }
}

static void MapBand(void* context, int band)
{
    const MapJob* job = (const MapJob*)context;
    const uint16_t* index = job->lookup->index;
    const uint32_t first = (uint32_t)BandStart(job->count, job->bands, band);
    const uint32_t last = (uint32_t)BandStart(job->count, job->bands, band + 1);
    for (uint32_t start = first; start < last && !CodecCancelled(job->progress); start = RunEnd(start, last)) {
        for (uint32_t i = start, end = RunEnd(start, last); i < end; i++) {
            if (job->alphas && job->alphas[i] < 0x01000000u)
                job->indices[i] = job->transparentIndex;
            else
                job->indices[i] = (uint8_t)index[BucketKeyIndex(job->pixels[i])];
        }
    }
}

void MapPaletteIndices(const uint32_t* pixels, const uint32_t* alphas, size_t count, const ColourBucket* table,
                       int n, uint8_t* indices)
{
    PaletteLookup lookup;
    InitPaletteLookup(&lookup, table, n);
    const CodecProgress* progress = ThreadCodecProgress();
    int bands = count <= 0x7FFFFFFF ? BandCount((int)count, 1 << 16) : 0;
    uint8_t* used = bands >= 2 ? (uint8_t*)malloc((size_t)bands * COLOUR_BUCKET_KEYS +
                                                  COLOUR_BUCKET_KEYS * sizeof(uint16_t))
                               : NULL;
    if (used == NULL) {
        // One thread: the lookup fills itself as the pixels ask.
        for (size_t start = 0; start < count && !CodecCancelled(progress); start += CANCEL_PIXELS) {
            const size_t end = count - start > CANCEL_PIXELS ? start + CANCEL_PIXELS : count;
            for (size_t i = start; i < end; i++) {
                if (alphas && alphas[i] < 0x01000000u)
                    indices[i] = (uint8_t)n;
                else
                    indices[i] = (uint8_t)LookupPaletteIndex(&lookup, pixels[i]);
            }
        }
        return;
    }

    MapJob job;
    job.pixels = pixels;
    job.alphas = alphas;
    job.count = (int)count;
    job.bands = bands;
    job.transparentIndex = (uint8_t)n;
    job.indices = indices;
    job.used = used;
    job.keys = (uint16_t*)(used + (size_t)bands * COLOUR_BUCKET_KEYS);
    job.lookup = &lookup;
    job.progress = progress;
    RunWork(bands, NoteKeysOfBand, &job);
    job.keyCount = 0;
    for (unsigned key = 0; key < COLOUR_BUCKET_KEYS; key++) {
        for (int b = 0; b < bands; b++) {
            if (used[(size_t)b * COLOUR_BUCKET_KEYS + key]) {
                job.keys[job.keyCount++] = (uint16_t)key;
                break;
            }
        }
    }
    job.keyBands = BandCount(job.keyCount, 16);
    RunWork(job.keyBands, SearchKeys, &job);
    RunWork(bands, MapBand, &job);
    free(used);
}
