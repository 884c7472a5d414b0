// DlgTimeout: the countdown message dialog (see DlgOptions.h). Its timer's code is the
// number of seconds still left, so the dialog keeps no clock of its own: each step
// subtracts the time that really passed (a slow frame may cover more than a second) and
// starts the next one-second step, until none is left and it answers "no" by itself.
#include "Game/Ui/Dialog/DlgOptions.h"

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/UiDlgMsg.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr uint32_t TIMEOUT_STYLES = DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_YES;
constexpr uint32_t MSG_SET_TEXT = 72;
constexpr float STEP_SECONDS = 1.0f;

class CDlgTimeout final : public CCtlInstance {
public:
    std::u16string m_text; // the coded message the countdown is shown in
};

void OnTimer(CDlgTimeout* t, const FrameMsgTimer* timer) {
    const uint32_t dialog = t->m_frameId;
    const uint32_t passed = (uint32_t)std::max(0L, std::lround(timer->elapsed));
    const uint32_t left = timer->code - std::min(timer->code, passed);
    const char16_t* text =
        TextMakeCodedParams(DLG_TIMEOUT_TEXT, {TextParamCoded(10, t->m_text.c_str()), TextParamNumber(1, left)});
    FrameSendMessage(dialog, MSG_SET_TEXT, (void*)text, nullptr);
    if (left)
        FrameSetTimer(dialog, left, STEP_SECONDS);
    else
        DlgMsgClose(dialog, DLG_MSG_NOTIFY_NO, nullptr);
}

} // namespace

void DlgTimeoutStart(uint32_t dialog, uint32_t seconds) {
    FrameSetTimer(dialog, seconds, 0);
}

int32_t DlgTimeoutProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS: {
            FrameMsgGetClass* get = (FrameMsgGetClass*)msg;
            *get->baseProc = UiDlgMsgProc;
            if (get->styles)
                *get->styles |= TIMEOUT_STYLES;
            return 0;
        }
        case FRAME_MSG_CREATE:
            if (CDlgTimeout* t = CtlInstanceCreate<CDlgTimeout>(hdr)) {
                const DlgMsgCreate* create = msg ? *(const DlgMsgCreate* const*)msg : nullptr;
                if (create && create->codedText)
                    t->m_text = create->codedText;
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CDlgTimeout>(hdr);
            break;
        case FRAME_MSG_TIMER:
            if (CDlgTimeout* t = CtlInstanceGet<CDlgTimeout>(hdr); t && msg) {
                OnTimer(t, (const FrameMsgTimer*)msg);
                return 0; // the dialog may be gone
            }
            break;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
