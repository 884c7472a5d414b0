// AtNamePlatesBench: the overlap pass (AtAvoidUpdate) over a crowded outpost: 150 name
// plates, 150 party marks and 30 speech bubbles, half of their agents over one spot and
// the rest spread over the view, on a fixed fake camera and the tests' recording back-end
// entry. Beside it the same pass over bare avoiding items of the same sizes (boxes as the
// agent-text tests use), so the ratio shows what the plates', marks' and bubbles' own
// measuring adds to the pass. The time per frame of each is printed and the ratio goes
// to the summary; nothing about time is asserted.
#include "Base/Rtl/Startup.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Fuzz/FuzzFrames.h"
#include "Game/Ui/Game/AgentText/AgentText.h"
#include "Game/Ui/Game/AgentText/AtPlateLocal.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include "Bench/BenchRecordedFrames.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kPlates = 150, kMarks = 150, kBubbles = 30;
constexpr uint32_t kAgents = kPlates; // marks and bubbles stand over the plates' agents
FuzzFrames s_frames;
uint32_t s_view;
std::vector<float> s_agentPlace; // x, depth, z by agent (1-based)
std::vector<uint32_t> s_items;
const char16_t s_name[] = {0x0101, 0}; // string 1, coded (the boxes never decode it)

void Project(const float world[3], float out[3]) {
    out[0] = world[0] / 400.0f;
    out[1] = -world[2] / 300.0f;
    out[2] = world[1];
}

// A line of fixed size: the plates' names (97 x 17) and the boxes' lines.
int32_t BoxProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CALC_SIZE) {
        const uint32_t dims = FrameGetUserValue(hdr->frameId);
        *((const FrameMsgCalcSize*)msg)->answer =
            dims ? FrameVec2{(float)(dims & 0xFFFF), (float)(dims >> 16)} : FrameVec2{97, 17};
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

// The bare avoiding item: a box of the measured size as its child 0.
struct BoxRequest {
    uint32_t agent, flags, width, height;
};
int32_t BoxItemProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, msg, result);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const BoxRequest* request = *(const BoxRequest* const*)msg;
        AtAvoid* item = new AtAvoid(hdr->frameId);
        item->m_agent = request->agent;
        item->m_flags = request->flags;
        *hdr->param = item;
        const uint32_t box = FrameCreate(hdr->frameId, 0, 0, BoxProc, nullptr, nullptr);
        FrameSetUserValue(box, request->width | request->height << 16);
    } else if (hdr->msgId == FRAME_MSG_DESTROY) {
        if (AtAvoidFind(hdr->frameId))
            delete (AtAvoid*)*hdr->param;
        *hdr->param = nullptr;
    }
    return AtBaseProc(hdr, msg, result);
}

void Setup() {
    AtSources* sources = AtGetSources();
    sources->agentValid = [](uint32_t agent) { return agent && agent <= kAgents; };
    sources->agentPosition = [](uint32_t agent, float out[3]) {
        for (int i = 0; i < 3; ++i)
            out[i] = s_agentPlace[3 * (agent - 1) + i];
    };
    sources->agentHeight = [](uint32_t) { return 60.0f; };
    sources->viewSize = [](float out[2]) {
        out[0] = 800;
        out[1] = 600;
    };
    sources->project = Project;
    AtPlateSources* plates = AtPlateGetSources();
    plates->agentName = [](uint32_t) { return (const char16_t*)s_name; };
    plates->agentTitle = [](uint32_t) { return (const char16_t*)nullptr; };
    plates->agentCharFlags = [](uint32_t agent) { return agent % 7 ? 0u : AT_CHAR_FLAG_MARKED; };
    plates->playerAgent = [](uint32_t player) { return player; };
    plates->eye = [](float out[3]) { out[0] = out[1] = out[2] = 0; };
    plates->flagPref = [](unsigned) { return 1u; }; // no fade: the camera never moves here
    plates->chatFilterLevel = [] { return 0u; };
    plates->markupProc = BoxProc;
    AtInitialize();
    s_view = FrameCreate(0, 0, 6, FrameDefProc, nullptr, nullptr);
    FrameMove(s_view, FrameVec2{0, 0}, FrameVec2{800, 600});
    std::mt19937 random(7);
    for (uint32_t agent = 1; agent <= kAgents; ++agent) {
        const bool crowd = agent % 2 == 0;
        const float x = crowd ? (float)(random() % 40) - 20 : (float)(random() % 700) - 350;
        const float z = crowd ? (float)(random() % 20) : (float)(random() % 400) - 200;
        s_agentPlace.insert(s_agentPlace.end(), {x, 1.0f, z});
    }
}

// The plates, marks and bubbles of the outpost.
void BuildOutpost() {
    for (uint32_t agent = 1; agent <= kPlates; ++agent) {
        AvLabelMsg label = {};
        label.agent = label.content = agent;
        label.full[0] = label.full[1] = 1;
        label.kind = -6;
        label.style = 0xFFFFFFFF;
        s_items.push_back(
            FrameCreate(s_view, 0x100, (int32_t)(AT_CODE_NAME + agent), AtNameProc, (void*)&label, nullptr));
    }
    for (uint32_t agent = 1; agent <= kMarks; ++agent) {
        // Numbers 0 and 1: the roster line (the others' number texts would need the text engine).
        const AtPartyRequest mark = {agent, agent % 2, 0xFF80C0FF};
        s_items.push_back(
            FrameCreate(s_view, 0x100, (int32_t)(AT_CODE_PARTY + agent), AtPartyProc, (void*)&mark, nullptr));
    }
    for (uint32_t agent = 1; agent <= kBubbles; ++agent) {
        const AtMonologRequest speech = {agent * 5, nullptr, 3000, 0};
        s_items.push_back(
            FrameCreate(s_view, 0, (int32_t)(AT_CODE_MONOLOG + agent * 5), AtMonologProc, (void*)&speech, nullptr));
    }
    FrameLayoutPass();
}

// Bare items of the sizes and flags the outpost's items were placed with.
void BuildBoxes() {
    AtAvoidUpdate(0.016f);
    std::vector<BoxRequest> requests;
    for (uint32_t frame : s_items) {
        const AtBase* item = AtBaseFromFrame(frame);
        const AtRect& r = item->m_rect;
        requests.push_back({item->m_agent, item->m_flags & (AT_FLAG_HEAD | AT_FLAG_BODY),
                            (uint32_t)(r.right - r.left - 3), (uint32_t)(r.top - r.bottom - 3)});
    }
    for (uint32_t frame : s_items)
        FrameDestroy(frame);
    s_items.clear();
    for (const BoxRequest& request : requests)
        s_items.push_back(FrameCreate(s_view, 0x100, (int32_t)(AT_CODE_NAME + request.agent), BoxItemProc,
                                      (void*)&request, nullptr));
}

void Clear() {
    for (uint32_t frame : s_items)
        FrameDestroy(frame);
    s_items.clear();
}

void Outpost(benchmark::State& state) {
    BuildOutpost();
    for (auto _ : state)
        AtAvoidUpdate(0.016f);
    state.SetItemsProcessed(state.iterations() * (kPlates + kMarks + kBubbles));
    Clear();
}

void Boxes(benchmark::State& state) {
    BuildOutpost();
    BuildBoxes();
    for (auto _ : state)
        AtAvoidUpdate(0.016f);
    state.SetItemsProcessed(state.iterations() * (kPlates + kMarks + kBubbles));
    Clear();
}

} // namespace

int main(int argc, char** argv) {
    BenchRecordedFrames run(&s_frames);
    if (!run.Start("AtNamePlatesBench", false))
        return 1;
    FrameScaleRecompute(1024, 768);
    if (!TextValidateCoded(s_name, 2)) {
        fprintf(stderr, "the plates' coded name does not validate\n");
        return 1;
    }
    Setup();
    BuildOutpost();
    if (AtAvoidGetCount() != kPlates + kMarks + kBubbles) {
        fprintf(stderr, "the outpost's items did not all register\n");
        return 1;
    }
    Clear();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("AtAvoidUpdate/outpost", Outpost)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AtAvoidUpdate/boxes", Boxes)->Unit(benchmark::kMicrosecond);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double outpost = reporter.Times().Measured("AtAvoidUpdate/outpost");
    const double boxes = reporter.Times().Measured("AtAvoidUpdate/boxes");
    if (outpost > 0 && boxes > 0)
        printf("\nper frame: %.1f us the outpost, %.1f us bare items of the same sizes (%u plates, %u marks, %u "
               "bubbles, half in one spot)\n",
               outpost * 1e6, boxes * 1e6, kPlates, kMarks, kBubbles);
    reporter.PrintRatio("plates, marks and bubbles / bare items", "AtAvoidUpdate/outpost", "AtAvoidUpdate/boxes");
    benchmark::Shutdown();
    const int status = BenchExitCode();
    AtShutdown();
    FrameDestroy(s_view);
    AtResetSources();
    AtPlateResetSources();
    return status;
}
