// GmChatPage: the chat window's tab strip: the game's skinned page control whose tab
// buttons draw the chat's own tab art while checked, and which passes the mouse through
// outside its buttons. It keeps the window's state for its drawing.
#include "Game/Ui/Game/GmChat.h"

#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Controls/UiCtlSkin.h"

namespace GmChatPageLocal {

constexpr uint32_t ART_TAB = 134756;
constexpr uint32_t LAYER_TAB = 7;
constexpr uint32_t MSG_METRICS = 78;
constexpr uint32_t MSG_STATE = 79;
constexpr uint32_t BTN_MSG_CHECKED = 72;

// One per page frame, held through the frame's param slot from create to destroy.
struct Strip {
    uint32_t state = GM_CHAT_STATE_UNSET;
};

// Reaches the tab buttons through the tabSkinProc field that GmChatPageProc fills in when asked
// for metrics.
int32_t TabButtonProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{0, 0, 0, 0};
            return 1;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            uint32_t checked = 0;
            // The button itself is asked for its state; checked starts at 0, so a button that
            // writes no answer draws as unchecked.
            FrameSendMessage(hdr->frameId, BTN_MSG_CHECKED, nullptr, &checked);
            if (paint && (checked & 1)) {
                char16_t art[16];
                FileIdToPath(art, ART_TAB);
                // The art call's rectangle runs left, bottom, right, top, so keep this order when
                // editing.
                const float rect[4] = {paint->frameRect.left, paint->frameRect.bottom, paint->frameRect.right,
                                       paint->frameRect.top};
                FrameSetContentArtSlicedThirds(hdr->frameId, rect, art, ImgDims{64, 32}, 7, 0, LAYER_TAB, nullptr);
            }
            // Leaving the switch, not returning, lets the default procedure handle the paint as
            // well, whether or not the art was set.
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

} // namespace GmChatPageLocal

using namespace GmChatPageLocal;

int32_t GmChatPageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered ahead of the frame id test, so the base procedure is given even when the id is
    // zero.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = UiCtlPageProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    Strip* s = hdr->param ? (Strip*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // An existing Strip is kept, so a repeated create neither leaks it nor resets its
            // state.
            if (hdr->param && !s)
                *hdr->param = new Strip();
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            break;
        case FRAME_MSG_DESTROY:
            if (s) {
                *hdr->param = nullptr;
                delete s;
            }
            break;
        case MSG_METRICS: {
            // The base handler runs first; in the other order it could overwrite the tab procedure
            // set below.
            const int32_t r = FrameDefProc(hdr, msg, result);
            if (result)
                ((CtlPageMetrics*)result)->tabSkinProc = TabButtonProc;
            return r;
        }
        case MSG_STATE:
            // The state travels in the msg pointer's own value, so msg must not be dereferenced
            // here; repeating the current state causes no redraw.
            if (s && s->state != (uint32_t)(uintptr_t)msg) {
                s->state = (uint32_t)(uintptr_t)msg;
                FrameInvalidateContent(hdr->frameId);
            }
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
