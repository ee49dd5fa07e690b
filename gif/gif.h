// Ondulor's GIF library: reads the first image of a GIF file and writes a
// GIF file of one image or an animation of several, in colour indices (one
// byte per pixel) and a colour table of 0x00RRGGBB values, with its own LZW
// decoder and encoder.
//
// Plain C++; it knows nothing of Windows bitmaps. The reader reads a
// standard I/O stream; the writer hands its bytes to a writer function with
// a user pointer, the library's own for a stream (GifWriteFile) or for a
// growing buffer in memory (GifWriteMemory) or the caller's.
// Results: 0 for success, -1 for a file that is not a GIF; then the record's
// error says why, and GifErrorMessage in words. The library prints nothing.
//
// Reading:  GifCreateReader; set file (opened "rb"); GifReadHeader;
//           GifDecodeNext until width x height indices are placed; close the
//           stream; GifDestroy.
// Writing:  GifCreateWriter with the writer function and its user pointer
//           (for GifWriteFile a stream opened "wb"); set width, height,
//           colourCount (1 to 256), colourTable and control.transparentIndex;
//           GifWriteHeader; GifWritePixels (any division of the indices into
//           calls gives the same file; the first call passes at least one);
//           GifFinish; GifDestroy. A failed write is not reported by the
//           calls: the writer only stops writing and sets writeFailed (and
//           GifWriteFile leaves the stream's error flag set, for the
//           caller's ferror/fclose).
// Animation: the file's record, with loopCount set (0 plays for ever),
//           writes GifWriteScreen; then every image, each with its frame
//           settings (control) and the screen's colours, is
//           GifWriteImageStart, GifWritePixels and GifFinishImage; then
//           GifWriteTrailer. An image may be made by a record of its own
//           that writes into memory (on any thread), which the caller then
//           puts on the file in order.
// Each record carries all of its own state, so several GIFs may be read or
// written at once.
#pragma once
#include <stdint.h>
#include <stdio.h>

// One code of the decoder's table: a string is its prefix code's string plus
// byte; a root code r is {-1, r}.
struct GifDecodeEntry {
    int32_t prefix;  // code of the string without its last byte; -1 for a root
    uint8_t byte;    // last byte of the string
};

// One node of the encoder's trie. The children of a code are chained from
// firstChild through nextSibling in the order they were created.
struct GifEncodeEntry {
    int32_t firstChild;   // first code whose string is this one plus a byte; -1 for none
    int32_t nextSibling;  // next code with the same prefix string; -1 for none
    uint8_t byte;         // last byte of this code's string (r for a root r)
};

// Codes 0 to 4095, plus the slot the writer assigns just before its clear
// code and the reader fills when one more code follows a full table.
static const int kGifTableEntries = 4097;
// The longest string one code can stand for.
static const int kGifPixelBufferSize = 4096;

// Why GifReadHeader gave -1.
enum GifError {
    GIF_ERROR_NONE = 0,
    GIF_ERROR_NOT_GIF = 1,   // the signature is neither "GIF87a" nor "GIF89a"
    GIF_ERROR_NO_IMAGE = 2,  // the byte after the extensions is no image separator
};

struct GifRecord;

// Takes count bytes of the file, in order, for the record's writeData;
// returns how many it took. Fewer than count is a failed write: the writer
// then sets writeFailed and writes nothing more.
typedef int (*GifWriteProc)(GifRecord* gif, const uint8_t* bytes, int count);

// The settings of one image, as its graphic control extension holds them.
struct GifGraphicsControl {
    int32_t disposal;          // writing, animation: what becomes of the image before the next (GIF_DISPOSE_...)
    int32_t delay;             // writing, animation: hundredths of a second the image shows
    int32_t transparentIndex;  // 0 to 255, -1 for none
};

// One GIF being read or written.
struct GifRecord {
    FILE* file;                 // reading: the caller's stream
    int32_t width;              // reading: screen, then first image's width
    int32_t height;             // reading: screen, then first image's height
    int32_t colourCount;        // reading: 2^((screenFlags & 7) + 1); writing: 1 to 256
    uint32_t colourTable[256];  // 0x00RRGGBB
    uint8_t screenFlags;        // packed byte of the logical screen descriptor
    uint8_t backgroundIndex;    // delivered as the pixel value after the image data ended
    uint8_t imageFlags;         // packed byte of the image descriptor (bit 6: interlaced)
    int32_t codeSize;           // reading: minimum code size + 1; writing: bits per pixel
    int32_t codeWidth;          // current code width in bits (at most 12)
    int32_t baseCode;           // reading: number of root codes; writing: clearCode + 2
    int32_t blockLeft;          // reading: bytes left in the current data sub-block
    uint32_t bitBuffer;         // bits not yet consumed / written, least significant first
    int32_t bitCount;           // valid bits in bitBuffer
    int32_t clearCode;
    int32_t endCode;
    int32_t codeMask;           // reading: 2^codeWidth - 1
    int32_t currentCode;        // reading: code just read; writing: longest match, -1 before the first pixel
    int32_t previousCode;       // reading: code before this one, -1 right after a clear code
    int32_t nextCode;           // next free slot of the code table
    int32_t endReached;         // reading: 1 once the end-of-information code was read
    uint8_t* pixels;            // reading: kGifPixelBufferSize indices from the last GifDecodeNext
    GifDecodeEntry* decodeTable;  // reading: kGifTableEntries entries
    GifEncodeEntry* encodeTable;  // writing: kGifTableEntries entries
    GifGraphicsControl control; // reading: the transparent index the file gives; writing: the next image's
    uint8_t block[255];         // writing: the data sub-block being filled
    int32_t blockFill;          // writing: bytes in block
    int32_t tableSize;          // writing: 2^bits per pixel, colour-table entries and root codes
    int32_t firstPixel;         // writing: 1 until the image's first index has been taken
    int32_t error;              // reading: a GifError, GIF_ERROR_NONE after a header that was read
    int32_t errorByte;          // GIF_ERROR_NO_IMAGE: the byte found instead (-1 at the end of the file)
    uint32_t errorOffset;       // GIF_ERROR_NO_IMAGE: the stream's position after that byte
    int32_t loopCount;          // writing: -1 for a still picture (GifCreateWriter's); else an
                                // animation played loopCount times, 0 for ever (the file's
                                // NETSCAPE2.0 count is one less: the plays after the first)
    GifWriteProc write;         // writing: where the bytes go
    void* writeData;            // writing: the writer function's user pointer
    int32_t writeFailed;        // writing: 1 once write took fewer bytes than it was given
};

// What a viewer does with an image of an animation before the next.
enum {
    GIF_DISPOSE_UNSPECIFIED = 0,
    GIF_DISPOSE_KEEP = 1,
    GIF_DISPOSE_BACKGROUND = 2,  // its area is cleared: transparent pixels show nothing behind
};

// Records. The create functions return null (leaking nothing) when memory
// runs out. GifDestroy frees the record and its tables, never the stream or
// the writer's user data.
GifRecord* GifCreateReader(void);
GifRecord* GifCreateWriter(GifWriteProc write, void* writeData);
void GifClear(GifRecord* gif);
int GifDestroy(GifRecord* gif);

// Reading. GifReadHeader returns 0 with the stream at the first data
// sub-block, or -1 with the record's error set when the file is not a GIF or
// no image follows the extensions. GifDecodeNext returns the number
// of indices (0 to 4096) now in pixels; once the image data has ended every
// call gives 1 index, the background index.
int GifReadHeader(GifRecord* gif);
int GifDecodeNext(GifRecord* gif);

// The record's error in words, without a line end, into text (size bytes):
// "Image is not a GIF." or "Expected ',' got ; at 0x00000e in image 1";
// "" for none. Returns text.
const char* GifErrorMessage(const GifRecord* gif, char* text, int size);

// Writing; each returns 0. GifWriteHeader is GifWriteScreen and
// GifWriteImageStart; GifFinish is GifFinishImage and GifWriteTrailer.
int GifWriteHeader(GifRecord* gif);
int GifWritePixels(GifRecord* gif, const uint8_t* indices, uint32_t count);
int GifFinish(GifRecord* gif);

// The parts of a file. GifWriteScreen: the signature ("GIF89a" with a
// transparent index or a loopCount, else "GIF87a"), the logical screen, the
// global colour table and, for an animation, the NETSCAPE2.0 loop
// extension. GifWriteImageStart: the graphic control extension (with a
// transparent index, and in an animation always, with delay and disposal),
// the image descriptor and the minimum code size, and it starts the
// encoder. GifFinishImage: the rest of the data and the block terminator.
// GifWriteTrailer: the trailer.
int GifWriteScreen(GifRecord* gif);
int GifWriteImageStart(GifRecord* gif);
int GifFinishImage(GifRecord* gif);
int GifWriteTrailer(GifRecord* gif);

// The library's two writers. GifWriteFile puts the bytes on the stream
// writeData (a FILE*), repeating fwrite for what it did not take until it
// takes nothing, and takes nothing once the stream's error flag is set.
// GifWriteMemory appends them to the GifMemory writeData, which grows
// (malloc) as they come; it takes nothing once it cannot grow or would pass
// 2^31 - 1 bytes. GifFreeMemory frees the bytes and empties the buffer.
struct GifMemory {
    uint8_t* bytes;
    uint32_t count;     // bytes written
    uint32_t capacity;  // bytes there is room for
};
int GifWriteFile(GifRecord* gif, const uint8_t* bytes, int count);
int GifWriteMemory(GifRecord* gif, const uint8_t* bytes, int count);
void GifFreeMemory(GifMemory* memory);

// "2009-01-27".
const char* GifVersion(void);

// Stream routines: one getc/putc per byte, no test for end of file (a byte
// read there counts as -1) or for a failed write.
int GifPutU16(FILE* file, int value);
int GifPutU32(FILE* file, int value);
int GifGetU16(FILE* file);
int GifGetU32(FILE* file);
int GifGetBytes(FILE* file, char* buffer, int n);  // buffer holds n + 1 bytes
int GifPutString(FILE* file, const char* text);    // at most 255 characters, no NUL
int GifParseHex(char* text);                       // lower-cases text in place
