// Tooltips: the placement beside the frame, the tooltip that follows the pointer focus
// but never takes the pointer, and the description changed or dropped while shown.
#include "Tests/Engine/Frame/FrTestFixture.h"

namespace FrTipTestLocal {

namespace {

// The size the tooltip classes answer when asked for their own. The expected rectangles are worked
// out from it.
constexpr float TIP_W = 100, TIP_H = 50;

class FrTipTest : public FrameTest {
public:
    void SetUp() override {
        FrameTest::SetUp();
        // Move divides by the screen size in UI units, so the size must be set and laid out before
        // m_dims is read.
        Size(1000, 1000);
        FrameLayoutPass();
        m_dims = FrameGetScreenDims();
        // Classes 1 and 3 are tooltips of a natural size; class 1 holds a child over its
        // whole area, as a tooltip with a text does.
        for (int n : {1, 3}) {
            // n is captured by value because the handler outlives the loop. After writing its size
            // or making its child it still passes the message on to the default handler.
            Class(n).on = [n](const FrameMsgHdr* hdr, void* msg, void* result) {
                if (hdr->msgId == FRAME_MSG_CALC_SIZE)
                    *((FrameMsgCalcSize*)msg)->answer = FrameVec2{TIP_W, TIP_H};
                if (hdr->msgId == FRAME_MSG_CREATED && n == 1) {
                    const uint32_t label = FrameCreate(hdr->frameId, 0, 0, FrClassProc<2>, nullptr, nullptr);
                    FrTestState::s_names[label] = "label";
                    FrameMove(label, FrameVec2{0, 0}, FrameVec2{TIP_W, TIP_H});
                }
                return FrameDefProc(hdr, msg, result);
            };
        }
    }
    void TearDown() override {
        // SetUp changed the screen size, so the scale is computed again for 1024 by 768 before the
        // base fixture goes.
        FrameScaleRecompute(1024, 768);
        FrameTest::TearDown();
    }
    // The point is the bottom-left corner, so (100, 100) with size 200 covers 100 to 300 both
    // ways. The layout pass brings the rectangle up to date before the pointer is tested against
    // it.
    uint32_t Place(const char* name, float x, float y, float w, float h) {
        const uint32_t id = Make<0>(name);
        FrameMove(id, FrameVec2{x, y}, FrameVec2{w, h});
        FrameLayoutPass();
        return id;
    }
    // Takes UI units and sends fractions of the screen, as the mouse event expects. The layout
    // pass afterwards gives a tooltip made by the move its rectangle.
    void Move(float x, float y) {
        const EventMouse event = {5, 0, x / m_dims.x, y / m_dims.y, 0, 0};
        Dispatch(EVENT_MOUSE_MOVE, &event, sizeof(event));
        FrameLayoutPass();
    }
    // The shown tooltip is the root's child with code -1; 0 means that none is shown.
    static uint32_t Shown() { return FrameGetChild(0, -1); }

    FrameVec2 m_dims = {};
};

TEST(FrTipPlace, AnchorAlignmentAndOffset) {
    const FrameRect r = {100, 200, 300, 260}; // middle (200, 230)
    const FrameVec2 size = {40, 20};
    const FrameVec2 offset = {3, -5};
    struct Case {
        uint32_t anchor, align;
        float x, y; // the tooltip's bottom-left corner, offset included
    };
    // In both masks 0x1 is bottom, 0x2 left, 0x4 right and 0x8 top, and an axis without a bit is
    // centred. The anchor picks a point of the frame, the alignment the point of the tooltip laid
    // on it, and the offset is added last. Anchor 3 with alignment 12 puts the tooltip's top-right
    // corner on (100, 200), so its bottom-left is (60, 180) before the offset.
    const Case cases[] = {
        {12, 3, 300 + 3, 260 - 5},          // defaults: right of the top-right corner, above it
        {0, 0, 200 - 20 + 3, 230 - 10 - 5}, // centred on the centre
        {0x2 | 0x1, 0x4 | 0x8, 100 - 40 + 3, 200 - 20 - 5},
        {0x4, 0x2, 300 + 3, 230 - 10 - 5},
        {0x8, 0x1, 200 - 20 + 3, 260 - 5},
        {0x1, 0x8, 200 - 20 + 3, 200 - 20 - 5},
        {0x2 | 0x4, 0x2 | 0x4, 100 + 3, 230 - 10 - 5}, // the left flags win over the right ones
        {0x1 | 0x8, 0x1 | 0x8, 200 - 20 + 3, 200 - 5}, // the bottom flags win over the top ones
    };
    for (const Case& c : cases) {
        const FrameVec2 at = FrameTipPlace(r, size, c.anchor, c.align, offset);
        EXPECT_FLOAT_EQ(at.x, c.x) << c.anchor << "/" << c.align;
        EXPECT_FLOAT_EQ(at.y, c.y) << c.anchor << "/" << c.align;
    }
}

TEST_F(FrTipTest, ShownBesideTheFrameUnderThePointerAndGoneWhenItLeaves) {
    const uint32_t frame = Place("frame", 100, 100, 200, 200);
    FrameSetTooltip(frame, 0, FrClassProc<3>, nullptr, 0);
    EXPECT_TRUE(FrameHasTooltip(frame));
    EXPECT_FALSE(Shown());
    Move(150, 150);
    const uint32_t tip = Shown();
    ASSERT_TRUE(tip);
    EXPECT_TRUE(FrameTestStyles(tip, FRAME_STYLE_POPUP));
    const FrameRect rect = FrameGetFrameRect(tip);
    EXPECT_FLOAT_EQ(rect.left, 300) << "the default: right of the frame's top-right corner";
    EXPECT_FLOAT_EQ(rect.bottom, 300);
    EXPECT_FLOAT_EQ(rect.right - rect.left, TIP_W) << "its natural size";
    EXPECT_FLOAT_EQ(rect.top - rect.bottom, TIP_H);
    Move(160, 160);
    EXPECT_EQ(Shown(), tip) << "a move within the frame keeps it";
    Move(800, 800);
    EXPECT_FALSE(Shown());
    // Leaving the frame destroys the tooltip instead of hiding it, so an id kept from an earlier
    // showing is no longer valid.
    EXPECT_FALSE(FrameIsValid(tip));
}

TEST_F(FrTipTest, MovingOntoTheFramesOwnTooltipKeepsIt) {
    const uint32_t frame = Place("frame", 100, 100, 200, 200);
    FrameSetTooltip(frame, 0, FrClassProc<1>, nullptr, 0);
    // The offset moves the tooltip to 280..380 by 280..330, so it overlaps the frame's top-right
    // corner and also reaches beyond the frame.
    FrameSetTooltipPlacement(frame, 12, 3, FrameVec2{-20, -20}); // overlapping the frame's corner
    Move(150, 150);
    const uint32_t tip = Shown();
    ASSERT_TRUE(tip);
    // (320, 310) lies outside the frame, so only the tooltip's own child can keep the tooltip up
    // here. (290, 290) below lies in both.
    Move(320, 310); // over the tooltip's label only
    EXPECT_EQ(Shown(), tip);
    Move(290, 290); // where the label covers the frame
    EXPECT_EQ(Shown(), tip);
}

TEST_F(FrTipTest, TheTooltipFrameIsNeverTheHoverFrame) {
    const uint32_t frame = Place("frame", 100, 100, 200, 200);
    FrameSetTooltip(frame, 0, FrClassProc<3>, nullptr, 0);
    FrameSetTooltipPlacement(frame, 0, 0, FrameVec2{0, 0}); // centred over the frame
    Move(200, 200);
    const uint32_t tip = Shown();
    ASSERT_TRUE(tip);
    // Centred on (200, 200), the tooltip covers 150..250 by 175..225, so this point is inside it
    // and the focus must still be the frame.
    Move(205, 205); // inside the tooltip's rectangle
    EXPECT_EQ(FrameGetPointerFocus(), frame) << "hit tests see through the tooltip";
    EXPECT_EQ(Shown(), tip);
}

TEST_F(FrTipTest, ChangingTheShownTooltipReplacesItAtOnce) {
    const uint32_t frame = Place("frame", 100, 100, 200, 200);
    FrameSetTooltip(frame, 0, FrClassProc<3>, nullptr, 0);
    Move(150, 150);
    const uint32_t first = Shown();
    ASSERT_TRUE(first);
    int32_t word = 77;
    Trace().clear();
    // The pointer does not move between here and the next check: a new description for the frame
    // under the pointer destroys the shown tooltip and makes its successor within the call.
    FrameSetTooltip(frame, 0, FrClassProc<1>, &word, sizeof(word));
    word = 0; // the description keeps a copy
    const uint32_t second = Shown();
    ASSERT_TRUE(second);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_TRUE(FrameHasClass(second, FrClassProc<1>));

    FrameSetTooltipPlacement(frame, 0x2, 0x4, FrameVec2{0, 0});
    // A changed placement also makes a new tooltip frame, which needs a layout pass before its
    // rectangle can be read.
    FrameLayoutPass();
    const uint32_t third = Shown();
    ASSERT_TRUE(third);
    EXPECT_FALSE(FrameIsValid(second));
    EXPECT_FLOAT_EQ(FrameGetFrameRect(third).right, 100) << "left of the frame's left edge";
}

TEST_F(FrTipTest, TheCopiedCreateDataReachesEveryShowing) {
    const uint32_t frame = Place("frame", 100, 100, 200, 200);
    std::vector<int32_t> seen;
    Class(4).on = [&seen](const FrameMsgHdr* hdr, void* msg, void* result) {
        // The create message holds a pointer to the creation data, hence the double pointer. Other
        // messages give null and are skipped.
        const int32_t* param = hdr->msgId == FRAME_MSG_CREATE ? *(const int32_t* const*)msg : nullptr;
        if (param)
            seen.push_back(*param);
        return FrameDefProc(hdr, msg, result);
    };
    int32_t word = 41;
    FrameSetTooltip(frame, 0, FrClassProc<4>, &word, sizeof(word));
    // Cleared before the first showing, so both values of 41 must come from the copy kept with the
    // description. The pointer enters, leaves and enters again, which creates the tooltip twice.
    word = 0;
    Move(150, 150);
    Move(800, 800);
    Move(150, 150);
    EXPECT_EQ(seen, (std::vector<int32_t>{41, 41}));
}

TEST_F(FrTipTest, ClearingOrDestroyingTheOwnerDestroysTheShownTooltip) {
    const uint32_t frame = Place("frame", 100, 100, 200, 200);
    FrameSetTooltip(frame, 0, FrClassProc<3>, nullptr, 0);
    Move(150, 150);
    ASSERT_TRUE(Shown());
    FrameClearTooltip(frame);
    EXPECT_FALSE(Shown()) << "the root's child -1 is gone";
    EXPECT_FALSE(FrameHasTooltip(frame));

    // Clearing the tooltip left the pointer focus on the frame, so the new one appears without
    // another move.
    FrameSetTooltip(frame, 0, FrClassProc<3>, nullptr, 0);
    ASSERT_TRUE(Shown()) << "the frame under the pointer shows its new tooltip";
    FrameDestroy(frame);
    // The tooltip is a child of the root and not of its owner, so the owner's destruction has to
    // take it down separately.
    EXPECT_FALSE(Shown());
    EXPECT_FALSE(FrameTipActive());
}

TEST_F(FrTipTest, APlacementAloneIsNoTooltip) {
    const uint32_t frame = Place("frame", 100, 100, 200, 200);
    FrameSetTooltipPlacement(frame, 0, 0, FrameVec2{1, 1});
    EXPECT_FALSE(FrameHasTooltip(frame));
    Move(150, 150);
    EXPECT_FALSE(Shown());
    FrameSetTooltip(frame, 0, FrClassProc<3>, nullptr, 0);
    FrameLayoutPass();
    const uint32_t tip = Shown();
    ASSERT_TRUE(tip);
    // The frame's middle is 200; half the width of 100 to the left and the offset of 1 give 151.
    EXPECT_FLOAT_EQ(FrameGetFrameRect(tip).left, 200 - TIP_W / 2 + 1) << "the placement given first is kept";
}

} // namespace

} // namespace FrTipTestLocal
