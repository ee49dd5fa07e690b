// Reading a bitmap's pixels in the row format a saver writes from.
#include "codecs/picturesize.h"

// Copies all of a bitmap's rows at once into a process-heap block that the caller releases with
// HeapFree; on NULL, size may still be nonzero.
BYTE* ReadBitmapRows(HBITMAP bitmap, LONG width, LONG height, int depth, DWORD* size)
{
    *size = DibImageBytes(width, height, depth);
    if (width <= 0 || height <= 0 || *size == 0)
        return NULL;
    BYTE* pixels = (BYTE*)HeapAlloc(GetProcessHeap(), 0, *size);
    if (!pixels)
        return NULL;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = width;
    // A positive height makes GetDIBits deliver the rows bottom-up.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = (WORD)depth;
    header.biCompression = BI_RGB;
    int lines = 0;
    HDC dc = CreateCompatibleDC(NULL);
    if (dc) {
        lines = GetDIBits(dc, bitmap, 0, height, pixels, (BITMAPINFO*)&header, DIB_RGB_COLORS);
        DeleteDC(dc);
    }
    // Without a DC lines is still 0, so that failure and a partial read both free the buffer here.
    if (lines != height) {
        HeapFree(GetProcessHeap(), 0, pixels);
        return NULL;
    }
    return pixels;
}
