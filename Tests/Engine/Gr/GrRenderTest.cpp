// Render submission: the sort of each group, sections, the group-16 pass, batches cut
// by the light slots, the batch's items and length; and small scenes rendered as
// whole frames on the recording entry, decoded and compared with golden files that
// lie beside this file. QV_UPDATE_GOLDEN=1 writes them anew (on a developer's
// machine, never in CI; read the difference before committing it).
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Engine/Gr/GrModelTestUtil.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace GrRenderTestLocal {

namespace {

struct Draw {
    unsigned batch;
    uint32_t model, submodel, section, lights;
};

// The items of every batch in a device queue.
struct Batches {
    std::vector<Draw> draws;
    std::vector<std::vector<uint32_t>> types; // per batch, the item types in order
    std::vector<uint32_t> lengths;
    unsigned lightCommands = 0;
};

Batches Parse(const TArray<uint8_t>& queue) {
    Batches out;
    const uint8_t* p = queue.Data();
    unsigned at = 0;
    while (at + DDI_HEADER <= queue.Count()) {
        const uint32_t size = DdiGetU32(p + at, 0), type = DdiGetU32(p + at, 4);
        if (type == DDI_CMD_LIGHT)
            ++out.lightCommands;
        if (type != DDI_CMD_DRAW_BATCH) {
            at += size;
            continue;
        }
        const uint32_t length = DdiGetU32(p + at, DdiDrawBatch::LENGTH);
        out.lengths.push_back(length);
        out.types.emplace_back();
        for (unsigned item = at + size; item < at + length;) {
            const uint8_t* r = p + item;
            const uint32_t t = DdiGetU32(r, 4);
            out.types.back().push_back(t);
            if (t == DDI_ITEM_DRAW_GEOSET || t == DDI_ITEM_DRAW_DYNASET)
                out.draws.push_back({(unsigned)out.lengths.size() - 1, DdiGetU32(r, DdiDraw::MODEL),
                                     DdiGetU32(r, DdiDraw::SUBMODEL), DdiGetU32(r, DdiDraw::SECTION),
                                     DdiGetU32(r, DdiDraw::LIGHT_MASK)});
            item += DdiGetU32(r, 0);
        }
        at += length;
    }
    return out;
}

class GrRenderTest : public GrModelFixture {
protected:
    void SetUp() override {
        // Free ids go out smallest first, so the ids of a scene (and with them the
        // state order of its draws) do not depend on the tests that ran before.
        for (uint32_t kind = 0; kind < DDI_IDS; ++kind) {
            TArray<uint32_t>& free = GrIdMgrGet(kind)->m_freeIds;
            std::sort(free.begin(), free.end(), [](uint32_t a, uint32_t b) { return a > b; });
        }
        GrModelFixture::SetUp();
        GrDeviceFlush(nullptr); // the device's first changes
        Sent();
    }
    CIGrDevice* Device() { return GrDeviceGetDefaultPtr(); }
    Batches Render(const std::vector<HGrModel>& models, uint32_t flags = 0) {
        ArrayResize(&Device()->m_queues[2], 0, 0);
        GrDeviceRender(nullptr, (unsigned)models.size(), models.data(), flags);
        return Parse(Device()->m_queues[2]);
    }
    // Overrides a record's keys (the sort reads only the record).
    void Keys(HGrModel model, int32_t group, uint32_t first, uint32_t second = 1) {
        GrSubmodel& r = Rec(model, 0);
        r.sortOrder = group;
        r.shaderId = first;
        r.texSetId = second;
    }
    // A frame: clear, the render calls, end; decoded in canonical form.
    std::string Frame(const std::vector<std::pair<std::vector<HGrModel>, uint32_t>>& calls) {
        const uint32_t black = 0;
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, black);
        for (const auto& call : calls)
            GrDeviceRender(nullptr, (unsigned)call.first.size(), call.first.data(), call.second);
        GrDeviceEndFrame(nullptr);
        return Canonical(Sent(), m_labels);
    }
    // The name a model and its submodels' geosets print by in the goldens.
    HGrModel Name(HGrModel model, const std::string& name) {
        m_labels["model=" + std::to_string(Obj(model)->m_id)] = name;
        for (const GrSubmodel& r : Obj(model)->m_submodel)
            m_labels["geoset=" + std::to_string(r.geosetId)] = name + "/" + std::to_string(r.index);
        return model;
    }
    std::map<std::string, std::string> m_labels;
    void ExpectGolden(const std::string& name, const std::string& actual) {
        GrExpectGolden("Tests/Engine/Gr/Golden", name, actual);
    }
    // A material whose single layer blends by the texture's alpha: translucent.
    HGrMaterial Translucent(unsigned sortOrder) {
        m_textures.push_back(GrNewFakeTexture(0));
        const uint32_t op = GR_TEXOP_BLEND_TEXTURE_ALPHA;
        HGrMaterial material = GrMaterialCreate(1, &m_textures.back(), &op, nullptr, nullptr, nullptr, 0, sortOrder);
        m_materials.push_back(material);
        return material;
    }
    // Modulated by the vertex colour: lit by the lights the draw's zones hold.
    HGrMaterial Lit() {
        m_textures.push_back(GrNewFakeTexture(0));
        const uint32_t op = GR_TEXOP_LOAD, texFlags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_VERTEX_COLOR;
        HGrMaterial material = GrMaterialCreate(1, &m_textures.back(), &op, &texFlags, nullptr, nullptr, 0, 0);
        m_materials.push_back(material);
        EXPECT_TRUE(GrMaterialDeref(material)->m_shader->m_flags & GR_SHADER_NEEDS_LIGHTS);
        return material;
    }
};

} // namespace

TEST_F(GrRenderTest, SortsSectionsAndPassesAsOneTable) {
    struct Placement {
        float z;
        int32_t group;
        uint32_t first, second;
    };
    struct Row {
        const char* name;
        std::vector<Placement> models;
        uint32_t flags;
        std::vector<unsigned> order;    // model indices in draw order
        std::vector<uint32_t> sections; // per draw
    };
    const std::vector<Row> rows = {
        {"models that yield no record write no command", {{-10, 2, 1, 1}}, 0, {}, {}},
        {"group 2 by the nearest depth of the first keys, not the record's own",
         {{40, 2, 1, 1}, {20, 2, 2, 1}, {5, 2, 1, 1}},
         0,
         {2, 0, 1},
         {1, 2, 3}},
        {"group 2: equal first keys by the second key's nearest depth",
         {{40, 2, 1, 7}, {20, 2, 1, 3}, {5, 2, 1, 7}},
         0,
         {2, 0, 1},
         {1, 2, 3}},
        {"group 6 back to front", {{10, 6, 1, 1}, {20, 6, 2, 1}}, 0, {1, 0}, {1, 1}},
        {"group 6 at equal depth by the first key", {{10, 6, 9, 1}, {10, 6, 4, 1}}, 0, {1, 0}, {1, 1}},
        {"groups 12 to 14 ignore depth", {{5, 13, 9, 1}, {50, 13, 4, 1}, {30, 12, 7, 1}}, 0, {2, 1, 0}, {1, 2, 3}},
        {"group 5 shares a section, the next group starts one",
         {{10, 5, 1, 1}, {20, 5, 1, 1}, {30, 6, 1, 1}},
         0,
         {1, 0, 2},
         {1, 1, 2}},
        {"group 16 is left out of other calls", {{10, 16, 1, 1}, {20, 2, 1, 1}}, 0, {1}, {1}},
        {"a group-16 pass draws nothing else", {{10, 16, 1, 1}, {20, 2, 1, 1}}, GR_RENDER_LAST_GROUP_ONLY, {0}, {1}},
    };
    HGrMaterial material = Material();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<HGrModel> models;
        for (const Placement& p : row.models) {
            models.push_back(Placed(0, 0, p.z, material));
            Keys(models.back(), p.group, p.first, p.second);
        }
        const Batches b = Render(models, row.flags);
        if (row.order.empty()) {
            EXPECT_EQ(Device()->m_queues[2].Count(), 0u);
        }
        std::vector<unsigned> order;
        std::vector<uint32_t> sections;
        for (const Draw& d : b.draws) {
            for (unsigned i = 0; i < models.size(); ++i)
                if (Obj(models[i])->m_id == d.model)
                    order.push_back(i);
            sections.push_back(d.section);
        }
        EXPECT_EQ(order, row.order);
        EXPECT_EQ(sections, row.sections);
        GrModelsReleaseRender(Device()->m_id);
    }
}

TEST_F(GrRenderTest, ABatchOfTwoDrawsWithTheSameKeys) {
    HGrMaterial material = Material();
    HGrModel model = Model({{Quad(0, 0, 10), material}, {Quad(3, 0, 10), material}});
    GrModelSetView(model);
    const Batches b = Render({model});
    ASSERT_EQ(b.types.size(), 1u);
    EXPECT_EQ(b.types[0],
              (std::vector<uint32_t>{DDI_ITEM_STATE, DDI_ITEM_SECOND_KEY, DDI_ITEM_DRAW_GEOSET, DDI_ITEM_DRAW_GEOSET}));
    EXPECT_EQ(b.lengths[0], 16u + 16 + 16 + 2 * DdiDraw::SIZE);
    EXPECT_EQ(DdiDraw::SIZE, 44u + DDI_PTR) << "48 with 4-byte addresses";
}

// Two draws of one zone of 40 lights: each is refused by the light selection when it
// is the first of its batch, stays there with the lights it got, and ends the batch
// of the draw before it.
TEST_F(GrRenderTest, LightSlotsCutBatchesButAFirstDrawStays) {
    HGrLightZone zone = Zone(GR_LIGHTZONE_EXCLUSIVE);
    for (int i = 0; i < 40; ++i)
        Light(zone);
    HGrMaterial material = Lit();
    std::vector<HGrModel> models = {Placed(0, 0, 10, material), Placed(0, 0, 20, material)};
    GrModelsSetLightZone(2, models.data(), zone);
    const Batches b = Render(models);
    ASSERT_EQ(b.draws.size(), 2u);
    EXPECT_EQ(b.draws[0].batch, 0u);
    EXPECT_EQ(b.draws[1].batch, 1u);
    EXPECT_NE(b.draws[0].lights, 0u);
    EXPECT_NE(b.draws[1].lights, 0u);
}

// A debug display mode lights every draw that can take lights, whatever its material
// asks for; without one, an unlit material gets no light mask.
TEST_F(GrRenderTest, ADebugModeLightsDrawsOfUnlitMaterials) {
    HGrLightZone zone = Zone(GR_LIGHTZONE_EXCLUSIVE);
    Light(zone);
    HGrMaterial material = Material();
    ASSERT_FALSE(GrMaterialDeref(material)->m_shader->m_flags & GR_SHADER_NEEDS_LIGHTS);
    std::vector<HGrModel> models = {Placed(0, 0, 10, material)};
    GrModelsSetLightZone(1, models.data(), zone);
    const Batches plain = Render(models);
    ASSERT_EQ(plain.draws.size(), 1u);
    EXPECT_EQ(plain.draws[0].lights, 0u);
    GrDeviceSetDebugMode(nullptr, 4);
    const Batches debug = Render(models);
    GrDeviceSetDebugMode(nullptr, 0);
    ASSERT_EQ(debug.draws.size(), 1u);
    EXPECT_NE(debug.draws[0].lights, 0u);
}

// ---- golden frames ------------------------------------------------------------------------------

TEST_F(GrRenderTest, GoldenLitOpaqueModelOfTwoSubmodels) {
    Light(nullptr);
    HGrMaterial material = Lit();
    HGrModel model = Name(Model({{Quad(-2, 0, 10), material}, {Quad(2, 0, 10), material}}), "pair");
    GrModelSetView(model);
    ExpectGolden("LitOpaque", Frame({{{model}, 0}}));
}

TEST_F(GrRenderTest, GoldenTranslucentGroupsBackToFront) {
    HGrMaterial five = Translucent(5), eleven = Translucent(0);
    ASSERT_EQ(GrMaterialDeref(five)->m_sortOrder, 5u);
    ASSERT_EQ(GrMaterialDeref(eleven)->m_sortOrder, 11u);
    const std::vector<HGrModel> models = {Name(Placed(-2, 0, 10, five), "g5z10"), Name(Placed(0, 0, 30, five), "g5z30"),
                                          Name(Placed(2, 0, 20, eleven), "g11z20"),
                                          Name(Placed(4, 0, 40, eleven), "g11z40")};
    ExpectGolden("TranslucentGroups", Frame({{models, 0}}));
}

TEST_F(GrRenderTest, GoldenThreeMaterialsInStateOrder) {
    const std::vector<HGrModel> models = {Name(Placed(-2, 0, 10, Material(13)), "a"),
                                          Name(Placed(0, 0, 30, Material(13, 0x80)), "culloff"),
                                          Name(Placed(2, 0, 20, Material(13)), "b")};
    ExpectGolden("StateOrder", Frame({{models, 0}}));
}

TEST_F(GrRenderTest, GoldenTwoLightSetsNeedTwoBatches) {
    HGrLightZone a = Zone(GR_LIGHTZONE_EXCLUSIVE), b = Zone(GR_LIGHTZONE_EXCLUSIVE);
    for (int i = 0; i < 20; ++i) {
        Light(a);
        Light(b);
    }
    HGrMaterial material = Lit();
    HGrModel first = Name(Placed(-2, 0, 10, material), "zoneA"), second = Name(Placed(2, 0, 20, material), "zoneB");
    GrModelsSetLightZone(1, &first, a);
    GrModelsSetLightZone(1, &second, b);
    ExpectGolden("TwoLightSets", Frame({{{first, second}, 0}}));
}

TEST_F(GrRenderTest, GoldenGroup16Pass) {
    HGrModel last = Name(Placed(0, 0, 10, Translucent(16)), "g16");
    ASSERT_EQ(Rec(last, 0).sortOrder, 16);
    HGrModel opaque = Name(Placed(2, 0, 20, Material()), "opaque");
    ExpectGolden("Group16Pass", Frame({{{last, opaque}, 0}, {{last, opaque}, GR_RENDER_LAST_GROUP_ONLY}}));
}

TEST_F(GrRenderTest, GoldenEverythingCulled) {
    HGrModel behind = Placed(0, 0, -10, Material());
    HGrModel beside = Placed(50, 0, 10, Material());
    ExpectGolden("AllCulled", Frame({{{behind, beside}, 0}}));
}

} // namespace GrRenderTestLocal
