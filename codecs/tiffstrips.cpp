// A TIFF's one-row strips, compressed a chunk of rows at a time on the worker
// threads through in-memory TIFFs, moved into the file in order.
#include "codecs/tiffstrips.h"

#include "imaging/workers.h"

#include <string.h>

// Bytes of rows a chunk holds at least (a row longer than this is a chunk
// alone), and of the chunks handled at once.
static const unsigned long long kChunkBytes = 256u << 10;
static const unsigned long long kGroupBytes = 16u << 20;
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

struct StripGroup {
    BYTE* rows;         // the group's bitmap rows, packed
    size_t inBytes;     // of a bitmap row: width x 3 or 4
    size_t outBytes;    // of a strip's samples: width x samples
    DWORD width;
    DWORD rowCount;
    DWORD chunkRows;
    int depth, samples;
    uint16_t compression;
    StripChunk* chunks;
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

// The rows of chunk index, turned into samples and compressed, one strip a
// row, into a TIFF in memory of the same layout as the file.
void CompressChunk(void* context, int index)
{
    const StripGroup* group = (const StripGroup*)context;
    StripChunk* chunk = &group->chunks[index];
    const DWORD first = (DWORD)index * group->chunkRows;
    const DWORD left = group->rowCount - first;
    const DWORD count = left < group->chunkRows ? left : group->chunkRows;
    chunk->ok = 0;
    chunk->file.size = chunk->file.position = 0;

    // 1. B, G, R(, A) pixels become R, G, B(, A) samples, packed in place.
    const size_t pixelBytes = (size_t)group->depth / 8;
    for (DWORD r = 0; r < count; r++) {
        BYTE* row = group->rows + (size_t)(first + r) * group->inBytes;
        for (DWORD x = 0; x < group->width; x++) {
            const BYTE* in = row + (size_t)x * pixelBytes;
            BYTE* out = row + (size_t)x * group->samples;
            BYTE blue = in[0], green = in[1], red = in[2];
            BYTE alpha = group->samples == 4 ? in[3] : 255;
            out[0] = red;
            out[1] = green;
            out[2] = blue;
            if (group->samples == 4)
                out[3] = alpha;
        }
    }

    // 2. The chunk's TIFF, with the tags that decide how a strip is coded.
    TIFF* tif = TIFFClientOpen("strips", "wm", (thandle_t)&chunk->file, MemoryRead, MemoryWrite, MemorySeek,
                               MemoryClose, MemorySize, MemoryMap, MemoryUnmap);
    if (!tif)
        return;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)group->width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)count);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, group->samples);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, group->compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);

    // 3. One strip a row; where each landed.
    int ok = 1;
    for (DWORD r = 0; r < count && ok; r++) {
        BYTE* row = group->rows + (size_t)(first + r) * group->inBytes;
        ok = TIFFWriteEncodedStrip(tif, r, row, (tmsize_t)group->outBytes) >= 0;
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
}

}  // namespace

BOOL WriteTiffStrips(TIFF* tif, BitmapBands* rows, DWORD width, DWORD height, int depth, int samples)
{
    if (width == 0 || height == 0 || (depth != 24 && depth != 32) || (samples != 3 && samples != 4) ||
        samples * 8 > depth)
        return FALSE;

    // 1. The sizes, checked before anything is allocated.
    const unsigned long long inBytes = (unsigned long long)width * (depth / 8);
    if (inBytes > kMaxBuffer)
        return FALSE;
    unsigned long long chunkRows = (kChunkBytes + inBytes - 1) / inBytes;
    if (chunkRows > height)
        chunkRows = height;
    const unsigned long long pictureChunks = (height + chunkRows - 1) / chunkRows;
    unsigned long long groupChunks = kGroupBytes / (chunkRows * inBytes);
    if (groupChunks < 1)
        groupChunks = 1;
    if (groupChunks > pictureChunks)
        groupChunks = pictureChunks;
    const unsigned long long groupRows = groupChunks * chunkRows;
    if (groupRows * inBytes > kMaxBuffer)
        return FALSE;

    StripGroup group;
    memset(&group, 0, sizeof(group));
    group.inBytes = (size_t)inBytes;
    group.outBytes = (size_t)width * samples;
    group.width = width;
    group.chunkRows = (DWORD)chunkRows;
    group.depth = depth;
    group.samples = samples;
    group.compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &group.compression);

    // 2. The buffers, every one released at the end.
    HANDLE heap = GetProcessHeap();
    BOOL ok = TRUE;
    group.rows = (BYTE*)HeapAlloc(heap, 0, (SIZE_T)(groupRows * inBytes));
    group.chunks = (StripChunk*)HeapAlloc(heap, HEAP_ZERO_MEMORY, (SIZE_T)(groupChunks * sizeof(StripChunk)));
    if (!group.rows || !group.chunks)
        ok = FALSE;
    for (DWORD c = 0; ok && c < (DWORD)groupChunks; c++) {
        group.chunks[c].offsets = (DWORD*)HeapAlloc(heap, 0, (SIZE_T)(chunkRows * sizeof(DWORD)));
        group.chunks[c].counts = (DWORD*)HeapAlloc(heap, 0, (SIZE_T)(chunkRows * sizeof(DWORD)));
        if (!group.chunks[c].offsets || !group.chunks[c].counts)
            ok = FALSE;
    }

    for (DWORD top = 0; ok && top < height; top += (DWORD)groupRows) {
        // 3. The group's rows from the top of the picture down.
        group.rowCount = height - top < groupRows ? height - top : (DWORD)groupRows;
        for (DWORD i = 0; i < group.rowCount; i++) {
            const BYTE* row = BitmapRowFromTop(rows, top + i);
            if (!row) {
                ok = FALSE;
                break;
            }
            memcpy(group.rows + (size_t)i * group.inBytes, row, group.inBytes);
        }
        if (!ok)
            break;

        // 4. Compressed on every core.
        const int chunkCount = (int)((group.rowCount + group.chunkRows - 1) / group.chunkRows);
        RunWork(chunkCount, CompressChunk, &group);

        // 5. Their strips into the file, in order.
        for (int c = 0; c < chunkCount && ok; c++) {
            StripChunk* chunk = &group.chunks[c];
            if (!chunk->ok) {
                ok = FALSE;
                break;
            }
            const DWORD first = (DWORD)c * group.chunkRows;
            const DWORD count = group.rowCount - first < group.chunkRows ? group.rowCount - first : group.chunkRows;
            for (DWORD r = 0; r < count; r++) {
                if (TIFFWriteRawStrip(tif, top + first + r, chunk->file.data + chunk->offsets[r],
                                      (tmsize_t)chunk->counts[r]) < 0) {
                    ok = FALSE;
                    break;
                }
            }
        }
    }

    // 6. Release everything.
    if (group.chunks) {
        for (DWORD c = 0; c < (DWORD)groupChunks; c++) {
            StripChunk* chunk = &group.chunks[c];
            if (chunk->file.data)
                HeapFree(heap, 0, chunk->file.data);
            if (chunk->offsets)
                HeapFree(heap, 0, chunk->offsets);
            if (chunk->counts)
                HeapFree(heap, 0, chunk->counts);
        }
        HeapFree(heap, 0, group.chunks);
    }
    if (group.rows)
        HeapFree(heap, 0, group.rows);
    return ok;
}
