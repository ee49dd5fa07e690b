// The engine rows: the memcpy baseline, the wave, the blend and the codecs,
// each timed in this process on the generated photograph; what a progress
// record costs a save, and how soon a Cancel ends one.
#include "bench/common.h"

static const COLORREF GIF_TRANSPARENT = 0x00FF00FF;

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
double MemcpyInto(int runs, HBITMAP picture, BOOL fresh)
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

HBITMAP WaveOnce(HBITMAP source, BOOL vertical)
{
    Wave wave = BenchWave(source, vertical);
    return WaveBitmap(source, wave.amplitude, wave.wavelength, wave.phase, wave.vertical);
}

// A new picture each run (into = FALSE), or each run written into the
// picture of the run before the last, two runs first untimed so that both
// pictures exist.
double TimeWave(int runs, HBITMAP source, BOOL vertical, BOOL into)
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
double TimeBlend(int runs, HBITMAP waved, int destinationBits)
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


// Each codec saves the 32-bit picture into folder, and loads it again when it
// can (JPEG has no alpha and drops it).
void TimeCodecs(const char* folder, int codecRuns, HBITMAP picture32, double baselineH)
{
    for (size_t i = 0; i < sizeof CODEC_CASES / sizeof CODEC_CASES[0]; i++) {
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
}

// --- Progress and Cancel ---------------------------------------------------------

// What reporting into a progress record costs a save, and how soon a Cancel
// ends one. Saves with and without a record take turns, so that both see
// the same load of the machine.
void TimeProgressOverhead(const char* folder, int runs, HBITMAP picture, const char* kind)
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

void TimeCancels(const char* folder, int runs, HBITMAP picture12)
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
