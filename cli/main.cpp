// ondulor-cli: open a picture, wave it, save it, without a window; or as
// many pictures as are given, each into one output folder.
//
// The numbers mean what they mean in the Wave Setting dialog and the output is
// what the program's Save As writes for the same settings: the same loaders,
// the same WaveBitmap, the same compositing and the same savers.
//
// Everything it says goes to standard error, one line at a time: UTF-8 into
// a file or a pipe, and Unicode text onto a console, so that the file names
// and the "×" of the sizes show whatever the console's code page.
#include <windows.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codecs/pathsize.h"
#include "codecs/messages.h"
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
    const char* input;     // the single form: INPUT OUTPUT
    const char* output;
    const char** inputs;   // every operand, in order; with an output folder all are inputs
    int inputCount;
    const char* outputDir;        // -o: NULL for the single form
    const char* outputExtension;  // -f: ".png" and the like, in the format table's spelling
    BOOL formatGiven;
    BOOL verbose;
    WaveValue amplitude;   // default 25 %
    WaveValue wavelength;  // default 100 %
    WaveValue phase;       // degrees, default 0
    BOOL vertical;
    COLORREF background;   // COLOR_NONE: keep transparency
    COLORREF transparent;  // COLOR_NONE: the input GIF's colour, else white
    int quality;
    BOOL progressive;
};

// The help, in three pieces around the two lists of extensions that the
// format table gives (see PrintUsage).
static const char s_usage[] =
    "Usage: ondulor-cli [OPTIONS] INPUT OUTPUT\n"
    "       ondulor-cli [OPTIONS] INPUT... -o FOLDER [-f EXT]\n"
    "Waves the picture INPUT along a sine curve and saves it as OUTPUT; or waves\n"
    "every INPUT and saves it as FOLDER\\NAME.EXT, NAME being the input's name\n"
    "without its extension.\n"
    "The formats follow the extensions: ";
static const char s_usageOptions[] =
    "\n"
    "(any other extension of OUTPUT is BMP).\n"
    "\n"
    "  -a, --amplitude=N[%]     height of the wave: pixels, or percent with % (default 25%)\n"
    "  -w, --wavelength=N[%]    length of one period: pixels, or percent with % (default 100%)\n"
    "  -p, --phase=DEGREES      phase in degrees (default 0)\n"
    "  -V, --vertical           wave along the vertical axis (rows move sideways); default horizontal\n"
    "  -b, --background=COLOR   composite over COLOR before saving (#RRGGBB); default: keep transparency\n"
    "  -t, --transparent=COLOR  GIF only: the colour that marks transparent pixels (default: the input GIF's transparent colour, else white)\n"
    "  -q, --quality=N          JPEG quality 1..100 (default 100)\n"
    "      --progressive        progressive JPEG\n"
    "  -o, --output-dir=FOLDER  save every INPUT into FOLDER, which must exist\n"
    "  -f, --format=EXT         with -o: the extension, and so the format, of the files\n"
    "                           (";
static const char s_usageRest[] =
    "; default png)\n"
    "  -v, --verbose            one line per step on standard error, with sizes and times,\n"
    "                           and the picture libraries' warnings\n"
    "  -h, --help               this text;  --version  the version (" ONDULOR_VERSION ")\n"
    "\n"
    "Percentages refer to the picture's height (amplitude) and width (wavelength),\n"
    "or to its width and height with --vertical. A wavelength of 0 is 100%.\n"
    "With -o, an INPUT with * or ? in its name stands for the files it matches.\n"
    "Two inputs that would be saved under one name, or over an input, are refused\n"
    "before anything is written; a failed input does not stop the others.\n"
    "Exit status: 0 done, 1 an input cannot be opened, 2 an output cannot be saved,\n"
    "64 a usage error. With several inputs it is the highest of theirs.\n";

// The options, short letter and long name; those with a value take it from
// the rest of the argument or from the next argument.
enum OptionId {
    OPT_AMPLITUDE, OPT_WAVELENGTH, OPT_PHASE, OPT_VERTICAL, OPT_BACKGROUND,
    OPT_TRANSPARENT, OPT_QUALITY, OPT_PROGRESSIVE, OPT_OUTPUT_DIR, OPT_FORMAT, OPT_VERBOSE,
    OPT_HELP, OPT_VERSION,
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
    { OPT_OUTPUT_DIR, 'o', "output-dir", TRUE },
    { OPT_FORMAT, 'f', "format", TRUE },
    { OPT_VERBOSE, 'v', "verbose", FALSE },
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

// An extension of the format table, with or without its dot, in any case:
// the table's own spelling ("JPG" gives ".jpg"), or NULL.
static const char* FindExtension(const char* text)
{
    const char* name = text[0] == '.' ? text + 1 : text;
    for (const PictureFormat& entry : kPictureFormats) {
        for (const char* extension : entry.extensions) {
            if (extension && lstrcmpiA(extension + 1, name) == 0 && name[0] != '\0')
                return extension;
        }
    }
    return NULL;
}

// The help, its lists of extensions from the format table: ".bmp, .gif,
// .jpg/.jpe/..." by format, then "bmp, gif, jpg, jpe, ..." one by one.
static void PrintUsage()
{
    fputs(s_usage, stdout);
    for (const PictureFormat& entry : kPictureFormats) {
        if (entry.format != kPictureFormats[0].format)
            fputs(", ", stdout);
        for (int i = 0; i < 4 && entry.extensions[i]; i++)
            printf("%s%s", i ? "/" : "", entry.extensions[i]);
    }
    fputs(s_usageOptions, stdout);
    const char* separator = "";
    for (const PictureFormat& entry : kPictureFormats) {
        for (int i = 0; i < 4 && entry.extensions[i]; i++) {
            printf("%s%s", separator, entry.extensions[i] + 1);
            separator = ", ";
        }
    }
    fputs(s_usageRest, stdout);
}

// "unknown format 'webp' (bmp, gif, ... or tiff)", the list from the table.
static void SetUnknownFormat(char* reason, size_t size, const char* text)
{
    char list[256] = "";
    const char* last = NULL;
    for (const PictureFormat& entry : kPictureFormats) {
        for (const char* extension : entry.extensions) {
            if (!extension) continue;
            if (last) {
                strncat(list, list[0] ? ", " : "", sizeof(list) - strlen(list) - 1);
                strncat(list, last + 1, sizeof(list) - strlen(list) - 1);
            }
            last = extension;
        }
    }
    _snprintf(reason, size, "unknown format '%s' (%s or %s)", text, list, last + 1);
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
    case OPT_OUTPUT_DIR:
        options->outputDir = value;
        return TRUE;
    case OPT_FORMAT:
        options->outputExtension = FindExtension(value);
        options->formatGiven = TRUE;
        if (options->outputExtension) return TRUE;
        SetUnknownFormat(reason, size, value);
        return FALSE;
    case OPT_VERBOSE:
        options->verbose = TRUE;
        return TRUE;
    default:
        return TRUE;  // help and version are handled by the caller
    }
}

// Reads the command line into options; operands has room for argc
// pointers and receives the operands in order.
static ParseResult ParseOptions(int argc, char** argv, const char** operands, CliOptions* options,
                                char* reason, size_t size)
{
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
    options->outputExtension = ".png";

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

    // 3. With an output folder every operand is an input, at least one.
    options->inputs = operands;
    options->inputCount = operandCount;
    if (options->outputDir) {
        if (operandCount == 0) {
            SetReason(reason, size, "%s", "missing INPUT");
            return PARSE_ERROR;
        }
        return PARSE_RUN;
    }

    // 4. Otherwise exactly an input and an output, whose extension names the format.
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
    return PARSE_RUN;
}

// ---------------------------------------------------------------- messages

// The sign between a width and a height, in UTF-8.
#define TIMES "\xC3\x97"

// A malloc'd UTF-16 copy of text, read in codePage; NULL without memory or
// for text the code page does not hold.
static WCHAR* WideFrom(UINT codePage, const char* text)
{
    int length = MultiByteToWideChar(codePage, 0, text, -1, NULL, 0);
    WCHAR* wide = length > 0 ? (WCHAR*)malloc(length * sizeof(WCHAR)) : NULL;
    if (wide && MultiByteToWideChar(codePage, 0, text, -1, wide, length) != length) {
        free(wide);
        wide = NULL;
    }
    return wide;
}

// Writes one line on standard error: Unicode text onto a console, UTF-8
// bytes into a file or a pipe.
static void WriteLine(const char* utf8)
{
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        WCHAR* wide = WideFrom(CP_UTF8, utf8);
        DWORD written;
        BOOL done = wide && WriteConsoleW(handle, wide, (DWORD)wcslen(wide), &written, NULL) &&
                    WriteConsoleW(handle, L"\r\n", 2, &written, NULL);
        free(wide);
        if (done) return;
    }
    fputs(utf8, stderr);
    fputc('\n', stderr);
}

// A formatted line on standard error; every text in it is UTF-8.
static void PrintLine(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = _vscprintf(format, arguments);
    va_end(arguments);
    char* line = length >= 0 ? (char*)malloc((size_t)length + 1) : NULL;
    if (!line) {
        WriteLine(format);
        return;
    }
    va_start(arguments, format);
    _vsnprintf(line, (size_t)length + 1, format, arguments);
    va_end(arguments);
    line[length] = '\0';
    WriteLine(line);
    free(line);
}

// A copy of text in UTF-8. File names and the libraries' messages come in
// the ANSI code page, which is UTF-8 itself where the program's manifest
// asks for it. NULL when there is no memory.
static char* Utf8FromAnsi(const char* text)
{
    if (GetACP() == CP_UTF8) return _strdup(text);
    WCHAR* wide = WideFrom(CP_ACP, text);
    char* utf8 = NULL;
    if (wide) {
        int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, NULL, 0, NULL, NULL);
        utf8 = length > 0 ? (char*)malloc(length) : NULL;
        if (utf8 && WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, length, NULL, NULL) != length) {
            free(utf8);
            utf8 = NULL;
        }
    }
    free(wide);
    return utf8 ? utf8 : _strdup(text);
}

// The file a step reads or writes, by the name its messages give it, and
// the first error the picture libraries reported while at it.
struct StepMessages {
    const char* name;  // UTF-8
    BOOL verbose;      // show the libraries' warnings
    char* error;       // UTF-8, or NULL
};

static StepMessages s_step;

// The codecs' message sink: the first error of a step is kept for the
// line after "Cannot open file." or "Cannot save file."; everything else
// is shown at once, with -v only, after the file's name.
static void CollectCodecMessage(CodecMessageKind kind, const char* text, void* context)
{
    StepMessages* step = (StepMessages*)context;
    char* line = Utf8FromAnsi(text);
    if (kind == CODEC_ERROR && !step->error && line) {
        step->error = line;
        return;
    }
    if (step->verbose) PrintLine("%s: %s", step->name, line ? line : text);
    free(line);
}

static void BeginStep(const char* name)
{
    free(s_step.error);
    s_step.error = NULL;
    s_step.name = name;
}

// A step that went well may still have had an error the library got over:
// with -v it is shown like a warning.
static void EndStep()
{
    if (s_step.error && s_step.verbose) PrintLine("%s: %s", s_step.name, s_step.error);
    free(s_step.error);
    s_step.error = NULL;
}

// "Cannot open file." (status 1) or "Cannot save file." (status 2), then a
// line that names the file and says why.
static int Fail(int status, const char* name, const char* why)
{
    WriteLine(status == EXIT_CANNOT_OPEN ? "Cannot open file." : "Cannot save file.");
    PrintLine("%s: %s", name, why);
    free(s_step.error);
    s_step.error = NULL;
    return status;
}

// The last component of a path, after its last \, / or :. The path is
// walked character by character, so that the second byte of a double-byte
// character is never taken for a separator.
static const char* LastComponent(const char* path)
{
    const char* component = path;
    for (const char* p = path; *p; p = CharNextA(p)) {
        if (*p == '\\' || *p == '/' || *p == ':') component = p + 1;
    }
    return component;
}

// Why path did not load: it is no file, or the library said why, or the
// loader of its format refused it.
static int FailToOpen(const char* path, const char* name, ImageFormat format)
{
    DWORD attributes = GetFileAttributesA(path);
    char why[64];
    if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(EXIT_CANNOT_OPEN, name, "no such file");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(EXIT_CANNOT_OPEN, name, "is a folder");
    if (s_step.error) return Fail(EXIT_CANNOT_OPEN, name, s_step.error);
    _snprintf(why, sizeof why, "cannot be read as a %s picture", kPictureFormats[format].name);
    why[sizeof why - 1] = '\0';
    return Fail(EXIT_CANNOT_OPEN, name, why);
}

// Why path was not written: a folder is in its place, or the library said
// why, or the system did (the saver keeps its error), or the saver of its
// format gave up.
static int FailToSave(const char* path, const char* name, ImageFormat format, DWORD error)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(EXIT_CANNOT_SAVE, name, "is a folder");
    const char* fileName = LastComponent(path);
    if (fileName != path) {
        char* folder = (char*)malloc((size_t)(fileName - path) + 2);
        if (folder) {
            memcpy(folder, path, (size_t)(fileName - path));
            folder[fileName - path] = '\0';
            if (fileName[-1] == ':') strcat(folder, ".");
            DWORD folderAttributes = GetFileAttributesA(folder);
            free(folder);
            if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
                return Fail(EXIT_CANNOT_SAVE, name, "no such folder");
        }
    }
    if (s_step.error) return Fail(EXIT_CANNOT_SAVE, name, s_step.error);
    char why[512];
    if (error && FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0,
                                why, sizeof why, NULL)) {
        size_t length = strlen(why);
        while (length > 0 && (why[length - 1] == '\n' || why[length - 1] == '\r' || why[length - 1] == ' '))
            why[--length] = '\0';
        char* utf8 = Utf8FromAnsi(why);
        int status = Fail(EXIT_CANNOT_SAVE, name, utf8 ? utf8 : why);
        free(utf8);
        return status;
    }
    _snprintf(why, sizeof why, "cannot be written as a %s file", kPictureFormats[format].name);
    why[sizeof why - 1] = '\0';
    return Fail(EXIT_CANNOT_SAVE, name, why);
}

static LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

static double SecondsSince(LARGE_INTEGER start)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (double)(Now().QuadPart - start.QuadPart) / (double)frequency.QuadPart;
}

// "812 bytes", "23.5 KB", "23.5 MB" or "1.2 GB", in powers of 1024 as
// Windows shows file sizes.
static void FormatFileSize(const char* path, char* text, size_t size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    double bytes = 0;
    if (GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        bytes = (double)data.nFileSizeHigh * 4294967296.0 + data.nFileSizeLow;
    if (bytes < 1024)
        _snprintf(text, size, "%.0f bytes", bytes);
    else if (bytes < 1024.0 * 1024)
        _snprintf(text, size, "%.1f KB", bytes / 1024);
    else if (bytes < 1024.0 * 1024 * 1024)
        _snprintf(text, size, "%.1f MB", bytes / (1024.0 * 1024));
    else
        _snprintf(text, size, "%.1f GB", bytes / (1024.0 * 1024 * 1024));
    text[size - 1] = '\0';
}

// ---------------------------------------------------------------- one picture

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

// A file as the system opens it and as the messages name it.
struct NamedFile {
    const char* path;  // as given, in the ANSI code page
    char* name;        // the same in UTF-8; NULL without memory
};

static NamedFile NameFile(const char* path)
{
    NamedFile file = { path, Utf8FromAnsi(path) };
    return file;
}

// One picture from input to output, the way the program opens, waves and
// saves it: load, wave, composite, save. Returns the exit status; with -v
// each step says what it did, with sizes and times.
static int ConvertPicture(const NamedFile* input, const NamedFile* output, const CliOptions* options)
{
    // 1. Open: the extension picks the loader.
    float dpi = 0;
    COLORREF loadedTransparent = COLOR_NONE;
    ImageFormat inputFormat = GetImageFormat(input->path);
    LARGE_INTEGER start = Now();
    BeginStep(input->name);
    HBITMAP source = LoadPictureFile(inputFormat, input->path, &dpi, &loadedTransparent);
    if (!source) return FailToOpen(input->path, input->name, inputFormat);
    BITMAP info;
    if (GetObjectA(source, sizeof(info), &info) != sizeof(info)) {
        DeleteObject(source);
        return FailToOpen(input->path, input->name, inputFormat);
    }
    EndStep();
    if (options->verbose)
        PrintLine("loaded %s %ld " TIMES " %ld in %.2f s", input->name, info.bmWidth, info.bmHeight,
                  SecondsSince(start));

    // 2. Wave. A wave that cannot be made leaves nothing to save: the plain
    //    picture is not written in its place.
    start = Now();
    Wave wave = WaveOfOptions(options, info.bmWidth, info.bmHeight);
    HBITMAP waved = NULL;
    if (isfinite(wave.amplitude) && isfinite(wave.wavelength) && isfinite(wave.phase)) {
        waved = WaveBitmap(source, wave.amplitude, wave.wavelength, wave.phase, wave.vertical);
    }
    DeleteObject(source);
    if (!waved) return Fail(EXIT_CANNOT_SAVE, output->name, "the waved picture is too large to be made");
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
    SaveSettings settings = ProgramSaveSettings(
        dpi, options->transparent != COLOR_NONE ? options->transparent : loadedTransparent);
    settings.quality = options->quality;
    settings.progressive = options->progressive;
    BeginStep(output->name);
    SetLastError(0);
    BOOL saved = SavePictureFile(outputFormat, output->path, picture, &settings);
    DWORD error = saved ? 0 : GetLastError();
    if (picture != waved) DeleteObject(picture);
    DeleteObject(waved);
    if (!saved) return FailToSave(output->path, output->name, outputFormat, error);
    EndStep();
    if (options->verbose) {
        char size[32];
        FormatFileSize(output->path, size, sizeof size);
        PrintLine("saved %s (%s) in %.2f s", output->name, size, SecondsSince(start));
    }
    return EXIT_DONE;
}

// ---------------------------------------------------------------- several pictures

// One input of a batch and the file it becomes, both in the ANSI code page.
struct BatchItem {
    char* input;
    char* output;    // NULL for a pattern that matches no file
    BOOL unmatched;  // input is a pattern that matches no file
};

struct Batch {
    BatchItem* items;
    int count, capacity;
};

static void FreeBatch(Batch* batch)
{
    for (int i = 0; i < batch->count; i++) {
        free(batch->items[i].input);
        free(batch->items[i].output);
    }
    free(batch->items);
    batch->items = NULL;
    batch->count = batch->capacity = 0;
}

// Takes input (a malloc'd copy) as the batch's next item. FALSE without memory.
static BOOL AddInput(Batch* batch, char* input)
{
    if (!input) return FALSE;
    if (batch->count == batch->capacity) {
        int capacity = batch->capacity ? batch->capacity * 2 : 16;
        BatchItem* items = (BatchItem*)realloc(batch->items, capacity * sizeof(BatchItem));
        if (!items) {
            free(input);
            return FALSE;
        }
        batch->items = items;
        batch->capacity = capacity;
    }
    batch->items[batch->count].input = input;
    batch->items[batch->count].output = NULL;
    batch->items[batch->count].unmatched = FALSE;
    batch->count++;
    return TRUE;
}

static int CompareNames(const void* a, const void* b)
{
    return lstrcmpiA(*(const char* const*)a, *(const char* const*)b);
}

// An input, or the files a pattern with * or ? in its last component
// matches (folders left out), sorted by name; a pattern that matches
// nothing stays as it is, to fail as an input. FALSE without memory.
static BOOL AddInputs(Batch* batch, const char* input)
{
    const char* name = LastComponent(input);
    if (!strpbrk(name, "*?")) return AddInput(batch, _strdup(input));

    int first = batch->count;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(input, &found);
    BOOL ok = TRUE;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            size_t folderLength = (size_t)(name - input), nameLength = strlen(found.cFileName);
            char* match = (char*)malloc(folderLength + nameLength + 1);
            if (match) {
                memcpy(match, input, folderLength);
                memcpy(match + folderLength, found.cFileName, nameLength + 1);
            }
            ok = AddInput(batch, match);
        } while (ok && FindNextFileA(search, &found));
        FindClose(search);
    }
    if (!ok) return FALSE;
    if (batch->count == first) {
        if (!AddInput(batch, _strdup(input))) return FALSE;
        batch->items[first].unmatched = TRUE;
        return TRUE;
    }
    // Sort the matches' inputs among themselves.
    int count = batch->count - first;
    char** names = (char**)malloc(count * sizeof(char*));
    if (!names) return FALSE;
    for (int i = 0; i < count; i++) names[i] = batch->items[first + i].input;
    qsort(names, count, sizeof(char*), CompareNames);
    for (int i = 0; i < count; i++) batch->items[first + i].input = names[i];
    free(names);
    return TRUE;
}

// FOLDER\NAME.EXT for an input: its last component without the extension
// (a name that starts with its only dot keeps it), in the folder, with the
// extension of -f. No separator is added after one that is there already.
static char* OutputPathOf(const char* folder, const char* input, const char* extension)
{
    const char* name = LastComponent(input);
    const char* dot = strrchr(name, '.');
    size_t nameLength = dot && dot != name ? (size_t)(dot - name) : strlen(name);
    const char* last = folder;
    for (const char* p = folder; *p; p = CharNextA(p)) last = p;
    BOOL separated = *folder == '\0' || *last == '\\' || *last == '/' || *last == ':';
    size_t folderLength = strlen(folder), extensionLength = strlen(extension);
    char* path = (char*)malloc(folderLength + 1 + nameLength + extensionLength + 1);
    if (!path) return NULL;
    char* end = path;
    memcpy(end, folder, folderLength);
    end += folderLength;
    if (!separated) *end++ = '\\';
    memcpy(end, name, nameLength);
    end += nameLength;
    memcpy(end, extension, extensionLength + 1);
    return path;
}

// The full path of a file, in UTF-16, for comparing it with others as the
// file system does; NULL without memory.
static WCHAR* FullPathOf(const char* path)
{
    WCHAR* wide = WideFrom(CP_ACP, path);
    if (!wide)
        return NULL;
    DWORD fullLength = GetFullPathNameW(wide, 0, NULL, NULL);
    WCHAR* full = fullLength ? (WCHAR*)malloc(fullLength * sizeof(WCHAR)) : NULL;
    if (!full || GetFullPathNameW(wide, fullLength, full, NULL) >= fullLength) {
        free(full);
        return wide;
    }
    free(wide);
    return full;
}

// A file of the batch, an input or an output, by its full path.
struct BatchPath {
    WCHAR* path;
    int item;
    BOOL isOutput;
};

static int ComparePaths(const void* a, const void* b)
{
    const BatchPath* x = (const BatchPath*)a;
    const BatchPath* y = (const BatchPath*)b;
    int order = CompareStringOrdinal(x->path, -1, y->path, -1, TRUE) - CSTR_EQUAL;
    if (order) return order;
    if (x->item != y->item) return x->item < y->item ? -1 : 1;
    return (int)x->isOutput - (int)y->isOutput;
}

// Refuses a batch in which two inputs would be saved as one file, or an
// input would be saved over itself, before any file is touched. An output
// can only be an input that is its own output: the outputs all lie in the
// one folder with the one extension. FALSE with the reason.
static BOOL CheckBatchPaths(const Batch* batch, char* reason, size_t size)
{
    // 1. Every input and every output by full path, sorted so that the
    //    same file comes together, in input order, inputs first.
    BatchPath* paths = (BatchPath*)malloc(2 * (size_t)batch->count * sizeof(BatchPath));
    int count = 0;
    BOOL ok = paths != NULL;
    for (int i = 0; ok && i < batch->count; i++) {
        BatchPath input = { FullPathOf(batch->items[i].input), i, FALSE };
        paths[count++] = input;
        ok = input.path != NULL;
        if (ok && batch->items[i].output) {
            BatchPath output = { FullPathOf(batch->items[i].output), i, TRUE };
            paths[count++] = output;
            ok = output.path != NULL;
        }
    }
    if (!ok) SetReason(reason, size, "%s", "not enough memory for the list of files");

    // 2. Each run of one file: two outputs, or an output and an input.
    if (ok) qsort(paths, count, sizeof(BatchPath), ComparePaths);
    for (int i = 0; ok && i < count;) {
        int end = i + 1;
        while (end < count && CompareStringOrdinal(paths[i].path, -1, paths[end].path, -1, TRUE) == CSTR_EQUAL)
            end++;
        int first = -1, second = -1;
        BOOL isInput = FALSE;
        for (int k = i; k < end; k++) {
            if (!paths[k].isOutput) isInput = TRUE;
            else if (first < 0) first = paths[k].item;
            else if (second < 0) second = paths[k].item;
        }
        const BatchItem* items = batch->items;
        if (second >= 0) {
            _snprintf(reason, size, "'%s' and '%s' would both be saved as '%s'", items[first].input,
                      items[second].input, items[first].output);
            ok = FALSE;
        } else if (first >= 0 && isInput) {
            _snprintf(reason, size, "'%s' would be saved over itself", items[first].input);
            ok = FALSE;
        }
        reason[size - 1] = '\0';
        i = end;
    }

    for (int i = 0; i < count; i++) free(paths[i].path);
    free(paths);
    return ok;
}

// The batch of -o: the folder, every input with the patterns' matches in
// their place, and the file each one becomes. FALSE with the reason of a
// usage error.
static BOOL PlanBatch(const CliOptions* options, Batch* batch, char* reason, size_t size)
{
    // 1. The folder is there.
    DWORD attributes = GetFileAttributesA(options->outputDir);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetReason(reason, size, "output folder '%s' does not exist", options->outputDir);
        return FALSE;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetReason(reason, size, "'%s' is not a folder", options->outputDir);
        return FALSE;
    }

    // 2. The inputs, and the output of each.
    for (int i = 0; i < options->inputCount; i++) {
        if (!AddInputs(batch, options->inputs[i])) {
            SetReason(reason, size, "%s", "not enough memory for the list of files");
            return FALSE;
        }
    }
    for (int i = 0; i < batch->count; i++) {
        BatchItem* item = &batch->items[i];
        if (item->unmatched) continue;
        item->output = OutputPathOf(options->outputDir, item->input, options->outputExtension);
        if (!item->output) {
            SetReason(reason, size, "%s", "not enough memory for the list of files");
            return FALSE;
        }
    }

    // 3. No file written twice, none written over an input.
    return CheckBatchPaths(batch, reason, size);
}

// Waves every picture of the batch into the folder; one that fails does not
// stop the others. The status is the highest of theirs.
static int ConvertBatch(const Batch* batch, const CliOptions* options)
{
    int status = EXIT_DONE, written = 0;
    for (int i = 0; i < batch->count; i++) {
        const BatchItem* item = &batch->items[i];
        NamedFile input = NameFile(item->input);
        int itemStatus;
        if (item->unmatched) {
            itemStatus = Fail(EXIT_CANNOT_OPEN, input.name, "no file matches");
        } else {
            NamedFile output = NameFile(item->output);
            itemStatus = ConvertPicture(&input, &output, options);
            free(output.name);
        }
        free(input.name);
        if (itemStatus == EXIT_DONE) written++;
        if (itemStatus > status) status = itemStatus;
    }
    if (options->verbose) PrintLine("%d of %d pictures saved", written, batch->count);
    return status;
}

static int UsageError(const char* reason)
{
    char* text = Utf8FromAnsi(reason);
    PrintLine("ondulor-cli: %s", text ? text : reason);
    WriteLine("Try 'ondulor-cli --help' for more information.");
    free(text);
    return EXIT_USAGE;
}

int main(int argc, char** argv)
{
    CliOptions options;
    char reason[512 + PATH_BUFFER_SIZE];  // may quote an argument, a path
    const char** operands = (const char**)malloc((argc > 0 ? argc : 1) * sizeof(const char*));
    if (!operands) return UsageError("not enough memory for the arguments");
    int status = EXIT_DONE;
    switch (ParseOptions(argc, argv, operands, &options, reason, sizeof(reason))) {
    case PARSE_HELP:
        PrintUsage();
        break;
    case PARSE_VERSION:
        printf("ondulor-cli " ONDULOR_VERSION "\n");
        break;
    case PARSE_ERROR:
        status = UsageError(reason);
        break;
    default:
        // The libraries' messages are this program's to show.
        s_step.verbose = options.verbose;
        SetCodecMessageSink(CollectCodecMessage, &s_step);
        if (!options.outputDir) {
            NamedFile input = NameFile(options.input), output = NameFile(options.output);
            status = ConvertPicture(&input, &output, &options);
            free(input.name);
            free(output.name);
        } else {
            Batch batch = { NULL, 0, 0 };
            status = PlanBatch(&options, &batch, reason, sizeof(reason)) ? ConvertBatch(&batch, &options)
                                                                          : UsageError(reason);
            FreeBatch(&batch);
        }
        SetCodecMessageSink(NULL, NULL);
        break;
    }
    free(operands);
    return status;
}
