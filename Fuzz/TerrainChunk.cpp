// Fuzz target: arbitrary bytes as a stripped Terrain chunk (converted, and when that
// succeeds the bloated result imported) and as a bloated one (imported). No read outside
// the input (exactly sized copies), no assertion, no allocation beyond a 4,096 x 4,096
// terrain; every failure is a clean false or null, and the progress nesting stays whole.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Services/MapServices.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Startup/WorldStartup.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFrames.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFramesStartup(); // the terrain makes its solid texture through the graphics tables
    StartupRun(g_startupWorld, g_startupWorldCount);
    return 0;
}

namespace {

void Import(const uint8_t* data, uint32_t size, const float rect[4], MsProgress* progress) {
    const std::vector<uint8_t> body(data, data + size);
    if (TrnTerrain* terrain =
            TrnImportData(rect, 0x8, (uint32_t)body.size(), body.empty() ? nullptr : body.data(), u"s\0t\0", progress))
        TrnDestroy(terrain);
    FuzzCheck(progress->m_tasks.Count() == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const float rect[4] = {0, 0, 6144, 6144};
    const std::vector<uint8_t> stripped(data, data + size);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> bloated;
    const bool converted =
        TrnBloatData(rect, (uint32_t)stripped.size(), stripped.empty() ? nullptr : stripped.data(), &progress, &bloated);
    FuzzCheck(progress.m_tasks.Count() == 1);
    if (converted)
        Import(bloated.Data(), bloated.Count(), rect, &progress);
    Import(data, (uint32_t)size, rect, &progress);
    TrnSeamClearCalls();
    return 0;
}
