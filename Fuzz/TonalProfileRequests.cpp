// Fuzz target for the profiler's reading of a viewer's requests: the input is
// everything a viewer sends (up to what a socket holds), waiting on a
// non-blocking socket pair whose far end has closed. No input may crash, leak
// or hang; the subscription table keeps its 32 entries, each free or with a
// nonzero interval, and the viewer ends marked dead (its peer has gone).
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_profile.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Tonal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 60000)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    std::thread serve([&pair, data, size] {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = send(pair[1], data + done, size - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        shutdown(pair[1], SHUT_WR);
    });
    // The viewer reads only once everything has been written, so a stall is
    // never mistaken for a request in progress.
    serve.join();
    ProfileViewer viewer;
    memset(&viewer, 0, sizeof(viewer));
    viewer.m_socket = pair[0];
    for (ProfileSubscription& s : viewer.m_subscriptions)
        s = {255, 0, 0, 0};
    // Non-blocking, as an accepted viewer is.
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL, 0) | O_NONBLOCK);
    Profile::readRequests(&viewer);
    for (const ProfileSubscription& s : viewer.m_subscriptions)
        FuzzCheck(s.type == 255 || s.interval != 0);
    FuzzCheck(viewer.m_flags & 1);
    close(pair[0]);
    close(pair[1]);
    return 0;
}
