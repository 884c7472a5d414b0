// GmOwnerSeamsItem: STAND-IN for the item image, the row selection and the item tooltip
// of the item windows (see GmOwnerSeams.h): frames that record what the vendor rows send
// them and pass everything on. Until the real item image is built, the image shows a flat
// square of a colour picked by the item (darker for an item in use) and the selection a
// flat band behind a selected row, so the windows that hold them can be looked at.
#include "Game/Ui/Game/GmOwnerSeams.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"

#include <cstdio>

namespace {

// The user word of an image: the item id, and the in-use mark of icon state 66.
constexpr uint32_t IMAGE_ITEM_MASK = 0x7FFFFFFF, IMAGE_IN_USE = 0x80000000;
constexpr uint32_t ICON_STATE_IN_USE = 66;
constexpr uint32_t SELECTION_COLOUR = 0xFF3A5A8C;

int32_t ItemSeamRecord(const char* owner, const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId >= 70 && hdr->msgId <= 75) {
        char name[48];
        snprintf(name, sizeof(name), "%s.%u", owner, hdr->msgId);
        const uint32_t value = hdr->msgId == 75 ? (msg ? ((const uint32_t*)msg)[1] : 0) : (uint32_t)(uintptr_t)msg;
        GmOwnerSeamRecord(name, value);
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

void FlatQuad(uint32_t frame, const FrameRect& r, uint32_t colour) {
    if (r.right <= r.left || r.top <= r.bottom)
        return;
    HGrMaterial fill = GrBuildSolidMaterial(colour, 0x3E0, 0);
    if (!fill)
        return;
    const float rect[4] = {r.left, r.bottom, r.right, r.top};
    FrameSetContentMaterial(frame, rect, fill, FrameVec2{1, 1}, FrameVec2{0, 0}, 0, nullptr);
    HandleClose(fill);
}

// Neighbouring item ids get colours far apart.
uint32_t ItemColour(uint32_t itemId, bool inUse) {
    static const uint32_t s_colours[8] = {0xD04030, 0x40A040, 0x4060D0, 0xD0A030,
                                          0x9040B0, 0x30A0A0, 0xC06090, 0x808080};
    uint32_t rgb = s_colours[itemId % 8];
    if (inUse)
        rgb = (rgb >> 1) & 0x7F7F7F;
    return 0xFF000000 | rgb;
}

void SetImageWord(uint32_t frame, uint32_t word) {
    if (FrameGetUserValue(frame) == word)
        return;
    FrameSetUserValue(frame, word);
    FrameInvalidateContent(frame);
}

} // namespace

int32_t GmCtlItemImageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId) {
        const uint32_t frame = hdr->frameId, word = FrameGetUserValue(frame);
        switch (hdr->msgId) {
            case 73:
                SetImageWord(frame, (word & IMAGE_ITEM_MASK) |
                                        ((uint32_t)(uintptr_t)msg == ICON_STATE_IN_USE ? IMAGE_IN_USE : 0));
                break;
            case 75:
                SetImageWord(frame, (word & IMAGE_IN_USE) | ((msg ? ((const uint32_t*)msg)[1] : 0) & IMAGE_ITEM_MASK));
                break;
            case FRAME_MSG_PAINT: {
                const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
                if (paint && (paint->layers & 1) && (word & IMAGE_ITEM_MASK))
                    FlatQuad(frame, paint->frameRect, ItemColour(word & IMAGE_ITEM_MASK, (word & IMAGE_IN_USE) != 0));
                break;
            }
            default:
                break;
        }
    }
    return ItemSeamRecord("GmCtlItemImage", hdr, msg, result);
}

int32_t GmCtlSelectionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId) {
        const uint32_t frame = hdr->frameId;
        if (hdr->msgId == 71) {
            SetImageWord(frame, (uint32_t)(uintptr_t)msg ? 1 : 0);
        } else if (hdr->msgId == FRAME_MSG_PAINT) {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (paint && (paint->layers & 1) && FrameGetUserValue(frame))
                FlatQuad(frame, paint->frameRect, SELECTION_COLOUR);
        }
    }
    return ItemSeamRecord("GmCtlSelection", hdr, msg, result);
}

int32_t GmTipItemProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE && msg && *(const uint32_t* const*)msg)
        GmOwnerSeamRecord("GmTipItem", (*(const uint32_t* const*)msg)[0]);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
