// ondulor-psnr: how close the waves come to the exact area average. The
// smooth wave, the whole-pixel wave and a picture ImageMagick waved are
// each held against the average computed by brute force (fine slices in
// double precision), both with the wave straight within each pixel (what
// the smooth wave computes) and with the sine itself. PSNR in dB over the
// premultiplied colours and the alpha. Run it with scripts/smooth-psnr; it
// is not a test.
//
//   ondulor-psnr PICTURE.png AMPLITUDE WAVELENGTH [IMAGEMAGICK.png]
//
// ImageMagick's -wave moves column x down by |A| + A sin(2 pi x / L) with
// its rows top-down: our horizontal wave at phase + 180 degrees.
#include <windows.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "codecs/codecs.h"
#include "imaging/imaging.h"
#include "tests/imaging/smooth_reference.h"

// The pixels as 32-bit words, bottom row first.
static std::vector<DWORD> Pixels(HBITMAP bitmap, int* width, int* height)
{
    BITMAP bm;
    GetObjectA(bitmap, sizeof bm, &bm);
    *width = bm.bmWidth;
    *height = bm.bmHeight;
    std::vector<DWORD> pixels((size_t)bm.bmWidth * bm.bmHeight);
    BITMAPINFOHEADER header;
    FillDibHeader(&header, bm.bmWidth, bm.bmHeight, 32);
    HDC dc = CreateCompatibleDC(NULL);
    if (GetDIBits(dc, bitmap, 0, bm.bmHeight, pixels.data(), (BITMAPINFO*)&header, DIB_RGB_COLORS) != bm.bmHeight)
        pixels.clear();
    DeleteDC(dc);
    if (bm.bmBitsPixel != 32)
        for (DWORD& p : pixels)
            p |= 0xFF000000u;
    return pixels;
}

// PSNR over blue, green and red times alpha / 255, and alpha.
static double Psnr(const std::vector<DWORD>& got, const std::vector<smoothref::Average>& want)
{
    if (got.size() != want.size() || got.empty())
        return -1;
    double squares = 0;
    for (size_t i = 0; i < got.size(); i++) {
        const DWORD p = got[i];
        const double a = (p >> 24) / 255.0, wa = want[i].alpha / 255.0;
        const double d[4] = {(p & 0xFF) * a - want[i].blue * wa, (p >> 8 & 0xFF) * a - want[i].green * wa,
                             (p >> 16 & 0xFF) * a - want[i].red * wa, (double)(p >> 24) - want[i].alpha};
        for (double v : d)
            squares += v * v;
    }
    const double mse = squares / (4.0 * got.size());
    return mse > 0 ? 10 * log10(255.0 * 255.0 / mse) : INFINITY;
}

static void Row(const char* name, const std::vector<DWORD>& got, const std::vector<smoothref::Average>& straight,
                const std::vector<smoothref::Average>& curved)
{
    printf("  %-44s %8.2f dB %8.2f dB\n", name, Psnr(got, straight), Psnr(got, curved));
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: ondulor-psnr PICTURE.png AMPLITUDE WAVELENGTH [IMAGEMAGICK.png]\n");
        return 64;
    }
    const double amplitude = atof(argv[2]), wavelength = atof(argv[3]);
    const int slices = 64;
    float dpi = 0;
    HBITMAP source = LoadPngFile(argv[1], &dpi);
    if (!source) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    int width = 0, height = 0, w = 0, h = 0;
    std::vector<DWORD> pixels = Pixels(source, &width, &height);
    printf("%d x %d picture, amplitude %g, wavelength %g, horizontal; against the area average\n", width, height,
           amplitude, wavelength);
    printf("  %-44s %11s %11s\n", "", "straight", "sine");

    std::vector<smoothref::Average> straight = smoothref::Wave(pixels, width, height, amplitude, wavelength, 0,
                                                               false, smoothref::STRAIGHT, slices, &w, &h);
    std::vector<smoothref::Average> curved = smoothref::Wave(pixels, width, height, amplitude, wavelength, 0, false,
                                                             smoothref::CURVED, slices, &w, &h);
    for (BOOL smooth : {TRUE, FALSE}) {
        Wave wave = {amplitude, wavelength, 0, FALSE, smooth};
        HBITMAP waved = WaveBitmapWith(source, &wave, NULL);
        if (!waved) {
            printf("  the %s wave failed\n", smooth ? "smooth" : "whole-pixel");
            continue;
        }
        Row(smooth ? "ondulor, smooth edges" : "ondulor, whole pixels", Pixels(waved, &w, &h), straight, curved);
        DeleteObject(waved);
    }

    if (argc > 4) {
        HBITMAP peer = LoadPngFile(argv[4], &dpi);
        if (!peer) {
            printf("  cannot open %s\n", argv[4]);
        } else {
            std::vector<smoothref::Average> straightPi = smoothref::Wave(
                pixels, width, height, amplitude, wavelength, kPi, false, smoothref::STRAIGHT, slices, &w, &h);
            std::vector<smoothref::Average> curvedPi = smoothref::Wave(
                pixels, width, height, amplitude, wavelength, kPi, false, smoothref::CURVED, slices, &w, &h);
            Row("ImageMagick -wave (bilinear), at phase + 180", Pixels(peer, &w, &h), straightPi, curvedPi);
            DeleteObject(peer);
        }
    }
    DeleteObject(source);
    return 0;
}
