// ImgMipLocal: the mip reduction registry's records and the DXT texel reductions, for
// the image library's start-up step and the tests.
//
// One reduction object per format, keyed by the format number in a THash. Objects of
// formats that reduce alike share one set of operations (XRGB 8888 with ARGB 8888;
// AL 8, L 8 and A 8).
#pragma once

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Img/Img.h"

struct ImgMipShrinkOps;

struct ImgMipShrink {
    uint32_t m_format;
    const ImgMipShrinkOps* m_ops;
    THashLink m_link;
};

// The three operations: (destination, its pitch, the destination's dims, source, its
// pitch). A pitch of 0 is the packed pitch of that level.
typedef void (*ImgMipShrinkFn)(const ImgMipShrinkOps* ops, void* dest, size_t destPitch, ImgDims dims,
                               const void* source, size_t sourcePitch);
struct ImgMipShrinkOps {
    ImgMipShrinkFn ShrinkXY; // both dimensions halve
    ImgMipShrinkFn ShrinkX;  // only the width halves (a source one pixel high)
    ImgMipShrinkFn ShrinkY;  // only the height halves (a source one pixel wide)
    const void* rule;        // the rule group's parameters
};

// The object of a format, or null (also before the start-up step has run).
const ImgMipShrink* ImgMipFind(uint32_t format);

// Start-up and exit steps of the registry, run from g_startupImg.
void ImgMipStartup();
void ImgMipShutdown();

// Premultiplied ARGB 8888 back to straight colour: alpha 0 stays as it is, otherwise
// each colour channel x 255 / alpha, truncated and limited to 255.
uint32_t ImgMipUnpremultiply(uint32_t texel);
// The weighted-alpha reduction of four (a square) or two (a pair) ARGB 8888 texels.
uint32_t ImgMipAverage4(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3);
uint32_t ImgMipAverage2(uint32_t p0, uint32_t p1);
