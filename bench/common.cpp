// ondulor-bench's shared helpers: the clock and the median of several runs,
// the figures as they are printed and kept, the peak memory, the generated
// photographs, paths, and whole runs of another program.
#include "bench/common.h"

#include <psapi.h>
#include <time.h>

static const int MAX_FIGURES = 160;

// --- Clock and figures -------------------------------------------------------

double NowMs()
{
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

int CompareDoubles(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The median time of runs calls of step; prepare, when given, runs untimed
// before each call.
double Median(int runs, BenchStep prepare, BenchStep step, void* context)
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
    char name[100];
    double ms;
    double ratio;     // to the memcpy baseline, or to what `against` names
    char against[40]; // what the ratio compares with
};

static Figure s_figures[MAX_FIGURES];
static int s_figureCount;

void Report(const char* name, double ms, double reference, const char* against)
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
void ReportMemory(const char* label, HANDLE process)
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

void ReportAddressSpace(const char* label)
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

HBITMAP NewDib(int width, int height, int bits, BYTE** pixels)
{
    BITMAPINFOHEADER header;
    FillDibHeader(&header, width, height, bits);
    void* memory = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, (BITMAPINFO*)&header, DIB_RGB_COLORS, &memory, NULL, 0);
    *pixels = (BYTE*)memory;
    return bitmap;
}

unsigned Grain(unsigned x, unsigned y)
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
HBITMAP MakePicture(int width, int height, int bits)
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

void JoinPath(char* out, const char* folder, const char* name)
{
    wsprintfA(out, "%s\\%s", folder, name);
}

// --- Other programs -------------------------------------------------------------

void ProgramFolder(char* folder)
{
    char program[MAX_PATH];
    GetModuleFileNameA(NULL, program, MAX_PATH);
    PathFolder(program, folder, MAX_PATH);
}

// The file name of path replaced by name.
void ReplaceFileName(char* path, const char* name)
{
    lstrcpyA(path + (PathFileName(path) - path), name);
}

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
void RunProcess(void* context)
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

void CliCommand(ProcessStep* p, const char* options, const char* input, const char* output)
{
    char folder[MAX_PATH];
    ProgramFolder(folder);
    wsprintfA(p->commandLine, "\"%s\\ondulor-cli.exe\" %s \"%s\" \"%s\"", folder, options, input, output);
    p->exitCode = 0;
    p->peakWorkingSet = p->peakPagefile = 0;
}

LONGLONG FileBytes(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return -1;
    return ((LONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

void WriteMarkdown(const char* path, int runs)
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
