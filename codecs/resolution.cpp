// Dots per inch to pixels per metre and back, and from dots per centimetre.
#include "codecs/resolution.h"

float DpiFromPixelsPerMetre(double pixelsPerMetre)
{
    return (float)(pixelsPerMetre * 2.54 * 0.01);
}

float DpiFromDotsPerCentimetre(double dotsPerCentimetre)
{
    return (float)(dotsPerCentimetre * 2.54);
}

LONG PixelsPerMetreFromDpi(float dpi)
{
    // The sum is in double precision from the start: a float dpi times 100
    // would be rounded to single precision first and could land one pixel
    // per metre higher.
    if (dpi == 0)
        return 0;
    double value = (double)dpi * 100.0 * 0.39370078740157477 + 0.5;
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return 0;
    return (LONG)value;
}
