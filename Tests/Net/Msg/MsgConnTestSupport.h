// MsgConnTestSupport: what the message-connection suites share.
//
// - CRecordSink: the handler context of the test channel; it keeps a copy of every
//   record a handler sees and can refuse a chosen message.
// - COfflineServer: a connection without a socket brought into the encrypted mode by
//   a key reply fed by hand (its group block is skipped, so the key is the given
//   secret XOR N), with the peer's cipher on the server's side: tests feed it any
//   bytes the peer's codec encodes, in any split.
// - CClientPump: a client socket whose notifications the socket thread queues and
//   the test thread hands to MsgConnReceive, as the server connections will.
#pragma once

#include "Net/Msg/MsgConn.h"
#include "Tests/Peers/PeerMsgCodec.h"
#include "Tests/Peers/PeerTestChannel.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct ExeIoSocket;

// The test channel's row of an id as the peer's codec sees it (null when none).
const PeerDesc* TestRow(uint32_t id, void* context = nullptr);
PeerDesc TestDesc(uint32_t id);

struct CRecordSink {
    std::vector<PeerBytes> records; // each PeerRecordBytes of its row
    size_t refuseAt = (size_t)-1;   // index of the message whose handler returns 0
};
// The handler registered for every receive row of the test channel.
uint32_t TestDispatch(const void* record, void* context);

// The records the client must rebuild from msgs, received in order on one connection
// whose record buffer starts zeroed.
std::vector<PeerBytes> ExpectedRecords(const std::vector<PeerMsg>& msgs);
// The wire form of msgs, concatenated.
PeerBytes EncodeAll(const std::vector<PeerMsg>& msgs);

// Notify procedures' outcomes.
struct CNotifyLog {
    std::vector<uint32_t> codes;
    uint32_t result = 1;
};
uint32_t TestNotify(void* context, uint32_t code); // context: a CConnContext

// The context every test connection passes: the sink and the notify log.
struct CConnContext {
    CRecordSink sink;
    CNotifyLog notify;
};

class COfflineServer {
public:
    static constexpr uint8_t kSecret[MSG_KEY_BYTES] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
    static constexpr uint8_t kN[MSG_KEY_BYTES] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23,
                                                  0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x55, 0xAA, 0x0F, 0xF0};

    COfflineServer();
    ~COfflineServer();
    // A connection in the handshake mode.
    MsgConn* CreateConn();
    // The key reply record {1, 22, N}.
    static PeerBytes KeyReply();
    // Creates and completes the handshake; true when the connection is encrypted.
    MsgConn* CreateEncrypted();
    // Encrypts bytes as the server's next output (from the reply's keystream position).
    PeerBytes Encrypt(const PeerBytes& plain);
    // Decrypts the client's flushed bytes as the server would.
    PeerBytes Decrypt(const PeerBytes& cipher);
    void ResetCiphers();

    CConnContext context;

private:
    PeerCipher m_send;
    PeerCipher m_recv;
};

class CClientPump {
public:
    CClientPump() = default;
    ~CClientPump();
    CClientPump(const CClientPump&) = delete;
    CClientPump& operator=(const CClientPump&) = delete;

    // Connects to addr (host order) and waits for the connection.
    bool Connect(uint32_t address, uint16_t port);
    ExeIoSocket* Socket() const { return m_socket; }
    // Hands every received block to mc on this thread until done() or the timeout;
    // false on the timeout. A block that mc refuses is counted in Refused().
    bool PumpUntil(MsgConn* mc, void* context, const std::function<bool()>& done, uint32_t timeoutMs = 20000);
    // Hands what has arrived within ms, then returns.
    void PumpFor(MsgConn* mc, void* context, uint32_t ms);
    unsigned Refused() const { return m_refused; }
    unsigned Accepted() const { return m_accepted; }
    bool PeerClosed();
    // Disconnects and deletes the socket once the socket thread has let it go.
    void Close();

private:
    static uint32_t Notify(ExeIoSocket* socket, uint32_t code, void* record, uintptr_t* userWord);
    void Hand(MsgConn* mc, void* context);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::string> m_blocks;
    bool m_connected = false;
    bool m_failed = false;
    bool m_closed = false;
    ExeIoSocket* m_socket = nullptr;
    unsigned m_refused = 0;
    unsigned m_accepted = 0;
};
