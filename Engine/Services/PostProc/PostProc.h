// PostProc: full-screen effects on the rendered 3-D scene: bloom, a colour tint with
// saturation, a screen-space wave distortion and a zooming motion blur, and a copy of
// the scene into a texture that scene materials may sample.
//
// Two halves: the settings (a base set the map environment gives every frame and an
// override set that the game view, chat commands and cinematic scripts fade in and
// out), smoothed once a frame by PostProcUpdate and drawn by PostProcRender; and the
// render targets with the ten passes, each a material record with a vertex and a pixel
// program drawn as a full-screen quad.
//
// Guarantees: without the device's support (render targets with depth, textures of any
// size, 32 MB of video memory), or after the targets could not be made, a frame still
// draws its models and a bloom is approximated by a grey quad that brightens it. Targets follow
// the back buffer's size and survive device restores that leave them usable. Pass
// models and materials are rebuilt only when their record or a source texture changes.
// Everything runs on the game thread over module state; nothing is locked. The
// default graphics device is used throughout.
#pragma once

#include "Engine/Gr/Gr.h"

#include <cstdint>

template <class T>
class TArray;

// ---- targets --------------------------------------------------------------------------
// Target 0 is the back buffer; 1 and 2 are quarter-size work targets of the bloom blur;
// 3 a full-size copy of the scene; 4 a full-size target nothing asks for.
enum : unsigned {
    POSTPROC_TARGET_BACK_BUFFER = 0,
    POSTPROC_TARGET_BLOOM_A = 1,
    POSTPROC_TARGET_BLOOM_B = 2,
    POSTPROC_TARGET_SCENE = 3,
    POSTPROC_TARGET_SPARE = 4,
    POSTPROC_TARGETS = 5,
};

// Active-effect bits of PostProcUpdate's word (2 is added per frame when an overlay
// list is drawn).
enum : uint32_t {
    POSTPROC_EFFECT_BLOOM = 0x1,
    POSTPROC_EFFECT_OVERLAY = 0x2,
    POSTPROC_EFFECT_MOTION_BLUR = 0x4,
    POSTPROC_EFFECT_TINT = 0x8,
};

// ---- the service ------------------------------------------------------------------------
// Checks the device (capability word & 0x84200 == 0x84000, pixel shaders up to 2.0,
// more than 0x1FFFFFF bytes of video memory) and on success enables targets 1, 2 and 3;
// initialised either way.
void PostProcInit();
// Destroys passes and targets, resets the settings, releases the fallback quad.
void PostProcShutdown();
uint32_t PostProcIsInitialized();

// ---- settings -----------------------------------------------------------------------------
// Base settings and overrides back to their defaults, no override, fade 0.
void PostProcResetSettings();
void PostProcSetBloom(float amount, uint32_t addSmooth);
// colour: ARGB; the red, green and blue bytes / 255.
void PostProcSetBaseTint(float amount, uint32_t color, float saturation);
// The base settings as last set (tests read what the map environment gave).
struct PostProcBaseSettings {
    float bloom;
    uint32_t addSmooth;
    float tint, saturation;
    float color[3]; // red, green, blue, 0 to 1
};
void PostProcGetBaseSettings(PostProcBaseSettings* out);
// The override targets as the setters below left them, with the fade's target and its
// time (tests read what the callers asked for; an override not in use reads as zeros).
struct PostProcOverrideSettings {
    uint32_t inUse; // 1 bloom, 2 distortion, 4 motion blur, 8 tint
    float bloom;
    float distort[3];    // amplitude, frequency, speed
    float motionBlur[2]; // amount, zoom
    float tint, saturation;
    float tintColor[3]; // red, green, blue, 0 to 1
    float fadeTarget, fadeSeconds;
};
void PostProcGetOverrideSettings(PostProcOverrideSettings* out);
// Overrides: each setter sets its target and marks the override in use.
void PostProcSetBloomOverride(float amount);
void PostProcSetDistort(float amplitude, float frequency, float speed);
void PostProcSetMotionBlur(float amount, float zoom);
void PostProcSetTint(float amount, uint32_t color, float saturation);
// The fade weighs every override against its base; 0 seconds switches at once.
void PostProcFadeIn(float seconds);
void PostProcFadeOut(float seconds);
// Steps the smoothing and recomputes the frame's outputs; once a frame.
void PostProcUpdate(float elapsed);
// Draws the frame: the models through the active passes, then the overlay models
// (which may sample the scene target). clearColor is ARGB; without clearColorFlag
// only depth is cleared. The caller's lists are not changed.
void PostProcRender(const TArray<HGrModel>* models, const TArray<HGrModel>* overlay, uint32_t clearColorFlag,
                    uint32_t clearColor);

// ---- targets and passes -------------------------------------------------------------------
// ORs mask into the wanted targets, clears the failed flag and makes the targets.
void PostProcEnableTargets(uint32_t mask);
// Releases the pass models, the geometry and every target.
void PostProcDestroy();
// The target's texture (null for the back buffer or a target not made). Scene
// materials compare target 3 with the one they hold and rebind when it changed.
HGrTexture PostProcGetTarget(unsigned index);
// Makes, resizes or re-validates the targets for the back buffer's size; false while
// there are none to draw with.
bool PostProcEnsureTargets();
// Binds each target and flushes; false at the first that does not bind.
bool PostProcValidateTargets();
void PostProcClearTarget(unsigned index, uint32_t clearFlags, uint32_t color);
void PostProcRenderModels(unsigned index, unsigned count, const HGrModel* models);
// Binds the back buffer if a target is bound.
void PostProcUnbindTarget();
// Ready to draw passes: no target bound and the targets exist.
bool PostProcBeginPasses();

// ---- the passes ----------------------------------------------------------------------------
// Sources and destinations are target indices. The composites read the scene (3) and
// the blurred bloom (1).
void PostProcPassDownsample(unsigned source, unsigned dest);
void PostProcPassBlurA(unsigned source, unsigned dest, float k); // along x
void PostProcPassBlurB(unsigned source, unsigned dest, float k); // along y
void PostProcPassBloom(unsigned scene, unsigned bloom, unsigned dest, float amount);
void PostProcPassBloomSmooth(unsigned scene, unsigned bloom, unsigned dest, float amount);
void PostProcPassBloomSaturate(unsigned scene, unsigned bloom, unsigned dest, float amount, float saturation);
void PostProcPassBloomTint(unsigned scene, unsigned bloom, unsigned dest, float amount, float tint, float saturation,
                           const float color[3]);
void PostProcPassDistort(unsigned scene, unsigned bloom, unsigned dest, float amount, float tint, float saturation,
                         const float color[3], float amplitude, float frequency, float phase);
void PostProcPassMotionBlur(unsigned source, unsigned dest, float amount, float zoom);
// Source 0 copies the back buffer into the destination instead (same size required).
void PostProcPassTransfer(unsigned source, unsigned dest);

// ---- the player's switch ------------------------------------------------------------------
// Whether post-processing is wanted (the graphics options turn it on and off). It can be
// turned on only on a device whose capability word & 0x84200 equals 0x84000 and that has
// more than 32 MB of video memory; PostProcEnable answers whether it is on afterwards.
bool PostProcEnable();
void PostProcDisable();
bool PostProcIsEnabled();
// The device condition of PostProcEnable, for the default device.
bool PostProcCanEnable();
