// UiGameDialogs: the Game frame's two message boxes, the OK box of a server message and
// the yes/no box of a party prompt: game-skinned message dialogs with the shell's
// decoration. Their create argument is a DlgMsgCreate record with the coded text.
#include "Game/Ui/UiGame.h"

#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/UiDlgMsg.h"

namespace {

constexpr uint32_t UI_GAME_OK_STYLES = 0x288000;
constexpr uint32_t UI_GAME_YES_NO_STYLES = 0x294000;
constexpr uint32_t UI_GAME_STR_OK = 23;
constexpr uint32_t UI_GAME_STR_NO = 25;
constexpr uint32_t UI_GAME_STR_YES = 26;

struct Label {
    uint32_t msgId;
    uint32_t stringId;
};

int32_t Box(const FrameMsgHdr* hdr, void* msg, void* result, uint32_t styles, const Label* labels, unsigned count) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = UiDlgMsgProc;
        if (query->styles)
            *query->styles |= styles;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, msg, result);
    const int32_t created = FrameDefProc(hdr, msg, result);
    for (unsigned i = 0; i < count; ++i)
        FrameSendMessage(hdr->frameId, labels[i].msgId, (void*)TextMakeCoded(labels[i].stringId), nullptr);
    const DlgMsgCreate* create = msg ? *(const DlgMsgCreate* const*)msg : nullptr;
    if (create && create->codedText)
        FrameSendMessage(hdr->frameId, 72, (void*)create->codedText, nullptr);
    if (!FrameHasClass(hdr->frameId, UiCtlDlgProc))
        FrameSubclass(hdr->frameId, UiCtlDlgProc, 0);
    return created;
}

} // namespace

int32_t UiGameOkDialogProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    static const Label s_labels[] = {{77, UI_GAME_STR_OK}};
    return Box(hdr, msg, result, UI_GAME_OK_STYLES, s_labels, 1);
}

int32_t UiGameYesNoDialogProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    static const Label s_labels[] = {{76, UI_GAME_STR_YES}, {78, UI_GAME_STR_NO}};
    return Box(hdr, msg, result, UI_GAME_YES_NO_STYLES, s_labels, 2);
}
