// Windows BMP files, loading. The loader checks the headers itself, so that
// neither the system's decoder nor our own path ever sees a file that claims
// more than it holds.
#include "codecs/bmpinfo.h"
#include "codecs/bmpunpack.h"
#include "codecs/codecs.h"
#include "codecs/messages.h"
#include "codecs/progress.h"
#include "codecs/resolution.h"
#include "imaging/imaging.h"
#include "imaging/workers.h"

#include <string.h>

static const DWORD kMaxOffBits = kFileHeaderBytes + kInfoBlockBytes;

// Reads exactly count bytes; a file that ends sooner is invalid data.
static BOOL ReadExactly(HANDLE file, void* buffer, DWORD count)
{
    DWORD done = 0;
    if (!ReadFile(file, buffer, count, &done, NULL))
        return FALSE;
    if (done != count) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    return TRUE;
}

// Reads the pixel block, exactly count bytes, a piece at a time: each piece
// counts as done, and a Cancel stops at the next one (ERROR_CANCELLED).
static BOOL ReadPixelBlock(HANDLE file, void* buffer, SIZE_T count)
{
    static const SIZE_T kPieceBytes = 4u << 20;
    CodecProgress* progress = ThreadCodecProgress();
    if (progress)
        progress->total = (LONG)((count + kPieceBytes - 1) / kPieceBytes);
    for (SIZE_T at = 0; at < count; at += kPieceBytes) {
        if (CodecCancelled(progress)) {
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        const SIZE_T piece = count - at < kPieceBytes ? count - at : kPieceBytes;
        if (!ReadExactly(file, (BYTE*)buffer + at, (DWORD)piece))
            return FALSE;
        AddCodecProgress(progress, 1);
    }
    return TRUE;
}

static HBITMAP FailLoad(HANDLE file, DWORD error)
{
    CloseHandle(file);
    SetLastError(error);
    return NULL;
}

// Checks the header and colour table in the info block against each other
// and against the available bytes after bfOffBits. Only the layouts the
// decoders know pass: the 12-byte core header and the 40, 52, 56, 108 and
// 124-byte info headers, one plane, 1 to 32 bits, uncompressed, RLE or
// bit fields, the whole colour table inside the info block, and an
// uncompressed pixel block (or the RLE stream) wholly inside the file.
BOOL CheckInfoBlock(const BYTE* info, DWORD length, uint64_t available, BmpPixels* pixels)

{
    pixels->tooLarge = FALSE;
    if (length < 4)
        return FALSE;
    const DWORD size = Read32(info);
    int64_t width, height;
    DWORD planes, bits, compression = BI_RGB, sizeImage = 0;
    uint64_t tableBytes, headerBytes = size;

    if (size == sizeof(BITMAPCOREHEADER)) {
        if (length < size)
            return FALSE;
        width = Read16(info + 4);
        height = Read16(info + 6);
        planes = Read16(info + 8);
        bits = Read16(info + 10);
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
            return FALSE;
        tableBytes = bits <= 8 ? (uint64_t)3 << bits : 0;
    } else if (size == 40 || size == 52 || size == 56 || size == 108 || size == 124) {
        if (length < size)
            return FALSE;
        width = (LONG)Read32(info + 4);
        height = (LONG)Read32(info + 8);
        planes = Read16(info + 12);
        bits = Read16(info + 14);
        compression = Read32(info + 16);
        sizeImage = Read32(info + 20);
        const DWORD used = Read32(info + 32);
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return FALSE;
        switch (compression) {
        case BI_RGB:
            break;
        case BI_RLE8:
            if (bits != 8 || height < 0)
                return FALSE;
            break;
        case BI_RLE4:
            if (bits != 4 || height < 0)
                return FALSE;
            break;
        case BI_BITFIELDS:
            if (bits != 16 && bits != 32)
                return FALSE;
            if (size == 40)
                headerBytes = 40 + 3 * 4;  // the three masks follow the header
            break;
        default:
            return FALSE;
        }
        if (used > 256)
            return FALSE;
        uint64_t colours = used ? used : (bits <= 8 ? (uint64_t)1 << bits : 0);
        tableBytes = colours * 4;
    } else {
        return FALSE;
    }

    if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN)
        return FALSE;
    if (headerBytes + tableBytes > length)
        return FALSE;

    const uint64_t rows = height < 0 ? -height : height;
    const uint64_t stride = DibRowBytes(width, bits);
    const uint64_t imageBytes = stride * rows;
    // The RLE decoders read biSizeImage bytes of stream. A few bytes of
    // stream may describe any number of rows, so the picture is held to the
    // size every other loader allows; other pixels to one block.
    const BOOL rle = compression == BI_RLE8 || compression == BI_RLE4;
    if (imageBytes > kMaxPixelBytes || (rle && !PictureSizeAllowed((uint64_t)width, rows))) {
        pixels->tooLarge = TRUE;
        pixels->width = (uint64_t)width;
        pixels->rows = (DWORD)rows;
        pixels->limitBits = rle ? 0 : bits;
        return FALSE;
    }
    if (rle) {
        if (sizeImage == 0 || sizeImage > available)
            return FALSE;
        pixels->blockBytes = sizeImage;
    } else {
        if (imageBytes > available)
            return FALSE;
        pixels->blockBytes = (DWORD)imageBytes;
    }
    pixels->rows = (DWORD)rows;
    pixels->infoBytes = (DWORD)(headerBytes + tableBytes);
    // The masks of bit fields follow a 40-byte header and lie inside the
    // larger ones at the same place; only headers from 56 bytes hold alpha's.
    memset(pixels->masks, 0, sizeof(pixels->masks));
    if (compression == BI_BITFIELDS) {
        for (int i = 0; i < 3; i++)
            pixels->masks[i] = Read32(info + 40 + 4 * i);
        if (size >= 56)
            pixels->masks[3] = Read32(info + 52);
    }
    // 16-bit pixels without alpha are a 16-bit DIB section of the file's own
    // format, in either row order; with an alpha mask they are unpacked.
    pixels->unpack = compression == BI_RLE8 || compression == BI_RLE4 || bits == 32 ||
                     (bits == 16 && pixels->masks[3] != 0);
    pixels->systemDecodes = size != sizeof(BITMAPCOREHEADER) && height > 0 && !pixels->unpack && bits != 16;
    return TRUE;
}

// Builds the bitmap from the info block and the pixel block that follows it,
// for files the system's decoder refuses or would misread. The file is
// closed on every path.
static HBITMAP DecodeBmpPixels(HANDLE file, const BITMAPINFO* info, const BmpPixels* pixels)
{
    HANDLE heap = GetProcessHeap();

    // 1. The pixel block, exactly as many bytes as the rows need.
    void* block = HeapAlloc(heap, 0, pixels->blockBytes);
    if (!block)
        return FailLoad(file, ERROR_NOT_ENOUGH_MEMORY);

    // 2. Read it from bfOffBits, where the file now stands.
    BOOL read = ReadPixelBlock(file, block, pixels->blockBytes);
    DWORD error = GetLastError();

    // 3. The file is no longer needed.
    CloseHandle(file);
    if (!read) {
        HeapFree(heap, 0, block);
        SetLastError(error);
        return NULL;
    }

    // 4.-7. The bitmap of the block.
    HBITMAP bitmap = DecodeBmpBlock(block, info, pixels);
    error = GetLastError();
    HeapFree(heap, 0, block);
    SetLastError(error);
    return bitmap;
}

HBITMAP DecodeBmpBlock(const void* block, const BITMAPINFO* info, const BmpPixels* pixels)

{
    // 4. The screen DC and a memory DC compatible with it. A call that fails
    //    without an error of its own reports invalid data, not a stale error.
    HBITMAP bitmap = NULL;
    DWORD error = 0;
    SetLastError(0);
    HDC screen = GetDC(NULL);
    HDC memory = screen ? CreateCompatibleDC(screen) : NULL;
    if (!memory)
        error = GetLastError();

    // 5. A DIB section of the file's own depth and row order; plain rows for
    //    what is unpacked here.
    BmpRowsFormat plain;
    if (pixels->unpack)
        MakeBmpRowsFormat((const BYTE*)info, &plain);
    void* bits = NULL;
    if (memory) {
        SetLastError(0);
        bitmap = CreateDIBSection(memory, pixels->unpack ? (const BITMAPINFO*)&plain : info,
                                  DIB_RGB_COLORS, &bits, NULL, 0);
        if (!bitmap || !bits) {
            error = GetLastError();
            if (bitmap)
                DeleteObject(bitmap);
            bitmap = NULL;
        }
    }

    // 6. The rows into it: unpacked straight into its memory, or copied.
    if (bitmap && pixels->unpack) {
        const BITMAPINFOHEADER* header = &plain.header;
        const DWORD width = (DWORD)header->biWidth;
        const DWORD stride = (DWORD)DibRowBytes(width, header->biBitCount);
        const WORD fileBits = info->bmiHeader.biBitCount;
        if (fileBits == 16 || fileBits == 32)
            UnpackBmpPixels((const BYTE*)block, width, pixels->rows, fileBits,
                            info->bmiHeader.biCompression == BI_BITFIELDS ? pixels->masks : NULL, (BYTE*)bits);
        else
            ExpandBmpRle((const BYTE*)block, pixels->blockBytes, header->biBitCount, width, pixels->rows,
                         (BYTE*)bits, stride);
        GdiFlush();
    } else if (bitmap) {
        SetLastError(0);
        if (!SetDIBits(memory, bitmap, 0, pixels->rows, block, info, DIB_RGB_COLORS)) {
            error = GetLastError();
            DeleteObject(bitmap);
            bitmap = NULL;
        }
    }

    // 7. Release the tools.
    if (memory)
        DeleteDC(memory);
    if (screen)
        ReleaseDC(NULL, screen);
    if (!bitmap)
        SetLastError(error ? error : ERROR_INVALID_DATA);
    return bitmap;
}

// A fresh DIB section's memory, a page at a time, for TouchPages.
struct FreshMemory {
    volatile BYTE* bytes;
    SIZE_T pages;
    int bands;
};

static const SIZE_T kPageBytes = 4096;

static void TouchBand(void* context, int band)
{
    const FreshMemory* memory = (const FreshMemory*)context;
    const SIZE_T first = (SIZE_T)BandStart((int)memory->pages, memory->bands, band);
    const SIZE_T end = (SIZE_T)BandStart((int)memory->pages, memory->bands, band + 1);
    for (SIZE_T page = first; page < end; page++)
        memory->bytes[page * kPageBytes] = 0;
}

// Writes a zero into every page of bytes bytes of fresh, zeroed memory, on
// every worker at once: the system then maps the pages in parallel, where a
// read into them would fault them in one by one.
static void TouchPages(void* bits, SIZE_T bytes)
{
    FreshMemory memory;
    memory.bytes = (volatile BYTE*)bits;
    memory.pages = (bytes + kPageBytes - 1) / kPageBytes;
    memory.bands = BandCount((int)memory.pages, 256);
    RunWork(memory.bands, TouchBand, &memory);
}

// The fourth bytes of a 32-bit picture, a band of pixels at a time, for
// MakeAlphaOpaqueIfUnused.
struct AlphaJob {
    BYTE* pixels;
    int count;
    int bands;
    volatile LONG seen;  // some pixel has a fourth byte other than 0
};

static void FindAlphaBand(void* context, int band)
{
    AlphaJob* job = (AlphaJob*)context;
    const int first = BandStart(job->count, job->bands, band), end = BandStart(job->count, job->bands, band + 1);
    const BYTE* alpha = job->pixels + (size_t)first * 4 + 3;
    for (int i = first; i < end; i++, alpha += 4) {
        if (*alpha) {
            job->seen = 1;
            return;
        }
    }
}

static void MakeBandOpaque(void* context, int band)
{
    AlphaJob* job = (AlphaJob*)context;
    const int first = BandStart(job->count, job->bands, band), end = BandStart(job->count, job->bands, band + 1);
    BYTE* alpha = job->pixels + (size_t)first * 4 + 3;
    for (int i = first; i < end; i++, alpha += 4)
        *alpha = 255;
}

// A plain 32-bit file whose fourth bytes are all 0 holds an opaque picture,
// as nearly every program writes them; one with any other keeps them as alpha.
static void MakeAlphaOpaqueIfUnused(BYTE* pixels, int count)
{
    AlphaJob job = { pixels, count, BandCount(count, 64 * 1024), 0 };
    RunWork(job.bands, FindAlphaBand, &job);
    if (!job.seen)
        RunWork(job.bands, MakeBandOpaque, &job);
}

// Reads uncompressed 24-bit or plain 32-bit rows from bfOffBits, where the
// file now stands, in one read straight into a DIB section of the file's
// header, top-down or bottom-up as the file keeps them. The padding at the end
// of each 24-bit row stays zero, whatever the file holds there; 32-bit alpha
// follows MakeAlphaOpaqueIfUnused. The file is closed on every path.
static HBITMAP ReadBmpRows(HANDLE file, const BITMAPINFO* info, const BmpPixels* pixels)
{
    const int bitCount = info->bmiHeader.biBitCount;
    BITMAPINFO header;
    memset(&header, 0, sizeof(header));
    FillDibHeader(&header.bmiHeader, info->bmiHeader.biWidth, info->bmiHeader.biHeight, bitCount);
    void* bits = NULL;
    SetLastError(0);
    HBITMAP bitmap = CreateDIBSection(NULL, &header, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!bitmap || !bits) {
        DWORD error = GetLastError();
        if (bitmap)
            DeleteObject(bitmap);
        return FailLoad(file, error ? error : ERROR_NOT_ENOUGH_MEMORY);
    }
    TouchPages(bits, pixels->blockBytes);
    BOOL read = ReadPixelBlock(file, bits, pixels->blockBytes);
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!read) {
        DeleteObject(bitmap);
        SetLastError(error);
        return NULL;
    }
    if (bitCount == 32) {
        MakeAlphaOpaqueIfUnused((BYTE*)bits, (int)(pixels->blockBytes / 4));
        return bitmap;
    }
    const DWORD used = (DWORD)header.bmiHeader.biWidth * 3;
    const DWORD stride = (DWORD)DibRowBytes(header.bmiHeader.biWidth, 24);
    if (used != stride) {
        BYTE* row = (BYTE*)bits;
        for (DWORD y = 0; y < pixels->rows; y++, row += stride)
            memset(row + used, 0, stride - used);
    }
    return bitmap;
}

BOOL FindBmpProfile(const BYTE* info, DWORD length, DWORD* offset, DWORD* size)
{
    if (length < sizeof(BITMAPV5HEADER) || Read32(info) < sizeof(BITMAPV5HEADER) ||
        Read32(info + kV5CSType) != kProfileEmbedded)
        return FALSE;
    *offset = Read32(info + kV5ProfileData);
    *size = Read32(info + kV5ProfileSize);
    return TRUE;
}

// The embedded colour profile of the file's V5 header into profile, when it
// lies wholly inside the file of fileBytes bytes and is carried; the file
// then stands at offBits again, where the pixels start. FALSE only when it
// cannot be put back there.
static BOOL ReadBmpProfile(HANDLE file, const BYTE* info, DWORD infoLength, uint64_t fileBytes, DWORD offBits,
                           ColourProfile* profile)
{
    DWORD offset, size;
    if (!FindBmpProfile(info, infoLength, &offset, &size))
        return TRUE;
    const uint64_t start = (uint64_t)kFileHeaderBytes + offset;
    if (size == 0 || size > COLOUR_PROFILE_MAX || start > fileBytes || size > fileBytes - start) {
        CodecMessage(CODEC_WARNING, "BMP", "the colour profile is left out: it runs past the end of the file");
        return TRUE;
    }
    BYTE* bytes = (BYTE*)HeapAlloc(GetProcessHeap(), 0, size);
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)start;
    if (bytes && SetFilePointerEx(file, at, NULL, FILE_BEGIN) && ReadExactly(file, bytes, size))
        KeepColourProfile(profile, bytes, size);
    if (bytes)
        HeapFree(GetProcessHeap(), 0, bytes);
    at.QuadPart = offBits;
    return SetFilePointerEx(file, at, NULL, FILE_BEGIN);
}

static HBITMAP LoadBmp(const char* path, float* dpi, ColourProfile* profile);

HBITMAP LoadBmpFile(const char* path, float* dpi)
{
    return LoadBmpFileWithProfile(path, dpi, NULL);
}

HBITMAP LoadBmpFileWithProfile(const char* path, float* dpi, ColourProfile* profile)
{
    if (profile)
        *profile = ColourProfile();
    ColourProfile kept = {};
    HBITMAP bitmap = LoadBmp(path, dpi, profile ? &kept : NULL);
    if (!bitmap)
        FreeColourProfile(&kept);
    else if (profile)
        *profile = kept;
    return bitmap;
}

// The load of the file at path, its colour profile into profile unless NULL.
static HBITMAP LoadBmp(const char* path, float* dpi, ColourProfile* profile)
{
    // 1. Open the file; others may read it meanwhile, nobody may change it.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return NULL;

    // 2. The 14-byte file header.
    BYTE header[kFileHeaderBytes];
    if (!ReadExactly(file, header, sizeof(header)))
        return FailLoad(file, GetLastError());

    // 3. "BM", both reserved fields 0, and bfOffBits inside 15 ... 1162 and
    //    below bfSize.
    const DWORD fileSize = Read32(header + 2);
    const DWORD offBits = Read32(header + 10);
    if (Read16(header) != 0x4D42 || Read16(header + 6) != 0 || Read16(header + 8) != 0 ||
        fileSize <= offBits || offBits <= kFileHeaderBytes || offBits > kMaxOffBits)
        return FailLoad(file, ERROR_INVALID_DATA);

    // 4. The info block: the header and its colour table. Whatever the file
    //    leaves out of the buffer stays zero.
    union {
        BITMAPINFO info;
        BYTE bytes[kInfoBlockBytes];
    } block;
    memset(&block, 0, sizeof(block));
    const DWORD infoLength = offBits - kFileHeaderBytes;
    if (!ReadExactly(file, block.bytes, infoLength))
        return FailLoad(file, GetLastError());

    // 5. The resolution, from an info header's biXPelsPerMeter; a core
    //    header has none.
    if (dpi) {
        *dpi = 0;
        if (infoLength >= 28 && Read32(block.bytes) >= sizeof(BITMAPINFOHEADER))
            *dpi = DpiFromPixelsPerMetre((LONG)Read32(block.bytes + 24));
    }

    // 6. The info block must describe a picture the file really holds.
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length))
        return FailLoad(file, GetLastError());
    const uint64_t available = (uint64_t)length.QuadPart - offBits;
    BmpPixels pixels;
    if ((uint64_t)length.QuadPart < offBits)
        return FailLoad(file, ERROR_INVALID_DATA);
    if (!CheckInfoBlock(block.bytes, infoLength, available, &pixels)) {
        if (pixels.tooLarge)
            CodecPictureTooLarge(pixels.width, pixels.rows, pixels.limitBits);
        return FailLoad(file, ERROR_INVALID_DATA);
    }

    // 6a. The colour profile, when it is wanted.
    if (profile && !ReadBmpProfile(file, block.bytes, infoLength, (uint64_t)length.QuadPart, offBits, profile))
        return FailLoad(file, GetLastError());

    // 7. Uncompressed 24-bit and plain 32-bit rows are already the rows of a
    //    DIB section of the file's header: they go straight into its memory.
    if (block.info.bmiHeader.biSize != sizeof(BITMAPCOREHEADER) &&
        (block.info.bmiHeader.biBitCount == 24 || block.info.bmiHeader.biBitCount == 32) &&
        block.info.bmiHeader.biCompression == BI_RGB)
        return ReadBmpRows(file, &block.info, &pixels);

    // 8. The system's own decoder next, where it reads the file right.
    //    It reads the whole picture as one piece.
    if (pixels.systemDecodes) {
        CodecProgress* progress = ThreadCodecProgress();
        if (CodecCancelled(progress))
            return FailLoad(file, ERROR_CANCELLED);
        HBITMAP bitmap = (HBITMAP)LoadImageA(NULL, path, IMAGE_BITMAP, 0, 0,
                                             LR_CREATEDIBSECTION | LR_VGACOLOR | LR_LOADFROMFILE);
        if (bitmap) {
            if (progress) {
                progress->total = 1;
                progress->done = 1;
            }
            CloseHandle(file);
            return bitmap;
        }
    }

    // 9. Otherwise our own, from the info block and the pixel block.
    return DecodeBmpPixels(file, &block.info, &pixels);
}
