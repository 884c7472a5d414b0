// LoopbackPeer: a small TCP test server on 127.0.0.1 for the socket tests.
#include "Tests/Peers/LoopbackPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs a loopback TCP listener whose accept thread starts one more thread per connection, and each
// of those either sends received bytes back or appends them to a shared record. m_lock guards that
// record, the descriptor list and the thread list. Connection threads leave their descriptors open
// when they end; Stop closes them after joining every thread.
int ListenLoopback(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (bind(fd, (sockaddr*)&addr, sizeof(addr)) != 0 || listen(fd, 128) != 0 ||
        getsockname(fd, (sockaddr*)&addr, &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

bool WaitReadable(int fd, int ms) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

} // namespace

bool CLoopbackPeer::Start(Mode mode) {
    m_mode = mode;
    m_listen = ListenLoopback(&m_port);
    if (m_listen < 0)
        return false;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void CLoopbackPeer::AcceptLoop() {
    while (!m_stop.load()) {
        if (!WaitReadable(m_listen, 20))
            continue;
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The descriptor is listed before the count goes up, so a test that sees Accepted() rise
        // can already send to that client.
        std::lock_guard<std::mutex> guard(m_lock);
        m_fds.push_back(fd);
        m_threads.emplace_back([this, fd] { ConnectionLoop(fd); });
        m_accepted.fetch_add(1);
    }
}

void CLoopbackPeer::ConnectionLoop(int fd) {
    char buffer[65536];
    while (!m_stop.load()) {
        if (!WaitReadable(fd, 20))
            continue;
        ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        if (m_mode == MODE_COLLECT) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_received.append(buffer, (size_t)got);
            continue;
        }
        // send may take only part of the buffer, so the loop goes on from the first unsent byte.
        for (ssize_t sent = 0; sent < got;) {
            ssize_t n = send(fd, buffer + sent, (size_t)(got - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }
}

std::string CLoopbackPeer::Received() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

size_t CLoopbackPeer::ReceivedBytes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received.size();
}

bool CLoopbackPeer::SendToClient(const void* data, size_t bytes) {
    int fd;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_fds.empty())
            return false;
        fd = m_fds.back();
    }
    // Sending runs without m_lock, so a slow client does not block the other threads; the
    // descriptor number stays valid until Stop, as CloseConnections only shuts sockets down.
    for (size_t sent = 0; sent < bytes;) {
        ssize_t n = send(fd, (const char*)data + sent, bytes - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += (size_t)n;
    }
    return true;
}

void CLoopbackPeer::CloseConnections() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (int fd : m_fds)
        shutdown(fd, SHUT_RDWR);
}

void CLoopbackPeer::Stop() {
    m_stop.store(true);
    // The accept thread goes first, so no connection thread can be added after the list is swapped
    // out.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        threads.swap(m_threads);
        // Shutdown wakes a thread blocked in send, which does not look at m_stop.
        for (int fd : m_fds)
            shutdown(fd, SHUT_RDWR);
    }
    // Joined without m_lock, because a collecting thread needs it to finish.
    for (std::thread& t : threads)
        t.join();
    std::lock_guard<std::mutex> guard(m_lock);
    for (int fd : m_fds)
        close(fd);
    m_fds.clear();
    if (m_listen >= 0)
        close(m_listen);
    m_listen = -1;
}

uint16_t LoopbackClosedPort() {
    uint16_t port = 0;
    int fd = ListenLoopback(&port);
    // When listening fails the port returned is 0.
    if (fd >= 0)
        close(fd);
    return port;
}
