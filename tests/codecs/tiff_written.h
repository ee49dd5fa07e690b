// The pictures the TIFF saver writes for Pillow and ImageMagick to read
// (tiff_written_test.cpp), which tiff_pil.py then writes again for the loader
// to read back (tiff_read_back_test.cpp).
#pragma once
#include <string>
#include <vector>

#include "tests/codecs/codec_files.h"

namespace codectest {

struct WrittenTiff {
    const char* name;
    int width, height, bits;
    bool alpha;
};

// Alphas over the whole range among the pixels of the first, the pixel
// (200, 100, 50) half transparent at its top left; an opaque 32-bit picture
// is saved with three samples.
const WrittenTiff kWrittenTiffs[] = {
    {"alpha", 37, 23, 32, true},
    {"opaque32", 16, 9, 32, false},
    {"rgb", 21, 11, 24, false},
};

inline std::vector<uint8_t> WrittenTiffPixels(const WrittenTiff& t)
{
    std::vector<uint8_t> bgra = Pattern(t.width, t.height, t.alpha);
    if (t.alpha) {
        const uint8_t halfTransparent[4] = {50, 100, 200, 128};
        memcpy(bgra.data(), halfTransparent, 4);
    }
    return bgra;
}

// The folder the saved files and their pixels are left in; back/ under it
// holds what Pillow and ImageMagick wrote from them.
inline std::string WrittenTiffFolder()
{
    return std::string(ONDULOR_BINARY_DIR) + "/tests/tiff-written";
}

}  // namespace codectest
