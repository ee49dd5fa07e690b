// The one rule by which a picture is composited over its background, in
// premultiplied alpha: AlphaBlendBitmap blends each pixel by it, and the
// canvas zoomed out composites the average of each box of pixels by it, so
// that a box of one pixel shows exactly what the blend gives.
#pragma once
#include <windows.h>

// One byte of n pixels over the background byte back: sum is the pixels'
// bytes times their alphas, added up, and alphas their alphas added up.
//     (sum + back x (255 n - alphas)) / (255 n), truncated.
// The numerator is at most 65025 n, which 32 bits hold for n up to 66051.
inline DWORD CompositeOver(DWORD sum, DWORD alphas, DWORD n, DWORD back)
{
    const DWORD whole = 255 * n;
    return (sum + back * (whole - alphas)) / whole;
}

// One byte s of a pixel of alpha a blended over the byte back:
// (s x a + back x (255 - a)) / 255, truncated. With a = 0 that is back and
// with a = 255 it is s.
inline BYTE BlendByte(DWORD s, DWORD a, DWORD back)
{
    return (BYTE)CompositeOver(s * a, a, 1, back);
}
