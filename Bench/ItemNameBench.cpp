// Benchmark: composing the names and descriptions of a 200-item inventory whose items
// carry 64 modifier words each, once per frame (ours), beside copying the 200 items'
// stored texts into buffers (copy), the least a window could do with texts composed
// earlier. Rates are items per second; the ratio ours : copy is printed at the end,
// and so is the count of heap allocations composing makes per frame after a warm-up
// frame (the composer keeps its word arrays, so it should be near zero). Nothing about
// speed is asserted.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Text/Text.h"
#include "Game/Item/ItemCode.h"
#include "Game/Item/ItemName.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/Msg.h"

#include "Fuzz/FuzzFrames.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr unsigned ITEMS = 200, WORDS = 64;

struct BenchItem {
    uint32_t type, flags, quantity;
    std::vector<uint32_t> code;
    std::u16string name, single, description;
};
std::vector<BenchItem> s_items;
ItemNameComposer* s_composer;
std::u16string s_base; // the coded text of string id 500
unsigned s_allocations;

bool CountAlloc(size_t) {
    ++s_allocations;
    return false;
}

// Words of the described families, arguments in range, a group end now and then.
uint32_t RandomWord(std::mt19937* rng) {
    static const uint16_t kIds[] = {1,   3,   8,   514, 519, 527, 528, 541, 546, 555, 556, 557, 564, 572, 573,
                                    577, 580, 584, 587, 589, 593, 596, 600, 602, 603, 610, 611, 620, 621, 622,
                                    623, 627, 629, 631, 632, 634, 636, 638, 641, 643, 645, 649};
    const uint32_t id = kIds[(*rng)() % (sizeof(kIds) / sizeof(kIds[0]))];
    const uint32_t arg = (*rng)() % 9, low8 = (*rng)() % 20;
    return (id << 20) | (arg << 8) | low8 | ((*rng)() % 4 == 0 ? 0x80000u : 0);
}

void Compose(BenchItem& item, bool keep) {
    const char16_t *name, *single, *description;
    ItemNameCompose(s_composer, s_base.c_str(), item.quantity, item.type, 0, ITEM_NAME_STORED, item.flags, 10, 0,
                    (uint32_t)item.code.size(), item.code.data(), &name, &single, &description);
    if (keep) {
        item.name = name;
        item.single = single;
        item.description = description ? description : u"";
    }
}

void Ours(benchmark::State& state) {
    for (auto _ : state) {
        for (BenchItem& item : s_items)
            Compose(item, false);
        TextRecycleBuffers();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * ITEMS);
}

void Copy(benchmark::State& state) {
    std::vector<std::u16string> out(ITEMS * 3);
    for (auto _ : state) {
        for (unsigned i = 0; i < ITEMS; ++i) {
            out[3 * i] = s_items[i].name;
            out[3 * i + 1] = s_items[i].single;
            out[3 * i + 2] = s_items[i].description;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * ITEMS);
}

} // namespace

int main(int argc, char** argv) {
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    s_composer = new ItemNameComposer();
    s_base = TextMakeCoded(500);
    std::mt19937 rng(1234);
    static const uint32_t kTypes[] = {2, 4, 5, 7, 8, 12, 13, 16, 19, 22, 24, 26};
    for (unsigned i = 0; i < ITEMS; ++i) {
        BenchItem item;
        item.type = kTypes[rng() % (sizeof(kTypes) / sizeof(kTypes[0]))];
        item.flags = rng() & 0x10220011;
        item.quantity = 1 + rng() % 3;
        for (unsigned w = 0; w < WORDS; ++w)
            item.code.push_back(RandomWord(&rng));
        item.code.push_back(ITEM_CODE_TERMINATOR);
        s_items.push_back(std::move(item));
    }
    for (BenchItem& item : s_items)
        Compose(item, true);
    TextRecycleBuffers();
    // Allocations of one frame after the warm-up frame above.
    ExeHeapTestSeam seam = {};
    seam.failAlloc = CountAlloc;
    ExeHeapSetTestSeam(&seam);
    for (BenchItem& item : s_items)
        Compose(item, false);
    TextRecycleBuffers();
    ExeHeapSetTestSeam(nullptr);
    printf("ItemNames: %u heap allocations in one frame of %u compositions after warm-up\n", s_allocations, ITEMS);

    benchmark::RegisterBenchmark("ItemNames/ours", Ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ItemNames/copy", Copy)->Unit(benchmark::kMillisecond);
    BenchRunWithRatios(&argc, argv);
    delete s_composer;
    FuzzFramesEnd(&frames);
    StartupShutdown();
    return BenchExitCode();
}
