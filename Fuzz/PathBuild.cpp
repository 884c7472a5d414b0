// Fuzz target: the path builder on short outlines decoded from the bytes, with walls on a
// coarse grid so collinear, touching and crossing walls come often, and portals and seeds
// on up to two maps. A map that builds is wrapped in a bloated chunk, imported and
// queried. Nothing may assert, read outside or leak; a failure is a logged failed map.
//
// Bytes: [0] portal count (bits 0-1) and map count - 1 (bit 2); per portal 2 bytes {map
// bit 0, target bit 1, flags bits 2-3 as 0, 2, 4 or 6; pair id}; [next] seed count (bits
// 0-2); per seed 2 bytes {x nibble + map bit 7 of the first, y}; then 5-byte walls
// {map bit 0, portal bits 1-2 (3: none), x0, y0, x1, y1 on a grid of 4 units}.
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Services/MapServices.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Put32(TArray<uint8_t>* out, uint32_t v) {
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    ArrayAppend(out, b, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096)
        return 0;
    size_t at = 0;
    const unsigned portalCount = data[at] & 3, mapCount = 1 + ((data[at] >> 2) & 1);
    ++at;
    std::vector<PathPortalDef> portals;
    for (unsigned i = 0; i < portalCount && at + 2 <= size; ++i, at += 2)
        portals.push_back({(uint16_t)(data[at] & 1), (uint16_t)((data[at] >> 1) & 1), data[at + 1],
                           (uint8_t)(((data[at] >> 2) & 3) * 2)});
    std::vector<PathSeed> seeds;
    if (at < size) {
        const unsigned seedCount = data[at++] & 7;
        for (unsigned i = 0; i < seedCount && at + 2 <= size; ++i, at += 2)
            seeds.push_back(
                {(data[at] & 0x7F) * 1.0 + 0.43, data[at + 1] * 0.5 + 0.37, (uint16_t)((data[at] >> 7) % mapCount)});
    }
    std::vector<PathSegment> segments;
    for (unsigned m = 0; m < mapCount; ++m)
        for (size_t w = at; w + 5 <= size && segments.size() < 96; w += 5) {
            if ((data[w] & 1) % mapCount != m)
                continue;
            const int portal = (data[w] >> 1) & 3;
            PathSegment s;
            if (PathSegmentMake((data[w + 1] & 0x1F) * 4.0, (data[w + 2] & 0x1F) * 4.0, (data[w + 3] & 0x1F) * 4.0,
                                (data[w + 4] & 0x1F) * 4.0, (uint16_t)m, (int16_t)(portal == 3 ? -1 : portal), &s))
                segments.push_back(s);
        }

    TArray<uint8_t> content;
    const int ok = PathBuildAllMaps(MAP_STAGE_BLOAT, mapCount, (unsigned)segments.size(), segments.data(),
                                    (unsigned)portals.size(), portals.data(), (unsigned)seeds.size(), seeds.data(),
                                    nullptr, &content);
    if (!ok) {
        FuzzCheck(!content.Count());
        return 0;
    }
    // The bloated chunk around the built planes: no seeds, a prop list, no obstacles.
    TArray<uint8_t> chunk;
    Put32(&chunk, PATH_MAGIC);
    Put32(&chunk, PATH_VERSION);
    Put32(&chunk, 1);
    MsChunkWriteTag(MAP_STAGE_BLOAT, PATH_TAG_SEED_POINTS, 2, nullptr, &chunk);
    const uint8_t zero[6] = {};
    ArrayAppend(&chunk, zero, 2);
    MsChunkWriteTag(MAP_STAGE_BLOAT, PATH_TAG_PATH_MAPS, content.Count(), nullptr, &chunk);
    ArrayAppend(&chunk, content.Data(), content.Count());
    MsChunkWriteTag(MAP_STAGE_BLOAT, PATH_TAG_PROP_LIST, 2 + 2 * mapCount, nullptr, &chunk);
    const uint8_t props[6] = {(uint8_t)mapCount, 0, 0, 0, 1, 0};
    ArrayAppend(&chunk, props, 2 + 2 * mapCount);
    MsChunkWriteTag(MAP_STAGE_BLOAT, PATH_TAG_OBSTACLES, 6, nullptr, &chunk);
    ArrayAppend(&chunk, zero, 6);
    MsChunkWriteTag(MAP_STAGE_BLOAT, PATH_TAG_BUILD_CHECK, 5, nullptr, &chunk);
    ArrayAppend(&chunk, zero, 5);
    MsChunkWriteTag(MAP_STAGE_BLOAT, PATH_TAG_END, 0, nullptr, &chunk);

    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const uint32_t guid[4] = {};
    Path* path = PathCreateFromData(guid, chunk.Count(), chunk.Data(), &progress);
    FuzzCheck(path != nullptr);
    if (!path)
        return 0;
    for (const PathSeed& seed : seeds) {
        const MapPoint point = {(float)seed.x, (float)seed.y, seed.map, 0};
        FindTrapezoid(path, point);
        MapPoint out;
        LocatePoint(path, point, &out);
        MapPoint points[8];
        unsigned count = 0;
        MapPoint goal = point;
        goal.x += 40;
        goal.y += 25;
        PathFindPath(path, point, goal, 500, 8, &count, points);
        FuzzCheck(count <= 8);
    }
    PathDestroy(path);
    return 0;
}
