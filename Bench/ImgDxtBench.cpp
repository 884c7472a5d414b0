// DXT block codec against libsquish (range fit and cluster fit) and stb_dxt (normal
// and high quality) on the procedural image corpus: encoding DXT1, DXT3 and DXT5,
// decoding with ours and libsquish, all in one run. Beside the speeds it prints the
// speed ratios to ours, a quality table (RGB RMSE and PSNR over opaque texels, alpha
// RMSE, every encoder's output decoded by our decoder) and the share of blocks where
// ours is worse than libsquish's cluster fit, and the corpus checksums the tests
// commit, as this build computes them. Reported only; nothing here is a pass mark.
#include "Engine/Gr/Img/Img.h"
#include "Bench/BenchRatio.h"
#include "Tests/Fixtures/ImgCorpus.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cstring> // stb_dxt's implementation uses memcpy without including it

#if __has_include(<stb/stb_dxt.h>)
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#define QV_HAVE_STB_DXT 1
#else
// Set to 0 rather than left undefined, because Supports uses it as a value in an expression.
#define QV_HAVE_STB_DXT 0
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The values serve as benchmark arguments, as keys of s_results and as indices into
// s_encoderNames, so the names must keep this order. ENCODERS is the count and stays last.
enum Encoder { OURS, SQUISH_RANGE, SQUISH_CLUSTER, STB_NORMAL, STB_HIGH, ENCODERS };
const char* const s_encoderNames[ENCODERS] = {"ours", "squish range", "squish cluster", "stb normal", "stb high"};
const unsigned s_formats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT5};

// A square image held twice, once as ARGB words for our codec and once as bytes for the others, so
// no encoder is charged for the conversion. `info` points into s_imgCorpus and isn't owned.
struct Image {
    const ImgCorpusImage* info;
    std::vector<uint32_t> argb;
    std::vector<uint8_t> rgba; // byte order of the reference libraries
};

// Filled on the first call and kept. The order of the images is fixed, and both the per-block
// comparison and the checksum pairs rely on it.
std::vector<Image>& Corpus() {
    static std::vector<Image> corpus;
    if (corpus.empty()) {
        for (const ImgCorpusImage& info : s_imgCorpus) {
            Image image{&info, ImgCorpusMake(info), {}};
            image.rgba.resize(image.argb.size() * 4);
            for (size_t i = 0; i < image.argb.size(); ++i) {
                uint32_t c = image.argb[i];
                // Red goes first and alpha last: 0x80FF4020 becomes the bytes FF 40 20 80.
                image.rgba[4 * i + 0] = (c >> 16) & 0xff;
                image.rgba[4 * i + 1] = (c >> 8) & 0xff;
                image.rgba[4 * i + 2] = c & 0xff;
                image.rgba[4 * i + 3] = c >> 24;
            }
            corpus.push_back(std::move(image));
        }
    }
    return corpus;
}

// Counts whole 4 x 4 blocks: an image with a side of 64 gives 16 * 16 = 256.
size_t CorpusBlocks() {
    size_t blocks = 0;
    for (const Image& image : Corpus())
        blocks += (size_t)image.info->size / 4 * (image.info->size / 4);
    return blocks;
}

// A DXT1 block is 8 bytes of colour; the other two formats put 8 bytes of alpha before it.
unsigned BlockBytes(unsigned format) {
    return format == GR_FORMAT_DXT1 ? 8 : 16;
}

int SquishFlags(unsigned format) {
    return format == GR_FORMAT_DXT1 ? squish::kDxt1 : (format == GR_FORMAT_DXT3 ? squish::kDxt3 : squish::kDxt5);
}

// Without stb_dxt both of its encoders are refused here. EncodeImage then has no branch for them
// and would leave `out` unwritten, so callers must ask first.
bool Supports(Encoder encoder, unsigned format) {
    if (encoder == STB_NORMAL || encoder == STB_HIGH)
        return QV_HAVE_STB_DXT && format != GR_FORMAT_DXT3; // stb_dxt writes DXT1 and DXT5 only
    return true;
}

// Encodes one image into `out` (blocks row by row).
void EncodeImage(Encoder encoder, unsigned format, const Image& image, uint8_t* out) {
    unsigned alphaEnc, alphaMode;
    ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode);
    unsigned size = image.info->size;
    unsigned bytes = BlockBytes(format);
    // `out` moves on by one block per step and must hold (size / 4) squared blocks of
    // BlockBytes(format) each.
    for (unsigned by = 0; by < size / 4; ++by) {
        for (unsigned bx = 0; bx < size / 4; ++bx, out += bytes) {
            if (encoder == OURS) {
                uint32_t texels[16];
                ImgCorpusGetBlock(image.argb.data(), size, bx, by, texels);
                uint32_t words[IMG_DXT_MAX_BLOCK_WORDS];
                unsigned count;
                ImgDxtEncodeBlock(words, &count, texels, alphaEnc, alphaMode);
                // Takes the block's 2 or 4 words as they lie in memory, so `out` has the same
                // layout whichever encoder filled it.
                std::memcpy(out, words, bytes);
                continue;
            }
            uint8_t rgba[64];
            // Gathers four rows of 16 bytes from the image. With size 64, by 2, bx 1 and row 3 the
            // source offset is ((8 + 3) * 64 + 4) * 4 = 2832.
            for (unsigned row = 0; row < 4; ++row)
                std::memcpy(&rgba[16 * row], &image.rgba[((size_t)(by * 4 + row) * size + bx * 4) * 4], 16);
            if (encoder == SQUISH_RANGE || encoder == SQUISH_CLUSTER) {
                int fit = encoder == SQUISH_RANGE ? squish::kColourRangeFit : squish::kColourClusterFit;
                squish::Compress(rgba, out, SquishFlags(format) | fit);
            }
#if QV_HAVE_STB_DXT
            else {
                // The third argument picks the layout: non-zero writes 16 bytes with an alpha
                // block, zero writes 8 bytes of colour.
                stb_compress_dxt_block(out, rgba, format == GR_FORMAT_DXT5,
                                       encoder == STB_HIGH ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL);
            }
#endif
        }
    }
}

// What one encoder made of the corpus in one format, and how good it is.
struct Result {
    double seconds = 0;
    // Sums, not means: they grow over all images and are divided only when printed, so a large
    // image weighs more than a small one.
    double rgbSquared = 0;
    // Counts channels, three for each opaque texel, while alphaSamples counts every texel once.
    uint64_t rgbSamples = 0;
    double alphaSquared = 0;
    uint64_t alphaSamples = 0;
    std::vector<uint32_t> blockRgbError; // per block, over opaque texels; ~0u when it has none
    std::vector<uint8_t> data;           // kept for ours, the decoders' input
};
// Keyed by encoder and format. BM_Encode fills it, OurBlocks takes the decoders' input from it,
// and PrintTables joins it with the reporter's times under the same key.
std::map<std::pair<int, unsigned>, Result> s_results;

// Adds one image to the result. Called once per image in corpus order, it gives a block the same
// index in blockRgbError for every encoder, which lets PrintTables compare two lists entry by
// entry.
void Measure(Result* result, unsigned format, const Image& image, const uint8_t* blocks) {
    unsigned alphaEnc, alphaMode;
    ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode);
    unsigned size = image.info->size;
    for (unsigned by = 0; by < size / 4; ++by) {
        for (unsigned bx = 0; bx < size / 4; ++bx, blocks += BlockBytes(format)) {
            uint32_t source[16], decoded[16];
            ImgCorpusGetBlock(image.argb.data(), size, bx, by, source);
            ImgDxtDecodeBlock(decoded, blocks, alphaEnc, alphaMode);
            uint32_t rgbError = 0;
            bool opaque = false;
            for (unsigned i = 0; i < 16; ++i) {
                // Both sides become int before the subtraction, since an unsigned difference would
                // wrap when the decoded alpha is the smaller one.
                int da = (int)(decoded[i] >> 24) - (int)(source[i] >> 24);
                result->alphaSquared += da * da;
                ++result->alphaSamples;
                // Colour is judged only where the source is fully opaque; the alpha error was
                // added before this test and covers all texels.
                if (source[i] >> 24 != 255)
                    continue;
                opaque = true;
                for (unsigned shift = 0; shift < 24; shift += 8) {
                    int d = (int)((decoded[i] >> shift) & 0xff) - (int)((source[i] >> shift) & 0xff);
                    rgbError += (uint32_t)(d * d);
                    ++result->rgbSamples;
                }
            }
            result->rgbSquared += rgbError;
            // The largest real error is 16 * 3 * 255 * 255 = 3,121,200, so ~0u can't be mistaken
            // for one.
            result->blockRgbError.push_back(opaque ? rgbError : ~0u);
        }
    }
}

void BM_Encode(benchmark::State& state) {
    Encoder encoder = (Encoder)state.range(0);
    unsigned format = (unsigned)state.range(1);
    if (!Supports(encoder, format)) {
        // After SkipWithError the function must leave without entering the timing loop. Nothing is
        // stored in s_results either, so the table has no row for this pair.
        state.SkipWithError("not offered by this library");
        return;
    }
    std::vector<Image>& corpus = Corpus();
    Result result;
    std::vector<uint8_t> all;
    for (auto _ : state) {
        // Starts afresh in every pass; otherwise a second pass would add its errors to the first
        // and double the block list.
        result = Result();
        all.clear();
        for (const Image& image : corpus) {
            size_t bytes = (size_t)image.info->size / 4 * (image.info->size / 4) * BlockBytes(format);
            std::vector<uint8_t> out(bytes);
            EncodeImage(encoder, format, image, out.data());
            // Decoding and comparing would otherwise count as encoding time.
            state.PauseTiming();
            Measure(&result, format, image, out.data());
            all.insert(all.end(), out.begin(), out.end());
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * CorpusBlocks()));
    // The count is that of one pass; the flag has the library multiply it by the iterations and
    // divide by the time.
    state.counters["blocks/s"] =
        benchmark::Counter((double)CorpusBlocks(), benchmark::Counter::kIsIterationInvariantRate);
    // Only our bytes are kept, as BM_Decode needs them. They must move into `result` before
    // `result` itself is moved into the map.
    if (encoder == OURS)
        result.data = std::move(all);
    s_results[{encoder, format}] = std::move(result);
}

// Our encoding of the corpus in one format (made once, by the encoding benchmark or here).
const std::vector<uint8_t>& OurBlocks(unsigned format) {
    // The lookup creates an empty entry when the encoding benchmark was filtered out, and the loop
    // below then fills its data. Such an entry has no time, so PrintTables passes over it.
    Result& result = s_results[{OURS, format}];
    if (result.data.empty()) {
        for (const Image& image : Corpus()) {
            size_t bytes = (size_t)image.info->size / 4 * (image.info->size / 4) * BlockBytes(format);
            size_t at = result.data.size();
            result.data.resize(at + bytes);
            // The address is taken after the resize, which may have moved the storage; `at` is an
            // index and stays good.
            EncodeImage(OURS, format, image, &result.data[at]);
        }
    }
    return result.data;
}

void BM_Decode(benchmark::State& state) {
    bool squishDecoder = state.range(0) != 0;
    unsigned format = (unsigned)state.range(1);
    // Fetched before the timing loop, so any encoding done here isn't measured. Both decoders read
    // the same blocks.
    const std::vector<uint8_t>& blocks = OurBlocks(format);
    unsigned alphaEnc, alphaMode;
    ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode);
    size_t count = blocks.size() / BlockBytes(format);
    uint64_t sink = 0;
    for (auto _ : state) {
        for (size_t b = 0; b < count; ++b) {
            const uint8_t* block = &blocks[b * BlockBytes(format)];
            if (squishDecoder) {
                uint8_t rgba[64];
                squish::Decompress(rgba, block, SquishFlags(format));
                // Reading one texel value per block keeps the decoding from being optimised away.
                // The mask varies the position within the array: block 70 reads byte 6.
                sink += rgba[b & 63];
            } else {
                uint32_t texels[16];
                ImgDxtDecodeBlock(texels, block, alphaEnc, alphaMode);
                sink += texels[b & 15];
            }
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * count));
}

// Registers every pair, the unsupported ones too; BM_Encode reports those as skipped. The format
// is the outer loop, so the encoders of one format run one after another.
void EncodeArgs(benchmark::internal::Benchmark* b) {
    for (unsigned format : s_formats)
        for (int encoder = 0; encoder < ENCODERS; ++encoder)
            b->Args({encoder, (int)format});
}

BENCHMARK(BM_Encode)->Apply(EncodeArgs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode)
    ->ArgsProduct({{0, 1}, {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT5}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Keeps the median time of every encoding and decoding run for the ratio tables;
// the aggregate rows (mean, median, spread) of repetitions are not times of their own.
class Reporter : public BenchConsoleReporter {
public:
    // Records each run and then hands it on, so the usual console rows still appear.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            m_times.See(run);
        BenchConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const std::string& name : m_times.Names()) {
            if (name.rfind("BM_Encode/", 0) == 0 || name.rfind("BM_Decode/", 0) == 0) {
                int a = 0, f = 0;
                // Both prefixes are 10 characters long, so the arguments start at that offset:
                // "BM_Encode/1/" gives a = 1. Text after the second number is ignored, and the
                // fourth character tells the two benchmarks apart.
                std::sscanf(name.c_str() + 10, "%d/%d", &a, &f);
                (name[3] == 'E' ? m_encode : m_decode)[{a, (unsigned)f}] = m_times.Wall(name);
            }
        }
    }
    // Seconds by encoder and format. The decode map uses 0 for our decoder and 1 for libsquish as
    // its first key.
    std::map<std::pair<int, unsigned>, double> m_encode;
    std::map<std::pair<int, unsigned>, double> m_decode;

private:
    BenchMedianTimes m_times;
};

const char* FormatName(unsigned format) {
    return format == GR_FORMAT_DXT1 ? "DXT1" : (format == GR_FORMAT_DXT3 ? "DXT3" : "DXT5");
}

void PrintTables(const Reporter& reporter) {
    std::printf("\nEncoding the corpus (%zu blocks); speed ratio = other's time / ours; quality decoded by ours\n",
                CorpusBlocks());
    std::printf("%-6s %-16s %10s %8s %10s %9s %11s %14s\n", "format", "encoder", "ms", "ratio", "RGB RMSE", "PSNR dB",
                "alpha RMSE", "ours worse %");
    for (unsigned format : s_formats) {
        // find() rather than operator[], so looking up a run that didn't happen adds no empty
        // entry.
        auto oursTime = reporter.m_encode.find({OURS, format});
        auto cluster = s_results.find({SQUISH_CLUSTER, format});
        for (int encoder = 0; encoder < ENCODERS; ++encoder) {
            auto time = reporter.m_encode.find({encoder, format});
            auto result = s_results.find({encoder, format});
            if (time == reporter.m_encode.end() || result == s_results.end())
                continue;
            const Result& r = result->second;
            double rgbMse = r.rgbSamples ? r.rgbSquared / r.rgbSamples : 0;
            // A mean squared error of 65.025 gives 10 * log10(1000) = 30 dB. An exact match would
            // divide by zero, so it prints as infinity, as does a result without opaque texels.
            double psnr = rgbMse > 0 ? 10 * std::log10(255.0 * 255.0 / rgbMse) : INFINITY;
            double alphaRmse = r.alphaSamples ? std::sqrt(r.alphaSquared / r.alphaSamples) : 0;
            char ratio[16] = "-";
            if (oursTime != reporter.m_encode.end()) {
                // 2.00 means the other encoder took twice our time. Our own row shows 1.00 and
                // gets no summary line.
                std::snprintf(ratio, sizeof(ratio), "%.2f", time->second / oursTime->second);
                if (encoder != OURS)
                    BenchSummaryLine(std::string("DXT encode ") + FormatName(format), s_encoderNames[encoder],
                                     time->second / oursTime->second);
            }
            char worse[16] = "-";
            if (encoder == OURS && cluster != s_results.end() &&
                cluster->second.blockRgbError.size() == r.blockRgbError.size()) {
                size_t counted = 0, worseCount = 0;
                for (size_t b = 0; b < r.blockRgbError.size(); ++b) {
                    // Opacity comes from the source image, so both lists mark the same blocks and
                    // testing ours is enough.
                    if (r.blockRgbError[b] == ~0u)
                        continue;
                    ++counted;
                    // Ties don't count as worse: 3 larger errors among 200 counted blocks print as
                    // 1.5.
                    worseCount += r.blockRgbError[b] > cluster->second.blockRgbError[b];
                }
                std::snprintf(worse, sizeof(worse), "%.1f", counted ? 100.0 * worseCount / counted : 0.0);
            }
            std::printf("%-6s %-16s %10.1f %8s %10.3f %9.2f %11.3f %14s\n", FormatName(format), s_encoderNames[encoder],
                        time->second * 1000, ratio, std::sqrt(rgbMse), psnr, alphaRmse, worse);
        }
    }
    std::printf("\nDecoding our blocks of the corpus; ratio = libsquish's time / ours\n");
    for (unsigned format : s_formats) {
        auto ours = reporter.m_decode.find({0, format});
        auto squishTime = reporter.m_decode.find({1, format});
        // A ratio needs both times, so a filter that leaves one decoder out drops the line for
        // that format.
        if (ours != reporter.m_decode.end() && squishTime != reporter.m_decode.end()) {
            std::printf("%-6s ours %8.1f ms  libsquish %8.1f ms  ratio %.2f\n", FormatName(format), ours->second * 1000,
                        squishTime->second * 1000, squishTime->second / ours->second);
            BenchSummaryLine(std::string("DXT decode ") + FormatName(format), "libsquish",
                             squishTime->second / ours->second);
        }
    }
}

// FNV-1a over the encoded words, as the tests compute it: equal sums here (-O2) and in
// the sanitizer build show the encoder writes the same bytes in both.
void PrintChecksums() {
    // The first number indexes Corpus(), so reordering the corpus changes the sums. DXTL appears
    // here although the speed runs leave it out.
    static const struct {
        unsigned image, format;
    } pairs[] = {{0, GR_FORMAT_DXT5}, {1, GR_FORMAT_DXT1}, {2, GR_FORMAT_DXT1},
                 {3, GR_FORMAT_DXT5}, {4, GR_FORMAT_DXT1}, {5, GR_FORMAT_DXT3},
                 {6, GR_FORMAT_DXT1}, {7, GR_FORMAT_DXT5}, {8, GR_FORMAT_DXTL}};
    std::printf("\nCorpus checksums of this build (the tests commit the same values)\n");
    for (const auto& p : pairs) {
        const Image& image = Corpus()[p.image];
        unsigned alphaEnc, alphaMode;
        ImgDxtGetFormatCoding(p.format, &alphaEnc, &alphaMode);
        uint64_t hash = 14695981039346656037ull;
        unsigned size = image.info->size;
        for (unsigned by = 0; by < size / 4; ++by) {
            for (unsigned bx = 0; bx < size / 4; ++bx) {
                uint32_t texels[16], out[IMG_DXT_MAX_BLOCK_WORDS];
                unsigned count;
                ImgCorpusGetBlock(image.argb.data(), size, bx, by, texels);
                ImgDxtEncodeBlock(out, &count, texels, alphaEnc, alphaMode);
                // The encoder reports how many words it wrote, so the unset rest of `out` never
                // enters the hash.
                for (unsigned w = 0; w < count; ++w) {
                    // Takes the low byte first, so the sum depends on the word values and not on
                    // the machine's byte order: 0x11223344 goes in as 44, 33, 22, 11.
                    for (unsigned k = 0; k < 4; ++k) {
                        hash ^= (out[w] >> (8 * k)) & 0xff;
                        hash *= 1099511628211ull;
                    }
                }
            }
        }
        std::printf("  %-16s format %2u  0x%016llx\n", image.info->name, p.format, (unsigned long long)hash);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Builds the images now, so the first benchmark doesn't pay for them.
    Corpus();
    Reporter reporter;
    // The library calls the reporter's Finalize before this returns, so the time maps are full
    // when PrintTables reads them.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTables(reporter);
    PrintChecksums();
    benchmark::Shutdown();
    return BenchExitCode();
}
