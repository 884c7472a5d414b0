// tonal_net: the socket layer over POSIX sockets (see tonal_net.h).
//
// A host lookup runs getaddrinfo on a detached thread of its own. The record
// it answers into is shared between that thread and the caller and freed by
// whichever of the two lets go of it last, so a caller that gives up at the
// time-out never waits for the resolver and never reads a late answer.
#include "External/Src/Tonal/posix/src/tonal_net.h"

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_os.h"

#include <atomic>
#include <mutex>
#include <new>
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tonal {

namespace {

// Opens, accepts and reads or writes IPv4 TCP sockets as plain descriptors, turning the outcome of
// each system call into a TONAL_ERR code. netConnect first passes its host through resolve, which
// yields an address in network order, then connects to it. Receiving is layered: netReceiveSome
// makes the one recv call, netReceive repeats it until the size is met, and netReadLine asks
// netReceive for single bytes. netInit creates the lock that resolve takes around a lookup, so it
// belongs before the first connect. A descriptor handed out belongs to the caller until netClose.
std::mutex s_startLock;
CriticalSection* s_lookupLock = nullptr; // under s_startLock
std::atomic<bool> s_started{false};
std::atomic<NetResolver> s_resolver{nullptr};
std::atomic<int> s_lookups{0};

// The host is written before the thread starts and so is read without the lock; the fields from
// done onwards are exchanged under it. Whichever side finds the other's flag already set, done or
// abandoned, deletes the record.
struct Lookup {
    std::mutex lock;
    char host[256];
    bool done = false;
    bool abandoned = false;
    int result = 1;
    uint32_t address = 0;
};

int systemResolve(const char* host, uint32_t* address) {
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    // Restricting the answer to AF_INET is what makes the cast of ai_addr to sockaddr_in valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return 1;
    *address = ((struct sockaddr_in*)found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return 0;
}

void* lookupBody(void* arg) {
    Lookup* lookup = (Lookup*)arg;
    NetResolver resolver = s_resolver.load();
    uint32_t address = 0;
    // The resolver may block, so it runs outside the record's lock and answers into locals; the
    // caller can go on polling done meanwhile.
    const int result = resolver ? resolver(lookup->host, &address) : systemResolve(lookup->host, &address);
    bool free = false;
    {
        std::lock_guard<std::mutex> hold(lookup->lock);
        lookup->result = result;
        lookup->address = address;
        lookup->done = true;
        free = lookup->abandoned;
    }
    // The mutex lives inside the record, so the delete has to wait until the guard above has
    // released it.
    if (free)
        delete lookup;
    return nullptr;
}

// The address of `host`: dotted as it stands, else looked up under the lookup lock.
int resolve(const char* host, uint32_t* address) {
    struct in_addr dotted;
    // inet_pton writes network order, the same form a lookup returns, so netConnect can use either
    // answer without swapping bytes.
    if (inet_pton(AF_INET, host, &dotted) == 1) {
        *address = dotted.s_addr;
        return TONAL_OK;
    }
    // The terminator needs a place too: a name of 255 characters fits the 256-byte array, one of
    // 256 is refused, which keeps the strcpy below in bounds.
    if (strlen(host) >= sizeof(Lookup::host))
        return TONAL_ERR_INVALID_PARAM;
    Lookup* lookup = new (std::nothrow) Lookup;
    if (!lookup)
        return TONAL_ERR_MEMORY;
    strcpy(lookup->host, host);

    CriticalSection* lookupLock = s_lookupLock;
    if (lookupLock)
        criticalSectionEnter(lookupLock);
    s_lookups.fetch_add(1);
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const bool started = pthread_create(&thread, &attributes, lookupBody, lookup) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        // No thread ever received the record, so the caller is its sole owner and needs no lock to
        // delete it.
        delete lookup;
        if (lookupLock)
            criticalSectionLeave(lookupLock);
        return TONAL_ERR_NET_URL;
    }
    uint32_t start = 0;
    timeMilliseconds(&start);
    // This result stands unless an address arrives, so a resolver that answers "none" and a
    // time-out both give the same code.
    int result = TONAL_ERR_NET_URL;
    for (;;) {
        bool done = false;
        {
            std::lock_guard<std::mutex> hold(lookup->lock);
            if (lookup->done) {
                done = true;
                if (lookup->result == 0) {
                    *address = lookup->address;
                    result = TONAL_OK;
                }
            }
        }
        if (done) {
            delete lookup; // the thread has let go of it
            break;
        }
        uint32_t now = 0;
        timeMilliseconds(&now);
        // The unsigned difference survives a wrap of the millisecond clock: from 0xFFFFFF00 to
        // 0x00000100 it gives 0x200, or 512 ms.
        if (now - start >= TONAL_NET_TIMEOUT_MS) {
            bool free = false;
            {
                // Setting abandoned and reading done under one hold of the lock leaves exactly one
                // side to free the record, even if the answer lands just after the last poll.
                std::lock_guard<std::mutex> hold(lookup->lock);
                lookup->abandoned = true;
                free = lookup->done; // answered in the meantime: no one else will free it
            }
            if (free)
                delete lookup;
            break;
        }
        sleep(10);
    }
    if (lookupLock)
        criticalSectionLeave(lookupLock);
    return result;
}

bool setBlocking(int socket, bool blocking) {
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    // Only O_NONBLOCK changes; the descriptor's other status flags are written back as they were
    // read.
    return fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

int netInit() {
    std::lock_guard<std::mutex> hold(s_startLock);
    if (s_started.load())
        return TONAL_OK;
    // A failed creation leaves s_started false, so a later call tries again.
    int result = criticalSectionCreate(&s_lookupLock, false);
    if (result != TONAL_OK)
        return result;
    s_started.store(true);
    return TONAL_OK;
}

int netShutdown() {
    std::lock_guard<std::mutex> hold(s_startLock);
    if (!s_started.load())
        return TONAL_OK;
    criticalSectionFree(s_lookupLock);
    s_lookupLock = nullptr;
    s_started.store(false);
    return TONAL_OK;
}

bool netStarted() {
    return s_started.load();
}

int netConnect(const char* host, unsigned short port, int* socketOut) {
    if (!host || !socketOut)
        return TONAL_ERR_INVALID_PARAM;
    *socketOut = -1;
    uint32_t address = 0;
    int result = resolve(host, &address);
    if (result != TONAL_OK)
        return result;

    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return TONAL_ERR_NET_CONNECT;
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    // A blocking connect would wait as long as the system likes; a non-blocking one returns
    // EINPROGRESS and lets poll bound the wait.
    bool connected = setBlocking(s, false);
    if (connected && ::connect(s, (struct sockaddr*)&to, sizeof(to)) != 0) {
        connected = false;
        if (errno == EINPROGRESS) {
            struct pollfd p = {s, POLLOUT, 0};
            int ready;
            do
                ready = poll(&p, 1, (int)TONAL_NET_TIMEOUT_MS);
            while (ready < 0 && errno == EINTR);
            int error = 0;
            socklen_t length = sizeof(error);
            // POLLOUT also reports a connect that failed, so SO_ERROR has to be read to tell the
            // two apart. A ready of 0 is the time-out.
            connected = ready == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    if (!connected || !setBlocking(s, true)) {
        ::close(s);
        return TONAL_ERR_NET_CONNECT;
    }
    *socketOut = s;
    return TONAL_OK;
}

int netListen(unsigned short port, int* socketOut) {
    if (!socketOut)
        return TONAL_ERR_INVALID_PARAM;
    *socketOut = -1;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return TONAL_ERR_NET_SOCKET;
    // A profiler started again soon after a close must get its port back.
    const int reuse = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    struct sockaddr_in at;
    memset(&at, 0, sizeof(at));
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!setBlocking(s, false) || ::bind(s, (struct sockaddr*)&at, sizeof(at)) != 0 || ::listen(s, 3) != 0) {
        ::close(s);
        return TONAL_ERR_NET_SOCKET;
    }
    *socketOut = s;
    return TONAL_OK;
}

int netAccept(int listenSocket, int* socketOut) {
    if (!socketOut)
        return TONAL_ERR_INVALID_PARAM;
    *socketOut = -1;
    int s;
    do
        s = ::accept4(listenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (s < 0 && errno == EINTR);
    if (s < 0)
        return wouldBlock(errno) ? TONAL_ERR_NET_WOULD_BLOCK : TONAL_ERR_NET_SOCKET;
    *socketOut = s;
    return TONAL_OK;
}

int netClose(int socket) {
    if (socket != -1)
        ::close(socket);
    return TONAL_OK;
}

int netAbort(int socket) {
    // Shutting down rather than closing keeps the descriptor number reserved, so it can't be
    // reused for another socket while a thread is still in a call on it. A blocked recv returns 0,
    // which netReceiveSome reports as TONAL_ERR_FILE_EOF.
    if (socket != -1)
        ::shutdown(socket, SHUT_RDWR);
    return TONAL_OK;
}

int netSend(int socket, const void* data, unsigned int length, unsigned int* sent) {
    if (sent)
        *sent = 0;
    if (!data && length)
        return TONAL_ERR_INVALID_PARAM;
    unsigned int done = 0;
    int result = TONAL_OK;
    while (done < length) {
        // send may take only part of the data: if 600 of 1000 bytes go, the next pass offers the
        // remaining 400 from offset 600.
        const ssize_t n = ::send(socket, (const char*)data + done, length - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result = wouldBlock(errno) ? TONAL_ERR_NET_WOULD_BLOCK : TONAL_ERR_NET_SOCKET;
            break;
        }
        done += (unsigned int)n;
    }
    if (sent)
        *sent = done;
    return result;
}

int netReceive(int socket, void* buffer, unsigned int size, unsigned int* got) {
    if (got)
        *got = 0;
    if (!buffer && size)
        return TONAL_ERR_INVALID_PARAM;
    unsigned int done = 0;
    int result = TONAL_OK;
    while (done < size && result == TONAL_OK) {
        unsigned int piece = 0;
        result = netReceiveSome(socket, (char*)buffer + done, size - done, &piece);
        // Safe to add after a failure too, because netReceiveSome zeroes piece before anything can
        // go wrong. With a size of 0 the loop never runs and the result is TONAL_OK.
        done += piece;
    }
    if (got)
        *got = done;
    return result;
}

int netReceiveSome(int socket, void* buffer, unsigned int size, unsigned int* got) {
    if (got)
        *got = 0;
    // A zero size is refused because recv would then return 0, which is read below as the peer's
    // close.
    if (!buffer || !size)
        return TONAL_ERR_INVALID_PARAM;
    ssize_t n;
    do
        n = ::recv(socket, buffer, size, 0);
    while (n < 0 && errno == EINTR);
    if (n == 0)
        return TONAL_ERR_FILE_EOF;
    if (n < 0)
        return wouldBlock(errno) ? TONAL_ERR_NET_WOULD_BLOCK : TONAL_ERR_NET_SOCKET;
    if (got)
        *got = (unsigned int)n;
    return TONAL_OK;
}

int netReadLine(int socket, char* buffer, int size) {
    if (!buffer || size < 1)
        return TONAL_ERR_INVALID_PARAM;
    int kept = 0;
    int result = TONAL_OK;
    for (;;) {
        char c = 0;
        unsigned int got = 0;
        const int r = netReceive(socket, &c, 1, &got);
        if (r == TONAL_ERR_NET_WOULD_BLOCK) {
            result = r;
            break;
        }
        // End of stream and socket errors leave result at TONAL_OK, so a caller sees an empty or
        // shortened line, not a code.
        if (r != TONAL_OK || got != 1 || c == '\n')
            break;
        if (c == '\r')
            continue;
        // One place is held back for the terminator: with size 4, "abcdef" is stored as "abc"
        // while the rest is still consumed up to the line feed.
        if (kept < size - 1)
            buffer[kept++] = c;
    }
    buffer[kept] = 0;
    return result;
}

bool netReadable(int socket) {
    struct pollfd p = {socket, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

bool netWaitReadable(int socket, uint32_t ms) {
    struct pollfd p = {socket, POLLIN, 0};
    // poll takes an int and waits without limit on a negative one; 0xFFFFFFFF would turn into -1,
    // so large values are capped at 0x7FFFFFFF.
    const int timeout = ms > 0x7FFFFFFFu ? 0x7FFFFFFF : (int)ms;
    int ready;
    do
        ready = poll(&p, 1, timeout);
    while (ready < 0 && errno == EINTR);
    // A failed poll says nothing about the socket: the receive that follows will.
    return ready != 0;
}

void netTestSetResolver(NetResolver resolver) {
    // A lookup loads the pointer once as its thread begins, so a change made here leaves a lookup
    // already past that point on its old resolver.
    s_resolver.store(resolver);
}

int netTestLookupCount() {
    return s_lookups.load();
}

} // namespace Tonal
