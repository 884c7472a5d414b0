// Progress tracking over progress records made by the test, on a clock the test
// drives: the fraction's estimate (bytes against the expected size of what is still
// to come, never ahead of expansion, bursts earning nothing), the rate over the last
// samples, the report's phases and change word, and the archive's index write-back
// while tracking.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Tests/Game/Download/DownloadTestSupport.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace DownloadTrackTestLocal {

namespace {

constexpr uint32_t kExpectedFile = 15360;
constexpr uint32_t kSlack = 131072;

FileCliProgress Record(uint32_t total, uint32_t download, uint32_t skip, uint32_t bloat, uint32_t bytes,
                       uint32_t transferBytes = 0, uint32_t transferTotal = 0) {
    FileCliProgress p = {};
    p.transferBytes = transferBytes;
    p.transferTotal = transferTotal;
    p.downloadIndex = download;
    p.skipIndex = skip;
    p.bloatIndex = bloat;
    p.totalFileCount = total;
    p.totalDataBytes = bytes;
    return p;
}

// The share of 4,095 steps that bytes received make of bytes received plus bytes to come.
double ByteShare(double received, double toCome) {
    return 4095.0 * received / (received + toCome);
}

// Each step costs its share of what is left rounded up, so the fraction may trail the
// exact share by a few steps but never runs ahead of it.
void ExpectShare(uint32_t fraction, double share) {
    EXPECT_LE(fraction, share + 1e-6);
    EXPECT_GE(fraction + 4.0, share);
}

class DownloadTrackTest : public DownloadCliFixture {
protected:
    DownloadTrackTest() : DownloadCliFixture(100000) {}
    // Tracking starts from this record.
    void Begin(const FileCliProgress& start, bool waiting = false) {
        m_cli.progress = start;
        DownloadTrackBegin(waiting, false);
    }
    static DownloadTrackReport Report(uint32_t state, const FileCliProgress& p) {
        DownloadTrackReport report;
        DownloadTrackGetReport(state, p, &report);
        return report;
    }
};

// ---- the estimate ---------------------------------------------------------------------------------

// Ten files, none transferred: 10 x 15,360 + 131,072 bytes expected; the first file's
// bytes arrive without a size yet.
TEST_F(DownloadTrackTest, BeforeAnyFileTheExpectedSizeIsFixedAndOnlyBytesMoveTheFraction) {
    const double expected = 10.0 * kExpectedFile + kSlack;
    Begin(Record(10, 0, 0, 0, 0));
    EXPECT_EQ(DownloadTrackEstimate(Record(10, 0, 0, 0, 0)), 0u);
    Advance(60000);
    EXPECT_EQ(DownloadTrackEstimate(Record(10, 0, 0, 0, 0)), 0u) << "time alone moves nothing";
    uint32_t last = 0;
    for (uint32_t bytes : {1u, 100u, 7117u, 14000u, 21350u}) {
        SCOPED_TRACE(bytes);
        Advance(16);
        const uint32_t f = DownloadTrackEstimate(Record(10, 0, 0, 0, bytes, bytes, 0));
        ExpectShare(f, ByteShare(bytes, expected - bytes));
        EXPECT_GE(f, last);
        last = f;
        Advance(1000);
        EXPECT_EQ(DownloadTrackEstimate(Record(10, 0, 0, 0, bytes, bytes, 0)), f) << "no new bytes, no change";
    }
}

TEST_F(DownloadTrackTest, AllFilesExpandedIsCompleteWhateverTheBytes) {
    for (uint32_t bytes : {0u, 10u, 5000000u}) {
        Begin(Record(0, 0, 0, 0, 0));
        EXPECT_EQ(DownloadTrackEstimate(Record(5, 5, 0, 5, bytes)), 4096u) << bytes;
        EXPECT_EQ(DownloadTrackEstimate(Record(9, 5, 0, 5, bytes)), 4096u) << "stays complete";
    }
}

// Forty files of 50,000 bytes transferred and forty to come, either alone or after ten
// files that were already present: those ten change nothing about the size expected.
TEST_F(DownloadTrackTest, FilesAlreadyPresentDoNotLowerTheAverage) {
    const double share = ByteShare(2e6, 40.0 * 50000 + kSlack);
    uint32_t fractions[2];
    for (uint32_t skipped : {0u, 10u}) {
        Begin(Record(0, 0, 0, 0, 0));
        Advance(3600000); // expansion at a normal pace
        fractions[skipped ? 1 : 0] =
            DownloadTrackEstimate(Record(80 + skipped, 40 + skipped, skipped, 40 + skipped, 2000000));
    }
    ExpectShare(fractions[0], share);
    EXPECT_EQ(fractions[1], fractions[0]);
}

// Ten files transferred at a normal pace, then a hundred already present expanded at
// once: they leave the count but earn no share of their own.
TEST_F(DownloadTrackTest, ABurstOfExpansionEarnsNothing) {
    Begin(Record(200, 0, 0, 0, 0));
    Advance(1000);
    const uint32_t before = DownloadTrackEstimate(Record(200, 10, 0, 10, 500000));
    EXPECT_EQ(before, (11u * 4096 + 100) / 200) << "ahead of expansion: held at its share";
    const uint32_t after = DownloadTrackEstimate(Record(200, 110, 100, 110, 500000));
    const uint32_t paced = (11u * 4096 + 50) / 100; // 10 + 1 of the 100 files that needed a transfer
    EXPECT_GE(after, before);
    EXPECT_LE(after, paced);
}

TEST_F(DownloadTrackTest, WaitingOrAnUnknownCountHoldsTheFraction) {
    struct Case {
        const char* what;
        bool waiting;
    };
    for (const Case& c : {Case{"waiting for the request", true}, Case{"count unknown", false}}) {
        SCOPED_TRACE(c.what);
        Begin(Record(4, 0, 0, 0, 0), c.waiting);
        Advance(1000);
        FileCliProgress p = Record(4, 1, 0, 1, 40000);
        const uint32_t held = c.waiting ? 0 : DownloadTrackEstimate(p);
        Advance(1000);
        p = Record(4, 3, 0, 3, 120000);
        p.countUnknown = c.waiting ? 0 : 1;
        EXPECT_EQ(DownloadTrackEstimate(p), held);
        const DownloadTrackReport report = Report(FILECLI_STATE_CONNECTED, p);
        EXPECT_EQ(report.fraction, held);
        EXPECT_EQ(report.filesRemaining, -1);
        if (c.waiting) {
            DownloadTrackClearWaiting();
            EXPECT_GT(DownloadTrackEstimate(p), held) << "moves once the request is sent";
        }
    }
}

// A long random download: files are found, transferred in pieces and expanded, time
// runs unevenly. The fraction never goes back and reaches 4,096 only at the end.
TEST_F(DownloadTrackTest, TheFractionNeverDecreasesAndCompletesOnlyAtTheEnd) {
    std::mt19937 random(1234);
    auto pick = [&](uint32_t n) { return (uint32_t)(random() % n); };
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        FileCliProgress p = Record(0, 0, 0, 0, 0);
        p.countUnknown = 1;
        Begin(p);
        uint32_t last = 0;
        uint32_t remainingInFile = 0;
        const uint32_t files = 50 + pick(300);
        while (p.bloatIndex < files) {
            Advance(pick(40));
            if (p.totalFileCount < files && pick(3) == 0) {
                // Until the last files are found the count is not known for certain.
                p.totalFileCount += 1 + pick(std::min<uint32_t>(20, files - p.totalFileCount));
                p.countUnknown = p.totalFileCount < files ? 1 : 0;
            } else if (p.downloadIndex < p.totalFileCount) {
                if (pick(5) == 0) { // already present
                    ++p.downloadIndex;
                    ++p.skipIndex;
                } else {
                    if (!p.transferTotal) {
                        p.transferTotal = 1 + pick(200000);
                        p.transferBytes = 0;
                        remainingInFile = p.transferTotal;
                    }
                    const uint32_t chunk = std::min(remainingInFile, 1 + pick(30000));
                    p.transferBytes += chunk;
                    p.totalDataBytes += chunk;
                    remainingInFile -= chunk;
                    if (!remainingInFile) {
                        p.transferBytes = p.transferTotal = 0;
                        ++p.downloadIndex;
                    }
                }
            }
            if (p.bloatIndex < p.downloadIndex && pick(2))
                p.bloatIndex += 1 + pick(p.downloadIndex - p.bloatIndex);
            const uint32_t f = DownloadTrackEstimate(p);
            ASSERT_GE(f, last) << "files " << p.bloatIndex << " of " << p.totalFileCount;
            if (p.bloatIndex != p.totalFileCount || p.countUnknown) {
                ASSERT_LT(f, 4096u);
            }
            last = f;
        }
        EXPECT_EQ(last, 4096u);
    }
}

// More than 4 GiB to come: half a million files were already present, ten thousand
// small ones were fetched, and 490,000 of 10,000 bytes remain. The fraction follows
// the bytes, not the share of files counted.
TEST_F(DownloadTrackTest, MoreThanFourGigabytesToComeFollowTheBytes) {
    Begin(Record(1000000, 0, 0, 0, 0));
    Advance(7200000); // a normal pace for everything expanded
    const FileCliProgress p = Record(1000000, 510000, 500000, 510000, 100000000);
    const uint32_t f = DownloadTrackEstimate(p);
    ExpectShare(f, ByteShare(1e8, 490000.0 * 10000 + kSlack));
}

// ---- the rate -------------------------------------------------------------------------------------

TEST_F(DownloadTrackTest, TheRateFollowsSteadyBytesAndFallsWhenTheyStall) {
    Begin(Record(0, 0, 0, 0, 0));
    uint32_t bytes = 0;
    DownloadTrackReport report = {};
    for (int k = 0; k < 12; ++k) {
        bytes += 10000;
        Advance(100);
        report = Report(FILECLI_STATE_CONNECTED, Record(1000, 1, 0, 0, bytes));
        if (k) {
            EXPECT_EQ(report.rate, 100000u) << k;
        }
    }
    Advance(200); // twice the interval: not yet a stall
    EXPECT_EQ(Report(FILECLI_STATE_CONNECTED, Record(1000, 1, 0, 0, bytes)).rate, 100000u);
    uint32_t last = 100000;
    for (int k = 0; k < 5; ++k) {
        Advance(150);
        const uint32_t rate = Report(FILECLI_STATE_CONNECTED, Record(1000, 1, 0, 0, bytes)).rate;
        EXPECT_LT(rate, last) << k;
        last = rate;
    }
}

// 100 MB within seven frames of 16 ms: about 893 MB/s.
TEST_F(DownloadTrackTest, AFastLinkGivesItsRate) {
    Begin(Record(0, 0, 0, 0, 0));
    Report(FILECLI_STATE_CONNECTED, Record(1000, 1, 0, 0, 1));
    for (uint32_t k = 1; k <= 7; ++k) {
        Advance(16);
        const DownloadTrackReport report =
            Report(FILECLI_STATE_CONNECTED, Record(1000, 1, 0, 0, 1 + (uint32_t)(100000000ull * k / 7)));
        if (k == 7) {
            EXPECT_EQ(report.rate, (uint32_t)((100000000ull * 1000 + 56) / 112));
        }
    }
}

// ---- the report ------------------------------------------------------------------------------------

TEST_F(DownloadTrackTest, PhasesByStateAndIndices) {
    struct Case {
        uint32_t state;
        FileCliProgress p;
        uint32_t phase;
        bool waiting;
    };
    const Case cases[] = {
        {FILECLI_STATE_LOOKUP, Record(5, 1, 0, 1, 100), 0, false},
        {FILECLI_STATE_CONNECTING, Record(5, 1, 0, 1, 100), 0, false},
        {FILECLI_STATE_CONNECTED, Record(5, 1, 0, 1, 100), 2, false},
        {FILECLI_STATE_DONE, Record(5, 4, 0, 1, 100), 2, false},
        {FILECLI_STATE_CONNECTED, Record(5, 5, 0, 3, 100), 3, false},
        {FILECLI_STATE_DONE, Record(5, 5, 0, 3, 100), 3, false},
        {FILECLI_STATE_CONNECTED, Record(5, 5, 0, 5, 100), 4, false},
        {FILECLI_STATE_DONE, Record(5, 5, 0, 5, 100), 4, false},
        {FILECLI_STATE_DONE, Record(5, 5, 0, 5, 100), 0, true}, // complete but not yet asked
        {FILECLI_STATE_CONNECT_FAILURE, Record(5, 1, 0, 1, 100), 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "state " << c.state << " download " << c.p.downloadIndex << " bloat " << c.p.bloatIndex);
        Begin(Record(0, 0, 0, 0, 0), c.waiting);
        Advance(1000);
        const DownloadTrackReport report = Report(c.state, c.p);
        EXPECT_EQ(report.phase, c.phase);
        const bool counted = c.state == FILECLI_STATE_CONNECTED || c.state == FILECLI_STATE_DONE;
        EXPECT_EQ(report.bytes, counted ? 100u : 0u);
        EXPECT_EQ(report.filesRemaining, counted && !c.waiting ? (int32_t)(5 - c.p.bloatIndex) : -1);
        EXPECT_EQ(report.percent, report.fraction * 100 >> 12);
    }
    AssertCapture capture;
    Report(9, Record(5, 1, 0, 1, 100));
    EXPECT_TRUE(capture.Saw("No valid case for switch variable 'state'"));
}

TEST_F(DownloadTrackTest, WithDownloadingDisabledTheReportIsComplete) {
    DownloadSetEnabled(false);
    for (bool waiting : {false, true}) {
        Begin(Record(0, 0, 0, 0, 0), waiting);
        const DownloadTrackReport report = Report(FILECLI_STATE_CONNECTED, Record(5, 1, 0, 1, 100));
        EXPECT_EQ(report.percent, waiting ? 0u : 100u);
        EXPECT_EQ(report.fraction, waiting ? 0u : 4096u);
        EXPECT_EQ(report.change, waiting ? 0u : 100u);
        EXPECT_EQ(report.phase, 4u);
        EXPECT_EQ(report.bytes, 0u);
        EXPECT_EQ(report.filesRemaining, -1);
    }
}

// The change word moves with what a screen shows, and only then.
TEST_F(DownloadTrackTest, TheChangeWordMovesWithWhatIsShown) {
    Begin(Record(0, 0, 0, 0, 0));
    Advance(10000);
    const FileCliProgress base = Record(8, 4, 0, 4, 200000);
    const DownloadTrackReport first = Report(FILECLI_STATE_CONNECTED, base);
    // Nothing new at the same moment: the same word.
    EXPECT_EQ(Report(FILECLI_STATE_CONNECTED, base).change, first.change);
    struct Case {
        const char* what;
        std::function<void(uint32_t*, FileCliProgress*)> change;
    };
    const Case cases[] = {
        {"phase", [](uint32_t* state, FileCliProgress*) { *state = FILECLI_STATE_CONNECT_FAILURE; }},
        {"files remaining", [](uint32_t*, FileCliProgress* p) { p->bloatIndex = 3; }},
        {"bytes", [](uint32_t*, FileCliProgress* p) { p->totalDataBytes += 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t state = FILECLI_STATE_CONNECTED;
        FileCliProgress p = base;
        c.change(&state, &p);
        EXPECT_NE(Report(state, p).change, first.change);
        Report(FILECLI_STATE_CONNECTED, base);
    }
    // Its parts: the phase, the fraction in steps of the masked product, the bytes, the
    // rate and the files remaining.
    const DownloadTrackReport r = Report(FILECLI_STATE_CONNECTED, base);
    EXPECT_EQ(r.change, r.phase * 0x400000u + ((r.fraction * 819200u) & 0xFE000000u) + r.bytes + r.rate +
                            (uint32_t)r.filesRemaining);
}

// ---- the write-back ---------------------------------------------------------------------------------

class DownloadTrackArchiveTest : public DownloadTrackTest {
protected:
    void SetUp() override {
        ExeIoInitialize();
        DownloadArchiveResetForTests();
        DownloadTrackTest::SetUp();
        ASSERT_TRUE(DownloadArchiveOpen(1));
        ASSERT_TRUE(Written()) << "the new archive's first publication";
    }
    void TearDown() override {
        const std::u16string path = DownloadArchiveGetPath();
        DownloadTrackTest::TearDown();
        DownloadArchiveResetForTests();
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
    }
    static ExeArchiveState State() {
        ExeArchiveState state;
        ExeFileArchiveGetState((ExeArchiveMgr*)DownloadArchiveGetInterface(), &state);
        return state;
    }
    // Waits until nothing is pending or in flight: the publication runs on the I/O
    // thread, whose flushes wait on the clock. The bound only guards a hang.
    static bool Written() {
        for (int k = 0; k < 5000; ++k) {
            const ExeArchiveState state = State();
            if (!state.dirty && state.writeState == 0)
                return true;
            ExeSleep(1);
            Advance(1);
        }
        return false;
    }
};

TEST_F(DownloadTrackArchiveTest, WhileTrackingTheIndexIsWrittenEveryFiveSeconds) {
    ASSERT_TRUE(State().autoWriteBack);
    Begin(Record(0, 0, 0, 0, 0));
    EXPECT_FALSE(State().autoWriteBack);
    DownloadTestWriteId(3, "data");
    Advance(4999);
    Report(FILECLI_STATE_CONNECTED, Record(1, 0, 0, 0, 0));
    EXPECT_TRUE(State().dirty) << "not yet";
    Advance(1);
    Report(FILECLI_STATE_CONNECTED, Record(1, 0, 0, 0, 0));
    EXPECT_TRUE(Written());
    EXPECT_FALSE(State().autoWriteBack) << "written, still off";
    DownloadTestWriteId(4, "data");
    Advance(4000);
    Report(FILECLI_STATE_CONNECTED, Record(1, 0, 0, 0, 0));
    EXPECT_TRUE(State().dirty) << "five seconds from the last write-back";

    DownloadTrackEnd();
    EXPECT_TRUE(State().autoWriteBack);
    EXPECT_TRUE(Written());
    // Polls after tracking leave the automatic write-back alone.
    Advance(60000);
    Report(FILECLI_STATE_CONNECTED, Record(1, 0, 0, 0, 0));
    EXPECT_TRUE(State().autoWriteBack);
}

} // namespace

} // namespace DownloadTrackTestLocal
