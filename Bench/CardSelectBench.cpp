// The card-select carousel's frame: its per-frame update (fly-in, scroll, ten cards
// placed on the curved path with their frames, glows and labels, the pointer's pick)
// and its render, on a device whose back end accepts every command. Set beside the
// same ten face quads placed once and drawn as they stand, without path sampling; the
// ratio is what the carousel's own work costs per frame. Nothing is asserted.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Startup/EngineStartup.h"
#include "Game/Ui/UiCardSelectLocal.h"

#include "Bench/BenchArchive.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr unsigned kCsbCards = 10;
uint32_t s_csbFrame;
std::vector<HGrMaterial> s_csbMaterials;
std::vector<HGrModel> s_csbPlain;

CUiCardSelect* CsbBuild() {
    if (!s_csbFrame) {
        FrameCreateRoot();
        FrameScaleRecompute(1024, 768);
        // The professions' carousel of chapter 1.
        UiCardSelectParams params = {0.332962f, 1.3f, 0, 0.988989f, 1.0f, 8};
        s_csbFrame = FrameCreate(0, 0, 1, UiCardSelectProc, &params, nullptr);
        FrameMove(s_csbFrame, FrameVec2{0, 0}, FrameVec2{1024, 400});
        FrameLayoutPass();
        for (unsigned i = 0; i < kCsbCards; ++i) {
            HGrMaterial material = GrBuildSolidMaterial(0xFF000000 | (0x1F3F7F * (i + 1) & 0xFFFFFF), 0, 0);
            s_csbMaterials.push_back(material);
            UiCardSelectAddCard(s_csbFrame, i != 3, material, 0, 0, 1, 1);
        }
        FrameSendMessage(s_csbFrame, UI_CARD_SELECT_MSG_SET_SELECTED, (void*)(uintptr_t)4, nullptr);
        // The plain quads: each card's face where the settled row puts it, placed once.
        CUiCardSelect* c = UiCardSelectFind(s_csbFrame);
        for (unsigned i = 0; i < kCsbCards; ++i) {
            HGrModel quad = GrBuildRectModel(c->m_innerRect, -0.005f, 1, s_csbMaterials[i]);
            const float at[3] = {-1.0f + 2.0f * (float)i / kCsbCards, 0, 0.5f};
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, at);
            GrModelSetTransform(quad, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            s_csbPlain.push_back(quad);
        }
    }
    return UiCardSelectFind(s_csbFrame);
}

// One frame as the frame system gives it: the rendered broadcast, then the viewport.
void Carousel(benchmark::State& state) {
    CUiCardSelect* c = CsbBuild();
    FrameMsgViewport viewport = {1.0f / 60, {0, 0, 1, 1}};
    for (auto _ : state) {
        c->Update(1.0f / 60);
        c->OnViewport(&viewport);
        GrDeviceFlush(nullptr);
    }
}

// The same faces drawn as they stand, with the carousel's camera.
void PlainQuads(benchmark::State& state) {
    CsbBuild();
    static const float kEye[3] = {0, 0, UI_CARD_SELECT_EYE_Z}, kTarget[3] = {0, 0, 0}, kUp[3] = {0, 1, 0};
    const float rect[4] = {-100, -40, 100, 40};
    for (auto _ : state) {
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 100);
        GrTransformLookAt(GR_TRANSFORM_VIEW, kEye, kTarget, kUp);
        GrModelsSetView((unsigned)s_csbPlain.size(), s_csbPlain.data());
        const uint32_t none = 0;
        GrDeviceClear(nullptr, GR_CLEAR_DEPTH, none);
        GrDeviceRender(nullptr, (unsigned)s_csbPlain.size(), s_csbPlain.data(), 0);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrDeviceFlush(nullptr);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = BenchMakeScratchDir("CardSelectBench");
    if (folder.empty())
        return 1;
    setenv("QV_ROOT", folder.c_str(), 1);
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    ExeIoInitialize();
    // An empty archive of its own: the cards' art and glow are looked up there and found
    // missing, so both sides draw the same untextured faces.
    HArchive archive = BenchOpenDefaultArchive(folder);
    if (!archive)
        return 1;
    GrDdiSetEntry(DDI_INTERFACE_DX9, [](uint32_t, uint32_t, const void*) { return (uint32_t)DDI_OK; });
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    GrDeviceMakeDefault(device);
    benchmark::RegisterBenchmark("CardSelect/ours", Carousel)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("CardSelect/plain", PlainQuads)->Unit(benchmark::kMicrosecond);
    BenchRunWithRatios(&argc, argv);
    if (s_csbFrame)
        FrameDestroy(s_csbFrame);
    for (HGrModel model : s_csbPlain)
        HandleClose(model);
    for (HGrMaterial material : s_csbMaterials)
        HandleClose(material);
    HandleClose(device);
    HandleClose(archive);
    StartupShutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return BenchExitCode();
}
