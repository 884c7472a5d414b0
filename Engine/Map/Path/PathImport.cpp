// PathImport: the path object's creation and end, and the importer that turns the bloated
// path chunk into the in-memory model.
//
// The chunk comes from the data archive, which can be corrupt, so nothing in it is
// trusted: every count is checked in 64-bit arithmetic against the size of the field it
// describes before a plane's block is allocated, every index and node id against the
// count of what it names, every coordinate for being finite. Data that fails a check is
// refused with one "Path: invalid path data (...)" line naming the check; the half-built
// object is destroyed and the caller gets null, so a map never holds a model whose
// references leave its arrays.
#include "Engine/Map/Path/PathLocal.h"

#include "Base/Rtl/ByteReader.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Map/Services/MapServices.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>

// Printf-style log helper with a char16_t format. It drops the message while events are being
// played back. The context is tested first, so EventContextIsPlayback is not asked when there is
// none, and the early return comes before va_start, so no va_end is owed on that path.
void PathLogMsg(const char16_t* format, ...) {
    // Without a property context (tools, conversions outside a session) nothing plays back.
    if (PropContextGet() && EventContextIsPlayback())
        return;
    va_list args;
    va_start(args, format);
    LogMsgV(LOG_PERF, format, args);
    va_end(args);
}

// Gives 0 while no map exists, so log lines can call it at any stage of loading or in tools.
uint32_t PathMapId() {
    return MapIsCreated() ? MapGetId() : 0;
}

// The rectangle starts without bounds, from minus to plus infinity on both axes, so on its own it
// excludes no finite point.
PathStaticData::PathStaticData()
    : guid{}, obstacles{}, totalTrapezoidCount(0), stale(false), mapRect{-INFINITY, -INFINITY, INFINITY, INFINITY} {}

// Each plane owns one block that holds all its arrays, and the obstacle grid owns another. Freeing
// those blocks releases seeds, trapezoids, nodes and portals together, so the pointers into them
// must not be freed one by one.
PathStaticData::~PathStaticData() {
    for (unsigned i = 0; i < map.Count(); ++i)
        MemFree(map[i].block);
    MemFree(obstacles.block);
}

// Binary search by the key that ReadPropList builds: prop index in the high 16 bits, layer in the
// low 16. Prop 5, layer 1 looks for 0x00050001. A pair that is not listed yields plane 0, the same
// value a caller would get for the base plane, so a miss cannot be told from it.
uint32_t PathFindPropLayer(const PathStaticData* data, uint32_t propIndex, uint32_t propLayer) {
    unsigned at;
    const PathPropLayer* entry = ArrayFindSorted(&data->propLayers, propIndex << 16 | propLayer, &at);
    return entry ? entry->plane : 0;
}

// Builds the minimum that PathDestroy can take apart again: the object, its static data and an
// initialised node pool. Both creation paths start here, so an import that fails at its first step
// can still be destroyed. A null guid leaves the stored one zeroed.
Path* PathAllocObject(const uint32_t guid[4]) {
    Path* path = new Path();
    path->staticData = new PathStaticData;
    if (guid)
        memcpy(path->staticData->guid, guid, sizeof(path->staticData->guid));
    PoolInit(&path->nodePool);
    return path;
}

namespace {

// Contents are overwritten with zero bytes and no constructors run, so T must be a type for which
// all-zero is a valid start. For an empty array memset is skipped, as there may be no storage to
// point at.
template <class T>
void ResizeZeroed(TFArray<T>* array, unsigned count) {
    ArrayResizeExactRaw(&array->m_data, &array->m_alloc, &array->m_count, sizeof(T), count, count);
    if (count)
        memset((void*)array->Data(), 0, count * sizeof(T));
}

} // namespace

// Sizes the working tables from the static data: one flag entry per plane and one node table entry
// per trapezoid over all planes. It must run after the import has set both counts; with no planes
// the two tables are empty.
void PathSizeScratch(Path* path) {
    ResizeZeroed(&path->planeFlags, path->staticData->map.Count());
    ResizeZeroed(&path->nodeTable, path->staticData->totalTrapezoidCount);
    IdCacheInit(&path->nodeCache, PATH_NODE_CACHE_IDS);
}

namespace {

constexpr unsigned STAGE = MAP_STAGE_BLOAT;

// Ten field headers, the counts and the root kind: the least a plane takes in tag 8.
constexpr uint64_t MIN_PLANE_BYTES = 10 * MS_FIELD_HEADER_BYTES + PATH_STORED_COUNTS_BYTES + 1;
// A portal names its planes in 16 bits.
constexpr uint32_t MAX_PLANES = 0x10000;

// These assertions tie the stored record sizes to the reads further down. A trapezoid is four
// 32-bit neighbours, two 16-bit portal indices and six floats, 16 + 4 + 24 = 44 bytes. Changing a
// reader without its size would make the field size checks vouch for the wrong number of bytes.
static_assert(PATH_STORED_TRAPEZOID_BYTES == 4 * 4 + 2 * 2 + 6 * 4);
static_assert(PATH_STORED_PORTAL_BYTES == 4 * 2 + 1);
static_assert(PATH_STORED_CELL_BYTES == 1 + 2);
static_assert(PATH_STORED_OBSTACLE_BYTES == 3 * 4);
static_assert(PATH_STORED_COUNTS_BYTES == 8 * 4);
static_assert(PATH_STORED_XNODE_BYTES == 4 * 4 && PATH_STORED_YNODE_BYTES == 3 * 4);
static_assert(PATH_BLOATED_HEADER_BYTES == 3 * 4);

// The order is the stored order, because ReadCounts fills its array by position. COUNTS is the
// array length and also marks the one field in PLANE_FIELDS that no count sizes.
enum Count : unsigned {
    COUNT_SEEDS,
    COUNT_VERTICES,
    COUNT_TRAPEZOIDS,
    COUNT_XNODES,
    COUNT_YNODES,
    COUNT_SINKS,
    COUNT_PORTALS,
    COUNT_PORTAL_TRAPEZOIDS,
    COUNTS,
};

// The nine fields after the counts, in stored order, with the count that sizes each.
struct PlaneField {
    unsigned tag;
    unsigned count; // COUNTS: the one-byte root kind
    unsigned recordBytes;
    const char* check;
};
// ReadCounts walks this table to check the tags and sizes, and ReadPlane then opens the same
// fields without looking at the results. A field added or moved here has to be added or moved
// there too.
constexpr PlaneField PLANE_FIELDS[] = {
    {PATH_TAG_PLANE_SEEDS, COUNT_SEEDS, PATH_STORED_POINT_BYTES, "seed count"},
    {PATH_TAG_VERTICES, COUNT_VERTICES, PATH_STORED_POINT_BYTES, "vertex count"},
    {PATH_TAG_TRAPEZOIDS, COUNT_TRAPEZOIDS, PATH_STORED_TRAPEZOID_BYTES, "trapezoid count"},
    {PATH_TAG_ROOT_KIND, COUNTS, 1, "root kind size"},
    {PATH_TAG_XNODES, COUNT_XNODES, PATH_STORED_XNODE_BYTES, "X node count"},
    {PATH_TAG_YNODES, COUNT_YNODES, PATH_STORED_YNODE_BYTES, "Y node count"},
    {PATH_TAG_SINKS, COUNT_SINKS, 4, "sink node count"},
    {PATH_TAG_PORTAL_TRAPEZOIDS, COUNT_PORTAL_TRAPEZOIDS, 4, "portal trapezoid count"},
    {PATH_TAG_PORTALS, COUNT_PORTALS, PATH_STORED_PORTAL_BYTES, "portal count"},
};

// Returns the 0 that the steps use for failure, so a check can log and leave in one statement.
int Refuse(const char* check) {
    PathLogMsg(u"Path: invalid path data (%S)", check);
    return 0;
}

bool Finite(float v) {
    return std::isfinite(v);
}

// State that outlives a single plane. The two counters run on from plane to plane, which makes
// trapezoid indices and node ids unique in the whole path object and not just within their plane.
struct Importer {
    Path* path;
    uint32_t trapezoidCounter = 0;
    uint32_t nodeCounter = 0;
    // Portals waiting for their partner, by (own plane << 16) | pair id; lives for tag 8.
    std::unordered_map<uint32_t, PathPortal*> pairs;
};

// Opens the field `tag` and hands a reader over exactly its content; the cursor moves past it.
bool OpenField(unsigned tag, const uint8_t*& cursor, const uint8_t* end, CByteReader* reader) {
    uint32_t size = 0;
    // On failure the reader is left as it was, which is why callers start with an empty one.
    if (!MsChunkReadTag(STAGE, cursor, end, tag, &size))
        return false;
    *reader = CByteReader(cursor, size);
    cursor += size;
    return true;
}

// ---- header, seeds ------------------------------------------------------------------------------
int ReadHeader(Importer&, const uint8_t*& cursor, const uint8_t* end) {
    CByteReader r(cursor, (size_t)(end - cursor));
    uint32_t magic = 0, version = 0, sequence = 0;
    if (!r.U32(&magic) || !r.U32(&version) || !r.U32(&sequence))
        return Refuse("truncated");
    // Another magic or version is refused outright, while the fast-save sequence below is only
    // logged and the import goes on.
    if (magic != PATH_MAGIC || version != PATH_VERSION)
        return Refuse("header");
    if (sequence == PATH_SEQUENCE_FAST_SAVE)
        PathLogMsg(u"Path: path data of map %u carries the fast-save sequence", PathMapId());
    cursor += PATH_BLOATED_HEADER_BYTES;
    return 1;
}

int SkipSeeds(Importer&, const uint8_t*& cursor, const uint8_t* end) {
    // The field between the header and the planes is stepped over unread; the seeds kept in the
    // model are the ones stored with each plane.
    return MsChunkSkipField(STAGE, cursor, end) ? 1 : Refuse("truncated");
}

// ---- one plane -----------------------------------------------------------------------------------
bool ResolveNode(const PathMap& m, uint32_t id, PathQueryNode** out) {
    *out = nullptr;
    // The "no node" marker is a valid reference that resolves to null, so it is handled before the
    // id ranges are tried.
    if (id == PATH_NO_NODE)
        return true;
    // The ranges are tested from the highest base down, so each id lands in exactly one kind.
    // Subtracting the base before comparing avoids computing base plus count, which could overflow
    // for a large count.
    if (id >= FIRST_SINK_NODE_INDEX) {
        if (id - FIRST_SINK_NODE_INDEX >= m.sinkNodeCount)
            return false;
        *out = &m.sinkNodes[id - FIRST_SINK_NODE_INDEX];
    } else if (id >= FIRST_Y_NODE_INDEX) {
        if (id - FIRST_Y_NODE_INDEX >= m.yNodeCount)
            return false;
        *out = &m.yNodes[id - FIRST_Y_NODE_INDEX];
    } else {
        if (id - FIRST_X_NODE_INDEX >= m.xNodeCount)
            return false;
        *out = &m.xNodes[id - FIRST_X_NODE_INDEX];
    }
    return true;
}

bool ResolveTrapezoid(const PathMap& m, int32_t index, PathTrapezoid** out) {
    *out = nullptr;
    if (index == -1)
        return true;
    // Only -1 means no neighbour. Any other negative index becomes a huge unsigned number in the
    // cast and fails the same test as one past the end.
    if ((uint32_t)index >= m.trapezoidCount)
        return false;
    *out = &m.trapezoids[index];
    return true;
}

// Reads the counts, checks them against the nine fields that follow and allocates the block.
int ReadCounts(PathMap& m, std::vector<PathPoint>* vertices, const uint8_t*& cursor, const uint8_t* end) {
    CByteReader r(nullptr, 0);
    if (!OpenField(PATH_TAG_COUNTS, cursor, end, &r))
        return Refuse("truncated");
    // An exact size here guarantees that the eight reads below succeed, so their results need no
    // check.
    if (r.Left() != PATH_STORED_COUNTS_BYTES)
        return Refuse("counts size");
    uint32_t counts[COUNTS];
    for (uint32_t& c : counts)
        r.U32(&c);

    // The check walks a copy of the cursor; the real one stays on the first field for ReadPlane.
    const uint8_t* peek = cursor;
    for (const PlaneField& f : PLANE_FIELDS) {
        uint32_t size = 0;
        if (!MsChunkReadTag(STAGE, peek, end, f.tag, &size))
            return Refuse("truncated");
        // The product needs 64 bits: 0x10000000 X nodes of 16 bytes make 2^32, which would wrap to
        // 0 in 32 bits and match an empty field.
        const uint64_t expected = f.count == COUNTS ? 1 : (uint64_t)counts[f.count] * f.recordBytes;
        if (size != expected)
            return Refuse(f.check);
        peek += size;
    }

    const uint64_t bytes =
        (uint64_t)counts[COUNT_SEEDS] * sizeof(PathPoint) + (uint64_t)counts[COUNT_TRAPEZOIDS] * sizeof(PathTrapezoid) +
        (uint64_t)counts[COUNT_XNODES] * sizeof(PathXNode) + (uint64_t)counts[COUNT_YNODES] * sizeof(PathYNode) +
        (uint64_t)counts[COUNT_SINKS] * sizeof(PathSinkNode) +
        (uint64_t)counts[COUNT_PORTAL_TRAPEZOIDS] * sizeof(PathTrapezoid*) +
        (uint64_t)counts[COUNT_PORTALS] * sizeof(PathPortal);
    // The total uses the in-memory record sizes, which hold pointers and differ from the stored
    // ones, so passing the field checks does not by itself bound the allocation.
    if (bytes >= MAX_ALLOC)
        return Refuse("plane size");
    // The arrays lie end to end without padding, so each record size must be a multiple of the
    // next type's alignment. The carving below must keep this order.
    static_assert(sizeof(PathPoint) % alignof(PathTrapezoid) == 0 && sizeof(PathTrapezoid) % alignof(PathXNode) == 0 &&
                  sizeof(PathXNode) % alignof(PathYNode) == 0 && sizeof(PathYNode) % alignof(PathSinkNode) == 0 &&
                  sizeof(PathSinkNode) % alignof(PathTrapezoid*) == 0 &&
                  sizeof(PathTrapezoid*) % alignof(PathPortal) == 0);
    uint8_t* at = bytes ? (uint8_t*)MemAlloc((size_t)bytes, MEM_FLAG_ZERO, __FILE__, __LINE__) : nullptr;
    // Stored before anything else can fail, so that the destructor frees the block if a later
    // check refuses the plane. The block is zeroed, which ReadPortals needs: a null pair means not
    // yet paired.
    m.block = at;
    // Hands out the next part of the block and moves on. An empty array gets null instead of the
    // address where its neighbour begins.
    auto carve = [&at](uint32_t count, size_t size) {
        uint8_t* start = count ? at : nullptr;
        at += (size_t)count * size;
        return start;
    };
    m.seedCount = counts[COUNT_SEEDS];
    m.seeds = (PathPoint*)carve(m.seedCount, sizeof(PathPoint));
    m.trapezoidCount = counts[COUNT_TRAPEZOIDS];
    m.trapezoids = (PathTrapezoid*)carve(m.trapezoidCount, sizeof(PathTrapezoid));
    m.xNodeCount = counts[COUNT_XNODES];
    m.xNodes = (PathXNode*)carve(m.xNodeCount, sizeof(PathXNode));
    m.yNodeCount = counts[COUNT_YNODES];
    m.yNodes = (PathYNode*)carve(m.yNodeCount, sizeof(PathYNode));
    m.sinkNodeCount = counts[COUNT_SINKS];
    m.sinkNodes = (PathSinkNode*)carve(m.sinkNodeCount, sizeof(PathSinkNode));
    m.portalTrapezoidCount = counts[COUNT_PORTAL_TRAPEZOIDS];
    m.portalTrapezoids = (PathTrapezoid**)carve(m.portalTrapezoidCount, sizeof(PathTrapezoid*));
    m.portalCount = counts[COUNT_PORTALS];
    m.portals = (PathPortal*)carve(m.portalCount, sizeof(PathPortal));
    // Vertices are needed only while the nodes are built, which copy the coordinates, so they live
    // in a temporary vector outside the block. The count has already been matched to the field
    // size, so a corrupt one cannot ask for a huge vector.
    vertices->resize(counts[COUNT_VERTICES]);
    return 1;
}

// Serves both the seeds and the vertices; the check text tells the log which of them was bad. An
// empty list passes.
int ReadPoints(CByteReader& r, uint32_t count, PathPoint* out, const char* check) {
    for (uint32_t i = 0; i < count; ++i) {
        r.F32(&out[i].x);
        r.F32(&out[i].y);
        if (!Finite(out[i].x) || !Finite(out[i].y))
            return Refuse(check);
    }
    return 1;
}

int ReadTrapezoids(Importer& imp, PathMap& m, CByteReader& r) {
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        PathTrapezoid& t = m.trapezoids[i];
        int32_t neighbours[4];
        for (int32_t& n : neighbours)
            r.U32((uint32_t*)&n);
        r.U16(&t.portalLeft);
        r.U16(&t.portalRight);
        r.F32(&t.topY);
        r.F32(&t.bottomY);
        r.F32(&t.topLeftX);
        r.F32(&t.topRightX);
        r.F32(&t.bottomLeftX);
        r.F32(&t.bottomRightX);
        // Indices start at 0 and continue over the planes: if plane 0 has 10 trapezoids, the first
        // of plane 1 gets 10. The final counter value becomes the size of the node table.
        t.index = imp.trapezoidCounter++;
        // A neighbour may come later in the list and not be filled in yet. Its address is already
        // final, because the whole array was carved beforehand.
        if (!ResolveTrapezoid(m, neighbours[0], &t.above[0]) || !ResolveTrapezoid(m, neighbours[1], &t.above[1]) ||
            !ResolveTrapezoid(m, neighbours[2], &t.below[0]) || !ResolveTrapezoid(m, neighbours[3], &t.below[1]))
            return Refuse("trapezoid index");
        // The portals themselves are read last, but their number is known from the counts, so the
        // indices can be checked now.
        if ((t.portalLeft != PATH_NO_PORTAL && t.portalLeft >= m.portalCount) ||
            (t.portalRight != PATH_NO_PORTAL && t.portalRight >= m.portalCount))
            return Refuse("portal index");
        // Must come before the shape test, since every comparison with a NaN is false and would
        // let it through.
        if (!Finite(t.topY) || !Finite(t.bottomY) || !Finite(t.topLeftX) || !Finite(t.topRightX) ||
            !Finite(t.bottomLeftX) || !Finite(t.bottomRightX))
            return Refuse("trapezoid coordinate");
        // The location and the walks rely on the shape (their assertions are for our own misuse).
        if (t.topY < t.bottomY || t.topLeftX > t.topRightX || t.bottomLeftX > t.bottomRightX)
            return Refuse("trapezoid shape");
    }
    return 1;
}

int ReadXNodes(Importer& imp, PathMap& m, const std::vector<PathPoint>& vertices, CByteReader& r) {
    for (uint32_t i = 0; i < m.xNodeCount; ++i) {
        PathXNode& n = m.xNodes[i];
        uint32_t start = 0, end = 0, child0 = 0, child1 = 0;
        r.U32(&start);
        r.U32(&end);
        r.U32(&child0);
        r.U32(&child1);
        if (start >= vertices.size() || end >= vertices.size())
            return Refuse("vertex index");
        // Children may be Y or sink nodes, which are read after this field. Only their addresses
        // are taken here, so the order of the fields does not matter.
        if (!ResolveNode(m, child0, &n.child0) || !ResolveNode(m, child1, &n.child1))
            return Refuse("node id");
        n.type = X_NODE;
        // Node ids start at 1 and are shared by the three kinds. A first plane with 2 X nodes, 1 Y
        // node and 3 sinks uses 1 to 2, 3 and 4 to 6, and the next plane starts at 7.
        n.id = ++imp.nodeCounter;
        n.startX = vertices[start].x;
        n.startY = vertices[start].y;
        // The edge is kept as a start point and a direction, so the end vertex is not stored.
        n.vectorX = vertices[end].x - vertices[start].x;
        n.vectorY = vertices[end].y - vertices[start].y;
    }
    return 1;
}

int ReadYNodes(Importer& imp, PathMap& m, const std::vector<PathPoint>& vertices, CByteReader& r) {
    for (uint32_t i = 0; i < m.yNodeCount; ++i) {
        PathYNode& n = m.yNodes[i];
        uint32_t vertex = 0, child0 = 0, child1 = 0;
        r.U32(&vertex);
        r.U32(&child0);
        r.U32(&child1);
        if (vertex >= vertices.size())
            return Refuse("vertex index");
        if (!ResolveNode(m, child0, &n.child0) || !ResolveNode(m, child1, &n.child1))
            return Refuse("node id");
        n.type = Y_NODE;
        n.id = ++imp.nodeCounter;
        n.x = vertices[vertex].x;
        n.y = vertices[vertex].y;
    }
    return 1;
}

int ReadSinks(Importer& imp, PathMap& m, CByteReader& r) {
    for (uint32_t i = 0; i < m.sinkNodeCount; ++i) {
        PathSinkNode& n = m.sinkNodes[i];
        uint32_t index = 0;
        r.U32(&index);
        // Unlike a trapezoid's neighbours, a sink has no "none" value: it must name a trapezoid of
        // its own plane.
        if (index >= m.trapezoidCount)
            return Refuse("trapezoid index");
        n.type = SINK_NODE;
        n.id = ++imp.nodeCounter;
        n.trapezoid = &m.trapezoids[index];
    }
    return 1;
}

// Builds the flat list from which each portal takes a consecutive run, so it has to be read before
// ReadPortals.
int ReadPortalTrapezoids(PathMap& m, CByteReader& r) {
    for (uint32_t i = 0; i < m.portalTrapezoidCount; ++i) {
        uint32_t index = 0;
        r.U32(&index);
        if (index >= m.trapezoidCount)
            return Refuse("trapezoid index");
        m.portalTrapezoids[i] = &m.trapezoids[index];
    }
    return 1;
}

int ReadPortals(Importer& imp, uint32_t plane, PathMap& m, CByteReader& r) {
    const uint32_t planeCount = imp.path->staticData->map.Count();
    for (uint32_t i = 0; i < m.portalCount; ++i) {
        PathPortal& p = m.portals[i];
        uint16_t count = 0, first = 0, target = 0, pairId = 0;
        r.U16(&count);
        r.U16(&first);
        r.U16(&target);
        r.U16(&pairId);
        r.U8(&p.flags);
        if (count >= PATH_MAX_PORTAL_TRAPEZOIDS)
            return Refuse("portal run length");
        // The sum is made in 32 bits, since two 16-bit values can exceed 65535. An empty run may
        // start right at the end of the list; it gets a null pointer below.
        if ((uint32_t)first + count > m.portalTrapezoidCount)
            return Refuse("portal run");
        if (target >= planeCount)
            return Refuse("target plane");
        p.plane = (uint16_t)plane;
        p.targetPlane = target;
        p.trapezoidCount = count;
        p.trapezoids = count ? &m.portalTrapezoids[first] : nullptr;

        // The partner was stored under its own plane, which is this portal's target. A portal of
        // plane 2 with target 5 and pair id 7 looks for 0x00050007, misses, and is stored as
        // 0x00020007; the portal of plane 5 that targets plane 2 with id 7 then finds it and links
        // both ways.
        auto found = imp.pairs.find((uint32_t)target << 16 | pairId);
        if (found != imp.pairs.end()) {
            PathPortal* partner = found->second;
            // A second claim on the same partner is logged but not refused. The partner then
            // points to the newest portal, while the earlier one still points to the partner.
            if (partner->pair)
                PathLogMsg(u"Path: portal %u of plane %u pairs with a portal of plane %u that has a pair already", i,
                           plane, (unsigned)target);
            partner->pair = &p;
            p.pair = partner;
        }
        // Inserted after the lookup, so a portal that targets its own plane cannot pair with
        // itself. If the key exists already, emplace keeps the first portal.
        imp.pairs.emplace(plane << 16 | pairId, &p);
    }
    return 1;
}

int ReadPlane(Importer& imp, uint32_t plane, const uint8_t*& cursor, const uint8_t* end) {
    PathMap& m = imp.path->staticData->map[plane];
    std::vector<PathPoint> vertices;
    if (!ReadCounts(m, &vertices, cursor, end))
        return 0;
    // The counts were checked against every field's size, so the readers below cannot run short.
    CByteReader r(nullptr, 0);
    // The result can be ignored here and below, because ReadCounts has already found these tags in
    // this order.
    OpenField(PATH_TAG_PLANE_SEEDS, cursor, end, &r);
    if (!ReadPoints(r, m.seedCount, m.seeds, "seed coordinate"))
        return 0;
    OpenField(PATH_TAG_VERTICES, cursor, end, &r);
    if (!ReadPoints(r, (uint32_t)vertices.size(), vertices.data(), "vertex coordinate"))
        return 0;
    OpenField(PATH_TAG_TRAPEZOIDS, cursor, end, &r);
    if (!ReadTrapezoids(imp, m, r))
        return 0;
    OpenField(PATH_TAG_ROOT_KIND, cursor, end, &r);
    // The kind is stored ahead of the nodes, so it is held until the root is chosen at the end.
    uint8_t rootKind = 0;
    r.U8(&rootKind);
    OpenField(PATH_TAG_XNODES, cursor, end, &r);
    if (!ReadXNodes(imp, m, vertices, r))
        return 0;
    OpenField(PATH_TAG_YNODES, cursor, end, &r);
    if (!ReadYNodes(imp, m, vertices, r))
        return 0;
    OpenField(PATH_TAG_SINKS, cursor, end, &r);
    if (!ReadSinks(imp, m, r))
        return 0;
    OpenField(PATH_TAG_PORTAL_TRAPEZOIDS, cursor, end, &r);
    if (!ReadPortalTrapezoids(m, r))
        return 0;
    OpenField(PATH_TAG_PORTALS, cursor, end, &r);
    if (!ReadPortals(imp, plane, m, r))
        return 0;

    // An unknown kind is not refused, because the fallback still yields a node of this plane or
    // null.
    if (rootKind > SINK_NODE) {
        PathLogMsg(u"Path: plane %u has the unknown root kind %u; read as an X node", plane, (unsigned)rootKind);
        rootKind = X_NODE;
    }
    // The root is the first node of its kind; a kind without nodes leaves the plane unlocatable.
    if (rootKind == X_NODE)
        m.root = m.xNodeCount ? m.xNodes : nullptr;
    else if (rootKind == Y_NODE)
        m.root = m.yNodeCount ? m.yNodes : nullptr;
    else
        m.root = m.sinkNodeCount ? m.sinkNodes : nullptr;
    return 1;
}

// ---- the tagged steps ----------------------------------------------------------------------------
int ReadPathMaps(Importer& imp, const uint8_t*& cursor, const uint8_t* end) {
    uint32_t size = 0;
    if (!MsChunkReadTag(STAGE, cursor, end, PATH_TAG_PATH_MAPS, &size))
        return Refuse("truncated");
    const uint8_t* fieldEnd = cursor + size;
    CByteReader r(cursor, size);
    uint32_t planeCount = 0;
    if (!r.U32(&planeCount))
        return Refuse("truncated");
    // The read above succeeded, so size is at least 4 and the subtraction cannot wrap. Bounding
    // the count by the least bytes a plane takes stops a corrupt number before the plane table is
    // allocated.
    if ((uint64_t)planeCount * MIN_PLANE_BYTES > size - 4u || planeCount > MAX_PLANES)
        return Refuse("plane count");
    PathStaticData* data = imp.path->staticData;
    // Done once, before any plane is read. Zeroing gives the planes not reached by a failed import
    // a null block for the destructor.
    ResizeZeroed(&data->map, planeCount);
    const uint8_t* at = cursor + 4;
    for (uint32_t plane = 0; plane < planeCount; ++plane)
        if (!ReadPlane(imp, plane, at, fieldEnd))
            return 0;
    data->totalTrapezoidCount = imp.trapezoidCounter;
    // The entries point into the planes' blocks and mean nothing to the later steps.
    imp.pairs.clear();
    // The cursor jumps to the end of the field as given by its size, whatever the last plane left
    // unread.
    cursor = fieldEnd;
    return 1;
}

int ReadPropList(Importer& imp, const uint8_t*& cursor, const uint8_t* end) {
    CByteReader r(nullptr, 0);
    if (!OpenField(PATH_TAG_PROP_LIST, cursor, end, &r))
        return Refuse("truncated");
    PathStaticData* data = imp.path->staticData;
    uint16_t count = 0;
    if (!r.U16(&count))
        return Refuse("truncated");
    // The list may be shorter than the plane table. Planes beyond it keep the zeroes from
    // ResizeZeroed and get no lookup entry.
    if (count > data->map.Count())
        return Refuse("prop list");
    std::vector<uint16_t> props(count);
    for (uint16_t& p : props)
        r.U16(&p);
    // One test covers the whole run of reads above.
    if (r.Failed())
        return Refuse("truncated");
    if (data->map.Count()) {
        data->map[0].propIndex = -1;
        data->map[0].propLayer = -1;
    }
    // Plane 0 belongs to no prop, so its list entry is read but not used. Neighbouring planes with
    // the same prop are its layers: entries 5, 5, 7 for planes 1 to 3 give layers 0, 1, 0 and keys
    // 0x00050000, 0x00050001, 0x00070000.
    for (uint32_t plane = 1; plane < count; ++plane) {
        PathMap& m = data->map[plane];
        const PathMap& previous = data->map[plane - 1];
        m.propIndex = props[plane];
        m.propLayer = m.propIndex != previous.propIndex ? 0 : previous.propLayer + 1;
        const uint32_t key = (uint32_t)m.propIndex << 16 | (uint32_t)m.propLayer;
        unsigned at;
        // The search also yields the insert position, which keeps the array sorted for
        // PathFindPropLayer. If a prop turns up again after a gap its layers restart at 0, and the
        // plane entered first keeps the key.
        if (!ArrayFindSorted(&data->propLayers, key, &at))
            ArrayInsertAt(&data->propLayers, key, at)->plane = plane;
    }
    return 1;
}

int ReadObstacles(Importer& imp, const uint8_t*& cursor, const uint8_t* end) {
    CByteReader r(nullptr, 0);
    if (!OpenField(PATH_TAG_OBSTACLES, cursor, end, &r))
        return Refuse("truncated");
    uint16_t width = 0, height = 0, count = 0;
    r.U16(&width);
    r.U16(&height);
    r.U16(&count);
    if (r.Failed())
        return Refuse("truncated");
    const uint64_t cells = (uint64_t)width * height;
    // The remaining bytes must match exactly: a 2 by 3 grid with 4 obstacles takes 6 * 3 + 4 * 12
    // = 66. After this the reads below cannot run short.
    if (r.Left() != cells * PATH_STORED_CELL_BYTES + (uint64_t)count * PATH_STORED_OBSTACLE_BYTES)
        return Refuse("obstacle grid size");
    PathObstacleGrid& grid = imp.path->staticData->obstacles;
    const size_t bytes = (size_t)cells * sizeof(PathObstacleCell) + (size_t)count * sizeof(PathObstacle);
    // One block holds the cells and, right behind them, the obstacles. The grid owns it at once,
    // so a refusal further down does not leak it.
    grid.block = bytes ? MemAlloc(bytes, MEM_FLAG_ZERO, __FILE__, __LINE__) : nullptr;
    grid.width = width;
    grid.height = height;
    grid.cells = cells ? (PathObstacleCell*)grid.block : nullptr;
    grid.obstacleCount = count;
    grid.obstacles = count ? (PathObstacle*)((uint8_t*)grid.block + cells * sizeof(PathObstacleCell)) : nullptr;
    for (uint64_t i = 0; i < cells; ++i) {
        uint8_t n = 0;
        uint16_t first = 0;
        r.U8(&n);
        r.U16(&first);
        // Cells name a run in the shared obstacle list, so several may refer to the same entries.
        // The pointers are set before the obstacles are read, which works because the array is
        // already in place.
        if ((uint32_t)first + n > count)
            return Refuse("obstacle cell");
        grid.cells[i].count = n;
        grid.cells[i].first = n ? &grid.obstacles[first] : nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        PathObstacle& o = grid.obstacles[i];
        r.F32(&o.x);
        r.F32(&o.y);
        r.F32(&o.radius);
        if (!Finite(o.x) || !Finite(o.y) || !Finite(o.radius))
            return Refuse("obstacle coordinate");
    }
    return 1;
}

int ReadBuildCheck(Importer& imp, const uint8_t*& cursor, const uint8_t* end) {
    CByteReader r(nullptr, 0);
    if (!OpenField(PATH_TAG_BUILD_CHECK, cursor, end, &r))
        return Refuse("truncated");
    uint32_t checksum = 0;
    uint8_t flag = 0;
    if (!r.U32(&checksum) || !r.U8(&flag))
        return Refuse("truncated");
    // A nonzero flag marks the data as stale but does not fail the import.
    if (flag)
        imp.path->staticData->stale = true;
    return 1;
}

int ReadEnd(Importer&, const uint8_t*& cursor, const uint8_t* end) {
    CByteReader r(nullptr, 0);
    return OpenField(PATH_TAG_END, cursor, end, &r) ? 1 : Refuse("truncated");
}

// A step moves the cursor past what it consumed and returns 1, or logs the reason and returns 0.
// The cost is the share of the progress bar given to it.
struct ImportStep {
    int (*read)(Importer& imp, const uint8_t*& cursor, const uint8_t* end);
    float cost;
};
// The order is that of the chunk and cannot be changed freely: each step starts where the last one
// stopped, and the prop list needs the plane table. The costs add up to 1.
constexpr ImportStep IMPORT_STEPS[] = {
    {ReadHeader, 0},    {SkipSeeds, 0},      {ReadPathMaps, 0.9f}, {ReadPropList, 0.1f},
    {ReadObstacles, 0}, {ReadBuildCheck, 0}, {ReadEnd, 0},
};

} // namespace

PathData* PathCreateFromData(const uint32_t key[4], uint32_t bytes, const void* body, MsProgress* progress) {
    ASSERTMSG(body || !bytes, "data || !dataLength");
    // Repeats the asserted condition for builds where the assertion does not stop. An empty body
    // with zero bytes passes, and the header step then refuses it as truncated.
    if (!body && bytes)
        return nullptr;
    Importer imp;
    imp.path = PathAllocObject(key);
    const uint8_t* cursor = (const uint8_t*)body;
    const uint8_t* end = cursor + bytes;
    for (const ImportStep& step : IMPORT_STEPS) {
        if (progress)
            MsProgressBegin(progress, step.cost);
        const int ok = step.read(imp, cursor, end);
        // Progress is closed before the result is looked at, so Begin and End stay paired when a
        // step fails.
        if (progress)
            MsProgressEnd(progress);
        if (!ok) {
            PathDestroy(imp.path);
            return nullptr;
        }
    }
    PathSizeScratch(imp.path);
    return imp.path;
}

// Creates a path that has start points but no planes yet. The points are copied, so the caller
// keeps its array. If points is null the count is ignored and the list stays empty.
PathData* PathCreateFromPoints(const uint32_t key[4], unsigned count, const float (*points)[2]) {
    ASSERTMSG(points || !count, "startPoints || !startCount");
    Path* path = PathAllocObject(key);
    if (points)
        for (unsigned i = 0; i < count; ++i)
            ArrayAdd(&path->staticData->seedPoints, PathPoint{points[i][0], points[i][1]});
    PathSizeScratch(path);
    return path;
}

// The map ends a chunk that never made its object the same way, so null is no misuse here.
void PathDestroy(PathData* path) {
    if (!path)
        return;
    if (path->debugModel)
        HandleClose(path->debugModel);
    // Static data and pool go before the object that holds them. The static data's destructor
    // frees the plane and obstacle blocks, also those of a half-finished import.
    delete path->staticData;
    PoolDestroy(&path->nodePool);
    delete path;
}
