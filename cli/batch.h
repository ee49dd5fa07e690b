// ondulor-cli's batch: every INPUT of -o, the files its patterns match, the
// file each one becomes in the output folder, the check that no two are
// saved as one file or over an input, and the conversion of each.
#pragma once
#include "cli/options.h"

// Waves every input of options into options->outputDir; one that fails does
// not stop the others. Returns the highest status of theirs, or EXIT_USAGE
// (with the usage error shown) for a batch refused before anything is
// written.
int RunBatch(const CliOptions* options);
