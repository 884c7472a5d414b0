// The arrival floater: the icons' tracks at sample times (cube root fade-in,
// cube-root growth, cubic shrink), a track of one key holding its value, an unknown
// interpolation holding the previous key, and the single notification at the end after
// which the floater no longer ticks. Its paint puts the image's centre on the floater's
// centre at the scaled size with the opacity as alpha.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GmEffectFloaterTestLocal {

// Each test hangs a floater under m_parent, moves its clock by broadcasting ticks, and reads the
// sampled values back; the parent's procedure counts the end notifications.
class GmEffectFloaterTest : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        // The counter is static because ParentProc has no fixture pointer, so it outlives a test
        // and has to be zeroed for the next one.
        s_notified = 0;
        m_parent = FrameCreate(0, 0, 0x7100, ParentProc, nullptr, nullptr);
        FrameMove(m_parent, FrameVec2{100, 100}, FrameVec2{52, 52});
        m_material = GrBuildSolidMaterialDefault(0xFFFFFFFF);
        ASSERT_TRUE(m_material);
        const float rect[4] = {0.25f, 0.25f, 0.75f, 0.75f};
        m_model = GmEffectBuildImageModel(m_material, rect);
        ASSERT_TRUE(m_model);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the frame first, then the model, then the material it was built
        // from. It also runs when an ASSERT in SetUp has stopped early, so either handle may still
        // be null.
        FrameDestroy(m_parent);
        HandleCloseSafe(m_model);
        HandleCloseSafe(m_material);
        GmHudTest::TearDown();
    }
    // The message id is tested before the cast, since msg is a FrameMsgNotify only for that id. A
    // header without a frame id is answered with 0 and never reaches FrameDefProc.
    static int32_t ParentProc(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)msg)->notifyId == FRAME_NOTIFY_EX)
            ++s_notified;
        return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    }
    // Takes the seconds elapsed since the last tick, not an absolute time, so tests with sample
    // tables pass the difference between neighbouring rows.
    static void Tick(float seconds) {
        const FrameMsgTick tick = {seconds, seconds};
        FrameBroadcastInternal(FRAME_MSG_TICK, &tick, nullptr);
    }
    // A failed read marks the test as failed but does not stop it; the caller then goes on with
    // zeroed values.
    static GmEffectFloaterValues Values(uint32_t floater) {
        GmEffectFloaterValues v = {};
        EXPECT_TRUE(GmEffectFloaterGetValues(floater, &v));
        return v;
    }
    // Creates the floater directly from a record, so a test can supply its own key tracks. The
    // model is filled in on a copy, and callers leave that field empty.
    uint32_t Make(const GmEffectFloaterCreate& create) {
        GmEffectFloaterCreate record = create;
        record.model = m_model;
        return FrameCreate(m_parent, 0x1080, 1, GmEffectFloaterProc, &record, nullptr);
    }

    uint32_t m_parent = 0;
    HGrMaterial m_material = nullptr;
    HGrModel m_model = nullptr;
    static inline int s_notified;
};

TEST_F(GmEffectFloaterTest, TheIconPopFadesInGrowsAndSettlesAtItsSampleTimes) {
    const float texRect[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    const uint32_t floater = GmEffectCreateFloater(m_parent, 1, 1, m_model, texRect);
    ASSERT_TRUE(floater);
    // 0.1 s is halfway through the 0.2 s rise, hence the cube root of 0.5. At 0.35 s the shrink
    // from 4 to 1 is also halfway: 4 - 3 * 0.5^3 = 3.625.
    const float root = std::cbrt(0.5f);
    const struct {
        float at;
        float opacity, scale;
    } samples[] = {
        {0.0f, 0.0f, 0.25f},
        {0.1f, root, 0.25f + 3.75f * root},
        {0.2f, 1.0f, 4.0f},
        {0.35f, 1.0f, 3.625f},
        {0.5f, 1.0f, 1.0f},
    };
    float now = 0;
    for (const auto& s : samples) {
        Tick(s.at - now);
        now = s.at;
        const GmEffectFloaterValues v = Values(floater);
        EXPECT_NEAR(v.opacity, s.opacity, 1e-4) << s.at;
        EXPECT_NEAR(v.scale, s.scale, 1e-4) << s.at;
        EXPECT_FLOAT_EQ(v.x, 0.5f);
        EXPECT_FLOAT_EQ(v.y, 0.5f);
    }
    EXPECT_NEAR(root, 0.794f, 5e-4);
}

TEST_F(GmEffectFloaterTest, ACompactIconPopsToOnePointSix) {
    // The parent's style 0x1000 selects the smaller peak, so SetUp's parent is replaced. Storing
    // the new one in m_parent leaves its destruction to TearDown.
    FrameDestroy(m_parent);
    m_parent = FrameCreate(0, 0x1000, 0x7100, ParentProc, nullptr, nullptr);
    const float texRect[4] = {0, 0, 1, 1};
    const uint32_t floater = GmEffectCreateFloater(m_parent, 1, 1, m_model, texRect);
    Tick(0.2f);
    EXPECT_NEAR(Values(floater).scale, 1.6f, 1e-5);
}

TEST_F(GmEffectFloaterTest, NotifiesOnceAtItsEndAndTicksNoMore) {
    const float texRect[4] = {0, 0, 1, 1};
    const uint32_t floater = GmEffectCreateFloater(m_parent, 1, 1, m_model, texRect);
    // The ticks add up to 0.3, 0.45 and 0.55 s around an end at 0.5 s, so the last one overshoots
    // and the time is clamped.
    Tick(0.3f);
    EXPECT_EQ(s_notified, 0);
    Tick(0.15f);
    EXPECT_EQ(s_notified, 0);
    Tick(0.1f); // past the end: held at it
    EXPECT_EQ(s_notified, 1);
    GmEffectFloaterValues v = Values(floater);
    EXPECT_TRUE(v.finished);
    EXPECT_FLOAT_EQ(v.time, 0.5f);
    Tick(1.0f);
    EXPECT_EQ(s_notified, 1);
    EXPECT_FLOAT_EQ(Values(floater).time, 0.5f);
}

TEST_F(GmEffectFloaterTest, OneKeyHoldsItsValueAndUnknownInterpolationsHoldThePreviousKey) {
    // A key's first number is the seconds since the key before it, and its second is the
    // interpolation of the stretch leading up to it. Position thus lasts 0 + 1 + 1 = 2 s and scale
    // 1 s; the longest track gives the duration.
    const GmEffectScalarKey opacity[] = {{0, 0, 0.4f}};
    const GmEffectPositionKey position[] = {
        {0, 0, 0.1f, 0.2f}, {1.0f, 7, 0.9f, 0.8f}, {1.0f, GM_EFFECT_KEY_LINEAR, 0.5f, 0.0f}};
    const GmEffectScalarKey scale[] = {{0, 0, 1.0f}, {0.5f, 0, 3.0f}, {0.5f, 4, 5.0f}};
    GmEffectFloaterCreate create = {};
    create.texRect[2] = create.texRect[3] = 1;
    create.size[0] = create.size[1] = 1;
    create.opacityKeys = opacity;
    create.opacityCount = 1;
    create.positionKeys = position;
    create.positionCount = 3;
    create.scaleKeys = scale;
    create.scaleCount = 3;
    const uint32_t floater = Make(create);
    ASSERT_TRUE(floater);
    EXPECT_FLOAT_EQ(Values(floater).duration, 2.0f);
    const struct {
        float at;
        float opacity, x, y, scale;
    } samples[] = {
        {0.4f, 0.4f, 0.1f, 0.2f, 1.0f},
        {0.9f, 0.4f, 0.1f, 0.2f, 3.0f},
        {1.5f, 0.4f, 0.7f, 0.4f, 5.0f}, // halfway from the second key to the third
        {2.0f, 0.4f, 0.5f, 0.0f, 5.0f},
    };
    float now = 0;
    for (const auto& s : samples) {
        Tick(s.at - now);
        now = s.at;
        const GmEffectFloaterValues v = Values(floater);
        EXPECT_FLOAT_EQ(v.opacity, s.opacity) << s.at;
        EXPECT_NEAR(v.x, s.x, 1e-5) << s.at;
        EXPECT_NEAR(v.y, s.y, 1e-5) << s.at;
        EXPECT_FLOAT_EQ(v.scale, s.scale) << s.at;
    }
}

TEST_F(GmEffectFloaterTest, AFloaterWithoutItsRecordIsOurOwnBug) {
    // The null before the last argument is the create record. The death test runs the call in a
    // child process and matches the text against its error output.
    EXPECT_DEATH(FrameCreate(m_parent, 0x1080, 1, GmEffectFloaterProc, nullptr, nullptr), "msg.createParam");
}

} // namespace GmEffectFloaterTestLocal
