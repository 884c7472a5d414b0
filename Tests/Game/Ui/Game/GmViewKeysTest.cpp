// The game view's key commands over the real view with placeholder windows: every key
// pressed and released through the view's own frame procedure, with what it asks of the
// character, chat and skill modules in recorders. Tables of keys with modifiers, for a
// player and an observer, in an outpost and an explorable map: the request sent, the
// child told, the window toggled, the view's and the camera's state changed; then the
// gates in their order (a game master's developer keys, the free camera, a cinematic, the
// start menu's offer), the releases, the held call key, and the wheel and the click that
// the world map or a cinematic stops.
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Game/Ui/Game/GmViewClients.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmCamLocal.h"
#include "Game/Ui/Game/GmKeysLocal.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmSelectLocal.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Tests/Fixtures/GmPlaceholderFrames.h"
#include "Tests/Support/TestSupport.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace GmViewKeysTestLocal {

// MakeView picks one of the first two from the map unless a case names a mission. SetUp leaves the
// table rows of both at zero and gives only the third a chapter, 5.
constexpr uint32_t OUTPOST_MISSION = 200, EXPLORABLE_MISSION = 201, CHAPTER5_MISSION = 202;
// The ids are all different, so a number in a recorded call tells which agent was passed: "heroUse
// 83 0 60" can only be HERO3 on FOE. PLAYER_AGENT is the one agent the recorders tie to a player,
// PLAYER_NUMBER.
constexpr uint32_t CONTROLLED = 50, FOE = 60, PLAYER_AGENT = 70, PLAYER_NUMBER = 7, HERO0 = 80, HERO3 = 83,
                   PET_OWN = 90, PET_HERO0 = 91, PET_HERO3 = 93;
// Child codes under the view. The chat gets its own recording procedure in ChildProc, the next
// three are read back by Did from the placeholder's message lists, and the observer box is checked
// only for being there.
constexpr int32_t CHAT = 12, COMPASS = 13, START_MENU_BAR = 110, WEAPON_BAR = 113, OBSERVER_BOX = 87;
// The "bit 1" and "bit 2" of the case names are bit positions: 1 << 1 is 0x2 and 1 << 2 is 0x4.
constexpr uint32_t MOD1 = 0x2, MOD2 = 0x4;
constexpr uint32_t PREF_LABELS_NEAR = 89, PREF_LABELS_ALL = 90;

// Static because the mission source below is a lambda without captures and hands out addresses
// into this array. SetUp clears it, so a chapter set by one test does not reach the next.
ConstMissionClientData s_rows[MISSIONS];
GmApiSources s_sources;

// What the keys asked for, in order.
struct World {
    // One list for the chat, the character and skill procs and the broadcasts, so their order
    // relative to each other can be compared. MakeView and Did both empty it.
    std::vector<std::string> calls;
    bool gameMaster = false, pvp = false, cinematic = false, chatClosed = true;
    // The recorder for setting a manual target writes `manual` back, so a later press in the same
    // test sees the target the earlier one left.
    uint32_t manual = 0, automatic = 0;
    const char16_t* lastWhisper = nullptr;
    std::map<uint32_t, uint32_t> heroes;                      // commander slot -> hero agent
    std::map<uint32_t, uint32_t> pets;                        // owner -> pet
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> skills; // {hero, hot key} -> skill
    // `targetless` holds skills that take no target; `fitting` holds agents that pass the target
    // filter, whatever the filter is.
    std::set<uint32_t> targetless, fitting;
    // Items listed here are refused by the start menu's answer; with the set empty every item is
    // offered, which is what most key cases rely on.
    std::set<uint32_t> unavailableItems;
    // Keys the developer handler claims to have taken. A key outside the set is still offered to
    // the handler and recorded, then goes on to the later gates.
    std::set<uint32_t> devKeys;
};
// The procs are plain function pointers, so their lambdas cannot capture the fixture and reach its
// world through this pointer. It is valid from SetUp until the end of TearDown; a recorder called
// outside that span would dereference null.
World* w;

// Lower case without a prefix, as the expected strings are written: 0x2008 becomes "2008". Used
// for filters, broadcast ids and the free camera's key bits, while N writes ids and indexes in
// decimal.
std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof(text), "%x", v);
    return text;
}
void Call(const std::string& text) {
    w->calls.push_back(text);
}
std::string N(uint32_t v) {
    return std::to_string(v);
}

// Records messages 70 to 75 when they come with a frame id and passes everything else to the
// common placeholder, so creation and layout still work as for the other children.
int32_t ChatProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId >= 70 && hdr->msgId <= 75) {
        std::string text = "chat " + N(hdr->msgId);
        // Message 75 carries the name itself as its data pointer, and a null pointer is a legal
        // value, shown as "null". The copy narrows each UTF-16 unit to one char, so names used in
        // these tests must stay ASCII.
        if (hdr->msgId == 75) {
            const char16_t* name = (const char16_t*)msg;
            text += name ? " " + std::string(name, name + std::char_traits<char16_t>::length(name)) : " null";
        }
        Call(text);
        // Message 72 is a question: 1 means closed. The answer decides what key 161 sends next, so
        // an open chat gives "chat 72", "chat 70" and a closed one "chat 72", "chat 73".
        if (hdr->msgId == 72 && result)
            *(uint32_t*)result = w->chatClosed ? 1 : 0;
        return 0;
    }
    return GmPlaceholderFrames::Proc(hdr, msg, result);
}

// The placeholder's own ChildProc is called for its effect and its result dropped; then only the
// chat's code gets the procedure that also records.
FrameProc ChildProc(const char16_t* name, int32_t code) {
    GmPlaceholderFrames::ChildProc(name, code);
    return code == CHAT ? ChatProc : GmPlaceholderFrames::Proc;
}

// Replaces the key and selection procs with recorders that answer from the world. They read `w`
// when called, not when installed, so a test may change the world at any time, or replace single
// procs after SetUp.
void InstallRecorders() {
    GmKeyProcs* k = GmKeyGetProcs();
    k->gameMaster = [] { return w->gameMaster; };
    k->pvpCharacter = [] { return w->pvp; };
    k->lastWhisperName = [] { return w->lastWhisper; };
    // count comes first because operator[] would insert an entry for an empty slot. 0 stands for
    // no hero here, and for no pet in the next proc.
    k->heroInSlot = [](uint32_t slot) { return w->heroes.count(slot) ? w->heroes[slot] : 0u; };
    k->petOf = [](uint32_t owner) { return w->pets.count(owner) ? w->pets[owner] : 0u; };
    // An empty hot key both writes 0 and returns false, so the caller sees it whichever of the two
    // it checks.
    k->hotKeySkill = [](uint32_t agent, uint32_t hotKey, uint32_t* skill) {
        const auto it = w->skills.find({agent, hotKey});
        *skill = it == w->skills.end() ? 0 : it->second;
        return it != w->skills.end();
    };
    k->skillTakesTarget = [](uint32_t skill) { return !w->targetless.count(skill); };
    k->heroUseSkill = [](uint32_t hero, uint32_t hotKey, uint32_t target) {
        Call("heroUse " + N(hero) + " " + N(hotKey) + " " + N(target));
    };
    k->heroToggleSkill = [](uint32_t hero, uint32_t hotKey) { Call("heroToggle " + N(hero) + " " + N(hotKey)); };
    k->useSkill = [](uint32_t agent, uint32_t hotKey) { Call("use " + N(agent) + " " + N(hotKey)); };
    k->dropBundle = [] { Call("dropBundle"); };
    // The filter is written in hex because it is a set of bits: the nearest pick in an explorable
    // map reads "pick 1 2008".
    k->pick = [](uint32_t picker, uint32_t filter) { Call("pick " + N(picker) + " " + Hex(filter)); };
    k->fits = [](uint32_t agent, uint32_t) { return w->fitting.count(agent) != 0; };
    k->lookAt = [](uint32_t agent) { Call("lookAt " + N(agent)); };

    GmSelectProcs* p = GmSelectGetProcs();
    // Heroes and pets are not valid selections here; only the foe, the player's agent and the
    // controlled character are.
    p->valid = [](uint32_t agent) { return agent == FOE || agent == PLAYER_AGENT || agent == CONTROLLED; };
    p->type = [](uint32_t) { return 0xDBu; };
    // FOE gets player number 0, which makes it the "character of no player" that a whisper cannot
    // be addressed to.
    p->playerNumber = [](uint32_t agent) { return agent == PLAYER_AGENT ? PLAYER_NUMBER : 0u; };
    p->controlled = [] { return CONTROLLED; };
    p->inCinematic = [] { return w->cinematic; };
    p->autoTarget = [] { return w->automatic; };
    p->manualTarget = [] { return w->manual; };
    // Stores the target as well as recording it. Without the store, the second press of 302 would
    // find the old target again and clear it instead of closing windows.
    p->setManual = [](uint32_t agent) {
        w->manual = agent;
        Call("manual " + N(agent));
    };
    // Writes the first word of the record, and the second for just the two template messages whose
    // cases expect it, as in "ui 100001b6 0 50". For other ids the second word is not read, so a
    // one-word record is enough. The message is recorded and not delivered to the view.
    p->broadcast = [](uint32_t msgId, const void* record) {
        const uint32_t* words = (const uint32_t*)record;
        std::string text = "ui " + Hex(msgId) + " " + N(words[0]);
        if (msgId == 0x100001b6 || msgId == 0x100001b8)
            text += " " + N(words[1]);
        Call(text);
    };
    GmStartMenuItemSetAnswer([](uint32_t item) { return !w->unavailableItems.count(item); });
    // The three developer procs record into the owner seam's list instead of the world's calls.
    // Did adds the handler's entries from there, and the registration test reads the list itself.
    k->registerDevKeys = [](uint32_t) { GmOwnerSeamRecord("GmViewRegisterDevKeys", 0); };
    k->devKey = [](uint32_t, uint32_t key, uint32_t) {
        GmOwnerSeamRecord("GmViewDevKey", key);
        return w->devKeys.count(key) != 0;
    };
    k->devKeyRelease = [](uint32_t, uint32_t key) { GmOwnerSeamRecord("GmViewDevKeyRelease", key); };
}

// The two facts MakeView writes into the mission context before it creates the view.
struct Map {
    bool outpost;
    bool observer;
};
constexpr Map PLAYER_OUTPOST = {true, false}, PLAYER_GAME = {false, false}, OBSERVER_GAME = {false, true},
              OBSERVER_OUTPOST = {true, true};

class GmViewKeysTest : public CtlTextTest {
public:
    // The order matters: the seams are reset before childProc is set, which the reset would undo,
    // and the world exists before the recorders that read it are installed. The last step drops
    // owner seam calls made during the set-up.
    void SetUp() override {
        CtlTextTest::SetUp();
        m_clients.Begin();
        GmPlaceholderFrames::Reset();
        GmViewSeamsReset();
        GmViewGetSeams()->childProc = ChildProc;
        // The array outlives each test, so it is cleared here before the one chapter row is filled
        // in.
        memset(s_rows, 0, sizeof(s_rows));
        s_rows[CHAPTER5_MISSION].chapter = 5;
        // Starts from a copy of the current sources, so the functions not replaced below stay as
        // they were. The copy is taken anew for each test, which also ends an override such as the
        // ownParty one.
        s_sources = *GmApiGetSources();
        // The index is used as it comes, so mission ids in the cases must stay below MISSIONS.
        s_sources.mission = [](unsigned index) -> const ConstMissionClientData* { return &s_rows[index]; };
        s_sources.playerName = [](uint32_t player) -> const char16_t* {
            return player == PLAYER_NUMBER ? u"Ayla Fen" : nullptr;
        };
        s_sources.controlledAgent = [] { return CONTROLLED; };
        GmApiSetSources(&s_sources);
        m_world = World();
        w = &m_world;
        InstallRecorders();
        GmOwnerSeamCallsReset();
    }
    // The view goes first, while the recorders and `w` are still there to answer whatever its
    // destruction asks. The rest puts back state that outlives the fixture: the camera request,
    // the start menu's answer, the procs, the sources and the key remap table.
    void TearDown() override {
        if (FrameIsValid(m_view))
            FrameDestroy(m_view);
        GmCamSetRequest(GM_CAM_MODE_FREE, 0);
        GmStartMenuItemSetAnswer(nullptr);
        GmCamFreeResetKeys();
        GmKeyProcsReset();
        GmSelectProcsReset();
        GmApiSetSources(nullptr);
        GmViewSeamsReset();
        FrameKeyResetRemapTable();
        m_clients.End();
        w = nullptr;
        CtlTextTest::TearDown();
    }
    // Replaces the view by a new one for the given map. The mission context is filled before
    // FrameCreate so that the view is built for that map, and what creation recorded is thrown
    // away at the end. Tests that set world state for a case do so after this call, unless
    // creation itself must see it.
    void MakeView(Map map, uint32_t mission = 0) {
        if (FrameIsValid(m_view))
            FrameDestroy(m_view);
        MissionCliContext* c = MissionCliGetContext();
        c->playerFlags = map.observer ? (uint32_t)PLAYER_FLAG_OBSERVER : 0u;
        c->playerId = 3;
        c->map = map.outpost ? (uint32_t)MISSION_MAP_OUTPOST : 1u;
        // A named mission wins; otherwise the map decides, 200 for an outpost and 201 for an
        // explorable map.
        c->missionId = mission ? mission : map.outpost ? OUTPOST_MISSION : EXPLORABLE_MISSION;
        m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, GmViewProc, nullptr, nullptr);
        FrameLayoutPass();
        // The first argument sets bits and the second clears them, so this clears the targeting
        // modifier, which a press of 208 without its release would leave on for the next view.
        GmViewSetStateBits(0, GM_VIEW_PLAIN_TARGETING);
        m_world.calls.clear();
        GmOwnerSeamCallsReset();
    }
    // A key command of the frame system to the view's own procedure.
    void ToView(uint32_t msgId, uint32_t key, uint32_t modifiers) const {
        // Calls the view's procedure directly, so neither the remap table, the focus nor the key
        // registration takes part. The registration test has to go through FrameKeyPress for that
        // reason.
        FrameMsgKey record = {key, 0, modifiers};
        FrameMsgHdr hdr = {m_view, msgId, nullptr, 0, 0, 0};
        GmViewProc(&hdr, &record, nullptr);
    }
    void Press(uint32_t key, uint32_t modifiers = 0) const { ToView(FRAME_MSG_KEY_COMMAND, key, modifiers); }
    void Release(uint32_t key, uint32_t modifiers = 0) const { ToView(FRAME_MSG_KEY_RELEASE, key, modifiers); }
    // A dialog's row is its child code less GM_DIALOG_CODE_FIRST, so the existence of that child
    // means the window is open. Children outside this range, such as the party window and the
    // observer box, do not show up here.
    std::set<uint32_t> OpenRows() const {
        std::set<uint32_t> rows;
        for (uint32_t row = 0; row < GM_FLOATING_DIALOGS; ++row)
            if (FrameGetChild(m_view, (int32_t)row + GM_DIALOG_CODE_FIRST))
                rows.insert(row);
        return rows;
    }
    // Messages and values are parallel lists read with one index in Did, so both are emptied
    // together.
    void ClearChildMessages() {
        for (GmPlaceholderChild& child : GmPlaceholderFrames::s_children) {
            child.messages.clear();
            child.values.clear();
        }
    }
    // Everything a press did: the recorded calls, the messages the compass, the weapon bar,
    // the start menu bar and the inventory got, the windows opened and closed, the observer
    // box, and what the developer handler and the free camera were offered.
    std::vector<std::string> Did(uint32_t key, uint32_t modifiers = 0) {
        // State is taken before the press and compared after it, so only changes are reported and
        // windows already open stay silent.
        const std::set<uint32_t> before = OpenRows();
        const bool boxBefore = FrameGetChild(m_view, OBSERVER_BOX) != 0;
        ClearChildMessages();
        m_world.calls.clear();
        GmOwnerSeamCallsReset();
        const uint32_t freeKeys = GmCamFreeGetKeys();
        Press(key, modifiers);
        // The effects are grouped, not in time order across groups: calls, free camera, child
        // messages, windows opened, windows closed, observer box, developer handler. That is why
        // key 179 reads "inventory 72 1" before "open 17". Only the order within the calls, within
        // one child and within the handler's entries is that of the events.
        std::vector<std::string> effects = m_world.calls;
        // The whole key state is shown, and only if the press changed it; a key whose bit was
        // already set would go unnoticed, so tests reset the keys first where it matters.
        if (GmCamFreeGetKeys() != freeKeys)
            effects.push_back("free " + Hex(GmCamFreeGetKeys()));
        const std::pair<int32_t, const char*> children[] = {
            {COMPASS, "compass"},
            {WEAPON_BAR, "weapon"},
            {START_MENU_BAR, "bar"},
            {GM_DIALOG_CODE_FIRST + (int32_t)DLG_INVENTORY, "inventory"}};
        // Children are reported in this fixed order, and one that does not exist is skipped.
        // Messages from 0x10000000 up, the range of the broadcast ids in these tests, are left out
        // so that only messages addressed to the child count.
        for (auto [code, name] : children)
            if (const GmPlaceholderChild* child = GmPlaceholderFrames::FindCode(code))
                for (size_t i = 0; i < child->messages.size(); ++i)
                    if (child->messages[i] < 0x10000000)
                        effects.push_back(std::string(name) + " " + N(child->messages[i]) + " " + N(child->values[i]));
        const std::set<uint32_t> after = OpenRows();
        for (uint32_t row : after)
            if (!before.count(row))
                effects.push_back("open " + N(row));
        for (uint32_t row : before)
            if (!after.count(row))
                effects.push_back("close " + N(row));
        // Reports the box appearing, not its closing.
        if (!boxBefore && FrameGetChild(m_view, OBSERVER_BOX))
            effects.push_back("box 87");
        // The prefix test keeps the handler's offers and drops "GmViewRegisterDevKeys", which
        // belongs to the registration and not to the press.
        for (unsigned i = 0; i < GmOwnerSeamCallCount(); ++i) {
            const std::string call = GmOwnerSeamCallGet(i);
            if (call.rfind("GmViewDevKey", 0) == 0)
                effects.push_back(call);
        }
        return effects;
    }

    World m_world;
    // 0 until MakeView creates one; it is replaced each time MakeView runs.
    uint32_t m_view = 0;
    GmViewClients m_clients;
};

using Effects = std::vector<std::string>;

// A key pressed in a world: the target is the foe unless the case names another.
struct KeyCase {
    const char* what;
    Map map;
    uint32_t key, modifiers;
    Effects effects;
    // The defaults are positional, so a case that names a later field must spell out those before
    // it: the chapter 5 case gives FOE, false and true before its mission.
    uint32_t manual = FOE;
    bool pvp = false, chatClosed = true;
    uint32_t mission = 0; // 0: the map's own
};

// ---- the key table ----------------------------------------------------------------------------------

TEST_F(GmViewKeysTest, EveryKeyActsByItsRowForPlayersAndObserversInOutpostsAndExplorableMaps) {
    // An empty effect list means the key did nothing that Did can see. Where keys form a run, its
    // first and last are tried: 164 and 171 are hot keys 0 and 7. The hero skills run in eights:
    // 229 is slot 0 and 237 = 229 + 8 is slot 1; slot 3 starts again at 262. The hero flags also
    // break, with 217 for 3 and 258 for 4.
    const KeyCase cases[] = {
        // The weapon sets: 134 only without modifier bit 2.
        {"129 weapon set 0", PLAYER_GAME, 129, 0, {"weapon 70 0"}},
        {"132 weapon set 3", PLAYER_GAME, 132, 0, {"weapon 70 3"}},
        {"134 the next set", PLAYER_GAME, 134, 0, {"weapon 71 1"}},
        {"134 with bit 2 nothing", PLAYER_GAME, 134, MOD2, {}},
        {"134 with bit 1 still", PLAYER_GAME, 134, MOD1, {"weapon 71 1"}},
        // The chat.
        {"136 opens the chat for typing", PLAYER_GAME, 136, 0, {"chat 74", "chat 71"}},
        {"136 with bit 1 whispers to the target's player", PLAYER_GAME, 136, MOD1, {"chat 75 Ayla Fen"}, PLAYER_AGENT},
        {"136 with bit 1 without a target", PLAYER_GAME, 136, MOD1, {}, 0},
        {"136 with bit 1 on a character of no player", PLAYER_GAME, 136, MOD1, {}},
        {"161 closes an open chat", PLAYER_GAME, 161, 0, {"chat 72", "chat 70"}, FOE, false, false},
        {"161 opens a closed chat", PLAYER_OUTPOST, 161, 0, {"chat 72", "chat 73"}},
        // Observers' 194 is the box; players' the match browser.
        {"194 observer", OBSERVER_GAME, 194, 0, {"box 87"}},
        {"194 player", PLAYER_GAME, 194, 0, {"open 26"}},
        // 191: the party window off outposts, the party search in them.
        {"191 outpost", PLAYER_OUTPOST, 191, 0, {"open 29"}},
        // The PvP items: outposts and PvP characters only.
        {"218 outpost", PLAYER_OUTPOST, 218, 0, {}},
        {"218 PvP character in an outpost", PLAYER_OUTPOST, 218, 0, {"open 38"}, FOE, true},
        {"218 PvP character in an explorable map", PLAYER_GAME, 218, 0, {}, FOE, true},
        // The templates (2 and 5 are for PvP characters only).
        {"209 equipment load refused", PLAYER_OUTPOST, 209, 0, {}},
        {"210 skill load", PLAYER_OUTPOST, 210, 0, {"ui 100001b6 0 50"}},
        {"211 manager", PLAYER_OUTPOST, 211, 0, {"ui 100001b7 2"}},
        {"212 equipment save refused", PLAYER_OUTPOST, 212, 0, {}},
        {"209 PvP character", PLAYER_OUTPOST, 209, 0, {"ui 100001b6 1 50"}, FOE, true},
        {"212 PvP character", PLAYER_OUTPOST, 212, 0, {"ui 100001b8 1 50"}, FOE, true},
        {"213 skill save", PLAYER_GAME, 213, 0, {"ui 100001b8 0 50"}},
        // The hero and pet commanders.
        {"220 hero of slot 0", PLAYER_GAME, 220, 0, {"ui 10000199 80"}},
        {"221 slot 1 has no hero", PLAYER_GAME, 221, 0, {}},
        {"294 hero of slot 3", PLAYER_GAME, 294, 0, {"ui 10000199 83"}},
        {"223 the character's pet", PLAYER_GAME, 223, 0, {"ui 100001af 90"}},
        {"224 the pet of hero 0", PLAYER_GAME, 224, 0, {"ui 100001af 91"}},
        {"225 hero 1 missing: nothing", PLAYER_GAME, 225, 0, {}},
        {"254 the pet of hero 3", PLAYER_GAME, 254, 0, {"ui 100001af 93"}},
        // The hero flags on the compass.
        {"214 all henchmen", PLAYER_GAME, 214, 0, {"compass 74 0"}},
        {"217 hero 3", PLAYER_GAME, 217, 0, {"compass 74 3"}},
        {"258 hero 4", PLAYER_GAME, 258, 0, {"compass 74 4"}},
        {"261 hero 7", PLAYER_GAME, 261, 0, {"compass 74 7"}},
        {"219 the flags cancelled", PLAYER_GAME, 219, 0, {"compass 75 0"}},
        {"175 cancel", PLAYER_GAME, 175, 0, {"compass 74 8"}},
        // The skills.
        {"164 skill 1", PLAYER_GAME, 164, 0, {"use 50 0"}},
        {"171 skill 8", PLAYER_GAME, 171, 0, {"use 50 7"}},
        {"229 hero 0 skill 1 on the target", PLAYER_GAME, 229, 0, {"heroUse 80 0 60"}},
        {"230 a skill that takes no target", PLAYER_GAME, 230, 0, {"heroUse 80 1 0"}},
        {"231 an empty hot key", PLAYER_GAME, 231, 0, {}},
        {"262 hero 3 skill 1", PLAYER_GAME, 262, 0, {"heroUse 83 0 60"}},
        {"237 slot 1 has no hero", PLAYER_GAME, 237, 0, {}},
        {"229 in an outpost", PLAYER_OUTPOST, 229, 0, {}},
        {"229 without a target", PLAYER_GAME, 229, 0, {"heroUse 80 0 0"}, 0},
        {"205 the bundle", PLAYER_GAME, 205, 0, {"dropBundle"}},
        // The inventory: opened on the bag unless open or in chapter 5.
        {"179 inventory bag 1", PLAYER_GAME, 179, 0, {"inventory 72 1", "open 17"}},
        {"179 in a chapter 5 mission", PLAYER_GAME, 179, 0, {}, FOE, false, true, CHAPTER5_MISSION},
        // The pickers with F and G.
        {"147 nearest in an explorable map", PLAYER_GAME, 147, 0, {"pick 1 2008"}},
        {"147 nearest in an outpost", PLAYER_OUTPOST, 147, 0, {"pick 1 2000001"}},
        {"188 observers", OBSERVER_GAME, 188, 0, {"pick 1 8000093"}},
        {"188 players", PLAYER_GAME, 188, 0, {"pick 1 a000093"}},
        {"188 in an outpost", PLAYER_OUTPOST, 188, 0, {"pick 1 a0"}},
        {"195 nearest G", PLAYER_GAME, 195, 0, {"pick 1 1000600"}},
        {"149 next", PLAYER_GAME, 149, 0, {"pick 2 2008"}},
        {"149 with bit 2 previous", PLAYER_GAME, 149, MOD2, {"pick 4 2008"}},
        {"158 previous", PLAYER_GAME, 158, 0, {"pick 4 2008"}},
        {"196 previous G", PLAYER_GAME, 196, 0, {"pick 4 1000600"}},
        {"197 with bit 2 previous G", PLAYER_GAME, 197, MOD2, {"pick 4 1000600"}},
        {"305 right", PLAYER_GAME, 305, 0, {"pick 3 2008"}},
        {"306 left", PLAYER_GAME, 306, 0, {"pick 5 2008"}},
        {"301 the target is looked at", PLAYER_GAME, 301, 0, {"lookAt 60"}},
        {"303 the start menu bar", PLAYER_GAME, 303, 0, {"bar 81 0"}},
    };
    // Slots 0 and 3 are filled and slot 1 is left empty, so one table covers both a hero and a
    // missing one. Hero 0 has skill 101 on hot key 1, which takes no target, so key 230 sends
    // target 0 although a foe is selected. Its hot key 2 is empty for key 231.
    m_world.heroes = {{0, HERO0}, {3, HERO3}};
    m_world.pets = {{CONTROLLED, PET_OWN}, {HERO0, PET_HERO0}, {HERO3, PET_HERO3}};
    m_world.skills = {{{HERO0, 0}, 100}, {{HERO0, 1}, 101}, {{HERO3, 0}, 300}};
    m_world.targetless = {101};
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new view for each case, or a window opened by one row would be closed by the next row
        // with the same key. The world is set after it, since these fields concern the press and
        // not the creation.
        MakeView(c.map, c.mission);
        m_world.manual = c.manual;
        m_world.pvp = c.pvp;
        m_world.chatClosed = c.chatClosed;
        EXPECT_EQ(Did(c.key, c.modifiers), c.effects);
    }
}

// One view is used throughout, and each step builds on the windows and the target the step before
// has left.
TEST_F(GmViewKeysTest, AnOpenWindowOrInventoryClosesOrStaysAsItsKeySays) {
    MakeView(PLAYER_OUTPOST);
    m_world.pvp = true;
    // A template window open closes through the view's own message.
    GmViewShowDialog(m_view, GmViewTemplateToDialog(3), true, nullptr);
    // With the window closed, 210 would ask for 100001b6. There is no "close" among the effects
    // because the broadcast is only recorded, so the template window is still open further down.
    EXPECT_EQ(Did(210), (Effects{"ui 100001b4 3"}));
    // The inventory open already: the bag keys leave it alone.
    GmViewShowDialog(m_view, DLG_INVENTORY, true, nullptr);
    // Neither a second opening nor a message for the bag: "inventory 72" would be listed if it had
    // been sent.
    EXPECT_EQ(Did(178), Effects{});
    // 191 and 194 toggle: pressed again they close.
    EXPECT_EQ(Did(191), Effects{"open 29"});
    EXPECT_EQ(Did(191), Effects{"close 29"});
    // 302 with a target only clears it; again, every window but the trade window closes
    // and the chat leaves its input.
    GmViewShowDialog(m_view, DLG_TRADE, true, nullptr);
    m_world.manual = FOE;
    EXPECT_EQ(Did(302), Effects{"manual 0"});
    // The target was set to 0 by the recorder during the first press, so this one reaches the
    // windows. Row 17 is the inventory and 49 the template window from the start of the test.
    const Effects closing = Did(302);
    EXPECT_EQ(closing, (Effects{"chat 70", "close 17", "close 49"}));
    EXPECT_TRUE(FrameGetChild(m_view, GM_DIALOG_CODE_FIRST + (int32_t)DLG_TRADE)) << "the trade window stays";
}

// The cases run down the order of choice. In the first both targets fit and the manual one wins;
// in the second only the automatic one does; in the third neither does, and the key falls back to
// the nearest pick.
TEST_F(GmViewKeysTest, TheNextTargetKeyChoosesByWhatTheTargetsFit) {
    MakeView(PLAYER_GAME);
    const struct {
        const char* what;
        uint32_t manual, automatic;
        std::set<uint32_t> fitting;
        Effects effects;
    } cases[] = {
        {"a manual target that fits: the next one", FOE, PLAYER_AGENT, {FOE, PLAYER_AGENT}, {"pick 2 2008"}},
        {"else an automatic one that fits becomes manual", FOE, PLAYER_AGENT, {PLAYER_AGENT}, {"manual 70"}},
        {"else the nearest", FOE, PLAYER_AGENT, {}, {"pick 1 2008"}},
        {"no targets at all: the nearest", 0, 0, {}, {"pick 1 2008"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All three are set again for each case, since the second case's press changes the manual
        // target to 70 through its recorder.
        m_world.manual = c.manual;
        m_world.automatic = c.automatic;
        m_world.fitting = c.fitting;
        EXPECT_EQ(Did(300), c.effects);
    }
    // 301 without a manual target: the automatic one becomes manual and is looked at.
    m_world.manual = 0;
    m_world.automatic = PLAYER_AGENT;
    EXPECT_EQ(Did(301), (Effects{"manual 70", "lookAt 70"}));
}

// The chat is opened for typing before the name is given, and message 75 is sent even when nobody
// has whispered yet, with a null name.
TEST_F(GmViewKeysTest, TheChatReplyGoesToTheLastWhisperPartner) {
    MakeView(PLAYER_GAME);
    EXPECT_EQ(Did(190), (Effects{"chat 74", "chat 75 null"}));
    m_world.lastWhisper = u"Oren";
    EXPECT_EQ(Did(190), (Effects{"chat 74", "chat 75 Oren"}));
}

// Key 293 is the last of its run: slot 6 is three slots after the 3 that starts at 262, so 262 + 3
// * 8 + 7 is hot key 7. The same key toggles the skill between press and release of 208, and uses
// it on the target afterwards.
TEST_F(GmViewKeysTest, TheHeroSkillKeysToggleTheHerosUseWhileTheTargetingModifierIsHeld) {
    MakeView(PLAYER_GAME);
    m_world.heroes = {{6, HERO3}};
    m_world.skills = {{{HERO3, 7}, 300}};
    m_world.manual = FOE;
    // Goes through Press and not Did, because the state bit it sets is not among the effects; the
    // release test checks the bit itself.
    Press(208);
    EXPECT_EQ(Did(293), Effects{"heroToggle 83 7"});
    Release(208);
    EXPECT_EQ(Did(293), Effects{"heroUse 83 7 60"});
}

TEST_F(GmViewKeysTest, KeyPartyTogglesThePartyWindowOutsideOutpostsAndThePartySearchInThem) {
    // Gives the character a party for this test only; SetUp builds the sources anew for the next
    // one.
    s_sources.ownParty = [] { return 5u; };
    const struct {
        const char* what;
        Map map;
        bool partyFirst, partySecond;
        Effects first, second;
    } cases[] = {
        {"explorable map: the party window", PLAYER_GAME, true, false, {}, {}},
        {"outpost: the party search", PLAYER_OUTPOST, false, false, {"open 29"}, {"close 29"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeView(c.map);
        EXPECT_EQ(Did(191), c.first);
        // The party window is a control of the view and not a dialog row, so Did lists nothing for
        // it and the child is looked up directly. In the explorable map it is there after the
        // first press and gone after the second.
        EXPECT_EQ(FrameGetChild(m_view, GM_CONTROL_PARTY_MAIN) != 0, c.partyFirst);
        EXPECT_EQ(Did(191), c.second);
        EXPECT_EQ(FrameGetChild(m_view, GM_CONTROL_PARTY_MAIN) != 0, c.partySecond);
    }
}

TEST_F(GmViewKeysTest, AKeyThatFindsNoActionCallsThePartyWhileTheCallKeyIsHeld) {
    // The call key is the physical key the player's settings bind to 148; held, a
    // selection without an action calls the party to the target: the foe offers none (it
    // has no allegiance), and a character that is dead acts on nobody.
    constexpr uint32_t kCallKey = 'Q', kDead = 61;
    // Static so that the charFlags lambda, which must not capture, can read it.
    static bool s_selfDead;
    // The current table is read, changed in one place and written back, so the other keys keep
    // their bindings. TearDown restores the whole table.
    uint32_t table[FRAME_KEYS];
    ASSERT_TRUE(FrameGetKeyRemapTable(FRAME_KEYS, table));
    table[kCallKey] = 148;
    ASSERT_TRUE(FrameSetKeyRemapTable(FRAME_KEYS, table));
    GmSelectProcs* p = GmSelectGetProcs();
    // Replaces the recorder of SetUp: the dead agent 61 becomes a valid selection and the player's
    // agent no longer is one.
    p->valid = [](uint32_t agent) { return agent == FOE || agent == kDead || agent == CONTROLLED; };
    // Flag 0x10 marks the dead: agent 61 in every case, and the controlled character only in those
    // with selfDead.
    p->charFlags = [](uint32_t agent) { return agent == kDead || (agent == CONTROLLED && s_selfDead) ? 0x10u : 0u; };
    p->sendCall = [](uint32_t kind, uint32_t agent) { Call("call " + N(kind) + " " + N(agent)); };
    // Feeds the operating system's key tracking with the physical key, not the command 148. The
    // view itself gets no key message from this, so what Did records comes from key 128 alone.
    const auto hold = [](bool down) {
        const EventKey key = {kCallKey, 0, 0};
        EvtOsTrack(down ? EVENT_KEY_DOWN : EVENT_KEY_UP, sizeof(key), &key);
    };
    // A living target is called with kind 10 and a dead one with kind 0. The third case shows that
    // the caller's own death does not change the kind.
    const struct {
        const char* what;
        Map map;
        bool held, selfDead;
        uint32_t target;
        Effects effects;
    } cases[] = {
        {"held: a living target's call", PLAYER_GAME, true, false, FOE, {"call 10 60"}},
        {"held while dead: a dead target's call", PLAYER_GAME, true, true, kDead, {"call 0 61"}},
        {"held while dead: a living target's call", PLAYER_OUTPOST, true, true, FOE, {"call 10 60"}},
        {"not held: nothing", PLAYER_GAME, false, false, FOE, {}},
        {"an observer's key is never the call", OBSERVER_GAME, true, false, FOE, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeView(c.map);
        s_selfDead = c.selfDead;
        m_world.manual = c.target;
        // Held after the view is made and let go after the press, so no case starts with the key
        // still down.
        hold(c.held);
        EXPECT_EQ(Did(128), c.effects);
        hold(false);
    }
}

// ---- the labels ------------------------------------------------------------------------------------

TEST_F(GmViewKeysTest, LabelKeysHoldTheOppositeOfTheirPreferenceUntilReleased) {
    // 137 flips the near bit and 148 the all bit, leaving the other as its preference has it: with
    // both preferences on, 148 leaves only NEAR. 304 turns both bits on, also when one preference
    // is already set.
    const struct {
        uint32_t key;
        bool nearPref, allPref;
        uint32_t held; // the label bits while the key is held
    } cases[] = {
        {137, false, false, GM_VIEW_LABELS_NEAR},
        {137, true, false, 0},
        {148, false, false, GM_VIEW_LABELS_ALL},
        {148, false, true, 0},
        {148, true, true, GM_VIEW_LABELS_NEAR},
        {304, false, false, GM_VIEW_LABELS_NEAR | GM_VIEW_LABELS_ALL},
        {304, true, false, GM_VIEW_LABELS_NEAR | GM_VIEW_LABELS_ALL},
    };
    constexpr uint32_t labels = GM_VIEW_LABELS_NEAR | GM_VIEW_LABELS_ALL;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.nearPref << c.allPref);
        // Written before the view is made, because its state bits are expected to match the
        // preferences from creation on; the ASSERT below checks that before any key is pressed.
        PrefSetFlag(PREF_LABELS_NEAR, c.nearPref);
        PrefSetFlag(PREF_LABELS_ALL, c.allPref);
        MakeView(PLAYER_GAME);
        // The resting state a release has to return to, worked out from the same two preferences.
        const uint32_t prefs = (c.nearPref ? GM_VIEW_LABELS_NEAR : 0u) | (c.allPref ? GM_VIEW_LABELS_ALL : 0u);
        ASSERT_EQ(GmViewGetState() & labels, prefs);
        Press(c.key);
        EXPECT_EQ(GmViewGetState() & labels, c.held);
        Release(c.key);
        EXPECT_EQ(GmViewGetState() & labels, prefs) << "the preferences again, names shown where they were";
    }
}

// ---- the gates ---------------------------------------------------------------------------------------

TEST_F(GmViewKeysTest, TheGatesRunInOrderDeveloperKeysFreeCameraCinematicStartMenuWorldMap) {
    struct Case {
        const char* what;
        Map map;
        bool gameMaster, freeCamera, cinematic;
        std::set<uint32_t> unavailable;
        uint32_t key;
        Effects effects;
        // The handler is asked only for a game master, so the default does no harm in the other
        // cases. The case with 214 here is the one where a key with an action of its own is taken
        // first.
        uint32_t devKey = 65; // the key the developer handler takes
    };
    // Each gate is shown by a pair: the key stopped, and the same or a like key passing. Key 87
    // ends at the free camera, while key 0 is noted there as bit 0x40 and still goes on. Keys 191
    // and 194 each hang on two items and are stopped only if both are refused, as {13, 14} does
    // for 191 in an outpost.
    const Case cases[] = {
        {"a player's key acts", PLAYER_GAME, false, false, false, {}, 214, {"compass 74 0"}},
        {"a cinematic swallows it", PLAYER_GAME, false, false, true, {}, 214, {}},
        {"a game master's developer key acts in a cinematic",
         PLAYER_GAME,
         true,
         false,
         true,
         {},
         65,
         {"GmViewDevKey 65"}},
        {"a game master's other keys do not", PLAYER_GAME, true, false, true, {}, 214, {"GmViewDevKey 214"}},
        {"the developer handler's key goes no further",
         PLAYER_GAME,
         true,
         false,
         false,
         {},
         214,
         {"GmViewDevKey 214"},
         214},
        {"the free camera takes its key", PLAYER_GAME, false, true, false, {}, 87, {"free 1"}},
        {"a key it leaves goes on", PLAYER_GAME, false, true, false, {}, 214, {"compass 74 0"}},
        {"its print key goes on too", PLAYER_GAME, false, true, false, {}, 0, {"free 40"}},
        {"no free camera: it is not asked", PLAYER_GAME, false, false, false, {}, 87, {}},
        {"a start-menu key whose item is not offered", PLAYER_GAME, false, false, false, {0}, 184, {}},
        {"and offered", PLAYER_GAME, false, false, false, {}, 184, {"open 19"}},
        {"191 in an outpost without either item", PLAYER_OUTPOST, false, false, false, {13, 14}, 191, {}},
        {"191 in an outpost with the party search offered",
         PLAYER_OUTPOST,
         false,
         false,
         false,
         {13},
         191,
         {"open 29"}},
        {"194 for an observer with only its item offered",
         OBSERVER_OUTPOST,
         false,
         false,
         false,
         {10},
         194,
         {"box 87"}},
        {"194 with neither item offered", OBSERVER_OUTPOST, false, false, false, {10, 11}, 194, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeView(c.map);
        // The state is set after the view exists, so only the press is tested; registration has
        // its own test.
        m_world.gameMaster = c.gameMaster;
        m_world.devKeys = {c.devKey};
        // Emptied so that key 87 shows up as a change to "free 1".
        GmCamFreeResetKeys();
        GmCamSetRequest(GM_CAM_MODE_FREE, c.freeCamera ? 1 : 0);
        m_world.cinematic = c.cinematic;
        m_world.unavailableItems = c.unavailable;
        EXPECT_EQ(Did(c.key), c.effects);
        // Both would act on the next case's MakeView if left on.
        GmCamSetRequest(GM_CAM_MODE_FREE, 0);
        m_world.cinematic = false;
    }
}

TEST_F(GmViewKeysTest, WalkingHearsItsKeysUnlessObservingOrInTheFreeCamera) {
    // A walking key walking takes closes the NPC windows and reaches no row.
    constexpr uint32_t NPC_INTERACT = 25, STRAFE_LEFT = 145;
    // Walking is not recorded itself; that it took the key is seen from the NPC window, row 25,
    // being closed. In the other two cases the window stays open and no effect is listed.
    const struct {
        const char* what;
        Map map;
        bool freeCamera;
        Effects effects;
    } cases[] = {
        {"a player walks", PLAYER_GAME, false, {"close 25"}},
        {"in the free camera walking is not told", PLAYER_GAME, true, {}},
        {"an observer does not walk", OBSERVER_GAME, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeView(c.map);
        GmViewShowDialog(m_view, NPC_INTERACT, true, nullptr);
        GmCamSetRequest(GM_CAM_MODE_FREE, c.freeCamera ? 1 : 0);
        EXPECT_EQ(Did(STRAFE_LEFT), c.effects);
        // Ends the strafe before the next case, which would otherwise begin with the key held.
        Release(STRAFE_LEFT);
        GmCamSetRequest(GM_CAM_MODE_FREE, 0);
    }
}

// ---- the mouse -----------------------------------------------------------------------------------------

// Records the notches the view's wheel asks the camera to zoom by.
class CZoomRecorder : public CGmCamController {
public:
    // Leaves the camera's rig as it is, so the only trace of the controller is the recorded zoom.
    bool Update(GmCamRig*, float, uint32_t) override { return false; }
    void Zoom(GmCamRig*, int notches) override { Call("zoom " + std::to_string(notches)); }
};

TEST_F(GmViewKeysTest, TheWheelZoomsAndAClickPicksUnlessTheWorldMapCoversTheViewOrACinematicRuns) {
    GmSelectProcs* p = GmSelectGetProcs();
    // Returns 0, so the click hits no agent and goes on to walk to the point. A hit would lead to
    // a selection instead.
    p->pick = [](uint32_t, const float*) {
        Call("pick");
        return 0u;
    };
    p->walkToPoint = [](const float*) { Call("walk"); };
    const struct {
        const char* what;
        bool worldMap, cinematic;
        Effects effects;
    } cases[] = {
        {"the world: two notches in, one out, and a click that walks", false, false,
         {"zoom 2", "zoom -1", "pick", "walk"}},
        {"the world map fully shown: nothing", true, false, {}},
        {"a cinematic: nothing", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeView(PLAYER_GAME);
        // The camera owns its controller: the view's own one is put back after the case.
        CZoomRecorder recorder;
        // The recorder lives on the stack of this loop body, so the saved controller must be back
        // before the body ends, or the camera would keep a dangling pointer. The check between
        // uses EXPECT for that reason: an ASSERT would return early and skip the restore.
        CGmCam* cam = GmCamGet();
        CGmCamController* const saved = cam->m_controller;
        cam->m_controller = &recorder;
        // The world map's fade done, as its timer leaves it.
        if (c.worldMap)
            GmViewSetStateBits(GM_VIEW_WORLD_MAP_SHOWN, 0);
        m_world.cinematic = c.cinematic;
        // MakeView and the controller swap may have left calls behind; what follows is the wheel
        // and the click alone.
        m_world.calls.clear();
        // A notch is 120 units, so 240 is two notches in and -120 one out.
        for (int32_t delta : {240, -120}) {
            FrameMsgMouse wheel = {};
            // The wheel's signed delta travels in the unsigned button field; -120 survives the
            // cast as a bit pattern and must be read back as signed to give "zoom -1".
            wheel.button = (uint32_t)delta;
            FrameMsgHdr hdr = {m_view, FRAME_MSG_MOUSE_WHEEL, nullptr, 0, 0, 0};
            GmViewProc(&hdr, &wheel, nullptr);
        }
        FrameMsgMouse click = {};
        click.buttonState = 1;
        FrameMsgHdr down = {m_view, FRAME_MSG_MOUSE_DOWN, nullptr, 0, 0, 0};
        GmViewProc(&down, &click, nullptr);
        EXPECT_EQ(m_world.calls, c.effects);
        m_world.cinematic = false;
        cam->m_controller = saved;
    }
}

// ---- registration and release -------------------------------------------------------------------------

TEST_F(GmViewKeysTest, GameMastersAndTheFreeCameraRegisterTheirKeysWithTheView) {
    const struct {
        bool gameMaster, freeCamera;
        std::vector<std::string> registered;
    } cases[] = {
        {false, false, {}},
        {true, false, {"GmViewRegisterDevKeys 0"}},
        {false, true, {}},
        {true, true, {"GmViewRegisterDevKeys 0"}},
    };
    for (const auto& c : cases) {
        m_world.gameMaster = c.gameMaster;
        MakeView(PLAYER_GAME);
        // The game-master state changed: the view's keys again.
        GmCamSetRequest(GM_CAM_MODE_FREE, c.freeCamera ? 1 : 0);
        // Creation may have registered keys too; the reset leaves just those registered in answer
        // to the broadcast below.
        GmOwnerSeamCallsReset();
        FrameBroadcastMessage(UI_MSG_MISSION_PLAYER_FLAGS, nullptr, nullptr);
        std::vector<std::string> registered;
        for (unsigned i = 0; i < GmOwnerSeamCallCount(); ++i) {
            const std::string call = GmOwnerSeamCallGet(i);
            if (call.find("Register") != std::string::npos)
                registered.push_back(call);
        }
        EXPECT_EQ(registered, c.registered) << c.gameMaster << c.freeCamera;
        // The free camera's keys reach the view through the frames' key layer, with no
        // window focused, only when the view registered them.
        FrameSetFocus(0);
        std::vector<uint32_t> reached;
        // The camera's keys are reset before each press, so a non-zero state means that this very
        // key arrived. These ten set key bits.
        for (uint32_t key : {87u, 83u, 65u, 68u, 27u, 26u, 81u, 69u, 50u, 90u}) {
            GmCamFreeResetKeys();
            FrameKeyPress(key, 0, 0);
            if (GmCamFreeGetKeys())
                reached.push_back(key);
            FrameKeyRelease(key, 0, 0);
        }
        // These two change the speed factor instead of a key bit, so they are told by its leaving
        // 1.0, the value it has after a reset.
        for (uint32_t key : {7u, 8u}) {
            GmCamFreeResetKeys();
            FrameKeyPress(key, 0, 0);
            if (GmCamFreeGetSpeedFactor() != 1.0f)
                reached.push_back(key);
            FrameKeyRelease(key, 0, 0);
        }
        GmCamFreeResetKeys();
        // In the order of the two loops above, because the vectors are compared element by
        // element.
        const std::vector<uint32_t> freeKeys = {87, 83, 65, 68, 27, 26, 81, 69, 50, 90, 7, 8};
        EXPECT_EQ(reached, c.freeCamera ? freeKeys : std::vector<uint32_t>()) << c.gameMaster << c.freeCamera;
        GmCamSetRequest(GM_CAM_MODE_FREE, 0);
    }
}

TEST_F(GmViewKeysTest, ReleasesUndoThePressAndReachTheFreeCameraAndTheDeveloperHandler) {
    MakeView(PLAYER_GAME);
    // Presses 176 and 208 are made while the player is no game master, so the handler is not
    // offered them; it is switched in before the releases.
    Press(176);
    EXPECT_TRUE(GmCamGetFreeLook());
    Press(208);
    EXPECT_TRUE(GmViewGetState() & GM_VIEW_PLAIN_TARGETING);
    m_world.gameMaster = true;
    GmOwnerSeamCallsReset();
    Release(176);
    EXPECT_FALSE(GmCamGetFreeLook());
    Release(208);
    EXPECT_FALSE(GmViewGetState() & GM_VIEW_PLAIN_TARGETING);
    std::vector<std::string> calls;
    for (unsigned i = 0; i < GmOwnerSeamCallCount(); ++i)
        calls.push_back(GmOwnerSeamCallGet(i));
    // Both releases reached the handler and still undid their presses above: unlike a press, a
    // release is not held back by a gate here.
    EXPECT_EQ(calls, (std::vector<std::string>{"GmViewDevKeyRelease 176", "GmViewDevKeyRelease 208"}));
    // The free camera hears a release even after it was left.
    GmCamSetRequest(GM_CAM_MODE_FREE, 1);
    // Pressed in the free camera, released after leaving it. If the release were tied to the mode,
    // bit 1 would stay set and the key would count as held when the camera is next entered.
    Press(87);
    EXPECT_EQ(GmCamFreeGetKeys(), 1u);
    GmCamSetRequest(GM_CAM_MODE_FREE, 0);
    Release(87);
    EXPECT_EQ(GmCamFreeGetKeys(), 0u);
}

} // namespace GmViewKeysTestLocal
