// MsgPeer: the loopback test server of message connections, base of the
// authentication and game peers.
//
// Written from the wire formats alone: it reads the client's connect header (a
// configurable number of bytes) and its key record {0, m + 2, A}, computes
// K = A^y mod p with GMP, answers with the key reply {1, 22, N} (or, as configured,
// an error record {2, length, code} or any bytes at all), and from then on speaks
// the encrypted stream with PeerCrypt's cipher and PeerMsgCodec. It listens on
// 127.0.0.x only and serves one client on its own thread, running a script:
// send messages, send raw bytes, expect messages, close. Output can go out as
// written, one byte per write, in seeded random pieces, or with the key reply and
// the first messages in one write. Everything received is recorded. Every wait has a
// timeout, so a stuck client fails its test instead of hanging it; the seed fixes
// every random choice.
//
// In the accept-only mode the peer runs no session: it accepts every connection in
// turn, records each one's connect header (headerBytes), then closes it or keeps it
// open and records, unencrypted, whatever else arrives on it; this is the server a
// client's connect, retry and address choice is tested against.
#pragma once

#include "Tests/Peers/PeerMsgCodec.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct MsgPeerStep {
    enum Kind {
        SEND,       // msg, encoded with the peer's rows (limits unchecked) and encrypted
        SEND_RAW,   // raw, encrypted as it is
        SEND_PLAIN, // raw, as it is (nothing encrypted)
        EXPECT,     // wait until count messages in all have been received
        CLOSE,      // close the connection
        PAUSE,      // wait count milliseconds (still receiving): a slow server
        EXPECT_ID,  // wait until this client has sent a message with the id count
    };
    Kind kind = SEND;
    PeerMsg msg;
    PeerBytes raw;
    size_t count = 0;

    static MsgPeerStep Send(const PeerMsg& msg);
    static MsgPeerStep SendRaw(const PeerBytes& raw);
    static MsgPeerStep SendPlain(const PeerBytes& raw);
    static MsgPeerStep Expect(size_t total);
    static MsgPeerStep Close();
    static MsgPeerStep Pause(size_t ms);
    static MsgPeerStep ExpectId(uint32_t id);
};

struct MsgPeerConfig {
    enum Reply {
        REPLY_KEY,   // {1, 22, N}
        REPLY_ERROR, // {2, 6 + extra, errorCode, errorExtra}
        REPLY_RAW,   // replyRaw in place of the key reply (the session still starts)
        REPLY_NONE,  // nothing: the script's plain sends come first
    };
    enum Output {
        OUTPUT_WHOLE,  // each send in one write
        OUTPUT_BYTES,  // one byte per write
        OUTPUT_PIECES, // writes of 1 to 64 bytes, sizes drawn from the seed
    };
    uint8_t hostOctet = 1;    // listens on 127.0.0.hostOctet
    uint16_t port = 0;        // 0: an ephemeral port
    uint32_t headerBytes = 0; // connect header the client sends before its key record
    Reply reply = REPLY_KEY;
    uint32_t errorCode = 0;
    PeerBytes errorExtra;
    PeerBytes replyRaw;
    Output output = OUTPUT_WHOLE;
    bool coalesce = false; // the reply and the sends up to the first wait in one write
    uint32_t seed = 1;
    uint32_t timeoutMs = 20000;
    // The rows both directions use; null: the test channel's.
    PeerFindProc find = nullptr;
    void* findContext = nullptr;
    std::vector<MsgPeerStep> script;
    bool acceptOnly = false;       // no session: record each connection's header
    bool closeAfterHeader = false; // accept-only: close each connection after its header
    // A server that answers by what it receives rather than by a script: called on the
    // peer's thread with each message as it is decoded (the script's waits included, and
    // after the script until the client closes); the raw messages it returns are
    // encrypted and sent at once. Empty: nothing is answered.
    std::function<std::vector<PeerBytes>(const PeerMsg&)> answer;
    // A server's own pace once the script has run: called on the peer's thread about
    // every 20 ms while the client stays, whether or not it sent anything; what it
    // returns is sent as the answers are. Empty: nothing.
    std::function<std::vector<PeerBytes>()> idle;
    // Once a client has gone, wait for the next one and serve it from the script's start
    // (a long-running server); Received() keeps every client's messages in order.
    bool serveAgain = false;
};

class CMsgPeer {
public:
    CMsgPeer() = default;
    ~CMsgPeer() { Stop(); }
    CMsgPeer(const CMsgPeer&) = delete;
    CMsgPeer& operator=(const CMsgPeer&) = delete;

    // Listens and starts the server thread; false (with Error()) when it cannot.
    bool Start(const MsgPeerConfig& config);
    uint16_t Port() const { return m_port; }
    uint32_t Address() const; // host order, 127.0.0.x
    // Ends the thread (closing the connection) and waits for it.
    void Stop();

    // Waits until the script has run and the client has closed or timeoutMs passed.
    bool WaitFinished(uint32_t timeoutMs);
    // Waits until at least count messages were received.
    bool WaitReceived(size_t count, uint32_t timeoutMs);
    // Waits until at least bytes encrypted bytes arrived after the key record.
    bool WaitReceivedBytes(size_t bytes, uint32_t timeoutMs);

    // What the peer saw: the connect header, the client's key record, the session key,
    // the decrypted bytes after the key record, the messages decoded from them.
    PeerBytes Header();
    PeerBytes KeyRecord();
    PeerBytes SessionKey();
    PeerBytes ReceivedPlain();
    std::vector<PeerMsg> Received();
    // Script failures, timeouts and undecodable client bytes; empty when none.
    std::string Error();

    // Accept-only mode: the headers of the connections so far, in accepting order, the
    // bytes after the headers, and a wait for count headers.
    std::vector<PeerBytes> Headers();
    PeerBytes ReceivedRaw();
    bool WaitHeaders(size_t count, uint32_t timeoutMs);
    bool WaitReceivedRaw(size_t bytes, uint32_t timeoutMs);
    // Accept-only mode: closes every kept connection (the client sees an orderly close).
    void CloseKept();

private:
    void Run();
    void RunSession(); // one client: accept, key exchange, script, record until it closes
    void RunAcceptOnly();
    bool Accept();
    bool ReadExact(uint8_t* out, size_t bytes);
    bool Pump(int waitMs); // reads what has arrived; false when the client is gone
    void Decode();
    void Answer(); // the answer hook's replies to the messages decoded since the last call
    void Write(const PeerBytes& bytes);
    void Out(const PeerBytes& bytes, bool encrypt);
    void FlushOut();
    void Fail(const std::string& why);

    MsgPeerConfig m_config;
    int m_listen = -1;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mt19937 m_rng;
    PeerCipher m_sendCipher = {};
    PeerCipher m_recvCipher = {};
    bool m_encrypted = false;
    bool m_holding = false; // coalescing: output waits in m_pending
    PeerBytes m_pending;

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_finished = false;
    bool m_clientGone = false;
    PeerBytes m_header, m_keyRecord, m_sessionKey, m_plain;
    size_t m_decoded = 0;  // bytes of m_plain decoded so far
    size_t m_answered = 0; // messages of m_received handed to the answer hook
    bool m_decodeBroken = false;
    std::vector<PeerMsg> m_received;
    size_t m_sessionFirst = 0; // the first of m_received that the current client sent
    std::string m_error;
    std::vector<PeerBytes> m_headers;
    PeerBytes m_raw;
    std::vector<int> m_kept;
    std::atomic<bool> m_closeKept{false};
};
