// How large SavePngFile's files are against libpng's own writer with its
// defaults, over several kinds of picture, each waved as ondulor-cli waves it
// by default: the size of one file a picture is no figure for the others.
#include <windows.h>
#include <png.h>
#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "bench/pngsize.h"
#include "bench/summary.h"
#include "codecs/codecs.h"
#include "imaging/imaging.h"
#include "road/road.h"

// Paints test pictures in memory, waves them, saves each result with SavePngFile and again with
// plain libpng, and compares the two file sizes. MeasurePngSizes drives the run: it takes a row of
// KINDS, has MakeKind paint a DIB section and set its alpha, passes the waved copy to Compare and
// frees both bitmaps before the next row. Compare writes the two files, prints their sizes and
// hands them to RecordFigure, so SetRecordFile has to come before the run if the figures are to be
// kept.
static const int KIND_WIDTH = 2000;
static const int KIND_HEIGHT = 1500;
static const float KIND_DPI = 96;

// --- The kinds of picture ---------------------------------------------------------

// A small generator, the same numbers on every run.
struct Random {
    // A painter's random choices follow from this value and the order of its Next calls, so an
    // added or moved call changes the picture and with it the file sizes.
    unsigned state;
};

static unsigned Next(Random* r)
{
    // A linear congruential step that wraps at 32 bits. The low bits of such a generator repeat
    // after short cycles (the lowest just alternates), so the shift drops eight of them and
    // callers get 0 to 16777215.
    r->state = r->state * 1664525u + 1013904223u;
    return r->state >> 8;
}

// Holds overshoot at the ends of the range: 260 becomes 255, where a bare cast would wrap to 4,
// and -5 becomes 0 rather than 251.
static BYTE Clamp(int v)
{
    return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A painter fills blue, green and red of a top-down picture with 4 bytes a pixel and no row
// padding. What it leaves in the fourth byte does not matter, since MakeKind sets that afterwards.
typedef void (*PaintKind)(BYTE* pixels, int width, int height, Random* random);

// Photograph-like: a fractal plasma (midpoint displacement, each channel on
// its own), smooth at large scales, rough at small ones, as a photograph of
// foliage or gravel is.
static void PaintPlasma(BYTE* pixels, int width, int height, Random* random)
{
    // The halving below needs a square grid whose side is a power of two plus one. A picture of
    // 2000 x 1500 gives size 2048 and side 2049, about 16.8 million bytes, allocated once and
    // overwritten for each channel.
    int size = 1;
    while (size < width - 1 || size < height - 1)
        size *= 2;
    const int side = size + 1;
    int* grid = (int*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)side * side * sizeof(int));
    if (!grid)
        return;
    for (int channel = 0; channel < 3; channel++) {
        // The corners come first, all four from one random value: the other grid points are
        // derived from points already set.
        grid[0] = grid[size] = grid[(size_t)size * side] = grid[(size_t)size * side + size] = (int)(Next(random) & 255);
        int spread = 160;
        // Each pass halves the distance between known points and narrows the random offset: spread
        // runs 160, 122, 93, 71 and so on down to 15 in the last pass, at step 2.
        for (int step = size; step > 1; step /= 2, spread = spread * 3 / 4 + 2) {
            const int half = step / 2;
            // The centre of each square gets the mean of its four corners plus an offset from
            // -spread to spread. The next loop reads these centres, so the two loops cannot change
            // places.
            for (int y = half; y < side; y += step)
                for (int x = half; x < side; x += step) {
                    int sum = grid[(size_t)(y - half) * side + x - half] + grid[(size_t)(y - half) * side + x + half] +
                              grid[(size_t)(y + half) * side + x - half] + grid[(size_t)(y + half) * side + x + half];
                    grid[(size_t)y * side + x] = sum / 4 + (int)(Next(random) % (2 * spread + 1)) - spread;
                }
            // Rows at even multiples of half start at x = half and odd ones at 0, which picks the
            // points that are neither corners nor centres. On the border one neighbour lies
            // outside the grid, so the sum is divided by the number found, three or four.
            for (int y = 0; y < side; y += half)
                for (int x = (y / half % 2 == 0) ? half : 0; x < side; x += step) {
                    int sum = 0, count = 0;
                    if (y >= half) sum += grid[(size_t)(y - half) * side + x], count++;
                    if (y + half < side) sum += grid[(size_t)(y + half) * side + x], count++;
                    if (x >= half) sum += grid[(size_t)y * side + x - half], count++;
                    if (x + half < side) sum += grid[(size_t)y * side + x + half], count++;
                    grid[(size_t)y * side + x] = sum / count + (int)(Next(random) % (2 * spread + 1)) - spread;
                }
        }
        // The grid is larger than the picture, so its top left part is taken. Its values may have
        // run outside 0 to 255 while it was built and are clamped here.
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                pixels[((size_t)y * width + x) * 4 + channel] = Clamp(grid[(size_t)y * side + x]);
    }
    HeapFree(GetProcessHeap(), 0, grid);
}

// Noise: every byte at random, which no compressor shrinks.
static void PaintNoise(BYTE* pixels, int width, int height, Random* random)
{
    for (size_t i = 0; i < (size_t)width * height; i++) {
        // One call yields 24 random bits, just enough for the three colour bytes.
        unsigned n = Next(random);
        pixels[i * 4] = (BYTE)n;
        pixels[i * 4 + 1] = (BYTE)(n >> 8);
        pixels[i * 4 + 2] = (BYTE)(n >> 16);
    }
}

// Gradients: each channel a smooth ramp in its own direction, no grain.
static void PaintGradients(BYTE* pixels, int width, int height, Random*)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            BYTE* p = pixels + ((size_t)y * width + x) * 4;
            // The division is by the full width, so the last column gets 1999 * 255 / 2000 = 254;
            // none of the three ramps can overflow a byte.
            p[0] = (BYTE)((long long)x * 255 / width);
            p[1] = (BYTE)((long long)y * 255 / height);
            p[2] = (BYTE)((long long)(x + height - y) * 255 / (width + height));
        }
}

// Points outside the picture are dropped, so callers may draw past its edges. The low three bytes
// of the little-endian DWORD are blue, green and red: 0xC03020 is stored as 20, 30, C0. The fourth
// byte stays as it was.
static void Plot(BYTE* pixels, int width, int height, int x, int y, DWORD colour)
{
    if (x >= 0 && y >= 0 && x < width && y < height)
        memcpy(pixels + ((size_t)y * width + x) * 4, &colour, 3);
}

static void Line(BYTE* pixels, int width, int height, int x0, int y0, int x1, int y1, DWORD colour)
{
    // Bresenham's line in whole numbers, both end points included. dy is kept negative, so that
    // error can weigh the steps in x against those in y.
    int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y0 - y1 : y1 - y0;
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, error = dx + dy;
    for (;;) {
        Plot(pixels, width, height, x0, y0, colour);
        if (x0 == x1 && y0 == y1)
            break;
        // Both tests use the same doubled error, so one turn can step in x, in y or in both. From
        // (0,0) to (3,1), dx is 3, dy -1 and error starts at 2: the points are (0,0), (1,0), (2,1)
        // and (3,1).
        int e2 = 2 * error;
        if (e2 >= dy) error += dy, x0 += sx;
        if (e2 <= dx) error += dx, y0 += sy;
    }
}

// Line art: black and a few coloured strokes and circles on white paper.
static void PaintLineArt(BYTE* pixels, int width, int height, Random* random)
{
    memset(pixels, 0xFF, (size_t)width * height * 4);
    // Black stands in three of the five places, so about three shapes in five are black.
    static const DWORD INKS[] = {0x000000, 0x000000, 0x000000, 0x2040C0, 0xC03020};
    for (int i = 0; i < 400; i++) {
        DWORD ink = INKS[Next(random) % 5];
        int x = (int)(Next(random) % width), y = (int)(Next(random) % height);
        if (i % 4 == 0) {
            int radius = 10 + (int)(Next(random) % 200);
            // The largest radius is 209, a circumference of about 1313 pixels, so 2000 points lie
            // less than a pixel apart and leave no gaps.
            for (int a = 0; a < 2000; a++) {
                double t = a * 2 * kPi / 2000;
                Plot(pixels, width, height, x + (int)(radius * cos(t)), y + (int)(radius * sin(t)), ink);
            }
        } else {
            Line(pixels, width, height, x, y, (int)(Next(random) % width), (int)(Next(random) % height), ink);
        }
    }
}

static void FillBox(BYTE* pixels, int width, int height, int left, int top, int w, int h, DWORD colour)
{
    for (int y = top; y < top + h; y++)
        for (int x = left; x < left + w; x++)
            Plot(pixels, width, height, x, y, colour);
}

// A screenshot: a desktop colour, windows with title bars, flat panels and
// lines of small glyphs, as text is.
static void PaintScreenshot(BYTE* pixels, int width, int height, Random* random)
{
    FillBox(pixels, width, height, 0, 0, width, height, 0x6E8CA8);
    // Later windows cover earlier ones. A window may run past the right or bottom edge (left up to
    // 999, width up to 1165), where Plot cuts it off.
    for (int w = 0; w < 6; w++) {
        int left = (int)(Next(random) % (width / 2)), top = (int)(Next(random) % (height / 2));
        int ww = width / 4 + (int)(Next(random) % (width / 3)), wh = height / 4 + (int)(Next(random) % (height / 3));
        FillBox(pixels, width, height, left, top, ww, wh, 0xF0F0F0);
        FillBox(pixels, width, height, left, top, ww, 24, w % 2 ? 0x993300 : 0x3C3C3C);
        for (int line = top + 36; line + 12 < top + wh; line += 18) {
            int x = left + 8;
            while (x + 8 < left + ww - 8) {
                unsigned glyph = Next(random);
                if (glyph % 9 == 0) {
                    x += 6;  // a space
                    continue;
                }
                // The low 23 bits of the number are the glyph's pattern, repeated over its 6 x 10
                // cells: the cell in row 3, column 5 is number 23 and takes bit 0 again.
                for (int gy = 0; gy < 10; gy++)
                    for (int gx = 0; gx < 6; gx++)
                        if (glyph >> ((gy * 6 + gx) % 23) & 1)
                            Plot(pixels, width, height, x + gx, line + gy, 0x202020);
                x += 7;
            }
        }
    }
}

struct Kind {
    // Also the end of the recorded figures' names, so it must differ from row to row and hold no
    // tab, which separates the fields in the record file.
    const char* name;
    PaintKind paint;
    int margin;  // transparent margin on every side, in percent of each side
};

static const Kind KINDS[] = {
    {"photograph (plasma)", PaintPlasma, 0},
    {"noise", PaintNoise, 0},
    {"gradients", PaintGradients, 0},
    {"line art", PaintLineArt, 0},
    {"screenshot", PaintScreenshot, 0},
    {"photograph in large transparent margins", PaintPlasma, 30},
};

// The kind's picture, 32 bits; outside its margins every pixel is opaque,
// inside them fully transparent and black.
static HBITMAP MakeKind(const Kind* kind)
{
    BITMAPINFOHEADER header;
    // The negative height asks for a top-down section, so that the first row in memory is the top
    // one, as the painters expect.
    FillDibHeader(&header, KIND_WIDTH, -KIND_HEIGHT, 32);
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!bitmap)
        return NULL;
    BYTE* pixels = (BYTE*)bits;
    // The same seed for each kind, so that adding or moving a row of KINDS leaves the other
    // pictures as they were.
    Random random = {20261225u};
    kind->paint(pixels, KIND_WIDTH, KIND_HEIGHT, &random);
    // A margin of 30 gives mx = 600 and my = 450, which leaves 800 x 600 opaque pixels, 16 % of
    // the picture. This must follow the painter, which may have written anything into the fourth
    // byte.
    const int mx = KIND_WIDTH * kind->margin / 100, my = KIND_HEIGHT * kind->margin / 100;
    for (int y = 0; y < KIND_HEIGHT; y++)
        for (int x = 0; x < KIND_WIDTH; x++) {
            BYTE* p = pixels + ((size_t)y * KIND_WIDTH + x) * 4;
            BOOL inside = x >= mx && x < KIND_WIDTH - mx && y >= my && y < KIND_HEIGHT - my;
            if (inside)
                p[3] = 255;
            else
                memset(p, 0, 4);
        }
    return bitmap;
}

// --- libpng's default writer -------------------------------------------------------

static void ReferenceError(png_structp png, png_const_charp message)
{
    // libpng requires that its error function does not return. The jump lands at the setjmp in
    // WriteReference, which then returns 0.
    printf("libpng error: %s\n", message);
    png_longjmp(png, 1);
}

static void ReferenceWarning(png_structp, png_const_charp) {}

// Writes the 8-bit rows (B, G, R, A or B, G, R, top row first) with
// everything libpng and zlib choose by default, and the chunks our saver
// writes beside the image data (sBIT and pHYs), so that only the image data
// differs. 1 on success.
static int WriteReference(FILE* file, png_structp png, png_infop info, png_bytep* rows, int width, int height,
                          int alpha, int interlaced)
{
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_8 significant = {};
    significant.red = significant.green = significant.blue = 8;
    significant.alpha = alpha ? 8 : 0;
    png_set_sBIT(png, info, &significant);
    png_uint_32 density = (png_uint_32)(KIND_DPI * 100.0 * 0.39370078740157477 + 0.5);
    png_set_pHYs(png, info, density, density, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return 1;
}

// The picture through libpng's default writer into path, Adam7-interlaced
// when asked.
static BOOL WriteReferencePng(const char* path, HBITMAP picture, int interlaced)
{
    DIBSECTION section;
    if (GetObjectA(picture, sizeof section, &section) != sizeof section || !section.dsBm.bmBits)
        return FALSE;
    const BITMAP& bm = section.dsBm;
    if (bm.bmBitsPixel != 24 && bm.bmBitsPixel != 32)
        return FALSE;
    const BOOL topDown = section.dsBmih.biHeight < 0;
    png_bytep* rows = (png_bytep*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)bm.bmHeight * sizeof(png_bytep));
    if (!rows)
        return FALSE;
    for (int y = 0; y < bm.bmHeight; y++)
        rows[y] = (png_bytep)bm.bmBits + (size_t)(topDown ? y : bm.bmHeight - 1 - y) * bm.bmWidthBytes;
    GdiFlush();
    FILE* file = fopen(path, "wb");
    int ok = 0;
    if (file) {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, ReferenceError, ReferenceWarning);
        png_infop info = png ? png_create_info_struct(png) : NULL;
        if (info)
            ok = WriteReference(file, png, info, rows, bm.bmWidth, bm.bmHeight, bm.bmBitsPixel == 32, interlaced);
        if (png)
            png_destroy_write_struct(&png, info ? &info : NULL);
        ok = fclose(file) == 0 && ok;
    }
    HeapFree(GetProcessHeap(), 0, rows);
    return ok;
}

static BOOL SaveReferencePng(const char* path, HBITMAP picture)
{
    return WriteReferencePng(path, picture, 0);
}

BOOL SaveInterlacedPng(const char* path, HBITMAP picture)
{
    return WriteReferencePng(path, picture, 1);
}

int PictureKindCount()
{
    return (int)(sizeof KINDS / sizeof KINDS[0]);
}

const char* PictureKindName(int kind)
{
    return KINDS[kind].name;
}

HBITMAP MakePictureKind(int kind)
{
    return MakeKind(&KINDS[kind]);
}

// --- The measurement --------------------------------------------------------------

static LONGLONG FileSize(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return -1;
    return ((LONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// One picture both ways: prints and records the sizes and their ratio.
static void Compare(const char* folder, const char* name, HBITMAP picture, int index)
{
    char ours[MAX_PATH], reference[MAX_PATH], figure[100];
    wsprintfA(ours, "%s\\pngsize-%d-ours.png", folder, index);
    wsprintfA(reference, "%s\\pngsize-%d-libpng.png", folder, index);
    BOOL saved = SavePngFile(ours, picture, KIND_DPI);
    BOOL written = SaveReferencePng(reference, picture);
    LONGLONG a = FileSize(ours), b = FileSize(reference);
    // FileSize gives -1 for a file it cannot find, so this catches missing and empty files alike
    // and keeps the division below from a zero.
    if (!saved || !written || a <= 0 || b <= 0) {
        printf("  %-44s could not be written (%s)\n", name, saved ? "libpng's writer" : "SavePngFile");
        return;
    }
    double ratio = (double)a / (double)b;
    printf("  %-44s %10lld bytes, libpng %10lld bytes: %.4f x\n", name, a, b, ratio);
    fflush(stdout);
    // Both names end in the same kind, by which PrintPngSizes pairs the two rows. The bytes travel
    // in the column for milliseconds, and a ratio of 0 stands for none.
    wsprintfA(figure, "%s%s", PNG_SIZE_FIGURE, name);
    RecordFigure(figure, (double)a, 0, "bytes");
    wsprintfA(figure, "%s%s", PNG_SIZE_REFERENCE, name);
    RecordFigure(figure, (double)b, 0, "bytes");
    DeleteFileA(ours);
    DeleteFileA(reference);
}

void MeasurePngSizes(const char* folder)
{
    printf("PNG sizes against libpng's default writer (level 6, Z_FILTERED, its filters), %d x %d pictures\n"
           "waved with ondulor-cli's defaults, 32 bits:\n",
           KIND_WIDTH, KIND_HEIGHT);
    // Counts comparisons, not kinds, and numbers the files.
    int index = 0;
    for (const Kind& kind : KINDS) {
        HBITMAP picture = MakeKind(&kind);
        if (!picture) {
            printf("  %s: cannot make the picture\n", kind.name);
            continue;
        }
        Wave wave = DefaultWave(KIND_WIDTH, KIND_HEIGHT);
        HBITMAP waved = WaveBitmap(picture, wave.amplitude, wave.wavelength, wave.phase, wave.vertical);
        if (waved) {
            Compare(folder, kind.name, waved, index++);
            DeleteObject(waved);
        }
        // The photograph once more as a plain 24-bit picture, as a picture
        // saved over a background colour is.
        if (index == 1) {
            BITMAPINFOHEADER header;
            // A positive height makes this section bottom-up, unlike the painted one; BitBlt and
            // SaveReferencePng each take care of the row order.
            FillDibHeader(&header, KIND_WIDTH, KIND_HEIGHT, 24);
            void* bits = NULL;
            HBITMAP flat = CreateDIBSection(NULL, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, NULL, 0);
            HDC from = CreateCompatibleDC(NULL), to = CreateCompatibleDC(NULL);
            if (flat && from && to) {
                HGDIOBJ oldFrom = SelectObject(from, picture), oldTo = SelectObject(to, flat);
                BitBlt(to, 0, 0, KIND_WIDTH, KIND_HEIGHT, from, 0, 0, SRCCOPY);
                // The old objects go back first, because a bitmap still selected into a device
                // context cannot be deleted.
                SelectObject(from, oldFrom);
                SelectObject(to, oldTo);
                Compare(folder, "photograph (plasma), 24 bits, not waved", flat, index++);
            }
            if (from) DeleteDC(from);
            if (to) DeleteDC(to);
            if (flat) DeleteObject(flat);
        }
        DeleteObject(picture);
    }
}
