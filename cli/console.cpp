// What ondulor-cli says: lines on standard error, the codecs' messages of
// the step at hand, the reasons of a failed open or save, times and sizes.
#include "cli/console.h"

#include "cli/progressline.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codecs/messages.h"
#include "codecs/paths.h"
#include "road/road.h"

void SetReason(char* reason, size_t size, const char* format, const char* detail)
{
    _snprintf(reason, size, format, detail);
    reason[size - 1] = '\0';
}

WCHAR* WideFrom(UINT codePage, const char* text)
{
    int length = MultiByteToWideChar(codePage, 0, text, -1, NULL, 0);
    WCHAR* wide = length > 0 ? (WCHAR*)malloc(length * sizeof(WCHAR)) : NULL;
    if (wide && MultiByteToWideChar(codePage, 0, text, -1, wide, length) != length) {
        free(wide);
        wide = NULL;
    }
    return wide;
}

static void WriteLineAsIs(const char* utf8)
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

// The progress line, when one shows, is cleared first.
void WriteLine(const char* utf8)
{
    LockProgressLine();
    ClearProgressLine();
    WriteLineAsIs(utf8);
    UnlockProgressLine();
}

void PrintLine(const char* format, ...)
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

char* Utf8FromAnsi(const char* text)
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

int UsageError(const char* reason)
{
    char* text = Utf8FromAnsi(reason);
    PrintLine("ondulor-cli: %s", text ? text : reason);
    WriteLine("Try 'ondulor-cli --help' for more information.");
    free(text);
    return EXIT_USAGE;
}

// ---------------------------------------------------------------- the step at hand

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

void StartCodecMessages(BOOL verbose)
{
    s_step.verbose = verbose;
    SetCodecMessageSink(CollectCodecMessage, &s_step);
}

void StopCodecMessages()
{
    SetCodecMessageSink(NULL, NULL);
}

void BeginStep(const char* name)
{
    free(s_step.error);
    s_step.error = NULL;
    s_step.name = name;
}

void EndStep()
{
    if (s_step.error && s_step.verbose) PrintLine("%s: %s", s_step.name, s_step.error);
    free(s_step.error);
    s_step.error = NULL;
}

int Fail(int status, const char* name, const char* why)
{
    WriteLine(status == EXIT_CANNOT_OPEN ? "Cannot open file." : "Cannot save file.");
    PrintLine("%s: %s", name, why);
    free(s_step.error);
    s_step.error = NULL;
    return status;
}

int FailToOpen(const char* path, const char* name, ImageFormat format)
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

int FailToSave(const char* path, const char* name, ImageFormat format, DWORD error)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(EXIT_CANNOT_SAVE, name, "is a folder");
    size_t folderSize = strlen(path) + 2;
    char* folder = (char*)malloc(folderSize);
    if (folder && PathFolder(path, folder, folderSize)) {
        DWORD folderAttributes = GetFileAttributesA(folder);
        if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            free(folder);
            return Fail(EXIT_CANNOT_SAVE, name, "no such folder");
        }
    }
    free(folder);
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

// ---------------------------------------------------------------- times and sizes

LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

double SecondsSince(LARGE_INTEGER start)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (double)(Now().QuadPart - start.QuadPart) / (double)frequency.QuadPart;
}

void FormatFileSize(const char* path, char* text, size_t size)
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
