// The character summary and the party search end to end over loopback. A first
// authentication peer serves a login and records the summary the client packs for its
// character and sends (request 18, the peer's message 9); a second peer on the same
// address takes the next login, whose script returns that summary and a version-4 one
// in the character list, and answers the map request. The client unpacks both from its
// character records. Then the game peer advertises four entries, names the player's own
// (477) and exchanges join requests both ways (474, 475, 478) while the client asks to
// join one entry (171) and withdraws (172). The UI messages, the summaries and the
// peers' records of the requests equal the golden text beside this file
// (QV_UPDATE_GOLDEN=1 writes it; a person reads it before it is committed).
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/CharSummary.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Party/Cli/PartyCliLocal.h"
#include "Game/Pref/Pref.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Support/GoldenFile.h"

#include <cstring>
#include <sstream>

namespace PartySearchLoopbackTestLocal {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

const uint8_t kSearchLoopKey[16] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
                                    0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF};
const uint8_t kSearchLoopCharacter[16] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                                          0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
constexpr uint8_t kSearchLoopAuthOctet = 83, kSearchLoopGameOctet = 93;
constexpr uint32_t kFirstLogin = 601, kSummaryTrans = 602, kSecondLogin = 611, kMapTrans = 612;

std::vector<std::string>* s_searchLoopLines;

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? (char)*text : '?';
    return out;
}

std::string Words(const uint32_t* words, size_t count) {
    std::ostringstream out;
    for (size_t i = 0; i < count; ++i)
        out << (i ? " " : "") << words[i];
    return out.str();
}

std::string Hex(const PeerBytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

int32_t SearchLoopListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_searchLoopLines)
        return FrameDefProc(hdr, msg, result);
    if (hdr->msgId == UI_MSG_MISSION_MAP_LOAD) {
        *((MissionCliMapLoad*)msg)->accept = 1;
        return 1;
    }
    std::ostringstream line;
    line << "ui 0x" << std::hex << hdr->msgId << std::dec;
    if (hdr->msgId == UI_MSG_PARTY_SEARCH_ADDED) {
        const PartySearchEntry* e = *(const PartySearchEntry* const*)msg;
        line << " {entry " << e->id << " \"" << Narrow(e->name) << "\" \"" << Narrow(e->text) << "\": "
             << Words(&e->valueA, 6) << " " << e->valueG << " " << e->valueH << " " << e->valueI << " " << e->valueJ
             << "}";
    } else if (hdr->msgId == UI_MSG_PARTY_SEARCH_CHANGED) {
        const PartySearchUiChange* change = (const PartySearchUiChange*)msg;
        line << " {entry " << change->entry->id << ", mask " << change->mask << "}";
    } else {
        line << " {" << *(const uint32_t*)msg << "}";
    }
    s_searchLoopLines->push_back(line.str());
    return 1;
}

bool Has(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// The login's account data: message 17 {id, territory, b, x, y, game-server key,
// character id, c, unlock count, unlock table, d, e}.
PeerMsg AccountData(uint32_t id) {
    PeerField x, y, key, character, table;
    x.bytes = PeerBytes(8, 1);
    y.bytes = PeerBytes(8, 2);
    key.bytes.assign(kSearchLoopKey, kSearchLoopKey + 16);
    character.bytes.assign(kSearchLoopCharacter, kSearchLoopCharacter + 16);
    return AuthPeer::Msg(17, {U32(id), U32(4), U32(0), x, y, key, character, U32(0), U32(0), table, U32(0), U32(0)});
}

// A character record of the list (message 7) with its summary blob.
PeerMsg CharacterRecord(uint32_t id, const std::u16string& name, const PeerBytes& summary) {
    PeerField bytes;
    bytes.bytes = summary;
    return AuthPeer::Msg(7, {U32(id), AuthPeer::Blob(PeerBytes(kSearchLoopCharacter, kSearchLoopCharacter + 16)),
                             U32(0), Text(name), U32((uint32_t)summary.size()), bytes});
}

// A login's replies: the account data, the character records, the end (27).
std::vector<MsgPeerStep> LoginScript(uint32_t id, const std::vector<std::pair<std::u16string, PeerBytes>>& list) {
    std::vector<MsgPeerStep> script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(5, 6)),
                                       MsgPeerStep::Expect(5), AuthPeer::Send(AccountData(id))};
    for (const auto& [name, summary] : list)
        script.push_back(AuthPeer::Send(CharacterRecord(id, name, summary)));
    script.push_back(AuthPeer::Send(AuthPeer::PrefData(id)));
    script.push_back(AuthPeer::Send(AuthPeer::Msg(27, {U32(id), U32(0x11), U32(0x22), U32(0)})));
    return script;
}

// A version-4 summary as an older client stored it: 4-byte items, no bit 14.
PeerBytes VersionFourSummary() {
    PeerBytes b;
    const auto u16 = [&](uint32_t v) {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    };
    const auto u32 = [&](uint32_t v) {
        u16(v);
        u16(v >> 16);
    };
    u16(4), u16(77), u32(0x4C4F4344), u32(0x00700123), u32(5), u32(6), u32(7), u32(8);
    u32(2 | 12 << 4 | 1 << 9 | 3 << 10); // value 1, value 22, flag 25, value 26
    b.push_back(2);                       // items
    for (int k = 0; k < 4; ++k)
        b.push_back(0);
    u16(0x0101), u16(9), u16(0x0202), u16(3);
    return b;
}

class PartySearchLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcAccountResetForTests();
        GcGameResetForTests(true);
        GrTestReset();
        s_posted.clear();
        s_searchLoopLines = &m_lines;
        if (!PrefIsInitialized())
            PrefInitialize();
    }
    void TearDown() override {
        s_searchLoopLines = nullptr;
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
        const std::string hosts = "127.0.0." + std::to_string(kSearchLoopAuthOctet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        Start(port);
        HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0); // outside contexts
        ASSERT_TRUE(device);
        OnGame([&] {
            FrameInit(device);
            const uint32_t listener = FrameCreate(0, 0, 0, SearchLoopListener, nullptr, nullptr);
            for (uint32_t id = UI_MSG_PARTY_SEARCH_ADDED; id <= UI_MSG_PARTY_SEARCH_ASKING; ++id)
                FrameSubscribe(listener, id);
            FrameSubscribe(listener, UI_MSG_MISSION_MAP_LOAD);
            MissionCliSetCharacterId(kSearchLoopCharacter);
            MissionCliSetCharacterName(u"Own");
            MissionCliRegisterEvents();
            EventRegisterHandler(EVENT_POST, Collect, 2);
            PrefSetValue(PREF_VALUE_LANGUAGE, 3); // the join reports them: the peer waits for it
            PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 2);
        });
    }
    // Logs in as "Own" with the transaction id and waits until the login has ended.
    bool LogIn(uint32_t id, CMsgPeer& auth) {
        s_posted.clear();
        OnGame([&] {
            GcTransSetCounter(id - 1);
            GcLoginRequest(PeerBytes(16, 1).data(), PeerBytes(16, 2).data(), u"Own", false);
        });
        return PumpUntil([] {
            GcFlushTick(0);
            return !PostsOf(14).empty();
        }) && Le32(PostsOf(14)[0].bytes, 0) == 0;
    }
    // The summary of a character in the client's records: unpack result, record, flag.
    struct Held {
        int ok = 0;
        std::vector<uint32_t> record = std::vector<uint32_t>(CHAR_SUMMARY_WORDS, 0);
        uint32_t upgraded = 0;
        uint32_t bytes = 0;
    };
    Held Summary(const char16_t* name) {
        Held held;
        uint8_t record[132];
        GcGetCharacterSummary(name, record);
        held.bytes = Le32(std::vector<uint8_t>(record, record + 132), 4);
        if (held.bytes <= CHAR_SUMMARY_MAX_BYTES)
            held.ok = CharSummaryUnpack(held.bytes, record + 64, held.record.data(), &held.upgraded);
        return held;
    }
    static uint32_t InstanceMission() {
        for (uint32_t m = 0; m < MISSIONS; ++m)
            if (ConstMissionGetClientData(m)->type == 2)
                return m;
        return MISSIONS;
    }
    bool PumpUntilLine(const std::string& start) {
        return PumpUntil([&] {
            OnGame([] { GcFlushTick(0); });
            return Has(m_lines, start);
        });
    }

    std::vector<std::string> m_lines;
};

TEST_F(PartySearchLoopbackTest, ASummaryComesBackWithTheNextLoginAndTheSearchExchangesJoinRequests) {
    const uint32_t mission = InstanceMission();
    ASSERT_NE(mission, MISSIONS);
    std::ostringstream text;

    // ---- the first login: the client sends the summary it packed ----
    CMsgPeer first;
    MsgPeerConfig authConfig = AuthPeer::Config(kSearchLoopAuthOctet);
    authConfig.script = LoginScript(kFirstLogin, {{u"Own", PeerBytes{}}});
    authConfig.script.push_back(MsgPeerStep::Expect(6)); // request 18
    authConfig.script.push_back(AuthPeer::Send(AuthPeer::Msg(3, {U32(kSummaryTrans), U32(0)})));
    authConfig.script.push_back(MsgPeerStep::Expect(100));
    ASSERT_TRUE(first.Start(authConfig)) << first.Error();
    const uint16_t port = first.Port();
    StartClient(port);
    ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << first.Error();
    ASSERT_TRUE(LogIn(kFirstLogin, first)) << first.Error();

    // Three items, the bit fields at their limits.
    uint32_t packedRecord[CHAR_SUMMARY_WORDS] = {0x00800123, 15, 1001, 1002, 1003, 1004, 3};
    const uint32_t items[3][3] = {{0x1234, 9, 0x80}, {0x0101, 5, 0xFF}, {0xFFFF, 0xFFFF, 7}};
    for (unsigned i = 0; i < 3; ++i) {
        packedRecord[CHAR_SUMMARY_WORD_ITEM_IDS + i] = items[i][0];
        packedRecord[CHAR_SUMMARY_WORD_ITEM_COLORS + i] = items[i][1];
        packedRecord[CHAR_SUMMARY_WORD_ITEM_EXTRAS + i] = items[i][2];
    }
    packedRecord[CHAR_SUMMARY_WORD_LEVEL] = 31;
    packedRecord[CHAR_SUMMARY_WORD_MAP] = 248;
    packedRecord[CHAR_SUMMARY_WORD_LOCATION_CODE] = 0x4C4F4344;
    packedRecord[CHAR_SUMMARY_WORD_PVP] = 1;
    packedRecord[CHAR_SUMMARY_WORD_SECONDARY] = 15;
    packedRecord[CHAR_SUMMARY_WORD_DISPLAY] = 1;
    PeerBytes sentBlob;
    OnGame([&] {
        TArray<uint8_t> blob;
        CharSummaryPack(packedRecord, &blob);
        sentBlob.assign(blob.begin(), blob.end());
        GcTransSetCounter(kSummaryTrans - 1);
        GcSendCharacterSummary(u"Own", kSearchLoopCharacter, blob.Count(), blob.Data());
    });
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        return !PostsOf(36).empty();
    })) << first.Error();
    const std::vector<PeerMsg> sent = GamePeer::Of(first.Received(), 9);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].fields.size(), 4u);
    PeerBytes stored = sent[0].fields[3].bytes;
    stored.resize(sent[0].fields[2].w[0]);
    EXPECT_EQ(stored, sentBlob);
    text << "first authentication peer got 9: transaction " << sent[0].fields[0].w[0] << ", \""
         << std::string(sent[0].fields[1].text.begin(), sent[0].fields[1].text.end()) << "\", " << stored.size()
         << " bytes " << Hex(stored) << "\n";

    // ---- the next login returns it, beside a version-4 summary ----
    first.Stop();
    ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) != 0; }));
    ExeAddr gameAddress = Addr(0x7F000000u | kSearchLoopGameOctet, port);
    PeerBytes gameAddressBytes(24);
    GcAddrStore(gameAddressBytes.data(), &gameAddress);
    CMsgPeer second;
    authConfig.port = port;
    authConfig.script = LoginScript(kSecondLogin, {{u"Own", stored}, {u"Old", VersionFourSummary()}});
    authConfig.script.push_back(MsgPeerStep::Expect(6)); // the map request
    authConfig.script.push_back(AuthPeer::Send(
        Msg(9, {U32(kMapTrans), U32(0x5E5E), U32(mission), AuthPeer::Blob(gameAddressBytes), U32(0x77)})));
    authConfig.script.push_back(MsgPeerStep::Expect(100));
    ASSERT_TRUE(second.Start(authConfig)) << second.Error();

    // The search after the join: the entries 11 to 14, the own one 12; the client asks to
    // join 14 and withdraws, 13 asks to join the own entry and leaves; then 11's values
    // change and 11 leaves.
    const std::vector<GamePeer::SearchAd> ads = {
        {11, u"Ardent", u"Vanguard run", 2, 1, 30, 4, 5, 6, 7, 8, 9, 0x01020304},
        {12, u"Own", u"Our own party", 1, 1, 31, 1, 1, 1, 1, 1, 1, 1},
        {13, u"Corin", u"Anyone?", 1, 2, 32, 0, 0, 0, 0, 0, 0, 0},
        {14, u"Dasha", u"Elite area", 6, 8, 33, 2, 3, 4, 5, 6, 7, 0xFFFFFFFF},
    };
    PeerBytes serverTime(8, 0);
    CMsgPeer game;
    MsgPeerConfig gameConfig = GamePeer::Config(kSearchLoopGameOctet, port);
    gameConfig.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(365, {U32(0)})),
        GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)})),
        GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0), U32(4242),
                                 PeerField{}, U32(0), U32(64), U32(1), Text(u"Own"), AuthPeer::Blob(serverTime)})),
        MsgPeerStep::Expect(2), // the language report
    };
    const std::vector<MsgPeerStep> search = GamePeer::PartySearchScript(ads, 12, 14, 13, 2);
    gameConfig.script.insert(gameConfig.script.end(), search.begin(), search.end());
    gameConfig.script.push_back(GamePeer::Send(Msg(480, {U32(11), U32(3), U32(1)})));
    gameConfig.script.push_back(GamePeer::Send(Msg(480, {U32(11), U32(3), U32(1)}))); // unchanged: silent
    gameConfig.script.push_back(GamePeer::Send(Msg(478, {U32(11)})));
    gameConfig.script.push_back(MsgPeerStep::Expect(100));
    ASSERT_TRUE(game.Start(gameConfig)) << game.Error();

    OnGame([] { GcConnStart(1, GcGetLastAuthAddress()); });
    ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << second.Error();
    ASSERT_TRUE(LogIn(kSecondLogin, second)) << second.Error();
    Held own, old;
    OnGame([&] {
        own = Summary(u"Own");
        old = Summary(u"Old");
    });
    EXPECT_EQ(own.ok, 1);
    EXPECT_EQ(own.record, std::vector<uint32_t>(packedRecord, packedRecord + CHAR_SUMMARY_WORDS));
    EXPECT_EQ(own.upgraded, 0u);
    EXPECT_EQ(old.ok, 1);
    EXPECT_EQ(old.upgraded, 1u);
    const auto print = [&](const char* name, const Held& held) {
        text << "after the next login, " << name << ": " << held.bytes << " bytes, unpacked " << held.ok
             << ", upgraded " << held.upgraded << ", record " << Words(held.record.data(), held.record.size())
             << "\n";
    };
    print("Own", own);
    print("Old", old);

    // ---- the join and the search ----
    OnGame([&] {
        GcTransSetCounter(kMapTrans - 1);
        MissionCliRequestMap(1, mission, -3, 0, -1);
    });
    ASSERT_TRUE(PumpUntilLine("ui 0x10000132 {12}")) << "game: " << game.Error() << "; auth: " << second.Error();
    m_lines.push_back("-- the client asks to join entry 14");
    OnGame([] {
        PartyCliSearchRequestJoin(14);
        PartyCliSearchRequestJoin(15); // no such entry: nothing goes
    });
    ASSERT_TRUE(PumpUntilLine("ui 0x10000135 {13}")) << game.Error();
    m_lines.push_back("-- the client withdraws");
    OnGame([] { PartyCliSearchWithdraw(14); });
    ASSERT_TRUE(PumpUntilLine("ui 0x10000133 {11}")) << game.Error();

    for (const std::string& line : m_lines)
        text << line << "\n";
    OnGame([&] {
        text << "own entry " << PartyCliSearchGetOwnId() << "; entries:";
        for (uint32_t cursor = 0; const PartySearchEntry* e = PartyCliSearchNext(&cursor);)
            text << " " << e->id;
        text << "; requests sent:";
        for (uint32_t id = 0; id < 20; ++id)
            if (PartyCliSearchIsRequestSent(id))
                text << " " << id;
        text << "; received:";
        for (uint32_t id = 0; id < 20; ++id)
            if (PartyCliSearchIsRequestReceived(id))
                text << " " << id;
        text << "\n";
    });
    for (const PeerMsg& m : game.Received())
        if (m.id >= 169 && m.id <= 173)
            text << "game peer got " << m.id << ": " << m.fields[0].w[0] << "\n";
    ExpectSourceFile("Tests/Game/Party/PartySearchLoopback.txt", text.str());
}

} // namespace PartySearchLoopbackTestLocal
