// The skill icons' texture cache over recorded texture calls: trimming frees only
// unreferenced records, least recently used first, and stops at the target or at the
// list's end; a texture trimmed away is loaded again by the next reference; a use makes
// a record the most recent; with a conversion the loaded texture is copied into one of
// the conversion's format and size and closed; every texture is closed exactly once;
// misuse is an assertion.
#include "Game/Ui/Game/Controls/GmCtlTextureCache.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace GmCtlTextureCacheTestLocal {

// Textures are numbers; a duplicate is a new number that remembers its source.
struct Recorder {
    // File loads, empty textures, copies and closes are logged in order; duplicates are not, so
    // whole-list comparisons need not account for them.
    std::vector<std::string> calls;
    std::map<uintptr_t, int> open; // texture -> handles open
    // Counting from 1 keeps every handle different from null, and lets tests name textures by the
    // order in which they were made.
    uintptr_t next = 1;
    HGrTexture Make() {
        open[next] = 1;
        return (HGrTexture)next++;
    }
};
// The operations below capture nothing, so they reach the current test's recorder through this
// pointer. It must be set before a cache makes its first call.
Recorder* s_rec;

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += (char)*text;
    return out;
}

const GmCtlTextureOps s_ops = {
    [](const char16_t* path, uint32_t flags) {
        s_rec->calls.push_back("file " + Narrow(path) + " " + std::to_string(flags));
        return s_rec->Make();
    },
    [](unsigned format, const ImgDims& dims, unsigned levels, uint32_t flags) {
        s_rec->calls.push_back("empty " + std::to_string(format) + " " + std::to_string(dims.x) + "x" +
                               std::to_string(dims.y) + " " + std::to_string(flags));
        return s_rec->Make();
    },
    [](HGrTexture dest, const ImgDims&, HGrTexture source, uint32_t) {
        s_rec->calls.push_back("blt " + std::to_string((uintptr_t)source) + " to " + std::to_string((uintptr_t)dest));
    },
    [](HGrTexture texture) {
        // A duplicate is the same number with one more handle open, so two handles of one texture
        // compare equal and each still needs its own close.
        ++s_rec->open[(uintptr_t)texture];
        return texture;
    },
    [](HGrTexture texture) {
        s_rec->calls.push_back("close " + std::to_string((uintptr_t)texture));
        // One close too many takes the count below zero, so TearDown notices it as well as a
        // missing one.
        --s_rec->open[(uintptr_t)texture];
    },
};

// Builds the log line expected for loading a file: its path in stream 0 and the flags 48 that the
// cache passes.
std::string FileCall(uint32_t fileId) {
    char16_t path[16];
    FileIdToPathStream(path, fileId, 0);
    return "file " + Narrow(path) + " 48";
}

class GmCtlTextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_rec = &m_rec;
        m_cache = GmCtlTextureCache::Create(&s_ops);
    }
    void TearDown() override {
        // The cache goes before the counts are checked, because it holds one handle for each
        // cached texture. A test that destroys the cache itself must set the pointer to null.
        if (m_cache)
            m_cache->Destroy();
        for (const auto& [texture, handles] : m_rec.open)
            EXPECT_EQ(handles, 0) << "texture " << texture << " left open or closed twice";
        s_rec = nullptr;
    }
    // Lists the cached ids from the least to the most recently used, so the front is where
    // trimming starts.
    std::vector<uint32_t> Order() const {
        std::vector<uint32_t> ids(m_cache->Count());
        m_cache->UseOrder(ids.data(), (unsigned)ids.size());
        return ids;
    }
    unsigned Loads(uint32_t fileId) const {
        return (unsigned)std::count(m_rec.calls.begin(), m_rec.calls.end(), FileCall(fileId));
    }

    Recorder m_rec;
    GmCtlTextureCache* m_cache = nullptr;
};

TEST_F(GmCtlTextureCacheTest, TrimFreesUnreferencedRecordsOldestFirstUntilTheTargetOrTheEnd) {
    // 150 records in id order; ids with id % 5 of 0 or 1 (60 of them) stay referenced.
    const auto referenced = [](uint32_t id) { return id % 5 < 2; };
    // Trim(100) frees 50 records. Trim(50) would need to free 100 but finds only 90 unreferenced,
    // so 60 remain. Targets at or above 150 free nothing.
    const struct { unsigned target, count; } cases[] = {{100, 100}, {50, 60}, {200, 150}, {150, 150}};
    for (const auto& c : cases) {
        GmCtlTextureCache* cache = GmCtlTextureCache::Create(&s_ops);
        // A preload caches a texture without counting a reference, which leaves that record free
        // to be trimmed.
        for (uint32_t id = 1; id <= 150; ++id)
            referenced(id) ? cache->AddReference(id) : cache->Preload(id);
        cache->Trim(c.target);
        EXPECT_EQ(cache->Count(), c.count) << "Trim(" << c.target << ")";
        // Unreferenced records go from the head: those kept are the newest ones.
        const unsigned freed = 150 - c.count;
        unsigned unreferencedSeen = 0;
        for (uint32_t id = 1; id <= 150; ++id) {
            // The counter moves only for unreferenced ids, since && stops early for the others.
            // With 50 freed, the fiftieth unreferenced id is 83, so 84 is the first of them still
            // held.
            const bool oldUnreferenced = !referenced(id) && ++unreferencedSeen <= freed;
            EXPECT_EQ(cache->Holds(id), !oldUnreferenced) << "Trim(" << c.target << ") id " << id;
        }
        // Destroy asserts that no record is referenced, so the remaining references are given back
        // first.
        for (uint32_t id = 1; id <= 150; ++id)
            if (referenced(id))
                cache->Release(id);
        cache->Destroy();
    }
}

TEST_F(GmCtlTextureCacheTest, ATextureTrimmedAwayIsLoadedAgainByTheNextReference) {
    m_cache->AddReference(7);
    m_cache->Release(7);
    m_cache->AddReference(7);
    m_cache->Release(7);
    EXPECT_EQ(Loads(7), 1u) << "kept while cached";
    // A target of 0 empties the cache here because the only record has no references left.
    m_cache->Trim(0);
    EXPECT_FALSE(m_cache->Holds(7));
    HGrTexture texture = nullptr;
    m_cache->AddReference(7, &texture);
    EXPECT_EQ(Loads(7), 2u);
    EXPECT_NE(texture, nullptr);
    // The handle passed out belongs to the caller. Releasing the reference does not close it, so
    // both steps are needed.
    s_ops.close(texture);
    m_cache->Release(7);
}

TEST_F(GmCtlTextureCacheTest, AUseMakesARecordTheMostRecent) {
    for (uint32_t id : {1u, 2u, 3u, 4u})
        m_cache->Preload(id);
    // Using 1 turns the order 1, 2, 3, 4 into 2, 3, 4, 1, and the preload of 2 then gives 3, 4, 1,
    // 2. Trim(2) takes 3 and 4 from the front.
    m_cache->AddReference(1);
    HGrTexture texture = nullptr;
    m_cache->Get(1, &texture);
    s_ops.close(texture);
    m_cache->Release(1);
    m_cache->Preload(2);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{3, 4, 1, 2}));
    m_cache->Trim(2);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Loads(2), 1u) << "a preload of a cached texture loads nothing";
}

TEST_F(GmCtlTextureCacheTest, ReferencesCountUpAndDownAndHandlesAreTheCallers) {
    HGrTexture a = nullptr, b = nullptr;
    m_cache->AddReference(9, &a);
    // Without an output pointer a reference is counted but no handle is handed out, so the count
    // is 2 here while the open handles come from the first call and from Get.
    m_cache->AddReference(9);
    m_cache->Get(9, &b);
    EXPECT_EQ(m_cache->ReferenceCount(9), 2u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(m_rec.open[(uintptr_t)a], 3) << "the cache's own and two handed out";
    s_ops.close(a);
    s_ops.close(b);
    m_cache->Release(9);
    m_cache->Release(9);
    EXPECT_EQ(m_cache->ReferenceCount(9), 0u);
    EXPECT_TRUE(m_cache->Holds(9)) << "released textures stay cached";
}

TEST_F(GmCtlTextureCacheTest, WithAConversionTheLoadedTextureIsCopiedAndClosed) {
    const GmCtlTextureConversion conversion = {15, 64, 64};
    m_cache->SetConversion(&conversion);
    HGrTexture texture = nullptr;
    m_cache->AddReference(5, &texture);
    // The loaded file is texture 1 and the empty target texture 2. The copy has to come before the
    // close, and only texture 2 stays in the cache.
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{FileCall(5), "empty 15 64x64 48", "blt 1 to 2", "close 1"}));
    EXPECT_EQ((uintptr_t)texture, 2u) << "the converted texture";
    s_ops.close(texture);
    m_cache->Release(5);
    m_cache->SetConversion(nullptr);
    // The log is emptied so that the comparison sees the unconverted load alone.
    m_rec.calls.clear();
    m_cache->Preload(6);
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{FileCall(6)})) << "no conversion any more";
}

TEST_F(GmCtlTextureCacheTest, DestroyClosesEveryTexture) {
    for (uint32_t id = 1; id <= 20; ++id)
        m_cache->Preload(id);
    m_cache->Destroy();
    m_cache = nullptr;
    unsigned closes = 0;
    // Searching backwards from position 0 can match only at the start, so this counts the lines
    // that begin with the word.
    for (const std::string& call : m_rec.calls)
        closes += call.rfind("close ", 0) == 0;
    EXPECT_EQ(closes, 20u);
}

TEST_F(GmCtlTextureCacheTest, MisuseIsAnAssertion) {
    HGrTexture texture = nullptr;
    // Get needs a record first and then a reference to it: id 3 fails the first check while
    // unknown, and the second once it is merely preloaded.
    EXPECT_ASSERT_DEATH(m_cache->Get(3, &texture), "textureRecord");
    m_cache->Preload(3);
    EXPECT_ASSERT_DEATH(m_cache->Get(3, &texture), "textureRecord->GetReferenceCount()");
    EXPECT_ASSERT_DEATH(m_cache->Release(3), "m_referenceCount");
    // Releasing an id that was never cached trips the same assertion as releasing a cached one
    // with no references.
    EXPECT_ASSERT_DEATH(m_cache->Release(4), "m_referenceCount");
    m_cache->AddReference(3);
    EXPECT_ASSERT_DEATH(m_cache->Destroy(), "!imageRecord->GetReferenceCount()");
    // Giving the reference back lets TearDown destroy the cache without the assertion just tested.
    m_cache->Release(3);
}

} // namespace GmCtlTextureCacheTestLocal
