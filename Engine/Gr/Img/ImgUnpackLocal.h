// ImgUnpackLocal: the alpha-unpacking registry's records, for the image library's
// start-up step and the tests.
//
// One routine record per (format, half). The registry is a THash keyed by the format,
// shifted left by one for the lower half; since that key is not unique (format 0
// gives 0 for both halves), a lookup also compares the format and the half.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Img/Img.h"

struct ImgUnpackRoutine {
    uint32_t m_format;
    uint32_t m_lowerHalf; // 0 or 1
    // The routine's one operation: unpack one level of dims.x x dims.y pixels.
    void (*m_unpack)(const ImgUnpackRoutine* routine, void* levelBits, ImgDims dims);
    THashLink m_link;
};

// The registry's key of a pair.
uint32_t ImgUnpackKey(uint32_t format, uint32_t lowerHalf);
// Adds a routine to the registry (the start-up step adds the library's own).
void ImgUnpackRegister(ImgUnpackRoutine* routine);
// The routine of a pair, or null (also before the start-up step has run).
const ImgUnpackRoutine* ImgUnpackFind(uint32_t format, uint32_t lowerHalf);

// Start-up and exit steps of the registry, run from g_startupImg.
void ImgUnpackStartup();
void ImgUnpackShutdown();
