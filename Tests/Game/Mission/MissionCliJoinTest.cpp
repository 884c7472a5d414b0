// The mission client's state machine at its handlers: getters before a join, server
// mission ids beyond the table, the game-type and chapter tables, the map requests and
// their results, connecting with a waiting redirect, the joins and the map load, the
// language report and the reset at the end of a connection.
#include "Tests/Game/Mission/MissionCliTestSupport.h"

#include "Engine/Map/Map.h"
#include "Game/Lang/LangApi.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/MapFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MissionCliJoinTestLocal {

using namespace MissionCliTestSupportLocal;

// Deliver takes the address of a raw record, so these structs must match the messages field for
// field. This one is seven 32-bit words, 28 bytes, with the id first and no padding.
struct Join408 {
    uint32_t id, player, mission, map, district, districtLanguage, observe;
};
// Every field falls on a multiple of four, so the compiler adds no padding: eight words, two
// floats, three words, 40 bytes of name and 8 of time make 100 bytes. A field of another size in
// the middle would shift all that follow.
struct Join419 {
    uint32_t id, player, mission, map, district, districtLanguage, observe, mapFile;
    float x, y;
    uint32_t plane, facing, spawn;
    char16_t name[20];
    uint8_t serverTime[8];
};
// It has the same tail as the 419 record from the map file on, but without the name: 8 + 8 + 12 +
// 8 = 36 bytes.
struct MapChange404 {
    uint32_t id, mapFile;
    float x, y;
    uint32_t plane, facing, spawn;
    uint8_t serverTime[8];
};
// The address is an opaque block of 24 bytes, the same length the connection record keeps, so the
// key starts at byte 28 and the whole record is 48 bytes.
struct Redirect420 {
    uint32_t id;
    uint8_t address[24];
    uint32_t key, territory, mission, instanceFlag, value;
};
// The shape shared by messages that carry a single word after the id.
struct Word {
    uint32_t id, value;
};

class MissionCliJoinTest : public MissionCliTest {
protected:
    // The map goes before the base fixture is torn down. Most tests load none, so this relies on
    // MapDestroy accepting the case where no map exists.
    void TearDown() override {
        MapDestroy(); // a map a test loaded, even when it failed half way
        MissionCliTest::TearDown();
    }
    // Delivers a complete 408 with district 3 and district language 2 fixed. Tests vary only what
    // they check, and a non-zero observe makes the join an observing one.
    static void Join(uint32_t mission, uint32_t map, uint32_t observe = 0, uint32_t player = 7) {
        const Join408 m = {408, player, mission, map, 3, 2, observe};
        EXPECT_EQ(Deliver(&m), 1u);
    }
    // Builds the record without delivering it. The values differ from field to field (player 9,
    // plane 3, spawn 6, x 10.5, y -20.25), so a handler that mixes up two fields gives a visible
    // mismatch.
    static Join419 JoinLoad(uint32_t mission, uint32_t facing, uint32_t mapFile = 4242) {
        Join419 m = {419, 9, mission, MISSION_MAP_GAME, 1, 0, 0, mapFile, 10.5f, -20.25f, 3, facing, 6, u"Hero", {}};
        return m;
    }
    // Through a kind-3 request and its results to a connected client.
    void Connect(uint32_t mission = 0) {
        // The order matters: the request must be stored first, result 0 then starts the connect,
        // and only the connect result sets the connected flag.
        MissionCliRequestMap(1, mission, -3, 0, -1);
        const std::vector<uint8_t> address = Address(2, 9112);
        PostMapResult(0, 77, mission, address.data(), 5);
        PostConnectResult(0, address.data());
        // A fatal assertion in a helper leaves only the helper. The calling test carries on and
        // fails at its own checks too.
        ASSERT_TRUE(MissionCliIsConnected());
    }
};

TEST_F(MissionCliJoinTest, GettersBeforeAnyJoinAnswerWithoutAnAssertion) {
    // This must be declared before the table, because the getters run while the table's
    // initialisers are evaluated and their assertions would otherwise go uncaptured.
    AssertCapture asserts;
    // For ids the table's own count stands for "none", for example MISSIONS for the mission. The
    // last row feeds that value into the game type lookup, which has to answer with its own
    // "none", GAME_TYPES.
    struct Case {
        const char* name;
        uint32_t got, want;
    } cases[] = {
        {"map", MissionCliGetMap(), MISSION_MAPS},
        {"mission", MissionCliGetMissionId(), MISSIONS},
        {"home mission", MissionCliGetHomeMissionId(), MISSIONS},
        {"district", (uint32_t)MissionCliGetDistrict(), (uint32_t)-1},
        {"district language", MissionCliGetDistrictLanguage(), LANGUAGES},
        {"request pending", MissionCliIsRequestPending(), 0},
        {"map type", MissionCliGetMapType(), 0},
        {"world", MissionCliGetWorld(), 0},
        {"flags", MissionCliGetMissionFlags(), 0},
        {"chat channels", MissionCliChatChannelsOpen(), 0},
        {"game type", MissionCliGetGameType(MissionCliGetMissionId(), false), GAME_TYPES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_TRUE(asserts.Reports().empty());
    EXPECT_FALSE(Logged("not a mission")) << "our own no-mission is no server fault";
}

TEST_F(MissionCliJoinTest, MissionIdsBeyondTheTableFromTheServerReadAsTheZeroRow) {
    AssertCapture asserts;
    Join(900, MISSION_MAP_GAME);
    // The id is stored as the server sent it. Only the table lookups below fall back to row zero,
    // so code that indexes by this getter must check the range itself.
    EXPECT_EQ(MissionCliGetMissionId(), 900u);
    EXPECT_EQ(MissionCliGetMapType(), 0u);
    EXPECT_FALSE(MissionCliIsChapter5());
    EXPECT_TRUE(Logged("mission 900 from the server"));

    // The value word is the mission to go to. The handler builds a new kind-3 request from it and
    // does not reject an unknown mission.
    const Word redirect = {400, 900};
    EXPECT_EQ(Deliver(&redirect), 1u);
    EXPECT_TRUE(Logged("OnErrorRedirect: ms900 mp0"));
    EXPECT_TRUE(Logged("gameType != GAME_TYPES"));
    EXPECT_EQ(Ctx().request.kind, 3u) << "the request is still sent";
    EXPECT_EQ(Ctx().request.missionId, 900u);
    // No game type can be found for mission 900, so the "none" value itself goes into the request.
    // The failed condition is written to the log and raises no assertion, which is why the capture
    // stays empty.
    EXPECT_EQ(Ctx().request.gameType, GAME_TYPES);
    EXPECT_EQ(Ctx().request.territory, -3);
    EXPECT_EQ(Ctx().request.language, -1);
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST_F(MissionCliJoinTest, GameTypeTableBothWays) {
    // The flag selects between two mappings: map type 12 gives 7 when it is false and 8 when it is
    // true. For each flag value the rows cover map types 0 to 21 exactly once, with the unmapped
    // ones grouped under GAME_TYPES, so a new map type needs an entry on both sides.
    struct Row {
        bool f;
        std::vector<uint32_t> mapTypes;
        uint32_t gameType;
    } rows[] = {
        {false, {1, 0, 6, 7, 15}, 5}, {false, {19}, 15},          {false, {13}, 0},  {false, {5, 8, 9, 10, 11}, 3},
        {false, {4}, 2},              {false, {12}, 7},           {true, {20}, 16},  {true, {16, 1, 0, 6, 7}, 6},
        {true, {5, 8, 9, 11}, 4},     {true, {2, 14, 18}, 1},     {true, {3}, 10},   {true, {12}, 8},
        {false, {2, 3, 14, 16, 17, 18, 20, 21}, GAME_TYPES},      {true, {4, 10, 13, 15, 17, 19, 21}, GAME_TYPES},
    };
    for (const Row& row : rows)
        for (uint32_t type : row.mapTypes)
            EXPECT_EQ(MissionCliGameTypeOf(row.f, type), row.gameType) << "f " << row.f << " map type " << type;
}

TEST_F(MissionCliJoinTest, ChapterMasksFollowTheAccountUntilReset) {
    // The three results are independent enough to need separate columns. Chapter bit 0x8 shows up
    // in b alone, while bit 20 leaves a and b at zero and yet gives a union of 0x3.
    struct Case {
        uint64_t chapter, feature;
        uint32_t a, b, unionMask;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {0x1, 0, 0x3, 0x3, 0x3},
        {0x8, 0, 0, 0x3, 0},
        {0x6, 0, 0xD, 0xD, 0xD},
        {1u << 20, 0, 0, 0, 0x3},
        {0, 1u << 17, 0x11, 0x11, 0x11},
        {0, 1ull << 32, 0, 0x11, 0},
        {0, 2ull << 32, 0x21, 0x21, 0x21},
    };
    for (const Case& c : cases) {
        GcLoginData login = {};
        login.chapterMask = c.chapter;
        login.featureMask = c.feature;
        GcAccountStoreLogin(login);
        // The reset has to follow the store. Without it the getters would keep answering from the
        // previous row's account, as the check after the loop shows.
        MissionCliResetChapterAccess();
        EXPECT_EQ(MissionCliGetChapterAccessA(), c.a) << std::hex << c.chapter << " " << c.feature;
        EXPECT_EQ(MissionCliGetChapterAccess(), c.b) << std::hex << c.chapter << " " << c.feature;
        EXPECT_EQ(MissionCliGetChapterAccessUnion(), c.unionMask) << std::hex << c.chapter << " " << c.feature;
    }
    // Cached: a new account changes nothing until the reset or message 379.
    GcLoginData login = {};
    login.chapterMask = 0x1;
    GcAccountStoreLogin(login);
    // 0x21 is left over from the last row of the table, although the account stored just above
    // would give 0x3.
    EXPECT_EQ(MissionCliGetChapterAccessA(), 0x21u);
    const uint32_t masks[] = {379, 0x5, 0x7, 0x40, 0x9};
    EXPECT_EQ(Deliver(masks), 1u);
    EXPECT_EQ(MissionCliGetChapterAccessA(), 0x5u);
    EXPECT_EQ(MissionCliGetChapterAccess(), 0x7u);
    // The union joins the first and third masks of the message: 0x5 | 0x40 = 0x45. The second
    // mask, 0x7, is not part of it, or bit 1 would be set, and neither is the fourth, 0x9, which
    // would set bit 3.
    EXPECT_EQ(MissionCliGetChapterAccessUnion(), 0x45u);
    EXPECT_EQ(MessagesOf(UI_MSG_MISSION_CHAPTERS).size(), 1u);
    MissionCliResetChapterAccess();
    // The reset also drops the masks the server sent and goes back to the stored account, whose
    // chapter mask 0x1 gives 0x3 as in the table.
    EXPECT_EQ(MissionCliGetChapterAccessA(), 0x3u);
}

TEST_F(MissionCliJoinTest, MapRequestsAreStoredAndRetriedByKind) {
    const uint32_t party[4] = {11, 12, 13, 14};
    MissionCliSetCharacterName(u"Hero");
    MissionCliRequestPartyMap(4, party);
    EXPECT_TRUE(MissionCliIsRequestPending());
    MissionCliContext& c = Ctx();
    EXPECT_EQ(c.request.kind, 2u);
    EXPECT_EQ(c.request.partyList[3], 14u);
    c.request.gameType = 4;
    c.request.partyList[0] = 11;
    // A retry goes by the stored kind and leaves the stored fields as they are, so a party request
    // is still kind 2 with its list after it.
    MissionCliRetryRequest();
    EXPECT_EQ(c.request.kind, 2u);
    EXPECT_EQ(c.request.partyList[0], 11u);

    // The arguments are game type, mission, territory, district and language. The request replaces
    // the party one in the same slot, so the old party list must be wiped.
    MissionCliRequestMap(5, 33, -3, 2, 4);
    EXPECT_EQ(c.request.kind, 3u);
    EXPECT_EQ(c.request.partyList[0], 0u) << "a kind-3 request has a zero party list";
    EXPECT_EQ(c.request.district, 2u);
    EXPECT_EQ(c.request.language, 4);

    // A return is kind 1 and sets its own game type, 11, and the extra flag. The retry below must
    // keep that flag.
    MissionCliRequestReturn(&c);
    EXPECT_EQ(c.request.kind, 1u);
    EXPECT_EQ(c.request.extraFlag, 1u);
    EXPECT_EQ(c.request.gameType, 11u);
    MissionCliRetryRequest();
    EXPECT_EQ(c.request.extraFlag, 1u);
}

TEST_F(MissionCliJoinTest, MapRequestResults) {
    const std::vector<uint8_t> address = Address(3, 9112);
    const uint32_t party[4] = {1, 2, 3, 4};

    MissionCliRequestPartyMap(4, party);
    // Result 20 does not end a party request. The client replaces it with a kind-3 request, so a
    // request is still pending when the next result arrives.
    PostMapResult(20, 0, 0, address.data(), 0);
    EXPECT_EQ(Ctx().request.kind, 3u) << "20 after a party request falls back to game type 1";
    EXPECT_EQ(Ctx().request.gameType, 1u);
    EXPECT_EQ(Ctx().request.missionId, 0u);

    PostMapResult(1, 0, 0, address.data(), 0);
    EXPECT_TRUE(MessagesOf(UI_MSG_MISSION_REQUEST_RESULT).empty()) << "1 is silent";
    EXPECT_FALSE(MissionCliIsRequestPending());

    // Result 1 ended the previous request, so a new one is needed for the results that follow.
    MissionCliRequestMap(1, 0, -3, 0, -1);
    PostMapResult(20, 0, 0, address.data(), 0, 99);
    PostMapResult(6, 0, 0, address.data(), 0, 99);
    const std::vector<UiMsgRecord> results = MessagesOf(UI_MSG_MISSION_REQUEST_RESULT);
    ASSERT_EQ(results.size(), 2u) << "20 without a party or mission request is reported";
    EXPECT_EQ(results[1].words[0], 6u);
    // The second word of the report is the first four bytes of the posted address, read as
    // little-endian.
    EXPECT_EQ(results[1].words[1], LoadLe32(address.data()));

    // Result 0 connects, with the instance flag for map types 2, 14 and 18.
    for (uint32_t type : {2u, 14u, 18u, 0u}) {
        // The lookup returns MISSIONS when no mission has this map type, and such a type is
        // skipped. Type 0 is the counterexample that must leave the instance flag at 0.
        const uint32_t mission = MissionOfMapType(type);
        if (mission == MISSIONS)
            continue;
        // The previous pass left the connecting bit set. Cleared here, the bit checked at the end
        // can only come from this pass.
        Ctx().status = 0;
        MissionCliRequestMap(1, mission, -3, 0, -1);
        PostMapResult(0, 55, mission, address.data(), 8);
        EXPECT_EQ(Ctx().conn.instanceFlag, type ? 1u : 0u) << "map type " << type;
        EXPECT_EQ(Ctx().conn.missionId, mission);
        EXPECT_EQ(Ctx().conn.serverKey, 55u);
        EXPECT_EQ(Ctx().conn.serverValue, 8u);
        EXPECT_EQ(memcmp(Ctx().conn.address, address.data(), 24), 0);
        EXPECT_TRUE(Ctx().status & MISSION_STATUS_CONNECTING);
    }
}

TEST_F(MissionCliJoinTest, RedirectWaitsForAPendingConnectAndIsReplayed) {
    MissionCliRequestMap(1, 0, -3, 0, -1);
    const std::vector<uint8_t> first = Address(2, 9112), second = Address(4, 9113);
    PostMapResult(0, 77, 0, first.data(), 5);
    // The territory 0xFE is 254 as a word but -2 as a signed byte. Key 88 and mission 12 differ
    // from the pending connect's 77 and 0, so the checks can tell which of the two is in force.
    Redirect420 redirect = {420, {}, 88, 0xFE, 12, 1, 6};
    memcpy(redirect.address, second.data(), 24);
    Deliver(&redirect);
    // The territory takes effect on arrival, while the rest of the redirect waits for the connect
    // result.
    EXPECT_EQ(GcGetTerritory(), -2) << "the territory byte is sign-extended";
    EXPECT_EQ(Ctx().conn.serverKey, 77u) << "kept while the connect is pending";
    EXPECT_TRUE(Ctx().status & MISSION_STATUS_REDIRECT_WAITING);

    PostConnectResult(0, first.data());
    EXPECT_EQ(Ctx().conn.serverKey, 88u) << "replayed after the connect result";
    EXPECT_EQ(Ctx().conn.missionId, 12u);
    EXPECT_FALSE(Ctx().status & MISSION_STATUS_REDIRECT_WAITING);
    const std::vector<UiMsgRecord> connects = MessagesOf(UI_MSG_MISSION_CONNECT);
    ASSERT_EQ(connects.size(), 2u);
    // The first connect message came from the map result, this one from the replay. Its second
    // word is 0 because this test loads no map.
    EXPECT_EQ(connects[1], (UiMsgRecord{UI_MSG_MISSION_CONNECT, {12, 0, 1, 0}}));

    // A second successful connect result is reported and the flag stays.
    PostConnectResult(0, second.data());
    // The second result breaks a condition that is logged, and the connection survives it.
    EXPECT_TRUE(Logged("!(context->playerFlags & PLAYER_FLAG_CONNECTED)"));
    EXPECT_TRUE(MissionCliIsConnected());

    // While connected a redirect connects at once.
    redirect.key = 99;
    Deliver(&redirect);
    EXPECT_EQ(Ctx().conn.serverKey, 99u);
}

// The connect message's second word says the map stays loaded: only with a map loaded,
// the same mission, an outpost and the instance flag 1; each case breaks one of them.
TEST_F(MissionCliJoinTest, TheConnectReloadsInPlaceOnlyWhenAllFourConditionsHold) {
    ExeIoInitialize();
    const std::string map = MapFileWriter().Header().Params(6144).String();
    // The first row meets all four conditions and each later row changes one value. The instance
    // flag has two failing rows, 0 and 2, because it must equal 1 and not merely be non-zero.
    struct Case {
        const char* what;
        bool mapLoaded;
        uint32_t joinedMap, connectMission, instanceFlag, inPlace;
    } cases[] = {
        {"all four hold", true, MISSION_MAP_OUTPOST, 5, 1, 1},
        {"no map loaded", false, MISSION_MAP_OUTPOST, 5, 1, 0},
        {"another mission", true, MISSION_MAP_OUTPOST, 6, 1, 0},
        {"a game map", true, MISSION_MAP_GAME, 5, 1, 0},
        {"instance flag 0", true, MISSION_MAP_OUTPOST, 5, 0, 0},
        {"instance flag 2", true, MISSION_MAP_OUTPOST, 5, 2, 0},
    };
    const std::vector<uint8_t> address = Address(2, 9112);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts without the map of the row before, which the "no map loaded" row depends
        // on.
        MapDestroy();
        if (c.mapLoaded) {
            ASSERT_EQ(MapTestCreate("Mission.map", map), 1);
        }
        // Confirms the row's precondition, so that a map that failed to load is not mistaken for a
        // wrong connect message.
        ASSERT_EQ(MapIsCreated() != 0, c.mapLoaded);
        Join(5, c.joinedMap);
        // Messages and status are cleared after the join, so that the single connect message
        // counted below belongs to this row and no earlier connect is still pending.
        Messages().clear();
        Ctx().status = 0;
        MissionCliConnect(77, c.connectMission, c.instanceFlag, address.data(), 8, 0, 1);
        const std::vector<UiMsgRecord> connects = MessagesOf(UI_MSG_MISSION_CONNECT);
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_EQ(connects[0], (UiMsgRecord{UI_MSG_MISSION_CONNECT, {c.connectMission, c.inPlace, 1, 0}}));
    }
}

TEST_F(MissionCliJoinTest, LanguageReportNeedsTheConnectResultAndTheJoin) {
    PrefSetValue(PREF_VALUE_LANGUAGE, 3);
    PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 2);
    MissionCliRequestMap(1, 0, -3, 0, -1);
    PostMapResult(0, 77, 0, Address(2, 9112).data(), 5);
    // The report waits for both events. Here the join comes first, so it is the connect result
    // that releases it.
    Join(0, MISSION_MAP_OUTPOST);
    EXPECT_TRUE(s_sent.empty()) << "408 before the connect result sends nothing";
    PostConnectResult(0);
    ASSERT_EQ(SentIds(), std::vector<uint32_t>{144});
    // Message 144 carries the text language first and the audio language second.
    EXPECT_EQ(s_sent[0].Word(1), 3u);
    EXPECT_EQ(s_sent[0].Word(2), 2u);

    // With status bit 0 (message 392): 136.
    s_sent.clear();
    const uint32_t m392[] = {392};
    // Delivering 392 is enough to make the client send again, and 136 then goes out in place of
    // 144.
    Deliver(m392);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{136});
}

TEST_F(MissionCliJoinTest, LanguagesWithoutSupportAreReportedAsZero) {
    // The columns are the two preferences and the two words expected in the report. In the first
    // row 17 is out of range and becomes 0, while the valid 2 beside it is sent unchanged.
    struct Case {
        uint32_t a, b, sentA, sentB;
    } cases[] = {
        {17, 2, 0, 2}, // the preference holds 17, which is above 10
        {3, 5, 3, 5},
        {1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        PrefSetValue(PREF_VALUE_LANGUAGE, c.a);
        PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, c.b);
        s_sent.clear();
        // Setting both status bits by hand stands in for the connect result and the join, so each
        // row can call the report directly.
        Ctx().status = MISSION_STATUS_CONNECT_DONE | MISSION_STATUS_JOINED;
        MissionCliLanguageReport();
        ASSERT_EQ(SentIds(), std::vector<uint32_t>{144});
        EXPECT_EQ(s_sent[0].Word(1), c.sentA) << c.a;
        EXPECT_EQ(s_sent[0].Word(2), c.sentB) << c.b;
    }
    // The preferences refuse 7 for A and 8 for B themselves (their clamps ask the same
    // questions), so the report's own checks of them cannot be reached from here.
    PrefSetValue(PREF_VALUE_LANGUAGE, 1);
    EXPECT_FALSE(LangSupportsAlternate(7));
    EXPECT_FALSE(LangHasOwnText(8));
    // Changes above 10 do nothing; others go out only while connected.
    s_sent.clear();
    // These two calls are dropped for different reasons: 11 is out of range, while 4 is valid but
    // the client is not connected yet.
    MissionCliSetLanguageA(11);
    MissionCliSetLanguageB(4);
    EXPECT_TRUE(s_sent.empty());
    Ctx().playerFlags |= PLAYER_FLAG_CONNECTED;
    // The refused 11 sits between two valid values. Language A goes out as 147 and B as 148, so
    // the second record must hold 5.
    MissionCliSetLanguageA(4);
    MissionCliSetLanguageB(11);
    MissionCliSetLanguageB(5);
    ASSERT_EQ(SentIds(), (std::vector<uint32_t>{147, 148}));
    EXPECT_EQ(s_sent[1].Word(1), 5u);
}

TEST_F(MissionCliJoinTest, JoinWithMapLoadTurnsTheFacingByte) {
    for (uint32_t facing : {255u, 0u}) {
        // The list is shared by both passes, so it is emptied for the count of one load to hold
        // each time.
        s_mapLoads.clear();
        const Join419 m = JoinLoad(3, facing);
        Deliver(&m);
        ASSERT_EQ(s_mapLoads.size(), 1u);
        // The byte is scaled by 2π / 255, so 255 is a full turn. Dividing by 256 would give about
        // 6.259 instead of 6.283 and fail here.
        EXPECT_FLOAT_EQ(s_mapLoads[0].facing, facing ? 2.0f * 3.1415927f : 0.0f);
        EXPECT_EQ(s_mapLoads[0].missionId, 3u);
        EXPECT_EQ(s_mapLoads[0].map, MISSION_MAP_GAME);
        EXPECT_EQ(s_mapLoads[0].x, 10.5f);
        EXPECT_EQ(s_mapLoads[0].y, -20.25f);
        EXPECT_EQ(s_mapLoads[0].spawn, 6u);
    }
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Hero");
    EXPECT_EQ(MissionCliGetPlayerId(), 9u);
    // This differs from message 404, whose accepted map change is answered with 143.
    EXPECT_TRUE(SentIds().empty()) << "419 asks for no confirmation";
}

TEST_F(MissionCliJoinTest, ObservingJoinKeepsTheHomeMission) {
    Join(5, MISSION_MAP_OUTPOST);
    // An observing join replaces the current mission but leaves the home mission and home map of
    // the last ordinary join, here mission 5 and the outpost.
    Join(6, MISSION_MAP_GAME, 1);
    EXPECT_TRUE(MissionCliIsObserver());
    EXPECT_EQ(MissionCliGetMissionId(), 6u);
    EXPECT_EQ(MissionCliGetHomeMissionId(), 5u);
    EXPECT_EQ(Ctx().homeMap, MISSION_MAP_OUTPOST);
}

TEST_F(MissionCliJoinTest, AcceptedInPlaceMapChangeConfirmsWithTheAccountGuid) {
    const MapChange404 m = {404, 4242, 1, 2, 0, 128, 0, {}};
    Deliver(&m);
    ASSERT_EQ(SentIds(), std::vector<uint32_t>{143});
    // The reply is the id word followed by the 16 bytes of the GUID, 20 bytes in all. Comparing
    // the whole record also catches a wrong length.
    EXPECT_EQ(s_sent[0].bytes, std::vector<uint8_t>({143, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MissionCliJoinTest, RefusedMapLoadDeletesTheMapFilesAndTellsTheServer) {
    // The archive entry must have the same file id as the message below, and its presence is
    // asserted first so that its absence afterwards proves the deletion.
    ArchivePut(4242, {1, 2, 3});
    ASSERT_TRUE(ArchiveHas(4242));
    s_acceptMapLoad = 0; // this subscriber refuses the map on purpose
    const MapChange404 m = {404, 4242, 1, 2, 0, 0, 0, {}};
    Deliver(&m);
    EXPECT_FALSE(ArchiveHas(4242));
    // The refusal is the only reply: 139 is sent and the confirmation 143 is not.
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{139});
}

TEST_F(MissionCliJoinTest, ClosingWhileConnectedResetsTheContextAndTheModulesInOrder) {
    const uint8_t id[16] = {1, 2, 3};
    // The character id and account name are set before the connection exists, to show that closing
    // it does not clear them.
    MissionCliSetCharacterId(id);
    MissionCliSetAccountName(u"account");
    Connect();
    Join(4, MISSION_MAP_OUTPOST);
    const uint32_t masks[] = {379, 1, 2, 3, 4};
    Deliver(masks);
    PostClosed(3);
    // The comparison is exact, so adding, dropping or moving a module's reset step fails here and
    // this list has to change with it.
    EXPECT_EQ(s_resetSteps, (std::vector<std::string>{"manifest", "mission", "account", "cinematic", "communication",
                                                      "party", "character", "item", "guild", "trade"}));
    EXPECT_FALSE(MissionCliIsConnected());
    EXPECT_EQ(MissionCliGetMissionId(), MISSIONS);
    EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
    EXPECT_EQ(MissionCliGetDistrict(), -1);
    EXPECT_EQ(MissionCliGetHomeMissionId(), 4u) << "kept";
    EXPECT_EQ(MissionCliGetChapterAccessA(), 1u) << "kept";
    EXPECT_EQ(memcmp(MissionCliGetCharacterId(), id, 16), 0) << "kept";
    EXPECT_EQ(std::u16string(MissionCliGetAccountName()), u"account") << "kept";
    // The value posted with the close is passed on as the first word of the message.
    EXPECT_EQ(MessagesOf(UI_MSG_MISSION_CLOSED).back().words[0], 3u);

    // Closing again without a connection resets nothing.
    s_resetSteps.clear();
    // The first close cleared the connected flag, and without it the reset steps do not run.
    PostClosed(3);
    EXPECT_TRUE(s_resetSteps.empty());
}

TEST_F(MissionCliJoinTest, HandlersOfTheModulesOwnRows) {
    // 389 and 396 change nothing and broadcast nothing; 425 with mode 3 and 410 above 22 likewise.
    const uint32_t m389[] = {389}, m396[] = {396, 5}, m425[] = {425, 3}, m410[] = {410, 23};
    MapSeamClearCalls();
    // Copies the context's fields into one vector, with signed ones cast to unsigned, so that a
    // single comparison covers them all. A new context field is covered only once it is added
    // here.
    auto snapshot = [] {
        const MissionCliContext& c = Ctx();
        return std::vector<uint32_t>{c.status,         c.playerFlags,  c.playerId,      c.missionId,
                                     c.homeMissionId,  c.map,          c.homeMap,       (uint32_t)c.district,
                                     c.districtLanguage, c.summaryValue, c.chapterMask[0], c.chapterMask[2],
                                     (uint32_t)c.serverTimeOffset, c.conn.serverKey, c.request.kind};
    };
    const std::vector<uint32_t> before = snapshot();
    for (const uint32_t* m : {m389, m396, m425, m410})
        EXPECT_EQ(Deliver(m), 1u);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(MapSeamCallCount(), 0u);

    const uint32_t m425set[] = {425, 1}, m425clear[] = {425, 2};
    // Mode 1 sets the override and mode 2 clears it, each through exactly one map call.
    Deliver(m425set);
    Deliver(m425clear);
    ASSERT_EQ(MapSeamCallCount(), 2u);
    EXPECT_STREQ(MapSeamCall(0), "MapEnvOverrideSet(01026d89, 01043f75, 010082f0, 01043f75, 01043f75, 01026d95, 1)");
    EXPECT_STREQ(MapSeamCall(1), "MapEnvOverrideClear()");

    const uint32_t m393[] = {393}, m394[] = {394, 17}, m403[] = {403, 2}, m431[] = {431, 12}, m432[] = {432, 1, 2, 3};
    for (const uint32_t* m : {m393, m394, m403, m431, m432})
        Deliver(m);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{137});
    // The whole list is compared in delivery order, so it also shows that the two 425 messages
    // above broadcast nothing. The payload 2 of message 403 arrives as the two words 0 and 1.
    EXPECT_EQ(Messages(), (std::vector<UiMsgRecord>{
                              {UI_MSG_MISSION_393, {}},
                              {UI_MSG_MISSION_394, {17}},
                              {UI_MSG_MISSION_403, {0, 1}},
                              {UI_MSG_MISSION_DISTRICT, {12}},
                              {UI_MSG_MISSION_432, {1, 2, 3}},
                          }));
    EXPECT_EQ(MissionCliGetDistrict(), 12);

    const uint32_t m426[] = {426, 0xABCD};
    Deliver(m426);
    EXPECT_EQ(MissionCliGetSummaryValue(), 0xABCDu);

    float value = 2.5f;
    uint32_t bits;
    // The message is an array of words, so the float has to travel as its bit pattern. A plain
    // conversion would send the integer 2.
    memcpy(&bits, &value, 4);
    const uint32_t m409[] = {409, bits, 40};
    Deliver(m409);
    float gotValue = 0;
    uint32_t gotCount = 0;
    GcGetServerFigures(&gotValue, &gotCount);
    EXPECT_EQ(gotValue, 2.5f);
    EXPECT_EQ(gotCount, 40u);
}

TEST_F(MissionCliJoinTest, PlayerFlagsAndThePathDataCheck) {
    const uint32_t m365[] = {365, 0x7};
    Ctx().playerFlags = PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER;
    Deliver(m365);
    // The message sets the low three bits, 0x7, and the connected and observer flags above them
    // survive: 0x7 | 0x18 = 0x1F.
    EXPECT_EQ(Ctx().playerFlags, 0x1Fu);
    EXPECT_TRUE(MissionCliIsGameMaster());
    EXPECT_TRUE(MissionCliIsClientFlag2());
    EXPECT_FALSE(Logged("out of sync"));
    const uint32_t none[] = {365, 0};
    MapSeamSetPathOutOfSync(true);
    Deliver(none);
    // The seam's setting is switched off right after the one delivery that needs it, so it does
    // not leak into later tests.
    MapSeamSetPathOutOfSync(false);
    // A zero mask clears the three bits set before but cannot disconnect the client or end
    // observing.
    EXPECT_EQ(Ctx().playerFlags, PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER);
    EXPECT_TRUE(Logged("Client pathing data out of sync with server.  You may observe your character 'warping' "
                       "during movement."));
    EXPECT_EQ(MessagesOf(UI_MSG_MISSION_PLAYER_FLAGS).size(), 2u);
}

TEST_F(MissionCliJoinTest, CodedTextsAreCheckedOnArrival) {
    struct Text411 {
        uint32_t id;
        char16_t text[122];
    };
    // The hex escape takes in all four digits, so the bad text is a single unit of value 1 and not
    // a printable string.
    const Text411 empty = {411, u""}, bad = {411, u"\x0001"};
    Deliver(&empty);
    Deliver(&bad);
    EXPECT_TRUE(MessagesOf(UI_MSG_MISSION_TEXT).empty());
    EXPECT_TRUE(Logged("Invalid coded string received from server"));
}

TEST_F(MissionCliJoinTest, ShortPostedResultsAreLoggedAndChangeNothing) {
    // A pending request gives the dropped results something to disturb: had the map result been
    // handled, the request would no longer be pending.
    MissionCliRequestMap(1, 0, -3, 0, -1);
    const uint8_t shortRecord[83] = {};
    // The lengths 83, 47 and 3 each fall one byte short of a whole number of words (84, 48 and 4).
    // One buffer serves all three calls, since only the length passed matters.
    MissionCliOnPosted(MISSION_POST_MAP_RESULT, shortRecord, sizeof(shortRecord));
    MissionCliOnPosted(MISSION_POST_CONNECT_RESULT, shortRecord, 47);
    MissionCliOnPosted(MISSION_POST_CLOSED, shortRecord, 3);
    EXPECT_TRUE(MissionCliIsRequestPending());
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Logged("posted result 29 of 83 bytes dropped"));
}

} // namespace MissionCliJoinTestLocal

namespace MissionCliJoinTestLocal {

// Every sender's record as the packer receives it: the id word, then each field's slot.
TEST_F(MissionCliJoinTest, SendersFillTheirRecords) {
    const uint8_t appearance[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t known[3] = {0xAA, 0xBB, 0xCC};
    MissionCliSendCharacterCreate(u"A name longer than twenty units", appearance);
    MissionCliSendKnownMissions(3, known);
    MissionCliSendMissionRequest(876);
    MissionCliSendFeatRequest(0x1234, 7);
    MissionCliSendObserve(0xDEADBEEF);
    MissionCliSendObserveListRequest();
    MissionCliSendManifestDone();
    MissionCliSendTournamentReport(9, 0x102, 3);
    // The records are stored in call order, so the index into s_sent below follows the calls above
    // and not the message ids.
    ASSERT_EQ(SentIds(), (std::vector<uint32_t>{138, 145, 146, 140, 141, 142, 135, 149}));

    // The record is the id word, a name field of 20 units (40 bytes) and 8 bytes of appearance, 52
    // in all. The zero fill supplies the upper id bytes and the name's terminator.
    std::vector<uint8_t> create(4 + 40 + 8, 0);
    create[0] = 138;
    const std::u16string cut = u"A name longer than ";
    memcpy(create.data() + 4, cut.data(), 2 * cut.size()); // 19 units and the terminator
    memcpy(create.data() + 44, appearance, 8);
    EXPECT_EQ(s_sent[0].bytes, create);
    EXPECT_EQ(s_sent[1].Word(1), 3u);
    // The bytes start at offset 8, after the id and the count word. Only the three that were
    // passed are compared.
    EXPECT_EQ(std::vector<uint8_t>(s_sent[1].bytes.begin() + 8, s_sent[1].bytes.begin() + 11),
              std::vector<uint8_t>(known, known + 3));
    // Values are little-endian: 876 is 0x36C, so its bytes are 0x6C, 3, 0, 0.
    EXPECT_EQ(s_sent[2].bytes, std::vector<uint8_t>({146, 0, 0, 0, 0x6C, 3, 0, 0}));
    EXPECT_EQ(s_sent[3].bytes, std::vector<uint8_t>({140, 0, 0, 0, 0x34, 0x12, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(s_sent[4].bytes, std::vector<uint8_t>({141, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(s_sent[5].bytes, std::vector<uint8_t>({142, 0, 0, 0}));
    // The middle value 0x102 has two different non-zero bytes, stored as 2, 1, so a swapped or
    // narrowed word would show.
    EXPECT_EQ(s_sent[7].bytes, std::vector<uint8_t>({149, 0, 0, 0, 9, 0, 0, 0, 2, 1, 0, 0, 3, 0, 0, 0}));
}

} // namespace MissionCliJoinTestLocal
