// Animations: frames of one size saved as one animated GIF or animated PNG.
//
// The saver asks for each frame when it needs it, a group of frames at a
// time on the worker threads, and keeps only what it has not written yet,
// so that a long animation of a large picture is never held whole. Both
// savers write through the safe save (codecs/safesave.h): a file that was
// at the path stays as it was until the whole animation is out, and a
// failure part way leaves it so and no temporary file behind.
#pragma once
#include <windows.h>

#include <stddef.h>

#include "codecs/colourprofile.h"

// Makes frame index: a new bottom-up DIB section of the animation's size,
// 32 bits (with alpha) or 24 bits, that the saver deletes; NULL when it
// cannot be made. Called on any worker thread, for several frames at once,
// and for the same frame more than once (the GIF saver takes every frame
// twice: once for its colours, once for its pixels), so it must give the
// same picture every time.
typedef HBITMAP (*AnimationFrameProc)(void* context, int index);

struct AnimationFrames {
    int count;                // at least 1
    int width, height;        // of every frame
    int delay;                // milliseconds each frame is shown, 1 to 65535
    int loopCount;            // how many times the whole plays, 0 to 65535; 0 for ever
    AnimationFrameProc make;
    void* context;
};

// An animated GIF: one global colour table that the quantizer builds over
// all frames, each frame mapped onto it as a single GIF save maps its
// picture (flattened over transparentColour, or white; fully transparent
// pixels of 32-bit frames take the transparent entry, and such frames are
// cleared to the background before the next). The delay is kept in
// hundredths of a second, rounded. Frames of at most 65535 x 65535 pixels.
BOOL SaveGifAnimation(const char* path, const AnimationFrames* frames, COLORREF transparentColour);

// The same with options (codecs/codecs.h); NULL means fast colours, which is
// SaveGifAnimation itself. Best colours fit one palette to all frames;
// dithering then uses a fixed pattern, so that still parts of the picture
// do not flicker from frame to frame.
struct GifOptions;
BOOL SaveGifAnimationWith(const char* path, const AnimationFrames* frames, COLORREF transparentColour,
                          const GifOptions* options);

// An animated PNG (acTL, fcTL, fdAT): 8-bit RGBA for 32-bit frames, RGB for
// 24-bit ones, every frame whole and independent; the first frame is the
// file's still picture (IDAT), with the resolution in pHYs when dpi is not
// 0. The delay is kept in milliseconds.
BOOL SavePngAnimation(const char* path, const AnimationFrames* frames, float dpi);
// The same with the colour profile in iCCP (NULL or empty: none, the file
// as SavePngAnimation writes it).
BOOL SavePngAnimationWithProfile(const char* path, const AnimationFrames* frames, float dpi,
                                 const ColourProfile* profile);

// How many frames of frameBytes each (everything one frame needs while it
// is made) a saver makes at once, side by side on the worker threads: as
// many as there are threads, but no more than the animation has and no more
// than the memory budget allows; and 1, the work inside the frame then
// running on every core, when fewer than half the threads' worth would fit.
int AnimationGroupSize(const AnimationFrames* frames, unsigned long long frameBytes);
