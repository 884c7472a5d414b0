// PlatPathEngine: our stand-in for the outside path-finding library, built as
// "PathEngine.dll" for tests (see PlatPathEngine.h for the mesh text and the test face).
//
// Every object crosses the boundary as a record whose first member points to a table of
// plain C functions, entry k being the library's operation k, each taking the object
// first; entry 0 of a destroyable object takes (object, 1). The factory is the export
// "PathEngineOrdinal1". Built with PLAT_PE_NO_ORDINAL it lacks the factory; with
// PLAT_PE_NO_PATHS the mesh's path entries are empty.
//
// Answers: position finds the polygon holding the point (cell -1 off the mesh); height is
// the polygon's; the first collision is the first wall (an edge no other polygon shares)
// the move crosses; the shortest path runs straight when no wall is in the way, else
// through the midpoints of the shared edges of the fewest-cost polygon chain (Dijkstra
// over adjacent polygons); the curved path adds the midpoint of every leg.
#include "Platform/PathEngine/PlatPathEngine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <queue>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

PathEngineTestState s_pe;

struct PePosition {
    int32_t x, y, cell;
};

struct PeObj {
    void* const* table;
};

struct PePolygon {
    int32_t height;
    std::vector<std::pair<int32_t, int32_t>> corners;
};

struct PeEdge {
    int32_t x0, y0, x1, y1;
    int polygon, other; // other: -1 for a wall
};

struct PeMeshObj : PeObj {
    std::vector<PePolygon> polygons;
    std::vector<PeEdge> edges;
};

struct PeLineObj : PeObj {
    int32_t line[4];
};

struct PePathObj : PeObj {
    std::vector<PePosition> points;
};

struct PeHandler {
    void* const* table;
};
typedef int (*PeReportProc)(PeHandler*, const char*, const char*, const void*);

std::vector<PeObj*> s_objects; // live meshes, paths and collisions of the interface

void Track(PeObj* o) {
    s_objects.push_back(o);
    ++s_pe.liveObjects;
}

void Untrack(PeObj* o) {
    for (size_t i = 0; i < s_objects.size(); ++i)
        if (s_objects[i] == o) {
            s_objects.erase(s_objects.begin() + (long)i);
            --s_pe.liveObjects;
            return;
        }
}

void DeleteObj(PeObj* o);

// ---- geometry ---------------------------------------------------------------------------------
int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    return ax * by - ay * bx;
}

bool Inside(const PePolygon& p, int32_t x, int32_t y) {
    const size_t n = p.corners.size();
    for (size_t i = 0; i < n; ++i) {
        const auto& a = p.corners[i];
        const auto& b = p.corners[(i + 1) % n];
        if (Cross(b.first - a.first, b.second - a.second, x - a.first, y - a.second) < 0)
            return false;
    }
    return n >= 3;
}

int Locate(const PeMeshObj* m, int32_t x, int32_t y) {
    for (size_t i = 0; i < m->polygons.size(); ++i)
        if (Inside(m->polygons[i], x, y))
            return (int)i;
    return -1;
}

// The fraction along p->q where it crosses the edge, or -1.
double Crossing(double px, double py, double qx, double qy, const PeEdge& e) {
    const double rx = qx - px, ry = qy - py, sx = e.x1 - e.x0, sy = e.y1 - e.y0;
    const double denom = rx * sy - ry * sx;
    if (denom == 0)
        return -1;
    const double t = ((e.x0 - px) * sy - (e.y0 - py) * sx) / denom;
    const double u = ((e.x0 - px) * ry - (e.y0 - py) * rx) / denom;
    if (t < 0 || t > 1 || u < 0 || u > 1)
        return -1;
    // A move leaving the mesh crosses the wall from its inside; one already on it does not stop.
    return t > 1e-9 ? t : -1;
}

const PeEdge* FirstWall(const PeMeshObj* m, double px, double py, double qx, double qy) {
    const PeEdge* best = nullptr;
    double bestT = 2;
    for (const PeEdge& e : m->edges) {
        if (e.other >= 0)
            continue;
        const double t = Crossing(px, py, qx, qy, e);
        if (t >= 0 && t < bestT) {
            bestT = t;
            best = &e;
        }
    }
    return best;
}

// ---- objects ------------------------------------------------------------------------------------
void LineDestroy(PeObj* o, int) {
    Untrack(o);
    delete (PeLineObj*)o;
}
void LineGet(PeObj* o, int32_t out[4]) {
    ++s_pe.lines;
    memcpy(out, ((PeLineObj*)o)->line, sizeof(int32_t) * 4);
}
void* const LINE_TABLE[] = {(void*)LineDestroy, nullptr, (void*)LineGet};

void PathDestroy(PeObj* o, int) {
    Untrack(o);
    delete (PePathObj*)o;
}
uint32_t PathSize(PeObj* o) {
    return (uint32_t)((PePathObj*)o)->points.size();
}
const PePosition* PathPoints(PeObj* o) {
    return ((PePathObj*)o)->points.data();
}
void* const PATH_TABLE[] = {(void*)PathDestroy, nullptr, (void*)PathSize, nullptr, nullptr, (void*)PathPoints};

PePathObj* NewPath(std::vector<PePosition> points) {
    PePathObj* p = new PePathObj;
    p->table = PATH_TABLE;
    p->points = std::move(points);
    Track(p);
    return p;
}

void MeshPrepareCollision(PeObj*, PeObj*, int) {
    ++s_pe.collisionPreps;
}
void MeshPreparePaths(PeObj*, PeObj*, int) {
    ++s_pe.pathPreps;
}
void MeshPosition(PeObj* o, const int32_t point[3], PePosition* out) {
    ++s_pe.positions;
    *out = {point[0], point[1], Locate((PeMeshObj*)o, point[0], point[1])};
}
int32_t MeshHeight(PeObj* o, const PePosition* p) {
    ++s_pe.heights;
    const PeMeshObj* m = (PeMeshObj*)o;
    return p->cell >= 0 && (size_t)p->cell < m->polygons.size() ? m->polygons[p->cell].height : 0;
}
PeObj* MeshFirstCollision(PeObj* o, PeObj*, void*, const PePosition* from, int32_t tx, int32_t ty, int32_t* cell) {
    ++s_pe.collisions;
    const PeMeshObj* m = (PeMeshObj*)o;
    const PeEdge* wall = FirstWall(m, from->x, from->y, tx, ty);
    if (!wall) {
        *cell = Locate(m, tx, ty);
        return nullptr;
    }
    PeLineObj* line = new PeLineObj;
    line->table = LINE_TABLE;
    // The wall as seen from inside: its polygon lies to the left.
    line->line[0] = wall->x0;
    line->line[1] = wall->y0;
    line->line[2] = wall->x1;
    line->line[3] = wall->y1;
    Track(line);
    return line;
}
PeObj* MeshShortestPath(PeObj* o, PeObj*, void*, const PePosition* start, const PePosition* goal) {
    ++s_pe.paths;
    const PeMeshObj* m = (PeMeshObj*)o;
    if (start->cell < 0 || goal->cell < 0)
        return nullptr;
    if (!FirstWall(m, start->x, start->y, goal->x, goal->y))
        return NewPath({*start, *goal});
    // Dijkstra over polygons; a step costs the distance between the shared edges' midpoints.
    const size_t n = m->polygons.size();
    std::vector<double> cost(n, 1e300);
    std::vector<int> via(n, -1);
    std::vector<std::pair<int32_t, int32_t>> entry(n);
    typedef std::pair<double, int> Item;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    cost[start->cell] = 0;
    entry[start->cell] = {start->x, start->y};
    queue.push({0, start->cell});
    while (!queue.empty()) {
        const auto [c, at] = queue.top();
        queue.pop();
        if (c > cost[at])
            continue;
        for (const PeEdge& e : m->edges) {
            if (e.polygon != at || e.other < 0)
                continue;
            const int32_t mx = (e.x0 + e.x1) / 2, my = (e.y0 + e.y1) / 2;
            const double step = std::hypot((double)mx - entry[at].first, (double)my - entry[at].second);
            if (c + step < cost[e.other]) {
                cost[e.other] = c + step;
                via[e.other] = at;
                entry[e.other] = {mx, my};
                queue.push({cost[e.other], e.other});
            }
        }
    }
    if (via[goal->cell] < 0 && goal->cell != start->cell)
        return nullptr;
    std::vector<PePosition> reversed = {*goal};
    for (int at = goal->cell; at != start->cell; at = via[at])
        reversed.push_back({entry[at].first, entry[at].second, at});
    reversed.push_back(*start);
    return NewPath(std::vector<PePosition>(reversed.rbegin(), reversed.rend()));
}
PeObj* MeshCurvedPath(PeObj*, PeObj*, PeObj* base, int, int, int, int32_t, float, float) {
    ++s_pe.curved;
    const std::vector<PePosition>& points = ((PePathObj*)base)->points;
    std::vector<PePosition> curved;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i)
            curved.push_back({(points[i - 1].x + points[i].x) / 2, (points[i - 1].y + points[i].y) / 2, points[i].cell});
        curved.push_back(points[i]);
    }
    return NewPath(curved);
}
void MeshDestroy(PeObj* o, int) {
    Untrack(o);
    delete (PeMeshObj*)o;
}

void* MESH_TABLE[71];

bool ParseMesh(const char* data, uint32_t length, PeMeshObj* m) {
    std::istringstream in(std::string(data, length));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        PePolygon p;
        if (!(row >> p.height))
            continue;
        int32_t x, y;
        while (row >> x >> y)
            p.corners.push_back({x, y});
        if (p.corners.size() < 3)
            return false;
        m->polygons.push_back(p);
    }
    for (size_t i = 0; i < m->polygons.size(); ++i) {
        const auto& c = m->polygons[i].corners;
        for (size_t k = 0; k < c.size(); ++k) {
            const auto& a = c[k];
            const auto& b = c[(k + 1) % c.size()];
            m->edges.push_back({a.first, a.second, b.first, b.second, (int)i, -1});
        }
    }
    for (PeEdge& e : m->edges)
        for (const PeEdge& f : m->edges)
            if (f.polygon != e.polygon && f.x0 == e.x1 && f.y0 == e.y1 && f.x1 == e.x0 && f.y1 == e.y0)
                e.other = f.polygon;
    return !m->polygons.empty();
}

// ---- the interface -----------------------------------------------------------------------------
struct PeInterface : PeObj {
    PeHandler* handler;
};

PeObj* InterfaceMakeShape(PeObj*, int32_t count, const int32_t*) {
    ++s_pe.shapes;
    if (s_pe.failShape || count != 6)
        return nullptr;
    static void* const SHAPE_TABLE[] = {nullptr};
    static PeObj shape = {SHAPE_TABLE};
    return &shape;
}
PeObj* InterfaceLoadMesh(PeObj* o, const char* format, const char* data, uint32_t length, int) {
    ++s_pe.meshes;
    PeInterface* face = (PeInterface*)o;
    if (s_pe.reportOnLoad) {
        PeReportProc report = (PeReportProc)face->handler->table[1];
        s_pe.errorResult = report(face->handler, "NonFatal", "the stand-in was asked to complain", nullptr);
    }
    if (s_pe.failMesh || strcmp(format, "tok") != 0)
        return nullptr;
    PeMeshObj* m = new PeMeshObj;
    if (!ParseMesh(data, length, m)) {
        delete m;
        return nullptr;
    }
    m->table = MESH_TABLE;
    Track(m);
    return m;
}
void InterfaceReleaseObjects(PeObj*) {
    ++s_pe.releases;
    while (!s_objects.empty())
        DeleteObj(s_objects.back());
}

void* INTERFACE_TABLE[19];

void DeleteObj(PeObj* o) {
    ((void (*)(PeObj*, int))o->table[0])(o, 1);
}

struct PeTables {
    PeTables() {
        MESH_TABLE[0] = (void*)MeshDestroy;
        MESH_TABLE[18] = (void*)MeshPosition;
        MESH_TABLE[30] = (void*)MeshHeight;
        MESH_TABLE[44] = (void*)MeshPrepareCollision;
        MESH_TABLE[45] = (void*)MeshPreparePaths;
        MESH_TABLE[63] = (void*)MeshFirstCollision;
#ifndef PLAT_PE_NO_PATHS
        MESH_TABLE[66] = (void*)MeshShortestPath;
        MESH_TABLE[70] = (void*)MeshCurvedPath;
#else
        (void)MeshShortestPath;
        (void)MeshCurvedPath;
#endif
        INTERFACE_TABLE[8] = (void*)InterfaceMakeShape;
        INTERFACE_TABLE[9] = (void*)InterfaceLoadMesh;
        INTERFACE_TABLE[18] = (void*)InterfaceReleaseObjects;
    }
} s_tables;

PeObj* Factory(PeHandler* handler) {
    ++s_pe.factories;
    if (s_pe.failFactory)
        return nullptr;
    // One interface for the library's life, as a library loaded once a map needs.
    static PeInterface face;
    face.table = INTERFACE_TABLE;
    face.handler = handler;
    return &face;
}

} // namespace

#ifndef PLAT_PE_NO_ORDINAL
extern "C" __attribute__((visibility("default"))) PeObj* PathEngineOrdinal1(PeHandler* handler) {
    return Factory(handler);
}
#else
[[maybe_unused]] static void* s_unusedFactory = (void*)Factory;
#endif

extern "C" __attribute__((visibility("default"))) PathEngineTestState* PathEngineTestControl() {
    return &s_pe;
}
