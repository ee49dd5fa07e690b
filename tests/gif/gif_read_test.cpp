// The GIF reader: header, tables, extensions, messages and the LZW decoder,
// including data that is broken or ends too soon.
#include "tests/gif/gif_support.h"

#include <gtest/gtest.h>

#include <string.h>

// A 3 x 1 image of minimum code size 2 whose data (codes 4, 0, 6, 5) gives
// the indices 0 0 0.
static Bytes ThreeZeros(int background = 0)
{
    // The two data bytes 84 0B hold four 3-bit codes, lowest bit first: 0x0B84 gives 4 (clear), 0,
    // 6, 5 (end). Code 6 is the very slot being made when it is read, so it must come out as the
    // previous string plus its own first byte, 0 0.
    return ScreenWithoutTable(3, 1, background) + ImageDescriptor(3, 1) + Bytes{2} +
           Hex("02 84 0B 00 3B");
}

// n = GifDecodeNext and the indices it produced.
struct Step {
    // Kept as returned, even when out of range, so that a wrong count shows up in the comparison.
    int n;
    // Stays empty when n is 0 or does not fit the pixel buffer.
    Bytes indices;
};

// Makes exactly the given number of calls, going on after the end of the data, so that tests can
// also check the background calls that follow.
static std::vector<Step> Steps(GifRecord* gif, int calls)
{
    std::vector<Step> out;
    for (int i = 0; i < calls; i++) {
        int n = GifDecodeNext(gif);
        Step s = {n, Bytes()};
        // The count is checked before the copy: a bad n must fail the test later, not make it read
        // past the pixel buffer.
        if (n > 0 && n <= kGifPixelBufferSize)
            s.indices.assign(gif->pixels, gif->pixels + n);
        out.push_back(s);
    }
    return out;
}

// The reader's error and its message; the library itself prints nothing.
static void ExpectError(GifRecord* gif, int error, const char* message, const std::string& printed)
{
    EXPECT_EQ(error, gif->error);
    // Room for the longest message expected here: "Expected ',' got ; at 0x00000e in image 1" has
    // 41 characters.
    char text[64];
    EXPECT_STREQ(message, GifErrorMessage(gif, text, sizeof text));
    EXPECT_EQ("", printed);
}

static void ExpectSteps(const std::vector<Step>& expected, const std::vector<Step>& got)
{
    // Has to be an ASSERT: with differing lengths the loop below would index past the end of got.
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(expected[i].n, got[i].n) << "call " << i;
        EXPECT_EQ(expected[i].indices, got[i].indices) << "call " << i;
    }
}

// Only the first six bytes differ between the cases; the rest is the valid file of ThreeZeros, so
// the signature alone decides the result. Letter case counts, and so does the version digit.
TEST(GifReadHeader, AcceptsOnlyTheTwoSignatures)
{
    static const struct {
        const char* signature;
        int result;
    } kCases[] = {
        {"GIF89a", 0}, {"GIF87a", 0}, {"GIF88a", -1}, {"gif89a", -1}, {"GIF89A", -1}, {"\x89PNG\r\n", -1},
    };
    for (const auto& c : kCases) {
        Bytes file = ThreeZeros();
        // Copies the six signature bytes without the string's closing zero, which would otherwise
        // overwrite the low byte of the screen width.
        memcpy(file.data(), c.signature, 6);
        int result = 0;
        std::string printed;
        GifRecord* gif = OpenReader(file, &result, &printed);
        ASSERT_TRUE(gif);
        EXPECT_EQ(c.result, result) << c.signature;
        SCOPED_TRACE(c.signature);
        if (c.result == 0)
            ExpectError(gif, GIF_ERROR_NONE, "", printed);
        else
            ExpectError(gif, GIF_ERROR_NOT_GIF, "Image is not a GIF.", printed);
        CloseReader(gif);
    }
}

TEST(GifReadHeader, ShortOrEmptyFilesAreNotGifs)
{
    // Nothing at all, and "GIF89", one byte short of a signature.
    for (const Bytes& file : {Bytes(), Hex("47 49 46 38 39")}) {
        // Starts as the value for success, so that the -1 expected below cannot be a leftover.
        int result = 0;
        std::string printed;
        GifRecord* gif = OpenReader(file, &result, &printed);
        ASSERT_TRUE(gif);
        EXPECT_EQ(-1, result);
        ExpectError(gif, GIF_ERROR_NOT_GIF, "Image is not a GIF.", printed);
        CloseReader(gif);
    }
}

// The position in the message is the one after the offending byte. In the first case the screen
// descriptor takes 13 bytes, the ';' is at offset 13 and 0x0e (14) is reported. In the second, 13
// + 8 extension bytes put the 'x' at 21, reported as 0x16 (22). In the third, 13 + 6 table bytes
// put the ';' at 19, reported as 0x14 (20).
TEST(GifReadHeader, AnythingButTheImageSeparatorIsNamedWithItsPosition)
{
    // A complete extension of eight bytes. The stray 78 behind it is refused although a separator,
    // 2C, follows: the reader does not search ahead for one.
    static const Bytes kGce = Hex("21 F9 04 01 00 00 07 00");
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } kCases[] = {
        {"trailer of a file without images", ScreenWithoutTable(1, 1) + Hex("3B"),
         "Expected ',' got ; at 0x00000e in image 1"},
        {"stray byte after an extension", ScreenWithoutTable(1, 1) + kGce + Hex("78 2C"),
         "Expected ',' got x at 0x000016 in image 1"},
        {"trailer after a global table", Hex("47 49 46 38 37 61 01 00 01 00 80 00 00 010203 040506 3B"),
         "Expected ',' got ; at 0x000014 in image 1"},
    };
    for (const auto& c : kCases) {
        int result = 0;
        std::string printed;
        GifRecord* gif = OpenReader(c.file, &result, &printed);
        ASSERT_TRUE(gif);
        EXPECT_EQ(-1, result) << c.what;
        SCOPED_TRACE(c.what);
        ExpectError(gif, GIF_ERROR_NO_IMAGE, c.message, printed);
        CloseReader(gif);
    }
}

TEST(GifReadHeader, ImageSizeAndFlagsComeFromTheImageDescriptor)
{
    Bytes file = ScreenWithoutTable(100, 50, 9) + ImageDescriptor(3, 1, 0x40) + Bytes{2} + Hex("02 84 0B 00 3B");
    int result = -1;
    GifRecord* gif = OpenReader(file, &result);
    ASSERT_TRUE(gif);
    ASSERT_EQ(0, result);
    EXPECT_EQ(3, gif->width);
    EXPECT_EQ(1, gif->height);
    EXPECT_EQ(0x40, gif->imageFlags);
    EXPECT_EQ(0x00, gif->screenFlags);
    EXPECT_EQ(9, gif->backgroundIndex);
    EXPECT_EQ(-1, gif->control.transparentIndex);
    EXPECT_EQ(2, gif->colourCount);
    EXPECT_EQ(0x02, getc(gif->file)) << "the stream stands at the first sub-block";
    CloseReader(gif);
}

TEST(GifReadHeader, LocalTableWithoutGlobalTable)
{
    // Screen size code 2 (8 colours) but no global table; a local table of 4.
    Bytes file = Hex("47 49 46 38 39 61 03 00 01 00 02 00 00") + ImageDescriptor(3, 1, 0x81) +
                 Hex("112233 445566 778899 AABBCC") + Bytes{2} + Hex("02 84 0B 00 3B");
    int result = -1;
    GifRecord* gif = OpenReader(file, &result);
    ASSERT_TRUE(gif);
    ASSERT_EQ(0, result);
    // The count still comes from the screen, 2^(2 + 1) = 8, and is not lowered to the four entries
    // of the local table (flags 0x81: table present, size code 1).
    EXPECT_EQ(8, gif->colourCount);
    // An entry is packed as 0xRRGGBB, the first byte of the file's triple highest.
    EXPECT_EQ(0x112233u, gif->colourTable[0]);
    EXPECT_EQ(0x445566u, gif->colourTable[1]);
    EXPECT_EQ(0x778899u, gif->colourTable[2]);
    EXPECT_EQ(0xAABBCCu, gif->colourTable[3]);
    // Entries that no table sets must read as black, since a pixel may name any of them.
    for (int i = 4; i < 256; i++)
        EXPECT_EQ(0u, gif->colourTable[i]) << i;
    // The right indices also show that exactly the twelve table bytes were consumed: one more or
    // less would shift the code size and the data.
    EXPECT_EQ((Bytes{0, 0, 0}), DecodeIndices(gif, 3));
    CloseReader(gif);
}

TEST(GifReadHeader, LocalTableReplacesOnlyTheFirstGlobalEntries)
{
    Bytes global;
    // Within each entry the three bytes differ from one another, so swapped channels cannot go
    // unnoticed.
    for (int i = 0; i < 256; i++)
        global = global + Bytes{(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i ^ 0x55)};
    // Screen flags 0xF7 announce a global table with size code 7, 256 entries; image flags 0x81 a
    // local one with size code 1, 4 entries.
    Bytes file = Hex("47 49 46 38 37 61 03 00 01 00 F7 00 00") + global + ImageDescriptor(3, 1, 0x81) +
                 Hex("FF0000 00FF00 0000FF FFFFFF") + Bytes{2} + Hex("02 84 0B 00 3B");
    int result = -1;
    GifRecord* gif = OpenReader(file, &result);
    ASSERT_TRUE(gif);
    ASSERT_EQ(0, result);
    EXPECT_EQ(256, gif->colourCount);
    EXPECT_EQ(0xFF0000u, gif->colourTable[0]);
    EXPECT_EQ(0x00FF00u, gif->colourTable[1]);
    EXPECT_EQ(0x0000FFu, gif->colourTable[2]);
    EXPECT_EQ(0xFFFFFFu, gif->colourTable[3]);
    // From entry 4 on the global colours must survive: entry 4, for example, is still 0x04FB51.
    for (int i = 4; i < 256; i++)
        EXPECT_EQ((uint32_t)(i * 65536 + (255 - i) * 256 + (i ^ 0x55)), gif->colourTable[i]) << i;
    CloseReader(gif);
}

TEST(GifReadHeader, GraphicControlExtensionsGiveTheTransparentIndex)
{
    static const Bytes kFlagged7 = Hex("21 F9 04 01 00 00 07 00");
    static const Bytes kUnflagged9 = Hex("21 F9 04 00 00 00 09 00");
    static const Bytes kFlagged200 = Hex("21 F9 04 05 0A 00 C8 00");
    const struct {
        const char* what;
        Bytes extensions;
        int transparent;
    } kCases[] = {
        {"none", Bytes(), -1},
        {"one with the flag", kFlagged7, 7},
        {"one without the flag after it", kFlagged7 + kUnflagged9, 7},
        {"the last flagged one wins", kFlagged7 + kFlagged200, 200},
        {"only one without the flag", kUnflagged9, -1},
        // Read by the length it states, not taken to be four bytes long.
        {"five bytes, one more than usual", Hex("21 F9 05 01 00 00 07 AA 00"), 7},
        {"six bytes, then a second sub-block", Hex("21 F9 06 01 00 00 09 2C 21 02 2C 3B 00"), 9},
        {"three bytes: no room for the index", Hex("21 F9 03 01 00 00 00"), -1},
        {"empty", Hex("21 F9 00"), -1},
    };
    for (const auto& c : kCases) {
        Bytes file = ScreenWithoutTable(3, 1) + c.extensions + ImageDescriptor(3, 1) + Bytes{2} +
                     Hex("02 84 0B 00 3B");
        int result = -1;
        GifRecord* gif = OpenReader(file, &result);
        ASSERT_TRUE(gif);
        EXPECT_EQ(0, result) << c.what;
        EXPECT_EQ(c.transparent, gif->control.transparentIndex) << c.what;
        EXPECT_EQ((Bytes{0, 0, 0}), DecodeIndices(gif, 3)) << c.what;
        CloseReader(gif);
    }
}

TEST(GifReadHeader, OtherExtensionsAreSkippedWhateverTheirSubBlocks)
{
    Bytes longBlock(255, 0x2C);  // separators inside data must not count
    Bytes file = ScreenWithoutTable(3, 1) +
                 Hex("21 FE 03 61 62 63 02 2C 21") + Bytes{0xFF} + longBlock + Hex("00") +  // comment
                 Hex("21 FF 0B 4E45545343415045 322E30 03 01 00 00 00") +             // application
                 Hex("21 01 0C 000000000A000A00 0808 0100 02 4869 00") +              // plain text
                 Hex("21 42 00") +                                                    // unknown, empty
                 Hex("21 F9 04 01 00 00 03 00") + ImageDescriptor(3, 1) + Bytes{2} + Hex("02 84 0B 00 3B");
    int result = -1;
    GifRecord* gif = OpenReader(file, &result);
    ASSERT_TRUE(gif);
    ASSERT_EQ(0, result);
    EXPECT_EQ(3, gif->control.transparentIndex);
    EXPECT_EQ((Bytes{0, 0, 0}), DecodeIndices(gif, 3));
    CloseReader(gif);
}

TEST(GifReadHeader, MinimumCodeSizeSetsUpTheDecoder)
{
    // For minimum code size m the clear code is 1 << m, the first width m + 1 bits and the mask (1
    // << width) - 1: m = 8 gives 256, 9 and 511. At m = 11 the width is already 12 bits, the
    // widest a GIF code may be; 0 and 1 are accepted as well.
    static const struct {
        int m, clear, width, mask;
    } kCases[] = {
        {2, 4, 3, 7}, {8, 256, 9, 511}, {11, 2048, 12, 4095}, {0, 1, 1, 1}, {1, 2, 2, 3},
    };
    for (const auto& c : kCases) {
        // The image data is just a terminator. That is enough, because all the fields checked
        // below are set by the header, before the first GifDecodeNext.
        Bytes file = ScreenWithoutTable(1, 1) + ImageDescriptor(1, 1) + Bytes{(uint8_t)c.m} + Hex("00 3B");
        int result = -1;
        GifRecord* gif = OpenReader(file, &result);
        ASSERT_TRUE(gif);
        ASSERT_EQ(0, result) << c.m;
        EXPECT_EQ(c.clear, gif->clearCode) << c.m;
        EXPECT_EQ(c.clear, gif->baseCode) << c.m;
        EXPECT_EQ(c.clear + 1, gif->endCode) << c.m;
        EXPECT_EQ(c.clear + 2, gif->nextCode) << c.m;
        EXPECT_EQ(c.width, gif->codeSize) << c.m;
        EXPECT_EQ(c.width, gif->codeWidth) << c.m;
        EXPECT_EQ(c.mask, gif->codeMask) << c.m;
        // -1 stands for no previous code: the first code after the start has nothing to extend and
        // so adds no entry.
        EXPECT_EQ(-1, gif->previousCode) << c.m;
        EXPECT_EQ(0, gif->endReached) << c.m;
        // Every code below the clear code is a root, a string of one index, and prefix -1 is where
        // following a string stops. With m = 11 the roots pass 255 and their byte wraps: root 300
        // holds 44.
        for (int r = 0; r < c.clear; r++) {
            ASSERT_EQ(-1, gif->decodeTable[r].prefix) << c.m << " root " << r;
            ASSERT_EQ((uint8_t)r, gif->decodeTable[r].byte) << c.m << " root " << r;
        }
        CloseReader(gif);
    }
}

TEST(GifReadHeader, MinimumCodeSizeAbove11IsRejected)
{
    // From 12 on the first codes would need 13 bits or more, past the 12-bit limit, and the roots
    // alone would fill the whole code range.
    for (int m : {12, 13, 255}) {
        Bytes file = ScreenWithoutTable(1, 1) + ImageDescriptor(1, 1) + Bytes{(uint8_t)m} + Hex("01 00 00 3B");
        int result = 0;
        GifRecord* gif = OpenReader(file, &result);
        ASSERT_TRUE(gif);
        EXPECT_EQ(-1, result) << m;
        CloseReader(gif);
    }
}

// Every cut of a file with a global table, extensions and a local table
// either fails in the header (when it comes before the minimum code size)
// or yields the picture, the missing part as background, in bounded calls.
TEST(GifReadHeader, EveryTruncationFailsOrCompletesWithTheBackground)
{
    Bytes head = Hex("47 49 46 38 39 61 03 00 01 00 81 06 00 000000 111111 222222 333333") +
                 Hex("21 F9 04 01 00 00 02 00") + Hex("21 FE 02 68 69 03 61 62 63 00") +
                 Hex("21 FF 03 41 42 43 01 01 00") + ImageDescriptor(3, 1, 0x80) + Hex("FFFFFF EEEEEE");
    Bytes file = head + Bytes{2} + Hex("02 84 0B 00 3B");
    for (size_t cut = 0; cut <= file.size(); cut++) {
        int result = 0;
        GifRecord* gif = OpenReader(Bytes(file.begin(), file.begin() + (long)cut), &result);
        ASSERT_TRUE(gif);
        if (cut <= head.size()) {
            EXPECT_EQ(-1, result) << "cut " << cut;
        } else {
            ASSERT_EQ(0, result) << "cut " << cut;
            EXPECT_EQ(2, gif->control.transparentIndex);
            EXPECT_EQ(0xEEEEEEu, gif->colourTable[1]);
            EXPECT_EQ(0x222222u, gif->colourTable[2]);
            Bytes got = DecodeIndices(gif, 3, 8);
            if (cut >= head.size() + 4) {
                EXPECT_EQ(Bytes({0, 0, 0}), got) << "cut " << cut;
            } else {
                EXPECT_EQ(3u, got.size()) << "cut " << cut;
            }
            int n = GifDecodeNext(gif);
            if (n == 0 && !gif->endReached)
                ADD_FAILURE() << "only the end code may follow, cut " << cut;
            if (n == 0)
                n = GifDecodeNext(gif);
            EXPECT_EQ(1, n);
            EXPECT_EQ(6, gif->pixels[0]) << "background once the data is over, cut " << cut;
        }
        CloseReader(gif);
    }
}

TEST(GifDecodeNext, ThreeCodeExampleEndsWithTheBackground)
{
    int result = -1;
    GifRecord* gif = OpenReader(ThreeZeros(5), &result);
    ASSERT_TRUE(gif);
    ASSERT_EQ(0, result);
    // One entry per code: clear gives nothing, 0 gives one index, 6 gives two, the end code
    // nothing. From then on each call gives a single background index, however often it is
    // repeated.
    ExpectSteps({{0, {}}, {1, {0}}, {2, {0, 0}}, {0, {}}, {1, {5}}, {1, {5}}, {1, {5}}}, Steps(gif, 7));
    EXPECT_EQ(1, gif->endReached);
    CloseReader(gif);
}

TEST(GifDecodeNext, CodesWidenAfterSlot7IsFilled)
{
    // Codes 4, 0, 1, 2 at 3 bits, then 2 and 5 at 4 bits. Code 0 adds no entry, 1 fills slot 6 and
    // 2 fills slot 7, the last that 3 bits can name.
    Bytes file = ScreenWithoutTable(2, 2) + ImageDescriptor(2, 2) + Bytes{2} + Hex("03 44 24 05 00 3B");
    int result = -1;
    GifRecord* gif = OpenReader(file, &result);
    ASSERT_TRUE(gif);
    ASSERT_EQ(0, result);
    ExpectSteps({{0, {}}, {1, {0}}, {1, {1}}, {1, {2}}}, Steps(gif, 4));
    EXPECT_EQ(4, gif->codeWidth) << "slot 7 was filled by the fourth code";
    EXPECT_EQ(8, gif->nextCode);
    // A reader still at 3 bits would also get 2 here, but then miss the end code.
    ExpectSteps({{1, {2}}, {0, {}}, {1, {0}}}, Steps(gif, 3));
    CloseReader(gif);
}

TEST(GifDecodeNext, StringsSpanSubBlocksAndCodesWiden)
{
    // m = 8: clear, then every root in turn twice over, then codes naming
    // strings made on the way, cut into sub-blocks of 7 bytes.
    std::vector<int> codes = {256};
    Bytes expected;
    // Each root after the first adds a slot: 258 + k holds the pair k % 256, (k + 1) % 256. The
    // 700 roots fill 258 to 956.
    for (int i = 0; i < 700; i++) {
        codes.push_back(i % 256);
        expected.push_back((uint8_t)(i % 256));
    }
    codes.push_back(258);  // 0 1
    codes.push_back(300);  // 42 43
    // Slot 957 was made only two codes earlier, when 258 followed the last root.
    codes.push_back(957);  // 699 % 256 = 187, then the first byte of 258: 187 0
    expected = expected + Bytes{0, 1, 42, 43, 187, 0};
    codes.push_back(257);
    // Seven bytes are 56 bits, no multiple of 9: the seventh code, bits 54 to 62, already
    // straddles a sub-block border.
    Bytes file = ScreenWithoutTable(706, 1) + ImageDescriptor(706, 1) + Bytes{8} + CodeStream(8, codes, true, 7);
    int result = -1;
    GifRecord* gif = OpenReader(file, &result);
    ASSERT_TRUE(gif);
    ASSERT_EQ(0, result);
    EXPECT_EQ(expected, DecodeIndices(gif, expected.size()));
    EXPECT_EQ(0, GifDecodeNext(gif));
    EXPECT_EQ(1, gif->endReached);
    // The next free slot is 960 by now, past 512 and short of 1024.
    EXPECT_EQ(10, gif->codeWidth);
    CloseReader(gif);
}

// A table that is full and not cleared takes no more entries: the codes
// keep their strings until a clear code, after which decoding starts over.
TEST(GifDecodeNext, FullTableTakesNoEntriesUntilTheNextClearCode)
{
    std::vector<int> codes = {256};
    for (int i = 0; i < 3840; i++)
        codes.push_back(i % 256);  // slot 258 + k gets {k % 256, (k + 1) % 256}
    Bytes expected;
    for (int i = 0; i < 3840; i++)
        expected.push_back((uint8_t)(i % 256));
    // Slots named once the table is full. 4095 is k = 3837 and gives 253 254; it is used twice,
    // with a root between, to show that it was not overwritten. The five codes give 2 + 2 + 1 + 2
    // + 2 = 9 indices.
    for (int code : {258, 4095, 0, 4095, 300}) {
        codes.push_back(code);
        if (code < 256) {
            expected.push_back((uint8_t)code);
        } else {
            int k = code - 258;
            expected = expected + Bytes{(uint8_t)(k % 256), (uint8_t)((k + 1) % 256)};
        }
    }
    codes.push_back(256);
    codes.push_back(1);
    codes.push_back(2);
    // After the clear code, 258 is made anew from 1 and 2, so it must give 1 2 and no longer the
    // old 0 1.
    codes.push_back(258);
    codes.push_back(257);
    expected = expected + Bytes{1, 2, 1, 2};
    // The image is declared ten pixels wide, yet 3853 indices are decoded: GifDecodeNext goes by
    // the codes alone, and stopping at the picture's size is up to the caller.
    Bytes file = ScreenWithoutTable(10, 1) + ImageDescriptor(10, 1) + Bytes{8} + CodeStream(8, codes);
    int result = -1;
    GifRecord* gif = OpenReader(file, &result);
    ASSERT_TRUE(gif);
    ASSERT_EQ(0, result);
    Bytes first = DecodeIndices(gif, 3840);
    EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 3840), first);
    // 3840 roots make 3839 pairs, in slots 258 to 4096. The last of them lies beyond what a 12-bit
    // code can name.
    EXPECT_EQ(4097, gif->nextCode);
    // A copy, compared after nine more indices to show that the top entry was left alone.
    GifDecodeEntry last = gif->decodeTable[4095];
    Bytes full = DecodeIndices(gif, 9);
    EXPECT_EQ(Bytes(expected.begin() + 3840, expected.begin() + 3849), full);
    EXPECT_EQ(4097, gif->nextCode) << "no entries past the table";
    EXPECT_EQ(last.prefix, gif->decodeTable[4095].prefix);
    EXPECT_EQ(last.byte, gif->decodeTable[4095].byte);
    Bytes rest = DecodeIndices(gif, expected.size() - 3849);
    EXPECT_EQ(Bytes(expected.begin() + 3849, expected.end()), rest);
    EXPECT_EQ(9, gif->codeWidth) << "after the clear code";
    EXPECT_EQ(0, GifDecodeNext(gif));
    EXPECT_EQ(1, gif->endReached);
    CloseReader(gif);
}

// Streams no encoder makes: codes beyond the next free one, codes that tie
// the table into a loop, first codes that are not roots. Every call stays
// within 4096 indices and the table, and the data ends (background for the
// rest) at the end code or, at the latest, when a string cannot be built.
TEST(GifDecodeNext, CorruptCodesEndTheImageInsteadOfLeavingTheTable)
{
    // In the loop case 7 comes first and adds nothing; the 6 after it makes slot 6 with prefix 7,
    // the next 7 makes slot 7 with prefix 6, and the second 6, call 4, can never reach a root. In
    // the last case 7 comes while 6 is the next free slot and is treated like 6: the previous
    // string, 1, plus its first byte.
    const struct {
        const char* what;
        int m;
        std::vector<int> codes;
        int endCall;     // the call that ends the data
        Bytes indices;   // everything before it, when the stream defines it
    } kCases[] = {
        // 6 = {7, 0}, then 7 = {6, 0}: the string of 6 never reaches a root.
        {"prefix loop", 2, {4, 7, 6, 7, 6, 1, 5}, 4, {}},
        {"first code not a root", 2, {4, 7, 1, 5}, 3, {}},
        {"highest code first at twelve bits", 11, {2048, 4095, 5, 4095, 2049}, 4, {}},
        {"code beyond the next free one", 2, {4, 1, 7, 2, 5}, 4, {1, 1, 1, 2}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes file = ScreenWithoutTable(8, 1, 9) + ImageDescriptor(8, 1) + Bytes{(uint8_t)c.m} +
                     CodeStream(c.m, c.codes) + Hex("3B");
        int result = -1;
        GifRecord* gif = OpenReader(file, &result);
        ASSERT_TRUE(gif);
        ASSERT_EQ(0, result);
        Bytes before;
        // Two calls beyond the one that ends the data, to see that the background goes on.
        for (int call = 0; call < c.endCall + 3; call++) {
            int n = GifDecodeNext(gif);
            // These stop the test at once, as the lines below copy n indices out of the buffer.
            ASSERT_TRUE(n >= 0 && n <= kGifPixelBufferSize) << n;
            ASSERT_TRUE(gif->nextCode >= 0 && gif->nextCode <= kGifTableEntries);
            if (call < c.endCall) {
                EXPECT_EQ(0, gif->endReached) << "call " << call;
                before.insert(before.end(), gif->pixels, gif->pixels + n);
            } else if (call == c.endCall) {
                EXPECT_EQ(0, n);
                EXPECT_EQ(1, gif->endReached);
            } else {
                EXPECT_EQ(1, n);
                EXPECT_EQ(9, gif->pixels[0]);
            }
        }
        // An empty list means the stream does not define its indices; for those cases only the
        // bounds and the ending are checked.
        if (!c.indices.empty()) {
            EXPECT_EQ(c.indices, before);
        }
        CloseReader(gif);
    }
}

// Data that stops before its end code ends as if the end code had come: the
// rest is background and nothing past the data is read.
TEST(GifDecodeNext, DataEndingBeforeTheEndCodeGivesTheBackground)
{
    Bytes data = CodeStream(2, {4, 1, 2, 3, 1}, false);  // 16 bits, no end code
    // Makes sure the codes fill both bytes exactly: 3 + 3 + 3 + 3 + 4 bits, 0x168C. Left-over
    // padding bits could otherwise be read as part of another code.
    ASSERT_EQ(Hex("02 8C 16"), data);
    // The third tail states 16 bytes but holds two, which must still be decoded in full.
    const struct {
        const char* what;
        Bytes tail;
        int next;  // the byte the stream stands at afterwards
    } kCases[] = {
        {"block terminator", data + Hex("00 3B"), 0x3B},
        {"end of file after the data", data, EOF},
        {"end of file inside a sub-block", Hex("10 8C 16"), EOF},
        {"end of file where a sub-block should start", Bytes(), EOF},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes file = ScreenWithoutTable(8, 1, 3) + ImageDescriptor(8, 1) + Bytes{2} + c.tail;
        int result = -1;
        GifRecord* gif = OpenReader(file, &result);
        ASSERT_TRUE(gif);
        ASSERT_EQ(0, result);
        // The 3 in third place is picture data; only the last four are background. Without any
        // data all eight are.
        Bytes expected = c.tail.empty() ? Bytes(8, 3) : Bytes{1, 2, 3, 1, 3, 3, 3, 3};
        EXPECT_EQ(expected, DecodeIndices(gif, 8, 4));
        EXPECT_EQ(1, gif->endReached);
        // With a terminator the reader must stop right behind it, leaving the trailer unread for
        // whatever reads the file next.
        EXPECT_EQ(c.next, getc(gif->file));
        CloseReader(gif);
    }
}

// The end code may come one bit narrower than the reader's width, as the
// last code of a byte-aligned stream: its missing high bit is 0.
TEST(GifDecodeNext, NarrowEndCodeAtTheTerminatorEndsTheData)
{
    std::vector<int> codes = {4};
    // Eleven data codes: the first adds no entry, the other ten fill slots 6 to 15.
    for (int i = 0; i < 11; i++)
        codes.push_back((i + 1) % 4);
    CodeWidths widths = ReaderWidths(2, codes);
    ASSERT_EQ(4, widths.back().second) << "the last data code fills slot 15: the reader reads on at 5 bits";
    // The 48 bits are exactly six bytes, so no padding follows the end code. The reader wants 5
    // bits and finds 0101; with a 0 on top that is still 5, the end code.
    widths.push_back(std::make_pair(5, 4));  // 3 + 3 * 3 + 8 * 4 + 4 = 48 bits
    Bytes file = ScreenWithoutTable(12, 1, 2) + ImageDescriptor(12, 1) + Bytes{2} + PackCodes(widths) + Hex("3B");
    int result = -1;
    GifRecord* gif = OpenReader(file, &result);
    ASSERT_TRUE(gif);
    ASSERT_EQ(0, result);
    // Eleven of the twelve pixels; the end code is the next thing to be read.
    EXPECT_EQ((Bytes{1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}), DecodeIndices(gif, 11));
    EXPECT_EQ(0, GifDecodeNext(gif));
    EXPECT_EQ(1, gif->endReached);
    EXPECT_EQ(0x3B, getc(gif->file));
    CloseReader(gif);
}
