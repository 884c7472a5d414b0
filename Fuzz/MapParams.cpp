// Fuzz target: arbitrary bytes as a Map Parameters body and as a Mission body (the file
// name fixed). Every input must end in a logged failure or a record within the rules:
// no read outside the input, no assertion; a refused parameters body leaves the record
// untouched, and an accepted one has a finite, ordered rectangle of at most 391,680
// units a side with its corners within 16,777,216 units of the axes, and a level of at
// least 1.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/MapLocal.h"
#include "Fuzz/FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // An exactly sized copy, so a read beyond the input is caught.
    const std::vector<uint8_t> body(data, data + size);
    const void* bytes = body.empty() ? nullptr : body.data();

    MapParams params;
    memset(&params, 0x5A, sizeof(params));
    const MapParams before = params;
    if (MapParamsLoad(&params, u"\u0101\u0100", (uint32_t)body.size(), bytes)) {
        FuzzCheck(std::isfinite(params.x0) && std::isfinite(params.y0) && std::isfinite(params.x1) &&
                  std::isfinite(params.y1));
        FuzzCheck(params.x0 < params.x1 && params.y0 < params.y1);
        FuzzCheck(params.x1 - params.x0 <= MAP_PARAMS_MAX_EXTENT && params.y1 - params.y0 <= MAP_PARAMS_MAX_EXTENT);
        for (float corner : {params.x0, params.y0, params.x1, params.y1})
            FuzzCheck(std::fabs(corner) <= 16777216.0f);
        FuzzCheck((params.flags >> 24) >= 1);
    } else {
        FuzzCheck(memcmp(&params, &before, sizeof(params)) == 0);
    }

    MapMission mission;
    if (MapMissionLoad(&mission, (uint32_t)body.size(), bytes)) {
        FuzzCheck(body.size() >= 29);
        size_t records = 0;
        for (const TArray<MapMissionStart>& list : mission.starts)
            records += list.Count();
        FuzzCheck(records * 8 <= body.size());
    }
    return 0;
}
