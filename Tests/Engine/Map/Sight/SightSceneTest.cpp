// A seeded scene of rotated and scaled convex solids (boxes and prisms): the tree-pruned
// query against testing every placement's solids, thin and wide.
#include "Engine/Map/Sight/Sight.h"

#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Fixtures/SightChunkWriter.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>

namespace SightSceneTestLocal {

namespace {

// Builds one scene, sends the same segments through StQueryLine and through ScwBruteForce, and
// demands the same verdict and fraction. Both seeds are fixed, so a failing segment number,
// printed with the failure, can be run again.
void CompareScene(unsigned placements, unsigned segments, float radius) {
    const float size = 9000;
    const ScwScene scene = ScwMakeScene(placements, size, 1234 + placements);
    const std::vector<uint8_t> bytes = ScwSceneChunk(scene);
    SightData* sight = StCreateFromData(nullptr, nullptr, (uint32_t)bytes.size(), bytes.data());
    ASSERT_TRUE(sight);
    PcwRandom random(99);
    unsigned hits = 0;
    for (unsigned i = 0; i < segments; ++i) {
        // Values in braces are evaluated from left to right, so the random numbers go to x, y and
        // z in a fixed order.
        const float from[3] = {random.Unit() * size, random.Unit() * size, random.Unit() * 60 - 5};
        const float length = random.Unit() * 600;
        const float angle = random.Unit() * 6.2831853f;
        const float to[3] = {from[0] + length * std::cos(angle), from[1] + length * std::sin(angle),
                             random.Unit() * 60 - 5};
        float fraction = 1;
        const int blocked = StQueryLine(sight, from, to, 8, &fraction, radius);
        // A result below 1 is a hit at that part of the segment; 1 means nothing was met.
        const float expected = ScwBruteForce(scene, from, to, radius);
        ASSERT_EQ(blocked, expected < 1 ? 1 : 0) << i;
        if (blocked) {
            ASSERT_NEAR(fraction, expected, 1e-5f) << i;
        }
        hits += blocked;
    }
    // Between 5 and 95 in 100 segments must be blocked, here 5000 to 95000; otherwise agreement
    // would prove little.
    EXPECT_GT(hits, segments / 20) << "the segments meet the solids";
    EXPECT_LT(hits, segments - segments / 20) << "and miss them";
    StDestroy(sight);
}

} // namespace

TEST(SightScene, ThinQueriesAgreeWithBruteForce) {
    CompareScene(5000, 100000, 0);
}

// With a radius, solids beside the line count as well, so the tree must not prune nodes the bare
// line misses.
TEST(SightScene, WideQueriesAgreeWithBruteForce) {
    CompareScene(5000, 100000, 20);
}

} // namespace SightSceneTestLocal
