// The canvas's paint: the waved picture over a checkerboard or a colour,
// zoomed, for the screen pixels a paint asks for. At 100 % and above each
// screen pixel shows the picture pixel the stretch of the whole picture puts
// there; below, the average of the pixels it covers.
#include "shell/shell.h"
#include "shell/canvas.h"

#include <emmintrin.h>

#include "imaging/imaging.h"
#include "imaging/blend.h"
#include "imaging/workers.h"
#include "road/road.h"

// Finds, for each of count screen columns (or rows), the column (or row) of
// the waved picture that a stretch of the whole picture to `zoomed` pixels at
// `position` puts there, or -1 where it puts none. One line of numbered
// pixels is stretched exactly as the picture would be, so the map is the
// platform's own: the canvas shows the very pixels that stretching the whole
// picture shows, at any zoom. FALSE when the line cannot be made.
static BOOL MapScreenToPicture(BOOL horizontal, int count, int position, int zoomed, int size, int* map)
{
    // A pixel's colour bytes hold numbers up to 0xFFFFFE; 0xFFFFFF marks a
    // screen pixel that the stretch left alone. A longer line is numbered
    // twice, by its high and then its low 12 bits.
    static const DWORD UNTOUCHED = 0xFFFFFF;
    static const int LOW_BITS = 12;
    if (size <= 0 || count <= 0)
        return FALSE;
    const int highShift = size < (int)UNTOUCHED ? 0 : LOW_BITS;

    // 1. The numbered line and the screen line, as bottom-up 32-bit DIBs.
    BITMAPINFO header;
    ZeroMemory(&header, sizeof header);
    FillDibHeader(&header.bmiHeader, horizontal ? size : 1, horizontal ? 1 : size, 32);
    DWORD* numbers = NULL;
    HBITMAP numbered = CreateDIBSection(NULL, &header, DIB_RGB_COLORS, (void**)&numbers, NULL, 0);
    header.bmiHeader.biWidth = horizontal ? count : 1;
    header.bmiHeader.biHeight = horizontal ? 1 : count;
    DWORD* screen = NULL;
    HBITMAP line = CreateDIBSection(NULL, &header, DIB_RGB_COLORS, (void**)&screen, NULL, 0);
    HDC from = CreateCompatibleDC(NULL);
    HDC to = CreateCompatibleDC(NULL);
    BOOL ok = numbered != NULL && line != NULL && from != NULL && to != NULL;

    for (int pass = 0; ok && pass < (highShift ? 2 : 1); pass++) {
        // 2. Pixel i of the picture's line holds i (or its high bits, then
        //    its low bits); rows count from the top, so a column's pixels run
        //    backwards in memory.
        for (int i = 0; i < size; i++) {
            DWORD number = pass == 0 ? (DWORD)i >> highShift : (DWORD)i & ((1u << LOW_BITS) - 1);
            numbers[horizontal ? i : size - 1 - i] = number;
        }
        for (int i = 0; i < count; i++)
            screen[i] = UNTOUCHED;

        // 3. The stretch that the paint of the whole picture makes.
        HGDIOBJ oldFrom = SelectObject(from, numbered);
        HGDIOBJ oldTo = SelectObject(to, line);
        SetStretchBltMode(to, COLORONCOLOR);
        if (horizontal)
            StretchBlt(to, position, 0, zoomed, 1, from, 0, 0, size, 1, SRCCOPY);
        else
            StretchBlt(to, 0, position, 1, zoomed, from, 0, 0, 1, size, SRCCOPY);
        GdiFlush();
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);

        // 4. Read back where each number landed.
        for (int i = 0; i < count; i++) {
            DWORD value = screen[horizontal ? i : count - 1 - i] & 0xFFFFFF;
            if (pass == 0)
                map[i] = value == UNTOUCHED ? -1 : (int)(value << highShift);
            else if (map[i] >= 0)
                map[i] |= (int)value;
        }
    }
    for (int i = 0; ok && i < count; i++) {
        if (map[i] >= size)
            map[i] = -1;
    }

    if (from != NULL)
        DeleteDC(from);
    if (to != NULL)
        DeleteDC(to);
    if (numbered != NULL)
        DeleteObject(numbered);
    if (line != NULL)
        DeleteObject(line);
    return ok;
}

// The first and one-past-the-last index in [first, last) whose map entry is
// not -1; the stretch fills one unbroken run of the screen. A run with a gap
// would be no stretch at all, and is taken as empty rather than read from.
static void MappedRun(const int* map, int first, int last, int* runFirst, int* runLast)
{
    while (first < last && map[first] < 0)
        first++;
    while (last > first && map[last - 1] < 0)
        last--;
    for (int i = first; i < last; i++) {
        if (map[i] < 0)
            last = first;
    }
    *runFirst = first;
    *runLast = last;
}

static HBITMAP CreateDib(int width, int height, int bits, void** pixels)
{
    BITMAPINFO header;
    ZeroMemory(&header, sizeof header);
    FillDibHeader(&header.bmiHeader, width, height, bits);
    *pixels = NULL;
    return CreateDIBSection(NULL, &header, DIB_RGB_COLORS, pixels, NULL, 0);
}

// The part of the picture that one paint composites, shared by the worker
// threads a band of screen rows each: the checkerboard behind it and the
// waved picture's pixels that the stretch puts there.
struct PaintPart {
    const int* mapX;  // picture column of each part column
    const int* mapY;  // picture row, counted from the top, of each part row
    const int* squareX;  // checkerboard square of each part column
    int pw, ph;
    int wavedWidth, wavedHeight;
    int square;       // side of a checkerboard square in picture pixels
    int bands;
    DWORD* backPixels;
    DWORD* partPixels;
    const DWORD* wavedPixels;
};

// Screen rows of one band of the checkerboard; screen row j is the part's
// memory row ph - 1 - j.
static void PaintCheckerBand(void* context, int band)
{
    const PaintPart* p = (const PaintPart*)context;
    const int first = BandStart(p->ph, p->bands, band), last = BandStart(p->ph, p->bands, band + 1);
    for (int j = first; j < last; j++) {
        DWORD* pixel = p->backPixels + (size_t)(p->ph - 1 - j) * p->pw;
        int r = (p->wavedHeight - 1 - p->mapY[j]) / p->square;
        for (int i = 0; i < p->pw; i++)
            pixel[i] = CheckerColour(p->squareX[i], r);
    }
}

// Screen rows of one band of the waved picture's pixels.
static void GatherWavedBand(void* context, int band)
{
    const PaintPart* p = (const PaintPart*)context;
    const int first = BandStart(p->ph, p->bands, band), last = BandStart(p->ph, p->bands, band + 1);
    for (int j = first; j < last; j++) {
        DWORD* pixel = p->partPixels + (size_t)(p->ph - 1 - j) * p->pw;
        const DWORD* row = p->wavedPixels + (size_t)(p->wavedHeight - 1 - p->mapY[j]) * p->wavedWidth;
        for (int i = 0; i < p->pw; i++)
            pixel[i] = row[p->mapX[i]];
    }
}

// --- Below 100 %: each screen pixel the average of the pixels it covers ----
//
// The zoomed picture's zw columns stand for the picture's W columns, as the
// stretch at 100 % and above maps them: the screen column i of the picture,
// counted from the picture's left edge on screen (0 <= i < zw, a scrolled
// view only shifting i by the scroll position), covers the picture columns
// [i * W / zw, (i + 1) * W / zw), both bounds truncated; the screen row j,
// counted from the picture's top edge, covers the rows [j * H / zh,
// (j + 1) * H / zh) counted from the picture's top. The boxes cut the
// picture into zw x zh pieces without gap or overlap. Below 100 % zw <= W,
// so every box holds a pixel, and since zw >= W * zoom / 200 a side holds at
// most 200 / zoom + 1 pixels: at most 40401 in a box at any zoom from 1 %.
//
// A box of n pixels shows the average of its pixels in premultiplied alpha
// composited over the background byte b, by CompositeOver, the rule of
// AlphaBlendBitmap's blend: a box of one pixel shows exactly that blend. b is
// the background colour, or the checkerboard's colour at the box's top-left
// pixel; 32 bits hold the sums of every such box.

// The screen pixels of one paint below 100 %, in bands of screen rows.
struct AveragePart {
    const int* boxX;  // pw + 1 bounds: part column i covers picture columns [boxX[i], boxX[i + 1])
    const int* boxY;  // ph + 1 bounds: part row j covers picture rows [boxY[j], boxY[j + 1]) from the top
    int pw, ph;
    int wavedWidth, wavedHeight;
    const DWORD* wavedPixels;  // NULL: the plain background shows
    COLORREF background;       // COLOR_NONE: the checkerboard
    int square;                // side of a checkerboard square in picture pixels
    int bands;
    DWORD* pixels;             // the part, pw x ph bottom-up
};

// Screen rows of one band, each pixel averaged over its box and composited.
static void AverageBand(void* context, int band)
{
    const AveragePart* p = (const AveragePart*)context;
    const int first = BandStart(p->ph, p->bands, band), last = BandStart(p->ph, p->bands, band + 1);
    const DWORD colour = p->background == COLOR_NONE ? 0 : ColorrefToPixel(p->background, 0);
    // A pixel's four bytes widen to 16 bits, blue, green and red are
    // multiplied by the alpha (at most 65025, exact in 16 bits) and the alpha
    // by 1, and the four products widen to 32 bits and add up.
    const __m128i zero = _mm_setzero_si128();
    const __m128i colours = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);
    const __m128i one = _mm_set_epi16(0, 0, 0, 0, 1, 0, 0, 0);
    for (int j = first; j < last; j++) {
        // The box's rows, from its top row down; screen row j is the part's
        // memory row ph - 1 - j.
        const int rows = p->boxY[j + 1] - p->boxY[j];
        const DWORD* topRow = p->wavedPixels != NULL
                                  ? p->wavedPixels + (size_t)(p->wavedHeight - 1 - p->boxY[j]) * p->wavedWidth
                                  : NULL;
        const int squareRow = (p->wavedHeight - 1 - p->boxY[j]) / p->square;
        DWORD* out = p->pixels + (size_t)(p->ph - 1 - j) * p->pw;
        for (int i = 0; i < p->pw; i++) {
            // 1. The sums of the box's premultiplied pixels.
            __m128i total = zero;
            const int from = p->boxX[i], to = p->boxX[i + 1];
            for (int t = 0; topRow != NULL && t < rows; t++) {
                const DWORD* row = topRow - (size_t)t * p->wavedWidth;
                for (int c = from; c < to; c++) {
                    const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)row[c]), zero);
                    const __m128i alpha = _mm_shufflelo_epi16(bytes, _MM_SHUFFLE(3, 3, 3, 3));
                    const __m128i factors = _mm_or_si128(_mm_and_si128(bytes, colours), one);
                    total = _mm_add_epi32(total, _mm_unpacklo_epi16(_mm_mullo_epi16(factors, alpha), zero));
                }
            }
            DWORD s[4];
            _mm_storeu_si128((__m128i*)s, total);

            // 2. Over the background.
            const DWORD n = (DWORD)rows * (DWORD)(to - from);
            const DWORD back = p->background == COLOR_NONE ? CheckerColour(from / p->square, squareRow) : colour;
            out[i] = 0xFF000000u | CompositeOver(s[0], s[3], n, back & 0xFF) |
                     CompositeOver(s[1], s[3], n, back >> 8 & 0xFF) << 8 |
                     CompositeOver(s[2], s[3], n, back >> 16 & 0xFF) << 16;
        }
    }
}

// Paints the screen pixels of area that the zoomed-out picture (the waved
// picture, or a frame of the play of its size) at (x, y), zw x zh, covers,
// each from its box.
static void PaintZoomedOut(HWND window, HDC dc, const RECT* area, int x, int y, int zw, int zh, HBITMAP picture)
{
    // 1. The part of the area that the picture covers.
    const int left = area->left > x ? area->left : x, right = area->right < x + zw ? area->right : x + zw;
    const int top = area->top > y ? area->top : y, bottom = area->bottom < y + zh ? area->bottom : y + zh;
    const int pw = right - left, ph = bottom - top;
    if (pw <= 0 || ph <= 0)
        return;

    // 2. The boxes of its columns and rows.
    AveragePart job;
    job.pw = pw;
    job.ph = ph;
    job.bands = BandCount(ph, 16384 / pw + 1);
    int* bounds = (int*)HeapAlloc(GetProcessHeap(), 0, ((size_t)pw + ph + 2) * sizeof(int));
    void* bits = NULL;
    HBITMAP part = CreateDib(pw, ph, 32, &bits);
    HDC memory = CreateCompatibleDC(NULL);
    if (bounds != NULL && part != NULL && memory != NULL) {
        int* boxX = bounds;
        int* boxY = bounds + pw + 1;
        for (int i = 0; i <= pw; i++)
            boxX[i] = (int)((long long)(left - x + i) * g_wavedWidth / zw);
        for (int j = 0; j <= ph; j++)
            boxY[j] = (int)((long long)(top - y + j) * g_wavedHeight / zh);

        // 3. The waved picture's pixels, when AlphaBlendBitmap would take
        //    them (a 32-bit DIB section of its size); else the background.
        BITMAP waved;
        ZeroMemory(&waved, sizeof waved);
        GetObjectA(picture, sizeof waved, &waved);
        BOOL blends = waved.bmBitsPixel == 32 && waved.bmBits != NULL && waved.bmWidth == g_wavedWidth &&
                      waved.bmHeight == g_wavedHeight;
        job.boxX = boxX;
        job.boxY = boxY;
        job.wavedWidth = g_wavedWidth;
        job.wavedHeight = g_wavedHeight;
        job.wavedPixels = blends ? (const DWORD*)waved.bmBits : NULL;
        job.background = g_background;
        job.square = CanvasCheckerSquare(window);
        job.pixels = (DWORD*)bits;
        RunWork(job.bands, AverageBand, &job);

        // 4. Onto the screen, pixel for pixel.
        HGDIOBJ old = SelectObject(memory, part);
        BitBlt(dc, left, top, pw, ph, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
    }
    if (memory != NULL)
        DeleteDC(memory);
    if (part != NULL)
        DeleteObject(part);
    if (bounds != NULL)
        HeapFree(GetProcessHeap(), 0, bounds);
}

int CanvasCheckerSquare(HWND window)
{
    int side = ScaleForDpi(CHECKER_SQUARE, WindowDpi(window));
    return side < 1 ? 1 : side;
}

void PaintCanvas(HWND window, HDC dc, const RECT* paintRect)
{
    // 1. Nothing to draw without a picture.
    if (g_hbmSource == NULL || g_hbmWaved == NULL)
        return;
    // While the play plays, its frame stands in for the still wave.
    HBITMAP shown = g_hbmFrame != NULL ? g_hbmFrame : g_hbmWaved;

    // 2. The client size.
    RECT client;
    GetClientRect(window, &client);
    int cw = client.right, ch = client.bottom;
    int zw = ZoomedSize(g_wavedWidth), zh = ZoomedSize(g_wavedHeight);

    // 3. Centred on an axis without a scroll bar, else at the scroll position.
    int x = (g_scrollX == -1) ? (cw - zw) / 2 : -g_scrollX;
    int y = (g_scrollY == -1) ? (ch - zh) / 2 : -g_scrollY;

    // 4. Only what is to be painted costs anything: the screen rectangle
    //    inside the client and the paint rectangle, and of it what the
    //    stretched picture covers. Zoomed out, each of those screen pixels
    //    shows the average of the picture pixels it covers. At 100 % and
    //    above the composite is made for those screen pixels alone, each
    //    from the picture pixel that the stretch of the whole picture would
    //    put there, so the screen shows exactly the whole picture composited
    //    over its background and stretched.
    RECT area = client;
    if (paintRect != NULL && !IntersectRect(&area, &client, paintRect))
        return;
    if (area.right <= area.left || area.bottom <= area.top || zw <= 0 || zh <= 0)
        return;
    if (g_zoom < 100) {
        PaintZoomedOut(window, dc, &area, x, y, zw, zh, shown);
        return;
    }
    int* mapX = (int*)HeapAlloc(GetProcessHeap(), 0, (2 * (size_t)cw + ch) * sizeof(int));
    if (mapX == NULL)
        return;
    int* mapY = mapX + cw;
    int* squareX = mapY + ch;
    int left, right, top, bottom;
    if (!MapScreenToPicture(TRUE, cw, x, zw, g_wavedWidth, mapX) ||
        !MapScreenToPicture(FALSE, ch, y, zh, g_wavedHeight, mapY)) {
        HeapFree(GetProcessHeap(), 0, mapX);
        return;
    }
    MappedRun(mapX, area.left, area.right, &left, &right);
    MappedRun(mapY, area.top, area.bottom, &top, &bottom);
    int pw = right - left, ph = bottom - top;
    if (pw <= 0 || ph <= 0) {
        HeapFree(GetProcessHeap(), 0, mapX);
        return;
    }

    // 5. The background of those pixels: the checkerboard of the picture's
    //    own columns and memory rows (row 0 at the bottom), or the colour.
    //    Screen row top + j is the part's memory row ph - 1 - j.
    void* backBits = NULL;
    HBITMAP back = CreateDib(pw, ph, g_background == COLOR_NONE ? 32 : 24, &backBits);
    if (back == NULL) {
        HeapFree(GetProcessHeap(), 0, mapX);
        return;
    }
    HDC memory = CreateCompatibleDC(NULL);
    if (memory != NULL && g_background != COLOR_NONE) {
        HBRUSH brush = CreateSolidBrush(g_background);
        HGDIOBJ old = SelectObject(memory, back);
        RECT all = {0, 0, pw, ph};
        FillRect(memory, &all, brush);
        SelectObject(memory, old);
        DeleteObject(brush);
    }
    PaintPart job;
    job.mapX = mapX + left;
    job.mapY = mapY + top;
    job.pw = pw;
    job.ph = ph;
    job.wavedWidth = g_wavedWidth;
    job.wavedHeight = g_wavedHeight;
    job.square = CanvasCheckerSquare(window);
    for (int i = left; i < right; i++)
        squareX[i] = mapX[i] / job.square;
    job.squareX = squareX + left;
    job.bands = BandCount(ph, 16384 / pw + 1);
    job.backPixels = (DWORD*)backBits;
    if (memory != NULL && g_background == COLOR_NONE)
        RunWork(job.bands, PaintCheckerBand, &job);

    // 6. The waved picture's pixels for the same screen pixels, blended over
    //    them. A waved picture that AlphaBlendBitmap would refuse (not a
    //    32-bit DIB section of its size) leaves the plain background.
    BITMAP waved;
    ZeroMemory(&waved, sizeof waved);
    GetObjectA(shown, sizeof waved, &waved);
    if (memory != NULL && waved.bmBitsPixel == 32 && waved.bmBits != NULL &&
        waved.bmWidth == g_wavedWidth && waved.bmHeight == g_wavedHeight) {
        void* partBits = NULL;
        HBITMAP part = CreateDib(pw, ph, 32, &partBits);
        if (part != NULL) {
            job.partPixels = (DWORD*)partBits;
            job.wavedPixels = (const DWORD*)waved.bmBits;
            RunWork(job.bands, GatherWavedBand, &job);
            AlphaBlendBitmap(back, part);
            DeleteObject(part);
        }
    }
    HeapFree(GetProcessHeap(), 0, mapX);

    // 7. Onto the screen, pixel for pixel; then release what this paint made.
    if (memory != NULL) {
        HGDIOBJ old = SelectObject(memory, back);
        BitBlt(dc, left, top, pw, ph, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    DeleteObject(back);
}
