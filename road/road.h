// The road of a picture from file to file, without a window: loading by
// format, the wave a newly opened picture gets, the units of the Wave Setting
// dialog, the composite that a save writes, and saving by format.
//
// The program, ondulor-cli and the benchmark all go this one way, so that
// the same picture and the same settings give the same file.
#pragma once
#include <windows.h>

#include "codecs/codecs.h"
#include "imaging/imaging.h"

// --- Formats ------------------------------------------------------------

// What a saver is given besides the path and the bitmap.
struct SaveSettings {
    float dpi;             // the loaded picture's resolution; 0 for none
    COLORREF transparent;  // GIF: the colour that marks transparent pixels, or COLOR_NONE
    int quality;           // JPEG: 1 to 100
    BOOL progressive;      // JPEG: progressive rather than baseline
    GifColours colours;    // GIF, still or animated: how the colours are chosen
    BOOL dither;           // GIF with best colours: dithered
    const ColourProfile* profile;  // the loaded picture's colour profile, written where the format
                                   // holds one (not GIF); NULL or empty for none; not owned
};

struct AnimationFrames;

// One file format: how its files are named, read and written.
struct PictureFormat {
    ImageFormat format;              // the entry's place in kPictureFormats
    const char* name;                // "BMP", "JPEG", ..., as messages name it
    const char* extensions[4];       // any case, in the order lists show them; unused places NULL
    BOOL keepsAlpha;                 // FALSE: saved over white without a background colour
    HBITMAP (*load)(const char* path, float* dpi, COLORREF* transparent, ColourProfile* profile);
    BOOL (*save)(const char* path, HBITMAP bitmap, const SaveSettings* settings);
    // The animation saver (codecs/animation.h), NULL for a format that holds
    // no animation; and the extensions only an animation of the format has
    // (after extensions when lists show them; NULL when unused), which no
    // still picture is saved or opened by.
    BOOL (*saveAnimation)(const char* path, const AnimationFrames* frames, const SaveSettings* settings);
    const char* animationExtensions[2];
};

// Every format, in the order of ImageFormat. The file dialogs' patterns are
// the extensions here; the shell names each format's filter in the
// program's resources. A new format is one more entry here, its codec and
// the name of its filter.
extern const PictureFormat kPictureFormats[FORMAT_COUNT];

// The format a path's extension names (the file name's text from its last
// '.', any case); FORMAT_BMP for anything else.
ImageFormat GetImageFormat(const char* path);

// The same without the fallback: FALSE when the extension names no format.
BOOL FindImageFormat(const char* path, ImageFormat* format);

// The format the first bytes of the file at path name by their signature:
// BMP "BM" (with both reserved words 0), GIF "GIF87a" or "GIF89a", JPEG FF D8
// FF, PNG 89 50 4E 47 0D 0A 1A 0A, TIFF "II*\0" or "MM\0*". FALSE when the
// file cannot be read or its first bytes name none of them.
BOOL SniffImageFormat(const char* path, ImageFormat* format);

// The format a picture is opened with: the one its content names by its
// signature, whatever its extension says (phones and browsers name PNGs
// .jpg and JPEGs .png, and an animated PNG is named .apng), else the one its
// extension names (GetImageFormat). Saving follows the extension alone.
ImageFormat GetOpenFormat(const char* path);

// Reads a picture with the loader of its format: a new bitmap, or NULL.
// dpi receives the file's resolution (0 for none, always 0 for GIF);
// transparent receives a GIF's transparent colour (COLOR_NONE for none) and
// is left as it was for every other format.
HBITMAP LoadPictureFile(ImageFormat format, const char* path, float* dpi, COLORREF* transparent);

// The same, also reading the file's colour profile into profile (left empty
// when the file has none the program carries; never for GIF), which the
// caller frees with FreeColourProfile. profile is empty on failure.
HBITMAP LoadPictureFileWithProfile(ImageFormat format, const char* path, float* dpi, COLORREF* transparent,
                                   ColourProfile* profile);

// Writes bitmap with the saver of the format; nonzero when the whole file
// was written.
BOOL SavePictureFile(ImageFormat format, const char* path, HBITMAP bitmap, const SaveSettings* settings);

// What the program saves with: the resolution and GIF colour given, JPEG at
// quality 100, baseline, GIF with fast colours, not dithered, no colour profile.
SaveSettings ProgramSaveSettings(float dpi, COLORREF transparent);

// --- Backgrounds and the composite of a save ----------------------------

// A new bottom-up DIB section of width x height pixels that a picture is
// shown or saved over: with COLOR_NONE the 32-bit checkerboard of squares of
// side `square` (FillCheckerboard); otherwise 24 bits filled with the
// colour. NULL when it cannot be made.
HBITMAP MakeBackgroundBitmap(int width, int height, COLORREF background, int square);

// The picture flattened for a file or a clipboard format without alpha: over
// the background colour, or over white without one (COLOR_NONE), as a new
// 24-bit bitmap that the caller deletes. A picture that has no alpha to
// flatten (fewer than 32 bits, or no pixel memory of its own) is flat as it
// is and is returned itself. NULL when the flat picture cannot be made.
HBITMAP FlattenPicture(HBITMAP picture, COLORREF background);

// Whether a save in the format writes the waved picture itself, alpha and
// all: only without a background colour, in a format that keeps alpha.
// Otherwise it writes a flat composite, which is always opaque.
BOOL SavesWavedItself(ImageFormat format, COLORREF background);

// The bitmap a save of the waved picture in the format writes: the waved
// picture itself where SavesWavedItself, else flattened (FlattenPicture)
// over the background colour, or white. NULL when the composite cannot be
// made.
HBITMAP CompositeForSaving(HBITMAP waved, ImageFormat format, COLORREF background);

// --- The wave and its units ---------------------------------------------

// The wave itself, as the transform takes it, is imaging's Wave.

// The wave of a newly opened width x height picture: a quarter of its
// height, one period across it, phase 0, horizontal, whole pixels.
Wave DefaultWave(int width, int height);

// A wave as the Wave Setting dialog shows it and ondulor-cli's options give
// it: every setting the user makes, the amplitude and wavelength in percent
// or in pixels, the phase in degrees. A new setting of the wave is one more
// field here and in Wave, carried by WaveFromEntries and WaveToEntries.
struct WaveEntries {
    double amplitude;
    BOOL amplitudeInPercent;
    double wavelength;
    BOOL wavelengthInPercent;
    double phaseDegrees;
    BOOL vertical;
    BOOL smooth;  // smooth edges rather than whole pixels
};

// The entries of a newly opened picture's wave, as the dialog first shows
// them: 25 %, 100 %, 0 degrees, horizontal, whole pixels.
WaveEntries DefaultWaveEntries();

// The sizes of a width x height picture that the amplitude and the
// wavelength are percentages of, for the direction: the height and the
// width for a horizontal wave, the width and the height for a vertical one.
// The wavelength's reference is also what a zero wavelength stands for.
double AmplitudeReference(BOOL vertical, int width, int height);
double WavelengthReference(BOOL vertical, int width, int height);

double PercentToPixels(double percent, double reference);  // reference x 0.01 x percent
double PixelsToPercent(double pixels, double reference);   // pixels x 100 / reference
double DegreesToRadians(double degrees);
double RadiansToDegrees(double radians);

// The length of the decimal number at the start of text, as the dialog's
// fields and ondulor-cli's options read one: an optional sign, digits with
// an optional point among or after them (at least one digit), and an
// optional exponent that counts only when a digit follows its "e" and sign.
// 0 when text does not start with one. Words such as "inf" and "nan" and the
// "x" of a hexadecimal number are no part of it.
size_t DecimalNumberLength(const char* text);

// A whole number from min to max (0 <= min <= max) written as decimal digits
// only, as ondulor-cli's options take one, or with spaces before and after
// the digits when spacesAround is TRUE, as the Save Animation dialog's fields
// take one. FALSE for anything else: no digits, a sign, a point, any other
// character, or a number outside the range (however many digits it has).
BOOL ParseWholeNumber(const char* text, int min, int max, BOOL spacesAround, int* value);

// The wave that the entries stand for on a width x height picture: percent
// becomes pixels against the direction's references, degrees become radians,
// and a wavelength of exactly 0 becomes its reference (100 %); every other
// setting is carried as it is.
Wave WaveFromEntries(const WaveEntries* entries, int width, int height);

// The other way: wave as the dialog shows it on a width x height picture,
// the amplitude and the wavelength in percent or in pixels as the two flags
// say, the phase in degrees.
WaveEntries WaveToEntries(const Wave* wave, BOOL amplitudeInPercent, BOOL wavelengthInPercent, int width,
                          int height);

// The wave of a newly opened width x height picture (DefaultWave: its
// lengths, phase and direction exactly as the program opens a picture with,
// not as the entries' percentages would give them) with every other setting
// of the entries: what ondulor-cli waves with when no length, phase or
// direction is given.
Wave DefaultWaveWith(const WaveEntries* entries, int width, int height);

// --- Animations of the wave ---------------------------------------------

// What an animation is made of besides the wave.
struct AnimationSettings {
    int frames;     // ANIMATION_FRAMES_MIN to ANIMATION_FRAMES_MAX
    int delay;      // milliseconds each frame is shown, ANIMATION_DELAY_MIN to ANIMATION_DELAY_MAX
    int loopCount;  // how many times the whole plays, 0 to ANIMATION_LOOP_MAX; 0 for ever
};

static const int ANIMATION_FRAMES_MIN = 2, ANIMATION_FRAMES_MAX = 360, ANIMATION_FRAMES_DEFAULT = 24;
static const int ANIMATION_DELAY_MIN = 20, ANIMATION_DELAY_MAX = 10000, ANIMATION_DELAY_DEFAULT = 50;
static const int ANIMATION_LOOP_MAX = 65535;

// The phase of frame k of an animation of frames frames whose first frame
// has the given phase: phase + 2 pi k / frames (radians).
double AnimationFramePhase(double phase, int k, int frames);

// The format an animation is saved in, from the path's extension (any
// case): the format of the table that has an animation saver and names the
// extension among its extensions or its animation's (".gif" is GIF, ".png"
// and ".apng" are PNG), and FORMAT_COUNT for any other.
ImageFormat GetAnimationFormat(const char* path);

// Saves an animation of source moving along the wave: frame k, from 0 to
// animation->frames - 1, is source waved with *wave, every field of it as it
// is but the phase, which is AnimationFramePhase(wave->phase, k, frames), so
// that the last frame leads back into the first. Each frame is what a single save of
// that wave in the format would write (CompositeForSaving): over the
// background colour when there is one, otherwise with its alpha. format is
// one with an animation saver in the table: FORMAT_GIF (an animated GIF;
// settings->transparent is the colour of its transparent pixels, as for a
// single GIF) or FORMAT_PNG (an animated PNG whose first frame is also the
// still picture; settings->dpi and settings->profile are kept).
//
// Frames are made on demand, a group at a time on every core within a
// memory budget (large ones one at a time), so that a long animation of a
// large picture is never held whole. Nonzero when the whole file was written; FALSE (the
// last error set) for another format, settings out of range, a frame that
// cannot be made or a failed write, and then a file that was at path is
// left as it was and no partial file is left behind. The saver of the format
// reports into the calling thread's progress record (codecs/progress.h),
// every frame counting, and a Cancel fails it with ERROR_CANCELLED.
BOOL SaveWaveAnimation(ImageFormat format, const char* path, HBITMAP source, const Wave* wave,
                       COLORREF background, const SaveSettings* settings, const AnimationSettings* animation);
