// The default procedures: the tab order inside a dialog, the dialog's first focus and
// enable propagation, focus by click, the misuse reports, and the sender family.
//
// Test class 0 is a dialog (its base CtlDefDlgProc), class 1 a control derived from
// CtlDefProc, class 2 a plain frame with neither.
#include "Tests/Engine/Controls/CtlTestFixture.h"

#include <functional>

namespace CtlDefTestLocal {

namespace {

// Builds small frame trees and checks where the focus ends up, which frames are enabled, what gets
// drawn and what a sent message carries. CtlDefTest binds the two default procedures to classes 0
// and 1 before any frame is placed, and its helpers rely on those class numbers. Frames of class 2
// stand beside them to show the behaviour without these procedures. CtlSenderTest is independent
// of that: its senders go to one frame that answers and one that does not, and the tests compare
// what the first recorded in s_seen with what the sender returned.
constexpr uint32_t TAB = CTL_TEST_KEY_TAB;
constexpr uint32_t STOP = CTL_STYLE_TABSTOP;

// The helpers are public because the tab order cases are lambdas that receive the fixture as an
// argument and call them from outside the class.
class CtlDefTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        Class(0).base = CtlDefDlgProc;
        Class(1).base = CtlDefProc;
    }

public:
    uint32_t Dialog(const char* name = "D", uint32_t parent = 0) {
        return Place<0>(name, parent, 0, 100, 100, 600, 600);
    }
    // Controls sit in a row along the bottom of their parent, leaving its upper part free.
    uint32_t Control(const char* name, uint32_t parent, uint32_t styles = STOP) {
        // Each control is 50 wide and starts 60 after the one before: 10, 70, 130 and so on. The
        // tenth ends at 550 + 50 = 600, the dialog's width, so an eleventh would fall outside it.
        return Place<1>(name, parent, styles, 10 + 60 * (float)m_placed++, 10, 50, 50);
    }
    uint32_t Plain(const char* name, uint32_t parent, uint32_t styles = 0) {
        return Place<2>(name, parent, styles, 10 + 60 * (float)m_placed++, 10, 50, 50);
    }
    // Counts controls and plain frames together, whatever their parent. A nested control can
    // therefore lie outside its small parent, which does not matter to the keyboard walk.
    unsigned m_placed = 0;
};

// ---- the tab order ----------------------------------------------------------------------------

TEST_F(CtlDefTest, TabAndShiftTabFollowTheTabOrderInsideTheDialog) {
    // Each dialog holds A, then what the case puts in the middle, then C.
    using Middle = std::function<void(CtlDefTest*, uint32_t dialog)>;
    struct Case {
        const char* name;
        Middle middle;
        const char* from;
        uint32_t modifiers;
        std::vector<const char*> focus; // after each Tab
    };
    const Middle b = [](CtlDefTest* t, uint32_t d) { t->Control("B", d); };
    // K is a tab stop itself and holds two more, so the order between a container and its children
    // shows.
    const Middle container = [](CtlDefTest* t, uint32_t d) {
        const uint32_t k = t->Control("K", d);
        t->Control("K1", k);
        t->Control("K2", k);
    };
    // Shift+Tab is not the exact reverse of Tab around a focusable container. Forwards the order
    // is K1, K2, K; backwards it is K2, K1, K, because the container follows its children in both
    // directions.
    const Case cases[] = {
        {"Tab walks the children in order and wraps", b, "A", 0, {"B", "C", "A"}},
        {"Shift+Tab walks them backwards and wraps", b, "A", CTL_TEST_SHIFT, {"C", "B", "A"}},
        {"other modifiers move nothing", b, "A", 0x2, {"A"}},
        {"a disabled control is skipped",
         [](CtlDefTest* t, uint32_t d) { FrameEnable(t->Control("B", d), 0); },
         "A",
         0,
         {"C", "A"}},
        {"a hidden control is skipped",
         [](CtlDefTest* t, uint32_t d) { t->Control("B", d, STOP | FRAME_STYLE_HIDDEN); },
         "A",
         0,
         {"C", "A"}},
        {"a control inside a disabled container is skipped",
         [](CtlDefTest* t, uint32_t d) {
             // The box is disabled and not B, so B is out of reach through its parent and not by a
             // call of its own.
             const uint32_t box = t->Plain("box", d);
             t->Control("B", box);
             FrameEnable(box, 0);
         },
         "A",
         0,
         {"C", "A"}},
        {"a control without the tab stop is skipped",
         [](CtlDefTest* t, uint32_t d) { t->Control("B", d, 0); },
         "A",
         0,
         {"C", "A"}},
        {"a plain frame is never a stop",
         [](CtlDefTest* t, uint32_t d) { t->Plain("B", d, STOP); },
         "A",
         0,
         {"C", "A"}},
        {"a focusable container comes after its children", container, "A", 0, {"K1", "K2", "K", "C", "A"}},
        {"backwards too, a focusable container comes after its children",
         container,
         "C",
         CTL_TEST_SHIFT,
         {"K2", "K1", "K", "A", "C"}},
        {"controls in a plain container are reached through it",
         [](CtlDefTest* t, uint32_t d) {
             const uint32_t box = t->Plain("box", d);
             t->Control("B", box);
             t->Control("B2", box);
         },
         "C",
         0,
         {"A", "B", "B2", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts its row afresh; otherwise the positions would run out of the dialog
        // after a few cases.
        m_placed = 0;
        const uint32_t dialog = Dialog();
        Control("A", dialog);
        // Runs between the creation of A and C, since the order of creation is the order of the
        // walk.
        c.middle(this, dialog);
        Control("C", dialog);
        // The middles return no ids, so the start is looked up by name. If a name occurred twice
        // the last match would win, which is why the names are cleared after each case.
        uint32_t from = 0;
        for (const auto& [id, name] : FrTestState::s_names)
            if (name == c.from)
                from = id;
        FrameSetFocus(from);
        ASSERT_EQ(c.from, Focus());
        std::vector<std::string> seen;
        // One Tab for each expected name. The case with other modifiers expects A after one Tab,
        // so it shows a key press that moved nothing.
        for (size_t i = 0; i < c.focus.size(); ++i) {
            Tab(c.modifiers);
            seen.push_back(Focus());
        }
        EXPECT_EQ(std::vector<std::string>(c.focus.begin(), c.focus.end()), seen);
        FrameDestroy(dialog);
        FrTestState::s_names.clear();
    }
}

TEST_F(CtlDefTest, AnAutoRepeatedTabMovesToo) {
    const uint32_t dialog = Dialog();
    const uint32_t a = Control("A", dialog);
    Control("B", dialog);
    Control("C", dialog);
    FrameSetFocus(a);
    Key(TAB);
    EXPECT_EQ("B", Focus());
    // The last argument marks a repeat. The key is not released between the three events, as when
    // a user holds it down.
    Key(TAB, 0, 1);
    EXPECT_EQ("C", Focus());
    Key(TAB, 0, 1);
    EXPECT_EQ("A", Focus());
    KeyUp(TAB);
}

// X and Y are tab stops side by side, so Tab would have a target. Without a dialog above them the
// walk has no bounds and does not start.
TEST_F(CtlDefTest, TabOutsideAnyDialogMovesNothing) {
    const uint32_t box = Plain("box", 0);
    const uint32_t x = Control("X", box);
    Control("Y", box);
    Control("Z", 0);
    FrameSetFocus(x);
    Tab();
    EXPECT_EQ("X", Focus());
    Tab(CTL_TEST_SHIFT);
    EXPECT_EQ("X", Focus());
}

// A could take the focus, so the zero comes from the missing start and not from a lack of
// candidates. The visitor would have focused A, and the last check shows that it did not.
TEST_F(CtlDefTest, TheWalkFromNoFrameFindsNothing) {
    const uint32_t dialog = Dialog();
    Control("A", dialog);
    EXPECT_EQ(0u, CtlFocusWalk(0, 0, CtlFocusTryTake, nullptr));
    EXPECT_EQ(0u, CtlFocusWalk(0, CTL_FOCUS_BACKWARD | CTL_FOCUS_SKIP_SELF, CtlFocusTryTake, nullptr));
    EXPECT_EQ(0u, FrameGetFocus());
}

TEST_F(CtlDefTest, TheWalkReturnsTheVisitorsStopValue) {
    const uint32_t dialog = Dialog();
    const uint32_t a = Control("A", dialog);
    const uint32_t b = Control("B", dialog, 0); // a candidate for the walk, though no tab stop
    std::vector<std::string> visited;
    // The visitor is passed as a plain function with a data pointer, so its lambda cannot capture
    // and gets its state through this record.
    struct Visit {
        std::vector<std::string>* seen;
        uint32_t stopAt;
    } visit = {&visited, b};
    // A visitor's 0 lets the walk go on; any other value ends it and becomes the walk's result,
    // here 42 at B. A is visited too, because the flags do not ask to skip the start.
    const uint32_t r = CtlFocusWalk(
        a, 0,
        [](uint32_t f, void* data) -> uint32_t {
            Visit* v = (Visit*)data;
            v->seen->push_back(FrTestState::Name(f));
            return f == v->stopAt ? 42u : 0u;
        },
        &visit);
    EXPECT_EQ(42u, r);
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), visited) << "the start's own subtree first";
}

// ---- dialogs ----------------------------------------------------------------------------------

TEST_F(CtlDefTest, ADialogThatGainsTheFocusPassesItToItsFirstFocusableDescendant) {
    // The search goes into the plain box before it moves on to E. It passes B, which has no tab
    // stop, and settles on C.
    const uint32_t dialog = Dialog();
    const uint32_t box = Plain("box", dialog);
    Control("B", box, 0);
    Control("C", box);
    Control("E", dialog);
    FrameSetFocus(dialog);
    EXPECT_EQ("C", Focus());

    // Its only control has no tab stop. The focus was on C in the other dialog, and it is dropped,
    // not kept there.
    const uint32_t empty = Dialog("empty");
    Control("F", empty, 0);
    FrameSetFocus(empty);
    EXPECT_EQ(0u, FrameGetFocus()) << "nowhere rather than on the dialog";
}

TEST_F(CtlDefTest, APressInTheDialogWhileTheFocusIsOutsideDoesTheSame) {
    const uint32_t outside = Control("out", 0);
    const uint32_t dialog = Dialog();
    Control("A", dialog, 0);
    const uint32_t b = Control("B", dialog);
    FrameSetFocus(outside);
    const FrameRect r = FrameGetFrameRect(dialog);
    // Mouse events carry positions as fractions of the screen size, hence the divisions. With the
    // dialog from 100 to 700 the point is (400, 680), far above the controls at 110 to 160, so the
    // press lands on the dialog itself.
    const EventMouse down = {0, 0, (r.left + 300) / m_dims.x, (r.top - 20) / m_dims.y, 1, 0}; // above the row
    Dispatch(EVENT_MOUSE_DOWN, &down, sizeof(down));
    const EventMouse up = {0, 0, down.x, down.y, 0, 0};
    Dispatch(EVENT_MOUSE_UP, &up, sizeof(up));
    EXPECT_EQ(b, FrameGetFocus());

    // A press while the focus is inside leaves it where it is.
    const uint32_t c = Control("C", dialog);
    // C is not the first tab stop, so a dialog that wrongly searched again would move the focus to
    // B and be noticed.
    FrameSetFocus(c);
    Dispatch(EVENT_MOUSE_DOWN, &down, sizeof(down));
    Dispatch(EVENT_MOUSE_UP, &up, sizeof(up));
    EXPECT_EQ(c, FrameGetFocus());
}

TEST_F(CtlDefTest, APopupDialogThatBecomesActiveTakesTheFocusFromOutside) {
    const uint32_t outside = Control("out", 0);
    const uint32_t dialog = Place<0>("popup", 0, FRAME_STYLE_POPUP, 100, 100, 600, 600);
    Control("A", dialog);
    FrameSetFocus(outside);
    // Activation alone must move the focus; the test makes no focus call for the popup.
    FrameActivate(dialog);
    EXPECT_EQ("A", Focus());
}

TEST_F(CtlDefTest, DisablingADialogDisablesEveryDescendantButPopups) {
    const uint32_t dialog = Dialog();
    const uint32_t a = Control("A", dialog);
    const uint32_t box = Plain("box", dialog);
    const uint32_t b = Control("B", box);
    const uint32_t popup = Plain("popup", dialog, FRAME_STYLE_POPUP);
    const uint32_t p = Control("P", popup);
    const uint32_t inner = Dialog("inner", dialog);
    const uint32_t i = Control("I", inner);
    // Gives P a state unlike its popup's. Enabling the dialog later would switch P on if the
    // propagation went into popups, and the last check would catch it.
    FrameEnable(p, 0); // a popup's children keep whatever state they had
    FrameEnable(dialog, 0);
    // The propagation goes through the plain box and the nested dialog down to their controls.
    for (uint32_t f : {a, box, b, inner, i})
        EXPECT_FALSE(FrameIsEnabled(f)) << FrTestState::Name(f);
    EXPECT_TRUE(FrameIsEnabled(popup));
    EXPECT_FALSE(FrameIsEnabled(p));
    FrameEnable(dialog, 1);
    for (uint32_t f : {a, box, b, inner, i, popup})
        EXPECT_TRUE(FrameIsEnabled(f)) << FrTestState::Name(f);
    EXPECT_FALSE(FrameIsEnabled(p));
}

TEST_F(CtlDefTest, ALeftClickFocusesATabStopControlAndARightClickDoesNot) {
    const uint32_t dialog = Dialog();
    const uint32_t a = Control("A", dialog);
    const uint32_t b = Control("B", dialog);
    const uint32_t c = Control("C", dialog, 0);
    // Lets the frames receive the right button at all; without it the right click below would
    // change nothing for the wrong reason.
    for (uint32_t f : {a, b, c})
        FrameSetMouseFlags(f, FRAME_MOUSE_RIGHT, 0);
    FrameSetFocus(a);
    Click(b, 2);
    EXPECT_EQ("A", Focus());
    Click(b, 0);
    EXPECT_EQ("B", Focus());
    // The focus must stay on B: the click neither moves it to C nor clears it.
    Click(c, 0);
    EXPECT_EQ("B", Focus()) << "a control without the tab stop takes no focus";
}

TEST_F(CtlDefTest, CallingTheDefaultProceduresFromAClassThatDoesNotDeriveIsReported) {
    AssertCapture reports;
    // Class 2 has neither procedure as its base. The hook calls both on creation only, so one Make
    // gives both reports, and then lets the frame be created as usual.
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_CREATE) {
            CtlDefProc(hdr, msg, result);
            CtlDefDlgProc(hdr, msg, result);
        }
        return FrameDefProc(hdr, msg, result);
    };
    Make<2>("by hand");
    EXPECT_TRUE(reports.Saw("FrameHasClass(frameId, CtlDefProc)"));
    EXPECT_TRUE(reports.Saw("FrameHasClass(frameId, CtlDefDlgProc)"));

    // A new capture starts empty, so it holds only what the two properly derived frames cause.
    AssertCapture none;
    Make<1>("derived");
    Make<0>("dialog");
    EXPECT_TRUE(none.Reports().empty());
}

TEST_F(CtlDefTest, AControlAnswersTheBackgroundRequestWithNothing) {
    m_context->property->flags = 0; // content models are made in the game's own context
    // Each frame asks its own chain for a background in layer 1 and a part in layer 4.
    auto paint = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_PAINT) {
            const float rect[4] = {0, 0, 10, 10};
            FrameContentCommand(hdr->frameId, 0, 0, rect, 1, nullptr);
            FrameContentCommand(hdr->frameId, 5, 0, rect, 4, nullptr);
        }
        return FrameDefProc(hdr, msg, result);
    };
    // Both classes send the same two requests and differ in their base. The control's missing
    // model in layer 1 is thus the work of CtlDefProc, which still passes the other request on.
    Class(1).on = paint;
    Class(2).on = paint;
    Class(2).base = FrameContentProc;
    const uint32_t control = Control("control", 0);
    const uint32_t plain = Plain("plain", 0);
    FrameLayoutPass();
    FrameContentAdvance(0.1f);
    auto count = [](uint32_t f, unsigned layer) {
        const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(f), layer);
        // A layer that was never filled may have no list at all, which counts as 0.
        return models ? models->size() : 0u;
    };
    EXPECT_EQ(0u, count(control, 1)) << "no background";
    EXPECT_EQ(1u, count(control, 4)) << "other kinds reach the content class";
    EXPECT_EQ(1u, count(plain, 1));
    EXPECT_EQ(1u, count(plain, 4));
}

// ---- the sender family ------------------------------------------------------------------------

struct Seen {
    uint32_t msgId;
    // Kept as an integer, because some senders pass a plain value here and others the address of a
    // record.
    uintptr_t msg;
    // Only compared, never read through: it may point to a word inside the sender that is gone
    // once the call returns.
    void* result;
};
// Outlives a single test, so SetUp empties it before the frames are made.
std::vector<Seen> s_seen;

// Class 4 answers every application message: it writes 7 into a result word and returns 99.
int32_t Answering(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Lower messages, such as creation, go on to FrameDefProc, so the list holds application
    // messages only.
    if (hdr->msgId >= FRAME_MSG_EX) {
        s_seen.push_back({hdr->msgId, (uintptr_t)msg, result});
        // Message 74 leaves the caller's record as it was. In the test of the out senders the 7 in
        // out[0] therefore comes from the second call alone.
        if (result && hdr->msgId != 74)
            *(uint32_t*)result = 7;
        return 99;
    }
    return FrameDefProc(hdr, msg, result);
}

class CtlSenderTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_seen.clear();
        Class(4).on = Answering;
        m_answering = Make<4>("answering");
        m_silent = Make<5>("silent");
    }
    uint32_t m_answering = 0;
    uint32_t m_silent = 0;
};

TEST_F(CtlSenderTest, AValueSenderPassesTheValueAndReturnsTheAnswer) {
    EXPECT_EQ(99, CtlSendMsg73Value(m_answering, 0x12345678));
    EXPECT_EQ(99, CtlSendMsg7FFFFFF4Value(m_answering, 5));
    EXPECT_EQ(99, CtlSendMsg80(m_answering));
    ASSERT_EQ(3u, s_seen.size());
    EXPECT_EQ(73u, s_seen[0].msgId);
    EXPECT_EQ(0x12345678u, s_seen[0].msg);
    EXPECT_EQ(nullptr, s_seen[0].result);
    EXPECT_EQ(0x7FFFFFF4u, s_seen[1].msgId);
    EXPECT_EQ(80u, s_seen[2].msgId);
    EXPECT_EQ(0u, s_seen[2].msg);
    EXPECT_EQ(0, CtlSendMsg73Value(m_silent, 1));
}

// The two senders differ in what they return. The one for 74 gives back the caller's pointer, even
// when the frame does not answer; the other gives the procedure's own 99.
TEST_F(CtlSenderTest, AnOutSenderHandsTheCallersRecordOver) {
    uint32_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(out, CtlSendMsg74Out(m_answering, out));
    EXPECT_EQ(99, CtlSendMsg7FFFFFFEOut(m_answering, out));
    ASSERT_EQ(2u, s_seen.size());
    EXPECT_EQ(out, s_seen[0].result);
    EXPECT_EQ(0u, s_seen[0].msg);
    EXPECT_EQ(0x7FFFFFFEu, s_seen[1].msgId);
    EXPECT_EQ(7u, out[0]);
    EXPECT_EQ(out, CtlSendMsg74Out(m_silent, out));
}

// A query returns the 7 written into the result word and drops the 99 that the procedure returned.
// The silent frame writes nothing, so the 0 must be in the word before the message goes out.
TEST_F(CtlSenderTest, AQueryGivesTheAnswerOrZero) {
    EXPECT_EQ(7u, CtlQueryMsg71(m_answering));
    EXPECT_EQ(7u, CtlQueryMsg7FFFFFFF(m_answering));
    EXPECT_EQ(7u, CtlQueryMsg75Value(m_answering, 3));
    ASSERT_EQ(3u, s_seen.size());
    EXPECT_EQ(3u, s_seen[2].msg);
    EXPECT_NE(nullptr, s_seen[0].result);
    EXPECT_EQ(0u, CtlQueryMsg71(m_silent));
    EXPECT_EQ(0u, CtlQueryMsg76Value(m_silent, 3));
    EXPECT_EQ(0u, CtlQueryMsg71(Make<1>("control"))) << "a control that does not know the number";
}

TEST_F(CtlSenderTest, ARecordQueryPassesTheRecordAndGivesTheAnswer) {
    uint32_t record[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(7u, CtlQueryMsg70Record(m_answering, record));
    ASSERT_EQ(1u, s_seen.size());
    EXPECT_EQ(70u, s_seen[0].msgId);
    // The address itself arrives, not a copy, so a receiver works directly on the caller's record.
    EXPECT_EQ((uintptr_t)record, s_seen[0].msg);
    EXPECT_EQ(0u, CtlQueryMsg70Record(m_silent, record));
}

TEST_F(CtlSenderTest, TheQuantityAndRowQueriesSendOneMessageEach) {
    EXPECT_EQ(7u, CtlQueryMsg70(m_answering));
    uint32_t out = 5;
    // Unlike the query above, this one returns the procedure's 99 and leaves the answer in the
    // caller's word, which changes from 5 to 7.
    EXPECT_EQ(99, CtlQueryMsg73Out(m_answering, &out));
    ASSERT_EQ(2u, s_seen.size());
    EXPECT_EQ(70u, s_seen[0].msgId);
    EXPECT_EQ(0u, s_seen[0].msg);
    EXPECT_NE(nullptr, s_seen[0].result);
    EXPECT_EQ(73u, s_seen[1].msgId);
    EXPECT_EQ(0u, s_seen[1].msg);
    EXPECT_EQ(&out, s_seen[1].result) << "the caller's word, not a local";
    EXPECT_EQ(7u, out);
    EXPECT_EQ(0u, CtlQueryMsg70(m_silent)) << "a control that ignores the message";
    EXPECT_EQ(0u, CtlQueryMsg70(Make<1>("control")));
}

} // namespace

} // namespace CtlDefTestLocal
