// The chunks and groups the PNG and TIFF writers cut a picture into.
#include "codecs/chunkplan.h"

ChunkPlan PlanChunks(unsigned long long rowBytes, unsigned long long height, unsigned long long chunkBytes,
                     unsigned long long groupBytes)
{
    ChunkPlan plan;
    // Rounds up: 1000 chunkBytes in 300-byte rows give 1299 / 300 = 4 rows. chunkBytes must also
    // be at least 1, or chunkRows is 0 and the next division fails.
    plan.chunkRows = (chunkBytes + rowBytes - 1) / rowBytes;
    if (plan.chunkRows > height)
        plan.chunkRows = height;
    const unsigned long long pictureChunks = (height + plan.chunkRows - 1) / plan.chunkRows;
    // Rounds down, so a chunk larger than groupBytes gives 0 here.
    plan.groupChunks = groupBytes / (plan.chunkRows * rowBytes);
    if (plan.groupChunks < 1)
        plan.groupChunks = 1;
    if (plan.groupChunks > pictureChunks)
        plan.groupChunks = pictureChunks;
    plan.groupRows = plan.groupChunks * plan.chunkRows;
    return plan;
}
