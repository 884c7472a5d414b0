// GcTestSupport: the network client on a game context of its own, over loopback.
//
// The context runs on the fake clocks and is pumped by the test; sockets and lookups
// are real (loopback only), so every wait polls the pump with a real-time bound. The
// hosts table is exclusive: a name the test did not map fails at once. A protocol
// handler records every call for both kinds.
#pragma once

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xSock.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/EvtLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Param/Param.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Support/TestSupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

struct GcHandlerCall {
    uint32_t kind;
    uint32_t code;
    std::vector<uint8_t> data;
    ExeIoSocket* socket;
};

struct GcLogLine {
    int severity;
    std::u16string text;
};

// Event 35 posts of the game's codes (10 to 999) in arrival order, with their payloads.
struct Posted {
    uint32_t code;
    std::vector<uint8_t> bytes;
};
inline std::vector<Posted> s_posted;

inline void Collect(EventDispatch*, const void* data) {
    EventPostMsg msg;
    const uint8_t* payload = (const uint8_t*)EventPostRead(data, &msg);
    if (msg.messageId < 10 || msg.messageId >= 1000)
        return;
    s_posted.push_back({msg.messageId, std::vector<uint8_t>(payload, payload + msg.bytes)});
}

inline std::vector<Posted> PostsOf(uint32_t code) {
    std::vector<Posted> out;
    for (const Posted& p : s_posted)
        if (p.code == code)
            out.push_back(p);
    return out;
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

inline uint64_t Le64(const std::vector<uint8_t>& b, size_t at) {
    return Le32(b, at) | (uint64_t)Le32(b, at + 4) << 32;
}

inline std::u16string TextAt(const std::vector<uint8_t>& b, size_t at, size_t chars) {
    std::u16string out;
    for (size_t i = 0; i < chars; ++i) {
        const char16_t c = (char16_t)(b[at + 2 * i] | b[at + 2 * i + 1] << 8);
        if (!c)
            break;
        out.push_back(c);
    }
    return out;
}

// The bytes of a file the build places beside the test programs (empty when missing).
inline std::string BuiltBesideTests(const char* name) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return {};
    self[n] = 0;
    std::string dir(self);
    dir.resize(dir.rfind('/') + 1);
    std::string bytes;
    TestReadFile(dir + name, &bytes);
    return bytes;
}

// The network client as a login for the character "Own" of the account "mira" leaves
// it (account and game state reset first), with the game server's key and the
// character's id the game peer checks.
inline void GcTestStoreLogin(const uint8_t key[16], const uint8_t characterId[16]) {
    GcAccountResetForTests();
    GcGameResetForTests(true);
    GcLoginData login = {};
    login.accountName = u"mira";
    login.characterName = u"Own";
    memcpy(login.key, key, 16);
    memcpy(login.characterId, characterId, 16);
    GcAccountStoreLogin(login);
}

class GcTest : public EvtTest {
protected:
    static inline std::vector<GcHandlerCall> s_calls;
    static inline int s_keep = 1;
    static inline uint32_t s_port;
    static inline std::mutex s_logLock;
    static inline std::vector<GcLogLine> s_log;

    static void Sink(int severity, const char16_t* text) {
        std::lock_guard<std::mutex> guard(s_logLock);
        s_log.push_back({severity, text});
    }
    template <uint32_t KIND>
    static int Handler(uint32_t code, ExeIoSocket* socket, uint32_t bytes, const void* data, void**) {
        GcHandlerCall call{KIND, code, {}, socket};
        if (data)
            call.data.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
        s_calls.push_back(call);
        return s_keep;
    }
    // The game context's start and end, as the program's create handler has them.
    static void OnEnd(EventDispatch*, const void*) { GcShutdown(); }
    static void OnStart(EventDispatch*, const void*) {
        EventRegisterHandler(EVENT_END, OnEnd, 0);
        GcInit(s_port);
    }

    void SetUp() override {
        EvtTest::SetUp();
        ParamResetForTests();
        GcStandInReset();
        GcAuthResetForTests();
        GcConnSetTestSeed(0);
        s_calls.clear();
        s_keep = 1;
        {
            std::lock_guard<std::mutex> guard(s_logLock);
            s_log.clear();
        }
        ASSERT_TRUE(LogAddSink(Sink));
        ExeAddrSetHosts("", 0, true);
        GcConnSetProtocolHandler(GC_KIND_AUTH, Handler<GC_KIND_AUTH>);
        GcConnSetProtocolHandler(GC_KIND_GAME, Handler<GC_KIND_GAME>);
        ExeIoInitialize();
        uint32_t error = 0;
        m_archive = ArchiveOpen(ArchivePath().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        if (m_context)
            Stop();
        LogRemoveSink(Sink);
        W9xSocketSetSeams(nullptr);
        ExeAddrSetResolver(nullptr);
        ExeAddrResetHosts();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcConnSetTestSeed(0);
        ParamResetForTests();
        HandleClose(m_archive);
        const std::u16string path = ArchivePath();
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
        EvtTest::TearDown();
    }
    static std::u16string ArchivePath() {
        char16_t path[260];
        PathGetProgramDir(path, 260);
        char16_t name[32];
        StrPrintf(name, 32, u"Gc%u.dat", (unsigned)getpid());
        StrCat(path, name, 260);
        return path;
    }

    // Creates the game context, whose start runs GcInit(port).
    void Start(uint32_t port) {
        s_port = port;
        EvtCreateRecord record = {};
        record.startHandler = OnStart;
        m_context = EvtContextCreate(&record);
        ASSERT_TRUE(m_context);
        EventPump(Now(), 1);
    }
    // Ends the context, whose end shuts the network client down.
    void Stop() {
        EventQuit();
        PumpToEnd();
        EventResetForTests();
        m_context = nullptr;
    }
    void OnGame(const std::function<void()>& call) {
        PropContextSet(m_context->property);
        call();
        PropContextSet(nullptr);
    }
    // The game connection the game context's agents were handed (null when none).
    MsgConn* AgentConnection() {
        MsgConn* connection = nullptr;
        OnGame([&] { connection = AgentTestGetConnection(); });
        return connection;
    }
    // Pumps the game context until the condition holds (bounded in real time).
    bool PumpUntil(const std::function<bool()>& done, uint32_t ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            AdvanceMs(1);
            EventPump(Now(), 1);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static GcConnTestState State() {
        GcConnTestState state;
        GcConnGetTestState(&state);
        return state;
    }
    static size_t CallsOf(uint32_t kind, uint32_t code) {
        size_t n = 0;
        for (const GcHandlerCall& call : s_calls)
            n += call.kind == kind && call.code == code;
        return n;
    }
    static size_t LogLines(int severity, const std::u16string& text) {
        std::lock_guard<std::mutex> guard(s_logLock);
        size_t n = 0;
        for (const GcLogLine& line : s_log)
            n += line.severity == severity && line.text.find(text) != std::u16string::npos;
        return n;
    }
    static std::string AuthName(bool fqdn) { return fqdn ? "Auth1.tolhaven.example." : "Auth1.tolhaven.example"; }
    static ExeAddr Addr(uint32_t hostOrder, uint16_t port) {
        ExeAddr a = {};
        a.family = EXE_ADDR_FAMILY_INET;
        a.address = htonl(hostOrder);
        ExeAddrSetPort(port, &a);
        return a;
    }
    // Writes the cached address's stream as it lies in the archive.
    static void WriteCache(const std::vector<uint8_t>& bytes) {
        char16_t path[8];
        FileIdToPathStream(path, 2, 2);
        uint32_t error = 0;
        HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file);
        const uint8_t none = 0;
        FileWrite(file, bytes.empty() ? &none : bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    static std::vector<uint8_t> ReadCache() {
        char16_t path[8];
        FileIdToPathStream(path, 2, 2);
        uint32_t error = 0;
        HFile file = FileOpen(path, FILE_OPEN_READ, &error);
        if (!file)
            return {};
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        std::vector<uint8_t> out;
        if (data) {
            out.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
            FileUnlock(file, data);
        }
        HandleClose(file);
        return out;
    }
    static std::vector<uint8_t> CacheRecord(const ExeAddr& a, uint32_t seconds) {
        std::vector<uint8_t> out(28, 0);
        out[0] = (uint8_t)a.family;
        out[1] = (uint8_t)(a.family >> 8);
        memcpy(&out[2], &a.port, 2);
        memcpy(&out[4], &a.address, 4);
        for (int i = 0; i < 4; ++i)
            out[24 + i] = (uint8_t)(seconds >> (8 * i));
        return out;
    }

    EventContext* m_context = nullptr;
    HArchive m_archive = nullptr;
};
