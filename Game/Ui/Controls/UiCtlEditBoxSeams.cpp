// UiCtlEditBoxSeams: STAND-IN for the edit-box hook (see UiCtlEditBox.h): a class with no
// base that hands every message to the classes below it.
#include "Game/Ui/Controls/UiCtlEditBox.h"

int32_t UiCtlEditBoxProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
