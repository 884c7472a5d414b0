// The map queries and pictures end to end over loopback: the authentication peer grants
// the account chapters 1, 3, 4 and 5 (its rights update), the game peer joins the
// character into an explorable map and sends the mission bits the character may travel
// to (the whole set, then one more), the own guild with its territory value and two
// quests, the active one marking a locked location. The queries read the mission rows
// and chapter ports of a synthetic world and everything else where the map windows read
// it, from the client modules the messages went through (the travel bits through the
// character client, the territory through the guild client); their answers equal the
// golden text Golden/MapQueriesOverTheWire.txt. The frontier of the world's contested
// table and the picture of the mission the join named, drawn on the Direct3D 9
// stand-in's rasteriser, equal the pictures the picture suite draws from test sources of
// its own (the same territory value, the same mission row). Then the player makes the
// other quest active, the server answers with a marker on mission 900 (no mission:
// answered as none, logged), opens two more locations and sends a new territory value;
// the answers that changed and the redrawn frontier show it (QV_UPDATE_GOLDEN=1 writes
// the text and the pictures; a person looks at them before they are committed).
// A second run sends world 1's explored map as a stream and then a reveal: a view of the
// world's synthetic picture files (chunks as ARGB DDS and TGA files in turn, both kinds
// in the camera; parchment tiles; DXT3 satellite tiles), owned by a small test owner
// that updates it on the explored map's UI message, draws what the picture suite draws
// from its own grid, and after the reveal the opened ground too.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/Map/GmMapLocal.h"
#include "Tests/Game/Char/CharCliAgentMsg.h"
#include "Tests/Game/Ui/Game/Map/GmMapPictures.h"
#include "Tests/Game/Ui/Game/Map/GmMapTestWorld.h"
#include "Tests/Game/Ui/Game/Map/GmMapViewPictures.h"
#include "Tests/Game/Char/CharMapEncoder.h"
#include "Tests/Support/GoldenFile.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace GmMapEndToEndTestLocal {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

const uint8_t kMapKey[16] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                             0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
const uint8_t kMapCharacter[16] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                   0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
constexpr uint8_t kMapAuthOctet = 84, kMapGameOctet = 94;
constexpr uint32_t kWorld = 2; // the joined map's world, contested
constexpr uint32_t kOtherWorld = 1;
constexpr uint32_t kQuestLocation = 125; // locked: only the active quest's label shows
constexpr uint32_t kServerMission = 900; // a quest marker on no mission
constexpr uint32_t kTerritoryBefore = 5, kTerritoryAfter = 9;

// ---- the synthetic world --------------------------------------------------------------------
// A location of the world's rows with what it is there to show.
struct Location {
    uint32_t mission;
    const char* what;
    uint32_t world, type, flags;
    int32_t x, y;
};
// Ports 100 + chapter; display cases 110 to 125; holders 130 and 131 beside the frontier's
// table (40 to 47); rectangles and icons 140 to 153.
const Location kLocations[] = {
    {100, "chapter 0's port", kWorld, 1, 0, 140, 60},
    {101, "chapter 1's port", kWorld, 1, 0, 180, 60},
    {102, "chapter 2's port", kWorld, 1, 0, 220, 60},
    {103, "chapter 3's port", kWorld, 1, 0, 260, 60},
    {104, "chapter 4's port", kWorld, 1, 0, 300, 60},
    {105, "chapter 5's port", kWorld, 1, 0, 340, 60},
    {GM_MAP_PORT_EXTRA_MISSION, "offered beside a port of its world", kWorld, 1, 0, 380, 60},
    {110, "type 1", kWorld, 1, 0, 200, 300},
    {111, "type 2", kWorld, 2, 0, 210, 300},
    {112, "type 14", kWorld, 14, 0, 220, 300},
    {113, "type 17", kWorld, 17, 0, 230, 300},
    {114, "type 18", kWorld, 18, 0, 240, 300},
    {115, "type 1, no travel bit until the second messages", kWorld, 1, 0, 250, 300},
    {116, "type 1, hidden flag", kWorld, 1, 0x20, 260, 300},
    {117, "type 1 without a location", kWorld, 1, 0, 0, 0},
    {118, "outpost flag, no travel bit", kWorld, 1, 0x10000, 280, 300},
    {119, "special location, successor 115", kWorld, 14, MISSION_FLAG_HAS_SUCCESSOR, 290, 300},
    {kQuestLocation, "no travel bit, the first active quest's mission", kWorld, 1, 0, 500, 420},
    {130, "world 1", kOtherWorld, 1, 0, 600, 100},
    {131, "world 2", kWorld, 1, 0, 620, 100},
    {140, "rectangles A and B", kWorld, 1, 0, 0, 0},
    {141, "rectangle A only", kWorld, 1, 0, 0, 0},
    {150, "location (400, 300)", kWorld, 1, 0, 400, 300},
    {151, "no location, rectangle B (11, 51, 90, 150)", kWorld, 1, 0, 0, 0},
    {152, "world 1, location (400, 300)", kOtherWorld, 1, 0, 400, 300},
    {153, "no location, no rectangle", kWorld, 1, 0, 0, 0},
};
// The missions open for travel in the first messages: the whole set (147), then chapter
// 5's port alone (152).
const uint32_t kTravelSet[] = {101, 102, 103, GM_MAP_PORT_EXTRA_MISSION, 110, 111, 112, 113, 114, 116, 117, 150, 151};
constexpr uint32_t kTravelOne = 105;
// The second messages open chapter 4's port and 119's successor.
const uint32_t kTravelLater[] = {104, 115};

// The world's rows and chapter ports from the test world; the character's state (travel
// bits, chapter access, observer, flag 11, the active quest, the territory value, the map
// kind) from the client modules, as the map windows read them; the world is the joined
// mission's row's.
class WireWorld : public GmMapTestWorld {
public:
    WireWorld() {
        const GmMapSources synthetic = *GmMapGetSources();
        GmMapSetSources(nullptr);
        m_sources = *GmMapGetSources();
        m_sources.mission = synthetic.mission;
        m_sources.chapter = synthetic.chapter;
        m_sources.worldMissions = synthetic.worldMissions;
        m_sources.world = []() -> uint32_t {
            const uint32_t joined = MissionCliGetMissionId();
            return joined < MISSIONS ? s_current->rows[joined].mapType : WORLDS;
        };
        GmMapSetSources(&m_sources);
        for (unsigned chapter = 0; chapter < CHAPTERS; ++chapter)
            SetPort(chapter, 100 + chapter);
        for (const Location& l : kLocations) {
            ConstMissionClientData& row = rows[l.mission];
            row.mapType = l.world;
            row.type = l.type;
            row.flags = l.flags;
            row.x = l.x;
            row.y = l.y;
        }
        AddFrontierTable();
        rows[119].successor = 115;
        SetRect(140, false, 10, 20, 30, 40);
        SetRect(140, true, 100, 200, 300, 400);
        SetRect(141, false, 10, 20, 30, 40);
        SetRect(151, true, 11, 51, 90, 150);
    }
    // The joined mission lies in the contested world and has the mission picture.
    void Join(uint32_t mission) {
        rows[mission].mapType = kWorld;
        rows[mission].imageFileId = GM_MAP_MISSION_PICTURE_FILE;
    }

private:
    GmMapSources m_sources;
};

// ---- the answers -----------------------------------------------------------------------------
std::string Point(const MathVec2& p) {
    if (std::isinf(p.x) || std::isinf(p.y))
        return "(+inf, +inf)";
    char text[64];
    snprintf(text, sizeof text, "(%g, %g)", p.x, p.y);
    return text;
}

const char* What(uint32_t mission) {
    for (const Location& l : kLocations)
        if (l.mission == mission)
            return l.what;
    return "the frontier's table";
}

// What the map queries answer, read on the game's context.
std::string Answers() {
    const GmMapSources* s = GmMapGetSources();
    std::string text;
    uint32_t words = 0;
    const uint32_t* bits = s->travelBits(&words);
    text += "the client's state:\n  travel bits of";
    for (uint32_t m = 0; m < words * 32; ++m)
        if (bits[m / 32] >> (m % 32) & 1)
            text += " " + std::to_string(m);
    text += GoldenLine("\n  chapter access 0x%x, territory %u, active quest's mission %u (as sent %u)",
                       s->chapterAccess(), s->territoryValue(), GmMapGetQuestMission(), s->questMission());
    text += GoldenLine("  map kind %u, world %u, observer %d, flag 11 %u", s->mapKind(), s->world(),
                       s->isObserver() ? 1 : 0, s->controlledFlag11());
    TArray<uint32_t> ports;
    GmMapGetPortList(kWorld, &ports);
    text += "ports from world " + std::to_string(kWorld) + ":";
    for (uint32_t port : ports)
        text += " " + std::to_string(port);
    text += "\ndisplay flags:\n";
    for (uint32_t m : {100u, 104u, 105u, 110u, 111u, 112u, 113u, 114u, 115u, 116u, 117u, 118u, 119u, kQuestLocation}) {
        bool locked = false;
        const uint32_t flags = GmMapGetMissionDisplayFlags(m, &locked);
        text += GoldenLine("  %u (%s): 0x%x%s", m, What(m), flags, locked ? ", locked" : "");
    }
    text += "factions:\n";
    for (uint32_t m : {130u, 131u, 40u, 42u, 43u, 45u}) {
        const uint32_t faction = GmMapGetMissionFaction(m);
        const ConstMissionClientData* row = GmMapGetSources()->mission(m);
        text += GoldenLine("  %u (%s; fixed faction %u, holder word %u): %u, colour %u", m, What(m), row->figure11,
                           row->figure10, faction, GmMapFactionColour(faction));
    }
    text += "rectangles on this map kind:\n";
    for (uint32_t m : {140u, 141u}) {
        uint32_t rect[4];
        GmMapMissionRect(m, rect);
        text += GoldenLine("  %u (%s): %u %u %u %u", m, What(m), rect[0], rect[1], rect[2], rect[3]);
    }
    const float view[4] = {0, 0, 1024, 768}, empty[4] = {0, 0, 1024, 0};
    text += "icons in the view (0, 0, 1024, 768):\n";
    for (uint32_t m : {150u, 151u, 152u, 153u})
        text += "  " + std::to_string(m) + " (" + What(m) + "): " + Point(GmMapMissionIconPos(m, view)) + "\n";
    text += "  the active quest's mission: " + Point(GmMapMissionIconPos(GmMapGetQuestMission(), view)) + "\n";
    text += "  150 in an empty view: " + Point(GmMapMissionIconPos(150, empty)) + "\n";
    text += "locations: 150 " + Point(GmMapMissionLocation(150)) + ", 151 " + Point(GmMapMissionLocation(151)) + "\n";
    text += GoldenLine("trail on this map kind: %d", GmMapShowsTrail(s->mapKind(), 0) ? 1 : 0);
    return text;
}

// The frontier's control points, from the holders the answers gave.
std::string ControlPoints(CGmMapFrontier* frontier) {
    frontier->UpdateControlPoints();
    std::string text = "frontier control points:";
    unsigned count = 0;
    const uint32_t* missions = GmMapGetSources()->worldMissions(GM_MAP_FRONTIER_WORLD, &count);
    for (unsigned i = 0; i < count; ++i) {
        const GmMapControlPoint* point = HashFindDword(&frontier->m_state->m_points, missions[i]);
        text += point ? GoldenLine("\n  %u faction %u at (%g, %g)", missions[i], point->faction, point->x, point->y)
                      : GoldenLine("\n  %u none", missions[i]);
        text.pop_back();
    }
    return text + "\n";
}

// ---- the messages ----------------------------------------------------------------------------
PeerField Count(uint32_t n) {
    PeerField f;
    f.w[0] = n;
    return f;
}
PeerField Words(const std::vector<uint32_t>& words) {
    PeerField f;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            f.bytes.push_back((uint8_t)(w >> (8 * k)));
    return f;
}
PeerField Blob64(uint64_t v) {
    PeerBytes bytes;
    for (int k = 0; k < 8; ++k)
        bytes.push_back((uint8_t)(v >> (8 * k)));
    return AuthPeer::Blob(bytes);
}
// The account's rights (24): chapters 1 and 3 by the chapter word, 4 and 5 by the feature words.
PeerMsg Rights() {
    const uint64_t chapters = 0x1 | 0x4, features = 1u << 17 | (uint64_t)2 << 32;
    return Msg(24, {U32(0), Blob64(chapters), Blob64(features), U32(0), AuthPeer::Blob({})});
}

// The character's mission completion (147): the travel set is its fifth list.
PeerMsg TravelSet() {
    std::vector<uint32_t> words((GM_MAP_PORT_EXTRA_MISSION + 32) / 32, 0);
    for (uint32_t m : kTravelSet)
        words[m / 32] |= 1u << (m % 32);
    return Msg(147, {Count(0), Words({}), Count(0), Words({}), Count(0), Words({}), Count(0), Words({}),
                     Count((uint32_t)words.size()), Words(words)});
}

// The own guild (288, index 4) with its territory value, then 279 naming it the player's.
std::vector<MsgPeerStep> OwnGuild(uint32_t territory) {
    std::vector<PeerField> fields = {
        U32(4), AuthPeer::Blob(PeerBytes(16, 4)), Text(u"Tolhaven Wardens"), Text(u"TW"), U32(20), U32(territory)};
    for (uint32_t v : {1, 2, 3, 4, 5, 600, 7, 0, 100, 33, 22, 11, 0})
        fields.push_back(U32(v));
    return {GamePeer::Send(Msg(288, fields)),
            GamePeer::Send(Msg(279, {U32(4), AuthPeer::Blob(PeerBytes(16, 4)), U32(4)}))};
}

// The game server's side of the join, up to the client's language report.
std::vector<MsgPeerStep> JoinSteps(uint32_t mission) {
    PeerBytes serverTime(8, 0);
    return {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(365, {U32(0)})),
        GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)})),
        GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0), U32(4242),
                                 PeerField{}, U32(0), U32(64), U32(1), Text(u"Own"), AuthPeer::Blob(serverTime)})),
        MsgPeerStep::Expect(2), // the language report
    };
}

std::vector<MsgPeerStep> GameScript(uint32_t mission) {
    std::vector<MsgPeerStep> steps = JoinSteps(mission);
    steps.insert(steps.end(), {
        GamePeer::Send(TravelSet()),
        GamePeer::Send(Msg(152, {U32(kTravelOne), U32(0)})),
    });
    for (const MsgPeerStep& step : OwnGuild(kTerritoryBefore))
        steps.push_back(step);
    // Quest 6 without a marker, then quest 5 marking the locked location: the active one.
    steps.push_back(GamePeer::Send(Msg(79, {U32(6), U32(1), Text(u""), Text(u""), Text(u""), U32(0)})));
    steps.push_back(GamePeer::Send(Msg(72, {U32(5), CharTestPair(500, 420), U32(0), U32(kQuestLocation), U32(4),
                                            Text(u""), Text(u""), Text(u""), U32(0)})));
    // The player makes quest 6 active (19); the server answers with its marker.
    steps.push_back(MsgPeerStep::Expect(3));
    steps.push_back(GamePeer::Send(Msg(82, {U32(6), CharTestPair(10, 10), U32(0), U32(kServerMission)})));
    for (uint32_t m : kTravelLater)
        steps.push_back(GamePeer::Send(Msg(152, {U32(m), U32(0)})));
    for (const MsgPeerStep& step : OwnGuild(kTerritoryAfter))
        steps.push_back(step);
    steps.push_back(MsgPeerStep::Expect(100));
    return steps;
}

int32_t MapLoadListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UI_MSG_MISSION_MAP_LOAD) {
        *((MissionCliMapLoad*)msg)->accept = 1;
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

class GmMapEndToEndTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kMapKey, kMapCharacter);
        GcTransSetCounter(700);
        if (!PrefIsInitialized())
            PrefInitialize();
        dx9frame::StartFrameBackEnd("minimal");
        GmMapWriteMissionPictureFile();
        GmMapWriteRibbonFiles();
    }
    void TearDown() override {
        if (m_context) {
            OnGame([] {
                MissionCliUnregisterEvents();
                FrameShutdown();
            });
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        }
        Stop();
        if (m_device)
            HandleClose(m_device);
        m_device = nullptr;
        dx9frame::EndCoreBackEnd();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
    }
    void StartClient(uint16_t port) {
        const std::string hosts = "127.0.0." + std::to_string(kMapAuthOctet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        Start(port);
        // The device of the frontier's pictures, outside contexts.
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, dx9frame::kWidth);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, dx9frame::kHeight);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        OnGame([&] {
            PropContextGet()->flags = 0; // the map's graphics objects belong to the game's context
            FrameInit(m_device);
            const uint32_t listener = FrameCreate(0, 0, 0, MapLoadListener, nullptr, nullptr);
            FrameSubscribe(listener, UI_MSG_MISSION_MAP_LOAD);
            MissionCliSetCharacterId(kMapCharacter);
            MissionCliSetCharacterName(u"Own");
            MissionCliRegisterEvents();
            PrefSetValue(PREF_VALUE_LANGUAGE, 3); // the join reports them: the peer waits for it
            PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 2);
        });
    }
    // The authentication peer grants the rights and sends the character to the game peer,
    // which plays the script; the client starts, logs in and asks to join the mission.
    void Connect(uint32_t mission, const std::vector<MsgPeerStep>& gameScript, CMsgPeer* auth, CMsgPeer* game) {
        MsgPeerConfig authConfig = AuthPeer::Config(kMapAuthOctet);
        ASSERT_TRUE(auth->Start(authConfig)) << auth->Error();
        const uint16_t port = auth->Port();
        auth->Stop();
        authConfig.port = port;
        ExeAddr gameAddress = Addr(0x7F000000u | kMapGameOctet, port);
        PeerBytes gameAddressBytes(24);
        GcAddrStore(gameAddressBytes.data(), &gameAddress);
        authConfig.script = {
            MsgPeerStep::Expect(2),
            AuthPeer::Send(AuthPeer::Hello(5, 6)),
            AuthPeer::Send(Rights()),
            MsgPeerStep::Expect(5),
            AuthPeer::Send(Msg(9, {U32(701), U32(0x5E5E), U32(mission), AuthPeer::Blob(gameAddressBytes), U32(0x77)})),
            MsgPeerStep::Expect(100)};
        ASSERT_TRUE(auth->Start(authConfig)) << auth->Error();
        MsgPeerConfig gameConfig = GamePeer::Config(kMapGameOctet, port);
        gameConfig.script = gameScript;
        ASSERT_TRUE(game->Start(gameConfig)) << game->Error();
        StartClient(port);
        ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0 && GcGetAccountChapterBits(0) != 0; }))
            << auth->Error();
        OnGame([&] { MissionCliRequestMap(1, mission, -3, 0, -1); });
    }
    // A mission the client's own table lets the character join, apart from the world's rows.
    static uint32_t JoinableMission() {
        for (uint32_t m = 0; m < 100; ++m)
            if (ConstMissionGetClientData(m)->type == 2 && (m < 40 || m > 47))
                return m;
        return MISSIONS;
    }
    void ExpectPicture(const std::vector<uint32_t>& pixels, const std::string& golden) {
        const std::vector<uint8_t> bytes = D3dOpaqueBytes(pixels);
        EXPECT_EQ(D3dCompareGolden(golden, bytes, dx9frame::kWidth, dx9frame::kHeight, false), "") << golden;
    }

    HGrDevice m_device = nullptr;
};

TEST_F(GmMapEndToEndTest, TheQueriesAndPicturesFollowWhatTheServersSent) {
    const uint32_t mission = JoinableMission();
    ASSERT_LT(mission, MISSIONS);
    WireWorld world;
    world.Join(mission);

    CMsgPeer auth, game;
    ASSERT_NO_FATAL_FAILURE(Connect(mission, GameScript(mission), &auth, &game));
    uint32_t activeQuest = 0;
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([&] {
            GcFlushTick(0);
            CharCliQuestGetActive(&activeQuest, nullptr, nullptr);
        });
        return activeQuest == 5;
    })) << "game: "
        << game.Error() << " auth: " << auth.Error();

    std::string text = "-- after the rights, the join, the travel set and 105, the guild (territory 5), quests 6 "
                       "and 5 (active, marking 125)\n";
    std::unique_ptr<CGmMapFrontier> frontier;
    OnGame([&] {
        text += Answers();
        frontier = std::make_unique<CGmMapFrontier>(GM_MAP_FRONTIER_WORLD);
        text += ControlPoints(frontier.get());
        // The territory value that arrived gives the picture the suite draws from its own.
        ExpectPicture(GmMapDrawFrontier(m_device, frontier.get()), GM_MAP_FRONTIER_GOLDEN);
        // The picture of the mission the join named, as the suite draws it.
        const std::vector<std::vector<uint32_t>> pictures = GmMapDrawMissionPicture(m_device, MissionCliGetMissionId());
        ASSERT_EQ(pictures.size(), 2u) << "the joined mission's picture";
        for (unsigned i = 0; i < 2; ++i)
            ExpectPicture(pictures[i], g_gmMapMissionViews[i].Golden());
    });

    OnGame([] { CharCliQuestSetActive(6); });
    uint32_t territory = 0;
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([&] {
            GcFlushTick(0);
            territory = GuildCliGetTerritory(0);
        });
        return territory == kTerritoryAfter;
    })) << "game: "
        << game.Error();
    text += "-- the player makes quest 6 active; the server marks mission 900 for it, opens 104 and 115, and sends "
            "territory 9\n";
    OnGame([&] {
        text += Answers();
        text += ControlPoints(frontier.get());
        ExpectPicture(GmMapDrawFrontier(m_device, frontier.get()),
                      "Tests/Game/Ui/Game/Map/Golden/FrontierRibbonsAfterTerritory9.png");
        frontier.reset();
    });
    text += GoldenLine("logged: the quest's mission out of the table %s",
                       LogLines(LOG_ERROR, u"GmMap: the active quest's mission 900 is no mission") ? "yes" : "no");
    const std::vector<PeerMsg> requests = GamePeer::Of(game.Received(), 19);
    ASSERT_EQ(requests.size(), 1u) << "the request that made quest 6 active";
    EXPECT_EQ(requests[0].fields[0].w[0], 6u);
    ExpectSourceFile("Tests/Game/Ui/Game/Map/Golden/MapQueriesOverTheWire.txt", text);
}


// ---- the map picture over the wire ---------------------------------------------------------------
// World 1's explored grid as the server sends it (64 x 128 cells): the diamond the picture
// suite draws; the reveal then opens the 3 x 3 cells around (27, 17), on its right tip.
constexpr uint32_t kRevealX = 27, kRevealY = 17;
std::vector<bool> ExploredDiamond() {
    std::vector<bool> cells(GM_MAP_VIEW_CELLS_X * GM_MAP_VIEW_CELLS_Y);
    for (int y = 0; y < (int)GM_MAP_VIEW_CELLS_Y; ++y)
        for (int x = 0; x < (int)GM_MAP_VIEW_CELLS_X; ++x)
            cells[(size_t)y * GM_MAP_VIEW_CELLS_X + x] = std::abs(x - 19) + std::abs(y - 17) <= 6;
    return cells;
}

std::vector<MsgPeerStep> ExploredScript(uint32_t mission) {
    const std::vector<uint8_t> stream = CharMapEncoder::Encode(GM_MAP_VIEW_CELLS_X, GM_MAP_VIEW_CELLS_Y, ExploredDiamond());
    std::vector<MsgPeerStep> steps = JoinSteps(mission);
    steps.insert(steps.end(), {
        // A quest the player makes active when the test wants the reveal.
        GamePeer::Send(Msg(79, {U32(6), U32(1), Text(u""), Text(u""), Text(u""), U32(0)})),
        GamePeer::Send(Msg(138, {U32(GM_MAP_VIEW_CELLS_X), U32(GM_MAP_VIEW_CELLS_Y), U32((uint32_t)stream.size())})),
    });
    for (const std::vector<uint32_t>& piece : CharMapEncoder::Pieces(stream, 40))
        steps.push_back(GamePeer::Send(Msg(137, {Count((uint32_t)piece.size()), Words(piece)})));
    steps.push_back(MsgPeerStep::Expect(3));
    steps.push_back(GamePeer::Send(Msg(139, {U32(kRevealX), U32(kRevealY)})));
    steps.push_back(MsgPeerStep::Expect(100));
    return steps;
}

// The small owner of a view standing where the map window will: it keeps the view on
// the camera and, on the explored map's change, updates it around the player.
struct ViewOwner {
    std::unique_ptr<CGmMapView> view;
    MathVec2 player = {kRevealX * 32.0f + 16, kRevealY * 32.0f + 16};
    unsigned reveals = 0;
    uint32_t frame = 0;

    static inline ViewOwner* s_owner = nullptr;
    static int32_t Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == UI_MSG_CHAR_MAP_REVEALED && s_owner && s_owner->view) {
            const MathVec2& p = s_owner->player;
            const float around[4] = {p.x - 64, p.y - 64, p.x + 64, p.y + 64};
            s_owner->view->UpdateExplored(around);
            ++s_owner->reveals;
            return 1;
        }
        return FrameDefProc(hdr, msg, result);
    }
    ViewOwner() {
        s_owner = this;
        view = std::make_unique<CGmMapView>(GM_MAP_VIEW_WORLD, 0);
        view->SetTransparency(1);
        view->SetPlayerPosition(player);
        frame = FrameCreate(0, 0, 0, Proc, nullptr, nullptr);
        FrameSubscribe(frame, UI_MSG_CHAR_MAP_REVEALED);
    }
    ~ViewOwner() {
        FrameDestroy(frame);
        view.reset();
        s_owner = nullptr;
    }
    void Tick() {
        view->SetChunkRect(g_gmMapViewCamera);
        view->SetViewRect(g_gmMapViewCamera);
        view->Tick(0.016f);
    }
};

TEST_F(GmMapEndToEndTest, TheMapPictureShowsTheGroundTheServerSaysWasExplored) {
    const uint32_t mission = JoinableMission();
    ASSERT_LT(mission, MISSIONS);
    GmMapWriteWorldOneFiles();

    CMsgPeer auth, game;
    ASSERT_NO_FATAL_FAILURE(Connect(mission, ExploredScript(mission), &auth, &game));
    ASSERT_TRUE(PumpUntil([&] {
        uint32_t words = 0;
        OnGame([&] {
            GcFlushTick(0);
            CharCliGetMapData(&words);
        });
        return words != 0;
    })) << "game: "
        << game.Error();

    std::unique_ptr<GmMapPreloadedTextures> preloaded;
    std::unique_ptr<ViewOwner> owner;
    OnGame([&] {
        uint32_t dims[2];
        CharCliGetMapDims(dims);
        EXPECT_EQ(dims[0], GM_MAP_VIEW_CELLS_X);
        EXPECT_EQ(dims[1], GM_MAP_VIEW_CELLS_Y);
        preloaded = std::make_unique<GmMapPreloadedTextures>();
        owner = std::make_unique<ViewOwner>();
        owner->Tick();
        // The grid that came over the wire draws what the suite draws from its own.
        ExpectPicture(GmMapDrawView(m_device, owner->view.get()), GmMapViewGolden("ViewChunksExplored"));
        EXPECT_EQ(owner->view->ExploredMask(kRevealX + 1, kRevealY), 0u) << "not yet revealed";
        CharCliQuestSetActive(6);
    });
    ASSERT_TRUE(PumpUntil([&] {
        unsigned reveals = 0;
        OnGame([&] {
            GcFlushTick(0);
            reveals = owner->reveals;
        });
        return reveals != 0;
    })) << "game: "
        << game.Error();
    OnGame([&] {
        EXPECT_EQ(owner->view->ExploredMask(kRevealX + 1, kRevealY), 0x1FFu & ~0x124u) << "revealed";
        owner->Tick();
        ExpectPicture(GmMapDrawView(m_device, owner->view.get()), GmMapViewGolden("ViewAfterRevealOverTheWire"));
        owner.reset();
        preloaded.reset();
    });
}

} // namespace GmMapEndToEndTestLocal
