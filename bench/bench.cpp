// ondulor-bench: how long the wave, the blend, the canvas and the codecs take
// on a photograph-sized picture, each next to one memcpy of the waved
// picture's bytes measured in the same run; and whether a 100-megapixel
// picture goes through the program and ondulor-cli, with the peak memory.
//
//   ondulor-bench [--runs N] [--markdown FILE] [--no-codecs] FOLDER
//                                                        the figures; files go to FOLDER
//   ondulor-bench --workers N ...                        any of these on N threads (default: one a core)
//   ondulor-bench --make-scale FILE                      writes a 10000 x 10000 picture
//   ondulor-bench --scale-program FILE                   opens, waves, shows, scrolls, saves it
//   ondulor-bench --scale-cli FILE                       the same through ondulor-cli
//   ondulor-bench --make-batch FOLDER                    writes the pictures of the batch row
//   ondulor-bench --batch-cli INPUTS OUTPUTS             one ondulor-cli call on every PNG of INPUTS
//   ondulor-bench [--markdown FILE] --summary FOLDER     the peers beside ours, and the targets
//   ondulor-bench --png-sizes FOLDER                     our PNG sizes against libpng's, alone
//   ondulor-bench [--runs N] --progress FOLDER           the progress record's cost and Cancel, alone
//   ondulor-bench [--runs N] --progress-overhead FOLDER  the progress record's cost alone
//   ondulor-bench [--runs N] --cancels FOLDER            Cancel partway alone
//
// The figures include animations: 24 frames of a 1024 x 768 photograph
// through ondulor-cli to GIF and APNG, the same frames left as PNG files in
// FOLDER\anim-frames for the peers to assemble, and 24 frames of the
// 12-megapixel picture to APNG with the peak memory.
//
// Every figure is the median of several runs. Nothing here is a test: the
// numbers are printed, not judged.

#include "bench/common.h"

// --- Modes ------------------------------------------------------------------------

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
    if (codecs) {
        TimeCodecs(folder, codecRuns, picture32, baselineH);
        MeasurePngSizes(folder);
    }

    // Reporting progress against none, on every save; Cancel partway.
    if (codecs) {
        TimeProgressOverhead(folder, runs);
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

// The progress rows alone: the overhead of a record on every save, and
// Cancel partway (which: "both", "overhead" or "cancels").
static int RunProgressFigures(const char* folder, int runs, const char* which)
{
    if (lstrcmpA(which, "cancels") != 0)
        TimeProgressOverhead(folder, runs);
    if (lstrcmpA(which, "overhead") != 0) {
        HBITMAP picture24 = MakePicture(PICTURE_WIDTH, PICTURE_HEIGHT, 24);
        if (!picture24)
            return 1;
        TimeCancels(folder, runs < 3 ? runs : 3, picture24);
        DeleteObject(picture24);
    }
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
        else if (lstrcmpA(argv[i], "--workers") == 0 && i + 1 < argc)
            SetWorkerCount(atoi(argv[++i]));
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
            return RunProgressFigures(argv[i + 1], runs, "both");
        else if (lstrcmpA(argv[i], "--progress-overhead") == 0 && i + 1 < argc)
            return RunProgressFigures(argv[i + 1], runs, "overhead");
        else if (lstrcmpA(argv[i], "--cancels") == 0 && i + 1 < argc)
            return RunProgressFigures(argv[i + 1], runs, "cancels");
        else if (lstrcmpA(argv[i], "--responsive") == 0 && i + 1 < argc)
            return RunResponsiveness(argv[i + 1]);
        else
            break;
    }
    if (i + 1 != argc) {
        fprintf(stderr, "usage: ondulor-bench [--workers N] [--runs N] [--markdown FILE] [--no-codecs] FOLDER\n"
                        "       ondulor-bench --make-scale FILE | --scale-program FILE | --scale-cli FILE\n"
                        "       ondulor-bench --make-batch FOLDER | --batch-cli INPUTS OUTPUTS\n"
                        "       ondulor-bench [--markdown FILE] --summary FOLDER\n"
                        "       ondulor-bench --png-sizes FOLDER\n"
                        "       ondulor-bench [--runs N] --progress FOLDER | --progress-overhead FOLDER | --cancels FOLDER\n"
                        "       ondulor-bench --responsive FOLDER\n");
        return 64;
    }
    return RunFigures(argv[i], runs, markdown, codecs);
}
