// Log: file lines, queues and what they keep, file ids, truncation, lines from
// several threads, and the throttle on an injected clock.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Tests/Support/TestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace LogTestLocal {

namespace {

std::u16string WindowsPath(const std::string& name) {
    std::string posix = TestTempDir() + "/" + name;
    char16_t path[1024];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), path, 1024));
    return path;
}

std::string ReadLog(const std::string& name) {
    std::string contents;
    EXPECT_TRUE(TestReadFile(TestTempDir() + "/" + name, &contents));
    return contents;
}

// Everything a queue returns from now on, until it runs dry.
std::vector<std::pair<int, std::u16string>> Drain(HLogQueue queue) {
    std::vector<std::pair<int, std::u16string>> out;
    int severity = -1;
    while (const char16_t* text = LogQueueGet(queue, &severity))
        out.push_back({severity, text});
    EXPECT_EQ(severity, LOG_NO_MESSAGE);
    return out;
}

std::vector<std::u16string> Texts(const std::vector<std::pair<int, std::u16string>>& messages) {
    std::vector<std::u16string> out;
    for (const auto& m : messages)
        out.push_back(m.second);
    return out;
}

TEST(LogFile, LinesCarryTheSeverityNameAndCrLf) {
    unsigned id = LogFileOpen(WindowsPath("a.log").c_str());
    ASSERT_NE(id, 0u);
    LogMsg(LOG_ERROR, u"abc");
    LogMsg(LOG_DEBUG, u"%d-%s-%S", 7, u"wide", "narrow");
    LogMsgAnsi(LOG_PERF, "%s %u", "frame", 16u);
    LogMsg(LOG_FATAL, u"caf\u00e9");
    LogFileClose(id);
    EXPECT_EQ(ReadLog("a.log"), "Error: abc\r\n"
                                "Debug: 7-wide-narrow\r\n"
                                "Perf: frame 16\r\n"
                                "Fatal: caf\xC3\xA9\r\n");
}

// A line is in the file as soon as it is logged, whatever its severity: a process
// that is killed or hangs before it closes the log loses nothing it logged.
TEST(LogFile, EachLineIsInTheFileAsSoonAsItIsLogged) {
    unsigned id = LogFileOpen(WindowsPath("now.log").c_str());
    ASSERT_NE(id, 0u);
    LogMsg(LOG_DEBUG, u"first");
    EXPECT_EQ(ReadLog("now.log"), "Debug: first\r\n");
    LogMsgAnsi(LOG_ERROR, "second %d", 2);
    EXPECT_EQ(ReadLog("now.log"), "Debug: first\r\nError: second 2\r\n");
    LogFileClose(id);
}

TEST(LogFile, IdsStayDense) {
    unsigned a = LogFileOpen(WindowsPath("A.log").c_str());
    unsigned b = LogFileOpen(WindowsPath("B.log").c_str());
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    LogMsg(LOG_ERROR, u"both");
    LogFileClose(1); // B takes id 1
    LogMsg(LOG_ERROR, u"only B");
    LogFileClose(2); // no such id any more: nothing happens
    LogMsg(LOG_ERROR, u"still B");
    LogFileClose(1);
    LogMsg(LOG_ERROR, u"nobody");
    EXPECT_EQ(ReadLog("A.log"), "Error: both\r\n");
    EXPECT_EQ(ReadLog("B.log"), "Error: both\r\nError: only B\r\nError: still B\r\n");
    LogFileClose(0);
}

TEST(LogFile, PathsThatCannotBeOpenedGiveZero) {
    EXPECT_EQ(LogFileOpen(u"Q:\\no-such-drive.log"), 0u);
    EXPECT_EQ(LogFileOpen(WindowsPath("missing-folder/x.log").c_str()), 0u);
    EXPECT_EQ(LogFileOpen(nullptr), 0u);
    // A long path is not cut at 260 bytes by the boundary.
    std::string folder(200, 'd');
    std::string name = folder + "/" + std::string(120, 'n') + ".log";
    ASSERT_EQ(system(("mkdir -p " + TestTempDir() + "/" + folder).c_str()), 0);
    unsigned id = LogFileOpen(WindowsPath(name).c_str());
    EXPECT_NE(id, 0u);
    LogMsg(LOG_ERROR, u"long");
    LogFileClose(id);
    EXPECT_EQ(ReadLog(name), "Error: long\r\n");
}

TEST(LogFile, LinesOfSeveralThreadsNeverInterleave) {
    unsigned id = LogFileOpen(WindowsPath("threads.log").c_str());
    ASSERT_NE(id, 0u);
    constexpr int kThreads = 4, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            std::u16string pad(50 + 20 * t, char16_t(u'a' + t));
            for (int i = 0; i < kLines; ++i)
                LogMsg(LOG_DEBUG, u"T%d %d %s", t, i, pad.c_str());
        });
    for (std::thread& thread : threads)
        thread.join();
    LogFileClose(id);

    std::string contents = ReadLog("threads.log");
    std::vector<int> next(kThreads, 0);
    size_t pos = 0;
    while (pos < contents.size()) {
        size_t end = contents.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = contents.substr(pos, end - pos);
        int t = -1, i = -1;
        char padText[256] = {};
        ASSERT_EQ(sscanf(line.c_str(), "Debug: T%d %d %255s", &t, &i, padText), 3) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(std::string(padText), std::string(50 + 20 * t, char('a' + t))) << line;
        EXPECT_EQ(i, next[t]++) << line; // each thread's lines in its own order
        pos = end + 2;
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines);
}

// Another writer of the same file: a process that opened it through the log and
// holds its flock until it ends (here: until Release).
class OtherWriter {
public:
    explicit OtherWriter(const std::string& name, const std::string& contents) {
        EXPECT_TRUE(TestWriteFile(TestTempDir() + "/" + name, contents));
        m_fd = open((TestTempDir() + "/" + name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    ~OtherWriter() { Release(); }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;
    void Release() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A second client on the same folder opens the log the running one writes: that log
// is neither emptied nor written into, and this log's lines wait in memory. When the
// file comes free (the other writer ended) while this log still has it, it takes the
// file over: emptied, then the waiting lines in order, then the new ones.
TEST(LogFile, AFileAnotherWriterHoldsIsNeitherEmptiedNorWrittenUntilItIsFree) {
    OtherWriter other("held.log", "Debug: the running client\r\n");
    unsigned id = LogFileOpen(WindowsPath("held.log").c_str());
    ASSERT_NE(id, 0u);
    LogMsg(LOG_DEBUG, u"waiting %d", 1);
    LogMsgAnsi(LOG_ERROR, "waiting %d", 2);
    EXPECT_EQ(ReadLog("held.log"), "Debug: the running client\r\n");
    other.Release();
    LogMsg(LOG_DEBUG, u"taken over");
    EXPECT_EQ(ReadLog("held.log"), "Debug: waiting 1\r\nError: waiting 2\r\nDebug: taken over\r\n");
    LogFileClose(id);
}

// The refused second client ends while the first still runs: whatever it had waiting
// is dropped, the first's file stays as it was, and the next writer after the first
// one takes the file as a fresh log.
TEST(LogFile, LinesStillWaitingAtCloseLeaveTheHeldFileAsItWas) {
    OtherWriter other("kept.log", "Debug: one\r\nDebug: two\r\n");
    unsigned id = LogFileOpen(WindowsPath("kept.log").c_str());
    ASSERT_NE(id, 0u);
    LogMsg(LOG_DEBUG, u"never written");
    LogFileClose(id);
    EXPECT_EQ(ReadLog("kept.log"), "Debug: one\r\nDebug: two\r\n");
    other.Release();
    id = LogFileOpen(WindowsPath("kept.log").c_str());
    ASSERT_NE(id, 0u);
    EXPECT_EQ(ReadLog("kept.log"), "") << "a free file is emptied at open, as a new run's log";
    LogMsg(LOG_DEBUG, u"fresh");
    LogFileClose(id);
    EXPECT_EQ(ReadLog("kept.log"), "Debug: fresh\r\n");
}

// What waits is bounded: the first lines are kept, the rest are counted and the count
// is written where they would have been.
TEST(LogFile, WaitingLinesAreBoundedAndTheLostOnesCounted) {
    OtherWriter other("bounded.log", "");
    unsigned id = LogFileOpen(WindowsPath("bounded.log").c_str());
    ASSERT_NE(id, 0u);
    const std::u16string pad(90, u'x');
    constexpr int kLines = 2000; // about 200 KB
    for (int i = 0; i < kLines; ++i)
        LogMsg(LOG_DEBUG, u"%04d %s", i, pad.c_str());
    other.Release();
    LogMsg(LOG_DEBUG, u"after");
    LogFileClose(id);
    const std::string log = ReadLog("bounded.log");
    const std::string first = "Debug: 0000 " + std::string(90, 'x') + "\r\n";
    EXPECT_EQ(log.rfind(first, 0), 0u);
    const size_t lineBytes = first.size();
    const unsigned kept = (unsigned)(64 * 1024 / lineBytes);
    char kept0[16], lost[128];
    snprintf(kept0, sizeof(kept0), "Debug: %04u ", kept - 1);
    snprintf(lost, sizeof(lost), "Error: Log: %u lines were lost while another process held this file\r\n",
             kLines - kept);
    EXPECT_NE(log.find(kept0), std::string::npos);
    EXPECT_EQ(log.substr(kept * lineBytes), std::string(lost) + "Debug: after\r\n");
}

// The start-up's report queue would keep every message alive; these tests own the
// only queues while they run.
class LogQueueTest : public ::testing::Test {
protected:
    void SetUp() override { ErrShutdown(); }
    void TearDown() override {
        for (HLogQueue q : m_queues)
            LogQueueDestroy(q);
        ErrStartup();
    }
    HLogQueue Make(uint32_t flags) {
        m_queues.push_back(LogQueueCreate(flags));
        return m_queues.back();
    }
    void Destroy(HLogQueue q) {
        m_queues.erase(std::find(m_queues.begin(), m_queues.end(), q));
        LogQueueDestroy(q);
    }
    std::vector<HLogQueue> m_queues;
};

TEST_F(LogQueueTest, FromOldestReturnsEveryHeldMessageThenNothing) {
    Make(0); // holds what is logged from now on
    LogMsg(LOG_DEBUG, u"one");
    LogMsg(LOG_ERROR, u"two");
    LogMsgAnsi(LOG_FATAL, "three");
    HLogQueue all = Make(LOG_QUEUE_FROM_OLDEST);
    std::vector<std::pair<int, std::u16string>> expected = {{0, u"one"}, {2, u"two"}, {3, u"three"}};
    EXPECT_EQ(Drain(all), expected);
    int severity = -1;
    EXPECT_EQ(LogQueueGet(all, &severity), nullptr);
    EXPECT_EQ(severity, LOG_NO_MESSAGE);
    // A queue without the flag sees only what comes after it.
    HLogQueue later = Make(0);
    LogMsg(LOG_PERF, u"four");
    EXPECT_EQ(Texts(Drain(later)), std::vector<std::u16string>{u"four"});
    EXPECT_EQ(Texts(Drain(all)), std::vector<std::u16string>{u"four"});
}

TEST_F(LogQueueTest, TwoQueuesReadIndependentlyAndFreeTogether) {
    HLogQueue a = Make(0);
    HLogQueue b = Make(0);
    LogMsg(LOG_ERROR, u"m1");
    LogMsg(LOG_ERROR, u"m2");
    EXPECT_EQ(Texts(Drain(a)), (std::vector<std::u16string>{u"m1", u"m2"}));

    // b has not passed m1: a new queue from the oldest still finds it.
    HLogQueue probe = Make(LOG_QUEUE_FROM_OLDEST);
    EXPECT_EQ(Texts(Drain(probe)), (std::vector<std::u16string>{u"m1", u"m2"}));
    Destroy(probe);

    int severity;
    EXPECT_EQ(std::u16string(LogQueueGet(b, &severity)), u"m1");
    // The text returned last stays valid until the next read of this queue.
    const char16_t* m2 = LogQueueGet(b, &severity);
    ASSERT_NE(m2, nullptr);
    probe = Make(LOG_QUEUE_FROM_OLDEST);
    EXPECT_EQ(Texts(Drain(probe)), std::vector<std::u16string>{u"m2"}); // m1 is gone
    Destroy(probe);
    EXPECT_EQ(std::u16string(m2), u"m2");
    EXPECT_EQ(LogQueueGet(b, &severity), nullptr);

    probe = Make(LOG_QUEUE_FROM_OLDEST);
    EXPECT_TRUE(Drain(probe).empty()); // both have passed everything
}

TEST_F(LogQueueTest, DestroyingTheLastQueueRemovesTheQueueSink) {
    HLogQueue q = Make(0);
    LogMsg(LOG_ERROR, u"kept");
    Destroy(q);
    LogMsg(LOG_ERROR, u"lost");
    HLogQueue all = Make(LOG_QUEUE_FROM_OLDEST);
    EXPECT_TRUE(Drain(all).empty());
}

TEST_F(LogQueueTest, LongMessagesAreCutTo1023) {
    HLogQueue q = Make(0);
    std::u16string longText(2000, u'x');
    for (size_t i = 0; i < longText.size(); ++i)
        longText[i] = char16_t(u'a' + i % 26);
    LogMsg(LOG_ERROR, u"%s", longText.c_str());
    std::string narrow(2000, 'q');
    LogMsgAnsi(LOG_ERROR, "%s", narrow.c_str());
    auto messages = Texts(Drain(q));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], longText.substr(0, 1023));
    EXPECT_EQ(messages[1], std::u16string(1023, u'q'));
}

// A queue that is never read, or read rarely, no longer keeps every line: the log
// holds its newest lines, and a reader left behind resumes at the oldest held one and
// learns how many it missed.
TEST_F(LogQueueTest, AReaderLeftBehindResumesAtTheOldestHeldAndLearnsWhatItMissed) {
    HLogQueue behind = Make(0);
    const unsigned extra = 10;
    for (unsigned i = 0; i < LOG_TAIL_MESSAGES + extra; ++i)
        LogMsg(LOG_ERROR, u"line %u", i);
    uint32_t held = 0;
    uint64_t bytes = 0;
    LogGetHeld(&held, &bytes);
    EXPECT_EQ(LOG_TAIL_MESSAGES, held);
    int severity = -1;
    EXPECT_EQ(std::u16string(u"line 10"), LogQueueGet(behind, &severity));
    EXPECT_EQ(LOG_ERROR, severity);
    EXPECT_EQ(extra, LogQueueDropped(behind));
    EXPECT_EQ(std::u16string(u"line 11"), LogQueueGet(behind, &severity));
    EXPECT_EQ(0u, LogQueueDropped(behind));
    // A queue from the oldest starts at what is still held and is told lines are gone.
    HLogQueue probe = Make(LOG_QUEUE_FROM_OLDEST);
    EXPECT_EQ(std::u16string(u"line 11"), LogQueueGet(probe, &severity));
    EXPECT_GE(LogQueueDropped(probe), extra);
    EXPECT_EQ(std::u16string(u"line 12"), LogQueueGet(probe, &severity));
    EXPECT_EQ(0u, LogQueueDropped(probe));
}

// A text handed out stays valid until its queue's next read even when the tail drops
// its record meanwhile (the sanitizer build would report a freed record).
TEST_F(LogQueueTest, TheTextReturnedLastOutlivesItsDropFromTheTail) {
    HLogQueue a = Make(0);
    HLogQueue b = Make(0);
    LogMsg(LOG_ERROR, u"first");
    int severity = -1;
    const char16_t* fromA = LogQueueGet(a, &severity);
    const char16_t* fromB = LogQueueGet(b, &severity);
    ASSERT_TRUE(fromA && fromB);
    for (unsigned i = 0; i < LOG_TAIL_MESSAGES + 5; ++i)
        LogMsg(LOG_ERROR, u"next %u", i);
    EXPECT_EQ(std::u16string(u"first"), fromA);
    EXPECT_EQ(std::u16string(u"first"), fromB);
    // Both had "first"; what they missed are the five lines dropped after it.
    EXPECT_EQ(std::u16string(u"next 5"), LogQueueGet(a, &severity));
    EXPECT_EQ(5u, LogQueueDropped(a));
    EXPECT_EQ(std::u16string(u"first"), fromB);
    EXPECT_EQ(std::u16string(u"next 5"), LogQueueGet(b, &severity));
    EXPECT_EQ(5u, LogQueueDropped(b));
    // A queue destroyed while it holds a dropped record frees it.
    HLogQueue c = Make(0);
    LogMsg(LOG_ERROR, u"kept by c");
    EXPECT_EQ(std::u16string(u"kept by c"), LogQueueGet(c, &severity));
    for (unsigned i = 0; i < LOG_TAIL_MESSAGES; ++i)
        LogMsg(LOG_ERROR, u"more %u", i);
    Destroy(c);
}

TEST_F(LogQueueTest, LongLinesAreBoundedByBytes) {
    Make(0);
    const std::u16string text(1000, u'x');
    for (unsigned i = 0; i < LOG_TAIL_MESSAGES; ++i)
        LogMsg(LOG_ERROR, u"%s", text.c_str());
    uint32_t held = 0;
    uint64_t bytes = 0;
    LogGetHeld(&held, &bytes);
    EXPECT_LE(bytes, LOG_TAIL_BYTES);
    EXPECT_GT(bytes, LOG_TAIL_BYTES - 2 * 4096);
    EXPECT_LT(held, LOG_TAIL_MESSAGES);
}

TEST(LogArguments, Assertions) {
    EXPECT_ASSERT_DEATH(LogMsg(LOG_NUM_LOGTYPES, u"x"), "severity >= 0 && severity < LOG_NUM_LOGTYPES");
    EXPECT_ASSERT_DEATH(LogMsg(-1, u"x"), "severity >= 0 && severity < LOG_NUM_LOGTYPES");
    EXPECT_ASSERT_DEATH(LogMsg(LOG_ERROR, nullptr), "format");
    EXPECT_ASSERT_DEATH(LogQueueDestroy(nullptr), "logQ");
    AssertCapture capture;
    HLogQueue q = LogQueueCreate(0);
    LogMsg(7, u"dropped");
    EXPECT_TRUE(capture.Saw("severity >= 0 && severity < LOG_NUM_LOGTYPES"));
    int severity = 0;
    EXPECT_EQ(LogQueueGet(q, &severity), nullptr);
    LogQueueDestroy(q);
}

// ---- throttle on an injected millisecond clock ------------------------------------------------
uint32_t s_tick;
uint32_t FakeTick() {
    return s_tick;
}
uint64_t FakeFileTime() {
    return 0;
}
bool FakeCounter(uint64_t* c) {
    *c = 0;
    return true;
}
bool FakeFrequency(uint64_t* f) {
    *f = 1000;
    return true;
}
const ExeClockSource kFakeSource = {FakeTick, FakeFileTime, FakeCounter, FakeFrequency};

class LogThrottle : public ::testing::Test {
protected:
    void SetUp() override {
        // Start next to a wrap of the 32-bit tick: only signed differences work.
        s_tick = 0xFFFFF000u;
        ExeTimeSetClockSource(&kFakeSource);
        ExeTimeResetOffset();
        m_queue = LogQueueCreate(0);
    }
    void TearDown() override {
        LogQueueDestroy(m_queue);
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
    }
    void At(uint32_t ms, unsigned line, const char* file = s_file) {
        s_tick = 0xFFFFF000u + ms;
        LogMsgThrottled(LOG_ERROR, file, line, u"disk %s", u"full");
    }
    static const char* s_file;
    HLogQueue m_queue = nullptr;
};
const char* LogThrottle::s_file = "Source.cpp";

TEST_F(LogThrottle, RepeatsWithin10SecondsAreDropped) {
    At(0, 10);     // written
    At(5000, 10);  // same place, same text: dropped
    At(5000, 11);  // another line: written
    At(9999, 10);  // dropped
    At(10000, 10); // 10 s after it was written: written again
    At(15000, 10); // dropped: measured from the last write
    static const char kSameNameOtherPointer[] = "Source.cpp";
    At(15000, 10, kSameNameOtherPointer); // files are compared as pointers
    s_tick += 1;
    LogMsgThrottledAnsi(LOG_ERROR, s_file, 10, "disk %s", "full"); // same text through the narrow form
    LogMsgThrottledAnsi(LOG_ERROR, s_file, 10, "disk %s", "empty");
    auto messages = Texts(Drain(m_queue));
    EXPECT_EQ(messages,
              (std::vector<std::u16string>{u"disk full", u"disk full", u"disk full", u"disk full", u"disk empty"}));
}

} // namespace

namespace {

// The platform layer's error lines reach the log.
TEST(LogSeams, PlatformErrorLinesAreLogged) {
    HLogQueue q = LogQueueCreate(0);
    OsLogSeam(LOG_ERROR, "GetModuleName() failed %#x", 5u);
    MemReportContext context = {nullptr, false, 0, "/nonexistent-dir/MemErr.log"};
    MemReportBlock(&context, 1, "X.cpp", 8, &context);
    std::vector<std::pair<int, std::u16string>> expected = {
        {LOG_ERROR, u"GetModuleName() failed 0x5"},
        {LOG_ERROR, u"Unable to create file '/nonexistent-dir/MemErr.log' (2)"},
    };
    EXPECT_EQ(Drain(q), expected);
    LogQueueDestroy(q);
}

} // namespace

} // namespace LogTestLocal
