// What the BMP tests share: BMP files built byte by byte, and folders and
// files of the build tree to put them in.
#pragma once
#include <windows.h>

#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace bmptest {

typedef std::vector<BYTE> Bytes;

inline void Put16(Bytes& b, size_t at, DWORD v)
{
    b[at] = (BYTE)v;
    b[at + 1] = (BYTE)(v >> 8);
}

inline void Put32(Bytes& b, size_t at, DWORD v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (BYTE)(v >> (8 * i));
}

inline DWORD Get16(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8);
}

inline DWORD Get32(const Bytes& b, size_t at)
{
    return (DWORD)b[at] | ((DWORD)b[at + 1] << 8) | ((DWORD)b[at + 2] << 16) | ((DWORD)b[at + 3] << 24);
}

// What goes into one file. For a core header (12 bytes) only the width,
// height, planes and bit count are written; for the others the fields of an
// info header, the masks at offset 40 when the header has room for them, and
// zeros up to headerSize.
struct BmpLayout {
    DWORD headerSize = 40;
    LONG width = 0;
    LONG height = 0;
    WORD bits = 24;
    DWORD compression = BI_RGB;
    LONG xPelsPerMeter = 0;
    LONG yPelsPerMeter = 0;
    DWORD colorsUsed = 0;
    Bytes masks;   // 12 or 16 bytes: in the header from 52 bytes up, else right after it
    Bytes table;   // the colour table as it is stored
    Bytes pixels;  // the pixel block (rows or RLE stream)
};

inline Bytes BuildBmp(const BmpLayout& s)
{
    Bytes info(s.headerSize, 0);
    Put32(info, 0, s.headerSize);
    if (s.headerSize == 12) {
        Put16(info, 4, (DWORD)s.width);
        Put16(info, 6, (DWORD)s.height);
        Put16(info, 8, 1);
        Put16(info, 10, s.bits);
    } else {
        Put32(info, 4, (DWORD)s.width);
        Put32(info, 8, (DWORD)s.height);
        Put16(info, 12, 1);
        Put16(info, 14, s.bits);
        Put32(info, 16, s.compression);
        Put32(info, 20, (DWORD)s.pixels.size());
        Put32(info, 24, (DWORD)s.xPelsPerMeter);
        Put32(info, 28, (DWORD)s.yPelsPerMeter);
        Put32(info, 32, s.colorsUsed);
        if (s.headerSize >= 52)
            memcpy(&info[40], s.masks.data(), s.masks.size() < s.headerSize - 40 ? s.masks.size() : s.headerSize - 40);
        else
            info.insert(info.end(), s.masks.begin(), s.masks.end());
    }
    DWORD offBits = (DWORD)(14 + info.size() + s.table.size());
    Bytes file(offBits + s.pixels.size(), 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, (DWORD)file.size());
    Put32(file, 10, offBits);
    std::copy(info.begin(), info.end(), file.begin() + 14);
    std::copy(s.table.begin(), s.table.end(), file.begin() + 14 + info.size());
    std::copy(s.pixels.begin(), s.pixels.end(), file.begin() + offBits);
    return file;
}

// Offsets of the fields in a file with an info header.
enum {
    kType = 0, kFileSize = 2, kReserved1 = 6, kReserved2 = 8, kOffBits = 10,
    kHeaderSize = 14, kWidth = 18, kHeight = 22, kPlanes = 26, kBitCount = 28,
    kCompression = 30, kSizeImage = 34, kXPels = 38, kYPels = 42, kClrUsed = 46,
    kClrImportant = 50,
};

inline std::string Join(const std::string& dir, const std::string& name)
{
    return dir + "/" + name;
}

}  // namespace bmptest
