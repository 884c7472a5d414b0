// The meadow as a whole map, end to end: a map file of 4 x 4 terrain chunks (a slope, a
// basin below the water level, tiles flagged 0x2 along a road and 0x40 in the north) and
// the Bloated Zones chunk with its model names, loaded through MapCreate; eight frames
// of MapUpdate and MapCollectModels along a camera path, drawn by the Direct3D 9 back
// end on the reference rasteriser, equal their golden PNGs (the last frame's decoded
// command stream its golden text), and the map's zone set holds
// the same records as a zone set made beside it from the same chunk and terrain.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens again on a developer's machine.
#include "Tests/Engine/Map/Zones/ZnFrameWorld.h"

#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Services/MapServices.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/GoldenFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZnMapFrameTestLocal {

using namespace IZones;
using namespace znframe;

constexpr const char* kGolden = "Tests/Engine/Map/Zones/Golden/";

// The meadow's terrain as a Bloated Terrain body: heights and tiles in chunk order.
std::string MeadowTerrain() {
    TerrainBloated t = TerrainBloated::Flat(128, 128, 0);
    size_t at = 0;
    for (uint32_t cy = 0; cy < 4; ++cy)
        for (uint32_t cx = 0; cx < 4; ++cx)
            for (uint32_t r = 0; r < 32; ++r)
                for (uint32_t c = 0; c < 32; ++c, ++at) {
                    t.heights[at] = MeadowHeight(cx * 32 + c, cy * 32 + r);
                    t.tileIds[at] = (char)MeadowTile(cx * 32 + c, cy * 32 + r);
                }
    t.types = std::string("\0\1\2", 3);
    t.flags = std::string("\0\x02\x40", 3);
    return t.Body();
}

std::string MeadowZones(const ZoneChunkWriter& w) {
    const std::vector<uint8_t> stripped = w.Stripped();
    TArray<uint8_t> bloated;
    EXPECT_EQ(ZnBloatData(&kParams, kParams.flags, (uint32_t)stripped.size(), stripped.data(), &bloated), 1);
    return std::string(bloated.Data(), bloated.Data() + bloated.Count());
}

class ZnMapFrameTest : public ZnFrameFixture {
protected:
    void TearDown() override {
        MapDestroy();
        ZnFrameFixture::TearDown();
    }
    std::vector<uint32_t> Frame(unsigned frame) {
        const float eye[3] = {-4200.0f + 450.0f * (float)frame, -4800.0f + 250.0f * (float)frame, -900};
        const float target[3] = {eye[0] + 900, eye[1] + 1600, -150};
        const float up[3] = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        float direction[3];
        MapUpdate(0.25f, eye, target, up, direction);
        ModelViewSet(eye[0], eye[1], eye[2], direction[0], direction[1], direction[2]);
        TArray<HGrModel> models(64), extra(16);
        int clear = 0;
        uint32_t color = 0xFF000000;
        MapCollectModels(0.25f, &models, &extra, &clear, &color);
        std::vector<HGrModel> list(models.begin(), models.end());
        list.insert(list.end(), extra.begin(), extra.end());
        return DrawFrame(list, clear ? color : 0xFF8098B0);
    }
};

TEST_F(ZnMapFrameTest, EightFramesOfTheMeadowMap) {
    ASSERT_TRUE(OpenDevice());
    const ZoneChunkWriter w = Meadow();
    const std::string file = MapFileWriter(MAP_STAGE_BLOAT)
                                 .Header()
                                 .Params(6144)
                                 .Body(MAP_KIND_TERRAIN, MeadowTerrain())
                                 .Body(MAP_KIND_ZONES, MeadowZones(w))
                                 .Dependencies(MAP_KIND_ZONES, w.NameList())
                                 .String();
    ASSERT_EQ(MapTestCreate("Meadow.map", file), 1);
    const MapContext* map = MapGetContext();
    ASSERT_TRUE(map && map->zones && map->terrain);
    ZoneSet* zones = (ZoneSet*)map->zones;
    EXPECT_EQ(ZnGetTerrain(zones), (TrnTerrain*)map->terrain);
    MakeMeadow(); // the same chunk over the same heights, beside the map
    for (unsigned frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        // The last frame's command stream, decoded, is kept as well.
        dx9frame::s_tapping = frame == 7;
        const std::vector<uint32_t> picture = Frame(frame);
        dx9frame::s_tapping = false;
        bool props = false;
        for (const Prop* p : zones->m_map.m_visibleProps[0])
            props = props || p->mipLevel == 2 || p->mipLevel == 4;
        EXPECT_TRUE(props);
        EXPECT_GT(zones->m_map.m_visibleClusters[0].Count(), 0u);
        const std::string name = "MeadowMap" + std::to_string(frame + 1);
        ExpectPicture(picture, std::string(kGolden) + name + ".png", name.c_str());
    }
    ExpectSourceFile(std::string(kGolden) + "MeadowMapStream.txt", dx9frame::s_stream);
    // The map's zone set holds what the one beside it holds at the same eye.
    const float eye[3] = {-4200.0f + 450.0f * 7, -4800.0f + 250.0f * 7, -900};
    const float target[3] = {eye[0] + 900, eye[1] + 1600, -150};
    ZnUpdate(m_set, eye, target);
    // A jump there centres level 0 by rounding down, the map's steps by truncation: the
    // cells both hold are compared.
    unsigned compared = 0;
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        const int32_t* a = zones->m_map.m_levels[level].active;
        const int32_t* b = m_set->m_map.m_levels[level].active;
        for (int32_t cy = std::max(a[1], b[1]); cy < std::min(a[3], b[3]); ++cy)
            for (int32_t cx = std::max(a[0], b[0]); cx < std::min(a[2], b[2]); ++cx) {
                std::vector<std::string> ours, beside;
                for (const Prop& p : ZnTestCell(zones, level, cx, cy))
                    ours.push_back(ZnTestRecordText(p));
                for (const Prop& p : ZnTestCell(m_set, level, cx, cy))
                    beside.push_back(ZnTestRecordText(p));
                EXPECT_EQ(ours, beside) << level << " " << cx << "," << cy;
                compared += (unsigned)ours.size();
            }
    }
    EXPECT_GT(compared, 1000u);
}

} // namespace ZnMapFrameTestLocal
