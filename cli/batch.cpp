// ondulor-cli's batch: the inputs and their matches, the output of each,
// the clash check, and the conversion of each picture into the folder.
#include "cli/batch.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/console.h"
#include "cli/convert.h"
#include "cli/peek.h"
#include "cli/progressline.h"
#include "codecs/paths.h"
#include "codecs/pathsize.h"
#include "imaging/workers.h"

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
    const char* name = PathFileName(input);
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
    const char* name = PathFileName(input);
    const char* dot = PathExtension(input);
    size_t nameLength = dot && dot != name ? (size_t)(dot - name) : strlen(name);
    BOOL separated = *PathFileName(folder) == '\0';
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

// The memory the pictures in flight may take together, by their estimates
// (ConvertPictureBytes): a folder of small pictures runs on every core, one
// of very large ones a picture or two at a time, within the 32-bit address
// space. A picture larger than the budget runs alone.
static const unsigned long long kBatchBudget = 1ull << 30;

// ONDULOR_BATCH_BUDGET, in MiB, sets the budget for the tests, which then
// also learn how many pictures were in flight at once.
static BOOL BudgetFromEnvironment(unsigned long long* budget)
{
    char text[32];
    DWORD length = GetEnvironmentVariableA("ONDULOR_BATCH_BUDGET", text, sizeof text);
    if (length == 0 || length >= sizeof text) return FALSE;
    char* end;
    unsigned long long mebibytes = _strtoui64(text, &end, 10);
    if (end == text || *end != '\0' || mebibytes > (1ull << 40)) return FALSE;
    *budget = mebibytes << 20;
    return TRUE;
}

// What an input's conversion costs the budget: its estimate from the size
// its header gives; nothing for a pattern that matched nothing or a file
// that is not there, and the whole budget for a file whose size cannot be
// read, which then runs alone.
static unsigned long long CostOf(const BatchItem* item, const CliOptions* options, unsigned long long budget)
{
    if (item->unmatched || GetFileAttributesA(item->input) == INVALID_FILE_ATTRIBUTES) return 0;
    unsigned long width, height;
    if (!PeekPictureSize(item->input, &width, &height)) return budget;
    return ConvertPictureBytes(width, height, options);
}

// The batch as the pictures run side by side, each a piece of pool work.
struct BatchRun {
    const Batch* batch;
    const CliOptions* options;
    int* statuses;
    volatile LONG inFlight, mostInFlight;
};

// One picture of the batch: its conversion, its lines in their place.
static void ConvertItem(void* context, int index)
{
    BatchRun* run = (BatchRun*)context;
    LONG inFlight = InterlockedIncrement(&run->inFlight);
    LONG most = run->mostInFlight;
    while (inFlight > most && InterlockedCompareExchange(&run->mostInFlight, inFlight, most) != most)
        most = run->mostInFlight;
    BeginPictureLog(index);

    const BatchItem* item = &run->batch->items[index];
    NamedFile input = NameFile(item->input);
    int itemStatus;
    if (item->unmatched) {
        itemStatus = Fail(EXIT_CANNOT_OPEN, input.name, "no file matches");
    } else {
        NamedFile output = NameFile(item->output);
        itemStatus = ConvertPicture(&input, &output, run->options);
        free(output.name);
    }
    free(input.name);
    run->statuses[index] = itemStatus;

    EndPictureLog();
    InterlockedDecrement(&run->inFlight);
}

// Waves every picture of the batch into the folder, as many at once as the
// cores and the memory budget allow; one that fails does not stop the
// others. What each says comes out in input order. The status is the
// highest of theirs.
static int ConvertBatch(const Batch* batch, const CliOptions* options)
{
    // 1. The cost of each picture.
    unsigned long long budget = kBatchBudget;
    BOOL tested = BudgetFromEnvironment(&budget);
    unsigned long long* costs = (unsigned long long*)malloc((size_t)batch->count * sizeof(unsigned long long));
    int* statuses = (int*)calloc((size_t)batch->count, sizeof(int));
    if (!costs || !statuses) {
        free(costs);
        free(statuses);
        return UsageError("not enough memory for the list of files");
    }
    for (int i = 0; i < batch->count; i++) costs[i] = CostOf(&batch->items[i], options, budget);

    // 2. The pictures side by side, their lines in order.
    BatchRun run = { batch, options, statuses, 0, 0 };
    SetProgressInputs(batch->count);
    BOOL logged = StartPictureLogs(batch->count);
    if (logged) {
        RunWorkWithin(batch->count, ConvertItem, &run, costs, budget);
    } else {
        for (int i = 0; i < batch->count; i++) ConvertItem(&run, i);  // one at a time, in order
    }
    StopPictureLogs();

    // 3. The summary.
    int status = EXIT_DONE, written = 0;
    for (int i = 0; i < batch->count; i++) {
        if (statuses[i] == EXIT_DONE) written++;
        if (statuses[i] > status) status = statuses[i];
    }
    if (options->verbose) PrintLine("%d of %d pictures saved", written, batch->count);
    if (tested) PrintLine("at most %ld pictures at once", run.mostInFlight);
    free(costs);
    free(statuses);
    return status;
}

int RunBatch(const CliOptions* options)
{
    char reason[512 + PATH_BUFFER_SIZE];  // may quote an argument, a path
    Batch batch = { NULL, 0, 0 };
    int status = PlanBatch(options, &batch, reason, sizeof(reason)) ? ConvertBatch(&batch, options)
                                                                     : UsageError(reason);
    FreeBatch(&batch);
    return status;
}
