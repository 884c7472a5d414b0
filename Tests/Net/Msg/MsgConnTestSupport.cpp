// MsgConnTestSupport: record sink, offline server and client socket pump.
#include "Tests/Net/Msg/MsgConnTestSupport.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xSock.h"
#include "Net/Const/NetConst.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>

// Copies the rows into a static table on the first call and searches it by id. The table does not
// change afterwards, so the returned pointers stay valid across calls.
const PeerDesc* TestRow(uint32_t id, void*) {
    static const std::vector<PeerDesc> rows = [] {
        std::vector<PeerDesc> out;
        for (const PeerTestChannel::Row& row : PeerTestChannel::kRows)
            out.push_back(PeerDesc{row.cmds, row.count});
        return out;
    }();
    for (const PeerDesc& row : rows)
        if (row.cmds[0] == id)
            return &row;
    return nullptr;
}

// An id without a row gives an empty descriptor instead of null, so callers can pass the result on
// directly.
PeerDesc TestDesc(uint32_t id) {
    const PeerDesc* row = TestRow(id);
    return row ? *row : PeerDesc{};
}

// Copies the record out because a test looks at it after the receive call has returned. The
// context must be the CConnContext that was given to MsgConnReceive.
uint32_t TestDispatch(const void* record, void* context) {
    CRecordSink* sink = &((CConnContext*)context)->sink;
    uint32_t id;
    memcpy(&id, record, 4);
    const PeerDesc* row = TestRow(id);
    // Without a row the record's size is unknown, so just the four id bytes are copied.
    const size_t bytes = row ? PeerRecordBytes(*row) : 4;
    sink->records.emplace_back((const uint8_t*)record, (const uint8_t*)record + bytes);
    // The record is already stored, so its index is size - 1: with refuseAt 0 the first message is
    // kept and then refused. The default (size_t)-1 matches no index.
    return sink->records.size() - 1 == sink->refuseAt ? 0 : 1;
}

uint32_t TestNotify(void* context, uint32_t code) {
    CNotifyLog* log = &((CConnContext*)context)->notify;
    log->codes.push_back(code);
    return log->result;
}

// Applies the messages in order to one buffer sized for the largest row and copies out each
// record's own length. Bytes that a message leaves unwritten keep what earlier ones put there, so
// the order of msgs matters.
std::vector<PeerBytes> ExpectedRecords(const std::vector<PeerMsg>& msgs) {
    size_t largest = 4;
    for (const PeerTestChannel::Row& row : PeerTestChannel::kRows)
        largest = std::max(largest, PeerRecordBytes(PeerDesc{row.cmds, row.count}));
    PeerBytes buffer(largest, 0);
    std::vector<PeerBytes> out;
    for (const PeerMsg& msg : msgs) {
        const PeerDesc desc = TestDesc(msg.id);
        PeerApplyReceivedRecord(desc, msg, &buffer);
        out.emplace_back(buffer.begin(), buffer.begin() + (ptrdiff_t)PeerRecordBytes(desc));
    }
    return out;
}

PeerBytes EncodeAll(const std::vector<PeerMsg>& msgs) {
    PeerBytes wire;
    // The limit tests encode strings and arrays above a row's maximum here and expect success, so
    // the peer's encoder must not enforce those maxima.
    for (const PeerMsg& msg : msgs)
        EXPECT_TRUE(PeerEncode(TestDesc(msg.id), msg, msg.id, &wire)) << msg.id;
    return wire;
}

// ---- offline server ------------------------------------------------------------------------
COfflineServer::COfflineServer() {
    EXPECT_EQ("", PeerCryptError());
    ResetCiphers();
}

COfflineServer::~COfflineServer() = default;

// Puts both directions back to the start of the keystream. This is needed before encrypting for a
// new connection once bytes have been encrypted for an earlier one.
void COfflineServer::ResetCiphers() {
    uint8_t key[MSG_KEY_BYTES];
    // The first key byte, for instance, is 0x03 ^ 0x10 = 0x13.
    for (unsigned k = 0; k < MSG_KEY_BYTES; ++k)
        key[k] = kSecret[k] ^ kN[k];
    // The directions share the key but keep separate states, since each advances by its own byte
    // count.
    PeerCipherInit(&m_send, key, sizeof(key), g_netCryptMix);
    PeerCipherInit(&m_recv, key, sizeof(key), g_netCryptMix);
}

// Each connection gets the same secret, and with the fixed N of the reply they all end up with the
// same key. The caller has to destroy the result.
MsgConn* COfflineServer::CreateConn() {
    return MsgConnCreate(nullptr, PEER_TEST_PROTOCOL, TestNotify, 0, nullptr, sizeof(kSecret), kSecret);
}

PeerBytes COfflineServer::KeyReply() {
    // The length byte covers the type and length bytes as well: 2 + 20 = 22.
    PeerBytes reply = {MSG_HANDSHAKE_KEY_REPLY, (uint8_t)MSG_HANDSHAKE_KEY_REPLY_BYTES};
    reply.insert(reply.end(), kN, kN + MSG_KEY_BYTES);
    return reply;
}

// The handshake runs through TestNotify, so it leaves a 0 in the notify log and needs
// notify.result to be nonzero. The server's ciphers are left as they are.
MsgConn* COfflineServer::CreateEncrypted() {
    MsgConn* mc = CreateConn();
    if (!mc)
        return nullptr;
    const PeerBytes reply = KeyReply();
    EXPECT_EQ(1u, MsgConnReceive(mc, reply.data(), (uint32_t)reply.size(), &context));
    EXPECT_EQ(MSGCONN_MODE_ENCRYPTED, MsgConnGetMode(mc));
    return mc;
}

// Each call continues where the last one stopped, so the results must reach the client in call
// order.
PeerBytes COfflineServer::Encrypt(const PeerBytes& plain) {
    PeerBytes out(plain.size());
    if (!plain.empty())
        PeerCipherCrypt(&m_send, plain.size(), plain.data(), out.data());
    return out;
}

PeerBytes COfflineServer::Decrypt(const PeerBytes& cipher) {
    PeerBytes out(cipher.size());
    if (!cipher.empty())
        PeerCipherCrypt(&m_recv, cipher.size(), cipher.data(), out.data());
    return out;
}

// ---- client pump ----------------------------------------------------------------------------
CClientPump::~CClientPump() {
    // Notify works with a raw pointer to this pump, so the socket has to be gone before the
    // members are.
    Close();
}

uint32_t CClientPump::Notify(ExeIoSocket* socket, uint32_t code, void* record, uintptr_t* userWord) {
    // The user word holds the pump only from the connected notification on, so the connect
    // outcomes take it from the connect record instead.
    CClientPump* pump = code <= W9X_SOCKET_CONNECTED ? (CClientPump*)((W9xSocketConnectRecord*)record)->connectArg
                                                     : (CClientPump*)*userWord;
    std::lock_guard<std::mutex> guard(pump->m_lock);
    switch (code) {
        case W9X_SOCKET_CONNECT_FAILED:
            pump->m_failed = true;
            break;
        case W9X_SOCKET_CONNECTED:
            *userWord = (uintptr_t)pump;
            pump->m_socket = socket;
            pump->m_connected = true;
            break;
        case W9X_SOCKET_DATA: {
            auto* data = (W9xSocketDataRecord*)record;
            // The bytes are copied because the test thread handles them after this call has
            // returned. Setting consumed to the full size takes the whole block.
            pump->m_blocks.emplace_back((const char*)data->data, data->bytes);
            data->consumed = data->bytes;
            break;
        }
        case W9X_SOCKET_DISCONNECTED:
            // The test thread deletes the socket: its connection may still send.
            pump->m_closed = true;
            break;
        default:
            break;
    }
    pump->m_changed.notify_all();
    return 1;
}

bool CClientPump::Connect(uint32_t address, uint16_t port) {
    ExeAddr addr = {};
    addr.family = EXE_ADDR_FAMILY_INET;
    ExeAddrSetPort(port, &addr);
    addr.address = htonl(address);
    uint32_t id = 0;
    // Called without the lock, which Notify takes on the socket thread. An outcome that arrives
    // before the wait is not lost, as the predicate checks the flags first.
    ExeIoSocketConnect(&id, &addr, Notify, (uintptr_t)this, nullptr, 0, 0, 0);
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(20), [this] { return m_connected || m_failed; }) &&
           m_connected;
}

// Empties the queue in arrival order. The lock covers just the pop, so the socket thread can queue
// more while handlers run. A refused block is counted and the later ones are still handed over.
void CClientPump::Hand(MsgConn* mc, void* context) {
    for (;;) {
        std::string block;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_blocks.empty())
                return;
            block = std::move(m_blocks.front());
            m_blocks.pop_front();
        }
        if (MsgConnReceive(mc, block.data(), (uint32_t)block.size(), context))
            ++m_accepted;
        else
            ++m_refused;
    }
}

bool CClientPump::PumpUntil(MsgConn* mc, void* context, const std::function<bool()>& done, uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Hand(mc, context);
        // Runs without the lock, so done may call PeerClosed. It is checked before the deadline,
        // so a condition met by the last blocks still counts.
        if (done())
            return true;
        std::unique_lock<std::mutex> guard(m_lock);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The short wait makes done run again about every 10 ms even if no block comes, since it
        // may depend on something else.
        m_changed.wait_for(guard, std::chrono::milliseconds(10), [this] { return !m_blocks.empty(); });
    }
}

void CClientPump::PumpFor(MsgConn* mc, void* context, uint32_t ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The limit lies a second beyond the deadline, so normally done ends the loop: 250 ms is given
    // a limit of 1250.
    PumpUntil(
        mc, context, [&] { return std::chrono::steady_clock::now() >= deadline; }, ms + 1000);
}

// Also true after this side's own Close, because any disconnect notification sets the flag.
bool CClientPump::PeerClosed() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closed;
}

// Disconnects, waits for the disconnect notification and then deletes the socket. Without a socket
// it does nothing, so the destructor may call it again.
void CClientPump::Close() {
    ExeIoSocket* socket;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        socket = m_socket;
    }
    if (!socket)
        return;
    // The lock is not held here, because the notification that sets m_closed has to take it.
    W9xSocketDisconnect(socket, true);
    {
        std::unique_lock<std::mutex> guard(m_lock);
        EXPECT_TRUE(m_changed.wait_for(guard, std::chrono::seconds(20), [this] { return m_closed; }));
        m_socket = nullptr;
    }
    W9xSocketDelete(socket);
}
