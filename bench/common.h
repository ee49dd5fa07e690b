// What ondulor-bench's files share: the sizes of its pictures, the clock and
// the figures, the generated photographs, whole runs of another program, and
// the rows each file times.
#pragma once

#include <windows.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/pngsize.h"
#include "bench/summary.h"
#include "codecs/paths.h"
#include "codecs/progress.h"
#include "imaging/imaging.h"
#include "imaging/workers.h"
#include "road/road.h"
#include "shell/res/resource.h"
#include "shell/shell.h"

static const int PICTURE_WIDTH = 4000;
static const int PICTURE_HEIGHT = 3000;
static const int SCALE_SIZE = 10000;
static const int SCALE_KEYSTROKES = 3;
static const int CLIENT_WIDTH = 1024;
static const int CLIENT_HEIGHT = 768;
static const int MAX_RUNS = 64;
static const int ANIMATION_WIDTH = 1024;
static const int ANIMATION_HEIGHT = 768;
static const int ANIMATION_FRAMES = 24;

// --- Clock and figures (common.cpp) -----------------------------------------------

double NowMs();

typedef void (*BenchStep)(void* context);

// For qsort: doubles in increasing order.
int CompareDoubles(const void* a, const void* b);

// The median time of runs calls of step; prepare, when given, runs untimed
// before each call.
double Median(int runs, BenchStep prepare, BenchStep step, void* context);

// Prints a figure and its ratio to reference, records it, and keeps it for
// WriteMarkdown.
void Report(const char* name, double ms, double reference, const char* against);
void WriteMarkdown(const char* path, int runs);

// Prints the process's peak memory so far.
void ReportMemory(const char* label, HANDLE process);
// Prints how much address space can still be had, and the largest block.
void ReportAddressSpace(const char* label);

// --- Pictures, paths and other programs (common.cpp) -------------------------------

HBITMAP NewDib(int width, int height, int bits, BYTE** pixels);
unsigned Grain(unsigned x, unsigned y);
// A photograph's kind of content; the 32-bit one has a transparent hole.
HBITMAP MakePicture(int width, int height, int bits);

void JoinPath(char* out, const char* folder, const char* name);
void ProgramFolder(char* folder);
// The file name of path replaced by name.
void ReplaceFileName(char* path, const char* name);
LONGLONG FileBytes(const char* path);

struct ProcessStep {
    char commandLine[3 * MAX_PATH];
    DWORD exitCode;
    SIZE_T peakWorkingSet, peakPagefile;
};

// Runs a whole program to its end; its peak memory is sampled while it runs.
void RunProcess(void* context);
void CliCommand(ProcessStep* p, const char* options, const char* input, const char* output);

// --- The engine, progress and Cancel (engine.cpp) ----------------------------------------------------------

HBITMAP WaveOnce(HBITMAP source, BOOL vertical);
double MemcpyInto(int runs, HBITMAP picture, BOOL fresh);
double TimeWave(int runs, HBITMAP source, BOOL vertical, BOOL into);
double TimeBlend(int runs, HBITMAP waved, int destinationBits);
void TimeCodecs(const char* folder, int codecRuns, HBITMAP picture32, double baselineH);
void TimeProgressOverhead(const char* folder, int runs);
void TimeCancels(const char* folder, int runs, HBITMAP picture12);

// --- Whole processes (processes.cpp) --------------------------------------------------

void TimeAnimations(const char* folder, int runs, double baseline, const char* largeInput);
int MakeScalePicture(const char* path);
int RunScaleCli(const char* path);
int MakeBatch(const char* folder);
int RunBatchCli(const char* inputFolder, const char* outputFolder);

// --- The program's windows (program_windows.cpp) ---------------------------------------

BOOL StartWindows();
void TimeCanvas(int runs, const char* path, const char* label, double baseline);
int RunScaleProgram(const char* path);
int RunResponsiveness(const char* folder);
