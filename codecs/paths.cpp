// The parts of a path: folder, file name and extension, found by walking the
// path one character at a time.
#include "codecs/paths.h"

#include <string.h>

static BOOL IsSeparator(char c)
{
    return c == '\\' || c == '/' || c == ':';
}

const char* PathFileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; p = CharNextA(p)) {
        if (IsSeparator(*p))
            name = p + 1;
    }
    return name;
}

const char* PathExtension(const char* path)
{
    const char* dot = NULL;
    for (const char* p = PathFileName(path); *p; p = CharNextA(p)) {
        if (*p == '.')
            dot = p;
    }
    return dot;
}

BOOL PathFolder(const char* path, char* folder, size_t size)
{
    size_t cut = (size_t)(PathFileName(path) - path);
    if (cut == 0) {
        if (size < 2)
            return FALSE;
        lstrcpyA(folder, ".");
        return TRUE;
    }
    // The separator goes, except after a drive and for a root.
    if (path[cut - 1] != ':' && cut > 1 && path[cut - 2] != ':')
        cut--;
    if (cut >= size)
        return FALSE;
    memcpy(folder, path, cut);
    folder[cut] = '\0';
    return TRUE;
}
