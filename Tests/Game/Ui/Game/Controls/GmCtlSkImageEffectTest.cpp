// The skill icon's overlays: the rules as tables (key labels, the flash's brightness and
// its three instances, the countdown's blinking, the fills' random start), the row table
// of child codes and depths, and the timed overlays over the frame system on hand-driven
// time: the recharge sweep tells its icon once when it ends, the capture flash is gone
// after three seconds, the download placeholder fades out after the first archive check
// that finds its file, the requirement images answer what changed.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Base/Rtl/Random.h"
#include "Game/Ui/Game/Controls/GmCtlSkCapture.h"
#include "Game/Ui/Game/Controls/GmCtlSkImageEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace GmCtlSkImageEffectTestLocal {

// ---- rules ------------------------------------------------------------------------------------------
TEST(GmCtlSkOverlayRules, KeyLabelsMapKeysToImages) {
    // The expected values fit three runs: 49 to 57 give key - 49 (57 gives 8), 96 to 104 give key
    // - 96 (100 gives 4), and 32 to 43 give key - 22 (43 gives 21). 48 and 95 share image 9. The
    // keys just past the runs, 44, 60 and 105, pin the ends, and -1 means that the key has no
    // label image.
    const struct {
        uint32_t key;
        int32_t image;
    } cases[] = {{49, 0},  {50, 1},  {57, 8},  {48, 9},  {95, 9},   {32, 10},  {43, 21}, {96, 0},
                 {100, 4}, {104, 8}, {60, -1}, {44, -1}, {105, -1}, {117, -1}, {0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(GmCtlSkKeyLabelImage(c.key), c.image) << "key " << c.key;
}

TEST(GmCtlSkOverlayRules, TheFlashBrightensHoldsAndFades) {
    // The ramps last 0.3 s at each end of a 3 s life, so 0.15 s gives 0.15 / 0.3 = 0.5 and 2.85 s
    // gives the same on the way down. Times before the start or after the end must give 0 and not
    // extrapolate the ramp.
    const struct {
        float seconds, grey;
    } cases[] = {{0, 0}, {0.15f, 0.5f}, {0.3f, 1}, {1.5f, 1}, {2.7f, 1}, {2.85f, 0.5f}, {3, 0}, {4, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(GmCtlSkCaptureBrightness(c.seconds), c.grey, 1e-4f) << c.seconds << " s";
    GmCtlSkCaptureInstance at[GM_CTL_SK_CAPTURE_INSTANCES];
    // Halfway through the flash the three instances differ: the first has turned a quarter turn,
    // the second 54 degrees the other way, and the third does not turn but has a scale of 1.125.
    GmCtlSkCaptureGetInstances(1.5f, at);
    EXPECT_NEAR(at[0].angle, 3.14159265f / 2, 1e-5f);
    EXPECT_NEAR(at[0].scale, 0.875f, 1e-6f);
    EXPECT_NEAR(at[1].angle, -3 * 3.14159265f / 10, 1e-5f);
    EXPECT_NEAR(at[2].scale, 1.5f * 0.75f, 1e-6f);
    EXPECT_EQ(at[2].angle, 0.0f);
}

TEST(GmCtlSkOverlayRules, TheStarIsEightTrianglesAroundTheCentre) {
    GmCtlSkCaptureVertex v[GM_CTL_SK_CAPTURE_VERTICES];
    uint16_t i[GM_CTL_SK_CAPTURE_INDICES];
    GmCtlSkCaptureBuildGeoset(v, i);
    for (unsigned t = 0; t < 8; ++t) {
        // Every triangle starts at vertex 0, which makes the star a fan around one shared centre.
        // The other two corners must differ, or the triangle would have no area.
        EXPECT_EQ(i[3 * t], 0u) << "triangle " << t;
        EXPECT_NE(i[3 * t + 1], i[3 * t + 2]);
    }
    for (const GmCtlSkCaptureVertex& p : v) {
        // The star stays inside a circle of radius 0.5, with a small allowance for rounding.
        EXPECT_LE(std::hypot(p.x, p.y), 0.5f + 1e-6f);
        EXPECT_GE(p.u, 0.0f);
        EXPECT_LE(p.u, 1.0f);
    }
}

// A 10-second countdown at 60 ticks a second: steady for 6 s, then toggles at intervals of
// remaining / 8 (at least 1/16, at most 1/3 s), hidden from 0 on.
TEST(GmCtlSkOverlayRules, TheCountdownBlinksFasterAndHidesTheFillAtZero) {
    GmCtlSkFill fill;
    GmCtlSkFillStart(&fill, 3, 5);
    GmCtlSkFillSetCountdown(&fill, 10);
    const float tick = 1.0f / 60;
    std::vector<float> toggles;
    // The previous state is kept so that only changes of hidden are recorded, not every hidden
    // tick.
    bool hidden = fill.hidden;
    float t = 0;
    // The loop runs one second past the end of the countdown, so the check after it sees the state
    // once zero has been passed.
    for (int i = 0; i < 11 * 60; ++i) {
        GmCtlSkFillAdvance(&fill, tick);
        t += tick;
        // The time limit keeps the final hiding at zero out of the list, because that change does
        // not follow the interval rule.
        if (fill.hidden != hidden && t < 10 - 1e-3f)
            toggles.push_back(t);
        hidden = fill.hidden;
        // The small margin allows for the rounding that builds up in t as ticks are added.
        if (t < 6 - 1e-3f) {
            ASSERT_FALSE(fill.hidden) << "steady at " << t;
        }
    }
    EXPECT_TRUE(fill.hidden) << "hidden at 0";
    ASSERT_GT(toggles.size(), 10u);
    EXPECT_NEAR(toggles[0], 6.0f, tick + 1e-3f);
    for (size_t k = 1; k < toggles.size(); ++k) {
        const float gap = toggles[k] - toggles[k - 1];
        // The interval comes from the time left at the previous toggle. With 4 s left, 4 / 8 = 0.5
        // is cut to 1/3; with 2 s left it is 0.25; from 0.5 s down it stays at 1/16. A toggle can
        // only be seen on a tick, hence the tolerance of one tick.
        const float expected = std::clamp((10 - toggles[k - 1]) / 8, 1.0f / 16, 1.0f / 3);
        EXPECT_NEAR(gap, expected, tick + 1e-3f) << "toggle " << k << " at " << toggles[k];
    }
    EXPECT_NEAR(toggles[1] - toggles[0], 1.0f / 3, tick + 1e-3f) << "a third of a second at first";
    EXPECT_NEAR(toggles.back() - toggles[toggles.size() - 2], 1.0f / 16, tick + 1e-3f) << "a sixteenth at the end";
    GmCtlSkFillSetCountdown(&fill, -3);
    EXPECT_TRUE(fill.hidden) << "a negative countdown has run out";
}

TEST(GmCtlSkOverlayRules, FillsAnimateOneFrameASixteenthAndStartWhereTheSeedSays) {
    GmCtlSkFill fill;
    // The top four bits of the seed are 15, which selects the last frame, so the next step has to
    // wrap to 0. The unsigned literal matters, since 15 << 28 does not fit a signed 32-bit int.
    GmCtlSkFillStart(&fill, 15u << 28, 0); // the high bits choose the frame
    EXPECT_EQ(fill.frame, 15u);
    GmCtlSkFillAdvance(&fill, 0.001f);
    EXPECT_EQ(fill.frame, 0u) << "a first step of no time, then the wrap";
    // Three sixteenths of a second is exact in binary floating point, so this advances by exactly
    // three frames with no rounding at the boundary.
    GmCtlSkFillAdvance(&fill, 0.0625f * 3);
    EXPECT_EQ(fill.frame, 3u);
}

TEST(GmCtlSkOverlayRules, ChildCodesAndDepths) {
    // The array is indexed by child code and the depths use each value from 0 to 14 once, so no
    // two overlays share a depth. A new overlay needs an entry here and a depth of its own.
    const int32_t depths[GM_CTL_SK_OVERLAYS] = {8, 3, 14, 2, 11, 12, 10, 0, 13, 6, 9, 7, 4, 1, 5};
    for (int32_t child = 0; child < GM_CTL_SK_OVERLAYS; ++child) {
        const GmCtlSkOverlayRow* row = GmCtlSkOverlayGet(child);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->child, child);
        EXPECT_EQ(row->depth, depths[child]) << "child " << child;
        EXPECT_NE(row->proc, nullptr);
    }
    // A code equal to the count is the first one out of range and must give null instead of
    // reading past the table.
    EXPECT_EQ(GmCtlSkOverlayGet(GM_CTL_SK_OVERLAYS), nullptr);
    EXPECT_EQ(GmCtlSkOverlayGet(GM_CTL_SK_OVERLAY_CAPTURE)->proc, GmCtlSkCaptureProc);
}

// ---- frames ------------------------------------------------------------------------------------------
std::vector<uint32_t> s_notices;

int32_t IconProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        // Only notifications from FRAME_NOTIFY_EX up are recorded, so lower ids cannot upset the
        // tests that count notices. Every message, recorded or not, still goes on to FrameDefProc.
        if (n->notifyId >= FRAME_NOTIFY_EX)
            s_notices.push_back(n->notifyId);
    }
    return FrameDefProc(hdr, msg, result);
}

class GmCtlSkOverlayTest : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        s_notices.clear();
        m_icon = FrameCreate(0, 0, 1, IconProc, nullptr, nullptr);
        FrameMove(m_icon, FrameVec2{10, 10}, FrameVec2{56, 56});
        FrameLayoutPass();
    }
    void TearDown() override {
        // The icon is destroyed while the frame system of the base fixture is still up, so this
        // has to come before the base TearDown.
        if (FrameIsValid(m_icon))
            FrameDestroy(m_icon);
        GmHudTest::TearDown();
    }
    static void Ticks(float seconds) {
        // Rounding to the nearest whole step keeps a quotient that falls just under an integer
        // from losing a step. Each step sends the tick first and then the rendered message, both
        // with the same elapsed time.
        for (int steps = (int)std::lround(seconds / kStep); steps > 0; --steps) {
            const FrameMsgTick tick = {kStep, kStep};
            FrameBroadcastInternal(FRAME_MSG_TICK, &tick, nullptr);
            const FrameMsgRendered rendered = {kStep};
            FrameBroadcastInternal(FRAME_MSG_RENDERED, &rendered, nullptr);
        }
    }
    uint32_t m_icon = 0;
};

TEST_F(GmCtlSkOverlayTest, ARechargeSweepOfFiveSecondsLeftOfTwentyTellsItsIconOnceAfterFive) {
    const uint32_t sweep = GmCtlSkOverlayCreate(m_icon, GM_CTL_SK_OVERLAY_RECHARGE, nullptr);
    ASSERT_TRUE(sweep);
    EXPECT_EQ(FrameGetChild(m_icon, GM_CTL_SK_OVERLAY_RECHARGE), sweep);
    // The message holds the seconds left and then the full length, so the sweep starts three
    // quarters done and must end after 5 s, not 20. The checks fall at 4.9 s and 5.1 s.
    const GmCtlSkTimeMsg time = {5, 20};
    FrameSendMessage(sweep, GM_CTL_SK_MSG_SET, (void*)&time, nullptr);
    Ticks(4.9f);
    EXPECT_TRUE(s_notices.empty()) << "still running";
    Ticks(0.2f);
    EXPECT_EQ(s_notices, std::vector<uint32_t>{GM_CTL_SK_NOTIFY_SWEEP_DONE});
    Ticks(1);
    EXPECT_EQ(s_notices.size(), 1u) << "told once";
}

TEST_F(GmCtlSkOverlayTest, TheCaptureFlashIsGoneAfterThreeSeconds) {
    const uint32_t flash = GmCtlSkOverlayCreate(m_icon, GM_CTL_SK_OVERLAY_CAPTURE, nullptr);
    ASSERT_TRUE(flash);
    Ticks(2.95f);
    EXPECT_TRUE(Alive(flash));
    Ticks(0.1f);
    EXPECT_FALSE(Alive(flash));
}

TEST_F(GmCtlSkOverlayTest, ThePlaceholderFadesAfterTheFirstCheckThatFindsItsFile) {
    constexpr uint32_t kIcon = 424242;
    // The file id travels in the pointer value itself, so the creation parameter points at no
    // storage.
    const uint32_t placeholder = GmCtlSkOverlayCreate(m_icon, GM_CTL_SK_OVERLAY_DOWNLOAD, (void*)(uintptr_t)kIcon);
    ASSERT_TRUE(placeholder);
    Advance(2.5f);
    EXPECT_EQ(FrameGetOpacity(placeholder), 1.0f) << "no file, no fade";
    // The file appears only after 2.5 s, so earlier checks have found nothing. The next two
    // advances reach 2.95 s and 3.05 s, one on each side of the check at 3 s.
    m_archive->Write(kIcon, "icon bytes");
    Advance(0.45f); // the check at 3 s finds it
    EXPECT_EQ(FrameGetOpacity(placeholder), 1.0f) << "not before the next check";
    Advance(0.1f);
    EXPECT_TRUE(Alive(placeholder));
    EXPECT_LT(FrameGetOpacity(placeholder), 1.0f) << "fading";
    Advance(1.5f);
    EXPECT_FALSE(Alive(placeholder)) << "faded out and gone";
}

TEST_F(GmCtlSkOverlayTest, RequirementsAnswerWhatChangedAndTheFailedFlag) {
    const uint32_t req = GmCtlSkOverlayCreate(m_icon, GM_CTL_SK_OVERLAY_REQUIREMENTS, nullptr);
    // The overlay answers this message by writing into the variable. Starting from 7, which is
    // neither answer, proves that it was written.
    uint32_t failed = 7;
    FrameSendMessage(req, GM_CTL_SK_MSG_SET, &failed, nullptr);
    EXPECT_EQ(failed, 1u) << "failed until told otherwise";
    GmCtlSkRequirementsMsg r = {4, 2, 0, 1, 9};
    FrameSendMessage(req, GM_CTL_SK_MSG_TIMER, &r, nullptr);
    EXPECT_EQ(r.changed, 1u);
    // The same values sent again must report no change; after that, altering failed alone is
    // enough to count as one.
    FrameSendMessage(req, GM_CTL_SK_MSG_TIMER, &r, nullptr);
    EXPECT_EQ(r.changed, 0u);
    r.failed = 0;
    FrameSendMessage(req, GM_CTL_SK_MSG_TIMER, &r, nullptr);
    EXPECT_EQ(r.changed, 1u);
    FrameSendMessage(req, GM_CTL_SK_MSG_SET, &failed, nullptr);
    EXPECT_EQ(failed, 0u);
    GmCtlSkRequirementsMsg bad = {6, 6, 10, 0, 0};
    EXPECT_ASSERT_DEATH(FrameSendMessage(req, GM_CTL_SK_MSG_TIMER, &bad, nullptr),
                        "msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
}

// The fills take their start from the context's generator: two generators seeded apart
// start two overlays at different frames.
TEST_F(GmCtlSkOverlayTest, TwoActiveOverlaysSeededDifferentlyStartAtDifferentFrames) {
    const auto startFrame = [this](uint32_t w, uint32_t z) {
        // Seeding directly before creation makes the overlay's draw the first from a known state.
        // The fill has only 16 start frames, so two other seed pairs may well land on the same
        // one; keep this in mind when changing them.
        RandomSetSeeds(w, z);
        const uint32_t active = GmCtlSkOverlayCreate(m_icon, GM_CTL_SK_OVERLAY_ACTIVE, nullptr);
        GmCtlSkFill fill = {};
        FrameSendMessage(active, GM_CTL_SK_MSG_GET_FILL, &fill, nullptr);
        // The overlay is destroyed so that the next call can create the same child code under the
        // same icon.
        FrameDestroy(active);
        return fill.frame;
    };
    EXPECT_NE(startFrame(1, 2), startFrame(77, 5));
    EXPECT_EQ(startFrame(1, 2), startFrame(1, 2)) << "the same seeds, the same frame";
}

// A 10-second countdown sent to the adrenaline overlay blinks it on the frame system's ticks.
TEST_F(GmCtlSkOverlayTest, TheAdrenalineOverlayCountsDownOnTicks) {
    const uint32_t adrenaline = GmCtlSkOverlayCreate(m_icon, GM_CTL_SK_OVERLAY_ADRENALINE, nullptr);
    const float seconds = 10, half = 0.5f;
    FrameSendMessage(adrenaline, GM_CTL_SK_MSG_SET, (void*)&half, nullptr);
    FrameSendMessage(adrenaline, GM_CTL_SK_MSG_TIMER, (void*)&seconds, nullptr);
    GmCtlSkFill fill = {};
    Ticks(5.9f);
    FrameSendMessage(adrenaline, GM_CTL_SK_MSG_GET_FILL, &fill, nullptr);
    EXPECT_FALSE(fill.hidden);
    EXPECT_EQ(fill.ratio, 0.5f);
    // This reaches 6.1 s, inside the first hidden interval, which runs from 6 s to about 6.33 s.
    // The last check is at 10.1 s, where the countdown must rest at exactly 0 and not go negative.
    Ticks(0.2f);
    FrameSendMessage(adrenaline, GM_CTL_SK_MSG_GET_FILL, &fill, nullptr);
    EXPECT_TRUE(fill.hidden) << "the first blink";
    Ticks(4);
    FrameSendMessage(adrenaline, GM_CTL_SK_MSG_GET_FILL, &fill, nullptr);
    EXPECT_TRUE(fill.hidden) << "run out";
    EXPECT_EQ(fill.countdown, 0.0f);
}

TEST_F(GmCtlSkOverlayTest, AKeyPastTheKeyTableIsAnAssertion) {
    const uint32_t key = GmCtlSkOverlayCreate(m_icon, GM_CTL_SK_OVERLAY_KEY, nullptr);
    // An ordinary key is accepted first, which shows that the assertion comes from the value 118
    // and not from the message.
    FrameSendMessage(key, GM_CTL_SK_MSG_SET, (void*)(uintptr_t)50, nullptr);
    EXPECT_ASSERT_DEATH(FrameSendMessage(key, GM_CTL_SK_MSG_SET, (void*)(uintptr_t)118, nullptr), "key <= KEYS");
}

} // namespace GmCtlSkImageEffectTestLocal
