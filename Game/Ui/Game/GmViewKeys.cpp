// GmViewKeys: the game view's key commands. Which commands the view hears (players,
// everybody, a game master's developer keys, the free camera's) and what each does on
// press and release are tables; the press runs the same order of gates for every key: a
// game master's developer handler and then the free camera may take it, a cinematic
// swallows the rest, a key whose start-menu items are none of them offered does nothing,
// the world map's own key works even over the map, the fully shown map swallows the rest,
// walking may take it, and only then the key's own row acts.
//
// Guarantees: keys do nothing while a cinematic runs (a game master's developer keys
// aside) or the world map covers the world; a key walking took (which closes the NPC
// windows) reaches no other row; a held key's release undoes exactly what its press did.
// Children that are not there are tolerated, and so is a key whose hero, pet or skill is
// not there: it does nothing.
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmKeysLocal.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmSelectLocal.h"
#include "Game/Ui/Game/GmSkHelpers.h"

#include "Engine/Frame/Frame.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Pref/Pref.h"

namespace {

constexpr uint32_t GM_KEY_FLAGS = 0x4;
constexpr uint32_t GM_MOD_BIT_1 = 0x2, GM_MOD_BIT_2 = 0x4;
constexpr uint32_t GM_KEY_WORLD_MAP = 140;
constexpr int32_t GM_WHEEL_NOTCH = 120;
constexpr int32_t GM_CHILD_CHAT = 12, GM_CHILD_COMPASS = 13, GM_CHILD_START_MENU_BAR = 110, GM_CHILD_WEAPON_BAR = 113;
constexpr uint32_t GM_COMPASS_FLAG = 74, GM_COMPASS_CANCEL = 75, GM_COMPASS_FLAG_CANCEL = 8;
constexpr uint32_t GM_CHAPTER_NO_INVENTORY = 5;
// The chat window's messages: close, focus the input, ask whether it is closed, open, open
// for typing, whisper to a name.
constexpr uint32_t GM_CHAT_CLOSE = 70, GM_CHAT_FOCUS = 71, GM_CHAT_IS_CLOSED = 72, GM_CHAT_OPEN = 73,
                   GM_CHAT_OPEN_TYPING = 74, GM_CHAT_WHISPER = 75;
constexpr uint32_t GM_TYPE_CHARACTER = 0xDB;
constexpr uint32_t GM_START_MENU_ITEM_NONE = 17;
// The label preferences the label keys invert while held.
constexpr uint32_t GM_PREF_LABELS_NEAR = 89, GM_PREF_LABELS_ALL = 90;
constexpr uint32_t GM_DLG_PVP_ITEMS = 38;
// UI messages the keys broadcast to the floating windows.
constexpr uint32_t GM_MSG_HERO_TOGGLE = 0x10000199, GM_MSG_PET_TOGGLE = 0x100001af,
                   GM_MSG_TEMPLATE_CLOSE = 0x100001b4, GM_MSG_TEMPLATE_LOAD = 0x100001b6,
                   GM_MSG_TEMPLATE_MANAGE = 0x100001b7, GM_MSG_TEMPLATE_SAVE = 0x100001b8;
constexpr uint32_t GM_TEMPLATE_MANAGE_SKILLS = 2;
// Target filter words of the pickers: F in an explorable map and elsewhere, G.
constexpr uint32_t GM_FILTER_F_GAME = 0x2008, GM_FILTER_F_OTHER = 0x2000001, GM_FILTER_G = 0x1000600;
constexpr uint32_t GM_FILTER_NEAREST_OUTPOST = 0xA0, GM_FILTER_NEAREST_OBSERVER = 0x8000093,
                   GM_FILTER_NEAREST_PLAYER = 0xA000093;

// ---- registration ----------------------------------------------------------------------------
struct KeyRange {
    uint32_t first, last;
};
const KeyRange s_playerKeys[] = {
    {175, 175}, {204, 204}, {129, 132}, {178, 181}, {205, 205}, {134, 134}, {143, 143}, {138, 138},
    {139, 139}, {194, 194}, {253, 253}, {142, 142}, {202, 202}, {203, 203}, {184, 184}, {301, 301},
    {164, 171}, {229, 236}, {237, 244}, {245, 252}, {262, 269}, {270, 277}, {278, 285}, {286, 293},
};
const KeyRange s_everybodyKeys[] = {
    {128, 128}, {176, 176}, {206, 206}, {207, 207}, {133, 133}, {140, 140}, {185, 185}, {186, 186},
    {228, 228}, {194, 194}, {191, 191}, {189, 189}, {182, 182}, {302, 302}, {303, 303}, {209, 213},
    {144, 144}, {208, 208}, {218, 218}, {136, 136}, {190, 190}, {161, 161}, {137, 137}, {148, 148},
    {304, 304}, {150, 157}, {198, 201}, {147, 147}, {188, 188}, {195, 195}, {149, 149}, {227, 227},
    {158, 158}, {196, 196}, {197, 197}, {159, 159}, {160, 160}, {300, 300}, {305, 305}, {306, 306},
    {214, 217}, {258, 261}, {219, 226}, {294, 297}, {254, 257},
};

// ---- the context a key's row reads ---------------------------------------------------------------
struct KeyContext {
    uint32_t view;
    uint32_t key;
    uint32_t modifiers;
    bool observer;
    bool gameMap; // an explorable map (outposts are the others)
};

uint32_t FilterF(const KeyContext& c) {
    return c.gameMap ? GM_FILTER_F_GAME : GM_FILTER_F_OTHER;
}

uint32_t CurrentTarget() {
    const GmSelectProcs* p = GmSelectGetProcs();
    const uint32_t manual = p->manualTarget();
    return manual ? manual : p->autoTarget();
}

// A child's application message with one word (a pointer to it, as every child reads).
void Send(uint32_t view, int32_t code, uint32_t msgId, uint32_t value) {
    if (const uint32_t child = FrameGetChild(view, code))
        FrameSendMessage(child, msgId, &value, nullptr);
}

// A child's application message without a record.
void SendBare(uint32_t view, int32_t code, uint32_t msgId) {
    if (const uint32_t child = FrameGetChild(view, code))
        FrameSendMessage(child, msgId, nullptr, nullptr);
}

// Every open floating window but the trade window closes; the chat leaves its input.
void CloseWindows(const KeyContext& c) {
    for (uint32_t row = 0; row < GM_FLOATING_DIALOGS; ++row)
        if (row != DLG_TRADE && FrameGetChild(c.view, GM_DIALOG_CODE_FIRST + (int32_t)row))
            GmViewShowDialog(c.view, row, false, nullptr);
    SendBare(c.view, GM_CHILD_CHAT, GM_CHAT_CLOSE);
}

// The pickers by number: 1 nearest, then in their pairs 2 and 4 (next, previous), 3 and 5
// (right, left).
enum : uint32_t { PICK_NEAREST = 1, PICK_NEXT = 2, PICK_RIGHT = 3, PICK_PREVIOUS = 4, PICK_LEFT = 5 };
using Picker = void (*)(uint32_t mask);
const Picker s_pickers[6] = {nullptr, AvSelectCycleNearest, AvSelectCycleNext, AvSelectCycleRight,
                             AvSelectCyclePrevious, AvSelectCycleLeft};
uint32_t Opposite(uint32_t picker) {
    switch (picker) {
        case PICK_NEXT:
            return PICK_PREVIOUS;
        case PICK_PREVIOUS:
            return PICK_NEXT;
        case PICK_RIGHT:
            return PICK_LEFT;
        default:
            return PICK_RIGHT;
    }
}

// ---- the module calls the keys make -----------------------------------------------------------
uint32_t HeroInSlot(uint32_t slot) {
    const GmContext* context = GmContextGet();
    return context && slot < GM_HERO_COMMANDER_SLOTS ? context->heroCommanderSlot[slot] : 0;
}

uint32_t PetOf(uint32_t owner) {
    uint32_t iterator = 0;
    while (const CharCliPet* pet = CharCliPetEnum(&iterator))
        if (pet->owner == owner)
            return pet->agent;
    return 0;
}

const GmKeyProcs s_realKeyProcs = {
    [] { return MissionCliIsGameMaster(); },
    [] { return CharCliControlledTestFlag11() != 0; },
    [] { return ChatEditNewestWhisperName(); },
    HeroInSlot,
    PetOf,
    [](uint32_t agent, uint32_t hotKey, uint32_t* skill) {
        uint32_t copy = 0;
        return CharCliSkillGetHotKey(agent, hotKey, skill, &copy) && *skill != 0;
    },
    // The skill table keeps no target kind yet: every skill goes with the current target
    // and the server judges it.
    [](uint32_t) { return true; },
    [](uint32_t hero, uint32_t hotKey, uint32_t target) { SkillBarOrderUse(hero, hotKey, target); },
    [](uint32_t hero, uint32_t hotKey) { CharCliSkillHotKeyRequest(hero, hotKey); },
    [](uint32_t agent, uint32_t hotKey) { GmSkUseHotKey(agent, hotKey); },
    [] { CharCliBundleDrop(); },
    [](uint32_t picker, uint32_t filter) {
        if (picker >= PICK_NEAREST && picker <= PICK_LEFT)
            s_pickers[picker](filter);
    },
    [](uint32_t agent, uint32_t filter) { return AvTestFilter(agent, filter); },
    GmCamSetLookAtAgent,
    GmViewRegisterDevKeys,
    GmViewDevKey,
    GmViewDevKeyRelease,
};
GmKeyProcs s_keyProcs = s_realKeyProcs;

void Broadcast(uint32_t msgId, const uint32_t* record) {
    GmSelectGetProcs()->broadcast(msgId, record);
}

// The chat: typing opens it and focuses the input; with modifier bit 1 a whisper to the
// target's player.
void ChatKey(const KeyContext& c) {
    if (!(c.modifiers & GM_MOD_BIT_1)) {
        SendBare(c.view, GM_CHILD_CHAT, GM_CHAT_OPEN_TYPING);
        SendBare(c.view, GM_CHILD_CHAT, GM_CHAT_FOCUS);
        return;
    }
    const GmSelectProcs* p = GmSelectGetProcs();
    const uint32_t target = CurrentTarget();
    if (!target || !p->valid(target) || p->type(target) != GM_TYPE_CHARACTER)
        return;
    const uint32_t player = p->playerNumber(target);
    const char16_t* name = player ? GmApiGetSources()->playerName(player) : nullptr;
    if (!name || !name[0])
        return;
    if (const uint32_t chat = FrameGetChild(c.view, GM_CHILD_CHAT))
        FrameSendMessage(chat, GM_CHAT_WHISPER, (void*)name, nullptr);
}

void ReplyKey(const KeyContext& c) {
    SendBare(c.view, GM_CHILD_CHAT, GM_CHAT_OPEN_TYPING);
    if (const uint32_t chat = FrameGetChild(c.view, GM_CHILD_CHAT))
        FrameSendMessage(chat, GM_CHAT_WHISPER, (void*)s_keyProcs.lastWhisperName(), nullptr);
}

void ChatToggleKey(const KeyContext& c) {
    const uint32_t chat = FrameGetChild(c.view, GM_CHILD_CHAT);
    if (!chat)
        return;
    uint32_t closed = 0;
    FrameSendMessage(chat, GM_CHAT_IS_CLOSED, nullptr, &closed);
    FrameSendMessage(chat, closed ? GM_CHAT_OPEN : GM_CHAT_CLOSE, nullptr, nullptr);
}

// The label keys: while held, the label bits stand opposite to their preferences (both on
// for the key that shows everything); the release puts the preferences back.
struct LabelKey {
    uint32_t key;
    uint32_t bits; // GM_VIEW_LABELS_NEAR, GM_VIEW_LABELS_ALL or both
    bool invert;   // opposite to the preference; else on
};
const LabelKey s_labelKeys[] = {
    {137, GM_VIEW_LABELS_NEAR, true},
    {148, GM_VIEW_LABELS_ALL, true},
    {304, GM_VIEW_LABELS_NEAR | GM_VIEW_LABELS_ALL, false},
};

uint32_t LabelBitsFromPrefs(uint32_t bits) {
    uint32_t on = 0;
    if ((bits & GM_VIEW_LABELS_NEAR) && PrefGetFlag(GM_PREF_LABELS_NEAR))
        on |= GM_VIEW_LABELS_NEAR;
    if ((bits & GM_VIEW_LABELS_ALL) && PrefGetFlag(GM_PREF_LABELS_ALL))
        on |= GM_VIEW_LABELS_ALL;
    return on;
}

void LabelKeyPress(const KeyContext&, uint32_t index) {
    const LabelKey& row = s_labelKeys[index];
    const uint32_t on = row.invert ? row.bits & ~LabelBitsFromPrefs(row.bits) : row.bits;
    GmViewSetStateBits(on, row.bits & ~on);
    GmViewApplyLabelMask();
}

void LabelKeyRelease(const KeyContext&, uint32_t index) {
    const LabelKey& row = s_labelKeys[index];
    const uint32_t on = LabelBitsFromPrefs(row.bits);
    GmViewSetStateBits(on, row.bits & ~on);
    GmViewApplyLabelMask();
}

// The template windows 2 to 6 (key - 207): an open one closes; else the load windows (2,
// 3), the manager (4) and the save windows (5, 6) open for the controlled character. The
// equipment ones (2, 5) are for PvP characters only.
void TemplateKey(const KeyContext& c, uint32_t) {
    const uint32_t dialog = c.key - 207;
    if ((dialog == 2 || dialog == 5) && !s_keyProcs.pvpCharacter())
        return;
    if (FrameGetChild(c.view, GM_DIALOG_CODE_FIRST + (int32_t)GmViewTemplateToDialog(dialog))) {
        Broadcast(GM_MSG_TEMPLATE_CLOSE, &dialog);
        return;
    }
    const uint32_t controlled = GmSelectGetProcs()->controlled();
    if (dialog == 4) {
        const uint32_t record[1] = {GM_TEMPLATE_MANAGE_SKILLS};
        Broadcast(GM_MSG_TEMPLATE_MANAGE, record);
        return;
    }
    const uint32_t record[2] = {dialog == 2 || dialog == 5 ? 1u : 0u, controlled};
    Broadcast(dialog <= 3 ? GM_MSG_TEMPLATE_LOAD : GM_MSG_TEMPLATE_SAVE, record);
}

// A hero commander's window by its slot, and the pet commander of the character's or a
// hero's pet: toggled; a slot without a hero or an owner without a pet does nothing.
void HeroCommanderKey(const KeyContext&, uint32_t slot) {
    if (const uint32_t hero = s_keyProcs.heroInSlot(slot))
        Broadcast(GM_MSG_HERO_TOGGLE, &hero);
}

void PetCommanderKey(uint32_t owner) {
    if (const uint32_t pet = owner ? s_keyProcs.petOf(owner) : 0)
        Broadcast(GM_MSG_PET_TOGGLE, &pet);
}

// A hero's skill by commander slot and hot key: toggled for the hero's own use while the
// targeting modifier is held; else used (explorable maps only), on the current target when
// the skill takes one.
void HeroSkillKey(const KeyContext& c, uint32_t firstKey, uint32_t slot) {
    const uint32_t hero = s_keyProcs.heroInSlot(slot);
    const uint32_t hotKey = c.key - firstKey;
    uint32_t skill = 0;
    if (!hero || !s_keyProcs.hotKeySkill(hero, hotKey, &skill))
        return;
    if (GmViewGetState() & GM_VIEW_PLAIN_TARGETING) {
        s_keyProcs.heroToggleSkill(hero, hotKey);
        return;
    }
    if (c.gameMap)
        s_keyProcs.heroUseSkill(hero, hotKey, s_keyProcs.skillTakesTarget(skill) ? CurrentTarget() : 0);
}

// ---- the rows --------------------------------------------------------------------------------
using KeyAction = void (*)(const KeyContext& c, uint32_t arg);
struct KeyRow {
    uint32_t first, last;
    KeyAction press;
    uint32_t arg;
};

const KeyRow s_pressRows[] = {
    {128, 128, [](const KeyContext&, uint32_t) {
         if (const uint32_t target = CurrentTarget())
             GmViewSelectAgent(target, false, 0);
     }, 0},
    {204, 204, [](const KeyContext&, uint32_t) {
         if (const uint32_t target = CurrentTarget())
             GmViewSelectAgent(target, true, 0);
     }, 0},
    {129, 132, [](const KeyContext& c, uint32_t) { Send(c.view, GM_CHILD_WEAPON_BAR, 70, c.key - 129); }, 0},
    {134, 134, [](const KeyContext& c, uint32_t) {
         if (!(c.modifiers & GM_MOD_BIT_2))
             Send(c.view, GM_CHILD_WEAPON_BAR, 71, 1);
     }, 0},
    {133, 133, [](const KeyContext& c, uint32_t) { CloseWindows(c); }, 0},
    {302, 302, [](const KeyContext& c, uint32_t) {
         GmSelectProcs* p = GmSelectGetProcs();
         if (p->manualTarget())
             p->setManual(0);
         else
             CloseWindows(c);
     }, 0},
    // The floating windows the keys toggle.
    {138, 138, [](const KeyContext& c, uint32_t row) { GmViewToggleDialog(c.view, row, nullptr); }, 8},
    {139, 139, [](const KeyContext& c, uint32_t row) { GmViewToggleDialog(c.view, row, nullptr); }, 17},
    {142, 142, [](const KeyContext& c, uint32_t row) { GmViewToggleDialog(c.view, row, nullptr); }, 39},
    {143, 143, [](const KeyContext& c, uint32_t row) { GmViewToggleDialog(c.view, row, nullptr); }, 10},
    {182, 182, [](const KeyContext& c, uint32_t row) { GmViewToggleDialog(c.view, row, nullptr); }, 23},
    {184, 184, [](const KeyContext& c, uint32_t row) { GmViewToggleDialog(c.view, row, nullptr); }, 19},
    {185, 185, [](const KeyContext& c, uint32_t row) { GmViewToggleDialog(c.view, row, nullptr); }, 13},
    {186, 186, [](const KeyContext& c, uint32_t row) { GmViewToggleDialog(c.view, row, nullptr); }, 14},
    {189, 189, [](const KeyContext& c, uint32_t row) { GmViewToggleDialog(c.view, row, nullptr); }, 41},
    {228, 228, [](const KeyContext& c, uint32_t row) { GmViewToggleDialog(c.view, row, nullptr); }, 16},
    {253, 253, [](const KeyContext& c, uint32_t row) { GmViewToggleDialog(c.view, row, nullptr); }, 28},
    {218, 218, [](const KeyContext& c, uint32_t row) {
         if (!c.gameMap && s_keyProcs.pvpCharacter())
             GmViewToggleDialog(c.view, row, nullptr);
     }, GM_DLG_PVP_ITEMS},
    {194, 194, [](const KeyContext& c, uint32_t) {
         if (c.observer)
             GmViewOpenMessageBox(c.view);
         else
             GmViewToggleDialog(c.view, 26, nullptr);
     }, 0},
    // The chat and the labels.
    {136, 136, [](const KeyContext& c, uint32_t) { ChatKey(c); }, 0},
    {190, 190, [](const KeyContext& c, uint32_t) { ReplyKey(c); }, 0},
    {161, 161, [](const KeyContext& c, uint32_t) { ChatToggleKey(c); }, 0},
    {137, 137, LabelKeyPress, 0},
    {148, 148, LabelKeyPress, 1},
    {304, 304, LabelKeyPress, 2},
    // The template, hero commander and pet commander windows.
    {209, 213, TemplateKey, 0},
    {220, 222, [](const KeyContext& c, uint32_t) { HeroCommanderKey(c, c.key - 220); }, 0},
    {294, 297, [](const KeyContext& c, uint32_t) { HeroCommanderKey(c, c.key - 291); }, 0},
    {223, 223, [](const KeyContext&, uint32_t) { PetCommanderKey(GmSelectGetProcs()->controlled()); }, 0},
    {224, 226, [](const KeyContext& c, uint32_t) { PetCommanderKey(s_keyProcs.heroInSlot(c.key - 224)); }, 0},
    {254, 257, [](const KeyContext& c, uint32_t) { PetCommanderKey(s_keyProcs.heroInSlot(c.key - 251)); }, 0},
    // The skills: the character's own bar, and each hero's by commander slot.
    {164, 171, [](const KeyContext& c, uint32_t) {
         if (const uint32_t controlled = GmSelectGetProcs()->controlled())
             s_keyProcs.useSkill(controlled, c.key - 164);
     }, 0},
    {229, 236, [](const KeyContext& c, uint32_t slot) { HeroSkillKey(c, 229, slot); }, 0},
    {237, 244, [](const KeyContext& c, uint32_t slot) { HeroSkillKey(c, 237, slot); }, 1},
    {245, 252, [](const KeyContext& c, uint32_t slot) { HeroSkillKey(c, 245, slot); }, 2},
    {262, 269, [](const KeyContext& c, uint32_t slot) { HeroSkillKey(c, 262, slot); }, 3},
    {270, 277, [](const KeyContext& c, uint32_t slot) { HeroSkillKey(c, 270, slot); }, 4},
    {278, 285, [](const KeyContext& c, uint32_t slot) { HeroSkillKey(c, 278, slot); }, 5},
    {286, 293, [](const KeyContext& c, uint32_t slot) { HeroSkillKey(c, 286, slot); }, 6},
    {205, 205, [](const KeyContext&, uint32_t) { s_keyProcs.dropBundle(); }, 0},
    {191, 191, [](const KeyContext& c, uint32_t) {
         if (c.gameMap)
             GmViewToggleParty(c.view);
         else
             GmViewToggleDialog(c.view, 29, nullptr);
     }, 0},
    {178, 181, [](const KeyContext& c, uint32_t) {
         if (FrameGetChild(c.view, GM_DIALOG_CODE_FIRST + (int32_t)DLG_INVENTORY))
             return;
         const uint32_t mission = GmSelectGetProcs()->mission();
         const ConstMissionClientData* row = mission < MISSIONS ? GmApiGetSources()->mission(mission) : nullptr;
         if (row && row->chapter == GM_CHAPTER_NO_INVENTORY)
             return;
         if (const uint32_t inventory = GmViewShowDialog(c.view, DLG_INVENTORY, true, nullptr))
             {
             uint32_t bag = c.key - 178;
             FrameSendMessage(inventory, 72, &bag, nullptr);
         }
     }, 0},
    // The hero flags on the compass.
    {214, 217, [](const KeyContext& c, uint32_t) { Send(c.view, GM_CHILD_COMPASS, GM_COMPASS_FLAG, c.key - 214); }, 0},
    {258, 261, [](const KeyContext& c, uint32_t) { Send(c.view, GM_CHILD_COMPASS, GM_COMPASS_FLAG, c.key - 254); }, 0},
    {219, 219, [](const KeyContext& c, uint32_t) { Send(c.view, GM_CHILD_COMPASS, GM_COMPASS_CANCEL, 0); }, 0},
    {175, 175, [](const KeyContext& c, uint32_t) {
         GmWalkStop();
         GmWalkSuppress();
         Send(c.view, GM_CHILD_COMPASS, GM_COMPASS_FLAG, GM_COMPASS_FLAG_CANCEL);
     }, 0},
    // The camera.
    {144, 144, [](const KeyContext&, uint32_t) { GmCamSetReverse(true); }, 0},
    {176, 176, [](const KeyContext&, uint32_t) { GmCamSetFreeLook(true); }, 0},
    {206, 206, [](const KeyContext&, uint32_t) { GmCamZoom(1); }, 0},
    {207, 207, [](const KeyContext&, uint32_t) { GmCamZoom(-1); }, 0},
    {208, 208, [](const KeyContext&, uint32_t) { GmViewSetStateBits(GM_VIEW_PLAIN_TARGETING, 0); }, 0},
    {301, 301, [](const KeyContext&, uint32_t) {
         GmSelectProcs* p = GmSelectGetProcs();
         uint32_t target = p->manualTarget();
         if (!target && (target = p->autoTarget()) != 0)
             p->setManual(target);
         if (target)
             s_keyProcs.lookAt(target);
     }, 0},
    // The party and the targets.
    {150, 157, [](const KeyContext& c, uint32_t) { GmViewSelectPartySlot(c.key - 150); }, 0},
    {198, 201, [](const KeyContext& c, uint32_t) { GmViewSelectPartySlot(c.key - 190); }, 0},
    {202, 202, [](const KeyContext& c, uint32_t) { GmViewCyclePartyTarget(!(c.modifiers & GM_MOD_BIT_2)); }, 0},
    {203, 203, [](const KeyContext& c, uint32_t) { GmViewCyclePartyTarget((c.modifiers & GM_MOD_BIT_2) != 0); }, 0},
    {159, 159, [](const KeyContext&, uint32_t) {
         uint32_t state = 0, id = 0;
         GmSelectProcs* p = GmSelectGetProcs();
         if (!p->partySlot(0, &state, &id))
             return;
         const UiMsgGameSelect select = {UiMsgGameSelect::FLAG_NO_INTERACT, state == 0 ? p->playerAgent(id) : id};
         p->broadcast(UI_MSG_GAME_SELECT_AGENT, &select);
     }, 0},
    {160, 160, [](const KeyContext&, uint32_t) {
         GmSelectProcs* p = GmSelectGetProcs();
         if (const uint32_t controlled = p->controlled())
             p->setManual(controlled);
     }, 0},
    {227, 227, [](const KeyContext&, uint32_t) { GmSelectGetProcs()->setManual(0); }, 0},
    {147, 147, [](const KeyContext& c, uint32_t) { s_keyProcs.pick(PICK_NEAREST, FilterF(c)); }, 0},
    {188, 188, [](const KeyContext& c, uint32_t) {
         s_keyProcs.pick(PICK_NEAREST, !c.gameMap  ? GM_FILTER_NEAREST_OUTPOST
                                       : c.observer ? GM_FILTER_NEAREST_OBSERVER
                                                    : GM_FILTER_NEAREST_PLAYER);
     }, 0},
    {195, 195, [](const KeyContext&, uint32_t) { s_keyProcs.pick(PICK_NEAREST, GM_FILTER_G); }, 0},
    {149, 149, [](const KeyContext& c, uint32_t picker) {
         s_keyProcs.pick(c.modifiers & GM_MOD_BIT_2 ? Opposite(picker) : picker, FilterF(c));
     }, PICK_NEXT},
    {158, 158, [](const KeyContext& c, uint32_t picker) {
         s_keyProcs.pick(c.modifiers & GM_MOD_BIT_2 ? Opposite(picker) : picker, FilterF(c));
     }, PICK_PREVIOUS},
    {196, 196, [](const KeyContext& c, uint32_t picker) {
         s_keyProcs.pick(c.modifiers & GM_MOD_BIT_2 ? Opposite(picker) : picker, GM_FILTER_G);
     }, PICK_PREVIOUS},
    {197, 197, [](const KeyContext& c, uint32_t picker) {
         s_keyProcs.pick(c.modifiers & GM_MOD_BIT_2 ? Opposite(picker) : picker, GM_FILTER_G);
     }, PICK_NEXT},
    {305, 305, [](const KeyContext& c, uint32_t picker) { s_keyProcs.pick(picker, FilterF(c)); }, PICK_RIGHT},
    {306, 306, [](const KeyContext& c, uint32_t picker) { s_keyProcs.pick(picker, FilterF(c)); }, PICK_LEFT},
    {300, 300, [](const KeyContext& c, uint32_t) {
         GmSelectProcs* p = GmSelectGetProcs();
         const uint32_t filter = FilterF(c);
         if (const uint32_t manual = p->manualTarget(); manual && s_keyProcs.fits(manual, filter)) {
             s_keyProcs.pick(PICK_NEXT, filter);
             return;
         }
         if (const uint32_t automatic = p->autoTarget(); automatic && s_keyProcs.fits(automatic, filter)) {
             p->setManual(automatic);
             return;
         }
         s_keyProcs.pick(PICK_NEAREST, filter);
     }, 0},
    {303, 303, [](const KeyContext& c, uint32_t) { SendBare(c.view, GM_CHILD_START_MENU_BAR, 81); }, 0},
};

const KeyRow s_releaseRows[] = {
    {137, 137, LabelKeyRelease, 0},
    {148, 148, LabelKeyRelease, 1},
    {304, 304, LabelKeyRelease, 2},
    {144, 144, [](const KeyContext&, uint32_t) { GmCamSetReverse(false); }, 0},
    {176, 176, [](const KeyContext&, uint32_t) { GmCamSetFreeLook(false); }, 0},
    {208, 208, [](const KeyContext&, uint32_t) { GmViewSetStateBits(0, GM_VIEW_PLAIN_TARGETING); }, 0},
};

bool RunRow(const KeyRow* rows, size_t count, const KeyContext& c) {
    for (size_t i = 0; i < count; ++i)
        if (c.key >= rows[i].first && c.key <= rows[i].last) {
            rows[i].press(c, rows[i].arg);
            return true;
        }
    return false;
}

bool WorldMapCovers() {
    return (GmViewGetState() & GM_VIEW_WORLD_MAP_SHOWN) && GmViewGetShowByte(GM_CONTROL_WORLD_MAP) == 0;
}

// A key bound to start-menu items acts only while one of them is offered.
bool StartMenuKeyOffersNothing(uint32_t key) {
    uint32_t item = GmStartMenuItemForKey(key, 0);
    if (item >= GM_START_MENU_ITEM_NONE)
        return false;
    for (; item < GM_START_MENU_ITEM_NONE; item = GmStartMenuItemForKey(key, item + 1))
        if (GmStartMenuItemIsAvailable(item))
            return false;
    return true;
}

KeyContext Context(uint32_t view, const FrameMsgKey* key, bool observer) {
    return KeyContext{view, key->key, key->modifiers, observer, GmSelectGetProcs()->gameMap() == 1};
}

} // namespace

GmKeyProcs* GmKeyGetProcs() {
    return &s_keyProcs;
}

void GmKeyProcsReset() {
    s_keyProcs = s_realKeyProcs;
}

void GmViewRegisterKeys(uint32_t view, bool observer) {
    if (!observer) {
        for (const KeyRange& r : s_playerKeys)
            for (uint32_t key = r.first; key <= r.last; ++key)
                FrameRegisterKey(view, key, GM_KEY_FLAGS);
        GmWalkRegisterKeys(view);
    }
    for (const KeyRange& r : s_everybodyKeys)
        for (uint32_t key = r.first; key <= r.last; ++key)
            FrameRegisterKey(view, key, GM_KEY_FLAGS);
    if (s_keyProcs.gameMaster())
        s_keyProcs.registerDevKeys(view);
    if (GmCamGetRequest(GM_CAM_MODE_FREE))
        GmCamFreeRegisterKeys(view);
}

void GmViewKeyPressed(uint32_t view, const FrameMsgKey* key, bool observer) {
    if (!key)
        return;
    if (s_keyProcs.gameMaster() && s_keyProcs.devKey(view, key->key, key->modifiers))
        return;
    const bool freeCamera = GmCamGetRequest(GM_CAM_MODE_FREE) != 0;
    if (freeCamera && GmCamFreeKeyDown(key->key))
        return;
    if (GmSelectGetProcs()->inCinematic() || StartMenuKeyOffersNothing(key->key))
        return;
    if (key->key == GM_KEY_WORLD_MAP)
        GmViewToggleWorldMap(view);
    if (WorldMapCovers() || key->key == GM_KEY_WORLD_MAP)
        return;
    if (!observer && !freeCamera) {
        uint32_t handled = 0;
        GmWalkKeyDown(key->key, &handled);
        if (handled) {
            GmViewHideDialogs(view);
            return;
        }
    }
    RunRow(s_pressRows, sizeof(s_pressRows) / sizeof(s_pressRows[0]), Context(view, key, observer));
}

void GmViewKeyReleased(uint32_t view, const FrameMsgKey* key, bool observer) {
    if (!key)
        return;
    if (s_keyProcs.gameMaster())
        s_keyProcs.devKeyRelease(view, key->key);
    RunRow(s_releaseRows, sizeof(s_releaseRows) / sizeof(s_releaseRows[0]), Context(view, key, observer));
    GmCamFreeKeyUp(key->key);
    if (!observer) {
        uint32_t handled = 0;
        GmWalkKeyUp(key->key, &handled);
    }
}

bool GmViewMouseInput(uint32_t view, uint32_t msgId, const FrameMsgMouse* mouse) {
    if (!mouse)
        return false;
    switch (msgId) {
        case FRAME_MSG_MOUSE_DOWN:
            if (WorldMapCovers() || GmSelectGetProcs()->inCinematic())
                return false;
            // One look button at a time: a press while the other look button is held
            // leaves that one looking.
            if ((mouse->button == 1 && !(mouse->buttonState & 1u << 2)) ||
                (mouse->button == 2 && !(mouse->buttonState & 1u << 1))) {
                GmViewGetFrameProcs()->camRequest(GM_CAM_MODE_MOUSE_CAPTURE, 1);
                GmSelectGetProcs()->beginMouseLook(mouse->button);
            } else if (mouse->button == 0) {
                GmViewSelectClick(view, mouse);
            }
            return true;
        case FRAME_MSG_MOUSE_UP:
            if (mouse->button == 1 || mouse->button == 2)
                GmViewGetFrameProcs()->camRequest(GM_CAM_MODE_MOUSE_CAPTURE, 0);
            return true;
        case FRAME_MSG_MOUSE_WHEEL:
            // The wheel's delta rides in the button field, in notches of 120.
            if (!WorldMapCovers() && !GmSelectGetProcs()->inCinematic())
                GmCamZoom((int32_t)mouse->button / GM_WHEEL_NOTCH);
            return true;
        default:
            return false;
    }
}

namespace {

// What each start-menu item does: a floating window's row toggled, or a UI message.
enum StartMenuKind : uint8_t { GM_START_ROW, GM_START_BROADCAST, GM_START_WORLD_MAP, GM_START_PARTY, GM_START_BOX };
struct StartMenuRow {
    StartMenuKind kind;
    uint32_t value;
};
const StartMenuRow s_startMenu[] = {
    {GM_START_ROW, 19},       {GM_START_ROW, 8},  {GM_START_ROW, 10},       {GM_START_BROADCAST, 0x1000016c},
    {GM_START_ROW, 13},       {GM_START_ROW, 14}, {GM_START_ROW, 16},       {GM_START_ROW, 17},
    {GM_START_WORLD_MAP, 0},  {GM_START_ROW, 23}, {GM_START_ROW, 26},       {GM_START_BOX, 0},
    {GM_START_BROADCAST, 0x1000016d}, {GM_START_PARTY, 0}, {GM_START_ROW, 29}, {GM_START_ROW, 39},
    {GM_START_ROW, 41},
};
static_assert(sizeof(s_startMenu) / sizeof(s_startMenu[0]) == GM_START_MENU_ITEMS);

} // namespace

void GmViewActivateStartMenuItem(uint32_t view, uint32_t item) {
    if (item >= GM_START_MENU_ITEMS || !GmStartMenuItemIsAvailable(item))
        return;
    const StartMenuRow& row = s_startMenu[item];
    switch (row.kind) {
        case GM_START_ROW:
            GmViewToggleDialog(view, row.value, nullptr);
            break;
        case GM_START_BROADCAST:
            GmSelectGetProcs()->broadcast(row.value, &item);
            break;
        case GM_START_WORLD_MAP:
            GmViewToggleWorldMap(view);
            break;
        case GM_START_PARTY:
            GmViewToggleParty(view);
            break;
        case GM_START_BOX:
            GmViewOpenMessageBox(view);
            break;
    }
}
