// The frontier of world 2: where the border lies and how opaque its ribbon is for two
// points of different factions, no border without the other side's influence, the
// cached model while the inputs stay within their tolerances, the single-stage material
// when the device refuses the two-stage one, the four ways a cell joins its incoming
// chain ends (the saddle pairing bottom with left), and a property test over random
// control points and fall-off values: every intercept ends in exactly one chain.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Game/Ui/Game/Map/GmMapLocal.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Game/Ui/Game/Map/GmMapGraphicsTest.h"
#include "Tests/Game/Ui/Game/Map/GmMapTestWorld.h"

namespace GmMapFrontierTestLocal {

// The frontier's settings after construction, without its materials.
void Configure(CGmMapFrontierState* s) {
    s->SetFalloff(20, 500, 1000, 0);
    s->SetCellSize(25);
    s->SetAlphaBand(0.17f, 0.18f);
}

std::vector<const GmMapFrontierNode*> Traced(CGmMapFrontierState* s, uint32_t faction) {
    s->FreeChains();
    s->TraceChains(faction);
    return std::vector<const GmMapFrontierNode*>(s->m_nodes.begin(), s->m_nodes.end());
}

// The chains' fault, or "" when they keep their promises.
std::string ChainFaults(const CGmMapFrontierState& s) {
    const char* fault = GmMapFrontierChainFault(s);
    return fault ? fault : "";
}

TEST(GmMapFrontierTest, BorderLiesHalfwayAndShowsOnlyNearTheOtherSide) {
    // The pair is slanted so that no raster sample lies exactly on the bisector (a
    // sample there has the value 0, which makes no intercept).
    struct Case {
        const char* name;
        float distance;
        unsigned alpha; // of the intercepts next to the line between the points
    };
    const Case cases[] = {{"100 apart", 100, 255}, {"600 apart", 600, 0}};
    for (const Case& c : cases) {
        CGmMapFrontierState s;
        Configure(&s);
        const float dirX = 0.995f, dirY = std::sqrt(1 - 0.995f * 0.995f);
        s.SetControlPoint(1, 0, 3.3f, 7.1f);
        s.SetControlPoint(2, 1, 3.3f + dirX * c.distance, 7.1f + dirY * c.distance);
        const float midX = 3.3f + dirX * c.distance / 2, midY = 7.1f + dirY * c.distance / 2;
        for (uint32_t faction : {0u, 1u}) {
            const std::vector<const GmMapFrontierNode*> nodes = Traced(&s, faction);
            ASSERT_FALSE(nodes.empty()) << c.name;
            EXPECT_EQ(ChainFaults(s), "") << c.name;
            unsigned near = 0;
            for (const GmMapFrontierNode* n : nodes) {
                // Every intercept lies on the bisector, within the raster's interpolation.
                const float along = (n->x - midX) * dirX + (n->y - midY) * dirY;
                EXPECT_LT(std::fabs(along), 1.0f) << c.name << " at " << n->x << ", " << n->y;
                const float across = -(n->x - midX) * dirY + (n->y - midY) * dirX;
                if (std::fabs(across) < 25) {
                    ++near;
                    EXPECT_EQ(GmMapFrontierAlpha(n->other, s.m_alphaLow, s.m_alphaHigh), c.alpha) << c.name;
                    // The ribbon goes to the faction's own side: the offset points at its point.
                    const float side = faction == 0 ? -1.0f : 1.0f;
                    EXPECT_GT((n->gradX * dirX + n->gradY * dirY) * -side, 0) << c.name;
                }
            }
            EXPECT_GT(near, 0u) << c.name;
        }
    }
}

TEST(GmMapFrontierTest, NoInfluenceOnTheOtherSideMakesNoIntercept) {
    CGmMapFrontierState s;
    Configure(&s);
    s.SetControlPoint(1, 0, 10, 10);
    s.SetControlPoint(2, 0, 300, 40);
    // Faction 0's field is positive near its points and exactly 0 beyond them; faction
    // 1's is its negative. Neither crosses zero.
    EXPECT_TRUE(Traced(&s, 0).empty());
    EXPECT_TRUE(Traced(&s, 1).empty());
    const GmMapFrontierSample far = s.SampleField(0, 5000, 5000);
    EXPECT_EQ(far.value, 0.0f);
    // On a control point itself the field keeps a direction from the others only.
    const GmMapFrontierSample on = s.SampleField(0, 10, 10);
    EXPECT_TRUE(std::isfinite(on.gradX) && std::isfinite(on.gradY));
}

TEST(GmMapFrontierTest, RasterBoundsCoverEveryPointWithTheEndDistance) {
    CGmMapFrontierState s;
    Configure(&s);
    float bounds[4];
    unsigned columns = 1, rows = 1;
    s.CalculateRasterBounds(bounds, &columns, &rows);
    EXPECT_EQ(columns, 0u);
    EXPECT_EQ(rows, 0u);
    s.SetControlPoint(1, 0, 100, -50);
    s.SetControlPoint(2, 1, 130, 20);
    s.CalculateRasterBounds(bounds, &columns, &rows);
    EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{-900, -1050, 1130, 1020}));
    EXPECT_EQ(columns, 82u); // ceil(2030 / 25)
    EXPECT_EQ(rows, 83u);    // ceil(2070 / 25)

    // A NaN position is our own table's fault.
    s.SetControlPoint(3, 0, NAN, 0);
    EXPECT_ASSERT_DEATH(s.CalculateRasterBounds(bounds, &columns, &rows), "!isnan(controlPoint->position.x)");
}

// Cells by hand: each case builds the incoming chain ends, links one cell and checks
// the chains by creation number, head first.
struct Chains {
    std::vector<GmMapFrontierNode> nodes;
    explicit Chains(unsigned count) : nodes(count) {
        for (unsigned i = 0; i < count; ++i)
            nodes[i] = GmMapFrontierNode{nullptr, nullptr, 0, 0, 0, 0, 0, i};
    }
    GmMapFrontierNode* operator[](unsigned i) { return &nodes[i]; }
    void Link(const std::vector<unsigned>& order) {
        GmMapFrontierNode* prev = nullptr;
        for (unsigned i : order) {
            if (prev) {
                prev->next = &nodes[i];
                nodes[i].prev = prev;
            }
            prev = &nodes[i];
        }
    }
    // The chain through node i, from its head (or from i around a loop), as numbers.
    std::string From(unsigned i) {
        const GmMapFrontierNode* head = &nodes[i];
        while (head->prev && head->prev != &nodes[i])
            head = head->prev;
        const bool loop = head->prev != nullptr;
        if (loop)
            head = &nodes[i];
        std::string text = loop ? "loop " : "";
        const GmMapFrontierNode* n = head;
        do {
            text += std::to_string(n->sequence) + (n->next && n->next != head ? " " : "");
            n = n->next;
        } while (n && n != head);
        return text;
    }
};

TEST(GmMapFrontierTest, CellsJoinTheirIncomingEnds) {
    struct Case {
        const char* name;
        std::vector<std::vector<unsigned>> chains;
        int bottom, left, right, top; // node numbers, -1 for none
        std::string want;             // the chain through node 0 afterwards
        int outRight, outTop;
    };
    const Case cases[] = {
        {"bottom head, left head: bottom's chain reversed leads into left's", {{0, 1}, {2, 3}}, 0, 2, -1, -1,
         "1 0 2 3", -1, -1},
        {"bottom head, left tail: bottom's chain after left's", {{0, 1}, {2, 3}}, 0, 3, -1, -1, "2 3 0 1", -1, -1},
        {"bottom tail, left head: left's chain after bottom's", {{0, 1}, {2, 3}}, 1, 2, -1, -1, "0 1 2 3", -1, -1},
        {"bottom tail, left tail: left's chain into bottom's reversed", {{0, 1}, {2, 3}}, 1, 3, -1, -1, "2 3 1 0",
         -1, -1},
        {"two ends of one chain close it", {{0, 1, 2}}, 2, 0, -1, -1, "loop 0 1 2", -1, -1},
        {"a tail continues through the right edge", {{0, 1}}, 1, -1, 5, -1, "0 1 5", 5, -1},
        {"a head is continued backward through the top edge", {{0, 1}}, -1, 0, -1, 5, "5 0 1", -1, 5},
        {"saddle: bottom joins left, top and right start a chain", {{0, 1}, {2, 3}}, 1, 2, 5, 4, "0 1 2 3", 5, 4},
        {"a corner on the zero line ends the chain", {{0, 1}}, 1, -1, -1, -1, "0 1", -1, -1},
    };
    for (const Case& c : cases) {
        Chains n(6);
        for (const std::vector<unsigned>& chain : c.chains)
            n.Link(chain);
        auto node = [&](int i) { return i < 0 ? nullptr : n[(unsigned)i]; };
        GmMapFrontierNode *outRight = nullptr, *outTop = nullptr;
        TArray<GmMapFrontierNode*> hooks;
        GmMapFrontierLinkCell(node(c.right), node(c.top), node(c.bottom), node(c.left), &outRight, &outTop, &hooks);
        EXPECT_EQ(n.From(0), c.want) << c.name;
        EXPECT_EQ(outRight, node(c.outRight)) << c.name;
        EXPECT_EQ(outTop, node(c.outTop)) << c.name;
        if (c.right >= 0 && c.top >= 0 && c.bottom >= 0 && c.left >= 0) {
            EXPECT_EQ(n.From(4), "4 5") << c.name;
            ASSERT_EQ(hooks.Count(), 1u) << c.name;
            EXPECT_EQ(hooks[0], n[4]) << c.name;
        }
    }
    // A closed chain is represented by its lowest-numbered member, whatever hook found it.
    Chains n(4);
    n.Link({2, 0, 3, 1});
    n[1]->next = n[2];
    n[2]->prev = n[1];
    TArray<GmMapFrontierNode*> hooks;
    for (unsigned i : {3u, 1u, 2u})
        ArrayAdd(&hooks, n[i]);
    GmMapFrontierFinishChains(&hooks);
    ASSERT_EQ(hooks.Count(), 1u);
    EXPECT_EQ(hooks[0], n[0]);
}

TEST(GmMapFrontierTest, RandomControlPointsTraceIntoWellFormedChains) {
    std::mt19937 random(20261216);
    for (unsigned round = 0; round < 40; ++round) {
        CGmMapFrontierState s;
        std::uniform_real_distribution<float> unit(0, 1);
        const float start = 10 + unit(random) * 600;
        const float end = start + 1 + unit(random) * 800;
        s.SetFalloff(1 + unit(random) * 100, start, end, (unit(random) - 0.5f) * 0.2f);
        s.SetCellSize(25 + unit(random) * 100);
        const unsigned points = 1 + random() % 10;
        // Clusters anywhere in a picture of 32,768 pixels a side, a few spread wide.
        const float spread = round % 8 == 0 ? 32768 : 2500;
        const float baseX = unit(random) * (32768 - spread), baseY = unit(random) * (32768 - spread);
        for (unsigned p = 0; p < points; ++p)
            s.SetControlPoint(p, random() % 2, baseX + std::floor(unit(random) * spread),
                              -(baseY + std::floor(unit(random) * spread)));
        for (uint32_t faction : {0u, 1u}) {
            Traced(&s, faction);
            EXPECT_EQ(ChainFaults(s), "") << "round " << round << " faction " << faction;
            TArray<GmMapRibbonVertex> vertices;
            TArray<uint16_t> indices;
            s.BuildRibbon(0.5f, &vertices, &indices);
            for (uint16_t index : indices)
                ASSERT_LT(index, vertices.Count()) << "round " << round;
        }
    }
}

class GmMapFrontierModelTest : public GmMapGraphicsTest {
protected:
    // A world-2 table of two missions held by different factions, 100 pixels apart.
    void HeldPair(GmMapTestWorld* w) {
        w->worldLists[2] = {30, 31};
        for (uint32_t m : {30u, 31u}) {
            w->rows[m].mapType = 2;
            w->rows[m].y = 400;
        }
        w->rows[30].x = 300;
        w->rows[30].figure11 = 0;
        w->rows[31].x = 400;
        w->rows[31].y = 411;
        w->rows[31].figure11 = 1;
    }
};

TEST_F(GmMapFrontierModelTest, CleanFactionsHandBackTheirCachedModel) {
    GmMapTestWorld w;
    HeldPair(&w);
    CGmMapFrontier frontier(GM_MAP_FRONTIER_WORLD);
    TArray<HGrModel> models;
    frontier.BuildFrontierModels(&models);
    ASSERT_EQ(models.Count(), 2u);
    const CIGrModel* built[2] = {IGrModelDeref(models[0]), IGrModelDeref(models[1])};
    auto rebuild = [&] {
        for (HGrModel m : models)
            HandleClose(m);
        ArraySetCount(&models, 0);
        frontier.UpdateControlPoints();
        frontier.BuildFrontierModels(&models);
        return models.Count() == 2 && IGrModelDeref(models[0]) == built[0] && IGrModelDeref(models[1]) == built[1];
    };
    EXPECT_TRUE(rebuild()) << "nothing changed";
    frontier.m_state->SetCellSize(25.005f);
    frontier.m_state->SetAlphaBand(0.175f, 0.18f);
    frontier.m_state->SetFalloff(20, 500.005f, 1000, 0);
    EXPECT_TRUE(rebuild()) << "changes within 0.01";
    w.rows[31].x = 401;
    EXPECT_FALSE(rebuild()) << "a moved point";
    built[0] = IGrModelDeref(models[0]), built[1] = IGrModelDeref(models[1]);
    // A location nobody holds any more takes its point away: no border is left.
    w.rows[31].figure11 = GM_MAP_FACTION_NONE;
    frontier.UpdateControlPoints();
    for (HGrModel m : models)
        HandleClose(m);
    ArraySetCount(&models, 0);
    frontier.BuildFrontierModels(&models);
    EXPECT_EQ(models.Count(), 0u);

    // Other worlds have no frontier.
    CGmMapFrontier other(1);
    other.BuildFrontierModels(&models);
    EXPECT_EQ(models.Count(), 0u);
}

TEST_F(GmMapFrontierModelTest, RefusedTwoStageMaterialFallsBackToOneStage) {
    GmMapTestWorld w;
    char16_t path[16];
    FileIdToPath(path, 265588);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    const uint32_t op = 7, layerFlags = 0x142;
    HGrMaterial single = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(single);
    for (bool refuse : {false, true}) {
        GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, refuse ? (uint32_t)DDI_FAILED : 0u);
        CGmMapFrontier frontier(GM_MAP_FRONTIER_WORLD);
        GmMapFactionRecord* record = frontier.m_state->FindOrCreateRecord(0);
        ASSERT_TRUE(record->material);
        EXPECT_EQ(GrMaterialDeref(record->material) == GrMaterialDeref(single), refuse) << refuse;
        EXPECT_EQ(record->uScale, 0.5f);
    }
    HandleClose(single);
    HandleClose(texture);
}

TEST_F(GmMapFrontierModelTest, FactionWithoutAMaterialGetsAHalfTransparentOne) {
    GmMapTestWorld w;
    HeldPair(&w);
    CGmMapFrontier frontier(GM_MAP_FRONTIER_WORLD);
    GmMapFactionRecord* record = frontier.m_state->FindOrCreateRecord(0);
    HandleClose(record->material);
    record->material = nullptr;
    record->dirty = true;
    HGrModel model = frontier.m_state->GetFactionModel(0);
    EXPECT_TRUE(model);
    EXPECT_TRUE(record->material);
    HandleCloseSafe(model);
}

} // namespace GmMapFrontierTestLocal
