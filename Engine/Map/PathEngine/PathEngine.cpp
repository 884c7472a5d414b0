// PathEngine: the bridge to the outside path-finding library (see PathEngine.h).
//
// The library's objects are records whose first member points to a table of plain C
// functions, entry k being the library's operation k, each taking the object first; entry
// 0 of a destroyable object takes (object, 1). Our error handler has the same form. The
// factory is the export "PathEngineOrdinal1" (the ordinal-1 export of the Windows build).
// Every call checks its entry, so a library that lacks one answers as if it found nothing.
#include "Engine/Map/PathEngine/PathEngine.h"

#include "Base/Os/Posix/OsLibrary.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Only the table pointer of a library object is ever read here. Whatever follows it in memory
// belongs to the library.
struct PeObject {
    void* const* table;
};

struct PePosition {
    int32_t x, y, cell;
};

struct PeErrorHandler {
    void* const* table;
};

// Passed as the third coordinate of each position query, next to x and y.
constexpr int32_t PE_QUERY_HEIGHT = 50000;
// The limit, 2097151, fits a float exactly. Differences between two in-range coordinates stay
// below 2^22, so their products fit easily in 64 bits.
constexpr float PE_COORD_LIMIT = (float)0x1FFFFF;
// Counted in char16_t units, not bytes.
constexpr unsigned PE_PATH_CHARS = 1024;

// Library operations by their table position.
enum : unsigned {
    PE_DESTROY = 0,
    PE_FACE_MAKE_SHAPE = 8,
    PE_FACE_LOAD_MESH = 9,
    PE_FACE_RELEASE_OBJECTS = 18,
    // Slot numbers have meaning only within one kind of object. 18 is used for both the face and
    // the mesh, and 2 for both collisions and paths, because each has its own table.
    PE_MESH_POSITION = 18,
    PE_MESH_HEIGHT = 30,
    PE_MESH_PREPARE_COLLISION = 44,
    PE_MESH_PREPARE_PATHS = 45,
    PE_MESH_FIRST_COLLISION = 63,
    PE_MESH_SHORTEST_PATH = 66,
    PE_MESH_CURVED_PATH = 70,
    PE_COLLISION_LINE = 2,
    PE_PATH_SIZE = 2,
    PE_PATH_POINTS = 5,
};

// Six x, y pairs forming a hexagon around the origin, running from -10 to 10 on both axes: (0,10),
// (10,3), (10,-3), (0,-10), (-10,-3), (-10,3).
const int32_t PE_SHAPE[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

// Returns null for a null object, a null table or an empty slot, so callers test a single result.
// F must match the real signature of the entry, because the cast hides any mismatch from the
// compiler.
template <class F>
F PeEntry(PeObject* object, unsigned slot) {
    return object && object->table ? (F)object->table[slot] : nullptr;
}

void PeDestroyObject(PeObject* object) {
    if (auto destroy = PeEntry<void (*)(PeObject*, int)>(object, PE_DESTROY))
        destroy(object, 1);
}

// The program's error handler: entry 0 deletes it, entry 1 logs the library's report.
void PeHandlerDestroy(PeErrorHandler* handler, int) {
    delete handler;
}
// Null texts are replaced by empty strings before they reach the formatter.
int PeHandlerReport(PeErrorHandler*, const char* type, const char* description, const void*) {
    LogMsg(LOG_ERROR, u"Path error (%S): %S", type ? type : "", description ? description : "");
    return 0;
}
void* const PE_HANDLER_TABLE[] = {(void*)PeHandlerDestroy, (void*)PeHandlerReport};

// Shared by all bridges; an empty string means the library is looked for in the program's folder.
char16_t s_libraryPath[PE_PATH_CHARS];

// The negated comparison also turns away NaN, which fails every comparison. On failure *out is
// left untouched.
bool PeRound(float v, int32_t* out) {
    if (!(std::fabs(v) <= PE_COORD_LIMIT))
        return false;
    *out = MathRoundToInt(v);
    return true;
}

MapPoint PeMapPoint(int32_t x, int32_t y) {
    return MapPoint{(float)x, (float)y, 0, 0};
}

// One unit to the left of the line {x0, y0, x1, y1}, along the axis the line crosses more.
void PeMoveLeft(const int32_t line[4], int64_t* x, int64_t* y) {
    const int64_t dx = (int64_t)line[2] - line[0], dy = (int64_t)line[3] - line[1];
    // Equal spans take the y branch: for (0,0) to (5,5) the point moves by +1 in y. For (0,0) to
    // (0,10), which runs along +y, left is -1 in x.
    if (std::llabs(dx) < std::llabs(dy))
        *x += dy <= 0 ? 1 : -1;
    else
        *y += dx < 0 ? -1 : 1;
}

// Sign of a cross product taken in 64 bits. For the line (0,0) to (0,10), x = 1 is to the right; a
// point exactly on the line is not.
bool PeRightOf(const int32_t line[4], int64_t x, int64_t y) {
    const int64_t dx = (int64_t)line[2] - line[0], dy = (int64_t)line[3] - line[1];
    return (x - line[0]) * dy > (y - line[1]) * dx;
}

} // namespace

// Holds everything one bridge has obtained. Members stay null from the point where setup stopped,
// so a bridge without library or mesh is still a valid argument for the functions below.
struct PeMesh {
    PeObject* face = nullptr;
    PeObject* mesh = nullptr;
    PeObject* shape = nullptr;
    PeErrorHandler* handler = nullptr;
    HOsLibrary module = nullptr;
    PeObject* (*factory)(PeErrorHandler*) = nullptr;

    bool Position(int32_t x, int32_t y, PePosition* out) {
        auto position = PeEntry<void (*)(PeObject*, const int32_t*, PePosition*)>(mesh, PE_MESH_POSITION);
        if (!position)
            return false;
        // The cell is preset to -1, so a query that leaves it alone counts as "no ground here". On
        // success out holds the rounded x and y with the cell found, which is what the other mesh
        // operations take as a start.
        const int32_t point[3] = {x, y, PE_QUERY_HEIGHT};
        *out = PePosition{x, y, -1};
        position(mesh, point, out);
        return out->cell != -1;
    }
    bool Position(const MapPoint& p, PePosition* out) {
        int32_t x, y;
        return PeRound(p.x, &x) && PeRound(p.y, &y) && Position(x, y, out);
    }
    void ReleaseObjects() {
        if (auto release = PeEntry<void (*)(PeObject*)>(face, PE_FACE_RELEASE_OBJECTS))
            release(face);
        mesh = nullptr;
    }
};

// Takes effect for bridges created afterwards; those already made keep their loaded module. Null
// or an empty path brings back the default location.
void PeSetLibraryPath(const char16_t* path) {
    s_libraryPath[0] = 0;
    if (path)
        StrCopy(s_libraryPath, path, PE_PATH_CHARS);
}

// Does not report failure by returning null: if the library or its export can't be found, the
// bridge comes back without a face, and queries on it find nothing.
PeMesh* PeCreate() {
    PeMesh* bridge = new PeMesh;
    char16_t path[PE_PATH_CHARS];
    if (s_libraryPath[0]) {
        StrCopy(path, s_libraryPath, PE_PATH_CHARS);
    } else {
        char16_t folder[PE_PATH_CHARS];
        PathGetProgramDir(folder, PE_PATH_CHARS);
        PathJoin(path, folder, u"PathEngine.dll", PE_PATH_CHARS);
    }
    bridge->module = OsLoadLibrary(path);
    if (!bridge->module)
        return bridge;
    bridge->factory = (PeObject * (*)(PeErrorHandler*)) OsGetProcAddress(bridge->module, "PathEngineOrdinal1");
    if (!bridge->factory) {
        OsFreeLibrary(bridge->module);
        bridge->module = nullptr;
        return bridge;
    }
    // The handler has to exist before the factory call, which receives it. The bridge keeps the
    // pointer so that PeDestroy can delete it.
    bridge->handler = new PeErrorHandler{PE_HANDLER_TABLE};
    bridge->face = bridge->factory(bridge->handler);
    if (auto makeShape = PeEntry<PeObject* (*)(PeObject*, int32_t, const int32_t*)>(bridge->face, PE_FACE_MAKE_SHAPE))
        bridge->shape = makeShape(bridge->face, 6, PE_SHAPE);
    return bridge;
}

// Two outcomes need telling apart: missing data or a missing library gives a bridge without a
// mesh, while data that the library fails to load gives null, with the bridge already destroyed.
PeMesh* PeCreateFromData(uint32_t bytes, const void* body) {
    PeMesh* bridge = PeCreate();
    if (bridge->mesh)
        bridge->ReleaseObjects();
    if (!bytes || !body || !bridge->face)
        return bridge;
    auto load = PeEntry<PeObject* (*)(PeObject*, const char*, const char*, uint32_t, int)>(bridge->face,
                                                                                            PE_FACE_LOAD_MESH);
    bridge->mesh = load ? load(bridge->face, "tok", (const char*)body, bytes, 0) : nullptr;
    if (!bridge->mesh) {
        PeDestroy(bridge);
        return nullptr;
    }
    // Both preparations use the same shape that is later passed to the collision and path queries,
    // so the shape must be the same in all of them.
    if (auto prepare = PeEntry<void (*)(PeObject*, PeObject*, int)>(bridge->mesh, PE_MESH_PREPARE_COLLISION))
        prepare(bridge->mesh, bridge->shape, 0);
    if (auto prepare = PeEntry<void (*)(PeObject*, PeObject*, int)>(bridge->mesh, PE_MESH_PREPARE_PATHS))
        prepare(bridge->mesh, bridge->shape, 0);
    return bridge;
}

void PeDestroy(PeMesh* bridge) {
    if (!bridge)
        return;
    // Releasing runs library code, so it must come before the module is unloaded. The handler is
    // deleted after it, in case the library still reports something while releasing.
    bridge->ReleaseObjects();
    if (bridge->handler)
        PeHandlerDestroy(bridge->handler, 1);
    if (bridge->module)
        OsFreeLibrary(bridge->module);
    delete bridge;
}

// A bridge can exist without a mesh, so a non-null pointer alone does not mean that a map is
// loaded.
int PeIsLoaded(PeMesh* bridge) {
    return bridge && bridge->mesh ? 1 : 0;
}

// The altitude is 0 on failure too, so only the return value tells a real 0 from no answer.
int PeQueryAltitude(PeMesh* bridge, const MapPoint& point, float* altitude) {
    *altitude = 0;
    PePosition p;
    if (!bridge || !bridge->Position(point, &p))
        return 0;
    // The library's height is returned with its sign reversed: 120 becomes -120.
    auto height = PeEntry<int32_t (*)(PeObject*, const PePosition*)>(bridge->mesh, PE_MESH_HEIGHT);
    if (!height)
        return 0;
    *altitude = -(float)height(bridge->mesh, &p);
    return 1;
}

// Intersects the move from p to t with the endless line through the obstacle edge, k being the
// fraction of the move travelled. If the two are parallel, or the edge has no length, the result
// starts from p itself.
void PeContactPoint(const int32_t p[2], const int32_t t[2], const int32_t line[4], int32_t out[2]) {
    const double rx = (double)t[0] - p[0], ry = (double)t[1] - p[1];
    const double sx = (double)line[2] - line[0], sy = (double)line[3] - line[1];
    const double denom = rx * sy - ry * sx;
    int64_t x = p[0], y = p[1];
    if (denom != 0) {
        const double k = (((double)line[0] - p[0]) * sy - ((double)line[1] - p[1]) * sx) / denom;
        x = (int64_t)std::trunc(p[0] + k * rx);
        y = (int64_t)std::trunc(p[1] + k * ry);
    }
    // Cutting off fractions can push the point over the edge. Moving from (-10,0) to (0,0) against
    // the line (-6,-5) to (-5,5) gives k = 0.45 and x = -5.5, cut to -5, which is to the right;
    // one step left gives -6.
    if (PeRightOf(line, x, y))
        PeMoveLeft(line, &x, &y);
    out[0] = (int32_t)x;
    out[1] = (int32_t)y;
}

void PeWalkDirect(PeMesh* bridge, const MapPoint& start, const float vector[2], uint32_t mode, unsigned maxCount,
                  unsigned* count, MapPoint* points) {
    *count = 0;
    PePosition p;
    if (!bridge || !bridge->Position(start, &p))
        return;
    auto collide = PeEntry<PeObject* (*)(PeObject*, PeObject*, void*, const PePosition*, int32_t, int32_t, int32_t*)>(
        bridge->mesh, PE_MESH_FIRST_COLLISION);
    if (!collide)
        return;
    double vx = vector[0], vy = vector[1];
    // Mode 0 allows a second move that slides along the edge hit by the first, so it yields at
    // most two points. Other modes yield at most one.
    for (unsigned move = 0; move < (mode == 0 ? 2u : 1u); ++move) {
        int32_t t[2];
        // A target out of range or NaN ends the walk, keeping the points already written.
        if (!PeRound((float)(p.x + vx), &t[0]) || !PeRound((float)(p.y + vy), &t[1]))
            return;
        int32_t cell = -1;
        PeObject* collision = collide(bridge->mesh, bridge->shape, nullptr, &p, t[0], t[1], &cell);
        if (!collision) {
            if (*count < maxCount)
                points[(*count)++] = PeMapPoint(t[0], t[1]);
            return;
        }
        // If the edge can't be read it stays all zero: the contact point is then the start of this
        // move, and the zero length below ends the walk.
        int32_t line[4] = {0, 0, 0, 0};
        if (auto get = PeEntry<void (*)(PeObject*, int32_t*)>(collision, PE_COLLISION_LINE))
            get(collision, line);
        // The edge has been copied into line, so the collision is no longer needed on any of the
        // paths that follow.
        PeDestroyObject(collision);
        const int32_t from[2] = {p.x, p.y};
        int32_t c[2];
        PeContactPoint(from, t, line, c);
        if (*count < maxCount)
            points[(*count)++] = PeMapPoint(c[0], c[1]);
        if (mode == 1)
            return;
        const double lx = (double)line[2] - line[0], ly = (double)line[3] - line[1];
        const double lengthSq = lx * lx + ly * ly;
        if (lengthSq == 0)
            return;
        // Projects the move onto the edge, keeping only the part that runs along it. A move of
        // (10,0) against an edge of direction (10,10) gives along = 100 / 200 = 0.5 and a slide of
        // (5,5).
        const double along = (lx * vx + ly * vy) / lengthSq;
        vx = lx * along;
        vy = ly * along;
        // The slide starts from the contact point, which may lie in another cell, so the position
        // is looked up again.
        bridge->Position(c[0], c[1], &p);
        int64_t ex = (int64_t)p.x + MathRoundToInt((float)vx), ey = (int64_t)p.y + MathRoundToInt((float)vy);
        // Rounding may put the end of the slide on the far side of the edge. The one-unit
        // correction is added to the vector, so the next pass aims at the corrected end.
        if (PeRightOf(line, ex, ey)) {
            const int64_t before[2] = {ex, ey};
            PeMoveLeft(line, &ex, &ey);
            vx += (double)(ex - before[0]);
            vy += (double)(ey - before[1]);
        }
    }
}

void PeFindPath(PeMesh* bridge, const MapPoint& start, const MapPoint& goal, uint32_t smoothing, float,
                unsigned maxCount, unsigned* count, MapPoint* points) {
    *count = 0;
    PePosition from, to;
    // Both ends must be on the mesh; otherwise the count stays 0.
    if (!bridge || !bridge->Position(start, &from) || !bridge->Position(goal, &to))
        return;
    typedef PeObject* (*ShortestProc)(PeObject*, PeObject*, void*, const PePosition*, const PePosition*);
    typedef PeObject* (*CurvedProc)(PeObject*, PeObject*, PeObject*, int, int, int, int32_t, float, float);
    auto shortest = PeEntry<ShortestProc>(bridge->mesh, PE_MESH_SHORTEST_PATH);
    PeObject* path = shortest ? shortest(bridge->mesh, bridge->shape, nullptr, &from, &to) : nullptr;
    if (!path)
        return;
    if (smoothing) {
        auto curve = PeEntry<CurvedProc>(bridge->mesh, PE_MESH_CURVED_PATH);
        // The curve is built from the plain path, so that path is destroyed only once the curve
        // exists. If no curve comes back, the plain path is used.
        if (PeObject* curved = curve ? curve(bridge->mesh, bridge->shape, path, 0, 0, 0, 20, 0.3f, 0.4f) : nullptr) {
            PeDestroyObject(path);
            path = curved;
        }
    }
    auto size = PeEntry<uint32_t (*)(PeObject*)>(path, PE_PATH_SIZE);
    auto first = PeEntry<const PePosition* (*)(PeObject*)>(path, PE_PATH_POINTS);
    const uint32_t n = size ? size(path) : 0;
    const PePosition* positions = first && n ? first(path) : nullptr;
    // Points beyond maxCount are dropped without notice, so a full array may hold only the
    // beginning of the route. Copying ends before the path that supplied the positions is
    // destroyed.
    for (uint32_t i = 0; positions && i < n && *count < maxCount; ++i)
        points[(*count)++] = PeMapPoint(positions[i].x, positions[i].y);
    PeDestroyObject(path);
}
