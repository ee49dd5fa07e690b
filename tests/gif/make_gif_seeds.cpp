// Writes the fuzzer's seed GIFs with our own writer into the folder named by
// the first argument: small pictures of several colour counts, one long
// enough to pass the 4096-code clear, one with a transparent index, and one
// spliced to carry extensions, a local colour table and the interlace flag.
#include "gif/gif.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

static std::vector<uint8_t> WriteGif(int width, int height, int colours, int transparent,
                                     const std::vector<uint8_t>& indices)
{
    std::vector<uint8_t> bytes;
    FILE* file = tmpfile();
    if (!file)
        return bytes;
    GifRecord* gif = GifCreateWriter(GifWriteFile, file);
    gif->width = width;
    gif->height = height;
    gif->colourCount = colours;
    for (int i = 0; i < colours; i++)
        gif->colourTable[i] = (uint32_t)(i * 0x010203u) & 0xFFFFFF;
    gif->control.transparentIndex = transparent;
    GifWriteHeader(gif);
    for (int y = 0; y < height; y++)
        GifWritePixels(gif, indices.data() + (size_t)y * width, (uint32_t)width);
    GifFinish(gif);
    GifDestroy(gif);
    long size = ftell(file);
    rewind(file);
    bytes.resize((size_t)size);
    if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        bytes.clear();
    fclose(file);
    return bytes;
}

static std::vector<uint8_t> RandomIndices(int count, int colours, unsigned seed)
{
    std::vector<uint8_t> v((size_t)count);
    for (int i = 0; i < count; i++) {
        seed = seed * 1103515245u + 12345u;
        v[(size_t)i] = (uint8_t)((seed >> 16) % (unsigned)colours);
    }
    return v;
}

static bool Save(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes)
{
    std::string path = folder + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_gif_seeds FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    bool ok = true;
    ok &= Save(folder, "three_by_one.gif", WriteGif(3, 1, 2, -1, {0, 0, 0}));
    ok &= Save(folder, "two_by_two_transparent.gif", WriteGif(2, 2, 3, 2, {0, 1, 2, 2}));
    ok &= Save(folder, "random_4.gif", WriteGif(16, 16, 4, -1, RandomIndices(256, 4, 1)));
    ok &= Save(folder, "random_256.gif", WriteGif(33, 7, 256, 255, RandomIndices(231, 256, 2)));
    ok &= Save(folder, "past_4096_codes.gif", WriteGif(80, 80, 256, -1, RandomIndices(6400, 256, 3)));
    ok &= Save(folder, "solid.gif", WriteGif(100, 100, 1, -1, std::vector<uint8_t>(10000, 0)));

    // 16 colours (b = 5, 32 table entries): extensions before the image,
    // then a local table of 32 entries and the interlace flag.
    std::vector<uint8_t> g = WriteGif(8, 8, 16, -1, RandomIndices(64, 16, 4));
    size_t image = 13 + 3 * 32;
    static const uint8_t kExtensions[] = {
        0x21, 0xFE, 0x03, 'a', 'b', 'c', 0x02, 'd', 'e', 0x00,                       // comment
        0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',    // application
        0x03, 0x01, 0x00, 0x00, 0x00,
        0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x05, 0x00,                             // transparent 5
    };
    g.insert(g.begin() + (long)image, kExtensions, kExtensions + sizeof(kExtensions));
    image += sizeof(kExtensions);
    g[image + 9] |= 0xC0;
    std::vector<uint8_t> local(3 * 32, 0x7F);
    g.insert(g.begin() + (long)image + 10, local.begin(), local.end());
    ok &= Save(folder, "extensions_local_interlaced.gif", g);

    return ok ? 0 : 1;
}
