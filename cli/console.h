// What ondulor-cli says and the status it ends with: lines on standard
// error, the codecs' messages of the step at hand, the reasons of a failed
// open or save, and the times and sizes of -v.
//
// Everything goes to standard error, one line at a time: UTF-8 into a file
// or a pipe, and Unicode text onto a console, so that the file names and the
// "×" of the sizes show whatever the console's code page.
#pragma once
#include <windows.h>
#include <stddef.h>

#include "codecs/codecs.h"

enum {
    EXIT_DONE = 0,
    EXIT_CANNOT_OPEN = 1,
    EXIT_CANNOT_SAVE = 2,
    EXIT_USAGE = 64,
};

// The sign between a width and a height, in UTF-8.
#define TIMES "\xC3\x97"

// The reason of a usage error or a refused batch: format with one text in it.
void SetReason(char* reason, size_t size, const char* format, const char* detail);

// A malloc'd UTF-16 copy of text, read in codePage; NULL without memory or
// for text the code page does not hold.
WCHAR* WideFrom(UINT codePage, const char* text);

// A malloc'd copy of text in UTF-8. File names and the libraries' messages
// come in the ANSI code page, which is UTF-8 itself where the program's
// manifest asks for it. NULL when there is no memory.
char* Utf8FromAnsi(const char* text);

// Writes one line on standard error: Unicode text onto a console, UTF-8
// bytes into a file or a pipe.
void WriteLine(const char* utf8);

// A formatted line on standard error; every text in it is UTF-8.
void PrintLine(const char* format, ...);

// "ondulor-cli: REASON" and the hint at --help; returns EXIT_USAGE.
int UsageError(const char* reason);

// The codecs' messages go to the step at hand from now on: with verbose the
// libraries' warnings are shown; errors are kept for the reason of a failure.
void StartCodecMessages(BOOL verbose);
void StopCodecMessages();

// A step reads or writes the file of that name (UTF-8): the libraries'
// messages from its beginning to its end are its own.
void BeginStep(const char* name);

// A step that went well may still have had an error the library got over:
// with -v it is shown like a warning.
void EndStep();

// The pictures of a batch, worked on side by side, speak in input order:
// what a thread says while it works on picture index (its lines, its
// failures, the libraries' messages of its steps, whichever pool thread
// they come from) is held until every picture before it is done, then
// shown; the picture whose predecessors are all done speaks at once.
// FALSE without memory, and then everything is shown at once.
BOOL StartPictureLogs(int count);
void StopPictureLogs();

// The calling thread works on picture index of the batch from now on, until
// EndPictureLog, which also shows what the pictures after it may now say.
void BeginPictureLog(int index);
void EndPictureLog();

// "Cannot open file." (status 1) or "Cannot save file." (status 2), then a
// line that names the file and says why.
int Fail(int status, const char* name, const char* why);

// Why path did not load: it is no file, or the library said why, or the
// loader of its format refused it. Returns EXIT_CANNOT_OPEN.
int FailToOpen(const char* path, const char* name, ImageFormat format);

// Why path was not written: a folder is in its place, or the library said
// why, or the system did (error, kept by the saver), or the saver of its
// format gave up. Returns EXIT_CANNOT_SAVE.
int FailToSave(const char* path, const char* name, ImageFormat format, DWORD error);

// The clock of -v's times.
LARGE_INTEGER Now();
double SecondsSince(LARGE_INTEGER start);

// "812 bytes", "23.5 KB", "23.5 MB" or "1.2 GB", in powers of 1024 as
// Windows shows file sizes.
void FormatFileSize(const char* path, char* text, size_t size);
