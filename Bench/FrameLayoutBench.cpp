// The frame layout pass over a tree of 5,000 frames (500 chains 10 deep, every frame
// anchored on all four sides), beside a brute-force reference that recomputes every
// rectangle from scratch by walking each frame's ancestors. Two cases: a root resize
// (the whole tree is marked and laid out again) and one text-size change at the
// bottom of a chain of 8 auto-sized frames (its size request climbs the chain). Each
// prints the calls of message 52 per pass. No packaged layout library exists to set
// beside it.
#include "Base/Rtl/Startup.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Startup/EngineStartup.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kChains = 500;
constexpr int kDepth = 10;
constexpr int kAutoDepth = 8;

uint64_t s_calcCalls;
float s_textWidth = 40;
std::vector<uint32_t> s_frames;    // every frame of the tree, parents first
std::vector<uint32_t> s_autoChain; // the auto-sized chain, top first

// Auto-sized frames: the leaf measures its text, every other frame its child plus 10.
int32_t AutoProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        ++s_calcCalls;
        FrameMsgCalcSize* calc = (FrameMsgCalcSize*)msg;
        const uint32_t child = FrameGetRelative(hdr->frameId, FRAME_REL_FIRST, 0);
        if (child) {
            const FrameVec2 inner = FrameCalcSize(child);
            *calc->answer = FrameVec2{inner.x + 10, inner.y + 10};
        } else {
            *calc->answer = FrameVec2{s_textWidth, 16};
        }
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t PlainProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE)
        ++s_calcCalls;
    return FrameDefProc(hdr, msg, result);
}

void BuildTree() {
    if (!s_frames.empty())
        return;
    FrameCreateRoot();
    FrameScaleRecompute(1024, 768);
    const uint32_t all = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP;
    for (int c = 0; c < kChains; ++c) {
        uint32_t parent = 0;
        for (int d = 0; d < kDepth; ++d) {
            const uint32_t f = FrameCreate(parent, 0, d, PlainProc, nullptr, nullptr);
            const FramePosition p = {all, 1.0f + (float)(c % 7), 1, 1, 1.0f + (float)(c % 5)};
            FrameSetPosition(f, &p);
            s_frames.push_back(f);
            parent = f;
        }
    }
    uint32_t parent = s_frames[0];
    for (int d = 0; d < kAutoDepth; ++d) {
        const uint32_t f = FrameCreate(parent, FRAME_STYLE_PARENT_RESIZE, 100 + d, AutoProc, nullptr, nullptr);
        const FramePosition p = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, 2, 2, 2, 2}; // zero size: auto-sized
        FrameSetPosition(f, &p);
        s_frames.push_back(f);
        s_autoChain.push_back(f);
        parent = f;
    }
    FrameLayoutPass();
}

// The reference: each rectangle from its ancestors' records, nothing kept.
FrameRect BruteRect(uint32_t frameId) {
    const uint32_t parentId = FrameGetParent(frameId);
    if (!parentId)
        return FrameRect{0, 0, FrameGetScreenDims().x, FrameGetScreenDims().y};
    const FrameRect pr = BruteRect(parentId);
    FramePosition p;
    FrameGetPosition(frameId, &p);
    const float w = pr.right - pr.left, h = pr.top - pr.bottom;
    FrameRect r;
    if ((p.anchorFlags & (FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT)) == (FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT)) {
        r.left = pr.left + p.left;
        r.right = pr.left + w - p.right;
    } else {
        r.left = pr.left + p.left;
        r.right = pr.left + p.right;
    }
    if ((p.anchorFlags & (FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP)) == (FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP)) {
        r.bottom = pr.bottom + p.bottom;
        r.top = pr.bottom + h - p.top;
    } else {
        r.bottom = pr.top - p.bottom;
        r.top = pr.top - p.top;
    }
    if (r.right == r.left) {
        const FrameVec2 fit = FrameCalcSize(frameId);
        r.right = r.left + fit.x;
        r.bottom = r.top - fit.y;
    }
    return r;
}

void BruteAll(benchmark::State& state) {
    uint64_t calls = 0;
    for (auto _ : state) {
        const uint64_t before = s_calcCalls;
        float sum = 0;
        for (uint32_t f : s_frames)
            sum += BruteRect(f).right;
        benchmark::DoNotOptimize(sum);
        calls += s_calcCalls - before;
    }
    state.counters["calc52_per_pass"] = (double)calls / (double)state.iterations();
}

void RootResizeOurs(benchmark::State& state) {
    BuildTree();
    uint64_t calls = 0;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        const uint64_t before = s_calcCalls;
        FrameScaleRecompute(wide ? 1280 : 1024, wide ? 720 : 768);
        FrameLayoutMarkAll();
        FrameLayoutPass();
        calls += s_calcCalls - before;
    }
    state.counters["calc52_per_pass"] = (double)calls / (double)state.iterations();
}

void TextChangeOurs(benchmark::State& state) {
    BuildTree();
    uint64_t calls = 0;
    for (auto _ : state) {
        s_textWidth = s_textWidth == 40 ? 48 : 40;
        const uint64_t before = s_calcCalls;
        FrameRequestResize(s_autoChain.back());
        FrameLayoutPass();
        calls += s_calcCalls - before;
    }
    state.counters["calc52_per_pass"] = (double)calls / (double)state.iterations();
}

void Brute(benchmark::State& state) {
    BuildTree();
    BruteAll(state);
}

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    benchmark::RegisterBenchmark("RootResize/ours", RootResizeOurs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("RootResize/brute", Brute)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("TextChange/ours", TextChangeOurs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("TextChange/brute", Brute)->Unit(benchmark::kMicrosecond);
    BenchRunWithRatios(&argc, argv);
    StartupShutdown();
    return BenchExitCode();
}
