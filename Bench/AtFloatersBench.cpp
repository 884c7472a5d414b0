// AtFloatersBench: the damage and heal numbers of a battle: every frame 20 new numbers
// over 10 agents (values, signs and sources varying), the oldest going so that about 100
// live floaters tick at 60 frames a second, on a fixed fake camera. Beside it the same
// floaters created without the float list's sideways step. Each frame is: the numbers
// that end go, the new ones are built and started, every live one ticks. The time per
// frame of each is printed and the ratio goes to the summary; nothing about time is
// asserted. The frames draw on the tests' recording back-end entry; the glyph textures
// are small pictures in a scratch archive.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Frame/FrLocal.h"
#include "Fuzz/FuzzFrames.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Ui/Game/AgentText/AgentText.h"
#include "Game/Ui/Game/AgentText/AtModelLocal.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include "Bench/BenchRecordedFrames.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <vector>

namespace {

constexpr unsigned kAgents = 10;
constexpr unsigned kPerFrame = 20;
constexpr unsigned kLive = 100;
constexpr float kFrame = 1.0f / 60.0f;
FuzzFrames s_frames;
uint32_t s_view;
std::deque<uint32_t> s_live;
uint32_t s_made;

void Project(const float world[3], float out[3]) {
    out[0] = world[0] / 400.0f;
    out[1] = -world[2] / 300.0f;
    out[2] = world[1];
}

// A 16 x 16 ARGB picture file (DDS) of one colour, stored under the file id.
bool WriteTexture(uint32_t fileId, uint32_t colour) {
    constexpr uint32_t kSide = 16;
    uint32_t header[32] = {0x20534444, 124, 0x100F, kSide, kSide, kSide * 4};
    header[19] = 32;          // the pixel format's size
    header[20] = 0x41;        // RGB with alpha
    header[22] = 32;          // bits a pixel
    header[23] = 0xFF0000;    // red
    header[24] = 0xFF00;      // green
    header[25] = 0xFF;        // blue
    header[26] = 0xFF000000u; // alpha
    header[27] = 0x1000;      // a texture
    std::vector<uint32_t> bytes(header, header + 32);
    bytes.insert(bytes.end(), kSide * kSide, colour);
    char16_t path[8];
    FileIdToPath(path, fileId);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    if (!file)
        return false;
    FileWrite(file, bytes.data(), (uint32_t)(bytes.size() * 4));
    HandleClose(file);
    return true;
}

void Setup() {
    AtSources* sources = AtGetSources();
    sources->agentValid = [](uint32_t agent) { return agent && agent <= kAgents; };
    sources->agentPosition = [](uint32_t agent, float out[3]) {
        out[0] = (float)agent * 60.0f - 330.0f;
        out[1] = 1.0f;
        out[2] = (float)(agent % 3) * 40.0f;
    };
    sources->agentHeight = [](uint32_t) { return 60.0f; };
    sources->viewSize = [](float out[2]) {
        out[0] = 800;
        out[1] = 600;
    };
    sources->project = Project;
    AtModelSources* model = AtModelGetSources();
    model->interfaceScale = [] { return 1.0f; };
    model->floaterScale = [] { return 0u; };
    model->eye = [](float out[3]) { out[0] = out[1] = out[2] = 0; };
    model->allegiance = [](uint32_t agent) { return (uint8_t)(agent % 2 ? 3 : 1); };
    AtInitialize();
    s_view = FrameCreate(0, 0, 6, FrameDefProc, nullptr, nullptr);
    FrameMove(s_view, FrameVec2{0, 0}, FrameVec2{800, 600});
}

// One frame of the battle.
void BattleFrame() {
    while (s_live.size() > kLive - kPerFrame) {
        const uint32_t frame = s_live.front();
        s_live.pop_front();
        if (FrameIsValid(frame))
            FrameDestroy(frame);
    }
    for (unsigned i = 0; i < kPerFrame; ++i, ++s_made) {
        const uint32_t agent = s_made % kAgents + 1;
        const int32_t value = (int32_t)(s_made * 37 % 900) - 600;
        const AvFloatNumberMsg request = {agent, 0, nullptr, 0.0f, 0, 0, 0, 0, (s_made + 3) % kAgents + 1,
                                          (uint32_t)value};
        s_live.push_back(
            FrameCreate(s_view, 0, (int32_t)(AT_CODE_FLOAT + agent), AtModelNumberProc, (void*)&request, nullptr));
    }
    FrameMsgUpdate update = {kFrame, kFrame, nullptr};
    for (uint32_t frame : s_live)
        if (FrameIsValid(frame))
            FrameDispatch(FrameRequire(frame), FRAME_MSG_UPDATE, &update, nullptr);
}

void Clear() {
    for (uint32_t frame : s_live)
        if (FrameIsValid(frame))
            FrameDestroy(frame);
    s_live.clear();
}

void Battle(benchmark::State& state, bool stepAside) {
    AtModelGetSources()->stepAside = stepAside;
    for (unsigned i = 0; i < kLive / kPerFrame; ++i)
        BattleFrame(); // up to the steady count
    for (auto _ : state)
        BattleFrame();
    state.SetItemsProcessed(state.iterations() * kPerFrame);
    Clear();
    AtModelGetSources()->stepAside = true;
}

void WithStep(benchmark::State& state) {
    Battle(state, true);
}
void WithoutStep(benchmark::State& state) {
    Battle(state, false);
}

} // namespace

int main(int argc, char** argv) {
    BenchRecordedFrames run(&s_frames);
    if (!run.Start("AtFloatersBench", false))
        return 1;
    for (uint32_t file : AT_NUMBER_TEXTURE_FILE)
        if (!WriteTexture(file, 0xFFFFC040)) {
            fprintf(stderr, "the glyph texture %u could not be stored\n", file);
            return 1;
        }
    FrameScaleRecompute(1024, 768);
    Setup();
    BattleFrame();
    const AtFloat* first = AtFloatHead();
    if (!first || !static_cast<const AtModelFloat*>(first)->m_model) {
        fprintf(stderr, "the numbers have no models\n");
        return 1;
    }
    Clear();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("AtFloaters/battle", WithStep)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AtFloaters/no-sideways-step", WithoutStep)->Unit(benchmark::kMicrosecond);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double with = reporter.Times().Measured("AtFloaters/battle");
    const double without = reporter.Times().Measured("AtFloaters/no-sideways-step");
    if (with > 0 && without > 0)
        printf("\nper frame: %.1f us the battle, %.1f us without the sideways step (%u new numbers a frame over "
               "%u agents, about %u live)\n",
               with * 1e6, without * 1e6, kPerFrame, kAgents, kLive);
    reporter.PrintRatio("battle / without the sideways step", "AtFloaters/battle", "AtFloaters/no-sideways-step");
    benchmark::Shutdown();
    const int status = BenchExitCode();
    AtShutdown();
    FrameDestroy(s_view);
    AtResetSources();
    AtModelResetSources();
    return status;
}
