// GIF writer: one image with a global colour table, an optional transparent
// index, and LZW data in sub-blocks of 255 bytes; or an animation of several
// such images sharing the table, with a loop extension and each image's
// delay and disposal.
//
// The encoder walks a trie of codes (children linked in creation order) and
// allocates nothing. A write error is not reported here: once the stream's
// error flag is set the writer stops writing and leaves the flag for the
// caller's ferror/fclose. A record without a stream writes into its output
// buffer instead, growing it as it goes.
#include "gif/gif.h"

#include <stdlib.h>
#include <string.h>

static const int kGifMaxCodeWidth = 12;

// Appends count bytes to the record's output buffer; once it cannot grow,
// outputFailed is set and nothing more is kept.
static void AppendOutput(GifRecord* gif, const uint8_t* bytes, uint32_t count)
{
    if (gif->outputFailed)
        return;
    if (count > gif->outputCapacity - gif->outputBytes) {
        uint32_t need = gif->outputBytes + count;
        if (need < gif->outputBytes || need > 0x7FFFFFFFu) {
            gif->outputFailed = 1;
            return;
        }
        uint32_t capacity = gif->outputCapacity ? gif->outputCapacity : 4096;
        while (capacity < need)
            capacity = capacity > 0x3FFFFFFFu ? 0x7FFFFFFFu : capacity * 2;
        uint8_t* grown = (uint8_t*)realloc(gif->output, capacity);
        if (grown == NULL) {
            gif->outputFailed = 1;
            return;
        }
        gif->output = grown;
        gif->outputCapacity = capacity;
    }
    memcpy(gif->output + gif->outputBytes, bytes, count);
    gif->outputBytes += count;
}

// One byte to the stream, or to the output buffer without one.
static void PutByte(GifRecord* gif, int byte)
{
    if (gif->file) {
        putc(byte, gif->file);
    } else {
        uint8_t b = (uint8_t)byte;
        AppendOutput(gif, &b, 1);
    }
}

static void PutU16(GifRecord* gif, int value)
{
    PutByte(gif, value & 0xFF);
    PutByte(gif, (value >> 8) & 0xFF);
}

// Writes the record's block as one sub-block and empties it. fwrite is
// repeated for what it did not take, and the loop ends when it takes nothing.
static void FlushBlock(GifRecord* gif)
{
    FILE* file = gif->file;
    if (gif->blockFill > 0 && !file) {
        uint8_t length = (uint8_t)gif->blockFill;
        AppendOutput(gif, &length, 1);
        AppendOutput(gif, gif->block, (uint32_t)gif->blockFill);
    } else if (gif->blockFill > 0 && !ferror(file)) {
        putc(gif->blockFill, file);
        size_t done = 0;
        while (done < (size_t)gif->blockFill) {
            size_t n = fwrite(gif->block + done, 1, (size_t)gif->blockFill - done, file);
            if (n == 0)
                break;
            done += n;
        }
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
    FILE* file = gif->file;

    // 1. Bits per pixel.
    int b = BitsPerPixel(gif->colourCount);
    gif->tableSize = 1 << b;
    gif->codeSize = b;

    // 2. Signature, logical screen descriptor and global colour table.
    GifPutString(file, gif->transparentIndex == -1 && gif->loopCount == -1 ? "GIF87a" : "GIF89a");
    GifPutU16(file, gif->width);
    GifPutU16(file, gif->height);
    putc(0x80 | ((b - 1) << 4) | (b - 1), file);
    putc(0, file);  // background colour index
    putc(0, file);  // pixel aspect ratio
    for (int j = 0; j < gif->tableSize; j++) {
        uint32_t colour = gif->colourTable[j];
        putc((int)((colour >> 16) & 0xFF), file);
        putc((int)((colour >> 8) & 0xFF), file);
        putc((int)(colour & 0xFF), file);
    }

    // 3. An animation says how often it plays. The NETSCAPE2.0 count is how
    //    many times viewers play it again after the first time (0: for ever),
    //    so one less than the plays asked for, and no count at all for one.
    if (gif->loopCount != -1 && gif->loopCount != 1) {
        static const uint8_t kLoopStart[14] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                                               '2', '.', '0'};
        fwrite(kLoopStart, 1, sizeof kLoopStart, file);
        putc(0x03, file);
        putc(0x01, file);
        GifPutU16(file, gif->loopCount == 0 ? 0 : gif->loopCount - 1);
        putc(0x00, file);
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
    const bool animated = gif->loopCount != -1;
    if (gif->transparentIndex != -1 || animated) {
        PutByte(gif, 0x21);
        PutByte(gif, 0xF9);
        PutByte(gif, 0x04);
        int packed = gif->transparentIndex != -1 ? 0x01 : 0x00;
        if (animated)
            packed |= (gif->disposal & 7) << 2;
        PutByte(gif, packed);
        PutU16(gif, animated ? gif->delay : 0);
        PutByte(gif, gif->transparentIndex != -1 ? gif->transparentIndex & 0xFF : 0);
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
