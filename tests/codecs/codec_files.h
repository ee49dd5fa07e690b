// What the PNG, JPEG and TIFF codec tests share: folders and files under the
// build tree, bitmaps made from and read back into plain pixel arrays, the
// pixels left for other programs' readers.
#pragma once
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/test_dib.h"

namespace codectest {

// A picture as plain bytes: B, G, R, A of every pixel, top row first. Bitmaps
// of 24 bits or fewer read back with A = 255.
struct Picture {
    int width = 0;
    int height = 0;
    int bits = 0;
    std::vector<uint8_t> bgra;
};

inline std::string Join(const std::string& dir, const std::string& name)
{
    return dir + "/" + name;
}

// A bottom-up DIB section of 1 to 32 bits holding the picture's pixels (for
// fewer than 24 bits, a grey palette and the green byte as the index).
inline HBITMAP MakeBitmap(int width, int height, int bits, const std::vector<uint8_t>& bgra)
{
    RGBQUAD colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = RGBQUAD{(BYTE)i, (BYTE)i, (BYTE)i, 0};
    if (bits == 1)
        colours[1] = RGBQUAD{255, 255, 255, 0};
    void* memory = NULL;
    HBITMAP bitmap = testdib::NewDib(width, height, bits, &memory, bits <= 8 ? colours : NULL, bits <= 8 ? 1 << bits : 0);
    if (!bitmap)
        return NULL;
    size_t stride = ((size_t)width * bits + 31) / 32 * 4;
    for (int y = 0; y < height; y++) {
        BYTE* row = (BYTE*)memory + (size_t)(height - 1 - y) * stride;
        memset(row, 0, stride);
        for (int x = 0; x < width; x++) {
            const uint8_t* p = &bgra[((size_t)y * width + x) * 4];
            if (bits == 32)
                memcpy(row + x * 4, p, 4);
            else if (bits == 24)
                memcpy(row + x * 3, p, 3);
            else if (bits == 8)
                row[x] = p[1];
            else if (bits == 1 && p[1] >= 128)
                row[x / 8] |= (BYTE)(0x80 >> (x % 8));
        }
    }
    return bitmap;
}

// The pixels of a DIB section of 24 or 32 bits, either row order.
inline Picture ReadPicture(HBITMAP bitmap)
{
    Picture picture;
    DIBSECTION dib;
    if (!bitmap || GetObjectA(bitmap, sizeof(dib), &dib) != sizeof(dib) || !dib.dsBm.bmBits)
        return picture;
    picture.width = dib.dsBm.bmWidth;
    picture.height = dib.dsBm.bmHeight;
    picture.bits = dib.dsBm.bmBitsPixel;
    if (picture.bits != 24 && picture.bits != 32)
        return picture;
    bool bottomUp = dib.dsBmih.biHeight > 0;
    size_t bytes = picture.bits / 8;
    picture.bgra.resize((size_t)picture.width * picture.height * 4);
    for (int y = 0; y < picture.height; y++) {
        int memoryRow = bottomUp ? picture.height - 1 - y : y;
        const BYTE* row = (const BYTE*)dib.dsBm.bmBits + (size_t)memoryRow * dib.dsBm.bmWidthBytes;
        for (int x = 0; x < picture.width; x++) {
            uint8_t* out = &picture.bgra[((size_t)y * picture.width + x) * 4];
            memcpy(out, row + x * bytes, 3);
            out[3] = bytes == 4 ? row[x * 4 + 3] : 255;
        }
    }
    return picture;
}

// A picture whose every pixel differs from its neighbours and from its
// mirror images, so that flips, swapped channels and lost rows all show.
inline std::vector<uint8_t> Pattern(int width, int height, bool alpha)
{
    std::vector<uint8_t> bgra((size_t)width * height * 4);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint8_t* p = &bgra[((size_t)y * width + x) * 4];
            p[0] = (uint8_t)(x * 7 + y * 3);
            p[1] = (uint8_t)(y * 11 + 5);
            p[2] = (uint8_t)(x * 13 + 200);
            p[3] = alpha ? (uint8_t)((x * 31 + y * 17) % 256) : 255;
        }
    }
    return bgra;
}

// Random bytes that no compressor can shrink.
inline std::vector<uint8_t> Noise(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; i++) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = (uint8_t)(seed >> 24);
    }
    return bytes;
}

// TRUE when nothing holds the file open any more (it can be deleted).
inline bool DeleteIfClosed(const std::string& path)
{
    return DeleteFileA(path.c_str()) != 0;
}

// The pixels a file written for another program's reader must decode to,
// zlib-compressed: width, height (32-bit little-endian), then B, G, R, A
// from the top row.
inline bool WriteExpected(const std::string& path, int width, int height, const std::vector<uint8_t>& bgra)
{
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 4; i++) {
        bytes[i] = (uint8_t)(width >> (8 * i));
        bytes[4 + i] = (uint8_t)(height >> (8 * i));
    }
    bytes.insert(bytes.end(), bgra.begin(), bgra.end());
    uLongf packedBytes = compressBound((uLong)bytes.size());
    std::vector<uint8_t> packed(packedBytes);
    if (compress(packed.data(), &packedBytes, bytes.data(), (uLong)bytes.size()) != Z_OK)
        return false;
    packed.resize(packedBytes);
    return WriteBytes(path, packed);
}

}  // namespace codectest
