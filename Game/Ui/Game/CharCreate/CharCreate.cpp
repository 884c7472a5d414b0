// CharCreate: the character creation frame (see CharCreate.h): its fifteen children by
// state, the steps, the creation message, the name refusal, the character created and
// the play request that follows, and the step bar with the camera stage it tells the
// pre-game scene.
//
// The character-order preference (string preference 1, one unit per character: its
// position + 1) gains the new character's unit once, when the server has created the
// character: a refused name, a second try or leaving creation never leave a stale unit
// that would move the saved places of the existing characters. A summary the server
// sends longer than the record's 64 bytes is logged and never copied; the play request
// goes on with size 0, since the character exists on the server either way.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Char/UiChar.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiArt.h"
#include "Game/Ui/UiError.h"
#include "Game/Ui/UiIcon.h"

#include <cstring>

namespace {

constexpr uint32_t kCrClickSound = 175328;
constexpr uint32_t kCrNoticePlay = 35;
constexpr unsigned kCrPrefOrder = 1;
constexpr unsigned kCrPrefLastName = 2;
constexpr uint32_t kCrTextCreate = 447;
constexpr uint32_t kCrTextTitle = 348;
constexpr uint32_t kCrTextCameraHelp = 438;
constexpr uint32_t kCrArtLabelBar = 164424;
constexpr uint32_t kCrArtSteps = 144533;
constexpr uint32_t kCrArtCameraHelp = 175120;
// One bit per creation state. With the six states listed in s_stateForms this is 0x3F, so a row
// can name its states by taking single bits away from it.
constexpr uint32_t kCrAllStates = (1u << CREATE_STATES) - 1;
// Name length in char16_t units without the terminator, hence the kCrNameUnits + 1 buffers
// wherever a name is passed on as a string.
constexpr uint32_t kCrNameUnits = 20;

// Ties a child to the states it appears in. In the body state, for instance, the masks select
// BodyScale, Doll, ItemColor, State, StateNext, StatePrev and StateTitle. The rows must stay in
// the order of the CR_CHILD_ codes, because CharCreateLayout uses the row index as the child code.
struct CrChildRow {
    const char16_t* key;
    FrameProc proc;
    uint32_t states; // bit n: shown in state n
    // Depth layer given to the child once, when it is created; 0 leaves the layer it was created
    // with.
    int32_t depth;
    // The child is subclassed with CtlDefDlgProc at creation and takes the focus on each layout in
    // which it is shown.
    bool focus;
};
// Child code = row.
const CrChildRow s_childTable[CR_CHILDREN] = {
    {u"Appearance", CrAppearanceProc, 1u << CR_STATE_APPEARANCE, 0, false},
    {u"BodyScale", CrBodyScaleProc, 1u << CR_STATE_BODY, 0, false},
    {u"CameraHelp", CrCameraHelpProc, 1u << CR_STATE_NAME, 0, false},
    {u"Chapter", CrChapterProc, 1u << CR_STATE_CHAPTER, 0, false},
    {u"Doll", CrAppearanceDollProc, 1u << CR_STATE_APPEARANCE | 1u << CR_STATE_BODY | 1u << CR_STATE_NAME, 0, false},
    {u"ItemColor", CrItemColorProc, 1u << CR_STATE_BODY, 0, false},
    {u"Name", CrNameProc, 1u << CR_STATE_NAME, 0, true},
    {u"Profession", CrProfessionProc, 1u << CR_STATE_PROFESSION, 0, false},
    {u"Sex", CrSexProc, 1u << CR_STATE_SEX, 0, true},
    {u"State", CrStateProc, kCrAllStates, 0, false},
    {u"StateCancel", StoreBtnPrevProc, 1u << CR_STATE_CHAPTER, 2, false},
    {u"StateCreate", CrCreateBtnProc, 1u << CR_STATE_NAME, 2, false},
    {u"StateNext", StoreBtnNextProc, kCrAllStates & ~(1u << CR_STATE_NAME), 2, false},
    {u"StatePrev", StoreBtnPrevProc, kCrAllStates & ~(1u << CR_STATE_CHAPTER), 2, false},
    {u"StateTitle", CrTitleProc, 0xFFFFFFFF, 1, false},
};

// Indexed by creation state, so the entries must follow the state numbering. The form is opened
// after each layout and the title is the text code sent to the StateTitle child.
struct CrStateForm {
    const char16_t* form;
    uint32_t title;
};
const CrStateForm s_stateForms[CREATE_STATES] = {
    {u"CharCreate-StateChapterSelection", 362}, {u"CharCreate-StateProfession", 364}, {u"CharCreate-StateSex", 366},
    {u"CharCreate-StateAppearance", 360},       {u"CharCreate-StateBody", 361},       {u"CharCreate-StateName", 365},
};

// The frame's record.
struct CharCreateFrame {
    // Owned by this frame: made before the children, which receive it as their creation parameter,
    // and destroyed with the record.
    CrContext* m_context;
    uint32_t frameId;
    // CR_FRAME_CANCELLED is set when creation is cancelled. CR_FRAME_PLAYING covers the time
    // between the play request and the server's answer. Both are read from outside through the two
    // query messages.
    uint32_t flags;
    CharCreateRecord character; // id, name (also the Create button's buffer), value, summary
};

void CrPlayDefault(const char16_t* name) {
    GcPlayCharacter(name);
}
// Shared by all creation frames and not null: CharCreateSetPlayProc puts the default back when it
// is given null.
void (*s_crPlay)(const char16_t* name) = CrPlayDefault;

// The sound's handle is closed at once because nothing here follows or stops the sound; a sound
// that could not be started gives no handle to close.
void CrClickSound() {
    char16_t path[8];
    FileIdToPath(path, kCrClickSound);
    if (HSound sound = UiPlaySound(path, 0))
        HandleClose(sound);
}

// The parameter is a slot that holds the record's address. The slot is null again after
// CharCreateOnDestroy, so callers must be ready for a null record.
CharCreateFrame* FrameRecord(const FrameMsgHdr* hdr) {
    return hdr->param ? (CharCreateFrame*)*hdr->param : nullptr;
}

// The name in the record, terminated.
void RecordName(const CharCreateFrame* f, char16_t out[kCrNameUnits + 1]) {
    // The copy takes the size of the record's field and the last unit is then forced to 0, so a
    // name that fills all 20 units still ends.
    memcpy(out, f->character.name, sizeof(f->character.name));
    out[kCrNameUnits] = 0;
}

// ---- layout and enabling --------------------------------------------------------------------
void CharCreateLayout(CharCreateFrame* f) {
    // Brings the children in line with the current state. A child is created the first time one of
    // its states comes up and is afterwards only shown or hidden, so a page is the same frame when
    // the user steps back to it.
    const uint32_t state = CrContextGetState(f->m_context);
    // A shift by 32 or more is undefined, so such a state gets the mask 0. That matches no row,
    // not even StateTitle with all its bits set, and every existing child is hidden.
    const uint32_t bit = state < 32 ? 1u << state : 0;
    for (int32_t code = 0; code < CR_CHILDREN; ++code) {
        const CrChildRow& row = s_childTable[code];
        uint32_t child = FrameGetChild(f->frameId, code);
        if (!(row.states & bit)) {
            if (child)
                FrameShow(child, 0);
            continue;
        }
        if (child) {
            FrameShow(child, 1);
        } else {
            // Every child gets the context as its creation parameter; CrCreateBtnProc and
            // CrStateProc, for example, read it from there.
            child = FrameCreate(f->frameId, 0, code, row.proc, f->m_context, row.key);
            // Done only in the creation branch, so repeated layouts do not subclass the same child
            // again.
            if (row.focus)
                FrameSubclass(child, CtlDefDlgProc, 0);
            if (row.depth)
                FrameSetDepthLayer(child, row.depth);
        }
        if (row.focus)
            FrameSetFocus(child);
        if (code == CR_CHILD_STATE_TITLE && state < CREATE_STATES)
            CtlSendMsg76Value(child, (uintptr_t)TextMakeCoded(s_stateForms[state].title));
    }
    // Opened after the loop, when all children of this state exist.
    if (state < CREATE_STATES)
        FrameFormOpen(f->frameId, s_stateForms[state].form);
}

void CharCreateEnableChildren(CharCreateFrame* f, bool enable) {
    for (int32_t code = 0; code < CR_CHILDREN; ++code) {
        const uint32_t child = FrameGetChild(f->frameId, code);
        if (!child)
            continue;
        // Enabling the page does not by itself enable the Create button: it also needs the context
        // to be ready. Disabling applies to every child without exception.
        const bool on = enable && (code != CR_CHILD_STATE_CREATE || CrContextIsReady(f->m_context));
        FrameEnable(child, on ? 1 : 0);
    }
}

// ---- the creation and its answers -----------------------------------------------------------------
void CharCreateReadName(CharCreateFrame* f) {
    // Starts as zeros so that, when there is no name page to fill it, the record receives an empty
    // name instead of stale characters.
    char16_t name[kCrNameUnits + 1] = {};
    CrNameQuery query = {kCrNameUnits + 1, name};
    if (const uint32_t page = FrameGetChild(f->frameId, CR_CHILD_NAME))
        FrameSendMessage(page, 70, &query, nullptr);
    memcpy(f->character.name, name, sizeof(f->character.name));
}

// Sends the name held in the record and does not read the name page itself, so CharCreateReadName
// must have run before. The Create button calls it directly, and a refusal calls it before its
// error box can ask for a retry.
void CharCreateCreate(CharCreateFrame* f) {
    CrClickSound();
    const uint32_t appearance = CrContextGetAppearance(f->m_context);
    // Blocks further input while the request is out. A refusal enables the children again through
    // CharCreateOnRefused.
    CharCreateEnableChildren(f, false);
    char16_t name[kCrNameUnits + 1];
    RecordName(f, name);
    uint8_t record[8] = {};
    memcpy(record, &appearance, sizeof(appearance)); // {appearance word, 0}
    MissionCliSendCharacterCreate(name, record);
}

// The character-order string with the created character's unit: the account's listed
// characters sorted by name (the created name left out should the list already hold
// it), the unit (creation slot + 1) inserted before the first name that sorts after
// the created one, appended when none does.
void CharCreateStoreOrder(const CharCreateFrame* f, const char16_t* createdName) {
    // Example: Ann, Bob and Dee are listed with the saved units 1 2 3, and Cat is created in slot
    // 3. Ann and Bob sort before Cat, so position is 2. The first two saved units are copied, then
    // 3 + 1 = 4, then the rest, which gives 1 2 4 3.
    TArray<UiChListEntry> list;
    const unsigned characters = UiChSelectBuildList(&list, 0, GcGetCharacterSummaryByIndex);
    unsigned position = 0;
    for (unsigned i = 0; i < characters && i < list.Count(); ++i) {
        char16_t name[kCrNameUnits + 1];
        // The name sits at byte 24 of the listed record and is copied out so that a full 20-unit
        // name gets a terminator before StrCmp reads it.
        memcpy(name, list[i].record + 24, kCrNameUnits * sizeof(char16_t));
        name[kCrNameUnits] = 0;
        const int order = StrCmp(name, createdName);
        if (order == 0)
            continue;
        // Stopping at the first later name is right only because the list is sorted by name.
        if (order > 0)
            break;
        ++position;
    }
    int32_t slot = -1;
    CrContextSendToScene(f->m_context, CR_SCENE_MSG_CREATION_SLOT, nullptr, &slot);
    // With no character listed, the saved string is ignored, and the new order holds just the
    // created character's unit.
    const char16_t* saved = characters ? PrefGetString(kCrPrefOrder) : u"";
    const unsigned length = saved ? StrLen(saved) : 0;
    TArray<char16_t> order;
    // Bounded by both numbers: if the saved string is shorter than position, all of it is copied,
    // the new unit follows directly and the second loop adds nothing. With one saved unit and
    // position 3, the new unit lands at index 1.
    for (unsigned i = 0; i < length && i < position; ++i)
        ArrayAdd(&order, saved[i]);
    ArrayAdd(&order, (char16_t)(slot + 1));
    for (unsigned i = position; i < length; ++i)
        ArrayAdd(&order, saved[i]);
    // PrefSetString takes a plain string, so the array has to carry its own terminator.
    ArrayAdd(&order, (char16_t)0);
    PrefSetString(kCrPrefOrder, order.Data());
    ArrayClear(&list);
}

// Handles the server's confirmation: stores the preferences, fills the record from the message,
// then asks to play the new character. The record must be complete by then, since
// CharCreateOnServer passes its address to the parent when the play request succeeds.
void CharCreateOnCreated(CharCreateFrame* f, const CrMsgCharacterCreated* msg) {
    // The loop below copies at most 20 units and the zeroed buffer ends the string; a null name in
    // the message leaves it empty.
    char16_t name[kCrNameUnits + 1] = {};
    if (msg->name)
        for (unsigned i = 0; i < kCrNameUnits && msg->name[i]; ++i)
            name[i] = msg->name[i];
    PrefSetString(kCrPrefLastName, name);
    CharCreateStoreOrder(f, name);
    CharCreateEnableChildren(f, false);
    CrContextSetCreated(f->m_context);
    // This box stays up while the play request is pending; CharCreateOnServer destroys it when the
    // answer arrives.
    FrameCreate(f->frameId, 0, CR_CHILD_NET_CANCEL, DlgNetCancelProc, nullptr, nullptr);
    const uint32_t started[2] = {0, 0};
    FrameBroadcastMessage(UI_MSG_CR_PLAY_STARTED, started, nullptr);
    CharCreateRecord& c = f->character;
    memcpy(c.characterId, msg->characterId, sizeof(c.characterId));
    memcpy(c.name, name, sizeof(c.name));
    c.serverValue = msg->serverValue;
    memset(c.summary, 0, sizeof(c.summary));
    if (msg->summaryBytes > NET_CHARACTER_SUMMARY_MAX) {
        LogMsgAnsi(LOG_ERROR, "CharCreate: the created character's summary has %u bytes, above %u: not kept",
                   msg->summaryBytes, NET_CHARACTER_SUMMARY_MAX);
        c.summaryBytes = 0;
    } else {
        // A null summary counts as size 0 whatever size the message gives, so the size and the
        // copied bytes agree.
        c.summaryBytes = msg->summary ? msg->summaryBytes : 0;
        if (c.summaryBytes)
            memcpy(c.summary, msg->summary, c.summaryBytes);
    }
    // Server messages are left out of s_crSubscriptions because they matter only while a play
    // request is out. Subscribing comes before the request so that its answer finds the frame
    // listening; the answer ends the subscription.
    FrameSubscribe(f->frameId, FRAME_MSG_SERVER);
    s_crPlay(name);
    f->flags |= CR_FRAME_PLAYING;
}

// Makes the page usable again and takes the name from the name page once more. That copy is both
// the one shown in the error box and the one a retry sends.
void CharCreateOnRefused(CharCreateFrame* f, uint32_t code) {
    CharCreateEnableChildren(f, true);
    CharCreateReadName(f);
    char16_t name[kCrNameUnits + 1];
    RecordName(f, name);
    UiErrorLiteralFrameCreate(f->frameId, CR_CHILD_NAME_ERROR, code, name);
}

// Other server messages pass through untouched. Only the play notice ends the wait, and it clears
// the flag, the subscription and the waiting box before the result is acted on.
void CharCreateOnServer(CharCreateFrame* f, const FrameMsgServer* server) {
    if (!server || server->code != kCrNoticePlay)
        return;
    const uint8_t* payload = (const uint8_t*)server->payload;
    // A record too short for its result word is a failure of its own kind.
    const uint32_t result = payload && server->bytes >= 4 ? LoadLe32(payload) : 0xFFFFFFFF;
    f->flags &= ~CR_FRAME_PLAYING;
    FrameUnsubscribe(f->frameId, FRAME_MSG_SERVER);
    if (const uint32_t box = FrameGetChild(f->frameId, CR_CHILD_NET_CANCEL))
        FrameDestroy(box);
    // Result 0 hands the parent the address of the record inside this frame, so it holds only as
    // long as the frame does. Result 1 leaves creation without an error box. Any other value,
    // including the 0xFFFFFFFF set for a short record, shows the error text.
    if (result == 0) {
        FrameNotifyParent(f->frameId, CR_NOTIFY_PLAY, &f->character, nullptr);
    } else if (result == 1) {
        FrameNotifyParent(f->frameId, CR_NOTIFY_LEAVE, nullptr, nullptr);
    } else {
        // The error text reads the whole reply of its kind: a short one is read as zeros
        // past its end.
        uint8_t record[UI_ERROR_REPLY_MAX_BYTES] = {};
        if (server->bytes >= 4)
            memcpy(record, payload, server->bytes < sizeof(record) ? server->bytes : sizeof(record));
        else
            memcpy(record, &result, sizeof(result));
        UiErrorTextFrameCreate(f->frameId, CR_CHILD_PLAY_ERROR, kCrNoticePlay, record);
    }
}

// Turns the children's notifications into steps. The frame does not lay itself out here:
// CrContextSetState changes the state, and CharCreateLayout runs when UI_MSG_CR_STATE arrives.
void CharCreateOnNotify(CharCreateFrame* f, const FrameMsgNotify* notify) {
    const uint32_t id = notify->notifyId;
    CrContext* c = f->m_context;
    switch (notify->childCode) {
        case CR_CHILD_CHAPTER:
        case CR_CHILD_PROFESSION:
        case CR_CHILD_SEX:
        case CR_CHILD_STATE_NEXT:
            // The chapter, profession and sex pages share this path with the Next button, so a
            // notification 6 from one of them moves on one step too.
            if (id == 6) {
                CrClickSound();
                const uint32_t state = CrContextGetState(c);
                // The name state is the last step, so the state stops rising there; only the
                // Create button leads on from it.
                if (state < CR_STATE_NAME)
                    CrContextSetState(c, state + 1);
            }
            break;
        case CR_CHILD_STATE_CANCEL:
            if (id == 6) {
                CrClickSound();
                // Set before the parent is told, so that a cancelled query made while the parent
                // handles the notification already answers 1.
                f->flags |= CR_FRAME_CANCELLED;
                FrameNotifyParent(f->frameId, CR_NOTIFY_CANCELLED, nullptr, nullptr);
            }
            break;
        case CR_CHILD_STATE_CREATE:
            if (id == 6) {
                // The order matters: CharCreateCreate sends what the record holds, so the page's
                // current text has to be read into it first.
                CharCreateReadName(f);
                CharCreateCreate(f);
            }
            break;
        case CR_CHILD_STATE_PREV:
            if (id == 6) {
                CrClickSound();
                const uint32_t state = CrContextGetState(c);
                // The upper bound keeps a state outside the steps from being counted down as if it
                // were one; the lower bound stops at the chapter step.
                if (state > CR_STATE_CHAPTER && state < CREATE_STATES)
                    CrContextSetState(c, state - 1);
            }
            break;
        case CR_CHILD_NAME_ERROR:
            // 7 sends the creation again with the name kept in the record, while 6 only gives the
            // page back for editing.
            if (id == 7)
                CharCreateCreate(f);
            else if (id == 6)
                CharCreateEnableChildren(f, true);
            break;
        case CR_CHILD_PLAY_ERROR:
            // Both answers leave: the character has already been created at this point, so there
            // is nothing to go back and edit.
            if (id == 6 || id == 7)
                FrameNotifyParent(f->frameId, CR_NOTIFY_LEAVE, nullptr, nullptr);
            break;
        default:
            break;
    }
}

// Subscribed at the end of CharCreateOnCreate, after the first layout, which that function
// therefore has to call itself.
const uint32_t s_crSubscriptions[] = {
    UI_MSG_CR_STATE,
    UI_MSG_CR_READY,
    FRAME_MSG_UPDATE,
    UI_MSG_CR_PROFESSIONS_CHANGED,
    UI_MSG_CHARACTER_NAME_REFUSED,
    UI_MSG_CHARACTER_CREATED,
    UI_MSG_CR_ITEM_ADDED,
    UI_MSG_CR_ITEM_REMOVED,
    UI_MSG_CR_ITEM_SAME,
    UI_MSG_CR_ITEM_CHANGED,
    UI_MSG_CR_QUERY_CANCELLED,
    UI_MSG_CR_QUERY_PLAYING,
};

void CharCreateOnCreate(const FrameMsgHdr* hdr, const CharCreateArg* arg) {
    // Value-initialised, so flags and the character record start as zeros. It is stored in the
    // frame's slot before any child is created, so a message that arrives during the setup finds
    // it.
    CharCreateFrame* f = new CharCreateFrame();
    *hdr->param = f;
    f->frameId = hdr->frameId;
    UiIconLoadOverlays();
    f->m_context = CrContextCreate(arg ? arg->pregameFrame : 0);
    if (arg && arg->pvp)
        CrContextSetPvp(f->m_context);
    else
        CrContextSetPvm(f->m_context);
    // The doll is created ahead of the layout whatever the state is. CharCreateLayout then finds
    // it by its code and shows or hides it. Its row has no depth and no focus, so skipping the
    // layout's creation branch loses nothing.
    FrameCreate(f->frameId, 0, CR_CHILD_DOLL, s_childTable[CR_CHILD_DOLL].proc, f->m_context,
                s_childTable[CR_CHILD_DOLL].key);
    CharCreateLayout(f);
    for (uint32_t id : s_crSubscriptions)
        FrameSubscribe(f->frameId, id);
}

void CharCreateOnDestroy(const FrameMsgHdr* hdr) {
    CharCreateFrame* f = FrameRecord(hdr);
    if (!f)
        return;
    CpsCacheClear();
    UiIconReleaseAll();
    ASSERTMSG(f->m_context, "m_context");
    CrContextDestroy(f->m_context);
    delete f;
    *hdr->param = nullptr;
}

// Reads a message as an array of 32-bit words; a null message reads as 0.
uint32_t Word(const void* msg, unsigned index) {
    return msg ? ((const uint32_t*)msg)[index] : 0;
}

} // namespace

void CharCreateSetPlayProc(void (*play)(const char16_t* name)) {
    s_crPlay = play ? play : CrPlayDefault;
}

// The class check comes first because 0x7FFFFFF0 has this meaning only for CharCreateProc. The
// context belongs to the frame, so the pointer must not be kept past the frame's life.
CrContext* CharCreateGetContext(uint32_t frameId) {
    if (!FrameIsValid(frameId) || !FrameHasClass(frameId, CharCreateProc))
        return nullptr;
    CrContext* context = nullptr;
    FrameSendMessage(frameId, 0x7FFFFFF0, nullptr, &context);
    return context;
}

// Create and destroy are handled before the record is looked up, since one makes it and the other
// deletes it. Cases that return 1 end the message here; those that break also go to FrameDefProc.
int32_t CharCreateProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (hdr->param)
            CharCreateOnCreate(hdr, msg ? *(const CharCreateArg* const*)msg : nullptr);
        return FrameDefProc(hdr, msg, result);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CharCreateOnDestroy(hdr);
        return FrameDefProc(hdr, msg, result);
    }
    CharCreateFrame* f = FrameRecord(hdr);
    if (!f)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case 0x7FFFFFF0: // the context, for CharCreateGetContext
            if (result)
                *(CrContext**)result = f->m_context;
            return 1;
        case FRAME_MSG_NOTIFY:
            if (msg)
                CharCreateOnNotify(f, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_UPDATE:
            CrContextTick(f->m_context);
            break;
        case FRAME_MSG_SERVER:
            CharCreateOnServer(f, (const FrameMsgServer*)msg);
            break;
        case UI_MSG_CR_PROFESSIONS_CHANGED:
            // Word 0 is the agent and word 1 its profession; changes to other agents are ignored.
            if (msg && Word(msg, 0) == CharCliGetPlayerAgent())
                CrContextOnProfession(f->m_context, Word(msg, 1));
            return 1;
        case UI_MSG_CHARACTER_CREATED:
            if (msg)
                CharCreateOnCreated(f, (const CrMsgCharacterCreated*)msg);
            return 1;
        case UI_MSG_CHARACTER_NAME_REFUSED:
            CharCreateOnRefused(f, Word(msg, 0));
            return 1;
        case UI_MSG_CR_ITEM_ADDED:
            CrContextOnItemAdded(f->m_context, Word(msg, 0));
            return 1;
        case UI_MSG_CR_ITEM_REMOVED:
            CrContextOnItemRemoved(f->m_context, Word(msg, 0));
            return 1;
        case UI_MSG_CR_ITEM_CHANGED:
        case UI_MSG_CR_ITEM_SAME:
            // A changed item is taken out and put in again under the same id, in that order, so
            // the context sees an ordinary removal and addition.
            CrContextOnItemRemoved(f->m_context, Word(msg, 0));
            CrContextOnItemAdded(f->m_context, Word(msg, 0));
            return 1;
        case UI_MSG_CR_QUERY_CANCELLED:
            if (result)
                *(uint32_t*)result = f->flags & CR_FRAME_CANCELLED ? 1 : 0;
            return 1;
        case UI_MSG_CR_QUERY_PLAYING:
            if (result)
                *(uint32_t*)result = f->flags & CR_FRAME_PLAYING ? 1 : 0;
            return 1;
        case UI_MSG_CR_READY:
            // The button does not exist before the name state has first been laid out. Nothing is
            // lost then, because CrCreateBtnProc asks the context for readiness when the button is
            // made.
            if (const uint32_t create = FrameGetChild(f->frameId, CR_CHILD_STATE_CREATE))
                FrameEnable(create, CrContextIsReady(f->m_context) ? 1 : 0);
            return 1;
        case UI_MSG_CR_STATE:
            CharCreateLayout(f);
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- buttons and title ------------------------------------------------------------------------------
int32_t CrCreateBtnProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        const CrContext* context = (const CrContext*)query->createParam;
        *query->baseProc = UiCtlBtnProc;
        *query->baseParam = (void*)TextMakeCoded(kCrTextCreate);
        if (query->styles) {
            *query->styles |= CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_NO_BOX;
            // Starts the button disabled when there is no context or it is not ready; later
            // UI_MSG_CR_READY messages switch it through CharCreateProc.
            if (!context || !CrContextIsReady(context))
                *query->styles |= FRAME_STYLE_DISABLED;
        }
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t CrTitleProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        // The text given here is only a starting value: CharCreateLayout sends the title of the
        // current state right after creating this child, and again on each later layout.
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = UiCtlTitleTextProc;
        *query->baseParam = (void*)TextMakeCoded(kCrTextTitle);
        if (query->styles)
            *query->styles |= CTL_TEXT_STYLE_CENTER | CTL_TEXT_STYLE_VCENTER;
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// ---- the step bar ----------------------------------------------------------------------------------
namespace {

constexpr uint32_t kCrLayoutTypes = 2;
constexpr float kCrStepSize = 32;
const uint32_t s_stepTexts[CREATE_STATES] = {348, 349, 351, 346, 347, 350};

struct CrStateItemArg {
    uint32_t index;
    uint32_t state;
    uint32_t layoutType;
};
struct CrStateBar {
    uint32_t frameId;
    CrContext* context;
    // Becomes 1 at the first state that shows the doll and is not reset while the bar lives.
    uint32_t dollSeen;
};
struct CrStateItem {
    // The state the whole bar is in, as last sent by message 70; the item is the current step when
    // this equals own.
    uint32_t current;
    uint32_t hover;
    uint32_t frameId;
    uint32_t layoutType;
    uint32_t own;
};

// The step icons: four 32 x 32 images of one 64 x 64 art file, shared by the class.
HFrameImageList s_stepImages;

// Example: on the way through chapter, profession and sex the stage is 0, appearance gives 2 and
// body 1. Going back from appearance to sex then gives 3 instead of 0, because dollSeen has been
// set.
uint32_t CrStateCameraStage(CrStateBar* bar, uint32_t state) {
    if (state == CR_STATE_APPEARANCE || state == CR_STATE_BODY || state >= CR_STATE_NAME) {
        bar->dollSeen = 1;
        return state == CR_STATE_APPEARANCE ? 2 : state == CR_STATE_BODY ? 1 : 3;
    }
    return bar->dollSeen ? 3 : 0;
}

void CrStateRefresh(CrStateBar* bar) {
    const uint32_t state = CrContextGetState(bar->context);
    // Outside the steps the items and the camera keep what they last had.
    if (state >= CREATE_STATES)
        return;
    for (int32_t i = 0; i < (int32_t)CREATE_STATES; ++i) {
        const uint32_t item = FrameGetChild(bar->frameId, i);
        ASSERTMSG(item, "stateFrame");
        if (item)
            FrameSendMessage(item, 70, (void*)(uintptr_t)state, nullptr);
    }
    // The current step also shows its label and is wider than the others, so a change of step
    // moves its neighbours.
    FrameInvalidateLayout(bar->frameId);
    const uint32_t stage = CrStateCameraStage(bar, state);
    CrContextSendToScene(bar->context, CR_SCENE_MSG_CAMERA, (void*)(uintptr_t)stage, nullptr);
}

// Centres the steps as one row. Example: width 400, a current step of 120 and five others of 32
// make 280, so x starts at 60; if the first step is current, the second begins at 180 and the
// third at 212. A row wider than the bar gets a negative start and sticks out equally on both
// sides.
void CrStateSize(CrStateBar* bar, const FrameMsgSize* size) {
    FrameVec2 dims[CREATE_STATES] = {};
    float total = 0;
    for (int32_t i = 0; i < (int32_t)CREATE_STATES; ++i) {
        const uint32_t item = FrameGetChild(bar->frameId, i);
        ASSERTMSG(item, "stateFrames[state]");
        if (!item)
            continue;
        dims[i] = FrameCalcFitDims(item, FrameVec2{size->width, size->height});
        dims[i].y = size->height;
        total += dims[i].x;
    }
    float x = (size->width - total) / 2;
    for (int32_t i = 0; i < (int32_t)CREATE_STATES; ++i) {
        if (const uint32_t item = FrameGetChild(bar->frameId, i))
            FrameMove(item, FrameVec2{x, 0}, dims[i]);
        x += dims[i].x;
    }
}

void CrStateItemPaint(CrStateItem* item, const FrameMsgPaint* paint) {
    if (!(paint->layers & 1))
        return;
    const float w = paint->width, h = paint->height;
    if (item->current == item->own) {
        // A three-slice bar: two 16-unit caps and a stretched middle.
        char16_t art[8];
        FileIdToPath(art, kCrArtLabelBar);
        const ImgDims artDims = {64, 32};
        const float left[4] = {0, 0, 16, h};
        // The right cap starts at w - 16 but not before 16, so the caps cannot overlap. For w =
        // 120 the middle runs from 16 to 104. For w = 20 it has no width, and the right cap takes
        // 16 to 32.
        const float middle[4] = {16, 0, w - 16 > 16 ? w - 16 : 16, h};
        const float right[4] = {w - 16 > 16 ? w - 16 : 16, 0, w > 32 ? w : 32, h};
        FrameSetContentArt(item->frameId, left, art, artDims, FrameVec2{1, 0}, FrameVec2{31, 32}, 7, 18, 0, nullptr);
        FrameSetContentArt(item->frameId, middle, art, artDims, FrameVec2{31, 0}, FrameVec2{2, 32}, 7, 18, 0, nullptr);
        FrameSetContentArt(item->frameId, right, art, artDims, FrameVec2{32, 0}, FrameVec2{31, 32}, 7, 18, 0, nullptr);
        return;
    }
    // The icons are missing if the class could not load them; the step is then left without one.
    if (!s_stepImages)
        return;
    const float x = (w - kCrStepSize) / 2, y = (h - kCrStepSize) / 2;
    const float rect[4] = {x, y, x + kCrStepSize, y + kCrStepSize};
    FrameSetContentImage(item->frameId, rect, s_stepImages, 2, 0, nullptr);
    // Steps already passed get a second image over the first: with the bar at state 3, step 1
    // draws both and step 4 only the base image.
    if (item->own < item->current)
        FrameSetContentImage(item->frameId, rect, s_stepImages, 1, 1, nullptr);
}

} // namespace

// Tells whether a state with the doll has been reached; an invalid frame or one of another class
// gives false.
bool CrStateGetDollSeen(uint32_t stateFrame) {
    uint32_t seen = 0;
    if (FrameIsValid(stateFrame) && FrameHasClass(stateFrame, CrStateProc))
        FrameSendMessage(stateFrame, 0x7FFFFFF1, nullptr, &seen);
    return seen != 0;
}

int32_t CrStateProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    CrStateBar* bar = hdr->param ? (CrStateBar*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (!hdr->param)
                break;
            bar = new CrStateBar();
            *hdr->param = bar;
            bar->frameId = hdr->frameId;
            bar->context = msg ? *(CrContext**)msg : nullptr;
            // The child code equals the state, which CrStateRefresh, CrStateSize and the click
            // handling rely on. The argument is a local of the loop body, so CrStateItemProc
            // copies what it needs during the create message.
            for (uint32_t i = 0; i < CREATE_STATES; ++i) {
                CrStateItemArg arg = {i, i, 1};
                const uint32_t item =
                    FrameCreate(hdr->frameId, FRAME_STYLE_PARENT_RELAYOUT, (int32_t)i, CrStateItemProc, &arg, nullptr);
                FrameSetTextStyle(item, 8);
                FrameSendMessage(item, 76, (void*)(uintptr_t)16, nullptr);
            }
            FrameSubscribe(hdr->frameId, UI_MSG_CR_STATE);
            FrameSubscribe(hdr->frameId, UI_MSG_CR_PROFESSION);
            FrameSubscribe(hdr->frameId, FRAME_MSG_RENDERED);
            FrameSetDepthLayer(hdr->frameId, 1);
            // Has to follow the loop, since CrStateRefresh expects all step items to exist.
            if (bar->context)
                CrStateRefresh(bar);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete bar;
            if (hdr->param)
                *hdr->param = nullptr;
            break;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (paint && (paint->layers & 1))
                UiArtSetBarArt(hdr->frameId, &paint->frameRect, 0);
            break;
        }
        case FRAME_MSG_SIZE:
            if (bar && msg)
                CrStateSize(bar, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (bar && bar->context && notify && notify->notifyId == FRAME_NOTIFY_CLICK && notify->childCode >= 0 &&
                notify->childCode < (int32_t)CREATE_STATES && !notify->notifyData) {
                // Starts as the child code, so it still names the clicked step if the item leaves
                // message 71 unanswered.
                uint32_t own = (uint32_t)notify->childCode;
                FrameSendMessage(notify->childId, 71, nullptr, &own);
                CrContextSetState(bar->context, own);
                CrStateRefresh(bar);
                CrClickSound();
            }
            break;
        }
        case UI_MSG_CR_STATE:
        case UI_MSG_CR_PROFESSION:
            if (bar && bar->context)
                CrStateRefresh(bar);
            return 1;
        case 0x7FFFFFF1:
            if (bar && result)
                *(uint32_t*)result = bar->dollSeen;
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t CrStateItemProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId) {
        // Messages without a frame concern the class. The icons are loaded once at registration,
        // shared by all step items, and released when the class is unregistered.
        if (hdr->msgId == FRAME_MSG_CLASS_REGISTER && !s_stepImages) {
            char16_t art[8];
            FileIdToPath(art, kCrArtSteps);
            s_stepImages =
                FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, ImgDims{32, 32}, ImgDims{64, 64}, art, 4);
        } else if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER && s_stepImages) {
            HandleClose(s_stepImages);
            s_stepImages = nullptr;
        }
        return 0;
    }
    CrStateItem* item = hdr->param ? (CrStateItem*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (!hdr->param)
                break;
            const CrStateItemArg* arg = msg ? *(const CrStateItemArg* const*)msg : nullptr;
            ASSERTMSG(arg && arg->state < CREATE_STATES, "createParam.state < CREATE_STATES");
            ASSERTMSG(arg && arg->layoutType < kCrLayoutTypes, "createParam.layoutType < LAYOUT_TYPES");
            item = new CrStateItem();
            *hdr->param = item;
            // No step counts as current until the bar sends its state with message 70.
            item->current = CR_STATE_NONE;
            item->frameId = hdr->frameId;
            // Falls back to 0 for a missing or out-of-range state, which keeps the lookup in
            // s_stepTexts below within the table.
            item->own = arg && arg->state < CREATE_STATES ? arg->state : 0;
            item->layoutType = arg ? arg->layoutType : 0;
            const uint32_t label = FrameCreate(hdr->frameId, 0x20300, 1, CtlTextProc,
                                               (void*)TextMakeCoded(s_stepTexts[item->own]), nullptr);
            FrameSetTextStyle(label, 7);
            FrameShow(label, 0);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete item;
            if (hdr->param)
                *hdr->param = nullptr;
            break;
        case 70:
            if (item) {
                item->current = (uint32_t)(uintptr_t)msg;
                // Child 1 is the label made at creation. It is visible only on the current step,
                // where the three-slice bar is painted instead of the icon.
                if (const uint32_t label = FrameGetChild(hdr->frameId, 1))
                    FrameShow(label, item->current == item->own ? 1 : 0);
                FrameInvalidateContent(hdr->frameId);
            }
            return 1;
        case 71: // the step's own state
            if (item && result)
                *(uint32_t*)result = item->own;
            return 1;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            if (item && size && size->answer) {
                FrameVec2 dims = {kCrStepSize, kCrStepSize};
                // Only the current step makes room for its label: with a label 50 wide it asks for
                // 82 x 32, while the others ask for 32 x 32.
                if (item->current == item->own)
                    if (const uint32_t label = FrameGetChild(hdr->frameId, 1))
                        dims.x += FrameCalcSize(label).x;
                *size->answer = dims;
            }
            return 1;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            const uint32_t label = FrameGetChild(hdr->frameId, 1);
            ASSERTMSG(label, "labelFrame");
            if (size && label) {
                const FrameVec2 dims = FrameCalcSize(label);
                // Centred across the item and set 9 below the top of the centred 32-unit step
                // square: at height 40 that is 4 + 9 = 13.
                FrameMove(label, FrameVec2{(size->width - dims.x) / 2, (size->height - kCrStepSize) / 2 + 9}, dims);
            }
            break;
        }
        case FRAME_MSG_PAINT:
            if (item && msg)
                CrStateItemPaint(item, (const FrameMsgPaint*)msg);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- the camera help ---------------------------------------------------------------------------------
int32_t CrCameraHelpProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The art panel is its base class (its chain is built before any create runs).
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = UiArtPanelProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const uint32_t text =
            FrameCreate(hdr->frameId, 0x100, 0, CtlTextProc, (void*)TextMakeCoded(kCrTextCameraHelp), u"TxtHelp");
        CtlSendMsg74Value(text, 0xFFFFFFFF);
        CtlSendMsg75Value(text, 16);
        const uint32_t image = FrameCreate(hdr->frameId, 0, 1, CtlImgProc, nullptr, u"ImgHelp");
        char16_t art[8];
        FileIdToPath(art, kCrArtCameraHelp);
        // If the texture or the material cannot be made, the image control stays without a picture
        // and the form still opens. Each handle that was obtained is closed here, the material
        // before its texture.
        if (HGrTexture texture = GrTextureCreateFromFile(art, 0)) {
            const uint32_t op = 7;
            if (HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0x3E0, 0)) {
                CtlImgSetImage(image, material, FrameVec2{64, 128}, FrameVec2{1, 1}, FrameVec2{0, 0});
                HandleClose(material);
            }
            HandleClose(texture);
        }
        // Opened last, when both the TxtHelp and ImgHelp children exist.
        FrameFormOpen(hdr->frameId, u"CharCreate-CameraHelp");
    }
    return FrameDefProc(hdr, msg, result);
}
