// The layout builder: columns and rows of child frames placed in a window, gaps, margins,
// exact dims and hidden children, measuring, the placement flags and the reports of
// misuse and of unfinished descriptions.
#include "Engine/Controls/CtlLayout.h"
#include "Tests/Engine/Controls/CtlTestFixture.h"

#include <map>

namespace CtlLayoutTestLocal {

namespace {

using Ui::CLayout;
constexpr uint32_t LEFT = 0, CENTRE = 1, FILL = 3; // hPlace
constexpr uint32_t TOP = 0;                        // vPlace

class CtlLayoutTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_sizes.clear();
        // Class 6 stands for a control of known natural size. The lambda captures nothing and so
        // reads the sizes from the static map; a frame that was never given a size answers 0 x 0
        // and is added to the map.
        Class(6).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
                const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
                if (size->answer)
                    *size->answer = s_sizes[hdr->frameId];
                return 1;
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_window = Place<2>("window", 0, 0, 100, 100, 400, 300);
        m_layout.SetFrame(m_window);
    }
    // A child of the window with the child code and natural size.
    uint32_t Child(int32_t code, float w, float h) {
        const uint32_t id = Make<6>(("child" + std::to_string(code)).c_str(), m_window, 0, nullptr, code);
        s_sizes[id] = FrameVec2{w, h};
        return id;
    }
    // Positions are relative to the parent: the window lies at 100, 100, yet a frame in its lower
    // left corner gives 0, 0.
    static FrameRect Placed(uint32_t id) {
        FrameVec2 pos = {}, dims = {};
        FrameGetRectInfo(id, &pos, &dims, nullptr, nullptr);
        return FrameRect{pos.x, pos.y, pos.x + dims.x, pos.y + dims.y};
    }
    static void ExpectRect(const FrameRect& expected, const FrameRect& actual, const std::string& what) {
        EXPECT_FLOAT_EQ(expected.left, actual.left) << what;
        EXPECT_FLOAT_EQ(expected.bottom, actual.bottom) << what;
        EXPECT_FLOAT_EQ(expected.right, actual.right) << what;
        EXPECT_FLOAT_EQ(expected.top, actual.top) << what;
    }
    void Apply() {
        m_layout.Apply(FrameRect{0, 0, 400, 300});
        FrameLayoutPass();
    }

    // Keyed by frame id. It outlives a single test, so SetUp clears it before any child is made.
    static inline std::map<uint32_t, FrameVec2> s_sizes;
    uint32_t m_window = 0;
    CLayout m_layout;
};

TEST_F(CtlLayoutTest, AColumnStacksItsFramesFromTheTopAndAHiddenFrameKeepsRoomOnlyWhenAsked) {
    const struct {
        const char* name;
        bool hideMiddle, keepSpace;
        // From the window's top at 300: 300 - 20 - 30 - 10 = 240. Without the middle frame's 30
        // the last one ends at 270.
        float lastBottom;
    } cases[] = {
        {"all shown", false, false, 240},
        {"middle hidden", true, false, 270},
        {"middle hidden, keeps space", true, true, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t a = Child(1, 100, 20), b = Child(2, 80, 30), d = Child(3, 60, 10);
        FrameShow(b, !c.hideMiddle);
        m_layout.Clear();
        m_layout.BeginColumn(FILL, FILL, 0);
        m_layout.AddFrame(1, LEFT, TOP, 1);
        m_layout.AddFrame(2, LEFT, TOP, 1)->SetKeepSpace(c.keepSpace);
        m_layout.AddFrame(3, LEFT, TOP, 1);
        m_layout.End();
        AssertCapture reports;
        Apply();
        EXPECT_TRUE(reports.Reports().empty());
        ExpectRect({0, 280, 100, 300}, Placed(a), "first");
        if (!c.hideMiddle)
            ExpectRect({0, 250, 80, 280}, Placed(b), "middle");
        ExpectRect({0, c.lastBottom, 60, c.lastBottom + 10}, Placed(d), "last");
        // The next case makes children with the codes 1 to 3 again, so the old ones must go first.
        FrameDestroyChildren(m_window);
    }
}

TEST_F(CtlLayoutTest, ACustomNodeInARowLeavesItsGap) {
    const uint32_t a = Child(1, 100, 20), b = Child(2, 50, 40);
    m_layout.BeginRow(FILL, FILL, 0);
    m_layout.AddFrame(1, LEFT, CENTRE, 1);
    // The gap takes 10 of the row's width: the first frame ends at 100, so the second starts at
    // 110. Across the row each frame is centred in 300, the 20 high one at 140 to 160 and the 40
    // high one at 130 to 170.
    m_layout.AddCustom(10, LEFT, CENTRE);
    m_layout.AddFrame(2, LEFT, CENTRE, 1);
    m_layout.End();
    Apply();
    ExpectRect({0, 140, 100, 160}, Placed(a), "first");
    ExpectRect({110, 130, 160, 170}, Placed(b), "after the gap");
    // Along the row the sizes add up, 100 + 10 + 50 = 160; across it the tallest member counts,
    // 40.
    const FrameVec2 size = m_layout.Measure(FrameVec2{0, 0});
    EXPECT_FLOAT_EQ(160, size.x);
    EXPECT_FLOAT_EQ(40, size.y);
}

TEST_F(CtlLayoutTest, MeasureSumsConsumingMembersAndAddsMarginsAndExactDims) {
    Child(1, 100, 20);
    Child(2, 80, 30);
    const struct {
        const char* name;
        // Left, bottom, right, top. In the last case the width is the widest child plus both
        // sides, 100 + 5 + 5, and the height both children plus margins, 20 + 30 + 2 + 3.
        FrameRect margins;
        FrameVec2 size;
    } cases[] = {
        {"plain", {0, 0, 0, 0}, {100, 50}},
        {"side margins", {5, 0, 5, 0}, {110, 50}},
        {"all margins", {5, 2, 5, 3}, {110, 55}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_layout.Clear();
        m_layout.BeginColumn(FILL, FILL, 0)->SetMargins(c.margins);
        m_layout.AddFrame(1, LEFT, TOP, 1);
        m_layout.AddFrame(2, LEFT, TOP, 1);
        m_layout.End();
        const FrameVec2 size = m_layout.Measure(FrameVec2{0, 0});
        EXPECT_FLOAT_EQ(c.size.x, size.x);
        EXPECT_FLOAT_EQ(c.size.y, size.y);
    }
}

TEST_F(CtlLayoutTest, ExactDimsWithOneZeroComponentKeepTheNaturalOther) {
    const uint32_t a = Child(1, 100, 20);
    m_layout.BeginColumn(FILL, FILL, 0);
    // A zero component means not set: the width becomes 64 while the height stays at the child's
    // 20, so the frame spans 280 to 300.
    m_layout.AddFrame(1, LEFT, TOP, 1)->SetDims(FrameVec2{64, 0}, CLayout::DIMS_EXACT);
    m_layout.End();
    Apply();
    ExpectRect({0, 280, 64, 300}, Placed(a), "exact width");
    const FrameVec2 size = m_layout.Measure(FrameVec2{0, 0});
    EXPECT_FLOAT_EQ(64, size.x);
    EXPECT_FLOAT_EQ(20, size.y);
}

TEST_F(CtlLayoutTest, MaximumDimsOfZeroMeanNoLimitAndBadDimsTypesAreReported) {
    m_layout.BeginColumn(FILL, FILL, 0);
    CLayout::SizeNode* node = m_layout.AddFrame(1, LEFT, TOP, 1);
    EXPECT_FLOAT_EQ(100000, node->m_dims.x);
    node->SetDims(FrameVec2{0, 30}, CLayout::DIMS_MAXIMUM);
    EXPECT_FLOAT_EQ(100000, node->m_dims.x);
    EXPECT_FLOAT_EQ(30, node->m_dims.y);
    AssertCapture reports;
    // An unknown type is rejected before the dims are stored, so the 30 set above stays and 1 is
    // not taken over.
    node->SetDims(FrameVec2{1, 1}, 7);
    EXPECT_TRUE(reports.Saw("No valid case for switch variable 'dimsType'"));
    EXPECT_FLOAT_EQ(30, node->m_dims.y) << "unchanged";
    m_layout.End();
}

TEST_F(CtlLayoutTest, MisuseAndUnfinishedDescriptionsAreReported) {
    {
        AssertCapture reports;
        m_layout.AddFrame(1, LEFT, TOP, 1);
        EXPECT_TRUE(reports.Saw("m_nodes.Count() != 0"));
    }
    m_layout.Clear();
    Child(1, 100, 20);
    m_layout.BeginColumn(FILL, FILL, 0);
    m_layout.AddFrame(1, LEFT, TOP, 1); // no End
    // Measure and Apply must both notice the group that is still open, so each runs once against
    // the same unfinished description.
    for (int pass = 0; pass < 2; ++pass) {
        AssertCapture reports;
        if (pass == 0)
            m_layout.Measure(FrameVec2{0, 0});
        else
            Apply();
        EXPECT_TRUE(reports.Saw("*m_nodes.Top() == NULL")) << pass;
    }
    m_layout.End();
    // With the only group closed, this node lies outside the tree, and the measure ends before the
    // last node.
    m_layout.AddFrame(1, LEFT, TOP, 1); // after the top group closed
    m_layout.End();
    {
        AssertCapture reports;
        m_layout.Measure(FrameVec2{0, 0});
        EXPECT_TRUE(reports.Saw("index == m_nodes.Count() - 1"));
    }
    {
        AssertCapture reports;
        // This layout has neither a frame nor nodes: it measures zero width instead of the 10
        // offered, and Apply and End can still be called on it.
        CLayout empty;
        const FrameVec2 size = empty.Measure(FrameVec2{10, 10});
        EXPECT_EQ(0, size.x);
        empty.Apply(FrameRect{0, 0, 10, 10});
        empty.End();
        EXPECT_TRUE(reports.Saw("m_nodes.Count()"));
    }
}

TEST_F(CtlLayoutTest, PlacementFlagsFollowTheTableAndConsumeAddsTheAxesThatAreNotCentred) {
    // Rows are hPlace, columns vPlace, and an entry joins one bit for each axis: 0x14 at 0, 0 is
    // 0x04 for left with 0x10 for top. Both axes share 0x02 for centred, so 1, 1 is 0x02 alone.
    const uint32_t table[4][4] = {
        {0x14, 0x06, 0x05, 0x44},
        {0x12, 0x02, 0x03, 0x42},
        {0x18, 0x0A, 0x09, 0x48},
        {0x30, 0x22, 0x21, 0x60},
    };
    for (uint32_t h = 0; h < 4; ++h)
        for (uint32_t v = 0; v < 4; ++v) {
            SCOPED_TRACE(std::to_string(h) + "," + std::to_string(v));
            EXPECT_EQ(table[h][v], CLayout::CalcMarginFlags(h, v, 0));
            // A centred axis takes no room from its group: 0, 1 adds CONSUME_H only, and 1, 1 adds
            // nothing even when consuming is asked for.
            const uint32_t consume =
                (h != 1 ? (uint32_t)CLayout::CONSUME_H : 0u) | (v != 1 ? (uint32_t)CLayout::CONSUME_V : 0u);
            EXPECT_EQ(table[h][v] | consume, CLayout::CalcMarginFlags(h, v, 1));
            AssertCapture reports;
            EXPECT_TRUE(CLayout::ValidateMarginFlags(CLayout::CalcMarginFlags(h, v, 1)));
            EXPECT_TRUE(reports.Reports().empty());
        }
    EXPECT_EQ(0x2u, CLayout::CalcMarginFlags(1, 1, 1));
    AssertCapture reports;
    EXPECT_EQ(0u, CLayout::CalcMarginFlags(4, 0, 0));
    EXPECT_TRUE(reports.Saw("No valid case for switch variable 'hPlace'"));
}

TEST_F(CtlLayoutTest, EachInvalidFlagCombinationGivesItsReport) {
    // With the bits of the placement table, 0x01 has only a vertical part and 0x04 only a
    // horizontal one, while 0x0D sets left and right together.
    const struct {
        uint32_t flags;
        const char* report;
    } cases[] = {
        {0x01, "marginFlags & HORIZONTAL_MASK"},
        {0x04, "marginFlags & VERTICAL_MASK"},
        {0x0D, "!(((marginFlags) & (LEFT)) && ((marginFlags) & (RIGHT)))"},
        {0x15, "!(((marginFlags) & (BOTTOM)) && ((marginFlags) & (TOP)))"},
        {0x25, "!(((marginFlags) & (FILL_H)) && ((marginFlags) & (LEFT | RIGHT)))"},
        {0x51, "!(((marginFlags) & (FILL_V)) && ((marginFlags) & (BOTTOM | TOP)))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        AssertCapture reports;
        EXPECT_FALSE(CLayout::ValidateMarginFlags(c.flags));
        EXPECT_TRUE(reports.Saw(c.report));
    }
}

TEST_F(CtlLayoutTest, TheWindowsFilterKeepsOnlyTheAxesACustomNodeConsumes) {
    // A vertical gap in a column leaves the width of the rectangle alone.
    const uint32_t a = Child(1, 100, 20), b = Child(2, 50, 10);
    m_layout.BeginColumn(FILL, FILL, 0);
    m_layout.AddFrame(1, LEFT, TOP, 1);
    // The node is centred on the horizontal axis and so consumes height alone: 280 - 15 = 265 is
    // the top of the second frame, whose left edge stays at 0.
    m_layout.AddCustom(15, CENTRE, TOP);
    m_layout.AddFrame(2, LEFT, TOP, 1);
    m_layout.End();
    Apply();
    ExpectRect({0, 280, 100, 300}, Placed(a), "first");
    ExpectRect({0, 255, 50, 265}, Placed(b), "below the gap, still at the left edge");
}

} // namespace

} // namespace CtlLayoutTestLocal
