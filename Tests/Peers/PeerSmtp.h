// PeerSmtp: a fake SMTP server on 127.0.0.1 for the report mail's tests.
//
// It serves one connection on an ephemeral port: sends the greeting, then answers
// each command line ("data" with 354, "quit" with 221 and a close, anything else
// with 250) and takes the message up to its "." line. Everything received is kept
// as the transcript. Modes make it stall, close in the middle or close instead of
// answering "quit".
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class PeerSmtp {
public:
    enum Mode {
        MODE_NORMAL,
        MODE_STALL,            // accepts and never answers
        MODE_CLOSE_AFTER_DATA, // closes once the message is taken, without answering
        MODE_CLOSE_ON_QUIT,    // closes when "quit" arrives, without a reply
        MODE_REFUSE_RCPT,      // answers "rcpt to" with 550
    };
    explicit PeerSmtp(Mode mode = MODE_NORMAL, std::string greeting = "220 peer ready\r\n");
    ~PeerSmtp();
    PeerSmtp(const PeerSmtp&) = delete;
    PeerSmtp& operator=(const PeerSmtp&) = delete;

    unsigned Port() const { return m_port; }
    std::string Transcript();
    // The message between "data" and the "." line, as received (still stuffed).
    std::string Message();
    bool WaitDone(unsigned ms);

private:
    void Run();
    Mode m_mode;
    std::string m_greeting;
    int m_listen = -1;
    unsigned m_port = 0;
    std::mutex m_lock;
    std::string m_transcript;
    std::string m_message;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
