// The scroll bar: its geometry in both orientations and mirrored, the clamping of its
// messages, the element repeat on the frame clock, keys, bringing a span into view, the
// eased smooth scroll (which must add up to its delta at any frame rate) and its size.
//
// A skin class above the bar records the quads it is asked for (and can supply arrow
// art); the parent records notifications and, when asked, applies each notified position.
#include "Tests/Engine/Controls/CtlNotifyRecorder.h"
#include "Tests/Engine/Controls/CtlTestFixture.h"

#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <map>
#include <vector>

namespace CtlScrollTestLocal {

namespace {

using Note = CtlTestNote;

// Tests reach the bar in three ways: value messages set range, page size and position, Send passes
// paint, mouse and key messages straight to it, and Frames lets time pass. Results are read from
// the parent's notes, the skin's quads and the query messages. With m_apply off, its starting
// state, a notified position is recorded but not sent back to the bar.
class CtlScrollTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // With m_apply on, the parent answers a position notification by sending the position back
        // as message 78, while the bar is still inside its own notification.
        CtlTestRecordNotes(&m_bar, &m_notes, [this](const FrameMsgNotify* n) {
            if (m_apply && n->notifyId == CTL_SCROLL_NOTIFY_POSITION)
                CtlSendMsg78Value(m_bar, (uintptr_t)n->notifyData);
        });
        Class(1).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            // Message 70 asks for the arrow art. The answer is filled in and the message still
            // goes on down the chain.
            if (hdr->msgId == 70 && result)
                *(CtlScrollArt*)result = m_art;
            if (hdr->msgId == FRAME_MSG_CONTENT) {
                const FrameMsgContent* c = (const FrameMsgContent*)msg;
                // Kind 1 is the forward arrow, 2 the back arrow, 3 the track and 4 the thumb.
                // Returning here ends the request at the skin, so the classes below do not see it.
                if (c->kind >= 1 && c->kind <= 4) {
                    m_quads[c->kind] = FrameRect{c->rect[0], c->rect[1], c->rect[2], c->rect[3]};
                    return 0;
                }
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_parent = Place<0>("parent", 0, 0, 0, 0, 500, 500);
    }

    // A bar of the styles with extent w x h, range and page size.
    uint32_t Bar(uint32_t styles, float w, float h, CtlScrollRange range, int32_t size) {
        // The skin has to be on before the Paint at the end, which already asks for arrow art and
        // quads. A test that needs special art therefore sets m_art before calling this. The range
        // is passed by the address of a parameter, which is valid only until this function
        // returns.
        m_bar = FrameCreate(m_parent, styles, 0, CtlScrollProc, nullptr, nullptr);
        FrameSubclass(m_bar, FrClassProc<1>, 0);
        FrameMove(m_bar, FrameVec2{0, 0}, FrameVec2{w, h});
        CtlSendMsg79Value(m_bar, (uintptr_t)&range);
        CtlSendMsg77Value(m_bar, (uintptr_t)size);
        Paint(w, h);
        return m_bar;
    }
    // Frame-system messages go straight down the bar's chain, as the frame system sends them.
    int32_t Send(uint32_t msgId, void* msg, void* result = nullptr) {
        return FrameDispatch(FrameRequire(m_bar), msgId, msg, result);
    }
    // Clears the quads first, so a kind missing from the map afterwards was not requested by this
    // paint. The size is taken from the caller and has to match the bar's.
    void Paint(float w, float h, uint32_t layers = (1u << 4) | (1u << 5)) {
        m_quads.clear();
        FrameMsgPaint p = {layers, w, h, {0, 0, w, h}, {0, 0, w, h}, 0, 0};
        Send(FRAME_MSG_PAINT, &p);
    }
    bool Vertical() const { return !FrameTestStyles(m_bar, CTL_SCROLL_STYLE_HORIZONTAL); }
    // Turns a distance along the bar into a point, with 5 across it, which lies within the bars of
    // 20 used by the mouse tests. On a vertical bar the distance is y, counted from the bottom.
    FrameVec2 At(float along) const { return Vertical() ? FrameVec2{5, along} : FrameVec2{along, 5}; }
    // Press and Drag pass 1 as held and Release passes 0, since the button is already up when that
    // message goes out.
    void Mouse(uint32_t msgId, float along, uint32_t held) {
        FrameMsgMouse m = {0, 0, At(along), 1, held, 0};
        Send(msgId, &m);
    }
    void Press(float along) { Mouse(FRAME_MSG_MOUSE_DOWN, along, 1); }
    void Drag(float along) { Mouse(FRAME_MSG_MOUSE_MOVE, along, 1); }
    void Release(float along) { Mouse(FRAME_MSG_MOUSE_UP, along, 0); }
    // Frame time passes in steps of ms: timers run and the tick goes out.
    void Frames(int count, uint32_t ms) {
        for (int i = 0; i < count; ++i) {
            Tick(ms);
            Render();
        }
    }
    // The cast brings back negative positions, which a bar may hold while its page covers the
    // whole range.
    int32_t Pos() const { return (int32_t)CtlQueryMsg73(m_bar); }
    // The thumb's start and end along the axis, start at the back end.
    std::pair<float, float> Thumb() {
        // On a vertical bar the back end is at the top, so start is the larger number there. The
        // lookup throws if the last paint asked for no thumb.
        const FrameRect r = m_quads.at(4);
        return Vertical() ? std::pair{r.top, r.bottom} : std::pair{r.left, r.right};
    }

    uint32_t m_parent = 0, m_bar = 0;
    bool m_apply = false;
    CtlScrollArt m_art = {0, 0};
    std::vector<Note> m_notes;
    std::map<uint32_t, FrameRect> m_quads;
};

constexpr uint32_t H = CTL_SCROLL_STYLE_HORIZONTAL;
constexpr uint32_t R = CTL_SCROLL_STYLE_REVERSE;

// ---- geometry ----------------------------------------------------------------------------------

TEST_F(CtlScrollTest, GeometryInBothOrientationsAndMirrored) {
    // A 20-thick bar of length 140: arrows of 20 leave a track of 100 between 20 and 120
    // (vertically, y from the bottom: back boundary 120, forward boundary 20).
    struct Case {
        uint32_t styles;
        CtlScrollRange range;
        int32_t size, pos;
        float start, end; // along the axis, from the back end
    };
    // The thumb is 32 long in a track of 100, which leaves 68 to travel. A page of 10 in 0 to 99
    // has its last position at 90, so one position is 68 / 90, about 0.756.
    const float step = 68.0f / 90;
    // Horizontally at position 45 the thumb has moved 34 and lies at 54 to 86. A page at least as
    // large as the range fills the track from 20 to 120. Reverse swaps the ends, so position 0
    // then lies where 90 does without it.
    const Case cases[] = {
        {0, {0, 9}, 10, 0, 120, 20},
        {H, {0, 9}, 12, 0, 20, 120},
        {H, {0, 99}, 10, 0, 20, 52},
        {H, {0, 99}, 10, 45, 20 + 45 * step, 52 + 45 * step},
        {H, {0, 99}, 10, 90, 88, 120},
        {H | R, {0, 99}, 10, 0, 88, 120},
        {H | R, {0, 99}, 10, 90, 20, 52},
        {0, {0, 99}, 10, 0, 120, 88},
        {0, {0, 99}, 10, 90, 52, 20},
        {R, {0, 99}, 10, 0, 52, 20},
        {R, {0, 99}, 10, 90, 120, 88},
        {H, {100, 199}, 10, 100, 20, 52}, // a range off 0 keeps the thumb in the track
        {H, {100, 199}, 10, 190, 88, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "styles " << c.styles << " pos " << c.pos);
        const bool horizontal = c.styles & H;
        Bar(c.styles, horizontal ? 140 : 20, horizontal ? 20 : 140, c.range, c.size);
        CtlSendMsg78Value(m_bar, (uintptr_t)c.pos);
        // Bar painted before the position was set, so the quads have to be collected again.
        Paint(horizontal ? 140 : 20, horizontal ? 20 : 140);
        const auto [start, end] = Thumb();
        EXPECT_NEAR(c.start, start, 1e-3);
        EXPECT_NEAR(c.end, end, 1e-3);
        FrameDestroy(m_bar);
    }
}

TEST_F(CtlScrollTest, ArrowLengthComesFromTheSkinsArtOrTheThickness) {
    struct Case {
        float arrow;
        float forward, back; // boundaries of a horizontal bar 200 x 16
    };
    // Art of length 0 falls back to the thickness of 16, which puts the boundaries at 16 and 184.
    // Two arrows of 150 do not fit in 200, so each gets half and both boundaries meet at 100 with
    // no track between them.
    const Case cases[] = {{0, 184, 16}, {30, 170, 30}, {150, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrow);
        m_art = {0, c.arrow};
        Bar(H, 200, 16, {0, 99}, 10);
        EXPECT_FLOAT_EQ(c.forward, m_quads.at(1).left);
        EXPECT_FLOAT_EQ(c.back, m_quads.at(2).right);
        if (c.forward > c.back) {
            EXPECT_FLOAT_EQ(c.back, m_quads.at(3).left);
            EXPECT_FLOAT_EQ(c.forward, m_quads.at(3).right);
        } else {
            EXPECT_FALSE(m_quads.count(3)) << "an empty track is not requested";
        }
        FrameDestroy(m_bar);
    }
}

TEST_F(CtlScrollTest, ArrowsOnlyDrawsNoTrackAndNoThumb) {
    Bar(H | CTL_SCROLL_STYLE_ARROWS_ONLY, 140, 20, {0, 99}, 10);
    EXPECT_TRUE(m_quads.count(1) && m_quads.count(2));
    EXPECT_FALSE(m_quads.count(3));
    EXPECT_FALSE(m_quads.count(4));
}

TEST_F(CtlScrollTest, HitTestAtEachElementsEdges) {
    for (uint32_t styles : {H, 0u}) {
        SCOPED_TRACE(styles);
        // Thumb at 20..52 from the back end, then pressed and released at each point.
        Bar(styles, styles ? 140 : 20, styles ? 20 : 140, {0, 99}, 10);
        struct Case {
            float at; // from the back end
            uint32_t element;
        };
        // Points lie 0.1 to either side of the boundaries at 20, 52 and 120, and 1 outside each
        // end. Element numbers are not the quad kinds: the thumb is element 5 but quad 4. Element
        // 3 is the page area beyond the thumb, and 0 means nothing is pressed.
        const Case cases[] = {{-1, 0},    {0, 2},      {19.9f, 2},  {20.1f, 5}, {51.9f, 5},
                              {52.1f, 3}, {119.9f, 3}, {120.1f, 1}, {140, 1},   {141, 0}};
        for (const Case& c : cases) {
            // The vertical bar has its back end at the top, so 19.9 from the back end is y =
            // 120.1.
            const float along = styles ? c.at : 140 - c.at;
            Press(along);
            EXPECT_EQ(c.element, CtlQueryMsg71(m_bar)) << "at " << c.at;
            Release(along);
            EXPECT_EQ(0u, CtlQueryMsg71(m_bar));
        }
        FrameDestroy(m_bar);
    }
}

TEST_F(CtlScrollTest, ThumbDragNotifiesPositionsWithItsGrabOffset) {
    Bar(H, 140, 20, {0, 99}, 10);
    Press(30); // 10 into the thumb
    // The pointer is at about 37.56. Less the grab offset of 10 and the track start of 20 that
    // leaves 7.56, which is ten positions. Without the offset the same pointer would come out near
    // position 23.
    Drag(30 + 68.0f / 90 * 10);
    Drag(500); // beyond the track: the last position
    Drag(0);
    EXPECT_EQ((std::vector<Note>{{10, 10}, {10, 90}, {10, 0}}), m_notes);
}

TEST_F(CtlScrollTest, ThumbFillingTheTrackDragsWithoutNotifying) {
    // A page of 10 covers all of 0 to 9, so the thumb has no room to travel and there is no step
    // to turn a distance into a position.
    Bar(H, 140, 20, {0, 9}, 10);
    Press(60);
    EXPECT_EQ(CTL_SCROLL_ELEMENT_THUMB, CtlQueryMsg71(m_bar));
    Drag(90);
    Drag(30);
    EXPECT_TRUE(m_notes.empty());
}

// ---- messages and clamping ---------------------------------------------------------------------

TEST_F(CtlScrollTest, PageSizeOfZeroBecomesOne) {
    Bar(H, 140, 20, {0, 99}, 10);
    CtlSendMsg77Value(m_bar, 0);
    EXPECT_EQ(1u, CtlQueryMsg72(m_bar));
    // With a page of 1 the last position is the range's maximum itself, 99.
    CtlSendMsg78Value(m_bar, 99);
    EXPECT_EQ(99, Pos());
}

TEST_F(CtlScrollTest, PositionIsClampedOnlyWhileThePageIsSmallerThanTheRange) {
    struct Case {
        CtlScrollRange range;
        int32_t size, set, expected;
    };
    // The last position is max - size + 1, so 95 becomes 99 - 10 + 1 = 90. Once the page covers
    // the range there is no such limit, and 50 or -3 is kept as sent.
    const Case cases[] = {
        {{0, 99}, 10, 95, 90}, {{0, 99}, 10, -5, 0}, {{10, 20}, 5, 3, 10}, {{0, 9}, 10, 50, 50}, {{0, 9}, 20, -3, -3},
    };
    for (const Case& c : cases) {
        Bar(H, 140, 20, c.range, c.size);
        CtlSendMsg78Value(m_bar, (uintptr_t)c.set);
        EXPECT_EQ(c.expected, Pos()) << c.set;
        FrameDestroy(m_bar);
    }
    // A new range or page size clamps the position held.
    Bar(H, 140, 20, {0, 99}, 10);
    CtlSendMsg78Value(m_bar, 90);
    // In 0 to 49 a page of 10 ends at position 40; the page of 45 sent next lowers the limit to 49
    // - 45 + 1 = 5.
    const CtlScrollRange smaller = {0, 49};
    CtlSendMsg79Value(m_bar, (uintptr_t)&smaller);
    EXPECT_EQ(40, Pos());
    CtlSendMsg77Value(m_bar, 45);
    EXPECT_EQ(5, Pos());
}

TEST_F(CtlScrollTest, ReversedRangeIsReportedAndChangesNothing) {
    Bar(H, 140, 20, {0, 99}, 10);
    CtlSendMsg78Value(m_bar, 40);
    AssertCapture reports;
    const CtlScrollRange bad = {50, 10};
    CtlSendMsg79Value(m_bar, (uintptr_t)&bad);
    EXPECT_TRUE(reports.Saw("range.max >= range.min"));
    // Reads the range back to show that neither end of the refused one was taken over.
    CtlScrollRange range = {};
    CtlSendMsg74Out(m_bar, &range);
    EXPECT_EQ(0, range.min);
    EXPECT_EQ(99, range.max);
    EXPECT_EQ(40, Pos());
}

TEST_F(CtlScrollTest, NullResultsAreReported) {
    Bar(H, 140, 20, {0, 99}, 10);
    const std::pair<uint32_t, const char*> cases[] = {{71, "element"}, {72, "size"}, {73, "pos"}, {74, "range"}};
    for (const auto& [id, text] : cases) {
        AssertCapture reports;
        FrameSendMessage(m_bar, id, nullptr, nullptr);
        EXPECT_TRUE(reports.Saw(text)) << id;
    }
}

// ---- repeat ------------------------------------------------------------------------------------

TEST_F(CtlScrollTest, HeldArrowRepeatsAfterHalfASecondThenEveryTenth) {
    Bar(H, 140, 20, {0, 99}, 10);
    Press(130); // forward arrow
    // The press notifies at once, before any timer has run; the repeats come on top of this first
    // one.
    EXPECT_EQ((std::vector<Note>{{6, 0}}), m_notes);
    Frames(5, 90); // 0.45 s: nothing yet
    EXPECT_EQ(1u, m_notes.size());
    Frames(1, 90); // past 0.5 s
    EXPECT_EQ(2u, m_notes.size());
    Frames(3, 100); // then every 0.1 s
    EXPECT_EQ(5u, m_notes.size());
    Release(130);
    Frames(10, 100); // the release killed the timer
    EXPECT_EQ((std::vector<Note>(5, Note{6, 0})), m_notes);
}

TEST_F(CtlScrollTest, HeldPageAreaStopsOnceTheThumbCoversThePointer) {
    Bar(H, 140, 20, {0, 99}, 10);
    m_apply = true;
    // The capture copies the handler in place before it is replaced, so the recorder set up by the
    // fixture still runs. The bar is moved first and the notification recorded after. This handler
    // is needed because m_apply answers position notifications only.
    Class(0).on = [this, inner = Class(0).on](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_NOTIFY) {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n->childId == m_bar && n->notifyId == CTL_SCROLL_NOTIFY_PAGE_FORWARD)
                CtlSendMsg78Value(m_bar, (uintptr_t)(Pos() + 10)); // a parent that pages
        }
        return inner(hdr, msg, result);
    };
    Press(60); // page area beyond the thumb; the thumb reaches 60 at position 40 or so
    // Three seconds leave time for many more repeats than the few pages needed, so the bar must
    // have stopped by itself.
    Frames(30, 100);
    const int32_t stopped = Pos();
    const float step = 68.0f / 90;
    // Checks both sides of the stop: one page earlier the thumb must not yet have started past the
    // pointer, and now it must reach it. At position 20, for example, the thumb spans about 35.1
    // to 67.1 and covers 60.
    EXPECT_LE(20 + step * (float)(stopped - 10), 60.0f) << "it moved once too often";
    EXPECT_GE(20 + step * (float)stopped + 32, 60.0f) << "the thumb does not cover the pointer";
    Release(60);
}

// ---- keys ------------------------------------------------------------------------------------

TEST_F(CtlScrollTest, KeysNotifyTheirDirectionSwappedUnderReverse) {
    // Seven keys are sent but six notes expected: key 40 is not a scroll key and must stay silent.
    // Reverse exchanges 8 with 9 and 6 with 7.
    const uint32_t keys[] = {26, 27, 28, 30, 29, 31, 40};
    const std::vector<Note> plain = {{8, 0}, {9, 0}, {6, 0}, {6, 0}, {7, 0}, {7, 0}};
    const std::vector<Note> reversed = {{9, 0}, {8, 0}, {7, 0}, {7, 0}, {6, 0}, {6, 0}};
    for (uint32_t styles : {0u, R}) {
        Bar(styles, 20, 140, {0, 99}, 10);
        m_notes.clear();
        for (uint32_t key : keys) {
            FrameMsgKey k = {key, 0, 0};
            Send(FRAME_MSG_KEY_COMMAND, &k);
        }
        EXPECT_EQ(styles ? reversed : plain, m_notes);
        FrameDestroy(m_bar);
    }
}

// ---- span into view --------------------------------------------------------------------------

TEST_F(CtlScrollTest, SpanIntoView) {
    // The bar asks for the smallest move that shows the span. One that lies further on is put at
    // the page's end, 65 - 10 = 55. One that is larger than the page is put at its start, 45,
    // unless it already surrounds the page. The result is clamped to the range, so 210 - 10 = 200
    // becomes 90. The range starts at 0, which leaves -1 free to mean no notification.
    struct Case {
        const char* what;
        CtlScrollRange span;
        intptr_t target; // -1: no notification
    };
    // Page of 10 at position 40 in {0, 99}.
    const Case cases[] = {
        {"before", {30, 35}, 30},
        {"overlapping the start", {35, 45}, 35},
        {"inside", {42, 48}, -1},
        {"after", {60, 65}, 55},
        {"overlapping the end", {45, 55}, 45},
        {"larger and around", {30, 60}, -1},
        {"larger and after", {45, 70}, 45},
        {"after the range's end", {200, 210}, 90},
    };
    for (const Case& c : cases) {
        Bar(0, 20, 140, {0, 99}, 10);
        CtlSendMsg78Value(m_bar, 40);
        m_notes.clear();
        CtlSendMsg76Value(m_bar, (uintptr_t)&c.span);
        if (c.target < 0)
            EXPECT_TRUE(m_notes.empty()) << c.what;
        else
            EXPECT_EQ((std::vector<Note>{{10, c.target}}), m_notes) << c.what;
        FrameDestroy(m_bar);
    }
    Bar(0, 20, 140, {0, 99}, 10);
    AssertCapture reports;
    const CtlScrollRange inverted = {50, 40};
    CtlSendMsg76Value(m_bar, (uintptr_t)&inverted);
    EXPECT_TRUE(reports.Saw("range.max >= range.min"));
}

// ---- smooth scroll ---------------------------------------------------------------------------

TEST_F(CtlScrollTest, SmoothScrollAddsUpToItsDeltaAtAnyFrameRate) {
    struct Case {
        uint32_t ms;
        int32_t delta;
    };
    // A delta of 1 spread over several frames gives each less than one position, so the fractions
    // have to add up across frames to arrive at exactly 1. The negative delta checks the same the
    // other way.
    const Case cases[] = {{17, 32}, {7, 32}, {33, 32}, {17, 1}, {17, -32}, {7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms, delta " << c.delta);
        Bar(0, 20, 140, {0, 999}, 10);
        CtlSendMsg78Value(m_bar, 500);
        // Each step starts from the position the bar holds, so the steps reach the full delta only
        // if the parent applies them.
        m_apply = true;
        CtlSendMsg75Value(m_bar, (uintptr_t)(intptr_t)c.delta);
        // Enough frames for 250 ms at this frame time and 40 more, so the scroll is over before
        // the position is compared.
        Frames((int)(250 / c.ms) + 40, c.ms);
        EXPECT_EQ(500 + c.delta, Pos());
        ASSERT_FALSE(m_notes.empty());
        FrameDestroy(m_bar);
        // Cleared after the destroy, because destroying the bar sends the parent a notification of
        // its own, which would make the next case's check for notes pass with nothing scrolled.
        m_notes.clear();
    }
}

TEST_F(CtlScrollTest, ParentIgnoringPositionsSeesSmallStepsFromTheSamePosition) {
    Bar(0, 20, 140, {0, 999}, 10);
    CtlSendMsg78Value(m_bar, 500);
    CtlSendMsg75Value(m_bar, 32);
    Frames(30, 17);
    ASSERT_GE(m_notes.size(), 3u);
    // No position is applied, so each note is 500 plus the share of a single frame. Had the bar
    // added the shares up itself, the later notes would come close to 532.
    for (const Note& n : m_notes) {
        EXPECT_EQ(10u, n.id);
        EXPECT_GE(n.data, 500);
        EXPECT_LE(n.data, 500 + 16) << "the position grew as if the parent had applied it";
    }
    EXPECT_EQ(500, Pos());
}

TEST_F(CtlScrollTest, TickAfterTheScrollEndsUnsubscribes) {
    Bar(0, 20, 140, {0, 999}, 10);
    CtlSendMsg75Value(m_bar, 4);
    // 30 frames of 17 ms are 510 ms, by which time the scroll has ended. The trace is cleared only
    // then, so it holds just the three frames that follow, and none of their lines may contain
    // ":61".
    Frames(30, 17);
    m_notes.clear();
    Trace().clear();
    Frames(3, 17);
    for (const std::string& line : Trace())
        EXPECT_EQ(std::string::npos, line.find(":61")) << line;
    EXPECT_TRUE(m_notes.empty());
}

TEST_F(CtlScrollTest, PressDropsTheSmoothScroll) {
    Bar(0, 20, 140, {0, 999}, 10);
    CtlSendMsg75Value(m_bar, 32);
    // Two frames, 34 ms, leave the scroll under way when the press comes. Notes from those frames
    // and from the press itself are cleared before the quiet stretch is checked.
    Frames(2, 17);
    Press(70);
    Release(70);
    m_notes.clear();
    Frames(20, 17);
    EXPECT_TRUE(m_notes.empty());
}

// ---- size ------------------------------------------------------------------------------------

TEST_F(CtlScrollTest, SizeCalculation) {
    struct Case {
        uint32_t styles;
        CtlScrollArt art;
        FrameVec2 offered, expected;
    };
    // Without art the bar is 12 thick. It takes the length offered, or that of its two arrows if
    // it has arrows only: 2 * 12 = 24, or 2 * 20 = 40 with art of that length. An offer too short
    // for the arrows is raised, from 10 to 40 here.
    const Case cases[] = {
        {0, {0, 0}, {300, 300}, {12, 300}},
        {H, {0, 0}, {300, 300}, {300, 12}},
        {CTL_SCROLL_STYLE_ARROWS_ONLY, {0, 0}, {300, 300}, {12, 24}},
        {H | CTL_SCROLL_STYLE_ARROWS_ONLY, {16, 20}, {300, 300}, {40, 16}},
        {0, {16, 20}, {300, 10}, {16, 40}},
    };
    for (const Case& c : cases) {
        m_art = c.art;
        Bar(c.styles, 20, 20, {0, 99}, 10);
        FrameVec2 answer = {0, 0};
        FrameMsgCalcSize calc = {c.offered, &answer};
        // The answer comes back through the pointer inside the message. The bar's own 20 by 20
        // does not enter into it.
        Send(FRAME_MSG_CALC_SIZE, &calc);
        EXPECT_FLOAT_EQ(c.expected.x, answer.x) << c.styles;
        EXPECT_FLOAT_EQ(c.expected.y, answer.y) << c.styles;
        FrameDestroy(m_bar);
    }
}

TEST_F(CtlScrollTest, ParentDestroyingTheBarOnANotificationEndsThePressQuietly) {
    Bar(H, 140, 20, {0, 99}, 10);
    // Takes the place of the fixture's recorder and destroys the bar from within its own
    // notification, so the bar's mouse handler returns into a frame that no longer exists and must
    // not touch it.
    CtlTestRecordNotes(&m_bar, &m_notes, [this](const FrameMsgNotify* n) {
        if (n->notifyId == CTL_SCROLL_NOTIFY_LINE_FORWARD)
            FrameDestroy(m_bar);
    });
    Press(130);
    EXPECT_FALSE(FrameIsValid(m_bar));
    // One second would bring several repeats if the press had still started its timer, as the
    // first is due after half a second.
    Frames(10, 100);
    // The arrow's notification, then the frame system's destroy notice, and no repeat.
    EXPECT_EQ((std::vector<Note>{{6, 0}, {FRAME_NOTIFY_DESTROY, 0}}), m_notes);
}

} // namespace

} // namespace CtlScrollTestLocal
