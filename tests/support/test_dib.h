// Small helpers for the tests that build DIB sections and read them back.
#pragma once
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace testdib {

inline int Stride(int width, int bits)
{
    return ((width * bits + 31) / 32) * 4;
}

// The description of an uncompressed DIB, with room for a whole colour table.
union DibFormat {
    BITMAPINFO info;
    BYTE bytes[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)];
};

// The format of a DIB of this size and depth (height < 0: top-down), its
// colour table empty.
inline DibFormat Format(int width, int height, int bits)
{
    DibFormat format;
    memset(&format, 0, sizeof(format));
    format.info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.info.bmiHeader.biWidth = width;
    format.info.bmiHeader.biHeight = height;
    format.info.bmiHeader.biPlanes = 1;
    format.info.bmiHeader.biBitCount = (WORD)bits;
    format.info.bmiHeader.biCompression = BI_RGB;
    return format;
}

// A DIB section of the given depth, its memory all zeros; height < 0 makes a
// top-down one. memory, when given, receives the address of its rows. For 8
// bits or fewer the palette gives the colour table.
inline HBITMAP NewDib(int width, int height, int bits, void** memory = NULL,
                      const RGBQUAD* palette = NULL, int colours = 0)
{
    DibFormat format = Format(width, height, bits);
    if (palette) {
        memcpy(format.info.bmiColors, palette, colours * sizeof(RGBQUAD));
        format.info.bmiHeader.biClrUsed = colours;
    }
    void* rows = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, &format.info, DIB_RGB_COLORS, &rows, NULL, 0);
    if (memory)
        *memory = bitmap ? rows : NULL;
    return bitmap;
}

// A DIB section of the given depth whose memory rows (first row first) are
// copied from rows; height < 0 makes a top-down one. For 8 bits or fewer the
// palette gives the colour table.
inline HBITMAP MakeDib(int width, int height, int bits, const void* rows,
                       const RGBQUAD* palette = NULL, int colours = 0)
{
    void* memory = NULL;
    HBITMAP bitmap = NewDib(width, height, bits, &memory, palette, colours);
    if (bitmap && rows)
        memcpy(memory, rows, (size_t)Stride(width, bits) * (height < 0 ? -height : height));
    return bitmap;
}

// A 16 or 32-bit DIB section with bit fields: red, green and blue are the
// masks of its channels; its memory rows are copied from rows as for MakeDib.
inline HBITMAP MakeBitFieldsDib(int width, int height, int bits, const void* rows, DWORD red, DWORD green,
                                DWORD blue)
{
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } format = {};
    format.header.biSize = sizeof(BITMAPINFOHEADER);
    format.header.biWidth = width;
    format.header.biHeight = height;
    format.header.biPlanes = 1;
    format.header.biBitCount = (WORD)bits;
    format.header.biCompression = BI_BITFIELDS;
    format.masks[0] = red;
    format.masks[1] = green;
    format.masks[2] = blue;
    void* memory = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, (BITMAPINFO*)&format, DIB_RGB_COLORS, &memory, NULL, 0);
    if (bitmap && rows)
        memcpy(memory, rows, (size_t)Stride(width, bits) * (height < 0 ? -height : height));
    return bitmap;
}

// A bottom-up DIB section of 24 or 32 bits; colour(x, y) gives each pixel as
// 0xAARRGGBB with y counted from the top (24 bits drop the alpha byte). The
// bytes that pad each row are padding.
inline HBITMAP MakePicture(int width, int height, int bits, const std::function<DWORD(int, int)>& colour,
                           BYTE padding = 0)
{
    void* memory = NULL;
    HBITMAP bitmap = NewDib(width, height, bits, &memory);
    if (bitmap == NULL)
        return NULL;
    const int stride = Stride(width, bits);
    memset(memory, padding, (size_t)stride * height);
    for (int row = 0; row < height; row++) {
        BYTE* p = (BYTE*)memory + (size_t)row * stride;
        for (int x = 0; x < width; x++) {
            DWORD c = colour(x, height - 1 - row);
            *p++ = (BYTE)c;
            *p++ = (BYTE)(c >> 8);
            *p++ = (BYTE)(c >> 16);
            if (bits == 32)
                *p++ = (BYTE)(c >> 24);
        }
    }
    return bitmap;
}

// The same from 0xAARRGGBB pixels, top row first.
inline HBITMAP MakePicture(int width, int height, int bits, const std::vector<uint32_t>& pixels, BYTE padding = 0)
{
    return MakePicture(
        width, height, bits, [&](int x, int y) { return (DWORD)pixels[(size_t)y * width + x]; }, padding);
}

// A 32-bit bottom-up DIB section holding the given pixels (first row is the bottom one).
inline HBITMAP MakeDib32(int width, int height, const std::vector<DWORD>& pixels)
{
    return MakeDib(width, height, 32, pixels.data());
}

inline BITMAP Geometry(HBITMAP bitmap)
{
    BITMAP bm = {};
    GetObjectA(bitmap, sizeof(bm), &bm);
    return bm;
}

// The rows that GetDIBits gives of the bitmap at the given depth, bottom row
// first, their padding included; empty when it fails. For 8 bits or fewer,
// table (when given) receives the colour table that comes with them.
inline std::vector<BYTE> RowsAt(HBITMAP bitmap, int bits, RGBQUAD* table = NULL)
{
    BITMAP bm = Geometry(bitmap);
    DibFormat format = Format(bm.bmWidth, bm.bmHeight, bits);
    std::vector<BYTE> rows((size_t)Stride(bm.bmWidth, bits) * bm.bmHeight);
    HDC dc = CreateCompatibleDC(NULL);
    int got = GetDIBits(dc, bitmap, 0, bm.bmHeight, rows.data(), &format.info, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (got != bm.bmHeight)
        rows.clear();
    else if (table && bits <= 8)
        memcpy(table, format.info.bmiColors, ((size_t)1 << bits) * sizeof(RGBQUAD));
    return rows;
}

// TRUE when the DIB section stores its rows top-down: its first row in
// memory is the top row that GetDIBits gives (the picture's top and bottom
// rows must differ). The system reports every DIB section's height as
// positive, so the memory itself has to tell.
inline bool IsTopDown(HBITMAP bitmap)
{
    BITMAP bm = Geometry(bitmap);
    if (!bm.bmBits || bm.bmHeight < 2)
        return false;
    const int stride = Stride(bm.bmWidth, bm.bmBitsPixel);
    std::vector<BYTE> rows = RowsAt(bitmap, bm.bmBitsPixel);
    if (rows.empty())
        return false;
    const size_t used = (size_t)bm.bmWidth * bm.bmBitsPixel / 8;
    const BYTE* first = (const BYTE*)bm.bmBits;
    return memcmp(first, &rows[(size_t)(bm.bmHeight - 1) * stride], used) == 0 &&
           memcmp(first, &rows[0], used) != 0;
}

// The pixels as 32-bit words, bottom row first, whatever the bitmap's depth
// and row order; empty when GetDIBits fails.
inline std::vector<DWORD> Pixels32(HBITMAP bitmap)
{
    BITMAP bm = Geometry(bitmap);
    std::vector<DWORD> pixels((size_t)bm.bmWidth * bm.bmHeight);
    DibFormat format = Format(bm.bmWidth, bm.bmHeight, 32);
    HDC dc = CreateCompatibleDC(NULL);
    int rows = GetDIBits(dc, bitmap, 0, bm.bmHeight, pixels.data(), &format.info, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (rows != bm.bmHeight)
        pixels.clear();
    return pixels;
}

// The colour bytes only (alpha cleared), for depths that carry none.
inline std::vector<DWORD> Colours(const std::vector<DWORD>& pixels)
{
    std::vector<DWORD> colours(pixels);
    for (DWORD& p : colours)
        p &= 0x00FFFFFF;
    return colours;
}

// The raw bytes of a DIB section's memory.
inline std::vector<BYTE> MemoryBytes(HBITMAP bitmap)
{
    BITMAP bm = Geometry(bitmap);
    const BYTE* bits = (const BYTE*)bm.bmBits;
    if (!bits)
        return std::vector<BYTE>();
    return std::vector<BYTE>(bits, bits + (size_t)bm.bmWidthBytes * bm.bmHeight);
}

// A bitmap's pixels as GetDIBits gives them: 32 bits, bottom row first.
inline std::vector<DWORD> ReadRows(HBITMAP source, int width, int height)
{
    DibFormat format = Format(width, height, 32);
    std::vector<DWORD> rows((size_t)width * height);
    HDC dc = CreateCompatibleDC(NULL);
    int got = GetDIBits(dc, source, 0, height, rows.data(), &format.info, DIB_RGB_COLORS);
    DeleteDC(dc);
    EXPECT_EQ(got, height);
    return rows;
}

}  // namespace testdib
