// HttpStreamPeer: a scripted web and streaming-radio server on 127.0.0.1, and
// a profiler viewer, for the sound engine's network tests.
//
// The server answers each connection with the next reply of its script: steps
// that send bytes, pause, or hold the connection open until released; after
// the last step it closes. It records every request it read (up to the empty
// line). The builders make the bodies servers send: ICY audio with a metadata
// block after every `interval` bytes, and chunked bodies of given chunk sizes.
//
// The viewer connects to a profiler, sends requests and decodes the packets
// that arrive. Everything stays on loopback and every wait has a limit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CHttpStreamPeer {
public:
    struct Step {
        enum Kind { SEND, PAUSE_MS, HOLD } kind;
        std::string bytes;
        int ms = 0;
    };
    typedef std::vector<Step> Reply;

    CHttpStreamPeer() = default;
    ~CHttpStreamPeer() { Stop(); }
    CHttpStreamPeer(const CHttpStreamPeer&) = delete;
    CHttpStreamPeer& operator=(const CHttpStreamPeer&) = delete;

    bool Start();
    uint16_t Port() const { return m_port; }
    // Queues the reply of the next connection (connections beyond the script
    // are closed at once).
    void Push(const Reply& reply);
    // A reply of a status line, header lines and a body, closed after it.
    void PushSimple(const std::string& statusLine, const std::vector<std::string>& headers,
                    const std::string& body = "");
    std::vector<std::string> Requests();
    unsigned Accepted() const { return m_accepted.load(); }
    // Ends every HOLD step, now and later.
    void Release();
    void Stop();

    static Step Send(const std::string& bytes) { return {Step::SEND, bytes, 0}; }
    static Step Pause(int ms) { return {Step::PAUSE_MS, "", ms}; }
    static Step Hold() { return {Step::HOLD, "", 0}; }
    static std::string Head(const std::string& statusLine, const std::vector<std::string>& headers);
    // `audio` with the metadata texts in blocks after every `interval` bytes
    // (a block past the list's end is empty: length byte 0).
    static std::string Icy(const std::string& audio, unsigned interval, const std::vector<std::string>& blocks);
    static std::string MetadataBlock(const std::string& text);
    // `body` as chunks of the given sizes (cycled), then the last chunk.
    static std::string Chunked(const std::string& body, const std::vector<size_t>& sizes);

private:
    void AcceptLoop();
    void Serve(int fd, Reply reply);

    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_released{false};
    std::atomic<unsigned> m_accepted{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Reply> m_script;
    std::vector<std::string> m_requests;
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
    std::thread m_acceptThread;
};

class CProfileViewer {
public:
    struct Packet {
        uint32_t size = 0;
        uint32_t stamp = 0;
        uint8_t type = 0;
        uint8_t subtype = 0;
        std::string body;
    };

    ~CProfileViewer() { Close(); }
    bool Connect(uint16_t port);
    bool SendRaw(const std::string& bytes);
    // A request: header {18, 0, 0, 0, 0, 0} and body {type, subtype, interval}.
    static std::string Request(uint8_t type, uint8_t subtype, uint32_t interval);
    // The packets complete so far (waits up to `waitMs` for the first byte).
    std::vector<Packet> Read(int waitMs = 0);
    // True once the profiler has closed the connection.
    bool Closed(int waitMs);
    void Close();

private:
    int m_fd = -1;
    std::string m_pending;
    bool m_closed = false;
};
