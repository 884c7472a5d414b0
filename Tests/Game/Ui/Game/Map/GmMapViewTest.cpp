// The map picture view on the recording device over a temporary archive holding world
// 1's picture files: which batches a render draws at each fade (read back from the
// decoded command stream), the chunk streaming (the first refresh at once, later chunks
// one a tick and fading in, with the file layer's reads held back until the test lets
// them go; unused chunks unloaded; a refused material ending the streaming; an
// undecodable file leaving a hole), the fog rebuilt only near an explored rectangle, a
// grid of the wrong width, the markers and the trail.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Game/Ui/Game/Map/GmMapLocal.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Game/Ui/Game/Map/GmMapGraphicsTest.h"
#include "Tests/Game/Ui/Game/Map/GmMapViewWorld.h"
#include "Tests/Support/TestSupport.h"

namespace GmMapViewTestLocal {

// ---- holding the file layer's reads ------------------------------------------------------------
// A read reaching the disk waits in the trace procedure while the hold is on, so the
// files it serves stay "not ready".
std::mutex s_holdLock;
std::condition_variable s_holdChanged;
bool s_hold = false;
void HoldingTrace(uint32_t code, uint64_t, uint32_t) {
    if (code != NOTIFY_FILE_READ)
        return;
    std::unique_lock<std::mutex> lock(s_holdLock);
    s_holdChanged.wait(lock, [] { return !s_hold; });
}
void Hold() {
    std::lock_guard<std::mutex> lock(s_holdLock);
    s_hold = true;
    W9xFileSetTrace(HoldingTrace);
}
void Release() {
    {
        std::lock_guard<std::mutex> lock(s_holdLock);
        s_hold = false;
    }
    s_holdChanged.notify_all();
}

// ---- the files of world 1 ----------------------------------------------------------------------
uint32_t ChunkColour(unsigned x, unsigned y) {
    return 0xFF000000 | (x / 2) << 16 | (y / 2) << 8 | 0x40;
}

void WriteChunk(unsigned cx, unsigned cy, bool tga) {
    const char16_t* path = ConstWorldMapGetChunkFile(GM_MAP_VIEW_WORLD, {cx, cy});
    if (tga)
        GmMapWritePath(path, GmMapArgbTga(GM_MAP_CHUNK_SIZE, GM_MAP_CHUNK_SIZE, ChunkColour));
    else
        GmMapWritePath(path, GmMapArgbDds(GM_MAP_CHUNK_SIZE, GM_MAP_CHUNK_SIZE, ChunkColour));
}

// The decoded draws of the recorded buffers since the last clear: one list of
// (model id, colour) a batch.
struct Draw {
    uint32_t model;
    uint32_t colour;
    bool operator==(const Draw& o) const { return model == o.model && colour == o.colour; }
};
typedef std::vector<std::vector<Draw>> Batches;

Batches RecordedBatches() {
    std::string text;
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
        text += GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
    GrRecordingClearBuffers();
    Batches batches;
    static const std::regex kDraw(R"(^  draw-(?:geoset|dynaset) model=(\d+) .*color=0x([0-9a-fA-F]+))");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        std::smatch m;
        if (line.rfind("draw-batch", 0) == 0)
            batches.emplace_back();
        else if (std::regex_search(line, m, kDraw) && !batches.empty()) {
            const Draw d = {(uint32_t)std::stoul(m[1]), (uint32_t)std::stoul(m[2], nullptr, 16)};
            // A model of several sub-models draws once an item: keep it once.
            if (batches.back().empty() || !(batches.back().back() == d))
                batches.back().push_back(d);
        }
    }
    return batches;
}

uint32_t Id(HGrModel model) {
    const CIGrModel* m = model ? IGrModelDeref(model) : nullptr;
    return m ? m->m_id : 0;
}

uint32_t White(uint32_t alpha) {
    return alpha << 24 | 0xFFFFFF;
}
uint32_t Grey(uint32_t g) {
    return g << 24 | g << 16 | g << 8 | g;
}

class GmMapViewTest : public GmMapGraphicsTest {
protected:
    void SetUp() override {
        GmMapGraphicsTest::SetUp();
        GmMapWriteId(52024, GmMapFogRampFile());
        m_world.SetGrid(GM_MAP_VIEW_CELLS_X, GM_MAP_VIEW_CELLS_Y);
    }
    void TearDown() override {
        Release();
        W9xFileSetTrace(nullptr);
        GmMapSetSatelliteBlitHook(nullptr);
        GmMapGraphicsTest::TearDown();
    }

    // A view of world 1 looking at the picture rectangle (x0, y0)-(x0 + 700, y0 + 500),
    // fully opaque.
    std::unique_ptr<CGmMapView> MakeView(float x0 = 0, float y0 = 0) {
        auto view = std::make_unique<CGmMapView>(GM_MAP_VIEW_WORLD, 0);
        view->SetTransparency(1);
        Look(view.get(), x0, y0);
        return view;
    }
    static void Look(CGmMapView* view, float x0, float y0) {
        const float rect[4] = {x0, y0, x0 + 700, y0 + 500};
        view->SetChunkRect(rect);
        view->SetViewRect(rect);
    }
    Batches RenderBatches(CGmMapView* view) {
        GrRecordingClearBuffers();
        view->Render();
        view->RenderMarker();
        GrDeviceFlush(nullptr);
        return RecordedBatches();
    }

    GmMapViewWorld m_world;
};

// The chunk window of a 700 x 500 view at (0, 0) holds chunks (0..2, 0..1).
TEST_F(GmMapViewTest, FadeChoosesBetweenTheSatelliteLayerAndTheChunks) {
    for (unsigned cy = 0; cy < 2; ++cy)
        for (unsigned cx = 0; cx < 3; ++cx)
            WriteChunk(cx, cy, (cx + cy) % 2);
    m_world.ExploreRect(0, 0, 40, 30);
    auto view = MakeView();
    for (unsigned cy = 0; cy < 2; ++cy)
        for (unsigned cx = 0; cx < 3; ++cx) {
            const GmMapChunk* chunk = view->FindChunk(cx, cy);
            ASSERT_TRUE(chunk && chunk->model) << "chunk " << cx << "," << cy << " loads in the first refresh";
            EXPECT_EQ(chunk->timer, 0) << "and shows at once";
        }
    const uint32_t parchment = Id(view->m_parchment), satellite = Id(view->m_satellite);
    // Chunks (0, 0) and (1, 0) lie in the view; the others of the window are culled.
    const std::vector<uint32_t> chunks = {Id(view->FindChunk(0, 0)->model), Id(view->FindChunk(1, 0)->model)};
    const uint32_t paper = Id(view->m_paper), border = Id(view->m_border);
    ASSERT_TRUE(parchment && satellite && paper && border);

    struct Case {
        float fade;
        bool satellite;
        uint32_t satelliteAlpha;
        bool chunks;
        uint32_t chunkAlpha;
    };
    const Case cases[] = {
        {0, true, 255, false, 0},
        {1, false, 0, true, 255},
        {0.5f, true, 127, true, (uint32_t)std::floor(std::sqrt(std::sqrt(0.5f)) * 255)},
    };
    for (const Case& c : cases) {
        view->SetFade(c.fade);
        const Batches batches = RenderBatches(view.get());
        ASSERT_FALSE(batches.empty());
        std::vector<Draw> all;
        for (const auto& b : batches)
            all.insert(all.end(), b.begin(), b.end());
        auto find = [&](uint32_t id) -> const Draw* {
            for (const Draw& d : all)
                if (d.model == id)
                    return &d;
            return nullptr;
        };
        SCOPED_TRACE("fade " + std::to_string(c.fade));
        // The parchment is always first, drawn alone.
        ASSERT_FALSE(batches[0].empty());
        EXPECT_EQ(batches[0][0].model, parchment);
        EXPECT_EQ(batches[0].size(), 1u);
        const Draw* s = find(satellite);
        EXPECT_EQ(s != nullptr, c.satellite);
        if (s && c.satellite) {
            EXPECT_EQ(s->colour, White(c.satelliteAlpha));
        }
        for (uint32_t id : chunks) {
            const Draw* d = find(id);
            EXPECT_EQ(d != nullptr, c.chunks);
            if (d && c.chunks) {
                EXPECT_EQ(d->colour, White(c.chunkAlpha));
            }
        }
        if (c.chunks && c.satellite) {
            // The satellite is blended over the chunks, in a batch of its own after theirs.
            size_t chunkBatch = 0, satelliteBatch = 0;
            for (size_t i = 0; i < batches.size(); ++i)
                for (const Draw& d : batches[i]) {
                    if (d.model == chunks[0])
                        chunkBatch = i;
                    if (d.model == satellite)
                        satelliteBatch = i;
                }
            EXPECT_LT(chunkBatch, satelliteBatch);
        }
        const uint32_t g = (uint32_t)std::floor(c.fade * 255);
        ASSERT_TRUE(find(paper));
        EXPECT_EQ(find(paper)->colour, Grey(g));
        ASSERT_TRUE(find(border));
        EXPECT_EQ(find(border)->colour, Grey(255));
    }
}

// The black parchment and the empty satellite tiles are checked on the rasteriser's
// picture (GmMapViewPictureTest).
TEST_F(GmMapViewTest, AWorldWithoutFilesHasNoChunks) {
    std::vector<GmMapSatelliteRegion> blits;
    static std::vector<GmMapSatelliteRegion>* s_blits;
    s_blits = &blits;
    GmMapSetSatelliteBlitHook([](const CGmMapView*, const GmMapSatelliteRegion& r) { s_blits->push_back(r); });
    m_world.SetGrid(256, 512); // world 7's picture: 16 x 32 chunks
    CGmMapView view(7, 0);
    view.SetTransparency(1);
    const float rect[4] = {0, 0, 8192, 16384};
    view.SetChunkRect(rect);
    view.Tick(0.1f);
    ASSERT_TRUE(view.m_chunks->Head());
    for (GmMapChunk* chunk = view.m_chunks->Head(); chunk; chunk = view.m_chunks->Next(chunk))
        EXPECT_TRUE(!chunk->file && !chunk->model) << "no chunk file: no chunk";
    EXPECT_TRUE(view.m_parchment && view.m_satellite);
    // The satellite tiles' alpha is still written from the explored map (nothing explored).
    EXPECT_EQ(blits.size(), 8u);
}

// Every texture a view made (its layers, chunks, trail and markers) goes with the view.
TEST_F(GmMapViewTest, AViewThatGoesLeavesNoTextureBehind) {
    for (unsigned cy = 0; cy < 2; ++cy)
        for (unsigned cx = 0; cx < 2; ++cx)
            WriteChunk(cx, cy, false);
    const uint32_t before = GrTextureGetDataCount();
    {
        auto view = MakeView();
        view->Tick(0.016f);
        EXPECT_GT(GrTextureGetDataCount(), before);
    }
    EXPECT_EQ(GrTextureGetDataCount(), before);
}

TEST_F(GmMapViewTest, LaterChunksLoadOneATickAndFadeIn) {
    for (unsigned cy = 0; cy < 3; ++cy)
        for (unsigned cx = 0; cx < 4; ++cx)
            WriteChunk(cx, cy, false);
    auto view = MakeView();
    // Pan down to rows 1 and 2 while reads are held: row 2 is requested, not ready.
    Hold();
    Look(view.get(), 0, 900);
    view->Tick(0.016f);
    for (unsigned cx = 0; cx < 3; ++cx) {
        const GmMapChunk* chunk = view->FindChunk(cx, 2);
        ASSERT_TRUE(chunk && chunk->file);
        EXPECT_FALSE(chunk->model) << "chunk " << cx << " waits for its file";
        EXPECT_TRUE(chunk->stateLink.IsLinked());
    }
    Release();
    W9xFileSetTrace(nullptr);
    for (unsigned cx = 0; cx < 3; ++cx) {
        const GmMapChunk* chunk = view->FindChunk(cx, 2);
        for (int spin = 0; spin < 5000 && !FileIsReady(chunk->file); ++spin)
            ExeSleep(1);
        ASSERT_TRUE(FileIsReady(chunk->file));
    }
    // One a tick, each starting its fade.
    for (unsigned tick = 1; tick <= 3; ++tick) {
        view->Tick(0.05f);
        unsigned loaded = 0;
        for (unsigned cx = 0; cx < 3; ++cx)
            loaded += view->FindChunk(cx, 2)->model ? 1 : 0;
        EXPECT_EQ(loaded, tick);
    }
    // The first of them has faded over three ticks: 0.25 - 0.15 left.
    const GmMapChunk* first = view->FindChunk(0, 2);
    EXPECT_NEAR(first->timer, 0.1f, 1e-6);
    const Batches batches = RenderBatches(view.get());
    bool seen = false;
    for (const auto& b : batches)
        for (const Draw& d : b)
            if (d.model == Id(first->model)) {
                seen = true;
                EXPECT_EQ(d.colour, White((uint32_t)std::floor((1 - 4 * first->timer) * 255)));
            }
    EXPECT_TRUE(seen);
    view->Tick(0.2f);
    EXPECT_FALSE(first->stateLink.IsLinked()) << "faded in";
}

TEST_F(GmMapViewTest, ChunksOutOfTheWindowForTenSecondsAreUnloaded) {
    for (unsigned cy = 0; cy < 8; ++cy)
        for (unsigned cx = 0; cx < 2; ++cx)
            WriteChunk(cx, cy, false);
    auto view = MakeView();
    ASSERT_TRUE(view->FindChunk(0, 0) && view->FindChunk(0, 0)->model);
    Look(view.get(), 0, 3000); // rows 5 and 6
    for (int i = 0; i < 99; ++i)
        view->Tick(0.1f);
    EXPECT_TRUE(view->FindChunk(0, 0)) << "9.9 s out of the window: kept";
    view->Tick(0.1f);
    EXPECT_FALSE(view->FindChunk(0, 0)) << "10 s: unloaded";
    EXPECT_TRUE(view->FindChunk(0, 5));
}

TEST_F(GmMapViewTest, ARefusedChunkMaterialEndsStreamingForTheViewsLife) {
    for (unsigned cy = 0; cy < 8; ++cy)
        for (unsigned cx = 0; cx < 4; ++cx)
            WriteChunk(cx, cy, false);
    GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, 1);
    FrLogCapture log;
    auto view = MakeView();
    EXPECT_EQ(view->m_materialFlags, 0u);
    EXPECT_TRUE(log.Saw("cannot draw the chunk material"));
    GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, 0);
    Look(view.get(), 1000, 2500);
    for (int i = 0; i < 5; ++i)
        view->Tick(0.1f);
    for (GmMapChunk* chunk = view->m_chunks->Head(); chunk; chunk = view->m_chunks->Next(chunk))
        EXPECT_FALSE(chunk->model) << chunk->x << "," << chunk->y;
    EXPECT_FALSE(view->FindChunk(2, 5)) << "no new records either";
}

TEST_F(GmMapViewTest, AChunkThatDoesNotDecodeLeavesAHole) {
    WriteChunk(0, 0, false);
    GmMapWritePath(ConstWorldMapGetChunkFile(GM_MAP_VIEW_WORLD, {1, 0}), ImgFileBytes{'D', 'D', 'S', ' ', 1, 2});
    const ImgFileBytes whole = GmMapArgbDds(GM_MAP_CHUNK_SIZE, GM_MAP_CHUNK_SIZE, ChunkColour);
    GmMapWritePath(ConstWorldMapGetChunkFile(GM_MAP_VIEW_WORLD, {2, 0}), ImgFileBytes(whole.begin(), whole.begin() + 4000));
    FrLogCapture log;
    auto view = MakeView();
    EXPECT_TRUE(view->FindChunk(0, 0)->model);
    for (unsigned cx : {1u, 2u}) {
        const GmMapChunk* hole = view->FindChunk(cx, 0);
        ASSERT_TRUE(hole);
        EXPECT_FALSE(hole->model);
        EXPECT_FALSE(hole->file) << "its file is let go";
    }
    EXPECT_TRUE(log.Saw("chunk (1, 0) of world 1 does not decode"));
    EXPECT_EQ(view->m_materialFlags, 2u) << "the good chunk validated the material";
}

TEST_F(GmMapViewTest, ExploringRebuildsOnlyChunksNearTheRectangle) {
    for (unsigned cy = 0; cy < 2; ++cy)
        for (unsigned cx = 0; cx < 3; ++cx)
            WriteChunk(cx, cy, false);
    auto view = MakeView();
    std::map<std::pair<unsigned, unsigned>, const void*> before;
    for (unsigned cy = 0; cy < 2; ++cy)
        for (unsigned cx = 0; cx < 3; ++cx)
            before[{cx, cy}] = IGrModelDeref(view->FindChunk(cx, cy)->model)->m_geometry.Data()[0];
    // A reveal at (600..700, 100..200): within 128 pixels of chunks 0 and 1 of row 0 (x
    // 472..828, y -28..328), not of chunk 2 (from 1024) nor of row 1 (from 512).
    m_world.ExploreRect(18, 3, 22, 6);
    std::vector<GmMapSatelliteRegion> blits;
    static std::vector<GmMapSatelliteRegion>* s_blits;
    s_blits = &blits;
    GmMapSetSatelliteBlitHook([](const CGmMapView*, const GmMapSatelliteRegion& r) { s_blits->push_back(r); });
    const float rect[4] = {600, 100, 700, 200};
    view->UpdateExplored(rect);
    for (unsigned cy = 0; cy < 2; ++cy)
        for (unsigned cx = 0; cx < 3; ++cx) {
            const void* now = IGrModelDeref(view->FindChunk(cx, cy)->model)->m_geometry.Data()[0];
            const bool rebuilt = now != before[std::make_pair(cx, cy)];
            EXPECT_EQ(rebuilt, cy == 0 && cx < 2) << "chunk " << cx << "," << cy;
        }
    // Satellite texels (600 / 8 - 16, 100 / 8 - 16) to (700 / 8 + 16, 200 / 8 + 16):
    // from (56, -3 -> 0), widened to (56, 0), 48 x 41 -> 64 x 64.
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].tile, 0u);
    EXPECT_EQ(blits[0].x, 56u);
    EXPECT_EQ(blits[0].y, 0u);
    EXPECT_EQ(blits[0].width, 64u);
    EXPECT_EQ(blits[0].height, 64u);
}

TEST_F(GmMapViewTest, AGridOfTheWrongWidthIsLoggedOnceAndUsed) {
    m_world.SetGrid(96, 128); // the layer is 256 texels: 64 cells
    m_world.ExploreRect(0, 0, 96, 128);
    std::vector<GmMapSatelliteRegion> blits;
    static std::vector<GmMapSatelliteRegion>* s_blits;
    s_blits = &blits;
    GmMapSetSatelliteBlitHook([](const CGmMapView*, const GmMapSatelliteRegion& r) { s_blits->push_back(r); });
    FrLogCapture log;
    auto view = MakeView();
    const float rect[4] = {100, 100, 200, 200};
    view->UpdateExplored(rect);
    unsigned lines = 0;
    for (const std::string& line : FrLogCapture::Lines())
        lines += line.find("the explored map is 96 cells wide") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(blits.size(), 3u) << "the whole layer's two tiles, then the update";
}

TEST_F(GmMapViewTest, TheMarkerNearThePlayerFadesOnlyWhenFullyZoomedIn) {
    auto view = MakeView();
    const uint32_t bounds[4] = {0, 0, 600, 400};
    view->SetBounds(bounds);
    const MathVec2 none = {INFINITY, INFINITY}, location = {300, 200};
    view->SetMarkers(7, none, location);
    struct Case {
        float fade;
        MathVec2 player;
        uint32_t alpha;
    };
    const float f0 = 0.3f;
    const Case cases[] = {
        {1, {300, 218}, (uint32_t)std::floor(255 * 18.0f / 36)},
        {1, {300, 236}, 255},
        {1, {400, 400}, 255},
        // Zoomed out the satellite's marker alpha, without the fade near the player.
        {f0, {300, 218}, (uint32_t)std::floor((1 - f0) * 255)},
    };
    const uint32_t marker = Id(view->m_markers[1].model);
    for (const Case& c : cases) {
        view->SetFade(c.fade);
        view->SetPlayerPosition(c.player);
        const Batches batches = RenderBatches(view.get());
        ASSERT_FALSE(batches.empty());
        ASSERT_FALSE(batches.back().empty());
        EXPECT_EQ(batches.back().back().model, marker);
        EXPECT_EQ(batches.back().back().colour, White(c.alpha)) << "fade " << c.fade << " player " << c.player.y;
    }
}

TEST_F(GmMapViewTest, TheArrowFollowsThePlayersWayWhenItLeadsAwayFromTheCentre) {
    auto view = MakeView();
    const uint32_t bounds[4] = {100, 100, 300, 300}; // centre (200, 200)
    view->SetBounds(bounds);
    struct Case {
        const char* name;
        MathVec2 player, target;
        float angle;
    };
    const float pi = 3.14159265f;
    const Case cases[] = {
        // Target east of the centre; the player further east: e points west, d east.
        {"the player beyond the target: the player's way", {400, 200}, {300, 200}, pi},
        {"the player on the centre's side: from the centre", {150, 200}, {300, 200}, 0},
        // Target north of the centre (picture y down); model angles count counter-clockwise.
        {"north of the centre", {200, 250}, {200, 100}, pi / 2},
    };
    for (const Case& c : cases) {
        view->SetPlayerPosition(c.player);
        view->SetMarkers(1, c.target, MathVec2{INFINITY, INFINITY});
        EXPECT_NEAR(std::cos(view->m_markers[0].angle), std::cos(c.angle), 1e-5) << c.name;
        EXPECT_NEAR(std::sin(view->m_markers[0].angle), std::sin(c.angle), 1e-5) << c.name;
    }
}

TEST_F(GmMapViewTest, TheTrailIsRebuiltOnlyWhenThePlayersCellChanges) {
    auto view = MakeView();
    const uint32_t bounds[4] = {0, 0, 600, 600};
    view->SetBounds(bounds);
    view->SetShowTrail(true);
    m_world.trailDims[0] = m_world.trailDims[1] = 16;
    m_world.trail.assign(256, 0);
    m_world.trail[0] = 1;
    view->SetPlayerPosition(MathVec2{30, 570}); // cell (2, 2)
    RenderBatches(view.get());
    EXPECT_EQ(view->m_trailPoints, 1u);
    m_world.trail[1] = 1;
    view->SetPlayerPosition(MathVec2{35, 565}); // the same cell
    RenderBatches(view.get());
    EXPECT_EQ(view->m_trailPoints, 1u) << "same cell: the old points stay";
    view->SetPlayerPosition(MathVec2{50, 565}); // cell (4, 2)
    const Batches batches = RenderBatches(view.get());
    EXPECT_EQ(view->m_trailPoints, 2u);
    bool drawn = false;
    for (const auto& b : batches)
        for (const Draw& d : b)
            drawn = drawn || d.model == Id(view->m_trail);
    EXPECT_TRUE(drawn);

    // An empty grid: no trail, and no player's cell to clamp into it.
    m_world.trailDims[0] = m_world.trailDims[1] = 0;
    m_world.trail.clear();
    view->SetPlayerPosition(MathVec2{80, 565});
    const Batches empty = RenderBatches(view.get());
    EXPECT_EQ(view->m_trailPoints, 0u);
    for (const auto& b : empty)
        for (const Draw& d : b)
            EXPECT_NE(d.model, Id(view->m_trail));
}

TEST_F(GmMapViewTest, FadeAndTransparencyOutsideTheirRangeAreFaults) {
    auto view = MakeView();
    EXPECT_DEATH(view->SetFade(1.5f), "amount >= 0.0f && amount <= 1.0f");
    EXPECT_DEATH(view->SetTransparency(-0.1f), "m_transparency >= 0.0f && m_transparency <= 1.0f");
}

} // namespace GmMapViewTestLocal
