// The hide-interface button on the fake clock: checking waits a second, then counts ten
// seconds down in its label and hides the interface and the cursor; input during the count
// starts the second's wait again and input after it shows everything; unchecking and
// destroying show everything again; a second button replaces the first.
#include "Game/Ui/Controls/UiCtlHideUi.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UiCtlHideUiTestLocal {

class UiCtlHideUiTest : public CtlTextTest {
protected:
    static void Seconds(float seconds, float step = 0.25f) {
        for (float t = 0; t < seconds - 1e-4f; t += step) {
            FrameTimersAdvance(step);
            const FrameMsgTick tick = {step, step};
            FrameBroadcastInternal(FRAME_MSG_TICK, &tick, nullptr);
        }
    }
    static UiHideUiState State(uint32_t button) {
        UiHideUiState s = {};
        EXPECT_TRUE(UiHideUiGetState(button, &s));
        return s;
    }
    void Input() {
        const uint32_t zero[8] = {};
        Dispatch(UI_HIDE_UI_EVENTS[0], zero, sizeof(zero));
    }
};

TEST_F(UiCtlHideUiTest, CountsDownHidesAndInputBringsEverythingBack) {
    EXPECT_EQ(u"00:10", UiHideUiCountdownText(-10));
    EXPECT_EQ(u"00:01", UiHideUiCountdownText(-1.4f));
    EXPECT_EQ(u"01:05", UiHideUiCountdownText(-65));

    const uint32_t button = FrameCreate(0, 0, 0, UiCtlHideUiProc, nullptr, nullptr);
    EXPECT_EQ(button, UiHideUiInstance());
    CtlSendMsg71Value(button, 1);
    Seconds(0.75f);
    EXPECT_FALSE(State(button).counting) << "the second's wait first";
    Seconds(0.5f);
    ASSERT_TRUE(State(button).counting);
    std::vector<std::u16string> labels = {State(button).countdown};
    for (int i = 0; i < 40 && State(button).counting; ++i) {
        Seconds(0.25f);
        const std::u16string now = State(button).countdown;
        if (now != labels.back())
            labels.push_back(now);
    }
    EXPECT_EQ((std::vector<std::u16string>{u"00:10", u"00:09", u"00:08", u"00:07", u"00:06", u"00:05", u"00:04",
                                           u"00:03", u"00:02", u"00:01", u""}),
              labels);
    EXPECT_FALSE(State(button).shown);
    EXPECT_FALSE(FrameIsDrawAll());

    Input();
    EXPECT_TRUE(State(button).shown);
    EXPECT_TRUE(FrameIsDrawAll());
    Seconds(1.25f);
    EXPECT_TRUE(State(button).counting) << "the wait starts again after input";

    // Input during the count: back to the second's wait.
    Seconds(3);
    Input();
    EXPECT_FALSE(State(button).counting);
    EXPECT_EQ(u"", State(button).countdown);
    Seconds(1.25f);
    EXPECT_EQ(u"00:10", State(button).countdown);

    // Unchecking in the middle, and after hiding.
    CtlSendMsg71Value(button, 0);
    EXPECT_FALSE(State(button).counting);
    Seconds(12);
    EXPECT_TRUE(State(button).shown);
    CtlSendMsg71Value(button, 1);
    Seconds(12);
    ASSERT_FALSE(State(button).shown);
    CtlSendMsg71Value(button, 0);
    EXPECT_TRUE(FrameIsDrawAll());
    CtlSendMsg71Value(button, 1);
    Seconds(12);
    ASSERT_FALSE(FrameIsDrawAll());
    FrameDestroy(button);
    EXPECT_TRUE(FrameIsDrawAll()) << "destroying shows everything";
    EXPECT_EQ(0u, UiHideUiInstance());
}

TEST_F(UiCtlHideUiTest, ASecondButtonReplacesTheFirst) {
    const uint32_t first = FrameCreate(0, 0, 0, UiCtlHideUiProc, nullptr, nullptr);
    const uint32_t second = FrameCreate(0, 0, 1, UiCtlHideUiProc, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_EQ(second, UiHideUiInstance());
    FrameDestroy(second);
}

} // namespace UiCtlHideUiTestLocal
