// The GIF writer: exact files, bits per pixel, the 4096-code clear, data
// sub-blocks, continuity across calls, write errors, and round trips
// through the reader.
#include "tests/gif/gif_support.h"

#include <gtest/gtest.h>

// Offset of the first data sub-block in a file of ours.
static size_t DataOffset(int b, bool transparent)
{
    return 13 + 3 * ((size_t)1 << b) + (transparent ? 8 : 0) + 10 + 1;
}

// Lengths of the data sub-blocks from offset up to the terminator, which
// must be followed by the trailer and the end of the file.
static std::vector<int> SubBlocks(const Bytes& file, size_t offset)
{
    std::vector<int> lengths;
    size_t at = offset;
    while (at < file.size() && file[at] != 0) {
        lengths.push_back(file[at]);
        at += 1 + file[at];
    }
    EXPECT_EQ(at + 2, file.size()) << "terminator and trailer close the file";
    if (at + 2 == file.size()) {
        EXPECT_EQ(0x00, file[at]);
        EXPECT_EQ(0x3B, file[at + 1]);
    }
    return lengths;
}

static int Sum(const std::vector<int>& v)
{
    int s = 0;
    for (int x : v)
        s += x;
    return s;
}

TEST(GifWriter, WritesTheExampleFilesByteForByte)
{
    static const uint32_t kBlackWhite[] = {0x000000, 0xFFFFFF};
    static const uint32_t kRedGreenWhite[] = {0xFF0000, 0x00FF00, 0xFFFFFF};
    static const uint32_t kFour[] = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    const struct {
        const char* what;
        WriteJob job;
        const char* hex;
    } kCases[] = {
        {"3 x 1, two colours", {3, 1, 2, -1, kBlackWhite, {0, 0, 0}, {}},
         "47 49 46 38 37 61 03 00 01 00 91 00 00 00 00 00 FF FF FF 00 00 00 00 00 00 "
         "2C 00 00 00 00 03 00 01 00 01 02 02 84 0B 00 3B"},
        {"2 x 2, transparent 2", {2, 2, 3, 2, kRedGreenWhite, {0, 1, 2, 2}, {2}},
         "47 49 46 38 39 61 02 00 02 00 91 00 00 FF 00 00 00 FF 00 FF FF FF 00 00 00 "
         "21 F9 04 01 00 00 02 00 2C 00 00 00 00 02 00 02 00 01 02 03 44 24 05 00 3B"},
        {"4 x 1, four colours take 3 bits", {4, 1, 4, -1, kFour, {0, 1, 2, 3}, {}},
         "47 49 46 38 37 61 04 00 01 00 A2 00 00 102030 405060 708090 A0B0C0 000000 000000 000000 000000 "
         "2C 00 00 00 00 04 00 01 00 02 03 03 08 21 93 00 3B"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Hex(c.hex), WriteGif(c.job)) << c.what;
}

TEST(GifWriter, ColourCountChoosesTheBitsPerPixel)
{
    static const struct {
        int colours, b;
    } kCases[] = {
        {1, 2}, {2, 2}, {3, 2}, {4, 3}, {7, 3}, {8, 4}, {15, 4}, {16, 5},
        {31, 5}, {32, 6}, {64, 7}, {127, 7}, {128, 8}, {255, 8}, {256, 8},
    };
    uint32_t colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = 0x010101u * (uint32_t)(255 - i);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.colours);
        WriteJob job = {5, 2, c.colours, -1, colours, RandomIndices(10, c.colours, 7), {}};
        Bytes file = WriteGif(job);
        size_t entries = (size_t)1 << c.b;
        ASSERT_GT(file.size(), DataOffset(c.b, false) + 2);
        EXPECT_EQ(17 * c.b + 111, file[10]);
        for (size_t j = 0; j < entries; j++) {
            uint32_t expected = j < (size_t)c.colours ? colours[j] : 0;
            uint32_t got = (uint32_t)file[13 + 3 * j] << 16 | (uint32_t)file[14 + 3 * j] << 8 | file[15 + 3 * j];
            ASSERT_EQ(expected, got) << "entry " << j;
        }
        size_t image = 13 + 3 * entries;
        EXPECT_EQ(0x2C, file[image]);
        EXPECT_EQ(c.b - 1, file[image + 9]);
        EXPECT_EQ(c.b, file[image + 10]);
        // The data opens with a clear code 2^b, b + 1 bits wide.
        size_t data = DataOffset(c.b, false);
        uint32_t first = file[data + 1] | (uint32_t)file[data + 2] << 8;
        EXPECT_EQ(1u << c.b, first & ((1u << (c.b + 1)) - 1));
    }
}

// After code 4096 is assigned a 12-bit clear code follows at once: the
// reader meets it exactly when its table is full, and reads the next codes
// at b + 1 bits again.
TEST(GifWriter, ClearsTheTableRightAfterCode4096)
{
    static const struct {
        int colours, b, width, height;
    } kCases[] = {{256, 8, 100, 100}, {3, 2, 200, 200}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.colours);
        WriteJob job = {c.width, c.height, c.colours, -1, NULL,
                        RandomIndices((size_t)c.width * c.height, c.colours, 11), {}};
        Bytes file = WriteGif(job);
        int result = -1;
        GifRecord* gif = OpenReader(file, &result);
        ASSERT_TRUE(gif);
        ASSERT_EQ(0, result);
        Bytes decoded;
        int clears = 0;
        for (int calls = 0; decoded.size() < job.indices.size() && calls < 1000000; calls++) {
            int nextBefore = gif->nextCode, widthBefore = gif->codeWidth;
            int n = GifDecodeNext(gif);
            if (n == 0 && !gif->endReached && !decoded.empty()) {
                clears++;
                EXPECT_EQ(4096, nextBefore);
                EXPECT_EQ(12, widthBefore);
                EXPECT_EQ(c.b + 1, gif->codeWidth);
            }
            decoded.insert(decoded.end(), gif->pixels, gif->pixels + n);
        }
        EXPECT_GE(clears, 1);
        EXPECT_EQ(job.indices, decoded);
        EXPECT_EQ(0, GifDecodeNext(gif));
        EXPECT_EQ(1, gif->endReached);
        CloseReader(gif);
    }
}

// Sub-blocks hold 255 bytes; the rest goes into one last shorter block.
// Data of 300 bytes gives 255 + 45; data of exactly 255 one block.
TEST(GifWriter, CutsTheDataInto255ByteSubBlocks)
{
    Bytes indices = RandomIndices(400, 256, 5);
    Bytes exact255, exact300;
    for (size_t n = 150; n <= indices.size() && (exact255.empty() || exact300.empty()); n++) {
        WriteJob job = {(int)n, 1, 256, -1, NULL, Bytes(indices.begin(), indices.begin() + (long)n), {}};
        Bytes file = WriteGif(job);
        int total = Sum(SubBlocks(file, DataOffset(8, false)));
        if (total == 255 && exact255.empty())
            exact255 = file;
        if (total == 300 && exact300.empty())
            exact300 = file;
    }
    ASSERT_FALSE(exact255.empty());
    ASSERT_FALSE(exact300.empty());
    EXPECT_EQ(std::vector<int>({255}), SubBlocks(exact255, DataOffset(8, false)));
    EXPECT_EQ(std::vector<int>({255, 45}), SubBlocks(exact300, DataOffset(8, false)));

    WriteJob big = {120, 90, 200, 3, NULL, RandomIndices(120 * 90, 200, 6), {}};
    std::vector<int> blocks = SubBlocks(WriteGif(big), DataOffset(8, true));
    ASSERT_GT(blocks.size(), 20u);
    for (size_t i = 0; i + 1 < blocks.size(); i++)
        ASSERT_EQ(255, blocks[i]) << "block " << i;
    EXPECT_GE(blocks.back(), 1);
    EXPECT_LE(blocks.back(), 254);
}

TEST(GifWriter, AnyDivisionOfTheIndicesGivesTheSameFile)
{
    Bytes indices = RandomIndices(97 * 61, 256, 8);
    for (size_t i = 0; i < indices.size(); i += 13)
        indices[i] = 0;  // some repeats, so strings grow
    WriteJob whole = {97, 61, 256, 17, NULL, indices, {}};
    Bytes expected = WriteGif(whole);
    ASSERT_FALSE(expected.empty());
    const std::vector<std::vector<uint32_t>> kDivisions = {
        {97}, {1}, {2, 0, 250, 7}, {4096}, {97 * 61 - 1, 1}, {1, 0, 0, 5000},
    };
    for (const auto& calls : kDivisions) {
        WriteJob job = whole;
        job.calls = calls;
        EXPECT_EQ(expected, WriteGif(job)) << "first call of " << calls[0];
    }
}

// A stream that takes no more bytes ends the writer's block loop: the
// writer returns, and the error stays on the stream for the caller to see.
// One stream is opened for reading (its file must stay as it was), the
// others write to a full disk (Wine's view of /dev/full); unbuffered, every
// fwrite there takes nothing.
TEST(GifWriter, StreamThatTakesNoMoreBytesEndsTheWriteWithItsErrorSet)
{
    std::string path = TestFilePath("readonly");
    FILE* seed = fopen(path.c_str(), "wb");
    ASSERT_TRUE(seed);
    fputs("keep", seed);
    ASSERT_EQ(0, fclose(seed));

    const struct {
        const char* path;
        const char* mode;
        bool unbuffered;
    } kCases[] = {{path.c_str(), "rb", false}, {"Z:/dev/full", "wb", false}, {"Z:/dev/full", "wb", true}};
    Bytes indices = RandomIndices(300 * 300, 256, 9);
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.path << (c.unbuffered ? " unbuffered" : ""));
        FILE* file = fopen(c.path, c.mode);
        ASSERT_TRUE(file);
        if (c.unbuffered)
            setvbuf(file, NULL, _IONBF, 0);
        GifRecord* gif = GifCreateWriter(GifWriteFile, file);
        ASSERT_TRUE(gif);
        gif->width = 300;
        gif->height = 300;
        gif->colourCount = 256;
        EXPECT_EQ(0, GifWriteHeader(gif));
        for (int y = 0; y < 300; y++)
            EXPECT_EQ(0, GifWritePixels(gif, indices.data() + y * 300, 300));
        EXPECT_EQ(0, GifFinish(gif));
        EXPECT_NE(0, ferror(file));
        EXPECT_TRUE(gif->writeFailed);
        fclose(file);
        GifDestroy(gif);
    }
    EXPECT_EQ(Bytes({'k', 'e', 'e', 'p'}), ReadFileBytes(path));
}

// A writer function that takes bytes until its budget is spent, the last
// call perhaps only in part, and counts the calls it is handed after the
// first it took fewer bytes of than it was given.
struct BudgetWriter {
    size_t budget;
    Bytes taken;
    bool fellShort;
    int callsAfterFailure;
};

static int WriteWithinBudget(GifRecord* gif, const uint8_t* bytes, int count)
{
    BudgetWriter* writer = (BudgetWriter*)gif->writeData;
    if (writer->fellShort)
        writer->callsAfterFailure++;
    size_t n = writer->budget - writer->taken.size();
    n = n < (size_t)count ? n : (size_t)count;
    writer->taken.insert(writer->taken.end(), bytes, bytes + n);
    writer->fellShort = writer->fellShort || n < (size_t)count;
    return (int)n;
}

// Every byte goes through the writer function in order; one that takes
// fewer bytes than it was given is handed nothing more, and the record says
// so.
TEST(GifWriter, AWriterFunctionThatFallsShortIsHandedNothingMore)
{
    WriteJob job = {90, 70, 256, 5, NULL, RandomIndices(90 * 70, 256, 4), {}};
    const Bytes whole = WriteGif(job);
    ASSERT_GT(whole.size(), 2000u);
    // In the signature, the colour table, the graphic control extension,
    // the image data, the trailer; and a budget the whole file fits in.
    for (size_t budget : {(size_t)0, (size_t)3, (size_t)400, (size_t)784, (size_t)1500, whole.size() - 1,
                          whole.size()}) {
        SCOPED_TRACE(budget);
        BudgetWriter writer = {budget, Bytes(), false, 0};
        GifRecord* gif = GifCreateWriter(WriteWithinBudget, &writer);
        ASSERT_TRUE(gif);
        gif->width = job.width;
        gif->height = job.height;
        gif->colourCount = job.colourCount;
        gif->control.transparentIndex = job.transparentIndex;
        GifWriteHeader(gif);
        for (int y = 0; y < job.height; y++)
            GifWritePixels(gif, job.indices.data() + y * job.width, (uint32_t)job.width);
        GifFinish(gif);
        const bool failed = budget < whole.size();
        EXPECT_EQ(failed, gif->writeFailed != 0);
        EXPECT_EQ(writer.fellShort, failed);
        EXPECT_EQ(writer.callsAfterFailure, 0);
        EXPECT_EQ(writer.taken, Bytes(whole.begin(), whole.begin() + budget));
        GifDestroy(gif);
    }
}

// The memory writer keeps every byte, however many it is handed at once.
TEST(GifWriter, TheMemoryWriterHoldsTheFileTheStreamGets)
{
    WriteJob job = {300, 200, 256, -1, NULL, RandomIndices(300 * 200, 256, 6), {}};
    GifMemory memory = {};
    GifRecord* gif = GifCreateWriter(GifWriteMemory, &memory);
    ASSERT_TRUE(gif);
    gif->width = job.width;
    gif->height = job.height;
    gif->colourCount = job.colourCount;
    GifWriteHeader(gif);
    GifWritePixels(gif, job.indices.data(), (uint32_t)job.indices.size());
    GifFinish(gif);
    EXPECT_FALSE(gif->writeFailed);
    GifDestroy(gif);
    EXPECT_EQ(Bytes(memory.bytes, memory.bytes + memory.count), WriteGif(job));
    GifFreeMemory(&memory);
    EXPECT_EQ(memory.bytes, (uint8_t*)NULL);
    EXPECT_EQ(memory.count, 0u);
}

TEST(GifWriter, RoundTripsThroughTheReader)
{
    const struct {
        int width, height, colours, transparent;
        uint32_t seed;
    } kCases[] = {
        {1, 1, 1, -1, 1},     {3, 5, 2, -1, 2},     {17, 13, 5, 4, 3},     {64, 64, 16, -1, 4},
        {255, 3, 128, 0, 5},  {100, 100, 256, 255, 6}, {1000, 1, 3, -1, 7}, {1, 700, 9, -1, 8},
        {300, 200, 256, -1, 0},  // runs: long strings
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.colours << " colours");
        std::vector<uint32_t> colours((size_t)c.colours);
        for (int i = 0; i < c.colours; i++)
            colours[(size_t)i] = (uint32_t)(i * 0x0A1B2Cu + c.seed) & 0xFFFFFF;
        Bytes indices = RandomIndices((size_t)c.width * c.height, c.colours, c.seed);
        if (c.seed == 0) {
            for (int y = 0; y < c.height; y++)
                for (int x = 0; x < c.width; x++)
                    indices[(size_t)y * c.width + x] = (uint8_t)((x / 7 + y / 5) % c.colours);
        }
        WriteJob job = {c.width, c.height, c.colours, c.transparent, colours.data(), indices, {(uint32_t)c.width}};
        Bytes file = WriteGif(job);
        int result = -1;
        GifRecord* gif = OpenReader(file, &result);
        ASSERT_TRUE(gif);
        ASSERT_EQ(0, result);
        int b = 2;
        while (b < 8 && (c.colours >> b) != 0)
            b++;
        EXPECT_EQ(c.width, gif->width);
        EXPECT_EQ(c.height, gif->height);
        EXPECT_EQ(1 << b, gif->colourCount);
        EXPECT_EQ(0, gif->imageFlags & 0xC0) << "no local table, not interlaced";
        EXPECT_EQ(c.transparent, gif->control.transparentIndex);
        for (int i = 0; i < c.colours; i++)
            ASSERT_EQ(colours[(size_t)i], gif->colourTable[i]) << "entry " << i;
        EXPECT_EQ(indices, DecodeIndices(gif, indices.size()));
        EXPECT_EQ(0, GifDecodeNext(gif)) << "the end code follows the last index";
        EXPECT_EQ(1, gif->endReached);
        CloseReader(gif);
    }
}

// Each record carries its own writing state: two GIFs of different colour
// counts written a row at a time in turns come out as each does alone.
TEST(GifWriter, TwoRecordsWrittenInTurnsGiveTheFilesOfEachAlone)
{
    WriteJob jobs[2] = {{40, 30, 4, -1, NULL, Bytes(), {}}, {40, 30, 200, 7, NULL, Bytes(), {}}};
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 40 * 30; i++)
            jobs[k].indices.push_back((uint8_t)((i * (k ? 37 : 3) + i / 40) % jobs[k].colourCount));
    Bytes alone[2] = {WriteGif(jobs[0]), WriteGif(jobs[1])};
    ASSERT_FALSE(alone[0].empty());
    ASSERT_FALSE(alone[1].empty());

    GifRecord* gifs[2];
    FILE* files[2];
    std::string paths[2] = {TestFilePath("turn0"), TestFilePath("turn1")};
    for (int k = 0; k < 2; k++) {
        files[k] = fopen(paths[k].c_str(), "wb");
        ASSERT_TRUE(files[k]);
        gifs[k] = GifCreateWriter(GifWriteFile, files[k]);
        ASSERT_TRUE(gifs[k]);
        gifs[k]->width = jobs[k].width;
        gifs[k]->height = jobs[k].height;
        gifs[k]->colourCount = jobs[k].colourCount;
        gifs[k]->control.transparentIndex = jobs[k].transparentIndex;
        GifWriteHeader(gifs[k]);
    }
    for (int row = 0; row < 30; row++)
        for (int k = 0; k < 2; k++)
            GifWritePixels(gifs[k], jobs[k].indices.data() + row * 40, 40);
    for (int k = 0; k < 2; k++) {
        GifFinish(gifs[k]);
        ASSERT_EQ(0, fclose(files[k]));
        GifDestroy(gifs[k]);
        EXPECT_EQ(alone[k], ReadFileBytes(paths[k])) << "GIF " << k;
    }
}

static uint64_t Fnv1a64(const Bytes& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// Large streams of fixed-seed indices keep the exact bytes they had when
// written by the plain one-byte-at-a-time encoder: the sizes and checksums
// below were taken from its files. Runs of repeats make long strings and
// many sub-blocks; fully random streams make many clears; the rows are
// passed one call each, as the codec does.
TEST(GifWriter, LargeStreamsKeepTheirRecordedBytes)
{
    const struct {
        int width, height, colours;
        int runEvery;  // 0: none repeat; n: an index repeats the one before when its
                       // place is a multiple of n + 1 or its low 3 bits are below 8 - 2n
        uint32_t seed;
        size_t size;
        uint64_t checksum;
    } kCases[] = {
        {1000, 700, 256, 0, 21, 963369, 0x8183293FC88EAC01ull},
        {1000, 700, 256, 2, 22, 397035, 0x32E6AFF619E195DFull},
        {777, 901, 97, 3, 23, 541389, 0xAAF70A99423BE530ull},
        {1200, 600, 16, 0, 24, 440125, 0xA304E8A7CD1A4BFAull},
        {999, 555, 2, 0, 25, 82580, 0x0DBBD88DD30AAD10ull},
        {640, 480, 255, 1, 26, 72849, 0x3CE15B8359B9F188ull},
    };
    for (const auto& c : kCases) {
        Bytes indices = RandomIndices((size_t)c.width * c.height, c.colours, c.seed);
        if (c.runEvery > 0)
            for (size_t i = 1; i < indices.size(); i++)
                if ((indices[i] & 7) < 8 - c.runEvery * 2 || i % (size_t)(c.runEvery + 1) == 0)
                    indices[i] = indices[i - 1];
        WriteJob job = {c.width, c.height, c.colours, c.colours > 2 ? 1 : -1, NULL, indices,
                        {(uint32_t)c.width}};
        Bytes file = WriteGif(job);
        EXPECT_EQ(c.size, file.size()) << c.width << " x " << c.height << ", " << c.colours << " colours";
        EXPECT_EQ(c.checksum, Fnv1a64(file)) << c.width << " x " << c.height << ", " << c.colours << " colours";
    }
}

// An animation: the screen with the loop extension, each image after its
// graphic control extension with delay and disposal, the second one made by
// a record without a stream into its output and put on the file after.
TEST(GifWriter, WritesAnAnimationByteForByte)
{
    static const uint8_t kBlack[3] = {0, 0, 0};
    std::string path = TestFilePath("animation");
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, (FILE*)NULL);
    GifMemory memory = {};
    GifRecord* screen = GifCreateWriter(GifWriteFile, file);
    GifRecord* image = GifCreateWriter(GifWriteMemory, &memory);
    ASSERT_NE(screen, (GifRecord*)NULL);
    ASSERT_NE(image, (GifRecord*)NULL);
    for (GifRecord* gif : {screen, image}) {
        gif->width = 3;
        gif->height = 1;
        gif->colourCount = 2;
        gif->colourTable[1] = 0xFFFFFF;
        gif->loopCount = 513;
    }
    screen->control.delay = 5;
    GifWriteScreen(screen);
    GifWriteImageStart(screen);
    GifWritePixels(screen, kBlack, 3);
    GifFinishImage(screen);

    image->control.transparentIndex = 1;
    image->control.delay = 0x0102;
    image->control.disposal = GIF_DISPOSE_BACKGROUND;
    GifWriteImageStart(image);
    GifWritePixels(image, kBlack, 3);
    GifFinishImage(image);
    EXPECT_FALSE(image->writeFailed);
    fwrite(memory.bytes, 1, memory.count, file);
    GifFreeMemory(&memory);
    GifWriteTrailer(screen);
    fclose(file);
    GifDestroy(image);
    GifDestroy(screen);

    EXPECT_EQ(Hex("47 49 46 38 39 61 03 00 01 00 91 00 00 000000 FFFFFF 000000 000000 "
                  "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 00 02 00 "
                  "21 F9 04 00 05 00 00 00 2C 00 00 00 00 03 00 01 00 01 02 02 84 0B 00 "
                  "21 F9 04 09 02 01 01 00 2C 00 00 00 00 03 00 01 00 01 02 02 84 0B 00 "
                  "3B"),
              ReadFileBytes(path));
}
