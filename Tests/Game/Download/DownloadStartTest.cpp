// The downloader's start and stop: DownloadInitialize as the only copy, beside another
// copy (a child process holding the single-instance lock, with and without its window),
// with the check failing, and as a patch copy that handed over; DownloadStart and
// DownloadShutdown around the file client; and the whole road against file peers on
// loopback, where the downloaded set runs while files wait to be expanded and the idle
// set once the file client is idle; and the start-up update against the peers: no server,
// servers that refuse, and a new executable written and started by the real self-patch.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Platform/Dialog/PlatDialog.h"
#include "Base/Os/Posix/Install/InFolder.h"
#include "Base/Os/Posix/OsPatch.h"
#include "Platform/Window/PlatWindow.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Tests/Game/Download/DownloadTestSupport.h"
#include "Tests/Net/FileCli/FcApiTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace DownloadStartTestLocal {

namespace {

int PatchGoesOn() {
    return 1;
}
// This process is the only copy; the real check keeps its lock for the process's life,
// so only a process of its own takes it.
int OnlyCopy(const char16_t*, bool* timedOut) {
    *timedOut = false;
    return 0;
}
int PatchHandedOver() {
    return 0;
}

// The start-up update takes the test's peers' executable id as its own, probes beside
// the test's files, and fetches nothing before the game.
constexpr uint32_t TEST_PROGRAM_ID = 0x2002;
void UseTestProgram() {
    static const DownloadStartupProcs procs = {nullptr,
                                               [](char16_t* dst, unsigned chars) {
                                                   const std::string path = TestTempDir() + "/Qv.exe";
                                                   unsigned n = 0;
                                                   for (; n + 1 < chars && n < path.size(); ++n)
                                                       dst[n] = (char16_t)(unsigned char)path[n];
                                                   dst[n] = 0;
                                               },
                                               nullptr, nullptr, TEST_PROGRAM_ID};
    DownloadSetStartupProcs(&procs);
    DownloadSetStartupUpdate(true);
    InstallResetForTests();
    InstallSetRegistryFolder(InTest::kStrings, InTest::kGuid);
    DownloadSetManifestProc([](unsigned, unsigned* count) -> const uint32_t* {
        *count = 0;
        return nullptr;
    });
}

// The other copy: a child that takes the single-instance lock (and shows its window
// when asked), says so through a pipe, and waits to be killed.
struct OtherCopy {
    pid_t pid = -1;
    int fd = -1;

    bool Start(bool withWindow) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            bool timedOut = false;
            const int result = OsCheckSingleInstance(u"Veldrun", &timedOut);
            if (result == 0 && withWindow)
                PlatWindowCreate(u"Tolhaven-Main", u"Veldrun", true);
            const char report = result == 0 ? '0' : '1';
            if (write(fds[1], &report, 1) != 1)
                _exit(2);
            pause();
            _exit(0);
        }
        close(fds[1]);
        fd = fds[0];
        pollfd p{fd, POLLIN, 0};
        char report = 0;
        return poll(&p, 1, 30000) == 1 && read(fd, &report, 1) == 1 && report == '0';
    }
    ~OtherCopy() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0)
            close(fd);
    }
};

bool LockIsHeld() {
    char path[4096];
    if (!OsMutexGetPath("KT-Mutex-Window-Veldrun", path, sizeof(path)))
        return false;
    const int fd = open(path, O_RDWR);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

uint32_t FrontCount() {
    uint32_t count = 0;
    PlatWindowEnum(
        [](void* context, const PlatWindowInfo& info) {
            *(uint32_t*)context += info.frontCount;
            return true;
        },
        &count);
    return count;
}

uint32_t s_fakeNow;
uint32_t FakeNow() {
    return s_fakeNow;
}
void FakeSleep(uint32_t ms) {
    s_fakeNow += ms;
}

class DownloadStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        DownloadResetForTests();
        DownloadArchiveResetForTests();
        DownloadSetPatchApplyProc(PatchGoesOn);
        DownloadSetInstanceCheckProc(OnlyCopy);
        PlatWindowSetUserPresent(false); // a message goes to the platform's message boxes
    }
    void TearDown() override {
        OsSetInstanceClock(nullptr);
        DownloadSetStartupProcs(nullptr);
        DownloadSetStartupUpdate(false);
        InstallResetForTests();
        const std::u16string path = DownloadArchiveGetPath();
        DownloadResetForTests();
        DownloadArchiveResetForTests();
        PlatWindowResetModel();
        if (!path.empty())
            while (ExeFileIsPathOpen(path.c_str()))
                ExeSleep(1);
    }
    static std::string ArchivePath() { return TestTempDir() + "/Qv.dat"; }
    // The reference DownloadInitialize took is given back without a complaint.
    static void ShutdownReleasesOneReference() {
        AssertCapture capture;
        DownloadShutdown();
        EXPECT_TRUE(capture.Reports().empty()) << capture.Reports()[0].expression;
    }
};

constexpr const char* kChildRootVar = "QV_TEST_DOWNLOAD_ROOT";

// Run only as a child process of the next test: the only copy, with the real check.
TEST(DownloadStartChild, DISABLED_OnlyCopy) {
    const char* root = getenv(kChildRootVar);
    ASSERT_NE(root, nullptr);
    setenv("QV_ROOT", root, 1);
    ExeIoInitialize();
    DownloadResetForTests();
    DownloadSetPatchApplyProc(PatchGoesOn);
    const bool opened = DownloadInitialize();
    const bool archive = DownloadArchiveGet() != nullptr;
    const bool held = LockIsHeld();
    const std::u16string path = DownloadArchiveGetPath();
    DownloadShutdown();
    while (ExeFileIsPathOpen(path.c_str()))
        ExeSleep(1);
    TestWriteFile(std::string(root) + "/only-copy", std::string(opened ? "opened" : "-") +
                                                        (archive ? " archive" : " -") + (held ? " held" : " -") +
                                                        (DownloadArchiveGet() ? " kept" : " released"));
}

TEST_F(DownloadStartTest, TheOnlyCopyTakesTheLockAndOpensTheArchive) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0"; // the lock is the process's for good
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
            asan = entry + ":detect_leaks=0";
        else
            env.push_back(entry);
    }
    env.push_back(asan);
    env.push_back(std::string(kChildRootVar) + "=" + TestTempDir());
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=DownloadStartChild.DISABLED_OnlyCopy";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self, filter.data(), disabled.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string result;
    ASSERT_TRUE(TestReadFile(TestTempDir() + "/only-copy", &result));
    EXPECT_EQ(result, "opened archive held released");
    EXPECT_TRUE(TestFileExists(ArchivePath()));
    EXPECT_FALSE(LockIsHeld()) << "free again once that copy ended";
}

TEST_F(DownloadStartTest, AnotherCopyIsBroughtForwardAndThisOneStops) {
    DownloadSetInstanceCheckProc(nullptr);
    OtherCopy other;
    ASSERT_TRUE(other.Start(true));
    PlatDialogMessageBox("test", "before the start", 0); // the last message so far
    EXPECT_FALSE(DownloadInitialize());
    EXPECT_EQ(FrontCount(), 1u);
    EXPECT_FALSE(DownloadArchiveGet());
    EXPECT_FALSE(TestFileExists(ArchivePath()));
    EXPECT_STREQ(PlatDialogGetLastText(), "before the start") << "no message";
    ShutdownReleasesOneReference();
}

TEST_F(DownloadStartTest, AFailedCheckIsToldAndStops) {
    DownloadSetInstanceCheckProc(nullptr);
    OtherCopy other;
    ASSERT_TRUE(other.Start(false)); // no window to bring forward: the wait runs out
    static const OsInstanceClock clock{FakeNow, FakeSleep};
    OsSetInstanceClock(&clock);
    EXPECT_FALSE(DownloadInitialize());
    EXPECT_NE(std::string(PlatDialogGetLastText()).find("Already Running"), std::string::npos)
        << PlatDialogGetLastText();
    EXPECT_FALSE(DownloadArchiveGet());
    ShutdownReleasesOneReference();
}

TEST_F(DownloadStartTest, APatchCopyStopsAfterHandingOver) {
    DownloadSetPatchApplyProc(PatchHandedOver);
    DownloadSetInstanceCheckProc(nullptr);
    EXPECT_FALSE(DownloadInitialize());
    EXPECT_FALSE(LockIsHeld()) << "the real program takes it";
    EXPECT_FALSE(DownloadArchiveGet());
    ShutdownReleasesOneReference();
}

std::vector<std::u16string>* s_lines;
void Sink(int, const char16_t* text) {
    if (s_lines)
        s_lines->push_back(text);
}

// The next run of the program finds what the last one wrote; the shutdown waits until
// the archive's queued writes are on the disk and the file is closed.
void ShutdownAndWait() {
    const std::u16string path = DownloadArchiveGetPath();
    DownloadShutdown();
    while (ExeFileIsPathOpen(path.c_str()))
        ExeSleep(1);
}

TEST_F(DownloadStartTest, TheArchiveIsCreatedReopenedAndServesAsTheDefault) {
    ASSERT_FALSE(TestFileExists(ArchivePath()));
    ASSERT_TRUE(DownloadInitialize());
    EXPECT_TRUE(TestFileExists(ArchivePath()));
    DownloadTestWriteId(3, "file three");
    EXPECT_EQ(DownloadTestReadId(3), "file three");
    ShutdownAndWait();
    EXPECT_FALSE(DownloadArchiveGet());
    ASSERT_TRUE(DownloadInitialize());
    EXPECT_EQ(DownloadTestReadId(3), "file three");
    ShutdownAndWait();
}

TEST_F(DownloadStartTest, ADamagedArchiveIsRepairedAtTheStart) {
    ASSERT_TRUE(DownloadInitialize());
    DownloadTestWriteId(3, "file three");
    ShutdownAndWait();
    {
        // Damage the header's tail: the file table's offset now lies past the end.
        std::fstream f(ArchivePath(), std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f);
        f.seekp(16);
        const unsigned char farAway[8] = {0, 0, 0, 0, 0x10, 0, 0, 0};
        f.write((const char*)farAway, sizeof(farAway));
    }
    std::vector<std::u16string> lines;
    s_lines = &lines;
    ASSERT_TRUE(LogAddSink(Sink));
    EXPECT_TRUE(DownloadInitialize());
    LogRemoveSink(Sink);
    s_lines = nullptr;
    bool repaired = false;
    for (const auto& line : lines)
        repaired |= line.find(u"Repairing corrupt archive") != std::u16string::npos;
    EXPECT_TRUE(repaired);
    EXPECT_EQ(DownloadTestReadId(3), "file three"); // the scan found it again
    ShutdownAndWait();
}

TEST_F(DownloadStartTest, StartRunsTheFileClientAndShutdownEndsEverything) {
    DownloadTestCli cli;
    cli.Install();
    cli.newTaskState = FILECLI_STATE_DONE; // the start-up content is there at once
    UseTestProgram();
    ASSERT_TRUE(DownloadInitialize());
    {
        DownloadInteractive interactive;
        DownloadSetMode(2);
        EXPECT_TRUE(DownloadStart(0, 0, 0, 0, 1));
        EXPECT_EQ(cli.starts, 1u);
        EXPECT_EQ(cli.startedWith, DownloadArchiveGet());
        EXPECT_EQ(cli.modes.back(), 1u) << "mode 0";
        const uint32_t ids[] = {0x5001, 0x5002};
        DownloadRequestFiles(1, &ids[0], 1);
        DownloadRequestFiles(1, &ids[1], 0x10000);
    }
    DownloadShutdown();
    EXPECT_EQ(cli.shutdowns, 1u);
    EXPECT_TRUE(cli.Cancelled().empty());
    DownloadTestState state;
    DownloadGetTestState(&state);
    EXPECT_EQ(state.cancelable + state.extra, 0u);
    EXPECT_FALSE(DownloadArchiveGet());
}

TEST_F(DownloadStartTest, StartWithDownloadingDisabledGoesOnAtOnce) {
    DownloadTestCli cli;
    cli.Install();
    ASSERT_TRUE(DownloadInitialize());
    DownloadSetEnabled(false);
    {
        DownloadInteractive interactive;
        EXPECT_TRUE(DownloadStart(0, 0, 0, 0, 0));
    }
    EXPECT_EQ(cli.starts, 0u);
    DownloadShutdown();
    EXPECT_EQ(cli.shutdowns, 0u);
}

// ---- against file peers -------------------------------------------------------------------------------

std::vector<std::string> s_done;
int OnDownloaded() {
    s_done.push_back("downloaded");
    return 0;
}
int OnIdle() {
    s_done.push_back("idle");
    return 0;
}

class DownloadPeerTest : public FcApiTest {
protected:
    void SetUp() override {
        FcApiTest::SetUp();
        CloseArchive(); // the downloader owns the archive
        DownloadResetForTests();
        DownloadArchiveResetForTests();
        DownloadSetPatchApplyProc(PatchGoesOn);
        DownloadSetInstanceCheckProc(OnlyCopy);
        s_done.clear();
        UseTestProgram();
        ASSERT_TRUE(DownloadInitialize());
    }
    void TearDown() override {
        PropContextSet(nullptr);
        DownloadShutdown();
        DownloadSetStartupProcs(nullptr);
        DownloadSetStartupUpdate(false);
        InstallResetForTests();
        if (m_context)
            PropContextDestroy(m_context);
        const std::u16string path = DownloadArchiveGetPath();
        DownloadResetForTests();
        DownloadArchiveResetForTests();
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
        FcApiTest::TearDown();
    }
    void Enter() {
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    // Polls as a loading screen would, until done says so (bounded against a hang).
    static bool PollUntil(const std::function<bool()>& done) {
        return WaitFor([&] {
            uint32_t bytes = 0;
            DownloadUpdate();
            DownloadGetProgress(&bytes);
            return done();
        });
    }
    PropContext* m_context = nullptr;
};

TEST_F(DownloadPeerTest, DownloadedSetRunsBeforeExpansionAndTheIdleSetAfter) {
    m_versions = {{0x6000, Pattern(30000, 1)}, {0x6001, Pattern(20000, 2)}};
    StartPeers({Catalogue({{0x6000, 0x5000, {}}, {0x6001, 0x5001, {}}})});
    Enter();
    ASSERT_TRUE(DownloadStart(0, 0, 0, 0, 0));
    // Low priority: received, then parked below the writer's floor.
    const uint32_t bases[] = {0x5000, 0x5001};
    const int32_t task = DownloadRequestFiles(2, bases, DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_LOW_PRIORITY);
    EXPECT_GT(task, 0);
    EXPECT_EQ(DownloadCallWhenDone(OnDownloaded, false), 0);
    EXPECT_EQ(DownloadCallWhenDone(OnIdle, true), 0);
    ASSERT_TRUE(PollUntil([] { return !s_done.empty(); })) << m_log.Text() << Describe();
    EXPECT_EQ(s_done, std::vector<std::string>{"downloaded"});
    FileCliProgress progress = {};
    FileCliGetProgress(&progress);
    EXPECT_EQ(progress.downloadIndex, progress.totalFileCount);
    EXPECT_LT(progress.bloatIndex, progress.totalFileCount) << "still to be expanded";
    TArray<int32_t> tasks;
    DownloadGetRecordTasks(false, &tasks);
    EXPECT_EQ(tasks.Count(), 1u) << "kept until idle";

    FileCliSetMode(0); // the floor drops: the parked files are expanded
    ASSERT_TRUE(PollUntil([] { return s_done.size() == 2; })) << m_log.Text();
    EXPECT_EQ(s_done[1], "idle");
    uint32_t bytes = 0;
    DownloadGetProgress(&bytes);
    EXPECT_GE(bytes, 1000u) << "compressed bytes of both files and the list";
    DownloadGetRecordTasks(false, &tasks);
    EXPECT_EQ(tasks.Count(), 0u);
    EXPECT_TRUE(FileArchiveExists(nullptr, 0x6000, 0));
    EXPECT_TRUE(FileArchiveExists(nullptr, 0x6001, 0));
}

// ---- the start-up update against file peers -------------------------------------------------------

// The update's waits: real 10-ms sleeps, with the test's script after each; a run that
// goes on too long is ended by the quit message, as Ctrl+C would.
std::function<void()> s_pass;
std::chrono::steady_clock::time_point s_giveUpAt;
void ScriptedSleep(uint32_t ms) {
    ExeSleep(ms);
    if (s_pass)
        s_pass();
    if (std::chrono::steady_clock::now() > s_giveUpAt)
        PlatWindowPostQuit(0);
}

class DownloadStartupPeerTest : public DownloadPeerTest {
protected:
    void SetUp() override {
        DownloadPeerTest::SetUp();
        PlatWindowSetUserPresent(true);
        s_pass = nullptr;
        s_giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        DownloadSetSleepProc(ScriptedSleep);
    }
    void TearDown() override {
        DownloadSetSleepProc(nullptr);
        s_pass = nullptr;
        DownloadPeerTest::TearDown();
        PlatWindowResetModel();
        InFolderSetProgramFileForTests(nullptr);
        OsPatchSetCommandLine(nullptr);
        OsPatchUnlock();
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    // Once the failure screen shows, its "OK" (id 6) is pressed; *shown becomes 2.
    static void ConfirmTheFailureScreen(int32_t* shown) {
        s_pass = [shown] {
            if (DownloadStartupDialogState() == 2 && *shown < 0) {
                *shown = 2;
                Click(440, 320);
            }
        };
    }
    static void Click(int x, int y) {
        const uint32_t window = DownloadStartupDialogWindow();
        PlatWindowInjectButton(window, 0, true, false, x, y);
        PlatWindowInjectButton(window, 0, false, false, x, y);
    }
};

// The server names the built-in executable: no program file is asked for, the start-up
// content is downloaded, and the start goes on with the update dialog still showing
// "Loading" until DownloadCloseDialog.
TEST_F(DownloadStartupPeerTest, TheSameProgramFetchesTheStartupContentAndGoesOn) {
    static const uint32_t kStartup[] = {0x5000, 0x5001};
    DownloadSetManifestProc([](unsigned manifest, unsigned* count) -> const uint32_t* {
        *count = manifest == 0 ? 2 : 0;
        return manifest == 0 ? kStartup : nullptr;
    });
    m_versions = {{0x6000, Pattern(30000, 1)}, {0x6001, Pattern(20000, 2)}};
    // The server answers its hello late, so that the connecting screen lasts over several of the
    // update's 10-ms waits even on a busy machine.
    FilePeerConfig config = Catalogue({{0x6000, 0x5000, {}}, {0x6001, 0x5001, {}}});
    config.helloDelayMs = 300;
    StartPeers({config});
    std::vector<std::string> texts;
    s_pass = [&] {
        const char* text = DownloadStartupDialogText(3);
        if (text && (texts.empty() || texts.back() != text))
            texts.push_back(text);
    };
    Enter();
    ASSERT_TRUE(DownloadStart(0, 0, 0, 0, 0)) << m_log.Text();
    EXPECT_TRUE(FileArchiveExists(nullptr, 0x6000, 0));
    EXPECT_TRUE(FileArchiveExists(nullptr, 0x6001, 0));
    for (const FilePeerRequest& request : AllRequests())
        EXPECT_NE(request.fileId, PROGRAM_ID) << "the program file is never asked for";
    ASSERT_NE(DownloadStartupDialogText(3), nullptr) << "the dialog stays";
    EXPECT_STREQ(DownloadStartupDialogText(3), "Loading");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Connecting to Tolhaven");
    DownloadCloseDialog();
    EXPECT_EQ(DownloadStartupDialogState(), -1);
}

// The resolver knows no file server: the table stays empty, the failure screen shows,
// and its button ends the update (and so the start) with false.
TEST_F(DownloadStartupPeerTest, NoServerShowsTheFailureScreenAndItsButtonEndsTheStart) {
    ExeAddrSetHosts("", 0, true);
    int32_t shown = -1;
    ConfirmTheFailureScreen(&shown);
    Enter();
    EXPECT_FALSE(DownloadStart(0, 0, 0, 0, 0));
    EXPECT_EQ(shown, 2) << m_log.Text();
    uint32_t id = 0;
    EXPECT_EQ(FileCliGetProgramFileId(&id), FILECLI_STATE_CONNECT_FAILURE);
    EXPECT_EQ(DownloadStartupDialogState(), -1);
}

// A start-up file whose expansion fails wherever it comes from (a texture whose data
// cannot describe it) is asked for a bounded number of times; the update then shows its
// failure screen, and confirming it ends the start with false.
TEST_F(DownloadStartupPeerTest, AStartupFileThatNeverExpandsEndsOnTheFailureScreen) {
    static const uint32_t kStartup[] = {0x5000, 0x5001};
    DownloadSetManifestProc([](unsigned manifest, unsigned* count) -> const uint32_t* {
        *count = manifest == 0 ? 2 : 0;
        return manifest == 0 ? kStartup : nullptr;
    });
    FileBytes badTexture(21, 0);
    memcpy(badTexture.data(), "KTEX", 4);
    m_versions = {{0x6000, Pattern(3000, 1)}, {0x6001, badTexture}};
    StartPeers({Catalogue({{0x6000, 0x5000, {}}, {0x6001, 0x5001, {}}})});
    int32_t shown = -1;
    ConfirmTheFailureScreen(&shown);
    Enter();
    EXPECT_FALSE(DownloadStart(0, 0, 0, 0, 0));
    EXPECT_EQ(shown, 2) << m_log.Text() << Describe();
    EXPECT_EQ(m_log.Count("file 0x6001:0x5001 failed 4 times; given up"), 1u) << m_log.Text();
    EXPECT_EQ(m_log.Count("Download: the start-up update stopped at step 6"), 1u) << m_log.Text();
    size_t asked = 0;
    for (const FilePeerRequest& request : AllRequests())
        asked += request.fileId == 0x6001;
    EXPECT_EQ(asked, 4u) << Describe();
    EXPECT_TRUE(FileArchiveExists(nullptr, 0x6000, 0));
    EXPECT_FALSE(FileArchiveExists(nullptr, 0x6001, 0));
}

// Servers that are found but refuse every connection keep the file client connecting:
// the connecting screen stays and the update waits on until the quit message.
TEST_F(DownloadStartupPeerTest, PeersThatRefuseKeepTheConnectingScreenUntilTheQuitMessage) {
    FilePeerConfig config = Catalogue({});
    config.mode = FilePeerConfig::MODE_REFUSE;
    StartPeers({config});
    const auto quitAt = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::vector<uint32_t> states;
    std::string text;
    s_pass = [&] {
        uint32_t id = 0;
        const uint32_t state = FileCliGetProgramFileId(&id);
        if (states.empty() || states.back() != state)
            states.push_back(state);
        if (std::chrono::steady_clock::now() > quitAt && text.empty()) {
            text = DownloadStartupDialogText(3) ? DownloadStartupDialogText(3) : "<none>";
            EXPECT_EQ(DownloadStartupDialogState(), 1);
            PlatWindowPostQuit(0);
        }
    };
    Enter();
    EXPECT_FALSE(DownloadStart(0, 0, 0, 0, 0));
    EXPECT_EQ(text, "Connecting to Tolhaven");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), (uint32_t)FILECLI_STATE_CONNECTING) << m_log.Text();
    EXPECT_EQ(std::count(states.begin(), states.end(), (uint32_t)FILECLI_STATE_CONNECT_FAILURE), 0);
}

// The server names another executable: it is downloaded, written beside the target as
// "Qv.tmp" by the real self-patch and started with this process's arguments and
// " -image"; the update ends with false before the start-up content.
TEST_F(DownloadStartupPeerTest, ANewProgramIsWrittenAsQvTmpAndStarted) {
    const std::string program = TestTempDir() + "/Qv.exe";
    ASSERT_TRUE(TestWriteFile(program, "old program"));
    const std::u16string wideProgram = InTest::Wide(program);
    InFolderSetProgramFileForTests(wideProgram.c_str());
    static const DownloadStartupProcs procs = {nullptr,
                                               [](char16_t* dst, unsigned chars) {
                                                   const std::u16string path = InTest::Wide(TestTempDir() + "/Qv.exe");
                                                   StrCopy(dst, path.c_str(), chars);
                                               },
                                               nullptr, nullptr, TEST_PROGRAM_ID + 7};
    DownloadSetStartupProcs(&procs);
    static const uint32_t kStartup[] = {0x5000};
    DownloadSetManifestProc([](unsigned manifest, unsigned* count) -> const uint32_t* {
        *count = manifest == 0 ? 1 : 0;
        return manifest == 0 ? kStartup : nullptr;
    });
    OsPatchSetCommandLine(u"\"Qv.exe\" -email a@b.c");
    const std::string marker = TestTempDir() + "/started";
    const std::string script = "#!/bin/sh\necho \"$@\" > '" + marker + "'\n";
    m_versions = {{0x6000, Pattern(3000, 1)}};
    FilePeerConfig config = Catalogue({{0x6000, 0x5000, {}}});
    config.catalogue[PROGRAM_ID] = FileBytes(script.begin(), script.end());
    StartPeers({config});
    Enter();
    EXPECT_FALSE(DownloadStart(0, 0, 0, 1, 0));
    std::string written;
    ASSERT_TRUE(TestReadFile(TestTempDir() + "/Qv.tmp", &written)) << m_log.Text();
    EXPECT_EQ(written, script);
    std::string old;
    ASSERT_TRUE(TestReadFile(program, &old));
    EXPECT_EQ(old, "old program") << "the relay's next copy replaces it, not this one";
    std::string args;
    EXPECT_TRUE(WaitFor([&] { return TestReadFile(marker, &args) && !args.empty(); }, 60000));
    EXPECT_EQ(args, "-email a@b.c -image\n");
    for (const FilePeerRequest& request : AllRequests())
        EXPECT_NE(request.fileId, 0x6000u) << "the start-up content is never asked for";
}

} // namespace

} // namespace DownloadStartTestLocal
