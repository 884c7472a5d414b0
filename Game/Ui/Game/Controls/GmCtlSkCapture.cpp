// GmCtlSkCapture: the flash over a skill icon when a skill is captured: a textured star
// drawn three times over, turning and shrinking for three seconds while it brightens,
// holds and fades; then the flash destroys its own frame.
//
// Guarantees: the flash runs on the frame system's rendered-frame message, so it keeps
// time with what is drawn; it lasts three seconds whatever the frame rate, and its
// texture, geoset, material and models are released with the frame.
#include "Game/Ui/Game/Controls/GmCtlSkCapture.h"
#include "Game/Ui/Game/Controls/GmCtlSkImageEffect.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"

#include <algorithm>
#include <cmath>

namespace GmCtlSkCaptureLocal {

constexpr uint32_t FLASH_ART = 85012;
constexpr uint32_t FLASH_TEXTURE_FLAGS = 48;
constexpr uint32_t FLASH_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t FLASH_MODEL_CATEGORY = 6;
constexpr uint32_t FLASH_CONTENT_LAYER = 4;
constexpr float PI = 3.14159265358979f;
constexpr float ICON_SHARE = 0.8f;

struct CaptureRecord {
    float elapsed;
    uint32_t frameId;
    HGrModel model[GM_CTL_SK_CAPTURE_INSTANCES];
    HGrTexture texture;
    HGrGeoset geoset;
    HGrMaterial material;
};

void Release(CaptureRecord* self) {
    for (HGrModel& model : self->model) {
        HandleCloseSafe(model);
        model = nullptr;
    }
    HandleCloseSafe(self->material);
    HandleCloseSafe(self->geoset);
    HandleCloseSafe(self->texture);
    self->material = nullptr;
    self->geoset = nullptr;
    self->texture = nullptr;
}

void Build(CaptureRecord* self) {
    char16_t path[16];
    FileIdToPath(path, FLASH_ART);
    self->texture = GrTextureCreateFromFile(path, FLASH_TEXTURE_FLAGS);
    GmCtlSkCaptureVertex vertices[GM_CTL_SK_CAPTURE_VERTICES];
    uint16_t indices[GM_CTL_SK_CAPTURE_INDICES];
    GmCtlSkCaptureBuildGeoset(vertices, indices);
    self->geoset = GrGeosetCreate(GM_CTL_SK_CAPTURE_VERTICES, GM_CTL_SK_CAPTURE_FVF, vertices,
                                  GM_CTL_SK_CAPTURE_INDICES, indices, 0);
    const uint32_t texOp = 0;
    self->material = GrMaterialCreate(1, &self->texture, &texOp, nullptr, nullptr, nullptr, FLASH_MATERIAL_FLAGS, 0);
    if (!self->geoset || !self->material)
        return;
    const void* geometry = self->geoset;
    for (HGrModel& model : self->model) {
        model = GrModelCreate(1, &geometry, &self->material, nullptr, nullptr);
        if (model)
            GrModelSetCategory(model, FLASH_MODEL_CATEGORY);
    }
}

// Each instance turned about the axis out of the screen and scaled about the icon's centre.
void Place(CaptureRecord* self, const FrameRect& rect) {
    GmCtlSkCaptureInstance instances[GM_CTL_SK_CAPTURE_INSTANCES];
    GmCtlSkCaptureGetInstances(self->elapsed, instances);
    const float size = ICON_SHARE * ((rect.right - rect.left) + (rect.top - rect.bottom)) / 2;
    const float centre[3] = {(rect.left + rect.right) / 2, (rect.bottom + rect.top) / 2, 0};
    const float axis[3] = {0, 0, 1};
    const uint8_t grey = (uint8_t)std::lround(GmCtlSkCaptureBrightness(self->elapsed) * 255);
    const uint32_t color = (uint32_t)grey * 0x01010101u;
    for (unsigned i = 0; i < GM_CTL_SK_CAPTURE_INSTANCES; ++i) {
        if (!self->model[i])
            continue;
        GrModelSetColor(self->model[i], &color);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, centre);
        GrTransformRotate(GR_TRANSFORM_WORLD, instances[i].angle, axis);
        GrTransformScale(GR_TRANSFORM_WORLD, size * instances[i].scale);
        GrModelSetTransform(self->model[i], 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
}

} // namespace GmCtlSkCaptureLocal

using namespace GmCtlSkCaptureLocal;

void GmCtlSkCaptureBuildGeoset(GmCtlSkCaptureVertex vertices[GM_CTL_SK_CAPTURE_VERTICES],
                               uint16_t indices[GM_CTL_SK_CAPTURE_INDICES]) {
    // The centre, then eight points alternating long and short around it; the texture is
    // laid over the star as over its bounding square, so the star shows the art's middle.
    vertices[0] = {0, 0, 0, 0.5f, 0.5f};
    for (unsigned k = 0; k < 8; ++k) {
        const float angle = 2 * PI * (float)k / 8;
        const float r = k % 2 ? 0.2f : 0.5f;
        const float x = r * std::cos(angle), y = r * std::sin(angle);
        vertices[1 + k] = {x, y, 0, 0.5f + x, 0.5f - y};
    }
    for (unsigned k = 0; k < 8; ++k) {
        indices[3 * k] = 0;
        indices[3 * k + 1] = (uint16_t)(1 + k);
        indices[3 * k + 2] = (uint16_t)(1 + (k + 1) % 8);
    }
}

void GmCtlSkCaptureGetInstances(float seconds, GmCtlSkCaptureInstance out[GM_CTL_SK_CAPTURE_INSTANCES]) {
    const float p = std::min(std::max(seconds, 0.0f) / GM_CTL_SK_CAPTURE_SECONDS, 1.0f);
    out[0] = {PI * p, 1 - p / 4};
    out[1] = {-3 * PI * p / 5, 1};
    out[2] = {0, 1.5f * (0.5f + 0.5f * (1 - p))};
}

int32_t GmCtlSkCaptureProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    CaptureRecord* self = hdr->frameId && hdr->param ? (CaptureRecord*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (hdr->param) {
                ASSERTMSG(!*hdr->param, "!*hdr.param");
                self = new CaptureRecord();
                self->frameId = hdr->frameId;
                *hdr->param = self;
                Build(self);
                FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
                FrameSubscribe(hdr->frameId, FRAME_MSG_RENDERED);
            }
            break;
        case FRAME_MSG_DESTROY:
            if (self) {
                Release(self);
                delete self;
                *hdr->param = nullptr;
            }
            break;
        case FRAME_MSG_RENDERED:
            if (self && msg) {
                self->elapsed += ((const FrameMsgRendered*)msg)->renderElapsed;
                if (self->elapsed > GM_CTL_SK_CAPTURE_SECONDS) {
                    FrameUnsubscribe(hdr->frameId, FRAME_MSG_RENDERED);
                    FrameDestroy(hdr->frameId);
                    return 0;
                }
                FrameInvalidateContentLayers(hdr->frameId, 1u << FLASH_CONTENT_LAYER);
            }
            return 0;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (self && paint && (paint->layers & (1u << FLASH_CONTENT_LAYER))) {
                Place(self, paint->frameRect);
                unsigned count = 0;
                HGrModel models[GM_CTL_SK_CAPTURE_INSTANCES];
                for (HGrModel model : self->model)
                    if (model)
                        models[count++] = model;
                if (count)
                    FrameSetContentModels(hdr->frameId, count, models, FLASH_CONTENT_LAYER);
            }
            break;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
