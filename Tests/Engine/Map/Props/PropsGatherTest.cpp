// The per-frame gather: which props enter the main and the reflection list for a camera,
// through the partition's cells, the visibility grid's level-3 masks and the global list;
// the view's reach by the detail factor; and the cells a visibility query selects from
// hand-made masks for a camera in a corner chunk and in a centre chunk.
#include "Tests/Engine/Map/Props/PropsTestSupport.h"

#include "Engine/Map/Map.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace PropsGatherTestLocal {

// 24 x 24 partition cells of 1,536 units (12 x 12 terrain chunks) around the origin.
const float kRect[4] = {-18432, -18432, 18432, 18432};
constexpr float kFar = 15000; // the view reaches 10 cells

void SetNormalGrid(bool visible) {
    for (uint32_t row = 0; row < 50; ++row)
        for (uint32_t column = 0; column < 50; ++column)
            MapSeamSetVisBit(0, 3, column, row, visible);
}

class PropsGatherTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapSeamResetVis();
        m_props = PropsCreate(kRect);
    }
    void TearDown() override {
        PropsDestroy(m_props);
        MapSeamResetVis();
    }
    Props* m_props = nullptr;
};

// Each case: where the camera stands, whether the main view's mask is cleared, and which
// props each list holds (each exactly once); two frames each, so nothing carries over.
TEST_F(PropsGatherTest, EachListHoldsTheSeenPropsOnceAndTheGlobalOnesAlways) {
    IProps::Prop* global = PropsTestAdd(m_props, u"tower.mdl", PropsTestAt(17000, 17000, PROP_FLAG_GLOBAL));
    IProps::Prop* corner = PropsTestAdd(m_props, u"rock.mdl", PropsTestAt(-18000, -18000, 0, 100));
    IProps::Prop* four = PropsTestAdd(m_props, u"rock.mdl", PropsTestAt(0, 0, 0, 300)); // at four cells' corner
    IProps::Prop* far = PropsTestAdd(m_props, u"rock.mdl", PropsTestAt(16000, 0, 0, 100));
    ASSERT_TRUE(global && corner && four && far);
    unsigned fourCells = 0;
    for (IPartition::Tag* tag = four->partition.tags.Head(); tag; tag = four->partition.tags.Next(tag))
        ++fourCells;
    ASSERT_EQ(fourCells, 4u) << "the fixture's prop spans four cells";
    EXPECT_FALSE(global->partition.tags.Head()) << "a global prop is in no cell";

    struct Case {
        const char* what;
        float camera[2];
        bool normalClear;
        std::vector<IProps::Prop*> visible, reflected;
    } cases[] = {
        {"centre", {10, 10}, false, {four, global}, {four, global}},
        {"far outside, clamped to the lower-left corner", {-1e6f, -1e6f}, false, {corner, global}, {corner, global}},
        {"east", {15000, 0}, false, {four, far, global}, {four, far, global}},
        {"centre, main mask clear", {10, 10}, true, {global}, {four, global}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetNormalGrid(!c.normalClear);
        const float camera[3] = {c.camera[0], c.camera[1], -500}, focus[3] = {c.camera[0], c.camera[1] + 400, 0};
        for (int frame = 0; frame < 2; ++frame) {
            PropsUpdateVisible(m_props, camera, focus, kFar);
            for (IProps::Prop* prop : {global, corner, four, far}) {
                const bool seen = std::find(c.visible.begin(), c.visible.end(), prop) != c.visible.end();
                const bool mirrored = std::find(c.reflected.begin(), c.reflected.end(), prop) != c.reflected.end();
                EXPECT_EQ(PropsTestOccurrences(m_props->visibleList, prop), seen ? 1u : 0u) << "prop " << prop->index;
                EXPECT_EQ(PropsTestOccurrences(m_props->reflectList, prop), mirrored ? 1u : 0u)
                    << "prop " << prop->index;
            }
        }
    }
    // The frame's view for the fade: camera to focus.
    EXPECT_FLOAT_EQ(m_props->dist, std::sqrt(400.0f * 400 + 500 * 500));
    EXPECT_FLOAT_EQ(m_props->unit[2], 500.0f / m_props->dist);
}

// The reach is detail x 21,504 units, never more than 36,864: 24 cells.
TEST(PropsReach, DetailSetsTheReachOfPropsMadeAfterwards) {
    const struct {
        unsigned detail;
        float reach;
        uint32_t cells;
    } cases[] = {{0, 21504, 14}, {1, 21504, 14}, {2, 36864, 24}, {3, 36864, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        PropsSetDetail(c.detail);
        Props* props = PropsCreate(kRect);
        EXPECT_EQ(props->maxDistance, c.reach);
        EXPECT_EQ(props->partition.m_viewRadius, c.cells);
        EXPECT_EQ(props->partition.m_visLevel, 3u);
        EXPECT_EQ(props->visMode, 6u);
        PropsDestroy(props);
    }
    PropsSetDetail(1);
}

// Hand-made masks (50 rows of 2 words: 2 bits per chunk, the camera's chunk at chunk 12)
// over a partition whose every cell holds a prop: exactly the cells whose bit is set and
// that lie within the view radius are listed, row by row, with the masks that saw them.
TEST_F(PropsGatherTest, HandMadeMasksSelectExactlyTheirCells) {
    for (unsigned row = 0; row < 24; ++row)
        for (unsigned column = 0; column < 24; ++column)
            PropsTestAdd(m_props, u"rock.mdl",
                         PropsTestAt(kRect[0] + 768 + 1536.0f * (float)column, kRect[3] - 768 - 1536.0f * (float)row,
                                     0, 100));
    m_props->partition.m_viewRadius = 10;
    struct Bit {
        unsigned x, y;
        bool normal, reflected;
    };
    struct Cell {
        unsigned x, y, flags;
        bool operator==(const Cell& o) const { return x == o.x && y == o.y && flags == o.flags; }
    };
    struct Case {
        const char* what;
        float eye[2];
        std::vector<Bit> bits;
        std::vector<Cell> expected;
    } cases[] = {
        // Chunk (0, 0): cell c is mask bit c + 24.
        {"corner chunk",
         {kRect[0] + 10, kRect[3] - 10},
         {{24 + 3, 24 + 4, true, true}, {24, 24, true, false}, {24 + 9, 24 + 1, false, true},
          {24 + 10, 24, true, true}, {23, 24, true, true}},
         {{0, 0, 1}, {9, 1, 2}, {3, 4, 3}}},
        // Chunk (6, 6): cell c is mask bit c + 12.
        {"centre chunk",
         {10, -10},
         {{12 + 5, 12 + 7, true, false}, {12 + 20, 12 + 3, false, true}, {12 + 1, 12 + 1, true, true},
          {12 + 21, 12 + 21, true, true}, {12 + 22, 12 + 12, true, true}},
         {{20, 3, 2}, {5, 7, 1}, {21, 21, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t normal[100] = {}, reflected[100] = {};
        for (const Bit& bit : c.bits) {
            if (bit.normal)
                normal[bit.y * 2 + bit.x / 32] |= 1u << (bit.x % 32);
            if (bit.reflected)
                reflected[bit.y * 2 + bit.x / 32] |= 1u << (bit.x % 32);
        }
        const float eye[3] = {c.eye[0], c.eye[1], -300};
        PartitionQueryVisible(&m_props->partition, eye, normal, reflected);
        std::vector<Cell> listed;
        for (PartitionCell* cell : m_props->partition.m_result) {
            const unsigned index = (unsigned)(cell - m_props->partition.m_cells);
            listed.push_back({index % 24, index / 24, cell->flags});
        }
        EXPECT_EQ(listed, c.expected);
    }
}

// A partition that is not made stops the query: reported, nothing listed.
TEST(PropsGatherDeath, AQueryOnAPartitionNotMadeAsserts) {
    Partition partition;
    PartitionInit(&partition);
    const float eye[3] = {0, 0, 0};
    EXPECT_ASSERT_DEATH(PartitionQueryVisible(&partition, eye, nullptr, nullptr), "this->IsCreated()");
    PartitionDestroy(&partition);
}

} // namespace PropsGatherTestLocal
