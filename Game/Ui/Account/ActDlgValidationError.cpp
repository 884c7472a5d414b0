// ActDlgValidationError: the e-mail validation dialog of the login frame (see
// ActDlgValidation.h). The address comes from the login reply and is read within its
// 64 units; notice 17's result is read only when the notice carries its word.
#include "Game/Ui/Account/ActDlgValidation.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Account/AccountLocal.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/UiError.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds the dialog from the login record and turns the clicks on its children into notices to the
// login frame or into a new mail request. The dialog allocates no state of its own: the wait child
// marks a request in flight and the error child a failed one. SendAgain locks the dialog and
// subscribes before it sends, and OnResult undoes both when the notice comes. Layout serves
// placing and measuring alike, so the two agree.
constexpr uint32_t LINK_COLOR = 0xFFF0F0F0;
constexpr uint32_t LINK_HOVER_COLOR = 0xFFFFEAB8;
constexpr uint16_t MAIL_REQUEST_CLASS = 4;

void CreateLink(uint32_t dialog, int32_t code, uint32_t textId) {
    const uint32_t link = FrameCreate(dialog, 0x300, code, CtlTextMlProc, (void*)TextMakeCoded(textId), nullptr);
    CtlSendMsg75Value(link, LINK_COLOR);
    CtlSendMsg77Value(link, LINK_HOVER_COLOR);
}

void Create(uint32_t dialog, const ActLoginRecord* record) {
    ASSERTMSG(record && (record->emailStatus == NET_MAIL_VALIDATION_REJECTED ||
                         record->emailStatus == NET_MAIL_VALIDATION_RETURNED),
              "login.emailStatus == NET_MAIL_VALIDATION_REJECTED || login.emailStatus == NET_MAIL_VALIDATION_RETURNED");
    // Zeroed first, so that a record without a reply gives a text with an empty address.
    char16_t email[ACT_LOGIN_EMAIL_CHARS] = {};
    if (record && record->reply)
        ActReadText(record->reply + ACT_LOGIN_EMAIL_AT, ACT_LOGIN_EMAIL_CHARS, email);
    FrameCreate(dialog, 0x20300, ACT_VALIDATION_CHILD_TEXT, CtlTextProc,
                (void*)TextMakeCodedParams(334, {TextParamText(PARAM_STR1, email)}), nullptr);
    CreateLink(dialog, ACT_VALIDATION_CHILD_CHANGE, 335);
    CreateLink(dialog, ACT_VALIDATION_CHILD_RESEND, 336);
    CreateLink(dialog, ACT_VALIDATION_CHILD_CONTINUE, 337);
    FrameCreate(dialog, 0x222300, ACT_VALIDATION_CHILD_CANCEL, UiCtlBtnProc, (void*)TextMakeCoded(24), u"BtnCancel");
}

// Reached from the resend link and from the error frame's notification 7; in the second case the
// frame destroyed here is the one that notified, so the caller must not use it afterwards.
void SendAgain(uint32_t dialog) {
    if (FrameGetChild(dialog, ACT_VALIDATION_CHILD_WAIT))
        return; // one request at a time
    if (const uint32_t error = FrameGetChild(dialog, ACT_VALIDATION_CHILD_ERROR))
        FrameDestroy(error);
    FrameEnable(dialog, 0);
    FrameCreate(dialog, FRAME_STYLE_POPUP, ACT_VALIDATION_CHILD_WAIT, DlgNetCancelProc, nullptr, u"NetCancel");
    // The subscription stands before the request goes out, so the answer cannot come while nobody
    // listens.
    FrameSubscribe(dialog, FRAME_MSG_SERVER);
    GcMailValidationRequest();
}

void OnResult(uint32_t dialog, const FrameMsgServer* server) {
    FrameUnsubscribe(dialog, FRAME_MSG_SERVER);
    if (const uint32_t wait = FrameGetChild(dialog, ACT_VALIDATION_CHILD_WAIT))
        FrameDestroy(wait);
    // This start value is neither 0 nor 1, so a payload under 4 bytes falls through to the error
    // display below.
    uint32_t result = ACT_MAIL_RESULT_SHORT;
    if (server->payload && server->bytes >= 4)
        memcpy(&result, server->payload, 4);
    else
        LogMsgAnsi(LOG_ERROR, "ActDlgValidationError: a result of %u bytes", server->bytes);
    // On success the dialog stays disabled, since the parent takes over with notification 9.
    if (result == 0) {
        FrameNotifyParent(dialog, 9, nullptr, nullptr);
        return;
    }
    // Enabled ahead of the test for 1, because a cancelled request and a failed one both leave the
    // dialog open.
    FrameEnable(dialog, 1);
    if (result == 1)
        return; // cancelled: back to the choices
    UiErrorTextFrameCreate(dialog, ACT_VALIDATION_CHILD_ERROR, ACT_NOTICE_MAIL_SENT, &result);
}

// The links act on notification 7 and the Cancel button on 6; the error frame uses 7 for another
// try and 6 for dismissal.
void OnNotify(uint32_t dialog, const FrameMsgNotify* n) {
    switch (n->childCode) {
        case ACT_VALIDATION_CHILD_CHANGE:
            // The link's click; its notification 6 means the same.
            if (n->notifyId == 6 || n->notifyId == 7)
                FrameNotifyParent(dialog, 6, nullptr, nullptr);
            break;
        case ACT_VALIDATION_CHILD_RESEND:
            if (n->notifyId == 7)
                SendAgain(dialog);
            break;
        case ACT_VALIDATION_CHILD_CONTINUE:
            if (n->notifyId == 7)
                FrameNotifyParent(dialog, 8, nullptr, nullptr);
            break;
        case ACT_VALIDATION_CHILD_CANCEL:
            if (n->notifyId == 6)
                FrameNotifyParent(dialog, 7, nullptr, nullptr);
            break;
        case ACT_VALIDATION_CHILD_ERROR:
            if (n->notifyId == 7) {
                SendAgain(dialog);
            } else if (n->notifyId == 6) {
                FrameDestroy(n->childId);
                FrameEnable(dialog, 1);
            }
            break;
        case ACT_VALIDATION_CHILD_WAIT:
            if (n->notifyId == 7) {
                // The wait frame is disabled, not destroyed: it stays up until OnResult removes
                // it, and the cancel cannot be clicked twice.
                FrameEnable(n->childId, 0);
                GcCancelRequests(MAIL_REQUEST_CLASS);
            }
            break;
        default:
            break;
    }
}

// Child 0 across the top, the three links under it a font height apart, Cancel last.
void Layout(uint32_t dialog, float width, float height, FrameVec2* measured) {
    const float gap = FrameGetFontHeight(dialog);
    // y counts down from the top edge. With height 150, gap 12, a text of 40, links of 14 and a
    // button of 20, the text lands at 110, the first link at 84 and Cancel at 0; total is the same
    // 150.
    float y = height;
    float total = 0;
    // Relies on codes 0 to 4 being consecutive and in visual order; the error and wait children
    // lie outside the range.
    for (int32_t code = ACT_VALIDATION_CHILD_TEXT; code <= ACT_VALIDATION_CHILD_CANCEL; ++code) {
        const uint32_t child = FrameGetChild(dialog, code);
        if (!child)
            continue;
        if (code != ACT_VALIDATION_CHILD_TEXT) {
            y -= gap;
            total += gap;
        }
        const FrameVec2 size = FrameCalcFitDims(child, FrameVec2{width, 0});
        // Cancel keeps its own width, capped at the dialog's, and is centred: 100 wide in 300
        // gives x = 100.
        const float w = code == ACT_VALIDATION_CHILD_CANCEL ? std::min(size.x, width) : width;
        y -= size.y;
        total += size.y;
        if (!measured)
            FrameMove(child, FrameVec2{code == ACT_VALIDATION_CHILD_CANCEL ? (width - w) / 2 : 0, y},
                      FrameVec2{w, size.y});
    }
    if (measured)
        *measured = FrameVec2{width, total};
}

} // namespace

int32_t ActDlgValidationErrorProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t dialog = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The message holds a pointer to the create argument, hence the extra dereference.
            Create(dialog, msg ? *(const ActLoginRecord* const*)msg : nullptr);
            return 1;
        case FRAME_MSG_NOTIFY:
            if (msg)
                OnNotify(dialog, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SERVER: {
            const FrameMsgServer* server = (const FrameMsgServer*)msg;
            if (server && server->code == ACT_NOTICE_MAIL_SENT)
                OnResult(dialog, server);
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (size)
                Layout(dialog, size->width, size->height, nullptr);
            return 1;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                // The height is 0 here because measuring uses just the running total, not y.
                Layout(dialog, calc->maxDims.x, 0, calc->answer);
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
