// The chat filter's match over a user file of 5,000 phrases applied to 1,000 chat
// lines of 137 units, lines per second, beside the same search done with
// std::boyer_moore_horspool_searcher (one searcher per phrase, built once, each line
// searched for every phrase, ignoring ASCII case as the filter does). The phrases are
// loaded through ChatFilterLoad from a profile file in a temporary folder. Nothing is
// asserted; the ratio goes to the summary.
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Startup.h"
#include "Game/Chat/Chat.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Both benchmarks take their phrases and lines from Data(), which builds them once before the
// timing starts, so they search identical text. Each timed pass works on a fresh copy of a line
// and leaves the shared inputs unchanged. Items are counted in lines, so items per second reads as
// lines per second.
constexpr unsigned kPhrases = 5000, kLines = 1000, kLineUnits = 137;

struct Inputs {
    std::vector<std::u16string> phrases;
    std::vector<std::u16string> lines;
    TArray<char16_t> censor, suppress;
};

// Folds only A to Z, so u'Q' (0x51) becomes u'q' (0x71) and every other unit comes back as it was.
char16_t Fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? (char16_t)(c + 32) : c;
}

std::u16string Word(std::mt19937& rng, unsigned length) {
    std::u16string w;
    for (unsigned i = 0; i < length; ++i)
        w.push_back((char16_t)(u'a' + rng() % 26));
    return w;
}

// The inputs are built on the first call and never freed, so no destructor runs on the two TArrays
// at exit, after main's StartupShutdown.
Inputs& Data() {
    static Inputs* s_inputs = [] {
        Inputs* in = new Inputs();
        // The fixed seed gives the same phrases and lines on every run, which keeps results
        // comparable.
        std::mt19937 rng(7);
        std::u16string file = u"\xFEFF[ChatFilter]\r\n";
        for (unsigned i = 0; i < kPhrases; ++i) {
            in->phrases.push_back(Word(rng, 5 + rng() % 5));
            // Every third phrase (i = 0, 3, 6...) gets plain Censor and the other two thirds also
            // get Word. No line names a suppress entry.
            file += in->phrases.back() + (i % 3 ? u"=Censor,Word\r\n" : u"=Censor\r\n");
        }
        for (unsigned i = 0; i < kLines; ++i) {
            std::u16string line;
            // About one word in 40 is a phrase from the list; the rest are 2 to 8 random letters.
            // The loop can run past 137 units, so the resize below cuts the last word short.
            while (line.size() < kLineUnits)
                line += (rng() % 40 == 0 ? in->phrases[rng() % kPhrases] : Word(rng, 2 + rng() % 7)) + u" ";
            line.resize(kLineUnits);
            in->lines.push_back(line);
        }
        char folder[] = "/tmp/qv-bench-chatfilter-XXXXXX";
        if (!mkdtemp(folder))
            abort();
        const std::string posix = std::string(folder) + "/ChatFilter.ini";
        FILE* f = fopen(posix.c_str(), "wb");
        if (!f)
            abort();
        // Writing the low byte first makes the file UTF-16LE whatever the host's byte order; the
        // leading 0xFEFF comes out as FF FE.
        for (char16_t c : file) {
            fputc(c & 0xFF, f);
            fputc(c >> 8, f);
        }
        // The file must be closed before the load, or buffered bytes might not have reached it
        // yet.
        fclose(f);
        char16_t path[MAX_PATH];
        if (!OsPathFromPosix(posix.c_str(), path, MAX_PATH) || !ChatFilterLoad(path, &in->censor, &in->suppress, 1))
            abort();
        ArrayAdd(&in->censor, (char16_t)0);
        ArrayAdd(&in->suppress, (char16_t)0);
        // The file goes first because rmdir removes only an empty folder.
        unlink(posix.c_str());
        rmdir(folder);
        return in;
    }();
    return *s_inputs;
}

void Filter(benchmark::State& state) {
    Inputs& in = Data();
    std::vector<char16_t> line(kLineUnits + 1);
    for (auto _ : state) {
        for (const std::u16string& l : in.lines) {
            // The match gets a writable buffer, so each line is copied in again and no change
            // carries over to the next pass.
            std::copy(l.begin(), l.end(), line.begin());
            line[kLineUnits] = 0;
            ChatFilterMatch(line.data(), &in.censor, 1);
            benchmark::DoNotOptimize(line.data());
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kLines);
}

void Horspool(benchmark::State& state) {
    Inputs& in = Data();
    struct Pred {
        bool operator()(char16_t a, char16_t b) const { return Fold(a) == Fold(b); }
    };
    // The hash must fold as Pred does: units that compare equal need equal hashes, or the searcher
    // could skip past a match.
    struct Hash {
        size_t operator()(char16_t c) const { return Fold(c); }
    };
    using Searcher = std::boyer_moore_horspool_searcher<std::u16string::const_iterator, Hash, Pred>;
    // Each searcher keeps iterators into in.phrases, so those strings must stay alive and
    // unchanged while it is used.
    std::vector<Searcher> searchers;
    for (const std::u16string& p : in.phrases)
        searchers.emplace_back(p.begin(), p.end());
    std::u16string line;
    for (auto _ : state) {
        for (const std::u16string& l : in.lines) {
            line = l;
            for (size_t i = 0; i < searchers.size(); ++i) {
                // Finds only the first place of each phrase. Units already overwritten with dashes
                // can't match a later phrase, as phrases hold letters only.
                const auto found = std::search(line.cbegin(), line.cend(), searchers[i]);
                if (found != line.cend())
                    std::fill(line.begin() + (found - line.cbegin()),
                              line.begin() + (found - line.cbegin()) + in.phrases[i].size(), u'-');
            }
            benchmark::DoNotOptimize(line.data());
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kLines);
}

BENCHMARK(Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(Horspool)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    benchmark::Initialize(&argc, argv);
    // Building the inputs here, after the startup steps, keeps the file work out of the first
    // benchmark.
    Data();
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nchat filter, %u phrases over %u lines of %u units\n", kPhrases, kLines, kLineUnits);
    reporter.PrintRatio("chat filter vs boyer_moore_horspool", "Filter", "Horspool");
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}
