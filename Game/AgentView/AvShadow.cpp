// AvShadow: the characters' shadows on the ground. A shadow is a map overlay: a round
// blob with one shared texture, or a rectangle whose texture is the character seen from
// the sun, rendered each frame. Only the candidates nearest the controlled agent get a
// texture from the small pool the shadow setting sizes (1, 9 or 32); when the nearest set
// changes, the shadows that change kind fade out over 0.25 s, swap together and fade in.
//
// Guarantees: a pool index belongs to at most one shadow; no assignment starts while a
// transition runs; a destroyed shadow returns its index and leaves every list; the
// shadow render leaves the caller's transforms, haze, render target and viewport as they
// were. Game thread only.
#include "Game/AgentView/AvCharLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Game/Pref/Pref.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kShadowBlobFileId = 9087;
constexpr uint32_t kShadowCapsRenderToTexture = 0x80000;
// A scaled model that reaches either this limit or the height limit gets a blob for good; measured
// bounds are also clamped to them.
constexpr float kShadowMaxHalfSize = 150.0f;
constexpr float kShadowMaxHeight = 200.0f;
// Fits without growth before the rectangle shrinks to the largest pose seen in them.
constexpr uint32_t kShadowPeriodFrames = 500;
constexpr float kShadowTransitionRate = 4.0f; // 0.25 s
constexpr uint32_t kShadowOverlayValue = 10;
// Enough because the sort works on the smaller side first: each waiting range leaves at most half
// of the elements to go on with.
constexpr unsigned kShadowSortRanges = 32;
constexpr uint32_t kShadowTargetSide = 256;
constexpr float kShadowHazeFull = 0.0009765625f; // 1/1024: the depth from which the haze is whole

// One group of equal textures: how many, and their size in texels.
struct ShadowGroupRow {
    uint32_t count, width, height;
};
// The groups of each shadow setting; settings 0 and 1 have none.
const ShadowGroupRow kShadowGroupRows[5] = {{0, 0, 0}, {0, 0, 0}, {1, 128, 128}, {9, 128, 128}, {32, 256, 256}};

// One character's shadow, owned through its handle. It holds either a pool texture (group and
// textureIndex both set) or the shared blob (both -1); only inside a swap do the two differ for a
// moment.
class CShadow : public CHandleObject {
public:
    ~CShadow() override;

    // The size the overlay rectangle was last fitted to. Zero means not measured yet, which makes
    // the next fit count as growth and set the rectangle.
    float halfSize = 0, height = 0;
    // The largest size seen since the current period began, in fits that caused no growth.
    float largestHalf = 0, largestHeight = 0;
    uint32_t periodCount = 0;
    float opacity = 1.0f;
    // Opacity lost per second: positive fades out, negative fades in, zero holds.
    float fadeRate = 0.0f;
    HMapOverlay overlay = nullptr;
    MathVec3 position = {};
    float sortKey = 0;
    // Asks the next ShadowUpdate to give the overlay its round shape again.
    bool needsBlob = false;
    int32_t group = -1;
    // Position in the pool's single texture list, which runs on across the groups; it isn't
    // relative to the group.
    int32_t textureIndex = -1;
    // The group promised by a running transition; -1 stands for the blob.
    int32_t nextGroup = -1;
    // True while the shadow fades out for a swap. It drops to false when the fade ends, though the
    // shadow stays in the transitions list until the swap.
    bool inTransition = false;
    bool primary = false;
    // Whether the shadow may compete for a pool texture.
    bool candidate = false;
};

// freeIndices holds, for each group, a stack of positions in textures. A position not on its stack
// is held by a shadow.
struct ShadowPool {
    std::vector<ShadowGroupRow> groups;
    std::vector<std::vector<int32_t>> freeIndices;
    std::vector<uint32_t> useCounters; // indices promised to shadows in transition
    std::vector<HGrTexture> textures;
};

// The lists hold bare pointers; each shadow's destructor takes it out of both.
struct ShadowModule {
    uint32_t setting = 0;
    std::vector<CShadow*> candidates;
    std::vector<CShadow*> transitions;
    ShadowPool pool;
    std::vector<ShadowGroupRow> configured; // the table the setting asks for
    HGrTexture blobTexture = nullptr;
    HGrTexture target = nullptr;
    HGrMaterial quadMaterial = nullptr;
    HGrModel quad = nullptr;
    // Of the sun's elevation, set once in ShadowsInitialize. cotE is the length of shadow thrown
    // per unit of height.
    float sinE = 0, cosE = 1, cotE = 0;
    // Shared by the shadows for the models of one animation step, and emptied after each use.
    TArray<HGrModel> scratch;
    bool initialized = false;
};
ShadowModule s_shadows;

// Graphics objects belong to the context that draws: others make none.
bool ShadowHasRenderToTexture() {
    return PropIsInteractive() && GrDeviceIsCreated() &&
           (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & kShadowCapsRenderToTexture) != 0;
}

// The map's light, or while no map is made the one the map seam keeps.
void ShadowGetLight(unsigned type, uint32_t light[5]) {
    if (MapIsCreated())
        MapGetEnvLight(type, light);
    else
        MapSeamGetLight(type, light);
}

// Reads the word's bits as a float; copying the bytes avoids the undefined behaviour of a pointer
// cast.
float ShadowWordFloat(uint32_t word) {
    float value;
    memcpy(&value, &word, 4);
    return value;
}

// Keeps the order of the rest and does nothing when the shadow isn't listed, so the destructor can
// call it for both lists.
void ShadowRemoveFrom(std::vector<CShadow*>* list, CShadow* shadow) {
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i] == shadow) {
            list->erase(list->begin() + (long)i);
            return;
        }
}

// The cast is unchecked: the handle must be one that ShadowCreate returned.
CShadow* ShadowOf(HShadow handle) {
    return handle ? static_cast<CShadow*>(HandleGetObject(handle, HANDLE_KEY_ANY)) : nullptr;
}

// ---- the pool ----------------------------------------------------------------------------------
int32_t ShadowPoolTake(int32_t group) {
    // The blob group needs no texture, so callers can pass a wanted group straight through.
    if (group < 0)
        return -1;
    ASSERTMSG((size_t)group < s_shadows.pool.freeIndices.size() && !s_shadows.pool.freeIndices[group].empty(),
              "m_freeIndices[group].Count()");
    // Tested again after the assertion so that an exhausted group yields -1, which callers turn
    // into a blob.
    if ((size_t)group >= s_shadows.pool.freeIndices.size() || s_shadows.pool.freeIndices[group].empty())
        return -1;
    const int32_t index = s_shadows.pool.freeIndices[group].back();
    s_shadows.pool.freeIndices[group].pop_back();
    return index;
}

// A shadow without a texture must pass -1 for both. A real group paired with index -1 asserts,
// which is why some callers replace the group first.
void ShadowPoolRelease(int32_t group, int32_t index) {
    if (group == -1 && index == -1)
        return;
    ASSERTMSG(group >= 0 && (size_t)group < s_shadows.pool.freeIndices.size(), "group < m_freeIndices.Count()");
    ASSERTMSG(index >= 0 && (size_t)index < s_shadows.pool.textures.size(), "index < m_texture.Count()");
    if (group < 0 || (size_t)group >= s_shadows.pool.freeIndices.size() || index < 0 ||
        (size_t)index >= s_shadows.pool.textures.size())
        return;
    s_shadows.pool.freeIndices[group].push_back(index);
}

// Expects an empty pool. Setting 3 gives one group holding indices 0 to 8, and the first take
// returns 8. Without render-to-texture the pool stays empty and every shadow is a blob.
void ShadowPoolBuild() {
    ShadowPool& pool = s_shadows.pool;
    if (!ShadowHasRenderToTexture())
        return;
    pool.groups = s_shadows.configured;
    pool.freeIndices.assign(pool.groups.size(), {});
    pool.useCounters.assign(pool.groups.size(), 0);
    for (size_t g = 0; g < pool.groups.size(); ++g)
        for (uint32_t i = 0; i < pool.groups[g].count; ++i) {
            const ImgDims dims = {pool.groups[g].width, pool.groups[g].height};
            // Pushed before the texture is added, so the current size is exactly the position that
            // texture will get.
            pool.freeIndices[g].push_back((int32_t)pool.textures.size());
            pool.textures.push_back(GrTextureCreateRenderTarget(dims, 1));
        }
    if (!pool.textures.empty())
        GrDevicePreloadTextures(nullptr, (unsigned)pool.textures.size(), pool.textures.data());
}

// Indices still held by shadows mean nothing afterwards, so callers clear them before this.
void ShadowPoolFree() {
    for (HGrTexture texture : s_shadows.pool.textures)
        HandleCloseSafe(texture);
    s_shadows.pool = ShadowPool();
}

HGrTexture ShadowTextureOf(const CShadow* shadow) {
    if (shadow->textureIndex >= 0 && (size_t)shadow->textureIndex < s_shadows.pool.textures.size())
        return s_shadows.pool.textures[shadow->textureIndex];
    return s_shadows.blobTexture;
}

// ---- the render target and its copy quad ---------------------------------------------------------
void ShadowTargetCreate() {
    // Calling again while the target exists changes nothing.
    if (s_shadows.target || !ShadowHasRenderToTexture())
        return;
    const ImgDims dims = {kShadowTargetSide, kShadowTargetSide};
    s_shadows.target = GrTextureCreateRenderTarget(dims, 1);
    if (!s_shadows.target)
        return;
    const uint32_t op = 0, layerFlags = 0x12;
    s_shadows.quadMaterial = GrMaterialCreate(1, &s_shadows.target, &op, &layerFlags, nullptr, nullptr, 0, 0);
    // Seen through identity transforms a point still divides by its depth, so the quad at
    // depth 1/1024 covers the whole target it is drawn into only when it spans 1/1024
    // either side; a wider one shows only the middle texels of the render target.
    constexpr float kQuadDepth = 1.0f / 1024.0f;
    const float rect[4] = {-kQuadDepth, -kQuadDepth, kQuadDepth, kQuadDepth};
    s_shadows.quad = GrBuildRectModel(rect, kQuadDepth, 1, s_shadows.quadMaterial);
    GrDevicePreloadTextures(nullptr, 1, &s_shadows.target);
    // The quad is placed under identity transforms; the pushes here and the pops below keep the
    // caller's own.
    for (unsigned t = 0; t < 3; ++t)
        GrTransformPush(t);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    if (s_shadows.quad) {
        GrModelSetTransform(s_shadows.quad, 0);
        GrModelSetView(s_shadows.quad);
    }
    for (unsigned t = 0; t < 3; ++t)
        GrTransformPop(t, 1);
}

void ShadowTargetDestroy() {
    HandleCloseSafe(s_shadows.quad);
    HandleCloseSafe(s_shadows.quadMaterial);
    HandleCloseSafe(s_shadows.target);
    // Cleared so that ShadowTargetCreate can build them again when the setting goes back up.
    s_shadows.quad = nullptr;
    s_shadows.quadMaterial = nullptr;
    s_shadows.target = nullptr;
}

// ---- one shadow --------------------------------------------------------------------------------
void ShadowMakeBlob(CShadow* shadow, HModel model) {
    float bound = 0;
    ModelGetBoundCylinder(model, 1, &bound, nullptr, nullptr);
    // Three quarters of the scaled bound: a bound of 60 at scale 1 gives 45, and one of 250 would
    // give 187.5 and is cut to 150.
    float radius = ModelGetScale(model) * bound * 0.75f;
    if (radius > kShadowMaxHalfSize)
        radius = kShadowMaxHalfSize;
    shadow->needsBlob = false;
    // An existing overlay, perhaps a rectangle until now, only changes shape here; its texture was
    // already switched by ShadowSetOverlayTexture.
    if (shadow->overlay) {
        MapOverlaySetRadius(shadow->overlay, radius);
        return;
    }
    const uint32_t value = kShadowOverlayValue;
    shadow->overlay = MapOverlayCreateCircle(radius, 1, &s_shadows.blobTexture, &value);
}

// Used whenever a shadow changes kind. With the sizes at zero the next fit must grow, and so sets
// the rectangle on an overlay that was a circle.
void ShadowRestartBounds(CShadow* shadow) {
    shadow->halfSize = shadow->height = 0;
    shadow->largestHalf = shadow->largestHeight = 0;
    shadow->periodCount = 0;
}

// Grows at once but shrinks late, so the rectangle doesn't change with every pose. A radius of 40
// and height of 70 fit as 50 and 80; poses within that change nothing. After 500 such fits the
// size falls to the largest one seen, say 42 and 72.
void ShadowFitBounds(CShadow* shadow, const TArray<HGrModel>& models) {
    float radius = 0, zRange[2] = {0, 0};
    const float point[3] = {shadow->position.x, shadow->position.y, shadow->position.z};
    GrBoundModelsCylinder(models.Count(), models.Data(), point, &radius, zRange);
    float h = radius > kShadowMaxHalfSize ? kShadowMaxHalfSize : radius;
    float t = zRange[1] > zRange[0] ? zRange[1] - zRange[0] : 0.0f;
    if (t > kShadowMaxHeight)
        t = kShadowMaxHeight;
    // Written as a negation so that NaN also becomes zero.
    if (!(h > 0))
        h = 0;
    bool changed = false;
    if (h > shadow->halfSize) {
        // Ten units of slack, so a slightly larger pose next frame needs no new rectangle. The
        // stored half size can therefore reach 160.
        shadow->halfSize = h + 10.0f;
        changed = true;
    }
    if (t > shadow->height) {
        shadow->height = t + 10.0f;
        changed = true;
    }
    if (!changed) {
        if (h > shadow->largestHalf)
            shadow->largestHalf = h;
        if (t > shadow->largestHeight)
            shadow->largestHeight = t;
        if (++shadow->periodCount >= kShadowPeriodFrames) {
            // The period's largest is taken without slack; the next larger pose adds it again.
            changed = shadow->halfSize != shadow->largestHalf || shadow->height != shadow->largestHeight;
            shadow->halfSize = shadow->largestHalf;
            shadow->height = shadow->largestHeight;
            shadow->largestHalf = shadow->largestHeight = 0;
            shadow->periodCount = 0;
        }
    }
    if (!changed)
        return;
    const float half = shadow->halfSize;
    // The rectangle is longer on the side away from the sun, along +x. With half 50, height 80 and
    // a cotangent of 1, x runs from -50 to 130 and y from -50 to 50.
    const float rect[4] = {-half, -half, half + shadow->height * s_shadows.cotE, half};
    if (shadow->overlay) {
        MapOverlaySetRect(shadow->overlay, rect);
    } else if (rect[2] > rect[0] && rect[3] > rect[1]) {
        // First fit of a shadow without an overlay: create it with the texture the shadow holds
        // now. An empty rectangle creates none.
        const uint32_t value = kShadowOverlayValue;
        HGrTexture texture = ShadowTextureOf(shadow);
        shadow->overlay = MapOverlayCreateRect(rect, 1, &texture, &value);
    }
}

// Meant for a new shadow: it appends to the candidates without looking for an earlier entry, and
// takes an index without returning an old one.
void ShadowReset(CShadow* shadow, HModel model, const MathVec3& position) {
    shadow->opacity = 1.0f;
    shadow->fadeRate = 0.0f;
    ShadowRestartBounds(shadow);
    shadow->nextGroup = -1;
    shadow->inTransition = false;
    shadow->position = position;
    float radius = 0, top = 0, bottom = 0;
    ModelGetBoundCylinder(model, 0, &radius, &top, &bottom);
    const float scale = ModelGetScale(model);
    // Too large for a rectangle: a radius of 80 at scale 2 gives 160, over the limit. Such a
    // shadow never enters the candidates, so no assignment touches it.
    if (scale * radius >= kShadowMaxHalfSize || scale * (top - bottom) >= kShadowMaxHeight) {
        shadow->group = -1;
        shadow->candidate = false;
    } else {
        shadow->group = -1;
        // Takes the first group with more free indices than promised ones. With three free and
        // three promised it must pass on, or a shadow in transition would find none left at the
        // swap.
        for (size_t g = 0; g < s_shadows.pool.groups.size(); ++g)
            if (s_shadows.pool.useCounters[g] < s_shadows.pool.freeIndices[g].size()) {
                shadow->group = (int32_t)g;
                break;
            }
        shadow->textureIndex = ShadowPoolTake(shadow->group);
        if (shadow->textureIndex < 0)
            shadow->group = -1;
        shadow->candidate = true;
    }
    if (shadow->group < 0) {
        ShadowMakeBlob(shadow, model);
    } else {
        ArraySetCount(&s_shadows.scratch, 0);
        // A step of zero collects the models in their present pose without moving the animation
        // on.
        ModelAnimate(model, 0, &s_shadows.scratch, 6);
        ShadowFitBounds(shadow, s_shadows.scratch);
        ArraySetCount(&s_shadows.scratch, 0);
    }
    if (shadow->candidate)
        s_shadows.candidates.push_back(shadow);
}

// Opacity and distance fading, and the colour they give the overlay; false when nothing
// of the shadow is left to draw.
bool ShadowUpdateFade(CShadow* shadow, float seconds, float distance) {
    float far = 1.0f;
    const float limit = ShadowDistanceLimit();
    // Full up to 1000 units, then linear down to zero at the limit. With a limit of 1500, a
    // distance of 1250 leaves (1500 - 1250) / 500 = 0.5.
    if (distance > 1000.0f)
        far = (limit - distance) / (limit - 1000.0f);
    if (far < 0)
        far = 0;
    if (shadow->fadeRate != 0.0f) {
        float opacity = shadow->opacity - shadow->fadeRate * seconds;
        // The clamp lands exactly on 0 or 1, which is what lets the equality test below end the
        // fade.
        opacity = opacity < 0 ? 0.0f : opacity > 1 ? 1.0f : opacity;
        shadow->opacity = opacity;
        if (opacity == 0.0f || opacity == 1.0f)
            shadow->fadeRate = 0.0f;
    }
    // A shadow faded out stays out until something fades it in again.
    if (shadow->opacity < far)
        far = shadow->opacity;
    // The end of a transition's fade-out; ShadowsFinishTransitions waits for this flag.
    if (shadow->inTransition && shadow->fadeRate == 0.0f)
        shadow->inTransition = false;

    uint32_t light[5];
    ShadowGetLight(0, light);
    const float r = (float)(light[0] >> 16 & 0xFF), g = (float)(light[0] >> 8 & 0xFF), b = (float)(light[0] & 0xFF);
    // The weights add up to 1, so white light gives 255 times the factor in word 3.
    const float luminance = (0.71516f * g + 0.212671f * r + 0.072169f * b) * ShadowWordFloat(light[3]);
    float darkness = 1.0f - luminance / 255.0f + ShadowWordFloat(light[1]);
    // The cap keeps some light in the shadow: a channel of 200 at full strength gives 255 - 0.75 *
    // 200 = 105.
    if (darkness > 0.75f)
        darkness = 0.75f;
    uint32_t color = 0xFF000000;
    const float channels[3] = {r, g, b};
    for (unsigned i = 0; i < 3; ++i) {
        const float value = far * (255.0f - darkness * channels[i]);
        // A light whose factors make the darkness negative would carry past the byte.
        const uint32_t byte = value <= 0 ? 0u : value >= 255.0f ? 255u : MathRoundToUnsigned(value);
        color |= byte << (16 - 8 * i);
    }
    // Set even when the shadow has faded to nothing: the colour is then black, which leaves the
    // ground unchanged.
    if (shadow->overlay)
        MapOverlaySetColor(shadow->overlay, color);
    return far != 0.0f;
}

// Animates the model, draws it into the shared target and copies that into the shadow's own
// texture. The animation advances here by the frame's time, so the caller mustn't advance it
// again.
void ShadowRenderTexture(CShadow* shadow, HModel model, uint32_t plane, float seconds, float rate) {
    const float facing[2] = {0, 1};
    const MathVec3& p = shadow->position;
    if (shadow->overlay)
        MapOverlaySetPosition(shadow->overlay, MapPoint{p.x, p.y, plane, 0}, facing);
    // The figure goes into the texture as a white silhouette: haze in white, full from a
    // depth of 1/1024 on (the whole figure lies some 12,500 units from the sun's eye),
    // without height haze to thin it. The overlay keeps one minus the texture times the
    // shadow colour of the ground, so the cleared black around the figure leaves the
    // ground as it is and the silhouette darkens all its colours alike; the figure's own
    // colours would only tint it (a red and blue figure leaves next to nothing on grass).
    GrDevicePushHaze(nullptr);
    const uint32_t white = 0xFFFFFFFF;
    GrDeviceSetHaze(nullptr, white, 0.0f, kShadowHazeFull);
    GrDeviceSetHazeHeight(nullptr, 0.0f, 0.0f);
    // Whether the pushed haze is still to be popped; the drawing path pops it early, before the
    // copy.
    bool hazed = true;
    ArraySetCount(&s_shadows.scratch, 0);
    ModelAnimate(model, seconds * rate, &s_shadows.scratch, 6);
    // Must come before the projection, which is built from the fitted size, and it may create the
    // overlay tested next.
    ShadowFitBounds(shadow, s_shadows.scratch);
    if (shadow->overlay && s_shadows.target) {
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        const float h = shadow->halfSize;
        // Half the figure's extent as seen from the sun's elevation. With half size 50 and height
        // 80 at 45 degrees it is 35.4 + 28.3, about 63.6.
        const float f = h * s_shadows.sinE + (shadow->height / 2) * s_shadows.cosE;
        const float box[4] = {-f, -h, f, h};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        // The depth range is twice the eye's distance, so the figure lies halfway through it.
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, box, 25000.0f);
        // Height is negative z here, so the middle of the figure is half its height below p.z in
        // value, and the eye lies further that way.
        const float middle = p.z - shadow->height / 2;
        const float eye[3] = {p.x - 12500.0f * s_shadows.cosE, p.y, middle - 12500.0f * s_shadows.sinE};
        const float at[3] = {p.x, p.y, middle};
        const float up[3] = {0, 1, 0};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, at, up);
        if (s_shadows.scratch.Count())
            GrModelsSetView(s_shadows.scratch.Count(), s_shadows.scratch.Data());
        GrDeviceSetRenderTarget(nullptr, s_shadows.target, 1);
        const uint32_t clear = 0;
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, clear);
        // Leaves about 2.6 of the target's 256 texels on each side in the cleared black, so the
        // silhouette never reaches the edge of the texture.
        GrDeviceSetViewport(nullptr, GrViewport{0.01015625f, 0.01015625f, 0.9898437f, 0.9898437f});
        // With no models the cleared target is still copied, so the texture doesn't keep an old
        // figure.
        if (s_shadows.scratch.Count())
            GrDeviceRender(nullptr, s_shadows.scratch.Count(), s_shadows.scratch.Data(), 0);
        GrDeviceFlush(nullptr);
        // The copy is not hazed: it would whiten the whole texture.
        GrDevicePopHaze(nullptr);
        hazed = false;
        HGrTexture texture = MapOverlayGetLayerTexture(shadow->overlay, 0);
        // Without a texture or quad the copy is skipped, but the target, viewport and transforms
        // are still put back below.
        if (texture && s_shadows.quad) {
            GrDeviceSetRenderTarget(nullptr, texture, 0);
            GrDeviceSetViewport(nullptr, GrViewport{0, 0, 1, 1});
            GrDeviceRender(nullptr, 1, &s_shadows.quad, 0);
            GrDeviceFlush(nullptr);
        }
        // The handle obtained from the overlay is ours to close.
        HandleCloseSafe(texture);
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        GrDeviceSetViewport(nullptr, GrViewport{0, 0, 1, 1});
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
    ArraySetCount(&s_shadows.scratch, 0);
    // Nothing was drawn, so the haze pushed at the start is still in place.
    if (hazed)
        GrDevicePopHaze(nullptr);
}

// ---- assignment ----------------------------------------------------------------------------------
// An in-place quicksort by sort key: the middle element is the pivot, the larger part
// waits while the smaller is sorted, so no more than 32 ranges ever wait.
void ShadowsSortByDistance(std::vector<CShadow*>* list) {
    struct Range {
        int lo, hi;
    };
    Range pending[kShadowSortRanges];
    unsigned count = 0;
    int lo = 0, hi = (int)list->size() - 1;
    CShadow** a = list->data();
    for (;;) {
        while (lo < hi) {
            // The key is copied because the swaps below may move the element it came from.
            const float pivot = a[lo + (hi - lo) / 2]->sortKey;
            int i = lo, j = hi;
            while (i <= j) {
                // The scans stop on equal keys, so the pivot itself bounds them and no index test
                // is needed. Keys 9, 1, 5 have pivot 1: 9 and 1 swap, leaving 1 alone and the
                // range 9, 5 waiting.
                while (a[i]->sortKey < pivot)
                    ++i;
                while (a[j]->sortKey > pivot)
                    --j;
                if (i <= j) {
                    CShadow* swap = a[i];
                    a[i] = a[j];
                    a[j] = swap;
                    // Both ends move on after a swap, even between equal keys; otherwise equal
                    // keys would loop forever.
                    ++i;
                    --j;
                }
            }
            // Sort the smaller side now, keep the larger one.
            Range larger = j - lo > hi - i ? Range{lo, j} : Range{i, hi};
            Range smaller = j - lo > hi - i ? Range{i, hi} : Range{lo, j};
            ASSERTMSG(count < kShadowSortRanges, "stackIndex < arrsize(stack)");
            if (count < kShadowSortRanges)
                pending[count++] = larger;
            lo = smaller.lo;
            hi = smaller.hi;
        }
        if (!count)
            return;
        --count;
        // A waiting range may hold a single element; the inner loop then passes over it.
        lo = pending[count].lo;
        hi = pending[count].hi;
    }
}

void ShadowsSortFrom(const MathVec3& reference) {
    for (CShadow* shadow : s_shadows.candidates) {
        const float dx = shadow->position.x - reference.x, dy = shadow->position.y - reference.y,
                    dz = shadow->position.z - reference.z;
        // Squared distance gives the same order without a root. The small addition keeps the
        // primary shadow first even when another stands exactly on the reference point.
        shadow->sortKey = shadow->primary ? 0.0f : dx * dx + dy * dy + dz * dz + 0.0001f;
    }
    ShadowsSortByDistance(&s_shadows.candidates);
}

// The group each sorted candidate belongs to: the groups' counts in order, then blobs.
int32_t ShadowsWantedGroup(size_t rank) {
    // With one group of nine, ranks 0 to 8 get group 0 and rank 9 onwards get -1. With no groups
    // everyone gets -1.
    size_t first = 0;
    for (size_t g = 0; g < s_shadows.pool.groups.size(); ++g) {
        first += s_shadows.pool.groups[g].count;
        if (rank < first)
            return (int32_t)g;
    }
    return -1;
}

// The old texture stays in use while the shadow fades out. The promise counted here keeps
// ShadowReset from giving the new one to a shadow created meanwhile.
void ShadowsStartTransition(CShadow* shadow, int32_t next) {
    ASSERTMSG(!shadow->inTransition, "m_inProximityTransition == false");
    shadow->opacity = 1.0f;
    shadow->fadeRate = kShadowTransitionRate;
    shadow->nextGroup = next;
    shadow->inTransition = true;
    if (next >= 0)
        ++s_shadows.pool.useCounters[next];
    s_shadows.transitions.push_back(shadow);
}

// Only shadows whose kind changes start a transition. If a newcomer ranks fourth of nine, the
// former ninth is now tenth, so one fades towards a texture and the other towards the blob.
void ShadowsAssign(const MathVec3& reference) {
    if (s_shadows.candidates.empty() || !s_shadows.transitions.empty())
        return;
    ShadowsSortFrom(reference);
    for (size_t rank = 0; rank < s_shadows.candidates.size(); ++rank) {
        CShadow* shadow = s_shadows.candidates[rank];
        const int32_t wanted = ShadowsWantedGroup(rank);
        if (wanted >= 0 ? shadow->group != wanted : shadow->textureIndex >= 0)
            ShadowsStartTransition(shadow, wanted);
    }
}

// Shadows keep the group and texture they hold and jump back to full opacity. Promises come only
// from transitions, so all counters can go to zero.
void ShadowsCancelTransitions() {
    for (CShadow* shadow : s_shadows.transitions) {
        shadow->nextGroup = -1;
        shadow->inTransition = false;
        shadow->opacity = 1.0f;
        shadow->fadeRate = 0.0f;
    }
    s_shadows.transitions.clear();
    for (uint32_t& counter : s_shadows.pool.useCounters)
        counter = 0;
}

// Without an overlay there is nothing to do: one made later takes its texture at creation.
void ShadowSetOverlayTexture(CShadow* shadow) {
    if (shadow->overlay)
        MapOverlaySetLayerTexture(shadow->overlay, 0, ShadowTextureOf(shadow));
}

// Assigns at once, without fades, when a primary shadow is created.
void ShadowsReassign(const MathVec3& reference) {
    ShadowsCancelTransitions();
    ShadowsSortFrom(reference);
    std::vector<std::pair<CShadow*, int32_t>> changed;
    for (size_t rank = 0; rank < s_shadows.candidates.size(); ++rank) {
        CShadow* shadow = s_shadows.candidates[rank];
        const int32_t wanted = ShadowsWantedGroup(rank);
        if (shadow->group == wanted)
            continue;
        // Every index is returned before any is taken in the second loop; otherwise a full group
        // would have none for the newcomer.
        ShadowPoolRelease(shadow->group, shadow->textureIndex);
        shadow->textureIndex = -1;
        if (wanted < 0)
            shadow->needsBlob = true;
        changed.emplace_back(shadow, wanted);
    }
    for (auto& [shadow, wanted] : changed) {
        shadow->textureIndex = ShadowPoolTake(wanted);
        // A failed take leaves a consistent blob instead of a group without a texture.
        shadow->group = shadow->textureIndex >= 0 ? wanted : -1;
        ShadowRestartBounds(shadow);
        ShadowSetOverlayTexture(shadow);
    }
}

void ShadowPoolConfigure(const std::vector<ShadowGroupRow>& table) {
    if (!ShadowHasRenderToTexture())
        return;
    auto same = [](const std::vector<ShadowGroupRow>& a, const std::vector<ShadowGroupRow>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].count != b[i].count || a[i].width != b[i].width || a[i].height != b[i].height)
                return false;
        return true;
    };
    // An unchanged table keeps the pool and the shadows' textures.
    if (same(table, s_shadows.configured))
        return;
    s_shadows.configured = table;
    // Before initialization the table is only stored; ShadowsInitialize builds from it.
    if (!s_shadows.initialized)
        return;
    // The pool is about to be freed, so no shadow may keep an index into it. Each falls back to
    // the blob until ShadowsAssign ranks it again.
    for (CShadow* shadow : s_shadows.candidates) {
        if (shadow->textureIndex < 0)
            continue;
        ShadowPoolRelease(shadow->group, shadow->textureIndex);
        shadow->group = shadow->textureIndex = -1;
        shadow->needsBlob = true;
        ShadowRestartBounds(shadow);
        ShadowSetOverlayTexture(shadow);
    }
    ShadowsCancelTransitions();
    ShadowPoolFree();
    ShadowPoolBuild();
}

CShadow::~CShadow() {
    HandleCloseSafe(overlay);
    overlay = nullptr;
    // The group is replaced by -1 when no texture is held, as ShadowPoolRelease requires. After a
    // shutdown both are already -1 and nothing is released.
    ShadowPoolRelease(textureIndex >= 0 ? group : -1, textureIndex);
    if (inTransition && nextGroup >= 0 && (size_t)nextGroup < s_shadows.pool.useCounters.size() &&
        s_shadows.pool.useCounters[nextGroup])
        --s_shadows.pool.useCounters[nextGroup];
    // The lists hold bare pointers, which would dangle if left there.
    ShadowRemoveFrom(&s_shadows.candidates, this);
    ShadowRemoveFrom(&s_shadows.transitions, this);
}

} // namespace

// ---- the module ---------------------------------------------------------------------------------
float ShadowDistanceLimit() {
    // Also the distance at which the fade in ShadowUpdateFade reaches zero, so a shadow is gone
    // before the view closes it.
    return PrefIsInitialized() && PrefGetEnum(PREF_ENUM_SHADOW_QUALITY) == 4 ? 2500.0f : 1500.0f;
}

void ShadowsInitialize() {
    AvSeamRecord("ShadowsInitialize");
    uint32_t light[5];
    ShadowGetLight(1, light);
    float elevation = ShadowWordFloat(light[4]);
    // Keeps the elevation between 40 and 85 degrees, given in radians, with NaN falling to the
    // lower bound. The sine therefore never nears zero, and the cotangent stays below 1.2, which
    // limits how far a shadow stretches.
    if (!(elevation >= 0.69813174f))
        elevation = 0.69813174f;
    if (elevation > 1.4835298f)
        elevation = 1.4835298f;
    s_shadows.sinE = std::sin(elevation);
    s_shadows.cosE = std::cos(elevation);
    s_shadows.cotE = s_shadows.cosE / s_shadows.sinE;
    char16_t path[16];
    FileIdToPath(path, kShadowBlobFileId);
    if (PropIsInteractive())
        s_shadows.blobTexture = GrTextureCreateFromFile(path, GR_TEXTURE_NO_MIPS);
    // Settings 0 and 1 have no groups and so never draw into the target.
    if (s_shadows.setting >= 2)
        ShadowTargetCreate();
    ShadowPoolBuild();
    // Set last: from here on a change of setting rebuilds the pool at once.
    s_shadows.initialized = true;
}

void ShadowsShutdown() {
    AvSeamRecord("ShadowsShutdown");
    ShadowsCancelTransitions();
    // Shadows still open lose their textures; their handles close later on their own.
    for (CShadow* shadow : s_shadows.candidates) {
        shadow->group = shadow->textureIndex = -1;
        shadow->candidate = false;
    }
    s_shadows.candidates.clear();
    // Safe only now that the shadows have dropped their indices; their destructors will later
    // release nothing.
    ShadowPoolFree();
    ShadowTargetDestroy();
    HandleCloseSafe(s_shadows.blobTexture);
    s_shadows.blobTexture = nullptr;
    ArrayClear(&s_shadows.scratch);
    s_shadows.initialized = false;
}

// Going from 2 to 3 keeps the target and rebuilds the pool; going from 3 to 1 destroys the target
// and turns all shadows into blobs. A value above 4 is logged and changes nothing.
void ShadowsSetMode(uint32_t setting) {
    if (setting > 4) {
        LogMsgAnsi(LOG_ERROR, "No valid case for switch variable 'value'");
        return;
    }
    if (setting == s_shadows.setting)
        return;
    s_shadows.setting = setting;
    if (setting < 2)
        ShadowTargetDestroy();
    else if (s_shadows.initialized)
        ShadowTargetCreate();
    // Holds one group at most, and none for settings 0 and 1.
    std::vector<ShadowGroupRow> table;
    if (kShadowGroupRows[setting].count)
        table.push_back(kShadowGroupRows[setting]);
    ShadowPoolConfigure(table);
}

uint32_t ShadowsGetMode() {
    return s_shadows.setting;
}

// The caller owns the handle and closes it to end the shadow.
HShadow ShadowCreate(HModel model, const MathVec3& position, bool primary) {
    CShadow* shadow = new CShadow();
    shadow->primary = primary;
    ShadowReset(shadow, model, position);
    HShadow handle = (HShadow)HandleCreate(shadow, "HShadow", HANDLE_KEY_ANY, nullptr, nullptr);
    // The controlled agent's shadow ranks first, so it gets its texture now instead of waiting for
    // a transition.
    if (primary)
        ShadowsReassign(position);
    return handle;
}

// Returns true only when the model was animated here. A missing shadow or model, a fully faded
// shadow and a blob all give false.
bool ShadowUpdate(HShadow handle, HModel model, const MathVec3& position, uint32_t plane, float seconds, float rate,
                  float distance) {
    CShadow* shadow = ShadowOf(handle);
    if (!shadow || !model)
        return false;
    shadow->position = position;
    // The fade has still moved on, so a transition can finish although nothing is drawn.
    if (!ShadowUpdateFade(shadow, seconds, distance))
        return false;
    if (shadow->group >= 0) {
        ShadowRenderTexture(shadow, model, plane, seconds, rate);
        return true;
    }
    // After losing its texture the overlay still has the rectangle's shape, so it is made round
    // before use.
    if (shadow->needsBlob || !shadow->overlay)
        ShadowMakeBlob(shadow, model);
    const float facing[2] = {0, 1};
    if (shadow->overlay)
        MapOverlaySetPosition(shadow->overlay, MapPoint{position.x, position.y, plane, 0}, facing);
    return false;
}

// Starts from full opacity and falls to zero over the given time: 0.5 s gives a rate of 2. Zero
// seconds cancels the fade and shows the shadow in full.
void ShadowFade(HShadow handle, float seconds) {
    CShadow* shadow = ShadowOf(handle);
    if (!shadow)
        return;
    shadow->opacity = 1.0f;
    shadow->fadeRate = seconds != 0.0f ? 1.0f / seconds : 0.0f;
}

void ShadowsPrepareFrame(AgentId agent) {
    AvSeamRecord("ShadowsPrepareFrame");
    const IAgentView::CAgentView* view = agent ? ManagerFindAgent(agent) : nullptr;
    // Without an agent or view the distances are measured from the map's origin.
    ShadowsAssign(view ? view->m_position : MathVec3{0, 0, 0});
}

void ShadowsFinishTransitions() {
    // The first shadow stands for the whole list, since all were started by the same ShadowsAssign
    // at the same rate.
    if (s_shadows.transitions.empty() || s_shadows.transitions.front()->inTransition)
        return;
    // All textures go back before any is taken: in a group of one, the old holder must give up its
    // index before the newcomer can have it.
    for (CShadow* shadow : s_shadows.transitions) {
        ShadowPoolRelease(shadow->textureIndex >= 0 ? shadow->group : -1, shadow->textureIndex);
        shadow->textureIndex = -1;
        shadow->needsBlob = true;
    }
    for (CShadow* shadow : s_shadows.transitions) {
        const int32_t next = shadow->nextGroup;
        // The promise is redeemed by the take that follows, so it must no longer count.
        if (next >= 0 && s_shadows.pool.useCounters[next])
            --s_shadows.pool.useCounters[next];
        shadow->textureIndex = ShadowPoolTake(next);
        shadow->group = shadow->textureIndex >= 0 ? next : -1;
        shadow->nextGroup = -1;
        shadow->opacity = 0.0f;
        // The negative rate brings the shadow in from zero over the same 0.25 s.
        shadow->fadeRate = -kShadowTransitionRate;
        shadow->inTransition = false;
        shadow->needsBlob = shadow->group < 0;
        ShadowRestartBounds(shadow);
        ShadowSetOverlayTexture(shadow);
    }
    s_shadows.transitions.clear();
}

void ShadowsUpdate(float) {
    AvSeamRecord("ShadowsUpdate");
    // Only the swap happens here; the fades themselves advance in ShadowUpdate.
    ShadowsFinishTransitions();
}

// Leaves out untouched when the handle gives no shadow.
bool ShadowGetState(HShadow handle, ShadowState* out) {
    const CShadow* shadow = ShadowOf(handle);
    if (!shadow)
        return false;
    *out = ShadowState{shadow->group,    shadow->textureIndex, shadow->nextGroup, shadow->inTransition, shadow->opacity,
                       shadow->fadeRate, shadow->halfSize,     shadow->height,    shadow->overlay};
    return true;
}

HGrTexture ShadowGetPoolTexture(int32_t index) {
    return index >= 0 && (size_t)index < s_shadows.pool.textures.size() ? s_shadows.pool.textures[index] : nullptr;
}

// ---- the character view's shadow ---------------------------------------------------------------
namespace IAgentView {

// The shadow is kept only while the view is drawn near enough, its model allows one and
// the character is not lying; it is made on demand, the controlled agent's first in line.
void CCharView::UpdateShadow(bool culled, float seconds, float* step) {
    const float at[3] = {m_position.x, m_position.y, m_position.z};
    const float distance = AvGetEyeDistance(at);
    const bool wanted = !culled && m_model && !(ModelGetFileFlags(m_model) & 0x20) && m_frameModelCount &&
                        distance < ShadowDistanceLimit() && !(m_dataVisible.status & AV_STATUS_LYING);
    // Closing returns the pool index, so a character out of sight holds no texture.
    if (!wanted) {
        CloseShadow();
        return;
    }
    // Whether this is the controlled agent's shadow is decided only at creation; a later change of
    // control doesn't reach a shadow already open.
    if (!m_shadow)
        m_shadow = ShadowCreate(m_model, m_position, m_agent && m_agent == ManagerGetControlledAgent());
    // The shadow's render has already advanced the model by this frame's time, so the step is
    // zeroed to keep the animation from moving twice.
    if (ShadowUpdate((HShadow)m_shadow, m_model, m_position, m_plane, seconds, m_animScale, distance))
        *step = 0.0f;
}

void CCharView::CloseShadow() {
    HandleCloseSafe(m_shadow);
    // Cleared so that UpdateShadow makes a new shadow when one is wanted again.
    m_shadow = nullptr;
}

} // namespace IAgentView

void ShadowFade(IAgentView::CCharView* view, float seconds) {
    AvSeamRecord("ShadowFade");
    // A view without a shadow ignores the request; a shadow made later starts at full opacity.
    if (view->m_shadow)
        ShadowFade((HShadow)view->m_shadow, seconds);
}
