// The terrain's main road end to end: a Stripped map whose Terrain chunk names four tile
// textures (fixture files in the archive) is loaded through MapCreate, which bloats each
// tile file once while converting the map; a second load writes nothing. The ground is
// settled with per-cell chunks near the camera and coarser colour textures farther out
// and drawn through the Direct3D 9 back end on the reference rasteriser in the minimal
// profile, from two cameras, each equal to its golden picture.
// QV_MILESTONE_PNG=<path> also writes <path>-TileGroundNear.png and <path>-TileGroundFar.png:
//   QV_MILESTONE_PNG=/tmp/tiles Tests_Engine_Map_Terrain --gtest_filter='TrnTileGround*'
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Fixtures/TileTextureWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace TrnTileGroundTestLocal {

constexpr uint32_t kMapId = 0x7100;
constexpr uint32_t kTileIds[4] = {0x7101, 0x7102, 0x7103, 0x7104};
constexpr uint32_t kSide = 128; // samples a side: 4 x 4 chunks

unsigned s_bloating;
void Sink(int, const char16_t* text) {
    std::u16string line(text);
    s_bloating += line.find(u"Bloating terrain texture") != std::u16string::npos;
}

uint16_t Rgb(unsigned r, unsigned g, unsigned b) {
    return (uint16_t)(r << 11 | g << 5 | b);
}

// Grass, earth, rock and snow, each with four shades.
const TileQuadrant kTiles[4][4] = {
    {{Rgb(5, 34, 4)}, {Rgb(7, 40, 6)}, {Rgb(4, 28, 3)}, {Rgb(9, 44, 8)}},
    {{Rgb(20, 30, 10)}, {Rgb(23, 34, 12)}, {Rgb(17, 26, 8)}, {Rgb(25, 38, 14)}},
    {{Rgb(15, 30, 15)}, {Rgb(18, 36, 18)}, {Rgb(12, 24, 12)}, {Rgb(21, 42, 21)}},
    {{Rgb(29, 59, 30)}, {Rgb(31, 63, 31)}, {Rgb(27, 55, 29)}, {Rgb(30, 61, 31)}},
};

// The tile id of sample (x, y): snow on the heights of the north, rock below it, earth
// in a band and grass elsewhere, with ragged edges.
uint8_t TileAt(uint32_t x, uint32_t y) {
    const double wave = 6 * std::sin(x * 0.21) + 5 * std::cos(y * 0.17 + x * 0.05);
    const double d = (double)y + wave;
    if (d < 30)
        return 3;
    if (d < 48)
        return 2;
    if (std::fabs((double)x - 70 + 8 * std::sin(y * 0.1)) < 7)
        return 1;
    return 0;
}

std::string StrippedMap() {
    using W = TerrainChunkWriter;
    std::vector<TrnFixtureChunk> chunks(16);
    for (unsigned c = 0; c < 16; ++c) {
        TrnFixtureChunk& chunk = chunks[c];
        for (unsigned s = 508; s <= 516; ++s)
            chunk.lengths[s] = 4;
        chunk.lengths[1023] = 4;
        chunk.base0 = -4000;
        chunk.width0 = 13;
        for (unsigned b = 0; b < 64; ++b) {
            // Rising to the north (up is negative z), with a gentle swell.
            const float x = (float)(32 * (c % 4) + 4 * (b % 8)), y = (float)(32 * (c / 4) + 4 * (b / 8));
            chunk.blocks[b][0] = (int)(-6 * (128 - y) - 120 * std::sin(x / 11.0f) - 90 * std::cos(y / 9.0f));
        }
    }
    TerrainStripped terrain;
    terrain.header = W::Header(5, kSide, kSide, 113, 0x0841, 140, 179);
    terrain.heights = W::HeightStream(chunks);
    for (unsigned c = 0; c < 16; ++c)
        for (uint32_t j = 0; j < 32; ++j)
            for (uint32_t i = 0; i < 32; ++i)
                terrain.tileIds.push_back((char)TileAt(32 * (c % 4) + i, 32 * (c / 4) + j));
    terrain.types = W::List({0, 1, 2, 3}, 2);
    terrain.flags = W::List({0, 0, 0, 0}, 1);
    terrain.cellBits.assign(kSide * kSide / 4, '\0');
    std::vector<std::u16string> names;
    for (uint32_t id : kTileIds) {
        char16_t name[4];
        FileIdToPath(name, id);
        names.push_back(name);
    }
    return MapFileWriter(MAP_STAGE_STRIP)
        .Header()
        .Params(kSide * 96 / 2.0f)
        .Body(MAP_KIND_TERRAIN, terrain.Body())
        .Dependencies(MAP_KIND_TERRAIN, names)
        .String();
}

class TrnTileGround : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        ExeIoInitialize();
        TrnLodResetForTests(); // other tests of the program leave the detail scale changed
        s_bloating = 0;
        LogAddSink(Sink);
    }
    void TearDown() override {
        MapDestroy();
        LogRemoveSink(Sink);
        if (m_archive) {
            HandleClose(m_archive);
            while (ExeFileIsPathOpen(m_path.c_str()))
                ExeSleep(1);
        }
        Dx9FrameFixture::TearDown();
    }
    void UseArchive() {
        CArchiveBuilder builder;
        const std::string map = StrippedMap();
        builder.Add({kMapId}, {{0, ArchiveBytes(map.begin(), map.end())}});
        for (unsigned i = 0; i < 4; ++i)
            builder.AddFile(kTileIds[i], 0, TileTextureFile(kTiles[i]));
        const ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[260];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, 260));
        m_path = wide;
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
    }
    static std::string Contents(uint32_t id) {
        HFile file = FileOpenInArchive(nullptr, id, 0, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        std::string out = data ? std::string((const char*)data, bytes) : std::string();
        if (data)
            FileUnlock(file, data);
        HandleClose(file);
        return out;
    }
    static TrnTerrain* Terrain() {
        MapContext* map = (MapContext*)PropContextGetSlot(PROP_SLOT_MAP);
        return map ? (TrnTerrain*)map->terrain : nullptr;
    }
    void Settle(TrnTerrain* terrain, const float eye[3], const float target[3]) {
        TrnSetBudget(terrain, 2);
        for (unsigned frame = 0; frame < 200 && (frame == 0 || terrain->tasks.total); ++frame)
            TrnUpdateFrame(terrain, eye, target, 1);
        ASSERT_EQ(terrain->tasks.total, 0u);
    }
    std::vector<uint32_t> Draw(TrnTerrain* terrain, const float eye[3], const float target[3]) {
        const float frustum[4] = {-30000, -22500, 30000, 22500};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 50000);
        // The map's haze would grey the distance: the pictures are of the ground's colours.
        const uint32_t clear = 0xFF808080;
        GrDeviceSetHaze(m_device, clear, 100000, 200000);
        if (!m_sun) {
            m_sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0xB0A890, 1);
            const float direction[3] = {0.6f, -0.3f, 0.75f};
            GrLightSetDirection(m_sun, direction, 1);
            GrLightSetSecondaryColor(m_sun, 0x404858, 1);
            m_handles.push_back(m_sun);
        }
        const float up[3] = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        TArray<HGrModel> collected;
        TrnCollectModels(terrain, 0, &collected);
        std::vector<HGrModel> models(collected.Data(), collected.Data() + collected.Count());
        GrModelsSetView((unsigned)models.size(), models.data());
        GrModelsSetCurrentLightZone((unsigned)models.size(), models.data());
        return DrawFrame(models, dx9frame::kMilestoneBackground);
    }

    HArchive m_archive = nullptr;
    std::u16string m_path;
    HGrLight m_sun = nullptr;
};

TEST_F(TrnTileGround, AStrippedMapsTilesAreBloatedOnceAndTheGroundShowsThem) {
    ASSERT_NE(OpenDevice(), nullptr);
    UseArchive();
    char16_t name[4];
    FileIdToPath(name, kMapId);
    ASSERT_EQ(MapCreate(name, nullptr, nullptr), 1);
    EXPECT_EQ(s_bloating, 4u) << "each tile file bloated once";
    std::vector<std::string> bloated;
    for (uint32_t id : kTileIds) {
        bloated.push_back(Contents(id));
        ASSERT_GE(bloated.back().size(), 12u);
        EXPECT_EQ(bloated.back().substr(bloated.back().size() - 4), "XTTK");
    }
    TrnTerrain* terrain = Terrain();
    ASSERT_NE(terrain, nullptr);
    ASSERT_EQ(terrain->tex.atlas.tiles.Count(), 4u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_NE(terrain->tex.tileColors[i], 0xFFFF) << "tile " << i << " read";

    // Near: low over the grass in the south, looking north over the earth band to the
    // rock and snow; far: high above the south-west corner, looking at the middle.
    const float x0 = terrain->rect[0], y0 = terrain->rect[1];
    const float nearEye[3] = {x0 + 5500, y0 + 1200, -1500}, nearTarget[3] = {x0 + 6700, y0 + 6000, -600};
    Settle(terrain, nearEye, nearTarget);
    unsigned cells = 0, coarse = 0;
    for (TrnChunk* chunk : terrain->chunkMgr.grid)
        if (chunk && ChunkIsBuilt(chunk)) {
            cells += chunk->FlagTest(CHUNK_FLAG_CELLS);
            coarse += !chunk->FlagTest(CHUNK_FLAG_CELLS) && chunk->textureLevel[1] >= 1;
        }
    EXPECT_GT(cells, 0u) << "per-cell chunks near the camera";
    EXPECT_GT(coarse, 0u) << "coarser colour textures farther out";
    ExpectPicture(Draw(terrain, nearEye, nearTarget), "Tests/Engine/Map/Terrain/Golden/TileGroundNear.png",
                  "TileGroundNear");
    const float farEye[3] = {x0 - 2500, y0 - 2500, -8000}, farTarget[3] = {x0 + 6144, y0 + 6144, -400};
    Settle(terrain, farEye, farTarget);
    ExpectPicture(Draw(terrain, farEye, farTarget), "Tests/Engine/Map/Terrain/Golden/TileGroundFar.png",
                  "TileGroundFar");

    MapDestroy();
    s_bloating = 0;
    ASSERT_EQ(MapCreate(name, nullptr, nullptr), 1);
    EXPECT_EQ(s_bloating, 0u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(Contents(kTileIds[i]), bloated[i]) << "a second run writes nothing";
}

} // namespace TrnTileGroundTestLocal
