// UiCtlDropList: the game's drop list and its popup (see UiCtlSkin.h). The field shows
// whether the list is open, enabled or disabled, and glows under the pointer; the popup
// is a skinned list on a panel, placed by the offsets of the popup record so that its
// panel lines up with the field's art.
#include "Game/Ui/Controls/UiCtlSkinLocal.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlBtn.h"

using namespace UiCtlSkinLocal;

namespace {

// Dresses the engine's drop list in the game's art. The field class takes over the painting, the
// border and the text colour from its base, and answers the popup request with the second class,
// which paints a panel behind the skinned list. Enable and hover changes only mark the field for
// repaint. The painting asks the frame afresh whether it is open, enabled or under the pointer, so
// neither class keeps state of its own.
constexpr ImgDims FIELD_ART = {128, 32};
constexpr ImgDims POPUP_ART = {32, 32};
constexpr ImgDims GLOW_ART = {32, 32};
constexpr uint32_t GLOW_OP = 14;
constexpr uint32_t GLOW_MODEL_FLAG = 0x100000;
constexpr float GLOW_INSET = 3;
constexpr uint32_t MSG_POPUP = 75, MSG_FIELD_TEXT = 84;
constexpr uint32_t FIELD_LAYOUT_FLAGS = 4, FIELD_FONT_FLAGS = 0x10;

// The field art covers the whole rect, then the glow follows on the same layer, pulled in by 3 on
// each side: a rect {0, 0, 128, 32} glows in {3, 3, 125, 29}. Only the field art hands its model
// back through modelOut.
void DrawField(uint32_t frameId, const FrameMsgContent* content) {
    const uint32_t art = UiCtlDropListArt(CtlDropListIsOpen(frameId), FrameIsEnabled(frameId));
    Sliced(frameId, content->rect, art, FIELD_ART, content->layer, content->modelOut);
    if (FrameHasMouseFocus(frameId)) {
        const float* r = content->rect;
        const float glow[4] = {r[0] + GLOW_INSET, r[1] + GLOW_INSET, r[2] - GLOW_INSET, r[3] - GLOW_INSET};
        Whole(frameId, glow, UI_BTN_ART_GLOW, GLOW_ART, GLOW_OP, GLOW_MODEL_FLAG, content->layer, nullptr);
    }
}

} // namespace

// Open wins over disabled: an open list shows the open art whatever its enabled state.
uint32_t UiCtlDropListArt(bool open, bool enabled) {
    if (open)
        return UI_DROPLIST_ART_OPEN;
    return enabled ? UI_DROPLIST_ART : UI_DROPLIST_ART_DISABLED;
}

int32_t UiCtlDropListProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlDropListProc;
            return 0;
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            if (frameId && content && content->kind == 0) {
                DrawField(frameId, content);
                return 0;
            }
            break;
        }
        // In the order left, bottom, right, top: 50 units of width and 20 of height go to the
        // border, the widest part on the right.
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{14, 9, 36, 11};
            return 0;
        // The art depends on both states, hence the repaint; the break lets the base class handle
        // the message too.
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_HOVER:
            if (frameId)
                FrameInvalidateContent(frameId);
            break;
        case MSG_POPUP:
            if (result)
                *(CtlDropListPopup*)result = CtlDropListPopup{UiCtlDropListPopupProc, 4, -4, 5, -5};
            return 0;
        case MSG_FIELD_TEXT:
            if (frameId)
                Text(frameId, (const FrameMsgText*)msg, FrameIsEnabled(frameId) ? UI_SKIN_WHITE : UI_SKIN_GREY,
                     FIELD_LAYOUT_FLAGS, FIELD_FONT_FLAGS);
            return 0;
        default:
            break;
    }
    // Requests that need no frame, such as the one for the base class, are answered above; with
    // frame id 0 nothing goes on to the base.
    return frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t UiCtlDropListPopupProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = UiCtlListProc;
            return 0;
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            if (frameId && content && content->kind == 0) {
                Sliced(frameId, content->rect, UI_DROPLIST_ART_POPUP, POPUP_ART, content->layer, content->modelOut);
                return 0;
            }
            break;
        }
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{4, 4, 4, 2};
            return 0;
        default:
            break;
    }
    return frameId ? FrameDefProc(hdr, msg, result) : 0;
}
