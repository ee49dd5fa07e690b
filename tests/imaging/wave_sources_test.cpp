// WaveBitmap reads 24- and 32-bit DIB sections where they lie, in either row
// order, and every other bitmap through a 32-bit copy. Whatever the path, the
// output must be the one the wave's definition gives pixel by pixel from the
// source's rows as GetDIBits delivers them. Pictures wider than a strip of
// columns, waves steeper than the picture is tall and rows that equal their
// mirror rows are among the cases.
#include <windows.h>
#include <math.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "imaging/imaging.h"
#include "tests/support/test_dib.h"

namespace {

// The wave by its definition, one output pixel at a time.
std::vector<DWORD> Expected(HBITMAP source, double amplitude, double wavelength, double phase,
                            bool vertical, int* outWidth, int* outHeight)
{
    BITMAP bm = testdib::Geometry(source);
    const int w = bm.bmWidth, h = bm.bmHeight;
    std::vector<DWORD> rows = testdib::ReadRows(source, w, h);
    const DWORD opaque = bm.bmBitsPixel == 32 ? 0 : 0xFF000000u;
    const int grown = (int)(2 * fabs(amplitude) + (vertical ? w : h) + 0.5);
    *outWidth = vertical ? grown : w;
    *outHeight = vertical ? h : grown;
    std::vector<DWORD> out((size_t)*outWidth * *outHeight, 0);
    for (int r = 0; r < *outHeight; r++) {
        for (int c = 0; c < *outWidth; c++) {
            int line = vertical ? r : c;
            double t = (line * 6.283185307179586) / wavelength + phase;
            double offset = vertical ? amplitude * sin(t) : -amplitude * sin(t);
            int shift = (int)floor(offset - fabs(amplitude) + 0.5);
            int sr = vertical ? r : r + shift, sc = vertical ? c + shift : c;
            if (sr >= 0 && sr < h && sc >= 0 && sc < w)
                out[(size_t)r * *outWidth + c] = rows[(size_t)sr * w + sc] | opaque;
        }
    }
    return out;
}

DWORD Mix(unsigned x, unsigned y)
{
    unsigned v = x * 2654435761u ^ (y + 17) * 40503u;
    return v ^ (v >> 15);
}

// A picture of the given depth and row order (height < 0: top-down) whose
// every pixel differs from its neighbours; with mirrored, row i equals row
// height - 1 - i for the outermost rows, so the row order shows only inside.
HBITMAP MakeSource(int width, int height, int bits, bool mirrored = false)
{
    const int rows = height < 0 ? -height : height;
    const int stride = testdib::Stride(width, bits);
    std::vector<BYTE> memory((size_t)stride * rows, 0xEE);  // padding of its own
    for (int y = 0; y < rows; y++) {
        int from = (mirrored && (y < 2 || y >= rows - 2)) ? (y < 2 ? y : rows - 1 - y) : y;
        for (int x = 0; x < width; x++) {
            DWORD v = Mix(x, from);
            BYTE* p = &memory[(size_t)y * stride + (size_t)x * (bits / 8)];
            for (int b = 0; b < bits / 8; b++)
                p[b] = (BYTE)(v >> (8 * b));
        }
    }
    return testdib::MakeDib(width, height, bits, memory.data());
}

struct Wave {
    double amplitude, wavelength, phase;
};

static const Wave WAVES[] = {
    {0, 100, 0},         // no wave at all
    {1.2, 4, 0},         // short and gentle
    {3.7, -7.3, 1.0},    // backwards
    {-2.5, 9, 2.0},      // upside down
    {30, 50, 0.5},       // steeper than many pictures are tall or wide
};

void ExpectWaveOf(HBITMAP source, const char* what)
{
    for (const Wave& wave : WAVES) {
        for (bool vertical : {false, true}) {
            int w = 0, h = 0;
            std::vector<DWORD> want = Expected(source, wave.amplitude, wave.wavelength, wave.phase, vertical, &w, &h);
            HBITMAP got = WaveBitmap(source, wave.amplitude, wave.wavelength, wave.phase, vertical);
            ASSERT_NE(got, (HBITMAP)NULL) << what;
            BITMAP bm = testdib::Geometry(got);
            ASSERT_EQ(bm.bmWidth, w) << what;
            ASSERT_EQ(bm.bmHeight, h) << what;
            const DWORD* pixels = (const DWORD*)bm.bmBits;
            size_t wrong = 0, first = 0;
            for (size_t i = 0; i < want.size(); i++) {
                if (pixels[i] != want[i] && wrong++ == 0)
                    first = i;
            }
            EXPECT_EQ(wrong, 0u) << what << ", amplitude " << wave.amplitude << ", wavelength "
                                 << wave.wavelength << (vertical ? ", vertical" : ", horizontal")
                                 << ": first wrong pixel at row " << first / w << ", column " << first % w;
            DeleteObject(got);
        }
    }
}

TEST(WaveSources, DibSectionsOfEveryShapeAndRowOrder)
{
    static const struct {
        int width, height;
    } SIZES[] = {{1, 1}, {5, 2}, {6, 37}, {7, 3}, {150, 37}, {200, 5}};
    for (int bits : {24, 32}) {
        for (const auto& size : SIZES) {
            for (int order : {1, -1}) {
                HBITMAP source = MakeSource(size.width, size.height * order, bits);
                char what[96];
                wsprintfA(what, "%d bits, %d x %d, %s", bits, size.width, size.height,
                          order < 0 ? "top-down" : "bottom-up");
                ExpectWaveOf(source, what);
                DeleteObject(source);
            }
        }
    }
}

TEST(WaveSources, RowsThatEqualTheirMirrorsDoNotHideTheRowOrder)
{
    for (int bits : {24, 32}) {
        for (int order : {1, -1}) {
            HBITMAP source = MakeSource(70, 9 * order, bits, true);
            ExpectWaveOf(source, order < 0 ? "mirrored outer rows, top-down" : "mirrored outer rows, bottom-up");
            DeleteObject(source);
        }
    }
}

TEST(WaveSources, BitmapsReadThroughACopy)
{
    // 16 bits, 8 bits with a palette, and a device-dependent bitmap.
    HBITMAP sixteen = MakeSource(90, 13, 16);
    ExpectWaveOf(sixteen, "16 bits");
    DeleteObject(sixteen);

    RGBQUAD palette[256];
    for (int i = 0; i < 256; i++)
        palette[i] = RGBQUAD{(BYTE)i, (BYTE)(255 - i), (BYTE)(i * 7), 0};
    std::vector<BYTE> indices((size_t)testdib::Stride(90, 8) * 13);
    for (size_t i = 0; i < indices.size(); i++)
        indices[i] = (BYTE)Mix((unsigned)i, 3);
    HBITMAP eight = testdib::MakeDib(90, 13, 8, indices.data(), palette, 256);
    ExpectWaveOf(eight, "8 bits");
    DeleteObject(eight);

    HDC screen = GetDC(NULL);
    HBITMAP device = CreateCompatibleBitmap(screen, 90, 13);
    ReleaseDC(NULL, screen);
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, device);
    for (int y = 0; y < 13; y++)
        for (int x = 0; x < 90; x++)
            SetPixel(dc, x, y, Mix(x, y) & 0xFFFFFF);
    SelectObject(dc, old);
    DeleteDC(dc);
    ExpectWaveOf(device, "device-dependent");
    DeleteObject(device);
}

}  // namespace
