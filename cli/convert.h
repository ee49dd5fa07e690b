// One picture from file to file, the way the program opens, waves and saves
// it.
//
// The numbers mean what they mean in the Wave Setting dialog and the output is
// what the program's Save As writes for the same settings: the same loaders,
// the same WaveBitmap, the same compositing and the same savers.
#pragma once
#include "cli/options.h"

// A file as the system opens it and as the messages name it.
struct NamedFile {
    const char* path;  // as given, in the ANSI code page
    char* name;        // the same in UTF-8, malloc'd; NULL without memory
};

NamedFile NameFile(const char* path);

// Loads input, waves it, composites it and saves it as output, the format of
// each from its extension. Returns the exit status; with -v each step says
// what it did, with sizes and times.
int ConvertPicture(const NamedFile* input, const NamedFile* output, const CliOptions* options);

// About how many bytes ConvertPicture holds at most for a width x height
// picture with these options: the picture, the loader's working copy, the
// waved picture and the composite or the saver's copy of it, and for an
// animation the frames it makes at once.
unsigned long long ConvertPictureBytes(unsigned long width, unsigned long height, const CliOptions* options);
