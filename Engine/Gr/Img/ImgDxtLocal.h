// ImgDxtLocal: the DXT encoder's colour space and endpoint fit, shared with its tests.
//
// The endpoint search works in a scaled (Y, U, V) space of unsigned 24-bit values in
// which a distance of 2 |dY| + |dU| + |dV| follows perceived difference better than
// RGB. The conversions are integer arithmetic; only the line fit uses doubles, in a
// fixed order of summation, so every build gives the same endpoints.
#pragma once

#include "Engine/Gr/Img/Img.h"

// One colour in the encoder's colour space: c[0] Y, c[1] U, c[2] V.
struct ImgDxtYuv {
    uint32_t c[3];
};

// RGB (0 to 255 each) into (Y, U, V), each 0 to 2^24 - 1.
ImgDxtYuv ImgDxtRgbToYuv(unsigned red, unsigned green, unsigned blue);
// (Y, U, V), each any 32-bit value, back to RGB with every channel limited to 0 to
// 255; the result is 0x00RRGGBB.
uint32_t ImgDxtYuvToRgb(const ImgDxtYuv& yuv);

// Least-squares line other = intercept + slope x main over n points, in double
// precision. A flat or near-vertical fit (denominator below 1, |slope| above 100)
// gives slope 0 and the mean of `other`. Returns false when it fell back so.
bool ImgDxtFitLine(const uint32_t* mainValues, const uint32_t* otherValues, unsigned n, double* slope,
                   double* intercept);

// The two endpoints of n colours (n at least 1): the main axis (V, U or Y by their
// ranges) runs from its minimum (endpoint a) to its maximum (endpoint b); the other
// two channels follow their fitted lines, limited to 0 to 2^32 - 1.
void ImgDxtFitEndpoints(ImgDxtYuv* a, ImgDxtYuv* b, const ImgDxtYuv* colors, unsigned n);

// The palette of a colour block as ARGB 8888: four colours, or three and a
// transparent fourth (carrying the midpoint colour) when fourColors is false.
void ImgDxtColorPalette(uint32_t* palette, uint32_t color0, uint32_t color1, bool fourColors);
