// Frame cost counters over their five periods, and performance graphs as the back end
// sees them: the values behind command 30, the info and toggle callbacks, and the free
// command that goes only where a graph was realised.
#include "Tests/Engine/Gr/GrTestFixture.h"

#include "Tests/Support/TestTickClock.h"

namespace GrPerfTestLocal {

namespace {

// Drives the frame counters with a fake clock and plays the back end's part for performance
// graphs. SetUp and TearDown both reset the counters and the clock offset, since that state is
// global and would otherwise leak from one test into the next. Counter tests add amounts, end
// frames through Frames and read the result back by period. Graph tests take the id out of a
// graph's object, then use it to call the DDI callbacks or to pick the graph's commands out of
// what a device sends.
class GrPerfTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TestTickClock::s_tick = 5000;
        ExeTimeSetClockSource(&TestTickClock::kSource);
        ExeTimeResetOffset();
        GrPerfReset();
    }
    void TearDown() override {
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        GrPerfReset();
        GrTest::TearDown();
    }
    // The clock moves before GrPerfFrameEnd, so each ended frame is ms long: Frames(100, 40) ends
    // 100 frames over 4000 ms.
    static void Frames(unsigned count, uint32_t ms) {
        for (unsigned i = 0; i < count; ++i) {
            TestTickClock::s_tick += ms;
            GrPerfFrameEnd();
        }
    }
};

const char16_t* const kSeries[] = {u"A", u"B"};
const uint32_t kColors[] = {0xFF0000FF, 0xFF00FF00};
const float kRange[] = {0.0f, 50.0f};

TEST_F(GrPerfTest, JustAfterStartTheLastFrameIsZeroAndTheAverageHasNoFrames) {
    for (unsigned counter = 0; counter < GR_COUNTERS; ++counter)
        EXPECT_EQ(GrPerfGetCounter(counter, 2), 0u) << counter;
    // Period 0 is an average over ended frames, and none has ended yet, so it reports and gives 0.
    // The capture opens after the loop, so the report it finds comes from this call.
    AssertCapture capture;
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, 0), 0u);
    EXPECT_TRUE(capture.Saw("frames"));
}

TEST_F(GrPerfTest, ASteadyFortyMillisecondsPerFrameKeepsTwentyFiveFramesOfHistory) {
    Frames(100, 40);
    // Period 3 covers the last second: 1000 ms / 40 ms = 25 frames. Period 4 counts all 100 since
    // the reset.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, 3), 25u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, 0), 1u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, 2), 1u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, 4), 100u);
    // A frame of a long pause leaves only itself and the one before it.
    Frames(1, 5000);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, 3), 1u);
}

TEST_F(GrPerfTest, PeriodsOfACounterRaisedEveryFrame) {
    // Draw calls: 10, 20, 30 in three frames, then 7 in the frame under way.
    for (uint32_t amount : {10u, 20u, 30u}) {
        GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, amount);
        Frames(1, 100);
    }
    GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 7);
    struct Case {
        unsigned period;
        uint32_t value;
    } cases[] = {{0, 20}, {1, 7}, {2, 30}, {3, 60}, {4, 60}};
    // Three frames have ended, so the average is (10 + 20 + 30) / 3 = 20, the last frame 30 and
    // the total 60. The 7 belongs to the frame under way and shows in period 1 alone; periods 0, 3
    // and 4 leave it out until that frame ends.
    for (const Case& c : cases)
        EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, c.period), c.value) << c.period;
}

TEST_F(GrPerfTest, OnlyTheBackEndsCountersAreAddableButAWrongOneStillAdds) {
    for (unsigned counter = 0; counter < GR_COUNTERS; ++counter) {
        const bool backEnd = counter == 2 || counter == 6 || counter == 7 || (counter >= 14 && counter <= 17);
        AssertCapture capture;
        GrPerfAddCounter(counter, 1);
        EXPECT_EQ(capture.Reports().empty(), backEnd) << counter;
        // Period 1 is read because no frame ends here. The 1 shows that the report does not stop
        // the addition.
        EXPECT_EQ(GrPerfGetCounter(counter, 1), 1u) << counter;
    }
}

TEST_F(GrPerfTest, ACounterOrPeriodOutOfRangeIsReportedAndGivesZero) {
    // Three ended frames make the frame counter non-zero, so the zero for the bad period comes
    // from the refusal and not from an empty history. Each row has just one argument out of range,
    // one past the last valid value.
    Frames(3, 40);
    struct Case {
        unsigned counter, period;
        const char* report;
    } cases[] = {{GR_COUNTERS, 4, "counter < GR_COUNTERS"}, {GR_COUNTER_FRAMES, GR_PERIODS, "period < GR_PERIODS"}};
    for (const Case& c : cases) {
        AssertCapture capture;
        EXPECT_EQ(GrPerfGetCounter(c.counter, c.period), 0u);
        EXPECT_TRUE(capture.Saw(c.report)) << c.report;
    }
}

// ---- graphs ---------------------------------------------------------------------------------

std::vector<const char16_t*> Toggles(unsigned count) {
    return std::vector<const char16_t*>(count, u"t");
}

TEST_F(GrPerfTest, AGraphTakesAtMostThirtyTwoToggles) {
    // One array of 33 names serves both calls, so only the count decides: 32 is accepted and 33
    // refused.
    std::vector<const char16_t*> toggles = Toggles(33);
    HGrPerfGraph graph = GrPerfGraphCreate(u"G", 2, kSeries, kColors, kRange, 32, toggles.data());
    EXPECT_TRUE(graph);
    HandleCloseSafe(graph);
    AssertCapture capture;
    EXPECT_EQ(GrPerfGraphCreate(u"G", 2, kSeries, kColors, kRange, 33, toggles.data()), nullptr);
    EXPECT_TRUE(capture.Saw("toggleCount <= 32"));
}

TEST_F(GrPerfTest, AGraphWithoutTitleSeriesNamesOrColoursIsRefused) {
    // Each row leaves out one argument and keeps the others valid, so the report can name only
    // that argument.
    struct Case {
        const char16_t* title;
        unsigned series;
        const char16_t* const* names;
        const uint32_t* colors;
        const char* report;
    } cases[] = {
        {nullptr, 2, kSeries, kColors, "title"},
        {u"G", 0, kSeries, kColors, "seriesCount"},
        {u"G", 2, nullptr, kColors, "seriesName"},
        {u"G", 2, kSeries, nullptr, "seriesColor"},
    };
    for (const Case& c : cases) {
        AssertCapture capture;
        EXPECT_EQ(GrPerfGraphCreate(c.title, c.series, c.names, c.colors, kRange, 0, nullptr), nullptr);
        EXPECT_TRUE(capture.Saw(c.report)) << c.report;
    }
}

TEST_F(GrPerfTest, TwoPointsBeforeAFlushBothShowTheLaterValues) {
    HGrDevice device = NewDevice();
    HGrPerfGraph graph = GrPerfGraphCreate(u"G", 2, kSeries, kColors, kRange, 0, nullptr);
    const uint32_t graphId = ((CIGrIdObject*)HandleGetObject(graph, GR_KEY_PERF_GRAPH))->m_id;
    // Static, so the action can use it without capturing it. It outlives the test body and must be
    // cleared for a repeated run.
    static std::vector<std::pair<float, float>> seen;
    seen.clear();
    GrRecordingSetAction([graphId](uint32_t, const uint8_t* record) {
        // Other graphs send the same command, among them the device's own frame time graph, so the
        // id is checked too.
        if (DdiGetU32(record, 4) != DDI_CMD_PERF_VALUES || DdiGetU32(record, DdiPerfValues::GRAPH) != graphId)
            return;
        // The record holds a pointer to the values, not a copy, and it is followed only when the
        // flush plays the queue. By then the second point has overwritten the first, so both
        // commands read {3, 4}.
        const float* values = (const float*)DdiGetPtr(record, DdiPerfValues::VALUES_PTR);
        seen.emplace_back(values[0], values[1]);
    });
    const float first[] = {1, 2}, second[] = {3, 4};
    GrPerfGraphAddPoint(graph, first);
    GrPerfGraphAddPoint(graph, second);
    GrDeviceFlush(device);
    EXPECT_EQ(seen, (std::vector<std::pair<float, float>>{{3, 4}, {3, 4}}));
    // The action is removed before the graph closes, so no later test's records reach it.
    GrRecordingSetAction(nullptr);
    HandleClose(graph);
}

TEST_F(GrPerfTest, TheBackEndReadsAGraphAndSetsItsTogglesUntilTheGraphIsFreed) {
    const char16_t* const toggles[] = {u"One", u"Two"};
    HGrPerfGraph graph = GrPerfGraphCreate(u"Title", 2, kSeries, kColors, kRange, 2, toggles);
    const uint32_t id = ((CIGrIdObject*)HandleGetObject(graph, GR_KEY_PERF_GRAPH))->m_id;
    auto info = (DdiPerfGraphInfoProc)GrDdiGetCallbacks()[DDI_CB_PERF_GRAPH_INFO];
    auto setToggles = (DdiPerfGraphTogglesProc)GrDdiGetCallbacks()[DDI_CB_PERF_GRAPH_TOGGLES];
    setToggles(id, 0x2);
    DdiPerfGraphInfo got;
    // An assertion that ends the test, because got starts uninitialised and its name pointers may
    // be read only after info has succeeded.
    ASSERT_EQ(info(id, &got), 1);
    EXPECT_EQ(std::u16string(got.title), u"Title");
    ASSERT_EQ(got.seriesCount, 2u);
    EXPECT_EQ(std::u16string(got.seriesNames[1]), u"B");
    EXPECT_EQ(got.seriesColors[1], 0xFF00FF00u);
    EXPECT_EQ(got.maxValue, 50.0f);
    ASSERT_EQ(got.toggleCount, 2u);
    EXPECT_EQ(std::u16string(got.toggleNames[0]), u"One");
    EXPECT_EQ(got.toggleState, 0x2u);
    HandleClose(graph);
    AssertCapture capture;
    // The 9s make sure that the zeros checked below were written by the failing call.
    got.seriesCount = got.toggleCount = 9;
    EXPECT_EQ(info(id, &got), 0);
    EXPECT_EQ(got.seriesCount, 0u);
    EXPECT_EQ(got.toggleCount, 0u);
    EXPECT_TRUE(capture.Reports().empty()) << "a freed graph is no fault of the back end";
}

TEST_F(GrPerfTest, DestructionFreesTheGraphOnlyOnTheDevicesThatRealisedIt) {
    HGrDevice realised = NewDevice();
    HGrDevice other = NewDevice();
    HGrPerfGraph graph = GrPerfGraphCreate(u"G", 1, kSeries, kColors, kRange, 0, nullptr);
    const uint32_t id = ((CIGrIdObject*)HandleGetObject(graph, GR_KEY_PERF_GRAPH))->m_id;
    auto mark = (DdiIdMarkProc)GrDdiGetCallbacks()[DDI_CB_ID_MARK];
    // Stands in for the back end reporting that it has realised the graph on this device. Without
    // the mark, closing the graph would queue no free command here either.
    mark(Ptr(realised)->m_id, DDI_KIND_PERF_GRAPH, id);
    HandleClose(graph);
    EXPECT_EQ(Queue(realised, 0), "free kind=6 id=" + std::to_string(id) + "\n");
    EXPECT_EQ(Queue(other, 0), "");
}

TEST_F(GrPerfTest, TheDeviceFeedsItsFrameTimeGraphAtEveryEndOfFrame) {
    HGrDevice device = NewDevice();
    GrDeviceValidate(device);
    // Drops what validation sent, so the search below sees only the output of the end of frame.
    Sent();
    const CIGrPerfGraph* graph = Ptr(device)->m_frameGraph;
    ASSERT_TRUE(graph);
    EXPECT_EQ(std::u16string(graph->m_title), u"Frame Time (ms)");
    GrDeviceEndFrame(device);
    EXPECT_NE(Sent().find("perf-values graph=" + std::to_string(graph->m_id)), std::string::npos);
    // The test never calls GrPerfFrameEnd itself, so this one frame was ended by GrDeviceEndFrame.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, 4), 1u) << "the end of frame also ends the counters' frame";
}

} // namespace

} // namespace GrPerfTestLocal
