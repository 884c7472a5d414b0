// The cluster texture table over real cluster models: model files written by the model
// writer give their geosets and flags to the table, files that share a texture share
// one atlas place, and a file that cannot be had gets the white placeholder.
#include "Engine/Map/Zones/ZnLocal.h"

#include "Engine/Map/MapLocal.h"
#include "Tests/Engine/Model/MdlLoadFixture.h"
#include "Tests/Fixtures/ZoneChunkWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace ZnClusterModelTestLocal {

using namespace IZones;

// One geoset and one layered material of one layer: a file a cluster can take.
MdlDesc ClusterModelDesc() {
    MdlDesc d = MdlDescSample();
    for (unsigned s = 0; s < MDL_GEOM_SECTIONS; ++s)
        if (s != MDL_GS_GEOSETS && s != MDL_GS_LAYERED_MTLS)
            MdlDescClearGeomSection(&d.geometry, s);
    d.geometry.header.blitSlotFlag = 0;
    d.geometry.header.lodError1 = d.geometry.header.lodError2 = 0;
    d.geometry.geosets = {d.geometry.geosets[0]};
    d.geometry.geosets[0].material = 0;
    d.geometry.geosets[0].levels[1].clear();
    MdlDescLayeredMtl m;
    m.record = MdlLayeredMtl{0x1, 0, 0, 0, 0};
    m.layers = {MdlDescLayer{0x20, 0, 0, 4, 0, 0}};
    d.geometry.layered = {m};
    d.skeleton.present = false;
    d.textures = {u"stone.dds"};
    return d;
}

class ZnClusterModels : public MdlLoadFixture {};

TEST_F(ZnClusterModels, ModelFilesFillTheTableAndShareTheirTexturesPlaces) {
    const std::string file = MdlWriteLooseFile(ClusterModelDesc());
    mkdir((TestTempDir() + "/znA").c_str(), 0755);
    mkdir((TestTempDir() + "/znB").c_str(), 0755);
    const std::u16string one = Loose("znA/one.mdl", file), two = Loose("znA/two.mdl", file),
                         other = Loose("znB/other.mdl", file), missing = Loose("znB/missing.mdl", "not a model");

    ZoneChunkWriter w;
    ZoneDefSpec d;
    ZoneLayerSpec grass;
    grass.radius = 4;
    grass.models = {one, two, other, missing};
    d.layers = {grass};
    w.defs = {d};
    w.clusterIndices = {0, 1, 2, 3};
    w.clusterCodes = {2, 4, 1, 0}; // 16 x 16, 32 x 32, 16 x 8, 8 x 8
    ZoneSpec z;
    z.defId = 1;
    z.vertices = {{10, 10}, {10, 300}, {300, 300}, {300, 10}};
    w.zones = {z};
    const std::vector<uint8_t> body = w.Bloated();
    const std::u16string names = w.Names();
    const MapParams params = {-3072, -3072, 3072, 3072, 0, {0, 0, 0, 0}};
    ZoneSet* set = ZnCreateFromData(&params, 0, (uint32_t)body.size(), body.data(), names.c_str());
    ASSERT_NE(set, nullptr);
    const CMap& map = set->m_map;
    ASSERT_EQ(map.m_textures.Count(), 5u);
    const ClusterTexture* e = map.m_textures.Data();
    for (unsigned i = 1; i <= 4; ++i)
        EXPECT_NE(e[i].geoset, nullptr) << i;
    EXPECT_EQ(e[1].flags, 2u) << "one texture-coordinate set";
    EXPECT_EQ(e[3].flags, 2u);
    EXPECT_EQ(e[4].flags, 0u) << "the placeholder";
    // one and two share their texture: one place, sized by the last user (32 x 32);
    // other's texture (another folder) and the placeholder take places of their own.
    EXPECT_EQ(e[1].rowU[2], e[2].rowU[2]);
    EXPECT_EQ(e[1].rowV[2], e[2].rowV[2]);
    EXPECT_FALSE(e[1].rowU[2] == e[3].rowU[2] && e[1].rowV[2] == e[3].rowV[2]);
    EXPECT_FALSE(e[3].rowU[2] == e[4].rowU[2] && e[3].rowV[2] == e[4].rowV[2]);
    // 32 x 32 (class 4), 16 x 8 (class 1) and 8 x 8 (class 0): a 64 x 32 atlas.
    EXPECT_EQ(map.m_atlasDims[0], 64u);
    EXPECT_EQ(map.m_atlasDims[1], 32u);
    EXPECT_EQ(e[1].rowU[0], 16.0f / 64) << "each entry keeps its own size";
    EXPECT_EQ(e[2].rowU[0], 32.0f / 64);
    ZnDestroy(set);
}

} // namespace ZnClusterModelTestLocal
