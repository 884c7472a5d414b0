// The scrolling view: when its bars appear, how wheel, bar keys and ensure-visible move
// the content (through the bars' eased scroll on the frame clock), what passes through to
// the content and back up to the parent, and the reports of bad requests.
//
// The content is a test class of a fixed natural size that answers message 72 and can
// notify; the parent records what reaches it.
#include "Tests/Engine/Controls/CtlNotifyRecorder.h"
#include "Tests/Engine/Controls/CtlTestFixture.h"

#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace CtlViewTestLocal {

namespace {

using Note = CtlTestNote;

// Builds a view under a parent that records notifications, with class 2 as the content. Tests
// steer it through the content's size, the wheel, keys and control messages, then read the bar's
// state or the frames' rectangles. A new content size takes effect only after a resize request and
// a layout pass, and an eased scroll only after enough frames.
class CtlViewTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The recorder gets the address of m_view, not its value, because the view is created
        // later and a test may create several. Scroll notifications are copied out whole, so they
        // can be read after the sending is over.
        CtlTestRecordNotes(&m_view, &m_notes, [this](const FrameMsgNotify* n) {
            if (n->notifyId == CTL_VIEW_NOTIFY_SCROLL)
                m_scrolled.push_back(*(const CtlViewScrollNotify*)n->notifyData);
        });
        // Captures the fixture, so each size query is answered with the m_contentDims of that
        // moment.
        Class(2).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
                const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
                if (calc->answer)
                    *calc->answer = m_contentDims;
                return 0;
            }
            // A value a test can recognise as the content's own answer; without a result to write
            // to, the message takes the default path.
            if (hdr->msgId == 72 && result) {
                *(uint32_t*)result = 0xC0FFEE;
                return 0;
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_parent = Place<0>("parent", 0, 0, 0, 0, 600, 600);
    }
    // The content's size is set before the view exists, so the layout pass already decides about
    // the bars with it. A test that calls this in a loop destroys the view after each case.
    uint32_t View(uint32_t styles, FrameVec2 content, FrameVec2 size = {200, 200}) {
        m_contentDims = content;
        CtlViewFrameRecord record = {0, FrClassProc<2>, nullptr};
        m_view = FrameCreate(m_parent, styles, 0, CtlViewProc, &record, nullptr);
        FrameMove(m_view, FrameVec2{10, 10}, size);
        FrameLayoutPass();
        return m_view;
    }
    uint32_t Bar(int32_t code) const { return FrameGetChild(m_view, code); }
    uint32_t ContentId() const { return CtlQueryMsg7FFFFFFC(m_view); }
    // The state starts zeroed, so fields that are not written read as 0. This asks for the
    // vertical bar; 0x7FFFFFFE is the same question for the horizontal one.
    CtlViewScrollState Vertical() const {
        CtlViewScrollState s = {};
        CtlSendMsg7FFFFFFBOut(m_view, &s);
        return s;
    }
    // Advances the frame clock and renders. At 17 ms a frame, 30 frames are 510 ms, enough for an
    // eased scroll to end, while 2 frames are 34 ms and catch it on its way.
    void Frames(int count, uint32_t ms = 17) {
        for (int i = 0; i < count; ++i) {
            Tick(ms);
            Render();
        }
    }
    // Sends the wheel message straight to the view, past the event layer. It therefore arrives
    // even when the view's wheel routing flag is clear, which the test with hidden bars depends
    // on. A negative delta scrolls towards the content's end.
    void Wheel(int32_t delta) {
        FrameMsgMouse m = {(uint32_t)delta, 0, {50, 50}, 1, 0, 0};
        FrameDispatch(FrameRequire(m_view), FRAME_MSG_MOUSE_WHEEL, &m, nullptr);
    }
    // Where the content's top edge lies, in the view's client coordinates.
    float ContentTop() const { return FrameGetFrameRect(ContentId()).top - FrameGetClientRect(m_view).bottom; }

    uint32_t m_parent = 0, m_view = 0;
    FrameVec2 m_contentDims = {100, 100};
    std::vector<Note> m_notes;
    std::vector<CtlViewScrollNotify> m_scrolled;
};

constexpr uint32_t V = CTL_VIEW_STYLE_SCROLL_ON_RIGHT;

TEST_F(CtlViewTest, VerticalBarAppearsOnlyWhenTheContentOverflows) {
    struct Case {
        uint32_t styles;
        float height;
        bool bar;
    };
    // The view is 200 high. Content of 210 overflows, while 200.05 is over by so little that it
    // counts as fitting, unless the style asks for the bar regardless.
    const Case cases[] = {
        {V, 210, true},
        {V, 200.05f, false},
        {V | CTL_VIEW_STYLE_SCROLL_ALWAYS, 200.05f, true},
        {0, 400, false}, // vertical scrolling not enabled
    };
    for (const Case& c : cases) {
        View(c.styles, {100, c.height});
        EXPECT_EQ(c.bar, Bar(CTL_VIEW_CHILD_VSCROLL) != 0) << c.height << " styles " << c.styles;
        EXPECT_EQ(0u, Bar(CTL_VIEW_CHILD_HSCROLL));
        FrameDestroy(m_view);
    }
}

TEST_F(CtlViewTest, WheelNotchScrollsOneStepEased) {
    View(V, {100, 1000});
    ASSERT_NE(0u, Bar(CTL_VIEW_CHILD_VSCROLL));
    Wheel(-120);
    Frames(2);
    // Only 34 ms have passed, so the position must have left 0 without having reached the full
    // step of 32.
    const int32_t early = Vertical().pos;
    EXPECT_GT(early, 0);
    EXPECT_LT(early, 32) << "eased, not at once";
    Frames(30);
    EXPECT_EQ(32, Vertical().pos);
    // The new step counts from the next notch: 32 + 16 = 48, and one notch back gives 32 again.
    CtlViewSetScrollStep(m_view, 16);
    Wheel(-120);
    Frames(30);
    EXPECT_EQ(48, Vertical().pos);
    Wheel(120);
    Frames(30);
    EXPECT_EQ(32, Vertical().pos);
}

TEST_F(CtlViewTest, PageDownOnTheBarScrollsAPageLessAStep) {
    View(V, {100, 1000});
    const uint32_t bar = Bar(CTL_VIEW_CHILD_VSCROLL);
    ASSERT_NE(0u, bar);
    EXPECT_EQ(200, Vertical().size);
    // Key code 26 is Page Down, sent directly to the bar, so no focus is needed here. The page is
    // 200 and the step 32, which gives 200 - 32 = 168.
    FrameMsgKey key = {26, 0, 0};
    FrameDispatch(FrameRequire(bar), FRAME_MSG_KEY_COMMAND, &key, nullptr);
    Frames(30);
    EXPECT_EQ(168, Vertical().pos);
}

TEST_F(CtlViewTest, ScrollingMovesTheContentUp) {
    View(V, {100, 1000});
    const float top = ContentTop();
    // This message sets the position at once, without easing, but the content's frame follows only
    // with the next layout pass.
    CtlSendMsg7FFFFFF4Value(m_view, 100);
    EXPECT_EQ(100, Vertical().pos);
    FrameLayoutPass();
    // The y axis points up, so content scrolled by 100 lies 100 higher.
    EXPECT_FLOAT_EQ(top + 100, ContentTop());
}

TEST_F(CtlViewTest, ControlMessagesReachTheContent) {
    View(V, {100, 1000});
    // The question goes to the view and the content's value comes back, so the view must have
    // passed it down.
    EXPECT_EQ(0xC0FFEEu, CtlQueryMsg72(m_view));
}

TEST_F(CtlViewTest, HiddenBarsStillScroll) {
    View(V, {100, 1000});
    CtlViewSetScrollBarsShown(m_view, 0);
    const uint32_t bar = Bar(CTL_VIEW_CHILD_VSCROLL);
    // Hiding keeps the bar as a child frame, so it can still hold the scroll position.
    ASSERT_NE(0u, bar);
    EXPECT_FALSE(FrameIsShown(bar));
    Wheel(-120);
    Frames(30);
    EXPECT_EQ(32, Vertical().pos);
    CtlViewSetScrollBarsShown(m_view, 1);
    EXPECT_TRUE(FrameIsShown(Bar(CTL_VIEW_CHILD_VSCROLL)));
}

TEST_F(CtlViewTest, ContentNotificationsReachTheParentUnchanged) {
    View(V, {100, 1000});
    // Creation and layout may already have left notes; only the one sent below is to be counted.
    m_notes.clear();
    FrameNotifyParent(ContentId(), 9, (void*)1234, nullptr);
    ASSERT_EQ(1u, m_notes.size());
    EXPECT_EQ(9u, m_notes[0].id);
    EXPECT_EQ(1234, m_notes[0].data);
}

TEST_F(CtlViewTest, ScrollNotificationFollowsAContentSizeChange) {
    View(V, {100, 1000});
    ASSERT_FALSE(m_scrolled.empty());
    m_scrolled.clear();
    m_contentDims = {100, 1500};
    // Changing m_contentDims alone does nothing: the content has to ask for a new size and the
    // view's layout has to be invalidated before the pass takes it up.
    FrameRequestResize(ContentId());
    FrameInvalidateLayout(m_view);
    FrameLayoutPass();
    ASSERT_FALSE(m_scrolled.empty());
    const CtlViewScrollNotify& n = m_scrolled.back();
    EXPECT_FLOAT_EQ(1500, n.contentHeight);
    // The maximum is the full content height, not the last position; with a page of 200 the
    // content's end is reached at 1500 - 200 = 1300.
    EXPECT_EQ(1500, n.vertical.max);
    EXPECT_EQ(200, n.vertical.size);
    EXPECT_EQ(0, n.horizontal.size) << "no horizontal bar";
}

TEST_F(CtlViewTest, EnsureVisibleScrollsARectangleBelowIntoView) {
    View(V, {100, 1000});
    // Content coordinates, y up from the content's bottom: 100..120 lies near the end.
    const FrameRect below = {0, 100, 50, 120};
    CtlViewEnsureVisible(m_view, &below);
    // Positions count down from the content's top, so the rectangle covers 1000 - 120 = 880 to
    // 1000 - 100 = 900. A page of 200 shows all of it for positions from 700 to 880. The position
    // is read without a frame in between, so it must already be valid here.
    const int32_t pos = Vertical().pos;
    EXPECT_GE(pos + 200, 1000 - 100) << "the rectangle's bottom is shown";
    EXPECT_LE(pos, 1000 - 120) << "and its top";
    AssertCapture reports;
    // Bottom 120 lies above top 100. Such a rectangle is reported and must leave the position
    // alone.
    const FrameRect inverted = {0, 120, 50, 100};
    CtlViewEnsureVisible(m_view, &inverted);
    EXPECT_TRUE(reports.Saw("MathRectIsValid(data)"));
    EXPECT_EQ(pos, Vertical().pos);
}

TEST_F(CtlViewTest, AlignmentPlacesSmallContent) {
    struct Case {
        uint32_t styles;
        float x, y; // content origin in the clip frame
    };
    // Content of 100 x 50 in a clip frame of 200 x 200, with y pointing up: at the top its origin
    // is 200 - 50 = 150, at the bottom 0, and on the right its x is 200 - 100 = 100. No bar
    // appears, so the clip frame keeps its full width.
    const Case cases[] = {
        {V, 0, 150}, {V | CTL_VIEW_STYLE_ALIGN_BOTTOM, 0, 0}, {V | CTL_VIEW_STYLE_ALIGN_RIGHT, 100, 150}};
    for (const Case& c : cases) {
        View(c.styles, {100, 50});
        const FrameRect content = FrameGetFrameRect(ContentId());
        const FrameRect clip = FrameGetFrameRect(FrameGetChild(m_view, CTL_VIEW_CHILD_CLIP));
        EXPECT_FLOAT_EQ(c.x, content.left - clip.left) << c.styles;
        EXPECT_FLOAT_EQ(c.y, content.bottom - clip.bottom) << c.styles;
        FrameDestroy(m_view);
    }
}

TEST_F(CtlViewTest, ShowingAMissingHeaderIsReported) {
    View(V, {100, 1000});
    AssertCapture reports;
    // No header was set, so there is no frame to show and the request is reported.
    CtlViewShowHeader(m_view, 1);
    EXPECT_TRUE(reports.Saw("headerId"));
}

TEST_F(CtlViewTest, BothVerticalSidesAreReportedAtCreation) {
    AssertCapture reports;
    View(CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {100, 1000});
    // The two literals join into one string, which must match the text of the checked condition.
    EXPECT_TRUE(reports.Saw("!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && "
                            "FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_RIGHT))"));
    // The conflict is reported but does not stop creation: the view still gets its content.
    EXPECT_NE(0u, ContentId());
}

TEST_F(CtlViewTest, WheelRoutingFlagIsSetOnlyWhileABarIsShown) {
    View(V, {100, 1000});
    EXPECT_TRUE(FrameRequire(m_view)->mouse.m_flags & FRAME_MOUSE_WHEEL);
    CtlViewSetScrollBarsShown(m_view, 0);
    EXPECT_FALSE(FrameRequire(m_view)->mouse.m_flags & FRAME_MOUSE_WHEEL);
    // Shown again first, so that the flag found clear at the end is due to the missing bar and not
    // to the hiding.
    CtlViewSetScrollBarsShown(m_view, 1);
    m_contentDims = {100, 50};
    FrameRequestResize(ContentId());
    FrameInvalidateLayout(m_view);
    FrameLayoutPass();
    EXPECT_EQ(0u, Bar(CTL_VIEW_CHILD_VSCROLL));
    EXPECT_FALSE(FrameRequire(m_view)->mouse.m_flags & FRAME_MOUSE_WHEEL);
}

TEST_F(CtlViewTest, HeaderStaysAboveTheContentWhenScrolling) {
    View(V, {100, 1000});
    Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc->answer)
                *calc->answer = FrameVec2{100, 20};
            return 0;
        }
        return FrameDefProc(hdr, msg, result);
    };
    CtlViewFrameRecord header = {0, FrClassProc<3>, nullptr};
    // Sets a header 20 high, which takes its row from the page: 200 - 20 = 180.
    CtlViewSetHeader(m_view, &header);
    FrameLayoutPass();
    const uint32_t id = CtlQueryMsg7FFFFFFF(m_view);
    ASSERT_NE(0u, id);
    const FrameRect view = FrameGetClientRect(m_view);
    const FrameRect before = FrameGetFrameRect(id);
    EXPECT_FLOAT_EQ(view.top, before.top);
    EXPECT_EQ(180, Vertical().size) << "the header's row is not part of the page";
    CtlSendMsg7FFFFFF4Value(m_view, 300);
    FrameLayoutPass();
    const FrameRect after = FrameGetFrameRect(id);
    EXPECT_FLOAT_EQ(before.top, after.top);
    EXPECT_FLOAT_EQ(before.bottom, after.bottom);
    const FrameRect clip = FrameGetFrameRect(FrameGetChild(m_view, CTL_VIEW_CHILD_CLIP));
    // With y pointing up, a clip top at or under the header's bottom means that scrolled content
    // cannot cover the header.
    EXPECT_LE(clip.top, after.bottom) << "the clip frame lies below the header";
    CtlViewShowHeader(m_view, 0);
    // Hiding the header gives its 20 back to the page, here without a layout pass in between.
    EXPECT_EQ(200, Vertical().size);
}

TEST_F(CtlViewTest, WideContentGetsTheHorizontalBarAndTheWheelMovesIt) {
    // The content's height of 100 fits and only the bottom style is set, so there is no vertical
    // bar and the wheel acts on the horizontal one.
    View(CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, {1000, 100});
    const uint32_t bar = Bar(CTL_VIEW_CHILD_HSCROLL);
    ASSERT_NE(0u, bar);
    EXPECT_EQ(0u, Bar(CTL_VIEW_CHILD_VSCROLL));
    EXPECT_TRUE(FrameTestStyles(bar, CTL_SCROLL_STYLE_HORIZONTAL));
    Wheel(-120);
    Frames(30);
    CtlViewScrollState s = {};
    CtlSendMsg7FFFFFFEOut(m_view, &s);
    EXPECT_EQ(32, s.pos);
    EXPECT_EQ(1000, s.max);
    EXPECT_EQ(200, s.size) << "a bar at the bottom takes height, not width";
}

TEST_F(CtlViewTest, BarsSitOnTheSidesTheStylesName) {
    struct Case {
        uint32_t styles;
        int32_t code;
        const char* side;
    };
    const Case cases[] = {
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT, CTL_VIEW_CHILD_VSCROLL, "right"},
        {CTL_VIEW_STYLE_SCROLL_ON_LEFT, CTL_VIEW_CHILD_VSCROLL, "left"},
        {CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, CTL_VIEW_CHILD_HSCROLL, "bottom"},
        {CTL_VIEW_STYLE_SCROLL_ON_TOP, CTL_VIEW_CHILD_HSCROLL, "top"},
    };
    for (const Case& c : cases) {
        // The content overflows both ways, so the style alone decides which bar appears.
        View(c.styles, {1000, 1000});
        const uint32_t bar = Bar(c.code);
        ASSERT_NE(0u, bar) << c.side;
        const FrameRect b = FrameGetFrameRect(bar);
        const FrameRect clip = FrameGetFrameRect(FrameGetChild(m_view, CTL_VIEW_CHILD_CLIP));
        // Held as a string so that the comparisons below compare text and not pointers.
        const std::string side = c.side;
        if (side == "right")
            EXPECT_GE(b.left, clip.right);
        else if (side == "left")
            EXPECT_LE(b.right, clip.left);
        else if (side == "bottom")
            EXPECT_LE(b.top, clip.bottom);
        else
            EXPECT_GE(b.bottom, clip.top);
        // A bar without any extent could still pass the side checks, so both dimensions are tested
        // too.
        EXPECT_GT(b.right - b.left, 0.f) << side;
        EXPECT_GT(b.top - b.bottom, 0.f) << side;
        FrameDestroy(m_view);
    }
}

TEST_F(CtlViewTest, NewBarsTakeTheSkinTheViewNames) {
    // A view class of its own that names a skin procedure for its bars.
    Class(4).base = CtlViewProc;
    Class(4).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == 0x7FFFFFFD && result) {
            *(FrameProc*)result = FrClassProc<5>;
            return 0;
        }
        return FrameDefProc(hdr, msg, result);
    };
    m_contentDims = {1000, 1000};
    CtlViewFrameRecord record = {0, FrClassProc<2>, nullptr};
    // Created by hand because View() uses the plain view procedure. The content size must
    // therefore be set here as well.
    m_view = FrameCreate(m_parent, V | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, 0, FrClassProc<4>, &record, nullptr);
    FrameMove(m_view, FrameVec2{10, 10}, FrameVec2{200, 200});
    FrameLayoutPass();
    for (int32_t code : {CTL_VIEW_CHILD_VSCROLL, CTL_VIEW_CHILD_HSCROLL}) {
        const uint32_t bar = Bar(code);
        ASSERT_NE(0u, bar) << code;
        // The skin comes on top of the scroll bar's own class and does not replace it.
        EXPECT_TRUE(FrameHasClass(bar, CtlScrollProc)) << code;
        EXPECT_TRUE(FrameHasClass(bar, FrClassProc<5>)) << code;
    }
    // A plain view leaves the skin question unanswered, and its bar must come without one.
    View(V, {100, 1000});
    EXPECT_FALSE(FrameHasClass(Bar(CTL_VIEW_CHILD_VSCROLL), FrClassProc<5>)) << "no skin unless asked";
}

TEST_F(CtlViewTest, QueriesWithoutAResultAreReported) {
    View(V, {100, 1000});
    struct Case {
        uint32_t msgId;
        const char* report;
    };
    const Case cases[] = {
        {0x7FFFFFFB, "scrollData"}, {0x7FFFFFFE, "scrollData"}, {0x7FFFFFFC, "pageId"}, {0x7FFFFFFF, "headerId"}};
    for (const Case& c : cases) {
        // A fresh capture for each case: two cases expect the same text, and the second must not
        // pass on the first one's report.
        AssertCapture reports;
        FrameSendMessage(m_view, c.msgId, nullptr, nullptr);
        EXPECT_TRUE(reports.Saw(c.report)) << std::hex << c.msgId;
    }
}

TEST_F(CtlViewTest, ASecondCreateIsReportedAndKeepsTheView) {
    View(V, {100, 1000});
    const uint32_t content = ContentId();
    AssertCapture reports;
    // The frame system sends the create message once; a class whose slot already holds
    // its object must not build a second one over it.
    int held = 0;
    // Any non-null address will do as the occupied slot, because the view's procedure must stop at
    // its check before using it.
    void* slot = &held;
    CtlViewFrameRecord record = {0, FrClassProc<2>, nullptr};
    // The create message carries a pointer to the parameter pointer, hence the extra level of
    // address below.
    const CtlViewFrameRecord* param = &record;
    const FrameMsgHdr hdr = {m_view, FRAME_MSG_CREATE, &slot, FrameTestStyles(m_view, 0xFFFFFFFF), 0, 0};
    CtlViewProc(&hdr, &param, nullptr);
    // Stops the test if nothing was reported, since back() below needs at least one entry. The
    // file name is checked as well because the same condition could be checked elsewhere.
    ASSERT_TRUE(reports.Saw("!*hdr.param"));
    EXPECT_TRUE(reports.Reports().back().file.ends_with("Engine/Controls/CtlView.cpp"))
        << reports.Reports().back().file;
    // The slot still holds the old object, and the running view still has its content.
    EXPECT_EQ((void*)&held, slot);
    EXPECT_EQ(content, ContentId());
}

TEST_F(CtlViewTest, KeysReachAFocusedBarThroughTheEventLayer) {
    View(V, {100, 1000});
    const uint32_t bar = Bar(CTL_VIEW_CHILD_VSCROLL);
    ASSERT_NE(0u, bar);
    // Keys sent through the event layer go to the focused frame, so the bar needs the focus first,
    // unlike in the test that dispatches to it directly.
    FrameSetFocus(bar);
    ASSERT_EQ(bar, FrameGetFocus());
    Key(26); // Page Down
    KeyUp(26);
    Frames(30);
    EXPECT_EQ(168, Vertical().pos);
    Key(28); // Down
    KeyUp(28);
    Frames(30);
    // Page Down gives 200 - 32 = 168, and Down adds one step of 32, which makes 200.
    EXPECT_EQ(168 + 32, Vertical().pos) << "a line is the view's step";
}

TEST_F(CtlViewTest, FocusGivenToTheViewGoesToTheContent) {
    View(V, {100, 1000});
    FrameSetFocus(m_view);
    // The view does not keep the focus for itself, so keys pressed afterwards are the content's.
    EXPECT_EQ(ContentId(), FrameGetFocus());
}

} // namespace

} // namespace CtlViewTestLocal
