// ActCreate: the account creation screen (see ActCreate.h): its child table by state,
// the creation request behind the wait dialog and the end of the screen.
#include "Game/Ui/Account/ActCreate.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Account/AccountLocal.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/UiError.h"
#include "Game/Ui/UiInterfaceState.h"

#include <cstring>

namespace {

// The class passed to GcCancelRequests when the user cancels the wait dialog.
constexpr uint16_t kAcRequestClass = 0;
constexpr uint32_t kAcTitle = 76;
constexpr uint32_t kAcSuccessText = 298;
constexpr uint32_t kAcButtonText = 447;
constexpr uint32_t kAcButtonStyles = 0x20000;
constexpr float kAcFadeSeconds = 0.25f;
// A record too short for its result word: shown as an error, never as success.
constexpr uint32_t kAcResultShortRecord = 0xFFFFFFFF;

// Row flags.
enum : uint32_t {
    AC_ROW_FOCUS = 0x1,
    AC_ROW_SHOWN_WITH_PREV = 0x2,
    // Enabled only while a next state is recorded, which happens when the page reports itself
    // valid.
    AC_ROW_ENABLED_WITH_NEXT = 0x4,
};
struct AcChildRow {
    int32_t code;
    const char16_t* name;
    FrameProc proc;
    uint32_t textId; // the coded label of the create argument; 0: none
    uint32_t styles;
    uint32_t states; // bit n: shown in state n
    // 0 leaves the child on the layer it was created on.
    int32_t depth;
    uint32_t flags;
    bool panel; // the account pages' border art
};
constexpr uint32_t kAcEmail = 1u << CREATE_STATE_EMAIL;
// Rows are created in this order, the page before the button that depends on its verdict. A row is
// hidden in each state whose bit it lacks, so a new state needs its bit set in every row that
// should remain.
const AcChildRow s_createChildren[] = {
    {ACT_CREATE_CHILD_BOTTOM_BAR, u"BottomBar", ActFrLoginBottomBarProc, 0, 0, kAcEmail, -1, 0, false},
    {ACT_CREATE_CHILD_EMAIL, u"Email", ActCrEmailProc, 0, 0, kAcEmail, 0, AC_ROW_FOCUS, true},
    {ACT_CREATE_CHILD_BTN_CREATE, u"BtnCreate", UiCtlBtnProc, kAcButtonText, kAcButtonStyles, kAcEmail, 1,
     AC_ROW_ENABLED_WITH_NEXT, false},
    {ACT_CREATE_CHILD_BTN_PREV, u"BtnPrev", StoreBtnPrevProc, 0, 0, kAcEmail, 1, 0, false},
    {ACT_CREATE_CHILD_TOP_BAR_TEXT, u"TopBarText", UiCtlTitleTextProc, 0, 0, kAcEmail, 1, 0, false},
};
struct AcStateTitle {
    int32_t state;
    uint32_t title;
};
const AcStateTitle s_acTitles[] = {{CREATE_STATE_EMAIL, kAcTitle}};

} // namespace

// The controller of one screen: allocated on FRAME_MSG_CREATE, kept in the frame's param slot and
// deleted on FRAME_MSG_DESTROY.
struct ActCreateFrame {
    uint32_t frameId = 0;
    // The current state stays at CREATE_STATE_EMAIL. Only the next state moves, between
    // CREATE_STATE_SUBMIT and none, and so acts as the flag for a valid page.
    UiInterfaceState m_state;
    int32_t region = 0;
    bool waiting = false; // the request is out
    // Set once by AcEnd and not cleared again; it stops a second ending, a new request and any
    // re-enabling by a verdict or a language change.
    bool ending = false;
    ActCreateAccountRecord record = {}; // wiped once sent
};

namespace {

// Null until creation has stored the controller and again after destruction, so handlers test it
// before use.
ActCreateFrame* AcGet(const FrameMsgHdr* hdr) {
    return hdr->param ? (ActCreateFrame*)*hdr->param : nullptr;
}

bool AcRowEnabled(const ActCreateFrame* f, const AcChildRow& row) {
    return !(row.flags & AC_ROW_ENABLED_WITH_NEXT) || f->m_state.GetNextState() != UiInterfaceState::STATE_NONE;
}

// The rows whose enabling follows the next state, after a page's verdict.
void AcUpdateEnabling(ActCreateFrame* f) {
    // AcEnableChildren has switched everything off in these phases, and a verdict must not bring
    // the button back. Nothing is lost, since AcOnNotify has already recorded the next state and a
    // later enabling reads it.
    if (f->waiting || f->ending)
        return;
    // The lookup may find no button: the page sends its first verdict from its own creation, and
    // its row comes before the button's. AcShowState sets the button when it creates it.
    for (const AcChildRow& row : s_createChildren)
        if (row.flags & AC_ROW_ENABLED_WITH_NEXT)
            if (const uint32_t child = FrameGetChild(f->frameId, row.code))
                FrameEnable(child, AcRowEnabled(f, row) ? 1 : 0);
}

// Enabling is not blanket: a button that needs a next state stays off without one. Only table rows
// are touched, so the wait dialog, the error and the success text keep working while the rest is
// disabled.
void AcEnableChildren(ActCreateFrame* f, bool enable) {
    for (const AcChildRow& row : s_createChildren)
        if (const uint32_t child = FrameGetChild(f->frameId, row.code))
            FrameEnable(child, enable && AcRowEnabled(f, row) ? 1 : 0);
}

// May run again at any time before the end, as it does on a language change. Children that exist
// are shown and not rebuilt, so what was typed in the page survives.
void AcShowState(ActCreateFrame* f) {
    const int32_t state = f->m_state.GetState();
    // Shifting by a negative count or by 32 and more is undefined, so such states get no bit and
    // hide every row. State 2 gives 1 << 2 = 4, which is kAcEmail.
    const uint32_t bit = state >= 0 && state < 32 ? 1u << state : 0;
    const bool hasPrev = f->m_state.GetPrevState() != UiInterfaceState::STATE_NONE;
    for (const AcChildRow& row : s_createChildren) {
        uint32_t child = FrameGetChild(f->frameId, row.code);
        const bool shown = (row.states & bit) && (!(row.flags & AC_ROW_SHOWN_WITH_PREV) || hasPrev);
        if (!shown) {
            if (child)
                FrameShow(child, 0);
            continue;
        }
        if (child) {
            FrameShow(child, 1);
        } else {
            void* param = row.textId ? (void*)TextMakeCoded(row.textId) : nullptr;
            child = FrameCreate(f->frameId, row.styles, row.code, row.proc, param, row.name);
            if (!child)
                continue;
            if (row.panel)
                FrameSubclass(child, ActBorderArtProc, 0);
            if (row.depth)
                FrameSetDepthLayer(child, row.depth);
        }
        if ((row.flags & AC_ROW_FOCUS) && !FrameHasFocus(child))
            FrameSetFocus(child);
        // The waiting test matters on a language change during a request, which must not open the
        // children behind the wait dialog.
        FrameEnable(child, !f->waiting && AcRowEnabled(f, row) ? 1 : 0);
    }
    // Follows the row loop because the title child has to exist before its text can be set.
    for (const AcStateTitle& title : s_acTitles)
        if (title.state == state)
            if (const uint32_t text = FrameGetChild(f->frameId, ACT_CREATE_CHILD_TOP_BAR_TEXT))
                CtlTextSetCodedText(text, TextMakeCoded(title.title));
    FrameFormOpen(f->frameId, u"ActCreate-Base");
}

// The end of the screen: faded out, the Game frame told (it may destroy the screen
// at once) and the account logged out.
void AcEnd(ActCreateFrame* f) {
    if (f->ending)
        return;
    // Set before anything is sent, so a call that comes back in through the parent returns at
    // once.
    f->ending = true;
    // Copied because the notification below may free f; nothing after it reads the controller.
    const uint32_t frame = f->frameId;
    AcEnableChildren(f, false);
    FrameFadeOpacity(frame, 1, 0, kAcFadeSeconds, FRAME_FADE_FROM_SOURCE);
    FrameNotifyParent(frame, 6, nullptr, nullptr);
    GcLogout();
}

void AcCreate(ActCreateFrame* f) {
    if (f->waiting || f->ending)
        return;
    // Set before the children are disabled and the request goes out, so a second press or a
    // verdict in between changes nothing.
    f->waiting = true;
    AcEnableChildren(f, false);
    FrameCreate(f->frameId, FRAME_STYLE_POPUP, ACT_CREATE_CHILD_WAIT, DlgNetCancelProc, nullptr, u"NetCancel");
    // If the page cannot be found, the record still holds two empty, terminated texts.
    memset(&f->record, 0, sizeof(f->record));
    if (const uint32_t page = FrameGetChild(f->frameId, ACT_CREATE_CHILD_EMAIL))
        FrameSendMessage(page, ACT_CREMAIL_MSG_RECORD, &f->record, nullptr);
    GcCreateAccount(f->record.email, f->record.password);
    // The wipe follows the call directly, so GcCreateAccount must be done with both pointers when
    // it returns.
    ActWipe(&f->record, sizeof(f->record));
}

void AcOnCreated(ActCreateFrame* f, const FrameMsgServer* server) {
    if (!f->waiting)
        return; // not ours: no request is out
    f->waiting = false;
    if (const uint32_t wait = FrameGetChild(f->frameId, ACT_CREATE_CHILD_WAIT))
        FrameDestroy(wait);
    uint32_t result = kAcResultShortRecord;
    // The word is little-endian on the wire. A record of 3 bytes is not read: it is logged, result
    // stays 0xFFFFFFFF and the error path below is taken.
    if (server->payload && server->bytes >= 4)
        result = LoadLe32((const uint8_t*)server->payload);
    else
        LogMsgAnsi(LOG_ERROR, "ActCreate: an account creation result of %u bytes", server->bytes);
    // The children are not re-enabled here, because dismissing the success text ends the screen.
    if (result == 0) {
        if (const uint32_t old = FrameGetChild(f->frameId, ACT_CREATE_CHILD_MESSAGE))
            FrameDestroy(old);
        UiTextFrameCreate(f->frameId, ACT_CREATE_CHILD_MESSAGE, TextMakeCoded(kAcSuccessText), 1, 0);
        return;
    }
    // A cancelled request needs no text; the page returns with its fields as they were.
    if (result == 1) {
        AcEnableChildren(f, true);
        return;
    }
    if (const uint32_t old = FrameGetChild(f->frameId, ACT_CREATE_CHILD_ERROR))
        FrameDestroy(old);
    // The error text reads the whole reply of its kind; only the result word is known here.
    uint8_t record[UI_ERROR_REPLY_MAX_BYTES] = {};
    memcpy(record, &result, 4);
    UiErrorTextFrameCreate(f->frameId, ACT_CREATE_CHILD_ERROR, ACT_NOTICE_ACCOUNT_CREATED, record);
}

void AcOnNotify(ActCreateFrame* f, const FrameMsgNotify* n) {
    switch (n->childCode) {
        case ACT_CREATE_CHILD_EMAIL:
            if (n->notifyId == 6 || n->notifyId == 7) {
                // Recorded even during a request, so the button is right when the children are
                // enabled again.
                f->m_state.SetNextState(n->notifyId == 6 ? CREATE_STATE_SUBMIT : UiInterfaceState::STATE_NONE);
                AcUpdateEnabling(f);
            }
            break;
        case ACT_CREATE_CHILD_BTN_CREATE:
            // The next state is tested here as well, so a press sends nothing without a valid
            // verdict, whatever the button's enabled state.
            if (n->notifyId == 6 && f->m_state.GetNextState() != UiInterfaceState::STATE_NONE)
                AcCreate(f);
            break;
        case ACT_CREATE_CHILD_BTN_PREV:
            if (n->notifyId == 6 && !f->waiting)
                AcEnd(f);
            break;
        case ACT_CREATE_CHILD_WAIT:
            if (n->notifyId == 7) {
                // Cancelling only asks. The dialog stays, disabled against a second press, until
                // notice 13 arrives and AcOnCreated removes it.
                FrameEnable(n->childId, 0);
                GcCancelRequests(kAcRequestClass);
            }
            break;
        case ACT_CREATE_CHILD_ERROR:
            if (n->notifyId == 6) {
                FrameDestroy(n->childId);
                AcEnableChildren(f, true);
            }
            break;
        case ACT_CREATE_CHILD_MESSAGE:
            if (n->notifyId == 6) {
                FrameDestroy(n->childId);
                AcEnd(f);
            }
            break;
        default:
            break;
    }
}

} // namespace

const ActCreateFrame* ActCreateGet(uint32_t frame) {
    ActCreateFrame* f = nullptr;
    // The class is tested first because the message number could mean something else to another
    // kind of frame. For those f stays null.
    if (FrameHasClass(frame, ActCreateProc))
        FrameSendMessage(frame, ACT_FR_MSG_CONTROLLER, nullptr, &f);
    return f;
}

int32_t ActCreateGetRegion(const ActCreateFrame* f) {
    return f ? f->region : 0;
}

int32_t ActCreateGetState(const ActCreateFrame* f) {
    return f ? f->m_state.GetState() : UiInterfaceState::STATE_NONE;
}

int32_t ActCreateGetNextState(const ActCreateFrame* f) {
    return f ? f->m_state.GetNextState() : UiInterfaceState::STATE_NONE;
}

int32_t ActCreateProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    ActCreateFrame* f = AcGet(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The controller must be in the param slot before AcShowState runs, since the page
            // created there notifies this procedure, which finds the controller through AcGet.
            f = new ActCreateFrame();
            *hdr->param = f;
            f->frameId = hdr->frameId;
            // msg points at the create argument, whose pointer value is itself the region number
            // and is not dereferenced.
            const intptr_t region = msg ? (intptr_t) * (void**)msg : 0;
            f->region = region == -1 ? 0 : (int32_t)region;
            f->m_state.Init(ACT_CREATE_STATES, CREATE_STATE_EMAIL);
            FrameSubscribe(hdr->frameId, FRAME_MSG_SERVER);
            FrameSubscribe(hdr->frameId, FRAME_MSG_LANGUAGE);
            AcShowState(f);
            return 1;
        }
        case FRAME_MSG_DESTROY:
            // Covers a frame destroyed while the record is still filled; after a normal request it
            // is already zero.
            if (f)
                ActWipe(&f->record, sizeof(f->record));
            delete f;
            *hdr->param = nullptr;
            return 1;
        case FRAME_MSG_NOTIFY:
            if (f && msg)
                AcOnNotify(f, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SERVER: {
            const FrameMsgServer* server = (const FrameMsgServer*)msg;
            // The subscription brings server notices of other kinds too, so the code is tested
            // before the payload is read as a creation result.
            if (f && server && server->code == ACT_NOTICE_ACCOUNT_CREATED)
                AcOnCreated(f, server);
            break;
        }
        case FRAME_MSG_LANGUAGE:
            if (f && !f->ending)
                AcShowState(f);
            break;
        case ACT_FR_MSG_CONTROLLER:
            if (result)
                *(ActCreateFrame**)result = f;
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
