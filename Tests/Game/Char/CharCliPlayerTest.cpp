// The character client's players and character agents: records grown from server
// messages, the names and groups they answer with, the relation kind, the targeting
// test and the bounds on server ids.
#include "Tests/Game/Char/CharCliTestSupport.h"
#include "Tests/Game/Item/ItemTestItems.h"

#include "Game/Const/ConstHero.h"

#include <gtest/gtest.h>

namespace {

// Feeds server-style messages into the character client and checks what its getters answer, which
// UI messages it sends and what it logs. Players, agents' characters and NPC classes live in
// arrays of one shared context, indexed by id and grown on demand. A class id is a base plus an
// index, so an object bound to kPlayerBase + 2 leads to player 2 and one bound to kNpcBase + 4 to
// NPC class 4. Most tests create the agent first, bind its object to a class next and query last,
// because names, relations and targeting are worked out from all of these together.
constexpr uint32_t kPlayerBase = CHAR_CLASS_PLAYER_BASE;
constexpr uint32_t kNpcBase = CHAR_CLASS_MONSTER_BASE;

// Index 5 needs six entries, so naming player 5 as controlled is enough to grow the array. The new
// record has no agent yet, which reads as agent 0.
TEST_F(CharCliTest, ControlledAgentOfAnUnknownPlayerGrowsTheArrayAndIsNone) {
    SetPlayer(5);
    EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    EXPECT_EQ(Ctx()->playerArray.Count(), 6u);
    SetPlayer(0);
    EXPECT_EQ(CharCliAgentGetControlled(), 0u) << "player 0 is nobody";
}

// The id is the array index, so player 9 makes the count 10. The message's flags are kept and 8 is
// added to them: 0x800 becomes 0x808. TargetingTable relies on that added 8 for its dead player.
TEST_F(CharCliTest, PlayerInfoGrowsTheArrayAndStoresTheClassData) {
    CharCliPlayerInfo(9, 40, 0x00500000, 3, 0x800, u"Ilse");
    ASSERT_EQ(Ctx()->playerArray.Count(), 10u);
    const CharClassData* data = CharCliPlayerGetInfo(9);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->flags, 0x808u) << "player info arrived";
    // The primary value is not sent on its own: it is cut from the appearance word, where
    // 0x00500000 is 5 shifted left by 20 bits. The secondary one is the message's own argument 3.
    EXPECT_EQ(data->primary, 5u) << "appearance field 3";
    EXPECT_EQ(data->secondary, 3u);
    EXPECT_EQ(data->appearance, 0x00500000u);
    EXPECT_TRUE(data->codedName && data->codedName[0]);
    EXPECT_EQ(CharCliPlayerGetAgent(9), 40u);
    EXPECT_EQ(CharCliPlayerFindByName(u"Ilse"), 9u);
    EXPECT_EQ(CharCliPlayerFindByName(u"ilse"), 0u) << "names compare with case";
    EXPECT_EQ(CharCliPlayerFindByName(nullptr), 0u);
}

// Each step sets up a source that outranks the ones below it or takes a higher one away, so the
// order of the steps matters. Agent 7 also has the player name "Self", which must lose to the
// controlled name.
TEST_F(CharCliTest, AgentNameTakesTheFirstSourceThatHasOne) {
    SetPlayer(2);
    CharCliPlayerInfo(2, 7, 0, 0, 0, u"Self");
    // Agents 8 and 9 have to exist, or the lookup would end in the fallback text that agent 77
    // gets further down.
    AddAgent(8, 0);
    AddAgent(9, 0);
    const uint32_t npcWords[5] = {0, 0, 0, 0, 0};
    // Class 4 is given no coded name, so once agent 8's own name is empty nothing is left and the
    // answer is null, not the fallback text.
    CharCliNpcClassSet(4, npcWords, 1, 3, nullptr);
    // Agent 9 is bound to player 2 through its class id alone, although that player's info names
    // agent 7. The name therefore comes from the object's class, and the last check compares the
    // pointer itself.
    SetObject(9, kPlayerBase + 2);
    SetObject(8, kNpcBase + 4);
    // (1) the controlled agent's own name
    CharCliSetControlledName(u"Controlled");
    EXPECT_EQ(Narrow(CharCliAgentGetName(7)), "Controlled");
    // (2) a per-agent name; an empty one (a buffer of one unit) counts as none
    CharCliAgentSetName(8, u"Named");
    EXPECT_EQ(Narrow(CharCliAgentGetName(8)), "Named");
    CharCliAgentSetName(8, u"");
    EXPECT_EQ(CharCliAgentGetName(8), nullptr) << "the class has no coded name";
    // (3) an activated hero's name id
    const uint32_t values[7] = {}, look[5] = {};
    HeroDataAdd(30, values, 0, look, look, nullptr);
    // Agent 8's own name was emptied just before, which lets the hero's name through. Were "Named"
    // still set, it would win.
    HeroActivate(30, 8, 0, 0);
    EXPECT_EQ(Narrow(CharCliAgentGetName(8)), Narrow(TextMakeCoded(ConstHeroGetClientData(30)->text[0])));
    // (4) no agent info
    EXPECT_EQ(Narrow(CharCliAgentGetName(77)), Narrow(TextMakeCoded(3)));
    // (6) a player's coded name
    EXPECT_EQ(CharCliAgentGetName(9), CharCliPlayerGetInfo(2)->codedName);
}

// Of the four calls only two send a message: agent 31 is not displayed, and the second "Loud"
// equals the stored name.
TEST_F(CharCliTest, NameChangeBroadcastsOnlyForDisplayedAgentsWhenItDiffers) {
    CharCliDisplayAdd(30, 5, kNpcBase + 1);
    CharCliAgentSetName(31, u"Quiet");
    CharCliAgentSetName(30, u"Loud");
    CharCliAgentSetName(30, u"Loud");
    CharCliAgentSetName(30, u"Louder");
    const std::vector<CharUiMessage> expected = {{UI_MSG_CHAR_NAME_CHANGED, {30, 0}},
                                                 {UI_MSG_CHAR_NAME_CHANGED, {30, 0}}};
    EXPECT_EQ(Messages(), expected);
}

// A group is keyed by its leader, and its member list is unordered: leaving it moves the last
// member into the hole. With {1, 2, 3, 4}, taking out 2 puts 4 at index 1 and gives {1, 4, 3}.
TEST_F(CharCliTest, GroupChangesMoveThePlayerBetweenMemberLists) {
    for (uint32_t p : {1u, 2u, 3u, 4u})
        CharCliPlayerSetLeader(p, 10);
    Messages().clear();
    CharCliPlayerSetLeader(1, 10);
    EXPECT_TRUE(Messages().empty()) << "the same leader changes nothing";
    CharCliPlayerSetLeader(2, 11);
    CharPlayerGroup group;
    ASSERT_TRUE(CharCliPlayerGetLeaderGroup(1, &group));
    ASSERT_EQ(group.memberCount, 3u);
    EXPECT_EQ(std::vector<uint32_t>(group.members, group.members + 3), (std::vector<uint32_t>{1, 4, 3}))
        << "the last member fills the gap";
    ASSERT_TRUE(CharCliPlayerGetLeaderGroup(2, &group));
    EXPECT_EQ(std::vector<uint32_t>(group.members, group.members + group.memberCount), (std::vector<uint32_t>{2}));
    // Only the player who moved is announced. Player 4 changed its place in the list but not its
    // group, so it gets no message.
    EXPECT_EQ(Messages(), (std::vector<CharUiMessage>{{UI_MSG_CHAR_GROUP_CHANGED, {2, 0}}}));
    Messages().clear();
    // The group is found by its leader, 10, and 7 becomes its value. Each member is told in list
    // order, hence 1, 4, 3; player 2 is in group 11 by now and hears nothing.
    CharCliPlayerSetGroupOwner(10, 7);
    EXPECT_EQ(Messages(), (std::vector<CharUiMessage>{{UI_MSG_CHAR_GROUP_CHANGED, {1, 0}},
                                                      {UI_MSG_CHAR_GROUP_CHANGED, {4, 0}},
                                                      {UI_MSG_CHAR_GROUP_CHANGED, {3, 0}}}));
    ASSERT_TRUE(CharCliPlayerGetLeaderGroup(3, &group));
    EXPECT_EQ(group.owner, 10u);
    EXPECT_EQ(group.value, 7u);
}

// An agent is known in several places at once: display, roster, per-agent name and party minions.
// One removal has to clear them all, since a later agent with the same id would otherwise inherit
// what is left.
TEST_F(CharCliTest, AgentRemovalClearsDisplayRecordMinionsAndRoster) {
    MissionStandInTable table = {};
    table.map = 1;
    // The table ties token 77 to parties 3 and 4. Displaying agent 20 with that token is what
    // makes it a minion of both; no party call is made here.
    table.teamToken = 77;
    table.teamParties[0] = 3;
    table.teamParties[1] = 4;
    MissionStandInSet(table);
    CharCliDisplayAdd(20, 77, kNpcBase + 2);
    CharCliRosterAdd(20);
    CharCliAgentSetName(20, u"Gone");
    // The agent is a minion of both parties of its team until it goes.
    for (uint32_t party : {3u, 4u}) {
        ASSERT_EQ(PartyCliGetMinionCount(party), 1u) << party;
        EXPECT_EQ(PartyCliGetMinion(party, 0), 20u) << party;
    }
    Messages().clear();
    CharCliAgentRemove(20);
    EXPECT_FALSE(CharCliAgentIsDisplayed(20));
    // The enumeration returns 0 at its end, so 0 on the first call means an empty roster.
    uint32_t it = 0;
    EXPECT_EQ(CharCliRosterEnum(&it), 0u);
    EXPECT_EQ(Narrow(CharCliAgentGetName(20)), Narrow(TextMakeCoded(3)));
    EXPECT_EQ(PartyCliGetMinionCount(3), 0u);
    EXPECT_EQ(PartyCliGetMinionCount(4), 0u);
    // The roster entry is the only part whose loss is announced; the name and the minion entries
    // go without a message.
    EXPECT_EQ(Messages(), (std::vector<CharUiMessage>{{UI_MSG_CHAR_ROSTER_REMOVED, {20, 0}}}));
}

// Removing the player also drops the separate name stored for its agent 12. If that stayed, the
// last check would still read "Leaving" instead of the fallback text.
TEST_F(CharCliTest, PlayerRemovalForgetsItsAgentAndNames) {
    CharCliPlayerInfo(3, 12, 0, 0, 0, u"Leaving");
    CharCliAgentSetName(12, u"Leaving");
    CharCliPlayerRemove(3);
    EXPECT_EQ(CharCliPlayerGetName(3), nullptr);
    EXPECT_EQ(CharCliPlayerGetAgent(3), 0u);
    EXPECT_EQ(CharCliPlayerFindByName(u"Leaving"), 0u);
    EXPECT_EQ(Narrow(CharCliAgentGetName(12)), Narrow(TextMakeCoded(3)));
}

// The first rows have no object, so the token alone decides; there 0x12345678 is simply a token
// other than the own one and gives 3. With the own token 500 the class decides: a player gives 1,
// and an NPC goes by its flags, with 4 when none of them is set.
TEST_F(CharCliTest, RelationFromTeamTokensAndClassFlags) {
    struct Case {
        uint32_t token;    // the agent's
        uint32_t classId;  // its object's class (0: none)
        uint32_t npcFlags; // flags of NPC class 1
        uint32_t relation;
    } cases[] = {
        {0x616E696D, 0, 0, 2},        {0x6E6F6E63, 0, 0, 6},         {0x6E6F6E6E, 0, 0, 6},
        {0x12345678, 0, 0, 3},        {500, kPlayerBase + 4, 0, 1},  {500, kNpcBase + 1, 0x10, 1},
        {500, kNpcBase + 1, 0x20, 1}, {500, kNpcBase + 1, 0x200, 6}, {500, kNpcBase + 1, 0x100, 5},
        {500, kNpcBase + 1, 0, 4},
    };
    // The own token is what the agents' tokens are compared with. Another value here would turn
    // the rows with 500 into the case of a differing token.
    CharCliSetTeamToken(500);
    AgentId agent = 40;
    for (const Case& c : cases) {
        // The agent id rises with each row, so no row sees an object bound by an earlier one.
        AddAgent(agent, c.token);
        if (c.classId)
            SetObject(agent, c.classId);
        const uint32_t words[5] = {0, 0, 0, 0, c.npcFlags};
        // NPC class 1 is rewritten after the object was bound to it, so the relation has to follow
        // the class's present flags and not those it had at binding time.
        CharCliNpcClassSet(1, words, 0, 0, nullptr);
        EXPECT_EQ(CharCliAgentGetRelation(agent), c.relation) << std::hex << c.token << " " << c.npcFlags;
        ++agent;
    }
}

// Asks every valid target type about one target per row and compares the answers as a string of 0
// and 1. The controlled agent stays on team 1, so token 1 means friend and 2 foe; status bit 0x10
// means dead.
TEST_F(CharCliTest, TargetingTable) {
    constexpr AgentId kSelf = 50, kOther = 51;
    constexpr uint32_t kSelfPlayer = 6;
    SetPlayer(kSelfPlayer);
    CharCliPlayerInfo(kSelfPlayer, kSelf, 0, 0, 0, u"Me");
    CharCliSetTeamToken(1);
    AddAgent(kSelf, 1);
    SetObject(kSelf, kPlayerBase + kSelfPlayer);
    struct Target {
        const char* name;
        AgentId agent;
        // The flags go to NPC class 2, so they have no effect in the self rows, whose object has a
        // player class.
        uint32_t token, classId, status, npcFlags;
        bool partyEntry, pet;
    } targets[] = {
        {"self", kSelf, 1, kPlayerBase + kSelfPlayer, 0, 0, false, false},
        {"dead self", kSelf, 1, kPlayerBase + kSelfPlayer, 0x10, 0, false, false},
        {"friend npc", kOther, 1, kNpcBase + 2, 0, 0, false, false},
        {"dead friend npc", kOther, 1, kNpcBase + 2, 0x10, 0, false, false},
        {"foe npc", kOther, 2, kNpcBase + 2, 0, 0, false, false},
        {"dead foe npc", kOther, 2, kNpcBase + 2, 0x10, 0, false, false},
        {"dead party npc", kOther, 1, kNpcBase + 2, 0x10, 0, true, false},
        {"dead pet", kOther, 1, kNpcBase + 2, 0x10, 0, false, true},
        {"npc 0x200", kOther, 2, kNpcBase + 2, 0, 0x200, false, false},
        {"dead npc flag 8", kOther, 2, kNpcBase + 2, 0x10, 8, false, false},
        {"dead npc flag 8 status 4", kOther, 2, kNpcBase + 2, 0x14, 8, false, false},
        {"living npc flag 8", kOther, 2, kNpcBase + 2, 0, 8, false, false},
        {"friend npc 0x100", kOther, 1, kNpcBase + 2, 0, 0x100, false, false},
        {"friend npc 0x4000", kOther, 1, kNpcBase + 2, 0, 0x4000, false, false},
        {"foe npc 0x4000", kOther, 2, kNpcBase + 2, 0, 0x4000, false, false},
    };
    // One row per target; columns are the types 0..16, 18, 19.
    const uint32_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19};
    // A character's position is an index into types, not always the type itself: the last two
    // positions stand for 18 and 19, as 17 is not a valid type. The self row has ones at 0, 1, 3
    // and 12; the foe with 0x4000 has them at 1, 2, 5, 16 and, in the last position, 19.
    const char* expected[] = {
        // types: 0123456789012345689 (16, 18, 19 last)
        "1101000000001000000", // self
        "0000000000010000000", // dead self: a player's class flags carry 8
        "0111100000000000000", // friend npc
        "0000000000000001000", // dead friend npc
        "0110010000000000100", // foe npc
        "0000000000000000000", // dead foe npc
        "0000001000000001000", // dead party npc
        "0000000100000001000", // dead pet
        "0110010001000000100", // npc 0x200
        "0000000000010000000", // dead npc flag 8
        "0000000000000000000", // dead npc flag 8 status 4
        "0110010000000000100", // living npc flag 8: type 11 is false, not a crash
        "0111100000000010000", // friend npc 0x100
        "0111100000000000011", // friend npc 0x4000
        "0110010000000000101", // foe npc 0x4000
    };
    AddAgent(kOther, 1);
    for (size_t row = 0; row < sizeof(targets) / sizeof(targets[0]); ++row) {
        const Target& t = targets[row];
        // Party and hero state start over for each row, so that the own-party entry of one target
        // does not answer for the next.
        PartyCliReset();
        CharCliHeroReset(Ctx());
        if (t.agent == kOther) {
            // The token is given when an agent is created, so a row with another token needs a new
            // agent. The removal takes the controlled agent as well, which is why both are added
            // again.
            AgentRemoveAll(true);
            AddAgent(kSelf, 1);
            AddAgent(kOther, t.token);
        }
        SetObject(t.agent, t.classId, t.status);
        // The controlled agent was created anew above and needs its character object back before
        // anything can be targeted. In the self rows this is skipped, as it would overwrite the
        // status under test.
        if (t.agent != kSelf)
            SetObject(kSelf, kPlayerBase + kSelfPlayer);
        const uint32_t words[5] = {0, 0, 0, 0, t.npcFlags};
        CharCliNpcClassSet(2, words, 0, 0, nullptr);
        if (t.partyEntry) {
            // The agent in the own party (9), as a minion.
            PartyCliAddMinion(9, t.agent);
            // The minion entry alone is not enough for this row: party 9 also has to be named as
            // the own party.
            PartyCliOnOwnParty(9, 0);
        }
        if (t.pet)
            PetAdd(t.agent, kSelf, u"Pet", 0, 0, 0);
        std::string got;
        for (uint32_t type : types)
            got += CharCliAgentCanTarget(type, t.agent) ? '1' : '0';
        EXPECT_EQ(got, expected[row]) << t.name;
        // The "dead self" row leaves the controlled agent with the dead status; this binds it
        // again without one.
        if (t.agent == kSelf)
            SetObject(kSelf, kPlayerBase + kSelfPlayer);
    }
}

// Both agents exist, so this is a plain false and not the caller error of the death test. Type 1
// is true for living targets in the table above, so the answer here comes from the missing
// character objects.
TEST_F(CharCliTest, TargetingWithoutCharacterObjectsIsFalse) {
    SetPlayer(6);
    CharCliPlayerInfo(6, 50, 0, 0, 0, u"Me");
    // Another factory's objects are never taken for character objects.
    AgentRegisterDef(QV_AGENTDEF_CHAR, AgentTestFactory);
    AddAgent(50, 1);
    AddAgent(51, 1);
    EXPECT_FALSE(CharCliAgentCanTarget(1, 51));
}

using CharCliDeathTest = CharCliTest;

// Type 17 is a gap inside the range and 20 lies past its end. EXPECT_DEATH runs the call in a
// child process, so the context is still usable for the next line.
TEST_F(CharCliDeathTest, UnknownTargetTypesAndMissingAgentsAreCallerErrors) {
    SetPlayer(6);
    CharCliPlayerInfo(6, 50, 0, 0, 0, u"Me");
    AddAgent(50, 1);
    SetObject(50, kPlayerBase + 6);
    EXPECT_DEATH(CharCliAgentCanTarget(17, 50), "targetType");
    EXPECT_DEATH(CharCliAgentCanTarget(20, 50), "targetType");
    EXPECT_DEATH(CharCliAgentCanTarget(1, 0), "targetAgent");
    // This comes last because the cases before it need a controlled agent to reach the checks they
    // name.
    SetPlayer(0);
    EXPECT_DEATH(CharCliAgentCanTarget(1, 50), "controlledAgent");
}

// The limits are exclusive: an id equal to its limit is already refused. Both ids are checked
// before anything grows, so a valid player 3 with a bad agent id leaves no record either.
TEST_F(CharCliTest, IdsAtTheirLimitsAreLoggedAndChangeNothing) {
    CharCliPlayerAnnounce(CHAR_PLAYER_ID_LIMIT, u"Far");
    CharCliPlayerInfo(CHAR_PLAYER_ID_LIMIT, 3, 0, 0, 0, u"Far");
    CharCliPlayerInfo(3, AGENT_ID_LIMIT, 0, 0, 0, u"Far");
    // Player ids come without the class base; one that carries it is refused, not stripped.
    CharCliPlayerInfo(kPlayerBase + 3, 3, 0, 0, 0, u"Based");
    CharCliAgentSetModel(AGENT_ID_LIMIT, 0x01000000);
    // The largest id is a case of its own, since id + 1 as a new array size would wrap to 0.
    CharCliAgentSetModel(0xFFFFFFFF, 0x01000000);
    EXPECT_EQ(Ctx()->playerArray.Count(), 0u);
    EXPECT_EQ(Ctx()->agentCharArray.Count(), 0u);
    EXPECT_TRUE(Logged("PlayerAnnounce (player 65536)"));
    EXPECT_TRUE(Logged("!(playerId & CHAR_CLASS_BASE_MASK)"));
    EXPECT_TRUE(Logged("AgentSetModel (agent 1048576)"));
    EXPECT_EQ(CharCliPlayerGetAgent(0xFFFFFFFF), 0u);
    EXPECT_EQ(CharCliPlayerGetInfo(CHAR_PLAYER_ID_LIMIT), nullptr);
    EXPECT_EQ(Ctx()->playerArray.Count(), 0u) << "getters grow nothing past the limit";
}

// An unknown class base and an equipment index past 8 are logged and answered with null or 0, so
// neither ends the program.
TEST_F(CharCliTest, ClassDataOfAnotherBaseIsLogged) {
    EXPECT_EQ(CharCliGetClassData(0x10000001), nullptr);
    EXPECT_TRUE(Logged("No valid case for switch variable 'baseClass'"));
    EXPECT_EQ(CharCliAgentGetEquipment(5, 9), 0u);
    EXPECT_TRUE(Logged("No valid case for switch variable 'prop'"));
    EXPECT_EQ(CharCliDisplayGetClass(5), nullptr);
}

// Slot i holds 100 + i, so what is read minus 100 names the slot it came from. View slots 3, 4, 5
// and 6 read equipment slots 4, 6, 3 and 5; the others read their own number.
TEST_F(CharCliTest, EquipmentViewSlotsReadTheirEquipmentSlots) {
    CCharCliChar* object = Object(5);
    for (uint32_t i = 0; i < 9; ++i)
        object->SetEquipment(i, 100 + i);
    std::vector<uint32_t> got;
    for (uint32_t prop = 0; prop < 9; ++prop)
        got.push_back(CharCliAgentGetEquipment(5, prop) - 100);
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 4, 6, 3, 5, 7, 8}));
}

TEST_F(CharCliTest, NpcCompositesSkipMaskedIndexes) {
    const uint32_t words[5] = {1, 2, 3, 4, 0};
    CharCliNpcClassSet(7, words, 0, 9, nullptr);
    const uint32_t ids[] = {11, 12, 13};
    CharCliNpcClassSetComposites(7, 3, ids);
    SetObject(5, kNpcBase + 7);
    // The mask has one bit per index, not per id: 2 is bit 1, which hides index 1 and so id 12.
    Object(5)->m_compositeMask = 2;
    std::vector<uint32_t> got;
    uint32_t it = 0, id = 0;
    while (CharCliCharacterEnumCompositeData(5, &it, &id))
        got.push_back(id);
    EXPECT_EQ(got, (std::vector<uint32_t>{11, 13}));
    // Without an override the model is the class's third word.
    EXPECT_EQ(CharCliAgentGetModel(5), 3u);
    EXPECT_EQ(CharCliAgentGetLevel(5), 9u);
    CharCliAgentSetModel(5, 0x01000005);
    EXPECT_EQ(CharCliAgentGetModel(5), 0x01000005u) << "an override with a top byte wins";
}

} // namespace

namespace {

// Flag 11 is 0x800. With it the mission's access mask (1 here) decides, without it the union mask
// (2). Missions 723 and 721 ask for the bit their mask lacks and still pass; 726 shows that the
// exemption has ended.
TEST_F(CharCliTest, ChapterMaskFollowsTheControlledPlayersFlag11) {
    struct Case {
        uint32_t playerFlags, mission, chapterBit;
        bool allowed;
    } cases[] = {
        {0x800, 0, 1, true},   {0x800, 0, 2, false}, // the mission's access
        {0, 0, 2, true},       {0, 0, 1, false},     // the account's union
        {0x800, 723, 2, true}, {0, 721, 1, true},    // missions 721 to 725 allow every chapter
        {0, 726, 1, false},
    };
    for (const Case& c : cases) {
        CharCliPlayerInfo(6, 50, 0, 0, c.playerFlags, u"");
        Ctx()->controlledPlayerId = 6;
        MissionStandInTable table = {};
        table.missionId = c.mission;
        table.chapterAccess = 1;
        table.chapterAccessUnion = 2;
        MissionStandInSet(table);
        EXPECT_EQ(CharCliChapterAllowed(c.chapterBit), c.allowed) << c.playerFlags << " " << c.mission;
    }
}

// Equipping looks up the item's type at that moment, so the item data is set before slot 0 is
// filled. Only type 6 counts as a bundle; the sword in the same hand gives 0.
TEST_F(CharCliTest, BundleIsTheHeldItemOfKindSix) {
    ItemData bundle = {}, sword = {};
    bundle.type = 6;
    sword.type = 7;
    ItemTestSetData(900, bundle);
    ItemTestSetData(901, sword);
    Object(5)->SetEquipment(0, 900);
    EXPECT_EQ(CharCliAgentGetBundle(5), 900u);
    Object(5)->SetEquipment(0, 901);
    EXPECT_EQ(CharCliAgentGetBundle(5), 0u);
    Object(5)->SetEquipment(0, 0);
    EXPECT_EQ(Object(5)->m_heldItemType, 46u) << "an empty hand holds no type";
    ItemTestReset();
}

} // namespace

namespace {

TEST_F(CharCliTest, NpcClassCodedNamesAreValidatedBeforeTheyAreStored) {
    const uint32_t words[5] = {1, 2, 3, 4, 5};
    const std::u16string coded = TextMakeCoded(5);
    CharCliNpcClassSet(1, words, 6, 7, coded.c_str());
    ASSERT_EQ(Ctx()->npcClassArray.Count(), 2u);
    EXPECT_EQ(std::u16string(CharCliGetClassData(kNpcBase + 1)->codedName), coded);
    // The name is checked before any field is written. This call also brings level 8, so finding
    // level 7 afterwards shows that the whole message was dropped and not just its name.
    CharCliNpcClassSet(1, words, 6, 8, u"ab");
    EXPECT_TRUE(Logged("NpcClassSet (class 1): Invalid coded string received from server"));
    EXPECT_EQ(CharCliGetClassData(kNpcBase + 1)->level, 7u) << "the class stays as it was";
}

// The override changes which class the agent answers with, model and level alike, while the base
// class stays readable beside it. Class 0 takes the override away.
TEST_F(CharCliTest, ClassOverrideSwitchesTheEffectiveClass) {
    const uint32_t plain[5] = {0, 0, 10, 0, 0};
    const uint32_t other[5] = {0, 0, 20, 0, 0};
    CharCliNpcClassSet(1, plain, 0, 1, nullptr);
    CharCliNpcClassSet(3, other, 0, 3, nullptr);
    SetObject(5, kNpcBase + 1);
    CharCliAgentSetClassOverride(5, 3);
    EXPECT_EQ(CharCliAgentGetClassData(5)->model, 20u);
    EXPECT_EQ(CharCliAgentGetBaseClassData(5)->model, 10u);
    EXPECT_EQ(CharCliAgentGetLevel(5), 3u);
    CharCliAgentSetClassOverride(5, 0);
    EXPECT_EQ(CharCliAgentGetClassData(5)->model, 10u);
    // Agent 6 has no character object to hold an override, so the call is only logged.
    CharCliAgentSetClassOverride(6, 3);
    EXPECT_TRUE(Logged("AgentSetClassOverride (agent 6, npc 3): result"));
}

} // namespace
