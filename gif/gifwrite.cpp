// GIF writer: one image with a global colour table, an optional transparent
// index, and LZW data in sub-blocks of 255 bytes; or an animation of several
// such images sharing the table, with a loop extension and each image's
// delay and disposal.
//
// The encoder walks a trie of codes (children linked in creation order) and
// allocates nothing. Every byte goes out through the record's writer
// function; once it has taken fewer bytes than it was given, writeFailed is
// set and nothing more is handed to it.
#include "gif/gif.h"

#include <stdlib.h>
#include <string.h>

static const int kGifMaxCodeWidth = 12;

int GifWriteFile(GifRecord* gif, const uint8_t* bytes, int count)
{
    FILE* file = (FILE*)gif->writeData;
    if (ferror(file))
        return 0;
    size_t done = 0;
    while (done < (size_t)count) {
        size_t n = fwrite(bytes + done, 1, (size_t)count - done, file);
        if (n == 0)
            break;
        done += n;
    }
    return (int)done;
}

int GifWriteMemory(GifRecord* gif, const uint8_t* bytes, int count)
{
    GifMemory* memory = (GifMemory*)gif->writeData;
    if ((uint32_t)count > memory->capacity - memory->count) {
        uint32_t need = memory->count + (uint32_t)count;
        if (need < memory->count || need > 0x7FFFFFFFu)
            return 0;
        uint32_t capacity = memory->capacity ? memory->capacity : 4096;
        while (capacity < need)
            capacity = capacity > 0x3FFFFFFFu ? 0x7FFFFFFFu : capacity * 2;
        uint8_t* grown = (uint8_t*)realloc(memory->bytes, capacity);
        if (grown == NULL)
            return 0;
        memory->bytes = grown;
        memory->capacity = capacity;
    }
    memcpy(memory->bytes + memory->count, bytes, (size_t)count);
    memory->count += (uint32_t)count;
    return count;
}

void GifFreeMemory(GifMemory* memory)
{
    free(memory->bytes);
    memset(memory, 0, sizeof *memory);
}

// count bytes to the writer function, unless a write has failed before.
static void PutBytes(GifRecord* gif, const uint8_t* bytes, int count)
{
    if (!gif->writeFailed && gif->write(gif, bytes, count) != count)
        gif->writeFailed = 1;
}

static void PutByte(GifRecord* gif, int byte)
{
    uint8_t b = (uint8_t)byte;
    PutBytes(gif, &b, 1);
}

static void PutU16(GifRecord* gif, int value)
{
    PutByte(gif, value & 0xFF);
    PutByte(gif, (value >> 8) & 0xFF);
}

// Writes the record's block as one sub-block and empties it.
static void FlushBlock(GifRecord* gif)
{
    if (gif->blockFill > 0) {
        PutByte(gif, gif->blockFill);
        PutBytes(gif, gif->block, gif->blockFill);
    }
    gif->blockFill = 0;
}

// Places code above the waiting bits.
static void EmitCode(GifRecord* gif, int code)
{
    gif->bitBuffer += (uint32_t)code << gif->bitCount;
    gif->bitCount += gif->codeWidth;
}

// Moves whole bytes of waiting bits into the sub-block, writing it when full.
static void DrainBits(GifRecord* gif)
{
    while (gif->bitCount >= 8) {
        gif->block[gif->blockFill++] = (uint8_t)(gif->bitBuffer & 0xFF);
        gif->bitBuffer >>= 8;
        gif->bitCount -= 8;
        if (gif->blockFill == 255)
            FlushBlock(gif);
    }
}

// Bits per pixel for a colour count: the bits that write the count itself,
// from 2 to 8.
static int BitsPerPixel(int colourCount)
{
    int b = 1;
    while (b < 8 && (colourCount >> b) != 0)
        b++;
    return b < 2 ? 2 : b;
}

int GifWriteScreen(GifRecord* gif)
{
    // 1. Bits per pixel.
    int b = BitsPerPixel(gif->colourCount);
    gif->tableSize = 1 << b;
    gif->codeSize = b;

    // 2. Signature, logical screen descriptor and global colour table.
    const bool plain = gif->control.transparentIndex == -1 && gif->loopCount == -1;
    PutBytes(gif, (const uint8_t*)(plain ? "GIF87a" : "GIF89a"), 6);
    PutU16(gif, gif->width);
    PutU16(gif, gif->height);
    PutByte(gif, 0x80 | ((b - 1) << 4) | (b - 1));
    PutByte(gif, 0);  // background colour index
    PutByte(gif, 0);  // pixel aspect ratio
    for (int j = 0; j < gif->tableSize; j++) {
        uint32_t colour = gif->colourTable[j];
        const uint8_t rgb[3] = {(uint8_t)(colour >> 16), (uint8_t)(colour >> 8), (uint8_t)colour};
        PutBytes(gif, rgb, 3);
    }

    // 3. An animation says how often it plays. The NETSCAPE2.0 count is how
    //    many times viewers play it again after the first time (0: for ever),
    //    so one less than the plays asked for, and no count at all for one.
    if (gif->loopCount != -1 && gif->loopCount != 1) {
        static const uint8_t kLoopStart[14] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                                               '2', '.', '0'};
        PutBytes(gif, kLoopStart, sizeof kLoopStart);
        PutByte(gif, 0x03);
        PutByte(gif, 0x01);
        PutU16(gif, gif->loopCount == 0 ? 0 : gif->loopCount - 1);
        PutByte(gif, 0x00);
    }
    return 0;
}

int GifWriteImageStart(GifRecord* gif)
{
    // 1. Bits per pixel, as the screen has them.
    int b = BitsPerPixel(gif->colourCount);
    gif->tableSize = 1 << b;
    gif->codeSize = b;

    // 2. Graphic control extension: the transparent index, and in an
    //    animation the image's delay and disposal.
    const GifGraphicsControl& control = gif->control;
    const bool animated = gif->loopCount != -1;
    if (control.transparentIndex != -1 || animated) {
        PutByte(gif, 0x21);
        PutByte(gif, 0xF9);
        PutByte(gif, 0x04);
        int packed = control.transparentIndex != -1 ? 0x01 : 0x00;
        if (animated)
            packed |= (control.disposal & 7) << 2;
        PutByte(gif, packed);
        PutU16(gif, animated ? control.delay : 0);
        PutByte(gif, control.transparentIndex != -1 ? control.transparentIndex & 0xFF : 0);
        PutByte(gif, 0x00);
    }

    // 3. Image descriptor (no local table, not interlaced) and the minimum
    //    code size.
    PutByte(gif, 0x2C);
    PutU16(gif, 0);
    PutU16(gif, 0);
    PutU16(gif, gif->width);
    PutU16(gif, gif->height);
    PutByte(gif, b - 1);
    PutByte(gif, b);

    // 4. Encoder: roots only, and a clear code waiting to start the stream.
    //    Every slot starts unlinked, so no sequence of indices can make a
    //    child walk run through stale links.
    for (int code = 0; code < kGifTableEntries; code++) {
        gif->encodeTable[code].firstChild = -1;
        gif->encodeTable[code].nextSibling = -1;
        gif->encodeTable[code].byte = (uint8_t)(code < gif->tableSize ? code : 0);
    }
    gif->clearCode = gif->tableSize;
    gif->endCode = gif->tableSize + 1;
    gif->baseCode = gif->tableSize + 2;
    gif->nextCode = gif->baseCode;
    gif->codeWidth = b + 1;
    gif->currentCode = -1;
    gif->blockFill = 0;
    gif->bitBuffer = (uint32_t)gif->clearCode;
    gif->bitCount = gif->codeWidth;
    gif->firstPixel = 1;
    return 0;
}

int GifWriteHeader(GifRecord* gif)
{
    GifWriteScreen(gif);
    GifWriteImageStart(gif);
    return 0;
}

int GifWritePixels(GifRecord* gif, const uint8_t* indices, uint32_t count)
{
    GifEncodeEntry* table = gif->encodeTable;
    uint32_t i = 0;

    // 1. The first index starts the first string.
    if (gif->firstPixel) {
        if (count == 0)
            return 0;
        gif->currentCode = indices[0];
        gif->firstPixel = 0;
        i = 1;
    }

    for (; i < count; i++) {
        int c = indices[i];
        int p = gif->currentCode;

        // 2. Look for the string p + c among p's children.
        int child = table[p].firstChild;
        if (child == -1) {
            table[p].firstChild = gif->nextCode;
        } else {
            for (;;) {
                if (table[child].byte == c)
                    break;
                if (table[child].nextSibling == -1) {
                    table[child].nextSibling = gif->nextCode;
                    child = -1;
                    break;
                }
                child = table[child].nextSibling;
            }
            if (child != -1) {
                gif->currentCode = child;
                continue;
            }
        }

        // 3. Not there: emit p, give p + c the next code, start again at c.
        EmitCode(gif, p);
        GifEncodeEntry* entry = &table[gif->nextCode];
        entry->firstChild = -1;
        entry->nextSibling = -1;
        entry->byte = (uint8_t)c;
        gif->currentCode = c;

        // 4. The width grows after code 2^w is assigned; after code 4096 a
        //    12-bit clear code empties the table.
        if ((gif->nextCode >> gif->codeWidth) != 0) {
            if (gif->codeWidth >= kGifMaxCodeWidth) {
                EmitCode(gif, gif->clearCode);
                for (int r = 0; r < gif->tableSize; r++)
                    table[r].firstChild = -1;
                gif->nextCode = gif->baseCode - 1;
                gif->codeWidth = gif->codeSize;
            }
            gif->codeWidth++;
        }
        gif->nextCode++;

        // 5. Whole bytes into the sub-block.
        DrainBits(gif);
    }
    return 0;
}

int GifFinishImage(GifRecord* gif)
{
    // 1. The pending string and the end code, at the same width.
    if (gif->currentCode != -1)
        EmitCode(gif, gif->currentCode);
    EmitCode(gif, gif->endCode);

    // 2. The remaining bits, the last one padded with 0.
    DrainBits(gif);
    if (gif->bitCount > 0) {
        gif->block[gif->blockFill++] = (uint8_t)(gif->bitBuffer & 0xFF);
        gif->bitBuffer = 0;
        gif->bitCount = 0;
        if (gif->blockFill == 255)
            FlushBlock(gif);
    }

    // 3. The last, shorter sub-block.
    FlushBlock(gif);

    // 4. Block terminator.
    PutByte(gif, 0x00);
    return 0;
}

int GifWriteTrailer(GifRecord* gif)
{
    PutByte(gif, 0x3B);
    return 0;
}

int GifFinish(GifRecord* gif)
{
    GifFinishImage(gif);
    GifWriteTrailer(gif);
    return 0;
}
