// Texture sheets' rectangle tree under a glyph load: 400 rectangles of 4 to 24 by 8, 12
// or 16 texels packed into a 256 x 256 sheet and given back, against stb_rect_pack
// (the skyline packer, one batch into a fresh target) on the same rectangles. Prints
// the ratio, and the heap blocks the tree asks for once warm (0: nodes come from the
// pool, which keeps its chunks).
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/GrTextureLocal.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <atomic>
#include <vector>

namespace {

constexpr uint32_t kSide = 256;
constexpr unsigned kRects = 400;

struct Size {
    uint32_t w, h;
};

std::vector<Size> Glyphs() {
    std::vector<Size> sizes;
    uint32_t state = 12345;
    const uint32_t heights[3] = {8, 12, 16};
    for (unsigned i = 0; i < kRects; ++i) {
        state = state * 214013 + 2531011;
        sizes.push_back(Size{4 + (state >> 16) % 21, heights[(state >> 8) % 3]});
    }
    return sizes;
}

std::atomic<uint64_t> s_heapBlocks;
bool CountAlloc(size_t) {
    s_heapBlocks.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void BM_Pack_Ours(benchmark::State& state) {
    const std::vector<Size> sizes = Glyphs();
    CIGrRectangleSheet sheet;
    sheet.Init(ImgDims{kSide, kSide});
    std::vector<CIGrRectangleSheet::Node*> leaves;
    leaves.reserve(kRects);
    auto cycle = [&] {
        for (const Size& s : sizes)
            if (CIGrRectangleSheet::Node* leaf = sheet.Find(s.w, s.h, false)) {
                sheet.m_freeTexels -= s.w * s.h; // as the sheet's allocation does
                leaves.push_back(leaf);
            }
        benchmark::DoNotOptimize(leaves.data());
        for (CIGrRectangleSheet::Node* leaf : leaves)
            sheet.Free(leaf);
        leaves.clear();
    };
    cycle(); // the pool grows its chunks once
    static const ExeHeapTestSeam counting = {false, false, CountAlloc};
    s_heapBlocks = 0;
    ExeHeapSetTestSeam(&counting);
    uint64_t cycles = 0;
    for (auto _ : state) {
        cycle();
        ++cycles;
    }
    ExeHeapSetTestSeam(nullptr);
    state.counters["heap_blocks_per_cycle"] = cycles ? (double)s_heapBlocks.load() / (double)cycles : 0;
    sheet.Destroy();
}

void BM_Pack_Stb(benchmark::State& state) {
    const std::vector<Size> sizes = Glyphs();
    std::vector<stbrp_node> nodes(kSide);
    std::vector<stbrp_rect> rects(kRects);
    for (auto _ : state) {
        for (unsigned i = 0; i < kRects; ++i)
            rects[i] = stbrp_rect{(int)i, (stbrp_coord)sizes[i].w, (stbrp_coord)sizes[i].h, 0, 0, 0};
        stbrp_context context;
        stbrp_init_target(&context, kSide, kSide, nodes.data(), (int)nodes.size());
        benchmark::DoNotOptimize(stbrp_pack_rects(&context, rects.data(), (int)rects.size()));
    }
}

BENCHMARK(BM_Pack_Ours)->Name("pack/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pack_Stb)->Name("pack/stb")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    BenchRunWithRatios(&argc, argv);
    StartupShutdown();
    return BenchExitCode();
}
