// The GIF record's life and the small stream routines shared by the reader
// and the writer.
#include "gif/gif.h"

#include <stdlib.h>
#include <string.h>

// Records start zeroed and receive just the tables their direction needs, so one destroy routine
// can free either kind. The integer routines go byte by byte, low byte first, which keeps the file
// format independent of the machine's byte order.
static const char kGifVersion[] = "2009-01-27";

GifRecord* GifCreateReader(void)
{
    GifRecord* gif = (GifRecord*)calloc(1, sizeof(GifRecord));
    if (!gif)
        return NULL;
    gif->decodeTable = (GifDecodeEntry*)calloc(kGifTableEntries, sizeof(GifDecodeEntry));
    gif->pixels = (uint8_t*)calloc(kGifPixelBufferSize, 1);
    if (!gif->decodeTable || !gif->pixels) {
        // A half-built record can go through GifDestroy: calloc left its other pointers null, and
        // free ignores null.
        GifDestroy(gif);
        return NULL;
    }
    return gif;
}

GifRecord* GifCreateWriter(GifWriteProc write, void* writeData)
{
    GifRecord* gif = (GifRecord*)calloc(1, sizeof(GifRecord));
    if (!gif)
        return NULL;
    gif->encodeTable = (GifEncodeEntry*)calloc(kGifTableEntries, sizeof(GifEncodeEntry));
    if (!gif->encodeTable) {
        GifDestroy(gif);
        return NULL;
    }
    gif->control.transparentIndex = -1;
    gif->loopCount = -1;
    gif->write = write;
    gif->writeData = writeData;
    return gif;
}

void GifClear(GifRecord* gif)
{
    memset(gif, 0, sizeof(GifRecord));
    gif->control.transparentIndex = -1;
    gif->loopCount = -1;
}

int GifDestroy(GifRecord* gif)
{
    if (!gif)
        return 0;
    free(gif->decodeTable);
    free(gif->encodeTable);
    free(gif->pixels);
    free(gif);
    return 0;
}

const char* GifVersion(void)
{
    return kGifVersion;
}

int GifPutU16(FILE* file, int value)
{
    putc(value & 0xFF, file);
    putc((value >> 8) & 0xFF, file);
    return 0;
}

int GifPutU32(FILE* file, int value)
{
    uint32_t v = (uint32_t)value;
    for (int i = 0; i < 4; i++)
        putc((int)((v >> (8 * i)) & 0xFF), file);
    return 0;
}

// Past the end of the file both bytes are -1, giving -1 - 256 = -257.
int GifGetU16(FILE* file)
{
    int b0 = getc(file);
    int b1 = getc(file);
    return b0 + 256 * b1;
}

int GifGetU32(FILE* file)
{
    // Summed in 64 bits: a top byte of 0x80 or more wraps to a negative int
    // as the four bytes say, without overflowing on the way.
    int64_t sum = 0;
    for (int i = 0; i < 4; i++)
        sum += (int64_t)getc(file) * ((int64_t)1 << (8 * i));
    return (int)(uint32_t)(uint64_t)sum;
}

int GifGetBytes(FILE* file, char* buffer, int n)
{
    for (int i = 0; i < n; i++)
        buffer[i] = (char)getc(file);
    buffer[n < 0 ? 0 : n] = '\0';
    return 0;
}

int GifPutString(FILE* file, const char* text)
{
    for (int i = 0; i < 255 && text[i] != '\0'; i++)
        putc((unsigned char)text[i], file);
    return 0;
}

// Characters that are not hex digits are skipped rather than ending the number: "0x1F" gives 0, 1,
// 15, so 31. Beyond eight digits the low 32 bits remain.
int GifParseHex(char* text)
{
    uint32_t value = 0;
    for (char* p = text; *p != '\0'; p++) {
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p - 'A' + 'a');
        if (*p >= '0' && *p <= '9')
            value = value * 16 + (uint32_t)(*p - '0');
        else if (*p >= 'a' && *p <= 'f')
            value = value * 16 + (uint32_t)(*p - 'a' + 10);
    }
    return (int)value;
}
