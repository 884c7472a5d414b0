// Frame messages: chain building and its order, the registry, dispatch and the
// default procedure, class replacement, notifications, subscriptions and broadcasts.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include <algorithm>

namespace FrMsgTestLocal {

namespace {

using Lines = std::vector<std::string>;

// Builds one expected trace line, so Entry(f, 2, 9) is the frame's name followed by ".C2:9". Tests
// use it for frames created without a name, whose id is known only at run time. Messages that
// concern a class and no frame are traced with "-" in place of the name.
std::string Entry(uint32_t frameId, int n, uint32_t msgId) {
    return FrTestState::Name(frameId) + ".C" + std::to_string(n) + ":" + std::to_string(msgId);
}

} // namespace

// ---- chains --------------------------------------------------------------------------------------------

// Class 0 stands for a control, 1 for its base, 2 for the default control procedure.
class FrChainTest : public FrameTest {
protected:
    // The base class's SetUp has to run first, because the links set here configure the class
    // table that the fixture prepares.
    void SetUp() override {
        FrameTest::SetUp();
        // The links give the chain 0 -> 1 -> 2. A frame made with class 0 therefore gets three
        // classes, which the exact traces below rely on.
        Class(0).base = FrClassProc<1>;
        Class(1).base = FrClassProc<2>;
        // These tests compare whole traces, including registry messages 4, 5 and 6, so no message
        // id may stay on the ignore list.
        FrTestState::s_ignored.clear();
    }
};

TEST_F(FrChainTest, ClassesAreAskedDerivedFirstAndCreatedBaseFirst) {
    int param = 0;
    std::vector<void*> createParams;
    // For the create message, msg points to a pointer holding the create param. Class 2 sits at
    // the far end of the chain, so seeing &param here shows that the value came through classes 0
    // and 1 unchanged.
    Class(2).on = [&](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_CREATE) {
            createParams.push_back(*(void**)msg);
            EXPECT_EQ(hdr->reserved, 0u);
            // The create header comes without the dispatchable bit, while an ordinary message does
            // carry it, as the class flags test below sees.
            EXPECT_FALSE(hdr->flags & CLASS_FLAG_DISPATCHABLE);
        }
        // The default procedure hands an ordinary message on to the next class. Create is
        // delivered to each class separately, so calling it here adds no second create to the
        // trace.
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t f = FrameCreate(0, 0, 0, FrClassProc<0>, &param, nullptr);
    // Each class gets 5 and then 4 before the next one is asked, from derived to base. Creation
    // (9) then runs the other way, 2, 1, 0, so a derived class finds its bases ready. Messages 47
    // and 10 follow once all three exist, derived first again.
    const Lines expected = {"-.C0:5",        "-.C0:4",        "-.C1:5",        "-.C1:4",        "-.C2:5",
                            "-.C2:4",        Entry(f, 2, 9),  Entry(f, 1, 9),  Entry(f, 0, 9),  Entry(f, 0, 47),
                            Entry(f, 1, 47), Entry(f, 2, 47), Entry(f, 0, 10), Entry(f, 1, 10), Entry(f, 2, 10)};
    EXPECT_EQ(Lines(FrTestState::s_trace), expected);
    EXPECT_EQ(createParams, std::vector<void*>{&param}) << "the base answer is preset to the createParam";

    // The registry remembers the procedures: a second frame asks again but registers none.
    FrTestState::s_trace.clear();
    const uint32_t g = Make<0>("g");
    EXPECT_EQ(std::count(FrTestState::s_trace.begin(), FrTestState::s_trace.end(), "-.C0:5"), 0);
    EXPECT_TRUE(FrameHasClass(g, FrClassProc<2>));
    EXPECT_FALSE(FrameHasClass(g, FrClassProc<3>));
}

TEST_F(FrChainTest, ASendInsideABaseCreateSkipsTheDerivedClasses) {
    // When class 1 gets its create, class 2 is already created and class 0 is not. The frame can
    // already be addressed by its id, so the send reaches classes 1 and 2 and has to pass over 0.
    Class(1).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            FrameSendMessage(hdr->frameId, 100, nullptr, nullptr);
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t f = FrameCreate(0, 0, 0, FrClassProc<0>, nullptr, nullptr); // unnamed: traced by its id
    const Lines& t = FrTestState::s_trace;
    EXPECT_NE(std::find(t.begin(), t.end(), Entry(f, 1, 100)), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), Entry(f, 2, 100)), t.end());
    EXPECT_EQ(std::find(t.begin(), t.end(), Entry(f, 0, 100)), t.end());
}

TEST_F(FrChainTest, DestructionIsDerivedFirstAndTheLastFrameUnregistersEveryClass) {
    const uint32_t f = Make<0>("f");
    FrTestState::s_trace.clear();
    FrameDestroy(f);
    // Message 47 travels the whole chain before the first 11 is sent, so all three classes are
    // still alive when they hear it. The destroy messages then run 0, 1, 2, the reverse of
    // creation, and a derived class can still use its bases while it cleans up.
    EXPECT_EQ(Lines(FrTestState::s_trace), (Lines{"f.C0:47", "f.C1:47", "f.C2:47", "f.C0:11", "f.C1:11", "f.C2:11"}));

    // The root is the last frame: message 6 from the highest registry index (the
    // highest procedure address) down.
    FrTestState::s_trace.clear();
    FrameShutdown();
    // The linker decides the procedure addresses, so the order can't be written down as a
    // constant. It is computed by pairing each address with its class number.
    std::vector<std::pair<uintptr_t, int>> procs = {
        {(uintptr_t)FrClassProc<0>, 0}, {(uintptr_t)FrClassProc<1>, 1}, {(uintptr_t)FrClassProc<2>, 2}};
    // Sorting through reverse iterators leaves the pairs in descending address order, the order
    // expected for message 6.
    std::sort(procs.rbegin(), procs.rend());
    Lines expected;
    for (auto& p : procs)
        expected.push_back("-.C" + std::to_string(p.second) + ":6");
    EXPECT_EQ(Lines(FrTestState::s_trace), expected);
    EXPECT_EQ(FrameGetLiveCount(), 0u);
}

TEST_F(FrChainTest, MisbuiltChainsAreReported) {
    Class(1).baseFlags = CLASS_FLAG_DISPATCHABLE;
    // The failing call runs in a death test, so no half-built frame is left behind in this
    // process. The class settings are made outside the macro and persist, so each one is put back
    // before the next case.
    EXPECT_ASSERT_DEATH(Make<0>("f"), "!(baseFlags & CLASS_FLAG_DISPATCHABLE)");
    Class(1).baseFlags = 0;
    // A class naming itself as its base would make the chain endless.
    Class(1).base = FrClassProc<1>;
    EXPECT_ASSERT_DEATH(Make<0>("f"), "baseProc != proc");
    Class(1).base = FrClassProc<2>;
    const uint32_t f = Make<0>("f");
    // The chain holds indices 0 to 2, so only index 2 may be removed. Taking out 1 would shift the
    // indices that callers hold.
    EXPECT_ASSERT_DEATH(FrameUnsubclass(f, 1), "index == m_classes.Count() - 1");
}

TEST_F(FrChainTest, ASubclassIsCreatedWithoutParamAndAnswersFirst) {
    const uint32_t f = Make<0>("f");
    // Starts as a non-null marker, so that nullptr afterwards proves the create handler ran and
    // was given no param.
    void* createParam = (void*)1;
    Class(3).on = [&](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            createParam = *(void**)msg;
        return FrameDefProc(hdr, msg, result);
    };
    FrTestState::s_trace.clear();
    // The three existing classes hold indices 0 to 2, so the new one is added at 3, and that index
    // is the return value.
    EXPECT_EQ(FrameSubclass(f, FrClassProc<3>, 0x5), 3u);
    EXPECT_EQ(createParam, nullptr);
    FrameSendMessage(f, 100, nullptr, nullptr);
    // The new class is registered (5) but not asked for a base (no 4), and it alone gets a create.
    // From then on it stands in front of class 0.
    EXPECT_EQ(Lines(FrTestState::s_trace), (Lines{"-.C3:5", "f.C3:9", "f.C3:100", "f.C0:100", "f.C1:100", "f.C2:100"}));
}

TEST_F(FrChainTest, AClassThatSubclassesItsFrameDuringCreateMakesTheSubclassOnce) {
    int creates = 0;
    // The subclass is added while the chain is still being created, with class 0 yet to come. The
    // creation pass must not treat the new entry as one of its own still waiting for a create.
    Class(1).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            FrameSubclass(hdr->frameId, FrClassProc<3>, 0);
        return FrameDefProc(hdr, msg, result);
    };
    Class(3).on = [&](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            ++creates;
        return FrameDefProc(hdr, msg, result);
    };
    int param = 0;
    const uint32_t f = FrameCreate(0, 0, 0, FrClassProc<0>, &param, nullptr);
    EXPECT_EQ(creates, 1) << "created by the subclassing, not again by the chain";
    EXPECT_TRUE(FrameHasClass(f, FrClassProc<3>));
    FrTestState::s_trace.clear();
    FrameSendMessage(f, 100, nullptr, nullptr);
    // Class 3 answers ahead of class 0 although it was attached before class 0 got its create.
    // Position in the chain counts here, not time of creation.
    EXPECT_EQ(Lines(FrTestState::s_trace), (Lines{Entry(f, 3, 100), Entry(f, 0, 100), Entry(f, 1, 100), Entry(f, 2, 100)}));
}

TEST_F(FrChainTest, ANullClassLeavesADeadEntryThatEveryPathSkips) {
    const uint32_t f = Make<0>("f");
    FrameSubclass(f, FrClassProc<3>, 0);
    FrTestState::s_trace.clear();
    // The entry is emptied but not removed, so index 3 still means the subclass in the calls
    // below.
    FrameSetClassProc(f, 1, nullptr, 0); // class 1 goes
    FrameSendMessage(f, 100, nullptr, nullptr);
    FrameSetClassProc(f, 3, nullptr, 0); // the most derived goes: dispatch skips it
    FrameSendMessage(f, 101, nullptr, nullptr);
    // The entry is already dead, so removing it sends nothing: the expected trace has f.C3:11
    // once, from the replacement above, and no line after the 101s.
    FrameUnsubclass(f, 3);
    EXPECT_EQ(Lines(FrTestState::s_trace),
              (Lines{"f.C1:11", "f.C3:100", "f.C0:100", "f.C2:100", "f.C3:11", "f.C0:101", "f.C2:101"}));
    EXPECT_FALSE(FrameHasClass(f, FrClassProc<1>));
}

TEST_F(FrChainTest, TheDefaultProcedureOfADeadFrameDoesNothing) {
    const uint32_t f = Make<0>("f");
    FrameDestroy(f);
    FrTestState::s_trace.clear();
    void* slot = nullptr;
    // The header is built by hand because a dispatch would no longer reach the destroyed frame. It
    // imitates a class that destroys its own frame in a handler and then still calls the default
    // procedure.
    const FrameMsgHdr hdr = {f, 100, &slot, 0, 0, 2};
    EXPECT_EQ(FrameDefProc(&hdr, nullptr, nullptr), 0);
    EXPECT_TRUE(FrTestState::s_trace.empty());
}

TEST_F(FrChainTest, ClassFlagsChangeButNeverTheDispatchableBit) {
    const uint32_t f = Make<0>("f");
    uint32_t seen = 0;
    Class(0).on = [&](const FrameMsgHdr* hdr, void* msg, void* result) {
        seen = hdr->flags;
        return 0;
    };
    FrameSetClassFlags(f, FrClassProc<0>, 0x30, 0);
    // The third argument is the set mask and the fourth the clear mask: 0x30 with 0x1 set and 0x10
    // cleared gives 0x21. The dispatchable bit belongs to the frame system and stays on
    // throughout.
    FrameSetClassFlags(f, FrClassProc<0>, 0x1, 0x10);
    FrameSendMessage(f, 100, nullptr, nullptr);
    EXPECT_EQ(seen, 0x21u | CLASS_FLAG_DISPATCHABLE);
    EXPECT_ASSERT_DEATH(FrameSetClassFlags(f, FrClassProc<0>, CLASS_FLAG_DISPATCHABLE, 0),
                        "!(set & CLASS_FLAG_DISPATCHABLE)");
}

// ---- replacing a class that keeps a record -------------------------------------------------------------

TEST_F(FrameTest, AReplacedClassIsDestroyedBeforeItsSlotIsChecked) {
    // Class 1 is a skin that keeps a record in its slot; whether it frees it at its
    // destroy message decides whether the replacement is clean.
    bool clears = true;
    for (bool clearing : {true, false}) {
        clears = clearing;
        // The handler captures clears by reference and reads it when the destroy message arrives,
        // so a later change also affects a frame that already exists. hdr->param is the address of
        // this class's slot, which the class must set back to null itself.
        Class(1).on = [&clears](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_CREATE)
                *hdr->param = new int(1);
            if (hdr->msgId == FRAME_MSG_DESTROY && clears) {
                delete (int*)*hdr->param;
                *hdr->param = nullptr;
            }
            return FrameDefProc(hdr, msg, result);
        };
        const uint32_t f = Make<0>("f");
        const unsigned skin = FrameSubclass(f, FrClassProc<1>, 0);
        if (clears) {
            AssertCapture capture;
            FrTestState::s_trace.clear();
            FrameSetClassProc(f, skin, FrClassProc<2>, 0);
            EXPECT_TRUE(capture.Reports().empty());
            // The old class gets its destroy before the new one gets its create. The slot check
            // falls after that destroy, and the new class then starts with an empty slot.
            EXPECT_EQ(Lines(FrTestState::s_trace), (Lines{"f.C1:11", "f.C2:9"}));
        } else {
            // The replacement, and the destroy message it sends, happen in the death test's
            // process. In this process the frame still has class 1 with its record.
            EXPECT_ASSERT_DEATH(FrameSetClassProc(f, skin, FrClassProc<2>, 0), "!m_classes[index].param");
            // With the flag back on, the FrameDestroy below makes the handler delete the int and
            // empty the slot.
            clears = true; // this process's frame goes cleanly
        }
        FrameDestroy(f);
    }
}

// ---- messages ------------------------------------------------------------------------------------------

TEST_F(FrameTest, SystemIdsAreRefusedToCallers) {
    const uint32_t f = Make<0>("f");
    EXPECT_ASSERT_DEATH(FrameSendMessage(f, 69, nullptr, nullptr), "msgId >= FRAME_MSG_EX");
    EXPECT_ASSERT_DEATH(FrameBroadcastMessage(69, nullptr, nullptr), "msgId >= FRAME_MSG_EX");
    // Id 70 is itself allowed, so the call gets past the id check and stops at the null text.
    EXPECT_ASSERT_DEATH(FrameSendTextMessage(f, 70, nullptr, 0, nullptr, 0, 0, 0, nullptr, nullptr), "text");
    // Create and destroy are refused even by the internal dispatch, because they go to one class
    // at a time and must not travel down the chain.
    EXPECT_ASSERT_DEATH(FrameDispatch(Frame::FromId(f), FRAME_MSG_CREATE, nullptr, nullptr),
                        "msgId != FRAME_MSG_CREATE");
    EXPECT_ASSERT_DEATH(FrameDispatch(Frame::FromId(f), FRAME_MSG_DESTROY, nullptr, nullptr),
                        "msgId != FRAME_MSG_DESTROY");
    EXPECT_ASSERT_DEATH(FrameNotifyParent(f, 5, nullptr, nullptr), "notifyId >= FRAME_NOTIFY_EX");

    // The frame system's own broadcasts below 70 pass.
    for (uint32_t id : {13u, 14u, 60u, 61u, 62u, 63u, 64u, 65u, 66u, 67u, 68u, 69u})
        FrameSubscribe(f, id);
    Trace().clear();
    // The internal broadcast takes ids that FrameBroadcastMessage refuses, such as 69 above.
    for (uint32_t id : {13u, 14u, 60u, 69u})
        FrameBroadcastInternal(id, nullptr, nullptr);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"f.C0:13", "f.C0:14", "f.C0:60", "f.C0:69"}));
}

TEST_F(FrameTest, TextMessagesCarryTheLayoutRecord) {
    const uint32_t f = Make<0>("f");
    FrameMsgText got = {};
    Class(0).on = [&](const FrameMsgHdr* hdr, void* msg, void*) {
        if (hdr->msgId == 90)
            got = *(const FrameMsgText*)msg;
        return 7;
    };
    const float rect[4] = {1, 2, 3, 4};
    // The handler's return value 7 comes back through the send unchanged, and the loose arguments
    // arrive gathered in one record.
    EXPECT_EQ(FrameSendTextMessage(f, 90, u"hi", 2, rect, 5, 6, 8, nullptr, nullptr), 7);
    EXPECT_EQ(std::u16string(got.text), u"hi");
    EXPECT_EQ(got.rect[3], 4.0f);
    EXPECT_EQ(got.layoutFlags, 5u);
    EXPECT_EQ(got.extra, 8u);
}

TEST_F(FrameTest, NotificationsGoToTheChildThenItsParent) {
    const uint32_t parent = Make<1>("P");
    const uint32_t child = Make<0>("C", parent, 0, nullptr, 4);
    FrameMsgNotify atParent = {};
    int data = 0, param = 0;
    bool handle = false;
    // The child claims a notification by writing a nonzero value to result. Its return value is 0
    // in both cases and plays no part.
    Class(0).on = [&](const FrameMsgHdr* hdr, void*, void* result) {
        if (hdr->msgId == FRAME_MSG_NOTIFY_SELF && handle)
            *(uint32_t*)result = 1;
        return 0;
    };
    Class(1).on = [&](const FrameMsgHdr* hdr, void* msg, void*) {
        if (hdr->msgId == FRAME_MSG_NOTIFY)
            atParent = *(const FrameMsgNotify*)msg;
        return 0;
    };
    Trace().clear();
    FrameNotifyParent(child, 9, &data, &param);
    // The child hears 47 first. It leaves result alone, so the parent gets 46 with the child's id,
    // its code 4 and both pointers as they were passed.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"C.C0:47", "P.C1:46"}));
    EXPECT_EQ(atParent.childId, child);
    EXPECT_EQ(atParent.childCode, 4);
    EXPECT_EQ(atParent.notifyId, 9u);
    EXPECT_EQ(atParent.notifyData, &data);
    EXPECT_EQ(atParent.notifyParam, &param);

    handle = true;
    Trace().clear();
    FrameNotifyParent(child, 9, nullptr, nullptr);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"C.C0:47"})) << "handled by the child itself";

    // A child of the root: the root has no classes, so the notification ends with the child.
    handle = false;
    const uint32_t top = Make<0>("T");
    Trace().clear();
    FrameNotifyParent(top, 9, nullptr, nullptr);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"T.C0:47"}));
}

// ---- broadcasts -----------------------------------------------------------------------------------------

TEST_F(FrameTest, SubscribersRunInSubscriptionOrderOncePerFrame) {
    const uint32_t a = Make<0>("a"), b = Make<0>("b"), c = Make<0>("c");
    // Frame a subscribes twice and keeps its first place, so the order is c, a, b and a runs once.
    for (uint32_t f : {c, a, b, a})
        FrameSubscribe(f, 500);
    Trace().clear();
    FrameBroadcastMessage(500, nullptr, nullptr);
    FrameBroadcastMessage(501, nullptr, nullptr); // nobody's
    EXPECT_EQ(Trace(), (std::vector<std::string>{"c.C0:500", "a.C0:500", "b.C0:500"}));
    // One call is enough although a subscribed twice, since the repeat added no second entry.
    FrameUnsubscribe(a, 500);
    Trace().clear();
    FrameBroadcastMessage(500, nullptr, nullptr);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"c.C0:500", "b.C0:500"}));
}

TEST_F(FrameTest, ABroadcastSkipsTheDestroyedAndLeavesTheNewlySubscribedForLater) {
    const uint32_t a = Make<0>("a");
    const uint32_t b = Make<1>("b");
    const uint32_t c = Make<1>("c");
    const uint32_t d = Make<1>("d");
    for (uint32_t f : {a, b, c})
        FrameSubscribe(f, 500);
    // Only a has class 0, so this handler runs once per broadcast. It changes the subscriber list
    // while the broadcast is still walking it, removing the next frame in line and adding a new
    // one at the end.
    Class(0).on = [&](const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == 500) {
            FrameDestroy(b);
            FrameSubscribe(d, 500);
        }
        return 0;
    };
    Trace().clear();
    FrameBroadcastMessage(500, nullptr, nullptr);
    // The 47 and 11 for b come from its destruction inside a's handler. It gets no 500 although it
    // was subscribed when the broadcast began, c is still reached after the gap, and d is left
    // out.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"a.C0:500", "b.C1:47", "b.C1:11", "c.C1:500"}));
    // Without this the next broadcast would run the handler again and try to destroy b a second
    // time.
    Class(0).on = nullptr;
    Trace().clear();
    FrameBroadcastMessage(500, nullptr, nullptr);
    EXPECT_NE(std::find(Trace().begin(), Trace().end(), "d.C1:500"), Trace().end()) << "the next broadcast has it";

    // A destroyed frame takes every subscription with it.
    FrameSubscribe(c, 600);
    FrameDestroy(c);
    Trace().clear();
    FrameBroadcastMessage(500, nullptr, nullptr);
    FrameBroadcastMessage(600, nullptr, nullptr);
    EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "c.C1:500"), 0);
    EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "c.C1:600"), 0);
}

TEST_F(FrameTest, EveryFrameGetsTheSameRecordAndResult) {
    const uint32_t a = Make<0>("a"), b = Make<0>("b");
    FrameSubscribe(a, 700);
    FrameSubscribe(b, 700);
    std::vector<std::pair<const void*, void*>> seen;
    Class(0).on = [&](const FrameMsgHdr*, void* msg, void* result) {
        seen.push_back({msg, result});
        return 0;
    };
    int record = 0, result = 0;
    FrameBroadcastMessage(700, &record, &result);
    // The addresses are compared, not the contents. Since both frames get the same result pointer,
    // a later subscriber sees what an earlier one wrote there.
    EXPECT_EQ(seen, (std::vector<std::pair<const void*, void*>>{{&record, &result}, {&record, &result}}));
}

} // namespace FrMsgTestLocal
