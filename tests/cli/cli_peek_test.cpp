// The size a batch reads from a picture's header to weigh it against the
// memory budget: the header's own width and height in every format,
// whatever the file's name; FALSE for what gives none.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "cli/peek.h"
#include "tests/cli/cli_support.h"

namespace {

struct PeekCase {
    const char* name;
    std::string bytes;  // written as name; empty: the fixture of that name
    bool known;
    unsigned long width, height;
};

std::string Bytes(const char* text, size_t size) { return std::string(text, size); }

TEST(CliPeek, TheHeaderGivesThePicturesSize)
{
    const PeekCase cases[] = {
        { "picture.png", "", true, 40, 20 },
        { "picture.bmp", "", true, 40, 20 },
        { "picture.jpg", "", true, 40, 20 },
        { "picture.tif", "", true, 40, 20 },
        { "picture.gif", "", true, 40, 20 },
        // A top-down BMP gives its height as a negative number.
        { "topdown.bmp",
          Bytes("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x05\0\0\0\xFD\xFF\xFF\xFF\x01\0\x18\0", 30), true, 5, 3 },
        // The old core header has 16-bit sizes.
        { "core.bmp", Bytes("BM\0\0\0\0\0\0\0\0\x1A\0\0\0\x0C\0\0\0\x07\x01\x09\0\x01\0\x18\0", 26), true, 263, 9 },
        // A big-endian TIFF, the width a SHORT and the height a LONG.
        { "motorola.tif",
          Bytes("MM\0*\0\0\0\x08\0\x02\x01\0\0\x03\0\0\0\x01\x01\x2C\0\0\x01\x01\0\x04\0\0\0\x01\0\x01\x11\x70", 34),
          true, 300, 70000 },
        // A JPEG whose frame comes after an application segment and a fill byte.
        { "late.jpg",
          Bytes("\xFF\xD8\xFF\xE0\0\x04\xAB\xCD\xFF\xFF\xC2\0\x0B\x08\x01\x90\x02\x58\x01\x01\x11\0", 22), true, 600,
          400 },
        // The name does not matter: a PNG called .jpg.
        { "png.jpg", Bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x10\0\0\0\x08\0\x08\x06\0\0\0", 29), true, 4096, 2048 },
        { "text.png", "this is not a picture", false, 0, 0 },
        { "short.png", Bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0", 18), false, 0, 0 },
        { "noframe.jpg", Bytes("\xFF\xD8\xFF\xDA\0\x02\0\0\0\0", 10), false, 0, 0 },
        { "zero.gif", Bytes("GIF89a\0\0\x10\0\0\0\0", 13), false, 0, 0 },
        { "cut.tif", Bytes("II*\0\x08\0\0\0\x05\0", 10), false, 0, 0 },
        { "missing.png", "", false, 0, 0 },
    };
    for (const PeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        if (!c.bytes.empty()) {
            path = InTest(c.name);
            WriteFileBytes(path, c.bytes);
        } else if (std::string(c.name) == "missing.png") {
            path = InTest(c.name);
        } else {
            path = Fixture(c.name);
        }
        unsigned long width = 0, height = 0;
        EXPECT_EQ(PeekPictureSize(path.c_str(), &width, &height) != FALSE, c.known);
        if (c.known) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    }
}

}  // namespace
