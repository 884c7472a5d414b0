// The mesh combine of composite characters: pieces written as model files for one
// skeleton, combined through ModelSetGeometryFiles on a model made with
// ModelCreateWithSkeleton, and the merged geometry and pruned skeleton read back.
#include "Engine/Model/MdlAnimLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <sys/stat.h>

namespace MdlCombineTestLocal {

namespace {

// One run of vertices of a piece: its bones and its vertices (position, u).
struct PieceRun {
    std::vector<uint8_t> bones;
    std::vector<std::array<float, 4>> vertices; // x, y, z, u
};
// A seam record: vertex index, key pair.
struct PieceSeam {
    uint16_t vertex;
    uint32_t key1, key2;
};

MdlDescGeoset PieceGeoset(uint16_t material, const std::vector<PieceRun>& runs,
                          const std::vector<PieceSeam>& seams = {}) {
    MdlDescGeoset g;
    g.material = material;
    g.texSets.resize(1);
    for (const PieceRun& run : runs) {
        g.groupRuns.push_back((uint16_t)run.vertices.size());
        g.groupBones.push_back((uint8_t)run.bones.size());
        for (uint8_t b : run.bones)
            g.boneTable.push_back(b);
        for (const auto& v : run.vertices) {
            g.vertices.push_back({{v[0], v[1], v[2]}, {0x4000, 0x4000}, {0, 0}, {0, 0}});
            const float u = v[3];
            const int16_t whole = (int16_t)u;
            g.texSets[0].push_back({whole, 0, (uint16_t)((u - whole) * 65535.0f), 0});
        }
    }
    const size_t n = g.vertices.size();
    for (size_t i = 0; i + 2 < n; i += 3)
        g.levels[0].insert(g.levels[0].end(), {(uint16_t)i, (uint16_t)(i + 1), (uint16_t)(i + 2)});
    if (g.levels[0].empty())
        g.levels[0] = {0, 0, 0};
    for (const PieceSeam& s : seams) {
        std::array<uint8_t, 12> record{};
        const uint32_t words[3] = {s.vertex, s.key1, s.key2};
        memcpy(record.data(), words, sizeof(words));
        g.locked.push_back(record);
    }
    return g;
}

MdlDescLayeredMtl OneLayer(uint8_t texture = 0, uint8_t blit = 0, uint32_t xformHash = 0) {
    MdlDescLayeredMtl m;
    m.layers = {MdlDescLayer{xformHash ? (uint16_t)0x800 : (uint16_t)0, 0, xformHash, 0, texture, blit}};
    return m;
}

// A piece file: one layered material per entry of mtls, the geosets, no skeleton content
// beyond what loading needs.
MdlDesc Piece(const std::vector<MdlDescGeoset>& geosets, std::vector<MdlDescLayeredMtl> mtls = {OneLayer()}) {
    MdlDesc d;
    d.geometry.layered = std::move(mtls);
    d.geometry.geosets = geosets;
    d.geometry.forceGroup = true; // composite pieces carry group words even with one bone group
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    d.textures = {u"skin.dds", u"cloth.dds"};
    return d;
}

// A composite skeleton of `bones` bones whose low flag byte names the 1-based parent.
MdlDesc Skeleton(const std::vector<uint32_t>& parents, unsigned visTracks = 0) {
    MdlDesc d = Piece({});
    d.geometry.geosets.clear();
    d.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    d.skeleton.bones.clear();
    for (uint32_t p : parents) {
        MdlDescBone bone;
        bone.flags = p;
        bone.pivot[0] = (float)d.skeleton.bones.size();
        d.skeleton.bones.push_back(bone);
    }
    for (unsigned t = 0; t < visTracks; ++t)
        d.skeleton.visTracks.push_back(MdlDescVisTrack{1u << t, 1, {}});
    return d;
}

class MdlCombineTest : public MdlApiFixture {
protected:
    // Combines the pieces on a composite model of the skeleton; answers the model.
    HModel Combine(const MdlDesc& skeleton, const std::vector<MdlDesc>& pieces,
                   std::vector<uint32_t>* results = nullptr, uint32_t flags = 0, const HGrTexture* blits = nullptr) {
        const std::u16string skelName = Loose("skel" + std::to_string(m_files++) + ".mdl", skeleton);
        HModel model = ModelCreateWithSkeleton(skelName.c_str(), {0, 0, 0}, flags, blits);
        EXPECT_TRUE(model);
        m_models.push_back(model);
        std::vector<std::u16string> names;
        for (const MdlDesc& piece : pieces)
            names.push_back(Loose("piece" + std::to_string(m_files++) + ".mdl", piece));
        std::vector<const char16_t*> pointers;
        for (const auto& n : names)
            pointers.push_back(n.c_str());
        std::vector<uint32_t> local(pieces.size(), 0xEEEEEEEE);
        ModelSetGeometryFiles(model, (unsigned)pointers.size(), pointers.data(), local.data());
        if (results)
            *results = local;
        return model;
    }
    static CModelGeometryRecord* Geom(HModel model) { return Rec(model)->m_geom; }
    static const float* Vertex(const ModelGeoset& g, uint32_t i) {
        return (const float*)((const uint8_t*)g.vertices + (size_t)i * GrFvfGetVertexSize(g.header.fvf));
    }
    static uint32_t GroupWord(const ModelGeoset& g, uint32_t i) {
        uint32_t word;
        memcpy(&word, Vertex(g, i) + 3, 4);
        return word;
    }
    // The transform ids of output group k of a geoset.
    static std::vector<uint32_t> GroupIds(const ModelGeoset& g, uint32_t k) {
        uint32_t at = 0;
        for (uint32_t i = 0; i < k; ++i)
            at += g.groupBones[i];
        return std::vector<uint32_t>(g.boneTable + at, g.boneTable + at + g.groupBones[k]);
    }
    unsigned m_files = 0;
};

PieceRun Tri(uint8_t bone, float x, float u = 0.25f) {
    return PieceRun{{bone}, {{{x, 0, 0, u}}, {{x + 1, 0, 0, u}}, {{x, 1, 0, u}}}};
}

// Geosets of one material and no track share one output geoset; the same material on
// two tracks, or two materials, give one geoset each.
TEST_F(MdlCombineTest, GeosetsMergeByMaterialAndTrack) {
    struct Case {
        const char* name;
        uint32_t trackA, trackB; // 0 none
        uint8_t textureB;
        uint32_t geosets;
    } cases[] = {
        {"same material, no track", 0, 0, 0, 1},
        {"same material, same track", 1, 1, 0, 1},
        {"same material, two tracks", 1, 2, 0, 2},
        {"other texture", 0, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MdlDesc a = Piece({PieceGeoset(0, {Tri(0, 0)})});
        MdlDesc b = Piece({PieceGeoset(0, {Tri(0, 5)})}, {OneLayer(c.textureB)});
        if (c.trackA)
            a.geometry.visLists.resize(c.trackA), a.geometry.visLists[c.trackA - 1] = {{0, 0}};
        if (c.trackB)
            b.geometry.visLists.resize(c.trackB), b.geometry.visLists[c.trackB - 1] = {{0, 0}};
        HModel model = Combine(Skeleton({0}, 2), {a, b});
        const CModelGeometryRecord* g = Geom(model);
        ASSERT_EQ(g->m_geoCount, c.geosets);
        uint32_t vertices = 0;
        for (uint32_t i = 0; i < g->m_geoCount; ++i) {
            vertices += g->m_geosets[i].header.vertices;
            EXPECT_TRUE(g->m_geoHandles[i]);
        }
        EXPECT_EQ(vertices, 6u) << "both vertex sets";
        if (c.geosets == 1) {
            // The second piece's triangle addresses its own vertices in the merged buffer.
            const ModelGeoset& out = g->m_geosets[0];
            ASSERT_EQ(out.header.indices[0], 6u);
            EXPECT_EQ(Vertex(out, out.indices[0][3])[0], 5.0f);
            EXPECT_EQ(Vertex(out, out.indices[0][0])[0], 0.0f);
        }
        if (c.trackA == 1 && c.trackB == 2) {
            ASSERT_GE(g->m_visListCount, 2u);
            ASSERT_EQ(g->m_visLists[0].count, 1u);
            ASSERT_EQ(g->m_visLists[1].count, 1u);
            EXPECT_NE(g->m_visLists[0].objects[0].index, g->m_visLists[1].objects[0].index);
        }
    }
}

// A file made for another skeleton contributes nothing and answers 0; the rest combine.
TEST_F(MdlCombineTest, ForeignSignatureContributesNothing) {
    MdlDesc a = Piece({PieceGeoset(0, {Tri(0, 0)})});
    MdlDesc foreign = Piece({PieceGeoset(0, {Tri(0, 5)})});
    foreign.geometry.header.modelSignature = 0x1234;
    std::vector<uint32_t> results;
    HModel model = Combine(Skeleton({0}), {foreign, a}, &results);
    EXPECT_EQ(results[0], 0u);
    EXPECT_NE(results[1], 0xEEEEEEEEu);
    const CModelGeometryRecord* g = Geom(model);
    ASSERT_EQ(g->m_geoCount, 1u);
    EXPECT_EQ(g->m_geosets[0].header.vertices, 3u);
    EXPECT_EQ(Vertex(g->m_geosets[0], 0)[0], 0.0f);
    EXPECT_EQ(ModelIsLoaded(model), 1);
}

// In blit mode a layer of blit slot 3 needs the model's texture in slot 3; without it
// the material's geometry is left out.
TEST_F(MdlCombineTest, BlitModeDropsMaterialsOfEmptySlots) {
    MdlDesc piece =
        Piece({PieceGeoset(0, {Tri(0, 0)}), PieceGeoset(1, {Tri(0, 5)})}, {OneLayer(0, 4 /* slot 3 */), OneLayer(1)});
    piece.geometry.header.blitSlotFlag = 1;
    HModel model = Combine(Skeleton({0}), {piece}, nullptr, MODEL_FLAG_CREATE1);
    const CModelGeometryRecord* g = Geom(model);
    ASSERT_EQ(g->m_geoCount, 1u) << "only the material without a blit slot";
    EXPECT_EQ(Vertex(g->m_geosets[0], 0)[0], 5.0f);
}

// Bones no vertex uses leave the skeleton copy unless they are parents of used ones,
// which stay flagged as parents only; pop counts follow the kept hierarchy.
TEST_F(MdlCombineTest, UnusedBonesArePrunedParentsKept) {
    // 0 root; 1 child of 0; 2 child of 1; 3 unused root; 4 child of 0, used.
    MdlDesc skeleton = Skeleton({0, 1, 2, 0, 1});
    skeleton.skeleton.deformers = {MdlDescDeformer{0, 10, 0, {3, 4, 5}}};
    HModel model = Combine(skeleton, {Piece({PieceGeoset(0, {Tri(2, 0), Tri(4, 3)})})});
    const CModelSkeletonRecord* s = Rec(model)->m_skel;
    ASSERT_EQ(s->m_s.m_boneCount, 4u);
    const float pivots[4] = {0, 1, 2, 4};
    const uint32_t flags[4] = {0x10000000 | 0, 0x10000000 | 0, 0 | 0, 0 | 2};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(s->m_s.m_bones[i].pivot[0], pivots[i]) << i;
        EXPECT_EQ(s->m_s.m_bones[i].flags, flags[i]) << i;
    }
    EXPECT_EQ(s->m_s.m_rootDepth, 2);
    EXPECT_EQ(s->m_parent->m_s.m_boneCount, 5u) << "the loaded skeleton is untouched";
    // Deformer bones (1-based) follow the kept bones; the dropped one names none.
    ASSERT_EQ(s->m_s.m_deformerCount, 1u);
    const uint32_t* set = s->m_s.m_deformers[0];
    ASSERT_EQ(set[3], 3u);
    EXPECT_EQ(std::vector<uint32_t>(set + 4, set + 7), (std::vector<uint32_t>{3, 0, 4}));
    // The vertices of bones 2 and 4 use output vertex transforms 0 and 1.
    const ModelGeoset& g = Geom(model)->m_geosets[0];
    std::set<uint32_t> used;
    for (uint32_t k = 0; k < g.header.groups; ++k)
        for (uint32_t id : GroupIds(g, k))
            used.insert(id);
    EXPECT_EQ(used, (std::set<uint32_t>{0, 1}));
    EXPECT_EQ(Geom(model)->m_transformSlotCount, 2u);
}

// A seam vertex of two pieces becomes one vertex when the texture coordinates agree,
// two of one position and normal when they differ by more than 1/256.
TEST_F(MdlCombineTest, SeamVerticesMergeByTextureCoordinates) {
    struct Case {
        float uB;
        uint32_t vertices;
    } cases[] = {{0.25f, 5}, {0.25f + 1.0f / 512, 5}, {0.5f, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uB);
        PieceRun a{{0}, {{{0, 0, 0, 0.25f}}, {{1, 0, 0, 0.25f}}, {{0, 1, 0, 0.25f}}}};
        PieceRun b{{0}, {{{0.001f, 0, 0, c.uB}}, {{-1, 0, 0, 0.25f}}, {{0, -1, 0, 0.25f}}}};
        MdlDesc pa = Piece({PieceGeoset(0, {a}, {{0, 7, 9}})});
        MdlDesc pb = Piece({PieceGeoset(0, {b}, {{0, 7, 9}})});
        pb.geometry.geosets[0].vertices[0].normal[0] = 0x1000;
        HModel model = Combine(Skeleton({0}), {pa, pb});
        const ModelGeoset& g = Geom(model)->m_geosets[0];
        ASSERT_EQ(g.header.vertices, c.vertices);
        // Both triangles' first corners: the first occurrence's position and normal.
        const float* va = Vertex(g, g.indices[0][0]);
        const float* vb = Vertex(g, g.indices[0][3]);
        EXPECT_EQ(va[0], 0.0f);
        EXPECT_EQ(vb[0], 0.0f);
        EXPECT_EQ(0, memcmp(va + 4, vb + 4, 12)) << "one normal";
        EXPECT_EQ(g.indices[0][0] == g.indices[0][3], c.vertices == 5);
    }
}

// A seam vertex bound to bone 1 in one piece and bone 2 in the other follows both in
// both pieces; five distinct bones keep four and say so.
TEST_F(MdlCombineTest, SeamVerticesFollowTheUnionOfTheirBones) {
    {
        PieceRun a{{1}, {{{0, 0, 0, 0}}, {{1, 0, 0, 0}}, {{0, 1, 0, 0}}}};
        PieceRun b{{2}, {{{0, 0, 0, 0.5f}}, {{-1, 0, 0, 0}}, {{0, -1, 0, 0}}}};
        HModel model = Combine(Skeleton({0, 0, 0}),
                               {Piece({PieceGeoset(0, {a}, {{0, 3, 4}})}), Piece({PieceGeoset(0, {b}, {{0, 3, 4}})})});
        const CModelSkeletonRecord* s = Rec(model)->m_skel;
        const ModelGeoset& g = Geom(model)->m_geosets[0];
        ASSERT_EQ(g.header.vertices, 6u);
        // Output transform ids of bones 1 and 2.
        const std::vector<uint32_t> both = {0, 1};
        for (unsigned corner : {0u, 3u}) {
            const uint32_t group = GroupWord(g, g.indices[0][corner]);
            ASSERT_LT(group, g.header.groups);
            EXPECT_EQ(GroupIds(g, group), both) << corner;
        }
        EXPECT_EQ(s->m_s.m_boneCount, 2u) << "bone 0 is no one's";
    }
    {
        std::vector<MdlDesc> pieces;
        for (uint8_t bone = 1; bone <= 5; ++bone) {
            PieceRun run{{bone}, {{{0, 0, 0, 0}}, {{(float)bone, 0, 0, 0}}, {{0, (float)bone, 0, 0}}}};
            pieces.push_back(Piece({PieceGeoset(0, {run}, {{0, 3, 4}})}));
        }
        HModel model = Combine(Skeleton({0, 0, 0, 0, 0, 0}), pieces);
        EXPECT_EQ(LogCount("too many seam groups for combine"), 1u);
        const ModelGeoset& g = Geom(model)->m_geosets[0];
        const uint32_t group = GroupWord(g, g.indices[0][0]);
        EXPECT_EQ(GroupIds(g, group).size(), 4u);
    }
}

// A run of vertices of one bone keeps its order; a level-2 list equal to level 1 gets
// level 1's handle again; a level-1 list of its own gets a handle of its own.
TEST_F(MdlCombineTest, RunsKeepOrderAndLevelsShareHandles) {
    PieceRun run{{0}, {}};
    for (int i = 0; i < 99; ++i)
        run.vertices.push_back({{(float)i, 0, 0, 0}});
    MdlDescGeoset geoset = PieceGeoset(0, {run});
    geoset.levels[1] = {0, 1, 2};
    HModel model = Combine(Skeleton({0}), {Piece({geoset})});
    const CModelGeometryRecord* g = Geom(model);
    ASSERT_EQ(g->m_geoCount, 1u);
    const ModelGeoset& out = g->m_geosets[0];
    ASSERT_EQ(out.header.vertices, 99u);
    for (uint32_t i = 0; i < 99; ++i)
        ASSERT_EQ(Vertex(out, i)[0], (float)i);
    EXPECT_EQ(out.header.indices[1], 3u);
    EXPECT_EQ(out.header.indices[2], 3u);
    const auto object = [&](unsigned level) { return ((const HandleRec*)g->m_geoHandles[level])->object; };
    EXPECT_NE(object(1), object(0));
    EXPECT_EQ(object(2), object(1)) << "a duplicate of level 1";
}

// Texture animations that no layer names leave the skeleton copy.
TEST_F(MdlCombineTest, UnnamedTextureAnimationsAreDropped) {
    MdlDesc skeleton = Skeleton({0});
    for (uint32_t hash : {0x11u, 0x22u, 0x33u}) {
        MdlDescTexAnim anim;
        anim.hash = hash;
        skeleton.skeleton.texAnims.push_back(anim);
    }
    HModel model = Combine(skeleton, {Piece({PieceGeoset(0, {Tri(0, 0)})}, {OneLayer(0, 0, 0x33)})});
    const CModelSkeletonRecord* s = Rec(model)->m_skel;
    ASSERT_EQ(s->m_parent->m_s.m_texAnimCount, 3u);
    ASSERT_EQ(s->m_s.m_texAnimCount, 1u);
    EXPECT_EQ(s->m_s.m_texAnims[0].hash, 0x33u);
}

// A light and a material of 16 layers are not carried over: the rest combines, with
// log lines and no assertion.
TEST_F(MdlCombineTest, LightsAndOversizedMaterialsAreLeftOut) {
    MdlDescLayeredMtl big;
    big.layers.assign(16, MdlDescLayer{});
    MdlDesc piece = Piece({PieceGeoset(0, {Tri(0, 0)}), PieceGeoset(1, {Tri(0, 5)})}, {OneLayer(), big});
    piece.geometry.lights.resize(1);
    HModel model = Combine(Skeleton({0}), {piece});
    const CModelGeometryRecord* g = Geom(model);
    ASSERT_EQ(g->m_geoCount, 1u);
    EXPECT_EQ(Vertex(g->m_geosets[0], 0)[0], 0.0f);
    EXPECT_EQ(g->m_lightCount, 0u);
    EXPECT_GE(LogCount("!geomPtrs[i]->m_lightCount"), 1u);
    EXPECT_GE(LogCount("mtlData->shaderCount < arrsize(combo->texPathIndex)"), 1u);
}

// Two pieces of 40,000 vertices in one material and track would wrap 16-bit indices in
// one geoset: they become two, each addressing its own vertices.
TEST_F(MdlCombineTest, CombosNeverPassSixteenBitIndices) {
    std::vector<MdlDesc> pieces;
    for (int p = 0; p < 2; ++p) {
        PieceRun run{{0}, {}};
        for (int i = 0; i < 40000; ++i)
            run.vertices.push_back({{(float)(p * 100000 + i), (float)(i % 3), 0, 0}});
        pieces.push_back(Piece({PieceGeoset(0, {run})}));
    }
    HModel model = Combine(Skeleton({0}), pieces);
    const CModelGeometryRecord* g = Geom(model);
    ASSERT_EQ(g->m_geoCount, 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        const ModelGeoset& out = g->m_geosets[k];
        ASSERT_EQ(out.header.vertices, 40000u);
        ASSERT_EQ(out.header.indices[0], 39999u);
        for (uint32_t i = 0; i < out.header.indices[0]; ++i)
            ASSERT_EQ(Vertex(out, out.indices[0][i])[0], (float)(k * 100000 + i)) << k << " " << i;
        EXPECT_TRUE(g->m_geoHandles[k]);
    }
    EXPECT_NE(g->m_geosets[0].header.material, g->m_geosets[1].header.material) << "a material entry each";
}

} // namespace

namespace {

// A cape's cloth of three locked vertices: one bone set {setBone} and one attachment
// on attachBone.
MdlDescCloth CapeCloth(uint32_t material, uint32_t setBone, uint32_t attachBone) {
    MdlDescCloth cloth = MdlTestCloth();
    cloth.record.material = material;
    cloth.a = {1};
    cloth.b = {setBone};
    cloth.records36.assign(36, '\0');
    memcpy(cloth.records36.data() + 4, &attachBone, 4);
    return cloth;
}

uint32_t ClothWord(const CModelGeometryRecord* g, uint32_t cloth, size_t offset) {
    uint32_t word;
    memcpy(&word, g->m_cloths[cloth] + offset, 4);
    return word;
}

} // namespace

namespace {

// The seed corpus of the model_combine fuzz target: two to four pieces in one input (a
// count byte, then per file a 32-bit length and its bytes, the last without length).
// Disabled in normal runs; regenerate with
//   Tests_Engine_Model --gtest_also_run_disabled_tests --gtest_filter='*WriteCombineFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
std::string CombineSeed(const std::vector<MdlDesc>& pieces) {
    std::string out(1, (char)(pieces.size() - 2));
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string file = MdlWriteLooseFile(pieces[i]);
        if (i + 1 < pieces.size()) {
            const uint32_t length = (uint32_t)file.size();
            out.append((const char*)&length, 4);
        }
        out += file;
    }
    return out;
}

TEST(MdlCombineFuzzSeeds, DISABLED_WriteCombineFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/model_combine/";
    mkdir(dir.c_str(), 0755);
    auto write = [&](const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(TestWriteFile(dir + name, bytes)) << name;
    };
    PieceRun a{{1}, {{{0, 0, 0, 0}}, {{1, 0, 0, 0}}, {{0, 1, 0, 0}}}};
    PieceRun b{{2, 5}, {{{0, 0, 0, 0.5f}}, {{-1, 0, 0, 0}}, {{0, -1, 0, 0}}}};
    const MdlDesc head = Piece({PieceGeoset(0, {a, Tri(3, 4)}, {{0, 3, 4}})});
    const MdlDesc body = Piece({PieceGeoset(0, {b}, {{0, 3, 4}, {2, 8, 9}})});
    write("seam", CombineSeed({head, body}));
    MdlDesc tracked = body;
    tracked.geometry.visLists = {{{0, 0}, {1, 0}}, {{2, 0}}};
    MdlDesc foreign = head;
    foreign.geometry.header.modelSignature = 7;
    write("tracks-and-foreign", CombineSeed({head, tracked, foreign}));
    MdlDescLayeredMtl big;
    big.layers.assign(16, MdlDescLayer{});
    MdlDesc lit = Piece({PieceGeoset(0, {Tri(0, 0)}), PieceGeoset(1, {Tri(6, 5)})}, {OneLayer(1, 4, 0x33), big});
    lit.geometry.lights.resize(1);
    lit.geometry.header.blitSlotFlag = 1;
    write("four-with-light", CombineSeed({head, body, lit, MdlDescSample()}));
    MdlDesc cape = Piece({}, {OneLayer(0), OneLayer(1)});
    cape.geometry.cloths = {CapeCloth(1, 3, 2)};
    MdlDescCloud cloud = MdlTestCloud();
    cloud.record.slot = 1;
    cloud.items = {MdlParticleItem{{0, 0, 1, 5}, 0.5f}};
    cloud.itemValues = {1};
    cloud.emitters[0].actionPoint = 1;
    cape.geometry.clouds = {cloud};
    cape.geometry.visLists = {{{4, 0}, {2, 0}}};
    write("cape-and-cloud", CombineSeed({head, cape}));
}

} // namespace

// A cape's cloth arrives in the composite on its track, its bone set and attachment
// moved to the output transforms; bones only the cloth uses are kept, others pruned.
TEST_F(MdlCombineTest, ClothsArriveWithTheirBonesRemapped) {
    // Bones: 0 root, 1 under 0, 2 under 0 (nobody's), 3 under 1, 4 under 3.
    const MdlDesc skeleton = Skeleton({0, 1, 1, 2, 4}, 1);
    MdlDesc body = Piece({PieceGeoset(0, {Tri(1, 0)})});
    MdlDesc cape = Piece({}, {OneLayer(0), OneLayer(1)});
    cape.geometry.cloths = {CapeCloth(1, 3, 4)};
    cape.geometry.visLists = {{{4, 0}}};
    HModel model = Combine(skeleton, {body, cape});
    const CModelGeometryRecord* g = Geom(model);
    const CModelSkeletonRecord* s = Rec(model)->m_skel;
    ASSERT_EQ(s->m_s.m_boneCount, 4u) << "bone 2 is pruned, the cloth's bones stay";
    EXPECT_EQ(s->m_s.m_bones[0].flags & 0x10000000, 0x10000000u) << "the root is only a parent";
    ASSERT_EQ(g->m_clothCount, 1u);
    ASSERT_TRUE(g->m_cloths && g->m_clothBytes);
    // Output vertex transforms: bone 1 -> 0, bone 3 -> 1, bone 4 -> 2.
    const size_t header = MdlRecordSize<MdlCloth>();
    EXPECT_EQ(ClothWord(g, 0, header + 4), 1u) << "bone set {3}";
    MdlCloth h{};
    MdlRecordLoad(g->m_cloths[0], &h);
    const size_t attachments = header + 4ull * (h.a + h.b + h.locked) + 3 * 20 + 2 * h.indices0;
    ASSERT_EQ(h.records36, 1u);
    EXPECT_EQ(ClothWord(g, 0, attachments + 4), 2u) << "attachment on bone 4";
    // The cloth's material is the output of the cape's second material, not the body's.
    ASSERT_EQ(g->m_layeredMtlCount, 2u);
    EXPECT_EQ(ModelClothMaterial(g, 0), 1u);
    EXPECT_EQ(g->m_layers[MODEL_LAYER_TEXINDEX][1] & 0x7F, 1u) << "cloth.dds";
    ASSERT_EQ(g->m_visListCount, 1u);
    ASSERT_EQ(g->m_visLists[0].count, 1u);
    EXPECT_EQ(g->m_visLists[0].objects[0].type, 4u);
    EXPECT_EQ(g->m_visLists[0].objects[0].index, 0u);
    EXPECT_TRUE(Rec(model)->m_iCloths && Rec(model)->m_iCloths[0]) << "the build made the cloth";
}

// A cloud arrives with its obstacle and its emitter, which hangs on a new action point
// of the bone of the point it named; the cloud's bone is kept, bone 0 included.
TEST_F(MdlCombineTest, CloudsArriveWithEmittersOnNewActionPoints) {
    MdlDesc skeleton = Skeleton({0, 1, 1});
    MdlActionPoint point{};
    point.key = 77;
    point.xyz[0] = 3;
    point.word16 = 2;
    skeleton.skeleton.actionPoints = {point};
    MdlDesc body = Piece({PieceGeoset(0, {Tri(1, 0)})});
    MdlDesc smoke = Piece({});
    MdlDescCloud cloud = MdlTestCloud();
    cloud.record.slot = 0;
    cloud.items = {MdlParticleItem{{0, 0, 1, 5}, 0.5f}};
    cloud.itemValues = {2};
    cloud.emitters[0].actionPoint = 0;
    smoke.geometry.clouds = {cloud};
    smoke.skeleton.actionPoints = {point};
    HModel model = Combine(skeleton, {body, smoke});
    const CModelGeometryRecord* g = Geom(model);
    const CModelSkeletonRecord* s = Rec(model)->m_skel;
    ASSERT_EQ(s->m_s.m_boneCount, 3u);
    EXPECT_EQ(s->m_s.m_bones[0].flags & 0x10000000, 0u) << "the cloud rides on bone 0";
    ASSERT_EQ(g->m_cloudCount, 1u);
    EXPECT_EQ(g->m_sClouds[0].slot, 0);
    EXPECT_EQ(g->m_sClouds[0].emitters, 1u);
    ASSERT_EQ(g->m_particleItemCount, 1u);
    EXPECT_EQ(g->m_particleItems[0].plane[3], 5.0f);
    EXPECT_EQ(g->m_particleItemValues[0], 2u);
    // The skeleton's point, then the emitter's own: key 0, the same place and bone.
    ASSERT_EQ(s->m_s.m_actionPointCount, 2u);
    const MdlActionPoint& own = s->m_s.m_actionPoints[1];
    EXPECT_EQ(own.key, 0u);
    EXPECT_EQ(own.xyz[0], 3.0f);
    EXPECT_EQ(own.word16, s->m_s.m_actionPoints[0].word16);
    ASSERT_EQ(g->m_emitterCount, 1u);
    EXPECT_EQ(g->m_emitters[0].actionPoint, 1u);
    EXPECT_EQ(g->m_emitterCloud[0], 0u);
    EXPECT_EQ(g->m_emitterOrdinal[0], 0u);
    EXPECT_EQ(s->m_s.m_bones[2].flags >> 8 & 0xFF, 2u) << "bone 2 carries both points";
}

// An emitter naming an action point the skeleton lacks is left out with a report; its
// cloud still arrives.
TEST_F(MdlCombineTest, EmittersOfMissingActionPointsAreLeftOut) {
    MdlDesc smoke = Piece({PieceGeoset(0, {Tri(0, 0)})});
    MdlDescCloud cloud = MdlTestCloud();
    cloud.emitters[0].actionPoint = 9;
    smoke.geometry.clouds = {cloud};
    HModel model = Combine(Skeleton({0}), {smoke});
    const CModelGeometryRecord* g = Geom(model);
    ASSERT_EQ(g->m_cloudCount, 1u);
    EXPECT_EQ(g->m_emitterCount, 0u);
    EXPECT_EQ(g->m_sClouds[0].slot, -1) << "model space stays model space";
    EXPECT_GE(LogCount("emitter->actionPoint < actionPointCount"), 1u);
}

// Cloud and cloth numbers in the visibility lists count every combo's objects, listed
// or not, in combo order.
TEST_F(MdlCombineTest, VisibilityListsNumberObjectsAcrossCombos) {
    MdlDesc first = Piece({}, {OneLayer(0)});
    first.geometry.clouds = {MdlTestCloud()};
    first.geometry.cloths = {CapeCloth(0, 0, 0)};
    MdlDesc second = Piece({}, {OneLayer(1)});
    second.geometry.clouds = {MdlTestCloud()};
    second.geometry.cloths = {CapeCloth(0, 0, 0)};
    second.geometry.visLists = {{{2, 0}, {4, 0}}};
    MdlDesc skeleton = Skeleton({0}, 1);
    skeleton.skeleton.actionPoints = {MdlActionPoint{}};
    HModel model = Combine(skeleton, {first, second});
    const CModelGeometryRecord* g = Geom(model);
    ASSERT_EQ(g->m_cloudCount, 2u);
    ASSERT_EQ(g->m_clothCount, 2u);
    ASSERT_EQ(g->m_visListCount, 1u);
    std::set<std::pair<uint32_t, uint32_t>> listed;
    for (uint32_t k = 0; k < g->m_visLists[0].count; ++k)
        listed.insert({g->m_visLists[0].objects[k].type, g->m_visLists[0].objects[k].index});
    EXPECT_EQ(listed, (std::set<std::pair<uint32_t, uint32_t>>{{2, 1}, {4, 1}}));
    EXPECT_NE(ModelClothMaterial(g, 0), ModelClothMaterial(g, 1));
}

} // namespace MdlCombineTestLocal
