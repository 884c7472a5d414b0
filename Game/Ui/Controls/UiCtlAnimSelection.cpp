// UiCtlAnimSelection: the animated selection frame (see UiCtlAnimSelection.h).
//
// The outline is one model built once in the unit square and scaled to the frame when
// it paints, so a frame that grows or moves needs no new geometry: two closed bands
// between the square and the square inset by the band width, one drawn from each half
// of the dash art, the second over the first. Running is only a texture shift along the
// bands; the offset wraps at one round so it never loses precision however long the
// frame lives.
#include "Game/Ui/Controls/UiCtlAnimSelection.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"

#include <cmath>

namespace {

constexpr uint32_t kSelTimer = 0;
constexpr float kSelTimerSeconds = 0.01666f;
constexpr float kSelBandThin = 4.0f / 77.0f, kSelBandWide = 10.0f / 77.0f;
constexpr float kSelSpeedThin = 0.2f, kSelSpeedWide = 0.5f;
constexpr uint32_t kSelContentLayer = 9;
// The bands' layer flags: v clamped, u wrapping so the dashes run round; only the band
// drawn over has its texture follow the transform, so the rim under it stands still.
constexpr uint32_t kSelLayerUnder = 0x31A, kSelLayerOver = 0x31A | GR_TEXFLAG_TRANSFORM;
constexpr uint32_t kSelMaterialFlags = 0x3E0; // as the frames' own art
constexpr uint32_t kSelTexOp = GR_TEXOP_BLEND_TEXTURE_ALPHA;
constexpr unsigned kSelStripVertices = 10;
// Private message of the class: the record, for the offset getter.
constexpr uint32_t kSelMsgRecord = 0x7FFF0002;

struct SelVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

struct UiAnimSelection {
    uint32_t frameId = 0;
    float offset = 0;
    float speed = kSelSpeedWide;
    HGrModel outline = nullptr;
};

// One band: outer and inner corner in turn around the square, u a quarter per side,
// v from v0 at the outer edge to v1 at the inner.
HGrGeoset SelBand(float inset, float v0, float v1) {
    const float corners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const float inner[5][2] = {{inset, inset}, {1 - inset, inset}, {1 - inset, 1 - inset}, {inset, 1 - inset},
                               {inset, inset}};
    SelVertex vertices[kSelStripVertices];
    for (unsigned k = 0; k < 5; ++k) {
        const float u = 0.25f * (float)k;
        vertices[2 * k] = SelVertex{{corners[k][0], corners[k][1], 0}, {0, 0, -1}, {u, v0}};
        vertices[2 * k + 1] = SelVertex{{inner[k][0], inner[k][1], 0}, {0, 0, -1}, {u, v1}};
    }
    uint16_t indices[(kSelStripVertices - 2) * 3];
    unsigned n = 0;
    for (uint16_t i = 0; i + 2u < kSelStripVertices; ++i) {
        indices[n++] = i;
        indices[n++] = (uint16_t)(i + 1);
        indices[n++] = (uint16_t)(i + 2);
    }
    return GrGeosetCreate(kSelStripVertices, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, vertices, n, indices,
                          0);
}

HGrMaterial SelMaterial(HGrTexture texture, uint32_t layerFlags) {
    const uint32_t op = kSelTexOp;
    const int32_t transformSlot = 0;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr,
                            layerFlags & GR_TEXFLAG_TRANSFORM ? &transformSlot : nullptr, kSelMaterialFlags,
                            GR_SORT_DEFAULT);
}

HGrModel SelBuildOutline(float inset) {
    char16_t path[8];
    FileIdToPath(path, UI_ANIM_SELECTION_ART);
    HGrTexture texture = GrTextureCreateFromFile(path, GR_TEXTURE_NO_MIPS | GR_TEXTURE_FULL_DETAIL); // as all UI art
    if (!texture)
        return nullptr;
    HGrGeoset bands[2] = {SelBand(inset, 0.5f, 1.0f), SelBand(inset, 0.0f, 0.5f)};
    HGrMaterial materials[2] = {SelMaterial(texture, kSelLayerUnder), SelMaterial(texture, kSelLayerOver)};
    HandleClose(texture);
    HGrModel model = nullptr;
    if (bands[0] && bands[1] && materials[0] && materials[1]) {
        const void* geometry[2] = {bands[0], bands[1]};
        model = GrModelCreate(2, geometry, materials, nullptr, nullptr);
    }
    for (unsigned i = 0; i < 2; ++i) {
        HandleCloseSafe(bands[i]);
        HandleCloseSafe(materials[i]);
    }
    return model;
}

void SelShift(UiAnimSelection* s) {
    if (!s->outline)
        return;
    const float shift[3] = {-s->offset, 0, 0};
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, shift);
    GrModelSetTextureTransform(s->outline, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

void SelPaint(const UiAnimSelection* s, const FrameMsgPaint* paint) {
    if (!s->outline || !(paint->layers & (1u << kSelContentLayer)))
        return;
    const float scale[3] = {paint->width, paint->height, 1};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformScale3(GR_TRANSFORM_WORLD, scale);
    FrameSetContentModels(s->frameId, 1, &s->outline, kSelContentLayer);
    FrameSetContentModelTransform(s->frameId, s->outline);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

UiAnimSelection* SelOf(uint32_t frameId) {
    if (!frameId || !FrameHasClass(frameId, UiCtlAnimSelectionProc))
        return nullptr;
    UiAnimSelection* found = nullptr;
    FrameSendMessage(frameId, kSelMsgRecord, &found, nullptr);
    return found;
}

} // namespace

int32_t UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, msg, result);
    UiAnimSelection* s = (UiAnimSelection*)*hdr->param;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!s, "!obj");
            if (s)
                break;
            s = new UiAnimSelection();
            *hdr->param = s;
            s->frameId = hdr->frameId;
            const bool thin = (hdr->styles & UI_ANIM_SELECTION_STYLE_THIN) != 0;
            s->speed = thin ? kSelSpeedThin : kSelSpeedWide;
            s->outline = SelBuildOutline(thin ? kSelBandThin : kSelBandWide);
            SelShift(s);
            FrameSetTimer(hdr->frameId, kSelTimer, kSelTimerSeconds);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (s) {
                HandleCloseSafe(s->outline);
                delete s;
                *hdr->param = nullptr;
            }
            break;
        case FRAME_MSG_TIMER:
            if (s) {
                const FrameMsgTimer* timer = (const FrameMsgTimer*)msg;
                FrameSetTimer(hdr->frameId, kSelTimer, kSelTimerSeconds);
                const float elapsed = timer ? timer->elapsed : 0;
                s->offset = std::fmod(s->offset + s->speed * elapsed, 1.0f);
                if (s->offset < 0)
                    s->offset += 1;
                SelShift(s);
                FrameInvalidateContent(hdr->frameId);
            }
            return 1;
        case FRAME_MSG_PAINT:
            if (s && msg)
                SelPaint(s, (const FrameMsgPaint*)msg);
            break;
        case kSelMsgRecord: // the record, for the offset getter
            if (msg)
                *(UiAnimSelection**)msg = s;
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

float UiCtlAnimSelectionOffset(uint32_t frameId) {
    const UiAnimSelection* s = SelOf(frameId);
    return s ? s->offset : 0;
}
