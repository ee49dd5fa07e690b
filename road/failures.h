// Why a file did not open or was not written, found the one way for the
// program and ondulor-cli: each shows the reason in its own words (the CLI
// in English, the program from its resources in the user's language), or
// the library's and the system's own words where those gave one.
#pragma once
#include <windows.h>

#include "codecs/codecs.h"

enum FileFailureReason {
    FAILURE_NO_FILE,       // nothing has the name (open)
    FAILURE_FOLDER,        // a folder has the name
    FAILURE_NO_FOLDER,     // the folder to write into is not there (save)
    FAILURE_LIBRARY,       // the first error a picture library or a codec reported
    FAILURE_SYSTEM,        // the system's message for the save's last error
    FAILURE_NOT_READABLE,  // the loader of the format refused the file
    FAILURE_NOT_WRITTEN,   // the saver of the format gave up without saying why
};

// One failure: the reason and what it names.
struct FileFailure {
    FileFailureReason reason;
    ImageFormat format;   // the format the file was to be read or written as
    const char* library;  // FAILURE_LIBRARY: the error as it was handed in; else NULL
    char system[512];     // FAILURE_SYSTEM: the system's message, without its line end
};

// Why path did not load as format: no such file, a folder, the library's
// first error (libraryError, or NULL for none), or the loader's refusal.
FileFailure WhyNotOpened(const char* path, ImageFormat format, const char* libraryError);

// Why path was not written as format: a folder in its place, no folder to
// hold it, the library's first error, the system's message for error (the
// saver's last error, 0 for none), or the saver's giving up.
FileFailure WhyNotSaved(const char* path, ImageFormat format, const char* libraryError, DWORD error);
