// The diagnostic effect models: hull faces clipped from their planes, the colour
// tables, and what each kind builds on a model (and what it leaves alone).
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A cube of half side 1: six planes n·x + d = 0 with the inside where n·x + d < 0.
TEST(MdlEffectHull, CubeFromSixPlanesHasSixQuads) {
    const float planes[6][4] = {{1, 0, 0, -1},  {-1, 0, 0, -1}, {0, 1, 0, -1},
                                {0, -1, 0, -1}, {0, 0, 1, -1},  {0, 0, -1, -1}};
    std::vector<float> vertices;
    std::vector<uint16_t> triangles;
    ModelEffectHullFaces(planes, 6, &vertices, &triangles);
    ASSERT_EQ(vertices.size(), 6u * 4u * 8u) << "six faces of four vertices";
    ASSERT_EQ(triangles.size(), 12u * 3u);
    for (size_t v = 0; v < vertices.size(); v += 8) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(std::fabs(vertices[v + k]), 1.0f, 1e-2f) << v / 8;
        // Each vertex lies on the plane whose normal it carries.
        const float* n = &vertices[v + 3];
        EXPECT_NEAR(n[0] * vertices[v] + n[1] * vertices[v + 1] + n[2] * vertices[v + 2], 1.0f, 1e-2f);
    }
    for (uint16_t i : triangles)
        EXPECT_LT(i, vertices.size() / 8);
}

// A plane that cuts nothing away from the others leaves its face whole; a plane
// entirely outside the rest gives no face.
TEST(MdlEffectHull, FacesOutsideTheHullVanish) {
    const float planes[3][4] = {{0, 0, 1, 0}, {0, 0, -1, -10}, {0, 0, 1, -5}};
    std::vector<float> vertices;
    std::vector<uint16_t> triangles;
    ModelEffectHullFaces(planes, 3, &vertices, &triangles);
    EXPECT_EQ(vertices.size(), 8u * 8u) << "z = 0 and z = -10 whole; z = 5 lies outside z < 0";
}

TEST(MdlEffectColors, HullsByGroupFlagsAndVerticesByBone) {
    const struct {
        uint32_t flags, argb;
    } hulls[] = {{0x1, 0x6000FF00}, {0x3, 0x6000FF00}, {0x2, 0x600000FF}, {0xC, 0x60CF6060},
                 {0x4, 0x60FFFF00}, {0x8, 0x6000FFFF}, {0, 0xFF000000},   {0x10, 0x60000000}};
    for (const auto& c : hulls)
        EXPECT_EQ(ModelEffectHullColor(c.flags), c.argb) << std::hex << c.flags;
    const struct {
        uint32_t bone, argb;
    } bones[] = {{0, 0xFF0000FF}, {1, 0xFFFFFFFF}, {2, 0xFFFF0000}, {3, 0xFF00FF00},
                 {4, 0xFF0000FF}, {5, 0xFFFFFFFF}, {6, 0xFFFF0000}, {7, 0xFF00FF00}};
    for (const auto& c : bones)
        EXPECT_EQ(ModelEffectBoneColor(c.bone), c.argb) << c.bone;
}

class MdlEffectModelTest : public MdlApiFixture {
protected:
    static size_t Submodels(HModel model) {
        HGrModel effect = Rec(model)->m_grEffectModel;
        return effect ? IGrModelDeref(effect)->m_submodel.Count() : 0;
    }
};

// What each kind answers and builds on a model with one geoset, collision layers and
// no hulls, lights or sound events; normals and bones follow the model's bones (flag
// 0x400) until the kind goes.
TEST_F(MdlEffectModelTest, KindsBuildWhatTheModelHas) {
    HModel model = Create("prop.mdl", MdlTestDesc());
    CModel* rec = Rec(model);
    const struct {
        uint32_t kind;
        int result;
        bool built, mirrors;
    } cases[] = {
        {11, 0, false, false}, {0, 0, false, false},  {1, 1, false, false}, {3, 1, true, false},
        {2, 1, true, false},   {5, 1, true, true},    {6, 1, true, true},   {7, 1, true, false},
        {9, 1, false, false},  {10, 1, false, false}, {5, 1, true, true},   {0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(ModelSetEffect(model, c.kind), c.result);
        EXPECT_EQ(rec->m_grEffectModel != nullptr, c.built);
        EXPECT_EQ((ModelGetFlags(model) & MODEL_FLAG_EFFECT_MIRRORS) != 0, c.mirrors);
    }
}

// Path records whose last record starts a segment: the walls before it are built, the
// walk ends with one log line and reads nothing past the records.
TEST_F(MdlEffectModelTest, PathWalkStopsAtALastSegmentStart) {
    MdlDesc desc = MdlTestDesc();
    desc.hasCollision = true;
    desc.collision = {MdlCollisionRecord{{0, 0, 0}, 0}, MdlCollisionRecord{{100, 0, 0}, 0x2},
                      MdlCollisionRecord{{0, 100, 0}, 0x1}, MdlCollisionRecord{{50, 50, 0}, 0x10000}};
    desc.geometry.collisionMeshes.clear();
    HModel model = Create("path.mdl", desc);
    EXPECT_EQ(ModelSetEffect(model, 2), 1);
    EXPECT_EQ(Submodels(model), 1u) << "the wall of the first segment";
    EXPECT_EQ(LogCount("curr < last"), 1u);
    EXPECT_EQ(ModelSetEffect(model, 4), 1);
    EXPECT_EQ(Submodels(model), 2u) << "a strip and a point square";
    EXPECT_EQ(LogCount("curr < last"), 1u) << "paths are read once per geometry";
}

} // namespace
