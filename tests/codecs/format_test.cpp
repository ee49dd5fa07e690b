// The format a file name picks: its extension, any case; BMP for the rest.
// The format a file's content names by its first bytes, whatever its name.
#include "road/road.h"
#include "tests/codecs/codec_files.h"

#include <gtest/gtest.h>

using namespace codectest;

namespace {

TEST(GetImageFormat, ExtensionPicksTheFormat)
{
    struct FormatCase {
        const char* path;
        ImageFormat format;
    };
    // Only the text after the last dot counts, matched whole: photo.jpeg.bak is BMP, a.tiff.png is
    // PNG, a.pngx is BMP. A dot in a folder name, as in C:\my.png\photo, gives no extension, nor
    // does a bare png.
    static const FormatCase kCases[] = {
        {"C:\\pictures\\a.bmp", FORMAT_BMP},
        {"a.gif", FORMAT_GIF},
        {"a.jpg", FORMAT_JPEG},
        {"A.JPG", FORMAT_JPEG},
        {"a.jpe", FORMAT_JPEG},
        {"a.Jpeg", FORMAT_JPEG},
        {"a.jfif", FORMAT_JPEG},
        {"a.png", FORMAT_PNG},
        {"a.PNG", FORMAT_PNG},
        {"a.tif", FORMAT_TIFF},
        {"a.tiff", FORMAT_TIFF},
        {"photo.jpeg.bak", FORMAT_BMP},
        {"C:\\my.pictures\\photo", FORMAT_BMP},
        {"C:\\my.png\\photo", FORMAT_BMP},
        {"a.xyz", FORMAT_BMP},
        {"a.", FORMAT_BMP},
        {"png", FORMAT_BMP},
        {"", FORMAT_BMP},
        {"a.pngx", FORMAT_BMP},
        {"a.tiff.png", FORMAT_PNG},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports each wrong path; the quotes keep
    // the empty one visible.
    for (const FormatCase& c : kCases)
        EXPECT_EQ(GetImageFormat(c.path), c.format) << '"' << c.path << '"';
}

// Each signature whole opens as its format; a part of one, a near miss or
// nothing at all leaves the choice to the extension (here .png).
TEST(GetOpenFormat, TheFirstBytesNameTheFormatElseTheExtension)
{
    static const struct {
        const char* what;
        std::string bytes;
        ImageFormat format;
    } kCases[] = {
        {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), FORMAT_PNG},
        {"GIF87a", "GIF87a\x01\0\x01\0", FORMAT_GIF},
        {"GIF89a", "GIF89a\x01\0\x01\0", FORMAT_GIF},
        {"JPEG", "\xFF\xD8\xFF\xE0\0\x10JFIF", FORMAT_JPEG},
        {"TIFF, little-endian", std::string("II*\0\x08\0\0\0", 8), FORMAT_TIFF},
        {"TIFF, big-endian", std::string("MM\0*\0\0\0\x08", 8), FORMAT_TIFF},
        {"BMP", std::string("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0", 14), FORMAT_BMP},
        {"BMP's two letters starting a text", "BMW is not a picture", FORMAT_PNG},
        {"BMP's letters alone", "BM", FORMAT_PNG},
        {"PNG's first seven bytes", "\x89PNG\r\n\x1A", FORMAT_PNG},
        {"GIF of another version", "GIF90a\x01\0\x01\0", FORMAT_PNG},
        {"BigTIFF", std::string("II+\0\x08\0\0\0", 8), FORMAT_PNG},
        {"two bytes of JPEG", "\xFF\xD8", FORMAT_PNG},
        {"an empty file", "", FORMAT_PNG},
    };
    const std::string dir = FreshDir("open-format");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string path = Join(dir, "file.png");
        ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())));
        EXPECT_EQ(GetOpenFormat(path.c_str()), c.format);
    }
    // No file: the extension.
    EXPECT_EQ(GetOpenFormat(Join(dir, "missing.tif").c_str()), FORMAT_TIFF);
}

}  // namespace
