// Expansion of delivered model files: 200 writer-made files (2,000 to 20,000 vertices
// in one to eight geosets, 60-bone skeletons with 20 sequences) expanded chunk by
// chunk, in megabytes of compressed input per second. Decoding runs over all 200; the
// split between decoding and mesh reduction is measured on every twentieth file (ten
// files across the whole size range), once without reduced levels and once with
// them, since reducing all 200 twice takes minutes in the sanitizer build. Beside it,
// as a decoding yardstick of a different codec, meshoptimizer's vertex and index
// buffer decoders on the same vertices and indices. Reported, nothing asserted.
#include "BenchRatio.h"

#include "Base/Rtl/Startup.h"
#include "Engine/Model/MdlDecompLocal.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include <cmath>
#include <string>
#include <vector>

#ifdef QV_BENCH_MESHOPT
#include <meshoptimizer.h>
#endif

namespace {

// Measures how fast packed geometry and skeleton files are expanded. File derives a model
// description from its number alone, so the input is the same in each run; TheCorpus packs the
// descriptions into memory once, on first use, and the benchmarks then only read them. BM_Geometry
// and BM_Skeleton pass the packed bytes to the engine's expansion functions and report throughput
// by packed size. BM_MeshoptDecode does the same with buffers it encodes itself from the first
// file's mesh.
constexpr unsigned kFiles = 200;
// This selects files 0, 20, up to 180. With File's 1 + k % 8 those have one or five geosets in
// turn, so another step also changes the mix of geoset counts.
constexpr unsigned kSampleStep = 20; // every twentieth file for the reduction split

// The two sample lists hold the same models in the same order. sampleBytes counts only the list
// without reduction factors and serves both sample modes.
struct Corpus {
    std::vector<std::string> geometry;  // without reduction factors
    std::vector<std::string> sample[2]; // the sample: without, with reduction factors
    std::vector<std::string> skeletons;
    size_t geometryBytes = 0, sampleBytes = 0, skeletonBytes = 0;
    // The same vertices for the yardstick: position, normal, one texture set.
    std::vector<float> vertices; // 8 floats each
    std::vector<unsigned> indices;
};

MdlDescGeoset Grid(unsigned side, float phase) {
    MdlDescGeoset g;
    std::vector<MdlDescTexCoord> set;
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) {
            const float z = 2.0f * std::sin(x * 0.21f + phase) * std::cos(y * 0.17f);
            // The remainder applies to 300 * y, not to the sum, so the second value runs from
            // 16383 to 23382: y = 30 gives 16383 + 2000 = 18383.
            g.vertices.push_back({{(float)x, (float)y, z},
                                  {(uint16_t)(32767 + 900 * std::sin(x * 0.3f)), (uint16_t)(16383 + 300 * y % 7000)},
                                  {},
                                  {}});
            // A coordinate is a whole part plus a 16-bit fraction that wraps on purpose. For x =
            // 17 the whole part is 1 and 17 * 4099 = 69683 wraps to 4147, so u is about 1.063.
            set.push_back({(int16_t)(x / 16), (int16_t)(y / 16), (uint16_t)(x * 4099), (uint16_t)(y * 2053)});
        }
    g.texSets = {set};
    for (unsigned y = 0; y + 1 < side; ++y)
        for (unsigned x = 0; x + 1 < side; ++x) {
            // With side = 45, cell (2, 1) gives a = 47, b = 48, c = 92 and d = 93, so the
            // triangles are 47, 92, 48 and 48, 92, 93.
            const uint16_t a = (uint16_t)(y * side + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + side),
                           d = (uint16_t)(c + 1);
            g.levels[0].insert(g.levels[0].end(), {a, c, b, b, c, d});
        }
    // One group covers the whole geoset and uses a single bone, number 0. The run length is
    // 16-bit, hence the cap; File's largest side is 142, or 20164 vertices, which stays below it.
    g.groupRuns = {(uint16_t)std::min<unsigned>(side * side, 65535)};
    g.groupBones = {1};
    g.boneTable = {0};
    return g;
}

MdlDesc File(unsigned k) {
    MdlDesc d;
    // The remainder spreads sizes over 2000 to 20000. File 1 gets 9919 vertices in 2 geosets; the
    // root of 4959.5 is cut to 70 and raised to 71, so it really holds 2 * 5041 = 10082.
    const unsigned vertices = 2000 + (k * 7919) % 18001;
    const unsigned geosets = 1 + k % 8;
    const unsigned side = (unsigned)std::sqrt((double)vertices / geosets) + 1;
    for (unsigned g = 0; g < geosets; ++g)
        d.geometry.geosets.push_back(Grid(side, (float)(k + g)));
    MdlDescSkeleton& s = d.skeleton;
    s.rootDepth = 4;
    for (unsigned b = 0; b < 60; ++b) {
        MdlDescBone bone;
        for (uint32_t t = 0; t < 12; ++t) {
            // Adding b shifts the key times from bone to bone, so no two bones share the same set
            // of times. The last key is at 55059, before the second sequence starts at 60000.
            const uint32_t time = t * 5000 + b;
            bone.positions.push_back({time, {(float)b, (float)t, 0}});
            bone.rotations.push_back(
                {time, {(uint16_t)(t * 3001 + b), (uint16_t)(32767 + t * 97), (uint16_t)(b * 1000 + t)}});
        }
        bone.scales.push_back({0, {1, 1, 1}});
        s.bones.push_back(bone);
    }
    for (uint32_t q = 0; q < 20; ++q)
        s.sequences.push_back(MdlPackedSequence{100 + q, q * 60000, q * 60000 + 55000, 0, 0, 1.0f, 0});
    return d;
}

const Corpus& TheCorpus() {
    static Corpus c = [] {
        Corpus out;
        for (unsigned k = 0; k < kFiles; ++k) {
            MdlDesc d = File(k);
            out.geometry.push_back(MdlWriteGeometryPacked(d));
            out.geometryBytes += out.geometry.back().size();
            if (k % kSampleStep == 0) {
                out.sample[0].push_back(out.geometry.back());
                out.sampleBytes += out.geometry.back().size();
                // The plain version is already packed and stored by now, so setting the factors
                // here affects only the second copy.
                d.geometry.header.lodError1 = 0.5f;
                d.geometry.header.lodError2 = 2.0f;
                out.sample[1].push_back(MdlWriteGeometryPacked(d));
            }
            out.skeletons.push_back(MdlWriteSkeletonPacked(d));
            out.skeletonBytes += out.skeletons.back().size();
            // Only the first file feeds the yardstick: one geoset of 45 * 45 = 2025 vertices.
            if (k == 0) {
                for (const MdlDescGeoset& g : d.geometry.geosets) {
                    // Geoset indices start at 0, so they are shifted by the vertices already
                    // stored, at 8 floats each.
                    const unsigned base = (unsigned)(out.vertices.size() / 8);
                    for (size_t i = 0; i < g.vertices.size(); ++i) {
                        float n[3];
                        ModelDecodePackedNormal(g.vertices[i].normal[0], g.vertices[i].normal[1], n);
                        const auto& t = g.texSets[0][i];
                        out.vertices.insert(out.vertices.end(),
                                            {g.vertices[i].pos[0], g.vertices[i].pos[1], g.vertices[i].pos[2], n[0],
                                             n[1], n[2], (float)t.u + t.uFrac / 65535.0f,
                                             (float)t.v + t.vFrac / 65535.0f});
                    }
                    for (uint16_t i : g.levels[0])
                        out.indices.push_back(base + i);
                }
            }
        }
        return out;
    }();
    return c;
}

// 0: decoding, all files; 1: decoding, the sample; 2: decoding and reduction, the sample.
void BM_Geometry(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    const int mode = (int)state.range(0);
    // Modes 1 and 2 map to sample[0] and sample[1].
    const std::vector<std::string>& files = mode == 0 ? c.geometry : c.sample[mode - 1];
    for (auto _ : state) {
        for (const std::string& f : files) {
            MdlOut out;
            uint32_t flags = 0;
            benchmark::DoNotOptimize(ModelBloatGeometry((const uint8_t*)f.data(), (uint32_t)f.size(), &out, &flags));
        }
    }
    // Modes 1 and 2 are divided by the same byte count, so their rates differ only by time.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(mode == 0 ? c.geometryBytes : c.sampleBytes));
    static const char* const s_labels[] = {"decoding, 200 files", "decoding, sample", "decoding and reduction, sample"};
    state.SetLabel(s_labels[mode]);
}
BENCHMARK(BM_Geometry)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Skeleton(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    for (auto _ : state) {
        for (const std::string& f : c.skeletons) {
            MdlOut out;
            MdlSkelBloat result;
            benchmark::DoNotOptimize(ModelBloatSkeleton(u"\x01\x02\x03", nullptr, (const uint8_t*)f.data(),
                                                        (uint32_t)f.size(), &out, &result));
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.skeletonBytes);
}
BENCHMARK(BM_Skeleton)->Unit(benchmark::kMillisecond);

#ifdef QV_BENCH_MESHOPT
void BM_MeshoptDecode(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    const size_t count = c.vertices.size() / 8;
    // The buffer starts at the worst-case size and is cut to the length the encoder returns, since
    // the decoder needs the exact length. 32 is the vertex size, 8 floats of 4 bytes. Encoding
    // stays outside the timed loop.
    std::vector<unsigned char> vb(meshopt_encodeVertexBufferBound(count, 32));
    vb.resize(meshopt_encodeVertexBuffer(vb.data(), vb.size(), c.vertices.data(), count, 32));
    std::vector<unsigned char> ib(meshopt_encodeIndexBufferBound(c.indices.size(), count));
    ib.resize(meshopt_encodeIndexBuffer(ib.data(), ib.size(), c.indices.data(), c.indices.size()));
    std::vector<float> vertices(c.vertices.size());
    std::vector<unsigned> indices(c.indices.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(meshopt_decodeVertexBuffer(vertices.data(), count, 32, vb.data(), vb.size()));
        benchmark::DoNotOptimize(meshopt_decodeIndexBuffer(indices.data(), indices.size(), 4, ib.data(), ib.size()));
    }
    // Counts encoded bytes, as the other benchmarks count packed input.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(vb.size() + ib.size()));
    state.SetLabel("meshopt vertex and index decoders (a different codec)");
}
BENCHMARK(BM_MeshoptDecode)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

int main(int argc, char** argv) {
    // The engine must be started before the benchmarks call into it, and is shut down only after
    // they finish.
    StartupRun(g_startupBase, g_startupBaseCount);
    BenchRunWithRatios(&argc, argv);
    StartupShutdown();
    return BenchExitCode();
}
