// DiagProbe: the diagnostic's own probes - the name lookup, the HTTP probe, the
// connect probe and the route trace.
//
// Each probe's waits are bounded: after the first wait (10 s) the outstanding work is
// cancelled (a lookup cancelled, every socket of the probe shut down) and cancelled
// again every second until it has ended, so a probe never outlives its test.
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsStr.h"
#include "Net/DiagLib/DiagLocal.h"
#include "Net/DiagLib/DiagHttp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kMaxAddrs = 16;
constexpr uint32_t kFirstWaitMs = 10000;
constexpr uint32_t kStepWaitMs = 1000;

struct Lookup {
    DiagRunState* run;
    unsigned count;
    ExeAddr addrs[kMaxAddrs];
    uint32_t id;
};

void OnLookup(uintptr_t arg, const char16_t*, unsigned count, const ExeAddr* addrs) {
    Lookup* lookup = (Lookup*)arg;
    lookup->count = count < kMaxAddrs ? count : kMaxAddrs;
    if (addrs)
        memcpy(lookup->addrs, addrs, lookup->count * sizeof(ExeAddr));
    else
        lookup->count = 0;
    OsEventSet(lookup->run->testEvent);
}

void CancelLookup(void* context) {
    ExeAddrCancelLookup(OnLookup, ((Lookup*)context)->id);
}

void AddrText(const ExeAddr* addr, unsigned format, char* out, unsigned outBytes) {
    char16_t wide[64];
    ExeAddrToString(addr, wide, 64, format);
    OsStrToNarrow(out, wide, outBytes);
}

// The sockets of one probe, shut down together when the probe's wait ends.
struct SocketSet {
    std::mutex lock;
    std::vector<int> fds;
    bool closed = false;

    bool Add(int fd) {
        std::lock_guard<std::mutex> guard(lock);
        if (closed)
            return false;
        fds.push_back(fd);
        return true;
    }
    // Forgets a socket its owner is about to close, so its number is never shut down
    // after the system has handed it out again.
    void Remove(int fd) {
        std::lock_guard<std::mutex> guard(lock);
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i] == fd) {
                fds.erase(fds.begin() + (long)i);
                break;
            }
    }
    bool IsClosed() {
        std::lock_guard<std::mutex> guard(lock);
        return closed;
    }
    void ShutAll() {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
        for (int fd : fds)
            shutdown(fd, SHUT_RDWR);
    }
};

// Connects without blocking past the probe's end: the attempt gives up once the set
// has been shut down, as a closed socket would fail its connect.
int Connect(const ExeAddr* addr, uint16_t port, SocketSet* sockets) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(DiagMapPort(port));
    to.sin_addr.s_addr = addr->address;
    int result = connect(fd, (const sockaddr*)&to, sizeof(to));
    if (result != 0 && errno == EINPROGRESS) {
        for (;;) {
            pollfd p = {fd, POLLOUT, 0};
            int ready = poll(&p, 1, 100);
            if (ready > 0) {
                int error = 0;
                socklen_t size = sizeof(error);
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                result = error ? -1 : 0;
                break;
            }
            if ((ready < 0 && errno != EINTR) || sockets->IsClosed()) {
                result = -1;
                break;
            }
        }
    }
    if (result != 0) {
        close(fd);
        return -1;
    }
    // Blocking again for the reads, which a shutdown ends.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void ShutSockets(void* context) {
    ((SocketSet*)context)->ShutAll();
}

// ---- HTTP ----------------------------------------------------------------------------------
struct HttpProbe {
    DiagRunState* run;
    const char* target;
    ExeAddr addr;
    SocketSet sockets;
};

unsigned RunHttp(ExeThreadRecord* thread) {
    HttpProbe* probe = (HttpProbe*)thread->arg;
    int fd = Connect(&probe->addr, 80, &probe->sockets);
    if (fd < 0 || !probe->sockets.Add(fd)) {
        if (fd >= 0)
            close(fd);
        DiagPrintf(&probe->run->report, "Connect failed\n");
        OsEventSet(probe->run->testEvent);
        return 0;
    }
    char request[512];
    int length = snprintf(request, sizeof(request), "GET /index.html HTTP/1.1\r\nHost: %s\r\n\r\n", probe->target);
    if (length > 0 && (size_t)length < sizeof(request))
        (void)!send(fd, request, (size_t)length, MSG_NOSIGNAL);
    DiagHttpReply reply;
    char block[4096];
    for (;;) {
        ssize_t got = recv(fd, block, sizeof(block), 0);
        if (got <= 0)
            break;
        DiagHttpAdd(&reply, block, (size_t)got);
    }
    size_t bodyStart = 0, bodyLength = 0;
    if (DiagHttpBody(&reply, &bodyStart, &bodyLength))
        DiagPrintf(&probe->run->report, "%.*s\n\n", (int)bodyLength, reply.data.data() + bodyStart);
    else
        DiagPrintf(&probe->run->report, "Invalid http response\n");
    OsEventSet(probe->run->testEvent);
    return 0;
}

// ---- connect probe ---------------------------------------------------------------------------
struct ConnectProbe;
struct Attempt {
    ConnectProbe* probe;
    ExeAddr addr;
    uint16_t port;
};
struct ConnectProbe {
    DiagRunState* run;
    SocketSet sockets;
    std::mutex lock;
    unsigned outstanding;
    std::vector<HExeThread> threads;
};

void CountDown(ConnectProbe* probe) {
    bool last;
    {
        std::lock_guard<std::mutex> guard(probe->lock);
        last = --probe->outstanding == 0;
    }
    if (last) {
        DiagAppend(&probe->run->report, "\n", 1);
        OsEventSet(probe->run->testEvent);
    }
}

unsigned RunAttempt(ExeThreadRecord* thread) {
    Attempt* attempt = (Attempt*)thread->arg;
    ConnectProbe* probe = attempt->probe;
    int fd = Connect(&attempt->addr, attempt->port, &probe->sockets);
    char address[32];
    AddrText(&attempt->addr, 0, address, sizeof(address));
    char where[48];
    snprintf(where, sizeof(where), "%s:%u", address, (unsigned)attempt->port);
    DiagPrintf(&probe->run->report, "%20s - connect %s\n", where, fd >= 0 ? "succeeded" : "failed");
    if (fd >= 0) {
        // Held open until the server closes it or the probe's wait ends.
        if (probe->sockets.Add(fd)) {
            char block[256];
            while (recv(fd, block, sizeof(block), 0) > 0) {
            }
            probe->sockets.Remove(fd);
        }
        close(fd);
    }
    CountDown(probe);
    delete attempt;
    return 0;
}

} // namespace

namespace {
DiagWaitProc s_waitProc;
}

void DiagSetWaitProc(DiagWaitProc proc) {
    s_waitProc = proc;
}

void DiagWaitForTest(DiagRunState* run, void (*cancel)(void* context), void* context) {
    DiagWaitProc wait = s_waitProc ? s_waitProc : OsEventWaitAny;
    OsEvent* events[2] = {run->testEvent, run->cancelEvent};
    if (wait(2, events, kFirstWaitMs) == OS_WAIT_OBJECT_0)
        return;
    do
        cancel(context);
    while (wait(1, events, kStepWaitMs) != OS_WAIT_OBJECT_0);
}

unsigned DiagLookup(DiagRunState* run, const char* name, uint16_t port, ExeAddr* addrs, unsigned maxAddrs) {
    Lookup* lookup = new Lookup();
    lookup->run = run;
    char16_t wide[EXE_ADDR_NAME_CHARS];
    OsStrToWideCp(OS_CP_UTF8, wide, name, EXE_ADDR_NAME_CHARS);
    ExeAddrLookup(&lookup->id, OnLookup, wide, port, (uintptr_t)lookup);
    DiagWaitForTest(run, CancelLookup, lookup);
    unsigned count = lookup->count < maxAddrs ? lookup->count : maxAddrs;
    memcpy(addrs, lookup->addrs, count * sizeof(ExeAddr));
    delete lookup;
    return count;
}

void DiagHttpProbe(DiagRunState* run, const char* target) {
    ExeAddr addrs[kMaxAddrs];
    if (!DiagLookup(run, target, 80, addrs, kMaxAddrs)) {
        DiagPrintf(&run->report, "%s - address lookup failed\n", target);
        return;
    }
    HttpProbe* probe = new HttpProbe();
    probe->run = run;
    probe->target = target;
    probe->addr = addrs[0];
    HExeThread thread = ExeThreadCreate(RunHttp, (uintptr_t)probe, u"DiagHttp");
    if (!thread) {
        DiagPrintf(&run->report, "%s() failed %u\n", "ThreadCreate", 0u);
        delete probe;
        return;
    }
    DiagWaitForTest(run, ShutSockets, &probe->sockets);
    ExeThreadWaitClose(thread);
    for (int fd : probe->sockets.fds)
        close(fd);
    delete probe;
}

void DiagConnectProbe(DiagRunState* run, const char* target) {
    ExeAddr addrs[kMaxAddrs];
    unsigned count = DiagLookup(run, target, 6112, addrs, kMaxAddrs);
    if (!count) {
        DiagPrintf(&run->report, "%s - address lookup failed\n", target);
        return;
    }
    DiagPrintf(&run->report, "%s\n", target);
    ConnectProbe probe;
    probe.run = run;
    probe.outstanding = 1; // the probe itself, until every attempt has started
    for (uint16_t port : {uint16_t(6112), uint16_t(80)}) {
        for (unsigned i = 0; i < count; ++i) {
            Attempt* attempt = new Attempt{&probe, addrs[i], port};
            {
                std::lock_guard<std::mutex> guard(probe.lock);
                ++probe.outstanding;
            }
            HExeThread thread = ExeThreadCreate(RunAttempt, (uintptr_t)attempt, u"DiagConnect");
            if (!thread) {
                delete attempt;
                CountDown(&probe);
                continue;
            }
            probe.threads.push_back(thread);
        }
    }
    CountDown(&probe);
    DiagWaitForTest(run, ShutSockets, &probe.sockets);
    for (HExeThread thread : probe.threads)
        ExeThreadWaitClose(thread);
}

namespace {

struct Trace {
    DiagReport report;
    std::string command;
    OsEvent* cancel;
};

unsigned RunTrace(ExeThreadRecord* thread) {
    Trace* trace = (Trace*)thread->arg;
    DiagExecute(trace->command.c_str(), &trace->report, trace->cancel);
    return 0;
}

} // namespace

void DiagRouteTrace(DiagRunState* run, const char* target) {
    ExeAddr addrs[kMaxAddrs];
    unsigned count = DiagLookup(run, target, 80, addrs, kMaxAddrs);
    if (!count) {
        DiagPrintf(&run->report, "%s - address lookup failed\n", target);
        return;
    }
    Trace traces[kMaxAddrs];
    HExeThread threads[kMaxAddrs] = {};
    for (unsigned i = 0; i < count; ++i) {
        DiagReportInit(&traces[i].report);
        char address[32];
        AddrText(&addrs[i], 0, address, sizeof(address));
        traces[i].command = std::string(DiagGetCommand(DIAG_COMMAND_TRACE)) + " " + address;
        traces[i].cancel = run->cancelEvent;
        threads[i] = ExeThreadCreate(RunTrace, (uintptr_t)&traces[i], u"Exec");
        if (!threads[i])
            DiagPrintf(&traces[i].report, "%s() failed %u\n", "ThreadCreate", 0u);
    }
    for (unsigned i = 0; i < count; ++i) {
        if (threads[i])
            ExeThreadWaitClose(threads[i]);
        DiagAppend(&run->report, traces[i].report.text.data(), traces[i].report.text.size());
        DiagReportDestroy(&traces[i].report);
    }
}
