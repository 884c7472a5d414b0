// PlatShellOpen: "open" of a URL through xdg-open.
#include "Platform/Shell/PlatShellOpen.h"
#include "Platform/Shell/PlatShellLocal.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Hands a URL to the installed recorder or, through a short-lived shell, to xdg-open, once a walk
// over the PATH has found that program.
extern char** environ;

namespace {
std::atomic<PlatShellOpenRecorder> s_recorder{nullptr};
} // namespace

bool PlatShellIsOnPath(const char* name) {
    const char* path = getenv("PATH");
    if (!path || !*path)
        return false;
    std::string folders(path);
    size_t start = 0;
    // The inclusive bound lets a trailing colon yield its empty entry: "/bin:" tries "/bin/name",
    // then "./name".
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = end > start ? folders.substr(start, end - start) : std::string(".");
        candidate += '/';
        candidate += name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

void PlatShellSetOpenRecorder(PlatShellOpenRecorder recorder) {
    s_recorder.store(recorder);
}

bool PlatShellOpenUrl(const char* url) {
    if (!url || !*url)
        return false;
    // Loaded once, so that a recorder cleared by another thread cannot become null between the
    // test and the call.
    if (PlatShellOpenRecorder recorder = s_recorder.load())
        return recorder(url);
    if (!PlatShellIsOnPath("xdg-open"))
        return false;
    // The shell starts xdg-open in the background and ends at once; the URL is an
    // argument of its own, never part of the command text.
    const char* argv[] = {"/bin/sh", "-c", "xdg-open \"$1\" >/dev/null 2>&1 &", "sh", url, nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    int status = 0;
    // Reaps the shell so that no zombie stays; a wait interrupted by a signal is repeated.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    // Zero means the shell put the job in the background; a later failure of xdg-open goes unseen.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
