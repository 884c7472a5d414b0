// Zone clusters: the texture table and atlas a zone set builds from the level-0 models
// of the definitions in use (placeholders for models that cannot be had), the cluster
// material by capability word with its one validation, the distance fade, and a cluster
// of four hand-made records drawn through the reference rasteriser.
#include "Engine/Map/Zones/ZnLocal.h"

#include "Engine/Gr/GrDdi.h"
#include "Engine/Map/MapLocal.h"
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Fixtures/ZoneChunkWriter.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace ZnClusterTestLocal {

using namespace IZones;

const MapParams kParams = {-3072, -3072, 3072, 3072, 0x03000000, {0, 0, 0, 0}};

// One definition with a level-0 layer of two models (size codes 2 and 1) and a level-2
// layer, used by one zone; the models' files do not exist.
ZoneSet* ClusterZoneSet() {
    ZoneChunkWriter w;
    ZoneDefSpec d;
    ZoneLayerSpec grass, bush;
    grass.radius = 4;
    grass.models = {u"grass.mdl", u"flower.mdl"};
    bush.radius = 30;
    bush.models = {u"bush.mdl"};
    d.layers = {grass, bush};
    w.defs = {d};
    w.clusterIndices = {0, 1};
    w.clusterCodes = {2, 1};
    ZoneSpec z;
    z.defId = 1;
    z.vertices = {{10, 10}, {10, 300}, {300, 300}, {300, 10}};
    w.zones = {z};
    const std::vector<uint8_t> body = w.Bloated();
    const std::u16string names = w.Names();
    return ZnCreateFromData(&kParams, kParams.flags, (uint32_t)body.size(), body.data(), names.c_str());
}

class ZnClusterTest : public GrViewTestBase {};

TEST_F(ZnClusterTest, TheTableHoldsTheLevelZeroModelsInDefinitionOrderOnTheirAtlasPlaces) {
    ZoneSet* set = ClusterZoneSet();
    ASSERT_NE(set, nullptr);
    const CMap& map = set->m_map;
    ASSERT_EQ(map.m_textures.Count(), 3u) << "entry 0 unused, then grass and flower";
    EXPECT_NE(map.m_atlas, nullptr);
    // 16 x 16 (class 2) and 16 x 8 (class 1) pack into class 3, 32 x 16.
    EXPECT_EQ(map.m_atlasDims[0], 32u);
    EXPECT_EQ(map.m_atlasDims[1], 16u);
    const ClusterTexture& grass = map.m_textures.Data()[1];
    const ClusterTexture& flower = map.m_textures.Data()[2];
    EXPECT_NE(grass.geoset, nullptr) << "a placeholder quad for a model that cannot be had";
    EXPECT_EQ(grass.rowU[0], 16.0f / 32);
    EXPECT_EQ(grass.rowV[1], 16.0f / 16);
    EXPECT_EQ(flower.rowU[0], 16.0f / 32);
    EXPECT_EQ(flower.rowV[1], 8.0f / 16);
    EXPECT_NE(grass.rowU[2], flower.rowU[2]) << "side by side";
    ZnDestroy(set);
}

TEST_F(ZnClusterTest, AZoneSetWithoutLevelZeroModelsMakesNoAtlas) {
    ZoneChunkWriter w;
    const std::vector<uint8_t> body = w.Bloated();
    ZoneSet* set = ZnCreateFromData(&kParams, 0, (uint32_t)body.size(), body.data(), u"");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->m_map.m_atlas, nullptr);
    EXPECT_EQ(set->m_map.m_textures.Count(), 0u);
    ZnDestroy(set);
}

TEST_F(ZnClusterTest, TheMaterialVariantFollowsTheCapabilityWordAndValidatesOnce) {
    const uint32_t id = GrDeviceDeref(nullptr)->m_id;
    GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    HGrTexture atlas = GrBuildSolidTexture(0xFFFFFFFF);
    HGrTexture lightMap = GrBuildSolidTexture(0xFF808080);
    struct Case {
        const char* name;
        uint32_t caps;
        bool lightMap, second;
        uint32_t validates;
        uint8_t flags;
        uint32_t materialFlags;
    };
    const Case cases[] = {
        {"no multitexture", 0x200, true, true, 1, 0, 1},
        {"no light map", 0x200 | 0x8000 | 0x800000, false, false, 1, 0, 1},
        {"records without programs", 0x8000 | 0x800000, true, false, 1, CLUSTER_FLAG_MULTITEXTURED, 1},
        {"second-texture record", 0x8000 | 0x800000, true, true, 1,
         CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_SECOND_TEXTURE, 1},
        {"program, accepted", 0x200 | 0x8000 | 0x800000, true, true, 1,
         CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_SECOND_TEXTURE, 2},
        {"program, refused", 0x200 | 0x8000 | 0x800000, true, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_CAPS, c.caps, 0);
        GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, c.validates ? 0 : 7); // a failure code refuses
        const float rect[4] = {-3072, -3072, 3072, 3072};
        CMap map(rect, 0, true);
        map.m_atlas = (HGrTexture)HandleDuplicate(atlas);
        uint8_t flags = 0;
        HGrMaterial material = map.ClusterMaterial(c.lightMap ? lightMap : nullptr, c.second, &flags);
        EXPECT_NE(material, nullptr);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(map.m_materialFlags, c.materialFlags);
        HandleCloseSafe(material);
        if (c.materialFlags != 1) {
            // A later cluster of the same map is not validated again.
            const std::vector<uint32_t> before = GrRecordingTypes();
            flags = 0;
            material = map.ClusterMaterial(lightMap, false, &flags);
            EXPECT_NE(material, nullptr);
            const std::vector<uint32_t> after = GrRecordingTypes();
            EXPECT_EQ(std::count(after.begin(), after.end(), (uint32_t)DDI_CMD_VALIDATE_SHADER),
                      std::count(before.begin(), before.end(), (uint32_t)DDI_CMD_VALIDATE_SHADER));
            EXPECT_EQ(flags, c.materialFlags ? CLUSTER_FLAG_MULTITEXTURED : 0);
            HandleCloseSafe(material);
        }
    }
    HandleClose(atlas);
    HandleClose(lightMap);
}

TEST_F(ZnClusterTest, TheClusterFadesWithItsDistanceFromTheEye) {
    const float rect[4] = {-3072, -3072, 3072, 3072};
    CMap map(rect, 0, true);
    Cluster cluster = {};
    cluster.alpha = 255;
    // q = 1: R = (1920 / 96 + 3) * 96 = 2208, the fade starts 768 inside it.
    const struct {
        float x;
        uint8_t alpha;
    } cases[] = {{100, 255}, {1440, 255}, {1824, 128}, {2207, 1}, {2209, 0}};
    for (const auto& c : cases) {
        const float eye[3] = {c.x, 0, -100};
        map.ClusterFade(&cluster, eye);
        EXPECT_NEAR(cluster.alpha, c.alpha, 3) << c.x; // the fast square root
    }
}

// ---- the picture -------------------------------------------------------------------------------
class ZnClusterFrame : public dx9frame::Dx9FrameFixture {};

TEST_F(ZnClusterFrame, FourRecordsOfALevelZeroGroupDrawAsOneClusterModel) {
    ASSERT_NE(OpenDevice(), nullptr);
    ZoneSet* set = ClusterZoneSet();
    ASSERT_NE(set, nullptr);
    CMap& map = set->m_map;
    // The atlas shows a picture of the image corpus, so each entry's texture rows show
    // which part of it the quads take.
    HandleCloseSafe(map.m_atlas);
    map.m_atlas = dx9frame::CorpusTexture(IMG_CORPUS_PHOTO, 32, 3);
    // Four instances in the group at (0, 0): both models, upright, one turned and one
    // leaning. The up vector is (0, 0, -1).
    Prop records[4] = {};
    const float positions[4][3] = {{60, 100, 0}, {150, 120, 0}, {250, 90, 0}, {330, 200, 0}};
    const float forwards[4][3] = {{0, 1, 0}, {0.6f, 0.8f, 0}, {0, 1, 0}, {0, 1, 0}};
    const float ups[4][3] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0.3f, 0, -0.954f}};
    for (unsigned i = 0; i < 4; ++i) {
        records[i].model = i % 2 ? 2 : 1;
        memcpy(records[i].position, positions[i], 12);
        memcpy(records[i].forward, forwards[i], 12);
        memcpy(records[i].up, ups[i], 12);
    }
    Cluster& cluster = map.m_clusters.Data()[0];
    map.BuildCluster(&set->m_zones, 0, 0, 4, records, &cluster);
    ASSERT_NE(cluster.model, nullptr);
    EXPECT_EQ(cluster.alpha, 255);
    EXPECT_EQ(cluster.flags & CLUSTER_FLAG_MULTITEXTURED, 0) << "no terrain: the plain material";
    EXPECT_EQ(cluster.x, 192.0f);
    EXPECT_EQ(cluster.y, 192.0f);

    const float eye[3] = {195, -60, -90}, target[3] = {195, 140, -10}, up[3] = {0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.7f, 2000, (float)dx9frame::kWidth / dx9frame::kHeight,
                           GR_PERSPECTIVE_HORIZONTAL);
    GrModelSetView(cluster.model);
    const std::vector<uint32_t> pixels = DrawFrame({cluster.model}, 0xFF405060);
    ExpectPicture(pixels, "Tests/Engine/Map/Zones/Golden/Cluster.png", "cluster");
    ZnDestroy(set);
}

} // namespace ZnClusterTestLocal
