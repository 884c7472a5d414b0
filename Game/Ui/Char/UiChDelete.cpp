// UiChDelete: the delete confirmation of the select screen: the player types the
// character's name before the delete button comes alive (see UiChDialogs.h).
#include "Game/Ui/Char/UiChDialogs.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Game/UiConfirmName.h"

namespace {

// Runs a dialog that holds its own copy of a character's name and hands layout and notifications
// to the shared UiConfirmName helpers. The create message builds the state and the four children,
// and the destroy message frees the state. The state hangs on *hdr->param, and a null there makes
// the other messages fall through to the default procedure.
constexpr uint32_t kDlText = 469, kDlOkText = 448, kDlCancelText = 24;
constexpr uint32_t kDlTextStyles = 0x300, kDlEditStyles = 0x2C300, kDlOkStyles = 0x24300, kDlCancelStyles = 0x22300;

struct DlState {
    char16_t name[UI_CH_NAME_CHARS + 1];
};

// msg points to the name pointer, not to the text. Without a name or a slot for the state nothing
// is built, and the dialog stays stateless.
void DlCreate(const FrameMsgHdr* hdr, void* msg) {
    const char16_t* name = msg ? *(const char16_t* const*)msg : nullptr;
    ASSERTMSG(name, "msg.createParam");
    if (!hdr->param || !name)
        return;
    DlState* state = new DlState;
    // The limit counts the terminating zero, so a name of UI_CH_NAME_CHARS units fits whole.
    StrCopy(state->name, name, UI_CH_NAME_CHARS + 1);
    *hdr->param = state;
    const uint32_t dialog = hdr->frameId;
    FrameCreate(dialog, kDlTextStyles, UI_CONFIRM_NAME_TEXT, CtlTextProc,
                (void*)TextMakeCodedParams(kDlText, {TextParamText(7, state->name)}), u"TxtConfirm");
    const uint32_t edit = FrameCreate(dialog, kDlEditStyles, UI_CONFIRM_NAME_EDIT, UiCtlEditProc, nullptr, u"EdtName");
    FrameCreate(dialog, kDlOkStyles, UI_CONFIRM_NAME_OK, UiCtlBtnProc, (void*)TextMakeCoded(kDlOkText), u"BtnDelete");
    FrameCreate(dialog, kDlCancelStyles, UI_CONFIRM_NAME_CANCEL, UiCtlBtnProc, (void*)TextMakeCoded(kDlCancelText),
                u"BtnCancel");
    UiConfirmNameUpdate(dialog, state->name);
    // Comes after the other children are made, so the player can start typing the name at once.
    FrameSetFocus(edit);
}

} // namespace

int32_t UiChDeleteProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the frame id test, so the class query works even with a frame id of 0.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        if (msg)
            *((FrameMsgGetClass*)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    DlState* state = hdr->param ? (DlState*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // A second create message is ignored, as it would replace the state without freeing
            // it.
            if (!state)
                DlCreate(hdr, msg);
            break;
        case FRAME_MSG_DESTROY:
            // The slot is emptied before the delete, so no later message can reach the freed
            // state.
            if (state) {
                *hdr->param = nullptr;
                delete state;
            }
            break;
        case FRAME_MSG_NOTIFY:
            if (state) {
                // The name is copied: the parent may destroy the dialog while it hears it.
                char16_t name[UI_CH_NAME_CHARS + 1];
                StrCopy(name, state->name, UI_CH_NAME_CHARS + 1);
                // A handled notification returns at once, without touching hdr or state again,
                // since the dialog may be gone by then.
                if (UiConfirmNameNotify(hdr->frameId, name, (const FrameMsgNotify*)msg))
                    return 1;
            }
            break;
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (state && size)
                UiConfirmNameLayout(hdr->frameId, size->width, size->height);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            // The default procedure runs first, so the size written below replaces whatever it
            // answered; its return value is still passed on.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            if (state && size && size->answer)
                *size->answer = UiConfirmNameCalcSize(hdr->frameId, 0);
            return answer;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
