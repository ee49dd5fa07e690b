// Windows BMP files, saving: the standard uncompressed layout, written a band
// of rows at a time through a temporary file.
#include "codecs/bmpinfo.h"
#include "codecs/bitmapbands.h"
#include "codecs/codecs.h"
#include "codecs/progress.h"
#include "codecs/resolution.h"
#include "codecs/safesave.h"
#include "imaging/imaging.h"

#include <string.h>

static void Write16(BYTE* p, WORD value)
{
    p[0] = (BYTE)value;
    p[1] = (BYTE)(value >> 8);
}

static void Write32(BYTE* p, DWORD value)
{
    p[0] = (BYTE)value;
    p[1] = (BYTE)(value >> 8);
    p[2] = (BYTE)(value >> 16);
    p[3] = (BYTE)(value >> 24);
}

static BOOL WriteExactly(HANDLE file, const void* buffer, DWORD count)
{
    DWORD done = 0;
    if (!WriteFile(file, buffer, count, &done, NULL))
        return FALSE;
    if (done != count) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

// Whether a DIB section of 24 or 32 bits keeps its rows bottom-up, as a BMP
// file does. FALSE when that cannot be told.
static BOOL StoredBottomUp(HDC dc, HBITMAP bitmap, const BITMAP* bm)
{
    HANDLE heap = GetProcessHeap();
    BYTE* row = (BYTE*)HeapAlloc(heap, 0, (SIZE_T)bm->bmWidthBytes);
    if (!row)
        return FALSE;
    BOOL topDown = FALSE;
    BOOL known = FindDibRowOrder(dc, bitmap, bm, row, &topDown);
    HeapFree(heap, 0, row);
    return known && !topDown;
}

// The row format of GetDIBits with room for a colour table of 256 entries.
union BmpRowFormat {
    BITMAPINFO info;
    BYTE bytes[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)];
};

// What SaveBmpFile has ready before any file is touched, for its writer.
struct BmpSave {
    HBITMAP bitmap;
    HDC screen;
    BYTE fileHeader[kFileHeaderBytes];
    BYTE infoHeader[sizeof(BITMAPV5HEADER)];
    DWORD infoBytes;      // a plain info header's 40, or a V5 header's 124 with a profile
    const ColourProfile* profile; // NULL or empty: none
    BITMAPINFOHEADER rowFormat;
    BmpRowFormat* format; // the row format and the colour table
    DWORD tableBytes;
    uint64_t stride;
    DWORD rows, bandRows, firstRows;
    BYTE* pixels;         // the first band, then each band in turn
    const BYTE* fileRows; // the DIB's own rows when they are the file's, or NULL
};

static BOOL WriteBmpFile(const char* tempPath, void* context);

BOOL SaveBmpFile(const char* path, HBITMAP bitmap, float dpi)
{
    return SaveBmpFileWithProfile(path, bitmap, dpi, NULL);
}

BOOL SaveBmpFileWithProfile(const char* path, HBITMAP bitmap, float dpi, const ColourProfile* profile)
{
    // 1. The bitmap's geometry.
    DIBSECTION section;
    memset(&section, 0, sizeof(section));
    const int described = GetObjectA(bitmap, sizeof(section), &section);
    if (!described)
        return FALSE;
    const BITMAP bm = section.dsBm;
    const DWORD bits = bm.bmBitsPixel;
    if (bm.bmWidth <= 0 || bm.bmHeight <= 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // 2. The layout: rows padded to 4 bytes, the colour table below 16 bits,
    //    and a colour profile after the rows. The stride is the DIB's own,
    //    whatever the bitmap keeps in memory.
    BmpSave save;
    memset(&save, 0, sizeof(save));
    save.bitmap = bitmap;
    save.profile = HasColourProfile(profile) ? profile : NULL;
    save.infoBytes = save.profile ? sizeof(BITMAPV5HEADER) : sizeof(BITMAPINFOHEADER);
    const DWORD profileBytes = save.profile ? save.profile->size : 0;
    const uint64_t stride = DibRowBytes(bm.bmWidth, bits);
    const uint64_t imageBytes = stride * (uint64_t)bm.bmHeight;
    const DWORD tableBytes = bits < 16 ? 4u << bits : 0;
    const DWORD offBits = kFileHeaderBytes + save.infoBytes + tableBytes;
    if (imageBytes + offBits + profileBytes > 0xFFFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const DWORD sizeImage = (DWORD)imageBytes;
    const LONG pelsPerMeter = PixelsPerMetreFromDpi(dpi);
    save.stride = stride;
    save.tableBytes = tableBytes;

    BYTE* fileHeader = save.fileHeader;
    Write16(fileHeader, 0x4D42);
    Write32(fileHeader + 2, offBits + sizeImage + profileBytes);
    Write16(fileHeader + 6, 0);
    Write16(fileHeader + 8, 0);
    Write32(fileHeader + 10, offBits);

    BYTE* infoHeader = save.infoHeader;
    Write32(infoHeader, save.infoBytes);
    Write32(infoHeader + 4, (DWORD)bm.bmWidth);
    Write32(infoHeader + 8, (DWORD)bm.bmHeight);
    Write16(infoHeader + 12, 1);
    Write16(infoHeader + 14, (WORD)bits);
    Write32(infoHeader + 16, BI_RGB);
    Write32(infoHeader + 20, sizeImage);
    Write32(infoHeader + 24, (DWORD)pelsPerMeter);
    Write32(infoHeader + 28, (DWORD)pelsPerMeter);
    if (save.profile) {
        // The V5 header's colour fields: the profile, counted from the
        // header's start; no masks, as the rows are plain BI_RGB.
        Write32(infoHeader + kV5CSType, kProfileEmbedded);
        Write32(infoHeader + kV5Intent, LCS_GM_IMAGES);
        Write32(infoHeader + kV5ProfileData, save.infoBytes + tableBytes + sizeImage);
        Write32(infoHeader + kV5ProfileSize, profileBytes);
    }

    // 3. A buffer for a band of rows. The rows reach the file a band at a
    //    time, so a large picture is never held twice in memory.
    save.bandRows = BandRows(stride);
    save.rows = (DWORD)bm.bmHeight;
    save.firstRows = save.rows < save.bandRows ? save.rows : save.bandRows;
    HANDLE heap = GetProcessHeap();
    save.pixels = (BYTE*)HeapAlloc(heap, 0, (SIZE_T)(stride * save.firstRows));
    if (!save.pixels)
        return FALSE;

    // 4. The screen DC.
    save.screen = GetDC(NULL);
    if (!save.screen) {
        DWORD error = GetLastError();
        HeapFree(heap, 0, save.pixels);
        SetLastError(error);
        return FALSE;
    }

    // 5. The rows in the file's format, and the colour table below 16 bits;
    //    the first band before any file is touched.
    BmpRowFormat format;
    memset(&format, 0, sizeof(format));
    FillDibHeader(&save.rowFormat, bm.bmWidth, bm.bmHeight, bits);
    save.rowFormat.biSizeImage = sizeImage;
    format.info.bmiHeader = save.rowFormat;
    save.format = &format;
    if (GetDIBits(save.screen, bitmap, 0, save.firstRows, save.pixels, &format.info, DIB_RGB_COLORS) !=
        (int)save.firstRows) {
        DWORD error = GetLastError();
        ReleaseDC(NULL, save.screen);
        HeapFree(heap, 0, save.pixels);
        SetLastError(error ? error : ERROR_INVALID_DATA);
        return FALSE;
    }
    RGBQUAD* table = format.info.bmiColors;
    for (DWORD i = 0; i < tableBytes / 4; i++)
        table[i].rgbReserved = 0;

    //    A bottom-up DIB section of 24 or 32 bits already holds the file's
    //    rows, padding included, when its first band is byte for byte what
    //    GetDIBits gave: the rest then goes to the file from its own memory,
    //    with no conversion.
    if (described == (int)sizeof(DIBSECTION) && bm.bmBits != NULL && (bits == 24 || bits == 32) &&
        section.dsBmih.biCompression == BI_RGB && (uint64_t)bm.bmWidthBytes == stride && save.firstRows < save.rows) {
        GdiFlush();
        if (memcmp(bm.bmBits, save.pixels, (size_t)(stride * save.firstRows)) == 0 &&
            StoredBottomUp(save.screen, bitmap, &bm))
            save.fileRows = (const BYTE*)bm.bmBits;
    }

    // 6.-8. A temporary file beside the target, written through to the disk;
    //       only a whole file replaces the target.
    BOOL ok = SafeSaveFile(path, WriteBmpFile, &save);

    // 9. Release the DC and the buffer.
    DWORD error = GetLastError();
    ReleaseDC(NULL, save.screen);
    HeapFree(heap, 0, save.pixels);
    SetLastError(ok ? 0 : error);
    return ok;
}

// Writes the headers, the colour table and every band of rows into the
// temporary file; the last error is that of the first step that failed.
static BOOL WriteBmpFile(const char* tempPath, void* context)
{
    BmpSave* save = (BmpSave*)context;
    HBITMAP bitmap = save->bitmap;
    HDC screen = save->screen;
    BYTE* pixels = save->pixels;
    const uint64_t stride = save->stride;
    const DWORD tableBytes = save->tableBytes;
    const DWORD rows = save->rows, bandRows = save->bandRows, firstRows = save->firstRows;
    const RGBQUAD* table = save->format->info.bmiColors;
    const BITMAPINFOHEADER& rowFormat = save->rowFormat;
    BmpRowFormat& format = *save->format;
    const BYTE* fileRows = save->fileRows;

    HANDLE file = CreateFileA(tempPath, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;

    // 7. The file header, the info header, the colour table and the rows,
    //    band after band from the bottom row up, then the colour profile,
    //    stopping at the first write (or read of a band) that fails.
    //    Every band counts its rows as done; a Cancel stops at the next one.
    CodecProgress* progress = ThreadCodecProgress();
    if (progress)
        progress->total = (LONG)rows;
    BOOL ok = WriteExactly(file, save->fileHeader, kFileHeaderBytes) &&
              WriteExactly(file, save->infoHeader, save->infoBytes) &&
              (tableBytes == 0 || WriteExactly(file, table, tableBytes)) &&
              WriteExactly(file, pixels, (DWORD)(stride * firstRows));
    if (ok)
        AddCodecProgress(progress, (LONG)firstRows);
    for (DWORD first = firstRows; ok && first < rows; first += bandRows) {
        const DWORD count = rows - first < bandRows ? rows - first : bandRows;
        if (CodecCancelled(progress)) {
            SetLastError(ERROR_CANCELLED);
            ok = FALSE;
            break;
        }
        if (fileRows) {
            ok = WriteExactly(file, fileRows + stride * first, (DWORD)(stride * count));
            if (ok)
                AddCodecProgress(progress, (LONG)count);
            continue;
        }
        format.info.bmiHeader = rowFormat;
        if (GetDIBits(screen, bitmap, first, count, pixels, &format.info, DIB_RGB_COLORS) != (int)count) {
            if (GetLastError() == 0)
                SetLastError(ERROR_INVALID_DATA);
            ok = FALSE;
            break;
        }
        ok = WriteExactly(file, pixels, (DWORD)(stride * count));
        if (ok)
            AddCodecProgress(progress, (LONG)count);
    }
    if (ok && save->profile)
        ok = WriteExactly(file, save->profile->data, save->profile->size);

    // 8. Close; a close that fails loses the file.
    DWORD error = GetLastError();
    if (!CloseHandle(file) && ok)
        ok = FALSE;
    else
        SetLastError(error);
    return ok;
}
