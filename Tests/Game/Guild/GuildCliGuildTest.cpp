// The guild client's guild table, alliance and own guild: guild information as a table
// of cases (what a new record, a record of another GUID and a full record keep), the
// map change that empties the table and keeps the alliance with index 0, the alliance
// entries' order and announcements, the own guild set, left and reset, the getters'
// safe values for unknown indices and the messages for guilds the client lacks.
#include "Tests/Game/Guild/GuildCliTestSupport.h"

#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

namespace GuildCliGuildTestLocal {

using namespace GuildCliTestSupportLocal;
using Lines = std::vector<std::string>;

// Feeds server messages into the guild client and checks three results: the announcements that Ui
// returns as text lines, the public getters, and the context behind Ctx(). Order matters
// throughout: a guild's 287 or 288 comes before the 279 or 277 that refers to its index, unless
// the test is about an index without a record. Index 0 in a getter stands for the own guild once
// 279 has set it. The Record type and Of() reduce a stored guild to five numbers, so that one
// comparison covers what a message kept and what it reset.
class GuildCliGuildTest : public GuildCliTest {
protected:
    // Guild 5 (g5) as full information, then the record's flags, numbers and territory.
    struct Record {
        uint32_t flags, number1, number2, number3, territory;
        // The defaulted comparison checks all five members, so one EXPECT_EQ fails if any of them
        // differs.
        bool operator==(const Record&) const = default;
    };
    static Record Of(uint32_t index) {
        const GuildClient::Guild* g = GuildCliRecordAt(Ctx(), index);
        // Without a record every member is all ones, a value no row of the table wants, so an
        // absent guild fails the comparison instead of dereferencing null.
        if (!g)
            return {~0u, ~0u, ~0u, ~0u, ~0u};
        return {g->flags, g->number1, g->number2, g->number3, g->territory};
    }
};

TEST_F(GuildCliGuildTest, GuildInformationAsATable) {
    GuildInfoFields full = {5, 5, u"Fifth", u"FIF"};
    full.flags = 0;
    // The copies are taken after the flags are cleared, so other differs from full only in its
    // GUID and flagged only in its flag field. Whatever a case resets can then be put down to that
    // one field.
    GuildInfoFields same = full, other = full, flagged = full;
    other.guid = 6;
    flagged.flags = 3;
    // The messages of a case arrive in order and want describes index 5 after the last. The flag
    // field 3 has bits 0 and 1 set, which move up two places: 3 << 2 is 0xC. A 288 with flag field
    // 0 then replaces 0xC by 2 instead of adding to it.
    struct Case {
        const char* what;
        std::vector<PeerMsg> messages;
        Record want;
    } cases[] = {
        {"287 for a new record resets flags, numbers and territory", {Info287(same)}, {0, 0, 0, 0, 7}},
        {"288 sets flag 1 and every number", {Info288(full)}, {2, 11, 22, 33, 1}},
        {"287 of the same GUID keeps flags, number1, number2, territory; number3 becomes 0",
         {Info288(full), Info287(same)},
         {2, 11, 22, 0, 1}},
        {"287 of another GUID resets them", {Info288(full), Info287(other)}, {0, 0, 0, 0, 7}},
        {"flag-field bits 0 and 1 become bits 2 and 3", {Info287(flagged)}, {0xC, 0, 0, 0, 7}},
        {"288 sets flags to 2 before adding bits 2 and 3", {Info287(flagged), Info288(full)}, {2, 11, 22, 33, 1}},
    };
    for (const Case& c : cases) {
        // What 287 keeps depends on the record already at the index, so each case starts from an
        // empty client and not from the record the previous case left.
        GuildCliReset();
        ASSERT_TRUE(Receive(c.messages)) << c.what;
        EXPECT_EQ(Of(5), c.want) << c.what;
        // Field 1 is the GUID, and its first byte is enough for Guid() to build it again. The last
        // message decides which GUID the record carries now. Two null pointers would compare equal
        // here too; the check of Of(5) above is what notices an absent record.
        EXPECT_EQ(GuildCliRecordByGuid(Ctx(), Guid(c.messages.back().fields[1].bytes[0]).data()),
                  GuildCliRecordAt(Ctx(), 5))
            << c.what << ": the hash holds the record under its GUID";
        // Only the case that puts GUID 6 over GUID 5 gets in here. The record stays at index 5, so
        // its old hash link has to be removed, or a lookup of GUID 5 would return a guild that now
        // carries another GUID.
        if (c.messages.size() == 2 && c.messages[1].fields[1].bytes[0] == 6) {
            EXPECT_EQ(GuildCliRecordByGuid(Ctx(), Guid(5).data()), nullptr) << "the old GUID is gone from the hash";
        }
    }
}

TEST_F(GuildCliGuildTest, InformationStoresNameTagCapeAndTheFlaggedIndex) {
    // The name has 31 characters and has to come back uncut, as does the four-character tag.
    GuildInfoFields f = {9, 9, u"A name of exactly thirty-one ch", u"LONG"};
    f.flags = 2;
    f.faction = 1;
    f.points = 4000;
    EXPECT_EQ(Ui({Info287(f)}), Lines({"info 9"}));
    EXPECT_EQ(Narrow(GuildCliGetName(9)), "A name of exactly thirty-one ch");
    EXPECT_EQ(Narrow(GuildCliGetTag(9)), "LONG");
    // Bit 1 of the flag field does more than set a flag in the record: it also makes this guild's
    // index the flagged one.
    EXPECT_EQ(GuildCliGetFlaggedIndex(), 9u);
    uint32_t faction = 0, points = 0;
    GuildCliGetFaction(9, &faction, &points);
    EXPECT_EQ(faction, 1u);
    EXPECT_EQ(points, 4000u);
    ASSERT_TRUE(GuildCliGetCape(9));
    // 600 does not fit into eight bits. A cape value narrowed to a byte would read 88 here.
    EXPECT_EQ(GuildCliGetCape(9)[5], 600u);
    // A five-character tag (the wire's limit) keeps four.
    f.tag = u"TAGS5";
    f.flags = 0;
    EXPECT_TRUE(Receive({Info287(f)}));
    EXPECT_EQ(Narrow(GuildCliGetTag(9)), "TAGS");
    EXPECT_EQ(GuildCliGetFlaggedIndex(), 9u) << "a guild without bit 1 leaves the flagged index";
}

TEST_F(GuildCliGuildTest, CapeFromStatus20AndHomeMapFromStatus40) {
    GuildInfoFields f = {3, 3, u"Own", u"OWN"};
    // 19 is one below the status at which the cape becomes visible.
    f.status = 19;
    // The home map 120 arrives while the status still hides it. It has to be stored now, because
    // no second 301 follows before the getter is expected to return it at the end.
    ASSERT_TRUE(Receive({Info288(f), Own279(3, 3, 5), Msg(301, {U32(120)})}));
    EXPECT_EQ(GuildCliGetCape(3), nullptr);
    EXPECT_EQ(GuildCliGetCape(0), nullptr);
    EXPECT_EQ(GuildCliGetHomeMapId(), GUILD_NO_MAP);
    // At status 20 the cape appears but the home map stays hidden, so the two getters have
    // separate limits. Index 0 follows along because guild 3 is the own guild.
    ASSERT_TRUE(Receive({Msg(293, {U32(3), U32(20)})}));
    EXPECT_NE(GuildCliGetCape(0), nullptr);
    EXPECT_EQ(GuildCliGetHomeMapId(), GUILD_NO_MAP);
    EXPECT_EQ(Ui({Msg(293, {U32(3), U32(40)})}), Lines({"status 3 40"}));
    EXPECT_EQ(GuildCliGetHomeMapId(), 120u);
}

TEST_F(GuildCliGuildTest, TheLargestValueOf306UntilZero) {
    for (uint32_t v : {5, 3, 9})
        ASSERT_TRUE(Receive({Msg(306, {U32(v)})}));
    EXPECT_EQ(GuildCliGetMaxValue306(), 9u);
    // A 0 is not compared with the maximum like other values: it clears the 9, where a plain
    // maximum would have ignored it.
    ASSERT_TRUE(Receive({Msg(306, {U32(0)})}));
    EXPECT_EQ(GuildCliGetMaxValue306(), 0u);
}

TEST_F(GuildCliGuildTest, UnknownIndicesGiveSafeValues) {
    ASSERT_TRUE(Receive({Info287({2, 2, u"Two", u"TWO"})}));
    // The only record is at index 2. Index 0 stands for an own guild that has not been set, 1 is a
    // gap below the record, 3 lies just above it, and 70000 is far beyond it, so the getters have
    // to check the range before they read an entry.
    for (uint32_t index : {0u, 1u, 3u, 70000u}) {
        EXPECT_EQ(GuildCliGetName(index), nullptr) << index;
        EXPECT_EQ(GuildCliGetTag(index), nullptr) << index;
        EXPECT_EQ(GuildCliGetCape(index), nullptr) << index;
        EXPECT_EQ(GuildCliGetStatus(index), 0u) << index;
        EXPECT_EQ(GuildCliGetNumber1(index) + GuildCliGetNumber2(index) + GuildCliGetNumber3(index), 0u) << index;
        EXPECT_EQ(GuildCliGetTerritory(index), GUILD_TERRITORY_UNKNOWN) << index;
        EXPECT_EQ(GuildCliIsInAlliance(index) + GuildCliGetFlag2(index), 0u) << index;
        // Points starts at 1 so that the 0 expected below proves the getter wrote it even for an
        // unknown index.
        uint32_t faction = 0, points = 1;
        GuildCliGetFaction(index, &faction, &points);
        EXPECT_EQ(faction, GUILD_FACTION_NONE) << index;
        EXPECT_EQ(points, 0u) << index;
    }
}

TEST_F(GuildCliGuildTest, MessagesForAGuildTheClientLacksWriteNothing) {
    ASSERT_TRUE(Receive({Info288({4, 4, u"Four", u"FOUR"}), Own279(4, 4, 5)}));
    // Each of them for the own guild, then for index 8 that has no record.
    EXPECT_EQ(Ui({Msg(285, {U32(4), U32(71)}), Msg(289, {U32(4), U32(2), U32(72)}), Msg(292, {U32(4), U32(73)}),
                  Msg(293, {U32(4), U32(41)}), Msg(303, {U32(4), U32(74)})}),
              Lines({"number3 71", "faction 2 72", "number1 73", "status 4 41", "number2 74"}));
    for (uint32_t id : {285u, 289u, 292u, 293u, 303u}) {
        // Emptying the log first means that the entry found below was written for this message and
        // not for an earlier one in the loop.
        g_logged.clear();
        // 289 carries index, faction and points, while the other four carry an index and one
        // value. The message has to have the right shape, so that the unknown index 8 is the only
        // reason for refusing it.
        const PeerMsg m = id == 289 ? Msg(289, {U32(8), U32(1), U32(1)}) : Msg(id, {U32(8), U32(1)});
        EXPECT_EQ(Ui({m}), Lines{}) << id;
        EXPECT_TRUE(Logged("guild")) << id;
        EXPECT_EQ(GuildCliRecordAt(Ctx(), 8), nullptr) << id;
    }
    // Index 0 reads the own guild 4. The messages for index 8 all carried the value 1, so 71, 73
    // and 74 show that none of them fell through to the own guild.
    EXPECT_EQ(GuildCliGetNumber3(0), 71u);
    EXPECT_EQ(GuildCliGetNumber1(0), 73u);
    EXPECT_EQ(GuildCliGetNumber2(0), 74u);
}

TEST_F(GuildCliGuildTest, AMapChangeKeepsTheAllianceWithIndexZeroUntilTheGuildsReturn) {
    ASSERT_TRUE(Receive({Info288({4, 4, u"Own", u"OWN"}), Info287({5, 5, u"Five", u"FIVE"}),
                         Info287({6, 6, u"Six", u"SIX"}), Own279(4, 4, 5), Alliance277(5, 5, 3), Alliance277(6, 6, 2)}));
    // Clearing sets the own guild's index to 0 as well, so index 0 no longer leads to a record and
    // the name below is null.
    GuildCliClearIndices();
    EXPECT_EQ(GuildCliGetName(0), nullptr);
    EXPECT_EQ(GuildCliGetPlayerGuildId(), 0u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 0u);
    std::vector<std::string> entries;
    // Passing null gives the first entry, and passing an entry gives the one after it. Both
    // entries have index 0 at this point, so the walk has to go on from the entry itself; the
    // index could not tell them apart.
    for (const GuildAllianceEntry* e = GuildCliAllianceNext(nullptr); e; e = GuildCliAllianceNext(e))
        entries.push_back(std::to_string(e->guildIndex) + " " + GuidText(e->guid));
    EXPECT_EQ(entries, Lines({"0 g5", "0 g6"}));
    EXPECT_EQ(Ctx()->ownAllianceEntry->view.guildIndex, 0u);
    // The next instance numbers them anew.
    EXPECT_EQ(Ui({Info287({15, 5, u"Five", u"FIVE"}), Info287({16, 6, u"Six", u"SIX"}),
                  Info287({14, 4, u"Own", u"OWN"})}),
              Lines({"info 15", "info 16", "info 14"}));
    entries.clear();
    for (const GuildAllianceEntry* e = GuildCliAllianceNext(nullptr); e; e = GuildCliAllianceNext(e))
        entries.push_back(std::to_string(e->guildIndex) + " " + GuidText(e->guid));
    EXPECT_EQ(entries, Lines({"15 g5", "16 g6"}));
    EXPECT_EQ(Ctx()->ownAllianceEntry->view.guildIndex, 14u);
    // Each call gives 1 for a guild in the alliance, so 3 means that all three records are marked
    // again, the own guild included.
    EXPECT_EQ(GuildCliIsInAlliance(15) + GuildCliIsInAlliance(16) + GuildCliIsInAlliance(14), 3u);
    EXPECT_EQ(GuildCliGetAllianceLeader(), 15u);
}

TEST_F(GuildCliGuildTest, TheGuildWalkGivesTheHeldIndicesInOrderAndEndsAfterAMapChange) {
    // The caller holds the iterator and each call moves it on, so every walk starts with a fresh
    // one at 0. GUILD_INDEX_NONE ends the loop.
    const auto walk = [] {
        std::vector<std::string> names;
        uint32_t iterator = 0;
        for (uint32_t index = GuildCliGuildEnum(&iterator); index != GUILD_INDEX_NONE; index = GuildCliGuildEnum(&iterator))
            names.push_back(std::to_string(index) + " " + Narrow(GuildCliGetName(index)));
        return names;
    };
    EXPECT_EQ(walk(), Lines{}) << "an empty table";
    // The guilds arrive as 9, 4, 6 and are listed as 4, 6, 9: the position in the table decides,
    // not the arrival.
    ASSERT_TRUE(Receive({Info287({9, 9, u"Nine", u"NIN"}), Info288({4, 4, u"Four", u"FOU"}),
                         Info287({6, 6, u"Six", u"SIX"})}));
    EXPECT_EQ(walk(), Lines({"4 Four", "6 Six", "9 Nine"})) << "by index, the gaps skipped";
    uint32_t past = 1000;
    EXPECT_EQ(GuildCliGuildEnum(&past), GUILD_INDEX_NONE) << "an iterator past the table";
    EXPECT_EQ(GuildCliGuildEnum(nullptr), GUILD_INDEX_NONE);
    GuildCliClearIndices();
    EXPECT_EQ(walk(), Lines{}) << "a map change empties the table";
}

TEST_F(GuildCliGuildTest, AllianceEntriesAndTheirAnnouncements) {
    ASSERT_TRUE(Receive({Info288({4, 4, u"Own", u"OWN"}), Info287({5, 5, u"Five", u"FIVE"}),
                         Info287({6, 6, u"Six", u"SIX"}), Info287({7, 7, u"Seven", u"SEVEN"}), Own279(4, 4, 5)}));
    // Before any leader the own guild leads.
    EXPECT_EQ(GuildCliGetAllianceLeader(), 4u);
    EXPECT_TRUE(GuildCliIsAllianceLeaderPlayer());
    // A rank 2 entry joins without touching the own guild's lead, so nothing is removed. The rank
    // 3 entry that follows takes the lead over.
    EXPECT_EQ(Ui({Alliance277(6, 6, 2, 61)}), Lines({"alliance+ index 6 value 61 rank 2 g6"}));
    // A leader goes first, after the own entry's removal is announced.
    EXPECT_EQ(Ui({Alliance277(5, 5, 3, 51)}),
              Lines({"alliance- index 4", "alliance+ index 5 value 51 rank 3 g5"}));
    EXPECT_EQ(GuildCliGetAllianceLeader(), 5u);
    EXPECT_FALSE(GuildCliIsAllianceLeaderPlayer());
    EXPECT_EQ(GuildCliGetAllianceRank(6), 2u);
    EXPECT_EQ(GuidText(GuildCliGetAllianceGuid(5)), "g5");
    EXPECT_EQ(GuidText(GuildCliGetAllianceGuid(4)), "g4") << "the own entry is found after the list";
    EXPECT_EQ(GuildCliGetAllianceGuid(9), nullptr);
    // A second 277 of the same GUID replaces the entry.
    EXPECT_EQ(Ui({Alliance277(6, 6, 1, 62)}), Lines({"alliance- index 6", "alliance+ index 6 value 62 rank 1 g6"}));
    // An unknown index is logged and changes nothing.
    EXPECT_EQ(Ui({Alliance277(9, 9, 2)}), Lines{});
    EXPECT_TRUE(Logged("Guild: 9 Rank: 2"));
    // Removing the leader gives the top back to the own entry.
    EXPECT_EQ(Ui({Msg(278, {GuidField(5)})}),
              Lines({"alliance- index 5", "alliance+ index 4 value 0 rank 3 g4"}));
    EXPECT_EQ(GuildCliIsInAlliance(5), 0u);
    EXPECT_EQ(GuildCliGetAllianceLeader(), 4u);
    // 278 of the own guild's GUID empties the list.
    ASSERT_TRUE(Receive({Alliance277(7, 7, 2)}));
    // The list held guilds 6 and 7. They go with a single line instead of one removal each, and
    // the own entry is announced again after it.
    EXPECT_EQ(Ui({Msg(278, {GuidField(4)})}), Lines({"alliance cleared", "alliance+ index 4 value 0 rank 3 g4"}));
    // With an empty list the walk returns the own entry itself, hence the comparison of addresses.
    // It has no successor, so the next step gives null.
    EXPECT_EQ(GuildCliAllianceNext(nullptr), &Ctx()->ownAllianceEntry->view)
        << "the own entry alone is left";
    EXPECT_EQ(GuildCliAllianceNext(GuildCliAllianceNext(nullptr)), nullptr);
    // 278 of a GUID the alliance lacks does nothing.
    EXPECT_EQ(Ui({Msg(278, {GuidField(8)})}), Lines{});
}

TEST_F(GuildCliGuildTest, AfterAMapChangeOnlyTheOwnGuildsRemovalEmptiesTheAlliance) {
    ASSERT_TRUE(Receive({Info288({4, 4, u"Own", u"OWN"}), Info287({5, 5, u"Five", u"FIVE"}),
                         Info287({6, 6, u"Six", u"SIX"}), Own279(4, 4, 5), Alliance277(5, 5, 2), Alliance277(6, 6, 2)}));
    GuildCliClearIndices(); // every index is 0 now, the own guild's too
    // Guild 5 and the own guild both have index 0 here. Deciding by index would take this for the
    // own guild's removal and empty the list; the GUID has to decide, and g6 stays.
    EXPECT_EQ(Ui({Msg(278, {GuidField(5)})}), Lines({"alliance- index 0"}));
    EXPECT_NE(GuildCliGetAllianceGuid(0), nullptr);
    EXPECT_EQ(GuidText(GuildCliAllianceNext(nullptr)->guid), "g6");
}

TEST_F(GuildCliGuildTest, RankTwoAllianceRemovesKindZeroInvitationsOneByOne) {
    // The invitations come from GUIDs 1, 2 and 3, none of them the guild that joins below. The
    // kind alone decides which ones go.
    ASSERT_TRUE(Receive({Info287({5, 5, u"Five", u"FIVE"}), Invitation290(1, u"A", 0), Invitation290(2, u"B", 1),
                         Invitation290(3, u"C", 0)}));
    // Invitations 1 and 3 are announced as removed before the alliance entry is added. Invitation
    // 2 has kind 1 and stays.
    EXPECT_EQ(Ui({Alliance277(5, 5, 2)}),
              Lines({"invitation- 1", "invitation- 3", "alliance+ index 5 value 0 rank 2 g5"}));
    EXPECT_EQ(GuildCliGetInvitationCount(0), 0u);
    EXPECT_EQ(GuildCliGetInvitationCount(1), 1u);
}

TEST_F(GuildCliGuildTest, AllianceFactionSumsRanksAboveOneOfTheFirstEntrysFaction) {
    const auto info = [](uint32_t index, uint32_t faction, uint32_t points) {
        // The GUID repeats the index, so the 277 messages below can name both with the same
        // number.
        GuildInfoFields f = {index, (uint8_t)index, u"G", u"G"};
        f.faction = faction;
        f.points = points;
        return Info287(f);
    };
    uint32_t faction = 0, points = 0;
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, GUILD_FACTION_NONE);
    EXPECT_EQ(points, 0u);
    ASSERT_TRUE(Receive({info(4, 2, 40), Own279(4, 4, 5)}));
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, 2u) << "without a list the own guild gives both";
    EXPECT_EQ(points, 40u);
    // Guild 5 leads with rank 3 and sets the faction to 1. The sum is 500 + 60 = 560. The points
    // differ in size so that a wrong addition shows at once: guild 7 would make it 7560, guild 8
    // would make it 80560, and the own guild's 40 would make it 600.
    ASSERT_TRUE(Receive({info(5, 1, 500), info(6, 1, 60), info(7, 0, 7000), info(8, 1, 80000),
                         Alliance277(5, 5, 3), Alliance277(6, 6, 2), Alliance277(7, 7, 2), Alliance277(8, 8, 1)}));
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, 1u);
    EXPECT_EQ(points, 560u) << "5 and 6: rank above 1 and faction 1; 7 another faction; 8 rank 1";
}

TEST_F(GuildCliGuildTest, OwnGuildSetLeftAndReset) {
    GuildInfoFields own = {4, 4, u"Own guild", u"OWN"};
    ASSERT_TRUE(Receive({Info288(own), Info287({5, 5, u"Five", u"FIVE"}), Invitation290(1, u"Member", 2),
                         Invitation290(2, u"Ally", 0), Invitation290(3, u"Member2", 2)}));
    // 279: kind-2 invitations go silently, the own entry is made, the name copied.
    EXPECT_EQ(Ui({Own279(4, 4, 4)}), Lines({"own guild \"Own guild\" [OWN] cape 1 2 3 4 5 600 7"}));
    EXPECT_EQ(GuildCliGetInvitationCount(2), 0u);
    EXPECT_EQ(GuildCliGetInvitationCount(0), 1u);
    EXPECT_EQ(Narrow(GuildCliGetOwnCharName()), "Own Name");
    EXPECT_EQ(GuildCliGetPlayerGuildId(), 4u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 4u);
    EXPECT_EQ(GuidText(GuildCliGetPlayerGuildInfo()), "g4");
    EXPECT_EQ(Narrow(GuildCliGetName(0)), "Own guild");
    // Fills each piece of own state that 280 has to clear, including a member update opened by 296
    // and not yet completed. The value of 306 is set as well, to show that it survives.
    ASSERT_TRUE(Receive({Alliance277(5, 5, 1), Msg(286, {U32(1), Text(u"event")}), Member294(u"Ann", 3),
                         Msg(302, {Text(u"Hello"), Text(u"Ann")}), Msg(301, {U32(12)}), Msg(306, {U32(4)}),
                         Msg(296, {Text(u"pending")})}));
    // 280: the own state, alliance, events and members go; invitations stay; the name is
    // copied again.
    MissionCliSetCharacterName(u"Renamed");
    EXPECT_EQ(Ui({Msg(280, {})}), Lines({"alliance cleared", "own guild reset"}));
    EXPECT_EQ(GuildCliGetPlayerGuildId(), 0u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 0u);
    EXPECT_EQ(GuidText(GuildCliGetPlayerGuildInfo()), "g0");
    EXPECT_EQ(GuildCliAllianceNext(nullptr), nullptr);
    EXPECT_EQ(GuildCliGetEvent(0), nullptr);
    EXPECT_EQ(GuildCliNextMember(nullptr), nullptr);
    EXPECT_EQ(Ctx()->memberTable.memberCount, 0u);
    EXPECT_EQ(Ctx()->memberUpdate, nullptr);
    EXPECT_EQ(Narrow(GuildCliGetAnnouncement()), "");
    // Reads the field directly, because the getter also returns GUILD_NO_MAP when the status hides
    // the map and would then cover up a value left behind.
    EXPECT_EQ(Ctx()->homeMapId, GUILD_NO_MAP);
    EXPECT_EQ(GuildCliGetInvitationCount(0), 1u) << "280 keeps the invitations";
    EXPECT_EQ(GuildCliGetMaxValue306(), 4u) << "280 keeps 306's value";
    EXPECT_EQ(Narrow(GuildCliGetOwnCharName()), "Renamed");
    EXPECT_EQ(Narrow(GuildCliGetName(4)), "Own guild") << "the guild itself stays in the table";
    // 304: as 280, and the invitations and 306's value go, the name is kept.
    ASSERT_TRUE(Receive({Own279(4, 4, 5)}));
    // The name changes after 279 has copied "Renamed". If 304 copied it again as 280 does, "Third"
    // would show up below.
    MissionCliSetCharacterName(u"Third");
    EXPECT_EQ(Ui({Msg(304, {})}), Lines({"alliance cleared", "own guild reset"}));
    EXPECT_EQ(GuildCliGetInvitationCount(0), 0u);
    // Id 2 is the ally's invitation, which outlived both 279 and 280 under the same id.
    EXPECT_EQ(GuildCliGetInvitation(2), nullptr);
    EXPECT_EQ(GuildCliGetMaxValue306(), 0u);
    EXPECT_EQ(Narrow(GuildCliGetOwnCharName()), "Renamed");
    // The full reset empties everything and announces it.
    ASSERT_TRUE(Receive({Msg(283, {}), Own279(4, 4, 5)}));
    GuildCliReset();
    // The reset is a direct call and not a message, so its announcement is read from the end of
    // the recorded lines.
    EXPECT_EQ(m_ui.back(), "own guild reset");
    EXPECT_EQ(GuildCliGetName(4), nullptr);
    // The full reset leaves no name at all, whereas 280 and 304 leave one to read.
    EXPECT_EQ(GuildCliGetOwnCharName(), nullptr);
    EXPECT_EQ(GuildCliIsFirstLoadDone(), 0u);
    EXPECT_EQ(GuildCliAllianceNext(nullptr), nullptr);
}

TEST_F(GuildCliGuildTest, OwnGuildOfAnIndexWithoutARecord) {
    ASSERT_TRUE(Receive({Invitation290(1, u"Member", 2)}));
    // Without a record the announcement still goes out, with an empty name and tag and a cape of
    // zeros. The index and GUID come from 279 itself, and kind-2 invitations go as usual.
    EXPECT_EQ(Ui({Own279(12, 12, 3)}), Lines({"own guild \"\" [] cape 0 0 0 0 0 0 0"}));
    EXPECT_TRUE(Logged("guild"));
    EXPECT_EQ(GuildCliGetPlayerGuildId(), 12u);
    EXPECT_EQ(GuidText(GuildCliGetPlayerGuildInfo()), "g12");
    EXPECT_EQ(GuildCliGetInvitationCount(2), 0u);
    EXPECT_EQ(Narrow(GuildCliGetOwnCharName()), "Own Name");
    ASSERT_NE(Ctx()->ownAllianceEntry, nullptr);
    EXPECT_EQ(GuidText(Ctx()->ownAllianceEntry->view.guid), "g12");
    // The guild's information arrives later under another index: the entry takes it.
    EXPECT_EQ(Ui({Info287({13, 12, u"Late", u"LATE"})}), Lines({"info 13"}));
    EXPECT_EQ(Ctx()->ownAllianceEntry->view.guildIndex, 13u);
    EXPECT_EQ(GuildCliIsInAlliance(13), 1u);
    // Index 0 makes no own entry.
    ASSERT_TRUE(Receive({Own279(0, 1, 1)}));
    // The entry made for guild 12 is gone too, not merely left as it was.
    EXPECT_EQ(Ctx()->ownAllianceEntry, nullptr);
}

TEST_F(GuildCliGuildTest, SmallMessages) {
    ASSERT_TRUE(Receive({Info288({4, 4, u"Own", u"OWN"}), Own279(4, 4, 5)}));
    // Each message gives one line, in the order of arrival. The first number of 305 is printed in
    // decimal: 0xABCDEF is 11259375.
    EXPECT_EQ(Ui({Msg(283, {}), Msg(284, {U32(3)}), Msg(301, {U32(55)}), Msg(305, {U32(0xABCDEF), U32(9)}),
                  Msg(307, {})}),
              Lines({"loaded", "rank 3", "home map 55", "result 11259375 9", "307"}));
    EXPECT_EQ(GuildCliIsFirstLoadDone(), 1u);
    // 279 had set rank 5; 284 replaces it with 3 without a new 279.
    EXPECT_EQ(GuildCliGetPlayerRank(), 3u);
}

TEST_F(GuildCliGuildTest, AnAnnouncementPostsItsChatLine) {
    // The chat line comes before the announcement. In its coded text, parameter 7 holds the author
    // and parameter 8 the message, the reverse of their order in 302.
    EXPECT_EQ(Ui({Msg(302, {Text(u"Meet at noon"), Text(u"Ann")})}),
              Lines({"chat 10: " + CodedWords(TextMakeCodedParams(532, {TextParamText(7, u"Ann"),
                                                                         TextParamText(8, u"Meet at noon")})),
                     "announcement \"Meet at noon\" by \"Ann\""}));
    EXPECT_EQ(Narrow(GuildCliGetAnnouncementAuthor()), "Ann");
    // An empty announcement posts no line and names no author.
    EXPECT_EQ(Ui({Msg(302, {Text(u""), Text(u"Bob")})}), Lines({"announcement \"\" by \"\""}));
    EXPECT_EQ(Narrow(GuildCliGetAnnouncementAuthor()), "");
}

} // namespace GuildCliGuildTestLocal
