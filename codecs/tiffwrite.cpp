// A TIFF's one-row strips, compressed a chunk of rows at a time on the worker
// threads through in-memory TIFFs, moved into the file in order.
#include "codecs/tiffwrite.h"

#include "codecs/chunkplan.h"
#include "codecs/progress.h"
#include "imaging/workers.h"

#include <string.h>

// Bytes of rows a chunk holds at least (a row longer than this is a chunk
// alone), and of the chunks handled at once.
static const unsigned long long kChunkBytes = 128u << 10;
static const unsigned long long kGroupBytes = 8u << 20;
static const unsigned long long kMaxBuffer = 1u << 30;

namespace {

// A growing file in memory, for libtiff's client procedures.
struct MemoryFile {
    BYTE* data;
    size_t size, capacity, position;
};

// One chunk's compressed strips.
struct StripChunk {
    MemoryFile file;
    DWORD* offsets;     // of each strip in the file, one per row
    DWORD* counts;      // its bytes
    int ok;
};

// The rows of one group and their compressed chunks.
struct StripSet {
    BYTE* rows;         // the group's bitmap rows, packed
    StripChunk* chunks;
    DWORD top;          // the group's first row, from the top of the picture
    DWORD rowCount;
    int ok;             // its rows were all read
};

// Two sets: while the chunks of one group are compressed, one thread writes
// the strips of the group before into the file and reads the rows of the
// group after into the set it used.
struct StripJob {
    TIFF* tif;
    BitmapBands* bands;
    StripSet sets[2];
    size_t inBytes;     // of a bitmap row: width x 3 or 4
    size_t outBytes;    // of a strip's samples: width x samples
    DWORD width, height;
    DWORD chunkRows, groupRows;
    int depth, samples;
    uint16_t compression;
    StripSet* compressing;  // the set whose chunks are compressed
    StripSet* writing;      // the set whose strips go out, or NULL
    StripSet* reading;      // the set the next group's rows come into, or NULL
    int written;            // every strip of writing went out
    CodecProgress* progress;  // counts the rows of every chunk compressed; NULL: none
};

tmsize_t MemoryRead(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryFile* file = (MemoryFile*)handle;
    if (size < 0 || file->position >= file->size)
        return 0;
    size_t count = file->size - file->position;
    if ((size_t)size < count)
        count = (size_t)size;
    memcpy(buffer, file->data + file->position, count);
    file->position += count;
    return (tmsize_t)count;
}

tmsize_t MemoryWrite(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryFile* file = (MemoryFile*)handle;
    if (size < 0 || (size_t)size > kMaxBuffer || file->position > kMaxBuffer - (size_t)size)
        return -1;
    const size_t end = file->position + (size_t)size;
    if (end > file->capacity) {
        size_t capacity = file->capacity ? file->capacity : 64 * 1024;
        while (capacity < end)
            capacity *= 2;
        HANDLE heap = GetProcessHeap();
        BYTE* grown = file->data ? (BYTE*)HeapReAlloc(heap, 0, file->data, capacity)
                                 : (BYTE*)HeapAlloc(heap, 0, capacity);
        if (!grown)
            return -1;
        file->data = grown;
        file->capacity = capacity;
    }
    if (file->position > file->size)
        memset(file->data + file->size, 0, file->position - file->size);
    memcpy(file->data + file->position, buffer, (size_t)size);
    file->position = end;
    if (end > file->size)
        file->size = end;
    return size;
}

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile* file = (MemoryFile*)handle;
    unsigned long long base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size : 0;
    unsigned long long position = base + offset;
    if (position > kMaxBuffer)
        return (toff_t)-1;
    file->position = (size_t)position;
    return position;
}

int MemoryClose(thandle_t)
{
    return 0;
}

toff_t MemorySize(thandle_t handle)
{
    return ((MemoryFile*)handle)->size;
}

int MemoryMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void MemoryUnmap(thandle_t, void*, toff_t)
{
}

int ChunkCount(const StripJob* job, const StripSet* set)
{
    return (int)((set->rowCount + job->chunkRows - 1) / job->chunkRows);
}

// The rows of chunk index of the set being compressed, turned into samples
// and compressed, one strip a row, into a TIFF in memory of the same layout
// as the file.
void CompressChunk(const StripJob* job, int index)
{
    const StripSet* set = job->compressing;
    StripChunk* chunk = &set->chunks[index];
    const DWORD first = (DWORD)index * job->chunkRows;
    const DWORD left = set->rowCount - first;
    const DWORD count = left < job->chunkRows ? left : job->chunkRows;
    chunk->ok = 0;
    chunk->file.size = chunk->file.position = 0;
    if (CodecCancelled(job->progress))
        return;

    // 1. B, G, R(, A) pixels become R, G, B(, A) samples, packed in place.
    const size_t pixelBytes = (size_t)job->depth / 8;
    for (DWORD r = 0; r < count; r++) {
        BYTE* row = set->rows + (size_t)(first + r) * job->inBytes;
        for (DWORD x = 0; x < job->width; x++) {
            const BYTE* in = row + (size_t)x * pixelBytes;
            BYTE* out = row + (size_t)x * job->samples;
            BYTE blue = in[0], green = in[1], red = in[2];
            BYTE alpha = job->samples == 4 ? in[3] : 255;
            out[0] = red;
            out[1] = green;
            out[2] = blue;
            if (job->samples == 4)
                out[3] = alpha;
        }
    }

    // 2. The chunk's TIFF, with the tags that decide how a strip is coded.
    TIFF* tif = TIFFClientOpen("strips", "wm", (thandle_t)&chunk->file, MemoryRead, MemoryWrite, MemorySeek,
                               MemoryClose, MemorySize, MemoryMap, MemoryUnmap);
    if (!tif)
        return;
    SetTiffStripTags(tif, job->width, count, job->samples, job->compression);

    // 3. One strip a row; where each landed.
    int ok = 1;
    for (DWORD r = 0; r < count && ok; r++) {
        BYTE* row = set->rows + (size_t)(first + r) * job->inBytes;
        ok = TIFFWriteEncodedStrip(tif, r, row, (tmsize_t)job->outBytes) >= 0;
    }
    uint64_t* offsets = NULL;
    uint64_t* counts = NULL;
    if (ok)
        ok = TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) &&
             offsets && counts;
    for (DWORD r = 0; r < count && ok; r++) {
        if (offsets[r] > chunk->file.size || counts[r] > chunk->file.size - offsets[r]) {
            ok = 0;
            break;
        }
        chunk->offsets[r] = (DWORD)offsets[r];
        chunk->counts[r] = (DWORD)counts[r];
    }

    // 4. Closing writes its directory after the strips; they stay put.
    TIFFClose(tif);
    chunk->ok = ok;
    if (ok)
        AddCodecProgress(job->progress, (LONG)count);
}

// The strips of a compressed set into the file, in order. FALSE when a
// chunk could not be compressed or a strip written.
BOOL WriteSet(const StripJob* job, const StripSet* set)
{
    for (int c = 0; c < ChunkCount(job, set); c++) {
        const StripChunk* chunk = &set->chunks[c];
        if (!chunk->ok)
            return FALSE;
        const DWORD first = (DWORD)c * job->chunkRows;
        const DWORD count = set->rowCount - first < job->chunkRows ? set->rowCount - first : job->chunkRows;
        for (DWORD r = 0; r < count; r++)
            if (TIFFWriteRawStrip(job->tif, set->top + first + r, chunk->file.data + chunk->offsets[r],
                                  (tmsize_t)chunk->counts[r]) < 0)
                return FALSE;
    }
    return TRUE;
}

// The rows of the group that starts at top into a set, from the top down.
void ReadSet(StripJob* job, StripSet* set, DWORD top)
{
    set->top = top;
    set->rowCount = job->height - top < job->groupRows ? job->height - top : job->groupRows;
    set->ok = 1;
    for (DWORD i = 0; i < set->rowCount; i++) {
        const BYTE* row = BitmapRowFromTop(job->bands, top + i);
        if (!row) {
            set->ok = 0;
            return;
        }
        memcpy(set->rows + (size_t)i * job->inBytes, row, job->inBytes);
    }
}

// Index 0 is the file's: the strips before, then the rows after; every
// other index is a chunk to compress.
void StripWork(void* context, int index)
{
    StripJob* job = (StripJob*)context;
    if (index > 0) {
        CompressChunk(job, index - 1);
        return;
    }
    if (job->writing)
        job->written = WriteSet(job, job->writing);
    if (job->reading && job->written)
        ReadSet(job, job->reading, job->compressing->top + job->compressing->rowCount);
}

}  // namespace

void SetTiffStripTags(TIFF* tif, uint32_t width, uint32_t height, int samples, uint16_t compression)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    if (samples == 4) {
        // The fourth sample is alpha, not multiplied into the colours.
        const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

BOOL WriteTiffStrips(TIFF* tif, BitmapBands* rows, DWORD width, DWORD height, int depth, int samples)
{
    if (width == 0 || height == 0 || (depth != 24 && depth != 32) || (samples != 3 && samples != 4) ||
        samples * 8 > depth)
        return FALSE;

    // 1. The sizes, checked before anything is allocated.
    const unsigned long long inBytes = (unsigned long long)width * (depth / 8);
    if (inBytes > kMaxBuffer)
        return FALSE;
    const ChunkPlan plan = PlanChunks(inBytes, height, kChunkBytes, kGroupBytes);
    const unsigned long long chunkRows = plan.chunkRows, groupChunks = plan.groupChunks, groupRows = plan.groupRows;
    if (groupRows * inBytes > kMaxBuffer)
        return FALSE;

    StripJob job;
    memset(&job, 0, sizeof(job));
    job.tif = tif;
    job.bands = rows;
    job.inBytes = (size_t)inBytes;
    job.outBytes = (size_t)width * samples;
    job.width = width;
    job.height = height;
    job.chunkRows = (DWORD)chunkRows;
    job.groupRows = (DWORD)groupRows;
    job.depth = depth;
    job.samples = samples;
    job.compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &job.compression);
    job.progress = ThreadCodecProgress();
    if (job.progress)
        job.progress->total = (LONG)height;

    // 2. The buffers of both sets, every one released at the end.
    HANDLE heap = GetProcessHeap();
    BOOL ok = TRUE;
    for (int i = 0; i < 2 && ok; i++) {
        StripSet* set = &job.sets[i];
        set->rows = (BYTE*)HeapAlloc(heap, 0, (SIZE_T)(groupRows * inBytes));
        set->chunks = (StripChunk*)HeapAlloc(heap, HEAP_ZERO_MEMORY, (SIZE_T)(groupChunks * sizeof(StripChunk)));
        if (!set->rows || !set->chunks) {
            ok = FALSE;
            break;
        }
        for (DWORD c = 0; ok && c < (DWORD)groupChunks; c++) {
            set->chunks[c].offsets = (DWORD*)HeapAlloc(heap, 0, (SIZE_T)(chunkRows * sizeof(DWORD)));
            set->chunks[c].counts = (DWORD*)HeapAlloc(heap, 0, (SIZE_T)(chunkRows * sizeof(DWORD)));
            if (!set->chunks[c].offsets || !set->chunks[c].counts)
                ok = FALSE;
        }
    }

    // 3. The first group's rows; then each group compressed on every core
    // while the group before goes into the file and the group after is read.
    if (ok) {
        ReadSet(&job, &job.sets[0], 0);
        ok = job.sets[0].ok;
    }
    job.written = TRUE;
    for (int g = 0; ok; g++) {
        if (CodecCancelled(job.progress)) {
            ok = FALSE;
            break;
        }
        job.compressing = &job.sets[g % 2];
        job.writing = g > 0 ? &job.sets[(g + 1) % 2] : NULL;
        const DWORD next = job.compressing->top + job.compressing->rowCount;
        job.reading = next < height ? &job.sets[(g + 1) % 2] : NULL;
        RunWork(ChunkCount(&job, job.compressing) + 1, StripWork, &job);
        if (!job.written || (job.reading && !job.reading->ok)) {
            ok = FALSE;
            break;
        }
        if (!job.reading) {
            // 4. The last group.
            ok = WriteSet(&job, job.compressing);
            break;
        }
    }

    // 5. Release everything.
    for (int i = 0; i < 2; i++) {
        StripSet* set = &job.sets[i];
        if (set->chunks) {
            for (DWORD c = 0; c < (DWORD)groupChunks; c++) {
                StripChunk* chunk = &set->chunks[c];
                if (chunk->file.data)
                    HeapFree(heap, 0, chunk->file.data);
                if (chunk->offsets)
                    HeapFree(heap, 0, chunk->offsets);
                if (chunk->counts)
                    HeapFree(heap, 0, chunk->counts);
            }
            HeapFree(heap, 0, set->chunks);
        }
        if (set->rows)
            HeapFree(heap, 0, set->rows);
    }
    if (!ok && CodecCancelled(job.progress))
        SetLastError(ERROR_CANCELLED);
    return ok;
}
