// PostProcManager: the settings, their smoothing once a frame, and the frame's drawing
// through the passes (or, without them, with the fallback bloom quad).
//
// The fade weighs every override against its base; overrides end once the fade has
// fallen to 1/512 with its target at 0. A smoothing record whose smooth time is not
// above 0 jumps to its target instead of dividing by zero.
#include "Engine/Services/PostProc/PostProcLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrStage.h"

namespace {

// The settings after a reset; the module starts with them.
constexpr PostProcSettings DefaultSettings() {
    // Zero-initialising leaves bloom, tint amount, phase, override flags and the fade off. The
    // members set below are those whose neutral value is not zero: zoom 1, saturation 1, a white
    // tint and the overrides' smooth time.
    PostProcSettings s = {};
    s.baseMotionBlur = {0.0f, 1.0f};
    s.baseTint = {0.0f, 1.0f};
    s.baseTintColor = {1.0f, 1.0f, 1.0f};
    s.bloom = {POSTPROC_OVERRIDE_SMOOTH_TIME, 0.0f, 0.0f, 0.0f};
    s.distort = {POSTPROC_OVERRIDE_SMOOTH_TIME, {}, {}, {}};
    s.motionBlur = {POSTPROC_OVERRIDE_SMOOTH_TIME, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    s.tint = {POSTPROC_OVERRIDE_SMOOTH_TIME, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    s.tintColor = {POSTPROC_OVERRIDE_SMOOTH_TIME, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {}};
    // The outputs start equal to the base, so a PostProcRender before the first PostProcUpdate
    // reads neutral values rather than zoom 0 or saturation 0.
    s.outMotionBlur = s.baseMotionBlur;
    s.outTint = s.baseTint;
    s.outTintColor = s.baseTintColor;
    return s;
}

} // namespace

PostProcSettings s_postProc = DefaultSettings();

namespace {

// Made by BloomQuad on first use and kept until PostProcShutdown, so the fallback path does not
// rebuild them for each frame.
HGrModel s_bloomQuad;
HGrMaterial s_bloomQuadMaterial;

// Moves a scalar towards its target by dt. The jump also clears the velocity; otherwise a later
// change to a positive smooth time would start with speed left over from the earlier glide.
void Step(MathSmoothDampState* s, float dt) {
    if (s->smoothTime > 0.0f) {
        MathSmoothDamp(s, dt);
    } else {
        s->value = s->target;
        s->velocity = 0.0f;
    }
}

void Step2(MathSmoothDampState2* s, float dt) {
    if (s->smoothTime > 0.0f) {
        MathSmoothDamp2(s, dt);
    } else {
        s->x = s->targetX;
        s->y = s->targetY;
        s->velocityX = s->velocityY = 0.0f;
    }
}

void Step3(MathSmoothDampState3* s, float dt) {
    if (s->smoothTime > 0.0f) {
        MathSmoothDamp3(s, dt);
    } else {
        for (unsigned i = 0; i < 3; ++i) {
            s->value[i] = s->target[i];
            s->velocity[i] = 0.0f;
        }
    }
}

// Unpacks the red, green and blue bytes and drops alpha: 0xFF804020 gives 128/255, 64/255 and
// 32/255, about 0.50, 0.25 and 0.13.
MathVec3 ColorOf(uint32_t argb) {
    return {(float)((argb >> 16) & 0xFF) / 255.0f, (float)((argb >> 8) & 0xFF) / 255.0f, (float)(argb & 0xFF) / 255.0f};
}

// Linear blend: fade 0 gives the base, 1 the override. Base 0.2, override 1.0 and fade 0.25 give
// 0.2 + 0.8 * 0.25 = 0.4.
float Weigh(float base, float value, float fade) {
    return base + (value - base) * fade;
}

// The fallback's grey quad over the whole screen. It modulates the scene twice over:
// grey 128 leaves it as it is, brighter greys brighten it.
HGrModel BloomQuad() {
    if (s_bloomQuad)
        return s_bloomQuad;
    // A white texture leaves the model's colour as the sole factor in the modulation, so
    // PostProcAddBloomQuad can set the brightening through GrModelSetColor without touching the
    // material.
    HGrTexture white = GrBuildSolidTexture(0xFFFFFFFF);
    const uint32_t op = GR_TEXOP_MODULATE_2X, layerFlags = 26;
    s_bloomQuadMaterial = GrMaterialCreate(1, &white, &op, &layerFlags, nullptr, nullptr, 992, 15);
    if (white)
        HandleClose(white);
    if (!s_bloomQuadMaterial)
        return nullptr;
    // The same rectangle serves as the quad's extent and as the orthographic bounds below, which
    // is what makes the quad cover the whole screen at any resolution.
    const float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    s_bloomQuad = GrBuildRectModel(rect, 0.0f, 1, s_bloomQuadMaterial);
    if (!s_bloomQuad)
        return nullptr;
    // Placed by identity world and view under an orthographic projection of the unit square.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(s_bloomQuad, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // The view is handed to the model while both the projection and the view pushed here are
    // current. The pops run in reverse order afterwards, so the caller's transforms come back as
    // they were.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 1.0f);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrModelSetView(s_bloomQuad);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    return s_bloomQuad;
}

// Clearing both handles matters as much as closing them: BloomQuad tests s_bloomQuad to decide
// whether to build, so a stale handle would be returned after a later PostProcInit.
void ReleaseBloomQuad() {
    if (s_bloomQuad)
        HandleClose(s_bloomQuad);
    if (s_bloomQuadMaterial)
        HandleClose(s_bloomQuadMaterial);
    s_bloomQuad = nullptr;
    s_bloomQuadMaterial = nullptr;
}

// Debug modes other than 0 and 1 turn off both the passes and the fallback quad, so PostProcRender
// then draws the plain models.
bool DebugModeAllows() {
    const unsigned mode = GrDeviceGetDebugMode(nullptr);
    return mode == 0 || mode == 1;
}

} // namespace

// Maps bloom linearly from the neutral grey 128 upwards, half as steeply for the smooth form.
// Bloom 1 gives 63.75 + 128, floored to 191, or 31.875 + 128, floored to 159, with addSmooth. The
// plain form reaches white just below bloom 2. A negative bloom darkens, down to 0.
uint32_t PostProcFallbackGrey(float bloom, uint32_t addSmooth) {
    const float k = addSmooth ? 0.125f : 0.25f;
    const float level = bloom * k * 255.0f + 128.0f;
    // Far beyond white stays white (the conversion's range ends long before).
    const uint32_t grey = level >= 255.0f ? 255u : MathFloorToUnsigned(level < 0.0f ? 0.0f : level);
    return grey < 255u ? grey : 255u;
}

// Without a quad the list is left alone and the frame draws without the brightening. The same
// cached model is appended on each call and recoloured first, so two calls before one render would
// share the later colour.
void PostProcAddBloomQuad(TArray<HGrModel>* models) {
    HGrModel quad = BloomQuad();
    if (!quad)
        return;
    const uint32_t g = PostProcFallbackGrey(s_postProc.outBloom, s_postProc.bloomAddSmooth);
    // The grey goes into all four bytes, alpha included: 191 becomes 0xBFBFBFBF.
    const uint32_t color = g << 24 | g << 16 | g << 8 | g;
    GrModelSetColor(quad, &color);
    ArrayAdd(models, quad);
}

// ---- the service ------------------------------------------------------------------------

void PostProcInit() {
    PostProcSettings& s = s_postProc;
    // Support is cleared first, so running this again on a device that fails the test below turns
    // the passes off instead of keeping the earlier answer.
    s.enabled = 0;
    s.supportedMask = 0;
    const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    const uint32_t memory = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
    // Render targets with the depth buffer (0x80000) and textures of any size (0x4000);
    // 0x200 must be clear, as for every user of shader materials. The passes exist only
    // as ps_2_0 programs: a device without pixel shaders 1.1 (0x8000) and 2.0 (0x20000)
    // would skip every pass and leave the frame empty, so it keeps the fallback quad.
    constexpr uint32_t kNeeded = 0x80000 | 0x4000 | 0x8000 | 0x20000, kForbidden = 0x200;
    // One masked comparison checks that the needed bits are all set and the forbidden one is
    // clear: the mask is 0xAC200 and the result must be 0xAC000. The memory limit is one byte
    // short of 32 MB, so exactly 32 MB passes.
    if ((caps & (kNeeded | kForbidden)) == kNeeded && memory > 0x1FFFFFF) {
        s.enabled = 0xFFFFFFFF;
        // PostProcRender ANDs this mask with the frame's effect bits, so 0 removes them all and
        // sends the frame down the fallback path.
        s.supportedMask = 0xFFFFFFFF;
        PostProcEnableTargets((1u << POSTPROC_TARGET_BLOOM_A) | (1u << POSTPROC_TARGET_BLOOM_B) |
                              (1u << POSTPROC_TARGET_SCENE));
    }
    s.initialized = 1;
}

void PostProcShutdown() {
    PostProcDestroy();
    PostProcResetSettings();
    ReleaseBloomQuad();
    // PostProcResetSettings deliberately preserves these three, so they have to be cleared
    // separately, after it has run.
    s_postProc.initialized = 0;
    s_postProc.enabled = 0;
    s_postProc.supportedMask = 0;
}

uint32_t PostProcIsInitialized() {
    return s_postProc.initialized;
}

// ---- settings -------------------------------------------------------------------------------

void PostProcResetSettings() {
    // The capability state is not a setting.
    const uint32_t initialized = s_postProc.initialized, enabled = s_postProc.enabled,
                   supported = s_postProc.supportedMask;
    // The whole structure is replaced, outputs and effect bits included, so a reset shows at once
    // and does not wait for the next PostProcUpdate.
    s_postProc = DefaultSettings();
    s_postProc.initialized = initialized;
    s_postProc.enabled = enabled;
    s_postProc.supportedMask = supported;
}

// The amount reaches the screen through the next PostProcUpdate, which may weigh it against an
// override. addSmooth has no override and is read directly when drawing, so it changes at once.
void PostProcSetBloom(float amount, uint32_t addSmooth) {
    s_postProc.baseBloom = amount;
    s_postProc.bloomAddSmooth = addSmooth;
}

void PostProcSetBaseTint(float amount, uint32_t color, float saturation) {
    s_postProc.baseTint = {amount, saturation};
    s_postProc.baseTintColor = ColorOf(color);
}

void PostProcGetBaseSettings(PostProcBaseSettings* out) {
    const PostProcSettings& s = s_postProc;
    *out = {s.baseBloom, s.bloomAddSmooth, s.baseTint.x, s.baseTint.y,
            {s.baseTintColor.x, s.baseTintColor.y, s.baseTintColor.z}};
}

// Reports where the overrides are heading, not the smoothed values currently drawn. Override
// members whose flag is clear stay zero, even though the state behind them may hold old targets.
void PostProcGetOverrideSettings(PostProcOverrideSettings* out) {
    const PostProcSettings& s = s_postProc;
    *out = {};
    out->inUse = s.overrideFlags;
    if (s.overrideFlags & POSTPROC_OVERRIDE_BLOOM)
        out->bloom = s.bloom.target;
    if (s.overrideFlags & POSTPROC_OVERRIDE_DISTORT)
        for (unsigned i = 0; i < 3; ++i)
            out->distort[i] = s.distort.target[i];
    if (s.overrideFlags & POSTPROC_OVERRIDE_MOTION_BLUR) {
        out->motionBlur[0] = s.motionBlur.targetX;
        out->motionBlur[1] = s.motionBlur.targetY;
    }
    if (s.overrideFlags & POSTPROC_OVERRIDE_TINT) {
        out->tint = s.tint.targetX;
        out->saturation = s.tint.targetY;
        for (unsigned i = 0; i < 3; ++i)
            out->tintColor[i] = s.tintColor.target[i];
    }
    out->fadeTarget = s.fade.target;
    out->fadeSeconds = s.fade.smoothTime;
}

// On first use the glide starts from the base bloom, so the picture does not jump; later calls
// just move the target and keep the current value and velocity. PostProcFadeIn must be called
// before the next PostProcUpdate if the fade is at 0 with target 0, because that update would drop
// the override flag.
void PostProcSetBloomOverride(float amount) {
    PostProcSettings& s = s_postProc;
    if (!(s.overrideFlags & POSTPROC_OVERRIDE_BLOOM)) {
        s.overrideFlags |= POSTPROC_OVERRIDE_BLOOM;
        s.bloom = {POSTPROC_OVERRIDE_SMOOTH_TIME, s.baseBloom, amount, 0.0f};
    }
    s.bloom.target = amount;
}

void PostProcSetDistort(float amplitude, float frequency, float speed) {
    PostProcSettings& s = s_postProc;
    if (!(s.overrideFlags & POSTPROC_OVERRIDE_DISTORT)) {
        s.overrideFlags |= POSTPROC_OVERRIDE_DISTORT;
        // Frequency and speed start at their targets while amplitude grows from 0, so a new
        // distortion swells in place instead of sweeping through other wave shapes. Later calls
        // leave the phase alone, which keeps the wave continuous.
        s.distort = {POSTPROC_OVERRIDE_SMOOTH_TIME, {0.0f, frequency, speed}, {}, {}};
        s.phase = 0.0f;
    }
    s.distort.target[0] = amplitude;
    s.distort.target[1] = frequency;
    s.distort.target[2] = speed;
}

void PostProcSetMotionBlur(float amount, float zoom) {
    PostProcSettings& s = s_postProc;
    if (!(s.overrideFlags & POSTPROC_OVERRIDE_MOTION_BLUR)) {
        s.overrideFlags |= POSTPROC_OVERRIDE_MOTION_BLUR;
        // Value and target start equal, so on first use there is no glide and the fade alone
        // brings the blur in. Changing the settings while the override is in use glides from the
        // current values.
        s.motionBlur = {POSTPROC_OVERRIDE_SMOOTH_TIME, amount, zoom, amount, zoom, 0.0f, 0.0f};
    }
    s.motionBlur.targetX = amount;
    s.motionBlur.targetY = zoom;
}

void PostProcSetTint(float amount, uint32_t color, float saturation) {
    PostProcSettings& s = s_postProc;
    const MathVec3 rgb = ColorOf(color);
    if (!(s.overrideFlags & POSTPROC_OVERRIDE_TINT)) {
        s.overrideFlags |= POSTPROC_OVERRIDE_TINT;
        s.tint = {POSTPROC_OVERRIDE_SMOOTH_TIME, amount, saturation, amount, saturation, 0.0f, 0.0f};
        // The colour starts at its requested value; the targets left empty here are filled below,
        // on the path shared with later calls.
        s.tintColor = {POSTPROC_OVERRIDE_SMOOTH_TIME, {rgb.x, rgb.y, rgb.z}, {}, {}};
    }
    s.tint.targetX = amount;
    s.tint.targetY = saturation;
    s.tintColor.target[0] = rgb.x;
    s.tintColor.target[1] = rgb.y;
    s.tintColor.target[2] = rgb.z;
}

void PostProcFadeIn(float seconds) {
    s_postProc.fade.smoothTime = seconds;
    s_postProc.fade.target = 1.0f;
    // No time to fade over: in at once, as a fade out of 0 is out at once.
    if (!(seconds > 0.0f)) {
        // Setting the value here makes the fade complete even before the next PostProcUpdate, for
        // code that reads it directly, such as the distortion amplitude in PostProcRender.
        s_postProc.fade.value = 1.0f;
        s_postProc.fade.velocity = 0.0f;
    }
}

void PostProcFadeOut(float seconds) {
    // A timed fade out changes only the time and the target, so it starts from wherever the fade
    // stands, including halfway through a fade in.
    if (seconds != 0.0f) {
        s_postProc.fade.smoothTime = seconds;
        s_postProc.fade.target = 0.0f;
        return;
    }
    s_postProc.fade.target = 0.0f;
    s_postProc.fade.value = 0.0f;
    s_postProc.fade.velocity = 0.0f;
}

void PostProcUpdate(float dt) {
    PostProcSettings& s = s_postProc;
    s.effects = 0;
    Step(&s.fade, dt);
    // Both tests are needed. A fade in also begins near 0, but its target is 1, so it is not
    // mistaken for a finished fade out; without the target test its overrides would be dropped on
    // the first frame.
    if (s.fade.value <= POSTPROC_EPSILON && s.fade.target <= 0.0f) {
        // The overrides have faded out.
        s.outBloom = s.baseBloom;
        s.outMotionBlur = s.baseMotionBlur;
        s.outTint = s.baseTint;
        s.outTintColor = s.baseTintColor;
        // Clearing the flags makes the next setter call start its override afresh from its initial
        // values instead of gliding from the old ones.
        s.overrideFlags = 0;
    } else {
        Step(&s.fade, dt);
        const float fade = s.fade.value;
        if (s.overrideFlags & POSTPROC_OVERRIDE_DISTORT) {
            Step3(&s.distort, dt);
            // The phase accumulates the smoothed speed, so a change of speed bends the motion
            // gradually. Multiplying total time by the speed would make the wave jump.
            s.phase += s.distort.value[2] * dt;
        }
        if (s.overrideFlags & POSTPROC_OVERRIDE_BLOOM) {
            Step(&s.bloom, dt);
            s.outBloom = Weigh(s.baseBloom, s.bloom.value, fade);
        } else {
            s.outBloom = s.baseBloom;
        }
        if (s.overrideFlags & POSTPROC_OVERRIDE_MOTION_BLUR) {
            Step2(&s.motionBlur, dt);
            s.outMotionBlur = {Weigh(s.baseMotionBlur.x, s.motionBlur.x, fade),
                               Weigh(s.baseMotionBlur.y, s.motionBlur.y, fade)};
        } else {
            s.outMotionBlur = s.baseMotionBlur;
        }
        if (s.overrideFlags & POSTPROC_OVERRIDE_TINT) {
            Step2(&s.tint, dt);
            Step3(&s.tintColor, dt);
            s.outTint = {Weigh(s.baseTint.x, s.tint.x, fade), Weigh(s.baseTint.y, s.tint.y, fade)};
            // The colour moves from the previous output, not from the base.
            s.outTintColor = {Weigh(s.outTintColor.x, s.tintColor.value[0], fade),
                              Weigh(s.outTintColor.y, s.tintColor.value[1], fade),
                              Weigh(s.outTintColor.z, s.tintColor.value[2], fade)};
        } else {
            s.outTint = s.baseTint;
            s.outTintColor = s.baseTintColor;
        }
    }
    // The effect bits come from the blended outputs, so base settings can switch an effect on
    // without an override. For tint, a saturation below 0.98 is enough by itself, even with a tint
    // amount of 0.
    if (s.outBloom > POSTPROC_EPSILON)
        s.effects |= POSTPROC_EFFECT_BLOOM;
    if (s.outMotionBlur.x > POSTPROC_EPSILON)
        s.effects |= POSTPROC_EFFECT_MOTION_BLUR;
    if (s.outTint.x > POSTPROC_EPSILON || s.outTint.y < 0.98f)
        s.effects |= POSTPROC_EFFECT_TINT;
}

// ---- drawing ---------------------------------------------------------------------------------

void PostProcRender(const TArray<HGrModel>* models, const TArray<HGrModel>* overlay, uint32_t clearColorFlag,
                    uint32_t clearColor) {
    const PostProcSettings& s = s_postProc;
    const unsigned count = models ? models->Count() : 0;
    const HGrModel* list = models ? models->Data() : nullptr;
    const bool haveOverlay = overlay && overlay->Count();
    uint32_t effects = s.effects | (haveOverlay ? (uint32_t)POSTPROC_EFFECT_OVERLAY : 0u);
    // The mask is applied after the overlay bit is added, so that bit too needs device support.
    effects &= s.supportedMask;
    const uint32_t clearFlags = clearColorFlag ? (uint32_t)(GR_CLEAR_COLOR | GR_CLEAR_DEPTH) : (uint32_t)GR_CLEAR_DEPTH;

    // PostProcBeginPasses comes last so that it runs only when there is an effect to draw. If it
    // reports no usable targets, the frame falls through to the fallback below.
    if (GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_DETAIL) && DebugModeAllows() && effects && PostProcBeginPasses()) {
        // With motion blur the models cannot be drawn into target 3 directly, since that would
        // overwrite the previous frame before the blur has read it. They go to the back buffer,
        // which is copied to target 3 afterwards.
        if (GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE) || (effects & POSTPROC_EFFECT_MOTION_BLUR)) {
            PostProcClearTarget(POSTPROC_TARGET_BACK_BUFFER, clearFlags, clearColor);
            PostProcRenderModels(POSTPROC_TARGET_BACK_BUFFER, count, list);
            // Target 3 still holds the last frame's scene: the blur blends it, zoomed, in.
            if (effects & POSTPROC_EFFECT_MOTION_BLUR)
                PostProcPassMotionBlur(POSTPROC_TARGET_SCENE, POSTPROC_TARGET_BACK_BUFFER, s.outMotionBlur.x,
                                       s.outMotionBlur.y);
            // The copy follows the blur, so the next frame blends in an already blurred picture
            // and trails build up over several frames. It precedes the bloom and tint composites,
            // so those do not feed back into themselves.
            PostProcPassTransfer(POSTPROC_TARGET_BACK_BUFFER, POSTPROC_TARGET_SCENE);
        } else {
            PostProcClearTarget(POSTPROC_TARGET_SCENE, clearFlags, clearColor);
            PostProcRenderModels(POSTPROC_TARGET_SCENE, count, list);
        }
        if (effects & (POSTPROC_EFFECT_BLOOM | POSTPROC_EFFECT_TINT)) {
            // The blur alternates between the two quarter-size targets, so no pass reads the
            // target it writes. Two rounds of x then y widen the blur and end in target 1, which
            // the composites below read; an odd number of passes would leave the result in target
            // 2.
            PostProcPassDownsample(POSTPROC_TARGET_SCENE, POSTPROC_TARGET_BLOOM_A);
            PostProcPassBlurA(POSTPROC_TARGET_BLOOM_A, POSTPROC_TARGET_BLOOM_B, 1.0f);
            PostProcPassBlurB(POSTPROC_TARGET_BLOOM_B, POSTPROC_TARGET_BLOOM_A, 1.0f);
            PostProcPassBlurA(POSTPROC_TARGET_BLOOM_A, POSTPROC_TARGET_BLOOM_B, 1.0f);
            PostProcPassBlurB(POSTPROC_TARGET_BLOOM_B, POSTPROC_TARGET_BLOOM_A, 1.0f);
            const float color[3] = {s.outTintColor.x, s.outTintColor.y, s.outTintColor.z};
            if (s.overrideFlags & POSTPROC_OVERRIDE_DISTORT) {
                // The amplitude is weighed by the fade here because PostProcUpdate produces no
                // blended output for the distortion. Frequency and phase are passed unweighed, so
                // fading flattens the wave without changing its shape.
                PostProcPassDistort(POSTPROC_TARGET_SCENE, POSTPROC_TARGET_BLOOM_A, POSTPROC_TARGET_BACK_BUFFER,
                                    s.outBloom, s.outTint.x, s.outTint.y, color, s.distort.value[0] * s.fade.value,
                                    s.distort.value[1], s.phase);
            } else if (effects & POSTPROC_EFFECT_TINT) {
                // The tint composites have no smooth-add form.
                ASSERTMSG(!s.bloomAddSmooth, "!s_bloomAddSmooth");
                // Amount 0 with saturation 0.5 takes the cheaper saturation composite; any amount
                // above 0, even one below 1/512, keeps the tint composite.
                if (s.outTint.x > 0.0f)
                    PostProcPassBloomTint(POSTPROC_TARGET_SCENE, POSTPROC_TARGET_BLOOM_A, POSTPROC_TARGET_BACK_BUFFER,
                                          s.outBloom, s.outTint.x, s.outTint.y, color);
                else
                    PostProcPassBloomSaturate(POSTPROC_TARGET_SCENE, POSTPROC_TARGET_BLOOM_A,
                                              POSTPROC_TARGET_BACK_BUFFER, s.outBloom, s.outTint.y);
            } else if (s.bloomAddSmooth) {
                PostProcPassBloomSmooth(POSTPROC_TARGET_SCENE, POSTPROC_TARGET_BLOOM_A, POSTPROC_TARGET_BACK_BUFFER,
                                        s.outBloom);
            } else {
                PostProcPassBloom(POSTPROC_TARGET_SCENE, POSTPROC_TARGET_BLOOM_A, POSTPROC_TARGET_BACK_BUFFER,
                                  s.outBloom);
            }
        } else if (effects == POSTPROC_EFFECT_OVERLAY) {
            // With just an overlay, no composite has written the back buffer, so the scene drawn
            // into target 3 must be copied there. Motion blur needs no such step, as its models
            // went to the back buffer in the first place.
            PostProcPassTransfer(POSTPROC_TARGET_SCENE, POSTPROC_TARGET_BACK_BUFFER);
        }
        // The overlay must land on the back buffer, and its materials may sample target 3, which
        // therefore must not be bound for drawing. Drawn after the composites, it is not bloomed
        // or tinted.
        PostProcUnbindTarget();
        if (haveOverlay) {
            GrDeviceRender(nullptr, overlay->Count(), overlay->Data(), 0);
            GrDeviceFlush(nullptr);
        }
        return;
    }

    // Without the passes: the scene straight into the back buffer, a bloom approximated
    // by the grey quad drawn after it. The caller's list stays as it was.
    TArray<HGrModel> drawn;
    ArrayAppend(&drawn, list, count);
    // This compares with 0 rather than 1/512, which is harmless: at such small amounts the grey
    // floors to 128 and leaves the picture unchanged.
    if (s.outBloom > 0.0f && DebugModeAllows())
        PostProcAddBloomQuad(&drawn);
    GrDeviceClear(nullptr, clearFlags, clearColor);
    if (drawn.Count())
        GrDeviceRender(nullptr, drawn.Count(), drawn.Data(), 0);
    GrDeviceFlush(nullptr);
}
