// PostProcLocal: the post-processing state shared by its two halves (the settings and
// the targets with their passes), and the pass records. Only the service's own files
// and its tests include this.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Services/PostProc/PostProc.h"

#include <cstdint>

// ---- settings (PostProcManager) --------------------------------------------------------
enum : uint32_t {
    POSTPROC_OVERRIDE_BLOOM = 0x1,
    POSTPROC_OVERRIDE_DISTORT = 0x2,
    POSTPROC_OVERRIDE_MOTION_BLUR = 0x4,
    POSTPROC_OVERRIDE_TINT = 0x8,
};

struct PostProcSettings {
    // Base settings, set directly.
    float baseBloom;
    uint32_t bloomAddSmooth;
    MathVec2 baseMotionBlur; // amount, zoom
    MathVec2 baseTint;       // amount, saturation
    MathVec3 baseTintColor;
    // Overrides, smoothed; each in use while its flag is set.
    uint32_t overrideFlags;
    MathSmoothDampState bloom;
    MathSmoothDampState3 distort; // amplitude, frequency, speed
    float phase;
    MathSmoothDampState2 motionBlur; // amount, zoom
    MathSmoothDampState2 tint;       // amount, saturation
    MathSmoothDampState3 tintColor;
    MathSmoothDampState fade;
    // The frame's outputs.
    float outBloom;
    MathVec2 outMotionBlur;
    MathVec2 outTint;
    MathVec3 outTintColor;
    uint32_t effects;
    // Capability state.
    uint32_t initialized;
    uint32_t enabled;       // all ones when the device can post-process
    uint32_t supportedMask; // all ones or 0
};
extern PostProcSettings s_postProc;

// The smooth time of an override's own glide when its target changes while it is in
// use; the fade carries it in and out.
constexpr float POSTPROC_OVERRIDE_SMOOTH_TIME = 0.5f;
// Outputs at or below this count as off.
constexpr float POSTPROC_EPSILON = 1.0f / 512.0f;

// ---- targets and passes (PostProc) ------------------------------------------------------
struct PostProcTargets {
    uint32_t failed; // creation failed: nothing is retried until PostProcEnableTargets
    uint32_t dims[2];
    HGrTexture texture[POSTPROC_TARGETS];
    uint32_t restoreCount;
    uint32_t wanted; // bit 1 << i for target i

    // Quarter size (integer division) for the bloom targets, the back buffer's otherwise.
    void GetDims(unsigned index, uint32_t out[2]) const {
        const bool quarter = index == POSTPROC_TARGET_BLOOM_A || index == POSTPROC_TARGET_BLOOM_B;
        out[0] = quarter ? dims[0] / 4 : dims[0];
        out[1] = quarter ? dims[1] / 4 : dims[1];
    }
};
extern PostProcTargets s_renderTargets;
extern HGrTexture s_activeRenderTarget; // bound by a pass; null: the back buffer

// The named constants the passes set.
enum : unsigned {
    POSTPROC_CONST_BLOOM_AMOUNT,
    POSTPROC_CONST_BLUR_PARAMS,
    POSTPROC_CONST_DISTORT_AFT,
    POSTPROC_CONST_MOTION_BLUR,
    POSTPROC_CONST_LEVELS,
    POSTPROC_CONST_SATURATION,
    POSTPROC_CONST_SCREEN_DIMS_INV,
    POSTPROC_CONST_TINT_COLOR,
    POSTPROC_CONST_TINT_COLOR_COMP,
    POSTPROC_CONST_TRANSFER_AMOUNT,
    POSTPROC_CONSTS,
};
extern const char* const g_postProcConstNames[POSTPROC_CONSTS];
extern uint32_t s_postProcConstIds[POSTPROC_CONSTS];

// The ten pass records (material data, version 4), in PostProcPassData.
enum : unsigned {
    POSTPROC_PASS_DOWNSAMPLE,
    POSTPROC_PASS_BLUR_A,
    POSTPROC_PASS_BLUR_B,
    POSTPROC_PASS_BLOOM,
    POSTPROC_PASS_BLOOM_SMOOTH,
    POSTPROC_PASS_BLOOM_SATURATE,
    POSTPROC_PASS_BLOOM_TINT,
    POSTPROC_PASS_DISTORT,
    POSTPROC_PASS_MOTION_BLUR,
    POSTPROC_PASS_TRANSFER,
    POSTPROC_PASSES,
};
struct PostProcPassRecord {
    const uint8_t* data;
    unsigned bytes;
};
extern const PostProcPassRecord g_postProcPassRecords[POSTPROC_PASSES];

// Pass slots with their cached models; the distortion pass has a model of its own.
constexpr unsigned POSTPROC_SLOTS = 11;
struct PostProcSlot {
    HGrModel model;
    HGrMaterial material; // made from record over textures; replaced when either changes
    const uint8_t* record;
    HGrTexture textures[2];
};
extern PostProcSlot s_postProcSlots[POSTPROC_SLOTS];
extern PostProcSlot s_postProcDistortSlot;

// Geometry of the passes: the unit quad and the 40 x 40 grid.
constexpr unsigned POSTPROC_GRID_SIDE = 40;
extern HGrGeoset s_postProcQuad;
extern HGrGeoset s_postProcGrid;

// The fallback bloom quad's grey level for a bloom output.
uint32_t PostProcFallbackGrey(float bloom, uint32_t addSmooth);
// Appends the fallback bloom quad (made once), coloured for the frame's bloom output.
void PostProcAddBloomQuad(TArray<HGrModel>* models);
