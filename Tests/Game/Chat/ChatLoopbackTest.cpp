// Friends, whispers, the completion set and a chat dump end to end over loopback: while
// the world request is pending the authentication peer sends the friend list (three
// friends and an ignored player), their status and a map report, then a whisper from
// a friend holding a word of the user's "ChatFilter.ini"; the game peer forms a party
// of three with one flagged member. The test makes the root frame's calls (ChatStart,
// ChatLogAddLine for every chat line, ChatLogSetReady, ChatEditEnableNames). The
// whisper line carries the censored text, the completion set the online friends and
// the flagged party member, and the session's dump, decoded with string files of a
// test archive, equals the golden text beside this file (QV_UPDATE_GOLDEN=1 writes it;
// a person reads it before it is committed).
#include "Tests/Game/Chat/ChatTestSupport.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Frame/Frame.h"
#include "Game/Chat/Chat.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Friend/Friend.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Party/Cli/PartyCliLocal.h"
#include "Game/Pref/Pref.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Tests/Support/GoldenFile.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace ChatLoopbackTestLocal {

using namespace ChatTestSupportLocal;
using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

const uint8_t kChatLoopKey[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                  0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
const uint8_t kChatLoopCharacter[16] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
                                        0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF};
constexpr uint8_t kChatLoopAuthOctet = 83, kChatLoopGameOctet = 93;
constexpr uint32_t kStringsPerFile = 256, kStringFileBase = 7000, kStringFiles = 8;

struct Recorded {
    std::vector<std::u16string> whispers; // the coded texts of channel 14
    unsigned nameSets = 0;
    bool partyFormed = false;
};
Recorded* s_recorded;

// The root frame's part: every chat line goes to the log.
int32_t ChatLoopListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_recorded)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case UI_MSG_MISSION_MAP_LOAD:
            *((MissionCliMapLoad*)msg)->accept = 1;
            break;
        case UI_MSG_CHAT_LINE: {
            const struct {
                uint32_t commType;
                const char16_t* text;
            }* chat = (decltype(chat))msg;
            ChatLogAddLine(chat->text, chat->commType);
            if (chat->commType == COMM_TYPE_WHISPER)
                s_recorded->whispers.push_back(chat->text);
            break;
        }
        case UI_MSG_CHAT_NAME_SET:
            ++s_recorded->nameSets;
            break;
        case UI_MSG_PARTY_OWN:
            s_recorded->partyFormed = true;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

PeerBytes Guid(uint8_t n) {
    return PeerBytes(16, n);
}

class ChatLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kChatLoopKey, kChatLoopCharacter);
        GcTransSetCounter(500);
        GrTestReset();
        s_recorded = &m_recorded;
        if (!PrefIsInitialized())
            PrefInitialize();
        CommCliResetSent();
        ChatFilterResetForTests();
        // The string files the dump is decoded with, in the default archive.
        m_strings.stringsPerFile = kStringsPerFile;
        for (uint32_t k = 0; k < kStringFiles; ++k)
            m_strings.fileIds.push_back(kStringFileBase + k);
        m_strings.records[2] = StringRecordPlain(u"\n");
        m_strings.records[8] = StringRecordPlain(u"%str1%");
        m_strings.records[1645] = StringRecordPlain(u"%str1% whispers: %str2%");
        for (uint32_t k = 0; k < kStringFiles; ++k) {
            uint32_t error = 0;
            HFile file = FileOpenId(m_strings.fileIds[k], FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(file) << error;
            const StringBytes bytes = m_strings.File(k);
            FileWrite(file, bytes.data(), (uint32_t)bytes.size());
            HandleClose(file);
        }
    }
    void TearDown() override {
        s_recorded = nullptr;
        if (m_context) {
            OnGame([] {
                FriendSetRequestObserver([](const FriendRequest&) {}); // the connection is going
                FriendStop();
                FriendSetRequestObserver(nullptr);
                ChatStop();
                ChatEditDisableNames();
                MissionCliUnregisterEvents();
                FrameShutdown();
            });
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        }
        Stop();
        ChatFilterResetForTests();
        CommCliResetSent();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
    }
    void StartClient(uint16_t port) {
        const std::string hosts = "127.0.0." + std::to_string(kChatLoopAuthOctet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        Start(port);
        HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0); // outside contexts
        ASSERT_TRUE(device);
        OnGame([&] {
            FrameInit(device);
            const uint32_t listener = FrameCreate(0, 0, 0, ChatLoopListener, nullptr, nullptr);
            for (uint32_t id : std::initializer_list<uint32_t>{UI_MSG_MISSION_MAP_LOAD, UI_MSG_CHAT_LINE,
                                                               UI_MSG_CHAT_NAME_SET, UI_MSG_PARTY_OWN})
                FrameSubscribe(listener, id);
            MissionCliSetCharacterId(kChatLoopCharacter);
            MissionCliSetCharacterName(u"Own");
            MissionCliRegisterEvents();
            PrefSetValue(PREF_VALUE_LANGUAGE, 3); // the join reports them: the peer waits for it
            PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 2);
            TextSetDownloadProc([](uint32_t) {}, kStringsPerFile);
            const std::vector<std::u16string> paths = m_strings.Paths();
            std::vector<const char16_t*> pointers;
            for (const std::u16string& path : paths)
                pointers.push_back(path.c_str());
            for (unsigned language = 0; language < TEXT_LANGUAGES; ++language)
                TextSetLanguageFiles(language, (unsigned)pointers.size(), pointers.data());
            FriendStart(); // the Game frame's
            CommCliClearSent();
            ChatStart(); // the root frame's: whispers wait while the world loads
        });
    }
    static uint32_t InstanceMission() {
        for (uint32_t m = 0; m < MISSIONS; ++m)
            if (ConstMissionGetClientData(m)->type == 2)
                return m;
        return MISSIONS;
    }
    static std::string Narrow(const std::u16string& text) {
        std::string out;
        for (char16_t c : text)
            out += c < 0x80 ? (char)c : '?';
        return out;
    }

    Recorded m_recorded;
    StringFileSet m_strings;
};

TEST_F(ChatLoopbackTest, FriendsWhisperFilterCompletionAndDump) {
    WriteFilterFile({u"darn=Censor,Word"});
    const uint32_t mission = InstanceMission();
    ASSERT_NE(mission, MISSIONS);
    CMsgPeer auth;
    MsgPeerConfig authConfig = AuthPeer::Config(kChatLoopAuthOctet);
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();
    const uint16_t port = auth.Port();
    auth.Stop();
    authConfig.port = port;
    ExeAddr gameAddress = Addr(0x7F000000u | kChatLoopGameOctet, port);
    PeerBytes gameAddressBytes(24);
    GcAddrStore(gameAddressBytes.data(), &gameAddress);
    authConfig.script = {
        MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(5, 6)), MsgPeerStep::Expect(5),
        // The friend list, as replies of the pending world request.
        AuthPeer::Send(Msg(10, {U32(501), U32(1), AuthPeer::Blob(Guid(1)), Text(u"Ada")})),
        AuthPeer::Send(Msg(10, {U32(501), U32(1), AuthPeer::Blob(Guid(2)), Text(u"Bram")})),
        AuthPeer::Send(Msg(10, {U32(501), U32(1), AuthPeer::Blob(Guid(3)), Text(u"Cole")})),
        AuthPeer::Send(Msg(10, {U32(501), U32(2), AuthPeer::Blob(Guid(4)), Text(u"Dusk")})),
        AuthPeer::Send(Msg(11, {U32(1), AuthPeer::Blob(Guid(1)), Text(u"Ada"), Text(u"Ada Char")})),
        AuthPeer::Send(Msg(11, {U32(2), AuthPeer::Blob(Guid(2)), Text(u"Bram"), Text(u"Bram Char")})),
        AuthPeer::Send(Msg(11, {U32(0), AuthPeer::Blob(Guid(3)), Text(u"Cole"), Text(u"Cole Char")})),
        AuthPeer::Send(Msg(11, {U32(0), AuthPeer::Blob(Guid(4)), Text(u"Dusk"), Text(u"Dusk Char")})),
        AuthPeer::Send(Msg(32, {U32(148), U32(0), U32(0), U32(0), Text(u"Ada")})),
        AuthPeer::Send(Msg(9, {U32(501), U32(0x5E5E), U32(mission), AuthPeer::Blob(gameAddressBytes), U32(0x77)})),
        // While the map loads: a whisper from a friend.
        AuthPeer::Send(Msg(12, {U32(1), Text(u"Ada Char"), Text(u"that darn map")})),
        MsgPeerStep::Expect(100)};
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();

    PeerBytes serverTime(8, 0);
    CMsgPeer game;
    MsgPeerConfig gameConfig = GamePeer::Config(kChatLoopGameOctet, port);
    gameConfig.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(365, {U32(0)})),
        GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)})),
        GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0), U32(4242),
                                 PeerField{}, U32(0), U32(64), U32(1), Text(u"Own"), AuthPeer::Blob(serverTime)})),
        MsgPeerStep::Expect(2), // the language report
        GamePeer::Send(Msg(87, {U32(6), Text(u"Gale (Wardens)")})),
        GamePeer::Send(Msg(87, {U32(7), Text(u"Hob")})),
        // The own party 10: players 5 (this client), 6 and 7; 5 and 6 flagged.
        GamePeer::Send(Msg(465, {U32(10)})),
        GamePeer::Send(Msg(458, {U32(10), U32(5), U32(1)})),
        GamePeer::Send(Msg(458, {U32(10), U32(6), U32(0)})),
        GamePeer::Send(Msg(458, {U32(10), U32(7), U32(0)})),
        GamePeer::Send(Msg(466, {U32(10)})),
        GamePeer::Send(Msg(461, {U32(10), U32(5)})),
        GamePeer::Send(Msg(461, {U32(10), U32(6)})),
        GamePeer::Send(Msg(433, {U32(10), U32(1)})),
        MsgPeerStep::Expect(100),
    };
    ASSERT_TRUE(game.Start(gameConfig)) << game.Error();

    StartClient(port);
    ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << auth.Error();
    OnGame([&] { MissionCliRequestMap(1, mission, -3, 0, -1); });
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        return m_recorded.partyFormed;
    })) << "game: " << game.Error() << "; auth: " << auth.Error();
    // The party's last flag may still be on its way.
    PumpUntil([] { return false; }, 200);
    OnGame([] {
        EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND), 3u);
        EXPECT_TRUE(FriendIsIgnored(u"Dusk Char"));
        EXPECT_EQ(FriendGetByFriendName(u"Ada")->mapId, 148u);
        ChatEditEnableNames(); // the game view's
        ChatLogSetReady(1);   // the world is ready: the held whisper comes out
    });
    ASSERT_TRUE(PumpUntil([&] { return !m_recorded.whispers.empty(); })) << auth.Error();
    ASSERT_EQ(m_recorded.whispers.size(), 1u);
    EXPECT_EQ(m_recorded.whispers[0],
              std::u16string(TextMakeCodedParams(1645, {TextParamText(7, u"Ada Char"), TextParamText(8, u"that ---- map")})));
    OnGame([] {
        // The friends come in the order of their ids, which an earlier table's free ids decide.
        std::vector<std::u16string> set = NameSet();
        if (set.size() == 4)
            std::sort(set.begin() + 2, set.end());
        EXPECT_EQ(set, NameEntries({u"Ada Char", u"Gale", u"Ada Char", u"Bram Char"}))
            << "the partner, the flagged member, the online friends";
        ChatLogDump();
    });
    const std::string dumpPath = UserDataPosix() + "/ChatDumps/qv001.txt";
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { TextUpdate(1); });
        return TestFileExists(dumpPath);
    })) << "the dump is written once its strings are read";
    std::string bytes;
    ASSERT_TRUE(TestReadFile(dumpPath, &bytes));
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back((char16_t)((uint8_t)bytes[i] | (uint8_t)bytes[i + 1] << 8));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), u'\0') << "one final zero unit";
    text.pop_back();
    std::string golden;
    for (char16_t c : text)
        if (c != u'\r')
            golden += c < 0x80 ? (char)c : '?';
    ExpectSourceFile("Tests/Game/Chat/ChatLoopback.txt", golden);
}

} // namespace ChatLoopbackTestLocal
