// The model transform combiner: slots and programs of group layouts as one table,
// random layouts against independently computed means, the invalid-instruction
// report with its rebuild, and the bounds of groups and submodels.
#include "Engine/Gr/GrCombinerLocal.h"
#include "Engine/Gr/GrGeoLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace GrCombinerTestLocal {

namespace {

// Checks how a model's group matrices are blended from world matrices. The fixture builds geometry
// from a Layout, keeps geometry and bounds in members, and compiles them with GrCombinerBuild.
// Tests then read the compiled slots and program, or write world matrices, run GrCombinerUpdate
// and compare the combined matrices and bounds with values worked out by hand. An update needs
// geometry and bounds of the same submodels the last build saw, which is why both calls take their
// argument from Submodels().
constexpr uint32_t E = GR_COMBINER_END;
typedef std::vector<std::vector<uint32_t>> Layout; // one submodel: its groups' world indices

class GrCombinerTest : public GrTest {
protected:
    void TearDown() override {
        for (void* h : m_handles)
            HandleClose(h);
        GrTest::TearDown();
    }
    // A geoset of one vertex per group (format 0x0003), the vertex of group g at
    // positions[g] (or at x = g).
    CIGrIdObject* Geoset(const Layout& groups, const std::vector<std::array<float, 3>>& positions = {}) {
        // Sixteen bytes per vertex: three floats of position, then four bytes holding the vertex's
        // group number.
        std::vector<uint8_t> bytes(16 * groups.size());
        std::vector<uint32_t> counts, indices;
        for (uint32_t g = 0; g < groups.size(); ++g) {
            const float p[3] = {positions.empty() ? (float)g : positions[g][0], positions.empty() ? 0 : positions[g][1],
                                positions.empty() ? 0 : positions[g][2]};
            memcpy(&bytes[16 * g], p, 12);
            memcpy(&bytes[16 * g + 12], &g, 4);
            counts.push_back((uint32_t)groups[g].size());
            // Groups are flattened into one index list, and counts tells where each ends. {{0},
            // {0, 1, 2, 3}} gives counts 1, 4 and indices 0, 0, 1, 2, 3.
            indices.insert(indices.end(), groups[g].begin(), groups[g].end());
        }
        HGrGeoset h =
            GrGeosetCreateGroups((unsigned)groups.size(), 0x0003, bytes.data(), 0, nullptr, (unsigned)groups.size(),
                                 counts.data(), (unsigned)indices.size(), indices.data(), 0);
        EXPECT_TRUE(h);
        // The handle is kept until TearDown closes it; callers get a borrowed pointer that must
        // not be used after that.
        m_handles.push_back(h);
        return IGrGeosetDeref(h);
    }
    CIGrIdObject* Dynaset(uint32_t worldIndex, HGrDynaset* handle = nullptr) {
        HGrDynaset h = GrDynasetCreate(0x0001, worldIndex);
        m_handles.push_back(h);
        if (handle)
            *handle = h;
        return IGrDynasetDeref(h);
    }
    // Stores the geometry before building, because Submodels() reads the members. The bounds
    // restart at zero, so a test that wants other starting bounds must set them after this call.
    void Build(const std::vector<CIGrIdObject*>& geometry) {
        m_geometry = geometry;
        m_bounds.assign(geometry.size(), GrBound{});
        GrCombinerBuild(&m_combiner, Submodels());
    }
    // Hands out raw pointers into the two vectors, so take a fresh one after either is assigned.
    // The last value is the model that the log lines print as 0x1234.
    GrCombinerSubmodels Submodels() {
        return {(unsigned)m_geometry.size(), m_geometry.data(), m_bounds.data(), 0x1234};
    }
    // Copies the program out, so that a test can keep it and compare it after a rebuild.
    std::vector<uint32_t> Program() const {
        return std::vector<uint32_t>(m_combiner.m_instructions.begin(), m_combiner.m_instructions.end());
    }
    std::vector<uint32_t> Slots() const {
        return std::vector<uint32_t>(m_combiner.m_worldToCombined.begin(), m_combiner.m_worldToCombined.end());
    }

    std::vector<void*> m_handles;
    std::vector<CIGrIdObject*> m_geometry;
    std::vector<GrBound> m_bounds;
    GrCombiner m_combiner;
};

// Builds a matrix whose fourth column is the translation. The flags stay 0 although the diagonal
// is 1: neither rotation nor scale is announced.
GrMatrix Translation(float x, float y, float z) {
    GrMatrix m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

} // namespace

TEST_F(GrCombinerTest, GroupLayoutsGiveTheirSlotsAndPrograms) {
    struct Row {
        const char* name;
        std::vector<Layout> submodels; // an empty layout stands for a dynaset following index 2
        // R counts the groups, W the world indices and T the indices summed over the groups. D
        // counts the single-index groups whose slot stores their own world index, and which
        // therefore need no instruction. The mixed row has groups of 1, 4, 2 and 1 indices, so R
        // is 4, T is 8 and D is 2.
        uint32_t R, W, D, T;
        // The program is four lists, for groups with 4, 3, 2 and 1 sources, each closed by E. An
        // entry is the target slot and then its source slots. In the mixed row 1, 0, 1, 2, 4, E
        // blends slots 0, 1, 2 and 4 into slot 1; the next E is the empty three-source list; 2, 2,
        // 4, E blends slots 2 and 4 into slot 2. The larger blend comes first, so it reads slot 2
        // before that slot is overwritten.
        std::vector<uint32_t> slots, program;
    };
    // World indices without a group slot of their own get slots after the groups. In the mixed
    // row, slot 2 of group {2, 3} stores index 2, so index 3 moves to slot 4, the first one past
    // the four groups.
    const std::vector<Row> rows = {
        {"one group following index 0", {{{0}}}, 1, 1, 1, 1, {0}, {E, E, E, E}},
        {"two single groups on index 0: the later stores it", {{{0}, {0}}}, 2, 1, 1, 2, {1}, {E, E, E, 0, 1, E}},
        {"one group blending 0 and 1", {{{0, 1}}}, 1, 2, 0, 2, {0, 1}, {E, E, 0, 0, 1, E, E}},
        {"an index no group uses gets an extra slot", {{{1}}}, 1, 2, 1, 1, {1, 0}, {E, E, E, E}},
        {"mixed over two submodels",
         {{{0}, {0, 1, 2, 3}}, {{2, 3}, {4}}},
         4,
         5,
         2,
         8,
         {0, 1, 2, 4, 3},
         {1, 0, 1, 2, 4, E, E, 2, 2, 4, E, E}},
        {"a dynaset following index 2", {{}}, 1, 3, 1, 1, {2, 1, 0}, {E, E, E, E}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<CIGrIdObject*> geometry;
        for (const Layout& layout : row.submodels)
            geometry.push_back(layout.empty() ? Dynaset(2) : Geoset(layout));
        // Must exist before Build, so that reports raised while compiling are caught.
        AssertCapture capture;
        Build(geometry);
        EXPECT_TRUE(capture.Reports().empty());
        EXPECT_EQ(m_combiner.m_groupOffset[(unsigned)geometry.size()], row.R);
        EXPECT_EQ(GrCombinerGetWorldCount(&m_combiner), row.W);
        EXPECT_EQ(Slots(), row.slots);
        EXPECT_EQ(Program(), row.program);
        // A group that needs an instruction costs one word for its target and one per source; the
        // four terminators are added. The mixed row gives 4 + 8 - 2 * 2 + 4 = 12.
        EXPECT_EQ(m_combiner.m_instructions.Count(), row.R + row.T - 2 * row.D + 4);
        EXPECT_EQ(m_combiner.m_instructions.Alloc(), m_combiner.m_instructions.Count()) << "sized exactly";
        EXPECT_EQ(m_combiner.m_combinedDirty, 1u);
    }
}

TEST_F(GrCombinerTest, RandomLayoutsBlendTheMeansOfTheirWorldMatrices) {
    // The fixed seed makes the run repeatable, so a failing trial number can be looked at again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-10, 10);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<Layout> layouts(1 + rng() % 4);
        std::vector<CIGrIdObject*> geometry;
        for (Layout& layout : layouts) {
            layout.resize(1 + rng() % 5);
            for (std::vector<uint32_t>& group : layout) {
                std::vector<uint32_t> pool(16);
                for (uint32_t i = 0; i < 16; ++i)
                    pool[i] = i;
                // Taking the front of a shuffled 0 to 15 gives one to four indices without a
                // duplicate inside a group.
                std::shuffle(pool.begin(), pool.end(), rng);
                group.assign(pool.begin(), pool.begin() + 1 + rng() % 4);
            }
            geometry.push_back(Geoset(layout));
        }
        Build(geometry);
        // This is the highest used index plus one, so it also counts indices below it that no
        // group uses.
        const unsigned worlds = GrCombinerGetWorldCount(&m_combiner);
        std::vector<GrMatrix> set(worlds);
        for (unsigned w = 0; w < worlds; ++w) {
            for (auto& row : set[w].m)
                for (float& v : row)
                    v = value(rng);
            // One bit out of four per matrix, so that a blend which copied the flags of one source
            // instead of joining them all would show.
            set[w].flags = 1u << (rng() % 4);
            *GrCombinerGetWorldMatrix(&m_combiner, w) = set[w];
        }
        m_combiner.m_combinedDirty = 1;
        GrCombinerUpdate(&m_combiner, Submodels());

        // Every group slot holds the mean of its world matrices; which group slot stores
        // each world index, and its number of transforms.
        std::vector<int> blendedStorage(worlds, -1);
        std::vector<std::pair<uint32_t, unsigned>> owner(worlds, {0xFFFFFFFF, 99});
        // Group slots are numbered straight through the submodels in order, so one running counter
        // follows them.
        uint32_t slot = 0;
        for (const Layout& layout : layouts)
            for (const std::vector<uint32_t>& group : layout) {
                GrMatrix mean = {};
                for (uint32_t w : group) {
                    for (int r = 0; r < 3; ++r)
                        for (int k = 0; k < 4; ++k)
                            mean.m[r][k] += set[w].m[r][k] / (float)group.size();
                    mean.flags |= set[w].flags;
                    // A blended group's slot may also store one of its sources, and the update
                    // then replaces that source with the mean. With the single group {0, 1}, world
                    // 0 lives in slot 0 and reads back as the mean, while world 1 in slot 1 keeps
                    // what was set.
                    if (m_combiner.m_worldToCombined[w] == slot && group.size() > 1)
                        blendedStorage[w] = (int)slot;
                }
                const GrMatrix& got = m_combiner.m_combined[slot];
                for (int r = 0; r < 3; ++r)
                    for (int k = 0; k < 4; ++k)
                        ASSERT_NEAR(got.m[r][k], mean.m[r][k], 1e-4f) << "slot " << slot;
                EXPECT_EQ(got.flags, mean.flags) << "slot " << slot;
                ++slot;
            }
        for (unsigned w = 0; w < worlds; ++w) {
            const GrMatrix& read = *GrCombinerGetWorldMatrix(&m_combiner, w);
            if (blendedStorage[w] >= 0) {
                EXPECT_EQ(&read, &m_combiner.m_combined[(unsigned)blendedStorage[w]]) << "the group's mean";
            } else {
                EXPECT_EQ(0, memcmp(&read, &set[w], sizeof(GrMatrix))) << "world " << w << " reads back as set";
            }
        }
        for (void* h : m_handles)
            HandleClose(h);
        // Emptied so that TearDown does not close these handles again. m_geometry keeps stale
        // pointers until the next trial's Build, so Submodels() must not be used in between.
        m_handles.clear();
    }
}

TEST_F(GrCombinerTest, AnInvalidInstructionIsLoggedAndTheCombinerRebuilt) {
    struct Row {
        const char* name;
        std::vector<Layout> submodels;
        // The program word that gets overwritten. The report names the start of the entry holding
        // it instead: word 8 of the mixed program is a source of the entry starting at 7.
        unsigned word;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {"a long program: up to eight words from the entry",
         {{{0}, {0, 1, 2, 3}}, {{2, 3}, {4}}},
         8,
         {"GrCombiner: Invalid combine instruction at 7 of 12 for model 0x1234",
          "GrCombiner: Instructions: 00000002 00000100 00000004 ffffffff ffffffff "}},
        {"a short program: all its words",
         {{{0, 1}}},
         4,
         {"GrCombiner: Invalid combine instruction at 2 of 7 for model 0x1234",
          "GrCombiner: All instructions: ffffffff ffffffff 00000000 00000000 00000100 ffffffff ffffffff "}},
        {"a lost terminator", {{{0, 1}}}, 6, {"GrCombiner: Invalid combine instruction at 6 of 7 for model 0x1234"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<CIGrIdObject*> geometry;
        for (const Layout& layout : row.submodels)
            geometry.push_back(Geoset(layout));
        Build(geometry);
        const std::vector<uint32_t> compiled = Program();
        // 0x100 is a slot number far beyond these small layouts. Word 6 is the last terminator of
        // a seven-word program; as 0 it reads as the start of an entry whose source would lie past
        // the end.
        m_combiner.m_instructions[row.word] = row.word == 6 ? 0 : 0x100;
        const GrBound sentinel = {{7, 7, 7}, 7, {7, 7, 7}};
        // Has to follow Build, which zeroes the bounds. The sentinel shows whether the failed
        // update touched them.
        m_bounds.assign(geometry.size(), sentinel);
        s_log.clear();
        GrCombinerUpdate(&m_combiner, Submodels());
        for (const std::string& line : row.lines)
            EXPECT_TRUE(Logged(line)) << line;
        EXPECT_EQ(Program(), compiled) << "rebuilt";
        // The rebuild leaves the combiner dirty, so the blending is still to be done by a later
        // update.
        EXPECT_EQ(m_combiner.m_combinedDirty, 1u);
        EXPECT_EQ(0, memcmp(&m_bounds[0], &sentinel, sizeof(GrBound))) << "the bounds were not refreshed";
    }
}

TEST_F(GrCombinerTest, BoundsFollowTranslationsAndScaledRotations) {
    // Submodel 0: one group, its vertex at (1, 0, 0); submodel 1: two groups.
    Build({Geoset({{0}}, {{1, 0, 0}}), Geoset({{1}, {2}}, {{0, 0, 0}, {0, 4, 0}})});
    *GrCombinerGetWorldMatrix(&m_combiner, 0) = Translation(5, 6, 7);
    *GrCombinerGetWorldMatrix(&m_combiner, 1) = Translation(0, 0, 0);
    GrMatrix turn = {}; // 90 degrees about z, scale 2
    // The matrix takes (x, y, z) to (1 - 2y, 2x, 2z).
    turn.m[0][1] = -2;
    turn.m[1][0] = 2;
    turn.m[2][2] = 2;
    turn.m[0][3] = 1;
    turn.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    *GrCombinerGetWorldMatrix(&m_combiner, 2) = turn;
    // Give slot 2's group a radius to scale.
    m_combiner.m_combinedBound[2].m_sphereRadius = 1.5f;
    m_combiner.m_combinedDirty = 1;
    GrCombinerUpdate(&m_combiner, Submodels());
    unsigned count;
    const GrSphere* spheres = GrCombinerGetTransformedBounds(&m_combiner, Submodels(), &count);
    ASSERT_EQ(count, 3u);
    // The vertex at x = 1 moved by 5 gives 6; y is 0 + 6.
    EXPECT_EQ(spheres[0].centre[0], 6.0f);
    EXPECT_EQ(spheres[0].centre[1], 6.0f);
    EXPECT_EQ(m_bounds[0].centre[0], 6.0f) << "one group moved by a pure translation";
    EXPECT_EQ(m_bounds[0].centre[2], 7.0f);
    EXPECT_EQ(m_bounds[0].m_boxExtent[0], 0.0f) << "box unchanged";
    // The radius 1.5 becomes 3, with 0.4 percent allowed for an approximate scale.
    EXPECT_NEAR(spheres[2].radius, 3.0f, 3.0f * 0.004f) << "scale 2 doubles the radius";
    // x is -2 * 4 + 1 = -7, and y is 2 * 0 = 0.
    EXPECT_FLOAT_EQ(spheres[2].centre[0], -7.0f); // (0, 4, 0) turned, scaled and moved
    EXPECT_FLOAT_EQ(spheres[2].centre[1], 0.0f);
    // Submodel 1's bound holds both of its spheres.
    EXPECT_LE(m_bounds[1].centre[0] - m_bounds[1].m_boxExtent[0], -7.0f - spheres[2].radius + 1e-4f);
    // Index 1 selects the second submodel, so the matrices start at its first group: matrices[1]
    // belongs to world index 2.
    const GrMatrix* matrices = GrCombinerGetCombinedMatrices(&m_combiner, Submodels(), 1, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(matrices[1].m[0][1], -2.0f);
}

TEST_F(GrCombinerTest, DynamicGeometryRefreshesItsBoundOnEveryUpdate) {
    HGrDynaset handle;
    Build({Dynaset(0, &handle)});
    GrCombinerUpdate(&m_combiner, Submodels());
    EXPECT_EQ(m_bounds[0].m_sphereRadius, 0.0f);
    GrDynasetLockVertices(handle, 1);
    const float lo[3] = {0, 0, 0}, hi[3] = {2, 4, 4};
    GrDynasetUnlockVertices(handle, lo, hi);
    // With nothing dirty, a refreshed bound below can't come from a changed transform.
    ASSERT_EQ(m_combiner.m_combinedDirty, 0u);
    AssertCapture capture;
    unsigned count;
    GrCombinerGetTransformedBounds(&m_combiner, Submodels(), &count);
    EXPECT_TRUE(capture.Reports().empty());
    // The unlocked box spans 0 to 4 in y, so its centre is at 2.
    EXPECT_EQ(m_bounds[0].centre[1], 2.0f) << "no transform changed, the bound did";
}

TEST_F(GrCombinerTest, GatherAndScatterKeepWorldMatricesAcrossARebuild) {
    Build({Geoset({{0}, {1, 2}})});
    std::vector<GrMatrix> set = {Translation(1, 0, 0), Translation(2, 0, 0), Translation(3, 0, 0)};
    GrCombinerScatter(&m_combiner, 3, set.data());
    std::vector<GrMatrix> kept(GrCombinerGetWorldCount(&m_combiner));
    // The matrices are copied out before the rebuild, while the old slot table can still find
    // them.
    GrCombinerGather(&m_combiner, kept.data());
    // The new layout puts world indices 0, 1 and 2 into slots 1, 2 and 0, so matrices left in
    // their old places would come back under the wrong index.
    Build({Geoset({{2}, {0}, {1}})});
    GrCombinerScatter(&m_combiner, (unsigned)kept.size(), kept.data());
    EXPECT_EQ(m_combiner.m_combinedDirty, 1u);
    for (unsigned w = 0; w < 3; ++w)
        EXPECT_EQ(GrCombinerGetWorldMatrix(&m_combiner, w)->m[0][3], (float)(w + 1));
}

} // namespace GrCombinerTestLocal
