// The chat log's rewrite of decoded lines: 512 lines of player text with two template
// links each (the window's full log, as a clock-time re-stamp rewrites it), per line,
// beside the same lines only copied into the line's buffer (what a line costs without
// the rewrite). The filter runs at level 0 with no user file. Nothing is asserted; the
// ratio goes to the summary.
#include "Base/Rtl/Startup.h"
#include "Game/Account/Cli/AccountCli.h"
#include "Game/Ui/Game/GmChatLog.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::u16string>& Lines() {
    static std::vector<std::u16string>* s_lines = [] {
        auto* lines = new std::vector<std::u16string>();
        AccountTemplateDataSkill skill = {};
        skill.profPrimary = 3;
        skill.skill[0] = 12;
        char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS] = {};
        AccountCliTemplateEncodeSkill(&skill, code);
        for (unsigned i = 0; i < CHAT_LOG_SIZE; ++i)
            lines->push_back(u"<a=1>Player " + std::u16string(1, (char16_t)(u'A' + i % 26)) +
                             u"</a>: <quote>try [Fire Build;" + code + u"] or [Water;" + code + u"] in the arena");
        return lines;
    }();
    return *s_lines;
}

void Rewrite(benchmark::State& state) {
    TArray<char16_t> out;
    TArray<GmChatLogLink> links;
    for (auto _ : state)
        for (const std::u16string& line : Lines()) {
            const GmChatLogRewriteArgs args = {11, line.c_str(), {u"Skills: ", u"Equipment: "}, 0, 1};
            benchmark::DoNotOptimize(GmChatLogRewrite(&args, &out, &links));
        }
    state.SetItemsProcessed((int64_t)state.iterations() * CHAT_LOG_SIZE);
}

void Copy(benchmark::State& state) {
    TArray<char16_t> out;
    for (auto _ : state)
        for (const std::u16string& line : Lines()) {
            ArrayAssign(&out, line.c_str(), (unsigned)line.size() + 1);
            benchmark::DoNotOptimize(out.Data());
        }
    state.SetItemsProcessed((int64_t)state.iterations() * CHAT_LOG_SIZE);
}

BENCHMARK(Rewrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(Copy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    benchmark::Initialize(&argc, argv);
    Lines();
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nchat log rewrite, %u lines with two template links each\n", CHAT_LOG_SIZE);
    reporter.PrintRatio("chat log rewrite vs plain copy", "Rewrite", "Copy");
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}
