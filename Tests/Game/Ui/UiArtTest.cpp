// The shell's shared art: which selection art a state picks, the panel's border and
// swallowed hit test, the small button's image rules, and the fan geoset (the
// button's look is in the loading screen's picture tests, which have an archive).
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Support/TestSupport.h"

#include "Base/Rtl/Handle.h"
#include "Game/Ui/UiArt.h"

namespace UiArtTestLocal {

TEST(UiArt, SelectionArtByState) {
    EXPECT_EQ(2, UiArtSelectionIndex(true, true));
    EXPECT_EQ(1, UiArtSelectionIndex(true, false));
    EXPECT_EQ(0, UiArtSelectionIndex(false, true));
    EXPECT_EQ(-1, UiArtSelectionIndex(false, false));
    EXPECT_ASSERT_DEATH(UiArtDrawSelection(1, FrameRect{0, 0, 10, 10}, 4, false, false, nullptr), "highlighted");
}

TEST(UiArt, SmallButtonImages) {
    const struct {
        bool disabled, hover, checked, pressed;
        uint32_t image;
    } cases[] = {
        {false, false, false, false, 0}, {false, true, false, false, 1}, {false, false, true, false, 1},
        {false, false, false, true, 1},  {true, true, true, true, 2},    {true, false, false, false, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.image, UiArtSmallButtonImage(c.disabled, c.hover, c.checked, c.pressed))
            << c.disabled << c.hover << c.checked << c.pressed;
}

class UiArtTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        m_context->property->flags = 0; // graphics objects are made in the game's interactive context
    }
    // The class's answer to a system message, asked of it alone.
    static int32_t Ask(FrameProc proc, uint32_t frameId, uint32_t msgId, void* msg, void* result) {
        void* param = nullptr;
        const FrameMsgHdr hdr = {frameId, msgId, &param, 0, 0, 0};
        return proc(&hdr, msg, result);
    }
};

TEST_F(UiArtTest, PanelBorderAndHitTest) {
    const uint32_t panel = FrameCreate(0, 0, 0, UiArtPanelProc, nullptr, nullptr);
    const FrameRect border = FrameGetBorder(panel);
    EXPECT_EQ(8, border.left);
    EXPECT_EQ(14, border.bottom);
    EXPECT_EQ(16, border.right);
    EXPECT_EQ(10, border.top);
    uint32_t answer = 0xABCD;
    EXPECT_EQ(0, Ask(UiArtPanelProc, panel, FRAME_MSG_HIT_TEST, nullptr, &answer));
    EXPECT_EQ(0xABCDu, answer) << "swallowed: no answer";
    FrameDestroy(panel);
}

TEST_F(UiArtTest, FanGeoset) {
    const FrameVec2 a[2] = {{10, 0}, {0, 10}}, b[2] = {{0, 5}, {-5, 0}};
    HGrGeoset fan = UiArtBuildFan(FrameVec2{1, 2}, 2, a, b);
    EXPECT_TRUE(fan);
    HandleCloseSafe(fan);
    EXPECT_FALSE(UiArtBuildFan(FrameVec2{0, 0}, 0, a, b));
    EXPECT_ASSERT_DEATH(UiArtBuildFan(FrameVec2{0, 0}, UI_ART_FAN_ENTRIES + 1, a, b), "count <= UI_ART_FAN_ENTRIES");
}

} // namespace UiArtTestLocal
