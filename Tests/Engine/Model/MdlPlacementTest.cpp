// Placement of models: unit checks of forward and up, the orientation that
// ModelSetPositionOnly drops, the scale limits, and a forward of no direction that
// must not make a singular basis.
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

#include <cmath>

namespace MdlPlacementTestLocal {

namespace {

class MdlPlacementTest : public MdlApiFixture {};

float Length(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

} // namespace

TEST_F(MdlPlacementTest, TheSampleFileBuildsAModelWithContent) {
    HModel model = Create("sample.mdl", MdlDescSample());
    EXPECT_EQ(ModelIsLoaded(model), 1);
    EXPECT_TRUE(ModelGetGrModel(model));
}

// A forward or up whose squared length is 0.01 or more off 1 is logged with both and
// replaced by the defaults; 0.999 passes.
TEST_F(MdlPlacementTest, ForwardAndUpMustBeUnitWithinOneHundredth) {
    HModel model = Create("place.mdl", MdlTestDesc());
    struct Case {
        float length;
        bool accepted;
    } cases[] = {{0.99f, false}, {0.999f, true}, {1.001f, true}, {1.006f, false}};
    for (const Case& c : cases) {
        s_log.clear();
        const MathVec3 forward = {c.length, 0, 0};
        ModelSetPosition(model, {1, 2, 3}, forward, {0, 0, -1});
        const CModel* rec = Rec(model);
        EXPECT_EQ(rec->m_forward.x, c.accepted ? c.length : 0.0f) << c.length;
        EXPECT_EQ(rec->m_forward.y, c.accepted ? 0.0f : 1.0f) << c.length;
        EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_ORIENTED);
        if (c.accepted) {
            EXPECT_EQ(LogCount("ModelSetPosition: Invalid"), 0u) << c.length;
        } else {
            char expected[200];
            snprintf(expected, sizeof(expected),
                     "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f", c.length, 0.0, 0.0,
                     (double)(c.length * c.length), 0.0, 0.0, -1.0, 1.0);
            EXPECT_EQ(LogCount(expected), 1u) << c.length;
        }
    }
}

// After ModelSetPositionOnly the world transform is the translation alone.
TEST_F(MdlPlacementTest, PositionOnlyDropsTheRotation) {
    HModel model = Create("only.mdl", MdlTestDesc());
    ModelSetPosition(model, {1, 2, 3}, {1, 0, 0}, {0, 0, -1});
    float m[12];
    ModelGetWorldMatrix(model, m);
    EXPECT_NE(m[0], 1.0f) << "rotated about the vertical";
    ModelSetPositionOnly(model, {5, 6, 7});
    EXPECT_FALSE(ModelGetFlags(model) & MODEL_FLAG_ORIENTED);
    ModelGetWorldMatrix(model, m);
    const float expected[12] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(m[i], expected[i]) << i;
}

TEST_F(MdlPlacementTest, ScaleOutsideItsRangeIsReportedAndNotStored) {
    HModel model = Create("scale.mdl", MdlTestDesc());
    ModelSetScale(model, 2.5f);
    EXPECT_EQ(ModelGetScale(model), 2.5f);
    {
        AssertCapture capture;
        ModelSetScale(model, 0);
        EXPECT_TRUE(capture.Saw("scale>0"));
    }
    {
        AssertCapture capture;
        ModelSetScale(model, 10000.0f);
        EXPECT_TRUE(capture.Saw("scale<10000.0f"));
    }
    EXPECT_EQ(ModelGetScale(model), 2.5f);
}

// A zero or non-finite forward would give a singular basis: the default forward is
// used, so the model stays placed and a ray query answers a finite distance. Any other
// forward is used as given (logged when it is not a unit vector).
TEST_F(MdlPlacementTest, AFacingOfNoDirectionUsesTheDefaultForward) {
    HModel model = Create("facing.mdl", MdlTestDesc());
    const float nan = std::nanf("");
    for (MathVec3 forward : {MathVec3{0, 0, 0}, MathVec3{nan, 0, 0}}) {
        s_log.clear();
        ModelSetPositionFacing(model, {0, 0, 0}, forward);
        EXPECT_EQ(LogCount("ModelSetPosition: Invalid forward("), 1u);
        float m[12];
        ModelGetWorldMatrix(model, m);
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(m[i], identity[i]) << i;
        float dist = 1e30f;
        unsigned layer = 99;
        EXPECT_EQ(ModelIntersectRay(model, {1, 1, -100}, {0, 0, 1}, 0, &dist, &layer), 1);
        EXPECT_TRUE(std::isfinite(dist));
        EXPECT_FLOAT_EQ(dist, 100.0f);
        EXPECT_EQ(layer, 1u);
    }
    // A long forward is logged but kept as given.
    s_log.clear();
    ModelSetPositionFacing(model, {0, 0, 0}, {0, 2, 0});
    EXPECT_EQ(LogCount("ModelSetPosition: Invalid forward(0.000000,2.000000,0.000000)"), 1u);
    EXPECT_EQ(Rec(model)->m_forward.y, 2.0f);
    EXPECT_FLOAT_EQ(Length(Rec(model)->m_up.x, Rec(model)->m_up.y, Rec(model)->m_up.z), 1.0f);
}

// The category reaches the graphics-core model; debug view 2 tints the submodels from
// colour setting 0 (model flag 0x1000); the wind is kept for the clouds and cloths.
TEST_F(MdlPlacementTest, CategoryDebugViewAndWind) {
    HModel model = Create("view.mdl", MdlTestDesc());
    ModelSetCategory(model, 3);
    EXPECT_EQ(IGrModelDeref(ModelGetGrModel(model))->m_category, 3u);
    ModelSetDebugView(model, 2);
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_TINTED);
    ModelSetDebugView(model, 1);
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_TINTED) << "only mode 2 clears it first";
    ModelSetWind({1, 2, 3});
    ModelTestState state;
    ModelGetTestState(&state);
    EXPECT_EQ(state.wind.y, 2.0f);
}

} // namespace MdlPlacementTestLocal
