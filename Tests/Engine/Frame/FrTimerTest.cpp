// Frame timers: delays counted in raw frame time, kills, re-arming, frames destroyed by
// their own handler, refused delays, and timers set while a pass runs (they start in
// the next pass, and no frame is advanced twice in one pass).
#include "Tests/Engine/Frame/FrTestFixture.h"

#include <cmath>

namespace FrTimerTestLocal {

namespace {

// One timer message as the tests compare it. Frames are noted by name because the ids are only
// known at run time, and passes count from 1.
struct Fired {
    int pass;
    std::string frame;
    uint32_t code;
    bool operator==(const Fired&) const = default;
};
// Lets GoogleTest print the lists of a failed comparison in words instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Fired& f) {
    return os << "{pass " << f.pass << ", " << f.frame << ", code " << f.code << "}";
}

class FrameTimerTest : public FrameTest {
protected:
    // Every message 55 of class 0 is noted with its pass; then the case's handler runs.
    void SetUp() override {
        FrameTest::SetUp();
        // Messages other than the timer's go on to the default handler, so creation and
        // destruction keep working. The firing is noted before m_onTimer runs, because that
        // handler may destroy the frame whose name is looked up here.
        Class(0).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId != FRAME_MSG_TIMER)
                return FrameDefProc(hdr, msg, result);
            const FrameMsgTimer* timer = (const FrameMsgTimer*)msg;
            m_fired.push_back({m_pass, FrTestState::Name(hdr->frameId), timer->code});
            m_elapsed.push_back(timer->elapsed);
            if (m_onTimer)
                m_onTimer(hdr->frameId, timer->code);
            return 0;
        };
    }
    // Counts the pass before advancing, so messages sent during the first call carry pass 1. At
    // the default 0.2 seconds a 0.5-second delay is reached in pass 3, at 0.6.
    void Passes(int count, float seconds = 0.2f) {
        for (int i = 0; i < count; ++i) {
            ++m_pass;
            FrameTimersAdvance(seconds);
        }
    }

    int m_pass = 0;
    std::vector<Fired> m_fired;
    // Filled in step with m_fired, but Cases clears only m_fired, so the indexes match only in
    // tests that leave both alone.
    std::vector<float> m_elapsed;
    // Runs inside the pass that delivers the message, so whatever it sets, kills or destroys acts
    // on a pass under way. Empty means the message is only noted.
    std::function<void(uint32_t frameId, uint32_t code)> m_onTimer;
};

} // namespace

TEST_F(FrameTimerTest, TheRenderHandlerAdvancesByTheRawFrameTime) {
    const uint32_t f = Make<0>("f");
    FrameSetTimer(f, 7, 0.5f);
    // The member itself is the loop counter, so the handler notes the right pass although Passes
    // is not used. Three ticks of 200 ms give 0.6 seconds, the first sum past 0.5.
    for (m_pass = 1; m_pass <= 3; ++m_pass) {
        Tick(200);
        Render(); // no screen size yet: the timers still run
    }
    ASSERT_EQ(m_fired, (std::vector<Fired>{{3, "f", 7}}));
    EXPECT_NEAR(m_elapsed[0], 0.6f, 1e-6f);
}

// Every case sets timers on two new frames, runs its passes and compares the whole list of
// messages. A missing, extra, early or misplaced message therefore fails it.
TEST_F(FrameTimerTest, Cases) {
    struct Case {
        const char* name;
        std::function<void(FrameTimerTest*, uint32_t a, uint32_t b)> setUp;
        std::function<void(FrameTimerTest*, uint32_t a, uint32_t b, uint32_t frameId, uint32_t code)> onTimer;
        // Often more than the last expected firing needs, so that a timer firing a second time
        // would show up.
        int passes;
        std::vector<Fired> expected;
    };
    const std::vector<Case> cases = {
        {"half a second at 0.2-s frames fires in the third pass",
         [](FrameTimerTest*, uint32_t a, uint32_t) { FrameSetTimer(a, 7, 0.5f); },
         nullptr,
         5,
         {{3, "a", 7}}},
        {"two timers of one code, then a kill of that code: neither fires",
         [](FrameTimerTest*, uint32_t a, uint32_t) {
             FrameSetTimer(a, 4, 0.2f);
             FrameSetTimer(a, 4, 0.4f);
             FrameSetTimer(a, 5, 0.4f);
             // One kill removes both timers of code 4, those due in passes 1 and 2, and leaves
             // code 5 alone.
             FrameKillTimer(a, 4);
             FrameKillTimer(a, 9); // none of that code: no error
         },
         nullptr,
         3,
         {{2, "a", 5}}},
        {"timers of one frame fire in the order set; a 0-second timer in the first pass",
         [](FrameTimerTest*, uint32_t a, uint32_t b) {
             // Set first, yet expected last: 0.3 seconds are only reached in pass 2, at 0.4. On
             // frame a, code 2 comes before code 3 despite its longer delay, since both are due in
             // pass 1 and the order of setting decides.
             FrameSetTimer(b, 1, 0.3f);
             FrameSetTimer(a, 2, 0.2f);
             FrameSetTimer(a, 3, 0.0f);
         },
         nullptr,
         2,
         {{1, "a", 2}, {1, "a", 3}, {2, "b", 1}}},
        {"a timer re-armed by its handler fires again after its full delay",
         [](FrameTimerTest*, uint32_t a, uint32_t) { FrameSetTimer(a, 7, 0.5f); },
         [](FrameTimerTest*, uint32_t, uint32_t, uint32_t frameId, uint32_t code) {
             // Set during pass 3, the new timer gets nothing from that pass. It counts 0.2, 0.4
             // and 0.6 in passes 4 to 6 and fires in the sixth.
             FrameSetTimer(frameId, code, 0.5f);
         },
         7,
         {{3, "a", 7}, {6, "a", 7}}},
        {"a handler that destroys its frame: its later timers never fire, the next frame's do",
         [](FrameTimerTest*, uint32_t a, uint32_t b) {
             FrameSetTimer(a, 1, 0.0f);
             FrameSetTimer(a, 2, 0.0f);
             FrameSetTimer(b, 3, 0.0f);
         },
         [](FrameTimerTest*, uint32_t a, uint32_t, uint32_t frameId, uint32_t code) {
             // Code 2 is already due in this same pass, so the pass must notice that the frame is
             // gone and still go on to b.
             if (frameId == a && code == 1)
                 FrameDestroy(a);
         },
         2,
         {{1, "a", 1}, {1, "b", 3}}},
        {"a handler that kills a later timer of its frame: it does not fire",
         [](FrameTimerTest*, uint32_t a, uint32_t) {
             FrameSetTimer(a, 1, 0.0f);
             FrameSetTimer(a, 2, 0.0f);
         },
         [](FrameTimerTest*, uint32_t, uint32_t, uint32_t frameId, uint32_t code) {
             if (code == 1)
                 FrameKillTimer(frameId, 2);
         },
         2,
         {{1, "a", 1}}},
        // Re-armed 0-second timers would otherwise fire again and again within one pass.
        {"a handler re-arming a 0-second timer gets one message per pass",
         [](FrameTimerTest*, uint32_t a, uint32_t) { FrameSetTimer(a, 8, 0.0f); },
         [](FrameTimerTest*, uint32_t, uint32_t, uint32_t frameId, uint32_t code) { FrameSetTimer(frameId, code, 0); },
         3,
         {{1, "a", 8}, {2, "a", 8}, {3, "a", 8}}},
        // Setting a timer moves the frame behind the pass's place in the global list.
        {"a handler setting a second timer on its own frame advances it only once per pass",
         [](FrameTimerTest*, uint32_t a, uint32_t) {
             FrameSetTimer(a, 1, 0.0f);
             // This timer is the probe. Advanced once per pass, it holds 0.8 after pass 4 and
             // fires in pass 5; a second advance in pass 1 would bring it to 1.0 in pass 4 and
             // fire it a pass early.
             FrameSetTimer(a, 9, 0.9f);
         },
         [](FrameTimerTest*, uint32_t, uint32_t, uint32_t frameId, uint32_t code) {
             // Only code 1 sets the extra timer, so the firing of code 9 does not touch the list
             // again. Five seconds is far beyond the passes run, so code 2 stays silent.
             if (code == 1)
                 FrameSetTimer(frameId, 2, 5.0f);
         },
         6,
         {{1, "a", 1}, {5, "a", 9}}},
        {"a handler setting a timer on a frame already visited advances it only once per pass",
         [](FrameTimerTest*, uint32_t a, uint32_t b) {
             FrameSetTimer(a, 9, 0.9f);
             FrameSetTimer(b, 1, 0.0f);
         },
         [](FrameTimerTest*, uint32_t a, uint32_t, uint32_t, uint32_t code) {
             if (code == 1)
                 FrameSetTimer(a, 2, 5.0f);
         },
         6,
         {{1, "b", 1}, {5, "a", 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t a = Make<0>("a");
        const uint32_t b = Make<0>("b");
        m_pass = 0;
        m_fired.clear();
        m_onTimer = nullptr;
        c.setUp(this, a, b);
        // The case is captured by reference and the ids by value. The handler is dropped again
        // before the frames are destroyed, so it lives no longer than they do.
        if (c.onTimer)
            m_onTimer = [this, &c, a, b](uint32_t frameId, uint32_t code) { c.onTimer(this, a, b, frameId, code); };
        Passes(c.passes);
        EXPECT_EQ(m_fired, c.expected);
        m_onTimer = nullptr;
        // A case may have destroyed a itself; none destroys b, so b needs no check.
        if (FrameIsValid(a))
            FrameDestroy(a);
        FrameDestroy(b);
        // The 0-second timer that re-arms itself is still set at this point and would fire in this
        // pass if destroying its frame had left it behind.
        Passes(1); // nothing of the case is left to fire
        EXPECT_EQ(m_fired, c.expected);
    }
}

TEST_F(FrameTimerTest, TheFirstFiringCarriesTheCountedSeconds) {
    const uint32_t f = Make<0>("f");
    FrameSetTimer(f, 7, 0.5f);
    Passes(3);
    ASSERT_EQ(m_elapsed.size(), 1u);
    // The message carries the time really counted, 0.6, and not the delay of 0.5 that was asked
    // for.
    EXPECT_FLOAT_EQ(m_elapsed[0], 0.2f + 0.2f + 0.2f);
}

// Both delays would be reached in the first pass, so silence shows that the timers of the child
// went together with those of the destroyed parent.
TEST_F(FrameTimerTest, ADestroyedFrameTakesItsTimersAlong) {
    const uint32_t a = Make<0>("a");
    const uint32_t child = Make<0>("child", a);
    FrameSetTimer(child, 1, 0.1f);
    FrameSetTimer(a, 2, 0.1f);
    FrameDestroy(a);
    Passes(2);
    EXPECT_TRUE(m_fired.empty());
}

TEST_F(FrameTimerTest, NegativeAndInfiniteDelaysAreRefused) {
    const uint32_t f = Make<0>("f");
    EXPECT_ASSERT_DEATH(FrameSetTimer(f, 1, -1.0f), "seconds >= 0");
    // The reported expression has the INFINITY macro expanded, so this text depends on how the
    // platform's math header defines it.
    EXPECT_ASSERT_DEATH(FrameSetTimer(f, 1, INFINITY), "seconds < (float)((double)((float)(1e+300 * 1e+300)))");
    EXPECT_ASSERT_DEATH(FrameSetTimer(0, 1, 1.0f), "frameId");
}

TEST_F(FrameTimerTest, RefusedDelaysSetNothing) {
    const uint32_t f = Make<0>("f");
    AssertCapture reports; // the reports return, so the call goes on past them
    FrameSetTimer(f, 1, -1.0f);
    FrameSetTimer(f, 2, INFINITY);
    FrameSetTimer(f, 3, NAN);
    // Passes of 1e30 seconds would set off any timer with an ordinary finite delay, so an empty
    // list means that none was stored.
    Passes(3, 1e30f);
    EXPECT_TRUE(m_fired.empty());
    std::vector<std::string> texts;
    for (const CapturedAssert& report : reports.Reports())
        texts.push_back(report.expression);
    const std::string below = "seconds < (float)((double)((float)(1e+300 * 1e+300)))";
    // -1 fails only the first check and infinity only the second. Every comparison with NaN is
    // false, so it fails both, which makes four reports in the order of the calls.
    EXPECT_EQ(texts, (std::vector<std::string>{"seconds >= 0", below, "seconds >= 0", below})) << "NaN fails both";
}

} // namespace FrTimerTestLocal
