// ActEdit: the account management screen (see ActEdit.h): its child table, the start
// state, the menu's choices, Next and closing, and the web-information page; and the
// re-authentication dialog.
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
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiError.h"
#include "Game/Ui/UiInterfaceState.h"

#include <algorithm>
#include <cstring>

namespace {

// Runs the account management screen, its web-information page and the re-authentication dialog.
// The screen is driven by tables: a UiInterfaceState holds the current, next and previous state,
// and ActEditShowState makes children, title and form match it after each change. A menu button
// merely records the next state; BtnNext then moves there or opens the web page. The page asks the
// screen for its state through a notification that carries a pointer to fill. The
// re-authentication dialog collects credentials from its login host child, sends them and sorts
// the reply into success, cancellation or one of three error children.
constexpr float kEdFadeSeconds = 0.25f;
constexpr uint32_t kEdResetText = 31;
constexpr uint32_t kEdExplainText = 136;
constexpr uint32_t kEdAccountNameText = 137;
constexpr uint32_t kEdPasswordText = 140;
constexpr uint32_t kEdAddressText = 138;
constexpr uint32_t kEdLinkText = 41047;
constexpr uint32_t kEdWebTitleText = 97913;
constexpr uint32_t kEdWebTitleStyles = 0x24000;
constexpr int32_t kEdSmallTextStyle = 8;
constexpr int32_t kEdWebChildTitle = 1;

enum : uint32_t {
    ED_ROW_FOCUS = 0x1,
    ED_ROW_SHOWN_WITH_PREV = 0x2,
    // The child is shown in its states regardless, but can be clicked only once a next state is
    // recorded.
    ED_ROW_ENABLED_WITH_NEXT = 0x4,
};
enum EdRowKind : uint8_t {
    ED_ROW_PLAIN,
    ED_ROW_SMALL_TEXT, // text style 8
};
struct EdChildRow {
    int32_t code;
    const char16_t* name;
    FrameProc proc;
    uint32_t textId; // the coded create argument; 0: none
    uint32_t states; // bit n: shown in state n
    int32_t depth;
    uint32_t flags;
    int32_t panel; // the border art's hook word; -1: none
    EdRowKind kind;
};
// Gives the mask bit of a state, for example 0x2000 for 13; n must lie in 0 to 31.
constexpr uint32_t EdS(int32_t n) {
    return 1u << n;
}
// The states that show the menu, 0x3E8000 in all; 16 is not among them.
constexpr uint32_t kEdMenu = EdS(15) | EdS(17) | EdS(18) | EdS(19) | EdS(20) | EdS(21);
constexpr uint32_t kEdAllStates = (1u << EDIT_STATES) - 1;
// The cancel button is shown in every state: without it a menu whose choices all lead
// to the web page could never be left.
const EdChildRow s_editChildren[] = {
    {ACT_EDIT_CHILD_BOTTOM_BAR, u"BottomBar", ActFrLoginBottomBarProc, 0, kEdAllStates, -1, 0, -1, ED_ROW_PLAIN},
    {ACT_EDIT_CHILD_BTN_CANCEL, u"BtnCancel", StoreBtnCancelProc, 0, kEdAllStates, 1, 0, -1, ED_ROW_PLAIN},
    {ACT_EDIT_CHILD_BTN_NEXT, u"BtnNext", StoreBtnNextProc, 0, EdS(14) | kEdMenu, 1, ED_ROW_ENABLED_WITH_NEXT, -1,
     ED_ROW_PLAIN},
    {ACT_EDIT_CHILD_BTN_PREV, u"BtnPrev", StoreBtnPrevProc, 0, 0, 1, ED_ROW_SHOWN_WITH_PREV, -1, ED_ROW_PLAIN},
    {ACT_EDIT_CHILD_BTN_RESET, u"BtnReset", UiCtlBtnProc, kEdResetText, EdS(13), 1, ED_ROW_ENABLED_WITH_NEXT, -1,
     ED_ROW_PLAIN},
    {ACT_EDIT_CHILD_TOP_BAR_TEXT, u"TopBarText", UiCtlTitleTextProc, 0, kEdAllStates, 1, 0, -1, ED_ROW_PLAIN},
    {ACT_EDIT_CHILD_PASSWORD_RESET, u"PasswordReset", ActEditWebPageProc, 0, EdS(13) | EdS(14), 0, 0, -1,
     ED_ROW_PLAIN},
    {ACT_EDIT_CHILD_TYPE_EXPLAIN, u"TypeExplainText", CtlTextProc, kEdExplainText, kEdMenu, 0, 0, 8, ED_ROW_SMALL_TEXT},
    {ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, u"TypeAccountNameBtn", UiCtlBtnProc, kEdAccountNameText, EdS(15) | EdS(17), 0, 0,
     -1, ED_ROW_PLAIN},
    {ACT_EDIT_CHILD_TYPE_PASSWORD, u"TypePasswordBtn", UiCtlBtnProc, kEdPasswordText, kEdMenu, 0, 0, -1,
     ED_ROW_PLAIN},
    {ACT_EDIT_CHILD_TYPE_ADDRESS, u"TypeAddressBtn", UiCtlBtnProc, kEdAddressText, kEdMenu, 0, 0, -1, ED_ROW_PLAIN},
    {ACT_EDIT_CHILD_BORDER, u"Border", UiCtlBorderProc, 0, 0, -1, 0, -1, ED_ROW_PLAIN},
    {ACT_EDIT_CHILD_EXPLAIN_LINK, u"ExplainText", CtlTextMlProc, kEdLinkText, kEdMenu, 0, 0, -1, ED_ROW_PLAIN},
};

struct EdStateTitle {
    int32_t state;
    uint32_t title;
};
// A state without an entry gets TEXT_STRING_ID_NONE from ActEditStateTitle.
const EdStateTitle s_edTitles[] = {{13, 339}, {14, 339}, {15, 149}, {17, 149},
                               {18, 151}, {19, 150}, {20, 152}, {21, 153}};
struct EdStateForm {
    int32_t state;
    const char16_t* form;
};
const EdStateForm s_edForms[] = {{15, u"ActEdit-TypeDefault"}, {17, u"ActEdit-TypeDefault"}, {18, u"ActEdit-Type18"},
                             {19, u"ActEdit-Type19"},      {20, u"ActEdit-Type20"},      {21, u"ActEdit-Type21"}};

// The menu: the next state a button records from a state ({from, next}; from -1: any
// other state).
struct EdMenuChoice {
    int32_t from;
    int32_t next;
};
// The -1 entry matches whatever reaches it, so it must stay last in each of these tables; an entry
// placed after it would be ignored.
const EdMenuChoice s_accountNameChoices[] = {{17, 5}, {-1, 11}};
const EdMenuChoice s_passwordChoices[] = {{16, 4}, {18, 7}, {19, 6}, {20, 9}, {-1, 3}};
const EdMenuChoice s_addressChoices[] = {{16, 4}, {18, 7}, {19, 6}, {20, 8}, {21, 10}, {-1, 2}};

// The first match wins. For the address button, state 19 finds {19, 6} and gives 6, while state 17
// has no entry of its own and takes 2 from the last one. The final -1 serves a table without a
// catch-all.
template <unsigned N>
int32_t EdChoose(const EdMenuChoice (&choices)[N], int32_t state) {
    for (const EdMenuChoice& c : choices)
        if (c.from == state || c.from == -1)
            return c.next;
    return -1;
}

uint32_t EdDefaultAccountKind() {
    return GcGetAccountValueC();
}
// Read once for each screen, at its creation, to choose the start state.
uint32_t (*s_edAccountKind)() = EdDefaultAccountKind;

} // namespace


// One per screen: allocated on the create message, kept in the frame's param slot and deleted on
// the destroy message.
struct ActEditFrame {
    uint32_t frameId = 0;
    UiInterfaceState m_state;
    // Set once by ActEditClose and not cleared again; from then on notifications are dropped.
    bool closing = false;
};

namespace {

ActEditFrame* EdGet(const FrameMsgHdr* hdr) {
    return hdr->param ? (ActEditFrame*)*hdr->param : nullptr;
}

// The class is checked first, so that the private message goes just to a frame that understands
// it. Another frame gives null, which the getters turn into STATE_NONE.
ActEditFrame* EdController(uint32_t frame) {
    ActEditFrame* f = nullptr;
    if (FrameHasClass(frame, ActEditProc))
        FrameSendMessage(frame, ACT_FR_MSG_CONTROLLER, nullptr, &f);
    return f;
}

// Shows the current state: the rows that hold it are shown (created when missing),
// focused, enabled and shown by their flags; the others hidden; then the title and the
// form of the state.
void ActEditShowState(ActEditFrame* f) {
    const int32_t state = f->m_state.GetState();
    // Shifting by a negative count or by 32 and more is undefined, so such a state gets an empty
    // mask and matches no row by its states.
    const uint32_t bit = state >= 0 && state < 32 ? 1u << state : 0;
    const bool hasNext = f->m_state.GetNextState() != UiInterfaceState::STATE_NONE;
    const bool hasPrev = f->m_state.GetPrevState() != UiInterfaceState::STATE_NONE;
    for (const EdChildRow& row : s_editChildren) {
        uint32_t child = FrameGetChild(f->frameId, row.code);
        // A row of no state that the previous state shows (BtnPrev) stands in every state.
        const bool inState = (row.states & bit) != 0 || (row.states == 0 && (row.flags & ED_ROW_SHOWN_WITH_PREV));
        const bool shown = inState && (!(row.flags & ED_ROW_SHOWN_WITH_PREV) || hasPrev);
        // A child that leaves the state is hidden, not destroyed, and is reused when its state
        // returns. A row that has not been needed yet has no child at all.
        if (!shown) {
            if (child)
                FrameShow(child, 0);
            continue;
        }
        if (child) {
            FrameShow(child, 1);
        } else {
            void* param = row.textId ? (void*)TextMakeCoded(row.textId) : nullptr;
            child = FrameCreate(f->frameId, 0, row.code, row.proc, param, row.name);
            if (!child)
                continue;
            // Style, border art, depth and mouse flags are applied on creation alone; a child
            // shown again still has them, and a second FrameSubclass would stack the art.
            if (row.kind == ED_ROW_SMALL_TEXT)
                FrameSetTextStyle(child, kEdSmallTextStyle);
            if (row.panel >= 0)
                FrameSubclass(child, ActBorderArtProc, (uint32_t)row.panel);
            if (row.depth)
                FrameSetDepthLayer(child, row.depth);
            if (row.code == ACT_EDIT_CHILD_BORDER)
                FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
        }
        if ((row.flags & ED_ROW_FOCUS) && !FrameHasFocus(child))
            FrameSetFocus(child);
        // The || binds tighter than the ?:, so this reads as (no flag or hasNext) ? 1 : 0. It runs
        // on every pass, for kept children too, which is how BtnNext wakes up after a menu choice.
        FrameEnable(child, !(row.flags & ED_ROW_ENABLED_WITH_NEXT) || hasNext ? 1 : 0);
    }
    if (const uint32_t title = FrameGetChild(f->frameId, ACT_EDIT_CHILD_TOP_BAR_TEXT))
        CtlTextSetCodedText(title, TextMakeCoded(ActEditStateTitle(state)));
    // Opened after the loop, when the children of the new state exist.
    FrameFormOpen(f->frameId, ActEditStateForm(state));
}

void ActEditNext(ActEditFrame* f) {
    const int32_t next = f->m_state.GetNextState();
    // Returning before GoNext leaves both the current state and the recorded choice in place, so
    // another press of Next opens the page again.
    if (next >= EDIT_STATE_WEB_FIRST && next <= EDIT_STATE_WEB_LAST) {
        // These changes are made on the account's web page; the screen stays.
        UiOpenUrlId(ACT_EDIT_URL_ACCOUNT);
        return;
    }
    // GoNext is reached only with a recorded state, whatever the button's enabled state was.
    if (next == UiInterfaceState::STATE_NONE)
        return;
    f->m_state.GoNext();
    ActEditShowState(f);
}

void ActEditClose(ActEditFrame* f) {
    if (f->closing)
        return;
    // Set before the fade and the notification, so that a click arriving during either cannot
    // close the screen twice.
    f->closing = true;
    // A local copy of the id: after this line f is not read again, even if the parent destroys the
    // frame in answer to the notification.
    const uint32_t frame = f->frameId;
    FrameFadeOpacity(frame, 1, 0, kEdFadeSeconds, FRAME_FADE_FROM_SOURCE);
    FrameNotifyParent(frame, 6, nullptr, nullptr);
}

void ActEditOnNotify(ActEditFrame* f, const FrameMsgNotify* n) {
    if (f->closing)
        return;
    const int32_t state = f->m_state.GetState();
    switch (n->childCode) {
        case ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME:
        case ACT_EDIT_CHILD_TYPE_PASSWORD:
        case ACT_EDIT_CHILD_TYPE_ADDRESS: {
            if (n->notifyId != 6)
                break;
            const int32_t next = ActEditMenuNext(n->childCode, state);
            // A negative value means no choice, and a choice equal to the current state would
            // change nothing.
            if (next < 0 || next == state)
                break;
            // Only the next state is recorded. From state 15 the password button records 3; the
            // screen stays in 15 and is redrawn so that BtnNext becomes enabled.
            f->m_state.SetNextState(next);
            ActEditShowState(f);
            break;
        }
        case ACT_EDIT_CHILD_EXPLAIN_LINK:
            // notifyData is compared as a plain number here, not followed as a pointer.
            if (n->notifyId == 7 && (uintptr_t)n->notifyData == 1)
                UiOpenUrlId(ACT_EDIT_URL_EXPLAIN);
            break;
        case ACT_EDIT_CHILD_BTN_NEXT:
            if (n->notifyId == 6)
                ActEditNext(f);
            break;
        case ACT_EDIT_CHILD_BTN_PREV:
            if (n->notifyId == 6 && f->m_state.GetPrevState() != UiInterfaceState::STATE_NONE) {
                f->m_state.GoBack();
                ActEditShowState(f);
            }
            break;
        case ACT_EDIT_CHILD_BTN_CANCEL:
            if (n->notifyId == 6)
                ActEditClose(f);
            break;
        case ACT_EDIT_CHILD_PASSWORD_RESET:
            // notifyData points to a local of EdWebAskState, so it must be filled before this call
            // returns and must not be kept.
            if (n->notifyId == ACT_EDIT_PAGE_NOTIFY_STATE && n->notifyData)
                *(int32_t*)n->notifyData = state;
            break;
        default:
            break;
    }
}

} // namespace

// The password-reset style wins over the account kind. Otherwise the kind picks a menu: kind 9
// starts in state 18, which has title 151 and the form ActEdit-Type18.
int32_t ActEditChooseStart(uint32_t frameStyles, uint32_t accountKind) {
    if (frameStyles & ACT_EDIT_STYLE_PASSWORD_RESET)
        return EDIT_STATE_PASSWORD_RESET;
    switch (accountKind) {
        case 4:
        case 13:
            return 19;
        case 8:
            return 21;
        case 9:
            return 18;
        default:
            // Kinds 10 and 12 among them: the general menu.
            return EDIT_STATE_MENU;
    }
}

// Gives the state that a menu button leads to, or -1 for a child that is not a menu button;
// ActEditOnNotify treats a negative result as nothing to do.
int32_t ActEditMenuNext(int32_t childCode, int32_t state) {
    switch (childCode) {
        case ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME:
            return EdChoose(s_accountNameChoices, state);
        case ACT_EDIT_CHILD_TYPE_PASSWORD:
            return EdChoose(s_passwordChoices, state);
        case ACT_EDIT_CHILD_TYPE_ADDRESS:
            return EdChoose(s_addressChoices, state);
        default:
            return -1;
    }
}

uint32_t ActEditStateTitle(int32_t state) {
    for (const EdStateTitle& t : s_edTitles)
        if (t.state == state)
            return t.title;
    return TEXT_STRING_ID_NONE;
}

// A state without an entry, such as 13 or 14, uses the base form.
const char16_t* ActEditStateForm(int32_t state) {
    for (const EdStateForm& f : s_edForms)
        if (f.state == state)
            return f.form;
    return u"ActEdit-Base";
}

int32_t ActEditGetState(uint32_t frame) {
    const ActEditFrame* f = EdController(frame);
    return f ? f->m_state.GetState() : UiInterfaceState::STATE_NONE;
}

// STATE_NONE has two meanings here: no next state is recorded, or the frame is not such a screen.
int32_t ActEditGetNextState(uint32_t frame) {
    const ActEditFrame* f = EdController(frame);
    return f ? f->m_state.GetNextState() : UiInterfaceState::STATE_NONE;
}

// Null restores the default source. A screen that is already open keeps its start state; the new
// source counts from the next creation on.
void ActEditSetAccountKindSource(uint32_t (*source)()) {
    s_edAccountKind = source ? source : EdDefaultAccountKind;
}

int32_t ActEditProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    ActEditFrame* f = EdGet(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The object goes into the slot before ActEditShowState runs: in state 13 or 14 that
            // call creates the web page, which at once notifies this frame for the state, and
            // EdGet finds the object through the slot.
            f = new ActEditFrame();
            *hdr->param = f;
            f->frameId = hdr->frameId;
            // The state must be set up before the first ActEditShowState, which reads it to choose
            // the children.
            f->m_state.Init(EDIT_STATES, ActEditChooseStart(hdr->styles, s_edAccountKind()));
            ActEditShowState(f);
            return 1;
        // The slot is cleared so that a later message finds null instead of a deleted object; the
        // notify case tests for that.
        case FRAME_MSG_DESTROY:
            delete f;
            *hdr->param = nullptr;
            return 1;
        case FRAME_MSG_NOTIFY:
            if (f && msg)
                ActEditOnNotify(f, (const FrameMsgNotify*)msg);
            break;
        // Answers EdController: result is the address of the caller's pointer.
        case ACT_FR_MSG_CONTROLLER:
            if (result)
                *(ActEditFrame**)result = f;
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- the web-information page -------------------------------------------------------------------

namespace {

// The page asks its screen which state it shows (the answer is kept as its user value).
void EdWebAskState(uint32_t page) {
    // Stays -1 when the parent gives no answer, as a closing screen does, and is then stored as
    // 0xFFFFFFFF.
    int32_t state = -1;
    FrameNotifyParent(page, ACT_EDIT_PAGE_NOTIFY_STATE, &state, nullptr);
    FrameSetUserValue(page, (uint32_t)state);
}

} // namespace

// Keeps no allocated object; the state number in the frame's user value is all it remembers.
int32_t ActEditWebPageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t page = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            EdWebAskState(page);
            const uint32_t title = FrameCreate(page, kEdWebTitleStyles, kEdWebChildTitle, CtlTextMlProc,
                                               (void*)TextMakeCoded(kEdWebTitleText), u"Title");
            FrameSetTextStyle(title, kEdSmallTextStyle);
            // The page puts the border art on itself, and its row in s_editChildren has panel -1,
            // so the art is not applied twice.
            FrameSubclass(page, ActBorderArtProc, 9);
            FrameFormOpen(page, u"ActEditWeb");
            return 1;
        }
        // The screen keeps one page for states 13 and 14, so the value stored at creation can be
        // out of date by the time the page is shown again.
        case FRAME_MSG_SHOW:
            if (msg)
                EdWebAskState(page);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n && n->childCode == kEdWebChildTitle && n->notifyId == 6)
                FrameNotifyParent(page, ACT_EDIT_PAGE_NOTIFY_LINK, nullptr, nullptr);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// The re-authentication dialog "ActDlgAuth".
//
// The login result is read within the bytes notice 14 carries, as the login dialog reads
// it: a reply too short to be a login is shown as an error. The credentials are wiped
// once handed to the network client.

namespace {

constexpr uint32_t AUTH_BTN_LOGIN_STYLES = 0x224002;
constexpr uint32_t AUTH_BTN_CANCEL_STYLES = 0x222000;
constexpr uint16_t AUTH_LOGIN_CLASS = 1;
constexpr uint32_t ACT_LOGIN_ERROR_FAILED = 11;

// Lives as long as the dialog, because the login host child is given the address of prefill as its
// create argument.
struct ActDlgAuth {
    ActLoginPrefill prefill = {};
};

ActDlgAuth* Get(const FrameMsgHdr* hdr) {
    return hdr->param ? (ActDlgAuth*)*hdr->param : nullptr;
}

// Does nothing without the login host and returns no answer; a caller that needs one, such as the
// validity query in Create, sends the message itself.
void ToPage(uint32_t dialog, uint32_t msgId, void* msg = nullptr) {
    if (const uint32_t host = FrameGetChild(dialog, ACT_AUTH_CHILD_LOGIN))
        FrameSendMessage(host, msgId, msg, nullptr);
}

// The account of the session and the name of its character without the suffix, or the
// security character pref when no character is current -> whether a character was found.
bool Prefill(ActLoginPrefill* prefill) {
    // Clearing the whole struct first leaves empty strings wherever nothing is copied below, for
    // example without a stored pref.
    memset(prefill, 0, sizeof(*prefill));
    GcGetAccountName(prefill->account, ACT_LOGIN_ACCOUNT_CHARS);
    // Ends the account name inside its buffer, however much was written there.
    prefill->account[ACT_LOGIN_ACCOUNT_CHARS - 1] = 0;
    const char16_t* name = ActLoginGetSeams()->currentCharacterName();
    if (name && *name) {
        ChatCopyNameNoSuffix(prefill->character, name, ACT_AUTH_CHARACTER_CHARS + 1);
        // A name that is empty once its suffix is gone counts as not found, and the pref is tried
        // instead.
        if (prefill->character[0])
            return true;
    }
    if (const char16_t* pref = PrefGetString(ACT_PREF_STRING_SECURITY_CHARACTER))
        StrCopy(prefill->character, pref, ACT_PREFILL_CHARS);
    // False even when the pref supplied a name, because the result tells Create where the name
    // came from and so which host styles to use.
    return false;
}

void Create(uint32_t dialog, ActDlgAuth* d) {
    // Must run before the host is created, since the host receives a pointer to this data.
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
    // Starts at 0, so the login button stays disabled if the host is missing or does not answer.
    uint32_t valid = 0;
    FrameSendMessage(FrameGetChild(dialog, ACT_AUTH_CHILD_LOGIN), ACT_PAGE_MSG_VALID, nullptr, &valid);
    FrameEnable(FrameGetChild(dialog, ACT_AUTH_CHILD_BTN_LOGIN), valid ? 1 : 0);
    FrameFormOpen(dialog, u"ActDlgAuth");
    ToPage(dialog, ACT_PAGE_MSG_FOCUS_FIRST_EMPTY);
}

// Takes the credentials from the page, puts up the wait frame, locks the dialog and sends the
// login; OnLoginReply ends what is started here.
void StartLogin(uint32_t dialog) {
    if (FrameGetChild(dialog, ACT_AUTH_CHILD_WAIT))
        return; // one login at a time
    ActLoginCredentials credentials;
    // Cleared because ToPage sends nothing when there is no host, and the struct would then hold
    // leftover stack bytes.
    memset(&credentials, 0, sizeof(credentials));
    ToPage(dialog, ACT_PAGE_MSG_CREDENTIALS, &credentials);
    FrameCreate(dialog, FRAME_STYLE_POPUP, ACT_AUTH_CHILD_WAIT, DlgNetCancelProc, nullptr, u"NetCancel");
    // Subscribed before the login is sent, so that the reply finds a listener.
    FrameSubscribe(dialog, FRAME_MSG_SERVER);
    FrameEnable(dialog, 0);
    GcPortalLogin(credentials.account, credentials.password, nullptr);
    ActWipe(&credentials, sizeof(credentials));
}

// Replaces an earlier error under the same child code, so that FrameGetChild finds the new one.
// Enabling the dialog is left to the caller or to the error's dismissal.
void ShowError(uint32_t dialog, int32_t code, const uint8_t* reply) {
    if (const uint32_t old = FrameGetChild(dialog, code))
        FrameDestroy(old);
    UiErrorTextFrameCreate(dialog, code, ACT_NOTICE_LOGIN, reply);
}

void OnLoginReply(uint32_t dialog, const FrameMsgServer* server) {
    uint8_t reply[ACT_LOGIN_REPLY_BYTES];
    uint32_t error = ActReadLoginReply(server, reply, "ActDlgAuth");
    // Done before the switch, so that each outcome drops the wait frame and the subscription;
    // StartLogin refuses to run while the wait child exists.
    if (const uint32_t wait = FrameGetChild(dialog, ACT_AUTH_CHILD_WAIT))
        FrameDestroy(wait);
    FrameUnsubscribe(dialog, FRAME_MSG_SERVER);
    switch (error) {
        // The dialog stays disabled on success, as the parent decides what follows notification 6.
        case ACT_LOGIN_OK:
            FrameNotifyParent(dialog, 6, nullptr, nullptr);
            return;
        case ACT_LOGIN_CANCELLED:
            FrameEnable(dialog, 1);
            return;
        // The session is logged out before the error appears, so it is already gone while the user
        // reads the text.
        case ACT_LOGIN_LOGGED_ELSEWHERE:
            GcLogout();
            ShowError(dialog, ACT_AUTH_CHILD_ERROR, reply);
            return;
        // Shown under its own code because dismissing it moves the focus to the first empty field,
        // whereas the plain error moves it to the account.
        case ACT_LOGIN_ERROR_FAILED:
            ShowError(dialog, ACT_AUTH_CHILD_ERROR_RETRY, reply);
            return;
        case ACT_LOGIN_ERROR_SOFT: {
            const uint32_t shown = ACT_LOGIN_ERROR_SOFT_SHOWN;
            // Overwrites the first four bytes of the local copy, so that the error frame shows the
            // substitute code. The copy is a byte array, hence memcpy instead of a cast.
            memcpy(reply, &shown, 4);
            ShowError(dialog, ACT_AUTH_CHILD_ERROR_SOFT, reply);
            // Unlike the other errors, this one gives the dialog back at once.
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
            // notifyData serves as a flag here: non-null means that the page's fields are valid
            // and the login button may be used.
            if (n->notifyId == 6)
                FrameEnable(FrameGetChild(dialog, ACT_AUTH_CHILD_BTN_LOGIN), n->notifyData ? 1 : 0);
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
            // Asks for cancellation but keeps the wait frame, now disabled against a second click,
            // until OnLoginReply destroys it.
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
        // The styles pointer is optional in the query; the dialog's styles are added with |=,
        // which keeps those already set.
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
            // Without a slot the object could not be found again to delete it, so none is
            // allocated and the message goes to the default procedure.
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
            // Other notices that the subscription brings are left to the default procedure and do
            // not end the wait.
            if (server && server->code == ACT_NOTICE_LOGIN)
                OnLoginReply(dialog, server);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
