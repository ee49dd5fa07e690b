// A picture's size from its file's header.
#include "cli/peek.h"

#include <string.h>

static const DWORD PEEK_BYTES = 32;
static const int JPEG_MAX_SEGMENTS = 1000;  // markers read before giving up

// count bytes at offset; FALSE when the file has fewer.
static BOOL ReadAt(HANDLE file, unsigned long long offset, void* bytes, DWORD count)
{
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    DWORD read = 0;
    return SetFilePointerEx(file, at, NULL, FILE_BEGIN) && ReadFile(file, bytes, count, &read, NULL) &&
           read == count;
}

static unsigned long Big16(const BYTE* p) { return ((unsigned long)p[0] << 8) | p[1]; }
static unsigned long Little16(const BYTE* p) { return ((unsigned long)p[1] << 8) | p[0]; }
static unsigned long Big32(const BYTE* p) { return (Big16(p) << 16) | Big16(p + 2); }
static unsigned long Little32(const BYTE* p) { return (Little16(p + 2) << 16) | Little16(p); }

// The frame header (SOFn) of a JPEG, segment by segment from the start.
static BOOL PeekJpeg(HANDLE file, unsigned long* width, unsigned long* height)
{
    unsigned long long at = 2;
    for (int i = 0; i < JPEG_MAX_SEGMENTS; i++) {
        BYTE segment[9];
        if (!ReadAt(file, at, segment, 4) || segment[0] != 0xFF) return FALSE;
        BYTE marker = segment[1];
        if (marker == 0xFF) {  // fill byte
            at++;
            continue;
        }
        unsigned long length = Big16(segment + 2);
        BOOL frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (!ReadAt(file, at, segment, sizeof segment)) return FALSE;
            *height = Big16(segment + 5);
            *width = Big16(segment + 7);
            return TRUE;
        }
        if (marker == 0xD9 || marker == 0xDA || length < 2) return FALSE;  // no frame before the data
        at += 2 + length;
    }
    return FALSE;
}

// ImageWidth and ImageLength of a TIFF's first directory.
static BOOL PeekTiff(HANDLE file, const BYTE* header, unsigned long* width, unsigned long* height)
{
    BOOL little = header[0] == 'I';
    unsigned long (*u16)(const BYTE*) = little ? Little16 : Big16;
    unsigned long (*u32)(const BYTE*) = little ? Little32 : Big32;
    unsigned long directory = u32(header + 4);
    BYTE count[2];
    if (!ReadAt(file, directory, count, 2)) return FALSE;
    unsigned long entries = u16(count);
    BOOL gotWidth = FALSE, gotHeight = FALSE;
    for (unsigned long i = 0; i < entries && !(gotWidth && gotHeight); i++) {
        BYTE entry[12];
        if (!ReadAt(file, (unsigned long long)directory + 2 + 12ull * i, entry, 12)) return FALSE;
        unsigned long tag = u16(entry), type = u16(entry + 2);
        if (tag != 256 && tag != 257) continue;
        unsigned long value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
        if (tag == 256) {
            *width = value;
            gotWidth = TRUE;
        } else {
            *height = value;
            gotHeight = TRUE;
        }
    }
    return gotWidth && gotHeight;
}

BOOL PeekPictureSize(const char* path, unsigned long* width, unsigned long* height)
{
    // 1. The first bytes.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    BYTE header[PEEK_BYTES];
    memset(header, 0, sizeof header);
    DWORD read = 0;
    BOOL ok = ReadFile(file, header, PEEK_BYTES, &read, NULL) && read >= 10;

    // 2. The size where the format keeps it.
    *width = *height = 0;
    if (!ok) {
    } else if (read >= 24 && memcmp(header, "\x89PNG\r\n\x1A\n", 8) == 0 && memcmp(header + 12, "IHDR", 4) == 0) {
        *width = Big32(header + 16);
        *height = Big32(header + 20);
    } else if (memcmp(header, "GIF8", 4) == 0) {
        *width = Little16(header + 6);
        *height = Little16(header + 8);
    } else if (read >= 26 && header[0] == 'B' && header[1] == 'M') {
        if (Little32(header + 14) == 12) {
            *width = Little16(header + 18);
            *height = Little16(header + 20);
        } else {
            long w = (long)Little32(header + 18), h = (long)Little32(header + 22);
            *width = w < 0 ? 0 : (unsigned long)w;
            *height = h < 0 ? (unsigned long)-(h + 1) + 1 : (unsigned long)h;
        }
    } else if (header[0] == 0xFF && header[1] == 0xD8) {
        ok = PeekJpeg(file, width, height);
    } else if ((memcmp(header, "II*\0", 4) == 0 || memcmp(header, "MM\0*", 4) == 0)) {
        ok = PeekTiff(file, header, width, height);
    } else {
        ok = FALSE;
    }
    CloseHandle(file);
    return ok && *width > 0 && *height > 0;
}
