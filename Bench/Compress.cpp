// CmpCompress and CmpDecompress side by side with zlib (levels 1, 6, 9) and
// libdeflate (levels 6, 12) on the same inputs: files Debian installs (a licence
// text, an executable, a shared library; synthetic stand-ins when absent) and
// synthetic floats that hardly compress, like the archive's mix; and the
// delta form against zstd with the old version as a prefix dictionary on old/new
// pairs with 1 to 10 % edits. Each run reports its compressed size as a ratio of
// the input; a table at the end prints sizes and speeds relative to ours.
//
// Our streams are raw deflate with no checksum, so decompression is compared with
// decoders doing the same work: zlib's inflate on a raw stream (negative window
// bits) and libdeflate's raw decoder. zlib's `uncompress` stays as a row of its own,
// labelled: it also parses the zlib header and computes the Adler-32 of the output.
#include "Base/Compress/Compress.h"
#include "Tests/Base/Compress/CmpTestData.h"
#include "Bench/BenchInputs.h"
#include "Bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Each benchmark takes its input by index or edit percentage, prepares buffers and packed data
// before its loop, times only the codec call with any reset it needs, and hands the sizes to
// Finish. RatioReporter collects times and size ratios under the run names as results arrive. Once
// all runs are over, PrintRatios rebuilds those names to pair our runs with the others, so
// registered names and arguments must agree with the strings it makes.
constexpr size_t INPUT_BYTES = 1 << 20;

// The ArgsProduct lists below spell the indices out as 0 to 3, so a change here has to be made
// there and in the table of inputs too.
constexpr int INPUTS = 4;

// Input k and its name (file and size).
const BenchInput& TheInput(int kind) {
    // The position is the benchmark argument: 0 text, 1 executable, 2 floats, 3 library. The table
    // is built once on first use, so references into it stay valid for the whole run.
    static const BenchInput s_inputs[INPUTS] = {
        BenchInputLoad(BenchTextPaths(), INPUT_BYTES, "text", [] { return CmpText(INPUT_BYTES, 1); }),
        BenchInputLoad(BenchExecutablePaths(), INPUT_BYTES, "executable", [] { return CmpExecutable(INPUT_BYTES); }),
        {"synthetic floats, " + std::to_string(INPUT_BYTES) + " B", CmpFloats(INPUT_BYTES, 2)},
        BenchInputLoad(BenchLibraryPaths(), INPUT_BYTES, "library", [] { return CmpExecutable(INPUT_BYTES); }),
    };
    return s_inputs[kind];
}
const Bytes& Input(int kind) {
    return TheInput(kind).bytes;
}

// The base of the delta pairs: half text and half executable-like data, made once so that the
// packing and unpacking sides refer to the same bytes.
const Bytes& OldVersion() {
    static const Bytes s_old = [] {
        Bytes b = CmpText(INPUT_BYTES / 2, 3);
        Bytes exe = CmpExecutable(INPUT_BYTES / 2);
        b.insert(b.end(), exe.begin(), exe.end());
        return b;
    }();
    return s_old;
}
// Each percentage is made once and kept, so all delta benchmarks at 5 % work on the same new
// version. Inserting into a std::map doesn't move its other elements, so references returned
// earlier stay valid.
const Bytes& NewVersion(int percent) {
    static std::map<int, Bytes> s_new;
    auto it = s_new.find(percent);
    if (it == s_new.end())
        it = s_new.emplace(percent, CmpEdit(OldVersion(), (unsigned)percent, 100 + percent)).first;
    return it->second;
}

// Speed is counted in unpacked bytes for both directions, which makes MB/s comparable between
// codecs whose packed sizes differ. The ratio is packed over unpacked: 262,144 bytes from
// 1,048,576 gives 0.25, and smaller is better.
void Finish(benchmark::State& state, size_t inputBytes, size_t packedBytes) {
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)inputBytes);
    state.counters["ratio"] = (double)packedBytes / (double)inputBytes;
}

// ---- compression -----------------------------------------------------------------
void OursCompress(benchmark::State& state) {
    const Bytes& in = Input((int)state.range(0));
    Bytes out(in.size());
    uint32_t bytes = 0;
    for (auto _ : state) {
        // The null pointer and zero length mean there is no old version; OursDelta passes one in
        // the same places.
        CmpCompress(out.data(), &bytes, in.data(), (uint32_t)in.size(), nullptr, 0, 0);
        benchmark::DoNotOptimize(bytes);
    }
    Finish(state, in.size(), bytes);
}

void ZlibCompress(benchmark::State& state) {
    const Bytes& in = Input((int)state.range(0));
    const int level = (int)state.range(1);
    // compressBound gives zlib's worst-case size, so compress2 can't run out of room even on data
    // that hardly compresses.
    Bytes out(compressBound(in.size()));
    uLongf bytes = 0;
    for (auto _ : state) {
        // compress2 reads this as the room available and overwrites it with the size produced, so
        // it has to be set again before each call.
        bytes = out.size();
        compress2(out.data(), &bytes, in.data(), in.size(), level);
        benchmark::DoNotOptimize(bytes);
    }
    Finish(state, in.size(), bytes);
}

void LibdeflateCompress(benchmark::State& state) {
    const Bytes& in = Input((int)state.range(0));
    // The compressor is allocated once outside the loop, so its setup isn't timed. zlib's
    // compress2 sets up and frees its stream inside every call, and that is part of its time.
    libdeflate_compressor* c = libdeflate_alloc_compressor((int)state.range(1));
    Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
    size_t bytes = 0;
    for (auto _ : state) {
        // The return value is the packed size; 0 would mean the output didn't fit, which the bound
        // above rules out.
        bytes = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
        benchmark::DoNotOptimize(bytes);
    }
    libdeflate_free_compressor(c);
    Finish(state, in.size(), bytes);
}

// ---- decompression -------------------------------------------------------------
void OursDecompress(benchmark::State& state) {
    const Bytes& in = Input((int)state.range(0));
    // Packing happens before the loop, so only decoding is timed.
    const Bytes packed = CmpPack(in);
    Bytes out(in.size());
    for (auto _ : state) {
        bool ok = CmpDecompress(out.data(), (uint32_t)out.size(), packed.data(), (uint32_t)packed.size(), nullptr, 0);
        benchmark::DoNotOptimize(ok);
    }
    Finish(state, in.size(), packed.size());
}

// The same level-6 deflate data as a raw stream, inflated by one stream object that is
// reset between runs, as a caller decoding many streams would.
void ZlibInflateRaw(benchmark::State& state) {
    const Bytes& in = Input((int)state.range(0));
    z_stream deflater = {};
    // Window bits of -15 select a raw stream with a 32 KiB window, without the zlib header or
    // trailer. The inflater below must be opened with the same negative value, or it would look
    // for a header.
    deflateInit2(&deflater, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's settings, so it is asked for after the init. With that
    // much room a single deflate call with Z_FINISH completes the stream.
    Bytes packed(deflateBound(&deflater, in.size()));
    deflater.next_in = const_cast<Bytef*>(in.data());
    deflater.avail_in = (uInt)in.size();
    deflater.next_out = packed.data();
    deflater.avail_out = (uInt)packed.size();
    deflate(&deflater, Z_FINISH);
    const size_t packedBytes = deflater.total_out;
    deflateEnd(&deflater);
    z_stream inflater = {};
    inflateInit2(&inflater, -15);
    Bytes out(in.size());
    for (auto _ : state) {
        // The reset keeps the allocated state and zeroes the totals. The input and output pointers
        // and counts moved during the previous pass, so all four are set again.
        inflateReset(&inflater);
        inflater.next_in = packed.data();
        inflater.avail_in = (uInt)packedBytes;
        inflater.next_out = out.data();
        inflater.avail_out = (uInt)out.size();
        // The output buffer is exactly the unpacked size, so one call with Z_FINISH can decode
        // everything.
        int status = inflate(&inflater, Z_FINISH);
        benchmark::DoNotOptimize(status);
    }
    inflateEnd(&inflater);
    // inflateEnd frees the internal state but leaves total_out, which holds the last pass's count
    // because each reset zeroes it. Only the length is compared, not the contents.
    if (inflater.total_out != in.size())
        state.SkipWithError("raw inflate did not give the input back");
    Finish(state, in.size(), packedBytes);
}

// zlib's one-call form: header, inflate and the Adler-32 check of the output.
void ZlibDecompress(benchmark::State& state) {
    const Bytes& in = Input((int)state.range(0));
    Bytes packed(compressBound(in.size()));
    // Goes in as the buffer's capacity and comes back from compress2 as the packed length, which
    // uncompress needs below.
    uLongf packedBytes = packed.size();
    compress2(packed.data(), &packedBytes, in.data(), in.size(), 6);
    Bytes out(in.size());
    for (auto _ : state) {
        // Set afresh in each pass, since uncompress replaces the capacity with the number of bytes
        // it wrote.
        uLongf bytes = out.size();
        uncompress(out.data(), &bytes, packed.data(), packedBytes);
        benchmark::DoNotOptimize(bytes);
    }
    Finish(state, in.size(), packedBytes);
}

void LibdeflateDecompress(benchmark::State& state) {
    const Bytes& in = Input((int)state.range(0));
    // This compressor only prepares the input for the timed loop and is freed before it starts.
    // Level 6 matches the zlib decoding rows, though each library decodes a stream of its own
    // making.
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    Bytes packed(libdeflate_deflate_compress_bound(c, in.size()));
    size_t packedBytes = libdeflate_deflate_compress(c, in.data(), in.size(), packed.data(), packed.size());
    libdeflate_free_compressor(c);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Bytes out(in.size());
    for (auto _ : state) {
        size_t bytes = 0;
        // Passing a place for the actual size lets the decoder accept output shorter than the
        // buffer; with null there, it would report a short result as an error.
        libdeflate_deflate_decompress(d, packed.data(), packedBytes, out.data(), out.size(), &bytes);
        benchmark::DoNotOptimize(bytes);
    }
    libdeflate_free_decompressor(d);
    Finish(state, in.size(), packedBytes);
}

// ---- delta form ----------------------------------------------------------------
void OursDelta(benchmark::State& state) {
    const Bytes& old = OldVersion();
    const Bytes& now = NewVersion((int)state.range(0));
    Bytes out(now.size());
    uint32_t bytes = 0;
    for (auto _ : state) {
        // The old version goes in as the reference data. The ratio is therefore patch size over
        // new size, not over old and new together.
        CmpCompress(out.data(), &bytes, now.data(), (uint32_t)now.size(), old.data(), (uint32_t)old.size(), 0);
        benchmark::DoNotOptimize(bytes);
    }
    Finish(state, now.size(), bytes);
}

void ZstdDelta(benchmark::State& state) {
    const Bytes& old = OldVersion();
    const Bytes& now = NewVersion((int)state.range(0));
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    Bytes out(ZSTD_compressBound(now.size()));
    size_t bytes = 0;
    for (auto _ : state) {
        // A session reset keeps the context's parameters and its allocated memory, so passes after
        // the first don't pay for a new context.
        ZSTD_CCtx_reset(cctx, ZSTD_reset_session_only);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, (int)state.range(1));
        // A prefix holds for one frame only. Without this call in each pass, every pass after the
        // first would compress without the old version and report a much larger size. zstd refers
        // to the bytes without copying them, so the old version must stay alive until the frame is
        // done.
        ZSTD_CCtx_refPrefix(cctx, old.data(), old.size());
        // ZSTD_compress2 uses the parameters and prefix set on the context, which is why the level
        // isn't passed here.
        bytes = ZSTD_compress2(cctx, out.data(), out.size(), now.data(), now.size());
        benchmark::DoNotOptimize(bytes);
    }
    ZSTD_freeCCtx(cctx);
    Finish(state, now.size(), bytes);
}

void OursDeltaDecompress(benchmark::State& state) {
    const Bytes& old = OldVersion();
    const Bytes& now = NewVersion((int)state.range(0));
    // The patch can be unpacked only against the same old version, so the identical bytes are
    // handed to CmpDecompress in the loop.
    const Bytes packed = CmpPack(now, &old);
    Bytes out(now.size());
    for (auto _ : state) {
        bool ok = CmpDecompress(out.data(), (uint32_t)out.size(), packed.data(), (uint32_t)packed.size(), old.data(),
                                (uint32_t)old.size());
        benchmark::DoNotOptimize(ok);
    }
    Finish(state, now.size(), packed.size());
}

void ZstdDeltaDecompress(benchmark::State& state) {
    const Bytes& old = OldVersion();
    const Bytes& now = NewVersion((int)state.range(0));
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    Bytes packed(ZSTD_compressBound(now.size()));
    // The decode comparison uses a level 19 patch only, so its single row stands beside both zstd
    // compression levels in the table.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 19);
    ZSTD_CCtx_refPrefix(cctx, old.data(), old.size());
    size_t packedBytes = ZSTD_compress2(cctx, packed.data(), packed.size(), now.data(), now.size());
    ZSTD_freeCCtx(cctx);
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    Bytes out(now.size());
    for (auto _ : state) {
        ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
        // As in compression, the prefix counts for one frame and must hold the same bytes the
        // patch was made against, so it is set again in each pass.
        ZSTD_DCtx_refPrefix(dctx, old.data(), old.size());
        size_t bytes = ZSTD_decompressDCtx(dctx, out.data(), out.size(), packed.data(), packedBytes);
        benchmark::DoNotOptimize(bytes);
    }
    ZSTD_freeDCtx(dctx);
    Finish(state, now.size(), packedBytes);
}

// PrintRatios walks these percentages to build run names, so they must match the arguments
// registered for the four delta benchmarks. A percentage without a run prints its heading but no
// rows.
const int s_edits[] = {1, 5, 10};

BENCHMARK(OursCompress)->DenseRange(0, INPUTS - 1)->Unit(benchmark::kMillisecond);
// Arguments appear in the run name in this order, input then level: ZlibCompress/2/9 is the floats
// at level 9. Four inputs by three levels make 12 runs.
BENCHMARK(ZlibCompress)->ArgsProduct({{0, 1, 2, 3}, {1, 6, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(LibdeflateCompress)->ArgsProduct({{0, 1, 2, 3}, {6, 12}})->Unit(benchmark::kMillisecond);
BENCHMARK(OursDecompress)->DenseRange(0, INPUTS - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibInflateRaw)->DenseRange(0, INPUTS - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibDecompress)->DenseRange(0, INPUTS - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(LibdeflateDecompress)->DenseRange(0, INPUTS - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(OursDelta)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
// The edit percentage comes first and the zstd level second, so ZstdDelta/5/19 is 5 % edits at
// level 19.
BENCHMARK(ZstdDelta)->ArgsProduct({{1, 5, 10}, {3, 19}})->Unit(benchmark::kMillisecond);
BENCHMARK(OursDeltaDecompress)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(ZstdDeltaDecompress)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

// Prints results as they arrive through its base class and keeps the times and size ratios for the
// table at the end. Row can only use what ReportRuns has already seen, so PrintRatios has to come
// after the benchmarks have run.
class RatioReporter : public BenchConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            m_times.See(r);
            // The ratio counter is the one Finish sets. It is stored under run_name, which carries
            // no aggregate suffix, so a single run and the median of repetitions land under the
            // same key.
            auto it = r.counters.find("ratio");
            // The spread rows of repetitions carry the counter's spread, not its value.
            if (!r.error_occurred && it != r.counters.end() &&
                (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                m_sizes[r.run_name.str()] = (double)it->second;
        }
        BenchConsoleReporter::ReportRuns(runs);
    }

    // Sizes and median speeds of ours against theirs; the speed ratio goes to the summary.
    void Row(const std::string& what, const char* label, const std::string& ours, const std::string& theirs,
             double inputBytes, const char* goal = nullptr) {
        // Times are in seconds per iteration. A benchmark left out by a filter has no time, and
        // the whole row is then dropped, since one side alone gives no ratio.
        const double a = m_times.Measured(ours), b = m_times.Measured(theirs);
        if (a <= 0 || b <= 0)
            return;
        // operator[] adds a 0 for a name with no stored size, hence the check on sb before the
        // division below.
        const double sa = m_sizes[ours], sb = m_sizes[theirs];
        // The two ratios point opposite ways: a size ratio below 1 means ours is smaller, a speed
        // ratio above 1 means ours is faster. For 1,048,576 bytes at 10 ms against 20 ms, this
        // prints 104.9 vs 52.4 MB/s and a speed ratio of 2.00.
        printf("  %-28s size %6.3f vs %6.3f (ours/theirs %5.2f)   MB/s %8.1f vs %8.1f (ours/theirs %5.2f)\n", label, sa,
               sb, sb > 0 ? sa / sb : 0.0, inputBytes / a / 1e6, inputBytes / b / 1e6, b / a);
        // Only speed reaches the summary; sizes stay in the printed table. A null goal means the
        // row has none.
        BenchSummaryLine(what, label, b / a, goal);
    }

    void PrintRatios() {
        printf("\nSizes are compressed / input; speed ratio above 1 means ours is faster.\n");
        for (int k = 0; k < INPUTS; ++k) {
            const std::string arg = "/" + std::to_string(k);
            const char* name = TheInput(k).name.c_str();
            // Row needs the unpacked size to turn seconds into MB/s. It is the input's real
            // length, since a loaded file need not be exactly INPUT_BYTES long.
            const double bytes = (double)Input(k).size();
            printf("%s, compression:\n", name);
            const std::string compress = std::string("compress ") + name;
            const std::string decompress = std::string("decompress ") + name;
            for (int level : {1, 6, 9})
                Row(compress, ("zlib " + std::to_string(level)).c_str(), "OursCompress" + arg,
                    "ZlibCompress" + arg + "/" + std::to_string(level), bytes, level == 6 ? "1.0" : nullptr);
            for (int level : {6, 12})
                Row(compress, ("libdeflate " + std::to_string(level)).c_str(), "OursCompress" + arg,
                    "LibdeflateCompress" + arg + "/" + std::to_string(level), bytes);
            printf("%s, decompression:\n", name);
            // The three decoding rows share our one measurement and differ only in what it is set
            // against.
            Row(decompress, "zlib raw inflate (level 6)", "OursDecompress" + arg, "ZlibInflateRaw" + arg, bytes);
            Row(decompress, "libdeflate raw (level 6)", "OursDecompress" + arg, "LibdeflateDecompress" + arg, bytes,
                "0.6");
            Row(decompress, "zlib uncompress (+Adler-32)", "OursDecompress" + arg, "ZlibDecompress" + arg, bytes, "1.5");
        }
        for (int e : s_edits) {
            const std::string arg = "/" + std::to_string(e);
            const double bytes = (double)NewVersion(e).size();
            printf("delta, %d%% edits (patch size / new size):\n", e);
            const std::string delta = "delta " + std::to_string(e) + "% edits";
            // The suffixes repeat the registered argument order: for e = 5 this looks up
            // OursDelta/5 and ZstdDelta/5/3.
            Row(delta, "zstd 3 + prefix", "OursDelta" + arg, "ZstdDelta" + arg + "/3", bytes);
            Row(delta, "zstd 19 + prefix", "OursDelta" + arg, "ZstdDelta" + arg + "/19", bytes);
            Row(delta, "decode vs zstd", "OursDeltaDecompress" + arg, "ZstdDeltaDecompress" + arg, bytes);
        }
    }

private:
    BenchMedianTimes m_times;
    // Packed over unpacked size by run name, such as OursCompress/0.
    std::map<std::string, double> m_sizes;
};

} // namespace

// Inputs aren't loaded here: each is made when a benchmark first asks for it, before that
// benchmark's timed loop. The reporter must outlive the run because the table is printed from what
// it gathered.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    return BenchExitCode();
}
