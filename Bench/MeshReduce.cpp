// Mesh reduction and adjacency beside meshoptimizer and OpenMesh's quadric decimater
// (each when installed): a UV sphere with a texture
// seam, a grid with a locked border, and a welded "character" (a sphere with every
// seam vertex doubled) reduced to errors 0.5 and 2.0 and to half the triangles;
// adjacency of a large grid beside meshopt_generateVertexRemap. Each reduction
// reports its output triangles and the sampled one-sided Hausdorff distance from the
// input's vertices to the output surface. Reported, nothing asserted.
#include "BenchRatio.h"

#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"
#include "Tests/Fixtures/MeshShapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#ifdef QV_BENCH_MESHOPT
#include <meshoptimizer.h>
#endif
#ifdef QV_BENCH_OPENMESH
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Decimater/DecimaterT.hh>
#include <OpenMesh/Tools/Decimater/ModQuadricT.hh>
#endif

namespace {

// Times adjacency building and mesh reduction on three generated meshes and measures how far the
// reduced surface strays from the input. Input builds the meshes once; a reduction benchmark picks
// one by its first argument and a stopping rule by its second. The results are brought to 16-bit
// triangle lists that index the input's own vertices, so Hausdorff can compare both surfaces
// without a second vertex array. A vertex is position, then texture coordinates, as FVF states,
// and sizeof(Vtx) is passed as the stride. main runs the benchmarks between engine startup and
// shutdown, then prints ratios from the collected results.
struct Vtx {
    float x, y, z, u, v;
};
// Indices are 16-bit, so a mesh can address at most 65536 vertices. locks holds vertex numbers and
// is empty when nothing is locked.
struct Mesh {
    std::vector<Vtx> vertices;
    std::vector<uint16_t> indices;
    std::vector<uint16_t> locks;
};
constexpr uint32_t FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

Mesh Sphere(unsigned rings, unsigned segments) {
    return MeshUvSphere<Mesh>(rings, segments);
}

// Vertices are stored row by row, so (x, y) has the number y * (n + 1) + x. n must be 1 to 255:
// zero would divide by zero in the texture coordinates, and 256 would need 66049 vertices, more
// than 16 bits can number.
Mesh Grid(unsigned n, bool lockBorder) {
    Mesh m;
    for (unsigned y = 0; y <= n; ++y) {
        for (unsigned x = 0; x <= n; ++x) {
            m.vertices.push_back(
                {(float)x, (float)y, 0.2f * std::sin(x * 0.3f) * std::cos(y * 0.2f), (float)x / n, (float)y / n});
            if (lockBorder && (x == 0 || y == 0 || x == n || y == n))
                m.locks.push_back((uint16_t)(y * (n + 1) + x));
        }
    }
    for (unsigned y = 0; y < n; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            // With n = 100, cell (2, 1) gives a = 103, b = 104, c = 205 and d = 204, so its
            // triangles are 103, 104, 205 and 103, 205, 204.
            const uint16_t a = (uint16_t)(y * (n + 1) + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + n + 2),
                           d = (uint16_t)(a + n + 1);
            m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
        }
    }
    return m;
}

// A "character": a sphere cut into four uv charts, each chart's border doubled.
Mesh Character() {
    Mesh m = Sphere(60, 80);
    std::vector<Vtx> vertices = m.vertices;
    for (uint16_t& i : m.indices) {
        // The 81 assumes rows of 80 segments plus a closing vertex, so it must change with the
        // Sphere call above. The remainder is the column.
        const unsigned s = i % 81;
        // Columns 0, 20, 40, 60 and 80 are chart borders. Of six consecutive indices only the
        // first three, one triangle, move to copies; the other triangle keeps the original
        // vertices. Copies are made per corner, so corners sharing a vertex get separate ones.
        if (s % 20 == 0 && (&i - m.indices.data()) % 6 < 3) {
            Vtx copy = vertices[i];
            copy.u += 0.5f;
            vertices.push_back(copy);
            i = (uint16_t)(vertices.size() - 1);
        }
    }
    m.vertices = vertices;
    return m;
}

// For a = (0, 0, 0), b = (2, 0, 0), c = (0, 2, 0) and p = (0.5, 0.5, 3), n is (0, 0, 4), nn is 16
// and t is 12 / 16 = 0.75. The projection q lies inside, so the result is 0.75 * 4 = 3. For p =
// (4, 0, 0) side b-c rejects q, and the nearest side gives 2.
float PointTriangle(const Vtx& p, const Vtx& a, const Vtx& b, const Vtx& c) {
    // Distance to the triangle: inside the prism, the plane distance; else the nearest side.
    auto sub = [](const Vtx& x, const Vtx& y) { return std::array<float, 3>{x.x - y.x, x.y - y.y, x.z - y.z}; };
    auto dot = [](const std::array<float, 3>& x, const std::array<float, 3>& y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    auto segment = [&](const Vtx& s, const Vtx& e) {
        const auto d = sub(e, s), w = sub(p, s);
        const float len = dot(d, d);
        // Clamping keeps the nearest point between the ends. A side of zero length would divide by
        // zero, so it is measured to its start point.
        const float t = len > 0 ? std::clamp(dot(w, d) / len, 0.0f, 1.0f) : 0.0f;
        const std::array<float, 3> q{w[0] - t * d[0], w[1] - t * d[1], w[2] - t * d[2]};
        return std::sqrt(dot(q, q));
    };
    const auto ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const std::array<float, 3> n{ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                                 ab[0] * ac[1] - ab[1] * ac[0]};
    const float nn = dot(n, n);
    // A triangle without area has no normal to project along, so only its sides are measured.
    if (nn > 0) {
        const float t = dot(ap, n) / nn;
        const Vtx q{p.x - t * n[0], p.y - t * n[1], p.z - t * n[2], 0, 0};
        auto side = [&](const Vtx& s, const Vtx& e) {
            const auto se = sub(e, s), sq = sub(q, s);
            const std::array<float, 3> x{se[1] * sq[2] - se[2] * sq[1], se[2] * sq[0] - se[0] * sq[2],
                                         se[0] * sq[1] - se[1] * sq[0]};
            // n follows the same a, b, c order as the sides, so either winding works, and a point
            // exactly on a side counts as inside.
            return dot(x, n) >= 0;
        };
        if (side(a, b) && side(b, c) && side(c, a))
            return std::fabs(t) * std::sqrt(nn);
    }
    return std::min({segment(a, b), segment(b, c), segment(c, a)});
}

// The largest distance of sampled input vertices to the output surface.
double Hausdorff(const Mesh& m, const std::vector<uint16_t>& out) {
    double worst = 0;
    // Sampling limits the cost, since a sample is measured against the whole output: 10201 grid
    // vertices give a step of 51. Below 200 vertices the division yields 0, which would never
    // advance, hence the minimum of 1.
    const size_t step = std::max<size_t>(1, m.vertices.size() / 200);
    for (size_t v = 0; v < m.vertices.size(); v += step) {
        // If the output is empty nothing lowers this, and the result is infinity.
        float best = HUGE_VALF;
        for (size_t t = 0; t + 2 < out.size(); t += 3)
            best = std::min(
                best, PointTriangle(m.vertices[v], m.vertices[out[t]], m.vertices[out[t + 1]], m.vertices[out[t + 2]]));
        worst = std::max(worst, (double)best);
    }
    return worst;
}

// The first call builds all three meshes, and they live until the program ends. The benchmarks
// call this before their loops, so building is not timed. which must be 0 to 2, in the order of
// NAMES.
const Mesh& Input(int which) {
    static const Mesh meshes[] = {Sphere(100, 100), Grid(100, true), Character()};
    return meshes[which];
}
const char* const NAMES[] = {"sphere", "grid", "character"};

// mode 0: error 0.5, 1: error 2.0, 2: half the triangles.
void BM_Ours(benchmark::State& state) {
    const Mesh& m = Input((int)state.range(0));
    const int mode = (int)state.range(1);
    std::vector<uint16_t> result;
    for (auto _ : state) {
        // Adjacency is rebuilt each round, so its cost is part of the reported time.
        MeshAdjacency adj;
        MeshBuildAdjacency(sizeof(Vtx), (unsigned)m.vertices.size(), m.vertices.data(), (unsigned)m.indices.size(),
                           m.indices.data(), 0.1f, &adj);
        TArray<uint16_t> out;
        // A sixth of the index count is half the triangles: the grid's 60000 indices are 20000
        // triangles, and the target is 10000.
        if (mode == 2)
            MeshReduceToCount(FVF, (unsigned)m.vertices.size(), m.vertices.data(), (unsigned)m.indices.size(),
                              m.indices.data(), (unsigned)m.locks.size(), m.locks.data(), &adj,
                              (unsigned)m.indices.size() / 6, 100, 100, &out);
        else
            MeshReduceToError(FVF, (unsigned)m.vertices.size(), m.vertices.data(), (unsigned)m.indices.size(),
                              m.indices.data(), (unsigned)m.locks.size(), m.locks.data(), &adj, mode ? 2.0f : 0.5f, 100,
                              100, &out);
        result.assign(out.begin(), out.end());
    }
    state.SetLabel(NAMES[state.range(0)]);
    state.counters["triangles"] = (double)result.size() / 3;
    state.counters["hausdorff"] = Hausdorff(m, result);
}
// The first argument is the mesh, the second the mode. Runs get names such as BM_Ours/0/2, which
// main uses for its ratios.
BENCHMARK(BM_Ours)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

#ifdef QV_BENCH_MESHOPT
// meshoptimizer takes a relative error, not ours: half the triangles is the like-for-like case;
// the error cases run at 1 % and 5 % of the mesh extent.
void BM_Meshopt(benchmark::State& state) {
    const Mesh& m = Input((int)state.range(0));
    const int mode = (int)state.range(1);
    std::vector<unsigned> in(m.indices.begin(), m.indices.end()), out(in.size());
    size_t count = 0;
    for (auto _ : state) {
        // This target counts indices, so half of them is half the triangles. Zero leaves the error
        // as the only limit, while the wide error of 1.0 in mode 2 lets the count decide.
        const size_t target = mode == 2 ? in.size() / 2 : 0;
        const float error = mode == 0 ? 0.01f : mode == 1 ? 0.05f : 1.0f;
        count = meshopt_simplify(out.data(), in.data(), in.size(), &m.vertices[0].x, m.vertices.size(), sizeof(Vtx),
                                 target, error, 0, nullptr);
    }
    // Only the first count entries are output. They number input vertices that came from 16-bit
    // values, so narrowing loses nothing.
    std::vector<uint16_t> result(out.begin(), out.begin() + (ptrdiff_t)count);
    state.SetLabel(NAMES[state.range(0)]);
    state.counters["triangles"] = (double)count / 3;
    state.counters["hausdorff"] = Hausdorff(m, result);
}
BENCHMARK(BM_Meshopt)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
#endif

#ifdef QV_BENCH_OPENMESH
// OpenMesh's quadric decimater measures squared distances: the error cases stop at
// 0.5 and 2.0 units; half the triangles is the like-for-like case. Locked vertices
// stay, as ours do. The mesh is built anew each round, since decimation consumes it.
void BM_OpenMesh(benchmark::State& state) {
    using TriMesh = OpenMesh::TriMesh_ArrayKernelT<>;
    const Mesh& m = Input((int)state.range(0));
    const int mode = (int)state.range(1);
    std::vector<uint16_t> result;
    for (auto _ : state) {
        TriMesh mesh;
        // Locks and deletions are kept in status flags, which must be requested before anything
        // sets or reads them.
        mesh.request_vertex_status();
        mesh.request_edge_status();
        mesh.request_face_status();
        std::vector<TriMesh::VertexHandle> handles;
        handles.reserve(m.vertices.size());
        for (const Vtx& v : m.vertices)
            handles.push_back(mesh.add_vertex(TriMesh::Point(v.x, v.y, v.z)));
        for (size_t t = 0; t + 2 < m.indices.size(); t += 3)
            mesh.add_face(handles[m.indices[t]], handles[m.indices[t + 1]], handles[m.indices[t + 2]]);
        for (uint16_t v : m.locks)
            mesh.status(handles[v]).set_locked(true);
        OpenMesh::Decimater::DecimaterT<TriMesh> decimater(mesh);
        OpenMesh::Decimater::ModQuadricT<TriMesh>::Handle quadric;
        decimater.add(quadric);
        if (mode != 2) {
            const double limit = mode ? 2.0 : 0.5;
            // The limit is squared to match the module's measure, so 2.0 becomes 4.0. Passing
            // false keeps the module non-binary, so it still ranks collapses by error instead of
            // only allowing or refusing them.
            decimater.module(quadric).set_max_err(limit * limit, false);
        }
        decimater.initialize();
        if (mode == 2)
            decimater.decimate_to_faces(0, m.indices.size() / 6);
        else
            decimater.decimate();
        // Without garbage collection the handles keep the input's vertex numbers.
        result.clear();
        for (TriMesh::FaceHandle f : mesh.faces()) {
            // Decimation only flags removed faces, and mesh.faces() still visits them.
            if (mesh.status(f).deleted())
                continue;
            for (TriMesh::VertexHandle v : mesh.fv_range(f))
                result.push_back((uint16_t)v.idx());
        }
    }
    state.SetLabel(NAMES[state.range(0)]);
    state.counters["triangles"] = (double)result.size() / 3;
    state.counters["hausdorff"] = Hausdorff(m, result);
}
BENCHMARK(BM_OpenMesh)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
#endif

// 16-bit indices reach 65536 vertices: a 255 x 255 grid, about 130,000 triangles.
void BM_AdjacencyOurs(benchmark::State& state) {
    const Mesh m = Grid(255, false);
    for (auto _ : state) {
        MeshAdjacency adj;
        benchmark::DoNotOptimize(MeshBuildAdjacency(sizeof(Vtx), (unsigned)m.vertices.size(), m.vertices.data(),
                                                    (unsigned)m.indices.size(), m.indices.data(), 0.1f, &adj));
    }
}
BENCHMARK(BM_AdjacencyOurs)->Unit(benchmark::kMillisecond);

#ifdef QV_BENCH_MESHOPT
void BM_AdjacencyMeshopt(benchmark::State& state) {
    const Mesh m = Grid(255, false);
    // remap needs one entry per vertex. Whole vertices are compared, u and v included, and no two
    // grid vertices are equal, so none merge.
    std::vector<unsigned> in(m.indices.begin(), m.indices.end()), remap(m.vertices.size());
    std::vector<Vtx> positions = m.vertices;
    for (auto _ : state)
        benchmark::DoNotOptimize(meshopt_generateVertexRemap(remap.data(), in.data(), in.size(), positions.data(),
                                                             positions.size(), sizeof(Vtx)));
}
BENCHMARK(BM_AdjacencyMeshopt)->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef QV_BENCH_MESHOPT
    // Ratios need finished runs, so they come after RunSpecifiedBenchmarks.
    reporter.PrintRatio("sphere to half / meshopt_simplify", "BM_Ours/0/2", "BM_Meshopt/0/2");
    reporter.PrintRatio("adjacency / meshopt_generateVertexRemap", "BM_AdjacencyOurs", "BM_AdjacencyMeshopt");
#endif
#ifdef QV_BENCH_OPENMESH
    reporter.PrintRatio("sphere to half / OpenMesh quadric decimater", "BM_Ours/0/2", "BM_OpenMesh/0/2");
    reporter.PrintRatio("grid to half / OpenMesh quadric decimater", "BM_Ours/1/2", "BM_OpenMesh/1/2");
#endif
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}
