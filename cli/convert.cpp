// One picture from file to file: load, wave, composite, save.
#include "cli/convert.h"

#include <math.h>
#include <stdlib.h>

#include "cli/console.h"
#include "cli/progressline.h"
#include "imaging/imaging.h"
#include "road/road.h"

// The wave in pixels and radians for a width x height picture. Without a
// length, the phase or the direction the program waves with the wave it
// gives a newly opened picture; any of them is read the way the dialog reads
// its fields, against the loaded picture. Every other setting goes as given.
static Wave WaveOfOptions(const CliOptions* options, int width, int height)
{
    if (!options->waveGiven)
        return DefaultWaveWith(&options->wave, width, height);
    return WaveFromEntries(&options->wave, width, height);
}

// 2. - 4. An animation of the wave, every frame made, composited and saved
// as the single picture would be.
static int SaveAnimation(HBITMAP source, const Wave* wave, const SaveSettings* settings, const NamedFile* output,
                         const CliOptions* options)
{
    ImageFormat format = GetAnimationFormat(output->path);
    if (!isfinite(wave->amplitude) || !isfinite(wave->wavelength) || !isfinite(wave->phase))
        return Fail(EXIT_CANNOT_SAVE, output->name, "the waved picture is too large to be made");
    AnimationSettings animation = { options->frames, options->delay, options->loopCount };
    LARGE_INTEGER start = Now();
    SetPictureStep(ThreadCodecProgress(), "frames");
    BeginStep(output->name);
    SetLastError(0);
    BOOL saved = SaveWaveAnimation(format, output->path, source, wave, options->background, settings, &animation);
    DWORD error = saved ? 0 : GetLastError();
    //    Cancelled by Ctrl+C: nothing more to say.
    if (!saved && error == ERROR_CANCELLED) return EXIT_CANNOT_SAVE;
    if (!saved) return FailToSave(output->path, output->name, format, error);
    EndStep();
    if (options->verbose) {
        char size[32];
        FormatFileSize(output->path, size, sizeof size);
        PrintLine("saved %s (%s, %d frames) in %.2f s", output->name, size, options->frames, SecondsSince(start));
    }
    return EXIT_DONE;
}

NamedFile NameFile(const char* path)
{
    NamedFile file = { path, Utf8FromAnsi(path) };
    return file;
}

static int ConvertSteps(const NamedFile* input, const NamedFile* output, const CliOptions* options);

// The picture's work reports into a record of its own, shown on the
// progress line and cancelled by Ctrl+C.
int ConvertPicture(const NamedFile* input, const NamedFile* output, const CliOptions* options)
{
    CodecProgress record;
    BeginPictureProgress(&record, input->name ? input->name : input->path);
    int status = ConvertSteps(input, output, options);
    EndPictureProgress(&record);
    return status;
}

// Load, wave, composite, save.
static int ConvertSteps(const NamedFile* input, const NamedFile* output, const CliOptions* options)
{
    // 1. Open: the content's signature picks the loader, else the
    //    extension; -v says when the two differ.
    float dpi = 0;
    COLORREF loadedTransparent = COLOR_NONE;
    LARGE_INTEGER start = Now();
    ImageFormat inputFormat = GetOpenFormat(input->path);
    if (options->verbose && inputFormat != GetImageFormat(input->path))
        PrintLine("%s is a %s picture; opened as %s", input->name, kPictureFormats[inputFormat].name,
                  kPictureFormats[inputFormat].name);
    BeginStep(input->name);
    //    The colour profile comes along unless --strip leaves it out.
    ColourProfile profile = {};
    HBITMAP source = LoadPictureFileWithProfile(inputFormat, input->path, &dpi, &loadedTransparent,
                                                options->strip ? NULL : &profile);
    //    Cancelled by Ctrl+C: nothing more to say.
    if (!source && GetLastError() == ERROR_CANCELLED) return EXIT_CANNOT_OPEN;
    if (!source) return FailToOpen(input->path, input->name, inputFormat);
    BITMAP info;
    if (GetObjectA(source, sizeof(info), &info) != sizeof(info)) {
        DeleteObject(source);
        FreeColourProfile(&profile);
        return FailToOpen(input->path, input->name, inputFormat);
    }
    EndStep();
    if (options->verbose)
        PrintLine("loaded %s %ld " TIMES " %ld in %.2f s", input->name, info.bmWidth, info.bmHeight,
                  SecondsSince(start));

    // 2. Wave. A wave that cannot be made leaves nothing to save: the plain
    //    picture is not written in its place.
    start = Now();
    SetPictureStep(ThreadCodecProgress(), "waving");
    Wave wave = WaveOfOptions(options, info.bmWidth, info.bmHeight);
    SaveSettings settings = ProgramSaveSettings(
        dpi, options->transparent != COLOR_NONE ? options->transparent : loadedTransparent);
    // A still GIF keeps the fast colours unless asked (dithering asks for
    // the best); an animation's get the best, one palette for frames that
    // share most of their colours.
    settings.colours = options->colours >= 0                 ? (GifColours)options->colours
                       : options->frames || options->dither ? GIF_COLOURS_BEST
                                                             : GIF_COLOURS_FAST;
    settings.dither = options->dither;
    settings.profile = &profile;
    if (options->frames) {
        int status = SaveAnimation(source, &wave, &settings, output, options);
        DeleteObject(source);
        FreeColourProfile(&profile);
        return status;
    }
    HBITMAP waved = NULL;
    if (isfinite(wave.amplitude) && isfinite(wave.wavelength) && isfinite(wave.phase)) {
        waved = WaveBitmapWith(source, &wave, NULL);
    }
    DeleteObject(source);
    if (!waved) {
        FreeColourProfile(&profile);
        return Fail(EXIT_CANNOT_SAVE, output->name, "the waved picture is too large to be made");
    }
    //    Cancelled by Ctrl+C while waving: nothing is composited or saved.
    if (CodecCancelled(ThreadCodecProgress())) {
        DeleteObject(waved);
        FreeColourProfile(&profile);
        return EXIT_CANNOT_SAVE;
    }
    BITMAP wavedInfo;
    if (options->verbose && GetObjectA(waved, sizeof(wavedInfo), &wavedInfo) == sizeof(wavedInfo))
        PrintLine("waved to %ld " TIMES " %ld in %.2f s", wavedInfo.bmWidth, wavedInfo.bmHeight,
                  SecondsSince(start));

    // 3. Composite as Save As does: over the background colour when there is
    //    one, and JPEG, which has no transparency, over white otherwise.
    start = Now();
    ImageFormat outputFormat = GetImageFormat(output->path);
    HBITMAP picture = CompositeForSaving(waved, outputFormat, options->background);
    if (!picture) {
        DeleteObject(waved);
        FreeColourProfile(&profile);
        return Fail(EXIT_CANNOT_SAVE, output->name, "not enough memory to flatten the picture");
    }
    if (options->verbose && picture != waved) {
        if (options->background == COLOR_NONE)
            PrintLine("flattened over white in %.2f s", SecondsSince(start));
        else
            PrintLine("flattened over #%02X%02X%02X in %.2f s", GetRValue(options->background),
                      GetGValue(options->background), GetBValue(options->background), SecondsSince(start));
    }

    // 4. Save; the saver leaves no partial file and keeps an existing one on failure.
    start = Now();
    settings.quality = options->quality;
    settings.progressive = options->progressive;
    SetPictureStep(ThreadCodecProgress(), "saving");
    BeginStep(output->name);
    SetLastError(0);
    BOOL saved = SavePictureFile(outputFormat, output->path, picture, &settings);
    DWORD error = saved ? 0 : GetLastError();
    if (picture != waved) DeleteObject(picture);
    DeleteObject(waved);
    FreeColourProfile(&profile);
    if (!saved && error == ERROR_CANCELLED) return EXIT_CANNOT_SAVE;
    if (!saved) return FailToSave(output->path, output->name, outputFormat, error);
    EndStep();
    if (options->verbose) {
        char size[32];
        FormatFileSize(output->path, size, sizeof size);
        PrintLine("saved %s (%s) in %.2f s", output->name, size, SecondsSince(start));
    }
    return EXIT_DONE;
}

unsigned long long ConvertPictureBytes(unsigned long width, unsigned long height, const CliOptions* options)
{
    static const unsigned long long kAnimationBytes = 512ull << 20;  // the savers' own frames at once
    static const unsigned long long kMostPixels = 1ull << 40;         // far beyond what loads; no overflow
    unsigned long long pixels = (unsigned long long)width * height;
    if (pixels > kMostPixels) return ~0ull;
    unsigned long long picture = 4 * pixels;
    int wavedWidth = (int)width, wavedHeight = (int)height;
    if (width <= 0x7FFFFFFF && height <= 0x7FFFFFFF) {
        Wave wave = WaveOfOptions(options, (int)width, (int)height);
        if (!isfinite(wave.amplitude) || !WavedSize((int)width, (int)height, wave.amplitude, wave.vertical,
                                                     &wavedWidth, &wavedHeight))
            wavedWidth = wavedHeight = 0;
    }
    unsigned long long wavedPixels = (unsigned long long)wavedWidth * (unsigned long long)wavedHeight;
    if (wavedPixels > kMostPixels) return ~0ull;
    unsigned long long waved = 4 * wavedPixels;
    unsigned long long bytes = 2 * picture + 2 * waved;
    if (options->frames) {
        unsigned long long frames = (unsigned long long)options->frames * 2 * waved;
        bytes += frames < kAnimationBytes ? frames : kAnimationBytes;
    }
    return bytes;
}
