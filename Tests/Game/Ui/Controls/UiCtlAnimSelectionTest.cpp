// The animated selection: its dashes run a round every two seconds, or every five with
// the thin style, and the offset wraps at one round instead of growing.
#include "Game/Ui/Controls/UiCtlAnimSelection.h"

#include "Engine/Frame/FrLocal.h"
#include "Tests/Engine/Frame/FrTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace UiCtlAnimSelectionTestLocal {

class UiCtlAnimSelectionTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        PropContextGet()->flags = 0; // the interactive context's: the outline's art loads there
        m_archive.emplace();
    }
    void TearDown() override {
        FrameTest::TearDown();
        m_archive.reset();
    }
    std::optional<FrTestArchive> m_archive;
};

TEST_F(UiCtlAnimSelectionTest, TheDashesRunAtTheStylesSpeedAndWrapAtOneRound) {
    struct Case {
        uint32_t styles;
        unsigned ticks; // timer passes of 17 ms
        float offset;
    };
    for (const Case& c : {
             Case{0, 60, 0.51f},                              // 1.02 s at half a round a second
             Case{0, 120, 0.02f},                             // 2.04 s: past one round, wrapped
             Case{UI_ANIM_SELECTION_STYLE_THIN, 120, 0.408f}, // a fifth of a round a second
             Case{UI_ANIM_SELECTION_STYLE_THIN, 300, 0.02f},  // 5.1 s
         }) {
        const uint32_t selection = FrameCreate(0, c.styles, 0, UiCtlAnimSelectionProc, nullptr, u"Selection");
        ASSERT_TRUE(selection);
        EXPECT_EQ(0.0f, UiCtlAnimSelectionOffset(selection));
        for (unsigned i = 0; i < c.ticks; ++i)
            FrameTimersAdvance(0.017f);
        const float offset = UiCtlAnimSelectionOffset(selection);
        EXPECT_NEAR(c.offset, offset, 2e-3f) << std::hex << c.styles << std::dec << " after " << c.ticks << " ticks";
        EXPECT_TRUE(offset >= 0 && offset < 1) << offset;
        FrameDestroy(selection);
    }
}

TEST_F(UiCtlAnimSelectionTest, AFrameOfAnotherClassHasNoOffset) {
    const uint32_t plain = Make<0>("plain");
    FrameTimersAdvance(0.017f);
    EXPECT_EQ(0.0f, UiCtlAnimSelectionOffset(plain));
    EXPECT_EQ(0.0f, UiCtlAnimSelectionOffset(0));
}

} // namespace UiCtlAnimSelectionTestLocal
