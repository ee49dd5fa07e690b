// The file format a path names: its extension, the text from the last '.'.
#include "codecs/codecs.h"

#include <string.h>

struct FormatExtension {
    const char* extension;
    ImageFormat format;
};

// Each extension keeps its dot, because the text compared with it starts at the dot.
static const FormatExtension kExtensions[] = {
    {".bmp", FORMAT_BMP},
    {".gif", FORMAT_GIF},
    {".jpg", FORMAT_JPEG},
    {".jpe", FORMAT_JPEG},
    {".jpeg", FORMAT_JPEG},
    {".jfif", FORMAT_JPEG},
    {".png", FORMAT_PNG},
    {".tif", FORMAT_TIFF},
    {".tiff", FORMAT_TIFF},
};

ImageFormat GetImageFormat(const char* path)
{
    // The search covers the whole path: "a.png\b" gives ".png\b", which matches no entry and so
    // ends as FORMAT_BMP, like a NULL path.
    const char* dot = path ? strrchr(path, '.') : NULL;
    if (!dot)
        return FORMAT_BMP;
    for (size_t i = 0; i < sizeof(kExtensions) / sizeof(kExtensions[0]); i++) {
        // Compares the whole text without regard to case, so ".JPG" matches but ".jpg2" does not.
        if (lstrcmpiA(dot, kExtensions[i].extension) == 0)
            return kExtensions[i].format;
    }
    return FORMAT_BMP;
}
