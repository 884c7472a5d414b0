// Terrain codec benchmark: decoding the stored height field of a 1,024 x 1,024 terrain
// (written by the tests' terrain chunk writer: rolling ground, small coefficients, a few
// escapes), beside zlib's and libdeflate's inflate of the same heights deflated as
// floats; and the whole conversion of a stripped Terrain chunk, per chunk. Ratios are
// throughput ours / theirs (above 1: ours is faster); nothing is asserted.
#include "Base/Rtl/Startup.h"
#include "Bench/BenchRatio.h"
#include "Engine/Map/Services/MapServices.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSide = 1024;
// 32 chunks along each side, 1,024 in all, each covering 32 x 32 samples.
constexpr uint32_t kChunks = (kSide / 32) * (kSide / 32);

struct Material {
    std::string stream;           // the stored height stream
    std::string stripped;         // a whole stripped chunk body
    std::vector<uint8_t> floats;  // the decoded heights, chunk order
    std::vector<uint8_t> deflated;
};

// The material is built once, on the first call, and shared by reference. Every benchmark fetches
// it before its timed loop, so the building is never part of a measurement.
const Material& Data() {
    static const Material s_material = [] {
        Material m;
        std::mt19937 random(187);
        std::vector<TrnFixtureChunk> chunks(kChunks);
        for (uint32_t c = 0; c < kChunks; ++c) {
            TrnFixtureChunk& chunk = chunks[c];
            // Shorter codes for the values near 0, as a real table has them.
            for (int v = -8; v <= 8; ++v)
                chunk.lengths[512 + v] = (uint8_t)(3 + std::abs(v) / 2);
            chunk.lengths[1023] = 8;
            chunk.base0 = -4000;
            chunk.width0 = 13;
            chunk.base1 = -512;
            chunk.width1 = 10;
            for (unsigned b = 0; b < 64; ++b) {
                // Positions count samples over the whole terrain, so the ground runs on across
                // chunk borders. Chunk 33, block 9 starts at x = 32 + 4 = 36 and y = 36.
                const float x = (float)(32 * (c % 32) + 4 * (b % 8)), y = (float)(32 * (c / 32) + 4 * (b / 8));
                chunk.blocks[b][0] = (int)(900 * std::sin(x / 97.0f) * std::cos(y / 61.0f) + 1500);
                for (unsigned i = 1; i < 16; ++i)
                    chunk.blocks[b][i] = random() % 50 ? (int)(random() % 9) - 4 : (int)(random() % 600) - 300;
            }
        }
        m.stream = TerrainChunkWriter::HeightStream(chunks);
        TerrainStripped s;
        s.header = TerrainChunkWriter::Header(4, kSide, kSide, 113, 0, 140, 179);
        s.heights = m.stream;
        // Tile ids take a byte per sample and cell bits a byte per four. Both are zero throughout,
        // so the heights are the only varied part of the body.
        s.tileIds.assign((size_t)kSide * kSide, '\0');
        s.types = TerrainChunkWriter::List({0}, 1);
        s.flags = TerrainChunkWriter::List({0}, 1);
        s.cellBits.assign((size_t)kSide * kSide / 4, '\0');
        m.stripped = s.Body();
        for (const TrnFixtureChunk& chunk : chunks)
            for (float h : TerrainChunkWriter::ChunkHeights(chunk)) {
                uint8_t bytes[4];
                memcpy(bytes, &h, 4);
                m.floats.insert(m.floats.end(), bytes, bytes + 4);
            }
        // zlib needs room for the worst case up front. compress2 then stores the real length in
        // size, and the second resize trims the buffer so that both inflaters get exactly the
        // stream.
        uLongf size = compressBound((uLong)m.floats.size());
        m.deflated.resize(size);
        compress2(m.deflated.data(), &size, m.floats.data(), (uLong)m.floats.size(), 6);
        m.deflated.resize(size);
        return m;
    }();
    return s_material;
}

void Ours(benchmark::State& state) {
    const Material& m = Data();
    const uint32_t dims[2] = {kSide, kSide};
    TArray<uint8_t> out;
    for (auto _ : state) {
        ArraySetCount(&out, 0);
        // The decoder receives the cursor's address and may move it, so every pass sets it back to
        // the start and empties the output.
        const uint8_t* cursor = (const uint8_t*)m.stream.data();
        const bool ok = TrnCodecHeightDecode(dims, &cursor, cursor + m.stream.size(), &out);
        benchmark::DoNotOptimize(ok);
    }
    // Widening first matters: at 1,048,576 samples a pass, a 32-bit count would wrap after 4,096
    // passes.
    state.SetItemsProcessed((int64_t)state.iterations() * kSide * kSide);
}

void Zlib(benchmark::State& state) {
    const Material& m = Data();
    std::vector<uint8_t> out(m.floats.size());
    for (auto _ : state) {
        // size is the capacity going in and the produced length coming out, so it is set again for
        // each pass.
        uLongf size = (uLongf)out.size();
        benchmark::DoNotOptimize(uncompress(out.data(), &size, m.deflated.data(), (uLong)m.deflated.size()));
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kSide * kSide);
}

void Libdeflate(benchmark::State& state) {
    const Material& m = Data();
    std::vector<uint8_t> out(m.floats.size());
    // One decompressor serves all passes, which keeps its allocation out of the timing.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // With a null length pointer libdeflate reports success only if the output is filled exactly,
    // which fits here because out has the size of the original floats.
    for (auto _ : state)
        benchmark::DoNotOptimize(libdeflate_zlib_decompress(d, m.deflated.data(), m.deflated.size(), out.data(),
                                                            out.size(), nullptr));
    libdeflate_free_decompressor(d);
    state.SetItemsProcessed((int64_t)state.iterations() * kSide * kSide);
}

void Bloat(benchmark::State& state) {
    const Material& m = Data();
    const float rect[4] = {0, 0, kSide * 96.0f, kSide * 96.0f};
    TArray<uint8_t> out;
    MsProgress progress;
    for (auto _ : state) {
        ArraySetCount(&out, 0);
        MsProgressInit(&progress, nullptr, nullptr);
        benchmark::DoNotOptimize(
            TrnBloatData(rect, (uint32_t)m.stripped.size(), m.stripped.data(), &progress, &out));
    }
    // Counted in chunks and not in samples, so this rate can't be set against the three decoders
    // above.
    state.SetItemsProcessed((int64_t)state.iterations() * kChunks);
}

BENCHMARK(Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(Libdeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(Bloat)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nHeight decoding of %u x %u samples (%u chunks); the conversion is reported per chunk above\n", kSide,
           kSide, kChunks);
    // The ratios come from results the reporter gathered during the run, so they can only be
    // printed after it. The names must match the registered functions.
    reporter.PrintRatio("terrain heights vs zlib inflate", "Ours", "Zlib");
    reporter.PrintRatio("terrain heights vs libdeflate", "Ours", "Libdeflate");
    benchmark::Shutdown();
    return BenchExitCode();
}
