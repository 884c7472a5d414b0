// ActEdit: the re-authentication dialog "ActDlgAuth" (see ActEdit.h).
//
// The login result is read within the bytes notice 14 carries, as the login dialog reads
// it: a reply too short to be a login is shown as an error. The credentials are wiped
// once handed to the network client.
#include "Game/Ui/Account/ActEdit.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Chat/Chat.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Account/AccountLocal.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/UiError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t AUTH_BTN_LOGIN_STYLES = 0x224002;
constexpr uint32_t AUTH_BTN_CANCEL_STYLES = 0x222000;
constexpr uint16_t AUTH_LOGIN_CLASS = 1;
constexpr uint32_t ACT_LOGIN_ERROR_FAILED = 11;

struct ActDlgAuth {
    ActLoginPrefill prefill = {};
};

ActDlgAuth* Get(const FrameMsgHdr* hdr) {
    return hdr->param ? (ActDlgAuth*)*hdr->param : nullptr;
}

uint32_t Child(uint32_t dialog, int32_t code) {
    return FrameGetChild(dialog, code);
}

void ToPage(uint32_t dialog, uint32_t msgId, void* msg = nullptr) {
    if (const uint32_t host = Child(dialog, ACT_AUTH_CHILD_LOGIN))
        FrameSendMessage(host, msgId, msg, nullptr);
}

// The account of the session and the name of its character without the suffix, or the
// security character pref when no character is current -> whether a character was found.
bool Prefill(ActLoginPrefill* prefill) {
    memset(prefill, 0, sizeof(*prefill));
    GcGetAccountName(prefill->account, ACT_LOGIN_ACCOUNT_CHARS);
    prefill->account[ACT_LOGIN_ACCOUNT_CHARS - 1] = 0;
    const char16_t* name = ActLoginGetSeams()->currentCharacterName();
    if (name && *name) {
        ChatCopyNameNoSuffix(prefill->character, name, ACT_AUTH_CHARACTER_CHARS + 1);
        if (prefill->character[0])
            return true;
    }
    if (const char16_t* pref = PrefGetString(ACT_PREF_STRING_SECURITY_CHARACTER))
        StrCopy(prefill->character, pref, ACT_PREFILL_CHARS);
    return false;
}

void Create(uint32_t dialog, ActDlgAuth* d) {
    const bool character = Prefill(&d->prefill);
    const uint32_t title =
        FrameCreate(dialog, 0, ACT_AUTH_CHILD_TITLE, CtlTextProc, (void*)TextMakeCoded(343), u"TxtTitle");
    FrameSetTextStyle(title, 1);
    FrameCreate(dialog, character ? ACT_AUTH_HOST_STYLES_CHARACTER : ACT_AUTH_HOST_STYLES_PREF, ACT_AUTH_CHILD_LOGIN,
                ActLoginHostProc, &d->prefill, u"CtlLogin");
    FrameCreate(dialog, AUTH_BTN_LOGIN_STYLES, ACT_AUTH_CHILD_BTN_LOGIN, UiCtlBtnProc, (void*)TextMakeCoded(344),
                u"BtnLogin");
    FrameCreate(dialog, AUTH_BTN_CANCEL_STYLES, ACT_AUTH_CHILD_BTN_CANCEL, UiCtlBtnProc, (void*)TextMakeCoded(345),
                u"BtnCancel");
    uint32_t valid = 0;
    FrameSendMessage(Child(dialog, ACT_AUTH_CHILD_LOGIN), ACT_PAGE_MSG_VALID, nullptr, &valid);
    FrameEnable(Child(dialog, ACT_AUTH_CHILD_BTN_LOGIN), valid ? 1 : 0);
    FrameFormOpen(dialog, u"ActDlgAuth");
    ToPage(dialog, ACT_PAGE_MSG_FOCUS_FIRST_EMPTY);
}

void StartLogin(uint32_t dialog) {
    if (Child(dialog, ACT_AUTH_CHILD_WAIT))
        return; // one login at a time
    ActLoginCredentials credentials;
    memset(&credentials, 0, sizeof(credentials));
    ToPage(dialog, ACT_PAGE_MSG_CREDENTIALS, &credentials);
    FrameCreate(dialog, FRAME_STYLE_POPUP, ACT_AUTH_CHILD_WAIT, DlgNetCancelProc, nullptr, u"NetCancel");
    FrameSubscribe(dialog, FRAME_MSG_SERVER);
    FrameEnable(dialog, 0);
    GcPortalLogin(credentials.account, credentials.password, nullptr);
    ActWipe(&credentials, sizeof(credentials));
}

void ShowError(uint32_t dialog, int32_t code, const uint8_t* reply) {
    if (const uint32_t old = Child(dialog, code))
        FrameDestroy(old);
    UiErrorTextFrameCreate(dialog, code, ACT_NOTICE_LOGIN, reply);
}

void OnLoginReply(uint32_t dialog, const FrameMsgServer* server) {
    uint8_t reply[ACT_LOGIN_REPLY_BYTES] = {};
    const uint32_t bytes = server->payload ? server->bytes : 0;
    if (bytes)
        memcpy(reply, server->payload, std::min<uint32_t>(bytes, ACT_LOGIN_REPLY_BYTES));
    uint32_t error = ActLoadLe32(reply);
    if (bytes < ACT_LOGIN_REPLY_BYTES) {
        // Nothing past the end is the server's: a short reply cannot be a login.
        LogMsgAnsi(LOG_ERROR, "ActDlgAuth: a login reply of %u bytes (not %u)", bytes, ACT_LOGIN_REPLY_BYTES);
        if (bytes < 4 || error == ACT_LOGIN_OK)
            error = ACT_LOGIN_ERROR_BAD_REPLY;
        memset(reply, 0, sizeof(reply));
        memcpy(reply, &error, 4);
    }
    if (const uint32_t wait = Child(dialog, ACT_AUTH_CHILD_WAIT))
        FrameDestroy(wait);
    FrameUnsubscribe(dialog, FRAME_MSG_SERVER);
    switch (error) {
        case ACT_LOGIN_OK:
            FrameNotifyParent(dialog, 6, nullptr, nullptr);
            return;
        case ACT_LOGIN_CANCELLED:
            FrameEnable(dialog, 1);
            return;
        case ACT_LOGIN_LOGGED_ELSEWHERE:
            GcLogout();
            ShowError(dialog, ACT_AUTH_CHILD_ERROR, reply);
            return;
        case ACT_LOGIN_ERROR_FAILED:
            ShowError(dialog, ACT_AUTH_CHILD_ERROR_RETRY, reply);
            return;
        case ACT_LOGIN_ERROR_SOFT: {
            const uint32_t shown = ACT_LOGIN_ERROR_SOFT_SHOWN;
            memcpy(reply, &shown, 4);
            ShowError(dialog, ACT_AUTH_CHILD_ERROR_SOFT, reply);
            FrameEnable(dialog, 1);
            return;
        }
        default:
            ShowError(dialog, ACT_AUTH_CHILD_ERROR, reply);
            return;
    }
}

void OnNotify(uint32_t dialog, const FrameMsgNotify* n) {
    switch (n->childCode) {
        case ACT_AUTH_CHILD_LOGIN:
            if (n->notifyId == 6)
                FrameEnable(Child(dialog, ACT_AUTH_CHILD_BTN_LOGIN), n->notifyData ? 1 : 0);
            break;
        case ACT_AUTH_CHILD_BTN_LOGIN:
            if (n->notifyId == 6)
                StartLogin(dialog);
            break;
        case ACT_AUTH_CHILD_BTN_CANCEL:
            if (n->notifyId == 6)
                FrameNotifyParent(dialog, 7, nullptr, nullptr);
            break;
        case ACT_AUTH_CHILD_WAIT:
            if (n->notifyId == 7) {
                GcCancelRequests(AUTH_LOGIN_CLASS);
                FrameEnable(n->childId, 0);
            }
            break;
        case ACT_AUTH_CHILD_ERROR_RETRY:
        case ACT_AUTH_CHILD_ERROR:
            if (n->notifyId == 6) {
                FrameDestroy(n->childId);
                FrameEnable(dialog, 1);
                ToPage(dialog, n->childCode == ACT_AUTH_CHILD_ERROR ? ACT_PAGE_MSG_FOCUS_ACCOUNT
                                                                     : ACT_PAGE_MSG_FOCUS_FIRST_EMPTY);
            }
            break;
        case ACT_AUTH_CHILD_ERROR_SOFT:
            // The dialog was usable beside it already.
            if (n->notifyId == 6)
                FrameDestroy(n->childId);
            break;
        default:
            break;
    }
}

} // namespace

int32_t ActDlgAuthProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = CtlDefDlgProc;
        if (query->styles)
            *query->styles |= ACT_AUTH_STYLES;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t dialog = hdr->frameId;
    ActDlgAuth* d = Get(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (!hdr->param)
                break;
            d = new ActDlgAuth();
            *hdr->param = d;
            Create(dialog, d);
            return 1;
        case FRAME_MSG_DESTROY:
            delete d;
            if (hdr->param)
                *hdr->param = nullptr;
            return 1;
        case FRAME_MSG_NOTIFY:
            if (msg)
                OnNotify(dialog, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SERVER: {
            const FrameMsgServer* server = (const FrameMsgServer*)msg;
            if (server && server->code == ACT_NOTICE_LOGIN)
                OnLoginReply(dialog, server);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
