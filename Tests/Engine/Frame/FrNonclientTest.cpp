// Nonclient parts driven by the mouse: the move bar that waits for 4 units, the resize
// handles, the close element that closes only when released over itself, message 41
// with its mask of changed elements, and the system cursor of each element.
#include "Tests/Engine/Frame/FrTestFixture.h"

namespace FrNonclientTestLocal {

namespace {

// The window: 300 x 200 at (100, 100). Corners of 10, edges of 5, a bar of 30 at the
// top whose right 30 units are the close element.
constexpr float WIN_X = 100, WIN_Y = 100, WIN_W = 300, WIN_H = 200;

// Takes p relative to the frame's bottom left corner, with y growing upward. The order of the
// tests matters, since the areas overlap: (2, 198) in 300 x 200 lies in both the corner 4 and the
// edge 8, and the corner must win. The close point used below, (385, 285) on the screen, is (285,
// 185) here: clear of corners and edges, at least 170 up and at least 270 across, so 2.
uint32_t ElementAt(FrameVec2 p, FrameVec2 dims) {
    const bool left = p.x < 10, right = p.x >= dims.x - 10, bottom = p.y < 10, top = p.y >= dims.y - 10;
    if (top && left)
        return 4;
    if (top && right)
        return 5;
    if (bottom && right)
        return 6;
    if (bottom && left)
        return 7;
    if (p.y >= dims.y - 5)
        return 8;
    if (p.x >= dims.x - 5)
        return 9;
    if (p.y < 5)
        return 10;
    if (p.x < 5)
        return 11;
    if (p.y >= dims.y - 30)
        return p.x >= dims.x - 30 ? 2 : 12;
    // What no nonclient area claims counts as the client area, element 1.
    return 1;
}

class FrNonclientTest : public FrameTest {
public:
    // The order counts: the screen size is set and laid out before m_dims is read, because Mouse
    // divides by it, and the class handler is in place before the window is made.
    void SetUp() override {
        FrameTest::SetUp();
        Size(1000, 1000);
        FrameLayoutPass();
        m_dims = FrameGetScreenDims();
        Class(1).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_HIT_TEST) {
                const FrameMsgHitTest* hit = (const FrameMsgHitTest*)msg;
                // Refines a hit into an element number; a zero already there stays a miss.
                if (*hit->hit)
                    *hit->hit = ElementAt(hit->point, hit->dims);
            }
            if (hdr->msgId == FRAME_MSG_NONCLIENT) {
                const FrameMsgNonclient* nc = (const FrameMsgNonclient*)msg;
                s_nonclient.push_back({nc->clickElement, nc->trackElement, nc->changed});
            }
            return FrameDefProc(hdr, msg, result);
        };
        // The handler captures nothing, so its record is static and outlives a test; it is emptied
        // here for the next one.
        s_nonclient.clear();
        m_win = Make<1>("win");
        FrameMove(m_win, FrameVec2{WIN_X, WIN_Y}, FrameVec2{WIN_W, WIN_H});
        FrameLayoutPass();
        m_buttons = 0;
    }
    void TearDown() override {
        // SetUp changed the screen size, so the scale goes back to 1024 x 768 for the tests that
        // follow.
        FrameScaleRecompute(1024, 768);
        FrameTest::TearDown();
    }
    // Takes UI units and sends the event in fractions of the screen, with the current button mask.
    // The layout pass after each event applies a move or resize at once, so the next event and the
    // checks meet the new rectangle.
    void Mouse(unsigned id, float x, float y, uint32_t button = 5) {
        const EventMouse event = {button, 0, x / m_dims.x, y / m_dims.y, m_buttons, 0};
        Dispatch(id, &event, sizeof(event));
        FrameLayoutPass();
    }
    void Move(float x, float y) { Mouse(EVENT_MOUSE_MOVE, x, y); }
    // The mask changes before the event goes out, so the down event already shows the button held,
    // and so do the moves until Release clears it.
    void Press(float x, float y) {
        m_buttons = 1;
        Mouse(EVENT_MOUSE_DOWN, x, y, 0);
    }
    void Release(float x, float y) {
        m_buttons = 0;
        Mouse(EVENT_MOUSE_UP, x, y, 0);
    }
    // Keeps the trace lines whose number after the last colon is one of ids, in the order they
    // were traced, so a begin and an end message can be compared as one sequence.
    std::vector<std::string> Only(std::initializer_list<uint32_t> ids) {
        std::vector<std::string> out;
        for (const std::string& line : Trace())
            for (uint32_t id : ids)
                if (line.size() > 3 && line.substr(line.rfind(':') + 1) == std::to_string(id))
                    out.push_back(line);
        return out;
    }

    struct Nc {
        uint32_t click, track, changed;
        bool operator==(const Nc&) const = default;
    };
    static inline std::vector<Nc> s_nonclient;
    FrameVec2 m_dims = {};
    uint32_t m_win = 0;
    uint32_t m_buttons = 0;
};

// Found by googletest through the namespace of Nc, so a failed comparison prints readable records.
// The mask is in hex, and the stream is set back to decimal for the next record.
void PrintTo(const FrNonclientTest::Nc& nc, std::ostream* os) {
    *os << "{" << nc.click << "," << nc.track << ",0x" << std::hex << nc.changed << std::dec << "}";
}

TEST_F(FrNonclientTest, APressAndReleaseOnTheMoveBarWithinFourUnitsMovesNothing) {
    // Hovering first and then clearing the trace leaves just the messages of the press, the drag
    // and the release to be checked.
    Move(200, 285);
    Trace().clear();
    Press(200, 285);
    Move(203, 287); // 3.6 units away
    Release(203, 287);
    const FrameRect r = FrameGetFrameRect(m_win);
    EXPECT_FLOAT_EQ(r.left, WIN_X);
    EXPECT_FLOAT_EQ(r.bottom, WIN_Y);
    EXPECT_EQ(Only({FRAME_MSG_NC_MOVE_BEGIN, FRAME_MSG_NC_MOVE_END}), std::vector<std::string>{});
}

TEST_F(FrNonclientTest, ADragPastFourUnitsMovesTheFrameBetweenMessages56And57) {
    Move(200, 285);
    Trace().clear();
    Press(200, 285);
    Move(204, 286); // 4.1 units: the move begins
    EXPECT_TRUE(FrameIsValid(m_win));
    Move(250, 240);
    Move(600, 500); // past the pointer's own capture: the frame keeps following
    const FrameRect r = FrameGetFrameRect(m_win);
    // The offset is the whole way from the press point, 600 - 200 = 400 and 500 - 285 = 215; the
    // first four units are not lost.
    EXPECT_FLOAT_EQ(r.left, WIN_X + 400);
    EXPECT_FLOAT_EQ(r.bottom, WIN_Y + 215);
    // The button is still down, so the end message must not be there yet.
    EXPECT_EQ(Only({FRAME_MSG_NC_MOVE_BEGIN, FRAME_MSG_NC_MOVE_END}), (std::vector<std::string>{"win.C1:56"}));
    Release(600, 500);
    EXPECT_EQ(Only({FRAME_MSG_NC_MOVE_BEGIN, FRAME_MSG_NC_MOVE_END}),
              (std::vector<std::string>{"win.C1:56", "win.C1:57"}));
}

TEST_F(FrNonclientTest, EachResizeHandleResizesByTheLayoutRuleAndEndsWith59) {
    struct Case {
        uint32_t element;
        float x, y;     // where the handle is grabbed
        FrameRect want; // after a drag by (30, 20)
    };
    const float l = WIN_X, b = WIN_Y, r = WIN_X + WIN_W, t = WIN_Y + WIN_H;
    // Each handle moves just its own edges: 4, 7 and 11 the left one, 5, 6 and 9 the right one, 4,
    // 5 and 8 the top, 6, 7 and 10 the bottom. Element 9 therefore ignores the 20 units upward.
    const Case cases[] = {
        {4, l + 2, t - 2, {l + 30, b, r, t + 20}}, {5, r - 2, t - 2, {l, b, r + 30, t + 20}},
        {6, r - 2, b + 2, {l, b + 20, r + 30, t}}, {7, l + 2, b + 2, {l + 30, b + 20, r, t}},
        {8, l + 150, t - 2, {l, b, r, t + 20}},    {9, r - 2, b + 100, {l, b, r + 30, t}},
        {10, l + 150, b + 2, {l, b + 20, r, t}},   {11, l + 2, b + 100, {l + 30, b, r, t}},
    };
    for (const Case& c : cases) {
        // The case before left the window resized, and the grab points hold only for the starting
        // rectangle.
        FrameMove(m_win, FrameVec2{WIN_X, WIN_Y}, FrameVec2{WIN_W, WIN_H});
        FrameLayoutPass();
        Move(c.x, c.y);
        Trace().clear();
        Press(c.x, c.y);
        // 11.2 units, enough to begin sizing. The next move ends at (30, 20) from the press point,
        // and the result must match that total, not the sum of both steps.
        Move(c.x + 10, c.y + 5);
        Move(c.x + 30, c.y + 20);
        Release(c.x + 30, c.y + 20);
        const FrameRect got = FrameGetFrameRect(m_win);
        const std::string what = "element " + std::to_string(c.element);
        EXPECT_FLOAT_EQ(got.left, c.want.left) << what;
        EXPECT_FLOAT_EQ(got.bottom, c.want.bottom) << what;
        EXPECT_FLOAT_EQ(got.right, c.want.right) << what;
        EXPECT_FLOAT_EQ(got.top, c.want.top) << what;
        EXPECT_EQ(Only({FRAME_MSG_NC_SIZE_BEGIN, FRAME_MSG_NC_SIZE_END}),
                  (std::vector<std::string>{"win.C1:58", "win.C1:59"}))
            << what;
        EXPECT_FALSE(Frame::FromId(m_win)->state.Test(FRAME_STATE_NC_SIZING)) << what;
        Move(800, 800); // away, for the next handle
    }
}

TEST_F(FrNonclientTest, TheCloseElementClosesOnlyWhenReleasedOverItself) {
    Move(385, 285);
    Press(385, 285);
    Move(200, 285); // onto the move bar
    Release(200, 285);
    EXPECT_TRUE(FrameIsValid(m_win)) << "released elsewhere";
    Move(385, 285);
    Press(385, 285);
    Move(200, 285);
    // One unit off the press point: what counts is the element under the pointer at release, not
    // the exact spot or the detour.
    Move(386, 286); // back over it
    Release(386, 286);
    EXPECT_FALSE(FrameIsValid(m_win));
}

TEST_F(FrNonclientTest, Message41NamesExactlyTheChangedElements) {
    Move(200, 150); // the client area: the nonclient part is entered, nothing tracked
    Move(200, 285);
    Move(385, 285);
    Press(385, 285);
    Move(200, 285);
    Release(200, 285);
    Move(600, 600);
    // Bit n of the mask stands for element n, and a change sets the bits of both the old and the
    // new element. Element 0 means none and has no bit, so entering and leaving set a single one.
    const std::vector<Nc> want = {
        {0, 1, 1u << 1},             // tracking the client area
        {0, 12, 1u << 1 | 1u << 12}, // onto the move bar
        {0, 2, 1u << 12 | 1u << 2},  // onto the close element
        {2, 2, 1u << 2},             // pressed: the click element changes
        {2, 12, 1u << 2 | 1u << 12}, // dragged onto the move bar
        {0, 12, 1u << 2},            // released there: only the click changed
        {0, 0, 1u << 12},            // left
    };
    EXPECT_EQ(s_nonclient, want);
}

TEST_F(FrNonclientTest, TheSystemCursorFollowsTheElement) {
    struct Case {
        float x, y;
        uint32_t element, cursor;
    };
    const float l = WIN_X, b = WIN_Y, r = WIN_X + WIN_W, t = WIN_Y + WIN_H;
    const Case cases[] = {
        {l + 2, t - 2, 4, 5},     {r - 2, b + 2, 6, 5},    {r - 2, t - 2, 5, 4},   {l + 2, b + 2, 7, 4},
        {l + 150, t - 2, 8, 3},   {l + 150, b + 2, 10, 3}, {r - 2, b + 100, 9, 2}, {l + 2, b + 100, 11, 2},
        {l + 150, t - 20, 12, 0}, {r - 15, t - 20, 2, 0},
    };
    for (const Case& c : cases) {
        // No case expects cursor 1, so a leftover value can't pass for a result, not even where 0
        // is wanted.
        FrameSelectSystemCursor(1);
        Move(c.x, c.y);
        ASSERT_FALSE(s_nonclient.empty());
        EXPECT_EQ(s_nonclient.back().track, c.element) << c.x << "," << c.y;
        EXPECT_EQ(FrameGetSystemCursor(), c.cursor) << "element " << c.element;
        // Leaving the window makes the next case enter it afresh and send a new message 41, so
        // back() belongs to that case.
        Move(800, 800);
    }
}

TEST_F(FrNonclientTest, ThePaintRecordCarriesTheElementsOfTheFrameUnderThePointer) {
    std::vector<Nc> painted;
    // The capture takes a copy of the fixture's handler before the assignment replaces it; without
    // the call to base the hit test would no longer name elements.
    Class(1).on = [&painted, base = Class(1).on](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_PAINT) {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            painted.push_back({paint->clickElement, paint->trackElement, 0});
        }
        return base(hdr, msg, result);
    };
    Move(385, 285);
    Press(385, 285);
    // Marks the content as needing a paint, so that the advance sends a paint message carrying the
    // current elements.
    FrameInvalidateContent(m_win);
    FrameContentAdvance(0.016f);
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.back(), (Nc{2, 2, 0}));
    Release(385, 285 - 100); // in the client area: no close
    Move(800, 800);
    FrameInvalidateContent(m_win);
    FrameContentAdvance(0.016f);
    EXPECT_EQ(painted.back(), (Nc{0, 0, 0}));
}

} // namespace

} // namespace FrNonclientTestLocal
