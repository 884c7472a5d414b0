// The party client and the chat lines end to end over loopback: after the mission
// client's join the game peer forms a party of three players with a hero and a
// henchman (465 ... 466, 433), invites and withdraws, answers the player's enter
// request with 440 and later 441, and asks for one of the player's two chat lines back
// with 261; the authentication peer delivers a whisper while the map loads and a
// notice 2, and records the forwarded line (its message 17). The UI messages, the game
// peer's record of 151 and 99 and the authentication peer's record of 17 equal the
// golden text beside this file (QV_UPDATE_GOLDEN=1 writes it; a person reads it before
// it is committed).
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Frame/Frame.h"
#include "Game/Chat/Chat.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Party/Cli/PartyCliLocal.h"
#include "Game/Pref/Pref.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Support/GoldenFile.h"

#include <cstring>
#include <sstream>

namespace PartyCliLoopbackTestLocal {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

const uint8_t kPartyLoopKey[16] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                                   0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
// The same id goes into the stored login and to the mission client, so that both name one
// character.
const uint8_t kPartyLoopCharacter[16] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                         0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
constexpr uint8_t kPartyLoopAuthOctet = 82, kPartyLoopGameOctet = 92;

// The listener is a plain function without a pointer to the test, so it reaches the running test's
// lists through these. They are set in SetUp and null outside a test.
std::vector<std::string>* s_partyLoopLines;
// Chat lines apart: the authentication peer's posts race the game connection's messages.
std::vector<std::string>* s_partyLoopChat;

std::string PartyLoopHex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof(text), "0x%x", v);
    return text;
}

// A coded text as its words: a person reads the string ids and the arguments.
std::string PartyLoopCoded(const char16_t* text) {
    // A null text must differ from an empty one, which gives an empty string.
    if (!text)
        return "none";
    std::string out;
    for (; *text; ++text) {
        if (!out.empty())
            out += ' ';
        // A space is shown as 0x20 and not quoted, since spaces separate the words here. The units
        // 0x107 and A, for example, become 0x107 'A'.
        if (*text >= 0x20 && *text < 0x7F && *text != ' ')
            out += "'" + std::string(1, (char)*text) + "'";
        else
            out += PartyLoopHex(*text);
    }
    return out;
}

// Turns a subscribed UI message into one recorded line. The frame's own messages, below
// FRAME_MSG_EX, and whatever arrives while no test has its lists set go to the default procedure.
int32_t PartyLoopListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_partyLoopLines)
        return FrameDefProc(hdr, msg, result);
    std::ostringstream line;
    line << "ui " << PartyLoopHex(hdr->msgId);
    // The payload is read only in the cases that know its layout; other ids are recorded by number
    // alone.
    const uint32_t* w = (const uint32_t*)msg;
    switch (hdr->msgId) {
        // The payload holds a pointer for the answer, and 1 accepts the load. The script needs the
        // world to load, so this case does more than record.
        case UI_MSG_MISSION_MAP_LOAD:
            *((MissionCliMapLoad*)msg)->accept = 1;
            break;
        case UI_MSG_PARTY_OWN:
        case UI_MSG_PARTY_INVITATION_GONE:
            line << " {" << w[0] << ", " << w[1] << "}";
            break;
        case UI_MSG_PARTY_INVITED_1:
        case UI_MSG_PARTY_INVITED_2:
        case UI_MSG_PARTY_QUEUED:
        case UI_MSG_PARTY_LOCK:
            line << " {" << w[0] << "}";
            break;
        case UI_MSG_CHAT_LINE: {
            // Mirrors the start of the chat payload, the channel and then the text pointer; it has
            // to follow that layout.
            const struct {
                uint32_t commType;
                const char16_t* text;
            }* chat = (decltype(chat))msg;
            line << " {channel " << chat->commType << ": " << PartyLoopCoded(chat->text) << "}";
            break;
        }
        default:
            break;
    }
    (hdr->msgId == UI_MSG_CHAT_LINE ? s_partyLoopChat : s_partyLoopLines)->push_back(line.str());
    return 1;
}

// Puts a newline before each line, so that the list starts on a line of its own behind a failure
// message.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += "\n" + line;
    return out;
}

// Compares the beginning only, so a caller can wait for a message id and its first word and leave
// the rest open.
bool Has(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

class PartyCliLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kPartyLoopKey, kPartyLoopCharacter);
        // The authentication peer's message 9 below carries 501, the number that follows this one.
        // The two have to be changed together.
        GcTransSetCounter(500);
        GrTestReset();
        s_partyLoopLines = &m_lines;
        s_partyLoopChat = &m_chat;
        // The preferences may already be up from an earlier test in the same process.
        if (!PrefIsInitialized())
            PrefInitialize();
        CommCliResetSent();
    }
    void TearDown() override {
        // Cleared first, so that messages raised during the shutdown go to the default procedure
        // and not into the lists.
        s_partyLoopLines = nullptr;
        s_partyLoopChat = nullptr;
        // There is no context if the test failed before StartClient had started the client.
        if (m_context) {
            // Takes down what StartClient set up in the reverse order: chat, mission events,
            // frames. It runs on the game context and so has to come before Stop.
            OnGame([] {
                ChatStop();
                MissionCliUnregisterEvents();
                FrameShutdown();
            });
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        }
        Stop();
        CommCliResetSent();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
    }
    // Brings the client up against the peers, which must be listening by now. The work on frames,
    // mission and chat is done on the game context.
    void StartClient(uint16_t port) {
        // Maps the authentication server's name to the peer's loopback address. It has to be in
        // place before Start, which makes the client connect.
        const std::string hosts = "127.0.0." + std::to_string(kPartyLoopAuthOctet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        Start(port);
        HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0); // outside contexts
        ASSERT_TRUE(device);
        OnGame([&] {
            FrameInit(device);
            const uint32_t listener = FrameCreate(0, 0, 0, PartyLoopListener, nullptr, nullptr);
            // Only subscribed ids reach the listener, so this list decides what the golden text
            // can contain; a new id here may add lines to it.
            for (uint32_t id : std::initializer_list<uint32_t>{UI_MSG_MISSION_MAP_LOAD, UI_MSG_MISSION_CONNECT, UI_MSG_MISSION_CLOSED, UI_MSG_PARTY_OWN, UI_MSG_PARTY_LEADER, UI_MSG_PARTY_INVITED_1,
                                UI_MSG_PARTY_INVITED_2, UI_MSG_PARTY_INVITATION_GONE, UI_MSG_PARTY_QUEUED,
                                UI_MSG_PARTY_LOCK, UI_MSG_PARTY_OFFERS, UI_MSG_PARTY_HENCHMAN_ADDED,
                                UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_PLAYER_ADDED, UI_MSG_CHAT_LINE})
                FrameSubscribe(listener, id);
            // Character and name are set before the mission client begins to take events, so they
            // are there when the join needs them.
            MissionCliSetCharacterId(kPartyLoopCharacter);
            MissionCliSetCharacterName(u"Own");
            MissionCliRegisterEvents();
            PrefSetValue(PREF_VALUE_LANGUAGE, 3); // the join reports them: the peer waits for it
            PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 2);
            ChatStart(); // the chat log exists while the world loads: whispers wait
        });
    }
    // Finds the first mission of type 2 in the client data instead of fixing an id. MISSIONS means
    // that there is none, and the test stops on it.
    static uint32_t InstanceMission() {
        for (uint32_t m = 0; m < MISSIONS; ++m)
            if (ConstMissionGetClientData(m)->type == 2)
                return m;
        return MISSIONS;
    }
    // Writes the fields of a message a peer received: text in quotes, other fields as their first
    // word. An empty text therefore prints as a number, and the narrowing to char suits plain
    // ASCII texts only.
    static std::string Fields(const PeerMsg& m) {
        std::string out;
        for (const PeerField& f : m.fields) {
            out += ' ';
            if (!f.text.empty())
                out += '"' + std::string(f.text.begin(), f.text.end()) + '"';
            else
                out += std::to_string(f.w[0]);
        }
        return out;
    }

    std::vector<std::string> m_lines, m_chat;
};

TEST_F(PartyCliLoopbackTest, APartyFormsQueuesAndChats) {
    const uint32_t mission = InstanceMission();
    ASSERT_NE(mission, MISSIONS);
    CMsgPeer auth;
    MsgPeerConfig authConfig = AuthPeer::Config(kPartyLoopAuthOctet);
    // This first start only finds a free port. The game peer's address has to be written into the
    // authentication script before that script runs, so the peer is stopped and started again
    // below on the same port.
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();
    const uint16_t port = auth.Port();
    auth.Stop();
    authConfig.port = port;
    ExeAddr gameAddress = Addr(0x7F000000u | kPartyLoopGameOctet, port);
    PeerBytes gameAddressBytes(24);
    GcAddrStore(gameAddressBytes.data(), &gameAddress);
    // Message 9 answers the client's map request: it repeats the request's number 501 and the
    // mission, and it carries the address at which the client finds the game peer.
    authConfig.script = {
        MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(5, 6)), MsgPeerStep::Expect(5),
        AuthPeer::Send(Msg(9, {U32(501), U32(0x5E5E), U32(mission), AuthPeer::Blob(gameAddressBytes), U32(0x77)})),
        // While the map loads: a whisper and a notice 2.
        AuthPeer::Send(Msg(12, {U32(1), Text(u"Wren"), Text(u"see you inside")})),
        AuthPeer::Send(Msg(13, {U32(2), U32(4), Text(u"Wren"), Text(u"")})),
        MsgPeerStep::Expect(100)};
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();

    PeerBytes serverTime(8, 0);
    CMsgPeer game;
    MsgPeerConfig gameConfig = GamePeer::Config(kPartyLoopGameOctet, port);
    // The numbers in Expect are running totals of messages received, not message ids: 1 after the
    // system report, 2 after the language report, 3 after the enter request, 5 after the two chat
    // lines. One more message from the client would release the later sends too early. The closing
    // 100 lies far beyond these totals, so the script waits there instead of ending.
    gameConfig.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(365, {U32(0)})),
        GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)})),
        GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0), U32(4242),
                                 PeerField{}, U32(0), U32(64), U32(1), Text(u"Own"), AuthPeer::Blob(serverTime)})),
        MsgPeerStep::Expect(2), // the language report
        // The own party 10: players 5 (this client), 6 and 7, player 6's hero, a henchman.
        GamePeer::Send(Msg(465, {U32(10)})),
        GamePeer::Send(Msg(458, {U32(10), U32(5), U32(1)})),
        GamePeer::Send(Msg(458, {U32(10), U32(6), U32(0)})),
        GamePeer::Send(Msg(458, {U32(10), U32(7), U32(0)})),
        GamePeer::Send(Msg(449, {U32(10), U32(6), U32(601), U32(1), U32(2)})),
        GamePeer::Send(Msg(446, {U32(10), U32(700), Text(u"Hench"), U32(0), U32(0)})),
        GamePeer::Send(Msg(466, {U32(10)})),
        GamePeer::Send(Msg(433, {U32(10), U32(1)})),
        // Party 20 of player 8, invited and withdrawn; party 21 invites us and gives up.
        GamePeer::Send(Msg(465, {U32(20)})),
        GamePeer::Send(Msg(458, {U32(20), U32(8), U32(0)})),
        GamePeer::Send(Msg(466, {U32(20)})),
        GamePeer::Send(Msg(465, {U32(21)})),
        GamePeer::Send(Msg(458, {U32(21), U32(9), U32(0)})),
        GamePeer::Send(Msg(466, {U32(21)})),
        GamePeer::Send(Msg(451, {U32(20)})),
        GamePeer::Send(Msg(452, {U32(21)})),
        GamePeer::Send(Msg(456, {U32(20)})),
        GamePeer::Send(Msg(455, {U32(21)})),
        MsgPeerStep::Expect(3), // the enter request
        GamePeer::Send(Msg(440, {})),
        MsgPeerStep::Expect(5), // two chat lines
        GamePeer::Send(Msg(261, {U32(1)})),
        GamePeer::Send(Msg(441, {})),
        MsgPeerStep::Expect(100),
    };
    ASSERT_TRUE(game.Start(gameConfig)) << game.Error();

    StartClient(port);
    // The map request goes through the authentication connection, so the login has to be finished
    // first.
    ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << auth.Error();
    OnGame([&] { MissionCliRequestMap(1, mission, -3, 0, -1); });
    // Each round also flushes the game connection, so that what the client has queued reaches the
    // peer, whose script waits for it. Both run until the wanted line is recorded or the pump
    // gives up.
    const auto pumpUntilLine = [&](const std::string& start) {
        return PumpUntil([&] {
            OnGame([] { GcFlushTick(0); });
            return Has(m_lines, start);
        });
    };
    // The party is formed: the world has started, the chat log is ready.
    ASSERT_TRUE(pumpUntilLine("ui 0x1000012f {21")) << "game: " << game.Error() << "; auth: " << auth.Error() << "; game got " << game.Received().size() << Joined(m_lines);
    // The end of party 21's invitation is the last thing the game peer sends before it waits for
    // the enter request, so the lines above this marker are the complete forming of the parties.
    // The marker goes in before the log is made ready, which puts the lines held back until then
    // below it.
    m_lines.push_back("-- the world is ready");
    m_chat.push_back("-- the world is ready");
    OnGame([] { ChatLogSetReady(1); });
    m_lines.push_back("-- enter");
    // Message 433 made this client the leader of party 10, which the request needs. It is the
    // third message the game peer receives and brings 440; the {1} awaited next follows from that.
    OnGame([] { PartyCliRequestEnter(); });
    ASSERT_TRUE(pumpUntilLine("ui 0x10000116 {1}")) << game.Error();
    m_lines.push_back("-- two chat lines");
    // Both lines go out in one call. They raise the peer's total from 3 to 5, which releases 261
    // and then 441, and the awaited message comes again with {0}.
    OnGame([] {
        CommCliSendChat(u"first line", 0);
        CommCliSendChat(u"second line", 700);
    });
    ASSERT_TRUE(pumpUntilLine("ui 0x10000116 {0}")) << game.Error();
    // The forwarded line travels on the other connection, so the arrival of 441 says nothing about
    // it and it needs a wait of its own.
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        return !GamePeer::Of(auth.Received(), 17).empty();
    })) << auth.Error();

    std::ostringstream text;
    for (const std::string& line : m_lines)
        text << line << "\n";
    text << "chat lines:\n";
    for (const std::string& line : m_chat)
        text << line << "\n";
    // The party state belongs to the game context and is read there.
    OnGame([&] {
        text << "own party " << PartyCliGetPlayerPartyId() << ":";
        // Party 0 means the own party. The entry's kind picks its letter, so a kind of 0 with id 5
        // prints as P5; the letters must stay in the order of the kinds. The loop ends at the
        // first index without an entry.
        for (uint32_t i = 0; const PartyEntry* e = PartyCliGetEntry(0, i); ++i)
            text << " " << "PHNM"[e->kind] << e->id;
        text << "; flags " << PartyLoopHex(PartyCliGetFlags()) << ", lock " << PartyCliGetLockCount() << "\n";
    });
    // Keeps the golden text to 99 and the range 151 to 177; the reports sent during the join are
    // left out.
    for (const PeerMsg& m : game.Received())
        if (m.id == 99 || (m.id >= 151 && m.id <= 177))
            text << "game peer got " << m.id << ":" << Fields(m) << "\n";
    for (const PeerMsg& m : GamePeer::Of(auth.Received(), 17))
        text << "auth peer got 17:" << Fields(m) << "\n";
    ExpectSourceFile("Tests/Game/Party/PartyCliLoopback.txt", text.str());
}

} // namespace PartyCliLoopbackTestLocal
