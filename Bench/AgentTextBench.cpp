// AgentTextBench: the overlap pass of the texts over agents (AtAvoidUpdate) over a
// crowded outpost: 300 avoiding items, half of them over one spot, the rest spread over
// the view, on a fixed fake camera. Beside it the same items placed without the pushing
// pass (each item's placement and move alone). Before timing, two runs of the full pass
// are compared: the placements must be equal. The time per frame of each is printed and
// the ratio goes to the summary; nothing about time is asserted.
#include "Base/Rtl/Startup.h"
#include "Engine/Frame/FrLocal.h"
#include "Fuzz/FuzzFrames.h"
#include "Game/Ui/Game/AgentText/AgentText.h"
#include "Game/Ui/Game/AgentText/AtLocal.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr unsigned kItems = 300;
FuzzFrames s_frames;
uint32_t s_view;
std::vector<uint32_t> s_items;
std::vector<float> s_agentPlace; // x, depth, z by agent (1-based)

// The fake camera of the tests: an agent at depth 1 lands on (x + 400, 300 - z) of an
// 800 x 600 view.
void Project(const float world[3], float out[3]) {
    out[0] = world[0] / 400.0f;
    out[1] = -world[2] / 300.0f;
    out[2] = world[1];
}

int32_t NameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CALC_SIZE) {
        *((const FrameMsgCalcSize*)msg)->answer = FrameVec2{97, 17};
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t ItemProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, msg, result);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        AtAvoid* item = new AtAvoid(hdr->frameId);
        item->m_agent = (uint32_t)(uintptr_t) * (void**)msg;
        item->m_flags = AT_FLAG_HEAD;
        *hdr->param = item;
        FrameCreate(hdr->frameId, 0, 0, NameProc, nullptr, nullptr);
    } else if (hdr->msgId == FRAME_MSG_DESTROY) {
        if (AtAvoidFind(hdr->frameId))
            delete (AtAvoid*)*hdr->param;
        *hdr->param = nullptr;
    }
    return AtBaseProc(hdr, msg, result);
}

void Build() {
    AtSources* sources = AtGetSources();
    sources->agentValid = [](uint32_t agent) { return agent && agent <= kItems; };
    sources->agentPosition = [](uint32_t agent, float out[3]) {
        out[0] = s_agentPlace[3 * (agent - 1)];
        out[1] = s_agentPlace[3 * (agent - 1) + 1];
        out[2] = s_agentPlace[3 * (agent - 1) + 2];
    };
    sources->agentHeight = [](uint32_t) { return 60.0f; };
    sources->viewSize = [](float out[2]) {
        out[0] = 800;
        out[1] = 600;
    };
    sources->project = Project;
    AtInitialize();
    s_view = FrameCreate(0, 0, 6, FrameDefProc, nullptr, nullptr);
    FrameMove(s_view, FrameVec2{0, 0}, FrameVec2{800, 600});
    std::mt19937 random(5);
    for (uint32_t agent = 1; agent <= kItems; ++agent) {
        const bool crowd = agent % 2 == 0;
        const float x = crowd ? (float)(random() % 40) - 20 : (float)(random() % 700) - 350;
        const float z = crowd ? (float)(random() % 20) : (float)(random() % 400) - 200;
        s_agentPlace.insert(s_agentPlace.end(), {x, 1.0f, z});
        s_items.push_back(FrameCreate(s_view, 0x100, (int32_t)(AT_CODE_NAME + agent), ItemProc,
                                      (void*)(uintptr_t)agent, nullptr));
    }
}

std::vector<float> Placements() {
    std::vector<float> out;
    for (uint32_t frame : s_items) {
        const AtBase* item = AtBaseFromFrame(frame);
        out.insert(out.end(), {item->m_rect.left, item->m_rect.bottom, item->m_rect.right, item->m_rect.top});
    }
    return out;
}

void FullPass(benchmark::State& state) {
    for (auto _ : state)
        AtAvoidUpdate(0.016f);
    state.SetItemsProcessed(state.iterations() * kItems);
}

void PlacementOnly(benchmark::State& state) {
    for (auto _ : state)
        for (uint32_t frame : s_items) {
            AtBase* item = AtBaseFromFrame(frame);
            item->Update();
            if (!(item->m_flags & AT_FLAG_HIDDEN))
                item->ApplyPosition();
        }
    state.SetItemsProcessed(state.iterations() * kItems);
}

} // namespace

int main(int argc, char** argv) {
    FuzzFramesStartup();
    FuzzFramesBegin(&s_frames);
    FrameScaleRecompute(1024, 768);
    Build();
    AtAvoidUpdate(0.016f);
    const std::vector<float> first = Placements();
    AtAvoidUpdate(0.016f);
    if (first != Placements()) {
        fprintf(stderr, "two runs of the full pass placed the items differently\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("AtAvoidUpdate/full", FullPass)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AtAvoidUpdate/placement-only", PlacementOnly)->Unit(benchmark::kMicrosecond);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double full = reporter.Times().Measured("AtAvoidUpdate/full");
    const double alone = reporter.Times().Measured("AtAvoidUpdate/placement-only");
    if (full > 0 && alone > 0)
        printf("\nper frame: %.1f us the full pass, %.1f us the placements alone (%u items, half in one spot)\n",
               full * 1e6, alone * 1e6, kItems);
    reporter.PrintRatio("overlap pass / placements alone", "AtAvoidUpdate/full", "AtAvoidUpdate/placement-only");
    benchmark::Shutdown();
    const int status = BenchExitCode();
    AtShutdown();
    FrameDestroy(s_view);
    AtResetSources();
    FuzzFramesEnd(&s_frames);
    return status;
}
