// The view base: turning, ground queries, distance fading, rings, labels and the
// cylinder ray test.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include <cmath>

namespace {

using AvAgentTest = AvTest;

// The direction (0, 0) has no angle, so the view falls back to the unit vector (1, 0) and angle 0,
// which keeps m_facing a usable direction.
TEST_F(AvAgentTest, AnAgentFacingNowhereIsDrawnFacingAlongX) {
    AddAgent(1, 1000, 1000, 0, 0);
    CTestView* view = AddView(1);
    EXPECT_EQ(view->m_facing.x, 1.0f);
    EXPECT_EQ(view->m_facing.y, 0.0f);
    EXPECT_EQ(view->m_facingAngle, 0.0f);
}

// The turning speed is the remaining angle times 20/pi, but at least 5 rad/s, so the minimum rules
// below about 0.785 rad. For 0.3 rad the product is only 1.9 rad/s, so 0.01 s turns the view by 5
// * 0.01 = 0.05.
TEST_F(AvAgentTest, FacingSnapsBelowOneDegreeAndOtherwiseTurnsWithoutOvershoot) {
    struct Case {
        float start, target, seconds, expected;
        uint32_t flag;
    } cases[] = {
        {0.0f, 0.01f, 0.016f, 0.01f, AV_FLAG_TURNING_POSITIVE},   // below a degree: snaps
        {0.0f, 1.0f, 0.1f, 0.63661976f, AV_FLAG_TURNING_POSITIVE}, // 20/pi per second per radian
        {0.0f, 0.3f, 0.01f, 0.05f, AV_FLAG_TURNING_POSITIVE},      // never slower than 5 rad/s
        {0.0f, 0.3f, 1.0f, 0.3f, AV_FLAG_TURNING_POSITIVE},        // the step stops at the target
        {0.0f, -1.0f, 0.1f, -0.63661976f, AV_FLAG_TURNING_NEGATIVE},
        {0.0f, -0.3f, 0.01f, -0.05f, AV_FLAG_TURNING_NEGATIVE},
        {3.0f, -3.0f, 0.01f, 3.05f, AV_FLAG_TURNING_POSITIVE}, // the short way, toward pi
    };
    // Each case gets an agent and a view of its own, so no angle or flag carries over from the
    // case before.
    AgentId agent = 1;
    for (const Case& c : cases) {
        AddAgent(agent, 1000, 1000, std::cos(c.target), std::sin(c.target));
        CTestView* view = AddView(agent);
        // The angle and the vector describe the same facing and have to be set together.
        view->m_facingAngle = c.start;
        view->m_facing = MathVec2{std::cos(c.start), std::sin(c.start)};
        EXPECT_TRUE(view->UpdateFacing(c.seconds));
        // In the last case the plain difference is -6 rad. Wrapped past pi it is about +0.283, so
        // the angle grows from 3.0 to 3.05 and does not fall.
        EXPECT_NEAR(view->m_facingAngle, c.expected, 1e-5f) << c.start << " -> " << c.target;
        // Masking with both flags also catches a view that keeps the flag of the opposite
        // direction.
        EXPECT_EQ(view->m_flags & (AV_FLAG_TURNING_POSITIVE | AV_FLAG_TURNING_NEGATIVE), c.flag);
        ++agent;
    }
}

TEST_F(AvAgentTest, AStandingViewOnTheGroundAsksNothingWhileOneOnAPropPlaneAsksEveryFrame) {
    AddAgent(1, 1000, 1000);
    AddAgent(2, 2000, 1000);
    CTestView* ground = AddView(1);
    CTestView* prop = AddView(2);
    AgAgentFind(WORLD_ASYNC, 2)->m_point.plane = 1;
    // These frames place both views and fill their altitude caches, so the counts below start from
    // a settled state.
    ManagerUpdate(0.016f);
    ManagerUpdate(0.016f);

    // The model is moved away by hand: an update that placed it would bring it back.
    ModelSetPosition(ground->m_model, MathVec3{1, 2, 3}, MathVec3{0, 1, 0}, MathVec3{0, 0, -1});
    const unsigned before = MapSeamAltitudeQueries();
    ground->Update(0.016f);
    ground->Update(0.016f);
    EXPECT_EQ(MapSeamAltitudeQueries(), before) << "the cached altitude serves a standing view";
    // The x set by hand is still there, so the standing view skipped the placing as well as the
    // query.
    EXPECT_EQ(((CModel*)HandleGetObject(ground->m_model, MODEL_HANDLE_KEY))->m_position.x, 1.0f)
        << "the model was not placed again";

    // On a prop plane the view is placed again every frame.
    ModelSetPosition(prop->m_model, MathVec3{1, 2, 3}, MathVec3{0, 1, 0}, MathVec3{0, 0, -1});
    prop->Update(0.016f);
    // The x is back at the agent's 2000, so this view was placed although its agent had not moved.
    EXPECT_EQ(((CModel*)HandleGetObject(prop->m_model, MODEL_HANDLE_KEY))->m_position.x, 2000.0f);

    // A failed query there is tried again on the next frame.
    MapSeamSetGround(false, 0.0f, nullptr);
    prop->m_altitudeCache.x = 0.0f; // as if it came from elsewhere
    const unsigned queries = MapSeamAltitudeQueries();
    prop->Update(0.016f);
    // The cached position no longer matches the view's, so the cache cannot answer and the map is
    // asked once.
    EXPECT_EQ(MapSeamAltitudeQueries(), queries + 1);
    EXPECT_TRUE(prop->m_flags & AV_FLAG_ALTITUDE_FAILED);
    MapSeamSetGround(true, -40.0f, nullptr);
    prop->Update(0.016f);
    // The failure must not count as a cached answer, or the view would keep a wrong height as long
    // as it stands still.
    EXPECT_EQ(MapSeamAltitudeQueries(), queries + 2);
    EXPECT_FALSE(prop->m_flags & AV_FLAG_ALTITUDE_FAILED);
    // Height grows toward negative z, so -41 is one unit above the ground at -40.
    EXPECT_EQ(prop->m_position.z, -41.0f);
}

// Opacity is full up to a distance of 4750 and falls in a straight line to zero at 5000. At 4875
// half is left, so a maximum of 200 gives 100. In the all-opaque mode the maximum is 255 unless
// the view keeps its alpha, so the same distance gives 127.
TEST_F(AvAgentTest, OpacityFallsWithTheEyeDistance) {
    // The eye distance is the table-driven square root (within 0.4 %), so the distances
    // stay clear of the edges and the ramp is checked within what that error moves it.
    struct Case {
        float distance;
        uint8_t maxAlpha;
        bool allOpaque, keepAlpha;
        int expected, tolerance;
    } cases[] = {
        {1000, 200, false, false, 200, 0}, {4700, 200, false, false, 200, 0}, {4875, 200, false, false, 100, 16},
        {4990, 200, false, false, 8, 8},   {5030, 200, false, false, 0, 0},   {100, 200, true, false, 255, 0},
        {100, 200, true, true, 200, 0},    {4875, 200, true, false, 127, 20},
    };
    AddAgent(1, 1000, 1000);
    CTestView* view = AddView(1);
    const float eye[3] = {0, 0, 0};
    const float target[3] = {1, 0, 0};
    // The eye is at the origin, so a position of (d, 0, 0) lies exactly d away.
    AvSetEye(eye, target);
    for (const Case& c : cases) {
        // 77 lies outside the accepted range of each case, so a fade that writes nothing fails the
        // test.
        view->m_alpha = 77;
        view->SetMaxAlpha(c.maxAlpha);
        view->SetKeepAlpha(c.keepAlpha);
        // The mode flag belongs to the manager and outlasts a case, so each case either sets or
        // clears it.
        if (c.allOpaque)
            ManagerSetModeFlags(AV_MODE_ALL_OPAQUE);
        else
            ManagerClearModeFlags(AV_MODE_ALL_OPAQUE);
        view->m_position = MathVec3{c.distance, 0, 0};
        view->UpdateFade();
        EXPECT_NEAR(view->m_alpha, c.expected, c.tolerance) << c.distance;
    }
}

TEST_F(AvAgentTest, HighlightAndTargetShareOneRing) {
    AddAgent(1, 1000, 1000);
    AddAgent(2, 1100, 1000);
    CTestView* controlled = AddView(1);
    CTestView* other = AddView(2);
    // This has to come before the highlighting, which treats the controlled agent's model
    // differently.
    ManagerSetControlledAgent(1);
    AvSeamSetRecording(true);
    // Variants are kept only by models with content.
    ((CModel*)HandleGetObject(controlled->m_model, MODEL_HANDLE_KEY))->m_flags |= MODEL_FLAG_LOADED;
    ((CModel*)HandleGetObject(other->m_model, MODEL_HANDLE_KEY))->m_flags |= MODEL_FLAG_LOADED;

    // The controlled agent's model gets no highlight variant; another's does.
    const uint32_t variants = ((CModel*)HandleGetObject(controlled->m_model, MODEL_HANDLE_KEY))->m_variants;
    controlled->SetHighlighted(true);
    EXPECT_EQ(((CModel*)HandleGetObject(controlled->m_model, MODEL_HANDLE_KEY))->m_variants, variants);
    const uint32_t otherVariants = ((CModel*)HandleGetObject(other->m_model, MODEL_HANDLE_KEY))->m_variants;
    other->SetHighlighted(true);
    EXPECT_NE(((CModel*)HandleGetObject(other->m_model, MODEL_HANDLE_KEY))->m_variants, otherVariants);
    // Takes the highlight off again, so the ring checks start with a view that is neither
    // highlighted nor targeted.
    other->SetHighlighted(false);

    // Rings are map overlays: the map makes them.
    struct OverlaysMade {
        // The setting is global to the map seam, so a guard object switches it off however the
        // test body is left.
        OverlaysMade() { MapSeamSetOverlaysMade(true); }
        ~OverlaysMade() { MapSeamSetOverlaysMade(false); }
    } overlays;
    AvSeamClearCalls();
    // The target ring comes first; the highlight that follows has to share it and create nothing.
    other->SetTargeted(true);
    other->SetHighlighted(true);
    EXPECT_EQ(SeamCalls(), std::vector<std::string>{"AvSelectCreateRingOverlay"}) << "no second ring";
    EXPECT_TRUE(other->m_ring);

    AvSeamClearCalls();
    MapSeamClearCalls();
    // The view is still highlighted, so ending the target replaces the ring by one in the
    // highlight style and does not just drop it.
    other->SetTargeted(false);
    EXPECT_EQ(SeamCalls(), std::vector<std::string>{"AvSelectCreateRingOverlay"}) << "the highlight ring returns";
    EXPECT_TRUE(other->m_ring);
    bool coloured = false;
    // Creating the ring may cause other map calls too, so the colour is looked for among all of
    // them.
    for (unsigned i = 0; i < MapSeamCallCount(); ++i)
        coloured |= std::string(MapSeamCall(i)) == "MapOverlaySetColor(0xff00ff00)";
    EXPECT_TRUE(coloured) << "the ring takes the highlight style's colour";
}

TEST_F(AvAgentTest, ALabelThatHidesSendsOneRemovalAndAForcedChangeResendsTheRecord) {
    AddAgent(1, 1000, 1000);
    CTestView* view = AddView(1);
    // The label values all differ, so each word of a message shows which entry it came from: entry
    // 0 is sent as word 3, while entry 2 is the full style and entry 3 the compact one.
    view->m_label[0] = 42;
    view->m_label[2] = 7;
    view->m_label[3] = 8;
    view->m_label[4] = 9;
    // The reference point lies on the agent, so the next manager update marks the view as near.
    ManagerSetReferencePoint(MathVec3{1000, 1000, 0});
    ManagerUpdate(0.016f); // near
    ASSERT_TRUE(view->m_flags & AV_FLAG_NEAR);
    Messages().clear();
    view->SetFlags(AV_FLAG_NEAR_LABEL_MASK, true); // near and in the near mask: compact label
    ASSERT_EQ(MessageIds(), std::vector<uint32_t>{AV_MSG_LABEL_CREATED});
    const AvUiMessage created = Messages()[0];
    EXPECT_EQ(created.words[0], 1u);
    EXPECT_EQ(created.words[1], 0u) << "compact";
    EXPECT_EQ(created.words[3], 42u);
    // The words are unsigned, so the negative value has to be cast back: -6 for a compact label,
    // -5 for a full one.
    EXPECT_EQ((int32_t)created.words[4], -6);
    EXPECT_EQ(created.words[5], 8u) << "the compact style";

    Messages().clear();
    view->SetFlags(AV_FLAG_NEAR_LABEL_MASK, false);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{AV_MSG_LABEL_REMOVED});
    EXPECT_EQ(Messages()[0].words[0], 1u);

    view->SetFlags(AV_FLAG_TARGETED, true);
    Messages().clear();
    // The old and new flags are equal, so only the forced argument can cause a message. The label
    // is already up, so it is sent as changed and not as created.
    view->OnFlagsChanged(view->m_flags, view->m_flags, true);
    ASSERT_EQ(MessageIds(), std::vector<uint32_t>{AV_MSG_LABEL_CHANGED});
    EXPECT_EQ(Messages()[0].words[1], 1u) << "a targeted label is full";
    EXPECT_EQ((int32_t)Messages()[0].words[4], -5);
    EXPECT_EQ(Messages()[0].words[5], 7u);
}

TEST_F(AvAgentTest, FloatingTextsGoOutOnlyForASelectableViewNearTheEye) {
    AddAgent(1, 1000, 1000);
    CTestView* view = AddView(1);
    const float eye[3] = {0, 0, 0};
    const float target[3] = {1, 0, 0};
    AvSetEye(eye, target);
    struct Case {
        float distance;
        uint8_t maxAlpha;
        bool disabled, posted;
    } cases[] = {{1000, 255, false, true}, {6000, 255, false, false}, {1000, 1, false, false},
                 {1000, 255, true, false}};
    for (const Case& c : cases) {
        view->m_position = MathVec3{c.distance, 0, 0};
        view->SetMaxAlpha(c.maxAlpha);
        // Selection is switched off for the whole manager, so it is switched on again at the end
        // of the case.
        if (c.disabled)
            ManagerSelectDisable();
        Messages().clear();
        view->PostFloatNumber(11, 22, 33);
        view->PostFloatModelText(1, 2, 3, 4);
        // Both kinds of text go through the same conditions, so either two messages go out or
        // none.
        EXPECT_EQ(Messages().size(), c.posted ? 2u : 0u) << c.distance << " " << (int)c.maxAlpha;
        if (c.disabled)
            ManagerSelectEnable();
    }
    view->m_position = MathVec3{1000, 0, 0};
    view->SetMaxAlpha(255);
    Messages().clear();
    view->PostFloatModelText(1, 2, 3, 4);
    ASSERT_EQ(MessageIds(), std::vector<uint32_t>{AV_MSG_FLOAT_MODEL_TEXT});
    // The words are not in argument order: the agent's id comes first, then the fourth argument,
    // then the first three. The remaining five are zero.
    const uint32_t expected[10] = {1, 4, 1, 2, 3, 0, 0, 0, 0, 0};
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(Messages()[0].words[i], expected[i]) << i;
}

// The cylinder stands at (0, 0) with radius 10 and reaches from the ground at 0 up to -100. A ray
// from x = -100 enters it at x = -10, hence 90. From the axis the roots are -10 and 10 and the
// smaller one is kept, so callers must expect a negative distance.
TEST_F(AvAgentTest, TheCylinderTestKeepsTheNearerRootEvenBehindTheOrigin) {
    struct Case {
        MathVec3 origin, direction;
        float distance;
        bool hit;
        float expected;
    } cases[] = {
        {{-100, 0, -50}, {1, 0, 0}, 1000, true, 90},   // in front
        {{-100, 50, -50}, {1, 0, 0}, 1000, false, 0},  // passes beside
        {{-100, 0, -150}, {1, 0, 0}, 1000, false, 0},  // above the top
        {{-100, 0, 10}, {1, 0, 0}, 1000, false, 0},    // below the ground
        {{-100, 0, -50}, {1, 0, 0}, 50, false, 0},     // too far for the distance
        {{0, 0, -50}, {1, 0, 0}, 1000, true, -10},     // from inside: the root behind
    };
    for (const Case& c : cases) {
        // The distance goes in as the longest reach and comes out as the hit, so each case works
        // on a copy.
        float distance = c.distance;
        EXPECT_EQ(AvUtilRayCylinder(0, 0, 10, -100, 0, c.origin, c.direction, &distance), c.hit);
        // After a miss the distance is not checked, so callers should not rely on it.
        if (c.hit) {
            EXPECT_NEAR(distance, c.expected, 1e-4f);
        }
    }
}

} // namespace
