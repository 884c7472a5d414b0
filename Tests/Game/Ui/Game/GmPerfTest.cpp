// The performance frame on the event context's fake clock: the view makes it with
// command-line flag 22; Perf frames share one graph and one refresh timer and show the
// same text, refreshed every second; every rendered frame adds the five sound statistics
// to the graph, the cache scaled to MiB; the last frame gone removes the timer and closes
// the graph.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Sound/Sound.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/GmCamLocal.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Net/Msg/Msg.h"
#include "Tests/Fixtures/GmPlaceholderFrames.h"
#include "Tests/Game/Ui/Game/GmDiagTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GmPerfTestLocal {

// The fakes' readings are namespace-scope statics because the lambdas stored in GmPerfSources
// capture nothing. SetUp gives them fresh values for every test, and a test changes them between
// pumps to see when the frames and the graph pick up a new reading.
uint32_t s_triangles, s_frames, s_send, s_recv;
uint32_t s_stats[GM_PERF_SERIES];

// Puts fake sources and a known text line under the Perf frames, then drives them two ways: Pump
// moves the clock so the refresh timer fires, and a broadcast of the rendered message feeds the
// graph. Shown and Sample read back what each path produced.
class GmPerfTest : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        std::map<uint32_t, std::u16string> texts = GmDiagTestSupport::BaseTexts();
        texts[GM_PERF_TEXT] = u"Tris %num1% Fps %num2% Net %num3%";
        GmDiagTestSupport::UseTexts(m_archive.get(), texts);
        // The readings all differ, so a number landing in the wrong place of the text shows up.
        // Receive starts above send (512 against 300), and the first test later raises send to
        // 800, so both outcomes of taking the larger are covered.
        s_triangles = 900;
        s_frames = 60;
        s_send = 300;
        s_recv = 512;
        for (unsigned i = 0; i < GM_PERF_SERIES; ++i)
            s_stats[i] = i + 1;
        GmPerfSources* src = GmPerfGetSources();
        src->grCounter = [](unsigned counter, unsigned period) -> uint32_t {
            // Triangles must be asked for with period 2 and frames with period 3. Any other pair
            // yields 0xDEAD, which would appear in the text as 57005 and fail the comparison.
            if (counter == GR_COUNTER_TRIANGLES && period == 2)
                return s_triangles;
            return counter == GR_COUNTER_FRAMES && period == 3 ? s_frames : 0xDEAD;
        };
        src->msgCounter = [](uint32_t counter) { return counter == MSG_PERF_SEND ? s_send : s_recv; };
        src->sndStat = [](unsigned index) { return index < GM_PERF_SERIES ? s_stats[index] : 0xDEAD; };
    }
    void TearDown() override {
        // A test may already have destroyed some of its frames, hence the Alive check. The frames
        // go while the fakes are still installed, and passing nullptr then puts the real sources
        // back for whatever runs next.
        for (uint32_t frame : m_frames)
            if (Alive(frame))
                FrameDestroy(frame);
        GmPerfSetSources(nullptr);
        GmHudTest::TearDown();
    }
    // Each frame is 30 high and starts 40 further along than the one before (10, 50, 90), so they
    // don't overlap. The handle is recorded for TearDown.
    uint32_t MakePerf() {
        const uint32_t frame = FrameCreate(0, 0, GM_CONTROL_PERF, GmPerfProc, nullptr, u"Perf");
        FrameMove(frame, FrameVec2{10, 10 + 40.0f * (float)m_frames.size()}, FrameVec2{400, 30});
        m_frames.push_back(frame);
        return frame;
    }
    // The context steps on its fake clock: its due timers fire.
    void Pump(uint32_t ms) {
        // The clock has to move before the pump, because the pump is handed the new time and fires
        // what is due by then. The property context is selected again afterwards, so the rest of
        // the test works with this context's properties.
        AdvanceMs(ms);
        EventPump(Now(), 1);
        PropContextSet(m_context->property);
    }
    // Counts the queued timers by their handler, so timers belonging to anything else in the
    // context don't disturb the result.
    unsigned RefreshTimers() const {
        unsigned found = 0;
        for (void* element : m_context->timers.queue.m_array)
            found += ((const EvtTimer*)element)->handler == GmPerfRefresh;
        return found;
    }
    static std::string Shown(uint32_t frame) { return GmDiagTestSupport::Narrow(GmPerfGetText(frame)); }
    // Resolves the handle anew on each call and returns null when it leads to no object. The
    // pointer is into the graph's own data, so it must not be used after the last Perf frame has
    // gone.
    static const float* Sample() {
        CIGrIdObject* ptr = GrIdDerefHandle(GmPerfGetGraph(), GR_KEY_PERF_GRAPH, DDI_KIND_PERF_GRAPH);
        return ptr ? ((CIGrPerfGraph*)ptr)->m_values : nullptr;
    }
    std::vector<uint32_t> m_frames;
};

TEST_F(GmPerfTest, TwoPerfFramesShareOneGraphAndOneTimerAndShowTheSameText) {
    EXPECT_FALSE(GmPerfGetGraph());
    const uint32_t first = MakePerf();
    const HGrPerfGraph graph = GmPerfGetGraph();
    ASSERT_TRUE(graph);
    const uint32_t second = MakePerf();
    EXPECT_EQ(GmPerfGetGraph(), graph) << "the second frame makes no graph of its own";
    EXPECT_EQ(RefreshTimers(), 1u);
    CIGrIdObject* ptr = GrIdDerefHandle(graph, GR_KEY_PERF_GRAPH, DDI_KIND_PERF_GRAPH);
    ASSERT_TRUE(ptr);
    const CIGrPerfGraph* object = (const CIGrPerfGraph*)ptr;
    EXPECT_EQ(std::u16string(object->m_title), u"Sounds");
    ASSERT_EQ(object->m_seriesCount, GM_PERF_SERIES);
    const char16_t* const names[GM_PERF_SERIES] = {u"Sounds", u"Streams", u"Scripts", u"Memory", u"Cache Misses"};
    const uint32_t colors[GM_PERF_SERIES] = {0xff00ff00, 0xffffff40, 0xff8080ff, 0xffff0000, 0xffff00ff};
    for (unsigned i = 0; i < GM_PERF_SERIES; ++i) {
        // Both sides are compared as strings; two bare char16_t pointers would be compared by
        // address.
        EXPECT_EQ(std::u16string(object->m_seriesNames[i]), names[i]) << i;
        EXPECT_EQ(object->m_seriesColors[i], colors[i]) << i;
    }
    EXPECT_EQ(object->m_min, 0.0f);
    EXPECT_EQ(object->m_max, 100.0f);

    // The first refresh is due at once; the larger of the two message counters is shown.
    Pump(1);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(Shown(first), "Tris 900 Fps 60 Net 512");
    EXPECT_EQ(Shown(second), Shown(first));
    EXPECT_EQ(RefreshTimers(), 1u) << "the refresh adds itself again, once";

    // A second later, with new counters, both frames show the new text.
    s_triangles = 77;
    s_send = 800;
    // The first refresh ran at 1 ms, so the next is due at about 1001 ms. This pump reaches 501 ms
    // and must leave the old text although the counters have already changed; the following one
    // reaches 1002 ms and passes the due time.
    Pump(500);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(Shown(first), "Tris 900 Fps 60 Net 512") << "not yet a second";
    Pump(501);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(Shown(first), "Tris 77 Fps 60 Net 800");
    EXPECT_EQ(Shown(second), Shown(first));
    EXPECT_EQ(RefreshTimers(), 1u);
}

TEST_F(GmPerfTest, EveryRenderedFrameAddsTheFiveSoundStatisticsWithTheCacheInMiB) {
    MakePerf();
    ASSERT_TRUE(Sample());
    const struct {
        uint32_t stats[GM_PERF_SERIES];
        // Only the fourth series is scaled, by 1048576. In the last case 3145728 + 524288 =
        // 3670016 bytes gives 3.5, so the fraction must survive and an integer division would
        // fail.
        float sample[GM_PERF_SERIES];
    } cases[] = {
        {{1, 2, 3, 1048576, 5}, {1, 2, 3, 1, 5}},
        {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {{12, 1, 4, 3145728 + 524288, 2}, {12, 1, 4, 3.5f, 2}},
    };
    for (const auto& c : cases) {
        // The statistics are set before the broadcast because they are read while the message is
        // handled. No pump is needed: the sample is in the graph as soon as the broadcast returns.
        std::copy(std::begin(c.stats), std::end(c.stats), s_stats);
        const FrameMsgRendered rendered = {0.016f};
        FrameBroadcastInternal(FRAME_MSG_RENDERED, &rendered, nullptr);
        const float* sample = Sample();
        ASSERT_TRUE(sample);
        for (unsigned i = 0; i < GM_PERF_SERIES; ++i)
            EXPECT_FLOAT_EQ(sample[i], c.sample[i]) << "series " << i;
    }
    // Outside the tests the values are the sound module's own, read by their indices.
    GmPerfSetSources(nullptr);
    // This has to come after the cases above, since the fakes are gone from here on. The next
    // test's SetUp installs them again.
    EXPECT_EQ(GmPerfGetSources()->sndStat, &SndGetStat);
    EXPECT_EQ(GmPerfGetSources()->grCounter, &GrPerfGetCounter);
    EXPECT_EQ(GmPerfGetSources()->msgCounter, &MsgPerfGetCounter);
}

TEST_F(GmPerfTest, TheLastFrameGoneRemovesTheTimerAndClosesTheGraph) {
    const uint32_t first = MakePerf();
    const uint32_t second = MakePerf();
    const HGrPerfGraph graph = GmPerfGetGraph();
    CIGrIdObject* object = GrIdDerefHandle(graph, GR_KEY_PERF_GRAPH, DDI_KIND_PERF_GRAPH);
    ASSERT_TRUE(object);
    // The id is copied while the object still exists. Once the graph is closed the pointer must
    // not be followed, but the id can still be asked about.
    const uint32_t id = object->m_id;
    // The frame that caused the graph to be made goes first, which shows that the graph belongs to
    // the frames together and not to its first user.
    FrameDestroy(first);
    EXPECT_EQ(GmPerfGetGraph(), graph);
    EXPECT_EQ(RefreshTimers(), 1u) << "the other frame still shows the text";
    EXPECT_EQ(GmPerfGetText(first), nullptr);
    FrameDestroy(second);
    EXPECT_FALSE(GmPerfGetGraph());
    EXPECT_EQ(RefreshTimers(), 0u);
    EXPECT_FALSE(GrIdMgrIsValid(DDI_KIND_PERF_GRAPH, id)) << "the graph is closed";
    // A new frame starts over with a graph and a timer of its own.
    MakePerf();
    EXPECT_TRUE(GmPerfGetGraph());
    EXPECT_EQ(RefreshTimers(), 1u);
}

TEST_F(GmPerfTest, ANewLanguageDecodesTheTextAgain) {
    const uint32_t frame = MakePerf();
    Pump(1);
    ASSERT_TRUE(PumpIdle());
    ASSERT_EQ(Shown(frame), "Tris 900 Fps 60 Net 512");
    // Another language's line, and the frame tells of the change.
    std::map<uint32_t, std::u16string> texts = GmDiagTestSupport::BaseTexts();
    texts[GM_PERF_TEXT] = u"Dreiecke %num1% Bilder %num2% Netz %num3%";
    GmDiagTestSupport::UseTexts(m_archive.get(), texts, 2);
    // No Pump comes between the new texts and the check, so the change has to come from the
    // language message and not from the next timed refresh. The numbers stay 900, 60 and 512; only
    // the words around them differ.
    FrameBroadcastInternal(FRAME_MSG_LANGUAGE, nullptr, nullptr);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(Shown(frame), "Dreiecke 900 Bilder 60 Netz 512");
}

// ---- the view makes them --------------------------------------------------------------------------

class GmDiagViewTest : public GmPerfTest {
protected:
    void SetUp() override {
        GmPerfTest::SetUp();
        PrefResetForTests();
        PrefInitialize();
        GmPlaceholderFrames::Reset();
        GmViewSeamsReset();
        // Taken after the reset, so it is the module's own function, and before the replacement
        // below. Saved any later it would hold the lambda itself, which would then call itself
        // without end.
        s_default = GmViewGetSeams()->childProc;
        GmCamReset();
        // The view's other windows stand in as placeholders; Perf is the module's own.
        GmViewGetSeams()->childProc = [](const char16_t* name, int32_t code) -> FrameProc {
            // Child code 0 alone doesn't identify the monitor, because a label can hold that code
            // too, so the name decides. The null check comes first since a string can't be built
            // from a null pointer.
            const bool own = code == GM_CONTROL_PERF || code == GM_CONTROL_PROMOTION ||
                             (code == 0 && name && std::u16string(name) == u"AnimMonitor");
            return own ? s_default(name, code) : GmPlaceholderFrames::ChildProc(name, code);
        };
        Enter(1, 1);
    }
    void TearDown() override {
        // The view goes first, taking its children with it while the seams are still in place. A
        // test may have destroyed it already. The flag is cleared because parameters are not part
        // of the fixture and would carry over into later tests.
        if (Alive(m_view))
            FrameDestroy(m_view);
        GmViewSeamsReset();
        ParamSetFlag(kPerfFlag, 0);
        PrefResetForTests();
        GmPerfTest::TearDown();
    }
    static constexpr unsigned kPerfFlag = 22;
    static inline FrameProc (*s_default)(const char16_t*, int32_t) = nullptr;
    uint32_t m_view = 0;
};

TEST_F(GmDiagViewTest, WithCommandLineFlag22TheViewHasPerf) {
    for (uint32_t flag : {0u, 1u}) {
        SCOPED_TRACE(flag);
        // The flag is set before the view is created, since the view decides on its children from
        // it. Each round destroys its view, so the second starts without a leftover graph.
        ParamSetFlag(kPerfFlag, flag);
        m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, GmViewProc, nullptr, nullptr);
        FrameLayoutPass();
        const uint32_t perf = FrameGetChild(m_view, GM_CONTROL_PERF);
        EXPECT_EQ(perf != 0, flag != 0);
        if (perf) {
            EXPECT_TRUE(FrameHasClass(perf, GmPerfProc));
            EXPECT_TRUE(GmPerfGetGraph());
        }
        FrameDestroy(m_view);
        // Destroying the view destroys its Perf child, which was the last Perf frame, and so the
        // graph closes with it.
        EXPECT_FALSE(GmPerfGetGraph());
    }
}

// On a new map the map's name label holds child code 0 for its first seconds, while every
// agent reports what it starts playing: the reports still make the monitor and its rows.
TEST_F(GmDiagViewTest, ReportsWhileALabelHoldsChildCode0StillMakeTheMonitor) {
    m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, GmViewProc, nullptr, nullptr);
    FrameLayoutPass();
    const GmLabelRequest label = {Coded(STR_PLAIN), nullptr, 0, 6.0f, 0xFFFFFFFF};
    const uint32_t name = GmLabelShow(m_view, 0, &label);
    ASSERT_EQ(FrameGetChild(m_view, 0), name);
    const GmAnimRecord record = {31, Coded(STR_PLAIN), Coded(STR_PLAIN), Coded(STR_PLAIN)};
    FrameSendMessage(m_view, UI_MSG_MONITOR_SEQUENCE, (void*)&record, nullptr);
    // Looked up by the hash of its name, because asking for child code 0 would return the label
    // here.
    const uint32_t monitor = FrameGetChildByName(m_view, StrHashI(u"AnimMonitor"));
    ASSERT_TRUE(monitor) << "the report made the monitor beside the label";
    EXPECT_NE(monitor, name);
    EXPECT_TRUE(FrameHasClass(monitor, GmAnimMonitorProc));
    EXPECT_TRUE(FrameIsShown(monitor));
    EXPECT_TRUE(GmAnimMonitorGetRow(monitor, 31));
    // The next report reaches the same monitor.
    const GmAnimRecord other = {32, Coded(STR_PLAIN), Coded(STR_PLAIN), Coded(STR_PLAIN)};
    FrameSendMessage(m_view, UI_MSG_MONITOR_SEQUENCE, (void*)&other, nullptr);
    EXPECT_EQ(FrameGetChildByName(m_view, StrHashI(u"AnimMonitor")), monitor);
    EXPECT_TRUE(GmAnimMonitorGetRow(monitor, 32));
}

TEST_F(GmDiagViewTest, TheViewMakesTheMonitorOnTheFirstReportAndThePromotionPopupFromItsMessage) {
    m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, GmViewProc, nullptr, nullptr);
    FrameLayoutPass();
    const GmAnimRecord record = {31, Coded(STR_PLAIN), Coded(STR_PLAIN), Coded(STR_PLAIN)};
    // The agent views hand their reports to the view.
    FrameSendMessage(m_view, UI_MSG_MONITOR_SEQUENCE, (void*)&record, nullptr);
    // With no label in the way, the monitor is the child found under code 0.
    const uint32_t monitor = FrameGetChild(m_view, 0);
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(FrameHasClass(monitor, GmAnimMonitorProc));
    EXPECT_TRUE(FrameIsShown(monitor));
    EXPECT_TRUE(GmAnimMonitorGetRow(monitor, 31));
    // The message carries the key 31 itself in the pointer argument, not an address. It removes
    // the only row, and a monitor left without rows hides.
    FrameBroadcastMessage(UI_MSG_MONITOR_REMOVE, (const void*)(uintptr_t)31, nullptr);
    EXPECT_FALSE(FrameIsShown(monitor));

    // A warning of promotion 3 with 90 seconds left: the popup reads the message's kind
    // and words.
    const uint32_t words[3] = {3, 90, 0};
    // The first word comes back as the promotion and the second as the remaining seconds, turned
    // into a float. The expected msgType of 2 is not among the words sent.
    FrameBroadcastMessage(0x10000146, words, nullptr);
    const uint32_t popup = FrameGetChild(m_view, GM_CONTROL_PROMOTION);
    ASSERT_TRUE(popup);
    GmPromotionState state = {};
    ASSERT_TRUE(GmPromotionGetState(popup, &state));
    EXPECT_EQ(state.msgType, 2u);
    EXPECT_EQ(state.promotion, 3u);
    EXPECT_EQ(state.remaining, 90.0f);
    EXPECT_FALSE(state.ownOffer);
}

} // namespace GmPerfTestLocal
