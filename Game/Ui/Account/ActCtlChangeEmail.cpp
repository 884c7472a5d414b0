// ActCtlChangeEmail: the change-of-e-mail dialog "Rename" of the login frame (see
// ActDlgValidation.h). The new address passes the e-mail rules, must differ from the
// account's and must be typed twice alike before anything is sent; every refusal keeps
// what was typed. The reply of notice 16 is read within the bytes it carries.
#include "Game/Ui/Account/ActDlgValidation.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Account/AccountLocal.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/UiError.h"
#include "Net/GameLib/GameLib.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr uint16_t CHANGE_REQUEST_CLASS = 2;
// Both limits leave out the terminator, hence the + 1 on buffers and edit limits.
constexpr unsigned EMAIL_CHARS = 64;
constexpr unsigned PASSWORD_CHARS = 101;

struct ChangeEmail {
    // Kept in the controller because the parent receives a pointer and not a copy. The bytes hold
    // until the next reply arrives or the dialog is destroyed.
    uint8_t reply[ACT_CHANGE_EMAIL_REPLY_BYTES] = {}; // the copy notification 6 points at
};

ChangeEmail* Get(const FrameMsgHdr* hdr) {
    return hdr->param ? (ChangeEmail*)*hdr->param : nullptr;
}

void Label(uint32_t dialog, int32_t code, uint32_t textId, const char16_t* name) {
    const uint32_t label = FrameCreate(dialog, 0, code, CtlTextProc, (void*)TextMakeCoded(textId), name);
    CtlSendMsg74Value(label, LABEL_COLOR);
}

uint32_t Edit(uint32_t dialog, int32_t code, uint32_t styles, unsigned maxChars, const char16_t* name) {
    const uint32_t edit = FrameCreate(dialog, CTL_STYLE_TABSTOP | styles, code, UiCtlEditProc, nullptr, name);
    CtlSendMsg74Value(edit, maxChars + 1);
    return edit;
}

void Create(uint32_t dialog) {
    char16_t account[ACT_LOGIN_ACCOUNT_CHARS] = {};
    GcGetAccountName(account, ACT_LOGIN_ACCOUNT_CHARS);
    FrameCreate(dialog, 0x40000, ACT_EMAIL_CHILD_TITLE, CtlTextProc,
                (void*)TextMakeCodedParams(310, {TextParamText(PARAM_STR1, account)}), u"TxtTitle");
    Label(dialog, ACT_EMAIL_CHILD_TXT_EMAIL1, 312, u"TxtEmail1");
    Label(dialog, ACT_EMAIL_CHILD_TXT_EMAIL2, 313, u"TxtEmail2");
    Label(dialog, ACT_EMAIL_CHILD_TXT_PASS, 172, u"TxtPass");
    const uint32_t first = Edit(dialog, ACT_EMAIL_CHILD_EMAIL1, 0, EMAIL_CHARS, u"EditEmail1");
    Edit(dialog, ACT_EMAIL_CHILD_EMAIL2, 0, EMAIL_CHARS, u"EditEmail2");
    Edit(dialog, ACT_EMAIL_CHILD_PASS, CTL_EDIT_STYLE_PASSWORD, PASSWORD_CHARS, u"EditPass");
    const uint32_t submit =
        FrameCreate(dialog, 0x224002, ACT_EMAIL_CHILD_SUBMIT, UiCtlBtnProc, (void*)TextMakeCoded(33), u"BtnSubmit");
    // All three edits start empty, so there is nothing to submit until UpdateSubmit finds text in
    // each.
    FrameEnable(submit, 0);
    FrameCreate(dialog, 0x222000, ACT_EMAIL_CHILD_CANCEL, UiCtlBtnProc, (void*)TextMakeCoded(24), u"BtnCancel");
    FrameFormOpen(dialog, u"ActCtlChangeEmail");
    FrameSetFocus(first);
}

// Asks only for some text in each edit; one character apiece is enough. The real rules run in
// Submit, where a refusal can be explained with a text.
void UpdateSubmit(uint32_t dialog) {
    const bool all = CtlEditGetTextLength(FrameGetChild(dialog, ACT_EMAIL_CHILD_EMAIL1)) &&
                     CtlEditGetTextLength(FrameGetChild(dialog, ACT_EMAIL_CHILD_EMAIL2)) &&
                     CtlEditGetTextLength(FrameGetChild(dialog, ACT_EMAIL_CHILD_PASS));
    FrameEnable(FrameGetChild(dialog, ACT_EMAIL_CHILD_SUBMIT), all ? 1 : 0);
}

// Replaces the message already shown, so that the child code belongs to one message at a time.
void ShowText(uint32_t dialog, const char16_t* coded) {
    if (const uint32_t old = FrameGetChild(dialog, ACT_EMAIL_CHILD_MESSAGE))
        FrameDestroy(old);
    UiTextFrameCreate(dialog, ACT_EMAIL_CHILD_MESSAGE, coded, 1, 0);
}

// Tests in order the form of the address, that it differs from the account name and that both
// entries agree. The first failure shows its text and returns before the dialog is disabled or
// anything is sent.
void Submit(uint32_t dialog) {
    // The wait dialog itself is the sign of a request in progress; there is no separate flag.
    if (FrameGetChild(dialog, ACT_EMAIL_CHILD_WAIT))
        return; // one request at a time
    char16_t email1[EMAIL_CHARS + 1] = {}, email2[EMAIL_CHARS + 1] = {};
    CtlEditGetText(FrameGetChild(dialog, ACT_EMAIL_CHILD_EMAIL1), email1, EMAIL_CHARS + 1);
    CtlEditGetText(FrameGetChild(dialog, ACT_EMAIL_CHILD_EMAIL2), email2, EMAIL_CHARS + 1);
    // Scratch space for the check; the address sent later is email1 as typed.
    char16_t checked[EMAIL_CHARS] = {};
    if (GmNameCopyEmail(checked, email1, EMAIL_CHARS, 0) != 0) {
        ShowText(dialog, TextMakeCodedParams(1276, {TextParamText(PARAM_STR1, email1)}));
        return;
    }
    char16_t account[ACT_LOGIN_ACCOUNT_CHARS] = {};
    GcGetAccountName(account, ACT_LOGIN_ACCOUNT_CHARS);
    if (!StrCmp(email1, account)) {
        ShowText(dialog, TextMakeCoded(317));
        return;
    }
    // StrCmp answers non-zero for different texts, the opposite sense of the account test above.
    if (StrCmp(email1, email2)) {
        ShowText(dialog, TextMakeCoded(316));
        return;
    }
    // A message from an earlier attempt, such as the one whose retry led here, goes before the
    // wait dialog opens.
    if (const uint32_t old = FrameGetChild(dialog, ACT_EMAIL_CHILD_MESSAGE))
        FrameDestroy(old);
    // Read only once the addresses have passed, so a refused attempt does not bring the password
    // into this buffer.
    char16_t password[PASSWORD_CHARS + 1] = {};
    CtlEditGetText(FrameGetChild(dialog, ACT_EMAIL_CHILD_PASS), password, PASSWORD_CHARS + 1);
    FrameEnable(dialog, 0);
    FrameCreate(dialog, FRAME_STYLE_POPUP, ACT_EMAIL_CHILD_WAIT, DlgNetCancelProc, nullptr, u"NetCancel");
    // Subscribed before the request goes out, so its reply cannot be missed. OnReply ends the
    // subscription, so the dialog listens only while it waits.
    FrameSubscribe(dialog, FRAME_MSG_SERVER);
    GcChangeEmail(email1, password);
    ActWipe(password, sizeof(password));
}

void OnReply(uint32_t dialog, ChangeEmail* c, const FrameMsgServer* server) {
    if (const uint32_t wait = FrameGetChild(dialog, ACT_EMAIL_CHILD_WAIT))
        FrameDestroy(wait);
    FrameUnsubscribe(dialog, FRAME_MSG_SERVER);
    // Clears what an earlier reply left, so a shorter one is followed by zeros and not by old
    // addresses.
    memset(c->reply, 0, sizeof(c->reply));
    // The copy takes the smaller of what was sent and what the buffer holds; a null payload counts
    // as 0 bytes whatever its length says.
    const uint32_t bytes = server->payload ? std::min<uint32_t>(server->bytes, ACT_CHANGE_EMAIL_REPLY_BYTES) : 0;
    if (bytes)
        memcpy(c->reply, server->payload, bytes);
    // Stands unless 4 bytes arrived. A reply of 3 bytes is logged and then treated as a failure
    // like any other.
    uint32_t result = ACT_MAIL_RESULT_SHORT;
    if (bytes >= 4)
        memcpy(&result, c->reply, 4);
    else
        LogMsgAnsi(LOG_ERROR, "ActCtlChangeEmail: a reply of %u bytes", server->bytes);
    // The addresses are the server's texts: each ends within its slot.
    for (unsigned slot = 0; slot < 2; ++slot) {
        // Each slot is 64 units or 128 bytes, after the 4 bytes of the result. The last unit is at
        // 4 + 126 = 130 for slot 0 and at 4 + 128 + 126 = 258 for slot 1, and both of its bytes
        // are cleared. The reply buffer must therefore hold at least 260 bytes.
        uint8_t* last = c->reply + 4 + slot * 2 * EMAIL_CHARS + 2 * (EMAIL_CHARS - 1);
        last[0] = last[1] = 0;
    }
    if (result == 0) {
        // The dialog is left disabled and c is not used after this call, so the parent is free to
        // take the dialog down in response.
        FrameNotifyParent(dialog, 6, c->reply, nullptr);
        return;
    }
    FrameEnable(dialog, 1);
    // Result 1 is handled without a message: the dialog is simply usable again.
    if (result == 1)
        return;
    if (const uint32_t old = FrameGetChild(dialog, ACT_EMAIL_CHILD_MESSAGE))
        FrameDestroy(old);
    // Matters for a short reply, where it puts the substitute result in front so that the error
    // text and this function agree. For a full reply it writes back the same value.
    memcpy(c->reply, &result, 4);
    UiErrorTextFrameCreate(dialog, ACT_EMAIL_CHILD_MESSAGE, ACT_NOTICE_EMAIL_CHANGED, c->reply);
}

void OnNotify(uint32_t dialog, const FrameMsgNotify* n) {
    switch (n->childCode) {
        case ACT_EMAIL_CHILD_EMAIL1:
        case ACT_EMAIL_CHILD_EMAIL2:
        case ACT_EMAIL_CHILD_PASS:
            if (n->notifyId == CTL_EDIT_NOTIFY_CHANGE)
                UpdateSubmit(dialog);
            break;
        case ACT_EMAIL_CHILD_SUBMIT:
            if (n->notifyId == 6)
                Submit(dialog);
            break;
        case ACT_EMAIL_CHILD_CANCEL:
            if (n->notifyId == 6)
                FrameNotifyParent(dialog, 7, nullptr, nullptr);
            break;
        case ACT_EMAIL_CHILD_MESSAGE:
            if (n->notifyId == 7) {
                // Notification 7 from the message tries again with what the edits hold now, and
                // Submit removes the message itself if the addresses pass.
                Submit(dialog);
            } else if (n->notifyId == 6) {
                const uint32_t pass = FrameGetChild(dialog, ACT_EMAIL_CHILD_PASS);
                // Dismissing clears the password but keeps both addresses, so only the password
                // has to be typed again.
                CtlEditSetText(pass, u"");
                FrameDestroy(n->childId);
                FrameEnable(dialog, 1);
                // With the password empty this turns the submit button off. It is called directly,
                // so the result does not depend on whether setting the text from code sends a
                // change notification.
                UpdateSubmit(dialog);
                FrameSetFocus(pass);
            }
            break;
        case ACT_EMAIL_CHILD_WAIT:
            if (n->notifyId == 7) {
                // The wait dialog remains, disabled, until the reply comes; OnReply destroys it
                // and enables the dialog.
                FrameEnable(n->childId, 0);
                GcCancelRequests(CHANGE_REQUEST_CLASS);
            }
            break;
        default:
            break;
    }
}

} // namespace

int32_t ActCtlChangeEmailProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t dialog = hdr->frameId;
    ChangeEmail* c = Get(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Stored before Create runs, so the controller is already in place for messages its
            // children may cause.
            c = new ChangeEmail();
            *hdr->param = c;
            Create(dialog);
            return 1;
        case FRAME_MSG_DESTROY:
            delete c;
            *hdr->param = nullptr;
            return 1;
        case FRAME_MSG_NOTIFY:
            if (msg)
                OnNotify(dialog, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SERVER: {
            const FrameMsgServer* server = (const FrameMsgServer*)msg;
            // Other notices can arrive while the dialog is subscribed, so only the code of this
            // request's reply reaches OnReply.
            if (c && server && server->code == ACT_NOTICE_EMAIL_CHANGED)
                OnReply(dialog, c, server);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
