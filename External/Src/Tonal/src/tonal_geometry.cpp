// tonal_geometry: polygons, geometry objects and the system's occlusion query
// (see tonal_geometry.h).
#include "External/Src/Tonal/src/tonal_geometry.h"

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <math.h>
#include <string.h>

#include <new>

namespace Tonal {

namespace {

// Works out how much the polygons between a listener and a source block the direct and the
// reverberant sound. A geometry keeps its polygons in a tree in its own space, and the manager
// keeps the geometries in a second tree in world space; a query walks the outer tree and then the
// inner tree of each geometry it reaches. Edits to shape, position or rotation only queue work by
// setting m_pending. The next query runs update, which must bring planes, boxes and both trees up
// to date before the walk starts.
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

float dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void multiply(const float m[9], const float v[3], float out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

bool validOcclusion(float v) {
    return v >= 0.0f && v <= 1.0f;
}

bool finite3(const float v[3]) {
    return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]);
}

// One segment's walk through one geometry, with the ends in that geometry's own space. direct and
// reverb point at the query's running shares of sound let through, so the losses of several
// geometries multiply together.
struct SegmentWalk {
    float a[3], b[3];
    float* direct;
    float* reverb;
    bool hit;
};

// Applies one polygon's loss if the segment from a to b crosses it. Returns 1 to go on and 0 to
// ask for a stop.
int visitPolygon(GeometryNode* node, void* user) {
    const Polygon* p = static_cast<const Polygon*>(node);
    SegmentWalk* w = (SegmentWalk*)user;
    if (p->m_countFlags & TONAL_POLYGON_NOT_INSERTED)
        return 1;
    // Signed distances of the two ends from the plane, positive on the side the normal points to.
    const float e0 = dot(p->m_normal, w->a) - p->m_distance;
    const float e1 = dot(p->m_normal, w->b) - p->m_distance;
    // Only ends strictly on opposite sides get past here, so the division below never has a zero
    // divisor. A single-sided polygon counts only when a lies behind it. A degenerate polygon has
    // a zero normal, so both distances are 0 and it is skipped.
    if ((e0 >= 0.0f && e1 >= 0.0f) || (e0 > 0.0f && !(p->m_sides & TONAL_POLYGON_DOUBLE_SIDED)) ||
        (e0 <= 0.0f && e1 <= 0.0f))
        return 1;
    // The fraction of the way from a to b where the plane is crossed: distances -1 and 3 give -1 /
    // -4 = 0.25.
    const float t = e0 / (e0 - e1);
    float at[3];
    for (int k = 0; k < 3; ++k)
        at[k] = w->a[k] + t * (w->b[k] - w->a[k]);
    const int count = p->vertexCount();
    // Edges run from the previous vertex to this one; vertex 0 pairs with the last, which closes
    // the outline.
    for (int i = 0; i < count; ++i) {
        const float* from = p->m_vertices + 3 * (i ? i - 1 : count - 1);
        const float* to = p->m_vertices + 3 * i;
        const float edge[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        const float rel[3] = {at[0] - from[0], at[1] - from[1], at[2] - from[2]};
        float outward[3];
        cross(edge, p->m_normal, outward);
        // The normal follows the winding, so edge x normal points out of the polygon. A crossing
        // beyond any edge misses, one exactly on an edge hits. This test relies on a convex
        // outline.
        if (dot(outward, rel) > 0.0f)
            return 1;
    }
    *w->direct *= 1.0f - p->m_directOcclusion;
    *w->reverb *= 1.0f - p->m_reverbOcclusion;
    w->hit = true;
    // Stops only when both shares are below the threshold; one that is still audible keeps the
    // walk going.
    return *w->direct < TONAL_GEOMETRY_STOP && *w->reverb < TONAL_GEOMETRY_STOP ? 0 : 1;
}

struct QueryWalk {
    GeometryManager* manager;
    float direct, reverb;
    float listener[3], source[3]; // passed on unchanged to every geometry
};

// Passes the segment to one geometry and puts it on the manager's hit list if a polygon was
// crossed. m_hit keeps a geometry from being linked twice, which would corrupt the list.
int visitGeometry(GeometryNode* node, void* user) {
    GeometryI* g = static_cast<GeometryI*>(node);
    QueryWalk* q = (QueryWalk*)user;
    bool hit = false;
    const bool go = g->testSegment(q->listener, q->source, &q->direct, &q->reverb, &hit);
    if (hit && !g->m_hit) {
        g->m_hit = true;
        g->m_nextHit = q->manager->m_hits;
        q->manager->m_hits = g;
    }
    return go ? 1 : 0;
}

// Makes room in the tree's fixed-point range for `box` before it is stored.
void fitBox(GeometryTree* tree, const float box[6]) {
    if (!tree->covers(box))
        tree->refit(box);
}

} // namespace

// ---- polygons ----------------------------------------------------------------------------------

void Polygon::computePlaneAndBox() {
    const int count = vertexCount();
    const float* v0 = m_vertices;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    // Sums the cross products of a triangle fan around vertex 0; vi[3] to vi[5] are the next
    // vertex, hence the bound i + 1 < count. Using the whole fan still gives a normal when some of
    // the vertices lie on one line.
    for (int i = 1; i + 1 < count; ++i) {
        const float* vi = m_vertices + 3 * i;
        const float a[3] = {vi[0] - v0[0], vi[1] - v0[1], vi[2] - v0[2]};
        const float b[3] = {vi[3] - v0[0], vi[4] - v0[1], vi[5] - v0[2]};
        float c[3];
        cross(a, b, c);
        for (int k = 0; k < 3; ++k)
            sum[k] += c[k];
    }
    const float length = sqrtf(dot(sum, sum));
    if (length > 0.0f) {
        for (int k = 0; k < 3; ++k)
            m_normal[k] = sum[k] / length;
        m_sides &= ~TONAL_POLYGON_DEGENERATE;
    } else {
        memcpy(m_normal, sum, sizeof(sum));
        m_sides |= TONAL_POLYGON_DEGENERATE;
    }
    // The plane is every point x with dot(m_normal, x) == m_distance.
    m_distance = dot(m_normal, v0);

    // Boxes are stored as a minimum and maximum pair per axis: x at 0 and 1, y at 2 and 3, z at 4
    // and 5.
    for (int k = 0; k < 3; ++k)
        box[2 * k] = box[2 * k + 1] = v0[k];
    for (int i = 1; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            const float x = m_vertices[3 * i + k];
            if (x < box[2 * k])
                box[2 * k] = x;
            if (x > box[2 * k + 1])
                box[2 * k + 1] = x;
        }
    float largest = 0.0f;
    for (int k = 0; k < 3; ++k)
        if (box[2 * k + 1] - box[2 * k] > largest)
            largest = box[2 * k + 1] - box[2 * k];
    // A polygon lying flat along an axis would have a box with no thickness. With a largest side
    // of 10, each face moves out by 0.1, so a thickness of 0 becomes 0.2.
    const float widen = largest * 0.01f;
    for (int k = 0; k < 3; ++k) {
        box[2 * k] -= widen;
        box[2 * k + 1] += widen;
    }
}

// ---- geometry objects ------------------------------------------------------------------------

void GeometryI::markDirty(Polygon* polygon) {
    // A null m_nextDirty means not queued, so the last entry points to itself instead of holding
    // null. This lets a polygon edited several times be queued only once.
    if (!polygon->m_nextDirty) {
        polygon->m_nextDirty = m_dirtyHead ? m_dirtyHead : polygon;
        m_dirtyHead = polygon;
    }
    m_pending = true;
}

// Copies the vertices into the geometry's shared array and queues the polygon; it joins the tree
// at the next update. All checks come before the first change, so a failed call leaves the
// geometry as it was and *index at -1.
int GeometryI::addPolygon(float directOcclusion, float reverbOcclusion, bool doubleSided, int vertexCount,
                          const float* vertices, int* index) {
    if (index)
        *index = -1;
    if (!vertices || vertexCount < 3 || vertexCount > (int)TONAL_POLYGON_COUNT || !validOcclusion(directOcclusion) ||
        !validOcclusion(reverbOcclusion))
        return TONAL_ERR_INVALID_PARAM;
    // Comparing with the room left avoids adding a caller's number to the count.
    if (m_numPolygons >= m_maxPolygons || vertexCount > m_maxVertices - m_numVertices)
        return TONAL_ERR_MEMORY;
    for (int i = 0; i < vertexCount; ++i)
        if (!finite3(vertices + 3 * i))
            return TONAL_ERR_INVALID_VECTOR;
    Polygon* p = &m_polygons[m_numPolygons];
    memset((void*)p, 0, sizeof(*p));
    p->m_vertices = m_vertices + 3 * m_numVertices;
    memcpy(p->m_vertices, vertices, (size_t)vertexCount * 3 * sizeof(float));
    p->m_countFlags = (uint32_t)vertexCount;
    p->m_directOcclusion = directOcclusion;
    p->m_reverbOcclusion = reverbOcclusion;
    p->m_sides = doubleSided ? TONAL_POLYGON_DOUBLE_SIDED : 0u;
    // The tree gets one extra node per polygon. It lives inside the polygon, so it is freed with
    // the geometry's block and never on its own.
    m_tree.addFreeNode(&p->m_spare);
    m_numVertices += vertexCount;
    if (index)
        *index = m_numPolygons;
    ++m_numPolygons;
    markDirty(p);
    return TONAL_OK;
}

int GeometryI::setPolygonAttributes(int index, float directOcclusion, float reverbOcclusion, bool doubleSided) {
    if (index < 0 || index >= m_numPolygons || !validOcclusion(directOcclusion) || !validOcclusion(reverbOcclusion))
        return TONAL_ERR_INVALID_PARAM;
    Polygon* p = &m_polygons[index];
    p->m_directOcclusion = directOcclusion;
    p->m_reverbOcclusion = reverbOcclusion;
    // Keeps the degenerate bit, which belongs to computePlaneAndBox. Nothing is queued, because
    // neither plane nor box depends on these values.
    p->m_sides = (p->m_sides & ~TONAL_POLYGON_DOUBLE_SIDED) | (doubleSided ? TONAL_POLYGON_DOUBLE_SIDED : 0u);
    return TONAL_OK;
}

int GeometryI::setPolygonVertex(int index, int vertex, const float position[3]) {
    if (index < 0 || index >= m_numPolygons || !position)
        return TONAL_ERR_INVALID_PARAM;
    Polygon* p = &m_polygons[index];
    if (vertex < 0 || vertex >= p->vertexCount())
        return TONAL_ERR_INVALID_PARAM;
    if (!finite3(position))
        return TONAL_ERR_INVALID_VECTOR;
    memcpy(p->m_vertices + 3 * vertex, position, 3 * sizeof(float));
    markDirty(p);
    return TONAL_OK;
}

// Changes only the flag; update takes the polygon out of the tree or puts it back. Its vertices
// and index stay valid meanwhile.
int GeometryI::setPolygonInserted(int index, bool inserted) {
    if (index < 0 || index >= m_numPolygons)
        return TONAL_ERR_INVALID_PARAM;
    Polygon* p = &m_polygons[index];
    if (inserted)
        p->m_countFlags &= ~TONAL_POLYGON_NOT_INSERTED;
    else
        p->m_countFlags |= TONAL_POLYGON_NOT_INSERTED;
    markDirty(p);
    return TONAL_OK;
}

int GeometryI::setPosition(const float position[3]) {
    if (!position)
        return TONAL_ERR_INVALID_PARAM;
    if (!finite3(position))
        return TONAL_ERR_INVALID_VECTOR;
    memcpy(m_position, position, sizeof(m_position));
    // The polygons are stored in local space, so a move needs only a new world box and no polygon
    // is queued.
    m_pending = true;
    return TONAL_OK;
}

// Takes any invertible 3x3 matrix stored row by row, not just a pure rotation. A uniform scale of
// 2 has determinant 8 and a first cofactor of 4, so the inverse's diagonal is 0.5.
int GeometryI::setRotation(const float r[9]) {
    if (!r)
        return TONAL_ERR_INVALID_PARAM;
    // The inverse by cofactors, in double so a near-singular matrix is seen.
    const double c00 = (double)r[4] * r[8] - (double)r[5] * r[7];
    const double c01 = (double)r[5] * r[6] - (double)r[3] * r[8];
    const double c02 = (double)r[3] * r[7] - (double)r[4] * r[6];
    const double det = r[0] * c00 + r[1] * c01 + r[2] * c02;
    // Written as a negated comparison so that a NaN determinant fails too. The old matrices stay
    // in place on failure.
    if (!(fabs(det) > 1e-12) || !isfinite(det))
        return TONAL_ERR_INVALID_PARAM;
    // The cofactors are laid out transposed: c00, c01 and c02 form the first column.
    const double inv[9] = {c00, (double)r[2] * r[7] - (double)r[1] * r[8], (double)r[1] * r[5] - (double)r[2] * r[4],
                           c01, (double)r[0] * r[8] - (double)r[2] * r[6], (double)r[2] * r[3] - (double)r[0] * r[5],
                           c02, (double)r[1] * r[6] - (double)r[0] * r[7], (double)r[0] * r[4] - (double)r[1] * r[3]};
    for (int i = 0; i < 9; ++i) {
        m_rotation[i] = r[i];
        m_inverse[i] = (float)(inv[i] / det);
    }
    m_pending = true;
    return TONAL_OK;
}

// Rebuilds what the queued edits touched, then the world box, then the geometry's place in the
// manager's tree.
int GeometryI::update() {
    while (Polygon* p = m_dirtyHead) {
        // The entry pointing to itself ends the queue. The link is cleared so that a later edit
        // can queue the polygon again.
        m_dirtyHead = p->m_nextDirty == p ? nullptr : p->m_nextDirty;
        p->m_nextDirty = nullptr;
        p->computePlaneAndBox();
        m_tree.remove(p);
        if (!(p->m_countFlags & TONAL_POLYGON_NOT_INSERTED)) {
            fitBox(&m_tree, p->box);
            m_tree.insert(p);
        }
    }
    m_tree.bounds(m_localBox);
    // Turns the local box into a world box by rotating its centre and adding up its half sizes
    // through the absolute matrix. Half sizes 1 and 2 in x and y become 2 and 1 after a quarter
    // turn about z.
    for (int axis = 0; axis < 3; ++axis) {
        float centre = m_position[axis];
        float half = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float r = m_rotation[3 * axis + k];
            centre += r * (m_localBox[2 * k] + m_localBox[2 * k + 1]) * 0.5f;
            half += fabsf(r) * (m_localBox[2 * k + 1] - m_localBox[2 * k]) * 0.5f;
        }
        box[2 * axis] = centre - half;
        box[2 * axis + 1] = centre + half;
    }
    m_pending = false;
    m_system->m_geometry->place(this);
    return TONAL_OK;
}

// Takes world-space ends and multiplies losses into *direct and *reverb without resetting them.
// Undoing position first and rotation second reverses the order update uses for the world box.
bool GeometryI::testSegment(const float p0[3], const float p1[3], float* direct, float* reverb, bool* hit) const {
    SegmentWalk w;
    const float d0[3] = {p0[0] - m_position[0], p0[1] - m_position[1], p0[2] - m_position[2]};
    const float d1[3] = {p1[0] - m_position[0], p1[1] - m_position[1], p1[2] - m_position[2]};
    multiply(m_inverse, d0, w.a);
    multiply(m_inverse, d1, w.b);
    w.direct = direct;
    w.reverb = reverb;
    w.hit = false;
    const bool go = m_tree.traverse(w.a, w.b, visitPolygon, &w);
    if (hit)
        *hit = w.hit;
    return go;
}

// The manager must forget the geometry while the object is still intact. Polygons and vertices
// share its memory block, so one free covers them all.
int GeometryI::release() {
    if (m_system && m_system->m_geometry)
        m_system->m_geometry->forget(this);
    m_link.removeNode();
    this->~GeometryI();
    TONAL_Memory_Free(this);
    return TONAL_OK;
}

// ---- the system's manager ----------------------------------------------------------------------

GeometryManager::GeometryManager() : m_hits(nullptr), m_changed(false) {
    m_geometryHead.initNode();
}

// Clears the flags along with the links; a flag left set would keep the geometry off the next
// query's list.
void GeometryManager::resetHits() {
    while (GeometryI* g = m_hits) {
        m_hits = g->m_nextHit;
        g->m_nextHit = nullptr;
        g->m_hit = false;
    }
}

void GeometryManager::place(GeometryI* geometry) {
    fitBox(&m_tree, geometry->box);
    if (geometry->m_inSystemTree) {
        m_tree.update(geometry);
    } else {
        m_tree.insert(geometry);
        geometry->m_inSystemTree = true;
    }
    m_changed = true;
}

// Removes every reference the manager's hit list and tree hold to the geometry, then frees one
// spare node to match the one geometryCreate added.
void GeometryManager::forget(GeometryI* geometry) {
    if (geometry->m_hit) {
        for (GeometryI** at = &m_hits; *at; at = &(*at)->m_nextHit)
            if (*at == geometry) {
                *at = geometry->m_nextHit;
                break;
            }
        geometry->m_hit = false;
    }
    if (geometry->m_inSystemTree) {
        m_tree.remove(geometry);
        geometry->m_inSystemTree = false;
        m_changed = true;
    }
    // One spare node goes with each geometry; any free one will do.
    if (GeometryNode* spare = m_tree.takeFreeNode())
        TONAL_Memory_Free(spare);
}

// Reports blocked shares, 0 for a clear path. Polygons with direct occlusion 0.5 and 0.2 let
// through 0.5 * 0.8 = 0.4, so the result is 0.6. Either output may be null.
int GeometryManager::occlusion(const float listener[3], const float source[3], float* direct, float* reverb) {
    resetHits();
    // Done before the walk because update changes the tree that the walk reads.
    for (LinkedListNode* n = m_geometryHead.next; n != &m_geometryHead; n = n->next) {
        GeometryI* g = (GeometryI*)n->data;
        if (g->m_pending)
            g->update();
    }
    // The listener is the segment's start, so a single-sided polygon blocks only when the listener
    // is behind it and the source in front.
    QueryWalk q = {this, 1.0f, 1.0f, {listener[0], listener[1], listener[2]}, {source[0], source[1], source[2]}};
    m_tree.traverse(listener, source, visitGeometry, &q);
    if (direct)
        *direct = 1.0f - q.direct;
    if (reverb)
        *reverb = 1.0f - q.reverb;
    return TONAL_OK;
}

int geometryCreate(SystemI* system, int maxPolygons, int maxVertices, GeometryI** geometry) {
    if (!geometry)
        return TONAL_ERR_INVALID_PARAM;
    *geometry = nullptr;
    // The upper limits also bound the block size below, which is cast to unsigned int: the
    // vertices take at most 201,326,592 bytes.
    if (!system || maxPolygons < 1 || maxVertices < 3 || maxPolygons > 0x100000 || maxVertices > 0x1000000)
        return TONAL_ERR_INVALID_PARAM;
    // The first geometry creates the manager, which then stays until geometryReleaseAll, even if a
    // later allocation here fails.
    if (!system->m_geometry) {
        void* memory = TONAL_Memory_Calloc(sizeof(GeometryManager));
        if (!memory)
            return TONAL_ERR_MEMORY;
        system->m_geometry = new (memory) GeometryManager;
    }
    GeometryNode* spare = (GeometryNode*)TONAL_Memory_Calloc(sizeof(GeometryNode));
    if (!spare)
        return TONAL_ERR_MEMORY;
    // One block holds the object, then the polygons, then the vertices. Each of the first two
    // parts is rounded up to 16 bytes, for instance 200 to 208, to keep the next one aligned.
    const size_t head = (sizeof(GeometryI) + 15) & ~(size_t)15;
    const size_t polygons = (sizeof(Polygon) * (size_t)maxPolygons + 15) & ~(size_t)15;
    void* memory = TONAL_Memory_Calloc((unsigned int)(head + polygons + sizeof(float) * 3 * (size_t)maxVertices));
    if (!memory) {
        TONAL_Memory_Free(spare);
        return TONAL_ERR_MEMORY;
    }
    GeometryI* g = new (memory) GeometryI();
    g->m_system = system;
    g->m_link.initNode();
    g->m_link.data = g;
    memcpy(g->m_rotation, kIdentity, sizeof(kIdentity));
    memcpy(g->m_inverse, kIdentity, sizeof(kIdentity));
    g->m_polygons = (Polygon*)((char*)memory + head);
    g->m_maxPolygons = maxPolygons;
    g->m_vertices = (float*)((char*)memory + head + polygons);
    g->m_maxVertices = maxVertices;
    // The geometry enters the manager's tree only when the first query updates it.
    g->m_pending = true;
    g->m_link.addBefore(&system->m_geometry->m_geometryHead);
    system->m_geometry->m_tree.addFreeNode(spare);
    *geometry = g;
    return TONAL_OK;
}

void geometryReleaseAll(SystemI* system) {
    GeometryManager* manager = system->m_geometry;
    if (!manager)
        return;
    // Each release unlinks its own node, so the head's next moves on until the list is empty. The
    // manager has to outlive this loop because release calls its forget.
    while (!manager->m_geometryHead.isEmpty())
        ((GeometryI*)manager->m_geometryHead.next->data)->release();
    while (GeometryNode* spare = manager->m_tree.takeFreeNode())
        TONAL_Memory_Free(spare);
    manager->~GeometryManager();
    TONAL_Memory_Free(manager);
    system->m_geometry = nullptr;
}

} // namespace Tonal
