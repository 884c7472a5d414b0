// The agent-view API: the frame and the start and end orders, creation and destruction
// of views, the rows' answers without a view and the refusals of bad server values.
#include "Tests/Game/AgentView/AvTestSupport.h"

namespace {

using AvApiTest = AvTest;

// A frame of zero seconds returns 0 before it reaches a subsystem, so the recorded call list stays
// empty and the agents' clock stands still.
TEST_F(AvApiTest, ANullFrameDoesNothing) {
    AddAgent(1, 1000, 1000);
    AddView(1);
    const uint32_t time = AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime();
    AvSeamSetRecording(true);
    EXPECT_EQ(AvUpdate(0.0f), 0);
    EXPECT_TRUE(SeamCalls().empty());
    EXPECT_EQ(AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime(), time) << "not even the agents moved on";
}

TEST_F(AvApiTest, TheFrameRunsTheAgentsFirstAndCollectsTheViewsBetweenGhostsAndProjectiles) {
    AddAgent(1, 1000, 1000);
    AddView(1);
    AgGetContext()->msSinceTimeMessage = 0;
    const uint32_t time = AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime();
    AvSeamSetRecording(true);
    AvUpdate(0.0166f);
    // 0.0166 s is 16.6 ms, which rounds to 17; cutting it off would give 16.
    EXPECT_EQ(AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime(), time + 17) << "rounded milliseconds";
    TArray<HGrModel> list;
    // 99 is neither expected result, so the checks below prove that both values are written.
    unsigned first = 99, count = 99;
    AvCollectModels(0.0166f, &list, &first, &count);
    // The comparison is exact, so a subsystem that is added, dropped or moved in the frame has to
    // be changed here too.
    EXPECT_EQ(SeamCalls(), (std::vector<std::string>{
                               "AgentUpdate", "AvCharRetryPendingGhosts", "AvDecalUpdate", "AvMusicUpdate",
                               "TriggerUpdate", "ManagerUpdate", "AvSelectUpdate", "ShadowsUpdate",
                               "CompositePollPending", "ShadowsPrepareFrame", "FootprintCollectModels",
                               "GhostCollectModels", "ManagerCollectModels", "ProjectileStreakCollectModels"}));
    // The range covers the manager's views alone. No model was collected ahead of them here, so it
    // starts at 0 and holds the one view.
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 1u);
    ArrayClear(&list);
}

TEST_F(AvApiTest, ShutdownRemovesTheAgentsFirstAndTheManagerLast) {
    AddAgent(1, 1000, 1000);
    // Gives the shutdown a live view to take down, so it does not run on an empty manager.
    AvCharCreate(1, 0);
    AvSeamSetRecording(true);
    AvShutdown();
    // The agents go while the view subsystems are still up, and the manager stays until all of
    // them have shut down.
    EXPECT_EQ(SeamCalls(), (std::vector<std::string>{
                               "AgentRemoveAll", "GhostShutdown", "StreakShutdown", "ProjectileShutdown",
                               "AvMusicShutdown", "AvSoundShutdown", "TriggerShutdown", "AvSelectShutdown",
                               "AvGadgetShutdown", "AvItemShutdown", "AvCharShutdown", "AvMannequinShutdown",
                               "ShadowsShutdown", "FootprintShutdown", "AvDecalShutdown", "AvMapShutdown",
                               "AgentViewPoolsDestroy", "ManagerShutdown"}));
    EXPECT_EQ(ManagerFindAgent(1), nullptr);
    AvInitialize(); // for the fixture's own shutdown
    AvSeamSetRecording(false);
}

TEST_F(AvApiTest, StartUpRunsTheManagerFirst) {
    // The fixture has already started the views, so they are shut down first to get the state
    // before a start.
    AvShutdown();
    AddAgent(1, 1000, 1000);
    s_log.clear();
    AvCharCreate(1, 0); // before the views start: the view is not kept (and not lost)
    EXPECT_EQ(LogCount("view of agent 1 not kept"), 1u);
    // Recording begins only now, so the list holds nothing from the shutdown or the early
    // creation.
    AvSeamSetRecording(true);
    AvInitialize();
    // The manager comes first here and last in the shutdown, so it is there for as long as the
    // other subsystems are.
    EXPECT_EQ(SeamCalls(), (std::vector<std::string>{"ManagerInitialize", "AvMapInit", "AvDecalInit",
                                                      "FootprintInit", "ShadowsInitialize", "AvCharInitialize",
                                                      "AvSelectInit", "AvSoundInitialize", "AvMusicInitialize",
                                                      "TriggerInitialize"}));
}

TEST_F(AvApiTest, CharacterViewsComeAndGoWithTheirMessages) {
    AddAgent(1, 1000, 1000);
    AvCharCreate(1, 12);
    EXPECT_EQ(AvGetType(1), AV_TYPE_CHAR);
    EXPECT_TRUE(AvCharExists(1));
    AvCharDestroy(1);
    AvCharDestroy(2); // never had a view
    // The destroy message goes out for agent 2 as well, so a listener must accept an id it has
    // never seen created.
    EXPECT_EQ(MessageIds(), (std::vector<uint32_t>{AV_MSG_CHAR_CREATED, AV_MSG_CHAR_DESTROYED, AV_MSG_CHAR_DESTROYED}));
    EXPECT_EQ(Messages()[2].words[0], 2u);
    // Type 0 means that the id has no view.
    EXPECT_EQ(AvGetType(1), 0u);
}

TEST_F(AvApiTest, AViewWhoseAgentLeftIsNoLongerValid) {
    AddAgent(1, 1000, 1000);
    AvCharCreate(1, 0);
    EXPECT_TRUE(AvValidate(1));
    // Removes the agent alone and leaves its view in the manager, which is the state under test.
    AgentTestRemove(1);
    // AvValidate needs both the view and its agent, while AvGetType below asks for the view only.
    EXPECT_FALSE(AvValidate(1));
    EXPECT_EQ(AvGetType(1), AV_TYPE_CHAR) << "the view itself is still there";
    AvUpdate(0.016f); // a view without its agent stays where it was
    EXPECT_FALSE(AvValidate(1));
}

TEST_F(AvApiTest, RowsWithoutAViewGiveTheRecordsDefaults) {
    EXPECT_EQ(AvCharGetAllegiance(5), 7u);
    EXPECT_EQ(AvCharGetLevel(5), 255u);
    EXPECT_FALSE(AvCharExists(5));
    EXPECT_EQ(AvCharGetView(5), nullptr);
    Messages().clear();
    // Agent 5 has no view, yet the new level is still announced, once.
    AvCharSetLevel(5, 20);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{AV_MSG_CHAR_LEVEL});
}

TEST_F(AvApiTest, AnItemReplacesAnyViewOfItsIdAndSaysSo) {
    AddAgent(1, 1000, 1000);
    AvCharCreate(1, 0);
    AvItemCreate(1, nullptr);
    // The log line gives the type of the view that was replaced, here the character view created
    // just before.
    EXPECT_EQ(LogCount("Agentview type 219 replaced by item"), 1u);
    EXPECT_EQ(AvGetType(1), AV_TYPE_ITEM);
}

TEST_F(AvApiTest, BadServerValuesAreLoggedOnceAndChangeNothing) {
    AddAgent(1, 1000, 1000);
    AvCharCreate(1, 0);
    // Each entry pairs a call with the name its log line must contain. The lambdas capture
    // nothing, so they convert to plain function pointers.
    struct Case {
        const char* name;
        void (*call)();
    } cases[] = {
        {"AvGadgetCreate", [] { AvGadgetCreate(1, 3); }},
        {"AvGadgetDestroy", [] { AvGadgetDestroy(1); }},
        {"AvObserveMarker", [] { AvObserveMarker(44); }},
        {"AvCharSetTeamColour", [] { AvCharSetTeamColour(0, 2); }},
        {"AvCharDamage", [] { AvCharDamage(0, 1, 5.0f, 0, 0); }},
        {"AvGetHeight", [] {
             // A refused query still has to return a value, and for an unknown agent that is 0.
             EXPECT_EQ(AvGetHeight(9), 0.0f);
         }},
        {"AvCharActEquip", [] { AvCharActEquip(9, 0, 100); }},
        {"AvGadgetSetUntargetable", [] { AvGadgetSetUntargetable(1, true); }},
    };
    for (const Case& c : cases) {
        // Both records are emptied for each case, so the single line counted below belongs to this
        // call.
        s_log.clear();
        Messages().clear();
        c.call();
        EXPECT_EQ(s_log.size(), 1u) << c.name;
        EXPECT_EQ(LogCount(c.name), 1u) << c.name;
        EXPECT_TRUE(Messages().empty()) << c.name;
        // The gadget calls use the id of a character, and they must neither replace nor remove its
        // view.
        EXPECT_EQ(AvGetType(1), AV_TYPE_CHAR) << c.name;
        // Marker 44 was not set in this test, so observing it is refused and no marker is
        // observed.
        EXPECT_EQ(AvGetObservedMarker(), 0u) << c.name;
    }
}

TEST_F(AvApiTest, ObservingAMarkerMovesTheReferencePointAndTellsTheInterface) {
    // The marker has to be known to the character client first; without it AvObserveMarker only
    // logs.
    ASSERT_TRUE(CharCliMarkerSet(44, CharCliPoint{300, 400, 0, 0}, 0, 0, 0, nullptr));
    MapSeamSetGround(true, -20.0f, nullptr);
    AvObserveMarker(44);
    EXPECT_EQ(AvGetObservedMarker(), 44u);
    EXPECT_EQ(ManagerGetReferencePoint().x, 300.0f);
    // The height comes from the map's ground query, which was set to -20 above, and not from the
    // marker's own point.
    EXPECT_EQ(ManagerGetReferencePoint().z, -20.0f);
    EXPECT_TRUE(ManagerIsObserving());
    ASSERT_EQ(MessageIds(), std::vector<uint32_t>{AV_MSG_MARKER_OBSERVED});
    EXPECT_EQ(Messages()[0].words[0], 44u);
    AddAgent(3, 1000, 1000);
    AvCharCreate(3, 0);
    // Taking control of an agent ends the observation, so the observed marker goes back to 0.
    AvSetControlledAgent(3);
    EXPECT_EQ(AvGetObservedMarker(), 0u);
    EXPECT_EQ(AvGetControlledAgent(), 3u);
}

} // namespace
