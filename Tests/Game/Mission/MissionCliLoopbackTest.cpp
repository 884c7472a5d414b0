// The mission client end to end over loopback: the client logs in with an account and
// a password (the stand-in login-client library from the archive, then the
// authentication peer), the authentication peer answers the map request with the game
// peer's address, the client connects with the login's key, the game peer sends the
// join messages, an in-place map change and the reconnect record's message and closes
// with reason 7; a subscriber frame takes the map. The getters, the UI messages and the
// peer's record of the client's mission messages equal the golden text beside this file
// (QV_UPDATE_GOLDEN=1 writes it; a person reads it before it is committed); then the
// archive holds a valid reconnect record and the rejoin reaches the same peer again.
// A match's content: after the join the game peer sends mission stamps, manifests, a
// clock, bars, scores, feats, named values, teams and notices; the file peers serve
// the manifests' files into the archive through the downloader and the file client;
// the client's 135, 140, 145 and 146, the UI messages, the files asked for and the
// getters equal a second golden text; a second client process (this test binary run
// again) on the same archive then rejoins and sends its mask without asking for more.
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
#include "Base/Services/Riff.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Profile.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Download/Download.h"
#include "Net/FileCli/FileCli.h"
#include "Tests/Fixtures/FileListWriter.h"
#include "Tests/Peers/FilePeer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
        case UI_MSG_MISSION_NOTICE: {
            const MissionCliNotice& n = *(const MissionCliNotice*)msg;
            line << " {text words " << (n.text ? TextCodedLen(n.text) : 0) << ", second " << (n.second ? 1 : 0)
                 << ", colour " << MissionLoopHex(n.color) << "}";
            break;
        }
        case UI_MSG_MISSION_CLOCK:
            line << " {" << w[0] << ", " << w[1] << "}";
            break;
        case UI_MSG_MISSION_PROGRESS_ADDED:
        case UI_MSG_MISSION_SCORE:
            line << " {" << w[0] << "}";
            break;
        case UI_MSG_MISSION_FEAT_COMPLETE:
            line << " {" << w[0] << ", " << w[1] << "}";
            break;
        case UI_MSG_MISSION_NEW_COMPOSITES:
            line << " {" << w[0] << " ids}";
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
                AuthPeer::Send(AuthPeer::PrefData(501)),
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
    bool record = false;
    OnGame([&] { record = MissionCliHasReconnectRecord(kMissionLoopCharacter); });
    ASSERT_TRUE(record) << "the second process rejoins with it";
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

// ---- a match's content over loopback ---------------------------------------------------------

// The second client process works on the first one's archive and reaches the peers on
// this port; these variables hand both over.
constexpr const char* kMissionLoopArchiveVar = "QV_TEST_MISSION_LOOP_ARCHIVE";
constexpr const char* kMissionLoopPortVar = "QV_TEST_MISSION_LOOP_PORT";
constexpr uint32_t kMissionLoopDepsId = 0x2001, kMissionLoopProgramId = 0x2002;
// A file's version id in the file peers' catalogue: beside its base id.
constexpr uint32_t kMissionLoopVersion = 0x100000;

PeerField MissionLoopCount(uint32_t n) {
    PeerField count;
    count.w[0] = n;
    return count;
}
PeerField MissionLoopRaw(std::vector<uint8_t> bytes) {
    PeerField f;
    f.bytes = std::move(bytes);
    return f;
}
// A manifest phase: {u16 count, u32 first id} and the delta codes.
std::vector<uint8_t> MissionLoopManifest(uint16_t count, uint32_t first, std::vector<uint8_t> deltas) {
    std::vector<uint8_t> out = {(uint8_t)count, (uint8_t)(count >> 8), (uint8_t)first, (uint8_t)(first >> 8),
                                (uint8_t)(first >> 16), (uint8_t)(first >> 24)};
    out.insert(out.end(), deltas.begin(), deltas.end());
    return out;
}
// A manifest of a type: phase 0 (files), phase 1 (composites, empty here) and its end.
std::vector<MsgPeerStep> MissionLoopManifestSteps(uint32_t type, uint32_t mission, uint32_t stamp,
                                                  const std::vector<uint8_t>& files) {
    return {GamePeer::Send(Msg(407, {U32(0)})),
            GamePeer::Send(Msg(405, {MissionLoopCount((uint32_t)files.size()), MissionLoopRaw(files)})),
            GamePeer::Send(Msg(407, {U32(1)})), GamePeer::Send(Msg(405, {MissionLoopCount(0), MissionLoopRaw({})})),
            GamePeer::Send(Msg(406, {U32(type), U32(mission), U32(stamp)}))};
}
std::string MissionLoopFileServer(unsigned number) {
    char16_t wide[128];
    DnsNameBuild(0, u"File", number, 1, 128, wide, 0);
    std::string out;
    for (const char16_t* p = wide; *p; ++p)
        out.push_back((char)*p);
    return out;
}
// The client's mission messages as the peer decoded them; a byte block as the numbers
// of its set bits (the known-mission mask).
std::string MissionLoopRecord(const std::vector<PeerMsg>& received) {
    std::ostringstream text;
    for (const PeerMsg& m : received) {
        if (m.id != 135 && m.id != 140 && m.id != 145 && m.id != 146)
            continue;
        text << "game peer got " << m.id << ":";
        for (const PeerField& f : m.fields) {
            if (!f.bytes.empty()) {
                text << " bytes[" << f.bytes.size() << "] with bits";
                for (size_t bit = 0; bit < 8 * f.bytes.size(); ++bit)
                    if ((f.bytes[bit / 8] >> (bit % 8)) & 1)
                        text << " " << bit;
            } else {
                text << " " << f.w[0];
            }
        }
        text << "\n";
    }
    return text.str();
}
std::vector<uint8_t> MissionLoopArchiveGet(uint32_t fileId) {
    uint32_t error = 0;
    HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
    if (!file)
        return {};
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    std::vector<uint8_t> out;
    if (data) {
        out.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
        FileUnlock(file, data);
    }
    HandleClose(file);
    return out;
}
// Archive file 5 as a reader outside the client sees it: the container's type, its
// three chunks' sizes, the mission count and the known missions.
std::string MissionLoopCacheFile() {
    const std::vector<uint8_t> file = MissionLoopArchiveGet(5);
    std::ostringstream text;
    text << "archive file 5: " << file.size() << " bytes, container type "
         << RiffGetType((uint32_t)file.size(), file.data());
    HRiff riff = file.empty() ? nullptr : RiffOpen(0, (uint32_t)file.size(), file.data());
    if (!riff)
        return text.str() + ", not a container\n";
    uint32_t sizes[3] = {};
    const uint8_t* chunks[3];
    for (uint32_t id = 0; id < 3; ++id)
        chunks[id] = (const uint8_t*)RiffChunkLock(riff, id, &sizes[id]);
    text << ", chunks " << sizes[0] << "/" << sizes[1] << "/" << sizes[2] << " bytes";
    if (chunks[0] && sizes[0] >= 12)
        text << ", " << LoadLe32(chunks[0] + 8) << " missions";
    if (chunks[1]) {
        text << ", known";
        for (uint32_t bit = 0; bit < 8 * sizes[1]; ++bit)
            if ((chunks[1][bit / 8] >> (bit % 8)) & 1)
                text << " " << bit << " (stamp " << (chunks[2] && 4 * bit + 4 <= sizes[2] ? LoadLe32(chunks[2] + 4 * bit) : 0)
                     << ")";
    }
    for (uint32_t id = 0; id < 3; ++id)
        if (chunks[id])
            RiffChunkUnlock(riff, id);
    HandleClose(riff);
    return text.str() + "\n";
}

// After the join into a game map the game peer sends mission stamps (414) for two
// missions the client does not hold: it asks for each (146), the peer answers with
// type-3 manifests whose files the file peers serve into the archive, and once the
// queue is empty the client sends its mask (145). Then the map's own type-0 manifest
// (with a skill composite among its files), a clock, three bars, two scores, a feat,
// named values, two guild parties and notices; the download ends with 135, and a feat
// request the client cannot answer goes out as 140. A second client process on the same
// archive then sends its mask for the same stamps without asking for anything.
TEST_F(MissionCliLoopbackTest, AMatchsContentArrivesAndASecondClientProcessKnowsIt) {
    // A map instance: its join leaves the reconnect record the second process rejoins with.
    const uint32_t mission = InstanceMission();
    ASSERT_NE(mission, MISSIONS);
    uint32_t skillComposite = 0;
    memcpy(&skillComposite, (const uint8_t*)ConstSkillGet(0) + 35 * 4, 4);

    // The file peers serve every file the manifests name (a version beside each base).
    const std::vector<uint32_t> bases = {9020, 9023, 9021, 9024, skillComposite, skillComposite + 1,
                                         skillComposite + 512};
    FilePeerConfig files[3];
    files[0].depsId = kMissionLoopDepsId;
    files[0].programId = kMissionLoopProgramId;
    std::vector<FileListRecord> list;
    for (uint32_t base : bases) {
        list.push_back({base + kMissionLoopVersion, base, {}});
        FileBytes content(600 + base % 97);
        for (size_t k = 0; k < content.size(); ++k)
            content[k] = (uint8_t)(k * 7 + base);
        files[0].catalogue[base + kMissionLoopVersion] = content;
    }
    files[0].catalogue[kMissionLoopDepsId] = FileListBytes(list);
    files[0].catalogue[kMissionLoopProgramId] = FileBytes(300, 9);
    files[1] = files[2] = files[0];
    CFilePeer filePeers[3];
    ASSERT_TRUE(FilePeerStartTrio(filePeers, files));
    {
        HProfile profile = ProfileCreate();
        ProfileSetUnsigned(profile, u"File", u"ClientPort", filePeers[0].Port(), 0);
        char16_t path[16];
        FileIdToPath(path, 1);
        ASSERT_TRUE(ProfileSave(profile, path));
        HandleClose(profile);
    }

    CMsgPeer auth;
    MsgPeerConfig authConfig = AuthPeer::Config(kMissionLoopAuthOctet);
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();
    const uint16_t port = auth.Port();
    auth.Stop();
    authConfig.port = port;
    ExeAddr gameAddress = Addr(0x7F000000u | kMissionLoopGameOctet, port);
    PeerBytes gameAddressBytes(24);
    GcAddrStore(gameAddressBytes.data(), &gameAddress);
    authConfig.script = LoginScript();
    authConfig.script.insert(authConfig.script.end(),
                             {MsgPeerStep::Expect(6),
                              AuthPeer::Send(Msg(9, {U32(502), U32(0x5E5E), U32(mission),
                                                     AuthPeer::Blob(gameAddressBytes), U32(0x77)})),
                              MsgPeerStep::Expect(100)});
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();

    PeerBytes serverTime(8, 0);
    const std::vector<MsgPeerStep> join = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(365, {U32(0)})),
        GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)})),
        GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0), U32(4242),
                                 PeerField{}, U32(0), U32(64), U32(1), Text(u"Own"), AuthPeer::Blob(serverTime)})),
        MsgPeerStep::Expect(2), // the language report
        GamePeer::Send(Msg(414, {MissionLoopCount(2), U32(20), U32(200), U32(21), U32(210)})),
        MsgPeerStep::Expect(3), // the first mission asked for
    };
    CMsgPeer game;
    MsgPeerConfig gameConfig = GamePeer::Config(kMissionLoopGameOctet, port);
    gameConfig.timeoutMs = 60000;
    gameConfig.script = join;
    auto append = [&](const std::vector<MsgPeerStep>& steps) {
        gameConfig.script.insert(gameConfig.script.end(), steps.begin(), steps.end());
    };
    append(MissionLoopManifestSteps(3, 20, 200, MissionLoopManifest(2, 9020, {2})));
    append({MsgPeerStep::Expect(4)}); // the second mission asked for
    append(MissionLoopManifestSteps(3, 21, 210, MissionLoopManifest(2, 9021, {2})));
    append({MsgPeerStep::Expect(5)}); // the mask
    append(MissionLoopManifestSteps(0, mission, 77, MissionLoopManifest(3, skillComposite, {0x00, 0xFE, 0x00, 0x01})));
    const std::u16string clock = TextMakeCoded(2001), bar = TextMakeCoded(2002), score = TextMakeCoded(2003);
    for (const PeerMsg& m : std::vector<PeerMsg>{
             Msg(383, {Text(clock), U32(1), U32(1000), U32(600000)}),
             Msg(415, {U32(0), Text(bar), Text(u""), U32(1), U32(0), U32(0), U32(1), U32(2)}),
             Msg(415, {U32(1), Text(bar), Text(bar), U32(2), U32(0), U32(0), U32(3), U32(4)}),
             Msg(415, {U32(2), Text(u""), Text(u""), U32(3), U32(0), U32(0), U32(5), U32(6)}),
             Msg(421, {U32(0), U32(2), U32(300000), Text(score), U32(1), Text(score), U32(2), U32(3), U32(4)}),
             Msg(421, {U32(1), U32(2), U32(0), Text(score), U32(5), Text(u""), U32(6), U32(7), U32(8)}),
             Msg(424, {U32(1), U32(4000)}),
             Msg(401, {U32(40), U32(1), U32(2), U32(0), U32(9), Text(u"Feat"), MissionLoopCount(2), Text(u"Ann"),
                       Text(u"Bo")}),
             Msg(402, {U32(40), U32(2)}),
             Msg(388, {Text(u"MsgQueueFlushMs"), U32(25)}),
             Msg(388, {Text(u"CostumeRefreshFix"), U32(0)}),
             Msg(428, {U32(1), U32(100), U32(TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_EMBLEM), U32(2), U32(0),
                       Text(u"Red")}),
             Msg(428, {U32(2), U32(200), U32(TEAM_PARTY_FLAG_GUILD), U32(3), U32(1), Text(u"Blue")}),
             Msg(429, {U32(1), U32(1), U32(2), U32(3), U32(4), U32(5), U32(6), U32(7), U32(11), U32(12),
                       Text(u"Red Guild"), Text(u"RED")}),
             Msg(429, {U32(2), U32(1), U32(2), U32(3), U32(4), U32(5), U32(6), U32(7), U32(21), U32(22),
                       Text(u"Blue Guild"), Text(u"BLU")}),
             Msg(390, {U32(3)}),
             Msg(399, {U32(7), U32(100)}),
             Msg(399, {U32(2), U32(200)}),
             Msg(399, {U32(17), U32(200)}),
         })
        gameConfig.script.push_back(GamePeer::Send(m));
    // The server ends the match once the getters have been read (the second feat request).
    append({MsgPeerStep::Expect(6), // the manifest's download done
            MsgPeerStep::Expect(7), // the feat request
            MsgPeerStep::Expect(8), GamePeer::Send(Msg(397, {})), // the reconnect record
            MsgPeerStep::Close()});
    ASSERT_TRUE(game.Start(gameConfig)) << game.Error();

    StartClient(port);
    // The file servers' names beside the authentication server's.
    std::string hosts = "127.0.0." + std::to_string(kMissionLoopAuthOctet) + " " + AuthName(true) + "\n";
    for (unsigned k = 0; k < 3; ++k)
        hosts += "127.0.0." + std::to_string(2 + k) + " " + MissionLoopFileServer(1 + k) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    DownloadResetForTests();
    DownloadSetEnabled(true);
    FileCliStart(m_archive, 0);
    // The file client and the downloader end before the archive does, whatever fails.
    PropContext* interactive = nullptr;
    struct FileSide {
        PropContext** interactive;
        bool running = true;
        void Stop() {
            if (!running)
                return;
            running = false;
            if (*interactive)
                PropContextDestroy(*interactive);
            *interactive = nullptr;
            FileCliShutdown();
            DownloadResetForTests();
        }
        ~FileSide() { Stop(); }
    } fileSide{&interactive};
    FileCliSetMode(0); // no writer's floor: low-priority files are written at once
    OnGame([] {
        const uint32_t listener = FrameCreate(0, 0, 0, MissionLoopListener, nullptr, nullptr);
        for (uint32_t id : std::initializer_list<uint32_t>{UI_MSG_MISSION_NOTICE, UI_MSG_MISSION_CLOCK, UI_MSG_MISSION_PROGRESS_ADDED,
                                                         UI_MSG_MISSION_SCORE, UI_MSG_MISSION_FEAT_COMPLETE, UI_MSG_MISSION_NEW_COMPOSITES})
            FrameSubscribe(listener, id);
    });
    LogIn(auth);
    if (HasFatalFailure())
        return;
    // The game context's polls, as its frame would make them: the network and the
    // downloader's progress (whose completion procedures run from here).
    // The archive's update belongs to the interactive context, as the program's window runs it.
    interactive = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    auto poll = [&] {
        PropContextSet(interactive);
        DownloadUpdate();
        PropContextSet(nullptr);
        OnGame([] {
            GcFlushTick(0);
            uint32_t bytes = 0;
            DownloadGetProgress(&bytes);
        });
    };
    auto describe = [&] {
        std::string out = game.Error();
        for (CFilePeer& peer : filePeers) {
            out += "\nfile peer " + std::to_string(peer.Address() & 0xFF) + ":";
            for (const FilePeerRequest& r : peer.Requests())
                out += " " + std::to_string(r.fileId);
        }
        return out;
    };
    OnGame([&] { MissionCliRequestMap(1, mission, -3, 0, -1); });
    const bool done = PumpUntil(
        [&] {
            poll();
            return game.Received().size() >= 6;
        },
        60000);
    ASSERT_TRUE(done) << describe();
    OnGame([] {
        MissionCliFeatRequest(40, 2); // completed a moment ago: answered here
        MissionCliFeatRequest(41, 1); // unknown: asked for
    });
    ASSERT_TRUE(PumpUntil([&] {
        poll();
        return game.Received().size() >= 7;
    })) << describe();

    std::ostringstream text;
    text << "mission " << mission << " (the first of map type 2), skill composite " << skillComposite << "\n";
    for (const std::string& line : m_lines)
        text << line << "\n";
    text << MissionLoopRecord(game.Received());
    std::set<uint32_t> served;
    for (CFilePeer& peer : filePeers)
        for (const FilePeerRequest& r : peer.Requests())
            if (r.fileId != kMissionLoopDepsId && r.fileId != kMissionLoopProgramId)
                served.insert(r.fileId);
    text << "file peers asked for (versions):";
    for (uint32_t id : served)
        text << " " << id - kMissionLoopVersion << "+" << MissionLoopHex(kMissionLoopVersion);
    text << "\n";
    text << "archive holds every version:";
    bool all = true;
    for (uint32_t base : bases)
        all = all && FileArchiveExists(nullptr, base + kMissionLoopVersion, 0);
    text << (all ? " yes" : " no") << "\n";
    OnGame([&] {
        // Time passes while the files arrive: the running clock is read in whole minutes,
        // the first score to the nearest minute, the second (stopped) to the second.
        uint32_t value = 0;
        MissionCliClockGet(&value);
        text << "clock " << value / 60000 << " whole minutes; bars";
        uint32_t ids[8];
        const uint32_t bars = MissionCliProgressList(ids, 8);
        for (uint32_t i = 0; i < bars; ++i) {
            MissionCliProgress p;
            MissionCliProgressGet(ids[i], &p);
            text << " {" << p.barId << ", kind " << p.kind << ", texts " << (p.text1 ? 1 : 0) << (p.text2 ? 1 : 0)
                 << ", " << p.valueA << ", " << p.valueB << "}";
        }
        text << "; scores " << (MissionCliScoreGetTime(0) + 30000) / 60000 << " minutes (rounded) and "
             << MissionCliScoreGetTime(1) / 1000 << " s\n";
        const MissionCliFeatEntry* feat = MissionCliFeatGet(40, 2, 0);
        if (feat)
            text << "feat " << std::string(feat->title, feat->title + 4) << " with " << feat->nameCount << " names\n";
        else
            text << "no feat\n";
        text << "named values: MsgQueueFlushMs " << MissionCliGetNamedValue("MsgQueueFlushMs", 16)
             << ", CostumeRefreshFix " << MissionCliGetNamedValue("CostumeRefreshFix", 1) << ", other "
             << MissionCliGetNamedValue("Other", 9) << "\n";
        text << "teams " << MissionCliTeamGetCount() << ":";
        for (uint32_t party : {1u, 2u, 3u})
            text << " {party " << party << ", side " << MissionCliTeamGetSide(party) << ", colour "
                 << MissionCliTeamGetColour(party) << ", values " << MissionCliTeamGetValue1(party) << "/"
                 << MissionCliTeamGetValue2(party) << ", emblem " << (MissionCliTeamGetEmblem(party) ? 1 : 0) << "}";
        text << "\n";
        text << "cache: 20 " << MissionCliCacheIsKnown(20) << ", 21 " << MissionCliCacheIsKnown(21) << ", mission "
             << MissionCliCacheIsKnown(mission) << "\n";
    });
    text << MissionLoopCacheFile();
    fileSide.Stop();
    ExpectSourceFile("Tests/Game/Mission/MissionCliContentLoopback.txt", text.str());
    OnGame([] { MissionCliFeatRequest(42, 1); });
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        return m_lines.back().rfind("ui 0x1000010e", 0) == 0;
    })) << m_lines.back();
    ASSERT_TRUE(game.WaitFinished(10000)) << game.Error();
    game.Stop();
    bool record = false;
    OnGame([&] { record = MissionCliHasReconnectRecord(kMissionLoopCharacter); });
    ASSERT_TRUE(record) << "the second process rejoins with it";
    auth.Stop();
    for (CFilePeer& peer : filePeers)
        peer.Stop();

    // A second client process on this archive rejoins the map with the reconnect record
    // the first one left there; the server sends the same stamps.
    CMsgPeer again;
    MsgPeerConfig againConfig = GamePeer::Config(kMissionLoopGameOctet, port);
    againConfig.timeoutMs = 60000;
    againConfig.script = join;
    againConfig.script.push_back(MsgPeerStep::Close());
    ASSERT_TRUE(again.Start(againConfig)) << again.Error();
    char16_t archivePath[260];
    StrCopy(archivePath, ArchivePath().c_str(), 260);
    HandleClose(m_archive); // the other process opens it
    m_archive = nullptr;
    while (ExeFileIsPathOpen(archivePath))
        ExeSleep(1);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    std::string narrow;
    for (const char16_t* p = archivePath; *p; ++p)
        narrow.push_back((char)*p);
    env.push_back(std::string(kMissionLoopArchiveVar) + "=" + narrow);
    env.push_back(std::string(kMissionLoopPortVar) + "=" + std::to_string(port));
    // The second process starts where this one's clock stands: later than the records.
    env.push_back("QV_TEST_MISSION_LOOP_US=" + std::to_string(EvtFakeClock::s_us + 1000000));
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=MissionCliLoopbackTest.DISABLED_SecondClientProcess";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self, filter.data(), disabled.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    uint32_t error = 0;
    m_archive = ArchiveOpen(archivePath, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(m_archive) << error;
    ArchiveSetDefault(m_archive);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(again.WaitFinished(10000)) << again.Error();
    EXPECT_EQ(again.Error(), "");
    std::ostringstream second;
    second << MissionLoopRecord(again.Received());
    EXPECT_EQ(second.str(), "game peer got 145: 112 bytes[112] with bits " + std::to_string(mission) + " 20 21\n")
        << "the mask alone: nothing asked for";
}

// Run only as the child process of the test above: a client of its own on the first
// process's archive that rejoins the map with its reconnect record and stays until the
// peer closes.
TEST_F(MissionCliLoopbackTest, DISABLED_SecondClientProcess) {
    const char* archive = getenv(kMissionLoopArchiveVar);
    const char* portText = getenv(kMissionLoopPortVar);
    const char* clockText = getenv("QV_TEST_MISSION_LOOP_US");
    ASSERT_TRUE(archive && portText && clockText);
    EvtFakeClock::s_us = strtoull(clockText, nullptr, 10);
    // This process's own archive gives way to the first one's.
    const std::u16string own = ArchivePath();
    HandleClose(m_archive);
    while (ExeFileIsPathOpen(own.c_str()))
        ExeSleep(1);
    FileDelete(own.c_str(), nullptr);
    const std::u16string path(archive, archive + strlen(archive));
    uint32_t error = 0;
    m_archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(m_archive) << error;
    ArchiveSetDefault(m_archive);
    WriteCache({});
    StartClient((uint16_t)atoi(portText));
    auto logged = [] {
        std::lock_guard<std::mutex> guard(s_logLock);
        std::string out;
        for (const GcLogLine& line : s_log) {
            out += "\n" + std::to_string(line.severity) + " ";
            for (char16_t c : line.text)
                out.push_back((char)c);
        }
        return out;
    };
    int rejoined = 0;
    OnGame([&] { rejoined = MissionCliRejoin(); });
    ASSERT_EQ(rejoined, 1) << "the first process's reconnect record is in the archive";
    ASSERT_TRUE(PumpUntil(
        [&] {
            OnGame([] { GcFlushTick(0); });
            return !m_lines.empty() && m_lines.back().rfind("ui 0x1000010e", 0) == 0;
        },
        30000))
        << logged();
}

} // namespace MissionCliLoopbackTestLocal
