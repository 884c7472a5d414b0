// GmViewKeys: the game view's key commands. Which commands the view hears (players,
// everybody) and what each does on press and release are tables; the press runs the
// same order of gates for every key: a cinematic swallows it, the world map's own key
// works even over the map, the fully shown map swallows the rest, walking may take it,
// and only then the key's own row acts.
//
// Guarantees: keys do nothing while a cinematic runs or the world map covers the world;
// a key walking took (which closes the NPC windows) reaches no other row; a held key's
// release undoes exactly what its press did. Children that are not there are tolerated.
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmSelectLocal.h"

#include "Engine/Frame/Frame.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCli.h"

namespace {

constexpr uint32_t GM_KEY_FLAGS = 0x4;
constexpr uint32_t GM_MOD_BIT_1 = 0x2, GM_MOD_BIT_2 = 0x4;
constexpr uint32_t GM_KEY_WORLD_MAP = 140;
constexpr int32_t GM_WHEEL_NOTCH = 120;
constexpr int32_t GM_CHILD_CHAT = 12, GM_CHILD_COMPASS = 13, GM_CHILD_START_MENU_BAR = 110, GM_CHILD_WEAPON_BAR = 113;
constexpr uint32_t GM_COMPASS_FLAG = 74, GM_COMPASS_CANCEL = 75, GM_COMPASS_FLAG_CANCEL = 8;
constexpr uint32_t GM_CHAPTER_NO_INVENTORY = 5;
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

void Send(uint32_t view, int32_t code, uint32_t msgId, uintptr_t value) {
    if (const uint32_t child = FrameGetChild(view, code))
        FrameSendMessage(child, msgId, (void*)value, nullptr);
}

// Every open floating window but the trade window closes; the chat leaves its input.
void CloseWindows(const KeyContext& c) {
    for (uint32_t row = 0; row < GM_FLOATING_DIALOGS; ++row)
        if (row != DLG_TRADE && FrameGetChild(c.view, GM_DIALOG_CODE_FIRST + (int32_t)row))
            GmViewShowDialog(c.view, row, false, nullptr);
    Send(c.view, GM_CHILD_CHAT, 70, 0);
}

// The pickers in their pairs: 2 and 4 (next, previous), 3 and 5 (right, left).
using Picker = void (*)(uint32_t mask);
const Picker s_pickers[6] = {nullptr, AvSelectCycleNearest, AvSelectCycleNext, AvSelectCycleRight,
                             AvSelectCyclePrevious, AvSelectCycleLeft};
uint32_t Opposite(uint32_t picker) {
    return picker == 2 ? 4 : picker == 4 ? 2 : picker == 3 ? 5 : 3;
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
    {194, 194, [](const KeyContext& c, uint32_t) {
         if (!c.observer)
             GmViewToggleDialog(c.view, 26, nullptr);
     }, 0},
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
         const ConstMissionClientData* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
         if (row && row->chapter == GM_CHAPTER_NO_INVENTORY)
             return;
         if (const uint32_t inventory = GmViewShowDialog(c.view, DLG_INVENTORY, true, nullptr))
             FrameSendMessage(inventory, 72, (void*)(uintptr_t)(c.key - 178), nullptr);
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
             GmCamSetLookAtAgent(target);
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
    {147, 147, [](const KeyContext& c, uint32_t) { AvSelectCycleNearest(FilterF(c)); }, 0},
    {188, 188, [](const KeyContext& c, uint32_t) {
         AvSelectCycleNearest(!c.gameMap  ? GM_FILTER_NEAREST_OUTPOST
                              : c.observer ? GM_FILTER_NEAREST_OBSERVER
                                           : GM_FILTER_NEAREST_PLAYER);
     }, 0},
    {195, 195, [](const KeyContext&, uint32_t) { AvSelectCycleNearest(GM_FILTER_G); }, 0},
    {149, 149, [](const KeyContext& c, uint32_t picker) {
         s_pickers[c.modifiers & GM_MOD_BIT_2 ? Opposite(picker) : picker](FilterF(c));
     }, 2},
    {158, 158, [](const KeyContext& c, uint32_t picker) {
         s_pickers[c.modifiers & GM_MOD_BIT_2 ? Opposite(picker) : picker](FilterF(c));
     }, 4},
    {196, 196, [](const KeyContext& c, uint32_t picker) {
         s_pickers[c.modifiers & GM_MOD_BIT_2 ? Opposite(picker) : picker](GM_FILTER_G);
     }, 4},
    {197, 197, [](const KeyContext& c, uint32_t picker) {
         s_pickers[c.modifiers & GM_MOD_BIT_2 ? Opposite(picker) : picker](GM_FILTER_G);
     }, 2},
    {305, 305, [](const KeyContext& c, uint32_t picker) { s_pickers[picker](FilterF(c)); }, 3},
    {306, 306, [](const KeyContext& c, uint32_t picker) { s_pickers[picker](FilterF(c)); }, 5},
    {300, 300, [](const KeyContext& c, uint32_t) {
         GmSelectProcs* p = GmSelectGetProcs();
         const uint32_t filter = FilterF(c);
         if (const uint32_t manual = p->manualTarget(); manual && AvTestFilter(manual, filter)) {
             AvSelectCycleNext(filter);
             return;
         }
         if (const uint32_t automatic = p->autoTarget(); automatic && AvTestFilter(automatic, filter)) {
             p->setManual(automatic);
             return;
         }
         AvSelectCycleNearest(filter);
     }, 0},
    {303, 303, [](const KeyContext& c, uint32_t) { Send(c.view, GM_CHILD_START_MENU_BAR, 81, 0); }, 0},
};

const KeyRow s_releaseRows[] = {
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

KeyContext Context(uint32_t view, const FrameMsgKey* key, bool observer) {
    return KeyContext{view, key->key, key->modifiers, observer, GmSelectGetProcs()->gameMap() == 1};
}

} // namespace

void GmViewRegisterKeys(uint32_t view, bool observer) {
    if (!observer) {
        for (const KeyRange& r : s_playerKeys)
            for (uint32_t key = r.first; key <= r.last; ++key)
                FrameRegisterKey(view, key, GM_KEY_FLAGS);
    }
    for (const KeyRange& r : s_everybodyKeys)
        for (uint32_t key = r.first; key <= r.last; ++key)
            FrameRegisterKey(view, key, GM_KEY_FLAGS);
}

void GmViewKeyPressed(uint32_t view, const FrameMsgKey* key, bool observer) {
    if (!key || GmSelectGetProcs()->inCinematic())
        return;
    if (key->key == GM_KEY_WORLD_MAP)
        GmViewToggleWorldMap(view);
    if (WorldMapCovers() || key->key == GM_KEY_WORLD_MAP)
        return;
    if (!observer) {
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
    RunRow(s_releaseRows, sizeof(s_releaseRows) / sizeof(s_releaseRows[0]), Context(view, key, observer));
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

// The start menu is not built yet: every item counts as offered.
bool AlwaysAvailable(uint32_t) {
    return true;
}
bool (*s_startMenuAvailable)(uint32_t item) = AlwaysAvailable;

} // namespace

void GmViewSetStartMenuAvailability(bool (*available)(uint32_t item)) {
    s_startMenuAvailable = available ? available : AlwaysAvailable;
}

void GmViewActivateStartMenuItem(uint32_t view, uint32_t item) {
    if (item >= GM_START_MENU_ITEMS || !s_startMenuAvailable(item))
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
