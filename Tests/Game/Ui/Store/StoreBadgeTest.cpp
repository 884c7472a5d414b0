// The flying picture's path and its end, and the badge's text by its argument.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Store/StoreLocal.h"

#include <string>

namespace StoreBadgeTestLocal {

// Shared by the path test and the fade test. It starts at (100, 200) with size 80 x 60 and heads
// for (500, 40); the last 20 is the size both sides shrink to, as width 80 - 60t and height 60 -
// 40t give at t = 1.
constexpr StoreFlyerCreate kFlight = {1234, {100, 200}, {80, 60}, {500, 40}, 0, 20};

TEST(StoreFlyerPathTest, StartToEndWithOneLoopOnTheWay) {
    // Worked by hand: the straight line and the size shrink linearly; the loop adds
    // (cos(2 pi t + pi / 2) * 40, sin(2 pi t) * 30) for a start of 80 x 60.
    const struct {
        float t, x, y, w, h;
    } cases[] = {
        {0, 100, 200, 80, 60},
        {0.25f, 160, 190, 65, 50},
        {0.5f, 300, 120, 50, 40},
        {0.75f, 440, 50, 35, 30},
    };
    // At t 0.25 the straight line is at (200, 160). The loop adds (-40, 30), which gives (160,
    // 190), and the size is 80 - 15 by 60 - 10.
    for (const auto& c : cases) {
        FrameVec2 pos = {}, size = {};
        StoreFlyerPlace(&kFlight, c.t, &pos, &size);
        EXPECT_NEAR(c.x, pos.x, 1e-4) << "t " << c.t;
        EXPECT_NEAR(c.y, pos.y, 1e-4) << "t " << c.t;
        EXPECT_NEAR(c.w, size.x, 1e-4) << "t " << c.t;
        EXPECT_NEAR(c.h, size.y, 1e-4) << "t " << c.t;
    }
}

class StoreBadgeTest : public CtlEndToEndTest {};

TEST_F(StoreBadgeTest, TheFlyerFadesAndLeavesItsParentAtTheEndOfItsFlight) {
    const uint32_t parent = Place<2>("parent", 0, 0, 0, 0, 1000, 1000);
    const uint32_t flyer = FrameCreate(parent, 32, 3, StoreFlyerProc, (void*)&kFlight, nullptr);
    ASSERT_TRUE(flyer);
    bool faded = false;
    // The bound of 600 steps keeps a flyer that never leaves from hanging the test; the validity
    // check after the loop then reports it.
    for (unsigned frame = 0; frame < 600 && FrameIsValid(flyer); ++frame) {
        Step();
        // The step may just have destroyed the flyer, so its validity is tested again before its
        // opacity is read.
        if (FrameIsValid(flyer) && FrameGetOpacity(flyer) < 1)
            faded = true;
    }
    EXPECT_TRUE(faded) << "it fades before it goes";
    EXPECT_FALSE(FrameIsValid(flyer));
    // 3 is the child id the flyer was created with, so 0 here means the parent no longer has a
    // child under that id.
    EXPECT_EQ(0u, FrameGetChild(parent, 3));
}

TEST_F(StoreBadgeTest, AClickOnTheFlyerReachesTheFrameUnderIt) {
    // The handler captures nothing, so the count has to be static, and it is reset by hand because
    // a static keeps its value when the test is repeated.
    static unsigned s_presses;
    s_presses = 0;
    Class(4).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_MOUSE_DOWN)
            ++s_presses;
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t parent = Place<2>("parent", 0, 0, 0, 0, 1000, 1000);
    const uint32_t under = Place<4>("under", parent, 0, 100, 200, 80, 60);
    // A flight that barely starts: the picture still covers the frame under it.
    const StoreFlyerCreate flight = {1234, {100, 200}, {80, 60}, {100, 200}, 0, 80};
    const uint32_t flyer = FrameCreate(parent, 32, 3, StoreFlyerProc, (void*)&flight, nullptr);
    ASSERT_TRUE(flyer);
    Step();
    FrameLayoutPass(); // the place the flight set
    const FrameRect covered = FrameGetFrameRect(flyer);
    const FrameRect target = FrameGetFrameRect(under);
    // The click goes to the centre of the lower frame. Unless the flyer covers that point, the
    // press would arrive without having to pass through the picture and would prove nothing. Here
    // top is greater than bottom, as y grows upwards.
    const float x = (target.left + target.right) / 2, y = (target.bottom + target.top) / 2;
    ASSERT_TRUE(covered.left < x && x < covered.right && covered.bottom < y && y < covered.top)
        << FrameRectText(covered);
    ClickOn(under);
    EXPECT_EQ(1u, s_presses);
}

TEST_F(StoreBadgeTest, TheBadgeSaysNewOrOffer) {
    const uint32_t parent = Place<2>("parent", 0, 0, 0, 0, 1000, 1000);
    for (const auto& [argument, textId] : {std::pair<uintptr_t, uint32_t>{1, 80522}, {0, 88096}}) {
        const uint32_t badge = FrameCreate(parent, 0, 5, StoreBadgeProc, (void*)argument, nullptr);
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(badge, 0), &coded);
        EXPECT_EQ(std::u16string(TextMakeCoded(textId)), std::u16string(coded.Data())) << argument;
        EXPECT_EQ(128, FrameCalcFitDims(badge, FrameVec2{0, 0}).x);
        // The next turn creates its badge under the same parent with the same child id 5, so this
        // one has to go first.
        FrameDestroy(badge);
    }
}

} // namespace StoreBadgeTestLocal
