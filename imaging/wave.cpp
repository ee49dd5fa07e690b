// The wave: every row (or column) of the picture moves sideways (or up and
// down) by a whole number of pixels that follows a sine, on a canvas made
// larger so that the moved picture fits. What the picture does not cover is
// transparent black.
#include "imaging/imaging.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

static const double kTwoPi = 6.283185307179586;

// The largest pixel block handed to the heap or to CreateDIBSection.
static const uint64_t kMaxBlockBytes = 0x7FFFFFFF;

// The shift of one line, or FALSE when the numbers give none (a sine of an
// infinite angle, say). Shifts lie between -(2|A| + 1) and 0, which the
// output size has already bounded.
static BOOL LineShift(double offset, double amplitude, int* shift)
{
    double value = floor(offset - fabs(amplitude) + 0.5);
    if (!(value >= -2147483647.0 && value <= 2147483647.0))
        return FALSE;
    *shift = (int)value;
    return TRUE;
}

HBITMAP WaveBitmap(HBITMAP source, double amplitude, double wavelength, double phase, BOOL vertical)
{
    // 1. The source's geometry.
    BITMAP bm = {};
    if (!GetObjectA(source, sizeof(bm), &bm))
        return NULL;
    const int width = bm.bmWidth;
    const int height = bm.bmHeight;
    if (width <= 0 || height <= 0 || wavelength == 0 || isnan(wavelength) || !isfinite(phase)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }

    // 2. The output grows by 2|A| rounded, along the direction the lines move.
    //    A negative amplitude runs the wave upside down in the same canvas.
    const double extent = 2 * fabs(amplitude) + (vertical ? width : height) + 0.5;
    if (!(extent < 2147483648.0)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    const int outWidth = vertical ? (int)extent : width;
    const int outHeight = vertical ? height : (int)extent;
    const uint64_t sourceBytes = (uint64_t)width * (uint64_t)height * 4;
    const uint64_t shiftBytes = vertical ? 0 : (uint64_t)width * sizeof(int);
    const uint64_t outBytes = (uint64_t)outWidth * (uint64_t)outHeight * 4;
    if (sourceBytes + shiftBytes > kMaxBlockBytes || outBytes > kMaxBlockBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }

    // 3. A memory DC for the conversions.
    HDC dc = CreateCompatibleDC(NULL);
    if (!dc)
        return NULL;

    // 4. Only a 32-bit source brings its own alpha.
    const DWORD opaque = bm.bmBitsPixel == 32 ? 0 : 0xFF000000u;

    // 5. One heap block for the source as 32-bit pixels, then the column shifts.
    HANDLE heap = GetProcessHeap();
    DWORD* pixels = (DWORD*)HeapAlloc(heap, 0, (SIZE_T)(sourceBytes + shiftBytes));
    if (!pixels) {
        DeleteDC(dc);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }

    // 6. The whole source, bottom-up, as rows of 4 * width bytes.
    BITMAPINFOHEADER header;
    memset(&header, 0, sizeof(header));
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    if (GetDIBits(dc, source, 0, height, pixels, (BITMAPINFO*)&header, DIB_RGB_COLORS) != height) {
        DWORD error = GetLastError();
        HeapFree(heap, 0, pixels);
        DeleteDC(dc);
        SetLastError(error ? error : ERROR_INVALID_DATA);
        return NULL;
    }

    // 7. The output, of the same format in the enlarged size.
    header.biWidth = outWidth;
    header.biHeight = outHeight;
    void* outBits = NULL;
    HBITMAP output = CreateDIBSection(dc, (BITMAPINFO*)&header, DIB_RGB_COLORS, &outBits, NULL, 0);
    if (!output || !outBits) {
        DWORD error = GetLastError();
        if (output)
            DeleteObject(output);
        HeapFree(heap, 0, pixels);
        DeleteDC(dc);
        SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }

    // 8. Transparent black everywhere, once.
    DWORD* out = (DWORD*)outBits;
    memset(out, 0, (size_t)outBytes);

    BOOL ok = TRUE;
    if (vertical) {
        // 9. Each row r moves by one shift: output column c shows source
        //    column c + shift.
        for (int r = 0; r < height && ok; r++) {
            double t = (r * kTwoPi) / wavelength + phase;
            int shift;
            if (!LineShift(amplitude * sin(t), amplitude, &shift)) {
                ok = FALSE;
                break;
            }
            long long first = shift < 0 ? -(long long)shift : 0;
            long long last = (long long)width - shift;  // one past
            if (last > outWidth)
                last = outWidth;
            if (first >= last)
                continue;
            DWORD* to = out + (size_t)r * outWidth + (size_t)first;
            const DWORD* from = pixels + (size_t)r * width + (size_t)(first + shift);
            size_t count = (size_t)(last - first);
            if (!opaque) {
                memcpy(to, from, count * 4);
            } else {
                for (size_t i = 0; i < count; i++)
                    to[i] = from[i] | opaque;
            }
        }
    } else {
        // 10. Each column c moves by one shift: output row r shows source row
        //     r + shift. The shifts come first, then the output is walked
        //     row by row.
        int* shifts = (int*)(pixels + (size_t)width * height);
        for (int c = 0; c < width; c++) {
            double t = (c * kTwoPi) / wavelength + phase;
            if (!LineShift(-amplitude * sin(t), amplitude, &shifts[c])) {
                ok = FALSE;
                break;
            }
        }
        for (int r = 0; r < outHeight && ok; r++) {
            DWORD* to = out + (size_t)r * width;
            for (int c = 0; c < width; c++) {
                int row = r + shifts[c];  // shifts are never above 0
                if ((unsigned)row < (unsigned)height)
                    to[c] = pixels[(size_t)row * width + c] | opaque;
            }
        }
    }

    // 11. Release the work memory.
    HeapFree(heap, 0, pixels);
    DeleteDC(dc);
    if (!ok) {
        DeleteObject(output);
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    return output;
}
