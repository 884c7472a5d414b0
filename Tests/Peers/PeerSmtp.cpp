// PeerSmtp: the fake SMTP server (see the header).
#include "Tests/Peers/PeerSmtp.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Runs a one-connection mail server on its own thread. The constructor binds to port 0, so the
// system picks the port, and reads it back before starting Run; if a socket call fails, the port
// stays 0 and no thread runs. Run splits the received bytes into lines, answers them by mode and
// stores transcript and message under m_lock, where the getters copy them. It sets m_done when it
// ends, and m_stop ends its loops within about one 20 ms poll.
PeerSmtp::PeerSmtp(Mode mode, std::string greeting) : m_mode(mode), m_greeting(std::move(greeting)) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_listen < 0 || bind(m_listen, (sockaddr*)&address, sizeof(address)) != 0 || listen(m_listen, 1) != 0 ||
        getsockname(m_listen, (sockaddr*)&address, &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
}

// Run still polls m_listen, so the thread is joined before the socket is closed.
PeerSmtp::~PeerSmtp() {
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        close(m_listen);
}

std::string PeerSmtp::Transcript() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_transcript;
}

std::string PeerSmtp::Message() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_message;
}

// True means the connection is over, not that a message was taken.
bool PeerSmtp::WaitDone(unsigned ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_done.load() && std::chrono::steady_clock::now() < end)
        usleep(1000);
    return m_done.load();
}

void PeerSmtp::Run() {
    int fd = -1;
    while (!m_stop.load() && fd < 0) {
        pollfd p = {m_listen, POLLIN, 0};
        if (poll(&p, 1, 20) > 0)
            fd = accept(m_listen, nullptr, nullptr);
    }
    if (fd < 0) {
        m_done.store(true);
        return;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    auto say = [&](const std::string& text) { return send(fd, text.data(), text.size(), MSG_NOSIGNAL) >= 0; };
    if (m_mode != MODE_STALL)
        say(m_greeting);
    // One recv may hold half a line or several, so unread bytes wait here.
    std::string pending;
    bool inData = false;
    bool open = true;
    while (open && !m_stop.load()) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_transcript.append(buffer, (size_t)n);
        }
        if (m_mode == MODE_STALL)
            continue;
        pending.append(buffer, (size_t)n);
        for (;;) {
            if (inData) {
                size_t end = pending.find("\r\n.\r\n");
                if (end == std::string::npos)
                    break;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    // Keeps the last line's own CRLF: for "hi\r\n.\r\n" end is 2, the message is
                    // "hi\r\n" and 7 bytes are erased.
                    m_message = pending.substr(0, end + 2);
                }
                pending.erase(0, end + 5);
                inData = false;
                if (m_mode == MODE_CLOSE_AFTER_DATA) {
                    open = false;
                    break;
                }
                say("250 queued\r\n");
                continue;
            }
            size_t end = pending.find("\r\n");
            if (end == std::string::npos)
                break;
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            // The transcript still has this leading byte; only the comparison below ignores it.
            if (!line.empty() && line[0] == '\x08')
                line.erase(0, 1);
            if (line == "data") {
                inData = true;
                say("354 go ahead\r\n");
            } else if (line == "quit") {
                if (m_mode != MODE_CLOSE_ON_QUIT)
                    say("221 bye\r\n");
                open = false;
                break;
            } else if (m_mode == MODE_REFUSE_RCPT && line.rfind("rcpt to:", 0) == 0) {
                say("550 no such user\r\n");
            } else {
                say("250 ok\r\n");
            }
        }
    }
    // Closed before m_done is set, so a successful WaitDone implies the socket is closed.
    close(fd);
    m_done.store(true);
}
