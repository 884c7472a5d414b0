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
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPatch.h"
#include "Base/Os/Posix/OsReg.h"
#include "Platform/Dialog/PlatDialog.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Tests/Base/Rtl/Exe/ExeFileTestUtil.h"
#include "Tests/Game/Download/DownloadTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <functional>
#include <string>
#include <vector>

namespace DownloadStartupTestLocal {

namespace {

// SetUp gives the client this same id, so a test takes the "nothing new" path unless it sets
// programId to NEW_ID.
constexpr uint32_t BUILT_IN_ID = 0x2002;
constexpr uint32_t NEW_ID = 0x2003;
// The manifest proc in SetUp reports a count of 2 for this list as a plain number, so a change in
// its length must be made there too.
const uint32_t kManifest[] = {0x7001, 0x7002};

// What the downloader handed over in one call. The self-patch stub and the install stub push into
// the same vector, and the install flag tells them apart. The image is copied by its byte count,
// so it may hold zero bytes and outlives the caller's buffer.
struct Applied {
    std::string image;
    std::u16string target;
    bool addImage = false;
    bool install = false;
};

// The downloader's hooks are plain functions without a context argument, so their lambdas capture
// nothing and reach the running test through s_test. A test sets the client's states and m_script
// first, then calls DownloadRunStartupUpdate, which returns only when the run is over. Whatever
// has to happen during the run goes through the script.
class DownloadStartupTest : public DownloadCliFixture {
protected:
    DownloadStartupTest() : DownloadCliFixture(1000) {}
    void SetUp() override {
        DownloadCliFixture::SetUp();
        ExeIoInitialize();
        // Set before the hooks below are installed, since their lambdas use the pointer without a
        // null check.
        s_test = this;
        m_cli.programId = BUILT_IN_ID;
        m_program = Wide(TestTempDir() + "/Qv.exe");
        InstallResetForTests();
        InstallSetRegistryFolder(InTest::kStrings, InTest::kGuid);
        InFolderSetProgramFileForTests(m_program.c_str());
        // Built once and shared by the tests of this process. That works because the lambdas look
        // up s_test when called and keep nothing of the test that first built the table.
        static const DownloadStartupProcs procs = {
            [] { return s_test->m_admin; },
            [](char16_t* dst, unsigned chars) { StrCopyOut(dst, s_test->m_program, chars); },
            [](const void* image, unsigned bytes, const char16_t* target, bool addImage) {
                s_test->m_applied.push_back({std::string((const char*)image, bytes), target, addImage, false});
                return s_test->m_started;
            },
            [](const void* image, unsigned bytes, const char16_t* target, const char16_t*) {
                // The fourth argument has no name and is not recorded, so no test here can check
                // it.
                s_test->m_applied.push_back({std::string((const char*)image, bytes), target, false, true});
                return s_test->m_started;
            },
            BUILT_IN_ID,
        };
        DownloadSetStartupProcs(&procs);
        // Manifests other than 0 give a count of 0 and a null list.
        DownloadSetManifestProc([](unsigned manifest, unsigned* count) -> const uint32_t* {
            *count = manifest == 0 ? 2 : 0;
            return manifest == 0 ? kManifest : nullptr;
        });
        // The wait asked for is ignored: a pass moves the clock by m_passMs however long the
        // downloader wanted to sleep, so time in these tests can be counted in passes.
        DownloadSetSleepProc([](uint32_t) { s_test->Pass(); });
        // With a user present the failure screens wait for a button. A test that has no script to
        // press it turns this off.
        PlatWindowSetUserPresent(true);
    }
    // The dialog is closed while the hooks are still in place, and s_test is cleared only after
    // the start-up and sleep hooks are gone, because their lambdas would follow a null pointer.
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
    // Copies at most chars - 1 units and then the terminator: ten units into a buffer of four
    // leave three units and a zero in dst[3]. The caller must pass at least 1 for chars, as 0
    // would wrap round in the subtraction.
    static void StrCopyOut(char16_t* dst, const std::u16string& src, unsigned chars) {
        const size_t n = std::min<size_t>(src.size(), chars - 1);
        std::copy(src.begin(), src.begin() + n, dst);
        dst[n] = 0;
    }
    // The end of a pass: the clock moves on, the dialog's text is noted, the script runs.
    void Pass() {
        // The clock moves before the script runs, so at pass n the script sees n * m_passMs gone
        // by. DownloadInstallTest::Watch computes its elapsed time from this.
        Advance(m_passMs);
        // A text is noted only when it differs from the one before it, so m_texts lists the
        // changes in order, however many passes a text stayed up.
        if (const char* text = DownloadStartupDialogText(3))
            if (m_texts.empty() || m_texts.back() != text)
                m_texts.push_back(text);
        // Counted before the script is called, so the first pass is 1 and 0 is free to mean "not
        // yet".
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
        // Only tasks that exist now are changed. One requested later starts in newTaskState, so a
        // script that can't tell when the request comes has to call this on more than one pass.
        for (DownloadTestCli::Task& task : m_cli.tasks)
            task.state = FILECLI_STATE_DONE;
    }

    static inline DownloadStartupTest* s_test = nullptr;
    std::u16string m_program;
    bool m_admin = false;
    // The answer of both stubs. False plays a self-patch or an install that could not be started.
    bool m_started = true;
    std::vector<Applied> m_applied;
    std::vector<std::string> m_texts;
    unsigned m_passes = 0;
    // Length of a pass in milliseconds. Set it before the run and leave it alone, since Watch
    // multiplies it by the number of passes.
    uint32_t m_passMs = 10;
    std::function<void(unsigned)> m_script;
    // How far a script has come in its sequence of screens. Checking it after the run shows that
    // the script was not cut short.
    int m_step = 0;
};

// The script holds three stages of three passes, at 750, 1,500 and 2,250 ms. A pass of 250 ms is
// longer than the 200 ms between redraws, so no stage can slip by undrawn because of the cadence.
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
    // Equal ids mean that the program file is not requested, so the one task below is manifest 0.
    EXPECT_EQ(m_cli.programRequests, 0u);
    ASSERT_EQ(m_cli.tasks.size(), 1u);
    EXPECT_EQ(m_cli.tasks[0].ids, std::vector<uint32_t>(std::begin(kManifest), std::end(kManifest)));
    // The request word of a plain run. The image-only run expects 0x42, which is this value with
    // the bit 0x40 added.
    EXPECT_EQ(m_cli.tasks[0].word, 2u);
    const char* last = DownloadStartupDialogText(3);
    ASSERT_NE(last, nullptr) << "the dialog stays";
    // Pass reads the text only during a wait, so what is drawn after the last wait has to be added
    // by hand. It is added without a check for a repeat: had a pass already noted "Loading", the
    // loop below would meet it among the middle texts and fail.
    m_texts.push_back(last);
    ASSERT_GE(m_texts.size(), 3u);
    EXPECT_EQ(m_texts.front(), "Connecting to Tolhaven");
    // Only the start is compared, as the size and rate that follow depend on the timing.
    EXPECT_EQ(m_texts[1].rfind("Downloading ", 0), 0u) << m_texts[1];
    EXPECT_EQ(m_texts.back(), "Loading");
    // Looks at the texts between the second and the last. With exactly three texts there are none,
    // and the loop checks nothing.
    for (size_t k = 2; k + 1 < m_texts.size(); ++k)
        EXPECT_EQ(m_texts[k], "Decompressing");
    EXPECT_TRUE(m_applied.empty());
    // A run that returns true leaves its dialog open for the caller to close. State -1 means that
    // there is no dialog.
    DownloadCloseDialog();
    EXPECT_EQ(DownloadStartupDialogState(), -1);
}

// The cases cover a plain handover, one with relaunch flag 1, which must arrive as addImage, and
// one where the self-patch does not start. The run returns false in all three, so the result alone
// does not tell whether the handover worked.
TEST_F(DownloadStartupTest, AnotherIdFetchesTheProgramAndHandsItOver) {
    ASSERT_TRUE(DownloadArchiveOpen(1));
    DownloadTestWriteId(NEW_ID, "new program");
    struct Case {
        uint32_t relaunchFlags;
        bool started;
        bool addImage;
    } cases[] = {{0, true, false}, {1, true, true}, {0, false, false}};
    for (const Case& c : cases) {
        // The trace number packs both inputs: the cases print as 1, 3 and 0.
        SCOPED_TRACE(c.relaunchFlags * 2 + c.started);
        m_cli.tasks.clear();
        m_cli.programRequests = 0;
        m_applied.clear();
        m_started = c.started;
        m_cli.programId = NEW_ID;
        m_cli.newTaskState = FILECLI_STATE_CONNECTED;
        // The program file's task appears only once the run has asked for it, so the script
        // completes the tasks on each pass instead of picking one.
        m_script = [this](unsigned) { CompleteTasks(); };
        EXPECT_FALSE(DownloadRunStartupUpdate(0, 0, 0, c.relaunchFlags));
        EXPECT_EQ(m_cli.programRequests, 1u);
        EXPECT_EQ(m_cli.tasks.size(), 1u) << "manifest 0 is never requested";
        ASSERT_EQ(m_applied.size(), 1u);
        EXPECT_EQ(m_applied[0].image, "new program");
        EXPECT_FALSE(m_applied[0].install);
        EXPECT_EQ(m_applied[0].addImage, c.addImage);
        const std::u16string target = m_applied[0].target;
        // 7 is the length of "\Qv.exe"; what stands before it is the folder.
        EXPECT_EQ(target.substr(target.size() - 7), u"\\Qv.exe");
        char16_t dir[260];
        InFolderGetDefaultPath(260, dir);
        // The default path is cut to the length of the target's folder before the comparison, so a
        // default path that goes on further, for instance with a closing backslash, still matches.
        EXPECT_EQ(target.substr(0, target.size() - 7), std::u16string(dir).substr(0, target.size() - 7));
        DownloadCloseDialog();
    }
    DownloadArchiveRelease();
}

TEST_F(DownloadStartupTest, ImageOnlyAsksForTheWholeListAndEndsOnLoading) {
    // Both states are final from the start, so the run needs no script to move it on.
    m_cli.newTaskState = FILECLI_STATE_DONE;
    m_cli.state = FILECLI_STATE_DONE;
    EXPECT_FALSE(DownloadRunStartupUpdate(0, 1, 0, 0));
    EXPECT_TRUE(DownloadImageComplete()) << "false here is the run's success";
    ASSERT_EQ(m_cli.tasks.size(), 1u);
    EXPECT_EQ(m_cli.tasks[0].word, 0x42u);
    ASSERT_NE(DownloadStartupDialogText(3), nullptr);
    EXPECT_STREQ(DownloadStartupDialogText(3), "Loading");
}

// An image run that fails is no finished image run.
TEST_F(DownloadStartupTest, AnImageRunThatFailsIsNotComplete) {
    m_cli.programState = FILECLI_STATE_CONNECT_FAILURE;
    m_cli.state = FILECLI_STATE_CONNECT_FAILURE;
    // No script presses a button here. With nobody present, the failed run comes to its end
    // without one.
    PlatWindowSetUserPresent(false);
    EXPECT_FALSE(DownloadRunStartupUpdate(0, 1, 0, 0));
    EXPECT_FALSE(DownloadImageComplete());
}

// The failure screen waits for its button; pressing "OK" ends the update with false.
TEST_F(DownloadStartupTest, TheFailureScreenEndsTheUpdateOnItsButton) {
    m_cli.programState = FILECLI_STATE_CONNECT_FAILURE;
    m_cli.state = FILECLI_STATE_CONNECT_FAILURE;
    m_script = [this](unsigned pass) {
        if (pass == 5) {
            // In the update dialog state 2 is the failure screen. The install dialog numbers its
            // screens differently: there 2 is the folder screen, and 5 and 6 are the failures.
            EXPECT_EQ(DownloadStartupDialogState(), 2) << "still waiting";
            const uint32_t window = DownloadStartupDialogWindow();
            // A click is a press and a release at the same point, which has to lie on the button.
            PlatWindowInjectButton(window, 0, true, false, 440, 320);
            PlatWindowInjectButton(window, 0, false, false, 440, 320);
        }
    };
    EXPECT_FALSE(DownloadRunStartupUpdate(0, 0, 0, 0));
    EXPECT_GE(m_passes, 5u);
    // Far below the 10,000 passes at which Pass posts a quit message, so it was the button that
    // ended the run.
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
    // Exactly 50: the quit message posted in that pass is acted on before the downloader waits
    // again.
    EXPECT_EQ(m_passes, 50u);
}

// The executable counts as out of reach only when access is denied and the user has no rights. An
// administrator goes on after the same error, and so does a plain user after a different one. In
// those two cases Qv.000 must exist afterwards, which shows that the probe moved on to another
// name after Qv.tmp failed.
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
        // The cases share one folder. Without this, the Qv.000 left by the administrator's case
        // would satisfy the check of the case after it.
        std::remove(tried.c_str());
        EXPECT_EQ(DownloadRunStartupUpdate(0, 0, 0, 0), c.goesOn);
        W9xFileInjectFault(nullptr);
        EXPECT_EQ(TestFileExists(tried), c.tried000);
        // Manifest 0 is requested exactly when the run goes on.
        EXPECT_EQ(m_cli.tasks.empty(), !c.goesOn);
        DownloadCloseDialog();
    }
}

// With installFromMedia the update dialog closes and the install from discs runs;
// cancelling it ends the update before the start-up content.
TEST_F(DownloadStartupTest, CancellingTheInstallFromDiscsEndsTheUpdate) {
    ASSERT_TRUE(DownloadArchiveOpen(1));
    const std::string media = TestTempDir() + "/cd";
    ASSERT_EQ(mkdir(media.c_str(), 0755), 0);
    HKEY key = OsRegCreateKey(OS_HKEY_CURRENT_USER, InstallGetRegistryFolder(), OS_KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    // The "CD" value names the folder that stands in for the disc drive.
    EXPECT_EQ(OsRegWriteString(key, u"CD", Wide(media).c_str()), 0);
    OsRegCloseKey(key);
    // The callbacks capture nothing, so what they record lives in statics. These keep their values
    // if the test is repeated in one process, hence the reset below. Starting s_stateAtOpen at 0
    // means that -1 can only come from the open callback having run.
    static int32_t s_stateAtOpen;
    static unsigned s_asked;
    s_stateAtOpen = 0;
    s_asked = 0;
    static const DownloadMediaUi ui = {
        [] { s_stateAtOpen = DownloadStartupDialogState(); },
        [](uint32_t) {},
        [] { return true; },
        [](uint32_t) {
            ++s_asked;
            return false; // the user cancels at the first disc
        },
        [] {},
    };
    DownloadSetMediaUi(&ui);
    m_cli.newTaskState = FILECLI_STATE_DONE;
    EXPECT_FALSE(DownloadRunStartupUpdate(0, 0, 1, 0));
    DownloadSetMediaUi(nullptr);
    EXPECT_EQ(s_stateAtOpen, -1) << "the update dialog was closed first";
    EXPECT_EQ(s_asked, 1u);
    EXPECT_TRUE(m_cli.tasks.empty()) << "manifest 0 is never requested";
    DownloadArchiveRelease();
}

// ---- install mode ---------------------------------------------------------------------------------

// The install dialog's controls as the test sees them.
uint32_t CtlValue(int32_t id) {
    const CDownloadDlg* dlg = DownloadStartupGetDialog();
    const DownloadCtl* ctl = dlg ? dlg->FindCtl(id) : nullptr;
    uint32_t value = ~0u;
    if (ctl && ctl->data && ctl->dataBytes == 4)
        memcpy(&value, ctl->data, 4);
    return value;
}
bool HasCtl(int32_t id, uint32_t kind) {
    const CDownloadDlg* dlg = DownloadStartupGetDialog();
    const DownloadCtl* ctl = dlg ? dlg->FindCtl(id) : nullptr;
    return ctl && ctl->kind == kind;
}
// Whether a text control shows the text.
bool ShowsText(const std::string& text) {
    // The dialog may be absent; the loop condition then ends the search at once and the answer is
    // false.
    const CDownloadDlg* dlg = DownloadStartupGetDialog();
    for (unsigned k = 0; dlg && k < dlg->CtlCount(); ++k) {
        const DownloadCtl* ctl = dlg->Ctl(k);
        if (ctl->kind == DOWNLOAD_CTL_TEXT && ctl->data && text == (const char*)ctl->data)
            return true;
    }
    return false;
}
// For messages whose later part varies, such as the reason below "Unable To Install".
bool ShowsTextStarting(const std::string& start) {
    const CDownloadDlg* dlg = DownloadStartupGetDialog();
    for (unsigned k = 0; dlg && k < dlg->CtlCount(); ++k) {
        const DownloadCtl* ctl = dlg->Ctl(k);
        if (ctl->kind == DOWNLOAD_CTL_TEXT && ctl->data && std::string((const char*)ctl->data).rfind(start, 0) == 0)
            return true;
    }
    return false;
}
// Only queues the press and the release. The dialog deals with them after the script returns, so a
// script must look for the effect in a later pass.
void Click(int x, int y) {
    const uint32_t window = DownloadStartupDialogWindow();
    PlatWindowInjectButton(window, 0, true, false, x, y);
    PlatWindowInjectButton(window, 0, false, false, x, y);
}

// Starts well above the 3,600,000,000 bytes that the folder check asks for. A script may change it
// during a run.
uint64_t s_freeBytes = 10000000000ull;
bool FreeSpace(const char*, uint64_t* freeBytes) {
    *freeBytes = s_freeBytes;
    return true;
}
// The folder form: the edit box takes the folder, then "OK".
std::string s_chosen;
// Answers the folder form in two calls, first the text and then "OK". The static flag flips on
// each call and outlives the form, so a form must take exactly two answers, or the next one would
// begin with "OK" and keep its old folder.
bool ChooseFolder(void*, const PlatFormView*, PlatFormAction* action) {
    static bool edited = false;
    if (!edited) {
        action->kind = PLAT_FORM_EDIT;
        snprintf(action->text, sizeof(action->text), "%s", s_chosen.c_str());
    } else {
        action->kind = PLAT_FORM_OK;
    }
    edited = !edited;
    return true;
}

// Sets up install mode: rights, ample disk space, a scripted folder form and an open archive.
// Tests call ServeAfter before the run and Watch from their script on each pass, and then compare
// the pass numbers that Watch noted.
class DownloadInstallTest : public DownloadStartupTest {
protected:
    void SetUp() override {
        DownloadStartupTest::SetUp();
        m_admin = true;
        s_freeBytes = 10000000000ull;
        OsSetFreeSpaceProc(FreeSpace);
        s_chosen = Utf8(Wide(TestTempDir() + "/Chosen").c_str());
        PlatDialogSetFormScript(ChooseFolder, nullptr);
        s_program = m_program;
        ASSERT_TRUE(DownloadArchiveOpen(1));
    }
    void TearDown() override {
        DownloadArchiveRelease();
        PlatDialogSetFormScript(nullptr, nullptr);
        OsSetFreeSpaceProc(nullptr);
        OsPatchUnlock();
        DownloadStartupTest::TearDown();
        // Collects the programs a test started that have already ended, so they don't stay behind
        // as zombies. WNOHANG keeps this from waiting for one that still runs.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    static std::string Utf8(const char16_t* text) {
        char narrow[1024];
        StrToUtf8(narrow, text, sizeof(narrow));
        return narrow;
    }
    // The server names the executable after connectAtMs; the program file completes
    // once the download screen shows.
    void ServeAfter(uint32_t connectAtMs) {
        m_cli.programState = FILECLI_STATE_CONNECTING;
        m_cli.state = FILECLI_STATE_CONNECTING;
        // New tasks start as connected and stay so until the script calls CompleteTasks, which
        // keeps the download screen up for as long as a test wants to look at it.
        m_cli.newTaskState = FILECLI_STATE_CONNECTED;
        m_connectAt = connectAtMs;
    }
    // Notes the connecting bar and the glow, and connects the client on time.
    void Watch() {
        const uint32_t elapsed = m_passes * m_passMs;
        // The second condition makes this happen once. With connectAtMs 1200 and passes of 10 ms
        // it is pass 120.
        if (elapsed >= m_connectAt && m_cli.programState != FILECLI_STATE_DONE) {
            m_cli.programState = FILECLI_STATE_DONE;
            m_cli.state = FILECLI_STATE_CONNECTED;
            m_connectedPass = m_passes;
        }
        const int32_t state = DownloadStartupDialogState();
        if (state == 1) {
            // Control 5 is the bar. One value is stored per pass on the connecting screen, so
            // entry k belongs to pass k + 1 as long as that screen has been up since the first
            // pass.
            m_bars.push_back(CtlValue(5));
            m_sawConnecting = m_sawConnecting || ShowsText("Connecting to Tolhaven...");
        }
        // Zero means "not seen yet", so only the first pass with the glow is kept, along with the
        // bar's value at that moment.
        if (state == 1 && HasCtl(1, DOWNLOAD_CTL_GLOW) && !m_glowPass) {
            m_glowPass = m_passes;
            m_barAtGlow = CtlValue(5);
        }
        // The first pass on another screen. A state below 0 is a closed dialog and does not count
        // as one.
        if (state != 1 && state >= 0 && !m_leftPass)
            m_leftPass = m_passes;
    }
    // A static copy for the captureless lambdas of the real install's table. They can't read
    // m_program through s_test, because a derived class has no access to a protected member
    // through a pointer to its base.
    static inline std::u16string s_program;
    uint32_t m_connectAt = 0;
    unsigned m_connectedPass = 0, m_glowPass = 0, m_leftPass = 0;
    uint32_t m_barAtGlow = 0;
    bool m_sawConnecting = false;
    std::vector<uint32_t> m_bars;
};

TEST_F(DownloadStartupTest, InstallingNeedsRights) {
    m_admin = false;
    EXPECT_FALSE(DownloadRunStartupUpdate(1, 0, 0, 0));
    // Refused before the first wait, so no dialog was ever left waiting.
    EXPECT_EQ(m_passes, 0u);
    EXPECT_EQ(DownloadStartupDialogState(), -1);
}

TEST(DownloadConnectingFraction, RisesSlowerAndSlowerAndStopsAtTheEnd) {
    uint32_t last = 0;
    // Steps of 1 ms for the first five seconds, where the curve rises fastest, then of 97 ms up to
    // ten minutes, which adds only some 6,100 steps.
    for (uint32_t ms = 0; ms < 600000; ms += ms < 5000 ? 1 : 97) {
        const uint32_t f = DownloadConnectingFraction(ms);
        ASSERT_GE(f, last) << ms;
        ASSERT_LE(f, 4096u) << ms;
        last = f;
    }
    EXPECT_EQ(DownloadConnectingFraction(0), 0u);
    EXPECT_GT(DownloadConnectingFraction(500), 0u);
    // 2048 is half of the full 4096.
    EXPECT_LT(DownloadConnectingFraction(2000), 2048u) << "not full while connecting takes seconds";
    // The largest possible time must give exactly the end value, which an overflow in the
    // calculation would spoil.
    EXPECT_EQ(DownloadConnectingFraction(UINT32_MAX), 4096u);
}

// The whole first install: the connecting bar, the glow once connected, the folder
// screen with "Change..." and the free-space check, the download screen, and the
// program file handed to the real install, which writes it, records it and starts it.
TEST_F(DownloadInstallTest, ConnectsChoosesAFolderDownloadsAndInstalls) {
    // The null entries stand where the other table has its self-patch and install stubs. With them
    // the image goes to the real install, as the files and the started program below show.
    static const DownloadStartupProcs realInstall = {
        [] { return true; }, [](char16_t* dst, unsigned chars) { StrCopyOut(dst, s_program, chars); }, nullptr, nullptr,
        BUILT_IN_ID,
    };
    DownloadSetStartupProcs(&realInstall);
    const std::string marker = TestTempDir() + "/started";
    // The downloaded program is a shell script that writes its arguments to the marker file, so
    // the marker's existence proves that it ran.
    DownloadTestWriteId(BUILT_IN_ID, ("#!/bin/sh\necho \"$@\" > '" + marker + "'\n").c_str());
    ServeAfter(1200);
    std::string folderShown;
    // Steps run 0, 1, 2, 20, 3, 4: open the folder form, press "OK" with too little space, see the
    // check, see the refusal, then see the download screen. Step 20 sits between 2 and 3.
    m_script = [&](unsigned pass) {
        Watch();
        const int32_t state = DownloadStartupDialogState();
        if (state == 2 && m_step == 0) {
            Click(450, 242); // "Change..."
            m_step = 1;
        } else if (state == 2 && m_step == 1) {
            folderShown = Utf8(DownloadStartupInstallDir());
            EXPECT_TRUE(ShowsText(folderShown)) << folderShown;
            s_freeBytes = 3599999999ull; // one byte short
            Click(450, 270);             // "OK"
            m_step = 2;
        } else if (m_step == 2) {
            // The check shows for a single pass: the click falls in one pass, state 3 in the next,
            // and the folder screen is back in the one after.
            EXPECT_EQ(state, 3) << "the folder is checked next";
            m_step = 20;
        } else if (m_step == 20) {
            EXPECT_EQ(state, 2) << "back to the folder screen";
            EXPECT_NE(std::string(PlatDialogGetLastText()).find("3600"), std::string::npos) << PlatDialogGetLastText();
            // Exactly the amount needed must be enough; one byte less was refused above.
            s_freeBytes = 3600000000ull;
            Click(450, 270);
            m_step = 3;
        } else if (m_step == 3 && state == 4) {
            EXPECT_TRUE(ShowsText("Downloading..."));
            EXPECT_TRUE(HasCtl(5, DOWNLOAD_CTL_BAR));
            m_step = 4;
            // Completed only after the screen has been checked, because the run moves on from it
            // once the file is there.
            CompleteTasks();
        }
        if (pass > 5000)
            PlatWindowPostQuit(0);
    };
    // False although the install succeeds. The runs in install mode here end that way whether they
    // work or not, so the checks below have to tell the outcome.
    EXPECT_FALSE(DownloadRunStartupUpdate(1, 0, 0, 0));

    // The connecting bar: 0 at first, never falling, never past the end.
    ASSERT_FALSE(m_bars.empty());
    EXPECT_TRUE(m_sawConnecting);
    EXPECT_EQ(m_bars.front(), 0u);
    for (size_t k = 1; k < m_bars.size(); ++k)
        ASSERT_GE(m_bars[k], m_bars[k - 1]) << k;
    // Connecting at pass 120 reads entry 118, the value of pass 119, which is the last one before
    // the client connects.
    EXPECT_LT(m_bars[m_connectedPass - 2], 4096u) << "not full before connected";
    // Connected at 1,200 ms (after the 750 ms the bar runs at least): full with the glow
    // at once, the folder screen 500 ms later.
    ASSERT_GT(m_glowPass, 0u);
    EXPECT_EQ(m_barAtGlow, 4096u);
    // Watch connects the client after the dialog has run for that pass, so the glow may come one
    // pass later.
    EXPECT_LE(m_glowPass - m_connectedPass, 1u);
    EXPECT_GE((m_leftPass - m_glowPass) * m_passMs, 500u);
    // With passes of 10 ms the glow may last 50 to 52 passes, or 500 to 520 ms.
    EXPECT_LE((m_leftPass - m_glowPass) * m_passMs, 500u + 2 * m_passMs);
    EXPECT_EQ(m_step, 4);

    // The chosen folder got the program, its registry path and its shortcut; the
    // program was started.
    EXPECT_NE(folderShown.find("Chosen"), std::string::npos) << folderShown;
    const std::string folder = TestTempDir() + "/Chosen";
    std::string written;
    std::string dirPosix;
    {
        char posix[1024];
        ASSERT_TRUE(OsPathToPosix(DownloadStartupInstallDir(), posix, sizeof(posix)));
        dirPosix = posix;
    }
    // Only the beginning is compared, so a subfolder that the install adds below the chosen folder
    // is accepted.
    EXPECT_EQ(dirPosix.rfind(folder, 0), 0u) << dirPosix;
    ASSERT_TRUE(TestReadFile(dirPosix + "/Qv.exe", &written));
    EXPECT_EQ(written.rfind("#!/bin/sh", 0), 0u);
    char16_t path[260];
    ASSERT_GT(InstallGetPath(260, path), 0u);
    EXPECT_EQ(Utf8(path), Utf8(DownloadStartupInstallDir()) + "\\Qv.exe");
    EXPECT_TRUE(TestFileExists(TestTempDir() + "/Machine/Applications/Veldrun/Veldrun.desktop"));
    // The started program is a separate process that knows nothing of the fake clock, so this
    // waits in real time: it looks every 10 ms and gives up after 60 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!TestFileExists(marker) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(TestFileExists(marker)) << "the installed program runs";
}

// With an install path in the registry the folder is not asked for: after the glow
// the download screen shows at once. A failed install says so and waits for "OK".
TEST_F(DownloadInstallTest, AKnownFolderSkipsTheFolderScreenAndAFailedInstallSaysSo) {
    HKEY key = OsRegCreateKey(OS_HKEY_CURRENT_USER, InstallGetRegistryFolder(), OS_KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    const std::u16string installed = Wide(TestTempDir() + "/Installed/Qv.exe");
    EXPECT_EQ(OsRegWriteString(key, u"Path", installed.c_str()), 0);
    OsRegCloseKey(key);
    DownloadTestWriteId(BUILT_IN_ID, "program");
    m_started = false; // the install fails
    ServeAfter(100);
    std::vector<int32_t> states;
    m_script = [&](unsigned pass) {
        Watch();
        const int32_t state = DownloadStartupDialogState();
        // Keeps only changes of state, giving the sequence of screens that is searched below for
        // the folder screen.
        if (states.empty() || states.back() != state)
            states.push_back(state);
        if (state == 4 && m_step == 0) {
            CompleteTasks();
            m_step = 1;
        } else if (state == 6 && m_step == 1) {
            EXPECT_TRUE(ShowsTextStarting("Unable To Install\n\n"));
            m_step = 2;
        } else if (m_step == 2) {
            // Looked at one pass after the message first appeared, to show that it does not close
            // by itself.
            EXPECT_EQ(state, 6) << "waits for its button";
            Click(420, 270); // "OK", id 4
            m_step = 3;
        }
        if (pass > 5000)
            PlatWindowPostQuit(0);
    };
    EXPECT_FALSE(DownloadRunStartupUpdate(1, 0, 0, 0));
    EXPECT_EQ(m_step, 3);
    EXPECT_EQ(std::find(states.begin(), states.end(), 2), states.end()) << "no folder screen";
    ASSERT_EQ(m_applied.size(), 1u);
    // The stub records the call before it answers false, so the failed install is still listed,
    // and as an install, not a self-patch.
    EXPECT_TRUE(m_applied[0].install);
    EXPECT_EQ(m_applied[0].image, "program");
    EXPECT_EQ(DownloadStartupDialogState(), -1);
}

// The quit message (Ctrl+C) while the install dialog waits for a folder ends the
// install; nothing is downloaded or installed.
TEST_F(DownloadInstallTest, TheQuitMessageAtTheFolderScreenEndsTheInstall) {
    // Connects at the first pass, since no elapsed time is below 0.
    ServeAfter(0);
    m_script = [&](unsigned pass) {
        Watch();
        if (DownloadStartupDialogState() == 2 && !m_step) {
            m_step = 1;
            PlatWindowPostQuit(0);
        }
        if (pass > 5000)
            PlatWindowPostQuit(0);
    };
    EXPECT_FALSE(DownloadRunStartupUpdate(1, 0, 0, 0));
    EXPECT_EQ(m_step, 1);
    EXPECT_TRUE(m_applied.empty());
    EXPECT_EQ(DownloadStartupDialogState(), -1);
}

// A connection failure while installing shows "Unable To Connect"; its button 4 ends
// the install.
TEST_F(DownloadInstallTest, AConnectionFailureEndsOnItsButton) {
    m_cli.programState = FILECLI_STATE_CONNECT_FAILURE;
    m_cli.state = FILECLI_STATE_CONNECT_FAILURE;
    m_script = [&](unsigned pass) {
        if (pass == 3) {
            EXPECT_EQ(DownloadStartupDialogState(), 5);
            EXPECT_TRUE(ShowsTextStarting("Unable To Connect\n\n"));
            Click(420, 270);
        }
        if (pass > 100)
            PlatWindowPostQuit(0);
    };
    EXPECT_FALSE(DownloadRunStartupUpdate(1, 0, 0, 0));
    // The script's own quit comes only after pass 100, so a count below 10 means that the button
    // ended the run.
    EXPECT_LT(m_passes, 10u);
    EXPECT_TRUE(m_applied.empty());
}

// ---- the dialog's texts and cadence ------------------------------------------------------------

TEST(DownloadStartupTexts, ByPhaseBytesRateAndFiles) {
    // Sizes are cut, rates rounded: 1,023,999 bytes are 999.99 KB and show as 999KB, while 1,536
    // gives 2KB/sec and 511 gives 0. From 1000 KB on the size is in MB of 1000 KB, so 1,024,000
    // bytes are 1.0MB and 5,324,800, or 5,200 KB, are 5.2MB. A file count of -1 leaves the second
    // text empty, and only a count of 1 is singular.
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
        // The client never gets past connecting to the program, so the quit message is the only
        // end of this run.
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
    // With fewer than two changes the loop below would compare nothing and the test would pass
    // without showing anything.
    ASSERT_GE(changes.size(), 2u);
    for (size_t k = 1; k < changes.size(); ++k)
        EXPECT_GE(changes[k] - changes[k - 1], 20u) << "redrawn within 200 ms";
}

// At 100 % every change is drawn at once; a report that does not change is never drawn
// again. The dialog's last drawing time tells when it drew.
TEST_F(DownloadStartupTest, AtOneHundredPercentEveryChangeIsDrawnAndAnUnchangedReportNever) {
    // The bounds are for a run of 100 passes. Growing bytes at 100 % must be drawn on nearly every
    // pass, far more often than the cadence would allow; the unchanged report is drawn once, when
    // it first appears.
    struct Case {
        const char* name;
        FileCliProgress progress;
        bool grow;
        unsigned minDraws, maxDraws;
    } cases[] = {
        {"complete, bytes growing", {0, 0, 2, 0, 2, 2, 90000, 0}, true, 90, 101},
        {"unchanged", {0, 0, 1, 0, 0, 4, 10000, 0}, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadCloseDialog();
        PlatWindowResetModel(); // the last case's quit message goes
        DownloadTrackReset();
        // The script quits at pass 100 exactly. If the count went on from the last case, that pass
        // would never come and the run would last until Pass gives up at 10,000.
        m_passes = 0;
        m_cli.state = FILECLI_STATE_CONNECTED;
        m_cli.programState = FILECLI_STATE_CONNECTING; // the update stays at step 0
        m_cli.progress = c.progress;
        std::vector<uint32_t> draws;
        m_script = [&](unsigned pass) {
            const CDownloadDlg* dlg = DownloadStartupGetDialog();
            // Counts drawings by their time stamp. The clock moves 10 ms a pass, so drawings in
            // different passes have different stamps, while several at one clock time count as
            // one.
            if (dlg && (draws.empty() || draws.back() != dlg->m_lastDrawMs))
                draws.push_back(dlg->m_lastDrawMs);
            if (c.grow)
                m_cli.progress.totalDataBytes += 1024;
            if (pass == 100)
                PlatWindowPostQuit(0);
        };
        EXPECT_FALSE(DownloadRunStartupUpdate(0, 0, 0, 0));
        EXPECT_GE(draws.size(), c.minDraws);
        EXPECT_LE(draws.size(), c.maxDraws);
    }
}

} // namespace

} // namespace DownloadStartupTestLocal
