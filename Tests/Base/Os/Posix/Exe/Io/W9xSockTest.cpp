// Sockets against loopback test servers: data order through partial sends, the
// receive buffer's consumed-bytes rule, exactly-once disconnection, failed and
// abandoned connects, event matching by message number and descriptor, the full
// receive buffer, and the Winsock code table. Every wait is bounded.
#include "Base/Os/Posix/Exe/Io/W9xSock.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Log.h"
#include "Tests/Base/Os/Posix/Exe/ExeTestWait.h"
#include "Tests/Peers/LoopbackPeer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace W9xSockTestLocal {

namespace {

// One connection's view of its notifications.
struct CClient {
    // Guards the vectors, the string and the socket pointer, which Notify changes on the socket's
    // thread while a test polls through Count, Codes and DataBytes.
    std::mutex lock;
    std::vector<uint32_t> codes;
    std::vector<std::string> seen; // the whole buffer at each data notification
    std::string data;              // the bytes consumed, in order
    // The values passed to W9xSocketSendNotify, in the order their notifications arrived.
    std::vector<uintptr_t> sendValues;
    // Set at the connected notification and back to null at the disconnect, because Notify deletes
    // the socket there. Copy whatever is needed from it before the disconnect can happen.
    ExeIoSocket* socket = nullptr;
    ExeAddr peer = {};
    uint32_t firstByte = 0;
    // Policy: bytes consumed at the first data notification (-1: all), all later.
    int consumeFirst = -1;
    bool consumeNothing = false;
    // What Notify returns for data. Zero asks for the connection to be ended.
    uint32_t keepOnData = 1;

    size_t Count(uint32_t code) {
        std::lock_guard<std::mutex> guard(lock);
        size_t n = 0;
        for (uint32_t c : codes)
            n += c == code;
        return n;
    }
    std::vector<uint32_t> Codes() {
        std::lock_guard<std::mutex> guard(lock);
        return codes;
    }
    size_t DataBytes() {
        std::lock_guard<std::mutex> guard(lock);
        return data.size();
    }
};

// Finds its CClient in two ways. Until the connect is settled the user word is not yet set, so the
// two connect codes take the client from the record's connectArg. The connected case then stores
// the client in the user word, and later codes read it there. The comparison relies on the connect
// codes being numbered no higher than W9X_SOCKET_CONNECTED.
uint32_t Notify(ExeIoSocket* socket, uint32_t code, void* record, uintptr_t* userWord) {
    CClient* client =
        code <= W9X_SOCKET_CONNECTED ? (CClient*)((W9xSocketConnectRecord*)record)->connectArg : (CClient*)*userWord;
    // A unique_lock rather than a lock_guard, because the disconnect case has to let go before the
    // end of the function.
    std::unique_lock<std::mutex> guard(client->lock);
    client->codes.push_back(code);
    switch (code) {
        case W9X_SOCKET_CONNECT_FAILED:
            EXPECT_EQ(socket, nullptr);
            break;
        case W9X_SOCKET_CONNECTED: {
            auto* connect = (W9xSocketConnectRecord*)record;
            *userWord = (uintptr_t)client;
            client->socket = socket;
            client->peer = connect->peer;
            client->firstByte = connect->firstByte;
            break;
        }
        case W9X_SOCKET_DATA: {
            auto* data = (W9xSocketDataRecord*)record;
            // Recorded before the policy is applied, so a size of 1 below means that this is the
            // first data notification.
            client->seen.emplace_back((const char*)data->data, data->bytes);
            uint32_t take = data->bytes;
            if (client->consumeNothing)
                take = 0;
            else if (client->consumeFirst >= 0 && client->seen.size() == 1)
                take = (uint32_t)client->consumeFirst;
            client->data.append((const char*)data->data, take);
            // Tells the socket how much to drop from the front of its buffer. With "HELLO" and
            // consumeFirst 3, data gains "HEL", and "LO" is still at the front next time.
            data->consumed = take;
            return client->keepOnData;
        }
        case W9X_SOCKET_SEND_NOTIFY:
            client->sendValues.push_back(((W9xSocketDataRecord*)record)->value);
            break;
        case W9X_SOCKET_DISCONNECTED:
            client->socket = nullptr;
            // Once the lock is free, a waiting test can see the disconnect, return and destroy its
            // CClient. Nothing after this line may touch client.
            guard.unlock();
            W9xSocketDelete(socket); // owners delete inside the notification
            return 1;
        default:
            ADD_FAILURE() << "unexpected notification " << code;
    }
    return 1;
}

// The port is passed in host order, while the address field is stored in network order, hence the
// htonl.
ExeAddr Loopback(uint16_t port) {
    ExeAddr addr = {};
    addr.family = EXE_ADDR_FAMILY_INET;
    ExeAddrSetPort(port, &addr);
    addr.address = htonl(INADDR_LOOPBACK);
    return addr;
}

// Hands the client's address to the socket as its connect argument, so the client must stay alive
// until its failure or disconnect notification has arrived. The id must be nonzero even if the
// connect is still in progress or is going to fail. The result is left for the caller to check.
uint32_t Connect(CClient* client, uint16_t port, const void* data = nullptr, uint32_t bytes = 0,
                 uint32_t sendBuffer = 0, uint32_t* id = nullptr) {
    uint32_t socketId = 0;
    ExeAddr addr = Loopback(port);
    uint32_t result = ExeIoSocketConnect(&socketId, &addr, Notify, (uintptr_t)client, data, bytes, sendBuffer, 0);
    EXPECT_NE(socketId, 0u);
    if (id)
        *id = socketId;
    return result;
}

bool WaitConnected(CClient* client) {
    return TestWaitFor([client] { return client->Count(W9X_SOCKET_CONNECTED) == 1; });
}

// Ends a connection and waits for its last notification, after which the client may go out of
// scope. A client that never connected, or is already disconnected, has a null socket and is left
// alone.
void CloseAndWait(CClient* client) {
    ExeIoSocket* socket;
    {
        // Held only for the copy. Notify takes the same lock, so keeping it through the wait would
        // block the very notification being waited for.
        std::lock_guard<std::mutex> guard(client->lock);
        socket = client->socket;
    }
    if (socket) {
        W9xSocketDisconnect(socket, true);
        EXPECT_TRUE(TestWaitFor([client] { return client->Count(W9X_SOCKET_DISCONNECTED) == 1; }));
    }
}

// Passes once the socket thread has worked through everything posted before it.
void Barrier() {
    // A connect to a closed port goes through the same thread and ends in one failure, which marks
    // the point reached. It needs the real connect: while HoldingConnect is installed the probe
    // would stay in progress and the wait would run out.
    CClient probe;
    Connect(&probe, LoopbackClosedPort());
    ASSERT_TRUE(TestWaitFor([&] { return probe.Count(W9X_SOCKET_CONNECT_FAILED) == 1; }));
}

class W9xSockTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test body early, so a replaced connect or recv does
    // not reach the next test.
    void TearDown() override { W9xSocketSetSeams(nullptr); }
};

TEST_F(W9xSockTest, EchoWithSendNotificationsInOrderBeforeTheDisconnect) {
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.Start(CLoopbackPeer::MODE_ECHO));
    CClient client;
    uint32_t result = Connect(&client, peer.Port());
    // A loopback connect may finish at once or still be in progress, so both answers are accepted.
    EXPECT_TRUE(result == 0 || result == W9X_WSAEWOULDBLOCK) << result;
    ASSERT_TRUE(WaitConnected(&client));
    EXPECT_EQ(ExeAddrGetPort(&client.peer), peer.Port());
    static const char parts[3][6] = {"one.", "two.", "three"};
    for (uintptr_t i = 0; i < 3; ++i)
        EXPECT_EQ(W9xSocketSendNotify(client.socket, parts[i], (uint32_t)strlen(parts[i]), 100 + i), 1);
    ExeIoSocket* socket = client.socket;
    // 4 + 4 + 5 bytes: all three parts have been echoed and consumed.
    ASSERT_TRUE(TestWaitFor([&] { return client.DataBytes() == 13; }));
    EXPECT_EQ(client.data, "one.two.three");
    // Sent directly before the disconnect. Its echo is not waited for, but its notification, value
    // 200, must still come before the disconnect.
    W9xSocketSendNotify(socket, "x", 1, 200);
    W9xSocketDisconnect(socket, true);
    ASSERT_TRUE(TestWaitFor([&] { return client.Count(W9X_SOCKET_DISCONNECTED) == 1; }));
    std::vector<uint32_t> codes = client.Codes();
    EXPECT_EQ(codes.back(), W9X_SOCKET_DISCONNECTED);
    std::vector<uintptr_t> expect = {100, 101, 102, 200};
    EXPECT_EQ(client.sendValues, expect);
    // A second disconnect would come after the first and could be missed by counting at once. The
    // barrier gives it time to show up before the count is checked again.
    Barrier();
    EXPECT_EQ(client.Count(W9X_SOCKET_DISCONNECTED), 1u);
}

TEST_F(W9xSockTest, TenMegabytesThroughPartialSendsArriveInOrder) {
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.Start(CLoopbackPeer::MODE_COLLECT));
    std::string payload(10 * 1024 * 1024, 0);
    // The product repeats every 256 bytes, so i >> 12 is added to make neighbouring 4096-byte
    // blocks differ: byte 0 is 7 and byte 4096 is 8. A block that is lost, doubled or swapped with
    // its neighbour therefore shows in the comparison.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = (char)((i * 131 + (i >> 12) + 7) & 0xFF);
    const size_t initial = 1000; // sent before the connect completes: buffered, then sent at the first write event
    CClient client;
    // The small send buffer of 4096 bytes makes the kernel take only part of a large send, so the
    // rest has to be queued and sent later.
    Connect(&client, peer.Port(), payload.data(), initial, 4096);
    ASSERT_TRUE(WaitConnected(&client));
    // The cast keeps a negative char from being widened to a large uint32_t.
    EXPECT_EQ(client.firstByte, (uint8_t)payload[0]);
    for (size_t at = initial; at < payload.size();) {
        // The chunk size is no multiple of 4096, so chunk borders fall at changing places in the
        // pattern. The 10,484,760 bytes after the initial ones take 150 sends, the last of 54,611
        // bytes.
        uint32_t chunk = (uint32_t)std::min<size_t>(payload.size() - at, 70001);
        ASSERT_EQ(W9xSocketSend(client.socket, payload.data() + at, chunk), 1);
        at += chunk;
    }
    // Waits for at least the full size, so surplus bytes already received also fail the comparison
    // that follows. The limit is raised because of the amount of data.
    ASSERT_TRUE(TestWaitFor([&] { return peer.ReceivedBytes() >= payload.size(); }, 120000));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of ten megabytes.
    EXPECT_TRUE(peer.Received() == payload);
    CloseAndWait(&client);
}

TEST_F(W9xSockTest, UnconsumedBytesComeAgainFollowedByNewData) {
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.Start(CLoopbackPeer::MODE_COLLECT));
    CClient client;
    client.consumeFirst = 3;
    Connect(&client, peer.Port());
    ASSERT_TRUE(WaitConnected(&client));
    // The kernel can complete the client's connect before the peer has accepted it, and the peer
    // can only send on an accepted connection.
    ASSERT_TRUE(TestWaitFor([&] { return peer.Accepted() == 1; }));
    ASSERT_TRUE(peer.SendToClient("HELLO", 5));
    // "WORLD" must not be sent before the first notification is over, or both words could arrive
    // in one notification and the 3-byte rule would apply to "HELLOWORLD".
    ASSERT_TRUE(TestWaitFor([&] { return client.DataBytes() == 3; }));
    ASSERT_TRUE(peer.SendToClient("WORLD", 5));
    // 3 bytes from the first notification and the 7 of "LOWORLD" from the second.
    ASSERT_TRUE(TestWaitFor([&] { return client.DataBytes() == 10; }));
    EXPECT_EQ(client.seen[0], "HELLO");
    EXPECT_EQ(client.seen[1], "LOWORLD");
    EXPECT_EQ(client.data, "HELLOWORLD");
    CloseAndWait(&client);
}

TEST_F(W9xSockTest, DataProcedureReturningZeroGivesOneDisconnect) {
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.Start(CLoopbackPeer::MODE_COLLECT));
    CClient client;
    client.keepOnData = 0;
    Connect(&client, peer.Port());
    ASSERT_TRUE(WaitConnected(&client));
    ASSERT_TRUE(TestWaitFor([&] { return peer.Accepted() == 1; }));
    peer.SendToClient("stop", 4);
    ASSERT_TRUE(TestWaitFor([&] { return client.Count(W9X_SOCKET_DISCONNECTED) == 1; }));
    peer.SendToClient("more", 4); // may fail: the connection is gone
    Barrier();
    EXPECT_EQ(client.Count(W9X_SOCKET_DISCONNECTED), 1u);
    // The bytes sent after the zero return must not reach the data procedure either.
    EXPECT_EQ(client.Count(W9X_SOCKET_DATA), 1u);
}

TEST_F(W9xSockTest, PeerCloseGivesOneDisconnect) {
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.Start(CLoopbackPeer::MODE_COLLECT));
    CClient client;
    Connect(&client, peer.Port());
    ASSERT_TRUE(WaitConnected(&client));
    ASSERT_TRUE(TestWaitFor([&] { return peer.Accepted() == 1; }));
    peer.CloseConnections();
    ASSERT_TRUE(TestWaitFor([&] { return client.Count(W9X_SOCKET_DISCONNECTED) == 1; }));
    Barrier();
    EXPECT_EQ(client.Count(W9X_SOCKET_DISCONNECTED), 1u);
}

TEST_F(W9xSockTest, ConnectToClosedPortFailsAndTheSocketIsGone) {
    CClient client;
    uint32_t id = 0;
    const char initial[] = "Q";
    // One byte of initial data is passed along, so the failure also has to deal with data that was
    // waiting to be sent.
    uint32_t result = Connect(&client, LoopbackClosedPort(), initial, 1, 0, &id);
    EXPECT_TRUE(result == 0 || result == W9X_WSAEWOULDBLOCK) << result;
    ASSERT_TRUE(TestWaitFor([&] { return client.Count(W9X_SOCKET_CONNECT_FAILED) == 1; }));
    // Compares the whole list, so a connected or disconnected notification beside the failure
    // would also fail the test.
    EXPECT_EQ(client.Codes(), std::vector<uint32_t>{W9X_SOCKET_CONNECT_FAILED});
    // Settling it again finds nothing: the object was destroyed with the failure.
    W9xSocketCheckConnect(Notify, id);
    Barrier();
    EXPECT_EQ(client.Codes(), std::vector<uint32_t>{W9X_SOCKET_CONNECT_FAILED});
}

int HoldingConnect(int, const sockaddr*, unsigned) {
    errno = EINPROGRESS; // the connect never leaves this machine's kernel: it never starts
    return -1;
}

TEST_F(W9xSockTest, CheckConnectAbandonsConnectsStillInProgress) {
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.Start(CLoopbackPeer::MODE_ECHO));
    // With this connect installed, the three sockets stay pending until the test settles them
    // itself.
    W9xSocketSeams seams = {HoldingConnect, nullptr, true};
    W9xSocketSetSeams(&seams);
    CClient a, b, c;
    uint32_t idA = 0;
    EXPECT_EQ(Connect(&a, peer.Port(), nullptr, 0, 0, &idA), W9X_WSAEWOULDBLOCK);
    Connect(&b, peer.Port());
    Connect(&c, peer.Port());
    EXPECT_TRUE(a.Codes().empty());
    W9xSocketCheckConnect(Notify, idA);
    ASSERT_TRUE(TestWaitFor([&] { return a.Count(W9X_SOCKET_CONNECT_FAILED) == 1; }));
    // Naming a's id must leave the other pending sockets of the same procedure alone.
    EXPECT_TRUE(b.Codes().empty());
    W9xSocketCheckConnect(Notify, 0); // every socket of this procedure
    ASSERT_TRUE(TestWaitFor([&] { return b.Count(W9X_SOCKET_CONNECT_FAILED) == 1; }));
    // All three clients are locals whose addresses the sockets hold, so each failure is awaited
    // before they go out of scope.
    ASSERT_TRUE(TestWaitFor([&] { return c.Count(W9X_SOCKET_CONNECT_FAILED) == 1; }));
    EXPECT_EQ(a.Codes().size(), 1u);
}

TEST_F(W9xSockTest, EventsReachTheRightSocketWhenMessageNumbersRepeat) {
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.Start(CLoopbackPeer::MODE_ECHO));
    CClient a, b;
    // This is 0xBFFF, which has the same low 14 bits as the 0x3FFF set for b. Both sockets are
    // expected to get message 0xBFFF, which leaves the descriptor as the only thing that tells
    // their events apart.
    W9xSocketSetMessageCounter(0x3FFF + 2 * 0x4000);
    Connect(&a, peer.Port());
    W9xSocketSetMessageCounter(0x3FFF); // b gets the same message number as a
    Connect(&b, peer.Port());
    ASSERT_TRUE(WaitConnected(&a));
    ASSERT_TRUE(WaitConnected(&b));
    ASSERT_EQ(W9xSocketGetMessage(a.socket), 0xBFFFu);
    ASSERT_EQ(W9xSocketGetMessage(b.socket), 0xBFFFu);
    W9xSocketSend(a.socket, "aaaa", 4);
    W9xSocketSend(b.socket, "bb", 2);
    // Different lengths and letters, so an event or echo delivered to the wrong socket shows in
    // the data.
    ASSERT_TRUE(TestWaitFor([&] { return a.DataBytes() == 4 && b.DataBytes() == 2; }));
    EXPECT_EQ(a.data, "aaaa");
    EXPECT_EQ(b.data, "bb");

    // a goes; c may well get a's descriptor. An event stamped for a must not reach c.
    const uint32_t messageA = W9xSocketGetMessage(a.socket);
    // Number and descriptor are read while a is open. Its socket is deleted during CloseAndWait.
    const int fdA = W9xSocketGetHandle(a.socket);
    CloseAndWait(&a);
    CClient c;
    Connect(&c, peer.Port());
    ASSERT_TRUE(WaitConnected(&c));
    const uint32_t messageC = W9xSocketGetMessage(c.socket);
    const int fdC = W9xSocketGetHandle(c.socket);
    EXPECT_NE(messageC, messageA);
    // If c was given a's old descriptor, only the message number marks this event as stale.
    W9xSocketPostEvent(messageA, fdA, W9X_EVENT_CLOSE);
    // The opposite case: c's number with a descriptor that is not c's. When the descriptor was
    // reused, fdA would match, so fdC + 1000 is used instead.
    W9xSocketPostEvent(messageC, fdA == fdC ? fdC + 1000 : fdA, W9X_EVENT_CLOSE);
    Barrier();
    EXPECT_EQ(c.Count(W9X_SOCKET_DISCONNECTED), 0u);
    // An echo shows that c still works after both stray close events, beyond having had no
    // disconnect notification.
    W9xSocketSend(c.socket, "cc", 2);
    ASSERT_TRUE(TestWaitFor([&] { return c.DataBytes() == 2; }));
    // The matching pair does reach it.
    W9xSocketDisconnect(c.socket, false);
    W9xSocketPostEvent(messageC, fdC, W9X_EVENT_CLOSE);
    ASSERT_TRUE(TestWaitFor([&] { return c.Count(W9X_SOCKET_DISCONNECTED) == 1; }));
    CloseAndWait(&b);
}

// ---- the full receive buffer ------------------------------------------------------------

std::mutex s_recvLock;
// Filled by RecordingRecv and LogSink, which may run outside the test thread, so s_recvLock covers
// both this and s_log. They outlive a single test, and each test that reads them clears what it
// needs first.
std::vector<size_t> s_recvLengths;
std::vector<std::u16string> s_log;

// Stands in for recv and notes the length asked for, not the length received. The lock is released
// before the real call, so a reader of the lists does not wait for the network.
ssize_t RecordingRecv(int fd, void* buffer, size_t bytes, int flags) {
    {
        std::lock_guard<std::mutex> guard(s_recvLock);
        s_recvLengths.push_back(bytes);
    }
    return recv(fd, buffer, bytes, flags);
}

// Copies the text, so the stored line does not depend on the caller's buffer.
void LogSink(int, const char16_t* text) {
    std::lock_guard<std::mutex> guard(s_recvLock);
    s_log.emplace_back(text);
}

bool LogHas(const std::u16string& part) {
    std::lock_guard<std::mutex> guard(s_recvLock);
    for (const std::u16string& line : s_log)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

TEST_F(W9xSockTest, FullReceiveBufferEndsTheConnectionWithItsCause) {
    {
        std::lock_guard<std::mutex> guard(s_recvLock);
        s_recvLengths.clear();
        s_log.clear();
    }
    ASSERT_TRUE(LogAddSink(LogSink));
    // Only recv is replaced. The connect entry is null and the connection is still made normally.
    W9xSocketSeams seams = {nullptr, RecordingRecv, false};
    W9xSocketSetSeams(&seams);
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.Start(CLoopbackPeer::MODE_COLLECT));
    CClient client;
    client.consumeNothing = true;
    Connect(&client, peer.Port());
    ASSERT_TRUE(WaitConnected(&client));
    ASSERT_TRUE(TestWaitFor([&] { return peer.Accepted() == 1; }));
    // Must be at least W9X_SOCKET_RECEIVE_BYTES long. A shorter burst would leave room in the
    // buffer and the disconnect would not come.
    std::string burst(3000, 'z');
    peer.SendToClient(burst.data(), burst.size());
    ASSERT_TRUE(TestWaitFor([&] { return client.Count(W9X_SOCKET_DISCONNECTED) == 1; }));
    Barrier();
    EXPECT_EQ(client.Count(W9X_SOCKET_DISCONNECTED), 1u);
    {
        std::lock_guard<std::mutex> guard(client.lock);
        ASSERT_FALSE(client.seen.empty());
        // With nothing consumed, each notification shows the whole buffer, so the last one seen
        // must be exactly full.
        EXPECT_EQ(client.seen.back().size(), W9X_SOCKET_RECEIVE_BYTES);
    }
    EXPECT_TRUE(LogHas(u"receive buffer full, nothing consumed"));
    LogRemoveSink(LogSink);
    // Taken only now because LogHas locks the same mutex, which is not recursive.
    std::lock_guard<std::mutex> guard(s_recvLock);
    ASSERT_FALSE(s_recvLengths.empty());
    // A stream recv asked for zero bytes returns 0, just as it does when the peer has closed.
    // Calling it on a full buffer would hide the real cause of the disconnect.
    for (size_t length : s_recvLengths)
        EXPECT_NE(length, 0u);
}

// ---- options and codes ---------------------------------------------------------------------

TEST_F(W9xSockTest, NoDelayFollowsTheArgument) {
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.Start(CLoopbackPeer::MODE_ECHO));
    CClient client;
    Connect(&client, peer.Port());
    ASSERT_TRUE(WaitConnected(&client));
    // The argument asks for delay, so it is the inverse of TCP_NODELAY. The third case checks that
    // the option can be switched back on, and 7 that any nonzero value counts as delay.
    const struct {
        uint32_t delay;
        int expect;
    } cases[] = {{0, 1}, {1, 0}, {0, 1}, {7, 0}};
    for (const auto& c : cases) {
        ExeIoSocketSetOption(client.socket, c.delay);
        int value = -1;
        socklen_t length = sizeof(value);
        ASSERT_EQ(getsockopt(W9xSocketGetHandle(client.socket), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
        // Only zero or nonzero is compared, since a system may report an enabled option as a value
        // other than 1.
        EXPECT_EQ(value != 0, c.expect != 0) << c.delay;
    }
    CloseAndWait(&client);
}

TEST(W9xSockErrors, ErrnoTable) {
    // EINPROGRESS shares 10035 with EAGAIN because Winsock reports a nonblocking connect under way
    // as WSAEWOULDBLOCK. EPERM and EPIPE give the same 10050 as an unknown errno.
    const struct {
        int error;
        uint32_t code;
    } cases[] = {
        {0, 0},
        {EINPROGRESS, 10035},
        {EAGAIN, 10035},
        {EWOULDBLOCK, 10035},
        {ENOTCONN, 10057},
        {ECONNREFUSED, 10061},
        {ECONNRESET, 10054},
        {ECONNABORTED, 10053},
        {ETIMEDOUT, 10060},
        {ENETUNREACH, 10051},
        {EHOSTUNREACH, 10065},
        {EADDRNOTAVAIL, 10049},
        {ENOBUFS, 10055},
        {EMFILE, 10024},
        {EPERM, 10050},
        {EPIPE, 10050},
    };
    for (const auto& c : cases)
        EXPECT_EQ(W9xSocketErrorFromErrno(c.error), c.code) << c.error;
    {
        // The sink's list may still hold lines from an earlier test.
        std::lock_guard<std::mutex> guard(s_recvLock);
        s_log.clear();
    }
    ASSERT_TRUE(LogAddSink(LogSink));
    // An errno outside the table falls back to 10050 and is also logged with its number.
    EXPECT_EQ(W9xSocketErrorFromErrno(4242), 10050u);
    LogRemoveSink(LogSink);
    EXPECT_TRUE(LogHas(u"unexpected errno 4242"));
}

} // namespace

} // namespace W9xSockTestLocal
