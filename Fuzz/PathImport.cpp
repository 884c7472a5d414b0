// Fuzz target: the importer of the bloated path chunk on arbitrary bytes, and, when an
// object results, a few point locations on it (exact, tolerant and snapping), a straight
// walk in each mode and a path search between points taken from the input's last bytes.
// Nothing may read outside the data, assert or leak, and the scratch ends empty.
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Services/MapServices.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // A buffer of the exact size, so a read past the end is caught.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    if (size)
        memcpy(bytes.get(), data, size);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const uint32_t guid[4] = {};
    Path* path = PathCreateFromData(guid, (uint32_t)size, bytes.get(), &progress);
    if (!path)
        return 0;
    const uint32_t planes = path->staticData->map.Count();
    for (unsigned i = 0; i < 4 && size >= 8 * (i + 1); ++i) {
        MapPoint point;
        memcpy(&point.x, data + size - 8 * (i + 1), 4);
        memcpy(&point.y, data + size - 8 * (i + 1) + 4, 4);
        point.plane = planes ? i % (planes + 1) : 0;
        point.pathHint = 0;
        PathTrapezoid* exact = FindTrapezoid(path, point);
        FindBufferTrapezoid(path, point);
        MapPoint out;
        PathTrapezoid* located = LocatePoint(path, point, &out);
        FuzzCheck(!exact || located == exact);
        FuzzCheck(!path->descentStack.Count() && !path->nodeCache.m_count);

        const float direction[2] = {0.6f, 0.8f};
        MapPoint points[8];
        unsigned count = 0;
        PathWalkDirect(path, point, direction, 300, i % 2, 8, &count, points);
        FuzzCheck(count <= 8);
        MapPoint goal = point;
        goal.x += 150;
        goal.y -= 90;
        PathFindPath(path, point, goal, 2000, 8, &count, points);
        FuzzCheck(count <= 8);
        FuzzCheck(!path->openQueue.Count() && !path->liveNodes.Count() && !path->crossings.Count());
    }
    PathDestroy(path);
    return 0;
}
