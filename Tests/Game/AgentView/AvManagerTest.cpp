// The view manager: the view array, the deferred release of models, selection nesting,
// the partition's marks and the controlled agent.
#include "Tests/Game/AgentView/AvTestSupport.h"

namespace {

using AvManagerTest = AvTest;

// The array is indexed by agent id, so its count is the highest used id plus one: ids 3, 7 and 9
// give 10. Removing 7 leaves a hole; removing 9 then trims slots 9 down to 4, hole included, and
// leaves 4.
TEST_F(AvManagerTest, DestroyingTheLastViewShrinksPastEmptySlots) {
    for (AgentId agent : {3u, 7u, 9u}) {
        AddAgent(agent, 1000.0f + agent, 1000);
        AddView(agent);
    }
    ASSERT_EQ(ManagerGetViewCount(), 10u);
    ManagerDestroyAgent(ManagerFindAgent(7));
    EXPECT_EQ(ManagerGetViewCount(), 10u) << "a hole in the middle keeps the count";
    ManagerDestroyAgent(ManagerFindAgent(9));
    EXPECT_EQ(ManagerGetViewCount(), 4u);
    EXPECT_EQ(ManagerFindAgent(9), nullptr);
    EXPECT_EQ(ManagerFindAgent(7), nullptr);
    EXPECT_NE(ManagerFindCharView(3), nullptr);
    // The typed lookup checks the kind too: slot 3 holds a view, but a character's.
    EXPECT_EQ(ManagerFindGadgetView(3), nullptr);
    ManagerDestroyAgent(ManagerFindAgent(3));
    EXPECT_EQ(ManagerGetViewCount(), 0u);
}

// Releasing clears the view's handle at once but parks the model in a release list, which the next
// ManagerUpdate empties.
TEST_F(AvManagerTest, AReleasedModelStaysOpenUntilTheNextUpdate) {
    AddAgent(1, 1000, 1000);
    CTestView* view = AddView(1);
    // The fixture's handles are closed first; while one stayed open, the live count could not fall
    // after the update.
    for (HModel model : m_models)
        HandleClose(model);
    m_models.clear(); // the view's own handle is the last
    ModelTestState state;
    ModelGetTestState(&state);
    const unsigned live = state.liveModels;
    view->ReleaseModel();
    EXPECT_EQ(view->m_model, nullptr);
    ModelGetTestState(&state);
    EXPECT_EQ(state.liveModels, live) << "this frame's lists may still use it";
    EXPECT_EQ(ManagerGetReleaseCount(), 1u);
    ManagerUpdate(0.016f);
    ModelGetTestState(&state);
    EXPECT_EQ(state.liveModels, live - 1);
    EXPECT_EQ(ManagerGetReleaseCount(), 0u);
}

TEST_F(AvManagerTest, TheFrameListHoldsItsOwnHandles) {
    AddAgent(1, 1000, 1000);
    CTestView* view = AddView(1);
    TArray<HGrModel> render;
    ManagerCollectModels(0.016f, &render);
    ASSERT_EQ(render.Count(), 1u);
    EXPECT_EQ(view->m_frameModelCount, 1u);
    // Start and count mark the view's own stretch of the frame list, here entry 0 alone.
    EXPECT_EQ(view->m_frameModelStart, 0u);
    // The view goes; the picture of this frame does not.
    ManagerDestroyAgent(view);
    // The fixture's handles go as well, so they cannot be what keeps the model reachable through
    // render[0].
    for (HModel model : m_models)
        HandleClose(model);
    m_models.clear();
    EXPECT_NE(HandleGetObject(render[0], GR_KEY_MODEL), nullptr);
    ArrayClear(&render);
}

// Selection is a signed count, disabled while below zero. Enable and disable first go 0, 1, 0 and
// never cross that line. Two disables then reach -2, one enable gives -1, still disabled, and the
// second gives 0, enabled again.
TEST_F(AvManagerTest, EnableWithoutADisableOnlyRaisesTheCount) {
    AddAgent(1, 1000, 1000);
    CTestView* view = AddView(1);
    AvSeamSetRecording(true);
    ManagerSelectEnable();
    EXPECT_EQ(ManagerGetSelectCount(), 1);
    ManagerSelectDisable();
    EXPECT_EQ(ManagerGetSelectCount(), 0);
    EXPECT_TRUE(ManagerSelectIsEnabled());
    EXPECT_FALSE(view->m_flags & AV_FLAG_SELECT_DISABLED);
    EXPECT_TRUE(SeamCalls().empty()) << "the selection was never suspended";

    ManagerSelectDisable();
    ManagerSelectDisable();
    EXPECT_EQ(ManagerGetSelectCount(), -2);
    EXPECT_TRUE(view->m_flags & AV_FLAG_SELECT_DISABLED);
    ManagerSelectEnable();
    EXPECT_FALSE(ManagerSelectIsEnabled());
    ManagerSelectEnable();
    EXPECT_TRUE(ManagerSelectIsEnabled());
    EXPECT_FALSE(view->m_flags & AV_FLAG_SELECT_DISABLED);
    // Four changes of the count yield two calls: one on the step from 0 to -1 and one on the step
    // back to 0. The nested changes between them make none.
    EXPECT_EQ(SeamCalls(), (std::vector<std::string>{"AvSelectSuspend(1)", "AvSelectSuspend(0)"}));
}

// Marks belong to the latest query, not to the frame: a rectangle query replaces those the
// collection left. Code that reads marks must therefore do so before another query runs.
TEST_F(AvManagerTest, ARectangleQueryAfterACollectionMarksOnlyItsViews) {
    AddAgent(1, 1000, 1000);
    AddAgent(2, 3000, 3000); // within the fade distance of the eye at the origin
    CTestView* inside = AddView(1);
    CTestView* outside = AddView(2);
    TArray<HGrModel> render;
    ManagerCollectModels(0.016f, &render);
    EXPECT_TRUE(ManagerIsMarked(inside));
    EXPECT_TRUE(ManagerIsMarked(outside)) << "every cell in reach is visible";

    // Spans 900 to 1100 on both axes, so the agent at 1000,1000 is inside and the one at 3000,3000
    // is not.
    const float rect[4] = {900, 900, 1100, 1100};
    TArray<AgentId> found;
    ManagerCollectAgentsInRect(rect, AV_TYPE_CHAR, &found);
    ASSERT_EQ(found.Count(), 1u);
    EXPECT_EQ(found[0], 1u);
    EXPECT_TRUE(ManagerIsMarked(inside));
    EXPECT_FALSE(ManagerIsMarked(outside)) << "the pick sees only the rectangle's views";

    // Emptied before reuse, so the count checked next comes from the second query alone. The one
    // view in the rectangle is a character, which the gadget mask leaves out.
    ArraySetCount(&found, 0u);
    ManagerCollectAgentsInRect(rect, AV_TYPE_GADGET, &found);
    EXPECT_EQ(found.Count(), 0u) << "the mask still filters";
    ArrayClear(&found);
    ArrayClear(&render);
}

// The rows build on each other and must keep their order. Agent 5 is the player's own and sets
// nothing, agent 6 raises the flag, and going back to 5 does not lower it.
TEST_F(AvManagerTest, ControllingAnotherThanTheOwnPlayersAgentMeansObserving) {
    struct Case {
        AgentId controlled;
        bool observing;
    } cases[] = {{5, false}, {6, true}, {5, true}}; // the flag stays until cleared
    MissionStandInSet(MissionStandInTable{4, false, 1, 0, 0, {}, 0, 0});
    CharCliPlayerInfo(4, 5, 0, 0, 0, u""); // no name: the scope has no text context
    AddAgent(5, 1000, 1000);
    AddAgent(6, 1100, 1000);
    AddView(5);
    AddView(6);
    for (const Case& c : cases) {
        ManagerSetControlledAgent(c.controlled);
        EXPECT_EQ(ManagerTestModeFlags(AV_MODE_OBSERVING) != 0, c.observing) << c.controlled;
        EXPECT_EQ(ManagerGetControlledAgent(), c.controlled);
    }
}

// The mask selects views by type. Setting it returns 1 when it changed and 0 when it was the same
// already.
TEST_F(AvManagerTest, LabelMasksFollowEveryViewAndNewOnes) {
    AddAgent(1, 1000, 1000);
    AddAgent(2, 1100, 1000);
    CTestView* character = AddView(1);
    EXPECT_EQ(ManagerSetLabelMask(AV_TYPE_GADGET), 1u);
    EXPECT_EQ(ManagerSetLabelMask(AV_TYPE_GADGET), 0u) << "unchanged";
    // Created after the mask was set, so the flag checked below must come from the view's creation
    // and not from a pass over existing views.
    CTestView* gadget = AddView(2, AV_TYPE_GADGET);
    EXPECT_FALSE(character->m_flags & AV_FLAG_LABEL_MASK);
    EXPECT_TRUE(gadget->m_flags & AV_FLAG_LABEL_MASK);
    // Here the view already exists, so this covers the other path: a changed mask is applied to
    // the views at hand.
    ManagerSetLabelMask(0);
    EXPECT_FALSE(gadget->m_flags & AV_FLAG_LABEL_MASK);
}

// The game view's filter word is kept for the selection that reads it; it marks no view
// (the label masks do that), and each start of the agent views begins without one.
TEST_F(AvManagerTest, TheFilterWordIsKeptUntilChangedAndEveryStartBeginsWithoutOne) {
    AddAgent(1, 1000, 1000);
    CTestView* character = AddView(1);
    // Kept for comparison, to show that setting the word leaves the view's flags as they were.
    const uint32_t flags = character->m_flags;
    EXPECT_EQ(AvGetFilterWord(), 0u);
    EXPECT_EQ(AvSetFilterWord(0xA00249F), 1u);
    EXPECT_EQ(AvSetFilterWord(0xA00249F), 0u) << "unchanged";
    EXPECT_EQ(AvGetFilterWord(), 0xA00249Fu);
    EXPECT_EQ(character->m_flags, flags);
    // The new word replaces the old one. Both bits of 0x404 are already set in 0xA00249F, so
    // merging the two would have left the old value and failed the next check.
    EXPECT_EQ(AvSetFilterWord(0x404), 1u);
    EXPECT_EQ(AvGetFilterWord(), 0x404u);
    // The word does not survive a restart of the agent views: 0x404 before, 0 after.
    AvShutdown();
    AvInitialize();
    EXPECT_EQ(AvGetFilterWord(), 0u);
}

} // namespace
