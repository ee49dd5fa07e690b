// How far one load or save has come, and a request to stop it.
//
// The thread that starts the work sets it for itself; the codecs and the road
// take it at their start and hand it to the pool threads they use, which add
// finished pieces from any thread. Whoever shows progress polls it.
#pragma once
#include <windows.h>

struct CodecProgress {
    volatile LONG done;    // pieces finished so far (the codec's unit: rows, strips, chunks, frames)
    volatile LONG total;   // the whole in the same unit, 0 until known; done <= total
    volatile LONG cancel;  // any thread sets 1: the work stops at its next piece and fails
                           // with the last error ERROR_CANCELLED, leaving no file changed
};

// The calling thread's later loads and saves report into progress (NULL: none,
// as before). Thread-local.
void SetThreadCodecProgress(CodecProgress* progress);
CodecProgress* ThreadCodecProgress();

// For a codec: add finished pieces (thread-safe; progress may be NULL).
void AddCodecProgress(CodecProgress* progress, LONG pieces);

// For a codec: TRUE when the work should stop (progress may be NULL: never).
BOOL CodecCancelled(const CodecProgress* progress);
