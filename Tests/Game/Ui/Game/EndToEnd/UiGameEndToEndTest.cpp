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
#include "Tests/Game/Ui/Game/EndToEnd/UiGameLoopback.h"

#include "Engine/Map/Map.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/UiError.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"

namespace UiGameEndToEndTestLocal {

using namespace UiGameLoopback;
using UiGameEndToEndTest = UiGameLoopbackTest;

TEST_F(UiGameEndToEndTest, FromTheCharacterListIntoTheWorldAndBack) {
    CMsgPeer auth, game;
    const uint16_t port = StartPeers(&auth, &game,
                                     {
                                         GamePeer::Send(Msg(170, {})),
                                         // The return the test asks for once the game view
                                         // is up: the close cannot overtake the view.
                                         MsgPeerStep::ExpectId(177),
                                         GamePeer::Send(Msg(11, {U32(9)})), // the reason for closing
                                         MsgPeerStep::Close(),
                                     });
    ASSERT_FALSE(HasFailure());
    Start(port);
    CreateGameFrame();
    Note("created");
    ASSERT_NO_FATAL_FAILURE(LogIn()) << auth.Error();
    ChooseCharacter();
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
    ChooseCharacter();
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
