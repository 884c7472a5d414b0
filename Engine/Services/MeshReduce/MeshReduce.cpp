// MeshReduce: reduction of a triangle mesh by edge collapse.
//
// Every vertex carries an area-weighted quadric of the planes of its faces (plus
// planes standing on border and seam edges, scaled by their weights) and a quadric
// of its texture coordinates. An edge collapses one end into the other, the cheaper
// way; a collapse that would flip a face, leave it degenerate or shrink the texture
// area around the vanishing vertex below 60 % is not refused but costs four times as
// much. Welded copies of a vertex (the same position with other texture
// coordinates) collapse together through their twin edges, so seams do not crack.
//
// Records live in arrays reserved once per call (edges and faces reuse removed
// records through free lists) and are addressed by index, so they never move.
// The visit stamp and every other piece of state belong to the call.
#include "Engine/Services/MeshReduce/MeshReduce.h"
#include "Engine/Services/MeshReduce/MeshReduceLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// The flags are separate bits because one edge can be both border and seam; the constructor then
// adds both weights.
constexpr uint32_t EDGE_BORDER = 2;
constexpr uint32_t EDGE_SEAM = 4;
constexpr int NONE = -1;

// Ten coefficients of a symmetric 4 x 4 matrix (aa ab ac ad bb bc bd cc cd dd)
// and the summed area they were weighted by.
struct Quadric {
    float q[10];
    float weight;
};

// w, w*u, w*v, w*(u^2 + v^2).
struct UvQuadric {
    float w, wu, wv, wuu;
};

// Vertices are addressed by their input index and never deleted. A vertex that has vanished just
// ends up with no uses, while the quadrics it gathered have been added to the vertex it moved
// onto.
struct Vertex {
    // A locked vertex costs HUGE_VALF to remove, but it can still be the end that a collapse
    // keeps.
    bool locked = false;
    MathVec3 pos{};
    float uv[2]{};
    Quadric quadric{};
    UvQuadric uvQuadric{};
    // Index into m_groups, or NONE for a vertex without welded copies.
    int group = NONE;
    std::vector<int> uses; // face uses with this vertex among their corners
    uint32_t stamp = 0;
};

// One record per input triangle, at the same index. Corners are overwritten in place as vertices
// move, so the triangle keeps its position in the list and its winding.
struct FaceUse {
    bool alive = false;
    bool passThrough = false; // an input triangle with a repeated corner
    uint16_t corner[3]{};
    int edge[3]{NONE, NONE, NONE}; // edge of (corner[e], corner[e + 1])
    int face = NONE;
};

// An undirected edge shared by every face use that spans the same two vertices, whichever way
// round they run. It is alive exactly as long as it has uses; ComputeCost and Twins read its ends
// from the oldest one.
struct Edge {
    bool alive = false;
    uint32_t key = 0;
    uint32_t flags = 0;
    // The end that disappears. ComputeCost picks the cheaper one, and Twins may overwrite it so
    // that all twin edges collapse towards the same side.
    uint16_t collapseVertex = 0;
    // Decoded with / 3 and % 3: slot 2 of face use 7 is stored as 23, and 23 / 3 = 7, 23 % 3 = 2.
    std::vector<int> uses; // face use * 3 + slot, oldest first
    TPriQLink link{};
    uint32_t stamp = 0;
};

// Face uses with the same three corners in any order share one record, so CheckCollapse can judge
// stacked triangles once instead of once per copy.
struct Face {
    bool alive = false;
    uint64_t key = 0;
    std::vector<int> uses; // face uses, oldest first
    uint32_t stamp = 0;
};

struct Twin {
    uint16_t a, b, vanishing;
};

// Takes its argument by value because MathFastSqrt works in place.
float Sqrt(float x) {
    MathFastSqrt(&x);
    return x;
}

// The smaller index goes in the high half, so both directions give one key: (3, 7) and (7, 3) both
// become 3 * 65536 + 7 = 196615. Both indices must fit 16 bits.
uint32_t EdgeKeyOf(unsigned a, unsigned b) {
    return a < b ? (uint32_t)a * 65536u + b : (uint32_t)b * 65536u + a;
}

// Sorts the corners so that rotation and winding do not matter, then packs them without overlap.
// Corners 5, 2, 9 sort to 2, 5, 9 and give 9 * 65536 + 2 in the upper half and 5 * 256 in the
// lower.
uint64_t FaceKeyOf(const uint16_t c[3]) {
    unsigned lo = c[0], mid = c[1], hi = c[2];
    if (lo > mid)
        std::swap(lo, mid);
    if (mid > hi)
        std::swap(mid, hi);
    if (lo > mid)
        std::swap(lo, mid);
    return ((uint64_t)(hi * 65536u + lo) << 32) | (uint64_t)(mid * 256u);
}

// For a unit normal, evaluating the result at a point gives weight times the squared distance from
// the plane n.p + d = 0. With n = (0, 0, 1), d = -2 and weight 3, the last three coefficients are
// 3, -6 and 12; at z = 4 that is 48 - 48 + 12 = 12, or 3 * 2^2.
Quadric PlaneQuadric(const MathVec3& n, float d, float weight) {
    const float a = n.x, b = n.y, c = n.z;
    Quadric r;
    const float k[10] = {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
    for (int i = 0; i < 10; ++i)
        r.q[i] = k[i] * weight;
    r.weight = weight;
    return r;
}

void AddQuadric(Quadric* to, const Quadric& q) {
    for (int i = 0; i < 10; ++i)
        to->q[i] += q.q[i];
    to->weight += q.weight;
}

void AddUv(UvQuadric* to, const UvQuadric& u) {
    to->w += u.w;
    to->wu += u.wu;
    to->wv += u.wv;
    to->wuu += u.wuu;
}

float Dot(const MathVec3& a, const MathVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// One object serves one reduction. The constructor builds all records and quadrics, which is
// enough for the probes; Run then collapses edges, and Output reads whatever faces are left. The
// three private link structures (edges, faces, vertex uses) must always be changed together for a
// face use.
class CReducer {
public:
    CReducer(uint32_t format, unsigned vertexCount, const void* vertex, unsigned indexCount, const uint16_t* index,
             unsigned lockCount, const uint16_t* lock, const MeshAdjacency* adj, float borderWeight, float seamWeight);
    // The queue's links sit inside the edge records, so the queue is emptied here, while m_edges
    // still exists.
    ~CReducer() { PriQClear(&m_queue); }

    void Run(bool byError, float errorLimit, unsigned collapses);
    void Output(TArray<uint16_t>* output) const;
    bool ProbeCollapse(unsigned vanishing, unsigned kept) { return CheckCollapse(vanishing, kept); }
    unsigned ProbeCopyTarget(unsigned copy, unsigned kept) const { return CopyMovedOnto(copy, kept); }

private:
    int FindOrCreateEdge(unsigned a, unsigned b);
    int FindOrCreateFace(const uint16_t c[3]);
    void LinkFaceUse(int fu);
    void UnlinkEdgeUse(int fu, int slot);
    void UnlinkFaceFromFace(int fu);
    void RemoveFaceUse(int fu);
    void ComputeCost(Edge* edge);
    void Queue(Edge* edge);
    bool CheckCollapse(unsigned vanishing, unsigned kept);
    void Twins(Edge* edge, std::vector<Twin>* twins);
    bool CheckTwins(Edge* edge, std::vector<Twin>* twins);
    void CollapseEdge(const Twin& twin);
    void MoveVertex(unsigned from, unsigned onto);
    unsigned NearestCopy(unsigned moving, unsigned kept) const;
    unsigned CopyMovedOnto(unsigned copy, unsigned kept) const;
    float TexArea(const uint16_t c[3]) const;
    MathVec3 Cross(const uint16_t c[3]) const;
    // Increments first, so no stamp handed out equals the 0 of a fresh record. A reused record
    // keeps its old stamp, which is smaller than the next one and so does not count as visited.
    uint32_t NextStamp() { return ++m_stamp; }

    unsigned m_triangles;
    bool m_texture;
    uint32_t m_stamp = 0;
    std::vector<Vertex> m_vertices;
    std::vector<FaceUse> m_faceUses;
    std::vector<Edge> m_edges;
    std::vector<Face> m_faces;
    // Indices of dead records, reused before the arrays are allowed to grow.
    std::vector<int> m_freeEdges, m_freeFaces;
    // Holds live edges only; UnlinkEdgeUse erases the key together with the last use, so a
    // successful lookup means the edge exists in the current mesh.
    std::unordered_map<uint32_t, int> m_edgeTable;
    std::unordered_map<uint64_t, int> m_faceTable;
    // Member lists do not change after construction, so they keep naming vertices that have
    // already vanished.
    std::vector<std::vector<uint16_t>> m_groups;
    TPriQ<Edge> m_queue{PRIQ_OFFSET(Edge, link)};
};

CReducer::CReducer(uint32_t format, unsigned vertexCount, const void* vertex, unsigned indexCount,
                   const uint16_t* index, unsigned lockCount, const uint16_t* lock, const MeshAdjacency* adj,
                   float borderWeight, float seamWeight)
    : m_triangles(indexCount / 3) {
    // Priorities are stored as float bits, so the order has to be set before Run inserts the first
    // edge.
    PriQSetFloatOrder(&m_queue);
    const unsigned stride = GrFvfGetVertexSize(format);
    // The texture coordinates are taken to start right after everything the low eight format bits
    // describe. An offset of 0 doubles as the mark for a mesh without them.
    const unsigned uvOffset = format & 0x100 ? GrFvfGetVertexSize(format & 0xFF) : 0;
    m_texture = uvOffset != 0;

    // Every edge and face that can ever exist fits, so no record moves.
    const unsigned existing = indexCount;
    // A live edge needs at least one use and there are at most indexCount of those, so with reuse
    // the pool stays within this. For 100 triangles at most 300 edges are live at once, against
    // 700 reserved.
    m_edges.reserve(existing + indexCount + indexCount / 3);
    m_faces.reserve(existing / 3 + indexCount + indexCount / 3);
    m_faceUses.resize(m_triangles);

    m_vertices.resize(vertexCount);
    for (unsigned v = 0; v < vertexCount; ++v) {
        // The position is read from the first bytes of each vertex. The size_t cast keeps the byte
        // offset from overflowing 32 bits on large meshes.
        const uint8_t* data = (const uint8_t*)vertex + (size_t)v * stride;
        memcpy(&m_vertices[v].pos, data, sizeof(MathVec3));
        if (m_texture)
            memcpy(m_vertices[v].uv, data + uvOffset, sizeof(float) * 2);
    }

    const uint16_t* shared = adj->m_shared.Data();
    // The list is a run of counts, each followed by that many vertex indices. {2, 4, 9, 3, 1, 5,
    // 6} holds the groups {4, 9} and {1, 5, 6}: i goes from 0 to 3 and then to 7, the end.
    // CheckReduceInput has already made sure that no count runs past the end.
    for (unsigned i = 0; i < adj->m_shared.Count(); i += 1u + shared[i]) {
        m_groups.emplace_back(shared + i + 1, shared + i + 1 + shared[i]);
        for (uint16_t member : m_groups.back())
            m_vertices[member].group = (int)m_groups.size() - 1;
    }

    for (unsigned t = 0; t < m_triangles; ++t) {
        FaceUse& fu = m_faceUses[t];
        memcpy(fu.corner, index + 3 * t, sizeof fu.corner);
        // A triangle with a repeated corner covers nothing: it passes through as it is.
        if (fu.corner[0] == fu.corner[1] || fu.corner[1] == fu.corner[2] || fu.corner[2] == fu.corner[0]) {
            // Such a triangle gets no edges, no face and no quadric, so no collapse can reach it.
            fu.passThrough = true;
            continue;
        }
        fu.alive = true;
        // Must come before the flag loop, which looks up the edges through fu.edge.
        LinkFaceUse((int)t);
        for (unsigned e = 0; e < 3; ++e) {
            const int32_t byPos = adj->m_adjPosition.Data()[3 * t + e];
            const int32_t byIndex = adj->m_adjIndex.Data()[3 * t + e];
            Edge& edge = m_edges[fu.edge[e]];
            // Flags are only ever added, so an edge is border or seam as soon as one of its uses
            // says so. No neighbour by position means border; a neighbour by position that differs
            // from the one by index means the edge runs along a seam.
            if (byPos == -1)
                edge.flags |= EDGE_BORDER;
            if (byIndex != byPos)
                edge.flags |= EDGE_SEAM;
        }
        const MathVec3 c = Cross(fu.corner);
        MathVec3 n;
        MathVec3NormalizeTo(&n, c);
        // The cross product is twice as long as the triangle's area. Weighting by area makes large
        // faces count for more than slivers.
        const float area = 0.5f * Sqrt(Dot(c, c));
        const Quadric q = PlaneQuadric(n, -Dot(n, m_vertices[fu.corner[0]].pos), area);
        for (uint16_t corner : fu.corner)
            AddQuadric(&m_vertices[corner].quadric, q);
    }

    // Has to run before the border and seam planes are added: at this point quadric.weight is
    // exactly the summed area of the vertex's faces, and those planes would inflate it.
    if (m_texture) {
        for (Vertex& v : m_vertices) {
            const float w = v.quadric.weight;
            v.uvQuadric = {w, w * v.uv[0], w * v.uv[1], w * (v.uv[0] * v.uv[0] + v.uv[1] * v.uv[1])};
        }
    }

    // Planes standing on border and seam edges hold those edges in place.
    for (Edge& edge : m_edges) {
        if (!edge.alive || !(edge.flags & (EDGE_BORDER | EDGE_SEAM)))
            continue;
        // An edge with both flags gets the sum: weights of 10 and 4 give 14.
        const float scale =
            (edge.flags & EDGE_BORDER ? borderWeight : 0.0f) + (edge.flags & EDGE_SEAM ? seamWeight : 0.0f);
        for (int use : edge.uses) {
            const FaceUse& fu = m_faceUses[use / 3];
            const unsigned v0 = fu.corner[use % 3], v1 = fu.corner[(use % 3 + 1) % 3];
            const MathVec3 c = Cross(fu.corner);
            MathVec3 faceNormal, dir, side, n;
            MathVec3NormalizeTo(&faceNormal, c);
            MathVec3Sub(&dir, m_vertices[v1].pos, m_vertices[v0].pos);
            // Face normal times edge direction lies in the face and points across the edge, so the
            // plane through v0 with this normal contains the edge and stands upright on the face.
            // Moving along the edge costs nothing; moving away from it does.
            MathVec3Cross(&side, faceNormal, dir);
            MathVec3NormalizeTo(&n, side);
            Quadric q = PlaneQuadric(n, -Dot(n, m_vertices[v0].pos), 0.5f * Sqrt(Dot(c, c)));
            // Only the coefficients are scaled. The weight stays the plain face area, because
            // ComputeCost divides by it and would otherwise average part of the border or seam
            // weight away again.
            for (float& k : q.q)
                k *= scale;
            AddQuadric(&m_vertices[v0].quadric, q);
            AddQuadric(&m_vertices[v1].quadric, q);
        }
    }

    // Every copy receives the sum over its group, so all of them see the faces on both sides of
    // the seam. This has to follow the border and seam pass, or those planes would reach only the
    // copy they were added to.
    for (const std::vector<uint16_t>& group : m_groups) {
        Quadric q{};
        UvQuadric u{};
        for (uint16_t member : group) {
            AddQuadric(&q, m_vertices[member].quadric);
            AddUv(&u, m_vertices[member].uvQuadric);
        }
        for (uint16_t member : group) {
            m_vertices[member].quadric = q;
            m_vertices[member].uvQuadric = u;
        }
    }

    for (unsigned i = 0; i < lockCount; ++i)
        m_vertices[lock[i]].locked = true;
}

// Points along the face normal given by the winding and is twice as long as the triangle's area;
// callers depend on both.
MathVec3 CReducer::Cross(const uint16_t c[3]) const {
    MathVec3 s1, s2, r;
    MathVec3Sub(&s1, m_vertices[c[1]].pos, m_vertices[c[0]].pos);
    MathVec3Sub(&s2, m_vertices[c[2]].pos, m_vertices[c[0]].pos);
    MathVec3Cross(&r, s1, s2);
    return r;
}

// Half of base times height, with the side from corner 0 to corner 2 as the base. For (0, 0),
// (0.5, 3), (2, 0) the base is 2, corner 1 lies 3 away from it, and the area is 3.
float CReducer::TexArea(const uint16_t c[3]) const {
    if (!m_texture)
        return 0.0f;
    const float* t0 = m_vertices[c[0]].uv;
    const float* t1 = m_vertices[c[1]].uv;
    const float* t2 = m_vertices[c[2]].uv;
    const MathVec2 side{t2[0] - t0[0], t2[1] - t0[1]};
    const float lengthSquared = side.x * side.x + side.y * side.y;
    float recip = lengthSquared;
    MathFastRecipSqrt(&recip);
    // Coinciding corners 0 and 2 leave no area, and recip is meaningless then. Written as a
    // negation so that NaN coordinates also end here.
    if (!(lengthSquared > 0.0f))
        return 0.0f;
    // Unit normal of the side, then the distance of the third corner from its line.
    const float nx = -side.y * recip, ny = side.x * recip;
    const float distance = (t1[0] - t0[0]) * nx + (t1[1] - t0[1]) * ny;
    return std::fabs(0.5f * Sqrt(lengthSquared) * distance);
}

// An existing edge comes back untouched, with its flags and queue entry. A new one has no uses
// yet, so the caller must add one straight away: the record is only freed when a last use is
// removed.
int CReducer::FindOrCreateEdge(unsigned a, unsigned b) {
    const uint32_t key = EdgeKeyOf(a, b);
    auto it = m_edgeTable.find(key);
    if (it != m_edgeTable.end())
        return it->second;
    int id;
    if (!m_freeEdges.empty()) {
        id = m_freeEdges.back();
        m_freeEdges.pop_back();
    } else {
        // Growing the array would move the records, breaking the queue links inside them and the
        // Edge references callers hold.
        ASSERT(m_edges.size() < m_edges.capacity());
        id = (int)m_edges.size();
        m_edges.emplace_back();
    }
    Edge& edge = m_edges[id];
    edge.alive = true;
    edge.key = key;
    // Edges made during collapses stay without flags. That is enough, since flags are read only in
    // the constructor; later the border and seam planes live on in the vertex quadrics.
    edge.flags = 0;
    edge.uses.clear();
    // A recycled record must not look queued, because Queue and UnlinkEdgeUse test link.m_queue.
    edge.link = TPriQLink{};
    m_edgeTable.emplace(key, id);
    return id;
}

// Works like FindOrCreateEdge: the caller has to file a use under a new face at once.
int CReducer::FindOrCreateFace(const uint16_t c[3]) {
    const uint64_t key = FaceKeyOf(c);
    auto it = m_faceTable.find(key);
    if (it != m_faceTable.end())
        return it->second;
    int id;
    if (!m_freeFaces.empty()) {
        id = m_freeFaces.back();
        m_freeFaces.pop_back();
    } else {
        ASSERT(m_faces.size() < m_faces.capacity());
        id = (int)m_faces.size();
        m_faces.emplace_back();
    }
    Face& face = m_faces[id];
    face.alive = true;
    face.key = key;
    face.uses.clear();
    m_faceTable.emplace(key, id);
    return id;
}

// Files a live face use under its edges, its face and its corners.
void CReducer::LinkFaceUse(int fu) {
    FaceUse& use = m_faceUses[fu];
    for (unsigned e = 0; e < 3; ++e) {
        // Slot e runs from corner e to the next one, wrapping from 2 to 0. The corners must be
        // distinct, otherwise an edge would join a vertex to itself.
        use.edge[e] = FindOrCreateEdge(use.corner[e], use.corner[(e + 1) % 3]);
        m_edges[use.edge[e]].uses.push_back(fu * 3 + (int)e);
    }
    use.face = FindOrCreateFace(use.corner);
    m_faces[use.face].uses.push_back(fu);
    for (uint16_t corner : use.corner)
        m_vertices[corner].uses.push_back(fu);
}

// An edge whose last use goes leaves the table and the queue for the free list.
void CReducer::UnlinkEdgeUse(int fu, int slot) {
    FaceUse& use = m_faceUses[fu];
    const int id = use.edge[slot];
    // Clearing the slot first makes a second call for it do nothing, which MoveVertex relies on
    // when it unlinks all three slots after two are already gone.
    use.edge[slot] = NONE;
    if (id == NONE)
        return;
    Edge& edge = m_edges[id];
    std::erase(edge.uses, fu * 3 + slot);
    if (!edge.uses.empty())
        return;
    // A dead edge left in the queue would later come up in Run with no uses to read its ends from.
    // An edge that Run has just dequeued is no longer linked and skips this.
    if (edge.link.m_queue)
        m_queue.Remove(&edge);
    m_edgeTable.erase(edge.key);
    edge.alive = false;
    m_freeEdges.push_back(id);
}

void CReducer::UnlinkFaceFromFace(int fu) {
    FaceUse& use = m_faceUses[fu];
    const int id = use.face;
    use.face = NONE;
    if (id == NONE)
        return;
    Face& face = m_faces[id];
    std::erase(face.uses, fu);
    if (!face.uses.empty())
        return;
    m_faceTable.erase(face.key);
    face.alive = false;
    m_freeFaces.push_back(id);
}

// Undoes LinkFaceUse. Edges and faces that lose their last use are freed on the way, so callers
// must not keep using an edge whose uses they remove.
void CReducer::RemoveFaceUse(int fu) {
    FaceUse& use = m_faceUses[fu];
    for (int e = 0; e < 3; ++e)
        UnlinkEdgeUse(fu, e);
    UnlinkFaceFromFace(fu);
    for (uint16_t corner : use.corner)
        std::erase(m_vertices[corner].uses, fu);
    use.alive = false;
}

// Prices the edge by placing the merged quadrics of both ends at each end in turn. The edge needs
// at least one use, as its ends are read from the oldest.
void CReducer::ComputeCost(Edge* edge) {
    const FaceUse& head = m_faceUses[edge->uses.front() / 3];
    const unsigned slot = (unsigned)edge->uses.front() % 3;
    const unsigned r = head.corner[slot], s = head.corner[(slot + 1) % 3];
    const Vertex& vr = m_vertices[r];
    const Vertex& vs = m_vertices[s];
    Quadric q = vr.quadric;
    AddQuadric(&q, vs.quadric);
    UvQuadric u = vr.uvQuadric;
    AddUv(&u, vs.uvQuadric);

    auto cost = [&](const Vertex& keep, const Vertex& vanish) {
        // With both ends locked both costs are infinite, and Run stops once such an edge reaches
        // the top.
        if (vanish.locked)
            return HUGE_VALF;
        const float x = keep.pos.x, y = keep.pos.y, z = keep.pos.z;
        const float* k = q.q;
        // The symmetric matrix is stored once per pair, so the mixed terms count double.
        const float e = k[0] * x * x + 2 * k[1] * x * y + 2 * k[2] * x * z + 2 * k[3] * x + k[4] * y * y +
                        2 * k[5] * y * z + 2 * k[6] * y + k[7] * z * z + 2 * k[8] * z + k[9];
        float position = 0.0f;
        // Turns the summed squared error into a weighted distance that the division by total
        // averages again. An error of 12 at weight 3 gives Sqrt(4) * 3 = 6, and without texture 6
        // / 3 = 2. The absolute value covers rounding that takes the error below zero.
        if (q.weight > 0.0f)
            position = Sqrt(std::fabs(e) / q.weight) * q.weight;
        float texture = 0.0f;
        if (m_texture && u.w > 0.0f) {
            const float tu = keep.uv[0], tv = keep.uv[1];
            // Expands the sum of w * |uv - kept uv|^2 over everything merged in. With w = 2
            // gathered at (1, 0), so wu = 2 and wuu = 2, a kept vertex at (0, 0) gives 2 and one
            // at (1, 0) gives 2 - 4 + 2 = 0.
            const float te = u.w * (tu * tu + tv * tv) - 2 * (tu * u.wu + tv * u.wv) + u.wuu;
            // Rounding can take a perfect fit just below zero.
            texture = Sqrt(u.w * Sqrt(std::max(te, 0.0f) / u.w) * 1.4142135f / 6.2831855f) * u.w;
        }
        const float total = u.w + q.weight;
        return total > 0.0f ? (position + texture) / total : 0.0f;
    };
    const float keepR = cost(vr, vs), keepS = cost(vs, vr);
    float priority;
    unsigned vanishing, kept;
    // On a tie the first corner of the oldest use is kept.
    if (keepR > keepS) {
        priority = keepS;
        vanishing = r;
        kept = s;
    } else {
        priority = keepR;
        vanishing = s;
        kept = r;
    }
    edge->collapseVertex = (uint16_t)vanishing;
    bool fits = CheckCollapse(vanishing, kept);
    const int group = m_vertices[vanishing].group;
    if (fits && group != NONE) {
        // Welded copies move along with the vanishing vertex, so each one's faces must survive as
        // well. One bad copy makes the whole edge expensive.
        for (uint16_t member : m_groups[group]) {
            if (member != vanishing && !CheckCollapse(member, CopyMovedOnto(member, kept))) {
                fits = false;
                break;
            }
        }
    }
    // A price of 0.5 becomes 2.0, while infinity stays infinite and a price of 0 stays 0.
    if (!fits)
        priority *= 4.0f;
    edge->link.m_priority = PriQFloatBits(priority);
}

// Replays the move on copies of the corners and changes nothing in the mesh but the visit stamps.
// Faces holding both ends drop out, the others must keep their orientation and area. A vertex
// without uses passes.
bool CReducer::CheckCollapse(unsigned vanishing, unsigned kept) {
    const uint32_t stamp = NextStamp();
    float oldArea = 0.0f, texBefore = 0.0f, texAfter = 0.0f;
    for (int fu : m_vertices[vanishing].uses) {
        Face& face = m_faces[m_faceUses[fu].face];
        if (face.stamp == stamp)
            continue;
        face.stamp = stamp;
        uint16_t c[3];
        memcpy(c, m_faceUses[face.uses.front()].corner, sizeof c);
        const MathVec3 c0 = Cross(c);
        // A running sum of doubled areas over the faces visited so far, including those that will
        // disappear.
        oldArea += Sqrt(Dot(c0, c0));
        texBefore += TexArea(c);
        for (uint16_t& corner : c) {
            if (corner == vanishing)
                corner = (uint16_t)kept;
        }
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0])
            continue;
        const MathVec3 c1 = Cross(c);
        if (Sqrt(Dot(c1, c1)) < 0.001f && oldArea >= 0.001f)
            return false;
        // The cross products are not normalised, so this catches faces turned by 90 degrees or
        // more and also very small ones. (0, 0, 2) against (0, 0, -1) gives -2 and fails.
        if (Dot(c0, c1) < 0.001f)
            return false;
        texAfter += TexArea(c);
    }
    // With a texture area of 10 before, 5.9 after fails and 6.5 passes. Without texture
    // coordinates both sums are 0 and the test passes.
    return !(texBefore * 0.6f > texAfter);
}

void CReducer::Queue(Edge* edge) {
    // Recomputes the price and then takes the edge out and puts it back, since a changed priority
    // does not by itself move it in the queue.
    ComputeCost(edge);
    if (edge->link.m_queue)
        m_queue.Remove(edge);
    m_queue.Insert(edge);
}

// The edges that collapse with this one: between every welded copy of one end and
// every copy of the other.
void CReducer::Twins(Edge* edge, std::vector<Twin>* twins) {
    twins->clear();
    const FaceUse& head = m_faceUses[edge->uses.front() / 3];
    const unsigned slot = (unsigned)edge->uses.front() % 3;
    const uint16_t a = head.corner[slot], b = head.corner[(slot + 1) % 3];
    const int ga = m_vertices[a].group, gb = m_vertices[b].group;
    if (ga == NONE && gb == NONE) {
        twins->push_back({a, b, edge->collapseVertex});
        return;
    }
    const bool aVanishes = edge->collapseVertex == a;
    const std::vector<uint16_t> aloneA{a}, aloneB{b};
    const std::vector<uint16_t>& copiesA = ga == NONE ? aloneA : m_groups[ga];
    const std::vector<uint16_t>& copiesB = gb == NONE ? aloneB : m_groups[gb];
    for (uint16_t ca : copiesA) {
        for (uint16_t cb : copiesB) {
            auto it = m_edgeTable.find(EdgeKeyOf(ca, cb));
            // Both ends can belong to the same group, which pairs a vertex with itself and also
            // lists an edge in both orders. The self pair is dropped here; CollapseEdge skips a
            // pair whose edge is already gone.
            if (ca == cb || it == m_edgeTable.end())
                continue;
            // Twins may have been priced to collapse the other way. Forcing one side keeps some
            // copies from vanishing while others stay.
            m_edges[it->second].collapseVertex = aVanishes ? ca : cb;
            twins->push_back({ca, cb, aVanishes ? ca : cb});
        }
    }
}

// The twins collapse as a unit, so the unit costs as much as its dearest member. With an own price
// of 0.2 and a twin at 0.5, the edge is raised to 0.5 and false is returned; when it surfaces
// again at 0.5, it passes. Call it only on an edge that is out of the queue, as it rewrites the
// priority.
bool CReducer::CheckTwins(Edge* edge, std::vector<Twin>* twins) {
    Twins(edge, twins);
    const float own = PriQFloatOf(edge->link.m_priority);
    float highest = own;
    for (const Twin& twin : *twins) {
        auto it = m_edgeTable.find(EdgeKeyOf(twin.a, twin.b));
        const float p = it == m_edgeTable.end() ? own : PriQFloatOf(m_edges[it->second].link.m_priority);
        if (p > highest)
            highest = p;
    }
    if (!(highest > own))
        return true;
    edge->link.m_priority = PriQFloatBits(highest);
    return false;
}

void CReducer::CollapseEdge(const Twin& twin) {
    // An earlier twin's collapse may have taken this edge away already.
    auto it = m_edgeTable.find(EdgeKeyOf(twin.a, twin.b));
    if (it == m_edgeTable.end())
        return;
    // A copy, because RemoveFaceUse erases from the edge's own list and frees the edge with the
    // last use.
    const std::vector<int> uses = m_edges[it->second].uses;
    for (int use : uses) {
        if (m_faceUses[use / 3].alive)
            RemoveFaceUse(use / 3);
    }
    // Faces on the edge are gone by now, so what still uses the vanishing vertex can be re-pointed
    // to the other end.
    MoveVertex(twin.vanishing, twin.vanishing == twin.a ? twin.b : twin.a);
}

void CReducer::MoveVertex(unsigned from, unsigned onto) {
    // Without this exit a vertex would add its own quadrics to itself and double them.
    if (from == onto)
        return;
    // A copy, since the loop erases each use from the list of the vertex it leaves.
    const std::vector<int> uses = m_vertices[from].uses;
    for (int fu : uses) {
        FaceUse& use = m_faceUses[fu];
        if (!use.alive)
            continue;
        // Only the edges at the moving corner change; the opposite edge stays.
        int at = 0;
        while (use.corner[at] != from)
            ++at;
        UnlinkEdgeUse(fu, at);
        // The moving corner touches its own slot and the one before it. For corner 0 these are
        // slots 0 and 2; slot 1 joins the other two corners.
        UnlinkEdgeUse(fu, (at + 2) % 3);
        UnlinkFaceFromFace(fu);
        std::erase(m_vertices[from].uses, fu);
        use.corner[at] = (uint16_t)onto;
        if (use.corner[(at + 1) % 3] == onto || use.corner[(at + 2) % 3] == onto) {
            // Moving onto a copy that is already a corner leaves no triangle.
            for (int e = 0; e < 3; ++e)
                UnlinkEdgeUse(fu, e);
            for (uint16_t corner : use.corner)
                std::erase(m_vertices[corner].uses, fu);
            // The duplicated corner makes one of the erases above find nothing, which is harmless.
            // Output skips the triangle from here on.
            use.alive = false;
            continue;
        }
        for (int e : {at, (at + 2) % 3}) {
            use.edge[e] = FindOrCreateEdge(use.corner[e], use.corner[(e + 1) % 3]);
            m_edges[use.edge[e]].uses.push_back(fu * 3 + e);
        }
        use.face = FindOrCreateFace(use.corner);
        m_faces[use.face].uses.push_back(fu);
        m_vertices[onto].uses.push_back(fu);
    }
    // The merged vertex answers for everything both have absorbed. This must precede the repricing
    // below, which reads the new quadrics.
    AddQuadric(&m_vertices[onto].quadric, m_vertices[from].quadric);
    AddUv(&m_vertices[onto].uvQuadric, m_vertices[from].uvQuadric);

    const uint32_t stamp = NextStamp();
    const std::vector<int> around = m_vertices[onto].uses;
    for (int fu : around) {
        const FaceUse& use = m_faceUses[fu];
        for (int e = 0; e < 3; ++e) {
            Edge& edge = m_edges[use.edge[e]];
            // Reprices just the edges that end at the merged vertex, each once per call although
            // neighbouring faces share them. The edges opposite it keep their queued price.
            if (edge.stamp == stamp || (use.corner[e] != onto && use.corner[(e + 1) % 3] != onto))
                continue;
            edge.stamp = stamp;
            Queue(&edge);
        }
    }
}

// Picks the welded copy of the kept vertex whose texture coordinates lie closest. Coming from u =
// 0.9 with copies at u = 0 and u = 1, it takes the one at 1 (0.01 against 0.81). Ties stay with
// the kept vertex, as does a mesh without texture coordinates.
unsigned CReducer::NearestCopy(unsigned moving, unsigned kept) const {
    const int group = m_vertices[kept].group;
    if (!m_texture || group == NONE)
        return kept;
    const float* uv = m_vertices[moving].uv;
    auto distance = [&](unsigned v) {
        const float du = m_vertices[v].uv[0] - uv[0], dv = m_vertices[v].uv[1] - uv[1];
        return du * du + dv * dv;
    };
    unsigned best = kept;
    float bestDistance = distance(kept);
    for (uint16_t copy : m_groups[group]) {
        const float d = distance(copy);
        if (d < bestDistance) {
            best = copy;
            bestDistance = d;
        }
    }
    return best;
}

// Where a welded copy of the vanishing vertex lands when the edge collapses: along
// its own twin edge onto the first copy of the kept vertex it shares an edge with,
// otherwise onto its nearest copy. A copy's faces are checked against that vertex,
// which may sit apart from the kept one within the weld tolerance.
unsigned CReducer::CopyMovedOnto(unsigned copy, unsigned kept) const {
    const int group = m_vertices[kept].group;
    if (group != NONE) {
        for (uint16_t target : m_groups[group]) {
            // When both ends share a group the copy meets itself in the list and must be passed
            // over.
            if (target != copy && m_edgeTable.count(EdgeKeyOf(copy, target)))
                return target;
        }
    }
    return NearestCopy(copy, kept);
}

// Takes the cheapest edge again and again until the limit or count is reached, the queue is empty,
// or only edges with an infinite price are left.
void CReducer::Run(bool byError, float errorLimit, unsigned collapses) {
    for (Edge& edge : m_edges) {
        if (edge.alive)
            Queue(&edge);
    }
    std::vector<Twin> twins;
    while (Edge* top = m_queue.Top()) {
        // The cheapest edge is on top, so once it is not below the limit no other is either. A
        // price equal to the limit already stops the loop.
        if (byError ? !(PriQFloatOf(top->link.m_priority) < errorLimit) : collapses == 0)
            break;
        m_queue.Dequeue();
        if (PriQFloatOf(top->link.m_priority) == HUGE_VALF)
            break;
        // The dequeued edge is not in the queue here, so after CheckTwins has raised its price it
        // can simply be inserted at its new place.
        if (!CheckTwins(top, &twins)) {
            m_queue.Insert(top);
            continue;
        }
        const unsigned vanishing = top->collapseVertex;
        const FaceUse& head = m_faceUses[top->uses.front() / 3];
        const unsigned slot = (unsigned)top->uses.front() % 3;
        // Both ends are read before any collapse: collapsing removes the edge's uses and frees its
        // record, so top must not be touched afterwards.
        const unsigned kept = head.corner[slot] == vanishing ? head.corner[(slot + 1) % 3] : head.corner[slot];
        for (const Twin& twin : twins)
            CollapseEdge(twin);
        // All twins together count as one collapse.
        if (!byError)
            --collapses;
        // Every welded copy of the vanished vertex follows onto its nearest copy of
        // the kept one; a copy without uses left (the vanished vertex itself) only
        // hands over its quadrics again.
        const int group = m_vertices[vanishing].group;
        if (group == NONE) {
            MoveVertex(vanishing, kept);
        } else {
            const std::vector<uint16_t> members = m_groups[group];
            for (uint16_t member : members)
                MoveVertex(member, NearestCopy(member, kept));
        }
    }
}

// Appends the remaining triangles in input order, including those that passed through. What the
// array already holds is left in place.
void CReducer::Output(TArray<uint16_t>* output) const {
    for (const FaceUse& use : m_faceUses) {
        if (use.alive || use.passThrough)
            ArrayAppend(output, use.corner, 3);
    }
}

} // namespace

namespace {

// What the reduction needs beyond a well-formed mesh: the mesh's own adjacency
// (one entry per index, triangles in range) and a group list and lock list that
// name existing vertices, each vertex in one group at most.
bool CheckReduceInput(const char* caller, uint32_t format, unsigned vertexCount, const void* vertex,
                      unsigned indexCount, const uint16_t* index, unsigned lockCount, const uint16_t* lock,
                      const MeshAdjacency* adj, TArray<uint16_t>* output) {
    // A missing adjacency is refused without a log line; the faults found further down are logged
    // with their reason.
    if (!adj)
        return false;
    if (!MeshCheckInput(caller, GrFvfGetVertexSize(format), vertexCount, vertex, indexCount, index))
        return false;
    const char* fault = nullptr;
    const unsigned triangles = indexCount / 3;
    // Checked first, because the next loop reads both arrays up to indexCount.
    if (adj->m_adjIndex.Count() != indexCount || adj->m_adjPosition.Count() != indexCount)
        fault = "adjacency of another mesh";
    for (unsigned i = 0; !fault && i < indexCount; ++i) {
        // Valid entries are -1 for no neighbour or a triangle number: with 100 triangles, -1 to
        // 99.
        const int32_t a = adj->m_adjIndex.Data()[i], b = adj->m_adjPosition.Data()[i];
        if (a < -1 || a >= (int32_t)triangles || b < -1 || b >= (int32_t)triangles)
            fault = "adjacency out of range";
    }
    std::vector<bool> grouped(fault ? 0 : vertexCount);
    const uint16_t* shared = adj->m_shared.Data();
    const unsigned sharedCount = adj->m_shared.Count();
    for (unsigned i = 0; !fault && i < sharedCount; i += 1u + shared[i]) {
        // The subtraction cannot wrap because i is below sharedCount. In {3, 4, 9} the count 3
        // exceeds the 2 entries that follow and is refused.
        if (shared[i] < 2 || shared[i] > sharedCount - i - 1) {
            fault = "welded group list";
            break;
        }
        for (unsigned m = 1; m <= shared[i]; ++m) {
            const uint16_t member = shared[i + m];
            // A vertex stores a single group index, so a second membership would overwrite the
            // first.
            if (member >= vertexCount || grouped[member]) {
                fault = "welded group list";
                break;
            }
            grouped[member] = true;
        }
    }
    if (!fault && lockCount && !lock)
        fault = "lock list";
    for (unsigned i = 0; !fault && i < lockCount; ++i) {
        if (lock[i] >= vertexCount)
            fault = "lock list";
    }
    if (fault) {
        LogMsgAnsi(LOG_ERROR, "%s: bad input (%s)", caller, fault);
        return false;
    }
    return true;
}

} // namespace

// Refused input leaves the output array unchanged.
void MeshReduceToError(uint32_t vertexFormat, unsigned vertexCount, const void* vertex, unsigned indexCount,
                       const uint16_t* index, unsigned lockCount, const uint16_t* lock, const MeshAdjacency* adjacency,
                       float errorLimit, float borderWeight, float seamWeight, TArray<uint16_t>* output) {
    vertexFormat &= 0xFFFF;
    if (!output)
        return;
    if (!CheckReduceInput("MeshReduceToError", vertexFormat, vertexCount, vertex, indexCount, index, lockCount, lock,
                          adjacency, output))
        return;
    CReducer reducer(vertexFormat, vertexCount, vertex, indexCount, index, lockCount, lock, adjacency, borderWeight,
                     seamWeight);
    // The collapse count is ignored when running by error.
    reducer.Run(true, errorLimit, 0);
    reducer.Output(output);
}

void MeshReduceToCount(uint32_t vertexFormat, unsigned vertexCount, const void* vertex, unsigned indexCount,
                       const uint16_t* index, unsigned lockCount, const uint16_t* lock, const MeshAdjacency* adjacency,
                       unsigned targetCount, float borderWeight, float seamWeight, TArray<uint16_t>* output) {
    if (!output)
        return;
    if (!CheckReduceInput("MeshReduceToCount", vertexFormat, vertexCount, vertex, indexCount, index, lockCount, lock,
                          adjacency, output))
        return;
    // Each collapse removes about two triangles. Unsigned on purpose: a target above
    // the triangle count wraps to practically unlimited collapses.
    const unsigned collapses = (indexCount / 3 - targetCount) >> 1;
    CReducer reducer(vertexFormat, vertexCount, vertex, indexCount, index, lockCount, lock, adjacency, borderWeight,
                     seamWeight);
    // 100 triangles with a target of 60 allow (100 - 60) / 2 = 20 collapses. The result is
    // approximate: a collapse at a border can remove a single triangle, and Run may end earlier
    // when nothing can be collapsed any more.
    reducer.Run(false, 0.0f, collapses);
    reducer.Output(output);
}

namespace {

// The mesh set up as a reduction would, for the probes below; `probe` runs on it
// when the mesh is well formed and both vertices exist, else `refused` is returned.
template <class T, class F>
T ProbeReducer(const char* caller, uint32_t format, unsigned vertexCount, const void* vertex, unsigned indexCount,
               const uint16_t* index, unsigned a, unsigned b, T refused, F probe) {
    MeshAdjacency adj;
    MeshBuildAdjacency(GrFvfGetVertexSize(format), vertexCount, vertex, indexCount, index, 0.1f, &adj);
    if (!CheckReduceInput(caller, format, vertexCount, vertex, indexCount, index, 0, nullptr, &adj, nullptr) ||
        a >= vertexCount || b >= vertexCount)
        return refused;
    // No locks and zero border and seam weights, so the probes depend on the mesh alone. Run is
    // not called, so they answer for the mesh as it was given.
    CReducer reducer(format, vertexCount, vertex, indexCount, index, 0, nullptr, &adj, 0.0f, 0.0f);
    return probe(reducer);
}

} // namespace

// Tests this one vertex pair without its welded copies. A false result can also mean that the
// input was refused.
bool MeshReduceProbeCollapse(uint32_t vertexFormat, unsigned vertexCount, const void* vertex, unsigned indexCount,
                             const uint16_t* index, unsigned vanishing, unsigned kept) {
    return ProbeReducer("MeshReduceProbeCollapse", vertexFormat, vertexCount, vertex, indexCount, index, vanishing,
                        kept, false, [&](CReducer& r) { return r.ProbeCollapse(vanishing, kept); });
}

// Refused input returns kept, the same value as a copy that really lands there, so the two cannot
// be told apart.
unsigned MeshReduceProbeCopyTarget(uint32_t vertexFormat, unsigned vertexCount, const void* vertex, unsigned indexCount,
                                   const uint16_t* index, unsigned copy, unsigned kept) {
    return ProbeReducer("MeshReduceProbeCopyTarget", vertexFormat, vertexCount, vertex, indexCount, index, copy, kept,
                        kept, [&](CReducer& r) { return r.ProbeCopyTarget(copy, kept); });
}
