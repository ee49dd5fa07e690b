// Native check of the GIF writer on streams that stop taking bytes part-way,
// as a full disk does: for every cut from the first byte to the whole file
// the writer returns, the failure shows (the stream's error flag, or for
// bytes still buffered, fclose), and what did reach the stream is the start
// of the complete file. glibc's fopencookie gives the
// failing stream; scripts/fuzz-gif builds and runs this under the address
// and undefined-behaviour sanitizers. Exits non-zero on any failure.
#include "gif/gif.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <vector>

struct Sink {
    std::vector<unsigned char> bytes;
    size_t limit;  // bytes taken before every write fails
};

static ssize_t SinkWrite(void* cookie, const char* data, size_t size)
{
    Sink* sink = (Sink*)cookie;
    size_t room = sink->limit - sink->bytes.size();
    size_t n = size < room ? size : room;
    sink->bytes.insert(sink->bytes.end(), data, data + n);
    if (n == 0)
        return -1;
    return (ssize_t)n;
}

static FILE* OpenSink(Sink* sink, bool unbuffered)
{
    cookie_io_functions_t io = {NULL, SinkWrite, NULL, NULL};
    FILE* file = fopencookie(sink, "w", io);
    if (file && unbuffered)
        setvbuf(file, NULL, _IONBF, 0);
    return file;
}

// Writes a 61 x 37 picture of 200 colours with a transparent index, one row
// per call; returns whether the stream's error flag was set before closing.
static bool WritePicture(FILE* file, const std::vector<unsigned char>& indices)
{
    GifRecord* gif = GifCreateWriter(GifWriteFile, file);
    if (!gif) {
        fprintf(stderr, "no writer record\n");
        exit(1);
    }
    gif->width = 61;
    gif->height = 37;
    gif->colourCount = 200;
    for (int i = 0; i < 200; i++)
        gif->colourTable[i] = (uint32_t)i * 0x030507u;
    gif->control.transparentIndex = 199;
    GifWriteHeader(gif);
    for (int y = 0; y < 37; y++)
        GifWritePixels(gif, indices.data() + y * 61, 61);
    GifFinish(gif);
    GifDestroy(gif);
    return ferror(file) != 0;
}

int main(void)
{
    std::vector<unsigned char> indices(61 * 37);
    uint32_t seed = 12345;
    for (size_t i = 0; i < indices.size(); i++) {
        seed = seed * 1103515245u + 12345u;
        indices[i] = (unsigned char)((seed >> 16) % 200);
    }

    int failures = 0;
    for (int unbuffered = 0; unbuffered < 2; unbuffered++) {
        Sink whole = {{}, (size_t)-1};
        FILE* file = OpenSink(&whole, unbuffered);
        if (!file || WritePicture(file, indices) || fclose(file) != 0) {
            fprintf(stderr, "the complete file could not be written\n");
            return 1;
        }
        for (size_t cut = 0; cut < whole.bytes.size(); cut++) {
            Sink sink = {{}, cut};
            file = OpenSink(&sink, unbuffered);
            bool failed = WritePicture(file, indices);
            failed = fclose(file) != 0 || failed;
            bool prefix = sink.bytes.size() <= cut &&
                          (sink.bytes.empty() ||
                           memcmp(sink.bytes.data(), whole.bytes.data(), sink.bytes.size()) == 0);
            if ((!failed || !prefix) && ++failures <= 10) {
                fprintf(stderr, "cut %zu%s: failure seen %d, %zu bytes written, %s\n", cut,
                        unbuffered ? " unbuffered" : "", failed, sink.bytes.size(),
                        prefix ? "a prefix" : "not a prefix of the complete file");
            }
        }
        printf("writer stopped cleanly at every cut of %zu bytes%s\n", whole.bytes.size(),
               unbuffered ? " (unbuffered)" : "");
    }
    return failures == 0 ? 0 : 1;
}
