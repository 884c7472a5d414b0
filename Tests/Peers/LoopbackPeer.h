// LoopbackPeer: a small TCP test server on 127.0.0.1 for the socket tests.
//
// Listens on an ephemeral loopback port; each accepted connection gets its own
// thread that either echoes what it receives or collects it. Tests can send to the
// latest connection and close every connection. All waits poll with short limits,
// so Stop always returns; nothing leaves the machine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CLoopbackPeer {
public:
    enum Mode { MODE_ECHO, MODE_COLLECT };

    CLoopbackPeer() = default;
    ~CLoopbackPeer() { Stop(); }
    CLoopbackPeer(const CLoopbackPeer&) = delete;
    CLoopbackPeer& operator=(const CLoopbackPeer&) = delete;

    bool Start(Mode mode);
    uint16_t Port() const { return m_port; }
    // Collect mode: every byte received, over all connections, in arrival order.
    std::string Received();
    size_t ReceivedBytes();
    unsigned Accepted() const { return m_accepted.load(); }
    // Blocking send to the latest accepted connection; false when there is none.
    bool SendToClient(const void* data, size_t bytes);
    // Closes every accepted connection (the client sees an orderly close).
    void CloseConnections();
    void Stop();

private:
    void AcceptLoop();
    void ConnectionLoop(int fd);

    Mode m_mode = MODE_ECHO;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_accepted{0};
    std::mutex m_lock;
    std::string m_received;
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
    std::thread m_acceptThread;
};

// A loopback port with no listener (bound once, then closed).
uint16_t LoopbackClosedPort();
