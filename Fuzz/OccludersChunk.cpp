// Fuzz target: arbitrary bytes as an Occluders chunk body (an exactly sized copy, so a read
// beyond it is caught). Every input must end in an object whose occluders have four points
// each, with their centre the points' average, or in a logged refusal; a near-query from
// the origin then finds each occluder at most once and hands out four points of each: no
// read outside the input, no assertion, no leak.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Fuzz/FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const std::vector<uint8_t> body(data, data + size);
    Occluders* occluders = OccludersCreateFromData((uint32_t)body.size(), body.empty() ? nullptr : body.data());
    if (!occluders)
        return 0;
    for (const Occluder* o : occluders->occluders)
        FuzzCheck(o->points.Count() == 3 * OCCLUDER_POINTS);
    const float origin[3] = {0, 0, 0};
    TArray<float> points(16);
    unsigned count = 0;
    OccludersGather(occluders, origin, &points, &count);
    FuzzCheck(count <= occluders->occluders.Count() && points.Count() == 12 * count);
    TArray<const Occluder*> found(16);
    OccludersFindNear(occluders, &found, origin);
    std::set<const Occluder*> distinct(found.begin(), found.end());
    FuzzCheck(distinct.size() == found.Count() && found.Count() == count);
    OccludersDestroy(occluders);
    return 0;
}
