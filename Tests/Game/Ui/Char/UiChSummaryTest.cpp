// The character summary: what each length of summary data gives, the codec's failures
// (the summary keeps its defaults), lengths beyond the record's 64-byte field (never
// read), items the screens could not draw (dropped and logged), packing back to the
// codec's blob, and bringing a summary up to date from the game's live values.
#include "Game/Ui/Char/UiChar.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Game/Mission/CharSummary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace UiChSummaryTestLocal {

namespace {

// Shared by the whole suite: ChsSink appends to it while it is registered, and SetUp empties it,
// so lines from one test are not seen by the next.
std::vector<std::string> s_chsLog;
// Keeps the low byte of each UTF-16 unit, which is enough because the tests search the lines for
// ASCII words only.
void ChsSink(int, const char16_t* text) {
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow.push_back((char)*p);
    s_chsLog.push_back(narrow);
}

// A summary: a record and the codec's blob of it.
struct Canned {
    std::vector<uint8_t> blob;
    uint32_t record[CHAR_SUMMARY_WORDS] = {};
};
// Fills the record word by word, then has the codec pack it, so record and blob describe the same
// summary. The items go into three parallel runs of words (ids, colours, extras) at the same
// index. They are written unfiltered, zero ids and colours included, which is how m_holes gets
// entries that parsing must drop.
Canned MakeCanned(uint8_t seed, std::vector<UiChSummaryItem> items) {
    Canned c;
    uint32_t* r = c.record;
    // The tests expect profession 3 back from this word, and the 8-byte summary carries the same
    // value as little-endian bytes 41 00 30 00.
    r[CHAR_SUMMARY_WORD_APPEARANCE] = 0x00300041;
    r[CHAR_SUMMARY_WORD_CHAPTER] = 2;
    for (unsigned i = 0; i < 4; ++i)
        r[CHAR_SUMMARY_WORD_LOCATION + i] = 10 + i;
    r[CHAR_SUMMARY_WORD_ITEM_COUNT] = (uint32_t)items.size();
    for (unsigned i = 0; i < items.size(); ++i) {
        r[CHAR_SUMMARY_WORD_ITEM_IDS + i] = items[i].compositeId;
        r[CHAR_SUMMARY_WORD_ITEM_COLORS + i] = items[i].color;
        r[CHAR_SUMMARY_WORD_ITEM_EXTRAS + i] = items[i].extra;
    }
    r[CHAR_SUMMARY_WORD_LEVEL] = 17;
    r[CHAR_SUMMARY_WORD_MAP] = 248;
    r[CHAR_SUMMARY_WORD_LOCATION_CODE] = 0x61626364;
    r[CHAR_SUMMARY_WORD_PVP] = 1;
    r[CHAR_SUMMARY_WORD_SECONDARY] = 4;
    r[CHAR_SUMMARY_WORD_DISPLAY] = 1;
    TArray<uint8_t> blob;
    CharSummaryPack(r, &blob);
    c.blob.assign(blob.begin(), blob.end());
    return c;
}

class UiChSummaryTest : public ::testing::Test {
protected:
    // The sink is added before the two records are packed, so s_chsLog can also hold lines logged
    // while packing.
    void SetUp() override {
        s_chsLog.clear();
        LogAddSink(ChsSink);
        m_full = MakeCanned(0, {{101, 9, 1}, {102, 2, 0}, {103, 4, 7}});
        m_holes = MakeCanned(50, {{201, 9, 0}, {0, 3, 0}, {203, 0, 0}, {204, 5, 2}});
    }
    void TearDown() override { LogRemoveSink(ChsSink); }
    // Flattens the items to id, colour, extra triples, so one vector comparison checks count,
    // order and values together. Three items give nine numbers.
    static std::vector<uint32_t> Items(const UiChSummary& s) {
        std::vector<uint32_t> out;
        for (const UiChSummaryItem& item : s.items) {
            out.push_back(item.compositeId);
            out.push_back(item.color);
            out.push_back(item.extra);
        }
        return out;
    }
    // Puts other values into a summary before a parse. Without this, a failed parse that touched
    // nothing would look the same as one that restored the defaults.
    static void Disturb(UiChSummary* s) {
        s->appearance = 0x77;
        s->chapter = 4;
        s->location[2] = 9;
        s->level = 3;
        s->mapId = 12;
        s->locationCode = 5;
        s->secondary = 2;
    }
    // Looks at the same seven fields that Disturb overwrites; items, pvp and display are not
    // checked here.
    static void ExpectDefaults(const UiChSummary& s, const std::string& what) {
        EXPECT_EQ(s.appearance, 0u) << what;
        EXPECT_EQ(s.chapter, 1u) << what;
        EXPECT_FALSE(UiChSummaryHasLocation(&s)) << what;
        EXPECT_EQ(s.level, 0u) << what;
        EXPECT_EQ(s.mapId, 0u) << what;
        EXPECT_EQ(s.locationCode, UI_CH_LOCATION_CODE) << what;
        EXPECT_EQ(s.secondary, 0u) << what;
    }
    Canned m_full, m_holes;
};

TEST_F(UiChSummaryTest, EachKindOfSummaryDataGivesItsFields) {
    // The first four bytes are the little-endian word 0x00300041. The 0xEE bytes after them must
    // not show up in any checked field.
    const uint8_t eight[8] = {0x41, 0x00, 0x30, 0x00, 0xEE, 0xEE, 0xEE, 0xEE};
    const uint8_t zero[1] = {0};
    // The 36 bytes not listed are zero.
    const uint8_t unknown[40] = {7, 0, 1, 2}; // a version the codec does not know
    struct Case {
        const char* what;
        uint32_t length;
        const uint8_t* data;
        // Separates fields left alone from fields reset. After the single zero byte the disturbed
        // chapter 4, level 3 and map 12 are still there, so only the appearance was written; after
        // a refused blob they are back to 1, 0 and 0.
        bool disturbed; // the summary held other values before
        bool ok;
        uint32_t appearance, chapter, level, mapId;
    } cases[] = {
        {"8 bytes: the appearance only", 8, eight, false, true, 0x00300041, 1, 0, 0},
        {"one zero byte: appearance 0", 1, zero, true, true, 0, 4, 3, 12},
        {"a codec blob", (uint32_t)m_full.blob.size(), m_full.blob.data(), true, true, 0x00300041, 2, 17, 248},
        {"a blob the codec refuses", sizeof(unknown), unknown, true, false, 0, 1, 0, 0},
        {"one nonzero byte goes to the codec, which refuses it", 1, eight, true, false, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        UiChSummary s;
        if (c.disturbed)
            Disturb(&s);
        // Starts at a value that is neither result, so both the 0 of a success and the 1 of a
        // failure must have been written by the parse.
        uint32_t error = 7;
        EXPECT_EQ(UiChSummaryParse(&s, c.length, c.data, &error), c.ok) << c.what;
        EXPECT_EQ(error, c.ok ? 0u : 1u) << c.what;
        EXPECT_EQ(s.appearance, c.appearance) << c.what;
        EXPECT_EQ(s.chapter, c.chapter) << c.what;
        EXPECT_EQ(s.level, c.level) << c.what;
        EXPECT_EQ(s.mapId, c.mapId) << c.what;
        if (!c.ok)
            ExpectDefaults(s, c.what);
    }

    UiChSummary s;
    // A null error pointer is accepted when the caller does not need the code.
    ASSERT_TRUE(UiChSummaryParse(&s, (uint32_t)m_full.blob.size(), m_full.blob.data(), nullptr));
    EXPECT_EQ(Items(s), (std::vector<uint32_t>{101, 9, 1, 102, 2, 0, 103, 4, 7}));
    EXPECT_EQ(std::vector<uint32_t>(s.location, s.location + 4), (std::vector<uint32_t>{10, 11, 12, 13}));
    EXPECT_EQ(s.locationCode, 0x61626364u);
    EXPECT_EQ(s.pvp, 1u);
    EXPECT_EQ(s.secondary, 4u);
    EXPECT_EQ(s.display, 1u);
    EXPECT_EQ(UiChSummaryGetProfession(&s), 3u);
    EXPECT_TRUE(UiChSummaryHasLocation(&s));
    // Index 3 is one past the three items and must give an empty item instead of reading beyond
    // the list.
    const UiChSummaryItem second = UiChSummaryGetItem(&s, 1), past = UiChSummaryGetItem(&s, 3);
    EXPECT_EQ(second.compositeId, 102u);
    EXPECT_EQ(past.compositeId + past.color + past.extra, 0u);
}

TEST_F(UiChSummaryTest, ALengthBeyondTheSummaryFieldFailsWithoutReading) {
    // The record's summary field: exactly 64 bytes, so a read past it is a fault.
    std::unique_ptr<uint8_t[]> field(new uint8_t[UI_CH_SUMMARY_MAX_BYTES]);
    // The blob comes first and filler follows it, so the full-length parse below also shows that
    // bytes after the codec's data do no harm.
    for (unsigned i = 0; i < UI_CH_SUMMARY_MAX_BYTES; ++i)
        field[i] = i < m_full.blob.size() ? m_full.blob[i] : (uint8_t)i;
    UiChSummary s;
    ASSERT_TRUE(UiChSummaryParse(&s, UI_CH_SUMMARY_MAX_BYTES, field.get(), nullptr)) << "the whole field is read";
    // 65 is the first length over the limit, and 0xFFFFFFFF would turn into -1 and pass an upper
    // bound check made on a signed number.
    for (uint32_t length : {65u, 200u, 0xFFFFFFFFu}) {
        // Needed in each round, because the previous failure left the defaults behind and they
        // would satisfy the next check by themselves.
        Disturb(&s);
        uint32_t error = 0;
        EXPECT_FALSE(UiChSummaryParse(&s, length, field.get(), &error)) << length;
        EXPECT_EQ(error, 1u);
        ExpectDefaults(s, std::to_string(length));
    }
}

TEST_F(UiChSummaryTest, ItemsWithoutACompositeOrAColourAreDroppedAndLogged) {
    UiChSummary s;
    ASSERT_TRUE(UiChSummaryParse(&s, (uint32_t)m_holes.blob.size(), m_holes.blob.data(), nullptr));
    // Of the four packed items, index 1 has no composite and index 2 has colour 0. The first and
    // last survive and close up without a gap.
    EXPECT_EQ(Items(s), (std::vector<uint32_t>{201, 9, 0, 204, 5, 2}));
    std::vector<std::string> lines;
    // Other code may log through the same sink, so only the summary's own lines are counted.
    for (const std::string& line : s_chsLog)
        if (line.find("UiChSummary") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    // The logged number is the item's place in the packed data, not its place in the shortened
    // list.
    EXPECT_NE(lines[0].find("item 1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("item 2"), std::string::npos) << lines[1];
}

TEST_F(UiChSummaryTest, PackingAnUnpackedSummaryGivesTheCodecsBlob) {
    UiChSummary s;
    ASSERT_TRUE(UiChSummaryParse(&s, (uint32_t)m_full.blob.size(), m_full.blob.data(), nullptr));
    TArray<uint8_t> blob;
    UiChSummaryPack(&s, &blob);
    EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.end()), m_full.blob);
    // A changed level must come back after a second round trip, which shows that packing reads the
    // fields as they are now.
    s.level = 18;
    ArrayClear(&blob);
    UiChSummaryPack(&s, &blob);
    UiChSummary again;
    ASSERT_TRUE(UiChSummaryParse(&again, blob.Count(), blob.Data(), nullptr));
    EXPECT_EQ(again.level, 18u);
    EXPECT_EQ(Items(again), Items(s));
}

// Map 30 keeps a character's stored location (flag 0x400), every other map does not.
constexpr uint32_t kChsKeeps = 30, kChsTakes = 31;
// Both answers share 0x10, so 0x400 is the only flag that differs. It answers for every id, even
// one past the table.
bool ChsMapRows(uint32_t mapId, UiChMapRow* row) {
    row->flags = mapId == kChsKeeps ? 0x400 | 0x10 : 0x10;
    row->name = 1000 + mapId;
    return true;
}

TEST_F(UiChSummaryTest, UpdateFromLiveDataTakesTheLocationOnlyWhereTheMapAllowsAndReportsChanges) {
    // The source outlives this test unless it is removed, hence the null at the end.
    UiChSetMapRowSource(ChsMapRows);
    const uint32_t keeps = kChsKeeps, takes = kChsTakes;
    const UiChSummaryItem items[3] = {{101, 9, 1}, {102, 2, 0}, {103, 4, 7}};
    // The same three items with the last two swapped, so order is the only difference.
    const UiChSummaryItem reordered[3] = {{101, 9, 1}, {103, 4, 7}, {102, 2, 0}};
    UiChSummary base;
    ASSERT_TRUE(UiChSummaryParse(&base, (uint32_t)m_full.blob.size(), m_full.blob.data(), nullptr));
    // Copies the compared values from the parsed summary and changes only the location (40 to 43),
    // the map and the item list. A reported change can then come only from those.
    auto live = [&](uint32_t mapId, const UiChSummaryItem* list) {
        UiChLiveData l = {};
        l.pvp = base.pvp;
        l.appearance = base.appearance;
        l.chapter = base.chapter;
        l.level = base.level;
        l.locationCode = base.locationCode;
        l.display = base.display;
        for (unsigned i = 0; i < 4; ++i)
            l.location[i] = 40 + i;
        l.mapId = mapId;
        l.items = list;
        l.itemCount = 3;
        return l;
    };
    struct Case {
        const char* what;
        uint32_t mapId;
        bool ask;
        const UiChSummaryItem* items;
        bool changed;
        bool locationTaken;
    } cases[] = {
        {"same values, location not asked", takes, false, items, false, false},
        {"a map flagged 0x400 keeps the old location", keeps, true, items, false, false},
        {"a map without the flag gives its location", takes, true, items, true, true},
        {"a map id past the table gives its location", UI_CH_MAPS + 3, true, items, true, true},
        {"one item moved", takes, false, reordered, true, false},
    };
    for (const Case& c : cases) {
        UiChSummary s;
        ASSERT_TRUE(UiChSummaryParse(&s, (uint32_t)m_full.blob.size(), m_full.blob.data(), nullptr));
        const UiChLiveData l = live(c.mapId, c.items);
        EXPECT_EQ(UiChSummaryUpdateFromLive(&s, &l, c.ask), c.changed) << c.what;
        // 248 and 10 are the map and first location word that MakeCanned stored, so seeing them
        // means the old location was kept whole.
        EXPECT_EQ(s.mapId, c.locationTaken ? c.mapId : 248u) << c.what;
        EXPECT_EQ(s.location[0], c.locationTaken ? 40u : 10u) << c.what;
        EXPECT_EQ(s.items[1].compositeId, c.items[1].compositeId) << c.what;
        // The first update must have stored what it reported, or the same live data would count as
        // a change again.
        EXPECT_FALSE(UiChSummaryUpdateFromLive(&s, &l, c.ask)) << c.what << ": a second time changes nothing";
    }
    UiChSetMapRowSource(nullptr);
}

} // namespace

} // namespace UiChSummaryTestLocal
