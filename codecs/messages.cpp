// The sink of the picture libraries' messages.
#include "codecs/messages.h"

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
    const CodecMessageTarget* target = (const CodecMessageTarget*)GetWorkContext();
    if (target && target->sink)
        target->sink(kind, line, target->context);
    else if (s_sink)
        s_sink(kind, line, s_context);
    else
        fprintf(stderr, "%s\n", line);
}
