// Loopback echo through our sockets against the same echo through libuv clients:
// throughput (64 KB rounds) and latency (1-byte round trips) over 1 and 100
// connections, both against one libuv echo server on 127.0.0.1. Prints ours / libuv
// throughput ratios at the end (above 1: ours is faster).
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xSock.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#if __has_include(<uv.h>)
#include <uv.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- the echo server (libuv, its own thread) ---------------------------------------------

struct Server {
    uv_loop_t loop;
    uv_tcp_t listener;
    uv_async_t stop;
    std::thread thread;
    // Stays 0 until the listener is bound and the port chosen by the system is read back.
    uint16_t port = 0;
};

// Serves both the server and the libuv client. The buffer passes to the read callback, which has
// to free it or hand it on.
void AllocBuffer(uv_handle_t*, size_t suggested, uv_buf_t* buf) {
    buf->base = (char*)malloc(suggested);
    buf->len = suggested;
}

// Runs as the close callback, because libuv still uses a handle's memory until its close has
// finished.
void FreeHandle(uv_handle_t* handle) {
    free(handle);
}

// Here req->data is the buffer that EchoRead received; it can be freed only now that the write is
// over.
void EchoWritten(uv_write_t* req, int) {
    free(req->data);
    free(req);
}

// Sends back the very buffer that was read, without a copy. A read of 0 means nothing is available
// yet, so only the buffer is freed; a negative one is end of stream or an error and closes the
// connection.
void EchoRead(uv_stream_t* stream, ssize_t got, const uv_buf_t* buf) {
    if (got <= 0) {
        free(buf->base);
        if (got < 0)
            uv_close((uv_handle_t*)stream, FreeHandle);
        return;
    }
    uv_write_t* req = (uv_write_t*)malloc(sizeof(uv_write_t));
    req->data = buf->base;
    // Only the bytes read are sent, not the whole allocation. libuv copies the uv_buf_t itself, so
    // a local is enough, but not the memory it points to.
    uv_buf_t out = uv_buf_init(buf->base, (unsigned)got);
    uv_write(req, stream, &out, 1, EchoWritten);
}

void Accept(uv_stream_t* listener, int status) {
    if (status < 0)
        return;
    uv_tcp_t* client = (uv_tcp_t*)malloc(sizeof(uv_tcp_t));
    uv_tcp_init(listener->loop, client);
    if (uv_accept(listener, (uv_stream_t*)client) == 0) {
        // Turns off Nagle's algorithm, which could otherwise hold back small echoes and distort
        // the 1-byte latency.
        uv_tcp_nodelay(client, 1);
        uv_read_start((uv_stream_t*)client, AllocBuffer, EchoRead);
    } else {
        // The handle already belongs to the loop after uv_tcp_init, so it must be closed through
        // libuv and not simply freed.
        uv_close((uv_handle_t*)client, FreeHandle);
    }
}

// The first call starts the server and later calls return the same one. It is never deleted, since
// the detached thread goes on using its loop.
Server& EchoServer() {
    static Server* s_server = [] {
        Server* server = new Server;
        uv_loop_init(&server->loop);
        uv_tcp_init(&server->loop, &server->listener);
        sockaddr_in addr;
        // Port 0 lets the system pick a free port, which uv_tcp_getsockname reads back below.
        uv_ip4_addr("127.0.0.1", 0, &addr);
        uv_tcp_bind(&server->listener, (const sockaddr*)&addr, 0);
        uv_listen((uv_stream_t*)&server->listener, 512, Accept);
        int length = sizeof(addr);
        uv_tcp_getsockname(&server->listener, (sockaddr*)&addr, &length);
        server->port = ntohs(addr.sin_port);
        uv_async_init(&server->loop, &server->stop, [](uv_async_t* a) { uv_stop(a->loop); });
        // Listening is set up before the thread starts, because a libuv loop may not be used from
        // two threads at once. Connections made before the loop runs wait in the backlog.
        server->thread = std::thread([server] { uv_run(&server->loop, UV_RUN_DEFAULT); });
        server->thread.detach();
        return server;
    }();
    return *s_server;
}

// ---- our client ------------------------------------------------------------------------

struct OurConn {
    ExeIoSocket* socket = nullptr;
    // Atomic because OurNotify writes these two while the benchmark thread spins on them.
    std::atomic<bool> connected{false};
    std::atomic<size_t> received{0};
};

// The connect event carries the OurConn in connectArg and stores it in the socket's user word,
// where later data events find it.
uint32_t OurNotify(ExeIoSocket* socket, uint32_t code, void* record, uintptr_t* userWord) {
    if (code == W9X_SOCKET_CONNECTED) {
        OurConn* conn = (OurConn*)((W9xSocketConnectRecord*)record)->connectArg;
        *userWord = (uintptr_t)conn;
        // The socket is stored before connected turns true; the other way round, the waiting
        // thread could read a null socket.
        conn->socket = socket;
        conn->connected.store(true);
    } else if (code == W9X_SOCKET_DATA) {
        W9xSocketDataRecord* data = (W9xSocketDataRecord*)record;
        ((OurConn*)*userWord)->received.fetch_add(data->bytes);
        // Reports the whole piece as taken, since only the byte count matters here.
        data->consumed = data->bytes;
    } else if (code == W9X_SOCKET_DISCONNECTED) {
        W9xSocketDelete(socket);
    }
    return 1;
}

void Ours(benchmark::State& state) {
    const unsigned conns = (unsigned)state.range(0);
    const size_t bytes = (size_t)state.range(1);
    // Sized once and never grown, as each element's address is handed to its connection.
    std::vector<OurConn> list(conns);
    ExeAddr addr = {};
    addr.family = EXE_ADDR_FAMILY_INET;
    addr.address = htonl(INADDR_LOOPBACK);
    ExeAddrSetPort(EchoServer().port, &addr);
    for (OurConn& conn : list) {
        uint32_t id;
        ExeIoSocketConnect(&id, &addr, OurNotify, (uintptr_t)&conn, nullptr, 0, 0, 0);
    }
    for (OurConn& conn : list)
        while (!conn.connected.load())
            std::this_thread::yield();
    for (OurConn& conn : list)
        ExeIoSocketSetOption(conn.socket, 0);
    std::string payload(bytes, 'e');
    // A running total that is never reset, like received: with 64 KB rounds it is 65,536, then
    // 131,072, then 196,608.
    size_t expect = 0;
    for (auto _ : state) {
        expect += bytes;
        // Every connection is sent to before the first wait, so with 100 connections all the
        // echoes are in flight together.
        for (OurConn& conn : list)
            W9xSocketSend(conn.socket, payload.data(), (uint32_t)bytes);
        for (OurConn& conn : list)
            while (conn.received.load() < expect)
                std::this_thread::yield();
    }
    // Counts the payload one way only: 100 connections of 64 KB make 6,553,600 bytes a round. Uv
    // counts the same way, so the two rates compare directly.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes * conns);
    for (OurConn& conn : list)
        W9xSocketDisconnect(conn.socket, true);
    // A data notification would still write into list, so the function lingers before list is
    // destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// ---- the libuv client ------------------------------------------------------------------

struct UvClient {
    uv_loop_t loop;
    std::vector<uv_tcp_t*> conns;
    std::vector<size_t> received;
    // These counters need no atomics: the callbacks that change them run inside uv_run, on the
    // benchmark's own thread.
    unsigned connected = 0;
    size_t expect = 0;
    unsigned done = 0;
};

void UvRead(uv_stream_t* stream, ssize_t got, const uv_buf_t* buf) {
    UvClient* client = (UvClient*)stream->loop->data;
    // The data pointer holds the connection's index itself, not an address.
    size_t index = (size_t)stream->data;
    if (got > 0) {
        client->received[index] += (size_t)got;
        // A large echo arrives in several reads, and equality counts the connection once, at the
        // read that completes the round. The total cannot pass expect, as the server returns only
        // what it was sent.
        if (client->received[index] == client->expect)
            ++client->done;
    }
    free(buf->base);
}

void Uv(benchmark::State& state) {
    const unsigned conns = (unsigned)state.range(0);
    const size_t bytes = (size_t)state.range(1);
    UvClient client;
    uv_loop_init(&client.loop);
    client.loop.data = &client;
    client.received.assign(conns, 0);
    sockaddr_in addr;
    uv_ip4_addr("127.0.0.1", EchoServer().port, &addr);
    for (unsigned i = 0; i < conns; ++i) {
        uv_tcp_t* tcp = (uv_tcp_t*)malloc(sizeof(uv_tcp_t));
        uv_tcp_init(&client.loop, tcp);
        tcp->data = (void*)(size_t)i;
        client.conns.push_back(tcp);
        uv_connect_t* req = (uv_connect_t*)malloc(sizeof(uv_connect_t));
        uv_tcp_connect(req, tcp, (const sockaddr*)&addr, [](uv_connect_t* r, int status) {
            UvClient* c = (UvClient*)r->handle->loop->data;
            if (status == 0) {
                uv_tcp_nodelay((uv_tcp_t*)r->handle, 1);
                uv_read_start(r->handle, AllocBuffer, UvRead);
                ++c->connected;
            }
            free(r);
        });
    }
    // UV_RUN_ONCE blocks until there is something to handle, so this wait does not spin as the one
    // in Ours does.
    while (client.connected < conns)
        uv_run(&client.loop, UV_RUN_ONCE);
    std::string payload(bytes, 'e');
    for (auto _ : state) {
        client.expect += bytes;
        // Cleared before the writes; no read callback can run until uv_run below.
        client.done = 0;
        for (uv_tcp_t* tcp : client.conns) {
            // All the writes share payload, which libuv does not copy, so it has to stay unchanged
            // until they finish.
            uv_buf_t buf = uv_buf_init(payload.data(), (unsigned)bytes);
            uv_write_t* req = (uv_write_t*)malloc(sizeof(uv_write_t));
            uv_write(req, (uv_stream_t*)tcp, &buf, 1, [](uv_write_t* r, int) { free(r); });
        }
        while (client.done < conns)
            uv_run(&client.loop, UV_RUN_ONCE);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes * conns);
    for (uv_tcp_t* tcp : client.conns)
        uv_close((uv_handle_t*)tcp, FreeHandle);
    // The close callbacks, which free the handles, run only inside the loop. Without this run the
    // handles would leak and uv_loop_close would find the loop busy.
    uv_run(&client.loop, UV_RUN_DEFAULT);
    uv_loop_close(&client.loop);
}

// Gives four cases of connections and bytes: 1 and 1, 1 and 65,536, 100 and 1, 100 and 65,536.
void Cases(benchmark::internal::Benchmark* b) {
    for (int conns : {1, 100})
        for (int bytes : {1, 65536})
            b->Args({conns, bytes});
}

// Wall time is needed because the echo is done on the server's thread, which this thread's CPU
// time leaves out.
BENCHMARK(Ours)->Apply(Cases)->UseRealTime();
BENCHMARK(Uv)->Apply(Cases)->UseRealTime();

// Notes each run's time on its way to the console, so the ratios can be worked out after the last
// benchmark.
class RatioReporter : public BenchConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            m_times.See(run);
        BenchConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() {
        printf("\nLoopback echo throughput ratio, ours / libuv, median (above 1: ours is faster)\n");
        for (const std::string& name : m_times.Names()) {
            if (name.rfind("Ours/", 0) != 0)
                continue;
            // Pairs the names by what follows the five characters of "Ours/":
            // "Ours/100/1/real_time" is set against "Uv/100/1/real_time".
            const double ratio = m_times.Ratio(name, "Uv/" + name.substr(5));
            if (ratio > 0) {
                printf("  %-28s %.2f\n", name.substr(5).c_str(), ratio);
                BenchSummaryLine("echo " + name.substr(5), "libuv", ratio);
            }
        }
    }

private:
    BenchMedianTimes m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Must come before the benchmarks, as Ours connects through this layer.
    ExeIoInitialize();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    return BenchExitCode();
}

#else // libuv missing: scripts/setup installs libuv1-dev

// Keeps the program building without libuv; it then runs nothing and reports success.
int main() {
    return 0;
}

#endif
