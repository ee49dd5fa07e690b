// The GIF codec: the first image of a GIF file into a 32-bit top-down bitmap,
// a bitmap into a one-image GIF whose colours the quantizer chose, and
// frames into an animated GIF whose colours it chose over all of them.
// Transparency travels as one colour index: pixels of that index load with
// alpha 0, and pixels with alpha 0 save as an entry of their own.
#include "codecs/animation.h"
#include "codecs/bestcolours.h"
#include "codecs/codecs.h"
#include "codecs/messages.h"
#include "codecs/progress.h"
#include "codecs/quantize.h"
#include "codecs/safesave.h"
#include "gif/gif.h"
#include "imaging/blend.h"
#include "imaging/imaging.h"
#include "imaging/picturesize.h"
#include "imaging/workers.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Interlaced rows arrive in four passes: the first row and the step of each.
static const int kInterlaceFirstRow[4] = {0, 4, 2, 1};
static const int kInterlaceRowStep[4] = {8, 8, 4, 2};

// 0x00BBGGRR and 0x00RRGGBB into each other.
static uint32_t SwapRedBlue(uint32_t colour)
{
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// Takes the decoder's indices one pixel each, row after row (in the interlace
// order when the image says so), until every row of the picture is full.
// Indices after that are never asked for; when the data ends early the
// decoder goes on with the background index. Every row placed counts as
// done; FALSE when a Cancel stopped it.
static BOOL PlaceGifPixels(GifRecord* gif, uint32_t* bits)
{
    CodecProgress* progress = ThreadCodecProgress();
    if (progress)
        progress->total = gif->height;
    const int width = gif->width;
    const int height = gif->height;
    const bool interlaced = (gif->imageFlags & 0x40) != 0;

    uint32_t colours[256];
    for (int v = 0; v < 256; v++)
        colours[v] = (gif->colourTable[v] & 0xFFFFFF) | 0xFF000000u;
    if (gif->control.transparentIndex >= 0 && gif->control.transparentIndex < 256)
        colours[gif->control.transparentIndex] &= 0xFFFFFF;

    int pass = 0;
    int row = 0;
    int column = 0;
    uint32_t* line = bits;
    for (;;) {
        int n = GifDecodeNext(gif);
        for (int i = 0; i < n; i++) {
            line[column] = colours[gif->pixels[i]];
            if (++column < width)
                continue;
            column = 0;
            AddCodecProgress(progress, 1);
            if (!interlaced) {
                if (++row >= height)
                    return TRUE;
            } else {
                row += kInterlaceRowStep[pass];
                while (row >= height) {
                    if (++pass == 4)
                        return TRUE;
                    row = kInterlaceFirstRow[pass];
                }
            }
            if (CodecCancelled(progress))
                return FALSE;
            line = bits + (size_t)row * (size_t)width;
        }
    }
}

HBITMAP LoadGifFile(const char* path, COLORREF* transparentColour)
{
    // 1. The reader's record.
    GifRecord* gif = GifCreateReader();
    if (gif == NULL)
        return NULL;

    // 2. The file.
    gif->file = fopen(path, "rb");
    if (gif->file == NULL) {
        GifDestroy(gif);
        return NULL;
    }

    // 3. Everything up to the first image's data, the reader's reason to the
    //    codecs' messages when it is not there; its size must make a bitmap
    //    this process can hold.
    if (GifReadHeader(gif) != 0) {
        char message[64];
        CodecMessage(CODEC_ERROR, "GIF reader", GifErrorMessage(gif, message, sizeof message));
        fclose(gif->file);
        GifDestroy(gif);
        return NULL;
    }
    if (gif->width <= 0 || gif->height <= 0 || !PictureSizeAllowed((unsigned)gif->width, (unsigned)gif->height)) {
        if (gif->width > 0 && gif->height > 0)
            CodecPictureTooLarge((unsigned)gif->width, (unsigned)gif->height);
        fclose(gif->file);
        GifDestroy(gif);
        return NULL;
    }

    // 4. A 32-bit top-down DIB section of the image's size.
    BITMAPINFOHEADER header;
    FillDibHeader(&header, gif->width, -gif->height, 32);
    HDC dc = CreateCompatibleDC(NULL);
    if (dc == NULL) {
        fclose(gif->file);
        GifDestroy(gif);
        return NULL;
    }
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(dc, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, NULL, 0);
    DeleteDC(dc);
    if (bitmap == NULL || bits == NULL) {
        if (bitmap != NULL)
            DeleteObject(bitmap);
        fclose(gif->file);
        GifDestroy(gif);
        return NULL;
    }

    // 5. The colour of the transparent index, as a COLORREF.
    COLORREF transparent = COLOR_NONE;
    if (gif->control.transparentIndex >= 0 && gif->control.transparentIndex < 256)
        transparent = SwapRedBlue(gif->colourTable[gif->control.transparentIndex]);

    // 6. The pixels, rows width x 4 bytes apart.
    const BOOL placed = PlaceGifPixels(gif, (uint32_t*)bits);

    // 7. Done with the file.
    fclose(gif->file);
    GifDestroy(gif);
    if (!placed) {
        DeleteObject(bitmap);
        SetLastError(ERROR_CANCELLED);
        return NULL;
    }
    if (transparentColour != NULL)
        *transparentColour = transparent;
    return bitmap;
}

// Copies a picture without alpha, of any depth, into the 32-bit bottom-up
// flat bitmap; GDI converts the pixels and the row order.
static BOOL CopyIntoFlat(void* flatBits, HBITMAP picture, int width, int height)
{
    BITMAPINFOHEADER header;
    FillDibHeader(&header, width, height, 32);
    HDC dc = CreateCompatibleDC(NULL);
    if (dc == NULL)
        return FALSE;
    int rows = GetDIBits(dc, picture, 0, (UINT)height, flatBits, (BITMAPINFO*)&header, DIB_RGB_COLORS);
    DeleteDC(dc);
    return rows == height;
}

// The picture's pixels over the fill colour into the flat bitmap's, a band
// of rows at a time on the worker threads: each pixel as AlphaBlendBitmap
// blends it over a solid bitmap of that colour, in memory order alike.
struct FlattenJob {
    const uint32_t* picture;
    uint32_t* flat;
    int width, height, bands;
    uint32_t fill;                  // the fill colour's pixel, alpha 255
    const CodecProgress* progress;  // the saving thread's, for its Cancel
};

static void FlattenBand(void* context, int band)
{
    const FlattenJob* job = (const FlattenJob*)context;
    if (CodecCancelled(job->progress))
        return;
    const size_t first = (size_t)BandStart(job->height, job->bands, band) * (size_t)job->width;
    const size_t last = (size_t)BandStart(job->height, job->bands, band + 1) * (size_t)job->width;
    const DWORD fill[3] = {job->fill & 0xFF, job->fill >> 8 & 0xFF, job->fill >> 16 & 0xFF};
    for (size_t i = first; i < last; i++) {
        const uint32_t pixel = job->picture[i];
        const DWORD a = pixel >> 24;
        if (a == 0) {
            job->flat[i] = job->fill;
        } else if (a == 255) {
            job->flat[i] = pixel;
        } else {
            job->flat[i] = (uint32_t)BlendByte(pixel & 0xFF, a, fill[0]) |
                           (uint32_t)BlendByte(pixel >> 8 & 0xFF, a, fill[1]) << 8 |
                           (uint32_t)BlendByte(pixel >> 16 & 0xFF, a, fill[2]) << 16 |
                           (uint32_t)BlendByte(a, a, 255) << 24;
        }
    }
}

// 5. - 7. A new 32-bit bottom-up bitmap of the picture over the fill
// colour: a 32-bit picture (pixels, a DIB section's) composited, any other
// copied. NULL when it cannot be made or progress asked to stop (a
// composite looks at its Cancel at every band); *pixels then points at its
// pixels.
static HBITMAP FlattenPicture(HBITMAP picture, const uint32_t* picturePixels, int width, int height,
                              COLORREF fill, const CodecProgress* progress, const uint32_t** pixels)
{
    void* bits = NULL;
    HBITMAP flat = NULL;
    if (picturePixels != NULL) {
        BITMAPINFOHEADER header;
        FillDibHeader(&header, width, height, 32);
        flat = CreateDIBSection(NULL, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, NULL, 0);
        if (flat == NULL || bits == NULL) {
            if (flat != NULL)
                DeleteObject(flat);
            return NULL;
        }
        // Bands of a megapixel at most, each a look at the Cancel, however
        // few the threads.
        GdiFlush();
        int bands = BandCount(height, 16384 / width + 1);
        const unsigned long long megapixels = ((unsigned long long)width * (unsigned long long)height + 0xFFFFF) >> 20;
        if ((unsigned long long)bands < megapixels)
            bands = megapixels < (unsigned long long)height ? (int)megapixels : height;
        FlattenJob job = {picturePixels, (uint32_t*)bits, width, height, bands, ColorrefToPixel(fill, 255), progress};
        RunWork(job.bands, FlattenBand, &job);
        if (CodecCancelled(progress)) {
            DeleteObject(flat);
            return NULL;
        }
    } else {
        flat = CreateSolidBitmap32(width, height, fill);
        BITMAP flatBm;
        if (flat == NULL || GetObjectA(flat, sizeof flatBm, &flatBm) != (int)sizeof flatBm || flatBm.bmBits == NULL) {
            if (flat != NULL)
                DeleteObject(flat);
            return NULL;
        }
        bits = flatBm.bmBits;
        GdiFlush();
        if (!CopyIntoFlat(bits, picture, width, height)) {
            DeleteObject(flat);
            return NULL;
        }
    }
    *pixels = (const uint32_t*)bits;
    return flat;
}

// What every record of one GIF file is set up with: the screen, the colour
// table, the transparent entry and, for an animation, how often it plays.
struct GifScreen {
    int width, height;
    const uint32_t* colourTable;  // colourCount entries, 0x00RRGGBB
    int colourCount;
    int transparentIndex;         // -1 for none
    int loopCount;                // -1 for a still picture
};

// A writer's record for the screen, writing through write and its user
// data; NULL when memory runs out.
static GifRecord* CreateGifWriter(const GifScreen* screen, GifWriteProc write, void* writeData)
{
    GifRecord* gif = GifCreateWriter(write, writeData);
    if (gif == NULL)
        return NULL;
    gif->width = screen->width;
    gif->height = screen->height;
    memcpy(gif->colourTable, screen->colourTable, (size_t)screen->colourCount * sizeof(uint32_t));
    gif->colourCount = screen->colourCount;
    gif->control.transparentIndex = screen->transparentIndex;
    gif->loopCount = screen->loopCount;
    return gif;
}

// The picture reduced to colour indices, ready for the writer.
struct GifSave {
    GifScreen screen;
    const uint8_t* indices;       // one a pixel, bottom-up rows
};

// 2. and 10.-14. The writer's record puts the GIF on the temporary file's
//    stream: everything up to the image data, then one row a call from the
//    top of the picture down.
static BOOL WriteGifStream(FILE* file, void* context)
{
    const GifSave* save = (const GifSave*)context;
    GifRecord* gif = CreateGifWriter(&save->screen, GifWriteFile, file);
    if (gif == NULL)
        return FALSE;
    const int width = save->screen.width;
    GifWriteHeader(gif);
    CodecProgress* progress = ThreadCodecProgress();
    for (int row = save->screen.height - 1; row >= 0; row--) {
        if (CodecCancelled(progress)) {
            GifDestroy(gif);
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        GifWritePixels(gif, save->indices + (size_t)row * (size_t)width, (uint32_t)width);
        AddCodecProgress(progress, 1);
    }
    GifFinish(gif);
    GifDestroy(gif);
    return TRUE;
}

BOOL SaveGifFile(const char* path, HBITMAP picture, COLORREF transparentColour)
{
    return SaveGifFileWith(path, picture, transparentColour, NULL);
}

// Lloyd's steps on the pixels after the palette is fitted to the histogram.
static const int GIF_REFINE_PASSES = 2;

// 8., 9. and 12. with best colours: a palette fitted to the picture's
// opaque pixels, each of them given its nearest entry, dithered when asked.
// n receives the palette's size, and the palette counts as height pieces
// done; FALSE when the work memory cannot be had or a Cancel stopped it.
static BOOL MapBestColours(const uint32_t* flatPixels, const uint32_t* alphas, int width, int height, BOOL dither,
                           uint32_t* colourTable, int* n, uint8_t* indices)
{
    BestHistogram* histogram = NewBestHistogram();
    if (histogram == NULL)
        return FALSE;
    const size_t pixelCount = (size_t)width * (size_t)height;
    int colours = -1;
    if (AddToBestHistogram(histogram, flatPixels, alphas, pixelCount, true))
        colours = FitBestPalette(histogram, GIF_PALETTE_MAX, colourTable);
    const bool exact = histogram->exactCount >= 0 && histogram->exactCount <= GIF_PALETTE_MAX;
    free(histogram);
    if (colours > 0 && !exact)
        colours = RefineBestPalette(colourTable, colours, GIF_PALETTE_MAX, flatPixels, alphas, pixelCount,
                                    GIF_REFINE_PASSES);
    if (colours < 0)
        return FALSE;
    AddCodecProgress(ThreadCodecProgress(), height);
    if (colours == 0) {
        // Every pixel is transparent.
        memset(indices, 0, pixelCount);
        *n = 0;
        return TRUE;
    }
    BestMapper* mapper = NewBestMapper(colourTable, colours);
    if (mapper == NULL)
        return FALSE;
    MapBestIndices(mapper, flatPixels, alphas, width, height, colours,
                   dither ? BEST_DITHER_DIFFUSE : BEST_DITHER_NONE, true, indices);
    FreeBestMapper(mapper);
    *n = colours;
    return TRUE;
}

BOOL SaveGifFileWith(const char* path, HBITMAP picture, COLORREF transparentColour, const GifOptions* options)
{
    const BOOL best = options != NULL && options->colours == GIF_COLOURS_BEST;
    // 1. The picture's geometry. A GIF holds at most 65535 x 65535 pixels;
    //    a 32-bit picture must be a DIB section, whose pixels are read directly.
    DIBSECTION section;
    memset(&section, 0, sizeof section);
    int got = GetObjectA(picture, sizeof section, &section);
    if (got != (int)sizeof(BITMAP) && got != (int)sizeof(DIBSECTION))
        return FALSE;
    const BITMAP& bm = section.dsBm;
    const int width = bm.bmWidth;
    const int height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    const BOOL hasAlpha = bm.bmBitsPixel == 32;
    if (width <= 0 || height <= 0)
        return FALSE;
    if (width > 0xFFFF || height > 0xFFFF) {
        CodecTooLargeForGif(width, height);
        return FALSE;
    }
    if (hasAlpha && (got != (int)sizeof(DIBSECTION) || bm.bmBits == NULL))
        return FALSE;
    const unsigned long long pixelCount = (unsigned long long)width * (unsigned long long)height;
    if (pixelCount > (unsigned long long)(SIZE_MAX / 4))
        return FALSE;

    // 4. The work in three parts of height rows each: the palette, the
    //    indices and the rows written; a Cancel stops the colour passes
    //    within a band of their work, and the writing at every row.
    CodecProgress* progress = ThreadCodecProgress();
    if (progress)
        progress->total = 3 * height;

    // 5. - 7. The picture flattened over the transparent colour, or white.
    const COLORREF fill = transparentColour == COLOR_NONE ? RGB(255, 255, 255) : transparentColour;
    const uint32_t* picturePixels = (const uint32_t*)bm.bmBits;
    const uint32_t* flatPixels = NULL;
    HBITMAP flat = FlattenPicture(picture, hasAlpha ? picturePixels : NULL, width, height, fill, progress, &flatPixels);
    if (flat == NULL) {
        if (CodecCancelled(progress))
            SetLastError(ERROR_CANCELLED);
        return FALSE;
    }

    // 11. One index a pixel.
    uint8_t* indices = (uint8_t*)malloc((size_t)pixelCount);
    if (indices == NULL) {
        DeleteObject(flat);
        return FALSE;
    }

    // 8. The palette of the flattened picture. Transparent pixels show the
    //    fill colour and count like all others.
    uint32_t colourTable[256];
    int n = 0;
    BOOL mapped = !CodecCancelled(progress);
    if (mapped && !best) {
        ColourBucket buckets[COLOUR_BUCKET_SLOTS];
        n = BuildGifPalette(flatPixels, (uint32_t)pixelCount, buckets);
        for (int j = 0; j < n; j++)
            colourTable[j] = buckets[j].colour;
        AddCodecProgress(progress, height);

        // 12. Fully transparent pixels take the transparent entry; the
        //     others their palette entry, searched once for each bucket.
        if (!CodecCancelled(progress))
            MapPaletteIndices(flatPixels, hasAlpha ? picturePixels : NULL, (size_t)pixelCount, buckets, n, indices);
    } else if (mapped) {
        mapped = MapBestColours(flatPixels, hasAlpha ? picturePixels : NULL, width, height, options->dither,
                                colourTable, &n, indices);
    }
    DeleteObject(flat);
    if (!mapped || CodecCancelled(progress)) {
        free(indices);
        if (CodecCancelled(progress))
            SetLastError(ERROR_CANCELLED);
        return FALSE;
    }
    AddCodecProgress(progress, height);

    // 9. The colour table: the palette, then the fill as the transparent
    //    entry (declared only for a picture with alpha).
    colourTable[n] = SwapRedBlue(fill) & 0xFFFFFF;

    // 3. and 13.-14. A fresh file beside the target; the target is replaced
    //    only once the whole GIF is out.
    GifSave save = {{width, height, colourTable, n + 1, hasAlpha ? n : -1, -1}, indices};
    BOOL saved = SafeSaveStream(path, WriteGifStream, &save);
    free(indices);
    return saved;
}

// --- Animations ---------------------------------------------------------

// An animated GIF in the making. Every frame is taken twice, a group at a
// time: first for its colours, which the palette of all frames is built
// from, then for its pixels, which are mapped onto it and encoded into
// memory on the worker threads, and written in order.
struct GifAnimation {
    const AnimationFrames* frames;
    COLORREF fill;               // transparent pixels' colour, or white
    int groupSize;
    int first;                   // the frame the group starts with
    int depth;                   // of every frame: 32 (with alpha) or 24
    int* depths;                 // each frame of the group's, 0 when it could not be made
    PaletteKeyCount* keys;       // COLOUR_BUCKET_KEYS a frame of the group
    GifMemory* made;             // each frame of the group's image; no bytes when it could not be made
    PaletteTally tally;
    ColourBucket buckets[COLOUR_BUCKET_SLOTS];
    int n;                       // palette colours; entry n is the fill
    uint32_t colourTable[256];
    GifScreen screen;            // of the file and every frame, once the palette is known
    uint8_t indexOfKey[COLOUR_BUCKET_KEYS];
    // Best colours: each frame of the group's histogram, all frames' one,
    // and the nearest-entry grid of the palette fitted to it.
    bool best;
    BestDither dither;
    BestHistogram** histograms;
    BestHistogram* histogram;
    BestMapper* mapper;
    CodecProgress* progress;     // the saving thread's: every frame counts twice, tallied and encoded
};

// Frame k over the fill colour: *flat and its pixels, and the picture
// itself and its pixels (for their alpha, when it has 32 bits); FALSE, with nothing left, when either
// cannot be made or the frame is not of the animation's size.
static BOOL MakeFlatFrame(const GifAnimation* animation, int k, HBITMAP* picture, const uint32_t** picturePixels,
                          HBITMAP* flat, const uint32_t** flatPixels, int* depth)
{
    const AnimationFrames* frames = animation->frames;
    *flat = NULL;
    *picture = frames->make(frames->context, k);
    if (*picture == NULL)
        return FALSE;
    DIBSECTION section;
    memset(&section, 0, sizeof section);
    int got = GetObjectA(*picture, sizeof section, &section);
    const BITMAP& bm = section.dsBm;
    *depth = bm.bmBitsPixel == 32 ? 32 : 24;
    if ((got != (int)sizeof(BITMAP) && got != (int)sizeof(DIBSECTION)) || bm.bmWidth != frames->width ||
        bm.bmHeight != frames->height || (*depth == 32 && (got != (int)sizeof(DIBSECTION) || bm.bmBits == NULL))) {
        DeleteObject(*picture);
        *picture = NULL;
        return FALSE;
    }
    *picturePixels = (const uint32_t*)bm.bmBits;
    *flat = FlattenPicture(*picture, *depth == 32 ? *picturePixels : NULL, frames->width, frames->height,
                           animation->fill, animation->progress, flatPixels);
    if (*flat == NULL) {
        DeleteObject(*picture);
        *picture = NULL;
        return FALSE;
    }
    return TRUE;
}

// First pass: the keys of frame first + index.
static void TallyGifFrame(void* context, int index)
{
    GifAnimation* animation = (GifAnimation*)context;
    HBITMAP picture, flat;
    const uint32_t *picturePixels, *flatPixels;
    int depth;
    animation->depths[index] = 0;
    if (CodecCancelled(animation->progress))
        return;
    if (!MakeFlatFrame(animation, animation->first + index, &picture, &picturePixels, &flat, &flatPixels, &depth))
        return;
    const uint32_t pixelCount = (uint32_t)animation->frames->width * (uint32_t)animation->frames->height;
    if (animation->best) {
        // The counting looks at the saving thread's Cancel, whichever thread runs it.
        BestHistogram* histogram = animation->histograms[index];
        memset(histogram, 0, sizeof *histogram);
        CodecProgress* own = ThreadCodecProgress();
        SetThreadCodecProgress(animation->progress);
        if (AddToBestHistogram(histogram, flatPixels, depth == 32 ? picturePixels : NULL, pixelCount,
                               animation->groupSize == 1))
            animation->depths[index] = depth;
        SetThreadCodecProgress(own);
    } else {
        CountPictureKeys(flatPixels, pixelCount, animation->keys + (size_t)index * COLOUR_BUCKET_KEYS);
        animation->depths[index] = depth;
    }
    DeleteObject(flat);
    DeleteObject(picture);
    AddCodecProgress(animation->progress, 1);
}

// The palette entry of every key, as FindPaletteIndex gives it.
static void SearchGifKeys(void* context, int band)
{
    GifAnimation* animation = (GifAnimation*)context;
    const int bands = BandCount(COLOUR_BUCKET_KEYS, 64);
    for (int key = BandStart(COLOUR_BUCKET_KEYS, bands, band); key < BandStart(COLOUR_BUCKET_KEYS, bands, band + 1);
         key++) {
        const uint32_t pixel = (uint32_t)(key & 0xF00) << 12 | (uint32_t)(key & 0xF0) << 8 | (uint32_t)(key & 0xF) << 4;
        animation->indexOfKey[key] = (uint8_t)FindPaletteIndex(pixel, animation->buckets, animation->n);
    }
}

// Second pass: frame first + index mapped onto the palette and encoded,
// its graphic control extension and image descriptor first, into memory
// by a record of its own.
static void EncodeGifFrame(void* context, int index)
{
    GifAnimation* animation = (GifAnimation*)context;
    const AnimationFrames* frames = animation->frames;
    GifMemory* made = &animation->made[index];
    GifFreeMemory(made);
    HBITMAP picture, flat;
    const uint32_t *picturePixels, *flatPixels;
    int depth;
    if (CodecCancelled(animation->progress))
        return;
    if (!MakeFlatFrame(animation, animation->first + index, &picture, &picturePixels, &flat, &flatPixels, &depth))
        return;
    const size_t width = (size_t)frames->width, pixelCount = width * (size_t)frames->height;
    uint8_t* indices = depth == animation->depth ? (uint8_t*)malloc(pixelCount) : NULL;
    GifRecord* gif = indices ? CreateGifWriter(&animation->screen, GifWriteMemory, made) : NULL;
    BOOL encoded = FALSE;
    if (gif != NULL) {
        // 1. Fully transparent pixels take the transparent entry; the others
        //    their key's palette entry.
        const uint32_t* alphas = depth == 32 ? picturePixels : NULL;
        if (animation->best && animation->mapper != NULL) {
            // The mapping looks at the saving thread's Cancel, whichever thread runs it.
            CodecProgress* own = ThreadCodecProgress();
            SetThreadCodecProgress(animation->progress);
            MapBestIndices(animation->mapper, flatPixels, alphas, frames->width, frames->height, animation->n,
                           animation->dither, animation->groupSize == 1, indices);
            SetThreadCodecProgress(own);
        } else if (animation->best) {
            memset(indices, 0, pixelCount);  // every pixel of every frame is transparent
        } else {
            for (size_t i = 0; i < pixelCount; i++) {
                if (alphas && alphas[i] < 0x01000000u)
                    indices[i] = (uint8_t)animation->n;
                else
                    indices[i] = animation->indexOfKey[BucketKeyIndex(flatPixels[i])];
            }
        }

        // 2. The image, top row first, as the file will hold it; none when
        //    a Cancel left the indices unfinished.
        if (CodecCancelled(animation->progress)) {
            GifDestroy(gif);
            GifFreeMemory(made);
            free(indices);
            DeleteObject(flat);
            DeleteObject(picture);
            return;
        }
        gif->control.delay = (frames->delay + 5) / 10;
        gif->control.disposal = depth == 32 ? GIF_DISPOSE_BACKGROUND : GIF_DISPOSE_UNSPECIFIED;
        GifWriteImageStart(gif);
        for (size_t row = (size_t)frames->height; row-- > 0;)
            GifWritePixels(gif, indices + row * width, (uint32_t)width);
        GifFinishImage(gif);
        encoded = !gif->writeFailed;
        if (gif->writeFailed)
            GifFreeMemory(made);
        GifDestroy(gif);
    }
    free(indices);
    DeleteObject(flat);
    DeleteObject(picture);
    if (encoded)
        AddCodecProgress(animation->progress, 1);
}

// The frames of a group for their colours, added in order; FALSE when one
// could not be made or has another depth than the first.
static BOOL TallyGifFrames(GifAnimation* animation, int first)
{
    const int left = animation->frames->count - first;
    const int count = left < animation->groupSize ? left : animation->groupSize;
    animation->first = first;
    RunWork(count, TallyGifFrame, animation);
    if (first == 0)
        animation->depth = animation->depths[0];
    const uint32_t pixelCount = (uint32_t)animation->frames->width * (uint32_t)animation->frames->height;
    for (int i = 0; i < count; i++) {
        if (animation->depths[i] == 0 || animation->depths[i] != animation->depth)
            return FALSE;
        if (animation->best)
            MergeBestHistograms(animation->histogram, animation->histograms[i]);
        else
            AddPictureKeys(&animation->tally, animation->keys + (size_t)i * COLOUR_BUCKET_KEYS, pixelCount);
    }
    return TRUE;
}

// The logical screen with the shared colour table and the loop count, then
// every frame, a group at a time, then the trailer.
static BOOL WriteGifAnimationStream(FILE* file, void* context)
{
    GifAnimation* animation = (GifAnimation*)context;
    const AnimationFrames* frames = animation->frames;
    GifRecord* gif = CreateGifWriter(&animation->screen, GifWriteFile, file);
    if (gif == NULL)
        return FALSE;
    GifWriteScreen(gif);

    BOOL ok = TRUE;
    for (int first = 0; ok && first < frames->count; first += animation->groupSize) {
        const int left = frames->count - first;
        const int count = left < animation->groupSize ? left : animation->groupSize;
        animation->first = first;
        RunWork(count, EncodeGifFrame, animation);
        for (int i = 0; i < count; i++) {
            GifMemory* image = &animation->made[i];
            if (image->bytes == NULL || fwrite(image->bytes, 1, image->count, file) != image->count)
                ok = FALSE;
            GifFreeMemory(image);
        }
    }
    if (ok)
        GifWriteTrailer(gif);
    GifDestroy(gif);
    if (!ok && CodecCancelled(animation->progress))
        SetLastError(ERROR_CANCELLED);
    else if (!ok && GetLastError() == 0)
        SetLastError(ERROR_WRITE_FAULT);
    return ok && !ferror(file);
}

BOOL SaveGifAnimation(const char* path, const AnimationFrames* frames, COLORREF transparentColour)
{
    return SaveGifAnimationWith(path, frames, transparentColour, NULL);
}

// Frees an animation in the making and all it holds.
static void FreeGifAnimation(GifAnimation* animation)
{
    if (animation == NULL)
        return;
    if (animation->histograms != NULL)
        for (int i = 0; i < animation->groupSize; i++)
            free(animation->histograms[i]);
    free(animation->histograms);
    free(animation->histogram);
    FreeBestMapper(animation->mapper);
    free(animation->depths);
    free(animation->keys);
    free(animation->made);
    free(animation);
}

BOOL SaveGifAnimationWith(const char* path, const AnimationFrames* frames, COLORREF transparentColour,
                          const GifOptions* options)
{
    const bool best = options != NULL && options->colours == GIF_COLOURS_BEST;
    // 1. Frames a GIF can hold, a delay its hundredths can say.
    if (frames && (frames->width > 0xFFFF || frames->height > 0xFFFF)) {
        CodecTooLargeForGif(frames->width, frames->height);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!frames || frames->count < 1 || frames->width <= 0 || frames->height <= 0 || frames->width > 0xFFFF ||
        frames->height > 0xFFFF || frames->delay < 1 || frames->delay > 0xFFFF || frames->loopCount < 0 ||
        frames->loopCount > 0xFFFF || !frames->make) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // 2. As many frames at once as the memory allows: each has its picture,
    //    the flattened copy, its indices and its encoded image.
    const unsigned long long pixels = (unsigned long long)frames->width * (unsigned long long)frames->height;
    if (pixels > 0x7FFFFFFFull) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    GifAnimation* animation = (GifAnimation*)calloc(1, sizeof(GifAnimation));
    // A frame's histogram and the counting's work memory, with best colours.
    const unsigned long long bestBytes = best ? 4ull << 20 : 0;
    const int groupSize = AnimationGroupSize(frames, pixels * 12 + bestBytes);
    bool made = animation != NULL;
    if (animation != NULL) {
        animation->groupSize = groupSize;
        animation->depths = (int*)calloc((size_t)groupSize, sizeof(int));
        animation->keys = (PaletteKeyCount*)malloc((size_t)groupSize * COLOUR_BUCKET_KEYS * sizeof(PaletteKeyCount));
        animation->made = (GifMemory*)calloc((size_t)groupSize, sizeof(GifMemory));
        made = animation->depths && animation->keys && animation->made;
        if (made && best) {
            animation->histograms = (BestHistogram**)calloc((size_t)groupSize, sizeof(BestHistogram*));
            animation->histogram = NewBestHistogram();
            made = animation->histograms && animation->histogram;
            for (int i = 0; made && i < groupSize; i++)
                made = (animation->histograms[i] = NewBestHistogram()) != NULL;
        }
    }
    if (!made) {
        FreeGifAnimation(animation);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    animation->best = best;
    animation->dither = best && options->dither ? BEST_DITHER_ORDERED : BEST_DITHER_NONE;
    animation->frames = frames;
    animation->fill = transparentColour == COLOR_NONE ? RGB(255, 255, 255) : transparentColour;
    animation->progress = ThreadCodecProgress();
    if (animation->progress) {
        const unsigned long long pieces = 2ull * (unsigned long long)frames->count;
        animation->progress->total = pieces > 0x7FFFFFFF ? 0x7FFFFFFF : (LONG)pieces;
    }

    // 3. The palette of all frames taken together; no file is touched yet.
    BOOL ok = TRUE;
    BeginPaletteTally(&animation->tally);
    for (int first = 0; ok && first < frames->count; first += groupSize)
        ok = TallyGifFrames(animation, first);
    if (ok && best) {
        // Best colours: one palette fitted to every frame's opaque pixels.
        animation->n = FitBestPalette(animation->histogram, GIF_PALETTE_MAX, animation->colourTable);
        if (animation->n > 0)
            animation->mapper = NewBestMapper(animation->colourTable, animation->n);
        if (animation->n < 0 || (animation->n > 0 && animation->mapper == NULL)) {
            const BOOL cancelled = CodecCancelled(animation->progress);
            FreeGifAnimation(animation);
            SetLastError(cancelled ? ERROR_CANCELLED : ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        animation->colourTable[animation->n] = SwapRedBlue(animation->fill) & 0xFFFFFF;
        animation->screen = {frames->width, frames->height, animation->colourTable, animation->n + 1,
                             animation->depth == 32 ? animation->n : -1, frames->loopCount};
        SetLastError(0);
        ok = SafeSaveStream(path, WriteGifAnimationStream, animation);
    } else if (ok) {
        animation->n = FinishPaletteTally(&animation->tally, animation->buckets);
        for (int j = 0; j < animation->n; j++)
            animation->colourTable[j] = animation->buckets[j].colour;
        animation->colourTable[animation->n] = SwapRedBlue(animation->fill) & 0xFFFFFF;
        animation->screen = {frames->width, frames->height, animation->colourTable, animation->n + 1,
                             animation->depth == 32 ? animation->n : -1, frames->loopCount};
        RunWork(BandCount(COLOUR_BUCKET_KEYS, 64), SearchGifKeys, animation);

        // 4. The file, through a temporary file beside the target.
        SetLastError(0);
        ok = SafeSaveStream(path, WriteGifAnimationStream, animation);
    } else if (CodecCancelled(animation->progress)) {
        SetLastError(ERROR_CANCELLED);
    } else if (GetLastError() == 0) {
        SetLastError(ERROR_INVALID_DATA);
    }
    FreeGifAnimation(animation);
    return ok;
}
