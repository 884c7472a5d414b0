// UiGameLoopback: the Game frame over loopback, for its end-to-end runs: the login's
// peers and their scripts (the authentication peer up to the account's data and the map
// requests, the game peer's join of the test's map), the stand-in login library, the
// map and the strings in the data archive, the Game frame on the game's context with
// placeholder children for the screens, and a listener that writes the broadcasts and
// the children's creations as lines.
#pragma once

#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include <memory>
#include <mutex>

#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Game/Chat/Chat.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Char/UiChar.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiError.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"
#include "Game/Ui/UiGame.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Tests/Support/GoldenFile.h"

#include <sstream>

namespace UiGameLoopback {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

const uint8_t kKey[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                          0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const uint8_t kCharacter[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
constexpr uint8_t kAuthOctet = 82, kGameOctet = 92;
constexpr uint32_t kTerritory = 4;
constexpr uint32_t kMapFile = 4242;
constexpr uint32_t kStringsPerFile = 1024;

inline std::vector<std::string>* s_lines;
inline uint32_t s_game;

inline std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof(text), "0x%x", v);
    return text;
}

inline std::string Children() {
    std::string out;
    for (int32_t code = 0; code < UI_GAME_CHILDREN; ++code)
        if (const uint32_t child = s_game ? FrameGetChild(s_game, code) : 0)
            out += (out.empty() ? "" : ",") + std::to_string(code) + (FrameHasClass(child, GmViewProc) ? " (game view)" : "");
    return out.empty() ? "none" : out;
}

// Placeholder children: each creation is a line with the state after it.
inline int32_t ChildProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const int32_t code = FrameGetCode(hdr->frameId);
    if (hdr->msgId == FRAME_MSG_CREATE && s_lines)
        s_lines->push_back("create child " + std::to_string(code));
    if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000) {
        if (s_lines)
            s_lines->push_back("child " + std::to_string(code) + " message " + std::to_string(hdr->msgId));
        if (hdr->msgId == 78 && result)
            *(uint32_t*)result = 2; // the pre-game screen shows the character list
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

inline int32_t Listener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < 0x10000000 || !s_lines)
        return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    std::ostringstream line;
    line << "ui " << Hex(hdr->msgId);
    const uint32_t* w = (const uint32_t*)msg;
    if (hdr->msgId == UI_MSG_GAME_SESSION)
        line << " {" << w[0] << ", " << w[1] << "}";
    else if (hdr->msgId == UI_MSG_GAME_DISCONNECTED)
        line << " {reason " << w[0] << "}";
    else if (hdr->msgId == UI_MSG_MAP_REQUEST_RESULT)
        line << " {code " << w[0] << "}";
    else if (hdr->msgId == 0x1000009b) // the game view's leave
        line << " {" << w[0] << ", " << w[1] << "}";
    else if (hdr->msgId == UI_MSG_MAP_LOAD || hdr->msgId == UI_MSG_AGENT_INIT_REPORTING)
        line << " (state " << UiGetState() << ")"; // the Game frame hears it after this listener
    s_lines->push_back(line.str());
    return 1;
}

inline PeerMsg AccountData(uint32_t id) {
    PeerField x, y, k, v, table;
    x.bytes = PeerBytes(8, 1);
    y.bytes = PeerBytes(8, 2);
    k.bytes.assign(kKey, kKey + 16);
    v.bytes.assign(kCharacter, kCharacter + 16);
    return AuthPeer::Msg(17, {AuthPeer::U32(id), AuthPeer::U32(kTerritory), AuthPeer::U32(0), x, y, k, v,
                              AuthPeer::U32(0), AuthPeer::U32(0), table, AuthPeer::U32(0), AuthPeer::U32(0)});
}

class UiGameLoopbackTest : public GcTest {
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
        const std::string image = BuiltBesideTests("libQvLoginClient.so");
        ASSERT_FALSE(image.empty()) << "the stand-in login library is built beside the tests";
        uint32_t error = 0;
        HFile file = FileOpenInArchive(m_archive, GC_DLL_FILE_PORTAL, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, image.data(), (uint32_t)image.size());
        HandleClose(file);
        // The map of the join: 3,072 units wide, nothing on it.
        ASSERT_NO_FATAL_FAILURE(WriteMap(MapFileWriter().Header().Params(1536).Bytes()));
        // The language's string files, with the texts of the lost connection's dialog.
        m_strings.stringsPerFile = kStringsPerFile;
        m_strings.fileIds = {6100, 6101};
        m_strings.records[1240] = StringRecordPlain(u"%str1% (Error %str2%)");
        m_strings.records[1283] = StringRecordPlain(u"The game server has closed the connection.");
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
        s_lines = &m_lines;
        if (!PrefIsInitialized())
            PrefInitialize();
    }
    void TearDown() override {
        s_lines = nullptr;
        if (m_context) {
            OnGame([] {
                if (s_game)
                    FrameDestroy(s_game);
                s_game = 0;
                UiGameSeamsReset();
                FrameShutdown();
                ChatStop();
            });
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        }
        Stop();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
    }
    // The language's string files as m_strings holds them, into the data archive (again,
    // after a run added its own texts).
    void WriteStrings() {
        for (unsigned k = 0; k < m_strings.fileIds.size(); ++k) {
            const StringBytes bytes = m_strings.File(k);
            uint32_t error = 0;
            HFile file = FileOpenInArchive(m_archive, m_strings.fileIds[k], 0, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(file) << error;
            FileWrite(file, bytes.data(), (uint32_t)bytes.size());
            HandleClose(file);
        }
    }
    // The map of the join, in the form the map's load reads (stream 1 of its file: the
    // fetched form in stream 0 is only converted when stream 1 does not load).
    void WriteMap(const std::vector<uint8_t>& map) {
        uint32_t error = 0;
        HFile file = FileOpenInArchive(m_archive, kMapFile, 1, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, map.data(), (uint32_t)map.size());
        HandleClose(file);
    }
    void Note(const std::string& what) {
        OnGame(
            [&] { m_lines.push_back(what + ": state " + std::to_string(UiGetState()) + ", children " + Children()); });
    }
    // A coded text decoded by the game context's text engine.
    std::string Decode(const char16_t* coded) {
        static std::u16string s_text;
        static bool s_done;
        s_done = false;
        OnGame([&] {
            TextDecodeAsync(
                coded,
                [](uintptr_t, const char16_t* text) {
                    s_text = text;
                    s_done = true;
                },
                0);
        });
        if (!PumpUntil([&] {
                OnGame([] { TextUpdate(16); });
                return s_done;
            }))
            return "(not decoded)";
        std::string out;
        for (char16_t c : s_text)
            out += c < 0x80 ? (char)c : '?';
        return out;
    }
    // The authentication peer's configuration on a free port (*port), with the game
    // server's address in the form its message 9 carries. Besides its script the peer
    // answers as a server does by what arrives: every map request (41) with that game
    // server for mission 0, and the preference blob's store (33, then its chunks 32) with
    // the request's end (3) once the chunks hold the size announced. The client's
    // requests run one at a time: a store left unanswered would hold back every later
    // request, such as the map request of a second join.
    static MsgPeerConfig AuthConfig(uint16_t* port, PeerBytes* gameAddressBytes) {
        CMsgPeer probe;
        MsgPeerConfig config = AuthPeer::Config(kAuthOctet);
        EXPECT_TRUE(probe.Start(config)) << probe.Error();
        *port = probe.Port();
        probe.Stop();
        config.port = *port;
        ExeAddr gameAddress = Addr(0x7F000000u | kGameOctet, *port);
        gameAddressBytes->assign(24, 0);
        GcAddrStore(gameAddressBytes->data(), &gameAddress);
        struct Store {
            uint32_t trans = 0, bytes = 0;
            size_t got = 0;
        };
        auto store = std::make_shared<Store>();
        const PeerBytes address = *gameAddressBytes;
        config.answer = [store, address](const PeerMsg& msg) {
            const auto word = [&msg](size_t field) { return field < msg.fields.size() ? msg.fields[field].w[0] : 0u; };
            std::vector<PeerBytes> out;
            if (msg.id == 41) {
                out.push_back(AuthPeer::Encode(
                    Msg(9, {U32(word(0)), U32(0x5E5E), U32(0), AuthPeer::Blob(address), U32(0x77)})));
            } else if (msg.id == 33) {
                *store = Store{word(0), word(1), 0};
            } else if (msg.id == 32 && word(0) == store->trans && msg.fields.size() >= 3) {
                store->got += msg.fields[2].bytes.size();
                if (store->got >= store->bytes)
                    out.push_back(AuthPeer::Encode(Msg(3, {U32(word(0)), U32(0)})));
            }
            return out;
        };
        return config;
    }
    // The authentication peer's script up to the account's data.
    static std::vector<MsgPeerStep> AuthScript() {
        return {MsgPeerStep::Expect(2),
                AuthPeer::Send(AuthPeer::Hello(5, 6)),
                MsgPeerStep::Expect(5),
                AuthPeer::Send(AccountData(501)),
                AuthPeer::Send(AuthPeer::PrefData(501)),
                AuthPeer::Send(
                    AuthPeer::Msg(27, {AuthPeer::U32(501), AuthPeer::U32(3), AuthPeer::U32(4), AuthPeer::U32(0)})),
                MsgPeerStep::Expect(100)};
    }
    // The game peer's join of the mission (0 unless named; its outpost unless the map kind says otherwise)
    // with the test's map (spawn value 0: the
    // loading screen closes when the game view comes). The join starts once the client
    // has answered the frame-time query (12 with 9), which it does on every connection;
    // the system report (10) comes only on the first game connection of a process, so a
    // join that waited for it would never start a second time.
    static std::vector<MsgPeerStep> JoinScript(uint32_t map = MISSION_MAP_OUTPOST, uint32_t mission = 0) {
        const PeerBytes serverTime(8, 0);
        return {
            GamePeer::Send(Msg(12, {})),
            MsgPeerStep::ExpectId(9),
            GamePeer::Send(Msg(365, {U32(0)})),
            GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(map), U32(2), U32(0), U32(0)})),
            GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(map), U32(2), U32(0), U32(0), U32(kMapFile), PeerField{},
                                     U32(0), U32(64), U32(0), Text(u"Own"), AuthPeer::Blob(serverTime)})),
        };
    }
    // Both peers on a free port: the authentication peer answers the map requests, the
    // game peer joins the character into a map of the kind (JoinScript), then plays `world`
    // and answers what arrives with `answer` (when given); the port.
    using Answer = std::function<std::vector<PeerBytes>(const PeerMsg&)>;
    uint16_t StartPeers(CMsgPeer* auth, CMsgPeer* game, const std::vector<MsgPeerStep>& world,
                        const Answer& answer = nullptr, uint32_t map = MISSION_MAP_OUTPOST, uint32_t mission = 0) {
        uint16_t port = 0;
        PeerBytes gameAddressBytes;
        MsgPeerConfig authConfig = AuthConfig(&port, &gameAddressBytes);
        authConfig.script = AuthScript();
        EXPECT_TRUE(auth->Start(authConfig)) << auth->Error();
        StartGamePeer(game, port, world, answer, map, mission);
        return port;
    }
    // The game peer on the port (again, for a later join): it joins the character and
    // then plays `world`.
    static void StartGamePeer(CMsgPeer* game, uint16_t port, const std::vector<MsgPeerStep>& world,
                              const Answer& answer = nullptr, uint32_t map = MISSION_MAP_OUTPOST,
                              uint32_t mission = 0) {
        MsgPeerConfig gameConfig = GamePeer::Config(kGameOctet, port);
        gameConfig.script = JoinScript(map, mission);
        gameConfig.script.insert(gameConfig.script.end(), world.begin(), world.end());
        gameConfig.answer = answer;
        // The world's scripts wait for what the client sends after frames the test steps
        // until a condition holds; on a loaded machine those frames take far longer than
        // the peer's usual wait, and a peer that gave up would play the rest of its script
        // early. The test's own frame limits bound the run.
        gameConfig.timeoutMs = 300000;
        EXPECT_TRUE(game->Start(gameConfig)) << game->Error();
    }
    // The login through the portal, which must succeed.
    void LogIn() {
        const std::string hosts = "127.0.0." + std::to_string(kAuthOctet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        OnGame([] { GcPortalLogin(u"mira", u"secret", u"Own"); });
        ASSERT_TRUE(PumpUntil([] {
            GcFlushTick(0);
            return !PostsOf(14).empty();
        }));
        ASSERT_EQ(Le32(PostsOf(14)[0].bytes, 0), 0u) << "the login succeeded";
        // The root frame's part at a game session's start, which these runs leave out: the
        // chat state the game view's chat window parks its typed text in.
        OnGame([] { ChatStart(); });
    }
    // The pre-game screen's report of the chosen character.
    void ChooseCharacter() {
        OnGame([&] {
            UiChPlayRecord selected = {};
            memcpy(selected.characterId, kCharacter, 16);
            memcpy(selected.name, u"Own", 6);
            selected.statusOverride = 1;
            FrameNotifyParent(FrameGetChild(s_game, UI_GAME_CHILD_PREGAME_SCREEN), 12, &selected, nullptr);
        });
    }
    // The Game frame with placeholder children on the game's context, with the test's
    // strings and the listener of its broadcasts.
    // The device is the recording entry's unless the test made one; a run that draws the
    // world has the Game frame fill the screen, as the root places it.
    void CreateGameFrame(HGrDevice device = nullptr, uint32_t styles = 0) {
        if (!device)
            device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0);
        ASSERT_TRUE(device);
        OnGame([&] {
            // The game's own context is the interactive one, whose map load warms the map.
            PropContextGet()->flags = 0;
            TextSetDownloadProc([](uint32_t) {}, kStringsPerFile);
            const std::vector<std::u16string> paths = m_strings.Paths();
            std::vector<const char16_t*> pointers;
            for (const std::u16string& path : paths)
                pointers.push_back(path.c_str());
            TextSetLanguageFiles(0, (unsigned)pointers.size(), pointers.data());
            FrameInit(device);
            UiGameSeamsReset();
            UiGameSeams* seams = UiGameGetSeams();
            for (FrameProc* p : {&seams->loadingProc, &seams->accountCreateProc, &seams->accountEditProc,
                                 &seams->charCreateProc, &seams->storeProc, &seams->pregameProc,
                                 &seams->skillTextOfferProc, &seams->netCancelProc, &seams->reconnectProc})
                *p = ChildProc;
            seams->playerLook = [](CompositeSummary*) { return false; };
            const uint32_t listener = FrameCreate(0, 0, 0, Listener, nullptr, nullptr);
            for (uint32_t id : {UI_MSG_GAME_SESSION, UI_MSG_TRAVEL_CANCELLED, UI_MSG_GAME_DISCONNECTED,
                                UI_MSG_MAP_REQUEST_RESULT, UI_MSG_PREGAME_CREATED, UI_MSG_MAP_LOADING, UI_MSG_MAP_LOAD,
                                UI_MSG_AGENT_INIT_REPORTING})
                FrameSubscribe(listener, id);
            EventRegisterHandler(EVENT_POST, Collect, 2);
            UiErrorShownReset();
            s_game = FrameCreate(0, styles, 2, UiGameProc, nullptr, nullptr);
            MissionCliSetCharacterId(kCharacter);
        });
    }
    std::vector<std::string> m_lines;
    StringFileSet m_strings;
};

} // namespace UiGameLoopback
