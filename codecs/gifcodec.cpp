// The GIF codec: the first image of a GIF file into a 32-bit top-down bitmap,
// and a bitmap into a one-image GIF whose colours the quantizer chose.
// Transparency travels as one colour index: pixels of that index load with
// alpha 0, and pixels with alpha 0 save as an entry of their own.
#include "codecs/codecs.h"
#include "codecs/messages.h"
#include "codecs/quantize.h"
#include "codecs/safesave.h"
#include "gif/gif.h"
#include "imaging/imaging.h"
#include "imaging/picturesize.h"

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
// decoder goes on with the background index.
static void PlaceGifPixels(GifRecord* gif, uint32_t* bits)
{
    const int width = gif->width;
    const int height = gif->height;
    const bool interlaced = (gif->imageFlags & 0x40) != 0;

    uint32_t colours[256];
    for (int v = 0; v < 256; v++)
        colours[v] = (gif->colourTable[v] & 0xFFFFFF) | 0xFF000000u;
    if (gif->transparentIndex >= 0 && gif->transparentIndex < 256)
        colours[gif->transparentIndex] &= 0xFFFFFF;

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
            if (!interlaced) {
                if (++row >= height)
                    return;
            } else {
                row += kInterlaceRowStep[pass];
                while (row >= height) {
                    if (++pass == 4)
                        return;
                    row = kInterlaceFirstRow[pass];
                }
            }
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
    if (gif->transparentIndex >= 0 && gif->transparentIndex < 256)
        transparent = SwapRedBlue(gif->colourTable[gif->transparentIndex]);

    // 6. The pixels, rows width x 4 bytes apart.
    PlaceGifPixels(gif, (uint32_t*)bits);

    // 7. Done with the file.
    fclose(gif->file);
    GifDestroy(gif);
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

// The picture reduced to colour indices, ready for the writer.
struct GifSave {
    int width, height;
    const uint32_t* colourTable;  // colourCount entries, 0x00RRGGBB
    int colourCount;
    int transparentIndex;         // -1 for none
    const uint8_t* indices;       // one a pixel, bottom-up rows
};

// 2. and 10.-14. The writer's record puts the GIF on the temporary file's
//    stream: everything up to the image data, then one row a call from the
//    top of the picture down.
static BOOL WriteGifStream(FILE* file, void* context)
{
    const GifSave* save = (const GifSave*)context;
    GifRecord* gif = GifCreateWriter();
    if (gif == NULL)
        return FALSE;
    gif->file = file;
    gif->width = save->width;
    gif->height = save->height;
    memcpy(gif->colourTable, save->colourTable, (size_t)save->colourCount * sizeof(uint32_t));
    gif->colourCount = save->colourCount;
    gif->transparentIndex = save->transparentIndex;
    GifWriteHeader(gif);
    for (int row = save->height - 1; row >= 0; row--)
        GifWritePixels(gif, save->indices + (size_t)row * (size_t)save->width, (uint32_t)save->width);
    GifFinish(gif);
    GifDestroy(gif);
    return TRUE;
}

BOOL SaveGifFile(const char* path, HBITMAP picture, COLORREF transparentColour)
{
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
        char why[120];
        _snprintf(why, sizeof why, "the picture is too large for GIF: %d x %d pixels, where a GIF holds at most "
                                   "65535 x 65535", width, height);
        why[sizeof why - 1] = '\0';
        CodecMessage(CODEC_ERROR, "GIF", why);
        return FALSE;
    }
    if (hasAlpha && (got != (int)sizeof(DIBSECTION) || bm.bmBits == NULL))
        return FALSE;
    const unsigned long long pixelCount = (unsigned long long)width * (unsigned long long)height;
    if (pixelCount > (unsigned long long)(SIZE_MAX / 4))
        return FALSE;

    // 5. - 6. The picture flattened over the transparent colour, or white.
    const COLORREF fill = transparentColour == COLOR_NONE ? RGB(255, 255, 255) : transparentColour;
    HBITMAP flat = CreateSolidBitmap32(width, height, fill);
    BITMAP flatBm;
    if (flat == NULL || GetObjectA(flat, sizeof flatBm, &flatBm) != (int)sizeof flatBm || flatBm.bmBits == NULL) {
        if (flat != NULL)
            DeleteObject(flat);
        return FALSE;
    }
    GdiFlush();
    const uint32_t* flatPixels = (const uint32_t*)flatBm.bmBits;
    const uint32_t* picturePixels = (const uint32_t*)bm.bmBits;

    // 7. A 32-bit picture is composited over the fill; any other is copied.
    if (hasAlpha ? !AlphaBlendBitmap(flat, picture) : !CopyIntoFlat(flatBm.bmBits, picture, width, height)) {
        DeleteObject(flat);
        return FALSE;
    }

    // 8. The palette of the flattened picture. Transparent pixels show the
    //    fill colour and count like all others.
    ColourBucket buckets[COLOUR_BUCKET_SLOTS];
    const int n = BuildGifPalette(flatPixels, (uint32_t)pixelCount, buckets);

    // 9. The colour table: the palette, then the fill as the transparent
    //    entry (declared only for a picture with alpha).
    uint32_t colourTable[256];
    for (int j = 0; j < n; j++)
        colourTable[j] = buckets[j].colour;
    colourTable[n] = SwapRedBlue(fill) & 0xFFFFFF;

    // 11. One index a pixel.
    uint8_t* indices = (uint8_t*)malloc((size_t)pixelCount);
    if (indices == NULL) {
        DeleteObject(flat);
        return FALSE;
    }

    // 12. Fully transparent pixels take the transparent entry; the others
    //     their palette entry, searched once for each bucket.
    MapPaletteIndices(flatPixels, hasAlpha ? picturePixels : NULL, (size_t)pixelCount, buckets, n, indices);
    DeleteObject(flat);

    // 3. and 13.-14. A fresh file beside the target; the target is replaced
    //    only once the whole GIF is out.
    GifSave save = {width, height, colourTable, n + 1, hasAlpha ? n : -1, indices};
    BOOL saved = SafeSaveStream(path, WriteGifStream, &save);
    free(indices);
    return saved;
}
