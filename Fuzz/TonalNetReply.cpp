// Fuzz target for the network file's reading of a server's reply: the input
// is everything the server sends (status line, header lines, a chunked or
// plain body, ICY metadata blocks), delivered through a socket pair in place
// of a connection. The first byte picks the URL's ending, so every content
// kind is reached. No input may crash, leak, hang or deliver more body bytes
// than the reply holds; text tags are always terminated. A redirect's second
// connection is refused, so nothing leaves the process.
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_file_net.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Tonal;

namespace {

int s_reader = -1;

int connectOnce(const char*, unsigned short, int* socket) {
    *socket = s_reader;
    s_reader = -1;
    return *socket >= 0 ? TONAL_OK : TONAL_ERR_NET_CONNECT;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    static const char* const kUrls[] = {"http://fuzz/a.mp3", "http://fuzz/a.wav", "http://fuzz/a.ogg", "icy://unknown",
                                        "https://user:pw@fuzz:8000/live"};
    const char* url = kUrls[data[0] % 5];
    ++data;
    --size;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    s_reader = pair[0];
    const int writer = pair[1];
    std::thread serve([writer, data, size] {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = send(writer, data + done, size - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        shutdown(writer, SHUT_WR);
    });
    netFileTestSetConnect(connectOnce);

    NetFile* file = new (TONAL_Memory_Calloc(sizeof(NetFile))) NetFile;
    if (file->open(url, false, 0, nullptr) == TONAL_OK) {
        unsigned char buffer[3001];
        size_t total = 0;
        for (int round = 0;; ++round) {
            unsigned int got = 0;
            const int result = round == 2 ? file->seek(700, 1) : file->read(buffer, 1, sizeof(buffer), &got);
            total += got;
            FuzzCheck(total <= size);
            if (result != TONAL_OK)
                break;
        }
        void* list = nullptr;
        if (file->getTags(&list) == TONAL_OK && list) {
            TagRecord t;
            for (int i = 0; ((TagList*)list)->get(nullptr, i, &t) == TONAL_OK; ++i)
                FuzzCheck(t.dataType == TONAL_TAGDATATYPE_STRING && strlen((const char*)t.data) < t.dataLength);
        }
    }
    codecFreeFile(file);
    if (s_reader >= 0)
        close(s_reader);
    s_reader = -1;
    serve.join();
    close(writer);
    netFileTestSetConnect(nullptr);
    return 0;
}
