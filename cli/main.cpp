// ondulor-cli: open a picture, wave it, save it, without a window.
//
// The numbers mean what they mean in the Wave Setting dialog and the output is
// what the program's Save As writes for the same settings: the same loaders,
// the same WaveBitmap, the same compositing and the same savers.
#include <windows.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codecs/pathsize.h"
#include "imaging/imaging.h"
#include "road/road.h"

#ifndef ONDULOR_VERSION
#define ONDULOR_VERSION "0.3"
#endif

enum {
    EXIT_DONE = 0,
    EXIT_CANNOT_OPEN = 1,
    EXIT_CANNOT_SAVE = 2,
    EXIT_USAGE = 64,
};

enum ParseResult { PARSE_RUN, PARSE_HELP, PARSE_VERSION, PARSE_ERROR };

// One wave value as the user wrote it: a number, in percent or in pixels.
struct WaveValue {
    double number;
    BOOL inPercent;
    BOOL given;
};

struct CliOptions {
    const char* input;
    const char* output;
    WaveValue amplitude;   // default 25 %
    WaveValue wavelength;  // default 100 %
    WaveValue phase;       // degrees, default 0
    BOOL vertical;
    COLORREF background;   // COLOR_NONE: keep transparency
    COLORREF transparent;  // COLOR_NONE: the input GIF's colour, else white
    int quality;
    BOOL progressive;
};

static const char s_usage[] =
    "Usage: ondulor-cli [OPTIONS] INPUT OUTPUT\n"
    "Waves the picture INPUT along a sine curve and saves it as OUTPUT.\n"
    "The formats follow the extensions: .bmp, .gif, .jpg/.jpe/.jpeg/.jfif, .png, .tif/.tiff\n"
    "(any other extension is BMP).\n"
    "\n"
    "  -a, --amplitude=N[%]     height of the wave: pixels, or percent with % (default 25%)\n"
    "  -w, --wavelength=N[%]    length of one period: pixels, or percent with % (default 100%)\n"
    "  -p, --phase=DEGREES      phase in degrees (default 0)\n"
    "  -V, --vertical           wave along the vertical axis (rows move sideways); default horizontal\n"
    "  -b, --background=COLOR   composite over COLOR before saving (#RRGGBB); default: keep transparency\n"
    "  -t, --transparent=COLOR  GIF only: the colour that marks transparent pixels (default: the input GIF's transparent colour, else white)\n"
    "  -q, --quality=N          JPEG quality 1..100 (default 100)\n"
    "      --progressive        progressive JPEG\n"
    "  -h, --help               this text;  --version  the version (" ONDULOR_VERSION ")\n"
    "\n"
    "Percentages refer to the picture's height (amplitude) and width (wavelength),\n"
    "or to its width and height with --vertical. A wavelength of 0 is 100%.\n"
    "Exit status: 0 done, 1 the input cannot be opened, 2 the output cannot be saved,\n"
    "64 a usage error.\n";

// The options, short letter and long name; those with a value take it from
// the rest of the argument or from the next argument.
enum OptionId {
    OPT_AMPLITUDE, OPT_WAVELENGTH, OPT_PHASE, OPT_VERTICAL, OPT_BACKGROUND,
    OPT_TRANSPARENT, OPT_QUALITY, OPT_PROGRESSIVE, OPT_HELP, OPT_VERSION,
};

struct OptionName {
    OptionId id;
    char letter;       // 0: long form only
    const char* name;
    BOOL takesValue;
};

static const OptionName s_options[] = {
    { OPT_AMPLITUDE, 'a', "amplitude", TRUE },
    { OPT_WAVELENGTH, 'w', "wavelength", TRUE },
    { OPT_PHASE, 'p', "phase", TRUE },
    { OPT_VERTICAL, 'V', "vertical", FALSE },
    { OPT_BACKGROUND, 'b', "background", TRUE },
    { OPT_TRANSPARENT, 't', "transparent", TRUE },
    { OPT_QUALITY, 'q', "quality", TRUE },
    { OPT_PROGRESSIVE, 0, "progressive", FALSE },
    { OPT_HELP, 'h', "help", FALSE },
    { OPT_VERSION, 0, "version", FALSE },
};
static const int s_optionCount = sizeof(s_options) / sizeof(s_options[0]);

// Length of the decimal number at the start of text in the C locale's form:
// an optional sign, digits with at most one point (at least one digit), and
// an optional exponent. 0 when the text does not start with one.
static size_t DecimalLength(const char* text)
{
    size_t i = 0, digits = 0;
    if (text[i] == '+' || text[i] == '-') i++;
    while (text[i] >= '0' && text[i] <= '9') { i++; digits++; }
    if (text[i] == '.') {
        i++;
        while (text[i] >= '0' && text[i] <= '9') { i++; digits++; }
    }
    if (digits == 0) return 0;
    if (text[i] == 'e' || text[i] == 'E') {
        size_t j = i + 1;
        if (text[j] == '+' || text[j] == '-') j++;
        if (text[j] >= '0' && text[j] <= '9') {
            while (text[j] >= '0' && text[j] <= '9') j++;
            i = j;
        }
    }
    return i;
}

// A whole text that is a finite decimal number, followed by "%" when
// percentAllowed lets it. FALSE for anything else.
static BOOL ParseWaveValue(const char* text, BOOL percentAllowed, WaveValue* value)
{
    size_t length = DecimalLength(text);
    if (length == 0) return FALSE;
    BOOL inPercent = FALSE;
    if (percentAllowed && text[length] == '%') {
        inPercent = TRUE;
        length++;
    }
    if (text[length] != '\0') return FALSE;
    double number = strtod(text, NULL);
    if (!isfinite(number)) return FALSE;
    value->number = number;
    value->inPercent = inPercent;
    value->given = TRUE;
    return TRUE;
}

static BOOL ParseQuality(const char* text, int* quality)
{
    int value = 0;
    if (*text == '\0') return FALSE;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return FALSE;
        value = value * 10 + (*p - '0');
        if (value > 100) return FALSE;
    }
    if (value < 1) return FALSE;
    *quality = value;
    return TRUE;
}

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#RRGGBB" to a COLORREF (red in the low byte).
static BOOL ParseColor(const char* text, COLORREF* colour)
{
    int bytes[3];
    if (text[0] != '#' || strlen(text) != 7) return FALSE;
    for (int i = 0; i < 3; i++) {
        int high = HexDigit(text[1 + 2 * i]), low = HexDigit(text[2 + 2 * i]);
        if (high < 0 || low < 0) return FALSE;
        bytes[i] = high * 16 + low;
    }
    *colour = RGB(bytes[0], bytes[1], bytes[2]);
    return TRUE;
}

static void SetReason(char* reason, size_t size, const char* format, const char* detail)
{
    _snprintf(reason, size, format, detail);
    reason[size - 1] = '\0';
}

// Applies one option and its value (NULL for a flag).
static BOOL ApplyOption(const OptionName* option, const char* value, CliOptions* options,
                        char* reason, size_t size)
{
    switch (option->id) {
    case OPT_AMPLITUDE:
        if (ParseWaveValue(value, TRUE, &options->amplitude)) return TRUE;
        SetReason(reason, size, "invalid amplitude '%s' (a number, with %% for percent)", value);
        return FALSE;
    case OPT_WAVELENGTH:
        if (ParseWaveValue(value, TRUE, &options->wavelength)) return TRUE;
        SetReason(reason, size, "invalid wavelength '%s' (a number, with %% for percent)", value);
        return FALSE;
    case OPT_PHASE:
        if (ParseWaveValue(value, FALSE, &options->phase)) return TRUE;
        SetReason(reason, size, "invalid phase '%s' (a number of degrees)", value);
        return FALSE;
    case OPT_BACKGROUND:
        if (ParseColor(value, &options->background)) return TRUE;
        SetReason(reason, size, "invalid background color '%s' (expected #RRGGBB)", value);
        return FALSE;
    case OPT_TRANSPARENT:
        if (ParseColor(value, &options->transparent)) return TRUE;
        SetReason(reason, size, "invalid transparent color '%s' (expected #RRGGBB)", value);
        return FALSE;
    case OPT_QUALITY:
        if (ParseQuality(value, &options->quality)) return TRUE;
        SetReason(reason, size, "invalid quality '%s' (a whole number from 1 to 100)", value);
        return FALSE;
    case OPT_VERTICAL:
        options->vertical = TRUE;
        return TRUE;
    case OPT_PROGRESSIVE:
        options->progressive = TRUE;
        return TRUE;
    default:
        return TRUE;  // help and version are handled by the caller
    }
}

static ParseResult ParseOptions(int argc, char** argv, CliOptions* options,
                                char* reason, size_t size)
{
    const char* operands[2];
    int operandCount = 0;
    BOOL optionsEnded = FALSE;

    // 1. Defaults.
    memset(options, 0, sizeof(*options));
    options->amplitude.number = 25;
    options->amplitude.inPercent = TRUE;
    options->wavelength.number = 100;
    options->wavelength.inPercent = TRUE;
    options->background = COLOR_NONE;
    options->transparent = COLOR_NONE;
    options->quality = ProgramSaveSettings(0, COLOR_NONE).quality;

    // 2. Options and operands in order; "--" ends the options, "-" is an operand.
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            if (operandCount == 2) {
                SetReason(reason, size, "too many arguments: '%s'", arg);
                return PARSE_ERROR;
            }
            operands[operandCount++] = arg;
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            optionsEnded = TRUE;
            continue;
        }
        if (arg[1] == '-') {
            // --name, --name=value or --name value
            const char* name = arg + 2;
            const char* equals = strchr(name, '=');
            size_t nameLength = equals ? (size_t)(equals - name) : strlen(name);
            const OptionName* option = NULL;
            for (int k = 0; k < s_optionCount; k++) {
                if (strlen(s_options[k].name) == nameLength &&
                    strncmp(s_options[k].name, name, nameLength) == 0) {
                    option = &s_options[k];
                }
            }
            if (!option) {
                SetReason(reason, size, "unknown option '%s'", arg);
                return PARSE_ERROR;
            }
            const char* value = NULL;
            if (option->takesValue) {
                if (equals) {
                    value = equals + 1;
                } else if (i + 1 < argc) {
                    value = argv[++i];
                } else {
                    SetReason(reason, size, "option '%s' needs a value", arg);
                    return PARSE_ERROR;
                }
            } else if (equals) {
                SetReason(reason, size, "option '%s' takes no value", arg);
                return PARSE_ERROR;
            }
            if (option->id == OPT_HELP) return PARSE_HELP;
            if (option->id == OPT_VERSION) return PARSE_VERSION;
            if (!ApplyOption(option, value, options, reason, size)) return PARSE_ERROR;
            continue;
        }
        // -x, a group of flags such as -Vh, or -xVALUE / -x VALUE
        for (const char* p = arg + 1; *p; p++) {
            const OptionName* option = NULL;
            for (int k = 0; k < s_optionCount; k++) {
                if (s_options[k].letter == *p) option = &s_options[k];
            }
            if (!option) {
                char letter[3] = { '-', *p, '\0' };
                SetReason(reason, size, "unknown option '%s'", letter);
                return PARSE_ERROR;
            }
            if (option->id == OPT_HELP) return PARSE_HELP;
            if (!option->takesValue) {
                ApplyOption(option, NULL, options, reason, size);
                continue;
            }
            const char* value = p + 1;
            if (*value == '\0') {
                if (i + 1 >= argc) {
                    char letter[3] = { '-', *p, '\0' };
                    SetReason(reason, size, "option '%s' needs a value", letter);
                    return PARSE_ERROR;
                }
                value = argv[++i];
            }
            if (!ApplyOption(option, value, options, reason, size)) return PARSE_ERROR;
            break;
        }
    }

    // 3. Exactly an input and an output.
    if (operandCount < 2) {
        SetReason(reason, size, "%s", operandCount == 0 ? "missing INPUT and OUTPUT" : "missing OUTPUT");
        return PARSE_ERROR;
    }
    options->input = operands[0];
    options->output = operands[1];
    return PARSE_RUN;
}

static int Fail(int status, const char* message)
{
    fprintf(stderr, "%s\n", message);
    return status;
}

// The wave in pixels and radians for a width x height picture. Untouched,
// the program waves with the defaults it sets on opening; any wave option is
// read the way the dialog reads its fields, against the loaded picture.
static Wave WaveOfOptions(const CliOptions* options, int width, int height)
{
    if (!options->amplitude.given && !options->wavelength.given && !options->phase.given &&
        !options->vertical)
        return DefaultWave(width, height);
    WaveEntries entries;
    entries.amplitude = options->amplitude.number;
    entries.amplitudeInPercent = options->amplitude.inPercent;
    entries.wavelength = options->wavelength.number;
    entries.wavelengthInPercent = options->wavelength.inPercent;
    entries.phaseDegrees = options->phase.number;
    entries.vertical = options->vertical;
    return WaveFromEntries(&entries, width, height);
}

// One picture from input to output, the way the program opens, waves and
// saves it: load, wave, composite, save. Returns the exit status.
static int ConvertPicture(const char* input, const char* output, const CliOptions* options)
{
    // 1. Open: the extension picks the loader.
    float dpi = 0;
    COLORREF loadedTransparent = COLOR_NONE;
    HBITMAP source = LoadPictureFile(GetImageFormat(input), input, &dpi, &loadedTransparent);
    if (!source) return Fail(EXIT_CANNOT_OPEN, "Cannot open file.");
    BITMAP info;
    if (GetObjectA(source, sizeof(info), &info) != sizeof(info)) {
        DeleteObject(source);
        return Fail(EXIT_CANNOT_OPEN, "Cannot open file.");
    }

    // 2. Wave. A wave that cannot be made leaves nothing to save: the plain
    //    picture is not written in its place.
    Wave wave = WaveOfOptions(options, info.bmWidth, info.bmHeight);
    HBITMAP waved = NULL;
    if (isfinite(wave.amplitude) && isfinite(wave.wavelength) && isfinite(wave.phase)) {
        waved = WaveBitmap(source, wave.amplitude, wave.wavelength, wave.phase, wave.vertical);
    }
    DeleteObject(source);
    if (!waved) return Fail(EXIT_CANNOT_SAVE, "Cannot save file.");

    // 3. Composite as Save As does: over the background colour when there is
    //    one, and JPEG, which has no transparency, over white otherwise.
    ImageFormat outputFormat = GetImageFormat(output);
    HBITMAP picture = CompositeForSaving(waved, outputFormat, options->background);
    if (!picture) {
        DeleteObject(waved);
        return Fail(EXIT_CANNOT_SAVE, "Cannot save file.");
    }

    // 4. Save; the saver leaves no partial file and keeps an existing one on failure.
    SaveSettings settings = ProgramSaveSettings(
        dpi, options->transparent != COLOR_NONE ? options->transparent : loadedTransparent);
    settings.quality = options->quality;
    settings.progressive = options->progressive;
    BOOL saved = SavePictureFile(outputFormat, output, picture, &settings);
    if (picture != waved) DeleteObject(picture);
    DeleteObject(waved);
    if (!saved) return Fail(EXIT_CANNOT_SAVE, "Cannot save file.");
    return EXIT_DONE;
}

int main(int argc, char** argv)
{
    CliOptions options;
    char reason[512 + PATH_BUFFER_SIZE];  // may quote an argument, a path
    switch (ParseOptions(argc, argv, &options, reason, sizeof(reason))) {
    case PARSE_HELP:
        fputs(s_usage, stdout);
        return EXIT_DONE;
    case PARSE_VERSION:
        printf("ondulor-cli " ONDULOR_VERSION "\n");
        return EXIT_DONE;
    case PARSE_ERROR:
        fprintf(stderr, "ondulor-cli: %s\nTry 'ondulor-cli --help' for more information.\n", reason);
        return EXIT_USAGE;
    default:
        return ConvertPicture(options.input, options.output, &options);
    }
}
