// PNG files through libpng: any colour type in, 8-bit RGB or RGBA out.
#include "codecs/bitmapbands.h"
#include "codecs/codecs.h"
#include "codecs/messages.h"
#include "codecs/pngdeflate.h"
#include "codecs/progress.h"
#include "codecs/resolution.h"
#include "codecs/safesave.h"
#include "imaging/imaging.h"
#include "imaging/picturesize.h"

#include <png.h>
#include <stdio.h>
#include <string.h>

namespace {

// A PNG file's bytes in memory, read from the front; reading past their end
// is a libpng error, as a file cut short is.
struct PngMemorySource {
    const BYTE* data;
    size_t size;
    size_t at;
};

// A PNG file's bytes written into moveable global memory that grows as they
// come. A block that cannot grow is a libpng error.
struct PngMemorySink {
    HGLOBAL memory;
    SIZE_T size;      // bytes written
    SIZE_T capacity;  // bytes the block has room for
};

void ReadPngMemory(png_structp png, png_bytep out, png_size_t length)
{
    PngMemorySource* source = (PngMemorySource*)png_get_io_ptr(png);
    if (length > source->size - source->at)
        png_error(png, "Read Error");
    memcpy(out, source->data + source->at, length);
    source->at += length;
}

void WritePngMemory(png_structp png, png_bytep data, png_size_t length)
{
    PngMemorySink* sink = (PngMemorySink*)png_get_io_ptr(png);
    if (length > (SIZE_T)-1 - sink->size)
        png_error(png, "Write Error");
    const SIZE_T needed = sink->size + length;
    if (needed > sink->capacity) {
        // Twice the room each time, so that a large picture is copied only a
        // few times as it grows.
        SIZE_T capacity = sink->capacity < 64 * 1024 ? 64 * 1024 : sink->capacity;
        while (capacity < needed)
            capacity = capacity > (SIZE_T)-1 / 2 ? needed : capacity * 2;
        HGLOBAL grown = sink->memory ? GlobalReAlloc(sink->memory, capacity, GMEM_MOVEABLE)
                                     : GlobalAlloc(GMEM_MOVEABLE, capacity);
        if (!grown)
            png_error(png, "Write Error");
        sink->memory = grown;
        sink->capacity = capacity;
    }
    BYTE* bytes = (BYTE*)GlobalLock(sink->memory);
    if (!bytes)
        png_error(png, "Write Error");
    memcpy(bytes + sink->size, data, length);
    GlobalUnlock(sink->memory);
    sink->size = needed;
}

void FlushPngMemory(png_structp) {}

// After every row libpng reads (of every pass): one more row done, and a
// Cancel ends the read as an error would, with no message.
void CountPngRow(png_structp png, png_uint_32, int)
{
    CodecProgress* progress = ThreadCodecProgress();
    AddCodecProgress(progress, 1);
    if (CodecCancelled(progress))
        png_longjmp(png, 1);
}

// How many rows libpng hands over, and counts with CountPngRow, in reading
// a width x height image in passes (1, or the 7 of Adam7): every row of a
// plain image; of an interlaced one the rows of each pass, none for a pass
// that has no column in so narrow an image.
static unsigned long long PngRowsRead(png_uint_32 width, png_uint_32 height, int passes)
{
    static const png_uint_32 kFirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
    static const png_uint_32 kFirstRow[7] = {0, 0, 4, 0, 2, 0, 1};
    static const png_uint_32 kRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
    if (passes != 7)
        return height;
    unsigned long long rows = 0;
    for (int pass = 0; pass < 7; pass++)
        if (width > kFirstColumn[pass] && height > kFirstRow[pass])
            rows += (height - kFirstRow[pass] + kRowStep[pass] - 1) / kRowStep[pass];
    return rows;
}

// Everything a load makes, so that the caller can release it on every path,
// also after libpng has jumped back from an error.
struct PngLoad {
    png_structp png;
    png_infop info;
    FILE* file;
    PngMemorySource* memory;  // instead of the file: bytes in memory
    HBITMAP bitmap;
    BYTE* bits;
    png_bytep* rows;  // one pointer per picture row, into the bitmap's pixels
    float dpi;
    ColourProfile* profile;  // receives the iCCP profile; NULL: not wanted
};

// Reads the open file into a new DIB section. Returns 1 on success, 0 when
// the file is refused or libpng reports an error (it jumps back here).
int ReadPng(PngLoad* load)
{
    if (setjmp(png_jmpbuf(load->png)))
        return 0;

    // 5. The header, within the sizes a picture may have.
    png_set_user_limits(load->png, 0x7FFFFFFF, 0x7FFFFFFF);
    if (load->memory)
        png_set_read_fn(load->png, load->memory, ReadPngMemory);
    else
        png_init_io(load->png, load->file);
    png_read_info(load->png, load->info);
    const png_uint_32 statedWidth = png_get_image_width(load->png, load->info);
    const png_uint_32 statedHeight = png_get_image_height(load->png, load->info);
    if (!PictureSizeAllowed(statedWidth, statedHeight)) {
        CodecPictureTooLarge(statedWidth, statedHeight);
        return 0;
    }

    // 6. Whatever the file holds comes out as 8-bit B, G, R(, A): 16-bit
    // samples cut to 8, grey made RGB, palette, low-bit grey and tRNS expanded.
    png_set_strip_16(load->png);
    png_set_gray_to_rgb(load->png);
    png_set_expand(load->png);
    png_set_bgr(load->png);
    const int passes = png_set_interlace_handling(load->png);

    // 7. Gamma: the file's own, or the usual 1/2.2, shown on a 2.2 screen.
    double fileGamma;
    if (png_get_gAMA(load->png, load->info, &fileGamma))
        png_set_gamma(load->png, 2.2, fileGamma);
    else
        png_set_gamma(load->png, 2.2, 0.45455);

    // 8. The picture as it will be delivered.
    png_read_update_info(load->png, load->info);
    png_uint_32 width, height;
    int bitDepth, colourType;
    png_get_IHDR(load->png, load->info, &width, &height, &bitDepth, &colourType, NULL, NULL, NULL);
    int channels = png_get_channels(load->png, load->info);
    if (bitDepth != 8 || (channels != 3 && channels != 4))
        return 0;
    size_t rowBytes = png_get_rowbytes(load->png, load->info);
    if (rowBytes != (size_t)width * channels)
        return 0;

    // 9. Resolution, from pixels per metre.
    load->dpi = 0;
    png_uint_32 xDensity, yDensity;
    int unit;
    if (png_get_pHYs(load->png, load->info, &xDensity, &yDensity, &unit) && unit == PNG_RESOLUTION_METER)
        load->dpi = DpiFromPixelsPerMetre(xDensity);

    // 9a. The colour profile, when one is wanted and the file's is carried
    // (libpng has already dropped, with a warning, one that does not
    // inflate or that it finds at odds with the picture).
    png_charp profileName;
    int profileCompression;
    png_bytep profileData;
    png_uint_32 profileSize;
    if (load->profile && png_get_iCCP(load->png, load->info, &profileName, &profileCompression, &profileData,
                                      &profileSize))
        KeepColourProfile(load->profile, profileData, profileSize);

    // 10. The bitmap, bottom-up, and a row table that hands libpng its rows
    // from the top of the picture down.
    BITMAPINFOHEADER header;
    FillDibHeader(&header, (LONG)width, (LONG)height, channels * 8);
    void* bits = NULL;
    load->bitmap = CreateDIBSection(NULL, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!load->bitmap)
        return 0;
    load->bits = (BYTE*)bits;
    load->rows = (png_bytep*)HeapAlloc(GetProcessHeap(), 0, height * sizeof(png_bytep));
    if (!load->rows)
        return 0;
    const size_t stride = (size_t)DibRowBytes(width, header.biBitCount);
    for (png_uint_32 y = 0; y < height; y++)
        load->rows[y] = load->bits + (size_t)(height - 1 - y) * stride;

    // 11. All rows (every pass of an interlaced file), then the chunks after;
    //     every row of every pass counts as done.
    CodecProgress* progress = ThreadCodecProgress();
    if (progress) {
        const unsigned long long rows = PngRowsRead(width, height, passes);
        progress->total = (LONG)(rows > 0x7FFFFFFF ? 0x7FFFFFFF : rows);
        png_set_read_status_fn(load->png, CountPngRow);
    }
    png_read_image(load->png, load->rows);
    png_read_end(load->png, NULL);
    return 1;
}

struct PngSave {
    png_structp png;
    png_infop info;
    FILE* file;
    PngMemorySink* memory; // instead of the file: moveable global memory
    BitmapBands* rows;   // the bitmap's rows, read a band at a time
    PngImageData* image; // the buffers the image data is made in
    png_uint_32 width, height;
    int depth;           // 24 or 32
    float dpi;
    const ColourProfile* profile;  // NULL or empty: none
};

// Writes the whole picture to the open file. Returns 1 when libpng took
// every row, 0 when it reported an error (a failed write among them) or a
// band of rows could not be read.
int WritePng(PngSave* save)
{
    if (setjmp(png_jmpbuf(save->png)))
        return 0;

    if (save->memory)
        png_set_write_fn(save->png, save->memory, WritePngMemory, FlushPngMemory);
    else
        png_init_io(save->png, save->file);

    // 7.-10. The chunks before the image data: the header, 8-bit RGB or RGBA
    // for a 32-bit bitmap, every channel significant to its 8 bits, the
    // colour profile when there is one libpng takes, and the resolution when
    // there is one.
    PngWriteHeader(save->png, save->info, save->width, save->height, save->depth, save->dpi, save->profile);

    // 11. The rows from the top of the picture, the bitmap's B, G, R(, A)
    // written as R, G, B(, A), filtered and deflated on every core; then IEND.
    // Every row counts as done once deflated.
    CodecProgress* progress = ThreadCodecProgress();
    if (progress)
        progress->total = (LONG)save->height;
    return PngWriteImageData(save->png, save->image, save->rows);
}

}  // namespace

static HBITMAP LoadPng(PngLoad* source, float* dpi, ColourProfile* profile);

HBITMAP LoadPngFile(const char* path, float* dpi)
{
    return LoadPngFileWithProfile(path, dpi, NULL);
}

HBITMAP LoadPngFileWithProfile(const char* path, float* dpi, ColourProfile* profile)
{
    // 1. The file.
    if (profile)
        *profile = ColourProfile();
    PngLoad load = {};
    load.file = fopen(path, "rb");
    if (!load.file)
        return NULL;
    return LoadPng(&load, dpi, profile);
}

HBITMAP LoadPngMemory(const void* data, size_t size, float* dpi)
{
    return LoadPngMemoryWithProfile(data, size, dpi, NULL);
}

HBITMAP LoadPngMemoryWithProfile(const void* data, size_t size, float* dpi, ColourProfile* profile)
{
    // 1. The bytes, read from the front.
    if (profile)
        *profile = ColourProfile();
    if (!data)
        return NULL;
    PngMemorySource source = {(const BYTE*)data, size, 0};
    PngLoad load = {};
    load.memory = &source;
    return LoadPng(&load, dpi, profile);
}

// The load from the file or the bytes that load names; closes the file.
static HBITMAP LoadPng(PngLoad* source, float* dpi, ColourProfile* profile)
{
    PngLoad& load = *source;
    ColourProfile kept = {};
    load.profile = profile ? &kept : NULL;

    // 2.-4. libpng's structures with the codec's error and warning handlers.
    int ok = 0;
    load.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, PngError, PngWarning);
    if (load.png) {
        load.info = png_create_info_struct(load.png);
        if (load.info)
            ok = ReadPng(&load);
    }

    // 12.-14. Release everything but a finished bitmap.
    if (load.png)
        png_destroy_read_struct(&load.png, load.info ? &load.info : NULL, NULL);
    if (load.file)
        fclose(load.file);
    if (load.rows)
        HeapFree(GetProcessHeap(), 0, load.rows);
    if (!ok) {
        if (load.bitmap)
            DeleteObject(load.bitmap);
        FreeColourProfile(&kept);
        if (CodecCancelled(ThreadCodecProgress()))
            SetLastError(ERROR_CANCELLED);
        return NULL;
    }
    *dpi = load.dpi;
    if (profile)
        *profile = kept;
    return load.bitmap;
}

static BOOL WritePngStream(FILE* file, void* context);
static BOOL WritePngSink(PngSave* save);
static BOOL SavePng(const char* path, PngMemorySink* memory, HBITMAP bitmap, float dpi,
                    const ColourProfile* profile);

BOOL SavePngFile(const char* path, HBITMAP bitmap, float dpi)
{
    return SavePng(path, NULL, bitmap, dpi, NULL);
}

BOOL SavePngFileWithProfile(const char* path, HBITMAP bitmap, float dpi, const ColourProfile* profile)
{
    return SavePng(path, NULL, bitmap, dpi, profile);
}

HGLOBAL SavePngGlobal(HBITMAP bitmap, float dpi)
{
    return SavePngGlobalWithProfile(bitmap, dpi, NULL);
}

HGLOBAL SavePngGlobalWithProfile(HBITMAP bitmap, float dpi, const ColourProfile* profile)
{
    PngMemorySink sink = {};
    if (!SavePng(NULL, &sink, bitmap, dpi, profile)) {
        if (sink.memory)
            GlobalFree(sink.memory);
        return NULL;
    }
    // The block holds exactly the file.
    HGLOBAL exact = GlobalReAlloc(sink.memory, sink.size, GMEM_MOVEABLE);
    return exact ? exact : sink.memory;
}

// Writes bitmap as a PNG file at path, or into memory when memory is given.
static BOOL SavePng(const char* path, PngMemorySink* memory, HBITMAP bitmap, float dpi,
                    const ColourProfile* profile)
{
    // 1. The bitmap's geometry.
    BITMAP bm;
    if (GetObjectA(bitmap, sizeof(bm), &bm) != sizeof(bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return FALSE;

    // 2.-4. Its pixels as 24 or 32-bit rows, a band at a time; the first
    // band is read before any file is touched.
    int depth = bm.bmBitsPixel == 32 ? 32 : 24;
    BitmapBands rows;
    if (!OpenBitmapBands(&rows, bitmap, bm.bmWidth, bm.bmHeight, depth))
        return FALSE;

    // The buffers the image data is made in, before any file is touched.
    PngImageData image;
    if (!PngImageDataBegin(&image, bm.bmWidth, bm.bmHeight, depth)) {
        PngImageDataEnd(&image);
        CloseBitmapBands(&rows);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }

    // 5. A fresh file beside the target; the target itself stays untouched
    // until the whole picture is out (12.).
    PngSave save = {};
    save.rows = &rows;
    save.image = &image;
    save.width = bm.bmWidth;
    save.height = bm.bmHeight;
    save.depth = depth;
    save.dpi = dpi;
    save.profile = profile;
    save.memory = memory;
    BOOL ok = memory ? WritePngSink(&save) : SafeSaveStream(path, WritePngStream, &save);
    PngImageDataEnd(&image);
    CloseBitmapBands(&rows);
    return ok;
}

// 6.-11. libpng writes the file on the temporary file's stream.
static BOOL WritePngStream(FILE* file, void* context)
{
    PngSave& save = *(PngSave*)context;
    save.file = file;
    return WritePngSink(&save);
}

// 6.-11. libpng writes the file on the stream or into the memory of save.
static BOOL WritePngSink(PngSave* target)
{
    PngSave& save = *target;
    int ok = 0;
    if (save.file || save.memory) {
        save.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, PngError, PngWarning);
        if (save.png) {
            save.info = png_create_info_struct(save.png);
            if (save.info)
                ok = WritePng(&save);
            png_destroy_write_struct(&save.png, save.info ? &save.info : NULL);
        }
    }
    if (!ok && CodecCancelled(ThreadCodecProgress()))
        SetLastError(ERROR_CANCELLED);
    return ok;
}
