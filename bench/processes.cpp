// The whole-process rows: ondulor-cli run as a program of its own, for the
// animations, the 100-megapixel picture and the batch, with its peak memory;
// and the pictures those runs read.
#include "bench/common.h"

// --- Animations -------------------------------------------------------------------

// ondulor-cli's animations, whole process: 24 frames of a 1024 x 768
// photograph to GIF and to APNG, timed; the frames it holds left as PNG
// files f00.png to f23.png for the peers; then 24 frames of the large 24-bit
// picture to APNG once, with its peak memory in frames of that picture.
void TimeAnimations(const char* folder, int runs, double baseline, const char* largeInput)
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

// Writes the 100-megapixel picture: 32 bits with transparency as PNG, 24
// bits for any other extension's format.
int MakeScalePicture(const char* path)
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

// ondulor-cli on the very large picture, to PNG and to BMP.
int RunScaleCli(const char* path)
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
int MakeBatch(const char* folder)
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
int RunBatchCli(const char* inputFolder, const char* outputFolder)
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
