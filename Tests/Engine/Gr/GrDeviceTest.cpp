// The graphics device: settings of three modes and their pending changes, the haze
// stack, frames and sub-frames, the frame time graph, queries without a device, the
// event layer's handle, and the command each operation records.
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Engine/Gr/GrTestFixture.h"

#include "Engine/Gr/Img/Img.h"

#include <functional>

namespace GrDeviceTestLocal {

namespace {

// A device whose creation-time pending changes were applied, with nothing recorded.
HGrDevice Settled(HGrDevice device) {
    // Validating comes first, since it records an apply-changes command that the clearing then
    // removes.
    GrDeviceValidate(device);
    GrRecordingClearBuffers();
    return device;
}

// The residency command that marks one texture id.
std::string ResidencyLine(uint32_t id) {
    // The mask has one bit per id, in 32-bit words up to the one holding this id. Id 40 needs two
    // words: the first is 0x0 and the second is 1 << 8, giving "residency count=2 words=(0x0
    // 0x100)".
    std::string line = "residency count=" + std::to_string(id / 32 + 1) + " words=(";
    for (uint32_t word = 0; word <= id / 32; ++word) {
        char text[16];
        snprintf(text, sizeof(text), word ? " 0x%x" : "0x%x", word == id / 32 ? 1u << (id % 32) : 0u);
        line += text;
    }
    return line + ")\n";
}

} // namespace

// ---- settings ------------------------------------------------------------------------------

TEST_F(GrTest, ATemplateGivesItsSettingsButNotItsHazeConstantsOrTextures) {
    HGrDevice source = NewDevice();
    GrDeviceSetMode(source, GR_MODE_WINDOWED);
    // Also sets a metric of a mode that isn't current, so that the copy has to carry more than the
    // current mode's values.
    GrDeviceSetModeMetric(source, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 1024);
    GrDeviceSetModeMetric(source, GR_MODE_WINDOWED, GR_METRIC_FPS_LIMIT, 30);
    GrDeviceSetTitle(source, u"Veldrun");
    GrDeviceSetHaze(source, 0xFF112233u, 5.0f, 50.0f);
    const float constant[4] = {1, 2, 3, 4};
    GrDeviceSetShaderConstant(source, 7, constant);
    HGrTexture cursor = GrNewFakeTexture(0);
    GrDeviceSetCursor(source, cursor, GrPoint{1, 1});

    HGrDevice copy = NewDevice(source);
    CIGrDevice* a = Ptr(source);
    CIGrDevice* b = Ptr(copy);
    EXPECT_EQ(0, memcmp(a->m_metrics, b->m_metrics, sizeof(a->m_metrics)));
    EXPECT_EQ(0, memcmp(a->m_present, b->m_present, sizeof(a->m_present)));
    EXPECT_EQ(b->m_mode, (uint32_t)GR_MODE_WINDOWED);
    EXPECT_STREQ(b->m_title, "Veldrun");
    // The copy starts with one haze level of its own, colour 0, instead of the template's stack.
    ASSERT_EQ(b->m_haze.Count(), 1u);
    EXPECT_EQ(b->m_haze.Data()[0].color, 0u);
    // Only the constants every device starts with; none of the template's.
    for (unsigned id = 0; id < b->m_constants.Count(); ++id)
        EXPECT_NE(0, memcmp(b->m_constants.Data()[id].value, constant, sizeof(constant))) << id;
    EXPECT_EQ(b->m_cursor, nullptr);
    // Reads the copied metric through the getter as well, for the full-screen mode, although the
    // copy's current mode is windowed.
    EXPECT_EQ(GrDeviceGetModeMetric(copy, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), 1024u);
    HandleClose(cursor);
}

// Hand-written programs read zero, a half, one and two from "grZhot", and ones and
// halves from "grOne" and "grHalf", without anyone setting them.
TEST_F(GrTest, EveryDeviceStartsWithTheConstantsProgramsTakeAsGiven) {
    HGrDevice device = NewDevice();
    const struct {
        const char* name;
        float value[4];
    } cases[] = {{"grZhot", {0, 0.5f, 1, 2}}, {"grOne", {1, 1, 1, 1}}, {"grHalf", {0.5f, 0.5f, 0.5f, 0.5f}}};
    for (const auto& c : cases) {
        const uint32_t id = GrMatConstGetId(c.name);
        // Guards the access below: an id past the end of the constants would read beyond the
        // array.
        ASSERT_LT(id, Ptr(device)->m_constants.Count()) << c.name;
        EXPECT_EQ(0, memcmp(Ptr(device)->m_constants.Data()[id].value, c.value, sizeof(c.value))) << c.name;
    }
}

TEST_F(GrTest, UnsetMetricsReadZeroButShaderDetailStartsAtThree) {
    HGrDevice device = NewDevice();
    // A mode is selected first because GrDeviceGetMetric has no mode argument and answers for the
    // current one.
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    for (unsigned metric = 0; metric < GR_METRICS; ++metric)
        EXPECT_EQ(GrDeviceGetMetric(device, metric), metric == GR_METRIC_SHADER_DETAIL ? 3u : 0u) << metric;
    for (unsigned mode = 0; mode < GR_MODES; ++mode)
        EXPECT_EQ(GrDeviceGetModeMetric(device, mode, GR_METRIC_SHADER_DETAIL), 3u) << mode;
}

TEST_F(GrTest, EachMetricOfTheCurrentModeMarksItsChangeBit) {
    // metric -> bit, as one table; metrics 17 to 25 are the back end's and mark nothing.
    const uint32_t expected[GR_METRICS] = {0x1,    0x4,    0x8,    0x10,   0x20,   0x100,   0x400, 0x400,  0x800,
                                           0x1000, 0x2000, 0x2000, 0x4000, 0x8000, 0x20000, 0x800, 0x82400};
    // The table lists 17 values and the language fills the rest with zero, which is what the
    // metrics from 17 on are expected to mark.
    HGrDevice device = Settled(NewDevice());
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    // Selecting a mode marks every change as pending, so this has to be applied before single bits
    // can be seen.
    GrDeviceValidate(device);
    for (unsigned metric = 0; metric < GR_METRICS; ++metric) {
        if (metric == GR_METRIC_TEXTURE_MAX_CX || metric == GR_METRIC_TEXTURE_MAX_CY)
            continue;
        ASSERT_EQ(Ptr(device)->m_pending, 0u);
        // The value 1 differs from what is stored in each case: 0 for most metrics and 3 for
        // shader detail. So this is a real change and not a repeat.
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, 1);
        EXPECT_EQ(Ptr(device)->m_pending, expected[metric]) << "metric " << metric;
        // Cleared by hand, without an apply, because the pending bits add up and the next metric
        // must start from zero.
        Ptr(device)->m_pending = 0;
    }
    // Another mode than the current one marks nothing.
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 800);
    EXPECT_EQ(Ptr(device)->m_pending, 0u);
}

TEST_F(GrTest, SelectingTheSameModeAgainLeavesThePendingWord) {
    HGrDevice device = Settled(NewDevice());
    GrDeviceSetMode(device, GR_MODE_HIDDEN);
    EXPECT_EQ(Ptr(device)->m_pending, GR_PENDING_ALL);
    // A value that selecting a mode would not leave behind, so that an unwanted second marking
    // would be noticed.
    Ptr(device)->m_pending = 0x10;
    GrDeviceSetMode(device, GR_MODE_HIDDEN);
    EXPECT_EQ(Ptr(device)->m_pending, 0x10u);
}

TEST_F(GrTest, TheTextureSizeMetricsCannotBeSet) {
    HGrDevice device = NewDevice();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    for (unsigned metric : {(unsigned)GR_METRIC_TEXTURE_MAX_CX, (unsigned)GR_METRIC_TEXTURE_MAX_CY}) {
        // A new capture for each metric, so that the report for the first can't satisfy the check
        // for the second.
        AssertCapture capture;
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, 4096);
        EXPECT_TRUE(capture.Saw(metric == GR_METRIC_TEXTURE_MAX_CX ? "metric != GR_METRIC_TEXTURE_MAX_CX"
                                                                   : "metric != GR_METRIC_TEXTURE_MAX_CY"));
        // Still 0, so the refused value was not stored.
        EXPECT_EQ(GrDeviceGetMetric(device, metric), 0u);
    }
    // The back end writes them through its slot.
    GrDeviceSetMetricById(Ptr(device)->m_id, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_MAX_CX, 4096, 1);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_TEXTURE_MAX_CX), 4096u);
}

TEST_F(GrTest, WithoutADeviceTheGettersAnswerTheirSafeValues) {
    EXPECT_EQ(GrDeviceGetMode(nullptr), (unsigned)GR_MODE_NONE);
    EXPECT_EQ(GrDeviceGetInterface(nullptr), 3u);
    EXPECT_EQ(GrDeviceGetDefault(), nullptr);
    EXPECT_EQ(GrDeviceGetDefaultId(), DDI_INVALID_ID);
    AssertCapture capture;
    // This differs from a device's own starting value of 3: a null device reports and answers 0.
    EXPECT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_DETAIL), 0u);
    EXPECT_TRUE(capture.Saw("ptr"));
}

// ---- pending changes and sub-frames ------------------------------------------------------

TEST_F(GrTest, ASubFrameAppliesPendingChangesAndKeepsThemWhenTheFlushFails) {
    // Left unsettled on purpose, since the test needs the changes that creation leaves pending.
    HGrDevice device = NewDevice();
    Sent();
    // Makes the recording answer apply-changes with a result other than 0, which counts as a
    // failure.
    GrRecordingSetResult(DDI_CMD_APPLY_CHANGES, 1);
    GrDeviceClear(device, GR_CLEAR_COLOR, 0u);
    // The clear is missing here because it waits in the device's queue until the frame ends; the
    // apply goes out at once, when the clear opens the sub-frame. The bits sent are all but
    // 0x80000.
    EXPECT_EQ(Sent(), "apply-changes bits=0xfff7ffff\n");
    EXPECT_EQ(Ptr(device)->m_pending, GR_PENDING_ALL) << "a failed apply is kept";
    // The frame must end before the retry, as pending changes are applied when a sub-frame opens.
    // A second clear inside this one would not send them.
    GrDeviceEndFrame(device);
    Sent();
    GrRecordingSetResult(DDI_CMD_APPLY_CHANGES, 0);
    GrDeviceClear(device, GR_CLEAR_COLOR, 0u);
    EXPECT_EQ(Sent(), "apply-changes bits=0xfff7ffff\n") << "and sent again with the next sub-frame";
    EXPECT_EQ(Ptr(device)->m_pending, 0u);
    GrDeviceEndFrame(device);
    Sent();
    GrDeviceClear(device, GR_CLEAR_COLOR, 0u);
    EXPECT_EQ(Sent(), "") << "nothing pending, nothing applied";
}

TEST_F(GrTest, SettingsSentOutsideAFrameArePendingAndInsideAreApplied) {
    HGrDevice device = Settled(NewDevice());
    GrDeviceSetHaze(device, 0xFF000000u, 1.0f, 2.0f);
    GrDeviceSetViewport(device, GrViewport{0, 0, 1, 1});
    const float plane[4] = {0, 1, 0, 0};
    GrDeviceSetClipPlanes(device, 1, plane);
    // The three settings add up to 0x40042, the value the apply-changes line shows below.
    EXPECT_EQ(Ptr(device)->m_pending, (uint32_t)(GR_PENDING_HAZE | GR_PENDING_VIEWPORT | GR_PENDING_CLIP_PLANES));
    GrDeviceClear(device, GR_CLEAR_DEPTH, 0u);
    // The settings were recorded when they were made, in call order. The apply follows last, when
    // the clear opens the sub-frame.
    EXPECT_EQ(Sent(), "haze color=0xff000000 near=1 far=2 in-frame=0\n"
                      "viewport x0=0 y0=0 x1=1 y1=1 apply=0\n"
                      "clip-planes apply=0 count=1 plane=(0 1 0 0)\n"
                      "apply-changes bits=0x40042\n");
    GrDeviceSetHaze(device, 0xFF000000u, 1.0f, 2.0f);
    // Inside the frame the haze is queued behind the clear and marked in-frame=1, so it takes
    // effect in drawing order and leaves nothing pending.
    EXPECT_EQ(Queue(device, 2), "clear flags=0x2 color=0x0\nhaze color=0xff000000 near=1 far=2 in-frame=1\n");
    EXPECT_EQ(Ptr(device)->m_pending, 0u);
}

TEST_F(GrTest, BetweenSubFrameOperationsRefuseToRunInsideOne) {
    HGrDevice device = Settled(NewDevice());
    // The clear opens the sub-frame in which the next two calls must be refused.
    GrDeviceClear(device, GR_CLEAR_COLOR, 0u);
    AssertCapture capture;
    EXPECT_EQ(GrDeviceWindowOp(device, 1, 0, 0), 0);
    EXPECT_EQ(GrDeviceValidate(device), 0);
    EXPECT_TRUE(capture.Saw("!ptr->InSubFrame()"));
    // The clear is still the sole command in the queue, so neither refused call left one behind.
    EXPECT_EQ(Queue(device, 2), "clear flags=0x1 color=0x0\n");
}

// ---- haze ------------------------------------------------------------------------------------

TEST_F(GrTest, PoppingTheOnlyHazeReportsAndPushPopRestoresThePreviousHaze) {
    HGrDevice device = Settled(NewDevice());
    {
        // The capture has its own scope, so that it ends before the push and pop that should work
        // without a report.
        AssertCapture capture;
        GrDevicePopHaze(device);
        EXPECT_TRUE(capture.Saw("m_count"));
    }
    // The bottom level stays after the refused pop, so the device still has a haze to set.
    EXPECT_EQ(Ptr(device)->m_haze.Count(), 1u);
    EXPECT_EQ(Queue(device, 2), "");

    GrDeviceSetHaze(device, 0xFF808080u, 10.0f, 200.0f);
    GrDeviceSetHazeHeight(device, -5.0f, 25.0f);
    GrDevicePushHaze(device);
    GrDeviceSetHaze(device, 0xFF0000FFu, 1.0f, 2.0f);
    GrDeviceSetHazeHeight(device, 0.0f, 1.0f);
    // Forgets the commands of both levels so far, leaving the queue to show what the pop sends.
    Ptr(device)->m_queues[2].m_count = 0;
    GrDevicePopHaze(device);
    // Going back to the lower level is not enough for the back end, so the pop sends both its
    // colour and distances and its height range again.
    EXPECT_EQ(Queue(device, 2), "haze color=0xff808080 near=10 far=200 in-frame=0\n"
                                "haze-height low=-5 high=25 in-frame=0\n");
    EXPECT_EQ(Ptr(device)->m_haze.Count(), 1u);
}

// ---- end of frame ----------------------------------------------------------------------------

class GrFrameTest : public GrTest {
protected:
    static inline uint64_t s_fileTime;
    // The fake time counts in steps of 100 ns, so 10000 of them make one millisecond tick.
    static uint32_t Tick() { return (uint32_t)(s_fileTime / 10000); }
    static uint64_t FileTime() { return s_fileTime; }
    static bool Counter(uint64_t* c) {
        *c = s_fileTime;
        return true;
    }
    // Ten million counts a second matches the 100 ns steps, so tick, file time and counter agree
    // on how much time has passed.
    static bool Frequency(uint64_t* f) {
        *f = 10000000;
        return true;
    }
    void SetUp() override {
        GrTest::SetUp();
        // Static, because the clock source is handed over by address and stays in use after SetUp
        // returns.
        static const ExeClockSource source = {Tick, FileTime, Counter, Frequency};
        s_fileTime = 133000000000000000ull;
        ExeTimeSetClockSource(&source);
        ExeTimeResetOffset();
    }
    // The clock source and the frame smoothing are not tied to one device, so they are put back
    // here or later tests would inherit them.
    void TearDown() override {
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        GrDeviceSetFrameSmoothing(0, 0);
        GrTest::TearDown();
    }
};

TEST_F(GrFrameTest, ALongFrameIsPlottedWithTheCarriedErrorAndResetsTheCarry) {
    HGrDevice device = Settled(NewDevice());
    GrDeviceEndFrame(device); // the first frame only sets the previous time
    // Starts from a smoothed time of 16 ms and a carried error of 20 ms, so that the carry is
    // visible in the graph.
    GrDeviceSetFrameSmoothing(0.016f, 0.02f);
    // 3000000 steps of 100 ns are 0.3 s, long enough to be treated as a long frame.
    s_fileTime += 3000000; // 0.3 s
    GrDeviceEndFrame(device);
    const CIGrPerfGraph* graph = Ptr(device)->m_frameGraph;
    EXPECT_FLOAT_EQ(graph->m_values[0], 300.0f);
    // The second value is the frame plus the carry, 300 + 20 = 320 ms, while the first is the bare
    // 300.
    EXPECT_FLOAT_EQ(graph->m_values[1], (0.3f + 0.02f) * 1000.0f);
    float smoothed, carry;
    GrDeviceGetFrameSmoothing(&smoothed, &carry);
    EXPECT_EQ(carry, 0.0f);
    EXPECT_FLOAT_EQ(smoothed, 0.016f) << "a long frame does not move the smoothed time";
    // A short frame moves the smoothed time an eighth of the way and carries the rest.
    s_fileTime += 200000; // 20 ms
    GrDeviceEndFrame(device);
    GrDeviceGetFrameSmoothing(&smoothed, &carry);
    // The new time is 0.016 + 0.004 / 8 = 0.0165 s.
    EXPECT_FLOAT_EQ(smoothed, 0.016f + (0.02f - 0.016f) * 0.125f);
    EXPECT_FLOAT_EQ(graph->m_values[1], smoothed * 1000.0f);
    // What the smoothed time did not take up is kept: 0.020 - 0.0165 = 0.0035 s.
    EXPECT_FLOAT_EQ(carry, 0.02f - smoothed);
}

namespace {
// Lives at namespace scope because the hooks below are lambdas without captures and reach it by
// name.
std::vector<std::string> s_upkeep;
} // namespace

TEST_F(GrFrameTest, TheEndOfAFrameRunsTheUpkeepInItsOrder) {
    HGrDevice device = Settled(NewDevice());
    s_upkeep.clear();
    // Each hook notes its own name, so the list shows both which hooks ran and in what order.
    g_grHooks.modelsReleaseRender = [](CIGrDevice*) { s_upkeep.push_back("models"); };
    g_grHooks.lightForgetSlots = [] { s_upkeep.push_back("light slots"); };
    g_grHooks.fontEndFrame = [] { s_upkeep.push_back("fonts"); };
    g_grHooks.lightsEndFrame = [] { s_upkeep.push_back("lights"); };
    g_grHooks.perfFrameEnd = [] { s_upkeep.push_back("counters"); };
    g_grHooks.texModResetCost = [] { s_upkeep.push_back("modification cost"); };
    g_grHooks.materialFileLoad = [] { s_upkeep.push_back("material files"); };
    g_grHooks.textureEndFrame = [] { s_upkeep.push_back("textures"); };
    g_grHooks.cubeEndFrame = [] { s_upkeep.push_back("cube textures"); };
    g_grHooks.glyphRampAge = [] { s_upkeep.push_back("glyph ramps"); };
    g_grHooks.textureFlushUpdates = [] { s_upkeep.push_back("texture updates"); };
    GrDeviceClear(device, GR_CLEAR_COLOR, 0u);
    // Opening the sub-frame may run hooks too. Emptying the list here leaves those that
    // GrDeviceEndFrame runs.
    s_upkeep.clear();
    GrDeviceEndFrame(device);
    const std::vector<std::string> expected = {
        "texture updates",   "models",         "light slots", "fonts",         "lights",     "counters",
        "modification cost", "material files", "textures",    "cube textures", "glyph ramps"};
    EXPECT_EQ(s_upkeep, expected);
    // The frame time graph's point goes out just before the present.
    const std::string point = "perf-values graph=" + std::to_string(Ptr(device)->m_frameGraph->m_id) + " values=ptr\n";
    // The queued clear goes out before the graph's point, although it was not sent when it was
    // called.
    EXPECT_EQ(Sent(), "clear flags=0x1 color=0x0\n" + point + "present skip=0\n");
    EXPECT_FALSE(Ptr(device)->InFrame());
    // The hooks are global, so they are put back before another test can run these lambdas.
    GrHooksReset();
}

TEST_F(GrTest, AResetNoticeSkipsTheNextPresentOnce) {
    HGrDevice device = Settled(NewDevice());
    // The notice is given by the device's id instead of its handle.
    GrDeviceNoteReset(Ptr(device)->m_id);
    EXPECT_EQ(GrDeviceGetResetCount(device), 1u);
    // Two frames are ended so that both sides show: the first present is skipped and the second is
    // not, without anyone clearing the notice.
    GrDeviceEndFrame(device);
    GrDeviceEndFrame(device);
    const std::string point = "perf-values graph=" + std::to_string(Ptr(device)->m_frameGraph->m_id) + " values=ptr\n";
    EXPECT_EQ(Sent(), point + "present skip=1\n" + point + "present skip=0\n");
    GrDeviceRestore(device);
    // A restore counts as a reset as well, which takes the count from 1 to 2.
    EXPECT_EQ(GrDeviceGetResetCount(device), 2u);
    ASSERT_FALSE(GrRecordingBuffers().empty());
    EXPECT_EQ(GrRecordingBuffers().back().context, Ptr(device)->m_id) << "restore goes to the device's context";
    EXPECT_EQ(Sent(), "restore\n");
}

// ---- queries without a device ----------------------------------------------------------------

TEST_F(GrTest, AdapterQueryClearsItsOutputsAndSucceedsOnlyOnResultZero) {
    GrRecordingAdapter adapter;
    adapter.compatFlags = 0x400000;
    adapter.videoMemory = 256u << 20;
    adapter.caps = 0x808100;
    adapter.name = u"Adapter One";
    GrRecordingSetAdapter(adapter);
    // Room for seven characters and the terminator, so "Adapter One" must come back cut to
    // "Adapter".
    char16_t name[8];
    // Fillers that differ from every expected answer, so an output that was not written would be
    // seen.
    uint32_t flags = 99, memory = 99, caps = 99;
    EXPECT_EQ(GrDeviceQueryAdapter(DDI_INTERFACE_DX9, 0, 8, name, &flags, &memory), 1);
    EXPECT_EQ(std::u16string(name), u"Adapter");
    EXPECT_EQ(flags, 0x400000u);
    EXPECT_EQ(memory, 256u << 20);
    // The query goes to context 0, as no device exists to own it.
    EXPECT_EQ(GrRecordingBuffers().back().context, 0u);
    EXPECT_EQ(Sent(), "adapter-query adapter=0 name-chars=8 name=ptr flags=ptr memory=ptr caps=null\n");
    // The capability word, not the compatibility flags, is what the settings test.
    memory = 99;
    // The same command serves both queries. This one passes null for the name and flags and asks
    // for the capability word instead.
    EXPECT_EQ(GrGetAdapterCaps(DDI_INTERFACE_DX9, 0, 0, nullptr, &caps, &memory), 1);
    EXPECT_EQ(caps, 0x808100u);
    EXPECT_EQ(memory, 256u << 20);
    EXPECT_EQ(Sent(), "adapter-query adapter=0 name-chars=0 name=null flags=null memory=ptr caps=ptr\n");

    // From here on the query fails, and the outputs must come back as zero and not keep the
    // answers of the earlier calls.
    GrRecordingSetResult(DDI_CMD_ADAPTER_QUERY, DDI_NO_DEVICE);
    EXPECT_EQ(GrDeviceQueryAdapter(DDI_INTERFACE_DX9, 3, 8, name, &flags, &memory), 0);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(memory, 0u);
    caps = memory = 99;
    EXPECT_EQ(GrGetAdapterCaps(DDI_INTERFACE_DX9, 3, 0, nullptr, &caps, &memory), 0);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(memory, 0u);
    EXPECT_EQ(GrDeviceQueryAdapter(DDI_INTERFACE_DX9, 0, 0, nullptr, nullptr, nullptr), 0) << "no outputs at all";
}

TEST_F(GrTest, ModeQueryNeedsEveryOutputAndClearsThemFirst) {
    // The list has one mode, so index 0 succeeds and index 1 is the first one past the end.
    GrRecordingSetModes({{1024, 768, 24, 60}});
    uint32_t w = 9, h = 9, bits = 9, hz = 9;
    EXPECT_EQ(GrDeviceQueryMode(DDI_INTERFACE_DX9, 0, 0, &w, &h, &bits, &hz), 1);
    EXPECT_EQ(std::vector<uint32_t>({w, h, bits, hz}), std::vector<uint32_t>({1024, 768, 24, 60}));
    EXPECT_EQ(Sent(), "mode-query adapter=0 mode=0 width=ptr height=ptr color-bits=ptr refresh=ptr\n");
    EXPECT_EQ(GrDeviceQueryMode(DDI_INTERFACE_DX9, 0, 1, &w, &h, &bits, &hz), 0) << "index beyond the list";
    EXPECT_EQ(std::vector<uint32_t>({w, h, bits, hz}), std::vector<uint32_t>({0, 0, 0, 0}));
    // Emptied so that the last check shows the call with a null output was refused before it
    // recorded a command.
    GrRecordingClearBuffers();
    AssertCapture capture;
    EXPECT_EQ(GrDeviceQueryMode(DDI_INTERFACE_DX9, 0, 0, &w, nullptr, &bits, &hz), 0);
    EXPECT_TRUE(capture.Saw("height"));
    EXPECT_TRUE(GrRecordingBuffers().empty());
}

// ---- captures ----------------------------------------------------------------------------------

TEST_F(GrTest, ACaptureOfACompressedFormatIsRefused) {
    HGrDevice device = Settled(NewDevice());
    // 4 * 4 pixels of 4 bytes each, enough for the ARGB capture below.
    uint8_t bits[64] = {};
    const uint32_t dims[2] = {4, 4};
    {
        AssertCapture capture;
        GrDeviceCapture(device, GR_FORMAT_DXT1, dims, bits);
        EXPECT_TRUE(capture.Saw("!(flags & IMG_FMT_COMPRESSED)"));
    }
    // The refusal comes before recording, so the back end does not hear of the capture.
    EXPECT_EQ(Sent(), "");
    GrDeviceCapture(device, GR_FORMAT_ARGB8888, dims, bits);
    EXPECT_EQ(Sent(), "capture fill=ptr format=0 width=4 height=4 bits=ptr\n");
}

// ---- the event layer's device --------------------------------------------------------------

class GrEventTest : public EvtTest {
protected:
    // The event layer's own set-up runs first and its tear-down last, so the recording and the id
    // table last for as long as the event layer does.
    void SetUp() override {
        EvtTest::SetUp();
        GrHooksReset();
        GrIdResetTable();
        GrRecordingInstall();
    }
    void TearDown() override {
        GrRecordingUninstall();
        GrIdResetTable();
        EvtTest::TearDown();
    }
    // Runs the given checks inside a live event context, then quits and pumps to the end, so that
    // the shutdown routines have run when it returns. Checks on what shutdown does belong after
    // the call.
    void RunAndEnd(const std::function<void()>& inside) {
        EvtCreateRecord record = {};
        record.flags = EVENT_FLAG_INTERACTIVE;
        ASSERT_TRUE(EvtContextCreate(&record));
        // One pump before the checks gets the context going; without the quit further down,
        // PumpToEnd would have no end to reach.
        EventPump(Now(), 1);
        inside();
        EventQuit();
        PumpToEnd();
    }
};

TEST_F(GrEventTest, TheEventLayerKeepsTheDeviceUntilItShutsDown) {
    RunAndEnd([] {
        HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        ASSERT_TRUE(device);
        EvtGrSetDevice(device);
        // Gives up the test's own handle, which leaves the event layer as the device's sole
        // holder.
        HandleClose(device);
        EXPECT_TRUE(GrDeviceIsCreated()) << "the event layer's handle keeps it";
        // Drops what creation and validation recorded, so the types checked after the run come
        // from the shutdown.
        GrRecordingClearBuffers();
    });
    EXPECT_FALSE(GrDeviceIsCreated()) << "the shutdown routine closed it";
    EXPECT_NE(GrRecordingTypes(), std::vector<uint32_t>()) << "the destroy-context command went out";
    EXPECT_EQ(GrRecordingTypes().back(), (uint32_t)DDI_CMD_DESTROY_CONTEXT);
}

TEST_F(GrEventTest, AFailedValidationIsReported) {
    RunAndEnd([] {
        HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        ASSERT_TRUE(device);
        // Set after the device exists, because it is EvtGrSetDevice that must meet the failing
        // apply.
        GrRecordingSetResult(DDI_CMD_APPLY_CHANGES, DDI_FAILED);
        AssertCapture capture;
        EvtGrSetDevice(device);
        EXPECT_TRUE(capture.Saw("Failed to validate Gr device"));
        HandleClose(device);
    });
    EXPECT_FALSE(GrDeviceIsCreated());
}

// ---- every operation's command -----------------------------------------------------------------

TEST_F(GrTest, EachOperationRecordsItsCommand) {
    // Answers 12 for whatever material it is asked about, so the material case can pass a made-up
    // handle and still expect shader=12.
    g_grHooks.materialShader = [](HGrMaterial, uint32_t* shaderId) {
        *shaderId = 12;
        return 1;
    };
    GrRecordingSetWindow(0x5150);
    GrFakeTextureData* data = nullptr;
    HGrTexture texture = GrNewFakeTexture(0, &data);
    // The id is needed in two spellings: decimal for the copy and the residency mask, hexadecimal
    // for the cursor and render target lines.
    const std::string tex = std::to_string(data->m_id);
    char hexId[16];
    snprintf(hexId, sizeof(hexId), "0x%x", data->m_id);
    uint8_t pixels[4 * 4 * 4];
    const uint32_t dims[2] = {4, 4};
    const float plane[4] = {1, 0, 0, -2};
    const float constant[4] = {1, 2, 3, 4};

    // An empty expected string says that the operation records nothing by itself. Setting the
    // title is one such case: it just marks a change, and the next row shows it going out as bit
    // 0x10000 once validated.
    struct Case {
        const char* what;
        std::function<void(HGrDevice)> run;
        std::string expected;
    } cases[] = {
        {"clear", [](HGrDevice d) { GrDeviceClear(d, GR_CLEAR_COLOR | GR_CLEAR_STENCIL, 0xFF102030u); },
         "clear flags=0x5 color=0xff102030\n"},
        {"clip planes", [&](HGrDevice d) { GrDeviceSetClipPlanes(d, 1, plane); },
         "clip-planes apply=0 count=1 plane=(1 0 0 -2)\n"},
        {"copy back buffer", [&](HGrDevice d) { EXPECT_EQ(GrDeviceCopyBackBuffer(d, texture), 1); },
         "copy-back-buffer texture=" + tex + "\n"},
        {"cursor",
         [&](HGrDevice d) {
             // The call also returns the texture's id, the number that the command carries.
             EXPECT_EQ(GrDeviceSetCursor(d, texture, GrPoint{3, -4}), data->m_id);
         },
         std::string("cursor texture=") + hexId + " x=3 y=-4\n"},
        {"no cursor",
         [](HGrDevice d) {
             GrDeviceSetCursor(d, nullptr, GrPoint{0, 0});
         },
         "cursor texture=0xffffffff x=0 y=0\n"},
        {"disable caps", [](HGrDevice d) { EXPECT_EQ(GrDeviceDisableCaps(d, 0x8000), 1); },
         "disable-caps caps=0x8000\n"},
        {"window", [](HGrDevice d) { EXPECT_EQ(GrDeviceGetWindow(d), 0x5150u); }, "window-handle result=ptr\n"},
        {"haze", [](HGrDevice d) { GrDeviceSetHaze(d, 0xFF00FF00u, 10.0f, 100.0f); },
         "haze color=0xff00ff00 near=10 far=100 in-frame=0\n"},
        {"haze height", [](HGrDevice d) { GrDeviceSetHazeHeight(d, 1.0f, 5.0f); },
         "haze-height low=1 high=5 in-frame=0\n"},
        {"push and pop haze",
         [](HGrDevice d) {
             // Push alone adds nothing to the expected text. Both lines come from the pop, and
             // their zeros are the starting haze's values.
             GrDevicePushHaze(d);
             GrDevicePopHaze(d);
         },
         "haze color=0x0 near=0 far=0 in-frame=0\nhaze-height low=0 high=0 in-frame=0\n"},
        {"window op", [](HGrDevice d) { EXPECT_EQ(GrDeviceWindowOp(d, 2, 7, 9), 1); },
         "window-op op=2 first=7 second=9\n"},
        {"restore", [](HGrDevice d) { GrDeviceRestore(d); }, "restore\n"},
        {"preload", [&](HGrDevice d) { GrDevicePreloadTextures(d, 1, &texture); }, ResidencyLine(data->m_id)},
        {"flush", [](HGrDevice d) { EXPECT_EQ(GrDeviceFlush(d), 1); }, ""},
        {"end of frame", [](HGrDevice d) { GrDeviceEndFrame(d); }, "present skip=0\n"},
        {"capture", [&](HGrDevice d) { GrDeviceCapture(d, GR_FORMAT_RGB565, dims, pixels); },
         "capture fill=ptr format=5 width=4 height=4 bits=ptr\n"},
        {"shader constant", [&](HGrDevice d) { GrDeviceSetShaderConstant(d, 3, constant); }, ""},
        {"render target", [&](HGrDevice d) { GrDeviceSetRenderTarget(d, texture, 1); },
         std::string("render-target texture=") + hexId + " depth=1\n"},
        {"back buffer", [&](HGrDevice d) { GrDeviceSetRenderTarget(d, nullptr, 1); },
         "render-target texture=0xffffffff depth=1\n"},
        {"title", [](HGrDevice d) { GrDeviceSetTitle(d, u"Veldrun"); }, ""},
        {"title, validated",
         [](HGrDevice d) {
             GrDeviceSetTitle(d, u"Veldrun");
             EXPECT_EQ(GrDeviceValidate(d), 1);
         },
         "apply-changes bits=0x10000\n"},
        {"mode, validated",
         [](HGrDevice d) {
             // Selecting a mode marks all changes, so the validation sends the same bits as a new
             // device's first apply.
             GrDeviceSetMode(d, GR_MODE_FULLSCREEN);
             EXPECT_EQ(GrDeviceValidate(d), 1);
         },
         "apply-changes bits=0xfff7ffff\n"},
        {"viewport",
         [](HGrDevice d) {
             GrDeviceSetViewport(d, GrViewport{0, 0, 0.5f, 1});
         },
         "viewport x0=0 y0=0 x1=0.5 y1=1 apply=0\n"},
        {"validate material", [](HGrDevice d) { EXPECT_EQ(GrDeviceValidateMaterial(d, (HGrMaterial)1), 1); },
         "validate-shader shader=12\n"},
    };
    for (const Case& c : cases) {
        // A new settled device for each row, so that a cursor, mode or open frame from one case
        // can't change what the next records.
        HGrDevice device = Settled(NewDevice());
        c.run(device);
        // Some operations send at once and others wait in a queue. Joining them in a fixed order
        // lets one string cover both, and a command in an unexpected place still shows up.
        std::string all = Sent() + Queue(device, 0) + Queue(device, 1) + Queue(device, 2);
        EXPECT_EQ(all, c.expected) << c.what;
    }
    for (HGrDevice device : m_devices)
        HandleClose(device);
    // The closed handles are dropped from the list, so that nothing closes them a second time.
    m_devices.clear();
    HandleClose(texture);
}

TEST_F(GrTest, CreationAndDestructionSendTheirCommands) {
    // Created directly and without NewDevice, because the test closes the handle itself and must
    // hold the only one.
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 2, nullptr);
    ASSERT_TRUE(device);
    // Read while the device is alive. After the close the pointer is gone, and the number is
    // needed to show that the id was given back.
    const uint32_t id = Ptr(device)->m_id;
    EXPECT_EQ(Sent(), "create-context adapter=2 callbacks=ptr\n");
    // With no other device around, the new one becomes the default without being chosen.
    EXPECT_EQ(GrDeviceGetDefault(), device);
    HandleClose(device);
    EXPECT_EQ(Sent(), "destroy-context\n");
    EXPECT_FALSE(GrDeviceIsCreated());
    EXPECT_FALSE(GrIdMgrIsValid(DDI_KIND_DEVICE, id));
}

} // namespace GrDeviceTestLocal
