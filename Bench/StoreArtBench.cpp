// Benchmark: the store backdrop's per-frame art requests: StoreArtRequestCategory over
// both store categories with every art file already ready (the cost the backdrop pays
// every frame once the store's art has arrived), beside the same file ids looked up in a
// std::unordered_map of ready flags. The files are stand-ins: a disk file opened for
// each id, ready at once. Prints the ratio; nothing is asserted.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstStore.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Startup/GameStartup.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Net/Msg/Msg.h"

#include "Fuzz/FuzzFrames.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

char16_t s_readyPath[512];

// Every art file opens as the same small disk file, which is ready at once.
HFile OpenReady(uint32_t, uint32_t, uint32_t* error) {
    return FileOpen(s_readyPath, FILE_OPEN_READ, error);
}

// The ids StoreArtRequestCategory asks for, in its order.
std::vector<uint32_t> ShownIds() {
    const unsigned variant = ConstStoreGetPageColumns((unsigned)GcGetAccountTerritory(), TextGetLanguage());
    std::vector<uint32_t> ids;
    for (unsigned category = 0; category < 2; ++category) {
        const ConstStoreCategory* c = ConstStoreGetCategory(category);
        for (const ConstStoreRow* const* row = c->first; row != c->end; ++row) {
            if ((*row)->variant != variant && (*row)->variant != 0)
                continue;
            for (uint32_t id : (*row)->file)
                if (id)
                    ids.push_back(id);
        }
    }
    return ids;
}

void Ours(benchmark::State& state) {
    for (auto _ : state)
        for (unsigned category = 0; category < 2; ++category)
            StoreArtRequestCategory(ConstStoreGetCategory(category));
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)ShownIds().size());
}

void StdMap(benchmark::State& state) {
    const std::vector<uint32_t> ids = ShownIds();
    std::unordered_map<uint32_t, bool> ready;
    for (uint32_t id : ids)
        ready[id] = true;
    for (auto _ : state)
        for (uint32_t id : ids)
            benchmark::DoNotOptimize(ready.find(id)->second);
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)ids.size());
}

} // namespace

int main(int argc, char** argv) {
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    const std::string posix = "/tmp/StoreArtBench.ready";
    if (FILE* f = fopen(posix.c_str(), "wb")) {
        fputs("art", f);
        fclose(f);
    }
    unsigned n = 0;
    for (char c : posix)
        s_readyPath[n++] = (char16_t)c;
    s_readyPath[n] = 0;
    StoreArtSetFileOpenForTests(OpenReady);
    // Warm-up: every record made, opened and found ready.
    for (unsigned pass = 0; pass < 1000; ++pass)
        for (unsigned category = 0; category < 2; ++category)
            StoreArtRequestCategory(ConstStoreGetCategory(category));
    unsigned notReady = 0;
    for (uint32_t id : ShownIds())
        notReady += StoreArtRequest(id, 0) == 0;
    printf("StoreArt: %zu art files of both categories, %u not ready after the warm-up\n", ShownIds().size(), notReady);

    benchmark::RegisterBenchmark("StoreArtCategories/ours", Ours);
    benchmark::RegisterBenchmark("StoreArtCategories/unordered_map", StdMap);
    BenchRunWithRatios(&argc, argv);
    StoreArtCacheFree();
    StoreArtSetFileOpenForTests(nullptr);
    remove(posix.c_str());
    FuzzFramesEnd(&frames);
    StartupShutdown();
    return BenchExitCode();
}
