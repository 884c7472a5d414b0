// ConstSealedDeck: the profession seeds, the pick procedure and the deck tests.
//
// Every draw comes from the seed object generator (RandomSeedInit/RandomSeedNext) and
// every draw modulo a count is unsigned; the sequence of draws below is what the
// server makes for the same seed.
#include "Game/Const/Programmer/ConstSealedDeck.h"

#include "Base/Rtl/Random.h"
#include "Game/Const/ConstLocal.h"
#include "Game/Const/Programmer/ConstSealedDeckContent.h"
#include "Game/Const/Programmer/ConstSealedDeckLocal.h"

namespace {

// Expands one seed into a main and an elite list seed per profession, then draws skills from that
// profession's lists without replacement. Pick does the drawing and restarts its generator from
// the list seed on each call. ConstSealedDeckBuild uses it as a membership test and
// ConstSealedDeckBuildPool uses it to collect skills, so at the standard size both follow the same
// draws. The order of list entries and of the pool matters as much as the seed, because a draw is
// only an index.
constexpr ConstContent::SealedLists s_lists = ConstContent::MakeSealedLists();

// deckSize covers the fixed skills and the main picks but not the elite picks. Profession 2 has
// 19, of which 2 are fixed, leaving 17 main picks.
struct ProfessionDeck {
    unsigned deckSize;
    unsigned elitePicks;
    uint32_t fixed[2]; // SKILLS for none
};
const ProfessionDeck s_deck[CHAR_PROFESSIONS] = {
    {0, 0, {SKILLS, SKILLS}},  {17, 3, {1, SKILLS}},    {19, 4, {446, 3068}},    {16, 4, {SKILLS, SKILLS}},
    {20, 5, {115, SKILLS}},    {20, 5, {40, SKILLS}},   {20, 5, {180, SKILLS}},  {17, 3, {814, SKILLS}},
    {16, 4, {SKILLS, SKILLS}}, {17, 3, {1584, SKILLS}}, {17, 3, {1506, SKILLS}},
};

// The professions in the order the deck seed's draws are handed out.
const unsigned s_seedOrder[] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
constexpr unsigned DECK_PROFESSIONS = arrsize(s_seedOrder);

struct List {
    const uint32_t* entry;
    unsigned count;
};

unsigned FixedCount(unsigned profession) {
    unsigned n = 0;
    for (uint32_t skill : s_deck[profession].fixed)
        n += skill != SKILLS;
    return n;
}

// 107 + 2 * 19 = 145 entries, enough for the longest main list together with two full guaranteed
// lists.
constexpr unsigned POOL_MAX = ConstContent::SEALED_MAIN_MAX + 2 * ConstContent::SEALED_GUARANTEED_MAX;

// The pick procedure. With out set, every pick is appended to it; otherwise the
// answer is whether skill is picked.
bool Pick(uint32_t listSeed, const List (&guaranteed)[2], const List& main, int picks, uint32_t skill,
          TArray<uint32_t>* out) {
    RandomSeed rng;
    RandomSeedInit(&rng, listSeed);
    uint32_t pool[POOL_MAX];
    unsigned poolCount = 0;
    bool seen = false;
    for (const List& list : guaranteed) {
        // An empty list must not consume a draw, or all later draws would shift; skipping it also
        // avoids a modulo by zero.
        if (!list.count)
            continue;
        unsigned d = RandomSeedNext(&rng) % list.count;
        for (unsigned i = 0; i < list.count; ++i) {
            if (i == d) {
                if (out)
                    ArrayAdd(out, list.entry[i]);
                else if (list.entry[i] == skill)
                    return true;
                // A guaranteed pick uses up one main pick, and the rest of its list joins the
                // pool. Profession 7 starts with 17 - 1 = 16 picks, spends 2 here and draws 14
                // from a pool of 8 + 4 + 69 = 81.
                --picks;
            } else if (poolCount < POOL_MAX) {
                pool[poolCount++] = list.entry[i];
                seen |= list.entry[i] == skill;
            }
        }
    }
    for (unsigned i = 0; i < main.count && poolCount < POOL_MAX; ++i) {
        pool[poolCount++] = main.entry[i];
        seen |= main.entry[i] == skill;
    }
    // A skill that never entered the pool cannot be drawn. Stopping early is harmless because the
    // generator is local to this call.
    if (!out && !seen)
        return false;
    // picks is signed because a small pool size can leave it negative after the fixed skills are
    // taken off; then nothing is drawn.
    for (int n = 0; n < picks && poolCount; ++n) {
        unsigned i = RandomSeedNext(&rng) % poolCount;
        if (out)
            ArrayAdd(out, pool[i]);
        else if (pool[i] == skill)
            return true;
        // The gap is closed in order, since moving the last entry into it would change what later
        // indexes select. Removing index 1 from A B C D must leave A C D.
        for (unsigned k = i + 1; k < poolCount; ++k)
            pool[k - 1] = pool[k];
        --poolCount;
    }
    return false;
}

List MainList(unsigned profession) {
    return {s_lists.main[profession], ConstContent::s_sealedMainCount[profession]};
}
List EliteList(unsigned profession) {
    return {s_lists.elite[profession], ConstContent::s_sealedEliteCount[profession]};
}
void GuaranteedLists(unsigned profession, List (&out)[2]) {
    out[0] = {s_lists.guaranteedA[profession], ConstContent::s_sealedGuaranteedACount[profession]};
    out[1] = {s_lists.guaranteedB[profession], ConstContent::s_sealedGuaranteedBCount[profession]};
}

void AppendProfession(TArray<uint32_t>* out, const ConstSealedDeckSeeds& seeds, unsigned profession, unsigned size,
                      bool noElite) {
    const ProfessionDeck& deck = s_deck[profession];
    int fixedCount = (int)FixedCount(profession);
    int mainPicks, elitePicks;
    // The standard size selects the table's own counts and is not a total: profession 2 gets 19 +
    // 4 = 23 skills.
    if (size == SEALED_DECK_STANDARD_SIZE) {
        mainPicks = (int)deck.deckSize - fixedCount;
        elitePicks = (int)deck.elitePicks;
    } else {
        // Size 10 gives 2 elite picks and 8 main picks less the fixed skills. With noElite the
        // elite share is dropped, not handed to the main picks.
        elitePicks = (int)(size / 4);
        mainPicks = (int)(size - size / 4) - fixedCount;
    }
    for (uint32_t skill : deck.fixed)
        if (skill != SKILLS)
            ArrayAdd(out, skill);
    List guaranteed[2];
    GuaranteedLists(profession, guaranteed);
    Pick(seeds.main[profession], guaranteed, MainList(profession), mainPicks, SKILLS, out);
    if (!noElite) {
        const List none[2] = {};
        Pick(seeds.elite[profession], none, EliteList(profession), elitePicks, SKILLS, out);
    }
}

} // namespace

ConstSealedDeckSeeds ConstSealedDeckDrawSeeds(uint32_t seed) {
    ConstSealedDeckSeeds seeds{};
    RandomSeed rng;
    RandomSeedInit(&rng, seed);
    for (unsigned i = 0; i < DECK_PROFESSIONS; ++i)
        seeds.main[s_seedOrder[i]] = RandomSeedNext(&rng);
    // A separate loop, because every main seed is drawn before the first elite seed. Profession 7
    // takes draws 1 and 11.
    for (unsigned i = 0; i < DECK_PROFESSIONS; ++i)
        seeds.elite[s_seedOrder[i]] = RandomSeedNext(&rng);
    return seeds;
}

bool ConstSealedDeckIsMap(unsigned mapId) {
    return mapId == 796 || (mapId >= 823 && mapId <= 836);
}

bool ConstSealedDeckIsMap2(unsigned mapId) {
    return mapId >= 721 && mapId <= 725;
}

bool ConstSealedDeckBuild(uint32_t skill, uint32_t seed, unsigned profession, bool elite) {
    // Tested before the profession, so seed 0 accepts even a profession out of range.
    if (!seed)
        return true;
    if (!profession)
        return skill == 0 || skill == 2;
    ConstSealedDeckSeeds seeds = ConstSealedDeckDrawSeeds(seed);
    ASSERT(profession < CHAR_PROFESSIONS);
    if (profession >= CHAR_PROFESSIONS)
        return false;
    const ProfessionDeck& deck = s_deck[profession];
    if (elite) {
        const List none[2] = {};
        return Pick(seeds.elite[profession], none, EliteList(profession), (int)deck.elitePicks, skill, nullptr);
    }
    List guaranteed[2];
    GuaranteedLists(profession, guaranteed);
    int mainPicks = (int)deck.deckSize - (int)FixedCount(profession);
    if (Pick(seeds.main[profession], guaranteed, MainList(profession), mainPicks, skill, nullptr))
        return true;
    // Fixed skills take no part in the draw and are compared here. SKILLS marks an empty slot, so
    // it must be ruled out first or it would match one.
    return skill != SKILLS && (skill == deck.fixed[0] || skill == deck.fixed[1]);
}

void ConstSealedDeckBuildPool(TArray<uint32_t>* out, uint32_t seed, unsigned size, unsigned selector, bool noElite) {
    ConstSealedDeckSeeds seeds = ConstSealedDeckDrawSeeds(seed);
    // The pool is appended in seed order, starting with profession 7. Selector 0 appends nothing.
    if (selector == SEALED_DECK_ALL_PROFESSIONS) {
        for (unsigned profession : s_seedOrder)
            AppendProfession(out, seeds, profession, size, noElite);
    } else if (selector >= 1 && selector < CHAR_PROFESSIONS) {
        AppendProfession(out, seeds, selector, size, noElite);
    }
}
