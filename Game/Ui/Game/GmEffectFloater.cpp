// GmEffectFloater: the short animation of one image over an effect icon when the icon
// arrives or is activated again: the image pops up from a quarter of its size while it
// fades in and shrinks back to its place. The floater is a child of the icon that plays
// three key tracks (opacity, position, scale) and tells its parent (notification 6) once
// they are done.
//
// Guarantees: the floater holds its own reference of the image model and its own copies
// of the keys, both released with the frame; its clock is held at the tracks' length, so
// the notification comes exactly once and the tick subscription ends with it; a key of an
// unknown interpolation holds the previous value until its time.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace GmEffectFloaterLocal {

constexpr uint32_t FLOATER_LAYER = 5;
constexpr uint32_t FLOATER_STYLE_RELATIVE = 0x1000; // position and size in the frame's own extent
constexpr uint32_t FLOATER_STYLES = 0x1080;

struct Key {
    float time; // from the start
    uint32_t interpolation;
    float v[2];
};

struct Track {
    std::vector<Key> keys;
    float length = 0;
};

float Shape(uint32_t interpolation, float u) {
    switch (interpolation) {
        case GM_EFFECT_KEY_LINEAR:
            return u;
        case GM_EFFECT_KEY_CUBIC:
            return u * u * u;
        case GM_EFFECT_KEY_CUBE_ROOT:
            return std::cbrt(u);
        default:
            return -1; // holds the previous value
    }
}

void Values(const GmEffectScalarKey& k, float v[2]) {
    v[0] = k.value;
}
void Values(const GmEffectPositionKey& k, float v[2]) {
    v[0] = k.x;
    v[1] = k.y;
}

// Durations become times: the first key stands at 0, every later one at the running sum
// of the durations from the second key up to it.
template <class K>
Track LoadTrack(const K* keys, uint32_t count) {
    Track track;
    float time = 0;
    for (uint32_t i = 0; keys && i < count; ++i) {
        if (i)
            time += keys[i].duration;
        Key key{time, keys[i].interpolation, {0, 0}};
        Values(keys[i], key.v);
        track.keys.push_back(key);
    }
    track.length = time;
    return track;
}

void Evaluate(const Track& track, float t, float out[2]) {
    out[0] = out[1] = 0;
    if (track.keys.empty())
        return;
    size_t k = 0;
    while (k < track.keys.size() && !(track.keys[k].time > t))
        ++k;
    if (k == track.keys.size() || k == 0) {
        const Key& hold = k ? track.keys.back() : track.keys.front();
        out[0] = hold.v[0];
        out[1] = hold.v[1];
        return;
    }
    const Key& p = track.keys[k - 1];
    const Key& n = track.keys[k];
    const float u = (t - p.time) / (n.time - p.time);
    const float f = Shape(n.interpolation, u);
    for (unsigned i = 0; i < 2; ++i)
        out[i] = f < 0 ? p.v[i] : p.v[i] + f * (n.v[i] - p.v[i]);
}

struct Floater {
    uint32_t frameId = 0;
    float time = 0;
    float duration = 0;
    HGrModel model = nullptr;
    float texRect[4] = {};
    float size[2] = {};
    Track opacity;
    float opacityValue = 0;
    Track position;
    float positionValue[2] = {};
    Track scale;
    float scaleValue = 0;

    bool Finished() const { return time >= duration; }

    void EvaluateAll() {
        float v[2];
        Evaluate(opacity, time, v);
        opacityValue = v[0];
        Evaluate(position, time, positionValue);
        Evaluate(scale, time, v);
        scaleValue = v[0];
    }
};

Floater* Create(uint32_t frameId, const GmEffectFloaterCreate& c) {
    Floater* f = new (MemAlloc(sizeof(Floater), 0, __FILE__, __LINE__)) Floater();
    f->frameId = frameId;
    f->model = c.model ? (HGrModel)HandleDuplicate(c.model) : nullptr;
    std::copy(c.texRect, c.texRect + 4, f->texRect);
    f->size[0] = c.size[0];
    f->size[1] = c.size[1];
    f->opacity = LoadTrack(c.opacityKeys, c.opacityCount);
    f->position = LoadTrack(c.positionKeys, c.positionCount);
    f->scale = LoadTrack(c.scaleKeys, c.scaleCount);
    f->duration = std::max({f->opacity.length, f->position.length, f->scale.length});
    f->EvaluateAll();
    return f;
}

void Destroy(Floater* f) {
    HandleCloseSafe(f->model);
    f->~Floater();
    MemFree(f);
}

void Tick(Floater* f, float dt) {
    f->time = std::min(f->time + dt, f->duration);
    f->EvaluateAll();
    FrameInvalidateContent(f->frameId);
    if (f->Finished()) {
        FrameUnsubscribe(f->frameId, FRAME_MSG_TICK);
        FrameNotifyParent(f->frameId, FRAME_NOTIFY_EX, nullptr, nullptr); // f may be gone after it
    }
}

bool RectIsValid(const float r[4]) {
    return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]) && r[2] > r[0] &&
           r[3] > r[1];
}

void Paint(Floater* f, const FrameMsgPaint* paint) {
    if (!(paint->layers & (1u << FLOATER_LAYER)))
        return;
    ASSERTMSG(f->model, "m_image.model");
    if (!f->model)
        return;
    float size[2] = {f->scaleValue * f->size[0], f->scaleValue * f->size[1]};
    float pos[2] = {f->positionValue[0], f->positionValue[1]};
    if (FrameTestStyles(f->frameId, FLOATER_STYLE_RELATIVE)) {
        size[0] *= paint->width;
        size[1] *= paint->height;
        pos[0] *= paint->width;
        pos[1] *= paint->height;
    }
    ASSERTMSG(RectIsValid(f->texRect), "MathRectIsValid(rect)");
    if (!RectIsValid(f->texRect))
        return;
    const float w = f->texRect[2] - f->texRect[0];
    const float h = f->texRect[3] - f->texRect[1];
    const float at[3] = {pos[0], pos[1], 0};
    const float scale[3] = {size[0] / w, size[1] / h, 1};
    const float centre[3] = {-f->texRect[0] - w / 2, -f->texRect[1] - h / 2, 0};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    GrTransformScale3(GR_TRANSFORM_WORLD, scale);
    GrTransformTranslate(GR_TRANSFORM_WORLD, centre);
    FrameSetContentModelTransform(f->frameId, f->model);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    const float alpha = std::clamp(f->opacityValue, 0.0f, 1.0f) * 255.0f;
    const uint32_t color = 0x00FFFFFFu | ((uint32_t)std::lround(alpha) << 24);
    GrModelSetColor(f->model, &color);
    FrameSetContentModels(f->frameId, 1, &f->model, FLOATER_LAYER);
}

// The icons' tracks: the image fades in over 0.2 s while it grows to four times its size
// (1.6 for a compact icon), then settles back to its place by 0.5 s.
const GmEffectScalarKey s_opacityKeys[] = {{0, 0, 0.0f}, {0.2f, GM_EFFECT_KEY_CUBE_ROOT, 1.0f}};
const GmEffectPositionKey s_positionKeys[] = {{0, 0, 0.5f, 0.5f}};
const GmEffectScalarKey s_scaleKeys[] = {
    {0, 0, 0.25f}, {0.2f, GM_EFFECT_KEY_CUBE_ROOT, 4.0f}, {0.3f, GM_EFFECT_KEY_CUBIC, 1.0f}};
const GmEffectScalarKey s_scaleKeysCompact[] = {
    {0, 0, 0.25f}, {0.2f, GM_EFFECT_KEY_CUBE_ROOT, 1.6f}, {0.3f, GM_EFFECT_KEY_CUBIC, 1.0f}};
constexpr uint32_t ICON_STYLE_COMPACT = 0x1000;

} // namespace GmEffectFloaterLocal

int32_t GmEffectFloaterProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmEffectFloaterLocal;
    if (!hdr->frameId || !hdr->param)
        return 0;
    Floater* f = (Floater*)*hdr->param;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!f, "!obj");
            const GmEffectFloaterCreate* create = msg ? *(const GmEffectFloaterCreate* const*)msg : nullptr;
            ASSERTMSG(create, "msg.createParam");
            if (f || !create)
                break;
            *hdr->param = Create(hdr->frameId, *create);
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            FrameSubscribe(hdr->frameId, FRAME_MSG_TICK);
            break;
        }
        case FRAME_MSG_PAINT:
            if (f && msg)
                Paint(f, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_TICK:
            if (f && msg)
                Tick(f, ((const FrameMsgTick*)msg)->smoothedElapsed);
            // The parent may destroy the floater when told it is done.
            if (!FrameIsValid(hdr->frameId) || FrameIsDestroying(hdr->frameId))
                return 0;
            break;
        case GM_EFFECT_FLOATER_MSG_VALUES:
            if (!f || !result)
                return 0;
            *(GmEffectFloaterValues*)result = {f->time, f->duration, f->opacityValue, f->positionValue[0],
                                               f->positionValue[1], f->scaleValue, f->Finished()};
            return 1;
        case FRAME_MSG_DESTROY:
            if (f) {
                *hdr->param = nullptr;
                Destroy(f);
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

bool GmEffectFloaterGetValues(uint32_t frameId, GmEffectFloaterValues* out) {
    if (!frameId || !out || !FrameHasClass(frameId, GmEffectFloaterProc))
        return false;
    return FrameSendMessage(frameId, GM_EFFECT_FLOATER_MSG_VALUES, nullptr, out) != 0;
}

uint32_t GmEffectCreateFloater(uint32_t icon, int32_t code, int32_t depth, HGrModel model, const float texRect[4]) {
    using namespace GmEffectFloaterLocal;
    if (!model || !icon)
        return 0;
    const bool compact = FrameTestStyles(icon, ICON_STYLE_COMPACT) != 0;
    GmEffectFloaterCreate create = {};
    create.model = model;
    std::copy(texRect, texRect + 4, create.texRect);
    create.size[0] = create.size[1] = 1;
    create.opacityKeys = s_opacityKeys;
    create.opacityCount = 2;
    create.positionKeys = s_positionKeys;
    create.positionCount = 1;
    create.scaleKeys = compact ? s_scaleKeysCompact : s_scaleKeys;
    create.scaleCount = 3;
    const uint32_t floater = FrameCreate(icon, FLOATER_STYLES, code, GmEffectFloaterProc, &create, nullptr);
    if (!floater)
        return 0;
    FrameSetMouseFlags(floater, 0, 0xFFFFFFFF);
    FrameSetDepthLayer(floater, depth);
    return floater;
}

HGrModel GmEffectBuildImageModel(HGrMaterial material, const float texRect[4]) {
    if (!material)
        return nullptr;
    // The quad covers the texture rectangle itself; its unit coordinates are moved onto
    // the rectangle (v grows downward on the texture, upward in the frame).
    const float rect[4] = {texRect[0], texRect[1], texRect[2], texRect[3]};
    HGrGeoset geoset = GrBuildRectGeoset(rect, 0, 1);
    if (!geoset)
        return nullptr;
    static const float s_x[4] = {1, 0, 0, 0}, s_y[4] = {0, 1, 0, 0}, s_z[4] = {0, 0, 1, 0};
    const float tx[3] = {texRect[2] - texRect[0], 0, texRect[0]};
    const float ty[3] = {0, texRect[3] - texRect[1], texRect[1]};
    HGrModel model = GrModelCreateEx(1, &geoset, material, &s_x, &s_y, &s_z, &tx, &ty, 0);
    HandleClose(geoset);
    return model;
}
