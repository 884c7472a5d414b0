// The window controllers' shared dispatcher: 10^6 mixed frame messages (ids 1 to 80, the
// slot-less ones and the application range among them) through UiCtlInstanceDispatch,
// beside a hand-written switch procedure that makes the same virtual calls and then hands
// the message on the same way. The header names no frame, so FrameDefProc answers at once
// on both sides and the times are the dispatch itself. Nothing is asserted; the ratio
// goes to the summary.
#include "Game/Ui/Controls/UiCtlInstance.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

// Messages in one pass over the list; one benchmark iteration is one full pass.
constexpr unsigned kMessages = 1000000;

// Gives each handler the smallest body that still does something, a single add on a shared
// counter, so that the measured time is mostly finding the handler and calling it. Both benchmarks
// pay the same add.
class CCounter : public CUiFrame {
public:
    uint64_t calls = 0;
    void OnUpdate(void*) override { ++calls; }
    void OnTick(void*) override { ++calls; }
    void OnContent(void*) override { ++calls; }
    void OnKey(void*) override { ++calls; }
    void OnClose(void*) override { ++calls; }
    void OnPaint(void*) override { ++calls; }
    void OnCreate(void*) override { ++calls; }
    void OnDestroy() override { ++calls; }
    void OnEnable(void*) override { ++calls; }
    void OnGetBorder(void*) override { ++calls; }
    void OnKeyCommand(void*) override { ++calls; }
    void OnKeyRemap() override { ++calls; }
    void OnLanguage(void*) override { ++calls; }
    void OnMouseDown(void*) override { ++calls; }
    void OnMouseHover(void*) override { ++calls; }
    void OnMouseMove(void*) override { ++calls; }
    void OnMouseUp(void*) override { ++calls; }
    void OnServerMessage(void*) override { ++calls; }
    void OnNotify(void*) override { ++calls; }
    void OnNotifySelf(void*, void*) override { ++calls; }
    void OnPlaced(void*) override { ++calls; }
    void OnRendered(void*) override { ++calls; }
    void OnViewport(void*) override { ++calls; }
    void OnShow(void*) override { ++calls; }
    void OnSize(void*) override { ++calls; }
    void OnCalcSize(void*) override { ++calls; }
    void OnTextDecoded(void*) override { ++calls; }
    void OnTimer(void*) override { ++calls; }
};

// The same calls written as a switch, as a class without the shared table would.
__attribute__((noinline)) int32_t SwitchDispatch(CUiFrame* o, const FrameMsgHdr* hdr, void* msg, void* result) {
    // 28 of the 80 possible ids have a case, so about 35% of the messages reach a handler and the
    // rest fall to the default. The ids and arguments have to match the shared table's, or the two
    // sides no longer do the same work.
    switch (hdr->msgId) {
        case 60: o->OnUpdate(msg); break;
        case 61: o->OnTick(msg); break;
        case 1: o->OnContent(msg); break;
        case 3: o->OnKey(msg); break;
        // This id and 19 hand the handler the result and not the message, 47 passes both, and 11
        // and 63 pass nothing.
        case 7: o->OnClose(result); break;
        case 8: o->OnPaint(msg); break;
        case 9: o->OnCreate(msg); break;
        case 11: o->OnDestroy(); break;
        case 12: o->OnEnable(msg); break;
        case 19: o->OnGetBorder(result); break;
        case 30: o->OnKeyCommand(msg); break;
        case 63: o->OnKeyRemap(); break;
        case 64: o->OnLanguage(msg); break;
        case 34: o->OnMouseDown(msg); break;
        case 35: o->OnMouseHover(msg); break;
        case 42: o->OnMouseMove(msg); break;
        case 44: o->OnMouseUp(msg); break;
        case 66: o->OnServerMessage(msg); break;
        case 46: o->OnNotify(msg); break;
        case 47: o->OnNotifySelf(msg, result); break;
        case 48: o->OnPlaced(msg); break;
        case 67: o->OnRendered(msg); break;
        case 49: o->OnViewport(msg); break;
        case 50: o->OnShow(msg); break;
        case 51: o->OnSize(msg); break;
        case 52: o->OnCalcSize(msg); break;
        case 54: o->OnTextDecoded(msg); break;
        case 55: o->OnTimer(msg); break;
        default: break;
    }
    // The cases break instead of returning, so handled and unhandled messages alike end here.
    return FrameDefProc(hdr, msg, result);
}

const std::vector<FrameMsgHdr>& Messages() {
    static const std::vector<FrameMsgHdr> s_messages = [] {
        std::vector<FrameMsgHdr> out(kMessages);
        // The fixed seed gives the same sequence on each run, and both benchmarks walk the same
        // list, so they meet the ids in the same order.
        std::mt19937 rng(11);
        // The remainder runs from 0 to 79, so adding 1 gives ids 1 to 80.
        for (FrameMsgHdr& hdr : out)
            hdr = FrameMsgHdr{0, 1 + (uint32_t)(rng() % 80), nullptr, 0, 0, 0};
        return out;
    }();
    return s_messages;
}

CUiFrame* Object() {
    // Created once, shared by both benchmarks and never deleted, so the pointer holds for the
    // whole process.
    static CCounter* s_object = new CCounter();
    // Hides from the compiler which object the pointer holds; knowing it to be a CCounter, it
    // could turn the virtual calls into direct ones and spoil the comparison.
    benchmark::DoNotOptimize(s_object);
    return s_object;
}

void Table(benchmark::State& state) {
    CUiFrame* object = Object();
    // Zeroed buffers to pass along; the counting handlers ignore their arguments. Switch uses the
    // same sizes.
    uint32_t record[8] = {}, result[8] = {};
    for (auto _ : state)
        for (const FrameMsgHdr& hdr : Messages())
            benchmark::DoNotOptimize(object->UiCtlInstanceDispatch(&hdr, record, result));
    state.SetItemsProcessed((int64_t)state.iterations() * kMessages);
}

// Must keep the same loop as Table, so that the dispatch call is the only difference.
void Switch(benchmark::State& state) {
    CUiFrame* object = Object();
    uint32_t record[8] = {}, result[8] = {};
    for (auto _ : state)
        for (const FrameMsgHdr& hdr : Messages())
            benchmark::DoNotOptimize(SwitchDispatch(object, &hdr, record, result));
    state.SetItemsProcessed((int64_t)state.iterations() * kMessages);
}

// With 10^6 messages per iteration, the milliseconds shown equal nanoseconds per message: 5 ms is
// 5 ns each. The function names become the benchmark names that PrintRatio is given in main, so
// renaming one means changing both places.
BENCHMARK(Table)->Unit(benchmark::kMillisecond);
BENCHMARK(Switch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Builds the list ahead of the runs; otherwise the first timed pass would include generating a
    // million messages.
    Messages();
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nwindow controllers, %u mixed frame messages\n", kMessages);
    // Has to follow the run, since the reporter receives the times while the benchmarks execute.
    reporter.PrintRatio("slot table vs hand-written switch", "Table", "Switch");
    benchmark::Shutdown();
    return BenchExitCode();
}
