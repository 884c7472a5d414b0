// A texture shadow rendered from the sun: with the sun 60 degrees up, the view and the
// orthographic box the figure is drawn through map the shadow's ground rectangle onto the
// whole box, the box's centre is the figure's middle half way down the depth, and the
// stream selects the shadow target, clears it, narrows the viewport, copies the picture
// into the pool texture and gives the back buffer back.
#include "Tests/Game/AgentView/AvCharActTestSupport.h"

#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Map/Map.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <cmath>

namespace {

constexpr uint32_t kShadowRenderCaps = 0x80000;

std::string ShadowRenderSent() {
    std::string text;
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
        text += GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
    GrRecordingClearBuffers();
    return text;
}

void ShadowRenderApply(const GrMatrix& m, const float in[3], float out[3]) {
    for (unsigned r = 0; r < 3; ++r)
        out[r] = m.m[r][0] * in[0] + m.m[r][1] * in[1] + m.m[r][2] * in[2] + m.m[r][3];
}

class AvShadowRenderTest : public AvCharActTest {
protected:
    void SetUp() override {
        AvCharActTest::SetUp();
        if (HasFatalFailure())
            return;
        MapSeamSetOverlaysMade(true);
        const uint32_t caps = GrDeviceGetMetric(m_device, GR_METRIC_CAPS);
        GrDeviceSetMetricById(GrDeviceDeref(m_device)->m_id, GrDeviceGetMode(m_device), GR_METRIC_CAPS,
                              caps | kShadowRenderCaps, 0);
        const float elevation = 1.0471976f; // 60 degrees
        uint32_t light[5];
        MapSeamGetLight(1, light);
        memcpy(&light[4], &elevation, 4);
        MapSeamSetLight(1, light);
        ShadowsShutdown();
        ShadowsInitialize();
        AvSetPref(0, 2);
    }
    void TearDown() override {
        HandleCloseSafe(m_shadow);
        AvSetPref(0, 0);
        MapSeamSetOverlaysMade(false);
        uint32_t light[5];
        MapSeamGetLight(1, light);
        light[4] = 0x3F32B8C2;
        MapSeamSetLight(1, light);
        AvCharActTest::TearDown();
    }
    HShadow m_shadow = nullptr;
};

TEST_F(AvShadowRenderTest, TheSunAtSixtyDegreesMapsTheGroundRectangleOntoTheWholeBox) {
    HModel model = Figure(AvActSequences());
    ASSERT_TRUE(ModelIsLoaded(model));
    const MathVec3 at = {1000, 2000, -40};
    ModelSetPositionOnly(model, at);
    m_shadow = ShadowCreate(model, at, false);
    ShadowState state = {};
    ASSERT_TRUE(ShadowGetState(m_shadow, &state));
    ASSERT_EQ(state.group, 0);
    ASSERT_TRUE(state.overlay) << "the figure's bounds give a ground rectangle";
    ShadowRenderSent();
    EXPECT_TRUE(ShadowUpdate(m_shadow, model, at, 0, 0.016f, 1.0f, 100.0f));
    ASSERT_TRUE(ShadowGetState(m_shadow, &state));
    const float h = state.halfSize, t = state.height;
    ASSERT_GT(h, 0.0f);

    // The figure's graphics model keeps the view it was drawn through.
    const CIGrModel* drawn = IGrModelDeref(ModelGetGrModel(model));
    ASSERT_TRUE(drawn && drawn->m_frustum);
    const GrMatrix& view = drawn->m_frustum->m_view;
    const GrMatrix& box = drawn->m_frustum->m_projection;
    auto project = [&](float x, float y, float z, float clip[3]) {
        const float world[3] = {x, y, z};
        float eye[3];
        ShadowRenderApply(view, world, eye);
        ShadowRenderApply(box, eye, clip);
    };
    const float sinE = 0.8660254f, cosE = 0.5f, cotE = cosE / sinE;
    float clip[3];
    // The figure's middle is the centre of the box, 12,500 of its 25,000 deep.
    project(at.x, at.y, at.z - t / 2, clip);
    EXPECT_NEAR(clip[0], 0.0f, 1e-4f);
    EXPECT_NEAR(clip[1], 0.0f, 1e-4f);
    EXPECT_NEAR(clip[2], 0.5f, 1e-4f);
    // The ground rectangle (-h, -h) .. (h + t cot E, h) fills the box from edge to edge:
    // seen from the sun its near and far ends are h sin E + (t / 2) cos E either side.
    float nearCorner[3], farCorner[3];
    project(at.x - h, at.y - h, at.z, nearCorner);
    project(at.x + h + t * cotE, at.y + h, at.z, farCorner);
    for (unsigned axis = 0; axis < 2; ++axis) {
        EXPECT_NEAR(std::fabs(nearCorner[axis]), 1.0f, 1e-3f) << axis;
        EXPECT_NEAR(nearCorner[axis], -farCorner[axis], 1e-3f) << axis;
    }
    // The light falls along (cos E, 0, sin E): a point moved along it stays where it was drawn.
    float moved[3];
    project(at.x - h + 300 * cosE, at.y - h, at.z + 300 * sinE, moved);
    EXPECT_NEAR(moved[0], nearCorner[0], 1e-3f);
    EXPECT_NEAR(moved[1], nearCorner[1], 1e-3f);
    EXPECT_NEAR(moved[2], nearCorner[2] + 300.0f / 25000.0f, 1e-4f);
}

TEST_F(AvShadowRenderTest, TheStreamRendersIntoTheTargetCopiesItAndGivesTheBackBufferBack) {
    HModel model = Figure(AvActSequences());
    const MathVec3 at = {1000, 2000, 0};
    ModelSetPositionOnly(model, at);
    m_shadow = ShadowCreate(model, at, false);
    GrDeviceFlush(nullptr);
    ShadowRenderSent();
    ShadowUpdate(m_shadow, model, at, 0, 0.016f, 1.0f, 100.0f);
    GrDeviceEndFrame(nullptr);
    const std::string stream = ShadowRenderSent();
    std::vector<std::string> kinds;
    for (size_t start = 0; start < stream.size();) {
        const size_t end = stream.find('\n', start);
        const std::string line = stream.substr(start, end - start);
        start = end == std::string::npos ? stream.size() : end + 1;
        const std::string word = line.substr(0, line.find(' '));
        if (word == "render-target" || word == "viewport" || word == "clear" || word == "haze" || word == "draw-batch")
            kinds.push_back(line);
    }
    std::string text;
    for (const std::string& k : kinds)
        text += k + "\n";
    // The figure is drawn hazed white through and through: a silhouette.
    EXPECT_NE(text.find("haze color=0xffffffff near=0 far=0.000976562"), std::string::npos) << text;
    EXPECT_NE(text.find("viewport x0=0.0101562 y0=0.0101562 x1=0.989844 y1=0.989844"), std::string::npos) << text;
    EXPECT_NE(text.find("clear flags=0x3 color=0x0"), std::string::npos) << text;
    // The target, the pool texture, then the back buffer.
    size_t targets = 0;
    for (size_t at = text.find("render-target"); at != std::string::npos; at = text.find("render-target", at + 1))
        ++targets;
    EXPECT_EQ(targets, 3u) << stream;
    EXPECT_NE(text.find("render-target texture=0xffffffff depth=1"), std::string::npos) << text;
    // Two passes: the figure into the target, the copy quad into the pool texture.
    size_t batches = 0;
    for (size_t at = text.find("draw-batch"); at != std::string::npos; at = text.find("draw-batch", at + 1))
        ++batches;
    EXPECT_EQ(batches, 2u) << stream;
}

// The character views keep their shadows through the frame: made on demand once the view
// was drawn, a texture for the controlled agent first, and closed with the pool's texture
// given back once the eye is too far.
TEST_F(AvShadowRenderTest, CharacterViewsMakeTheirShadowsWhenDrawnNearAndCloseThemFarAway) {
    AvSetPref(0, 3);
    CCharView* own = Char(1, AvActSequences(), 1000, 1000);
    CCharView* other = Char(2, AvActSequences(), 1100, 1000);
    ASSERT_TRUE(own && other);
    AvSetControlledAgent(1);
    const float eye[3] = {1000, 700, -400}, target[3] = {1050, 1000, 0};
    AvSetEye(eye, target);
    auto frame = [] {
        AvUpdate(0.016f);
        TArray<HGrModel> list;
        AvCollectModels(0.016f, &list, nullptr, nullptr);
        GrDeviceRender(nullptr, list.Count(), list.Data(), 0);
        GrDeviceEndFrame(nullptr);
        GrRecordingClearBuffers();
    };
    for (unsigned n = 0; n < 3; ++n)
        frame();
    for (CCharView* view : {own, other}) {
        ASSERT_TRUE(view->m_shadow) << view->m_agent;
        ShadowState state = {};
        ASSERT_TRUE(ShadowGetState((HShadow)view->m_shadow, &state));
        EXPECT_EQ(state.group, 0) << view->m_agent;
        const MapSeamOverlay* overlay = MapSeamGetOverlay(state.overlay);
        ASSERT_TRUE(overlay);
        EXPECT_FALSE(overlay->circle);
        EXPECT_EQ(overlay->position.x, view->m_position.x);
    }
    const float away[3] = {9000, 9000, -400}, awayTarget[3] = {9100, 9100, 0};
    AvSetEye(away, awayTarget);
    frame();
    EXPECT_FALSE(own->m_shadow);
    EXPECT_FALSE(other->m_shadow);
}

} // namespace
