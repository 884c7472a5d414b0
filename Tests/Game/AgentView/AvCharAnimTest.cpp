// Character animation sets and sequence choice, on writer-made models read as loose
// files: variants of one key chosen at random, the fallback through the weapon styles
// and the fallback keys (and the cache entry it leaves), the exact-style row, the flag
// transitions, the cache of sets by file name with its idle purge on a fake clock, a
// model of more than 255 sequence groups, and the sequence helpers.
#include "Game/AgentView/AvLocal.h"

#include "Base/Rtl/Random.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Support/TestTickClock.h"

#include <cctype>
#include <cmath>
#include <set>

namespace avcharanim {
namespace {

// Checks how an animation number and a weapon style are resolved to one sequence of a model, and
// how the resulting sets are cached. A test builds a model from a list of keys, gets its set
// through the fixture, and asks CharAnimLookup for the key and sequence index. Lookups leave an
// entry in the set, and sets are shared by file name, so models within a test need different names
// unless sharing is the point. Idle purging follows a fake tick that the tests advance by hand.
constexpr uint32_t kIdle = 0x33E48DF5;   // animation 0
constexpr uint32_t kStand = 0x33E48D3C;  // animation 1
constexpr uint32_t kFallen = 0x300025FB; // animation 10, falls back to 0x33E46F23
constexpr uint32_t kFallenTo = 0x33E46F23;
constexpr uint32_t kExact = 0x34D2901F; // animation 44, exact style
constexpr uint32_t kLoose = 0x3011E7B1; // animation 43, any style
constexpr unsigned kStyleU = 0;         // 'u': prefers 0, 1, 9, 5, 3, 4, 8, 7

// The style is part of the key, so the same animation under two styles is two different keys in
// the model.
uint32_t Key(uint32_t key, unsigned style) {
    return CharAnimStyleKey(key, CharAnimStyleLetter(style));
}

class AvCharAnimTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        TestTickClock::s_tick = 1000;
        ExeTimeSetClockSource(&TestTickClock::kSource);
    }
    void TearDown() override {
        // Sets still held are released before the cache is shut down, and the base fixture goes
        // last.
        for (CharAnimSet* set : m_sets)
            CharAnimSetRelease(set);
        CharAnimShutdown();
        MdlApiFixture::TearDown();
    }
    // A model of one sequence per key, in the order given (equal keys side by side).
    HModel Model(const std::string& name, std::vector<uint32_t> keys) {
        MdlDesc d = MdlTestDesc();
        // Sorting puts equal keys side by side, where they form one group of variants. An index
        // expected by a test therefore refers to key order, not to the order in the list passed
        // in.
        std::sort(keys.begin(), keys.end());
        d.skeleton.sequences.clear();
        for (uint32_t key : keys)
            d.skeleton.sequences.push_back(MdlPackedSequence{key, 0, 1000, 0, 0, 1.0f, 0});
        return Create(name, d);
    }
    CharAnimSet* Get(HModel model) {
        CharAnimSet* set = CharAnimSetGet(model, false);
        // One entry is kept for each Get, even when the same set comes back twice, so references
        // and releases stay in balance.
        m_sets.push_back(set);
        return set;
    }
    void Release(CharAnimSet* set) {
        // Only one entry is removed, matching the one reference given up here; TearDown would
        // otherwise release it a second time.
        m_sets.erase(std::find(m_sets.begin(), m_sets.end(), set));
        CharAnimSetRelease(set);
    }
    std::vector<CharAnimSet*> m_sets;
};

TEST_F(AvCharAnimTest, AKeySharedByThreeSequencesPlaysEachOfThem) {
    const uint32_t key = Key(kIdle, kStyleU);
    CharAnimSet* set = Get(Model("three.mdl", {key, key, key, Key(kStand, kStyleU)}));
    // Fixed seeds make the 40 draws the same in every run, so the check that all three variants
    // turn up cannot fail by chance.
    RandomSetSeeds(12345, 67890);
    std::set<int32_t> seen;
    for (unsigned i = 0; i < 40; ++i) {
        int32_t found = 0, index = -1;
        ASSERT_TRUE(CharAnimLookup(set, kStyleU, 0, &found, &index));
        EXPECT_EQ((uint32_t)found, key);
        seen.insert(index);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{1, 2, 3})) << "the three after the stand sequence";
}

// Which style's sequence answers, for a model holding only the styles listed.
TEST_F(AvCharAnimTest, AMissingAnimationFallsBackThroughThePreferencesThenEveryStyleThenTheFallbackKeys) {
    // Style 0 prefers 9 to 5, so the second row answers with 9 although 5 is the lower number.
    // Styles 6, 2 and 11 are not among its preferences and are tried in rising order, which gives
    // 2. Animation 10 moves on to its fallback key only when no style holds its own.
    struct Case {
        const char* name;
        unsigned animation;
        std::vector<uint32_t> keys;
        int32_t expected; // -1: none
    } cases[] = {
        {"own style", 1, {Key(kStand, 0), Key(kStand, 9)}, (int32_t)Key(kStand, 0)},
        {"preference order", 1, {Key(kStand, 5), Key(kStand, 9)}, (int32_t)Key(kStand, 9)},
        {"other styles lowest first", 1, {Key(kStand, 6), Key(kStand, 2), Key(kStand, 11)}, (int32_t)Key(kStand, 2)},
        {"fallback key", 10, {Key(kFallenTo, 3)}, (int32_t)Key(kFallenTo, 3)},
        {"the animation's own key first", 10, {Key(kFallenTo, 0), Key(kFallen, 11)}, (int32_t)Key(kFallen, 11)},
        {"nothing", 10, {Key(kIdle, 0)}, -1},
    };
    unsigned n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own file name because sets are cached by name; a repeated one could
        // bring back the set of an earlier case.
        CharAnimSet* set = Get(Model("case" + std::to_string(n++) + ".mdl", c.keys));
        int32_t key = 0, index = -1;
        EXPECT_EQ(CharAnimLookup(set, kStyleU, c.animation, &key, &index), c.expected != -1);
        EXPECT_EQ(key, c.expected);
        const uint16_t entry = CharAnimGetCacheEntry(set, kStyleU, c.animation);
        if (c.expected == -1) {
            EXPECT_EQ(entry, 0xFFFF) << "the miss is remembered";
        } else {
            // Groups lie in key order, so the entry names the answering key's group.
            std::vector<uint32_t> sorted = c.keys;
            std::sort(sorted.begin(), sorted.end());
            const auto at = std::find(sorted.begin(), sorted.end(), (uint32_t)c.expected) - sorted.begin();
            // The entry is the group's position plus one. No case repeats a key, so group and
            // sequence positions agree: key 2 of styles 2, 6 and 11 lies at 0 and leaves entry 1.
            EXPECT_EQ(entry, (uint16_t)(at + 1)) << "the hit is kept for the style and animation";
            EXPECT_EQ(index, (int32_t)at);
            int32_t again = 0, againIndex = -1;
            EXPECT_TRUE(CharAnimLookup(set, kStyleU, c.animation, &again, &againIndex));
            EXPECT_EQ(again, key);
        }
    }
}

TEST_F(AvCharAnimTest, TheExactStyleRowTriesOnlyTheOwnStyleOnItsFirstAttempt) {
    // The model holds both animations in style 1 only. Style 0 has 1 next in its preferences, so
    // animation 43 finds it, while 44 gives up after its own style.
    CharAnimSet* set = Get(Model("exact.mdl", {Key(kExact, 1), Key(kLoose, 1)}));
    int32_t key = 0, index = 0;
    EXPECT_FALSE(CharAnimLookup(set, kStyleU, 44, &key, &index));
    EXPECT_TRUE(CharAnimLookup(set, 1, 44, &key, &index));
    EXPECT_TRUE(CharAnimLookup(set, kStyleU, 43, &key, &index)) << "a row without the flag takes style 1";
}

TEST_F(AvCharAnimTest, TransitionsClearFlag20UnlessTheNewRowKeepsItAndSomeRowsSetIt) {
    struct Case {
        unsigned current, next;
        uint32_t set, clear;
    } cases[] = {
        {63, 0, 0x0, 0x20},   {63, 3, 0x0, 0x0},  {63, 7, 0x0, 0x0},    {63, 35, 0x20, 0x20}, {63, 41, 0x20, 0x20},
        {63, 44, 0x20, 0x20}, {17, 0, 0x0, 0x28}, {36, 41, 0x20, 0x21}, {55, 3, 0x0, 0x410},  {12, 62, 0x400, 0x22},
    };
    // The masks depend on both rows. Going to 0 clears 0x20 from row 63 but 0x28 from row 17, so
    // the extra 0x8 comes from the row being left.
    for (const Case& c : cases) {
        uint32_t set = 0, clear = 0;
        CharAnimTransition(c.current, c.next, &set, &clear);
        EXPECT_EQ(set, c.set) << c.current << " -> " << c.next;
        EXPECT_EQ(clear, c.clear) << c.current << " -> " << c.next;
    }
}

TEST_F(AvCharAnimTest, AReleasedSetServesTheSameFileInOtherCaseUntilItIdledSixtySecondsAtAPurge) {
    const std::u16string name = Loose("shared.mdl", MdlTestDesc());
    std::u16string upper = name;
    for (char16_t& ch : upper)
        ch = (char16_t)(ch < 128 ? std::toupper((int)ch) : ch);
    HModel first = Create(name);
    CharAnimSet* set = Get(first);
    const unsigned built = CharAnimGetBuildCount();
    // Giving up the last reference does not destroy the set. It stays in the cache as idle, which
    // the count of 1 confirms.
    Release(set);
    EXPECT_EQ(CharAnimGetCachedCount(), 1u);

    TestTickClock::s_tick += 20000;
    CharAnimSet* again = Get(Create(upper));
    EXPECT_EQ(again, set) << "found by name without case";
    EXPECT_EQ(CharAnimGetBuildCount(), built) << "not built again";
    Release(again); // idle from now on

    HModel other = Model("other.mdl", {Key(kIdle, 0)});
    TestTickClock::s_tick += 59000; // a purge runs, but the set is not yet 60 s idle
    // Advancing the tick removes nothing by itself. Getting and releasing another set is what
    // gives the cache the occasion to purge.
    Release(Get(other));
    EXPECT_EQ(CharAnimGetCachedCount(), 2u);
    TestTickClock::s_tick += 6000; // 65 s idle, 6 s after the last purge: none runs
    Release(Get(other));
    EXPECT_EQ(CharAnimGetCachedCount(), 2u);
    TestTickClock::s_tick += 10000; // 16 s after the last purge
    Release(Get(other));
    EXPECT_EQ(CharAnimGetCachedCount(), 1u) << "the shared set went; the other one was used just now";
}

// Group 255 is a group like any other.
TEST_F(AvCharAnimTest, AModelOfThreeHundredGroupsFindsTheAnimationInThe256thGroup) {
    const uint32_t target = Key(kIdle, kStyleU);
    std::vector<uint32_t> keys;
    // These 255 keys all lie below the target, which puts it at index 255, and 44 more above it
    // make 300. The stored entry is 256, a value that would not fit in a byte.
    for (uint32_t i = 0; i < 255; ++i)
        keys.push_back(target - 1000 - i);
    keys.push_back(target);
    for (uint32_t i = 0; i < 44; ++i)
        keys.push_back(target + 1 + i);
    CharAnimSet* set = Get(Model("large.mdl", keys));
    int32_t key = 0, index = -1;
    ASSERT_TRUE(CharAnimLookup(set, kStyleU, 0, &key, &index));
    EXPECT_EQ((uint32_t)key, target);
    EXPECT_EQ(index, 255);
    EXPECT_EQ(CharAnimGetCacheEntry(set, kStyleU, 0), 256);
}

TEST_F(AvCharAnimTest, SequenceHelpers) {
    MdlDesc d = MdlTestDesc();
    d.skeleton.seqEvents = {{500, 3}};
    d.skeleton.sequences = {
        MdlPackedSequence{20, 0, 1000, 0, 1, 1.0f, 0}, MdlPackedSequence{30, 0, 2000, 1, 1, 1.0f, 0},
        MdlPackedSequence{30, 0, 3000, 1, 1, 1.0f, 0}, MdlPackedSequence{30, 0, 4000, 1, 1, 1.0f, 0}};
    HModel model = Create("helpers.mdl", d);
    // Variants count from 1 and wrap round the group at indexes 1 to 3: variant 1 is index 1,
    // variant 4 is index 1 again and variant 5 is index 2.
    EXPECT_EQ(AvSeqChooseIndex(model, 30, 5), 2) << "variant 5 of three: the first + 1";
    EXPECT_EQ(AvSeqChooseIndex(model, 30, 1), 1);
    EXPECT_EQ(AvSeqChooseIndex(model, 20, 7), 0);
    EXPECT_EQ(AvSeqChooseIndex(model, 40, 0), -1);
    // An index of -1, as returned for a key the model lacks, still gives a usable length of one
    // second.
    EXPECT_EQ(AvSeqGetDuration(model, -1), 1.0f);
    EXPECT_GT(AvSeqGetDuration(model, 3), AvSeqGetDuration(model, 1));
    EXPECT_TRUE(std::isfinite(AvSeqEventTime(model, 0, 3)));
    // A missing event is reported as infinity, so a caller can tell it from a real time with
    // isfinite.
    EXPECT_EQ(AvSeqEventTime(model, 0, 4), INFINITY);
    EXPECT_EQ(AvSeqEventTime(model, 1, 3), INFINITY) << "the event is the first sequence's";
    // The second argument counts the attempts: 0 returns the key itself, higher numbers walk its
    // fallback row, and -1 marks the end of the row.
    EXPECT_EQ(AvSeqFallback(kFallen, 0), (int32_t)kFallen);
    EXPECT_EQ(AvSeqFallback(kFallen, 1), (int32_t)kFallenTo);
    EXPECT_EQ(AvSeqFallback(kFallen, 2), -1);
    EXPECT_EQ(AvSeqFallback(0x372D0C35, 2), 0x365BEA51);
    EXPECT_EQ(AvSeqFallback(kIdle, 1), -1) << "a key without a row";
}

} // namespace
} // namespace avcharanim
