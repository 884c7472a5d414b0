// CompassBench: the compass frame with 500 agents as dots, four party members drawing
// (16 knots each every 250 ms, replayed and faded as ribbons) while the player walks
// across the world map's chunk borders (the picture loading chunk images and rewriting
// strips), drawn on the recording back-end entry that accepts every command. Beside it
// the same compass with the dots alone, standing still. The time per frame of each is
// printed and the ratio goes to the summary; nothing is asserted.
#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrLocal.h"
#include "Fuzz/FuzzFrames.h"
#include "Game/Ui/Game/Compass/CompassLocal.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include "Bench/BenchRecordedFrames.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr uint32_t kAgents = 500, kDrawers = 4;
constexpr uint32_t kFrameMs = 16, kFrames = 600;
constexpr float kMapSide = 2048 * 96.0f;

FuzzFrames s_frames;
uint32_t s_now;
float s_player[2];
std::map<uint32_t, std::pair<float, float>> s_agents;
ConstMissionClientData s_row;

void Dispatch(unsigned id, const void* data, uint32_t bytes, uint32_t* out) {
    EvtDispatchCall(&s_frames.context->handlers, EVENT_MODE_LIVE, id, bytes, data, out);
}

// The compass's game: agents in rings around the player in four filter words, a map of
// 4 x 4 chunks of 512 DXT1 pixels, the clock the frames move.
void Sources() {
    for (uint32_t i = 0; i < kAgents; ++i) {
        const float a = (float)i * 0.37f, r = 200.0f + (float)(i % 50) * 90.0f;
        s_agents[100 + i] = {r * std::cos(a), r * std::sin(a)};
    }
    s_row.rect2[2] = 2048;
    s_row.rect2[3] = 2048;
    CompassSources* s = CompassGetSources();
    s->missionMap = []() -> uint32_t { return 1; };
    s->isObserver = [] { return false; };
    s->heroCount = []() -> uint32_t { return 0; };
    s->hero = [](uint32_t, uint32_t*, CharCliPoint*) { return false; };
    s->partyFlag = [](CharCliPoint* out) { *out = CharCliPoint{INFINITY, INFINITY, 0, 0}; };
    s->partyFlag7 = [] { return false; };
    s->focusAgent = []() -> uint32_t { return 1; };
    s->focusMarker = []() -> uint32_t { return 0; };
    s->agentPosition = [](uint32_t agent, float out[2]) {
        if (agent == 1) {
            out[0] = s_player[0];
            out[1] = s_player[1];
            return true;
        }
        auto it = s_agents.find(agent);
        if (it == s_agents.end())
            return false;
        out[0] = s_player[0] + it->second.first;
        out[1] = s_player[1] + it->second.second;
        return true;
    };
    s->markerPosition = [](uint32_t, float*) { return false; };
    s->lookVector = [](float out[3]) {
        out[0] = 0.6f;
        out[1] = 0.8f;
        out[2] = 0;
    };
    s->locked = [] { return false; };
    s->uiSound = [](uint32_t) {};
    s->pingSound = [](uint32_t) -> HSound { return nullptr; };
    s->nowMs = [] { return s_now; };
    s->drawSend = [](uint32_t, uint32_t, const int32_t (*)[2]) {};
    s->mapRect = [](float rect[4]) {
        rect[0] = rect[1] = 0;
        rect[2] = rect[3] = kMapSide;
    };
    s->missionRow = []() -> const ConstMissionClientData* { return &s_row; };
    s->chunkFile = [](uint32_t, uint32_t cx, uint32_t cy) -> const char16_t* {
        return cx < 4 && cy < 4 ? u"chunk" : nullptr;
    };
    s->imageLoad = [](const char16_t*, void*** bits, uint32_t** palette, unsigned* format, ImgDims* dims,
                      unsigned* levels) {
        *dims = ImgDims{512, 512};
        *bits = GrImageAlloc(GR_FORMAT_DXT1, *dims, 1, nullptr);
        memset((*bits)[0], 0x55, 512 * 512 / 2);
        *palette = nullptr;
        *format = GR_FORMAT_DXT1;
        *levels = 1;
        return 1;
    };
    s->marker = [](uint32_t, CharCliMarker*) { return false; };
    s->markerEnum = [](uint32_t*, CharCliMarker*) { return false; };
    s->exploredDims = [](uint32_t dims[2]) { dims[0] = dims[1] = 0; };
    s->exploredBits = [](uint32_t* words) -> const uint32_t* {
        *words = 0;
        return nullptr;
    };
    s->fullyRevealed = [] { return false; };
    s->colour = [](uint32_t) -> const ConstColorShift* { return nullptr; };
    s->collect = [](uint32_t mask, std::vector<uint32_t>* out) {
        out->clear();
        const uint32_t group = mask == 0xFC0008 ? 0 : mask == 0x1F8D0 ? 1 : mask == 0x5F900 ? 2 : mask == 0x801 ? 3 : 4;
        if (group < 4)
            for (uint32_t i = group; i < kAgents; i += 4)
                out->push_back(100 + i);
    };
    s->agentColour = [](uint32_t agent) { return 0xFF000000u | agent * 2654435761u >> 8; };
    s->selectTarget = []() -> uint32_t { return 101; };
    s->activeQuest = [](uint32_t*, CharCliPoint*) { return false; };
}

struct TheCompass {
    uint32_t frame = 0;
    TheCompass() {
        s_now = 1000;
        s_player[0] = 500 * 96.0f;
        s_player[1] = kMapSide - 500 * 96.0f;
        frame = FrameCreate(0, 0, 13, CompassProc, nullptr, u"Compass");
        FrameMove(frame, FrameVec2{40, 40}, FrameVec2{256, 281.6f});
    }
    ~TheCompass() {
        FrameDestroy(frame);
        GrRecordingClearBuffers();
    }
};

// One frame of the game's loop; with everything, the player walks diagonally (a chunk
// border every 512 pixels) and the drawers each send a group of knots every 250 ms.
void CompassFrame(uint32_t n, bool everything) {
    s_now += kFrameMs;
    if (everything) {
        s_player[0] += 40;
        s_player[1] -= 40;
        if (n % 16 == 0)
            for (uint32_t d = 0; d < kDrawers; ++d) {
                int32_t knots[32];
                for (int k = 0; k < 16; ++k) {
                    const float a = (float)(n / 16 * 16 + (uint32_t)k) * 0.05f + (float)d;
                    knots[2 * k] = (int32_t)std::lround((s_player[0] + 3000 * std::cos(a)) / 96);
                    knots[2 * k + 1] = (int32_t)std::lround((s_player[1] + 3000 * std::sin(a)) / 96);
                }
                const CharCliKnots line = {2 + d, n / 160, 16, knots};
                FrameBroadcastMessage(0x1000009c, &line, nullptr);
            }
    }
    uint32_t ms = kFrameMs, check[2] = {};
    Dispatch(EVENT_FRAME_TIME, &ms, sizeof(ms), nullptr);
    Dispatch(EVENT_FRAME, &ms, sizeof(ms), check);
    GrRecordingClearBuffers();
}

void RunFrames(benchmark::State& state, bool everything) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            TheCompass compass;
            state.ResumeTiming();
            for (uint32_t i = 0; i < kFrames; ++i)
                CompassFrame(i, everything);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

void BM_CompassWalkDrawers(benchmark::State& state) {
    RunFrames(state, true);
}
void BM_CompassDotsAlone(benchmark::State& state) {
    RunFrames(state, false);
}

BENCHMARK(BM_CompassWalkDrawers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompassDotsAlone)->Unit(benchmark::kMillisecond);

} // namespace

// Below 1: the share of the frame that the dots take without the walk and the drawings.
int main(int argc, char** argv) {
    BenchRecordedFrames run(&s_frames);
    if (!run.Start("CompassBench", true))
        return 1;
    // The screen's size, as a window's first one: until the frames know a size they
    // draw nothing, so the compass was never painted and made none of its parts.
    const EventOsSize size = {1024, 768};
    Dispatch(EVENT_SIZE, &size, sizeof(size), nullptr);
    Sources();
    {
        // The compass draws its dots and makes its picture, and a new one once the walk
        // (40 units a frame each way) has taken the region past a 32-pixel edge.
        TheCompass compass;
        for (uint32_t n = 0; n < 80; ++n)
            CompassFrame(n, true);
        const Compass* c = CompassGet(compass.frame);
        const CompassTarget* target = c ? (const CompassTarget*)c->m_target : nullptr;
        const CompassMap* map = c ? (const CompassMap*)c->m_map : nullptr;
        if (!target || target->Dots().empty() || !map || map->Textures() < 2) {
            fprintf(stderr, "the compass drew %zu dots and made %u pictures\n", target ? target->Dots().size() : 0,
                    map ? map->Textures() : 0);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double with = reporter.Times().Measured("BM_CompassWalkDrawers");
    const double without = reporter.Times().Measured("BM_CompassDotsAlone");
    if (with > 0 && without > 0)
        printf("\nper frame: %.1f us walking with %u drawers, %.1f us the %u dots alone (%u frames a run)\n",
               with * 1e6 / kFrames, kDrawers, without * 1e6 / kFrames, kAgents, kFrames);
    reporter.PrintRatio("compass walking with drawers / dots alone", "BM_CompassWalkDrawers", "BM_CompassDotsAlone");
    benchmark::Shutdown();
    const int status = BenchExitCode();
    CompassSourcesReset();
    return status;
}
