// SkillBarBench: the skill bar's eight slots and 56 more skill icons (a skill list's page)
// refreshed in full every frame at 60 frames a second, with adrenaline filling and the
// recharge sweeps running, drawn on the recording back-end entry that accepts every
// command. Beside it the same 64 places as plain image frames with nothing to refresh.
// The time per frame of each is printed and the ratio goes to the summary; nothing is
// asserted.
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Fuzz/FuzzFrames.h"
#include "Game/Ui/Game/Controls/GmCtlSkImage.h"
#include "Game/Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Game/Ui/Game/GmSkBar.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include "Bench/BenchRecordedFrames.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kIcons = 56, kFrameMs = 16, kFrames = 300;
constexpr float kSide = 40;

FuzzFrames s_frames;

void Dispatch(unsigned id, const void* data, uint32_t bytes, uint32_t* out) {
    EvtDispatchCall(&s_frames.context->handlers, EVENT_MODE_LIVE, id, bytes, data, out);
}

// The bar and a page of icons, or as many plain image frames in the same places.
struct ThePage {
    uint32_t bar = 0;
    std::vector<uint32_t> icons;
    HGrMaterial plain = nullptr;
    explicit ThePage(bool skills) {
        if (skills) {
            bar = FrameCreate(0, 0xC000, GM_SK_BAR_HUD_CODE, GmSkBarProc, nullptr, u"SkillBar");
            FrameMove(bar, FrameVec2{40, 20}, FrameVec2{8 * kSide, kSide});
        } else {
            plain = GrBuildSolidMaterial(0xFF406080, 0x3E0, 0);
        }
        for (uint32_t i = 0; i < kIcons + (skills ? 0 : 8); ++i) {
            const FrameVec2 pos = {40 + kSide * (float)(i % 8), 80 + kSide * (float)(i / 8)};
            uint32_t icon = 0;
            if (skills) {
                icon = FrameCreate(0, GM_CTL_SKILL_IMAGE_STYLE_TYPED_BORDER, 1, GmCtlSkImageProc, nullptr, nullptr);
                const uint32_t skill = 1 + i;
                FrameSendMessage(icon, GM_CTL_SK_IMAGE_MSG_SKILL, (void*)&skill, nullptr);
            } else {
                CtlImgImage image = {plain, FrameVec2{1, 1}, FrameVec2{0, 0}, FrameVec2{kSide, kSide}};
                icon = FrameCreate(0, 0, 1, CtlImgProc, &image, nullptr);
            }
            FrameMove(icon, pos, FrameVec2{kSide, kSide});
            icons.push_back(icon);
        }
    }
    ~ThePage() {
        for (uint32_t icon : icons)
            FrameDestroy(icon);
        if (bar)
            FrameDestroy(bar);
        HandleCloseSafe(plain);
        GrRecordingClearBuffers();
    }
};

// One frame: every icon hears its adrenaline and its sweep (the bar's slots refresh in
// full as the skill bar's message makes them), then the frame runs.
void PageFrame(const ThePage& page, uint32_t n) {
    if (page.bar) {
        const uint32_t agent = 0;
        FrameBroadcastMessage(0x1000005E, &agent, nullptr);
        for (size_t i = 0; i < page.icons.size(); ++i) {
            const GmCtlSkImageCharge charge = {(uint32_t)((n + i) % 100), 100};
            FrameSendMessage(page.icons[i], GM_CTL_SK_IMAGE_MSG_ADRENALINE, (void*)&charge, nullptr);
            const GmCtlSkTimeMsg sweep = {(float)((kFrames - n) % 120) / 10.0f, 12.0f};
            FrameSendMessage(page.icons[i], GM_CTL_SK_IMAGE_MSG_RECHARGE, (void*)&sweep, nullptr);
        }
    }
    uint32_t ms = kFrameMs, check[2] = {};
    Dispatch(EVENT_FRAME_TIME, &ms, sizeof(ms), nullptr);
    Dispatch(EVENT_FRAME, &ms, sizeof(ms), check);
    GrRecordingClearBuffers();
}

void RunFrames(benchmark::State& state, bool skills) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            ThePage page(skills);
            state.ResumeTiming();
            for (uint32_t i = 0; i < kFrames; ++i)
                PageFrame(page, i);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

void BM_SkillBarAndIconsAnimating(benchmark::State& state) {
    RunFrames(state, true);
}
void BM_PlainImageFrames(benchmark::State& state) {
    RunFrames(state, false);
}

BENCHMARK(BM_SkillBarAndIconsAnimating)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainImageFrames)->Unit(benchmark::kMillisecond);

} // namespace

// Above 1: what the skill icons' refresh and overlays cost over plain pictures.
int main(int argc, char** argv) {
    BenchRecordedFrames run(&s_frames);
    if (!run.Start("SkillBarBench", true))
        return 1;
    const EventOsSize size = {1024, 768};
    Dispatch(EVENT_SIZE, &size, sizeof(size), nullptr);
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double skills = reporter.Times().Measured("BM_SkillBarAndIconsAnimating");
    const double plain = reporter.Times().Measured("BM_PlainImageFrames");
    if (skills > 0 && plain > 0)
        printf("\nper frame: %.1f us the bar and %u icons animating, %.1f us %u plain image frames\n",
               skills * 1e6 / kFrames, kIcons, plain * 1e6 / kFrames, kIcons + 8);
    reporter.PrintRatio("skill bar and icons / plain image frames", "BM_SkillBarAndIconsAnimating",
                        "BM_PlainImageFrames");
    benchmark::Shutdown();
    return BenchExitCode();
}
