// The downloader over a file client driven by hand: how requests become file-client
// tasks (priorities, request bits, batching, records), pausing, cancelling, the
// manifests, disabling, the completion sets, the progress polls and the caller errors
// that are assertions.
#include "Base/Rtl/Array.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Tests/Game/Download/DownloadTestSupport.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <string>
#include <vector>

namespace DownloadCliTestLocal {

namespace {

// Records which completion procedures ran and in what order. The procedures are plain functions
// with no argument to carry state, so they share this list, and SetUp empties it before each test.
std::vector<std::string> s_calls;
// Returns 7 where ProcB returns 8, so a test can tell whose value DownloadCallWhenDone hands back
// when it runs a procedure at once.
int ProcA() {
    s_calls.push_back("A");
    return 7;
}
int ProcB() {
    s_calls.push_back("B");
    return 8;
}
// Registers itself again when it runs: nothing is outstanding by then, so it runs at once.
int ProcAgain() {
    s_calls.push_back("again");
    // The first run sees one entry and registers again; the nested run sees two and stops. Without
    // this limit the two functions would call each other without end.
    if (s_calls.size() < 2)
        DownloadCallWhenDone(ProcAgain, false);
    return 0;
}

const uint32_t kIds[] = {0x5001, 0x5002, 0x5003};
const uint32_t kManifest1[] = {0x7001, 0x7002};
const uint32_t kManifest2[] = {0x7101};
// Knows manifests 1 and 2 only and answers any other number with a count of 0 and null. The arrays
// are static, so the returned pointers stay valid after the call.
const uint32_t* TestManifest(unsigned manifest, unsigned* count) {
    switch (manifest) {
        case 1:
            *count = 2;
            return kManifest1;
        case 2:
            *count = 1;
            return kManifest2;
        default:
            *count = 0;
            return nullptr;
    }
}

// The tests play the file client's part: they set the progress counts, the client state and the
// task states in m_cli by hand, then call a downloader function and look at what it sent or ran.
// Nothing advances by itself between two calls. Task numbers start at 1, so task n is
// m_cli.tasks[n - 1].
class DownloadCliTest : public DownloadCliFixture {
protected:
    DownloadCliTest() : DownloadCliFixture(1000) {}
    void SetUp() override {
        DownloadCliFixture::SetUp();
        s_calls.clear();
        DownloadSetManifestProc(TestManifest);
    }
    static DownloadTestState State() {
        DownloadTestState state;
        DownloadGetTestState(&state);
        return state;
    }
    // Copies one of the two record lists: false gives the requests made with flag 0x1, true those
    // with 0x10000. An entry is the task number, or -1 for a request held back while paused.
    static std::vector<int32_t> Tasks(bool extra) {
        TArray<int32_t> tasks;
        DownloadGetRecordTasks(extra, &tasks);
        return std::vector<int32_t>(tasks.begin(), tasks.end());
    }
    // The file client done with everything it was given.
    void AllDone(uint32_t files) {
        // Starts from an empty progress so that no unknown count or byte total set earlier
        // survives. With the three counts equal, nothing is left to download or expand.
        m_cli.progress = {};
        m_cli.progress.downloadIndex = m_cli.progress.bloatIndex = m_cli.progress.totalFileCount = files;
        m_cli.state = FILECLI_STATE_DONE;
        for (DownloadTestCli::Task& task : m_cli.tasks)
            task.state = FILECLI_STATE_DONE;
    }

    DownloadInteractive m_interactive;
};

// ---- flags and modes ------------------------------------------------------------------------------

TEST_F(DownloadCliTest, FlagsGiveThePriorityAndTheRequestBits) {
    struct Case {
        uint32_t flags;
        uint32_t word;
    };
    // The low bits of the word are the priority and the rest are request bits. Priority is 1 by
    // default, 0 with flag 0x8 and 2 with 0x10, which wins over 0x8, as 0x19 shows. Flag 0x4 adds
    // 0x20 and flag 0x20 adds 0x40, so 0x24 gives 1 + 0x20 + 0x40 = 0x61. Flag 0x100 leaves the
    // word alone.
    const Case cases[] = {
        {0x0, 1},    {0x1, 1},     {0x10, 2},    {0x19, 2},    {0x9, 0},     {0x11, 2},
        {0x4, 0x21}, {0x20, 0x41}, {0x24, 0x61}, {0x14, 0x22}, {0x10008, 0}, {0x100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Emptying the list makes tasks[0] the request of this case.
        m_cli.tasks.clear();
        EXPECT_EQ(DownloadRequestFiles(1, kIds, c.flags), 1);
        ASSERT_EQ(m_cli.tasks.size(), 1u);
        EXPECT_EQ(m_cli.tasks[0].word, c.word);
        EXPECT_TRUE(DownloadIsBusy());
        DownloadCancelAll();
    }
}

TEST_F(DownloadCliTest, ModesSetTheFileClientsModeWord) {
    // Indexed by mode: 0 and 3 share one word, 1 and 2 another, and 4 has the word of 1 and 2 with
    // the top bit added.
    const uint32_t words[DOWNLOAD_MODES] = {1, 0x40000002, 0x40000002, 1, 0xC0000002};
    for (uint32_t mode = 0; mode < DOWNLOAD_MODES; ++mode) {
        m_cli.modes.clear();
        DownloadSetMode(mode);
        ASSERT_EQ(m_cli.modes.size(), 1u);
        EXPECT_EQ(m_cli.modes[0], words[mode]) << mode;
        EXPECT_EQ(State().mode, mode);
    }
}

TEST_F(DownloadCliTest, CallerErrorsAreAssertions) {
    // 5 is the first value past the last mode, 4.
    EXPECT_ASSERT_DEATH(DownloadSetMode(5), "No valid case for switch variable 'mode'");
    EXPECT_ASSERT_DEATH(DownloadRequestFiles(1, kIds, DOWNLOAD_FLAG_LOW_PRIORITY),
                        "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & (DOWNLOAD_FLAG_CANCELABLE | "
                        "DOWNLOAD_FLAG_CANCELABLE_EXTRA))");
    // The cancelable flag satisfies the check tested just above, so this request gets as far as
    // the loading screen check. The second argument of DownloadTrackStart is what makes the
    // loading screen count as active.
    EXPECT_ASSERT_DEATH(
        {
            DownloadTrackStart(false, true);
            DownloadRequestFiles(1, kIds, DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_CANCELABLE);
        },
        "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive()");
}

// Reported and still sent, with the priority asked for.
TEST_F(DownloadCliTest, AReportedLowPriorityRequestIsStillSent) {
    // While this object lives a failed assertion is collected and the call carries on, which lets
    // the test look at the request that follows the report.
    AssertCapture capture;
    EXPECT_EQ(DownloadRequestFiles(1, kIds, DOWNLOAD_FLAG_LOW_PRIORITY), 1);
    EXPECT_EQ(capture.Reports().size(), 1u);
    ASSERT_EQ(m_cli.tasks.size(), 1u);
    EXPECT_EQ(m_cli.tasks[0].word, 0u);
}

// ---- records and batching -------------------------------------------------------------------------

TEST_F(DownloadCliTest, ModeZeroKeepsRecordsByTheCancelableFlags) {
    struct Case {
        uint32_t flags;
        std::vector<int32_t> cancelable, extra;
    };
    // Flag 0x1 puts the task in the cancelable list and 0x10000 in the extra one. With both, as in
    // 0x10001, only the extra list gets it. The priority flag 0x10 has no say.
    const Case cases[] = {{0x0, {}, {}}, {0x1, {1}, {}}, {0x10001, {}, {1}}, {0x11, {1}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        m_cli.tasks.clear();
        // Two files in one call make one task, hence a single record. Its number is 1 in each case
        // because the cleared task list starts the numbering again.
        DownloadRequestFiles(2, kIds, c.flags);
        EXPECT_EQ(Tasks(false), c.cancelable);
        EXPECT_EQ(Tasks(true), c.extra);
        DownloadCancelAll();
    }
}

TEST_F(DownloadCliTest, BatchingMergesEqualFlagsUntilTheFlagsChangeOrAFlush) {
    // Mode 1 holds requests back to merge them, whereas mode 0 sends each one within its call.
    DownloadSetMode(1);
    DownloadRequestFiles(1, &kIds[0], 1);
    DownloadRequestFiles(1, &kIds[1], 1);
    EXPECT_TRUE(m_cli.tasks.empty()) << "held within the frame";
    // A batch has one set of flags, so a request with other flags pushes the waiting one out and
    // then waits in its place. It has no cancelable flag and so will leave no record.
    DownloadRequestFiles(1, &kIds[2], 0x10);
    ASSERT_EQ(m_cli.tasks.size(), 1u) << "the third's flags differ: the first two go";
    EXPECT_EQ(m_cli.tasks[0].ids, (std::vector<uint32_t>{kIds[0], kIds[1]}));
    EXPECT_EQ(m_cli.tasks[0].word, 1u);
    EXPECT_EQ(Tasks(false), std::vector<int32_t>{1}) << "one record for the merged request";
    DownloadUpdate();
    ASSERT_EQ(m_cli.tasks.size(), 2u);
    EXPECT_EQ(m_cli.tasks[1].ids, std::vector<uint32_t>{kIds[2]});
    EXPECT_EQ(m_cli.tasks[1].word, 2u);
    EXPECT_EQ(State().pendingIds, 0u);
}

// Every entry point that flushes sends a waiting batch first.
TEST_F(DownloadCliTest, EveryFlushingCallSendsTheBatch) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*call)();
    };
    const Case cases[] = {
        {"update", [] { DownloadUpdate(); }},
        {"call when done", [] { DownloadCallWhenDone(ProcA, false); }},
        {"cancel call when done", [] { DownloadCancelCallWhenDone(ProcA); }},
        {"set mode", [] { DownloadSetMode(2); }},
        {"track start", [] { DownloadTrackStart(false, false); }},
        {"progress",
         [] {
             uint32_t bytes;
             DownloadGetProgress(&bytes);
         }},
        {"loading progress",
         [] { DownloadGetLoadingProgress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new downloader and a new client: the case before has sent a task and
        // may have changed the mode, as "set mode" does. Mode 1 is therefore chosen again below.
        DownloadResetForTests();
        m_cli = DownloadTestCli();
        m_cli.Install();
        DownloadSetMode(1);
        DownloadRequestFiles(2, kIds, 0);
        ASSERT_TRUE(m_cli.tasks.empty());
        c.call();
        ASSERT_EQ(m_cli.tasks.size(), 1u);
        EXPECT_EQ(m_cli.tasks[0].ids.size(), 2u);
    }
}

TEST_F(DownloadCliTest, TheTrackedFlagEndsTheTrackersWaitWhenItsRequestIsSent) {
    // All 4 files are already downloaded and expanded, so a poll could report the end at once.
    // Only the tracker's wait for a tracked request keeps it from doing so.
    m_cli.progress.totalFileCount = 4;
    m_cli.progress.downloadIndex = 4;
    m_cli.progress.bloatIndex = 4;
    m_cli.state = FILECLI_STATE_DONE;
    for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        DownloadSetMode(mode);
        DownloadTrackStart(true, true);
        int32_t files = 0;
        DownloadGetLoadingProgress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &files);
        // -1 stands for a file count that is not known yet; the poll after the tracked request
        // gives 0 instead.
        EXPECT_EQ(files, -1) << "waiting";
        DownloadRequestFiles(1, kIds, DOWNLOAD_FLAG_TRACKED);
        uint32_t fraction = 0;
        if (mode) {
            // Batched: the wait ends only with the flush, which the poll does first.
            EXPECT_EQ(State().pendingIds, 1u);
        }
        DownloadGetLoadingProgress(nullptr, nullptr, &fraction, nullptr, nullptr, nullptr, &files);
        EXPECT_EQ(files, 0);
        EXPECT_EQ(fraction, 4096u);
        // Ends this round's tracking before the next mode starts its own.
        DownloadTrackStop();
    }
}

// ---- pausing ----------------------------------------------------------------------------------------

TEST_F(DownloadCliTest, PausingHoldsBackCancelableRequestsAndResumingSendsThem) {
    DownloadRequestFiles(1, &kIds[0], 1);       // task 1, unfinished: cancelled, kept
    DownloadRequestFiles(1, &kIds[1], 0x10001); // task 2, finished: forgotten
    // Finished before the pause, so pausing has nothing to cancel here and drops the record. Task
    // 1 is still open: it is cancelled, but its record stays so that it can be sent again.
    m_cli.tasks[1].state = FILECLI_STATE_DONE;
    DownloadSetPaused(true);
    EXPECT_EQ(m_cli.Cancelled(), std::vector<uint32_t>{1});
    EXPECT_EQ(Tasks(false), std::vector<int32_t>{1});
    EXPECT_TRUE(Tasks(true).empty());

    // The -1 is both the answer to the caller and the entry in the record list. The record must
    // also keep the file ids, since resuming sends them.
    EXPECT_EQ(DownloadRequestFiles(1, &kIds[2], 1), -1);
    EXPECT_EQ(Tasks(false), (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(m_cli.tasks.size(), 2u) << "held back";
    EXPECT_EQ(DownloadRequestFiles(1, &kIds[2], 0), 3) << "a plain request goes at once";

    // Resuming goes through the records in order and gives each a new task: record 1 becomes task
    // 4 with the first id, and record -1 becomes task 5 with the third. Tasks 1 to 3 were sent
    // earlier, which makes five in all.
    DownloadSetPaused(false);
    ASSERT_EQ(m_cli.tasks.size(), 5u);
    EXPECT_EQ(m_cli.tasks[3].ids, std::vector<uint32_t>{kIds[0]});
    EXPECT_EQ(m_cli.tasks[4].ids, std::vector<uint32_t>{kIds[2]});
    EXPECT_EQ(Tasks(false), (std::vector<int32_t>{4, 5}));
}

// A paused downloader keeps its records through an idle completion.
TEST_F(DownloadCliTest, APausedDownloaderKeepsItsRecordsWhenIdle) {
    DownloadSetPaused(true);
    DownloadRequestFiles(1, kIds, 1);
    AllDone(0);
    uint32_t bytes = 0;
    // This poll finds the client idle, which normally empties the records. Doing so while paused
    // would lose the held-back request, as no task exists for it yet.
    DownloadGetProgress(&bytes);
    EXPECT_EQ(Tasks(false), std::vector<int32_t>{-1});
    DownloadSetPaused(false);
    // Resuming has just sent the request as a new, unfinished task, so the client has to be marked
    // done once more.
    AllDone(0);
    DownloadGetProgress(&bytes);
    EXPECT_TRUE(Tasks(false).empty());
}

// ---- cancelling, manifests, disabling ------------------------------------------------------------------

TEST_F(DownloadCliTest, CancelAllCancelsTheUnfinishedTasksOfBothLists) {
    DownloadRequestFiles(1, &kIds[0], 1);
    DownloadRequestFiles(1, &kIds[1], 1);
    DownloadRequestFiles(1, &kIds[2], 0x10000);
    DownloadRequestFiles(1, &kIds[2], 0); // not kept: never cancelled
    // Task 2 is finished, which leaves task 1 in the cancelable list and task 3 in the extra list
    // to be cancelled.
    m_cli.tasks[1].state = FILECLI_STATE_DONE;
    DownloadCancelAll();
    EXPECT_EQ(m_cli.Cancelled(), (std::vector<uint32_t>{1, 3}));
    EXPECT_TRUE(Tasks(false).empty());
    EXPECT_TRUE(Tasks(true).empty());
}

TEST_F(DownloadCliTest, ManifestsReplaceTheBackgroundDownload) {
    DownloadRequestFiles(1, &kIds[0], 1);       // task 1: the cancelable list stays
    DownloadRequestFiles(1, &kIds[1], 0x10000); // task 2: an earlier background request
    // Cancels what the extra list holds, here task 2, then sends manifests 1 and 2 as tasks 3 and
    // 4 and records them in that same list.
    DownloadStartManifests();
    EXPECT_EQ(m_cli.Cancelled(), std::vector<uint32_t>{2});
    ASSERT_EQ(m_cli.tasks.size(), 4u);
    EXPECT_EQ(m_cli.tasks[2].ids, std::vector<uint32_t>(std::begin(kManifest1), std::end(kManifest1)));
    EXPECT_EQ(m_cli.tasks[2].word, 1u);
    EXPECT_EQ(m_cli.tasks[3].ids, std::vector<uint32_t>(std::begin(kManifest2), std::end(kManifest2)));
    EXPECT_EQ(m_cli.tasks[3].word, 0u) << "manifest 2 goes at low priority";
    EXPECT_EQ(Tasks(true), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(Tasks(false), std::vector<int32_t>{1});

    // Cancels the two manifest tasks and requests manifest 1 again with no flags, so a later
    // cancel or pause will not touch it. Cancelled() adds up over the test, which is why 2 is
    // still in front.
    DownloadRequestLoadingManifest();
    EXPECT_EQ(m_cli.Cancelled(), (std::vector<uint32_t>{2, 3, 4}));
    ASSERT_EQ(m_cli.tasks.size(), 5u);
    EXPECT_EQ(m_cli.tasks[4].ids, std::vector<uint32_t>(std::begin(kManifest1), std::end(kManifest1)));
    EXPECT_EQ(m_cli.tasks[4].word, 1u);
    EXPECT_TRUE(Tasks(true).empty()) << "a plain request keeps no record";
}

TEST_F(DownloadCliTest, DisablingForgetsTheRecordsAndDropsLaterRequests) {
    DownloadRequestFiles(1, &kIds[0], 1);
    DownloadRequestFiles(1, &kIds[1], 0x10000);
    DownloadSetEnabled(false);
    EXPECT_FALSE(DownloadIsEnabled());
    EXPECT_TRUE(m_cli.Cancelled().empty()) << "their tasks go on";
    EXPECT_TRUE(Tasks(false).empty());
    EXPECT_TRUE(Tasks(true).empty());
    // One cancelable and one plain request, since both kinds must be dropped: the task count stays
    // at 2 and no record appears.
    DownloadRequestFiles(1, &kIds[2], 1);
    DownloadRequestFiles(1, &kIds[2], 0);
    EXPECT_EQ(m_cli.tasks.size(), 2u);
    EXPECT_TRUE(Tasks(false).empty());

    // A batch not yet sent goes the same way.
    DownloadSetEnabled(true);
    DownloadSetMode(1);
    DownloadRequestFiles(1, &kIds[0], 1);
    DownloadSetEnabled(false);
    // An update would normally send the waiting batch. The count is still 2, so disabling has
    // discarded it.
    DownloadUpdate();
    EXPECT_EQ(m_cli.tasks.size(), 2u);
}

// ---- completion -----------------------------------------------------------------------------------------

TEST_F(DownloadCliTest, NothingOutstandingRunsTheProcedureAtOnce) {
    // With nothing outstanding the procedure's own value comes back, here 7. A procedure that is
    // only stored gives 0, as the next test shows.
    EXPECT_EQ(DownloadCallWhenDone(ProcA, false), 7);
    EXPECT_EQ(DownloadCallWhenDone(ProcB, true), 8);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(State().downloadedSet + State().idleSet, 0u);
}

TEST_F(DownloadCliTest, SetsKeepEachProcedureOnceAndCancelRemovesFromBoth) {
    DownloadRequestFiles(1, kIds, 0);
    EXPECT_EQ(DownloadCallWhenDone(ProcA, false), 0);
    // A second registration in the same set changes nothing: A and B make 2 there. The last
    // argument picks the set, false for the downloaded one and true for the idle one, so A can be
    // in both.
    DownloadCallWhenDone(ProcA, false);
    DownloadCallWhenDone(ProcB, false);
    DownloadCallWhenDone(ProcA, true);
    EXPECT_EQ(State().downloadedSet, 2u);
    EXPECT_EQ(State().idleSet, 1u);
    DownloadCancelCallWhenDone(ProcA);
    EXPECT_EQ(State().downloadedSet, 1u);
    EXPECT_EQ(State().idleSet, 0u);
    AllDone(1);
    uint32_t bytes = 0;
    DownloadGetProgress(&bytes);
    EXPECT_EQ(s_calls, std::vector<std::string>{"B"});
}

TEST_F(DownloadCliTest, DownloadedSetRunsBeforeExpansionEndsAndTheIdleSetAtDone) {
    DownloadRequestFiles(1, kIds, 1);
    DownloadCallWhenDone(ProcA, false);
    DownloadCallWhenDone(ProcB, true);
    uint32_t bytes = 0;
    // Still downloading.
    m_cli.progress.totalFileCount = 3;
    // 2 of 3 files are downloaded, so neither set may run.
    m_cli.progress.downloadIndex = 2;
    DownloadGetProgress(&bytes);
    EXPECT_TRUE(s_calls.empty());
    EXPECT_TRUE(DownloadIsBusy());
    // Everything downloaded, one file still being expanded.
    m_cli.progress.downloadIndex = 3;
    m_cli.progress.bloatIndex = 2;
    DownloadGetProgress(&bytes);
    EXPECT_EQ(s_calls, std::vector<std::string>{"A"});
    // Busy covers downloading only; a file still being expanded does not count.
    EXPECT_FALSE(DownloadIsBusy());
    EXPECT_EQ(Tasks(false), std::vector<int32_t>{1}) << "records stay until the client is idle";
    // Idle.
    m_cli.progress.bloatIndex = 3;
    m_cli.state = FILECLI_STATE_DONE;
    // The loading poll completes the sets just as DownloadGetProgress does, and it accepts null
    // for results the caller does not want.
    DownloadGetLoadingProgress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(Tasks(false).empty());
}

// Right after a request the file client has counted nothing yet: equal counts mean
// nothing while it does not know what it will fetch.
TEST_F(DownloadCliTest, NothingIsDoneWhileTheFileCountIsUnknown) {
    DownloadRequestFiles(2, kIds, 0);
    DownloadCallWhenDone(ProcA, false);
    uint32_t bytes = 0;
    // The counts are all 0 and so equal, which would read as finished without this mark.
    m_cli.progress.countUnknown = 1;
    DownloadGetProgress(&bytes);
    EXPECT_TRUE(s_calls.empty());
    EXPECT_TRUE(DownloadIsBusy());
    m_cli.progress.countUnknown = 0;
    m_cli.progress.totalFileCount = 2;
    DownloadGetProgress(&bytes);
    EXPECT_TRUE(s_calls.empty());
    // bloatIndex is still 0: the downloaded set waits for the downloads alone.
    m_cli.progress.downloadIndex = 2;
    DownloadGetProgress(&bytes);
    EXPECT_EQ(s_calls, std::vector<std::string>{"A"});
}

TEST_F(DownloadCliTest, AProcedureThatRegistersAgainRunsAtOnce) {
    DownloadRequestFiles(1, kIds, 0);
    DownloadCallWhenDone(ProcAgain, false);
    AllDone(1);
    uint32_t bytes = 0;
    DownloadGetProgress(&bytes);
    // The poll makes the first run and the nested registration the second. The empty set checked
    // next shows that the nested one was not stored as well.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"again", "again"}));
    EXPECT_EQ(State().downloadedSet, 0u);
}

TEST_F(DownloadCliTest, ProgressReportsBytesOnlyWhileConnectedOrDone) {
    DownloadTrackStart(false, false); // the zero: no bytes yet
    m_cli.progress.totalFileCount = 2;
    m_cli.progress.totalDataBytes = 5000;
    struct Case {
        uint32_t state;
        uint32_t bytes;
    };
    // Only states 2 and 3 let the 5000 bytes through.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 5000}, Case{3, 5000}, Case{4, 0}}) {
        m_cli.state = c.state;
        // Starts at 1 so that an expected 0 proves the call wrote the result.
        uint32_t bytes = 1;
        DownloadGetProgress(&bytes);
        EXPECT_EQ(bytes, c.bytes) << c.state;
    }
    DownloadTrackStop();
}

// ---- contexts -----------------------------------------------------------------------------------------------

TEST_F(DownloadCliTest, EntryPointsOutsideTheirContextsAreAssertions) {
    EXPECT_ASSERT_DEATH(DownloadInitialize(), "PropIsDefault()");
    PropContext* other = PropContextCreate(PROP_FLAG_NO_CREATE);
    // Kept before the switch below, because the test must put the fixture's own context back.
    PropContext* mine = PropContextGet();
    PropContextSet(other);
    EXPECT_ASSERT_DEATH(DownloadUpdate(), "PropIsInteractive()");
    EXPECT_ASSERT_DEATH(DownloadStart(0, 0, 0, 0, 0), "PropIsInteractive()");
    // With no context set the default one applies, and DownloadStart now fails on a different
    // condition than it did in the other context.
    PropContextSet(nullptr);
    EXPECT_ASSERT_DEATH(DownloadStart(0, 0, 0, 0, 0), "!PropIsDefault()");
    // DownloadShutdown must be refused in the fixture's interactive context, so that context has
    // to be current again first.
    PropContextSet(mine);
    EXPECT_ASSERT_DEATH(DownloadShutdown(), "PropIsDefault()");
    PropContextDestroy(other);
    PropContextSet(mine);
}

} // namespace

} // namespace DownloadCliTestLocal
