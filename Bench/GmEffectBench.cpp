// GmEffectBench: the effects bar's frame with 40 skill effect icons counting down (each
// blinking toward its end and starting again) and 10 arrivals a second (the effect
// floater's pop over one icon after another), drawn on the recording back-end entry that
// accepts every command. Beside it the same icons ticking without any arrival. The time
// per frame of each is printed and the ratio goes to the summary; nothing is asserted.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Startup/WorldStartup.h"
#include "Fuzz/FuzzFrames.h"
#include "Game/Startup/GameStartup.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmEffectLocal.h"
#include "Game/Ui/UiIcon.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include "Bench/BenchRecordedFrames.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kIcons = 40;
constexpr uint32_t kAgent = 7;
constexpr uint32_t kFrameMs = 16;
constexpr uint32_t kFrames = 600;
constexpr uint32_t kFramesPerArrival = 6; // 10 a second at 60 frames a second

FuzzFrames s_frames;
std::vector<CharCliBuffTarget> s_effects;
uint32_t s_now;

void Dispatch(unsigned id, const void* data, uint32_t bytes, uint32_t* out) {
    EvtDispatchCall(&s_frames.context->handlers, EVENT_MODE_LIVE, id, bytes, data, out);
}

// The bar's game: 40 effects of 4 to 43 s, the clock the frames move.
void Sources() {
    for (uint32_t i = 0; i < kIcons; ++i)
        s_effects.push_back(CharCliBuffTarget{100 + i, 0, 1 + i, 0, 4.0f + (float)i, 0});
    GmEffectSources* src = GmEffectGetSources();
    src->effectNext = [](uint32_t agent, uint32_t* index) -> const CharCliBuffTarget* {
        return agent == kAgent && *index < s_effects.size() ? &s_effects[(*index)++] : nullptr;
    };
    src->upkeepNext = [](uint32_t, uint32_t*) -> const CharCliBuffSource* { return nullptr; };
    src->countValue = [](uint32_t) -> uint32_t { return 0; };
    src->morale = [](uint32_t) -> uint32_t { return 100; };
    src->nowMs = [] { return s_now; };
    src->prefFlag = [](unsigned) -> uint32_t { return 0; };
}

struct Bar {
    uint32_t frame = 0;
    Bar() {
        s_now = 0;
        frame = FrameCreate(0, GM_EFFECT_STYLE_FIXED, GM_CONTROL_EFFECTS, GmEffectProc, nullptr, nullptr);
        FrameMove(frame, FrameVec2{40, 40}, FrameVec2{800, 104});
        uint32_t agent = kAgent;
        FrameSendMessage(frame, GM_EFFECT_MSG_SET_AGENT, &agent, nullptr);
    }
    ~Bar() {
        FrameDestroy(frame);
        GrRecordingClearBuffers();
    }
};

// One frame of the game's loop: the frame time (the icons' tick), then the render. A
// countdown that ended starts again, so the icons keep ticking and blinking.
void BarFrame(uint32_t bar, uint32_t n, bool arrivals) {
    s_now += kFrameMs;
    if (arrivals && n % kFramesPerArrival == 0) {
        const uint32_t icon =
            FrameGetChild(bar, CTL_EFFECT_SKILL_FIRST + 100 + (int32_t)((n / kFramesPerArrival) % kIcons));
        if (icon)
            FrameSendMessage(icon, GM_EFFECT_ICON_MSG_ARRIVE, nullptr, nullptr);
    }
    if (n % 60 == 59)
        for (const CharCliBuffTarget& effect : s_effects) {
            const CharCliBuffExtendMsg extend = {effect.buff, 0, effect.duration};
            FrameBroadcastMessage(UI_MSG_BUFF_TARGET_EXTENDED, &extend, nullptr);
        }
    uint32_t ms = kFrameMs, check[2] = {};
    Dispatch(EVENT_FRAME_TIME, &ms, sizeof(ms), nullptr);
    Dispatch(EVENT_FRAME, &ms, sizeof(ms), check);
    GrRecordingClearBuffers();
}

void RunFrames(benchmark::State& state, bool arrivals) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            Bar bar;
            state.ResumeTiming();
            for (uint32_t i = 0; i < kFrames; ++i)
                BarFrame(bar.frame, i, arrivals);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

void BM_EffectsBarArrivals(benchmark::State& state) {
    RunFrames(state, true);
}
void BM_EffectsBarNoFloaters(benchmark::State& state) {
    RunFrames(state, false);
}

BENCHMARK(BM_EffectsBarArrivals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectsBarNoFloaters)->Unit(benchmark::kMillisecond);

} // namespace

// Below 1: the share of the frame that the icons take without their floaters.
int main(int argc, char** argv) {
    // The skill icons' files are looked up in its archive and found missing: the icons are blank.
    BenchRecordedFrames run(&s_frames);
    if (!run.Start("GmEffectBench", true))
        return 1;
    FrameScaleRecompute(1024, 768);
    UiIconLoadOverlays();
    Sources();
    {
        // The bar holds its 40 icons, and an arrival puts a floater over its icon.
        Bar bar;
        unsigned icons = 0;
        for (uint32_t c = FrameGetRelative(bar.frame, FRAME_REL_FIRST, 0); c;
             c = FrameGetRelative(bar.frame, FRAME_REL_NEXT, c))
            ++icons;
        for (uint32_t n = 0; n < 40; ++n)
            BarFrame(bar.frame, n, false);
        BarFrame(bar.frame, 0, true);
        const uint32_t icon = FrameGetChild(bar.frame, CTL_EFFECT_SKILL_FIRST + 100);
        if (icons != kIcons || !FrameGetChild(icon, 1)) {
            fprintf(stderr, "the bar holds %u icons, the arrival made %s floater\n", icons,
                    FrameGetChild(icon, 1) ? "a" : "no");
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double with = reporter.Times().Measured("BM_EffectsBarArrivals");
    const double without = reporter.Times().Measured("BM_EffectsBarNoFloaters");
    if (with > 0 && without > 0)
        printf("\nper frame: %.1f us with 10 arrivals a second, %.1f us without floaters (%u icons, %u frames a run)\n",
               with * 1e6 / kFrames, without * 1e6 / kFrames, kIcons, kFrames);
    reporter.PrintRatio("effects bar with arrivals / without floaters", "BM_EffectsBarArrivals",
                        "BM_EffectsBarNoFloaters");
    benchmark::Shutdown();
    const int status = BenchExitCode();
    UiIconReleaseAll();
    GmEffectSourcesReset();
    return status;
}
