// Where the picture libraries' own messages go.
//
// libpng, libjpeg and libtiff report warnings (a file that loads but is not
// quite right) and errors (the reason a load or a save fails) through
// handlers of the codecs, which format each one as a line such as
// "libtiff warning: TIFFReadDirectory: Unknown field with tag 700" and hand
// it here. A program that wants them, ondulor-cli for one, sets a sink;
// without one every line goes to standard error.
//
// One sink serves the whole process; the codecs call it on the thread that
// loads or saves.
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

// A codec's handler reports one message of the library (such as "libpng")
// as "<library> warning: <message>" or "<library> error: <message>".
void CodecMessage(CodecMessageKind kind, const char* library, const char* message);

// The codecs' own reason a load or save fails, in the program's words (such
// as "not enough room to keep a copy of the old file"): the whole line, sent
// as an error.
void CodecReason(const char* reason);
