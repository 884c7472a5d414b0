// Props in map frames, end to end: a map whose six props of three model files (written by
// the model writer into a test archive) are made from Bloated records, one global, one
// drawn also into the second list (flag 0x40), one coloured and one given a texture
// callback; three frames of MapUpdate and MapCollectModels along a camera path, drawn
// through the Direct3D 9 back end on the reference rasteriser, equal their golden PNGs in
// Golden/, and a prop's model exists only once the prop was gathered as visible.
// The models also carry collision data (ground lines, walkable layers and portals), which
// the drawing never reads: the goldens stay as they were. A second test converts a
// Stripped map whose Props, Collision and Locations chunks hold props of these models:
// the Bloated Props body equals a byte dump checked by hand, what the path builder is
// handed (the collision chunk's points, then the props' points, layer table and portal
// points) equals a golden text, and the converted map loads and draws its props.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens again on a developer's machine.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Engine/Map/Props/PropsSettleTextures.h"
#include "Tests/Engine/Map/Props/PropsTestSupport.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Support/TestSupport.h"
#include "Engine/Map/Collision/Collision.h"
#include "Engine/Map/Locations/Locations.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/GoldenFile.h"
#include "Base/Services/Riff.h"

#include <array>
#include <string>
#include <vector>

namespace PropsFrameTestLocal {

constexpr const char* kGolden = "Tests/Engine/Map/Props/Golden/";
constexpr uint32_t kBoxId = 0x7B01, kPillarId = 0x7B02, kPanelId = 0x7B03;
constexpr uint32_t kBoxTexture = 0x7B11, kPillarTexture = 0x7B12, kPanelTexture = 0x7B13;

std::u16string Path(uint32_t id) {
    char16_t path[4];
    FileIdToPath(path, id);
    return path;
}

// A box of half width w and height h standing on z = 0 (up is -z), each face mapped to the
// whole texture and lit by its own normal, drawn from both sides.
MdlDescGeoset Box(float w, float h) {
    MdlDescGeoset g;
    g.texSets.resize(1);
    struct Face {
        float normal[3];
        float corners[4][3];
    };
    const Face faces[] = {
        {{0, 0, -1}, {{-w, -w, -h}, {w, -w, -h}, {w, w, -h}, {-w, w, -h}}},
        {{1, 0, 0}, {{w, -w, 0}, {w, w, 0}, {w, w, -h}, {w, -w, -h}}},
        {{-1, 0, 0}, {{-w, w, 0}, {-w, -w, 0}, {-w, -w, -h}, {-w, w, -h}}},
        {{0, 1, 0}, {{w, w, 0}, {-w, w, 0}, {-w, w, -h}, {w, w, -h}}},
        {{0, -1, 0}, {{-w, -w, 0}, {w, -w, 0}, {w, -w, -h}, {-w, -w, -h}}},
    };
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (const Face& face : faces) {
        const uint16_t base = (uint16_t)g.vertices.size();
        for (unsigned c = 0; c < 4; ++c) {
            MdlDescVertex v{{face.corners[c][0], face.corners[c][1], face.corners[c][2]}, {}, {0, 0}, {0, 0}};
            MdlEncodeNormal(face.normal[0], face.normal[1], face.normal[2] < 0, v.normal);
            g.vertices.push_back(v);
            g.texSets[0].push_back(MdlEncodeTexCoord(uv[c][0], uv[c][1]));
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
            g.levels[0].push_back((uint16_t)(base + i));
    }
    g.groupRuns = {(uint16_t)g.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    return g;
}

// A model of one box whose layers take the texture through blit slot `slot` (6: none).
MdlDesc BoxModel(uint32_t textureId, float w, float h, uint8_t slot) {
    MdlDesc d = MdlTestDesc();
    d.textures = {Path(textureId)};
    for (MdlDescLayeredMtl& m : d.geometry.layered)
        for (MdlDescLayer& layer : m.layers)
            layer.blit = slot < MODEL_NUM_TEX_BLITIDS ? (uint8_t)(slot + 1) : 0; // the file's code: slot + 1
    d.geometry.header.blitSlotFlag = 1;
    d.geometry.geosets = {Box(w, h)};
    d.skeleton.actionPoints.clear();
    d.skeleton.cylinders = {MdlCylinder{0, w * 1.5f, h, 0}};
    // The ground square, its first side a portal to the top (layer 1), with a vertex half
    // a unit off its second side that the collision build thins away; the top, its first
    // side a portal back down; tall models also a ledge halfway up (layer 2) whose first
    // side is a portal to the top.
    d.hasCollision = true;
    d.collision = {
        PropCollisionVertex(0, 0, 1, 1, -w, -w),         PropCollisionVertex(0, 0, 0, 0, w, -w),
        PropCollisionVertex(0, 0, 0, 0, w + 0.5f, 0),    PropCollisionVertex(0, 0, 0, 0, w, w),
        PropCollisionVertex(0, 2, 0, 0, -w, w),          PropCollisionVertex(1, 0, 2, 0, -w, -w, -h),
        PropCollisionVertex(1, 0, 0, 0, w, -w, -h),      PropCollisionVertex(1, 0, 0, 0, w, w, -h),
        PropCollisionVertex(1, 2, 0, 0, -w, w, -h),
    };
    if (h >= 600) {
        d.collision.push_back(PropCollisionVertex(2, 0, 3, 1, -w, -w, -h / 2));
        d.collision.push_back(PropCollisionVertex(2, 2, 0, 0, w, -w, -h / 2));
    }
    return d;
}

struct Placed {
    const char* what;
    uint32_t model;
    float x, y;
    uint8_t flags;
};
// The camera walks along +y from y = -1,300 in steps of 1,700 towards the props and gathers
// 10 cells (15,360 units) around it: the far panel comes into reach in the second frame.
const Placed kProps[6] = {
    {"box", kBoxId, -300, 1200, 0},
    {"panel, second list", kPanelId, 250, 1800, PROP_FLAG_POST_TEXTURE},
    {"global pillar", kPillarId, -500, 2600, PROP_FLAG_GLOBAL},
    {"coloured box", kBoxId, 350, 3200, 0},
    {"pillar with a callback", kPillarId, -150, 4200, 0},
    {"far panel", kPanelId, 0, 16000, 0},
};
// Which props have a model after each frame: the far panel only once the camera's cell
// brings it within the 10 cells the view reaches.
const bool kModelAfter[3][6] = {
    {true, true, true, true, true, false},
    {true, true, true, true, true, true},
    {true, true, true, true, true, true},
};

class PropsFrameTest : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        ExeIoInitialize();
        MapSeamResetAnswers();
        MapSeamResetVis();
        ModelSetNoTextureWait(1);
        // The water's scrolls and waves are the module's, carried from map to map: each
        // test starts them afresh, so its pictures do not depend on the tests before it.
        MapWaterResetStatics();
        CArchiveBuilder builder;
        MdlAddToArchive(&builder, kBoxId, BoxModel(kBoxTexture, 120, 240, 2));
        MdlAddToArchive(&builder, kPillarId, BoxModel(kPillarTexture, 60, 600, 1));
        MdlAddToArchive(&builder, kPanelId, BoxModel(kPanelTexture, 160, 60, 6));
        const std::pair<uint32_t, ImgFileBytes> textures[] = {
            {kBoxTexture, MdlPictureTexture([](unsigned x, unsigned y) {
                 return ((x / 4 + y / 4) & 1) ? 0xFFE0A040u : 0xFF804020u;
             })},
            {kPillarTexture, MdlPictureTexture([](unsigned, unsigned y) {
                 return (y / 2) & 1 ? 0xFF3060E0u : 0xFFC0D0F0u;
             })},
            {kPanelTexture, MdlPictureTexture([](unsigned x, unsigned) {
                 return 0xFF20A040u + ((x * 8) << 16);
             })},
        };
        for (const auto& [id, bytes] : textures)
            builder.AddFile(id, 0, ArchiveBytes(bytes.begin(), bytes.end()));
        const ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_archivePath = wide;
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        MapDestroy();
        ModelSetNoTextureWait(0);
        ModelPurgeUnused();
        MapSeamResetAnswers();
        if (m_archive)
            HandleClose(m_archive);
        while (!m_archivePath.empty() && ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
        Dx9FrameFixture::TearDown();
    }

    static Props* MapProps() {
        const MapContext* map = MapGetContext();
        return map ? map->props : nullptr;
    }

    std::vector<uint32_t> Frame(unsigned frame, unsigned* extraCount) {
        const float eye[3] = {0, -1300.0f + 1700.0f * (float)frame, -700};
        const float target[3] = {0, eye[1] + 1500, -250};
        const float up[3] = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        float direction[3];
        MapUpdate(0.25f, eye, target, up, direction);
        ModelViewSet(eye[0], eye[1], eye[2], direction[0], direction[1], direction[2]);
        TArray<HGrModel> models(16), extra(16);
        int clear = 0;
        uint32_t color = 0xFF000000;
        MapCollectModels(0.25f * (float)(frame + 1), &models, &extra, &clear, &color);
        PropsSettleTextures(true);
        *extraCount = extra.Count();
        std::vector<HGrModel> list(models.begin(), models.end());
        list.insert(list.end(), extra.begin(), extra.end());
        return DrawFrame(list, clear ? color : 0xFF304050);
    }

    HArchive m_archive = nullptr;
    std::u16string m_archivePath;
};

TEST_F(PropsFrameTest, ThreeFramesAlongACameraPath) {
    ASSERT_TRUE(OpenDevice());
    ASSERT_EQ(MapTestCreate("Props.map", MapFileWriter().Header().Params(24576).String()), 1);
    Props* props = MapProps();
    ASSERT_TRUE(props);
    for (const Placed& placed : kProps) {
        PropRecordDesc desc = PropsTestAt(placed.x, placed.y, placed.flags);
        desc.position[2] = -100; // on the empty terrain's ground
        ASSERT_TRUE(PropsTestAdd(props, Path(placed.model).c_str(), desc)) << placed.what;
    }
    // Brightness, contrast, hue (radians), saturation, value: 0, 1, 0, 1, 1 change nothing.
    const float amber[5] = {-0.1f, 1.3f, 1.2f, 1.4f, 1.0f};
    PropsSetColor(props, 3, amber);
    PropsSetTextureFunction(props, 4, 0x51, [](HGrTexture texture, uint32_t, uint32_t) {
        GrTextureAdjustColor(texture, 0.0f, 1.0f, 2.5f, 1.0f, 1.0f);
    });
    for (unsigned frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        unsigned extraCount = 0;
        const std::vector<uint32_t> picture = Frame(frame, &extraCount);
        for (unsigned i = 0; i < 6; ++i)
            EXPECT_EQ(props->propArray[i]->model != nullptr, kModelAfter[frame][i]) << kProps[i].what;
        if (frame == 0) {
            EXPECT_GT(extraCount, 0u) << "the flag-0x40 panel's models also go to the second list";
        }
        const std::string name = "PropsFrame" + std::to_string(frame + 1);
        ExpectPicture(picture, std::string(kGolden) + name + ".png", name.c_str());
    }
}

// ---- a Stripped map converted, handed to the path builder, loaded and drawn ----------------------------
std::string s_pathInput;

std::string PointLine(const PropCollisionPoint& p) {
    return GoldenLine("  %g %g %g layer %u flags 0x%02x portal %u target %u", p.x, p.y, p.z, p.layer, p.flags,
                      p.portalId, p.portalTarget);
}

// The path builder's plane build, standing in for it: it reads the converted collision
// data as the path builder does (the collision chunk's points, then the props'), writes
// what it got as text and answers one square plane.
int RecordPlanes(const PathBloatInputs& inputs, const TArray<PathPoint>&, MsProgress*, TArray<uint8_t>* content,
                 TArray<uint16_t>*) {
    TArray<PropCollisionPoint> points;
    TArray<PropPortalPoint> portals;
    CollGetCollisionData((CollisionData*)inputs.collision, &points, &portals);
    const unsigned chunkPoints = points.Count(), chunkPortals = portals.Count();
    PropsGetCollisionData((Props*)inputs.props, &points, &portals);
    uint32_t layers = 0;
    const uint16_t* table = PropsGetLayerProps((Props*)inputs.props, &layers);
    std::string text = GoldenLine("collision points from the Collision chunk: %u", chunkPoints);
    for (unsigned i = 0; i < points.Count(); ++i) {
        if (i == chunkPoints)
            text += GoldenLine("collision points from the props: %u", points.Count() - chunkPoints);
        text += PointLine(points[i]);
    }
    text += "layer-to-prop table:";
    for (uint32_t i = 0; i < layers; ++i)
        text += " " + std::to_string(table[i]);
    text += GoldenLine("\nportal points from the Collision chunk: %u", chunkPortals);
    for (unsigned i = 0; i < portals.Count(); ++i) {
        if (i == chunkPortals)
            text += GoldenLine("portal points from the props: %u", portals.Count() - chunkPortals);
        text += GoldenLine("  %g %g", portals[i].x, portals[i].y);
    }
    s_pathInput = text;
    const std::vector<uint8_t> plane = PcwPathMapsContent({PcwSquarePlane(-3000, -3000, 3000, 3000)});
    ArrayAppend(content, plane.data(), (unsigned)plane.size());
    return 1;
}

int EmptyObstacles(const PathBloatInputs&, TArray<uint8_t>* content) {
    PcwObstacleGrid grid;
    grid.width = 1;
    grid.height = 1;
    grid.cells = {{0, 0}};
    const std::vector<uint8_t> bytes = PcwObstaclesContent(grid);
    ArrayAppend(content, bytes.data(), (unsigned)bytes.size());
    return 1;
}

// A flat Stripped terrain of 64 x 64 samples (the 6,144-unit map) at height 0.
std::string FlatStrippedTerrain() {
    using W = TerrainChunkWriter;
    std::vector<TrnFixtureChunk> chunks(4);
    for (TrnFixtureChunk& chunk : chunks) {
        chunk.lengths[512] = 1;
        chunk.lengths[1023] = 1;
    }
    TerrainStripped t;
    t.header = W::Header(5, 64, 64, 113, 0x1234, 100, 200);
    t.heights = W::HeightStream(chunks);
    t.tileIds.assign(64 * 64, '\0');
    t.types = W::List({0}, 2);
    t.flags = W::List({0}, 7);
    t.cellBits.assign(64 * 64 / 4, '\0');
    return t.Body();
}

std::string CollisionChunkBody() {
    // {x, y, flags} per point; flag 1 or 2 opens a portal closed by the next point read.
    const std::vector<std::vector<std::array<int32_t, 3>>> lines = {
        {{-3000, -3000, 0}, {3000, -3000, 1}, {3000, 3000, 0}},
        {{-3000, 3000, 0}, {-2000, 3000, 2}},
        {{-1000, 0, 0}, {0, 0, 3}, {500, 0, 0}},
    };
    std::string out = MapFileWriter::Le32(COLL_SIGNATURE) + std::string(1, '\0');
    unsigned total = 0;
    for (const auto& line : lines)
        total += (unsigned)line.size();
    out += std::string{(char)lines.size(), 0, (char)total, 0};
    for (const auto& line : lines) {
        out.push_back((char)line.size());
        for (const auto& p : line)
            out += MapFileWriter::Le32((uint32_t)p[0]) + MapFileWriter::Le32((uint32_t)p[1]) + std::string(1, (char)p[2]);
    }
    return out;
}

std::string LocationsBody() {
    std::string out = MapFileWriter::Le32(LOC_SIGNATURE) + MapFileWriter::Le32(LOC_VERSION);
    out += std::string{0, 1, 0};
    PropWriteF32(&out, 100);
    PropWriteF32(&out, -200);
    out += std::string{64, 0x34, 0x12};
    out += std::string{1, 0, 0, (char)0xFF};
    return out;
}

// The body as hex, sixteen bytes a line, each field of the chunk on lines of its own.
std::string Dump(const std::string& body) {
    std::string text;
    auto bytes = [&](size_t at, size_t count, const char* what) {
        text += GoldenLine("-- %s (%zu bytes at %zu)", what, count, at);
        for (size_t i = 0; i < count; ++i) {
            char hex[8];
            snprintf(hex, sizeof hex, i % 16 == 15 || i + 1 == count ? "%02x\n" : "%02x ", (uint8_t)body[at + i]);
            text += hex;
        }
    };
    bytes(0, 5, "header");
    size_t at = 5;
    while (at + 5 <= body.size()) {
        uint32_t size;
        memcpy(&size, body.data() + at + 1, 4);
        bytes(at, 5, ("field header, tag " + std::to_string((uint8_t)body[at])).c_str());
        at += 5;
        if ((uint8_t)body[at - 5] == PROPS_TAG_PROPS) {
            bytes(at, 2, "prop count");
            size_t p = at + 2;
            while (p < at + size) {
                const size_t n = (uint8_t)body[p + 47];
                bytes(p, 48 + 8 * n, "prop record");
                p += 48 + 8 * n;
            }
        } else if (size) {
            bytes(at, size, "field body");
        }
        at += size;
    }
    return text;
}

// Runs after the camera path's frames in the same process: the water's waves those frames
// advanced start afresh in SetUp, or the far water's rows come out one level brighter.
TEST_F(PropsFrameTest, AStrippedMapConvertsForThePathBuilderLoadsAndDraws) {
    ASSERT_TRUE(OpenDevice());
    const std::u16string box = Path(kBoxId), pillar = Path(kPillarId);
    auto prop = [](uint16_t name, float x, float y, uint8_t a2, uint8_t scale, uint8_t flags,
                   std::vector<std::pair<int16_t, int16_t>> outline = {}) {
        PropStrippedDesc d;
        d.nameIndex = name;
        d.position[0] = x;
        d.position[1] = y;
        d.position[2] = -100;
        d.angles[2] = a2;
        d.scaleCode = scale;
        d.flags = flags;
        d.outline = std::move(outline);
        return d;
    };
    const std::string stripped = PropWriteStripped(
        {
            prop(0, -400, 600, 0, 128, 0, {{-130, -130}, {130, -130}, {130, 130}, {-130, 130}}),
            prop(0, 350, 900, 32, 64, PROP_FLAG_NO_COLLISION, {{0, 0}, {50, 0}}),
            prop(1, -100, 1500, 0, 128, 0),
            prop(0, 500, 2200, 64, 160, 0),
            prop(1, -600, 2600, 128, 100, 0),
        },
        {{77, 4}});
    const std::string file = MapFileWriter(MAP_STAGE_STRIP)
                                 .Header()
                                 .Params()
                                 .Body(MAP_KIND_PROPS, stripped)
                                 .Dependencies(MAP_KIND_PROPS, {box, pillar})
                                 .Body(MAP_KIND_COLLISION, CollisionChunkBody())
                                 .Body(MAP_KIND_TERRAIN, FlatStrippedTerrain())
                                 .Body(MAP_KIND_PATH, [] {
                                     const std::vector<uint8_t> b = PcwStripped(1, {{0, 0}}, 0);
                                     return std::string(b.begin(), b.end());
                                 }())
                                 .Body(MAP_KIND_LOCATIONS, LocationsBody())
                                 .String();
    PathSetBuildSeams(RecordPlanes, EmptyObstacles);
    s_pathInput.clear();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> out;
    const int converted = MapDataConvert(u"Converted.map", (uint32_t)file.size(), file.data(), MAP_TYPE_CLIENT,
                                         MAP_STAGE_BLOAT, &progress, &out);
    PathSetBuildSeams(nullptr, nullptr);
    ASSERT_EQ(converted, 1);

    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, out.Count(), out.Data());
    ASSERT_TRUE(riff);
    uint32_t bytes = 0;
    const void* body = RiffChunkLock(riff, MapFileWriter::Id(MAP_KIND_PROPS, 0, MAP_STAGE_BLOAT), &bytes);
    ASSERT_TRUE(body);
    const std::string bloated((const char*)body, bytes);
    RiffChunkUnlock(riff, MapFileWriter::Id(MAP_KIND_PROPS, 0, MAP_STAGE_BLOAT));
    HandleClose(riff);
    ExpectSourceFile(std::string(kGolden) + "PropsConverted.txt", Dump(bloated));
    ExpectSourceFile(std::string(kGolden) + "PropsPathInput.txt", s_pathInput);

    const std::string image(out.Data(), out.Data() + out.Count());
    ASSERT_EQ(MapTestCreate("Converted.map", image), 1);
    Props* props = MapProps();
    ASSERT_TRUE(props);
    ASSERT_EQ(PropsGetCount(props), 5u);
    EXPECT_EQ(PropsFindById(props, 77), 4);
    EXPECT_EQ(props->collisionPoints.Count(), 0u) << "a load keeps no path data";
    unsigned extraCount = 0;
    const std::vector<uint32_t> picture = Frame(0, &extraCount);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_TRUE(props->propArray[i]->model) << i;
    ExpectPicture(picture, std::string(kGolden) + "PropsConverted.png", "PropsConverted");
}

} // namespace PropsFrameTestLocal
