// GmDollBench: four appearance pickers of 16 cells, each cell a character doll (64 in
// all, 48 of them faded to half) with its scrolling background, its two lights and its
// own camera, drawn on the recording back-end entry that accepts every command. Beside
// them the same 64 composites animated into one list and drawn under one view, without
// the dolls' cameras, lights and backgrounds. The time per frame of each is printed and
// the ratio goes to the summary; nothing is asserted. Before the clock runs, one frame of
// each must draw every figure (and every background): a frame that draws nothing (no
// screen size known, a texture not read) would time an empty loop, so the run stops.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/Model.h"
#include "Fuzz/FuzzFrames.h"
#include "Game/Composite/Composite.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include "Bench/BenchRecordedFrames.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPickers = 4, kCells = 16, kFaded = 48;
constexpr uint32_t kFrameMs = 16;
constexpr uint32_t kFigureModel = 0x7B101, kFigureTexture = 0x7B102, kFigureSkeleton = 0x7B103;
constexpr uint32_t kBackgroundLayers[2] = {122669, 122670};
constexpr uint32_t kCellStyles = DOLL_STYLE_BACKGROUND | GM_DOLL_STYLE_BLACK | GM_DOLL_STYLE_COMPOSITE_ALT;

FuzzFrames s_frames;
std::vector<uint32_t> s_pickers;
std::vector<HComposite> s_composites;

std::string Bytes(const ImgFileBytes& bytes) {
    return std::string((const char*)bytes.data(), bytes.size());
}

// A standing figure of a 12 x 12 grid of quads (a few hundred triangles, as a small
// character part has) 40 wide and 60 high, on one bone, with one animation.
MdlDesc FigureDesc() {
    MdlDescGeoset g;
    constexpr unsigned side = 12;
    g.texSets.resize(1);
    for (unsigned y = 0; y <= side; ++y)
        for (unsigned x = 0; x <= side; ++x) {
            MdlDescVertex v{{40.0f * ((float)x / side - 0.5f), 0, -60.0f * (float)y / side}, {}, {0, 0}, {0, 0}};
            MdlEncodeNormal(0, 1, false, v.normal);
            g.vertices.push_back(v);
            g.texSets[0].push_back(MdlEncodeTexCoord((float)x / side, (float)y / side));
        }
    g.levels[0] = MdlGridIndices(side);
    g.groupRuns = {(uint16_t)g.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    MdlDesc d;
    MdlDescLayeredMtl material;
    material.layers = {MdlDescLayer{0x0A, 0, 0, 0, 0, 0}}; // textured and lit, as a character part
    d.geometry.layered = {material};
    d.geometry.geosets = {g};
    d.geometry.forceGroup = true; // one bone group: what a composite's piece has
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    char16_t path[8];
    FileIdToPath(path, kFigureTexture);
    d.textures = {path};
    return d;
}

// The figure's skeleton as a composite asks for it: the figure's bones without geometry.
MdlDesc SkeletonDesc() {
    MdlDesc d = FigureDesc();
    d.geometry.geosets.clear();
    d.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    return d;
}

// The pickers in a row, their cells in 4 x 4 grids; each cell shows its own composite of
// the figure, the last 48 faded as a picker fades the cells it does not offer.
bool Build() {
    BenchArchiveWriteFile(kFigureTexture, Bytes(TgaWrite16([](unsigned x, unsigned y) { return (x ^ y) & 8 ? 0xFFC08040u : 0xFF804020u; })));
    BenchArchiveWriteFile(kBackgroundLayers[0], Bytes(TgaWrite16([](unsigned x, unsigned) { return x < 32 ? 0xFF2040A0u : 0xFF4060C0u; })));
    BenchArchiveWriteFile(kBackgroundLayers[1], Bytes(TgaWrite16([](unsigned, unsigned y) { return y < 32 ? 0xFF100000u : 0xFF000010u; })));
    BenchArchiveWriteFile(kFigureModel, MdlWritePackedFile(FigureDesc()));
    BenchArchiveWriteFile(kFigureSkeleton, MdlWritePackedFile(SkeletonDesc()));
    const float origin[3] = {0, 0, 0};
    const float faded = 0.5f;
    uint32_t n = 0;
    for (uint32_t p = 0; p < kPickers; ++p) {
        const uint32_t picker = FrameCreate(0, 0, (int32_t)p, FrameDefProc, nullptr, nullptr);
        FrameMove(picker, FrameVec2{(float)p * 256, 0}, FrameVec2{256, 256});
        s_pickers.push_back(picker);
        for (uint32_t c = 0; c < kCells; ++c, ++n) {
            const uint32_t cell = FrameCreate(picker, kCellStyles, (int32_t)c, GmDollProc, nullptr, nullptr);
            FrameMove(cell, FrameVec2{(float)(c % 4) * 64, (float)(c / 4) * 64}, FrameVec2{64, 64});
            HComposite composite = CpsCreateFileComposite(kFigureSkeleton, kFigureModel, origin, nullptr, nullptr);
            if (!composite)
                return false;
            s_composites.push_back(composite);
            FrameSendMessage(cell, GM_DOLL_MSG_COMPOSITE, composite, nullptr);
            if (n >= kPickers * kCells - kFaded)
                FrameSendMessage(cell, GM_DOLL_MSG_ALPHA, (void*)&faded, nullptr);
        }
    }
    // Every figure loaded and every texture read before the clock runs (a material waits
    // for its textures: until then nothing of it is drawn).
    bool loaded = false;
    for (unsigned i = 0; i < 5000 && !loaded; ++i) {
        loaded = true;
        for (HComposite composite : s_composites) {
            HModel model = CpsGetModel(composite);
            loaded = loaded && model && ModelIsLoaded(model);
            HandleCloseSafe(model);
        }
        if (!loaded) {
            CompositePollPending();
            ExeSleep(1);
        }
    }
    for (uint32_t id : {kFigureTexture, kBackgroundLayers[0], kBackgroundLayers[1]}) {
        char16_t path[8];
        FileIdToPath(path, id);
        if (CIGrTextureFile* file = GrTextureFindFile(path, 1))
            GrTextureFileCompleteRead(file);
    }
    for (unsigned i = 0; i < 3000; ++i) {
        GrTextureResetModifyCost();
        GrTextureEndFrame();
        CIGrTexture2dData* pending[1];
        if (!GrTextureListPendingMods(pending, 1))
            break;
        ExeSleep(1);
    }
    return loaded;
}

void Dispatch(unsigned id, const void* data, uint32_t bytes, uint32_t* out) {
    EvtDispatchCall(&s_frames.context->handlers, EVENT_MODE_LIVE, id, bytes, data, out);
}

// One frame of the game's loop: the frame time, then the render of the frame tree; the
// recorded commands are kept for the caller when asked.
void DollsFrame(bool keep = false) {
    uint32_t ms = kFrameMs, check[2] = {};
    Dispatch(EVENT_FRAME_TIME, &ms, sizeof(ms), nullptr);
    Dispatch(EVENT_FRAME, &ms, sizeof(ms), check);
    if (!keep)
        GrRecordingClearBuffers();
}

// The geosets the recorded commands drew since the last clear.
size_t DrawnGeosets() {
    const std::vector<uint32_t> types = GrRecordingTypes();
    return (size_t)std::count(types.begin(), types.end(), (uint32_t)DDI_ITEM_DRAW_GEOSET);
}

void BM_Dolls(benchmark::State& state) {
    for (auto _ : state)
        DollsFrame();
}

// The same composites animated into one list and drawn under the view as it stands.
void CompositesFrame(const std::vector<HModel>& models, TArray<HGrModel>* list, bool keep = false) {
    ArrayClear(list);
    for (HModel model : models)
        ModelAnimate(model, kFrameMs / 1000.0f, list, 0);
    if (list->Count()) {
        GrModelsSetView(list->Count(), list->Data());
        GrDeviceRender(nullptr, list->Count(), list->Data(), 0);
    }
    GrDeviceFlush(nullptr);
    if (!keep)
        GrRecordingClearBuffers();
}

std::vector<HModel> CompositeModels() {
    std::vector<HModel> models;
    for (HComposite composite : s_composites)
        models.push_back(CpsGetModel(composite));
    return models;
}

void BM_Composites(benchmark::State& state) {
    const std::vector<HModel> models = CompositeModels();
    TArray<HGrModel> list{64};
    for (auto _ : state)
        CompositesFrame(models, &list);
    for (HModel model : models)
        HandleCloseSafe(model);
}

// One frame of each, counted: every doll draws its figure and its background, and the
// composites alone draw every figure.
bool DrawsWhatItTimes() {
    const size_t figures = kPickers * kCells;
    GrRecordingClearBuffers();
    DollsFrame(true);
    const size_t dolls = DrawnGeosets();
    GrRecordingClearBuffers();
    const std::vector<HModel> models = CompositeModels();
    TArray<HGrModel> list{64};
    CompositesFrame(models, &list, true);
    const size_t alone = DrawnGeosets();
    GrRecordingClearBuffers();
    for (HModel model : models)
        HandleCloseSafe(model);
    printf("one frame draws %zu geosets for %zu dolls and %zu for their composites alone\n", dolls, figures, alone);
    if (dolls >= 2 * figures && alone >= figures)
        return true;
    fprintf(stderr, "the benchmark would time frames that draw less than it claims: %zu geosets of the dolls (%zu wanted), "
                    "%zu of the composites alone (%zu wanted)\n",
            dolls, 2 * figures, alone, figures);
    return false;
}

BENCHMARK(BM_Dolls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Composites)->Unit(benchmark::kMicrosecond);

} // namespace

// Below 1: the share of a frame of dolls that their composites take alone.
int main(int argc, char** argv) {
    BenchRecordedFrames run(&s_frames);
    if (!run.Start("GmDollBench", true))
        return 1;
    // The frame system draws nothing before it knows the screen's size.
    const EventOsSize size = {1024, 768};
    Dispatch(EVENT_SIZE, &size, sizeof(size), nullptr);
    if (!Build()) {
        fprintf(stderr, "the dolls' figures did not load\n");
        return 1;
    }
    for (unsigned i = 0; i < 10; ++i)
        DollsFrame();
    if (!DrawsWhatItTimes())
        return 1;
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double dolls = reporter.Times().Measured("BM_Dolls");
    const double composites = reporter.Times().Measured("BM_Composites");
    if (dolls > 0 && composites > 0)
        printf("\nper frame: %.1f us for %u dolls (%u faded), %.1f us for their composites alone\n", dolls * 1e6,
               kPickers * kCells, kFaded, composites * 1e6);
    reporter.PrintRatio("dolls / their composites alone", "BM_Dolls", "BM_Composites");
    benchmark::Shutdown();
    const int status = BenchExitCode();
    for (uint32_t picker : s_pickers)
        FrameDestroy(picker);
    for (HComposite composite : s_composites)
        HandleCloseSafe(composite);
    return status;
}
