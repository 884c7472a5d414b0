// The frame system's start-up and per-frame passes: the smoothing of frame times, the
// order of the render pass, the screen size, the input mode, the relays of events,
// the language setting and the handling of malformed event records.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDdi.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <cstring>

namespace FrInitTestLocal {

namespace {

// The smoothing of frame times, followed by hand with the Part's formula.
struct Smoother {
    // These must match the frame system's state at start-up, as the tests step this copy once for
    // every Tick and compare the results.
    float average = 0.03f;
    float carry = 0;
    float sumRaw = 0, sumSmoothed = 0;
    // From the start, 16 ms moves the average to 0.03 - 0.014 / 8 = 0.02825, which is also the
    // smoothed time, and leaves a carry of 0.016 - 0.02825 = -0.01225 for later frames to work
    // off. The tests compare some results for exact equality, so the order of the float operations
    // matters.
    float Step(uint32_t ms) {
        const float raw = (float)ms / 1000.0f;
        float smoothed;
        if (raw < 0.25f) {
            average += (raw - average) * 0.125f;
            smoothed = average + carry * 0.125f;
            carry += raw - smoothed;
        } else {
            // A frame of 250 ms or more settles the whole carry at once and does not touch the
            // average, so one hitch does not distort the frames after it.
            smoothed = raw + carry;
            carry = 0;
        }
        sumRaw += raw;
        sumSmoothed += smoothed;
        return smoothed;
    }
};

} // namespace

// Records what the frame system broadcasts: one listener frame of class 0 subscribes to the four
// per-frame messages and its handler copies them into the static lists. Tests drive the system
// with Tick, Size, Render and Dispatch and then read the lists. Being static, the lists outlive
// each test, so SetUp empties them.
class FrPassTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        s_ticks.clear();
        s_events.clear();
        m_listener = Make<0>("L");
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void*) {
            switch (hdr->msgId) {
                case FRAME_MSG_TICK:
                    s_ticks.push_back(*(const FrameMsgTick*)msg);
                    break;
                case FRAME_MSG_RENDERED:
                    s_rendered.push_back(((const FrameMsgRendered*)msg)->renderElapsed);
                    break;
                default:
                    break;
            }
            // Each id is recorded, also for messages without a list of their own, so s_events
            // shows the order as well as the presence of messages.
            s_events.push_back(hdr->msgId);
            return 0;
        };
        for (uint32_t id : {FRAME_MSG_TICK, FRAME_MSG_UPDATE, FRAME_MSG_RENDERED, FRAME_MSG_FRAME_END})
            FrameSubscribe(m_listener, id);
        // Cleared after subscribing, so that a test starts with nothing left from the setup.
        s_rendered.clear();
        s_events.clear();
    }
    static bool Saw(uint32_t msgId) { return std::find(s_events.begin(), s_events.end(), msgId) != s_events.end(); }

    static inline std::vector<FrameMsgTick> s_ticks;
    static inline std::vector<float> s_rendered;
    static inline std::vector<uint32_t> s_events;
    uint32_t m_listener = 0;
};

// ---- frame times ------------------------------------------------------------------------------------

TEST_F(FrPassTest, SixteenMillisecondFramesFollowTheFormula) {
    Smoother hand;
    for (int i = 0; i < 10; ++i) {
        // Taken before the step, since Step overwrites the average and the check below needs the
        // old one.
        const float average = hand.average;
        const float expected = hand.Step(16);
        Tick(16);
        ASSERT_EQ(s_ticks.size(), (size_t)i + 1);
        EXPECT_EQ(s_ticks[i].smoothedElapsed, expected) << i;
        EXPECT_EQ(s_ticks[i].rawElapsed, 0.016f);
        EXPECT_NEAR(hand.average - average, (0.016f - average) * 0.125f, 1e-8f) << "one eighth of the difference";
        EXPECT_NEAR(hand.carry, hand.sumRaw - hand.sumSmoothed, 1e-6f) << "the carry holds what is owed";
    }
}

TEST_F(FrPassTest, ALongFramePassesWithTheCarryAndLeavesTheAverage) {
    Smoother hand;
    for (int i = 0; i < 3; ++i) {
        hand.Step(16);
        Tick(16);
    }
    const float carry = hand.carry;
    const float average = hand.average;
    Tick(400);
    // The expected value is written out here rather than taken from Step. After three 16 ms frames
    // the carry is about -0.0281, so the 400 ms frame is reported as about 0.372 s.
    EXPECT_EQ(s_ticks.back().smoothedElapsed, 0.4f + carry);
    hand.Step(400);
    EXPECT_EQ(hand.average, average);
    Tick(16);
    EXPECT_EQ(s_ticks.back().smoothedElapsed, hand.Step(16)) << "the average was left alone";
}

TEST_F(FrPassTest, ZeroMillisecondFrames) {
    Tick(0);
    ASSERT_EQ(s_ticks.size(), 1u);
    // The average starts at 0.03 and loses an eighth: 0.03 * 0.875 = 0.02625. The carry is still 0
    // and adds nothing.
    EXPECT_FLOAT_EQ(s_ticks[0].smoothedElapsed, 0.02625f) << "one 0-ms frame from the start still moves time";

    // After 16-ms frames, a run of 0-ms frames stops the ticks once the smoothed time,
    // followed by hand, is no longer positive.
    Smoother hand;
    // Repeats the Tick(0) above, so that the copy and the frame system are in the same state
    // again.
    hand.Step(0);
    for (int i = 0; i < 8; ++i) {
        hand.Step(16);
        Tick(16);
    }
    s_ticks.clear();
    int positive = 0;
    // Counts the frames that still move time. The step that ends the loop is taken too, which puts
    // the copy one frame past the count.
    while (hand.Step(0) > 0)
        ++positive;
    ASSERT_LT(positive, 60);
    // Runs one frame more than the count, the one whose smoothed time is no longer positive and
    // which must send no tick.
    for (int i = 0; i <= positive; ++i)
        Tick(0);
    EXPECT_EQ(s_ticks.size(), (size_t)positive) << "the last 0-ms frame is not broadcast";
    s_events.clear();
    // A valid size rules out the other cause of a skipped render. Here not even the update message
    // goes out, unlike in a window without a size.
    Size(800, 600);
    Render();
    EXPECT_TRUE(s_events.empty()) << "and the render after it does nothing";
}

// ---- render ------------------------------------------------------------------------------------------

TEST_F(FrPassTest, TheRenderPassRunsInItsOrder) {
    // The hooks and the recording action capture nothing, so they reach this test's vector, device
    // and note function through statics.
    static std::vector<std::string>* s_order;
    std::vector<std::string> order;
    s_order = &order;
    static HGrDevice s_device;
    // Assigned apart from the declaration, because a static's initializer would run only on the
    // first pass through the test.
    s_device = m_device;
    // The draw recorder flushes the device first, so the commands queued before it
    // (the clear) show before it; validation sends its command at once.
    auto note = [](const char* name) {
        if (std::string(name) == "draw")
            GrDeviceFlush(s_device);
        s_order->push_back(name);
    };
    static void (*s_note)(const char*);
    s_note = note;
    FrameHooks* hooks = FrameGetHooks();
    hooks->timerAdvance = [](float) { s_note("timers"); };
    hooks->layoutPass = [] { s_note("layout"); };
    hooks->hoverUpdate = [] { s_note("hover"); };
    hooks->contentAdvance = [](float) { s_note("content"); };
    hooks->cursorUpdate = [] { s_note("cursor update"); };
    hooks->drawTree = [](float) { s_note("draw"); };
    hooks->cursorDraw = [] { s_note("cursor draw"); };
    // Replaces the fixture's handler, so in this test messages go into the order list as decimal
    // ids and s_events stays unused.
    Class(0).on = [](const FrameMsgHdr* hdr, void*, void*) {
        s_note(std::to_string(hdr->msgId).c_str());
        return 0;
    };
    GrRecordingSetAction([](uint32_t, const uint8_t* record) {
        // The command code is read at byte 4 of the record. Commands other than the three named
        // here are ignored, so the expected order does not depend on them.
        switch (DdiGetU32(record, 4)) {
            case DDI_CMD_APPLY_CHANGES:
                s_order->push_back("validate");
                break;
            case DDI_CMD_CLEAR:
                s_order->push_back("clear");
                break;
            case DDI_CMD_PRESENT:
                s_order->push_back("end frame");
                break;
            default:
                break;
        }
    });
    Size(800, 600);
    Tick(16);
    for (int frame = 0; frame < 2; ++frame) {
        order.clear();
        // The value differs from frame to frame, 1 and then 2, so each render finds a change to
        // apply and the validate entry shows up both times.
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VSYNC, (uint32_t)frame + 1); // a pending change
        Render();
        // The present may still be queued when Render returns; the flush brings it to the recorder
        // before the order is compared.
        GrDeviceFlush(m_device);
        // The cursor is set before message 67, whose handlers may already draw: the
        // device refuses a cursor once the frame's drawing has begun.
        std::vector<std::string> expected = {"60",          "timers", "layout",   "hover", "cursor update",
                                             "validate",    "67",     "content",  "clear", "draw",
                                             "cursor draw", "68",     "end frame"};
        if (frame == 1)
            expected.erase(std::find(expected.begin(), expected.end(), "clear")); // once after a size
        EXPECT_EQ(order, expected) << frame;
    }
    // The action writes through s_order, so it is removed before the pointer is cleared.
    GrRecordingSetAction(nullptr);
    s_order = nullptr;
}

TEST_F(FrPassTest, NothingIsDrawnWhileTheWindowHasNoSize) {
    // No elapsed time is negative here, so -1 shows that drawTree was not called.
    float drawn = -1;
    static float* s_drawn;
    s_drawn = &drawn;
    FrameGetHooks()->drawTree = [](float elapsed) { *s_drawn = elapsed; };
    static std::vector<float> s_timers;
    s_timers.clear();
    FrameGetHooks()->timerAdvance = [](float raw) { s_timers.push_back(raw); };
    Size(800, 600);
    Smoother hand;
    // The first run adds up to about 0.076 s and is handed over in full; the second, 20 frames of
    // 200 ms, goes well past the limit of one second and is cut to 1. 200 ms is still below the
    // 250 ms bound, so both runs go through the averaging branch.
    for (int run : {3, 20}) {
        Size(0, 0);
        float accumulated = 0;
        for (int i = 0; i < run; ++i) {
            // The copy is not reset between the runs, since the frame system goes on from its
            // state as well. The renders in between do not step either one.
            accumulated += hand.Step(run == 3 ? 16 : 200);
            Tick(run == 3 ? 16 : 200);
            s_events.clear();
            drawn = -1;
            Render();
            EXPECT_EQ(s_events, std::vector<uint32_t>{FRAME_MSG_UPDATE}) << "60 still goes out";
            // The timers get the raw frame time, while drawTree gets smoothed time.
            EXPECT_EQ(s_timers.back(), run == 3 ? 0.016f : 0.2f) << "and the timers still run";
            EXPECT_EQ(drawn, -1.0f);
        }
        Size(800, 600);
        Render();
        // The first draw after the size returns takes all the time gathered meanwhile. The second
        // render has no tick before it and falls back to the last smoothed time, which shows that
        // the sum was used up.
        EXPECT_EQ(drawn, std::min(accumulated, 1.0f)) << run;
        Render();
        EXPECT_EQ(drawn, s_ticks.back().smoothedElapsed) << "then the smoothed time again";
    }
    s_drawn = nullptr;
}

TEST_F(FrPassTest, ARenderEventWithoutItsParameterIsLoggedAndDropped) {
    // With a size and a tick in place a render would normally go ahead, so the empty event list
    // below can only come from the missing parameter.
    Size(800, 600);
    Tick(16);
    FrLogCapture log;
    s_events.clear();
    const uint32_t ms = 16;
    Dispatch(EVENT_FRAME, &ms, sizeof(ms), nullptr);
    EXPECT_TRUE(s_events.empty());
    EXPECT_TRUE(log.Saw("param"));
}

// ---- malformed records --------------------------------------------------------------------------------

TEST_F(FrPassTest, WrongSizedFrameTimeAndScreenSizeAreLoggedAndIgnored) {
    FrLogCapture log;
    const uint8_t bytes[12] = {16};
    // The sizes lie on both sides of the right one, because the check asks for equality: a longer
    // record is dropped too, not read in part.
    for (uint32_t size : {0u, 2u, 8u})
        Dispatch(EVENT_FRAME_TIME, bytes, size);
    EXPECT_TRUE(s_ticks.empty());
    EXPECT_TRUE(log.Saw("hdr.bytes == sizeof(*data)"));
    // Gives the render below time to pass, so that only the missing size can stop it. The log is
    // then emptied, or the line left by the frame times would satisfy the next check.
    Tick(16);
    log.Lines().clear();
    const int32_t size[3] = {800, 600, 0};
    Dispatch(EVENT_SIZE, size, 4);
    Dispatch(EVENT_SIZE, size, 12);
    EXPECT_TRUE(log.Saw("hdr.bytes == sizeof(*data)"));
    s_events.clear();
    Render();
    // Asks for the rendered message alone, since the update message goes out even without a size.
    EXPECT_FALSE(Saw(FRAME_MSG_RENDERED)) << "no size was taken";
}

// ---- input mode, relays, settings ------------------------------------------------------------------------

TEST_F(FrPassTest, InputModeWritesTheMetricsOnceAndAnnouncesChanges) {
    std::vector<FrameMsgInputMode> changes;
    Class(1).on = [&](const FrameMsgHdr* hdr, void* msg, void*) {
        if (hdr->msgId == FRAME_MSG_INPUT_MODE)
            changes.push_back(*(const FrameMsgInputMode*)msg);
        return 0;
    };
    FrameSubscribe(Make<1>("M"), FRAME_MSG_INPUT_MODE);
    struct Case {
        int32_t value;
        uint32_t mode;
        uint32_t metric2Before, metric2After, metric5After;
    };
    // Metric 5 is set to 4 before each case, so a 4 afterwards means nothing was written. Only the
    // first case, with value 0, mode 3 and metric 2 still 0, sets metric 2 to 1 and metric 5 to 0.
    // The others each miss one condition: metric 2 is already 1, the value is 1, or the mode is 1.
    for (const Case& c : {Case{0, 3, 0, 1, 0}, Case{0, 3, 1, 1, 4}, Case{1, 3, 0, 0, 4}, Case{0, 1, 0, 0, 4}}) {
        GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE, c.metric2Before);
        GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, 4);
        const EventImeValue event = {c.value, 7, c.mode};
        Dispatch(EVENT_IME_STATE, &event, sizeof(event));
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE), c.metric2After);
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE), c.metric5After);
    }
    // Four events give two messages: the mode goes from 0 to 3, is repeated twice, and then goes
    // from 3 to 1.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].oldMode, 0u);
    EXPECT_EQ(changes[0].newMode, 3u);
    EXPECT_EQ(changes[1].oldMode, 3u);
    EXPECT_EQ(changes[1].newMode, 1u);
}

TEST_F(FrPassTest, GamepadWordsAreRelayed) {
    std::vector<std::pair<uint32_t, uintptr_t>> got;
    Class(1).on = [&](const FrameMsgHdr* hdr, void* msg, void*) {
        // The word travels in the message pointer itself, so it is cast and must not be
        // dereferenced.
        if (hdr->msgId == FRAME_MSG_GAMEPAD_EVENT_A || hdr->msgId == FRAME_MSG_GAMEPAD_EVENT_B)
            got.push_back({hdr->msgId, (uintptr_t)msg});
        return 0;
    };
    const uint32_t f = Make<1>("G");
    FrameSubscribe(f, FRAME_MSG_GAMEPAD_EVENT_A);
    FrameSubscribe(f, FRAME_MSG_GAMEPAD_EVENT_B);
    const uint32_t pad = 2;
    Dispatch(EVENT_PAD_CONNECTED, &pad, sizeof(pad));
    Dispatch(EVENT_PAD_DISCONNECTED, &pad, sizeof(pad));
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uintptr_t>>{{FRAME_MSG_GAMEPAD_EVENT_A, 2},
                                                                {FRAME_MSG_GAMEPAD_EVENT_B, 2}}));
}

TEST_F(FrPassTest, MouseEventsLeaveGamepadModeAndPadEventsEnterIt) {
    static std::vector<int> s_cursor;
    s_cursor.clear();
    FrameGetHooks()->cursorShowHardware = [](int show) { s_cursor.push_back(show); };
    const EventPadButton button = {0, 1};
    const EventMouse move = {5, 0, 0.5f, 0.5f, 0, 0};
    Dispatch(EVENT_PAD_BUTTON_DOWN, &button, sizeof(button));
    Dispatch(EVENT_PAD_BUTTON_UP, &button, sizeof(button));
    Dispatch(EVENT_MOUSE_MOVE, &move, sizeof(move));
    Dispatch(EVENT_MOUSE_MOVE, &move, sizeof(move));
    // Four events give two calls, because the hook runs only when the mode changes: the first pad
    // event hides the cursor, and the first mouse move shows it again.
    EXPECT_EQ(s_cursor, (std::vector<int>{0, 1}));
}

// A posted message's head carries its own byte count: one that does not fit in the
// event never reaches a subscriber.
TEST_F(FrPassTest, PostedMessagesReachSubscribersOnlyWhenTheirCountFits) {
    std::vector<std::string> payloads;
    FrameMsgServer last = {};
    Class(1).on = [&](const FrameMsgHdr* hdr, void* msg, void*) {
        if (hdr->msgId != FRAME_MSG_SERVER)
            return 0;
        // The struct copy keeps only the payload's address, so the bytes are copied into a string
        // while the handler runs. Later checks read just the code and the source from it.
        last = *(const FrameMsgServer*)msg;
        payloads.push_back(std::string((const char*)last.payload, last.bytes));
        return 0;
    };
    FrameSubscribe(Make<1>("S"), FRAME_MSG_SERVER);
    auto event = [](uint32_t claimed, const std::string& data) {
        // Lays out a record as the handler expects it, the head directly followed by the data. The
        // claimed count is passed separately so that it can disagree with the real length.
        std::vector<uint8_t> bytes(sizeof(EventPostMsg) + data.size());
        const EventPostMsg head = {0x1234, 0x77, claimed};
        MemCopy(bytes.data(), &head, sizeof(head));
        MemCopy(bytes.data() + sizeof(head), data.data(), data.size());
        return bytes;
    };
    FrLogCapture log;
    const std::vector<uint8_t> tooMuch = event(4, "abc");
    Dispatch(EVENT_POST, tooMuch.data(), (uint32_t)tooMuch.size());
    // Cuts the same record to 8 bytes, less than the head, so its byte count cannot be relied on
    // at all.
    Dispatch(EVENT_POST, tooMuch.data(), 8);
    EXPECT_TRUE(payloads.empty());
    EXPECT_TRUE(log.Saw("claims 4 bytes, 3 follow its head"));
    EXPECT_TRUE(log.Saw("shorter than its head"));

    const std::vector<uint8_t> fits = event(3, "abc");
    Dispatch(EVENT_POST, fits.data(), (uint32_t)fits.size());
    EXPECT_EQ(payloads, std::vector<std::string>{"abc"});
    EXPECT_EQ(last.code, 0x1234u);
    EXPECT_EQ(last.source, 0x77u);

    // Through the context's queue, as a poster's message arrives.
    payloads.clear();
    // EventPost takes the source before the code, the reverse of their order in the record head.
    // The message waits in the queue until EventPump delivers it.
    ASSERT_TRUE(EventPost(m_context, 0x55, 0x99, "hello", 5));
    EventPump(Now(), 1);
    EXPECT_EQ(payloads, std::vector<std::string>{"hello"});
    EXPECT_EQ(last.code, 0x99u);
    EXPECT_EQ(last.source, 0x55u);
}

TEST_F(FrPassTest, LanguageFlagsChooseWhatIsRedone) {
    static std::vector<std::string> s_calls;
    s_calls.clear();
    FrameHooks* hooks = FrameGetHooks();
    hooks->fontSelectSet = [](uint32_t set) { s_calls.push_back("font " + std::to_string(set)); };
    hooks->layoutMarkAll = [] { s_calls.push_back("layout"); };
    hooks->nonclientRetitle = [] { s_calls.push_back("titles"); };
    std::vector<FrameMsgLanguage> got;
    Class(1).on = [&](const FrameMsgHdr* hdr, void* msg, void*) {
        if (hdr->msgId == FRAME_MSG_LANGUAGE)
            got.push_back(*(const FrameMsgLanguage*)msg);
        return 0;
    };
    FrameSubscribe(Make<1>("T"), FRAME_MSG_LANGUAGE);
    // With flags 3 neither the font nor the layout hook runs, yet the titles are redone and the
    // message still carries font set 4. With flags 0 everything is redone, the font before the
    // layout.
    FrameSetLanguage(4, 3);
    EXPECT_EQ(s_calls, std::vector<std::string>{"titles"});
    FrameSetLanguage(5, 0);
    // The list is not cleared between the calls, so the first entry is still the one from the call
    // before.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"titles", "font 5", "layout", "titles"}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].fontSet, 4u);
    EXPECT_EQ(got[0].flag, 1u);
    EXPECT_EQ(got[1].flag, 0u);

    // A scale set by hand is kept as given, negative values included, and automatic scaling is off
    // afterwards.
    FrameSetTextScale(-2);
    EXPECT_EQ(FrameGetTextScale(), -2);
    EXPECT_FALSE(FrameIsAutoTextScale());
}

// ---- start-up ------------------------------------------------------------------------------------------

TEST_F(FrameTest, StartUpRegistersItsHandlersAndRefusesMisuse) {
    const std::vector<unsigned> handled = {1,  2,  3,  5,  16, 15, 17, 18, 19, 20, 21, 22, 23, 25,
                                           26, 29, 30, 31, 28, 32, 33, 35, 37, 10, 11, 12, 13, 14};
    // Checks both directions: a listed event must have a handler and an unlisted one must have
    // none. A handler added to or dropped from start-up therefore needs the same change in the
    // list, whose order does not matter.
    for (unsigned id = 0; id < EVENTS; ++id) {
        const bool expected = std::find(handled.begin(), handled.end(), id) != handled.end();
        EXPECT_EQ(m_context->handlers.m_handler[id].Head() != nullptr, expected) << id;
    }
    EXPECT_ASSERT_DEATH(FrameInit(m_device), "!s_initialized");
    // The fixture has already started the system, which is what the first report is about. It must
    // be shut down here, or the null device would run into that same report instead of its own.
    FrameShutdown();
    EXPECT_ASSERT_DEATH(FrameInit(nullptr), "device");
}

// A portrait window is a valid size: the ratio of the dimensions is taken in floating
// point, so a height above the width does not read as an empty screen.
TEST_F(FrPassTest, EverySizeWithBothDimensionsIsValid) {
    struct Case {
        int32_t width, height;
        bool drawn;
    };
    for (const Case& c :
         {Case{800, 600, true}, Case{600, 800, true}, Case{1, 4000, true}, Case{0, 600, false}, Case{800, 0, false}}) {
        // Goes back to no size first, so that a valid size from the case before cannot be what
        // makes this one draw.
        Size(0, 0);
        Size(c.width, c.height);
        // Lets time pass in every case, so a missing render is down to the size alone.
        Tick(16);
        s_events.clear();
        Render();
        EXPECT_EQ(Saw(FRAME_MSG_RENDERED), c.drawn) << c.width << " x " << c.height;
    }
}

} // namespace FrInitTestLocal
