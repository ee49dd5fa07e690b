// What the two halves of the wave share: the plan of one wave, where the
// source's pixels are read from, the kernels of the smooth wave, and the job
// the worker threads fill the output's bands of rows with. The whole-pixel
// wave and the steps live in wave.cpp, the smooth wave in wavesmooth.cpp.
#pragma once
#include "imaging/imaging.h"

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

static const double kTwoPi = 2 * kPi;

// The horizontal wave takes its columns in tiles of TILE_COLUMNS (see
// WaveColumns).
static const int TILE_COLUMNS = 64;

// Where the source's pixels are read from: its bottom row and the signed
// distance in bytes from one row to the one above, 3 or 4 bytes a pixel.
// A 32-bit or 24-bit DIB section is read in place, whatever its row order;
// any other bitmap is first converted into a 32-bit bottom-up copy.
struct SourceRows {
    const BYTE* bottom;
    ptrdiff_t stride;
    int bytesPerPixel;
    DWORD opaque;  // OR-ed into every copied pixel: 0xFF000000 unless 32 bits
};

// The rows that the columns of one tile of the horizontal wave reach.
struct ColumnTile {
    long long bandFirst, bandLast;    // rows every column of the tile reaches
    long long reachFirst, reachLast;  // rows some column of the tile reaches
};

// The two shapes nearly every smooth kernel has, which its pixel loops
// read without counting taps.
enum KernelShape {
    SHAPE_FOUR,   // four own taps and no run
    SHAPE_RUN,    // two own taps, the run, two own taps
    SHAPE_OTHER,  // any other
};

// The kernel of one line of the smooth wave: the weights of the source
// pixels one output pixel averages, by their offset along the line from the
// output pixel's index. Taps first ... last: `leading` taps of their own
// weight, then a run of `run` taps that all weigh `flat`, then the rest of
// the `own` taps of their own weight again.
struct SmoothKernel {
    int first, last;
    int leading, run, own;
    int shape;
    float flat;
    float plainFlat;    // flat / 255: the run's weight on colours not multiplied by alpha
    float weights[6];   // the own taps, leading then trailing
    int taps[6];        // their offsets along the line
    // In bytes from the output pixel's own place in the source: the own
    // taps, and the pixels the run takes in and gives up on the next step.
    ptrdiff_t at[6];
    ptrdiff_t enter, leave;
};

// What one wave makes, known before anything is made: the source's geometry,
// the output's size and the parts of the one heap block the wave works in.
struct WavePlan {
    Wave wave;
    BITMAP bm;                // the source, as GetObjectA describes it
    int width, height;        // the source's size
    int outWidth, outHeight;  // the output's size
    int lines;                // the lines that move: rows (vertical) or columns
    BOOL inPlace;             // the source's pixels are read where they are
    // The heap block, in this order: the line data (the tiles of a
    // horizontal wave; the column offsets of the whole-pixel one or the
    // kernels of the smooth one; the shifts), then room for one source row
    // (in place) or the source's 32-bit copy (otherwise).
    uint64_t tileBytes, detailBytes, shiftBytes;
    uint64_t lineBytes;   // the three above together
    uint64_t sourceBytes;
};

// One wave shared by the worker threads: each band is a run of output rows,
// written by one thread alone, so the output's fresh pages are also first
// touched by all threads at once. fill writes output rows [first, last).
struct WaveJob;
typedef void (*BandFill)(const WaveJob* job, int firstRow, int lastRow);

struct WaveJob {
    const WavePlan* plan;
    const SourceRows* src;
    DWORD* out;
    const int* shifts;
    const ptrdiff_t* offsets;  // horizontal: each column's pixel within a source row
    const ColumnTile* tiles;   // horizontal: the reach of each tile of columns
    const SmoothKernel* kernels;  // smooth: the kernel of each line
    BandFill fill;
    int bands;
};

inline DWORD ReadPixel(const BYTE* p, int bytesPerPixel)
{
    if (bytesPerPixel == 4)
        return *(const DWORD*)p;
    return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16;
}

// The reach of every tile: at output row r, column c reads the source rows
// r + lowest[c] to r + highest[c].
void MeasureTiles(ColumnTile* tiles, int width, int height, const int* lowest, const int* highest);

// The smooth wave's band functions, vertical and horizontal, and the line
// data they read: a kernel a line with its taps in bytes, and for the
// horizontal wave the reach of each tile of columns (from the row before the
// first tap, which the run gives up, to the last).
void SmoothRows(const WaveJob* job, int firstRow, int lastRow);
void SmoothColumns(const WaveJob* job, int firstRow, int lastRow);
DWORD PrepareSmooth(WaveJob* job, BYTE* detail, ColumnTile* tiles);
