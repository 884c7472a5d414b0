// MdlTexData: the built-in data of the material construction: the two-layer pixel
// program (ps.1.1 tokens) with its constant names, and the five built-in material
// records (material data, version 4: one technique "high" of one pass whose pixel
// program blends two or three textures and reads "grModelColor").
#include "Engine/Model/MdlTexLocal.h"

// ps.1.1: t0 and t1 sampled; r0 = t0 * c0 (grConstColor) + t1 * c4 (mdlGlowColor).
const uint32_t g_modelTwoLayerProgram[] = {
    0xFFFF0101,                                                 // ps.1.1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000042, 0xB00F0001,                                     // tex t1
    0x00000005, 0x800F0000, 0xB0E40000, 0xA0E40000,             // mul r0, t0, c0
    0x00000004, 0x800F0000, 0xB0E40001, 0xA0E40004, 0x80E40000, // mad r0, t1, c4, r0
    0x0000FFFF,                                                 // end
};
const unsigned g_modelTwoLayerProgramBytes = sizeof(g_modelTwoLayerProgram);
const char* const g_modelTwoLayerConstants[12] = {
    "grConstColor", "mdlGlowExtrude", "grCamera",     "mdlGlowAnim",  "mdlGlowColor", "grZhot",
    "grViewProjT0", "grViewProjT1",   "grViewProjT2", "grViewProjT3", "grOne",        "grHalf",
};

#include "Engine/Model/MdlTexData.inc"
