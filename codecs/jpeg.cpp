// JPEG (JFIF) files through libjpeg: greyscale, colour or inks (CMYK, YCCK)
// in, 24 bits out; scanlines travel in the bitmap's own B, G, R order.
#include "codecs/bitmapbands.h"
#include "codecs/codecs.h"
#include "codecs/messages.h"
#include "codecs/safesave.h"
#include "imaging/imaging.h"
#include "imaging/picturesize.h"

#include <setjmp.h>
#include <stdio.h>
#include <jpeglib.h>
#include <jerror.h>

namespace {

// A progressive file may hold many scans, each over the whole picture; no
// real encoder makes more than a few dozen.
static const int kMaxScans = 500;

// The most memory libjpeg may take for one picture (coefficient buffers of
// progressive and multi-scan files).
static const long kMaxJpegMemory = 512L << 20;

// libjpeg's standard error manager, whose fatal errors jump back to the
// codec instead of ending the program.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg's messages, in the library's wording, go to the codecs' message
// sink: a fatal error just before the jump back, a warning as it comes.
void JpegErrorExit(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    CodecMessage(CODEC_ERROR, "libjpeg", text);
    longjmp(((JpegError*)info->err)->jump, 1);
}

void JpegOutputMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    CodecMessage(CODEC_WARNING, "libjpeg", text);
}

// Refuses a file with more scans than any real picture has.
void JpegProgress(j_common_ptr info)
{
    if (info->is_decompressor && ((j_decompress_ptr)info)->input_scan_number > kMaxScans) {
        info->err->msg_code = JERR_NOTIMPL;
        (*info->err->error_exit)(info);
    }
}

struct JpegLoad {
    jpeg_decompress_struct info;
    JpegError error;
    jpeg_progress_mgr progress;
    FILE* file;
    HBITMAP bitmap;
    JSAMPROW* rows;  // one pointer per picture row, into the bitmap's pixels
    float dpi;
};

// One scanline of C, M, Y, K samples into a B, G, R row. Files with an Adobe
// marker store the inks inverted, as Photoshop writes them (255: no ink), so
// that R = C x K / 255; others store them plainly, R = (255 - C)(255 - K) / 255.
// Each quotient is rounded to the nearest ((n + 127) / 255 equals n / 255 +
// 0.5 truncated, as no n / 255 ends in exactly a half).
void CmykToBgr(const JSAMPLE* cmyk, JDIMENSION width, BOOL inverted, JSAMPLE* bgr)
{
    for (JDIMENSION x = 0; x < width; x++, cmyk += 4, bgr += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = (JSAMPLE)((y * k + 127) / 255);
        bgr[1] = (JSAMPLE)((m * k + 127) / 255);
        bgr[2] = (JSAMPLE)((c * k + 127) / 255);
    }
}

// Decodes the open file into a new DIB section. Returns 1 on success, 0 when
// the file is refused or libjpeg reports a fatal error (it jumps back here).
int ReadJpeg(JpegLoad* load)
{
    if (setjmp(load->error.jump))
        return 0;

    // 2. The decompressor, kept within sane memory and scan counts.
    jpeg_create_decompress(&load->info);
    load->info.mem->max_memory_to_use = kMaxJpegMemory;
    load->progress.progress_monitor = JpegProgress;
    load->info.progress = &load->progress;

    // 3. Header and start. Greyscale, YCbCr and RGB files all come out as
    // B, G, R scanlines; CMYK and YCCK files as C, M, Y, K ones, turned into
    // B, G, R here; anything else is refused.
    jpeg_stdio_src(&load->info, load->file);
    jpeg_read_header(&load->info, TRUE);
    const BOOL inks = load->info.jpeg_color_space == JCS_CMYK || load->info.jpeg_color_space == JCS_YCCK;
    if (!inks && load->info.out_color_space != JCS_RGB && load->info.out_color_space != JCS_GRAYSCALE)
        return 0;
    if (!PictureSizeAllowed(load->info.image_width, load->info.image_height))
        return 0;
    load->info.out_color_space = inks ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&load->info);
    if (load->info.output_components != (inks ? 4 : 3))
        return 0;

    // 4. Resolution from the JFIF header.
    if (load->info.density_unit == 1)
        load->dpi = load->info.X_density;
    else if (load->info.density_unit == 2)
        load->dpi = (float)(load->info.X_density * 2.54);
    else
        load->dpi = 0;

    // 5.-6. The bitmap, bottom-up, and its rows from the top of the picture
    // down for the decoder.
    JDIMENSION width = load->info.output_width, height = load->info.output_height;
    BITMAPINFOHEADER header;
    FillDibHeader(&header, (LONG)width, (LONG)height, 24);
    size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    header.biSizeImage = (DWORD)(stride * height);
    void* bits = NULL;
    load->bitmap = CreateDIBSection(NULL, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!load->bitmap)
        return 0;
    load->rows = (JSAMPROW*)HeapAlloc(GetProcessHeap(), 0, height * sizeof(JSAMPROW));
    if (!load->rows)
        return 0;
    for (JDIMENSION y = 0; y < height; y++)
        load->rows[y] = (JSAMPROW)bits + (size_t)(height - 1 - y) * stride;

    // 7. The scanlines, straight into the bitmap; ink scanlines through a
    // row of their own.
    if (inks) {
        JSAMPARRAY cmyk = (*load->info.mem->alloc_sarray)((j_common_ptr)&load->info, JPOOL_IMAGE,
                                                          width * 4, 1);
        const BOOL inverted = load->info.saw_Adobe_marker;
        while (load->info.output_scanline < height) {
            JDIMENSION done = load->info.output_scanline;
            if (jpeg_read_scanlines(&load->info, cmyk, 1) == 0)
                return 0;
            CmykToBgr(cmyk[0], width, inverted, load->rows[done]);
        }
    }
    while (load->info.output_scanline < height) {
        JDIMENSION done = load->info.output_scanline;
        if (jpeg_read_scanlines(&load->info, load->rows + done, height - done) == 0)
            return 0;
    }

    // 8. The rest of the file.
    jpeg_finish_decompress(&load->info);
    return 1;
}

struct JpegSave {
    jpeg_compress_struct info;
    JpegError error;
    FILE* file;
    BitmapBands* rows;   // the bitmap's 24-bit rows, read a band at a time
    JDIMENSION width, height;
    int quality;
    BOOL progressive;
    float dpi;
};

// Compresses the picture into the open file. Returns 1 when every scanline
// was written, 0 when libjpeg reported a fatal error (a failed write among
// them) or a band of rows could not be read.
int WriteJpeg(JpegSave* save)
{
    if (setjmp(save->error.jump))
        return 0;

    // 3. The compressor on the stream.
    jpeg_create_compress(&save->info);
    jpeg_stdio_dest(&save->info, save->file);

    // 4. B, G, R input; everything else as the library sets it by default.
    save->info.image_width = save->width;
    save->info.image_height = save->height;
    save->info.input_components = 3;
    save->info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&save->info);

    // 5. The resolution in dots per inch, when there is one the field holds;
    // otherwise the default aspect ratio of 1 × 1.
    if (save->dpi != 0) {
        double density = save->dpi + 0.5;
        if (density >= 1 && density < 65536) {
            save->info.density_unit = 1;
            save->info.X_density = save->info.Y_density = (UINT16)density;
        }
    }

    // 6.-7. Quality with baseline tables, progressive when asked.
    jpeg_set_quality(&save->info, save->quality, TRUE);
    if (save->progressive)
        jpeg_simple_progression(&save->info);
    jpeg_start_compress(&save->info, TRUE);

    // 9. The top of the picture first.
    while (save->info.next_scanline < save->height) {
        JSAMPROW row = (JSAMPROW)BitmapRowFromTop(save->rows, save->info.next_scanline);
        if (!row)
            return 0;
        jpeg_write_scanlines(&save->info, &row, 1);
    }

    // 10. Trailer and flush.
    jpeg_finish_compress(&save->info);
    return 1;
}

}  // namespace

HBITMAP LoadJpegFile(const char* path, float* dpi)
{
    // 1. The file.
    JpegLoad load = {};
    load.file = fopen(path, "rb");
    if (!load.file)
        return NULL;

    // 2.-8. libjpeg decodes it.
    load.info.err = jpeg_std_error(&load.error.manager);
    load.error.manager.error_exit = JpegErrorExit;
    load.error.manager.output_message = JpegOutputMessage;
    int ok = ReadJpeg(&load);

    // Release everything but a finished bitmap.
    jpeg_destroy_decompress(&load.info);
    fclose(load.file);
    if (load.rows)
        HeapFree(GetProcessHeap(), 0, load.rows);
    if (!ok) {
        if (load.bitmap)
            DeleteObject(load.bitmap);
        return NULL;
    }
    *dpi = load.dpi;
    return load.bitmap;
}

static BOOL WriteJpegStream(FILE* file, void* context);

BOOL SaveJpegFile(const char* path, HBITMAP bitmap, int quality, BOOL progressive, float dpi)
{
    // 1. The bitmap's geometry.
    BITMAP bm;
    if (GetObjectA(bitmap, sizeof(bm), &bm) != sizeof(bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return FALSE;

    // 8. Its pixels as 24-bit rows (alpha dropped), a band at a time; the
    // first band is read before any file is touched.
    BitmapBands rows;
    if (!OpenBitmapBands(&rows, bitmap, bm.bmWidth, bm.bmHeight, 24))
        return FALSE;

    // 2. A fresh file beside the target; the target itself stays untouched
    // until the whole picture is out.
    JpegSave save = {};
    save.rows = &rows;
    save.width = bm.bmWidth;
    save.height = bm.bmHeight;
    save.quality = quality;
    save.progressive = progressive;
    save.dpi = dpi;
    BOOL ok = SafeSaveStream(path, WriteJpegStream, &save);
    CloseBitmapBands(&rows);
    return ok;
}

// 3.-10. libjpeg writes the file on the temporary file's stream.
static BOOL WriteJpegStream(FILE* file, void* context)
{
    JpegSave& save = *(JpegSave*)context;
    save.file = file;
    save.info.err = jpeg_std_error(&save.error.manager);
    save.error.manager.error_exit = JpegErrorExit;
    save.error.manager.output_message = JpegOutputMessage;
    int ok = WriteJpeg(&save);
    jpeg_destroy_compress(&save.info);
    return ok;
}
