// Fuzz target: a whole GIF file in memory through GifReadHeader and as many
// GifDecodeNext calls as its picture needs, checking what the decoder hands
// back on the way. Built natively with libFuzzer and the address and
// undefined-behaviour sanitizers by scripts/fuzz-gif.
#include "gif/gif.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// A file may declare up to 65535 x 65535 pixels; past this many the picture
// is not decoded further, so that one input never takes long.
static const long long kMaxPixels = 1 << 16;

static void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FILE* file = fmemopen((void*)data, size, "r");
    if (!file)
        return 0;
    GifRecord* gif = GifCreateReader();
    if (!gif) {
        fclose(file);
        return 0;
    }
    gif->file = file;
    if (GifReadHeader(gif) == 0) {
        Check(gif->control.transparentIndex >= -1 && gif->control.transparentIndex <= 255);
        Check(gif->codeWidth >= 1 && gif->codeWidth <= 12);
        long long total = (long long)(gif->width > 0 ? gif->width : 0) * (gif->height > 0 ? gif->height : 0);
        if (total > kMaxPixels)
            total = kMaxPixels;
        long long placed = 0;
        while (placed < total) {
            int wasEnded = gif->endReached;
            int n = GifDecodeNext(gif);
            Check(n >= 0 && n <= 4096);
            Check(gif->codeWidth >= 1 && gif->codeWidth <= 12);
            Check(gif->nextCode >= 0 && gif->nextCode <= 4097);
            if (wasEnded)
                Check(n == 1 && gif->pixels[0] == gif->backgroundIndex);
            placed += n;
        }
    }
    fclose(file);
    GifDestroy(gif);
    return 0;
}
