// DesktopHarness: one Xvfb per test program, the presenter started per test.
#include "Tests/Platform/WindowDesktop/DesktopHarness.h"

#include "Tests/Fixtures/ImgCorpus.h"
#include "Tests/Fixtures/XvfbServer.h"

#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the window model against a real X server and looks at the result from outside. The
// presenter shows the model's windows on the Xvfb display, while a separate Xlib connection finds
// them by title, gives them focus and reads their pixels. DesktopTest's waits go through Pump,
// which keeps dispatching the model's messages; windows made by ShowWindow record theirs in
// s_seen, which Settle watches and Take empties. DISPLAY and SDL_VIDEODRIVER have to be set before
// the presenter starts.
std::vector<PlatMsg> DesktopTest::s_seen;

namespace {

// Owned by XvfbEnvironment. Null means the server is not running, and after a failed start
// s_serverError says why.
XvfbServer* s_server;
std::string s_serverError;

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // SDL's software renderer, and no worker threads in Mesa's software OpenGL,
        // which SDL's X11 driver still loads: the threads it leaves behind can crash the
        // leak checker's thread tracer at exit (the pictures are the same either way).
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("LP_NUM_THREADS", "0", 1);
        s_server = new XvfbServer;
        // A failed start fails nothing here. It leaves s_server null, and the tests that need the
        // server then fail their own assertion with the stored reason.
        if (!s_server->Start(1280, 1024, &s_serverError)) {
            delete s_server;
            s_server = nullptr;
        }
    }
    void TearDown() override {
        delete s_server;
        s_server = nullptr;
    }
};
::testing::Environment* const s_environment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

intptr_t RecordingProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Recorded before the default procedure runs, so messages sent from inside it, such as the
    // destroy message that follows a close, come later in the list.
    DesktopTest::s_seen.push_back(PlatMsg{window, message, wParam, lParam});
    return PlatWindowDefWindowProc(window, message, wParam, lParam);
}

// X errors (a window that went between a query and a read) are answered, not fatal.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

// The window's UTF-8 name (_NET_WM_NAME), as desktops show it.
std::string NameOf(Display* x, Window window) {
    const Atom property = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    // The length counts 32-bit units, so up to 4096 bytes of name are read. A window without the
    // property still answers Success but gives no data, and its name stays empty.
    if (XGetWindowProperty(x, window, property, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        name.assign((const char*)data, count);
        XFree(data);
    }
    return name;
}

// Searches depth first, the window itself before its children, and returns the first match or 0.
// An empty title would match any window without a name. A window that vanishes during the walk
// makes its query fail and counts as no match.
Window FindByName(Display* x, Window under, const char* title) {
    if (NameOf(x, under) == title)
        return under;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, under, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = FindByName(x, children[i], title);
    if (children)
        XFree(children);
    return found;
}

} // namespace

// A failed assertion only leaves this function, so the caller has to check for a fatal failure
// before using the session.
void DesktopSession::Start() {
    ASSERT_NE(s_server, nullptr) << "the presenter's tests need their own X server: " << s_serverError;
    setenv("DISPLAY", s_server->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(PlatWindowStartPresenter()) << "no presenter on " << s_server->Display();
    m_x = XOpenDisplay(s_server->Display().c_str());
    ASSERT_NE(m_x, nullptr);
    // Xlib keeps one error handler for the whole process, not one per connection, and Stop leaves
    // this one in place.
    XSetErrorHandler(IgnoreXErrors);
}

void DesktopSession::Stop() {
    PlatWindowStopPresenter();
    if (m_x)
        XCloseDisplay(m_x);
    m_x = nullptr;
    unsetenv("DISPLAY");
}

// Looks once and neither waits nor pumps messages. A window that exists but is not viewable yet
// counts as not found.
Window DesktopSession::Find(const char* title) {
    XSync(m_x, False);
    const Window found = FindByName(m_x, DefaultRootWindow(m_x), title);
    XWindowAttributes attributes;
    return found && XGetWindowAttributes(m_x, found, &attributes) && attributes.map_state == IsViewable ? found : 0;
}

// The server refuses focus for a window that is not viewable, and the error handler swallows that
// refusal, so pass only a window that is already shown.
void DesktopSession::GiveFocus(Window window) {
    XSetInputFocus(m_x, window, RevertToParent, CurrentTime);
    XSync(m_x, False);
}

// Waits up to 200 times 10 ms, about two seconds, for the window to become viewable, and returns
// it even if it never does. Nothing here destroys it; the server does so when the connection
// closes.
Window DesktopSession::MakeOtherWindow() {
    const Window other = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 600, 600, 50, 50, 0, 0, 0);
    XMapWindow(m_x, other);
    XSync(m_x, False);
    for (int i = 0; i < 200; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(m_x, other, &a) && a.map_state == IsViewable)
            break;
        usleep(10000);
    }
    return other;
}

void DesktopTest::SetUp() {
    ASSERT_NE(s_server, nullptr) << "the presenter's tests need their own X server: " << s_serverError;
    m_display = s_server->Display();
    setenv("DISPLAY", m_display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    s_seen.clear();
    PlatWindowResetModel();
    ASSERT_TRUE(PlatWindowStartPresenter()) << "no presenter on " << m_display;
    m_x = XOpenDisplay(m_display.c_str());
    ASSERT_NE(m_x, nullptr);
    XSetErrorHandler(IgnoreXErrors);
}

// Also runs after a SetUp that failed halfway, so m_x may still be null here.
void DesktopTest::TearDown() {
    PlatWindowResetModel();
    PlatWindowStopPresenter();
    if (m_x)
        XCloseDisplay(m_x);
    m_x = nullptr;
    unsetenv("DISPLAY");
}

// The procedure is set before the window is shown, so the messages that showing causes are
// recorded too.
uint32_t DesktopTest::ShowWindow(const char16_t* title, int x, int y, int width, int height) {
    const uint32_t window = PlatWindowCreate(u"DesktopTestClass", title, false);
    PlatWindowSetProc(window, RecordingProc);
    PlatWindowSetStyle(window, PLAT_WS_OVERLAPPEDWINDOW);
    PlatWindowSetClientRect(window, x, y, width, height);
    PlatWindowShow(window, true);
    return window;
}

// Waits up to five seconds for the window to be viewable. After a timeout it still returns
// whatever the last look found, which may be a window that is not viewable.
Window DesktopTest::FindXWindow(const char* title) {
    Window found = 0;
    Pump(5000, [&] {
        XSync(m_x, False);
        found = FindByName(m_x, DefaultRootWindow(m_x), title);
        if (!found)
            return false;
        XWindowAttributes attributes;
        return XGetWindowAttributes(m_x, found, &attributes) && attributes.map_state == IsViewable;
    });
    return found;
}

// A window that is merely unmapped still counts as present; it has to leave the window tree.
bool DesktopTest::XWindowGone(const char* title) {
    return Pump(3000, [&] {
        XSync(m_x, False);
        return FindByName(m_x, DefaultRootWindow(m_x), title) == 0;
    });
}

// Setting the focus in X is only half of it: the change has to travel through the presenter to the
// model, so success is judged by the model's active window.
bool DesktopTest::Focus(uint32_t window, Window xWindow) {
    XSetInputFocus(m_x, xWindow, RevertToParent, CurrentTime);
    XSync(m_x, False);
    return Pump(3000, [&] { return PlatWindowGetActive() == window; });
}

// Empties the queue, then tests the condition, then the deadline, so the condition is tried at
// least once even with 0 ms. Without a condition it runs for the full time and returns false. The
// 10 ms wait bounds how late it notices something that posts no message, such as a child process
// ending.
bool DesktopTest::Pump(unsigned ms, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        PlatMsg msg;
        while (PlatWindowGetMessage(&msg))
            PlatWindowDispatchMessage(&msg);
        if (done && done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        PlatWindowWaitMessage(10);
    }
}

// Returns after the first round in which nothing new was recorded. With quietMs 50 and messages in
// the first two rounds only, that is the third round, after about 150 ms. A stream that never
// stops ends it after 100 rounds.
void DesktopTest::Settle(unsigned quietMs) {
    XSync(m_x, False);
    size_t count = s_seen.size();
    for (int rounds = 0; rounds < 100; ++rounds) {
        Pump(quietMs);
        if (s_seen.size() == count)
            return;
        count = s_seen.size();
    }
}

// Keeps the order of arrival and discards every other recorded message as well, so ask for all the
// ids of interest in one call. The break keeps an id listed twice from doubling a message.
std::vector<PlatMsg> DesktopTest::Take(const std::vector<uint32_t>& ids) {
    std::vector<PlatMsg> out;
    for (const PlatMsg& m : s_seen)
        for (uint32_t id : ids)
            if (m.message == id) {
                out.push_back(m);
                break;
            }
    s_seen.clear();
    return out;
}

std::vector<uint8_t> DesktopTest::ReadPixels(Window xWindow, int width, int height) {
    std::vector<uint8_t> out;
    XSync(m_x, False);
    XImage* image = XGetImage(m_x, xWindow, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    // No image, for instance because the window has gone, gives an empty result rather than a
    // black picture.
    if (!image)
        return out;
    out.resize((size_t)width * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Takes red from bits 16 to 23, green from 8 to 15 and blue from the lowest eight:
            // 0x112233 is stored as 0x33, 0x22, 0x11.
            const unsigned long p = XGetPixel(image, x, y);
            uint8_t* o = &out[((size_t)y * width + x) * 3];
            o[0] = (uint8_t)(p & 0xFF);
            o[1] = (uint8_t)(p >> 8 & 0xFF);
            o[2] = (uint8_t)(p >> 16 & 0xFF);
        }
    XDestroyImage(image);
    return out;
}

// Keeps the model's messages moving while the command runs, so the command can act on windows that
// need an answer. Returns its exit code, or -1 on a timeout, which leaves output untouched.
int DesktopTest::RunWhilePumping(const std::string& command, std::string* output) {
    // The child's output goes to a file: reading a pipe would need a second loop.
    const std::string path = std::string(getenv("QV_ROOT") ? getenv("QV_ROOT") : "/tmp") + "/command.out";
    // The redirection belongs to the last command of the line: of "a; b" only b's output would be
    // kept.
    const std::string line = command + " > '" + path + "' 2>&1";
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", line.c_str(), (char*)nullptr);
        // Reached only when the shell could not be started. Unlike exit, _exit runs none of the
        // exit handlers and flushes none of the buffers copied from the test program.
        _exit(127);
    }
    int status = -1;
    Pump(10000, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    output->clear();
    if (FILE* f = fopen(path.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            output->append(buffer, n);
        fclose(f);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same size always gives the same ramps, so a test can compare what it reads back. At height
// 80, rows 0 to 29 hold the three ramps, ten rows each, and rows 30 to 79 noise. A ramp counts
// pixels modulo 256: at width 100, x 60 in row 2 is pixel 260 and gets 4.
std::vector<uint8_t> DesktopTestPicture(unsigned width, unsigned height) {
    std::vector<uint8_t> pixels((size_t)width * height * 3);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            uint8_t* p = &pixels[((size_t)y * width + x) * 3];
            const unsigned band = y * 8 / height; // bands 0, 1, 2: blue, green, red ramps
            if (band < 3) {
                p[0] = p[1] = p[2] = 0;
                p[band] = (uint8_t)((x + y * width) & 0xFF);
            } else {
                const uint32_t argb = ImgCorpusPixel(IMG_CORPUS_NOISE, width, 7, x, y);
                p[0] = (uint8_t)argb;
                p[1] = (uint8_t)(argb >> 8);
                p[2] = (uint8_t)(argb >> 16);
            }
        }
    return pixels;
}
