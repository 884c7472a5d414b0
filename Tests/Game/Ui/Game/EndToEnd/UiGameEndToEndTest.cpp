// The Game frame end to end over loopback, with placeholder children but the real game
// view: the player logs in (the stand-in login library, then the authentication peer),
// the pre-game placeholder notifies 12 for a character, the net-cancel box appears while
// the authentication peer answers the map request, the game peer's join and map load
// bring the loading screen and the test's own map from the data archive, the game
// peer's message 170 makes the character client report the player's agents, which
// brings the game view (with the heads-up children it builds) and closes the loading
// screen, and the game peer's close takes the player back to the character screen with
// the error text of the reason it gave. The run's UI states, broadcasts and children
// equal the golden text beside this file (QV_UPDATE_GOLDEN=1 writes it; a person reads
// it before it is committed).
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include <mutex>

#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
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

namespace UiGameEndToEndTestLocal {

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

std::vector<std::string>* s_lines;
uint32_t s_game;

std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof(text), "0x%x", v);
    return text;
}

std::string Children() {
    std::string out;
    for (int32_t code = 0; code < UI_GAME_CHILDREN; ++code)
        if (const uint32_t child = s_game ? FrameGetChild(s_game, code) : 0)
            out += (out.empty() ? "" : ",") + std::to_string(code) + (FrameHasClass(child, GmViewProc) ? " (game view)" : "");
    return out.empty() ? "none" : out;
}

// Placeholder children: each creation is a line with the state after it.
int32_t ChildProc(const FrameMsgHdr* hdr, void* msg, void* result) {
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

int32_t Listener(const FrameMsgHdr* hdr, void* msg, void* result) {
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
    else if (hdr->msgId == UI_MSG_MAP_LOAD || hdr->msgId == UI_MSG_AGENT_INIT_REPORTING)
        line << " (state " << UiGetState() << ")"; // the Game frame hears it after this listener
    s_lines->push_back(line.str());
    return 1;
}

PeerMsg AccountData(uint32_t id) {
    PeerField x, y, k, v, table;
    x.bytes = PeerBytes(8, 1);
    y.bytes = PeerBytes(8, 2);
    k.bytes.assign(kKey, kKey + 16);
    v.bytes.assign(kCharacter, kCharacter + 16);
    return AuthPeer::Msg(17, {AuthPeer::U32(id), AuthPeer::U32(kTerritory), AuthPeer::U32(0), x, y, k, v,
                              AuthPeer::U32(0), AuthPeer::U32(0), table, AuthPeer::U32(0), AuthPeer::U32(0)});
}

class UiGameEndToEndTest : public GcTest {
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
        // The map of the join, already in its loading form (stream 1): 3,072 units wide.
        const std::vector<uint8_t> map = MapFileWriter().Header().Params(1536).Bytes();
        file = FileOpenInArchive(m_archive, kMapFile, 1, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, map.data(), (uint32_t)map.size());
        HandleClose(file);
        // The language's string files, with the texts of the lost connection's dialog.
        m_strings.stringsPerFile = kStringsPerFile;
        m_strings.fileIds = {6100, 6101};
        m_strings.records[1240] = StringRecordPlain(u"%str1% (Error %str2%)");
        m_strings.records[1283] = StringRecordPlain(u"The game server has closed the connection.");
        for (unsigned k = 0; k < m_strings.fileIds.size(); ++k) {
            const StringBytes bytes = m_strings.File(k);
            file = FileOpenInArchive(m_archive, m_strings.fileIds[k], 0, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(file) << error;
            FileWrite(file, bytes.data(), (uint32_t)bytes.size());
            HandleClose(file);
        }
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
            });
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        }
        Stop();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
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
    // The Game frame with placeholder children on the game's context, with the test's
    // strings and the listener of its broadcasts.
    void CreateGameFrame() {
        HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0);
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
            s_game = FrameCreate(0, 0, 2, UiGameProc, nullptr, nullptr);
            MissionCliSetCharacterId(kCharacter);
        });
    }
    std::vector<std::string> m_lines;
    StringFileSet m_strings;
};

TEST_F(UiGameEndToEndTest, FromTheCharacterListIntoTheWorldAndBack) {
    CMsgPeer auth;
    MsgPeerConfig authConfig = AuthPeer::Config(kAuthOctet);
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();
    const uint16_t port = auth.Port();
    auth.Stop();
    authConfig.port = port;
    ExeAddr gameAddress = Addr(0x7F000000u | kGameOctet, port);
    PeerBytes gameAddressBytes(24);
    GcAddrStore(gameAddressBytes.data(), &gameAddress);
    const uint32_t mission = 0; // nothing saved: mission 0
    authConfig.script = {
        MsgPeerStep::Expect(2),
        AuthPeer::Send(AuthPeer::Hello(5, 6)),
        MsgPeerStep::Expect(5),
        AuthPeer::Send(AccountData(501)),
        AuthPeer::Send(AuthPeer::PrefData(501)),
        AuthPeer::Send(AuthPeer::Msg(27, {AuthPeer::U32(501), AuthPeer::U32(3), AuthPeer::U32(4), AuthPeer::U32(0)})),
        MsgPeerStep::Expect(6),
        AuthPeer::Send(Msg(9, {U32(502), U32(0x5E5E), U32(mission), AuthPeer::Blob(gameAddressBytes), U32(0x77)})),
        MsgPeerStep::Expect(100)};
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();
    PeerBytes serverTime(8, 0);
    CMsgPeer game;
    MsgPeerConfig gameConfig = GamePeer::Config(kGameOctet, port);
    gameConfig.script = {
        MsgPeerStep::Expect(1),
        GamePeer::Send(Msg(365, {U32(0)})),
        GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_OUTPOST), U32(2), U32(0), U32(0)})),
        // Spawn value 0: the loading screen closes when the game view comes.
        GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_OUTPOST), U32(2), U32(0), U32(0),
                                 U32(kMapFile), PeerField{}, U32(0), U32(64), U32(0), Text(u"Own"),
                                 AuthPeer::Blob(serverTime)})),
        GamePeer::Send(Msg(170, {})),
        // The system report, the language report, then the return the test asks for
        // once the game view is up: the close cannot overtake the view.
        MsgPeerStep::Expect(3),
        GamePeer::Send(Msg(11, {U32(9)})), // the reason the server gives for closing
        MsgPeerStep::Close(),
    };
    ASSERT_TRUE(game.Start(gameConfig)) << game.Error();

    const std::string hosts = "127.0.0." + std::to_string(kAuthOctet) + " " + AuthName(true) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    Start(port);
    CreateGameFrame();
    Note("created");
    OnGame([] { GcPortalLogin(u"mira", u"secret", u"Own"); });
    ASSERT_TRUE(PumpUntil([] {
        GcFlushTick(0);
        return !PostsOf(14).empty();
    })) << auth.Error();
    ASSERT_EQ(Le32(PostsOf(14)[0].bytes, 0), 0u) << "the login succeeded";

    OnGame([&] {
        UiChPlayRecord selected = {};
        memcpy(selected.characterId, kCharacter, 16);
        memcpy(selected.name, u"Own", 6);
        selected.statusOverride = 1;
        FrameNotifyParent(FrameGetChild(s_game, UI_GAME_CHILD_PREGAME_SCREEN), 12, &selected, nullptr);
    });
    Note("character chosen");
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        bool reported = false;
        OnGame([&] { reported = FrameGetChild(s_game, UI_GAME_CHILD_VIEW) != 0; });
        return reported;
    })) << game.Error()
        << auth.Error();
    OnGame([&] {
        float rect[4];
        MapGetRect(rect);
        char text[96];
        snprintf(text, sizeof(text), "map id %u, rect {%g, %g, %g, %g}", MapGetId(), rect[0], rect[1], rect[2], rect[3]);
        m_lines.push_back(text);
    });
    Note("agents reported");
    // The real game view built its heads-up display (the later windows' placeholders).
    OnGame([&] {
        const uint32_t view = FrameGetChild(s_game, UI_GAME_CHILD_VIEW);
        std::string codes;
        for (int32_t code = 0; code < (int32_t)GM_CONTROL_DIRECTLY_MAPPED_TERM; ++code)
            if (view && FrameGetChild(view, code))
                codes += (codes.empty() ? "" : ",") + std::to_string(code);
        m_lines.push_back("game view children: " + codes);
    });
    // In the world, a return goes to the game server (message 177), which then closes with
    // reason 9.
    OnGame([] { FrameBroadcastMessage(UI_MSG_TRAVEL_RETURN, nullptr, nullptr); });
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        for (const std::string& line : m_lines)
            if (line.rfind("ui 0x1000010e", 0) == 0)
                return true;
        return false;
    })) << game.Error();
    // The lost connection's text (the screens' stand-in creator records it).
    OnGame([&] {
        for (unsigned i = 0; i < UiErrorShownCount(); ++i)
            m_lines.push_back("error text: child " + std::to_string(UiErrorShownGet(i)->childCode) + ", kind " +
                              std::to_string(UiErrorShownGet(i)->kind) + ", code " +
                              std::to_string(UiErrorShownGet(i)->error));
    });
    Note("connection lost");
    for (unsigned i = 0; i < UiErrorShownCount(); ++i)
        if (UiErrorShownGet(i)->childCode == 17)
            m_lines.push_back("child 17 reads: " + Decode(UiErrorShownGet(i)->shown));
    const std::vector<PeerMsg> returns = GamePeer::Of(game.Received(), 177);
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(returns[0].fields[0].w[0], 1u) << "from a travel message";
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    ExpectSourceFile("Tests/Game/Ui/Game/EndToEnd/UiGameEndToEnd.txt", text);
}

// The peer program's servers, the account server and the game side's world, with the
// stand-in login library left to itself: the password logs in, play names the game
// server, the map request goes there, and the game side's join and map load of the
// played character's map bring the map's loading (its file from the archive).
TEST_F(UiGameEndToEndTest, TheServedAccountPlaysACharacterIntoItsMapsLoading) {
    CMsgPeer probe;
    ASSERT_TRUE(probe.Start(AuthPeer::Config(kAuthOctet))) << probe.Error();
    const uint16_t port = probe.Port();
    probe.Stop();
    ExeAddr gameAddress = Addr(0x7F000000u | kGameOctet, port);
    AuthPeer::AccountServer server;
    server.gameAddress.assign(24, 0);
    GcAddrStore(server.gameAddress.data(), &gameAddress);
    AuthPeer::ServedAccount account;
    account.name = u"mira@tolhaven.example";
    account.password = u"secret";
    account.territory = kTerritory;
    account.key.assign(kKey, kKey + 16);
    constexpr uint32_t kMap = 7;
    account.characters.push_back({u"Own", PeerBytes(kCharacter, kCharacter + 16), PeerBytes(8, 0), kMap});
    server.accounts = {account};
    GamePeer::WorldRules rules;
    rules.mapFile = [](uint32_t mapId) { return mapId == kMap ? kMapFile : 0u; };

    CMsgPeer auth, game;
    MsgPeerConfig authConfig = AuthPeer::Config(kAuthOctet);
    authConfig.port = port;
    authConfig.answer = AuthPeer::AccountServerAnswer(&server);
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();
    MsgPeerConfig gameConfig = GamePeer::Config(kGameOctet, port);
    gameConfig.answer = GamePeer::WorldAnswer(&server, rules);
    ASSERT_TRUE(game.Start(gameConfig)) << game.Error();

    const std::string hosts = "127.0.0." + std::to_string(kAuthOctet) + " " + AuthName(true) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    Start(port);
    CreateGameFrame();
    OnGame([] { GcPortalLogin(u"mira@tolhaven.example", u"secret", u"Own"); });
    ASSERT_TRUE(PumpUntil([] {
        GcFlushTick(0);
        return !PostsOf(14).empty();
    })) << auth.Error();
    ASSERT_EQ(Le32(PostsOf(14)[0].bytes, 0), 0u) << "the login succeeded";

    // The select screen plays the character, then hands it to the Game frame.
    OnGame([] { GcPlayCharacter(u"Own"); });
    ASSERT_TRUE(PumpUntil([] {
        GcFlushTick(0);
        return !PostsOf(35).empty();
    })) << auth.Error();
    ASSERT_EQ(Le32(PostsOf(35)[0].bytes, 0), 0u) << "the play succeeded";
    OnGame([&] {
        UiChPlayRecord selected = {};
        memcpy(selected.characterId, kCharacter, 16);
        memcpy(selected.name, u"Own", 6);
        selected.statusOverride = 1;
        FrameNotifyParent(FrameGetChild(s_game, UI_GAME_CHILD_PREGAME_SCREEN), 12, &selected, nullptr);
    });
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        for (const std::string& line : m_lines)
            if (line.rfind("ui 0x10000096", 0) == 0)
                return true;
        return false;
    })) << game.Error()
        << auth.Error();
    // The map the join named loads from the file the rules gave.
    uint32_t mapId = 0;
    EXPECT_TRUE(PumpUntil([&] {
        OnGame([&] {
            GcFlushTick(0);
            mapId = MapGetId();
        });
        return mapId == kMap;
    })) << "map id "
        << mapId;
    ASSERT_FALSE(GamePeer::Of(game.Received(), 10).empty()) << "the system report opened the session";
    const PeerBytes key(kKey, kKey + 16), character(kCharacter, kCharacter + 16);
    EXPECT_EQ(GamePeer::CheckLogin(game.Header(), key, character), "") << "the login's key and the played character";
    EXPECT_TRUE(server.played.empty()) << "the game side sent the played character into its map";
}

} // namespace UiGameEndToEndTestLocal
