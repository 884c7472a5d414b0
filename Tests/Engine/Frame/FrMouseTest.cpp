// Pointer input: the frame under the pointer, the hover frame, buttons captured by the
// frame that got the press, ephemeral frames closed by outside clicks, and drag and
// drop between a source and drop targets.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include <cmath>

namespace FrMouseTestLocal {

namespace {

// Filled by LogMouse and emptied by Take(). It sits outside the fixture because LogMouse is a
// plain function with no fixture to reach.
std::vector<std::string> s_log;
using Log = std::vector<std::string>;

// %g prints 50 rather than 50.000000 and keeps six significant digits. That also absorbs the small
// rounding errors left by turning points into fractions of the screen and back.
std::string Num(float v) {
    char text[32];
    snprintf(text, sizeof(text), "%g", v);
    return text;
}

// Pointer messages as "<frame>:<msg> ..." with the words a test looks at.
int32_t LogMouse(const FrameMsgHdr* hdr, void* msg, void* result) {
    const std::string name = FrTestState::Name(hdr->frameId);
    switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_MOTION:
        case FRAME_MSG_MOUSE_WHEEL: {
            // A press of button 0 at (50, 50) logs "A:34 b0 in1 50,50". The number after b depends
            // on the message: the button for presses and releases, 5 for moves and the distance
            // for the wheel.
            const FrameMsgMouse* m = (const FrameMsgMouse*)msg;
            s_log.push_back(name + ":" + std::to_string(hdr->msgId) + " b" + std::to_string(m->button) + " in" +
                            std::to_string(m->inside) + " " + Num(m->point.x) + "," + Num(m->point.y));
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
        case FRAME_MSG_ACTIVATE:
        case FRAME_MSG_DRAG_TARGET:
        case FRAME_MSG_FOCUS:
            // These messages carry a plain number in the msg pointer itself, so it is printed as
            // an integer and must not be dereferenced.
            s_log.push_back(name + ":" + std::to_string(hdr->msgId) + " " + std::to_string((uintptr_t)msg));
            break;
        case FRAME_MSG_DRAG_MOVE:
            s_log.push_back(name + ":" + std::to_string(hdr->msgId));
            break;
        case FRAME_MSG_DRAG_END:
            // At the end of a drag the result field holds the value itself, cast to a pointer. In
            // the drag-over and drop messages below it points at an integer that the target may
            // write.
            s_log.push_back(name + ":36 " + std::to_string((intptr_t)((const FrameMsgDrag*)msg)->result));
            break;
        case FRAME_MSG_DRAG_OVER:
        case FRAME_MSG_DROP:
            s_log.push_back(name + ":" + std::to_string(hdr->msgId) + " " +
                            std::to_string(*((const FrameMsgDrag*)msg)->result));
            break;
        case FRAME_MSG_KEY_COMMAND:
        case FRAME_MSG_KEY_RELEASE:
            s_log.push_back(name + ":" + std::to_string(hdr->msgId) + " " +
                            std::to_string(((const FrameMsgKey*)msg)->key));
            break;
        case FRAME_MSG_NOTIFY:
            s_log.push_back(name + ":46 n" + std::to_string(((const FrameMsgNotify*)msg)->notifyId));
            break;
        case FRAME_MSG_DESTROY:
            s_log.push_back(name + ":11");
            break;
        case FRAME_MSG_POINTER_FOCUS: {
            const FrameMsgPointerFocus* p = (const FrameMsgPointerFocus*)msg;
            // Logs the new and the old hover frame instead of the receiver, with "-" for none.
            // Only() has a separate test for this form, which has no colon.
            s_log.push_back("65 " + FrTestState::Name(p->newFrameId) + " " + FrTestState::Name(p->oldFrameId));
            break;
        }
        default:
            break;
    }
    // The default handling still runs after logging, so recording a message doesn't change what
    // the frames do with it.
    return FrameDefProc(hdr, msg, result);
}

} // namespace

// The members are public because the case tables' lambdas reach the helpers through a FrMouseTest
// pointer, which would not compile with protected ones.
class FrMouseTest : public FrameTest {
public:
    void SetUp() override {
        FrameTest::SetUp();
        s_log.clear();
        Class(0).on = LogMouse;
        FrameScaleRecompute(1000, 1000);
        FrameLayoutPass();
        m_dims = FrameGetScreenDims();
        // A frame of its own subscribes to the hover broadcast, so a hover change is logged
        // whichever frames it concerns.
        FrameSubscribe(Make<0>("watch"), FRAME_MSG_POINTER_FOCUS);
    }
    void TearDown() override {
        // Puts the scale back before the base teardown, so the 1000 x 1000 of SetUp doesn't
        // outlast the test.
        FrameScaleRecompute(1024, 768);
        FrameTest::TearDown();
    }
    // A frame at (x, y) of size (w, h) in its parent, laid out, taking every button.
    uint32_t Place(const char* name, uint32_t parent, float x, float y, float w, float h, uint32_t styles = 0) {
        const uint32_t id = Make<0>(name, parent, styles);
        FrameMove(id, FrameVec2{x, y}, FrameVec2{w, h});
        FrameSetMouseFlags(id, FRAME_MOUSE_MIDDLE | FRAME_MOUSE_RIGHT | FRAME_MOUSE_WHEEL, 0);
        // The rectangle has to be settled before a test sends its first event, as the hit test
        // depends on it.
        FrameLayoutPass();
        return id;
    }
    // Takes a point in frame units and sends it as a fraction of the screen, the form the event
    // carries. buttons is the mask of buttons held after the event: pressing button 1 while 0 is
    // held sends 3, and releasing it sends 1.
    void Mouse(unsigned id, uint32_t value, float x, float y, uint32_t buttons) {
        const EventMouse event = {value, 0, x / m_dims.x, y / m_dims.y, buttons, 0};
        Dispatch(id, &event, sizeof(event));
    }
    void Send(unsigned id, const void* data, uint32_t bytes) { Dispatch(id, data, bytes); }
    void Move(float x, float y, uint32_t buttons = 0) { Mouse(EVENT_MOUSE_MOVE, 5, x, y, buttons); }
    void Down(uint32_t button, float x, float y, uint32_t buttons) { Mouse(EVENT_MOUSE_DOWN, button, x, y, buttons); }
    void Up(uint32_t button, float x, float y, uint32_t buttons) { Mouse(EVENT_MOUSE_UP, button, x, y, buttons); }
    void Click(float x, float y) {
        Down(0, x, y, 1);
        Up(0, x, y, 0);
    }
    // Returns the log and empties it in one step, so each call yields just what happened since the
    // last one.
    static Log Take() {
        Log out;
        out.swap(s_log);
        return out;
    }
    // Only the entries of these messages.
    static Log Only(const Log& log, std::initializer_list<const char*> ids) {
        // An id is matched as a prefix after the colon, so "4" would take 42 and 44 alike. The
        // second test catches the broadcast lines, which begin with the id and a space. Order is
        // kept, and an entry that fits two of the ids is listed twice.
        Log out;
        for (const std::string& line : log)
            for (const char* id : ids)
                if (line.find(std::string(":") + id) != std::string::npos ||
                    (line.rfind(id, 0) == 0 && line[strlen(id)] == ' '))
                    out.push_back(line);
        return out;
    }

    FrameVec2 m_dims = {};
};

// ---- the edge cases --------------------------------------------------------------------------------

TEST_F(FrMouseTest, EdgeCases) {
    // run performs the case and leaves the entries of interest in s_log. The loop below compares
    // them with expected.
    struct Case {
        const char* what;
        std::function<void(FrMouseTest*)> run;
        Log expected;
    };
    const Case cases[] = {
        {"pressed on A, released over B: A gets 44 with inside 0, B nothing",
         [](FrMouseTest* t) {
             t->Place("A", 0, 0, 0, 100, 100);
             t->Place("B", 0, 200, 0, 100, 100);
             t->Move(50, 50);
             t->Down(0, 50, 50, 1);
             // A keeps getting the moves while its button is held, in its own coordinates, so a
             // point over B is reported to A as 250,50 with inside 0.
             t->Move(250, 50, 1);
             t->Up(0, 250, 50, 0);
             // The filtered entries go back into s_log because the loop reads the outcome through
             // Take().
             s_log = Only(Take(), {"34", "42", "44"});
         },
         {"A:42 b5 in1 50,50", "A:34 b0 in1 50,50", "A:42 b5 in0 250,50", "A:44 b0 in0 250,50"}},
        {"a second button moves neither the hover nor the nonclient focus",
         [](FrMouseTest* t) {
             t->Place("A", 0, 0, 0, 100, 100);
             t->Place("B", 0, 200, 0, 100, 100);
             t->Down(0, 50, 50, 1);
             // The mask 3 means that buttons 0 and 1 are both held. The press lies over B but goes
             // to A, which holds the first button. Nor does the final release move the hover: the
             // log has no second 35.
             t->Down(1, 250, 50, 3);
             t->Up(1, 250, 50, 1);
             t->Up(0, 250, 50, 0);
             s_log = Only(Take(), {"34", "35", "44"});
         },
         {"A:35 1", "A:34 b0 in1 50,50", "A:34 b1 in0 250,50", "A:44 b1 in0 250,50", "A:44 b0 in0 250,50"}},
        {"a click outside an ephemeral frame destroys it before the clicked frame's 34",
         [](FrMouseTest* t) {
             const uint32_t parent = t->Place("parent", 0, 0, 0, 500, 500);
             t->Place("menu", parent, 10, 10, 50, 50, FRAME_STYLE_EPHEMERAL);
             t->Place("other", 0, 600, 0, 100, 100);
             t->Down(0, 650, 50, 1);
             s_log = Only(Take(), {"11", "34"});
         },
         {"menu:11", "other:34 b0 in1 50,50"}},
        {"a click in the ephemeral frame's parent keeps it",
         [](FrMouseTest* t) {
             const uint32_t parent = t->Place("parent", 0, 0, 0, 500, 500);
             const uint32_t menu = t->Place("menu", parent, 10, 10, 50, 50, FRAME_STYLE_EPHEMERAL);
             // The point is outside the menu but inside its parent, which counts as a click within
             // the menu's surroundings and leaves it open.
             t->Down(0, 300, 300, 1);
             s_log = Only(Take(), {"11", "34"});
             s_log.push_back(FrameIsValid(menu) ? "menu alive" : "menu gone");
         },
         {"parent:34 b0 in1 300,300", "menu alive"}},
        {"frames under a modal frame get no hover, press or wheel",
         [](FrMouseTest* t) {
             t->Place("under", 0, 0, 0, 500, 500);
             t->Place("modal", 0, 600, 0, 100, 100, FRAME_STYLE_MODAL);
             t->Move(50, 50);
             t->Down(0, 50, 50, 1);
             t->Up(0, 50, 50, 0);
             // All four kinds of pointer input are tried at a point beside the modal frame, and
             // none may leave an entry.
             t->Mouse(EVENT_MOUSE_WHEEL, 120, 50, 50, 0);
             s_log = Only(Take(), {"34", "35", "42", "44", "45"});
         },
         {}},
        {"a target that never sets the result gets 40, not 38; the source's 36 carries 0",
         [](FrMouseTest* t) {
             const uint32_t source = t->Place("source", 0, 0, 0, 100, 100);
             const uint32_t target = t->Place("target", 0, 200, 0, 100, 100);
             FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
             // The payload is "x" with its terminating zero, 2 bytes. The third argument is 0
             // here, so the release of the button ends the drag.
             FrameDragStart(source, 0, 0, 7, "x", 2);
             t->Move(250, 50, 1);
             // The release asks the target once more with 40. The result is still 0, so no 38
             // follows: the source hears 36 with 0 and the target is told with 39 0 that the drag
             // has left.
             t->Up(0, 250, 50, 0);
             s_log = Only(Take(), {"36", "38", "39", "40"});
         },
         {"target:39 1", "target:40 0", "target:40 0", "source:36 0", "target:39 0"}},
        {"key 9 during a drag ends it with 0",
         [](FrMouseTest* t) {
             const uint32_t source = t->Place("source", 0, 0, 0, 100, 100);
             FrameSetFocus(source);
             FrameDragStart(source, 0, 0, 7, nullptr, 0);
             const EventKey escape = {9, 0, 0};
             // The source has the focus, so a key that got past the drag would show up as 30 or
             // 32. The release of the key has to be swallowed along with the press.
             t->Send(EVENT_KEY_DOWN, &escape, sizeof(escape));
             t->Send(EVENT_KEY_UP, &escape, sizeof(escape));
             s_log = Only(Take(), {"30", "32", "36"});
             s_log.push_back(FrameGetDragSource() ? "dragging" : "no drag");
         },
         {"source:36 0", "no drag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh fixture. The first round tears down what the test
        // framework set up, and the framework's own teardown takes care of the last case.
        TearDown();
        SetUp();
        Take();
        c.run(this);
        EXPECT_EQ(Take(), c.expected);
    }
}

// ---- the hit test follows the draw order ------------------------------------------------------------

// Frames overlapping at (50, 50): the one drawn last takes the pointer, popups over the
// main tree in the order they were activated, overlays over popups, nothing under a
// modal frame, and a changed order changes the answer at once.
TEST_F(FrMouseTest, HitTestFollowsTheDrawOrder) {
    struct Case {
        const char* what;
        std::function<void(FrMouseTest*)> build;
        // The name of the frame expected under the pointer, or "-" when no frame may take it.
        const char* hit;
    };
    const Case cases[] = {
        {"siblings of one depth: the later one",
         [](FrMouseTest* t) {
             t->Place("first", 0, 0, 0, 100, 100);
             t->Place("second", 0, 0, 0, 100, 100);
         },
         "second"},
        {"a higher depth wins over a later sibling",
         [](FrMouseTest* t) {
             FrameSetDepthLayer(t->Place("deep", 0, 0, 0, 100, 100), 1);
             t->Place("later", 0, 0, 0, 100, 100);
         },
         "deep"},
        {"a child of an earlier sibling is drawn after the later sibling",
         [](FrMouseTest* t) {
             // Drawing goes level by level at equal depth, so the child comes after both of its
             // parent's level, although its parent is the earlier one.
             const uint32_t first = t->Place("first", 0, 0, 0, 200, 200);
             t->Place("child", first, 0, 0, 100, 100);
             t->Place("second", 0, 0, 0, 200, 200);
         },
         "child"},
        {"a popup covers a later frame of the main tree",
         [](FrMouseTest* t) {
             t->Place("popup", 0, 0, 0, 100, 100, FRAME_STYLE_POPUP);
             // Depth 5 orders frames within the main tree alone and can't lift one above a popup.
             FrameSetDepthLayer(t->Place("main", 0, 0, 0, 100, 100), 5);
         },
         "popup"},
        {"the popup activated last is on top",
         [](FrMouseTest* t) {
             const uint32_t lower = t->Place("lower", 0, 0, 0, 100, 100, FRAME_STYLE_POPUP);
             t->Place("upper", 0, 0, 0, 100, 100, FRAME_STYLE_POPUP);
             // upper was created last and would win, but activating lower moves it to the top of
             // the popups.
             FrameActivate(lower);
         },
         "lower"},
        {"an overlay covers every popup",
         [](FrMouseTest* t) {
             // The overlay is created first, so it wins by its kind and not by its age.
             t->Place("overlay", 0, 0, 0, 100, 100, FRAME_STYLE_OVERLAY);
             t->Place("popup", 0, 0, 0, 100, 100, FRAME_STYLE_POPUP);
         },
         "overlay"},
        {"nothing under a modal frame, even beside it",
         [](FrMouseTest* t) {
             t->Place("popup", 0, 0, 0, 100, 100, FRAME_STYLE_POPUP);
             // The modal frame doesn't cover (50, 50), yet it still blocks the popup there, so the
             // answer is no frame at all.
             t->Place("modal", 0, 300, 300, 100, 100, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP);
         },
         "-"},
        {"a frame drawn after the modal frame is hit",
         [](FrMouseTest* t) {
             t->Place("modal", 0, 300, 300, 100, 100, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP);
             t->Place("overlay", 0, 0, 0, 100, 100, FRAME_STYLE_OVERLAY);
         },
         "overlay"},
        {"a hidden frame is out of the order",
         [](FrMouseTest* t) {
             t->Place("shown", 0, 0, 0, 100, 100);
             // Placed last, this frame would win if it were still in the order.
             FrameShow(t->Place("hidden", 0, 0, 0, 100, 100), 0);
         },
         "shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.build(this);
        Move(50, 50);
        EXPECT_EQ(FrTestState::Name(FrameGetPointerFocus()), c.hit);
    }
}

TEST_F(FrMouseTest, AChangedDrawOrderMovesTheHoverAtTheNextRender) {
    Size(1000, 1000);
    Tick(16);
    const uint32_t a = Place("A", 0, 0, 0, 100, 100);
    const uint32_t b = Place("B", 0, 0, 0, 100, 100);
    Move(50, 50);
    EXPECT_EQ(FrameGetPointerFocus(), b);
    Take();
    FrameSetDepthLayer(a, 1); // nothing moved, but A is now drawn over B
    // No pointer event is sent: the render repeats the hit test at the last known point, and the
    // hover passes from B to A.
    Render();
    EXPECT_EQ(FrameGetPointerFocus(), a);
    EXPECT_EQ(Only(Take(), {"35"}), (Log{"B:35 0", "A:35 1"}));
    Down(0, 50, 50, 1);
    Up(0, 50, 50, 0);
    EXPECT_EQ(Only(Take(), {"34", "44"}), (Log{"A:34 b0 in1 50,50", "A:44 b0 in1 50,50"}));
}

// ---- further cases -----------------------------------------------------------------------------------

TEST_F(FrMouseTest, ExtraButtonsArriveAsKeys) {
    const uint32_t edit = Place("edit", 0, 0, 0, 100, 100);
    FrameSetFocus(edit);
    Take();
    // Buttons 3 and 4 have mask bits 8 and 16 and arrive as keys 110 and 111. The log is compared
    // unfiltered, which also shows that they cause neither a press nor a hover change.
    Down(3, 50, 50, 8);
    Up(3, 50, 50, 0);
    Down(4, 50, 50, 16);
    Up(4, 50, 50, 0);
    EXPECT_EQ(Take(), (Log{"edit:30 110", "edit:32 110", "edit:30 111", "edit:32 111"}));
}

TEST_F(FrMouseTest, DisabledHitFrameCountsAsNoneAndTheWheelSkipsIt) {
    const uint32_t box = Place("box", 0, 0, 0, 500, 500);
    const uint32_t child = Place("child", box, 10, 10, 100, 100);
    // The point (50, 50) lies over the child, which is not disabled itself. Disabling the box
    // around it is enough to keep the pointer input away.
    FrameEnable(box, 0);
    Take();
    Move(50, 50);
    Down(0, 50, 50, 1);
    Up(0, 50, 50, 0);
    Mouse(EVENT_MOUSE_WHEEL, 120, 50, 50, 0);
    EXPECT_EQ(Only(Take(), {"34", "35", "44", "45"}), Log{});
    FrameEnable(box, 1);
    // No move is needed after enabling. The wheel finds the child at once, with the point relative
    // to it: 50 - 10 = 40.
    Mouse(EVENT_MOUSE_WHEEL, 120, 50, 50, 0);
    EXPECT_EQ(Only(Take(), {"45"}), Log{"child:45 b120 in1 40,40"});
    (void)child;
}

TEST_F(FrMouseTest, PressActivatesThePopupAndTellsTheParent) {
    const uint32_t lower = Place("lower", 0, 0, 0, 500, 500, FRAME_STYLE_POPUP);
    const uint32_t box = Place("box", lower, 10, 10, 200, 200);
    Place("button", box, 10, 10, 100, 100);
    Place("upper", 0, 600, 0, 100, 100, FRAME_STYLE_POPUP);
    Take();
    Down(0, 50, 50, 1);
    const Log log = Take();
    // upper was placed last and so was the active popup. It loses the activation before lower, the
    // popup around the pressed button, gains it.
    EXPECT_EQ(Only(log, {"2"}), (Log{"upper:2 0", "lower:2 1"}));
    // The offsets of box and button add up, so the point arrives as 50 - 10 - 10 = 30. The press
    // also reaches the button's parent as notification 5.
    EXPECT_EQ(Only(log, {"34", "46"}), (Log{"button:34 b0 in1 30,30", "box:46 n5"}));
    Up(0, 50, 50, 0);
}

TEST_F(FrMouseTest, DragEndsOnPressWithFlagBit0AndWithItsSource) {
    const uint32_t source = Place("source", 0, 0, 0, 100, 100);
    const uint32_t target = Place("target", 0, 200, 0, 100, 100);
    FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
    Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        const int32_t answer = LogMouse(hdr, msg, result);
        // The answer is written after LogMouse has recorded the message, so 40 logs the 0 it came
        // with and the 5 first appears in the 38 that follows.
        if (hdr->msgId == FRAME_MSG_DRAG_OVER && FrTestState::Name(hdr->frameId) == "target")
            *((FrameMsgDrag*)msg)->result = 5;
        return answer;
    };
    // Bit 0 of the third argument makes a press end the drag instead of a release.
    FrameDragStart(source, 0, 1, 7, nullptr, 0);
    Move(250, 50);
    Up(0, 250, 50, 0); // the end condition is the press
    EXPECT_TRUE(FrameGetDragSource());
    Take();
    Down(0, 250, 50, 1);
    // The press is used up by the drop: the filter asks for 34, but neither frame gets one.
    EXPECT_EQ(Only(Take(), {"36", "38", "39", "40", "34"}),
              (Log{"target:40 0", "target:38 5", "source:36 5", "target:39 0"}));

    FrameDragStart(source, 0, 0, 7, nullptr, 0);
    Move(250, 50, 1);
    Take();
    // Destroying the source ends the drag without a drop, and the target under the pointer still
    // gets its 39 0.
    FrameDestroy(source);
    EXPECT_FALSE(FrameGetDragSource());
    EXPECT_EQ(Only(Take(), {"39"}), Log{"target:39 0"});
}

TEST_F(FrMouseTest, RelativeMotionReachesEachPressHolderOnce) {
    Place("A", 0, 0, 0, 100, 100);
    const uint32_t b = Place("B", 0, 200, 0, 100, 100);
    Down(0, 50, 50, 1);
    // A now holds buttons 0 and 1, so one message per held button would reach it twice.
    Down(1, 60, 60, 3);
    // A drag from B moves the hover there while A's buttons stay held; B takes the next press.
    FrameDragStart(b, 0, 0, 7, nullptr, 0);
    Down(2, 60, 60, 7);
    Take();
    // Built by hand because relative motion carries plain distances, which Mouse() would divide by
    // the screen size.
    const EventMouse motion = {5, 0, 3, -2, 7, 0};
    Dispatch(EVENT_MOUSE_LOOK_MOVE, &motion, sizeof(motion));
    EXPECT_EQ(Only(Take(), {"43"}), (Log{"A:43 b5 in0 3,-2", "B:43 b5 in0 3,-2"}));
    // Only the frames holding a press of a button held now.
    const EventMouse rightOnly = {5, 0, 1, 1, 4, 0};
    Dispatch(EVENT_MOUSE_LOOK_MOVE, &rightOnly, sizeof(rightOnly));
    EXPECT_EQ(Only(Take(), {"43"}), Log{"B:43 b5 in0 1,1"});
    Up(2, 60, 60, 3);
    Up(1, 50, 50, 1);
    Up(0, 50, 50, 0);
    // Each release goes to the frame that holds that button, wherever the pointer is. B starts at
    // x 200, so the point 60 becomes -140 for it.
    EXPECT_EQ(Only(Take(), {"44"}), (Log{"B:44 b2 in0 -140,60", "A:44 b1 in1 50,50", "A:44 b0 in1 50,50"}));
}

TEST_F(FrMouseTest, HoverChangesAndTheirBroadcast) {
    Place("A", 0, 0, 0, 100, 100);
    const uint32_t b = Place("B", 0, 200, 0, 100, 100);
    Take();
    Move(50, 50);
    Move(60, 60); // the same frame: no change
    Move(250, 50);
    // The old frame is told first, then the new one, and the broadcast with both names comes last.
    EXPECT_EQ(Only(Take(), {"35", "65"}), (Log{"A:35 1", "65 A -", "A:35 0", "B:35 1", "65 B A"}));
    EXPECT_TRUE(FrameHasMouseFocus(b));
    FrameDestroy(b);
    EXPECT_EQ(Only(Take(), {"65"}), Log{"65 - -"}); // the previous hover died
    Move(50, 50);
    Take();
    Dispatch(EVENT_MOUSE_LEAVE, nullptr, 0);
    EXPECT_EQ(FrameGetPointerFocus(), 0u);
    EXPECT_EQ(Only(Take(), {"35", "65"}), (Log{"A:35 0", "65 - A"}));
}

TEST_F(FrMouseTest, NormalizedFrameGetsPointsInMinusOneToOne) {
    Place("n", 0, 100, 100, 200, 100, FRAME_STYLE_MOUSE_NORMALIZED);
    Take();
    Down(0, 150, 175, 1);
    Up(0, 300, 200, 0);
    // The frame spans 200 x 100 from (100, 100). The press gives x (150 - 100) / 200 * 2 - 1 =
    // -0.5 and y (175 - 100) / 100 * 2 - 1 = 0.5. The far corner maps to 1,1 and already counts as
    // outside.
    EXPECT_EQ(Only(Take(), {"34", "44"}), (Log{"n:34 b0 in1 -0.5,0.5", "n:44 b0 in0 1,1"}));
}

TEST_F(FrMouseTest, RecordsNoPlatformMakesAreDropped) {
    // Has to exist before the events are sent, since the test later looks for their messages in
    // it.
    FrLogCapture capture;
    Place("A", 0, 0, 0, 100, 100);
    Take();
    Down(7, 50, 50, 0);
    Up(40, 50, 50, 0);
    // The held-button mask is 0, so no frame can be holding a press that this motion belongs to.
    const EventMouse motion = {5, 0, 3, -2, 0, 0};
    Dispatch(EVENT_MOUSE_LOOK_MOVE, &motion, sizeof(motion));
    EXPECT_EQ(Only(Take(), {"30", "34", "43", "44"}), Log{});
    EXPECT_TRUE(capture.Saw("button 7 dropped"));
    EXPECT_TRUE(capture.Saw("button 40 dropped"));
    EXPECT_TRUE(capture.Saw("relative motion without a held button"));
}

TEST_F(FrMouseTest, DestroyedAndDisabledFramesGiveBackTheirPresses) {
    const uint32_t a = Place("A", 0, 0, 0, 100, 100);
    Down(0, 50, 50, 1);
    FrameEnable(a, 0);
    // Disabling the frame delivers the release itself, at the pointer's last position. The real
    // release that follows finds no holder and adds nothing.
    EXPECT_EQ(Only(Take(), {"44"}), Log{"A:44 b0 in1 50,50"});
    Up(0, 50, 50, 0);
    EXPECT_EQ(Only(Take(), {"44"}), Log{});
    FrameEnable(a, 1);
    Down(0, 50, 50, 1);
    FrameDestroy(a); // the destruction checks hold
    Up(0, 50, 50, 0);
    EXPECT_EQ(FrameGetPointerFocus(), 0u);
}

// A frame that appears under a still pointer takes the hover at the next render, and
// gamepad mode suspends the hover until the pointer is used again.
TEST_F(FrMouseTest, RenderPassAndGamepadModeUpdateTheHover) {
    Size(1000, 1000);
    Tick(16);
    Place("A", 0, 0, 0, 100, 100);
    Move(50, 50);
    const uint32_t b = Place("B", 0, 0, 0, 100, 100); // drawn over A, nothing moved
    Take();
    Render();
    EXPECT_EQ(FrameGetPointerFocus(), b);
    EXPECT_EQ(Only(Take(), {"35"}), (Log{"A:35 0", "B:35 1"}));

    FrameSetGamepadMode(1);
    EXPECT_EQ(FrameGetPointerFocus(), 0u);
    // A still gamepad-mode pointer must not win back the hover at a render, although B is under
    // it.
    Render();
    EXPECT_EQ(FrameGetPointerFocus(), 0u);
    Move(60, 60); // the pointer leaves gamepad mode
    EXPECT_EQ(FrameGetPointerFocus(), b);

    // The recomputed hover is a move, also when the last event was a button's.
    Down(2, 60, 60, 4);
    Up(2, 60, 60, 0);
    const uint32_t c = Place("C", 0, 0, 0, 100, 100);
    Take();
    Render();
    EXPECT_EQ(FrameGetPointerFocus(), c);
    // The move carries the 5 of an ordinary move and the last known point, not the 2 of the button
    // released just before.
    EXPECT_EQ(Only(Take(), {"42"}), Log{"C:42 b5 in1 60,60"});

    // Once the pointer has left the window, a frame shown where it was does not
    // take the hover; the next move places it again.
    Dispatch(EVENT_MOUSE_LEAVE, nullptr, 0);
    Place("D", 0, 0, 0, 100, 100);
    Render();
    EXPECT_EQ(FrameGetPointerFocus(), 0u);
    Move(60, 60);
    EXPECT_NE(FrameGetPointerFocus(), 0u);
}

// One ephemeral frame at a time: a new one replaces the old unless it lies inside it,
// the enclosing one takes over when the inner dies, and key 9 closes it.
TEST_F(FrMouseTest, EphemeralFramesReplaceAndNest) {
    const uint32_t first = Place("first", 0, 0, 0, 100, 100, FRAME_STYLE_EPHEMERAL);
    // Lies outside first and so replaces it. sub is created inside second, so both stay alive and
    // sub becomes the current one until it is destroyed.
    const uint32_t second = Place("second", 0, 200, 0, 100, 100, FRAME_STYLE_EPHEMERAL);
    EXPECT_FALSE(FrameIsValid(first));
    const uint32_t sub = Place("sub", second, 10, 10, 50, 50, FRAME_STYLE_EPHEMERAL);
    EXPECT_EQ(FrameGetEphemeral(), sub);
    FrameDestroy(sub);
    EXPECT_EQ(FrameGetEphemeral(), second);

    const uint32_t edit = Place("edit", 0, 400, 0, 100, 100);
    // With the focus on edit, a key that isn't consumed by the ephemeral frame becomes visible in
    // the log.
    FrameSetFocus(edit);
    Take();
    const EventKey escape = {9, 0, 0};
    Dispatch(EVENT_KEY_DOWN, &escape, sizeof(escape));
    Dispatch(EVENT_KEY_UP, &escape, sizeof(escape));
    EXPECT_EQ(Only(Take(), {"11", "30", "32"}), Log{"second:11"}); // consumed: the focus sees nothing
    EXPECT_EQ(FrameGetEphemeral(), 0u);
    Dispatch(EVENT_KEY_DOWN, &escape, sizeof(escape)); // nothing left to close: the focus gets it
    Dispatch(EVENT_KEY_UP, &escape, sizeof(escape));
    EXPECT_EQ(Only(Take(), {"30", "32"}), (Log{"edit:30 9", "edit:32 9"}));
}

} // namespace FrMouseTestLocal
