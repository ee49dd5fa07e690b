// How far one load or save has come, and a request to stop it.
#include "codecs/progress.h"

// The record the calling thread's loads and saves report into.
static __thread CodecProgress* t_progress = NULL;

void SetThreadCodecProgress(CodecProgress* progress)
{
    t_progress = progress;
}

CodecProgress* ThreadCodecProgress()
{
    return t_progress;
}

void AddCodecProgress(CodecProgress* progress, LONG pieces)
{
    if (progress != NULL && pieces != 0)
        InterlockedExchangeAdd(&progress->done, pieces);
}

BOOL CodecCancelled(const CodecProgress* progress)
{
    return progress != NULL && progress->cancel != 0;
}
