// The guild client's four lists: invitation ids reused last in, first out; a member
// message for a name that exists announced as removal then store; updates that wait
// for a member the roster holds; the officer count through rank changes; holders
// sorted when their series closes and a new series after it; the event log; and the
// side, kind and rank outside their counters, logged and stored nowhere (under the
// sanitizers a write past a counter fails the run).
#include "Tests/Game/Guild/GuildCliTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace GuildCliListsTestLocal {

using namespace GuildCliTestSupportLocal;
using Lines = std::vector<std::string>;

// Drives the invitation, member, holder and event lists with messages and compares the
// announcements, the walks and the stored counters. InvitationIds() and Roster() flatten a walk
// into values that one EXPECT_EQ can compare. ExpectCountsMatch() recounts the records themselves,
// because the client keeps its counters beside the lists, and an add, removal or rank change that
// updates only one of the two would go unnoticed by the getters for single records.
class GuildCliListsTest : public GuildCliTest {
protected:
    static std::vector<uint32_t> InvitationIds() {
        std::vector<uint32_t> ids;
        // The walk starts at cursor 0, moves the cursor itself and ends with null.
        uint32_t cursor = 0;
        while (const GuildInvitation* inv = GuildCliNextInvitation(&cursor))
            ids.push_back(inv->id);
        return ids;
    }
    static Lines Roster() {
        Lines out;
        uint32_t cursor = 0;
        while (const GuildMember* m = GuildCliNextMember(&cursor))
            out.push_back(std::to_string(m->id) + " " + Narrow(m->name) + " as " + Narrow(m->charName) + " rank " +
                          std::to_string(m->rank) + " status " + std::to_string(m->status) + " note " +
                          Narrow(m->note));
        return out;
    }
    // The counters equal a recount of the records.
    static void ExpectCountsMatch() {
        const GuildCliContext* c = Ctx();
        uint32_t ranks[GUILD_RANKS] = {}, kinds[GUILD_INVITATION_KINDS] = {}, sides[GUILD_HOLDER_SIDES] = {};
        uint32_t members = 0;
        // The position in byId follows the id, and a freed id leaves a null slot until it is used
        // again, so slots have to be tested before they are read. The holders below are stored by
        // value and have no such gaps.
        for (const GuildClient::Member* m : c->memberTable.byId)
            if (m) {
                ++members;
                ++ranks[m->view.rank];
            }
        for (const GuildInvitation* inv : c->invitationTable.byId)
            if (inv)
                ++kinds[inv->kind];
        for (const GuildHolder& h : c->holderList.holders)
            ++sides[h.side];
        EXPECT_EQ(members, c->memberTable.memberCount);
        // Compares every counter, including those that should be 0, so a count left behind in an
        // old rank is found as well.
        EXPECT_TRUE(std::equal(ranks, ranks + GUILD_RANKS, c->memberTable.rankCount));
        EXPECT_TRUE(std::equal(kinds, kinds + GUILD_INVITATION_KINDS, c->invitationTable.kindCount));
        EXPECT_TRUE(std::equal(sides, sides + GUILD_HOLDER_SIDES, c->holderList.sideCount));
    }
};

TEST_F(GuildCliListsTest, InvitationIdsAreReusedLastInFirstOut) {
    EXPECT_EQ(Ui({Invitation290(1, u"One", 0), Invitation290(2, u"Two", 1), Invitation290(3, u"Three", 2)}),
              Lines({"invitation+ 1 kind 0 \"One\" [TAG] by \"Inviter\" g1",
                     "invitation+ 2 kind 1 \"Two\" [TAG] by \"Inviter\" g2",
                     "invitation+ 3 kind 2 \"Three\" [TAG] by \"Inviter\" g3"}));
    // 291 needs both the GUID and the kind.
    EXPECT_EQ(Ui({Msg(291, {GuidField(2), U32(0)})}), Lines{});
    EXPECT_EQ(Ui({Msg(291, {GuidField(2), U32(1)})}), Lines({"invitation- 2"}));
    EXPECT_EQ(GuildCliGetInvitation(2), nullptr);
    EXPECT_EQ(GuildCliGetInvitationGuid(2), nullptr);
    EXPECT_EQ(Ui({Invitation290(4, u"Four", 1)}), Lines({"invitation+ 2 kind 1 \"Four\" [TAG] by \"Inviter\" g4"}));
    // Remove 2, then 3: the next are 3, then 2.
    ASSERT_TRUE(Receive({Msg(291, {GuidField(4), U32(1)}), Msg(291, {GuidField(3), U32(2)}),
                         Invitation290(5, u"Five", 0), Invitation290(6, u"Six", 0), Invitation290(7, u"Seven", 0)}));
    EXPECT_EQ(GuidText(GuildCliGetInvitationGuid(3)), "g5");
    EXPECT_EQ(GuidText(GuildCliGetInvitationGuid(2)), "g6");
    EXPECT_EQ(GuidText(GuildCliGetInvitationGuid(4)), "g7");
    // The walk goes by id and not by arrival, which was 1, 3, 2, 4.
    EXPECT_EQ(InvitationIds(), std::vector<uint32_t>({1, 2, 3, 4}));
    EXPECT_EQ(GuildCliGetInvitationCount(0), 4u);
    EXPECT_EQ(GuildCliGetInvitationCount(3), 0u);
    EXPECT_EQ(GuildCliGetInvitation(99), nullptr);
    EXPECT_EQ(GuildCliGetInvitation(0), nullptr);
    ExpectCountsMatch();
}

TEST_F(GuildCliListsTest, AMemberOfAnExistingNameIsRemovedThenStored) {
    EXPECT_EQ(Ui({Member294(u"Ann", 3), Member294(u"Bob", 2, 0, u"Bobby"), Member294(u"Cat", 1)}),
              Lines({"member+ 1 \"Ann\" as \"Ann\" rank 3 status 1", "member+ 2 \"Bob\" as \"Bobby\" rank 2 status 0",
                     "member+ 3 \"Cat\" as \"Cat\" rank 1 status 1"}));
    EXPECT_EQ(Ui({Msg(295, {Text(u"Cat")})}), Lines({"member- 3"}));
    // Id 3 is already free when Ann arrives again. Her removal frees id 1 last, so the new record
    // gets 1 back. Storing before removing would have given her 3.
    EXPECT_EQ(Ui({Member294(u"Ann", 4)}), Lines({"member- 1", "member+ 1 \"Ann\" as \"Ann\" rank 4 status 1"}));
    EXPECT_EQ(Ui({Msg(295, {Text(u"Nobody")}), Msg(295, {Text(u"ann")})}), Lines{}) << "names are exact";
    EXPECT_EQ(Roster(), Lines({"1 Ann as Ann rank 4 status 1 note note", "2 Bob as Bobby rank 2 status 0 note note"}));
    EXPECT_EQ(Ctx()->memberTable.memberCount, 2u);
    ExpectCountsMatch();
}

TEST_F(GuildCliListsTest, UpdatesWaitForAMemberTheRosterHolds) {
    ASSERT_TRUE(Receive({Member294(u"Ann", 3), Member294(u"Bob", 2)}));
    // Ann's rank 3 counts as an officer's and Bob's rank 2 does not. The count becomes 2 when Bob
    // rises to 5, and 1 again when Ann falls to 2.
    EXPECT_EQ(GuildCliCountOfficers(), 1u);
    // Updates, then 297 for a name not in the roster: they stay.
    EXPECT_EQ(Ui({Msg(296, {Text(u"Annie")}), Msg(298, {U32(0), Text(u"new note")}), Msg(299, {U32(30), U32(2)}),
                  Msg(300, {U32(5)}), Msg(297, {Text(u"Zed")})}),
              Lines{});
    ASSERT_NE(Ctx()->memberUpdate, nullptr);
    // The values collected before the failed 297 now reach Bob in one announcement, with his old
    // and new status. The pending update is then released.
    EXPECT_EQ(Ui({Msg(297, {Text(u"Bob")})}),
              Lines({"member updated 2 \"Bob\" as \"Annie\" note \"new note\" rank 5 status 1->2"}));
    EXPECT_EQ(Ctx()->memberUpdate, nullptr);
    EXPECT_EQ(GuildCliGetMember(2)->offlineMinutes, 30u);
    EXPECT_EQ(GuildCliCountOfficers(), 2u);
    // Only the flags given change: a rank alone moves the member between the counts.
    EXPECT_EQ(Ui({Msg(300, {U32(2)}), Msg(297, {Text(u"Ann")})}),
              Lines({"member updated 1 \"Ann\" as \"Ann\" note \"note\" rank 2 status 1->1"}));
    EXPECT_EQ(GuildCliCountOfficers(), 1u);
    ExpectCountsMatch();
    // 297 for a member while nothing is pending is logged and changes nothing.
    EXPECT_EQ(Ui({Msg(297, {Text(u"Ann")})}), Lines{});
    EXPECT_TRUE(Logged("context->memberUpdate"));
    EXPECT_EQ(Roster(), Lines({"1 Ann as Ann rank 2 status 1 note note", "2 Bob as Annie rank 5 status 2 note new note"}));
}

TEST_F(GuildCliListsTest, HoldersSortWhenTheSeriesClosesAndANewSeriesStartsAfter) {
    EXPECT_EQ(Ui({Holder281(9, 0, u"Nine"), Holder281(2, 1, u"Two"), Holder281(5, 0, u"Five")}), Lines{});
    // The holders are still in arrival order 9, 2, 5, so a lookup at this point cannot rely on a
    // sorted list.
    ASSERT_NE(GuildCliGetHolder(2), nullptr) << "found while the series is still open";
    EXPECT_EQ(Ui({Msg(282, {U32(77), U32(3)})}), Lines({"holders done"}));
    std::vector<uint32_t> order;
    for (const GuildHolder& h : Ctx()->holderList.holders)
        order.push_back(h.locationId);
    EXPECT_EQ(order, std::vector<uint32_t>({2, 5, 9}));
    EXPECT_EQ(Narrow(GuildCliGetHolder(9)->guildName), "Nine");
    EXPECT_EQ(Narrow(GuildCliGetHolder(2)->tag), "HOLD");
    EXPECT_EQ(GuildCliGetHolder(2)->cape[6], 7u);
    // 4 lies between the stored 2 and 5, so a search that stops at a neighbour instead of an equal
    // key would return the wrong holder.
    EXPECT_EQ(GuildCliGetHolder(4), nullptr);
    EXPECT_EQ(GuildCliGetHolderListValue(), 3u);
    EXPECT_EQ(Ctx()->holderList.listKey, 77u);
    EXPECT_EQ(Ctx()->holderList.sideCount[0], 2u);
    // The first 281 after a closed series starts a new list.
    ASSERT_TRUE(Receive({Holder281(4, 1, u"Four"), Msg(282, {U32(78), U32(4)})}));
    EXPECT_EQ(GuildCliGetHolder(9), nullptr);
    EXPECT_EQ(Narrow(GuildCliGetHolder(4)->guildName), "Four");
    ExpectCountsMatch();
}

TEST_F(GuildCliListsTest, TheSortOrdersAnyKeysWithDuplicates) {
    // The fixed seed gives the same keys in every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (uint32_t count : {0u, 1u, 2u, 3u, 17u, 64u, 1000u}) {
        std::vector<GuildHolder> holders(count);
        // The keys come from count / 2 + 1 values. With 1000 holders that is 501 possible keys, so
        // duplicates are certain.
        for (GuildHolder& h : holders)
            h.locationId = random() % (count / 2 + 1);
        std::vector<uint32_t> want;
        for (const GuildHolder& h : holders)
            want.push_back(h.locationId);
        std::sort(want.begin(), want.end());
        // Only the keys are compared with std::sort's result, so the order among holders of equal
        // key is left open. A count of 0 is part of the contract.
        GuildCliSortHolders(holders.data(), count);
        std::vector<uint32_t> got;
        for (const GuildHolder& h : holders)
            got.push_back(h.locationId);
        EXPECT_EQ(got, want) << count;
    }
    // Already sorted and reversed (a pivot at an end would degrade).
    std::vector<GuildHolder> holders(5000);
    // The keys run from 5000 down to 1, strictly descending.
    for (uint32_t i = 0; i < holders.size(); ++i)
        holders[i].locationId = (uint32_t)holders.size() - i;
    GuildCliSortHolders(holders.data(), (uint32_t)holders.size());
    EXPECT_TRUE(std::is_sorted(holders.begin(), holders.end(),
                               [](const GuildHolder& a, const GuildHolder& b) { return a.locationId < b.locationId; }));
}

TEST_F(GuildCliListsTest, TheEventLogKeepsArrivalOrder) {
    EXPECT_EQ(Ui({Msg(286, {U32(10), Text(u"first")}), Msg(286, {U32(11), Text(u"second")})}),
              Lines({"event 0 value 10 \"first\"", "event 1 value 11 \"second\""}));
    // An event has no id of its own: its index is its place in the order of arrival, and an index
    // past the last gives null.
    EXPECT_EQ(Narrow(GuildCliGetEvent(1)->text), "second");
    EXPECT_EQ(GuildCliGetEvent(2), nullptr);
}

// Outside their counters: logged, nothing stored, the counts unchanged.
TEST_F(GuildCliListsTest, SidesKindsAndRanksOutsideTheirCountersAreRefused) {
    // Rank 5, side 1 and kind 2 are accepted. The table below starts one above each of them, with
    // 6, 2 and 3, and goes on to 255.
    ASSERT_TRUE(Receive({Member294(u"Ann", 5), Holder281(1, 1), Invitation290(1, u"One", 2)}));
    struct Case {
        const char* what;
        PeerMsg message;
    } cases[] = {
        {"holder of side 2", Holder281(3, 2)},
        {"holder of side 255", Holder281(3, 255)},
        {"invitation of kind 3", Invitation290(3, u"Three", 3)},
        {"invitation of kind 255", Invitation290(3, u"Three", 255)},
        {"member of rank 6", Member294(u"Bob", 6)},
        {"member of rank 255 under an existing name", Member294(u"Ann", 255)},
    };
    // The last case uses Ann's existing name. A repeated name normally removes the old record
    // first, so the rank has to be checked before that removal, or Ann would be lost with nothing
    // stored in her place.
    for (const Case& c : cases) {
        g_logged.clear();
        EXPECT_EQ(Ui({c.message}), Lines{}) << c.what;
        EXPECT_FALSE(g_logged.empty()) << c.what;
        ExpectCountsMatch();
    }
    EXPECT_EQ(Ctx()->holderList.holders.size(), 1u);
    EXPECT_EQ(InvitationIds(), std::vector<uint32_t>({1}));
    EXPECT_EQ(Roster(), Lines({"1 Ann as Ann rank 5 status 1 note note"}));
    // 300 with rank 6 leaves the pending rank unset: the other flags still apply.
    g_logged.clear();
    // The status changes from 1 to 3 while the rank stays 5, so Ann still counts as an officer.
    EXPECT_EQ(Ui({Msg(299, {U32(1), U32(3)}), Msg(300, {U32(6)}), Msg(297, {Text(u"Ann")})}),
              Lines({"member updated 1 \"Ann\" as \"Ann\" note \"note\" rank 5 status 1->3"}));
    EXPECT_TRUE(Logged("300"));
    EXPECT_EQ(GuildCliCountOfficers(), 1u);
    ExpectCountsMatch();
}

} // namespace GuildCliListsTestLocal
