// GIF reader: the header up to the first image's data, then the LZW decoder,
// one code per call.
//
// The decoder never leaves its tables: codes are at most 12 bits, a full
// table takes no more entries until the next clear code, and a string is
// collected on a 4096-byte stack whose walk stops after 4096 links. Image
// data that stops before its end code (the block terminator or the end of the
// file) ends as if the end code had come.
#include "gif/gif.h"

#include <string.h>

// The widest code GIF allows, and the largest minimum code size whose roots,
// clear code and end code still leave room in a table of 4096 codes.
static const int kGifMaxCodeWidth = 12;
static const int kGifMaxMinCodeSize = 11;

// blockLeft once the data sub-blocks have run out (terminator or end of file).
static const int kGifNoMoreData = -1;

// Reads colours of red, green, blue bytes into table from entry 0.
static void ReadColourTable(FILE* file, uint32_t* table, int count)
{
    for (int i = 0; i < count; i++) {
        int red = getc(file);
        int green = getc(file);
        int blue = getc(file);
        table[i] = (uint32_t)(red * 65536 + green * 256 + blue);
    }
}

// Skips data sub-blocks up to their terminator; false when the file ends first.
static bool SkipSubBlocks(FILE* file)
{
    for (;;) {
        int length = getc(file);
        if (length == 0)
            return true;
        if (length == EOF)
            return false;
        for (int i = 0; i < length; i++) {
            if (getc(file) == EOF)
                return false;
        }
    }
}

// Reads a graphic control extension after its label: a sub-block of the
// length it states, whose first four bytes are the packed flags, the delay
// time and the transparent index, then any further sub-blocks up to the
// terminator. A block too short for the index gives none. False when the
// file ends first.
static bool ReadGraphicControl(GifRecord* gif)
{
    FILE* file = gif->file;
    int length = getc(file);
    if (length == EOF)
        return false;
    if (length == 0)
        return true;  // that was the terminator
    int fields[4] = {0, 0, 0, 0};
    for (int i = 0; i < length; i++) {
        int b = getc(file);
        if (b == EOF)
            return false;
        if (i < 4)
            fields[i] = b;
    }
    if (length >= 4 && (fields[0] & 0x01) != 0)
        gif->control.transparentIndex = fields[3];
    return SkipSubBlocks(file);
}

int GifReadHeader(GifRecord* gif)
{
    FILE* file = gif->file;

    // 1. No transparent index until a graphic control extension gives one,
    //    and no error yet.
    gif->control.transparentIndex = -1;
    gif->error = GIF_ERROR_NONE;

    // 2. Signature.
    char signature[7];
    GifGetBytes(file, signature, 6);
    if (memcmp(signature, "GIF89a", 6) != 0 && memcmp(signature, "GIF87a", 6) != 0) {
        gif->error = GIF_ERROR_NOT_GIF;
        return -1;
    }

    // 3. Logical screen descriptor.
    gif->width = GifGetU16(file);
    gif->height = GifGetU16(file);
    gif->screenFlags = (uint8_t)getc(file);
    gif->backgroundIndex = (uint8_t)getc(file);
    getc(file);  // pixel aspect ratio

    // 4. Global colour table; its size code counts even when there is none.
    gif->colourCount = 1 << ((gif->screenFlags & 7) + 1);
    if ((gif->screenFlags & 0x80) == 0x80)
        ReadColourTable(file, gif->colourTable, gif->colourCount);

    // 5. Extensions: the transparent index of graphic control extensions,
    //    everything else skipped. The end of the file ends the loop.
    int c;
    for (;;) {
        c = getc(file);
        if (c != 0x21)
            break;
        int label = getc(file);
        if (label == 0xF9 && !ReadGraphicControl(gif)) {
            c = EOF;
            break;
        }
        if (label != 0xF9 && !SkipSubBlocks(file)) {
            c = EOF;
            break;
        }
    }

    // 6. Image separator.
    ungetc(c, file);
    c = getc(file);
    if (c != 0x2C) {
        gif->error = GIF_ERROR_NO_IMAGE;
        gif->errorByte = c;
        gif->errorOffset = (uint32_t)ftell(file);
        return -1;
    }

    // 7. Image descriptor; left and top are not used.
    GifGetU16(file);
    GifGetU16(file);
    gif->width = GifGetU16(file);
    gif->height = GifGetU16(file);
    gif->imageFlags = (uint8_t)getc(file);

    // 8. Local colour table over the first entries of the global one.
    if ((gif->imageFlags & 0x80) == 0x80)
        ReadColourTable(file, gif->colourTable, 1 << ((gif->imageFlags & 7) + 1));

    // 9. LZW minimum code size: above 11 the table cannot hold the roots,
    //    the two special codes and any growth; the end of the file here
    //    leaves no data at all.
    int m = getc(file);
    if (m < 0 || m > kGifMaxMinCodeSize)
        return -1;
    int roots = 1 << m;
    for (int r = 0; r < roots; r++) {
        gif->decodeTable[r].prefix = -1;
        gif->decodeTable[r].byte = (uint8_t)(r & 0xFF);
    }

    // 10. Decoder at the start of a code stream.
    gif->baseCode = roots;
    gif->clearCode = roots;
    gif->endCode = roots + 1;
    gif->nextCode = roots + 2;
    gif->codeSize = m + 1;
    gif->codeWidth = m + 1;
    gif->codeMask = (1 << (m + 1)) - 1;
    gif->bitBuffer = 0;
    gif->bitCount = 0;
    gif->currentCode = 0;
    gif->previousCode = -1;
    gif->blockLeft = 0;
    gif->endReached = 0;
    return 0;
}

// Collects the string of code on stack, last byte first, following at most
// limit links; returns its length, or 0 when the chain is longer than limit
// (a corrupt table).
static int CollectString(const GifDecodeEntry* table, int code, uint8_t* stack, int limit)
{
    int n = 0;
    while (code >= 0) {
        if (n == limit || code >= kGifTableEntries)
            return 0;
        stack[n++] = table[code].byte;
        code = table[code].prefix;
    }
    return n;
}

// Puts the string of code into pixels, first byte first, following at most
// limit links; returns its length, or 0 and ends the image when the table is
// corrupt.
static int PlaceString(GifRecord* gif, int code, int limit)
{
    uint8_t stack[kGifPixelBufferSize];
    int n = CollectString(gif->decodeTable, code, stack, limit);
    if (n == 0) {
        gif->endReached = 1;
        return 0;
    }
    for (int i = 0; i < n; i++)
        gif->pixels[i] = stack[n - 1 - i];
    return n;
}

int GifDecodeNext(GifRecord* gif)
{
    FILE* file = gif->file;

    // 1. After the end code: the background, without reading.
    if (gif->endReached) {
        gif->pixels[0] = gif->backgroundIndex;
        return 1;
    }

    // 2. Gather bits, least significant first, across sub-blocks.
    while (gif->bitCount < gif->codeWidth && gif->blockLeft != kGifNoMoreData) {
        if (gif->blockLeft == 0) {
            int length = getc(file);
            if (length == 0 || length == EOF) {
                gif->blockLeft = kGifNoMoreData;
                break;
            }
            gif->blockLeft = length;
        }
        int b = getc(file);
        if (b == EOF) {
            gif->blockLeft = kGifNoMoreData;
            break;
        }
        gif->bitBuffer += (uint32_t)b << gif->bitCount;
        gif->blockLeft--;
        gif->bitCount += 8;
    }

    // 3. Data that ran out before the end code ends as if it had come.
    if (gif->bitCount == 0) {
        gif->endReached = 1;
        return 0;
    }

    // 4. Take one code. When the data ran out inside it, its missing high
    //    bits are 0: that is how an end code written one bit narrower than
    //    the current width arrives.
    gif->currentCode = (int32_t)(gif->bitBuffer & (uint32_t)gif->codeMask);
    if (gif->bitCount >= gif->codeWidth) {
        gif->bitBuffer >>= gif->codeWidth;
        gif->bitCount -= gif->codeWidth;
    } else {
        gif->bitBuffer = 0;
        gif->bitCount = 0;
    }
    int code = gif->currentCode;

    // 5. Clear code: roots only, first width. Entries above the roots are
    //    overwritten as new codes come.
    if (code == gif->clearCode) {
        gif->codeWidth = gif->codeSize;
        gif->nextCode = gif->baseCode + 2;
        gif->previousCode = -1;
        gif->codeMask = (1 << gif->codeWidth) - 1;
        return 0;
    }

    // 6. End code, wherever it comes.
    if (code == gif->endCode) {
        gif->endReached = 1;
        return 0;
    }

    // 7. First code of a stream: one byte, no new entry. A code that is not
    //    a root picks whatever its slot holds; it is inside the table.
    if (gif->previousCode == -1) {
        gif->pixels[0] = gif->decodeTable[code].byte;
        gif->previousCode = code;
        return 1;
    }

    int n;
    if (code < gif->nextCode) {
        // 8. Known code: its own string.
        n = PlaceString(gif, code, kGifPixelBufferSize);
        if (n == 0)
            return 0;
    } else {
        // 9. Code not yet in the table (valid only as nextCode): the
        //    previous string followed by its own first byte.
        n = PlaceString(gif, gif->previousCode, kGifPixelBufferSize - 1);
        if (n == 0)
            return 0;
        gif->pixels[n] = gif->pixels[0];
        n++;
    }
    uint8_t first = gif->pixels[0];

    // 10. New entry: the previous string plus this string's first byte.
    //     A full table takes none until the next clear code; the width grows
    //     after slot 2^w - 1 is filled, up to 12 bits.
    if (gif->nextCode < kGifTableEntries) {
        gif->decodeTable[gif->nextCode].prefix = gif->previousCode;
        gif->decodeTable[gif->nextCode].byte = first;
        if (gif->nextCode == gif->codeMask && gif->codeWidth < kGifMaxCodeWidth) {
            gif->codeWidth++;
            gif->codeMask = (1 << gif->codeWidth) - 1;
        }
        gif->nextCode++;
    }

    gif->previousCode = code;
    return n;
}

const char* GifErrorMessage(const GifRecord* gif, char* text, int size)
{
    if (size <= 0)
        return text;
    switch (gif->error) {
    case GIF_ERROR_NOT_GIF:
        snprintf(text, size, "Image is not a GIF.");
        break;
    case GIF_ERROR_NO_IMAGE:
        snprintf(text, size, "Expected ',' got %c at 0x%06x in image 1", gif->errorByte, (unsigned)gif->errorOffset);
        break;
    default:
        text[0] = '\0';
        break;
    }
    return text;
}
