// The pre-game scene's frame: its per-frame update (the camera's springs, the lights,
// four character slots animated and lit) and its render (the environment, the shown
// character and the sky in its own view, through post-processing) on a device whose
// back end accepts every command. Set beside the same models animated into one list
// and drawn as it stands, without the scene's passes; the ratio is what the scene's
// own work costs on top. Nothing is asserted.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/Model.h"
#include "Engine/Startup/EngineStartup.h"
#include "Game/Download/Download.h"
#include "Game/Ui/UiPregame.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include "Bench/BenchArchive.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const uint32_t kPgbModels[] = {301007, 301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026};
constexpr uint32_t kPgbTextures = 0x6C01;
constexpr uint32_t kPgbCharacter = 0x6B01;
constexpr unsigned kPgbSlots = 4;

uint32_t s_pgbScene;
std::vector<HModel> s_pgbCharacters;
std::vector<HModel> s_pgbPlain; // the same models, for the plain list

// A grid of quads on one bone with one texture: a few hundred triangles, as a small
// environment part has.
MdlDesc PgbModel(uint32_t textureId, float size) {
    MdlDesc d;
    MdlDescLayeredMtl layered;
    layered.record = MdlLayeredMtl{0, 0, 0, 0, 0};
    layered.layers = {MdlDescLayer{0x0A, 0, 0, 0, 0, 0}};
    d.geometry.layered = {layered};
    MdlDescGeoset g;
    constexpr unsigned side = 12;
    uint16_t normal[2];
    MdlEncodeNormal(0, 0, true, normal);
    for (unsigned y = 0; y <= side; ++y)
        for (unsigned x = 0; x <= side; ++x)
            g.vertices.push_back({{size * ((float)x / side - 0.5f), size * ((float)y / side - 0.5f), 0},
                                  {normal[0], normal[1]},
                                  {0, 0},
                                  {0, 0}});
    g.levels[0] = MdlGridIndices(side);
    g.groupRuns = {(uint16_t)g.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    d.geometry.geosets = {g};
    char16_t texture[4];
    FileIdToPath(texture, textureId);
    d.textures = {texture};
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.skeleton.rootDepth = 1;
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    return d;
}

void PgbBuild() {
    if (s_pgbScene)
        return;
    const ImgFileBytes block = {0x0D, 0xCD, 0x0D, 0xCD, 0, 0, 0, 0};
    const ImgFileBytes dds = DdsWrite(DdsDxtSpec("DXT1", 4, 4, 1), block);
    for (unsigned i = 0; i < 9; ++i) {
        BenchArchiveWriteFile(kPgbTextures + i, std::string(dds.begin(), dds.end()));
        BenchArchiveWriteFile(kPgbModels[i], MdlWritePackedFile(PgbModel(kPgbTextures + i, 400)));
    }
    BenchArchiveWriteFile(kPgbTextures + 9, std::string(dds.begin(), dds.end()));
    BenchArchiveWriteFile(kPgbCharacter, MdlWritePackedFile(PgbModel(kPgbTextures + 9, 40)));

    FrameCreateRoot();
    FrameScaleRecompute(1024, 768);
    s_pgbScene = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, UiPregameProc, nullptr, nullptr);
    FrameLayoutPass();
    char16_t path[4];
    FileIdToPath(path, kPgbCharacter);
    for (unsigned i = 0; i < kPgbSlots; ++i) {
        HModel model = ModelCreate(path, MathVec3{0, 0, 0}, 0x32, nullptr);
        UiPregameSlotAppend(model, u"Bench");
        s_pgbCharacters.push_back(model);
    }
    UiPregameSetShownSlot(0);
    for (uint32_t id : kPgbModels) {
        FileIdToPath(path, id);
        s_pgbPlain.push_back(ModelCreate(path, MathVec3{0, 0, 0}, 34, nullptr));
    }
}

// One frame as the frame system gives it: the rendered broadcast, then the viewport.
void PgbFrame(float seconds) {
    FrameMsgHdr hdr = {s_pgbScene, FRAME_MSG_RENDERED, nullptr, 0, 0, 0};
    FrameMsgRendered rendered = {seconds};
    UiPregameProc(&hdr, &rendered, nullptr);
    hdr.msgId = FRAME_MSG_VIEWPORT;
    FrameMsgViewport viewport = {seconds, {0, 0, 1, 1}};
    UiPregameProc(&hdr, &viewport, nullptr);
    GrDeviceFlush(nullptr);
}

void Scene(benchmark::State& state) {
    PgbBuild();
    for (auto _ : state)
        PgbFrame(1.0f / 60);
}

// The same models in one list, drawn as they stand.
void PlainList(benchmark::State& state) {
    PgbBuild();
    TArray<HGrModel> list;
    for (auto _ : state) {
        ArrayResize(&list, list.Alloc(), 0);
        for (HModel model : s_pgbPlain)
            ModelAnimate(model, 1.0f / 60, &list, 0);
        for (HModel model : s_pgbCharacters)
            ModelAnimate(model, 1.0f / 60, &list, 0);
        GrModelsSetView(list.Count(), list.Data());
        GrDeviceRender(nullptr, list.Count(), list.Data(), 0);
        GrDeviceFlush(nullptr);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = BenchMakeScratchDir("PregameBench");
    if (folder.empty())
        return 1;
    setenv("QV_ROOT", folder.c_str(), 1);
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    ExeIoInitialize();
    HArchive archive = BenchOpenDefaultArchive(folder);
    // The downloader's requests go nowhere.
    static const DownloadFileCliProcs quiet = {
        [](HArchive, uint32_t) {},
        []() {},
        [](const uint32_t*, uint32_t, uint32_t) -> uint32_t { return 1; },
        [](uint32_t) {},
        [](uint32_t) -> uint32_t { return 0; },
        [](FileCliProgress*) -> uint32_t { return 0; },
        []() { return false; },
        [](uint32_t) {},
        [](uint32_t*) -> uint32_t { return 0; },
        []() -> uint32_t { return 0; },
    };
    DownloadSetFileCliProcs(&quiet);
    GrDdiSetEntry(DDI_INTERFACE_DX9, [](uint32_t, uint32_t, const void*) { return (uint32_t)DDI_OK; });
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    GrDeviceMakeDefault(device);
    benchmark::RegisterBenchmark("Pregame/scene", Scene)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Pregame/plain", PlainList)->Unit(benchmark::kMicrosecond);
    BenchRunWithRatios(&argc, argv);
    if (s_pgbScene)
        FrameDestroy(s_pgbScene);
    for (HModel model : s_pgbCharacters)
        HandleClose(model);
    for (HModel model : s_pgbPlain)
        HandleClose(model);
    HandleClose(device);
    if (archive)
        HandleClose(archive);
    StartupShutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return BenchExitCode();
}
