// The party search at its handlers and requests: message sequences with the UI messages
// they raise and the request sets they leave, the entry table's growth and walk, the
// entry's fields in their order, the reset, and which requests go out.
#include "Tests/Game/Party/PartyCliTestSupport.h"

#include <gtest/gtest.h>

namespace PartySearchTestLocal {

using namespace PartyCliTestSupportLocal;

// Message 476's host record.
struct SearchEntryRecord {
    // A and B follow C to F in the record, while the entry check below lists them right after the
    // id. The order of these members is the message layout, so moving one shifts what the handler
    // reads.
    uint32_t id, entry, c, d, e, f, a, b;
    char16_t text[32];
    char16_t name[20];
    uint32_t g, h, i, j;
};

// SearchRecorder filters by the range from ADDED to ASKING instead of by this list. An id added
// here with a number outside that range would be subscribed to but passed on unrecorded.
constexpr uint32_t kSearchIds[] = {UI_MSG_PARTY_SEARCH_ADDED,   UI_MSG_PARTY_SEARCH_OWN,   UI_MSG_PARTY_SEARCH_REMOVED,
                                   UI_MSG_PARTY_SEARCH_CHANGED, UI_MSG_PARTY_SEARCH_ASKED, UI_MSG_PARTY_SEARCH_CLEARED,
                                   UI_MSG_PARTY_SEARCH_ASKING};

// The search's UI messages as {id, words}: an entry pointer is recorded as its entry's id.
int32_t SearchRecorder(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Without a list to record into, or for a message outside the search's range, the default
    // procedure answers, so the recorder can stay subscribed between recordings.
    if (hdr->msgId < UI_MSG_PARTY_SEARCH_ADDED || hdr->msgId > UI_MSG_PARTY_SEARCH_ASKING || !s_seen)
        return FrameDefProc(hdr, msg, result);
    // The third member stays empty here, which is why the expected values below end in {}.
    UiSeen seen = {hdr->msgId, {}, {}};
    if (hdr->msgId == UI_MSG_PARTY_SEARCH_ADDED) {
        // The payload is a pointer to the entry pointer, hence two dereferences. The id is read at
        // once, because the entry may be gone by the time the test compares.
        seen.words = {(*(const PartySearchEntry* const*)msg)->id};
    } else if (hdr->msgId == UI_MSG_PARTY_SEARCH_CHANGED) {
        // A change carries the entry together with a mask, and both are recorded, so a row can
        // tell a change of A from a change of B.
        const PartySearchUiChange* change = (const PartySearchUiChange*)msg;
        seen.words = {change->entry->id, change->mask};
    } else {
        // The other search messages carry a bare id. That also suits a removal, where the entry
        // need not exist: the row for entry 7 expects one.
        seen.words = {*(const uint32_t*)msg};
    }
    s_seen->push_back(seen);
    return 0;
}

class PartySearchTest : public PartyCliTest {
protected:
    // An ASSERT that fails in the base SetUp only leaves that function, so the fatal state is
    // tested here before a frame is created on top of a half-built fixture.
    void SetUp() override {
        PartyCliTest::SetUp();
        if (HasFatalFailure())
            return;
        const uint32_t frame = FrameCreate(0, 0, 0, SearchRecorder, nullptr, nullptr);
        for (uint32_t id : kSearchIds)
            FrameSubscribe(frame, id);
    }
    // A fresh context: the reset keeps the own id and the request sets.
    static void Fresh() {
        PartyCliContextDestroy(PropContextGetSlot(PROP_SLOT_PARTY));
        PropContextSetSlot(PROP_SLOT_PARTY, PartyCliContextCreate());
    }
    // Message 476 for an entry: values A and B as given, the others from the id.
    static void Advertise(uint32_t entry, uint32_t a = 1, uint32_t b = 2) {
        // The values are all different (C is 100 + entry, so 170 for entry 70), so two swapped
        // fields show up in the comparison. A and B are parameters because message 480 is tested
        // against them.
        SearchEntryRecord r = {476, entry, 100 + entry, 3, 4, 5, a, b, {}, {}, 6, 7, 8, 0x12345678};
        StrCopy(r.text, u"Looking for more", 32);
        StrCopy(r.name, u"Wren", 20);
        DeliverRecord(&r);
    }
    // Turns a request set into a list by asking for each id from 0 to 299. The result is ascending
    // whatever the order of the messages, and an id of 300 or more would go unnoticed.
    static std::vector<uint32_t> Bits(int (*test)(uint32_t)) {
        std::vector<uint32_t> ids;
        for (uint32_t id = 0; id < 300; ++id)
            if (test(id))
                ids.push_back(id);
        return ids;
    }
};

// Each row starts with the same three entries and own entry 1, plays its messages and then
// compares four results: the UI messages in order, both request sets and the entries that are
// left.
TEST_F(PartySearchTest, MessageSequencesRaiseTheirUiMessagesAndKeepTheRequestSets) {
    struct Step {
        uint32_t id;
        std::vector<uint32_t> words; // 476: {entry, a, b}
    };
    // seen is compared in the order of arrival, whereas sent, received and held are in ascending
    // id order, since they come from walks over the ids.
    struct Row {
        const char* name;
        std::vector<Step> steps; // after entries 1, 2 and 3 and own entry 1
        std::vector<UiSeen> seen;
        std::vector<uint32_t> sent, received;
        std::vector<uint32_t> held; // the entries left
    };
    using V = std::vector<uint32_t>;
    // In 474 and 475 the first word is the asking entry and the second the one asked. With own
    // entry 1, {1, 2} puts 2 into the sent set and {3, 1} puts 3 into the received set. The second
    // word of CHANGED is a mask: 0 for a replaced entry, 1 for 479, 2 for B and 4 for A. Entries
    // start with A 1 and B 2, so 480 with {2, 5, 6} changes both and gives 4 + 2 = 6, and 480 with
    // {2, 1, 2} raises nothing.
    const Row rows[] = {
        {"474 from the own entry", {{474, {1, 2}}}, {{UI_MSG_PARTY_SEARCH_ASKING, {2}, {}}}, {2}, {}, {1, 2, 3}},
        {"474 to the own entry", {{474, {3, 1}}}, {{UI_MSG_PARTY_SEARCH_ASKED, {3}, {}}}, {}, {3}, {1, 2, 3}},
        {"475 ends both",
         {{474, {1, 2}}, {474, {3, 1}}, {475, {1, 2}}, {475, {3, 1}}},
         {{UI_MSG_PARTY_SEARCH_ASKING, {2}, {}},
          {UI_MSG_PARTY_SEARCH_ASKED, {3}, {}},
          {UI_MSG_PARTY_SEARCH_CLEARED, {2}, {}},
          {UI_MSG_PARTY_SEARCH_CLEARED, {3}, {}}},
         {},
         {},
         {1, 2, 3}},
        {"474 and 475 naming an unknown entry", {{474, {1, 9}}, {474, {9, 1}}, {474, {1, 2}}, {475, {1, 9}}},
         {{UI_MSG_PARTY_SEARCH_ASKING, {2}, {}}}, {2}, {}, {1, 2, 3}},
        {"474 between two others", {{474, {2, 3}}, {475, {2, 3}}}, {}, {}, {}, {1, 2, 3}},
        {"476 replaces an entry", {{476, {2, 1, 2}}}, {{UI_MSG_PARTY_SEARCH_CHANGED, {2, 0}, {}}}, {}, {}, {1, 2, 3}},
        {"477 empties both sets",
         {{474, {1, 2}}, {474, {3, 1}}, {477, {2}}},
         {{UI_MSG_PARTY_SEARCH_ASKING, {2}, {}}, {UI_MSG_PARTY_SEARCH_ASKED, {3}, {}}, {UI_MSG_PARTY_SEARCH_OWN, {2}, {}}},
         {},
         {},
         {1, 2, 3}},
        {"478 with a request sent",
         {{474, {1, 2}}, {478, {2}}},
         {{UI_MSG_PARTY_SEARCH_ASKING, {2}, {}}, {UI_MSG_PARTY_SEARCH_CLEARED, {2}, {}}, {UI_MSG_PARTY_SEARCH_REMOVED, {2}, {}}},
         {},
         {},
         {1, 3}},
        {"478 with a request received",
         {{474, {3, 1}}, {478, {3}}},
         {{UI_MSG_PARTY_SEARCH_ASKED, {3}, {}}, {UI_MSG_PARTY_SEARCH_CLEARED, {3}, {}}, {UI_MSG_PARTY_SEARCH_REMOVED, {3}, {}}},
         {},
         {},
         {1, 2}},
        {"478 without a request", {{478, {3}}}, {{UI_MSG_PARTY_SEARCH_REMOVED, {3}, {}}}, {}, {}, {1, 2}},
        {"478 for a missing entry frees nothing", {{478, {7}}}, {{UI_MSG_PARTY_SEARCH_REMOVED, {7}, {}}}, {}, {},
         {1, 2, 3}},
        {"479", {{479, {2, 9, 10}}}, {{UI_MSG_PARTY_SEARCH_CHANGED, {2, 1}, {}}}, {}, {}, {1, 2, 3}},
        {"479 and 480 for a missing entry", {{479, {8, 9, 10}}, {480, {8, 9, 10}}}, {}, {}, {}, {1, 2, 3}},
        {"480 unchanged", {{480, {2, 1, 2}}}, {}, {}, {}, {1, 2, 3}},
        {"480 A and B", {{480, {2, 5, 6}}}, {{UI_MSG_PARTY_SEARCH_CHANGED, {2, 6}, {}}}, {}, {}, {1, 2, 3}},
        {"480 A", {{480, {2, 5, 2}}}, {{UI_MSG_PARTY_SEARCH_CHANGED, {2, 4}, {}}}, {}, {}, {1, 2, 3}},
        {"480 B", {{480, {2, 1, 5}}}, {{UI_MSG_PARTY_SEARCH_CHANGED, {2, 2}, {}}}, {}, {}, {1, 2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new context is needed for each row, since request sets and the own id from the row
        // before would otherwise carry over.
        Fresh();
        for (uint32_t entry : {1u, 2u, 3u})
            Advertise(entry);
        Deliver(477, {1});
        // Advertising the entries and naming the own one raised messages of their own. They are
        // dropped here, so seen holds just what the steps cause.
        Seen().clear();
        g_logged.clear();
        for (const Step& step : row.steps) {
            // Message 476 needs its full record with both texts, so it goes through Advertise. The
            // other messages are their id followed by the words of the step.
            if (step.id == 476) {
                Advertise(step.words[0], step.words[1], step.words[2]);
                continue;
            }
            V record = {step.id};
            record.insert(record.end(), step.words.begin(), step.words.end());
            DeliverRecord(record.data());
        }
        EXPECT_EQ(Seen(), row.seen);
        EXPECT_EQ(Bits(PartyCliSearchIsRequestSent), row.sent);
        EXPECT_EQ(Bits(PartyCliSearchIsRequestReceived), row.received);
        V held;
        // The cursor starts at 0 and is moved on by the call itself; the null return ends the
        // loop.
        for (uint32_t cursor = 0; const PartySearchEntry* e = PartyCliSearchNext(&cursor);)
            held.push_back(e->id);
        EXPECT_EQ(held, row.held);
        // The log line must appear in the one row that removes the absent entry 7 and must be
        // missing in the others. The row is recognised by a part of its name, so renaming it
        // changes this check.
        EXPECT_EQ(Logged("SearchRemove (entry 7): party"), std::string(row.name).find("missing entry frees") != std::string::npos);
    }
}

// Starts with a high id in an empty table, then adds a lower and a higher one, so both growth and
// gaps are covered.
TEST_F(PartySearchTest, EntriesKeepTheirFieldsAndTheTableGrowsToTheirIds) {
    Advertise(70, 11, 12);
    ASSERT_EQ(Seen(), (std::vector<UiSeen>{{UI_MSG_PARTY_SEARCH_ADDED, {70}, {}}}));
    const PartySearchEntry* e = PartyCliSearchGet(70);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{e->id, e->valueA, e->valueB, e->valueC, e->valueD, e->valueE, e->valueF, e->valueG,
                                     e->valueH, e->valueI, e->valueJ}),
              (std::vector<uint32_t>{70, 11, 12, 170, 3, 4, 5, 6, 7, 8, 0x12345678}));
    EXPECT_EQ(std::u16string(e->text), u"Looking for more");
    EXPECT_EQ(std::u16string(e->name), u"Wren");
    // The table is indexed by id, so entry 70 needs the slots 0 to 70, which makes 71.
    EXPECT_EQ(Ctx().searchEntries.Count(), 71u);
    Advertise(3);
    Advertise(200);
    // The walk skips the free ids and moves its cursor past each entry.
    std::vector<std::pair<uint32_t, uint32_t>> walk;
    for (uint32_t cursor = 0; const PartySearchEntry* entry = PartyCliSearchNext(&cursor);)
        walk.push_back({entry->id, cursor});
    // The cursor holds the id after the returned entry: 3 leaves 4, and the next call searches on
    // from there to 70.
    EXPECT_EQ(walk, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 4}, {70, 71}, {200, 201}}));
    // Ids 0, 4, 69, 71 and 199 lie in gaps between the entries, 201 and 65535 beyond the last one.
    // Both kinds must give null.
    for (uint32_t id : {0u, 4u, 69u, 71u, 199u, 201u, 65535u})
        EXPECT_EQ(PartyCliSearchGet(id), nullptr) << id;
    // A cursor already past the last entry, 200, ends the walk at once, and so does a null cursor.
    uint32_t end = 201;
    EXPECT_EQ(PartyCliSearchNext(&end), nullptr);
    EXPECT_EQ(PartyCliSearchNext(nullptr), nullptr);
}

// Fills one request set in each direction before the reset: own entry 1 asks 40, and entry 2 asks
// 1.
TEST_F(PartySearchTest, TheResetFreesTheEntriesAndKeepsTheOwnIdAndTheSets) {
    for (uint32_t entry : {1u, 2u, 40u})
        Advertise(entry);
    Deliver(477, {1});
    Deliver(474, {1, 40});
    Deliver(474, {2, 1});
    PartyCliReset();
    // The entries go and the table shrinks to 0, but the sets still answer for ids 40 and 2, so
    // they do not depend on the entries existing.
    EXPECT_EQ(PartyCliSearchGet(1), nullptr);
    EXPECT_EQ(Ctx().searchEntries.Count(), 0u);
    EXPECT_EQ(PartyCliSearchGetOwnId(), 1u);
    EXPECT_TRUE(PartyCliSearchIsRequestSent(40));
    EXPECT_TRUE(PartyCliSearchIsRequestReceived(2));
    // The next server names the own entry again.
    Deliver(477, {5});
    // Naming an own entry empties both sets, which is what finally drops the requests the reset
    // kept.
    EXPECT_FALSE(PartyCliSearchIsRequestSent(40));
    EXPECT_FALSE(PartyCliSearchIsRequestReceived(2));
    EXPECT_EQ(Ctx().searchSent.Count() + Ctx().searchReceived.Count(), 0u) << "no words left";
}

TEST_F(PartySearchTest, RequestsGoOnlyForAdvertisedEntriesAndAnOwnEntry) {
    Deliver(457, {1}); // leader: request 169 goes
    // Makes the same four calls each time, after clearing the list. The ids come back in call
    // order: join 171, withdraw 172, value 173 and search entry 169, with the refused ones left
    // out.
    const auto requests = [] {
        s_partySent.clear();
        PartyCliSearchRequestJoin(4);
        PartyCliSearchWithdraw(4);
        PartyCliSearchSendValue(9);
        PartyCliSetSearchEntry(2, u"Ad", 4);
        return SentIds();
    };
    // Entry 4 is not advertised and there is no own entry, so three of the four calls send
    // nothing.
    EXPECT_EQ(requests(), (std::vector<uint32_t>{169}));
    // Word 18 of request 169 names the entry: 0 while entry 4 is not held, 4 once it has been
    // advertised.
    EXPECT_EQ(s_partySent[0].Word(2 + 16), 0u) << "no entry 4: sent as none";
    Advertise(4);
    // Join and withdraw now find entry 4. The value still does not go, as it needs an own entry,
    // which message 477 names below.
    EXPECT_EQ(requests(), (std::vector<uint32_t>{171, 172, 169}));
    EXPECT_EQ(s_partySent[0].Word(1), 4u);
    EXPECT_EQ(s_partySent[1].Word(1), 4u);
    EXPECT_EQ(s_partySent[2].Word(2 + 16), 4u);
    Deliver(477, {4});
    EXPECT_EQ(requests(), (std::vector<uint32_t>{171, 172, 173, 169}));
    EXPECT_EQ(s_partySent[2].Word(1), 9u);
    // Without a context nothing is sent and nothing is held.
    PartyCliContextDestroy(PropContextGetSlot(PROP_SLOT_PARTY));
    // The slot is emptied as well, so that the calls below find no context instead of the
    // destroyed one.
    PropContextSetSlot(PROP_SLOT_PARTY, nullptr);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(PartyCliSearchGetOwnId(), 0u);
    EXPECT_FALSE(PartyCliSearchIsRequestSent(0));
    uint32_t cursor = 0;
    EXPECT_EQ(PartyCliSearchNext(&cursor), nullptr);
    // Both messages must also pass without a context. The slot is filled again afterwards, so the
    // test ends with a context as it began.
    Advertise(4);
    Deliver(477, {4});
    PropContextSetSlot(PROP_SLOT_PARTY, PartyCliContextCreate());
}

} // namespace PartySearchTestLocal
