// Compressed texture reader against general-purpose decompressors: ImgKtexDecode on
// builder files made from the procedural corpus (one mostly verbatim, two mostly
// runs) beside zstd -1 and lz4 decompression of the same raw DXT levels; and the
// writer, ImgKtexEncode, on the same levels, with its throughput. Prints each file's
// size (the builder's and the writer's) and the zstd and lz4 sizes relative to the raw
// DXT level, and the speed ratios to ours. Reported only; nothing here is a pass mark.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Fixtures/ImgCorpus.h"
#include "Tests/Fixtures/KtexWriter.h"
#include "Bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <zstd.h>

#if __has_include(<lz4.h>)
#include <lz4.h>
#define QV_HAVE_LZ4 1
#else
// Without the header the lz4 benchmark isn't compiled or registered, Sample::lz4 stays empty, and
// the lz4 columns print 0.
#define QV_HAVE_LZ4 0
#endif

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One picture with its files, all derived from raw. Decoding is timed on file, the builder's
// output; written is kept for its size alone.
struct Sample {
    std::string name;
    unsigned format;
    uint32_t side;
    Bytes raw;     // level 0's DXT blocks
    Bytes file;    // the texture file of level 0
    Bytes written; // the writer's file of the same level
    Bytes zstd;
    Bytes lz4;
};

// Level 0 of a corpus image in DXT blocks, with the run kinds a writer would find:
// alpha parts solid at 0 (kind 1) or at 255 (kind 2), colour parts showing the
// level's most common solid colour on all 16 texels.
Sample MakeSample(const char* name, unsigned kind, unsigned format, bool runs) {
    Sample s;
    s.name = name;
    s.format = format;
    s.side = 1024;
    const std::vector<uint32_t> argb = ImgCorpusMake(kind, s.side, 17);
    unsigned alphaEnc, alphaMode;
    ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode);
    // 1024 / 4 gives 256 blocks across and 65536 in all.
    const uint32_t across = s.side / 4, count = across * across;
    const KtexParts parts = KtexPartsOf(format);
    std::vector<uint8_t> alphaKinds(count), colorKinds(count);
    // The start value marks a block without a usable solid colour. Real entries are masked to 24
    // bits, so they can't equal it.
    std::vector<uint32_t> solidColor(count, 0xFFFFFFFF);
    std::map<uint32_t, uint32_t> colorVotes;
    for (uint32_t b = 0; b < count; ++b) {
        uint32_t texels[16];
        // Gathers the block's texels row by row. Block 257 is at block row 1, column 1, and its
        // texel 5 is one down and one across, so it comes from row 5, column 5: index 5 * 1024 + 5
        // = 5125.
        for (unsigned t = 0; t < 16; ++t)
            texels[t] = argb[(size_t)((b / across) * 4 + t / 4) * s.side + (b % across) * 4 + t % 4];
        // The flags start true and one differing texel clears them. Colour is compared without its
        // alpha byte, so a block of varying alpha can still count as one colour.
        bool alpha0 = true, alpha255 = true, oneColor = true;
        for (uint32_t t : texels) {
            alpha0 &= (t >> 24) == 0;
            alpha255 &= (t >> 24) == 255;
            oneColor &= (t & 0xFFFFFF) == (texels[0] & 0xFFFFFF);
        }
        alphaKinds[b] = alpha0 ? 1 : alpha255 ? 2 : 0;
        // A fully transparent block neither votes nor keeps its colour, so its colour kind ends up
        // 0 even when its hidden colour is uniform.
        if (oneColor && !alpha0) {
            solidColor[b] = texels[0] & 0xFFFFFF;
            ++colorVotes[solidColor[b]];
        }
        uint32_t words[IMG_DXT_MAX_BLOCK_WORDS];
        unsigned n = 0;
        // The encoder sets the word count through n, so one loop serves both the 8-byte DXT1
        // blocks and the 16-byte DXT5 blocks.
        ImgDxtEncodeBlock(words, &n, texels, alphaEnc, alphaMode);
        for (unsigned w = 0; w < n; ++w)
            KtexAppend32(&s.raw, words[w]);
    }
    // The map runs in ascending colour order and the comparison is strict, so a tie goes to the
    // smaller value. With no votes mode stays 0, which matches no block because they all still
    // hold the marker.
    uint32_t mode = 0, best = 0;
    for (const auto& vote : colorVotes)
        if (vote.second > best)
            mode = vote.first, best = vote.second;
    // The comparison yields 1 for blocks showing the winning colour and 0 for the others. This
    // needs a second pass, since the winner isn't known until the votes are complete.
    for (uint32_t b = 0; b < count; ++b)
        colorKinds[b] = solidColor[b] == mode;

    KtexFileDesc desc;
    desc.format = format;
    desc.width = desc.height = s.side;
    desc.levels.resize(1);
    desc.levels[0].blocks = s.raw;
    // A section needs both its level flag and its kinds. With runs off neither is set, which gives
    // the verbatim sample.
    if (runs) {
        if (parts.alpha && KtexSectionApplies(KTEX_SECTION_INTERP_ALPHA, format)) {
            desc.levels[0].flags |= KTEX_LEVEL_INTERP_ALPHA_RUNS;
            desc.levels[0].sections[KTEX_SECTION_INTERP_ALPHA] = {255, {}, alphaKinds};
        }
        if (parts.color) {
            desc.levels[0].flags |= KTEX_LEVEL_COLOR_RUNS;
            desc.levels[0].sections[KTEX_SECTION_COLOR] = {mode, {}, colorKinds};
        }
    }
    s.file = KtexBuild(desc).bytes;
    {
        void* table[2] = {s.raw.data(), nullptr};
        TArray<uint8_t> out;
        // If encoding fails, written stays empty and its size ratio prints as 0.
        if (ImgKtexEncode(table, format, ImgDims{s.side, s.side}, 1, "KTEX", &out))
            s.written.assign(out.Data(), out.Data() + out.Count());
    }

    // The buffer first takes the worst-case size, then shrinks to what the compressor returned.
    // The call is evaluated before the outer resize, so it still sees the full buffer.
    s.zstd.resize(ZSTD_compressBound(s.raw.size()));
    s.zstd.resize(ZSTD_compress(s.zstd.data(), s.zstd.size(), s.raw.data(), s.raw.size(), 1));
#if QV_HAVE_LZ4
    // The int casts hold because the largest raw level, DXT5, is 65536 * 16 = 1048576 bytes.
    s.lz4.resize(LZ4_compressBound((int)s.raw.size()));
    s.lz4.resize(
        LZ4_compress_default((const char*)s.raw.data(), (char*)s.lz4.data(), (int)s.raw.size(), (int)s.lz4.size()));
#endif
    return s;
}

std::vector<Sample>& Samples() {
    // Filled on the first call, which main makes before it registers anything, so building the
    // samples isn't timed. The order gives the indices the benchmarks receive.
    static std::vector<Sample> samples;
    if (samples.empty()) {
        samples.push_back(MakeSample("photo-dxt5-verbatim", IMG_CORPUS_PHOTO, GR_FORMAT_DXT5, false));
        samples.push_back(MakeSample("cutout-dxt5-runs", IMG_CORPUS_CUTOUT, GR_FORMAT_DXT5, true));
        samples.push_back(MakeSample("edges-dxt1-runs", IMG_CORPUS_EDGES, GR_FORMAT_DXT1, true));
    }
    return samples;
}

// Median rates keyed by full benchmark name. The reporter fills it in Finalize, so it is empty
// until the run has ended.
std::map<std::string, double> s_bytesPerSecond;

// Throughput counts the raw DXT bytes each decoder delivers.
void Record(benchmark::State& state, size_t rawBytes) {
    state.SetBytesProcessed((int64_t)(state.iterations() * rawBytes));
}

void BM_Ktex(benchmark::State& state, size_t index) {
    const Sample& s = Samples()[index];
    unsigned format, levels;
    ImgDims dims;
    // Identify supplies the format, size and level count that the allocation and the decode need;
    // it runs once, outside the timing.
    if (!ImgKtexIdentify(s.file.data(), s.file.size(), &format, &dims, &levels)) {
        state.SkipWithError("identify failed");
        return;
    }
    void** image = ImgMemAlloc(format, dims, 0, nullptr);
    for (auto _ : state) {
        // Each pass overwrites the same image, so allocation is left out of the rate.
        ImgKtexDecode(s.file.data(), s.file.size(), format, dims, levels, image, nullptr);
        benchmark::DoNotOptimize(image[0]);
    }
    MemFree(image);
    Record(state, s.raw.size());
}

void BM_KtexWrite(benchmark::State& state, size_t index) {
    Sample& s = Samples()[index];
    void* table[2] = {s.raw.data(), nullptr};
    TArray<uint8_t> out;
    for (auto _ : state) {
        // out is shared by the passes and isn't recreated for each one.
        ImgKtexEncode(table, s.format, ImgDims{s.side, s.side}, 1, "KTEX", &out);
        benchmark::DoNotOptimize(out.Data());
    }
    Record(state, s.raw.size());
}

void BM_Zstd(benchmark::State& state, size_t index) {
    const Sample& s = Samples()[index];
    Bytes out(s.raw.size());
    // Reusing one context keeps its creation out of the timing.
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    for (auto _ : state) {
        size_t n = ZSTD_decompressDCtx(dctx, out.data(), out.size(), s.zstd.data(), s.zstd.size());
        benchmark::DoNotOptimize(n);
    }
    ZSTD_freeDCtx(dctx);
    Record(state, s.raw.size());
}

#if QV_HAVE_LZ4
void BM_Lz4(benchmark::State& state, size_t index) {
    const Sample& s = Samples()[index];
    Bytes out(s.raw.size());
    for (auto _ : state) {
        // The output size passed here bounds what lz4 may write; it equals the raw level, so a
        // full decode fits.
        int n = LZ4_decompress_safe((const char*)s.lz4.data(), (char*)out.data(), (int)s.lz4.size(), (int)out.size());
        benchmark::DoNotOptimize(n);
    }
    Record(state, s.raw.size());
}
#endif

// Collects each run's bytes per second (the median of the repetitions) so the ratios
// can be printed at the end.
class RatioReporter : public BenchConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            m_rates.See(run);
        // The base class prints the usual console lines, so the call has to be passed on after the
        // rates are noted.
        BenchConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        s_bytesPerSecond = m_rates.All();
    }

private:
    BenchMedianCounter m_rates{"bytes_per_second"};
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (size_t i = 0; i < Samples().size(); ++i) {
        const std::string& name = Samples()[i].name;
        // The prefixes here plus the sample name are the keys the table below looks up, so a
        // renamed benchmark needs the same change there.
        benchmark::RegisterBenchmark(("ktex/" + name).c_str(), BM_Ktex, i);
        benchmark::RegisterBenchmark(("ktex-write/" + name).c_str(), BM_KtexWrite, i);
        benchmark::RegisterBenchmark(("zstd-1/" + name).c_str(), BM_Zstd, i);
#if QV_HAVE_LZ4
        benchmark::RegisterBenchmark(("lz4/" + name).c_str(), BM_Lz4, i);
#endif
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nSizes relative to the raw DXT level, and decode throughput of ktex relative to the others (above 1: "
           "ktex is faster):\n");
    printf("%-22s %10s %8s %8s %8s %8s %12s %12s %14s\n", "file", "raw bytes", "ktex", "written", "zstd -1", "lz4",
           "ktex/zstd", "ktex/lz4", "write MB/s");
    for (const Sample& s : Samples()) {
        const double raw = (double)s.raw.size();
        // Looking up a benchmark that was filtered out inserts a rate of 0, which is why the
        // ratios below test their divisor first.
        const double ours = s_bytesPerSecond["ktex/" + s.name];
        const double zstd = s_bytesPerSecond["zstd-1/" + s.name];
        const double lz4 = s_bytesPerSecond["lz4/" + s.name];
        const double write = s_bytesPerSecond["ktex-write/" + s.name];
        // A size column is the file over the raw level: 262144 bytes for the 524288-byte DXT1
        // level would print 0.500. Write speed is in millions of raw bytes a second.
        printf("%-22s %10zu %8.3f %8.3f %8.3f %8.3f %12.2f %12.2f %14.1f\n", s.name.c_str(), s.raw.size(),
               s.file.size() / raw, s.written.size() / raw, s.zstd.size() / raw,
               s.lz4.empty() ? 0.0 : s.lz4.size() / raw, zstd > 0 ? ours / zstd : 0.0, lz4 > 0 ? ours / lz4 : 0.0,
               write / 1e6);
        BenchSummaryLine("ktex decode " + s.name, "zstd -1", zstd > 0 ? ours / zstd : 0.0);
        BenchSummaryLine("ktex decode " + s.name, "lz4", lz4 > 0 ? ours / lz4 : 0.0);
    }
    benchmark::Shutdown();
    return BenchExitCode();
}
