// ErrDump: the assertion report. This first form writes the expression and its
// place to stderr and ends the process at once, without clean-up, so that a broken
// invariant cannot run on into lost data.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

static std::atomic<ErrAssertHook> s_assertHook{nullptr};

ErrAssertHook ErrSetAssertHook(ErrAssertHook hook) {
    return s_assertHook.exchange(hook);
}

void ErrAssertFailed(const char* expression, const char* file, unsigned line) {
    ErrAssertHook hook = s_assertHook.load();
    if (hook && hook(expression, file, line))
        return;
    char text[1024];
    int len =
        snprintf(text, sizeof(text), "Assertion: %s\n%s(%u)\n", expression ? expression : "", file ? file : "", line);
    if (len > (int)sizeof(text) - 1)
        len = (int)sizeof(text) - 1;
    if (len > 0) {
        ssize_t ignored = write(2, text, (size_t)len);
        (void)ignored;
    }
    _exit(1);
}
