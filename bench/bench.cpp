// ondulor-bench: how long the wave, the blend, the canvas and the codecs take
// on a photograph-sized picture, each next to one memcpy of the waved
// picture's bytes measured in the same run; and whether a 100-megapixel
// picture goes through the program and ondulor-cli, with the peak memory.
//
//   ondulor-bench [--runs N] [--markdown FILE] [--no-codecs] FOLDER
//                                                        the figures; files go to FOLDER
//   ondulor-bench --make-scale FILE                      writes a 10000 x 10000 picture
//   ondulor-bench --scale-program FILE                   opens, waves, shows, scrolls, saves it
//   ondulor-bench --scale-cli FILE                       the same through ondulor-cli
//   ondulor-bench --make-batch FOLDER                    writes the pictures of the batch row
//   ondulor-bench --batch-cli INPUTS OUTPUTS             one ondulor-cli call on every PNG of INPUTS
//   ondulor-bench [--markdown FILE] --summary FOLDER     the peers beside ours, and the targets
//   ondulor-bench --png-sizes FOLDER                     our PNG sizes against libpng's, alone
//   ondulor-bench [--runs N] --progress FOLDER           the progress record's cost and Cancel, alone
//
// The figures include animations: 24 frames of a 1024 x 768 photograph
// through ondulor-cli to GIF and APNG, the same frames left as PNG files in
// FOLDER\anim-frames for the peers to assemble, and 24 frames of the
// 12-megapixel picture to APNG with the peak memory.
//
// Every figure is the median of several runs. Nothing here is a test: the
// numbers are printed, not judged.
#include <windows.h>
#include <psapi.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "bench/pngsize.h"
#include "bench/summary.h"
#include "codecs/paths.h"
#include "codecs/progress.h"
#include "imaging/imaging.h"
#include "road/road.h"
#include "shell/res/resource.h"
#include "shell/shell.h"

static const int PICTURE_WIDTH = 4000;
static const int PICTURE_HEIGHT = 3000;
static const int SCALE_SIZE = 10000;
static const int SCALE_KEYSTROKES = 3;
static const int CLIENT_WIDTH = 1024;
static const int CLIENT_HEIGHT = 768;
static const COLORREF GIF_TRANSPARENT = 0x00FF00FF;
static const int MAX_RUNS = 64;
static const int MAX_FIGURES = 64;
static const int ANIMATION_WIDTH = 1024;
static const int ANIMATION_HEIGHT = 768;
static const int ANIMATION_FRAMES = 24;

// --- Clock and figures -------------------------------------------------------

static double NowMs()
{
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

typedef void (*BenchStep)(void* context);

static int CompareDoubles(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The median time of runs calls of step; prepare, when given, runs untimed
// before each call.
static double Median(int runs, BenchStep prepare, BenchStep step, void* context)
{
    double times[MAX_RUNS];
    if (runs < 1)
        runs = 1;
    if (runs > MAX_RUNS)
        runs = MAX_RUNS;
    for (int i = 0; i < runs; i++) {
        if (prepare)
            prepare(context);
        double start = NowMs();
        step(context);
        times[i] = NowMs() - start;
    }
    qsort(times, runs, sizeof times[0], CompareDoubles);
    return (runs & 1) ? times[runs / 2] : (times[runs / 2 - 1] + times[runs / 2]) / 2;
}

struct Figure {
    char name[80];
    double ms;
    double ratio;     // to the memcpy baseline, or to what `against` names
    char against[40]; // what the ratio compares with
};

static Figure s_figures[MAX_FIGURES];
static int s_figureCount;

static void Report(const char* name, double ms, double reference, const char* against)
{
    double ratio = reference > 0 ? ms / reference : 0;
    printf("%-46s %10.2f ms  %7.2f x %s\n", name, ms, ratio, against);
    fflush(stdout);
    RecordFigure(name, ms, ratio, against);
    if (s_figureCount < MAX_FIGURES) {
        Figure* f = &s_figures[s_figureCount++];
        lstrcpynA(f->name, name, sizeof f->name);
        f->ms = ms;
        f->ratio = ratio;
        lstrcpynA(f->against, against, sizeof f->against);
    }
}

// Prints the process's peak memory so far.
static void ReportMemory(const char* label, HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters;
    ZeroMemory(&counters, sizeof counters);
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process, &counters, sizeof counters))
        printf("%-46s peak working set %7.1f MB, peak pagefile usage %7.1f MB\n", label,
               counters.PeakWorkingSetSize / 1048576.0, counters.PeakPagefileUsage / 1048576.0);
    else
        printf("%-46s peak memory unavailable (error %lu)\n", label, GetLastError());
    fflush(stdout);
}

// Prints how much address space can still be had, and the largest single
// block: what a very large picture needs is one block of its size. Wine
// keeps some of the free space reserved until it is asked for, so the space
// is probed by reserving blocks (largest first) and releasing them again.
static SIZE_T LargestReservable()
{
    SIZE_T low = 0, high = 4096;  // MB
    while (low + 1 < high) {
        SIZE_T middle = (low + high) / 2;
        void* block = VirtualAlloc(NULL, middle << 20, MEM_RESERVE, PAGE_NOACCESS);
        if (block) {
            VirtualFree(block, 0, MEM_RELEASE);
            low = middle;
        } else {
            high = middle;
        }
    }
    return low;
}

static void ReportAddressSpace(const char* label)
{
    void* blocks[256];
    int count = 0;
    SIZE_T total = 0, largest = 0;
    while (count < 256) {
        SIZE_T mb = LargestReservable();
        if (mb == 0)
            break;
        if (count == 0)
            largest = mb;
        blocks[count] = VirtualAlloc(NULL, mb << 20, MEM_RESERVE, PAGE_NOACCESS);
        if (!blocks[count])
            break;
        count++;
        total += mb;
    }
    while (count > 0)
        VirtualFree(blocks[--count], 0, MEM_RELEASE);
    printf("%-46s free address space %5lu MB, largest block %5lu MB\n", label, (unsigned long)total,
           (unsigned long)largest);
    fflush(stdout);
}

// --- Pictures ---------------------------------------------------------------------

static HBITMAP NewDib(int width, int height, int bits, BYTE** pixels)
{
    BITMAPINFOHEADER header;
    FillDibHeader(&header, width, height, bits);
    void* memory = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, (BITMAPINFO*)&header, DIB_RGB_COLORS, &memory, NULL, 0);
    *pixels = (BYTE*)memory;
    return bitmap;
}

static unsigned Grain(unsigned x, unsigned y)
{
    unsigned h = x * 73856093u ^ y * 19349663u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

// A photograph's kind of content: smooth gradients with a little grain. The
// 32-bit picture has a transparent hole in the middle with a soft edge around
// it, and is opaque elsewhere.
static HBITMAP MakePicture(int width, int height, int bits)
{
    BYTE* pixels = NULL;
    HBITMAP bitmap = NewDib(width, height, bits, &pixels);
    if (!bitmap)
        return NULL;
    const size_t stride = (size_t)DibRowBytes(width, bits);
    const int bytes = bits / 8;
    const double radius = height / 5.0;
    for (int y = 0; y < height; y++) {
        BYTE* p = pixels + (size_t)y * stride;
        for (int x = 0; x < width; x++, p += bytes) {
            unsigned n = Grain(x, y) & 15;
            unsigned r = (unsigned)((long long)x * 239 / width) + n;
            unsigned g = (unsigned)((long long)y * 239 / height) + n;
            unsigned b = 239 - (unsigned)((long long)(x + y) * 239 / (width + height)) + n;
            p[0] = (BYTE)b;
            p[1] = (BYTE)g;
            p[2] = (BYTE)r;
            if (bytes == 4) {
                double dx = x - width / 2.0, dy = y - height / 2.0;
                double distance = sqrt(dx * dx + dy * dy);
                unsigned alpha = 255;
                if (distance < radius)
                    alpha = 0;
                else if (distance < 2 * radius)
                    alpha = (unsigned)((distance - radius) * 255 / radius);
                p[3] = (BYTE)alpha;
            }
        }
    }
    return bitmap;
}

static SIZE_T PictureBytes(HBITMAP bitmap)
{
    BITMAP bm;
    if (!GetObjectA(bitmap, sizeof bm, &bm))
        return 0;
    return (SIZE_T)bm.bmWidthBytes * (SIZE_T)bm.bmHeight;
}

static void* PictureBits(HBITMAP bitmap)
{
    BITMAP bm;
    if (!GetObjectA(bitmap, sizeof bm, &bm))
        return NULL;
    return bm.bmBits;
}

// --- Steps --------------------------------------------------------------------

struct CopyStep {
    void* to;
    const void* from;
    SIZE_T bytes;
    int width, height;  // of the new bitmap a fresh copy makes
};

static void RunCopy(void* context)
{
    CopyStep* c = (CopyStep*)context;
    memcpy(c->to, c->from, c->bytes);
}

static void RunFreshCopy(void* context)
{
    CopyStep* c = (CopyStep*)context;
    BYTE* pixels = NULL;
    HBITMAP bitmap = NewDib(c->width, c->height, 32, &pixels);
    if (bitmap) {
        memcpy(pixels, c->from, c->bytes);
        DeleteObject(bitmap);
    }
}

// One memcpy of a picture's bytes into a buffer that is already paged in,
// or (fresh) into a new DIB section each run, whose pages the system must
// first map: the floor of any function that returns a new picture.
static double MemcpyInto(int runs, HBITMAP picture, BOOL fresh)
{
    CopyStep c;
    c.bytes = PictureBytes(picture);
    c.from = PictureBits(picture);
    if (fresh) {
        BITMAP bm;
        GetObjectA(picture, sizeof bm, &bm);
        c.width = bm.bmWidth;
        c.height = bm.bmHeight;
        return Median(runs, NULL, RunFreshCopy, &c);
    }
    c.to = HeapAlloc(GetProcessHeap(), 0, c.bytes);
    if (!c.to || !c.from)
        return 0;
    memset(c.to, 1, c.bytes);
    double ms = Median(runs, NULL, RunCopy, &c);
    HeapFree(GetProcessHeap(), 0, c.to);
    return ms;
}

struct WaveStep {
    HBITMAP source;
    double amplitude, wavelength;
    BOOL vertical;
    HBITMAP result;
    HBITMAP spare;  // the picture before result, written into by the next wave
    int runs;
};

// The picture of the run before is released untimed: that is its owner's
// work, not the wave's.
static void ReleaseWave(void* context)
{
    WaveStep* w = (WaveStep*)context;
    if (w->result)
        DeleteObject(w->result);
    w->result = NULL;
}

static void RunWave(void* context)
{
    WaveStep* w = (WaveStep*)context;
    w->result = WaveBitmap(w->source, w->amplitude, w->wavelength, 0, w->vertical);
}

// As the program does on every keystroke: the wave written into the picture
// before the one shown, which then becomes the spare; the phase changes.
static void RunWaveInto(void* context)
{
    WaveStep* w = (WaveStep*)context;
    double phase = (w->runs++ & 1) ? 0 : 10 * kPi / 180;
    HBITMAP waved = WaveBitmapInto(w->source, w->amplitude, w->wavelength, phase, w->vertical, w->spare);
    if (waved == w->spare)
        w->spare = NULL;
    if (w->spare)
        DeleteObject(w->spare);
    w->spare = w->result;
    w->result = waved;
}

// The wave the dialog shows for a newly opened picture, 25 % and 100 %, in
// either direction.
static Wave BenchWave(HBITMAP source, BOOL vertical)
{
    BITMAP bm;
    GetObjectA(source, sizeof bm, &bm);
    WaveEntries entries = DefaultWaveEntries();
    entries.vertical = vertical;
    return WaveFromEntries(&entries, bm.bmWidth, bm.bmHeight);
}

static HBITMAP WaveOnce(HBITMAP source, BOOL vertical)
{
    Wave wave = BenchWave(source, vertical);
    return WaveBitmap(source, wave.amplitude, wave.wavelength, wave.phase, wave.vertical);
}

// A new picture each run (into = FALSE), or each run written into the
// picture of the run before the last, two runs first untimed so that both
// pictures exist.
static double TimeWave(int runs, HBITMAP source, BOOL vertical, BOOL into)
{
    Wave wave = BenchWave(source, vertical);
    WaveStep w;
    w.source = source;
    w.amplitude = wave.amplitude;
    w.wavelength = wave.wavelength;
    w.vertical = wave.vertical;
    w.result = NULL;
    w.spare = NULL;
    w.runs = 0;
    double ms;
    if (into) {
        RunWaveInto(&w);
        RunWaveInto(&w);
        ms = Median(runs, NULL, RunWaveInto, &w);
    } else {
        ms = Median(runs, ReleaseWave, RunWave, &w);
    }
    if (w.result)
        DeleteObject(w.result);
    if (w.spare)
        DeleteObject(w.spare);
    return ms;
}

struct BlendStep {
    HBITMAP destination;
    HBITMAP source;
    void* pristine;  // the destination's bytes before the blend
    SIZE_T bytes;
};

static void ResetBlend(void* context)
{
    BlendStep* b = (BlendStep*)context;
    memcpy(PictureBits(b->destination), b->pristine, b->bytes);
}

static void RunBlend(void* context)
{
    BlendStep* b = (BlendStep*)context;
    AlphaBlendBitmap(b->destination, b->source);
}

// The blend of the waved picture over a fresh checkerboard (32 bits) or a
// fresh colour (24 bits), each run on the untouched background.
static double TimeBlend(int runs, HBITMAP waved, int destinationBits)
{
    BITMAP bm;
    GetObjectA(waved, sizeof bm, &bm);
    BYTE* pixels = NULL;
    HBITMAP destination = NewDib(bm.bmWidth, bm.bmHeight, destinationBits, &pixels);
    if (!destination)
        return 0;
    SIZE_T bytes = PictureBytes(destination);
    if (destinationBits == 32) {
        FillCheckerboard((DWORD*)pixels, bm.bmWidth, bm.bmHeight, CHECKER_SQUARE);
    } else {
        memset(pixels, 0x60, bytes);
    }
    BlendStep b;
    b.destination = destination;
    b.source = waved;
    b.bytes = bytes;
    b.pristine = HeapAlloc(GetProcessHeap(), 0, bytes);
    double ms = 0;
    if (b.pristine) {
        memcpy(b.pristine, pixels, bytes);
        ms = Median(runs, ResetBlend, RunBlend, &b);
        HeapFree(GetProcessHeap(), 0, b.pristine);
    }
    DeleteObject(destination);
    return ms;
}

// --- Codecs ---------------------------------------------------------------------

struct CodecStep {
    ImageFormat format;
    char path[MAX_PATH];
    HBITMAP picture;  // what is saved
    GifColours colours;
    BOOL ok;
};

static void RunSave(void* context)
{
    CodecStep* c = (CodecStep*)context;
    SaveSettings settings = ProgramSaveSettings(96, GIF_TRANSPARENT);
    settings.colours = c->colours;
    c->ok = SavePictureFile(c->format, c->path, c->picture, &settings);
}

static void RunLoad(void* context)
{
    CodecStep* c = (CodecStep*)context;
    float dpi = 0;
    COLORREF transparent = COLOR_NONE;
    HBITMAP loaded = LoadPictureFile(c->format, c->path, &dpi, &transparent);
    c->ok = loaded != NULL;
    if (loaded)
        DeleteObject(loaded);
}

struct CodecCase {
    ImageFormat format;
    const char* saver;
    const char* loader;  // NULL: the file is not loaded again
    const char* file;
    GifColours colours;
};

static const CodecCase CODEC_CASES[] = {
    {FORMAT_GIF, "SaveGifFile", "LoadGifFile", "bench.gif"},
    {FORMAT_GIF, "SaveGifFileWith best colours", NULL, "bench-best.gif", GIF_COLOURS_BEST},
    {FORMAT_PNG, "SavePngFile", "LoadPngFile", "bench.png"},
    {FORMAT_JPEG, "SaveJpegFile (quality 100)", "LoadJpegFile", "bench.jpg"},
    {FORMAT_TIFF, "SaveTiffFile", "LoadTiffFile", "bench.tif"},
    {FORMAT_BMP, "SaveBmpFile", "LoadBmpFile", "bench.bmp"},
};

static void JoinPath(char* out, const char* folder, const char* name)
{
    wsprintfA(out, "%s\\%s", folder, name);
}

// --- Other programs -------------------------------------------------------------

static void ProgramFolder(char* folder)
{
    char program[MAX_PATH];
    GetModuleFileNameA(NULL, program, MAX_PATH);
    PathFolder(program, folder, MAX_PATH);
}

// The file name of path replaced by name.
static void ReplaceFileName(char* path, const char* name)
{
    lstrcpyA(path + (PathFileName(path) - path), name);
}

struct ProcessStep {
    char commandLine[3 * MAX_PATH];
    DWORD exitCode;
    SIZE_T peakWorkingSet, peakPagefile;
};

static void KeepPeak(ProcessStep* p, HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters;
    ZeroMemory(&counters, sizeof counters);
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process, &counters, sizeof counters)) {
        if (counters.PeakWorkingSetSize > p->peakWorkingSet)
            p->peakWorkingSet = counters.PeakWorkingSetSize;
        if (counters.PeakPagefileUsage > p->peakPagefile)
            p->peakPagefile = counters.PeakPagefileUsage;
    }
}

// Runs a whole program to its end; its peak memory is sampled while it runs.
static void RunProcess(void* context)
{
    ProcessStep* p = (ProcessStep*)context;
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    char commandLine[sizeof p->commandLine];
    lstrcpynA(commandLine, p->commandLine, sizeof commandLine);
    p->exitCode = (DWORD)-1;
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info))
        return;
    while (WaitForSingleObject(info.hProcess, 5) == WAIT_TIMEOUT)
        KeepPeak(p, info.hProcess);
    KeepPeak(p, info.hProcess);
    GetExitCodeProcess(info.hProcess, &p->exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

static void CliCommand(ProcessStep* p, const char* options, const char* input, const char* output)
{
    char folder[MAX_PATH];
    ProgramFolder(folder);
    wsprintfA(p->commandLine, "\"%s\\ondulor-cli.exe\" %s \"%s\" \"%s\"", folder, options, input, output);
    p->exitCode = 0;
    p->peakWorkingSet = p->peakPagefile = 0;
}

// --- Animations -------------------------------------------------------------------

static LONGLONG FileBytes(const char* path);

// ondulor-cli's animations, whole process: 24 frames of a 1024 x 768
// photograph to GIF and to APNG, timed; the frames it holds left as PNG
// files f00.png to f23.png for the peers; then 24 frames of the large 24-bit
// picture to APNG once, with its peak memory in frames of that picture.
static void TimeAnimations(const char* folder, int runs, double baseline, const char* largeInput)
{
    // 1. The photograph, and its frames as a single save writes each.
    char input[MAX_PATH], frames[MAX_PATH], path[MAX_PATH], name[32];
    HBITMAP photo = MakePicture(ANIMATION_WIDTH, ANIMATION_HEIGHT, 24);
    JoinPath(input, folder, "anim-photo.bmp");
    JoinPath(frames, folder, "anim-frames");
    CreateDirectoryA(frames, NULL);
    BOOL ok = photo && SaveBmpFile(input, photo, 0);
    Wave wave = DefaultWave(ANIMATION_WIDTH, ANIMATION_HEIGHT);
    for (int k = 0; ok && k < ANIMATION_FRAMES; k++) {
        HBITMAP waved = WaveBitmap(photo, wave.amplitude, wave.wavelength,
                                   AnimationFramePhase(wave.phase, k, ANIMATION_FRAMES), wave.vertical);
        wsprintfA(name, "f%02d.png", k);
        JoinPath(path, frames, name);
        ok = waved && SavePngFile(path, waved, 0);
        if (waved)
            DeleteObject(waved);
    }
    if (photo)
        DeleteObject(photo);
    if (!ok) {
        printf("the animation's frames could not be made\n");
        return;
    }

    // 2. ondulor-cli makes each animation from the photograph.
    static const struct {
        const char* file;
        const char* figure;
    } kJobs[] = {
        {"anim-out.gif", "whole process: ondulor-cli, 24 frames to GIF"},
        {"anim-out.png", "whole process: ondulor-cli, 24 frames to APNG"},
    };
    char options[32];
    wsprintfA(options, "--frames %d", ANIMATION_FRAMES);
    for (const auto& job : kJobs) {
        ProcessStep p;
        JoinPath(path, folder, job.file);
        CliCommand(&p, options, input, path);
        double ms = Median(runs, NULL, RunProcess, &p);
        if (p.exitCode != 0)
            printf("ondulor-cli exited with %lu\n", p.exitCode);
        Report(job.figure, ms, baseline, "memcpy");
    }

    // 3. The large picture: how many of its frames the process held at most.
    BITMAP bm;
    float dpi = 0;
    HBITMAP large = LoadBmpFile(largeInput, &dpi);
    int width = 0, height = 0;
    if (!large || GetObjectA(large, sizeof bm, &bm) != sizeof bm ||
        !WavedSize(bm.bmWidth, bm.bmHeight, DefaultWave(bm.bmWidth, bm.bmHeight).amplitude, FALSE, &width, &height)) {
        if (large)
            DeleteObject(large);
        return;
    }
    DeleteObject(large);
    ProcessStep p;
    JoinPath(path, folder, "anim-large.png");
    CliCommand(&p, options, largeInput, path);
    double start = NowMs();
    RunProcess(&p);
    double ms = NowMs() - start;
    const double frameMB = (double)width * height * 4 / 1048576.0;
    const double peakMB = (p.peakPagefile > p.peakWorkingSet ? p.peakPagefile : p.peakWorkingSet) / 1048576.0;
    printf("%-46s %10.2f ms  exit %lu, %lld bytes; peak %.1f MB = %.2f frames of %.1f MB\n",
           "whole process: ondulor-cli, 24 large frames to APNG", ms, p.exitCode, FileBytes(path), peakMB,
           peakMB / frameMB, frameMB);
    char figure[100];
    wsprintfA(figure, "APNG of 24 frames of %d x %d: peak memory in frames", width, height);
    if (p.exitCode == 0)
        RecordFigure(figure, peakMB / frameMB, 0, "");
    DeleteFileA(path);
}

// --- Progress and Cancel ---------------------------------------------------------

// What reporting into a progress record costs a save, and how soon a Cancel
// ends one. Saves with and without a record take turns, so that both see
// the same load of the machine.
static void TimeProgressOverhead(const char* folder, int runs, HBITMAP picture, const char* kind)
{
    static const struct {
        ImageFormat format;
        const char* name;
        const char* file;
    } kSaves[] = {
        {FORMAT_BMP, "SaveBmpFile", "progress.bmp"}, {FORMAT_GIF, "SaveGifFile", "progress.gif"},
        {FORMAT_JPEG, "SaveJpegFile", "progress.jpg"}, {FORMAT_PNG, "SavePngFile", "progress.png"},
        {FORMAT_TIFF, "SaveTiffFile", "progress.tif"},
    };
    for (const auto& save : kSaves) {
        CodecStep c;
        c.format = save.format;
        c.picture = picture;
        c.ok = TRUE;
        JoinPath(c.path, folder, save.file);
        double without[MAX_RUNS], with[MAX_RUNS];
        const int n = runs < MAX_RUNS ? runs : MAX_RUNS;
        RunSave(&c);  // once, to warm the file and the caches
        for (int r = 0; r < n; r++) {
            double start = NowMs();
            RunSave(&c);
            without[r] = NowMs() - start;
            CodecProgress progress = {};
            SetThreadCodecProgress(&progress);
            start = NowMs();
            RunSave(&c);
            with[r] = NowMs() - start;
            SetThreadCodecProgress(NULL);
            if (progress.done != progress.total)
                printf("%s reported %ld of %ld\n", save.name, progress.done, progress.total);
        }
        qsort(without, n, sizeof(double), CompareDoubles);
        qsort(with, n, sizeof(double), CompareDoubles);
        char figure[100];
        wsprintfA(figure, "progress record: %s, %s", save.name, kind);
        Report(figure, with[n / 2], without[n / 2], "without a record");
        DeleteFileA(c.path);
    }
}

// A save on a thread of its own, cancelled when it is a third of the way.
struct CancelledSave {
    CodecProgress progress;
    BOOL (*save)(void* context);
    void* context;
    BOOL saved;
    DWORD error;
};

static DWORD WINAPI CancelledSaveProc(void* context)
{
    CancelledSave* c = (CancelledSave*)context;
    SetThreadCodecProgress(&c->progress);
    SetLastError(0);
    c->saved = c->save(c->context);
    c->error = GetLastError();
    SetThreadCodecProgress(NULL);
    return 0;
}

// Milliseconds from the Cancel to the end of the save; -1 when it never got
// a third of the way, or was not cancelled.
static double TimeCancel(BOOL (*save)(void* context), void* context)
{
    CancelledSave c = {};
    c.save = save;
    c.context = context;
    HANDLE thread = CreateThread(NULL, 0, CancelledSaveProc, &c, 0, NULL);
    if (!thread)
        return -1;
    double cancelled = -1;
    while (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
        const LONG total = c.progress.total, done = c.progress.done;
        if (total > 0 && (long long)done * 3 >= total) {
            cancelled = NowMs();
            InterlockedExchange(&c.progress.cancel, 1);
            break;
        }
        YieldProcessor();
    }
    WaitForSingleObject(thread, INFINITE);
    const double ms = NowMs() - cancelled;
    CloseHandle(thread);
    return cancelled >= 0 && !c.saved && c.error == ERROR_CANCELLED ? ms : -1;
}

struct CancelJob {
    char path[MAX_PATH];
    HBITMAP picture;
    ImageFormat format;  // of the animation
};

static BOOL SaveStillForCancel(void* context)
{
    CancelJob* job = (CancelJob*)context;
    return SavePngFile(job->path, job->picture, 96);
}

static BOOL SaveAnimationForCancel(void* context)
{
    CancelJob* job = (CancelJob*)context;
    BITMAP bm;
    GetObjectA(job->picture, sizeof bm, &bm);
    Wave wave = DefaultWave(bm.bmWidth, bm.bmHeight);
    SaveSettings settings = ProgramSaveSettings(96, COLOR_NONE);
    AnimationSettings animation = {ANIMATION_FRAMES, 50, 0};
    return SaveWaveAnimation(job->format, job->path, job->picture, &wave, COLOR_NONE, &settings, &animation);
}

static void TimeCancels(const char* folder, int runs, HBITMAP picture12)
{
    CancelJob job;
    double times[MAX_RUNS];
    const int n = runs < MAX_RUNS ? runs : MAX_RUNS;

    // 1. A 48-megapixel PNG.
    job.picture = MakePicture(8000, 6000, 32);
    JoinPath(job.path, folder, "cancel.png");
    int good = 0;
    for (int r = 0; job.picture && r < n; r++) {
        const double ms = TimeCancel(SaveStillForCancel, &job);
        if (ms >= 0)
            times[good++] = ms;
    }
    if (job.picture)
        DeleteObject(job.picture);
    if (good) {
        qsort(times, good, sizeof(double), CompareDoubles);
        Report("Cancel to the end: PNG save, 8000 x 6000, 32-bit", times[good / 2], 0, "");
        Report("Cancel to the end, slowest: PNG save, 8000 x 6000", times[good - 1], 0, "");
    } else {
        printf("the 48-megapixel PNG save was not cancelled\n");
    }

    // 2. 24 frames of the 12-megapixel picture, APNG and GIF.
    static const struct {
        ImageFormat format;
        const char* file;
        const char* figure;
        const char* slowest;
    } kAnimations[] = {
        {FORMAT_PNG, "cancel-anim.png", "Cancel to the end: APNG of 24 frames, 12 MP", "Cancel to the end, slowest: APNG of 24 frames"},
        {FORMAT_GIF, "cancel-anim.gif", "Cancel to the end: GIF of 24 frames, 12 MP", "Cancel to the end, slowest: GIF of 24 frames"},
    };
    for (const auto& animation : kAnimations) {
        job.picture = picture12;
        job.format = animation.format;
        JoinPath(job.path, folder, animation.file);
        good = 0;
        for (int r = 0; r < n; r++) {
            const double ms = TimeCancel(SaveAnimationForCancel, &job);
            if (ms >= 0)
                times[good++] = ms;
        }
        if (good) {
            qsort(times, good, sizeof(double), CompareDoubles);
            Report(animation.figure, times[good / 2], 0, "");
            Report(animation.slowest, times[good - 1], 0, "");
        } else {
            printf("the animation was not cancelled\n");
        }
    }
}

// --- The program's windows ------------------------------------------------------

static int s_messages;  // message boxes the program showed

static void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        ProcessLoopMessage(&msg);
}

// The message box that has had its answer and may not have closed yet.
static HWND s_answeredBox;

// A dialog of this thread that waits for an answer: shown, enabled, not the
// Wave Setting dialog and not answered yet.
static BOOL CALLBACK FindMessageBox(HWND window, LPARAM found)
{
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    if (window == g_hWaveDlg || window == g_hProgressDlg || !IsWindowVisible(window) || !IsWindowEnabled(window) ||
        lstrcmpA(className, "#32770") != 0 || window == s_answeredBox)
        return TRUE;
    *(HWND*)found = window;
    return FALSE;
}

// Answers every message box the program shows with OK, and prints its text;
// a benchmark must never wait for a user. A timer of the thread runs it,
// so it comes inside any modal loop too.
static void CALLBACK AnswerMessageBoxProc(HWND, UINT, UINT_PTR, DWORD)
{
    HWND box = NULL;
    EnumThreadWindows(GetCurrentThreadId(), FindMessageBox, (LPARAM)&box);
    if (box == NULL)
        return;
    s_answeredBox = box;
    char text[256] = "", caption[256] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    GetWindowTextA(box, caption, sizeof caption);
    printf("  message box \"%s\": \"%s\"\n", caption, text);
    s_messages++;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK));
}

static BOOL StartWindows()
{
    SetTimer(NULL, 0, 15, AnswerMessageBoxProc);
    char name[] = "ondulor";
    char* argv[] = {name, NULL};
    if (StartOndulor(GetModuleHandleA(NULL), SW_SHOWNORMAL, 1, argv) != 0)
        return FALSE;
    SetWindowPos(g_hMainWnd, NULL, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Pump();
    return TRUE;
}

// Makes the canvas's client area (inside its scroll bars) exactly the size.
static void SizeCanvas(int width, int height)
{
    for (int i = 0; i < 4; i++) {
        RECT client, outer;
        GetClientRect(g_hCanvasWnd, &client);
        if (client.right == width && client.bottom == height)
            break;
        GetWindowRect(g_hMainWnd, &outer);
        SetWindowPos(g_hMainWnd, NULL, 0, 0, outer.right - outer.left + width - client.right,
                     outer.bottom - outer.top + height - client.bottom, SWP_NOMOVE | SWP_NOZORDER);
        Pump();
    }
}

// Reads back a pixel of the canvas's window: what was painted is there.
static void PixelsOnWindow()
{
    GdiFlush();
    HDC dc = GetDC(g_hCanvasWnd);
    GetPixel(dc, CLIENT_WIDTH / 2, CLIENT_HEIGHT / 2);
    ReleaseDC(g_hCanvasWnd, dc);
}

static int s_keystrokes;

// One keystroke in the phase field: the dialog re-reads itself and renders,
// and the canvas paints.
static void RunKeystroke(void*)
{
    HWND edit = GetDlgItem(g_hWaveDlg, IDC_PHASE);
    g_updatingDialog = TRUE;  // exactly one EN_CHANGE, sent below
    SetWindowTextA(edit, (s_keystrokes++ & 1) ? "0" : "10");
    g_updatingDialog = FALSE;
    SendMessageA(g_hWaveDlg, WM_COMMAND, MAKEWPARAM(IDC_PHASE, EN_CHANGE), (LPARAM)edit);
    UpdateWindow(g_hCanvasWnd);
    PixelsOnWindow();
}

// Types text into a field of the dialog, which renders.
static void TypeInDialog(int id, const char* text)
{
    SetWindowTextA(GetDlgItem(g_hWaveDlg, id), text);
    Pump();
}

// Ticks or unticks Smooth edges, as a click does; the dialog renders.
static void SetSmoothEdges(BOOL smooth)
{
    if ((IsDlgButtonChecked(g_hWaveDlg, IDC_SMOOTH) == BST_CHECKED) != smooth)
        SendMessageA(GetDlgItem(g_hWaveDlg, IDC_SMOOTH), BM_CLICK, 0, 0);
    Pump();
}

// The keystroke with whole pixels and with Smooth edges ticked, at the
// wave's present amplitude and wavelength; the smooth one against the other.
static void TimeSmoothKeystrokes(int runs, const char* settings, const char* label, double baseline)
{
    char name[80];
    SetSmoothEdges(FALSE);
    double whole = Median(runs, NULL, RunKeystroke, NULL);
    Pump();
    if (settings[0]) {
        wsprintfA(name, "keystroke at %s: RenderWave + paint (%s)", settings, label);
        Report(name, whole, baseline, "memcpy");
    }
    SetSmoothEdges(TRUE);
    double smooth = Median(runs, NULL, RunKeystroke, NULL);
    Pump();
    wsprintfA(name, "keystroke, smooth%s%s: RenderWave + paint (%s)", settings[0] ? " at " : "", settings, label);
    Report(name, smooth, whole, "whole-pixel keystroke");
    SetSmoothEdges(FALSE);
}

static void RunFullPaint(void*)
{
    InvalidateRect(g_hCanvasWnd, NULL, TRUE);
    UpdateWindow(g_hCanvasWnd);
    PixelsOnWindow();
}

static int s_scrolls;

// One arrow click on a scroll bar, back and forth, and the repaint.
static void RunScrollStep(void* context)
{
    int message = *(int*)context;
    WPARAM code = (s_scrolls++ & 1) ? SB_LINEUP : SB_LINEDOWN;
    SendMessageA(g_hCanvasWnd, message, code, 0);
    UpdateWindow(g_hCanvasWnd);
    PixelsOnWindow();
}

// What a paint of the whole picture composites: a fresh background of the
// waved picture's size with the waved picture blended over it.
static void RunFullComposite(void*)
{
    HBITMAP background = CreateBackgroundBitmap();
    if (background) {
        AlphaBlendBitmap(background, g_hbmWaved);
        DeleteObject(background);
    }
}

static void TimeCanvas(int runs, const char* path, const char* label, double baseline)
{
    char name[80];
    if (!OpenPicture(path)) {
        printf("%s: the program could not open %s\n", label, path);
        return;
    }
    ShowWindow(g_hWaveDlg, SW_HIDE);  // over the canvas it would hide part of the paint
    SizeCanvas(CLIENT_WIDTH, CLIENT_HEIGHT);
    Pump();

    double keystroke = Median(runs, NULL, RunKeystroke, NULL);
    Pump();
    wsprintfA(name, "keystroke: RenderWave + paint (%s)", label);
    Report(name, keystroke, baseline, "memcpy");

    // Smooth edges at the defaults, then on a steep wave (a column moves by
    // up to 24 pixels more than its neighbour); the defaults come back.
    TimeSmoothKeystrokes(runs, "", label, baseline);
    TypeInDialog(IDC_AMPLITUDE, "10");
    TypeInDialog(IDC_WAVELENGTH, "2");
    TimeSmoothKeystrokes(runs, "10 % / 2 %", label, baseline);
    TypeInDialog(IDC_AMPLITUDE, "25");
    TypeInDialog(IDC_WAVELENGTH, "100");

    double paint = Median(runs, NULL, RunFullPaint, NULL);
    wsprintfA(name, "paint of the canvas, 1024 x 768 (%s)", label);
    Report(name, paint, baseline, "memcpy");

    // The same paint zoomed out to 25 %, where each screen pixel shows 4 x 4
    // picture pixels; then back to 100 % for the rest.
    SendMessageA(g_hMainWnd, WM_COMMAND, MAKEWPARAM(IDM_ZOOM25, 0), 0);
    Pump();
    double paint25 = Median(runs, NULL, RunFullPaint, NULL);
    wsprintfA(name, "paint at 25 %%, 1024 x 768 (%s)", label);
    Report(name, paint25, baseline, "memcpy");
    SendMessageA(g_hMainWnd, WM_COMMAND, MAKEWPARAM(IDM_ZOOM100, 0), 0);
    Pump();

    double composite = Median(runs, NULL, RunFullComposite, NULL);
    wsprintfA(name, "full-picture composite (%s)", label);
    Report(name, composite, baseline, "memcpy");

    int message = WM_HSCROLL;
    double scroll = Median(runs * 2 + 1, NULL, RunScrollStep, &message);
    Pump();
    wsprintfA(name, "scroll step, 10 px across (%s)", label);
    Report(name, scroll, composite, "full composite");

    message = WM_VSCROLL;
    scroll = Median(runs * 2 + 1, NULL, RunScrollStep, &message);
    Pump();
    wsprintfA(name, "scroll step, 10 px down (%s)", label);
    Report(name, scroll, composite, "full composite");
}

// --- Modes ------------------------------------------------------------------------

static void WriteMarkdown(const char* path, int runs)
{
    FILE* file = fopen(path, "w");
    if (!file)
        return;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    time_t now = time(NULL);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%d", localtime(&now));
    fprintf(file, "Figures of `scripts/bench` on %s, %lu cores, 32-bit build under Wine; "
                  "picture %d x %d, median of %d runs.\n\n",
            date, system.dwNumberOfProcessors, PICTURE_WIDTH, PICTURE_HEIGHT, runs);
    fprintf(file, "| Figure | Median (ms) | Ratio |\n|---|---:|---:|\n");
    for (int i = 0; i < s_figureCount; i++)
        fprintf(file, "| %s | %.2f | %.2f × %s |\n", s_figures[i].name, s_figures[i].ms,
                s_figures[i].ratio, s_figures[i].against);
    fclose(file);
}

static int RunFigures(const char* folder, int runs, const char* markdown, BOOL codecs)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    printf("Ondulor benchmark: %d x %d picture, median of %d runs, %lu cores\n", PICTURE_WIDTH,
           PICTURE_HEIGHT, runs, system.dwNumberOfProcessors);

    HBITMAP picture32 = MakePicture(PICTURE_WIDTH, PICTURE_HEIGHT, 32);
    HBITMAP picture24 = MakePicture(PICTURE_WIDTH, PICTURE_HEIGHT, 24);
    if (!picture32 || !picture24) {
        printf("cannot make the pictures\n");
        return 1;
    }
    char record[MAX_PATH];
    JoinPath(record, folder, "figures.tsv");
    SetRecordFile(record, FALSE);

    // The baseline: one memcpy of the bytes of each waved picture.
    HBITMAP wavedH = WaveOnce(picture32, FALSE);
    HBITMAP wavedV = WaveOnce(picture32, TRUE);
    if (!wavedH || !wavedV) {
        printf("WaveBitmap failed\n");
        return 1;
    }
    double baselineH = MemcpyInto(runs, wavedH, FALSE);
    double baselineV = MemcpyInto(runs, wavedV, FALSE);
    Report("memcpy of the waved picture (horizontal)", baselineH, baselineH, "memcpy");
    Report("memcpy of the waved picture (vertical)", baselineV, baselineV, "memcpy");
    Report("the same memcpy into a new bitmap (horizontal)", MemcpyInto(runs, wavedH, TRUE), baselineH, "memcpy");

    Report("WaveBitmap horizontal, 32-bit source", TimeWave(runs, picture32, FALSE, FALSE), baselineH, "memcpy");
    Report("WaveBitmap vertical, 32-bit source", TimeWave(runs, picture32, TRUE, FALSE), baselineV, "memcpy");
    Report("WaveBitmap horizontal, 24-bit source", TimeWave(runs, picture24, FALSE, FALSE), baselineH, "memcpy");
    Report("WaveBitmap vertical, 24-bit source", TimeWave(runs, picture24, TRUE, FALSE), baselineV, "memcpy");
    Report("the wave into the spare, horizontal, 32-bit", TimeWave(runs, picture32, FALSE, TRUE), baselineH, "memcpy");
    Report("the wave into the spare, vertical, 32-bit", TimeWave(runs, picture32, TRUE, TRUE), baselineV, "memcpy");

    Report("AlphaBlendBitmap 32 over 32", TimeBlend(runs, wavedH, 32), baselineH, "memcpy");
    Report("AlphaBlendBitmap 32 over 24", TimeBlend(runs, wavedH, 24), baselineH, "memcpy");
    DeleteObject(wavedV);

    // The codecs on the 32-bit picture (JPEG has no alpha and drops it).
    int codecRuns = runs < 3 ? runs : 3;
    char png32[MAX_PATH] = "", bmp24[MAX_PATH], jpeg24[MAX_PATH];
    for (size_t i = 0; codecs && i < sizeof CODEC_CASES / sizeof CODEC_CASES[0]; i++) {
        const CodecCase* k = &CODEC_CASES[i];
        CodecStep c;
        c.format = k->format;
        c.picture = picture32;
        c.colours = k->colours;
        c.ok = FALSE;
        JoinPath(c.path, folder, k->file);
        double save = Median(codecRuns, NULL, RunSave, &c);
        if (!c.ok)
            printf("%s failed\n", k->saver);
        Report(k->saver, save, baselineH, "memcpy");
        if (!k->loader)
            continue;
        double load = Median(codecRuns, NULL, RunLoad, &c);
        if (!c.ok)
            printf("%s failed\n", k->loader);
        Report(k->loader, load, baselineH, "memcpy");
    }
    if (codecs)
        MeasurePngSizes(folder);

    // Reporting progress against none, on every save; Cancel partway.
    if (codecs) {
        TimeProgressOverhead(folder, runs, picture32, "4000 x 3000, 32-bit");
        TimeProgressOverhead(folder, runs, picture24, "4000 x 3000, 24-bit");
        TimeCancels(folder, codecRuns, picture24);
    }
    JoinPath(png32, folder, "bench.png");
    if (!codecs)
        SavePngFile(png32, picture32, 96);
    JoinPath(bmp24, folder, "bench24.bmp");
    JoinPath(jpeg24, folder, "bench24.jpg");
    BOOL inputs = SaveBmpFile(bmp24, picture24, 96) && SaveJpegFile(jpeg24, picture24, 90, FALSE, 96);

    // The program's canvas, on a transparent PNG and on a JPEG photograph.
    if (!StartWindows()) {
        printf("the program's windows did not start\n");
    } else {
        TimeCanvas(runs, png32, "32-bit PNG", baselineH);
        TimeCanvas(runs, jpeg24, "24-bit JPEG", baselineH);
    }

    // Whole runs of ondulor-cli, and of a program that does nothing, which is
    // what Wine itself costs for each start.
    if (inputs && codecs) {
        ProcessStep p;
        char folderOfPrograms[MAX_PATH], out[MAX_PATH];
        ProgramFolder(folderOfPrograms);
        wsprintfA(p.commandLine, "\"%s\\ondulor-bench-empty.exe\"", folderOfPrograms);
        p.peakWorkingSet = p.peakPagefile = 0;
        double empty = Median(codecRuns, NULL, RunProcess, &p);
        Report("whole process: an empty program (Wine start-up)", empty, baselineH, "memcpy");

        static const struct {
            const char* file;
            const char* figure;
            const char* options;
        } kCliJobs[] = {
            {"cli-out.bmp", "whole process: ondulor-cli wave, BMP to BMP", ""},
            {"cli-out.png", "whole process: ondulor-cli wave, BMP to PNG", ""},
            {"cli-out.gif", "whole process: ondulor-cli wave, BMP to GIF", ""},
            {"cli-best.gif", "whole process: ondulor-cli wave, BMP to GIF, best colours", "--colours=best"},
            {"cli-smooth.png", "whole process: ondulor-cli smooth wave, BMP to PNG", "-s"},
        };
        for (const auto& job : kCliJobs) {
            JoinPath(out, folder, job.file);
            CliCommand(&p, job.options, bmp24, out);
            double ms = Median(codecRuns, NULL, RunProcess, &p);
            if (p.exitCode != 0)
                printf("ondulor-cli exited with %lu\n", p.exitCode);
            Report(job.figure, ms, baselineH, "memcpy");
        }
        RecordFigure("runs of a whole process", codecRuns, 0, "");  // the peers run as often
        TimeAnimations(folder, codecRuns, baselineH, bmp24);
    }

    ReportMemory("ondulor-bench", GetCurrentProcess());
    if (markdown)
        WriteMarkdown(markdown, runs);
    return 0;
}

// Writes the 100-megapixel picture: 32 bits with transparency as PNG, 24
// bits for any other extension's format.
static int MakeScalePicture(const char* path)
{
    ImageFormat format = GetImageFormat(path);
    int bits = (format == FORMAT_PNG || format == FORMAT_TIFF) ? 32 : 24;
    HBITMAP picture = MakePicture(SCALE_SIZE, SCALE_SIZE, bits);
    if (!picture) {
        printf("cannot make a %d x %d picture\n", SCALE_SIZE, SCALE_SIZE);
        return 1;
    }
    SaveSettings settings = ProgramSaveSettings(300, COLOR_NONE);
    settings.quality = 90;
    BOOL ok = SavePictureFile(format, path, picture, &settings);
    DeleteObject(picture);
    printf("%s %s\n", ok ? "wrote" : "could not write", path);
    return ok ? 0 : 1;
}

static LONGLONG FileBytes(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return -1;
    return ((LONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

static int s_keptPictures;  // keystrokes after which the waved picture is the one from before

static void RunScaleKeystroke(void*)
{
    HBITMAP before = g_hbmWaved;
    RunKeystroke(NULL);
    if (g_hbmWaved == before)
        s_keptPictures++;
}

// Each step of one use of the program on a very large picture, timed once
// (the keystroke a few times).
static int RunScaleProgram(const char* path)
{
    printf("The program on %s\n", path);
    if (!StartWindows()) {
        printf("the program's windows did not start\n");
        return 1;
    }
    int failures = 0;
    double start = NowMs();
    BOOL opened = OpenPicture(path);
    Pump();
    printf("  open and wave: %s, %.0f ms, source %d x %d, waved %d x %d\n", opened ? "done" : "FAILED",
           NowMs() - start, g_sourceWidth, g_sourceHeight, g_wavedWidth, g_wavedHeight);
    if (!opened || g_wavedHeight != g_sourceHeight + (int)(g_sourceHeight * 0.5 + 0.5)) {
        ReportMemory("  program", GetCurrentProcess());
        return 1;
    }
    ShowWindow(g_hWaveDlg, SW_HIDE);
    SizeCanvas(CLIENT_WIDTH, CLIENT_HEIGHT);

    start = NowMs();
    RunFullPaint(NULL);
    printf("  paint: %.0f ms\n", NowMs() - start);
    int message = WM_HSCROLL;
    start = NowMs();
    RunScrollStep(&message);
    printf("  scroll step: %.0f ms\n", NowMs() - start);
    // The keystroke's median (phases 10 and 0 in turn) and the PNG save are
    // kept with the run's figures, next to the picture.
    char record[MAX_PATH], name[100];
    lstrcpynA(record, path, MAX_PATH);
    ReplaceFileName(record, "scale.tsv");
    SetRecordFile(record, TRUE);
    const char* label = GetImageFormat(path) == FORMAT_PNG ? "32-bit PNG" : "24-bit BMP";
    int messagesBefore = s_messages;
    s_keptPictures = 0;
    double keystroke = Median(SCALE_KEYSTROKES, NULL, RunScaleKeystroke, NULL);
    printf("  keystroke (phase 10 and 0 in turn): median %.0f ms of %d, waved %d x %d\n", keystroke,
           SCALE_KEYSTROKES, g_wavedWidth, g_wavedHeight);
    wsprintfA(name, "keystroke: RenderWave + paint, %d x %d (%s)", SCALE_SIZE, SCALE_SIZE, label);
    if (s_keptPictures)
        printf("  %d keystroke(s) kept the previous picture: no new one could be made\n", s_keptPictures);
    else if (s_messages == messagesBefore)
        RecordFigure(name, keystroke, 0, "");

    static const char* const OUTPUTS[] = {"scale-out.png", "scale-out.bmp"};
    for (int i = 0; i < 2; i++) {
        char out[MAX_PATH];
        lstrcpynA(out, path, MAX_PATH);
        ReplaceFileName(out, OUTPUTS[i]);
        DeleteFileA(out);
        start = NowMs();
        BOOL saved = SavePicture(out);
        double saveMs = NowMs() - start;
        printf("  save %s: %s, %.0f ms, %lld bytes\n", OUTPUTS[i], saved ? "done" : "FAILED", saveMs,
               FileBytes(out));
        wsprintfA(name, "save as %s in the program, %d x %d (%s)", i == 0 ? "PNG" : "BMP", SCALE_SIZE, SCALE_SIZE,
                  label);
        if (saved)
            RecordFigure(name, saveMs, 0, "");
        if (!saved)
            failures++;
        DeleteFileA(out);
    }
    if (s_messages) {
        printf("  %d message box(es) shown\n", s_messages);
        failures++;
    }
    ReportAddressSpace("  at the end");
    ReportMemory("  program", GetCurrentProcess());
    return failures ? 1 : 0;
}

// ondulor-cli on the very large picture, to PNG and to BMP.
static int RunScaleCli(const char* path)
{
    printf("ondulor-cli on %s\n", path);
    static const char* const OUTPUTS[] = {"scale-cli.png", "scale-cli.bmp"};
    int failures = 0;
    for (int i = 0; i < 2; i++) {
        char out[MAX_PATH];
        lstrcpynA(out, path, MAX_PATH);
        ReplaceFileName(out, OUTPUTS[i]);
        DeleteFileA(out);
        ProcessStep p;
        CliCommand(&p, "", path, out);
        double start = NowMs();
        RunProcess(&p);
        printf("  %s: exit %lu, %.0f ms, %lld bytes; peak working set %.1f MB, peak pagefile usage %.1f MB\n",
               OUTPUTS[i], p.exitCode, NowMs() - start, FileBytes(out), p.peakWorkingSet / 1048576.0,
               p.peakPagefile / 1048576.0);
        if (p.exitCode != 0)
            failures++;
        DeleteFileA(out);
    }
    return failures ? 1 : 0;
}

// --- A batch of pictures ----------------------------------------------------------

static const int BATCH_SMALL = 200, BATCH_SMALL_WIDTH = 640, BATCH_SMALL_HEIGHT = 480;
static const int BATCH_LARGE = 20;  // of PICTURE_WIDTH x PICTURE_HEIGHT
static const char BATCH_WAVE[] = "-a 30 -w 200";

// A photograph's kind of content, as MakePicture's, shifted by seed so that
// no two are alike, with the strong grain of a camera at a high ISO.
static HBITMAP MakeNoisyPicture(int width, int height, unsigned seed)
{
    BYTE* pixels = NULL;
    HBITMAP bitmap = NewDib(width, height, 24, &pixels);
    if (!bitmap)
        return NULL;
    const size_t stride = (size_t)DibRowBytes(width, 24);
    const unsigned shift = seed * 37;
    for (int y = 0; y < height; y++) {
        BYTE* p = pixels + (size_t)y * stride;
        for (int x = 0; x < width; x++, p += 3) {
            unsigned n = Grain(x + seed * 7919u, y);
            unsigned r = (unsigned)((long long)x * 200 / width + shift) % 200 + (n & 31) + 12;
            unsigned g = (unsigned)((long long)y * 200 / height + shift / 2) % 200 + ((n >> 5) & 31) + 12;
            unsigned b = 200 - (unsigned)((long long)(x + y) * 200 / (width + height)) + ((n >> 10) & 31) + 12;
            p[0] = (BYTE)(b > 255 ? 255 : b);
            p[1] = (BYTE)(g > 255 ? 255 : g);
            p[2] = (BYTE)(r > 255 ? 255 : r);
        }
    }
    return bitmap;
}

// FOLDER\small: 200 PNG pictures of 640 x 480; FOLDER\large: 20 of 12
// megapixels; each made once and kept.
static int MakeBatch(const char* folder)
{
    static const struct { const char* name; int count, width, height; } kinds[] = {
        { "small", BATCH_SMALL, BATCH_SMALL_WIDTH, BATCH_SMALL_HEIGHT },
        { "large", BATCH_LARGE, PICTURE_WIDTH, PICTURE_HEIGHT },
    };
    int failures = 0;
    CreateDirectoryA(folder, NULL);
    for (const auto& kind : kinds) {
        char sub[MAX_PATH], path[MAX_PATH], name[32];
        JoinPath(sub, folder, kind.name);
        CreateDirectoryA(sub, NULL);
        for (int i = 0; i < kind.count; i++) {
            wsprintfA(name, "%s%03d.png", kind.name, i);
            JoinPath(path, sub, name);
            if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
                continue;
            HBITMAP picture = MakeNoisyPicture(kind.width, kind.height, (unsigned)i + 1);
            if (!picture || !SavePngFile(path, picture, 0))
                failures++;
            if (picture)
                DeleteObject(picture);
        }
    }
    return failures ? 1 : 0;
}

// One ondulor-cli call on every PNG of inputFolder into outputFolder:
// "batch", the time in ms, the peak working set and pagefile usage in MB
// and the exit code, tab-separated on one line.
static int RunBatchCli(const char* inputFolder, const char* outputFolder)
{
    char folder[MAX_PATH];
    ProgramFolder(folder);
    ProcessStep p;
    wsprintfA(p.commandLine, "\"%s\\ondulor-cli.exe\" %s -f png -o \"%s\" \"%s\\*.png\"", folder, BATCH_WAVE,
              outputFolder, inputFolder);
    p.exitCode = 0;
    p.peakWorkingSet = p.peakPagefile = 0;
    double start = NowMs();
    RunProcess(&p);
    printf("batch\t%.2f\t%.1f\t%.1f\t%lu\n", NowMs() - start, p.peakWorkingSet / 1048576.0,
           p.peakPagefile / 1048576.0, p.exitCode);
    return p.exitCode == 0 ? 0 : 1;
}

// The main window beside long work: from another thread, WM_NULL goes to the
// window again and again while a save runs; the longest wait for an answer
// is the longest stretch the window did not answer. With cancelAfterMs, the
// progress window's Cancel is pressed that long after the start, and the
// time from it to the end of the save is kept.
struct Responsiveness {
    volatile LONG running;
    volatile LONG stop;
    double longest;      // ms
    int polls;
    LONG cancelAfterMs;  // 0: no cancel
    double cancelledAt;  // NowMs of the Cancel, or -1
};

// When the work's thread said it had ended: its WM_LONGWORKDONE as the
// window's thread takes it from the queue.
static double s_workEndedAt = -1;
static LRESULT CALLBACK SeeWorkEndProc(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* msg = (const MSG*)lParam;
    if (code == HC_ACTION && msg->message == WM_LONGWORKDONE && s_workEndedAt < 0)
        s_workEndedAt = NowMs();
    return CallNextHookEx(NULL, code, wParam, lParam);
}

static DWORD WINAPI PollWindowProc(void* context)
{
    Responsiveness* r = (Responsiveness*)context;
    const double start = NowMs();
    while (!r->stop) {
        if (r->cancelAfterMs > 0 && r->cancelledAt < 0 && NowMs() - start >= r->cancelAfterMs &&
            g_hProgressDlg != NULL) {
            r->cancelledAt = NowMs();
            PostMessageA(g_hProgressDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        if (!IsLongWorkRunning()) {
            Sleep(1);
            continue;
        }
        DWORD_PTR result;
        const double sent = NowMs();
        SendMessageTimeoutA(g_hMainWnd, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
        const double waited = NowMs() - sent;
        if (IsLongWorkRunning()) {
            r->polls++;
            if (waited > r->longest)
                r->longest = waited;
        }
        Sleep(2);
    }
    return 0;
}

// Runs save with the window polled; returns the longest unanswered stretch
// (ms), and the Cancel-to-end time in *cancelMs when asked for.
static double PollDuring(BOOL (*save)(const char* path), const char* path, LONG cancelAfterMs, double* cancelMs,
                         double* stopMs, BOOL* saved)
{
    s_workEndedAt = -1;
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, SeeWorkEndProc, NULL, GetCurrentThreadId());
    Responsiveness r = {};
    r.cancelAfterMs = cancelAfterMs;
    r.cancelledAt = -1;
    HANDLE thread = CreateThread(NULL, 0, PollWindowProc, &r, 0, NULL);
    *saved = save(path);
    const double end = NowMs();
    r.stop = 1;
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    if (hook)
        UnhookWindowsHookEx(hook);
    if (cancelMs)
        *cancelMs = r.cancelledAt >= 0 ? end - r.cancelledAt : -1;
    if (stopMs)
        *stopMs = r.cancelledAt >= 0 && s_workEndedAt >= 0 ? s_workEndedAt - r.cancelledAt : -1;
    printf("  %d polls\n", r.polls);
    return r.longest;
}

// The program's window while a 48-megapixel PNG is saved and a 24-frame
// animation of 12 megapixels is made, and Cancel during each.
static int RunResponsiveness(const char* folder)
{
    if (!StartWindows()) {
        printf("the program's windows did not start\n");
        return 1;
    }
    char path[MAX_PATH];
    double cancelMs = -1, stopMs = -1;
    BOOL saved = FALSE;

    // 1. A 48-megapixel PNG.
    HBITMAP picture = MakePicture(8000, 6000, 32);
    if (!picture || !OpenLoadedPicture(picture, FORMAT_PNG, 96, COLOR_NONE, NULL, "", GetCursor()))
        return 1;
    Pump();
    JoinPath(path, folder, "responsive.png");
    double longest = PollDuring(SavePicture, path, 0, NULL, NULL, &saved);
    Report("main window: longest unanswered, 48 MP PNG save", longest, 100, "target 100 ms");
    longest = PollDuring(SavePicture, path, 1000, &cancelMs, &stopMs, &saved);
    if (!saved && cancelMs >= 0) {
        Report("Cancel to the work's end: 48 MP PNG save", stopMs, 200, "target 200 ms");
        Report("Cancel to the save's return: 48 MP PNG save", cancelMs, 200, "target 200 ms");
    }
    DeleteFileA(path);

    // 2. 24 frames of 12 megapixels.
    picture = MakePicture(PICTURE_WIDTH, PICTURE_HEIGHT, 32);
    if (!picture || !OpenLoadedPicture(picture, FORMAT_PNG, 96, COLOR_NONE, NULL, "", GetCursor()))
        return 1;
    Pump();
    g_animation.frames = ANIMATION_FRAMES;
    g_animation.delay = 50;
    g_animation.loopCount = 0;
    JoinPath(path, folder, "responsive-anim.png");
    longest = PollDuring(SaveAnimation, path, 0, NULL, NULL, &saved);
    Report("main window: longest unanswered, 24 x 12 MP animation", longest, 100, "target 100 ms");
    longest = PollDuring(SaveAnimation, path, 1000, &cancelMs, &stopMs, &saved);
    if (!saved && cancelMs >= 0) {
        Report("Cancel to the work's end: 24 x 12 MP animation", stopMs, 200, "target 200 ms");
        Report("Cancel to the save's return: 24 x 12 MP animation", cancelMs, 200, "target 200 ms");
    }
    DeleteFileA(path);
    return s_messages ? 1 : 0;
}

// The progress rows alone: the overhead of a record on every save, and
// Cancel partway.
static int RunProgressFigures(const char* folder, int runs)
{
    HBITMAP picture32 = MakePicture(PICTURE_WIDTH, PICTURE_HEIGHT, 32);
    HBITMAP picture24 = MakePicture(PICTURE_WIDTH, PICTURE_HEIGHT, 24);
    if (!picture32 || !picture24)
        return 1;
    TimeProgressOverhead(folder, runs, picture32, "4000 x 3000, 32-bit");
    TimeProgressOverhead(folder, runs, picture24, "4000 x 3000, 24-bit");
    TimeCancels(folder, runs < 3 ? runs : 3, picture24);
    DeleteObject(picture32);
    DeleteObject(picture24);
    return 0;
}

int main(int argc, char** argv)
{
    int runs = 7;
    const char* markdown = NULL;
    BOOL codecs = TRUE;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i++) {
        if (lstrcmpA(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = atoi(argv[++i]);
        else if (lstrcmpA(argv[i], "--no-codecs") == 0)
            codecs = FALSE;
        else if (lstrcmpA(argv[i], "--markdown") == 0 && i + 1 < argc)
            markdown = argv[++i];
        else if (lstrcmpA(argv[i], "--make-scale") == 0 && i + 1 < argc)
            return MakeScalePicture(argv[i + 1]);
        else if (lstrcmpA(argv[i], "--scale-program") == 0 && i + 1 < argc)
            return RunScaleProgram(argv[i + 1]);
        else if (lstrcmpA(argv[i], "--scale-cli") == 0 && i + 1 < argc)
            return RunScaleCli(argv[i + 1]);
        else if (lstrcmpA(argv[i], "--make-batch") == 0 && i + 1 < argc)
            return MakeBatch(argv[i + 1]);
        else if (lstrcmpA(argv[i], "--batch-cli") == 0 && i + 2 < argc)
            return RunBatchCli(argv[i + 1], argv[i + 2]);
        else if (lstrcmpA(argv[i], "--summary") == 0 && i + 1 < argc)
            return RunSummary(argv[i + 1], markdown);
        else if (lstrcmpA(argv[i], "--png-sizes") == 0 && i + 1 < argc) {
            MeasurePngSizes(argv[i + 1]);
            return 0;
        }
        else if (lstrcmpA(argv[i], "--progress") == 0 && i + 1 < argc)
            return RunProgressFigures(argv[i + 1], runs);
        else if (lstrcmpA(argv[i], "--responsive") == 0 && i + 1 < argc)
            return RunResponsiveness(argv[i + 1]);
        else
            break;
    }
    if (i + 1 != argc) {
        fprintf(stderr, "usage: ondulor-bench [--runs N] [--markdown FILE] [--no-codecs] FOLDER\n"
                        "       ondulor-bench --make-scale FILE | --scale-program FILE | --scale-cli FILE\n"
                        "       ondulor-bench --make-batch FOLDER | --batch-cli INPUTS OUTPUTS\n"
                        "       ondulor-bench [--markdown FILE] --summary FOLDER\n"
                        "       ondulor-bench --png-sizes FOLDER\n"
                        "       ondulor-bench [--runs N] --progress FOLDER\n"
                        "       ondulor-bench --responsive FOLDER\n");
        return 64;
    }
    return RunFigures(argv[i], runs, markdown, codecs);
}
