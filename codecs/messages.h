// Where the picture libraries' own messages go.
//
// libpng, libjpeg and libtiff report warnings (a file that loads but is not
// quite right) and errors (the reason a load or a save fails) through
// handlers of the codecs, which format each one as a line such as
// "libtiff warning: TIFFReadDirectory: Unknown field with tag 700" and hand
// it here. A program that wants them, ondulor-cli for one, sets a sink;
// without one every line goes to standard error.
//
// One sink serves the whole process, unless a thread that loads or saves
// names its own (several pictures at once, each its own messages): a
// thread's sink also takes the messages of the pieces of work it hands to
// the worker pool, whichever thread runs them, and may be called from two
// of them at once.
#pragma once
#include <windows.h>

enum CodecMessageKind {
    CODEC_WARNING,  // the load or save goes on
    CODEC_ERROR,    // the library gives up; the load or save fails
};

// Receives one message: text is a whole line without its line end, valid
// only during the call.
typedef void (*CodecMessageSink)(CodecMessageKind kind, const char* text, void* context);

// Sends every later message to sink, with context; NULL goes back to
// standard error.
void SetCodecMessageSink(CodecMessageSink sink, void* context);

// Where one thread's messages go.
struct CodecMessageTarget {
    CodecMessageSink sink;
    void* context;
};

// Sends the calling thread's later messages, and those of the work it hands
// to the pool, to target (which must outlive its use); NULL goes back to
// the process's sink. It is the thread's work context (imaging/workers.h).
void SetThreadCodecMessageSink(const CodecMessageTarget* target);

// A codec's handler reports one message of the library (such as "libpng")
// as "<library> warning: <message>" or "<library> error: <message>".
void CodecMessage(CodecMessageKind kind, const char* library, const char* message);

// The codecs' own reason a load or save fails, in the program's words (such
// as "not enough room to keep a copy of the old file"): the whole line, sent
// as an error.
void CodecReason(const char* reason);

// Says that a width x height picture is larger than the loaders open: "W x H
// pixels is larger than this program opens (at most N megapixels)", N from
// the picture limit (imaging/picturesize.h); with bitsPerPixel (a BMP, whose
// limit is its block of pixels at its own depth), N at that depth and "at B
// bits a pixel" after it. For a width and height both at least 1.
void CodecPictureTooLarge(unsigned long long width, unsigned long long height, unsigned bitsPerPixel = 0);

// Says that a width x height picture is larger than a GIF holds (65535 x
// 65535), for the still and the animated GIF savers alike.
void CodecTooLargeForGif(int width, int height);
