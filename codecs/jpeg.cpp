// JPEG (JFIF) files through libjpeg: greyscale, colour or inks (CMYK, YCCK)
// in, 24 bits out, turned upright as the file's EXIF orientation says;
// scanlines travel in the bitmap's own B, G, R order.
#include "codecs/bitmapbands.h"
#include "codecs/codecs.h"
#include "codecs/exif.h"
#include "codecs/jpegmemory.h"
#include "codecs/messages.h"
#include "codecs/progress.h"
#include "codecs/resolution.h"
#include "codecs/safesave.h"
#include "imaging/imaging.h"
#include "imaging/picturesize.h"
#include "imaging/workers.h"

#include <limits.h>
#include <stdlib.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <jpeglib.h>
#include <jerror.h>

namespace {

// A progressive file may hold many scans, each over the whole picture; no
// real encoder makes more than a few dozen.
static const int kMaxScans = 500;

// libjpeg's standard error manager, whose fatal errors jump back to the
// codec instead of ending the program.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg's messages go to the codecs' message sink: a fatal error just
// before the jump back, a warning as it comes. They keep the library's
// wording, except where a picture needs more memory than libjpeg may have
// or can get: that is said as such, with the picture's size.
void JpegErrorExit(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX + 64];
    const int code = info->err->msg_code;
    if (info->is_decompressor && (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY)) {
        j_decompress_ptr d = (j_decompress_ptr)info;
        _snprintf(text, sizeof text, "%s (%u x %u pixels)",
                  code == JERR_NO_BACKING_STORE ? "the picture is too large to decode"
                                                : "not enough memory to decode the picture",
                  (unsigned)d->image_width, (unsigned)d->image_height);
        text[sizeof text - 1] = '\0';
    } else {
        (*info->err->format_message)(info, text);
    }
    CodecMessage(CODEC_ERROR, "libjpeg", text);
    longjmp(((JpegError*)info->err)->jump, 1);
}

void JpegOutputMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    CodecMessage(CODEC_WARNING, "libjpeg", text);
}

// A Cancel ends the work at libjpeg's next report of its progress (also
// within the passes a progressive file takes before any scanline), jumping
// back as a fatal error does, with no message.
void JpegStopWhenCancelled(j_common_ptr info)
{
    if (CodecCancelled(ThreadCodecProgress()))
        longjmp(((JpegError*)info->err)->jump, 1);
}

// Refuses a file with more scans than any real picture has.
void JpegProgress(j_common_ptr info)
{
    if (info->is_decompressor && ((j_decompress_ptr)info)->input_scan_number > kMaxScans) {
        info->err->msg_code = JERR_NOTIMPL;
        (*info->err->error_exit)(info);
    }
    JpegStopWhenCancelled(info);
}

struct JpegLoad {
    jpeg_decompress_struct info;
    JpegError error;
    jpeg_progress_mgr progress;
    FILE* file;
    BOOL sawExif;      // the first EXIF block has been read
    int orientation;   // 1 to 8, from it
    HBITMAP bitmap;
    BYTE* bits;        // the bitmap's pixels, bottom-up rows of stride bytes
    size_t stride;
    JDIMENSION uprightHeight;
    JSAMPROW* rows;    // one band of stored rows
    JSAMPLE* band;     // where they are decoded, unless straight into the bitmap
    float dpi;
    ColourProfile* profile;  // receives the ICC profile; NULL: not wanted
};

// Reads count bytes of the marker segment being read into to, or skips
// them (to NULL). FALSE when the source suspends, which the stdio source
// never does: at the end of the file it supplies an end marker and warns.
BOOL ReadSegmentBytes(j_decompress_ptr info, BYTE* to, size_t count)
{
    jpeg_source_mgr* source = info->src;
    while (count > 0) {
        if (source->bytes_in_buffer == 0 && !(*source->fill_input_buffer)(info))
            return FALSE;
        size_t n = source->bytes_in_buffer < count ? source->bytes_in_buffer : count;
        if (to) {
            memcpy(to, source->next_input_byte, n);
            to += n;
        }
        source->next_input_byte += n;
        source->bytes_in_buffer -= n;
        count -= n;
    }
    return TRUE;
}

// libjpeg's reader of APP1 segments: the first EXIF block gives the
// orientation; every other APP1 segment (XMP, a second EXIF block) is
// skipped unread.
boolean ReadApp1(j_decompress_ptr info)
{
    JpegLoad* load = (JpegLoad*)info->client_data;
    BYTE length[2];
    if (!ReadSegmentBytes(info, length, sizeof length))
        return FALSE;
    const size_t stated = (size_t)(length[0] << 8 | length[1]);
    const size_t size = stated > sizeof length ? stated - sizeof length : 0;
    BYTE mark[6];
    if (load->sawExif || size < sizeof mark)
        return ReadSegmentBytes(info, NULL, size);
    if (!ReadSegmentBytes(info, mark, sizeof mark))
        return FALSE;
    if (!IsExifBlock(mark, sizeof mark))
        return ReadSegmentBytes(info, NULL, size - sizeof mark);
    BYTE* block = (BYTE*)(*info->mem->alloc_small)((j_common_ptr)info, JPOOL_IMAGE, size);
    memcpy(block, mark, sizeof mark);
    if (!ReadSegmentBytes(info, block + sizeof mark, size - sizeof mark))
        return FALSE;
    load->sawExif = TRUE;
    load->orientation = ExifOrientation(block, size);
    return TRUE;
}

// Whether the APP2 segment is a piece of an ICC profile, by its mark.
BOOL IsIccSegment(const jpeg_saved_marker_ptr marker)
{
    static const char kMark[12] = "ICC_PROFILE";  // with its NUL
    return marker->marker == JPEG_APP0 + 2 && marker->data_length >= 14 &&
           memcmp(marker->data, kMark, sizeof kMark) == 0;
}

// The ICC profile from the saved APP2 segments, put together in the order
// of their sequence numbers, into load->profile when it is carried. One
// whose pieces are missing, doubled or numbered beyond their count is
// dropped (libjpeg warns), as is one whose pieces add up to more than any
// profile is allowed, before anything is allocated for it.
void ReadIccProfile(JpegLoad* load)
{
    unsigned long long total = 0;
    for (jpeg_saved_marker_ptr marker = load->info.marker_list; marker; marker = marker->next) {
        if (IsIccSegment(marker))
            total += marker->data_length - 14;
    }
    if (total == 0 || total > COLOUR_PROFILE_MAX)
        return;
    JOCTET* data = NULL;
    unsigned int size = 0;
    if (jpeg_read_icc_profile(&load->info, &data, &size))
        KeepColourProfile(load->profile, data, size);
    free(data);
}

// One pixel of the stored picture into the bitmap: B, G, R as it is, or
// C, M, Y, K inks. Every CMYK and YCCK JPEG holds its inks inverted, as
// Photoshop writes them (255: no ink), with an Adobe marker or without
// one, as other readers take them: R = C x K / 255 and so on, rounded to
// the nearest ((n + 127) / 255 equals n / 255 + 0.5 truncated, as no
// n / 255 ends in exactly a half).
inline void PutPixel(BYTE* to, const JSAMPLE* from, int components)
{
    if (components == 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    } else {
        const unsigned k = from[3];
        to[0] = (BYTE)((from[2] * k + 127) / 255);
        to[1] = (BYTE)((from[1] * k + 127) / 255);
        to[2] = (BYTE)((from[0] * k + 127) / 255);
    }
}

// One band of decoded stored rows on its way into the bitmap.
struct BandJob {
    const JpegLoad* load;
    OrientationPlacement place;
    JDIMENSION width, height;  // of the stored picture
    JDIMENSION top, count;     // the band: stored rows [top, top + count)
    int components;            // 3: B, G, R; 4: C, M, Y, K
    int pieces;                // how many pieces of work it is cut into
};

inline BYTE* BitmapRow(const JpegLoad* load, JDIMENSION uprightY)
{
    return load->bits + (size_t)(load->uprightHeight - 1 - uprightY) * load->stride;
}

// Stored rows that stay rows: each to its row of the bitmap, right to left
// when mirrored. A row decoded straight into the bitmap is mirrored in place.
void PlaceRows(void* context, int piece)
{
    const BandJob& job = *(const BandJob*)context;
    const JDIMENSION first = (JDIMENSION)BandStart((int)job.count, job.pieces, piece);
    const JDIMENSION end = (JDIMENSION)BandStart((int)job.count, job.pieces, piece + 1);
    for (JDIMENSION i = first; i < end; i++) {
        const JDIMENSION y = job.top + i;
        BYTE* to = BitmapRow(job.load, job.place.backwardRows ? job.height - 1 - y : y);
        const JSAMPLE* from = job.load->rows[i];
        if (from == to) {
            for (JDIMENSION left = 0, right = job.width - 1; left < right; left++, right--) {
                BYTE* a = to + (size_t)left * 3;
                BYTE* b = to + (size_t)right * 3;
                for (int c = 0; c < 3; c++) {
                    BYTE t = a[c];
                    a[c] = b[c];
                    b[c] = t;
                }
            }
            continue;
        }
        for (JDIMENSION x = 0; x < job.width; x++) {
            const JDIMENSION column = job.place.backwardColumns ? job.width - 1 - x : x;
            PutPixel(to + (size_t)column * 3, from + (size_t)x * job.components, job.components);
        }
    }
}

// Stored rows that become columns: each piece fills a run of the bitmap's
// rows, each of them from one stored column, across the band's rows.
void PlaceColumns(void* context, int piece)
{
    const BandJob& job = *(const BandJob*)context;
    const JDIMENSION first = (JDIMENSION)BandStart((int)job.width, job.pieces, piece);
    const JDIMENSION end = (JDIMENSION)BandStart((int)job.width, job.pieces, piece + 1);
    for (JDIMENSION y = first; y < end; y++) {
        BYTE* to = BitmapRow(job.load, y);
        const size_t from = (size_t)(job.place.backwardColumns ? job.width - 1 - y : y) * job.components;
        for (JDIMENSION i = 0; i < job.count; i++) {
            const JDIMENSION stored = job.top + i;
            const JDIMENSION x = job.place.backwardRows ? job.height - 1 - stored : stored;
            PutPixel(to + (size_t)x * 3, job.load->rows[i] + from, job.components);
        }
    }
}

// Decodes the open file into a new DIB section. Returns 1 on success, 0 when
// the file is refused or libjpeg reports a fatal error (it jumps back here).
int ReadJpeg(JpegLoad* load)
{
    if (setjmp(load->error.jump))
        return 0;

    // 2. The decompressor, kept within sane scan counts, reading the
    //    orientation from the EXIF block.
    jpeg_create_decompress(&load->info);
    load->info.client_data = load;
    load->progress.progress_monitor = JpegProgress;
    load->info.progress = &load->progress;
    load->orientation = 1;
    jpeg_set_marker_processor(&load->info, JPEG_APP0 + 1, ReadApp1);
    if (load->profile)
        jpeg_save_markers(&load->info, JPEG_APP0 + 2, 0xFFFF);

    // 3. Header. Greyscale, YCbCr and RGB files all come out as B, G, R
    //    scanlines; CMYK and YCCK files as C, M, Y, K ones, turned into
    //    B, G, R here; anything else is refused. libjpeg may take the memory
    //    the picture needs.
    jpeg_stdio_src(&load->info, load->file);
    jpeg_read_header(&load->info, TRUE);
    const BOOL inks = load->info.jpeg_color_space == JCS_CMYK || load->info.jpeg_color_space == JCS_YCCK;
    if (!inks && load->info.out_color_space != JCS_RGB && load->info.out_color_space != JCS_GRAYSCALE)
        return 0;
    if (!PictureSizeAllowed(load->info.image_width, load->info.image_height)) {
        CodecPictureTooLarge(load->info.image_width, load->info.image_height);
        return 0;
    }
    load->info.out_color_space = inks ? JCS_CMYK : JCS_EXT_BGR;
    load->info.mem->max_memory_to_use = JpegMemoryCap(&load->info);

    // 3a. The colour profile, when it is wanted.
    if (load->profile)
        ReadIccProfile(load);

    // 4. Resolution from the JFIF header.
    if (load->info.density_unit == 1)
        load->dpi = load->info.X_density;
    else if (load->info.density_unit == 2)
        load->dpi = DpiFromDotsPerCentimetre(load->info.X_density);
    else
        load->dpi = 0;

    // 5.-6. The upright bitmap, bottom-up, made before libjpeg takes its
    //    own memory (the largest block first), and a band of rows to decode
    //    into: the bitmap's own rows when they need no turning or inks.
    const OrientationPlacement place = PlaceOrientation(load->orientation);
    const JDIMENSION width = load->info.image_width, height = load->info.image_height;
    const JDIMENSION uprightWidth = place.transposed ? height : width;
    load->uprightHeight = place.transposed ? width : height;
    BITMAPINFOHEADER header;
    FillDibHeader(&header, (LONG)uprightWidth, (LONG)load->uprightHeight, 24);
    load->stride = (size_t)DibRowBytes(uprightWidth, 24);
    header.biSizeImage = (DWORD)(load->stride * load->uprightHeight);
    void* bits = NULL;
    load->bitmap = CreateDIBSection(NULL, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!load->bitmap)
        return 0;
    load->bits = (BYTE*)bits;
    const int components = inks ? 4 : 3;
    const BOOL straight = !inks && !place.transposed;
    const size_t storedStride = (size_t)width * components;
    JDIMENSION bandRows = straight ? height : BandRows(storedStride);
    if (bandRows > height)
        bandRows = height;
    load->rows = (JSAMPROW*)HeapAlloc(GetProcessHeap(), 0, (size_t)bandRows * sizeof(JSAMPROW));
    if (!load->rows)
        return 0;
    if (!straight) {
        load->band = (JSAMPLE*)HeapAlloc(GetProcessHeap(), 0, (size_t)bandRows * storedStride);
        if (!load->band)
            return 0;
    }

    jpeg_start_decompress(&load->info);
    if (load->info.output_components != components || load->info.output_width != width ||
        load->info.output_height != height)
        return 0;

    // 7. The scanlines, a band at a time, from the top of the stored picture
    //    down; each band then goes to its place (on the worker threads).
    //    Every scanline read counts as done.
    CodecProgress* progress = ThreadCodecProgress();
    if (progress)
        progress->total = (LONG)height;
    BandJob job = {load, place, width, height, 0, 0, components, 1};
    for (JDIMENSION top = 0; top < height; top += job.count) {
        job.top = top;
        job.count = height - top < bandRows ? height - top : bandRows;
        for (JDIMENSION i = 0; i < job.count; i++) {
            const JDIMENSION y = top + i;
            load->rows[i] = straight ? BitmapRow(load, place.backwardRows ? height - 1 - y : y)
                                     : load->band + i * storedStride;
        }
        for (JDIMENSION done = 0; done < job.count;) {
            JDIMENSION read = jpeg_read_scanlines(&load->info, load->rows + done, job.count - done);
            if (read == 0)
                return 0;
            done += read;
            AddCodecProgress(progress, (LONG)read);
        }
        if (place.transposed) {
            job.pieces = BandCount((int)width, 64);
            RunWork(job.pieces, PlaceColumns, &job);
        } else if (!straight || place.backwardColumns) {
            job.pieces = BandCount((int)job.count, 16);
            RunWork(job.pieces, PlaceRows, &job);
        }
    }

    // 8. The rest of the file.
    jpeg_finish_decompress(&load->info);
    return 1;
}

struct JpegSave {
    jpeg_compress_struct info;
    JpegError error;
    jpeg_progress_mgr progress;
    FILE* file;
    BitmapBands* rows;   // the bitmap's 24-bit rows, read a band at a time
    JDIMENSION width, height;
    int quality;
    BOOL progressive;
    float dpi;
    const ColourProfile* profile;  // NULL or empty: none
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
    save->progress.progress_monitor = JpegStopWhenCancelled;
    save->info.progress = &save->progress;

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

    // 7a. The colour profile, cut into APP2 segments, when there is one.
    if (HasColourProfile(save->profile))
        jpeg_write_icc_profile(&save->info, save->profile->data, save->profile->size);

    // 9. The top of the picture first; every scanline counts as done.
    CodecProgress* progress = ThreadCodecProgress();
    if (progress)
        progress->total = (LONG)save->height;
    while (save->info.next_scanline < save->height) {
        JSAMPROW row = (JSAMPROW)BitmapRowFromTop(save->rows, save->info.next_scanline);
        if (!row)
            return 0;
        jpeg_write_scanlines(&save->info, &row, 1);
        AddCodecProgress(progress, 1);
    }

    // 10. Trailer and flush.
    jpeg_finish_compress(&save->info);
    return 1;
}

}  // namespace

unsigned long long JpegCoefficientBytes(const jpeg_decompress_struct* info)
{
    unsigned long long bytes = 0;
    for (int c = 0; c < info->num_components; c++) {
        const jpeg_component_info& component = info->comp_info[c];
        const unsigned long long h = component.h_samp_factor, v = component.v_samp_factor;
        const unsigned long long across = (component.width_in_blocks + h - 1) / h * h;
        const unsigned long long down = (component.height_in_blocks + v - 1) / v * v;
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes;
}

long JpegMemoryCap(const jpeg_decompress_struct* info)
{
    const unsigned long long cap = JpegCoefficientBytes(info) + kJpegWorkingMemory;
    return cap > (unsigned long long)LONG_MAX ? 0 : (long)cap;
}

HBITMAP LoadJpegFile(const char* path, float* dpi)
{
    return LoadJpegFileWithProfile(path, dpi, NULL);
}

HBITMAP LoadJpegFileWithProfile(const char* path, float* dpi, ColourProfile* profile)
{
    // 1. The file.
    if (profile)
        *profile = ColourProfile();
    ColourProfile kept = {};
    JpegLoad load = {};
    load.profile = profile ? &kept : NULL;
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
    if (load.band)
        HeapFree(GetProcessHeap(), 0, load.band);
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

static BOOL WriteJpegStream(FILE* file, void* context);

BOOL SaveJpegFile(const char* path, HBITMAP bitmap, int quality, BOOL progressive, float dpi)
{
    return SaveJpegFileWithProfile(path, bitmap, quality, progressive, dpi, NULL);
}

BOOL SaveJpegFileWithProfile(const char* path, HBITMAP bitmap, int quality, BOOL progressive, float dpi,
                             const ColourProfile* profile)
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
    save.profile = profile;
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
    if (!ok && CodecCancelled(ThreadCodecProgress()))
        SetLastError(ERROR_CANCELLED);
    return ok;
}
