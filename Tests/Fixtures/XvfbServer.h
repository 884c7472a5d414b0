// XvfbServer: a private X server for the tests and benchmarks of the desktop presenter.
//
// Starts Debian's Xvfb at depth 24 on a display number the server picks itself
// (-displayfd), so runs side by side never collide and a real desktop is never
// touched; the caller sets DISPLAY for its own process only. Free of GoogleTest, so
// benchmark programs use it too.
#pragma once

#include <string>
#include <sys/types.h>

class XvfbServer {
public:
    ~XvfbServer() { Stop(); }
    // Starts the server with a screen of width x height; false with the reason in error
    // (a missing Xvfb says which package brings it).
    bool Start(int width, int height, std::string* error);
    void Stop();
    // ":N" once started.
    const std::string& Display() const { return m_display; }

private:
    // One start; *retry says whether the server ended on its own (worth another start).
    bool StartOnce(int width, int height, std::string* error, bool* retry);
    pid_t m_pid = 0;
    std::string m_display;
};
