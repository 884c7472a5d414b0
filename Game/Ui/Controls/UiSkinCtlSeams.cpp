// UiSkinCtlSeams: STAND-IN for the shell's skinned controls (see UiSkinCtl.h): each class
// names the engine control it derives from and adds nothing of its own.
#include "Game/Ui/Controls/UiSkinCtl.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Ui.h"

namespace {

// A class that only names its base.
template <FrameProc Base>
int32_t UiSkinCtlDerived(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = Base;
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

} // namespace

int32_t UiCtlSkinBtnProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiSkinCtlDerived<CtlPageProc>(hdr, msg, result);
}

