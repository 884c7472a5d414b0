// The whole program on a desktop: Qv.exe runs as a child process against the peer
// program, with DISPLAY naming a private Xvfb of this test program's own, and the tests
// read what it did from its log, its exit code and the X server (Xlib, as a window
// manager or a screenshot tool sees the windows).
//
// - Ten starts of the same sandbox give one outcome: the desktop is up before the
//   first window, and the game window, the device's back buffer and the executor that
//   draws are the same every time.
// - With a window manager (openbox) on the server: the framed window kind has the
//   desktop's frame and a sizing frame bounded by the adapter's modes, and a size the
//   player drags follows into the back buffer; the borderless kinds and full screen
//   have no frame; the window manager's close message ends the game with exit code 0.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Fixtures/XvfbServer.h"
#include "Tests/Game/Main/PeerRecord.h"
#include "Tests/Game/Main/SandboxArchive.h"
#include "Tests/Support/GoldenFile.h"
#include "Tests/Support/TestSupport.h"
#include "Tools/ContentPackSound.h"

#include <gtest/gtest.h>
#include <png.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Bounds only a hung child, so a fault fails the test instead of stalling the suite.
constexpr int kHangGuardMs = 120000;

std::string BesideTests(const char* name) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return name;
    self[n] = 0;
    const std::string path(self);
    return path.substr(0, path.rfind('/') + 1) + name;
}

bool WaitFor(const std::function<bool()>& done, int withinMs = kHangGuardMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

std::string ReadText(const std::string& path) {
    std::string text;
    TestReadFile(path, &text);
    return text;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopies = env;
    std::vector<char*> envp;
    for (std::string& e : envCopies)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, copies[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code, -1 when it did not end normally within the time.
int WaitExit(pid_t pid, int withinMs = kHangGuardMs) {
    int code = -1;
    WaitFor(
        [&] {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != pid)
                return false;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (WIFSIGNALED(status))
                fprintf(stderr, "child %d ended by signal %d\n", (int)pid, WTERMSIG(status));
            return true;
        },
        withinMs);
    return code;
}

// The environment of a child: this process's, without QV_ variables, with the display.
std::vector<std::string> ChildEnv(const std::string& display, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("QV_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("QV_CRASH_DIALOG_SCRIPT=");
    for (const std::string& e : extra)
        env.push_back(e);
    return env;
}

// The peer program serving a sandbox on a free port of its own (file servers, with auth
// the authentication and game servers too, and the sandbox's hosts table). Its start
// (the sample content set made under the sanitizers) costs more than a client's, so
// the runs of one sandbox share one.
class PeerRun {
public:
    PeerRun(const std::string& root, const std::string& display, bool auth = false,
            const std::vector<std::string>& extraEnv = {}) {
        mkdir(root.c_str(), 0755);
        mkdir((root + "/Network").c_str(), 0755);
        const std::string peerOut = root + "/../peer.out";
        m_peer = Spawn({BesideTests("QvPeer"), "0", root + "/../peer.txt", root}, ChildEnv(display, extraEnv), peerOut);
        const bool listening =
            m_peer > 0 && WaitFor([&] { return ReadText(peerOut).find("record in") != std::string::npos; });
        EXPECT_TRUE(listening) << ReadText(peerOut);
        // The peer's own hosts table names its authentication server too; without auth
        // the client finds none and stays on the login screen, served only its files.
        if (!auth) {
            std::string hosts = "#exclusive\n";
            for (int k = 1; k <= 3; ++k)
                hosts += "127.0.0." + std::to_string(1 + k) + " File" + std::to_string(k) + ".tolhaven.example\n";
            TestWriteFile(root + "/Network/hosts", hosts);
        }
    }
    ~PeerRun() {
        if (m_peer > 0) {
            kill(m_peer, SIGINT);
            waitpid(m_peer, nullptr, 0);
        }
    }
    PeerRun(const PeerRun&) = delete;
    PeerRun& operator=(const PeerRun&) = delete;

private:
    pid_t m_peer = -1;
};

// One run of the client with its log on, served by the peer given or by one of its own.
class ClientRun {
public:
    ClientRun(const std::string& root, const std::string& display, const std::vector<std::string>& extraEnv = {},
              bool auth = false, const PeerRun* peer = nullptr, const std::vector<std::string>& args = {})
        : m_root(root) {
        if (!peer) {
            m_ownPeer = std::make_unique<PeerRun>(root, display, auth);
            peer = m_ownPeer.get();
        }
        std::vector<std::string> env = {"QV_ROOT=" + root};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<std::string> command = {BesideTests("Qv.exe"), "-log"};
        command.insert(command.end(), args.begin(), args.end());
        m_client = Spawn(command, ChildEnv(display, env), root + "/../client.out");
        EXPECT_GT(m_client, 0);
    }
    ~ClientRun() {
        if (m_client > 0 && !m_ended) {
            kill(m_client, SIGKILL);
            waitpid(m_client, nullptr, 0);
        }
    }
    std::string Log() const { return ReadText(m_root + "/Qv.log"); }
    // What the peer recorded of the client's messages.
    std::string Record() const { return ReadText(m_root + "/../peer.txt"); }
    std::string Output() const { return ReadText(m_root + "/../client.out"); }
    // Waits until the log holds the text; false when it never came.
    bool WaitForLog(const std::string& text, int withinMs = kHangGuardMs) const {
        return WaitFor([&] { return Log().find(text) != std::string::npos; }, withinMs);
    }
    void Signal(int sig) { kill(m_client, sig); }
    int Wait(int withinMs = kHangGuardMs) {
        const int code = WaitExit(m_client, withinMs);
        m_ended = code != -1;
        return code;
    }

private:
    std::string m_root;
    std::unique_ptr<PeerRun> m_ownPeer;
    pid_t m_client = -1;
    bool m_ended = false;
};

// The lines of the log that start with one of the prefixes, in order.
std::vector<std::string> LinesStarting(const std::string& log, const std::vector<std::string>& prefixes) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (const std::string& p : prefixes)
            if (line.rfind(p, 0) == 0) {
                lines.push_back(line);
                break;
            }
        at = end + 1;
    }
    return lines;
}

// ---- the X side --------------------------------------------------------------------------

// Every X window of that name under a window, the windows a window manager made included.
void FindByName(Display* x, Window under, const char* name, std::vector<Window>* found) {
    char* text = nullptr;
    if (XFetchName(x, under, &text) && text) {
        if (strcmp(text, name) == 0)
            found->push_back(under);
        XFree(text);
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, under, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i)
        FindByName(x, children[i], name, found);
    if (children)
        XFree(children);
}

// The mapped X window of that name and width (the game window; the update dialog has
// the same title), 0 when there is none.
Window FindShown(Display* x, const char* name, int width) {
    XSync(x, False);
    std::vector<Window> found;
    FindByName(x, DefaultRootWindow(x), name, &found);
    for (Window w : found) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable && a.width == width)
            return w;
    }
    return 0;
}

// The window manager's frame around a client: _NET_FRAME_EXTENTS (left, right, top,
// bottom), all 0 when the window manager has set none.
std::vector<long> FrameExtents(Display* x, Window w) {
    std::vector<long> extents(4, 0);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, w, XInternAtom(x, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 4)
        for (int i = 0; i < 4; ++i)
            extents[i] = ((long*)data)[i];
    if (data)
        XFree(data);
    return extents;
}

// The close a window manager sends when its close button is clicked.
void SendClose(Display* x, Window w) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(x, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, w, False, NoEventMask, &e);
    XFlush(x);
}

class MainDesktopProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = new XvfbServer();
        std::string error;
        if (!s_server->Start(1280, 1024, &error)) {
            s_error = error;
            return;
        }
        // Where the new server has its pointer: each test starts with it there.
        if (Display* x = XOpenDisplay(s_server->Display().c_str())) {
            Window root = 0, child = 0;
            int windowX = 0, windowY = 0;
            unsigned mask = 0;
            XQueryPointer(x, DefaultRootWindow(x), &root, &child, &s_pointerX, &s_pointerY, &windowX, &windowY, &mask);
            XCloseDisplay(x);
        }
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_error.empty()) << s_error;
        m_x = XOpenDisplay(s_server->Display().c_str());
        ASSERT_NE(m_x, nullptr);
        // A window that went meanwhile (the update dialog) fails a request; it must not
        // end the test program, whose children would outlive it.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        // An earlier test's click leaves the pointer where it clicked, over whatever this
        // test's window shows there (the login screen's picture differed under it).
        XTestFakeMotionEvent(m_x, -1, s_pointerX, s_pointerY, CurrentTime);
        XSync(m_x, False);
    }
    void TearDown() override {
        if (m_wm > 0) {
            kill(m_wm, SIGTERM);
            waitpid(m_wm, nullptr, 0);
        }
        if (m_x)
            XCloseDisplay(m_x);
    }
    // A window manager on the server for this test (openbox; scripts/setup installs it).
    void StartWindowManager() {
        const std::string out = TestTempDir() + "/openbox.out";
        m_wm = Spawn({"openbox", "--sm-disable"}, ChildEnv(s_server->Display()), out);
        ASSERT_GT(m_wm, 0) << "cannot run openbox: install the openbox package (scripts/setup does)";
        const Atom check = XInternAtom(m_x, "_NET_SUPPORTING_WM_CHECK", False);
        const bool up = WaitFor(
            [&] {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                const bool set = XGetWindowProperty(m_x, DefaultRootWindow(m_x), check, 0, 1, False, XA_WINDOW, &type,
                                                    &format, &count, &after, &data) == Success &&
                                 count == 1;
                if (data)
                    XFree(data);
                return set;
            },
            20000);
        ASSERT_TRUE(up) << "openbox did not take the screen: " << ReadText(out);
    }
    std::string DisplayName() const { return s_server->Display(); }
    // A sandbox of its own for each run of a test.
    std::string Sandbox(const std::string& name) {
        const std::string base = TestTempDir() + "/" + name;
        mkdir(base.c_str(), 0755);
        return base + "/sandbox";
    }
    // The peer makes the sandbox's archive; the preferences are then stored in it, as a
    // player's earlier run leaves them.
    void Prepare(const std::string& root, const std::vector<std::pair<const char16_t*, unsigned>>& prefs) {
        ASSERT_TRUE(SandboxStorePrefs(root, prefs));
    }

    static XvfbServer* s_server;
    static std::string s_error;
    static int s_pointerX, s_pointerY;
    Display* m_x = nullptr;
    pid_t m_wm = -1;
};

XvfbServer* MainDesktopProcess::s_server;
std::string MainDesktopProcess::s_error;
int MainDesktopProcess::s_pointerX, MainDesktopProcess::s_pointerY;

// ---- one start-up order ------------------------------------------------------------------

TEST_F(MainDesktopProcess, TenStartsGiveOneWindowOneBackBufferAndOneExecutor) {
    const std::string root = Sandbox("ten");
    const PeerRun peer(root, DisplayName());
    std::vector<std::string> first;
    for (int run = 0; run < 10; ++run) {
        ClientRun client(root, DisplayName(), {}, false, &peer);
        ASSERT_TRUE(client.WaitForLog("Dx9: game window")) << client.Log() << client.Output();
        ASSERT_TRUE(client.WaitForLog("Ui: graphics device")) << client.Log();
        ASSERT_TRUE(WaitFor([&] { return client.Output().find("Running; Ctrl+C quits.") != std::string::npos; }))
            << client.Output();
        client.Signal(SIGINT);
        ASSERT_EQ(client.Wait(), 0) << client.Output();
        const std::string log = client.Log();
        // The desktop is known before the program's first window or device: its line
        // comes before every other window's and the device's.
        std::vector<std::string> outcome =
            LinesStarting(log, {"Debug: Window: the windows", "Debug: Window: desktop window \"Veldrun\"",
                                "Debug: Dx9: game window", "Debug: Ui: graphics device"});
        // The update dialog (a framed window of a fixed size) shows or not as fast as the
        // update goes; the outcome is the game window's.
        std::erase_if(outcome, [](const std::string& line) { return line.ends_with("framed, fixed size"); });
        // The game window is made again as an OpenGL window at its first OpenGL frame,
        // which comes before or after the stop: the same line twice says nothing new.
        for (size_t i = outcome.size(); i-- > 1;)
            if (std::find(outcome.begin(), outcome.begin() + (long)i, outcome[i]) != outcome.begin() + (long)i)
                outcome.erase(outcome.begin() + (long)i);
        ASSERT_FALSE(outcome.empty());
        EXPECT_EQ(outcome.front(), "Debug: Window: the windows are shown on the desktop") << log;
        const size_t desktop = log.find("Window: the windows are shown on the desktop");
        const size_t context = log.find("Main: main context");
        ASSERT_NE(context, std::string::npos) << log;
        EXPECT_LT(desktop, context) << "the desktop came after the main context had started\n" << log;
        if (run == 0) {
            first = outcome;
            // The game window on the desktop is the one the device draws: its back buffer
            // has the window's client size, and the OpenGL executor draws it.
            bool drawnByOpenGl = false;
            for (const std::string& line : outcome)
                drawnByOpenGl = drawnByOpenGl || line.find("drawn by opengl") != std::string::npos;
            EXPECT_TRUE(drawnByOpenGl) << log;
        } else {
            EXPECT_EQ(outcome, first) << "start " << run + 1 << " differs from the first";
        }
    }
}

// ---- the game window's kinds with a window manager --------------------------------------------

TEST_F(MainDesktopProcess, TheFramedWindowHasTheDesktopsFrameSizesWithinTheModesAndClosesTheGame) {
    StartWindowManager();
    ASSERT_FALSE(HasFatalFailure());
    const std::string root = Sandbox("framed");
    const PeerRun peer(root, DisplayName());
    Prepare(root, {{u"Windowed", 1}, {u"ScreenBorderless", 0}, {u"WindowSizeX", 800}, {u"WindowSizeY", 600}});
    ASSERT_FALSE(HasFatalFailure());
    ClientRun client(root, DisplayName(), {}, false, &peer);
    ASSERT_TRUE(client.WaitForLog("Dx9: game window framed window, client 800x600, back buffer 800x600"))
        << client.Log();
    Window w = 0;
    ASSERT_TRUE(WaitFor([&] { return (w = FindShown(m_x, "Veldrun", 800)) != 0; }, 20000));
    // The window manager framed it: a title bar above, borders around.
    ASSERT_TRUE(WaitFor([&] { return FrameExtents(m_x, w)[2] > 0; }, 10000)) << "no title bar";
    // The player may size it between the adapter's smallest and largest modes.
    XSizeHints hints = {};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(m_x, w, &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    ASSERT_TRUE(hints.flags & PMaxSize);
    EXPECT_EQ(hints.min_width, 640);
    EXPECT_EQ(hints.min_height, 480);
    EXPECT_EQ(hints.max_width, 1920);
    EXPECT_EQ(hints.max_height, 1080);

    // A size the player drags reaches the device: the back buffer follows.
    XResizeWindow(m_x, w, 1024, 700);
    XFlush(m_x);
    EXPECT_TRUE(client.WaitForLog("Dx9: game window framed window, client 1024x700, back buffer 1024x700", 20000))
        << client.Log();

    // The close button's message ends the game as a close does: exit code 0, the
    // shutdown in order.
    SendClose(m_x, w);
    EXPECT_EQ(client.Wait(30000), 0) << client.Output();
    const std::string log = client.Log();
    const size_t end = log.find("Main: context end");
    EXPECT_NE(end, std::string::npos) << log;
    EXPECT_NE(log.find("Main: shutdown", end == std::string::npos ? 0 : end), std::string::npos) << log;
}

// A new player's first start on a desktop: the game window is an ordinary framed
// window at the stored window size, and its close button ends the game.
TEST_F(MainDesktopProcess, AFirstStartOpensAFramedWindowThatItsCloseButtonEnds) {
    StartWindowManager();
    ASSERT_FALSE(HasFatalFailure());
    ClientRun client(Sandbox("first"), DisplayName());
    ASSERT_TRUE(client.WaitForLog("Dx9: game window framed window, client 1024x768")) << client.Log();
    Window w = 0;
    ASSERT_TRUE(WaitFor([&] { return (w = FindShown(m_x, "Veldrun", 1024)) != 0; }, 20000));
    ASSERT_TRUE(WaitFor([&] { return FrameExtents(m_x, w)[2] > 0; }, 10000)) << "no title bar";
    // The window is made again as an OpenGL window at its first OpenGL frame; it keeps
    // the place it was first given, title bar and all.
    const std::string made = "Window: desktop window \"Veldrun\", client 1024x768 at (";
    ASSERT_TRUE(WaitFor([&] {
        const std::string log = client.Log();
        const size_t first = log.find(made);
        return first != std::string::npos && log.find(made, first + 1) != std::string::npos;
    })) << client.Log();
    int placeX = -1, placeY = -1;
    {
        const std::string log = client.Log();
        ASSERT_EQ(sscanf(log.c_str() + log.find(made) + made.size(), "%d, %d", &placeX, &placeY), 2);
    }
    // The window manager may push the new window down by its title bar; the client
    // moves it back, which on a loaded machine takes a while: wait for the place.
    int atX = -1, atY = -1;
    WaitFor(
        [&] {
            Window child = 0;
            if ((w = FindShown(m_x, "Veldrun", 1024)) == 0)
                return false;
            XTranslateCoordinates(m_x, w, DefaultRootWindow(m_x), 0, 0, &atX, &atY, &child);
            return atX == placeX && atY == placeY;
        },
        20000);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(atX, placeX);
    EXPECT_EQ(atY, placeY);
    SendClose(m_x, w);
    EXPECT_EQ(client.Wait(30000), 0) << client.Output();
}

TEST_F(MainDesktopProcess, BorderlessKindsAndFullScreenHaveNoFrame) {
    StartWindowManager();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* name;
        std::vector<std::pair<const char16_t*, unsigned>> prefs;
        const char* kind;
        int width;
    };
    const Case cases[] = {
        {"work", {{u"Windowed", 1}, {u"ScreenBorderless", 1}}, "borderless over the work area", 1280},
        {"screen", {{u"Windowed", 1}, {u"ScreenBorderless", 2}}, "borderless over the screen", 1280},
        {"full",
         {{u"Windowed", 0}, {u"ScreenSizeX", 1024}, {u"ScreenSizeY", 768}, {u"LastDevice", 0}},
         "full screen",
         1024},
    };
    // One sandbox and its peer for the three kinds, each run's preferences stored before it.
    const std::string root = Sandbox("kinds");
    const PeerRun peer(root, DisplayName());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(root, c.prefs);
        ASSERT_FALSE(HasFatalFailure());
        ClientRun client(root, DisplayName(), {}, false, &peer);
        ASSERT_TRUE(client.WaitForLog(std::string("Dx9: game window ") + c.kind)) << client.Log();
        Window w = 0;
        ASSERT_TRUE(WaitFor([&] { return (w = FindShown(m_x, "Veldrun", c.width)) != 0; }, 20000));
        // Give the window manager its time to frame it, were it to.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(FrameExtents(m_x, w), std::vector<long>(4, 0));
        client.Signal(SIGINT);
        EXPECT_EQ(client.Wait(), 0);
    }
}

// ---- the pre-game screens as a player meets them --------------------------------------------

// The account the peer program prints at its start.
const char kAccount[] = "demo@tolhaven.example";

// Presses and lets go of the key that types the symbol, with Shift held when the
// keyboard puts the symbol on its shifted level (the @ of an address).
void PressKey(Display* x, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(x, sym);
    const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
    const bool shifted = XkbKeycodeToKeysym(x, code, 0, 0) != sym;
    if (shifted)
        XTestFakeKeyEvent(x, shift, True, CurrentTime);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(x, shift, False, CurrentTime);
    XSync(x, False);
    // One key at a time reaches the game's loop as a person's typing does.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

void Type(Display* x, const std::string& text) {
    for (char c : text)
        PressKey(x, (KeySym)(unsigned char)c); // printable ASCII keysyms are the characters
}

void Click(Display* x, int atX, int atY) {
    XTestFakeMotionEvent(x, -1, atX, atY, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
}

// The numbers of the frames the client presented into the folder, in order.
std::vector<unsigned> FrameNumbers(const std::string& folder) {
    std::vector<unsigned> numbers;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            unsigned n = 0;
            if (sscanf(e->d_name, "frame%06u.png", &n) == 1)
                numbers.push_back(n);
        }
        closedir(dir);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string FramePath(const std::string& folder, unsigned n) {
    char name[32];
    snprintf(name, sizeof(name), "/frame%06u.png", n);
    return folder + name;
}

// The game window of a first start (a desktop's first start opens the framed window at
// its first size), given the keyboard (Xvfb runs no window manager), once the screen is
// whole: the authentication server has greeted the client (the filter list's CRC is its
// last word before the message of the day comes). 0, with the failure, when not.
Window LoginScreenWithKeyboard(Display* x, const ClientRun& client) {
    Window w = 0;
    if (!WaitFor([&] { return (w = FindShown(x, "Veldrun", 1024)) != 0; }, 20000)) {
        ADD_FAILURE() << "no game window\n" << client.Log();
        return 0;
    }
    XSetInputFocus(x, w, RevertToParent, CurrentTime);
    XSync(x, False);
    if (!WaitFor([&] { return client.Record().find("auth 35 ") != std::string::npos; })) {
        ADD_FAILURE() << "the authentication server did not greet the client\n" << client.Record() << client.Log();
        return 0;
    }
    return w;
}

// The picture of a screen that holds still, presented after frame `after`: the last four
// finished frames (the newest may still be written) are one picture. The test entry holds
// every clock a screen at rest shows (the pre-game camera, the world's own, the caret's
// blink), so such a screen draws the same picture frame after frame, however fast or slow
// the frames come; a screen still on its way shows a new one in nearly every frame. The
// wait is bounded by the frames, not the clock: on a loaded machine a screen's way in took
// ten frames of ten seconds each, past any fixed time. Empty when the screen did not come
// to rest within a hundred frames and the hang guard's time, or the client presented none
// for the hang guard's time.
std::string StillPicture(const std::string& folder, unsigned after) {
    constexpr size_t kLooked = 4;
    constexpr unsigned kMostFrames = 100;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    unsigned newest = after;
    for (;;) {
        const bool moved = WaitFor([&] {
            std::vector<unsigned> numbers = FrameNumbers(folder);
            std::erase_if(numbers, [&](unsigned n) { return n <= after; });
            if (!numbers.empty() && numbers.back() > newest) {
                newest = numbers.back();
                return true;
            }
            return false;
        });
        std::vector<unsigned> numbers = FrameNumbers(folder);
        std::erase_if(numbers, [&](unsigned n) { return n <= after; });
        if (numbers.size() >= kLooked + 1) {
            numbers.pop_back();
            const std::string picture = ReadText(FramePath(folder, numbers.back()));
            bool same = !picture.empty();
            for (size_t k = numbers.size() - kLooked; same && k + 1 < numbers.size(); ++k)
                same = ReadText(FramePath(folder, numbers[k])) == picture;
            if (same)
                return picture;
        }
        if (!moved || (numbers.size() > kMostFrames && std::chrono::steady_clock::now() > guard))
            return {};
    }
}

// The newest presented frame's number, 0 before the first.
unsigned NewestFrame(const std::string& folder) {
    const std::vector<unsigned> numbers = FrameNumbers(folder);
    return numbers.empty() ? 0 : numbers.back();
}

// A PNG's pixels as blue, green, red bytes with its size; empty when it cannot be read.
std::vector<uint8_t> PngPixels(const std::string& bytes, unsigned* width, unsigned* height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> pixels;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return pixels;
    image.format = PNG_FORMAT_BGR;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        pixels.clear();
    *width = image.width;
    *height = image.height;
    return pixels;
}

// The first presented frame after frame `after` whose pixels are the golden PNG's (a
// screen that goes on to another one never holds still); empty when none is.
std::string PictureLike(const std::string& relative, const std::string& folder, unsigned after);

// A still screen's picture holds the golden PNG's pixels (the presented frames are
// written with a quick compression, the goldens with the best); QV_UPDATE_GOLDEN=1
// writes it.
void ExpectGoldenPicture(const std::string& relative, const std::string& picture) {
    ASSERT_FALSE(picture.empty()) << relative << ": the screen did not hold still";
    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "QV_SOURCE_DIR names the source tree";
    const std::string path = std::string(source) + "/" + relative;
    unsigned width = 0, height = 0;
    const std::vector<uint8_t> shown = PngPixels(picture, &width, &height);
    ASSERT_FALSE(shown.empty()) << "a presented frame that cannot be read";
    const char* update = getenv("QV_UPDATE_GOLDEN");
    if (update && *update == '1') {
        ASSERT_TRUE(PlatWindowWritePng(path.c_str(), shown.data(), width, height)) << path;
    }
    std::string golden;
    ASSERT_TRUE(TestReadFile(path, &golden)) << "no golden picture " << path;
    unsigned goldenWidth = 0, goldenHeight = 0;
    const std::vector<uint8_t> expected = PngPixels(golden, &goldenWidth, &goldenHeight);
    if (goldenWidth == width && goldenHeight == height && expected == shown)
        return;
    const std::string actual = TestTempDir() + "/" + relative.substr(relative.rfind('/') + 1);
    TestWriteFile(actual, picture);
    ADD_FAILURE() << "the screen differs from " << path << " (see " << actual << ")";
}

std::string PictureLike(const std::string& relative, const std::string& folder, unsigned after) {
    const char* source = getenv("QV_SOURCE_DIR");
    std::string golden;
    if (!source || !TestReadFile(std::string(source) + "/" + relative, &golden))
        return {};
    unsigned goldenWidth = 0, goldenHeight = 0;
    const std::vector<uint8_t> expected = PngPixels(golden, &goldenWidth, &goldenHeight);
    for (unsigned n : FrameNumbers(folder)) {
        if (n <= after)
            continue;
        const std::string picture = ReadText(FramePath(folder, n));
        unsigned width = 0, height = 0;
        if (PngPixels(picture, &width, &height) == expected)
            return picture;
    }
    return {};
}

// ---- what the speakers play -------------------------------------------------------------

// The settings that make OpenAL Soft write what it plays to `wav` (16-bit stereo at
// 44,100 Hz, without the dither it adds to 16-bit output, so that silence is zeros),
// in a file for ALSOFT_CONF.
std::string WaveWriterSettings(const std::string& wav) {
    return "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\nsample-type = int16\ndither = false\n"
           "[wave]\nfile = " +
           wav + "\n";
}

constexpr size_t kHeardRate = 44100;

// The stereo samples OpenAL Soft's wave-file back end has written so far (it writes as
// it plays; the header's sizes come at the end, so the data runs to the file's end).
std::vector<int16_t> HeardSoFar(const std::string& wav) {
    const std::string bytes = ReadText(wav);
    const size_t data = bytes.size() > 12 ? bytes.find("data", 12) : std::string::npos;
    std::vector<int16_t> samples;
    if (data == std::string::npos)
        return samples;
    samples.resize((bytes.size() - (data + 8)) / 4 * 2);
    memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
    return samples;
}

// The first and last frame of [from, to) whose first channel reaches `level`; false
// when none does.
bool LoudSpan(const std::vector<int16_t>& samples, unsigned channels, size_t from, int level, size_t* first,
              size_t* last, size_t to = SIZE_MAX) {
    bool found = false;
    for (size_t i = from; i < to && i * channels < samples.size(); ++i)
        if (std::abs((int)samples[i * channels]) >= level) {
            if (!found)
                *first = i;
            found = true;
            *last = i;
        }
    return found;
}

int Peak(const std::vector<int16_t>& samples, unsigned channels, size_t from, size_t to = SIZE_MAX) {
    int peak = 0;
    for (size_t i = from; i < to && i * channels < samples.size(); ++i)
        peak = std::max(peak, std::abs((int)samples[i * channels]));
    return peak;
}

// A loud sample: a click has many, and silence none.
constexpr int kLoud = 2000;

// The frames written so far once the last second of them was quiet (what the screens
// before played has ended, so what comes later stands alone); 0 until then.
size_t AfterAQuietSecond(const std::string& wav) {
    const std::vector<int16_t> heard = HeardSoFar(wav);
    const size_t frames = heard.size() / 2;
    size_t first = 0, last = 0;
    if (frames < kHeardRate || LoudSpan(heard, 2, frames - kHeardRate, kLoud, &first, &last))
        return 0;
    return frames;
}

// The whole pre-game way as `make run` gives it to a newcomer: the peer program and the
// client on a desktop, the start-up update fetching the sample content into the
// archive, the login typed on the keyboard with the account the peer prints, the
// character select with its two characters and the creation screen behind the Create
// button, each compared with its golden picture (drawn by the reference rasteriser,
// with the pre-game camera held still). The Create button's click is heard: OpenAL
// Soft's wave-file back end stands in for the speakers, and the click comes out of it
// once, as long and as loud as the content set's click. A second start finds the
// content in the archive and downloads none of it. A wrong password typed first shows
// the server's refusal in the error box. The second start's Play shows the loading
// screen of the character's map, and then the game view in the sample map.
TEST_F(MainDesktopProcess, TheAccountLogsInByKeyboardAndTheScreensMatchTheirPictures) {
    const std::string root = Sandbox("pregame");
    const std::string frames = TestTempDir() + "/pregame/frames";
    mkdir(frames.c_str(), 0755);
    const std::string wav = TestTempDir() + "/pregame/heard.wav", conf = TestTempDir() + "/pregame/alsoft.conf";
    ASSERT_TRUE(TestWriteFile(conf, WaveWriterSettings(wav)));
    const std::vector<std::string> env = {"QV_D3D9_EXECUTOR=reference", "QV_PRESENT_DIR=" + frames,
                                          "QV_TEST_STILL_SCENE=1", "ALSOFT_CONF=" + conf};
    std::vector<int16_t> heard;
    size_t beforeClick = 0;
    std::string soundCost;
    {
        // The login screen's music and ambience turned down, as a player may, so that the
        // click need not wait for them to play out; the first start still finds none of
        // the content.
        const PeerRun peer(root, DisplayName(), true);
        Prepare(root, {{u"VolMusic", 0}, {u"VolEffect", 0}});
        ASSERT_FALSE(HasFatalFailure());
        ClientRun client(root, DisplayName(), env, true, &peer);
        ASSERT_TRUE(client.WaitForLog("Main: test entry: the pre-game scene's camera holds still")) << client.Log();
        EXPECT_NE(client.Log().find("Download: the start-up update's window is up"), std::string::npos)
            << "the first start shows the update";
        const Window w = LoginScreenWithKeyboard(m_x, client);
        ASSERT_TRUE(w);
        ExpectGoldenPicture("Tests/Game/Main/Golden/LoginScreen.png", StillPicture(frames, NewestFrame(frames)));

        // A wrong password first: the server refuses it and the error box says why.
        Type(m_x, kAccount);
        PressKey(m_x, XK_Tab);
        Type(m_x, "wrong");
        PressKey(m_x, XK_Return);
        ASSERT_TRUE(client.WaitForLog("OnAccountLogin err=32")) << client.Log();
        ExpectGoldenPicture("Tests/Game/Main/Golden/LoginRefused.png", StillPicture(frames, NewestFrame(frames)));
        // Enter closes the box; the dialog has cleared the password and waits in its field.
        PressKey(m_x, XK_Return);
        StillPicture(frames, NewestFrame(frames));
        Type(m_x, "demo");
        PressKey(m_x, XK_Return);
        ASSERT_TRUE(client.WaitForLog("UiCharSelect: 2 characters listed: Aldric Vane, Mira Tolhaven"))
            << client.Log() << client.Record();
        ExpectGoldenPicture("Tests/Game/Main/Golden/CharacterSelect.png", StillPicture(frames, NewestFrame(frames)));
        EXPECT_NE(client.Log().find("Audio: the sound plays through OpenAL Soft on \"Wave File Writer\""),
                  std::string::npos)
            << client.Log();
        // The click must stand alone: the keys' clicks before it have ended.
        ASSERT_TRUE(WaitFor([&] { return (beforeClick = AfterAQuietSecond(wav)) != 0; }))
            << "the screens' sounds before the click ended\n"
            << client.Log();

        // The Create button under the characters (the sample form's "CharCreate"), at its
        // place in the window wherever the window lies on the screen. Opening the creation
        // screen stops no sound, so its click plays out.
        int atX = 0, atY = 0;
        Window child = 0;
        XTranslateCoordinates(m_x, w, DefaultRootWindow(m_x), 0, 0, &atX, &atY, &child);
        Click(m_x, atX + 640, atY + 706);
        ExpectGoldenPicture("Tests/Game/Main/Golden/CharacterCreation.png", StillPicture(frames, NewestFrame(frames)));
        // The client ends once the file holds the click and the quarter second after
        // it: the file runs behind the press by as long as the library's mixer is held
        // back, and what is still queued when the output closes is cut short. Past the
        // bound the checks below say what was heard and what the run lost.
        WaitFor([&] {
            const std::vector<int16_t> soFar = HeardSoFar(wav);
            size_t first = 0, last = 0;
            return LoudSpan(soFar, 2, beforeClick, kLoud, &first, &last) && soFar.size() / 2 >= first + kHeardRate / 4;
        });
        client.Signal(SIGINT);
        EXPECT_EQ(client.Wait(), 0) << client.Output();
        // What was heard is read once the client has ended: its output has played out what
        // it had queued and the file is whole. The run's last line on its sound says what,
        // if anything, it lost.
        heard = HeardSoFar(wav);
        const std::vector<std::string> lost = LinesStarting(client.Log(), {"Debug: Audio: the sound output played"});
        soundCost = lost.empty() ? std::string("(the log names no sound output)") : lost.front();
        // What the client said to the servers on the way: the refused and the accepted
        // login, the select screen's queries, nothing more for the creation screen.
        ExpectSourceFile("Tests/Game/Main/Golden/KeyboardLoginRecord.txt", PeerRecordStable(client.Record()));
    }

    // The click against the set's own: its peak and the length of its loud part.
    const ContentPackPcm click = ContentPackSoundPcm(CONTENT_PACK_CLICK);
    const int madePeak = Peak(click.samples, 1, 0);
    size_t madeFirst = 0, madeLast = 0;
    ASSERT_TRUE(LoudSpan(click.samples, 1, 0, madePeak / 8, &madeFirst, &madeLast));
    // The quarter second from the first loud frame after the press: the click and what
    // would repeat it (the creation screen's own sounds come later).
    size_t onset = 0, any = 0;
    ASSERT_TRUE(LoudSpan(heard, 2, beforeClick, kLoud, &onset, &any)) << "no click was heard after the button's press\n"
                                                                      << soundCost;
    const size_t end = onset + kHeardRate / 4;
    const int heardPeak = Peak(heard, 2, onset, end);
    // A mono sound in the middle comes out of each side 3 dB down; the default volumes
    // take a few more.
    EXPECT_NEAR(20 * std::log10((double)heardPeak / madePeak), -3.0, 6.0) << "dB against the set's click";
    size_t clickFirst = 0, clickLast = 0;
    ASSERT_TRUE(LoudSpan(heard, 2, onset, heardPeak / 8, &clickFirst, &clickLast, end));
    // Its loud part as long as the set's, within a few milliseconds; nothing else after it.
    EXPECT_NEAR((double)(clickLast - clickFirst), (double)(madeLast - madeFirst), 0.005 * kHeardRate);
    EXPECT_LT(clickLast, clickFirst + kHeardRate / 10) << "the click, once";

    // The peer says at its end which files its servers sent: the login form and the
    // first font file of the set among them.
    const std::string peerOut = TestTempDir() + "/pregame/peer.out";
    const auto sentLine = [&] {
        const std::string out = ReadText(peerOut);
        const size_t at = out.find("QvPeer: the file servers sent");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at) + " ";
    };
    const std::string first = sentLine();
    EXPECT_NE(first.find(" 96337 "), std::string::npos) << first;
    EXPECT_NE(first.find(" 510000 "), std::string::npos) << first;

    // A second start finds the set in the archive: the update asks for none of it. Its
    // login, given on the command line, reaches the select screen, and Play there the
    // loading screen of Aldric's map, compared with its golden picture once it has
    // settled, and then the game view in the sample map.
    {
        const std::string loading = TestTempDir() + "/pregame/loading";
        mkdir(loading.c_str(), 0755);
        ClientRun again(root, DisplayName(),
                        {"QV_D3D9_EXECUTOR=reference", "QV_PRESENT_DIR=" + loading, "QV_TEST_STILL_SCENE=1"}, true,
                        nullptr, {"-email", kAccount, "-password", "demo", "-character", "Aldric Vane"});
        ASSERT_TRUE(WaitFor([&] { return again.Output().find("Running; Ctrl+C quits.") != std::string::npos; }))
            << again.Output();
        ASSERT_TRUE(again.WaitForLog("UiCharSelect: 2 characters listed")) << again.Log();
        Window w = 0;
        ASSERT_TRUE(WaitFor([&] { return (w = FindShown(m_x, "Veldrun", 1024)) != 0; }, 20000));
        int atX = 0, atY = 0;
        Window child = 0;
        XTranslateCoordinates(m_x, w, DefaultRootWindow(m_x), 0, 0, &atX, &atY, &child);
        const unsigned beforePlay = NewestFrame(loading);
        Click(m_x, atX + 511, atY + 687); // the select screen's Play
        // The loading screen shows until the map is in; then the game view comes up in the
        // sample map and the loading screen goes.
        ASSERT_TRUE(again.WaitForLog("UiGame: the game view is up on map")) << again.Record() << again.Log();
        ExpectGoldenPicture("Tests/Game/Main/Golden/LoadingScreen.png",
                            PictureLike("Tests/Game/Main/Golden/LoadingScreen.png", loading, beforePlay));
        // The world draws (the world's own test logs its frame rate).
        const unsigned viewUp = NewestFrame(loading);
        EXPECT_TRUE(WaitFor([&] { return NewestFrame(loading) > viewUp; })) << "the world presented a frame";
        again.Signal(SIGINT);
        EXPECT_EQ(again.Wait(), 0) << again.Output();
    }
    EXPECT_EQ(sentLine(), "QvPeer: the file servers sent nothing ") << ReadText(peerOut);
}

// How many pixels of the rectangle [left, right) x [top, bottom) differ between two PNG
// pictures of one size by more than a few levels; every pixel when they cannot be read.
unsigned PixelsDiffering(const std::string& a, const std::string& b, unsigned left, unsigned top, unsigned right,
                         unsigned bottom) {
    unsigned widthA = 0, heightA = 0, widthB = 0, heightB = 0;
    const std::vector<uint8_t> pa = PngPixels(a, &widthA, &heightA), pb = PngPixels(b, &widthB, &heightB);
    const unsigned all = (right - left) * (bottom - top);
    if (pa.empty() || widthA != widthB || heightA != heightB || right > widthA || bottom > heightA)
        return all;
    unsigned differing = 0;
    for (unsigned y = top; y < bottom; ++y)
        for (unsigned x = left; x < right; ++x) {
            const size_t at = ((size_t)y * widthA + x) * 3;
            int d = 0;
            for (size_t c = 0; c < 3; ++c)
                d = std::max(d, std::abs((int)pa[at + c] - (int)pb[at + c]));
            differing += d > 8;
        }
    return differing;
}

// The float a peer record's line gives as the field-th number after the message id (the
// bits of the float as a decimal word); NaN when the line has no such field.
float RecordFloat(const std::string& line, unsigned field) {
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        const size_t end = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    if (words.size() < field + 3)
        return std::nanf("");
    const uint32_t bits = (uint32_t)strtoul(words[field + 2].c_str(), nullptr, 10);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// The world's window: framed, 640 x 480, silent.
const std::vector<std::pair<const char16_t*, unsigned>> kWorldPrefs = {{u"Windowed", 1},      {u"ScreenBorderless", 0},
                                                                       {u"WindowSizeX", 640}, {u"WindowSizeY", 480},
                                                                       {u"VolMusic", 0},      {u"VolEffect", 0}};

// Play on the select screen, at its place in the 640 x 480 window; true once the game
// view is up in the sample map.
bool PlayIntoTheWorld(Display* x, const ClientRun& client) {
    if (!client.WaitForLog("UiCharSelect: 2 characters listed")) {
        ADD_FAILURE() << client.Log();
        return false;
    }
    Window w = 0;
    if (!WaitFor([&] { return (w = FindShown(x, "Veldrun", 640)) != 0; }, 20000)) {
        ADD_FAILURE() << "no game window\n" << client.Log();
        return false;
    }
    int atX = 0, atY = 0;
    Window child = 0;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &atX, &atY, &child);
    XSetInputFocus(x, w, RevertToParent, CurrentTime);
    // The screen may still be on its way in when its list is logged (under load, for
    // seconds): Play again until the client asks for the character's map.
    const auto mapRequests = [&] { return LinesStarting(client.Record(), {"auth 41 "}).size(); };
    const size_t before = mapRequests();
    for (int attempt = 0; attempt < 10 && mapRequests() == before; ++attempt) {
        Click(x, atX + 320, atY + 421);
        WaitFor([&] { return mapRequests() > before; }, 10000);
    }
    if (!client.WaitForLog("UiGame: the game view is up on map")) {
        ADD_FAILURE() << client.Record() << client.Log();
        return false;
    }
    return true;
}

// The world window's top left corner on the screen; false when it is not shown.
bool WorldWindowOrigin(Display* x, int* atX, int* atY) {
    const Window w = FindShown(x, "Veldrun", 640);
    Window child = 0;
    return w && XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, atX, atY, &child);
}

// A left click on open ground right of the player, away from every heads-up window;
// true once the client asked to walk to the picked point (61).
bool ClickTheGround(Display* x, const ClientRun& client) {
    int atX = 0, atY = 0;
    if (!WorldWindowOrigin(x, &atX, &atY))
        return false;
    Click(x, atX + 450, atY + 300);
    return WaitFor([&] { return client.Record().find("game 61 ") != std::string::npos; });
}

// Enter, the line and Enter again, as a player says something in the chat; true once
// the client sent the line to the game server (99).
bool SayInTheChat(Display* x, const ClientRun& client, const std::string& line) {
    PressKey(x, XK_Return);
    Type(x, line);
    PressKey(x, XK_Return);
    return WaitFor([&] { return client.Record().find("game 99 ") != std::string::npos; });
}

// The world as `make run` enters it, in the smallest window the adapter lists (640 x 480:
// the reference rasteriser draws it under the sanitizers in about a quarter of the
// default size's time), one client start for all of it: Play on the select screen, the
// loading screen, the sample map. Its first frame shows the others at the start of their
// tracks; once they have walked to their ends the world holds still (its own clocks held
// by the test entry) and equals its golden picture: the valley's grass and tracks, the
// lake with its sand, a hill and rocks beyond it, the sky with clouds, the player seen
// from behind and the others, the heads-up windows (the chat window waiting for a new
// player's first line among them). A click on open ground walks the player to the point
// (a second golden picture once it stands); a chat line typed and sent with Enter comes
// back from the server into the chat window's log (a third); then W held for two seconds
// asks to walk along the camera's direction and letting go stops the player further on
// (the first request of each walk, as the peer recorded it, is a golden text); clicks on
// the ground where heads-up windows that show nothing stand walk too. The frames
// presented over five seconds are logged. A second start meets a
// hostile game side (the world's messages shuffled, the last one cut short): the client
// logs what it refused and goes on, and Ctrl+C ends it with exit code 0.
TEST_F(MainDesktopProcess, PlayEntersTheWorldWhereTheOthersWalkAndTheKeysWalkThePlayer) {
    const std::string root = Sandbox("world");
    const std::string frames = TestTempDir() + "/world/frames";
    mkdir(frames.c_str(), 0755);
    const PeerRun peer(root, DisplayName(), true, {"QV_PEER_HOSTILE_SEED=7"});
    Prepare(root, kWorldPrefs);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> login = {"-email", kAccount, "-password", "demo", "-character", "Aldric Vane"};
    {
        ClientRun client(root, DisplayName(),
                         {"QV_D3D9_EXECUTOR=reference", "QV_PRESENT_DIR=" + frames, "QV_TEST_STILL_SCENE=1"}, true,
                         &peer, login);
        ASSERT_TRUE(PlayIntoTheWorld(m_x, client));
        const unsigned viewUp = NewestFrame(frames);
        // The first frame of the world once the loading screen has faded from it: the
        // player stands still from the entry on, so the first frame whose player area
        // equals the next one's (a frame is whole once the next one has begun). A frame
        // of the fade would differ everywhere and tell nothing of the walkers.
        std::string first;
        unsigned looked = viewUp + 1;
        ASSERT_TRUE(WaitFor([&] {
            for (; looked + 2 <= NewestFrame(frames); ++looked) {
                const std::string a = ReadText(FramePath(frames, looked));
                const std::string b = ReadText(FramePath(frames, looked + 1));
                if (!a.empty() && PixelsDiffering(a, b, 295, 230, 345, 330) == 0) {
                    first = a;
                    return true;
                }
            }
            return false;
        })) << "the world presented no frame after the loading screen's fade";
        // The peer settles the others at their ends 12 s after the entry (their last step
        // is due at 9 s); before that a walker that has arrived may still turn.
        std::this_thread::sleep_for(std::chrono::seconds(13));
        const std::string arrived = StillPicture(frames, NewestFrame(frames));
        ExpectGoldenPicture("Tests/Game/Main/Golden/WorldArrived.png", arrived);
        ASSERT_FALSE(arrived.empty());
        // One of the others stands at the end of its track on the lake's near shore, left
        // of the rock, where the first frame showed no one; the player, where the camera
        // looks, is the same in both.
        EXPECT_GE(PixelsDiffering(first, arrived, 245, 135, 270, 170), 40u)
            << "a walker was seen at the start of its track and at its end";
        EXPECT_EQ(PixelsDiffering(first, arrived, 295, 230, 345, 330), 0u) << "the player stood still";

        // A left click on open ground right of the player, away from every heads-up
        // window, asks to walk to the picked point (61), and the player walks there, as
        // the peer answers, and stops: the world holds still again and equals its golden.
        ASSERT_TRUE(ClickTheGround(m_x, client)) << "the click on the ground asked for no walk\n"
                                                 << client.Record() << client.Log();
        const std::string clicked = StillPicture(frames, NewestFrame(frames));
        ExpectGoldenPicture("Tests/Game/Main/Golden/WorldClickedWalk.png", clicked);
        ASSERT_FALSE(clicked.empty());
        EXPECT_NE(clicked, arrived) << "the click walked the player";

        // Enter opens the chat's message box on its first tab; a line typed there and
        // sent with Enter goes to the game server (99, the tab's designator first), which
        // says it to everyone, the player too (92, 93): the line shows in the chat
        // window's log, the window closed again, and the world holds still with it.
        ASSERT_TRUE(SayInTheChat(m_x, client, "well met")) << "the typed line was not sent\n"
                                                           << client.Record() << client.Log();
        EXPECT_EQ(LinesStarting(client.Record(), {"game 99 "}), std::vector<std::string>{"game 99 0 \"!well met\""});
        const std::string said = StillPicture(frames, NewestFrame(frames));
        ExpectGoldenPicture("Tests/Game/Main/Golden/WorldChatEchoed.png", said);
        ASSERT_FALSE(said.empty());
        EXPECT_NE(said, clicked) << "the line shows in the chat window";

        // W held for two seconds walks the player forward: its first request asks to walk
        // along the camera's direction from where the player stands (60: the clicked
        // point, the direction 768 units long, kind 1 forward), a golden text with the
        // click's request; letting go stops the walk where the player has come to (70),
        // further along the direction, and the player stands there, as the peer answers.
        // How far it came depends on how many frames saw W held (they are a second or
        // more apart here), so the picture after the walk is compared with none, only
        // with the one before.
        const KeyCode forward = XKeysymToKeycode(m_x, XK_w);
        const unsigned beforeW = NewestFrame(frames);
        XTestFakeKeyEvent(m_x, forward, True, CurrentTime);
        XSync(m_x, False);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        XTestFakeKeyEvent(m_x, forward, False, CurrentTime);
        XSync(m_x, False);
        const unsigned heldFrames = NewestFrame(frames) - beforeW;
        ASSERT_TRUE(WaitFor([&] {
            const std::string record = client.Record();
            const size_t asked = record.find("game 60 ");
            return asked != std::string::npos && record.find("game 70 ", asked) != std::string::npos;
        })) << "W asked for no walk, or letting go for no stop\n"
            << client.Record() << client.Log();
        const std::vector<std::string> along = LinesStarting(client.Record(), {"game 60 "});
        const std::vector<std::string> stops = LinesStarting(client.Record(), {"game 70 "});
        ExpectSourceFile("Tests/Game/Main/Golden/WorldWalkRequests.txt",
                         LinesStarting(client.Record(), {"game 61 "}).front() + "\n" + along.front() + "\n");
        // The record gives a point by its x: the direction's x is positive, so forward is
        // towards a greater x.
        const float fromX = RecordFloat(along.front(), 0), stopX = RecordFloat(stops.back(), 0);
        EXPECT_GT(stopX, fromX + 100) << along.front() << "\n" << stops.back();
        printf("W held for 2 s: %u frames, the player walked from x %.0f to x %.0f\n", heldFrames, fromX, stopX);
        const std::string walked = StillPicture(frames, NewestFrame(frames));
        ASSERT_FALSE(walked.empty()) << "the world did not hold still after the walk";
        EXPECT_NE(walked, said) << "W walked the player";
        TestWriteFile(TestTempDir() + "/world/walked.png", walked);

        // Clicks on the ground where heads-up windows stand that show nothing there (the
        // closed chat window's log, the effects bar without effects) walk too: those
        // windows let the pointer through to the world.
        const struct {
            int x, y;
            const char* window;
        } throughWindows[] = {{100, 350, "chat"}, {560, 415, "effects bar"}};
        int atX = 0, atY = 0;
        ASSERT_TRUE(WorldWindowOrigin(m_x, &atX, &atY));
        for (const auto& at : throughWindows) {
            const size_t before = LinesStarting(client.Record(), {"game 61 "}).size();
            Click(m_x, atX + at.x, atY + at.y);
            EXPECT_TRUE(WaitFor([&] { return LinesStarting(client.Record(), {"game 61 "}).size() > before; }, 20000))
                << "a click over the " << at.window << " asked for no walk";
        }

        // A measure of this build and executor, not of a player's frame rate.
        const unsigned before = NewestFrame(frames);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        printf("The world presented %u frames in 5 s (640 x 480, reference rasteriser)\n",
               NewestFrame(frames) - before);
        client.Signal(SIGINT);
        EXPECT_EQ(client.Wait(), 0) << client.Output();
    }
    {
        ClientRun client(root, DisplayName(), {"QV_D3D9_EXECUTOR=reference", "QV_TEST_STILL_SCENE=1"}, true, &peer,
                         login);
        ASSERT_TRUE(PlayIntoTheWorld(m_x, client));
        // The cut record leaves the stream unreadable: the game connection is dropped.
        EXPECT_TRUE(client.WaitForLog("MsgConn: receive error")) << client.Log();
        EXPECT_NE(client.Log().find(" refused: "), std::string::npos) << client.Log();
        client.Signal(SIGINT);
        EXPECT_EQ(client.Wait(), 0) << client.Output() << client.Log();
    }
}

// The share of a picture's pixels within 2 levels of the golden PNG's on every channel
// (logged with the worst difference); 0 when the sizes differ or either cannot be read.
double ShareWithinTolerance(const std::string& relative, const std::string& picture) {
    const char* source = getenv("QV_SOURCE_DIR");
    std::string golden;
    if (!source || !TestReadFile(std::string(source) + "/" + relative, &golden))
        return 0;
    unsigned width = 0, height = 0, goldenWidth = 0, goldenHeight = 0;
    const std::vector<uint8_t> drawn = PngPixels(picture, &width, &height);
    const std::vector<uint8_t> expected = PngPixels(golden, &goldenWidth, &goldenHeight);
    if (drawn.empty() || width != goldenWidth || height != goldenHeight || drawn.size() != expected.size())
        return 0;
    // Blue, green and red bytes a pixel.
    size_t within = 0;
    int worst = 0;
    for (size_t i = 0; i + 3 <= drawn.size(); i += 3) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c)
            d = std::max(d, std::abs((int)drawn[i + c] - (int)expected[i + c]));
        within += d <= 2;
        worst = std::max(worst, d);
    }
    const double share = 100.0 * (double)within * 3 / (double)drawn.size();
    printf("%s drawn by OpenGL: %.2f %% of the pixels within 2 levels, worst %d\n", relative.c_str(), share, worst);
    return share;
}

// The same world drawn by the OpenGL executor (the desktop's Mesa), in a start of its
// own against a peer of its own, through the same steps as the reference rasteriser's:
// once the others stand at their ends, after the click's walk, and with the chat line
// said, each picture lies within that executor's tolerance of the golden (at least 99 %
// of the pixels within 2 levels on every channel). The shares and the frames presented
// over five seconds are logged.
TEST_F(MainDesktopProcess, TheWorldDrawnByOpenGlLiesWithinItsToleranceOfTheGolden) {
    const std::string root = Sandbox("worldgl");
    const std::string frames = TestTempDir() + "/worldgl/frames";
    mkdir(frames.c_str(), 0755);
    const PeerRun peer(root, DisplayName(), true);
    Prepare(root, kWorldPrefs);
    ASSERT_FALSE(HasFatalFailure());
    ClientRun client(root, DisplayName(),
                     {"QV_D3D9_EXECUTOR=opengl", "QV_PRESENT_DIR=" + frames, "QV_TEST_STILL_SCENE=1"}, true, &peer,
                     {"-email", kAccount, "-password", "demo", "-character", "Aldric Vane"});
    ASSERT_TRUE(PlayIntoTheWorld(m_x, client));
    std::this_thread::sleep_for(std::chrono::seconds(13));
    const std::string arrived = StillPicture(frames, NewestFrame(frames));
    ASSERT_FALSE(arrived.empty()) << "the world did not hold still";
    TestWriteFile(TestTempDir() + "/worldgl/arrived.png", arrived);
    EXPECT_GE(ShareWithinTolerance("Tests/Game/Main/Golden/WorldArrived.png", arrived), 99.0)
        << "the OpenGL picture strays from the golden";

    ASSERT_TRUE(ClickTheGround(m_x, client)) << client.Record();
    const std::string clicked = StillPicture(frames, NewestFrame(frames));
    ASSERT_FALSE(clicked.empty()) << "the world did not hold still after the click's walk";
    TestWriteFile(TestTempDir() + "/worldgl/clicked.png", clicked);
    EXPECT_GE(ShareWithinTolerance("Tests/Game/Main/Golden/WorldClickedWalk.png", clicked), 99.0)
        << "the OpenGL picture after the click strays from the golden";

    ASSERT_TRUE(SayInTheChat(m_x, client, "well met")) << client.Record();
    const std::string said = StillPicture(frames, NewestFrame(frames));
    ASSERT_FALSE(said.empty()) << "the world did not hold still with the chat line";
    TestWriteFile(TestTempDir() + "/worldgl/said.png", said);
    EXPECT_GE(ShareWithinTolerance("Tests/Game/Main/Golden/WorldChatEchoed.png", said), 99.0)
        << "the OpenGL picture with the chat line strays from the golden";

    const unsigned before = NewestFrame(frames);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    printf("The world presented %u frames in 5 s (640 x 480, OpenGL executor)\n", NewestFrame(frames) - before);
    client.Signal(SIGINT);
    EXPECT_EQ(client.Wait(), 0) << client.Output();
}

// At the lowest frame rate the option allows every key still reaches the game: the
// login typed at a person's speed, two or three keys to a frame, logs the account in.
TEST_F(MainDesktopProcess, KeysTypedAtALowFrameRateAllReachTheGame) {
    const std::string frames = TestTempDir() + "/slow/frames";
    mkdir((TestTempDir() + "/slow").c_str(), 0755);
    mkdir(frames.c_str(), 0755);
    const std::vector<std::string> env = {"QV_D3D9_EXECUTOR=reference", "QV_PRESENT_DIR=" + frames,
                                          "QV_TEST_STILL_SCENE=1"};
    ClientRun client(Sandbox("slow"), DisplayName(), env, true, nullptr, {"-fps", "15"});
    ASSERT_TRUE(client.WaitForLog("Ui: frame rate 15")) << client.Log();
    ASSERT_TRUE(LoginScreenWithKeyboard(m_x, client));
    // The login dialog waits in its first field once the screen is whole and still.
    ASSERT_FALSE(StillPicture(frames, NewestFrame(frames)).empty()) << "the login screen did not hold still";
    Type(m_x, kAccount);
    PressKey(m_x, XK_Tab);
    Type(m_x, "demo");
    PressKey(m_x, XK_Return);
    EXPECT_TRUE(client.WaitForLog("UiCharSelect: 2 characters listed: Aldric Vane, Mira Tolhaven"))
        << client.Log() << client.Record();
    EXPECT_EQ(client.Log().find("Ui: frame rate", client.Log().find("Ui: frame rate 15") + 1), std::string::npos)
        << "the rate stayed at 15";
    client.Signal(SIGINT);
    EXPECT_EQ(client.Wait(), 0) << client.Output();
}

} // namespace
