// Sealed decks: the seed rules, the profession seed order, the fixed skills, the
// pick counts of a pool, and that a pool and the deck test agree.
#include "Base/Rtl/Random.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/Programmer/ConstSealedDeck.h"
#include "Game/Const/Programmer/ConstSealedDeckLocal.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <set>
#include <vector>

namespace ConstSealedDeckTestLocal {

namespace {

// Copies the pool into a standard vector, so that tests can compare whole pools, order included,
// and join or split them. The selector is one profession or SEALED_DECK_ALL_PROFESSIONS.
std::vector<uint32_t> Pool(uint32_t seed, unsigned size, unsigned selector, bool noElite) {
    TArray<uint32_t> out;
    ConstSealedDeckBuildPool(&out, seed, size, selector, noElite);
    return std::vector<uint32_t>(out.begin(), out.end());
}

// Seed 0 switches the sealed rules off: the answer is yes whatever the profession or the elite
// flag, profession 0 included, which is otherwise very narrow.
TEST(ConstSealedDeck, SeedZeroAllowsEverySkill) {
    for (uint32_t skill : {0u, 3u, 446u, 2000u, 3432u})
        for (unsigned profession : {0u, 1u, 7u, 10u})
            for (bool elite : {false, true})
                EXPECT_TRUE(ConstSealedDeckBuild(skill, 0, profession, elite)) << skill << " " << profession;
}

TEST(ConstSealedDeck, ProfessionZeroAllowsOnlySkillsZeroAndTwo) {
    for (uint32_t skill = 0; skill < 8; ++skill)
        EXPECT_EQ(ConstSealedDeckBuild(skill, 12345, 0, false), skill == 0 || skill == 2) << skill;
}

// One generator supplies all twenty seeds, so the order of the draws is part of the result. The
// ten main seeds come first and the ten elite seeds follow in the same profession order:
// profession 7 takes draw 1 and draw 11. Looping from 1 to 10 instead would give each profession a
// different deck from the server's for the same seed. Profession 0 takes no draw.
TEST(ConstSealedDeck, ProfessionSeedsFollowTheServerOrder) {
    const unsigned order[] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
    for (uint32_t seed : {1u, 777u, 0x7FFFFFFEu}) {
        RandomSeed rng;
        RandomSeedInit(&rng, seed);
        ConstSealedDeckSeeds seeds = ConstSealedDeckDrawSeeds(seed);
        for (unsigned profession : order)
            EXPECT_EQ(seeds.main[profession], RandomSeedNext(&rng)) << "main " << profession;
        for (unsigned profession : order)
            EXPECT_EQ(seeds.elite[profession], RandomSeedNext(&rng)) << "elite " << profession;
    }
}

TEST(ConstSealedDeck, SameSeedSameDeck) {
    for (uint32_t seed : {5u, 9001u}) {
        EXPECT_EQ(Pool(seed, 20, SEALED_DECK_ALL_PROFESSIONS, false),
                  Pool(seed, 20, SEALED_DECK_ALL_PROFESSIONS, false));
        // The step of 37 takes a sample of 40 skills from the range. Asking twice for the same
        // skill shows that a call leaves no generator state behind that would alter the next
        // answer.
        for (uint32_t skill = 1600; skill < 3050; skill += 37)
            EXPECT_EQ(ConstSealedDeckBuild(skill, seed, 4, false), ConstSealedDeckBuild(skill, seed, 4, false));
    }
    EXPECT_NE(Pool(5, 20, SEALED_DECK_ALL_PROFESSIONS, false), Pool(6, 20, SEALED_DECK_ALL_PROFESSIONS, false));
}

TEST(ConstSealedDeck, FixedSkillsAreAlwaysAllowed) {
    for (uint32_t seed : {1u, 2u, 3u, 424242u, 0x7FFFFFFFu}) {
        // Fixed skills are part of the main set, hence the false elite flag. Profession 2 has two
        // of them and profession 7 has one, and the draw does not affect them.
        EXPECT_TRUE(ConstSealedDeckBuild(446, seed, 2, false)) << seed;
        EXPECT_TRUE(ConstSealedDeckBuild(3068, seed, 2, false)) << seed;
        EXPECT_TRUE(ConstSealedDeckBuild(814, seed, 7, false)) << seed;
        // "No fixed skill" is never a skill of the deck.
        EXPECT_FALSE(ConstSealedDeckBuild(SKILLS, seed, 3, false)) << seed;
    }
}

// The combined pool is a plain concatenation, with the full size given to each profession and not
// shared among them. It follows the order in which the seeds are drawn, and the vectors are
// compared in order, so sorting by profession number would fail.
TEST(ConstSealedDeck, AllProfessionsPoolIsTheProfessionsInSeedOrder) {
    std::vector<uint32_t> joined;
    for (unsigned profession : {7u, 5u, 4u, 6u, 3u, 1u, 2u, 10u, 8u, 9u}) {
        std::vector<uint32_t> one = Pool(31337, 20, profession, false);
        joined.insert(joined.end(), one.begin(), one.end());
    }
    EXPECT_EQ(Pool(31337, 20, SEALED_DECK_ALL_PROFESSIONS, false), joined);
}

TEST(ConstSealedDeck, PoolPickCounts) {
    // The size is a target that rounding and fixed skills can push aside. Profession 2 at size 20
    // gives 2 + 17 + 4 = 23, and at size 1 it still gives both of its fixed skills. Without elites
    // the missing picks are not made up: profession 7 at size 12 drops its 3 elite picks and
    // returns 9.
    struct Case {
        unsigned profession, size;
        bool noElite;
        size_t skills; // fixed skills, main picks and elite picks together
    } cases[] = {
        {1, 20, false, 1 + 16 + 3}, {2, 20, false, 2 + 17 + 4}, {3, 20, false, 0 + 16 + 4}, {7, 20, false, 1 + 16 + 3},
        {8, 20, false, 0 + 16 + 4}, {4, 20, true, 1 + 19},      {2, 12, false, 12},         {7, 12, true, 12 - 3},
        {5, 8, false, 8},           {3, 30, false, 30},         {2, 1, false, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pool(4711, c.size, c.profession, c.noElite).size(), c.skills) << c.profession << " size " << c.size;
}

// The deck test allows exactly the skills the pool hands out, for any content.
TEST(ConstSealedDeck, PoolAgreesWithTheDeckTest) {
    for (uint32_t seed : {17u, 65537u}) {
        for (unsigned profession = 1; profession < CHAR_PROFESSIONS; ++profession) {
            std::vector<uint32_t> withElite = Pool(seed, 20, profession, false);
            std::vector<uint32_t> mainOnly = Pool(seed, 20, profession, true);
            // Fatal, because the split below advances an iterator by the size of the smaller pool
            // and would run past the end if that pool were the larger one.
            ASSERT_LE(mainOnly.size(), withElite.size());
            std::set<uint32_t> main(mainOnly.begin(), mainOnly.end());
            // Elite picks are appended after the main ones, so whatever follows the main-only
            // length is the elite part. The comparison below confirms that the two pools do share
            // that beginning.
            std::set<uint32_t> elite(withElite.begin() + (long)mainOnly.size(), withElite.end());
            EXPECT_TRUE(std::equal(mainOnly.begin(), mainOnly.end(), withElite.begin()));
            std::set<uint32_t> allowedMain, allowedElite;
            // Walks through each skill id, not just those in the pool. The set comparison then
            // catches both a pool skill the deck test refuses and a skill it allows that the pool
            // did not hand out.
            for (uint32_t skill = 0; skill < SKILLS; ++skill) {
                if (ConstSealedDeckBuild(skill, seed, profession, false))
                    allowedMain.insert(skill);
                if (ConstSealedDeckBuild(skill, seed, profession, true))
                    allowedElite.insert(skill);
            }
            EXPECT_EQ(allowedMain, main) << "profession " << profession;
            EXPECT_EQ(allowedElite, elite) << "profession " << profession;
        }
    }
}

// The maps do not form one range: 796 stands alone, with 797 and 822 outside. The second function
// covers other maps, and 721 and 796 are each tried against both to show that the groups stay
// apart.
TEST(ConstSealedDeck, SealedMaps) {
    for (unsigned map : {796u, 823u, 830u, 836u})
        EXPECT_TRUE(ConstSealedDeckIsMap(map)) << map;
    for (unsigned map : {795u, 797u, 822u, 837u, 721u})
        EXPECT_FALSE(ConstSealedDeckIsMap(map)) << map;
    for (unsigned map : {721u, 725u})
        EXPECT_TRUE(ConstSealedDeckIsMap2(map)) << map;
    for (unsigned map : {720u, 726u, 796u})
        EXPECT_FALSE(ConstSealedDeckIsMap2(map)) << map;
}

} // namespace

} // namespace ConstSealedDeckTestLocal
