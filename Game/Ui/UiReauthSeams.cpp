// UiReauthSeams: STAND-IN for the shell's re-authentication wrapper (see UiReauth.h).
#include "Game/Ui/UiReauth.h"

#include "Game/Ui/Controls/UiSkinCtl.h"

namespace {

// Null until UiReauthSetDialogProc stores a procedure. The wrapper reads it at its create message
// and again at its created message, so a registration has to be in place before the wrapper is
// created.
FrameProc s_dialogProc;

// The wrapper answers once and goes; a parent that destroyed it on the answer is left alone.
void Answer(uint32_t wrapper, uint32_t notifyId) {
    FrameNotifyParent(wrapper, notifyId, nullptr, nullptr);
    if (FrameIsValid(wrapper) && !FrameIsDestroying(wrapper))
        FrameDestroy(wrapper);
}

} // namespace

void UiReauthSetDialogProc(FrameProc proc) {
    s_dialogProc = proc;
}

int32_t UiReauthWrapperProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t wrapper = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (s_dialogProc) {
                const uint32_t dialog = FrameCreate(wrapper, UI_REAUTH_DIALOG_STYLES, 0, s_dialogProc, nullptr,
                                                    u"ActDlgAuth");
                FrameSubclass(dialog, UiCtlDlgProc, 0);
            }
            break;
        case FRAME_MSG_CREATED:
            // With no dialog there is no child whose notification could end the wrapper, so it
            // gives the answer itself. This waits for the created message because Answer may
            // destroy the wrapper.
            if (!s_dialogProc)
                Answer(wrapper, 6);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n && n->childCode == 0 && (n->notifyId == 6 || n->notifyId == 7)) {
                Answer(wrapper, n->notifyId == 6 ? 7 : 6);
                // FrameDefProc is skipped here, since Answer may already have destroyed the frame
                // that hdr names.
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
