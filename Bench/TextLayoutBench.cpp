// The frames' text layout over a chat log of 500 lines of mixed Latin and CJK text,
// each message laid out on its own at a width of 300 units in the box test font (line
// records only, no models), beside ICU's line break iterator walking every break of
// the same messages. The rules differ (ICU finds break opportunities, ours also fits
// the lines), so only throughput is compared: characters per second, printed as a
// ratio. Without ICU the program runs our side alone.
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Startup/EngineStartup.h"

#include "Bench/BenchRatio.h"
#include "Bench/BenchTextFont.h"
#include <benchmark/benchmark.h>

#ifdef QV_BENCH_ICU
#include <unicode/ubrk.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr unsigned kLines = 500;
constexpr float kWidth = 300;

std::vector<std::u16string> s_log;
uint64_t s_chars;

// A deterministic chat log: a speaker, then Latin words and runs of ideographs with
// their punctuation.
void MakeLog() {
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (unsigned line = 0; line < kLines; ++line) {
        std::u16string text = u"Player" + std::u16string(1, (char16_t)(u'A' + next(26))) + u": ";
        const unsigned words = 4 + next(14);
        for (unsigned w = 0; w < words; ++w) {
            if (next(3) == 0) {
                const unsigned run = 2 + next(6);
                for (unsigned k = 0; k < run; ++k)
                    text += (char16_t)(0x4E00 + next(12));
                text += next(2) ? u"、" : u"。";
            } else {
                const unsigned letters = 2 + next(8);
                for (unsigned k = 0; k < letters; ++k)
                    text += (char16_t)(u'a' + next(26));
                text += next(5) ? u" " : u", ";
            }
        }
        s_chars += text.size();
        s_log.push_back(text);
    }
}

void ChatLogOurs(benchmark::State& state) {
    TArray<FrameTextLine> lines;
    uint64_t laidLines = 0;
    for (auto _ : state) {
        for (const std::u16string& text : s_log) {
            ArraySetCount(&lines, 0);
            FrameTextParams params = {FrameTextParams::LINE_DATA, nullptr, nullptr, &lines, nullptr};
            FrameTextLayout(0, text.c_str(), 0xFFFFFFFF, FrameRect{0, 0, kWidth, 10000}, 0, 0, 0, &params, nullptr);
            laidLines += lines.Count();
        }
        benchmark::DoNotOptimize(lines.Data());
    }
    state.SetItemsProcessed((int64_t)(s_chars * state.iterations()));
    state.counters["lines_per_log"] = (double)laidLines / (double)state.iterations();
}

#ifdef QV_BENCH_ICU
void ChatLogIcu(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_LINE, "ja", nullptr, 0, &status);
    if (U_FAILURE(status)) {
        state.SkipWithError("ubrk_open failed");
        return;
    }
    uint64_t breaks = 0;
    for (auto _ : state) {
        for (const std::u16string& text : s_log) {
            ubrk_setText(it, (const UChar*)text.c_str(), (int32_t)text.size(), &status);
            for (int32_t at = ubrk_first(it); at != UBRK_DONE; at = ubrk_next(it))
                ++breaks;
        }
    }
    ubrk_close(it);
    state.SetItemsProcessed((int64_t)(s_chars * state.iterations()));
    state.counters["breaks_per_log"] = (double)breaks / (double)state.iterations();
}
#endif

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    MakeLog();
    if (!BenchTextFontDescribe()) {
        fprintf(stderr, "the test font could not be written\n");
        return 1;
    }
    benchmark::RegisterBenchmark("ChatLog/ours", ChatLogOurs)->Unit(benchmark::kMicrosecond);
#ifdef QV_BENCH_ICU
    benchmark::RegisterBenchmark("ChatLog/icu", ChatLogIcu)->Unit(benchmark::kMicrosecond);
#endif
    BenchRunWithRatios(&argc, argv);
    FrameFontResetRegistry();
    StartupShutdown();
    return BenchExitCode();
}
