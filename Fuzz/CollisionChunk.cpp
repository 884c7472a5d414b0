// Fuzz target: arbitrary bytes as a Collision chunk body (an exactly sized copy, so a
// read beyond it is caught), parsed as a conversion parses it and handed out as the path
// builder gets it. Every input must end in lines or a logged refusal: no read outside the
// input, no assertion, no leak; at most one collision point per point the header counts, the
// last point ending its line, and two portal points per portal mark (one when the mark
// is on the very last point).
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Collision/Collision.h"
#include "Engine/Map/Props/Props.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const std::vector<uint8_t> body(data, data + size);
    CollisionData* coll = CollCreateFromData((uint32_t)body.size(), body.data(), 1);
    if (!coll)
        return 0;
    TArray<PropCollisionPoint> points;
    TArray<PropPortalPoint> portals;
    CollGetCollisionData(coll, &points, &portals);
    const uint16_t total = (uint16_t)(body[7] | body[8] << 8);
    FuzzCheck(points.Count() <= total);
    unsigned marks = 0, ends = 0;
    for (const PropCollisionPoint& p : points) {
        marks += (p.flags & 0x04) ? 1 : 0;
        ends += (p.flags & 0x02) ? 1 : 0;
        FuzzCheck(p.layer == 0 && p.z == 0 && p.portalTarget == 0);
    }
    FuzzCheck(portals.Count() <= 2 * marks && portals.Count() >= 2 * marks - (marks ? 1 : 0));
    FuzzCheck(points.Count() == 0 || (points[points.Count() - 1].flags & 0x02));
    FuzzCheck(ends <= points.Count());
    CollDestroy(coll);
    return 0;
}
