// GmAgentStatusBench: twelve party-style status panels (a party window's lines: both
// bars, the name line and the marks) whose bars are refreshed every frame from their
// agents' statistics, which change every frame, then the frame is laid out and drawn on
// the recording device. Beside it the same 24 bars as bare progress controls told the
// same values directly, then laid out and drawn the same way. The time per frame of each
// is printed and their ratio goes to the summary; nothing about time is asserted.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Frame/FrLocal.h"
#include "Fuzz/FuzzFrames.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include "Bench/BenchRecordedFrames.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPanels = 12;
constexpr uint32_t kPanelStyles = AGENT_STATUS_STYLE_PARTY | AGENT_STATUS_STYLE_SHOW_HEALTH |
                                  AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_HIGHLIGHT;
FuzzFrames s_frames;
uint32_t s_frame; // the frame count: the statistics move with it
std::vector<uint32_t> s_panels, s_bars;

float Wave(uint32_t agent, float speed) {
    return 0.5f + 0.45f * std::sin((float)s_frame * speed + (float)agent);
}

const GmAgentStatusSources s_sources = {
    [](uint32_t agent) { return agent >= 1 && agent <= kPanels; },
    [](uint32_t) { return (uint32_t)GM_AGENT_TYPE_CHARACTER; },
    [](uint32_t agent) { return agent >= 1 && agent <= kPanels; },
    [](uint32_t) { return 0u; },
    [](uint32_t agent, AvCharStats* out) { *out = {Wave(agent, 0.05f), 480, 0.01f, 1.0f, 0}; },
    [](uint32_t agent, AvCharStats* out) { *out = {Wave(agent, 0.08f), 60, 0.02f, 1.0f, 0}; },
    [](uint32_t agent) { return agent % 8; },
    [](uint32_t) { return 0u; },
    [](uint32_t) { return (uint8_t)1; },
    [](uint32_t) { return 0xFF40A040u; },
    [](uint32_t) { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
    [](uint32_t) {},
    [] { return 1u; },
    [] { return 0u; },
    [] { return false; },
    [](uint32_t player) { return player; },
    [] { return 1u; },
    [](uint32_t) { return true; },
    [](uint32_t) { return false; },
    [] { return false; },
    [](uint32_t, uint32_t) {},
};

void Render() {
    FrameLayoutPass();
    FrameContentAdvance(0.016f);
    FrameCacheBuild();
    GrRecordingClearBuffers();
}

void Build() {
    const uint32_t window = FrameCreate(0, 0, 1, FrameDefProc, nullptr, nullptr);
    FrameMove(window, FrameVec2{10, 10}, FrameVec2{220, 40 * kPanels});
    for (uint32_t i = 0; i < kPanels; ++i) {
        const uint32_t panel = FrameCreate(window, kPanelStyles, (int32_t)i, GmAgentStatusProc, nullptr, nullptr);
        FrameMove(panel, FrameVec2{0, 40.0f * (float)i}, FrameVec2{220, 34});
        uint32_t agent = i + 1;
        FrameSendMessage(panel, GM_AGENT_STATUS_MSG_AGENT, &agent, nullptr);
        s_panels.push_back(panel);
    }
    const uint32_t bars = FrameCreate(0, 0, 2, FrameDefProc, nullptr, nullptr);
    FrameMove(bars, FrameVec2{300, 10}, FrameVec2{220, 40 * kPanels});
    for (uint32_t i = 0; i < 2 * kPanels; ++i) {
        const uint32_t bar = FrameCreate(bars, 0x38100, (int32_t)i, UiCtlProgressProc, nullptr, nullptr);
        FrameMove(bar, FrameVec2{0, 20.0f * (float)i}, FrameVec2{220, 16});
        FrameSendMessage(bar, 74, (void*)(uintptr_t)GM_AGENT_STATUS_BAR_FULL, nullptr);
        s_bars.push_back(bar);
    }
    Render();
}

void Panels(benchmark::State& state) {
    FrameMsgTick tick = {0.016f, 0.016f};
    for (auto _ : state) {
        ++s_frame;
        for (uint32_t panel : s_panels)
            FrameDispatch(FrameRequire(panel), FRAME_MSG_TICK, &tick, nullptr);
        Render();
    }
}

// The bars told what the panels tell theirs, straight from the same statistics.
void BarsDirectly(benchmark::State& state) {
    for (auto _ : state) {
        ++s_frame;
        for (uint32_t i = 0; i < 2 * kPanels; ++i) {
            AvCharStats stats = {};
            (i % 2 ? s_sources.energy : s_sources.health)(i / 2 + 1, &stats);
            const GmAgentStatusBar shown = GmAgentStatusBarValues(stats, i % 2 ? 0.33f : 2.0f, i % 2 ? 0 : 1, 1.0f, false);
            const uint32_t bar = s_bars[i];
            FrameSendMessage(bar, 72, (void*)(uintptr_t)shown.value, nullptr);
            FrameSendMessage(bar, 76, nullptr, nullptr);
            FrameSendMessage(bar, 81, (void*)(uintptr_t)shown.lowMax, nullptr);
            FrameSendMessage(bar, 82, (void*)(uintptr_t)0, nullptr);
            FrameSendMessage(bar, 85, (void*)(uintptr_t)8, nullptr);
            FrameSendMessage(bar, 84, (void*)(uintptr_t)(i % 2 ? 3 : 5), nullptr);
        }
        Render();
    }
}

} // namespace

int main(int argc, char** argv) {
    // The panels' art is looked up in the data archive and found missing.
    BenchRecordedFrames run(&s_frames);
    if (!run.Start("GmAgentStatusBench", false))
        return 1;
    FrameScaleRecompute(1024, 768);
    GmAgentStatusSetSources(&s_sources);
    Build();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("GmAgentStatus/panels", Panels)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("GmAgentStatus/bars-directly", BarsDirectly)->Unit(benchmark::kMicrosecond);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double panels = reporter.Times().Measured("GmAgentStatus/panels");
    const double bars = reporter.Times().Measured("GmAgentStatus/bars-directly");
    if (panels > 0 && bars > 0)
        printf("\nper frame: %.1f us %u panels refreshing both bars, %.1f us their %u bars told directly\n",
               panels * 1e6, kPanels, bars * 1e6, 2 * kPanels);
    reporter.PrintRatio("status panels / bars told directly", "GmAgentStatus/panels", "GmAgentStatus/bars-directly");
    benchmark::Shutdown();
    const int status = BenchExitCode();
    for (uint32_t frame : s_panels)
        FrameDestroy(frame);
    s_panels.clear();
    s_bars.clear();
    GmAgentStatusSetSources(nullptr);
    return status;
}
