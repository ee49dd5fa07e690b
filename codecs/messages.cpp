// The sink of the picture libraries' messages.
#include "codecs/messages.h"

#include "imaging/picturesize.h"

#include <stdio.h>
#include <string.h>

#include "imaging/workers.h"

static CodecMessageSink s_sink;
static void* s_context;

void SetCodecMessageSink(CodecMessageSink sink, void* context)
{
    s_sink = sink;
    s_context = context;
}

void SetThreadCodecMessageSink(const CodecMessageTarget* target)
{
    SetWorkContext((void*)target);
}

// One whole line to the thread's sink, the process's, or to standard error.
static void Send(CodecMessageKind kind, const char* line)
{
    const CodecMessageTarget* target = (const CodecMessageTarget*)GetWorkContext();
    if (target && target->sink)
        target->sink(kind, line, target->context);
    else if (s_sink)
        s_sink(kind, line, s_context);
    else
        fprintf(stderr, "%s\n", line);
}

void CodecMessage(CodecMessageKind kind, const char* library, const char* message)
{
    // 1. One line: the library, the kind and the message, without the line
    //    ends some messages carry.
    char line[1024];
    _snprintf(line, sizeof line, "%s %s: %s", library, kind == CODEC_ERROR ? "error" : "warning",
              message ? message : "");
    line[sizeof line - 1] = '\0';
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = '\0';

    // 2. To the thread's sink, the process's, or to standard error.
    Send(kind, line);
}

void CodecReason(const char* reason)
{
    Send(CODEC_ERROR, reason);
}

void CodecPictureTooLarge(unsigned long long width, unsigned long long height, unsigned bitsPerPixel)
{
    // Whole megapixels, rounded down: a picture of that many opens.
    const unsigned long long pixels =
        bitsPerPixel ? kMaxBlockBytes * 8 / bitsPerPixel : kMaxPictureBytes / 4;
    char line[200];
    if (bitsPerPixel)
        _snprintf(line, sizeof line,
                  "%I64u x %I64u pixels is larger than this program opens (at most %I64u megapixels at %u bits a "
                  "pixel)",
                  width, height, pixels / 1000000, bitsPerPixel);
    else
        _snprintf(line, sizeof line, "%I64u x %I64u pixels is larger than this program opens (at most %I64u megapixels)",
                  width, height, pixels / 1000000);
    line[sizeof line - 1] = '\0';
    CodecReason(line);
}

void CodecTooLargeForGif(int width, int height)
{
    char why[120];
    _snprintf(why, sizeof why, "the picture is too large for GIF: %d x %d pixels, where a GIF holds at most "
                               "65535 x 65535", width, height);
    why[sizeof why - 1] = '\0';
    CodecMessage(CODEC_ERROR, "GIF", why);
}
