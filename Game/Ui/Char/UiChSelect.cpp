// UiChSelect: the character select screen "UiCharSelect": the account's characters as
// the login reply gave them, ordered by the player's sort mode and fed to the pre-game
// scene's slots and to the selector; the buttons that play, create, delete and rename a
// character, edit the account and log out; and the waits for the authentication
// server's replies.
//
// The character records are the server's. A name is read within its 20 characters; a
// summary length above the record's 64-byte field makes the summary invalid (it sorts
// last and enters the world as length 0 with zeros, never copied); notices are read
// within the bytes they carry, a record too short for its result word counting as a
// failure. A play reply is taken only while this screen's own play request waits for it
// (and, when it names a character, for that character); any other is logged and
// ignored, so a reply meant for someone else never enters the world. The list never
// grows past UI_CHSEL_MAX_ENTRIES, what the saved order string can hold. While a
// request runs the screen is disabled, so no second one starts.
// Everything runs on the game thread inside frame messages.
#include "Game/Ui/Char/UiChar.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiError.h"
#include "Game/Ui/UiPregame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Byte offsets into a character record. The name's 20 two-byte units fill bytes 24 to 63, the
// summary field follows at 64 and ends at 127, and the status word starts at 128. The multi-byte
// values are little-endian and are read through CsLe32 or joined byte by byte, never by casting
// the record to a struct.
constexpr unsigned kCsFlag = 0;
constexpr unsigned kCsLength = 4;
constexpr unsigned kCsId = 8;
constexpr unsigned kCsName = 24;
constexpr unsigned kCsSummary = 64;
constexpr unsigned kCsStatus = 128;
constexpr unsigned kCsSelectedChars = 64;
constexpr uint16_t kCsUnlockSlots = 1;
constexpr uint16_t kCsUnlockRenames = 89;
constexpr uint32_t kCsBaseSlots = 2;
constexpr uint32_t kCsClickSound = 175328;
constexpr uint32_t kCsPurchaseUrl = 48;
constexpr uint32_t kCsDeleteClass = 12;
constexpr uint32_t kCsPlayClass = 17;
constexpr float kCsFadeSeconds = 0.25f;
constexpr unsigned kCsPrefSortMode = 0;
constexpr unsigned kCsPrefSlotOrder = 1;
constexpr uint32_t kCsStrSlotCount = 41843;
constexpr uint32_t kCsStrSortLabel = 36213;
constexpr float kCsSortGap = 6; // between the sort label and its list
constexpr uint32_t kCsDialogStyles = 0x30;
constexpr uint32_t kCsAppearanceFieldKind = 4;

// UI messages and notices the screen follows or sends.
enum : uint32_t {
    UI_MSG_ACCOUNT_REFRESH = 0x10000006,
    UI_MSG_PURCHASE_VALUE = 0x1000017F,
    UI_MSG_PLAY_STARTED = 0x10000050,
};
enum : uint32_t {
    CS_NOTICE_UNLOCK_ADDED = 20,
    CS_NOTICE_ACCOUNT_DATA = 26,
    CS_NOTICE_DELETED = 33,
    CS_NOTICE_PLAY = 35,
    CS_NOTICE_CHAR_UPDATED = 36,
    CS_NOTICE_PURCHASE_OFFER = 193,
};
// The scene's notifications.
enum : uint32_t {
    CS_SCENE_EDIT_ACCOUNT = 6,
    CS_SCENE_ADD_SLOT = 7,
    CS_SCENE_CREATE = 8,
    CS_SCENE_REMOVE_ALL = 9,
    CS_SCENE_REMOVE_NAME = 10,
    CS_SCENE_LOGOUT = 11,
    CS_SCENE_RENAME = 13,
    CS_SCENE_PLAY = 14,
    CS_SCENE_SHOW = 15,
};
// The selector's messages.
enum : uint32_t {
    CS_SEL_ADD = 70,
    CS_SEL_CLEAR = 71,
    CS_SEL_SELECT = 72,
    CS_SEL_INDEX = 73,
    CS_SEL_REMOVE = 74,
    CS_SEL_RENAME = 75,
};

// The children, in the order they are created.
struct CsButton {
    int32_t code;
    const char16_t* key;
    uint32_t styles;
    uint32_t textId;
};
// Play and create each come as two buttons with the same text. UpdateButtons shows the first of a
// pair while a character is selected and the second while none is, so a change to one button's
// rule usually concerns its twin as well.
const CsButton s_csButtons[] = {
    {UI_CHSEL_LOGOUT, u"Logout", 0x222000, 450},
    {UI_CHSEL_PLAY, u"Play", 0x620000, 451},
    {UI_CHSEL_PLAY_NO_CHAR, u"PlayNoChar", 0x220000, 451},
    {UI_CHSEL_CREATE, u"CharCreate", 0x220000, 447},
    {UI_CHSEL_CREATE_NO_CHAR, u"CharCreateNoChar", 0x620000, 447},
    {UI_CHSEL_DELETE, u"CharDelete", 0x220002, 448},
    {UI_CHSEL_EDIT_ACCT, u"EditAcct", 0x220000, 449},
    {UI_CHSEL_RENAME, u"CharRename", 0x220002, 87533},
};
// StatusOverride: the status shown to friends, {string id, status}.
struct CsStatus {
    uint32_t textId;
    uint32_t status;
};
// The table's order is the order of the items in the drop list, and the status is the item's
// value. OnCreate passes index 0 after filling the list, which is the entry with status 1, and
// EnterWorld reads back the value and not the index. Reordering the rows therefore changes the
// default.
const CsStatus s_csStatuses[] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};
const uint32_t s_csSortTexts[UI_CHSEL_SORT_MODES] = {33901, 33903, 34767};

// Builds the word byte by byte, so p needs no alignment and the host's byte order doesn't matter:
// the bytes 01 02 00 00 give 0x201, which is 513. Four bytes must be readable; callers working on
// a server payload check its size first.
uint32_t CsLe32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// A name that uses all 20 units has no terminator in the record, so the copy gets its own in a
// 21st unit. Comparing or printing the record's bytes directly would run on into the summary.
void CsRecordName(const uint8_t* record, char16_t out[UI_CH_NAME_CHARS + 1]) {
    for (unsigned i = 0; i < UI_CH_NAME_CHARS; ++i)
        out[i] = (char16_t)(record[kCsName + 2 * i] | record[kCsName + 2 * i + 1] << 8);
    out[UI_CH_NAME_CHARS] = 0;
}

// Testing the first unit is enough, since a name that begins with zero is empty. Both bytes count,
// because a character such as U+0100 has a zero low byte. A zeroed record, which is how an empty
// slot is stored, gives false.
bool CsRecordHasName(const uint8_t* record) {
    return record[kCsName] || record[kCsName + 1];
}

// The summary of a record parses (its length within the 64-byte field).
bool CsSummaryValid(const uint8_t* record, UiChSummary* summary) {
    // The parse counts only if the function returns true and also leaves the error word at zero.
    // The summary's contents may be used only after this has returned true.
    uint32_t error = 0;
    return UiChSummaryParse(summary, CsLe32(record + kCsLength), record + kCsSummary, &error) && !error;
}

// ---- the seams' defaults ---------------------------------------------------------------------

TArray<char> s_csLog{256};

// The log is one string that ends in a single zero while it holds anything. Each call drops that
// zero, appends the text, an optional name and a newline, then puts the zero back; without the
// first step the string would seem to end after its first line. A name is read for at most 20
// units, so a full field without a terminator is fine, and units outside ASCII are logged as '?'.
void CsLog(const char* text, const char16_t* name = nullptr) {
    if (s_csLog.Count())
        ArrayResize(&s_csLog, s_csLog.Alloc(), s_csLog.Count() - 1); // the terminator
    for (const char* p = text; *p; ++p)
        ArrayAdd(&s_csLog, *p);
    if (name) {
        ArrayAdd(&s_csLog, ' ');
        for (unsigned i = 0; i < UI_CH_NAME_CHARS && name[i]; ++i)
            ArrayAdd(&s_csLog, name[i] < 0x80 ? (char)name[i] : '?');
    }
    ArrayAdd(&s_csLog, '\n');
    ArrayAdd(&s_csLog, '\0');
}

// The recording selector the screen's own tests put in place of the selector: the names
// it is given, and the one it was told to select.
struct CsSelectorSeam {
    TArray<char16_t> names{64}; // 21 units per card, an empty one for an empty slot
    int32_t selected = -1;
};
// One recorder serves the whole process. It exists between the create and destroy messages of the
// frame and is null otherwise, which is why the message cases test it before use.
CsSelectorSeam* s_csSelector;

// Returns a card's index, not a unit offset, so callers multiply by 21: card 2 starts at unit 42.
// An empty name gives -1 and so never finds an empty slot. A missing recorder also gives -1, so a
// result of 0 or more tells the caller that s_csSelector may be dereferenced.
int32_t CsSelectorFind(const char16_t* name) {
    if (!s_csSelector || !name || !name[0])
        return -1;
    const unsigned count = s_csSelector->names.Count() / (UI_CH_NAME_CHARS + 1);
    for (unsigned i = 0; i < count; ++i)
        if (!StrCmp(&s_csSelector->names[i * (UI_CH_NAME_CHARS + 1)], name, UI_CH_NAME_CHARS))
            return (int32_t)i;
    return -1;
}

} // namespace

int32_t UiChSelectSeamSelectorProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    char line[32];
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Deleting first means that a second create message starts with a fresh recorder and
            // doesn't leak the previous one; deleting null does nothing.
            delete s_csSelector;
            s_csSelector = new CsSelectorSeam;
            break;
        case FRAME_MSG_DESTROY:
            delete s_csSelector;
            s_csSelector = nullptr;
            break;
        case CS_SEL_ADD: {
            const UiPregameSlotAddMsg* add = (const UiPregameSlotAddMsg*)msg;
            char16_t name[UI_CH_NAME_CHARS + 1] = {};
            if (add && add->record)
                CsRecordName(add->record, name);
            CsLog(add && add->record ? "selector 70" : "selector 70 empty", add && add->record ? name : nullptr);
            // The whole 21-unit buffer goes in, zeros included, so each card has the same width
            // and an index can be turned into an offset. Appending only the used letters would
            // shift the cards that follow.
            if (s_csSelector)
                for (char16_t c : name)
                    ArrayAdd(&s_csSelector->names, c);
            return 1;
        }
        case CS_SEL_CLEAR:
            CsLog("selector 71");
            if (s_csSelector) {
                ArrayClear(&s_csSelector->names);
                s_csSelector->selected = -1;
            }
            return 1;
        case CS_SEL_SELECT:
            CsLog("selector 72", msg ? (const char16_t*)msg : u"-");
            // A null or unknown name finds nothing and sets the selection to -1, which is how the
            // screen clears the selection.
            if (s_csSelector)
                s_csSelector->selected = CsSelectorFind((const char16_t*)msg);
            return 1;
        case CS_SEL_INDEX:
            if (result)
                *(int32_t*)result = s_csSelector ? s_csSelector->selected : -1;
            snprintf(line, sizeof(line), "selector 73 -> %d", s_csSelector ? s_csSelector->selected : -1);
            CsLog(line);
            return 1;
        case CS_SEL_REMOVE: {
            CsLog("selector 74", (const char16_t*)msg);
            const int32_t index = CsSelectorFind((const char16_t*)msg);
            // Zeroing the first unit empties the card but leaves it in place, so later cards keep
            // their index. Removing card 1 of 3 writes only unit 21, and card 2 still starts at
            // unit 42.
            if (index >= 0)
                s_csSelector->names[(unsigned)index * (UI_CH_NAME_CHARS + 1)] = 0;
            return 1;
        }
        case CS_SEL_RENAME: {
            const UiChRenameRecord* rename = (const UiChRenameRecord*)msg;
            CsLog("selector 75", rename ? rename->newName : nullptr);
            const int32_t index = rename ? CsSelectorFind(rename->oldName) : -1;
            if (index >= 0) {
                char16_t* slot = &s_csSelector->names[(unsigned)index * (UI_CH_NAME_CHARS + 1)];
                MemCopy(slot, rename->newName, UI_CH_NAME_CHARS * sizeof(char16_t));
                slot[UI_CH_NAME_CHARS] = 0;
            }
            return 1;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

namespace {

// A dialog or box until it exists: it records its creation (the name or value it was
// given) and notifies only when a test makes it.
template <int kKind>
int32_t CsDialogSeamProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Indexed by kKind, so the order has to match the instantiations 0 to 3 in s_csDefaults.
    static const char* const names[] = {"delete dialog", "paid rename dialog", "required rename dialog",
                                        "purchase box"};
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        char line[64];
        snprintf(line, sizeof(line), "%s created", names[kKind]);
        // At creation msg points to the word that holds the creation parameter, hence the extra
        // dereference to reach the name that OpenDialog passed. Kind 3 is created with a null
        // parameter and gets its value later through message 70.
        const char16_t* name = kKind < 3 && msg ? *(const char16_t* const*)msg : nullptr;
        CsLog(line, name);
    } else if (kKind == 3 && hdr->msgId == 70) {
        char line[64];
        snprintf(line, sizeof(line), "purchase box 70 %u", (unsigned)(uintptr_t)msg);
        CsLog(line);
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

void CsGcTerritoryRequest() {
    GcCharSelectRequest53();
}

void CsGcCancel(uint16_t requestClass) {
    GcCancelRequests(requestClass);
}

// The table that UiChSelectSeamsReset restores. The selector here is UiChSelectorProc, while the
// four dialog and box entries are the recording procs above. The closing 0 is the panel's art
// file, so CsInfoBackgroundProc draws nothing until one is set.
const UiChSelectSeams s_csDefaults = {
    GcPlayCharacter,      GcDeleteCharacter,    CsGcTerritoryRequest, CsGcCancel,
    UiChSelectorProc,     CsDialogSeamProc<0>,  CsDialogSeamProc<1>,  CsDialogSeamProc<2>,
    CsDialogSeamProc<3>,  0,
};
// The live copy, which the screen reads at each use. A changed function pointer takes effect at
// the next call, but a frame proc matters only when its child is created.
UiChSelectSeams s_csSeams = s_csDefaults;

// ---- the information panel's background -------------------------------------------------------

// Adds the panel's background art over its rectangle, the top edge raised by 36 units
// (frame y grows upward), when the background layer is painted.
int32_t CsInfoBackgroundProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_PAINT && msg && s_csSeams.infoArtFile) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        if (paint->layers & 1) {
            char16_t file[8];
            FileIdToPath(file, s_csSeams.infoArtFile);
            const FrameRect& r = paint->frameRect;
            // The order is left, bottom, right, top. With y growing upward, a top of 200 becomes
            // 236 and the art reaches above the panel's own frame.
            const float rect[4] = {r.left, r.bottom, r.right, r.top + 36};
            FrameSetContentArt(hdr->frameId, rect, file, ImgDims{128, 128}, FrameVec2{0, 0}, FrameVec2{128, 128}, 7,
                               18, 1, nullptr);
        }
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- the sort control ----------------------------------------------------------------------------

// The label on the left at the width its text asks for, the list beside it in the rest.
void CsSortLayout(uint32_t frame, float width, float height) {
    // With a width of 200 and a label that asks for 50, the label takes 0 to 50 and the list
    // starts at 56 with a width of 144. Both the label's width and the list's left edge are capped
    // at the full width, so a label of 198 gives a list of width 0 and never a negative one.
    // Without a label, the list starts at 0 with no gap.
    const uint32_t list = FrameGetChild(frame, 0), label = FrameGetChild(frame, 1);
    float labelWidth = 0;
    if (label) {
        labelWidth = std::min(FrameCalcFitDims(label, FrameVec2{width, height}).x, width);
        FrameMove(label, FrameVec2{0, 0}, FrameVec2{labelWidth, height});
    }
    if (list) {
        const float left = labelWidth > 0 ? std::min(labelWidth + kCsSortGap, width) : 0;
        FrameMove(list, FrameVec2{left, 0}, FrameVec2{width - left, height});
    }
}

// A drop list of the three sort modes (child 0) and its label (child 1) laid out beside
// it; notifications above 5 go up unchanged.
int32_t CsSortProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t list = FrameCreate(hdr->frameId, 0x300, 0, UiCtlDropListProc, nullptr, u"SortList");
            // The items go in as 0, 1, 2 with the mode as their value, so an item's index equals
            // its mode and the stored preference can serve directly as the index below. A stored
            // value outside the three modes picks index 0.
            for (uint32_t mode = 0; mode < UI_CHSEL_SORT_MODES; ++mode)
                CtlDropListAddItem(list, TextMakeCoded(s_csSortTexts[mode]), mode);
            const int32_t mode = PrefGetEnum(kCsPrefSortMode);
            const uint32_t index = mode >= 0 && mode < (int32_t)UI_CHSEL_SORT_MODES ? (uint32_t)mode : 0;
            FrameSendMessage(list, 81, (void*)(uintptr_t)index, nullptr);
            const uint32_t label =
                FrameCreate(hdr->frameId, 0x8300, 1, CtlTextProc, (void*)TextMakeCoded(kCsStrSortLabel), u"SortLabel");
            FrameSetTextStyle(label, 8);
            // Filling the list selects its first item: only the player's choices go up.
            FrameSetUserValue(hdr->frameId, 1);
            break;
        }
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                CsSortLayout(hdr->frameId, size->width, size->height);
            break;
        case FRAME_MSG_NOTIFY: {
            FrameMsgNotify* notify = (FrameMsgNotify*)msg;
            // The frame's user value is the gate: it stays unset while the list is being filled
            // and set to the stored mode. If those notifications went up, the screen would store
            // the preference and rebuild in response to its own setup.
            if (notify && notify->notifyId > 5 && FrameGetUserValue(hdr->frameId))
                FrameNotifyParent(hdr->frameId, notify->notifyId, notify->notifyData, notify->notifyParam);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- the screen ------------------------------------------------------------------------------------

class CUiCharSelect final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer);

    void OnCreate(void* record) override;
    void OnDestroy() override;
    void OnEnable(void* record) override;
    void OnServerMessage(void* record) override;
    void OnNotify(void* record) override;
    void OnShow(void* record) override;

    // Counts named characters only, not empty slots. Rebuild sets it, and RemoveCharacter lowers
    // it before rebuilding. It decides whether there is room to create another.
    uint32_t m_charCount = 0;
    // The second word of the last purchase notice, kept so that UI_MSG_PURCHASE_VALUE can hand it
    // out later.
    uint32_t m_purchaseValue = 0;
    uint32_t m_purchasePending = 0;
    // The selected character's name; a zero first unit means none. It's longer than a name needs,
    // as Select writes at most 21 units and leaves the rest zero.
    char16_t m_selectedChar[kCsSelectedChars] = {};
    // The card index last learned from the selector, with its "none" answer of -1 stored as 0.
    // AskCreate falls back on it.
    int32_t m_selectedIndex = 0;
    // The slots as of the last rebuild or account refresh. AccountRefresh compares it with the new
    // total to find how many slots to append.
    uint32_t m_slotTotal = 0;
    uint32_t m_sortMode = 0;
    // The character of the play request this screen sent and waits for (empty: none).
    char16_t m_playRequested[UI_CH_NAME_CHARS + 1] = {};
    TArray<UiChListEntry> m_list{8}; // the last rebuild's entries, in order

private:
    uint32_t Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void Select(const char16_t* name, bool tellScene);
    void UpdateButtons();
    void UpdateRename();
    void SetSlotCountText();
    uint32_t SlotTotal() const;
    void Rebuild(uint32_t mode);
    void Play();
    bool TakePlayReply(const FrameMsgServer* server);
    void EnterWorld();
    void RemoveCharacter(const char16_t* name);
    void AccountRefresh();
    void FadeInfoOut();
    void OpenDialog(int32_t code, FrameProc proc, const char16_t* name);
    void AskCreate();
};

// The cast isn't checked at run time, so hdr must belong to a frame of this class. The result can
// be null, and OnClassMessage tests for that.
CUiCharSelect* CsOf(const FrameMsgHdr* hdr) {
    return static_cast<CUiCharSelect*>(UiCtlInstanceFromHdr(hdr));
}

// The sum is made in 64 bits so that it can't wrap before the cap: an unlock count of 0xFFFFFFFF
// plus 2 would be 1 in 32 bits and hide nearly all slots. With 3 unlocks the result is 5, unless
// the cap is lower.
uint32_t CUiCharSelect::SlotTotal() const {
    const uint64_t total = (uint64_t)kCsBaseSlots + GcGetAccountUnlockCount(kCsUnlockSlots);
    return (uint32_t)std::min<uint64_t>(total, UI_CHSEL_MAX_ENTRIES);
}

void CUiCharSelect::SetSlotCountText() {
    if (const uint32_t text = Child(UI_CHSEL_SLOT_COUNT))
        CtlTextSetCodedText(text, TextMakeCodedParams(kCsStrSlotCount, {TextParamNumber(1, m_slotTotal),
                                                                         TextParamNumber(2, m_charCount)}));
}

// Recomputes the buttons from three facts: the screen is enabled, a character is selected, a slot
// is free. With one character, two slots and nothing selected on an enabled screen, PlayNoChar is
// shown but disabled, CharCreateNoChar is shown and enabled, and their twins are hidden. It must
// be called again whenever one of those facts changes, since nothing here watches them.
void CUiCharSelect::UpdateButtons() {
    const bool e = FrameIsEnabled(m_frameId);
    const bool s = m_selectedChar[0] != 0;
    const bool room = m_charCount < m_slotTotal;
    struct Rule {
        int32_t code;
        int shown; // -1: left alone
        bool enabled;
    };
    const Rule rules[] = {
        {UI_CHSEL_PLAY, s, e && s},
        {UI_CHSEL_PLAY_NO_CHAR, !s, e && s},
        {UI_CHSEL_CREATE, s, e && room},
        {UI_CHSEL_CREATE_NO_CHAR, !s, e && room},
        {UI_CHSEL_DELETE, -1, e && m_charCount && s},
        {UI_CHSEL_RENAME, -1, e && m_charCount && s},
        {UI_CHSEL_EDIT_ACCT, -1, e},
        {UI_CHSEL_LOGOUT, -1, e},
        {UI_CHSEL_STATUS, -1, e && s},
    };
    for (const Rule& rule : rules) {
        const uint32_t child = Child(rule.code);
        if (!child)
            continue;
        if (rule.shown >= 0)
            FrameShow(child, rule.shown);
        FrameEnable(child, rule.enabled ? 1 : 0);
    }
}

// Paid renames: offered only while some bought one is unused; the opacity stays until
// the next refresh.
void CUiCharSelect::UpdateRename() {
    const uint32_t rename = Child(UI_CHSEL_RENAME);
    if (!rename)
        return;
    // The two counts are only compared for being different: an unlock count of 3 against an
    // account counter of 2 offers the rename, 3 against 3 hides it.
    const bool offered = GcGetAccountUnlockCount(kCsUnlockRenames) != GcGetAccountCounter();
    FrameEnable(rename, offered ? 1 : 0);
    FrameSetOpacity(rename, offered ? 1.0f : 0.0f);
}

// The panel is faded and not destroyed, so the next Select finds it and sends it a new name
// instead of creating it again.
void CUiCharSelect::FadeInfoOut() {
    if (const uint32_t info = Child(UI_CHSEL_INFO))
        FrameFadeOpacity(info, 1, 0, kCsFadeSeconds, 0);
}

// The way to change the selection together with all that shows it: the panel, the buttons, the
// selector and, if tellScene is set, the scene. A null or empty name deselects. The buffer is
// zeroed before the copy, so name must not point into m_selectedChar, or the selection would be
// lost; Rebuild passes a local copy for that reason. The name is stored first because
// UpdateButtons and the messages below read it.
void CUiCharSelect::Select(const char16_t* name, bool tellScene) {
    MemZero(m_selectedChar, sizeof(m_selectedChar));
    if (name)
        StrCopy(m_selectedChar, name, UI_CH_NAME_CHARS + 1);
    if (m_selectedChar[0]) {
        uint32_t info = Child(UI_CHSEL_INFO);
        // The first selection creates the panel and attaches its background; later ones reuse it
        // and only change the name shown.
        if (!info) {
            info = FrameCreate(m_frameId, 0, UI_CHSEL_INFO, UiChInfoProc, m_selectedChar, u"Info");
            FrameSetDepthLayer(info, 1);
            FrameSubclass(info, CsInfoBackgroundProc, 0);
        } else {
            FrameSendMessage(info, UI_CH_INFO_MSG_SHOW, m_selectedChar, nullptr);
        }
        FrameFadeOpacity(info, 0, 1, kCsFadeSeconds, FRAME_FADE_FROM_SOURCE);
    } else {
        FadeInfoOut();
    }
    UpdateButtons();
    if (tellScene)
        FrameNotifyParent(m_frameId, CS_SCENE_SHOW, m_selectedChar, nullptr);
    FrameSendMessage(Child(UI_CHSEL_SELECTOR), CS_SEL_SELECT, m_selectedChar[0] ? m_selectedChar : nullptr, nullptr);
}

// Compares terminated copies, because record names may fill their field. The sort is stable, so
// equal names keep their incoming order and the result is repeatable. An empty name would compare
// below the others, so this is meant to run before empty slots are added.
void UiChSortByName(TArray<UiChListEntry>* entries) {
    std::stable_sort(entries->begin(), entries->end(), [](const UiChListEntry& a, const UiChListEntry& b) {
        char16_t na[UI_CH_NAME_CHARS + 1], nb[UI_CH_NAME_CHARS + 1];
        CsRecordName(a.record, na);
        CsRecordName(b.record, nb);
        return StrCmp(na, nb) < 0;
    });
}

// Fetches the records again, orders them, refills the scene and the selector from scratch, then
// restores the selection. The steps depend on each other: the slot total decides how many empty
// entries are added, the count text needs both totals, and the selection can be looked up only
// once the cards exist.
void CUiCharSelect::Rebuild(uint32_t mode) {
    // A mode outside the known ones is treated as the saved order, so m_sortMode always holds a
    // valid mode for later rebuilds.
    m_sortMode = mode < UI_CHSEL_SORT_MODES ? mode : UI_CHSEL_SORT_SAVED;
    m_slotTotal = SlotTotal();
    m_charCount = UiChSelectBuildList(&m_list, m_slotTotal, GcGetCharacterSummaryByIndex);
    SetSlotCountText();

    TArray<char16_t> repaired;
    // The function fills repaired only if the saved string didn't fit the present list. It's then
    // written back, so the next rebuild starts from a string with one valid unit per entry.
    UiChSelectOrder(&m_list, m_sortMode, PrefGetString(kCsPrefSlotOrder), &repaired);
    if (repaired.Count())
        PrefSetString(kCsPrefSlotOrder, repaired.Data());

    const uint32_t selector = Child(UI_CHSEL_SELECTOR);
    // Both receivers are emptied first and then get the same adds in the same order, so a card's
    // index in the selector and its slot in the scene agree.
    FrameNotifyParent(m_frameId, CS_SCENE_REMOVE_ALL, nullptr, nullptr);
    FrameSendMessage(selector, CS_SEL_CLEAR, nullptr, nullptr);
    bool selectedListed = false;
    // The list in the log too: what a player sees, for a run without a screen.
    TArray<char16_t> listed;
    for (const UiChListEntry& e : m_list) {
        UiPregameSlotAddMsg add = {nullptr, nullptr};
        if (CsRecordHasName(e.record)) {
            char16_t name[UI_CH_NAME_CHARS + 1];
            CsRecordName(e.record, name);
            StrPrintfAppend(&listed, listed.Count() > 1 ? u", %s" : u"%s", name);
            selectedListed |= !StrCmp(name, m_selectedChar);
            add.record = e.record;
            add.model = UiChModelCreate();
            // This reference covers both messages, so the model can't vanish between them if the
            // first receiver takes and drops its own. It's released once both have been sent; an
            // empty slot has no model and skips both steps.
            HandleObjectAddRef(add.model);
        }
        FrameNotifyParent(m_frameId, CS_SCENE_ADD_SLOT, &add, nullptr);
        FrameSendMessage(selector, CS_SEL_ADD, &add, nullptr);
        if (add.model)
            HandleObjectRelease(add.model);
    }

    LogMsg(LOG_DEBUG, u"UiCharSelect: %u characters listed: %s", m_charCount, listed.Count() ? listed.Data() : u"");

    // The remembered selection while it is still listed, else the login's character.
    char16_t name[UI_CH_NAME_CHARS + 1] = {};
    if (selectedListed) {
        StrCopy(name, m_selectedChar, UI_CH_NAME_CHARS + 1);
    } else {
        // A null name asks for the current character. Its record must pass the same tests as a
        // listed one, a zero flag word and a name, and must also be found in m_list; otherwise the
        // name is emptied and nothing is selected.
        uint8_t current[UI_CH_RECORD_BYTES];
        GcGetCharacterSummary(nullptr, current);
        if (!CsLe32(current + kCsFlag) && CsRecordHasName(current)) {
            CsRecordName(current, name);
            bool listed = false;
            for (const UiChListEntry& e : m_list) {
                char16_t n[UI_CH_NAME_CHARS + 1];
                CsRecordName(e.record, n);
                listed |= CsRecordHasName(e.record) && !StrCmp(n, name);
            }
            if (!listed)
                name[0] = 0;
        }
    }
    Select(name, true);
    // Asked after Select, which has just told the selector which card to pick. The -1 set
    // beforehand also covers a selector that gives no answer, and it's stored as 0.
    int32_t index = -1;
    FrameSendMessage(selector, CS_SEL_INDEX, nullptr, &index);
    m_selectedIndex = index < 0 ? 0 : index;
}

// One dialog of a kind at a time: a new one replaces one still standing.
void CUiCharSelect::OpenDialog(int32_t code, FrameProc proc, const char16_t* name) {
    if (const uint32_t old = Child(code))
        FrameDestroy(old);
    const uint32_t dialog = FrameCreate(m_frameId, kCsDialogStyles, code, proc, (void*)name, nullptr);
    FrameSubclass(dialog, UiCtlDlgProc, 0);
}

// There are three ways out before a request is sent: a status that demands a rename opens that
// dialog, another nonzero status shows an error, and a character that is already the current one
// enters the world at once.
void CUiCharSelect::Play() {
    ASSERTMSG(m_selectedChar[0], "m_selectedChar[0]");
    if (!m_selectedChar[0])
        return;
    uint8_t record[UI_CH_RECORD_BYTES];
    GcGetCharacterSummary(m_selectedChar, record);
    const uint32_t status = CsLe32(record + kCsStatus);
    // Tested before the general status check, which would otherwise show this case as a plain
    // error.
    if (status == UI_CHSEL_PLAY_RENAME_REQUIRED) {
        OpenDialog(UI_CHSEL_RENAME_REQUIRED_DLG, s_csSeams.renameRequiredDlgProc, m_selectedChar);
        return;
    }
    if (status) {
        UiErrorCodeFrameCreate(m_frameId, UI_CHSEL_ERROR, status);
        return;
    }
    uint8_t current[UI_CH_RECORD_BYTES];
    GcGetCharacterSummary(nullptr, current);
    char16_t currentName[UI_CH_NAME_CHARS + 1];
    CsRecordName(current, currentName);
    if (CsRecordHasName(current) && !StrCmp(currentName, m_selectedChar)) {
        EnterWorld();
        return;
    }
    // The screen is disabled and the wait box put up before the request leaves. The requested name
    // is stored before the call as well, so a reply can be matched however soon it comes;
    // TakePlayReply would refuse one that arrived while the name was still empty.
    FrameEnable(m_frameId, 0);
    FrameCreate(m_frameId, 0, UI_CHSEL_PLAY_WAIT, DlgNetCancelProc, nullptr, nullptr);
    const uint32_t started[2] = {0, 0};
    FrameBroadcastMessage(UI_MSG_PLAY_STARTED, started, nullptr);
    StrCopy(m_playRequested, m_selectedChar, UI_CH_NAME_CHARS + 1);
    s_csSeams.playCharacter(m_selectedChar);
}

// Whether a play reply answers the request this screen waits for; one that does ends
// the wait.
bool CUiCharSelect::TakePlayReply(const FrameMsgServer* server) {
    // The name follows the 4-byte result word. Each unit is read only if both its bytes were sent:
    // a reply of 10 bytes gives three units, one of 44 or more gives all 20. The zeroed buffer
    // ends a shorter name.
    char16_t named[UI_CH_NAME_CHARS + 1] = {};
    const uint8_t* payload = (const uint8_t*)server->payload;
    for (unsigned i = 0; payload && i < UI_CH_NAME_CHARS && 4 + 2 * i + 1 < server->bytes; ++i)
        named[i] = (char16_t)(payload[4 + 2 * i] | payload[4 + 2 * i + 1] << 8);
    // A reply without a name is accepted as long as a request is waiting; one with a name must
    // match it. With no request waiting, both kinds are refused.
    if (!m_playRequested[0] || (named[0] && StrCmp(named, m_playRequested))) {
        LogMsg(LOG_ERROR, u"UiCharSelect: a play reply for '%s' that was not asked for; ignored", named);
        return false;
    }
    // Clearing the name ends the wait, so a second reply to the same request is refused.
    m_playRequested[0] = 0;
    return true;
}

void CUiCharSelect::EnterWorld() {
    uint8_t record[UI_CH_RECORD_BYTES];
    GcGetCharacterSummary(m_selectedChar, record);
    char16_t name[UI_CH_NAME_CHARS + 1];
    CsRecordName(record, name);
    ASSERTMSG(!StrCmp(name, m_selectedChar), "!StrCmp(characterName, characterInfo.characterName)");
    uint32_t status = 0;
    if (const uint32_t drop = Child(UI_CHSEL_STATUS)) {
        // No drop list or no selected item leaves the status at 0. The range test after the
        // assertion also turns an unknown value into 0 where the assertion lets execution go on,
        // so the play record never carries a status outside the known ones.
        const uint32_t index = CtlDropListGetSelection(drop);
        if (index != CTL_DROPLIST_INDEX_NULL)
            status = CtlDropListGetItemValue(drop, index);
    }
    ASSERTMSG(status < FRIEND_STATUSES, "statusOverride < FRIEND_STATUSES");
    if (status >= FRIEND_STATUSES)
        status = 0;
    UiChPlayRecord play;
    // The play record lives on this function's stack, so the scene has to use or copy it during
    // the notification and can't keep the pointer.
    UiChPlayRecordMake(record, status, &play);
    FrameNotifyParent(m_frameId, CS_SCENE_PLAY, &play, nullptr);
}

// Takes a deleted character out of the scene, the selector, the list and the saved order, then
// rebuilds. The name must not point into m_selectedChar, which is zeroed before the list is
// searched. Clearing the selection also keeps Rebuild from choosing the deleted name again as the
// remembered one.
void CUiCharSelect::RemoveCharacter(const char16_t* name) {
    ASSERTMSG(m_charCount, "m_charCount");
    FrameNotifyParent(m_frameId, CS_SCENE_REMOVE_NAME, (void*)name, nullptr);
    FrameSendMessage(Child(UI_CHSEL_SELECTOR), CS_SEL_REMOVE, (void*)name, nullptr);
    MemZero(m_selectedChar, sizeof(m_selectedChar));
    FadeInfoOut();
    UpdateButtons();
    for (unsigned i = 0; i < m_list.Count(); ++i) {
        char16_t n[UI_CH_NAME_CHARS + 1];
        CsRecordName(m_list[i].record, n);
        if (!CsRecordHasName(m_list[i].record) || StrCmp(n, name, UI_CH_NAME_CHARS))
            continue;
        // Closes the gap by moving the later entries down one place, so the others keep their
        // relative order, which is what the order string below records.
        for (unsigned j = i + 1; j < m_list.Count(); ++j)
            m_list[j - 1] = m_list[j];
        ArrayResize(&m_list, m_list.Alloc(), m_list.Count() - 1);
        break;
    }
    TArray<char16_t> order;
    // Written before Rebuild, which reads the saved order again. The string is one unit short of
    // the slots: with 4 slots it has 3 units, so in saved mode the fourth entry gets the free last
    // rank and the repaired string of 4 units is stored.
    UiChSelectOrderString(m_list, &order);
    PrefSetString(kCsPrefSlotOrder, order.Data());
    if (m_charCount)
        --m_charCount;
    // With the last character gone, the selector is cleared and the scene is sent to creation at
    // slot 0.
    if (!m_charCount) {
        MemZero(m_selectedChar, sizeof(m_selectedChar));
        FrameSendMessage(Child(UI_CHSEL_SELECTOR), CS_SEL_SELECT, nullptr, nullptr);
        FrameNotifyParent(m_frameId, CS_SCENE_CREATE, (void*)(intptr_t)0, nullptr);
    }
    Rebuild(m_sortMode);
}

// Appends only the slots that are new, so the selection and the order on screen stay as they are.
// Going from 3 slots to 5 sends two empty adds to the scene and the selector and puts two zeroed
// entries in m_list. If the total hasn't grown, the loop does nothing. m_slotTotal is updated
// after the loop because the loop starts from it.
void CUiCharSelect::AccountRefresh() {
    const uint32_t total = SlotTotal();
    for (uint32_t slot = m_slotTotal; slot < total; ++slot) {
        UiPregameSlotAddMsg add = {nullptr, nullptr};
        FrameNotifyParent(m_frameId, CS_SCENE_ADD_SLOT, &add, nullptr);
        FrameSendMessage(Child(UI_CHSEL_SELECTOR), CS_SEL_ADD, &add, nullptr);
        UiChListEntry empty;
        // Taken before the entry is added, so the new slot ranks just after the present last one.
        empty.position = (int32_t)m_list.Count();
        MemZero(empty.record, sizeof(empty.record));
        ArrayAdd(&m_list, empty);
    }
    UpdateRename();
    m_slotTotal = total;
    SetSlotCountText();
}

void CUiCharSelect::AskCreate() {
    // The -1 stays if the selector has no selection or doesn't answer, and then the last known
    // index is used. The slot travels to the scene as a number inside the pointer argument, not as
    // an address.
    int32_t slot = -1;
    FrameSendMessage(Child(UI_CHSEL_SELECTOR), CS_SEL_INDEX, nullptr, &slot);
    if (slot == -1)
        slot = m_selectedIndex;
    FrameNotifyParent(m_frameId, CS_SCENE_CREATE, (void*)(intptr_t)slot, nullptr);
    MemZero(m_selectedChar, sizeof(m_selectedChar));
}

// The children are created before Rebuild, because it writes the slot count, fills the selector
// and updates the buttons through their child codes.
void CUiCharSelect::OnCreate(void*) {
    FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
    for (const CsButton& b : s_csButtons)
        FrameCreate(m_frameId, b.styles, b.code, UiCtlBtnProc, (void*)TextMakeCoded(b.textId), b.key);
    const uint32_t status = FrameCreate(m_frameId, 0, UI_CHSEL_STATUS, UiCtlDropListProc, nullptr, u"StatusOverride");
    for (const CsStatus& s : s_csStatuses)
        CtlDropListAddItem(status, TextMakeCoded(s.textId), s.status);
    FrameSendMessage(status, 81, (void*)(uintptr_t)0, nullptr);
    const uint32_t selector = FrameCreate(m_frameId, 0, UI_CHSEL_SELECTOR, s_csSeams.selectorProc, nullptr, u"Selector");
    FrameSetDepthLayer(selector, -1);
    const uint32_t slots = FrameCreate(m_frameId, 0x4000, UI_CHSEL_SLOT_COUNT, CtlTextProc, nullptr, u"SlotCount");
    FrameSetTextStyle(slots, 8);
    const uint32_t sort = FrameCreate(m_frameId, 0x300, UI_CHSEL_SORT, CsSortProc, nullptr, u"Sort");
    FrameSetDepthLayer(sort, 2);
    // The territory request is sent only for values 0 to 3; a negative or larger one sends
    // nothing.
    const int territory = GcGetAccountTerritory();
    if (territory >= 0 && territory <= 3)
        s_csSeams.territoryRequest();

    MemZero(m_selectedChar, sizeof(m_selectedChar));
    const int32_t mode = PrefGetEnum(kCsPrefSortMode);
    Rebuild(mode >= 0 ? (uint32_t)mode : UI_CHSEL_SORT_SAVED);
    // Has to follow Rebuild: the Select inside it runs UpdateButtons, which also sets the rename
    // button's enabled state and would overwrite the one chosen here.
    UpdateRename();
    FrameFadeOpacity(m_frameId, 0, 1, kCsFadeSeconds, FRAME_FADE_FROM_SOURCE);
    FrameFormOpen(m_frameId, u"UiCharSelect");
    FrameSubscribe(m_frameId, UI_MSG_ACCOUNT_REFRESH);
    FrameSubscribe(m_frameId, UI_MSG_PURCHASE_VALUE);
    FrameSubscribe(m_frameId, FRAME_MSG_SERVER);
    // An account without characters goes straight to creation, by the same message 70 to the
    // create button that an activated pick on an empty slot sends.
    if (!m_charCount)
        FrameSendMessage(Child(UI_CHSEL_CREATE), 70, nullptr, nullptr);
}

void CUiCharSelect::OnDestroy() {
    ArrayClear(&m_list);
}

// Each button's rule includes the screen's own enabled state, so the buttons have to be recomputed
// when that state changes, for instance when a request starts or ends.
void CUiCharSelect::OnEnable(void*) {
    UpdateButtons();
}

void CUiCharSelect::OnShow(void* record) {
    if (const uint32_t selector = Child(UI_CHSEL_SELECTOR))
        FrameShow(selector, FrameIsShown(m_frameId) ? 1 : 0);
    (void)record;
}

// For the delete and play replies, result 0 is success, 1 ends the wait without a message, and
// other values show an error. A payload too short for the word gives 0xFFFFFFFF and takes the
// error path.
void CUiCharSelect::OnServerMessage(void* record) {
    const FrameMsgServer* server = (const FrameMsgServer*)record;
    if (!server)
        return;
    const uint8_t* payload = (const uint8_t*)server->payload;
    // A record too short for its result word is a failure of its own kind.
    const uint32_t result = payload && server->bytes >= 4 ? CsLe32(payload) : 0xFFFFFFFF;
    switch (server->code) {
        case CS_NOTICE_UNLOCK_ADDED:
        case CS_NOTICE_ACCOUNT_DATA:
            AccountRefresh();
            break;
        case CS_NOTICE_DELETED: {
            // The wait box goes and the screen is enabled again before the result is looked at, so
            // a failed delete doesn't leave the player locked out.
            if (const uint32_t box = Child(UI_CHSEL_DELETE_WAIT))
                FrameDestroy(box);
            FrameEnable(m_frameId, 1);
            // A result of 0 can only come from a payload that exists and holds at least 4 bytes,
            // so the name loop may read from it without a null check.
            if (result == 0) {
                char16_t name[UI_CH_NAME_CHARS + 1] = {};
                for (unsigned i = 0; i < UI_CH_NAME_CHARS && 4 + 2 * i + 1 < server->bytes; ++i)
                    name[i] = (char16_t)(payload[4 + 2 * i] | payload[4 + 2 * i + 1] << 8);
                // A reply without a name removes nothing. The count test also meets the condition
                // that RemoveCharacter asserts.
                if (name[0] && m_charCount)
                    RemoveCharacter(name);
            } else if (result != 1) {
                UiErrorTextFrameCreate(m_frameId, UI_CHSEL_ERROR, CS_NOTICE_DELETED, &result);
            }
            break;
        }
        case CS_NOTICE_PLAY:
            // This test comes before the wait box is touched, so a refused reply leaves a running
            // wait and the disabled screen as they were.
            if (!TakePlayReply(server))
                break;
            if (const uint32_t box = Child(UI_CHSEL_PLAY_WAIT))
                FrameDestroy(box);
            FrameEnable(m_frameId, 1);
            if (result == 0) {
                if (m_selectedChar[0])
                    EnterWorld();
            } else if (result != 1) {
                // The error text reads the whole reply of its kind: a short one is read as
                // zeros past its end.
                uint8_t record[UI_ERROR_REPLY_MAX_BYTES] = {};
                // The copy stops at the smaller of the reply and the buffer. A reply below 4 bytes
                // is replaced by the result word 0xFFFFFFFF followed by zeros.
                if (server->bytes >= 4)
                    memcpy(record, payload, server->bytes < sizeof(record) ? server->bytes : sizeof(record));
                else
                    memcpy(record, &result, sizeof(result));
                UiErrorTextFrameCreate(m_frameId, UI_CHSEL_ERROR, CS_NOTICE_PLAY, record);
            }
            break;
        case CS_NOTICE_CHAR_UPDATED:
            Rebuild(m_sortMode);
            break;
        case CS_NOTICE_PURCHASE_OFFER: {
            m_purchasePending = 1;
            // The value is the payload's second word, so it needs 8 bytes; a shorter notice gives
            // 0. A box that is already open gets the new value and isn't created again.
            m_purchaseValue = payload && server->bytes >= 8 ? CsLe32(payload + 4) : 0;
            uint32_t box = Child(UI_CHSEL_PURCHASE);
            if (!box)
                box = FrameCreate(m_frameId, 0, UI_CHSEL_PURCHASE, s_csSeams.purchaseProc, nullptr, u"Purchase");
            FrameSendMessage(box, 70, (void*)(uintptr_t)m_purchaseValue, nullptr);
            FrameFormOpen(m_frameId, u"UiCharSelect");
            break;
        }
        default:
            break;
    }
}

// Sorts notifications by the child that sent them, then by id. For the buttons and the sort list,
// 6 is the one that acts. The dialogs use 2 and 3 to disable and enable the screen and 6 to
// confirm, the wait boxes use 7 to cancel, and the selector uses 7 to report a pick.
void CUiCharSelect::OnNotify(void* record) {
    const FrameMsgNotify* notify = (const FrameMsgNotify*)record;
    if (!notify)
        return;
    const uint32_t id = notify->notifyId;
    if (id == 6) {
        char16_t path[8];
        FileIdToPath(path, kCsClickSound);
        if (HSound sound = UiPlaySound(path, 0))
            HandleClose(sound);
    }
    switch (notify->childCode) {
        case UI_CHSEL_LOGOUT:
            if (id == 6)
                FrameNotifyParent(m_frameId, CS_SCENE_LOGOUT, nullptr, nullptr);
            break;
        case UI_CHSEL_PLAY:
        case UI_CHSEL_PLAY_NO_CHAR:
            if (id == 6)
                Play();
            break;
        case UI_CHSEL_PURCHASE:
            if (id == 6)
                UiOpenUrlId(kCsPurchaseUrl);
            break;
        case UI_CHSEL_CREATE:
        case UI_CHSEL_CREATE_NO_CHAR:
            if (id == 6)
                AskCreate();
            break;
        case UI_CHSEL_DELETE:
            if (id == 6) {
                ASSERTMSG(m_selectedChar[0], "m_selectedChar[0]");
                if (m_selectedChar[0])
                    OpenDialog(UI_CHSEL_DELETE_DLG, s_csSeams.deleteDlgProc, m_selectedChar);
            }
            break;
        case UI_CHSEL_EDIT_ACCT:
            if (id == 6)
                FrameNotifyParent(m_frameId, CS_SCENE_EDIT_ACCOUNT, nullptr, nullptr);
            break;
        case UI_CHSEL_DELETE_DLG:
            if (id == 2 || id == 3) {
                FrameEnable(m_frameId, id == 3 ? 1 : 0);
            } else if (id == 6) {
                const char16_t* name = (const char16_t*)notify->notifyData;
                ASSERTMSG(name, "characterName");
                if (!name)
                    break;
                // The name belongs to the sender of the notification, so it's copied before the
                // screen is disabled and the wait box is created; the request then doesn't depend
                // on the dialog's buffer.
                char16_t copy[UI_CH_NAME_CHARS + 1];
                StrCopy(copy, name, UI_CH_NAME_CHARS + 1);
                FrameEnable(m_frameId, 0);
                FrameCreate(m_frameId, 0, UI_CHSEL_DELETE_WAIT, DlgNetCancelProc, nullptr, nullptr);
                s_csSeams.deleteCharacter(copy);
            }
            break;
        case UI_CHSEL_RENAME:
            if (id == 6 && m_selectedChar[0])
                OpenDialog(UI_CHSEL_RENAME_PAID_DLG, s_csSeams.renamePaidDlgProc, m_selectedChar);
            break;
        case UI_CHSEL_RENAME_PAID_DLG:
        case UI_CHSEL_RENAME_REQUIRED_DLG:
            if (id == 2 || id == 3) {
                FrameEnable(m_frameId, id == 3 ? 1 : 0);
            } else if (id == 6 && notify->notifyData) {
                UiChRenameRecord rename;
                MemCopy(&rename, notify->notifyData, sizeof(rename));
                // The zeroed buffer ends the new name even if it uses all its units. Select is
                // called with tellScene false, because the scene learns of the change from the
                // rename notification that follows.
                char16_t newName[UI_CH_NAME_CHARS + 1] = {};
                MemCopy(newName, rename.newName, sizeof(rename.newName));
                FadeInfoOut();
                Select(newName, false);
                FrameNotifyParent(m_frameId, CS_SCENE_RENAME, &rename, nullptr);
                FrameSendMessage(Child(UI_CHSEL_SELECTOR), CS_SEL_RENAME, &rename, nullptr);
            }
            break;
        case UI_CHSEL_SELECTOR:
            if (id == 7 && notify->notifyData) {
                const UiChSelectorPick* pick = (const UiChSelectorPick*)notify->notifyData;
                // A pick with a null name is an empty slot: the local name stays empty and Select
                // clears the selection. An activated pick then goes to the play button for a
                // character and to the create button for an empty slot.
                char16_t name[UI_CH_NAME_CHARS + 1] = {};
                if (pick->name)
                    StrCopy(name, pick->name, UI_CH_NAME_CHARS + 1);
                Select(name, true);
                m_selectedIndex = pick->index == -1 ? 0 : pick->index;
                if (pick->activate)
                    FrameSendMessage(Child(name[0] ? UI_CHSEL_PLAY : UI_CHSEL_CREATE), 70, nullptr, nullptr);
            }
            break;
        case UI_CHSEL_SORT:
            if (id == 6) {
                const uint32_t mode = (uint32_t)(uintptr_t)notify->notifyData;
                // Checked before storing, so this path can't put a mode in the preference that the
                // list doesn't offer.
                if (mode < UI_CHSEL_SORT_MODES) {
                    PrefSetEnum(kCsPrefSortMode, (int32_t)mode);
                    Rebuild(mode);
                }
            }
            break;
        // Cancelling a wait box cancels only the requests of its own class, delete here and play
        // below. The screen isn't enabled at this point; that happens when a reply is handled.
        case UI_CHSEL_DELETE_WAIT:
            if (id == 7)
                s_csSeams.cancelRequests(kCsDeleteClass);
            break;
        case UI_CHSEL_PLAY_WAIT:
            if (id == 7)
                s_csSeams.cancelRequests(kCsPlayClass);
            break;
        default:
            break;
    }
}

// Returns true if the message belongs to this class and false if it should be handled elsewhere.
// The first switch filters on the id alone, so the instance is looked up only for messages that
// are taken. Such a message is answered with 1 even if no instance exists.
bool CUiCharSelect::OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
    if (!hdr->frameId)
        return false;
    switch (hdr->msgId) {
        case 70:
        case 71:
        case 72:
        case UI_MSG_ACCOUNT_REFRESH:
        case UI_MSG_PURCHASE_VALUE:
            break;
        default:
            return false;
    }
    CUiCharSelect* cs = CsOf(hdr);
    *answer = 1;
    if (!cs)
        return true;
    switch (hdr->msgId) {
        case 70:
            if (result)
                *(int32_t*)result = cs->m_selectedIndex;
            break;
        // Message 71 selects and plays in one step, so its name must not be empty, as Play asserts
        // a selection. Message 72 only selects. Neither tells the scene.
        case 71:
            cs->Select((const char16_t*)msg, false);
            cs->Play();
            break;
        case 72:
            cs->Select((const char16_t*)msg, false);
            break;
        case UI_MSG_ACCOUNT_REFRESH:
            cs->AccountRefresh();
            break;
        case UI_MSG_PURCHASE_VALUE:
            // The result must have room for three words; the value goes in the middle one and the
            // others are set to zero.
            if (result) {
                uint32_t* words = (uint32_t*)result;
                words[0] = 0;
                words[1] = cs->m_purchaseValue;
                words[2] = 0;
            }
            break;
        default:
            break;
    }
    return true;
}

} // namespace

// ---- ordering ---------------------------------------------------------------------------------------

unsigned UiChSelectBuildList(TArray<UiChListEntry>* list, unsigned slotTotal, UiChRecordAtProc recordAt) {
    // Reads records from index 0 until recordAt returns false or the list is full, skipping those
    // with a nonzero flag word or no name. The return value counts the characters alone, though
    // the list may also hold empty slots.
    ArrayClear(list);
    UiChListEntry entry;
    entry.position = -1;
    for (unsigned i = 0; list->Count() < UI_CHSEL_MAX_ENTRIES && recordAt(i, entry.record); ++i)
        if (!CsLe32(entry.record + kCsFlag) && CsRecordHasName(entry.record))
            ArrayAdd(list, entry);
    const unsigned count = list->Count();
    // Sorting comes before the empty slots are added, which keeps them at the end.
    // UiChSelectOrderString reproduces this same order, and a saved string is only meaningful
    // while the two agree.
    UiChSortByName(list);
    MemZero(entry.record, sizeof(entry.record));
    // Three characters with 5 slots get 2 empty entries. Three characters with 2 slots get none,
    // and no character is dropped.
    while (list->Count() < std::min(slotTotal, UI_CHSEL_MAX_ENTRIES))
        ArrayAdd(list, entry);
    return count;
}

// Gives each entry a rank from 0 to n - 1 in its position field and leaves the list in that order.
// The list should arrive as UiChSelectBuildList made it, since a saved string refers to entries by
// their place there. Only the saved mode can fill repaired; the others leave it empty.
void UiChSelectOrder(TArray<UiChListEntry>* entries, uint32_t mode, const char16_t* saved,
                     TArray<char16_t>* repaired) {
    ArrayClear(repaired);
    const unsigned n = entries->Count();
    // The incoming order is kept: ranks simply repeat the indices, so no sort is needed.
    if (mode == UI_CHSEL_SORT_SERVER) {
        for (unsigned i = 0; i < n; ++i)
            (*entries)[i].position = (int32_t)i;
        return;
    }
    if (mode == UI_CHSEL_SORT_DATA) {
        // Group 0: PvP characters, 1: the others, 2: invalid summaries and empty slots;
        // each group by name.
        TArray<uint32_t> groups;
        for (UiChListEntry& e : *entries) {
            UiChSummary summary;
            uint32_t group = 2;
            if (CsRecordHasName(e.record) && CsSummaryValid(e.record, &summary))
                group = summary.pvp ? 0 : 1;
            ArrayAdd(&groups, group);
        }
        TArray<unsigned> order;
        for (unsigned i = 0; i < n; ++i)
            ArrayAdd(&order, i);
        // Sorts indices and not the entries, because groups is indexed by the original places;
        // moving the entries would break that link.
        std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
            if (groups[a] != groups[b])
                return groups[a] < groups[b];
            char16_t na[UI_CH_NAME_CHARS + 1], nb[UI_CH_NAME_CHARS + 1];
            CsRecordName((*entries)[a].record, na);
            CsRecordName((*entries)[b].record, nb);
            return StrCmp(na, nb) < 0;
        });
        // Here order maps a rank to an entry, and position needs the reverse. With order 2, 0, 1,
        // entry 2 gets rank 0, entry 0 rank 1 and entry 1 rank 2.
        for (unsigned rank = 0; rank < n; ++rank)
            (*entries)[order[rank]].position = (int32_t)rank;
    } else {
        // Unit i of the saved string is the rank of entry i plus 1; the 1 is added so that rank 0
        // doesn't read as the string's end. With three entries and units 3, 1, 2, entry 0 goes
        // last, entry 1 first and entry 2 in the middle.
        const unsigned len = saved ? StrLen(saved) : 0;
        TArray<uint8_t> taken;
        ArrayResize(&taken, n, n);
        for (unsigned i = 0; i < n; ++i)
            taken[i] = 0;
        bool fitted = len <= n;
        for (unsigned i = 0; i < n; ++i) {
            const unsigned unit = i < len ? saved[i] : 0;
            (*entries)[i].position = -1;
            // Accepts a unit only if it's in range and its rank is still free, so no two entries
            // share a rank. With 4 entries and saved units 2, 2, 9, entry 0 gets rank 1; the
            // repeated 2, the 9 and the missing fourth unit all leave their entries unplaced.
            if (unit >= 1 && unit <= n && !taken[unit - 1]) {
                taken[unit - 1] = 1;
                (*entries)[i].position = (int32_t)(unit - 1);
            } else {
                fitted = false;
            }
        }
        // Unplaced entries take the free ranks in ascending order. In the example with units 2, 2,
        // 9, entries 1, 2 and 3 get ranks 0, 2 and 3, and the repaired units are 2, 1, 3, 4. There
        // are as many free ranks as unplaced entries, so next stays below n whenever a rank is
        // needed.
        unsigned next = 0;
        for (unsigned i = 0; i < n; ++i) {
            if ((*entries)[i].position >= 0)
                continue;
            while (next < n && taken[next])
                ++next;
            taken[next] = 1;
            (*entries)[i].position = (int32_t)next;
        }
        if (!fitted) {
            for (unsigned i = 0; i < n; ++i)
                ArrayAdd(repaired, (char16_t)((*entries)[i].position + 1));
            ArrayAdd(repaired, u'\0');
        }
    }
    std::stable_sort(entries->begin(), entries->end(),
                     [](const UiChListEntry& a, const UiChListEntry& b) { return a.position < b.position; });
}

// The inverse of the saved mode in UiChSelectOrder. If the screen shows B, an empty slot, then A,
// the build order is A, B, empty, and the units are 3, 1, 2. Reading them back gives A rank 2, B
// rank 0 and the empty slot rank 1, which is the order shown.
void UiChSelectOrderString(const TArray<UiChListEntry>& entries, TArray<char16_t>* out) {
    ArrayClear(out);
    // The string is indexed in the rebuild's order (characters by name, then empty
    // slots); each unit is the entry's rank in the current order, plus 1.
    TArray<unsigned> build;
    for (unsigned i = 0; i < entries.Count(); ++i)
        ArrayAdd(&build, i);
    std::stable_sort(build.begin(), build.end(), [&](unsigned a, unsigned b) {
        const bool na = CsRecordHasName(entries[a].record), nb = CsRecordHasName(entries[b].record);
        // Named entries come before empty ones whatever their place on screen, as in
        // UiChSelectBuildList, where the empty slots are added last.
        if (na != nb)
            return na;
        char16_t ta[UI_CH_NAME_CHARS + 1], tb[UI_CH_NAME_CHARS + 1];
        CsRecordName(entries[a].record, ta);
        CsRecordName(entries[b].record, tb);
        return StrCmp(ta, tb) < 0;
    });
    for (unsigned i : build)
        ArrayAdd(out, (char16_t)(i + 1));
    ArrayAdd(out, u'\0');
}

void UiChPlayRecordMake(const uint8_t record[UI_CH_RECORD_BYTES], uint32_t statusOverride, UiChPlayRecord* out) {
    // Zeroing first leaves the summary bytes beyond the copied length at zero, and the whole
    // summary with its length when that length is refused. A length of 64 is still copied; 65 is
    // not.
    MemZero(out, sizeof(*out));
    MemCopy(out->characterId, record + kCsId, sizeof(out->characterId));
    for (unsigned i = 0; i < UI_CH_NAME_CHARS; ++i)
        out->name[i] = (char16_t)(record[kCsName + 2 * i] | record[kCsName + 2 * i + 1] << 8);
    const uint32_t bytes = CsLe32(record + kCsLength);
    // A length above the 64-byte field is an invalid summary: it travels as none.
    if (bytes <= UI_CH_SUMMARY_MAX_BYTES) {
        out->summaryBytes = bytes;
        MemCopy(out->summary, record + kCsSummary, bytes);
    }
    out->statusOverride = statusOverride;
}

// ---- the face ------------------------------------------------------------------------------------------

int32_t UiCharSelectProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CUiCharSelect>(hdr, msg, result);
}

// Registers the screen in the pre-game's table, so it has to run before the pre-game creates its
// select screen from there.
void UiCharSelectStartup() {
    UiPregameGetSeams()->selectProc = UiCharSelectProc;
}

// Returns the live table, not a copy. The selector's proc is read in OnCreate, so a replacement
// has to be in place before the screen is created.
UiChSelectSeams* UiChSelectGetSeams() {
    return &s_csSeams;
}

void UiChSelectSeamsReset() {
    s_csSeams = s_csDefaults;
    UiChSelectSeamLogClear();
}

// Gives an empty string and never null when nothing was logged. The pointer refers to the array's
// storage, so use it before the next logged line or clear, either of which may change or release
// that storage.
const char* UiChSelectSeamLog() {
    return s_csLog.Count() ? s_csLog.Data() : "";
}

// This drops the terminator too, which is why CsLog and UiChSelectSeamLog check the count before
// relying on one.
void UiChSelectSeamLogClear() {
    ArrayClear(&s_csLog);
}
