// Collision: the Collision chunk's lines, read at conversion, and the collision and
// portal points they give the path builder. See Collision.h for what is guaranteed.
#include "Engine/Map/Collision/Collision.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteReader.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Props/Props.h"

namespace {

struct CollLine {
    uint32_t index;
    uint32_t count;
    uint32_t first; // in the points array, which never grows past its first size
    uint32_t one;
};
struct CollPoint {
    float x, y;
    uint32_t flags;
};

// kMarkB and kFlagLineEnd share a value but never a field: the marks are read from the chunk's
// point flags, the line end is set in the resulting point.
constexpr uint32_t kMarkA = 0x01, kMarkB = 0x02;
constexpr uint32_t kFlagLineEnd = 0x02;

} // namespace

struct CollisionData {
    TArray<CollLine> lines{64};
    TArray<CollPoint> points{21};
};

CollisionData* CollCreate() {
    return new CollisionData();
}

void CollDestroy(CollisionData* coll) {
    delete coll;
}

// Without parse the result is an empty object and data is not looked at. A null result means bad
// data; any other result is released with CollDestroy.
CollisionData* CollCreateFromData(uint32_t bytes, const void* data, int parse) {
    if (!parse)
        return CollCreate();
    // Null data becomes an empty reader, so the header check below refuses it.
    CByteReader r(data, data ? bytes : 0);
    uint32_t signature = 0;
    uint8_t version = 0;
    uint16_t lineCount = 0, total = 0;
    if (!r.U32(&signature) || !r.U8(&version) || !r.U16(&lineCount) || !r.U16(&total) ||
        signature != COLL_SIGNATURE || version != COLL_VERSION) {
        LogMsg(LOG_ERROR, u"Collision: invalid collision data (header)");
        return nullptr;
    }
    CollisionData* coll = CollCreate();
    ArrayResizeExactOwned(&coll->points, total, 0);
    ArrayReserveMore(&coll->lines, lineCount);
    for (uint32_t i = 0; i < lineCount; ++i) {
        uint8_t n = 0;
        // The total is a ceiling: with 10 announced and 8 read, a line of 3 fails, yet lines that
        // add up to less are accepted.
        bool ok = r.U8(&n) && coll->points.Count() + n <= total;
        if (ok) {
            // The line goes in before its points, while Count() is still the index of its first
            // one.
            ArrayAdd(&coll->lines, CollLine{i, n, coll->points.Count(), 1});
            for (unsigned p = 0; ok && p < n; ++p) {
                int32_t x = 0, y = 0;
                uint8_t flags = 0;
                // Coordinates are stored as signed whole numbers; as floats they stay exact up to
                // 2^24 in size.
                ok = r.U32((uint32_t*)&x) && r.U32((uint32_t*)&y) && r.U8(&flags);
                if (ok)
                    ArrayAdd(&coll->points, CollPoint{(float)x, (float)y, flags});
            }
        }
        if (!ok) {
            LogMsg(LOG_ERROR, u"Collision: invalid collision data (line %u)", i);
            CollDestroy(coll);
            return nullptr;
        }
    }
    return coll;
}

// Results are appended; neither array is emptied first. Each marked point adds itself and the
// point after it to portalPoints, so marks on P0 and P1 of P0 P1 P2 give P0 P1 P1 P2.
void CollGetCollisionData(CollisionData* coll, TArray<PropCollisionPoint>* collisionPoints,
                          TArray<PropPortalPoint>* portalPoints) {
    ASSERTMSG(collisionPoints, "collisionPoints");
    ASSERTMSG(portalPoints, "portalPoints");
    if (!coll || !collisionPoints || !portalPoints)
        return;
    // A portal marked on a line's last point ends at the next line's first point.
    bool pending = false;
    uint16_t portalId = COLL_FIRST_PORTAL_ID;
    for (const CollLine& line : coll->lines) {
        for (uint32_t i = 0; i < line.count; ++i) {
            const CollPoint& source = coll->points[line.first + i];
            PropCollisionPoint point{source.x, source.y, 0, 0, 0, 0, 0};
            // The open portal is ended before this point's own marks are looked at; the other way
            // round, a marked point would end the portal it has just begun.
            if (pending) {
                ArrayAdd(portalPoints, PropPortalPoint{source.x, source.y});
                pending = false;
            }
            if (source.flags & (kMarkA | kMarkB)) {
                // Mark A gives 0x0C, mark B 0x14 and both together 0x1C. A point with both still
                // takes one portal id.
                point.flags |= (source.flags & kMarkA ? 0x0C : 0) | (source.flags & kMarkB ? 0x14 : 0);
                point.portalId = portalId++;
                ArrayAdd(portalPoints, PropPortalPoint{source.x, source.y});
                pending = true;
            }
            if (i + 1 == line.count)
                point.flags |= kFlagLineEnd;
            ArrayAdd(collisionPoints, point);
        }
    }
}
