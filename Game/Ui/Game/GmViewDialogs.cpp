// GmViewDialogs: the game view's registry of floating windows. One table describes the 57
// movable windows (inventory, quest log, map, commanders, templates, merchants and the
// rest): which procedure builds each, under which name, with which decoration, title, key
// command, start-menu item and window preference. Every opening, raising, closing and
// toggling goes through GmViewShowDialog, so each window gets the same chrome, title, key
// label, layout and remembered place; the UI messages that open windows are answered here.
//
// Guarantees: a window exists exactly while its child code exists under the view (the
// table holds no run-time state); the remembered open bit and rectangle live in the window
// preferences, which outlive maps and logins. Rows, control codes and template indexes only
// our own tables produce are assertions; values that arrive from the server through the
// client modules (heroes, pets, items, a trade already open) are logged and do nothing.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Trade/Cli/TradeCli.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Game/Ui/Game/Quest/Quest.h"
#include "Game/Ui/Game/Vendor/Vendor.h"

#include <cstring>

namespace {

// Holds for real arrays only. Given a pointer it would divide the pointer's own size and yield a
// wrong count without complaint.
#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

// ---- the table -------------------------------------------------------------------------------------
// A row whose owner is not built yet has a null frameProc and the view's seam serves a
// placeholder under the row's frame name. An owner that lands puts its procedure here.
const GmFloatingDialog s_floatingDialogs[] = {
    {nullptr, u"AgentCommander0", 0x63, 0x20, 1, 100298, 220, 17, 51},
    {nullptr, u"AgentCommander1", 0x63, 0x20, 1, 100298, 221, 17, 52},
    {nullptr, u"AgentCommander2", 0x63, 0x20, 1, 100298, 222, 17, 53},
    {nullptr, u"AgentCommander3", 0x63, 0x20, 1, 100298, 294, 17, 94},
    {nullptr, u"AgentCommander4", 0x63, 0x20, 1, 100298, 295, 17, 95},
    {nullptr, u"AgentCommander5", 0x63, 0x20, 1, 100298, 296, 17, 96},
    {nullptr, u"AgentCommander6", 0x63, 0x20, 1, 100298, 297, 17, 97},
    {GmAnnouncementProc, u"Announcement", 0x59, 0x20, 0, 823, 298, 17, 102},
    {nullptr, u"Attributes", 0x59, 0x20, 1, 706, 138, 1, 54},
    {nullptr, u"AutoTourn", 0x59, 0x20, 0, 100298, 298, 17, 55},
    {nullptr, u"DeckBuilder", 0x59, 0x20, 1, 100298, 143, 2, 56},
    {nullptr, u"Dye", 0x59, 0x20, 0, 56399, 298, 17, 57},
    {nullptr, u"FeatBoard", 0x59, 0x20, 0, 100298, 298, 17, 102},
    {FriendsProc, u"Friends", 0x59, 0x20, 1, 1343, 185, 4, 58},
    {nullptr, u"Guild", 0x59, 0x20, 1, 1344, 186, 5, 59},
    {nullptr, u"HairStyle", 0x41, 0x20, 0, 84433, 298, 17, 60},
    {GmHelpGuideProc, u"HelpGuide", 0x59, 0x20, 1, 69097, 228, 6, 61},
    {nullptr, u"Inventory", 0x41, 0x20, 1, 100298, 139, 7, 62},
    {nullptr, u"InvAccount", 0x41, 0x20, 0, 795, 298, 17, 63},
    {nullptr, u"InvAggregate", 0x59, 0x20, 1, 843, 184, 0, 64},
    {nullptr, u"InvAuxiliary", 0x41, 0x00, 0x20, 802, 298, 17, 65}, // flags 0x20: a bit nothing reads
    {nullptr, u"InvEquipSet", 0x41, 0x20, 0, 1161, 298, 17, 102},
    {nullptr, u"InvUpgrade", 0x41, 0x30, 0, 39909, 298, 17, 91},
    {nullptr, u"MapWindow", 0x59, 0x20, 1, 100298, 182, 9, 66},
    {nullptr, u"MercenaryRoster", 0x41, 0x20, 0, 93655, 298, 17, 102},
    {nullptr, u"NPCInteract", 0x01, 0x20, 0, 100298, 298, 17, 102},
    {nullptr, u"ObserveSelect", 0x59, 0x20, 1, 827, 194, 10, 68},
    {nullptr, u"PartyBattle", 0x59, 0x20, 0, 100298, 298, 17, 71},
    {nullptr, u"PartyMinions", 0x59, 0x20, 3, 88052, 253, 17, 93},
    {nullptr, u"PartySearch", 0x59, 0x20, 1, 52266, 191, 14, 73},
    {nullptr, u"PetCommanderPlayer", 0x63, 0x20, 0, 100298, 223, 17, 74},
    {nullptr, u"PetCommanderHero0", 0x63, 0x20, 0, 100298, 224, 17, 75},
    {nullptr, u"PetCommanderHero1", 0x63, 0x20, 0, 100298, 225, 17, 76},
    {nullptr, u"PetCommanderHero2", 0x63, 0x20, 0, 100298, 226, 17, 77},
    {nullptr, u"PetCommanderHero3", 0x63, 0x20, 0, 100298, 254, 17, 98},
    {nullptr, u"PetCommanderHero4", 0x63, 0x20, 0, 100298, 255, 17, 99},
    {nullptr, u"PetCommanderHero5", 0x63, 0x20, 0, 100298, 256, 17, 100},
    {nullptr, u"PetCommanderHero6", 0x63, 0x20, 0, 100298, 257, 17, 101},
    {nullptr, u"PvpItemCreate", 0x59, 0x20, 0, 50515, 218, 17, 78},
    {QuestLogProc, u"Quest", 0x59, 0x20, 1, 1116, 142, 15, 79},
    {nullptr, u"Salvage", 0x41, 0x30, 0, 38526, 298, 17, 80},
    {nullptr, u"ScoreChart", 0x59, 0x20, 1, 1151, 189, 16, 81},
    {nullptr, u"SelectMission", 0x59, 0x20, 0, 836, 298, 17, 83},
    {nullptr, u"DlgSkillCapture", 0x59, 0x20, 0, 860, 298, 17, 102},
    {nullptr, u"DlgSkillPlace", 0x01, 0x20, 0, 100298, 298, 17, 102},
    {nullptr, u"SkillTome", 0x59, 0x20, 0, 100298, 298, 17, 84},
    {nullptr, u"TempltCodeEquip", 0x41, 0x20, 0, 50525, 209, 17, 102},
    {nullptr, u"TempltCodeSkill", 0x41, 0x20, 0, 50526, 210, 17, 102},
    {nullptr, u"TempltLoadEquip", 0x59, 0x20, 0, 50525, 209, 17, 85},
    {nullptr, u"TempltLoadSkill", 0x59, 0x20, 0, 50526, 210, 17, 85}, // the same place as equipment
    {nullptr, u"TempltManage", 0x59, 0x20, 0, 54203, 211, 17, 87},
    {nullptr, u"TempltSaveEquip", 0x59, 0x20, 0, 50530, 212, 17, 88},
    {nullptr, u"TempltSaveSkill", 0x59, 0x20, 0, 50531, 213, 17, 89},
    {nullptr, u"DlgTrade", 0x41, 0x20, 0, 100298, 298, 17, 90},
    {VendorProc, u"Vendor", 0x59, 0x20, 0, 100298, 298, 17, 102},
    {VendorProc, u"NPCInteract", 0x41, 0x20, 0, 100298, 298, 17, 102},
    {nullptr, u"Vote", 0x00, 0x30, 0, 100298, 298, 17, 102},
};
// Rows are addressed by position, from the ROW_ numbers below and from the child codes of the
// windows. This check catches a row added or dropped, but two swapped rows still compile and would
// send messages to the wrong window, so a new row means renumbering the constants too.
static_assert(arrsize(s_floatingDialogs) == GM_FLOATING_DIALOGS);

// The index is the template dialog number carried by the template messages, the value is a table
// row: 0 and 1 are the code windows, 2 and 3 the load windows, 4 the manager, 5 and 6 the save
// windows. In each pair equipment comes first, so 3 leads to row 49, TempltLoadSkill.
const uint32_t templateToDialogMap[] = {46, 47, 48, 49, 50, 51, 52};
static_assert(arrsize(templateToDialogMap) == GM_TEMPLATE_DIALOGS);

// ---- rows, codes and numbers the messages use ---------------------------------------------------------
enum : uint32_t {
    // Each value is the zero-based position of its row in s_floatingDialogs. AutoTourn, for
    // example, follows the seven commanders (0 to 6), Announcement (7) and Attributes (8), which
    // makes it 9.
    ROW_AUTO_TOURN = 9,
    ROW_DECK_BUILDER = 10,
    ROW_DYE = 11,
    ROW_FEAT_BOARD = 12,
    ROW_HAIR_STYLE = 15,
    ROW_HELP_GUIDE = 16,
    ROW_INV_ACCOUNT = 18,
    ROW_INV_UPGRADE = 22,
    ROW_MERCENARY_ROSTER = 24,
    ROW_NPC_INTERACT = 25,
    ROW_PARTY_BATTLE = 27,
    ROW_PARTY_SEARCH = 29,
    ROW_PET_PLAYER = 30,
    ROW_PET_HERO_FIRST = 31,
    // One past the last pet row: the player's pet is row 30, the heroes' pets are rows 31 to 37,
    // and row 38 already belongs to PvpItemCreate. Loops over pets therefore stop before this
    // value.
    ROW_PETS_END = 38,
    ROW_SALVAGE = 40,
    ROW_SKILL_CAPTURE = 43,
    ROW_SKILL_PLACE = 44,
    ROW_SKILL_TOME = 45,
    ROW_VOTE = 56,
};
// A window's child code under the view is its row plus a fixed base. DialogMoved undoes this by
// subtracting the same base, so both must change together.
constexpr int32_t Code(uint32_t row) {
    return (int32_t)row + GM_DIALOG_CODE_FIRST;
}
// Inclusive: it is the code of the last row, 56, so range tests against it use <= and not <.
constexpr int32_t GM_DIALOG_CODE_LAST = GM_DIALOG_CODE_FIRST + (int32_t)GM_FLOATING_DIALOGS - 1;
constexpr int32_t GM_CONTROL_GAME_VIEW_SLOT = 6; // a text dialog of the party, which keeps the battle guide away
constexpr uint32_t GM_PREF_VENDOR_WINDOW = 92, GM_PREF_PARTY_WINDOW = 72;
constexpr uint32_t GM_PREF_PICKUP_OPENS_INVENTORY = 48;
constexpr uint32_t GM_MISSION_FLAG_NO_DECK_BUILDER = 0x40000;
constexpr uint32_t GM_MISSION_NO_DECK_BUILDER = 212;
constexpr uint32_t GM_STAT_DECK = 9, GM_STAT_DECK_OPENS = 2;
constexpr uint32_t GM_WORLD_PICKUP_OPENS = 1;
// Picking up either type neither opens the inventory nor uses up the one-time help; see PickedUp.
constexpr uint8_t GM_ITEM_TYPE_GOLD = 20, GM_ITEM_TYPE_KEEP = 6;
constexpr uint32_t GM_TEXT_UNNAMED = 3;
enum : uint32_t { GM_MERCHANT_KIND_NPC = 6, GM_MERCHANT_KIND_BIG_A = 8, GM_MERCHANT_KIND_BIG_B = 9 };
constexpr uint32_t GM_DIALOG_CLASS_NO_MOVE_REPORT = 4;
constexpr uint32_t GM_MSG_WINDOW_DATA = 70, GM_MSG_INVENTORY_PICKUP = 72;
constexpr uint32_t GM_SOUND_TRADE_PROMPT = 134908;
constexpr uint32_t GM_SOUND_FLAGS = 65;

enum : uint32_t {
    GM_MSG_ANNOUNCEMENT = 0x10000028,
    GM_MSG_ACCOUNT_STORAGE = 0x10000040,
    GM_MSG_AUTO_TOURN = 0x10000041,
    GM_MSG_FEAT_BOARD = 0x10000042,
    GM_MSG_HAIR_STYLE = 0x10000043,
    GM_MSG_MERCENARY_ROSTER = 0x10000044,
    GM_MSG_SKILL_CAPTURE = 0x10000052,
    GM_MSG_STAT_CHANGED = 0x10000066,
    GM_MSG_VOTE = 0x1000006d,
    GM_MSG_DIALOG_MOVED = UI_MSG_DIALOG_MOVED,
    GM_MSG_SKILL_OFFER = 0x100000a3,
    GM_MSG_NPC_TEXT = 0x100000a4,
    GM_MSG_MERCHANT = 0x100000b3,
    GM_MSG_PICKUP = 0x100000f4,
    GM_MSG_SALVAGE_CLOSE = 0x100000fc,
    GM_MSG_SKILL_TOME = 0x10000101,
    GM_MSG_UPGRADE_OPEN = 0x10000107,
    GM_MSG_UPGRADE_CLOSE = 0x10000108,
    GM_MSG_PARTY_BATTLE_END = 0x10000116,
    GM_MSG_PARTY_SEARCH_END = 0x10000128,
    GM_MSG_PARTY_STATE = 0x1000012e,
    GM_MSG_TRADE = 0x10000160,
    GM_MSG_AUTO_TOURN_TOGGLE = 0x1000016a,
    GM_MSG_AUTO_TOURN_STATUS = 0x10000187,
    GM_MSG_DECK_BUILDER_TOGGLE = 0x1000018d,
    GM_MSG_DYE = 0x10000190,
    GM_MSG_HAIR_STYLE_B = 0x10000193,
    GM_MSG_HELP_GUIDE = 0x10000196,
    GM_MSG_HERO_CLOSE = 0x10000197,
    GM_MSG_HERO_SHOW = 0x10000198,
    GM_MSG_HERO_TOGGLE = 0x10000199,
    GM_MSG_PARTY_BATTLE = 0x100001a3,
    GM_MSG_PARTY_SEARCH_TOGGLE = 0x100001a8,
    GM_MSG_PET_CLOSE = 0x100001aa,
    GM_MSG_PET_ASK = 0x100001ac,
    GM_MSG_PET_SHOW = 0x100001ad,
    GM_MSG_PET_TOGGLE = 0x100001af,
    GM_MSG_TEMPLATE_CLOSE = 0x100001b4,
    GM_MSG_TEMPLATE_SHOWN = 0x100001b5,
    GM_MSG_TEMPLATE_LOAD = 0x100001b6,
    GM_MSG_TEMPLATE_MANAGE = 0x100001b7,
    GM_MSG_TEMPLATE_SAVE = 0x100001b8,
    GM_MSG_TEMPLATE_CODE = 0x100001b9,
};
// The messages the view subscribes to for its windows. A case added to GmViewDialogsOnUiMessage
// gets no messages through this subscription until its id stands here as well. GM_MSG_PET_ASK is
// left out because PetToggle sends it as a question and nothing here answers it.
const uint32_t s_uiMessages[] = {
    GM_MSG_ANNOUNCEMENT,       GM_MSG_ACCOUNT_STORAGE,    GM_MSG_AUTO_TOURN,        GM_MSG_FEAT_BOARD,
    GM_MSG_HAIR_STYLE,         GM_MSG_MERCENARY_ROSTER,   GM_MSG_SKILL_CAPTURE,     GM_MSG_STAT_CHANGED,
    GM_MSG_VOTE,               GM_MSG_DIALOG_MOVED,       GM_MSG_SKILL_OFFER,       GM_MSG_NPC_TEXT,
    GM_MSG_MERCHANT,           GM_MSG_PICKUP,             GM_MSG_SALVAGE_CLOSE,     GM_MSG_SKILL_TOME,
    GM_MSG_UPGRADE_OPEN,       GM_MSG_UPGRADE_CLOSE,      GM_MSG_PARTY_BATTLE_END,  GM_MSG_PARTY_SEARCH_END,
    GM_MSG_PARTY_STATE,        GM_MSG_TRADE,              GM_MSG_AUTO_TOURN_TOGGLE, GM_MSG_AUTO_TOURN_STATUS,
    GM_MSG_DECK_BUILDER_TOGGLE, GM_MSG_DYE,               GM_MSG_HAIR_STYLE_B,      GM_MSG_HELP_GUIDE,
    GM_MSG_HERO_CLOSE,         GM_MSG_HERO_SHOW,          GM_MSG_HERO_TOGGLE,       GM_MSG_PARTY_BATTLE,
    GM_MSG_PARTY_SEARCH_TOGGLE, GM_MSG_PET_CLOSE,         GM_MSG_PET_SHOW,          GM_MSG_PET_TOGGLE,
    GM_MSG_TEMPLATE_CLOSE,     GM_MSG_TEMPLATE_SHOWN,     GM_MSG_TEMPLATE_LOAD,     GM_MSG_TEMPLATE_MANAGE,
    GM_MSG_TEMPLATE_SAVE,      GM_MSG_TEMPLATE_CODE,
};

// Create records the view copies: they must outlive the message that brought them only
// until the window has read them at its creation.
CharCliName6D s_voteRecord;
// Three words: the item, then words 1 and 2 of the message unchanged. It is static because the
// window is handed a pointer to it, not a copy.
uint32_t s_tomeRecord[3];
uint32_t s_upgradeRecord[4];

const GmFloatingDialog* Row(uint32_t row) {
    ASSERTMSG(row < GM_FLOATING_DIALOGS, "dialog < arrsize(s_floatingDialogs)");
    // If the assertion handler returns, a bad row becomes null here instead of a read past the
    // table. GmViewShowDialog and GmViewToggleDialog depend on that null to do nothing.
    return row < GM_FLOATING_DIALOGS ? &s_floatingDialogs[row] : nullptr;
}

// Zero means the window is closed. The callers use this as their open test, since no separate flag
// is kept.
uint32_t DialogGetFrame(uint32_t view, uint32_t row) {
    return FrameGetChild(view, Code(row));
}

// Reads a message as an array of 32-bit words. A null message reads as 0 at any index, so the
// handlers treat it like a record naming agent, item or frame 0. The index is not checked against
// the length of the record; the caller must know the layout.
uint32_t Word(const void* msg, unsigned index) {
    return msg ? ((const uint32_t*)msg)[index] : 0;
}

// The create value decides what happens to a window that is already open: without one it is raised
// and keeps its contents, with one it is destroyed and built again from the new value.
void Show(uint32_t view, uint32_t row, void* createValue = nullptr) {
    GmViewShowDialog(view, row, true, createValue);
}

// Goes through GmViewShowDialog, so for a row that remembers its open state this also records the
// window as closed. Destroy, below, leaves that preference alone.
void Close(uint32_t view, uint32_t row) {
    GmViewShowDialog(view, row, false, nullptr);
}

// Removes the window without touching the remembered open bit. Callers that want the closing
// remembered must clear the bit themselves, as GmViewHideDialogs and the party search's end do.
void Destroy(uint32_t view, uint32_t row) {
    GmViewDestroyChild(view, Code(row));
}

// The title and the label of the key now bound to the row's command.
void SetTitleAndKey(uint32_t frame, const GmFloatingDialog& row) {
    // Rows at or above the limit have no fixed title; their window keeps whatever it or its opener
    // sets, as the vendor does with the merchant's name.
    if (row.titleTextId < GM_DIALOG_TITLE_NONE)
        FrameSetTitle(frame, TextMakeCoded(row.titleTextId));
    if (row.keyCommand == GM_DIALOG_KEY_NONE)
        return;
    // The enumeration starts at index 0 and is asked once, so a command bound to several keys is
    // labelled with the first one it yields. With no key bound the label is not touched.
    unsigned index = 0;
    uint32_t key = 0;
    if (FrameEnumKeyMapping(row.keyCommand, &index, &key))
        FrameSetHotkey(frame, ConstKeyGetName(key));
}

// True for any map state other than an outpost, not just for one particular kind of map.
bool Explorable() {
    return MissionCliGetMap() != MISSION_MAP_OUTPOST;
}

// Null when the mission id is outside the table, so callers must test it before reading the flags
// or the map type.
const ConstMissionClientData* MissionRow() {
    const uint32_t mission = MissionCliGetMissionId();
    return mission < MISSIONS ? GmApiGetSources()->mission(mission) : nullptr;
}

void PlayFile(uint32_t fileId, uint32_t flags) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    SndPlay(path, flags);
}

// The commander entry of a hero agent (the context keeps them ascending by agent).
const GmHeroCommander* FindCommander(uint32_t agent) {
    const GmContext* context = GmContextGet();
    if (!context)
        return nullptr;
    // Binary search over the half-open range lo to hi. With agents 10, 20, 30 and a search for 25,
    // mid is 1 and 20 is too small, so lo becomes 2; then 30 is too large, hi becomes 2 and the
    // loop ends with null. An empty list never enters the loop. An unsorted list would make it
    // miss entries that are there.
    unsigned lo = 0, hi = context->heroCommanders.Count();
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        const GmHeroCommander& entry = context->heroCommanders[mid];
        if (entry.agentId == agent)
            return &entry;
        if (entry.agentId < agent)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// ---- the messages ---------------------------------------------------------------------------------------

void StatChanged(uint32_t view, uintptr_t stat) {
    // A mission without a row counts as having no flags, so it does not block the deck builder by
    // itself; the one mission excluded by number is tested separately.
    const ConstMissionClientData* row = MissionRow();
    const uint32_t flags = row ? row->flags : 0;
    if ((flags & GM_MISSION_FLAG_NO_DECK_BUILDER) || MissionCliGetMissionId() == GM_MISSION_NO_DECK_BUILDER)
        return;
    // The message names only the stat that changed; its new value is read from the character
    // client. The window opens when stat 9 now stands at 2, and any other stat or value is
    // ignored.
    if (stat == GM_STAT_DECK && CharCliStatGet(GM_STAT_DECK) == GM_STAT_DECK_OPENS)
        Show(view, ROW_DECK_BUILDER);
}

void NpcText(uint32_t view, void* msg) {
    const CharCliTextA4* record = (const CharCliTextA4*)msg;
    // A missing record, a null text and an empty text are all treated as no text, and none of them
    // opens the interaction window.
    if (record && record->text && record->text[0]) {
        // Must come before Show: it destroys the very row opened next, so in the other order the
        // new window would vanish at once.
        GmViewHideDialogs(view);
        Show(view, ROW_NPC_INTERACT, msg);
        GmViewSetNpcAgent(record->agent);
        return;
    }
    Destroy(view, ROW_SKILL_CAPTURE);
}

// An item picked up opens the inventory once, in the worlds where that helps a beginner.
void PickedUp(uint32_t view, uintptr_t item) {
    // The message value is the item id itself and not a pointer to a record, so 0 means no item.
    // The preference works as a one-time switch: once cleared, later pickups return here.
    if (!item || !PrefGetFlag(GM_PREF_PICKUP_OPENS_INVENTORY))
        return;
    const ConstMissionClientData* row = MissionRow();
    if (!row || row->mapType != GM_WORLD_PICKUP_OPENS) {
        // The first pickup in any other kind of world also uses up the help, so the inventory will
        // not spring open later when the player returns to a world of the right type.
        PrefSetFlag(GM_PREF_PICKUP_OPENS_INVENTORY, 0);
        return;
    }
    const uint8_t type = ItemCliGetData((uint32_t)item)->type;
    // Returns without clearing the preference, so the next pickup of another type can still open
    // the inventory.
    if (type == GM_ITEM_TYPE_KEEP || type == GM_ITEM_TYPE_GOLD)
        return;
    // No create value is passed, so an inventory that is already open is raised rather than
    // rebuilt. The message then goes to the window in both cases.
    if (const uint32_t inventory = GmViewShowDialog(view, DLG_INVENTORY, true, nullptr))
        FrameSendMessage(inventory, GM_MSG_INVENTORY_PICKUP, nullptr, nullptr);
    PrefSetFlag(GM_PREF_PICKUP_OPENS_INVENTORY, 0);
}

void SkillTome(uint32_t view, const void* msg) {
    // Done before the item is checked, so a message with an invalid item still takes away the
    // window of the previous tome.
    Destroy(view, ROW_SKILL_TOME);
    const uint32_t item = Word(msg, 0);
    if (!item || !ItemCliValidate(item)) {
        LogMsg(LOG_ERROR, u"GmView: skill tome of item %u, which is not valid", item);
        return;
    }
    s_tomeRecord[0] = item;
    s_tomeRecord[1] = Word(msg, 1);
    s_tomeRecord[2] = Word(msg, 2);
    // The item's name can be set only after the window exists, because GmViewShowDialog applies
    // the table's title while building it. An item without a name text leaves the title as it was.
    if (const uint32_t tome = GmViewShowDialog(view, ROW_SKILL_TOME, true, s_tomeRecord))
        if (const char16_t* name = ItemCliGetNameText(item, 0, ItemCliGetQuantity(item)))
            FrameSetTitle(tome, name);
}

// The hero commander of the hero in the record: shown (or, toggling, closed when open)
// and told the hero's agent. Heroes come and go with the server, so a hero the party no
// longer has is logged.
void HeroCommander(uint32_t view, const void* msg, bool toggle) {
    const uint32_t agent = Word(msg, 0);
    const GmHeroCommander* commander = FindCommander(agent);
    if (!commander) {
        LogMsg(LOG_ERROR, u"GmView: commander: no hero commander for agent %u", agent);
        return;
    }
    // Commander slots are numbered by our own code, so a bad one is an assertion, while the hero
    // lookups around it are logged. The test after it still protects the row number taken from the
    // slot.
    ASSERTMSG(commander->slotIndex < DLG_AGENT_COMMANDERS, "commander->slotIndex < DLG_AGENT_COMMANDERS");
    if (commander->slotIndex >= DLG_AGENT_COMMANDERS)
        return;
    const CharCliHero* heroData = CharCliHeroGet(agent);
    if (!heroData) {
        LogMsg(LOG_ERROR, u"GmView: heroData: agent %u is no activated hero", agent);
        return;
    }
    if (!heroData->agent) {
        LogMsg(LOG_ERROR, u"GmView: heroData->agentId: hero %u has no agent", heroData->hero);
        return;
    }
    // The commanders are the first rows of the table, so a slot is its own row: slot 3 is
    // AgentCommander3. Moving those rows would break this.
    const uint32_t row = commander->slotIndex;
    if (toggle && DialogGetFrame(view, row)) {
        Close(view, row);
        return;
    }
    // The window is shown without a create value and told its hero by message. An open commander
    // is thus kept and merely pointed at the hero again. The word sent is a local, so the window
    // has to read it during the call.
    if (const uint32_t window = GmViewShowDialog(view, row, true, nullptr)) {
        uint32_t hero = heroData->agent;
        FrameSendMessage(window, GM_MSG_WINDOW_DATA, &hero, nullptr);
    }
}

void HeroCommanderClose(uint32_t view, const void* msg) {
    // Needs only the commander entry and not the hero's data, so a window can still be closed
    // after that data has gone. An unknown agent or a closed window is passed over in silence,
    // whereas showing one logs an error.
    if (const GmHeroCommander* commander = FindCommander(Word(msg, 0)))
        if (commander->slotIndex < DLG_AGENT_COMMANDERS)
            if (const uint32_t window = DialogGetFrame(view, commander->slotIndex))
                FrameClose(window);
}

// Closes the pet commanders that show the pet; true when one did.
bool PetClose(uint32_t view, uint32_t pet) {
    bool any = false;
    for (uint32_t row = ROW_PET_PLAYER; row < ROW_PETS_END; ++row) {
        const uint32_t window = DialogGetFrame(view, row);
        if (!window)
            continue;
        uint32_t shown = 0;
        // GM_MSG_WINDOW_DATA works in both directions: with a record it tells a window what to
        // show, and with a null record and a result pointer, as here, it asks which pet the window
        // shows. The loop does not stop at the first match, so several windows showing the same
        // pet all close.
        FrameSendMessage(window, GM_MSG_WINDOW_DATA, nullptr, &shown);
        if (shown == pet) {
            FrameClose(window);
            any = true;
        }
    }
    return any;
}

void PetShow(uint32_t view, void* msg) {
    const uint32_t pet = Word(msg, 0);
    CharCliPet record;
    if (!CharCliPetGet(pet, &record)) {
        LogMsg(LOG_ERROR, u"GmView: success: agent %u is no pet", pet);
        return;
    }
    // The owner picks the row. A pet of the controlled agent goes to row 30; one owned by a hero
    // goes to row 31 plus that hero's commander slot, so slot 2 gives row 33, PetCommanderHero2.
    // The message is the create value, so a window open for another pet is rebuilt.
    if (record.owner == GmApiGetSources()->controlledAgent()) {
        Show(view, ROW_PET_PLAYER, msg);
        return;
    }
    const GmHeroCommander* commander = FindCommander(record.owner);
    if (!commander || commander->slotIndex >= DLG_AGENT_COMMANDERS) {
        LogMsg(LOG_ERROR, u"GmView: commander: pet %u belongs to agent %u, which has no hero commander", pet,
               record.owner);
        return;
    }
    Show(view, ROW_PET_HERO_FIRST + commander->slotIndex, msg);
}

void PetToggle(uint32_t view, void* msg) {
    // Whether the pet is on show is found by asking rather than by looking at one row: a frame
    // that shows it sets the answer to non-zero. The same pet is then closed; with no answer it is
    // shown.
    uint32_t answered = 0;
    FrameBroadcastMessage(GM_MSG_PET_ASK, msg, &answered);
    if (answered)
        PetClose(view, Word(msg, 0));
    else
        PetShow(view, msg);
}

// A selector word of a template message: 1 or 0; any other value is reported and taken as 1.
bool TemplateChoice(uint32_t selector) {
    switch (selector) {
        case 0:
            return false;
        case 1:
            return true;
        default:
            LogMsg(LOG_ERROR, u"GmView: No valid case for switch variable '\"\"' (template selector %u)", selector);
            return true;
    }
}

void TemplateOpen(uint32_t view, uint32_t templateDialog, void* msg) {
    const uint32_t row = GmViewTemplateToDialog(templateDialog);
    // An open window is left exactly as it is, neither raised nor rebuilt, so a repeated message
    // does not discard what it holds.
    if (!DialogGetFrame(view, row))
        Show(view, row, msg);
}

void Templates(uint32_t view, uint32_t msgId, void* msg) {
    switch (msgId) {
        case GM_MSG_TEMPLATE_CLOSE: {
            const uint32_t row = GmViewTemplateToDialog(Word(msg, 0));
            if (!DialogGetFrame(view, row)) {
                LogMsg(LOG_ERROR, u"GmView: DialogGetFrame(frame, dialog): template row %u is not open", row);
                return;
            }
            Close(view, row);
            return;
        }
        case GM_MSG_TEMPLATE_SHOWN: {
            // The answer goes back through the pointer inside the message, as 1 or 0. The second
            // test keeps a missing record or pointer from being written through if the assertion
            // returns.
            const GmTemplateShownQuery* query = (const GmTemplateShownQuery*)msg;
            ASSERTMSG(query && query->isShown, "isShown");
            if (query && query->isShown)
                *query->isShown = DialogGetFrame(view, GmViewTemplateToDialog(query->templateDialog)) ? 1 : 0;
            return;
        }
        case GM_MSG_TEMPLATE_LOAD:
            // Loading is refused without a word outside an outpost; saving, managing and the code
            // windows have no such test. Selector 1 gives template dialog 2, row 48 for equipment,
            // and 0 gives dialog 3, row 49 for skills.
            if (!Explorable())
                TemplateOpen(view, TemplateChoice(Word(msg, 0)) ? 2 : 3, msg);
            return;
        case GM_MSG_TEMPLATE_MANAGE:
            if (DialogGetFrame(view, DLG_TEMPLATES_MANAGE))
                LogMsg(LOG_ERROR, u"GmView: !DialogGetFrame(frame, DLG_TEMPLATES_MANAGE): built anew");
            Show(view, DLG_TEMPLATES_MANAGE, msg);
            return;
        case GM_MSG_TEMPLATE_SAVE:
            TemplateOpen(view, TemplateChoice(Word(msg, 0)) ? 5 : 6, msg);
            return;
        case GM_MSG_TEMPLATE_CODE: {
            // Here the selector is the second word of the message, not the first as for loading
            // and saving. 1 leads to row 46, equipment, and 0 to row 47, skills.
            const uint32_t row = GmViewTemplateToDialog(TemplateChoice(Word(msg, 1)) ? 0 : 1);
            // Closing first makes sure the window is new even when the message is null; Show alone
            // would then only raise the old one.
            Close(view, row);
            Show(view, row, msg);
            return;
        }
        default:
            return;
    }
}

// A trade starts: the window is rebuilt with the new record even over an open one (the
// server decides when trades start), beside the inventory for the player's own request.
void Trade(uint32_t view, void* msg) {
    if (!msg)
        return;
    if (DialogGetFrame(view, DLG_TRADE))
        LogMsg(LOG_ERROR, u"GmView: !DialogGetFrame(frame, DLG_TRADE): the open trade window is built anew");
    const uint32_t prompt = Word(msg, 0), player = Word(msg, 1);
    // A player with no agent starts nothing: no sound, no remembered person, and a trade window
    // already open stays as it is.
    if (!GmApiGetSources()->playerAgent(player))
        return;
    GmViewRememberPerson(player, 4);
    const char16_t* layout;
    if (prompt) {
        PlayFile(GM_SOUND_TRADE_PROMPT, GM_SOUND_FLAGS);
        layout = u"GmView-Trade-Prompt";
    } else {
        // The player's own request needs the inventory beside the trade window, and the trade
        // button is hidden meanwhile. A prompt from the other side does neither and plays a sound
        // instead.
        Show(view, DLG_INVENTORY);
        GmViewSetChildShown(view, GM_CONTROL_TRADE_BUTTON, false, GM_SHOW_LOGIC);
        layout = u"GmView-Trade";
    }
    Show(view, DLG_TRADE, msg);
    // Has to follow the Show calls, because GmViewShowDialog opens the general GmView-Dialog form
    // itself and the trade layout must be the last one applied.
    FrameFormOpen(view, layout);
}

// The merchant windows: the NPC interaction variant (kind 6, row 55) or the vendor
// (row 54), small or big (kinds 8 and 9).
void Merchant(uint32_t view, void* msg) {
    const CharCliDialogHead* record = (const CharCliDialogHead*)msg;
    if (!record)
        return;
    const uint32_t row = record->kind == GM_MERCHANT_KIND_NPC ? DLG_VENDOR_NPC : DLG_VENDOR;
    // A fresh conversation drops the window of the earlier one and closes the other interaction
    // windows before the new one is built. A record that is not fresh falls through and normally
    // just updates the open window.
    if (record->fresh) {
        Destroy(view, row);
        GmViewSetNpcAgent(record->agent);
        GmViewHideDialogs(view);
    }
    uint32_t window = 0;
    if (row == DLG_VENDOR_NPC) {
        window = DialogGetFrame(view, row);
        if (window) {
            FrameSendMessage(window, GM_MSG_WINDOW_DATA, msg, nullptr);
            return;
        }
        window = GmViewShowDialog(view, row, true, nullptr);
    } else {
        const bool big = record->kind == GM_MERCHANT_KIND_BIG_A || record->kind == GM_MERCHANT_KIND_BIG_B;
        window = DialogGetFrame(view, row);
        // The user value is 1 for a big vendor and 0 for a small one. An open big window takes any
        // record and stays big, and an open small one takes small records. Only a small window
        // that gets a big record goes on, and it is enlarged in place instead of being built
        // again.
        if (window && (FrameGetUserValue(window) || !big)) {
            FrameSendMessage(window, GM_MSG_WINDOW_DATA, msg, nullptr);
            return;
        }
        if (!window)
            window = GmViewShowDialog(view, row, true, nullptr);
        if (!window)
            return;
        FrameSetUserValue(window, big ? 1 : 0);
        if (big) {
            FrameFormOpen(view, u"GmView-Vendor-Big");
            FrameSetClassFlags(window, UiCtlDlgProc, GM_DIALOG_CLASS_NO_MOVE_REPORT, 0);
        } else {
            FrameFormOpen(view, u"GmView-Vendor");
            // The place comes from preference 92, given here by name, because the table row does
            // not carry it. DialogMoved and PrefWindowChanged make the same exception for the
            // vendor; the three must agree, or the window would be saved in one place and restored
            // from another.
            const GmFloatingDialog& vendor = s_floatingDialogs[DLG_VENDOR];
            GmViewRestoreDialogRect(window, (vendor.dlgFlags & UI_DLG_FLAG_RESIZE_WIDTH) != 0,
                                    (vendor.dlgFlags & UI_DLG_FLAG_RESIZE_HEIGHT) != 0, GM_PREF_VENDOR_WINDOW);
        }
    }
    if (!window)
        return;
    const char16_t* name = GmApiGetSources()->agentName(record->agent);
    FrameSetTitle(window, name ? name : TextMakeCoded(GM_TEXT_UNNAMED));
    // The window was created without a create value, so it learns its contents only from this
    // message. It is sent last, after the layout and the title are in place.
    FrameSendMessage(window, GM_MSG_WINDOW_DATA, msg, nullptr);
}

// A window of the view was moved or sized by the user: its place is remembered.
void DialogMoved(uint32_t view, const void* msg) {
    const uint32_t frame = Word(msg, 0);
    // The message may name a frame that is already gone or belongs to another parent. Child codes
    // mean something only under this view, so the parent is checked before the code is used.
    if (!frame || !FrameIsValid(frame) || FrameGetParent(frame) != view)
        return;
    const int32_t code = FrameGetCode(frame);
    if (code == GM_CONTROL_PARTY_MAIN) {
        // The party window and the vendor are tested before the general range. The vendor's code
        // lies inside that range, and reading its table row would miss the preference it really
        // uses.
        GmViewSaveDialogRect(frame, GM_PREF_PARTY_WINDOW);
    } else if (code == Code(DLG_VENDOR)) {
        GmViewSaveDialogRect(frame, GM_PREF_VENDOR_WINDOW);
    } else if (code >= GM_DIALOG_CODE_FIRST && code <= GM_DIALOG_CODE_LAST) {
        // The inverse of Code: the offset from the first code is the row. The inventory, for
        // instance, gives row 17 and so preference 62. Rows without a window preference are not
        // saved.
        const uint32_t pref = s_floatingDialogs[code - GM_DIALOG_CODE_FIRST].prefWindow;
        if (pref < GM_DIALOG_PREF_NONE)
            GmViewSaveDialogRect(frame, pref);
    }
}

// A window preference changed (the defaults or the undo of the layout customisation, or
// the account's preferences arriving): the open windows that keep their place there
// follow it.
void PrefWindowChanged(uint32_t view, uint32_t pref) {
    // Runs through the whole table without stopping at a match, because rows can share a place:
    // both template load windows, rows 48 and 49, use preference 85.
    for (uint32_t row = 0; row < GM_FLOATING_DIALOGS; ++row) {
        const GmFloatingDialog& dialog = s_floatingDialogs[row];
        const uint32_t place = row == DLG_VENDOR ? GM_PREF_VENDOR_WINDOW : dialog.prefWindow;
        if (place != pref)
            continue;
        // A big vendor window keeps the place its layout gives it.
        if (const uint32_t window = DialogGetFrame(view, row); window && !(row == DLG_VENDOR && FrameGetUserValue(window)))
            GmViewRestoreDialogRect(window, (dialog.dlgFlags & UI_DLG_FLAG_RESIZE_WIDTH) != 0,
                                    (dialog.dlgFlags & UI_DLG_FLAG_RESIZE_HEIGHT) != 0, pref);
    }
}

} // namespace

const GmFloatingDialog* GmViewGetFloatingDialog(uint32_t row) {
    return Row(row);
}

uint32_t GmViewShowDialog(uint32_t view, uint32_t rowIndex, bool show, void* createValue) {
    const GmFloatingDialog* row = Row(rowIndex);
    if (!row)
        return 0;
    // The bit is written before anything is opened or closed, so it records what was asked for. It
    // is set even if no procedure is found further down and no window appears.
    if (row->flags & GM_DIALOG_REMEMBER_OPEN)
        PrefSetWindowVisible(row->prefWindow, show ? 1 : 0);
    const int32_t code = Code(rowIndex);
    uint32_t window = FrameGetChild(view, code);
    if (!show) {
        if (window)
            FrameDestroy(window);
        return 0;
    }
    if (window) {
        // Without a create value there is nothing new to show, so the open window is raised and
        // keeps its state. With one the window is destroyed and rebuilt, since the value is handed
        // over only at creation.
        if (!createValue) {
            FrameActivate(window);
            FrameSetGamepadFocus(window);
            return window;
        }
        FrameDestroy(window);
    }
    ASSERTMSG(code < (int32_t)GM_CONTROL_DIRECTLY_MAPPED_TERM, "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    // The table's own procedure wins. Otherwise the seam is asked by frame name and code, and if
    // it has none either, the result is 0, which callers must be ready for.
    const FrameProc proc = row->frameProc ? row->frameProc : GmViewGetSeams()->childProc(row->frameName, code);
    if (!proc)
        return 0;
    window = FrameCreate(view, row->frameStyle, code, proc, createValue, row->frameName);
    // A non-zero show byte for this code means the window is built but left hidden, and then it
    // must not take the gamepad focus.
    if (GmViewGetShowByte((uint32_t)code))
        FrameShow(window, 0);
    else
        FrameSetGamepadFocus(window);
    FrameSubclass(window, UiCtlDlgProc, row->dlgFlags);
    SetTitleAndKey(window, *row);
    FrameFormOpen(view, u"GmView-Dialog");
    // Follows the form on purpose: the form places the window first and the remembered rectangle
    // then overrides it. Rows without a window preference stay where the form put them.
    if (row->prefWindow < GM_DIALOG_PREF_NONE)
        GmViewRestoreDialogRect(window, (row->dlgFlags & UI_DLG_FLAG_RESIZE_WIDTH) != 0,
                                (row->dlgFlags & UI_DLG_FLAG_RESIZE_HEIGHT) != 0, row->prefWindow);
    return window;
}

uint32_t GmViewToggleDialog(uint32_t view, uint32_t row, void* createValue) {
    // A bad row gives false here, and GmViewShowDialog then returns 0 without acting. The result
    // is also 0 when the toggle closed the window, so 0 does not by itself mean failure.
    const bool show = Row(row) && !FrameGetChild(view, Code(row));
    return GmViewShowDialog(view, row, show, createValue);
}

void GmViewRestoreDialogRect(uint32_t frame, bool resizableX, bool resizableY, uint32_t pref) {
    // Bits of the stored preference record, tested before the result is used. The edge mask 0x3C
    // covers bits 2 to 5, one for each edge.
    constexpr uint32_t kFormAnchor = 0x2, kEdgeAnchors = 0x3C;
    PrefWindow window = {};
    PrefGetWindow(pref, &window);
    FramePosition position;
    PrefWindowToPosition(&window, &position);
    // A record that names no place of its own leaves the window to its form: the account
    // blob drops a hidden window's form anchor, and its record then holds neither an edge
    // nor an offset. (A window moved to the middle of the screen keeps no edge either, but
    // it has its offsets.)
    const bool noPlace = !(window.flags & kEdgeAnchors) && window.left == 0 && window.bottom == 0 &&
                         window.right == 0 && window.top == 0;
    // A record with no edge bits and four zero offsets goes back to the form, while one with no
    // edge bits but a left offset of 200 keeps its own place.
    if ((window.flags & kFormAnchor) || noPlace)
        position = FramePosition{FRAME_ANCHOR_FORM, 0, 0, 0, 0};
    // A size can only be given back along an axis held by one edge: a window that does not
    // stretch keeps its left edge and its top edge (where its title bar was).
    constexpr uint32_t kBothX = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT, kBothY = FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP;
    // A stored record may hold both sides even though this window cannot stretch. With left and
    // right both set the right one is dropped; with just one set nothing changes.
    if (!resizableX && (position.anchorFlags & kBothX) == kBothX)
        position.anchorFlags &= ~FRAME_ANCHOR_RIGHT;
    if (!resizableY && (position.anchorFlags & kBothY) == kBothY)
        position.anchorFlags &= ~FRAME_ANCHOR_BOTTOM;
    FrameSetPosition(frame, &position);
    // Comes after the position, which by now holds the axis by at most one edge. A resizable axis
    // is skipped, so the size the user chose survives.
    if (!resizableX)
        FrameSetWidth(frame, 0);
    if (!resizableY)
        FrameSetHeight(frame, 0);
}

void GmViewSaveDialogRect(uint32_t frame, uint32_t pref) {
    FramePosition position;
    FrameGetPosition(frame, &position);
    PrefWindow window;
    // The frame's present position is combined with the record stored under this preference before
    // it is written back, so the record is not built from the position alone.
    PrefGetWindowMerged(pref, &position, &window);
    PrefSetWindow(pref, &window);
}

void GmViewHideDialogs(uint32_t view) {
    // Covers the two NPC interaction rows, 25 and 55, and not the vendor in row 54, which Merchant
    // removes itself for a fresh conversation. The remembered bit is cleared by hand because
    // Destroy does not do it.
    for (uint32_t row : {(uint32_t)ROW_NPC_INTERACT, (uint32_t)DLG_VENDOR_NPC}) {
        const GmFloatingDialog& dialog = s_floatingDialogs[row];
        if (dialog.flags & GM_DIALOG_REMEMBER_OPEN)
            PrefSetWindowVisible(dialog.prefWindow, 0);
        Destroy(view, row);
    }
}

uint32_t GmViewTemplateToDialog(uint32_t templateDialog) {
    ASSERTMSG(templateDialog < arrsize(templateToDialogMap), "templatesDialog < arrsize(templateToDialogMap)");
    // If the assertion returns, a number out of range falls back to entry 0, row 46, so the result
    // can always be used as a row.
    return templateToDialogMap[templateDialog < arrsize(templateToDialogMap) ? templateDialog : 0];
}

void GmViewReopenDialogs(uint32_t view) {
    for (uint32_t row = 0; row < GM_FLOATING_DIALOGS; ++row) {
        const GmFloatingDialog& dialog = s_floatingDialogs[row];
        if (!(dialog.flags & GM_DIALOG_REMEMBER_OPEN))
            continue;
        const bool hasItem = dialog.startMenuItem != GM_DIALOG_START_MENU_NONE;
        // A window without a start-menu item has no availability to ask about, so it is reopened
        // only if its row says so explicitly.
        if (!hasItem && !(dialog.flags & GM_DIALOG_REOPEN_ALWAYS))
            continue;
        if (!PrefGetWindowVisible(dialog.prefWindow))
            continue;
        // An unavailable item skips the window but leaves its remembered bit set, so a later call
        // can still reopen it once the item is available.
        if (!hasItem || GmStartMenuItemIsAvailable(dialog.startMenuItem))
            GmViewShowDialog(view, row, true, nullptr);
    }
}

void GmViewDialogsSubscribe(uint32_t view) {
    for (uint32_t id : s_uiMessages)
        FrameSubscribe(view, id);
}

void GmViewDialogsKeyRemap(uint32_t view) {
    // Only open windows need the new label; a closed one reads the current binding when it is next
    // built.
    for (uint32_t row = 0; row < GM_FLOATING_DIALOGS; ++row)
        if (const uint32_t window = FrameGetChild(view, Code(row)))
            SetTitleAndKey(window, s_floatingDialogs[row]);
}

bool GmViewDialogsOnUiMessage(uint32_t view, uint32_t msgId, void* msg, void* result) {
    (void)result;
    // True means the message is dealt with here; false leaves it to the view. Two cases act and
    // still return false, the party state and the window preference, because the view has its own
    // part in them.
    switch (msgId) {
        case GM_MSG_ANNOUNCEMENT:
            Destroy(view, DLG_ANNOUNCEMENT);
            Show(view, DLG_ANNOUNCEMENT, msg);
            return true;
        case GM_MSG_ACCOUNT_STORAGE:
            Destroy(view, ROW_INV_ACCOUNT);
            Show(view, ROW_INV_ACCOUNT, msg);
            return true;
        case GM_MSG_AUTO_TOURN:
            Show(view, ROW_AUTO_TOURN, msg);
            return true;
        case GM_MSG_FEAT_BOARD:
            // An open board is left alone and does not get the new record. The record is sent only
            // to a board that this message has just created.
            if (!DialogGetFrame(view, ROW_FEAT_BOARD))
                if (const uint32_t board = GmViewShowDialog(view, ROW_FEAT_BOARD, true, nullptr))
                    FrameSendMessage(board, GM_MSG_FEAT_BOARD, msg, nullptr);
            return true;
        case GM_MSG_HAIR_STYLE:
        case GM_MSG_HAIR_STYLE_B:
            Show(view, ROW_HAIR_STYLE);
            return true;
        case GM_MSG_MERCENARY_ROSTER:
            Show(view, ROW_MERCENARY_ROSTER);
            return true;
        case GM_MSG_SKILL_CAPTURE:
            Destroy(view, ROW_SKILL_CAPTURE);
            Show(view, ROW_SKILL_CAPTURE, msg);
            return true;
        case GM_MSG_STAT_CHANGED:
            // The pointer argument is the stat number itself, not an address, and must not be
            // dereferenced. The pickup case is the same with its item id.
            StatChanged(view, (uintptr_t)msg);
            return true;
        case GM_MSG_VOTE:
            if (msg) {
                // Copied into the static record first, so the pointer given to the window does not
                // depend on the message's own memory. A null message opens nothing.
                s_voteRecord = *(const CharCliName6D*)msg;
                Show(view, ROW_VOTE, &s_voteRecord);
            }
            return true;
        case GM_MSG_DIALOG_MOVED:
            DialogMoved(view, msg);
            return true;
        case GM_MSG_SKILL_OFFER:
            // The interaction windows go first and the agent is set last, in the same order as
            // NpcText. The agent is the second word of this record.
            GmViewHideDialogs(view);
            Show(view, ROW_SKILL_PLACE, msg);
            GmViewSetNpcAgent(Word(msg, 1));
            return true;
        case GM_MSG_NPC_TEXT:
            NpcText(view, msg);
            return true;
        case GM_MSG_MERCHANT:
            Merchant(view, msg);
            return true;
        case GM_MSG_PICKUP:
            PickedUp(view, (uintptr_t)msg);
            return true;
        case GM_MSG_SKILL_TOME:
            SkillTome(view, msg);
            return true;
        case GM_MSG_UPGRADE_OPEN:
            // The message content is not used; the four words come from the view's own upgrade
            // record, fetched afresh at each opening.
            GmViewGetUpgradeRecord(s_upgradeRecord);
            Show(view, ROW_INV_UPGRADE, s_upgradeRecord);
            return true;
        case GM_MSG_UPGRADE_CLOSE:
            Destroy(view, ROW_INV_UPGRADE);
            return true;
        case GM_MSG_SALVAGE_CLOSE:
            Destroy(view, ROW_SALVAGE);
            return true;
        case GM_MSG_PARTY_BATTLE_END:
            if (Word(msg, 0) == 0 && PartyCliTestFlag7())
                Destroy(view, ROW_PARTY_BATTLE);
            return true;
        case GM_MSG_PARTY_SEARCH_END:
            if (Word(msg, 0)) {
                // Destroy leaves the remembered bit as it is, so it is cleared here; otherwise the
                // search window could come back when the view reopens its windows.
                PrefSetWindowVisible(s_floatingDialogs[ROW_PARTY_SEARCH].prefWindow, 0);
                Destroy(view, ROW_PARTY_SEARCH);
            }
            return true;
        case GM_MSG_PARTY_STATE:
            // The party window's part of this message is the view's own: not handled here.
            if (Word(msg, 0) == 0 && PartyCliIsFlag6() && !FrameGetChild(view, GM_CONTROL_GAME_VIEW_SLOT) &&
                PartyCliTestFlag7())
                Show(view, ROW_PARTY_BATTLE);
            // False even when the battle window was opened, so that the view still gets to update
            // the party window.
            return false;
        case GM_MSG_TRADE:
            Trade(view, msg);
            return true;
        case UI_MSG_PREF_WINDOW:
            // The layout customisation's part of this message is the view's own.
            if (msg)
                PrefWindowChanged(view, ((const PrefUiWindowMsg*)msg)->pref);
            return false;
        case GM_MSG_AUTO_TOURN_TOGGLE:
            GmViewToggleDialog(view, ROW_AUTO_TOURN, nullptr);
            return true;
        case GM_MSG_AUTO_TOURN_STATUS:
            // Unlike the toggle above, a status message never closes the window: it opens or
            // raises it, then passes the data on.
            if (const uint32_t window = GmViewShowDialog(view, ROW_AUTO_TOURN, true, nullptr))
                FrameSendMessage(window, GM_MSG_WINDOW_DATA, msg, nullptr);
            return true;
        case GM_MSG_DECK_BUILDER_TOGGLE:
            GmViewToggleDialog(view, ROW_DECK_BUILDER, msg);
            return true;
        case GM_MSG_DYE:
            Show(view, ROW_DYE, msg);
            return true;
        case GM_MSG_HELP_GUIDE:
            Show(view, ROW_HELP_GUIDE);
            return true;
        case GM_MSG_HERO_CLOSE:
            HeroCommanderClose(view, msg);
            return true;
        case GM_MSG_HERO_SHOW:
        case GM_MSG_HERO_TOGGLE:
            HeroCommander(view, msg, msgId == GM_MSG_HERO_TOGGLE);
            return true;
        case GM_MSG_PARTY_BATTLE:
            // The first word says which way: non-zero shows the window, zero closes it. Without
            // the party flag the message is swallowed with no effect.
            if (PartyCliTestFlag7())
                GmViewShowDialog(view, ROW_PARTY_BATTLE, Word(msg, 0) != 0, nullptr);
            return true;
        case GM_MSG_PARTY_SEARCH_TOGGLE:
            GmViewToggleDialog(view, ROW_PARTY_SEARCH, nullptr);
            return true;
        case GM_MSG_PET_CLOSE:
            PetClose(view, Word(msg, 0));
            return true;
        case GM_MSG_PET_SHOW:
            PetShow(view, msg);
            return true;
        case GM_MSG_PET_TOGGLE:
            PetToggle(view, msg);
            return true;
        case GM_MSG_TEMPLATE_CLOSE:
        case GM_MSG_TEMPLATE_SHOWN:
        case GM_MSG_TEMPLATE_LOAD:
        case GM_MSG_TEMPLATE_MANAGE:
        case GM_MSG_TEMPLATE_SAVE:
        case GM_MSG_TEMPLATE_CODE:
            Templates(view, msgId, msg);
            return true;
        default:
            return false;
    }
}
