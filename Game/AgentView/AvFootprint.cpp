// AvFootprint: the footprints walking characters leave on the terrain, and the mark grid
// of the places the local player's character has walked through.
//
// A footprint is a quad laid on the ground and cut along the terrain's 96-unit squares
// and their diagonals, so that every piece is planar on the terrain and its corners'
// heights alone make it follow the ground. Footprints are packed into one vertex buffer
// per 3,072-unit cell, at most 512 vertices each: once a cell's buffer is full, new
// footprints overwrite the oldest ones' vertex slots in a ring and only the index list is
// rewritten, so a full cell never reallocates. At most 256 cells are kept (least recently
// drawn or filled dropped first) and only the 3 x 3 cells around the eye are drawn.
//
// Guarantees: a footprint is placed whole or not at all (one that could never fit its
// cell is dropped with a log line before any buffer changes); the ring never drains the
// footprint queue; shutdown frees every cell. Game thread only.
#include "Game/AgentView/AvCharLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr float kFootCell = 3072.0f;
constexpr float kFootSquare = 96.0f;
constexpr float kFootDiagonal = 0.70710677f;
constexpr uint32_t kFootChunkVertices = 512;
// What a full chunk can hold at most. Every footprint is a quad of at least 4 vertices,
// so no more than 512 / 4 footprints own slots at once. A footprint's triangles tile its
// quad without overlapping and have their corners among its own vertices; the angles
// about a vertex add up to 2 pi at most, so it has at most twice as many triangles as
// vertices, and the footprints own distinct slots: 2 x 512 triangles in all.
constexpr uint32_t kFootChunkFootprints = kFootChunkVertices / 4;
constexpr uint32_t kFootChunkIndices = 2 * kFootChunkVertices * 3;
constexpr uint32_t kFootChunks = 256;
constexpr float kFootMarkCell = 1152.0f;
constexpr uint32_t kFootTextureFile = 87548;
constexpr uint32_t kFootShaderTextureFile = 191423;
constexpr uint32_t kFootShaderCaps = 0x808200, kFootShaderCapsWanted = 0x808000;
constexpr uint32_t kFootFvfShader = 0x135, kFootFvfFixed = 0x101;

struct FootVertex {
    float x, y, z, u, v;
};

// A polygon of scratch-vertex indices: eight inline, more in the overflow.
struct FootPolygon {
    uint32_t index[8];
    uint32_t inlineCount = 0;
    std::vector<uint32_t> overflow;

    unsigned Count() const { return inlineCount + (unsigned)overflow.size(); }
    uint32_t At(unsigned i) const { return i < 8 ? index[i] : overflow[i - 8]; }
    void Add(uint32_t value) {
        if (inlineCount < 8)
            index[inlineCount++] = value;
        else
            overflow.push_back(value);
    }
    void Clear() {
        inlineCount = 0;
        overflow.clear();
    }
};

struct FootPlane {
    float nx, ny, nz, d;
};

struct FootRecord {
    uint32_t indexCount, vertexCount;
};

// The footprints of a chunk, oldest first, in a ring that grows only when full.
struct FootQueue {
    std::vector<FootRecord> ring;
    uint32_t head = 0, count = 0;

    // Makes room for at least size records, the ring's order kept.
    void Reserve(uint32_t size) {
        if (ring.size() >= size)
            return;
        std::vector<FootRecord> larger(size);
        for (uint32_t i = 0; i < count; ++i)
            larger[i] = ring[(head + i) % ring.size()];
        ring.swap(larger);
        head = 0;
    }
    void Push(const FootRecord& record) {
        if (count == ring.size())
            Reserve(ring.empty() ? 32 : (uint32_t)ring.size() * 2);
        ring[(head + count) % ring.size()] = record;
        ++count;
    }
    FootRecord Pop() {
        ASSERTMSG(count, "m_count");
        if (!count)
            return FootRecord{0, 0};
        const FootRecord record = ring[head];
        head = (head + 1) % (uint32_t)ring.size();
        --count;
        return record;
    }
};

struct FootChunk {
    int32_t cellX, cellY;
    HGrDynaset dynaset = nullptr;
    HGrModel model = nullptr;
    FootQueue queue;
    float zMin = 0, zMax = 0;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexIndex = 0;
    uint32_t freeSurplus = 0;
    bool full = false; // the ring took over: vertices, index list and queue are at their largest
    FootChunk* prev = nullptr; // the chunk list, least recently used first
    FootChunk* next = nullptr;
};

struct FootModule {
    bool shaderMode = false;
    HGrMaterial material = nullptr;
    std::unordered_map<uint64_t, FootChunk*> table;
    FootChunk* head = nullptr;
    FootChunk* tail = nullptr;
    uint32_t chunkCount = 0;
    std::vector<FootVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<FootPlane> planes;
    std::vector<FootPolygon> polygons;
    std::vector<uint16_t> slotMap;
    std::vector<float> packed;
    uint32_t markColumns = 0, markRows = 0;
    std::vector<uint16_t> marks;
};
FootModule s_foot;
// The last footprint's position outlives the module, as a walk does across maps.
float s_footLast[3];

uint64_t FootKey(int32_t x, int32_t y) {
    return (uint64_t)(uint32_t)x << 32 | (uint32_t)y;
}

void FootUnlink(FootChunk* chunk) {
    (chunk->prev ? chunk->prev->next : s_foot.head) = chunk->next;
    (chunk->next ? chunk->next->prev : s_foot.tail) = chunk->prev;
    chunk->prev = chunk->next = nullptr;
}

void FootLinkTail(FootChunk* chunk) {
    chunk->prev = s_foot.tail;
    chunk->next = nullptr;
    (s_foot.tail ? s_foot.tail->next : s_foot.head) = chunk;
    s_foot.tail = chunk;
}

void FootDestroyChunk(FootChunk* chunk) {
    HandleCloseSafe(chunk->model);
    HandleCloseSafe(chunk->dynaset);
    s_foot.table.erase(FootKey(chunk->cellX, chunk->cellY));
    FootUnlink(chunk);
    delete chunk;
}

FootChunk* FootFindChunk(int32_t x, int32_t y) {
    const auto found = s_foot.table.find(FootKey(x, y));
    return found == s_foot.table.end() ? nullptr : found->second;
}

FootChunk* FootCreateChunk(int32_t x, int32_t y) {
    FootChunk* chunk = new FootChunk();
    chunk->cellX = x;
    chunk->cellY = y;
    chunk->dynaset = GrDynasetCreate(s_foot.shaderMode ? kFootFvfShader : kFootFvfFixed, 0);
    const void* geometry = chunk->dynaset;
    chunk->model = GrModelCreate(1, &geometry, &s_foot.material, nullptr, nullptr);
    if (chunk->model) {
        GrModelSetCategory(chunk->model, 2);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(chunk->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    s_foot.table[FootKey(x, y)] = chunk;
    if (s_foot.chunkCount + 1 > kFootChunks && s_foot.head)
        FootDestroyChunk(s_foot.head);
    else
        ++s_foot.chunkCount;
    FootLinkTail(chunk);
    return chunk;
}

// The vertex lies one unit above the ground (z grows downward).
float FootGroundHeight(float x, float y) {
    return MapGetAltitude(MapPoint{x, y, 0, 0}, 0.0f) - 1.0f;
}

// Splits poly by the plane into front and back; false (outputs untouched) unless
// vertices lie on both sides.
bool FootSplit(const FootPolygon& poly, const FootPlane& plane, FootPolygon* front, FootPolygon* back) {
    const unsigned count = poly.Count();
    ASSERTMSG(count, "poly.Count()");
    if (!count)
        return false;
    auto distance = [&](unsigned i) {
        const FootVertex& v = s_foot.vertices[poly.At(i)];
        return plane.nx * v.x + plane.ny * v.y + plane.nz * v.z + plane.d;
    };
    auto side = [](float d) { return d > 1e-8f ? 1 : d < -1e-8f ? -1 : 0; };
    bool anyFront = false, anyBack = false;
    for (unsigned i = 0; i < count; ++i) {
        const int s = side(distance(i));
        anyFront |= s > 0;
        anyBack |= s < 0;
    }
    if (!anyFront || !anyBack)
        return false;
    front->Clear();
    back->Clear();
    for (unsigned i = 0; i < count; ++i) {
        const float di = distance(i);
        const int si = side(di);
        if (si == 0) {
            front->Add(poly.At(i));
            back->Add(poly.At(i));
        } else {
            (si > 0 ? front : back)->Add(poly.At(i));
        }
        const unsigned j = (i + 1) % count;
        const float dj = distance(j);
        const int sj = side(dj);
        if (si != 0 && sj != 0 && si != sj) {
            const float t = di / (di - dj);
            const FootVertex a = s_foot.vertices[poly.At(i)], b = s_foot.vertices[poly.At(j)];
            FootVertex cut;
            cut.x = a.x + (b.x - a.x) * t;
            cut.y = a.y + (b.y - a.y) * t;
            cut.u = a.u + (b.u - a.u) * t;
            cut.v = a.v + (b.v - a.v) * t;
            cut.z = FootGroundHeight(cut.x, cut.y);
            const uint32_t index = (uint32_t)s_foot.vertices.size();
            s_foot.vertices.push_back(cut);
            front->Add(index);
            back->Add(index);
        }
    }
    return true;
}

void FootEmit(const FootPolygon& poly, uint32_t base) {
    const unsigned count = poly.Count();
    for (unsigned i = 1; i + 1 < count; ++i) {
        s_foot.indices.push_back((uint16_t)(base + poly.At(0)));
        s_foot.indices.push_back((uint16_t)(base + poly.At(i)));
        s_foot.indices.push_back((uint16_t)(base + poly.At(i + 1)));
    }
}

FootPlane FootDiagonal(int32_t k, int32_t y0) {
    return FootPlane{-kFootDiagonal, kFootDiagonal, 0, -((float)(y0 - k) * kFootSquare * kFootDiagonal)};
}

// Builds one footprint into the scratch vertices and indices; E and G receive the side
// and length vectors the shader's vertices carry.
void FootBuild(const float pos[3], const float F[3], const float N[3], float size, uint32_t kind, uint32_t variant,
               uint32_t base, float E[3], float G[3]) {
    const float across[3] = {N[1] * F[2] - N[2] * F[1], N[2] * F[0] - N[0] * F[2], N[0] * F[1] - N[1] * F[0]};
    float S[3], L[3];
    for (unsigned i = 0; i < 3; ++i) {
        S[i] = across[i] * 3.5f * size;
        L[i] = F[i] * 7.0f * size;
    }
    const uint32_t b = RandomGet() & 1;
    const float u0 = kind <= 1 ? 0.5f + 0.25f * (float)b : 0.25f * (float)b;
    const bool plain = kind == 0 || kind == 2;
    const float uA = plain ? u0 : u0 + 0.25f, uB = plain ? u0 + 0.25f : u0;
    for (unsigned i = 0; i < 3; ++i) {
        E[i] = plain ? S[i] : -S[i];
        G[i] = -L[i];
    }
    const float vFront = variant ? 0.5f : 0.0f, vBack = variant ? 1.0f : 0.5f;
    const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}}; // multiples of S and L
    const float cornerU[4] = {uA, uB, uB, uA}, cornerV[4] = {vFront, vFront, vBack, vBack};
    FootPolygon quad;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (unsigned c = 0; c < 4; ++c) {
        FootVertex v;
        v.x = pos[0] + corner[c][0] * S[0] + corner[c][1] * L[0];
        v.y = pos[1] + corner[c][0] * S[1] + corner[c][1] * L[1];
        v.z = FootGroundHeight(v.x, v.y);
        v.u = cornerU[c];
        v.v = cornerV[c];
        minX = c ? std::fmin(minX, v.x) : v.x;
        maxX = c ? std::fmax(maxX, v.x) : v.x;
        minY = c ? std::fmin(minY, v.y) : v.y;
        maxY = c ? std::fmax(maxY, v.y) : v.y;
        quad.Add((uint32_t)s_foot.vertices.size());
        s_foot.vertices.push_back(v);
    }
    const int32_t x0 = MathFloorToInt(minX / kFootSquare), y0 = MathFloorToInt(minY / kFootSquare);
    const int32_t x1 = MathCeilToInt(maxX / kFootSquare), y1 = MathCeilToInt(maxY / kFootSquare);
    s_foot.polygons.resize(2);
    if (x1 - x0 < 2 && y1 - y0 < 2) {
        // Within one square only its diagonal can cut the footprint.
        if (FootSplit(quad, FootDiagonal(x0, y0), &s_foot.polygons[0], &s_foot.polygons[1])) {
            FootEmit(s_foot.polygons[0], base);
            FootEmit(s_foot.polygons[1], base);
        } else {
            FootEmit(quad, base);
        }
        return;
    }
    s_foot.planes.clear();
    for (int32_t i = x0; i <= x1; ++i)
        s_foot.planes.push_back(FootPlane{1, 0, 0, -kFootSquare * (float)i});
    for (int32_t j = y0; j <= y1; ++j)
        s_foot.planes.push_back(FootPlane{0, 1, 0, -kFootSquare * (float)j});
    for (int32_t k = x0 - (y1 - y0); k <= x0 + (x1 - x0) - 1; ++k)
        s_foot.planes.push_back(FootDiagonal(k, y0));
    s_foot.polygons.resize(1);
    s_foot.polygons[0] = quad;
    FootPolygon front, back;
    for (const FootPlane& plane : s_foot.planes) {
        const size_t present = s_foot.polygons.size();
        for (size_t p = 0; p < present; ++p) {
            if (!FootSplit(s_foot.polygons[p], plane, &front, &back))
                continue;
            s_foot.polygons[p] = front;
            s_foot.polygons.push_back(back);
        }
    }
    for (const FootPolygon& poly : s_foot.polygons)
        FootEmit(poly, base);
}

// The shader's intensity and texture row by surface kind / 4.
const float kFootShaderIntensity[13] = {0, 1.0f, 1.0f, 4.0f, 4.0f, 1.0f, 0.1f, 4.0f, 1.0f, 1.0f, 2.0f, 0.15f, 4.0f};

} // namespace

// ---- the store ------------------------------------------------------------------------------------
// The footprint material of the shader mode: our own material record (in the material-file
// format) whose technique "high" draws the atlas through a vertex and a pixel program.
extern const uint8_t g_footprintMaterialRecord[];
extern const uint32_t g_footprintMaterialRecordBytes;

void FootprintInit() {
    AvSeamRecord("FootprintInit");
    const uint32_t caps = GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    s_foot.shaderMode = (caps & kFootShaderCaps) == kFootShaderCapsWanted;
    // Graphics objects belong to the context that draws: others place no footprints.
    if (PropIsInteractive()) {
        char16_t path[16];
        FileIdToPath(path, s_foot.shaderMode ? kFootShaderTextureFile : kFootTextureFile);
        HGrTexture texture = GrTextureCreateFromFile(path, GR_TEXTURE_FULL_DETAIL);
        if (s_foot.shaderMode) {
            s_foot.material = GrMaterialCreateFromData(g_footprintMaterialRecordBytes, g_footprintMaterialRecord, 1,
                                                       &texture, 0, nullptr, 0);
        } else {
            const uint32_t op = 14, layerWord = 0x180;
            s_foot.material = GrMaterialCreate(1, &texture, &op, &layerWord, nullptr, nullptr, 0x40, 4);
        }
        HandleCloseSafe(texture);
    }
    // The scratch of one footprint, sized for the largest a footprint over four squares
    // needs, so that placing one does not go to the heap.
    s_foot.planes.reserve(16);
    s_foot.polygons.reserve(16);
    s_foot.vertices.reserve(64);
    s_foot.indices.reserve(192);
    s_foot.slotMap.reserve(64);
    float rect[4];
    MapGetRect(rect);
    s_foot.markColumns = rect[2] > rect[0] ? MathFloorToUnsigned((rect[2] - rect[0]) / kFootMarkCell) + 1 : 1;
    s_foot.markRows = rect[3] > rect[1] ? MathFloorToUnsigned((rect[3] - rect[1]) / kFootMarkCell) + 1 : 1;
    s_foot.marks.assign((size_t)s_foot.markColumns * s_foot.markRows, 0);
}

void FootprintShutdown() {
    AvSeamRecord("FootprintShutdown");
    s_foot.marks.clear();
    s_foot.markColumns = s_foot.markRows = 0;
    s_foot.vertices.clear();
    s_foot.indices.clear();
    s_foot.planes.clear();
    s_foot.polygons.clear();
    while (s_foot.head)
        FootDestroyChunk(s_foot.head);
    s_foot.chunkCount = 0;
    HandleCloseSafe(s_foot.material);
    s_foot.material = nullptr;
}

void FootprintPlace(const MapPoint* where, const float pos[3], const float dir[2], float size, uint32_t kind) {
    // 1. The footprint and its margin lie inside the map.
    const float r = 7.0f * size;
    float rect[4];
    MapGetRect(rect);
    if (!(pos[0] - r >= rect[0] && pos[0] + r <= rect[2] && pos[1] - r >= rect[1] && pos[1] + r <= rect[3]) ||
        !s_foot.material)
        return;
    // 2. Footprints closer than 3 units are one.
    const float dx = pos[0] - s_footLast[0], dy = pos[1] - s_footLast[1], dz = pos[2] - s_footLast[2];
    if (dx * dx + dy * dy + dz * dz < 9.0f)
        return;
    for (unsigned i = 0; i < 3; ++i)
        s_footLast[i] = pos[i];
    // 3. Only the terrain takes footprints, and not every surface of it.
    if (where->plane != 0)
        return;
    const uint32_t surface = MapGetSurfaceType(*where);
    if (surface == 8 || surface == 12 || surface == 28 || surface == 40)
        return;
    // 4. How deep and which row of the atlas.
    float intensity = 1.0f;
    uint32_t variant = 0;
    if (s_foot.shaderMode) {
        const uint32_t row = surface / 4;
        if (row < 13) {
            intensity = kFootShaderIntensity[row];
            variant = row == 12 ? 1 : 0;
        }
    } else {
        variant = surface == 48 || surface == 24 || surface == 44 ? 0 : 1;
    }
    // 5. The cell's chunk.
    const int32_t cellX = MathFloorToInt(pos[0] / kFootCell), cellY = MathFloorToInt(pos[1] / kFootCell);
    FootChunk* chunk = FootFindChunk(cellX, cellY);
    if (!chunk)
        chunk = FootCreateChunk(cellX, cellY);
    // 6. The ground frame.
    float N[3] = {0, 0, -1};
    MapGetGroundNormal(*where, 0.0f, N);
    const float B[3] = {dir[1] * N[2], -dir[0] * N[2], dir[0] * N[1] - dir[1] * N[0]};
    float F[3] = {N[1] * B[2] - N[2] * B[1], N[2] * B[0] - N[0] * B[2], N[0] * B[1] - N[1] * B[0]};
    float scale = F[0] * F[0] + F[1] * F[1] + F[2] * F[2];
    if (!(scale > 0))
        return;
    MathFastRecipSqrt(&scale);
    for (float& f : F)
        f *= scale;
    // 7. The footprint's vertices and indices.
    s_foot.vertices.clear();
    s_foot.indices.clear();
    const uint32_t base = chunk->vertexCount;
    float E[3], G[3];
    FootBuild(pos, F, N, size, kind, variant, base, E, G);
    // 8. Its extent.
    const uint32_t n = (uint32_t)s_foot.vertices.size(), m = (uint32_t)s_foot.indices.size();
    if (!n)
        return;
    // The ring can only hand out the vertices the chunk holds: a footprint larger than
    // that (a giant's) would drain the queue, so it is left out whole.
    if (chunk->vertexCount + n > kFootChunkVertices && n > chunk->vertexCount) {
        LogMsgAnsi(LOG_ERROR, "Footprint: %u vertices do not fit a chunk of %u, footprint dropped", n,
                   chunk->vertexCount);
        return;
    }
    if (s_foot.shaderMode)
        for (unsigned i = 0; i < 3; ++i) {
            E[i] *= intensity;
            G[i] *= intensity;
        }
    chunk->zMin = std::fmin(chunk->zMin, pos[2] - 7.0f);
    chunk->zMax = std::fmax(chunk->zMax, pos[2] + 7.0f);
    const float boxMin[3] = {(float)cellX * kFootCell, (float)cellY * kFootCell, chunk->zMin};
    const float boxMax[3] = {boxMin[0] + kFootCell, boxMin[1] + kFootCell, chunk->zMax};
    // 9. Into the chunk's buffers.
    const unsigned floats = s_foot.shaderMode ? 14 : 5;
    auto write = [&](float* out, const FootVertex& v) {
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
        if (s_foot.shaderMode) {
            for (unsigned i = 0; i < 3; ++i) {
                out[3 + i] = N[i];
                out[6 + i] = E[i];
                out[9 + i] = G[i];
            }
            out += 9;
        }
        out[3] = v.u;
        out[4] = v.v;
    };
    if (chunk->vertexCount + n <= kFootChunkVertices) {
        float* out = (float*)GrDynasetLockVertices(chunk->dynaset, chunk->vertexCount + n);
        if (out)
            for (uint32_t k = 0; k < n; ++k)
                write(out + (size_t)(chunk->vertexCount + k) * floats, s_foot.vertices[k]);
        GrDynasetUnlockVertices(chunk->dynaset, boxMin, boxMax);
        chunk->vertexCount += n;
        uint16_t* indices = GrDynasetLockIndices(chunk->dynaset, chunk->indexCount + m);
        if (indices)
            memcpy(indices + chunk->indexCount, s_foot.indices.data(), m * sizeof(uint16_t));
        GrDynasetUnlockIndices(chunk->dynaset);
        chunk->indexCount += m;
    } else {
        if (!chunk->full) {
            // From now on the chunk recycles its slots: its vertices (a small footprint may
            // still be appended to the last few slots), its index list and its queue take
            // the most they can ever need, so that a full chunk never goes to the heap.
            // The locks keep what the buffers hold; the second ones set the counts back.
            chunk->full = true;
            chunk->queue.Reserve(kFootChunkFootprints);
            GrDynasetLockVertices(chunk->dynaset, kFootChunkVertices);
            GrDynasetUnlockVertices(chunk->dynaset, boxMin, boxMax);
            GrDynasetLockVertices(chunk->dynaset, chunk->vertexCount);
            GrDynasetUnlockVertices(chunk->dynaset, boxMin, boxMax);
            GrDynasetLockIndices(chunk->dynaset, kFootChunkIndices);
            GrDynasetUnlockIndices(chunk->dynaset);
            GrDynasetLockIndices(chunk->dynaset, chunk->indexCount);
            GrDynasetUnlockIndices(chunk->dynaset);
        }
        uint32_t freed = chunk->freeSurplus, freedIndices = 0;
        while (freed < n) {
            const FootRecord oldest = chunk->queue.Pop();
            freedIndices += oldest.indexCount;
            freed += oldest.vertexCount;
        }
        s_foot.slotMap.resize(n);
        float* out = (float*)GrDynasetLockVertices(chunk->dynaset, chunk->vertexCount);
        for (uint32_t k = 0; k < n; ++k) {
            ASSERTMSG(chunk->vertexIndex < chunk->vertexCount, "chunk->vertexIndex < chunk->vertexCount");
            s_foot.slotMap[k] = (uint16_t)chunk->vertexIndex;
            if (out)
                write(out + (size_t)chunk->vertexIndex * floats, s_foot.vertices[k]);
            if (++chunk->vertexIndex >= chunk->vertexCount)
                chunk->vertexIndex = 0;
        }
        GrDynasetUnlockVertices(chunk->dynaset, boxMin, boxMax);
        const uint32_t kept = chunk->indexCount - freedIndices;
        // The lock never shrinks the buffer, so the kept tail is still there to move.
        uint16_t* indices = GrDynasetLockIndices(chunk->dynaset, kept + m);
        if (indices) {
            memmove(indices, indices + freedIndices, kept * sizeof(uint16_t));
            for (uint32_t j = 0; j < m; ++j)
                indices[kept + j] = s_foot.slotMap[s_foot.indices[j] - base];
        }
        GrDynasetUnlockIndices(chunk->dynaset);
        chunk->indexCount = kept + m;
        chunk->freeSurplus = freed - n;
    }
    // 10. Remembered, oldest first.
    chunk->queue.Push(FootRecord{m, n});
}

void FootprintCollectModels(float, TArray<HGrModel>* list) {
    AvSeamRecord("FootprintCollectModels");
    const float* eye = AvGetEyePoint();
    const int32_t cx = MathFloorToInt(eye[0] / kFootCell), cy = MathFloorToInt(eye[1] / kFootCell);
    const unsigned first = list->Count();
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            FootChunk* chunk = FootFindChunk(cx + dx, cy + dy);
            if (!chunk)
                continue;
            if (chunk->model)
                ArrayAdd(list, chunk->model);
            FootUnlink(chunk);
            FootLinkTail(chunk);
        }
    if (list->Count() > first)
        GrModelsSetView(list->Count() - first, list->Data() + first);
}

bool FootprintIsShaderMode() {
    return s_foot.shaderMode;
}

bool FootprintGetChunk(int32_t cellX, int32_t cellY, uint32_t out[5], HGrDynaset* dynaset) {
    const FootChunk* chunk = FootFindChunk(cellX, cellY);
    if (!chunk)
        return false;
    out[0] = chunk->vertexCount;
    out[1] = chunk->indexCount;
    out[2] = chunk->queue.count;
    out[3] = chunk->freeSurplus;
    out[4] = chunk->vertexIndex;
    if (dynaset)
        *dynaset = chunk->dynaset;
    return true;
}

unsigned FootprintGetChunkCount() {
    return s_foot.chunkCount;
}

// ---- the mark grid ----------------------------------------------------------------------------
void FootprintMarkPosition(float x, float y) {
    float rect[4];
    MapGetRect(rect);
    if (!(x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3]))
        return;
    const float fx = (x - rect[0]) / kFootMarkCell, fy = (y - rect[1]) / kFootMarkCell;
    const uint32_t column = MathFloorToUnsigned(fx), row = MathFloorToUnsigned(fy);
    if (column >= s_foot.markColumns || row >= s_foot.markRows || s_foot.marks[column + row * s_foot.markColumns])
        return;
    const uint32_t xf = MathFloorToUnsigned((fx - (float)column) * 63.0f);
    const uint32_t yf = MathFloorToUnsigned((fy - (float)row) * 63.0f);
    for (int32_t r = (int32_t)row - 1; r <= (int32_t)row + 1; ++r)
        for (int32_t c = (int32_t)column - 1; c <= (int32_t)column + 1; ++c) {
            if (r < 0 || c < 0 || (uint32_t)r >= s_foot.markRows || (uint32_t)c >= s_foot.markColumns)
                continue;
            const uint16_t mark = s_foot.marks[(uint32_t)c + (uint32_t)r * s_foot.markColumns];
            if (!mark)
                continue;
            const float px = rect[0] + ((float)c + (float)(mark & 63) / 63.0f) * kFootMarkCell;
            const float py = rect[1] + ((float)r + (float)(mark >> 6 & 63) / 63.0f) * kFootMarkCell;
            if ((px - x) * (px - x) + (py - y) * (py - y) < kFootMarkCell * kFootMarkCell)
                return;
        }
    s_foot.marks[column + row * s_foot.markColumns] = (uint16_t)(0x8000 | yf << 6 | xf);
}

const uint16_t* FootprintGetGrid(uint32_t dims[2]) {
    dims[0] = s_foot.markColumns;
    dims[1] = s_foot.markRows;
    return s_foot.marks.empty() ? nullptr : s_foot.marks.data();
}

// ---- the character view's footsteps -------------------------------------------------------------
void FootprintPlace(const MathVec3& at, const MathVec2& facing, uint32_t kind, uint32_t plane, float size) {
    AvSeamRecord("FootprintPlace");
    const MapPoint where = {at.x, at.y, plane, 0};
    const float pos[3] = {at.x, at.y, at.z};
    const float dir[2] = {facing.x, facing.y};
    FootprintPlace(&where, pos, dir, size, kind);
}
