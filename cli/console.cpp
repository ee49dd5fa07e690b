// What ondulor-cli says: lines on standard error, the codecs' messages of
// the step at hand, the reasons of a failed open or save, times and sizes.
#include "cli/console.h"

#include "cli/progressline.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codecs/messages.h"
#include "road/failures.h"
#include "road/road.h"

// The format must take exactly one string; callers with a fixed text pass "%s" and give the text
// as detail. The size must be at least 1, since the last byte is overwritten.
void SetReason(char* reason, size_t size, const char* format, const char* detail)
{
    _snprintf(reason, size, format, detail);
    // _snprintf leaves a text that fills the buffer without a terminator, so a cut reason is
    // closed here.
    reason[size - 1] = '\0';
}

// A first call measures and a second converts. The -1 makes both count the terminator, so length
// needs no extra place for it. NULL means either no memory or a failed conversion; otherwise the
// caller frees the result.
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

// One line onto standard error as it is.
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

// One line onto standard error, now; the progress line, when one shows,
// is cleared first.
static void WriteNow(const char* utf8)
{
    LockProgressLine();
    ClearProgressLine();
    WriteLineAsIs(utf8);
    UnlockProgressLine();
}

struct PictureLog;
static PictureLog* CurrentLog();
static void Say(PictureLog* log, const char* utf8);

void WriteLine(const char* utf8)
{
    Say(CurrentLog(), utf8);
}

void PrintLine(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = _vscprintf(format, arguments);
    va_end(arguments);
    char* line = length >= 0 ? (char*)malloc((size_t)length + 1) : NULL;
    if (!line) {
        // Without memory for the finished line, the bare format is shown with its % marks
        // unfilled, so that something still appears.
        WriteLine(format);
        return;
    }
    // Measuring used up the argument list, so it is started again for the formatting.
    va_start(arguments, format);
    _vsnprintf(line, (size_t)length + 1, format, arguments);
    va_end(arguments);
    line[length] = '\0';
    WriteLine(line);
    free(line);
}

// The caller frees the result. When the conversion fails it is a copy of the unconverted bytes, so
// NULL only means that memory ran out.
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
    char* error;       // UTF-8, or NULL
    PictureLog* log;   // the picture's lines, or NULL to show them at once
};

static BOOL s_verbose;    // show the libraries' warnings
static StepMessages s_step;  // of the one picture of a single call

// ---------------------------------------------------------------- pictures side by side

// The lines of one picture of a batch, held while a picture before it is
// not done, and the step it is at.
struct PictureLog {
    int index;
    BOOL done;
    char* held;  // lines, each ended by '\n'
    size_t length, capacity;
    StepMessages step;
    CodecMessageTarget target;
};

static CRITICAL_SECTION s_logLock;  // the logs, the order, the steps' errors
static INIT_ONCE s_logLockOnce = INIT_ONCE_STATIC_INIT;
static DWORD s_logSlot = TLS_OUT_OF_INDEXES;  // the calling thread's PictureLog
static PictureLog* s_logs;
static int s_logCount;
static int s_shown;  // the picture whose lines go out at once; those before it are done

static BOOL CALLBACK CreateLogLock(INIT_ONCE*, void*, void**)
{
    InitializeCriticalSection(&s_logLock);
    return TRUE;
}

static void LockLogs()
{
    InitOnceExecuteOnce(&s_logLockOnce, CreateLogLock, NULL, NULL);
    EnterCriticalSection(&s_logLock);
}

static void UnlockLogs()
{
    LeaveCriticalSection(&s_logLock);
}

static PictureLog* CurrentLog()
{
    return s_logs && s_logSlot != TLS_OUT_OF_INDEXES ? (PictureLog*)TlsGetValue(s_logSlot) : NULL;
}

static StepMessages* CurrentStep()
{
    PictureLog* log = CurrentLog();
    return log ? &log->step : &s_step;
}

// Keeps a line of a picture that may not speak yet; FALSE without memory.
static BOOL Hold(PictureLog* log, const char* utf8)
{
    size_t length = strlen(utf8);
    if (log->length + length + 2 > log->capacity) {
        size_t capacity = (log->length + length + 2) * 2;
        char* held = (char*)realloc(log->held, capacity);
        if (!held) return FALSE;
        log->held = held;
        log->capacity = capacity;
    }
    memcpy(log->held + log->length, utf8, length);
    log->length += length;
    log->held[log->length++] = '\n';
    return TRUE;
}

// Under the lock: shows the lines a picture has held, and lets it go on at once.
static void ShowHeld(PictureLog* log)
{
    char* line = log->held;
    char* end = log->held + log->length;
    while (line < end) {
        char* stop = (char*)memchr(line, '\n', (size_t)(end - line));
        *stop = '\0';
        WriteNow(line);
        line = stop + 1;
    }
    free(log->held);
    log->held = NULL;
    log->length = log->capacity = 0;
}

// A line of a picture: at once when every picture before it is done (or
// outside a batch), held otherwise. A line that cannot be held is shown at
// once rather than lost.
static void Say(PictureLog* log, const char* utf8)
{
    if (!log) {
        WriteNow(utf8);
        return;
    }
    LockLogs();
    if (log->index == s_shown || !Hold(log, utf8)) WriteNow(utf8);
    UnlockLogs();
}

BOOL StartPictureLogs(int count)
{
    InitOnceExecuteOnce(&s_logLockOnce, CreateLogLock, NULL, NULL);
    if (s_logSlot == TLS_OUT_OF_INDEXES) s_logSlot = TlsAlloc();
    if (s_logSlot == TLS_OUT_OF_INDEXES || count <= 0) return FALSE;
    s_logs = (PictureLog*)calloc((size_t)count, sizeof(PictureLog));
    if (!s_logs) return FALSE;
    s_logCount = count;
    s_shown = 0;
    return TRUE;
}

void StopPictureLogs()
{
    for (int i = 0; i < s_logCount; i++) {
        if (s_logs[i].held) ShowHeld(&s_logs[i]);  // only a picture that never ended
        free(s_logs[i].step.error);
    }
    free(s_logs);
    s_logs = NULL;
    s_logCount = s_shown = 0;
}

static void CollectCodecMessage(CodecMessageKind kind, const char* text, void* context);

void BeginPictureLog(int index)
{
    if (!s_logs || index < 0 || index >= s_logCount) return;
    PictureLog* log = &s_logs[index];
    log->index = index;
    log->step.log = log;
    log->target.sink = CollectCodecMessage;
    log->target.context = &log->step;
    TlsSetValue(s_logSlot, log);
    SetThreadCodecMessageSink(&log->target);
}

void EndPictureLog()
{
    PictureLog* log = CurrentLog();
    if (!log) return;
    SetThreadCodecMessageSink(NULL);
    TlsSetValue(s_logSlot, NULL);
    LockLogs();
    log->done = TRUE;
    while (s_shown < s_logCount && s_logs[s_shown].done) {
        s_shown++;
        if (s_shown < s_logCount) ShowHeld(&s_logs[s_shown]);
    }
    UnlockLogs();
}

// ---------------------------------------------------------------- the codecs' messages

// The codecs' message sink: the first error of a step is kept for the
// line after "Cannot open file." or "Cannot save file."; everything else
// is shown at once (or held with the picture's lines), with -v only, after
// the file's name. Pieces of one picture's work may call it side by side.
static void CollectCodecMessage(CodecMessageKind kind, const char* text, void* context)
{
    StepMessages* step = (StepMessages*)context;
    char* line = Utf8FromAnsi(text);
    LockLogs();
    BOOL kept = kind == CODEC_ERROR && !step->error && line;
    if (kept) step->error = line;
    UnlockLogs();
    if (kept) return;
    if (s_verbose) {
        const char* shown = line ? line : text;
        size_t size = strlen(step->name ? step->name : "") + strlen(shown) + 3;
        char* said = (char*)malloc(size);
        if (said) {
            _snprintf(said, size, "%s: %s", step->name ? step->name : "", shown);
            said[size - 1] = '\0';
            Say(step->log, said);
        } else {
            Say(step->log, shown);
        }
        free(said);
    }
    free(line);
}

void StartCodecMessages(BOOL verbose)
{
    s_verbose = verbose;
    SetCodecMessageSink(CollectCodecMessage, &s_step);
}

void StopCodecMessages()
{
    SetCodecMessageSink(NULL, NULL);
}

void BeginStep(const char* name)
{
    StepMessages* step = CurrentStep();
    LockLogs();
    free(step->error);
    step->error = NULL;
    step->name = name;
    UnlockLogs();
}

void EndStep()
{
    StepMessages* step = CurrentStep();
    if (step->error && s_verbose) PrintLine("%s: %s", step->name, step->error);
    LockLogs();
    free(step->error);
    step->error = NULL;
    UnlockLogs();
}

int Fail(int status, const char* name, const char* why)
{
    WriteLine(status == EXIT_CANNOT_OPEN ? "Cannot open file." : "Cannot save file.");
    PrintLine("%s: %s", name, why);
    StepMessages* step = CurrentStep();
    LockLogs();
    free(step->error);
    step->error = NULL;
    UnlockLogs();
    return status;
}

// The reason of a failure in ondulor-cli's words, in UTF-8.
static int FailWith(int status, const char* name, const FileFailure* failure)
{
    char why[64];
    switch (failure->reason) {
    case FAILURE_NO_FILE: return Fail(status, name, "no such file");
    case FAILURE_FOLDER: return Fail(status, name, "is a folder");
    case FAILURE_NO_FOLDER: return Fail(status, name, "no such folder");
    case FAILURE_LIBRARY: return Fail(status, name, failure->library);
    case FAILURE_SYSTEM: {
        char* utf8 = Utf8FromAnsi(failure->system);
        int result = Fail(status, name, utf8 ? utf8 : failure->system);
        free(utf8);
        return result;
    }
    case FAILURE_NOT_READABLE:
        _snprintf(why, sizeof why, "cannot be read as a %s picture", kPictureFormats[failure->format].name);
        break;
    case FAILURE_NOT_WRITTEN:
    default:
        _snprintf(why, sizeof why, "cannot be written as a %s file", kPictureFormats[failure->format].name);
        break;
    }
    why[sizeof why - 1] = '\0';
    return Fail(status, name, why);
}

int FailToOpen(const char* path, const char* name, ImageFormat format)
{
    FileFailure failure = WhyNotOpened(path, format, CurrentStep()->error);
    return FailWith(EXIT_CANNOT_OPEN, name, &failure);
}

int FailToSave(const char* path, const char* name, ImageFormat format, DWORD error)
{
    FileFailure failure = WhyNotSaved(path, format, CurrentStep()->error, error);
    return FailWith(EXIT_CANNOT_SAVE, name, &failure);
}

// ---------------------------------------------------------------- times and sizes

LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

// Ticks divided by ticks per second: 25,000,000 ticks at 10,000,000 a second give 2.5.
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
    // The size comes in two 32-bit halves, the high one counting units of 4294967296 bytes: high 1
    // and low 0 show as "4.0 GB". A file that cannot be queried shows as "0 bytes", like an empty
    // one.
    if (GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        bytes = (double)data.nFileSizeHigh * 4294967296.0 + data.nFileSizeLow;
    // The unit is chosen before rounding: 1536 bytes give "1.5 KB", while 1048575, one short of a
    // megabyte, gives "1024.0 KB".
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
