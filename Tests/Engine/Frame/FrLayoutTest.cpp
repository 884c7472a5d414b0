// Layout rules: where a rule puts its child in the client area, the clamp of children
// larger than the frame, the natural size the rules measure (rows, columns and the
// font-height gaps), rules without their child, popups left out of the measure, the
// styles a placed child gets and the teardown of the rules with their frame.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include <map>

namespace FrLayoutTestLocal {

namespace {

// Class 1 answers message 52 with the natural size set for the frame's child code.
std::map<int32_t, FrameVec2> s_natural;

int32_t Natural(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        auto found = s_natural.find(FrameGetCode(hdr->frameId));
        if (found != s_natural.end())
            *((FrameMsgCalcSize*)msg)->answer = found->second;
    }
    return FrameDefProc(hdr, msg, result);
}

struct Placed {
    FrameVec2 pos, dims;
};

class FrLayoutTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        s_natural.clear();
        Class(1).on = Natural;
        FrameScaleRecompute(1024, 768);
        FrameLayoutPass();
        Trace().clear();
    }
    void TearDown() override {
        FrameTest::TearDown();
        s_natural.clear();
    }
    // A frame whose client area is w x h.
    uint32_t Sized(const char* name, float w, float h) {
        const uint32_t id = Make<0>(name);
        FrameMove(id, FrameVec2{10, 10}, FrameVec2{w, h});
        return id;
    }
    // A child of natural size w x h with the child code.
    uint32_t Child(const char* name, uint32_t parent, int32_t code, float w, float h, uint32_t styles = 0) {
        s_natural[code] = FrameVec2{w, h};
        return Make<1>(name, parent, styles, nullptr, code);
    }
    static Placed Rect(uint32_t frameId) {
        Placed p = {};
        FrameGetRectInfo(frameId, &p.pos, &p.dims, nullptr, nullptr);
        return p;
    }
};

} // namespace

// ---- placing ----------------------------------------------------------------------------------------

TEST_F(FrLayoutTest, EachRulePutsItsChildAtItsSideOfTheClientArea) {
    struct Case {
        const char* what;
        uint32_t flags;
        float x, y;
    } cases[] = {
        {"right", FRAME_LAYOUT_PARENT | FRAME_LAYOUT_RIGHT, 184, 4},
        {"left", FRAME_LAYOUT_PARENT | FRAME_LAYOUT_LEFT, 0, 4},
        {"centre", FRAME_LAYOUT_PARENT, 92, 4},
        {"bottom left", FRAME_LAYOUT_BOTTOM | FRAME_LAYOUT_LEFT, 0, 0},
        {"top right", FRAME_LAYOUT_TOP | FRAME_LAYOUT_RIGHT, 184, 8},
        {"top", FRAME_LAYOUT_TOP, 92, 8},
    };
    for (const Case& c : cases) {
        const uint32_t frame = Sized("frame", 200, 24);
        const uint32_t child = Child("child", frame, 0, 16, 16);
        FrameAddLayoutRule(frame, 0, c.flags, -1);
        FrameLayoutPass();
        const Placed p = Rect(child);
        EXPECT_FLOAT_EQ(p.pos.x, c.x) << c.what;
        EXPECT_FLOAT_EQ(p.pos.y, c.y) << c.what;
        EXPECT_FLOAT_EQ(p.dims.x, 16) << c.what;
        EXPECT_FLOAT_EQ(p.dims.y, 16) << c.what;
        FrameDestroy(frame);
    }
}

TEST_F(FrLayoutTest, AChildLargerThanTheFrameSitsAtZeroAndKeepsItsSize) {
    const uint32_t frame = Sized("frame", 200, 24);
    const uint32_t child = Child("child", frame, 0, 300, 40);
    FrameAddLayoutRule(frame, 0, FRAME_LAYOUT_RIGHT | FRAME_LAYOUT_TOP, -1);
    FrameLayoutPass();
    const Placed p = Rect(child);
    EXPECT_FLOAT_EQ(p.pos.x, 0);
    EXPECT_FLOAT_EQ(p.pos.y, 0);
    EXPECT_FLOAT_EQ(p.dims.x, 300);
    EXPECT_FLOAT_EQ(p.dims.y, 40);
}

TEST_F(FrLayoutTest, ARuleFollowsItsChildWhenTheFrameIsResized) {
    const uint32_t frame = Sized("frame", 200, 24);
    const uint32_t child = Child("child", frame, 0, 16, 16);
    FrameAddLayoutRule(frame, 0, FRAME_LAYOUT_RIGHT, -1);
    FrameLayoutPass();
    FrameSetSize(frame, FrameVec2{120, 40});
    FrameLayoutPass();
    const Placed p = Rect(child);
    EXPECT_FLOAT_EQ(p.pos.x, 104);
    EXPECT_FLOAT_EQ(p.pos.y, 12);
}

// ---- measuring ----------------------------------------------------------------------------------------

TEST_F(FrLayoutTest, AFrameWithoutASizeOfItsOwnTakesTheMeasuredSize) {
    struct Rule {
        int32_t code;
        uint32_t flags;
        float w, h;
    };
    struct Case {
        const char* what;
        std::vector<Rule> rules;
        float w, h;
    } cases[] = {
        // The middle row's sides plus one gap; each side counts its full height.
        {"left and right", {{0, 0x900, 30, 20}, {1, 0xA00, 30, 20}}, 70, 20},
        // The centre column's two ends plus one gap.
        {"top and bottom", {{0, FRAME_LAYOUT_TOP, 30, 20}, {1, FRAME_LAYOUT_BOTTOM, 24, 12}}, 30, 42},
        // A centred child with a side on each hand: the wider side counts twice.
        {"left, centre, right", {{0, 0x900, 30, 20}, {1, 0, 50, 10}, {2, 0xA00, 40, 16}}, 150, 20},
        {"centre alone", {{0, 0, 50, 10}}, 50, 10},
        // Corners: the widest row and the tallest column, no gap between rows.
        {"two corners",
         {{0, FRAME_LAYOUT_BOTTOM | FRAME_LAYOUT_LEFT, 30, 20}, {1, FRAME_LAYOUT_TOP | FRAME_LAYOUT_RIGHT, 40, 10}},
         40,
         20},
    };
    FrameFontRegister(0, 0, 0, 0, FrameFontExtents{6, 10}, 0, nullptr, nullptr); // a 10-unit font
    for (const Case& c : cases) {
        const uint32_t frame = Make<0>("frame");
        for (const Rule& r : c.rules) {
            Child("child", frame, r.code, r.w, r.h);
            FrameAddLayoutRule(frame, r.code, r.flags, -1);
        }
        EXPECT_FLOAT_EQ(FrameCalcSize(frame).x, c.w) << c.what;
        EXPECT_FLOAT_EQ(FrameCalcSize(frame).y, c.h) << c.what;
        // The layout pass gives it that size through the fit of the frame.
        FrameLayoutPass();
        const Placed p = Rect(frame);
        EXPECT_FLOAT_EQ(p.dims.x, c.w) << c.what;
        EXPECT_FLOAT_EQ(p.dims.y, c.h) << c.what;
        FrameDestroy(frame);
    }
}

TEST_F(FrLayoutTest, AMissingChildPlacesNothingAndAPopupIsLeftOutOfTheMeasure) {
    FrameFontRegister(0, 0, 0, 0, FrameFontExtents{6, 10}, 0, nullptr, nullptr); // a 10-unit font
    const uint32_t frame = Make<0>("frame");
    Child("left", frame, 0, 30, 20);
    FrameAddLayoutRule(frame, 0, 0x900, -1);
    FrameAddLayoutRule(frame, 7, 0xA00, -1); // no child 7
    const FrameVec2 alone = FrameCalcSize(frame);
    EXPECT_FLOAT_EQ(alone.x, 30);
    EXPECT_FLOAT_EQ(alone.y, 20);

    const uint32_t popup = Child("popup", frame, 1, 60, 50, FRAME_STYLE_POPUP);
    FrameAddLayoutRule(frame, 1, FRAME_LAYOUT_TOP, -1);
    const FrameVec2 withPopup = FrameCalcSize(frame);
    EXPECT_FLOAT_EQ(withPopup.x, 30);
    EXPECT_FLOAT_EQ(withPopup.y, 20);
    // Arranging still places the popup.
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(Rect(popup).dims.x, 60);

    // Once the child is gone its rule adds nothing again.
    const uint32_t right = Child("right", frame, 7, 30, 20);
    EXPECT_FLOAT_EQ(FrameCalcSize(frame).x, 70);
    FrameDestroy(right);
    EXPECT_FLOAT_EQ(FrameCalcSize(frame).x, 30);
}

TEST_F(FrLayoutTest, AFrameWithoutRulesMeasuresNothing) {
    const uint32_t frame = Make<0>("frame");
    Child("child", frame, 0, 30, 20);
    const FrameVec2 natural = FrameCalcSize(frame);
    EXPECT_FLOAT_EQ(natural.x, 0);
    EXPECT_FLOAT_EQ(natural.y, 0);
}

// ---- the placed child ----------------------------------------------------------------------------------

TEST_F(FrLayoutTest, APlacedChildsSizeChangeLaysTheFrameOutAgain) {
    const uint32_t frame = Sized("frame", 200, 24);
    const uint32_t child = Child("child", frame, 0, 16, 16);
    EXPECT_EQ(FrameTestStyles(child, 0x300), 0u);
    FrameAddLayoutRule(frame, 0, FRAME_LAYOUT_RIGHT, -1);
    FrameLayoutPass();
    EXPECT_EQ(FrameTestStyles(child, 0x300), 0x300u);

    Trace().clear();
    s_natural[0] = FrameVec2{20, 20};
    FrameRequestResize(child);
    FrameLayoutPass();
    bool frameSized = false;
    for (const std::string& entry : Trace())
        frameSized |= entry == "frame.C0:51";
    EXPECT_TRUE(frameSized);
    EXPECT_FLOAT_EQ(Rect(child).pos.x, 180);
    EXPECT_FLOAT_EQ(Rect(child).dims.x, 20);
}

TEST_F(FrLayoutTest, AddingARuleAsksForTheFramesResize) {
    const uint32_t outer = Sized("outer", 400, 300);
    const uint32_t frame = Make<0>("frame", outer, FRAME_STYLE_PARENT_RELAYOUT);
    FrameLayoutPass();
    Trace().clear();
    Child("child", frame, 0, 16, 16);
    FrameLayoutPass();
    Trace().clear();
    FrameAddLayoutRule(frame, 0, FRAME_LAYOUT_LEFT, -1);
    FrameLayoutPass();
    bool outerSized = false;
    for (const std::string& entry : Trace())
        outerSized |= entry == "outer.C0:51";
    EXPECT_TRUE(outerSized);
    EXPECT_FLOAT_EQ(Rect(frame).dims.x, 16);
}

TEST_F(FrLayoutTest, DestroyingTheFrameWithRulesFreesThem) {
    const uint32_t frame = Sized("frame", 200, 24);
    for (int32_t code = 0; code < 3; ++code) {
        Child("child", frame, code, 16, 16);
        FrameAddLayoutRule(frame, code, code == 0 ? FRAME_LAYOUT_LEFT : FRAME_LAYOUT_RIGHT, -1);
    }
    FrameLayoutPass();
    FrameDestroy(frame);
    EXPECT_FALSE(FrameIsValid(frame));
}

TEST_F(FrLayoutTest, AChildThatDestroysTheFrameWhileMeasuredEndsTheRunCleanly) {
    const uint32_t frame = Make<0>("frame");
    Child("left", frame, 0, 30, 20);
    FrameAddLayoutRule(frame, 0, FRAME_LAYOUT_LEFT, -1);
    FrameAddLayoutRule(frame, 1, FRAME_LAYOUT_RIGHT, -1);
    Make<2>("killer", frame, 0, nullptr, 1);
    Class(2).on = [frame](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_CALC_SIZE && FrameIsValid(frame) && !FrameIsDestroying(frame))
            FrameDestroy(frame);
        return FrameDefProc(hdr, msg, result);
    };
    const FrameVec2 natural = FrameCalcSize(frame);
    EXPECT_FALSE(FrameIsValid(frame));
    EXPECT_FLOAT_EQ(natural.x, 0);
    FrameLayoutPass();
}

} // namespace FrLayoutTestLocal
