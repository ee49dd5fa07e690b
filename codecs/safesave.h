// Saving without destroying what was there.
//
// A saver writes into a fresh temporary file in the target's folder and only
// when every byte is out does the temporary file replace the target. On any
// failure the temporary file is deleted and a file that was at the path stays
// byte for byte as it was.
//
//     SafeSave save;
//     if (!SafeSaveBegin(&save, path)) return FALSE;   // folder not writable
//     ... write the whole file to save.tempPath ...
//     if (failed) { SafeSaveAbandon(&save); return FALSE; }
//     return SafeSaveCommit(&save);
#pragma once
#include <windows.h>

#include <stdio.h>

#include "codecs/pathsize.h"

struct SafeSave {
    char path[PATH_BUFFER_SIZE];      // the file the caller asked for
    char tempPath[PATH_BUFFER_SIZE];  // the temporary file to write, beside it
};

// Creates an empty temporary file beside path. FALSE (last error set, nothing
// touched) when the folder cannot be written or the path is too long.
BOOL SafeSaveBegin(SafeSave* save, const char* path);

// Moves the finished temporary file over the target. On failure deletes the
// temporary file, keeps the target and returns FALSE with the error kept.
BOOL SafeSaveCommit(SafeSave* save);

// Deletes the temporary file; the last error is kept.
void SafeSaveAbandon(SafeSave* save);

// Closes a stream a saver wrote the temporary file with. FALSE when any byte
// may not have reached the file.
BOOL SafeSaveCloseStream(FILE* file);
