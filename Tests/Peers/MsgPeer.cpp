// MsgPeer: the loopback message server (handshake, cipher, scripts, recording).
#include "Tests/Peers/MsgPeer.h"

#include "Net/Const/NetConst.h"
#include "Tests/Peers/PeerTestChannel.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Plays the server end of a message connection on one thread, which does the key exchange, runs
// the configured script and then records until the client leaves. Input flows through Pump, which
// decrypts, has Decode split the bytes into messages and has Answer pass these to the hook. Output
// flows through Out, which encrypts and then either holds the bytes for FlushOut or gives them to
// Write. The test's thread shares the recorded results under m_lock and sleeps on m_changed.
// Accept-only mode replaces all this with a poll loop over the listener and the kept connections.
typedef std::chrono::steady_clock Clock;

// Matches only the first id of each row. The table is built once and never changed afterwards, so
// the returned pointers stay valid.
const PeerDesc* FindTestRow(uint32_t id, void*) {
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

// Milliseconds for the next poll, kept within 0 to 20 so that waiting loops look at m_stop often:
// 5000 ms left gives 20, 7 gives 7, and a passed deadline gives 0.
int Remaining(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : (int)std::min<long long>(left, 20);
}

} // namespace

// ---- script steps -------------------------------------------------------------------------
MsgPeerStep MsgPeerStep::Send(const PeerMsg& msg) {
    MsgPeerStep step;
    step.kind = SEND;
    step.msg = msg;
    return step;
}
// These bytes go through the send cipher as a message would, whereas SendPlain leaves the cipher
// where it is.
MsgPeerStep MsgPeerStep::SendRaw(const PeerBytes& raw) {
    MsgPeerStep step;
    step.kind = SEND_RAW;
    step.raw = raw;
    return step;
}
MsgPeerStep MsgPeerStep::SendPlain(const PeerBytes& raw) {
    MsgPeerStep step;
    step.kind = SEND_PLAIN;
    step.raw = raw;
    return step;
}
// The total counts from the peer's first client, not from the previous step: after Expect(2),
// waiting for three more messages takes Expect(5).
MsgPeerStep MsgPeerStep::Expect(size_t total) {
    MsgPeerStep step;
    step.kind = EXPECT;
    step.count = total;
    return step;
}
MsgPeerStep MsgPeerStep::Close() {
    MsgPeerStep step;
    step.kind = CLOSE;
    return step;
}
MsgPeerStep MsgPeerStep::Pause(size_t ms) {
    MsgPeerStep step;
    step.kind = PAUSE;
    step.count = ms;
    return step;
}
// Here count carries the id. A message that this client sent before the step was reached also
// satisfies it.
MsgPeerStep MsgPeerStep::ExpectId(uint32_t id) {
    MsgPeerStep step;
    step.kind = EXPECT_ID;
    step.count = id;
    return step;
}

// ---- the server ------------------------------------------------------------------------------
bool CMsgPeer::Start(const MsgPeerConfig& config) {
    m_stop = false; // a peer stopped may be started again
    m_config = config;
    if (!m_config.find)
        m_config.find = FindTestRow;
    // The one generator supplies both the key reply's N and the piece sizes, so the same seed and
    // the same order of draws repeat a run.
    m_rng.seed(m_config.seed);
    const std::string missing = PeerCryptError();
    if (!missing.empty()) {
        Fail(missing);
        return false;
    }
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) {
        Fail("socket");
        return false;
    }
    int on = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(Address());
    addr.sin_port = htons(m_config.port);
    socklen_t length = sizeof(addr);
    // getsockname overwrites addr with the bound address, which is how the real port becomes known
    // when the configured one is 0.
    if (bind(m_listen, (sockaddr*)&addr, sizeof(addr)) != 0 || listen(m_listen, 4) != 0 ||
        getsockname(m_listen, (sockaddr*)&addr, &length) != 0) {
        // errno is read before close, which could change it.
        Fail(std::string("listen: ") + strerror(errno));
        close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Run(); });
    return true;
}

uint32_t CMsgPeer::Address() const {
    return 0x7F000000u | m_config.hostOctet;
}

void CMsgPeer::Stop() {
    m_stop = true;
    // The thread uses both descriptors, so they are closed only after it has ended. Setting them
    // to -1 lets the destructor call Stop again without closing anything twice.
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        close(m_fd);
    if (m_listen >= 0)
        close(m_listen);
    m_fd = m_listen = -1;
}

// Appends to the earlier failures instead of replacing them. It takes m_lock, so a caller must not
// hold it; Decode does hold it and therefore writes m_error directly.
void CMsgPeer::Fail(const std::string& why) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_error.empty())
        m_error += "; ";
    m_error += why;
    m_changed.notify_all();
}

bool CMsgPeer::Accept() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_config.timeoutMs);
    while (!m_stop && Clock::now() < deadline) {
        pollfd p = {m_listen, POLLIN, 0};
        if (poll(&p, 1, Remaining(deadline)) <= 0)
            continue;
        m_fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_fd >= 0) {
            int on = 1; // small writes leave at once, so fragments reach the client apart
            setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            return true;
        }
    }
    return false;
}

// Never reads past the requested count, because the bytes after the key record are encrypted and
// must reach Pump. The deadline covers the whole read, not each piece, and a count of 0 succeeds
// at once.
bool CMsgPeer::ReadExact(uint8_t* out, size_t bytes) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_config.timeoutMs);
    size_t got = 0;
    while (got < bytes) {
        if (m_stop || Clock::now() >= deadline)
            return false;
        pollfd p = {m_fd, POLLIN, 0};
        if (poll(&p, 1, Remaining(deadline)) <= 0)
            continue;
        const ssize_t n = recv(m_fd, out + got, bytes - got, 0);
        if (n <= 0)
            return false;
        got += (size_t)n;
    }
    return true;
}

// Returns true when nothing arrived within waitMs as well as when data was handled; false means
// there is no connection left to read.
bool CMsgPeer::Pump(int waitMs) {
    if (m_fd < 0)
        return false;
    pollfd p = {m_fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0)
        return true;
    uint8_t buffer[65536];
    const ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_clientGone = true;
        m_changed.notify_all();
        return false;
    }
    // Decrypts in place and in arrival order, exactly the bytes received, so that the cipher state
    // keeps step with the client's.
    PeerCipherCrypt(&m_recvCipher, (size_t)n, buffer, buffer);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_plain.insert(m_plain.end(), buffer, buffer + n);
    }
    // Decode must come first, since Answer only sees messages already in m_received.
    Decode();
    Answer();
    return true;
}

void CMsgPeer::Answer() {
    if (!m_config.answer)
        return;
    for (;;) {
        PeerMsg msg;
        {
            // The message is copied out and the lock released before the hook runs, because
            // sending the reply can end in Fail, which locks m_lock itself.
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_answered >= m_received.size())
                break;
            msg = m_received[m_answered++];
        }
        for (const PeerBytes& raw : m_config.answer(msg))
            Out(raw, true);
    }
    FlushOut();
}

// m_decoded is a cursor into m_plain, whose bytes stay for ReceivedPlain. With 30 bytes and a
// first message of 18, the cursor moves to 18 and the other 12 are tried next; if they are
// incomplete they wait for the next Pump.
void CMsgPeer::Decode() {
    std::lock_guard<std::mutex> guard(m_lock);
    while (!m_decodeBroken && m_decoded < m_plain.size()) {
        size_t used = 0;
        PeerMsg msg;
        std::string why;
        const PeerDecodeResult result =
            PeerDecode(m_config.find, m_config.findContext, true, m_plain.data() + m_decoded,
                       m_plain.size() - m_decoded, &used, &msg, &why);
        if (result == PEER_DECODE_MORE)
            break;
        if (result == PEER_DECODE_BAD) {
            // After undecodable bytes the start of the next message is unknown, so decoding stops
            // for this client, though its bytes are still recorded.
            m_decodeBroken = true;
            m_error += (m_error.empty() ? "" : "; ") + ("client bytes at " + std::to_string(m_decoded) + ": " + why);
            break;
        }
        m_decoded += used;
        m_received.push_back(std::move(msg));
    }
    // Notifies even when no message was completed, because WaitReceivedBytes waits for the byte
    // count alone.
    m_changed.notify_all();
}

void CMsgPeer::Write(const PeerBytes& bytes) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_config.timeoutMs);
    size_t at = 0;
    while (at < bytes.size() && m_fd >= 0) {
        if (m_stop || Clock::now() >= deadline) {
            Fail("write timed out");
            return;
        }
        size_t piece = bytes.size() - at;
        // In pieces mode a draw of 130 gives 1 + 130 % 64 = 3 bytes, cut down to what is left.
        // Whole mode offers everything remaining to each send.
        if (m_config.output == MsgPeerConfig::OUTPUT_BYTES)
            piece = 1;
        else if (m_config.output == MsgPeerConfig::OUTPUT_PIECES)
            piece = std::min<size_t>(piece, 1 + m_rng() % 64);
        pollfd p = {m_fd, POLLOUT, 0};
        if (poll(&p, 1, Remaining(deadline)) <= 0)
            continue;
        // Keep reading meanwhile, so a client that writes while it waits cannot
        // block both ends.
        const ssize_t n = send(m_fd, bytes.data() + at, piece, MSG_NOSIGNAL);
        // A send that was interrupted or would block is retried until the deadline; other errors
        // end the write.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            Fail("client connection lost while writing");
            return;
        }
        at += (size_t)n;
        if (m_config.output != MsgPeerConfig::OUTPUT_WHOLE)
            Pump(0);
    }
}

void CMsgPeer::Out(const PeerBytes& bytes, bool encrypt) {
    // A copy, because the cipher works in place. Encryption happens here and not when the bytes
    // leave, so the cipher follows the order of the Out calls even for held output.
    PeerBytes out = bytes;
    if (encrypt && !out.empty())
        PeerCipherCrypt(&m_sendCipher, out.size(), out.data(), out.data());
    if (m_holding)
        m_pending.insert(m_pending.end(), out.begin(), out.end());
    else
        Write(out);
}

void CMsgPeer::FlushOut() {
    if (!m_holding)
        return;
    // Holding is not switched on again within a session, so everything after the first flush goes
    // straight to Write.
    m_holding = false;
    PeerBytes pending;
    pending.swap(m_pending);
    Write(pending);
}

void CMsgPeer::RunAcceptOnly() {
    while (!m_stop) {
        // Entry 0 is the listener and the kept connections follow. The list is rebuilt each round
        // because m_kept changes.
        std::vector<pollfd> polls = {{m_listen, POLLIN, 0}};
        for (int fd : m_kept)
            polls.push_back({fd, POLLIN, 0});
        // exchange reads and clears the request in one step, so a CloseKept call arriving during
        // the closing is seen in the next round. The continue drops polls, which still names the
        // closed descriptors.
        if (m_closeKept.exchange(false)) {
            for (int fd : m_kept) {
                shutdown(fd, SHUT_RDWR);
                close(fd);
            }
            m_kept.clear();
            continue;
        }
        if (poll(polls.data(), polls.size(), 10) <= 0)
            continue;
        // Walks polls rather than m_kept, so erasing a closed connection from m_kept does not
        // shift the entries still to be visited.
        for (size_t i = 1; i < polls.size(); ++i) {
            if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            uint8_t buffer[4096];
            const ssize_t n = recv(polls[i].fd, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                close(polls[i].fd);
                m_kept.erase(std::find(m_kept.begin(), m_kept.end(), polls[i].fd));
                continue;
            }
            std::lock_guard<std::mutex> guard(m_lock);
            m_raw.insert(m_raw.end(), buffer, buffer + n);
            m_changed.notify_all();
        }
        if (!(polls[0].revents & POLLIN))
            continue;
        m_fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_fd < 0)
            continue;
        PeerBytes header(m_config.headerBytes);
        // Other connections wait while this header is read, for at most timeoutMs.
        if (!ReadExact(header.data(), header.size()))
            header.clear(); // the client left before its header was complete
        {
            // A connection whose header was cut short is still recorded, as an empty entry, so
            // WaitHeaders counts connections and not complete headers.
            std::lock_guard<std::mutex> guard(m_lock);
            m_headers.push_back(header);
            m_changed.notify_all();
        }
        if (m_config.closeAfterHeader || header.size() != m_config.headerBytes) {
            shutdown(m_fd, SHUT_RDWR);
            close(m_fd);
        } else {
            m_kept.push_back(m_fd);
        }
        // The descriptor now belongs to m_kept or is closed; left in m_fd, it would be closed
        // again by Stop.
        m_fd = -1;
    }
    for (int fd : m_kept)
        close(fd);
    m_kept.clear();
    std::lock_guard<std::mutex> guard(m_lock);
    // In this mode the loop ends only on m_stop, so WaitFinished cannot succeed before Stop is
    // called.
    m_finished = true;
    m_changed.notify_all();
}

void CMsgPeer::Run() {
    if (m_config.acceptOnly) {
        RunAcceptOnly();
        return;
    }
    RunSession();
    // A server that outlives its client: each next client gets a session of its own
    // (the script and the answers again); what they send adds to one record.
    while (m_config.serveAgain && !m_stop) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The bytes and their cursor restart together. m_received and m_answered both carry
            // on, so the hook is not given an earlier client's messages again.
            m_plain.clear();
            m_decoded = 0;
            m_decodeBroken = false;
            m_clientGone = false;
        }
        m_encrypted = false;
        m_holding = false;
        m_pending.clear();
        RunSession();
    }
    // With serveAgain this is reached only after m_stop is set, not when a client leaves.
    std::lock_guard<std::mutex> guard(m_lock);
    m_finished = true;
    m_changed.notify_all();
}

void CMsgPeer::RunSession() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Marks where this client's messages will begin in the shared record, for the EXPECT_ID
        // steps.
        m_sessionFirst = m_received.size();
    }
    bool ok = Accept();
    if (!ok) {
        if (m_config.serveAgain)
            return; // a quiet spell between clients is no fault
        Fail("no client connected in time");
    }

    // The connect header and the client's key record, before anything is encrypted.
    PeerBytes header(m_config.headerBytes), record(2);
    // Each step runs only if the ones before it succeeded, so just the first failure of the
    // handshake is reported.
    if (ok && !(ok = ReadExact(header.data(), header.size())))
        Fail("no connect header");
    if (ok && !(ok = ReadExact(record.data(), 2)))
        Fail("no key record");
    // The second byte is the length of the whole record, these two bytes included: {0, 22} means
    // that 20 bytes of A follow. Less than 2 could not even cover the header.
    if (ok && (record[0] != 0 || record[1] < 2)) {
        Fail("bad key record header");
        ok = false;
    }
    if (ok) {
        record.resize(record[1]);
        if (!(ok = ReadExact(record.data() + 2, record.size() - 2)))
            Fail("key record cut short");
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_header = header;
        // Only a complete record is published; after a failure KeyRecord() returns an empty one.
        m_keyRecord = ok ? record : PeerBytes();
    }

    if (ok) {
        // K = A^y mod p; the session key is K's first 20 little-endian bytes XOR N.
        const PeerBytes shared = PeerDhShared(PeerBytes(record.begin() + 2, record.end()));
        PeerBytes n(MSG_KEY_BYTES), key(MSG_KEY_BYTES);
        for (uint8_t& b : n)
            b = (uint8_t)m_rng();
        // A shared value shorter than the key counts as zero in its missing bytes, so the key
        // takes N's bytes unchanged there.
        for (size_t k = 0; k < MSG_KEY_BYTES; ++k)
            key[k] = (uint8_t)((k < shared.size() ? shared[k] : 0) ^ n[k]);
        // Both directions start from the same key but keep separate states, since each advances
        // with its own traffic.
        PeerCipherInit(&m_recvCipher, key.data(), key.size(), g_netCryptMix);
        PeerCipherInit(&m_sendCipher, key.data(), key.size(), g_netCryptMix);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_sessionKey = key;
        }
        m_encrypted = true;
        // Set before the reply is sent, so that the reply is held too and leaves together with the
        // first script messages.
        m_holding = m_config.coalesce;

        PeerBytes reply;
        switch (m_config.reply) {
            case MsgPeerConfig::REPLY_KEY:
                reply = {MSG_HANDSHAKE_KEY_REPLY, (uint8_t)MSG_HANDSHAKE_KEY_REPLY_BYTES};
                reply.insert(reply.end(), n.begin(), n.end());
                break;
            case MsgPeerConfig::REPLY_ERROR:
                // The length covers the two leading bytes, the four code bytes and the extra ones:
                // 3 extra bytes give 9. The code goes low byte first, so 0x01020304 is sent as 04
                // 03 02 01.
                reply = {MSG_HANDSHAKE_ERROR, (uint8_t)(6 + m_config.errorExtra.size())};
                for (unsigned k = 0; k < 4; ++k)
                    reply.push_back((uint8_t)(m_config.errorCode >> (8 * k)));
                reply.insert(reply.end(), m_config.errorExtra.begin(), m_config.errorExtra.end());
                break;
            case MsgPeerConfig::REPLY_RAW:
                reply = m_config.replyRaw;
                break;
            case MsgPeerConfig::REPLY_NONE:
                break;
        }
        // The reply is sent unencrypted and leaves the send cipher at its start for the first
        // encrypted message.
        if (!reply.empty())
            Out(reply, false);

        for (const MsgPeerStep& step : m_config.script) {
            if (m_stop || m_fd < 0)
                break;
            if (step.kind == MsgPeerStep::SEND) {
                const PeerDesc* desc = m_config.find(step.msg.id, m_config.findContext);
                PeerBytes wire;
                // A message without a row, or one that cannot be encoded, is reported and skipped;
                // the script goes on with the next step.
                if (!desc || !PeerEncode(*desc, step.msg, step.msg.id, &wire))
                    Fail("script message " + std::to_string(step.msg.id) + " does not fit its row");
                else
                    Out(wire, true);
            } else if (step.kind == MsgPeerStep::SEND_RAW || step.kind == MsgPeerStep::SEND_PLAIN) {
                Out(step.raw, step.kind == MsgPeerStep::SEND_RAW);
            } else if (step.kind == MsgPeerStep::EXPECT) {
                // Held output must leave before any wait, or the client would have nothing to
                // respond to.
                FlushOut();
                const auto deadline = Clock::now() + std::chrono::milliseconds(m_config.timeoutMs);
                for (;;) {
                    {
                        // The lock ends with this block, because Pump below takes the same
                        // non-recursive mutex.
                        std::lock_guard<std::mutex> guard(m_lock);
                        if (m_received.size() >= step.count)
                            break;
                    }
                    if (m_stop || Clock::now() >= deadline || !Pump(Remaining(deadline))) {
                        // A failed wait is recorded but does not end the script.
                        Fail("expected " + std::to_string(step.count) + " messages");
                        break;
                    }
                }
            } else if (step.kind == MsgPeerStep::EXPECT_ID) {
                FlushOut();
                const auto deadline = Clock::now() + std::chrono::milliseconds(m_config.timeoutMs);
                for (;;) {
                    {
                        std::lock_guard<std::mutex> guard(m_lock);
                        // Starts at m_sessionFirst, so the same id sent by an earlier client does
                        // not count.
                        if (std::any_of(m_received.begin() + (ptrdiff_t)m_sessionFirst, m_received.end(),
                                        [&](const PeerMsg& m) { return m.id == step.count; }))
                            break;
                    }
                    if (m_stop || Clock::now() >= deadline || !Pump(Remaining(deadline))) {
                        Fail("expected message " + std::to_string(step.count));
                        break;
                    }
                }
            } else if (step.kind == MsgPeerStep::PAUSE) {
                FlushOut();
                const auto until = Clock::now() + std::chrono::milliseconds(step.count);
                // Pumping instead of sleeping keeps messages recorded and answered during the
                // pause, and ends it early if the client leaves.
                while (!m_stop && Clock::now() < until && Pump(Remaining(until))) {
                }
            } else if (step.kind == MsgPeerStep::CLOSE) {
                FlushOut();
                shutdown(m_fd, SHUT_RDWR);
                close(m_fd);
                // Ends the script at its next step and keeps the recording loop below from
                // starting.
                m_fd = -1;
            }
        }
        // Sends what is still held when the script had no waiting step.
        FlushOut();
        // Record whatever else the client sends until it closes.
        while (!m_stop && m_fd >= 0 && Pump(20)) {
            // Pump(20) returns after 20 ms of silence or as soon as data has been handled, so a
            // busy client makes this run more often.
            if (m_config.idle) {
                for (const PeerBytes& raw : m_config.idle())
                    Out(raw, true);
                FlushOut();
            }
        }
    }
}

// ---- what the peer saw --------------------------------------------------------------------------
bool CMsgPeer::WaitFinished(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    // The condition is tested before sleeping, so a session that has already finished returns at
    // once.
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; });
}

bool CMsgPeer::WaitReceived(size_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        // Undecodable bytes also end the wait, as no further message can come from this client;
        // the count is then checked again to give the result.
        return m_received.size() >= count || m_decodeBroken;
    }) && m_received.size() >= count;
}

bool CMsgPeer::WaitReceivedBytes(size_t bytes, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    // Counts m_plain, which starts again from empty for each client under serveAgain.
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_plain.size() >= bytes; });
}

PeerBytes CMsgPeer::Header() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_header;
}
PeerBytes CMsgPeer::KeyRecord() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_keyRecord;
}
PeerBytes CMsgPeer::SessionKey() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessionKey;
}
PeerBytes CMsgPeer::ReceivedPlain() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_plain;
}
std::vector<PeerMsg> CMsgPeer::Received() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns a copy made under the lock, so the caller can examine it while the peer goes on
    // receiving.
    return m_received;
}
std::string CMsgPeer::Error() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_error;
}

std::vector<PeerBytes> CMsgPeer::Headers() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_headers;
}
PeerBytes CMsgPeer::ReceivedRaw() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_raw;
}
bool CMsgPeer::WaitHeaders(size_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_headers.size() >= count; });
}
bool CMsgPeer::WaitReceivedRaw(size_t bytes, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_raw.size() >= bytes; });
}
void CMsgPeer::CloseKept() {
    // Only raises a flag. The peer's thread, which alone touches m_kept, does the closing in its
    // next round, so the connections may still be open when this returns.
    m_closeKept = true;
}
