// Fuzz target: arbitrary bytes as a map file, loaded as a client map and converted from
// Stripped to Bloated (in an exactly sized block, so a read beyond it is caught). Every
// input must end in a map or a logged failure: no read outside the input, no assertion,
// no leak; a failed conversion appends nothing, and every progress task is ended.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/MapLocal.h"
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const std::vector<uint8_t> file(data, data + size);
    const char16_t name[] = u"\u0101\u0100";

    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    if (MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, name, (uint32_t)file.size(), file.data(), &progress))
        MapDataDestroy(map);
    FuzzCheck(progress.m_tasks.Count() == 1);

    TArray<uint8_t> out;
    const int converted =
        MapDataConvert(name, (uint32_t)file.size(), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &out);
    FuzzCheck(progress.m_tasks.Count() == 1);
    FuzzCheck(converted ? out.Count() != 0 : out.Count() == 0);
    if (converted) {
        // What the converter wrote must read back.
        if (MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, name, out.Count(), out.Data(), &progress))
            MapDataDestroy(map);
    }
    return 0;
}
