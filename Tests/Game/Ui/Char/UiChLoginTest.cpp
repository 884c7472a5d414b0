// Character summaries as the login delivers them: the authentication peer sends a
// login reply with three character records over loopback (a summary the codec knows,
// an 8-byte appearance-only summary and one whose length word says 200 bytes), the
// network client keeps the 132-byte records, and each summary is parsed from the
// record the network client gives for the character's name.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"

#include "Base/Rtl/Array.h"
#include "Game/Mission/CharSummary.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Ui/Char/UiChar.h"

#include <memory>

namespace UiChLoginTestLocal {

namespace {

using AuthPeer::Blob;
using AuthPeer::Msg;
using AuthPeer::Text;
using AuthPeer::U32;

// Runs a whole login against a scripted peer on loopback and checks what UiChSummaryParse makes of
// the records the client kept. The peer waits for the client's messages and answers with three
// characters, whose length words and summary bytes are chosen separately. The test waits for the
// connection, sends the login request, waits for post 14 and then fetches each record by name. The
// transaction id in the scripted replies has to match the client's counter, which is set
// beforehand.
PeerBytes UclBytes(size_t n, uint8_t first) {
    PeerBytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = (uint8_t)(first + 3 * i);
    return out;
}

class UiChLoginTest : public GcTest {
protected:
    // The posted events and the account state are shared between tests, so both are cleared before
    // a login starts.
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcAccountResetForTests();
        s_posted.clear();
    }
    void TearDown() override {
        GcAuthSetTestActive(false, 0);
        GcTest::TearDown();
        GcAccountResetForTests();
        GcAuthResetForTests();
    }
    // Belongs to the fixture, so the peer is still released when a failed ASSERT leaves the test
    // early.
    std::unique_ptr<CMsgPeer> m_peer;
};

TEST_F(UiChLoginTest, TheLoginsCharacterRecordsGiveTheirSummaries) {
    // A summary the codec packed.
    uint32_t record[CHAR_SUMMARY_WORDS] = {};
    record[CHAR_SUMMARY_WORD_APPEARANCE] = 0x00300041;
    record[CHAR_SUMMARY_WORD_CHAPTER] = 3;
    record[CHAR_SUMMARY_WORD_ITEM_COUNT] = 2;
    record[CHAR_SUMMARY_WORD_ITEM_IDS] = 7;
    record[CHAR_SUMMARY_WORD_ITEM_COLORS] = 9;
    record[CHAR_SUMMARY_WORD_ITEM_IDS + 1] = 8;
    record[CHAR_SUMMARY_WORD_ITEM_COLORS + 1] = 2;
    record[CHAR_SUMMARY_WORD_LEVEL] = 20;
    record[CHAR_SUMMARY_WORD_MAP] = 248;
    TArray<uint8_t> packed;
    CharSummaryPack(record, &packed);
    const PeerBytes canned(packed.begin(), packed.end());
    // Read low byte first, the first four bytes are the appearance 0x00500041. The nines after it
    // must not show up in any parsed value.
    const PeerBytes eight = {0x41, 0x00, 0x50, 0x00, 9, 9, 9, 9};
    const PeerBytes long200 = UclBytes(64, 0x80); // the length word says 200

    const uint32_t id = 301;
    // Set one below the id, so the login request takes 301, the number the replies below carry.
    GcTransSetCounter(id - 1);
    std::vector<MsgPeerStep> script = {MsgPeerStep::Expect(5)};
    const PeerBytes zero16(16, 0);
    script.push_back(AuthPeer::Send(Msg(17, {U32(id), U32(0), U32(0), Blob(PeerBytes(8, 0)), Blob(PeerBytes(8, 0)),
                                            Blob(zero16), Blob(zero16), U32(0), U32(0), Blob({}), U32(0), U32(0)})));
    struct Character {
        const char16_t* name;
        uint32_t length;
        PeerBytes summary;
    } characters[] = {{u"Aldra", (uint32_t)canned.size(), canned}, {u"Brin", 8, eight}, {u"Cael", 200, long200}};
    // The length word travels apart from the blob, which is how Cael's 64 bytes can claim to be
    // 200.
    for (const Character& c : characters)
        script.push_back(AuthPeer::Send(
            Msg(7, {U32(id), Blob(zero16), U32(0), Text(c.name), U32(c.length), Blob(c.summary)})));
    script.push_back(AuthPeer::Send(AuthPeer::PrefData(id)));
    script.push_back(AuthPeer::Send(Msg(3, {U32(id), U32(0)})));

    m_peer = std::make_unique<CMsgPeer>();
    MsgPeerConfig config = AuthPeer::Config(90);
    // The greeting exchange has to come first; the login script is appended after it and begins by
    // waiting for message 5.
    config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(0x5EED, 1))};
    config.script.insert(config.script.end(), script.begin(), script.end());
    ASSERT_TRUE(m_peer->Start(config)) << m_peer->Error();
    // Maps the authentication host name to a loopback address, so the client connects to the peer
    // started above.
    const std::string hosts = "127.0.0.90 " + AuthName(true) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    Start(m_peer->Port());
    // Registered before the login request, so that post 14, on which the test waits below, is
    // collected.
    OnGame([] { EventRegisterHandler(EVENT_POST, Collect, 2); });
    ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << m_peer->Error();
    const PeerBytes user(16, 1), token(16, 2);
    OnGame([&] { GcLoginRequest(user.data(), token.data(), u"Aldra", false); });
    OnGame([] { GcFlushTick(0); });
    ASSERT_TRUE(PumpUntil([] { return !PostsOf(14).empty(); })) << m_peer->Error();

    // A failed parse must still leave defined values: appearance 0, chapter 1, level 0 and no
    // items. The 8-byte summary succeeds with the same chapter, level and items, but keeps its
    // appearance.
    struct Expect {
        bool ok;
        uint32_t appearance, chapter, level, items;
    } expected[] = {{true, 0x00300041, 3, 20, 2}, {true, 0x00500041, 1, 0, 0}, {false, 0, 1, 0, 0}};
    for (unsigned i = 0; i < 3; ++i) {
        uint8_t rec[132];
        GcGetCharacterSummary(characters[i].name, rec);
        // Put together byte by byte, low byte first, because the record is a plain byte array: C8
        // 00 00 00 gives 200.
        const uint32_t length = (uint32_t)rec[4] | (uint32_t)rec[5] << 8 | (uint32_t)rec[6] << 16 | (uint32_t)rec[7] << 24;
        UiChSummary s;
        uint32_t error = 0;
        EXPECT_EQ(UiChSummaryParse(&s, length, rec + 64, &error), expected[i].ok) << i << " length " << length;
        EXPECT_EQ(s.appearance, expected[i].appearance) << i;
        EXPECT_EQ(s.chapter, expected[i].chapter) << i;
        EXPECT_EQ(s.level, expected[i].level) << i;
        EXPECT_EQ(s.items.Count(), expected[i].items) << i;
    }
    // The client stops before the peer it is connected to goes away.
    Stop();
    m_peer.reset();
}

} // namespace

} // namespace UiChLoginTestLocal
