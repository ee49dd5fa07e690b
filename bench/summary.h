// The figures of one run of scripts/bench kept in text files, one figure a
// line (name, milliseconds, ratio, what the ratio is against, separated by
// tabs), and the summary that puts the program's figures, the peers' and the
// 100-megapixel ones side by side with the benchmark's targets.
#pragma once

// From now on every recorded figure is appended to the file at path; the
// file is emptied first unless append is set. A null path stops recording.
void SetRecordFile(const char* path, int append);

void RecordFigure(const char* name, double ms, double ratio, const char* against);

// Reads figures.tsv, peers.tsv and scale.tsv in folder, prints the peers
// beside ondulor-cli, the PNG sizes and each target as met or not met, and
// appends the same rows and targets to the markdown file when one is given.
int RunSummary(const char* folder, const char* markdown);
