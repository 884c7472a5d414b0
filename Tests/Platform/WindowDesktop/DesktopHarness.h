// DesktopHarness: the presenter's tests run against a private Xvfb of their own.
//
// The server starts once per test program; each test starts the presenter on it
// (DISPLAY set for this process only, SDL's X11 driver forced) and reads back from the
// X side what the desktop shows, with Xlib, while XTest sends real key and mouse
// events. A missing Xvfb fails every test with the reason: nothing is skipped.
#pragma once

#include "Platform/Window/PlatWindow.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A model window shown at the client rectangle, with a procedure that records
    // every message it gets.
    uint32_t ShowWindow(const char16_t* title, int x, int y, int width, int height);
    // The X window whose name is title (the desktop window of a model window), 0 when
    // it does not appear within a few seconds of pumping.
    Window FindXWindow(const char* title);
    // True once no X window has that name (pumping meanwhile).
    bool XWindowGone(const char* title);
    // Gives the window the X input focus (Xvfb runs no window manager) and waits until
    // the model says it is active.
    bool Focus(uint32_t window, Window xWindow);
    // Looks at the model's queue (which pumps the desktop) and dispatches, for ms
    // milliseconds or until done() holds.
    bool Pump(unsigned ms, const std::function<bool()>& done = nullptr);
    // Flushes the X requests and pumps until the desktop went quiet for quietMs.
    void Settle(unsigned quietMs = 150);
    // The messages recorded since the last Take, only those whose id is in ids.
    std::vector<PlatMsg> Take(const std::vector<uint32_t>& ids);
    // The X window's pixels as 3-byte blue, green, red rows.
    std::vector<uint8_t> ReadPixels(Window xWindow, int width, int height);
    // Runs a command line (sh -c), pumping while it runs; its output and exit code.
    int RunWhilePumping(const std::string& command, std::string* output);

    Display* m_x = nullptr;
    std::string m_display;

public:
    // What the test windows' procedure was given, in order.
    static std::vector<PlatMsg> s_seen;
};

// The presenter on the private X server for fixtures of other kinds (the game loop's):
// no pumping of its own, the caller's loop looks at the queue.
class DesktopSession {
public:
    // Starts the presenter (failures are the test's fatal failures).
    void Start();
    void Stop();
    // The X window of that name, 0 when there is none.
    Window Find(const char* title);
    void GiveFocus(Window window);
    // A mapped window of another client (Xvfb runs no window manager).
    Window MakeOtherWindow();

private:
    Display* m_x = nullptr;
};

// A test picture: bands of rows that ramp blue, green and red through all 256 values,
// over the image corpus's noise.
std::vector<uint8_t> DesktopTestPicture(unsigned width, unsigned height);
