// CtlImageList: the image-list control: one image of an image list, by index, drawn
// over the whole client rectangle in content layer 5.
//
// The control holds one reference to its list; an index of -1 shows nothing. Every
// message goes on down the chain after the control has handled it.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/Img.h"

namespace {

constexpr uint32_t IMAGE_LAYER = 5;
constexpr uint32_t IMAGE_LAYER_MASK = 1u << IMAGE_LAYER;
constexpr uint32_t NO_IMAGE = 0xFFFFFFFF;

struct CtlImageListRecord {
    uint32_t frameId;
    HFrameImageList imageList; // one reference, or null
    uint32_t imageIndex;

    // Closes the one reference the record owns. A record that never got a list has null here, as
    // does the first SetList.
    ~CtlImageListRecord() { HandleCloseSafe(imageList); }
};

void SetList(CtlImageListRecord* record, const CtlImageListImage& image) {
    HFrameImageList old = record->imageList;
    // The new reference is taken before the old one is closed. If the caller sets the list the
    // control already holds, and the control's reference is the last, closing first would destroy
    // the list just before it is duplicated.
    record->imageList = (HFrameImageList)HandleDuplicate(image.imageList);
    HandleCloseSafe(old);
    record->imageIndex = image.imageIndex;
}

void Handle(CtlImageListRecord* record, const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            const float rect[4] = {0, 0, paint->width, paint->height};
            // The engine asks for layers by bit, so layer 5 is bit value 32. A paint for other
            // layers must not add the image again.
            if (record->imageList && record->imageIndex != NO_IMAGE && (paint->layers & IMAGE_LAYER_MASK))
                FrameSetContentImage(frameId, rect, record->imageList, record->imageIndex, IMAGE_LAYER, nullptr);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            FrameVec2 dims = {0, 0};
            if (record->imageList && record->imageIndex != NO_IMAGE) {
                // The size comes from the list and not from the index, so switching between images
                // of one list leaves the wanted size as it was. With nothing to show the control
                // asks for 0 by 0.
                const ImgDims d = FrameImageListGetImageDims(record->imageList);
                dims = FrameVec2{(float)d.x, (float)d.y};
            }
            if (size->answer)
                *size->answer = dims;
            break;
        }
        case 70: {
            CtlImageListImage* image = (CtlImageListImage*)result;
            ASSERTMSG(image, "image");
            if (!image)
                break;
            // The caller gets a reference of its own and has to close it; the control's reference
            // stays.
            image->imageList = record->imageList ? (HFrameImageList)HandleDuplicate(record->imageList) : nullptr;
            image->imageIndex = record->imageIndex;
            break;
        }
        case 71:
            ASSERTMSG(result, "imageIndex");
            if (result)
                *(uint32_t*)result = record->imageIndex;
            break;
        case 72:
            ASSERTMSG(record->imageList, "m_imageList");
            if (!record->imageList)
                break;
            // Only the index changes, and only while a list is held. Passing 0xFFFFFFFF keeps the
            // list but leaves nothing to draw.
            record->imageIndex = (uint32_t)(uintptr_t)msg;
            FrameInvalidateContentLayers(frameId, IMAGE_LAYER_MASK);
            break;
        case 73: {
            const CtlImageListImage* image = (const CtlImageListImage*)msg;
            ASSERTMSG(image && image->imageList, "image.imageList");
            // A null list is refused and the current image stays, so this message cannot be used
            // to clear the control.
            if (!image || !image->imageList)
                break;
            SetList(record, *image);
            FrameInvalidateContentLayers(frameId, IMAGE_LAYER_MASK);
            break;
        }
        default:
            CtlImgNotifyMouse(hdr, msg);
            break;
    }
}

} // namespace

int32_t CtlImageListProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0; // the class messages: a root class names no base
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (!CtlRecordSlotFree(hdr, "!obj"))
                return 0;
            // Starts with no list and no index, the state in which painting and measuring treat
            // the control as blank.
            CtlImageListRecord* record = new CtlImageListRecord{frameId, nullptr, NO_IMAGE};
            *hdr->param = record;
            FrameSetMouseFlags(frameId, 0, MOUSE_FLAGS_ALL);
            // On creation the message points at the creation parameter, which is itself a pointer.
            // A null one is allowed and makes a blank control to be filled later through message
            // 73.
            if (const CtlImageListImage* image = *(const CtlImageListImage* const*)msg) {
                ASSERTMSG(image->imageList, "image.imageList");
                if (image->imageList) {
                    SetList(record, *image);
                    FrameInvalidateContentLayers(frameId, IMAGE_LAYER_MASK);
                }
            }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<CtlImageListRecord>(hdr, "obj");
            return 0;
        default:
            break;
    }
    // The record is looked up only for messages that Handle deals with. A case added there has to
    // be added here too, or it is never reached.
    const bool ours = hdr->msgId == FRAME_MSG_PAINT || hdr->msgId == FRAME_MSG_CALC_SIZE ||
                      hdr->msgId == FRAME_MSG_MOUSE_DOWN || hdr->msgId == FRAME_MSG_MOUSE_HOVER ||
                      hdr->msgId == FRAME_MSG_DRAG_END || (hdr->msgId >= 70 && hdr->msgId <= 73);
    if (ours)
        if (CtlImageListRecord* record = CtlRecord<CtlImageListRecord>(hdr, "obj"))
            Handle(record, hdr, msg, result);
    return FrameDefProc(hdr, msg, result);
}

void CtlImageListGetImage(uint32_t frameId, HFrameImageList* imageList, uint32_t* imageIndex) {
    CtlImageListImage image = {nullptr, NO_IMAGE};
    FrameSendMessage(frameId, 70, nullptr, &image);
    // Message 70 hands over a reference. It passes to the caller when the caller wants the list;
    // otherwise it is closed here, or it would leak.
    if (imageList)
        *imageList = image.imageList;
    else
        HandleCloseSafe(image.imageList);
    if (imageIndex)
        *imageIndex = image.imageIndex;
}

void CtlImageListSetImage(uint32_t frameId, HFrameImageList imageList, uint32_t imageIndex) {
    // The caller keeps its own reference, since SetList takes a separate one for the control.
    CtlImageListImage image = {imageList, imageIndex};
    FrameSendMessage(frameId, 73, &image, nullptr);
}
