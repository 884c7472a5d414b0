// DlgNetCancel: the network-cancel wait box (see DlgNetCancel.h).
#include "Game/Ui/Dialog/DlgNetCancel.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/UiDlgMsg.h"
#include "Game/Ui/UiError.h"

namespace {

// Wraps the message dialog in a delay: the box is created with its texts, and a timer later shows
// it and gives it the focus. Class queries name UiDlgMsgProc as the base, which handles whatever
// is not dealt with here.
constexpr uint32_t DLG_NET_CANCEL_STR_BUTTON = 24;
constexpr uint32_t DLG_NET_CANCEL_STR_TEXT = 342;
constexpr uint32_t DLG_NET_CANCEL_TIMER = 0;

} // namespace

int32_t DlgNetCancelProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = UiDlgMsgProc;
        // Adds to the styles already present instead of replacing them.
        if (query->styles)
            *query->styles |= DLG_NET_CANCEL_STYLES;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The base has to set up the dialog first, since the two messages below give it the
            // button and body text.
            const int32_t created = FrameDefProc(hdr, msg, result);
            FrameSendMessage(hdr->frameId, 73, (void*)TextMakeCoded(DLG_NET_CANCEL_STR_BUTTON), nullptr);
            FrameSendMessage(hdr->frameId, 72, (void*)TextMakeCoded(DLG_NET_CANCEL_STR_TEXT), nullptr);
            FrameSetTimer(hdr->frameId, DLG_NET_CANCEL_TIMER, DLG_NET_CANCEL_DELAY);
            // Added only when absent, so the dialog skin is not applied twice.
            if (!FrameHasClass(hdr->frameId, UiCtlDlgProc))
                FrameSubclass(hdr->frameId, UiCtlDlgProc, 0);
            UiErrorObserve(UiErrorCreated{hdr->frameId, FrameGetParent(hdr->frameId), FrameGetCode(hdr->frameId), 0, 0,
                                          nullptr, true, nullptr});
            return created;
        }
        case FRAME_MSG_TIMER: {
            const FrameMsgTimer* timer = (const FrameMsgTimer*)msg;
            ASSERTMSG(timer && timer->code == DLG_NET_CANCEL_TIMER, "((FrameMsgTimer const *)msg)->code == 0");
            // Timers with another code are swallowed without showing the box.
            if (!timer || timer->code != DLG_NET_CANCEL_TIMER)
                return 1;
            FrameShow(hdr->frameId, 1);
            FrameSetFocus(hdr->frameId);
            return 1;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
