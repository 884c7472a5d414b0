// The start-up update over a file client the test drives pass by pass (each pass ends
// in the downloader's wait, where the script moves the fake clock and the client's
// states): the executable's id compared with the built-in one, the probe that the
// executable can be replaced, manifest 0 and its request word, the new executable
// handed to the self-patch or the install, the update dialog's texts and cadence, and
// its failure screen confirmed by the user.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/Install/InFolder.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Tests/Base/Rtl/Exe/ExeFileTestUtil.h"
#include "Tests/Game/Download/DownloadTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BUILT_IN_ID = 0x2002;
constexpr uint32_t NEW_ID = 0x2003;
const uint32_t kManifest[] = {0x7001, 0x7002};

struct Applied {
    std::string image;
    std::u16string target;
    bool addImage = false;
    bool install = false;
};

class DownloadStartupTest : public DownloadCliFixture {
protected:
    DownloadStartupTest() : DownloadCliFixture(1000) {}
    void SetUp() override {
        DownloadCliFixture::SetUp();
        ExeIoInitialize();
        s_test = this;
        m_cli.programId = BUILT_IN_ID;
        m_program = Wide(TestTempDir() + "/Qv.exe");
        InstallResetForTests();
        InstallSetRegistryFolder(InTest::kStrings, InTest::kGuid);
        InFolderSetProgramFileForTests(m_program.c_str());
        static const DownloadStartupProcs procs = {
            [] { return s_test->m_admin; },
            [](char16_t* dst, unsigned chars) { StrCopyOut(dst, s_test->m_program, chars); },
            [](const void* image, unsigned bytes, const char16_t* target, bool addImage) {
                s_test->m_applied.push_back({std::string((const char*)image, bytes), target, addImage, false});
                return s_test->m_started;
            },
            [](const void* image, unsigned bytes, const char16_t* target, const char16_t*) {
                s_test->m_applied.push_back({std::string((const char*)image, bytes), target, false, true});
                return s_test->m_started;
            },
            BUILT_IN_ID,
        };
        DownloadSetStartupProcs(&procs);
        DownloadSetManifestProc([](unsigned manifest, unsigned* count) -> const uint32_t* {
            *count = manifest == 0 ? 2 : 0;
            return manifest == 0 ? kManifest : nullptr;
        });
        DownloadSetSleepProc([](uint32_t) { s_test->Pass(); });
        PlatWindowSetUserPresent(true);
    }
    void TearDown() override {
        DownloadCloseDialog();
        DownloadSetStartupProcs(nullptr);
        DownloadSetSleepProc(nullptr);
        W9xFileInjectFault(nullptr);
        PlatWindowResetModel();
        DownloadArchiveResetForTests();
        InFolderSetProgramFileForTests(nullptr);
        InstallResetForTests();
        s_test = nullptr;
        DownloadCliFixture::TearDown();
    }
    static void StrCopyOut(char16_t* dst, const std::u16string& src, unsigned chars) {
        const size_t n = std::min<size_t>(src.size(), chars - 1);
        std::copy(src.begin(), src.begin() + n, dst);
        dst[n] = 0;
    }
    // The end of a pass: the clock moves on, the dialog's text is noted, the script runs.
    void Pass() {
        Advance(m_passMs);
        if (const char* text = DownloadStartupDialogText(3))
            if (m_texts.empty() || m_texts.back() != text)
                m_texts.push_back(text);
        ++m_passes;
        if (m_script)
            m_script(m_passes);
        // A runaway loop is a failure, not a hang.
        if (m_passes > 10000)
            PlatWindowPostQuit(0);
    }
    DownloadTestCli::Task* LastTask() { return m_cli.tasks.empty() ? nullptr : &m_cli.tasks.back(); }
    // Manifest 0 or the program file completes once requested.
    void CompleteTasks() {
        for (DownloadTestCli::Task& task : m_cli.tasks)
            task.state = FILECLI_STATE_DONE;
    }

    static inline DownloadStartupTest* s_test = nullptr;
    std::u16string m_program;
    bool m_admin = false;
    bool m_started = true;
    std::vector<Applied> m_applied;
    std::vector<std::string> m_texts;
    unsigned m_passes = 0;
    uint32_t m_passMs = 10;
    std::function<void(unsigned)> m_script;
};

TEST_F(DownloadStartupTest, TheSameIdFetchesManifestZeroAndLeavesTheDialogOpen) {
    m_passMs = 250; // every pass may draw
    m_cli.programState = FILECLI_STATE_CONNECTING;
    m_cli.state = FILECLI_STATE_CONNECTING;
    m_script = [this](unsigned pass) {
        if (pass == 3) {
            m_cli.programState = FILECLI_STATE_DONE;
            m_cli.state = FILECLI_STATE_CONNECTED;
            m_cli.progress = {0, 0, 0, 0, 0, 2, 50000, 0};
        } else if (pass == 6) {
            m_cli.progress = {0, 0, 2, 0, 0, 2, 90000, 0};
        } else if (pass == 9) {
            m_cli.progress = {0, 0, 2, 0, 2, 2, 90000, 0};
            m_cli.state = FILECLI_STATE_DONE;
            CompleteTasks();
        }
    };
    EXPECT_TRUE(DownloadRunStartupUpdate(0, 0, 0, 0));
    EXPECT_EQ(m_cli.programRequests, 0u);
    ASSERT_EQ(m_cli.tasks.size(), 1u);
    EXPECT_EQ(m_cli.tasks[0].ids, std::vector<uint32_t>(std::begin(kManifest), std::end(kManifest)));
    EXPECT_EQ(m_cli.tasks[0].word, 2u);
    const char* last = DownloadStartupDialogText(3);
    ASSERT_NE(last, nullptr) << "the dialog stays";
    m_texts.push_back(last);
    ASSERT_GE(m_texts.size(), 3u);
    EXPECT_EQ(m_texts.front(), "Connecting to Tolhaven");
    EXPECT_EQ(m_texts[1].rfind("Downloading ", 0), 0u) << m_texts[1];
    EXPECT_EQ(m_texts.back(), "Loading");
    for (size_t k = 2; k + 1 < m_texts.size(); ++k)
        EXPECT_EQ(m_texts[k], "Decompressing");
    EXPECT_TRUE(m_applied.empty());
    DownloadCloseDialog();
    EXPECT_EQ(DownloadStartupDialogState(), -1);
}

TEST_F(DownloadStartupTest, AnotherIdFetchesTheProgramAndHandsItOver) {
    ASSERT_TRUE(DownloadArchiveOpen(1));
    DownloadTestWriteId(NEW_ID, "new program");
    struct Case {
        uint32_t relaunchFlags;
        bool started;
        bool addImage;
    } cases[] = {{0, true, false}, {1, true, true}, {0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relaunchFlags * 2 + c.started);
        m_cli.tasks.clear();
        m_cli.programRequests = 0;
        m_applied.clear();
        m_started = c.started;
        m_cli.programId = NEW_ID;
        m_cli.newTaskState = FILECLI_STATE_CONNECTED;
        m_script = [this](unsigned) { CompleteTasks(); };
        EXPECT_FALSE(DownloadRunStartupUpdate(0, 0, 0, c.relaunchFlags));
        EXPECT_EQ(m_cli.programRequests, 1u);
        EXPECT_EQ(m_cli.tasks.size(), 1u) << "manifest 0 is never requested";
        ASSERT_EQ(m_applied.size(), 1u);
        EXPECT_EQ(m_applied[0].image, "new program");
        EXPECT_FALSE(m_applied[0].install);
        EXPECT_EQ(m_applied[0].addImage, c.addImage);
        const std::u16string target = m_applied[0].target;
        EXPECT_EQ(target.substr(target.size() - 7), u"\\Qv.exe");
        char16_t dir[260];
        InFolderGetDefaultPath(260, dir);
        EXPECT_EQ(target.substr(0, target.size() - 7), std::u16string(dir).substr(0, target.size() - 7));
        DownloadCloseDialog();
    }
    DownloadArchiveRelease();
}

TEST_F(DownloadStartupTest, ImageOnlyAsksForTheWholeListAndEndsOnLoading) {
    m_cli.newTaskState = FILECLI_STATE_DONE;
    m_cli.state = FILECLI_STATE_DONE;
    EXPECT_FALSE(DownloadRunStartupUpdate(0, 1, 0, 0));
    ASSERT_EQ(m_cli.tasks.size(), 1u);
    EXPECT_EQ(m_cli.tasks[0].word, 0x42u);
    ASSERT_NE(DownloadStartupDialogText(3), nullptr);
    EXPECT_STREQ(DownloadStartupDialogText(3), "Loading");
}

// The failure screen waits for its button; pressing "OK" ends the update with false.
TEST_F(DownloadStartupTest, TheFailureScreenEndsTheUpdateOnItsButton) {
    m_cli.programState = FILECLI_STATE_CONNECT_FAILURE;
    m_cli.state = FILECLI_STATE_CONNECT_FAILURE;
    m_script = [this](unsigned pass) {
        if (pass == 5) {
            EXPECT_EQ(DownloadStartupDialogState(), 2) << "still waiting";
            const uint32_t window = DownloadStartupDialogWindow();
            PlatWindowInjectButton(window, 0, true, false, 440, 320);
            PlatWindowInjectButton(window, 0, false, false, 440, 320);
        }
    };
    EXPECT_FALSE(DownloadRunStartupUpdate(0, 0, 0, 0));
    EXPECT_GE(m_passes, 5u);
    EXPECT_LT(m_passes, 100u);
    EXPECT_EQ(DownloadStartupDialogState(), -1) << "closed";
    EXPECT_TRUE(m_cli.tasks.empty());
}

// Found servers that refuse keep the client connecting: the update waits on; the
// quit message ends it.
TEST_F(DownloadStartupTest, ConnectingWaitsUntilTheQuitMessage) {
    m_cli.programState = FILECLI_STATE_CONNECTING;
    m_cli.state = FILECLI_STATE_CONNECTING;
    m_script = [](unsigned pass) {
        if (pass == 50) {
            EXPECT_EQ(DownloadStartupDialogState(), 1);
            EXPECT_STREQ(DownloadStartupDialogText(3), "Connecting to Tolhaven");
            PlatWindowPostQuit(0);
        }
    };
    EXPECT_FALSE(DownloadRunStartupUpdate(0, 0, 0, 0));
    EXPECT_EQ(m_passes, 50u);
}

TEST_F(DownloadStartupTest, TheProbeStopsOnDeniedAccessForAUserWithoutRights) {
    struct Case {
        const char* name;
        int error;
        bool admin;
        bool goesOn;
        bool tried000;
    } cases[] = {
        {"denied, no rights", EACCES, false, false, false},
        {"denied, administrator", EACCES, true, true, true},
        {"another error", EIO, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_admin = c.admin;
        m_cli.tasks.clear();
        m_cli.newTaskState = FILECLI_STATE_DONE;
        const W9xFileFault fault = {W9X_FAULT_OPEN, 0, c.error, 0, false, "Qv.tmp"};
        W9xFileInjectFault(&fault);
        const std::string tried = TestTempDir() + "/Qv.000";
        std::remove(tried.c_str());
        EXPECT_EQ(DownloadRunStartupUpdate(0, 0, 0, 0), c.goesOn);
        W9xFileInjectFault(nullptr);
        EXPECT_EQ(TestFileExists(tried), c.tried000);
        EXPECT_EQ(m_cli.tasks.empty(), !c.goesOn);
        DownloadCloseDialog();
    }
}

TEST_F(DownloadStartupTest, InstallingNeedsRights) {
    m_admin = false;
    EXPECT_FALSE(DownloadRunStartupUpdate(1, 0, 0, 0));
    EXPECT_EQ(m_passes, 0u);
    EXPECT_EQ(DownloadStartupDialogState(), -1);
}

TEST_F(DownloadStartupTest, InstallingFetchesTheProgramEvenWithTheSameId) {
    ASSERT_TRUE(DownloadArchiveOpen(1));
    DownloadTestWriteId(BUILT_IN_ID, "program");
    m_admin = true;
    m_cli.newTaskState = FILECLI_STATE_DONE;
    EXPECT_FALSE(DownloadRunStartupUpdate(1, 0, 0, 0));
    EXPECT_EQ(m_cli.programRequests, 1u);
    ASSERT_EQ(m_applied.size(), 1u);
    EXPECT_TRUE(m_applied[0].install);
    EXPECT_EQ(m_applied[0].image, "program");
    DownloadCloseDialog();
    DownloadArchiveRelease();
}

// ---- the dialog's texts and cadence ------------------------------------------------------------

TEST(DownloadStartupTexts, ByPhaseBytesRateAndFiles) {
    struct Case {
        uint32_t phase, bytes, rate;
        int32_t files;
        const char* status;
        const char* remaining;
    } cases[] = {
        {DOWNLOAD_PHASE_WAITING, 0, 0, -1, "Connecting to Tolhaven", ""},
        {DOWNLOAD_PHASE_DOWNLOADING, 1023999, 1536, 1, "Downloading 999KB (2KB/sec)", "1 file remaining"},
        {DOWNLOAD_PHASE_DOWNLOADING, 1024000, 511, 2, "Downloading 1.0MB (0KB/sec)", "2 files remaining"},
        {DOWNLOAD_PHASE_DOWNLOADING, 5324800, 2048, 0, "Downloading 5.2MB (2KB/sec)", "0 files remaining"},
        {DOWNLOAD_PHASE_EXPANDING, 0, 0, 3, "Decompressing", "3 files remaining"},
        {DOWNLOAD_PHASE_COMPLETE, 0, 0, -1, "Loading", ""},
        {DOWNLOAD_PHASE_FAILED, 0, 0, -1, "Download failed!", ""},
    };
    for (const Case& c : cases) {
        DownloadTrackReport report = {};
        report.phase = c.phase;
        report.bytes = c.bytes;
        report.rate = c.rate;
        report.filesRemaining = c.files;
        char status[64], files[64];
        DownloadStartupTexts(report, status, sizeof(status), files, sizeof(files));
        EXPECT_STREQ(status, c.status);
        EXPECT_STREQ(files, c.remaining);
    }
}

// Redraws come at most every 200 ms unless at 100 %, and never for an unchanged report.
TEST_F(DownloadStartupTest, TheDialogRedrawsOnTheCadence) {
    m_cli.state = FILECLI_STATE_CONNECTED;
    m_cli.progress = {0, 0, 0, 0, 0, 4, 10000, 0};
    std::vector<std::string> seen;
    m_script = [&](unsigned pass) {
        seen.push_back(DownloadStartupDialogText(3) ? DownloadStartupDialogText(3) : "");
        // Bytes grow every pass of 10 ms: only every 20th pass may show them.
        m_cli.progress.totalDataBytes += 1024;
        if (pass == 100)
            PlatWindowPostQuit(0);
    };
    m_cli.programState = FILECLI_STATE_CONNECTING; // never leaves step 0: the report alone moves
    // The report's phase follows the overall state, which is "connected" here.
    EXPECT_FALSE(DownloadRunStartupUpdate(0, 0, 0, 0));
    std::vector<unsigned> changes;
    for (size_t k = 1; k < seen.size(); ++k)
        if (seen[k] != seen[k - 1])
            changes.push_back((unsigned)k);
    ASSERT_GE(changes.size(), 2u);
    for (size_t k = 1; k < changes.size(); ++k)
        EXPECT_GE(changes[k] - changes[k - 1], 20u) << "redrawn within 200 ms";
}

} // namespace
