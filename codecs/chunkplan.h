// How the writers that compress on every core cut a picture into chunks of
// whole rows, each compressed on its own by one worker, and into groups of
// chunks handled at once. The plan follows from the row size alone, never
// from the number of threads, so that a file is the same byte for byte
// however many threads make it.
#pragma once
#include <windows.h>

struct ChunkPlan {
    unsigned long long chunkRows;    // rows of every chunk but perhaps the picture's last
    unsigned long long groupChunks;  // chunks handled at once
    unsigned long long groupRows;    // rows of every group but perhaps the last
};

// Plans height rows of rowBytes each (both at least 1): a chunk holds the
// fewest rows that make at least chunkBytes (a row longer than that is a
// chunk alone; a picture smaller than that is one chunk), a group as many
// chunks as fit into groupBytes, at least one and at most the picture's.
ChunkPlan PlanChunks(unsigned long long rowBytes, unsigned long long height, unsigned long long chunkBytes,
                     unsigned long long groupBytes);
