// UiCtlLabelEdit: the labelled edit box (see UiCtlEdit.h). A controller bound to the
// frame keeps nothing but the binding; the two children are found by their codes, so a
// message that comes while one is missing reaches nothing.
#include "Game/Ui/Controls/UiCtlEdit.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

#include <algorithm>

namespace {

constexpr uint32_t CHILD_STYLES = (uint32_t)FRAME_STYLE_PARENT_RELAYOUT | (uint32_t)FRAME_STYLE_PARENT_RESIZE;
constexpr uint32_t LABEL_FONT_FLAGS = 16;
constexpr uint32_t MSG_LABEL_FONT_FLAGS = 80, MSG_LABEL_COLOR = 78;
constexpr uint32_t MSG_FIRST_EDIT = 70, MSG_LAST_EDIT = 81, MSG_LABEL_SIZE = 82, MSG_SET_LABEL_COLOR = 83;
constexpr uint32_t NOTIFY_FIRST = 6, NOTIFY_LAST = 11;

class CUiCtlLabelEdit final : public CCtlInstance {};

uint32_t Edit(uint32_t frameId) {
    return FrameGetChild(frameId, UI_LABEL_EDIT_CHILD_EDIT);
}

uint32_t Label(uint32_t frameId) {
    return FrameGetChild(frameId, UI_LABEL_EDIT_CHILD_LABEL);
}

void Create(const FrameMsgHdr* hdr, const void* msg) {
    if (!CtlInstanceCreate<CUiCtlLabelEdit>(hdr))
        return;
    // Without a record the edit box has no styles of its own and the label no text.
    const UiCtlLabelEditCreate* create = msg ? *(const UiCtlLabelEditCreate* const*)msg : nullptr;
    const uint32_t frameId = hdr->frameId;
    const uint32_t editStyles = create ? create->editStyles : 0;
    FrameCreate(frameId, editStyles | CHILD_STYLES, UI_LABEL_EDIT_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
    const uint32_t label = FrameCreate(frameId, CHILD_STYLES, UI_LABEL_EDIT_CHILD_LABEL, CtlTextMlProc,
                                       create ? (void*)create->label : nullptr, nullptr);
    if (label) {
        CtlSendMsg80Value(label, LABEL_FONT_FLAGS);
        FrameSetMouseFlags(label, 0, 0xFFFFFFFF);
    }
}

// The label at its fit size against the left edge, its top lowered so that it stands
// centred against the edit box; half a font height of gap; the edit box at its fit
// height against the top, over the rest of the width.
void Place(uint32_t frameId, const FrameMsgSize* size) {
    const uint32_t edit = Edit(frameId), label = Label(frameId);
    FrameRect margins = {0, 0, size->width, size->height};
    const FrameVec2 room = {size->width, size->height};
    const float editHeight = edit ? FrameCalcFitDims(edit, room).y : 0;
    if (label) {
        const float labelHeight = FrameCalcFitDims(label, room).y;
        FrameRect labelMargins = margins;
        // A label taller than the edit box stays at the top rather than above the frame.
        labelMargins.top -= std::max(0.0f, (editHeight - labelHeight) / 2);
        FrameMarginsParams params = {};
        FrameSetMargins(label, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_H, &labelMargins,
                        &params);
        margins.left = labelMargins.left;
        FrameMarginsInset(FrameGetFontHeight(frameId) / 2, FRAME_MARGINS_LEFT, &margins);
    }
    if (edit) {
        FrameMarginsParams params = {};
        params.inputMask = FrameMarginsParams::INPUT_HEIGHT;
        params.height = std::min(editHeight, size->height);
        FrameSetMargins(edit, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H, &margins, &params);
    }
}

void Measure(uint32_t frameId, const FrameMsgCalcSize* calc) {
    if (!calc->answer)
        return;
    float height = 0;
    for (const uint32_t child : {Edit(frameId), Label(frameId)})
        if (child)
            height = std::max(height, FrameCalcFitDims(child, calc->maxDims).y);
    *calc->answer = FrameVec2{calc->maxDims.x, height};
}

} // namespace

int32_t UiCtlLabelEditProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0; // no base, no class resources
    if (hdr->msgId >= MSG_FIRST_EDIT && hdr->msgId <= MSG_LAST_EDIT) {
        const uint32_t edit = Edit(frameId);
        return edit ? FrameSendMessage(edit, hdr->msgId, msg, result) : 0;
    }
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            Create(hdr, msg);
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CUiCtlLabelEdit>(hdr);
            break;
        case FRAME_MSG_ENABLE:
            if (const uint32_t edit = Edit(frameId))
                FrameEnable(edit, msg != nullptr);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (notify && notify->childId && notify->childId == Edit(frameId) && notify->notifyId >= NOTIFY_FIRST &&
                notify->notifyId <= NOTIFY_LAST) {
                FrameNotifyParent(frameId, notify->notifyId, notify->notifyData, notify->notifyParam);
                return 0;
            }
            break;
        }
        case FRAME_MSG_SIZE:
            if (msg)
                Place(frameId, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            if (msg) {
                Measure(frameId, (const FrameMsgCalcSize*)msg);
                return 0;
            }
            break;
        case MSG_LABEL_SIZE:
            if (const uint32_t label = Label(frameId); label && result)
                *(FrameVec2*)result = FrameCalcFitDims(label, msg ? *(const FrameVec2*)msg : FrameVec2{0, 0});
            return 0;
        case MSG_SET_LABEL_COLOR:
            if (const uint32_t label = Label(frameId))
                return FrameSendMessage(label, MSG_LABEL_COLOR, msg, result);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
