// Decals age through their class's timings, and the views' preference switch answers
// an unknown id as the shadow setting after a log line.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Engine/Map/Map.h"

namespace {

class AvDecalTest : public AvTest {
protected:
    void TearDown() override {
        MapSeamSetOverlaysMade(false);
        AvTest::TearDown();
    }
};

TEST_F(AvDecalTest, ADecalFadesInFadesOutAndIsClosedAtTheEndOfItsLife) {
    MapSeamSetOverlaysMade(true);
    HMapOverlay overlay = MapOverlayCreateCircle(30, 0, nullptr, nullptr);
    const MapSeamOverlay* state = MapSeamGetOverlay(overlay);
    ASSERT_TRUE(state);
    AvDecalTestAdd(0, overlay);
    const struct {
        float seconds;
        uint8_t alpha;
        bool hidden;
    } kSteps[] = {
        {0.5f, 128, false},    // half way in: 127.5 rounds to even
        {0.75f, 255, false},   // past the fade in
        {168.75f, 128, false}, // half way out (age 170)
        {10.25f, 128, true},   // past the fade out (180.25): hidden, and closed being past its life
    };
    for (const auto& step : kSteps) {
        if (step.hidden)
            HandleObjectAddRef(HandleGetObject(overlay, HANDLE_KEY_ANY)); // watch it past its close
        CHandleObject* object = HandleGetObject(overlay, HANDLE_KEY_ANY);
        AvDecalUpdate(step.seconds);
        if (step.hidden) {
            EXPECT_EQ(AvDecalCount(), 0u);
            EXPECT_TRUE(state->hidden);
            HandleObjectRelease(object);
            break;
        }
        EXPECT_EQ(state->alpha, step.alpha) << step.seconds;
        EXPECT_FALSE(state->hidden);
        EXPECT_EQ(AvDecalCount(), 1u);
    }
}

TEST_F(AvDecalTest, AnUnknownPreferenceIsReportedAndActsAsTheShadowSetting) {
    AvSetPref(0, 1);
    EXPECT_EQ(AvGetPref(7), 1u);
    EXPECT_EQ(LogCount("No valid case for switch variable 'pref'"), 1u);
    AvSetPref(3, 0);
    EXPECT_EQ(AvGetPref(0), 0u);
    EXPECT_EQ(LogCount("No valid case for switch variable 'pref'"), 2u);
}

} // namespace
