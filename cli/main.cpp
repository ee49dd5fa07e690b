// ondulor-cli: open a picture, wave it, save it, without a window; or as
// many pictures as are given, each into one output folder.
//
// The options are read in options.cpp, one picture goes from file to file
// in convert.cpp, the inputs of an output folder are planned in batch.cpp,
// and everything it says goes through console.cpp.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "cli/batch.h"
#include "cli/console.h"
#include "cli/convert.h"
#include "cli/options.h"
#include "cli/progressline.h"
#include "codecs/pathsize.h"
#include "imaging/workers.h"

// ONDULOR_WORKERS sets how many threads the work runs on, for the tests
// and the benchmark; otherwise one per processor.
static void WorkersFromEnvironment()
{
    char text[16];
    DWORD length = GetEnvironmentVariableA("ONDULOR_WORKERS", text, sizeof text);
    if (length == 0 || length >= sizeof text) return;
    int workers = atoi(text);
    if (workers > 0) SetWorkerCount(workers);
}

int main(int argc, char** argv)
{
    CliOptions options;
    char reason[512 + PATH_BUFFER_SIZE];  // may quote an argument, a path
    const char** operands = (const char**)malloc((argc > 0 ? argc : 1) * sizeof(const char*));
    if (!operands) return UsageError("not enough memory for the arguments");
    int status = EXIT_DONE;
    switch (ParseOptions(argc, argv, operands, &options, reason, sizeof(reason))) {
    case PARSE_HELP:
        PrintUsage();
        break;
    case PARSE_VERSION:
        printf("ondulor-cli " ONDULOR_VERSION "\n");
        break;
    case PARSE_ERROR:
        status = UsageError(reason);
        break;
    default:
        // The libraries' messages are this program's to show.
        WorkersFromEnvironment();
        StartCodecMessages(options.verbose);
        StartProgressLine(options.outputDir ? options.inputCount : 1);
        if (!options.outputDir) {
            NamedFile input = NameFile(options.input), output = NameFile(options.output);
            status = ConvertPicture(&input, &output, &options);
            free(input.name);
            free(output.name);
        } else {
            status = RunBatch(&options);
        }
        StopProgressLine();
        StopCodecMessages();
        // Ended by Ctrl+C or the console's closing: the status says so.
        if (ProgressCancelled())
            status = EXIT_CANCELLED;
        break;
    }
    free(operands);
    return status;
}
