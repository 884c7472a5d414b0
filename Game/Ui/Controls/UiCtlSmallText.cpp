// UiCtlSmallText: the small text (see UiCtlSmallText.h).
#include "Game/Ui/Controls/UiCtlSmallText.h"

#include "Engine/Controls/Ctl.h"

// Sets the small text style at create and leaves drawing and measuring to CtlTextProc, its base;
// other messages with a zero frame id return 0 without reaching FrameDefProc.
int32_t UiCtlSmallTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlTextProc;
            return 0;
        case FRAME_MSG_CREATE:
            FrameSetTextStyle(hdr->frameId, UI_SMALL_TEXT_STYLE);
            return 0;
        default:
            return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    }
}
