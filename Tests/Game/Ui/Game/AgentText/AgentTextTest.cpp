// Texts over agents: the projection of an agent into the view with a fake camera and the
// placement around it, the common procedure's clicks and hovering, the overlap pass over
// small fixtures of boxes, and the floating lines' rise and fade at a fixed frame time.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Game/AgentView/AgentView.h"
#include "Game/Ui/Game/AgentText/AgentText.h"
#include "Game/Ui/Game/AgentText/AtLocal.h"
#include "Tests/Game/Ui/Game/AgentText/AtFakeCamera.h"
#include "Tests/Fixtures/UiMsgRecorder.h"

#include <cstring>
#include <map>
#include <vector>

namespace AgentTextTestLocal {

using namespace AtFakeCamera;

// A box of fixed size answering the size query: the test-only avoiding item's children.
int32_t BoxProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The size query is the only message answered here, and only with a frame id set; everything
    // else goes to the default procedure.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CALC_SIZE) {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
        // The user value packs the size into one word, width in the low 16 bits and height in the
        // high 16, so a 97 x 17 box is stored as 97 | 17 << 16.
        const uint32_t dims = FrameGetUserValue(hdr->frameId);
        *calc->answer = FrameVec2{(float)(dims & 0xFFFF), (float)(dims >> 16)};
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

// The test-only avoiding item: a name line (child 0) and an optional description
// (child 1) under it; the frame measures as both stacked.
struct TestAvoidRequest {
    uint32_t agent;
    uint32_t flags;
    // Sizes are packed into 16-bit halves, so the width, and nameH + descH together, must stay
    // below 65536 or they spill into each other or are cut off.
    uint32_t nameW, nameH;
    uint32_t descH; // 0: no child 1
};

int32_t TestAvoidProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Without a frame id there is no item behind the message, so it must not reach the switch,
    // which uses the controller slot.
    if (!hdr->frameId)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The create message carries a pointer to the creation parameter, hence the double
            // dereference. The request is a local of the caller, so its values are copied out here
            // and the pointer is not kept.
            const TestAvoidRequest* request = *(const TestAvoidRequest* const*)msg;
            AtAvoid* item = new AtAvoid(hdr->frameId);
            *hdr->param = item;
            // Agent and flags are set before the message goes on to AtBaseProc after the switch,
            // so the common procedure sees a filled item.
            item->m_agent = request->agent;
            item->m_flags = request->flags;
            const uint32_t name = FrameCreate(hdr->frameId, 0, 0, BoxProc, nullptr, nullptr);
            FrameSetUserValue(name, request->nameW | request->nameH << 16);
            // Child 1 exists only with a description. It takes the name's width, so only the
            // height tells the two boxes apart.
            if (request->descH) {
                const uint32_t desc = FrameCreate(hdr->frameId, 0, 1, BoxProc, nullptr, nullptr);
                FrameSetUserValue(desc, request->nameW | request->descH << 16);
            }
            // The frame's own size is the stack of both children: 97 wide with a name of 17 and a
            // description of 30 gives 97 x 47. With descH at 0 it is just the name.
            FrameSetUserValue(hdr->frameId, request->nameW | (request->nameH + request->descH) << 16);
            // Items start hidden and are shown by AtAvoidUpdate once their agent has been
            // projected, so a test must run a pass before it expects one on screen.
            item->Hide();
            break;
        }
        // The slot may still point to an item that AtShutdown has already deleted. Looking the
        // frame up in the registry first tells a live item from a stale pointer and prevents a
        // double delete; clearing the slot keeps AtBaseProc from touching the item afterwards.
        case FRAME_MSG_DESTROY:
            if (AtAvoidFind(hdr->frameId))
                delete (AtAvoid*)*hdr->param;
            *hdr->param = nullptr;
            break;
        // Returns at once, so the common procedure does not get to replace the stacked size with
        // its own answer.
        case FRAME_MSG_CALC_SIZE:
            return BoxProc(hdr, msg, result);
        default:
            break;
    }
    return AtBaseProc(hdr, msg, result);
}

class AgentTextTest : public CtlTextTest {
protected:
    // The fake camera and the text module are in place before the view is created, and so before
    // any item made by Avoid.
    void SetUp() override {
        CtlTextTest::SetUp();
        AtFakeCamera::Install();
        AtInitialize();
        m_view = CreateView();
    }
    // The reverse order matters: AtShutdown deletes the items while their frames still exist, then
    // destroying the view takes the frames down, and TestAvoidProc finds nothing registered to
    // delete again.
    void TearDown() override {
        AtShutdown();
        FrameDestroy(m_view);
        AtResetSources();
        CtlTextTest::TearDown();
    }
    uint32_t Avoid(uint32_t agent, uint32_t nameW, uint32_t nameH, uint32_t flags = 0, uint32_t descH = 0) {
        const TestAvoidRequest request = {agent, flags, nameW, nameH, descH};
        // The request lives on this function's stack, which is enough because TestAvoidProc reads
        // it during FrameCreate. Adding the agent to the code gives items of different agents
        // different child codes under the view.
        return FrameCreate(m_view, 0, (int32_t)(AT_CODE_NAME + agent), TestAvoidProc, (void*)&request, nullptr);
    }
    // This is the item's own padded box as the placement computed it, not the frame's laid-out
    // rectangle. The frame must still have its controller.
    static AtRect RectOf(uint32_t frame) { return AtBaseFromFrame(frame)->m_rect; }
    uint32_t m_view = 0;
};

// A system message as the frame system delivers it.
int32_t SendSystem(uint32_t frame, uint32_t msgId, void* msg) {
    // No result pointer is passed, so a test can read an answer only through a pointer inside the
    // message, as the hit test does.
    return FrameDispatch(FrameRequire(frame), msgId, msg, nullptr);
}

// Exact comparison is intended: the expected edges are whole or half units, which floats hold
// without rounding.
bool Same(const AtRect& a, const AtRect& b) {
    return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
}
std::string Text(const AtRect& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.bottom) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.top) + "}";
}

// ---- projection and placement -----------------------------------------------------------------
TEST_F(AgentTextTest, PlacementAroundTheProjectedAgent) {
    // The name line measures 97 x 17, 100 x 20 with the padding.
    struct Case {
        const char* what;
        Agent agent;
        uint32_t flags;
        bool shown;
        AtRect rect;
    } cases[] = {
        {"feet: lowered by 2", {0, 1, 0, 50}, 0, true, {350, 288, 450, 308}},
        {"head: height + 12 up", {0, 1, 0, 50}, AT_FLAG_HEAD, true, {350, 352, 450, 372}},
        {"body: 0.75 height + 12 up", {0, 1, 0, 50}, AT_FLAG_BODY, true, {350, 339.5f, 450, 359.5f}},
        {"head wins over body", {0, 1, 0, 50}, AT_FLAG_HEAD | AT_FLAG_BODY, true, {350, 352, 450, 372}},
        {"behind the camera", {0, -1, 0, 50}, 0, false, {}},
        {"beyond the right of the view", {410, 1, 0, 50}, 0, false, {}},
        {"left edge: pushed in to 1", {-400, 1, 0, 50}, 0, true, {1, 288, 101, 308}},
        {"right edge: pulled in to width - 1", {400, 1, 0, 50}, 0, true, {699, 288, 799, 308}},
        {"no vertical clamp", {0, 1, -297, 50}, 0, true, {350, 585, 450, 605}},
    };
    // With the agent at the origin the projected point is (400, 300). Feet lower the centre to
    // 298, giving 288 to 308; the head raises it by 50 + 12 to 362; the body by 37.5 + 12 to
    // 349.5. At x = 400 the centre lies on the view's edge and the box is pulled in, while at 410
    // the item is hidden.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_agents[5] = c.agent;
        const uint32_t frame = Avoid(5, 97, 17, c.flags);
        AtAvoidUpdate(0.016f);
        const AtBase* item = AtBaseFromFrame(frame);
        EXPECT_EQ(c.shown, !(item->m_flags & AT_FLAG_HIDDEN));
        EXPECT_EQ(c.shown, FrameIsShown(frame));
        if (c.shown) {
            EXPECT_TRUE(Same(c.rect, item->m_rect)) << Text(item->m_rect);
            // Without a description the frame's position is the lower left corner of the box.
            EXPECT_EQ(c.rect.left, item->m_position.x);
            EXPECT_EQ(c.rect.bottom, item->m_position.y);
        }
        FrameDestroy(frame);
    }
}

TEST_F(AgentTextTest, AnItemWhoseAgentIsGoneStaysHidden) {
    s_agents[5] = {0, 1, 0, 50};
    const uint32_t frame = Avoid(5, 97, 17);
    AtAvoidUpdate(0.016f);
    EXPECT_TRUE(FrameIsShown(frame));
    s_agents.erase(5);
    // Several passes are run so that an item which came back on a later pass would be caught too.
    for (int i = 0; i < 3; ++i) {
        AtAvoidUpdate(0.016f);
        EXPECT_FALSE(FrameIsShown(frame));
        EXPECT_TRUE(AtBaseFromFrame(frame)->m_flags & AT_FLAG_HIDDEN);
        EXPECT_EQ(nullptr, AtAvoidSortedHead()) << "a hidden item keeps no place";
    }
}

TEST_F(AgentTextTest, ChildZeroIsCentredAndTheRestHangsUnderIt) {
    s_agents[5] = {0, 1, 0, 50};
    const uint32_t frame = Avoid(5, 97, 17, 0, 30);
    AtAvoidUpdate(0.016f);
    const AtBase* item = AtBaseFromFrame(frame);
    EXPECT_TRUE(Same(AtRect{350, 288, 450, 308}, item->m_rect)) << Text(item->m_rect);
    EXPECT_EQ(350, item->m_position.x);
    // The box used for placement covers the name alone, but the frame's origin is its bottom, so
    // it sits lower by the description's height: 288 - 30 = 258.
    EXPECT_EQ(288 - 30, item->m_position.y);
}

// ---- the common procedure -----------------------------------------------------------------------
TEST_F(AgentTextTest, HitTestTakesClicksOnlyWhereTheItemAllows) {
    s_agents[5] = {0, 1, 0, 50};
    struct Case {
        const char* what;
        uint32_t flags, descH;
        float x, y;
        uint32_t hit;
    } cases[] = {
        {"not interactive", 0, 0, 50, 10, 0},
        {"interactive, no description", AT_FLAG_INTERACTIVE, 0, 5, 2, 1},
        {"description: on the name line", AT_FLAG_INTERACTIVE, 30, 50, 45, 1},
        {"description: in the margin under the name", AT_FLAG_INTERACTIVE, 30, 50, 24, 1},
        {"description: just below the margin", AT_FLAG_INTERACTIVE, 30, 50, 22, 0},
        {"description: over the description", AT_FLAG_INTERACTIVE, 30, 50, 15, 0},
        {"description: right of the name's margin", AT_FLAG_INTERACTIVE, 30, 108, 45, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t frame = Avoid(5, 97, 17, c.flags, c.descH);
        // Starts at a value that is neither 0 nor 1, so a handler that leaves the answer unwritten
        // fails every case.
        uint32_t hit = 7;
        // The point is measured from the bottom of a 100 x 50 box: y = 45 is on the name and y =
        // 15 on the description. The cases at 24 and 22 pin the lower limit of the clickable
        // margin between them.
        FrameMsgHitTest test = {{c.x, c.y}, {100, 50}, &hit};
        SendSystem(frame, FRAME_MSG_HIT_TEST_CLIENT, &test);
        EXPECT_EQ(c.hit, hit);
        FrameDestroy(frame);
    }
}

TEST_F(AgentTextTest, PressesSelectAndHoveringReportsOnlyOnInteractiveItemsOfLiveAgents) {
    s_agents[5] = {0, 1, 0, 50};
    struct Case {
        const char* what;
        uint32_t agent, flags, button, flag, inside;
        std::vector<UiMsgRecord> expected;
    } cases[] = {
        {"not interactive", 5, 0, 0, 0, 1, {}},
        {"click", 5, AT_FLAG_INTERACTIVE, 0, 0, 1, {{AT_MSG_SELECT, {2, 5}}}},
        {"double click", 5, AT_FLAG_INTERACTIVE, 0, 1, 1, {{AT_MSG_SELECT, {3, 5}}}},
        {"right button", 5, AT_FLAG_INTERACTIVE, 1, 0, 1, {}},
        {"fifth word clear", 5, AT_FLAG_INTERACTIVE, 0, 0, 0, {}},
        {"agent gone", 9, AT_FLAG_INTERACTIVE, 0, 0, 1, {}},
    };
    UiMsgRecorder select({{AT_MSG_SELECT, 2}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder outlives the loop, so the messages of the previous case must be dropped
        // first.
        select.Messages().clear();
        const uint32_t frame = Avoid(c.agent, 97, 17, c.flags);
        // The selection message is expected to carry 2 for a click or 3 for a double click,
        // followed by the agent. Agent 9 has no entry in s_agents, so even an interactive item of
        // it must stay silent.
        FrameMsgMouse press = {c.button, c.flag, {5, 5}, c.inside, 1u << c.button, 0};
        SendSystem(frame, FRAME_MSG_MOUSE_DOWN, &press);
        EXPECT_EQ(c.expected, select.Messages());
        FrameDestroy(frame);
    }
    UiMsgRecorder recorder({{AT_MSG_HOVER, 0}});
    const uint32_t quiet = Avoid(5, 97, 17);
    const uint32_t frame = Avoid(5, 97, 17, AT_FLAG_INTERACTIVE);
    // Entering should report the agent and leaving should report 0. Both items belong to agent 5,
    // so if both reported there would be four records instead of the two expected.
    for (uint32_t target : {quiet, frame}) {
        SendSystem(target, FRAME_MSG_MOUSE_HOVER, (void*)(uintptr_t)1);
        SendSystem(target, FRAME_MSG_MOUSE_HOVER, (void*)(uintptr_t)0);
    }
    const std::vector<UiMsgRecord> hover = {{AT_MSG_HOVER, {5}}, {AT_MSG_HOVER, {0}}};
    EXPECT_EQ(hover, recorder.Messages());
}

// ---- overlap avoidance --------------------------------------------------------------------------
TEST_F(AgentTextTest, EqualItemsStackInCreationOrder) {
    // All three agents project to the same point, so the boxes start out identical and only the
    // creation order can decide who stays. Each later one climbs by a full box height of 20.
    s_agents[1] = s_agents[2] = s_agents[3] = {0, 1, 0, 50};
    const uint32_t a = Avoid(1, 97, 17), b = Avoid(2, 97, 17), c = Avoid(3, 97, 17);
    AtAvoidUpdate(0.016f);
    EXPECT_TRUE(Same(AtRect{350, 288, 450, 308}, RectOf(a))) << Text(RectOf(a));
    EXPECT_TRUE(Same(AtRect{350, 308, 450, 328}, RectOf(b))) << Text(RectOf(b));
    EXPECT_TRUE(Same(AtRect{350, 328, 450, 348}, RectOf(c))) << Text(RectOf(c));
    // The frames stand where the pass put them, and a second pass finds the same places.
    FrameLayoutPass();
    // Frame rectangles are compared relative to the view's bottom, because the item boxes are in
    // view coordinates. The layout pass has to run first for the new positions to show in them.
    EXPECT_EQ(328, FrameGetFrameRect(c).bottom - FrameGetFrameRect(m_view).bottom);
    // A repeated pass must not add its push to the last one, or the stack would creep upwards
    // frame by frame.
    AtAvoidUpdate(0.016f);
    EXPECT_TRUE(Same(AtRect{350, 328, 450, 348}, RectOf(c))) << Text(RectOf(c));
}

TEST_F(AgentTextTest, AHiddenItemPushesNobody) {
    s_agents[1] = s_agents[3] = {0, 1, 0, 50};
    s_agents[2] = {0, -1, 0, 50}; // behind the camera
    const uint32_t a = Avoid(1, 97, 17), b = Avoid(2, 97, 17), c = Avoid(3, 97, 17);
    AtAvoidUpdate(0.016f);
    EXPECT_TRUE(Same(AtRect{350, 288, 450, 308}, RectOf(a))) << Text(RectOf(a));
    EXPECT_FALSE(FrameIsShown(b));
    // The third item lands directly on the first at 308. Had the hidden one kept a place, it would
    // have been pushed on to 328.
    EXPECT_TRUE(Same(AtRect{350, 308, 450, 328}, RectOf(c))) << Text(RectOf(c));
}

TEST_F(AgentTextTest, TouchingEdgesStayWhereTheyAre) {
    // Side by side (right of one = left of the other), and one just on top of the other.
    s_agents[1] = {-300, 1, 0, 50};
    s_agents[2] = {-200, 1, 0, 50};
    s_agents[3] = {-300, 1, -20, 50};
    // Shared edges do not count as overlap: the first box ends at x = 150 where the second begins,
    // and at y = 308 where the third begins. Were touching treated as overlap, neighbours would be
    // pushed apart without need.
    const uint32_t a = Avoid(1, 97, 17), b = Avoid(2, 97, 17), c = Avoid(3, 97, 17);
    AtAvoidUpdate(0.016f);
    EXPECT_TRUE(Same(AtRect{50, 288, 150, 308}, RectOf(a))) << Text(RectOf(a));
    EXPECT_TRUE(Same(AtRect{150, 288, 250, 308}, RectOf(b))) << Text(RectOf(b));
    EXPECT_TRUE(Same(AtRect{50, 308, 150, 328}, RectOf(c))) << Text(RectOf(c));
}

TEST_F(AgentTextTest, AnItemPushedIntoAnotherIsPushedAgain) {
    // A: wide and tall at the bottom. B overlaps A and climbs onto it. X overlaps only A
    // at first; on A's top it meets B and must climb again, though B lies nearer in the
    // order than A and the walk back had passed it.
    s_agents[1] = {-300, 1, -2, 50};  // A centre (100, 300), 180 x 40
    s_agents[2] = {-200, 1, -7, 50};  // B centre (200, 305), 100 x 20
    s_agents[3] = {-250, 1, -12, 50}; // X centre (150, 310), 60 x 20
    // Created in the reverse of their centre heights, so the expected result can come only from
    // sorting by centre. The sizes grow by 3 each way with the padding, which gives the boxes
    // noted above.
    const uint32_t x = Avoid(3, 57, 17), b = Avoid(2, 97, 17), a = Avoid(1, 177, 37);
    AtAvoidUpdate(0.016f);
    EXPECT_TRUE(Same(AtRect{10, 280, 190, 320}, RectOf(a))) << Text(RectOf(a));
    EXPECT_TRUE(Same(AtRect{150, 320, 250, 340}, RectOf(b))) << Text(RectOf(b));
    // The third box starts at 300 to 320 and is lifted to 320 by the wide one. There it shares x
    // from 150 to 180 with the second box at 320 to 340, so it must rise again to 340.
    EXPECT_TRUE(Same(AtRect{120, 340, 180, 360}, RectOf(x))) << Text(RectOf(x));
    // In order of centre, no item overlaps any item before it.
    std::vector<AtRect> order;
    for (AtAvoid* item = AtAvoidSortedHead(); item; item = AtAvoidSortedNext(item))
        order.push_back(item->m_rect);
    // An item missing from the list would make the pair check below pass on fewer boxes, so the
    // count is settled first.
    ASSERT_EQ(3u, order.size());
    for (size_t i = 0; i < order.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(AtRectsOverlap(order[i], order[j])) << i << " over " << j;
}

TEST_F(AgentTextTest, ShutdownDeletesTheRegisteredItemsBeforeTheirFramesGo) {
    s_agents[1] = {0, 1, 0, 50};
    const uint32_t a = Avoid(1, 97, 17);
    AtShutdown();
    EXPECT_EQ(0u, AtAvoidGetCount());
    // The frame outlives its item here: it is still there to be asked, but has no controller any
    // more.
    EXPECT_EQ(nullptr, AtBaseFromFrame(a));
    FrameDestroy(a); // its controller is gone already; nothing is deleted twice
    // Brings the module up again so that the AtShutdown in TearDown has a matching start.
    AtInitialize();
}

// ---- floating lines -----------------------------------------------------------------------------
class AtFloatTest : public AgentTextTest {
protected:
    uint32_t Line(uint32_t agent, uint32_t fast, uint32_t colour = 0xFF20C040) {
        const AvFloatTextMsg request = {agent, 2, nullptr, colour, 0, fast};
        // As with Avoid, the request is a local that is gone once FrameCreate returns, so the
        // procedure must take what it needs during creation.
        return FrameCreate(m_view, 0, (int32_t)(AT_CODE_FLOAT + agent), AtFloatProc, (void*)&request, nullptr);
    }
    // Time is passed by hand to a single line, so its motion depends only on the number of ticks.
    // The call may destroy the frame when the line's time has run out.
    static void Tick(uint32_t frame, float seconds) {
        FrameMsgUpdate update = {seconds, seconds, nullptr};
        SendSystem(frame, FRAME_MSG_UPDATE, &update);
    }
    // The cast holds only for frames created with AtFloatProc, as Line does; an avoiding item has
    // a different controller type.
    static AtFloat* Float(uint32_t frame) { return (AtFloat*)AtBaseFromFrame(frame); }
};

TEST_F(AtFloatTest, LinesRiseAndFadeAtTheirSpeeds) {
    s_agents[5] = {0, 1, 0, 50};
    struct Row {
        // Ticks are counted from the line's birth, not from the previous row, so rows must be in
        // rising order.
        uint32_t tick;
        float travelled;
        uint32_t alpha; // 256: the frame is gone
    };
    struct Case {
        const char* what;
        uint32_t fast;
        float dt;
        std::vector<Row> rows;
    } cases[] = {
        {"fast: 2.5 units a tick",
         1,
         0.0625f,
         {{1, 2.5f, 255}, {10, 25, 255}, {15, 37.5f, 128}, {20, 50, 0}, {21, 0, 256}}},
        {"normal: 3.125 units a tick",
         0,
         0.125f,
         {{3, 9.375f, 191}, {4, 12.5f, 255}, {12, 37.5f, 255}, {13, 40.625f, 191}, {16, 50, 0}, {17, 0, 256}}},
    };
    // Fast lines take 20 ticks of 0.0625 s, 1.25 s for 50 units; normal ones 16 ticks of 0.125 s,
    // 2 s for the same way. Both steps are exact binary fractions, so travelled distances can be
    // compared for equality. At tick 3 a normal line is 3/16 through its life and three quarters
    // through its fade-in: 0.75 * 255 gives 191.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t frame = Line(5, c.fast);
        EXPECT_FALSE(FrameIsShown(frame)) << "born hidden";
        uint32_t tick = 0;
        for (const Row& row : c.rows) {
            while (tick < row.tick) {
                Tick(frame, c.dt);
                ++tick;
            }
            SCOPED_TRACE(tick);
            if (row.alpha == 256) {
                // The frame goes one tick after its alpha reaches 0. Its controller can no longer
                // be read, so the remaining checks are skipped.
                EXPECT_FALSE(FrameIsValid(frame));
                continue;
            }
            ASSERT_TRUE(FrameIsValid(frame));
            EXPECT_TRUE(FrameIsShown(frame));
            // The offset starts at -15, so 15 is added back to get the distance travelled.
            EXPECT_EQ(row.travelled, Float(frame)->m_offset.y + 15);
            EXPECT_EQ(row.alpha, Float(frame)->m_colour >> 24);
            // Fading may change the top byte alone; the colour given at creation has to survive in
            // the lower three.
            EXPECT_EQ(0x20C040u, Float(frame)->m_colour & 0xFFFFFF);
        }
    }
}

TEST_F(AtFloatTest, AlphaAtTheFadePoints) {
    struct Case {
        uint32_t motion;
        float fraction;
        uint32_t alpha;
    } cases[] = {
        {0, 0, 0}, {0, 0.05f, 255}, {0, 0.5f, 255},  {0, 0.75f, 128}, {0, 1, 0},
        {1, 0.125f, 128}, {1, 0.25f, 255}, {1, 0.75f, 255}, {1, 0.875f, 128}, {1, 1, 0},
    };
    // Entry 0 is the curve of the fast lines although their request flag is 1: it is full at 0.05,
    // the first fast tick, and fades from the middle. Entry 1 fades in over the first quarter and
    // out over the last. Halfway through a fade 127.5 rounds up to 128.
    for (const Case& c : cases)
        EXPECT_EQ(c.alpha, AtFloatAlpha(AtFloatMotion[c.motion], c.fraction)) << c.motion << " at " << c.fraction;
}

TEST_F(AtFloatTest, LinesOfOneAgentStepAsideToAlternateSides) {
    s_agents[5] = {0, 1, 0, 50};
    const uint32_t first = Line(5, 0), second = Line(5, 0), third = Line(5, 0);
    // The box is already measured at creation, before any tick. A zero width would reduce the
    // sidestep to the gap alone, so the test stops on it.
    const float width = RectOf(first).right - RectOf(first).left;
    ASSERT_GT(width, 0);
    EXPECT_EQ(0, Float(first)->m_offset.x);
    EXPECT_EQ(width + 4, Float(second)->m_offset.x) << "right of the first, 4 units further out";
    EXPECT_EQ(-(width + 4), Float(third)->m_offset.x) << "left of the first";
    std::vector<uint32_t> order;
    for (AtFloat* line = AtFloatHead(); line; line = AtFloatNext(line))
        order.push_back(line->m_frameId);
    EXPECT_EQ((std::vector<uint32_t>{first, second, third}), order);
    // Taking out the middle line shows that destroying a frame also unlinks its line and joins its
    // neighbours.
    FrameDestroy(second);
    order.clear();
    for (AtFloat* line = AtFloatHead(); line; line = AtFloatNext(line))
        order.push_back(line->m_frameId);
    EXPECT_EQ((std::vector<uint32_t>{first, third}), order);
}

TEST_F(AtFloatTest, ALineKeepsRisingUnseenAndEndsOnTime) {
    s_agents[5] = {0, 1, 0, 50};
    const uint32_t frame = Line(5, 1);
    for (int i = 0; i < 5; ++i)
        Tick(frame, 0.0625f);
    EXPECT_TRUE(FrameIsShown(frame));
    s_agents[5].depth = -1; // walked behind the camera
    for (int i = 0; i < 5; ++i)
        Tick(frame, 0.0625f);
    EXPECT_FALSE(FrameIsShown(frame));
    // Ten ticks of 2.5 units, five of them unseen: hiding the line does not pause it.
    EXPECT_EQ(25, Float(frame)->m_offset.y + 15);
    s_agents[5].depth = 1;
    // These bring the count to 20 ticks, or 1.25 s, where the line is fully transparent but still
    // shown; the next tick removes it.
    for (int i = 0; i < 10; ++i)
        Tick(frame, 0.0625f);
    ASSERT_TRUE(FrameIsValid(frame));
    EXPECT_TRUE(FrameIsShown(frame));
    Tick(frame, 0.0625f);
    EXPECT_FALSE(FrameIsValid(frame)) << "gone after 1.25 s whatever the agent did";
}

TEST_F(AtFloatTest, ALineWithoutARecordIsOurFault) {
    // A null creation parameter has to stop at the assertion naming msg.createParam, before the
    // procedure reads any field through it.
    EXPECT_ASSERT_DEATH(FrameCreate(m_view, 0, (int32_t)AT_CODE_FLOAT + 5, AtFloatProc, nullptr, nullptr),
                        "msg.createParam");
}

} // namespace AgentTextTestLocal
