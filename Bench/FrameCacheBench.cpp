// The frame render cache over 3,000 visible frames of three layers each (a background,
// an image and a text model), in three cases: nothing changes between renders; one
// frame's text layer is rebuilt per render; one frame is shown or hidden per render.
// Each is set beside the same render with the draw order and the draw list forced to
// be rebuilt in full, which is what the cache saves; the ratio is the saving. No
// packaged library keeps a draw list of a UI tree to set beside it.
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Startup/EngineStartup.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kWindows = 100;
constexpr int kPerWindow = 29; // 100 windows of 29 children: 3,000 frames
constexpr uint32_t kLayers[] = {0, 5, 6};

HGrMaterial s_material;
HGrModel s_model; // every layer holds a reference of its own to this one
std::vector<uint32_t> s_frames;
size_t s_next;     // the frame the next change touches
uint32_t s_hidden; // the frame the last change hid, shown by the next

// Each frame paints the shared model into every layer being rebuilt.
int32_t PaintProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        for (uint32_t layer : kLayers)
            if (paint->layers & 1u << layer)
                FrameSetContentModels(hdr->frameId, 1, &s_model, layer);
    }
    return FrameDefProc(hdr, msg, result);
}

void Render() {
    FrameLayoutPass();
    FrameContentAdvance(0.016f);
    FrameCacheBuild();
}

void BuildTree() {
    if (!s_frames.empty())
        return;
    FrameCreateRoot();
    FrameScaleRecompute(1024, 768);
    s_material = GrBuildSolidMaterial(0xFF808080, 0x3E0, 0);
    const float rect[4] = {0, 0, 8, 8};
    s_model = GrBuildRectModel(rect, 0, 1, s_material);
    for (int w = 0; w < kWindows; ++w) {
        const uint32_t window = FrameCreate(0, 0, w, PaintProc, nullptr, nullptr);
        FrameMove(window, FrameVec2{(float)(w % 10) * 100, (float)(w / 10) * 70}, FrameVec2{96, 66});
        FrameSetDepthLayer(window, w % 3);
        s_frames.push_back(window);
        for (int c = 0; c < kPerWindow; ++c) {
            const uint32_t child = FrameCreate(window, 0, c, PaintProc, nullptr, nullptr);
            FrameMove(child, FrameVec2{(float)(c % 6) * 15 + 2, (float)(c / 6) * 12 + 2}, FrameVec2{14, 11});
            s_frames.push_back(child);
        }
    }
    Render();
}

void Change(int which) {
    const uint32_t frame = s_frames[s_next];
    s_next = (s_next + 37) % s_frames.size();
    if (which == 1) {
        FrameInvalidateContentLayers(frame, 1u << 6);
    } else if (which == 2) {
        if (s_hidden) {
            FrameShow(s_hidden, 1);
            s_hidden = 0;
        } else {
            FrameShow(frame, 0);
            s_hidden = frame;
        }
    }
}

void Ours(benchmark::State& state, int which) {
    BuildTree();
    for (auto _ : state) {
        Change(which);
        Render();
    }
}

void Full(benchmark::State& state, int which) {
    BuildTree();
    for (auto _ : state) {
        Change(which);
        FrameCacheDiscardOrder();
        Render();
    }
}

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    const char* names[] = {"Unchanged", "TextChange", "ShowHide"};
    for (int which = 0; which < 3; ++which) {
        benchmark::RegisterBenchmark((std::string(names[which]) + "/ours").c_str(), Ours, which)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string(names[which]) + "/full").c_str(), Full, which)
            ->Unit(benchmark::kMicrosecond);
    }
    BenchRunWithRatios(&argc, argv);
    StartupShutdown();
    return BenchExitCode();
}
