// FcSrvTestSupport: the file client's server side on the hand-driven clock, with the
// API's side recorded.
//
// Servers are attached without sockets (their sends are captured and split into
// messages), so the selection, the receive path, the window and the timers are
// driven directly; the bytes a socket would deliver go through Feed, which keeps
// what was not consumed as the socket layer does.
#pragma once

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Mem.h"
#include "Net/FileCli/FileCli.h"
#include "Tests/Net/FileCli/FcTestLog.h"
#include "Tests/Peers/FilePeer.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Polls done every 2 ms until it answers true (true) or ms milliseconds have passed
// (false), so that a test waiting on the client's threads never hangs.
inline bool FcWaitFor(const std::function<bool()>& done, uint32_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct FcReadyCall {
    uint32_t programId, depsId, helloWord;
};
struct FcFileCall {
    uint32_t fileId, crc, output, compressed;
    FileBytes data;
};
struct FcSent {
    uint32_t address;
    FileBytes msg; // one whole message
};

class FcSrvTest : public ::testing::Test {
protected:
    static inline std::mutex s_lock;
    static inline std::vector<FcReadyCall> s_ready;
    static inline std::vector<FcFileCall> s_files;
    static inline std::vector<uint32_t> s_cancelAcks;
    static inline std::vector<FcSent> s_sent;
    static inline std::vector<size_t> s_sendSizes; // messages per send
    static inline bool s_accept = true;

    static void OnReady(uint32_t programId, uint32_t depsId, uint32_t helloWord) {
        std::lock_guard<std::mutex> guard(s_lock);
        s_ready.push_back({programId, depsId, helloWord});
    }
    static bool OnFile(uint32_t fileId, uint32_t crc, uint32_t output, uint32_t compressed, uint8_t* data) {
        std::lock_guard<std::mutex> guard(s_lock);
        s_files.push_back({fileId, crc, output, compressed, FileBytes(data, data + compressed)});
        MemDelete(data);
        return s_accept;
    }
    static void OnCancelAck(uint32_t fileId) {
        std::lock_guard<std::mutex> guard(s_lock);
        s_cancelAcks.push_back(fileId);
    }
    static void OnSend(uint32_t address, const uint8_t* data, uint32_t bytes) {
        std::lock_guard<std::mutex> guard(s_lock);
        size_t messages = 0;
        for (uint32_t at = 0; at + 4 <= bytes;) {
            const uint32_t size = data[at + 2] | (uint32_t)data[at + 3] << 8;
            if (size < 4 || at + size > bytes)
                break;
            s_sent.push_back({address, FileBytes(data + at, data + at + size)});
            at += size;
            ++messages;
        }
        s_sendSizes.push_back(messages);
    }

    void SetUp() override {
        // The server layer as no start has left it: a suite before may have shut the
        // file client down, which leaves it refusing every server until the next start.
        FcSrvTestReset();
        TestTickClock::s_tick = 1000000;
        ExeTimeSetClockSource(&TestTickClock::kSource);
        ExeTimeResetOffset();
        ExeAddrSetHosts("", 0, true); // a lookup round finds nothing, at once
        static const FileCliHooks hooks = {OnReady, OnFile, OnCancelAck};
        FileCliSetHooks(&hooks);
        s_ready.clear();
        s_files.clear();
        s_cancelAcks.clear();
        s_sent.clear();
        s_sendSizes.clear();
        s_accept = true;
        m_pending.clear();
    }
    void TearDown() override {
        FcSrvTestReset();
        FileCliSetHooks(nullptr);
        ExeAddrResetHosts();
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
    }

    static void Advance(uint32_t ms) { TestTickClock::s_tick += ms; }
    static FcSrvTestState State() {
        FcSrvTestState state;
        FcSrvGetTestState(&state);
        return state;
    }
    static constexpr uint32_t Host(int k) { return 0x7F000002u + (uint32_t)k; }

    // A server whose attempt began latencyMs ago, then its hello.
    void Attach(uint32_t address, uint32_t dc, uint32_t latencyMs) { FcSrvTestAttach(address, dc, latencyMs, OnSend); }
    bool Hello(uint32_t address, uint32_t programId = 0x3001, uint32_t depsId = 0x2001, uint32_t helloWord = 7) {
        return Feed(address, FilePeerHello(0xF1, helloWord, depsId, programId, 0));
    }
    // Delivers bytes as a data notification; what is not consumed waits for the next.
    bool Feed(uint32_t address, const FileBytes& bytes) {
        FileBytes& pending = m_pending[address];
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        bool keep = false;
        const uint32_t used = FcSrvTestReceive(address, pending.data(), (uint32_t)pending.size(), &keep);
        pending.erase(pending.begin(), pending.begin() + (used < pending.size() ? used : pending.size()));
        if (!keep)
            pending.clear();
        return keep;
    }
    // Current server 1 at 100 ms after its hello.
    void Current(uint32_t address = Host(0)) {
        Attach(address, 0, 100);
        ASSERT_TRUE(Hello(address));
        ASSERT_TRUE(State().hasCurrent);
    }
    static std::vector<FcSent> SentOfType(uint8_t type) {
        std::lock_guard<std::mutex> guard(s_lock);
        std::vector<FcSent> out;
        for (const FcSent& sent : s_sent)
            if (sent.msg[1] == type)
                out.push_back(sent);
        return out;
    }
    static uint32_t Word(const FileBytes& msg, size_t at) {
        return msg[at] | (uint32_t)msg[at + 1] << 8 | (uint32_t)msg[at + 2] << 16 | (uint32_t)msg[at + 3] << 24;
    }

    std::map<uint32_t, FileBytes> m_pending;
    FcTestLog m_log;
};
