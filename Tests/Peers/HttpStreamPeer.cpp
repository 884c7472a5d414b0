// HttpStreamPeer: the scripted HTTP/ICY server and the profiler viewer (see HttpStreamPeer.h).
#include "Tests/Peers/HttpStreamPeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Plays a scripted server on a loopback port and, separately, a client that reads length-prefixed
// profiler packets. Replies are queued with Push, one per connection; the accept thread takes the
// next one and gives it to a thread of its own, which records the request and then runs the steps.
// The script, the requests and the list of sockets are shared under m_lock, while Stop ends the
// threads before it closes the sockets. The static helpers build response bodies, and the viewer
// keeps partial packets between reads.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back((char)(v >> (8 * i)));
}

// Lowest byte first, so 12 00 00 00 in hex reads as 18. The cast to uint8_t keeps a byte above
// 0x7F from sign-extending over the others. The caller must make sure four bytes exist at that
// offset.
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | (uint8_t)s[at + (size_t)i];
    return v;
}

bool sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

} // namespace

bool CHttpStreamPeer::Start() {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listen < 0)
        return false;
    // The port stays zero, so the system picks a free one and getsockname reads it back.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(at);
    if (::bind(m_listen, (sockaddr*)&at, sizeof(at)) != 0 || ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, (sockaddr*)&at, &length) != 0)
        return false;
    m_port = ntohs(at.sin_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void CHttpStreamPeer::Push(const Reply& reply) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_script.push_back(reply);
}

std::string CHttpStreamPeer::Head(const std::string& statusLine, const std::vector<std::string>& headers) {
    std::string s = statusLine + "\r\n";
    for (const std::string& h : headers)
        s += h + "\r\n";
    return s + "\r\n";
}

void CHttpStreamPeer::PushSimple(const std::string& statusLine, const std::vector<std::string>& headers,
                                 const std::string& body) {
    Push({Send(Head(statusLine, headers) + body)});
}

std::vector<std::string> CHttpStreamPeer::Requests() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
}

// The release is lasting: wait steps reached later pass at once too.
void CHttpStreamPeer::Release() {
    m_released = true;
    m_wake.notify_all();
}

void CHttpStreamPeer::Stop() {
    if (m_stop.exchange(true))
        return;
    Release();
    if (m_listen >= 0)
        ::shutdown(m_listen, SHUT_RDWR);
    // The accept thread goes first because it alone adds to m_threads and m_fds; after the join
    // both lists are final.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Shutting down wakes a thread blocked in send or recv, which the joins below would
        // otherwise wait for.
        for (int fd : m_fds)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    // Closed only after the joins, so no thread can use a descriptor number that the system has
    // given out again.
    for (int fd : m_fds)
        ::close(fd);
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
}

void CHttpStreamPeer::AcceptLoop() {
    while (!m_stop) {
        pollfd p = {m_listen, POLLIN, 0};
        // The short timeout lets the loop notice m_stop without a new connection.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++m_accepted;
        Reply reply;
        bool scripted = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_fds.push_back(fd);
            if (!m_script.empty()) {
                reply = m_script.front();
                m_script.pop_front();
                scripted = true;
            }
        }
        // With the script used up, the connection is counted and ended, but its request is neither
        // read nor recorded.
        if (!scripted) {
            ::shutdown(fd, SHUT_RDWR);
            continue;
        }
        m_threads.emplace_back([this, fd, reply] { Serve(fd, reply); });
    }
}

void CHttpStreamPeer::Serve(int fd, Reply reply) {
    // The request, up to its empty line (or 64 KB, or two seconds).
    std::string request;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 &&
           std::chrono::steady_clock::now() < until && !m_stop) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char buffer[1024];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        request.append(buffer, (size_t)n);
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Recorded even when incomplete or empty, and before the first step runs.
        m_requests.push_back(request);
    }
    for (const Step& step : reply) {
        if (m_stop)
            break;
        if (step.kind == Step::SEND) {
            if (!sendAll(fd, step.bytes))
                break;
        } else if (step.kind == Step::PAUSE_MS) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
        } else {
            std::unique_lock<std::mutex> hold(m_lock);
            // The wait lets go of m_lock meanwhile, and after 30 seconds the reply carries on
            // unreleased.
            m_wake.wait_for(hold, std::chrono::seconds(30), [this] { return m_released.load() || m_stop.load(); });
        }
    }
    ::shutdown(fd, SHUT_WR);
}

std::string CHttpStreamPeer::MetadataBlock(const std::string& text) {
    // The length byte counts units of 16, rounded up: 20 characters give 2 blocks and 12 bytes of
    // padding, 33 bytes in all. Empty text gives a single zero byte.
    const size_t blocks = (text.size() + 15) / 16;
    std::string s(1, (char)blocks);
    s += text;
    s.append(blocks * 16 - text.size(), '\0');
    return s;
}

std::string CHttpStreamPeer::Icy(const std::string& audio, unsigned interval, const std::vector<std::string>& blocks) {
    std::string s;
    size_t block = 0;
    for (size_t at = 0; at < audio.size(); at += interval) {
        s += audio.substr(at, interval);
        // A block follows full intervals only: 10 bytes at interval 4 go out as 4, block, 4,
        // block, 2. The interval must not be zero, or the loop would not advance.
        if (at + interval <= audio.size()) {
            s += block < blocks.size() ? MetadataBlock(blocks[block]) : std::string(1, '\0');
            ++block;
        }
    }
    return s;
}

std::string CHttpStreamPeer::Chunked(const std::string& body, const std::vector<size_t>& sizes) {
    std::string s;
    size_t at = 0;
    for (size_t i = 0; at < body.size(); ++i) {
        // The sizes repeat in turn: 10 bytes with sizes 4 and 3 make chunks of 4, 3 and 3. The
        // list must not be empty, and a zero size would write the end marker early.
        const size_t n = std::min(sizes[i % sizes.size()], body.size() - at);
        char line[32];
        snprintf(line, sizeof(line), "%zx\r\n", n);
        s += line + body.substr(at, n) + "\r\n";
        at += n;
    }
    return s + "0\r\n\r\n";
}

// ---- the profiler viewer ----------------------------------------------------------------------

bool CProfileViewer::Connect(uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return m_fd >= 0 && ::connect(m_fd, (sockaddr*)&to, sizeof(to)) == 0;
}

bool CProfileViewer::SendRaw(const std::string& bytes) {
    return m_fd >= 0 && sendAll(m_fd, bytes);
}

std::string CProfileViewer::Request(uint8_t type, uint8_t subtype, uint32_t interval) {
    std::string s;
    // The size counts itself: three words, two single bytes and the interval make 18.
    put32(s, 18);
    put32(s, 0);
    s += std::string(4, '\0');
    s.push_back((char)type);
    s.push_back((char)subtype);
    put32(s, interval);
    return s;
}

std::vector<CProfileViewer::Packet> CProfileViewer::Read(int waitMs) {
    std::vector<Packet> out;
    if (m_fd < 0)
        return out;
    int wait = waitMs;
    for (;;) {
        pollfd p = {m_fd, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0)
            break;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            m_closed = true;
            break;
        }
        m_pending.append(buffer, (size_t)n);
        // Only the first poll waits; the later ones just drain what has already arrived.
        wait = 0;
    }
    while (m_pending.size() >= 12) {
        const uint32_t size = get32(m_pending, 0);
        // An incomplete packet stays in m_pending for the next call. A size below 12 must stop
        // here, since size - 12 would wrap around.
        if (size < 12 || m_pending.size() < size)
            break;
        Packet packet;
        packet.size = size;
        packet.stamp = get32(m_pending, 4);
        packet.type = (uint8_t)m_pending[8];
        packet.subtype = (uint8_t)m_pending[9];
        packet.body = m_pending.substr(12, size - 12);
        out.push_back(packet);
        m_pending.erase(0, size);
    }
    return out;
}

bool CProfileViewer::Closed(int waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!m_closed && std::chrono::steady_clock::now() < until)
        Read(10);
    return m_closed;
}

void CProfileViewer::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
