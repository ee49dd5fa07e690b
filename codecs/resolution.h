// A picture's resolution in dots per inch, and the pixels per metre that BMP
// headers and PNG's pHYs chunk store it as, or the dots per centimetre of a
// JPEG's JFIF header or a TIFF's resolution in centimetres.
#pragma once
#include <windows.h>

// The dpi of pixelsPerMetre: x 2.54 x 0.01 in double precision, stored as a
// float; 0 stays 0, the file giving none.
float DpiFromPixelsPerMetre(double pixelsPerMetre);

// The dpi of dotsPerCentimetre: x 2.54 in double precision, stored as a
// float.
float DpiFromDotsPerCentimetre(double dotsPerCentimetre);

// The pixels per metre of dpi: dpi x 100 / 2.54 + 0.5 in double precision
// from the start, truncated toward zero, so that a load and save keeps a
// file's value (2835 gives 72.009 dpi, which gives 2835 again). 0 for a dpi
// of 0, and for a number no signed 32-bit field can hold.
LONG PixelsPerMetreFromDpi(float dpi);
