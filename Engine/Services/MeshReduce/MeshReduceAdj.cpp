// MeshReduceAdj: welding and triangle adjacency.
//
// Vertices weld into nodes filed by a bucket of x + y + z (width 10 x tolerance).
// A new node is filed one bucket below its vertex's own, and a vertex looks in the
// buckets one below, at and one above its own: so a later vertex whose partner lies
// in the bucket just below its own misses it. The expanded model files' bytes
// depend on that, so it stays.
#include "Engine/Services/MeshReduce/MeshReduce.h"
#include "Engine/Services/MeshReduce/MeshReduceLocal.h"

#include "Base/Rtl/Log.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

struct WeldNode {
    float pos[3];
    std::vector<uint16_t> chain; // oldest first; listed newest first
};

// Directed edge keys: two 32-bit ends in one word.
uint64_t EdgeKey(uint32_t from, uint32_t to) {
    return ((uint64_t)from << 32) | to;
}

// The bucket of a position sum, truncated toward zero; out-of-range sums (and NaN)
// are clamped so that the neighbouring keys stay representable.
int32_t Bucket(float sum, float width) {
    float b = sum / width;
    if (!(b == b))
        return 0;
    if (b > 1e9f)
        return 1000000000;
    if (b < -1e9f)
        return -1000000000;
    return (int32_t)b;
}

// Vertex data from a file need not be aligned: positions are copied out.
void PositionOf(const void* vertex, unsigned vertexSize, unsigned i, float p[3]) {
    memcpy(p, (const uint8_t*)vertex + (size_t)i * vertexSize, 3 * sizeof(float));
}

} // namespace

bool MeshCheckInput(const char* caller, unsigned vertexSize, unsigned vertexCount, const void* vertex,
                    unsigned indexCount, const uint16_t* index) {
    const char* fault = nullptr;
    if (vertexSize < 3 * sizeof(float))
        fault = "vertexSize >= sizeof(Coord3f)";
    else if (indexCount % 3)
        fault = "indexCount % 3 == 0";
    else if (!vertexCount || !vertex)
        fault = "vertexCount && vertex";
    else if (!indexCount || !index)
        fault = "indexCount && index";
    else if (vertexCount > 65536)
        fault = "vertexCount <= 65536"; // 16-bit indices reach no further
    if (fault) {
        LogMsgAnsi(LOG_ERROR, "%s: bad mesh (%s)", caller, fault);
        return false;
    }
    for (unsigned i = 0; i < indexCount; ++i) {
        if (index[i] >= vertexCount) {
            LogMsgAnsi(LOG_ERROR, "%s: bad mesh (index %u is %u, %u vertices)", caller, i, index[i], vertexCount);
            return false;
        }
    }
    return true;
}

bool MeshBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void* vertex, unsigned indexCount,
                        const uint16_t* index, float tolerance, MeshAdjacency* result) {
    if (!result)
        return false;
    ArrayClear(&result->m_adjIndex);
    ArrayClear(&result->m_adjPosition);
    ArrayClear(&result->m_shared);
    if (!MeshCheckInput("MeshBuildAdjacency", vertexSize, vertexCount, vertex, indexCount, index))
        return false;
    ArraySetCount(&result->m_adjIndex, indexCount);
    ArraySetCount(&result->m_adjPosition, indexCount);

    // The weld tolerance belongs to this call, so concurrent calls do not meet.
    const float tolSquared = tolerance * tolerance;
    const float width = tolerance * 10.0f;

    std::vector<WeldNode> nodes;
    std::unordered_multimap<int32_t, unsigned> byKey;
    std::vector<unsigned> nodeOf(vertexCount);
    for (unsigned v = 0; v < vertexCount; ++v) {
        float p[3];
        PositionOf(vertex, vertexSize, v, p);
        const int32_t bucket = Bucket(p[0] + p[1] + p[2], width);
        unsigned found = ~0u;
        for (int32_t key = bucket - 1; key <= bucket + 1 && found == ~0u; ++key) {
            // Nodes of one key are searched in creation order.
            auto range = byKey.equal_range(key);
            unsigned best = ~0u;
            for (auto it = range.first; it != range.second; ++it) {
                const WeldNode& n = nodes[it->second];
                const float dx = n.pos[0] - p[0], dy = n.pos[1] - p[1], dz = n.pos[2] - p[2];
                if (dx * dx + dy * dy + dz * dz <= tolSquared && it->second < best)
                    best = it->second;
            }
            found = best;
        }
        if (found == ~0u) {
            found = (unsigned)nodes.size();
            nodes.push_back(WeldNode{{p[0], p[1], p[2]}, {}});
            byKey.emplace(bucket - 1, found);
        }
        nodes[found].chain.push_back((uint16_t)v);
        nodeOf[v] = found;
    }

    // Directed edges: the first triangle to use one keeps it.
    bool shared = false;
    std::unordered_map<uint64_t, int32_t> byNodes, byIndex;
    const unsigned triangles = indexCount / 3;
    for (unsigned t = 0; t < triangles; ++t) {
        for (unsigned e = 0; e < 3; ++e) {
            const unsigned a = index[3 * t + e], b = index[3 * t + (e + 1) % 3];
            if (!byNodes.emplace(EdgeKey(nodeOf[a], nodeOf[b]), (int32_t)t).second)
                shared = true;
            byIndex.emplace(EdgeKey(a, b), (int32_t)t);
        }
    }
    for (unsigned t = 0; t < triangles; ++t) {
        for (unsigned e = 0; e < 3; ++e) {
            const unsigned a = index[3 * t + e], b = index[3 * t + (e + 1) % 3];
            auto n = byNodes.find(EdgeKey(nodeOf[b], nodeOf[a]));
            result->m_adjPosition.Data()[3 * t + e] = n == byNodes.end() ? -1 : n->second;
            auto i = byIndex.find(EdgeKey(b, a));
            result->m_adjIndex.Data()[3 * t + e] = i == byIndex.end() ? -1 : i->second;
        }
    }

    for (const WeldNode& n : nodes) {
        if (n.chain.size() < 2)
            continue;
        ArrayAdd(&result->m_shared, (uint16_t)n.chain.size());
        for (size_t i = n.chain.size(); i-- > 0;)
            ArrayAdd(&result->m_shared, n.chain[i]);
    }
    return shared;
}
