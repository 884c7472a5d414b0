// PostProc: the render targets, the pass models and the ten passes.
//
// Every pass binds its destination (without depth, but for the back buffer), sets its
// constants, draws its slot's model and flushes. A slot keeps its model and material
// while the pass record and the source textures stay the same, so a steady frame makes
// no materials. Targets are re-created when the back buffer's size changes; a device
// restore only re-validates them, and they are kept when they still bind.
#include "Engine/Services/PostProc/PostProcLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/Img.h"

#include <cmath>
#include <vector>

PostProcTargets s_renderTargets;
// Mirrors what the device has bound, null standing for the back buffer. Together with
// s_activeDepth it lets BindTarget skip repeated binds, so code that sets a render target directly
// must update both.
HGrTexture s_activeRenderTarget;
PostProcSlot s_postProcSlots[POSTPROC_SLOTS];
PostProcSlot s_postProcDistortSlot;
HGrGeoset s_postProcQuad;
HGrGeoset s_postProcGrid;
uint32_t s_postProcConstIds[POSTPROC_CONSTS];

// The order must match the POSTPROC_CONST_ indices: PostProcEnableTargets stores the id of name i
// at index i, and SetConstant looks it up there.
const char* const g_postProcConstNames[POSTPROC_CONSTS] = {
    "BloomAmount",
    "BlurParams",
    "DistortAFT",
    "MotionBlur",
    "Levels",
    "PostProcSaturation",
    "ScreenDimsInv",
    "PostProcTintColor",
    "PostProcTintColorComp",
    "TransferAmount",
};

namespace {

constexpr uint32_t kPassMaterialFlags = 992;
// Pass slots of the table of passes.
constexpr unsigned kSlotComposite = 0, kSlotBlurA = 2, kSlotBlurB = 3, kSlotTransfer = 6, kSlotDownsample = 8,
                   kSlotMotionBlur = 10;

bool s_activeDepth = true; // whether the bound target uses the depth buffer

void CloseSafe(void* handle) {
    if (handle)
        HandleClose(handle);
}

// Clearing the whole slot also forgets the record and sources it was built for, so the next
// SlotModel call builds a new model and material.
void ReleaseSlot(PostProcSlot* slot) {
    CloseSafe(slot->model);
    CloseSafe(slot->material);
    *slot = {};
}

// The slots' record of which textures they use is not touched here. PostProcEnsureTargets sets the
// failed flag before calling, so that the wanted mask is dropped too.
void ReleaseTargets() {
    for (HGrTexture& texture : s_renderTargets.texture) {
        CloseSafe(texture);
        texture = nullptr;
    }
    // A failed creation is not retried until the targets are enabled again.
    if (s_renderTargets.failed)
        s_renderTargets.wanted = 0;
}

// The unit square as two triangles sharing the diagonal from vertex 1 to vertex 2.
HGrGeoset MakeQuad() {
    static const float vertices[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION, vertices, 6, indices, 0);
}

// Covers the same unit square as the quad, but with inner vertices. A side of n gives (n - 1)
// squared squares of 6 indices: n = 3 would give 9 vertices at steps of 0.5 and 24 indices. Vertex
// numbers are 16 bits, so the side must not exceed 256.
HGrGeoset MakeGrid() {
    constexpr unsigned n = POSTPROC_GRID_SIDE;
    std::vector<float> vertices;
    vertices.reserve(n * n * 3);
    for (unsigned r = 0; r < n; ++r)
        for (unsigned c = 0; c < n; ++c) {
            vertices.push_back((float)c / (float)(n - 1));
            vertices.push_back((float)r / (float)(n - 1));
            vertices.push_back(0.0f);
        }
    std::vector<uint16_t> indices;
    indices.reserve((n - 1) * (n - 1) * 6);
    for (unsigned r = 0; r + 1 < n; ++r)
        for (unsigned c = 0; c + 1 < n; ++c) {
            const uint16_t a = (uint16_t)(r * n + c);
            for (uint16_t i :
                 {a, (uint16_t)(a + 1), (uint16_t)(a + n), (uint16_t)(a + n), (uint16_t)(a + 1), (uint16_t)(a + n + 1)})
                indices.push_back(i);
        }
    return GrGeosetCreate(n * n, GR_FVF_POSITION, vertices.data(), (unsigned)indices.size(), indices.data(), 0);
}

// The slot's model over the geometry for the record and sources, rebuilt only when the
// record or a source changed.
HGrModel SlotModel(PostProcSlot* slot, unsigned pass, HGrGeoset geometry, unsigned count, const HGrTexture* textures) {
    const PostProcPassRecord& record = g_postProcPassRecords[pass];
    // The geometry is not compared, so a slot must be used with one geometry only; that is why the
    // grid pass has a slot of its own. Targets resized in place keep their handles, and the model
    // made over them stays in use.
    const bool same = slot->model && slot->record == record.data && slot->textures[0] == textures[0] &&
                      slot->textures[1] == (count > 1 ? textures[1] : nullptr);
    if (same)
        return slot->model;
    // The new material is made before the old one is given up. If that fails, the slot keeps its
    // previous state and the caller draws nothing.
    HGrMaterial material =
        GrMaterialCreateFromData(record.bytes, record.data, count, textures, 0, nullptr, kPassMaterialFlags);
    if (!material)
        return nullptr;
    if (!slot->model) {
        const void* geometryList = geometry;
        slot->model = GrModelCreate(1, &geometryList, &material, nullptr, nullptr);
        if (!slot->model) {
            // The slot has not taken the material over yet, so it is closed here or it would leak.
            HandleClose(material);
            return nullptr;
        }
        // Identity placement and view: the vertex programs map the unit square onto the target.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(slot->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        // Projection and view are pushed, set to identity for GrModelSetView, and popped in
        // reverse order, so the caller's transforms survive. This is done once, when the model is
        // made; later changes only swap the material.
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrModelSetView(slot->model);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    } else {
        GrModelSetMaterial(slot->model, 0, material);
    }
    // The old material is closed only after the model has been given the new one.
    CloseSafe(slot->material);
    slot->material = material;
    slot->record = record.data;
    slot->textures[0] = textures[0];
    slot->textures[1] = count > 1 ? textures[1] : nullptr;
    return slot->model;
}

// Index 0 is the back buffer. Passes call this before drawing, since Draw itself binds nothing.
void BindTarget(unsigned index, bool depth) {
    HGrTexture texture = index ? s_renderTargets.texture[index] : nullptr;
    if (!texture)
        depth = true; // the back buffer always draws with its depth buffer
    // Skips the flush and the device call when nothing changes. A different depth setting on the
    // same texture still counts as a change.
    if (texture == s_activeRenderTarget && depth == s_activeDepth)
        return;
    // A texture is bound only between sub-frames: what was drawn so far goes first.
    if (texture)
        GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, texture, depth ? 1 : 0);
    s_activeRenderTarget = texture;
    s_activeDepth = depth;
}

// The ids are looked up by PostProcEnableTargets, so that must have run before any constant is
// set.
void SetConstant(unsigned constant, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetShaderConstant(nullptr, s_postProcConstIds[constant], value);
}

// Sends the size of one texel of the source: 1280 x 720 gives about 0.00078 and 0.00139. A zero
// dimension sends 0 rather than dividing by zero, and w is free for the pass's own value.
void SetScreenDimsInv(unsigned constant, unsigned source, float w) {
    uint32_t dims[2];
    s_renderTargets.GetDims(source, dims);
    SetConstant(constant, dims[0] ? 1.0f / (float)dims[0] : 0.0f, dims[1] ? 1.0f / (float)dims[1] : 0.0f, 0.0f, w);
}

// Binds the destination, draws the slot's model over the sources and flushes. The
// constants are set by the caller in between binding and drawing.
void Draw(PostProcSlot* slot, unsigned pass, HGrGeoset geometry, unsigned texCount, const unsigned* sources) {
    ASSERT(texCount);
    const unsigned count = texCount;
    HGrTexture textures[2] = {};
    // Bounded by the two texture entries a slot can remember. With one source the second stays
    // null.
    for (unsigned i = 0; i < count && i < 2; ++i)
        textures[i] = s_renderTargets.texture[sources[i]];
    HGrModel model = SlotModel(slot, pass, geometry, count, textures);
    if (model)
        GrDeviceRender(nullptr, 1, &model, 0);
    // Flushed within the pass, so the following one can change target and constants and read this
    // result. It also runs when no model could be made.
    GrDeviceFlush(nullptr);
}

// Maps 0 to 1 onto 0.008 to 0.988, so 0.5 becomes 0.498, and sends the same value in all four
// components.
void SetAmount(float amount) {
    const float b = amount * 0.98f + 0.008f;
    SetConstant(POSTPROC_CONST_BLOOM_AMOUNT, b, b, b, b);
}

void SetSaturation(float saturation) {
    const float s = saturation * 0.98f + 0.008f;
    SetConstant(POSTPROC_CONST_SATURATION, s, s, s, s);
}

// Sends the colour and its complement, so a channel of 0.2 goes out as 0.2 and 0.8. The tint
// strength travels in w of both.
void SetTint(float tint, const float color[3]) {
    SetConstant(POSTPROC_CONST_TINT_COLOR, color[0], color[1], color[2], tint);
    SetConstant(POSTPROC_CONST_TINT_COLOR_COMP, 1.0f - color[0], 1.0f - color[1], 1.0f - color[2], tint);
}

// The four bloom passes share this slot. Staying with one of them keeps its material, while
// switching changes the record and makes a new one. The scene is the first texture and the bloom
// the second, and the caller has already bound the target and set the constants.
void Composite(unsigned pass, unsigned scene, unsigned bloom, unsigned dest) {
    const unsigned sources[2] = {scene, bloom};
    Draw(&s_postProcSlots[kSlotComposite], pass, s_postProcQuad, 2, sources);
}

} // namespace

// ---- targets ------------------------------------------------------------------------------

void PostProcEnableTargets(uint32_t mask) {
    if (!s_postProcQuad)
        s_postProcQuad = MakeQuad();
    // Bits add up over calls, so several callers can each ask for their own targets. Clearing the
    // failed flag is what permits another attempt after a failed creation.
    s_renderTargets.wanted |= mask;
    s_renderTargets.failed = 0;
    PostProcEnsureTargets();
    for (unsigned i = 0; i < POSTPROC_CONSTS; ++i)
        s_postProcConstIds[i] = GrMatConstGetId(g_postProcConstNames[i]);
}

// Slots go first because their materials are made over the target textures. Resetting the targets
// also drops the wanted mask, so they must be enabled again before they are re-created.
void PostProcDestroy() {
    for (PostProcSlot& slot : s_postProcSlots)
        ReleaseSlot(&slot);
    ReleaseSlot(&s_postProcDistortSlot);
    CloseSafe(s_postProcQuad);
    CloseSafe(s_postProcGrid);
    s_postProcQuad = s_postProcGrid = nullptr;
    ReleaseTargets();
    s_renderTargets = {};
    s_activeRenderTarget = nullptr;
    s_activeDepth = true;
}

HGrTexture PostProcGetTarget(unsigned index) {
    ASSERT(index < POSTPROC_TARGETS);
    return index < POSTPROC_TARGETS ? s_renderTargets.texture[index] : nullptr;
}

// Tests each existing target by binding it and flushing; a failed flush means it cannot be used.
// Targets that do not exist are skipped, so having none counts as success. Whatever the outcome,
// the back buffer with depth is bound at the end.
bool PostProcValidateTargets() {
    bool ok = true;
    for (unsigned index :
         {POSTPROC_TARGET_SCENE, POSTPROC_TARGET_SPARE, POSTPROC_TARGET_BLOOM_A, POSTPROC_TARGET_BLOOM_B}) {
        HGrTexture texture = s_renderTargets.texture[index];
        if (!texture)
            continue;
        // Sends off what was drawn so far before the target changes, so that the second flush
        // answers for this texture alone.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, texture, 0);
        if (!GrDeviceFlush(nullptr)) {
            ok = false;
            break;
        }
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    s_activeRenderTarget = nullptr;
    s_activeDepth = true;
    return ok;
}

bool PostProcEnsureTargets() {
    PostProcTargets& t = s_renderTargets;
    // After a failure this stays false, without trying again each frame, until
    // PostProcEnableTargets clears the flag.
    if (t.failed)
        return false;
    const uint32_t count = GrDeviceGetResetCount(nullptr);
    const uint32_t width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    const uint32_t height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    // No back buffer, no targets this frame (the same zero size again included).
    if (!width || !height) {
        t.dims[0] = width;
        t.dims[1] = height;
        return false;
    }
    // At an unchanged size, an equal reset count means nothing happened. A new count means the
    // device was restored: targets that still bind are kept and the count is noted, otherwise
    // control falls through and they are set up again.
    if (width == t.dims[0] && height == t.dims[1]) {
        if (count == t.restoreCount)
            return true;
        if (PostProcValidateTargets()) {
            t.restoreCount = count;
            return true;
        }
    }
    t.dims[0] = width;
    t.dims[1] = height;
    t.restoreCount = count;
    for (unsigned index :
         {POSTPROC_TARGET_SCENE, POSTPROC_TARGET_SPARE, POSTPROC_TARGET_BLOOM_A, POSTPROC_TARGET_BLOOM_B}) {
        // The mask holds one bit per target index, so index 3 would be asked for with 1 << 3 = 8.
        if (!(t.wanted & (1u << index)))
            continue;
        uint32_t dims[2];
        t.GetDims(index, dims);
        const ImgDims size = {dims[0], dims[1]};
        // An existing texture is resized under the same handle, which the slots compare, so their
        // models need no rebuilding.
        if (t.texture[index])
            GrTextureSetRenderTargetSize(t.texture[index], size, GR_FORMAT_XRGB8888);
        else
            t.texture[index] = GrTextureCreateRenderTarget(size, 0);
    }
    if (PostProcValidateTargets()) {
        // Other holders of render targets (the impostors) refresh theirs on the new count.
        GrDeviceRestore(nullptr);
        // Read again after the restore, so that the restore made here is not taken for a new one
        // on the next call.
        t.restoreCount = GrDeviceGetResetCount(nullptr);
        return true;
    }
    // Set before ReleaseTargets, which reads it to decide whether to drop the wanted mask.
    t.failed = 1;
    ReleaseTargets();
    // Forget the size, or the next enabling would find it unchanged and call the
    // released targets good.
    t.dims[0] = t.dims[1] = 0;
    return false;
}

// Depth is bound only when it is to be cleared, except on the back buffer, where BindTarget turns
// it on regardless.
void PostProcClearTarget(unsigned index, uint32_t clearFlags, uint32_t color) {
    BindTarget(index, (clearFlags & GR_CLEAR_DEPTH) != 0);
    GrDeviceClear(nullptr, clearFlags, color);
}

// Binds the target even when there are no models, so later drawing lands there all the same.
void PostProcRenderModels(unsigned index, unsigned count, const HGrModel* models) {
    BindTarget(index, true);
    if (count)
        GrDeviceRender(nullptr, count, models, 0);
}

void PostProcUnbindTarget() {
    if (!s_activeRenderTarget)
        return;
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    s_activeRenderTarget = nullptr;
    s_activeDepth = true;
}

// The passes start from the back buffer, so a target bound for scene drawing must be released with
// PostProcUnbindTarget first. On false the targets are not usable for this frame.
bool PostProcBeginPasses() {
    ASSERT(!s_activeRenderTarget);
    return PostProcEnsureTargets();
}

// ---- passes --------------------------------------------------------------------------------

void PostProcPassDownsample(unsigned source, unsigned dest) {
    // The constant carries the source's texel size, not the destination's, because the two may
    // differ in size.
    BindTarget(dest, false);
    SetScreenDimsInv(POSTPROC_CONST_SCREEN_DIMS_INV, source, 0.0f);
    Draw(&s_postProcSlots[kSlotDownsample], POSTPROC_PASS_DOWNSAMPLE, s_postProcQuad, 1, &source);
}

// The two blur passes have separate slots, so alternating between them does not remake materials
// as long as each keeps its source. The factor k goes in w beside the source's texel size.
void PostProcPassBlurA(unsigned source, unsigned dest, float k) {
    BindTarget(dest, false);
    SetScreenDimsInv(POSTPROC_CONST_BLUR_PARAMS, source, k);
    Draw(&s_postProcSlots[kSlotBlurA], POSTPROC_PASS_BLUR_A, s_postProcQuad, 1, &source);
}

void PostProcPassBlurB(unsigned source, unsigned dest, float k) {
    BindTarget(dest, false);
    SetScreenDimsInv(POSTPROC_CONST_BLUR_PARAMS, source, k);
    Draw(&s_postProcSlots[kSlotBlurB], POSTPROC_PASS_BLUR_B, s_postProcQuad, 1, &source);
}

void PostProcPassBloom(unsigned scene, unsigned bloom, unsigned dest, float amount) {
    BindTarget(dest, false);
    SetAmount(amount);
    Composite(POSTPROC_PASS_BLOOM, scene, bloom, dest);
}

void PostProcPassBloomSmooth(unsigned scene, unsigned bloom, unsigned dest, float amount) {
    BindTarget(dest, false);
    SetAmount(amount);
    Composite(POSTPROC_PASS_BLOOM_SMOOTH, scene, bloom, dest);
}

// Constants are set after the target is bound, because binding a texture flushes what was drawn
// before and that drawing must still see the old values.
void PostProcPassBloomSaturate(unsigned scene, unsigned bloom, unsigned dest, float amount, float saturation) {
    BindTarget(dest, false);
    SetAmount(amount);
    SetSaturation(saturation);
    Composite(POSTPROC_PASS_BLOOM_SATURATE, scene, bloom, dest);
}

void PostProcPassBloomTint(unsigned scene, unsigned bloom, unsigned dest, float amount, float tint, float saturation,
                           const float color[3]) {
    BindTarget(dest, false);
    SetAmount(amount);
    SetSaturation(saturation);
    SetTint(tint, color);
    Composite(POSTPROC_PASS_BLOOM_TINT, scene, bloom, dest);
}

void PostProcPassDistort(unsigned scene, unsigned bloom, unsigned dest, float amount, float tint, float saturation,
                         const float color[3], float amplitude, float frequency, float phase) {
    // Made on first use, so programs that do not distort never build the grid. It is kept until
    // PostProcDestroy.
    if (!s_postProcGrid)
        s_postProcGrid = MakeGrid();
    BindTarget(dest, false);
    SetAmount(amount);
    SetSaturation(saturation);
    SetTint(tint, color);
    // The frequency is sent multiplied by pi, so 2 goes out as about 6.283; amplitude and phase
    // are sent as given.
    SetConstant(POSTPROC_CONST_DISTORT_AFT, amplitude, frequency * 3.14159265f, phase, 0.0f);
    const unsigned sources[2] = {scene, bloom};
    Draw(&s_postProcDistortSlot, POSTPROC_PASS_DISTORT, s_postProcGrid, 2, sources);
}

void PostProcPassMotionBlur(unsigned source, unsigned dest, float amount, float zoom) {
    BindTarget(dest, false);
    // Half the excess zoom is the margin on either side. A zoom of 1.1 gives 0.05 and a remaining
    // span of 0.9, centred since 0.05 + 0.9 = 0.95; a zoom of 1 gives 0 and 1, the full picture.
    const float a = (zoom - 1.0f) * 0.5f;
    SetConstant(POSTPROC_CONST_MOTION_BLUR, a, 1.0f - 2.0f * a, 0.0f, amount);
    Draw(&s_postProcSlots[kSlotMotionBlur], POSTPROC_PASS_MOTION_BLUR, s_postProcQuad, 1, &source);
}

void PostProcPassTransfer(unsigned source, unsigned dest) {
    // The back buffer is copied by the device instead of being drawn from, which needs equal
    // sizes. The flush puts pending drawing into the back buffer before the copy. This path leaves
    // the bound target as it was.
    if (source == POSTPROC_TARGET_BACK_BUFFER) {
        uint32_t a[2], b[2];
        s_renderTargets.GetDims(source, a);
        s_renderTargets.GetDims(dest, b);
        ASSERTMSG(a[0] == b[0] && a[1] == b[1], "s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest)");
        GrDeviceFlush(nullptr);
        if (dest < POSTPROC_TARGETS && s_renderTargets.texture[dest])
            GrDeviceCopyBackBuffer(nullptr, s_renderTargets.texture[dest]);
        return;
    }
    BindTarget(dest, false);
    SetScreenDimsInv(POSTPROC_CONST_SCREEN_DIMS_INV, source, 0.0f);
    Draw(&s_postProcSlots[kSlotTransfer], POSTPROC_PASS_TRANSFER, s_postProcQuad, 1, &source);
}
