// Helpers of the GIF library's tests: byte strings, files made from them,
// LZW code streams built by hand, and what the reader prints (nothing).
#pragma once
#include "gif/gif.h"

#include <stdint.h>
#include <stdio.h>
#include <string>
#include <utility>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// Bytes from hex pairs, blanks ignored: Hex("47 49 46").
Bytes Hex(const char* text);
Bytes operator+(const Bytes& a, const Bytes& b);

// A file of its own for the running test (suffix tells several apart), in
// the build folder; the Windows form that fopen takes under Wine.
std::string TestFilePath(const char* suffix);
// Writes bytes to the test's file and opens it with "rb"; NULL on failure.
FILE* OpenBytes(const Bytes& bytes, const char* suffix = "in");
Bytes ReadFileBytes(const std::string& path);

// Runs GifReadHeader with standard output going to a file; the text printed
// goes to *printed.
int ReadHeaderCapturing(GifRecord* gif, std::string* printed);

// A reader record on the given bytes whose header has been read; its file
// is closed by CloseReader. headerResult receives GifReadHeader's result.
GifRecord* OpenReader(const Bytes& bytes, int* headerResult, std::string* printed = NULL);
void CloseReader(GifRecord* gif);

// Takes indices from GifDecodeNext until count are placed, as the codec
// does, with at most count + extraCalls calls; fewer indices come back when
// the calls run out.
Bytes DecodeIndices(GifRecord* gif, size_t count, size_t extraCalls = 1 << 16);

// One GIF written by our writer to a file and read back. rows gives the
// length of each GifWritePixels call in turn (the last one repeats); an
// empty list passes everything in one call.
struct WriteJob {
    int width;
    int height;
    int colourCount;
    int transparentIndex;
    const uint32_t* colours;  // colourCount entries, or NULL for black
    Bytes indices;
    std::vector<uint32_t> calls;
};
Bytes WriteGif(const WriteJob& job);

// Codes with the widths a decoder of minimum code size m reads them at: one
// bit wider after slot 2^w - 1 is filled, up to 12; back to m + 1 after a
// clear code.
typedef std::vector<std::pair<int, int> > CodeWidths;  // code, width
CodeWidths ReaderWidths(int m, const std::vector<int>& codes);
// Codes packed least significant bit first, cut into sub-blocks of at most
// blockSize bytes and ended by a terminator when terminate is set.
Bytes PackCodes(const CodeWidths& codes, bool terminate = true, int blockSize = 255);
Bytes CodeStream(int m, const std::vector<int>& codes, bool terminate = true, int blockSize = 255);

// A GIF89a header: logical screen of width x height, no global colour table
// (size code 0: colourCount 2), background index background.
Bytes ScreenWithoutTable(int width, int height, int background = 0);
// An image descriptor at 0,0 with the given packed flags.
Bytes ImageDescriptor(int width, int height, int flags = 0);

// Random indices below colours, from a fixed seed.
Bytes RandomIndices(size_t count, int colours, uint32_t seed);
