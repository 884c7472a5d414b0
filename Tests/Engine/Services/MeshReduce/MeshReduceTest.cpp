// Mesh adjacency and reduction: welding, neighbours, locks, the collapse check,
// seams that must not crack, and meshes that are not well formed.
#include "Engine/Services/MeshReduce/MeshReduce.h"
#include "Engine/Services/MeshReduce/MeshReduceLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/MeshShapes.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace MeshReduceTestLocal {

namespace {

// Positions, then one texture-coordinate pair: the layout of Vtx.
constexpr uint32_t FVF_POSITION_UV = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

struct Vtx {
    float x, y, z;
    float u = 0, v = 0;
};

// A mesh in the reduction's input form: 20-byte vertices, position then uv.
struct Mesh {
    std::vector<Vtx> vertices;
    std::vector<uint16_t> indices;
    unsigned Triangles() const { return (unsigned)indices.size() / 3; }
};

static_assert(sizeof(Vtx) == 20);

MeshAdjacency Adjacency(const Mesh& m, float tolerance = 0.1f, bool* shared = nullptr) {
    MeshAdjacency adj;
    const bool result = MeshBuildAdjacency(sizeof(Vtx), (unsigned)m.vertices.size(), m.vertices.data(),
                                           (unsigned)m.indices.size(), m.indices.data(), tolerance, &adj);
    if (shared)
        *shared = result;
    return adj;
}

std::vector<int32_t> Items(const TArray<int32_t>& a) {
    return std::vector<int32_t>(a.begin(), a.end());
}
std::vector<uint16_t> Items(const TArray<uint16_t>& a) {
    return std::vector<uint16_t>(a.begin(), a.end());
}

std::vector<uint16_t> ReduceToCount(const Mesh& m, unsigned target, const std::vector<uint16_t>& locks = {},
                                    float border = 0, float seam = 0, uint32_t fvf = FVF_POSITION_UV) {
    MeshAdjacency adj = Adjacency(m);
    TArray<uint16_t> out;
    MeshReduceToCount(fvf, (unsigned)m.vertices.size(), m.vertices.data(), (unsigned)m.indices.size(), m.indices.data(),
                      (unsigned)locks.size(), locks.data(), &adj, target, border, seam, &out);
    return Items(out);
}

std::vector<uint16_t> ReduceToError(const Mesh& m, float limit, const std::vector<uint16_t>& locks = {},
                                    float border = 0, float seam = 0, uint32_t fvf = FVF_POSITION_UV) {
    MeshAdjacency adj = Adjacency(m);
    TArray<uint16_t> out;
    MeshReduceToError(fvf, (unsigned)m.vertices.size(), m.vertices.data(), (unsigned)m.indices.size(), m.indices.data(),
                      (unsigned)locks.size(), locks.data(), &adj, limit, border, seam, &out);
    return Items(out);
}

// An n x n grid of quads in the z = h(x, y) surface, wound counter-clockwise seen
// from +z; uv follow x and y.
Mesh Grid(unsigned n, float (*height)(float, float) = nullptr) {
    Mesh m;
    for (unsigned y = 0; y <= n; ++y) {
        for (unsigned x = 0; x <= n; ++x) {
            const float fx = (float)x, fy = (float)y;
            m.vertices.push_back({fx, fy, height ? height(fx, fy) : 0.0f, fx / n, fy / n});
        }
    }
    auto at = [n](unsigned x, unsigned y) { return (uint16_t)(y * (n + 1) + x); };
    for (unsigned y = 0; y < n; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            m.indices.insert(m.indices.end(), {at(x, y), at(x + 1, y), at(x + 1, y + 1)});
            m.indices.insert(m.indices.end(), {at(x, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    }
    return m;
}

float Bumps(float x, float y) {
    return 0.3f * std::sin(x * 0.9f) * std::cos(y * 0.7f);
}

std::vector<uint16_t> BorderOf(unsigned n) {
    std::vector<uint16_t> border;
    for (unsigned y = 0; y <= n; ++y) {
        for (unsigned x = 0; x <= n; ++x) {
            if (x == 0 || y == 0 || x == n || y == n)
                border.push_back((uint16_t)(y * (n + 1) + x));
        }
    }
    return border;
}

// The z of a triangle's normal: positive when it faces +z like the input grid.
float FacingZ(const Mesh& m, const uint16_t* t) {
    const Vtx &a = m.vertices[t[0]], &b = m.vertices[t[1]], &c = m.vertices[t[2]];
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

} // namespace

// ---- adjacency --------------------------------------------------------------------

TEST(MeshAdjacency, NeighboursByIndexAndByPosition) {
    struct Case {
        const char* name;
        std::vector<Vtx> vertices;
        std::vector<uint16_t> indices;
        std::vector<int32_t> byIndex, byPosition;
        std::vector<uint16_t> groups;
        bool shared; // a directed edge used twice
    };
    const std::vector<Vtx> quad = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    std::vector<Vtx> seamed = quad;
    seamed.push_back({1, 0, 0, 0.5f, 0}); // 4: a copy of 1 with other uv
    seamed.push_back({0, 1, 0, 0, 0.5f}); // 5: a copy of 2
    const Case cases[] = {
        {"consistent winding", quad, {0, 1, 2, 2, 1, 3}, {-1, 1, -1, 0, -1, -1}, {-1, 1, -1, 0, -1, -1}, {}, false},
        {"one wound the other way",
         quad,
         {0, 1, 2, 1, 2, 3},
         {-1, -1, -1, -1, -1, -1},
         {-1, -1, -1, -1, -1, -1},
         {},
         true},
        {"seam between copies",
         seamed,
         {0, 1, 2, 5, 4, 3},
         {-1, -1, -1, -1, -1, -1},
         {-1, 1, -1, 0, -1, -1},
         {2, 4, 1, 2, 5, 2},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m{c.vertices, c.indices};
        bool shared = true;
        MeshAdjacency adj = Adjacency(m, 0.1f, &shared);
        EXPECT_EQ(c.byIndex, Items(adj.m_adjIndex));
        EXPECT_EQ(c.byPosition, Items(adj.m_adjPosition));
        EXPECT_EQ(c.groups, Items(adj.m_shared));
        EXPECT_EQ(c.shared, shared);
    }
}

TEST(MeshAdjacency, WeldsWithinToleranceInTheSearchedBuckets) {
    // Tolerance 0.1: buckets of width 1 in x + y + z. A node is filed one bucket
    // below its vertex, and a vertex searches one below to one above its own, so a
    // partner in the bucket just below is missed while one just above is found.
    struct Case {
        const char* name;
        float first, second; // x of vertices 0 and 1 (y = z = 0)
        bool weld;
    };
    const Case cases[] = {
        {"0.05 apart in one bucket", 0.20f, 0.25f, true},
        {"0.11 apart", 0.20f, 0.31f, false},
        {"partner in the bucket just below", 0.98f, 1.02f, false},
        {"partner in the bucket just above", 1.02f, 0.98f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m{{{c.first, 0, 0}, {c.second, 0, 0}, {5, 5, 5}}, {0, 1, 2}};
        MeshAdjacency adj = Adjacency(m);
        const std::vector<uint16_t> welded = {2, 1, 0};
        EXPECT_EQ(c.weld ? welded : std::vector<uint16_t>(), Items(adj.m_shared));
    }
}

TEST(MeshAdjacency, ReportsADirectedEdgeUsedTwice) {
    Mesh m{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 1, 2}};
    bool shared = true;
    Adjacency(m, 0.1f, &shared);
    EXPECT_FALSE(shared);
    // The second triangle runs 0 -> 3 over the same welded positions as 0 -> 1.
    m.indices = {0, 1, 2, 0, 3, 2};
    Adjacency(m, 0.1f, &shared);
    EXPECT_TRUE(shared);
}

TEST(MeshAdjacency, MalformedMeshesGiveNoAdjacencyAndNoReduction) {
    struct Case {
        const char* name;
        unsigned vertexSize, vertexCount;
        std::vector<uint16_t> indices;
    };
    const Case cases[] = {
        {"vertex smaller than a position", 8, 4, {0, 1, 2}},
        {"index count not whole triangles", sizeof(Vtx), 4, {0, 1, 2, 3}},
        {"no vertices", sizeof(Vtx), 0, {0, 1, 2}},
        {"no indices", sizeof(Vtx), 4, {}},
        {"an index equal to the vertex count", sizeof(Vtx), 4, {0, 1, 4}},
    };
    const Mesh quad = Grid(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        MeshAdjacency adj;
        ArrayAdd(&adj.m_shared, (uint16_t)7); // an earlier result is dropped
        EXPECT_FALSE(MeshBuildAdjacency(c.vertexSize, c.vertexCount, quad.vertices.data(), (unsigned)c.indices.size(),
                                        c.indices.data(), 0.1f, &adj));
        EXPECT_EQ(0u, adj.m_adjIndex.Count());
        EXPECT_EQ(0u, adj.m_adjPosition.Count());
        EXPECT_EQ(0u, adj.m_shared.Count());
        EXPECT_EQ(1u, g_logged.size());
        TArray<uint16_t> out;
        MeshReduceToCount(FVF_POSITION_UV, c.vertexCount, quad.vertices.data(), (unsigned)c.indices.size(),
                          c.indices.data(), 0, nullptr, &adj, 0, 0, 0, &out);
        MeshReduceToError(FVF_POSITION_UV, c.vertexCount, quad.vertices.data(), (unsigned)c.indices.size(),
                          c.indices.data(), 0, nullptr, &adj, 1e9f, 0, 0, &out);
        EXPECT_EQ(0u, out.Count());
    }
}

TEST(MeshReduce, RefusesAnAdjacencyOfAnotherMesh) {
    const Mesh big = Grid(3), small = Grid(1);
    MeshAdjacency adj = Adjacency(small);
    LogCapture log;
    TArray<uint16_t> out;
    MeshReduceToCount(FVF_POSITION_UV, (unsigned)big.vertices.size(), big.vertices.data(), (unsigned)big.indices.size(),
                      big.indices.data(), 0, nullptr, &adj, 0, 0, 0, &out);
    EXPECT_EQ(0u, out.Count());
    EXPECT_EQ(1u, g_logged.size());
}

// ---- reduction ----------------------------------------------------------------------

TEST(MeshReduce, TargetEqualToTheTriangleCountOutputsTheInputInOrder) {
    const Mesh m = Grid(6, Bumps);
    EXPECT_EQ(m.indices, ReduceToCount(m, m.Triangles()));
}

TEST(MeshReduce, ATargetAboveTheTriangleCountWrapsToUnlimitedCollapses) {
    // Kept as the format's expanders have always done it: the collapse count is
    // unsigned, so one triangle too many reduces as far as the queue goes.
    const Mesh m = Grid(6, Bumps);
    const std::vector<uint16_t> wrapped = ReduceToCount(m, m.Triangles() + 1);
    EXPECT_LT(wrapped.size(), ReduceToCount(m, m.Triangles() / 2).size());
}

TEST(MeshReduce, AMeshWithEveryVertexLockedComesBackUnchanged) {
    const Mesh m = Grid(5, Bumps);
    std::vector<uint16_t> all;
    for (unsigned i = 0; i < m.vertices.size(); ++i)
        all.push_back((uint16_t)i);
    EXPECT_EQ(m.indices, ReduceToCount(m, 0, all));
    EXPECT_EQ(m.indices, ReduceToError(m, HUGE_VALF, all));
}

TEST(MeshReduce, ALockedVertexNeverVanishesButItsUnlockedNeighbourDoes) {
    // A flat 2 x 2 grid: every border vertex locked, the centre (4) free. Every
    // edge at the centre costs +infinity one way and collapses the other way.
    const Mesh m = Grid(2);
    const std::vector<uint16_t> out = ReduceToCount(m, m.Triangles() - 2, BorderOf(2));
    EXPECT_EQ(3u * (m.Triangles() - 2), out.size());
    std::set<uint16_t> used(out.begin(), out.end());
    EXPECT_FALSE(used.count(4));
    for (uint16_t v : BorderOf(2))
        EXPECT_TRUE(used.count(v)) << v;
}

TEST(MeshReduce, AGridWithALockedBorderKeepsItsBorderAndNeverFlips) {
    const unsigned n = 10;
    const Mesh m = Grid(n, Bumps);
    const std::vector<uint16_t> border = BorderOf(n);
    struct Case {
        const char* name;
        std::vector<uint16_t> out;
        bool upright; // moderate reductions leave no face flipped or on edge
    };
    const Case cases[] = {
        {"half the triangles", ReduceToCount(m, m.Triangles() / 2, border, 100, 100), true},
        {"error 0.5", ReduceToError(m, 0.5f, border, 100, 100), true},
        {"error 2.0", ReduceToError(m, 2.0f, border, 100, 100), false},
        {"as far as it goes", ReduceToCount(m, 0, border, 100, 100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.out.empty());
        EXPECT_LT(c.out.size(), m.indices.size());
        std::set<uint16_t> used(c.out.begin(), c.out.end());
        for (uint16_t v : border)
            EXPECT_TRUE(used.count(v)) << v;
        for (size_t t = 0; c.upright && t < c.out.size(); t += 3)
            EXPECT_GT(FacingZ(m, &c.out[t]), 0.0f) << "triangle " << t / 3;
    }
}

TEST(MeshReduce, ByCountHalvesTheTrianglesOfAnOpenGrid) {
    const Mesh m = Grid(12, Bumps);
    const std::vector<uint16_t> out = ReduceToCount(m, m.Triangles() / 2, {}, 100, 100);
    // Each collapse removes two triangles inside and one at a border.
    EXPECT_LE(out.size() / 3, m.Triangles() - (m.Triangles() / 2) / 2);
    EXPECT_GE(out.size() / 3, m.Triangles() / 2);
}

TEST(MeshReduce, CollapseCheckRefusesFlipsDegenerateFacesAndShrunkTexture) {
    // A fan around vertex 0 in the plane z = 0, counter-clockwise from +z.
    struct Case {
        const char* name;
        std::vector<Vtx> vertices;
        std::vector<uint16_t> indices;
        unsigned vanishing, kept;
        bool passes;
    };
    const std::vector<Vtx> fan = {{0, 0, 0, 0.5f, 0.5f}, {1, 0, 0, 1, 0.5f}, {1, 1, 0, 1, 1},
                                  {-1, 1, 0, 0, 1},      {-1, -1, 0, 0, 0},  {1, -1, 0, 1, 0}};
    const std::vector<uint16_t> fanIndices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 1};
    // The same fan with the centre's uv pushed to a corner: moving it flattens uv.
    std::vector<Vtx> squashed = fan;
    squashed[1] = {1, 0, 0, 0.99f, 0.01f};
    // Vertex 6, in a triangle of its own, lies 0.0001 below the line of 2 and 3.
    std::vector<Vtx> sliver = fan;
    sliver.insert(sliver.end(), {{0, 0.9999f, 0, 0.5f, 0.5f}, {5, 5, 0}, {5, 6, 0}});
    std::vector<uint16_t> sliverIndices = fanIndices;
    sliverIndices.insert(sliverIndices.end(), {6, 7, 8});
    const Case cases[] = {
        {"onto a fan neighbour", fan, fanIndices, 0, 1, true},
        {"an outer vertex across the fan flips faces", fan, fanIndices, 1, 3, false},
        {"onto a vertex leaving a face shorter than 0.001", sliver, sliverIndices, 0, 6, false},
        {"onto a vertex leaving every face longer", sliver, sliverIndices, 0, 1, true},
        {"texture area below 60 %", squashed, fanIndices, 0, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.passes, MeshReduceProbeCollapse(FVF_POSITION_UV, (unsigned)c.vertices.size(), c.vertices.data(),
                                                    (unsigned)c.indices.size(), c.indices.data(), c.vanishing, c.kept));
    }
}

TEST(MeshReduce, SeamCopiesCollapseTogetherSoNoCrackOpens) {
    // Two uv charts side by side: the middle column exists twice, once per chart,
    // at the same positions with other texture coordinates.
    const unsigned n = 8, half = n / 2;
    Mesh m;
    std::map<std::pair<unsigned, unsigned>, uint16_t> left, right;
    for (unsigned y = 0; y <= n; ++y) {
        for (unsigned x = 0; x <= n; ++x) {
            const Vtx v{(float)x, (float)y, Bumps((float)x, (float)y), x * 0.05f, y * 0.05f};
            if (x <= half) {
                left[{x, y}] = (uint16_t)m.vertices.size();
                m.vertices.push_back(v);
            }
            if (x >= half) {
                right[{x, y}] = (uint16_t)m.vertices.size();
                m.vertices.push_back({v.x, v.y, v.z, 0.5f + x * 0.05f, y * 0.05f});
            }
        }
    }
    for (unsigned y = 0; y < n; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            auto& side = x < half ? left : right;
            const uint16_t a = side[{x, y}], b = side[{x + 1, y}], c = side[{x + 1, y + 1}], d = side[{x, y + 1}];
            m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
        }
    }
    auto positionKey = [&](uint16_t v) { return std::make_pair(m.vertices[v].x, m.vertices[v].y); };
    auto onOuterSide = [&](uint16_t a, uint16_t b) {
        const Vtx &p = m.vertices[a], &q = m.vertices[b];
        return (p.x == q.x && (p.x == 0 || p.x == n)) || (p.y == q.y && (p.y == 0 || p.y == n));
    };
    for (unsigned target : {m.Triangles() * 3 / 4, m.Triangles() / 2, m.Triangles() / 4}) {
        SCOPED_TRACE(target);
        const std::vector<uint16_t> out = ReduceToCount(m, target, {}, 100, 100);
        ASSERT_LT(out.size(), m.indices.size());
        // Every edge inside the surface, over positions, has its reverse: no hole.
        std::multiset<std::pair<std::pair<float, float>, std::pair<float, float>>> edges;
        for (size_t t = 0; t < out.size(); t += 3) {
            for (unsigned e = 0; e < 3; ++e)
                edges.insert({positionKey(out[t + e]), positionKey(out[t + (e + 1) % 3])});
        }
        for (size_t t = 0; t < out.size(); t += 3) {
            for (unsigned e = 0; e < 3; ++e) {
                const uint16_t a = out[t + e], b = out[t + (e + 1) % 3];
                if (onOuterSide(a, b))
                    continue;
                EXPECT_TRUE(edges.count({positionKey(b), positionKey(a)}))
                    << "open edge (" << m.vertices[a].x << "," << m.vertices[a].y << ")-(" << m.vertices[b].x << ","
                    << m.vertices[b].y << ")";
            }
        }
    }
}

TEST(MeshReduce, AWeldedCopyIsCheckedAgainstTheCopyItMovesOnto) {
    // Two uv charts in the plane z = 0.5, all faces towards +z. The free vertex A
    // (1) and its copy A' (6) share a position; the kept vertex K (0) has a copy
    // K' (5) 0.05 to its left, within the weld tolerance. Collapsing A onto K moves
    // A' onto K', its nearest copy by texture coordinates. The thin face (A', P, Q)
    // turns over when A' lands on K', although it would not on K itself: that
    // collapse must be penalised like any other flip, so a limit that admits the
    // plain cost (about 0.11) but not the penalised one keeps the mesh as it is.
    const float o = 0.5f; // keeps each welded pair inside one bucket
    Mesh m;
    m.vertices = {
        {o + 0.0f, o + 0.0f, o, 0.0f, 0.0f},      // 0 K
        {o + 1.0f, o + 0.0f, o, 0.1f, 0.0f},      // 1 A
        {o + 1.0f, o + 1.0f, o, 0.0f, 5.0f},      // 2 R
        {o + 1.0f, o - 1.0f, o, 0.0f, -5.0f},     // 3 S
        {o + 2.0f, o + 0.0f, o, 5.0f, 0.0f},      // 4 T
        {o - 0.05f, o + 0.0f, o, 0.3f, 0.0f},     // 5 K'
        {o + 1.0f, o + 0.0f, o, 0.25f, 0.0f},     // 6 A'
        {o - 0.025f, o + 1.0f, o, 0.275f, 1.0f},  // 7 P
        {o - 0.025f, o - 1.0f, o, 0.275f, -1.0f}, // 8 Q
    };
    m.indices = {0, 1, 2, 0, 3, 1, 1, 4, 2, 6, 7, 8, 5, 8, 7};
    const std::vector<uint16_t> locks = {0, 2, 3, 4, 5, 7, 8};
    const std::vector<uint16_t> groups = Items(Adjacency(m).m_shared);
    ASSERT_EQ((std::vector<uint16_t>{2, 5, 0, 2, 6, 1}), groups) << "the fixture's welded pairs";
    for (size_t t = 0; t < m.indices.size(); t += 3)
        ASSERT_GT(FacingZ(m, &m.indices[t]), 0.0f);

    const std::vector<uint16_t> out = ReduceToError(m, 0.3f, locks);
    for (size_t t = 0; t < out.size(); t += 3)
        EXPECT_GT(FacingZ(m, &out[t]), 0.0f) << "triangle " << t / 3;
}

TEST(MeshReduce, AWeldedCopyThatSharesAnEdgeWithACopyOfTheKeptVertexLandsAlongThatEdge) {
    // Chart 1 holds A (1) and K (0); chart 2 their copies A' (6) and K' (5), K' 0.05
    // left of K. With the edge (A', K') present, collapsing A onto K collapses that
    // twin edge too, so A' lands on K' whatever its texture coordinates say, and its
    // thin face (A', Q, P) turns over there although it would not on K.
    const float o = 0.5f; // keeps each welded pair inside one bucket
    auto fixture = [o](bool twinEdge, float uA) {
        Mesh m;
        m.vertices = {
            {o + 0.0f, o + 0.0f, o, 0.0f, 0.0f},     // 0 K
            {o + 1.0f, o + 0.0f, o, 0.1f, 0.0f},     // 1 A
            {o + 1.0f, o + 1.0f, o, 0.0f, 5.0f},     // 2
            {o + 1.0f, o - 1.0f, o, 0.0f, -5.0f},    // 3
            {o + 2.0f, o + 0.0f, o, 5.0f, 0.0f},     // 4
            {o - 0.05f, o + 0.0f, o, 0.3f, 0.0f},    // 5 K'
            {o + 1.0f, o + 0.0f, o, uA, 0.0f},       // 6 A'
            {o - 0.025f, o + 1.0f, o, 0.275f, 1.0f}, // 7 P
            {o - 0.025f, o + 2.0f, o, 0.275f, 2.0f}, // 8 Q
        };
        m.indices = {0, 1, 2, 0, 3, 1, 1, 4, 2, 6, 8, 7};
        if (twinEdge)
            m.indices.insert(m.indices.end(), {5, 6, 7});
        return m;
    };
    const struct {
        const char* name;
        bool twinEdge;
        float uA; // A''s u: 0.05 is nearer K's 0, 0.28 nearer K''s 0.3
        unsigned lands;
    } cases[] = {
        {"along its twin edge onto K', though K is nearer in uv", true, 0.05f, 5},
        {"without a twin edge onto the copy nearest in uv, K", false, 0.05f, 0},
        {"without a twin edge onto the copy nearest in uv, K'", false, 0.28f, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh m = fixture(c.twinEdge, c.uA);
        ASSERT_EQ((std::vector<uint16_t>{2, 5, 0, 2, 6, 1}), Items(Adjacency(m).m_shared)) << "the welded pairs";
        for (size_t t = 0; t < m.indices.size(); t += 3)
            ASSERT_GT(FacingZ(m, &m.indices[t]), 0.0f);
        EXPECT_EQ(c.lands, MeshReduceProbeCopyTarget(FVF_POSITION_UV, (unsigned)m.vertices.size(), m.vertices.data(),
                                                     (unsigned)m.indices.size(), m.indices.data(), 6, 0));
    }
    // Where A' lands decides the check: on K' its thin face turns over, on K it does not.
    const Mesh m = fixture(true, 0.05f);
    auto fits = [&m](unsigned onto) {
        return MeshReduceProbeCollapse(FVF_POSITION_UV, (unsigned)m.vertices.size(), m.vertices.data(),
                                       (unsigned)m.indices.size(), m.indices.data(), 6, onto);
    };
    EXPECT_FALSE(fits(5));
    EXPECT_TRUE(fits(0));
    const std::vector<uint16_t> out = ReduceToError(m, 0.3f, {0, 2, 3, 4, 5, 7, 8});
    for (size_t t = 0; t < out.size(); t += 3)
        EXPECT_GT(FacingZ(m, &out[t]), 0.0f) << "triangle " << t / 3;
}

TEST(MeshReduce, ByErrorKeepsAFlatGridAtZeroAndReducesItAboveZero) {
    // Without texture coordinates every inner collapse of a flat grid costs 0.
    const Mesh m = Grid(6);
    const uint32_t positionOnly = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE; // 20 bytes, no uv
    ASSERT_EQ(sizeof(Vtx), GrFvfGetVertexSize(positionOnly));
    EXPECT_EQ(m.indices, ReduceToError(m, 0.0f, {}, 100, 100, positionOnly));
    EXPECT_LT(ReduceToError(m, 1e-3f, {}, 100, 100, positionOnly).size(), m.indices.size());
}

namespace {

Mesh Sphere(unsigned rings, unsigned segments) {
    return MeshUvSphere<Mesh>(rings, segments);
}

// A sphere triangle's normal dotted with its centre (negative when the triangle faces
// the sphere's centre), and its area.
float Outward(const Mesh& m, const uint16_t* t, double* area = nullptr) {
    const Vtx &a = m.vertices[t[0]], &b = m.vertices[t[1]], &c = m.vertices[t[2]];
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    if (area)
        *area = std::sqrt((double)nx * nx + (double)ny * ny + (double)nz * nz) / 2;
    return nx * (a.x + b.x + c.x) + ny * (a.y + b.y + c.y) + nz * (a.z + b.z + c.z);
}

} // namespace

TEST(MeshReduce, AClosedSphereWithSeamAndPolesReducesWithoutTurningAFace) {
    const Mesh m = Sphere(30, 40);
    // Error 2.0 takes this small sphere down so far that the penalty alone (collapses
    // are made dearer, never refused) no longer keeps every face upright.
    const std::vector<std::vector<uint16_t>> outputs = {
        ReduceToCount(m, m.Triangles() / 2, {}, 100, 100),
        ReduceToError(m, 0.5f, {}, 100, 100),
    };
    for (const std::vector<uint16_t>& out : outputs) {
        SCOPED_TRACE(&out - outputs.data());
        EXPECT_GE(out.size() / 3, m.Triangles() / 10);
        EXPECT_LT(out.size(), m.indices.size());
        // No triangle turns its face toward the centre (the pole rows' triangles have
        // no area and may come out a rounding error either way).
        for (size_t t = 0; t < out.size(); t += 3)
            EXPECT_GE(Outward(m, &out[t]), -1e-3f) << t / 3;
    }
}

namespace {

// Draws triangle lists over the sphere's vertices side by side, one panel each,
// seen from above the seam at an angle, with an 8 x 8 checker on the texture
// coordinates and the depth buffer on, so every hole and stretched chart shows.
void DrawSpherePanels(D3dScene& scene, const Mesh& m, const std::vector<std::vector<uint16_t>>& lists, UINT panel) {
    struct TexVertex {
        float x, y, z, rhw, u, v;
    };
    std::vector<uint32_t> checker(64 * 64);
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 64; ++x)
            checker[y * 64 + x] = ((x / 8 + y / 8) & 1) ? 0xFFE8C060u : 0xFF3050A0u;
    scene.Clear(0xFF202020u);
    scene.State(D3DRS_ZENABLE, 1);
    scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
    scene.Device()->SetTexture(0, scene.Texture(64, 64, checker));
    scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    scene.Device()->SetFVF(D3DFVF_XYZRHW | 1 << D3DFVF_TEXCOUNT_SHIFT);
    // A turn of 50 degrees about x, then 30 about z, shows a pole, the seam and the
    // locked equator at once.
    const float cx = std::cos(0.8726646f), sx = std::sin(0.8726646f), cz = std::cos(0.5235988f),
                sz = std::sin(0.5235988f);
    const float scale = 0.45f * (float)panel / 20;
    for (size_t p = 0; p < lists.size(); ++p) {
        std::vector<TexVertex> tris;
        for (uint16_t i : lists[p]) {
            const Vtx& v = m.vertices[i];
            const float x1 = v.x * cz - v.y * sz, y1 = v.x * sz + v.y * cz;
            const float y2 = y1 * cx - v.z * sx, z2 = y1 * sx + v.z * cx;
            tris.push_back({(float)panel * ((float)p + 0.5f) + x1 * scale, (float)panel * 0.5f - z2 * scale,
                            0.5f + y2 / 50, 1.0f, v.u, v.v});
        }
        ASSERT_EQ(scene.Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)(tris.size() / 3), tris.data(),
                                                  sizeof(TexVertex)),
                  D3D_OK)
            << scene.LastLine();
    }
    scene.Device()->SetTexture(0, nullptr);
}

} // namespace

TEST(MeshReduce, ASphereOfTwentyThousandTrianglesReducesToLevelsThatLookRight) {
    // 100 rings of 100 segments: a seam column of copies, poles of copies, and the
    // equator ring locked. Levels by error 0.5 and 2.0 and by half the count, drawn
    // side by side in that order.
    const Mesh m = Sphere(100, 100);
    ASSERT_EQ(m.Triangles(), 20000u);
    std::vector<uint16_t> ring;
    for (unsigned s = 0; s <= 100; ++s)
        ring.push_back((uint16_t)(50 * 101 + s));
    const std::vector<std::vector<uint16_t>> levels = {
        ReduceToError(m, 0.5f, ring, 100, 100),
        ReduceToError(m, 2.0f, ring, 100, 100),
        ReduceToCount(m, m.Triangles() / 2, ring, 100, 100),
    };
    for (const std::vector<uint16_t>& out : levels) {
        SCOPED_TRACE(&out - levels.data());
        EXPECT_LT(out.size(), m.indices.size());
        const std::set<uint16_t> used(out.begin(), out.end());
        for (uint16_t v : ring)
            EXPECT_TRUE(used.count(v)) << "locked vertex " << v;
        double turned = 0, total = 0;
        for (size_t t = 0; t < out.size(); t += 3) {
            double area = 0;
            if (Outward(m, &out[t], &area) < 0)
                turned += area;
            total += area;
        }
        // A collapse that turns a face is made dearer, never refused, so a fine mesh
        // keeps a few turned slivers; they must stay a trace of the surface.
        EXPECT_LT(turned, 0.01 * total);
    }
    const UINT panel = 160;
    D3dScene scene(3 * panel, panel);
    DrawSpherePanels(scene, m, levels, panel);
    EXPECT_EQ("", scene.CompareGolden("Tests/Engine/Services/MeshReduce/Golden/SphereLevels.png"));
}

} // namespace MeshReduceTestLocal
