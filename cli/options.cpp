// ondulor-cli's options: the option table, the reading of the command line
// and the help that the table and the format table make.
#include "cli/options.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/console.h"
#include "imaging/imaging.h"
#include "road/road.h"

// ---------------------------------------------------------------- values

// A whole text that is a finite decimal number, followed by "%" when
// inPercent is given to say whether it was. FALSE for anything else.
static BOOL ParseWaveNumber(const char* text, double* number, BOOL* inPercent)
{
    size_t length = DecimalNumberLength(text);
    if (length == 0) return FALSE;
    BOOL percent = FALSE;
    if (inPercent && text[length] == '%') {
        percent = TRUE;
        length++;
    }
    if (text[length] != '\0') return FALSE;
    double value = strtod(text, NULL);
    if (!isfinite(value)) return FALSE;
    *number = value;
    if (inPercent) *inPercent = percent;
    return TRUE;
}

static BOOL ParseQuality(const char* text, int* quality)
{
    return ParseWholeNumber(text, 1, 100, FALSE, quality);  // digits alone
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

// Whether extension (its dot and name) names the text in any case.
static BOOL SameExtension(const char* extension, const char* name)
{
    return extension && name[0] != '\0' && lstrcmpiA(extension + 1, name) == 0;
}

// An extension of the format table, with or without its dot, in any case:
// the table's own spelling ("JPG" gives ".jpg"), an animation's ("APNG"
// gives ".apng") among them, or NULL.
static const char* FindExtension(const char* text)
{
    const char* name = text[0] == '.' ? text + 1 : text;
    for (const PictureFormat& entry : kPictureFormats) {
        for (const char* extension : entry.animationExtensions) {
            if (SameExtension(extension, name))
                return extension;
        }
        for (const char* extension : entry.extensions) {
            if (SameExtension(extension, name))
                return extension;
        }
    }
    return NULL;
}

// "bmp, gif, jpg, ... or tiff": every extension of the format table.
static void ListExtensions(char* list, size_t size)
{
    const char* last = NULL;
    list[0] = '\0';
    for (const PictureFormat& entry : kPictureFormats) {
        for (const char* extension : entry.extensions) {
            if (!extension) continue;
            if (last) {
                strncat(list, list[0] ? ", " : "", size - strlen(list) - 1);
                strncat(list, last + 1, size - strlen(list) - 1);
            }
            last = extension;
        }
    }
    strncat(list, " or ", size - strlen(list) - 1);
    strncat(list, last + 1, size - strlen(list) - 1);
}

// "unknown format 'webp' (bmp, gif, ... or tiff)".
static void SetUnknownFormat(char* reason, size_t size, const char* text)
{
    char list[256];
    ListExtensions(list, sizeof list);
    _snprintf(reason, size, "unknown format '%s' (%s)", text, list);
    reason[size - 1] = '\0';
}

// ---------------------------------------------------------------- the options' handlers

// Each takes the option's value (NULL for a flag) into options, or says in
// reason why it cannot.

static BOOL ApplyAmplitude(const char* value, CliOptions* options, char* reason, size_t size)
{
    options->waveGiven = TRUE;
    if (ParseWaveNumber(value, &options->wave.amplitude, &options->wave.amplitudeInPercent)) return TRUE;
    SetReason(reason, size, "invalid amplitude '%s' (a number, with %% for percent)", value);
    return FALSE;
}

static BOOL ApplyWavelength(const char* value, CliOptions* options, char* reason, size_t size)
{
    options->waveGiven = TRUE;
    if (ParseWaveNumber(value, &options->wave.wavelength, &options->wave.wavelengthInPercent)) return TRUE;
    SetReason(reason, size, "invalid wavelength '%s' (a number, with %% for percent)", value);
    return FALSE;
}

static BOOL ApplyPhase(const char* value, CliOptions* options, char* reason, size_t size)
{
    options->waveGiven = TRUE;
    if (ParseWaveNumber(value, &options->wave.phaseDegrees, NULL)) return TRUE;
    SetReason(reason, size, "invalid phase '%s' (a number of degrees)", value);
    return FALSE;
}

static BOOL ApplyVertical(const char*, CliOptions* options, char*, size_t)
{
    options->waveGiven = TRUE;
    options->wave.vertical = TRUE;
    return TRUE;
}

static BOOL ApplySmooth(const char*, CliOptions* options, char*, size_t)
{
    options->wave.smooth = TRUE;
    return TRUE;
}

static BOOL ApplyBackground(const char* value, CliOptions* options, char* reason, size_t size)
{
    if (ParseColor(value, &options->background)) return TRUE;
    SetReason(reason, size, "invalid background color '%s' (expected #RRGGBB)", value);
    return FALSE;
}

static BOOL ApplyTransparent(const char* value, CliOptions* options, char* reason, size_t size)
{
    if (ParseColor(value, &options->transparent)) return TRUE;
    SetReason(reason, size, "invalid transparent color '%s' (expected #RRGGBB)", value);
    return FALSE;
}

static BOOL ApplyQuality(const char* value, CliOptions* options, char* reason, size_t size)
{
    if (ParseQuality(value, &options->quality)) return TRUE;
    SetReason(reason, size, "invalid quality '%s' (a whole number from 1 to 100)", value);
    return FALSE;
}

static BOOL ApplyProgressive(const char*, CliOptions* options, char*, size_t)
{
    options->progressive = TRUE;
    return TRUE;
}

static BOOL ApplyStrip(const char*, CliOptions* options, char*, size_t)
{
    options->strip = TRUE;
    return TRUE;
}

static BOOL ApplyFrames(const char* value, CliOptions* options, char* reason, size_t size)
{
    if (ParseWholeNumber(value, ANIMATION_FRAMES_MIN, ANIMATION_FRAMES_MAX, FALSE, &options->frames)) return TRUE;
    SetReason(reason, size, "invalid number of frames '%s' (a whole number from 2 to 360)", value);
    return FALSE;
}

static BOOL ApplyDelay(const char* value, CliOptions* options, char* reason, size_t size)
{
    options->delayGiven = TRUE;
    if (ParseWholeNumber(value, ANIMATION_DELAY_MIN, ANIMATION_DELAY_MAX, FALSE, &options->delay)) return TRUE;
    SetReason(reason, size, "invalid delay '%s' (a whole number of milliseconds from 20 to 10000)", value);
    return FALSE;
}

static BOOL ApplyLoop(const char* value, CliOptions* options, char* reason, size_t size)
{
    options->loopGiven = TRUE;
    if (ParseWholeNumber(value, 0, ANIMATION_LOOP_MAX, FALSE, &options->loopCount)) return TRUE;
    SetReason(reason, size, "invalid loop count '%s' (a whole number from 0, for ever, to 65535)", value);
    return FALSE;
}

static BOOL ApplyOutputDir(const char* value, CliOptions* options, char*, size_t)
{
    options->outputDir = value;
    return TRUE;
}

static BOOL ApplyFormat(const char* value, CliOptions* options, char* reason, size_t size)
{
    options->outputExtension = FindExtension(value);
    options->formatGiven = TRUE;
    if (options->outputExtension) return TRUE;
    SetUnknownFormat(reason, size, value);
    return FALSE;
}

static BOOL ApplyVerbose(const char*, CliOptions* options, char*, size_t)
{
    options->verbose = TRUE;
    return TRUE;
}

// ---------------------------------------------------------------- the table

// Takes an option's value into options (value is NULL for a flag); FALSE
// with the reason of a usage error.
typedef BOOL (*ApplyOptionProc)(const char* value, CliOptions* options, char* reason, size_t size);

// In the help texts, where the lists of extensions go: "{formats}" gives
// ".bmp, .gif, .jpg/.jpe/..." by format, "{extensions}" gives "bmp, gif, jpg,
// jpe, ..." one by one.
#define HELP_FORMATS "{formats}"
#define HELP_EXTENSIONS "{extensions}"

// One option: "-letter" and "--name"; an option with an argument takes it
// from the rest of the argument ("-a5", "--amplitude=5") or from the next
// one. Its help line is "  -l, --name=ARGUMENT" and the help text from the
// help column on, each "\n" going on at that column; an option without help
// text is not listed. Help and version end the reading instead of being
// applied.
struct CliOption {
    char letter;             // 0: the long form only
    const char* name;
    const char* argument;    // the value's name in the help; NULL for a flag
    const char* help;
    ApplyOptionProc apply;   // NULL for help and version
    ParseResult ends;        // PARSE_HELP or PARSE_VERSION for those two
};

static const CliOption s_options[] = {
    { 'a', "amplitude", "N[%]", "height of the wave: pixels, or percent with % (default 25%)",
      ApplyAmplitude },
    { 'w', "wavelength", "N[%]", "length of one period: pixels, or percent with % (default 100%)",
      ApplyWavelength },
    { 'p', "phase", "DEGREES", "phase in degrees (default 0)", ApplyPhase },
    { 'V', "vertical", NULL, "wave along the vertical axis (rows move sideways); default horizontal",
      ApplyVertical },
    { 's', "smooth", NULL,
      "smooth edges: every pixel the average of the area it covers;\ndefault: whole pixels",
      ApplySmooth },
    { 'b', "background", "COLOR",
      "composite over COLOR before saving (#RRGGBB); default: keep transparency", ApplyBackground },
    { 't', "transparent", "COLOR",
      "GIF only: the colour that marks transparent pixels (default: the input GIF's transparent colour, else white)",
      ApplyTransparent },
    { 'q', "quality", "N", "JPEG quality 1..100 (default 100)", ApplyQuality },
    { 0, "progressive", NULL, "progressive JPEG", ApplyProgressive },
    { 0, "strip", NULL,
      "leave out the input's colour profile (ICC), which is otherwise\nkept in PNG, JPEG, TIFF and BMP",
      ApplyStrip },
    { 0, "frames", "N",
      "save an animation of N frames (2..360), the phase going once round,\n"
      "as OUTPUT ending in .gif, .png or .apng (with -o: -f gif, png or apng)", ApplyFrames },
    { 0, "delay", "MS", "with --frames: milliseconds each frame is shown, 20..10000 (default 50)",
      ApplyDelay },
    { 0, "loop", "COUNT", "with --frames: how many times it plays, 0 for ever (default 0)", ApplyLoop },
    { 'o', "output-dir", "FOLDER", "save every INPUT into FOLDER, which must exist", ApplyOutputDir },
    { 'f', "format", "EXT",
      "with -o: the extension, and so the format, of the files\n(" HELP_EXTENSIONS "; default png)",
      ApplyFormat },
    { 'v', "verbose", NULL,
      "one line per step on standard error, with sizes and times,\nand the picture libraries' warnings",
      ApplyVerbose },
    { 'h', "help", NULL, "this text;  --version  the version (" ONDULOR_VERSION ")", NULL, PARSE_HELP },
    { 0, "version", NULL, NULL, NULL, PARSE_VERSION },
};

// ---------------------------------------------------------------- the help

// The column at which the options' help texts start.
static const int HELP_COLUMN = 27;

static const char s_usageHead[] =
    "Usage: ondulor-cli [OPTIONS] INPUT OUTPUT\n"
    "       ondulor-cli [OPTIONS] INPUT... -o FOLDER [-f EXT]\n"
    "Waves the picture INPUT along a sine curve and saves it as OUTPUT; or waves\n"
    "every INPUT and saves it as FOLDER\\NAME.EXT, NAME being the input's name\n"
    "without its extension.\n"
    "The formats follow the extensions: " HELP_FORMATS "\n"
    "(an INPUT opens as the format its content is, whatever its extension says,\n"
    "else by its extension, else as BMP; OUTPUT needs one of them).\n"
    "\n";

static const char s_usageTail[] =
    "\n"
    "Percentages refer to the picture's height (amplitude) and width (wavelength),\n"
    "or to its width and height with --vertical. A wavelength of 0 is 100%.\n"
    "With -o, an INPUT with * or ? in its name stands for the files it matches.\n"
    "Two inputs that would be saved under one name, or over an input, are refused\n"
    "before anything is written; a failed input does not stop the others.\n"
    "With --frames, frame k is the wave at phase PHASE + k x 360 / N degrees, so the\n"
    "last frame leads back into the first; for example\n"
    "  ondulor-cli --frames 24 --delay 40 photo.jpg ripple.gif\n"
    "Exit status: 0 done, 1 an input cannot be opened, 2 an output cannot be saved,\n"
    "64 a usage error. With several inputs it is the highest of theirs. Ended by\n"
    "Ctrl+C or by closing the console, it is 0xC000013A (STATUS_CONTROL_C_EXIT).\n";

static void PrintFormats()
{
    for (const PictureFormat& entry : kPictureFormats) {
        if (entry.format != kPictureFormats[0].format)
            fputs(", ", stdout);
        for (int i = 0; i < 4 && entry.extensions[i]; i++)
            printf("%s%s", i ? "/" : "", entry.extensions[i]);
    }
}

static void PrintExtensions()
{
    const char* separator = "";
    for (const PictureFormat& entry : kPictureFormats) {
        for (int i = 0; i < 4 && entry.extensions[i]; i++) {
            printf("%s%s", separator, entry.extensions[i] + 1);
            separator = ", ";
        }
    }
}

// Prints a help text with its lists of extensions in place; each line after
// the first starts with indent spaces.
static void PrintHelpText(const char* text, int indent)
{
    while (*text) {
        if (strncmp(text, HELP_FORMATS, strlen(HELP_FORMATS)) == 0) {
            PrintFormats();
            text += strlen(HELP_FORMATS);
        } else if (strncmp(text, HELP_EXTENSIONS, strlen(HELP_EXTENSIONS)) == 0) {
            PrintExtensions();
            text += strlen(HELP_EXTENSIONS);
        } else {
            fputc(*text, stdout);
            if (*text == '\n' && text[1] != '\0') printf("%*s", indent, "");
            text++;
        }
    }
}

void PrintUsage()
{
    PrintHelpText(s_usageHead, 0);
    for (const CliOption& option : s_options) {
        if (!option.help) continue;
        int width;
        if (option.letter)
            width = printf("  -%c, --%s", option.letter, option.name);
        else
            width = printf("      --%s", option.name);
        if (option.argument) width += printf("=%s", option.argument);
        printf("%*s", width < HELP_COLUMN - 2 ? HELP_COLUMN - width : 2, "");
        PrintHelpText(option.help, HELP_COLUMN);
        fputc('\n', stdout);
    }
    fputs(s_usageTail, stdout);
}

// ---------------------------------------------------------------- the command line

static const CliOption* FindLongOption(const char* name, size_t nameLength)
{
    for (const CliOption& option : s_options) {
        if (strlen(option.name) == nameLength && strncmp(option.name, name, nameLength) == 0)
            return &option;
    }
    return NULL;
}

static const CliOption* FindShortOption(char letter)
{
    for (const CliOption& option : s_options) {
        if (option.letter && option.letter == letter) return &option;
    }
    return NULL;
}

ParseResult ParseOptions(int argc, char** argv, const char** operands, CliOptions* options,
                         char* reason, size_t size)
{
    int operandCount = 0;
    BOOL optionsEnded = FALSE;

    // 1. Defaults.
    memset(options, 0, sizeof(*options));
    options->wave = DefaultWaveEntries();
    options->background = COLOR_NONE;
    options->transparent = COLOR_NONE;
    options->quality = ProgramSaveSettings(0, COLOR_NONE).quality;
    options->outputExtension = ".png";
    options->delay = ANIMATION_DELAY_DEFAULT;

    // 2. Options and operands in order; "--" ends the options, "-" is an operand.
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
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
            const CliOption* option = FindLongOption(name, equals ? (size_t)(equals - name) : strlen(name));
            if (!option) {
                SetReason(reason, size, "unknown option '%s'", arg);
                return PARSE_ERROR;
            }
            const char* value = NULL;
            if (option->argument) {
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
            if (!option->apply) return option->ends;
            if (!option->apply(value, options, reason, size)) return PARSE_ERROR;
            continue;
        }
        // -x, a group of flags such as -Vh, or -xVALUE / -x VALUE
        for (const char* p = arg + 1; *p; p++) {
            const CliOption* option = FindShortOption(*p);
            if (!option) {
                char letter[3] = { '-', *p, '\0' };
                SetReason(reason, size, "unknown option '%s'", letter);
                return PARSE_ERROR;
            }
            if (!option->apply) return option->ends;
            if (!option->argument) {
                if (!option->apply(NULL, options, reason, size)) return PARSE_ERROR;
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
            if (!option->apply(value, options, reason, size)) return PARSE_ERROR;
            break;
        }
    }

    // 3. The timing of an animation goes with its frames.
    if (!options->frames && (options->delayGiven || options->loopGiven)) {
        SetReason(reason, size, "%s", options->delayGiven ? "--delay goes with --frames" : "--loop goes with --frames");
        return PARSE_ERROR;
    }

    // 4. With an output folder every operand is an input, at least one; the
    //    format must hold what is asked for, and a transparent colour needs
    //    GIF files.
    options->inputs = operands;
    options->inputCount = operandCount;
    if (options->outputDir) {
        if (operandCount == 0) {
            SetReason(reason, size, "%s", "missing INPUT");
            return PARSE_ERROR;
        }
        if (options->frames && GetAnimationFormat(options->outputExtension) == FORMAT_COUNT) {
            SetReason(reason, size, "an animation is saved as gif, png or apng, not '%s'", options->outputExtension + 1);
            return PARSE_ERROR;
        }
        ImageFormat still;
        if (!options->frames && !FindImageFormat(options->outputExtension, &still)) {
            SetReason(reason, size, "%s is an animation: it goes with --frames", options->outputExtension + 1);
            return PARSE_ERROR;
        }
        ImageFormat format = options->frames ? GetAnimationFormat(options->outputExtension)
                                             : GetImageFormat(options->outputExtension);
        if (options->transparent != COLOR_NONE && format != FORMAT_GIF) {
            SetReason(reason, size, "--transparent goes with a GIF output; the files of -o are saved as %s",
                      kPictureFormats[format].name);
            return PARSE_ERROR;
        }
        return PARSE_RUN;
    }

    // 5. Otherwise exactly an input and an output, whose extension names the
    //    format: one of the table's, or of an animation with --frames; GIF
    //    for a transparent colour.
    if (options->formatGiven) {
        SetReason(reason, size, "%s",
                  "--format goes with --output-dir; without it OUTPUT's extension names the format");
        return PARSE_ERROR;
    }
    if (operandCount > 2) {
        SetReason(reason, size, "too many arguments: '%s' (several inputs need --output-dir FOLDER)",
                  operands[2]);
        return PARSE_ERROR;
    }
    if (operandCount < 2) {
        SetReason(reason, size, "%s", operandCount == 0 ? "missing INPUT and OUTPUT" : "missing OUTPUT");
        return PARSE_ERROR;
    }
    options->input = operands[0];
    options->output = operands[1];
    ImageFormat format;
    if (options->frames) {
        format = GetAnimationFormat(options->output);
        if (format == FORMAT_COUNT) {
            SetReason(reason, size, "an animation is saved as .gif, .png or .apng, not as '%s'", options->output);
            return PARSE_ERROR;
        }
    } else if (!FindImageFormat(options->output, &format)) {
        char list[256];
        ListExtensions(list, sizeof list);
        _snprintf(reason, size, "unknown format of OUTPUT '%s' (its extension must be %s)", options->output,
                  list);
        reason[size - 1] = '\0';
        return PARSE_ERROR;
    }
    if (options->transparent != COLOR_NONE && format != FORMAT_GIF) {
        _snprintf(reason, size, "--transparent goes with a GIF output; '%s' is saved as %s", options->output,
                  kPictureFormats[format].name);
        reason[size - 1] = '\0';
        return PARSE_ERROR;
    }
    return PARSE_RUN;
}
