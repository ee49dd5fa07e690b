// The parts of a path: file name, extension and folder, in single-byte text
// and in code page 932, where the second byte of a character may be 0x5C.
#include "codecs/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of input and expected parts. The file name and folder are never NULL, since a missing
// one is "" or ".".
struct PathCase {
    const char* path;
    const char* fileName;
    const char* extension;  // NULL: none
    const char* folder;
};

void ExpectParts(const PathCase& c)
{
    SCOPED_TRACE(std::string("\"") + c.path + "\"");
    EXPECT_STREQ(PathFileName(c.path), c.fileName);
    const char* extension = PathExtension(c.path);
    // Absence is a null pointer, distinct from the "." that "photo." gives. Streaming the pointer
    // shows the unwanted text on failure.
    if (c.extension == NULL)
        EXPECT_EQ(extension, nullptr) << extension;
    else
        EXPECT_STREQ(extension, c.extension);
    char folder[64];
    // Fatal on failure, because the next line reads the buffer this call fills.
    ASSERT_TRUE(PathFolder(c.path, folder, sizeof folder));
    EXPECT_STREQ(folder, c.folder);
}

TEST(Paths, FileNameExtensionAndFolder)
{
    static const PathCase kCases[] = {
        {"C:\\pictures\\photo.png", "photo.png", ".png", "C:\\pictures"},
        {"C:\\pictures\\backup.jpeg.bak", "backup.jpeg.bak", ".bak", "C:\\pictures"},
        {"C:\\my.pictures\\photo", "photo", NULL, "C:\\my.pictures"},
        {"sub/dir/photo.gif", "photo.gif", ".gif", "sub/dir"},
        {"photo.png", "photo.png", ".png", "."},
        {".png", ".png", ".png", "."},
        {"photo.", "photo.", ".", "."},
        {"C:\\photo.png", "photo.png", ".png", "C:\\"},
        {"\\photo.png", "photo.png", ".png", "\\"},
        {"C:photo.png", "photo.png", ".png", "C:"},
        {"C:\\pictures\\", "", NULL, "C:\\pictures"},
        {"\\\\server\\share\\a.tif", "a.tif", ".tif", "\\\\server\\share"},
        {"", "", NULL, "."},
    };
    for (const PathCase& c : kCases)
        ExpectParts(c);
}

TEST(Paths, FolderThatDoesNotFitIsRefused)
{
    // Seven characters and the terminator fill the eight bytes exactly; "12345678" would need
    // nine.
    char folder[8];
    EXPECT_TRUE(PathFolder("1234567\\a.png", folder, sizeof folder));
    EXPECT_STREQ(folder, "1234567");
    EXPECT_FALSE(PathFolder("12345678\\a.png", folder, sizeof folder));
    // A bare file name has the folder ".", which takes two bytes with its terminator.
    char tiny[1];
    EXPECT_FALSE(PathFolder("a.png", tiny, sizeof tiny));
}

// The literal is split before "cd.bmp" because c and d are hex digits and would be swallowed by
// the \x5C escape.
TEST(Paths, DoubleByteCharactersAreNoSeparators)
{
    // Under other code pages 0x5C here can be a real backslash, so the expected parts would not
    // hold.
    if (GetACP() != 932)
        GTEST_SKIP() << "needs the Japanese code page";
    // "能" is 0x94 0x5C, "写真" a folder name.
    static const PathCase kCases[] = {
        {"\x94\x5C.png", "\x94\x5C.png", ".png", "."},
        {"C:\\\x8E\xCA\x90\x5E\\\x94\x5C", "\x94\x5C", NULL, "C:\\\x8E\xCA\x90\x5E"},
        {"C:\\ab\x94\x5C" "cd.bmp", "ab\x94\x5C" "cd.bmp", ".bmp", "C:\\"},
    };
    for (const PathCase& c : kCases)
        ExpectParts(c);
}

}  // namespace
