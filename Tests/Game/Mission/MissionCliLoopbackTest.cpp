// The mission client end to end over loopback: the client logs in with an account and
// a password (the stand-in login-client library from the archive, then the
// authentication peer), the authentication peer answers the map request with the game
// peer's address, the client connects with the login's key, the game peer sends the
// join messages, an in-place map change and the reconnect record's message and closes
// with reason 7; a subscriber frame takes the map. The getters, the UI messages and the
// peer's record of the client's mission messages equal the golden text beside this file
// (QV_UPDATE_GOLDEN=1 writes it; a person reads it before it is committed); then the
// archive holds a valid reconnect record and the rejoin reaches the same peer again.
// Every kind of map request, and its retry, reaches the authentication peer, which
// decodes it with its own rows: each field is checked there.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Frame/Frame.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Pref/Pref.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Support/GoldenFile.h"

#include "Base/Rtl/Endian.h"

#include <cstring>
#include <functional>
#include <sstream>

namespace MissionCliLoopbackTestLocal {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

// The login's account data: message 17 {id, territory, b, x, y, game-server key,
// character id, c, unlock count, unlock table, d, e}.
PeerMsg MissionLoopAccountData(uint32_t id, uint32_t territory, const uint8_t key[16], const uint8_t character[16]) {
    PeerField x, y, k, v, table;
    x.bytes = PeerBytes(8, 1);
    y.bytes = PeerBytes(8, 2);
    k.bytes.assign(key, key + 16);
    v.bytes.assign(character, character + 16);
    return AuthPeer::Msg(17, {AuthPeer::U32(id), AuthPeer::U32(territory), AuthPeer::U32(0), x, y, k, v,
                              AuthPeer::U32(0), AuthPeer::U32(0), table, AuthPeer::U32(0), AuthPeer::U32(0)});
}
// The territory the login's account data name: the map requests' "current" one.
constexpr uint32_t kMissionLoopTerritory = 4;

const uint8_t kMissionLoopKey[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                     0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const uint8_t kMissionLoopCharacter[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                           0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
constexpr uint8_t kMissionLoopAuthOctet = 81, kMissionLoopGameOctet = 91;

std::vector<std::string>* s_missionLoopLines;

std::string MissionLoopHex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof(text), "0x%x", v);
    return text;
}

int32_t MissionLoopListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_missionLoopLines)
        return FrameDefProc(hdr, msg, result);
    std::ostringstream line;
    line << "ui " << MissionLoopHex(hdr->msgId);
    const uint32_t* w = (const uint32_t*)msg;
    switch (hdr->msgId) {
        case UI_MSG_MISSION_MAP_LOAD: {
            MissionCliMapLoad* load = (MissionCliMapLoad*)msg;
            *load->accept = 1; // this frame takes every map
            line << " {file " << ExtractArchiveFileId(load->path, nullptr) << ", mission " << load->missionId
                 << ", map " << load->map << ", at (" << load->x << ", " << load->y << "), facing " << load->facing
                 << ", spawn " << load->spawn << "}";
            break;
        }
        case UI_MSG_MISSION_CONNECT:
            line << " {" << w[0] << ", " << w[1] << ", " << w[2] << "}";
            break;
        case UI_MSG_MISSION_REQUEST_RESULT:
            // The address's host (the port is the peer's ephemeral one).
            line << " {code " << w[0] << ", host " << (w[2] & 0xFF) << "." << (w[2] >> 8 & 0xFF) << "."
                 << (w[2] >> 16 & 0xFF) << "." << (w[2] >> 24) << ", " << w[7] << "}";
            break;
        case UI_MSG_MISSION_CLOSED:
            line << " {reason " << w[0] << "}";
            break;
        default:
            break;
    }
    s_missionLoopLines->push_back(line.str());
    return 1;
}

class MissionCliLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcAccountResetForTests();
        GcGameResetForTests(true);
        GcTransSetCounter(500);
        GrTestReset();
        s_posted.clear();
        // The login-client library the password login runs through, as the archive holds it.
        const std::string image = BuiltBesideTests("libQvLoginClient.so");
        ASSERT_FALSE(image.empty()) << "the stand-in login library is built beside the tests";
        uint32_t error = 0;
        HFile file = FileOpenInArchive(m_archive, GC_DLL_FILE_PORTAL, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, image.data(), (uint32_t)image.size());
        HandleClose(file); // the client writes it out into the test's own program folder
        s_missionLoopLines = &m_lines;
        if (!PrefIsInitialized())
            PrefInitialize();
    }
    void TearDown() override {
        s_missionLoopLines = nullptr;
        if (m_context) {
            OnGame([] {
                MissionCliUnregisterEvents();
                FrameShutdown();
            });
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        }
        Stop();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
    }
    void StartClient(uint16_t port) {
        const std::string hosts = "127.0.0." + std::to_string(kMissionLoopAuthOctet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        Start(port);
        HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0); // outside contexts
        ASSERT_TRUE(device);
        OnGame([&] {
            FrameInit(device);
            const uint32_t listener = FrameCreate(0, 0, 0, MissionLoopListener, nullptr, nullptr);
            for (uint32_t id : {UI_MSG_MISSION_CONNECT, UI_MSG_MISSION_REQUEST_RESULT, UI_MSG_MISSION_MAP_LOAD,
                                UI_MSG_MISSION_PLAYER_FLAGS, UI_MSG_MISSION_CLOSED})
                FrameSubscribe(listener, id);
            MissionCliSetCharacterId(kMissionLoopCharacter);
            MissionCliSetCharacterName(u"Own");
            MissionCliRegisterEvents();
            EventRegisterHandler(EVENT_POST, Collect, 2);
            PrefSetValue(PREF_VALUE_LANGUAGE, 3);
            PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 2);
        });
    }
    // The authentication peer's script up to the login's end: the hello, then the
    // password login's request (56, the fifth message) answered by the account data
    // with the key and character id and the login's final message; transaction 501.
    static std::vector<MsgPeerStep> LoginScript() {
        return {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(5, 6)), MsgPeerStep::Expect(5),
                AuthPeer::Send(MissionLoopAccountData(501, kMissionLoopTerritory, kMissionLoopKey,
                                                      kMissionLoopCharacter)),
                AuthPeer::Send(AuthPeer::Msg(27, {AuthPeer::U32(501), AuthPeer::U32(3), AuthPeer::U32(4),
                                                  AuthPeer::U32(0)}))};
    }
    // Logs in with an account name and a password and waits for the login's result.
    void LogIn(CMsgPeer& auth) {
        OnGame([] { GcPortalLogin(u"mira", u"secret", u"Own"); });
        ASSERT_TRUE(PumpUntil([] {
            GcFlushTick(0);
            return !PostsOf(14).empty();
        })) << auth.Error();
        ASSERT_EQ(Le32(PostsOf(14)[0].bytes, 0), 0u) << "the login succeeded";
        const std::vector<PeerMsg> login = GamePeer::Of(auth.Received(), 56);
        ASSERT_EQ(login.size(), 1u);
        EXPECT_EQ(login[0].fields[0].w[0], 501u);
        EXPECT_EQ(GcGetTerritory(), (int)kMissionLoopTerritory);
    }
    static uint32_t InstanceMission() {
        for (uint32_t m = 0; m < MISSIONS; ++m)
            if (ConstMissionGetClientData(m)->type == 2)
                return m;
        return MISSIONS;
    }

    std::vector<std::string> m_lines;
};

TEST_F(MissionCliLoopbackTest, TheClientJoinsAMapInstanceAndCanRejoinIt) {
    const uint32_t mission = InstanceMission();
    ASSERT_NE(mission, MISSIONS);
    CMsgPeer auth;
    MsgPeerConfig authConfig = AuthPeer::Config(kMissionLoopAuthOctet);
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();
    const uint16_t port = auth.Port();
    auth.Stop();
    authConfig.port = port;
    ExeAddr gameAddress = Addr(0x7F000000u | kMissionLoopGameOctet, port);
    PeerBytes gameAddressBytes(24);
    GcAddrStore(gameAddressBytes.data(), &gameAddress);
    // The map request (41, the sixth message) is the transaction after the login's 501.
    authConfig.script = LoginScript();
    authConfig.script.insert(authConfig.script.end(),
                             {MsgPeerStep::Expect(6),
                              AuthPeer::Send(Msg(9, {U32(502), U32(0x5E5E), U32(mission),
                                                     AuthPeer::Blob(gameAddressBytes), U32(0x77)})),
                              MsgPeerStep::Expect(100)});
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();

    PeerBytes serverTime(8, 0);
    CMsgPeer game;
    MsgPeerConfig gameConfig = GamePeer::Config(kMissionLoopGameOctet, port);
    gameConfig.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(365, {U32(0)})),
        GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)})),
        GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0), U32(4242),
                                 PeerField{}, U32(0), U32(64), U32(1), Text(u"Own"), AuthPeer::Blob(serverTime)})),
        MsgPeerStep::Expect(2), // the language report
        GamePeer::Send(Msg(404, {U32(4243), PeerField{}, U32(0), U32(255), U32(2), AuthPeer::Blob(serverTime)})),
        MsgPeerStep::Expect(3), // the map change confirmed
        GamePeer::Send(Msg(397, {})),
        MsgPeerStep::Close(),
    };
    ASSERT_TRUE(game.Start(gameConfig)) << game.Error();

    StartClient(port);
    LogIn(auth);
    if (HasFatalFailure())
        return;
    OnGame([&] { MissionCliRequestMap(1, mission, -3, 0, -1); });
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        return !m_lines.empty() && m_lines.back().rfind("ui 0x1000010e", 0) == 0;
    })) << game.Error();

    // The game server was reached with the login's key and the character asked for.
    EXPECT_EQ(GamePeer::CheckLogin(game.Header(), PeerBytes(kMissionLoopKey, kMissionLoopKey + 16),
                                   PeerBytes(kMissionLoopCharacter, kMissionLoopCharacter + 16)),
              "");
    std::ostringstream text;
    text << "mission " << mission << " (the first of map type 2)\n";
    const std::vector<PeerMsg> requests = GamePeer::Of(auth.Received(), 41);
    ASSERT_EQ(requests.size(), 1u);
    text << "auth request 41: game type " << requests[0].fields[1].w[0] << ", mission "
         << requests[0].fields[2].w[0] << ", district "
         << requests[0].fields[3].w[0] << ", territory " << (int32_t)requests[0].fields[4].w[0] << ", language "
         << (int32_t)requests[0].fields[5].w[0] << "\n";
    for (const std::string& line : m_lines)
        text << line << "\n";
    for (const PeerMsg& m : game.Received()) {
        if (m.id < 135 || m.id > 149)
            continue;
        text << "game peer got " << m.id << ":";
        for (const PeerField& f : m.fields) {
            if (!f.bytes.empty()) {
                text << " bytes[" << f.bytes.size() << "]";
                for (uint8_t b : f.bytes)
                    text << (b ? "!" : "0");
            } else {
                text << " " << f.w[0];
            }
        }
        text << "\n";
    }
    OnGame([&] {
        text << "map " << MissionCliGetMap() << ", mission " << MissionCliGetMissionId() << ", home mission "
             << MissionCliGetHomeMissionId() << ", district "
             << MissionCliGetDistrict() << ", player " << MissionCliGetPlayerId() << ", connected "
             << MissionCliIsConnected() << ", observer " << MissionCliIsObserver() << ", request pending "
             << MissionCliIsRequestPending() << "\n";
        text << "reconnect record: " << MissionCliHasReconnectRecord(kMissionLoopCharacter) << "\n";
    });
    ExpectSourceFile("Tests/Game/Mission/MissionCliLoopback.txt", text.str());

    // The rejoin reaches the same server with the recorded fields.
    ASSERT_TRUE(game.WaitFinished(10000)) << game.Error();
    game.Stop();
    CMsgPeer again;
    MsgPeerConfig againConfig = GamePeer::Config(kMissionLoopGameOctet, port);
    againConfig.script = {MsgPeerStep::Expect(100)}; // the system report went out once: nothing comes
    ASSERT_TRUE(again.Start(againConfig)) << again.Error();
    int rejoined = 0;
    OnGame([&] { rejoined = MissionCliRejoin(); });
    ASSERT_EQ(rejoined, 1);
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        return again.Header().size() == GamePeer::HEADER_BYTES;
    })) << again.Error();
    GamePeer::Header header;
    ASSERT_TRUE(GamePeer::ReadHeader(again.Header(), &header));
    EXPECT_EQ(header.a, 0x5E5Eu) << "the server key";
    EXPECT_EQ(header.b, mission);
    EXPECT_EQ(header.c, 0x77u) << "the server value";
    EXPECT_EQ(m_lines.back(), "ui 0x1000010f {" + std::to_string(mission) + ", 0, 0}") << "not new";
}

// Each map request kind, and the retry of each, as the authentication peer decodes it
// with its own rows: every field of 37 {transaction, game type, mission, district,
// territory, party list} and 41 {transaction, game type, mission, district, territory,
// language}. The territory -3 stands for the login's current one; only game type 2 goes
// out as 37, whose party list is the request's (zero for a kind-3 request). Each is
// answered with result 1, which the client takes silently.
TEST_F(MissionCliLoopbackTest, EveryRequestKindReachesTheServerFieldByField) {
    const uint32_t party[4] = {0x11111111, 0x22, 0x3333, 0x44000044};
    PeerBytes partyBytes(16);
    for (unsigned i = 0; i < 4; ++i)
        StoreLe32(partyBytes.data() + 4 * i, party[i]);
    const PeerBytes zeroParty(16, 0);
    const uint32_t any = 0xFFFFFFFF, current = kMissionLoopTerritory;
    struct Case {
        const char* what;
        std::function<void()> request;
        uint32_t id;
        std::vector<uint32_t> words; // the fields after the transaction
        PeerBytes block;             // 37's party list
    } cases[] = {
        {"kind 1", [] { MissionCliRequestReturn(nullptr); }, 41, {11, 0, 0, current, 0}, {}},
        {"kind 1 with the extra flag", [&] { MissionCliRequestReturn(&any); }, 41, {11, 0, 0, current, 0}, {}},
        {"retry of kind 1", [] { MissionCliRetryRequest(); }, 41, {11, 0, 0, current, 0}, {}},
        {"kind 2 of game type 2", [&] { MissionCliRequestPartyMap(2, party); }, 37, {2, 0, 0, current}, partyBytes},
        {"retry of kind 2", [] { MissionCliRetryRequest(); }, 37, {2, 0, 0, current}, partyBytes},
        {"kind 2 of game type 4", [&] { MissionCliRequestPartyMap(4, party); }, 41, {4, 0, 0, current, any}, {}},
        {"kind 3, current territory", [] { MissionCliRequestMap(5, 33, -3, 2, 6); }, 41, {5, 33, 2, current, 6}, {}},
        {"retry of kind 3", [] { MissionCliRetryRequest(); }, 41, {5, 33, 2, current, 6}, {}},
        {"kind 3, territory 7, any language", [] { MissionCliRequestMap(1, 40, 7, 0, -1); }, 41, {1, 40, 0, 7, any},
         {}},
        {"kind 3 of game type 2", [] { MissionCliRequestMap(2, 12, -3, 3, 1); }, 37, {2, 12, 3, current}, zeroParty},
    };
    CMsgPeer auth;
    MsgPeerConfig authConfig = AuthPeer::Config(kMissionLoopAuthOctet);
    authConfig.script = LoginScript();
    const size_t loginMessages = 5;
    for (size_t i = 0; i < std::size(cases); ++i) {
        authConfig.script.push_back(MsgPeerStep::Expect(loginMessages + i + 1));
        authConfig.script.push_back(AuthPeer::Send(AuthPeer::Msg(3, {AuthPeer::U32((uint32_t)(502 + i)), AuthPeer::U32(1)})));
    }
    authConfig.script.push_back(MsgPeerStep::Expect(100));
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();
    StartClient(auth.Port());
    LogIn(auth);
    if (HasFatalFailure())
        return;

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        OnGame([&] { c.request(); });
        ASSERT_TRUE(PumpUntil([&] {
            GcFlushTick(0);
            bool pending = true;
            OnGame([&] { pending = MissionCliIsRequestPending() != 0; });
            return auth.Received().size() >= loginMessages + i + 1 && !pending;
        })) << auth.Error();
        const PeerMsg got = auth.Received()[loginMessages + i];
        ASSERT_EQ(got.id, c.id);
        const size_t fields = 1 + c.words.size() + (c.block.empty() ? 0 : 1);
        ASSERT_EQ(got.fields.size(), fields);
        EXPECT_EQ(got.fields[0].w[0], (uint32_t)(502 + i)) << "the transaction";
        for (size_t f = 0; f < c.words.size(); ++f)
            EXPECT_EQ(got.fields[1 + f].w[0], c.words[f]) << "field " << 1 + f;
        if (!c.block.empty()) {
            EXPECT_EQ(got.fields.back().bytes, c.block) << "the party list";
        }
    }
    EXPECT_TRUE(m_lines.empty()) << "result 1 is silent";
    EXPECT_EQ(auth.Error(), "");
}

} // namespace MissionCliLoopbackTestLocal
