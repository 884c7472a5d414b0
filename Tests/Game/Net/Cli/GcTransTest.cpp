// The transaction queue: one request at a time in creation order, waiting for the
// connection, the ends with 7, 26 and 58, cancelling by number and by mask, ids that
// skip 0, reply routing and the login-state notice after error 14.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/LoopbackPeer.h"

#include "Game/Net/Cli/GcTrans.h"

#include <atomic>

namespace GcTransTestLocal {

namespace {

// Drives the transaction queue with requests that put nothing on the wire. TestTrans notes its id
// in s_sent when the queue sends it, and on completion posts its error and id as an event that
// CollectWords unpacks into s_wordPosts. A test starts the context, creates requests inside
// OnGame, lets the queue run, and then reads the send order from one vector and the results from
// the other. Requests end by GcTransFinish, a cancel, a lost connection or the shutdown of the
// context. Both vectors are shared by the whole file, so SetUp clears them.
struct WordPost {
    uint32_t code;
    std::vector<uint32_t> words;
};
std::vector<WordPost> s_wordPosts;
std::vector<uint32_t> s_sent; // transaction ids in the order they were sent

// A request class of the tests: its result event is 1000 + its number, with the
// record {error, transaction id}.
class TestTrans : public GcTrans {
public:
    TestTrans(uint32_t number, uint32_t bits = 0) : GcTrans(GC_CLASS_REQUEST | bits | number, GC_KIND_AUTH) {}
    void Send() override { s_sent.push_back(m_transId); }
    void Complete() override {
        const uint32_t record[2] = {m_error, m_transId};
        // The mask strips the flag bits from the class, so number 19 posts 1019 with or without
        // GC_CLASS_WORLD_ENTRY.
        EventPost(EventContextGetActive(), 0, 1000 + (m_class & GC_CLASS_NUMBER_MASK), record, sizeof(record));
    }
};

void CollectWords(EventDispatch*, const void* data) {
    EventPostMsg msg;
    const uint8_t* payload = (const uint8_t*)EventPostRead(data, &msg);
    // Other posts are dropped, because the tests index s_wordPosts from 0 and compare whole code
    // lists.
    if (msg.messageId != GC_EVENT_LOGIN_STATE && msg.messageId < 1000)
        return;
    WordPost p{msg.messageId, {}};
    // Takes whole words only: the 8-byte record of TestTrans gives two, and one to three trailing
    // bytes would be ignored.
    for (uint32_t i = 0; i + 4 <= msg.bytes; i += 4) {
        uint32_t w;
        memcpy(&w, payload + i, 4);
        p.words.push_back(w);
    }
    s_wordPosts.push_back(p);
}

std::atomic<bool> s_releaseLookup;
// Keeps a lookup outstanding until s_releaseLookup is set. The 20000 sleeps of 1 ms bound the wait
// to some 20 seconds if nobody releases it.
unsigned HoldingResolver(const char*, uint32_t*, unsigned) {
    for (int i = 0; i < 20000 && !s_releaseLookup; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

class GcTransTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        s_wordPosts.clear();
        s_sent.clear();
        s_releaseLookup = false;
        GcAuthSetTestActive(false, 0);
    }
    void TearDown() override {
        // Released before the base class stops the context, so that a resolver call still sleeping
        // can return.
        s_releaseLookup = true;
        GcAuthSetTestActive(false, 0);
        GcTest::TearDown();
    }
    // A client whose servers are known and whose connection is made by the seam.
    void StartReady(uint32_t connId) {
        GcAuthSetTestActive(true, connId);
        Start(LoopbackClosedPort());
        // Needs the context Start has just created, so posts made during the start itself are not
        // collected.
        OnGame([] { EventRegisterHandler(EVENT_POST, CollectWords, 2); });
    }
    void Run() {
        OnGame([] { GcRunRequests(); });
        // The condition never holds, so this pumps for the full 20 ms, giving posted results time
        // to reach CollectWords; the false it returns is expected.
        PumpUntil([] { return false; }, 20);
    }
    static std::vector<uint32_t> Codes() {
        std::vector<uint32_t> out;
        for (const WordPost& p : s_wordPosts)
            out.push_back(p.code);
        return out;
    }
};

TEST_F(GcTransTest, RequestsGoOutOneAtATimeInCreationOrder) {
    StartReady(5);
    TestTrans *a = nullptr, *b = nullptr;
    OnGame([&] {
        a = new TestTrans(7);
        b = new TestTrans(8);
        GcRunRequests();
    });
    // The queue owns the requests and lets go of them once they finish, so the ids are copied
    // while both still exist.
    const uint32_t idA = a->m_transId, idB = b->m_transId;
    EXPECT_EQ(s_sent, std::vector<uint32_t>{idA}) << "the second waits for the first";
    EXPECT_EQ(b->m_state, (uint32_t)GC_TRANS_NEW);
    OnGame([&] { EXPECT_EQ(GcTransFinish(idA, 0), 1u); });
    Run();
    EXPECT_EQ(s_sent, (std::vector<uint32_t>{idA, idB}));
    // Only the first request has a result; the second has been sent but not finished.
    ASSERT_EQ(s_wordPosts.size(), 1u);
    EXPECT_EQ(s_wordPosts[0].code, 1007u);
    EXPECT_EQ(s_wordPosts[0].words, (std::vector<uint32_t>{0, idA}));
    OnGame([&] { EXPECT_EQ(GcTransFinish(idB, 9), 0u) << "an error ends it but answers 0"; });
    Run();
    EXPECT_EQ(s_wordPosts.back().words, (std::vector<uint32_t>{9, idB}));
    EXPECT_EQ(GcTransQueued(), 0u);
}

TEST_F(GcTransTest, IdsSkipZeroAfterTheCounterWraps) {
    StartReady(5);
    // The first id is 0xFFFFFFFF; the next step wraps to 0, which is skipped, so the second id is
    // 1.
    GcTransSetCounter(0xFFFFFFFE);
    OnGame([] {
        GcTrans* a = new TestTrans(7);
        GcTrans* b = new TestTrans(7);
        EXPECT_EQ(a->m_transId, 0xFFFFFFFFu);
        EXPECT_EQ(b->m_transId, 1u);
        GcCancelRequests(7);
    });
    EXPECT_EQ(GcTransQueued(), 0u);
}

TEST_F(GcTransTest, CancelMarksExactlyTheClassesItNames) {
    StartReady(5);
    struct Case {
        // A number selects by equality, not by shared bits: 19 leaves 20 and 21 alone although all
        // three have bit 4 set. High bits select by flag: 0x40000000 takes both world entry
        // requests whatever their number, and 0x60000000 takes the same two but also leaves the
        // game server through bit 29. 0xDFFFFFFF is every bit except 29, so it cancels all four
        // without leaving.
        uint32_t mask;
        std::vector<bool> cancelled; // for numbers 19, 19 (world entry), 20 (world entry), 21 (notice)
        bool leaves;
    } cases[] = {
        {19, {true, true, false, false}, false},         {0xFFFFFFFF, {true, true, true, true}, true},
        {0xDFFFFFFF, {true, true, true, true}, false},   {0x60000000, {false, true, true, false}, true},
        {0x40000000, {false, true, true, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        GcGameResetForTests(false);    // the game state 0: a leave makes it 1
        GcAuthSetTestActive(false, 0); // keep everything queued: nothing connects
        std::vector<GcTrans*> t;
        OnGame([&] {
            t = {new TestTrans(19), new TestTrans(19, GC_CLASS_WORLD_ENTRY), new TestTrans(20, GC_CLASS_WORLD_ENTRY),
                 new TestTrans(21, GC_CLASS_LOGIN_NOTICE)};
            GcCancelMatching(c.mask);
        });
        // Cancelling only marks the requests; they stay queued until Run, so the pointers can
        // still be read here.
        for (size_t i = 0; i < t.size(); ++i)
            EXPECT_EQ(t[i]->m_error == GC_ERROR_CANCELLED, c.cancelled[i]) << i;
        EXPECT_EQ(GcGameState(), c.leaves ? 1u : 0u) << "bit 29 leaves the game server";
        // Cancels what the case left over, such as 20 and 21 after mask 19, so that the queue can
        // empty. Bit 29 stays clear to avoid another leave.
        OnGame([] { GcCancelMatching(0xDFFFFFFF); });
        s_wordPosts.clear();
        Run();
        ASSERT_EQ(GcTransQueued(), 0u);
        EXPECT_EQ(Codes(), (std::vector<uint32_t>{1019, 1019, 1020, 1021, GC_EVENT_LOGIN_STATE}))
            << "every cancelled request still reports, and bit 28 adds the notice";
    }
}

TEST_F(GcTransTest, WaitingRequestsEndWithTheConnectionsStatus) {
    // No server at all: 26. A server that refuses every connect: 58.
    struct Case {
        bool fixedServer;
        uint32_t error;
    } cases[] = {{false, GC_ERROR_NO_SERVER}, {true, GC_ERROR_NOT_CONNECTED}};
    // The case without a server runs first, while the reset from SetUp still holds and no address
    // has been set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        s_wordPosts.clear();
        const uint16_t closed = LoopbackClosedPort();
        if (c.fixedServer) {
            char16_t server[32];
            StrPrintf(server, 32, u"127.0.0.1:%u", (unsigned)closed);
            GcSetAuthServer(server);
        }
        Start(closed);
        OnGame([] {
            EventRegisterHandler(EVENT_POST, CollectWords, 2);
            new TestTrans(7);
        });
        // The test never calls GcRunRequests here; pumping alone has to end the request.
        ASSERT_TRUE(PumpUntil([] { return !s_wordPosts.empty(); }))
            << "the dispatcher runs the queue after each notification";
        EXPECT_EQ(s_wordPosts[0].words[0], c.error);
        Stop();
    }
}

TEST_F(GcTransTest, ARequestMadeWhileConnectingIsSentOnceTheConnectionIsActive) {
    // The lookup of the servers stays outstanding: the request waits in state 2.
    ExeAddrSetResolver(HoldingResolver);
    Start(LoopbackClosedPort());
    OnGame([] { EventRegisterHandler(EVENT_POST, CollectWords, 2); });
    GcTrans* t = nullptr;
    OnGame([&] {
        t = new TestTrans(7);
        GcRunRequests();
    });
    EXPECT_EQ(t->m_state, (uint32_t)GC_TRANS_WAITING);
    EXPECT_TRUE(s_sent.empty());
    // The seam supplies connection 9 while the real lookup is still held, and the waiting request
    // goes out on it.
    GcAuthSetTestActive(true, 9);
    Run();
    EXPECT_EQ(t->m_state, (uint32_t)GC_TRANS_SENT);
    // The request remembers the connection it was sent on, which is how a later replacement can be
    // noticed.
    EXPECT_EQ(t->m_connId, 9u);
    // The connection it went out on is replaced: it ends with 7 although the new one is active.
    GcAuthSetTestActive(true, 10);
    Run();
    ASSERT_EQ(s_wordPosts.size(), 1u);
    EXPECT_EQ(s_wordPosts[0].words[0], (uint32_t)GC_ERROR_CONNECTION_LOST);
}

TEST_F(GcTransTest, RepliesFindOnlyTheirSentTransactionAndError14PostsTheNotice) {
    StartReady(5);
    GcTrans *a = nullptr, *b = nullptr;
    OnGame([&] {
        a = new TestTrans(7);
        b = new TestTrans(8);
        GcRunRequests();
    });
    EXPECT_EQ(GcTransFindSent(a->m_transId, 7), a);
    // Number 0 matches any request number, so the id alone decides.
    EXPECT_EQ(GcTransFindSent(a->m_transId, 0), a);
    EXPECT_EQ(GcTransFindSent(a->m_transId, 8), nullptr) << "another request number";
    EXPECT_EQ(GcTransFindSent(b->m_transId, 8), nullptr) << "not sent yet";
    EXPECT_EQ(GcTransFindSent(0x7777, 0), nullptr) << "not queued";
    OnGame([&] { GcTransFinish(a->m_transId, GC_ERROR_LOGIN_NOTICE); });
    Run();
    ASSERT_GE(s_wordPosts.size(), 2u);
    EXPECT_EQ(s_wordPosts[0].code, 1007u);
    EXPECT_EQ(s_wordPosts[0].words[0], (uint32_t)GC_ERROR_LOGIN_NOTICE);
    EXPECT_EQ(s_wordPosts[1].code, (uint32_t)GC_EVENT_LOGIN_STATE) << "after the result, without bit 28";
    // The notice carries a single word, 0, and not the error and id pair of a result.
    EXPECT_EQ(s_wordPosts[1].words, std::vector<uint32_t>{0});
}

TEST_F(GcTransTest, ShutdownDestroysQueuedRequestsWithoutCompletingThem) {
    StartReady(5);
    OnGame([] {
        new TestTrans(7);
        new TestTrans(8);
    });
    Stop();
    EXPECT_EQ(GcTransQueued(), 0u);
    // A call to Complete would have posted 1007 or 1008.
    EXPECT_TRUE(s_wordPosts.empty());
}

} // namespace

} // namespace GcTransTestLocal
