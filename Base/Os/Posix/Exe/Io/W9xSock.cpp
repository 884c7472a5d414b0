// W9xSock: the TCP sockets behind the socket slots of the operations table.
//
// The socket thread sleeps in epoll_wait over the watched sockets and one eventfd
// that wakes it for queue items (settle a connect, deliver send notifications, a
// posted event, stop). A socket's epoll entry carries its message number and
// descriptor; every event is matched against the socket table by both, so an event
// meant for a socket that is gone (its descriptor perhaps already reused) finds no
// entry and is dropped. Posted items that name a socket by id look it up again on
// arrival, so a socket deleted meanwhile is simply not found.
//
// Owners delete a socket once it is disconnected (typically inside the disconnected
// notification) or when it never connected; after the disconnected notification
// the thread no longer touches it.
#include "Base/Os/Posix/Exe/Io/W9xSock.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/Exe/Io/W9xLocal.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// Both bits are only ever added, so m_flags goes 0, 1, 3: CloseHandling sets the second one only
// on a socket that already has the first.
enum : uint32_t { FLAG_CONNECTED = 1, FLAG_DISCONNECTED = 2 };
enum : uint32_t { COMMAND_CONNECT = 0, COMMAND_SEND_NOTIFY = 1 };

// One entry of a socket's command list. The connect goes in before the caller can send, so it is
// at the front until Settle takes it. For a send notification, data is the caller's own pointer,
// handed back as it came; the bytes behind it are not copied here.
struct Command {
    uint32_t code;
    uintptr_t arg;      // connect argument, or the caller's value
    uint32_t firstByte; // connect: first byte of the initial data
    const void* data;   // send notification
    uint32_t bytes;
};

} // namespace

struct ExeIoSocket {
    CritSect m_lock; // the command list and the send buffer
    std::vector<Command> m_commands;
    // With 1000 bytes buffered and m_sendOffset at 600, the first 600 have been sent and
    // PendingBytes is 400. Sending only advances the offset; Flush clears or compacts the vector.
    std::vector<uint8_t> m_sendBuffer; // bytes from m_sendOffset on wait to be sent
    size_t m_sendOffset = 0;
    uint32_t m_message = 0;
    ExeIoSocketNotifyProc m_notifyProc = nullptr;
    uint32_t m_id = 0;
    int m_fd = -1;
    std::atomic<uint32_t> m_flags{0};
    uint8_t m_receive[W9X_SOCKET_RECEIVE_BYTES];
    // Received bytes the owner has not consumed yet, kept at the front of m_receive; the next
    // receive appends behind them.
    unsigned m_receiveCount = 0;
    // One word for the owner's use; its address goes along with each notification, so a value
    // stored there is found again in the next one.
    uintptr_t m_userWord = 0;
    // The event source (under m_lock).
    bool m_connectStarted = false;
    // Set by the connect and cleared when Settle takes the connect command. While it is set, Watch
    // asks for writability, which is how the end of a connect shows.
    bool m_connectPending = false;
    bool m_watched = false;
    // The event mask last given to epoll; it means something only while m_watched is true.
    uint32_t m_interest = 0;
    uint32_t m_connectError = 0; // a connect the system refused at once

    bool IsConnected() const { return (m_flags.load() & FLAG_CONNECTED) != 0; }
    bool IsDisconnected() const { return (m_flags.load() & FLAG_DISCONNECTED) != 0; }
    size_t PendingBytes() const { return m_sendBuffer.size() - m_sendOffset; }
};

namespace {

// Keeps its own copies of id, descriptor and message number, so that a lookup compares values
// under the layer lock without reading the socket object.
struct TableEntry {
    uint32_t id;
    int fd;
    uint32_t message;
    ExeIoSocket* socket;
    ExeIoSocketNotifyProc notifyProc;
};

// ITEM_EVENT names its socket by message number and descriptor, ITEM_SETTLE and ITEM_NOTIFY by id;
// ITEM_STOP names none.
enum ItemKind { ITEM_EVENT, ITEM_SETTLE, ITEM_NOTIFY, ITEM_STOP };

struct Item {
    ItemKind kind;
    uint32_t message;
    int fd;
    uint32_t event;
    uint32_t id;
};

// Cannot collide with a socket's tag: that has the message number, at most 0xBFFF, in its upper 32
// bits.
constexpr uint64_t kWakeTag = ~(uint64_t)0;

// The socket-layer lock guards the table, the counters and the thread; the queue
// lock is a leaf taken under anything and holding nothing.
CritSect s_layerLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
CritSect s_queueLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
std::vector<TableEntry>* s_table; // made on first connect, never freed
std::vector<Item>* s_queue;       // likewise
// W9xSocketStop leaves this and s_wakeFd open, so a thread started later takes up the same epoll
// set and the same wake descriptor.
int s_epoll = -1;                 // kept for the life of the process
int s_wakeFd = -1;
HExeThread s_thread;
OsEvent* s_readyEvent;
uint32_t s_lastId;
uint32_t s_messageCounter;
W9xSocketSeams s_seams;

// Searched from the top, first match wins. The row for 0 lets callers convert a result without
// testing it first: 0 in, 0 out, anything else is a failure.
const struct {
    int error;
    uint32_t code;
} s_errnoTable[] = {
    {0, 0},
    {EINPROGRESS, W9X_WSAEWOULDBLOCK},
    {EAGAIN, W9X_WSAEWOULDBLOCK},
    {EWOULDBLOCK, W9X_WSAEWOULDBLOCK},
    {ENOTCONN, W9X_WSAENOTCONN},
    {ECONNREFUSED, W9X_WSAECONNREFUSED},
    {ECONNRESET, W9X_WSAECONNRESET},
    {ECONNABORTED, W9X_WSAECONNABORTED},
    {ETIMEDOUT, W9X_WSAETIMEDOUT},
    {ENETUNREACH, W9X_WSAENETUNREACH},
    {EHOSTUNREACH, W9X_WSAEHOSTUNREACH},
    {EADDRNOTAVAIL, W9X_WSAEADDRNOTAVAIL},
    {ENOBUFS, W9X_WSAENOBUFS},
    {EMFILE, W9X_WSAEMFILE},
};

// The item goes into the queue before the eventfd is written. The other way round, the thread
// could wake, find the queue empty and go back to sleep with the item left behind.
void PostItem(const Item& item) {
    CritSectEnter(&s_queueLock);
    if (!s_queue)
        s_queue = new std::vector<Item>;
    s_queue->push_back(item);
    CritSectLeave(&s_queueLock);
    // Before the first connect there is no descriptor to write to; the item then waits in the
    // queue until a thread runs and drains it.
    if (s_wakeFd >= 0) {
        uint64_t one = 1;
        ssize_t written = write(s_wakeFd, &one, sizeof(one));
        (void)written; // a full counter already wakes the thread
    }
}

// Copies the message number and descriptor instead of keeping the pointer, so the item does no
// harm if the socket leaves the table before it arrives. Callers post before CloseHandling, since
// the owner may delete the socket in there.
void PostClose(ExeIoSocket* socket) {
    PostItem(Item{ITEM_EVENT, socket->m_message, socket->m_fd, W9X_EVENT_CLOSE, 0});
}

// Ends the traffic but keeps the descriptor open. Its number therefore cannot be given to another
// socket while the table still lists it; Destroy does the close.
void ShutdownSocket(ExeIoSocket* socket) {
    if (socket->m_fd >= 0)
        shutdown(socket->m_fd, SHUT_RDWR);
}

// Brings the socket's epoll entry in line with its state. Called with its lock held.
void Watch(ExeIoSocket* socket) {
    // m_connectStarted matters because Linux reports a hang-up for a stream socket that has not
    // begun to connect, and HandleReadiness would take that for the end of the connect.
    bool watch = socket->m_fd >= 0 && socket->m_connectStarted && !socket->IsDisconnected() && s_epoll >= 0;
    // The test seam hides a pending connect from epoll, so that only a posted item settles it.
    if (socket->m_connectPending && s_seams.holdConnects)
        watch = false;
    if (!watch) {
        if (socket->m_watched)
            epoll_ctl(s_epoll, EPOLL_CTL_DEL, socket->m_fd, nullptr);
        socket->m_watched = false;
        return;
    }
    // The watch is level-triggered. An idle connected socket is nearly always writable, so asking
    // for EPOLLOUT without anything to send would wake the thread without end.
    uint32_t want = EPOLLIN | EPOLLRDHUP;
    if (socket->m_connectPending || socket->PendingBytes())
        want |= EPOLLOUT;
    // Saves the system call when nothing changed, which is the usual case for a send that went out
    // whole.
    if (socket->m_watched && want == socket->m_interest)
        return;
    epoll_event ev;
    MemZero(&ev, sizeof(ev));
    ev.events = want;
    // Message number above, descriptor below: message 0x8001 on descriptor 12 gives
    // 0x000080010000000C. SocketThread takes it apart the same way.
    ev.data.u64 = ((uint64_t)socket->m_message << 32) | (uint32_t)socket->m_fd;
    if (epoll_ctl(s_epoll, socket->m_watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket->m_fd, &ev) == 0) {
        socket->m_watched = true;
        socket->m_interest = want;
    } else {
        LogMsgAnsi(LOG_ERROR, "W9xSock: epoll_ctl failed for socket %u, errno %d", socket->m_id, errno);
    }
}

// Neither value is enough alone: the system reuses descriptors, and message numbers repeat after
// 16384 connects.
ExeIoSocket* FindByEvent(uint32_t message, int fd) {
    ExeIoSocket* socket = nullptr;
    CritSectEnter(&s_layerLock);
    if (s_table)
        for (const TableEntry& entry : *s_table)
            if (entry.message == message && entry.fd == fd) {
                socket = entry.socket;
                break;
            }
    CritSectLeave(&s_layerLock);
    // CloseHandling removes the entry and sets the disconnected flag under one hold of the layer
    // lock, so a socket still listed is not disconnected yet.
    ASSERTMSG(!socket || !socket->IsDisconnected(), "!object || !object->IsDisconnected()");
    return socket;
}

ExeIoSocket* FindById(uint32_t id) {
    ExeIoSocket* socket = nullptr;
    CritSectEnter(&s_layerLock);
    if (s_table)
        for (const TableEntry& entry : *s_table)
            if (entry.id == id) {
                socket = entry.socket;
                break;
            }
    CritSectLeave(&s_layerLock);
    return socket;
}

// Called with the layer lock held.
void RemoveEntries(ExeIoSocket* socket) {
    if (!s_table)
        return;
    // The last entry fills the gap, so the order of the table is not kept. The index stays where
    // it is after a removal, because the entry moved in has not been looked at.
    for (size_t i = 0; i < s_table->size();) {
        if ((*s_table)[i].socket == socket) {
            (*s_table)[i] = s_table->back();
            s_table->pop_back();
        } else {
            ++i;
        }
    }
}

// Takes the layer lock before the socket's own, the order CloseHandling uses too. The table entry
// goes before the descriptor is closed, so a new socket given the same number cannot be mistaken
// for this one. The pointer is dead on return.
void Destroy(ExeIoSocket* socket) {
    CritSectEnter(&s_layerLock);
    ASSERTMSG(socket->IsDisconnected() || !socket->IsConnected(), "IsDisconnected() || !IsConnected()");
    RemoveEntries(socket);
    CritSectEnter(&socket->m_lock);
    // Must come before the close, while m_fd still names this socket. After CloseHandling the
    // entry is already gone and m_watched is false.
    if (socket->m_watched)
        epoll_ctl(s_epoll, EPOLL_CTL_DEL, socket->m_fd, nullptr);
    socket->m_watched = false;
    if (socket->m_fd >= 0)
        close(socket->m_fd);
    socket->m_fd = -1;
    socket->m_commands.clear();
    socket->m_sendBuffer.clear();
    CritSectLeave(&socket->m_lock);
    CritSectLeave(&s_layerLock);
    CritSectDestroy(&socket->m_lock);
    delete socket;
}

// The argument is separate from the socket because a failed connect passes null while still using
// this socket's procedure and user word. A zero return asks for the connection to end; the
// disconnected notification's return value is ignored.
uint32_t Notify(ExeIoSocket* socket, ExeIoSocket* argument, uint32_t code, void* record) {
    return socket->m_notifyProc(argument, code, record, &socket->m_userWord);
}

void CloseHandling(ExeIoSocket* socket);
void Flush(ExeIoSocket* socket);

// Finishes a connect, for better or worse, and tells the owner. A failure destroys the socket and
// a success can run the owner's code that deletes it, so callers must not touch the socket
// afterwards.
void Settle(ExeIoSocket* socket) {
    if (socket->IsConnected())
        return;
    CritSectEnter(&socket->m_lock);
    // Taking the command under the lock makes the outcome a one-time matter: a readiness event and
    // a posted item may both lead here, and the second finds no connect command and returns.
    if (socket->m_commands.empty() || socket->m_commands.front().code != COMMAND_CONNECT) {
        CritSectLeave(&socket->m_lock);
        return;
    }
    Command command = socket->m_commands.front();
    socket->m_commands.erase(socket->m_commands.begin());
    socket->m_connectPending = false;
    CritSectLeave(&socket->m_lock);

    // An error that connect returned at once takes precedence; the socket is asked only when there
    // was none.
    uint32_t error = socket->m_connectError;
    W9xSocketConnectRecord record;
    MemZero(&record, sizeof(record));
    record.connectArg = command.arg;
    record.firstByte = command.firstByte;
    if (!error && socket->m_fd < 0)
        error = W9X_WSAENOTCONN;
    if (!error) {
        // SO_ERROR yields the result of a non-blocking connect and clears it. It is 0 also while
        // the connect is still under way, hence the getpeername below.
        int pending = 0;
        socklen_t length = sizeof(pending);
        if (getsockopt(socket->m_fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
            pending = errno;
        error = W9xSocketErrorFromErrno(pending);
    }
    if (!error) {
        sockaddr_in peer;
        socklen_t length = sizeof(peer);
        // Fails with ENOTCONN when the connect has not completed, so settling too early reports a
        // failed connect with W9X_WSAENOTCONN instead of a success.
        if (getpeername(socket->m_fd, (sockaddr*)&peer, &length) != 0) {
            error = W9xSocketErrorFromErrno(errno);
        } else {
            record.peer.family = EXE_ADDR_FAMILY_INET;
            // Port and address stay in network byte order, as W9xSocketConnect takes them.
            record.peer.port = peer.sin_port;
            record.peer.address = peer.sin_addr.s_addr;
        }
    }
    // The connected flag is still clear during this call, so whatever the owner sends inside it is
    // appended to the send buffer, behind data given with the connect. The order is kept and the
    // Flush at the end sends it all.
    uint32_t keep =
        Notify(socket, error ? nullptr : socket, error ? W9X_SOCKET_CONNECT_FAILED : W9X_SOCKET_CONNECTED, &record);
    if (error) {
        Destroy(socket); // the owner learns of it only through notification 0
        return;
    }
    socket->m_flags.fetch_or(FLAG_CONNECTED);
    CritSectEnter(&socket->m_lock);
    // With the connect no longer pending, this drops EPOLLOUT unless bytes are waiting, and starts
    // the watch if the seam had held it back.
    Watch(socket);
    CritSectLeave(&socket->m_lock);
    if (!keep) {
        ShutdownSocket(socket);
        PostClose(socket);
        CloseHandling(socket);
        return;
    }
    Flush(socket); // data buffered before the connect goes out now
}

// Nothing here waits for the send buffer to drain: by the time the command was queued, the bytes
// had been sent or copied, so the notification does not mean that they have left.
void DeliverSendNotifications(ExeIoSocket* socket) {
    if (!socket->IsConnected() || socket->IsDisconnected())
        return;
    for (;;) {
        // The lock is released around each notification so that the owner can send from inside it.
        // The front is read anew each time, which also picks up commands added meanwhile.
        CritSectEnter(&socket->m_lock);
        if (socket->m_commands.empty()) {
            CritSectLeave(&socket->m_lock);
            return;
        }
        Command command = socket->m_commands.front();
        if (command.code != COMMAND_SEND_NOTIFY) {
            CritSectLeave(&socket->m_lock);
            ASSERTMSG(false, "No valid case for switch variable 'command->code'");
            return;
        }
        socket->m_commands.erase(socket->m_commands.begin());
        CritSectLeave(&socket->m_lock);
        W9xSocketDataRecord record = {command.arg, 0, command.data, command.bytes, 0};
        // A refusal only shuts the connection down. The remaining notifications are still
        // delivered, and the disconnect follows when the socket thread sees the end of the stream.
        if (!Notify(socket, socket, W9X_SOCKET_SEND_NOTIFY, &record))
            ShutdownSocket(socket);
    }
}

// Can be reached several times for one connection, directly and through posted events; the flag
// lets only the first pass through to the disconnected notification.
void CloseHandling(ExeIoSocket* socket) {
    if (!socket->IsConnected()) {
        Settle(socket);
        return;
    }
    if (socket->IsDisconnected())
        return;
    // Comes first because it does nothing once the disconnected flag is set; the owner thus gets
    // its outstanding send notifications before the disconnected one.
    DeliverSendNotifications(socket);
    CritSectEnter(&s_layerLock);
    RemoveEntries(socket);
    CritSectEnter(&socket->m_lock);
    // With the flag set, Watch takes the socket out of epoll, so a hung-up descriptor does not
    // keep waking the thread until the owner deletes it.
    socket->m_flags.fetch_or(FLAG_DISCONNECTED);
    Watch(socket);
    CritSectLeave(&socket->m_lock);
    CritSectLeave(&s_layerLock);
    Notify(socket, socket, W9X_SOCKET_DISCONNECTED, nullptr);
    // The owner may have deleted the socket inside the notification.
}

// Ends the connection the way a failed receive or send does.
void EndConnection(ExeIoSocket* socket) {
    ShutdownSocket(socket);
    PostClose(socket);
    if (!socket->IsConnected())
        Settle(socket);
    else if (!socket->IsDisconnected())
        CloseHandling(socket);
}

ssize_t Receive(int fd, void* buffer, size_t bytes) {
    if (s_seams.recvCall)
        return s_seams.recvCall(fd, buffer, bytes, MSG_DONTWAIT);
    return recv(fd, buffer, bytes, MSG_DONTWAIT);
}

// Receives until the system has nothing more, and shows the owner the whole unconsumed stretch
// each time. If it consumes 60 of 100 bytes, the other 40 move to the front, and the next 10
// received make a record of 50.
void ReceiveLoop(ExeIoSocket* socket) {
    for (;;) {
        if (socket->m_receiveCount >= W9X_SOCKET_RECEIVE_BYTES) {
            // The owner waits for more than the buffer holds: the connection cannot
            // go on. Say so, rather than let it look like a close by the peer.
            LogMsgAnsi(LOG_ERROR, "W9xSock: socket %u receive buffer full, nothing consumed; ending the connection",
                       socket->m_id);
            EndConnection(socket);
            return;
        }
        ssize_t got = Receive(socket->m_fd, socket->m_receive + socket->m_receiveCount,
                              W9X_SOCKET_RECEIVE_BYTES - socket->m_receiveCount);
        if (got > 0) {
            socket->m_receiveCount += (unsigned)got;
            W9xSocketDataRecord record = {0, 0, socket->m_receive, socket->m_receiveCount, 0};
            uint32_t keep = Notify(socket, socket, W9X_SOCKET_DATA, &record);
            // Limits the owner's count to what is there; a larger one would make the length of the
            // move below wrap around.
            unsigned consumed = record.consumed < socket->m_receiveCount ? record.consumed : socket->m_receiveCount;
            memmove(socket->m_receive, socket->m_receive + consumed, socket->m_receiveCount - consumed);
            socket->m_receiveCount -= consumed;
            if (!keep) {
                // The owner wants no more: nothing further reaches it but the one
                // disconnected notification.
                ShutdownSocket(socket);
                PostClose(socket);
                return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && W9xSocketErrorFromErrno(errno) == W9X_WSAEWOULDBLOCK)
            return;
        // Reached when the peer has ended its stream (0 bytes) and on real errors alike.
        EndConnection(socket);
        return;
    }
}

// Sends under the socket's lock, so that a W9xSocketSend on another thread cannot slip its bytes
// in between. A failure is only noted there and handled after the lock is left, because closing
// calls the owner.
void Flush(ExeIoSocket* socket) {
    if (!socket->IsConnected() || socket->IsDisconnected())
        return;
    bool failed = false;
    CritSectEnter(&socket->m_lock);
    while (socket->PendingBytes()) {
        ssize_t sent = send(socket->m_fd, socket->m_sendBuffer.data() + socket->m_sendOffset, socket->PendingBytes(),
                            MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            socket->m_sendOffset += (size_t)sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // The system's buffer is full: the rest stays, and the Watch below asks for EPOLLOUT,
        // which brings the thread back here.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        failed = true;
        break;
    }
    if (!socket->PendingBytes() || failed) {
        socket->m_sendBuffer.clear();
        socket->m_sendBuffer.shrink_to_fit();
        socket->m_sendOffset = 0;
    } else if (socket->m_sendOffset >= 65536 && socket->m_sendOffset * 2 >= socket->m_sendBuffer.size()) {
        // Move the rest to the front now and then, keeping the allocation.
        socket->m_sendBuffer.erase(socket->m_sendBuffer.begin(),
                                   socket->m_sendBuffer.begin() + (ptrdiff_t)socket->m_sendOffset);
        // Done once at least 65536 bytes and half of the buffer are sent: at 70000 of 120000 the
        // other 50000 move, at 70000 of 200000 nothing does. A move thus never copies more bytes
        // than were sent since the last one.
        socket->m_sendOffset = 0;
    }
    Watch(socket);
    CritSectLeave(&socket->m_lock);
    if (failed) {
        ShutdownSocket(socket);
        PostClose(socket);
        CloseHandling(socket);
    }
}

void HandleEvent(uint32_t message, int fd, uint32_t event) {
    ExeIoSocket* socket = FindByEvent(message, fd);
    if (!socket)
        return;
    switch (event) {
        case W9X_EVENT_READ:
            ReceiveLoop(socket);
            break;
        case W9X_EVENT_WRITE:
            Flush(socket);
            break;
        case W9X_EVENT_CONNECT:
            Settle(socket);
            break;
        case W9X_EVENT_CLOSE:
            CloseHandling(socket);
            break;
        default:
            break;
    }
}

void HandleReadiness(uint32_t message, int fd, uint32_t events) {
    ExeIoSocket* socket = FindByEvent(message, fd);
    if (!socket)
        return;
    // Before the connect is settled, only signs of its end count. Returning afterwards loses
    // nothing: epoll is level-triggered and reports waiting data again in the next round.
    if (!socket->IsConnected()) {
        if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
            HandleEvent(message, fd, W9X_EVENT_CONNECT);
        return;
    }
    // Errors and hang-ups go to the read as well, so that bytes which arrived before the end still
    // reach the owner and the receive call then tells how it ended.
    if (events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP))
        HandleEvent(message, fd, W9X_EVENT_READ);
    // The read may have ended the socket; the write looks it up again.
    if (events & EPOLLOUT)
        HandleEvent(message, fd, W9X_EVENT_WRITE);
}

unsigned SocketThread(ExeThreadRecord*) {
    // Must come before anything that takes the layer lock, since StartThread holds that lock while
    // it waits for this event.
    OsEventSet(s_readyEvent);
    epoll_event events[64];
    for (;;) {
        int count = epoll_wait(s_epoll, events, 64, -1);
        // An interrupted wait gives -1 as well; the event loop then runs zero times and the queue
        // is still looked at.
        if (count < 0 && errno != EINTR) {
            LogMsgAnsi(LOG_ERROR, "W9xSock: epoll_wait failed, errno %d", errno);
            return 1;
        }
        for (int i = 0; i < count; ++i) {
            if (events[i].data.u64 == kWakeTag) {
                uint64_t value;
                // Resets the counter, else epoll would report it again at once. It happens before
                // the queue is emptied, so an item posted after the swap raises the counter anew
                // and wakes the next wait.
                ssize_t got = read(s_wakeFd, &value, sizeof(value));
                (void)got;
                continue;
            }
            HandleReadiness((uint32_t)(events[i].data.u64 >> 32), (int)(uint32_t)events[i].data.u64, events[i].events);
        }
        std::vector<Item> items;
        CritSectEnter(&s_queueLock);
        // Swapping the whole list out lets the handlers run without the queue lock; what they post
        // is handled in the next round.
        if (s_queue)
            items.swap(*s_queue);
        CritSectLeave(&s_queueLock);
        bool stop = false;
        for (const Item& item : items) {
            switch (item.kind) {
                case ITEM_EVENT:
                    HandleEvent(item.message, item.fd, item.event);
                    break;
                case ITEM_SETTLE:
                    if (ExeIoSocket* socket = FindById(item.id))
                        Settle(socket);
                    break;
                case ITEM_NOTIFY:
                    if (ExeIoSocket* socket = FindById(item.id))
                        DeliverSendNotifications(socket);
                    break;
                case ITEM_STOP:
                    // The rest of the batch is still handled before the thread ends. Items posted
                    // later stay in the queue for a thread started afterwards.
                    stop = true;
                    break;
            }
        }
        if (stop)
            return 0;
    }
}

// Called with the layer lock held.
void StartThread() {
    if (s_thread)
        return;
    if (s_epoll < 0) {
        s_epoll = epoll_create1(EPOLL_CLOEXEC);
        s_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (s_epoll < 0 || s_wakeFd < 0)
            ExeFatalPrintf("epoll %#x", (unsigned)errno);
        epoll_event ev;
        MemZero(&ev, sizeof(ev));
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeTag;
        epoll_ctl(s_epoll, EPOLL_CTL_ADD, s_wakeFd, &ev);
    }
    ASSERTMSG(!s_readyEvent, "!s_readyEvent");
    s_readyEvent = OsEventCreate(true, false);
    if (!s_readyEvent)
        ExeFatalPrintf("CreateEvent %#x", 8u);
    s_thread = ExeThreadCreate(SocketThread, 0, u"W9xSock");
    if (!s_thread)
        ExeFatalPrintf("CreateThread %#x", 8u);
    OsEventWait(s_readyEvent, OS_INFINITE);
}

int ConnectCall(int fd, const sockaddr* addr, unsigned bytes) {
    if (s_seams.connectCall)
        return s_seams.connectCall(fd, addr, bytes);
    return connect(fd, addr, bytes);
}

} // namespace

uint32_t W9xSocketErrorFromErrno(int error) {
    for (const auto& row : s_errnoTable)
        if (row.error == error)
            return row.code;
    LogMsgAnsi(LOG_ERROR, "W9xSock: unexpected errno %d, reported as network down", error);
    return W9X_WSAENETDOWN;
}

uint32_t W9xSocketConnect(uint32_t* socketId, const void* address, ExeIoSocketNotifyProc notifyProc,
                          uintptr_t connectArg, const void* data, uint32_t bytes, uintptr_t, uintptr_t, uintptr_t,
                          uint32_t sendBufferBytes, uint32_t receiveBufferBytes) {
    ASSERTMSG(socketId && address && notifyProc, "socketId && address && notifyProc");
    if (!socketId || !address || !notifyProc)
        return W9X_WSAENETDOWN;
    CritSectEnter(&s_layerLock);
    StartThread();
    CritSectLeave(&s_layerLock);

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Kept at once, because later calls may change errno before it is reported.
    int createError = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // A size of 0 leaves the system's default. Both are set before connecting, as TCP settles
        // its window scaling in the handshake.
        int value = (int)sendBufferBytes;
        if (sendBufferBytes)
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &value, sizeof(value));
        value = (int)receiveBufferBytes;
        if (receiveBufferBytes)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, sizeof(value));
    }

    ExeIoSocket* socket = new ExeIoSocket;
    CritSectInit(&socket->m_lock);
    socket->m_notifyProc = notifyProc;
    socket->m_fd = fd;
    CritSectEnter(&s_layerLock);
    if (!s_table)
        s_table = new std::vector<TableEntry>;
    // Skips 0 when the counter wraps: 1 follows 0xFFFFFFFF. W9xSocketCheckConnect takes id 0 to
    // mean every socket of a notify procedure.
    s_lastId = s_lastId + 1 ? s_lastId + 1 : 1;
    socket->m_id = s_lastId;
    // Runs from 0x8000 to 0xBFFF and starts over: counter 0x3FFF gives 0xBFFF, 0x4000 gives 0x8000
    // again.
    socket->m_message = (s_messageCounter++ & 0x3FFF) | 0x8000;
    *socketId = socket->m_id;
    s_table->push_back(TableEntry{socket->m_id, fd, socket->m_message, socket, notifyProc});
    ASSERTMSG(!socket->IsConnected() && !socket->IsDisconnected(), "!IsConnected() && !IsDisconnected()");
    CritSectEnter(&socket->m_lock);
    // Queued under the same hold of the layer lock as the table entry, so whoever finds the socket
    // also finds its connect command.
    socket->m_commands.push_back(
        Command{COMMAND_CONNECT, connectArg, data && bytes ? *(const uint8_t*)data : 0u, nullptr, 0});
    socket->m_connectPending = true;
    CritSectLeave(&socket->m_lock);
    CritSectLeave(&s_layerLock);

    if (fd < 0) {
        // Nobody could ever reach this object: it goes now and the caller gets the error.
        Destroy(socket);
        return W9xSocketErrorFromErrno(createError);
    }
    if (data && bytes)
        W9xSocketSend(socket, data, bytes); // buffered: not connected yet

    const ExeAddr* addr = (const ExeAddr*)address;
    sockaddr_in target;
    MemZero(&target, sizeof(target));
    target.sin_family = AF_INET;
    target.sin_port = addr->port;
    target.sin_addr.s_addr = addr->address;
    uint32_t result = 0;
    // A refusal at once is not returned to the caller but stored for Settle, so both kinds of
    // failure arrive as a notification. After EINTR the connect goes on by itself, like
    // EINPROGRESS.
    if (ConnectCall(fd, (const sockaddr*)&target, sizeof(target)) != 0) {
        int error = errno;
        if (error != EINPROGRESS && error != EINTR && error != EAGAIN)
            socket->m_connectError = W9xSocketErrorFromErrno(error); // reported as notification 0
        result = W9X_WSAEWOULDBLOCK;
    }
    CritSectEnter(&socket->m_lock);
    socket->m_connectStarted = true;
    // Also done for a connect refused at once: Linux reports a hang-up on the unconnected socket,
    // and that leads the thread to Settle.
    Watch(socket);
    CritSectLeave(&socket->m_lock);
    return result;
}

// Only posts; the settling and its notifications run on the socket thread. Sockets already
// connected are passed over there, while a connect still under way is reported as failed.
void W9xSocketCheckConnect(ExeIoSocketNotifyProc notifyProc, uint32_t socketId) {
    if (socketId) {
        PostItem(Item{ITEM_SETTLE, 0, -1, 0, socketId});
        return;
    }
    std::vector<uint32_t> ids;
    CritSectEnter(&s_layerLock);
    if (s_table)
        for (const TableEntry& entry : *s_table)
            if (entry.notifyProc == notifyProc)
                ids.push_back(entry.id);
    CritSectLeave(&s_layerLock);
    for (uint32_t id : ids)
        PostItem(Item{ITEM_SETTLE, 0, -1, 0, id});
}

// Returns 0 only for a null or disconnected socket. A 1 means that the data was taken over, not
// that it was sent, and the caller may reuse its memory.
int W9xSocketSend(ExeIoSocket* socket, const void* data, uint32_t bytes) {
    if (!socket || socket->IsDisconnected())
        return 0;
    CritSectEnter(&socket->m_lock);
    uint32_t sent = 0;
    // Sends directly only when nothing is buffered, else these bytes would overtake the waiting
    // ones.
    if (socket->IsConnected() && !socket->PendingBytes() && socket->m_fd >= 0) {
        while (sent < bytes) {
            ssize_t n = send(socket->m_fd, (const uint8_t*)data + sent, bytes - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += (uint32_t)n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            sent = bytes; // the connection failed: the data goes, the close follows
            break;
        }
    }
    // If the system took 600 of 1000 bytes, the last 400 are appended here; before the connect is
    // settled it is all 1000.
    if (sent < bytes) {
        const uint8_t* src = (const uint8_t*)data + sent;
        const uint8_t* begin = socket->m_sendBuffer.data();
        // The source must not lie inside the send buffer, because the insert may move that memory
        // while reading from it.
        ASSERT(!begin || src + (bytes - sent) <= begin || src >= begin + socket->m_sendBuffer.size());
        socket->m_sendBuffer.insert(socket->m_sendBuffer.end(), src, src + (bytes - sent));
    }
    Watch(socket);
    CritSectLeave(&socket->m_lock);
    return 1;
}

int W9xSocketSendNotify(ExeIoSocket* socket, const void* data, uint32_t bytes, uintptr_t value) {
    if (!W9xSocketSend(socket, data, bytes))
        return 0;
    ASSERTMSG(!socket->IsDisconnected(), "!IsDisconnected()");
    CritSectEnter(&socket->m_lock);
    socket->m_commands.push_back(Command{COMMAND_SEND_NOTIFY, value, 0, data, bytes});
    CritSectLeave(&socket->m_lock);
    // Posted after the command is in the list, so the thread finds it. The id is used because the
    // socket may be deleted before the item arrives.
    PostItem(Item{ITEM_NOTIFY, 0, -1, 0, socket->m_id});
    return 1;
}

void W9xSocketDisconnect(ExeIoSocket* socket, bool postClose) {
    if (!socket)
        return;
    // The shutdown can end the connection on the socket thread at once, and the
    // owner may delete the socket inside that notification: the layer lock holds the
    // deletion off until the close event is posted.
    CritSectEnter(&s_layerLock);
    // Without postClose the thread learns of the end from epoll alone, through the receive that
    // follows the shutdown.
    if (socket->m_fd >= 0) {
        ShutdownSocket(socket);
        if (postClose)
            PostClose(socket);
    }
    CritSectLeave(&s_layerLock);
}

void W9xSocketDelete(ExeIoSocket* socket) {
    if (socket)
        Destroy(socket);
}

void W9xSocketSetNoDelay(ExeIoSocket* socket, uint32_t delay) {
    if (!socket || socket->m_fd < 0)
        return;
    // The parameter is the reverse of the option: delay 0 turns TCP_NODELAY on, so small sends are
    // not held back to be merged.
    int on = delay == 0 ? 1 : 0;
    setsockopt(socket->m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

void W9xSocketStop() {
    CritSectEnter(&s_layerLock);
    HExeThread thread = s_thread;
    // Cleared under the lock, so a second stop finds no thread and does not wait for it again.
    s_thread = nullptr;
    if (thread)
        PostItem(Item{ITEM_STOP, 0, -1, 0, 0});
    CritSectLeave(&s_layerLock);
    // Waits without the layer lock, because the thread may need it to finish its last batch;
    // holding it here would leave both waiting.
    if (thread)
        ExeThreadWaitClose(thread);
    CritSectEnter(&s_layerLock);
    // Closed only once the thread is gone, and set to null because StartThread asserts that before
    // making a new one.
    if (s_readyEvent)
        OsEventClose(s_readyEvent);
    s_readyEvent = nullptr;
    CritSectLeave(&s_layerLock);
}

void W9xSocketFillApi(ExeApi* api) {
    api->socketConnect = W9xSocketConnect;
    api->socketCheckConnect = W9xSocketCheckConnect;
    api->socketSend = W9xSocketSend;
    api->socketSendNotify = W9xSocketSendNotify;
    api->socketDisconnect = W9xSocketDisconnect;
    api->socketDelete = W9xSocketDelete;
    api->socketSetOption = W9xSocketSetNoDelay;
    W9xSetSocketStop(W9xSocketStop);
}

// ---- seams ---------------------------------------------------------------------------------

void W9xSocketSetSeams(const W9xSocketSeams* seams) {
    // The seams are copied, so the caller's structure need not outlive the call; null puts the
    // system calls back.
    CritSectEnter(&s_layerLock);
    if (seams)
        s_seams = *seams;
    else
        MemZero(&s_seams, sizeof(s_seams));
    CritSectLeave(&s_layerLock);
}

void W9xSocketSetMessageCounter(uint32_t counter) {
    CritSectEnter(&s_layerLock);
    s_messageCounter = counter;
    CritSectLeave(&s_layerLock);
}

uint32_t W9xSocketGetMessage(ExeIoSocket* socket) {
    return socket->m_message;
}

int W9xSocketGetHandle(ExeIoSocket* socket) {
    return socket->m_fd;
}

// Takes the same path as the module's own events: a pair that matches no table entry is dropped,
// and so is an event code HandleEvent does not know.
void W9xSocketPostEvent(uint32_t message, int fd, uint32_t event) {
    PostItem(Item{ITEM_EVENT, message, fd, event, 0});
}
