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

// Every saver, as the overhead and Cancel rows name them.
struct ProgressSave {
    ImageFormat format;
    const char* name;
    const char* file;
    GifColours colours;
    BOOL dither;       // GIF with best colours
    BOOL progressive;  // JPEG
};

static const ProgressSave PROGRESS_SAVES[] = {
    {FORMAT_BMP, "SaveBmpFile", "progress.bmp"},
    {FORMAT_GIF, "SaveGifFile", "progress.gif"},
    {FORMAT_GIF, "SaveGifFile, best colours", "progress-best.gif", GIF_COLOURS_BEST},
    {FORMAT_GIF, "SaveGifFile, best colours, dithered", "progress-dither.gif", GIF_COLOURS_BEST, TRUE},
    {FORMAT_JPEG, "SaveJpegFile", "progress.jpg"},
    {FORMAT_JPEG, "SaveJpegFile, progressive", "progress-p.jpg", GIF_COLOURS_FAST, FALSE, TRUE},
    {FORMAT_PNG, "SavePngFile", "progress.png"},
    {FORMAT_TIFF, "SaveTiffFile", "progress.tif"},
};

static BOOL SaveForProgress(const ProgressSave* save, const char* path, HBITMAP picture)
{
    SaveSettings settings = ProgramSaveSettings(96, GIF_TRANSPARENT);
    settings.colours = save->colours;
    settings.dither = save->dither;
    settings.progressive = save->progressive;
    return SavePictureFile(save->format, path, picture, &settings);
}

// The time of one save, with a progress record or without.
static double TimeOneSave(const ProgressSave* save, const char* path, HBITMAP picture, BOOL record)
{
    CodecProgress progress = {};
    if (record)
        SetThreadCodecProgress(&progress);
    const double start = NowMs();
    SaveForProgress(save, path, picture);
    const double ms = NowMs() - start;
    SetThreadCodecProgress(NULL);
    if (record && progress.done != progress.total)
        printf("%s reported %ld of %ld\n", save->name, progress.done, progress.total);
    return ms;
}

// What reporting into a progress record costs each save, over several kinds
// of picture. Saves with and without a record run in pairs, which of the two
// goes first taking turns, so that both see the same load of the machine.
// Each kind's median ratio of its pairs is printed; the row of a saver is
// the median ratio of all its pairs, of every kind (a kind's pairs fewer
// the longer its save takes), and its time the 4000 x 3000 photograph's.
void TimeProgressOverhead(const char* folder, int runs)
{
    HBITMAP kinds[16];
    const char* kindNames[16];
    int kindCount = 0;
    kinds[kindCount] = MakePicture(PICTURE_WIDTH, PICTURE_HEIGHT, 32);
    kindNames[kindCount++] = "photograph 4000 x 3000, 32-bit";
    kinds[kindCount] = MakePicture(PICTURE_WIDTH, PICTURE_HEIGHT, 24);
    kindNames[kindCount++] = "photograph 4000 x 3000, 24-bit";
    for (int k = 0; k < PictureKindCount() && kindCount < 16; k++) {
        kinds[kindCount] = MakePictureKind(k);
        kindNames[kindCount++] = PictureKindName(k);
    }
    const int leastPairs = runs < 15 ? 15 : runs > MAX_RUNS ? MAX_RUNS : runs;
    printf("Progress record against none: median ratio of %d to %d interleaved pairs a kind of picture\n",
           leastPairs, MAX_RUNS);
    static double all[16 * MAX_RUNS];  // every pair of a saver
    for (const ProgressSave& save : PROGRESS_SAVES) {
        char path[MAX_PATH];
        JoinPath(path, folder, save.file);
        int pooled = 0;
        double photograph = 0;
        for (int k = 0; k < kindCount; k++) {
            if (!kinds[k])
                continue;
            // Once, to warm the file and the caches; a quick save runs more
            // pairs, about two seconds of them, for as steady a figure.
            double ratios[MAX_RUNS], without[MAX_RUNS];
            const double once = TimeOneSave(&save, path, kinds[k], TRUE);
            int pairs = once > 0 ? (int)(1000 / once) : MAX_RUNS;
            pairs = pairs < leastPairs ? leastPairs : pairs > MAX_RUNS ? MAX_RUNS : pairs;
            for (int r = 0; r < pairs; r++) {
                double a, b;
                if (r & 1) {
                    a = TimeOneSave(&save, path, kinds[k], TRUE);
                    b = TimeOneSave(&save, path, kinds[k], FALSE);
                } else {
                    b = TimeOneSave(&save, path, kinds[k], FALSE);
                    a = TimeOneSave(&save, path, kinds[k], TRUE);
                }
                ratios[r] = all[pooled++] = b > 0 ? a / b : 1;
                without[r] = b;
            }
            qsort(ratios, pairs, sizeof(double), CompareDoubles);
            qsort(without, pairs, sizeof(double), CompareDoubles);
            if (k == 0)
                photograph = without[pairs / 2];
            printf("  %-38s %-42s %9.2f ms  %6.3f x  (%d pairs)\n", save.name, kindNames[k], without[pairs / 2],
                   ratios[pairs / 2], pairs);
        }
        fflush(stdout);
        if (!pooled)
            continue;
        qsort(all, pooled, sizeof(double), CompareDoubles);
        printf("  %s: %.3f x over every kind's %d pairs\n", save.name, all[pooled / 2], pooled);
        char figure[100];
        wsprintfA(figure, "progress record: %s", save.name);
        Report(figure, photograph * all[pooled / 2], photograph, "without a record (every kind's pairs)");
        DeleteFileA(path);
    }
    for (int k = 0; k < kindCount; k++)
        if (kinds[k])
            DeleteObject(kinds[k]);
}

// Work on a thread of its own, cancelled when it is a third of the way.
struct CancelledWork {
    CodecProgress progress;
    BOOL (*work)(void* context);
    void* context;
    BOOL done;
    DWORD error;
};

static DWORD WINAPI CancelledWorkProc(void* context)
{
    CancelledWork* c = (CancelledWork*)context;
    SetThreadCodecProgress(&c->progress);
    SetLastError(0);
    c->done = c->work(c->context);
    c->error = GetLastError();
    SetThreadCodecProgress(NULL);
    return 0;
}

// Milliseconds from the Cancel to the end of the work; -1 when it was not
// cancelled. The Cancel comes when the work is a third of the way, or, when
// afterMs is not negative, that long after the work has said its whole
// (*firstPieceMs, when given, receives how long after that the first piece
// was done, and the work then runs uncancelled).
static double TimeCancel(BOOL (*work)(void* context), void* context, double afterMs = -1,
                         double* firstPieceMs = NULL)
{
    CancelledWork c = {};
    c.work = work;
    c.context = context;
    HANDLE thread = CreateThread(NULL, 0, CancelledWorkProc, &c, 0, NULL);
    if (!thread)
        return -1;
    double cancelled = -1, started = -1;
    while (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
        const LONG total = c.progress.total, done = c.progress.done;
        if (total > 0 && started < 0)
            started = NowMs();
        if (firstPieceMs) {
            if (started >= 0 && done > 0) {
                *firstPieceMs = NowMs() - started;
                break;
            }
        } else if (afterMs >= 0 ? started >= 0 && NowMs() - started >= afterMs
                                : total > 0 && (long long)done * 3 >= total) {
            cancelled = NowMs();
            InterlockedExchange(&c.progress.cancel, 1);
            break;
        }
        YieldProcessor();
    }
    WaitForSingleObject(thread, INFINITE);
    const double ms = NowMs() - cancelled;
    CloseHandle(thread);
    return cancelled >= 0 && !c.done && c.error == ERROR_CANCELLED ? ms : -1;
}

struct CancelJob {
    char path[MAX_PATH];
    HBITMAP picture;
    ImageFormat format;
    const ProgressSave* save;  // a still picture's saver
};

static BOOL SaveStillForCancel(void* context)
{
    CancelJob* job = (CancelJob*)context;
    return SaveForProgress(job->save, job->path, job->picture);
}

static BOOL LoadForCancel(void* context)
{
    CancelJob* job = (CancelJob*)context;
    float dpi = 0;
    COLORREF transparent = COLOR_NONE;
    HBITMAP loaded = LoadPictureFile(job->format, job->path, &dpi, &transparent);
    if (!loaded)
        return FALSE;
    DeleteObject(loaded);
    return TRUE;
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

// runs cancelled runs of the work: the median and the slowest as two rows.
static void ReportCancels(int runs, BOOL (*work)(void* context), CancelJob* job, const char* what,
                          double afterMs = -1)
{
    double times[MAX_RUNS];
    int good = 0;
    for (int r = 0; r < runs; r++) {
        const double ms = TimeCancel(work, job, afterMs);
        if (ms >= 0)
            times[good++] = ms;
    }
    if (!good) {
        printf("%s was not cancelled\n", what);
        return;
    }
    qsort(times, good, sizeof(double), CompareDoubles);
    char figure[100];
    wsprintfA(figure, "Cancel to the end: %s", what);
    Report(figure, times[good / 2], 0, "");
    wsprintfA(figure, "Cancel to the end, slowest: %s", what);
    Report(figure, times[good - 1], 0, "");
}

void TimeCancels(const char* folder, int runs, HBITMAP picture12)
{
    CancelJob job;
    const int n = runs < MAX_RUNS ? runs : MAX_RUNS;

    // 1. Every saver on a 48-megapixel picture, over the file it wrote
    //    before; then a load of that file.
    static const struct {
        const char* save;  // of PROGRESS_SAVES
        const char* load;  // NULL: the file is not loaded
    } kStills[] = {
        {"SaveBmpFile", "LoadBmpFile"},
        {"SaveGifFile", "LoadGifFile"},
        {"SaveGifFile, best colours", NULL},
        {"SaveGifFile, best colours, dithered", NULL},
        {"SaveJpegFile", "LoadJpegFile"},
        {"SaveJpegFile, progressive", "LoadJpegFile, progressive"},
        {"SavePngFile", "LoadPngFile"},
        {"SaveTiffFile", "LoadTiffFile"},
    };
    job.picture = MakePicture(8000, 6000, 32);
    if (!job.picture)
        printf("cannot make the 48-megapixel picture\n");
    for (const auto& still : kStills) {
        if (!job.picture)
            break;
        job.save = NULL;
        for (const ProgressSave& save : PROGRESS_SAVES)
            if (lstrcmpA(save.name, still.save) == 0)
                job.save = &save;
        if (!job.save)
            continue;
        job.format = job.save->format;
        JoinPath(job.path, folder, job.save->file);
        if (!SaveForProgress(job.save, job.path, job.picture)) {
            printf("%s of 8000 x 6000 failed\n", still.save);
            continue;
        }
        char what[100];
        wsprintfA(what, "%s, 8000 x 6000", still.save);
        ReportCancels(n, SaveStillForCancel, &job, what);
        if (job.format == FORMAT_GIF) {
            // A GIF's first third is its palette, done at once: cancelled
            // again halfway through the colour passes before it.
            double palette = -1;
            TimeCancel(SaveStillForCancel, &job, -1, &palette);
            printf("  %s: the palette took %.0f ms\n", still.save, palette);
            wsprintfA(what, "%s, 8000 x 6000, colour passes", still.save);
            if (palette > 0)
                ReportCancels(n, SaveStillForCancel, &job, what, palette / 2);
        }
        if (still.load) {
            wsprintfA(what, "%s, 8000 x 6000", still.load);
            ReportCancels(n, LoadForCancel, &job, what);
        }
        DeleteFileA(job.path);
    }

    // 2. A load of a 48-megapixel interlaced PNG, which libpng wrote.
    JoinPath(job.path, folder, "cancel-interlaced.png");
    job.format = FORMAT_PNG;
    if (job.picture && SaveInterlacedPng(job.path, job.picture))
        ReportCancels(n, LoadForCancel, &job, "LoadPngFile, interlaced, 8000 x 6000");
    else if (job.picture)
        printf("the interlaced PNG could not be written\n");
    DeleteFileA(job.path);
    if (job.picture)
        DeleteObject(job.picture);

    // 3. 24 frames of the 12-megapixel picture, APNG and GIF.
    static const struct {
        ImageFormat format;
        const char* file;
        const char* what;
    } kAnimations[] = {
        {FORMAT_PNG, "cancel-anim.png", "APNG of 24 frames, 12 MP"},
        {FORMAT_GIF, "cancel-anim.gif", "GIF of 24 frames, 12 MP"},
    };
    for (const auto& animation : kAnimations) {
        job.picture = picture12;
        job.format = animation.format;
        JoinPath(job.path, folder, animation.file);
        ReportCancels(n, SaveAnimationForCancel, &job, animation.what);
        DeleteFileA(job.path);
    }
}
