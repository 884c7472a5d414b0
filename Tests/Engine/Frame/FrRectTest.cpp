// Frame rectangles: the UI scale, anchors and the size setters, the rectangle rules of
// the layout pass, fitting sizes, margins, nonclient resizing, hit tests, point
// mapping, pixel snapping and the view transforms.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include <cmath>

namespace FrRectTestLocal {

namespace {

// Matches the end of an entry including the colon, so asking for 20 does not also return an entry
// ending in :120.
std::vector<std::string> Only(uint32_t msgId) {
    std::vector<std::string> out;
    const std::string suffix = ":" + std::to_string(msgId);
    for (const std::string& entry : FrTestState::s_trace)
        if (entry.size() > suffix.size() && entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(entry);
    return out;
}

void ExpectRect(const FrameRect& r, float l, float b, float rt, float t, const std::string& what = "") {
    EXPECT_NEAR(r.left, l, 1e-3) << what;
    EXPECT_NEAR(r.bottom, b, 1e-3) << what;
    EXPECT_NEAR(r.right, rt, 1e-3) << what;
    EXPECT_NEAR(r.top, t, 1e-3) << what;
}

// Class 1 answers message 19 with s_border and message 52 with s_natural.
FrameRect s_border;
FrameVec2 s_natural;
// The maximum dims each message 52 carried, in order of arrival, so a test can see what limit the
// frame was offered.
std::vector<FrameVec2> s_calcMax;

// Fills in the answer and still goes on to the default procedure, whose return value is used for
// each message.
int32_t Sized(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_BORDER)
        *(FrameRect*)result = s_border;
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        FrameMsgCalcSize* calc = (FrameMsgCalcSize*)msg;
        s_calcMax.push_back(calc->maxDims);
        *calc->answer = s_natural;
    }
    return FrameDefProc(hdr, msg, result);
}

class FrRectTest : public FrameTest {
protected:
    // The statics are shared by all tests here, so they start from zero. The scale is set to 1024
    // x 768, where a pixel is one unit, and the trace is cleared last, so a test sees only its own
    // messages.
    void SetUp() override {
        FrameTest::SetUp();
        s_border = FrameRect{};
        s_natural = FrameVec2{0, 0};
        s_calcMax.clear();
        Class(1).on = Sized;
        FrameScaleRecompute(1024, 768);
        FrameLayoutPass();
        Trace().clear();
    }
    void TearDown() override {
        // The hooks go first: a font factor left by a test would otherwise be multiplied into the
        // scale computed on the next line.
        FrameResetHooks();
        FrameScaleRecompute(1024, 768);
        FrameTest::TearDown();
    }
    static void Lay() { FrameLayoutPass(); }
    // A frame at (x, y) of size (w, h) in its parent, laid out.
    template <int N = 0>
    uint32_t Place(const char* name, uint32_t parent, float x, float y, float w, float h, uint32_t styles = 0) {
        // N picks the message class. Class 1 answers through Sized, so s_border and s_natural must
        // be set before the call when they should count in this layout.
        const uint32_t id = Make<N>(name, parent, styles);
        FrameMove(id, FrameVec2{x, y}, FrameVec2{w, h});
        Lay();
        return id;
    }
};

} // namespace

// ---- UI scale -----------------------------------------------------------------------------------

TEST_F(FrRectTest, TheUiScaleFollowsTheScreenSize) {
    // Both axes share one scale. For 640 x 480 the ratio 640 / 792 = 0.808 is below 480 / 536 =
    // 0.896, so the width decides and the height becomes 594. For 900 x 500 the height decides
    // with 500 / 536 = 0.933, though its diagonal of about 1030 lies between 956 and 1280. 1100 x
    // 540 clears both minimums and gets the plain 0.9.
    struct Case {
        uint32_t w, h;
        float uiW, uiH, pixel;
    } cases[] = {
        {1024, 768, 1024, 768, 1},                      // d2 = 0x190000: no 0.9 factor
        {1280, 720, 1280, 720, 1},                      // diagonal about 1469
        {800, 600, 800 / 0.9f, 600 / 0.9f, 1 / 0.9f},   // between 956 and 1280
        {640, 480, 792, 480 * 792.0f / 640, 1},         // divided by 640 / 792
        {900, 500, 900 * 536.0f / 500, 536, 1},         // the height is the short side
        {1100, 540, 1100 / 0.9f, 540 / 0.9f, 1 / 0.9f}, // d2 = 1501600
    };
    for (const Case& c : cases) {
        FrameScaleRecompute(c.w, c.h);
        const FrameVec2 ui = FrameGetScreenDims();
        EXPECT_NEAR(ui.x, c.uiW, 1e-2) << c.w << "x" << c.h;
        EXPECT_NEAR(ui.y, c.uiH, 1e-2) << c.w << "x" << c.h;
        EXPECT_NEAR(FramePixelSize(), c.pixel, 1e-6) << c.w << "x" << c.h;
    }
    // The font part's factor multiplies in: a larger text makes a pixel smaller.
    FrameGetHooks()->fontScaleFactor = [] { return 1.25f; };
    // The scale is computed again with the hook in place: a pixel becomes 1 / 1.25 = 0.8 units and
    // the width 1280 / 1.25 = 1024.
    FrameScaleRecompute(1280, 720);
    EXPECT_NEAR(FramePixelSize(), 0.8f, 1e-6);
    EXPECT_NEAR(FrameGetScreenDims().x, 1024, 1e-2);
}

TEST_F(FrRectTest, TheScaleBroadcastGoesOutOnlyWhenTheScreenSizeChanges) {
    const uint32_t listener = Make<0>("listener");
    FrameSubscribe(listener, FRAME_MSG_SCALE);
    // From 1024 x 768 this is a change and sends one message, the repeat sends none, and the way
    // back sends the second.
    Size(800, 600);
    Size(800, 600);
    Size(1024, 768);
    EXPECT_EQ(Only(FRAME_MSG_SCALE), (std::vector<std::string>{"listener.C0:69", "listener.C0:69"}));
}

// ---- anchors --------------------------------------------------------------------------------------

TEST_F(FrRectTest, EveryAnchorPairGivesBackThePlacedRectangle) {
    const uint32_t parent = Place("parent", 0, 100, 50, 400, 300);
    // Zero means no anchor on that axis. With four choices each way the loops try 16 combinations,
    // and the anchors may alter how a position is stored but not where the frame lands.
    const uint32_t horizontal[] = {0, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT};
    const uint32_t vertical[] = {0, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP};
    for (uint32_t h : horizontal) {
        for (uint32_t v : vertical) {
            const uint32_t f = Make<0>("f", parent);
            FrameMoveAnchored(f, FrameVec2{30, 40}, FrameVec2{120, 60}, h | v);
            Lay();
            FrameVec2 pos, dims, parentDims;
            uint32_t anchors;
            FrameGetRectInfo(f, &pos, &dims, &parentDims, &anchors);
            EXPECT_NEAR(pos.x, 30, 1e-3) << h << "|" << v;
            EXPECT_NEAR(pos.y, 40, 1e-3) << h << "|" << v;
            EXPECT_NEAR(dims.x, 120, 1e-3) << h << "|" << v;
            EXPECT_NEAR(dims.y, 60, 1e-3) << h << "|" << v;
            EXPECT_EQ(anchors, h | v);
            EXPECT_NEAR(parentDims.x, 400, 1e-3);
            // Removed before the next combination, so the parent holds one child at a time.
            FrameDestroy(f);
        }
    }
}

TEST_F(FrRectTest, AnchoredEdgesFollowTheParentAsItGrows) {
    const uint32_t parent = Place("parent", 0, 100, 50, 400, 300);
    // The parent goes from 400 x 300 to 600 x 400. The right gap is 400 - 150 = 250, so x becomes
    // 600 - 250 - 120 = 230, or the width 600 - 30 - 250 = 320 when both sides are anchored.
    // Unanchored, the centre stays 110 left of and 80 below the parent's, which gives x = 300 -
    // 110 - 60 = 130 and y = 200 - 80 - 30 = 90. The top gap of 200 gives y = 400 - 200 - 60 =
    // 140.
    struct Case {
        uint32_t anchors;
        float x, width; // after the parent widens by 200 and grows 100 taller
        float y, height;
    } cases[] = {
        {FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM, 230, 120, 40, 60},                    // keeps its right gap
        {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM, 30, 320, 40, 60}, // stretches
        {0, 130, 120, 90, 60},                                                           // keeps its centre offset
        {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, 30, 120, 140, 60},                        // keeps its top gap
    };
    std::vector<uint32_t> frames;
    for (const Case& c : cases) {
        frames.push_back(Make<0>("f", parent));
        FrameMoveAnchored(frames.back(), FrameVec2{30, 40}, FrameVec2{120, 60}, c.anchors);
    }
    // Laid out once at the old size, so the second pass has to move frames that already have a
    // rectangle.
    Lay();
    FrameSetSize(parent, FrameVec2{600, 400});
    Lay();
    for (size_t i = 0; i < frames.size(); ++i) {
        FrameVec2 pos, dims;
        FrameGetRectInfo(frames[i], &pos, &dims, nullptr, nullptr);
        EXPECT_NEAR(pos.x, cases[i].x, 1e-3) << cases[i].anchors;
        EXPECT_NEAR(dims.x, cases[i].width, 1e-3) << cases[i].anchors;
        EXPECT_NEAR(pos.y, cases[i].y, 1e-3) << cases[i].anchors;
        EXPECT_NEAR(dims.y, cases[i].height, 1e-3) << cases[i].anchors;
    }
}

TEST_F(FrRectTest, SetSizeKeepsTheAnchoredEdgeOrTheCentre) {
    const uint32_t parent = Place("parent", 0, 0, 0, 400, 300);
    // Anchored right and top, the edges 200 and 150 stay, so the frame begins at 200 - 50 = 150
    // and 150 - 20 = 130. Without anchors the centre (150, 125) stays. With all four anchors the
    // parent rules both dimensions and the new size changes nothing.
    struct Case {
        uint32_t anchors;
        FrameVec2 size;
        FrameRect want; // relative to the parent, from (100, 100, 200, 150)
    } cases[] = {
        {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, {50, 20}, {100, 100, 150, 120}},
        {FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, {50, 20}, {150, 130, 200, 150}},
        {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP,
         {50, 20},
         {100, 100, 200, 150}},
        {0, {50, 20}, {125, 115, 175, 135}},
        {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, {-5, 10}, {100, 100, 101, 110}}, // a negative size counts as 1
    };
    for (const Case& c : cases) {
        const uint32_t f = Make<0>("f", parent);
        FrameMoveAnchored(f, FrameVec2{100, 100}, FrameVec2{100, 50}, c.anchors);
        // No layout pass has run since the move, so the setter has to work from the stored
        // position rather than from a finished rectangle.
        FrameSetSize(f, c.size);
        Lay();
        ExpectRect(FrameGetFrameRect(f), c.want.left, c.want.bottom, c.want.right, c.want.top,
                   std::to_string(c.anchors));
        FrameDestroy(f);
    }
    const uint32_t f = Make<0>("f", parent);
    FrameMove(f, FrameVec2{10, 10}, FrameVec2{100, 50});
    // The setters add up before a single pass: width 30 and height 40 at (5, 6) end at 35 and 46.
    FrameSetWidth(f, 30);
    FrameSetHeight(f, 40);
    FrameSetPos(f, FrameVec2{5, 6});
    Lay();
    ExpectRect(FrameGetFrameRect(f), 5, 6, 35, 46);
}

TEST_F(FrRectTest, MoveToTheOriginSitsInTheParentsBottomLeftCorner) {
    // The border is given as left, bottom, right, top. The parent spans (200, 100, 600, 400), so
    // its client area is (203, 104, 595, 394), and the child's origin is the corner of that area,
    // not of the frame.
    s_border = FrameRect{3, 4, 5, 6};
    const uint32_t parent = Place<1>("parent", 0, 200, 100, 400, 300);
    const uint32_t f = Place("f", parent, 0, 0, 100, 20);
    ExpectRect(FrameGetClientRect(parent), 203, 104, 595, 394);
    ExpectRect(FrameGetFrameRect(f), 203, 104, 303, 124);
}

// ---- rectangles of the pass -------------------------------------------------------------------------

TEST_F(FrRectTest, RectangleRules) {
    const uint32_t parent = Place("parent", 0, 100, 100, 400, 300);
    // Fill parent, whatever its record says.
    const uint32_t fill = Place("fill", parent, 5, 5, 10, 10, FRAME_STYLE_FILL_PARENT);
    ExpectRect(FrameGetFrameRect(fill), 100, 100, 500, 400, "fill");
    // A modal popup is centred on the screen.
    const uint32_t modal = Place("modal", parent, 5, 5, 200, 100, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL);
    // Its parent and its record are ignored for the place: (1024 - 200) / 2 = 412 and (768 - 100)
    // / 2 = 334.
    ExpectRect(FrameGetFrameRect(modal), 412, 334, 612, 434, "modal");
    // TOP with a zero-height record hangs down from the parent's top edge.
    const uint32_t hang = Make<1>("hang", parent);
    // The record below has equal bottom and top, so the height comes from the natural size, 30.
    // The width comes from the record, 60 - 10 = 50, and the natural width of 0 is not used.
    s_natural = FrameVec2{0, 30};
    // The top edge lies 20 below the parent's 400, at 380, and the frame hangs 30 down to 350.
    const FramePosition p = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, 10, 20, 60, 20};
    FrameSetPosition(hang, &p);
    Lay();
    ExpectRect(FrameGetFrameRect(hang), 110, 350, 160, 380, "hang");
    FramePosition back;
    // Reading the position returns the record as it was set; the height found by the layout is not
    // written back into it.
    FrameGetPosition(hang, &back);
    EXPECT_EQ(back.anchorFlags, p.anchorFlags);
    EXPECT_EQ(back.top, 20);
}

TEST_F(FrRectTest, APopupIsPushedBackOntoTheScreen) {
    // Only the axis that sticks out is corrected, and the size of 100 x 50 is kept: a popup at x =
    // 1000 would end at 1100, so it moves left to 924.
    struct Case {
        FrameVec2 pos;
        FrameRect want;
    } cases[] = {
        {{-50, 100}, {0, 100, 100, 150}},
        {{1000, 100}, {924, 100, 1024, 150}},
        {{100, -20}, {100, 0, 200, 50}},
        {{100, 740}, {100, 718, 200, 768}},
    };
    for (const Case& c : cases) {
        const uint32_t f = Place("popup", 0, c.pos.x, c.pos.y, 100, 50, FRAME_STYLE_POPUP);
        const FrameRect r = FrameGetFrameRect(f);
        ExpectRect(r, c.want.left, c.want.bottom, c.want.right, c.want.top);
        FrameDestroy(f);
    }
}

TEST_F(FrRectTest, ClippingAndVisibleRectangles) {
    // A 0x40 frame clips its children to its client rectangle.
    const uint32_t view = Place("view", 0, 100, 100, 200, 200, FRAME_STYLE_MOUSE_NORMALIZED);
    // Lands at (400, 100, 450, 150), wholly to the right of the view's edge at 300, so nothing of
    // it is left to show.
    const uint32_t outside = Place("outside", view, 300, 0, 50, 50);
    EXPECT_TRUE(Frame::FromId(outside)->state.Test(FRAME_STATE_CLIPPED));
    EXPECT_FALSE(FrameIsVisible(outside));
    // Sticking out of a plain parent: not clipped, and its visible area is the parent's.
    const uint32_t plain = Place("plain", 0, 100, 100, 200, 200);
    // Covers (250, 250, 350, 350), 50 units past the parent's edges. The plain parent passes on
    // its own visible area, which is the whole screen.
    const uint32_t sticking = Place("sticking", plain, 150, 150, 100, 100);
    EXPECT_FALSE(Frame::FromId(sticking)->state.Test(FRAME_STATE_CLIPPED));
    ExpectRect(FrameGetVisibleRect(sticking), 0, 0, 1024, 768, "plain parent");
    // Under the 0x40 parent a 0x40 child's visible rectangle is cut.
    const uint32_t inner = Place("inner", view, 150, 150, 100, 100, FRAME_STYLE_MOUSE_NORMALIZED);
    ExpectRect(FrameGetVisibleRect(view), 100, 100, 300, 300, "view");
    // The child covers 250 to 350 and the view ends at 300, so a square of 50 remains.
    ExpectRect(FrameGetVisibleRect(inner), 250, 250, 300, 300, "inner");
    // Moving the clipped child back in clears the bit.
    FrameMove(outside, FrameVec2{10, 10}, FrameVec2{50, 50});
    Lay();
    EXPECT_FALSE(Frame::FromId(outside)->state.Test(FRAME_STATE_CLIPPED));
}

TEST_F(FrRectTest, AScrolledParentOffsetsItsChildren) {
    const uint32_t parent = Place("parent", 0, 100, 100, 200, 200);
    const uint32_t child = Place("child", parent, 10, 10, 50, 50);
    // The offset is rounded to whole units, -20.4 to -20 and 30.6 to 31, so the child moves from
    // (110, 110) to (90, 141).
    FrameSetScrollOffset(parent, FrameVec2{-20.4f, 30.6f});
    Lay();
    EXPECT_TRUE(Frame::FromId(parent)->state.Test(FRAME_STATE_SCROLLED));
    ExpectRect(FrameGetFrameRect(child), 90, 141, 140, 191);
    ExpectRect(FrameGetVisibleRect(parent), 100, 100, 300, 300, "a scrolled frame clips its children");
    // Offsets beyond 16 bits stop at the end of the range instead of wrapping.
    FrameSetScrollOffset(parent, FrameVec2{1e6f, -1e6f});
    // Read without a layout pass: the limit is applied when the offset is set.
    EXPECT_EQ(Frame::FromId(parent)->rect.m_scrollX, 32767);
    EXPECT_EQ(Frame::FromId(parent)->rect.m_scrollY, -32768);
    // The minimum size is stored unsigned, so a negative value becomes 0 and the top of the range
    // is 65535.
    FrameSetMinSize(child, FrameVec2{-4, 1e9f});
    EXPECT_EQ(Frame::FromId(child)->rect.m_minWidth, 0);
    EXPECT_EQ(Frame::FromId(child)->rect.m_minHeight, 65535);
}

TEST_F(FrRectTest, EdgesWithinATenthSendNoRepeatedMessages) {
    const uint32_t f = Place("f", 0, 10, 10, 100, 100);
    EXPECT_EQ(Only(FRAME_MSG_SIZE), std::vector<std::string>{"f.C0:51"});
    EXPECT_EQ(Only(FRAME_MSG_MOVE), std::vector<std::string>{"f.C0:48"});
    Trace().clear();
    // The edges become 10.05, 9.95, 110.07 and 109.95, each less than 0.1 from where they were, so
    // neither message is due.
    FrameMove(f, FrameVec2{10.05f, 9.95f}, FrameVec2{100.02f, 100});
    Lay();
    EXPECT_EQ(Only(FRAME_MSG_SIZE), std::vector<std::string>{});
    EXPECT_EQ(Only(FRAME_MSG_MOVE), std::vector<std::string>{});
    FrameInvalidateLayout(f); // the dirty bit asks for message 51 again
    Lay();
    EXPECT_EQ(Only(FRAME_MSG_SIZE), std::vector<std::string>{"f.C0:51"});
}

TEST_F(FrRectTest, AFrameThatDiesInItsSizeMessageLeavesThePassGoing) {
    const uint32_t a = Make<2>("a");
    const uint32_t b = Make<0>("b");
    // Destroys the frame from within its own message and returns without the default procedure,
    // since the frame is gone by then. The pass must notice this and carry on with b.
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_SIZE) {
            FrameDestroy(hdr->frameId);
            return 0;
        }
        return FrameDefProc(hdr, msg, result);
    };
    FrameMove(a, FrameVec2{0, 0}, FrameVec2{10, 10});
    FrameMove(b, FrameVec2{0, 0}, FrameVec2{10, 10});
    Lay();
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_EQ(Only(FRAME_MSG_SIZE), (std::vector<std::string>{"a.C2:51", "b.C0:51"}));
    // The size message comes before the move message, so a is already dead when its own move
    // message would be due.
    EXPECT_EQ(Only(FRAME_MSG_MOVE), std::vector<std::string>{"b.C0:48"});
}

TEST_F(FrRectTest, TheChildrenOfAnEmptyFrameAreStillLaidOut) {
    // Empty and clipping to itself: none of its rectangles differs from the zeroed
    // ones, so only its first layout queues the child skipped before it.
    const uint32_t parent = Make<0>("parent", 0, FRAME_STYLE_MOUSE_NORMALIZED);
    const uint32_t child = Make<0>("child", parent);
    FrameMove(child, FrameVec2{5, 5}, FrameVec2{10, 10});
    FrameMove(parent, FrameVec2{0, 0}, FrameVec2{0, 0}); // the parent goes after the child
    Lay();
    ExpectRect(FrameGetFrameRect(parent), 0, 0, 0, 0);
    ExpectRect(FrameGetVisibleRect(parent), 0, 0, 0, 0);
    // The rectangle alone would not tell why it is right; the state bit shows that the child did
    // go through the pass.
    EXPECT_TRUE(Frame::FromId(child)->state.Test(FRAME_STATE_LAID_OUT));
    ExpectRect(FrameGetFrameRect(child), 5, 5, 15, 15);
}

// ---- sizes ------------------------------------------------------------------------------------------

TEST_F(FrRectTest, FitDimsTakeTheBorderOffAndBackOn) {
    const uint32_t f = Make<1>("f");
    // Left and right take 1 + 3 = 4, bottom and top 2 + 4 = 6. The frame is offered 100 - 4 = 96,
    // answers 50 x 60, and the border added back gives 54 x 66.
    s_border = FrameRect{1, 2, 3, 4};
    s_natural = FrameVec2{50, 60};
    const FrameVec2 fit = FrameCalcFitDims(f, FrameVec2{100, 0});
    EXPECT_EQ(fit.x, 54);
    EXPECT_EQ(fit.y, 66);
    ASSERT_EQ(s_calcMax.size(), 1u);
    EXPECT_EQ(s_calcMax[0].x, 96);
    // A maximum of 0 means no limit on that axis and is replaced by 100000 before the border comes
    // off. The negative value further down is treated alike.
    EXPECT_EQ(s_calcMax[0].y, 100000 - 6);
    // A maximum below the minimum size is raised to it.
    FrameSetMinSize(f, FrameVec2{200, 0});
    FrameCalcFitDims(f, FrameVec2{100, -3});
    // The maximum of 100 is raised to the minimum of 200, less the border of 4.
    EXPECT_EQ(s_calcMax[1].x, 196);
    EXPECT_EQ(s_calcMax[1].y, 100000 - 6);

    const uint32_t dying = Make<2>("dying");
    // The handler gives a valid answer and then destroys the frame. The answer must be dropped, so
    // the result is 0 x 0 and not 10 x 10.
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
            *((FrameMsgCalcSize*)msg)->answer = FrameVec2{10, 10};
            FrameDestroy(hdr->frameId);
            return 0;
        }
        return FrameDefProc(hdr, msg, result);
    };
    const FrameVec2 none = FrameCalcFitDims(dying, FrameVec2{100, 100});
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
}

TEST_F(FrRectTest, AResizeRequestClimbsAndMarksTheParent) {
    // This frame lacks the resize style, so a request climbing from below ends here.
    const uint32_t top = Place<1>("top", 0, 0, 0, 300, 300);
    const uint32_t middle = Place("middle", top, 0, 0, 200, 200, FRAME_STYLE_PARENT_RESIZE);
    const uint32_t leaf = Place("leaf", middle, 0, 0, 100, 100, FRAME_STYLE_PARENT_RESIZE);
    const uint32_t relayout = Place("relayout", middle, 0, 0, 100, 100, FRAME_STYLE_PARENT_RELAYOUT);
    Trace().clear();
    FrameRequestResize(leaf);
    // Each level tells its parent, the leaf's request first reaching the top.
    EXPECT_EQ(Only(FRAME_MSG_NOTIFY_SELF), (std::vector<std::string>{"top.C1:47", "middle.C0:47", "leaf.C0:47"}));
    // Only a frame with a requesting child gets message 46, so the leaf is missing from this list.
    EXPECT_EQ(Only(FRAME_MSG_NOTIFY), (std::vector<std::string>{"top.C1:46", "middle.C0:46"}));
    Trace().clear();
    FrameRequestResize(relayout);
    // The parent's size has not changed; it gets message 51 only because the request marked it
    // dirty.
    Lay();
    EXPECT_EQ(Only(FRAME_MSG_SIZE), std::vector<std::string>{"middle.C0:51"}) << "the parent was marked dirty";
}

// ---- margins ------------------------------------------------------------------------------------------

TEST_F(FrRectTest, MarginsStackAndFill) {
    const uint32_t parent = Place("parent", 0, 0, 0, 200, 300);
    s_natural = FrameVec2{80, 50};
    // The margins are the space still free, updated by each call. Every frame takes its 50 units
    // off the top, so y runs 300 - 50 = 250, then 200, then 150.
    FrameRect margins = {0, 0, 200, 300};
    std::vector<float> ys;
    for (int i = 0; i < 3; ++i) {
        const uint32_t f = Make<1>("f", parent);
        // A zero input mask asks for the natural size of 80 x 50; the call writes the chosen place
        // back into the same struct.
        FrameMarginsParams params = {};
        FrameSetMargins(f, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_V, &margins, &params);
        ys.push_back(params.y);
        Lay();
        ExpectRect(FrameGetFrameRect(f), 0, params.y, 80, params.y + 50);
    }
    EXPECT_EQ(ys, (std::vector<float>{250, 200, 150}));
    ExpectRect(margins, 0, 0, 200, 150);

    // Filling horizontally and consuming collapses the margins to their centre line.
    const uint32_t bar = Make<1>("bar", parent);
    FrameMarginsParams params = {};
    // The bar fills and uses up the full 200 units of width, which leaves left and right both at
    // 100. Without the vertical consume flag the free height stays 0 to 150.
    FrameSetMargins(bar, FRAME_MARGINS_FILL_H | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CONSUME_H, &margins, &params);
    EXPECT_EQ(params.placedWidth, 200);
    ExpectRect(margins, 100, 0, 100, 150);
}

TEST_F(FrRectTest, MarginsInputMasksAgainstTheNaturalWidth) {
    const uint32_t f = Make<1>("f");
    s_natural = FrameVec2{80, 50};
    // The exact width replaces the natural 80, the maximum gives the smaller of the two and the
    // minimum the larger. With no mask the width of 10 is ignored.
    struct Case {
        uint32_t mask;
        float width, want;
    } cases[] = {
        {FrameMarginsParams::INPUT_WIDTH, 30, 30},       {FrameMarginsParams::INPUT_WIDTH_MAX, 60, 60},
        {FrameMarginsParams::INPUT_WIDTH_MAX, 100, 80},  {FrameMarginsParams::INPUT_WIDTH_MIN, 60, 80},
        {FrameMarginsParams::INPUT_WIDTH_MIN, 100, 100}, {0, 10, 80},
    };
    for (const Case& c : cases) {
        FrameRect margins = {0, 0, 500, 500};
        FrameMarginsParams params = {c.mask, c.width, 0, 0, 0, 0, 0};
        FrameCalcMargins(f, FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER, &margins, nullptr, &params);
        EXPECT_EQ(params.placedWidth, c.want) << c.mask << " " << c.width;
        // Placed against the right margin, so x is 500 less the width. The vertical centre gives
        // (500 - 50) / 2 = 225.
        EXPECT_EQ(params.x, 500 - c.want);
        EXPECT_EQ(params.y, 225) << "centred vertically";
    }
    // Occupied dims grow by sum on a consumed axis and by maximum on the other.
    FrameRect margins = {0, 0, 500, 500};
    FrameVec2 occupied = {100, 100};
    // Across, the consumed axis, 100 + 80 = 180 and the left margin moves to 80. Upward the larger
    // of 100 and 50 stays.
    FrameCalcMargins(f, FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CONSUME_H, &margins, &occupied,
                     nullptr);
    EXPECT_EQ(occupied.x, 180);
    EXPECT_EQ(occupied.y, 100);
    ExpectRect(margins, 80, 0, 500, 500);
    FrameVec2 consumed = {0, 0};
    // Asks for 600 where 420 x 500 is free. Right and top stop at the opposite edges instead of
    // crossing them, and consumed reports what was really taken.
    FrameMarginsConsume(600, FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP, &margins, &consumed);
    ExpectRect(margins, 80, 0, 80, 0);
    EXPECT_EQ(consumed.x, 420);
    EXPECT_EQ(consumed.y, 500);
}

TEST_F(FrRectTest, MarginsMisuseIsReported) {
    const uint32_t f = Make<1>("f");
    FrameRect margins = {0, 0, 100, 100};
    // Each call breaks a single rule: a vertical flag without a horizontal one, an input mask with
    // a bit beyond the defined ones, and an inset that names no edge.
    EXPECT_ASSERT_DEATH(FrameSetMargins(f, FRAME_MARGINS_TOP, &margins, nullptr),
                        "No horizontal placement flags were specified.");
    FrameMarginsParams params = {0x40, 0, 0, 0, 0, 0, 0};
    EXPECT_ASSERT_DEATH(FrameSetMargins(f, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &margins, &params),
                        "params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
    EXPECT_ASSERT_DEATH(FrameMarginsInset(5, FRAME_MARGINS_CENTER, &margins), "marginsFlags & EDGE_FLAGS");
}

// ---- nonclient resizing -------------------------------------------------------------------------------

TEST_F(FrRectTest, NonclientResizingKeepsTheOppositeEdges) {
    // Start: 50 from the left, 30 down from the top, 200 x 100: (50, 638, 250, 738).
    struct Case {
        uint32_t kind;
        FrameVec2 delta;
        FrameRect want;
    } cases[] = {
        {4, {30, 20}, {80, 638, 250, 758}},   {5, {30, 20}, {50, 638, 280, 758}},
        {6, {30, 20}, {50, 658, 280, 738}},   {7, {30, 20}, {80, 658, 250, 738}},
        {8, {30, 20}, {50, 638, 250, 758}},   {9, {30, 20}, {50, 638, 280, 738}},
        {10, {30, 20}, {50, 658, 250, 738}},  {11, {30, 20}, {80, 638, 250, 738}},
        {6, {-500, 500}, {50, 728, 60, 738}}, // each dimension at least 10
        {9, {900, 0}, {50, 638, 450, 738}},   // the maximum width
        {11, {190, 0}, {130, 638, 250, 738}}, // the minimum width
    };
    for (const Case& c : cases) {
        const uint32_t f = Place("f", 0, 50, 638, 200, 100);
        // The maximum height of 0 sets no limit, as the cases that grow to 120 high show.
        FrameSetMaxSize(f, FrameVec2{400, 0});
        // Set for this kind alone; with it the case that shrinks to 10 would stop at a width of
        // 120.
        if (c.kind == 11)
            FrameSetMinSize(f, FrameVec2{120, 0});
        // The delta counts from the start of the drag, so the starting size goes in with it, and
        // the starting place as the distance from the left and from the top: 768 - 30 = 738.
        FrameNonclientResize(Frame::FromId(f), c.kind, c.delta, FrameVec2{200, 100}, FrameVec2{50, 30});
        Lay();
        const FrameRect r = FrameGetFrameRect(f);
        ExpectRect(r, c.want.left, c.want.bottom, c.want.right, c.want.top, "kind " + std::to_string(c.kind));
        FrameDestroy(f);
    }
}

TEST_F(FrRectTest, NonclientResizingWaitsForFourUnits) {
    const uint32_t f = Place("f", 0, 50, 638, 200, 100);
    Trace().clear();
    Frame* frame = Frame::FromId(f);
    // A drag of (3, 2) is about 3.6 units long, still under the threshold.
    FrameNonclientResize(frame, 9, FrameVec2{3, 2}, FrameVec2{200, 100}, FrameVec2{50, 30});
    Lay();
    ExpectRect(FrameGetFrameRect(f), 50, 638, 250, 738);
    EXPECT_EQ(Only(FRAME_MSG_NC_SIZE_BEGIN), std::vector<std::string>{});
    FrameNonclientResize(frame, 9, FrameVec2{5, 0}, FrameVec2{200, 100}, FrameVec2{50, 30});
    // Shorter than four units, but sizing has begun. The width follows the latest delta alone, 200
    // + 2, not the sum of both calls.
    FrameNonclientResize(frame, 9, FrameVec2{2, 0}, FrameVec2{200, 100}, FrameVec2{50, 30});
    Lay();
    EXPECT_EQ(Only(FRAME_MSG_NC_SIZE_BEGIN), std::vector<std::string>{"f.C0:58"});
    EXPECT_TRUE(frame->state.Test(FRAME_STATE_NC_SIZING));
    ExpectRect(FrameGetFrameRect(f), 50, 638, 252, 738, "once sizing, small steps count");
}

// ---- hit test, points, pixels and transforms ------------------------------------------------------------

TEST_F(FrRectTest, HitTestOfOneFrame) {
    const uint32_t parent = Place("parent", 0, 100, 100, 200, 200, FRAME_STYLE_MOUSE_NORMALIZED);
    s_border = FrameRect{10, 10, 10, 10};
    const uint32_t f = Place<1>("f", parent, 150, 150, 100, 100);
    Trace().clear();
    // The point lies within the frame's own rectangle, 250 to 350, but past the parent's edge at
    // 300. The frame is not even asked, as the empty trace shows.
    EXPECT_EQ(FrameHitTest(Frame::FromId(f), FrameVec2{320, 320}), 0u) << "outside the parent's visible area";
    EXPECT_EQ(Only(FRAME_MSG_HIT_TEST), std::vector<std::string>{});
    // The part inside the parent's visible area hits, in the client area too.
    EXPECT_EQ(FrameHitTest(Frame::FromId(f), FrameVec2{270, 270}), 1u);
    EXPECT_EQ(Only(FRAME_MSG_HIT_TEST_CLIENT), std::vector<std::string>{"f.C1:20"});
    Trace().clear();
    // The frame now refuses the hit itself. Handing on to Sized keeps its border as before, and
    // after the refusal the client area question must not be sent.
    Class(1).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_HIT_TEST)
            *((FrameMsgHitTest*)msg)->hit = 0;
        return Sized(hdr, msg, result);
    };
    EXPECT_EQ(FrameHitTest(Frame::FromId(f), FrameVec2{270, 270}), 0u);
    EXPECT_EQ(Only(FRAME_MSG_HIT_TEST), std::vector<std::string>{"f.C1:21"});
    EXPECT_EQ(Only(FRAME_MSG_HIT_TEST_CLIENT), std::vector<std::string>{});
}

TEST_F(FrRectTest, PointsMapBetweenFrames) {
    const uint32_t a = Place("a", 0, 100, 50, 200, 200);
    const uint32_t b = Place("b", a, 20, 30, 50, 50);
    FrameVec2 out;
    // The frame b lies at (20, 30) in a and a at (100, 50) on the screen, so (1, 2) becomes (21,
    // 32) in a and (121, 82) for the destination 0, the screen.
    FrameMapPoint(&out, b, FrameVec2{1, 2}, a);
    EXPECT_EQ(out.x, 21);
    EXPECT_EQ(out.y, 32);
    FrameMapPoint(&out, b, FrameVec2{1, 2}, 0);
    EXPECT_EQ(out.x, 121);
    EXPECT_EQ(out.y, 82);
    EXPECT_ASSERT_DEATH(FrameMapPoint(&out, b, FrameVec2{1, 2}, b), "srcFrameId != dstFrameId");

    FrameVec2 normal = {-0.5f, 0.25f}, client, back;
    // Normalized points run from -1 to 1 across the frame: (-0.5 + 1) / 2 * 50 = 12.5 and (0.25 +
    // 1) / 2 * 50 = 31.25. The inverse must return the starting point.
    FrameMapNormalizedPoint(&client, b, normal);
    EXPECT_EQ(client.x, 12.5f);
    EXPECT_EQ(client.y, 31.25f);
    FrameUnmapNormalizedPoint(&back, b, client);
    EXPECT_FLOAT_EQ(back.x, normal.x);
    EXPECT_FLOAT_EQ(back.y, normal.y);
}

TEST_F(FrRectTest, PixelFunctionsAtBothPixelSizes) {
    // Three roundings: a single value goes up, a point to the nearest pixel, a rectangle outward
    // with left and bottom down, right and top up. At 800 x 600 a unit is 0.9 pixels, so 10.3 is
    // 9.27 pixels, goes up to 10, and comes back as 10 / 0.9 units.
    struct Case {
        uint32_t w, h;
        float x, align;     // FrameAlignToPixel
        FrameVec2 p, point; // FrameAlignPoint
        FrameRect r, snapped;
    } cases[] = {
        {1024, 768, 10.3f, 11, {10.4f, 10.6f}, {10, 11}, {10.4f, 20.6f, 110.2f, 70.9f}, {10, 20, 111, 71}},
        {1024, 768, 10.005f, 10, {0, 0}, {0, 0}, {9.995f, 0, 10.005f, 0}, {10, 0, 10, 0}}, // within 0.01 pixel
        {800,
         600,
         10.3f,
         10 / 0.9f * 1.0f,
         {10.4f, 10.6f},
         {9 / 0.9f, 10 / 0.9f},
         {10.4f, 20.6f, 110.2f, 70.9f},
         {9 / 0.9f, 18 / 0.9f, 100 / 0.9f, 64 / 0.9f}},
    };
    for (const Case& c : cases) {
        FrameScaleRecompute(c.w, c.h);
        EXPECT_NEAR(FrameAlignToPixel(c.x), c.align, 1e-4) << c.w;
        const FrameVec2 p = FrameAlignPoint(c.p);
        EXPECT_NEAR(p.x, c.point.x, 1e-4) << c.w;
        EXPECT_NEAR(p.y, c.point.y, 1e-4) << c.w;
        const FrameRect s = FrameSnapRectOutward(c.r);
        ExpectRect(s, c.snapped.left, c.snapped.bottom, c.snapped.right, c.snapped.top, std::to_string(c.w));
        // Unlike the outward snap, this rounds the left edge by the same upward rule as the top
        // one.
        const FrameRect a = FrameAlignRect(c.r);
        EXPECT_NEAR(a.left, FrameAlignToPixel(c.r.left), 1e-6);
        EXPECT_NEAR(a.top, FrameAlignToPixel(c.r.top), 1e-6);
    }
}

TEST_F(FrRectTest, ViewTransformsMapTheSnappedVisibleRectangle) {
    const uint32_t f = Place("f", 0, 0, 0, 10, 10);
    Frame* frame = Frame::FromId(f);
    // The two roundings differ on purpose in the numbers: 20.6 snaps outward to 20 for the visible
    // bottom, but the client origin goes to the nearest pixel, 21.
    struct Case {
        uint32_t w, h;
        FrameRect snapped;      // the visible rectangle snapped outward
        float originX, originY; // the client origin rounded to a pixel
    } cases[] = {
        {1024, 768, {10, 20, 111, 71}, 10, 21},
        {800, 600, {9 / 0.9f, 18 / 0.9f, 100 / 0.9f, 64 / 0.9f}, 9 / 0.9f, 19 / 0.9f},
    };
    for (const Case& c : cases) {
        FrameScaleRecompute(c.w, c.h);
        // Written straight into the frame, with no layout pass before the check, since a pass
        // would compute the rectangles again.
        frame->rect.m_visible = FrameRect{10.4f, 20.6f, 110.2f, 70.9f};
        frame->rect.m_client = FrameRect{10.4f, 20.6f, 110.2f, 70.9f};
        FrameSetViewTransform(frame);
        const GrMatrix* proj = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
        const float dx = c.snapped.right - c.snapped.left, dy = c.snapped.top - c.snapped.bottom;
        // The projection takes the snapped rectangle to -1 to 1. With edges 10 and 111 the scale
        // is 2 / 101 and the shift -121 / 101.
        EXPECT_NEAR(proj->m[0][0], 2 / dx, 1e-5) << c.w;
        EXPECT_NEAR(proj->m[1][1], 2 / dy, 1e-5) << c.w;
        EXPECT_NEAR(proj->m[0][3], -(c.snapped.right + c.snapped.left) / dx, 1e-5) << c.w;
        EXPECT_NEAR(proj->m[1][3], -(c.snapped.top + c.snapped.bottom) / dy, 1e-5) << c.w;
        const GrMatrix* view = GrTransformGetTop(GR_TRANSFORM_VIEW);
        EXPECT_NEAR(view->m[0][0], 1, 1e-6);
        EXPECT_NEAR(view->m[0][3], c.originX, 1e-4) << c.w;
        EXPECT_NEAR(view->m[1][3], c.originY, 1e-4) << c.w;
    }
    // An empty rectangle leaves both transforms reset.
    frame->rect.m_visible = FrameRect{10, 10, 10, 50};
    FrameSetViewTransform(frame);
    for (unsigned t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW}) {
        const GrMatrix* m = GrTransformGetTop(t);
        EXPECT_EQ(m->m[0][0], 1);
        EXPECT_EQ(m->m[0][3], 0);
        EXPECT_EQ(m->m[1][1], 1);
    }
}

TEST_F(FrRectTest, PerspectiveUsesTheClientAspect) {
    const uint32_t f = Place("f", 0, 0, 0, 400, 300);
    // The angle given to the frame call is a diagonal one. Without flags it passes unchanged; with
    // the vertical flag it is first converted for the 4 : 3 client area.
    struct Case {
        uint32_t flags;
        float angle; // what reaches the graphics core
        EGrPerspectiveType type;
    } cases[] = {
        {0, 1.0f, GR_PERSPECTIVE_DIAGONAL},
        {GR_PERSPECTIVE_VERTICAL, GrTransformConvertFov(1.0f, 4.0f / 3.0f, GR_PERSPECTIVE_DIAGONAL, 2),
         GR_PERSPECTIVE_VERTICAL},
    };
    for (const Case& c : cases) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        // The expected matrix comes from the graphics core itself, using the frame's aspect of 400
        // / 300, and is copied before the top of the stack is overwritten.
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, c.angle, 500, 400.0f / 300.0f, c.type);
        const GrMatrix want = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
        GrTransformScale(GR_TRANSFORM_PROJECTION, 3); // something the call must reset
        FrameSetPerspective(f, 1.0f, 500, c.flags);
        const GrMatrix* got = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_FLOAT_EQ(got->m[row][col], want.m[row][col]) << c.flags << " " << row << col;
    }
    // An empty client rectangle leaves the projection reset.
    FrameSetSize(f, FrameVec2{0.01f, 300});
    // The width is set to exactly zero by hand, and no layout pass follows that could replace it.
    Frame::FromId(f)->rect.m_client = FrameRect{0, 0, 0, 300};
    FrameSetPerspective(f, 1.0f, 500, 0);
    EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_PROJECTION)->m[0][0], 1);
    EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_PROJECTION)->m[2][2], 1);
    EXPECT_ASSERT_DEATH(FrameSetPerspective(f, 0, 500, 0), "fov > 0.0f");
}

TEST_F(FrRectTest, TheContentLayersHearOfEveryRectangleChange) {
    // Static, so the hook can reach it without a capture; it is cleared because it would keep its
    // entries if the test ran again.
    static std::vector<std::string> s_changes;
    s_changes.clear();
    FrameGetHooks()->contentRectsChanged = [](Frame* frame, bool frameChanged, bool clientChanged,
                                              bool visibleChanged) {
        s_changes.push_back(FrTestState::Name(frame->msg.m_id) + ":" + std::to_string(frameChanged) +
                            std::to_string(clientChanged) + std::to_string(visibleChanged));
    };
    const uint32_t f = Place("f", 0, 10, 10, 100, 100);
    FrameInvalidateLayout(f);
    Lay();
    // The first layout changes the frame, client and visible rectangles, hence 111. The second
    // pass finds the frame dirty but nothing moved, and the hook is still called, with all three
    // flags off.
    EXPECT_EQ(s_changes, (std::vector<std::string>{"f:111", "f:000"}));
}

} // namespace FrRectTestLocal
