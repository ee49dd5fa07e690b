// The parts of a path: its folder, its file name and the file name's
// extension. Every operation on the text of a path goes through here.
//
// A path is walked character by character (CharNextA), so that the second
// byte of a double-byte character (0x5C in many Japanese ones) is never taken
// for a separator. The separators are "\", "/" and the ":" of a drive.
#pragma once
#include <windows.h>
#include <stddef.h>

// The file name of path: what follows its last separator; the whole path
// when it has none, "" when it ends in one.
const char* PathFileName(const char* path);

// The extension of path's file name: its last "." and what follows, or NULL
// when the file name has no ".". A name that starts with its only dot
// (".png") has that dot as its extension.
const char* PathExtension(const char* path);

// The folder that holds path's file name, as the system opens a folder:
// everything before the last separator, a root ("C:\", "\") or a drive ("C:")
// whole, and "." for a bare name. FALSE when it does not fit in size bytes.
BOOL PathFolder(const char* path, char* folder, size_t size);
