// A PNG's image data: rows converted, filtered and deflated a chunk at a
// time on the worker threads, written in order by libpng.
#include "codecs/pngdeflate.h"

#include "codecs/chunkplan.h"
#include "codecs/messages.h"
#include "codecs/progress.h"
#include "codecs/resolution.h"
#include "imaging/workers.h"

#include <string.h>
#include <zlib.h>

// Filtered bytes a chunk holds at least (but for the picture's last chunk).
// Every chunk ends a deflate block early and its compressor starts afresh
// but for the window; at this size that costs about 0.2 % of the file.
static const unsigned long long kChunkBytes = 512u << 10;
// Filtered bytes of the chunks handled at once: enough chunks for every
// core to have a few.
static const unsigned long long kGroupBytes = 32u << 20;
// The deflate window: the data before a chunk that primes its compressor.
static const size_t kWindow = 32768;
// How libpng's default writer deflates filtered rows: zlib's default level
// (6), a 32 KB window, 8 for memLevel, and Z_FILTERED, which leaves the
// short matches of filtered bytes to the Huffman codes; on noisy pictures
// the default strategy makes files about a tenth larger.
static const int kLevel = Z_DEFAULT_COMPRESSION;
static const int kWindowBits = 15;
static const int kMemLevel = 8;
static const int kStrategy = Z_FILTERED;
// The largest buffer made here.
static const unsigned long long kMaxBuffer = 1u << 30;

struct PngChunk {
    BYTE* out;            // the chunk's deflated bytes
    size_t outCapacity;
    size_t outBytes;
    uLong adler;          // of its filtered bytes
    int ok;
};

namespace {

// What one group's work sees.
struct PngGroup {
    PngImageData* data;
    DWORD firstRow;       // of the group, from the top of the picture
    DWORD rowCount;
    int chunkCount;
    DWORD firstChunk;     // of the group, counted from the picture's first
    DWORD lastChunk;      // the picture's last chunk
    size_t history;       // filtered bytes kept just before the group (at most kWindow)
    CodecProgress* progress;  // counts the rows of every chunk deflated; NULL: none
};

inline unsigned Cost(unsigned v)
{
    return v < 128 ? v : 256 - v;
}

inline int Paeth(int a, int b, int c)
{
    int pa = b - c, pb = a - c;
    int pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    return (pa <= pb && pa <= pc) ? a : (pb <= pc) ? b : c;
}

// The rows of chunk index of the group: [*first, *first + *count) of the group.
void ChunkRows(const PngGroup* group, int index, DWORD* first, DWORD* count)
{
    DWORD start = (DWORD)index * group->data->chunkRows;
    DWORD left = group->rowCount - start;
    *first = start;
    *count = left < group->data->chunkRows ? left : group->data->chunkRows;
}

// 1. B, G, R(, A) become R, G, B(, A), in place.
void ConvertChunk(void* context, int index)
{
    const PngGroup* group = (const PngGroup*)context;
    const PngImageData* data = group->data;
    if (CodecCancelled(group->progress))
        return;
    DWORD first, count;
    ChunkRows(group, index, &first, &count);
    BYTE* p = data->rows + (size_t)(first + 1) * data->rowBytes;
    BYTE* end = p + (size_t)count * data->rowBytes;
    for (; p < end; p += data->pixelBytes) {
        BYTE blue = p[0];
        p[0] = p[2];
        p[2] = blue;
    }
}

// 2. Every row filtered, each after the converted row above it.
void FilterChunk(void* context, int index)
{
    const PngGroup* group = (const PngGroup*)context;
    const PngImageData* data = group->data;
    if (CodecCancelled(group->progress))
        return;
    DWORD first, count;
    ChunkRows(group, index, &first, &count);
    for (DWORD i = first; i < first + count; i++) {
        const BYTE* row = data->rows + (size_t)(i + 1) * data->rowBytes;
        BYTE* out = data->filtered + kWindow + (size_t)i * (data->rowBytes + 1);
        FilterPngRow(row, row - data->rowBytes, data->rowBytes, data->pixelBytes, out);
    }
}

// 3. The chunk deflated on its own: zlib's header before the picture's first
// chunk, primed with the window before any other, a sync flush after every
// chunk but the picture's last, which finishes the stream.
void DeflateChunk(void* context, int index)
{
    const PngGroup* group = (const PngGroup*)context;
    const PngImageData* data = group->data;
    PngChunk* chunk = &data->chunks[index];
    DWORD first, count;
    ChunkRows(group, index, &first, &count);
    const DWORD number = group->firstChunk + (DWORD)index;
    BYTE* in = data->filtered + kWindow + (size_t)first * (data->rowBytes + 1);
    const size_t inBytes = (size_t)count * (data->rowBytes + 1);
    chunk->ok = 0;
    chunk->outBytes = 0;
    if (CodecCancelled(group->progress))
        return;
    chunk->adler = adler32(adler32(0, NULL, 0), in, (uInt)inBytes);

    z_stream stream;
    memset(&stream, 0, sizeof(stream));
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, number == 0 ? kWindowBits : -kWindowBits, kMemLevel,
                     kStrategy) != Z_OK)
        return;
    int ok = 1;
    if (number > 0) {
        size_t before = group->history + (size_t)first * (data->rowBytes + 1);
        size_t window = before < kWindow ? before : kWindow;
        ok = deflateSetDictionary(&stream, in - window, (uInt)window) == Z_OK;
    }
    const int flush = number == group->lastChunk ? Z_FINISH : Z_SYNC_FLUSH;
    stream.next_in = in;
    stream.avail_in = (uInt)inBytes;
    stream.next_out = chunk->out;
    stream.avail_out = (uInt)chunk->outCapacity;
    if (ok) {
        int result = deflate(&stream, flush);
        // The output has room for the worst case: all is done in one call.
        ok = flush == Z_FINISH ? result == Z_STREAM_END : (result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0);
    }
    chunk->outBytes = chunk->outCapacity - stream.avail_out;
    deflateEnd(&stream);
    chunk->ok = ok;
    if (ok)
        AddCodecProgress(group->progress, (LONG)count);
}

}  // namespace

void FilterPngRow(const BYTE* row, const BYTE* above, size_t rowBytes, size_t pixelBytes, BYTE* out)
{
    // 1. A row so long that the sums could overflow is not filtered.
    if (rowBytes >= (size_t)-1 / 128) {
        out[0] = 0;
        memcpy(out + 1, row, rowBytes);
        return;
    }

    // 2. The five sums in one pass.
    size_t sums[5] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < rowBytes; i++) {
        int x = row[i], b = above[i];
        int a = i >= pixelBytes ? row[i - pixelBytes] : 0;
        int c = i >= pixelBytes ? above[i - pixelBytes] : 0;
        sums[0] += Cost((unsigned)x);
        sums[1] += Cost((unsigned)(x - a) & 0xFF);
        sums[2] += Cost((unsigned)(x - b) & 0xFF);
        sums[3] += Cost((unsigned)(x - ((a + b) >> 1)) & 0xFF);
        sums[4] += Cost((unsigned)(x - Paeth(a, b, c)) & 0xFF);
    }
    int best = 0;
    for (int f = 1; f < 5; f++)
        if (sums[f] < sums[best])
            best = f;

    // 3. The row through the chosen filter.
    out[0] = (BYTE)best;
    BYTE* o = out + 1;
    switch (best) {
    case 0:
        memcpy(o, row, rowBytes);
        break;
    case 1:
        for (size_t i = 0; i < rowBytes; i++)
            o[i] = (BYTE)(row[i] - (i >= pixelBytes ? row[i - pixelBytes] : 0));
        break;
    case 2:
        for (size_t i = 0; i < rowBytes; i++)
            o[i] = (BYTE)(row[i] - above[i]);
        break;
    case 3:
        for (size_t i = 0; i < rowBytes; i++)
            o[i] = (BYTE)(row[i] - (((i >= pixelBytes ? row[i - pixelBytes] : 0) + above[i]) >> 1));
        break;
    default:
        for (size_t i = 0; i < rowBytes; i++) {
            int a = i >= pixelBytes ? row[i - pixelBytes] : 0;
            int c = i >= pixelBytes ? above[i - pixelBytes] : 0;
            o[i] = (BYTE)(row[i] - Paeth(a, above[i], c));
        }
        break;
    }
}

BOOL PngImageDataBegin(PngImageData* data, DWORD width, DWORD height, int depth)
{
    memset(data, 0, sizeof(*data));
    if (width == 0 || height == 0 || (depth != 24 && depth != 32))
        return FALSE;

    // 1. The sizes, each checked before anything is allocated.
    const unsigned long long pixelBytes = depth / 8;
    const unsigned long long rowBytes = pixelBytes * width;
    if (rowBytes + 1 > kMaxBuffer)
        return FALSE;
    // Rows of the filtered stream: the filter byte and the row.
    const ChunkPlan plan = PlanChunks(rowBytes + 1, height, kChunkBytes, kGroupBytes);
    const unsigned long long chunkRows = plan.chunkRows, groupChunks = plan.groupChunks, groupRows = plan.groupRows;
    const unsigned long long chunkBytes = chunkRows * (rowBytes + 1);
    const unsigned long long rowsBytes = (groupRows + 1) * rowBytes;
    const unsigned long long filteredBytes = kWindow + groupRows * (rowBytes + 1);
    const unsigned long long outCapacity =
        chunkBytes + (chunkBytes >> 12) + (chunkBytes >> 14) + (chunkBytes >> 25) + 13 + 64;
    if (rowsBytes > kMaxBuffer || filteredBytes > kMaxBuffer || outCapacity > kMaxBuffer ||
        groupChunks * outCapacity > kMaxBuffer)
        return FALSE;

    data->width = width;
    data->height = height;
    data->depth = depth;
    data->pixelBytes = (size_t)pixelBytes;
    data->rowBytes = (size_t)rowBytes;
    data->chunkRows = (DWORD)chunkRows;
    data->groupChunks = (DWORD)groupChunks;

    // 2. The buffers; the row above the picture's first is all zeros.
    HANDLE heap = GetProcessHeap();
    data->rows = (BYTE*)HeapAlloc(heap, 0, (SIZE_T)rowsBytes);
    data->filtered = (BYTE*)HeapAlloc(heap, 0, (SIZE_T)filteredBytes);
    data->chunks = (PngChunk*)HeapAlloc(heap, HEAP_ZERO_MEMORY, (SIZE_T)(groupChunks * sizeof(PngChunk)));
    if (!data->rows || !data->filtered || !data->chunks)
        return FALSE;
    memset(data->rows, 0, data->rowBytes);
    for (DWORD i = 0; i < data->groupChunks; i++) {
        data->chunks[i].out = (BYTE*)HeapAlloc(heap, 0, (SIZE_T)outCapacity);
        if (!data->chunks[i].out)
            return FALSE;
        data->chunks[i].outCapacity = (size_t)outCapacity;
    }
    return TRUE;
}

namespace {

// One picture's part in the making of several at once.
struct PngPicture {
    PngGroup group;     // its group of chunks now
    BitmapBands* rows;
    uLong adler;        // of its stream so far
    size_t history;     // filtered bytes kept before its group
    int ok;             // its rows of the group were read
};

struct PngMany {
    PngPicture* pictures;
    int count;
    int chunkCount;     // of every picture's group now
};

// 1. A picture's rows of the group, packed, after the row above them.
void CopyPictureRows(void* context, int index)
{
    PngPicture* picture = &((PngMany*)context)->pictures[index];
    const PngGroup* group = &picture->group;
    const PngImageData* data = group->data;
    picture->ok = 0;
    for (DWORD i = 0; i < group->rowCount; i++) {
        const BYTE* row = BitmapRowFromTop(picture->rows, group->firstRow + i);
        if (!row)
            return;
        memcpy(data->rows + (size_t)(i + 1) * data->rowBytes, row, data->rowBytes);
    }
    picture->ok = 1;
}

// 2. Each step over every chunk of every picture, index = picture x chunks + chunk.
void ConvertManyChunk(void* context, int index)
{
    PngMany* many = (PngMany*)context;
    ConvertChunk(&many->pictures[index / many->chunkCount].group, index % many->chunkCount);
}

void FilterManyChunk(void* context, int index)
{
    PngMany* many = (PngMany*)context;
    FilterChunk(&many->pictures[index / many->chunkCount].group, index % many->chunkCount);
}

void DeflateManyChunk(void* context, int index)
{
    PngMany* many = (PngMany*)context;
    DeflateChunk(&many->pictures[index / many->chunkCount].group, index % many->chunkCount);
}

}  // namespace

int PngMakeImageDataOfMany(PngImageData* const* datas, BitmapBands* const* rows, int count, PngPieceProc piece,
                           void* const* contexts)
{
    // 1. Pictures of one size, each with its own buffers.
    if (count < 1)
        return 0;
    const PngImageData* first = datas[0];
    for (int p = 1; p < count; p++) {
        if (datas[p]->width != first->width || datas[p]->height != first->height ||
            datas[p]->depth != first->depth || datas[p]->chunkRows != first->chunkRows ||
            datas[p]->groupChunks != first->groupChunks)
            return 0;
    }
    PngPicture* pictures = (PngPicture*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * sizeof(PngPicture));
    if (!pictures)
        return 0;
    const DWORD lastChunk = (first->height - 1) / first->chunkRows;
    const DWORD groupRows = first->groupChunks * first->chunkRows;
    for (int p = 0; p < count; p++) {
        pictures[p].rows = rows[p];
        pictures[p].adler = 1;
    }
    PngMany many = {pictures, count, 0};
    CodecProgress* progress = ThreadCodecProgress();

    int ok = 1;
    for (DWORD top = 0; ok && top < first->height; top += groupRows) {
        if (CodecCancelled(progress)) {
            ok = 0;
            break;
        }
        // 2. Every picture's group of rows, read side by side.
        const DWORD rowCount = first->height - top < groupRows ? first->height - top : groupRows;
        many.chunkCount = (int)((rowCount + first->chunkRows - 1) / first->chunkRows);
        for (int p = 0; p < count; p++) {
            PngGroup* group = &pictures[p].group;
            group->data = datas[p];
            group->firstRow = top;
            group->rowCount = rowCount;
            group->chunkCount = many.chunkCount;
            group->firstChunk = top / first->chunkRows;
            group->lastChunk = lastChunk;
            group->history = pictures[p].history;
            group->progress = progress;
        }
        RunWork(count, CopyPictureRows, &many);
        for (int p = 0; p < count; p++)
            ok = ok && pictures[p].ok;
        if (!ok)
            break;

        // 3. Converted, filtered and deflated on every core, all the
        //    pictures' chunks at once.
        RunWork(count * many.chunkCount, ConvertManyChunk, &many);
        RunWork(count * many.chunkCount, FilterManyChunk, &many);
        RunWork(count * many.chunkCount, DeflateManyChunk, &many);

        for (int p = 0; ok && p < count; p++) {
            PngPicture* picture = &pictures[p];
            PngImageData* data = datas[p];
            const PngGroup* group = &picture->group;

            // 4. Handed on in order; the last one ends with the Adler-32 of
            //    the whole stream (zlib's own when it is also the first).
            for (int c = 0; ok && c < group->chunkCount; c++) {
                const PngChunk* chunk = &data->chunks[c];
                if (!chunk->ok) {
                    ok = 0;
                    break;
                }
                DWORD firstRow, rowsOfChunk;
                ChunkRows(group, c, &firstRow, &rowsOfChunk);
                const DWORD number = group->firstChunk + (DWORD)c;
                picture->adler = number == 0 ? chunk->adler
                                             : adler32_combine(picture->adler, chunk->adler,
                                                               (z_off_t)((size_t)rowsOfChunk * (data->rowBytes + 1)));
                const bool trailer = number == lastChunk && number != 0;
                const uLong adler = picture->adler;
                png_byte sum[4] = {(png_byte)(adler >> 24), (png_byte)(adler >> 16), (png_byte)(adler >> 8),
                                   (png_byte)adler};
                ok = piece(contexts[p], chunk->out, chunk->outBytes, trailer ? sum : NULL);
            }

            // 5. What the picture's next group needs of this one: its last
            //    row, and the last 32 KB of the filtered stream.
            const size_t groupBytes = (size_t)group->rowCount * (data->rowBytes + 1);
            const size_t total = picture->history + groupBytes;
            const size_t keep = total < kWindow ? total : kWindow;
            memmove(data->filtered + kWindow - keep, data->filtered + kWindow + groupBytes - keep, keep);
            picture->history = keep;
            memcpy(data->rows, data->rows + (size_t)group->rowCount * data->rowBytes, data->rowBytes);
        }
    }
    HeapFree(GetProcessHeap(), 0, pictures);
    if (!ok && CodecCancelled(progress))
        SetLastError(ERROR_CANCELLED);
    return ok;
}

int PngMakeImageData(PngImageData* data, BitmapBands* rows, PngPieceProc piece, void* context)
{
    return PngMakeImageDataOfMany(&data, &rows, 1, piece, &context);
}

// One IDAT a chunk of the image data.
static int WriteIdatPiece(void* context, const BYTE* bytes, size_t count, const BYTE* trailer)
{
    static const png_byte kIdat[5] = "IDAT";
    png_structp png = (png_structp)context;
    if (count + 4 > PNG_UINT_31_MAX)
        return 0;
    png_write_chunk_start(png, kIdat, (png_uint_32)(count + (trailer ? 4 : 0)));
    png_write_chunk_data(png, bytes, count);
    if (trailer)
        png_write_chunk_data(png, trailer, 4);
    png_write_chunk_end(png);
    return 1;
}

int PngWriteImageData(png_structp png, PngImageData* data, BitmapBands* rows)
{
    static const png_byte kIend[5] = "IEND";
    if (!PngMakeImageData(data, rows, WriteIdatPiece, png))
        return 0;
    png_write_chunk(png, kIend, NULL, 0);
    return 1;
}

void PngImageDataEnd(PngImageData* data)
{
    HANDLE heap = GetProcessHeap();
    if (data->chunks) {
        for (DWORD i = 0; i < data->groupChunks; i++)
            if (data->chunks[i].out)
                HeapFree(heap, 0, data->chunks[i].out);
        HeapFree(heap, 0, data->chunks);
    }
    if (data->filtered)
        HeapFree(heap, 0, data->filtered);
    if (data->rows)
        HeapFree(heap, 0, data->rows);
    memset(data, 0, sizeof(*data));
}

void PngError(png_structp png, png_const_charp message)
{
    CodecMessage(CODEC_ERROR, "libpng", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message)
{
    CodecMessage(CODEC_WARNING, "libpng", message);
}

// Whether libpng takes the profile for a picture of the colour type: tried
// on a write structure of its own, so that a refusal, which libpng reports
// as an error, never ends the real write.
static int PngTakesColourProfile(const ColourProfile* profile, int colourType)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, PngError, PngWarning);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    volatile int taken = 0;
    if (info && !setjmp(png_jmpbuf(png))) {
        png_set_IHDR(png, info, 1, 1, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, profile->data, profile->size);
        taken = png_get_valid(png, info, PNG_INFO_iCCP) != 0;
    }
    png_destroy_write_struct(&png, info ? &info : NULL);
    return taken;
}

void PngSetColourProfile(png_structp png, png_infop info, const ColourProfile* profile)
{
    if (!HasColourProfile(profile))
        return;
    if (!PngTakesColourProfile(profile, png_get_color_type(png, info))) {
        CodecMessage(CODEC_WARNING, "libpng", "the colour profile is left out: libpng refuses it");
        return;
    }
    png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, profile->data, profile->size);
}

void PngWriteHeader(png_structp png, png_infop info, DWORD width, DWORD height, int depth, float dpi,
                    const ColourProfile* profile)
{
    // The size limits first: png_set_IHDR checks the size against them.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, width, height, 8, depth == 32 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    png_color_8 significant = {};
    significant.red = significant.green = significant.blue = 8;
    significant.alpha = depth == 32 ? 8 : 0;
    png_set_sBIT(png, info, &significant);

    PngSetColourProfile(png, info, profile);

    // A density below 1 (or none) is no resolution.
    const LONG density = PixelsPerMetreFromDpi(dpi);
    if (density > 0)
        png_set_pHYs(png, info, density, density, PNG_RESOLUTION_METER);

    png_write_info(png, info);
}
