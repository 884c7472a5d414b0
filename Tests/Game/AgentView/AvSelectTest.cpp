// Selection: the automatic target's choice (reach, the reference point's back, the
// hysteresis), the marks and messages of manual and automatic targets, the remembered
// target, the recomputation every second frame and the selection kept while disabled.
#include "Tests/Game/AgentView/AvSelectionListener.h"
#include "Tests/Game/AgentView/AvTestSupport.h"

namespace AvSelectTestLocal {

using IAgentView::CAgentView;

constexpr uint32_t kFriend = 1;
constexpr uint32_t kHostile = 3;
constexpr uint32_t kNeutral = 6; // the nearby targets' characters

class AvSelectTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        TargetingScene();
        AvSelectionListen();
        Selections().clear();
        CharCliSetSendObserver(ObserveSelection);
    }
    void TearDown() override {
        CharCliSetSendObserver(nullptr);
        AvTest::TearDown();
    }
    // The selection requests (192) the character client sent {target, secondary}.
    static std::vector<std::array<uint32_t, 2>>& Selections() {
        static std::vector<std::array<uint32_t, 2>> s_sent;
        return s_sent;
    }
    static void ObserveSelection(uint32_t bytes, const void* record) {
        uint32_t words[3];
        if (bytes != sizeof(words))
            return;
        memcpy(words, record, sizeof(words));
        if (words[0] == 192)
            Selections().push_back({words[1], words[2]});
    }
    // A character view of the allegiance standing at (x, y).
    static CAgentView* Char(AgentId agent, uint32_t allegiance, float x, float y) {
        AddAgent(agent, x, y);
        return View(agent, allegiance);
    }
    // A new character view of an agent that exists.
    static CAgentView* View(AgentId agent, uint32_t allegiance) {
        AvCharCreate(agent, 0);
        IAgentView::CCharView* view = AvCharFind(agent);
        EXPECT_TRUE(view);
        if (view)
            view->m_allegiance = (uint8_t)allegiance;
        return view;
    }
    static std::vector<std::array<uint32_t, 2>> Sent() { return Selections(); }
    static void Forget() {
        Selections().clear();
        AvSelections().clear();
    }
};

// The score of a hostile straight behind the reference point falls with its distance
// and is 0 from 168 units on: beyond it the hostile is never chosen, and nearer it
// still loses to one at the side that is nearer.
TEST_F(AvSelectTest, AHostileBehindIsChosenByNearnessAloneAndNeverBeyond168Units) {
    struct Case {
        float behind;
        bool chosen;
    } cases[] = {{100, true}, {167, true}, {169, false}, {1000, false}};
    AgentId agent = 10;
    for (const Case& c : cases) {
        Char(++agent, kHostile, -c.behind, 0);
        AvSelectSetAutoModeA(true);
        EXPECT_EQ(AvSelectGetAutoTarget(), c.chosen ? agent : 0u) << c.behind;
        AvSelectSetAutoModeA(false);
        AvCharDestroy(agent);
    }
    // Behind at 100 (near 0.405) against one at the side at 90 (near 0.464): the nearer wins.
    Char(2, kHostile, -100, 0);
    Char(3, kHostile, 0, 90);
    AvSelectSetAutoModeA(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 3u);
}

TEST_F(AvSelectTest, WithoutALivingHostileWithinReachTheAutomaticTargetIsNoneOrTheNearbyOne) {
    Char(2, kHostile, 1260, 0); // beyond 1,250
    Char(3, kFriend, 50, 0);    // never a hostile target
    Char(4, kNeutral, 150, 0);
    AvSelectSetAutoModeA(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    AvSelectSetAutoModeB(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 4u) << "the nearby mode takes over";
    Char(5, kHostile, 1200, 0);
    AvSelectUpdateAutoTarget();
    EXPECT_EQ(AvSelectGetAutoTarget(), 5u) << "a hostile in reach comes first";
    EXPECT_EQ(AvSelectGetTarget(), 5u);
}

// Two hostiles straight ahead beyond 168 units score (12499.997 - d) / 12499.997 / 1.2.
// The one at 1245 became the automatic target just now; the other scores more by a
// ratio. The favour is 10 % at the change and runs down with the 0.2 s of stickiness.
TEST_F(AvSelectTest, TheCurrentAutomaticTargetKeepsItAgainstUpToTenPercentMoreWhileTheStickinessLasts) {
    struct Case {
        float ratio;
        float runDown; // seconds after the change
        bool kept;
    } cases[] = {{1.05f, 0.0f, true}, {1.09f, 0.0f, true}, {1.05f, 0.25f, false},
                 {1.09f, 0.1f, false}, {1.03f, 0.1f, true}};
    AgentId agent = 10;
    for (const Case& c : cases) {
        const AgentId current = ++agent, candidate = ++agent;
        Char(current, kHostile, 1245, 0);
        AvSelectSetAutoModeA(true);
        ASSERT_EQ(AvSelectGetAutoTarget(), current);
        EXPECT_FLOAT_EQ(AvSelectGetStickiness(), 0.2f);
        const float farCurrent = (12499.997f - 1245) / 12499.997f;
        Char(candidate, kHostile, 12499.997f * (1 - farCurrent * c.ratio), 0);
        AvSelectUpdate(c.runDown); // the stickiness runs down
        AvSelectUpdateAutoTarget();
        EXPECT_EQ(AvSelectGetAutoTarget(), c.kept ? current : candidate) << c.ratio << " after " << c.runDown;
        AvSelectSetAutoModeA(false);
        AvCharDestroy(current);
        AvCharDestroy(candidate);
    }
}

TEST_F(AvSelectTest, AManualFriendBesideAHostileAutomaticTargetShowsBothMarksAndSendsBoth) {
    CAgentView* hostile = Char(2, kHostile, 300, 0);
    CAgentView* friendly = Char(3, kFriend, 100, 50);
    CAgentView* other = Char(4, kHostile, 600, 0);
    AvSelectSetAutoModeA(true);
    ASSERT_EQ(AvSelectGetAutoTarget(), 2u);
    EXPECT_TRUE(hostile->m_flags & AV_FLAG_TARGETED);
    Forget();

    AvSelectSetManualTarget(3);
    EXPECT_TRUE(friendly->m_flags & AV_FLAG_TARGETED);
    EXPECT_TRUE(hostile->m_flags & AV_FLAG_AUTO_TARGETED);
    EXPECT_FALSE(hostile->m_flags & AV_FLAG_TARGETED);
    EXPECT_EQ(Sent(), (std::vector<std::array<uint32_t, 2>>{{3, 2}}));
    ASSERT_EQ(AvSelections().size(), 1u);
    const AvSelectionMsg m = AvSelections()[0];
    EXPECT_EQ(std::vector<uint32_t>({m.effective, m.autoTarget, m.manual, m.effectiveChanged, m.autoChanged,
                                     m.manualChanged}),
              std::vector<uint32_t>({3, 2, 3, 1, 0, 1}));
    Forget();

    // A hostile picked by hand: one mark, no secondary.
    AvSelectSetManualTarget(4);
    EXPECT_TRUE(other->m_flags & AV_FLAG_TARGETED);
    EXPECT_FALSE(other->m_flags & AV_FLAG_AUTO_TARGETED);
    EXPECT_FALSE(hostile->m_flags & (AV_FLAG_AUTO_TARGETED | AV_FLAG_TARGETED));
    EXPECT_FALSE(friendly->m_flags & AV_FLAG_TARGETED);
    EXPECT_EQ(Sent(), (std::vector<std::array<uint32_t, 2>>{{4, 0}}));
    Forget();

    // The same targets again: nothing is sent or broadcast.
    AvSelectSetManualTarget(4);
    AvSelectUpdateAutoTarget();
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(AvSelections().empty());
}

TEST_F(AvSelectTest, TheManualTargetsViewGoingIsRememberedAndItsNextViewOutsideAnOutpostIsTargetedAgain) {
    Char(2, kFriend, 100, 0);
    AvSelectSetManualTarget(2);
    AvCharDestroy(2);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(AvSelectGetRemembered(), 2u);
    View(2, kFriend);
    EXPECT_EQ(AvSelectGetManualTarget(), 2u);
    EXPECT_TRUE(ManagerFindAgent(2)->m_flags & AV_FLAG_TARGETED);

    // In an outpost (map kind 0) the agent comes back unselected.
    AvCharDestroy(2);
    MissionStandInTable table = {};
    MissionStandInSet(table);
    AvMapInit();
    View(2, kFriend);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
}

TEST_F(AvSelectTest, TheAutomaticTargetIsRecomputedOnTheFirstAndThirdOfThreeFrames) {
    AvSelectUpdate(0.016f); // a recomputation is due at once
    AvSelectUpdate(0.016f);
    AvSelectSetAutoModeA(true); // recomputes itself: nothing in reach
    Char(2, kHostile, 300, 0);
    std::vector<AgentId> seen;
    for (unsigned frame = 0; frame < 3; ++frame) {
        AvSelectUpdate(0.016f);
        seen.push_back(AvSelectGetAutoTarget());
        if (frame == 0)
            Char(3, kHostile, 100, 0); // nearer: wins at the next recomputation
    }
    EXPECT_EQ(seen, (std::vector<AgentId>{2, 2, 3}));
}

TEST_F(AvSelectTest, DisablingSelectionClearsTheTargetsAndHoverAndEnablingRestoresThem) {
    CAgentView* manual = Char(2, kFriend, 100, 0);
    CAgentView* hovered = Char(3, kFriend, 200, 0);
    AvSelectSetManualTarget(2);
    AvSetHover(3);
    EXPECT_TRUE(hovered->m_flags & AV_FLAG_HIGHLIGHTED);
    AvSelectDisable();
    EXPECT_EQ(AvSelectGetTarget(), 0u);
    EXPECT_EQ(AvSelectGetHover(), 0u);
    EXPECT_FALSE(manual->m_flags & AV_FLAG_TARGETED);
    EXPECT_FALSE(hovered->m_flags & AV_FLAG_HIGHLIGHTED);
    AvSelectSetManualTarget(3); // ignored while disabled
    AvSelectUpdateAutoTarget();
    EXPECT_EQ(AvSelectGetTarget(), 0u);
    AvSelectEnable();
    EXPECT_EQ(AvSelectGetManualTarget(), 2u);
    EXPECT_EQ(AvSelectGetHover(), 3u);
    EXPECT_TRUE(manual->m_flags & AV_FLAG_TARGETED);
    EXPECT_TRUE(hovered->m_flags & AV_FLAG_HIGHLIGHTED);
}

TEST_F(AvSelectTest, ATargetWithoutAViewIsLoggedAndKept) {
    AvSelectSetManualTarget(9);
    EXPECT_EQ(AvSelectGetManualTarget(), 9u);
    EXPECT_EQ(LogCount("manualAgentId && !ManagerFindAgent"), 1u);
    EXPECT_EQ(Sent(), (std::vector<std::array<uint32_t, 2>>{{9, 0}}));
}

// The ring arts: their layers and their settings, as the map is told.
TEST_F(AvSelectTest, EachRingArtLaysItsLayersAndSettings) {
    MapSeamSetOverlaysMade(true);
    const struct {
        uint32_t art;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {"MapOverlayCreateCircle(30, 1)", "MapOverlaySetParams(1)"}},
        {1, {"MapOverlayCreateCircle(30, 2)", "MapOverlaySetParams(5)"}},
        {2, {"MapOverlayCreateCircle(30, 1)"}},
    };
    for (const auto& c : cases) {
        MapSeamClearCalls();
        HMapOverlay ring = AvSelectCreateRingOverlay(30, c.art);
        std::vector<std::string> calls;
        for (unsigned i = 0; i < MapSeamCallCount(); ++i)
            calls.push_back(MapSeamCall(i));
        EXPECT_EQ(calls, c.calls) << c.art;
        ASSERT_TRUE(MapSeamGetOverlay(ring));
        EXPECT_EQ(MapSeamGetOverlay(ring)->layerFlags, c.art == 0 ? 18u : c.art == 1 ? 6u : 2u);
        HandleCloseSafe(ring);
    }
    MapSeamSetOverlaysMade(false);
}

} // namespace AvSelectTestLocal
