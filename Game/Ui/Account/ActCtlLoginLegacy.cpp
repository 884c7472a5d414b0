// ActCtlLoginLegacy: the login control "ActCtlLogin": the account and password fields of
// the login dialog's page, the account's domain suffix and its per-character e-mail test.
//
// The account edit keeps the territory the player chose (none at first) and shows the
// domain of the player's operator right of the typed text while the text has no at
// sign; the credentials it hands out carry that suffix. The control tells its parent
// whether the input is complete whenever a field changes or is cleared.
#include "Game/Ui/Account/AccountLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Net/GameLib/GameLib.h"

#include <cstring>

namespace {

// A row is picked by its index, through ActLoginGetTerritory, and not by a search on the values in
// it, so the order of the rows matters.
const ActLoginTerritory s_loginTerritories[LOGIN_TERRITORIES] = {
    {47369, 0, 7},
    {47368, 1, 5},
    {47759, 2, 6},
};

// The operators' domains are not ours to name: one placeholder per kind.
struct ActSuffixRow {
    uint32_t kind;
    const char16_t* text;
};
// Searched from the top by ActLoginSuffixText. A kind without a row, such as 2, yields null, which
// ActSuffixRebuild takes as "show no label".
const ActSuffixRow s_actSuffixes[] = {
    {1, u"@kind1.invalid"}, {3, u"@kind3.invalid"}, {4, u"@kind4.invalid"},
    {5, u"@kind5.invalid"}, {6, u"@kind6.invalid"},
};

constexpr uint32_t ACT_TEXT_STYLE_LABEL = 8;
constexpr uint32_t ACT_SUFFIX_STYLES = 0x20100;
constexpr uint32_t ACT_SUFFIX_COLOR = 0x60FFFFFF;
constexpr uint32_t ACT_MARK_INVALID = 1; // an edit marker value with a colour of its own
constexpr uint32_t ACT_EMAIL_CHAR_CLASS = 4;

// EditAccount's controller.
struct ActCtlLoginAccountFrame {
    // The edit itself: its text is read through this id, and the suffix label is created as its
    // child.
    uint32_t frame;
    // ACT_TERRITORY_NONE until ACT_ACCOUNT_MSG_TERRITORY stores an index below LOGIN_TERRITORIES.
    uint32_t territory;
};

uint32_t ActCtlChild(uint32_t control, int32_t code) {
    return FrameGetChild(control, code);
}

uint32_t ActCtlLanguage() {
    return TextGetLanguage();
}

// The region the authentication server reported; -1 while none is known.
int32_t ActCtlServerRegion() {
    return ActLoginGetSeams()->authRegion();
}

// The chosen territory wins over the language, and the language wins over the server's region.
// Territory 2 gives 6 whatever the language is; with territory 0 and language 6 the result is 3;
// with a language outside 1, 6 and 8 and region 4 it is 4. Territory 0 decides nothing by itself
// and goes on to the language, just like no territory.
uint32_t ActSuffixKind(uint32_t territory) {
    if (territory == 2)
        return 6;
    if (territory == 1)
        return 5;
    switch (ActCtlLanguage()) {
        case 1:
            return 1;
        case 6:
            return 3;
        case 8:
            return 4;
        default:
            break;
    }
    const int32_t region = ActCtlServerRegion();
    // Only these regions are kinds as well, so the number is returned unchanged. An unknown region
    // of -1 ends as ACT_SUFFIX_NONE and is never cast.
    if (region == 1 || region == 3 || region == 4)
        return (uint32_t)region;
    return ACT_SUFFIX_NONE;
}

// The suffix sits right of the typed text, as high as the edit.
void ActSuffixPlace(uint32_t edit, uint32_t suffix, const char16_t* text) {
    const FrameRect client = FrameGetClientRect(edit);
    const float height = client.top - client.bottom;
    // Stays zero for an empty text, which is not measured; the label then starts 4 units from the
    // left edge. A typed width of 120 puts it at 124.
    FrameVec2 typed = {0, 0};
    if (*text)
        FrameMeasureText(&typed, edit, text, ACT_LOGIN_ACCOUNT_CHARS, FrameRect{0, 0, 100000, height > 0 ? height : 1},
                         0, 0);
    // The label's size depends on its text, so the domain has to be set before this runs, as
    // ActSuffixRebuild does.
    FrameVec2 own = FrameCalcSize(suffix);
    FrameMove(suffix, FrameVec2{typed.x + 4, 0}, FrameVec2{own.x, height > 0 ? height : own.y});
}

// Brings the label in line with the typed text and the territory: it creates, rewrites, moves or
// destroys the child. The label's user value remembers which kind it shows, so ordinary typing
// only moves it; force rewrites the text even when the kind is the same. The label is also what
// ACT_ACCOUNT_MSG_TEXT consults, so this function decides what the credentials carry.
void ActSuffixRebuild(ActCtlLoginAccountFrame* account, bool force) {
    const uint32_t edit = account->frame;
    char16_t text[ACT_LOGIN_ACCOUNT_CHARS + 1] = {};
    CtlEditGetText(edit, text, ACT_LOGIN_ACCOUNT_CHARS + 1);
    uint32_t suffix = FrameGetChild(edit, ACT_ACCOUNT_CHILD_SUFFIX);
    // One at sign anywhere is enough to drop the suffix: "bob" keeps it, "bob@" loses it, and
    // deleting the sign brings it back on the next change.
    const uint32_t kind = StrChr(text, u'@') ? ACT_SUFFIX_NONE : ActSuffixKind(account->territory);
    const char16_t* domain = ActLoginSuffixText(kind);
    if (!domain) {
        // Destroying the label also takes the domain out of the credentials, since their text is
        // extended only while this child exists.
        if (suffix)
            FrameDestroy(suffix);
        return;
    }
    if (!suffix) {
        suffix = FrameCreate(edit, ACT_SUFFIX_STYLES, ACT_ACCOUNT_CHILD_SUFFIX, CtlTextProc, nullptr, u"Suffix");
        const uint32_t color = ACT_SUFFIX_COLOR;
        CtlSendMsg74Value(suffix, (uintptr_t)&color);
        force = true; // a new label has no text yet
    }
    // The user value must change together with the text. If they drift apart, the player sees one
    // domain and the login sends another.
    if (force || FrameGetUserValue(suffix) != kind) {
        CtlTextSetText(suffix, domain);
        FrameSetUserValue(suffix, kind);
    }
    // Needed even when the kind has not changed, because each typed character moves the end of the
    // text.
    ActSuffixPlace(edit, suffix, text);
}

// Marks every character the e-mail rules refuse (compared in lower case).
void ActAccountMarkInvalid(uint32_t edit) {
    char16_t text[ACT_LOGIN_ACCOUNT_CHARS + 1] = {};
    CtlEditGetText(edit, text, ACT_LOGIN_ACCOUNT_CHARS + 1);
    // One mark per character at the same index as in the text; zero means no mark.
    uint32_t marks[ACT_LOGIN_ACCOUNT_CHARS + 1] = {};
    const unsigned count = StrLen(text);
    for (unsigned i = 0; i < count; ++i) {
        // Only this copy is lowered for the test; the text in the edit keeps its case.
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = (char16_t)(c - u'A' + u'a');
        marks[i] = ValidateEmailChar(c, ACT_EMAIL_CHAR_CLASS) ? 0 : ACT_MARK_INVALID;
    }
    // The record points at the local array, so the pointer is good only while the message below is
    // being handled. An empty text sends a count of 0.
    CtlEditMarkers markers = {count, marks};
    FrameSendMessage(edit, 73, &markers, nullptr);
    FrameInvalidateLayout(edit);
}

// Asks the account edit for its text plus the shown domain. maxChars is the size of the whole
// buffer, terminator included; with 0 the buffer is left untouched.
void ActAccountTextWithSuffix(uint32_t edit, char16_t* buffer, unsigned maxChars) {
    if (!maxChars)
        return;
    ActAccountText query = {maxChars, buffer};
    // Leaves a valid empty string in case the message goes unanswered, for example when there is
    // no edit.
    buffer[0] = 0;
    FrameSendMessage(edit, ACT_ACCOUNT_MSG_TEXT, &query, nullptr);
}

uint32_t ActCtlValidity(uint32_t control) {
    return ActCtlLoginIsValid(control) ? 1 : 0;
}

void ActCtlNotifyValidity(uint32_t control) {
    // The 0 or 1 travels in the pointer argument itself; it is not an address to read from.
    FrameNotifyParent(control, 6, (void*)(uintptr_t)ActCtlValidity(control), nullptr);
}

void ActCtlFocusFirstEmpty(uint32_t control) {
    const uint32_t account = ActCtlChild(control, ACT_CTL_CHILD_ACCOUNT);
    const uint32_t password = ActCtlChild(control, ACT_CTL_CHILD_PASSWORD);
    // The password's own text is not looked at: an enabled account that holds text sends the focus
    // there even if a password has been typed.
    if (account && CtlEditGetTextLength(account) && FrameIsEnabled(account))
        FrameSetFocus(password);
    else
        FrameSetFocus(account);
}

// Builds the children and sets the first focus: on the password when the account came prefilled,
// otherwise on the account.
void ActCtlCreate(uint32_t control, uint32_t styles, const ActLoginPrefill* prefill) {
    FrameSetMouseFlags(control, 0, 0xFFFFFFFF);
    ASSERTMSG(prefill, "msg.createParam");
    const uint32_t txtAccount =
        FrameCreate(control, 0x20000, ACT_CTL_CHILD_TXT_ACCOUNT, CtlTextProc, (void*)TextMakeCoded(171), u"TxtAccount");
    FrameSetTextStyle(txtAccount, ACT_TEXT_STYLE_LABEL);
    const bool fixed = styles & ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT;
    const uint32_t account = FrameCreate(control, CTL_STYLE_TABSTOP | (fixed ? (uint32_t)FRAME_STYLE_DISABLED : 0u),
                                         ACT_CTL_CHILD_ACCOUNT, ActCtlLoginAccountProc, nullptr, u"EditAccount");
    // Tests prefill again after the assertion, so a null pointer ends in an empty account field
    // rather than a read through null.
    const bool filled = prefill && prefill->account[0];
    if (filled) {
        char16_t text[ACT_LOGIN_ACCOUNT_CHARS + 1] = {};
        StrCopy(text, prefill->account, ACT_LOGIN_ACCOUNT_CHARS + 1);
        CtlEditSetText(account, text);
        // Makes the edit redo its marks and suffix for the text just set by code.
        FrameSendMessage(account, ACT_ACCOUNT_MSG_REFRESH, nullptr, nullptr);
    }
    if (!(styles & ACT_CTL_LOGIN_STYLE_NO_REMEMBER)) {
        // Not a tab stop: Tab goes from one field to the other.
        const uint32_t remember = FrameCreate(control, CTL_BTN_STYLE_CHECKBOX,
                                              ACT_CTL_CHILD_REMEMBER, UiCtlBtnProc, (void*)TextMakeCoded(175),
                                              u"BtnRemember");
        // The box starts from the stored preference; ActCtlOnNotify writes it back when the player
        // toggles it.
        CtlSendMsg71Value(remember, PrefGetFlag(ACT_PREF_FLAG_EMAIL_ADDRESS) ? 1 : 0);
    }
    const uint32_t txtPassword = FrameCreate(control, 0x20000, ACT_CTL_CHILD_TXT_PASSWORD, CtlTextProc,
                                             (void*)TextMakeCoded(172), u"TxtPassword");
    FrameSetTextStyle(txtPassword, ACT_TEXT_STYLE_LABEL);
    const uint32_t password = FrameCreate(control, CTL_STYLE_TABSTOP | CTL_EDIT_STYLE_PASSWORD,
                                          ACT_CTL_CHILD_PASSWORD, UiCtlEditProc, nullptr, u"EditPassword");
    // The same size, terminator included, is used when the password is read out for the
    // credentials.
    CtlSendMsg74Value(password, ACT_LOGIN_PASSWORD_MAX + 1);
    FrameSetFocus(filled ? password : account);
    FrameFormOpen(control, u"ActCtlLogin");
}

void ActCtlOnEnable(uint32_t control, uint32_t styles, bool enable) {
    const uint32_t account = ActCtlChild(control, ACT_CTL_CHILD_ACCOUNT);
    const uint32_t password = ActCtlChild(control, ACT_CTL_CHILD_PASSWORD);
    // A fixed account was created disabled and must stay so when the rest of the control is
    // enabled again.
    FrameEnable(account, enable && !(styles & ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT));
    FrameEnable(password, enable);
    if (!enable)
        return;
    if (!CtlEditGetTextLength(account))
        FrameSetFocus(account);
    else
        FrameSetFocus(password);
}

void ActCtlOnNotify(uint32_t control, const FrameMsgNotify* notify) {
    switch (notify->childCode) {
        case ACT_CTL_CHILD_ACCOUNT:
        case ACT_CTL_CHILD_PASSWORD:
            if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGE)
                ActCtlNotifyValidity(control);
            else if (notify->notifyId == CTL_EDIT_NOTIFY_TAB)
                FrameSetFocus(ActCtlChild(control, notify->childCode == ACT_CTL_CHILD_ACCOUNT
                                                       ? ACT_CTL_CHILD_PASSWORD
                                                       : ACT_CTL_CHILD_ACCOUNT));
            break;
        case ACT_CTL_CHILD_REMEMBER:
            // Id 7 stores 1 and id 8 stores 0; other notifications of the box leave the preference
            // alone.
            if (notify->notifyId == 7 || notify->notifyId == 8)
                PrefSetFlag(ACT_PREF_FLAG_EMAIL_ADDRESS, notify->notifyId == 7 ? 1 : 0);
            break;
        default:
            break;
    }
}

// Handles the messages of the login page. 1 means handled, -1 that the id has no case here;
// ActCtlLoginProc hands either back without calling the default procedure.
int32_t ActCtlOnPageMessage(uint32_t control, uint32_t msgId, void* msg, void* result) {
    const uint32_t account = ActCtlChild(control, ACT_CTL_CHILD_ACCOUNT);
    const uint32_t password = ActCtlChild(control, ACT_CTL_CHILD_PASSWORD);
    switch (msgId) {
        case ACT_PAGE_MSG_CREDENTIALS: {
            ActLoginCredentials* out = (ActLoginCredentials*)msg;
            if (!out)
                return 1;
            // Wiped first, so whatever the two reads below do not fill is zero and nothing from an
            // earlier use remains.
            memset(out, 0, sizeof(*out));
            ActAccountTextWithSuffix(account, out->account, ACT_LOGIN_ACCOUNT_CHARS);
            CtlEditGetText(password, out->password, ACT_LOGIN_PASSWORD_MAX + 1);
            return 1;
        }
        case ACT_PAGE_MSG_CLEAR:
            CtlEditSetText(account, u"");
            FrameSendMessage(account, ACT_ACCOUNT_MSG_REFRESH, nullptr, nullptr);
            CtlEditSetText(password, u"");
            FrameSetFocus(account);
            // Sent after both fields are empty, so the parent hears the final state, 0.
            ActCtlNotifyValidity(control);
            return 1;
        case ACT_PAGE_MSG_CLEAR_PASSWORD:
            CtlEditSetText(password, u"");
            // Without a password the input may still be complete, if the account holds a
            // backslash, so the state is worked out afresh.
            ActCtlNotifyValidity(control);
            return 1;
        case ACT_PAGE_MSG_VALID:
            if (result)
                *(uint32_t*)result = ActCtlValidity(control);
            return 1;
        case ACT_PAGE_MSG_FOCUS_ACCOUNT:
            FrameSetFocus(account);
            return 1;
        case ACT_PAGE_MSG_FOCUS_FIRST_EMPTY:
            ActCtlFocusFirstEmpty(control);
            return 1;
        case ACT_PAGE_MSG_TERRITORY:
            // msg is the territory index itself, passed on unread; the edit does the range check.
            FrameSendMessage(account, ACT_ACCOUNT_MSG_TERRITORY, msg, nullptr);
            return 1;
        default:
            return -1;
    }
}

} // namespace

const ActLoginTerritory* ActLoginGetTerritory(unsigned row) {
    return row < LOGIN_TERRITORIES ? &s_loginTerritories[row] : nullptr;
}

// Returns a pointer into the static table, so the caller must not free it; null when no row has
// the kind.
const char16_t* ActLoginSuffixText(uint32_t kind) {
    for (const ActSuffixRow& row : s_actSuffixes)
        if (row.kind == kind)
            return row.text;
    return nullptr;
}

// An account is required. A password completes it; without one, the account must contain a
// backslash. So "bob" alone is incomplete, "corp\bob" alone is complete, and a password without an
// account is not.
bool ActCtlLoginIsValid(uint32_t control) {
    const uint32_t account = FrameGetChild(control, ACT_CTL_CHILD_ACCOUNT);
    const uint32_t password = FrameGetChild(control, ACT_CTL_CHILD_PASSWORD);
    if (!account || !CtlEditGetTextLength(account))
        return false;
    if (password && CtlEditGetTextLength(password))
        return true;
    char16_t full[ACT_LOGIN_ACCOUNT_CHARS] = {};
    ActAccountTextWithSuffix(account, full, ACT_LOGIN_ACCOUNT_CHARS);
    // None of the domains in the table has a backslash, so the typed part alone decides.
    return StrChr(full, u'\\') != nullptr;
}

int32_t ActCtlLoginProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the frame test below, so it works for a query that carries no frame id.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // On creation msg points at the parameter pointer, hence the double indirection to
            // reach the prefill.
            ActCtlCreate(hdr->frameId, hdr->styles, msg ? *(const ActLoginPrefill* const*)msg : nullptr);
            break;
        case FRAME_MSG_ENABLE:
            ActCtlOnEnable(hdr->frameId, hdr->styles, msg != nullptr);
            break;
        case FRAME_MSG_NOTIFY:
            if (msg)
                ActCtlOnNotify(hdr->frameId, (const FrameMsgNotify*)msg);
            break;
        default:
            // Relies on the page message ids being one unbroken range from CREDENTIALS to
            // TERRITORY. A new message numbered outside it would never reach ActCtlOnPageMessage.
            if (hdr->msgId >= ACT_PAGE_MSG_CREDENTIALS && hdr->msgId <= ACT_PAGE_MSG_TERRITORY)
                return ActCtlOnPageMessage(hdr->frameId, hdr->msgId, msg, result);
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t ActCtlLoginAccountProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = UiCtlEditProc;
        if (query->styles)
            *query->styles |= CTL_EDIT_STYLE_NO_WHITESPACE;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    // Null until FRAME_MSG_CREATE has stored the controller, which is why later cases test it.
    ActCtlLoginAccountFrame* account = hdr->param ? (ActCtlLoginAccountFrame*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            account = new ActCtlLoginAccountFrame{hdr->frameId, ACT_TERRITORY_NONE};
            *hdr->param = account;
            CtlSendMsg74Value(hdr->frameId, ACT_LOGIN_ACCOUNT_CHARS + 1);
            ActSuffixRebuild(account, true);
            // This subscription goes with the FRAME_MSG_LANGUAGE case below, where the suffix is
            // worked out again, since its kind can depend on the language.
            FrameSubscribe(hdr->frameId, FRAME_MSG_LANGUAGE);
            return 1;
        case FRAME_MSG_DESTROY:
            delete account;
            *hdr->param = nullptr;
            return 1;
        case FRAME_MSG_LANGUAGE:
            if (account)
                ActSuffixRebuild(account, true);
            break;
        case FRAME_MSG_SIZE:
            // The label takes its height from the edit, so a new size means placing it again. Its
            // text stays as it is.
            if (const uint32_t suffix = FrameGetChild(hdr->frameId, ACT_ACCOUNT_CHILD_SUFFIX)) {
                char16_t text[ACT_LOGIN_ACCOUNT_CHARS + 1] = {};
                CtlEditGetText(hdr->frameId, text, ACT_LOGIN_ACCOUNT_CHARS + 1);
                ActSuffixPlace(hdr->frameId, suffix, text);
            }
            break;
        case FRAME_MSG_NOTIFY_SELF: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (account && notify && notify->notifyId == CTL_EDIT_NOTIFY_CHANGE) {
                ActAccountMarkInvalid(hdr->frameId);
                // Not forced: the label is rewritten only if the kind changed, but it still
                // follows the end of the text.
                ActSuffixRebuild(account, false);
            }
            break;
        }
        case ACT_ACCOUNT_MSG_TEXT: {
            ActAccountText* query = (ActAccountText*)msg;
            if (!query || !query->buffer || !query->maxChars)
                return 1;
            CtlEditGetText(hdr->frameId, query->buffer, query->maxChars);
            if (const uint32_t suffix = FrameGetChild(hdr->frameId, ACT_ACCOUNT_CHILD_SUFFIX))
                if (const char16_t* domain = ActLoginSuffixText(FrameGetUserValue(suffix)))
                    StrCat(query->buffer, domain, query->maxChars);
            return 1;
        }
        case ACT_ACCOUNT_MSG_TERRITORY: {
            const uint32_t territory = (uint32_t)(uintptr_t)msg;
            ASSERTMSG(territory < LOGIN_TERRITORIES, "territory < LOGIN_TERRITORIES");
            // Repeats the asserted range as a real test, so an index out of range leaves the
            // stored territory unchanged.
            if (account && territory < LOGIN_TERRITORIES) {
                account->territory = territory;
                ActSuffixRebuild(account, true);
            }
            return 1;
        }
        case ACT_ACCOUNT_MSG_REFRESH:
            if (account) {
                ActAccountMarkInvalid(hdr->frameId);
                ActSuffixRebuild(account, false);
            }
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
