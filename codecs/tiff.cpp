// TIFF files through libtiff: the first image of anything its RGBA reader
// knows in, upright, with straight colours (divided by alpha where the file
// holds them multiplied by it); LZW-compressed 8-bit RGB or RGBA
// (unassociated alpha) out, one row per strip.
#include "codecs/bitmapbands.h"
#include "codecs/codecs.h"
#include "codecs/messages.h"
#include "codecs/progress.h"
#include "codecs/resolution.h"
#include "codecs/safesave.h"
#include "codecs/tiffstrips.h"
#include "codecs/tiffwrite.h"
#include "imaging/imaging.h"
#include "imaging/picturesize.h"

#include <stdarg.h>
#include <stdio.h>
#include <tiffio.h>

namespace {

// libtiff's messages, "module: text" in the library's wording, go to the
// codecs' message sink. libtiff keeps one warning and one error handler for
// the whole process; these are set as the program starts.
void TiffMessage(CodecMessageKind kind, const char* module, const char* format, va_list arguments)
{
    char text[1024];
    int used = module ? _snprintf(text, sizeof text, "%s: ", module) : 0;
    if (used < 0 || used >= (int)sizeof text)
        used = 0;
    _vsnprintf(text + used, sizeof text - used, format, arguments);
    text[sizeof text - 1] = '\0';
    CodecMessage(kind, "libtiff", text);
}

void TiffWarning(const char* module, const char* format, va_list arguments)
{
    TiffMessage(CODEC_WARNING, module, format, arguments);
}

void TiffError(const char* module, const char* format, va_list arguments)
{
    TiffMessage(CODEC_ERROR, module, format, arguments);
}

const bool s_tiffHandlersSet = (TIFFSetWarningHandler(TiffWarning), TIFFSetErrorHandler(TiffError), true);

HBITMAP CreateBottomUpDib(HDC dc, BITMAPINFOHEADER* header, void** bits)
{
    *bits = NULL;
    return CreateDIBSection(dc, (BITMAPINFO*)header, DIB_RGB_COLORS, bits, NULL, 0);
}

}  // namespace

HBITMAP LoadTiffFile(const char* path, float* dpi)
{
    return LoadTiffFileWithProfile(path, dpi, NULL);
}

HBITMAP LoadTiffFileWithProfile(const char* path, float* dpi, ColourProfile* profile)
{
    if (profile)
        *profile = ColourProfile();

    // 1. Two memory DCs, for the copy of an opaque picture to 24 bits.
    HDC dc32 = CreateCompatibleDC(NULL);
    HDC dc24 = dc32 ? CreateCompatibleDC(NULL) : NULL;
    if (!dc24) {
        if (dc32)
            DeleteDC(dc32);
        return NULL;
    }

    HBITMAP result = NULL;
    TIFF* tif = TIFFOpen(path, "r");
    if (tif) {
        // 3. Size and resolution of the first image.
        uint32_t width = 0, height = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);

        // 4. Dots per inch, from centimetres where the file counts in them.
        float resolution = 0;
        if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolution))
            resolution = 0;
        else if (unit == RESUNIT_CENTIMETER)
            resolution = DpiFromDotsPerCentimetre(resolution);

        // 5. The picture, upright: ImageWidth x ImageLength, or turned a
        // quarter for the orientations that store its columns as rows. Only
        // a file whose tables give every strip or tile, nearly all of them
        // there, is decoded, a strip or tile at a time, straight into the
        // 32-bit bottom-up DIB: libtiff's RGBA words with row 0 at the
        // bottom have the DIB's layout. The few strips or tiles missing or
        // not decoding are left blank.
        const BOOL transposed = TiffOrientationTransposed(TiffOrientation(tif));
        const uint32_t uprightWidth = transposed ? height : width, uprightHeight = transposed ? width : height;
        HBITMAP bitmap32 = NULL;
        void* bits = NULL;
        BITMAPINFOHEADER header;
        FillDibHeader(&header, (LONG)uprightWidth, (LONG)uprightHeight, 32);
        TiffStrips strips = {};
        if (!PictureSizeAllowed(width, height)) {
            if (width > 0 && height > 0)
                CodecPictureTooLarge(uprightWidth, uprightHeight);
        } else if (CheckTiffStrips(tif, &strips)) {
            bitmap32 = CreateBottomUpDib(NULL, &header, &bits);
        }
        if (bitmap32 && !ReadTiffPicture(tif, width, height, (uint32_t*)bits)) {
            DeleteObject(bitmap32);
            bitmap32 = NULL;
        }

        if (bitmap32) {
            // 6. R, G, B, A words become B, G, R, A pixels.
            BYTE* pixel = (BYTE*)bits;
            BYTE* end = pixel + (size_t)uprightWidth * uprightHeight * 4;
            BOOL opaque = TRUE;
            for (; pixel < end; pixel += 4) {
                BYTE red = pixel[0];
                pixel[0] = pixel[2];
                pixel[2] = red;
                if (pixel[3] != 255)
                    opaque = FALSE;
            }

            // 7. An opaque picture is kept at 24 bits.
            if (!opaque) {
                result = bitmap32;
            } else {
                header.biBitCount = 24;
                void* bits24 = NULL;
                HBITMAP bitmap24 = CreateBottomUpDib(dc24, &header, &bits24);
                if (bitmap24) {
                    HGDIOBJ old32 = SelectObject(dc32, bitmap32);
                    HGDIOBJ old24 = SelectObject(dc24, bitmap24);
                    BOOL copied =
                        BitBlt(dc24, 0, 0, (int)uprightWidth, (int)uprightHeight, dc32, 0, 0, SRCCOPY);
                    SelectObject(dc24, old24);
                    SelectObject(dc32, old32);
                    if (copied)
                        result = bitmap24;
                    else
                        DeleteObject(bitmap24);
                }
                // 8. The 32-bit bitmap has served.
                DeleteObject(bitmap32);
            }
        }
        if (result)
            *dpi = resolution;

        // 8a. The colour profile (ICCProfile), when it is wanted and carried.
        uint32_t profileSize = 0;
        void* profileData = NULL;
        if (result && profile && TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileSize, &profileData))
            KeepColourProfile(profile, profileData, profileSize);

        // 9. Close and clean up.
        TIFFClose(tif);
    }
    DeleteDC(dc24);
    DeleteDC(dc32);
    if (!result && CodecCancelled(ThreadCodecProgress()))
        SetLastError(ERROR_CANCELLED);
    return result;
}

// What SaveTiffFile hands its writer.
struct TiffSave {
    BITMAP bm;
    BitmapBands* rows;
    int depth, samples;
    float dpi;
    const ColourProfile* profile;  // NULL or empty: none
};

static BOOL WriteTiffFile(const char* tempPath, void* context);

BOOL SaveTiffFile(const char* path, HBITMAP bitmap, float dpi)
{
    return SaveTiffFileWithProfile(path, bitmap, dpi, NULL);
}

BOOL SaveTiffFileWithProfile(const char* path, HBITMAP bitmap, float dpi, const ColourProfile* profile)
{
    // 1. The bitmap's geometry.
    BITMAP bm;
    if (GetObjectA(bitmap, sizeof(bm), &bm) != sizeof(bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return FALSE;

    // 2. A 32-bit picture without any pixel below full opacity is written
    // with three samples, like a 24-bit one.
    int depth = bm.bmBitsPixel == 32 ? 32 : 24;
    int samples = depth == 32 && !IsBitmapOpaque(bitmap) ? 4 : 3;

    // 3.-4. Its pixels as rows of 32 bits for a 32-bit bitmap and 24 for any
    // other, a band at a time; the first band is read before any file is
    // touched.
    BitmapBands rows;
    if (!OpenBitmapBands(&rows, bitmap, bm.bmWidth, bm.bmHeight, depth))
        return FALSE;

    // 5. A fresh file beside the target; the target itself stays untouched
    // until the whole picture is out.
    TiffSave save = {bm, &rows, depth, samples, dpi, profile};
    BOOL ok = SafeSaveFile(path, WriteTiffFile, &save);
    CloseBitmapBands(&rows);
    return ok;
}

// 6.-8. libtiff writes the temporary file.
static BOOL WriteTiffFile(const char* tempPath, void* context)
{
    const TiffSave* save = (const TiffSave*)context;
    const BITMAP& bm = save->bm;
    BitmapBands& rows = *save->rows;
    const int depth = save->depth, samples = save->samples;
    const float dpi = save->dpi;
    BOOL ok = FALSE;
    TIFF* tif = TIFFOpen(tempPath, "w");
    if (tif) {
        // 6. The tags, in this order: those of the strips' layout and
        // coding, with ExtraSamples marking a fourth sample as straight
        // alpha, then the orientation, resolution, software and the colour
        // profile when there is one.
        SetTiffStripTags(tif, (uint32_t)bm.bmWidth, (uint32_t)bm.bmHeight, samples, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        if (dpi != 0) {
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, (double)dpi);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, (double)dpi);
        }
        TIFFSetField(tif, TIFFTAG_SOFTWARE, "velbrunn's software");
        if (HasColourProfile(save->profile))
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, (uint32_t)save->profile->size, save->profile->data);

        // 7. Rows from the top of the picture down, each turned from
        // B, G, R(, A) into R, G, B(, A) packed to the written samples, one
        // LZW strip a row, compressed on every core; a band that cannot be
        // read fails the save.
        ok = WriteTiffStrips(tif, &rows, (DWORD)bm.bmWidth, (DWORD)bm.bmHeight, depth, samples);

        // 8. The last strip and the directory must reach the file too.
        if (ok && !TIFFFlush(tif))
            ok = FALSE;
        TIFFClose(tif);
    }
    return ok;
}
