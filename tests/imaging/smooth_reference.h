// The smooth wave computed by brute force: every output pixel cut into many
// thin slices across the wave, each slice's source interval overlapped with
// the source pixels it covers, in double precision. Source pixels are unit
// squares centred on their indices, outside the picture is transparent, and
// the average is taken in premultiplied alpha.
#pragma once
#include <windows.h>
#include <math.h>

#include <vector>

namespace smoothref {

// One averaged pixel: straight colours and alpha, 0 to 255, not rounded.
struct Average {
    double blue, green, red, alpha;
};

// How the wave runs inside one pixel.
enum Shape {
    STRAIGHT,  // a straight line through the shift at the pixel's centre,
               // changing as much as the wave does from edge to edge
    CURVED,    // the sine itself
};

inline double Offset(double amplitude, double wavelength, double phase, bool vertical, double line)
{
    double t = (line * 6.283185307179586) / wavelength + phase;
    return vertical ? amplitude * sin(t) : -amplitude * sin(t);
}

// pixels: width x height 32-bit pixels, bottom row first (alpha 255 for a
// picture without alpha). Gives outWidth x outHeight averages, bottom row
// first, each pixel cut into `slices` slices across the direction the lines
// run in, times one more for every pixel the wave moves by across it.
inline std::vector<Average> Wave(const std::vector<DWORD>& pixels, int width, int height, double amplitude,
                                 double wavelength, double phase, bool vertical, Shape shape, int slices,
                                 int* outWidth, int* outHeight)
{
    const double grownBy = 2 * fabs(amplitude) + (vertical ? width : height) + 0.5;
    *outWidth = vertical ? (int)grownBy : width;
    *outHeight = vertical ? height : (int)grownBy;
    const int lines = vertical ? height : width;        // the lines that move
    const int along = vertical ? *outWidth : *outHeight;  // output pixels along a line
    const int sourceAlong = vertical ? width : height;
    std::vector<Average> out((size_t)*outWidth * *outHeight);
    for (int line = 0; line < lines; line++) {
        const double centre = Offset(amplitude, wavelength, phase, vertical, line) - fabs(amplitude);
        const double change = Offset(amplitude, wavelength, phase, vertical, line + 0.5) -
                              Offset(amplitude, wavelength, phase, vertical, line - 0.5);
        const int cuts = slices * (1 + (int)ceil(fabs(change)));
        for (int i = 0; i < along; i++) {
            double sum[4] = {0, 0, 0, 0};  // blue, green, red times alpha; alpha
            for (int s = 0; s < cuts; s++) {
                const double across = (s + 0.5) / cuts - 0.5;  // from the pixel's centre
                const double shift =
                    shape == STRAIGHT
                        ? centre + change * across
                        : Offset(amplitude, wavelength, phase, vertical, line + across) - fabs(amplitude);
                // The slice covers [i - 1/2, i + 1/2] of the output line, so
                // [i + shift - 1/2, i + shift + 1/2] of the source line.
                const double low = i + shift - 0.5, high = i + shift + 0.5;
                for (int j = (int)floor(low + 0.5) - 1; j <= (int)floor(high + 0.5) + 1; j++) {
                    if (j < 0 || j >= sourceAlong)
                        continue;
                    const double overlap = fmin(high, j + 0.5) - fmax(low, j - 0.5);
                    if (overlap <= 0)
                        continue;
                    const DWORD p = vertical ? pixels[(size_t)line * width + j] : pixels[(size_t)j * width + line];
                    const double a = p >> 24;
                    sum[0] += overlap * (p & 0xFF) * a;
                    sum[1] += overlap * (p >> 8 & 0xFF) * a;
                    sum[2] += overlap * (p >> 16 & 0xFF) * a;
                    sum[3] += overlap * a;
                }
            }
            Average average = {0, 0, 0, sum[3] / cuts};
            if (sum[3] > 0) {
                average.blue = sum[0] / sum[3];
                average.green = sum[1] / sum[3];
                average.red = sum[2] / sum[3];
            }
            const size_t at = vertical ? (size_t)line * *outWidth + i : (size_t)i * *outWidth + line;
            out[at] = average;
        }
    }
    return out;
}

}  // namespace smoothref
