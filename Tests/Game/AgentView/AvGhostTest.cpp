// Ghosts on writer-made effect models: how long a ghost lives (its sequence, then its
// clouds' fade with the destroy flag, or at once without clouds), an unknown animation
// key, the water table, the recycling of blocks only after a collection, creation from
// a file that is not resident yet, and where following, linking, facing and water
// ghosts are placed.
#include "Engine/Agent/AgLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Game/AgentView/AvTestView.h"

#include <cmath>
#include <limits>
#include <memory>

namespace avghost {
namespace {

// Both sequences' times count 100000 units to the second, as the look scene's writer does, so key
// 10 names a 0.3 s sequence and key 20 a 0.9 s one. The tests' durations and time steps are chosen
// around these lengths.
constexpr uint32_t kShortKey = 10, kLongKey = 20;
constexpr uint32_t kAttachKey = 0x5A11, kEffectFileId = 0x7B01;

// The two sequences differ in length so that a ghost's lifetime shows which one it plays. A cloud
// leaves something to fade after the end; without one the ghost can go straight to the dying list.
MdlDesc Effect(bool cloud, uint32_t attachKey = 0) {
    MdlDesc d = MdlTestDesc();
    d.skeleton.sequences = {MdlPackedSequence{kShortKey, 0, 30000, 0, 0, 1.0f, 0},
                            MdlPackedSequence{kLongKey, 0, 90000, 0, 0, 1.0f, 0}};
    // Written into the effect's own model: it names the point of the followed agent's model where
    // the ghost is to stand.
    d.skeleton.header.parentAttachKey = attachKey;
    if (cloud)
        d.geometry.clouds = {MdlTestCloud()};
    return d;
}

// A carrier's model with an attachment point of the key.
MdlDesc Carrier() {
    MdlDesc d = MdlTestDesc();
    // Up is -z, so the point lies 30 units above the carrier's origin, far enough to tell a ghost
    // placed at the point from one placed at the agent.
    d.skeleton.actionPoints = {MdlActionPoint{kAttachKey, {0, 0, -30}, 0, 0}};
    return d;
}

class AvGhostTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        CArchiveBuilder builder; // before the agents' scope: the archive's reads belong to no context
        MdlAddToArchive(&builder, kEffectFileId, Effect(false));
        // The cursor test creates its ghost from this file; having no clouds, that ghost leaves as
        // soon as its sequence ends.
        MdlAddToArchive(&builder, AV_TARGET_CURSOR_FILE_ID, Effect(false));
        UseArchive(builder);
        m_agents = std::make_unique<AgentTestScope>();
        AgentTestResetNotes();
        AgentTestSetUpWorld();
        const float rect[4] = {0, 0, 10000, 10000};
        MapSeamSetRect(rect);
        // Flat ground at height 0 over the whole rectangle, so the heights the placement test
        // expects come from the attachment point or the water and not from terrain.
        MapSeamSetGround(true, 0.0f, nullptr);
        AvInitialize();
    }
    void TearDown() override {
        AvShutdown();
        ModelPreloadShutdown(); // the preloads' own models go before the count of live models
        // Undone here and not in the one test that sets it, so that it is also reset when an
        // ASSERT leaves that test early.
        AvSeamSetWaterLevel(false, 0);
        m_agents.reset();
        MdlApiFixture::TearDown();
    }
    HModel EffectModel(bool cloud = false, uint32_t attachKey = 0) {
        // The counter, shared with View, gives each call a file name of its own, so two ghosts in
        // a test never come from the same file.
        return Create("effect" + std::to_string(m_files++) + ".mdl", Effect(cloud, attachKey));
    }
    // A test view at the point, animated.
    CTestView* View(AgentId agent, const MathVec3& at) {
        CTestView* view = new CTestView(agent, AV_TYPE_CHAR);
        HModel model = Create("carrier" + std::to_string(m_files++) + ".mdl", Carrier());
        view->SetModel(model);
        view->m_position = at;
        view->m_flags |= AV_FLAG_ANIMATED;
        // The model is moved as well as the view, since attachment points are read from the model:
        // with only m_position set they would not be at the carrier's place.
        ModelSetPositionOnly(model, at);
        ManagerAddAgent(view);
        return view;
    }
    // A ghost that is fading still counts as active. It is dying once it has ended, and its block
    // becomes free only through GhostCollectModels.
    static void Counts(unsigned expectActive, unsigned expectDying, unsigned expectFree) {
        unsigned active = 0, dying = 0, free = 0;
        GhostGetListCounts(&active, &dying, &free);
        EXPECT_EQ(active, expectActive);
        EXPECT_EQ(dying, expectDying);
        EXPECT_EQ(free, expectFree);
    }
    std::unique_ptr<AgentTestScope> m_agents;
    unsigned m_files = 0;
};

// Duration 0 takes the length of the sequence the key names, sequence 0 for a key the
// model lacks; without clouds nothing is left to fade.
TEST_F(AvGhostTest, ADurationZeroGhostLivesForItsSequenceAndGoesAtOnceWithoutAFade) {
    struct Case {
        uint32_t key;
        // Key 999 is in neither sequence and so expects index 0.
        unsigned index; // the sequence it plays
    } cases[] = {{kLongKey, 1}, {kShortKey, 0}, {999, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        HModel model = EffectModel();
        const float length = AvSeqGetDuration(model, (int32_t)c.index);
        // Keeps the first step below positive. For the 0.3 s sequence the steps are 0.25 s, still
        // alive, and then 0.1 s, which ends at 0.35 s, just past the end.
        ASSERT_GT(length, 0.1f);
        Ghost* ghost = GhostCreate(model, c.key, 0.0f, {0, 0, 0}, 0);
        ASSERT_TRUE(ghost);
        TriggerUpdate(length - 0.05f);
        Counts(1, 0, 0);
        TriggerUpdate(0.1f);
        Counts(0, 1, 0);
        TArray<HGrModel> list;
        GhostCollectModels(0.016f, &list);
        // The next case starts with this one free block and takes it, which is why its first check
        // expects no free blocks again.
        Counts(0, 0, 1);
        ArrayClear(&list);
    }
    // Were the lengths equal, the cases above could not tell the right sequence from the wrong
    // one.
    EXPECT_NE(AvSeqGetDuration(EffectModel(), 0), AvSeqGetDuration(EffectModel(), 1));
}

TEST_F(AvGhostTest, AGhostWithCloudsFadesWithTheDestroyFlagBeforeItGoes) {
    HModel model = EffectModel(true);
    // An explicit duration: the ghost's time ends at 0.5 s, not at the sequence's 0.3 s, and the
    // 0.6 s step passes it.
    Ghost* ghost = GhostCreate(model, kShortKey, 0.5f, {0, 0, 0}, 0);
    TArray<HGrModel> list;
    GhostCollectModels(0.016f, &list); // the clouds start
    TriggerUpdate(0.6f);
    ASSERT_TRUE(ghost->flags & GHOST_FLAG_DESTROYING) << "the clouds' life is the fade";
    Counts(1, 0, 0);
    // Far longer than the clouds can last, so the exact length of the fade does not matter.
    TriggerUpdate(60.0f);
    Counts(0, 1, 0);
    ArrayClear(&list);
}

TEST_F(AvGhostTest, EndingAWaterGhostTakesItOutOfTheWaterTableAtOnce) {
    View(4, {100, 100, 0});
    // An infinite duration leaves GhostDestroyAfter as the only thing that can end the ghost.
    Ghost* ghost = GhostCreate(EffectModel(), kShortKey, std::numeric_limits<float>::infinity(), {0, 0, 0},
                               GHOST_FLAG_WATER_EFFECT);
    GhostFollowAgent(ghost, 4);
    EXPECT_EQ(GhostFindWaterEffect(4), ghost);
    // Two separate effects: the agent's table entry goes now, while the ghost itself stays active
    // for 5 s more, hence one active ghost below and a dying one only after 5.5 s.
    GhostDestroyAfter(ghost, 5.0f);
    EXPECT_EQ(GhostFindWaterEffect(4), nullptr);
    EXPECT_EQ(GhostGetWaterCount(), 0u);
    Counts(1, 0, 0);
    TriggerUpdate(5.5f);
    Counts(0, 1, 0);
}

TEST_F(AvGhostTest, ADestroyedGhostsBlockIsReusedOnlyAfterTheNextCollection) {
    const float forever = std::numeric_limits<float>::infinity();
    Ghost* first = GhostCreate(EffectModel(), kShortKey, forever, {0, 0, 0}, 0);
    GhostDestroy(first);
    Ghost* second = GhostCreate(EffectModel(), kShortKey, forever, {0, 0, 0}, 0);
    // The first block is still on the dying list, so the second ghost has to get another one.
    EXPECT_NE(second, first);
    TArray<HGrModel> list;
    GhostCollectModels(0.016f, &list);
    // The collection has moved the first block to the free list; the second ghost is still alive,
    // so that block is the one to reuse.
    Ghost* third = GhostCreate(EffectModel(), kShortKey, forever, {0, 0, 0}, 0);
    EXPECT_EQ(third, first);
    ArrayClear(&list);
}

TEST_F(AvGhostTest, AGhostFromAFileWaitsUntilTheFileIsResident) {
    const std::u16string path = PseudoPath(kEffectFileId);
    HoldReads();
    EXPECT_EQ(GhostCreateFromFile(path.c_str(), kShortKey, 0.0f, {0, 0, 0}, 0), nullptr);
    // The refused creation must not leave a half-made ghost in any list.
    Counts(0, 0, 0);
    LetReadsGo();
    Ghost* ghost = nullptr;
    // The reads finish in their own time, so creation is retried with a 1 ms sleep between tries;
    // the bound makes a load that never completes fail at the ASSERT instead of hanging.
    for (unsigned i = 0; i < 2000 && !ghost; ++i) {
        ModelPreloadUpdate();
        ghost = GhostCreateFromFile(path.c_str(), kShortKey, 0.0f, {0, 0, 0}, 0);
        if (!ghost)
            ExeSleep(1);
    }
    ASSERT_TRUE(ghost);
    EXPECT_TRUE(ModelIsLoaded(ghost->model));
}

TEST_F(AvGhostTest, FollowingLinkingFacingAndWaterGhostsArePlacedFromTheirAgents) {
    CTestView* carrier = View(1, {100, 200, 0});
    View(2, {100, 400, 0});
    // With up as -z, this puts the surface 40 units above the ground the agents stand on.
    AvSeamSetWaterLevel(true, -40.0f);
    const float forever = std::numeric_limits<float>::infinity();
    Ghost* follow = GhostCreate(EffectModel(false, kAttachKey), kShortKey, forever, {0, 0, 0}, 0);
    GhostFollowAgent(follow, 1);
    // Has the same attachment key as the following ghost, yet with a target set it is expected at
    // agent 1's own position: z 0, not the point's height.
    Ghost* link = GhostCreate(EffectModel(false, kAttachKey), kShortKey, forever, {0, 0, 0}, 0);
    GhostFollowAgent(link, 1);
    GhostSetLinkTarget(link, 2);
    // Stands at y 300 with agent 2 at y 400, so the direction is (0, 100), which normalizes to the
    // (0, 1) checked below.
    Ghost* face = GhostCreate(EffectModel(), kShortKey, forever, {100, 300, 0}, 0);
    GhostSetFaceTarget(face, 2);
    Ghost* water = GhostCreate(EffectModel(), kShortKey, forever, {0, 0, 0}, GHOST_FLAG_WATER_EFFECT);
    GhostFollowAgent(water, 1);
    TArray<HGrModel> list;
    // No TriggerUpdate runs in this test, so the positions checked are those left by the calls
    // above and this single collection.
    GhostCollectModels(0.016f, &list);
    MathVec3 point;
    ASSERT_TRUE(AvUtilGetActionPoint(carrier->m_model, kAttachKey, &point));
    EXPECT_NEAR(follow->position.x, point.x, 1e-3f);
    EXPECT_NEAR(follow->position.y, point.y, 1e-3f);
    EXPECT_NEAR(follow->position.z, point.z, 1e-3f) << "at the carrier's attachment point";
    EXPECT_NEAR(link->position.y, 200.0f, 1e-3f) << "a link stands at its first agent";
    EXPECT_NEAR(link->position.z, 0.0f, 1e-3f);
    EXPECT_NEAR(face->facing.x, 0.0f, 1e-2f);
    EXPECT_NEAR(face->facing.y, 1.0f, 1e-2f) << "toward the second agent";
    // Half a unit above the surface at -40; x and y still come from the followed agent.
    EXPECT_NEAR(water->position.z, -40.5f, 1e-4f) << "on the water";
    EXPECT_NEAR(water->position.y, 200.0f, 1e-3f);
    ArrayClear(&list);
}

// Each new target point replaces the cursor; with selection off there is none.
TEST_F(AvGhostTest, TheTargetCursorIsOneGhostAtTheLatestPoint) {
    AvShowTargetCursor(MapPoint{100, 200, 0, 0});
    // The call returns the address of the cursor's slot, which holds null when there is no cursor,
    // so it is read afresh after each change.
    Ghost* first = *AvSelectTargetCursor();
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->position.x, 100.0f, 1e-4f);
    AvShowTargetCursor(MapPoint{300, 400, 0, 0});
    Ghost* second = *AvSelectTargetCursor();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_NEAR(second->position.y, 400.0f, 1e-4f);
    // The replaced cursor is ended but not yet collected, so it counts as dying and its block is
    // not free.
    Counts(1, 1, 0);
    TriggerUpdate(60.0f); // its sequence ends: the cursor goes and is forgotten
    EXPECT_EQ(*AvSelectTargetCursor(), nullptr);
    // The slot is already null here, so the null checked after the next call shows that no new
    // cursor was made.
    ManagerSelectDisable();
    AvShowTargetCursor(MapPoint{300, 400, 0, 0});
    EXPECT_EQ(*AvSelectTargetCursor(), nullptr);
    ManagerSelectEnable();
}

} // namespace
} // namespace avghost
