// ondulor-cli's options: what the command line asks for, the table of the
// options (names, argument, help line and handler, one row each), the
// reading of the command line and the help.
#pragma once
#include <windows.h>
#include <stddef.h>

#include "road/road.h"

#ifndef ONDULOR_VERSION
#define ONDULOR_VERSION "0.3"
#endif

enum ParseResult { PARSE_RUN, PARSE_HELP, PARSE_VERSION, PARSE_ERROR };

struct CliOptions {
    const char* input;     // the single form: INPUT OUTPUT
    const char* output;
    const char** inputs;   // every operand, in order; with an output folder all are inputs
    int inputCount;
    const char* outputDir;        // -o: NULL for the single form
    const char* outputExtension;  // -f: ".png" and the like, in the format table's spelling
    BOOL formatGiven;
    BOOL verbose;
    WaveEntries wave;      // every setting of the wave, as the dialog takes them; DefaultWaveEntries
    BOOL waveGiven;        // a length, the phase or the direction given; otherwise the wave's
                           // numbers are those the program opens a picture with (DefaultWaveWith)
    COLORREF background;   // COLOR_NONE: keep transparency
    COLORREF transparent;  // COLOR_NONE: the input GIF's colour, else white
    int quality;
    BOOL progressive;
    BOOL strip;            // --strip: the input's colour profile is not written
    int frames;            // --frames: 0 for a still picture, else an animation of 2 to 360 frames
    int delay;             // --delay: milliseconds each frame is shown, 20 to 10000 (default 50)
    int loopCount;         // --loop: how many times it plays, 0 for ever (the default)
    BOOL delayGiven, loopGiven;
};

// Reads the command line into options; operands has room for argc
// pointers and receives the operands in order. PARSE_ERROR with the reason
// of the usage error.
ParseResult ParseOptions(int argc, char** argv, const char** operands, CliOptions* options,
                         char* reason, size_t size);

// Prints the help on standard output.
void PrintUsage();
