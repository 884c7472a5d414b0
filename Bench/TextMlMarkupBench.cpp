// The markup text's layout over a 2 KB tooltip-like text with ten anchors, two images, a
// bulleted list and coloured runs, in the box test font, resized every iteration: the
// three passes the control runs (measure the bounds, lay out with line records as the
// children pass does, build the text models as the drawing pass does), beside a plain
// FrameMeasureText of the same characters without their tags. No packaged library
// parses this tag language; the plain measure shows what the markup costs on top of
// the text itself (the ratio counts all three passes against one plain measure).
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Controls/CtlTextMlLocal.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Startup/EngineStartup.h"

#include "Bench/BenchRatio.h"
#include "Bench/BenchTextFont.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRoot = 1;
constexpr float kFont = 10;

std::u16string s_markup, s_plain;

// The tooltip: a title, a list of properties, two images with text beside them and ten
// anchors among the description's sentences; about 2,000 characters.
void MakeTooltip() {
    s_markup = u"<c=@ItemRare><b>Blade of the Northern Watch</b></c><br>"
               u"<img=0 size=(24,24)>A sword forged for the wardens of the pass, light in the hand and "
               u"quick on the return stroke.<p>";
    for (int i = 0; i < 5; ++i)
        s_markup += u"<li><c=#A0F5F8>+" + std::u16string(1, (char16_t)(u'1' + i)) +
                    u" to a property</c> that lasts while the item is held</li>";
    s_markup += u"<p><img=1 size=(16,16) halign=right>";
    for (int a = 0; a < 10; ++a) {
        s_markup += u"The wardens tell of the ";
        s_markup += u"<a=" + std::u16string(1, (char16_t)(u'0' + a)) + u" text=lore>old road number " +
                    std::u16string(1, (char16_t)(u'0' + a)) + u"</a>";
        s_markup += u", where the snow never melts and the watchfires burn through the night. ";
    }
    s_markup += u"<br><c=@Label>Requires the watch's seal.</c>";
    for (size_t i = 0; i < s_markup.size(); ++i) {
        if (s_markup[i] == u'<') {
            while (i < s_markup.size() && s_markup[i] != u'>')
                ++i;
            continue;
        }
        s_plain += s_markup[i];
    }
}

enum Pass { PASS_MEASURE, PASS_LINES, PASS_MODELS };
struct PassState {
    Pass pass;
    TArray<FrameTextLine> lines;
    TArray<HGrModel> models;
};

void Snippet(const CtlTextMlStyle& style, const FrameRect& rect, float* pen, FrameRect* bounds, uint32_t* count,
             const char16_t* text, void* user) {
    PassState* state = (PassState*)user;
    const uint32_t maxChars = *count;
    uint32_t flags = FrameTextParams::BOUNDS | FrameTextParams::CHARS | FrameTextParams::PEN;
    if (state->pass == PASS_LINES)
        flags |= FrameTextParams::LINE_DATA;
    FrameTextParams params = {flags, bounds, count, &state->lines, pen};
    FrameLayoutText(kRoot, text, maxChars, rect, 0, style.fontFlags, style.color, &params,
                    state->pass == PASS_MODELS ? &state->models : nullptr);
}

void Image(const CtlTextMlStyle&, HGrMaterial, FrameVec2, FrameVec2, FrameVec2, FrameVec2, FrameVec2, void*) {}

float Width(benchmark::State& state) {
    return 250.0f + (float)(state.iterations() % 5) * 20.0f; // a new size every iteration
}

void TooltipOurs(benchmark::State& state) {
    const HGrMaterial images[2] = {};
    const CtlTextMlStyle base;
    PassState passes;
    for (auto _ : state) {
        const FrameRect area = {0, 0, Width(state), 2000};
        FrameRect bounds;
        passes.pass = PASS_MEASURE;
        CtlTextMl::Markup(base, kFont, area, &bounds, s_markup.c_str(), images, 2, Image, Snippet, &passes);
        passes.pass = PASS_LINES;
        ArraySetCount(&passes.lines, 0);
        CtlTextMl::Markup(base, kFont, area, nullptr, s_markup.c_str(), images, 2, Image, Snippet, &passes);
        passes.pass = PASS_MODELS;
        CtlTextMl::Markup(base, kFont, area, nullptr, s_markup.c_str(), images, 2, Image, Snippet, &passes);
        for (HGrModel model : passes.models)
            HandleClose(model);
        ArraySetCount(&passes.models, 0);
        benchmark::DoNotOptimize(bounds);
    }
    state.SetItemsProcessed((int64_t)(s_plain.size() * state.iterations()));
}

void TooltipPlain(benchmark::State& state) {
    for (auto _ : state) {
        FrameVec2 size;
        FrameMeasureText(&size, kRoot, s_plain.c_str(), 0xFFFFFFFF, FrameRect{0, 0, Width(state), 2000}, 0, 0);
        benchmark::DoNotOptimize(size);
    }
    state.SetItemsProcessed((int64_t)(s_plain.size() * state.iterations()));
}

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    MakeTooltip();
    if (!BenchTextFontDescribe()) {
        fprintf(stderr, "the test font could not be written\n");
        return 1;
    }
    FrameCreateRoot();
    FrameScaleRecompute(1024, 768);
    printf("tooltip: %zu characters of markup, %zu of text\n", s_markup.size(), s_plain.size());
    benchmark::RegisterBenchmark("Tooltip/ours", TooltipOurs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Tooltip/plain", TooltipPlain)->Unit(benchmark::kMicrosecond);
    BenchRunWithRatios(&argc, argv);
    FrameFontResetRegistry();
    StartupShutdown();
    return BenchExitCode();
}
