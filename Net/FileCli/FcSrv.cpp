// FcSrv: the file client's server connections and their wire protocol.
//
// Every message both ways starts {u8 sequence, u8 type, u16 size}; the server stamps
// its messages with the last client sequence it received, which lets the client time
// round trips and size the window it advertises. Messages over 1,460 bytes do not
// fit the socket layer's receive buffer and are reassembled here, up to 32,772
// bytes. Every byte comes from a server: a wrong sequence or size, an unknown type, a
// hello naming no usable file, a header that does not fit the transfer state or data
// beyond it drops that connection; the server is handled as lost (its transfer
// discarded, the API told when it was current) and another is selected.
//
// The socket thread, the lookup thread, the timer thread and the API's callers meet
// under the server lock. Calls into the API are queued under the lock and made after
// it is released (a file received is handed on the same way, mid-receive), because
// the API holds its own lock when it calls in. Servers live until shutdown, so a
// connect argument or socket user word that names one stays valid.
#include "Net/FileCli/FileCli.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Os/Posix/Exe/Io/W9xSock.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Profile.h"

#include <arpa/inet.h>
#include <atomic>
#include <deque>
#include <pthread.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t HEADER_BYTES = 4;
// Up to this size a message is dispatched straight from the socket layer's bytes; from 1,461 bytes
// on it goes through the server's reassembly buffer.
constexpr uint32_t SMALL_MESSAGE_BYTES = 1460;
constexpr uint32_t SOCKET_BUFFER_BYTES = 65535;
constexpr uint32_t CONNECT_DATA_BYTES = 21;
// Both sequence counters start here on a new connection, so they are equal, which StartRoundTrip
// reads as no measurement under way. They are bytes and wrap from 0xFF to 0.
constexpr uint8_t FIRST_SEQUENCE = 0xF1;
constexpr uint32_t PROFILE_FILE_ID = 1;
constexpr uint32_t TIMER_MS = 300;
constexpr uint32_t LOOKUP_INTERVAL_MS = 30000;
// This caps the connects under way over all data centres together, while MAX_DC_CONNECTIONS caps
// one centre's connects and open sockets added up.
constexpr uint32_t MAX_ATTEMPTS = 5;
constexpr uint32_t MAX_DC_CONNECTIONS = 2;
constexpr uint32_t DC_ATTEMPT_GAP_MS = 5000;
constexpr uint32_t RETRY_GAP_MS = 10000;
constexpr uint32_t FAST_LATENCY_MS = 200;
constexpr uint32_t SWITCH_MARGIN_MS = 50;
// A server without a hello counts as settled from 3,001 to 9,999 ms after its last attempt: it has
// had its chance to answer, and the usual retry gap of 10,000 ms has not yet run out.
constexpr uint32_t SETTLED_MIN_MS = 3001;
constexpr uint32_t SETTLED_MAX_MS = 9999;
// At 300 ms a tick, a changed port is written about 5.1 seconds after the change.
constexpr uint32_t PORT_SAVE_TICKS = 17;
constexpr uint32_t KEEPALIVE_MS = 300000;
constexpr uint32_t IDLE_ACTIVE_MS = 30000;
constexpr uint32_t IDLE_MS = 360000;
constexpr uint32_t WINDOW_START = 16384;
constexpr uint32_t WINDOW_MIN = 512;
constexpr uint32_t WINDOW_MAX = 32768;
constexpr uint32_t STREAK_CHANGE = 4;
// Indexed by the mode. An answer within the threshold counts as fast and one at twice the
// threshold or more as slow, so in mode 1 up to 500 ms is fast and from 1,000 ms is slow.
constexpr uint32_t THRESHOLD_MS[2] = {10000, 500};
constexpr uint32_t ALT_PORT = 80;
constexpr uint32_t BIT31 = 0x80000000u;

enum : uint8_t {
    MSG_HELLO = 2,
    MSG_REQUEST = 3,
    MSG_FILE_HEADER = 5,
    MSG_FILE_DATA = 6,
    MSG_ACK = 7,
    MSG_KEEPALIVE = 8,
    MSG_CANCEL = 15,
    MSG_WINDOW = 16,
};

// A hello sets the ready flag and Lost clears it. The port flag is set when a connection fails and
// used up by the next attempt, so the address does not change between attempts.
enum : uint32_t { FLAG_READY = 1, FLAG_SWITCH_PORT = 4 };

// The data centre of each lookup name, by name index. The live copy in SrvState also holds 3 for a
// name that has been answered; this table still gives the centre then.
const uint8_t s_dns2dcStart[FCSRV_DNS_NAMES] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};

} // namespace

// One server address with its selection state and the state of its present connection. The
// connection part is set afresh when a socket connects; the address, flags and times carry over
// from one connection to the next.
struct FcServer {
    ExeAddr address = {};
    uint32_t dc = 0;
    uint32_t flags = 0;
    // True from the connect call until its result. During that time the server is counted in both
    // attempts and perDc, and must not be freed, because the pending connect holds its pointer.
    bool attempting = false;
    uint32_t connectId = 0;
    // Milliseconds from the start of the connect attempt to the hello, so it includes making the
    // connection as well as the server's answer.
    uint32_t latency = 0;
    // Set when an attempt starts and again when the server is lost. The retry gap, the latency and
    // the settled age in Select are all measured from it.
    uint32_t lastAttempt = 0;
    ExeIoSocket* sock = nullptr;
    // A hello came on this socket. Kept apart from the ready flag, which dropping the
    // server clears before its socket has closed: a server that answered is no reason
    // to try the other port.
    bool greeted = false;
    // File data bytes received since the last acknowledgement; PutAck sends the number and sets it
    // back to 0.
    uint32_t unacked = 0;
    uint32_t lastRecv = 0;
    // Renewed by received bytes and by sending a keepalive, whereas lastRecv is not moved by
    // sending. A server that never answers keepalives therefore still runs into the idle limit.
    uint32_t keepAlive = 0;
    uint32_t programId = 0, depsId = 0, helloWord = 0;
    uint8_t sendSeq = FIRST_SEQUENCE, recvSeq = FIRST_SEQUENCE;
    // Lengths of the running streaks of fast and slow answers. At most one of them is above 0,
    // since an answer of the opposite kind clears both.
    uint32_t fast = 0, slow = 0;
    uint32_t rttStart = 0;
    // The window the server was last told, or the starting value it is taken to assume. Comparing
    // it with modeWindow avoids sending a window that has not changed.
    uint32_t advWindow = WINDOW_START;
    // The window worked out for each mode. Round trips adjust the entry of the mode in force and
    // leave the other alone, so a mode switch returns to the value reached before.
    uint32_t modeWindow[2] = {WINDOW_START, WINDOW_MIN};
    uint8_t* msgAlloc = nullptr; // reassembly buffer, FCSRV_MAX_MESSAGE_BYTES
    // A msgEnd other than 0 means a long message is being collected: msgEnd is its full size,
    // header included, and msgFill the bytes copied so far.
    uint32_t msgFill = 0, msgEnd = 0;
    // A test's server: no socket, sends go to the capture procedure.
    bool testOpen = false;
    FcSrvSendProc testSend = nullptr;
};

namespace {

// A READY call with three zeros tells the API that the current server is lost, which is why a
// hello with a program id of 0 is refused. CANCEL_ACK uses the first word alone.
struct Call {
    enum Kind { READY, CANCEL_ACK } kind;
    uint32_t a, b, c;
};

struct SrvState {
    // Leave and Deliver must be entered with this lock held exactly once. It is recursive, so a
    // second level would keep it locked while the API is called.
    CritSect lock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
    FcServer* curr = nullptr;
    // The table owns the servers; dcList holds the same pointers in the order in which they are
    // tried. FreeServer takes a server out of both.
    std::unordered_map<uint32_t, FcServer*> table; // by IPv4 address (network order)
    std::vector<FcServer*> dcList[FCSRV_DATA_CENTRES];
    uint8_t dns2dc[FCSRV_DNS_NAMES] = {};
    // Bit i is set while the lookup of name i is pending. Shutdown frees no server before the mask
    // is 0.
    uint32_t lookupMask = 0;
    uint32_t lastLookup = 0;
    uint32_t attempts = 0;
    // Connects under way plus open sockets in each data centre. A connect that succeeds keeps its
    // count, which passes to the socket and is given back by SocketGone.
    uint32_t perDc[FCSRV_DATA_CENTRES] = {};
    bool shuttingDown = false;
    bool requestsActive = false;
    uint32_t mode = 0;
    uint32_t hostNameFlags = 0;
    uint32_t port = FILECLI_DEFAULT_PORT;
    uint32_t homePort = FILECLI_DEFAULT_PORT; // the profile's, which a failed server comes back to
    // Ticks left until the port is saved; 0 means no save is pending.
    uint32_t portSaveCountdown = 0;
    uint32_t totalData = 0;
    // The current transfer.
    uint32_t xferFileId = 0, xferOutput = 0, xferCompressed = 0, xferCrc = 0, xferReceived = 0;
    std::vector<uint8_t> xferBuffer;
    ExeTimer* timer = nullptr;
    std::deque<Call> calls;  // to the API, made with the lock released
    bool delivering = false; // a thread is making them
};

SrvState& State() {
    static SrvState* state = [] {
        SrvState* s = new SrvState; // socket, lookup and timer threads may outlive statics
        MemCopy(s->dns2dc, s_dns2dcStart, sizeof(s->dns2dc));
        return s;
    }();
    return *state;
}

uint32_t Now() {
    return ExeTimeGetMs();
}

// The wait before a server that was tried or lost is tried again: RETRY_GAP_MS, which
// only tests of the whole client shorten.
std::atomic<uint32_t> s_retryGapMs{RETRY_GAP_MS};

uint32_t RetryGap() {
    return s_retryGapMs.load(std::memory_order_relaxed);
}

bool HasSocket(const FcServer* srv) {
    return srv->sock || srv->testOpen;
}

uint32_t NotifyProc(ExeIoSocket* socket, uint32_t code, void* record, uintptr_t* userWord);
void LookupDone(uintptr_t arg, const char16_t* name, unsigned count, const ExeAddr* addrs);

// ---- calls into the API --------------------------------------------------------------------

// One thread at a time delivers, so the API hears the calls in the order they were
// queued: two threads popping one call each could otherwise hand a lost server's
// notice to the API after the next server's hello, leaving it waiting forever.
void Leave(SrvState& s) {
    // A delivery is already running, on another thread or further up this thread's own stack when
    // the API calls back in. Its loop will find what was queued here, so returning now loses
    // nothing and avoids nesting.
    if (s.delivering) {
        CritSectLeave(&s.lock);
        return;
    }
    s.delivering = true;
    CritSectLeave(&s.lock);
    for (;;) {
        CritSectEnter(&s.lock);
        // The queue is found empty and the flag cleared under one hold of the lock. Were the lock
        // released between the two, a call queued in the gap would wait until some later Leave.
        if (s.calls.empty()) {
            s.delivering = false;
            CritSectLeave(&s.lock);
            return;
        }
        const Call call = s.calls.front();
        s.calls.pop_front();
        CritSectLeave(&s.lock);
        if (call.kind == Call::READY)
            FileCliServerReady(call.a, call.b, call.c);
        else
            FileCliCancelAck(call.a);
    }
}

// ---- sending ---------------------------------------------------------------------------------

void PutHeader(std::vector<uint8_t>* out, const FcServer* srv, uint8_t type, uint32_t bytes) {
    // Messages are appended, so an acknowledgement and a request can share one send. The resize
    // may move the buffer: callers work out their payload pointers from out->data() afterwards.
    // The size passed in covers the whole message, header included.
    const size_t at = out->size();
    out->resize(at + bytes);
    uint8_t* p = out->data() + at;
    p[0] = srv->sendSeq;
    p[1] = type;
    StoreLe16(p + 2, bytes);
}

// A server with neither a test connection nor a socket gets nothing and no error is raised; the
// callers do not learn of it.
void Send(FcServer* srv, const std::vector<uint8_t>& bytes) {
    if (srv->testSend && srv->testOpen)
        srv->testSend(ntohl(srv->address.address), bytes.data(), (uint32_t)bytes.size());
    else if (srv->sock)
        ExeIoSocketSend(srv->sock, bytes.data(), (uint32_t)bytes.size());
}

void PutAck(std::vector<uint8_t>* out, FcServer* srv) {
    PutHeader(out, srv, MSG_ACK, 8);
    // The count fills the last four of the message's eight bytes. Addressing it from the end works
    // whether or not other messages stand before it in the buffer.
    StoreLe32(out->data() + out->size() - 4, srv->unacked);
    srv->unacked = 0;
}

void SendAck(FcServer* srv) {
    std::vector<uint8_t> out;
    PutAck(&out, srv);
    Send(srv, out);
}

void Advertise(FcServer* srv, uint32_t window) {
    std::vector<uint8_t> out;
    PutHeader(&out, srv, MSG_WINDOW, 12);
    StoreLe32(out.data() + 4, 4);
    StoreLe32(out.data() + 8, window);
    srv->advWindow = window;
    Send(srv, out);
}

void StartRoundTrip(FcServer* srv) {
    // Equal counters mean the server has echoed the latest sequence. Allowing one measurement at a
    // time keeps rttStart belonging to the sequence awaited and the client at most one step ahead
    // by its own doing.
    if (srv->sendSeq != srv->recvSeq)
        return; // one is under way
    // This must come before the message's header is built, because PutHeader stamps the current
    // sequence. From 0xF1 the next message carries 0xF2, and the server's first message stamped
    // 0xF2 ends the measurement.
    ++srv->sendSeq;
    srv->rttStart = Now();
}

// A socket has gone: one connection fewer in the data centre, no reassembly.
void SocketGone(SrvState& s, FcServer* srv) {
    if (s.perDc[srv->dc])
        --s.perDc[srv->dc];
    MemDelete(srv->msgAlloc);
    srv->msgAlloc = nullptr;
    // If msgEnd stayed set, the first bytes of the next connection would be taken for the rest of
    // the old message and copied to a buffer that is gone.
    srv->msgFill = srv->msgEnd = 0;
    srv->greeted = false;
}

void Disconnect(FcServer* srv) {
    // A real socket is only asked to close here: srv->sock stays set until the disconnected
    // notification deletes the socket and calls SocketGone and Lost. A caller that needs the
    // server lost at once calls Lost itself.
    if (srv->sock) {
        ExeIoSocketDisconnect(srv->sock, true);
    } else if (srv->testOpen) {
        srv->testOpen = false; // a test's server closes at once
        SocketGone(State(), srv);
    }
}

// ---- servers ---------------------------------------------------------------------------------

FcServer* AddServer(SrvState& s, const ExeAddr& address, uint32_t dc) {
    // The key is the address without the port, so the same address looked up again with another
    // port remains one server and keeps the port it has.
    auto it = s.table.find(address.address);
    if (it != s.table.end())
        return it->second; // known: kept as it is
    FcServer* srv = new FcServer;
    srv->address = address;
    srv->dc = dc;
    // The subtraction is unsigned and may wrap when the clock is still low, but the later
    // difference comes out right: now minus lastAttempt is the gap plus 1.
    srv->lastAttempt = Now() - (RetryGap() + 1); // may be tried at once
    s.table[address.address] = srv;
    s.dcList[dc].push_back(srv);
    return srv;
}

void DiscardTransfer(SrvState& s) {
    // A file id of 0 is the mark for no transfer; the progress call, file headers and file data
    // all test it.
    s.xferFileId = s.xferOutput = s.xferCompressed = s.xferCrc = s.xferReceived = 0;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity of the
    // last file.
    std::vector<uint8_t>().swap(s.xferBuffer);
}

void Lost(SrvState& s, FcServer* srv) {
    srv->flags &= ~FLAG_READY;
    srv->lastAttempt = Now();
    // Only losing the current server concerns the API. A second call for the same loss, as when
    // the closed notification follows a drop by the timer, finds curr changed and queues no second
    // notice.
    if (srv == s.curr) {
        s.curr = nullptr;
        DiscardTransfer(s);
        s.calls.push_back({Call::READY, 0, 0, 0});
    }
}

// A server that failed alternates between its two ports: 6112 and 80, or the port the
// profile names and 80. Were a profile port other than those two left for 6112 and 80
// for good, a server that closed once before its hello would never be reached again on
// the only port it serves.
void SwitchPort(const SrvState& s, FcServer* srv) {
    const uint32_t port = ExeAddrGetPort(&srv->address);
    // With a profile port of 5000 a server goes 5000, 80, 5000. With a profile port of 80 the
    // other port is the default one, since otherwise both choices would be 80.
    const uint32_t home = s.homePort == ALT_PORT ? FILECLI_DEFAULT_PORT : s.homePort;
    ExeAddrSetPort((uint16_t)(port == ALT_PORT ? home : ALT_PORT), &srv->address);
}

void ConnectPass(SrvState& s, uint32_t dcArg);

// Undoes the counting ConnectPass did for an attempt that produced no socket. The port is merely
// marked for switching; ConnectPass switches it when it next tries the server.
void AttemptFailed(SrvState& s, FcServer* srv) {
    srv->attempting = false;
    srv->connectId = 0;
    if (s.attempts)
        --s.attempts;
    if (s.perDc[srv->dc])
        --s.perDc[srv->dc];
    srv->flags |= FLAG_SWITCH_PORT;
}

void Select(SrvState& s);

void ConnectPass(SrvState& s, uint32_t dcArg) {
    // Connections are sought only while there is no current server.
    if (s.curr || s.shuttingDown)
        return;
    const uint32_t now = Now();
    std::vector<FcServer*> refused;
    for (uint32_t dc = 0; dc < FCSRV_DATA_CENTRES; ++dc) {
        // FCSRV_DATA_CENTRES as the argument stands for every data centre; any other value limits
        // the pass to that one. A pass starts at most one connect in each centre.
        if (dcArg != FCSRV_DATA_CENTRES && dc != dcArg)
            continue;
        if (s.attempts >= MAX_ATTEMPTS)
            break;
        if (s.perDc[dc] >= MAX_DC_CONNECTIONS)
            continue;
        std::vector<FcServer*>& list = s.dcList[dc];
        bool recent = false;
        // While an attempt in this centre is younger than 5 seconds, no second one is started
        // beside it. An attempt still pending after that no longer holds the centre back, and the
        // connection limit decides.
        for (FcServer* srv : list)
            recent |= srv->attempting && now - srv->lastAttempt < DC_ATTEMPT_GAP_MS;
        if (recent)
            continue;
        for (size_t k = 0; k < list.size(); ++k) {
            FcServer* srv = list[k];
            if (srv->attempting || HasSocket(srv) || now - srv->lastAttempt < RetryGap())
                continue;
            // The server moves to the end of the list, so A, B, C becomes B, C, A and the next
            // pass begins with B. The loop ends after this one, so the shifted index is not used
            // again.
            list.erase(list.begin() + (ptrdiff_t)k);
            list.push_back(srv);
            // Set before the connect because the hello's latency is measured from here, and
            // because it keeps the server from being tried again before the retry gap is over.
            srv->lastAttempt = now;
            if (srv->flags & FLAG_SWITCH_PORT) {
                srv->flags &= ~FLAG_SWITCH_PORT;
                SwitchPort(s, srv);
            }
            ++s.attempts;
            ++s.perDc[dc];
            srv->attempting = true;
            uint8_t data[CONNECT_DATA_BYTES];
            data[0] = 1;
            StoreLe32(data + 1, 0);
            StoreLe32(data + 5, 0x001000F1);
            StoreLe32(data + 9, 1);
            StoreLe32(data + 13, 0);
            StoreLe32(data + 17, 0);
            const uint32_t result = ExeIoSocketConnect(&srv->connectId, &srv->address, NotifyProc, (uintptr_t)srv, data,
                                                       sizeof(data), SOCKET_BUFFER_BYTES, SOCKET_BUFFER_BYTES);
            // Would-block is the normal answer of a connect still under way, and its notification
            // gives the counts back. Other errors are undone after the loop, so a refused attempt
            // keeps its slot until the pass ends.
            if (result != 0 && result != W9X_WSAEWOULDBLOCK)
                refused.push_back(srv); // no notification follows a socket the system refused
            break;
        }
    }
    for (FcServer* srv : refused)
        AttemptFailed(s, srv);
}

// With a current server, every other server that has said its hello has lost the
// comparison: its socket goes too. A connection that was still being made when the
// current server was chosen would otherwise stay open for the whole run.
void CloseLosers(SrvState& s) {
    if (!s.curr)
        return;
    // Servers without a hello are left alone here; when their hello comes, Select runs and returns
    // to this loop. For a real socket, Lost follows with the closed notification.
    for (auto& [address, srv] : s.table)
        if (srv != s.curr && (srv->flags & FLAG_READY) && HasSocket(srv)) {
            Disconnect(srv);
            if (!HasSocket(srv))
                Lost(s, srv); // closed at once: no notification follows
        }
}

// Picks the ready server with the lowest latency, provided it is fast or each data centre has had
// its chance. It is called after hellos, failures and losses and on ticks without a current
// server, so a decision put off here is taken up again.
void Select(SrvState& s) {
    if (s.shuttingDown)
        return;
    for (;;) {
        const uint32_t now = Now();
        FcServer* best[FCSRV_DATA_CENTRES] = {};
        bool decided[FCSRV_DATA_CENTRES] = {};
        for (uint32_t dc = 0; dc < FCSRV_DATA_CENTRES; ++dc) {
            uint32_t n = 0, r = 0, settled = 0;
            for (FcServer* srv : s.dcList[dc]) {
                ++n;
                if (srv->flags & FLAG_READY) {
                    ++r;
                    ++settled;
                    if (!best[dc] || srv->latency < best[dc]->latency)
                        best[dc] = srv;
                } else {
                    const uint32_t age = now - srv->lastAttempt;
                    // Silent servers count only inside the age range: one tried 4 seconds ago is
                    // settled, one tried 2 seconds ago may still answer.
                    settled += age >= SETTLED_MIN_MS && age <= SETTLED_MAX_MS;
                }
            }
            // A centre is decided with one ready server, with no servers at all, or with two
            // settled ones (one if it has just one). Five servers of which two have been silent
            // for 4 seconds are enough.
            decided[dc] = r >= 1 || n == 0 || settled >= (n < 2 ? n : 2);
        }
        FcServer* chosen = nullptr;
        for (FcServer* b : best)
            if (b && (!chosen || b->latency < chosen->latency))
                chosen = b;
        if (!chosen || chosen == s.curr) {
            CloseLosers(s);
            return;
        }
        // A server at 150 ms is taken at once. One at 250 ms waits until all three centres are
        // decided, since a faster one may still say hello.
        if (chosen->latency >= FAST_LATENCY_MS && !(decided[0] && decided[1] && decided[2]))
            return;
        if (s.curr) {
            // The current server stays unless the other is at least 50 ms faster. Against a
            // current 120 ms, 80 ms does not switch (120 < 130) but 70 ms does (120 < 120 is
            // false).
            if (s.curr->latency < chosen->latency + SWITCH_MARGIN_MS) {
                CloseLosers(s);
                return;
            }
            const uint32_t address = chosen->address.address;
            // This queues the lost notice before the new server's ready call below, so the API
            // hears them in that order, and it discards the old server's transfer.
            Lost(s, s.curr);
            auto it = s.table.find(address);
            if (it == s.table.end())
                continue;
            chosen = it->second;
        }
        // Every other connection is closed here, with or without a hello. That includes the former
        // current server, whose ready flag Lost has already cleared.
        for (auto& [address, srv] : s.table)
            if (srv != chosen && HasSocket(srv))
                Disconnect(srv);
        s.curr = chosen;
        // The idle and keepalive times start at the choice, so time spent waiting to be chosen
        // does not count as silence.
        chosen->lastRecv = chosen->keepAlive = now;
        // A new connection starts from 16,384 bytes, so mode 0 normally sends nothing here while
        // mode 1 advertises 512.
        if (chosen->modeWindow[s.mode] != chosen->advWindow)
            Advertise(chosen, chosen->modeWindow[s.mode]);
        const uint32_t port = ExeAddrGetPort(&chosen->address);
        if (port != s.port) {
            s.port = port;
            // A countdown already running is not restarted. Tick reads s.port when it ends, so
            // several changes in a row lead to one save of the latest port.
            if (!s.portSaveCountdown)
                s.portSaveCountdown = PORT_SAVE_TICKS;
        }
        s.calls.push_back({Call::READY, chosen->programId, chosen->depsId, chosen->helloWord});
        return;
    }
}

// ---- receiving -------------------------------------------------------------------------------

void RoundTripDone(SrvState& s, FcServer* srv) {
    // Ends the measurement begun by StartRoundTrip and adjusts the window of the present mode:
    // four fast answers in a row double it, four slow ones halve it. In mode 1 an answer between
    // 501 and 999 ms clears both streaks.
    const uint32_t rtt = Now() - srv->rttStart;
    const uint32_t threshold = THRESHOLD_MS[s.mode];
    uint32_t& window = srv->modeWindow[s.mode];
    uint32_t next = window;
    bool change = false;
    if (rtt >= 2 * threshold) {
        // An answer against the running streak only clears it and is not counted itself, so after
        // a fast one it takes five slow answers to halve the window.
        if (srv->fast)
            srv->fast = srv->slow = 0;
        else if (++srv->slow >= STREAK_CHANGE) {
            next = window / 2 < WINDOW_MIN ? WINDOW_MIN : window / 2;
            change = true;
        }
    } else if (rtt > threshold) {
        srv->fast = srv->slow = 0;
    } else {
        if (srv->slow)
            srv->fast = srv->slow = 0;
        else if (++srv->fast >= STREAK_CHANGE) {
            // From 16,384 one doubling reaches the maximum of 32,768. Further fast streaks leave
            // it there, and the comparison at the end then sends nothing.
            next = window * 2 > WINDOW_MAX ? WINDOW_MAX : window * 2;
            change = true;
        }
    }
    if (!change)
        return;
    window = next;
    srv->fast = srv->slow = 0;
    if (window != srv->advWindow)
        Advertise(srv, window);
}

// Logs and returns false so that a check can refuse in one statement. It does not touch the
// connection: the false passes up through Receive, whose caller drops the server.
bool Refuse(const FcServer* srv, const char* why, uint32_t value) {
    char16_t text[32];
    ExeAddrToString(&srv->address, text, 32, 1);
    LogMsg(LOG_ERROR, u"FcSrv: %S (%s, %#x); dropping the connection", why, text, value);
    return false;
}

// Hands a completed file to the API with the lock released; false: not wanted.
bool Deliver(SrvState& s, uint32_t fileId, uint32_t crc, uint32_t output, uint32_t compressed, uint8_t* data) {
    // The lock is released here and taken again after the API call, so whatever the caller knew
    // about the current server, its socket and the transfer has to be checked again.
    Leave(s); // queued calls first: the API hears of the server before its file
    const bool wanted = FileCliFileReceived(fileId, crc, output, compressed, data);
    CritSectEnter(&s.lock);
    return wanted;
}

// What a server may send: the minimum size of each known type and whether only the
// current server may send it (a minimum of 0: a type the client does not know).
struct InRule {
    uint32_t minimum;
    bool currentOnly;
};
// Indexed by message type. The minimums cover the fixed words Dispatch reads: a hello's last word
// ends at byte 32, a file header's at byte 20. File data needs 5, a header and at least one byte.
// Types 1 and 9 are accepted without effect.
constexpr InRule IN_RULES[16] = {
    {}, {8, false}, {32, false}, {}, {}, {20, true}, {5, true}, {}, {}, {4, true}, {}, {}, {}, {}, {}, {8, true},
};

bool Dispatch(SrvState& s, FcServer* srv, const uint8_t* m, uint32_t size) {
    const uint8_t type = m[1];
    // The range test must come first, since the type byte is the index into the table of 16 rules.
    if (type >= 16 || !IN_RULES[type].minimum)
        return Refuse(srv, "unknown message type", type);
    if (IN_RULES[type].currentOnly && srv != s.curr)
        return Refuse(srv, "message from a server not current", type);
    if (size < IN_RULES[type].minimum)
        return Refuse(srv, "message below its size", type);
    switch (type) {
        case MSG_HELLO: {
            const uint32_t helloWord = LoadLe32(m + 4);
            const uint32_t depsId = LoadLe32(m + 8);
            uint32_t programId = LoadLe32(m + 12);
            // A nonzero last word replaces the program id read before it, so the checks below
            // apply to the id that will really be used.
            if (const uint32_t later = LoadLe32(m + 28))
                programId = later;
            // 0 would read as "server lost", and bit 31 names a saved older version.
            if (!programId || (programId & BIT31))
                return Refuse(srv, "hello names no program file", programId);
            if (!depsId || (depsId & BIT31))
                return Refuse(srv, "hello names no dependency list", depsId);
            // The list and the program file are written under the ids the hello names:
            // one of the client's own would be overwritten, or read as a list and deleted.
            if (FileCliIsOwnId(programId))
                return Refuse(srv, "hello names a client-kept id as the program file", programId);
            if (FileCliIsOwnId(depsId))
                return Refuse(srv, "hello names a client-kept id as the dependency list", depsId);
            srv->helloWord = helloWord;
            srv->depsId = depsId;
            srv->programId = programId;
            srv->flags |= FLAG_READY;
            srv->greeted = true;
            // Must be set before Select, which compares this latency with the other servers' and
            // may make this server current or close it.
            srv->latency = Now() - srv->lastAttempt;
            Select(s);
            return true;
        }
        case MSG_FILE_HEADER: {
            // One transfer runs at a time. A second header gives up the unfinished file and the
            // connection.
            if (s.xferFileId) {
                DiscardTransfer(s);
                return Refuse(srv, "second file header during a transfer", LoadLe32(m + 4));
            }
            const uint32_t fileId = LoadLe32(m + 4);
            const uint32_t output = LoadLe32(m + 8);
            const uint32_t compressed = LoadLe32(m + 12);
            if (!output || output > FCSRV_MAX_FILE_BYTES)
                return Refuse(srv, "file header output size", output);
            if (!compressed || compressed > FCSRV_MAX_FILE_BYTES)
                return Refuse(srv, "file header compressed size", compressed);
            if (!fileId || (fileId & BIT31) || FileCliIsOwnId(fileId))
                return Refuse(srv, "file header id", fileId);
            // State is changed only after every field has passed, so a refused header leaves no
            // half-set transfer. The size check also bounds the buffer allocated below.
            s.xferFileId = fileId;
            s.xferOutput = output;
            s.xferCompressed = compressed;
            s.xferCrc = LoadLe32(m + 16);
            s.xferReceived = 0;
            s.xferBuffer.resize(compressed);
            return true;
        }
        case MSG_FILE_DATA: {
            const uint32_t n = size - HEADER_BYTES;
            if (!s.xferFileId)
                return Refuse(srv, "file data without a header", n);
            // Written as a subtraction because the bytes received never exceed the compressed
            // size, so it cannot wrap. With 900 of 1,000 bytes in, 100 more are accepted and 101
            // are refused.
            if (n > s.xferCompressed - s.xferReceived)
                return Refuse(srv, "file data beyond its size", s.xferFileId);
            MemCopy(s.xferBuffer.data() + s.xferReceived, m + HEADER_BYTES, n);
            s.xferReceived += n;
            srv->unacked += n;
            s.totalData += n;
            const bool complete = s.xferReceived == s.xferCompressed;
            if (complete) {
                // The fields are copied because DiscardTransfer clears them before the file is
                // handed on.
                const uint32_t fileId = s.xferFileId, crc = s.xferCrc, output = s.xferOutput,
                               compressed = s.xferCompressed;
                uint8_t* data = (uint8_t*)MemNew(compressed);
                MemCopy(data, s.xferBuffer.data(), compressed);
                // The transfer must be over before Deliver lets go of the lock; other threads
                // would otherwise still see it running. The file now lives in its own block, which
                // goes to the API.
                DiscardTransfer(s);
                // The message bytes must not be read after this call: a disconnect while the lock
                // is free releases the reassembly buffer they may lie in.
                if (!Deliver(s, fileId, crc, output, compressed, data))
                    return Refuse(srv, "file not in demand", fileId);
                if (srv != s.curr || !HasSocket(srv))
                    return true; // lost meanwhile: nothing to acknowledge
            }
            // A finished file with no requests active is acknowledged at once, as no more data may
            // come to fill the window. Otherwise the acknowledgement waits for a full window: at
            // 16,384 bytes and 1,456 data bytes a message, the twelfth triggers it.
            if (s.requestsActive || !complete) {
                if (srv->unacked < srv->modeWindow[s.mode])
                    return true;
                // Started before SendAck so that the acknowledgement carries the new sequence and
                // the server's next messages can time it.
                StartRoundTrip(srv);
            }
            SendAck(srv);
            return true;
        }
        case MSG_CANCEL:
            s.calls.push_back({Call::CANCEL_ACK, LoadLe32(m + 4), 0, 0});
            return true;
        default: // no action
            return true;
    }
}

// Consumes what it can of bytes; false when the connection is to be dropped.
bool Receive(SrvState& s, FcServer* srv, const uint8_t* data, uint32_t bytes, uint32_t* consumed) {
    const uint32_t now = Now();
    // Any bytes count as a sign of life, even part of a message, so a slow long message does not
    // run into the idle limit.
    srv->lastRecv = srv->keepAlive = now;
    // Counts the bytes used up. On success an incomplete short message stays uncounted at the end;
    // on failure the whole input is reported as consumed.
    uint32_t at = 0;
    bool good = true;
    while (good) {
        if (srv->msgEnd) {
            const uint32_t take = bytes - at < srv->msgEnd - srv->msgFill ? bytes - at : srv->msgEnd - srv->msgFill;
            MemCopy(srv->msgAlloc + srv->msgFill, data + at, take);
            srv->msgFill += take;
            at += take;
            if (srv->msgFill < srv->msgEnd)
                break;
            const uint32_t size = srv->msgEnd;
            // Cleared before Dispatch, which needs just the size kept above, so the next pass of
            // the loop reads a new header.
            srv->msgFill = srv->msgEnd = 0;
            good = Dispatch(s, srv, srv->msgAlloc, size);
            continue;
        }
        if (bytes - at < HEADER_BYTES)
            break;
        const uint8_t* m = data + at;
        // The cast makes the step from 0xFF to 0 match. One step ahead means the server has seen
        // the client's newer sequence; an equal number is an ordinary message, and anything else
        // ends the connection.
        if (m[0] == (uint8_t)(srv->recvSeq + 1)) {
            ++srv->recvSeq;
            RoundTripDone(s, srv);
        } else if (m[0] != srv->recvSeq) {
            good = Refuse(srv, "bad sequence", m[0]);
            break;
        }
        const uint32_t size = LoadLe16(m + 2);
        if (size < HEADER_BYTES || size > FCSRV_MAX_MESSAGE_BYTES) {
            good = Refuse(srv, "bad message size", size);
            break;
        }
        if (size > SMALL_MESSAGE_BYTES) {
            if (!srv->msgAlloc)
                srv->msgAlloc = (uint8_t*)MemNew(FCSRV_MAX_MESSAGE_BYTES);
            srv->msgFill = 0;
            // Nothing is consumed yet: the next pass copies the message from its header on, so
            // msgEnd is the full size. For 4,000 bytes with 1,460 at hand, 1,460 are copied now
            // and 2,540 are awaited.
            srv->msgEnd = size;
            continue;
        }
        // The header may already have advanced recvSeq. When the same bytes are presented again
        // with the rest, their sequence equals recvSeq, so the round trip is not ended twice.
        if (bytes - at < size)
            break;
        good = Dispatch(s, srv, m, size);
        at += size;
    }
    *consumed = good ? at : bytes;
    return good;
}

void Dropped(SrvState& s, FcServer* srv) {
    // Lost comes first: it clears the ready flag and curr, so Select cannot choose this server
    // again.
    Lost(s, srv);
    Select(s);
}

// ---- the socket thread -------------------------------------------------------------------------

uint32_t NotifyProc(ExeIoSocket* socket, uint32_t code, void* record, uintptr_t* userWord) {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    uint32_t result = 0;
    switch (code) {
        case W9X_SOCKET_CONNECT_FAILED: {
            FcServer* srv = (FcServer*)((const W9xSocketConnectRecord*)record)->connectArg;
            // A server no longer attempting has had its counts given back already, so a late
            // failure must not reduce them again.
            if (srv && srv->attempting) {
                AttemptFailed(s, srv);
                // The failed attempt has freed a place in this data centre, and the next server in
                // its list can use it at once.
                ConnectPass(s, srv->dc);
                Select(s);
            }
            break;
        }
        case W9X_SOCKET_CONNECTED: {
            FcServer* srv = (FcServer*)((const W9xSocketConnectRecord*)record)->connectArg;
            if (!srv)
                break;
            // Only the count of attempts drops. Reducing perDc as well would let the centre go
            // over its limit, because the open socket still occupies a place.
            if (s.attempts)
                --s.attempts; // the data centre's count now counts the socket
            srv->attempting = false;
            srv->connectId = 0;
            srv->sock = socket;
            srv->greeted = false;
            *userWord = (uintptr_t)srv;
            srv->unacked = srv->fast = srv->slow = 0;
            srv->lastRecv = srv->keepAlive = Now();
            // Both ends begin a connection with fresh sequences; numbers left from the last socket
            // would make the first message fail the sequence check.
            srv->sendSeq = srv->recvSeq = FIRST_SEQUENCE;
            srv->advWindow = WINDOW_START;
            srv->modeWindow[0] = WINDOW_START;
            srv->modeWindow[1] = WINDOW_MIN;
            result = s.shuttingDown ? 0 : 1; // refused: the closed notification follows
            break;
        }
        case W9X_SOCKET_DISCONNECTED: {
            FcServer* srv = (FcServer*)*userWord;
            if (!srv)
                break;
            *userWord = 0;
            ExeIoSocketDelete(socket);
            srv->sock = nullptr;
            // Read before SocketGone, which clears greeted. A connection that closed without a
            // hello has the other port tried next time.
            if (!srv->greeted)
                srv->flags |= FLAG_SWITCH_PORT;
            // The place in the data centre must be free before ConnectPass looks for a
            // replacement.
            SocketGone(s, srv);
            Lost(s, srv);
            ConnectPass(s, srv->dc);
            Select(s);
            break;
        }
        case W9X_SOCKET_DATA: {
            FcServer* srv = (FcServer*)*userWord;
            W9xSocketDataRecord* data = (W9xSocketDataRecord*)record;
            if (!srv || !data)
                break;
            uint32_t consumed = 0;
            if (Receive(s, srv, (const uint8_t*)data->data, data->bytes, &consumed)) {
                result = 1;
            } else {
                // The result stays 0, which refuses the connection. The server is handled as lost
                // now, while its socket pointer stays until the disconnected notification.
                Dropped(s, srv);
            }
            data->consumed = consumed;
            break;
        }
        default:
            break;
    }
    // The notification may have queued calls for the API, so it ends with Leave; releasing the
    // lock alone would leave them waiting.
    Leave(s);
    return result;
}

// ---- lookups -----------------------------------------------------------------------------------

void Lookup(SrvState& s, bool force) {
    const uint32_t now = Now();
    if (!force && now - s.lastLookup < LOOKUP_INTERVAL_MS)
        return;
    s.lastLookup = now;
    uint32_t order[FCSRV_DNS_NAMES];
    uint32_t n = 0;
    // A name marked 3 has already given its addresses and is not asked again in this run.
    for (uint32_t i = 0; i < FCSRV_DNS_NAMES; ++i)
        if (s.dns2dc[i] != 3)
            order[n++] = i;
    RandomSeed seed;
    RandomSeedInit(&seed, now);
    // Shuffles with 2n random swaps, so the names are not asked in a fixed order.
    for (uint32_t k = 0; n && k < 2 * n; ++k) {
        const uint32_t a = RandomSeedNext(&seed) % n, b = RandomSeedNext(&seed) % n;
        const uint32_t t = order[a];
        order[a] = order[b];
        order[b] = t;
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = order[k];
        if (s.lookupMask & (1u << i))
            continue;
        // Set before the lookup starts because LookupDone clears it. Set afterwards, it could stay
        // on for good if the answer came first, blocking both this name and shutdown.
        s.lookupMask |= 1u << i;
        char16_t name[EXE_ADDR_NAME_CHARS];
        DnsNameBuild(0, u"File", i + 1, 1, EXE_ADDR_NAME_CHARS, name, s.hostNameFlags);
        uint32_t lookupId = 0;
        ExeAddrLookup(&lookupId, LookupDone, name, (uint16_t)s.port, i);
    }
}

void LookupDone(uintptr_t arg, const char16_t*, unsigned count, const ExeAddr* addrs) {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    const uint32_t i = (uint32_t)arg;
    ASSERTMSG(i < FCSRV_DNS_NAMES, "dnsIndex < arrsize(s_dns2dc)");
    if (i < FCSRV_DNS_NAMES) {
        if (!addrs)
            count = 0;
        // A name already marked 3 has lost its data centre in the live copy, so the starting table
        // supplies it.
        const uint32_t dc = s.dns2dc[i] < FCSRV_DATA_CENTRES ? s.dns2dc[i] : s_dns2dcStart[i];
        if (!s.shuttingDown)
            for (unsigned k = 0; k < count; ++k)
                AddServer(s, addrs[k], dc);
        // Cleared on failure and during shutdown too: a failed name can be asked again after the
        // 30-second interval, and shutdown waits for the mask.
        s.lookupMask &= ~(1u << i);
        if (count && !s.shuttingDown) {
            s.dns2dc[i] = 3;
            ConnectPass(s, dc);
        }
    }
    Leave(s);
}

// ---- the profile -------------------------------------------------------------------------------

uint32_t ReadPort() {
    char16_t path[16];
    FileIdToPath(path, PROFILE_FILE_ID);
    HProfile profile = ProfileCreate();
    uint32_t port = FILECLI_DEFAULT_PORT;
    // The default port stands when there is no profile, no archive or no such file. The range
    // check after it also rejects 0 and values above 65,535.
    if (profile && ArchiveHasDefault() && ProfileAddFile(profile, path))
        port = ProfileGetUnsigned(profile, u"File", u"ClientPort", FILECLI_DEFAULT_PORT, 0);
    if (profile)
        HandleClose(profile);
    if (!port || port > 0xFFFF) {
        LogMsgAnsi(LOG_ERROR, "FcSrv: profile port %u ignored", port);
        port = FILECLI_DEFAULT_PORT;
    }
    return port;
}

void SavePort(uint32_t port) {
    char16_t path[16];
    FileIdToPath(path, PROFILE_FILE_ID);
    HProfile profile = ProfileCreate();
    if (!profile)
        return;
    ProfileSetUnsigned(profile, u"File", u"ClientPort", port, 0);
    if (!ArchiveHasDefault() || !ProfileSave(profile, path))
        LogMsgAnsi(LOG_ERROR, "FcSrv: port %u not saved", port);
    HandleClose(profile);
}

// ---- the timer ---------------------------------------------------------------------------------

void Tick(SrvState& s) {
    uint32_t savePort = 0;
    // The count goes from 17 to 0 one tick at a time. The port is only noted here and written at
    // the end of the tick, when the lock can be let go.
    if (s.portSaveCountdown && !--s.portSaveCountdown)
        savePort = s.port;
    if (!s.curr) {
        Lookup(s, false);
        ConnectPass(s, FCSRV_DATA_CENTRES);
        Select(s);
    } else {
        FcServer* srv = s.curr;
        const uint32_t now = Now();
        // After 5 quiet minutes a keepalive goes out. Without active requests the server then has
        // a further minute to send something before the 6-minute limit; with them, 30 seconds of
        // silence are the limit.
        if (now - srv->keepAlive >= KEEPALIVE_MS) {
            std::vector<uint8_t> out;
            PutHeader(&out, srv, MSG_KEEPALIVE, HEADER_BYTES);
            Send(srv, out);
            srv->keepAlive = now;
        }
        if (now - srv->lastRecv >= (s.requestsActive ? IDLE_ACTIVE_MS : IDLE_MS)) {
            LogMsgAnsi(LOG_ERROR, "FcSrv: current server silent; dropping it");
            Disconnect(srv);
            // Called without waiting for the closed notification, so the API learns of the loss
            // now and Select can look for another server.
            Lost(s, srv);
            Select(s);
        }
    }
    if (savePort) {
        Leave(s); // the profile goes to the archive without the server lock
        SavePort(savePort);
        // The caller expects to hold the lock on return. This step stays last in the tick, since
        // the state may have changed while the lock was free.
        CritSectEnter(&s.lock);
    }
}

int TimerProc(uintptr_t) {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    Tick(s);
    Leave(s);
    return (int)TIMER_MS;
}

void FreeServer(SrvState& s, FcServer* srv) {
    // The server must be out of use: not current, without a socket and without a reassembly
    // buffer. It also changes the table, so the caller must not be iterating over it.
    ASSERTMSG(s.curr != srv, "s_currSrv != this");
    ASSERTMSG(!srv->sock, "!sock");
    ASSERTMSG(!srv->msgAlloc, "!msgAlloc");
    std::vector<FcServer*>& list = s.dcList[srv->dc];
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k] == srv) {
            list.erase(list.begin() + (ptrdiff_t)k);
            break;
        }
    s.table.erase(srv->address.address);
    MemDelete(srv->msgAlloc);
    delete srv;
}

} // namespace

// ---- the API's calls ---------------------------------------------------------------------------

void FcSrvStart(uint32_t hostNameFlags) {
    // Read before the lock is taken, so that archive access does not hold up the socket and lookup
    // threads.
    const uint32_t port = ReadPort();
    SrvState& s = State();
    CritSectEnter(&s.lock);
    s.shuttingDown = false;
    s.hostNameFlags = hostNameFlags;
    s.port = s.homePort = port;
    Lookup(s, true);
    // A second start without a shutdown keeps the running timer.
    if (!s.timer)
        ExeTimerCreate(&s.timer, TimerProc, (int)TIMER_MS, 0, PropContextGet());
    Leave(s);
}

void FcSrvShutdown() {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    ExeTimer* timer = s.timer;
    s.timer = nullptr;
    CritSectLeave(&s.lock);
    // TimerProc takes the server lock, so waiting for it with the lock held would deadlock. With
    // the timer gone first, no tick can start new work during the shutdown.
    if (timer)
        ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
    CritSectEnter(&s.lock);
    // From here ConnectPass and Select do nothing, lookup answers add no servers, and a connect
    // that still succeeds is refused.
    s.shuttingDown = true;
    for (auto& [address, srv] : s.table)
        if (HasSocket(srv))
            Disconnect(srv);
    CritSectLeave(&s.lock);
    // Both cancels call back (with the server lock taken there): never under it here.
    ExeIoSocketCheckConnect(NotifyProc, 0);
    ExeAddrCancelLookup(LookupDone, 0);
    for (;;) {
        CritSectEnter(&s.lock);
        if (!s.lookupMask) {
            // Collected first because FreeServer erases from the table, which would break the
            // iteration.
            std::vector<FcServer*> idle;
            // A server is kept while a pending connect or an open socket still refers to it; the
            // loop looks again every 10 ms until the notifications have released it.
            for (auto& [address, srv] : s.table)
                if (!srv->attempting && !srv->sock && !srv->testOpen)
                    idle.push_back(srv);
            for (FcServer* srv : idle) {
                if (srv == s.curr)
                    s.curr = nullptr; // its socket is gone: nothing more can reach it
                FreeServer(s, srv);
            }
        }
        const bool done = s.table.empty();
        if (done) {
            s.curr = nullptr;
            DiscardTransfer(s);
            s.attempts = 0;
            MemZero(s.perDc, sizeof(s.perDc));
            MemCopy(s.dns2dc, s_dns2dcStart, sizeof(s.dns2dc));
            s.portSaveCountdown = 0;
            s.requestsActive = false;
            s.totalData = 0;
            // Calls not yet delivered are dropped, so the API gets no late notice from servers
            // that no longer exist.
            s.calls.clear();
        }
        CritSectLeave(&s.lock);
        if (done)
            return;
        ExeSleep(10);
    }
}

void FcSrvSendRequests(uint32_t count, const FcDepPair* pairs) {
    ASSERT(count >= 1 && count <= FCSRV_MAX_REQUEST_PAIRS && pairs);
    if (!count || count > FCSRV_MAX_REQUEST_PAIRS || !pairs)
        return;
    SrvState& s = State();
    CritSectEnter(&s.lock);
    // Without a current server the request is not sent and nothing is queued for later; the API
    // hears of the next server through the ready call.
    if (FcServer* srv = s.curr) {
        StartRoundTrip(srv);
        std::vector<uint8_t> out;
        // A pending acknowledgement travels ahead of the request in the same send. Both are
        // stamped after StartRoundTrip, so they carry the same sequence.
        if (srv->unacked)
            PutAck(&out, srv);
        const size_t at = out.size();
        // Two pairs make 20 bytes: the header, then file id and base id at offsets 4 and 8 and
        // again at 12 and 16, counted from the request's start.
        PutHeader(&out, srv, MSG_REQUEST, HEADER_BYTES + 8 * count);
        for (uint32_t k = 0; k < count; ++k) {
            StoreLe32(out.data() + at + HEADER_BYTES + 8 * k, pairs[k].fileId);
            StoreLe32(out.data() + at + HEADER_BYTES + 8 * k + 4, pairs[k].baseId);
        }
        Send(srv, out);
    }
    Leave(s);
}

void FcSrvSendCancel() {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    if (FcServer* srv = s.curr) {
        std::vector<uint8_t> out;
        PutHeader(&out, srv, MSG_CANCEL, HEADER_BYTES);
        Send(srv, out);
    }
    Leave(s);
}

void FcSrvSetMode(uint32_t mode) {
    ASSERT(mode < 2);
    SrvState& s = State();
    CritSectEnter(&s.lock);
    s.mode = mode ? 1 : 0;
    // Only the current server is told. Any other gets the window of the mode then in force when
    // Select chooses it.
    if (FcServer* srv = s.curr)
        if (srv->advWindow != srv->modeWindow[s.mode])
            Advertise(srv, srv->modeWindow[s.mode]);
    Leave(s);
}

void FcSrvSetRequestsActive(bool active) {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    s.requestsActive = active;
    // The idle limit falls from 6 minutes to 30 seconds with active requests. Without this
    // restart, a server quiet for 2 minutes would be dropped on the next tick.
    if (active && s.curr)
        s.curr->lastRecv = s.curr->keepAlive = Now();
    Leave(s);
}

void FcSrvDropCurrent() {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    if (FcServer* srv = s.curr) {
        Disconnect(srv);
        // Clears the ready flag and restarts the retry gap, so the Select that follows cannot
        // return to the server just dropped.
        Lost(s, srv);
        Select(s);
    }
    Leave(s);
}

EFileCliState FcSrvGetState() {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    // The order matters: a current server outranks known ones, and known servers outrank a pending
    // lookup. Failure means no server is known and no lookup is under way.
    const EFileCliState state = s.curr             ? FILECLI_STATE_CONNECTED
                                : !s.table.empty() ? FILECLI_STATE_CONNECTING
                                : s.lookupMask     ? FILECLI_STATE_LOOKUP
                                                   : FILECLI_STATE_CONNECT_FAILURE;
    CritSectLeave(&s.lock);
    return state;
}

void FcSrvGetProgress(FileCliProgress* progress) {
    if (!progress)
        return;
    SrvState& s = State();
    CritSectEnter(&s.lock);
    // Progress counts compressed bytes, as they arrive on the wire, and reads 0 of 0 between
    // files.
    progress->transferBytes = s.xferFileId ? s.xferReceived : 0;
    progress->transferTotal = s.xferFileId ? s.xferCompressed : 0;
    progress->totalDataBytes = s.totalData;
    CritSectLeave(&s.lock);
}

uint32_t FcSrvGetPort() {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    const uint32_t port = s.port;
    CritSectLeave(&s.lock);
    return port;
}

// ---- seams -------------------------------------------------------------------------------------

void FcSrvTestAttach(uint32_t address, uint32_t dc, uint32_t latencyMs, FcSrvSendProc send, uint16_t port) {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    ExeAddr a = {};
    a.family = EXE_ADDR_FAMILY_INET;
    a.address = htonl(address);
    ExeAddrSetPort(port ? port : (uint16_t)s.port, &a);
    FcServer* srv = AddServer(s, a, dc < FCSRV_DATA_CENTRES ? dc : 0);
    if (!HasSocket(srv) && !srv->attempting) {
        // Counted like a connected socket, because closing the test server goes through
        // SocketGone, which takes one off again.
        ++s.perDc[srv->dc];
        srv->testOpen = true;
        srv->testSend = send;
        // Dated back so that a hello fed in straight away yields about latencyMs as the measured
        // latency: with 80, Now() minus lastAttempt is 80.
        srv->lastAttempt = Now() - latencyMs;
        srv->unacked = srv->fast = srv->slow = 0;
        srv->lastRecv = srv->keepAlive = Now();
        srv->sendSeq = srv->recvSeq = FIRST_SEQUENCE;
        srv->advWindow = WINDOW_START;
        srv->modeWindow[0] = WINDOW_START;
        srv->modeWindow[1] = WINDOW_MIN;
    }
    Leave(s);
}

uint32_t FcSrvTestReceive(uint32_t address, const uint8_t* data, uint32_t bytes, bool* keep) {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    uint32_t consumed = 0;
    bool good = false;
    auto it = s.table.find(htonl(address));
    if (it != s.table.end() && it->second->testOpen) {
        FcServer* srv = it->second;
        good = Receive(s, srv, data, bytes, &consumed);
        if (!good) {
            // No socket layer will send a closed notification here, so the connection is closed
            // directly before the common loss handling.
            Disconnect(srv);
            Dropped(s, srv);
        }
    }
    Leave(s);
    if (keep)
        *keep = good;
    return consumed;
}

void FcSrvTestTick() {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    Tick(s);
    Leave(s);
}

uint32_t FcSrvSetRetryGapForTests(uint32_t ms) {
    // Returns the former gap so that a test can put it back.
    return s_retryGapMs.exchange(ms, std::memory_order_relaxed);
}

void FcSrvTestReset() {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    for (auto& [address, srv] : s.table)
        if (srv->testOpen)
            Disconnect(srv);
    // Cleared directly and not through Lost, so no lost notice is queued for the API.
    s.curr = nullptr;
    // Shutdown waits for the timer and for callbacks that need this lock, so it must be entered
    // without it.
    CritSectLeave(&s.lock);
    FcSrvShutdown();
    CritSectEnter(&s.lock);
    s.mode = 0;
    s.port = s.homePort = FILECLI_DEFAULT_PORT;
    s.lookupMask = 0;
    s.lastLookup = 0;
    s.shuttingDown = false;
    CritSectLeave(&s.lock);
}

void FcSrvGetTestState(FcSrvTestState* out) {
    SrvState& s = State();
    CritSectEnter(&s.lock);
    MemZero(out, sizeof(*out));
    out->servers = (unsigned)s.table.size();
    out->hasCurrent = s.curr != nullptr;
    out->currentAddress = s.curr ? ntohl(s.curr->address.address) : 0;
    out->port = s.port;
    out->attempts = s.attempts;
    MemCopy(out->perDc, s.perDc, sizeof(out->perDc));
    out->lookupMask = s.lookupMask;
    MemCopy(out->dns2dc, s.dns2dc, sizeof(out->dns2dc));
    if (FcServer* srv = s.curr) {
        out->advertisedWindow = srv->advWindow;
        out->modeWindow[0] = srv->modeWindow[0];
        out->modeWindow[1] = srv->modeWindow[1];
        out->sendSeq = srv->sendSeq;
        out->recvSeq = srv->recvSeq;
        out->unacked = srv->unacked;
        out->idleMs = Now() - srv->lastRecv;
    }
    out->transferFileId = s.xferFileId;
    out->timerRunning = s.timer != nullptr;
    for (const auto& [address, srv] : s.table)
        out->sockets += HasSocket(srv) ? 1 : 0;
    CritSectLeave(&s.lock);
}
