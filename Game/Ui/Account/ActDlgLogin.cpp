// ActDlgLogin: the login dialog of the login frame and its page host "Login".
//
// The dialog starts a portal login with the credentials of its page, waits behind the
// shell's cancellable wait dialog (child 11) while it follows network notices, and turns
// the login result into notification 6 to the login frame or an error text. An account
// that is not an e-mail address never reaches the network. The reply is read within the
// bytes the notice carries and its e-mail within its 64 units; the credentials are wiped
// once handed over, and the password is cleared after every failure and on hiding.
// Result 245 (several game accounts) ends nothing: the portal holds the login for the
// player's choice, so the dialog goes on waiting and asks the login frame for the
// choose-account dialog (notification 9); the choice's login result, or result 1 when
// the choice is cancelled, then arrives as any other.
#include "Game/Ui/Account/AccountLocal.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/Friend/Friend.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiArt.h"
#include "Game/Ui/UiError.h"
#include "Net/DiagLib/DiagLib.h"
#include "Net/GameLib/GameLib.h"

#include <algorithm>
#include <cstring>

namespace {

// Runs the login through two frame procedures: the dialog, which owns the buttons and the wait and
// error frames, and the host, which passes page messages on to the current page. ActDlgStartLogin
// takes the credentials from the page, disables the dialog and sends the request; ActDlgOnServer
// and ActDlgOnLoginReply then notify the parent or show an error. The wait child doubles as the
// mark of a login under way, and there is no separate flag. The dialog is enabled again only
// through ActDlgReenable.
constexpr uint32_t ACT_BTN_LOGIN_STYLES = 0x224002;
constexpr uint32_t ACT_LINK_HOVER_COLOR = 0xFFFFEAB8;
constexpr uint32_t ACT_LOGIN_CLASS = 1;          // the request class of a login
constexpr uint32_t ACT_URL_FORGOT = 11;
constexpr uint32_t ACT_URL_SUPPORT = 13; // the link button's row of the help centre
constexpr uint32_t ACT_LANGUAGE_SIMPLIFIED_CHINESE = 7;
constexpr uint32_t ACT_REGION_OTHER = 7;
constexpr float ACT_TEXT_FRAME_SIZE = 500;
constexpr unsigned ACT_PATH_CHARS = 260;

// One record per dialog, kept in the frame's param slot from creation to destruction.
struct ActDlgLogin {
    // The word of the latest e-mail status notice, handed to the parent together with a successful
    // reply.
    uint32_t emailStatus = 0;
    uint8_t reply[ACT_LOGIN_REPLY_BYTES] = {}; // the copy notification 6 points at
    // Kept here and not on the stack because the host and its page are given a pointer to it.
    ActLoginPrefill prefill = {};
};

ActDlgLogin* ActDlgGet(const FrameMsgHdr* hdr) {
    return hdr->param ? (ActDlgLogin*)*hdr->param : nullptr;
}

uint32_t ActDlgHost(uint32_t dialog) {
    return FrameGetChild(dialog, ACT_DLG_CHILD_HOST);
}

// Stays 0 when there is no host, or when the host has no current page to answer the question.
uint32_t ActDlgPageValidity(uint32_t dialog) {
    uint32_t valid = 0;
    if (const uint32_t host = ActDlgHost(dialog))
        FrameSendMessage(host, ACT_PAGE_MSG_VALID, nullptr, &valid);
    return valid;
}

// For page messages that need no result. Without a host the message is dropped.
void ActDlgToPage(uint32_t dialog, uint32_t msgId, void* msg = nullptr) {
    if (const uint32_t host = ActDlgHost(dialog))
        FrameSendMessage(host, msgId, msg, nullptr);
}

void ActDlgUpdateLoginButton(uint32_t dialog) {
    FrameEnable(FrameGetChild(dialog, ACT_DLG_CHILD_BTN_LOGIN), ActDlgPageValidity(dialog) ? 1 : 0);
}

// The server's region when it is one of the two operators, else the region of every
// other country; simplified Chinese always counts as the first operator.
uint32_t ActDlgTerritoryRegion() {
    if (TextGetLanguage() == ACT_LANGUAGE_SIMPLIFIED_CHINESE)
        return 5;
    // Only 5 and 6 pass through; a region of 3, for example, becomes 7.
    const int32_t region = ActLoginGetSeams()->authRegion();
    if (region == 5 || region == 6)
        return (uint32_t)region;
    return ACT_REGION_OTHER;
}

// Selects the first territory row of the region and tells the page its value. Called on creation
// and again on a change of language, because the language can change the region.
void ActDlgSelectTerritory(uint32_t dialog) {
    const uint32_t drop = FrameGetChild(dialog, ACT_DLG_CHILD_TERRITORY);
    const uint32_t region = ActDlgTerritoryRegion();
    bool matched = false;
    for (unsigned row = 0; row < LOGIN_TERRITORIES; ++row) {
        const ActLoginTerritory* territory = ActLoginGetTerritory(row);
        // Several rows may share a region; the first one wins.
        if (territory->region != region)
            continue;
        CtlSendMsg81Value(drop, row);
        ActDlgToPage(dialog, ACT_PAGE_MSG_TERRITORY, (void*)(uintptr_t)territory->value);
        matched = true;
        break;
    }
    if (!matched)
        CtlSendMsg81Value(drop, 0);
    const int installed = InstallGetTerritory();
    // Whether the list is visible depends on the installed territory or the language, not on the
    // region chosen above. The page is told the territory even while the list is hidden.
    const int shown = installed == 5 || installed == 6 || TextGetLanguage() == ACT_LANGUAGE_SIMPLIFIED_CHINESE;
    FrameShow(drop, shown);
    FrameShow(FrameGetChild(dialog, ACT_DLG_CHILD_TERRITORY_TEXT), shown);
}

// Makes the three text links of the dialog alike, so a change of colour or mark here reaches all
// of them. The support link is created separately with its own procedure.
uint32_t ActDlgLinkButton(uint32_t dialog, int32_t code, uint32_t textId, const char16_t* name) {
    const uint32_t button = FrameCreate(dialog, 0, code, CtlTextBtnProc, (void*)TextMakeCoded(textId), name);
    const uint32_t hover = ACT_LINK_HOVER_COLOR;
    CtlSendMsg77Value(button, (uintptr_t)&hover);
    FrameSubclass(button, UiArtCornerMarkProc, 1);
    return button;
}

void ActDlgCreate(uint32_t dialog, ActDlgLogin* d) {
    // Read before the host exists, because the host hands the pointer on to its page while it is
    // being created.
    ActLoginPrefillRead(&d->prefill);
    const uint32_t host = FrameCreate(dialog, 0, ACT_DLG_CHILD_HOST, ActLoginHostProc, &d->prefill, u"Login");
    FrameSetDepthLayer(host, -1);
    const uint32_t login = FrameCreate(dialog, ACT_BTN_LOGIN_STYLES, ACT_DLG_CHILD_BTN_LOGIN, UiCtlBtnProc,
                                       (void*)TextMakeCoded(173), u"BtnLogin");
    FrameSetTextStyle(login, 1);
    const uint32_t text = FrameCreate(dialog, 0, ACT_DLG_CHILD_TERRITORY_TEXT, CtlTextProc,
                                      (void*)TextMakeCoded(47364), u"TxtTerritory");
    FrameSetDepthLayer(text, 1);
    const uint32_t drop =
        FrameCreate(dialog, CTL_STYLE_TABSTOP, ACT_DLG_CHILD_TERRITORY, UiCtlDropListProc, nullptr, u"DrpTerritory");
    FrameSetDepthLayer(drop, 1);
    // The rows are added in table order, so a list index equals a table index.
    // ActDlgSelectTerritory relies on this when it selects by row.
    for (unsigned row = 0; row < LOGIN_TERRITORIES; ++row) {
        const ActLoginTerritory* territory = ActLoginGetTerritory(row);
        CtlDropListAddItem(drop, TextMakeCoded(territory->textId), territory->value);
    }
    CtlDropListSetListExtent(drop, 100.0f);
    // Needs both the filled list and the host, since it selects a row and sends the territory to
    // the page.
    ActDlgSelectTerritory(dialog);
    ActDlgLinkButton(dialog, ACT_DLG_CHILD_BTN_CREATE, 174, u"BtnCreate");
    ActDlgLinkButton(dialog, ACT_DLG_CHILD_BTN_FORGOT, 177, u"BtnForgot");
    ActDlgLinkButton(dialog, ACT_DLG_CHILD_BTN_NETDIAG, 82770, u"BtnNetDiag");
    const uint32_t support =
        FrameCreate(dialog, 0, ACT_DLG_CHILD_SUPPORT, UiCtlUrlProc, (void*)(uintptr_t)ACT_URL_SUPPORT, u"UrlSupport");
    FrameSubclass(support, UiArtCornerMarkProc, 1);
    d->emailStatus = 0;
    FrameFormOpen(dialog, u"ActDlgLogin");
    FrameSubscribe(dialog, FRAME_MSG_LANGUAGE);
}

// The way back to an editable dialog after a cancel, a soft error or a closed error frame. The
// password is cleared before the focus moves, so its field counts as empty when the page looks for
// the first empty one.
void ActDlgReenable(uint32_t dialog) {
    FrameEnable(dialog, 1);
    FrameEnable(ActDlgHost(dialog), 1);
    ActDlgUpdateLoginButton(dialog);
    ActDlgToPage(dialog, ACT_PAGE_MSG_CLEAR_PASSWORD);
    ActDlgToPage(dialog, ACT_PAGE_MSG_FOCUS_FIRST_EMPTY);
}

// A null password means the one typed on the page; any other pointer replaces it.
void ActDlgStartLogin(uint32_t dialog, const char16_t* password) {
    if (FrameGetChild(dialog, ACT_DLG_CHILD_WAIT)) {
        // One login at a time: the wait dialog stands for the one under way.
        LogMsgAnsi(LOG_ERROR, "ActDlgLogin: a login is under way; the new one is dropped");
        return;
    }
    ActLoginCredentials credentials;
    memset(&credentials, 0, sizeof(credentials));
    ActDlgToPage(dialog, ACT_PAGE_MSG_CREDENTIALS, &credentials);
    if (password) {
        // The whole field is cleared first, because a shorter password would otherwise leave the
        // tail of the page's one behind its terminator.
        memset(credentials.password, 0, sizeof(credentials.password));
        StrCopy(credentials.password, password, ACT_LOGIN_PASSWORD_MAX + 1);
    }
    // Disabled on both paths below: until the error frame is closed, or until the login's reply
    // has been handled.
    FrameEnable(dialog, 0);
    FrameEnable(ActDlgHost(dialog), 0);
    char16_t checked[ACT_LOGIN_ACCOUNT_CHARS] = {};
    // The copy serves only as a check, and a result other than 0 refuses the account. The request
    // further down sends the account as the page gave it.
    if (GmNameCopyEmail(checked, credentials.account, ACT_LOGIN_ACCOUNT_CHARS, 6) != 0) {
        // The error frame has a fixed child code, so an earlier one goes before the new one is
        // made.
        if (const uint32_t old = FrameGetChild(dialog, ACT_DLG_CHILD_ERROR))
            FrameDestroy(old);
        const char16_t* text = TextMakeCodedParams(1276, {TextParamText(7, credentials.account)});
        const uint32_t frame = UiTextFrameCreate(dialog, ACT_DLG_CHILD_ERROR, text, 1, 0);
        FrameSetSize(frame, FrameVec2{ACT_TEXT_FRAME_SIZE, ACT_TEXT_FRAME_SIZE});
        // Comes after the error text has been built, because that text takes the account from this
        // buffer.
        ActWipe(&credentials, sizeof(credentials));
        return;
    }
    // The wait child and the subscription come before the request, so the login is already marked
    // as under way and its notices have a receiver when it goes out.
    FrameCreate(dialog, FRAME_STYLE_POPUP, ACT_DLG_CHILD_WAIT, DlgNetCancelProc, nullptr, u"NetCancel");
    FrameSubscribe(dialog, FRAME_MSG_SERVER);
    FriendClear();
    const char16_t* character = ParamGetString(PARAM_STRING_CHARACTER);
    // A missing or empty character name is passed as null.
    GcPortalLogin(credentials.account, credentials.password, character && *character ? character : nullptr);
    ActWipe(&credentials, sizeof(credentials));
}

// Turns one login reply into the dialog's next state. Except for the choose-account case, a reply
// ends the login: the wait frame and the subscription go first, then the result decides between
// notifying the parent, enabling the dialog and showing an error.
void ActDlgOnLoginReply(uint32_t dialog, ActDlgLogin* d, const FrameMsgServer* server) {
    uint8_t reply[ACT_LOGIN_REPLY_BYTES];
    const uint32_t error = ActReadLoginReply(server, reply, "ActDlgLogin");
    // The e-mail is the server's text: it ends within its slot whatever the bytes say.
    reply[ACT_LOGIN_EMAIL_AT + 2 * (ACT_LOGIN_EMAIL_CHARS - 1)] = 0;
    reply[ACT_LOGIN_EMAIL_AT + 2 * (ACT_LOGIN_EMAIL_CHARS - 1) + 1] = 0;

    if (error != ACT_LOGIN_OK)
        LogMsgAnsi(LOG_ERROR, "OnAccountLogin err=%u", error);
    // Returning here keeps the wait frame, the subscription and the disabled state, which is what
    // lets the next reply reach this method. Without a wait frame the code is handled as an
    // ordinary error below.
    if (error == ACT_LOGIN_CHOOSE_ACCOUNT && FrameGetChild(dialog, ACT_DLG_CHILD_WAIT)) {
        FrameNotifyParent(dialog, 9, nullptr, nullptr);
        return;
    }
    if (const uint32_t wait = FrameGetChild(dialog, ACT_DLG_CHILD_WAIT))
        FrameDestroy(wait);
    // ActDlgStartLogin subscribes again for the next attempt.
    FrameUnsubscribe(dialog, FRAME_MSG_SERVER);

    switch (error) {
        case ACT_LOGIN_OK: {
            char16_t email[ACT_LOGIN_EMAIL_CHARS];
            ActReadText(reply + ACT_LOGIN_EMAIL_AT, ACT_LOGIN_EMAIL_CHARS, email);
            // The e-mail from the reply is stored only while the player's preference flag is set.
            PrefSetString(ACT_PREF_STRING_EMAIL, PrefGetFlag(ACT_PREF_FLAG_EMAIL_ADDRESS) ? email : u"");
            PrefSetString(ACT_PREF_STRING_SECURITY_CHARACTER, u"");
            memcpy(d->reply, reply, sizeof(reply));
            // The record itself is valid only during the notification, while the reply it points
            // at stays in the dialog's own data. Nothing touches d after the notification, as the
            // parent may act on the dialog in it.
            ActLoginRecord record = {d->reply, d->emailStatus};
            FrameNotifyParent(dialog, 6, &record, nullptr);
            return;
        }
        // A cancel shows no error; the dialog is usable again at once.
        case ACT_LOGIN_CANCELLED:
            ActDlgReenable(dialog);
            return;
        case ACT_LOGIN_ERROR_SOFT: {
            uint8_t shown[ACT_LOGIN_REPLY_BYTES];
            // Only the copy gets another error code in its first four bytes, so the text shown is
            // that of the replacement code.
            memcpy(shown, reply, sizeof(shown));
            const uint32_t softError = ACT_LOGIN_ERROR_SOFT_SHOWN;
            memcpy(shown, &softError, 4);
            if (const uint32_t old = FrameGetChild(dialog, ACT_DLG_CHILD_SOFT_ERROR))
                FrameDestroy(old);
            UiErrorTextFrameCreate(dialog, ACT_DLG_CHILD_SOFT_ERROR, ACT_NOTICE_LOGIN, shown);
            // The dialog is enabled beside the soft error, unlike the default case, where it stays
            // disabled until the error frame is closed.
            ActDlgReenable(dialog);
            return;
        }
        case ACT_LOGIN_LOGGED_ELSEWHERE:
            // The logout comes first; after it the result is shown like any other error.
            GcLogout();
            [[fallthrough]];
        default:
            // The dialog stays disabled here. ActDlgOnNotify enables it when the error frame sends
            // 6.
            ActDlgToPage(dialog, ACT_PAGE_MSG_CLEAR_PASSWORD);
            if (const uint32_t old = FrameGetChild(dialog, ACT_DLG_CHILD_ERROR))
                FrameDestroy(old);
            UiErrorTextFrameCreate(dialog, ACT_DLG_CHILD_ERROR, ACT_NOTICE_LOGIN, reply);
            return;
    }
}

// Handles the notices the dialog follows while a login is under way. The e-mail status and the
// code request need a first word of 4 bytes; a shorter payload is logged and changes nothing.
void ActDlgOnServer(uint32_t dialog, ActDlgLogin* d, const FrameMsgServer* server) {
    uint32_t word = 0;
    const bool hasWord = server->payload && server->bytes >= 4;
    if (hasWord)
        memcpy(&word, server->payload, 4);
    switch (server->code) {
        case ACT_NOTICE_LOGIN:
            ActDlgOnLoginReply(dialog, d, server);
            break;
        case ACT_NOTICE_EMAIL_STATUS:
            // Only remembered here. It reaches the parent with the login reply, so it has to
            // arrive before that reply to be part of the record.
            if (hasWord)
                d->emailStatus = word;
            else
                LogMsgAnsi(LOG_ERROR, "ActDlgLogin: an e-mail status of %u bytes", server->bytes);
            break;
        case ACT_NOTICE_AUTH_CODE:
            if (hasWord)
                FrameNotifyParent(dialog, 10, (void*)(uintptr_t)word, nullptr);
            else
                LogMsgAnsi(LOG_ERROR, "ActDlgLogin: a one-time code request of %u bytes", server->bytes);
            break;
        default:
            break;
    }
}

// Builds the path of the report from the user-data folder and the log's file name, then starts the
// diagnostic through the seams. Without a user-data folder nothing is started.
void ActDlgNetDiag() {
    SndStopAll(100);
    char16_t path[ACT_PATH_CHARS] = {};
    if (!InstallGetUserDataPath(path, ACT_PATH_CHARS)) {
        LogMsgAnsi(LOG_ERROR, "ActDlgLogin: no user-data folder for the network diagnostic");
        return;
    }
    const unsigned length = StrLen(path);
    // The separator is added only where it is missing, so a folder that already ends in one does
    // not get two.
    if (length && path[length - 1] != u'\\')
        StrCat(path, u"\\", ACT_PATH_CHARS);
    StrCat(path, DiagGetLogFileName(), ACT_PATH_CHARS);
    // A failure is logged but does not stop the diagnostic from running.
    if (const uint32_t error = PathCreateDirectory(path, PATH_CREATE_IS_FILE))
        LogMsgAnsi(LOG_ERROR, "ActDlgLogin: the report's folder could not be made (%u)", error);
    ActLoginGetSeams()->runDiagnostic(path);
}

// Dispatches by the child that sent the notification. Buttons and error frames report with 6, the
// wait frame reports a cancel with 7, and other ids from these children are ignored.
void ActDlgOnNotify(uint32_t dialog, const FrameMsgNotify* notify) {
    switch (notify->childCode) {
        case ACT_DLG_CHILD_HOST:
            if (notify->notifyId == 6)
                FrameEnable(FrameGetChild(dialog, ACT_DLG_CHILD_BTN_LOGIN), notify->notifyData ? 1 : 0);
            break;
        case ACT_DLG_CHILD_BTN_LOGIN:
            if (notify->notifyId == 6)
                ActDlgStartLogin(dialog, nullptr);
            break;
        case ACT_DLG_CHILD_BTN_CREATE:
            if (notify->notifyId == 6)
                FrameNotifyParent(dialog, 7, nullptr, nullptr);
            break;
        case ACT_DLG_CHILD_TERRITORY:
            if (notify->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
                const uint32_t drop = notify->childId;
                const uint32_t index = (uint32_t)(uintptr_t)notify->notifyData;
                // The index comes out of the notification and is checked before a row is read. A
                // -1 would arrive as 0xFFFFFFFF and fail the check.
                if (index < CtlDropListGetCount(drop))
                    ActDlgToPage(dialog, ACT_PAGE_MSG_TERRITORY,
                                 (void*)(uintptr_t)CtlDropListGetItemValue(drop, index));
            }
            break;
        case ACT_DLG_CHILD_BTN_FORGOT:
            if (notify->notifyId == 6)
                UiOpenUrlId(ACT_URL_FORGOT);
            break;
        case ACT_DLG_CHILD_BTN_NETDIAG:
            if (notify->notifyId == 6)
                ActDlgNetDiag();
            break;
        case ACT_DLG_CHILD_WAIT:
            if (notify->notifyId == 7) {
                // Only the requests are cancelled here. The wait frame is disabled against a
                // second press and stays until the login's reply removes it in ActDlgOnLoginReply.
                GcCancelRequests(ACT_LOGIN_CLASS);
                FrameEnable(notify->childId, 0);
            }
            break;
        case ACT_DLG_CHILD_ERROR:
            if (notify->notifyId == 6) {
                FrameDestroy(notify->childId);
                // Closing the error frame is what ends the disabled state that ActDlgStartLogin
                // began.
                ActDlgReenable(dialog);
            }
            break;
        case ACT_DLG_CHILD_SOFT_ERROR:
            // The dialog was usable beside it already.
            if (notify->notifyId == 6)
                FrameDestroy(notify->childId);
            break;
        default:
            break;
    }
}

// ---- the page host ------------------------------------------------------------------------------

constexpr int32_t ACT_HOST_CHILD_PAGES = 0;

// Returns 0 when the pages frame is missing or reports a negative code, that is, when no page is
// selected.
uint32_t ActHostCurrentPage(uint32_t host) {
    const uint32_t pages = FrameGetChild(host, ACT_HOST_CHILD_PAGES);
    if (!pages)
        return 0;
    const int32_t code = (int32_t)CtlQueryMsg73(pages);
    if (code < 0)
        return 0;
    return CtlQueryMsg74Value(pages, (uintptr_t)code);
}

} // namespace

// Fills reply to its full size whatever arrived and returns the error code. Missing bytes are zero
// and surplus ones are cut off, so callers can read at fixed offsets.
uint32_t ActReadLoginReply(const FrameMsgServer* server, uint8_t (&reply)[ACT_LOGIN_REPLY_BYTES], const char* who) {
    memset(reply, 0, ACT_LOGIN_REPLY_BYTES);
    // A null payload counts as no bytes, whatever length the notice states.
    const uint32_t bytes = server->payload ? server->bytes : 0;
    if (bytes)
        memcpy(reply, server->payload, std::min<uint32_t>(bytes, ACT_LOGIN_REPLY_BYTES));
    uint32_t error = LoadLe32(reply);
    if (bytes < ACT_LOGIN_REPLY_BYTES) {
        LogMsgAnsi(LOG_ERROR, "%s: a login reply of %u bytes (not %u)", who, bytes, ACT_LOGIN_REPLY_BYTES);
        // A short reply keeps its code only if that code is complete and an error. Four bytes
        // holding 245 still return 245, while four bytes holding ACT_LOGIN_OK, or only three
        // bytes, become ACT_LOGIN_ERROR_BAD_REPLY.
        if (bytes < 4 || error == ACT_LOGIN_OK)
            error = ACT_LOGIN_ERROR_BAD_REPLY;
        // Fields that arrived in part are dropped, so only the code remains in the buffer.
        memset(reply, 0, ACT_LOGIN_REPLY_BYTES);
        memcpy(reply, &error, 4);
    }
    return error;
}

// Joins byte pairs, low byte first, so the slot needs no alignment: 0x41 0x00 becomes 0x0041. The
// slot must hold 2 * chars bytes. The last unit always becomes the terminator, so at most chars -
// 1 characters survive.
void ActReadText(const uint8_t* slot, unsigned chars, char16_t* out) {
    // With 0 there is no room even for a terminator, and chars - 1 below would wrap.
    if (!chars)
        return;
    for (unsigned i = 0; i < chars; ++i)
        out[i] = (char16_t)(slot[2 * i] | slot[2 * i + 1] << 8);
    out[chars - 1] = 0;
}

// Collects the starting values in two steps: the stored preferences, if the flag allows them, then
// the program's parameters. A parameter that is not empty replaces the stored value, and it does
// so whether or not the flag is set.
void ActLoginPrefillRead(ActLoginPrefill* prefill) {
    memset(prefill, 0, sizeof(*prefill));
    if (PrefGetFlag(ACT_PREF_FLAG_EMAIL_ADDRESS)) {
        if (const char16_t* email = PrefGetString(ACT_PREF_STRING_EMAIL))
            StrCopy(prefill->account, email, ACT_PREFILL_CHARS);
        if (const char16_t* character = PrefGetString(ACT_PREF_STRING_SECURITY_CHARACTER))
            StrCopy(prefill->character, character, ACT_PREFILL_CHARS);
    }
    const char16_t* email = ParamGetString(PARAM_STRING_EMAIL);
    if (email && *email)
        StrCopy(prefill->account, email, ACT_PREFILL_CHARS);
    const char16_t* character = ParamGetString(PARAM_STRING_CHARACTER);
    if (character && *character)
        StrCopy(prefill->character, character, ACT_PREFILL_CHARS);
}

// The class check keeps the message from a frame of another type; such a frame yields 0.
uint32_t ActDlgLoginGetEmailStatus(uint32_t dialog) {
    uint32_t status = 0;
    if (FrameHasClass(dialog, ActDlgLoginProc))
        FrameSendMessage(dialog, ACT_DLG_MSG_EMAIL_STATUS, nullptr, &status);
    return status;
}

int32_t ActDlgLoginProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t dialog = hdr->frameId;
    ActDlgLogin* d = ActDlgGet(hdr);
    // Taken once before the message is handled. While a login waits, focus and show messages leave
    // the page alone.
    const bool waiting = FrameGetChild(dialog, ACT_DLG_CHILD_WAIT) != 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            d = new ActDlgLogin();
            *hdr->param = d;
            ActDlgCreate(dialog, d);
            return 1;
        case FRAME_MSG_DESTROY:
            // The copy of the reply is overwritten before its memory is freed.
            if (d)
                ActWipe(d->reply, sizeof(d->reply));
            delete d;
            *hdr->param = nullptr;
            return 1;
        case FRAME_MSG_FOCUS:
            // The dialog holds the focus only on its way to a field: it hands it to the
            // first empty one itself.
            if (waiting || !msg)
                break;
            ActDlgToPage(dialog, ACT_PAGE_MSG_FOCUS_FIRST_EMPTY);
            ActDlgUpdateLoginButton(dialog);
            return 1;
        case FRAME_MSG_SHOW:
            if (waiting)
                break;
            if (msg) {
                ActDlgToPage(dialog, ACT_PAGE_MSG_FOCUS_FIRST_EMPTY);
                ActDlgUpdateLoginButton(dialog);
            } else {
                // Reached when the dialog is hidden with no login under way.
                ActDlgToPage(dialog, ACT_PAGE_MSG_CLEAR_PASSWORD);
            }
            break;
        case FRAME_MSG_NOTIFY:
            if (msg)
                ActDlgOnNotify(dialog, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_LANGUAGE:
            ActDlgSelectTerritory(dialog);
            break;
        case FRAME_MSG_SERVER:
            if (d && msg)
                ActDlgOnServer(dialog, d, (const FrameMsgServer*)msg);
            break;
        case ACT_DLG_MSG_SUBMIT_PASSWORD:
            // Even without msg a pointer that is not null is passed, so the password typed on the
            // page is not used.
            ActDlgStartLogin(dialog, msg ? (const char16_t*)msg : u"");
            return 1;
        case ACT_DLG_MSG_CLEAR:
            ActDlgToPage(dialog, ACT_PAGE_MSG_CLEAR);
            return 1;
        case ACT_DLG_MSG_CLEAR_PASSWORD:
            ActDlgToPage(dialog, ACT_PAGE_MSG_CLEAR_PASSWORD);
            return 1;
        case ACT_DLG_MSG_CREDENTIALS:
            // msg is the caller's credentials buffer; it goes through the host to the page, which
            // fills it.
            ActDlgToPage(dialog, ACT_PAGE_MSG_CREDENTIALS, msg);
            return 1;
        case ACT_DLG_MSG_EMAIL_STATUS:
            if (d && result)
                *(uint32_t*)result = d->emailStatus;
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Keeps no state of its own: the current page is looked up for each message. It creates the pages
// frame with one login page, reports upward when the page or its validity matters, and passes page
// messages down.
int32_t ActLoginHostProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t host = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // msg points to the create argument, which is the address of the dialog's prefill
            // record.
            ActLoginPrefill* prefill = msg ? *(ActLoginPrefill**)msg : nullptr;
            const uint32_t pages = FrameCreate(host, (uint32_t)FRAME_STYLE_FILL_PARENT | CTL_PAGE_STYLE_HIDE_SINGLE_TAB,
                                               ACT_HOST_CHILD_PAGES, UiCtlSkinBtnProc, nullptr, u"Pages");
            // The page takes over those style bits of the host that the mask lets through, along
            // with the prefill pointer.
            CtlPageItem page = {TextMakeCoded(89218), hdr->styles & ACT_CTL_LOGIN_STYLE_MASK, 0, ActCtlLoginProc,
                                prefill};
            FrameSendMessage(pages, 70, &page, nullptr);
            return 1;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (!notify || notify->childCode != ACT_HOST_CHILD_PAGES)
                break;
            if (notify->notifyId == 6) {
                const uint32_t page = ActHostCurrentPage(host);
                // The password is cleared before the page is asked about its validity, so the
                // value sent to the dialog describes the cleared page.
                FrameSendMessage(page, ACT_PAGE_MSG_CLEAR_PASSWORD, nullptr, nullptr);
                uint32_t valid = 0;
                FrameSendMessage(page, ACT_PAGE_MSG_VALID, nullptr, &valid);
                FrameNotifyParent(host, 6, (void*)(uintptr_t)valid, nullptr);
            } else if (notify->notifyId == 7 && notify->notifyData) {
                const CtlPageNotify* inner = (const CtlPageNotify*)notify->notifyData;
                // A notification from inside the page arrives wrapped in 7. Only ids from
                // FRAME_NOTIFY_EX up are unwrapped and sent on, with the host as their sender.
                if (inner->notifyId >= FRAME_NOTIFY_EX)
                    FrameNotifyParent(host, inner->notifyId, inner->notifyData, nullptr);
            }
            break;
        }
        default:
            // The range takes in each id between the two names, so a new page message must lie
            // between them to be forwarded.
            if (hdr->msgId >= ACT_PAGE_MSG_CREDENTIALS && hdr->msgId <= ACT_PAGE_MSG_TERRITORY) {
                if (const uint32_t page = ActHostCurrentPage(host))
                    return FrameSendMessage(page, hdr->msgId, msg, result);
                // Without a page the message still counts as handled. The result is not written,
                // so the caller's starting value stands.
                return 1;
            }
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
