// ZnFrameWorld: a Direct3D 9 frame fixture (reference rasteriser) with a test archive of
// ground-cover models written by the model writer: a bush and a tree as textured boxes
// whose collision data give their radius and height, and a zone set of grass (level 0,
// drawn as clusters), bushes (level 2) and trees (level 4) over a terrain with a slope
// and a basin.
#pragma once

#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"
#include "Tests/Engine/Map/Zones/ZnTestWorld.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace znframe {

inline constexpr uint32_t kBushId = 0x7C01, kTreeId = 0x7C02;
inline constexpr uint32_t kBushTexture = 0x7C11, kTreeTexture = 0x7C12;

inline std::u16string IdPath(uint32_t id) {
    char16_t path[4];
    FileIdToPath(path, id);
    return path;
}

// A box of half width w and height h standing on z = 0 (up is -z), drawn from both sides.
inline MdlDescGeoset Box(float w, float h) {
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

inline float BitsFloat(uint32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// A box model; its collision data hold one cylinder shape {type 1, radius w, height h}.
inline MdlDesc BoxModel(uint32_t textureId, float w, float h) {
    MdlDesc d = MdlTestDesc();
    d.textures = {IdPath(textureId)};
    d.geometry.geosets = {Box(w, h)};
    d.skeleton.actionPoints.clear();
    d.skeleton.cylinders = {MdlCylinder{0, w * 1.5f, h, 0}};
    d.hasCollision = true;
    MdlCollisionRecord shape = {};
    shape.xyz[0] = BitsFloat(1); // the shape's type word
    shape.xyz[1] = w;
    shape.xyz[2] = h;
    d.collision = {shape};
    return d;
}

inline const MapParams kParams = {-6144, -6144, 6144, 6144, 0, {0, 0, 0, 0}};

// Grass and flowers at level 0, bushes at 2 (class 0) and trees at 4 in two zones; the
// bushes keep off the 0x2 tiles, the trees tilt to the ground.
inline ZoneChunkWriter Meadow() {
    ZoneChunkWriter w;
    ZoneDefSpec d;
    ZoneLayerSpec grass, bush, tree;
    grass.radius = 4;
    grass.models = {u"grass.mdl", u"flower.mdl"};
    grass.cumulative = {0.8f, 1.0f};
    bush.radius = 30;
    bush.spacing = 10;
    bush.scaleVariance = 0.3f;
    bush.models = {IdPath(kBushId)};
    tree.radius = 120;
    tree.spacing = 80;
    tree.pattern = 1;
    tree.scaleVariance = 0.2f;
    tree.models = {IdPath(kTreeId)};
    tree.flags = {0x20};
    d.layers = {grass, bush, tree};
    w.defs = {d};
    w.clusterIndices = {0, 1};
    w.clusterCodes = {0x12};
    ZoneSpec a, b;
    a.defId = b.defId = 1;
    a.seed = 3;
    b.seed = 200;
    a.vertices = {{-5800, -5800}, {-5800, 1000}, {1500, 1000}, {1500, -5800}};
    b.vertices = {{-2000, 0}, {-2000, 5900}, {5900, 5900}, {5900, 0}};
    w.zones = {a, b};
    return w;
}

// Heights: a slope rising to the east, a basin that reaches below the water level 0 in
// the south-west, tiles flagged 0x2 along a road at x = 0 and 0x40 in the north.
inline float MeadowHeight(uint32_t x, uint32_t y) {
    const float fx = (float)x, fy = (float)y;
    const float slope = -3.0f * fx;
    const float dx = fx - 40, dy = fy - 90;
    const float basin = 600.0f * std::exp(-(dx * dx + dy * dy) / 300.0f);
    return -200.0f + slope + basin;
}
inline uint8_t MeadowTile(uint32_t x, uint32_t y) {
    if (x >= 62 && x <= 65)
        return 1;
    return y < 30 ? 2 : 0;
}

class ZnFrameFixture : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        ExeIoInitialize();
        MapSeamResetVis();
        ModelSetNoTextureWait(1);
        CArchiveBuilder builder;
        MdlAddToArchive(&builder, kBushId, BoxModel(kBushTexture, 40, 120));
        MdlAddToArchive(&builder, kTreeId, BoxModel(kTreeTexture, 90, 700));
        const std::pair<uint32_t, ImgFileBytes> textures[] = {
            {kBushTexture, MdlPictureTexture([](unsigned x, unsigned y) {
                 return ((x / 4 + y / 4) & 1) ? 0xFF40A040u : 0xFF206020u;
             })},
            {kTreeTexture, MdlPictureTexture([](unsigned, unsigned y) {
                 return (y / 2) & 1 ? 0xFF805030u : 0xFF30A050u;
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
        if (m_set)
            ZnDestroy(m_set);
        m_set = nullptr;
        if (m_terrain)
            TrnDestroy(m_terrain);
        m_terrain = nullptr;
        ModelSetNoTextureWait(0);
        ModelPurgeUnused();
        MapSeamResetVis();
        if (m_archive)
            HandleClose(m_archive);
        while (!m_archivePath.empty() && ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
        Dx9FrameFixture::TearDown();
    }

    // The meadow's zone set over its terrain.
    void MakeMeadow() {
        m_set = ZnTestZoneSet(Meadow(), kParams);
        m_terrain = ZnTestTerrain(kParams, MeadowHeight, MeadowTile);
        ZnTestTileFlags(m_terrain);
        ASSERT_TRUE(m_set);
        ZnSetTerrain(m_set, m_terrain);
    }

    HArchive m_archive = nullptr;
    std::u16string m_archivePath;
    ZoneSet* m_set = nullptr;
    TrnTerrain* m_terrain = nullptr;
};

} // namespace znframe
