// The progress line of ondulor-cli and what stops its work.
//
// On a console, long work shows one line on standard error, rewritten in
// place a few times a second by a thread of its own that polls the progress
// records of the pictures at work: the picture, its step, how far it is, and
// with several inputs how many are finished. The line is cleared before any
// other line is written and at the end. Into a file or a pipe nothing is
// shown.
//
// Ctrl+C, Ctrl+Break and closing the console set every record's cancel: the
// loads and saves at work stop, a file being written keeps its old bytes,
// and the program ends with STATUS_CONTROL_C_EXIT, as a Windows program
// ended by Ctrl+C does.
#pragma once
#include <windows.h>
#include <stddef.h>

#include "codecs/progress.h"

// The exit status of a program ended by Ctrl+C.
#define EXIT_CANCELLED ((int)0xC000013A)

// Installs the console control handler, and on a console starts the thread
// that shows the line. count is the number of inputs (1 for one picture).
void StartProgressLine(int count);

// The number of inputs, once a batch knows how many its names matched.
void SetProgressInputs(int count);

// Stops the thread and clears the line; the control handler stays, so that
// a late Ctrl+C still ends the program the same way.
void StopProgressLine();

// A picture's work on the calling thread reports into record from now on:
// it is set as the thread's progress record and shown under the picture's
// name (UTF-8, kept by the caller while registered). A Ctrl+C already seen
// cancels it at once.
void BeginPictureProgress(CodecProgress* record, const char* name);

// The step the picture's work is at: "loading", "waving", "saving",
// "frames"; the record's done and total start again.
void SetPictureStep(CodecProgress* record, const char* step);

// The picture is finished (well or not): its record is no longer shown and
// no longer the thread's, and it counts among the finished.
void EndPictureProgress(CodecProgress* record);

// TRUE once Ctrl+C, Ctrl+Break or the console's closing was seen.
BOOL ProgressCancelled();

// Raises what the console control handler does on event (CTRL_C_EVENT, ...).
BOOL RaiseConsoleControl(DWORD event);

// Clears the line, when one shows, before another line is written; the
// line comes back at its next refresh. The caller holds the console with
// LockProgressLine around both.
void LockProgressLine();
void ClearProgressLine();
void UnlockProgressLine();

// The text of the line: "NAME: STEP 42%", after "3 of 120: " when there are
// several inputs (finished of count); without a total yet, no percentage.
void FormatProgressLine(char* text, size_t size, const char* name, const char* step, LONG done, LONG total,
                        int finished, int count);
