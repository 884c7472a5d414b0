// W9xSock: the TCP sockets behind the socket slots of the operations table.
//
// Every socket is non-blocking and watched with epoll by the socket thread
// "W9xSock", which turns readiness into read, write, connect and close events and
// calls the owner's notify procedure; notifications come only on that thread and
// never with a lock held. A send goes out at once on the calling thread as far as
// the system takes it; the rest waits, in order, in the socket's send buffer.
// Events carry the socket's message number together with its descriptor, so an
// event for a descriptor that was closed and reused is ignored. Write interest is
// armed only while a connect is pending or data waits, and a disconnected socket
// leaves the watched set, so idle and dead sockets never wake the thread.
//
// Lock order: the socket-layer lock, then a socket's own lock.
//
// Results are Winsock codes (W9xSocketErrorFromErrno); SIGPIPE is never raised.
#pragma once

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIoApi.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct sockaddr;

enum : uint32_t {
    W9X_SOCKET_CONNECT_FAILED = 0,
    W9X_SOCKET_CONNECTED = 1,
    W9X_SOCKET_DISCONNECTED = 2,
    W9X_SOCKET_DATA = 4,
    W9X_SOCKET_SEND_NOTIFY = 5,
};

// Winsock codes the sockets report.
enum : uint32_t {
    W9X_WSAEMFILE = 10024,
    W9X_WSAEWOULDBLOCK = 10035,
    W9X_WSAEADDRNOTAVAIL = 10049,
    W9X_WSAENETDOWN = 10050,
    W9X_WSAENETUNREACH = 10051,
    W9X_WSAECONNABORTED = 10053,
    W9X_WSAECONNRESET = 10054,
    W9X_WSAENOBUFS = 10055,
    W9X_WSAENOTCONN = 10057,
    W9X_WSAETIMEDOUT = 10060,
    W9X_WSAECONNREFUSED = 10061,
    W9X_WSAEHOSTUNREACH = 10065,
};

constexpr unsigned W9X_SOCKET_RECEIVE_BYTES = 2920; // two 1,460-byte segments

// Record of notifications 0 and 1.
struct W9xSocketConnectRecord {
    uintptr_t connectArg; // the caller's connect argument
    uint32_t reserved;    // 0
    uint8_t zero[24];
    ExeAddr peer;       // as the system reports it, zero when unknown
    uint32_t firstByte; // first byte of the initial data, 0 when there was none
};

// Record of notifications 4 and 5.
struct W9xSocketDataRecord {
    uintptr_t value;   // 0 for received data, the caller's value for a send notification
    uint32_t reserved; // 0
    const void* data;
    uint32_t bytes;
    uint32_t consumed; // set by the notify procedure for received data
};

// Slot 18: 0, or a Winsock code (10035 while the connect is under way; its outcome
// then arrives as notification 1 or 0). A socket the system refuses to create is
// not kept: the error comes back and no notification follows.
uint32_t W9xSocketConnect(uint32_t* socketId, const void* address, ExeIoSocketNotifyProc notifyProc,
                          uintptr_t connectArg, const void* data, uint32_t bytes, uintptr_t unused1, uintptr_t unused2,
                          uintptr_t unused3, uint32_t sendBufferBytes, uint32_t receiveBufferBytes);
// Slot 19: settles the pending connect of this socket (id 0: of every socket of this
// notify procedure) now; one not complete yet ends as notification 0.
void W9xSocketCheckConnect(ExeIoSocketNotifyProc notifyProc, uint32_t socketId);
// Slot 20: 0 when the socket is disconnected, else 1.
int W9xSocketSend(ExeIoSocket* socket, const void* data, uint32_t bytes);
// Slot 21: sends, then queues a send notification with value (data must stay valid
// until it is delivered); 0 when the socket is disconnected, else 1.
int W9xSocketSendNotify(ExeIoSocket* socket, const void* data, uint32_t bytes, uintptr_t value);
// Slot 22: shuts the connection down; with postClose the disconnected notification follows.
void W9xSocketDisconnect(ExeIoSocket* socket, bool postClose);
// Slot 23: destroys a socket that is disconnected or was never connected.
void W9xSocketDelete(ExeIoSocket* socket);
// Slot 26: TCP no-delay on when delay is 0, off otherwise.
void W9xSocketSetNoDelay(ExeIoSocket* socket, uint32_t delay);
// Ends the socket thread (run by W9xThreadShutdown).
void W9xSocketStop();
// Fills slots 18 to 23 and 26 and registers the stop with the worker threads.
void W9xSocketFillApi(ExeApi* api);

// The Winsock code of an errno value; unlisted values are logged and give 10050.
uint32_t W9xSocketErrorFromErrno(int error);

// ---- seams (tests) -----------------------------------------------------------------------
struct W9xSocketSeams {
    int (*connectCall)(int fd, const sockaddr* addr, unsigned addrBytes); // null: connect
    ssize_t (*recvCall)(int fd, void* buffer, size_t bytes, int flags);   // null: recv
    bool holdConnects; // the event source reports no pending connect until it is settled
};
// Null restores the system calls.
void W9xSocketSetSeams(const W9xSocketSeams* seams);
// Places the message counter (the next socket takes (counter & 0x3FFF) | 0x8000).
void W9xSocketSetMessageCounter(uint32_t counter);
// A socket's message number and descriptor, and an event posted as the event source would.
uint32_t W9xSocketGetMessage(ExeIoSocket* socket);
int W9xSocketGetHandle(ExeIoSocket* socket);
enum : uint32_t { W9X_EVENT_READ = 1, W9X_EVENT_WRITE = 2, W9X_EVENT_CONNECT = 16, W9X_EVENT_CLOSE = 32 };
void W9xSocketPostEvent(uint32_t message, int fd, uint32_t event);
