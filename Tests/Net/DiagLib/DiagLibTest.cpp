// Tests of the network diagnostic: command execution with small shell programs as the
// command table's rows, the report's framing and line ends, the probes against
// loopback servers (the probe names mapped by an exclusive hosts table, the probe
// ports mapped to ephemeral ones, so nothing binds 6112 or 80 and no lookup leaves
// the machine), and the dialog's button.
#include "Net/DiagLib/DiagLib.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Os/Posix/OsPath.h"
#include "Net/Const/NetConst.h"
#include "Net/DiagLib/DiagHttp.h"
#include "Net/DiagLib/DiagLocal.h"
#include "Platform/Dialog/PlatDialog.h"
#include "Platform/Shell/PlatShell.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs one command through the diagnostic and hands back the report text. The 64 KiB buffer starts
// zeroed, and building the string from a plain char pointer ends it at the first NUL, so bytes
// after a NUL in the report would not be seen here.
std::string Execute(const std::string& command, OsEvent* cancel = nullptr) {
    std::vector<char> out(1 << 16);
    DiagExecuteForTest(command.c_str(), cancel, out.data(), (unsigned)out.size());
    return out.data();
}

TEST(DiagExecute, OutputExitCodesAndFailuresReachTheReport) {
    struct Case {
        const char* command;
        const char* expected; // appears in the report after the command's own line
    };
    // The same command appears twice because its two streams are looked for separately: their
    // order in the report is not fixed. The killed shell shows the usual convention of 128 plus
    // the signal number, 128 + 9 = 137.
    const Case cases[] = {
        {"sh -c \"echo out-line; echo err-line >&2\"", "out-line\n"},
        {"sh -c \"echo out-line; echo err-line >&2\"", "err-line\n"},
        {"sh -c \"echo partial; exit 3\"", "partial\n'sh -c \"echo partial; exit 3\"' exit code 3\n"},
        {"sh -c \"kill -9 $$\"", "exit code 137\n"},
        {"/no/such/program arg", "Exec() failed 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string report = Execute(c.command);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" check on the command's own line.
        EXPECT_EQ(report.rfind(std::string("*--> ") + c.command + " <--*\n", 0), 0u) << report;
        EXPECT_NE(report.find(c.expected), std::string::npos) << report;
    }
    // A command that ends with 0 leaves no exit code line; the line is there for non-zero codes.
    EXPECT_EQ(Execute("sh -c \"exit 0\"").find("exit code"), std::string::npos);
}

TEST(DiagExecute, LongLinesArriveWholeInBlocks) {
    // 20,000 bytes without a line feed on standard output, then one line on standard
    // error: the error line may fall between two 8,192-byte blocks or after the rest,
    // never inside a block.
    std::string report = Execute("sh -c \"head -c 20000 /dev/zero | tr '\\0' x; sleep 0.05; echo E >&2\"");
    // The marker "<--*\n" is 5 characters long, so start is the first byte of the command's own
    // output.
    size_t start = report.find("<--*\n") + 5;
    std::string body = report.substr(start);
    size_t e = body.find("E\n");
    ASSERT_NE(e, std::string::npos) << body.size();
    // Cuts the two bytes "E\n" out wherever they landed, so what is left must be the 20,000 x
    // bytes, none lost or doubled.
    std::string xs = body.substr(0, e) + body.substr(e + 2);
    EXPECT_EQ(xs, std::string(20000, 'x'));
    // The permitted places are the block edges: 20,000 bytes are two blocks of 8,192 and a rest of
    // 3,616, so the error line can stand at 0, 8,192, 16,384 or the end.
    EXPECT_TRUE(e == 0 || e == 8192 || e == 16384 || e == 20000) << e;
}

// The readers' rule on scripted reads: each read hands out at most the rest of its
// piece, and every piece appended is recorded.
struct ScriptedOutput {
    // Pieces must not be empty: an empty one would make ReadScripted return 0, the same answer it
    // gives when all the pieces are used up.
    std::vector<std::string> pieces;
    // The read position: which piece is being handed out, and how many of its bytes have already
    // gone.
    size_t piece = 0, offset = 0;
    std::vector<std::string> appended;
};
// Plays the part of a pipe read. A piece larger than the request is spread over several calls, but
// one call never joins two pieces, so the edges between pieces act as the edges between reads.
int ReadScripted(void* source, char* dst, unsigned bytes) {
    ScriptedOutput* out = (ScriptedOutput*)source;
    if (out->piece == out->pieces.size())
        return 0;
    const std::string& piece = out->pieces[out->piece];
    const size_t count = std::min<size_t>(bytes, piece.size() - out->offset);
    memcpy(dst, piece.data() + out->offset, count);
    out->offset += count;
    // Moving on as soon as a piece is used up keeps offset below the size of the current piece, so
    // the next call has bytes to give.
    if (out->offset == piece.size()) {
        ++out->piece;
        out->offset = 0;
    }
    return (int)count;
}
void RecordAppend(void* sink, const char* data, size_t bytes) {
    ((ScriptedOutput*)sink)->appended.emplace_back(data, bytes);
}

TEST(DiagReadLines, WholeLinesAndFullBlocksAreAppended) {
    // The sizes sit on the 8,192-byte block edge: y and a line feed make exactly 8,192, and so do
    // a, a line feed and b (100 + 1 + 8,091). In that last case the block goes out only as far as
    // a's line feed, and the 8,091 b bytes wait to be joined by "c\n".
    const std::string x(8192, 'x'), a(100, 'a'), b(8091, 'b'), y(8191, 'y');
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a 20,000-byte line without a line feed", {std::string(20000, 'x')}, {x, x, std::string(3616, 'x')}},
        {"lines split across reads", {"ab\ncd", "ef\n"}, {"ab\n", "cdef\n"}},
        {"a rest without a line feed comes last", {"abc"}, {"abc"}},
        {"a line that fills the block", {y + "\n", "z\n"}, {y + "\n", "z\n"}},
        {"a full block goes up to its last line feed", {a + "\n" + b, "c\n"}, {a + "\n", b + "c\n"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        ScriptedOutput out;
        out.pieces = c.pieces;
        // One object is both the source and the sink, so the appended pieces end up beside the
        // script that produced them.
        DiagReadLines(ReadScripted, &out, RecordAppend, &out);
        // The counts have to agree before the loop indexes appended by the expected list, hence
        // the fatal check.
        ASSERT_EQ(out.appended.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(out.appended[i], c.expected[i]) << c.what << " piece " << i;
    }
}

TEST(DiagExecute, CancelKillsTheCommandAndItsChildren) {
    // The background sleep holds the output pipe: the readers end only when it dies.
    OsEvent* cancel = OsEventCreate(true, false);
    // The cancel comes from a second thread because Execute blocks the test's own thread until the
    // command is over.
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        OsEventSet(cancel);
    });
    std::string report = Execute("sh -c \"sleep 1000 & echo started; sleep 1000\"", cancel);
    // The thread must have finished with the event before the event is closed.
    canceller.join();
    OsEventClose(cancel);
    // A cancelled command gets neither an exit code line nor a line about a failed wait.
    EXPECT_EQ(report.find("exit code"), std::string::npos) << report;
    EXPECT_EQ(report.find("failed to end"), std::string::npos) << report;
}

TEST(DiagExecute, AFailedWaitReportsAndKillsTheCommand) {
    // The switch stays on until it is turned off again, so it is cleared straight after the
    // command and before any expectation.
    DiagSetCommandWaitFails(true);
    // Both sleeps last far longer than a test run, so getting an answer at all depends on the
    // shell and its background child being killed.
    std::string report = Execute("sh -c \"sleep 1000 & sleep 1000\"");
    DiagSetCommandWaitFails(false);
    EXPECT_NE(report.find("'sh -c \"sleep 1000 & sleep 1000\"' failed to end\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("exit code"), std::string::npos) << report;
}

TEST(DiagReportText, LineEndsBecomeCrLfOnly) {
    // The length is given because the text holds a NUL, which would otherwise end it after "b".
    // The NUL and all carriage returns are dropped and each line feed becomes a pair, so
    // "d\re\n\n" turns into "de\r\n\r\n".
    const std::string text("a\r\nb\0c\nd\re\n\n", 12);
    EXPECT_EQ(DiagToCrLf(text), "a\r\nbc\r\nde\r\n\r\n");
}

TEST(DiagWindowsClassRule, PlatformsAndVersionsMapToTheirTraceCommands) {
    struct Case {
        unsigned platform, major, minor, windowsClass;
    };
    // Platform 1 gives class 0. On platform 2 a major version below 5 gives class 1, 5.0 gives
    // class 2, and 5.1 and later give class 3. The unknown platform 3 falls into class 3 as well.
    const Case cases[] = {{1, 4, 10, 0}, {2, 4, 0, 1}, {2, 3, 51, 1}, {2, 5, 0, 2},
                          {2, 5, 1, 3},  {2, 5, 2, 3}, {2, 6, 0, 3},  {3, 0, 0, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(DiagWindowsClass(c.platform, c.major, c.minor), c.windowsClass)
            << c.platform << " " << c.major << "." << c.minor;
    EXPECT_STREQ(DiagTraceCommandForClass(0), "tracert -w 500");
    EXPECT_STREQ(DiagTraceCommandForClass(2), "pathping -w 500 -q 3");
    EXPECT_STREQ(DiagTraceCommandForClass(3), "pathping -w 500 -q 3 -4");
}

TEST(DiagHttpReplyBody, TheTextBetweenTheBodyTagsIsTaken) {
    struct Case {
        const char* reply;
        bool found;
        const char* body;
    };
    // An empty body counts as found, with length 0. A closing tag ahead of the opening one does
    // not count, and neither does an opening tag that is never closed.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n<html><body>1.2.3.4</body></html>", true, "1.2.3.4"},
        {"<body></body>", true, ""},
        {"</body><body>x", false, ""},
        {"<body>no end", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        DiagHttpReply reply;
        // Fed one byte at a time, as a slow server would send it.
        for (const char* p = c.reply; *p; ++p)
            DiagHttpAdd(&reply, p, 1);
        size_t start = 0, length = 0;
        ASSERT_EQ(DiagHttpBody(&reply, &start, &length), c.found) << c.reply;
        // The start and length are offsets into the reply's own data and are looked at only when a
        // body was found.
        if (c.found) {
            EXPECT_EQ(reply.data.substr(start, length), c.body);
        }
    }
    // Offers 40 blocks of 65,536 bytes, 2,621,440 in all. The reply must stop growing exactly at
    // its limit, keeping part of a block if need be, rather than overrun it or refuse the whole
    // block.
    DiagHttpReply big;
    std::string block(1 << 16, 'a');
    for (unsigned i = 0; i < 40; ++i)
        DiagHttpAdd(&big, block.data(), block.size());
    EXPECT_EQ(big.data.size(), DIAG_HTTP_REPLY_MAX);
}

// ---- loopback servers ------------------------------------------------------------------------
// Accepts on an ephemeral loopback port; each connection gets the reply (after the
// request's blank line) and is closed, unless the server is told to hold it open.
class MiniServer {
public:
    ~MiniServer() { Stop(); }
    // Port 0 lets the system choose a free port, which is read back into m_port. A fixed port is
    // for putting a second server on the same number at another loopback address.
    void Start(const std::string& reply, bool holdOpen, const char* address = "127.0.0.1", uint16_t port = 0) {
        m_reply = reply;
        m_hold = holdOpen;
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        inet_pton(AF_INET, address, &addr.sin_addr);
        ASSERT_EQ(bind(m_fd, (sockaddr*)&addr, sizeof(addr)), 0);
        // Listening starts before the thread does, so a client that connects right after Start
        // returns waits in the queue instead of being refused.
        ASSERT_EQ(listen(m_fd, 16), 0);
        socklen_t size = sizeof(addr);
        getsockname(m_fd, (sockaddr*)&addr, &size);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Loop(); });
    }
    // Does nothing if the server was never started or has already been stopped. The thread is
    // joined before the sockets are closed, because until then Loop may still use m_fd and add to
    // m_held.
    void Stop() {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        for (int fd : m_held)
            close(fd);
        close(m_fd);
    }
    uint16_t Port() const { return m_port; }

private:
    void Loop() {
        while (!m_stop) {
            pollfd p = {m_fd, POLLIN, 0};
            // The 20 ms limit lets the loop look at m_stop regularly; a blocking accept would
            // leave Stop waiting for a client that may never come.
            if (poll(&p, 1, 20) <= 0)
                continue;
            int fd = accept(m_fd, nullptr, nullptr);
            if (fd < 0)
                continue;
            // With no reply to give, the request is not read at all: the connection is just
            // accepted, then closed or held.
            if (!m_reply.empty()) {
                std::string request;
                char block[512];
                // A request may arrive in several parts, so it is gathered up to its blank line. A
                // client that closes, or stays silent for 2 seconds, ends the wait, and what came
                // so far is still recorded and answered.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    pollfd q = {fd, POLLIN, 0};
                    if (poll(&q, 1, 2000) <= 0)
                        break;
                    ssize_t got = recv(fd, block, sizeof(block), 0);
                    if (got <= 0)
                        break;
                    request.append(block, (size_t)got);
                }
                // The lock covers both the recording and the send. A client that has the reply
                // will therefore find its request in Requests(), and a thread that sees the
                // request there knows the send call has returned.
                std::lock_guard<std::mutex> guard(m_lock);
                m_requests += request;
                (void)!send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            }
            // A held connection stays open until Stop, so the client sees no end of the stream
            // however long it reads.
            if (m_hold)
                m_held.push_back(fd);
            else
                close(fd);
        }
    }

public:
    // Returns a copy of the requests of all connections so far, joined together; it may be called
    // while the server is running.
    std::string Requests() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    std::string m_reply;
    bool m_hold = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Needs no lock: the server thread alone adds to it, and Stop reads it after that thread has
    // been joined.
    std::vector<int> m_held;
    std::mutex m_lock;
    std::string m_requests;
};

// A loopback port nobody listens on.
uint16_t ClosedPort() {
    // The socket is bound so that the system picks a free port, but it never listens. Once it is
    // closed, a connection to that port is refused, which gives a quick and certain failure.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&addr, sizeof(addr));
    socklen_t size = sizeof(addr);
    getsockname(fd, (sockaddr*)&addr, &size);
    close(fd);
    return ntohs(addr.sin_port);
}

std::atomic<uint16_t> s_port6112, s_port80;
// Sends the two probe ports to whatever the test has set up and leaves other ports as they are. A
// test has to store the mapped ports before it starts the probe.
uint16_t MapPort(uint16_t port) {
    return port == 6112 ? s_port6112.load() : port == 80 ? s_port80.load() : port;
}

// The platform clock the probes' waits and the tests' times read: it stands still
// until a test moves it.
std::atomic<uint32_t> s_clockMs;
uint32_t ClockTick() {
    return s_clockMs.load();
}
uint64_t ClockFileTime() {
    // File time counts units of 100 ns, so one millisecond is 10,000 of them. The widening comes
    // before the multiplication because 32 bits would overflow from 429,497 ms on.
    return (uint64_t)s_clockMs.load() * 10000;
}
bool ClockCounter(uint64_t* counter) {
    *counter = s_clockMs.load();
    return true;
}
bool ClockFrequency(uint64_t* perSec) {
    *perSec = 1000;
    return true;
}
// All the sources read the same s_clockMs, and the counter's frequency of 1,000 per second makes
// its unit a millisecond, so times taken in different ways agree.
const ExeClockSource kClock = {ClockTick, ClockFileTime, ClockCounter, ClockFrequency};

// Moves the clock on by ms once ready() holds (looked at in real time, for at most
// 20 s); jumped tells whether it did.
class ClockJump {
public:
    // The thread keeps its own copy of ready, since the parameter is gone once the constructor
    // returns. What ready refers to must outlive this object, so tests declare the jump after the
    // server and variables it looks at.
    ClockJump(std::function<bool()> ready, uint32_t ms)
        : m_thread([this, ready, ms] {
              for (int i = 0; i < 4000 && !ready(); ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              m_jumped = true;
              s_clockMs += ms;
          }) {}
    // Joining here is required: destroying a std::thread that is still joinable ends the program.
    ~ClockJump() { Join(); }
    bool Jumped() {
        Join();
        return m_jumped;
    }

private:
    // Can run twice, from Jumped and again from the destructor; the second call finds nothing to
    // join.
    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<bool> m_jumped{false};
    // Declared last so that m_jumped is initialized before the thread that writes it starts.
    std::thread m_thread;
};

// Copies the report under its lock, for looking at it while a probe may still be appending.
std::string Locked(DiagReport* report) {
    CritSectEnter(&report->lock);
    std::string text = report->text;
    CritSectLeave(&report->lock);
    return text;
}

class DiagProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing here may wait for time to pass unless a test moves the clock.
        s_clockMs = 0;
        // The clock source, port map and hosts table are shared by the whole process, so each one
        // set here is put back in TearDown; otherwise later tests would run on a frozen clock.
        ExeTimeSetClockSource(&kClock);
        DiagReportInit(&m_run.report);
        m_run.cancelEvent = OsEventCreate(true, false);
        m_run.testEvent = OsEventCreate(false, false);
        m_run.cancelled = false;
        DiagSetPortMap(MapPort);
        Hosts("");
    }
    void TearDown() override {
        ExeTimeSetClockSource(nullptr);
        DiagSetPortMap(nullptr);
        ExeAddrResetHosts();
        OsEventClose(m_run.testEvent);
        OsEventClose(m_run.cancelEvent);
        DiagReportDestroy(&m_run.report);
    }
    static void Hosts(const std::string& table) { ExeAddrSetHosts(table.data(), table.size(), true); }
    // Reads without the lock, so it is meant for after the probe has returned; Locked is the one
    // to use while it runs.
    std::string Report() { return m_run.report.text; }
    DiagRunState m_run;
};

TEST_F(DiagProbeTest, ConnectProbeReportsEachPortOfEachAddress) {
    // One listener per address on the same port stands for a server accepting on 6112.
    MiniServer first, second;
    first.Start("", false, "127.0.0.1");
    // The same port number can be bound twice because the addresses differ. It has to be the same,
    // as MapPort turns 6112 into a single number for both addresses, and first must already be
    // started for its port to be known.
    second.Start("", false, "127.0.0.2", first.Port());
    s_port6112 = first.Port();
    s_port80 = ClosedPort();
    Hosts("127.0.0.1 two.test\n127.0.0.2 two.test\n");
    DiagConnectProbe(&m_run, "two.test");
    std::string report = Report();
    EXPECT_EQ(report.rfind("two.test\n", 0), 0u) << report;
    for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
        std::string good = std::string(address) + ":6112";
        std::string bad = std::string(address) + ":80";
        good = std::string(20 - good.size(), ' ') + good;
        bad = std::string(20 - bad.size(), ' ') + bad;
        EXPECT_NE(report.find(good + " - connect succeeded\n"), std::string::npos) << report;
        EXPECT_NE(report.find(bad + " - connect failed\n"), std::string::npos) << report;
    }
    // The closing line comes after the last attempt.
    EXPECT_EQ(report.find("\n\n"), report.size() - 2) << report;
}

TEST_F(DiagProbeTest, UnresolvableNamesGiveOneLookupLine) {
    DiagConnectProbe(&m_run, "nowhere.test");
    DiagHttpProbe(&m_run, "nowhere.test");
    DiagRouteTrace(&m_run, "nowhere.test");
    // Each of the three probes adds one line and stops there, and the exact comparison shows that
    // no heading or closing line goes with it.
    EXPECT_EQ(Report(), "nowhere.test - address lookup failed\n"
                        "nowhere.test - address lookup failed\n"
                        "nowhere.test - address lookup failed\n");
}

TEST_F(DiagProbeTest, HttpProbeTakesTheBodyOrReportsTheFault) {
    struct Case {
        const char* reply; // null: nobody listens
        const char* expected;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n<html><body>203.0.113.7</body></html>", "203.0.113.7\n\n"},
        {"HTTP/1.1 200 OK\r\n\r\n<html>no body here</html>", "Invalid http response\n"},
        {nullptr, "Connect failed\n"},
    };
    Hosts("127.0.0.1 ip.test\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The run state is shared by the cases, so the report is emptied to let each be compared
        // whole.
        m_run.report.text.clear();
        MiniServer server;
        if (c.reply) {
            server.Start(c.reply, false);
            s_port80 = server.Port();
        } else {
            s_port80 = ClosedPort();
        }
        DiagHttpProbe(&m_run, "ip.test");
        EXPECT_EQ(Report(), c.expected);
        if (c.reply) {
            // The server's record is compared in full, so this also shows that the probe sent its
            // request exactly once.
            EXPECT_EQ(server.Requests(), "GET /index.html HTTP/1.1\r\nHost: ip.test\r\n\r\n");
        }
    }
}

TEST_F(DiagProbeTest, HttpServerThatNeverClosesIsCancelledAfterTheWait) {
    // The server answers without the body's end and never closes: only the wait's end
    // (10,000 ms on the platform clock) shuts the socket, and the probe reports what came.
    Hosts("127.0.0.1 ip.test\n");
    MiniServer server;
    server.Start("HTTP/1.1 200 OK\r\n\r\n<body>x", true);
    s_port80 = server.Port();
    // The clock moves only after the request has been recorded, so the connection is already made
    // when the wait runs out. Since the clock otherwise stands still, the wait cannot end by
    // itself on a slow machine.
    ClockJump jump([&] { return !server.Requests().empty(); }, 10000);
    DiagHttpProbe(&m_run, "ip.test");
    EXPECT_TRUE(jump.Jumped()) << "the probe ended before its wait ran out";
    EXPECT_EQ(Report(), "Invalid http response\n");
}

TEST_F(DiagProbeTest, TheConnectProbeWaitsForItsLastAttempt) {
    // The connection on 6112 is held open by the server: the probe ends only when
    // its wait runs out and shuts it, after both attempts' lines.
    MiniServer holder;
    holder.Start("", true);
    s_port6112 = holder.Port();
    s_port80 = ClosedPort();
    Hosts("127.0.0.1 one.test\n");
    // These are shared between the test's thread, which sets returned after the probe, and the
    // jump's thread, which samples it.
    std::atomic<bool> returned{false}, returnedEarly{false};
    ClockJump jump(
        [&] {
            const std::string report = Locked(&m_run.report);
            if (report.find("succeeded") == std::string::npos || report.find("failed") == std::string::npos)
                return false;
            // Sampled while the clock still stands and the server still holds its connection. If
            // the probe had not waited for that connection, returned could already be true here.
            returnedEarly = returned.load();
            return true;
        },
        10000);
    DiagConnectProbe(&m_run, "one.test");
    returned = true;
    EXPECT_TRUE(jump.Jumped());
    // Read after Jumped has joined the thread, so the sampled value is final.
    EXPECT_FALSE(returnedEarly) << "the probe ended while a connection was still open";
    // The attempts' lines in either order, then the closing line.
    const std::string good = "      127.0.0.1:6112 - connect succeeded\n";
    const std::string bad = "        127.0.0.1:80 - connect failed\n";
    const std::string report = Report();
    EXPECT_TRUE(report == "one.test\n" + good + bad + "\n" || report == "one.test\n" + bad + good + "\n") << report;
}

TEST_F(DiagProbeTest, ThreadsThatCannotStartAreReportedWithTheSystemsText) {
    char16_t wide[129];
    OsFormatError(OS_ERROR_NOT_ENOUGH_MEMORY, 129, wide);
    char text[512];
    OsStrToNarrow(text, wide, sizeof(text));
    // An empty system text would let the comparisons below pass without showing that the text is
    // reported.
    ASSERT_NE(text[0], 0);
    const std::string line = std::string("ThreadCreate() failed 8\n") + text;
    // The one switch covers both users of threads tried here: the route trace and the readers of a
    // command's output.
    DiagSetThreadCreateFails(true);
    Hosts("127.0.0.1 echo.test\n");
    DiagRouteTrace(&m_run, "echo.test");
    // A command whose readers cannot start is ended rather than left to fill its pipes.
    const std::string command = Execute("sh -c \"head -c 200000 /dev/zero; sleep 1000\"");
    DiagSetThreadCreateFails(false);
    // The two results are kept apart: the fixture's report holds the trace's line alone, while
    // Execute returns the text of its own command.
    EXPECT_EQ(Report(), line);
    EXPECT_NE(command.find(line), std::string::npos) << command;
    EXPECT_EQ(command.find("exit code"), std::string::npos) << command;
}

TEST_F(DiagProbeTest, RouteTracesRunTogetherAndAppendInAddressOrder) {
    // Each trace waits until both have started, so they must run at the same time;
    // the second address's trace finishes first.
    std::string dir = TestTempDir();
    // The address follows the command as an argument, which "sh -c" sees as $0. Each trace creates
    // a file named after its address and loops until both files exist, so traces run one after the
    // other would never finish. The first address then sleeps 0.2 s more, yet its output must
    // still come first.
    std::string command = "sh -c \"touch '" + dir + "/'$0; while [ ! -e '" + dir + "/127.0.0.1' ] || [ ! -e '" + dir +
                          "/127.0.0.2' ]; do sleep 0.01; done; [ $0 = 127.0.0.1 ] && sleep 0.2; echo trace $0\"";
    DiagSetCommand(DIAG_COMMAND_TRACE, command.c_str());
    Hosts("127.0.0.1 echo.test\n127.0.0.2 echo.test\n");
    DiagRouteTrace(&m_run, "echo.test");
    // The override is removed before the checks, because a failing ASSERT leaves the test at once.
    DiagSetCommand(DIAG_COMMAND_TRACE, nullptr);
    std::string report = Report();
    size_t first = report.find("trace 127.0.0.1\n");
    size_t second = report.find("trace 127.0.0.2\n");
    ASSERT_NE(first, std::string::npos) << report;
    ASSERT_NE(second, std::string::npos) << report;
    EXPECT_LT(first, second) << report;
}

TEST_F(DiagProbeTest, GraphicsReportAppendsTheFileAndDeletesIt) {
    // The command notes the file's name beside the test, then writes or removes it.
    const std::string note = TestTempDir() + "/graphics-name";
    struct Case {
        const char* action;
        const char* expected;
    };
    // The doubled escapes leave \" in the command line, a quote inside the quoted script, so the
    // shell sees "$0" in quotes. $0 is the name of the file the graphics command is asked to
    // write.
    const Case cases[] = {
        {"echo graphics adapter >\\\"$0\\\"", "graphics adapter\n"},
        {"rm \\\"$0\\\"", "Error 2: unable to read file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        m_run.report.text.clear();
        std::string command = "sh -c \"echo $0 >'" + note + "'; " + c.action + "\"";
        DiagSetCommand(DIAG_COMMAND_GRAPHICS, command.c_str());
        DiagGraphicsReport(&m_run);
        DiagSetCommand(DIAG_COMMAND_GRAPHICS, nullptr);
        std::string name;
        ASSERT_TRUE(TestReadFile(note, &name));
        // The note was written by echo, so the name is cut at its line feed before it is used as a
        // path.
        name = name.substr(0, name.find('\n'));
        EXPECT_NE(name.find("/QVT"), std::string::npos) << name;
        // This tells most in the first case, where the file was written and read; in the second
        // the command has already removed it.
        EXPECT_FALSE(TestFileExists(name)) << "deleted";
        std::string report = Report();
        EXPECT_NE(report.find(c.expected), std::string::npos) << report;
    }
}

// ---- whole runs ----------------------------------------------------------------------------
struct Script {
    // Taken by OnView on each call. The tests read the buttons without it, after DiagRun has
    // returned.
    std::mutex lock;
    std::vector<std::string> buttons;
    bool pressCancel = false;
    // An index into the dialog's list of tests, the same numbering that DiagGetTestText takes.
    unsigned cancelAtTest = 0;                 // cancels once this test runs
    std::vector<std::string> cancelAfterFiles; // ... and these files exist
    bool pressView = false;
};

// Stands in for the user: returning true presses the button currently shown. It is called again
// and again with the dialog's state, so a press can wait for a condition simply by returning false
// until it holds.
bool OnView(void* context, const PlatStatusView* view) {
    Script* script = (Script*)context;
    std::lock_guard<std::mutex> guard(script->lock);
    std::string button = view->button;
    // A label is noted only when it differs from the last one, so the list gives the sequence of
    // buttons and not the number of calls.
    if (script->buttons.empty() || script->buttons.back() != button)
        script->buttons.push_back(button);
    // Cancels once the first test runs.
    if (button == "&Cancel" && script->pressCancel && !strcmp(view->status[script->cancelAtTest], "Testing...")) {
        bool ready = true;
        for (const std::string& file : script->cancelAfterFiles)
            ready = ready && TestFileExists(file);
        return ready;
    }
    return button == "&View results" && script->pressView;
}

class DiagRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The same file in two forms: m_path for the test's own reading, m_wide for DiagRun.
        m_path = TestTempDir() + "/NetworkDiag.log";
        ASSERT_TRUE(OsPathFromPosix(m_path.c_str(), m_wide, 512));
        // Every probe name unmapped, so each lookup fails at once.
        ExeAddrSetHosts("", 0, true);
        // The output carries a ready-made CR LF, a NUL and a lone carriage return, so that a whole
        // run must clean it: "adapter\r\n\0zero\rcr\n" should reach the file as
        // "adapter\r\nzerocr\r\n".
        DiagSetCommand(DIAG_COMMAND_ADAPTERS, "printf \"adapter\\r\\n\\0zero\\rcr\\n\"");
        DiagSetCommand(DIAG_COMMAND_CONNECTIONS, "echo connections");
        DiagSetCommand(DIAG_COMMAND_GRAPHICS, "sh -c \"echo graphics summary >\\\"$0\\\"\"");
        PlatDialogSetStatusScript(OnView, &m_script);
    }
    void TearDown() override {
        PlatDialogSetStatusScript(nullptr, nullptr);
        // Resets every row, including those that only a single test replaced, so no test has to
        // undo its own commands.
        for (unsigned row = 0; row < DIAG_COMMAND_ROWS; ++row)
            DiagSetCommand((DiagCommandRow)row, nullptr);
        ExeAddrResetHosts();
    }
    std::string ReadReport() {
        std::string text;
        EXPECT_TRUE(TestReadFile(m_path, &text));
        return text;
    }
    std::string m_path;
    char16_t m_wide[512];
    Script m_script;
};

// Builds expected text by putting a carriage return before each line feed. The input must have
// bare line feeds, since an existing pair would get a second carriage return.
std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

TEST_F(DiagRunTest, ACompleteRunIsFramedAndOpenedFromTheButton) {
    m_script.pressView = true;
    EXPECT_EQ(DiagRun(m_wide), 1);
    std::string report = ReadReport();
    const std::string line(78, '=');
    EXPECT_EQ(report.rfind("Tolhaven diagnostic utility [", 0), 0u) << report;
    EXPECT_NE(report.find("]\r\n\r\nWindows version: "), std::string::npos);
    for (unsigned test = 0; test < DIAG_TEST_COUNT; ++test) {
        // The block is looked up whole, so the heading's text and the rules above and below it
        // must stand together; the time line is then searched from that place on.
        std::string block = Crlf("\n" + line + "\n= " + DiagGetTestText(test) + "\n" + line + "\n");
        size_t at = report.find(block);
        ASSERT_NE(at, std::string::npos) << test << report;
        EXPECT_NE(report.find("Completed in ", at), std::string::npos);
    }
    EXPECT_NE(report.find("adapter\r\nzerocr\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("connections\r\n"), std::string::npos);
    EXPECT_NE(report.find(std::string(g_netDiagEchoHost) + " - address lookup failed\r\n"), std::string::npos);
    EXPECT_NE(report.find("graphics summary\r\n"), std::string::npos);
    EXPECT_TRUE(report.ends_with("\r\nTest complete\r\n<EOF>\r\n")) << report;
    // Checks the pairing both ways over the whole file: no carriage return without its line feed,
    // no line feed without its carriage return, and no NUL.
    for (size_t i = 0; i < report.size(); ++i) {
        ASSERT_NE(report[i], '\0') << i;
        if (report[i] == '\r') {
            ASSERT_EQ(report[i + 1], '\n') << i;
        }
        if (report[i] == '\n') {
            ASSERT_EQ(report[i - 1], '\r') << i;
        }
    }
    // Cancel is offered during the tests and gives way to the view button once they are done, with
    // no other label between.
    EXPECT_EQ(m_script.buttons, (std::vector<std::string>{"&Cancel", "&View results"}));
    EXPECT_STREQ(PlatShellGetLastVerb(), "open");
    char posix[512];
    ASSERT_TRUE(OsPathToPosix(m_wide, posix, sizeof(posix)));
    EXPECT_STREQ(PlatShellGetLastFile(), posix);
    // Headless nothing shows the report: the terminal hears where it is, as this
    // machine names it.
    EXPECT_EQ(std::string(PlatDialogGetLastText()), std::string("The report of the network diagnostic is in ") + posix);
    EXPECT_EQ(std::string(PlatDialogGetLastText()).find("C:"), std::string::npos);
}

TEST_F(DiagRunTest, ACancelledRunKillsTheCommandAndEndsWithItsFooter) {
    // The first test's command would outlast the test run, so DiagRun can return soon only if the
    // cancel kills the shell and its background sleep.
    DiagSetCommand(DIAG_COMMAND_ADAPTERS, "sh -c \"sleep 1000 & sleep 1000\"");
    m_script.pressCancel = true;
    EXPECT_EQ(DiagRun(m_wide), 0);
    std::string report = ReadReport();
    EXPECT_TRUE(report.ends_with("\r\nTest canceled\r\n<EOF>\r\n")) << report;
    EXPECT_NE(report.find(std::string("= ") + DiagGetTestText(0)), std::string::npos) << report;
    EXPECT_EQ(report.find(DiagGetTestText(1)), std::string::npos) << "no test after the cancel";
    // Once pressed, the button changes to "Canceling", for which OnView has no press, and the view
    // button never appears.
    EXPECT_EQ(m_script.buttons, (std::vector<std::string>{"&Cancel", "Canceling"}));
}

TEST_F(DiagRunTest, CancellingDuringTheRouteTraceKillsBothTraces) {
    // Both traces note their start and then run until killed; the cancel comes once
    // both have started.
    const std::string dir = TestTempDir();
    std::string trace = "sh -c \"echo tracing $0; touch '" + dir + "/'$0; sleep 1000 & sleep 1000\"";
    DiagSetCommand(DIAG_COMMAND_TRACE, trace.c_str());
    std::string hosts = std::string("127.0.0.1 ") + g_netDiagEchoHost + "\n127.0.0.2 " + g_netDiagEchoHost + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    m_script.pressCancel = true;
    // The fourth index is the route trace: the trace command is running then, and the test after
    // it, index 5, must not appear in the report.
    m_script.cancelAtTest = 4;
    m_script.cancelAfterFiles = {dir + "/127.0.0.1", dir + "/127.0.0.2"};
    EXPECT_EQ(DiagRun(m_wide), 0);
    std::string report = ReadReport();
    // What a trace printed before it was killed is kept, and it still goes into the report in
    // address order.
    EXPECT_NE(report.find("tracing 127.0.0.1\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("tracing 127.0.0.2\r\n"), std::string::npos) << report;
    EXPECT_LT(report.find("tracing 127.0.0.1"), report.find("tracing 127.0.0.2"));
    EXPECT_TRUE(report.ends_with("\r\nTest canceled\r\n<EOF>\r\n")) << report;
    EXPECT_EQ(report.find(DiagGetTestText(5)), std::string::npos) << "no test after the cancel";
}

// Looks the window up in the platform's list and stops at the match. A window that is not listed
// counts as not visible.
bool Visible(uint32_t window) {
    struct Seek {
        uint32_t window;
        bool visible;
    } seek = {window, false};
    PlatWindowEnum(
        [](void* context, const PlatWindowInfo& info) {
            Seek* s = (Seek*)context;
            if (info.id == s->window)
                s->visible = info.visible;
            return info.id != s->window;
        },
        &seek);
    return seek.visible;
}

struct ActiveWindowWatch {
    Script* script;
    uint32_t window;
    // Once set it stays set, so a window shown for just one view of the dialog is still caught
    // afterwards.
    std::atomic<bool> shownDuringDialog{false};
};
// Samples the window on each view of the dialog, then lets OnView decide about the button, so the
// run goes on as in the other tests.
bool WatchActiveWindow(void* context, const PlatStatusView* view) {
    ActiveWindowWatch* watch = (ActiveWindowWatch*)context;
    if (Visible(watch->window))
        watch->shownDuringDialog = true;
    return OnView(watch->script, view);
}

TEST_F(DiagRunTest, TheActiveWindowIsHiddenDuringTheDialogAndShownAfter) {
    struct Case {
        const char* what;
        bool view;
        int result;
        bool minimized;
    };
    // Both ways out of the dialog must show the window again, but it is left minimized only when
    // the results were opened.
    const Case cases[] = {
        {"after viewing the results", true, 1, true},
        {"after a cancel", false, 0, false},
    };
    for (const Case& c : cases) {
        PlatWindowResetModel();
        const uint32_t window = PlatWindowCreate(u"Game", u"Game", true);
        ASSERT_NE(window, 0u);
        PlatWindowSetActive(window);
        // A new script for each case keeps one case's settings out of the next; it takes the place
        // of the fixture's script.
        Script script;
        script.pressView = c.view;
        script.pressCancel = !c.view;
        ActiveWindowWatch watch;
        watch.script = &script;
        watch.window = window;
        PlatDialogSetStatusScript(WatchActiveWindow, &watch);
        EXPECT_EQ(DiagRun(m_wide), c.result) << c.what;
        EXPECT_FALSE(watch.shownDuringDialog.load()) << c.what;
        EXPECT_TRUE(Visible(window)) << c.what;
        EXPECT_EQ(PlatWindowIsMinimized(window), c.minimized) << c.what;
        PlatWindowDestroy(window);
    }
    PlatWindowResetModel();
}

TEST_F(DiagRunTest, EachTestsTimeComesFromThePlatformClock) {
    // The clock stands still but for the 10,000 ms the external-address probe waits
    // for a server that never closes.
    s_clockMs = 0;
    // This fixture normally runs on the real clock and real ports, so the test installs both
    // replacements and takes them away again before its first fatal check.
    ExeTimeSetClockSource(&kClock);
    MiniServer server;
    server.Start("HTTP/1.1 200 OK\r\n\r\n<body>x", true);
    s_port80 = server.Port();
    DiagSetPortMap(MapPort);
    // Only the external-address name is mapped, so the other probes still fail at their lookup and
    // take no time on the frozen clock.
    const std::string hosts = std::string("127.0.0.1 ") + g_netDiagAddressHost + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    ClockJump jump([&] { return !server.Requests().empty(); }, 10000);
    m_script.pressView = true;
    EXPECT_EQ(DiagRun(m_wide), 1);
    EXPECT_TRUE(jump.Jumped());
    ExeTimeSetClockSource(nullptr);
    DiagSetPortMap(nullptr);
    const std::string report = ReadReport();
    // The jump of 10,000 ms is the only time that passes, so this test's line must read exactly
    // 10.00 seconds.
    EXPECT_NE(report.find(Crlf("Invalid http response\nCompleted in 10.00 seconds\n")), std::string::npos) << report;
    const size_t adapters = report.find(DiagGetTestText(0));
    ASSERT_NE(adapters, std::string::npos);
    // Both searches start at the first test's heading. Equal positions mean that the very first
    // time line after it is the one that reads 0.00 seconds.
    EXPECT_EQ(report.find("Completed in ", adapters), report.find("Completed in 0.00 seconds", adapters)) << report;
}

} // namespace
