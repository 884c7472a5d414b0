// The requests to the authentication server and the logged-in account data: the
// login against the loopback peer (message 56, the replies, the 304-byte result and
// the getters), the messages the requests send, the replies they keep, the store's
// edges and the account data's updates, friends and log-out.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/LoopbackPeer.h"
#include "Tests/Peers/PeerCrypt.h"
#include "Tests/Support/LogCapture.h"

#include "Base/Os/Posix/OsTime.h"
#include "Base/Rtl/Endian.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Net/GameLib/GameLib.h"

#include <cstring>
#include <functional>
#include <memory>

namespace GcRequestTestLocal {

namespace {

using AuthPeer::Blob;
using AuthPeer::Msg;
using AuthPeer::Text;
using AuthPeer::U32;

// The run counts up from `first` and wraps at 256, so Bytes(16, 0x30) is 0x30 to 0x3F. Giving each
// field a different start makes a field copied from the wrong place show up in a comparison.
PeerBytes Bytes(size_t n, uint8_t first) {
    PeerBytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = (uint8_t)(first + i);
    return out;
}

// Takes the low `width` bytes of each word, lowest byte first: Le({89, 1}, 2) is 59 00 01 00.
// Width must stay at 4 or less, since a shift by 32 is undefined for a 32-bit word.
PeerBytes Le(std::initializer_list<uint32_t> words, unsigned width = 4) {
    PeerBytes out;
    for (uint32_t w : words)
        for (unsigned i = 0; i < width; ++i)
            out.push_back((uint8_t)(w >> (8 * i)));
    return out;
}

// The index is the field's position in the message, with the transaction id usually at 0. It is
// not checked here, so the caller must know the message's layout.
std::u16string FieldText(const PeerMsg& m, size_t i) {
    return m.fields[i].text;
}

// Gives a test two ways to work. Session runs the client against a scripted peer over loopback,
// for what goes out and how the connection behaves. OpenLocal has no peer, and the test feeds
// replies in through Dispatch, for what the replies leave behind. Both rely on Ids to make
// transaction ids predictable, because a reply must carry the id of the request it answers.
class GcRequestTest : public GcTest {
protected:
    // The account data and the collected events are shared by all tests in the process, so they
    // are cleared here as well as in TearDown. The base set-up runs first because the handler is
    // registered on what it prepares.
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr); // the protocol's own handler
        GcAccountResetForTests();
        s_posted.clear();
    }
    // The handler's record is given back while the base fixture is still up, and the account and
    // connection state is reset only after the base has been torn down.
    void TearDown() override {
        GcAuthSetTestActive(false, 0);
        // OpenLocal got this record from the handler's CONNECTED call, so the same handler has to
        // take it back. In a Session test m_state is null and the step is skipped.
        if (m_state)
            OnGame([&] { GcAuthHandler(GC_PROTO_DESTROY, nullptr, 0, nullptr, &m_state); });
        GcTest::TearDown();
        GcAccountResetForTests();
        GcAuthResetForTests();
    }

    // A ready connection to the peer on 127.0.0.octet: the hello with the challenge,
    // then the script's further steps.
    void Session(uint8_t octet, const std::vector<MsgPeerStep>& after, uint32_t challenge = 0x5EED,
                 std::function<std::vector<PeerBytes>(const PeerMsg&)> answer = nullptr) {
        // The order matters: the peer must be listening before its port is known, and the hosts
        // entry must be in place before Start looks the server's name up.
        m_peer = std::make_unique<CMsgPeer>();
        MsgPeerConfig config = AuthPeer::Config(octet);
        // Expect counts messages from the beginning of the connection. The hello goes out after
        // the second one, four have arrived once the opening is complete, and a test's first
        // request is therefore Expect(5).
        config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(challenge, 1))};
        config.script.insert(config.script.end(), after.begin(), after.end());
        config.answer = std::move(answer);
        ASSERT_TRUE(m_peer->Start(config)) << m_peer->Error();
        // The server's name is mapped to the peer's loopback address. Each session in these tests
        // uses its own last octet, which keeps their addresses apart.
        const std::string hosts = "127.0.0." + std::to_string(octet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        Start(m_peer->Port());
        OnGame([] { EventRegisterHandler(EVENT_POST, Collect, 2); });
        // A status of 0 means the connection is ready. Waiting for it here lets the tests send
        // their requests at once and count messages from a known point.
        ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << m_peer->Error();
    }
    // The messages after the first four (1, 2, 0, 35), once count of them arrived.
    std::vector<PeerMsg> Sent(size_t count) {
        // Messages may still sit in the send buffer, so they are flushed before the wait. The
        // count covers the whole session: after a login, Sent(2) waits for the login and one more
        // message. The result can be shorter when the wait fails, so callers check its size before
        // indexing.
        OnGame([] { GcFlushTick(0); });
        EXPECT_TRUE(m_peer->WaitReceived(4 + count, 10000)) << m_peer->Error();
        std::vector<PeerMsg> all = m_peer->Received();
        return all.size() > 4 ? std::vector<PeerMsg>(all.begin() + 4, all.end()) : std::vector<PeerMsg>{};
    }
    // A handler record on no socket and a stand-in active connection: replies are
    // dispatched by hand and requests go out on nothing.
    void OpenLocal() {
        // The number 99 stands for the connection here and again in byte 44 of the connect record
        // below; the two belong together. The port is a closed one, so no real server answers
        // alongside the replies dispatched by hand.
        GcAuthSetTestActive(true, 99);
        Start(LoopbackClosedPort());
        OnGame([] { EventRegisterHandler(EVENT_POST, Collect, 2); });
        std::vector<uint8_t> connect(GC_CONNECT_RECORD_BYTES, 0);
        connect[44] = 99;
        // The handler creates its record and hands it back through m_state. Dispatch passes it on
        // with each reply and TearDown returns it.
        OnGame([&] { GcAuthHandler(GC_PROTO_CONNECTED, nullptr, (uint32_t)connect.size(), connect.data(), &m_state); });
        ASSERT_TRUE(m_state);
    }
    // Lays the message out as a received record, using the server's row for that id, and gives it
    // straight to the dispatcher. The return value is the dispatcher's own, where 0 means the
    // message was refused; an id without a row fails the test and also gives 0.
    uint32_t Dispatch(const PeerMsg& msg) {
        const PeerDesc* row = AuthPeer::ServerRow(msg.id);
        EXPECT_TRUE(row) << msg.id;
        if (!row)
            return 0;
        PeerBytes record(PeerRecordBytes(*row), 0);
        PeerApplyReceivedRecord(*row, msg, &record);
        uint32_t result = 0;
        OnGame([&] { result = GcAuthDispatchForTests(record.data(), m_state); });
        return result;
    }
    // Answers a sent request with message 3 and lets the queue run.
    void Finish(uint32_t id, uint32_t error = 0) {
        // Message 3 carries the request's id and an error, with 0 for success. It ends a request
        // whose other replies only bring data.
        Dispatch(Msg(3, {U32(id), U32(error)}));
        Pump();
    }
    // Runs the request queue so that an ended request posts its result and the next one can start.
    // The predicate that stays false makes PumpUntil use up its whole time, which lets the posted
    // events reach the collector.
    void Pump() {
        OnGame([] { GcRunRequests(); });
        PumpUntil([] { return false; }, 5);
    }
    // Follows the library's own counter from the outside. It must be called once for each request
    // that really starts a transaction, or the ids given to Finish no longer match.
    static uint32_t NextId() { return s_next++; }
    // The next transactions take ids first, first + 1, ...
    static void Ids(uint32_t first) {
        // The counter holds the last id handed out, so Ids(101) stores 100 and the next
        // transaction becomes 101.
        GcTransSetCounter(first - 1);
        s_next = first;
    }
    // Has no meaningful value until Ids has been called, so a test calls Ids before its first
    // NextId.
    static inline uint32_t s_next;

    std::unique_ptr<CMsgPeer> m_peer;
    // Set by OpenLocal and null in Session tests, where the real connection keeps its own record.
    void* m_state = nullptr;
};

// The login's replies as the peer sends them.
struct LoginReplies {
    // Must equal the id the login's transaction takes, which is why the tests call Ids(101) and
    // build the replies with 101.
    uint32_t id;
    PeerBytes chapter = Le({0x100, 0x40000000}); // bit 30 of the high word
    // The low word comes first, so this reads back as the 64-bit value 2, and the chapter bits
    // above as 0x4000000000000100.
    PeerBytes feature = Le({0x2, 0x0});
    PeerBytes key = Bytes(16, 0x30), characterId = Bytes(16, 0x50);
    PeerBytes unlocks = Le({89, 1, 1, 2}, 2); // {89, 1}, {1, 2}: sorted on arrival
    PeerBytes blob = Bytes(40, 7);
    PeerBytes extra = Bytes(12, 0x70);

    // Message 27 has to stay last, since it completes the login and the data must have arrived by
    // then. The tests that need only part of the data pick messages by their position in this
    // list.
    std::vector<PeerMsg> Messages() const {
        std::vector<PeerMsg> out;
        // The unlock table's length is given in bytes, not entries: two pairs of 16-bit numbers
        // make 8.
        out.push_back(Msg(17, {U32(id), U32(4), U32(0xB0B), Blob(chapter), Blob(feature), Blob(key), Blob(characterId),
                               U32(10), U32((uint32_t)unlocks.size()), Blob(unlocks), U32(0x7F), U32(55)}));
        out.push_back(Msg(20, {U32(id), U32(3)}));
        out.push_back(Msg(22, {U32(id), U32((uint32_t)blob.size()), Blob(blob)}));
        const char16_t* names[] = {u"Brin", u"Cael", u"Dorn"};
        for (int i = 0; i < 3; ++i) {
            // The three records differ in every part that is checked later: lengths 10, 11 and 12,
            // ids starting at 0xA0, 0xB0 and 0xC0, and values 100, 101 and 102.
            const PeerBytes summary = Bytes(10 + i, (uint8_t)(0x90 + i));
            out.push_back(Msg(7, {U32(id), Blob(Bytes(16, (uint8_t)(0xA0 + 16 * i))), U32(100 + i), Text(names[i]),
                                  U32((uint32_t)summary.size()), Blob(summary)}));
        }
        out.push_back(Msg(34, {U32(id), Blob(extra)}));
        out.push_back(Msg(27, {U32(id), U32(0x11), U32(0x22), U32(0)}));
        return out;
    }
};

// ---- the login ---------------------------------------------------------------------------------

TEST_F(GcRequestTest, LoginEndToEndFillsTheResultAndTheAccountData) {
    // The first pass logs in with a character name; the second gives an empty name and sets the
    // no-character flag, which changes the current character and sends one more message.
    for (bool noCharacter : {false, true}) {
        SCOPED_TRACE(noCharacter);
        s_posted.clear();
        // Both passes start at 101 again so that the prepared replies fit the second login too.
        Ids(101);
        LoginReplies replies{101};
        std::vector<MsgPeerStep> script = {MsgPeerStep::Expect(5)};
        for (const PeerMsg& m : replies.Messages())
            script.push_back(AuthPeer::Send(m));
        // The second pass sends message 14 after the login, so the peer is made to wait for a
        // sixth message before its script ends.
        if (noCharacter)
            script.push_back(MsgPeerStep::Expect(6));
        Session(noCharacter ? 81 : 80, script);
        const PeerBytes userId = Bytes(16, 1), token = Bytes(16, 0x41);
        OnGame([&] { GcLoginRequest(userId.data(), token.data(), noCharacter ? u"" : u"Aldra", noCharacter); });
        std::vector<PeerMsg> sent = Sent(1);
        ASSERT_GE(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 56u);
        EXPECT_EQ(sent[0].fields[0].w[0], 101u);
        EXPECT_EQ(sent[0].fields[1].bytes, userId);
        EXPECT_EQ(sent[0].fields[2].bytes, token);
        EXPECT_EQ(FieldText(sent[0], 3), noCharacter ? u"" : u"Aldra");
        ASSERT_TRUE(PumpUntil([] { return !PostsOf(14).empty(); })) << m_peer->Error();
        // The notice is posted after event 14, so the first wait can end before it is there.
        // Whether it came is asserted further down.
        PumpUntil([] { return !PostsOf(GC_EVENT_LOGIN_STATE).empty(); });

        // Message 20 is announced by an event of its own, and its value 3 is repeated in the login
        // result at offset 208.
        ASSERT_EQ(PostsOf(15).size(), 1u);
        EXPECT_EQ(Le32(PostsOf(15)[0].bytes, 0), 3u);
        const std::vector<uint8_t> e = PostsOf(14)[0].bytes;
        // Text capacities are in 16-bit units, so the 64 units at offset 4 end at 132 and the 20
        // units there end at 172. The checks below walk the record in that order up to byte 304.
        ASSERT_EQ(e.size(), 304u);
        EXPECT_EQ(Le32(e, 0), 0u);
        EXPECT_EQ(TextAt(e, 4, 64), u"");
        EXPECT_EQ(TextAt(e, 132, 20), noCharacter ? u"" : u"Aldra");
        EXPECT_EQ(std::vector<uint8_t>(e.begin() + 172, e.begin() + 196), std::vector<uint8_t>(24, 0));
        EXPECT_EQ(Le32(e, 196), 4u) << "territory";
        EXPECT_EQ(std::vector<uint8_t>(e.begin() + 200, e.begin() + 208), std::vector<uint8_t>(8, 0));
        EXPECT_EQ(Le32(e, 208), 3u) << "e-mail status";
        EXPECT_EQ(Le32(e, 212), 0xB0Bu);
        EXPECT_EQ(Le32(e, 216), 10u) << "C";
        EXPECT_EQ(PeerBytes(e.begin() + 220, e.begin() + 236), replies.key);
        EXPECT_EQ(PeerBytes(e.begin() + 236, e.begin() + 252), replies.characterId);
        EXPECT_EQ(Le32(e, 252), 0u);
        EXPECT_EQ(Le64(e, 256), 0x4000000000000100ull);
        EXPECT_EQ(Le64(e, 264), 2ull);
        EXPECT_EQ(Le32(e, 272), 0x7Fu) << "D";
        EXPECT_EQ(Le32(e, 276), 55u) << "E";
        EXPECT_EQ(Le32(e, 280), 0x11u);
        EXPECT_EQ(Le32(e, 284), 0x22u);
        EXPECT_EQ(Le32(e, 288), 1u) << "message 34 arrived";
        EXPECT_EQ(PeerBytes(e.begin() + 292, e.begin() + 304), replies.extra);
        // The login-state notice follows the result.
        ASSERT_FALSE(PostsOf(GC_EVENT_LOGIN_STATE).empty());
        EXPECT_EQ(Le32(PostsOf(GC_EVENT_LOGIN_STATE)[0].bytes, 0), 1u);
        // The loop keeps the last position of each code, so the comparison shows that even the
        // last result precedes the last notice.
        size_t at14 = 0, at43 = 0;
        for (size_t i = 0; i < s_posted.size(); ++i) {
            at14 = s_posted[i].code == 14 ? i : at14;
            at43 = s_posted[i].code == GC_EVENT_LOGIN_STATE ? i : at43;
        }
        EXPECT_LT(at14, at43);

        // The account data answer the getters.
        EXPECT_EQ(GcGetAccountTerritory(), 4);
        EXPECT_EQ(GcGetTerritory(), 4);
        EXPECT_EQ(GcGetAccountChapterBits(0), 0x4000000000000100ull);
        // With 0 the getter gives the bits as the server sent them; with 1 it adds further bits,
        // here making 0x400000000000012D.
        EXPECT_EQ(GcGetAccountChapterBits(1), 0x4000000000000100ull | 0x2D);
        EXPECT_EQ(GcGetAccountFeatureBits(0), 2ull);
        EXPECT_EQ(GcGetAccountValueC(), 10u);
        EXPECT_EQ(GcGetAccountCounter(), 55u);
        // The table arrived with 89 before 1, so finding both shows that the look-up does not
        // depend on the order sent. An id that is not in the table counts as 0.
        EXPECT_EQ(GcGetAccountUnlockCount(89), 1u);
        EXPECT_EQ(GcGetAccountUnlockCount(2), 0u);
        EXPECT_EQ(GcGetAccountUnlockCount(1), 2u);
        std::vector<uint8_t> blob(GC_AUTH_DATA_BYTES);
        // The getter returns how many bytes it wrote, and the buffer is cut to that: 40 here.
        blob.resize(GcGetAuthData(blob.data(), (unsigned)blob.size()));
        EXPECT_EQ(blob, replies.blob);
        uint8_t summary[132];
        for (unsigned i = 0; i < 3; ++i) {
            ASSERT_EQ(GcGetCharacterSummaryByIndex(i, summary), 1);
            // The record holds its state at 0, the summary's length at 4, the character id at 8, a
            // name of 20 units at 24, up to 64 summary bytes at 64 and the value at 128, which
            // makes 132 bytes.
            std::vector<uint8_t> s(summary, summary + 132);
            EXPECT_EQ(Le32(s, 0), 0u);
            EXPECT_EQ(Le32(s, 4), 10u + i);
            EXPECT_EQ(s[8], 0xA0 + 16 * i);
            EXPECT_EQ(s[64], 0x90 + i);
            EXPECT_EQ(Le32(s, 128), 100u + i);
            uint8_t byName[132];
            GcGetCharacterSummary(TextAt(s, 24, 20).c_str(), byName);
            EXPECT_EQ(memcmp(byName, summary, 132), 0);
        }
        // One past the last record returns 0. Other tests use this as the end of a loop over the
        // records.
        EXPECT_EQ(GcGetCharacterSummaryByIndex(3, summary), 0);
        EXPECT_TRUE(GcHasPlayCharacter());
        const std::u16string current = GcAccountCharacterName();
        EXPECT_EQ(current, noCharacter ? u"Brin" : u"Aldra") << "no name: the first summary's";
        if (noCharacter) {
            // The count includes the login itself, so the message sent for the flag is the second
            // one.
            sent = Sent(2);
            ASSERT_GE(sent.size(), 2u);
            EXPECT_EQ(sent[1].id, 14u) << "the no-character flag";
            EXPECT_EQ(sent[1].fields[0].w[0], 1u);
        }
        // The next pass opens a new session in the same fixture. The client is stopped before its
        // peer goes away, and the resets leave nothing of this login that the second pass could
        // pass with by accident.
        Stop();
        m_peer.reset();
        GcAuthResetForTests();
        GcAccountResetForTests();
    }
}

// The preference data comes with every login and the game reads it as soon as the
// login succeeds: a server that leaves it out has not logged us in. The login ends with
// the error of a reply that cannot be used, logged, and nothing of the account is kept.
TEST_F(GcRequestTest, ALoginWithoutThePreferenceDataFails) {
    // The pass with the data comes first and proves the set-up works, so the failure in the second
    // pass can come only from the missing blob.
    for (bool withhold : {false, true}) {
        SCOPED_TRACE(withhold);
        s_posted.clear();
        AuthPeer::StoredAccount account;
        account.blob = Bytes(12, 3);
        account.withholdBlob = withhold;
        Ids(301);
        const LoginReplies replies{0};
        // Only the account record and the e-mail status are taken from the list. The preference
        // data is governed by the stored account, which the peer's answer function works from.
        const std::vector<PeerMsg> accountData = {replies.Messages()[0], replies.Messages()[1]}; // 17, 20
        // The script has no steps after the hello; the replies come from the answer function,
        // which is called with the messages the peer receives.
        Session(withhold ? 88 : 87, {}, 0x5EED, AuthPeer::AccountAnswer(&account, accountData));
        LogCapture log;
        // The temporary byte vectors live until the call returns, so the pointers are good for the
        // length of the call and no longer.
        OnGame([] { GcLoginRequest(Bytes(16, 1).data(), Bytes(16, 2).data(), u"Aldra", false); });
        Sent(1);
        ASSERT_TRUE(PumpUntil([] { return !PostsOf(14).empty(); })) << m_peer->Error();
        PumpUntil([] { return !PostsOf(GC_EVENT_LOGIN_STATE).empty(); });
        const std::vector<uint8_t> e = PostsOf(14)[0].bytes;
        ASSERT_EQ(e.size(), 304u);
        ASSERT_FALSE(PostsOf(GC_EVENT_LOGIN_STATE).empty());
        bool logged = false;
        for (const std::string& line : g_logged)
            logged = logged || line.find("without the account's preference data") != std::string::npos;
        // With the blob present the same replies give a full login: no error, no log line, the
        // blob readable and the login state 1.
        if (!withhold) {
            EXPECT_EQ(Le32(e, 0), 0u);
            EXPECT_FALSE(logged);
            std::vector<uint8_t> blob(GC_AUTH_DATA_BYTES);
            blob.resize(GcGetAuthData(blob.data(), (unsigned)blob.size()));
            EXPECT_EQ(blob, account.blob);
            EXPECT_EQ(Le32(PostsOf(GC_EVENT_LOGIN_STATE)[0].bytes, 0), 1u);
            EXPECT_EQ(GcGetAccountTerritory(), 4);
        } else {
            EXPECT_EQ(Le32(e, 0), (uint32_t)GC_ERROR_INCOMPLETE_REPLY);
            EXPECT_TRUE(logged);
            // The blob's status is still pending, and that is what makes the attempt to store over
            // it below return 0.
            EXPECT_EQ(GcAccountBlobStatus(), NET_PENDING);
            EXPECT_EQ(Le32(PostsOf(GC_EVENT_LOGIN_STATE)[0].bytes, 0), 0u) << "not logged in";
            EXPECT_FALSE(GcHasPlayCharacter());
            EXPECT_EQ(GcGetAccountChapterBits(0), 0u) << "the account data was not taken";
            const uint8_t blob[3] = {1, 2, 3};
            OnGame([&] { EXPECT_EQ(GcStoreAuthData(3, blob), 0) << "nothing to store over"; });
        }
        Stop();
        m_peer.reset();
        GcAuthResetForTests();
        GcAccountResetForTests();
    }
}

// The login takes id 101 and the district request 102. The second is still unanswered at the
// log-out, which gives the log-out something to cancel.
TEST_F(GcRequestTest, LogoutCancelsTellsTheServerAndDropsTheCharacterData) {
    Ids(101);
    LoginReplies replies{101};
    std::vector<MsgPeerStep> script = {MsgPeerStep::Expect(5)};
    for (const PeerMsg& m : replies.Messages())
        script.push_back(AuthPeer::Send(m));
    Session(82, script);
    OnGame([&] { GcLoginRequest(Bytes(16, 1).data(), Bytes(16, 2).data(), u"Aldra", false); });
    Sent(1);
    ASSERT_TRUE(PumpUntil([] { return !PostsOf(14).empty(); }));
    // Lets the login's remaining events arrive, so that after the clear below the collected events
    // belong to the log-out.
    PumpUntil([] { return false; }, 20);
    OnGame([] { GcRequestDistrictCounts(1, 2, 3); }); // sent, awaiting its reply
    s_posted.clear();
    OnGame([] { GcLogout(); });
    // Two events are due: the cancelled request's result and the login-state notice. The
    // cancellation has to come first and the notice last.
    PumpUntil([] { return s_posted.size() >= 2; });
    ASSERT_GE(s_posted.size(), 2u);
    EXPECT_EQ(s_posted[0].code, 27u);
    EXPECT_EQ(Le32(s_posted[0].bytes, 0), (uint32_t)GC_ERROR_CANCELLED);
    EXPECT_EQ(s_posted.back().code, (uint32_t)GC_EVENT_LOGIN_STATE);
    EXPECT_EQ(Le32(s_posted.back().bytes, 0), 0u);
    // In order these are the login, the district request and the log-out's message 13.
    const std::vector<PeerMsg> sent = Sent(3);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[2].id, 13u);
    EXPECT_EQ(sent[2].fields[0].w[0], 0u);
    uint8_t summary[132];
    EXPECT_EQ(GcGetCharacterSummaryByIndex(0, summary), 0);
    EXPECT_EQ(GcGetAccountChapterBits(0), 0u);
    // After the log-out the widened form is 0 as well, so the bits added for a logged-in account
    // are gone together with the received ones.
    EXPECT_EQ(GcGetAccountChapterBits(1), 0u);
    EXPECT_EQ(GcGetAccountFeatureBits(1), 0u);
    EXPECT_FALSE(GcHasPlayCharacter());
    // What stays until the next login.
    EXPECT_EQ(GcGetAccountTerritory(), 4);
    EXPECT_EQ(GcGetAccountValueC(), 10u);
    EXPECT_EQ(GcGetAccountCounter(), 55u);
    std::vector<uint8_t> blob(GC_AUTH_DATA_BYTES);
    GcAccountSetBlobStatus(0); // the bytes remain; their status waits for the next login
    blob.resize(GcGetAuthData(blob.data(), (unsigned)blob.size()));
    EXPECT_EQ(blob, replies.blob);
}

// A second login without a log-out replaces the summary records by name and keeps
// the others; a log-out drops them all.
TEST_F(GcRequestTest, SummariesOfASecondLoginReplaceByName) {
    OpenLocal();
    Ids(901);
    // Runs a complete login by hand. The id passed in must be the one the next transaction takes,
    // so the calls below use 901 and then 902.
    auto login = [&](uint32_t id, std::vector<std::pair<std::u16string, uint32_t>> characters) {
        OnGame([] { GcLoginRequest(Bytes(16, 1).data(), Bytes(16, 2).data(), u"", false); });
        for (const auto& [name, value] : characters)
            Dispatch(Msg(7, {U32(id), Blob(Bytes(16, 9)), U32(value), Text(name), U32(0), PeerField{}}));
        // The preference data must arrive before message 27; without it the login would end with
        // an incomplete-reply error.
        Dispatch(AuthPeer::PrefData(id));
        Dispatch(Msg(27, {U32(id), U32(0), U32(0), U32(0)}));
        Pump();
    };
    login(901, {{u"Brin", 1}, {u"Cael", 2}});
    login(902, {{u"Brin", 3}, {u"Dorn", 4}});
    std::vector<std::pair<std::u16string, uint32_t>> held;
    uint8_t record[132];
    // Trace: the first login leaves Brin 1 and Cael 2. The second sets Brin to 3 in its old place
    // and appends Dorn 4, while Cael, which it does not mention, stays.
    for (unsigned i = 0; GcGetCharacterSummaryByIndex(i, record); ++i) {
        std::vector<uint8_t> r(record, record + 132);
        held.push_back({TextAt(r, 24, 20), Le32(r, 128)});
    }
    EXPECT_EQ(held, (std::vector<std::pair<std::u16string, uint32_t>>{{u"Brin", 3}, {u"Cael", 2}, {u"Dorn", 4}}));
    OnGame([] { GcLogout(); });
    EXPECT_EQ(GcGetCharacterSummaryByIndex(0, record), 0);
}

// A cancelled login drops the authentication connections.
TEST_F(GcRequestTest, ACancelledLoginDropsTheConnection) {
    Ids(951);
    // The peer waits for the login and sends no reply, so the login is still pending when it is
    // cancelled.
    Session(86, {MsgPeerStep::Expect(5)});
    OnGame([] { GcLoginRequest(Bytes(16, 1).data(), Bytes(16, 2).data(), u"Aldra", false); });
    Sent(1);
    OnGame([] { GcCancelRequests(1); });
    // The test stops here only when no result has been collected yet and waiting does not bring
    // one either.
    ASSERT_FALSE(PostsOf(14).empty() && !PumpUntil([] { return !PostsOf(14).empty(); }));
    EXPECT_EQ(Le32(PostsOf(14)[0].bytes, 0), (uint32_t)GC_ERROR_CANCELLED);
    EXPECT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) != 0; })) << "the connection was dropped";
}

// ---- messages the requests send ------------------------------------------------------------------

TEST_F(GcRequestTest, RequestsSendTheirMessages) {
    // The twelve messages are four for the large blob, two for the empty one, one for the e-mail,
    // one for the district counts and four for the world entries. The challenge is chosen here
    // because the expected proof is computed from it.
    Session(83, {MsgPeerStep::Expect(4 + 12)}, 0xC4A11);
    Ids(201);
    // Puts the account in the logged-in state with an empty blob and no exchange with the server,
    // which the blob requests below depend on.
    GcAccountLoginForTests(2);
    // Kept in lower case so that the mixed-case address passed later matches it only when case is
    // ignored.
    GcAccountSetAccountName(u"mira@example.net");
    std::vector<uint8_t> big(1300);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (uint8_t)(i * 7);
    std::vector<uint32_t> ids;
    // Each request goes out when the one before it has ended.
    auto request = [&](const std::function<void()>& call) {
        const uint32_t id = NextId();
        OnGame(call);
        Finish(id);
        ids.push_back(id);
    };
    // This call starts no transaction, so it stays outside the helper; counting an id for it would
    // put all later ones off by one.
    EXPECT_EQ(GcStoreAuthData(0, nullptr), 1) << "equal to the login's (empty) blob: nothing sent";
    request([&] { EXPECT_EQ(GcStoreAuthData((unsigned)big.size(), big.data()), 1); });
    // The stored blob is now the 1300 bytes, so the empty one is a change and is sent.
    request([] { GcStoreAuthData(0, nullptr); });
    request([] { GcChangeEmail(u"Mira@Example.NET", u"secret-pass"); });
    request([] { GcRequestDistrictCounts(5, 6, 7); });
    const uint8_t block[16] = {9, 9, 9};
    request([&] { GcEnterWorld(2, 1, 2, 3, u"Aldra", nullptr, block, 4); });
    // 34 is 32 + 2, so its low five bits are 2 and it is treated like type 2. The territory -3
    // stands for the current one, which the entry before set to 3.
    request([&] { GcEnterWorld(34, 1, 2, -3, u"Aldra", nullptr, block, 4); });
    request([&] { GcEnterWorld(-1, 1, 2, 3, u"Aldra", nullptr, block, 4); });
    request([&] { GcEnterWorld(11, 1, 2, 3, u"Aldra", nullptr, block, 4); });
    const std::vector<PeerMsg> sent = Sent(12);
    ASSERT_EQ(sent.size(), 12u) << m_peer->Error();
    // The blob: 33 {id, 1300} and chunks of 512, 512 and 276; an empty blob one empty chunk.
    EXPECT_EQ(sent[0].id, 33u);
    EXPECT_EQ(sent[0].fields[1].w[0], 1300u);
    std::vector<uint8_t> joined;
    // Message 33 announces the length and the chunks follow under the same id: 512 + 512 + 276 =
    // 1300. Joined in the order they arrived, they must give the blob back.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(sent[i].id, 32u);
        EXPECT_EQ(sent[i].fields[0].w[0], ids[0]);
        EXPECT_EQ(sent[i].fields[1].w[0], i < 3 ? 512u : 276u);
        joined.insert(joined.end(), sent[i].fields[2].bytes.begin(), sent[i].fields[2].bytes.end());
    }
    EXPECT_EQ(joined, big);
    // An empty blob still sends its announcement and one chunk of length 0.
    EXPECT_EQ(sent[4].id, 33u);
    EXPECT_EQ(sent[4].fields[1].w[0], 0u);
    EXPECT_EQ(sent[5].id, 32u);
    EXPECT_EQ(sent[5].fields[1].w[0], 0u);
    // The e-mail equal to the account name goes out empty; the proof answers the challenge.
    const PeerMsg& email = sent[6];
    EXPECT_EQ(email.id, 5u);
    EXPECT_EQ(FieldText(email, 4), u"");
    uint8_t digest[20], proof[20], newDigest[20];
    GameLibLoginDigest(u"mira@example.net", u"secret-pass", digest);
    // The proof combines the client's number, read from the message itself, with the challenge
    // from the peer's hello and the digest of name and password.
    GameLibChallengeDigest(email.fields[1].w[0], 0xC4A11, digest, proof);
    EXPECT_EQ(email.fields[2].bytes, PeerBytes(proof, proof + 20));
    // The new digest is also expected over the lower-case address, although the request was given
    // mixed case.
    GameLibLoginDigest(u"mira@example.net", u"secret-pass", newDigest);
    EXPECT_EQ(email.fields[3].bytes, PeerBytes(newDigest, newDigest + 20));
    // District counts: {id, a, c, b}.
    EXPECT_EQ(sent[7].id, 11u);
    EXPECT_EQ(sent[7].fields[1].w[0], 5u);
    EXPECT_EQ(sent[7].fields[2].w[0], 7u);
    EXPECT_EQ(sent[7].fields[3].w[0], 6u);
    // World entry: 37 for game type 2 (34's low five bits too), 41 otherwise.
    const uint32_t worldIds[] = {37, 37, 41, 41};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sent[8 + i].id, worldIds[i]) << i;
    // The second entry is sent[9]; its territory field shows the 3 left by the first entry instead
    // of -3.
    EXPECT_EQ(sent[9].fields[4].w[0], 3u) << "-3: the current territory, the last entry's";
    EXPECT_EQ(sent[8].fields[5].bytes, PeerBytes(block, block + 16));
    // Field 5 differs between the two messages: 37 carries the 16-byte block there, and 41 carries
    // the call's last argument, 4.
    EXPECT_EQ(sent[10].fields[5].w[0], 4u);
}

// OpenLocal makes a connection but no login, so there is no blob to replace. The call returns 0
// and nothing is queued.
TEST_F(GcRequestTest, StoreAuthDataBeforeTheBlobIsRefused) {
    OpenLocal();
    const uint8_t blob[3] = {1, 2, 3};
    OnGame([&] { EXPECT_EQ(GcStoreAuthData(3, blob), 0); });
    EXPECT_EQ(GcTransQueued(), 0u);
}

TEST_F(GcRequestTest, CheckoutSendsOnlyACardTailAndTheEncryptedPair) {
    // The table gives the card and expiry as entered and what may be sent readable. Sixteen digits
    // leave the last four and five digits leave 1112, but four digits leave nothing, because there
    // the tail would be the whole number. An expiry of 1/25 is padded to 01/25.
    struct Case {
        const char16_t* card;
        const char16_t* expiry;
        const char16_t* clear;
        const char16_t* sentExpiry;
    } cases[] = {
        {u"4111222233334444", u"1/25", u"4444", u"01/25"},
        {u"4111", u"12/25", u"", u"12/25"},
        {u"41112", u"07/26", u"1112", u"07/26"},
    };
    Session(84, {MsgPeerStep::Expect(4 + 3)});
    Ids(301);
    for (const Case& c : cases) {
        const uint32_t id = NextId();
        const uint32_t products[2] = {70, 71}, quantities[2] = {1, 3}, values[5] = {1, 2, 3, 4, 5};
        // The positions matter: the card is text 5, the expiry text 7 and the security text is the
        // last, 13. The fillers are all different, so a shifted text does not pass for another.
        const char16_t* texts[14] = {u"T1",    u"T2", u"T3", u"T4", u"T5",  c.card, u"T6",
                                     c.expiry, u"T7", u"T8", u"T9", u"T10", u"T11", u"987"};
        OnGame([&] { GcStoreCheckout(2, products, quantities, values, texts); });
        Finish(id);
    }
    OnGame([] { GcFlushTick(0); });
    // Seven are the four opening messages and the three checkouts. The search over the received
    // bytes below means something only once all of them are in.
    ASSERT_TRUE(m_peer->WaitReceived(7, 10000));
    const PeerBytes plain = m_peer->ReceivedPlain();
    const std::vector<PeerMsg> all = m_peer->Received();
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        const PeerMsg& m = all[4 + i];
        ASSERT_EQ(m.id, 54u);
        EXPECT_EQ(FieldText(m, 7), c.clear);
        EXPECT_EQ(FieldText(m, 14), c.sentExpiry);
        EXPECT_EQ(m.fields[20].w[0], 2u);
        EXPECT_EQ(m.fields[22].w[0], 2u);
        PeerBytes decrypted;
        // The peer's key opens field 6, which must hold the card and the security text joined by a
        // colon, such as 4111:987.
        ASSERT_TRUE(PeerRsaOaepDecrypt(m.fields[6].bytes.data(), m.fields[6].bytes.size(), &decrypted));
        std::string expected;
        for (const char16_t* t = c.card; *t; ++t)
            expected.push_back((char)*t);
        expected += ":987";
        EXPECT_EQ(std::string(decrypted.begin(), decrypted.end()), expected);
    }
    // Neither the whole card number nor the security text appears in the clear.
    auto contains = [&](const std::u16string& text) {
        PeerBytes needle;
        for (char16_t u : text) {
            needle.push_back((uint8_t)u);
            needle.push_back((uint8_t)(u >> 8));
        }
        return std::search(plain.begin(), plain.end(), needle.begin(), needle.end()) != plain.end();
    };
    EXPECT_FALSE(contains(u"4111222233334444"));
    EXPECT_FALSE(contains(u"41112"));
    EXPECT_FALSE(contains(u"987"));
}

// ---- replies and results ---------------------------------------------------------------------

TEST_F(GcRequestTest, RepliesFillTheResults) {
    OpenLocal();
    Ids(401);
    // District counts: items {3, 20} and {12, 5}; an empty list gives total 0.
    OnGame([] { GcRequestDistrictCounts(1, 2, 3); });
    // The total is 20 + 5 = 25. Counts are stored by key from offset 20, so key 3 lands at 32. The
    // 64-byte record has room for eleven of them, keys 0 to 10, so key 12 adds to the total
    // without a slot of its own.
    PeerMsg counts = Msg(26, {U32(401), U32(2), U32(3), U32(20), U32(12), U32(5)});
    Dispatch(counts);
    // No message 3 is needed here: reply 26 ends the request itself.
    Pump();
    ASSERT_EQ(PostsOf(27).size(), 1u);
    std::vector<uint8_t> e = PostsOf(27)[0].bytes;
    ASSERT_EQ(e.size(), 64u);
    EXPECT_EQ(Le32(e, 4), 1u);
    EXPECT_EQ(Le32(e, 8), 2u);
    EXPECT_EQ(Le32(e, 12), 3u);
    EXPECT_EQ(Le32(e, 16), 25u);
    EXPECT_EQ(Le32(e, 20 + 4 * 3), 20u);
    OnGame([] { GcRequestDistrictCounts(1, 2, 3); });
    Dispatch(Msg(26, {U32(402), U32(0)}));
    Pump();
    ASSERT_EQ(PostsOf(27).size(), 2u);
    EXPECT_EQ(Le32(PostsOf(27)[1].bytes, 16), 0u);

    // Play: the id of reply 17, the address and value of reply 8 (which ends it).
    s_posted.clear();
    OnGame([] { GcPlayCharacter(u"Aldra"); });
    const PeerBytes id17 = Bytes(16, 0x60), address = Bytes(24, 0x20);
    // This is the same message 17 that a login receives, but here it is the character id in it
    // that is checked; the empty unlock table has length 0.
    Dispatch(Msg(17, {U32(403), U32(0), U32(0), Blob(PeerBytes(8)), Blob(PeerBytes(8)), Blob(PeerBytes(16)), Blob(id17),
                      U32(0), U32(0), PeerField{}, U32(0), U32(0)}));
    Dispatch(Msg(8, {U32(403), U32(0), Blob(address), U32(77)}));
    Pump();
    ASSERT_EQ(PostsOf(35).size(), 1u);
    e = PostsOf(35)[0].bytes;
    // The layout is the error, 20 units of name at 4, the id at 44, the address at 60 and the
    // value at 84, which ends at 88.
    ASSERT_EQ(e.size(), 88u);
    EXPECT_EQ(TextAt(e, 4, 20), u"Aldra");
    EXPECT_EQ(PeerBytes(e.begin() + 44, e.begin() + 60), id17);
    EXPECT_EQ(PeerBytes(e.begin() + 60, e.begin() + 84), address);
    EXPECT_EQ(Le32(e, 84), 77u);
    // Playing a character also makes the id from reply 17 the current one in the account data.
    EXPECT_EQ(PeerBytes(GcAccountCharacterId(), GcAccountCharacterId() + 16), id17);

    // World entry: event 29, then the login-state notice whatever the error.
    uint32_t id = 404;
    // The first pass succeeds through reply 9 and the second fails through message 3 with error 5.
    // Each uses up one id, 404 and then 405.
    for (uint32_t error : {0u, 5u}) {
        s_posted.clear();
        OnGame([] { GcEnterWorld(2, 1, 2, 6, u"Aldra", nullptr, nullptr, 0); });
        if (error)
            Dispatch(Msg(3, {U32(id), U32(error)}));
        else
            Dispatch(Msg(9, {U32(id), U32(40), U32(41), Blob(address), U32(42)}));
        ++id;
        Pump();
        ASSERT_EQ(s_posted.size(), 2u) << error;
        EXPECT_EQ(s_posted[0].code, 29u);
        EXPECT_EQ(s_posted[1].code, (uint32_t)GC_EVENT_LOGIN_STATE);
        e = s_posted[0].bytes;
        ASSERT_EQ(e.size(), 84u);
        if (!error) {
            EXPECT_EQ(Le32(e, 4), 40u);
            EXPECT_EQ(Le32(e, 8), 41u);
            EXPECT_EQ(Le32(e, 80), 42u);
            // A successful entry makes its territory argument, 6, the current territory.
            EXPECT_EQ(GcGetTerritory(), 6);
        }
    }
}

TEST_F(GcRequestTest, CharacterRecordsFollowDeleteRenameAndSummary) {
    OpenLocal();
    Ids(501);
    // The character to be deleted has to be the current one, or the clearing checked below would
    // prove nothing.
    GcAccountSetCharacter(u"Aldra", Bytes(16, 3).data());
    // Deleting the current character clears it when sent; success marks its record.
    OnGame([] { GcDeleteCharacter(u"Aldra"); });
    EXPECT_EQ(std::u16string(GcAccountCharacterName()), u"");
    EXPECT_EQ(PeerBytes(GcAccountCharacterId(), GcAccountCharacterId() + 16), PeerBytes(16, 0));
    Finish(501);
    // Both events come from the end of the request, first its result and then the login-state
    // notice.
    ASSERT_EQ(s_posted.size(), 2u);
    EXPECT_EQ(s_posted[0].code, 33u);
    EXPECT_EQ(s_posted[0].bytes.size(), 44u);
    EXPECT_EQ(s_posted[1].code, (uint32_t)GC_EVENT_LOGIN_STATE);
    uint8_t record[132];
    // No summary for this name was received earlier, so the record found here was made by the
    // deletion's success.
    GcGetCharacterSummary(u"Aldra", record);
    EXPECT_EQ(Le32(std::vector<uint8_t>(record, record + 132), 0), 3600u);

    // Both renames: "A" missing becomes "B" with state 0 and value 0.
    struct Rename {
        bool paid;
        uint32_t event;
    } renames[] = {{false, 37}, {true, 203}};
    uint32_t id = 502;
    for (const Rename& r : renames) {
        s_posted.clear();
        // The two functions take the same arguments, old name and then new, so one loop covers
        // both. They differ in the event they post.
        OnGame([&] { (r.paid ? GcRenameCharacterPaid : GcRenameCharacter)(u"A", r.paid ? u"C" : u"B"); });
        Finish(id++);
        ASSERT_EQ(PostsOf(r.event).size(), 1u);
        // The error takes 4 bytes and two names of 20 units take 40 each, which makes 84. The new
        // name stands first and the old one second.
        EXPECT_EQ(PostsOf(r.event)[0].bytes.size(), 84u);
        EXPECT_EQ(TextAt(PostsOf(r.event)[0].bytes, 4, 20), r.paid ? u"C" : u"B");
        EXPECT_EQ(TextAt(PostsOf(r.event)[0].bytes, 44, 20), u"A");
    }
    GcGetCharacterSummary(u"B", record);
    std::vector<uint8_t> b(record, record + 132);
    EXPECT_EQ(TextAt(b, 24, 20), u"B");
    EXPECT_EQ(Le32(b, 0), 0u);
    EXPECT_EQ(Le32(b, 128), 0u);

    // A summary sent: {0, count, id, name, summary}.
    s_posted.clear();
    // 64 bytes fill the summary part of the record completely, so this also checks that nothing
    // spills into the value at 128.
    const PeerBytes summary = Bytes(64, 1), charId = Bytes(16, 0x33);
    OnGame([&] { GcSendCharacterSummary(u"Eryn", charId.data(), 64, summary.data()); });
    Finish(id);
    ASSERT_EQ(PostsOf(36).size(), 1u);
    EXPECT_EQ(PostsOf(36)[0].bytes.size(), 112u);
    GcGetCharacterSummary(u"Eryn", record);
    std::vector<uint8_t> s(record, record + 132);
    EXPECT_EQ(Le32(s, 0), 0u);
    EXPECT_EQ(Le32(s, 4), 64u);
    EXPECT_EQ(PeerBytes(s.begin() + 8, s.begin() + 24), charId);
    EXPECT_EQ(PeerBytes(s.begin() + 64, s.begin() + 128), summary);
    // No current character: a zeroed record.
    GcAccountSetCharacter(u"", nullptr);
    // A null name asks for the current character's record. With no current character the caller's
    // buffer is zeroed and does not keep its old bytes.
    GcGetCharacterSummary(nullptr, record);
    EXPECT_EQ(std::vector<uint8_t>(record, record + 132), std::vector<uint8_t>(132, 0));
}

// The limits are the caller's duty: a breach stops the process and is not reported as an error.
// The texts are the asserted expressions, so changing a condition or a member's name means
// changing them here.
TEST_F(GcRequestTest, CallerErrorsAreAssertions) {
    const uint8_t big[65] = {};
    EXPECT_ASSERT_DEATH(GcSendCharacterSummary(u"Eryn", big, 65, big),
                        "charSummaryBytes <= sizeof(trans->m_event.inCharacterData)");
    std::vector<uint32_t> items(129, 1);
    EXPECT_ASSERT_DEATH(GcStorePriceCart(129, items.data(), items.data()), "itemCount <= arrsize(trans->m_productIds)");
    std::vector<uint8_t> blob(2049);
    // Without a blob a store is simply refused with 0, so the account is logged in first to bring
    // the call to its size check.
    GcAccountLoginForTests(0);
    EXPECT_ASSERT_DEATH(GcStoreAuthData(2049, blob.data()), "bytes <= sizeof(trans->m_authData)");
}

// ---- friends ---------------------------------------------------------------------------------

TEST_F(GcRequestTest, FriendRecordsArriveAndResetDropsThem) {
    OpenLocal();
    const PeerBytes id1 = Bytes(16, 1), id2 = Bytes(16, 2);
    const uint32_t packed = (100u << 16) | 45000u; // a day and minutes since midnight
    Dispatch(Msg(16, {U32(7), U32(packed), Blob(id1), Text(u"Brin"), Text(u"Brin2"), Text(u"hello")}));
    Dispatch(Msg(18, {U32(8), U32(packed), Blob(id2), Text(u"Cael"), Text(u"Cael2"), Text(u"hi")}));
    // A second record with the first one's id. It is kept and counted, which gives the 3 in event
    // 50, but a look-up by id still returns the earlier record.
    Dispatch(Msg(16, {U32(9), U32(packed), Blob(id1), Text(u"Later"), Text(u""), Text(u"")}));
    PumpUntil([] { return false; }, 5);
    ASSERT_EQ(PostsOf(48).size(), 1u) << "only message 18 announces its friend";
    EXPECT_EQ(PostsOf(48)[0].bytes, id2);
    uint8_t info[624];
    ASSERT_EQ(GcGetFriendRecord(id1.data(), info), 1);
    // The record holds the id at 0, the number at 16, two names of 20 units at 20 and 60, the
    // 64-bit time at 104 and a text of 256 units at 112, ending at 624.
    std::vector<uint8_t> r(info, info + 624);
    EXPECT_EQ(PeerBytes(r.begin(), r.begin() + 16), id1);
    EXPECT_EQ(Le32(r, 16), 7u) << "the first record of the id";
    EXPECT_EQ(TextAt(r, 20, 20), u"Brin");
    EXPECT_EQ(TextAt(r, 60, 20), u"Brin2");
    EXPECT_EQ(Le64(r, 104), OsTimeFromPacked(packed));
    EXPECT_EQ(TextAt(r, 112, 256), u"hello");
    // 19 {0} with records held: event 50 {count}.
    Dispatch(Msg(19, {U32(0)}));
    PumpUntil([] { return false; }, 5);
    ASSERT_EQ(PostsOf(50).size(), 1u);
    EXPECT_EQ(Le32(PostsOf(50)[0].bytes, 0), 3u);
    GcAccountReset();
    EXPECT_EQ(GcGetFriendRecord(id1.data(), info), 0);
    // The same message as before, now with an empty list. The number of events staying at 1 shows
    // that it posts nothing for an empty list.
    Dispatch(Msg(19, {U32(0)}));
    PumpUntil([] { return false; }, 5);
    EXPECT_EQ(PostsOf(50).size(), 1u) << "no records, no event";
}

// A server that pushes records without end meets the caps: the records past them are
// refused with one log line, those held stay as they were, and the look-ups by name
// still find the first record of each name.
TEST_F(GcRequestTest, PushedRecordsStopAtTheirCaps) {
    OpenLocal();
    Ids(951);
    OnGame([] { GcLoginRequest(Bytes(16, 1).data(), Bytes(16, 2).data(), u"", false); });
    // Adding 100000 gives the numbers six digits, so name(3) is Char100003 and all names used here
    // have the same length. The digits are taken from the lowest up, and inserting each at
    // position 4 puts them in reading order.
    auto name = [](unsigned i) {
        std::u16string out = u"Char";
        for (unsigned v = i + 100000; v; v /= 10)
            out.insert(out.begin() + 4, (char16_t)(u'0' + v % 10));
        return out;
    };
    // Fifty records go past the cap. Each carries its index as its value, so an overwritten record
    // could be told from an untouched one.
    for (unsigned i = 0; i < GC_MAX_SUMMARIES + 50; ++i)
        Dispatch(Msg(7, {U32(951), Blob(Bytes(16, 9)), U32(i), Text(name(i)), U32(0), PeerField{}}));
    // Sent when the store is already full: a name that is held needs no new place, so its value
    // must still change from 3 to 77.
    Dispatch(Msg(7, {U32(951), Blob(Bytes(16, 9)), U32(77), Text(name(3)), U32(0), PeerField{}}));
    Dispatch(AuthPeer::PrefData(951));
    Dispatch(Msg(27, {U32(951), U32(0), U32(0), U32(0)}));
    Pump();
    uint8_t record[132];
    EXPECT_EQ(GcGetCharacterSummaryByIndex(GC_MAX_SUMMARIES - 1, record), 1);
    EXPECT_EQ(GcGetCharacterSummaryByIndex(GC_MAX_SUMMARIES, record), 0);
    // This is the name of the first record past the cap. A name that is not held gives a zeroed
    // record.
    GcGetCharacterSummary(name(GC_MAX_SUMMARIES).c_str(), record);
    EXPECT_EQ(std::vector<uint8_t>(record, record + 132), std::vector<uint8_t>(132, 0)) << "refused";
    GcGetCharacterSummary(name(3).c_str(), record);
    EXPECT_EQ(Le32(std::vector<uint8_t>(record, record + 132), 128), 77u) << "a held name is still updated";
    // The fifty refusals give one line between them, so a server that keeps pushing cannot fill
    // the log.
    EXPECT_EQ(LogLines(2, u"character summaries held"), 1u);

    // A rename keeps the look-ups right: the old name is gone, the new one found.
    OnGame([&] { GcRenameCharacter(name(5).c_str(), u"Renamed"); });
    Finish(952);
    // The renamed record keeps its index, 5, and the look-up by name has to follow the change in
    // both directions.
    EXPECT_EQ(GcGetCharacterSummaryByIndex(5, record), 1);
    EXPECT_EQ(TextAt(std::vector<uint8_t>(record, record + 132), 24, 20), u"Renamed");
    GcGetCharacterSummary(u"Renamed", record);
    EXPECT_EQ(TextAt(std::vector<uint8_t>(record, record + 132), 24, 20), u"Renamed");
    GcGetCharacterSummary(name(5).c_str(), record);
    EXPECT_EQ(std::vector<uint8_t>(record, record + 132), std::vector<uint8_t>(132, 0));

    const uint32_t packed = (100u << 16) | 45000u;
    PeerBytes id(16, 0);
    for (unsigned i = 0; i < GC_MAX_FRIENDS + 20; ++i) {
        // Writing the index into the first four bytes makes the ids distinct, so records that
        // share the name Brin are still separate friends.
        StoreLe32(id.data(), i);
        Dispatch(Msg(16, {U32(i), U32(packed), Blob(id), Text(u"Brin"), Text(u""), Text(u"")}));
    }
    EXPECT_EQ(GcAccountFriendCount(), GC_MAX_FRIENDS);
    uint8_t info[624];
    StoreLe32(id.data(), GC_MAX_FRIENDS - 1);
    EXPECT_EQ(GcGetFriendRecord(id.data(), info), 1);
    StoreLe32(id.data(), GC_MAX_FRIENDS);
    EXPECT_EQ(GcGetFriendRecord(id.data(), info), 0) << "refused";
    EXPECT_EQ(LogLines(2, u"friend records held"), 1u);
    // The next login's reset makes room again.
    GcAccountReset();
    // The id still holds GC_MAX_FRIENDS from the refused look-up above, so the very record that
    // was turned away is now accepted.
    Dispatch(Msg(16, {U32(1), U32(packed), Blob(id), Text(u"Brin"), Text(u""), Text(u"")}));
    EXPECT_EQ(GcGetFriendRecord(id.data(), info), 1);
}

TEST_F(GcRequestTest, FriendTextsReplaceNames) {
    OpenLocal();
    Ids(601);
    OnGame([] { GcFriendAdd(u"Aldra", u"Brin", 2); });
    // An empty text must not wipe a name: after both replies the first name still reads Aldra and
    // the second is the long one.
    Dispatch(Msg(4, {U32(601), Text(u"")}));
    Dispatch(Msg(4, {U32(601), Text(u"Brin of Tolhaven Hills")}));
    Finish(601);
    ASSERT_EQ(PostsOf(38).size(), 1u);
    std::vector<uint8_t> e = PostsOf(38)[0].bytes;
    ASSERT_EQ(e.size(), 104u);
    EXPECT_EQ(Le32(e, 4), 2u);
    EXPECT_EQ(TextAt(e, 24, 20), u"Aldra");
    // The field has 20 units with one for the terminator, so 19 characters of the text remain.
    EXPECT_EQ(TextAt(e, 64, 20), u"Brin of Tolhaven Hi") << "cut to its capacity";
}

// ---- account rights and territory -------------------------------------------------------------

TEST_F(GcRequestTest, RightsUpdateReplacesMasksAndTable) {
    OpenLocal();
    GcAccountLoginForTests(1);
    // The table is two pairs of 16-bit numbers, {7, 3} and {2, 9}, 8 bytes in all and again not in
    // order of id.
    Dispatch(Msg(24, {U32(0), Blob(Le({0x1, 0x40000000})), Blob(Le({0x4, 0})), U32(8), Blob(Le({7, 3, 2, 9}, 2))}));
    PumpUntil([] { return false; }, 5);
    EXPECT_EQ(PostsOf(26).size(), 1u);
    EXPECT_EQ(GcGetAccountChapterBits(0), 0x4000000000000001ull);
    EXPECT_NE(GcGetAccountChapterBits(1), GcGetAccountChapterBits(0)) << "widened by the account's access";
    EXPECT_EQ(GcGetAccountFeatureBits(0), 4ull);
    EXPECT_EQ(GcGetAccountUnlockCount(2), 9u);
    EXPECT_EQ(GcGetAccountUnlockCount(7), 3u);
    GcSetTerritory(5);
    // -3 means the current territory, so it leaves the 5 in place. The account's own territory is
    // a separate value and keeps the 1 given at the login.
    GcSetTerritory(-3);
    EXPECT_EQ(GcGetTerritory(), 5);
    EXPECT_EQ(GcGetAccountTerritory(), 1);
}

// ---- the store ---------------------------------------------------------------------------------

TEST_F(GcRequestTest, StoreRepliesLandInTheirRecords) {
    OpenLocal();
    Ids(701);
    // Builds message 30 with three whole numbers, 11, 12 and 13, and five amounts. The fields are
    // 32-bit words, so the floats go in as their bit patterns.
    auto amounts = [](uint32_t id) {
        float f[5] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
        std::vector<PeerField> fields = {U32(id), U32(11), U32(12), U32(13)};
        for (float v : f) {
            uint32_t bits;
            memcpy(&bits, &v, 4);
            fields.push_back(U32(bits));
        }
        return Msg(30, fields);
    };
    auto f32 = [](const std::vector<uint8_t>& e, size_t at) {
        const uint32_t bits = Le32(e, at);
        float v;
        memcpy(&v, &bits, 4);
        return v;
    };
    // Checkout (32): K1, K2, K3; phone (33) the same; price cart (35) K3 only.
    const uint32_t values[5] = {};
    const char16_t* texts[14] = {u"", u"", u"", u"", u"",   u"4111222233334444", u"", u"", u"",
                                 u"", u"", u"", u"", u"123"};
    // An empty cart is allowed, with null arrays for a count of 0. The 14 texts still have to be
    // there, including a card number and a security text.
    OnGame([&] { GcStoreCheckout(0, nullptr, nullptr, values, texts); });
    Dispatch(amounts(701));
    // Message 30 only delivers the amounts; the request stays open until message 3 ends it.
    Finish(701);
    OnGame([] { GcStorePhoneRequest(1, 2, 3, u"555"); });
    Dispatch(amounts(702));
    Finish(702);
    const uint32_t products[1] = {5}, quantities[1] = {1};
    OnGame([&] { GcStorePriceCart(1, products, quantities); });
    Dispatch(amounts(703));
    Dispatch(Msg(31, {U32(703), U32(2), Blob(Le({21, 22})), U32(2), Blob(Le({31, 32}))}));
    Finish(703);
    // Checkout and phone request fill the same 36-byte record, so one set of checks serves both.
    // K2 and K3 change places on the way from the message, and the third amount changes its sign.
    for (uint32_t event : {59u, 201u}) {
        ASSERT_EQ(PostsOf(event).size(), 1u) << event;
        const std::vector<uint8_t> e = PostsOf(event)[0].bytes;
        ASSERT_EQ(e.size(), 36u);
        EXPECT_EQ(Le32(e, 4), 11u);
        EXPECT_EQ(Le32(e, 8), 13u) << "K3";
        EXPECT_EQ(Le32(e, 12), 12u) << "K2";
        EXPECT_EQ(f32(e, 16), 1.5f);
        EXPECT_EQ(f32(e, 24), -3.5f) << "F3 negated";
        EXPECT_EQ(f32(e, 32), 5.5f);
    }
    ASSERT_EQ(PostsOf(60).size(), 1u);
    std::vector<uint8_t> e = PostsOf(60)[0].bytes;
    ASSERT_EQ(e.size(), 168u);
    EXPECT_EQ(Le32(e, 4), 11u);
    EXPECT_EQ(Le32(e, 8), 13u);
    // This is where the other two results hold K2. The price cart does not take it over, so it
    // stays 0.
    EXPECT_EQ(Le32(e, 12), 0u);
    EXPECT_EQ(f32(e, 24), -3.5f);
    EXPECT_EQ(Le32(e, 36), 2u);
    // Each array has 16 places of 4 bytes: the message's second one starts at 40, its first one at
    // 104, and the record ends at 168.
    EXPECT_EQ(Le32(e, 40), 31u) << "the second array first";
    EXPECT_EQ(Le32(e, 104), 21u);

    // Catalogue: entries by index; the 129th ends it with 10.
    OnGame([] { GcStoreGetCatalogue(); });
    auto entry = [](uint32_t id, uint32_t value) {
        PeerBytes g1 = Le({0x3F800000, 0x40000000, 0x40400000, 0x40800000}); // 1, 2, 3, 4
        return Msg(35, {U32(id), U32(value), Blob(g1), Blob(PeerBytes(16)), Blob(PeerBytes(16)), Text(u"Item")});
    };
    Dispatch(entry(704, 500));
    Dispatch(entry(704, 501));
    Dispatch(Msg(29, {U32(704), U32(15), U32(2)}));
    Pump();
    ASSERT_EQ(PostsOf(56).size(), 1u);
    e = PostsOf(56)[0].bytes;
    // The size is a 16-byte head, 128 values (512 bytes), twelve columns of 128 floats (6144) and
    // 128 texts of 32 bytes (4096): 10768 together.
    ASSERT_EQ(e.size(), 10768u);
    EXPECT_EQ(Le32(e, 0), 0u);
    EXPECT_EQ(Le32(e, 4), 2u) << "currency";
    EXPECT_EQ(Le32(e, 8), 15u) << "discount";
    EXPECT_EQ(Le32(e, 12), 2u);
    EXPECT_EQ(Le32(e, 16), 500u);
    EXPECT_EQ(Le32(e, 20), 501u);
    EXPECT_EQ(Le32(e, 24), 0u);
    // The floats are stored by column: float k of entry i is at 528 + 512 * k + 4 * i. For entry 1
    // that gives 532 for its first float and 1044 for its second.
    const size_t group1 = 16 + 512;
    EXPECT_EQ(f32(e, group1 + 4), 1.0f) << "float 0 of entry 1";
    EXPECT_EQ(f32(e, group1 + 512 + 4), 2.0f) << "float 1 of entry 1";
    const size_t textsAt = 16 + 512 + 3 * 4 * 512;
    EXPECT_EQ(TextAt(e, textsAt + 32, 16), u"Item");
    EXPECT_EQ(TextAt(e, textsAt + 64, 16), u"");
    OnGame([] { GcStoreGetCatalogueAlt(); });
    // No message 29 follows. The entry past the 128 places ends the request itself, with error 10
    // and the first 128 kept.
    for (int i = 0; i < 129; ++i)
        Dispatch(entry(705, (uint32_t)i));
    Pump();
    ASSERT_EQ(PostsOf(56).size(), 2u);
    EXPECT_EQ(Le32(PostsOf(56)[1].bytes, 0), 10u);
    EXPECT_EQ(Le32(PostsOf(56)[1].bytes, 12), 128u);
    // Reply 31 with unequal counts is refused.
    EXPECT_EQ(Dispatch(Msg(31, {U32(1), U32(3), Blob(Le({1, 2, 3})), U32(4), Blob(Le({1, 2, 3, 4}))})), 0u);
}

// Reply 31 with unequal counts over the real connection: the connection closes and the
// waiting request ends with 7.
TEST_F(GcRequestTest, UnequalStoreArraysCloseTheConnection) {
    Ids(801);
    // The peer sends the unequal arrays once the price cart request has arrived, so the request is
    // waiting when the connection closes.
    Session(85, {MsgPeerStep::Expect(5),
                 AuthPeer::Send(Msg(31, {U32(801), U32(3), Blob(Le({1, 2, 3})), U32(4), Blob(Le({1, 2, 3, 4}))}))});
    const uint32_t products[1] = {5}, quantities[1] = {1};
    OnGame([&] { GcStorePriceCart(1, products, quantities); });
    OnGame([] { GcFlushTick(0); });
    // No message 3 is ever sent, so the result can come only from the loss of the connection.
    ASSERT_TRUE(PumpUntil([] { return !PostsOf(60).empty(); })) << m_peer->Error();
    EXPECT_EQ(Le32(PostsOf(60)[0].bytes, 0), (uint32_t)GC_ERROR_CONNECTION_LOST);
    EXPECT_NE(GcAuthStatus(nullptr), 0u);
}

} // namespace

} // namespace GcRequestTestLocal
