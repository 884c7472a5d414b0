// ImgAdjLocal: the colour adjustment registry's records and the fixed-point matrix,
// for the image library's start-up step and the tests.
//
// One routine per format, keyed by the format number. A routine gets one level's first
// byte, its size in pixels and the matrix in 16.16 fixed point.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Img/Img.h"

struct ImgAdjRoutine {
    uint32_t m_format;
    // The routine's one operation: adjust one level in place.
    void (*m_adjust)(const ImgAdjRoutine* routine, void* levelBits, ImgDims dims, const int32_t* fixedMatrix);
    THashLink m_link;

    void Adjust(void* levelBits, ImgDims dims, const int32_t* fixedMatrix) const {
        m_adjust(this, levelBits, dims, fixedMatrix);
    }
};

// The routine of a format, or null (also before the start-up step has run).
const ImgAdjRoutine* ImgAdjRegistryFind(uint32_t format);
// Every registered routine, in the order registered.
const ImgAdjRoutine* ImgAdjFirst();
const ImgAdjRoutine* ImgAdjNext(const ImgAdjRoutine* routine);

// Each element times 65,536, truncated towards zero; values beyond the 32-bit range
// are held at its ends, and a NaN gives 0.
void ImgAdjMatrixToFixed(const float* matrix, int32_t* fixedMatrix);
// The per-pixel rule on 8-bit channels: bgr[0..2] (blue, green, red) replaced by the
// matrix's rows, each limited to 0 to 255.
void ImgAdjApplyBgr(const int32_t* fixedMatrix, uint32_t* bgr);
// The grey rule: the new grey of an 8-bit grey value.
uint32_t ImgAdjApplyGrey(const int32_t* fixedMatrix, uint32_t grey);

// Start-up and exit steps of the registry, run from g_startupImg.
void ImgAdjStartup();
void ImgAdjShutdown();
