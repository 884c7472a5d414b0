// Selection and the actions on targets: which actions an agent offers and which one is
// its default, what performing each sends, when a selection only targets and when it
// acts, the watch messages, the hint after idle attacks, party slots and the click on
// the view. The world and everything told is a recorder behind the selection table.
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmSelectLocal.h"
#include "Tests/Game/Ui/Game/GmSelectRecorder.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <map>
#include <string>
#include <vector>

namespace GmViewSelectTestLocal {

using namespace GmSelectRecorder;

// Each test gets a fresh World, and the recorder namespace reaches it through the pointer w. Tests
// set up agents and switches in m_world, call the selection code and compare m_world.calls, a list
// of text entries in the order they happened. An entry such as "37 20 0" is message 37 about agent
// 20 with call flag 0. In the expected texts SELF is agent 10, TARGET 20, PARTNER 30 and HENCHMAN
// 40.
class GmViewSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_world = World();
        w = &m_world;
        // The own character is a living character of allegiance 1 and player number 1. The Agent
        // fields are kind, allegiance, dead and player number, with 0 for an agent that is no
        // player.
        m_world.agents[SELF] = {CHAR, 1, false, 1};
        InstallRecorders();
        // The first argument gives the bits to set and the second the bits to clear, so this
        // empties the view state. The state and the attempt counter live outside World, so a new
        // World alone would let them leak from one test into the next.
        GmViewSetStateBits(0, ~0u);
        GmViewSetActionAttempts(0.0f);
    }
    // Undoes what a test left behind, even when an ASSERT ended it early. The mouse test replaces
    // entries in the selection table without putting them back itself and relies on this reset. w
    // is cleared last because it points into the fixture, which is about to be destroyed.
    void TearDown() override {
        GmSelectProcsReset();
        GmViewSetStateBits(0, ~0u);
        GmViewSetActionAttempts(0.0f);
        w = nullptr;
    }
    // Returns the offered action codes in menu order. The buffer has room for CORE_ACTIONS codes,
    // and just the first n, the count returned by the builder, are copied.
    std::vector<uint32_t> List(uint32_t agent) {
        uint32_t codes[CORE_ACTIONS];
        const unsigned n = GmCoreActionBuildList(agent, codes);
        return std::vector<uint32_t>(codes, codes + n);
    }
    World m_world;
};

// ---- the action lists ------------------------------------------------------------------------
struct ListCase {
    const char* what;
    Agent target;
    // Nonzero stands for a game map and 0 for an outpost.
    uint32_t gameMap;
    bool equipped, class4;
    // The order matters: the comparison is exact, so the first code is the expected default and
    // the last is the call.
    std::vector<uint32_t> codes;
};

// Rows differ in one or two conditions so that each shows what adds or removes a code. Taking away
// the equipment turns {24, 25, 3} into {25, 3}, and so does the target's death. Allegiance 6 gets
// 26 in a game map without class flag 4, while allegiance 1 gets 26 in an outpost with that flag.
// Code 28 appears for players of allegiance 1 or 4 but not for the hostile one.
TEST_F(GmViewSelectTest, ActionListsFollowTheTargetDefaultFirstCallLast) {
    const ListCase cases[] = {
        {"hostile, equipped", {CHAR, 3, false, 0}, 1, true, false, {24, 25, 3}},
        {"hostile player never offers 4", {CHAR, 3, false, 7}, 1, true, false, {24, 25, 3}},
        {"hostile, not equipped", {CHAR, 3, false, 0}, 1, false, false, {25, 3}},
        {"allegiance 2, equipped", {CHAR, 2, false, 0}, 1, true, false, {24, 25, 3}},
        {"ally player in a game map", {CHAR, 1, false, 7}, 1, true, true, {25, 28, 3}},
        {"ally with class flag 4 in an outpost", {CHAR, 1, false, 0}, 0, true, true, {26, 25, 3}},
        {"ally player, class flag 4, outpost", {CHAR, 4, false, 7}, 0, true, true, {26, 25, 28, 3}},
        {"ally without class flag 4 in an outpost", {CHAR, 5, false, 0}, 0, true, false, {25, 3}},
        {"allegiance 6", {CHAR, 6, false, 0}, 1, true, false, {26, 25, 3}},
        {"dead hostile", {CHAR, 3, true, 0}, 1, true, false, {25, 3}},
        {"allegiance 7: no default", {CHAR, 7, false, 0}, 1, true, false, {25, 3}},
        {"gadget", {GADGET, 0, false, 0}, 1, true, false, {29, 25, 3}},
        {"item", {ITEM, 0, false, 0}, 1, true, false, {27, 25, 3}},
        {"other agent", {OTHER, 0, false, 0}, 1, true, false, {25, 3}},
    };
    for (const ListCase& c : cases) {
        // Names the row in a failure message, since every row fails at the same EXPECT line.
        SCOPED_TRACE(c.what);
        m_world.agents[TARGET] = c.target;
        m_world.gameMap = c.gameMap;
        m_world.equipped = c.equipped;
        m_world.class4 = c.class4;
        EXPECT_EQ(List(TARGET), c.codes);
    }
}

// The conditions build on each other. First the own character is alive and is its own target, then
// it is dead and even a living foe offers nothing but the call, and finally the observer switch is
// added and removes the call too.
TEST_F(GmViewSelectTest, OnlyTheCallForSelfOrWhileDeadAndNothingForObservers) {
    m_world.agents[TARGET] = {CHAR, 3, false, 0};
    EXPECT_EQ(List(SELF), std::vector<uint32_t>{CORE_ACTION_CALL});
    m_world.agents[SELF].dead = true;
    EXPECT_EQ(List(TARGET), std::vector<uint32_t>{CORE_ACTION_CALL});
    EXPECT_EQ(List(SELF), std::vector<uint32_t>{CORE_ACTION_CALL});
    m_world.observer = true;
    EXPECT_TRUE(List(TARGET).empty());
    EXPECT_TRUE(List(99).empty()); // not an agent
}

TEST_F(GmViewSelectTest, LabelsSayWhatTheWalkIsFor) {
    m_world.agents[TARGET] = {CHAR, 1, false, 0};
    // PARTNER and HENCHMAN serve here as two more agent ids. One is a dead foe and the other an
    // item, the two kinds of target that 25 walks to, while TARGET is a living character that it
    // talks to.
    m_world.agents[PARTNER] = {CHAR, 3, true, 0};
    m_world.agents[HENCHMAN] = {ITEM, 0, false, 0};
    EXPECT_EQ(GmCoreActionGetLabel(25, TARGET), 38890u);
    EXPECT_EQ(GmCoreActionGetLabel(25, PARTNER), 38891u);
    EXPECT_EQ(GmCoreActionGetLabel(25, HENCHMAN), 38891u);
    // A label can be asked for without the action being on offer: TARGET is an ally here, and
    // neither 24 nor 29 would be in its list.
    EXPECT_EQ(GmCoreActionGetLabel(24, TARGET), 38887u);
    EXPECT_EQ(GmCoreActionGetLabel(29, TARGET), 38895u);
    EXPECT_EQ(GmCoreActionGetLabel(CORE_ACTION_CALL, TARGET), GM_CORE_ACTION_TEXT_CALL);
}

// ---- performing ------------------------------------------------------------------------------
struct PerformCase {
    const char* what;
    uint32_t code;
    Agent target;
    uint32_t gameMap;
    // callKey is the held call key, which shows up as the last number of messages that carry a
    // call flag. noControlled leaves the player without a character.
    bool callKey, blocked, noControlled;
    std::vector<std::string> calls;
};

// Performs each code directly, without the selection rules. Code 25 splits by target: a living
// character gets message 50, while a dead one or an item gets a walk, followed by a call of kind 3
// if the key is held. The plain call sends kind 10 for a living target and 0 for a dead one. Being
// blocked stops 50 and 80 but not the attack 37.
TEST_F(GmViewSelectTest, PerformingSendsTheActionsGameMessage) {
    const PerformCase cases[] = {
        {"attack in a game map", 24, {CHAR, 3, false, 0}, 1, false, false, false, {"37 20 0"}},
        {"attack with the call key", 24, {CHAR, 3, false, 0}, 1, true, false, false, {"37 20 1"}},
        {"no attack in an outpost", 24, {CHAR, 3, false, 0}, 0, false, false, false, {}},
        {"talk to a living character", 25, {CHAR, 1, false, 0}, 1, true, false, false, {"50 20"}},
        {"walk to a dead one, with a call", 25, {CHAR, 3, true, 0}, 1, true, false, false, {"walkTo 20", "call 3 20"}},
        {"walk to an item", 25, {ITEM, 0, false, 0}, 1, false, false, false, {"walkTo 20"}},
        {"56", 26, {CHAR, 6, false, 0}, 1, false, false, false, {"56 20 0"}},
        {"62", 27, {ITEM, 0, false, 0}, 1, true, false, false, {"62 20 1"}},
        {"80", 29, {GADGET, 0, false, 0}, 1, false, false, false, {"80 20 0"}},
        {"4 is a UI message", 28, {CHAR, 1, false, 7}, 1, false, false, false, {"ui 416 20"}},
        {"blocked: no 50", 25, {CHAR, 1, false, 0}, 1, false, true, false, {}},
        {"blocked: no 80", 29, {GADGET, 0, false, 0}, 1, false, true, false, {}},
        {"blocked attacks still go", 24, {CHAR, 3, false, 0}, 1, false, true, false, {"37 20 0"}},
        {"no character: nothing sent", 26, {CHAR, 6, false, 0}, 1, false, false, true, {}},
        {"call on a living one", CORE_ACTION_CALL, {CHAR, 3, false, 0}, 1, false, false, false, {"call 10 20"}},
        {"call on a dead one", CORE_ACTION_CALL, {CHAR, 3, true, 0}, 1, false, false, false, {"call 0 20"}},
        {"codes outside the menu", 5, {CHAR, 3, false, 0}, 1, true, false, false, {}},
    };
    for (const PerformCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_world.agents[TARGET] = c.target;
        m_world.gameMap = c.gameMap;
        m_world.callKey = c.callKey;
        m_world.blocked = c.blocked;
        // Agent id 0 means that no character is controlled.
        m_world.controlled = c.noControlled ? 0 : SELF;
        // The world is shared by the rows, so the entries of the row before must go or they would
        // be compared again.
        m_world.calls.clear();
        GmCoreActionPerform(c.code, TARGET);
        std::vector<std::string> expected = c.calls;
        // The "ui 416" text in the table just marks the row. It is replaced by an entry built from
        // the constant, so the test follows the constant's value.
        for (std::string& s : expected)
            if (s.rfind("ui 416", 0) == 0)
                s = Str("ui", GM_UI_MSG_AGENT_TRADE_OFFER, TARGET);
        EXPECT_EQ(m_world.calls, expected);
    }
}

// The index 0 passed here is the world action that GmCoreActionPerform knows as code 24. The third
// argument is the double-click flag, and it forces the call flag to 0 although the call key is
// held. Since the target was picked automatically, the attack is followed by "manual 20", which
// makes it the player's own choice.
TEST_F(GmViewSelectTest, AnAttackOnTheAutomaticTargetFixesItAndADoubleClickSendsNoCall) {
    m_world.agents[TARGET] = {CHAR, 3, false, 0};
    m_world.autoTarget = TARGET;
    m_world.callKey = true;
    GmCoreActionPerformWorld(0, TARGET, true);
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"37 20 0", "manual 20"}));
}

// ---- selection -------------------------------------------------------------------------------
struct SelectCase {
    const char* what;
    // Bit 1 marks a double click, bit 2 a selection by mouse and bit 4 one that must not act. A
    // double click therefore has 3, a single click 2 and a key selection 0.
    uint32_t flags;
    uint32_t stateBits;
    Agent target;
    bool selfDead, observer;
    std::vector<std::string> calls;
};

// The expected order is the manual target, the watch message, the camera's notice of the
// selection, its notice of the interaction and then the action. The camera entries come with mouse
// selections and not with keys. A single click is enough to attack or to open a gadget, but a
// friend is talked to on a double click. Whatever stops the action also removes "camInteract"
// while "camSelect" stays.
TEST_F(GmViewSelectTest, ASelectionTargetsWatchesAndActsByTheRules) {
    const SelectCase cases[] = {
        {"click on a hostile attacks", 2, 0, {CHAR, 3, false, 0}, false, false,
         {"manual 20", "camSelect", "camInteract", "37 20 0"}},
        {"click on a friend only targets", 2, 0, {CHAR, 1, false, 0}, false, false, {"manual 20", "camSelect"}},
        {"click on allegiance 5 only targets", 2, 0, {CHAR, 5, false, 0}, false, false, {"manual 20", "camSelect"}},
        {"double click on a friend talks", 3, 0, {CHAR, 1, false, 0}, false, false,
         {"manual 20", "camSelect", "camInteract", "50 20"}},
        {"key selection acts", 0, 0, {CHAR, 2, false, 0}, false, false, {"manual 20", "37 20 0"}},
        {"clicks only select (pref 21 off)", 2, GM_VIEW_CLICK_SELECTS_ONLY, {CHAR, 3, false, 0}, false, false,
         {"manual 20", "camSelect"}},
        {"pref 21 off, double click acts", 3, GM_VIEW_CLICK_SELECTS_ONLY, {CHAR, 3, false, 0}, false, false,
         {"manual 20", "camSelect", "camInteract", "37 20 0"}},
        {"pref 21 off, keys act", 0, GM_VIEW_CLICK_SELECTS_ONLY, {ITEM, 0, false, 0}, false, false,
         {"manual 20", "62 20 0"}},
        {"targeting modifier never acts nor watches", 3, GM_VIEW_PLAIN_TARGETING, {CHAR, 3, false, 9}, false, false,
         {"manual 20", "camSelect"}},
        {"dead: only the watch of a party member", 3, 0, {CHAR, 1, false, 9}, true, false,
         {"manual 20", "67 9", "camSelect"}},
        {"observers watch and never act", 3, 0, {CHAR, 3, false, 9}, false, true, {"manual 20", "67 9", "camSelect"}},
        {"no interact: only targets", 4, 0, {GADGET, 0, false, 0}, false, false, {"manual 20"}},
        {"a gadget is opened on a click", 2, 0, {GADGET, 0, false, 0}, false, false,
         {"manual 20", "camSelect", "camInteract", "80 20 0"}},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_world.agents[TARGET] = c.target;
        m_world.agents[SELF].dead = c.selfDead;
        m_world.observer = c.observer;
        // Player 9 can be watched just in the rows with a dead own character or an observer, so
        // the other rows expect no message 67.
        m_world.watchablePlayers = {};
        if (c.selfDead || c.observer)
            m_world.watchablePlayers = {9};
        m_world.calls.clear();
        // Passing the complement as the clear mask makes the state exactly the row's bits, with
        // nothing left from the row before.
        GmViewSetStateBits(c.stateBits, ~c.stateBits);
        const UiMsgGameSelect select = {c.flags, TARGET};
        // The message counts as handled even when the agent is targeted and nothing else happens.
        EXPECT_TRUE(GmViewSelectOnUiMessage(0, UI_MSG_GAME_SELECT_AGENT, &select));
        EXPECT_EQ(m_world.calls, c.calls);
    }
}

TEST_F(GmViewSelectTest, TheCallFlagGoesWithDoubleClicksAndKeysButNeverWithASingleClick) {
    // The selection hands the action its single-click flag as the double-click argument:
    // the call rides along on what the player meant (a double click, a key), not on the
    // click that picked the foe.
    const struct {
        const char* what;
        uint32_t flags;
        bool callKey;
        Agent target;
        std::vector<std::string> calls;
    } cases[] = {
        {"single click, call key held", 2, true, {CHAR, 3, false, 0}, {"37 20 0"}},
        {"double click, call key held", 3, true, {CHAR, 3, false, 0}, {"37 20 1"}},
        {"key, call key held", 0, true, {CHAR, 3, false, 0}, {"37 20 1"}},
        {"double click, no call key", 3, false, {CHAR, 3, false, 0}, {"37 20 0"}},
        {"double click on an item, call key held", 3, true, {ITEM, 0, false, 0}, {"62 20 1"}},
        {"double click on a friend talks (50 has no call flag)", 3, true, {CHAR, 1, false, 0}, {"50 20"}},
        {"double click on a dead one walks and calls", 3, true, {CHAR, 3, true, 0}, {"walkTo 20", "call 3 20"}},
        {"single click on a dead one walks without a call", 2, true, {CHAR, 3, true, 0}, {"walkTo 20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_world.agents[TARGET] = c.target;
        m_world.callKey = c.callKey;
        m_world.calls.clear();
        // Calling this directly skips the message handler, which is what records "manual 20" and
        // "camSelect", so the expected lists hold neither.
        GmViewSelectAgent(TARGET, false, c.flags);
        std::vector<std::string> acted;
        // Drops the camera entries, which depend on mouse or key and are covered by the test
        // above. The prefix is "cam", so the "call 3 20" entries are kept.
        for (const std::string& call : m_world.calls)
            if (call.rfind("cam", 0) != 0)
                acted.push_back(call);
        EXPECT_EQ(acted, c.calls);
    }
}

// The player message carries the number 9, which has to be turned into agent 30 for targeting,
// while the watch message 67 keeps the player number. HENCHMAN has no player number and is watched
// by agent id with message 65. FLAG_NO_INTERACT keeps both selections from acting, which leaves
// just these entries to compare.
TEST_F(GmViewSelectTest, APlayerIsSelectedThroughItsAgentAndWatchedByNumber) {
    m_world.agents[PARTNER] = {CHAR, 1, false, 9};
    m_world.watchablePlayers = {9};
    const UiMsgGameSelect select = {UiMsgGameSelect::FLAG_NO_INTERACT, 9};
    GmViewSelectOnUiMessage(0, UI_MSG_GAME_SELECT_PLAYER, &select);
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"manual 30", "67 9"}));
    m_world.calls.clear();
    m_world.watchablePlayers = {};
    m_world.watchableAgents = {HENCHMAN};
    m_world.agents[HENCHMAN] = {CHAR, 1, false, 0};
    const UiMsgGameSelect agent = {UiMsgGameSelect::FLAG_NO_INTERACT, HENCHMAN};
    GmViewSelectOnUiMessage(0, UI_MSG_GAME_SELECT_AGENT, &agent);
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"manual 40", "65 40"}));
}

// With the call key held and no action possible, the selection falls back to the party call, whose
// kind depends on the target: 10 for the living one in the first row, 0 for the dead one in the
// second. The third row has no character either, but its flags are a single click, so nothing is
// sent.
TEST_F(GmViewSelectTest, WithoutAnActionTheCallKeyCallsTheParty) {
    struct Case {
        uint32_t flags;
        bool targetDead;
        uint32_t controlled;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, false, 0, {"call 10 20"}},  // no character: no action, the call
        {3, true, SELF, {"call 0 20"}}, // while dead: no action; the dead target's call
        {2, false, 0, {}},              // a single click never calls
    };
    m_world.callKey = true;
    for (const Case& c : cases) {
        m_world.agents[TARGET] = {CHAR, 3, c.targetDead, 0};
        m_world.controlled = c.controlled;
        m_world.agents[SELF].dead = c.controlled != 0; // a dead character acts on nobody
        m_world.calls.clear();
        GmViewSelectAgent(TARGET, false, c.flags);
        EXPECT_EQ(m_world.calls, c.calls) << c.flags;
    }
}

// The second argument asks for an interaction, which replaces the target's default by action 25.
// The living foe gets 50 instead of the attack 37, and the item is walked to instead of getting
// 62.
TEST_F(GmViewSelectTest, AnInteractionRequestWalksUpToTheAgent) {
    m_world.agents[TARGET] = {CHAR, 3, false, 0};
    GmViewSelectAgent(TARGET, true, 0);
    m_world.agents[TARGET] = {ITEM, 0, false, 0};
    GmViewSelectAgent(TARGET, true, 0);
    m_world.agents[TARGET] = {CHAR, 1, false, 7};
    GmViewSelectAgent(TARGET, true, 0); // talking stays talking
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"50 20", "walkTo 20", "50 20"}));
    EXPECT_EQ(GmViewGetActionAttempts(), 0.0f); // walking up is no idle attack
}

// The first mission that teaches targeting, and one that does not.
uint32_t MissionWhere(bool teaches) {
    for (uint32_t m = 0; m < MISSIONS; ++m) {
        const ConstMissionClientData* row = ConstMissionGetClientData(m);
        if (!row)
            continue;
        // A mission teaches targeting if it lies in region 7 or 11 and does not have flag 0x40000.
        const bool t = (row->region == 7 || row->region == 11) && !(row->flags & 0x40000);
        if (t == teaches)
            return m;
    }
    return MISSIONS;
}

// Every selection here is a key selection of a foe and counts as one attempt. The hint comes with
// the fifth, which sets the counter back to 0, so ten attacks give hints at the fifth and the
// tenth.
TEST_F(GmViewSelectTest, FiveIdleAttacksInATeachingMissionShowTheHintOncePerFive) {
    m_world.mission = MissionWhere(true);
    // MISSIONS means that the lookup found nothing. Going on with it would test a mission that
    // does not exist.
    ASSERT_LT(m_world.mission, MISSIONS);
    m_world.agents[TARGET] = {CHAR, 3, false, 0};
    for (int i = 0; i < 10; ++i)
        GmViewSelectAgent(TARGET, false, 0);
    unsigned hints = 0;
    for (const std::string& s : m_world.calls)
        hints += s == Str("hint", GM_HINT_ACTION_ATTEMPTS_MS, 18);
    EXPECT_EQ(hints, 2u);
    // Hidden by the layout: the counter still starts again, nothing is shown.
    m_world.calls.clear();
    // The counter is at 0 after the ten attacks above, so the next five reach the limit exactly
    // once.
    m_world.hintHidden = true;
    for (int i = 0; i < 5; ++i)
        GmViewSelectAgent(TARGET, false, 0);
    EXPECT_EQ(GmViewGetActionAttempts(), 0.0f);
    for (const std::string& s : m_world.calls)
        EXPECT_NE(s.rfind("hint", 0), 0u);
    // Elsewhere attempts are not counted.
    m_world.mission = MissionWhere(false);
    GmViewSelectAgent(TARGET, false, 0);
    EXPECT_EQ(GmViewGetActionAttempts(), 0.0f);
}

// ---- party slots -----------------------------------------------------------------------------
TEST_F(GmViewSelectTest, PartySlotsTargetWithoutActing) {
    // The first number of a slot tells how to read the second: 0 for a player number, 1 for an
    // agent id.
    m_world.slots = {{0, 9}, {1, HENCHMAN}};
    // Slots are announced and not selected directly: "b2" carries a player number and "b1" an
    // agent id. The 4 in both is the flag that forbids an interaction. Slot 2 lies past the end of
    // the party and announces nothing.
    GmViewSelectPartySlot(0);
    GmViewSelectPartySlot(1);
    GmViewSelectPartySlot(2);
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"b2 4 9", "b1 4 40"}));
}

// Each step starts from the current manual target. Forward from PARTNER, player 55 is passed over
// because no agent has that number, and HENCHMAN is announced. Forward from HENCHMAN wraps to
// player 1, and backward from SELF wraps to HENCHMAN. Without a target, going forward starts at
// the first slot.
TEST_F(GmViewSelectTest, CyclingWalksThePartyWithWrapAroundAndSkipsWhatItCannotResolve) {
    LogCapture log;
    m_world.agents[PARTNER] = {CHAR, 1, false, 9};
    m_world.agents[HENCHMAN] = {CHAR, 1, false, 0};
    m_world.slots = {{0, 1}, {0, 9}, {0, 55}, {1, HENCHMAN}}; // player 55 has no agent
    struct Step {
        uint32_t manual;
        bool forward;
        const char* announced;
    };
    const Step steps[] = {
        {SELF, true, "b2 4 9"},   {PARTNER, true, "b1 4 40"}, {HENCHMAN, true, "b2 4 1"},
        {SELF, false, "b1 4 40"}, {PARTNER, false, "b2 4 1"}, {0, true, "b2 4 1"},
    };
    for (const Step& s : steps) {
        m_world.manual = s.manual;
        m_world.calls.clear();
        GmViewCyclePartyTarget(s.forward);
        EXPECT_EQ(m_world.calls, std::vector<std::string>{s.announced}) << s.manual << " " << s.forward;
    }
    bool logged = false;
    // The lines of all steps are searched together, so it is enough that one of them reported a
    // slot.
    for (const std::string& line : g_logged)
        logged = logged || line.find("slot") != std::string::npos;
    EXPECT_TRUE(logged);
}

// ---- the click on the view -------------------------------------------------------------------
struct ClickCase {
    const char* what;
    // picked is the agent that the recorder reports under the pointer, with 0 for bare ground.
    // flag is the mouse message's own flag, where 1 means a double click.
    uint32_t picked, flag, stateBits, mission;
    bool observer, cinematic;
    std::vector<std::string> calls;
};

// Closing the NPC window and dropping the focus come before the pick and happen in every row, even
// if the click leads to nothing. An agent is announced with flags 2 for a single click and 3 for a
// double click, the values the selection message expects. Ground leads to a walk unless one of
// five conditions forbids it: observer, cinematic, targeting modifier, the no-click-move bit or
// the special mission.
TEST_F(GmViewSelectTest, AClickAnnouncesTheAgentUnderThePointerOrWalksThere) {
    const std::string pickPlayer = Str("pick", GM_HOVER_FILTER_PLAYER);
    const std::string pickObserver = Str("pick", GM_HOVER_FILTER_OBSERVER);
    const ClickCase cases[] = {
        {"single click on an agent", TARGET, 0, 0, 1, false, false, {"closeNpc", "dropFocus", pickPlayer, "b1 2 20"}},
        {"double click on an agent", TARGET, 1, 0, 1, false, false, {"closeNpc", "dropFocus", pickPlayer, "b1 3 20"}},
        {"observer picks its own way", TARGET, 0, 0, 1, true, false,
         {"closeNpc", "dropFocus", pickObserver, "b1 2 20"}},
        {"ground: walk", 0, 0, 0, 1, false, false, {"closeNpc", "dropFocus", pickPlayer, "camInteract", "walkPoint"}},
        {"ground, observer", 0, 0, 0, 1, true, false, {"closeNpc", "dropFocus", pickObserver}},
        {"ground, cinematic", 0, 0, 0, 1, false, true, {"closeNpc", "dropFocus", pickPlayer}},
        {"ground, targeting modifier", 0, 0, GM_VIEW_PLAIN_TARGETING, 1, false, false,
         {"closeNpc", "dropFocus", pickPlayer}},
        {"ground, no click-to-move", 0, 0, GM_VIEW_NO_CLICK_MOVE, 1, false, false,
         {"closeNpc", "dropFocus", pickPlayer}},
        {"ground in the mission without it", 0, 0, 0, GM_MISSION_NO_CLICK_MOVE, false, false,
         {"closeNpc", "dropFocus", pickPlayer}},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_world.agents[TARGET] = {CHAR, 3, false, 0};
        m_world.picked = c.picked;
        m_world.observer = c.observer;
        m_world.cinematic = c.cinematic;
        m_world.mission = c.mission;
        m_world.calls.clear();
        GmViewSetStateBits(c.stateBits, ~c.stateBits);
        FrameMsgMouse mouse = {};
        mouse.flag = c.flag;
        EXPECT_TRUE(GmViewSelectClick(0, &mouse));
        EXPECT_EQ(m_world.calls, c.calls);
    }
    // Another button is refused before anything happens: the result is false, and not even the
    // window is closed or the focus dropped.
    FrameMsgMouse right = {};
    right.button = 1;
    m_world.calls.clear();
    EXPECT_FALSE(GmViewSelectClick(0, &right));
    EXPECT_TRUE(m_world.calls.empty());
}

// ---- the key commands ------------------------------------------------------------------------
struct KeyCase {
    const char* what;
    // manual is the target held when the key is pressed, with 0 for none.
    uint32_t key, modifiers, manual;
    bool observer, cinematic;
    std::vector<std::string> calls;
};

// Keys 128 and 204 differ like a plain selection and an interaction request: 37 against 50 on the
// same foe. Key 151 selects slot 1, which holds player 9, while 200 means slot 10 and this party
// has three entries. Modifier bit 0x4 turns the cycling direction of 202 and 203 around. Key 159
// announces the first entry by agent id, "b1 4 10", although the slot itself holds player number
// 1.
TEST_F(GmViewSelectTest, KeyCommandsActOnTheTargetAndTheParty) {
    m_world.agents[TARGET] = {CHAR, 3, false, 0};
    m_world.agents[PARTNER] = {CHAR, 1, false, 9};
    m_world.agents[HENCHMAN] = {CHAR, 1, false, 0};
    m_world.slots = {{0, 1}, {0, 9}, {1, HENCHMAN}};
    const KeyCase cases[] = {
        {"128 acts on the target", 128, 0, TARGET, false, false, {"37 20 0"}},
        {"204 walks up to it", 204, 0, TARGET, false, false, {"50 20"}},
        {"128 without a target", 128, 0, 0, false, false, {}},
        {"observers never act", 128, 0, TARGET, true, false, {}},
        {"keys in a cinematic are ignored", 128, 0, TARGET, false, true, {}},
        {"302 with a target only clears it", 302, 0, TARGET, false, false, {"manual 0"}},
        {"160 targets the own character", 160, 0, 0, false, false, {"manual 10"}},
        {"227 clears the target", 227, 0, TARGET, false, false, {"manual 0"}},
        {"151 selects party slot 1", 151, 0, 0, false, false, {"b2 4 9"}},
        {"200 selects party slot 10", 200, 0, 0, false, false, {}},
        {"202 forward", 202, 0, PARTNER, false, false, {"b1 4 40"}},
        {"202 with bit 2 backward", 202, 0x4, PARTNER, false, false, {"b2 4 1"}},
        {"203 backward", 203, 0, PARTNER, false, false, {"b2 4 1"}},
        {"203 with bit 2 forward", 203, 0x4, PARTNER, false, false, {"b1 4 40"}},
        {"159 the party's first entry", 159, 0, 0, false, false, {"b1 4 10"}},
        {"keys without a row", 299, 0, TARGET, false, false, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_world.manual = c.manual;
        m_world.observer = c.observer;
        m_world.cinematic = c.cinematic;
        m_world.calls.clear();
        const FrameMsgKey key = {c.key, 0, c.modifiers};
        // The observer state is passed as an argument here besides being set in the world, and the
        // two must agree.
        GmViewKeyPressed(0, &key, c.observer);
        EXPECT_EQ(m_world.calls, c.calls);
    }
}

TEST_F(GmViewSelectTest, TheTargetingModifierHoldsFromPressToRelease) {
    m_world.agents[TARGET] = {CHAR, 3, false, 7};
    // Player 7 can be watched from the start, so the missing "67 7" in the first comparison is due
    // to the modifier alone.
    m_world.watchablePlayers = {7};
    const FrameMsgKey key = {208, 0, 0};
    GmViewKeyPressed(0, &key, false);
    EXPECT_TRUE(GmViewGetState() & GM_VIEW_PLAIN_TARGETING);
    const UiMsgGameSelect select = {UiMsgGameSelect::FLAG_DUE_TO_CLICK | UiMsgGameSelect::FLAG_DBL_CLICK, TARGET};
    // The same double click is sent while the key is down and again after its release. The second
    // time, the watch message, the camera's interaction notice and the attack all come back.
    GmViewSelectOnUiMessage(0, UI_MSG_GAME_SELECT_AGENT, &select);
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"manual 20", "camSelect"}));
    GmViewKeyReleased(0, &key, false);
    EXPECT_FALSE(GmViewGetState() & GM_VIEW_PLAIN_TARGETING);
    m_world.calls.clear();
    GmViewSelectOnUiMessage(0, UI_MSG_GAME_SELECT_AGENT, &select);
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"manual 20", "67 7", "camSelect", "camInteract", "37 20 0"}));
}

// ---- the mouse -------------------------------------------------------------------------------
TEST_F(GmViewSelectTest, TheLookButtonsCaptureTheMouseUntilReleased) {
    struct Case {
        uint32_t button, held;
        bool cinematic;
        const char* calls;
    };
    const Case cases[] = {
        {1, 0x2, false, "capture 1;look 1;capture 0;"},
        {2, 0x4, false, "capture 1;look 2;capture 0;"},
        {1, 0x6, false, "capture 0;"}, // the right button is looking already
        {2, 0x6, false, "capture 0;"},
        {1, 0x2, true, "capture 0;"}, // a cinematic ignores the press, not the release
        {0, 0x1, false, "pick;"},
    };
    // Static because the replacements below are lambdas without captures, which can use a static
    // variable but not a local one.
    static std::string s_capture;
    GmViewFrameProcs* frame = GmViewGetFrameProcs();
    // The frame table is copied here and put back by hand at the end of the test, so the loop must
    // not return early.
    const GmViewFrameProcs saved = *frame;
    frame->camRequest = [](uint32_t mode, uint32_t value) {
        if (mode == GM_CAM_MODE_MOUSE_CAPTURE)
            s_capture += "capture " + std::to_string(value) + ";";
    };
    GmSelectGetProcs()->pick = [](uint32_t, const float*) {
        s_capture += "pick;";
        return 0u;
    };
    // The pick above returns 0, which means ground, so the left click may go on to walk. This
    // swallows the walk and leaves the pick as the row's one entry.
    GmSelectGetProcs()->walkToPoint = [](const float*) {};
    GmSelectGetProcs()->beginMouseLook = [](uint32_t button) { s_capture += "look " + std::to_string(button) + ";"; };
    for (const Case& c : cases) {
        s_capture.clear();
        m_world.cinematic = c.cinematic;
        FrameMsgMouse press = {};
        press.button = c.button;
        press.buttonState = c.held;
        // A press during a cinematic is reported as not handled.
        EXPECT_EQ(GmViewMouseInput(0, FRAME_MSG_MOUSE_DOWN, &press), !c.cinematic);
        // The left button gets no release, since its row is about the click alone.
        if (c.button)
            GmViewMouseInput(0, FRAME_MSG_MOUSE_UP, &press);
        EXPECT_EQ(s_capture, c.calls) << c.button << " " << c.held;
    }
    *frame = saved;
}

// The answer function decides whether an item is offered. Item 3 is refused by it, and
// GM_START_MENU_ITEMS is one past the last valid item, so neither sends anything. Item 12 is
// offered and sends its UI message.
TEST_F(GmViewSelectTest, AStartMenuItemNotOfferedDoesNothing) {
    GmStartMenuItemSetAnswer([](uint32_t item) { return item != 3; });
    GmViewActivateStartMenuItem(0, 3);
    GmViewActivateStartMenuItem(0, GM_START_MENU_ITEMS);
    EXPECT_TRUE(m_world.calls.empty());
    GmViewActivateStartMenuItem(0, 12);
    EXPECT_EQ(m_world.calls, std::vector<std::string>{Str("ui", 0x1000016d, 12)});
    // Removes the answer function, which would otherwise stay for later tests. Item 3 then works,
    // which shows that the refusal above came from the answer and not from the item.
    GmStartMenuItemSetAnswer(nullptr);
    m_world.calls.clear();
    GmViewActivateStartMenuItem(0, 3);
    EXPECT_EQ(m_world.calls, std::vector<std::string>{Str("ui", 0x1000016c, 3)});
}

} // namespace GmViewSelectTestLocal
