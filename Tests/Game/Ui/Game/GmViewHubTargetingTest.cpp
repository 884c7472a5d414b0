// The game view's message hub and the automatic target: flag preference 57 lets the
// agent views choose a hostile in reach, 58 the nearby character when no hostile is
// chosen; either off leaves its kind unchosen. The preferences reach the hub as the
// view passes them on (UI message 0x1000013f).
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/GmApi.h"

namespace GmViewHubTargetingTestLocal {

constexpr uint32_t kHostile = 3, kNeutral = 6; // allegiances
constexpr AgentId kHostileAgent = 2, kNeutralAgent = 4;

class GmViewHubTargetingTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        TargetingScene();
        m_hub = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
    }
    static void Char(AgentId agent, uint32_t allegiance, float x, float y) {
        AddAgent(agent, x, y);
        AvCharCreate(agent, 0);
        IAgentView::CCharView* view = AvCharFind(agent);
        ASSERT_TRUE(view);
        view->m_allegiance = (uint8_t)allegiance;
    }
    void Pref(uint32_t pref, uint32_t value) const {
        PrefUiMsg changed = {pref, value};
        EXPECT_TRUE(GmViewHubOnUiMessage(m_hub, UI_MSG_PREF_FLAG, &changed, nullptr));
    }
    uint32_t m_hub = 0;
};

TEST_F(GmViewHubTargetingTest, Preferences57And58ChooseTheHostileOrTheNearbyCharacterAsTheAutomaticTarget) {
    ASSERT_NO_FATAL_FAILURE(Char(kHostileAgent, kHostile, 300, 0));
    ASSERT_NO_FATAL_FAILURE(Char(kNeutralAgent, kNeutral, 150, 0));
    const struct {
        uint32_t pref, value;
        AgentId target;
    } steps[] = {
        {57, 1, kHostileAgent},
        {57, 0, 0},
        {58, 1, kNeutralAgent},
        {57, 1, kHostileAgent}, // a hostile in reach comes before the nearby one
        {58, 0, kHostileAgent},
        {57, 0, 0},
    };
    for (const auto& step : steps) {
        Pref(step.pref, step.value);
        EXPECT_EQ(AvSelectGetAutoTarget(), step.target) << step.pref << " = " << step.value;
    }
}

} // namespace GmViewHubTargetingTestLocal
