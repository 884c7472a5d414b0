// The install-choice dialog in the headless window model: the answer of each link and
// of the window closing, clicked by injected input while the dialog polls; the links
// and texts each mode builds; no user to choose.
#include "Game/Download/Download.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsInput.h"
#include "Game/Download/DownloadLocal.h"
#include "Platform/Dialog/PlatDialog.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <functional>
#include <string>
#include <vector>

namespace DownloadSplashTestLocal {

namespace {

// What the dialog holds: each control's kind, id, text and first colour.
struct Shown {
    uint32_t kind;
    int32_t id;
    // Stays empty for a control that is neither text nor link, or that has no data, so a search by
    // text can't find such a control.
    std::string text;
    uint32_t colour;
};

// Called at the end of each poll with the poll's number, counting from 1, and the window created
// last; null means nobody acts.
std::function<void(unsigned poll, uint32_t window)> s_user;
// Counts calls of Poll. A test that runs the dialog several times sets it back to 0 before each
// run, because Poll takes its snapshot only when the count reaches 1.
unsigned s_polls;
std::vector<Shown> s_shown; // at the first poll
// Taken before the user acts in that poll, so it shows the effect of earlier polls' input, not of
// the current one.
int32_t s_stateAtLastPoll;

// Installed as the download code's sleep procedure, so it runs inside DownloadRunSplash whenever
// the dialog waits. The requested time is ignored and nothing really sleeps.
void Poll(uint32_t) {
    ++s_polls;
    const CDownloadDlg* dlg = DownloadSplashGetDialog();
    ASSERT_TRUE(dlg);
    s_stateAtLastPoll = dlg->m_state;
    // Copied while the dialog exists, as the tests look at the controls only after
    // DownloadRunSplash has returned and the dialog is gone.
    if (s_polls == 1) {
        for (unsigned i = 0; i < dlg->CtlCount(); ++i) {
            const DownloadCtl* ctl = dlg->Ctl(i);
            const bool labelled = ctl->kind == DOWNLOAD_CTL_TEXT || ctl->kind == DOWNLOAD_CTL_LINK;
            s_shown.push_back({ctl->kind, (int32_t)ctl->id,
                               labelled && ctl->data ? std::string((const char*)ctl->data) : std::string(),
                               ctl->colour1});
        }
    }
    // Last on purpose: the action may destroy the window, and the snapshot and state must describe
    // the dialog before it.
    if (s_user)
        s_user(s_polls, OsWindowGetLastCreated());
}

void Click(uint32_t window, int y) {
    PlatWindowInjectButton(window, 0, true, false, 120, y);
    PlatWindowInjectButton(window, 0, false, false, 120, y);
}

// The rows of links 1, 2 and 3.
constexpr int kRow[4] = {0, 252, 300, 324};

// Matches the whole text and returns the first hit. The pointer goes into s_shown, so it holds
// only until that vector is cleared or grows.
const Shown* Find(const std::string& text) {
    for (const Shown& s : s_shown)
        if (s.text == text)
            return &s;
    return nullptr;
}

const Shown* FindId(int32_t id) {
    for (const Shown& s : s_shown)
        if (s.id == id)
            return &s;
    return nullptr;
}

class DownloadSplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatWindowResetModel();
        PlatWindowSetUserPresent(true); // the test acts as the user
        OsInputResetForTests();
        // A fixed tick in place of the real clock; Poll doesn't move it.
        TestTickClock::s_tick = 50000;
        ExeTimeSetClockSource(&TestTickClock::kSource);
        ExeTimeResetOffset();
        DownloadSetSleepProc(Poll);
        s_user = nullptr;
        s_polls = 0;
        s_shown.clear();
        s_stateAtLastPoll = 0;
    }
    void TearDown() override {
        // The stored lambda refers to locals of the test body, which no longer exist here.
        s_user = nullptr;
        DownloadSetSleepProc(nullptr);
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        PlatWindowResetModel();
        OsInputResetForTests();
    }
};

// Runs the dialog once per row. Links 1, 2 and 3 give 0, 1 and 2, while each way of losing the
// window gives 3, and patch mode leaves link 1's answer at 0.
TEST_F(DownloadSplashTest, EachLinkAndTheWindowGiveTheirAnswer) {
    enum Act { LINK, CLOSE_BOX, WINDOW_GONE, QUIT };
    struct Case {
        const char* what;
        Act act;
        int32_t link;
        uint32_t uninstallOnly, patchMode;
        int expected;
    };
    const Case cases[] = {
        {"link 1 runs the installed copy", LINK, 1, 0, 0, 0},
        {"link 1 patches it", LINK, 1, 0, 1, 0},
        {"link 2 reinstalls", LINK, 2, 0, 0, 1},
        {"link 3 uninstalls", LINK, 3, 0, 0, 2},
        {"link 3 uninstalls (uninstall only)", LINK, 3, 1, 0, 2},
        {"the close box", CLOSE_BOX, 0, 0, 0, 3},
        {"the window taken away", WINDOW_GONE, 0, 0, 0, 3},
        {"the quit message", QUIT, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_polls = 0;
        s_user = [&](unsigned poll, uint32_t window) {
            ASSERT_TRUE(window);
            ASSERT_LT(poll, 50u) << "the dialog ignored the user";
            // Acts once only, so a dialog that missed the action keeps polling and fails the check
            // for exactly one poll.
            if (poll != 1)
                return;
            switch (c.act) {
                case LINK:
                    // The link's number is the index: link 3 is clicked at y = 324. Entry 0 of the
                    // table is filler.
                    Click(window, kRow[c.link]);
                    break;
                case CLOSE_BOX:
                    PlatWindowPostMessage(window, PLAT_WM_CLOSE, 0, 0);
                    break;
                case WINDOW_GONE:
                    PlatWindowDestroy(window);
                    break;
                case QUIT:
                    PlatWindowPostQuit(0);
                    break;
            }
        };
        EXPECT_EQ(DownloadRunSplash(u"/opt/Veldrun/Qv.exe", c.uninstallOnly, c.patchMode), c.expected);
        EXPECT_EQ(s_polls, 1u) << "the answer came from the first action";
        EXPECT_EQ(OsWindowGetLastCreated(), 0u) << "the dialog is gone";
        EXPECT_EQ(DownloadSplashGetDialog(), nullptr);
        // Must be looked at before the model is reset below.
        if (c.act == QUIT) {
            EXPECT_TRUE(OsWindowQuitPending()) << "left for the program's loop";
        }
        PlatWindowResetModel();
        PlatWindowSetUserPresent(true);
    }
}

TEST_F(DownloadSplashTest, TheModesBuildTheirLinksAndTexts) {
    struct Case {
        const char* what;
        uint32_t uninstallOnly, patchMode;
        const char* link1; // null: no link 1
        const char* question;
        uint32_t questionColour;
    };
    const Case cases[] = {
        {"normal", 0, 0, "> Run Veldrun from its current location", "What would you like to do?", 0xFFE0E0E0},
        {"patch mode", 0, 1, "> Patch Veldrun", "Internet Cafe Setup", 0xFFCF0000},
        {"uninstall only", 1, 0, nullptr, "What would you like to do?", 0xFFE0E0E0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_polls = 0;
        // Poll appends to the list, so without this a search could find a control from the
        // previous mode.
        s_shown.clear();
        // Link 1's row is clicked first: without link 1 nothing answers, then the window closes.
        s_user = [&](unsigned poll, uint32_t window) {
            // With a link 1, the first click answers 0 and the close is never posted. In
            // uninstall-only mode the click hits nothing, a second poll follows, and its close
            // message gives 3.
            if (poll == 1)
                Click(window, kRow[1]);
            else
                PlatWindowPostMessage(window, PLAT_WM_CLOSE, 0, 0);
        };
        const int answer = DownloadRunSplash(u"/opt/Veldrun/Qv.exe", c.uninstallOnly, c.patchMode);
        EXPECT_EQ(answer, c.link1 ? 0 : 3);
        if (!c.link1) {
            // The last poll here is the second: it recorded the state after the click on the empty
            // row but before posting the close, so -1 means still undecided.
            EXPECT_EQ(s_stateAtLastPoll, -1) << "nothing answered at link 1's place";
        }

        const Shown* link1 = FindId(1);
        EXPECT_EQ(link1 != nullptr, c.link1 != nullptr);
        // A wrong presence is already reported above; this only keeps a null pointer from being
        // read.
        if (link1 && c.link1) {
            EXPECT_EQ(link1->kind, (uint32_t)DOWNLOAD_CTL_LINK);
            EXPECT_EQ(link1->text, c.link1);
        }
        const Shown* question = Find(c.question);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->colour, c.questionColour);
        // The two headings exclude each other, so the other mode's must be missing.
        EXPECT_EQ(Find(c.patchMode ? "What would you like to do?" : "Internet Cafe Setup"), nullptr);
        const Shown* reinstall = FindId(2);
        const Shown* uninstall = FindId(3);
        ASSERT_TRUE(reinstall && uninstall);
        EXPECT_EQ(reinstall->text, "> Reinstall Veldrun to its current location");
        EXPECT_EQ(uninstall->text, "> Uninstall Veldrun");
        EXPECT_EQ(uninstall->kind, (uint32_t)DOWNLOAD_CTL_LINK);
        const Shown* path = Find("/opt/Veldrun/Qv.exe");
        ASSERT_TRUE(path);
        EXPECT_EQ(path->colour, 0xFF000000u) << "the installed path in black";
        EXPECT_TRUE(Find("Veldrun is currently installed at this location:"));
        PlatWindowResetModel();
        PlatWindowSetUserPresent(true);
    }
}

// Nobody could ever choose: the choice is told where the message boxes go, and the
// answer is that of a closed window.
TEST_F(DownloadSplashTest, WithoutAUserTheDialogAnswersClosed) {
    // Overrides the present user that SetUp declares.
    PlatWindowSetUserPresent(false);
    EXPECT_EQ(DownloadRunSplash(u"/opt/Veldrun/Qv.exe", 0, 0), 3);
    // No poll means that the dialog never waited, so the answer came without any input.
    EXPECT_EQ(s_polls, 0u);
    EXPECT_EQ(OsWindowGetLastCreated(), 0u);
    // Only the path is looked for, which leaves the rest of the message's wording free.
    EXPECT_NE(std::string(PlatDialogGetLastText()).find("/opt/Veldrun/Qv.exe"), std::string::npos);
}

} // namespace

} // namespace DownloadSplashTestLocal
