// The format a file name picks: its extension, any case; BMP for the rest.
#include "road/road.h"

#include <gtest/gtest.h>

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

}  // namespace
