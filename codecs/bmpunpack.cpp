// RLE streams and 16 and 32-bit pixel blocks of BMP files, turned into the
// rows of a plain DIB section.
#include "codecs/bmpunpack.h"
#include "imaging/imaging.h"

#include <string.h>

namespace {

DWORD Read32(const BYTE* p)
{
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

// Where the RLE decoder writes: the rows, and the pen's place in them.
struct RlePen {
    BYTE* out;
    DWORD stride, width, rows;
    int bits;
    DWORD x, y;
};

// Sets the pixel under the pen to index and moves the pen right; FALSE (and
// nothing written) when the pen stands outside the picture.
BOOL PutIndex(RlePen* pen, BYTE index)
{
    if (pen->x >= pen->width || pen->y >= pen->rows)
        return FALSE;
    BYTE* row = pen->out + (size_t)pen->y * pen->stride;
    if (pen->bits == 8) {
        row[pen->x] = index;
    } else if (pen->x % 2 == 0) {
        row[pen->x / 2] = (BYTE)((row[pen->x / 2] & 0x0F) | (index << 4));
    } else {
        row[pen->x / 2] = (BYTE)((row[pen->x / 2] & 0xF0) | (index & 0x0F));
    }
    pen->x++;
    return TRUE;
}

// One colour field of a bit-fields pixel: where it lies and how it widens
// (or narrows) to 8 bits.
struct BitField {
    DWORD mask;
    int shift;   // of its lowest bit
    int drop;    // low bits dropped from a field wider than 8 bits
    int length;  // of what is kept, at most 8; 0 for no field
};

BitField MakeBitField(DWORD mask)
{
    BitField field = {mask, 0, 0, 0};
    if (mask == 0)
        return field;
    while (!(mask & (1u << field.shift)))
        field.shift++;
    const DWORD top = mask >> field.shift;
    int length = 0;
    while (length < 32 && (top >> length))
        length++;
    field.drop = length > 8 ? length - 8 : 0;
    field.length = length > 8 ? 8 : length;
    return field;
}

// The field of word as 8 bits: a narrow field's bits are repeated, so that
// its largest value is 255; a field wider than 8 bits gives its top 8.
BYTE FieldValue(DWORD word, const BitField& field)
{
    if (field.length == 0)
        return 0;
    const DWORD value = ((word & field.mask) >> field.shift) >> field.drop;
    DWORD wide = value << (8 - field.length);
    for (int have = field.length; have < 8; have *= 2)
        wide |= wide >> have;
    return (BYTE)wide;
}

}  // namespace

void MakeBmpRowsFormat(const BYTE* info, BmpRowsFormat* format)
{
    memset(format, 0, sizeof(*format));
    const DWORD size = Read32(info);
    const WORD bits = (WORD)(info[14] | (info[15] << 8));
    BITMAPINFOHEADER* header = &format->header;
    FillDibHeader(header, (LONG)Read32(info + 4), (LONG)Read32(info + 8), bits == 16 ? 32 : bits);
    if (bits <= 8) {
        // The table follows the file's header, whatever its size.
        DWORD used = Read32(info + 32);
        DWORD colours = used ? used : 1u << bits;
        header->biClrUsed = colours;
        memcpy(format->colours, info + size, colours * sizeof(RGBQUAD));
    }
}

void ExpandBmpRle(const BYTE* stream, DWORD length, int bits, DWORD width, DWORD rows, BYTE* out,
                  DWORD stride)
{
    // 1. Every pixel starts as index 0; the pen at the bottom left.
    memset(out, 0, (size_t)stride * rows);
    RlePen pen = {out, stride, width, rows, bits, 0, 0};

    // 2. Two bytes at a time: a run, or an escape.
    DWORD at = 0;
    while (length - at >= 2) {
        const BYTE count = stream[at], value = stream[at + 1];
        at += 2;

        // 3. An encoded run: count pixels of one index, or for 4 bits of
        //    the two indices of the byte by turns.
        if (count) {
            for (DWORD k = 0; k < count; k++) {
                BYTE index = bits == 8 ? value : (BYTE)(k % 2 ? value & 0x0F : value >> 4);
                if (!PutIndex(&pen, index))
                    return;
            }
            continue;
        }
        switch (value) {
        case 0:  // 4. End of line: the start of the next row up.
            pen.x = 0;
            pen.y++;
            break;
        case 1:  // 5. End of the picture.
            return;
        case 2:  // 6. Delta: right and up by the next two bytes.
            if (length - at < 2)
                return;
            pen.x += stream[at];
            pen.y += stream[at + 1];
            at += 2;
            if (pen.x > width || pen.y > rows)
                return;
            break;
        default: {
            // 7. An absolute run of value indices, one a byte (8 bits) or
            //    two a byte, high first (4 bits), padded to a whole word.
            const DWORD bytes = bits == 8 ? value : (value + 1u) / 2;
            for (DWORD k = 0; k < value; k++) {
                const DWORD from = at + (bits == 8 ? k : k / 2);
                if (from >= length)
                    return;
                BYTE index = bits == 8 ? stream[from] : (BYTE)(k % 2 ? stream[from] & 0x0F : stream[from] >> 4);
                if (!PutIndex(&pen, index))
                    return;
            }
            const DWORD padded = (bytes + 1) & ~1u;
            if (padded > length - at)
                return;
            at += padded;
            break;
        }
        }
    }
}

void UnpackBmpPixels(const BYTE* pixels, DWORD width, DWORD rows, int bits, const DWORD* masks, BYTE* out)
{
    // 1. The fields, once.
    const size_t stride = (size_t)DibRowBytes(width, bits);
    const BOOL alphaField = !masks || masks[3] != 0;
    BitField fields[4];
    for (int i = 0; masks && i < 4; i++)
        fields[i] = MakeBitField(masks[i]);

    // 2. Blue, green, red and the candidate alpha of each pixel.
    BOOL seenAlpha = FALSE;
    BYTE* px = out;
    for (DWORD y = 0; y < rows; y++) {
        const BYTE* in = pixels + (size_t)y * stride;
        for (DWORD x = 0; x < width; x++, px += 4) {
            if (!masks) {
                memcpy(px, in, 4);
                in += 4;
            } else {
                DWORD word;
                if (bits == 16) {
                    word = (DWORD)in[0] | ((DWORD)in[1] << 8);
                    in += 2;
                } else {
                    word = Read32(in);
                    in += 4;
                }
                px[0] = FieldValue(word, fields[2]);
                px[1] = FieldValue(word, fields[1]);
                px[2] = FieldValue(word, fields[0]);
                px[3] = alphaField ? FieldValue(word, fields[3]) : 0;
            }
            if (px[3])
                seenAlpha = TRUE;
        }
    }

    // 3. No pixel with any alpha: an opaque picture, as nearly every
    //    program writes 32-bit files with a fourth byte of 0, and 16-bit
    //    ones without an alpha mask.
    if (!seenAlpha) {
        const size_t count = (size_t)width * rows;
        for (size_t i = 0; i < count; i++)
            out[i * 4 + 3] = 255;
    }
}
