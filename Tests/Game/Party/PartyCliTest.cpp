// The party client at its handlers and requests: the request checks over the flag
// bits, the leader rule, the receive rows as sequences with the UI messages they
// raise, the lock count, party building, the invitation lists, the combined list, the
// history of the player values, the offers' extent and the status texts.
#include "Tests/Game/Party/PartyCliTestSupport.h"

#include <gtest/gtest.h>

namespace PartyCliTestLocal {

using namespace PartyCliTestSupportLocal;

// A status table of the test's own: code n names string 5000 + n, but for the codes
// left without text.
struct StatusTable {
    uint32_t ids[PARTY_STATUS_CODES];
    StatusTable() {
        // The string id shows which code was looked up: code 12 gives 5012.
        for (uint32_t i = 0; i < PARTY_STATUS_CODES; ++i)
            ids[i] = 5000 + i;
        // A code without text in the middle of the table, which must fall back to the general
        // string.
        ids[3] = PARTY_TEXT_NONE;
        // Code 84 is 81 + 3, the one that message 483 with the word 3 asks for.
        ids[84] = PARTY_TEXT_NONE;
    }
};

// Message 434's and 436's host record.
struct PartyMsgOfferRecord {
    // Filled here and handed to the receive handler as raw memory, so order and sizes must match
    // what the handler reads: three words, 32 characters, three words, 88 bytes in all.
    uint32_t id, slot, kind;
    char16_t name[32];
    uint32_t value, flag, tournament;
};

// The expected side of a comparison: the coded form of a string id, made without the party client.
std::u16string Text(uint32_t id) {
    return Coded(TextMakeCoded(id));
}

// Looks the code up in the table the party client holds at that moment, so the table must be set
// before an expectation is built with it.
std::u16string StatusText(uint32_t code) {
    return Coded(PartyCliStatusText(code));
}

class PartyCliRequestTest : public PartyCliTest {
protected:
    void SetUp() override {
        PartyCliTest::SetUp();
        PartyCliSetStatusTable(m_table.ids);
    }
    // A member, so that the table given to the party client exists for the whole test.
    StatusTable m_table;
};

// Each row sets the flags directly, makes one request and checks four things: what was sent, how
// the flags changed, what the UI was told, and what the check function answers afterwards.
TEST_F(PartyCliRequestTest, RequestChecksFollowTheFlagBitsInOrder) {
    struct Row {
        const char* name;
        uint32_t request; // 151, 152, 163 (offer at slot 3 or slot 4 empty), 164, 165
        uint32_t flags, ready;
        uint32_t code;
    };
    // Bit 7 marks the leader, bit 6 the queued party, bits 0 to 2 pending requests. Flags that
    // break two rules show the order: 151 with 0xC1 is both pending and queued and gets 2, not 43,
    // so pending comes first. Code 81 marks the rows in which the request is sent.
    const Row rows[] = {
        {"151 pending bit 0", 151, 0xC1, 0, 2},        {"151 pending bit 2", 151, 0x84, 0, 2},
        {"151 queued", 151, 0xC0, 0, 43},              {"151 not leader", 151, 0x00, 0, 56},
        {"151 sent", 151, 0x80, 0, 81},                {"152 pending bit 1", 152, 0xC2, 0, 2},
        {"152 not queued", 152, 0x80, 0, 43},          {"152 not leader", 152, 0x40, 0, 56},
        {"152 sent", 152, 0xC0, 0, 81},                {"163 pending", 163, 0xC4, 0, 2},
        {"163 not queued", 163, 0x80, 0, 43},          {"163 ready", 163, 0xC0, 1, 43},
        {"163 not leader", 163, 0x40, 0, 56},          {"163 offer", 163, 0xC0, 0, 81},
        {"163 empty slot", 1163, 0xC0, 0, 43},         {"164 pending", 164, 0x81, 0, 2},
        {"164 ready", 164, 0x80, 2, 43},               {"164 not leader", 164, 0x40, 0, 56},
        {"164 sent", 164, 0x80, 0, 81},                {"165 sent", 165, 0xC0, 0, 81},
        {"165 not leader", 165, 0x00, 0, 56},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset also drops the offers, so the one in slot 3 is made anew for each row. The
        // flags are written after it because it clears them, and the records are emptied last so
        // that the preparation does not count.
        PartyCliReset();
        PartyCliOnOffer(3, 1, u"Offer", 0, 0, 0, false);
        Ctx().flags = row.flags;
        Ctx().ready = row.ready;
        s_partySent.clear();
        Seen().clear();
        // 1163 is this table's own mark for request 163 aimed at the empty slot 4.
        const uint32_t sendId = row.request == 1163 ? 163 : row.request;
        switch (row.request) {
            case 151: PartyCliRequestEnter(); break;
            case 152: PartyCliRequestCancelEnter(); break;
            case 163: PartyCliRequestMissionByOffer(3, u"go"); break;
            case 1163: PartyCliRequestMissionByOffer(4, u"go"); break;
            // MISSIONS stands for no mission and makes the same function send 164, which carries
            // just the last argument; a real mission such as 12 sends 165 with all three.
            case 164: PartyCliRequestMission(MISSIONS, 9, 5); break;
            default: PartyCliRequestMission(12, 9, 5); break;
        }
        // Asked after the request. A request that was sent has set a pending bit, so the same
        // question is now answered with busy; a refused one changed no flag and gets its code
        // again.
        EXPECT_EQ(PartyCliRequestCheck(sendId, row.request == 1163 ? 4 : 3),
                  row.code == 81 ? (uint32_t)PARTY_STATUS_BUSY : row.code);
        // 151 and 152 both set bit 0, the mission requests set bit 2.
        const uint32_t pendingBit = sendId <= 152 ? 1 : 4;
        if (row.code == 81) {
            EXPECT_EQ(SentIds(), std::vector<uint32_t>{sendId});
            EXPECT_EQ(Ctx().flags, row.flags | pendingBit);
            EXPECT_TRUE(Seen().empty());
            if (sendId == 163) {
                EXPECT_EQ(s_partySent[0].Word(1), 3u);
                // The text starts at byte 8, behind the message id and the slot.
                EXPECT_EQ(std::u16string((const char16_t*)(s_partySent[0].bytes.data() + 8)), u"go");
            }
            if (sendId == 164) {
                EXPECT_EQ(s_partySent[0].Word(1), 5u);
            }
            if (sendId == 165) {
                EXPECT_EQ((std::vector<uint32_t>{s_partySent[0].Word(1), s_partySent[0].Word(2),
                                                 s_partySent[0].Word(3)}),
                          (std::vector<uint32_t>{12, 9, 5}));
            }
            continue;
        }
        EXPECT_TRUE(SentIds().empty());
        EXPECT_EQ(Ctx().flags, row.flags);
        // A refused 151 or 152 raises a status message and a chat line on channel 10. A refused
        // mission request raises one result message, with 8 as its second word.
        const std::vector<UiSeen> want =
            sendId <= 152 ? std::vector<UiSeen>{{UI_MSG_PARTY_STATUS, {row.code}, StatusText(row.code)},
                                                {UI_MSG_CHAT_LINE, {10}, StatusText(row.code)}}
                          : std::vector<UiSeen>{{UI_MSG_PARTY_MISSION_RESULT, {row.code, 8}, StatusText(row.code)}};
        EXPECT_EQ(Seen(), want);
    }
}

TEST_F(PartyCliRequestTest, Request162AndReadyHaveTheirOwnGates) {
    // Bit 1 or bit 2 alone is enough to refuse request 162, here with 43.
    for (uint32_t flags : {0x2u, 0x4u, 0x6u}) {
        Ctx().flags = flags;
        Seen().clear();
        PartyCliRequest162();
        EXPECT_TRUE(SentIds().empty()) << flags;
        ASSERT_FALSE(Seen().empty());
        EXPECT_EQ(Seen()[0], (UiSeen{UI_MSG_PARTY_STATUS, {43}, StatusText(43)}));
    }
    // Bit 0 does not hold request 162 back. Sending it sets bit 1, so 0x1 becomes 0x3.
    Ctx().flags = 0x1;
    PartyCliRequest162();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{162});
    EXPECT_EQ(Ctx().flags, 0x3u);

    struct Row {
        uint32_t flags, ready;
        bool sent;
    };
    // Ready needs bits 7 and 5, a ready word of 0 and none of bits 0 to 2. 0xA0 is the smallest
    // value that passes, 0x80 and 0x20 each lack one bit, and 0xF8 shows that bits 3, 4 and 6 do
    // not matter.
    const Row rows[] = {{0xA0, 0, true},  {0xA0, 1, false}, {0x80, 0, false}, {0x20, 0, false},
                        {0xA1, 0, false}, {0xA2, 0, false}, {0xA4, 0, false}, {0xF8, 0, true}};
    for (const Row& row : rows) {
        s_partySent.clear();
        Ctx().flags = row.flags;
        Ctx().ready = row.ready;
        PartyCliRequestReady();
        EXPECT_EQ(SentIds(), row.sent ? std::vector<uint32_t>{166} : std::vector<uint32_t>{}) << row.flags;
        // A ready request that is sent becomes pending in bit 2: 0xA0 turns into 0xA4, a value the
        // table above shows as refused.
        EXPECT_EQ(Ctx().flags, row.sent ? row.flags | 4 : row.flags);
    }
}

TEST_F(PartyCliRequestTest, LeaderRequestsNeedBit7AndInvitationsAreLookedUpFirst) {
    Build(6, {1});
    Build(8, {2});
    Deliver(452, {6}); // invitation list 1
    // The same ten calls run twice, first without and then with the leader bit, so that the bit is
    // the one difference between the two results.
    const auto leaderRequests = [] {
        PartyCliAcceptInvitation(6);  // in list 1
        PartyCliCancelInvitation(6);  // not in list 2: "found", sent anyway
        PartyCliDeclineInvitation(8); // not in list 1
        PartyCliInviteAgent(40);
        PartyCliInvitePlayer(41);
        PartyCliInviteByName(u"Somebody");
        PartyCliKickAgent(42);
        PartyCliKickPlayer(43);
        PartyCliSetSearchEntry(1, u"Name", 17);
        PartyCliRequest170();
    };
    leaderRequests();
    EXPECT_TRUE(SentIds().empty()) << "bit 7 clear";
    // Calls 156 and 157 would log a failed lookup. That nothing is logged shows that the leader
    // bit is tested before the invitation lists are searched.
    EXPECT_FALSE(Logged("found"));
    // Message 457 with 1 sets the leader bit for the party client.
    Deliver(457, {1});
    leaderRequests();
    // One id for each call, in the order of the calls. A failed lookup is logged but does not keep
    // 156 and 157 from being sent.
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{155, 156, 157, 158, 159, 160, 167, 168, 169, 170}));
    EXPECT_TRUE(Logged("CancelInvitation (party 6): found"));
    EXPECT_TRUE(Logged("DeclineInvitation (party 8): found"));
    EXPECT_FALSE(Logged("AcceptInvitation"));
    // Index 8 is message 169. Its name starts at word 2 and takes 16 words, so the entry follows
    // at word 18.
    EXPECT_EQ(s_partySent[8].Word(1), 1u);
    EXPECT_EQ(s_partySent[8].Word(2 + 16), 0u) << "no advertised entry 17: sent as none";
}

TEST_F(PartyCliRequestTest, RequestsOfTheOwnPartyNeedOne) {
    PartyCliSetAltMode(1);
    // Without an own party these three send nothing and leave the flags alone.
    PartyCliSendValue174(3);
    PartyCliLeave();
    EXPECT_TRUE(SentIds().empty());
    EXPECT_EQ(Ctx().flags, 0u);
    EXPECT_TRUE(Logged("SetAltMode (1): m_partyClient"));
    Build(4, {1});
    // Makes party 4 the own party, with this client not its leader; these requests do not need the
    // leader bit.
    Deliver(433, {4, 0});
    PartyCliLeave(); // one player alone does not leave
    // A henchman counts as company, so the next leave is sent as 161. The list below starts with
    // it, which shows that the first leave sent nothing.
    PartyCliOnHenchmanAdd(4, 30, u"Hench", 0, 0);
    PartyCliLeave();
    PartyCliSetAltMode(1);
    PartyCliSendValue174(3);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{161, 154, 174}));
    // The mode is switched when the request is sent, without waiting for an answer from the
    // server.
    EXPECT_TRUE(PartyCliIsAltMode());
}

TEST_F(PartyCliTest, ReceiveSequencesRaiseTheirUiMessages) {
    // A step is one message, its id followed by the words of its record.
    struct Step {
        uint32_t id;
        std::vector<uint32_t> words;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<UiSeen> seen;
        // The flags expected above the three pending bits, and the lock count at the end of the
        // row.
        uint32_t flags, lock;
    };
    // The table first: the rows below read its texts.
    StatusTable table;
    PartyCliSetStatusTable(table.ids);
    // How a missing text reads after conversion, for the result that has none.
    const std::u16string noText = Coded(nullptr);
    // The lock row traced: 440 takes the count to 1 and raises the lock message, 472 with 1 takes
    // it to 2 in silence, 441 brings it back to 1, and 472 with 0 reaches 0 and raises the message
    // again. A second 472 that is not 0 does not count, so that row ends at 1. Message 483 looks
    // up 81 plus its word: 2 gives the text of code 83, 3 gives code 84, which has none. 0x130 is
    // bits 4, 5 and 8.
    const Row rows[] = {
        {"433 leader",
         {{433, {5, 1}}},
         {{UI_MSG_PARTY_OWN, {5, 1}, {}}, {UI_MSG_PARTY_LEADER, {}, {}}},
         0x80,
         0},
        {"433 clears the pending bits",
         {{457, {1}}, {433, {5, 0}}},
         {{UI_MSG_PARTY_LEADER, {}, {}}, {UI_MSG_PARTY_OWN, {5, 0}, {}}},
         0,
         0},
        {"440 and 472 share the lock",
         {{440, {}}, {472, {1, 0, 0}}, {441, {}}, {472, {0, 0, 0}}},
         {{UI_MSG_PARTY_LOCK, {1}, {}},
          {UI_MSG_PARTY_QUEUED, {1}, {}},
          {UI_MSG_PARTY_READY, {1}, {}},
          {UI_MSG_PARTY_OFFERS, {}, {}},
          {UI_MSG_PARTY_QUEUED, {0}, {}},
          {UI_MSG_PARTY_READY, {0}, {}},
          {UI_MSG_PARTY_LOCK, {0}, {}}},
         0,
         0},
        {"441 at 0 stays 0",
         {{441, {}}},
         {{UI_MSG_PARTY_OFFERS, {}, {}}, {UI_MSG_PARTY_QUEUED, {0}, {}}},
         0,
         0},
        {"472 twice raises once",
         {{472, {1, 1, 0}}, {472, {3, 0, 0}}},
         {{UI_MSG_PARTY_LOCK, {1}, {}}, {UI_MSG_PARTY_READY, {1}, {}}},
         0,
         1},
        {"445, 468, 471",
         {{445, {1}}, {468, {}}, {471, {}}},
         {{UI_MSG_PARTY_ALT_MODE, {1}, {}}, {UI_MSG_PARTY_468, {}, {}}, {UI_MSG_PARTY_READY_ALLOWED, {}, {}}},
         0x130,
         0},
        {"481 to 484",
         {{481, {7}}, {483, {2}}, {484, {1}}, {483, {3}}},
         {{UI_MSG_PARTY_MISSION_RESULT, {7, 8}, StatusText(7)},
          {UI_MSG_PARTY_MISSION_RESULT, {81, 2}, StatusText(83)},
          {UI_MSG_PARTY_INDEX_TEXT, {1}, StatusText(82)},
          {UI_MSG_PARTY_MISSION_RESULT, {81, 3}, noText}},
         0,
         0},
        {"439 and 469 clear their bits",
         {{439, {9}}, {469, {10}}},
         {{UI_MSG_PARTY_ENTER_RESULT, {9}, StatusText(9)},
          {UI_MSG_CHAT_LINE, {10}, StatusText(9)},
          {UI_MSG_PARTY_SECOND_RESULT, {10}, StatusText(10)},
          {UI_MSG_CHAT_LINE, {10}, StatusText(10)}},
         0,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PartyCliReset();
        Build(5, {1});
        // The three pending bits start set, as if requests were under way. They are masked out of
        // the comparison below, so the rows name the other bits alone.
        Ctx().flags = 0x7;
        Seen().clear();
        for (const Step& step : row.steps) {
            std::vector<uint32_t> record = {step.id};
            record.insert(record.end(), step.words.begin(), step.words.end());
            // The id, up to two words and 130 zeros. A handler that reads a text field finds an
            // empty string inside the record and does not run past its end.
            record.resize(1 + 2 + 130, 0); // room for a text field, empty
            DeliverRecord(record.data());
        }
        EXPECT_EQ(Seen(), row.seen);
        EXPECT_EQ(Ctx().flags & ~0x7u, row.flags);
        EXPECT_EQ(Ctx().m_membershipLockRefCount, row.lock);
    }
    // Both logs come from rows above: 441 with the count already at 0 is refused, so the count
    // does not wrap, and 483 with 3 finds no text.
    EXPECT_TRUE(Logged("m_membershipLockRefCount > 0"));
    EXPECT_TRUE(Logged("textStr != TEXTSTRS"));
}

TEST_F(PartyCliTest, BuildingIsSilentAndAnExistingRecordTakesOverTheLists) {
    // 465 opens a party, 458, 449 and the henchman call fill it, and 466 stores it. Between the
    // two, queries do not see it.
    Deliver(465, {7});
    Deliver(458, {7, 1, 3});
    Deliver(449, {7, 1, 50, 2, 9});
    PartyCliOnHenchmanAdd(7, 60, u"Hench", 1, 2);
    Deliver(465, {8}); // a second start is refused and logged
    EXPECT_TRUE(Logged("!m_partyBuilding"));
    EXPECT_TRUE(Seen().empty()) << "no UI message while building";
    EXPECT_EQ(PartyCliGetMemberCount(7), 0u) << "not stored before 466";
    // An end with the wrong id is logged and leaves the party under construction, so the correct
    // 466 that follows can still store it.
    Deliver(466, {9});
    EXPECT_TRUE(Logged("m_partyBuilding->partyId == partyId"));
    Deliver(466, {7});
    ASSERT_EQ(PartyCliGetMemberCount(7), 1u);
    EXPECT_EQ(PartyCliGetMember(7, 0)->state, 3u);
    EXPECT_EQ(PartyCliGetHero(7, 0)->value2, 9u);
    EXPECT_EQ(PartyCliGetHenchmanCount(7), 1u);
    // The store has ended the building, so another end finds nothing to finish.
    Deliver(466, {7});
    EXPECT_TRUE(Logged("BuildEnd (7, 0): m_partyBuilding"));

    // A second build of the same id: the stored record takes the new lists.
    Deliver(473, {7, 4});
    // The record already has the value 4 from message 473. The new lists hold two players and no
    // hero, and they replace the old ones as a whole.
    Deliver(465, {7});
    Deliver(458, {7, 2, 0});
    Deliver(458, {7, 3, 0});
    Deliver(466, {7});
    EXPECT_EQ(PartyCliGetMemberCount(7), 2u);
    EXPECT_EQ(PartyCliGetMember(7, 0)->playerId, 2u);
    EXPECT_EQ(PartyCliGetHeroCount(7), 0u);
    EXPECT_EQ(PartyCliGetPartyValue(7), 4u) << "the record itself stays";

    // Messages about a party nobody knows change nothing.
    Seen().clear();
    g_logged.clear();
    Deliver(458, {12, 1, 0});
    Deliver(447, {12, 60});
    // Here the party is known but player 99 is not, which is caught by a separate check.
    Deliver(464, {7, 99, 1});
    EXPECT_TRUE(Seen().empty());
    EXPECT_TRUE(Logged("PlayerAdd (12, 0): party"));
    EXPECT_TRUE(Logged("PlayerState (7, 99): player != term"));
    EXPECT_EQ(PartyCliGetMemberCount(7), 2u);
}

TEST_F(PartyCliTest, PlayerStatesAndHeroRemoval) {
    Build(5, {1, 2});
    // With party 5 as the own one, the messages name it as 0.
    Deliver(433, {5, 0});
    Seen().clear();
    // 460 and 459 set and clear the same bit of the player's state, so the 1 that 461 sets is what
    // remains.
    Deliver(460, {5, 1});
    Deliver(461, {5, 1});
    Deliver(459, {5, 1});
    Deliver(464, {5, 2, 1});
    EXPECT_EQ(PartyCliGetMember(0, 0)->state, 1u);
    EXPECT_EQ(PartyCliIsMemberFlag1(0, 2), 1);
    // The fourth word is the hero's first value, 0 for hero 50 and 3 for hero 51. It decides
    // whether the removal is announced.
    Deliver(449, {5, 1, 50, 0, 1});
    Deliver(449, {5, 2, 51, 3, 1});
    Deliver(450, {5, 1, 50}); // value 1 is 0: silent
    Deliver(450, {5, 2, 51});
    Deliver(450, {5, 2, 52}); // no such hero: silent
    Deliver(463, {5, 1});
    EXPECT_EQ(SeenIds(), (std::vector<uint32_t>{UI_MSG_PARTY_PLAYER_SET_2, UI_MSG_PARTY_PLAYER_SET_0,
                                                UI_MSG_PARTY_PLAYER_CLEAR_2, UI_MSG_PARTY_PLAYER_FLAG_1,
                                                UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_HERO_ADDED,
                                                UI_MSG_PARTY_HERO_REMOVED, UI_MSG_PARTY_PLAYER_REMOVED}));
    EXPECT_EQ(Seen()[0].words, std::vector<uint32_t>{0}) << "the own party is 0 in payloads";
    // Party 0, hero 51, its owner 2, and the value 3 that came with the hero.
    EXPECT_EQ(Seen()[6].words, (std::vector<uint32_t>{0, 51, 2, 3}));
    EXPECT_EQ(Seen()[7].words, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(PartyCliGetMemberCount(0), 1u);
}

TEST_F(PartyCliTest, InvitationListsHoldAPartyOnceAndOnlyWhereItIs) {
    Build(6, {1});
    Build(7, {2});
    Deliver(451, {6}); // list 2
    Deliver(452, {7}); // list 1
    // A party record has a single link, so it can stand in one of the two lists only. Party 6
    // stays in list 2.
    Deliver(452, {6}); // already linked
    EXPECT_TRUE(Logged("!party->link.IsLinked()"));
    uint32_t ids[4] = {};
    EXPECT_EQ(PartyCliListInvitations2(ids, 4), 1u);
    EXPECT_EQ(ids[0], 6u);
    EXPECT_EQ(PartyCliListInvitations1(ids, 4), 1u);
    EXPECT_EQ(ids[0], 7u);
    // Player 1 is in party 6 of list 2, player 2 in party 7 of list 1. The question is answered
    // from list 2 alone.
    EXPECT_EQ(PartyCliIsInvited(1), 1);
    EXPECT_EQ(PartyCliIsInvited(2), 0);
    // A removal names its list: 454 looks in list 1 and must leave party 6 in the other one.
    Deliver(454, {6}); // 6 is not in list 1
    EXPECT_TRUE(Logged("party->link.IsLinked()"));
    Deliver(456, {6});
    Deliver(455, {7});
    Deliver(453, {7}); // gone already
    // Without a buffer and with room for 0 ids, the call serves as a plain count.
    EXPECT_EQ(PartyCliListInvitations1(nullptr, 0), 0u);
    EXPECT_EQ(PartyCliListInvitations2(nullptr, 0), 0u);
    EXPECT_EQ(Ctx().invitationCount1 + Ctx().invitationCount2, 0u);
    // The refused messages leave no trace here. The second word of the last two depends on the
    // removing message: 3 after 456, 2 after 455.
    EXPECT_EQ(Seen(), (std::vector<UiSeen>{{UI_MSG_PARTY_INVITED_2, {6}, {}},
                                           {UI_MSG_PARTY_INVITED_1, {7}, {}},
                                           {UI_MSG_PARTY_INVITATION_GONE, {6, 3}, {}},
                                           {UI_MSG_PARTY_INVITATION_GONE, {7, 2}, {}}}));
    // The reset empties the lists while parties are linked.
    Deliver(451, {6});
    PartyCliReset();
    EXPECT_EQ(PartyCliListInvitations2(nullptr, 0), 0u);
}

TEST_F(PartyCliTest, CombinedListPutsHeroesAfterTheirOwners) {
    // The heroes arrive mixed, 201, 101, 202. In the combined list each follows its owner in order
    // of arrival: 10, 101, 20, 201, 202, then the henchman and last the minion.
    Deliver(465, {3});
    Deliver(458, {3, 10, 0});
    Deliver(458, {3, 20, 0});
    Deliver(449, {3, 20, 201, 1, 0});
    Deliver(449, {3, 10, 101, 1, 0});
    Deliver(449, {3, 20, 202, 1, 0});
    PartyCliOnHenchmanAdd(3, 300, u"Hench", 0, 0);
    Deliver(466, {3});
    PartyCliAddMinion(3, 400);
    PartyCliAddMinion(3, 400); // already there
    struct Want {
        uint32_t kind, id;
    };
    const Want want[] = {{PARTY_ENTRY_PLAYER, 10},   {PARTY_ENTRY_HERO, 101}, {PARTY_ENTRY_PLAYER, 20},
                         {PARTY_ENTRY_HERO, 201},    {PARTY_ENTRY_HERO, 202}, {PARTY_ENTRY_HENCHMAN, 300},
                         {PARTY_ENTRY_MINION, 400}};
    // Two players, three heroes, one henchman and one minion; the repeated minion is not counted
    // twice.
    ASSERT_EQ(PartyCliGetEntryCount(3), 7u);
    for (uint32_t i = 0; i < 7; ++i) {
        const PartyEntry* e = PartyCliGetEntry(3, i);
        EXPECT_EQ(e->kind, want[i].kind) << i;
        EXPECT_EQ(e->id, want[i].id) << i;
        // Players are found by player id and the other kinds by agent id. The lookup must return
        // the very entry of the list, which holds because nothing changes the party in between.
        if (e->kind == PARTY_ENTRY_PLAYER)
            EXPECT_EQ(PartyCliFindEntryByPlayer(3, e->id), e) << i;
        else
            EXPECT_EQ(PartyCliFindEntryByAgent(3, e->id), e) << i;
    }
    // The two kinds of id are kept apart: 10 is a player and 101 an agent, so asking the wrong way
    // round finds nothing.
    EXPECT_EQ(PartyCliFindEntryByAgent(3, 10), nullptr);
    EXPECT_EQ(PartyCliFindEntryByPlayer(3, 101), nullptr);
    uint32_t owner = 0;
    EXPECT_EQ(PartyCliFindHeroOwner(3, 202, &owner), 1);
    EXPECT_EQ(owner, 20u);
    // A change marks the list dirty: the next lookup sees it.
    PartyCliRemoveMinion(3, 400);
    Deliver(447, {3, 300});
    // Seven entries less the minion and the henchman.
    EXPECT_EQ(PartyCliGetEntryCount(3), 5u);
    EXPECT_EQ(PartyCliFindEntryByAgent(3, 400), nullptr);
    // A minion of an unknown party makes its record.
    PartyCliAddMinion(11, 500);
    EXPECT_NE(PartyCliFindEntryByAgent(11, 500), nullptr);
}

TEST_F(PartyCliTest, PlayerValuesKeepTheHistory) {
    Build(2, {1, 2, 3});
    Deliver(433, {2, 0});
    Seen().clear();
    struct Step {
        uint32_t player, value;
        std::vector<uint32_t> payload;
        uint32_t newest; // player of history entry 0, 0 for none
    };
    // The payload is the player now shown, that player's value and the player just cleared, 0 if
    // none. After the fourth step the history reads 1, 3, 2 from the newest. Clearing 2 leaves 1
    // in front, so the first two words are 0; clearing 1 brings back 3 with its value 7, hence 3,
    // 7, 1.
    const Step steps[] = {
        {1, 5, {1, 5, 0}, 1},
        {2, 6, {2, 6, 0}, 2},
        {3, 7, {3, 7, 0}, 3},
        {1, 8, {1, 8, 0}, 1},   // moves to the newest place
        {2, 0, {0, 0, 2}, 1},   // not the newest: plain clear
        {1, 0, {3, 7, 1}, 3},   // the newest cleared, another remains
        {3, 0, {0, 0, 3}, 0},   // the last one
    };
    for (const Step& step : steps) {
        // Emptied for each step, since a step must raise exactly one message.
        Seen().clear();
        PartyCliSetPlayerValue(step.player, step.value);
        ASSERT_EQ(Seen().size(), 1u);
        EXPECT_EQ(Seen()[0].words, step.payload) << step.player << " " << step.value;
        const PartyPlayer* newest = PartyCliGetHistoryMember(0);
        EXPECT_EQ(newest ? newest->playerId : 0u, step.newest);
    }
    PartyCliSetPlayerValue(2, 4);
    PartyCliSetPlayerValue(3, 9);
    // Player 2 is the older entry here. Removing the player from the party takes the entry out of
    // the history too, and player 3 is left alone in it.
    Deliver(463, {2, 2}); // the history follows the removal
    ASSERT_NE(PartyCliGetHistoryMember(0), nullptr);
    EXPECT_EQ(PartyCliGetHistoryMember(0)->playerId, 3u);
    EXPECT_EQ(PartyCliGetHistoryMember(1), nullptr);
}

TEST_F(PartyCliTest, OffersAreIgnoredOnceTheTableSpansTwentySlots) {
    // Builds the offer's record and delivers it as message 434, a single offer, or 436, one of a
    // batch.
    const auto offer = [](uint32_t id, uint32_t slot, uint32_t kind) {
        PartyMsgOfferRecord r = {id, slot, kind, {}, 1, 0, 0};
        r.name[0] = u'A' + (char16_t)(slot % 26);
        DeliverRecord(&r);
    };
    // Slots 0 to 18 raise one message each. Slot 19 brings the table to 20 slots without a
    // message, so the count below is 19.
    for (uint32_t slot = 0; slot < 19; ++slot)
        offer(434, slot, 1);
    offer(434, 19, 6); // kind 6: stored, no UI message
    const std::vector<uint32_t> ids = SeenIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), (uint32_t)UI_MSG_PARTY_OFFERS), 19);
    Seen().clear();
    offer(434, 20, 1); // the 21st slot
    // The limit is tested before the slot is looked at, so even an occupied slot is not replaced
    // and keeps kind 1.
    offer(434, 5, 2);  // a replacement while 20 slots are spanned
    EXPECT_EQ(PartyCliGetOffer(20), nullptr);
    EXPECT_EQ(PartyCliGetOffer(5)->kind, 1u);
    EXPECT_TRUE(Seen().empty());
    Deliver(438, {5});
    EXPECT_EQ(PartyCliGetOffer(5), nullptr);
    // The limit goes by how far the table reaches, not by the number of offers. Removing slot 5
    // leaves 19 offers but still 20 slots.
    offer(434, 5, 2); // still spans 20
    EXPECT_EQ(PartyCliGetOffer(5), nullptr);
    // Message 435 empties the table, so the span is short again and the batch is accepted. Of the
    // two messages seen so far, one came from 438 and one from 435.
    Deliver(435);
    offer(436, 2, 3); // a batch: silent until 437
    offer(436, 4, 3);
    EXPECT_EQ(SeenIds(), (std::vector<uint32_t>{UI_MSG_PARTY_OFFERS, UI_MSG_PARTY_OFFERS}));
    Deliver(437);
    EXPECT_EQ(SeenIds().size(), 3u);
    EXPECT_EQ(PartyCliGetOffer(4)->slot, 4u);
    // The cursor starts at 0 and is moved on by the call. Empty slots are skipped, so slots 2 and
    // 4 come up before null ends the walk.
    uint32_t cursor = 0;
    EXPECT_EQ(PartyCliNextOffer(&cursor)->slot, 2u);
    EXPECT_EQ(PartyCliNextOffer(&cursor)->slot, 4u);
    EXPECT_EQ(PartyCliNextOffer(&cursor), nullptr);
}

TEST_F(PartyCliTest, OverviewIsAskedForOnceThenAnsweredLocally) {
    PartyCliRequestOverview();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{153});
    // The layout must follow the decoded message 470: a count, room for 16 ids, a second count and
    // the entries. Two of the ids and one entry are used.
    struct Overview470 {
        uint32_t id, idCount;
        uint16_t ids[16];
        uint32_t entryCount;
        PartyOverviewEntry entries[16 + 1]; // the decoded record's full room, as the message layer hands it
    } m = {470, 2, {11, 12}, 1, {{1, 2, 3}}};
    DeliverRecord(&m);
    // The stored answer serves this request: the UI is told again, but nothing goes to the server.
    PartyCliRequestOverview();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{153});
    EXPECT_EQ(SeenIds(), (std::vector<uint32_t>{UI_MSG_PARTY_OVERVIEW, UI_MSG_PARTY_OVERVIEW}));
    EXPECT_EQ(Ctx().overviewIds, (std::vector<uint32_t>{11, 12}));
    // The reset forgets the answer, so the next request has to be sent again.
    PartyCliReset();
    PartyCliRequestOverview();
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{153, 153}));
}

TEST_F(PartyCliTest, ResetKeepsTheTournamentWordOnly) {
    // Fills the stores one by one, own party, tournament word, lock and offers, so that the reset
    // has something to clear in each.
    Build(4, {1});
    Deliver(433, {4, 1});
    Deliver(444, {1});
    Deliver(440);
    PartyCliOnOffer(2, 1, u"x", 0, 0, 0, true);
    PartyCliReset();
    EXPECT_EQ(PartyCliGetPlayerPartyId(), 0u);
    EXPECT_EQ(PartyCliGetFlags(), 0u);
    EXPECT_EQ(PartyCliGetLockCount(), 0u);
    EXPECT_EQ(PartyCliGetOffer(2), nullptr);
    EXPECT_EQ(PartyCliGetMemberCount(4), 0u);
    // Message 444 set this word before the reset.
    EXPECT_EQ(PartyCliIsTournamentMode(), 1);
}

TEST_F(PartyCliTest, StatusTextsTakeTheirArguments) {
    StatusTable table;
    PartyCliSetStatusTable(table.ids);
    EXPECT_EQ(StatusText(3), Text(2599)) << "a code without text";
    EXPECT_EQ(StatusText(200), Text(2599)) << "a code beyond the table";
    EXPECT_EQ(StatusText(12), Text(5012));
    // No mission: the all-zero row.
    EXPECT_EQ(StatusText(47), Coded(TextMakeCodedParams(5047, {TextParamNumber(1, 0), TextParamNumber(2, 0)})));
    EXPECT_EQ(StatusText(69), Coded(TextMakeCodedParams(5069, {TextParamNumber(1, 0)})));
    EXPECT_EQ(StatusText(71), Coded(TextMakeCodedParams(5071, {TextParamCoded(10, TextMakeCoded(82779))})));
    // This lookup gives null when there is no text, where the plain one falls back to string 2599.
    EXPECT_EQ(PartyCliStatusTextAt81(8), nullptr);
    // Null puts the built-in rows back in place of the test's table.
    PartyCliSetStatusTable(nullptr);
    EXPECT_EQ(StatusText(12), Text(2599)) << "the built-in rows have no text yet";
}


TEST_F(PartyCliTest, ASecondPartyIsAnyRecordBesidesTheOwn) {
    EXPECT_FALSE(PartyCliHasAuxParty()) << "no records";
    Build(5, {1});
    Deliver(433, {5, 0});
    EXPECT_FALSE(PartyCliHasAuxParty()) << "the own party alone";
    // Party 8 is neither invited nor joined; its mere record makes the answer true.
    Build(8, {2});
    EXPECT_TRUE(PartyCliHasAuxParty());
    PartyCliReset();
    EXPECT_FALSE(PartyCliHasAuxParty()) << "a reset frees them";
}

} // namespace PartyCliTestLocal
