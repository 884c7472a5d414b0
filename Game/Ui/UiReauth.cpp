// UiReauth: the re-login prompt (see UiReauth.h).
#include "Game/Ui/UiReauth.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/UiError.h"

namespace {

// Runs a prompt frame with a text line and a button that opens a login dialog as a third child.
// UiReauthProc builds the text and button on create, places them on each size message and passes
// notifications to OnNotify. No state is kept here: whether a dialog is open is read from the
// child frames.
constexpr uint32_t BUTTON_STYLES = 0x324000;
constexpr uint32_t TEXT_STYLES = 0x24000;
constexpr uint32_t NOTIFY_DONE = 6; // the button's click and the host's close

void Create(uint32_t prompt) {
    FrameCreate(prompt, BUTTON_STYLES, UI_REAUTH_CHILD_BUTTON, UiCtlBtnProc,
                (void*)TextMakeCoded(UI_REAUTH_STRING_BUTTON), nullptr);
    FrameCreate(prompt, TEXT_STYLES, UI_REAUTH_CHILD_TEXT, CtlTextProc, (void*)TextMakeCoded(UI_REAUTH_STRING_TEXT),
                nullptr);
}

// Both children send the same notify id, so the child code tells a click from a close.
void OnNotify(uint32_t prompt, const FrameMsgNotify* n) {
    if (n->notifyId != NOTIFY_DONE)
        return;
    const uint32_t button = FrameGetChild(prompt, UI_REAUTH_CHILD_BUTTON);
    if (n->childCode == UI_REAUTH_CHILD_BUTTON) {
        // One login dialog at a time: the button waits until it closes.
        if (FrameGetChild(prompt, UI_REAUTH_CHILD_HOST))
            return;
        FrameEnable(button, 0);
        UiErrorAccountFrameCreate(prompt, UI_REAUTH_CHILD_HOST);
    } else if (n->childCode == UI_REAUTH_CHILD_HOST) {
        FrameEnable(button, 1);
    }
}

// Heights grow upward: a frame is placed by its lower left corner.
void Place(uint32_t prompt, const FrameMsgSize* size) {
    const float w = size->width, h = size->height;
    if (const uint32_t text = FrameGetChild(prompt, UI_REAUTH_CHILD_TEXT)) {
        const FrameRect r = UiReauthTextRect(w, h);
        FrameMove(text, FrameVec2{r.left, r.bottom}, FrameVec2{r.right - r.left, r.top - r.bottom});
    }
    if (const uint32_t button = FrameGetChild(prompt, UI_REAUTH_CHILD_BUTTON)) {
        // The button keeps its fitted size and is centred: 100 wide in a 400 wide prompt starts at
        // 150.
        const FrameVec2 dims = FrameCalcFitDims(button, FrameVec2{w, h});
        FrameMove(button, FrameVec2{(w - dims.x) / 2, UiReauthButtonBottom(h)}, dims);
    }
}

} // namespace

// An 800 by 600 prompt gives left 100, bottom 270, right 700, top 570.
FrameRect UiReauthTextRect(float w, float h) {
    return FrameRect{0.125f * w, 0.45f * h, 0.125f * w + 0.75f * w, 0.45f * h + 0.5f * h};
}

// At height 600 this is 150, so a button taller than 120 would reach the text.
float UiReauthButtonBottom(float h) {
    return 0.25f * h;
}

int32_t UiReauthProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            Create(hdr->frameId);
            break;
        case FRAME_MSG_NOTIFY:
            if (msg)
                OnNotify(hdr->frameId, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE:
            if (msg)
                Place(hdr->frameId, (const FrameMsgSize*)msg);
            break;
        default:
            break;
    }
    // Handled messages go on to the default procedure too, and its answer is returned.
    return FrameDefProc(hdr, msg, result);
}
