// Frame records: ids and their release, creation and destruction order, closing,
// the state queries, and a destroy that meets a child still being created.
#include "Tests/Engine/Frame/FrTestFixture.h"

namespace FrApiTestLocal {

namespace {

// The trace entries of one message id.
std::vector<std::string> Only(uint32_t msgId) {
    std::vector<std::string> out;
    // The colon keeps a short id from matching the tail of a longer one: ":1" does not match
    // "P.C0:11", whose last two characters are "11", while ":11" does.
    const std::string suffix = ":" + std::to_string(msgId);
    // Walks the trace in order, so the result can be compared with an expected sequence of
    // messages. The size test comes first because the subtraction in the compare would wrap for an
    // entry shorter than the suffix.
    for (const std::string& entry : FrTestState::s_trace)
        if (entry.size() > suffix.size() && entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(entry);
    return out;
}

} // namespace

// ---- ids -------------------------------------------------------------------------------------------

TEST_F(FrameTest, TheRootIsIdOneAndZeroNamesNoFrame) {
    // An assertion that ends the test here, since the next line dereferences the root.
    ASSERT_TRUE(FrameGetRoot());
    EXPECT_EQ(FrameGetRoot()->msg.m_id, 1u);
    EXPECT_TRUE(FrameIsValid(1));
    EXPECT_FALSE(FrameIsValid(0));
    EXPECT_FALSE(FrameIsValid(0xFFFFFFFF));
}

TEST_F(FrameTest, IdsOfTheDeadComeBackOnlyAfterAPositiveFrameTime) {
    const uint32_t a = Make<0>("a");
    const uint32_t b = Make<0>("b");
    FrameDestroy(a);
    FrameDestroy(b);
    EXPECT_FALSE(FrameIsValid(a));
    // No tick has passed since the two destroys, so both freed ids are still held back and a new
    // one must be handed out.
    const uint32_t fresh = Make<0>("fresh");
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    EXPECT_FALSE(FrameIsValid(a)) << "a stale id names no new frame within the frame";

    // A positive frame time releases the held ids. Reuse is last in, first out: a was freed before
    // b, so b returns first.
    Tick(16);
    EXPECT_EQ(Make<0>("c"), b) << "the most recently freed first";
    EXPECT_EQ(Make<0>("d"), a);
}

TEST_F(FrameTest, AFrameTimeThatSmoothsToZeroReleasesNothing) {
    // 16-ms frames, then 0-ms frames until the smoothed time (the Part's formula,
    // followed here by hand) is no longer positive.
    float average = 0.03f, carry = 0;
    // Advances the local copy of the smoothing state and the real clock together. Each tick in
    // this test must go through here, or the prediction drifts from the engine. The first 16-ms
    // step moves average from 0.03 to 0.02825, returns 0.02825 since carry is still 0, and leaves
    // carry at 0.016 - 0.02825 = -0.01225.
    auto step = [&](uint32_t ms) {
        const float raw = (float)ms / 1000.0f;
        average += (raw - average) * 0.125f;
        const float smoothed = average + carry * 0.125f;
        // Carry sums how far real time is ahead of the smoothed time. It goes negative here, which
        // is what can later pull the smoothed time to zero or below.
        carry += raw - smoothed;
        Tick(ms);
        return smoothed;
    };
    for (int i = 0; i < 10; ++i)
        step(16);
    const uint32_t dead = Make<0>("dead");
    FrameDestroy(dead);
    // Find the first 0-ms tick whose smoothed time is not positive, and destroy a
    // frame just before it.
    int guard = 0;
    // With raw time 0, average shrinks by an eighth per tick while carry grows more negative. By
    // this arithmetic six 0-ms ticks still smooth to a positive time, and the seventh gives about
    // -0.001.
    for (;;) {
        // Computes the next 0-ms result without storing it, so the loop can stop before that tick
        // is taken and leave room to destroy a frame first.
        float a = average + (0 - average) * 0.125f;
        if (a + carry * 0.125f <= 0)
            break;
        step(0);
        // Bounds the search, so a formula that never reaches zero fails the test instead of
        // hanging it.
        ASSERT_LT(++guard, 100);
    }
    const uint32_t late = Make<0>("late");
    FrameDestroy(late);
    // This is the tick the loop predicted. The check on its value proves that the id is tested
    // against a non-positive time.
    EXPECT_LE(step(0), 0.0f);
    const uint32_t next = Make<0>("next");
    EXPECT_NE(next, late) << "the non-positive tick freed nothing";
    EXPECT_FALSE(FrameIsValid(late));
}

TEST_F(FrameTest, AStaleIdFailsValidateInTheFrameOfItsDeath) {
    const uint32_t f = Make<0>("f");
    FrameDestroy(f);
    // Validate answers false for a stale id, while FromId and the calls taking an id assert on it.
    // Id 0 trips a different check, so its expected text is "frameId".
    EXPECT_EQ(Frame::Validate(f), false);
    EXPECT_ASSERT_DEATH(Frame::FromId(f), "Validate(id)");
    EXPECT_ASSERT_DEATH(FrameShow(f, 1), "Validate(id)");
    EXPECT_ASSERT_DEATH(FrameShow(0, 1), "frameId");
}

// ---- state and lifecycle -----------------------------------------------------------------------------

TEST_F(FrameTest, EnableAndShowSendOnlyOnAChange) {
    const uint32_t f = Make<0>("f");
    Trace().clear();
    // A new frame is already enabled and shown, so these two calls change nothing and must leave
    // the trace empty.
    FrameEnable(f, 1);
    FrameShow(f, 1);
    EXPECT_TRUE(Trace().empty());
    FrameShow(f, 0);
    FrameShow(f, 0);
    FrameEnable(f, 0);
    FrameEnable(f, 0);
    // Each repeated call adds nothing: one message 50 comes from hiding and one message 12 from
    // disabling.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"f.C0:50", "f.C0:12"}));
    EXPECT_FALSE(FrameIsShown(f));
    EXPECT_FALSE(FrameIsEnabled(f));
}

TEST_F(FrameTest, StyleBitsHoldBeforeTheFirstCreateMessage) {
    struct Case {
        uint32_t styles;
        bool shown, enabled;
    };
    for (const Case& c :
         {Case{0, true, true}, Case{FRAME_STYLE_HIDDEN, false, true}, Case{FRAME_STYLE_DISABLED, true, false},
          Case{FRAME_STYLE_HIDDEN | FRAME_STYLE_DISABLED, false, false}}) {
        // The handler runs inside Make, before the id is returned, so it stores what it saw in
        // these locals. The seen flag keeps a later create message from overwriting the first
        // reading.
        bool seen = false, shown = false, enabled = false;
        Class(0).on = [&](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_CREATE && !seen) {
                seen = true;
                shown = FrameIsShown(hdr->frameId);
                enabled = FrameIsEnabled(hdr->frameId);
            }
            return FrameDefProc(hdr, msg, result);
        };
        const uint32_t f = Make<0>("f", 0, c.styles);
        EXPECT_TRUE(seen);
        EXPECT_EQ(shown, c.shown) << c.styles;
        EXPECT_EQ(enabled, c.enabled) << c.styles;
        // An all-ones mask gives back the whole style word, showing that creation added or dropped
        // no style bit.
        EXPECT_EQ(FrameTestStyles(f, 0xFFFFFFFF), c.styles);
        FrameDestroy(f);
    }
}

TEST_F(FrameTest, AParentIsDestroyedAfterItsChildrenLastFirst) {
    Class(0).base = FrClassProc<1>; // the parent's classes: 1 under 0
    const uint32_t parent = Make<0>("P");
    Make<2>("A", parent);
    Make<2>("B", parent);
    Trace().clear();
    FrameDestroy(parent);
    // B was created last and goes first. Within the parent, class 0 hears the message before its
    // base, class 1.
    EXPECT_EQ(Only(FRAME_MSG_DESTROY), (std::vector<std::string>{"B.C2:11", "A.C2:11", "P.C0:11", "P.C1:11"}));
    EXPECT_FALSE(FrameIsValid(parent));
}

TEST_F(FrameTest, VisibilityLooksAtEveryAncestor) {
    const uint32_t grand = Make<0>("G");
    const uint32_t parent = Make<0>("P", grand);
    const uint32_t child = Make<0>("C", parent);
    EXPECT_TRUE(FrameIsVisible(child));
    FrameShow(grand, 0);
    // FrameIsShown reads the child's own state, which hiding the grandparent leaves alone; only
    // FrameIsVisible takes ancestors into account.
    EXPECT_TRUE(FrameIsShown(child));
    EXPECT_FALSE(FrameIsVisible(child));
    FrameShow(grand, 1);
    EXPECT_TRUE(FrameIsVisible(child));
}

TEST_F(FrameTest, EnabledInTreeStopsAtATopLevelFrame) {
    const uint32_t outer = Make<0>("O");
    const uint32_t popup = Make<0>("P", outer, FRAME_STYLE_POPUP);
    const uint32_t inner = Make<0>("I", popup);
    FrameEnable(outer, 0);
    EXPECT_TRUE(FrameIsEnabledInTree(inner)) << "the popup stops the walk";
    // The popup's own state still counts, as the walk ends after it and not before it.
    FrameEnable(popup, 0);
    EXPECT_FALSE(FrameIsEnabledInTree(inner));
}

TEST_F(FrameTest, StateSettersAndTheUserWord) {
    const uint32_t f = Make<0>("f", 0, 0, nullptr, -7);
    EXPECT_EQ(FrameGetCode(f), -7);
    FrameSetUserValue(f, 0xCAFE);
    EXPECT_EQ(FrameGetUserValue(f), 0xCAFEu);
    Frame* frame = Frame::FromId(f);
    // A frame made with no styles starts with the bits 0x4100 plus the created flag.
    EXPECT_EQ(frame->state.m_word, (uint32_t)(0x4100 | FRAME_STATE_CREATED));
    // Together the three calls take 0x4000 out of the word, leaving 0x100, and set the opacity and
    // no-viewport flags.
    FrameSetDrawn(f, 0);
    FrameSetCustomOpacity(f, 1);
    FrameEnableViewport(f, 0);
    EXPECT_EQ(frame->state.m_word,
              (uint32_t)(0x100 | FRAME_STATE_CREATED | FRAME_STATE_CUSTOM_OPACITY | FRAME_STATE_NO_VIEWPORT));
    EXPECT_FALSE(FrameHasFocus(f));
    EXPECT_FALSE(FrameHasMouseFocus(f));
}

TEST(FrameState, VisibilityChangeIsAChangeOfHiddenByItself) {
    struct Case {
        uint32_t before, after;
        bool changed;
    };
    // The second argument is the mask of changed bits. The cases fit a frame counting as visible
    // while none of hidden, faded and clipped is set: going from clipped to faded is no change, as
    // it is out of sight both times, but clearing both at once is one.
    for (const Case& c : {Case{0, FRAME_STATE_HIDDEN, true}, Case{FRAME_STATE_HIDDEN, 0, true},
                          Case{FRAME_STATE_HIDDEN, FRAME_STATE_HIDDEN | FRAME_STATE_FADED, false},
                          Case{FRAME_STATE_CLIPPED, FRAME_STATE_FADED, false}, Case{0, FRAME_STATE_FOCUS, false},
                          Case{FRAME_STATE_FADED | FRAME_STATE_CLIPPED, 0, true}})
        EXPECT_EQ(FrameStateVisibilityChanged(c.after, c.before ^ c.after), c.changed) << c.before << " " << c.after;
}

// ---- closing -------------------------------------------------------------------------------------------

TEST_F(FrameTest, CloseAsksTheFrameThenItsParent) {
    enum Keeper { NOBODY, FRAME, PARENT };
    for (Keeper keeper : {NOBODY, FRAME, PARENT}) {
        // The frame refuses its own close by writing 1 through the result pointer.
        Class(0).on = [&](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_CLOSE && keeper == FRAME)
                *(uint32_t*)result = 1;
            return 0;
        };
        // The parent is asked by a notification instead, and refuses by writing 1 through
        // notifyParam, not through result.
        Class(1).on = [&](const FrameMsgHdr* hdr, void* msg, void* result) {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == FRAME_NOTIFY_CLOSE && keeper == PARENT)
                *(uint32_t*)n->notifyParam = 1;
            return 0;
        };
        const uint32_t parent = Make<1>("P");
        const uint32_t f = Make<0>("f", parent);
        FrameClose(f);
        EXPECT_EQ(FrameIsValid(f), keeper != NOBODY) << keeper;
        // In the two refused passes f is still a child here, yet its refusal does not hold back
        // the closing of its parent.
        EXPECT_EQ(FrameCloseInternal(Frame::FromId(parent)), 1);
    }
}

TEST_F(FrameTest, ACloseHandlerThatDestroysItsParentEndsTheSequence) {
    const uint32_t parent = Make<1>("P");
    // Destroying the parent takes f with it in the middle of f's own close, so the close has to
    // finish without relying on f's record. It still reports 1.
    Class(0).on = [&](const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_CLOSE)
            FrameDestroy(parent);
        return 0;
    };
    const uint32_t f = Make<0>("f", parent);
    EXPECT_EQ(FrameCloseInternal(Frame::FromId(f)), 1);
    EXPECT_FALSE(FrameIsValid(f));
    EXPECT_FALSE(FrameIsValid(parent));
}

// ---- destroying frames being created ---------------------------------------------------------------------

TEST_F(FrameTest, DestroyingAFrameBeingCreatedIsRefused) {
    // The created flag is not yet set while the create message is being handled, so the destroy
    // stops at its assertion.
    Class(0).on = [](const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            FrameDestroy(hdr->frameId);
        return 0;
    };
    EXPECT_ASSERT_DEATH(Make<0>("f"), "frame->state.Test(FRAME_STATE_CREATED)");
}

TEST_F(FrameTest, AChildWhoseCreationDestroysItsAncestorsGoesFirstWhenCreated) {
    // Parent, and a grandparent above it: each case destroys one of them from the
    // child's create handler.
    for (int victimDepth : {1, 2}) {
        const uint32_t grand = Make<1>("G");
        const uint32_t parent = Make<1>("P", grand);
        const uint32_t victim = victimDepth == 1 ? parent : grand;
        Class(0).on = [&](const FrameMsgHdr* hdr, void*, void*) {
            if (hdr->msgId == FRAME_MSG_CREATE) {
                FrameDestroy(victim);
                EXPECT_TRUE(FrameIsValid(victim)) << "its teardown waits for the child";
                EXPECT_TRUE(FrameIsDestroying(victim));
            }
            return 0;
        };
        Trace().clear();
        // Created directly and without a name, so the trace shows the child by its number. The
        // waiting teardown runs before this returns, which is why the id is non-zero but already
        // names no frame.
        const uint32_t child = FrameCreate(parent, 0, 0, FrClassProc<0>, nullptr, nullptr);
        EXPECT_NE(child, 0u);
        EXPECT_FALSE(FrameIsValid(child));
        EXPECT_FALSE(FrameIsValid(parent));
        EXPECT_EQ(FrameIsValid(grand), victimDepth == 1);
        // The child goes first, then upward to the victim. With the parent as victim the
        // grandparent survives and has no entry.
        std::vector<std::string> expected = {std::to_string(child) + ".C0:11", "P.C1:11"};
        if (victimDepth == 2)
            expected.push_back("G.C1:11");
        EXPECT_EQ(Only(FRAME_MSG_DESTROY), expected) << victimDepth;
        if (FrameIsValid(grand))
            FrameDestroy(grand);
        // The handler holds references to this pass's locals, so it must be removed before they go
        // out of scope.
        Class(0).on = nullptr;
    }
}

TEST_F(FrameTest, DestroyChildrenKeepsTheFrame) {
    const uint32_t parent = Make<1>("P");
    Make<0>("A", parent);
    Make<0>("B", parent);
    Trace().clear();
    FrameDestroyChildren(parent);
    EXPECT_EQ(Only(FRAME_MSG_DESTROY), (std::vector<std::string>{"B.C0:11", "A.C0:11"}));
    EXPECT_TRUE(FrameIsValid(parent));
    EXPECT_EQ(Frame::FromId(parent)->relation.m_childList.Head(), nullptr);
}

TEST_F(FrameTest, AClassThatDestroysItsParentWhileBeingDestroyed) {
    // The child's destroy handler destroys its parent: whether the child or the parent
    // was asked first, both records go once the child's teardown has ended.
    for (bool parentFirst : {false, true}) {
        const uint32_t parent = Make<1>("P");
        // The parent is destroyed from within the child's teardown. When the parent was asked
        // first, this is a second request for a frame already going down, and it must not send the
        // parent another destroy message.
        Class(0).on = [&](const FrameMsgHdr* hdr, void*, void*) {
            if (hdr->msgId == FRAME_MSG_DESTROY)
                FrameDestroy(parent);
            return 0;
        };
        const uint32_t child = Make<0>("C", parent);
        Trace().clear();
        FrameDestroy(parentFirst ? parent : child);
        EXPECT_FALSE(FrameIsValid(child));
        EXPECT_FALSE(FrameIsValid(parent));
        // Both orders give the same trace, with one entry for each frame and the child ahead of
        // its parent.
        EXPECT_EQ(Only(FRAME_MSG_DESTROY), (std::vector<std::string>{"C.C0:11", "P.C1:11"})) << parentFirst;
        Class(0).on = nullptr;
    }
}

} // namespace FrApiTestLocal
