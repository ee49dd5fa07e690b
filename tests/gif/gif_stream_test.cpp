// The GIF record's life and the small stream routines.
#include "tests/gif/gif_support.h"

#include <gtest/gtest.h>

#include <string.h>

TEST(GifStream, GetBytesReadsTheCountAndEndsItWithNul)
{
    FILE* file = OpenBytes(Hex("47 49 46 38 39 61 0A 00"));
    ASSERT_TRUE(file);
    char buffer[8];
    // The x fill shows which bytes are touched: after six characters the NUL lands in buffer[6]
    // and buffer[7] must still be x, so a count of n needs room for n + 1 bytes.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(0, GifGetBytes(file, buffer, 6));
    EXPECT_EQ(0, memcmp(buffer, "GIF89a\0x", 8));
    EXPECT_EQ(0x0A, getc(file));
    fclose(file);
}

TEST(GifStream, GetNumbersAreLittleEndianAndEndOfFileCountsAsMinusOne)
{
    FILE* file = OpenBytes(Hex("34 12  78 56 34 12  FF FF FF FF  7F"));
    ASSERT_TRUE(file);
    EXPECT_EQ(0x1234, GifGetU16(file));
    EXPECT_EQ(0x12345678, GifGetU32(file));
    EXPECT_EQ(-1, GifGetU32(file));
    // Only 7F is left: it becomes the low byte and the missing high byte counts as -1, giving 127
    // - 256 = -129. The next call misses both bytes: -1 - 256 = -257.
    EXPECT_EQ(0x7F + 256 * -1, GifGetU16(file));
    EXPECT_EQ(-257, GifGetU16(file));
    fclose(file);
}

TEST(GifStream, PutRoutinesWriteTheLowBytesAndAtMost255Characters)
{
    std::string path = TestFilePath("out");
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    EXPECT_EQ(0, GifPutU16(file, 0x10005));
    EXPECT_EQ(0, GifPutU32(file, (int)0x89ABCDEFu));
    std::string text(300, 'q');
    // L is the 255th character, the last one written; M is the 256th, the first one dropped.
    text[254] = 'L';
    text[255] = 'M';
    EXPECT_EQ(0, GifPutString(file, text.c_str()));
    EXPECT_EQ(0, GifPutString(file, "GIF"));
    // Closing flushes the buffered bytes, so it must come before the file is read back.
    ASSERT_EQ(0, fclose(file));

    Bytes expected = Hex("05 00 EF CD AB 89");
    Bytes written = ReadFileBytes(path);
    ASSERT_EQ(6u + 255u + 3u, written.size());
    EXPECT_EQ(expected, Bytes(written.begin(), written.begin() + 6));
    EXPECT_EQ(std::string(text, 0, 255) + "GIF", std::string(written.begin() + 6, written.end()));
}

TEST(GifStream, ParseHexLowersTheTextAndReadsOnlyItsHexDigits)
{
    static const struct {
        const char* text;
        const char* lowered;
        int value;
    } kCases[] = {
        {"Ab-12", "ab-12", 0xAB12},
        {"", "", 0},
        {"xyz", "xyz", 0},
        {"#FFfF00", "#ffff00", 0xFFFF00},
        {"7fffffff", "7fffffff", 0x7FFFFFFF},
    };
    for (const auto& c : kCases) {
        char buffer[32];
        // GifParseHex changes the text in place, so it needs a writable copy. In Ab-12 the dash is
        // skipped and the digits a, b, 1, 2 join up to 0xAB12.
        strcpy(buffer, c.text);
        EXPECT_EQ(c.value, GifParseHex(buffer)) << c.text;
        EXPECT_STREQ(c.lowered, buffer);
    }
}

TEST(GifStream, VersionIsTheLibraryDate)
{
    EXPECT_STREQ("2009-01-27", GifVersion());
}

TEST(GifRecordLife, ReaderAndWriterRecordsHaveTheirOwnTablesOnly)
{
    GifRecord* reader = GifCreateReader();
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->decodeTable && reader->pixels);
    EXPECT_FALSE(reader->encodeTable);
    EXPECT_EQ(0, reader->control.transparentIndex);
    EXPECT_EQ(0, reader->width);
    EXPECT_EQ(0u, reader->colourTable[255]);
    EXPECT_FALSE(reader->file);

    GifRecord* writer = GifCreateWriter(GifWriteFile, NULL);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->encodeTable);
    EXPECT_FALSE(writer->decodeTable || writer->pixels);
    EXPECT_EQ(-1, writer->control.transparentIndex);
    EXPECT_EQ(0, writer->colourCount);

    EXPECT_EQ(0, GifDestroy(reader));
    EXPECT_EQ(0, GifDestroy(writer));
}

TEST(GifRecordLife, ClearZeroesEverythingButLeavesTransparencyNone)
{
    GifRecord record;
    memset(&record, 0x5A, sizeof record);
    GifClear(&record);
    EXPECT_FALSE(record.file || record.decodeTable || record.encodeTable || record.pixels);
    EXPECT_EQ(0, record.width);
    EXPECT_EQ(0u, record.colourTable[17]);
    EXPECT_EQ(0, record.endReached);
    EXPECT_EQ(-1, record.control.transparentIndex);
}

TEST(GifRecordLife, DestroyLeavesTheStreamOpen)
{
    std::string path = TestFilePath("out");
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    GifRecord* reader = GifCreateReader();
    GifRecord* writer = GifCreateWriter(GifWriteFile, file);
    ASSERT_TRUE(reader && writer);
    reader->file = file;
    GifDestroy(reader);
    GifDestroy(writer);
    EXPECT_EQ('k', putc('k', file));
    ASSERT_EQ(0, fclose(file));
    EXPECT_EQ(Bytes{'k'}, ReadFileBytes(path));
}
