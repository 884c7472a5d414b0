// PathData: what the path chunk's conversion builds its planes from, and the build of all
// planes. Plane 0 is the terrain's walkable area (the terrain flood); every further plane
// is one walkable layer of a pathable prop, whose outline, seeds and portals come from the
// pathing records of the map's collision lines first and then of the props.
//
// The records come from map and model files: a start point out of range or a terrain
// without a walkable segment fails the conversion; an outline pair of equal points is
// dropped; a skipped plane index ends the build, which then fails. Nothing here asserts on
// that data, and a failed build appends nothing.
#include "Engine/Map/Path/PathData.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/Collision/Collision.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Services/MapServices.h"
#include "Engine/Map/Terrain/Terrain.h"

#include <cmath>

namespace {

constexpr float kSeedRange = 131071.0f;

enum : uint32_t {
    kRecordSeed = 1,
    kRecordNoSegment = 2,
    kRecordPortal = 4,
    kRecordPortalSideA = 8,
    kRecordPortalSideB = 0x10,
};

// Both limits are exclusive, so exactly 131071 or -131071 is refused, and NaN is refused too
// because each comparison with it is false.
bool InSeedRange(float v) {
    return v < kSeedRange && v > -kSeedRange;
}

// Overwrites four bytes that must already exist in the array, lowest byte first, and never grows
// it.
void PutU32At(TArray<uint8_t>* out, unsigned at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        (*out)[at + i] = (uint8_t)(v >> (8 * i));
}

} // namespace

// Snaps a terrain start point to a multiple of 4: round to the nearest integer, divide by 4 toward
// zero, multiply back. 1003.6 gives 1004, 251, then 1004; 1002 gives 250, then 1000; -7 gives -1,
// then -4. The caller must have checked the range with InSeedRange: the largest rounded value it
// lets through, 131071, divides to 32767, the top of int16_t, so the narrowing cannot wrap.
float PathTerrainSeedCoordinate(float v) {
    const int32_t rounded = (int32_t)std::nearbyint(v);
    return (float)((int32_t)(int16_t)(rounded / 4) * 4);
}

// Returns 1 when the data is complete, or 0 after a report to the log. `out` must arrive empty,
// since the check for a missing terrain boundary only asks whether it holds any segment. Terrain
// segments go in before those of the records because PathBuildAll consumes maps in list order,
// starting at 0.
int PathGather(const PathGatherInput& input, PathBloatLog* log, PathGathered* out) {
    log->mapIndex = 0;
    const PathFloodInput& flood = input.flood;
    // Start points first: out of range, none of the rest may use them.
    for (unsigned i = 0; i < flood.startCount; ++i)
        if (!InSeedRange(flood.starts[i][0]) || !InSeedRange(flood.starts[i][1])) {
            PathBloatReport(log, PATH_FAULT_START_RANGE, u"start point (%g, %g) lies outside +-131071",
                            (double)flood.starts[i][0], (double)flood.starts[i][1]);
            return 0;
        }
    // One operand is widened before the multiplication, so a huge product is compared with the
    // limit in 64 bits instead of wrapping to a small number. Zero samples, which the caller
    // passes when it has no heights, also end here.
    if (flood.samples[0] < 2 || flood.samples[1] < 2 || !flood.heights ||
        (uint64_t)flood.samples[0] * flood.samples[1] > PATH_FLOOD_MAX_SAMPLES) {
        PathBloatReport(log, PATH_FAULT_NO_HEIGHTS, u"the terrain has %u x %u samples", flood.samples[0],
                        flood.samples[1]);
        return 0;
    }
    // The input is const, so the portal points are set on a copy; the copy still points at the
    // caller's heights.
    PathFloodInput withPortals = flood;
    withPortals.portalPointCount = input.portalPointCount;
    withPortals.portalPoints = input.portalPoints;
    PathFloodTerrain(withPortals, log, &out->segments, nullptr);
    if (out->segments.empty()) {
        PathBloatReport(log, PATH_FAULT_NO_TERRAIN, u"the terrain flood found no walkable boundary");
        return 0;
    }
    for (unsigned i = 0; i < flood.startCount; ++i)
        out->seeds.push_back(
            {PathTerrainSeedCoordinate(flood.starts[i][0]), PathTerrainSeedCoordinate(flood.starts[i][1]), 0});

    // Index in `out->portals` where the current run of equal-layer records begins. Portal numbers
    // restart at each run, so all records of one layer must be consecutive.
    unsigned firstPortal = 0;
    // Needed because the first record may have layer 0, which equals the initial `previousMap`.
    bool haveMap = false;
    uint32_t previousMap = 0;
    for (unsigned i = 0; i < input.collisionPointCount; ++i) {
        const PropCollisionPoint& record = input.collisionPoints[i];
        const uint16_t map = (uint16_t)record.layer;
        if (!haveMap || map != previousMap) {
            firstPortal = (unsigned)out->portals.size();
            previousMap = map;
            haveMap = true;
        }
        if (record.flags & kRecordSeed) {
            out->seeds.push_back({record.x, record.y, map});
            continue;
        }
        // An edge runs from this record to the next one, whatever the flags or layer of that next
        // one. The last point of an outline must therefore carry kRecordNoSegment, or it would be
        // joined to the following outline; the final record of all is stopped by the index test.
        if ((record.flags & kRecordNoSegment) || i + 1 >= input.collisionPointCount)
            continue;
        const PropCollisionPoint& next = input.collisionPoints[i + 1];
        const bool portal = (record.flags & kRecordPortal) != 0;
        // Taken before the portal is appended, so it is the portal's own position within its map.
        // With 5 portals at the start of the run and 7 now, the new one is number 2. A degenerate
        // edge appends no portal, so its number goes to the next one.
        const unsigned portalIndex = (unsigned)out->portals.size() - firstPortal;
        PathSegment segment;
        if (!PathSegmentMake(record.x, record.y, next.x, next.y, map,
                             (int16_t)(portal ? (int)portalIndex : -1), &segment)) {
            LogMsg(LOG_DEBUG, u"Degenerate pathing segment at (%g, %g)", (double)record.x, (double)record.y);
            continue;
        }
        if (portal) {
            // PathSegmentMake puts the upper end first, which may reverse the edge and so exchange
            // its two sides. The side bits follow: from (0, 0) to (0, 10) the start becomes (0,
            // 10), and side A is stored as 2 instead of 1.
            const bool swapped = segment.start.x != (double)record.x || segment.start.y != (double)record.y;
            uint8_t flags = 0;
            if (record.flags & kRecordPortalSideA)
                flags |= swapped ? 2 : 1;
            if (record.flags & kRecordPortalSideB)
                flags |= swapped ? 1 : 2;
            out->portals.push_back({map, record.portalTarget, record.portalId, flags});
        }
        out->segments.push_back(segment);
    }
    out->propTable.assign(input.propTable, input.propTable + input.propTableCount);
    return 1;
}

int PathBuildAll(unsigned stage, const PathGathered& gathered, MsProgress* progress, PathBloatLog* log,
                 TArray<uint8_t>* content) {
    const unsigned start = content->Count();
    // Room for the plane count, which is known only after the loop and is then written at index
    // `start`.
    const uint8_t reserved[4] = {};
    ArrayAppend(content, reserved, 4);
    PortalSpanTable* spans = PortalSpanCreate();
    const std::vector<PathSegment>& segments = gathered.segments;
    std::vector<PathPortalDef> portals;
    std::vector<PathSeed> seeds;
    unsigned built = 0;
    bool ok = true;
    for (size_t cursor = 0; cursor < segments.size();) {
        const unsigned map = built;
        log->mapIndex = map;
        // Segments must be grouped by map, in the order 0, 1, 2 and so on. Runs for maps 0, 1 and
        // 3 fail at the third, where `built` is 2; a map that reappears later fails as well.
        if (segments[cursor].map != map) {
            PathBloatReport(log, PATH_FAULT_MAP_GAP, u"the next pathing segments belong to map index %u",
                            (unsigned)segments[cursor].map);
            ok = false;
            break;
        }
        size_t end = cursor;
        while (end < segments.size() && segments[end].map == map)
            ++end;
        portals.clear();
        seeds.clear();
        // The filter keeps list order, because each segment's portal index counts within its own
        // map's portals.
        for (const PathPortalDef& p : gathered.portals)
            if (p.map == map)
                portals.push_back(p);
        for (const PathSeed& s : gathered.seeds)
            if (s.map == map)
                seeds.push_back(s);
        if (progress)
            MsProgressBegin(progress, map == 0 ? 1.0f : 0.0f);
        const int mapOk = PathBuildMap(stage, map, (unsigned)(end - cursor), segments.data() + cursor,
                                       (unsigned)portals.size(), portals.data(), (unsigned)seeds.size(), seeds.data(),
                                       progress, spans, content);
        // Closed before the result is tested, so that a failed map also leaves the progress calls
        // paired.
        if (progress)
            MsProgressEnd(progress);
        if (!mapOk) {
            LogMsg(LOG_ERROR, u"Failed to build path map for map index %d", (int)map);
            ok = false;
            break;
        }
        ++built;
        cursor = end;
    }
    PutU32At(content, start, built);
    // The loop cannot notice maps missing after the last segment, so the total is compared as
    // well. `built` includes plane 0.
    if (built < gathered.propTable.size()) {
        LogMsg(LOG_ERROR,
               u"This map has %u pathable props but only %u pathing maps were built. This can happen when there are "
               u"props that have nothing but degenerate pathing segments. Check for props that have been placed in "
               u"ways that would invalidate their pathing.  For example a horizontal walkable plane that has been "
               u"rotated making it vertical would cause this error.Check MapEdit.log for the locations of the "
               u"degenerate pathing data.",
               (unsigned)gathered.propTable.size(), built);
        ok = false;
    }
    PortalSpanDestroy(spans);
    // Cuts off the count and any planes already appended, leaving earlier content as it was.
    if (!ok)
        ArraySetCount(content, start);
    return ok ? 1 : 0;
}

// The conversion's plane builder: the gather over the map's terrain, collision lines and
// props under 0.2 of the progress, the build of all planes under 0.8.
int PathBuildPlanesFromMap(const PathBloatInputs& inputs, const TArray<PathPoint>& starts, MsProgress* progress,
                           TArray<uint8_t>* content, TArray<uint16_t>* propList) {
    PathBloatLog log;
    TArray<float> heights;
    uint32_t dims[2] = {0, 0};
    if (inputs.terrain)
        TrnMapExportHeights((const TrnTerrain*)inputs.terrain, dims, &heights);
    TArray<PropCollisionPoint> points;
    TArray<PropPortalPoint> portalPoints;
    CollGetCollisionData((CollisionData*)inputs.collision, &points, &portalPoints);
    uint32_t tableCount = 0;
    const uint16_t* table = nullptr;
    if (inputs.props) {
        PropsGetCollisionData((Props*)inputs.props, &points, &portalPoints);
        table = PropsGetLayerProps((Props*)inputs.props, &tableCount);
    }
    // Flat x, y pairs, later viewed as an array of float[2]. The vector must not grow once its
    // pointer is in `input`, and must live until PathGather returns.
    std::vector<float> startPoints;
    for (const PathPoint& p : starts) {
        startPoints.push_back(p.x);
        startPoints.push_back(p.y);
    }
    PathGatherInput input{};
    input.flood.terrainKind = inputs.level;
    input.flood.mapFlags = inputs.flags;
    input.flood.samples[0] = heights.Count() ? dims[0] : 0;
    input.flood.samples[1] = heights.Count() ? dims[1] : 0;
    input.flood.heights = heights.Data();
    input.flood.left = inputs.mapRect[0];
    input.flood.top = inputs.mapRect[3];
    input.flood.startCount = starts.Count();
    input.flood.starts = (const float(*)[2])startPoints.data();
    input.collisionPointCount = points.Count();
    input.collisionPoints = points.Data();
    input.portalPointCount = portalPoints.Count();
    input.portalPoints = portalPoints.Data();
    input.propTableCount = table ? tableCount : 0;
    input.propTable = table;

    PathGathered gathered;
    if (progress)
        MsProgressBegin(progress, 0.2f);
    const int gatheredOk = PathGather(input, &log, &gathered);
    if (progress)
        MsProgressEnd(progress);
    if (!gatheredOk)
        return 0;
    if (progress)
        MsProgressBegin(progress, 0.8f);
    const int builtOk = PathBuildAll(MAP_STAGE_BLOAT, gathered, progress, &log, content);
    if (progress)
        MsProgressEnd(progress);
    if (!builtOk)
        return 0;
    // Reached only on success, so a failure leaves the caller's prop list untouched.
    for (uint16_t prop : gathered.propTable)
        ArrayAdd(propList, prop);
    return 1;
}
