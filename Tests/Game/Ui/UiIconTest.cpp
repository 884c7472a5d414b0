// The icon caches: eviction of the least recently asked icon at the maximum (and a
// request moving an icon to the most recent place), the PvP pair keys, every texture
// closed exactly once, references that outlive their entry, the item-icon broadcast,
// release of everything, and the reported misuse. Textures come from a recording
// factory behind the cache's two slots, except where the start-up skill cache is meant.
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/UiMsgRecorder.h"
#include "Tests/Support/TestSupport.h"

#include "Base/Rtl/Handle.h"
#include "Game/Ui/UiIconLocal.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace UiIconTestLocal {

// A texture stand-in that counts its own end.
class CCountedTexture : public CHandleObject {
public:
    // The map is borrowed and written to when the texture ends, so it must outlive every handle to
    // the texture.
    CCountedTexture(uint32_t key, std::map<uint32_t, int>* ended) : m_key(key), m_ended(ended) {}
    ~CCountedTexture() override { ++(*m_ended)[m_key]; }
    uint32_t m_key;
    std::map<uint32_t, int>* m_ended;
};

// A cache whose slots record what they are asked and hand out counted textures.
class CRecordingCache : public UiIconCache {
public:
    explicit CRecordingCache(unsigned maxCount) : UiIconCache(maxCount) {}
    // A base class is destroyed after the members of the derived one, so textures closed only
    // there would count themselves into a map that is already gone.
    ~CRecordingCache() override { Clear(); } // before the counts below go
    HGrTexture CreateTexture(uint32_t key) override {
        made.push_back("key " + std::to_string(key));
        return Make(key);
    }
    // Recorded as a pair, to tell it from a single key, but the texture counts its end under the
    // combined key, the same number the cache files it under.
    HGrTexture CreateTexturePair(uint32_t first, uint32_t second) override {
        made.push_back("pair " + std::to_string(first) + " " + std::to_string(second));
        return Make(UiIconPvpKey(first, second));
    }
    HGrTexture Make(uint32_t key) {
        return (HGrTexture)HandleCreate(new CCountedTexture(key, &ended), "HTestTexture", 0, nullptr, nullptr);
    }
    // The cached keys from the least to the most recently requested, so front() is the next to be
    // evicted and back() the latest asked for.
    std::vector<uint32_t> Keys() const {
        std::vector<uint32_t> keys(Count());
        // KeysByUse returns how many keys it wrote, and the list is cut to that.
        keys.resize(KeysByUse(keys.data(), (unsigned)keys.size()));
        return keys;
    }
    std::vector<std::string> made;
    std::map<uint32_t, int> ended;
};

// Puts recording caches in the start-up caches' places for a test.
class CSwappedCaches {
public:
    // The swap hands back the cache that was in the slot, which is kept for the destructor. Skills
    // get their own smaller maximum; the other caches share the item maximum.
    CSwappedCaches() {
        for (unsigned id = 0; id < UI_ICON_CACHES; ++id) {
            caches[id] = new CRecordingCache(id == UI_ICON_CACHE_SKILLS ? UI_ICON_SKILL_MAX : UI_ICON_ITEM_MAX);
            m_startup[id] = UiIconSwapCacheForTests((UiIconCacheId)id, caches[id]);
        }
    }
    ~CSwappedCaches() {
        for (unsigned id = 0; id < UI_ICON_CACHES; ++id) {
            // The start-up cache goes back before the recording one is deleted, so a slot never
            // points at a dead cache.
            UiIconSwapCacheForTests((UiIconCacheId)id, m_startup[id]);
            delete caches[id];
        }
    }
    CRecordingCache* caches[UI_ICON_CACHES];

private:
    UiIconCache* m_startup[UI_ICON_CACHES];
};

TEST(UiIconCacheTest, TheLeastRecentlyRequestedIconGoesAndARequestMakesAnIconRecent) {
    struct Case {
        const char* name;
        std::vector<uint32_t> requests; // after 1 to 89
        // 0 stands for no eviction; it cannot be mistaken for an icon because 0 is refused as a
        // key.
        uint32_t evicted;
    } cases[] = {
        {"the 90th distinct icon evicts the first", {90}, 1},
        {"the first asked again survives the 90th", {1, 90}, 2},
        {"the second too, the third goes", {1, 2, 90}, 3},
        {"asking cached icons evicts nothing", {89, 45, 1}, 0},
    };
    for (const Case& c : cases) {
        CRecordingCache cache(UI_ICON_ITEM_MAX);
        // Fills the cache exactly to its maximum of 89 with nothing evicted, key 1 being the
        // oldest. For the row {1, 90}, asking for 1 moves it to the recent end, 2 becomes the
        // oldest, and 90 pushes 2 out.
        for (uint32_t key = 1; key <= 89; ++key)
            UiIconCacheGet(&cache, key);
        for (uint32_t key : c.requests)
            UiIconCacheGet(&cache, key);
        EXPECT_EQ(89u, cache.Count()) << c.name;
        for (uint32_t key = 1; key <= 90; ++key) {
            // Keys 1 to 89 were all asked for by the fill; 90 only in the rows that list it.
            const bool asked = key <= 89 || std::find(c.requests.begin(), c.requests.end(), key) != c.requests.end();
            EXPECT_EQ(asked && key != c.evicted, cache.Contains(key)) << c.name << ", key " << key;
        }
        EXPECT_EQ(c.requests.back(), cache.Keys().back()) << c.name << ": the last request is the most recent";
        if (c.evicted)
            EXPECT_EQ((std::map<uint32_t, int>{{c.evicted, 1}}), cache.ended) << c.name;
        else
            EXPECT_TRUE(cache.ended.empty()) << c.name;
        // One texture per distinct key: 89 from the fill and one more where 90 is requested. A
        // repeated request that made its texture again would raise the number.
        EXPECT_EQ(89u + (c.evicted ? 1u : 0u), cache.made.size()) << c.name << ": a cached icon is made once";
    }
}

TEST(UiIconCacheTest, EveryTextureIsClosedExactlyOnceWhateverEndsItsEntry) {
    std::map<uint32_t, int> ended;
    {
        CRecordingCache cache(3);
        // With room for three, keys 4, 5 and 6 remain.
        for (uint32_t key = 1; key <= 6; ++key) // 1, 2 and 3 evicted
            UiIconCacheGet(&cache, key);
        EXPECT_TRUE(cache.Drop(5));
        EXPECT_FALSE(cache.Drop(5)) << "nothing left to drop";
        EXPECT_FALSE(cache.Drop(77));
        EXPECT_EQ((std::map<uint32_t, int>{{1, 1}, {2, 1}, {3, 1}, {5, 1}}), cache.ended);
        // Ends 4 and 6, the two left after the drop. Key 5 must stay at a count of 1, since its
        // entry is gone already.
        cache.Clear();
        EXPECT_EQ(0u, cache.Count());
        UiIconCacheGet(&cache, 8); // closed by the cache's end
        ended = cache.ended;
        EXPECT_EQ((std::map<uint32_t, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}), ended);
    }
}

TEST(UiIconCacheTest, PvpKeysAreTheVariantPlusTheIndexTimes340) {
    CRecordingCache cache(UI_ICON_ITEM_MAX);
    HGrTexture a = UiIconCacheGetPair(&cache, 3, 2);
    HGrTexture b = UiIconCacheGetPair(&cache, 2, 2);
    EXPECT_NE(a, b) << "index 3 and index 2 are distinct";
    EXPECT_EQ(a, UiIconCacheGetPair(&cache, 3, 2)) << "the same pair twice is one entry";
    EXPECT_EQ((std::vector<std::string>{"pair 3 2", "pair 2 2"}), cache.made);
    // Oldest first: 2 + 2 * 340 is 682 and 2 + 3 * 340 is 1022. The pair 3, 2 was made first but
    // asked for again, so it comes last.
    EXPECT_EQ((std::vector<uint32_t>{2 + 2 * 340, 2 + 3 * 340}), cache.Keys());
    EXPECT_EQ(b, UiIconCacheGet(&cache, 682)) << "the pair's key is a key like any other";
}

class UiIconTest : public FrameTest {
protected:
    void SetUp() override {
        // Made before the frame fixture starts and dropped after it has ended, so the files are
        // there for as long as the fixture is.
        m_archive = std::make_unique<FrTestArchive>(); // where icon files are read
        FrameTest::SetUp();
        m_context->property->flags = 0; // textures are made in the game's own context
    }
    void TearDown() override {
        // The start-up caches outlast a test, so their icons are let go here, while the frame
        // fixture still stands; otherwise they would carry over into the next test.
        UiIconReleaseAll();
        FrameTest::TearDown();
        m_archive.reset();
    }
    std::unique_ptr<FrTestArchive> m_archive;
};

TEST_F(UiIconTest, StartupCachesHoldTheirMaximumAndTheSkillCacheEvictsAt65) {
    const struct {
        UiIconCacheId id;
        unsigned max;
    } rows[] = {{UI_ICON_CACHE_ITEMS, 89},
                {UI_ICON_CACHE_PVP_ITEMS, 89},
                {UI_ICON_CACHE_UNLOCKS, 89},
                {UI_ICON_CACHE_SKILLS, 64}};
    for (const auto& row : rows) {
        ASSERT_TRUE(UiIconGetCache(row.id)) << row.id;
        EXPECT_EQ(row.max, UiIconGetCache(row.id)->MaxCount()) << row.id;
    }
    // The skill cache's own slot: skill icons from their files (absent here).
    UiIconCache* skills = UiIconGetCache(UI_ICON_CACHE_SKILLS);
    // Exactly the maximum, so skill 1 is still cached afterwards and is the oldest when 65
    // arrives.
    for (uint32_t skill = 1; skill <= 64; ++skill)
        UiIconCacheGet(skills, skill);
    EXPECT_EQ(64u, skills->Count());
    EXPECT_TRUE(skills->Contains(1));
    UiIconCacheGet(skills, 65);
    EXPECT_EQ(64u, skills->Count());
    EXPECT_FALSE(skills->Contains(1));
    EXPECT_TRUE(skills->Contains(65));
    // Releasing empties the cache but leaves the cache itself in place, which is why the same
    // pointer can be asked for its count afterwards.
    UiIconReleaseAll();
    EXPECT_EQ(0u, skills->Count());
}

TEST_F(UiIconTest, ReleasingAnItemBroadcastsEvenUncachedAndForgettingIsSilent) {
    CSwappedCaches swapped;
    CRecordingCache& items = *swapped.caches[UI_ICON_CACHE_ITEMS];
    UiMsgRecorder recorder({{UI_MSG_ITEM_ICON_CHANGED, 0}});
    UiIconCacheGet(&items, 5);
    UiIconCacheGet(&items, 7);
    // Releasing drops the entry and tells the frames the item's id, and it tells them for item 6
    // too, which has no entry. Forgetting drops item 7 without a word.
    UiIconReleaseItem(5);
    UiIconReleaseItem(6); // never cached
    UiIconForgetItem(7);
    EXPECT_EQ((std::vector<UiMsgRecord>{{UI_MSG_ITEM_ICON_CHANGED, {5}}, {UI_MSG_ITEM_ICON_CHANGED, {6}}}),
              recorder.Messages());
    EXPECT_EQ(0u, items.Count());
    // Item 6 is missing here because no texture was ever made for it.
    EXPECT_EQ((std::map<uint32_t, int>{{5, 1}, {7, 1}}), items.ended);
}

TEST_F(UiIconTest, AReferenceOfTheCallerOutlivesItsEntry) {
    CSwappedCaches swapped;
    // Each getter is a lambda without captures, as a plain function pointer requires, so its ids
    // are written out again and must agree with the key beside it. PvP index 2 with variant 5 is
    // filed under 5 + 2 * 340 = 685.
    const struct {
        const char* name;
        UiIconCacheId cache;
        uint32_t key;
        HGrTexture (*get)();
    } rows[] = {
        {"item", UI_ICON_CACHE_ITEMS, 41, [] { return UiIconGetItem(41); }},
        {"pvp item", UI_ICON_CACHE_PVP_ITEMS, 5 + 2 * 340, [] { return UiIconGetPvpItem(2, 5); }},
        {"unlock", UI_ICON_CACHE_UNLOCKS, 9, [] { return UiIconGetUnlock(9); }},
    };
    for (const auto& row : rows) {
        CRecordingCache& cache = *swapped.caches[row.cache];
        HGrTexture mine = row.get();
        ASSERT_TRUE(mine) << row.name;
        // The objects are compared, not the handles, as two handles may refer to one texture. The
        // handle from UiIconCacheGet stays the cache's and is not closed here, whereas the
        // getter's belongs to the caller.
        EXPECT_EQ(HandleGetObject(mine, 0), HandleGetObject(UiIconCacheGet(&cache, row.key), 0)) << row.name;
        cache.Clear();
        EXPECT_TRUE(cache.ended.empty()) << row.name << ": the caller still holds it";
        // The last reference: only now does the texture end, and it ends once.
        HandleClose(mine);
        EXPECT_EQ((std::map<uint32_t, int>{{row.key, 1}}), cache.ended) << row.name;
    }
}

TEST_F(UiIconTest, ReleaseAllEmptiesEveryCacheAndTheOverlays) {
    CSwappedCaches swapped;
    // Three icons in each cache, the keys kept apart by 10 per cache, so that the counts below
    // show whose textures ended.
    for (unsigned id = 0; id < UI_ICON_CACHES; ++id)
        for (uint32_t key = 1; key <= 3; ++key)
            UiIconCacheGet(swapped.caches[id], key + 10 * id);
    UiIconLoadOverlays();
    ASSERT_TRUE(UiIconGetOverlays());
    HFrameImageList list = UiIconCreateSkillList(1, 0);
    // Drawing the empty slot is what loads its texture, so the release below has one to drop.
    UiIconDrawSkill(list, 0, 0, UI_ICON_SKILL_EMPTY_SLOT);
    EXPECT_TRUE(UiIconGetEmptySkillTexture()) << "loaded on first use";
    UiIconReleaseAll();
    for (unsigned id = 0; id < UI_ICON_CACHES; ++id) {
        EXPECT_EQ(0u, swapped.caches[id]->Count()) << id;
        EXPECT_EQ(3u, swapped.caches[id]->ended.size()) << id;
    }
    EXPECT_FALSE(UiIconGetOverlays());
    EXPECT_FALSE(UiIconGetEmptySkillTexture());
    UiIconLoadOverlays(); // allowed again once released
    EXPECT_TRUE(UiIconGetOverlays());
    UiIconReleaseAll();
    // The list belongs to the test and is not part of what UiIconReleaseAll lets go.
    HandleClose(list);
}

TEST_F(UiIconTest, MisuseIsReported) {
    CRecordingCache cache(4);
    EXPECT_ASSERT_DEATH(UiIconCacheGet(&cache, 0), "id");
    EXPECT_ASSERT_DEATH(UiIconGetItem(0), "itemId");
    // The index is checked by itself, not through the combined key: 3 + 0 * 340 is 3, which would
    // pass as a key.
    EXPECT_ASSERT_DEATH(UiIconGetPvpItem(0, 3), "pvpIndex");
    EXPECT_ASSERT_DEATH(UiIconGetUnlock(0), "unlockIndex");
    EXPECT_ASSERT_DEATH(UiIconDrawFile(nullptr, 0, u""), "filename && filename[0]");
    // This load succeeds and stays, so the one inside the check below is the second without a
    // release between them.
    UiIconLoadOverlays();
    EXPECT_ASSERT_DEATH(UiIconLoadOverlays(), "!s_overlaysSkills");
    UiIconReleaseAll();
}

} // namespace UiIconTestLocal
