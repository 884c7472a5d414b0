// DiagProbe: the diagnostic's own probes - the name lookup, the HTTP probe, the
// connect probe and the route trace.
//
// The HTTP and connect probes run on the platform's socket thread, like every other
// connection of the program. Each probe's waits are bounded and measured on the
// platform's clock: after the first wait (10 s) the outstanding work is cancelled (a
// lookup cancelled, every socket of the probe shut down) and cancelled again every
// second until it has ended, so a probe never outlives its test.
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Exe/Io/W9xSock.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Os/Posix/OsStr.h"
#include "Net/DiagLib/DiagHttp.h"
#include "Net/DiagLib/DiagLocal.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kMaxAddrs = 16;
constexpr uint32_t kFirstWaitMs = 10000;
constexpr uint32_t kStepWaitMs = 1000;
constexpr uint32_t kSliceMs = 20; // real time between two looks at the clock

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

// ---- the HTTP and connect probes on the platform's socket thread ------------------------------
// An attempt is one connect; its outcome, data and close come as notifications on the
// socket thread. The probe's lock guards its sockets and the closing flag: the
// notification that ends a connection deletes the socket under it, and the probe's
// cancel shuts sockets down under it, so neither ever reaches a socket that is gone.
// Lock order: the probe's lock, then the socket layer's.
enum ProbeKind { PROBE_HTTP, PROBE_CONNECT };
struct SocketProbe;
struct ProbeAttempt {
    SocketProbe* probe;
    ExeAddr addr;  // with the port actually used
    uint16_t port; // the probe's own port, as reported
    uint32_t connectId;
    ExeIoSocket* socket; // while connected
};
struct SocketProbe {
    ProbeKind kind;
    DiagRunState* run;
    const char* target;
    CritSect lock;
    bool closing;
    // The probe itself until every attempt has started, plus each attempt until its
    // connect failed or its connection closed.
    unsigned outstanding;
    std::vector<ProbeAttempt*> attempts;
    DiagHttpReply reply; // the socket thread's alone until the attempt ends
};

SocketProbe* NewProbe(ProbeKind kind, DiagRunState* run, const char* target) {
    SocketProbe* probe = new SocketProbe();
    probe->kind = kind;
    probe->run = run;
    probe->target = target;
    CritSectInit(&probe->lock);
    probe->outstanding = 1;
    return probe;
}

void DeleteProbe(SocketProbe* probe) {
    for (ProbeAttempt* attempt : probe->attempts)
        delete attempt;
    CritSectDestroy(&probe->lock);
    delete probe;
}

// One outstanding count less; the last one ends the probe. Nothing touches the probe
// after the test event is set: the waiting thread frees it then.
void CountDown(SocketProbe* probe) {
    CritSectEnter(&probe->lock);
    const bool last = --probe->outstanding == 0;
    CritSectLeave(&probe->lock);
    if (!last)
        return;
    DiagRunState* run = probe->run;
    if (probe->kind == PROBE_CONNECT)
        DiagAppend(&run->report, "\n", 1);
    OsEventSet(run->testEvent);
}

void ConnectLine(const ProbeAttempt* attempt, bool succeeded) {
    char address[32];
    AddrText(&attempt->addr, 0, address, sizeof(address));
    char where[48];
    snprintf(where, sizeof(where), "%s:%u", address, (unsigned)attempt->port);
    DiagPrintf(&attempt->probe->run->report, "%20s - connect %s\n", where, succeeded ? "succeeded" : "failed");
}

// The attempt's end: its connect failed, or its connection closed.
void AttemptEnded(ProbeAttempt* attempt, bool connected) {
    SocketProbe* probe = attempt->probe;
    DiagReport* report = &probe->run->report;
    if (probe->kind == PROBE_CONNECT) {
        if (!connected)
            ConnectLine(attempt, false);
    } else if (!connected) {
        DiagPrintf(report, "Connect failed\n");
    } else {
        size_t bodyStart = 0, bodyLength = 0;
        if (DiagHttpBody(&probe->reply, &bodyStart, &bodyLength))
            DiagPrintf(report, "%.*s\n\n", (int)bodyLength, probe->reply.data.data() + bodyStart);
        else
            DiagPrintf(report, "Invalid http response\n");
    }
    CountDown(probe);
}

uint32_t ProbeNotify(ExeIoSocket* socket, uint32_t code, void* record, uintptr_t* userWord) {
    switch (code) {
        case W9X_SOCKET_CONNECT_FAILED:
            AttemptEnded((ProbeAttempt*)((const W9xSocketConnectRecord*)record)->connectArg, false);
            return 0;
        case W9X_SOCKET_CONNECTED: {
            ProbeAttempt* attempt = (ProbeAttempt*)((const W9xSocketConnectRecord*)record)->connectArg;
            SocketProbe* probe = attempt->probe;
            // Kept even when refused below: the closed notification follows and ends it.
            *userWord = (uintptr_t)attempt;
            CritSectEnter(&probe->lock);
            attempt->socket = socket;
            const bool keep = !probe->closing;
            CritSectLeave(&probe->lock);
            if (probe->kind == PROBE_CONNECT) {
                // Held open until the server closes it or the probe's wait ends.
                ConnectLine(attempt, true);
            } else if (keep) {
                char request[512];
                const int length =
                    snprintf(request, sizeof(request), "GET /index.html HTTP/1.1\r\nHost: %s\r\n\r\n", probe->target);
                if (length > 0 && (size_t)length < sizeof(request))
                    ExeIoSocketSend(socket, request, (uint32_t)length);
            }
            return keep ? 1 : 0;
        }
        case W9X_SOCKET_DATA: {
            W9xSocketDataRecord* data = (W9xSocketDataRecord*)record;
            ProbeAttempt* attempt = (ProbeAttempt*)*userWord;
            if (!attempt || !data)
                return 0;
            if (attempt->probe->kind == PROBE_HTTP)
                DiagHttpAdd(&attempt->probe->reply, (const char*)data->data, data->bytes);
            data->consumed = data->bytes;
            return 1;
        }
        case W9X_SOCKET_DISCONNECTED: {
            ProbeAttempt* attempt = (ProbeAttempt*)*userWord;
            *userWord = 0;
            if (!attempt) {
                ExeIoSocketDelete(socket);
                return 0;
            }
            CritSectEnter(&attempt->probe->lock);
            attempt->socket = nullptr;
            ExeIoSocketDelete(socket);
            CritSectLeave(&attempt->probe->lock);
            AttemptEnded(attempt, true);
            return 0;
        }
        default:
            return 0;
    }
}

// Starts one connect of the probe; a connect the system refuses at once ends the
// attempt here, as no notification follows it.
void StartAttempt(SocketProbe* probe, const ExeAddr& addr, uint16_t port) {
    ProbeAttempt* attempt = new ProbeAttempt{probe, addr, port, 0, nullptr};
    attempt->addr.port = htons(DiagMapPort(port));
    probe->attempts.push_back(attempt);
    CritSectEnter(&probe->lock);
    ++probe->outstanding;
    CritSectLeave(&probe->lock);
    const uint32_t result =
        ExeIoSocketConnect(&attempt->connectId, &attempt->addr, ProbeNotify, (uintptr_t)attempt, nullptr, 0, 0, 0);
    if (result != 0 && result != W9X_WSAEWOULDBLOCK)
        AttemptEnded(attempt, false);
}

// The probe's wait ran out or was cancelled: every connection is shut and every
// pending connect settled now (one not complete fails).
void CloseProbe(void* context) {
    SocketProbe* probe = (SocketProbe*)context;
    CritSectEnter(&probe->lock);
    probe->closing = true;
    for (ProbeAttempt* attempt : probe->attempts) {
        if (attempt->socket)
            ExeIoSocketDisconnect(attempt->socket, true);
        else if (attempt->connectId)
            ExeIoSocketCheckConnect(ProbeNotify, attempt->connectId);
    }
    CritSectLeave(&probe->lock);
}

} // namespace

uint32_t DiagWaitEvents(unsigned count, OsEvent* const* events, uint32_t ms, uint32_t start) {
    for (;;) {
        const uint32_t elapsed = ExeTimeGetMs() - start;
        const uint32_t left = elapsed < ms ? ms - elapsed : 0;
        const uint32_t result = OsEventWaitAny(count, events, left < kSliceMs ? left : kSliceMs);
        if (result != OS_WAIT_TIMEOUT || !left)
            return result;
    }
}

void DiagWaitForTest(DiagRunState* run, void (*cancel)(void* context), void* context, uint32_t start) {
    OsEvent* events[2] = {run->testEvent, run->cancelEvent};
    if (DiagWaitEvents(2, events, kFirstWaitMs, start) == OS_WAIT_OBJECT_0)
        return;
    do
        cancel(context);
    while (DiagWaitEvents(1, events, kStepWaitMs, ExeTimeGetMs()) != OS_WAIT_OBJECT_0);
}

unsigned DiagLookup(DiagRunState* run, const char* name, uint16_t port, ExeAddr* addrs, unsigned maxAddrs) {
    const uint32_t start = ExeTimeGetMs();
    Lookup* lookup = new Lookup();
    lookup->run = run;
    char16_t wide[EXE_ADDR_NAME_CHARS];
    OsStrToWideCp(OS_CP_UTF8, wide, name, EXE_ADDR_NAME_CHARS);
    ExeAddrLookup(&lookup->id, OnLookup, wide, port, (uintptr_t)lookup);
    DiagWaitForTest(run, CancelLookup, lookup, start);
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
    const uint32_t start = ExeTimeGetMs();
    SocketProbe* probe = NewProbe(PROBE_HTTP, run, target);
    StartAttempt(probe, addrs[0], 80);
    CountDown(probe); // the attempt's own count ends the probe
    DiagWaitForTest(run, CloseProbe, probe, start);
    DeleteProbe(probe);
}

void DiagConnectProbe(DiagRunState* run, const char* target) {
    ExeAddr addrs[kMaxAddrs];
    unsigned count = DiagLookup(run, target, 6112, addrs, kMaxAddrs);
    if (!count) {
        DiagPrintf(&run->report, "%s - address lookup failed\n", target);
        return;
    }
    DiagPrintf(&run->report, "%s\n", target);
    const uint32_t start = ExeTimeGetMs();
    SocketProbe* probe = NewProbe(PROBE_CONNECT, run, target);
    for (uint16_t port : {uint16_t(6112), uint16_t(80)})
        for (unsigned i = 0; i < count; ++i)
            StartAttempt(probe, addrs[i], port);
    CountDown(probe);
    DiagWaitForTest(run, CloseProbe, probe, start);
    DeleteProbe(probe);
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
        threads[i] = DiagThreadCreate(RunTrace, (uintptr_t)&traces[i], u"Exec");
        if (!threads[i])
            DiagAppendFailure(&traces[i].report, "ThreadCreate", OsGetLastError());
    }
    for (unsigned i = 0; i < count; ++i) {
        if (threads[i])
            ExeThreadWaitClose(threads[i]);
        DiagAppend(&run->report, traces[i].report.text.data(), traces[i].report.text.size());
        DiagReportDestroy(&traces[i].report);
    }
}
