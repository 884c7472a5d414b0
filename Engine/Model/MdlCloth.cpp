// MdlCloth: the compact cloth record of a model file becomes the record the
// simulation uses as it stands: vertices reordered so that a reduced level (about
// half the triangles, locked vertices kept) uses a prefix of them, both levels' index
// lists and distance constraints, the simulated vertices' weights, and for every
// vertex the reduced level lacks the triangle of that level that rebuilds it best.
// A reduced level with an edge that does not reach a locked vertex is dropped.
//
// Records come from files: each is checked against the section and its own counts
// before anything is read, so a bad record fails the section instead of reading or
// writing beyond an array.
#include "Engine/Model/MdlClothLocal.h"
#include "Engine/Model/MdlFileLocal.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Size in bytes of the packed header. The record's arrays follow it directly, so every offset into
// a record is counted from here.
constexpr size_t PACKED_HEADER = 31;
constexpr float WELD_TOLERANCE = 0.1f;
constexpr float BORDER_WEIGHT = 100.0f, SEAM_WEIGHT = 100.0f;

struct EdgeKeyHash {
    size_t operator()(uint32_t key) const { return HashKeyDword(key); }
};

// Puts the smaller index in the high half, so both directions of an edge give one key: (7, 3) and
// (3, 7) both become 0x00030007. Both indices must fit in 16 bits.
uint32_t PairKey(unsigned a, unsigned b) {
    return a < b ? (uint32_t)a << 16 | b : (uint32_t)b << 16 | a;
}

struct Level {
    // Runs parallel to lengths: edge i joins edges[2 * i] and edges[2 * i + 1] and has the rest
    // length lengths[i].
    std::vector<uint16_t> edges; // two indices per edge
    std::vector<float> lengths;
};

// Relies on the position being the first three floats of a vertex. The pointer holds only as long
// as the vector is not resized.
const float* Position(const std::vector<uint8_t>& vertices, unsigned stride, unsigned v) {
    return (const float*)(vertices.data() + (size_t)v * stride);
}

// The distance constraints of one level: every triangle side, and with `bend` the
// edge across each pair of neighbouring triangles; only edges with a simulated end.
Level BuildEdges(const std::vector<uint8_t>& vertices, unsigned stride, unsigned vertexCount,
                 const std::vector<uint16_t>& list, unsigned locked, bool bend) {
    // Keeps the edges in the order they were first met. The set only answers whether a key is new,
    // since its own iteration order is unspecified and would make the output order arbitrary.
    std::vector<uint32_t> order;
    std::unordered_set<uint32_t, EdgeKeyHash> seen;
    auto add = [&](unsigned a, unsigned b) {
        if (seen.insert(PairKey(a, b)).second)
            order.push_back(PairKey(a, b));
    };
    MeshAdjacency adj;
    if (bend)
        MeshBuildAdjacency(stride, vertexCount, vertices.data(), (unsigned)list.size(), list.data(), WELD_TOLERANCE,
                           &adj);
    const unsigned triangles = (unsigned)list.size() / 3;
    for (unsigned t = 0; t < triangles; ++t) {
        const uint16_t* c = &list[3 * t];
        for (unsigned k = 0; k < 3; ++k)
            add(c[k], c[(k + 1) % 3]);
        // Without exactly one adjacency entry per index the lookup below could run past the table,
        // so such a level gets its triangle sides but no bend edges.
        if (!bend || adj.m_adjIndex.Count() != list.size())
            continue;
        for (unsigned k = 0; k < 3; ++k) {
            // Entry 3 * t + k names the triangle across the side from c[k] to c[k + 1]; a negative
            // entry means there is none.
            const int32_t n = adj.m_adjIndex.Data()[3 * t + k];
            if (n < 0)
                continue;
            const uint16_t v0 = c[k], v1 = c[(k + 1) % 3], mine = c[(k + 2) % 3];
            const uint16_t* face = &list[3 * (unsigned)n];
            // Looks for the neighbour's corner that is neither v0 nor v1. The search stops at 2
            // without testing it, so the index stays in range. For triangle (0, 1, 2) and
            // neighbour (2, 1, 3) across side 1-2, corners 2 and 1 are passed over, corner 3
            // remains and the bend edge is (0, 3). The neighbour finds the same pair from its
            // side, and add drops it.
            unsigned other = 0;
            while (other < 2 && (face[other] == v0 || face[other] == v1))
                ++other;
            // Two triangles over the same three vertices share their far corner too, which would
            // give an edge from a vertex to itself.
            if (face[other] != mine)
                add(mine, face[other]);
        }
    }
    Level level;
    for (uint32_t key : order) {
        const unsigned a = key >> 16, b = key & 0xFFFF;
        // Locked vertices are numbered first, so an index below `locked` is a locked one. An edge
        // between two of them has no end the simulation could move.
        if (a < locked && b < locked)
            continue;
        const float* p = Position(vertices, stride, a);
        const float* q = Position(vertices, stride, b);
        const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
        const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The comparison is negated so that a NaN length is reported along with zero, tiny and
        // infinite ones. This only logs; the edge is still stored.
        if (!(dist > 1e-3f && dist < (float)HUGE_VAL))
            LogMsgAnsi(LOG_ERROR, "Model: cloth edge (%u, %u) has rest length %g", a, b, (double)dist);
        level.edges.push_back((uint16_t)a);
        level.edges.push_back((uint16_t)b);
        level.lengths.push_back(dist);
    }
    return level;
}

// Appends to an array the caller owns. Numbers go out byte by byte, lowest byte first, whatever
// the byte order of the machine.
struct Writer {
    TArray<uint8_t>* out;
    void Bytes(const void* p, size_t n) {
        // An empty vector may hand over a null pointer, so nothing is passed on for zero bytes.
        if (n)
            ArrayAppend(out, (const uint8_t*)p, (unsigned)n);
    }
    void U16s(const std::vector<uint16_t>& v) {
        for (uint16_t x : v) {
            const uint8_t b[2] = {(uint8_t)x, (uint8_t)(x >> 8)};
            Bytes(b, 2);
        }
    }
    void F32s(const std::vector<float>& v) {
        for (float f : v) {
            uint32_t x;
            memcpy(&x, &f, 4);
            const uint8_t b[4] = {(uint8_t)x, (uint8_t)(x >> 8), (uint8_t)(x >> 16), (uint8_t)(x >> 24)};
            Bytes(b, 4);
        }
    }
};

// Reads single bytes because the address may be odd: the header has 31 bytes and a weight entry 3.
uint16_t ReadU16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

// Checks one record at `p` with `left` bytes of the section remaining; on success
// gives its size.
bool CheckRecord(unsigned record, const uint8_t* p, size_t left, MdlPackedCloth* h, uint32_t* bytes) {
    const char* fault = nullptr;
    if (left < PACKED_HEADER) {
        fault = "header runs past the section";
    } else {
        MdlRecordLoad(p, h);
        // Must come before the size is computed, because the record holds one 4-byte value per
        // locked vertex and the count read from the file is replaced here.
        if (h->flags & MDL_CLOTH_ALL_LOCKED)
            h->locked = h->vertices;
        // The size test comes first in the chain; once it passes, the array offsets computed from
        // these counts stay inside the section.
        if (!MdlSizePackedCloth(*h, bytes) || *bytes > left)
            fault = "data runs past the section";
        else if (h->locked > h->vertices)
            fault = "more locked vertices than vertices";
        else if (!h->indices || h->indices % 3)
            fault = "index count not whole triangles";
        else if (h->texSets > GR_FVF_TEXCOORD_SETS)
            fault = "too many texture-coordinate sets";
    }
    if (!fault) {
        const uint32_t stride = 12 + 8u * h->texSets;
        // Skips the header, the 4-byte values and the vertices. With a = b = 1, 4 locked vertices,
        // 10 vertices and one texture set, the stride is 20 and the indices start at 31 + 24 + 200
        // = 255.
        const uint8_t* idx = p + PACKED_HEADER + 4ull * (h->a + h->b + h->locked) + (size_t)h->vertices * stride;
        for (uint32_t i = 0; i < h->indices && !fault; ++i) {
            if (ReadU16(idx + 2 * i) >= h->vertices)
                fault = "index out of range";
        }
        const uint8_t* w = idx + 2ull * h->indices + 36ull * h->records36;
        for (unsigned i = 0; i < h->weights && !fault; ++i) {
            // An entry is a 16-bit vertex index and one byte of weight. BloatOne subtracts the
            // locked count from the index to find its slot, so a locked vertex here would lead it
            // to write before the array.
            const uint16_t v = ReadU16(w + 3 * i);
            if (v < h->locked || v >= h->vertices)
                fault = "weight of a vertex that is not simulated";
        }
    }
    if (fault)
        LogMsgAnsi(LOG_ERROR, "Model: cloth %u is invalid (%s)", record, fault);
    return !fault;
}

// Expands one checked record.
bool BloatOne(unsigned record, const uint8_t* p, const MdlPackedCloth& h, TArray<uint8_t>* output) {
    // Expects a record that CheckRecord accepted and does not check offsets or indices again. The
    // only failure is too many edges, found before anything is appended, so a failing record
    // leaves no partial output.
    const unsigned V = h.vertices, W = h.locked, I = h.indices, T = h.texSets;
    const unsigned stride = 12 + 8 * T;
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(T);
    const uint8_t* copiedAB = p + PACKED_HEADER;
    const uint8_t* lockedValues = copiedAB + 4ull * (h.a + h.b);
    const uint8_t* vertexData = lockedValues + 4ull * W;
    const uint8_t* indexData = vertexData + (size_t)V * stride;
    const uint8_t* records36 = indexData + 2ull * I;
    const uint8_t* weightData = records36 + 36ull * h.records36;

    uint8_t flags = h.flags;
    // With every vertex locked nothing is simulated, so there is nothing to reduce.
    if (W == V)
        flags |= MDL_CLOTH_NO_LEVEL1;
    std::vector<uint16_t> list0(I);
    for (unsigned i = 0; i < I; ++i)
        list0[i] = ReadU16(indexData + 2 * i);
    // A copy, because the order may change below while vertexData keeps the old one. It also gives
    // the floats aligned storage, which their place in the record does not.
    std::vector<uint8_t> vertices(vertexData, vertexData + (size_t)V * stride);
    std::vector<uint16_t> list1;
    std::vector<float> barycentric;
    std::vector<uint16_t> barycentricVertices;
    unsigned vertices1 = 0;
    std::vector<uint16_t> newIndex(V);
    // Starts as the identity, so the weights below can go through newIndex whether or not the
    // vertices are reordered.
    for (unsigned v = 0; v < V; ++v)
        newIndex[v] = (uint16_t)v;

    if (!(flags & MDL_CLOTH_NO_LEVEL1)) {
        MeshAdjacency adj;
        MeshBuildAdjacency(stride, V, vertices.data(), I, list0.data(), WELD_TOLERANCE, &adj);
        std::vector<uint16_t> locks(W);
        for (unsigned i = 0; i < W; ++i)
            locks[i] = (uint16_t)i;
        TArray<uint16_t> reduced;
        MeshReduceToCount(fvf, V, vertices.data(), I, list0.data(), W, locks.data(), &adj, I / 6, BORDER_WEIGHT,
                          SEAM_WEIGHT, &reduced);
        list1.assign(reduced.begin(), reduced.end());

        // Locked vertices keep their places; then first use in level 1, then level 0.
        std::vector<bool> placed(V, false);
        // Example with W = 2 and V = 6: level 1 is (0, 1, 4) and level 0 is (0, 1, 2), (2, 3, 4),
        // (4, 5, 0). Vertices 0 and 1 stay, 4 becomes 2, then 2, 3 and 5 become 3, 4 and 5. Level
        // 1 now needs just the first 3 vertices.
        unsigned next = W;
        for (unsigned v = 0; v < W; ++v)
            placed[v] = true;
        auto place = [&](const std::vector<uint16_t>& list) {
            for (uint16_t v : list) {
                if (!placed[v]) {
                    placed[v] = true;
                    newIndex[v] = (uint16_t)next++;
                }
            }
        };
        place(list1);
        place(list0);
        // A vertex no triangle uses (the file allows it) goes last rather than nowhere.
        for (unsigned v = 0; v < V; ++v) {
            if (!placed[v])
                newIndex[v] = (uint16_t)next++;
        }
        // Copies from the untouched record, as moving vertices within the one array would
        // overwrite some not yet moved. From here on, positions and both index lists must use the
        // new numbers together.
        for (unsigned v = 0; v < V; ++v)
            memcpy(&vertices[(size_t)newIndex[v] * stride], vertexData + (size_t)v * stride, stride);
        for (uint16_t& i : list0)
            i = newIndex[i];
        for (uint16_t& i : list1)
            i = newIndex[i];
        for (uint16_t i : list1)
            vertices1 = std::max(vertices1, (unsigned)i + 1);

        // Each vertex level 1 lacks follows the level-1 triangle that rebuilds it best.
        const unsigned triangles1 = (unsigned)list1.size() / 3;
        // Results are appended in vertex order, three weights and three indices each, so entry i
        // belongs to vertex vertices1 + i.
        for (unsigned pv = vertices1; pv < V && triangles1; ++pv) {
            const float* P = Position(vertices, stride, pv);
            // These defaults stand if no triangle gives a finite error, since a comparison with
            // NaN is false: the vertex then follows the first corner of triangle 0.
            float best = HUGE_VALF, bestWeights[3] = {1, 0, 0};
            unsigned bestTriangle = 0;
            for (unsigned t = 0; t < triangles1; ++t) {
                const float* c[3];
                for (int k = 0; k < 3; ++k)
                    c[k] = Position(vertices, stride, list1[3 * t + k]);
                float a[3];
                // a[k] is the area of the triangle between P and the two corners other than k,
                // half the length of a cross product. The nearer P lies to corner k, the larger
                // that share.
                for (int k = 0; k < 3; ++k) {
                    const float* q = c[(k + 1) % 3];
                    const float* r = c[(k + 2) % 3];
                    const float s1[3] = {q[0] - P[0], q[1] - P[1], q[2] - P[2]};
                    const float s2[3] = {r[0] - P[0], r[1] - P[1], r[2] - P[2]};
                    const float x = s1[1] * s2[2] - s1[2] * s2[1], y = s1[2] * s2[0] - s1[0] * s2[2],
                                z = s1[0] * s2[1] - s1[1] * s2[0];
                    a[k] = 0.5f * std::sqrt(x * x + y * y + z * z);
                }
                // The areas carry no sign, so the weights are never negative and the rebuilt point
                // stays within the triangle even if P is outside. For corners (0, 0), (1, 0), (0,
                // 1) and P = (1, 1) each area is 0.5, each weight 1/3, the rebuilt point (1/3,
                // 1/3) and the squared error 8/9.
                const float s = a[0] + a[1] + a[2];
                float w[3] = {1, 0, 0};
                // The sum is zero when P and the corners give no area at all; the weight then
                // stays on the first corner instead of dividing by zero.
                if (s > 0)
                    w[0] = a[0] / s, w[1] = a[1] / s, w[2] = a[2] / s;
                float d = 0;
                for (int axis = 0; axis < 3; ++axis) {
                    const float rebuilt = w[0] * c[0][axis] + w[1] * c[1][axis] + w[2] * c[2][axis];
                    d += (rebuilt - P[axis]) * (rebuilt - P[axis]);
                }
                // Squared distances are enough for comparing. On a tie the earlier triangle is
                // kept.
                if (d < best) {
                    best = d;
                    bestTriangle = t;
                    memcpy(bestWeights, w, sizeof w);
                }
            }
            barycentric.insert(barycentric.end(), bestWeights, bestWeights + 3);
            barycentricVertices.insert(barycentricVertices.end(), &list1[3 * bestTriangle],
                                       &list1[3 * bestTriangle] + 3);
        }
    }

    // One weight for each simulated vertex, or none at all if the record lists none. Vertices
    // without an entry keep 0.
    std::vector<float> weights(h.weights ? V - W : 0, 0.0f);
    for (unsigned i = 0; i < h.weights; ++i) {
        const uint8_t* r = weightData + 3 * i;
        // Locked vertices kept their numbers, so a simulated one still maps to W or above and the
        // subtraction cannot go negative. A byte of 255 becomes 1.0, and 51 becomes 0.2.
        weights[newIndex[ReadU16(r)] - W] = r[2] / 255.0f;
    }

    const bool bend = h.bend != 0;
    const Level level0 = BuildEdges(vertices, stride, V, list0, W, bend);
    Level level1;
    if (!(flags & MDL_CLOTH_NO_LEVEL1)) {
        level1 = BuildEdges(vertices, stride, V, list1, W, bend);
        // Also fails when the record has no locked vertices. Only level 1 is emptied then: the new
        // vertex order stays, because level 0 and the weights already use it.
        if (list1.empty() || !MdlClothValidate(vertices1, list1.data(), (unsigned)list1.size(), W)) {
            list1.clear();
            level1 = Level();
            barycentric.clear();
            barycentricVertices.clear();
            flags |= MDL_CLOTH_NO_LEVEL1;
        }
    }
    // The record stores both edge counts in 16 bits, so a larger count would be cut off by the
    // casts below.
    if (level0.lengths.size() > 0xFFFF || level1.lengths.size() > 0xFFFF) {
        LogMsgAnsi(LOG_ERROR, "Model: cloth %u is invalid (more than 65535 edges)", record);
        return false;
    }

    MdlCloth e{};
    e.a = h.a;
    e.b = h.b;
    e.material = h.material;
    e.flags = flags;
    e.scale = h.scale;
    e.rigidness = h.rigidness;
    e.bend = h.bend;
    e.texSets = h.texSets;
    e.vertices = h.vertices;
    e.indices0 = I;
    e.locked = W;
    e.records36 = h.records36;
    // The number of expanded weights, V - W or 0, not the number of entries in the packed record.
    e.weights = (uint16_t)weights.size();
    e.edges0 = (uint16_t)level0.lengths.size();
    e.edges1 = (uint16_t)level1.lengths.size();
    e.vertices1 = flags & MDL_CLOTH_NO_LEVEL1 ? 0 : (uint16_t)vertices1;
    e.indices1 = (uint32_t)list1.size();
    uint8_t head[46];
    MdlRecordStore(e, head);
    // The order of these writes is the layout of the expanded record, and the counts in the head
    // give the array lengths. Changing either means changing the code that reads it.
    Writer w{output};
    w.Bytes(head, sizeof head);
    w.Bytes(copiedAB, 4ull * (h.a + h.b));
    w.Bytes(lockedValues, 4ull * W);
    w.Bytes(vertices.data(), vertices.size());
    w.U16s(list0);
    w.Bytes(records36, 36ull * h.records36);
    w.F32s(weights);
    const Level* levels[] = {&level0, &level1};
    // A dropped level has empty vectors and so adds no bytes here.
    for (const Level* level : levels) {
        w.U16s(level->edges);
        w.F32s(level->lengths);
    }
    w.U16s(list1);
    w.F32s(barycentric);
    w.U16s(barycentricVertices);
    return true;
}

} // namespace

// The header holds two 32-bit numbers, lowest byte first: the size of the data and the count of
// records. Returns 0 at the first bad record; records expanded before it remain in the output.
int ModelBloatCloth(const void* header, const void* data, TArray<uint8_t>* output) {
    const uint8_t* h = (const uint8_t*)header;
    const uint32_t bytes = (uint32_t)(h[0] | h[1] << 8 | h[2] << 16 | (uint32_t)h[3] << 24);
    const uint32_t count = (uint32_t)(h[4] | h[5] << 8 | h[6] << 16 | (uint32_t)h[7] << 24);
    const uint8_t* p = (const uint8_t*)data;
    size_t left = bytes;
    for (uint32_t i = 0; i < count; ++i) {
        MdlPackedCloth record;
        uint32_t size = 0;
        // CheckRecord must run first: it fills in the record and size that the rest of the loop
        // uses, and a failure keeps BloatOne from running.
        if (!CheckRecord(i, p, left, &record, &size) || !BloatOne(i, p, record, output))
            return 0;
        p += size;
        // Cannot wrap, as CheckRecord accepts no size greater than `left`.
        left -= size;
    }
    return 1;
}

// Returns 1 only if every locked vertex belongs to a triangle and every edge can be reached from a
// locked vertex. No triangles or no locked vertices count as failure.
int MdlClothValidate(unsigned vertexCount, const uint16_t* indices, unsigned indexCount, unsigned lockCount) {
    if (!indexCount || !indices || indexCount % 3 || !lockCount)
        return 0;
    // Marks the locked vertices some triangle uses. Indices (0, 1, 2) with 4 locked vertices fail,
    // because vertex 3 is in no triangle.
    std::vector<bool> used(lockCount, false);
    for (unsigned i = 0; i < indexCount; ++i) {
        if (indices[i] < lockCount)
            used[indices[i]] = true;
    }
    for (bool u : used) {
        if (!u)
            return 0;
    }
    // The edge table: each undirected edge once, chained at both of its ends.
    struct Edge {
        uint16_t v0, v1;
        bool visited;
        // Each edge sits in two linked lists: next0 goes on with the edges of v0, next1 with those
        // of v1. They are positions in `edges`, and -1 ends a list.
        int next0, next1;
    };
    std::vector<Edge> edges;
    edges.reserve(indexCount);
    // The walk starts at each locked vertex, so the tables must cover lockCount even where
    // vertexCount is smaller.
    const unsigned tableSize = std::max(vertexCount, lockCount);
    std::vector<int> head(tableSize, -1);
    std::unordered_map<uint32_t, int, EdgeKeyHash> byKey(8);
    for (unsigned i = 0; i < indexCount; i += 3) {
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned a = std::min(indices[i + k], indices[i + (k + 1) % 3]);
            const unsigned b = std::max(indices[i + k], indices[i + (k + 1) % 3]);
            // b is the larger end, so this one test covers both before either is used to index
            // head.
            if (b >= tableSize) {
                LogMsgAnsi(LOG_ERROR, "Model: cloth vertex %u beyond %u vertices", b, tableSize);
                return 0;
            }
            // The stored number is the position the edge is about to take in `edges`. A side
            // shared by two triangles is already present and is skipped the second time.
            if (!byKey.emplace(PairKey(a, b), (int)edges.size()).second)
                continue;
            edges.push_back({(uint16_t)a, (uint16_t)b, false, head[a], head[b]});
            head[a] = (int)edges.size() - 1;
            if (b != a)
                head[b] = (int)edges.size() - 1;
        }
    }
    // Depth-first from every locked vertex, with an explicit stack.
    std::vector<bool> entered(tableSize, false);
    std::vector<unsigned> stack;
    for (unsigned l = 0; l < lockCount; ++l) {
        if (entered[l])
            continue;
        entered[l] = true;
        stack.push_back(l);
        while (!stack.empty()) {
            const unsigned v = stack.back();
            stack.pop_back();
            for (int e = head[v]; e >= 0;) {
                Edge& edge = edges[e];
                // Which link to follow depends on the end the walk came from; the wrong one would
                // continue in the list of the other vertex.
                const int next = edge.v0 == v ? edge.next0 : edge.next1;
                if (!edge.visited) {
                    edge.visited = true;
                    const unsigned other = edge.v0 == v ? edge.v1 : edge.v0;
                    if (!entered[other]) {
                        // Marked when pushed rather than when popped, so a vertex enters the stack
                        // at most once.
                        entered[other] = true;
                        stack.push_back(other);
                    }
                }
                e = next;
            }
        }
    }
    // An edge still unvisited belongs to a piece with no locked vertex. With triangles (0, 1, 2)
    // and (3, 4, 5) and one locked vertex, the walk from 0 never gets to edge (3, 4), and the mesh
    // is refused.
    for (const Edge& edge : edges) {
        if (!edge.visited) {
            LogMsgAnsi(LOG_ERROR, "Cloth edge (%u, %u) is not connected to a locked vertex.", edge.v0, edge.v1);
            return 0;
        }
    }
    return 1;
}
