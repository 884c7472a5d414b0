// Dependency lists: loading with its error codes, sorting (order, repeats, missing
// records, cycles, deep shared dependencies) and parsing without storing.
#include "Net/FileCli/FileCli.h"
#include "Tests/Fixtures/FileListWriter.h"
#include "Tests/Net/FileCli/FcTestLog.h"
#include "Tests/Support/TestSupport.h"

#include <map>

namespace FcDepTestLocal {

namespace {

// The ids lie far enough apart that Rec's file id, base + 1, can't equal another base id here:
// 0x101 belongs to A alone. They also stay clear of the low ids, such as 3 and 10, that the load
// leaves out.
constexpr uint32_t A = 0x100, B = 0x200, C = 0x300, D = 0x400;

// The dependency table is reached without a handle, so it outlives a test; clearing it before and
// after keeps one test's records out of the next. Tests fill it through Load or FcDepLoad, and
// Sort then reads it.
class FcDepTest : public ::testing::Test {
protected:
    void SetUp() override { FcDepClear(); }
    void TearDown() override {
        FcDepSortSetFree(m_set);
        FcDepClear();
    }
    // File id of a base id in these tests: base + 1.
    static FileListRecord Rec(uint32_t base, std::vector<uint32_t> deps = {}) { return {base + 1, base, deps}; }
    // ASSERT_EQ returns from this helper alone, so after a failed load the calling test still goes
    // on to its own checks.
    void Load(const std::vector<FileListRecord>& records) {
        const std::vector<uint8_t> list = FileListBytes(records);
        ASSERT_EQ(FcDepLoad((uint32_t)list.size(), list.data()), FCDEP_OK);
    }
    // Passes the wanted base ids with file id 0 and returns the base ids in sorted order.
    // FcDepSort rewrites the vector in place: it fills in file ids, adds dependencies and drops
    // what it can't find, so the result may be longer or shorter than the request.
    std::vector<uint32_t> Sort(const std::vector<uint32_t>& bases, bool noDeps = false) {
        std::vector<FcDepPair> pairs;
        for (uint32_t base : bases)
            pairs.push_back({0, base});
        FcDepSort(&pairs, &m_set, noDeps);
        std::vector<uint32_t> out;
        for (const FcDepPair& pair : pairs) {
            EXPECT_EQ(pair.fileId, FcDepFind(pair.baseId));
            out.push_back(pair.baseId);
        }
        return out;
    }
    // Kept across the Sort calls of one test, which is what lets SortSetIsReusedEmpty see marks
    // left by an earlier sort. It is still null at TearDown in a test that doesn't sort.
    FcDepSortSet* m_set = nullptr;
    FcTestLog m_log;
};

struct LoadCase {
    const char* name;
    std::vector<uint8_t> list;
    uint32_t code;
    std::vector<uint32_t> loaded; // base ids in the table afterwards
};

TEST_F(FcDepTest, LoadCodesAndWhatStays) {
    const std::vector<uint8_t> one = FileListBytes({{0x11, A, {B}}});
    // Twelve bytes are three words: the leading 0, file id 0x11 and base id A, with the
    // dependencies and the closing 0 cut off.
    const std::vector<uint8_t> cutAfterBase(one.begin(), one.begin() + 12);
    const std::vector<uint8_t> sixAfterFirst(one.begin(), one.begin() + 10);
    // A list is a 0 word, then for each record its file id, base id, dependencies and a closing 0.
    // Code 1 is for lengths that aren't whole words, here 2 and 10 bytes. An error ends the load
    // but keeps the records completed before it: in 0, 0x11, A, 0, 0x22, B, C the second record
    // has no closing 0, so the code is 5 and A stays.
    const std::vector<LoadCase> cases = {
        {"four zero bytes", FileListWords({0}), 0, {}},
        {"ends right after a record", one, 0, {A}},
        {"ends after a base id", cutAfterBase, 5, {}},
        {"six bytes after the first word", sixAfterFirst, 1, {}},
        {"two bytes only", {0, 0}, 1, {}},
        {"first word 1", FileListWords({1, 0x11, A, 0}), 2, {}},
        {"file id 0", FileListWords({0, 0x11, A, 0, 0, B, 0}), 3, {A}},
        {"base id 0", FileListWords({0, 0x11, A, 0, 0x22, 0, 0}), 4, {A}},
        {"file id with bit 31", FileListWords({0, 0x80000011, A, 0}), 3, {}},
        {"base id with bit 31", FileListWords({0, 0x11, 0x80000000 | A, 0}), 4, {}},
        {"record before an unended one stays", FileListWords({0, 0x11, A, 0, 0x22, B, C}), 5, {A}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, A from an earlier case would still be in the table and spoil the
        // comparison with c.loaded.
        FcDepClear();
        EXPECT_EQ(FcDepLoad((uint32_t)c.list.size(), c.list.data()), c.code);
        std::vector<FcDepPair> all;
        FcDepGetAll(&all);
        std::vector<uint32_t> bases;
        for (const FcDepPair& pair : all)
            bases.push_back(pair.baseId);
        EXPECT_EQ(bases, c.loaded);

        std::vector<FcDepPair> parsed;
        EXPECT_EQ(FcDepParsePairs((uint32_t)c.list.size(), c.list.data(), &parsed), c.code);
        // On an error the parse also hands back the records that came before it, as many as the
        // load keeps.
        EXPECT_EQ(parsed.size(), c.loaded.size());
    }
    EXPECT_GT(m_log.Count("FcDep2"), 0u);
}

TEST_F(FcDepTest, DuplicateBaseIdIsLoggedAndTheFirstAnswers) {
    const std::vector<uint8_t> list = FileListBytes({{0x11, A, {}}, {0x99, A, {B}}, {0x22, B, {}}});
    EXPECT_EQ(FcDepLoad((uint32_t)list.size(), list.data()), FCDEP_OK);
    EXPECT_EQ(FcDepFind(A), 0x11u);
    EXPECT_EQ(FcDepFind(B), 0x22u);
    EXPECT_EQ(m_log.Count("!s_fileDeps.Find"), 1u);
    // Had the second record's dependency on B been merged into A, the sort would give two pairs, B
    // and A.
    std::vector<FcDepPair> pairs = {{0, A}};
    FcDepSort(&pairs, &m_set, false);
    ASSERT_EQ(pairs.size(), 1u); // the repeat's dependency is not the first record's
    EXPECT_EQ(pairs[0].fileId, 0x11u);
}

// The ids the client writes for itself are never content: records naming them are left
// out, by the table and by the parse a prune relies on, and a dependency on one is missing.
TEST_F(FcDepTest, RecordsNamingTheClientsOwnIdsAreLeftOut) {
    // One own id, as file id or as base id, is enough to drop a record: 2 is the file id in B's
    // record, so B is unknown afterwards. The record 10, 10 names two but is logged once, which
    // makes four lines.
    const std::vector<uint8_t> list =
        FileListBytes({{0x11, 1, {}}, {2, B, {}}, {0x13, 3, {}}, {10, 10, {}}, {0x14, A, {3, B, C}}, {0x15, C, {}}});
    EXPECT_EQ(FcDepLoad((uint32_t)list.size(), list.data()), FCDEP_OK);
    for (uint32_t base : {1u, 2u, 3u, 10u, B})
        EXPECT_EQ(FcDepFind(base), 0u) << base;
    EXPECT_EQ(FcDepFind(A), 0x14u);
    EXPECT_EQ(m_log.Count("names an id the client keeps for itself"), 4u);
    // 1 and 3 have no record and drop out. Of A's dependencies 3 and B are missing, so C alone
    // comes before it.
    EXPECT_EQ(Sort({1, A, 3}), (std::vector<uint32_t>{C, A}));
    std::vector<FcDepPair> parsed;
    EXPECT_EQ(FcDepParsePairs((uint32_t)list.size(), list.data(), &parsed), FCDEP_OK);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].baseId, A);
    EXPECT_EQ(parsed[1].baseId, C);
}

TEST_F(FcDepTest, SortOrders) {
    Load({Rec(A, {B}), Rec(B, {C}), Rec(C)});
    EXPECT_EQ(Sort({A}), (std::vector<uint32_t>{C, B, A}));
    // C is placed while A's dependencies are walked, so asking for it as well adds no second
    // entry.
    EXPECT_EQ(Sort({A, C}), (std::vector<uint32_t>{C, B, A}));
    // With noDeps the request keeps its order, although A depends on B.
    EXPECT_EQ(Sort({A, B}, true), (std::vector<uint32_t>{A, B}));
    EXPECT_EQ(Sort({0x999, A, 0x998}), (std::vector<uint32_t>{C, B, A})); // unknown bases drop out
}

TEST_F(FcDepTest, SharedDependencyComesOnceInTheWalksOrder) {
    Load({Rec(A, {B, C}), Rec(B, {D}), Rec(C, {D}), Rec(D)});
    // The dependency listed last is walked first: C brings D ahead of itself, then B finds D
    // already placed. Walking in list order would give D, B, C, A.
    EXPECT_EQ(Sort({A}), (std::vector<uint32_t>{D, C, B, A}));
}

TEST_F(FcDepTest, MissingDependencyIsLoggedAndLeftOut) {
    Load({Rec(A, {0x777, B}), Rec(B)});
    EXPECT_EQ(Sort({A}), (std::vector<uint32_t>{B, A}));
    // The line gives the missing base id, then the file id and base id of the record that names
    // it; 0x101 is A + 1 from Rec.
    EXPECT_EQ(m_log.Count("FcDep (0x777, 0x101:0x100)"), 1u);
}

TEST_F(FcDepTest, CycleEndsWithEachRecordOnce) {
    Load({Rec(A, {B}), Rec(B, {A})});
    // B's dependency on A leads back to a record still being walked, so it is skipped: B is placed
    // first, then A.
    EXPECT_EQ(Sort({A}), (std::vector<uint32_t>{B, A}));
    EXPECT_EQ(m_log.Count("cycle"), 1u);
    // The shortest cycle, a record that names itself.
    Load({Rec(C, {C})});
    EXPECT_EQ(Sort({C}), (std::vector<uint32_t>{C}));
}

TEST_F(FcDepTest, DeepSharedLevelsEndDependenciesFirst) {
    // Two records per level, each naming both records of the next level: a walk that
    // expanded a record each time it is named would take 2^40 steps.
    constexpr uint32_t LEVELS = 40;
    std::vector<FileListRecord> records;
    for (uint32_t level = 0; level < LEVELS; ++level)
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t base = 0x1000 + 2 * level + k;
            std::vector<uint32_t> deps;
            if (level + 1 < LEVELS)
                deps = {0x1000 + 2 * (level + 1), 0x1000 + 2 * (level + 1) + 1};
            // The base ids are consecutive, so Rec's base + 1 would be the neighbour's base id;
            // the larger offset keeps the two ranges apart.
            records.push_back({base + 0x10000, base, deps});
        }
    Load(records);
    const std::vector<uint32_t> order = Sort({0x1000, 0x1001});
    // Must hold before the order check below, because at[] would quietly give position 0 for a
    // base id that is absent.
    ASSERT_EQ(order.size(), 2 * LEVELS);
    std::map<uint32_t, size_t> at;
    for (size_t k = 0; k < order.size(); ++k)
        EXPECT_TRUE(at.emplace(order[k], k).second) << "repeated " << order[k];
    for (const FileListRecord& rec : records)
        for (uint32_t dep : rec.deps)
            EXPECT_LT(at[dep], at[rec.baseId]);
}

TEST_F(FcDepTest, SortSetIsReusedEmpty) {
    Load({Rec(A, {B}), Rec(B)});
    EXPECT_EQ(Sort({A}), (std::vector<uint32_t>{B, A}));
    // B was already placed by the sort before; if the set kept that mark, this result would be
    // empty.
    EXPECT_EQ(Sort({B}), (std::vector<uint32_t>{B}));
}

} // namespace

} // namespace FcDepTestLocal
