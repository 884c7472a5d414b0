// The diagnostic effect models: hull faces clipped from their planes, the colour
// tables, and what each kind builds on a model (and what it leaves alone).
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Model/MdlTexLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace MdlEffectModelTestLocal {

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

// One submodel of an effect model as the graphics core holds it: the positions of its
// geoset's vertices, their raw words (for colours), its indices and material.
struct Drawn {
    uint32_t fvf = 0;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::vector<uint32_t>> words;
    std::vector<uint16_t> indices;
    const CIGrMaterial* material = nullptr;
    uint32_t color = 0;
};

struct Extent {
    float lo[3], hi[3];
    float radius; // the largest horizontal distance from the centre
};

Extent Measure(const Drawn& d, float cx, float cy) {
    Extent e{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}, 0};
    for (const auto& p : d.positions) {
        for (int k = 0; k < 3; ++k) {
            e.lo[k] = std::min(e.lo[k], p[k]);
            e.hi[k] = std::max(e.hi[k], p[k]);
        }
        e.radius = std::max(e.radius, std::hypot(p[0] - cx, p[1] - cy));
    }
    return e;
}

using Corners = std::vector<std::array<float, 3>>;

void ExpectCorners(const Corners& got, const Corners& want, float tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[i][k], want[i][k], tolerance) << "vertex " << i << " axis " << k;
}

class MdlEffectModelTest : public MdlApiFixture {
protected:
    static size_t Submodels(HModel model) {
        HGrModel effect = Rec(model)->m_grEffectModel;
        return effect ? IGrModelDeref(effect)->m_submodel.Count() : 0;
    }
    static std::vector<Drawn> Read(HModel model) {
        std::vector<Drawn> out;
        HGrModel effect = Rec(model)->m_grEffectModel;
        if (!effect)
            return out;
        const CIGrModel* grModel = IGrModelDeref(effect);
        for (unsigned i = 0; i < grModel->m_submodel.Count(); ++i) {
            const GrSubmodel& sub = grModel->m_submodel.Data()[i];
            Drawn d;
            d.material = sub.material;
            d.color = sub.color;
            if (sub.geoset && sub.geoset->m_data) {
                const CIGrGeosetData& data = *sub.geoset->m_data;
                d.fvf = data.m_vertexFvf;
                for (uint32_t v = 0; v < data.m_verticesInUse; ++v) {
                    const uint8_t* at = data.m_vertices.Data() + (size_t)v * data.m_vertexSize;
                    std::array<float, 3> p;
                    memcpy(p.data(), at, 12);
                    d.positions.push_back(p);
                    std::vector<uint32_t> words(data.m_vertexSize / 4);
                    memcpy(words.data(), at, words.size() * 4);
                    d.words.push_back(words);
                }
                d.indices.assign(data.m_index.Data(), data.m_index.Data() + data.m_index.Count());
            }
            out.push_back(d);
        }
        return out;
    }
    static const CIGrMaterial* Shared(unsigned which) { return GrMaterialDeref(ModelMaterialsShared(which)); }
    // The single submodel the kind draws on the model (empty after a failure).
    static Drawn OnlyView(HModel model, uint32_t kind) {
        EXPECT_EQ(ModelSetEffect(model, kind), 1);
        const std::vector<Drawn> drawn = Read(model);
        EXPECT_EQ(drawn.size(), 1u);
        return drawn.size() == 1 ? drawn[0] : Drawn();
    }
};

// A quad of four vertices in bone groups of the given runs, one bone each.
MdlDesc GroupedQuadDesc(const std::vector<uint16_t>& runs, const std::vector<uint8_t>& bones) {
    MdlDesc desc = MdlTestDesc();
    desc.skeleton.bones.resize(*std::max_element(bones.begin(), bones.end()) + 1u);
    MdlDescGeoset g = MdlTestGeoset({{{0, 0, 0}}, {{10, 0, 0}}, {{0, 10, 0}}, {{5, 5, 0}}}, {0, 1, 2, 1, 3, 2}, 0);
    g.groupRuns = runs;
    g.groupBones.assign(runs.size(), 1);
    g.boneTable = bones;
    desc.geometry.geosets = {g};
    return desc;
}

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

// Paths of both kinds: a kind-0 run of three points (its middle record goes on to the
// next segment, the last ends the run), a lone point and a kind-1 segment, at
// different heights so each corner keeps its own z.
MdlDesc PathDesc() {
    MdlDesc desc = MdlTestDesc();
    desc.hasCollision = true;
    desc.geometry.collisionMeshes.clear();
    const uint32_t kind1 = 1u << 16;
    desc.collision = {MdlCollisionRecord{{0, 0, 10}, 0},      MdlCollisionRecord{{100, 0, 30}, 0},
                      MdlCollisionRecord{{130, 40, 30}, 0x2}, MdlCollisionRecord{{500, 500, 7}, 0x1},
                      MdlCollisionRecord{{0, 50, -5}, kind1}, MdlCollisionRecord{{40, 50, 15}, kind1 | 0x2}};
    return desc;
}

// Walls stand between the points of each segment: kind 0 from 100 below each point to
// 100 above it, other kinds from 25 below to the point; points draw none.
TEST_F(MdlEffectModelTest, PathWallsSpanTheHeightsOfTheirKind) {
    HModel model = Create("walls.mdl", PathDesc());
    ASSERT_EQ(ModelSetEffect(model, 2), 1);
    const std::vector<Drawn> drawn = Read(model);
    ASSERT_EQ(drawn.size(), 2u) << "no collision layers: the two wall geosets";
    const struct {
        const char* name;
        unsigned material;
        std::vector<Corners> quads; // each wall's corners, in any order
    } cases[] = {
        {"kind 0",
         MODEL_FALLBACK_TRANS_RED,
         {{{0, 0, -90}, {0, 0, 110}, {100, 0, -70}, {100, 0, 130}},
          {{100, 0, -70}, {100, 0, 130}, {130, 40, -70}, {130, 40, 130}}}},
        {"kind 1", MODEL_FALLBACK_TRANS_GREEN, {{{0, 50, -30}, {0, 50, -5}, {40, 50, -10}, {40, 50, 15}}}},
    };
    for (size_t w = 0; w < 2; ++w) {
        const auto& c = cases[w];
        const Drawn& d = drawn[w];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.fvf, (uint32_t)GR_FVF_POSITION);
        EXPECT_EQ(d.material, Shared(c.material));
        ASSERT_EQ(d.positions.size(), 4 * c.quads.size());
        ASSERT_EQ(d.indices.size(), 6 * c.quads.size());
        for (size_t q = 0; q < c.quads.size(); ++q) {
            Corners got(d.positions.begin() + 4 * q, d.positions.begin() + 4 * q + 4);
            Corners want = c.quads[q];
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            ExpectCorners(got, want, 0);
            // Two triangles of the quad's own corners that use all four of them.
            std::set<uint16_t> used;
            for (size_t i = 6 * q; i < 6 * q + 6; i += 3) {
                const uint16_t* t = &d.indices[i];
                EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) << "triangle " << i / 3;
                for (int k = 0; k < 3; ++k) {
                    EXPECT_GE(t[k], 4 * q);
                    EXPECT_LT(t[k], 4 * q + 4);
                    used.insert(t[k]);
                }
            }
            EXPECT_EQ(used.size(), 4u);
        }
    }
}

// What kinds 1 to 3 draw, in order: the collision layers (translucent blue) and the walls
// (translucent red) for 2 and 3, then one hull per plane set for 1 and 3 in its colour by
// the set's flags; layers and walls in white. Without plane sets kind 3 is kind 2.
TEST_F(MdlEffectModelTest, HullKindsDrawLayersWallsAndColouredHulls) {
    struct Shown {
        unsigned material;
        uint32_t color;
        size_t vertices;
    };
    const Shown layer{MODEL_FALLBACK_TRANS_BLUE, 0xFFFFFFFF, 4}, wall{MODEL_FALLBACK_TRANS_RED, 0xFFFFFFFF, 4};
    const Shown cubeHull{MODEL_FALLBACK_COMPLEXITY, 0x60CF6060, 24}, slabHull{MODEL_FALLBACK_COMPLEXITY, 0x60FFFF00, 8};
    const struct {
        const char* name;
        bool hulls;
        uint32_t kind;
        std::vector<Shown> shown;
    } cases[] = {
        {"hulls", true, 1, {cubeHull, slabHull}},
        {"layers and walls", true, 2, {layer, wall}},
        {"everything", true, 3, {layer, wall, cubeHull, slabHull}},
        {"no hulls in the file", false, 3, {layer, wall}},
    };
    unsigned file = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MdlDesc desc = MdlTestDesc();
        desc.hasCollision = true;
        desc.collision = {MdlCollisionRecord{{0, 0, 0}, 0}, MdlCollisionRecord{{100, 0, 0}, 0x2}};
        if (c.hulls) {
            // Set kind 0 (flags 0xC): a cube of half side 1; kind 3 (flag 0x4): a slab
            // between z = 0 and z = -10 whose two faces are unbounded squares.
            desc.planeSets = {MdlDescPlaneSet{0,
                                              {{{1, 0, 0, -1}},
                                               {{-1, 0, 0, -1}},
                                               {{0, 1, 0, -1}},
                                               {{0, -1, 0, -1}},
                                               {{0, 0, 1, -1}},
                                               {{0, 0, -1, -1}}}},
                              MdlDescPlaneSet{3, {{{0, 0, 1, 0}}, {{0, 0, -1, -10}}}}};
        }
        HModel model = Create("hulls" + std::to_string(file++) + ".mdl", desc);
        ASSERT_EQ(ModelSetEffect(model, c.kind), 1);
        const std::vector<Drawn> drawn = Read(model);
        ASSERT_EQ(drawn.size(), c.shown.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(drawn[i].material, Shared(c.shown[i].material));
            EXPECT_EQ(drawn[i].color, c.shown[i].color);
            EXPECT_EQ(drawn[i].positions.size(), c.shown[i].vertices);
        }
    }
}

// Flat paths: strips of half-width 10 (kind 0) and 5 (other kinds) across each segment's
// horizontal direction, corners this - s, this + s, next - s, next + s, triangles
// (0, 1, 2) and (1, 2, 3); points as squares of side 40 with (0, 1, 2) and (0, 2, 3).
TEST_F(MdlEffectModelTest, FlatPathsAreStripsAndPointSquares) {
    HModel model = Create("flats.mdl", PathDesc());
    ASSERT_EQ(ModelSetEffect(model, 4), 1);
    const std::vector<Drawn> drawn = Read(model);
    ASSERT_EQ(drawn.size(), 3u);
    const std::vector<uint16_t> strip = {0, 1, 2, 1, 2, 3}, square = {0, 1, 2, 0, 2, 3};
    const struct {
        const char* name;
        unsigned material;
        Corners corners;
        std::vector<uint16_t> triangles; // of each quad, from its first vertex
    } cases[] = {
        // (0,0) to (100,0): s = (0, 10); (100,0) to (130,40): direction (0.6, 0.8), s = (-8, 6).
        {"kind 0",
         MODEL_FALLBACK_RED,
         {{0, -10, 10},
          {0, 10, 10},
          {100, -10, 30},
          {100, 10, 30},
          {108, -6, 30},
          {92, 6, 30},
          {138, 34, 30},
          {122, 46, 30}},
         strip},
        {"kind 1", MODEL_FALLBACK_GREEN, {{0, 45, -5}, {0, 55, -5}, {40, 45, 15}, {40, 55, 15}}, strip},
        {"points", MODEL_FALLBACK_WHITE, {{480, 480, 7}, {520, 480, 7}, {520, 520, 7}, {480, 520, 7}}, square},
    };
    for (size_t i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        const Drawn& d = drawn[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.material, Shared(c.material));
        // The direction is normalised by the fast reciprocal square root: widths within
        // its precision (about 1/400).
        ExpectCorners(d.positions, c.corners, 0.05f);
        std::vector<uint16_t> want;
        for (uint16_t q = 0; q < c.corners.size() / 4; ++q)
            for (uint16_t k : c.triangles)
                want.push_back((uint16_t)(4 * q + k));
        EXPECT_EQ(d.indices, want);
    }
}

// Sound events: a box of side 10 about the position and a ring cylinder of the event's
// value as radius (1080 for 0) from the position's height to 50 above it (up is -z).
TEST_F(MdlEffectModelTest, SoundEventsShowBoxesAndRingsOfTheirValue) {
    MdlDesc desc = MdlTestDesc();
    desc.sounds = {u"\\sounds\\hum.wav"};
    desc.skeleton.sounds = {MdlPackedSoundWide{0, 10, 0, 0, 0.0f, {10, 20, 30}},
                            MdlPackedSoundWide{0, 10, 0, 0, 300.0f, {-100, 0, -40}}};
    HModel model = Create("sounds.mdl", desc);
    ASSERT_EQ(ModelSetEffect(model, 10), 1);
    const std::vector<Drawn> drawn = Read(model);
    ASSERT_EQ(drawn.size(), 4u) << "a box and a ring per event";
    const struct {
        float position[3];
        float radius;
    } cases[] = {{{10, 20, 30}, 1080}, {{-100, 0, -40}, 300}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.radius);
        const float* p = c.position;
        const Extent box = Measure(drawn[2 * i], p[0], p[1]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(box.lo[k], p[k] - 5);
            EXPECT_FLOAT_EQ(box.hi[k], p[k] + 5);
        }
        const Extent ring = Measure(drawn[2 * i + 1], p[0], p[1]);
        EXPECT_NEAR(ring.radius, c.radius, c.radius * 1e-5f);
        EXPECT_FLOAT_EQ(ring.lo[2], p[2] - 50);
        EXPECT_FLOAT_EQ(ring.hi[2], p[2]);
        EXPECT_NE(drawn[2 * i].material, drawn[2 * i + 1].material);
    }
}

// Bounding cylinders (radius r, heights a and b): (lo, hi) = (0, a) when a < 0, else
// (a, b) when b > 0, else (a, 0), drawn from -lo to -hi about the origin; kind 7 shows
// the first cylinder and kind 8 the second. The light marker is a cylinder too.
TEST_F(MdlEffectModelTest, CylindersTakeTheirHeightsFromTheBoundingRule) {
    const struct {
        const char* name;
        float r, a, b;
        float zLo, zHi;
    } cases[] = {
        {"a below 0", 30, -20, 5, 0, 20},
        {"b above 0", 40, 50, 10, -50, -10},
        {"b zero", 36, 72, 0, -72, 0},
        {"b below 0", 25, 60, -8, -60, 0},
    };
    unsigned file = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MdlDesc desc = MdlTestDesc();
        // The case in the slot each kind reads, a decoy in the other.
        for (uint32_t kind : {7u, 8u}) {
            SCOPED_TRACE(kind);
            const MdlCylinder decoy{0, 1000, 3000, 2000};
            MdlCylinder wanted{kind - 7, c.r, c.a, c.b};
            desc.skeleton.cylinders = kind == 7 ? std::vector<MdlCylinder>{wanted, {1, 1000, 3000, 2000}}
                                                : std::vector<MdlCylinder>{decoy, wanted};
            const Extent e = Measure(OnlyView(Create("cylinder" + std::to_string(file++) + ".mdl", desc), kind), 0, 0);
            EXPECT_NEAR(e.radius, c.r, c.r * 1e-5f);
            EXPECT_FLOAT_EQ(e.lo[2], c.zLo);
            EXPECT_FLOAT_EQ(e.hi[2], c.zHi);
        }
    }
    MdlDesc lit = MdlTestDesc();
    lit.geometry.lights = {MdlLight{0, 255, 255, 255, 1, 0, 100, {0, 0, 0}}};
    const Extent e = Measure(OnlyView(Create("lit.mdl", lit), 9), 0, 0);
    EXPECT_NEAR(e.radius, 100, 1e-3f);
    EXPECT_FLOAT_EQ(e.lo[2], -5000);
    EXPECT_FLOAT_EQ(e.hi[2], 5000);
}

// Normal lines: every vertex twice, the copy 4 units along its normal, then the same
// along the tangent and the bitangent; each pair a degenerate triangle (a, a+1, a+1).
TEST_F(MdlEffectModelTest, NormalLinesRunFourUnitsAlongEachVector) {
    MdlDesc desc = MdlTestDesc();
    MdlDescGeoset& g = desc.geometry.geosets[0];
    g.flags |= MDL_GEOSET_TANGENTS | MDL_GEOSET_BITANGENTS;
    const uint16_t packed[3][3][2] = {{{0x8000, 0x4000}, {0xC000, 0x8000}, {0x4000, 0xC000}},
                                      {{0x7FFF, 0x3FFF}, {0x0000, 0x3FFF}, {0x3FFF, 0x7FFF}},
                                      {{0xFFFF, 0x3FFF}, {0x7FFF, 0x0000}, {0x7FFF, 0xFFFF}}};
    for (size_t v = 0; v < 3; ++v) {
        memcpy(g.vertices[v].normal, packed[v][0], 4);
        memcpy(g.vertices[v].tangent, packed[v][1], 4);
        memcpy(g.vertices[v].bitangent, packed[v][2], 4);
    }
    const Drawn d = OnlyView(Create("normals.mdl", desc), 5);
    EXPECT_EQ(d.material, Shared(MODEL_FALLBACK_WHITE_400000));
    Corners want;
    std::vector<uint16_t> pairs;
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t v = 0; v < 3; ++v) {
            const float* p = g.vertices[v].pos;
            float n[3];
            MdlDecodeNormal(packed[v][pass], n);
            want.push_back({p[0], p[1], p[2]});
            want.push_back({p[0] + 4 * n[0], p[1] + 4 * n[1], p[2] + 4 * n[2]});
            const uint16_t a = (uint16_t)(want.size() - 2);
            pairs.insert(pairs.end(), {a, (uint16_t)(a + 1), (uint16_t)(a + 1)});
        }
    }
    ExpectCorners(d.positions, want, 1e-5f);
    EXPECT_EQ(d.indices, pairs);
}

// On a geoset of several bone groups every line still follows its vertex's group: the
// pairs go group by group (normals, then tangents, then bitangents of each), since the
// graphics core refuses a geoset whose group words go back.
TEST_F(MdlEffectModelTest, NormalLinesOfSeveralGroupsFollowTheirGroups) {
    MdlDesc desc = GroupedQuadDesc({2, 2}, {0, 1});
    MdlDescGeoset& g = desc.geometry.geosets[0];
    g.flags |= MDL_GEOSET_TANGENTS | MDL_GEOSET_BITANGENTS;
    const uint16_t packed[3][2] = {{0x8000, 0x4000}, {0xC000, 0x8000}, {0x4000, 0xC000}};
    for (MdlDescVertex& v : g.vertices) {
        memcpy(v.normal, packed[0], 4);
        memcpy(v.tangent, packed[1], 4);
        memcpy(v.bitangent, packed[2], 4);
    }
    const Drawn d = OnlyView(Create("grouped.mdl", desc), 5);
    ASSERT_EQ(d.material, Shared(MODEL_FALLBACK_WHITE_400000)) << "the lines, not the geoset's own look";
    ASSERT_TRUE(d.fvf & GR_FVF_GROUP);
    Corners want;
    std::vector<uint32_t> groups;
    for (uint32_t group = 0; group < 2; ++group)
        for (int pass = 0; pass < 3; ++pass)
            for (size_t v = 2 * group; v < 2 * group + 2; ++v) {
                const float* p = g.vertices[v].pos;
                float n[3];
                MdlDecodeNormal(packed[pass], n);
                want.push_back({p[0], p[1], p[2]});
                want.push_back({p[0] + 4 * n[0], p[1] + 4 * n[1], p[2] + 4 * n[2]});
                groups.insert(groups.end(), {group, group});
            }
    ExpectCorners(d.positions, want, 1e-5f);
    for (size_t v = 0; v < d.words.size() && v < groups.size(); ++v)
        EXPECT_EQ(d.words[v][3], groups[v]) << v;
    std::vector<uint16_t> pairs;
    for (uint16_t a = 0; a < want.size(); a += 2)
        pairs.insert(pairs.end(), {a, (uint16_t)(a + 1), (uint16_t)(a + 1)});
    EXPECT_EQ(d.indices, pairs);
}

// Bone view: each vertex in the colour of its group's bone (1 white, 2 red, 0 blue),
// with the geoset's triangles.
TEST_F(MdlEffectModelTest, BoneViewColoursEachVertexByItsBone) {
    const MdlDesc desc = GroupedQuadDesc({1, 2, 1}, {1, 2, 0});
    const MdlDescGeoset& g = desc.geometry.geosets[0];
    const Drawn d = OnlyView(Create("bones.mdl", desc), 6);
    ASSERT_EQ(d.fvf, 11u) << "position, group, colour";
    EXPECT_EQ(d.material, Shared(MODEL_FALLBACK_MISSING_EFFECT));
    const uint32_t colours[] = {0xFFFFFFFF, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF};
    ASSERT_EQ(d.words.size(), 4u);
    for (size_t v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(d.positions[v], (std::array<float, 3>{g.vertices[v].pos[0], g.vertices[v].pos[1], 0}));
        EXPECT_EQ(d.words[v][4], colours[v]);
    }
    EXPECT_EQ(d.indices, g.levels[0]);
}

// Normals and bones keep every submodel of the model in its order: the cloth after the
// geoset draws as itself, so the visibility step that mirrors the model's submodels onto
// the effect model finds it there (a cloth on a track switched off at the first step).
TEST_F(MdlEffectModelTest, NormalAndBoneViewsKeepTheModelsOtherSubmodels) {
    MdlDesc desc = MdlTestDesc();
    desc.geometry.cloths = {MdlTestCloth()};
    desc.skeleton.visTracks = {MdlDescVisTrack{5, 0, {0}}};
    desc.geometry.visLists = {{{4, 0}}}; // the cloth
    for (uint32_t kind : {5u, 6u}) {
        SCOPED_TRACE(kind);
        HModel model = Create("caped" + std::to_string(kind) + ".mdl", desc);
        ASSERT_EQ(ModelSetEffect(model, kind), 1);
        const CIGrModel* main = IGrModelDeref(ModelGetGrModel(model));
        ASSERT_TRUE(Rec(model)->m_grEffectModel);
        const CIGrModel* effect = IGrModelDeref(Rec(model)->m_grEffectModel);
        ASSERT_EQ(effect->m_submodel.Count(), main->m_submodel.Count());
        ASSERT_EQ(main->m_submodel.Count(), 2u);
        const GrSubmodel& mainCloth = main->m_submodel.Data()[1];
        const GrSubmodel& effectCloth = effect->m_submodel.Data()[1];
        EXPECT_EQ(effectCloth.dyn, mainCloth.dyn) << "the cloth itself";
        EXPECT_EQ(effectCloth.material, mainCloth.material);
        TArray<HGrModel> queue;
        ModelAnimate(model, 0.1f, &queue, 0);
        EXPECT_EQ(main->m_submodel.Data()[1].visible, 0u);
        EXPECT_EQ(effect->m_submodel.Data()[1].visible, 0u) << "mirrored";
        EXPECT_EQ(effect->m_submodel.Data()[0].visible, 1u);
    }
}

} // namespace

} // namespace MdlEffectModelTestLocal
