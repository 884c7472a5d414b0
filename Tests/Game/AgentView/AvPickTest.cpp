// Picking and cycling: which view a screen point picks (the controlled agent's distance,
// priority, the terrain, views not drawn), the hover candidates, and the order in which
// cycling visits the agents around the controlled one, on the screen too.
#include "Tests/Game/AgentView/AvTestSupport.h"

namespace AvPickTestLocal {

using IAgentView::CAgentView;

// A view that pushes itself back by a priority.
class CPriorityView : public CTestView {
public:
    CPriorityView(AgentId agent, float priority) : CTestView(agent, AV_TYPE_CHAR), m_priority(priority) {}
    uint32_t MatchesMask(uint32_t mask, float* priority) override {
        if (priority)
            *priority = m_priority;
        return mask & m_type;
    }
    float m_priority;
};

constexpr float kEyeHeight = -50.0f; // the pick ray runs 50 units above the ground

class AvPickTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        // The eye looks along +x, level, 50 units up: the screen's centre meets every
        // cylinder standing on the x axis.
        const float eye[3] = {0, 0, kEyeHeight}, target[3] = {1000, 0, kEyeHeight}, up[3] = {0, 0, -1};
        AvSetEye(eye, target);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float frustum[4] = {-8000, -6000, 8000, 6000};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 8000);
    }
    void TearDown() override {
        MapSeamSetHeightField(nullptr, 0, 0, nullptr);
        AvTest::TearDown();
    }
    CTestView* Place(AgentId agent, float x, float y, uint32_t type = AV_TYPE_CHAR) {
        AddAgent(agent, x, y);
        return AddView(agent, type);
    }
    // The views are drawn (and so may be picked) once the frame collected them.
    static void Draw() {
        TArray<HGrModel> list;
        AvCollectModels(0.016f, &list, nullptr, nullptr);
        ArrayClear(&list);
    }
    static AgentId Pick(float x = 0, float y = 0) {
        const float point[2] = {x, y};
        return AvPickAgent(AV_TYPE_CHAR, point);
    }
};

// The controlled agent (a gadget: the character mask leaves it out) stands off the ray.
TEST_F(AvPickTest, AnAgentNearerThanNineTenthsOfTheControlledAgentIsNeverPickedByItsCylinder) {
    struct Case {
        bool controlled;
        float nearX;
        AgentId expected;
    } cases[] = {
        {true, 400, 3},   // controlled at about 543: nothing nearer than 489
        {true, 520, 2},   // beyond 489
        {false, 450, 3},  // no controlled view: nothing nearer than 500
        {false, 560, 2},
    };
    AgentId next = 10;
    for (const Case& c : cases) {
        const AgentId controlled = ++next, nearer = ++next, farther = ++next;
        Place(controlled, 450, 300, AV_TYPE_GADGET);
        Place(nearer, c.nearX, 0);
        Place(farther, 900, 0);
        ManagerSetControlledAgent(c.controlled ? controlled : 0);
        Draw();
        const AgentId expected = c.expected == 2 ? nearer : farther;
        EXPECT_EQ(Pick(), expected) << c.controlled << " " << c.nearX;
        for (AgentId a : {controlled, nearer, farther})
            ManagerDestroyAgent(ManagerFindAgent(a));
    }
}

TEST_F(AvPickTest, PriorityPushesAViewBack200UnitsEachButNeverBeyondTheReach) {
    struct Case {
        float x;
        float priority;
        float otherX; // 0: none
        bool picked;
    } cases[] = {
        {600, 1, 700, false}, // picked as if at about 780
        {600, 0.25f, 700, true},
        {4900, 1, 0, true},   // 5080 would lie beyond 5000
    };
    AgentId next = 10;
    for (const Case& c : cases) {
        const AgentId agent = ++next, other = ++next;
        AddAgent(agent, c.x, 0);
        CPriorityView* view = new CPriorityView(agent, c.priority);
        HModel model = AvTestModel(20, 100);
        view->SetModel(model);
        m_models.push_back(model);
        ManagerAddAgent(view);
        if (c.otherX)
            Place(other, c.otherX, 0);
        Draw();
        EXPECT_EQ(Pick(), c.picked ? agent : (c.otherX ? other : 0u)) << c.x << " " << c.priority;
        for (AgentId a : {agent, other})
            ManagerDestroyAgent(ManagerFindAgent(a));
    }
}

TEST_F(AvPickTest, TheTerrainShortensTheReach) {
    Place(2, 900, 0);
    Draw();
    EXPECT_EQ(Pick(), 2u);
    // A ridge 200 units high across x = 384..480 hides the agent behind it.
    const float origin[2] = {0, -960};
    std::vector<float> heights(21 * 21, 0.0f);
    for (unsigned row = 0; row <= 20; ++row)
        heights[row * 21 + 5] = -200.0f;
    MapSeamSetHeightField(origin, 20, 20, heights.data());
    EXPECT_EQ(Pick(), 0u);
}

TEST_F(AvPickTest, AViewNotDrawnInTheLastCollectionIsNeitherPickedNorAHoverCandidate) {
    Place(2, 900, 0);
    Draw();
    CTestView* late = Place(3, 600, 0);
    EXPECT_EQ(Pick(), 2u) << "the nearer view came after the collection";
    EXPECT_FALSE(late->m_flags & AV_FLAG_HOVER);
    EXPECT_TRUE(ManagerFindAgent(2)->m_flags & AV_FLAG_HOVER);
    Draw();
    EXPECT_EQ(Pick(), 3u);
    EXPECT_TRUE(late->m_flags & AV_FLAG_HOVER);
}

TEST_F(AvPickTest, WithSelectionDisabledTheHoverCandidatesGoButPickingStillAnswers) {
    CTestView* view = Place(2, 900, 0);
    Draw();
    EXPECT_EQ(Pick(), 2u);
    EXPECT_EQ(ManagerGetHoverArray()->Count(), 1u);
    ManagerSelectDisable();
    EXPECT_EQ(Pick(), 2u);
    EXPECT_EQ(ManagerGetHoverArray()->Count(), 0u);
    EXPECT_FALSE(view->m_flags & AV_FLAG_HOVER);
    ManagerSelectEnable();
    // A point far off the view: a candidate no more.
    EXPECT_EQ(Pick(0, 0.5f), 0u);
    EXPECT_FALSE(view->m_flags & AV_FLAG_HOVER);
}

TEST_F(AvPickTest, AVerticalRayMissesEveryCylinderWithoutAReport) {
    CTestView* view = Place(2, 0, 0);
    EXPECT_FALSE(AvPickHitCylinder(view, MathVec3{0, 0, -500}, MathVec3{0, 0, 1}, 5000, 0.025f));
    EXPECT_TRUE(AvPickHitCylinder(view, MathVec3{-100, 0, -50}, MathVec3{1, 0, 0}, 5000, 0.025f));
}

// ---- cycling ------------------------------------------------------------------------------
// The controlled agent is a gadget at the origin facing +x; the mask takes characters.
class AvCycleTest : public AvPickTest {
protected:
    void SetUp() override {
        AvPickTest::SetUp();
        if (HasFatalFailure())
            return;
        Place(1, 0, 0, AV_TYPE_GADGET);
        ManagerSetControlledAgent(1);
    }
    static AgentId Step(uint32_t how, uint32_t mask = AV_TYPE_CHAR) {
        const CAgentView* view = ManagerCycle(how, mask);
        return view ? view->m_agent : 0;
    }
};

TEST_F(AvCycleTest, EachAgentComesOnceARoundThenTheRoundRestartsFromTheOldestAndANewMaskForgetsIt) {
    Place(2, 300, 0);
    Place(3, 100, 0);
    Place(4, 200, 0);
    std::vector<AgentId> seen;
    for (unsigned i = 0; i < 5; ++i)
        seen.push_back(Step(CYCLE_NEXT));
    EXPECT_EQ(seen, (std::vector<AgentId>{3, 4, 2, 3, 4}));
    EXPECT_EQ(Step(CYCLE_NEXT, AV_TYPE_CHAR | AV_TYPE_ITEM), 3u) << "a new mask starts afresh";
    EXPECT_EQ(Step(CYCLE_PREVIOUS, AV_TYPE_CHAR | AV_TYPE_ITEM), 2u) << "backward: the highest score first";
}

TEST_F(AvCycleTest, AnAgentBehindScoresTenMoreAndScoresAbove4500AreNeverCycledTo) {
    struct Case {
        float aheadX;
        bool ahead;
    } cases[] = {{105, true}, {111, false}};
    AgentId next = 10;
    for (const Case& c : cases) {
        const AgentId ahead = ++next, behind = ++next;
        Place(ahead, c.aheadX, 0);
        Place(behind, -100, 0); // 100 units, plus 10 for pi radians
        EXPECT_EQ(Step(CYCLE_NEAREST), c.ahead ? ahead : behind) << c.aheadX;
        ManagerDestroyAgent(ManagerFindAgent(ahead));
        ManagerDestroyAgent(ManagerFindAgent(behind));
    }
    Place(4, 4600, 0);
    EXPECT_EQ(Step(CYCLE_NEAREST), 0u);
    EXPECT_EQ(Step(CYCLE_NEXT), 0u);
}

TEST_F(AvCycleTest, WithoutAControlledViewCyclingAnswersNothing) {
    Place(2, 100, 0);
    ManagerDestroyAgent(ManagerFindAgent(1));
    EXPECT_EQ(Step(CYCLE_NEXT), 0u);
    EXPECT_EQ(Step(CYCLE_NEAREST), 0u);
}

TEST_F(AvCycleTest, AVisitedViewThatGoesHandsTheTurnOn) {
    Place(2, 100, 0);
    Place(3, 200, 0);
    EXPECT_EQ(Step(CYCLE_NEXT), 2u);
    EXPECT_EQ(Step(CYCLE_NEXT), 3u);
    EXPECT_EQ(Step(CYCLE_PREVIOUS), 2u);
    ManagerDestroyAgent(ManagerFindAgent(2));
    EXPECT_EQ(ManagerCycleGetCurrent(), ManagerFindAgent(3));
}

// On the screen: the eye looks along +x, so agents at different y lie left and right.
TEST_F(AvCycleTest, ScreenCyclingWrapsToTheFarEndOfTheOtherSideAndWithoutCandidatesKeepsTheCurrentView) {
    Place(2, 1000, 0);
    EXPECT_EQ(Step(CYCLE_NEAREST), 2u);
    EXPECT_EQ(Step(CYCLE_RIGHT), 2u) << "no other candidate: the current view stays";
    Place(3, 1000, 300);
    Place(4, 1000, 600);
    // Which side +y lies on depends on the camera's handedness: find it.
    float p[3] = {1000, 300, 0};
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, p);
    GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, p);
    const bool plusYRight = p[0] / p[2] > 0;
    const uint32_t towardsY = plusYRight ? CYCLE_RIGHT : CYCLE_LEFT;
    const uint32_t awayFromY = plusYRight ? CYCLE_LEFT : CYCLE_RIGHT;
    EXPECT_EQ(Step(towardsY), 3u) << "the nearest on the requested side";
    EXPECT_EQ(Step(towardsY), 4u);
    EXPECT_EQ(Step(towardsY), 2u) << "nothing further: the far end of the other side";
    EXPECT_EQ(Step(awayFromY), 4u) << "nothing on that side: the far end of the other";
}

} // namespace AvPickTestLocal
