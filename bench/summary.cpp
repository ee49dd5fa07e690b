// The figures of a run kept in text files, and the summary of the run: the
// peers beside ondulor-cli, whole process against whole process on the same
// files, the size of our PNG against ImageMagick's, and the targets.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/pngsize.h"
#include "bench/summary.h"

// --- Recording ----------------------------------------------------------------

static char s_recordPath[MAX_PATH];

// Chooses where RecordFigure writes; a null path turns recording off. The path is copied, so the
// caller's string need not outlive the call.
void SetRecordFile(const char* path, int append)
{
    s_recordPath[0] = '\0';
    if (!path)
        return;
    lstrcpynA(s_recordPath, path, sizeof s_recordPath);
    // Opening for writing empties the file, so that figures of an earlier run do not mix with this
    // one's. With append set, they stay and new rows follow them.
    if (!append) {
        FILE* file = fopen(s_recordPath, "w");
        if (file)
            fclose(file);
    }
}

// Opens and closes the file for each figure, so the rows already recorded survive if the program
// stops halfway. Without a file the figure is dropped silently.
void RecordFigure(const char* name, double ms, double ratio, const char* against)
{
    if (!s_recordPath[0])
        return;
    FILE* file = fopen(s_recordPath, "a");
    if (!file)
        return;
    // One row is four fields parted by tabs, the form LoadTable splits again, so name and against
    // must hold no tab or line break. Two decimals keep a count of bytes whole: 51200 is written
    // as 51200.00.
    fprintf(file, "%s\t%.2f\t%.2f\t%s\n", name, ms, ratio, against);
    fclose(file);
}

// --- Reading ------------------------------------------------------------------

static const int MAX_ROWS = 256;

// One recorded figure. The numbers are not always a time and a ratio: ms can also hold bytes, a
// number of runs or a number of frames, as the figure's name tells.
struct Row {
    // Holds 99 characters; LoadTable cuts a longer name, and a search for the full name would then
    // miss it.
    char name[100];
    double ms;
    double ratio;
    char against[40];
};

// About 20 kilobytes, which is why the functions that load tables keep them static and off the
// stack.
struct Table {
    Row rows[MAX_ROWS];
    int count;
};

static void ChopLine(char* line)
{
    // Takes off both characters of a Windows line end, so that the last field does not carry a
    // carriage return into a comparison or the printed text.
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
}

// Reads a file of recorded figures; a missing file is an empty table.
static void LoadTable(const char* path, Table* table)
{
    table->count = 0;
    FILE* file = fopen(path, "r");
    if (!file)
        return;
    char line[256];
    // The count is tested before a line is read, so rows past MAX_ROWS are left unread and cannot
    // overrun the table.
    while (table->count < MAX_ROWS && fgets(line, sizeof line, file)) {
        ChopLine(line);
        // The line is split in place: each tab becomes a terminator and the next field starts
        // behind it. "SaveTiffFile, 150.00, 0.00, bytes", with tabs for the commas, gives four
        // strings inside line. Once a tab is missing, the remaining fields stay NULL.
        char* fields[4] = {line, NULL, NULL, NULL};
        for (int i = 1; i < 4; i++) {
            char* tab = fields[i - 1] ? strchr(fields[i - 1], '\t') : NULL;
            if (tab) {
                *tab = '\0';
                fields[i] = tab + 1;
            }
        }
        // A row needs a name and a number; blank lines and lines without a tab are skipped. The
        // other two fields may be absent and then read as 0 and an empty text.
        if (!fields[1] || !line[0])
            continue;
        Row* row = &table->rows[table->count++];
        lstrcpynA(row->name, fields[0], sizeof row->name);
        row->ms = atof(fields[1]);
        row->ratio = fields[2] ? atof(fields[2]) : 0;
        lstrcpynA(row->against, fields[3] ? fields[3] : "", sizeof row->against);
    }
    fclose(file);
}

// Gives the first row of that name, so after appended runs the oldest figure wins. NULL means not
// measured, which callers must test. The pointer leads into the table and holds until the table is
// loaded again.
static const Row* FindRow(const Table* table, const char* name)
{
    for (int i = 0; i < table->count; i++)
        if (lstrcmpA(table->rows[i].name, name) == 0)
            return &table->rows[i];
    return NULL;
}

// What a PNG file holds: its size, the bytes of its IDAT chunks, and the
// compression level the zlib header of its first IDAT declares (0 fastest,
// 1 fast, 2 default, which is level 6, 3 maximum).
struct PngFacts {
    BOOL ok;
    LONGLONG bytes;
    LONGLONG idatBytes;
    // Stays -1 when no IDAT with a zlib header was read.
    int zlibLevel;
};

// PNG stores its lengths with the highest byte first: 00 00 20 00 is 8192. The casts come before
// the shifts because a byte of 128 or more shifted by 24 would overflow an int.
static DWORD BigEndian(const BYTE* p)
{
    return ((DWORD)p[0] << 24) | ((DWORD)p[1] << 16) | ((DWORD)p[2] << 8) | p[3];
}

// Walks from chunk header to chunk header and jumps over the contents, so nothing is decompressed
// and no checksum is tested. ok says that the signature matched, not that the picture can be
// decoded.
static PngFacts ReadPngFacts(const char* path)
{
    PngFacts facts = {FALSE, 0, 0, -1};
    FILE* file = fopen(path, "rb");
    if (!file)
        return facts;
    BYTE signature[8];
    if (fread(signature, 1, 8, file) == 8 && memcmp(signature, "\x89PNG\r\n\x1a\n", 8) == 0) {
        facts.ok = TRUE;
        facts.bytes = 8;
        BYTE head[8];
        while (fread(head, 1, 8, file) == 8) {
            DWORD length = BigEndian(head);
            // Besides its data a chunk has 4 bytes of length, 4 of type and 4 of checksum. After
            // the 8-byte signature, an IHDR of 13 bytes brings the total to 33.
            facts.bytes += 12 + (LONGLONG)length;
            if (memcmp(head + 4, "IDAT", 4) == 0) {
                // The zlib stream runs on through the IDAT chunks, so its header stands in the
                // first one alone; idatBytes is still 0 just there.
                if (facts.idatBytes == 0 && length >= 2) {
                    BYTE zlib[2];
                    if (fread(zlib, 1, 2, file) != 2)
                        break;
                    // The top two bits of the second header byte tell the level: 0x9C >> 6 is 2.
                    facts.zlibLevel = zlib[1] >> 6;
                    // These two bytes are already read, so the jump below must be shorter by them.
                    // For a chunk of 8192 bytes, idatBytes gets 2 + 8190 and the jump covers 8190
                    // plus the checksum.
                    length -= 2;
                    facts.idatBytes += 2;
                }
                facts.idatBytes += length;
            }
            // Passes the rest of the data and the checksum. IEND closes a PNG, so bytes behind it
            // are not counted.
            if (fseek(file, (long)length + 4, SEEK_CUR) != 0 || memcmp(head + 4, "IEND", 4) == 0)
                break;
        }
    }
    fclose(file);
    return facts;
}

// The header has room for four values where zlib has ten levels, so a name can give just the range
// in which the level lies.
static const char* ZlibLevelName(int level)
{
    switch (level) {
    case 0: return "zlib level 0-1";
    case 1: return "zlib level 2-5";
    case 2: return "zlib level 6";
    case 3: return "zlib level 7-9";
    default: return "zlib level unknown";
    }
}

// --- Targets ------------------------------------------------------------------

// The targets of the benchmark. SaveTiffFile is held against the figure of
// the single-threaded saver, recorded in the run of 2026-12-22 that README
// showed (15 cores, median of 7): that code is not built here, so it is not
// timed again.
static const double KEYSTROKE_MAX_RATIO = 3.0;
static const double WAVE_MAX_RATIO = 2.0;
static const double PNG_MIN_SPEEDUP = 5.0;
// Smooth edges: the keystroke against the whole-pixel one at the defaults
// and at amplitude 10 %, wavelength 2 %; ondulor-cli's smooth wave to PNG
// against the peers' own default (bilinear) wave.
static const double SMOOTH_KEYSTROKE_MAX_RATIO = 2.0;
static const double SMOOTH_STEEP_KEYSTROKE_MAX_RATIO = 3.0;
static const double SMOOTH_PNG_MIN_SPEEDUP = 5.0;
static const double PNG_MAX_LARGER = 0.03;
static const double PNG_MAX_RATIO_TO_LIBPNG = 1.01;
static const double WAVE_BMP_MIN_SPEEDUP = 3.0;
static const double GIF_MIN_SPEEDUP = 5.0;
static const double BEST_GIF_MIN_SPEEDUP = 1.0;  // faster than the faster peer's default GIF
static const double BEST_GIF_MAX_RATIO = 2.0;    // the best-colours save against SaveGifFile
// With a speedup of at least 4 this asks for 187.00 ms or less.
static const double TIFF_SAVE_BEFORE_MS = 748.01;
static const double TIFF_MIN_SPEEDUP = 4.0;
// Milliseconds by the clock and not a ratio, so the verdict depends on the machine and its load.
static const double SCALE_KEYSTROKE_MAX_MS = 250.0;
// The paint at 25 %, which averages 16 picture pixels for each screen pixel,
// is held against the paint at 100 % of the same run: before it averaged, the
// paint at 25 % cost what the paint at 100 % costs (5.45 and 5.59 ms in the
// run of 2026-12-25, 15 cores, median of 11), and the paint at 100 % is
// unchanged, so it is that figure measured under this run's load.
static const double PAINT25_MAX_RATIO = 2.0;
static const double SCALE_PNG_SAVE_MAX_MS = 5000.0;
static const double ANIMATION_MIN_SPEEDUP = 5.0;
// Peak memory counted in frames of the animation, not in bytes.
static const double ANIMATION_MAX_FRAMES_HELD = 5.0;

enum { NOT_MEASURED = -1, NOT_MET = 0, MET = 1 };

static const char* StateName(int state)
{
    return state == MET ? "met" : state == NOT_MET ? "NOT MET" : "not measured";
}

// The running counts and the optional report, passed to each function that judges a target, so
// that the closing line adds up the verdicts of them all.
struct Verdicts {
    int met, notMet, unmeasured;
    FILE* markdown;
};

// Prints, reports and counts one target. The printed verdict and the count come from the same
// state, so they cannot disagree. The text goes through %s, so a percent sign in it is printed as
// it stands.
static void Target(Verdicts* v, const char* text, int state)
{
    printf("  %-12s %s\n", StateName(state), text);
    if (v->markdown)
        fprintf(v->markdown, "- %s: %s\n", state == MET ? "met" : state == NOT_MET ? "**not met**" : "not measured",
                text);
    if (state == MET)
        v->met++;
    else if (state == NOT_MET)
        v->notMet++;
    else
        v->unmeasured++;
}

// A figure's ratio to the memcpy baseline, at most limit.
static void RatioTarget(Verdicts* v, const Table* ours, const char* label, const char* name, double limit)
{
    char text[300];
    const Row* row = FindRow(ours, name);
    if (!row) {
        // wsprintfA knows no floating-point formats, hence the cast; the limits passed here are
        // whole numbers. The measured text below needs sprintf for its decimals.
        wsprintfA(text, "%s: at most %d x memcpy", label, (int)limit);
        Target(v, text, NOT_MEASURED);
        return;
    }
    sprintf(text, "%s: at most %.0f x memcpy; %.2f x (%.2f ms)", label, limit, row->ratio, row->ms);
    // The recorded ratio is judged as it was read, with two decimals, and the limit itself counts
    // as met.
    Target(v, text, row->ratio <= limit ? MET : NOT_MET);
}

// --- Progress and Cancel ------------------------------------------------------------

// A save that reports into a progress record costs at most 2 % more than one
// without; a Cancel ends the work within 200 ms.
static const double PROGRESS_MAX_OVERHEAD = 1.02;
static const double CANCEL_MAX_MS = 200.0;

static void ProgressTargets(Verdicts* v, const Table* ours)
{
    // Every saver's row and every Cancel's slowest, whichever were measured.
    static const char kOverhead[] = "progress record: ";
    static const char kCancel[] = "Cancel to the end, slowest: ";
    char text[300];
    int overheads = 0, cancels = 0;
    for (int i = 0; i < ours->count; i++) {
        const Row* row = &ours->rows[i];
        if (strncmp(row->name, kOverhead, sizeof kOverhead - 1) == 0) {
            sprintf(text, "%s with a progress record at most %.0f %% slower than without; %+.1f %% (%.2f ms)",
                    row->name + sizeof kOverhead - 1, (PROGRESS_MAX_OVERHEAD - 1) * 100, (row->ratio - 1) * 100,
                    row->ms);
            Target(v, text, row->ratio <= PROGRESS_MAX_OVERHEAD ? MET : NOT_MET);
            overheads++;
        } else if (strncmp(row->name, kCancel, sizeof kCancel - 1) == 0) {
            sprintf(text, "%s: at most %.0f ms; %.1f ms", row->name, CANCEL_MAX_MS, row->ms);
            Target(v, text, row->ms <= CANCEL_MAX_MS ? MET : NOT_MET);
            cancels++;
        }
    }
    if (!overheads)
        Target(v, "every save with a progress record at most 2 % slower than without", NOT_MEASURED);
    if (!cancels)
        Target(v, "Cancel to the end of every load and save: at most 200 ms", NOT_MEASURED);
}

// --- Animations ---------------------------------------------------------------------

// ondulor-cli's animation against one peer assembling the same frames.
struct AnimationJob {
    const char* label;
    const char* ours;     // the figure of bench.exe
    const char* peer;     // the figure scripts/bench times natively
    const char* peerName;
    const char* ourFile;  // in the folder
    const char* peerFile;
    BOOL apng;            // the file whose size is held against the peer's
};

// The figure names are search keys: they must match the names in the record files letter for
// letter, or the target reads "not measured".
static const AnimationJob ANIMATION_JOBS[] = {
    {"24 frames to GIF", "whole process: ondulor-cli, 24 frames to GIF",
     "whole process: ImageMagick, 24 PNG frames to GIF", "ImageMagick", "anim-out.gif", "peer-imagemagick-anim.gif", FALSE},
    {"24 frames to APNG", "whole process: ondulor-cli, 24 frames to APNG",
     "whole process: ffmpeg, 24 PNG frames to APNG", "ffmpeg", "anim-out.png", "peer-ffmpeg-anim.png", TRUE},
};

// -1 tells a missing file from an empty one; the APNG comparison asks for sizes above 0.
static LONGLONG SizeOfFile(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return -1;
    return ((LONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// Declared ahead because SummarizeAnimations uses it before its definition.
static void JoinPath(char* out, const char* folder, const char* name);

// The animations beside their peers, their sizes, what ffmpeg made of our
// APNG, and their targets.
static void SummarizeAnimations(const char* folder, const Table* ours, const Table* peers, Verdicts* v)
{
    char path[MAX_PATH], text[400];
    LONGLONG apng = -1, ffmpegApng = -1;
    for (const AnimationJob& job : ANIMATION_JOBS) {
        const Row* o = FindRow(ours, job.ours);
        const Row* peer = FindRow(peers, job.peer);
        JoinPath(path, folder, job.ourFile);
        LONGLONG ourBytes = SizeOfFile(path);
        JoinPath(path, folder, job.peerFile);
        LONGLONG peerBytes = SizeOfFile(path);
        // Kept before the times are tested, so the two APNG files can still be compared when a
        // timing is missing.
        if (job.apng) {
            apng = ourBytes;
            ffmpegApng = peerBytes;
        }
        // Both times are needed, and ours must be above 0 because it is the divisor.
        if (!o || !peer || o->ms <= 0) {
            sprintf(text, "%s, whole process: at least %.0f x faster than %s assembling the frames", job.label,
                    ANIMATION_MIN_SPEEDUP, job.peerName);
            Target(v, text, NOT_MEASURED);
            continue;
        }
        // The peer's time over ours, so more than 1 means ondulor-cli is faster: 900 ms against
        // 150 ms is 6, which meets the limit of 5.
        const double speedup = peer->ms / o->ms;
        sprintf(text, "%s, whole process: at least %.0f x faster than %s assembling the frames; %.2f ms / "
                      "ondulor-cli %.2f ms = %.2f x; files %lld bytes (%s) and %lld bytes (ondulor-cli)",
                job.label, ANIMATION_MIN_SPEEDUP, job.peerName, peer->ms, o->ms, speedup, peerBytes, job.peerName,
                ourBytes);
        Target(v, text, speedup >= ANIMATION_MIN_SPEEDUP ? MET : NOT_MET);
    }
    // A missing file left -1 here, and the target then counts as not measured instead of as a win.
    // Files of equal size meet it.
    if (apng > 0 && ffmpegApng > 0) {
        sprintf(text, "APNG no larger than ffmpeg's; ondulor-cli's %lld bytes against %lld bytes, %+.2f %%", apng,
                ffmpegApng, ((double)apng / (double)ffmpegApng - 1) * 100);
        Target(v, text, apng <= ffmpegApng ? MET : NOT_MET);
    } else {
        Target(v, "APNG no larger than ffmpeg's", NOT_MEASURED);
    }

    // ffmpeg as a second reader: every frame of our APNG decoded to the
    // pixels of its PNG file.
    JoinPath(path, folder, "anim-ffmpeg.tsv");
    // Static for its size alone; LoadTable sets the count back to 0 on each call.
    static Table decoded;
    LoadTable(path, &decoded);
    const Row* read = FindRow(&decoded, "ffmpeg decodes ondulor-cli's APNG");
    if (read) {
        sprintf(text, "ffmpeg decodes ondulor-cli's APNG to the 24 frames; %d frames decoded, %d equal to their "
                      "PNG files",
                (int)read->ms, (int)read->ratio);
        // In this row ms is the number of frames decoded and ratio the number equal to their PNG
        // files; both must be 24, so a missing frame fails the target as a wrong one does.
        Target(v, text, (int)read->ms == 24 && (int)read->ratio == 24 ? MET : NOT_MET);
    } else {
        Target(v, "ffmpeg decodes ondulor-cli's APNG to the 24 frames", NOT_MEASURED);
    }

    // The large animation's memory.
    const Row* held = NULL;
    // The rest of the name varies with the frame size, so the row is found by its beginning:
    // strstr must find the text at the very start. The first such row ends the loop.
    for (int i = 0; i < ours->count && !held; i++)
        if (strstr(ours->rows[i].name, "APNG of 24 frames of ") == ours->rows[i].name)
            held = &ours->rows[i];
    if (held) {
        sprintf(text, "%s: at most %.0f; %.2f", held->name, ANIMATION_MAX_FRAMES_HELD, held->ms);
        // ms holds the peak memory in frames here.
        Target(v, text, held->ms <= ANIMATION_MAX_FRAMES_HELD ? MET : NOT_MET);
    } else {
        Target(v, "APNG of 24 frames of 12 megapixels: peak memory at most 5 frames", NOT_MEASURED);
    }
}

// --- The batch ---------------------------------------------------------------------

// A folder through one ondulor-cli call against GraphicsMagick once per
// picture on every core: its least speedup.
struct BatchJob {
    const char* pictures;  // as scripts/bench names the row
    double minSpeedup;
};

static const BatchJob BATCH_JOBS[] = {
    {"200 pictures of 640 x 480", 4.0},
    {"20 pictures of 4000 x 3000", 2.0},
};
static const double BATCH_BUDGET_MB = 1024.0;  // ondulor-cli's memory budget of a batch

// The batch rows of scripts/bench (batch.tsv: ondulor-cli's median and peak
// pagefile usage in MB, the peers' medians) and their targets.
static void SummarizeBatch(const char* folder, Verdicts* v)
{
    char path[MAX_PATH], name[200], text[400];
    JoinPath(path, folder, "batch.tsv");
    static Table batch;
    LoadTable(path, &batch);
    for (const BatchJob& job : BATCH_JOBS) {
        sprintf(name, "batch of %s: ondulor-cli", job.pictures);
        const Row* ours = FindRow(&batch, name);
        sprintf(name, "batch of %s: GraphicsMagick on every core", job.pictures);
        const Row* gm = FindRow(&batch, name);
        if (!ours || !gm || ours->ms <= 0) {
            sprintf(text, "batch of %s: at least %.0f x faster than GraphicsMagick on every core", job.pictures,
                    job.minSpeedup);
            Target(v, text, NOT_MEASURED);
            sprintf(text, "batch of %s: peak memory within the budget of %.0f MB", job.pictures, BATCH_BUDGET_MB);
            Target(v, text, NOT_MEASURED);
            continue;
        }
        const double speedup = gm->ms / ours->ms;
        sprintf(text, "batch of %s: at least %.0f x faster than GraphicsMagick on every core; %.2f ms / "
                      "ondulor-cli %.2f ms = %.2f x",
                job.pictures, job.minSpeedup, gm->ms, ours->ms, speedup);
        Target(v, text, speedup >= job.minSpeedup ? MET : NOT_MET);
        sprintf(text, "batch of %s: peak memory within the budget of %.0f MB; %.1f MB", job.pictures,
                BATCH_BUDGET_MB, ours->ratio);
        Target(v, text, ours->ratio <= BATCH_BUDGET_MB ? MET : NOT_MET);
    }
}

// A smooth keystroke's ratio to the whole-pixel keystroke of the same wave,
// at most limit.
static void SmoothTarget(Verdicts* v, const Table* ours, const char* label, const char* name, double limit)
{
    char text[300];
    const Row* row = FindRow(ours, name);
    if (!row) {
        sprintf(text, "%s: at most %.0f x the whole-pixel keystroke", label, limit);
        Target(v, text, NOT_MEASURED);
        return;
    }
    sprintf(text, "%s: at most %.0f x the whole-pixel keystroke; %.2f x (%.2f ms)", label, limit, row->ratio,
            row->ms);
    Target(v, text, row->ratio <= limit ? MET : NOT_MET);
}

// Our PNG files against libpng's default writer, kind by kind: prints each
// and returns the largest ratio (0 when none was measured), its kind in worst.
static double PrintPngSizes(const Table* ours, FILE* md, char* worst, int worstSize)
{
    double largest = 0;
    // Behind the prefix the rest of the name is the kind of picture.
    const size_t prefix = strlen(PNG_SIZE_FIGURE);
    worst[0] = '\0';
    for (int i = 0; i < ours->count; i++) {
        const Row* row = &ours->rows[i];
        if (strncmp(row->name, PNG_SIZE_FIGURE, prefix) != 0)
            continue;
        char name[100];
        // The partner's name is rebuilt from the kind: "PNG size, ours: noise" looks for "PNG
        // size, libpng: noise". A row whose partner is missing or 0 is left out.
        wsprintfA(name, "%s%s", PNG_SIZE_REFERENCE, row->name + prefix);
        const Row* reference = FindRow(ours, name);
        if (!reference || reference->ms <= 0)
            continue;
        // largest is still 0 before the first pair, so the headings appear once, and not at all
        // when there is nothing to compare.
        if (largest == 0) {
            printf("  PNG files against libpng's default writer:\n");
            if (md)
                fprintf(md, "\nPNG files, SavePngFile against libpng's default writer:\n\n"
                            "| Picture | SavePngFile (bytes) | libpng (bytes) | Ratio |\n|---|---:|---:|---:|\n");
        }
        const double ratio = row->ms / reference->ms;
        printf("    %-44s %10.0f bytes, libpng %10.0f bytes: %.4f x\n", row->name + prefix, row->ms, reference->ms,
               ratio);
        if (md)
            fprintf(md, "| %s | %.0f | %.0f | %.4f |\n", row->name + prefix, row->ms, reference->ms, ratio);
        // The ratio and the kind are kept together, so the target can name the picture that
        // decided it.
        if (ratio > largest) {
            largest = ratio;
            lstrcpynA(worst, row->name + prefix, worstSize);
        }
    }
    return largest;
}

// --- The summary -----------------------------------------------------------------

struct PeerJob {
    // Heads the job's row in the printed table and opens its target's text.
    const char* label;
    const char* ours;            // the figure of bench.exe
    const char* imageMagick;     // the figures scripts/bench times natively
    const char* graphicsMagick;
    double minSpeedup;           // the target: the faster peer's time over ours
};

static const PeerJob PEER_JOBS[] = {
    {"wave, BMP to BMP", "whole process: ondulor-cli wave, BMP to BMP",
     "whole process: ImageMagick wave, BMP to BMP", "whole process: GraphicsMagick wave, BMP to BMP",
     WAVE_BMP_MIN_SPEEDUP},
    {"wave, BMP to PNG", "whole process: ondulor-cli wave, BMP to PNG",
     "whole process: ImageMagick wave, BMP to PNG", "whole process: GraphicsMagick wave, BMP to PNG",
     PNG_MIN_SPEEDUP},
    {"BMP to GIF", "whole process: ondulor-cli wave, BMP to GIF",
     "whole process: ImageMagick, BMP to GIF", "whole process: GraphicsMagick, BMP to GIF",
     GIF_MIN_SPEEDUP},
    {"BMP to best GIF", "whole process: ondulor-cli wave, BMP to GIF, best colours",
     "whole process: ImageMagick, BMP to GIF", "whole process: GraphicsMagick, BMP to GIF",
     BEST_GIF_MIN_SPEEDUP},
    {"smooth, BMP to PNG", "whole process: ondulor-cli smooth wave, BMP to PNG",
     "whole process: ImageMagick bilinear wave, BMP to PNG", "whole process: GraphicsMagick wave, BMP to PNG",
     SMOOTH_PNG_MIN_SPEEDUP},
};
static const int PEER_JOB_COUNT = sizeof PEER_JOBS / sizeof PEER_JOBS[0];

// The two start-up figures lie in different tables: this one in figures.tsv, the native one in
// peers.tsv.
static const char* const WINE_EMPTY = "whole process: an empty program (Wine start-up)";
static const char* const NATIVE_EMPTY = "whole process: an empty native program";

// Both forms are 13 characters wide, so the columns line up with or without a figure; out needs
// room for more than that if a time is very long.
static void FormatMs(char* out, const Row* row)
{
    if (row)
        sprintf(out, "%10.2f ms", row->ms);
    else
        lstrcpyA(out, "         -   ");
}

// out must have room for the folder, a backslash, the name and the terminator, as no size is
// passed.
static void JoinPath(char* out, const char* folder, const char* name)
{
    wsprintfA(out, "%s\\%s", folder, name);
}

int RunSummary(const char* folder, const char* markdown)
{
    char path[MAX_PATH];
    static Table ours, peers, scale;
    JoinPath(path, folder, "figures.tsv");
    LoadTable(path, &ours);
    JoinPath(path, folder, "peers.tsv");
    LoadTable(path, &peers);
    JoinPath(path, folder, "scale.tsv");
    LoadTable(path, &scale);
    if (ours.count == 0) {
        printf("no figures of the program in %s\n", folder);
        return 1;
    }
    const Row* runs = FindRow(&ours, "runs of a whole process");

    FILE* md = markdown ? fopen(markdown, "a") : NULL;

    // The peers beside ondulor-cli.
    printf("\nWhole process against whole process on the same files, median of %d runs each\n"
           "(ondulor-cli under Wine, timed from inside Wine; the peers native, timed from the script):\n",
           runs ? (int)runs->ms : 0);
    printf("  %-18s %13s %13s %15s  %s\n", "", "ondulor-cli", "ImageMagick", "GraphicsMagick",
           "faster peer / ondulor-cli");
    for (int i = 0; i < PEER_JOB_COUNT; i++) {
        const PeerJob* job = &PEER_JOBS[i];
        const Row* o = FindRow(&ours, job->ours);
        const Row* im = FindRow(&peers, job->imageMagick);
        const Row* gm = FindRow(&peers, job->graphicsMagick);
        char a[32], b[32], c[32], ratio[32] = "-";
        FormatMs(a, o);
        FormatMs(b, im);
        FormatMs(c, gm);
        const Row* faster = !im ? gm : !gm ? im : im->ms <= gm->ms ? im : gm;
        if (o && faster && o->ms > 0)
            sprintf(ratio, "%.2f x", faster->ms / o->ms);
        printf("  %-18s %13s %13s %15s  %s\n", job->label, a, b, c, ratio);
        const Row* both[2] = {im, gm};
        for (int k = 0; md && o && k < 2; k++)
            if (both[k])
                fprintf(md, "| %s | %.2f | %.2f × ondulor-cli |\n", both[k]->name, both[k]->ms,
                        o->ms > 0 ? both[k]->ms / o->ms : 0);
    }
    const Row* wineEmpty = FindRow(&ours, WINE_EMPTY);
    const Row* nativeEmpty = FindRow(&peers, NATIVE_EMPTY);
    printf("  BMP to GIF: ondulor-cli waves, as it always does; the peers only convert.\n");
    if (wineEmpty)
        printf("  start-up alone: an empty program under Wine %.2f ms", wineEmpty->ms);
    if (nativeEmpty)
        printf(", natively %.2f ms", nativeEmpty->ms);
    printf("\n");
    if (md && nativeEmpty && wineEmpty)
        fprintf(md, "| %s | %.2f | %.2f × Wine start-up |\n", nativeEmpty->name, nativeEmpty->ms,
                wineEmpty->ms > 0 ? nativeEmpty->ms / wineEmpty->ms : 0);

    // The 100-megapixel figures of the program.
    for (int i = 0; md && i < scale.count; i++) {
        if (scale.rows[i].ratio > 0)
            fprintf(md, "| %s | %.2f | %.2f × %s |\n", scale.rows[i].name, scale.rows[i].ms, scale.rows[i].ratio,
                    scale.rows[i].against);
        else
            fprintf(md, "| %s | %.2f | |\n", scale.rows[i].name, scale.rows[i].ms);
    }

    // Our PNG against ImageMagick's.
    JoinPath(path, folder, "cli-out.png");
    PngFacts ourPng = ReadPngFacts(path);
    JoinPath(path, folder, "peer-imagemagick.png");
    PngFacts imPng = ReadPngFacts(path);
    double larger = 0;
    if (ourPng.ok && imPng.ok) {
        larger = (double)ourPng.bytes / (double)imPng.bytes - 1;
        printf("  PNG files: ondulor-cli %lld bytes (%s, IDAT %lld), ImageMagick %lld bytes (%s, IDAT %lld): "
               "ours %+.2f %%\n",
               ourPng.bytes, ZlibLevelName(ourPng.zlibLevel), ourPng.idatBytes, imPng.bytes,
               ZlibLevelName(imPng.zlibLevel), imPng.idatBytes, larger * 100);
    }

    // Which peers, and how often every whole process ran.
    if (md) {
        fprintf(md, "\nWhole processes: median of %d runs each; ondulor-cli under Wine, timed from inside Wine, "
                    "the peers native, timed from the script.",
                runs ? (int)runs->ms : 0);
        JoinPath(path, folder, "peers-versions.txt");
        FILE* versions = fopen(path, "r");
        char line[256];
        for (int n = 0; versions && fgets(line, sizeof line, versions); n++) {
            ChopLine(line);
            fprintf(md, "%s%s", n == 0 ? " Peers: " : "; ", line);
        }
        if (versions) {
            fprintf(md, ".");
            fclose(versions);
        }
        fprintf(md, " BMP to GIF: ondulor-cli waves, as it always does; the peers only convert.\n");
    }

    char worstKind[100];
    const double worstPng = PrintPngSizes(&ours, md, worstKind, sizeof worstKind);

    // The targets.
    Verdicts v = {0, 0, 0, md};
    printf("\nTargets:\n");
    if (md)
        fprintf(md, "\nTargets, in this run:\n\n");
    char text[400];
    RatioTarget(&v, &ours, "keystroke, RenderWave + paint (4000 x 3000, 32-bit PNG)",
                "keystroke: RenderWave + paint (32-bit PNG)", KEYSTROKE_MAX_RATIO);
    SmoothTarget(&v, &ours, "keystroke with smooth edges (4000 x 3000, 32-bit PNG)",
                 "keystroke, smooth: RenderWave + paint (32-bit PNG)", SMOOTH_KEYSTROKE_MAX_RATIO);
    SmoothTarget(&v, &ours, "keystroke with smooth edges at amplitude 10 %, wavelength 2 % (32-bit PNG)",
                 "keystroke, smooth at 10 % / 2 %: RenderWave + paint (32-bit PNG)", SMOOTH_STEEP_KEYSTROKE_MAX_RATIO);
    const Row* paint25 = FindRow(&ours, "paint at 25 %, 1024 x 768 (32-bit PNG)");
    const Row* paint100 = FindRow(&ours, "paint of the canvas, 1024 x 768 (32-bit PNG)");
    if (paint25 && paint100 && paint100->ms > 0) {
        sprintf(text, "paint of the canvas at 25 %% (4000 x 3000, 32-bit PNG) at most %.0f x the paint at 100 %%, "
                      "its cost before it averaged; %.2f ms = %.2f x %.2f ms",
                PAINT25_MAX_RATIO, paint25->ms, paint25->ms / paint100->ms, paint100->ms);
        Target(&v, text, paint25->ms / paint100->ms <= PAINT25_MAX_RATIO ? MET : NOT_MET);
    } else {
        Target(&v, "paint of the canvas at 25 % at most 2 x the paint at 100 %", NOT_MEASURED);
    }
    RatioTarget(&v, &ours, "WaveBitmap horizontal, 32-bit source", "WaveBitmap horizontal, 32-bit source",
                WAVE_MAX_RATIO);
    RatioTarget(&v, &ours, "WaveBitmap vertical, 32-bit source", "WaveBitmap vertical, 32-bit source",
                WAVE_MAX_RATIO);
    RatioTarget(&v, &ours, "WaveBitmap horizontal, 24-bit source", "WaveBitmap horizontal, 24-bit source",
                WAVE_MAX_RATIO);
    RatioTarget(&v, &ours, "WaveBitmap vertical, 24-bit source", "WaveBitmap vertical, 24-bit source",
                WAVE_MAX_RATIO);
    ProgressTargets(&v, &ours);

    for (int i = 0; i < PEER_JOB_COUNT; i++) {
        const PeerJob* job = &PEER_JOBS[i];
        const Row* o = FindRow(&ours, job->ours);
        const Row* im = FindRow(&peers, job->imageMagick);
        const Row* gm = FindRow(&peers, job->graphicsMagick);
        const Row* faster = !im ? gm : !gm ? im : im->ms <= gm->ms ? im : gm;
        if (!o || !im || !gm || o->ms <= 0) {
            sprintf(text, "%s, whole process: at least %.0f x faster than the faster peer", job->label,
                    job->minSpeedup);
            Target(&v, text, NOT_MEASURED);
            continue;
        }
        double speedup = faster->ms / o->ms;
        sprintf(text, "%s, whole process: at least %.0f x faster than the faster peer; %s %.2f ms / ondulor-cli "
                      "%.2f ms = %.2f x",
                job->label, job->minSpeedup, faster == im ? "ImageMagick" : "GraphicsMagick", faster->ms, o->ms,
                speedup);
        Target(&v, text, speedup >= job->minSpeedup ? MET : NOT_MET);
    }
    if (ourPng.ok && imPng.ok) {
        sprintf(text, "PNG file at most %.0f %% larger than ImageMagick's; ondulor-cli's %lld bytes (%s) against "
                      "%lld bytes (%s), %+.2f %%",
                PNG_MAX_LARGER * 100, ourPng.bytes, ZlibLevelName(ourPng.zlibLevel), imPng.bytes,
                ZlibLevelName(imPng.zlibLevel), larger * 100);
        Target(&v, text, larger <= PNG_MAX_LARGER ? MET : NOT_MET);
    } else {
        Target(&v, "PNG file at most 3 % larger than ImageMagick's", NOT_MEASURED);
    }

    if (worstPng > 0) {
        sprintf(text, "PNG file at most %.0f %% larger than libpng's default writer's on every kind of picture; "
                      "the worst %.4f x (%s)",
                (PNG_MAX_RATIO_TO_LIBPNG - 1) * 100, worstPng, worstKind);
        Target(&v, text, worstPng <= PNG_MAX_RATIO_TO_LIBPNG ? MET : NOT_MET);
    } else {
        Target(&v, "PNG file at most 1 % larger than libpng's default writer's on every kind of picture",
               NOT_MEASURED);
    }

    const Row* fastGif = FindRow(&ours, "SaveGifFile");
    const Row* bestGif = FindRow(&ours, "SaveGifFileWith best colours");
    if (fastGif && bestGif && fastGif->ms > 0) {
        sprintf(text, "GIF save with best colours (4000 x 3000) at most %.0f x SaveGifFile's; %.2f ms = %.2f x %.2f ms",
                BEST_GIF_MAX_RATIO, bestGif->ms, bestGif->ms / fastGif->ms, fastGif->ms);
        Target(&v, text, bestGif->ms / fastGif->ms <= BEST_GIF_MAX_RATIO ? MET : NOT_MET);
    } else {
        Target(&v, "GIF save with best colours at most 2 x SaveGifFile's", NOT_MEASURED);
    }

    const Row* tiff = FindRow(&ours, "SaveTiffFile");
    if (tiff && tiff->ms > 0) {
        sprintf(text, "SaveTiffFile at least %.0f x faster than the single-threaded saver's %.2f ms, recorded in "
                      "the run of 2026-12-22 and not timed again here; %.2f ms = %.2f x",
                TIFF_MIN_SPEEDUP, TIFF_SAVE_BEFORE_MS, tiff->ms, TIFF_SAVE_BEFORE_MS / tiff->ms);
        Target(&v, text, TIFF_SAVE_BEFORE_MS / tiff->ms >= TIFF_MIN_SPEEDUP ? MET : NOT_MET);
    } else {
        Target(&v, "SaveTiffFile at least 4 x faster than before", NOT_MEASURED);
    }

    SummarizeAnimations(folder, &ours, &peers, &v);
    SummarizeBatch(folder, &v);

    const Row* keystroke = FindRow(&scale, "keystroke: RenderWave + paint, 10000 x 10000 (32-bit PNG)");
    if (keystroke) {
        sprintf(text, "keystroke at 100 megapixels (10000 x 10000, 32-bit PNG) under %.0f ms; %.0f ms",
                SCALE_KEYSTROKE_MAX_MS, keystroke->ms);
        Target(&v, text, keystroke->ms < SCALE_KEYSTROKE_MAX_MS ? MET : NOT_MET);
    } else {
        Target(&v, "keystroke at 100 megapixels under 250 ms", NOT_MEASURED);
    }
    const Row* save = FindRow(&scale, "save as PNG in the program, 10000 x 10000 (32-bit PNG)");
    if (save) {
        sprintf(text, "PNG save at 100 megapixels in the program (10000 x 15000 waved, 32-bit) under %.0f s; %.2f s",
                SCALE_PNG_SAVE_MAX_MS / 1000, save->ms / 1000);
        Target(&v, text, save->ms < SCALE_PNG_SAVE_MAX_MS ? MET : NOT_MET);
    } else {
        Target(&v, "PNG save at 100 megapixels in the program under 5 s", NOT_MEASURED);
    }
    printf("%d met, %d not met, %d not measured\n", v.met, v.notMet, v.unmeasured);
    fflush(stdout);
    if (md)
        fclose(md);
    return 0;
}
