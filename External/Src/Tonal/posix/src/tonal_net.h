// tonal_net: the sound engine's socket layer, shared by network files and the
// profiler.
//
// TCP over POSIX sockets, IPv4. A connect takes a dotted address as it stands
// and looks any other name up on a lookup thread of its own, one lookup at a
// time (the lookup lock), polled every 10 ms of the OS layer's clock for up
// to 5,000 ms; a lookup that has not answered by then is abandoned (52) and
// its late answer thrown away. The connect itself runs non-blocking with the
// same time-out and leaves a blocking socket behind. Sends never raise
// SIGPIPE: a peer that has gone away is a failed send (51).
//
// Result codes: 0, 22 the peer closed, 37 bad arguments, 42 no memory, 50
// connect failed, 51 socket error, 52 host lookup timed out, 53 would block.
#pragma once

#include <stdint.h>

namespace Tonal {

constexpr uint32_t TONAL_NET_TIMEOUT_MS = 5000;

// Starts the layer once (the lookup lock); netShutdown undoes it. Both may be
// called more than once.
int netInit();
int netShutdown();
bool netStarted();

int netConnect(const char* host, unsigned short port, int* socketOut);
// A non-blocking socket on every local address of `port`, backlog 3 (51).
int netListen(unsigned short port, int* socketOut);
// A waiting connection (non-blocking, like its listener), or 53 when none waits.
int netAccept(int listenSocket, int* socketOut);
// Closes unless -1.
int netClose(int socket);
// Stops every transfer on the socket, waking a thread blocked in it; the
// socket stays open until netClose.
int netAbort(int socket);
// Sends until all `length` bytes are sent; *sent counts what went (53 on a
// non-blocking socket that is full, 51 on failure).
int netSend(int socket, const void* data, unsigned int length, unsigned int* sent);
// Receives until `size` bytes have arrived; 22 when the peer closes first
// (*got holds what came), 53 when a non-blocking socket has nothing, 51.
int netReceive(int socket, void* buffer, unsigned int size, unsigned int* got);
// One receive: waits for at least one byte and takes what has arrived, up
// to `size`; 22 when the peer has closed, 53 and 51 as netReceive.
int netReceiveSome(int socket, void* buffer, unsigned int size, unsigned int* got);
// One line, byte by byte up to a line feed: carriage returns dropped, at most
// size - 1 characters kept (the rest of a longer line is read and dropped),
// always terminated. 53 is passed on; any other failure just ends the line.
int netReadLine(int socket, char* buffer, int size);
// True when a byte can be read at once (or the peer has closed).
bool netReadable(int socket);
// Waits up to `ms` milliseconds for a byte (or the peer's close); false when none came.
bool netWaitReadable(int socket, uint32_t ms);

// Test seam: a resolver in place of getaddrinfo, run on the lookup thread.
// It answers 0 with the IPv4 address (network order) or nonzero for none; it
// may block for as long as it likes (null restores the system's).
typedef int (*NetResolver)(const char* host, uint32_t* address);
void netTestSetResolver(NetResolver resolver);
// Lookups started since the process began (a dotted address starts none).
int netTestLookupCount();

} // namespace Tonal
