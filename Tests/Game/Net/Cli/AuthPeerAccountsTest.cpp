// The authentication peer's server of accounts, which the peer program serves to players:
// its answers decoded with the server-to-client rows, for a login with the right and a
// wrong password (the stand-in login library's tokens), the characters' requests and
// the server's name rules.
#include "Platform/LoginClient/PortalToken.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace AuthPeerAccountsTestLocal {

using AuthPeer::AccountServer;
using AuthPeer::Msg;
using AuthPeer::Text;
using AuthPeer::U32;

const PeerDesc* ServerRow(uint32_t id, void*) {
    return AuthPeer::ServerRow(id);
}

const PeerDesc* GameServerRow(uint32_t id, void*) {
    return GamePeer::ServerRow(id);
}

PeerField Bytes16(const uint8_t bytes[16]) {
    PeerField f;
    f.bytes.assign(bytes, bytes + 16);
    return f;
}

class AuthPeerAccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AuthPeer::ServedAccount account;
        account.name = u"demo@tolhaven.example";
        account.password = u"demo";
        account.key = PeerBytes(16, 7);
        account.characters.push_back({u"Aldric Vane", PeerBytes(16, 1), PeerBytes{1, 2, 3}, 1});
        account.characters.push_back({u"Mira Tolhaven", PeerBytes(16, 2), PeerBytes{4, 5}, 7});
        account.extraSlots = 2;
        m_server.accounts = {account};
        m_server.gameAddress = PeerBytes(24, 9);
        m_answer = AuthPeer::AccountServerAnswer(&m_server);
        GamePeer::WorldRules rules;
        rules.summary = [](uint32_t appearance, uint32_t mapId) {
            return PeerBytes{(uint8_t)appearance, (uint8_t)mapId};
        };
        rules.mapFile = [](uint32_t mapId) { return 1000 + mapId; };
        rules.startingMap = 3;
        m_game = GamePeer::WorldAnswer(&m_server, rules);
    }
    // The answer to a message, decoded: "id field field ..." a line each.
    std::vector<PeerMsg> Ask(const PeerMsg& msg) { return Decoded(m_answer(msg), ServerRow); }
    std::vector<PeerMsg> AskGame(const PeerMsg& msg) { return Decoded(m_game(msg), GameServerRow); }
    static std::vector<PeerMsg> Decoded(const std::vector<PeerBytes>& answers, PeerFindProc rows) {
        std::vector<PeerMsg> out;
        for (const PeerBytes& wire : answers) {
            size_t used = 0;
            PeerMsg decoded;
            std::string why;
            EXPECT_EQ(PeerDecode(rows, nullptr, false, wire.data(), wire.size(), &used, &decoded, &why), PEER_DECODE_OK)
                << why;
            EXPECT_EQ(used, wire.size());
            out.push_back(decoded);
        }
        return out;
    }
    std::vector<PeerMsg> Login(const char16_t* account, const char16_t* password, uint32_t trans = 5,
                               const char16_t* character = u"") {
        uint8_t user[16], token[16];
        PortalToken::UserId(account, user);
        PortalToken::Make(account, password, token);
        return Ask(Msg(56, {U32(trans), Bytes16(user), Bytes16(token), Text(character)}));
    }
    static std::vector<uint32_t> Ids(const std::vector<PeerMsg>& messages) {
        std::vector<uint32_t> ids;
        for (const PeerMsg& m : messages)
            ids.push_back(m.id);
        return ids;
    }

    AccountServer m_server;
    std::function<std::vector<PeerBytes>(const PeerMsg&)> m_answer, m_game;
};

TEST_F(AuthPeerAccountsTest, TheRightPasswordGetsTheAccountAndItsCharactersAndAWrongOneTheRefusal) {
    const std::vector<PeerMsg> refused = Login(u"demo@tolhaven.example", u"Demo");
    ASSERT_EQ(Ids(refused), std::vector<uint32_t>{3});
    EXPECT_EQ(refused[0].fields[0].w[0], 5u);
    EXPECT_EQ(refused[0].fields[1].w[0], AccountServer::kWrongPassword);
    EXPECT_EQ(Ids(Login(u"nobody@tolhaven.example", u"demo")), std::vector<uint32_t>{3}) << "an unknown account";

    // The account name is compared without case, as the library folds it.
    const std::vector<PeerMsg> replies = Login(u"Demo@Tolhaven.example", u"demo", 6);
    ASSERT_EQ(Ids(replies), (std::vector<uint32_t>{17, 20, 22, 7, 7, 27}));
    for (const PeerMsg& m : replies)
        EXPECT_EQ(m.fields[0].w[0], 6u) << "every reply names the login's transaction";
    EXPECT_EQ(replies[0].fields[5].bytes, PeerBytes(16, 7)) << "the game-server key";
    // Two characters fill the two slots every account has: the unlocked slots leave room
    // for the select screen to create another.
    EXPECT_EQ(replies[0].fields[8].w[0], 4u) << "the unlock table's size";
    EXPECT_EQ(replies[0].fields[9].bytes, (PeerBytes{1, 0, 2, 0})) << "the character slots' unlock";
    EXPECT_EQ(replies[3].fields[3].text, u"Aldric Vane");
    EXPECT_EQ(replies[3].fields[5].bytes, (PeerBytes{1, 2, 3})) << "the character's summary";
    EXPECT_EQ(replies[4].fields[3].text, u"Mira Tolhaven");
    EXPECT_EQ(replies[5].fields[3].w[0], 0u) << "the login ends without an error";
}

TEST_F(AuthPeerAccountsTest, TheCharactersRequestsFollowTheServersRules) {
    // Before a login nothing is the account's.
    EXPECT_EQ(Ask(Msg(7, {U32(1), Text(u"Aldric Vane")}))[0].fields[1].w[0], AccountServer::kNoCharacter);
    Login(u"demo@tolhaven.example", u"demo");

    struct Rename {
        const char16_t* from;
        const char16_t* to;
        uint32_t error;
    };
    const Rename renames[] = {
        {u"Aldric Vane", u"Al", AccountServer::kNameInvalid},           // too short
        {u"Aldric Vane", u"aldric Vane", AccountServer::kNameInvalid},  // no capital
        {u"Aldric Vane", u"Aldric  Vane", AccountServer::kNameInvalid}, // two spaces
        {u"Aldric Vane", u"Al Dric Vane", AccountServer::kNameInvalid}, // three words
        {u"Aldric Vane", u"Aldric V4ne", AccountServer::kNameInvalid},  // a digit
        {u"Aldric Vane", u"Mira Tolhaven", AccountServer::kNameTaken},
        {u"Nobody", u"Somebody", AccountServer::kNoCharacter},
        {u"Aldric Vane", u"Aldric Stone", 0},
    };
    for (const Rename& r : renames) {
        const std::vector<PeerMsg> end = Ask(Msg(42, {U32(2), Text(r.from), Text(r.to)}));
        ASSERT_EQ(Ids(end), std::vector<uint32_t>{3});
        EXPECT_EQ(end[0].fields[1].w[0], r.error) << "rename " << &r - renames;
    }
    EXPECT_EQ(m_server.accounts[0].characters[0].name, u"Aldric Stone");

    // Play names the character's id (17) and sends the client to the game server (8).
    const std::vector<PeerMsg> play = Ask(Msg(10, {U32(3), Text(u"Mira Tolhaven")}));
    ASSERT_EQ(Ids(play), (std::vector<uint32_t>{17, 8}));
    EXPECT_EQ(play[0].fields[6].bytes, PeerBytes(16, 2));
    EXPECT_EQ(play[1].fields[1].w[0], 0u);
    EXPECT_EQ(play[1].fields[2].bytes, PeerBytes(24, 9));
    EXPECT_EQ(m_server.played, u"Mira Tolhaven");
    // The map request answers with the game server too, its game type and map echoed.
    const std::vector<PeerMsg> map = Ask(Msg(41, {U32(4), U32(2), U32(7), U32(0), U32(0), U32(0)}));
    ASSERT_EQ(Ids(map), std::vector<uint32_t>{9});
    EXPECT_EQ(map[0].fields[1].w[0], 2u);
    EXPECT_EQ(map[0].fields[2].w[0], 7u);
    EXPECT_EQ(map[0].fields[3].bytes, PeerBytes(24, 9));

    const std::vector<PeerMsg> deleted = Ask(Msg(7, {U32(5), Text(u"Aldric Stone")}));
    EXPECT_EQ(deleted[0].fields[1].w[0], 0u);
    ASSERT_EQ(m_server.accounts[0].characters.size(), 1u);
    // A request the server has no rule for still ends, so that no client waits forever.
    const std::vector<PeerMsg> other = Ask(Msg(45, {U32(6)}));
    ASSERT_EQ(Ids(other), std::vector<uint32_t>{3});
    EXPECT_EQ(other[0].fields[0].w[0], 6u);
}

// The message of the day travels as the filter list, only when the client's copy differs.
TEST_F(AuthPeerAccountsTest, TheMessageOfTheDayGoesOutWhenTheClientsCopyDiffers) {
    m_server.motd = {0xFF, 0xFE, 'H', 0, 'i', 0};
    const std::vector<PeerMsg> chunks = Ask(Msg(35, {U32(0)}));
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(chunks.back().id, 23u);
    EXPECT_TRUE(chunks.back().fields[1].bytes.empty()) << "the empty chunk ends the list";
    EXPECT_TRUE(Ask(Msg(35, {U32(AuthPeer::Crc32(m_server.motd))})).empty());
}

// The game side: a session after a play loads the played character's map; one after a
// map request without a play is the creation's, which makes characters by the rules.
TEST_F(AuthPeerAccountsTest, TheGameSideLoadsThePlayedMapOrCreatesACharacter) {
    Login(u"demo@tolhaven.example", u"demo");
    Ask(Msg(10, {U32(2), Text(u"Mira Tolhaven")}));
    const std::vector<PeerMsg> load = AskGame(Msg(10, {}));
    ASSERT_EQ(Ids(load), (std::vector<uint32_t>{365, 408, 419}));
    EXPECT_EQ(load[1].fields[1].w[0], 7u) << "the character's map";
    EXPECT_EQ(load[2].fields[6].w[0], 1007u) << "the map's file";
    EXPECT_EQ(load[2].fields[11].text, u"Mira Tolhaven");

    EXPECT_EQ(Ids(AskGame(Msg(10, {}))), std::vector<uint32_t>{393}) << "no play before: the creation";
    PeerField look;
    look.bytes = {0x21, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<PeerMsg> refused = AskGame(Msg(138, {Text(u"Mira Tolhaven"), look}));
    ASSERT_EQ(Ids(refused), std::vector<uint32_t>{394});
    EXPECT_EQ(refused[0].fields[0].w[0], AccountServer::kNameTaken);
    EXPECT_EQ(AskGame(Msg(138, {Text(u"x"), look}))[0].fields[0].w[0], AccountServer::kNameInvalid);

    const std::vector<PeerMsg> created = AskGame(Msg(138, {Text(u"Tamsin Reed"), look}));
    ASSERT_EQ(Ids(created), std::vector<uint32_t>{391});
    EXPECT_EQ(created[0].fields[1].text, u"Tamsin Reed");
    ASSERT_EQ(m_server.accounts[0].characters.size(), 3u);
    EXPECT_EQ(m_server.accounts[0].characters[2].summary, (PeerBytes{0x21, 3})) << "the look, on the starting map";
    EXPECT_EQ(created[0].fields[0].bytes, m_server.accounts[0].characters[2].id);
    // The new character plays like the others.
    EXPECT_EQ(Ids(Ask(Msg(10, {U32(3), Text(u"Tamsin Reed")}))), (std::vector<uint32_t>{17, 8}));
}

// The world past the loading screen: a login that names its character plays it by asking
// for its map; the game side's map load is followed by the characters (the player's own
// first, its control, the others' first steps), each later step comes with the answer to
// the first message after it is due or with the side's own pace, which steps the agents'
// clock, a move request moves the player's agent, and a chat line comes back as the
// player's. A map request for another map plays nothing.
TEST_F(AuthPeerAccountsTest, TheGameSideEntersTheWorldWalksTheOthersAndAnswersThePlayer) {
    GamePeer::WorldRules rules;
    rules.mapFile = [](uint32_t mapId) { return 1000 + mapId; };
    rules.walkStepMs = 50;
    rules.world = [](const AuthPeer::ServedCharacter& played) {
        std::vector<GamePeer::WorldCharacter> characters(2);
        characters[0].name = played.name;
        characters[0].appearance = 0x1234;
        characters[1].name = u"Tomas Reed";
        characters[1].at[0] = 100;
        characters[1].walk = {{200, 0}, {200, 300}};
        return characters;
    };
    rules.inWorld = GamePeer::WorldMovementAnswer;
    const GamePeer::WorldSide side = GamePeer::WorldServe(&m_server, rules);
    m_game = side.answer;
    const auto idle = [&] { return Decoded(side.idle(), GameServerRow); };
    EXPECT_TRUE(idle().empty()) << "no clock before the world";
    Login(u"demo@tolhaven.example", u"demo", 5, u"Mira Tolhaven");
    Ask(Msg(41, {U32(6), U32(5), U32(1), U32(0), U32(0), U32(0)})); // Aldric's map: not the login's character
    EXPECT_EQ(Ids(AskGame(Msg(10, {}))), std::vector<uint32_t>{393});
    Ask(Msg(41, {U32(7), U32(5), U32(7), U32(0), U32(0), U32(0)}));
    const std::vector<PeerMsg> world = AskGame(Msg(10, {}));
    ASSERT_EQ(Ids(world),
              (std::vector<uint32_t>{365, 408, 419, 170, 31, 88, 32, 88, 32, 34, 155, 158, 158, 161, 161, 41}));
    EXPECT_EQ(world[10].fields[1].w[0], 100u) << "the player's morale is neutral";
    EXPECT_EQ(world[12].fields[2].w[0], 100u) << "the player's health maximum";
    EXPECT_EQ(world[5].fields[2].w[0], 0x1234u) << "the player's look";
    EXPECT_EQ(world[5].fields[6].text, u"Mira Tolhaven");
    EXPECT_EQ(world[7].fields[6].text, u"Tomas Reed");
    const auto point = [](const PeerField& f) {
        float xy[2];
        memcpy(xy, f.w, 8);
        return std::vector<float>{xy[0], xy[1]};
    };
    EXPECT_EQ(point(world[8].fields[4]), (std::vector<float>{100, 0})) << "where the other stands";
    EXPECT_EQ(world[9].fields[0].w[0], 1u) << "the player controls agent 1";
    EXPECT_EQ(world[15].fields[0].w[0], 2u);
    EXPECT_EQ(point(world[15].fields[1]), (std::vector<float>{200, 0})) << "the first step";

    // A move to a point moves the player's agent there; the other's last step, due by
    // now, comes with it; nothing more after that.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    PeerField to;
    const float target[2] = {50, 60};
    memcpy(to.w, target, 8);
    const std::vector<PeerMsg> moved = AskGame(Msg(61, {to, U32(0)}));
    ASSERT_EQ(Ids(moved), (std::vector<uint32_t>{41, 41}));
    EXPECT_EQ(moved[0].fields[0].w[0], 1u);
    EXPECT_EQ(point(moved[0].fields[1]), (std::vector<float>{50, 60}));
    EXPECT_EQ(moved[1].fields[0].w[0], 2u);
    EXPECT_EQ(point(moved[1].fields[1]), (std::vector<float>{200, 300})) << "the walk's end";
    EXPECT_TRUE(AskGame(Msg(9, {U32(16)})).empty());
    // Where the client stopped its walk, the player's agent stays: a step an earlier
    // answer began is undone.
    const float stopped[2] = {48, 57};
    memcpy(to.w, stopped, 8);
    const std::vector<PeerMsg> stop = AskGame(Msg(70, {to, U32(0)}));
    ASSERT_EQ(Ids(stop), std::vector<uint32_t>{41});
    EXPECT_EQ(stop[0].fields[0].w[0], 1u);
    EXPECT_EQ(point(stop[0].fields[1]), (std::vector<float>{48, 57}));

    // The side's own pace steps the agents' clock (30) by the time since its last step;
    // without the steps a client's clock stands still and its character never walks.
    // Two steps' time after its last the other stands at its end, facing along its
    // last leg (44, 37).
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const std::vector<PeerMsg> paced = idle();
    ASSERT_EQ(Ids(paced), (std::vector<uint32_t>{30, 44, 37}));
    EXPECT_GE(paced[0].fields[0].w[0], 120u);
    EXPECT_EQ(paced[1].fields[0].w[0], 2u);
    EXPECT_EQ(point(paced[1].fields[1]), (std::vector<float>{200, 300}));
    EXPECT_EQ(point(paced[2].fields[1]), (std::vector<float>{0, 1}));

    // A chat line comes back as the server sends everyone's: the coded line, then the
    // player who said it; the channel's designator the client put first is not part of
    // the words.
    const std::vector<PeerMsg> chat = AskGame(Msg(99, {U32(0), Text(u"!Hello, valley")}));
    ASSERT_EQ(Ids(chat), (std::vector<uint32_t>{92, 93}));
    EXPECT_NE(chat[0].fields[0].text.find(u"Hello, valley"), std::u16string::npos);
    EXPECT_EQ(chat[0].fields[0].text.find(u"!Hello"), std::u16string::npos);
    EXPECT_EQ(chat[1].fields[0].w[0], 1u) << "the player";
}

TEST_F(AuthPeerAccountsTest, TheFriendListComesWithTheLoginAndItsRequestsAreAnsweredAndRecorded) {
    AuthPeer::ServedAccount& account = m_server.accounts[0];
    account.friends.push_back({u"Ada", u"Ada Char", PeerBytes(16, 0x11), 1, 1});
    account.friends.push_back({u"Cole", u"Cole", PeerBytes(16, 0x12), 2, 0});
    account.refusedFriends = {u"Nobody"};
    const std::vector<PeerMsg> replies = Login(u"demo@tolhaven.example", u"demo", 6);
    ASSERT_EQ(Ids(replies), (std::vector<uint32_t>{17, 20, 22, 7, 7, 10, 10, 27, 11, 11}));
    EXPECT_EQ(replies[5].fields[0].w[0], 6u) << "a reply of the login";
    EXPECT_EQ(replies[5].fields[1].w[0], 1u);
    EXPECT_EQ(replies[5].fields[2].bytes, PeerBytes(16, 0x11));
    EXPECT_EQ(replies[5].fields[3].text, u"Ada");
    EXPECT_EQ(replies[6].fields[1].w[0], 2u) << "the ignored entry";
    EXPECT_EQ(replies[8].fields[0].w[0], 1u) << "Ada's status";
    EXPECT_EQ(replies[8].fields[3].text, u"Ada Char");

    // An add ends well and reports the new entry with its GUID; a refused name ends with
    // the refusal; moves, renames and the own status follow.
    const std::vector<PeerMsg> added = Ask(Msg(26, {U32(30), U32(1), Text(u"Bran"), Text(u"Bran")}));
    ASSERT_EQ(Ids(added), (std::vector<uint32_t>{3, 11}));
    EXPECT_EQ(added[0].fields[1].w[0], 0u);
    EXPECT_EQ(added[1].fields[2].text, u"Bran");
    const PeerBytes bran = added[1].fields[1].bytes;
    const std::vector<PeerMsg> refused = Ask(Msg(26, {U32(31), U32(1), Text(u"Nobody"), Text(u"Nobody")}));
    ASSERT_EQ(Ids(refused), std::vector<uint32_t>{3});
    EXPECT_EQ(refused[0].fields[1].w[0], AccountServer::kFriendRefused);
    PeerField guid;
    guid.bytes = PeerBytes(16, 0x12);
    EXPECT_EQ(Ask(Msg(12, {U32(32), U32(1), guid}))[0].fields[1].w[0], 0u) << "Cole becomes a friend";
    guid.bytes = bran;
    EXPECT_EQ(Ask(Msg(27, {U32(33), guid, Text(u"Bran Oak")}))[0].fields[1].w[0], 0u);
    guid.bytes = PeerBytes(16, 0x11);
    EXPECT_EQ(Ask(Msg(12, {U32(34), U32(0), guid}))[0].fields[1].w[0], 0u) << "Ada removed";
    EXPECT_TRUE(Ask(Msg(14, {U32(2)})).empty());
    guid.bytes = PeerBytes(16, 0x77);
    EXPECT_EQ(Ask(Msg(12, {U32(35), U32(0), guid}))[0].fields[1].w[0], AccountServer::kNoCharacter);

    EXPECT_EQ(m_server.friendRequests,
              (std::vector<std::string>{"add 1 Bran", "add 1 Nobody", "move 1 Cole", "rename Bran -> Bran Oak",
                                        "move 0 Ada", "status 2", "move 0 ?"}));
    ASSERT_EQ(account.friends.size(), 2u);
    EXPECT_EQ(account.friends[0].friendName, u"Cole");
    EXPECT_EQ(account.friends[0].category, 1u);
    EXPECT_EQ(account.friends[1].friendName, u"Bran Oak");
}

TEST(PortalToken, TheTokenDependsOnThePasswordAndNotOnTheNamesCase) {
    uint8_t a[16], b[16], c[16];
    PortalToken::Make(u"demo@tolhaven.example", u"demo", a);
    PortalToken::Make(u"DEMO@tolhaven.example", u"demo", b);
    PortalToken::Make(u"demo@tolhaven.example", u"Demo", c);
    EXPECT_EQ(PeerBytes(a, a + 16), PeerBytes(b, b + 16));
    EXPECT_NE(PeerBytes(a, a + 16), PeerBytes(c, c + 16));
}

} // namespace AuthPeerAccountsTestLocal
