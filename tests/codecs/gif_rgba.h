// The RGBA files that tests/codecs/gif_pil.py reads and writes: b"RGBA",
// width, height and a transparent COLORREF (0xFFFFFFFF for none) as
// little-endian 32-bit numbers, then red, green, blue, alpha of every pixel,
// top row first.
#pragma once
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

struct RgbaPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t transparent = 0xFFFFFFFF;
    std::vector<uint8_t> rgba;
};

inline bool ReadRgba(const std::string& path, RgbaPicture* picture)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (f == NULL)
        return false;
    uint8_t head[16];
    bool ok = fread(head, 1, 16, f) == 16 && memcmp(head, "RGBA", 4) == 0;
    if (ok) {
        memcpy(&picture->width, head + 4, 4);
        memcpy(&picture->height, head + 8, 4);
        memcpy(&picture->transparent, head + 12, 4);
        size_t size = (size_t)picture->width * picture->height * 4;
        picture->rgba.resize(size);
        ok = size == 0 || fread(picture->rgba.data(), 1, size, f) == size;
    }
    fclose(f);
    return ok;
}

inline bool WriteRgba(const std::string& path, const RgbaPicture& picture)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == NULL)
        return false;
    uint8_t head[16];
    memcpy(head, "RGBA", 4);
    memcpy(head + 4, &picture.width, 4);
    memcpy(head + 8, &picture.height, 4);
    memcpy(head + 12, &picture.transparent, 4);
    bool ok = fwrite(head, 1, 16, f) == 16 &&
              fwrite(picture.rgba.data(), 1, picture.rgba.size(), f) == picture.rgba.size();
    return fclose(f) == 0 && ok;
}
