// CrDollSeam: STAND-IN for the character doll, the base class of the appearance pickers'
// cells (see CharCreate.h). It keeps what the doll messages asked for, so the cells'
// words, pauses and views can be checked, and draws the appearance word's character
// (a player composite) in the cell with one fixed framing: the whole body, lit from the
// front, faded with the cell, once the model's files are in. The pause of message 70
// holds the animation; the view presets, the part mask and turning by mouse are the
// real doll's and are only kept.
//
// The draw leaves the graphics state as it found it (view, projection and haze pushed
// and popped, the light on only while the model renders); a composite that cannot be
// made, or a model that gives nothing to draw yet, draws nothing and touches no state.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"
#include "Game/Composite/Composite.h"

#include <cmath>
#include <map>

namespace {

constexpr uint32_t kDollCompositeKind = 6;       // a doll's player composite
constexpr float kDollFieldOfView = 0.5235988f;   // 30 degrees
constexpr float kDollFarPlane = 250.0f;
constexpr float kDollFillFraction = 0.92f;       // of the cell's height the body takes
constexpr float kDollFallbackHeight = 100.0f;    // framing before the model knows its size
const float kDollUp[3] = {0, 0, -1};             // the world's up is -z
// A model faces +y unless placed otherwise: the doll looks at it from there.
const float kDollLightDirection[3] = {0.35f, -0.6f, 0.7f}; // from the front, above and aside

struct CrDollDraw {
    HCompositePlayer composite = nullptr;
    HModel model = nullptr;
    HGrLightZone lightZone = nullptr;
    HGrLight light = nullptr;
    TArray<HGrModel> models{64}; // what the animation gave this frame (no references)
    uint32_t word = 0;           // the appearance the composite should have
    bool stale = false;          // the word changed since the composite took one
    float pauseLeft = 0;         // seconds the animation still holds
    ~CrDollDraw() {
        HandleCloseSafe(light);
        HandleCloseSafe(lightZone);
        HandleCloseSafe(model);
        HandleCloseSafe(composite);
    }
};

struct CrDollSeamRecord {
    CrDollSeamState state;
    CrDollDraw* draw = nullptr; // made with the first word; the composite with the first draw
};

std::map<uint32_t, CrDollSeamRecord>* s_dollSeams;

std::map<uint32_t, CrDollSeamRecord>& DollSeams() {
    if (!s_dollSeams)
        s_dollSeams = new std::map<uint32_t, CrDollSeamRecord>();
    return *s_dollSeams;
}

// The composite is made (or given the new word) only when the cell draws, so hidden
// cells and runs without a picture build no characters.
void DollApplyWord(CrDollDraw& d) {
    d.stale = false;
    if (d.composite && CpsSetAppearance(d.composite, d.word, nullptr))
        return;
    HandleCloseSafe(d.model);
    HandleCloseSafe(d.composite);
    d.model = nullptr;
    d.composite = nullptr;
    const float origin[3] = {0, 0, 0};
    HModel model = nullptr;
    d.composite = CpsCreatePlayerComposite(kDollCompositeKind, 0, d.word, origin, &model, nullptr);
    if (d.composite)
        d.model = model;
    else
        HandleCloseSafe(model);
}

void DollLight(CrDollDraw& d) {
    if (d.light)
        return;
    d.lightZone = GrLightZoneCreate(0);
    d.light = GrLightCreateInZone(d.lightZone, GR_LIGHT_DIRECTIONAL, 0xFFF4E6, 1.0f);
    GrLightSetDirection(d.light, kDollLightDirection, 0);
    GrLightSetSecondaryColor(d.light, 0x8C8C96, 1.0f);
    GrLightDisable(d.light);
}

void DollDraw(uint32_t frameId, CrDollSeamRecord& doll, const FrameMsgViewport* viewport) {
    CrDollDraw* d = doll.draw;
    const float opacity = FrameGetOpacity(frameId);
    if (!d || !(opacity > 0.0f))
        return;
    if (d->stale)
        DollApplyWord(*d);
    // Until its files are in, a model is the model layer's stand-in box: the cell stays
    // empty rather than show it.
    if (!d->model || !ModelIsLoaded(d->model))
        return;
    // The pause holds the doll still; it runs down with the frames.
    float elapsed = viewport ? viewport->elapsed : 0;
    if (d->pauseLeft > 0) {
        d->pauseLeft = elapsed < d->pauseLeft ? d->pauseLeft - elapsed : 0;
        elapsed = 0;
    }
    ArrayClear(&d->models);
    ModelSetAlpha(d->model, (uint8_t)std::lround((opacity < 1 ? opacity : 1) * 255.0f));
    ModelAnimate(d->model, elapsed, &d->models, 0);
    if (!d->models.Count())
        return;
    DollLight(*d);

    // The whole body, seen level from the front: its bound cylinder gives the height.
    float radius = 0, top = 0, bottom = 0;
    ModelGetBoundCylinder(d->model, 0, &radius, &top, &bottom);
    float height = std::fabs(top - bottom) * ModelGetScale(d->model);
    if (!(height > 0))
        height = kDollFallbackHeight;
    const float middle = -height / 2; // up is -z: the body's middle above its feet
    const float distance = height / 2 / kDollFillFraction / std::tan(kDollFieldOfView / 2);
    const float target[3] = {0, 0, middle};
    const float eye[3] = {0, distance, middle};

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, kDollUp);
    FrameSetPerspective(frameId, kDollFieldOfView, kDollFarPlane + distance, 0);
    GrModelsSetView(d->models.Count(), d->models.Data());
    GrModelsSetLightZone(d->models.Count(), d->models.Data(), d->lightZone);
    GrDeviceClear(nullptr, GR_CLEAR_DEPTH, 0);
    GrLightEnable(d->light);
    GrDevicePushHaze(nullptr);
    GrDeviceSetHaze(nullptr, 0, 0, 0);
    GrDeviceSetHazeHeight(nullptr, 0, 0);
    GrDeviceRender(nullptr, d->models.Count(), d->models.Data(), 0);
    GrLightDisable(d->light);
    GrDevicePopHaze(nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

} // namespace

int32_t CrDollSeamProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        // A 3-D view of its own: the frame system sends it message 49 as it draws.
        if (const FrameMsgGetClass* get = (const FrameMsgGetClass*)msg; get && get->styles)
            *get->styles |= FRAME_STYLE_MOUSE_NORMALIZED;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            DollSeams()[hdr->frameId].state = CrDollSeamState{0, 0, 0, 0, 14, 1};
            FrameSubscribe(hdr->frameId, FRAME_MSG_VIEWPORT);
            break;
        case FRAME_MSG_DESTROY: {
            auto it = DollSeams().find(hdr->frameId);
            if (it != DollSeams().end()) {
                delete it->second.draw;
                DollSeams().erase(it);
            }
            break;
        }
        case FRAME_MSG_VIEWPORT: {
            auto it = DollSeams().find(hdr->frameId);
            if (it != DollSeams().end())
                DollDraw(hdr->frameId, it->second, (const FrameMsgViewport*)msg);
            break;
        }
        case 70:
        case 71:
        case 73:
        case 77:
        case 82: {
            auto it = DollSeams().find(hdr->frameId);
            if (it == DollSeams().end())
                return 0;
            CrDollSeamState& doll = it->second.state;
            if (!it->second.draw)
                it->second.draw = new CrDollDraw();
            CrDollDraw& d = *it->second.draw;
            if (hdr->msgId == 70 && msg) {
                doll.pause = *(const float*)msg;
                d.pauseLeft = doll.pause > 0 ? doll.pause : 0;
            } else if (hdr->msgId == 71) {
                doll.appearance = (uint32_t)(uintptr_t)msg;
                ++doll.appearances;
                d.word = doll.appearance;
                d.stale = true;
            } else if (hdr->msgId == 73)
                doll.partMask = (int32_t)(intptr_t)msg;
            else if (hdr->msgId == 77 && msg) {
                doll.rotatable = ((const uint32_t*)msg)[0];
                doll.preset = ((const uint32_t*)msg)[2];
            } else if (hdr->msgId == 82 && msg)
                doll.preset = ((const uint32_t*)msg)[0];
            return 1;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

const CrDollSeamState* CrDollSeamGet(uint32_t frameId) {
    auto it = DollSeams().find(frameId);
    return it == DollSeams().end() ? nullptr : &it->second.state;
}

const void* CrDollSeamComposite(uint32_t frameId) {
    auto it = DollSeams().find(frameId);
    return it == DollSeams().end() || !it->second.draw ? nullptr : it->second.draw->composite;
}
