// The party windows' small questions: the search-type order and names, which maps have a
// formation, whom the player can invite, the party sizes and names, hero id packing, the
// party messages and the party rows' status frame under large and small pixels.
#include "Game/Ui/Game/Party/PtUtil.h"

#include "Tests/Game/Ui/Game/GmAgentStatusTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <set>

namespace PtUtilTestLocal {

using namespace GmAgentStatusTestSupport;

// Both status frames in the size test are created with these same two bits, so any difference in
// their heights comes from the row's own proc and not from the bars they show.
constexpr uint32_t kStatusStyles = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY;

// The state that the source table below answers from. The defaults describe an empty party with a
// leader: no flags, zero counts, and no agent that is a player or a henchman.
struct FakeParty {
    uint32_t missionFlags = 0, mapType = 0, map = 0, missionId = 0;
    int territory = 0;
    std::map<uint32_t, uint32_t> playerNumbers; // agent -> player
    std::set<uint32_t> henchmanClass, members, invited, henchmen;
    uint32_t rank = 0;
    uint32_t memberCount = 0, heroCount = 0, henchmanCount = 0, extraCount = 0;
    bool hasLeader = true;
};
// The source lambdas capture nothing, so they reach the fake state through this one object. It
// outlives each test, which is why SetUp assigns a fresh FakeParty.
FakeParty s_party;

// Wraps plain text as coded text, because the names the sources hand out are coded. Tests compare
// them through CodedOutline rather than by pointer.
const char16_t* Literal(const char16_t* text) {
    return TextMakeCodedParams(8, {TextParamText(7, text)});
}

// The entries are matched by position, so their order must follow PtUtilSources. The rank and the
// four counts are neighbours with the same signature; two of them swapped would still compile and
// only show up as wrong sums or names.
const PtUtilSources s_partySources = {
    [] { return s_party.missionFlags; },
    [] { return s_party.mapType; },
    [] { return s_party.map; },
    [] { return s_party.missionId; },
    [] { return s_party.territory; },
    [](uint32_t agent) {
        // A find instead of operator[], so that asking about an unknown agent does not add it to
        // the map. Unknown agents read as player 0, which leads PtUtilCanInviteAgent to its
        // henchman test.
        const auto it = s_party.playerNumbers.find(agent);
        return it == s_party.playerNumbers.end() ? 0u : it->second;
    },
    [](uint32_t agent) { return s_party.henchmanClass.count(agent) != 0; },
    [](uint32_t player) { return s_party.members.count(player) != 0; },
    [](uint32_t player) { return s_party.invited.count(player) != 0; },
    [](uint32_t agent) { return s_party.henchmen.count(agent) != 0; },
    [](uint32_t) { return Literal(u"Wardens"); },
    [](uint32_t) { return s_party.rank; },
    [](uint32_t) { return s_party.memberCount; },
    [](uint32_t) { return s_party.heroCount; },
    [](uint32_t) { return s_party.henchmanCount; },
    [](uint32_t) { return s_party.extraCount; },
    [](uint32_t, uint32_t* player) {
        *player = 77;
        // The player number is written even when the answer is false, so code that ignores the
        // return value would go on to show Ayla as leader.
        return s_party.hasLeader;
    },
    [](uint32_t player) { return player == 77 ? Literal(u"Ayla") : nullptr; },
    [](uint32_t missionId) { return missionId == 12 ? 6u : 0u; },
};

class PtUtilTest : public GmAgentStatusTestBase {
protected:
    // The base fixture comes first, then the state is reset before the table that reads it is
    // installed. The table has static storage, so the pointer stays valid for the whole test.
    void SetUp() override {
        GmAgentStatusTestBase::SetUp();
        s_party = FakeParty{};
        PtUtilSetSources(&s_partySources);
    }
    // Undoes SetUp in reverse: the fake table is withdrawn while the base fixture is still up.
    void TearDown() override {
        PtUtilSetSources(nullptr);
        GmAgentStatusTestBase::TearDown();
    }
};

// Checks the two directions of one ordering against each other: type to position, and position
// back to type. Type 4 sits at position 3, and position 3 gives back 4.
TEST_F(PtUtilTest, SearchTypesKeepTheirDisplayOrderAndNames) {
    const struct {
        uint32_t type;
        int32_t position;
        uint32_t text;
    } cases[] = {
        {1, 0, 57784},
        {2, 1, 57785},
        {0, 2, 57782},
        {4, 3, 57833},
        {3, 4, 57786},
        // The end marker is found at its own place; types past it are in no place.
        {5, 5, 100298},
        {6, -1, 100298},
        {7, -1, 100298},
        {0xFFFFFFFF, -1, 100298},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.position, PtUtilGetSearchTypePosition(c.type)) << c.type;
        EXPECT_EQ(c.text, PtUtilSearchTypeText(c.type)) << c.type;
    }
    // The first five entries are the inverse of the table above; from position 5 on, the answer
    // stays at the end marker 5.
    const uint32_t codes[] = {1, 2, 0, 4, 3, 5, 5, 5};
    for (uint32_t position = 0; position < 8; ++position)
        EXPECT_EQ(codes[position], PtUtilSearchTypeToSortCode(position)) << position;
    // This is what position -1 becomes as an unsigned value, so feeding a failed lookup back in
    // gives the end marker.
    EXPECT_EQ(5u, PtUtilSearchTypeToSortCode(0xFFFFFFFF));
}

TEST_F(PtUtilTest, FormationsBelongToSomeMapTypesUnlessTheMissionForbidsThem) {
    // The types up to 16 that are left out, and so have no formation, are 2, 3, 10, 13, 14 and 16.
    const std::set<uint32_t> withFormation = {0, 1, 4, 5, 6, 7, 8, 9, 11, 12, 15};
    for (uint32_t mapType = 0; mapType <= 16; ++mapType) {
        s_party.mapType = mapType;
        // This bit makes PtUtilMissionAllowsParty false in the next test. It is set here to show
        // that the formation answer does not depend on it.
        s_party.missionFlags = 0x80000;
        EXPECT_EQ(withFormation.count(mapType) != 0, PtUtilMapHasFormation()) << mapType;
        s_party.missionFlags = 0x1000000;
        EXPECT_FALSE(PtUtilMapHasFormation()) << mapType << " with the mission's flag";
    }
    s_party.mapType = 40; // past the mask's bits: no formation, no undefined shift
    // Cleared so that the forbidding flag left by the loop cannot be the cause of the false
    // answer; only the map type can.
    s_party.missionFlags = 0;
    EXPECT_FALSE(PtUtilMapHasFormation());
}

TEST_F(PtUtilTest, MissionAndPlaceQuestions) {
    EXPECT_TRUE(PtUtilMissionAllowsParty());
    s_party.missionFlags = 0x80000;
    EXPECT_FALSE(PtUtilMissionAllowsParty());
    EXPECT_FALSE(PtUtilIsTerritory2());
    s_party.territory = 2;
    EXPECT_TRUE(PtUtilIsTerritory2());
    // Both conditions are needed: map type 4 or 15, and map 0. The rows with map 1 fail on the map
    // alone, and those with types 5 and 0 on the type alone.
    const struct {
        uint32_t mapType, map;
        bool tournament;
    } cases[] = {{4, 0, true}, {15, 0, true}, {4, 1, false}, {15, 1, false}, {5, 0, false}, {0, 0, false}};
    for (const auto& c : cases) {
        s_party.mapType = c.mapType;
        s_party.map = c.map;
        EXPECT_EQ(c.tournament, PtUtilIsTournamentOutpost()) << c.mapType << " " << c.map;
    }
}

// An agent with a player number is judged by that player: members and invited players are refused.
// With player number 0 the agent must be of the henchman class and not yet among the henchmen, so
// 20 passes and 21 does not.
TEST_F(PtUtilTest, WhomThePlayerCanInvite) {
    s_party.playerNumbers = {{10, 100}, {11, 101}, {12, 102}};
    s_party.members = {100};
    s_party.invited = {101};
    s_party.henchmanClass = {20, 21};
    s_party.henchmen = {21};
    const struct {
        const char* what;
        uint32_t agent;
        bool can;
        uint32_t player;
    } cases[] = {
        {"a member", 10, false, 100},        {"an invited player", 11, false, 101},
        {"another player", 12, true, 102},   {"a henchman-class agent", 20, true, 0},
        {"a listed henchman", 21, false, 0}, {"an agent without a view (no henchman class)", 30, false, 0},
    };
    for (const auto& c : cases) {
        // A value no case expects, so a match proves that the function wrote the player number,
        // including the 0 for henchmen and for refused agents.
        uint32_t player = 0xDEAD;
        EXPECT_EQ(c.can, PtUtilCanInviteAgent(c.agent, &player)) << c.what;
        EXPECT_EQ(c.player, player) << c.what;
        // The out pointer is optional, and leaving it out must not change the answer.
        EXPECT_EQ(c.can, PtUtilCanInviteAgent(c.agent, nullptr)) << c.what;
    }
    // An agent without a view falls to the henchman test.
    s_party.henchmanClass.insert(30);
    // Agent 30 was refused in the table for lack of the class alone. With the class added it
    // stands like agent 20: no player number and not a listed henchman.
    EXPECT_TRUE(PtUtilCanInviteAgent(30, nullptr));
}

TEST_F(PtUtilTest, PartySizesAndNames) {
    // The four counts differ, so a sum tells which one was left out. The full size is 2+3+1+4 =
    // 10; the plain size of 9 can only be missing the single henchman.
    s_party.memberCount = 2;
    s_party.heroCount = 3;
    s_party.henchmanCount = 1;
    s_party.extraCount = 4;
    EXPECT_EQ(10u, PtUtilGetFullPartySize(0));
    EXPECT_EQ(9u, PtUtilGetPartySize(0));
    s_party.missionId = 12;
    EXPECT_EQ(6u, PtUtilGetMaxPartySize());

    const std::string wardens = CodedOutline(Literal(u"Wardens"));
    // With rank 0 the name comes back bare. A rank of 9 wraps it in text 2655, with the rank and
    // the name as its parameters.
    EXPECT_EQ(wardens, CodedOutline(PtUtilPartyGetDisplayName(3)));
    s_party.rank = 9;
    EXPECT_EQ("2655(1=9 10=[" + wardens + "])", CodedOutline(PtUtilPartyGetDisplayName(3)));

    // The name source knows player 77 alone, so this match shows that the leader's number was
    // passed on from one source to the other.
    EXPECT_EQ(CodedOutline(Literal(u"Ayla")), CodedOutline(PtUtilGetLeaderName(0)));
    s_party.hasLeader = false;
    // Capture starts after the successful lookups, so the one expected line belongs to the failed
    // leader lookup.
    LogCapture log;
    EXPECT_EQ("3", CodedOutline(PtUtilGetLeaderName(0)));
    ASSERT_EQ(1u, g_logged.size());
    EXPECT_NE(std::string::npos, g_logged[0].find("no leader"));
}

// The player goes into the high 16 bits and the hero into the low 16: 0x1234 and 0x0056 give
// 0x12340056. The largest value packed without a log line is 0xFFFE.
TEST_F(PtUtilTest, HeroIdsPackAndUnpack) {
    const struct {
        uint32_t player, hero, packed;
    } cases[] = {{0, 0, 0}, {1, 2, 0x10002}, {0xFFFE, 0xFFFE, 0xFFFEFFFE}, {0x1234, 0x0056, 0x12340056}};
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(c.packed, PtUtilPackHeroId(c.player, c.hero));
        EXPECT_TRUE(g_logged.empty());
        uint32_t player = 0, hero = 0;
        PtUtilUnpackHeroId(c.packed, &player, &hero);
        EXPECT_EQ(c.player, player);
        EXPECT_EQ(c.hero, hero);
        // Either out pointer may be null when the caller wants just one half; the other half must
        // still come out right.
        PtUtilUnpackHeroId(c.packed, nullptr, &hero);
        PtUtilUnpackHeroId(c.packed, &player, nullptr);
        EXPECT_EQ(c.hero, hero);
        EXPECT_EQ(c.player, player);
    }
    // Server values past 16 bits are logged and their low bits packed; nothing ends.
    const struct {
        // 0xFFFF is refused too, although it fits in 16 bits. In the last row both values are cut:
        // 0x12345 keeps 0x2345 and 0x10007 keeps 0x0007, giving 0x23450007.
        uint32_t player, hero, packed;
    } bad[] = {{0xFFFF, 5, 0xFFFF0005}, {3, 0xFFFF, 0x3FFFF}, {0x12345, 0x10007, 0x23450007}};
    for (const auto& c : bad) {
        LogCapture log;
        EXPECT_EQ(c.packed, PtUtilPackHeroId(c.player, c.hero));
        // One line per call, even in the last row where both values are out of range.
        ASSERT_EQ(1u, g_logged.size()) << c.player << " " << c.hero;
        EXPECT_NE(std::string::npos, g_logged[0].find("out of range"));
    }
}

std::vector<uint32_t> s_partyMsgsHeard;
int32_t PartyMsgProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Lower ids, such as those a frame gets while being created, are left out so that the record
    // holds just the broadcasts under test.
    if (hdr->msgId >= 0x10000000)
        s_partyMsgsHeard.push_back(hdr->msgId);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Holds the predicate and the subscription to the same eight ids, so an id added to one and
// forgotten in the other fails here.
TEST_F(PtUtilTest, ThePartyMessagesAreOneList) {
    const uint32_t msgs[] = {0x10000119, 0x1000011A, 0x1000011B, 0x1000011C,
                             0x1000011D, 0x10000121, 0x10000126, 0x10000130};
    for (uint32_t id = 0x10000110; id < 0x10000140; ++id)
        EXPECT_EQ(std::find(std::begin(msgs), std::end(msgs), id) != std::end(msgs), PtUtilIsPartyMsg(id)) << id;
    // The record is a global that PartyMsgProc fills for any frame using it, so earlier entries
    // are dropped first.
    s_partyMsgsHeard.clear();
    const uint32_t frame = FrameCreate(m_host, 0, 9, PartyMsgProc, nullptr, nullptr);
    PtUtilSubscribePartyMsgs(frame);
    uint32_t payload[4] = {};
    for (uint32_t id = 0x10000110; id < 0x10000140; ++id)
        FrameBroadcastMessage(id, payload, nullptr);
    // Ids are broadcast in rising order and the list is sorted the same way, so plain equality
    // catches a missing, extra or repeated delivery.
    EXPECT_EQ(std::vector<uint32_t>(std::begin(msgs), std::end(msgs)), s_partyMsgsHeard);
    FrameDestroy(frame);
}

// Every row starts from 0x468000. Row bit 0x1000 adds 0x1000, 0x2000 adds 0x100000 and 0x4000 adds
// 0x200000, so 0x7000 gives 0x769000. The low twelve bits change nothing.
TEST_F(PtUtilTest, RowStatusStylesFollowTheRowsStyles) {
    const struct {
        uint32_t row, status;
    } cases[] = {
        {0, 0x468000},      {0x2000, 0x568000}, {0x1000, 0x469000},
        {0x4000, 0x668000}, {0x7000, 0x769000}, {0x0FFF, 0x468000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, PtUtilAgentStatusStyles(c.row)) << std::hex << c.row;
        if (c.row & 0x0FFF)
            continue; // frame style bits of their own
        // The same answer must come from a live frame, where the row's styles are read back from
        // the frame instead of being passed in.
        const uint32_t row = FrameCreate(m_host, c.row, 8, PartyMsgProc, nullptr, nullptr);
        EXPECT_EQ(c.status, PtUtilAgentStatusStylesOf(row)) << std::hex << c.row;
        FrameDestroy(row);
    }
}

TEST_F(PtUtilTest, TheRowStatusGrowsOnlyWithLargePixelsAndAlwaysFillsWholePixels) {
    // The plain status frame is the yardstick: it is measured at the same scale and offered height
    // as the row, so only the row's additions remain.
    const uint32_t plain = FrameCreate(m_host, kStatusStyles, 2, GmAgentStatusProc, nullptr, nullptr);
    const uint32_t row = FrameCreate(m_host, kStatusStyles, 3, PtUtilAgentStatusProc, nullptr, nullptr);
    EXPECT_TRUE(FrameHasClass(row, GmAgentStatusProc));
    const struct {
        uint32_t w, h;
        float extra;
    } scales[] = {{1024, 768, 0}, {800, 600, 4}, {1280, 720, 0}};
    for (const auto& s : scales) {
        FrameScaleRecompute(s.w, s.h);
        // Heights with fractions make it likely that an unaligned result would miss a whole pixel.
        for (float offered : {13.3f, 40.0f, 57.7f}) {
            const FrameVec2 base = SizeFor(plain, 200, offered);
            const FrameVec2 got = SizeFor(row, 200, offered);
            EXPECT_FLOAT_EQ(base.x, got.x);
            // The extra is added before aligning. Aligning first and adding 4 afterwards could
            // leave a fraction of a pixel at a scale where 4 units are not whole pixels.
            EXPECT_FLOAT_EQ(FrameAlignToPixel(base.y + s.extra), got.y) << s.w << " " << offered;
            const float pixels = got.y / FramePixelSize();
            EXPECT_NEAR(pixels, std::round(pixels), 1e-3) << s.w << " " << offered;
        }
    }
    // The scale belongs to no single frame, so without this the last one tried would carry over
    // into later tests.
    FrameScaleRecompute(1000, 1000);
}

} // namespace PtUtilTestLocal
