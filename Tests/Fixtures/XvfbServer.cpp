// XvfbServer: Xvfb started with posix_spawn, its display number read from a pipe.
#include "Tests/Fixtures/XvfbServer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool XvfbServer::Start(int width, int height, std::string* error) {
    // A server that ends before naming its display (two servers picking the same free
    // display number on a busy machine) is started again; one that is merely slow is
    // waited for as long as a loaded machine may take to start it.
    for (int attempt = 0;; ++attempt) {
        bool retry = false;
        if (StartOnce(width, height, error, &retry) || !retry || attempt == 2)
            return !m_display.empty();
    }
}

bool XvfbServer::StartOnce(int width, int height, std::string* error, bool* retry) {
    Stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    // The child gets the pipe's write end as descriptor 3, which it names to Xvfb.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                          screen.c_str(), "-nolisten",  "tcp", "-noreset", nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        *error =
            std::string("cannot run Xvfb (") + strerror(spawned) + "): install the xvfb package (scripts/setup does)";
        return false;
    }
    m_pid = pid;
    std::string number;
    bool ended = false; // the server closed the pipe (it exited) before a whole line
    for (;;) {
        pollfd p = {fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 120000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            ended = true;
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        *error = ended ? "Xvfb ended before it named a display (is the xvfb package complete?)"
                       : "Xvfb named no display within two minutes";
        *retry = ended;
        Stop();
        return false;
    }
    m_display = ":" + number;
    return true;
}

void XvfbServer::Stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = 0;
    m_display.clear();
}
