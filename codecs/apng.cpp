// Animated PNG files through libpng's chunk writer: the frames' image data
// made a group of frames at a time on the worker threads, then written in
// order as IDAT (the first frame) and fdAT chunks, each frame after its fcTL.
#include "codecs/animation.h"
#include "codecs/bitmapbands.h"
#include "codecs/messages.h"
#include "codecs/pngdeflate.h"
#include "codecs/progress.h"
#include "codecs/safesave.h"
#include "imaging/workers.h"

#include <png.h>
#include <stdio.h>
#include <string.h>

namespace {

// The most bytes of image data one IDAT or fdAT chunk holds.
const size_t kApngChunkBytes = 1u << 20;

// The most frames made at once.
const int kApngGroupMax = 64;

// Everything but the bitmap that making one frame takes, per pixel byte and
// at most (the image data's working buffers, PngImageDataBegin's).
const unsigned long long kImageDataBytesMax = 100u << 20;

// One frame: its picture and the buffers its image data is made in while
// it is made, then the image data, a whole zlib stream, until it is written.
struct ApngFrame {
    HBITMAP bitmap;
    BitmapBands rows;
    PngImageData image;
    BOOL rowsOpen, imageBegun;
    BYTE* bytes;
    size_t size, capacity;
    int depth;  // of the frame's bitmap rows: 24 or 32
};

struct ApngSave {
    const AnimationFrames* frames;
    float dpi;
    const ColourProfile* profile;  // NULL or empty: none
    int groupSize;
    ApngFrame* made;  // groupSize of them
    int first;        // the frame made[0] holds
    int depth;        // of every frame: the first frame's
    png_structp png;
    png_infop info;
    png_uint_32 sequence;  // of the next fcTL or fdAT
    CodecProgress* progress;  // the saving thread's; NULL: none
};

// Lets go of what the frame's making holds.
void CloseFrame(ApngFrame* frame)
{
    if (frame->imageBegun)
        PngImageDataEnd(&frame->image);
    if (frame->rowsOpen)
        CloseBitmapBands(&frame->rows);
    if (frame->bitmap)
        DeleteObject(frame->bitmap);
    frame->imageBegun = frame->rowsOpen = FALSE;
    frame->bitmap = NULL;
}

void FreeFrame(ApngFrame* frame)
{
    CloseFrame(frame);
    if (frame->bytes)
        HeapFree(GetProcessHeap(), 0, frame->bytes);
    memset(frame, 0, sizeof *frame);
}

// Appends a piece of image data to the frame's stream.
int AppendPiece(void* context, const BYTE* bytes, size_t count, const BYTE* trailer)
{
    ApngFrame* frame = (ApngFrame*)context;
    const size_t add = count + (trailer ? 4 : 0);
    if (add > PNG_UINT_31_MAX - frame->size)
        return 0;
    if (frame->size + add > frame->capacity) {
        size_t capacity = frame->capacity ? frame->capacity : 1u << 16;
        while (capacity < frame->size + add)
            capacity = capacity > PNG_UINT_31_MAX / 2 ? PNG_UINT_31_MAX : capacity * 2;
        HANDLE heap = GetProcessHeap();
        BYTE* grown = frame->bytes ? (BYTE*)HeapReAlloc(heap, 0, frame->bytes, capacity)
                                   : (BYTE*)HeapAlloc(heap, 0, capacity);
        if (!grown)
            return 0;
        frame->bytes = grown;
        frame->capacity = capacity;
    }
    memcpy(frame->bytes + frame->size, bytes, count);
    if (trailer)
        memcpy(frame->bytes + frame->size + count, trailer, 4);
    frame->size += add;
    return 1;
}

// Makes the picture of frame save->first + index, of the animation's size,
// and readies its rows and the buffers of its image data (the wave inside
// gets the threads that the other frames leave idle). depth stays 0 when
// any of it cannot be had.
void OpenApngFrame(void* context, int index)
{
    ApngSave* save = (ApngSave*)context;
    const AnimationFrames* frames = save->frames;
    ApngFrame* frame = &save->made[index];
    FreeFrame(frame);
    if (CodecCancelled(save->progress))
        return;
    frame->bitmap = frames->make(frames->context, save->first + index);
    AddCodecProgress(save->progress, frames->height);
    BITMAP bm;
    if (!frame->bitmap || GetObjectA(frame->bitmap, sizeof bm, &bm) != sizeof bm || bm.bmWidth != frames->width ||
        bm.bmHeight != frames->height)
        return;
    const int depth = bm.bmBitsPixel == 32 ? 32 : 24;
    frame->rowsOpen = OpenBitmapBands(&frame->rows, frame->bitmap, bm.bmWidth, bm.bmHeight, depth);
    frame->imageBegun = frame->rowsOpen;
    if (frame->rowsOpen && PngImageDataBegin(&frame->image, bm.bmWidth, bm.bmHeight, depth))
        frame->depth = depth;
}

// Makes the group of frames from first: their pictures side by side, then
// their image data, all their chunks on every core at once, each frame as
// a still PNG's. TRUE when every one was made, of the first frame's depth.
BOOL MakeApngFrames(ApngSave* save, int first)
{
    const int left = save->frames->count - first;
    const int count = left < save->groupSize ? left : save->groupSize;
    save->first = first;
    RunWork(count, OpenApngFrame, save);
    if (first == 0)
        save->depth = save->made[0].depth;

    BOOL ok = TRUE;
    PngImageData* datas[kApngGroupMax];
    BitmapBands* rows[kApngGroupMax];
    void* contexts[kApngGroupMax];
    for (int i = 0; i < count; i++) {
        ApngFrame* frame = &save->made[i];
        if (frame->depth == 0 || frame->depth != save->depth)
            ok = FALSE;
        datas[i] = &frame->image;
        rows[i] = &frame->rows;
        contexts[i] = frame;
    }
    if (ok)
        ok = PngMakeImageDataOfMany(datas, rows, count, AppendPiece, contexts);
    for (int i = 0; i < count; i++)
        CloseFrame(&save->made[i]);
    return ok;
}

void PutU32(png_byte* out, png_uint_32 value)
{
    out[0] = (png_byte)(value >> 24);
    out[1] = (png_byte)(value >> 16);
    out[2] = (png_byte)(value >> 8);
    out[3] = (png_byte)value;
}

// The frame's control chunk: the whole canvas, its delay in milliseconds,
// replacing what was there (blend source) and left as it is (dispose none).
void WriteFrameControl(ApngSave* save)
{
    static const png_byte kFctl[5] = "fcTL";
    const AnimationFrames* frames = save->frames;
    png_byte data[26];
    PutU32(data, save->sequence++);
    PutU32(data + 4, (png_uint_32)frames->width);
    PutU32(data + 8, (png_uint_32)frames->height);
    PutU32(data + 12, 0);
    PutU32(data + 16, 0);
    data[20] = (png_byte)(frames->delay >> 8);
    data[21] = (png_byte)frames->delay;
    data[22] = 1000 >> 8;
    data[23] = 1000 & 0xFF;
    data[24] = 0;  // APNG_DISPOSE_OP_NONE
    data[25] = 0;  // APNG_BLEND_OP_SOURCE
    png_write_chunk(save->png, kFctl, data, sizeof data);
}

// The frame's image data: IDAT chunks for the first frame, fdAT chunks,
// each with its sequence number, for every other.
void WriteFrameData(ApngSave* save, const ApngFrame* frame, BOOL still)
{
    static const png_byte kIdat[5] = "IDAT";
    static const png_byte kFdat[5] = "fdAT";
    for (size_t done = 0; done < frame->size;) {
        const size_t count = frame->size - done < kApngChunkBytes ? frame->size - done : kApngChunkBytes;
        if (still) {
            png_write_chunk(save->png, kIdat, frame->bytes + done, count);
        } else {
            png_byte sequence[4];
            PutU32(sequence, save->sequence++);
            png_write_chunk_start(save->png, kFdat, (png_uint_32)(count + 4));
            png_write_chunk_data(save->png, sequence, 4);
            png_write_chunk_data(save->png, frame->bytes + done, count);
            png_write_chunk_end(save->png);
        }
        done += count;
    }
}

// Writes the whole animation to the stream. Returns 1 when libpng took
// every chunk, 0 when a frame could not be made or libpng reported an error
// (it jumps back here; no work runs then).
int WriteApng(ApngSave* save, FILE* file)
{
    if (setjmp(png_jmpbuf(save->png)))
        return 0;
    png_init_io(save->png, file);

    // Every frame counts its rows twice: once made, once its image data is.
    const AnimationFrames* frames = save->frames;
    if (save->progress) {
        const unsigned long long rows = 2ull * (unsigned long long)frames->count * (unsigned long long)frames->height;
        save->progress->total = rows > 0x7FFFFFFF ? 0x7FFFFFFF : (LONG)rows;
    }
    for (int first = 0; first < frames->count; first += save->groupSize) {
        // 1. A group of frames.
        if (!MakeApngFrames(save, first))
            return 0;

        // 2. Before the first frame: the header as a still PNG has it, and
        //    the animation's frame and play counts.
        if (first == 0) {
            static const png_byte kActl[5] = "acTL";
            PngWriteHeader(save->png, save->info, (DWORD)frames->width, (DWORD)frames->height, save->depth,
                           save->dpi, save->profile);
            png_byte control[8];
            PutU32(control, (png_uint_32)frames->count);
            PutU32(control + 4, (png_uint_32)frames->loopCount);
            png_write_chunk(save->png, kActl, control, sizeof control);
        }

        // 3. The group's frames in order, each let go once written.
        for (int i = 0; i < save->groupSize && first + i < frames->count; i++) {
            WriteFrameControl(save);
            WriteFrameData(save, &save->made[i], first + i == 0);
            FreeFrame(&save->made[i]);
        }
    }

    // 4. The end of the file.
    static const png_byte kIend[5] = "IEND";
    png_write_chunk(save->png, kIend, NULL, 0);
    return 1;
}

// libpng's structures on the temporary file's stream, and the animation.
BOOL WriteApngStream(FILE* file, void* context)
{
    ApngSave* save = (ApngSave*)context;
    int ok = 0;
    save->sequence = 0;
    save->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, PngError, PngWarning);
    if (save->png) {
        save->info = png_create_info_struct(save->png);
        if (save->info)
            ok = WriteApng(save, file);
        png_destroy_write_struct(&save->png, save->info ? &save->info : NULL);
    }
    if (!ok && CodecCancelled(save->progress))
        SetLastError(ERROR_CANCELLED);
    else if (!ok && GetLastError() == 0)
        SetLastError(ERROR_WRITE_FAULT);
    return ok;
}

}  // namespace

int AnimationGroupSize(const AnimationFrames* frames, unsigned long long frameBytes)
{
    // Frames in the making share a few hundred MB, and never more than there
    // are threads to make them. When only a few fit, one at a time is
    // better: the work inside a frame then runs on every core.
    static const unsigned long long kAnimationBudget = 512u << 20;
    const unsigned long long workers = (unsigned long long)GetWorkerCount();
    unsigned long long group = frameBytes ? kAnimationBudget / frameBytes : 1;
    if (group > workers)
        group = workers;
    if (group > (unsigned long long)frames->count)
        group = (unsigned long long)frames->count;
    if (group < workers / 2 && group < (unsigned long long)frames->count)
        group = 1;
    return group < 1 ? 1 : (int)group;
}

BOOL SavePngAnimation(const char* path, const AnimationFrames* frames, float dpi)
{
    return SavePngAnimationWithProfile(path, frames, dpi, NULL);
}

BOOL SavePngAnimationWithProfile(const char* path, const AnimationFrames* frames, float dpi,
                                 const ColourProfile* profile)
{
    // 1. An animation of frames a PNG can hold.
    if (!frames || frames->count < 1 || frames->width <= 0 || frames->height <= 0 || frames->delay < 1 ||
        frames->delay > 0xFFFF || frames->loopCount < 0 || frames->loopCount > 0xFFFF || !frames->make) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // 2. As many frames at once as the memory allows: each has its bitmap,
    //    the image data's buffers and its compressed stream.
    const unsigned long long pictureBytes = (unsigned long long)frames->width * frames->height * 4;
    const unsigned long long workBytes = pictureBytes * 3 < kImageDataBytesMax ? pictureBytes * 3 : kImageDataBytesMax;
    ApngSave save = {};
    save.frames = frames;
    save.dpi = dpi;
    save.profile = profile;
    save.progress = ThreadCodecProgress();
    save.groupSize = AnimationGroupSize(frames, pictureBytes + workBytes + pictureBytes / 2 + kBandBytes);
    if (save.groupSize > kApngGroupMax)
        save.groupSize = kApngGroupMax;
    save.made = (ApngFrame*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, save.groupSize * sizeof(ApngFrame));
    if (!save.made) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }

    // 3. Through a temporary file beside the target.
    SetLastError(0);
    BOOL ok = SafeSaveStream(path, WriteApngStream, &save);
    for (int i = 0; i < save.groupSize; i++)
        FreeFrame(&save.made[i]);
    HeapFree(GetProcessHeap(), 0, save.made);
    return ok;
}
