// CtlImg: the image control: one material shown through a window of texture
// coordinates in content layer 5, stretched, letterboxed or cropped to the frame.
//
// The paint remembers where the whole picture lies in the frame (the drawn rectangle,
// which extends beyond the frame when cropping), so points map between the frame and the
// picture as they were last shown. A picture without a natural size, or a frame without
// an area, is drawn stretched: the fit and crop styles would divide by zero. The texture
// window of the record is never changed by a paint, so repeated paints crop alike.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"

namespace {

constexpr uint32_t IMAGE_LAYER = 5;
constexpr uint32_t NOTIFY_HOVER = FRAME_NOTIFY_EX;
constexpr uint32_t NOTIFY_PRESS = FRAME_NOTIFY_EX + 1;
constexpr uint32_t NOTIFY_DRAG_END = FRAME_NOTIFY_EX + 2;

struct CtlImgRecord {
    FrameVec2 dims;
    FrameRect drawn; // where the whole picture lay at the last paint
    HGrMaterial material;
    FrameVec2 texSize;
    FrameVec2 texPos;
    TArray<CtlImgTexTransform> transforms{4};

    ~CtlImgRecord() { HandleCloseSafe(material); }
};

void SetPicture(CtlImgRecord* record, const CtlImgImage& image) {
    HGrMaterial old = record->material;
    record->material = image.material ? (HGrMaterial)HandleDuplicate(image.material) : nullptr;
    HandleCloseSafe(old);
    record->texSize = image.texSize;
    record->texPos = image.texPos;
    record->dims = image.dims;
}

// The quad, the drawn rectangle and the texture window of a paint of W x H.
struct Placement {
    FrameRect quad;
    FrameRect drawn;
    FrameVec2 texSize, texPos;
};

Placement Place(const CtlImgRecord& r, uint32_t styles, float W, float H) {
    Placement p = {{0, 0, W, H}, {0, 0, W, H}, r.texSize, r.texPos};
    const bool crop = styles & (CTL_IMG_STYLE_CROP_CENTER | CTL_IMG_STYLE_CROP_ORIGIN);
    if (!crop && !(styles & CTL_IMG_STYLE_FIT))
        return p;
    if (!(r.dims.x > 0 && r.dims.y > 0 && W > 0 && H > 0))
        return p; // no aspect ratio to keep: stretched
    const float a = W / H, b = r.dims.x / r.dims.y;
    if (!crop) {
        const FrameVec2 s = a <= b ? FrameVec2{1, a / b} : FrameVec2{b / a, 1};
        const float w = W * s.x, h = H * s.y;
        const float x = W / 2 * (1 - s.x), y = H / 2 * (1 - s.y);
        p.drawn = p.quad = FrameRect{x, y, x + w, y + h};
        return p;
    }
    const FrameVec2 s = a <= b ? FrameVec2{a / b, 1} : FrameVec2{1, b / a};
    const float w = W / s.x, h = H / s.y; // the picture covers the frame
    if (styles & CTL_IMG_STYLE_CROP_CENTER) {
        const float x = -(w - W) / 2, y = -(h - H) / 2;
        p.drawn = FrameRect{x, y, x + w, y + h};
        p.texPos.x += r.texSize.x * 0.5f * (1 - s.x);
        p.texPos.y += r.texSize.y * 0.5f * (1 - s.y);
    } else {
        p.drawn = FrameRect{0, 0, w, h};
    }
    p.texSize = FrameVec2{r.texSize.x * s.x, r.texSize.y * s.y};
    return p;
}

void Paint(CtlImgRecord* record, uint32_t frameId, uint32_t styles, const FrameMsgPaint* paint) {
    FrameRequestResize(frameId);
    const Placement p = Place(*record, styles, paint->width, paint->height);
    record->drawn = p.drawn;
    HGrModel model = nullptr;
    const float quad[4] = {p.quad.left, p.quad.bottom, p.quad.right, p.quad.top};
    FrameSetContentMaterial(frameId, quad, record->material, p.texSize, p.texPos, IMAGE_LAYER, &model);
    if (!model)
        return;
    for (const CtlImgTexTransform& t : record->transforms) {
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformMultiplyBasis(GR_TRANSFORM_TEXTURE, t.axes[0], t.axes[1], t.axes[2]);
        GrModelSetTextureTransform(model, t.slot);
    }
    HandleClose(model); // the layer keeps its own
}

bool DrawnIsValid(const FrameRect& r) {
    if (r.right >= r.left && r.top >= r.bottom)
        return true;
    ErrAssertFailed("MathRectIsValid", __FILE__, __LINE__);
    return false;
}

} // namespace

// The notifications both image controls send once their creator gave them mouse flags.
int32_t CtlImgNotifyMouse(const FrameMsgHdr* hdr, void* msg) {
    switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN:
            FrameNotifyParent(hdr->frameId, NOTIFY_PRESS, msg, nullptr);
            return 1;
        case FRAME_MSG_MOUSE_HOVER:
            FrameNotifyParent(hdr->frameId, NOTIFY_HOVER, msg, nullptr);
            return 1;
        case FRAME_MSG_DRAG_END:
            FrameNotifyParent(hdr->frameId, NOTIFY_DRAG_END, msg, nullptr);
            return 1;
        default:
            return 0;
    }
}

int32_t CtlImgProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0; // the class messages: a root class names no base
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CtlImgRecord* record = new CtlImgRecord();
            *hdr->param = record;
            FrameSetMouseFlags(frameId, 0, MOUSE_FLAGS_ALL);
            if (const CtlImgImage* image = *(const CtlImgImage* const*)msg) {
                SetPicture(record, *image);
                FrameInvalidateContent(frameId);
                FrameRequestResize(frameId);
            }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<CtlImgRecord>(hdr, "obj");
            return 0;
        default:
            break;
    }
    if (CtlImgNotifyMouse(hdr, msg))
        return 0;
    const bool ours =
        hdr->msgId == FRAME_MSG_PAINT || hdr->msgId == FRAME_MSG_CALC_SIZE || (hdr->msgId >= 70 && hdr->msgId <= 73);
    if (!ours)
        return 0;
    CtlImgRecord* record = CtlRecord<CtlImgRecord>(hdr, "obj");
    if (!record)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (record->material && (paint->layers & (1u << IMAGE_LAYER)))
                Paint(record, frameId, hdr->styles, paint);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            FrameVec2 d = record->dims;
            if (size->maxDims.x < d.x && d.x > 0) {
                d.y *= size->maxDims.x / d.x;
                d.x = size->maxDims.x;
            }
            if (size->maxDims.y < d.y && d.y > 0) {
                d.x *= size->maxDims.y / d.y;
                d.y = size->maxDims.y;
            }
            if (size->answer)
                *size->answer = d;
            break;
        }
        case 70: { // picture point to frame point
            const CtlImgMapPoint* map = (const CtlImgMapPoint*)msg;
            const FrameRect& r = record->drawn;
            if (!map || !map->point || !DrawnIsValid(r))
                break;
            *map->point = FrameVec2{r.left + map->x * (r.right - r.left), r.bottom + (1 - map->y) * (r.top - r.bottom)};
            break;
        }
        case 71: { // frame point to picture point
            const CtlImgMapPoint* map = (const CtlImgMapPoint*)msg;
            const FrameRect& r = record->drawn;
            if (!map || !map->point || !DrawnIsValid(r))
                break;
            const float w = r.right - r.left, h = r.top - r.bottom;
            *map->point =
                (w > 0 && h > 0) ? FrameVec2{(map->x - r.left) / w, 1 - (map->y - r.bottom) / h} : FrameVec2{0, 0};
            break;
        }
        case 72: {
            const CtlImgImage* image = (const CtlImgImage*)msg;
            ASSERTMSG(image, "prop");
            if (!image)
                break;
            SetPicture(record, *image);
            FrameInvalidateContent(frameId);
            FrameRequestResize(frameId);
            break;
        }
        case 73: {
            const CtlImgTexTransforms* list = (const CtlImgTexTransforms*)msg;
            ArrayClear(&record->transforms);
            if (list && list->count && list->transforms)
                ArrayAppend(&record->transforms, list->transforms, list->count);
            FrameInvalidateContent(frameId);
            break;
        }
        default:
            break;
    }
    return 0;
}

void CtlImgSetImage(uint32_t frameId, HGrMaterial material, FrameVec2 dims, FrameVec2 texSize, FrameVec2 texPos) {
    CtlImgImage image = {material, texSize, texPos, dims};
    FrameSendMessage(frameId, 72, &image, nullptr);
}
