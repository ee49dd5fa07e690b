// Saving without destroying what was there.
//
// A saver writes into a fresh temporary file in the target's folder and only
// when every byte is out does the temporary file replace the target. On any
// failure the temporary file is deleted and a file that was at the path stays
// byte for byte as it was. A replaced file keeps what was its own: its hidden,
// system and not-indexed attributes always; its access rights, creation time
// and streams where ReplaceFileW hands them over (Windows does, Wine does
// not); and its other names (hard links), which are written through and show
// the new file too. Its archive attribute is set whatever the old file's was:
// the new content has not been backed up. A file with other names is written
// into only with a copy of its old bytes beside it, which puts them back
// should the write fail part way; where that copy cannot be made (no room for
// it: the last error is ERROR_DISK_FULL, and the codecs' messages say "not
// enough room to keep a copy of the old file") the save fails and every name
// keeps the old file.
// Every saver goes the same way: it reads what it
// can of the bitmap first (a bitmap that cannot be read touches no file),
// then hands a writer of its own to SafeSaveFile or SafeSaveStream:
//
//     static BOOL WriteMine(FILE* file, void* context) { ... TRUE when all is out ... }
//     ...
//     return SafeSaveStream(path, WriteMine, &mine);
//
// The writer only writes; opening the temporary file, closing it, replacing
// the target or deleting the temporary file is done here, and the last error
// of the first failure is kept through all of it. A save whose progress
// record (codecs/progress.h) was cancelled by the time its writer returns
// fails with ERROR_CANCELLED, and the target is not replaced.
#pragma once
#include <windows.h>

#include <stdio.h>

#include "codecs/pathsize.h"

// Writes the whole file at tempPath (an empty file when called) and closes
// whatever it opened. TRUE when every byte reached the file.
typedef BOOL (*SafeSaveWriter)(const char* tempPath, void* context);

// Writes the whole file on file, a stream opened "wb" on the temporary file,
// which the caller closes. TRUE when the writer has put out every byte.
typedef BOOL (*SafeSaveStreamWriter)(FILE* file, void* context);

// The file at path written by writer through a temporary file beside it.
// FALSE (the last error set) when the folder cannot be written, the writer
// fails or the target cannot be replaced; a file that was at path stays.
BOOL SafeSaveFile(const char* path, SafeSaveWriter writer, void* context);

// The same for a writer on a standard I/O stream; the stream counts as
// written only when it closes with every byte flushed.
BOOL SafeSaveStream(const char* path, SafeSaveStreamWriter writer, void* context);

// The steps SafeSaveFile takes, for a caller that must go through them itself.
struct SafeSave {
    char path[PATH_BUFFER_SIZE];      // the file the caller asked for
    char tempPath[PATH_BUFFER_SIZE];  // the temporary file to write, beside it
};

// Creates an empty temporary file beside path. FALSE (last error set, nothing
// touched) when the folder cannot be written or the path is too long.
BOOL SafeSaveBegin(SafeSave* save, const char* path);

// Puts the finished temporary file in the target's place, keeping what was
// the target's own as above. On failure deletes the temporary file, keeps the
// target and returns FALSE with the error kept.
BOOL SafeSaveCommit(SafeSave* save);

// Deletes the temporary file; the last error is kept.
void SafeSaveAbandon(SafeSave* save);

// Closes a stream a saver wrote the temporary file with. FALSE when any byte
// may not have reached the file.
BOOL SafeSaveCloseStream(FILE* file);
