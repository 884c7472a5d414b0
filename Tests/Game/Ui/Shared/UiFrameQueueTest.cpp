// The placement container and the frame queue: children placed by where the container
// sits in its parent (and laid out again only when a move changes that), one queued frame
// shown at a time across queues (by priority, then by the order of queuing), withdrawing
// with the child's say on hiding, the children's notifications, the self-destroying queue,
// the enqueue counter's wrap and the shown/hidden broadcasts; the misuse reports.
#include "Game/Ui/UiFrameQueue.h"

#include "Game/Ui/Ui.h"

#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/UiMsgRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace UiFrameQueueTestLocal {

constexpr FrameVec2 kChildDims = {20, 10};

class UiFrameQueueTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so this one has to
        // stop by itself before it uses the frame system.
        if (HasFatalFailure())
            return;
        Size(800, 600);
        m_parent = Make<0>("parent");
        FrameMove(m_parent, FrameVec2{0, 0}, FrameVec2{400, 300});
        // Class 1: a child of a fixed natural size.
        Class(1).on = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            // The size question is answered when the message carries a place for the answer;
            // otherwise it goes to the default procedure like any other message.
            if (hdr->msgId == FRAME_MSG_CALC_SIZE && ((FrameMsgCalcSize*)msg)->answer) {
                *((FrameMsgCalcSize*)msg)->answer = kChildDims;
                return 1;
            }
            return FrameDefProc(hdr, msg, result);
        };
        // Class 3: a queued notice that records what its queue tells it and answers the
        // hide question with m_hideAnswer.
        Class(3).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            // The range test relies on the queue's child messages having consecutive ids. In the
            // expected strings 70 is shown, 71 asks about hiding and 72 reports another frame
            // queued.
            if (hdr->msgId >= UI_FRAME_QUEUE_CHILD_SHOWN && hdr->msgId <= UI_FRAME_QUEUE_CHILD_MORE_QUEUED) {
                m_told.push_back(Label(hdr->frameId) + ":" + std::to_string(hdr->msgId));
                if (hdr->msgId == UI_FRAME_QUEUE_CHILD_ASK_HIDE && result)
                    *(uint32_t*)result = m_hideAnswer;
                return 1;
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{{UI_MSG_QUEUED_FRAME_SHOWN, 0}});
    }
    void TearDown() override {
        // The recorder goes first, while what the base class set up is still there.
        m_recorder.reset();
        FrameTest::TearDown();
    }

    // Codes come from one running counter, so queues and notices made in the same test never share
    // one. Withdrawing and the get message find a child by its code.
    uint32_t Queue(int32_t priority, uint32_t styles = 0) {
        UiFrameQueueCreate create = {priority};
        return FrameCreate(m_parent, styles, m_nextCode++, UiFrameQueueProc, &create, nullptr);
    }
    // A notice of class 3; queued ones are labelled in the order they are named.
    uint32_t Notice(uint32_t queue, const std::string& label) {
        // The queue can show the child, and so message it, before UiFrameQueueAddItem has returned
        // its id. Until the name is stored, Label falls back to m_pending; that is how "l1:70"
        // gets its label.
        m_pending = label;
        const uint32_t child = UiFrameQueueAddItem(queue, 0, m_nextCode++, FrClassProc<3>, nullptr);
        FrTestState::s_names[child] = label;
        m_pending.clear();
        return child;
    }
    std::string Label(uint32_t frame) const {
        auto it = FrTestState::s_names.find(frame);
        return it != FrTestState::s_names.end() ? it->second : m_pending;
    }
    std::string Active() const { return UiFrameQueueGetActive() ? Label(UiFrameQueueGetActive()) : "-"; }
    // The labels of the shown notices.
    std::string Shown(std::initializer_list<uint32_t> notices) const {
        // Labels come out in the order of the arguments, not in the order of showing. Validity is
        // tested first because a listed notice may have been destroyed.
        std::string shown;
        for (uint32_t n : notices)
            if (FrameIsValid(n) && FrameIsShown(n))
                shown += (shown.empty() ? "" : ",") + Label(n);
        return shown.empty() ? "-" : shown;
    }
    // Reading also empties the recorder, so a call returns what was sent since the previous one.
    // In the values 1 stands for a frame shown and 0 for one hidden.
    std::vector<uint32_t> Broadcasts() {
        std::vector<uint32_t> values;
        for (const UiMsgRecord& r : m_recorder->Messages())
            values.push_back(r.words[0]);
        m_recorder->Messages().clear();
        return values;
    }

    uint32_t m_parent = 0;
    int32_t m_nextCode = 1;
    uint32_t m_hideAnswer = 1;
    std::string m_pending;
    std::vector<std::string> m_told;
    std::unique_ptr<UiMsgRecorder> m_recorder;
};

// ---- the placement container -----------------------------------------------------------------

TEST_F(UiFrameQueueTest, ChildrenFollowTheContainersPlaceInItsParent) {
    struct Case {
        FrameVec2 pos; // of the 100 x 80 container in the 400 x 300 parent
        uint32_t anchor;
        FrameVec2 child; // where the 20 x 10 child lands
    };
    // The anchor bits work per axis. In x, 2 puts the child at 0 and 8 at the far end, 100 - 20 =
    // 80; in y, 4 gives 0 and 0x10 gives 80 - 10 = 70. An axis with neither bit is centred: (100 -
    // 20) / 2 = 40 and (80 - 10) / 2 = 35.
    const Case cases[] = {
        {{0, 0}, 2 | 4, {0, 0}},          {{300, 220}, 8 | 0x10, {80, 70}}, {{150, 110}, 0, {40, 35}},
        {{0, 220}, 2 | 0x10, {0, 70}},    {{300, 0}, 8 | 4, {80, 0}},       {{0, 110}, 2, {0, 35}},
        {{150, 220}, 0x10, {40, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pos.x) + "," + std::to_string(c.pos.y));
        const float pos[2] = {c.pos.x, c.pos.y}, size[2] = {100, 80}, parent[2] = {400, 300};
        // Checks the row before using it: if the anchor rule changed, this would fail by name
        // instead of leaving just a wrong child position.
        EXPECT_EQ(UiPlacementGetAnchor(pos, size, parent, 0), c.anchor) << "the case's anchor";
        const uint32_t container = FrameCreate(m_parent, 0, 50, UiPlacementContainerProc, nullptr, nullptr);
        const uint32_t child = UiPlacementContainerAddItem(container, 0, 3, FrClassProc<1>, nullptr);
        EXPECT_EQ(UiPlacementContainerGetItem(container, 3), child);
        FrameMove(container, c.pos, FrameVec2{100, 80});
        // More than one pass, because a move that changes the anchor leads to a second layout.
        for (int i = 0; i < 3; ++i)
            Pass();
        // No expected place is negative, so a position that was not filled in cannot pass.
        FrameVec2 at = {-1, -1}, dims = {};
        FrameGetRectInfo(child, &at, &dims, nullptr, nullptr);
        EXPECT_EQ(at.x, c.child.x);
        EXPECT_EQ(at.y, c.child.y);
        EXPECT_EQ(dims.x, kChildDims.x);
        // The next row creates its container under the same parent with the same code 50, so this
        // one has to go first.
        FrameDestroy(container);
    }
    // The table above is the rule itself, worked on its own.
    const FrameVec2 p = UiPlacementContainerPlace(8 | 4, 100, 80, 20, 10);
    EXPECT_EQ(p.x, 80);
    EXPECT_EQ(p.y, 0);
}

TEST_F(UiFrameQueueTest, AMoveThatChangesTheAnchorLaysOutOnce) {
    const uint32_t container = FrameCreate(m_parent, 0, 50, UiPlacementContainerProc, nullptr, nullptr);
    // The label is needed by the count below, which looks for trace lines that start with "box".
    FrTestState::s_names[container] = "box";
    UiPlacementContainerAddItem(container, 0, 3, FrClassProc<1>, nullptr);
    FrameSubclass(container, FrClassProc<2>, 0); // traces the container's messages
    FrameMove(container, FrameVec2{0, 0}, FrameVec2{100, 80});
    for (int i = 0; i < 3; ++i)
        Pass();
    // Counts the container's layout messages since the last call, then clears the trace so that
    // each step is counted on its own.
    auto layouts = [] {
        unsigned n = 0;
        for (const std::string& line : Trace())
            n += line == "box.C2:51";
        Trace().clear();
        return n;
    };
    // Throws away the layouts caused by creating and first placing the container.
    layouts();
    struct Step {
        FrameVec2 pos;
        unsigned layouts;
    };
    // Every move lays the container out (the frame system's size message); a move that
    // changes the anchor once more, for the new anchor, and then it settles.
    for (const Step& s : {Step{{10, 0}, 1}, Step{{300, 0}, 2}, Step{{290, 0}, 1}, Step{{150, 110}, 2}}) {
        SCOPED_TRACE(std::to_string(s.pos.x) + "," + std::to_string(s.pos.y));
        FrameSetPos(container, s.pos);
        for (int i = 0; i < 3; ++i)
            Pass();
        EXPECT_EQ(layouts(), s.layouts);
    }
}

// ---- the frame queue ---------------------------------------------------------------------------

TEST_F(UiFrameQueueTest, EqualPrioritiesShowTheFrameQueuedFirstWhicheverQueueHoldsIt) {
    const uint32_t a = Queue(1), b = Queue(1);
    // The frames are queued in turn into both queues. Emptying one queue before the other would
    // give a1, a2, b1, b2, so the expected order shows that the age of a frame counts across
    // queues.
    const uint32_t a1 = Notice(a, "a1");
    const uint32_t b1 = Notice(b, "b1");
    const uint32_t a2 = Notice(a, "a2");
    const uint32_t b2 = Notice(b, "b2");
    EXPECT_EQ(Active(), "a1");
    EXPECT_EQ(Shown({a1, b1, a2, b2}), "a1") << "one frame at a time";
    std::vector<std::string> order = {Active()};
    // Three dismissals bring up the other three frames; the fourth, after the loop, leaves nothing
    // active.
    for (int i = 0; i < 3; ++i) {
        FrameNotifyParent(UiFrameQueueGetActive(), UI_FRAME_QUEUE_NOTIFY_DISMISSED, nullptr, nullptr);
        order.push_back(Active());
        EXPECT_EQ(Shown({a1, b1, a2, b2}), Active());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
    FrameNotifyParent(b2, UI_FRAME_QUEUE_NOTIFY_DISMISSED, nullptr, nullptr);
    EXPECT_EQ(Active(), "-");
}

TEST_F(UiFrameQueueTest, AHigherPriorityFrameWaitsForTheShownOne) {
    const uint32_t low = Queue(0), high = Queue(5);
    const uint32_t l1 = Notice(low, "l1");
    const uint32_t l2 = Notice(low, "l2");
    // h1 has the higher priority but does not push out l1: priority is weighed when the place
    // becomes free.
    const uint32_t h1 = Notice(high, "h1");
    EXPECT_EQ(Active(), "l1");
    EXPECT_EQ(Shown({l1, l2, h1}), "l1");
    FrameNotifyParent(l1, UI_FRAME_QUEUE_NOTIFY_DISMISSED, nullptr, nullptr);
    EXPECT_EQ(Active(), "h1") << "the higher priority goes before the older l2";
    FrameNotifyParent(h1, UI_FRAME_QUEUE_NOTIFY_DISMISSED, nullptr, nullptr);
    EXPECT_EQ(Active(), "l2");
    // l1 gets 72 when l2 joins its own queue and nothing when h1 joins the other. There is no 71,
    // so a dismissed frame is not asked whether it may hide.
    EXPECT_EQ(m_told, (std::vector<std::string>{"l1:70", "l1:72", "h1:70", "l2:70"}))
        << "the active frame hears of a sibling queued behind it, not of other queues' frames";
}

TEST_F(UiFrameQueueTest, WithdrawAsksTheChildAndHidesOnlyOnYes) {
    struct Case {
        uint32_t answer;
        std::string shown;
        std::vector<uint32_t> broadcasts;
    };
    // On yes, w1 hides and w2 shows, which broadcasts 0 and then 1. On no, w1 stays visible beside
    // w2 and the one broadcast is w2's 1; w1 has still lost its place as the active frame.
    for (const Case& c : {Case{1, "w2", {0, 1}}, Case{0, "w1,w2", {1}}}) {
        SCOPED_TRACE(c.answer);
        const uint32_t q = Queue(0);
        const uint32_t w1 = Notice(q, "w1"), w2 = Notice(q, "w2");
        // Showing w1 has already sent a broadcast and a message. Both records are emptied so that
        // the checks see the withdrawal alone.
        Broadcasts();
        m_told.clear();
        m_hideAnswer = c.answer;
        UiFrameQueueWithdraw(q, FrameGetCode(w1));
        EXPECT_EQ(m_told.front(), "w1:71");
        EXPECT_EQ(Active(), "w2") << "the withdrawn active frame hands on";
        EXPECT_EQ(Shown({w1, w2}), c.shown);
        EXPECT_EQ(Broadcasts(), c.broadcasts);
        EXPECT_TRUE(FrameIsValid(w1));
        // A hidden child is simply destroyed.
        const uint32_t w3 = Notice(q, "w3");
        UiFrameQueueWithdraw(q, FrameGetCode(w3));
        EXPECT_FALSE(FrameIsValid(w3));
        // Destroying the queue takes the active w2 with it, so the next row starts with nothing
        // shown.
        FrameDestroy(q);
        EXPECT_EQ(Active(), "-");
    }
}

TEST_F(UiFrameQueueTest, ChildNotificationsByTable) {
    struct Case {
        const char* what;
        uint32_t notify;
        std::string active, shown;
        bool firstQueued;
        std::vector<uint32_t> broadcasts;
    };
    // The hidden row is the odd one: n1 stays active and queued while invisible, so it still holds
    // back n2 and nothing is shown. After a leave it is the reverse: n1 is out of the line yet
    // visible, and n2 shows beside it.
    const Case cases[] = {
        {"destroyed", FRAME_NOTIFY_DESTROY, "n2", "n2", false, {0, 1}},
        {"dismissed", UI_FRAME_QUEUE_NOTIFY_DISMISSED, "n2", "n2", false, {0, 1}},
        {"leaves the line, stays shown", UI_FRAME_QUEUE_NOTIFY_LEAVE, "n2", "n1,n2", false, {1}},
        {"hidden", UI_FRAME_QUEUE_NOTIFY_HIDDEN, "n1", "-", true, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t q = Queue(0);
        const uint32_t n1 = Notice(q, "n1"), n2 = Notice(q, "n2");
        Broadcasts();
        // This row destroys n1 for real instead of sending the notification by hand.
        if (c.notify == FRAME_NOTIFY_DESTROY)
            FrameDestroy(n1);
        else
            FrameNotifyParent(n1, c.notify, nullptr, nullptr);
        EXPECT_EQ(Active(), c.active);
        EXPECT_EQ(Shown({n1, n2}), c.shown);
        EXPECT_EQ(Broadcasts(), c.broadcasts);
        if (FrameIsValid(n1)) {
            // A queued child carries its queue number in its user value, and
            // FRAME_QUEUE_NOT_QUEUED once it is out of the line. The destroyed row has no frame
            // left to ask.
            EXPECT_EQ(FrameGetUserValue(n1) != FRAME_QUEUE_NOT_QUEUED, c.firstQueued);
        }
        FrameDestroy(q);
    }
}

TEST_F(UiFrameQueueTest, ARequeuedChildShowsAgainAndTheQuestionsAreAnswered) {
    const uint32_t q = Queue(0);
    const uint32_t n1 = Notice(q, "n1"), n2 = Notice(q, "n2");
    // Starts at neither 0 nor 1, so the first expected 0 must have been written by the queue.
    uint32_t answer = 7;
    FrameNotifyParent(n2, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, nullptr, &answer);
    EXPECT_EQ(answer, 0u);
    FrameNotifyParent(n1, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, nullptr, &answer);
    EXPECT_EQ(answer, 1u);
    FrameNotifyParent(n1, UI_FRAME_QUEUE_NOTIFY_IS_SIBLING_QUEUED, nullptr, &answer);
    EXPECT_EQ(answer, 1u) << "n2 waits behind n1";
    // The answer covers frames waiting behind the asker; n1, active ahead of n2, does not count.
    FrameNotifyParent(n2, UI_FRAME_QUEUE_NOTIFY_IS_SIBLING_QUEUED, nullptr, &answer);
    EXPECT_EQ(answer, 0u);

    FrameNotifyParent(n1, UI_FRAME_QUEUE_NOTIFY_DISMISSED, nullptr, nullptr);
    EXPECT_EQ(Active(), "n2");
    // A dismissed child still exists, hidden and out of the line, so it can be queued again.
    FrameNotifyParent(n1, UI_FRAME_QUEUE_NOTIFY_REQUEUE, nullptr, nullptr);
    EXPECT_NE(FrameGetUserValue(n1), FRAME_QUEUE_NOT_QUEUED);
    EXPECT_EQ(Active(), "n2") << "it waits while n2 shows";
    FrameNotifyParent(n2, UI_FRAME_QUEUE_NOTIFY_DISMISSED, nullptr, nullptr);
    EXPECT_EQ(Active(), "n1");
    // With nothing active a requeued child shows at once.
    FrameNotifyParent(n1, UI_FRAME_QUEUE_NOTIFY_DISMISSED, nullptr, nullptr);
    EXPECT_EQ(Active(), "-");
    FrameNotifyParent(n2, UI_FRAME_QUEUE_NOTIFY_REQUEUE, nullptr, nullptr);
    EXPECT_EQ(Active(), "n2");
}

TEST_F(UiFrameQueueTest, AQueueWithStyle0x1000GoesWithItsLastChild) {
    const uint32_t keep = Queue(0), self = Queue(0, FRAME_QUEUE_STYLE_SELF_DESTROY);
    // k1 is queued first and stays active, so s1 and s2 are destroyed while still waiting. The
    // queue goes with its last child whether or not that child was ever shown.
    const uint32_t k1 = Notice(keep, "k1");
    const uint32_t s1 = Notice(self, "s1"), s2 = Notice(self, "s2");
    FrameDestroy(s1);
    EXPECT_TRUE(FrameIsValid(self)) << "s2 remains";
    FrameDestroy(s2);
    EXPECT_FALSE(FrameIsValid(self));
    FrameDestroy(k1);
    EXPECT_TRUE(FrameIsValid(keep));
    // A new queue after the others went still works.
    const uint32_t again = Queue(3);
    Notice(again, "x1");
    // keep still exists but is empty, so it does not hold back the new queue's frame.
    EXPECT_EQ(Active(), "x1");
}

TEST_F(UiFrameQueueTest, TheEnqueueCounterWrapsPastMinusOne) {
    const uint32_t q = Queue(0);
    // n1 takes 0xFFFFFFFE, then 0xFFFFFFFF is skipped and n2 gets 0.
    UiFrameQueueSetEnqueueCountForTests(0xFFFFFFFE);
    const uint32_t n1 = Notice(q, "n1"), n2 = Notice(q, "n2"), n3 = Notice(q, "n3");
    EXPECT_EQ(FrameGetUserValue(n1), 0xFFFFFFFEu);
    EXPECT_EQ(FrameGetUserValue(n2), 0u);
    EXPECT_EQ(FrameGetUserValue(n3), 1u);
}

TEST_F(UiFrameQueueTest, TheQueueClearsAndFindsItsChildren) {
    const uint32_t q = Queue(0);
    const uint32_t n1 = Notice(q, "n1");
    uint32_t found = 0;
    // The code itself travels in the message pointer, cast to a pointer; it is not the address of
    // a code.
    FrameSendMessage(q, UI_FRAME_QUEUE_MSG_GET, (void*)(intptr_t)FrameGetCode(n1), &found);
    EXPECT_EQ(found, n1);
    Notice(q, "n2");
    FrameSendMessage(q, UI_FRAME_QUEUE_MSG_CLEAR, nullptr, nullptr);
    // Both children are gone, the active n1 and the waiting n2; clearing does not leave n2 as the
    // next frame shown.
    EXPECT_FALSE(FrameGetRelative(q, FRAME_REL_FIRST, 0));
    EXPECT_EQ(Active(), "-");
}

TEST_F(UiFrameQueueTest, MisuseIsReported) {
    const uint32_t q = Queue(0);
    const uint32_t n1 = Notice(q, "n1");
    EXPECT_ASSERT_DEATH(FrameNotifyParent(n1, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, nullptr, nullptr), "isActive");
    EXPECT_ASSERT_DEATH(FrameNotifyParent(n1, UI_FRAME_QUEUE_NOTIFY_IS_SIBLING_QUEUED, nullptr, nullptr),
                        "isSiblingEnqueued");
    EXPECT_ASSERT_DEATH(FrameSendMessage(q, UI_FRAME_QUEUE_MSG_GET, nullptr, nullptr), "childFrame");
    const uint32_t box = FrameCreate(m_parent, 0, 60, UiPlacementContainerProc, nullptr, nullptr);
    EXPECT_ASSERT_DEATH(FrameSendMessage(box, UI_PLACEMENT_MSG_GET, nullptr, nullptr), "itemFrame");
    // A frame that never was a queue going away through the queue's class.
    const FrameMsgHdr hdr = {box, FRAME_MSG_DESTROY, nullptr, 0, 0, 0};
    // The procedure is called directly because a message sent to box would go to the container's
    // class instead. box has no entry among the queues, so the search runs to its end and trips
    // the check.
    EXPECT_ASSERT_DEATH(UiFrameQueueProc(&hdr, nullptr, nullptr), "ptr != term");
}

} // namespace UiFrameQueueTestLocal
