// The alert boxes in the headless window model, driven by input injected between the
// steps of their own message loop and by the hand-driven clock: the two layouts against
// golden pictures (idle, a button held down, the link hovered and focused), the keyboard
// answers, the hover timer, a press released elsewhere, the link's command, the pump's
// end, a run without anybody to answer, and the blending and bevel rules.
#include "Game/Ui/Alert/Alert.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Services/Url.h"
#include "Platform/Dialog/PlatDialog.h"
#include "Platform/Shell/PlatShellOpen.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace AlertBoxTestLocal {

namespace {

// Plays scripts of user input against alerts that run their own message loop. The alert calls Hook
// between its steps, and Hook takes one script step at a time, leaving the loop an idle pass after
// each input so that it can react and repaint. LOOK steps store the controls' flags and compare
// pictures, and the tests check these results after the alert has returned. A script that runs out
// closes the alert, so a run without an answer still ends. The last two tests check pixels
// directly, without a script.
struct Key {
    uint32_t scan;
    bool extended;
};
constexpr Key kEnter = {0x1C, false}, kTab = {0x0F, false}, kShift = {0x2A, false};

// One step of a script: input, the clock moving on, a look at the alert, or closing it
// through its close box.
struct Step {
    enum Kind { KEY_DOWN, KEY_UP, MOVE, DOWN, UP, WAIT, LOOK, CLOSE } kind = LOOK;
    Key key = {};
    int x = 0, y = 0;
    // Read for WAIT only: how far the fake clock moves on.
    uint32_t ms = 0;
    std::string golden; // LOOK: a picture to compare with ("" for none)
};
// Fills a whole step; the helpers below pass only what their kind reads. golden must not be null,
// since it is assigned to a string.
Step Make(Step::Kind kind, Key key = {}, int x = 0, int y = 0, uint32_t ms = 0, const char* golden = "") {
    Step step;
    step.kind = kind;
    step.key = key;
    step.x = x;
    step.y = y;
    step.ms = ms;
    step.golden = golden;
    return step;
}
Step Press(Key k) {
    return Make(Step::KEY_DOWN, k);
}
Step Release(Key k) {
    return Make(Step::KEY_UP, k);
}
Step Move(int x, int y) {
    return Make(Step::MOVE, {}, x, y);
}
Step Down(int x, int y) {
    return Make(Step::DOWN, {}, x, y);
}
Step Up(int x, int y) {
    return Make(Step::UP, {}, x, y);
}
Step Wait(uint32_t ms) {
    return Make(Step::WAIT, {}, 0, 0, ms);
}
// Without a name only the controls' flags are recorded.
Step Look(const char* golden = "") {
    return Make(Step::LOOK, {}, 0, 0, 0, golden);
}
Step Close() {
    return Make(Step::CLOSE);
}

// The flags of the controls at a look, by command id (0 for the decorations).
struct Seen {
    uint32_t focused, hovered, defaultLook, pressed; // command ids, 0xFF for none
};

std::vector<Step> s_script;
// Index of the next step to play. It moves on before the step is carried out.
size_t s_next;
bool s_injected; // the last hook call injected: let the loop idle (and repaint) first
// One entry for each LOOK of the whole test. Ask does not clear it, so the indices run on over
// several alerts.
std::vector<Seen> s_seen;
// Collected here because the comparison runs inside the alert's loop; the test reports them
// afterwards.
std::vector<std::string> s_goldenFailures;
std::vector<std::string> s_opened;

// The value for none is 0xFF because 0 is the id of the decorations.
uint32_t IdOf(Alert* alert, uint32_t flag) {
    const AlertCtl* ctl = AlertFindCtlByFlags(alert->Ctls(), alert->CtlCount(), flag);
    return ctl ? ctl->id : 0xFF;
}

// Compares the PNG files byte for byte, not the pixels, so a change in how the PNG is encoded also
// counts as a difference.
void ComparePicture(uint32_t window, const std::string& name) {
    const uint8_t* pixels = nullptr;
    unsigned width = 0, height = 0;
    if (!PlatWindowGetPresented(window, &pixels, &width, &height)) {
        s_goldenFailures.push_back(name + ": nothing presented");
        return;
    }
    // The picture just drawn stays in the temporary directory under the golden's name, where it
    // can be viewed after a failure.
    const std::string actualPath = TestTempDir() + "/" + name;
    std::string actual, golden;
    if (!PlatWindowWritePng(actualPath.c_str(), pixels, width, height) || !TestReadFile(actualPath, &actual)) {
        s_goldenFailures.push_back(name + ": not written");
        return;
    }
    // Without the variable the golden pictures are looked up from the current directory.
    const char* source = getenv("QV_SOURCE_DIR");
    const std::string goldenPath = std::string(source ? source : ".") + "/Tests/Game/Ui/Alert/" + name;
    const char* update = getenv("QV_UPDATE_GOLDEN");
    // The update is written before the golden is read, so an update run compares the picture with
    // itself. Without an update, a missing golden counts as a difference.
    if (update && *update == '1')
        TestWriteFile(goldenPath, actual);
    if (!TestReadFile(goldenPath, &golden) || actual != golden)
        s_goldenFailures.push_back(name + " differs from " + goldenPath);
}

// A press shows the cycle: one call injects it, later calls return while it is still queued, the
// next clears s_injected and lets the alert repaint, and only the call after that takes a new
// step. A LOOK therefore sees the finished effect of the input before it.
void Hook(Alert* alert) {
    const uint32_t window = OsWindowGetHandle(alert);
    PlatMsg pending;
    if (PlatWindowPeekMessage(&pending))
        return; // the loop takes what was injected first
    if (s_injected) {
        s_injected = false; // one idle step: the alert repaints
        return;
    }
    // An alert still open at the end of the script is closed, which gives the answer 0. Without
    // this its loop would wait for input for ever.
    if (s_next >= s_script.size()) {
        PlatWindowPostMessage(window, PLAT_WM_CLOSE, 0, 0); // the script is done
        s_injected = true;
        return;
    }
    const Step& step = s_script[s_next++];
    // Set for all kinds; LOOK takes it back below because it injects nothing and needs no idle
    // pass.
    s_injected = true;
    switch (step.kind) {
        case Step::KEY_DOWN:
        case Step::KEY_UP:
            // Shift is also set as key state, before its message goes in, so that the Tab that
            // follows is seen with Shift held.
            if (step.key.scan == kShift.scan)
                PlatWindowSetKeyDown(PLAT_VK_SHIFT, step.kind == Step::KEY_DOWN);
            PlatWindowInjectKey(window, step.key.scan, step.key.extended, step.kind == Step::KEY_DOWN, false);
            break;
        case Step::MOVE:
            PlatWindowInjectMouseMove(window, step.x, step.y);
            break;
        case Step::DOWN:
        case Step::UP:
            PlatWindowInjectButton(window, 0, step.kind == Step::DOWN, false, step.x, step.y);
            break;
        case Step::WAIT:
            // Nothing is injected: the hover timer sees the new time when the loop next runs.
            TestTickClock::s_tick += step.ms;
            break;
        case Step::LOOK:
            // The order has to match the fields of Seen, which are filled by position.
            s_seen.push_back({IdOf(alert, ALERT_CTL_FOCUSED), IdOf(alert, ALERT_CTL_HOVERED),
                              IdOf(alert, ALERT_CTL_DEFAULT_LOOK), IdOf(alert, ALERT_CTL_PRESSED)});
            if (!step.golden.empty())
                ComparePicture(window, step.golden);
            s_injected = false;
            break;
        case Step::CLOSE:
            PlatWindowPostMessage(window, PLAT_WM_CLOSE, 0, 0);
            break;
    }
}

// Stands in for opening a page: the address is kept and success reported.
bool RecordOpen(const char* url) {
    s_opened.push_back(url);
    return true;
}

// Key taps: each a press and a release.
void Tap(std::vector<Step>* steps, Key key) {
    steps->push_back(Press(key));
    steps->push_back(Release(key));
}

// The question alert's buttons and link (window pixels).
constexpr int kYesX = 250, kYesY = 178, kNoX = 340, kNoY = 178, kLinkX = 30, kLinkY = 100;
// Command ids as IdOf returns them, kNone being its value when no control has the flag.
constexpr uint32_t kNone = 0xFF, kLink = 1, kYes = 2, kNo = 3;

class AlertBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatWindowResetModel();
        PlatWindowSetUserPresent(true); // the test acts as the user
        OsInputResetForTests();
        TestTickClock::s_tick = 50000;
        ExeTimeSetClockSource(&TestTickClock::kSource);
        // Reset after the change of clock source, here and in TearDown, so that no offset gained
        // under one clock is applied to the other.
        ExeTimeResetOffset();
        PlatShellSetOpenRecorder(RecordOpen);
        UrlSetLanguage(0);
        AlertSetStepHook(Hook);
        s_script.clear();
        s_next = 0;
        s_injected = false;
        s_seen.clear();
        s_goldenFailures.clear();
        s_opened.clear();
    }
    void TearDown() override {
        AlertSetStepHook(nullptr);
        PlatShellSetOpenRecorder(nullptr);
        // Releases Shift for the next test, should a script have ended with it held.
        PlatWindowSetKeyDown(PLAT_VK_SHIFT, false);
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        PlatWindowResetModel();
        OsInputResetForTests();
    }
    // Plays the steps against the question alert and returns 1 for Yes and 0 otherwise. s_injected
    // may still be set from the run before; that costs just one idle pass.
    static int Ask(std::vector<Step> steps) {
        s_script = std::move(steps);
        s_next = 0;
        return AlertRunQuestion("Your video card is not one we know.", "Do you want to continue?", 2);
    }
};

// ---- pictures --------------------------------------------------------------------------------

// QV_UPDATE_GOLDEN=1 writes the pictures anew; look at each before committing it.
TEST_F(AlertBoxTest, BothLayoutsMatchTheirGoldenPictures) {
    s_script = {Look("AlertOk.png")};
    AlertRun("Unable to initialize 3D output.\n\nClick the URL below to open a web page with more information.", 1);
    // Yes is pressed but let go at (10, 10), which answers nothing. The pointer then rests on the
    // link for 500 ms, and the end of the script closes the alert with 0.
    EXPECT_EQ(Ask({Look("AlertQuestion.png"), Down(kYesX, kYesY), Look("AlertQuestionPressed.png"),
                   Up(10, 10), Move(kLinkX, kLinkY), Wait(500), Look("AlertQuestionLink.png")}),
              0);
    EXPECT_TRUE(s_goldenFailures.empty()) << ::testing::PrintToString(s_goldenFailures);
    // One look from the OK alert and three from the question.
    ASSERT_EQ(s_seen.size(), 4u);
    // This entry belongs to the OK alert, whose focused control also has id 2, the value of kYes.
    EXPECT_EQ(s_seen[0].focused, kYes) << "the first focusable control has the focus";
    EXPECT_EQ(s_seen[2].pressed, kYes);
    EXPECT_EQ(s_seen[3].focused, kLink);
}

// ---- keyboard, mouse and the hover timer ---------------------------------------------------------

TEST_F(AlertBoxTest, TheQuestionIsAnsweredByKeysAndTheMouse) {
    struct Case {
        const char* what;
        std::vector<Key> taps;
        // Shift is held for the first tap only.
        bool shiftHeld;
        std::vector<Step> mouse;
        int answer;
        // Following the link does not answer the question, so those cases end by the script's
        // close with 0.
        size_t urlsOpened;
    };
    // The focus runs in a circle: Yes, No, the link. From Yes, two Tabs forward and one Shift+Tab
    // back both reach the link.
    const Case cases[] = {
        {"Enter answers Yes", {kEnter}, false, {}, 1, 0},
        {"Tab then Enter answers No", {kTab, kEnter}, false, {}, 0, 0},
        {"Tab twice reaches the link, which opens", {kTab, kTab, kEnter}, false, {}, 0, 1},
        {"Shift+Tab goes back from Yes to the link", {kTab, kEnter}, true, {}, 0, 1},
        {"a click on Yes", {}, false, {Down(kYesX, kYesY), Up(kYesX + 5, kYesY)}, 1, 0},
        {"a click on No", {}, false, {Down(kNoX, kNoY), Up(kNoX, kNoY)}, 0, 0},
        {"Yes pressed, released outside: nothing", {}, false, {Down(kYesX, kYesY), Up(10, 10)}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_opened.clear();
        std::vector<Step> steps;
        if (c.shiftHeld)
            steps.push_back(Press(kShift));
        for (size_t k = 0; k < c.taps.size(); ++k) {
            // Shift goes up before the second tap, so Enter arrives without it. A case with
            // shiftHeld needs two taps, or this release is never queued.
            if (c.shiftHeld && k == 1)
                steps.push_back(Release(kShift));
            Tap(&steps, c.taps[k]);
        }
        for (const Step& step : c.mouse)
            steps.push_back(step);
        EXPECT_EQ(Ask(steps), c.answer);
        EXPECT_EQ(s_opened.size(), c.urlsOpened);
        EXPECT_EQ(OsWindowGetLastCreated(), 0u) << "the alert's window is gone";
    }
}

TEST_F(AlertBoxTest, HoveringTheLinkForHalfASecondGivesItTheFocus) {
    // The first Tab moves the focus to No, so that the link's later gain is visible. The waits of
    // 499 and 1 ms meet the limit of 500 exactly, with a look on either side of it.
    std::vector<Step> steps = {Press(kTab), Release(kTab), Look(), Move(kLinkX, kLinkY), Wait(499), Look(),
                               Wait(1), Look(), Move(kNoX, kNoY), Look()};
    EXPECT_EQ(Ask(steps), 0);
    ASSERT_EQ(s_seen.size(), 4u);
    EXPECT_EQ(s_seen[0].focused, kNo);
    EXPECT_EQ(s_seen[0].defaultLook, kNo) << "a focused button shows the default look";
    EXPECT_EQ(s_seen[1].hovered, kLink);
    EXPECT_EQ(s_seen[1].focused, kNo) << "499 ms are not enough";
    EXPECT_EQ(s_seen[2].focused, kLink);
    EXPECT_EQ(s_seen[2].defaultLook, kYes) << "the default look went back to the default button";
    EXPECT_EQ(s_seen[3].hovered, kNo);
    // The clock stands still after this move, so the wait for No has not run out and the focus
    // stays where it was.
    EXPECT_EQ(s_seen[3].focused, kLink) << "moving on starts a new wait";
}

TEST_F(AlertBoxTest, TheLinkOpensTheUrlOfTheAlertsId) {
    // The link lies lower in this layout, at y 135 where the question has it at 100. The second
    // click is on OK.
    s_script = {Move(kLinkX, 135), Down(kLinkX, 135), Up(kLinkX, 135), Down(300, 178), Up(300, 178)};
    AlertRun("A message.", 6);
    char url[URL_OPEN_CHARS];
    UrlFormat(6, sizeof(url), url);
    ASSERT_EQ(s_opened.size(), 1u);
    EXPECT_EQ(s_opened[0], url);
    // All steps were taken, so the click on the link did not end the alert before the click on OK.
    EXPECT_EQ(s_next, s_script.size()) << "OK closed the alert after the link";
}

// Scripts without an answer rest on this rule too, since Hook ends them with the same close
// message.
TEST_F(AlertBoxTest, TheEndOfThePumpAnswersNo) {
    // The close box takes the window away: the pump has nothing left and ends.
    EXPECT_EQ(Ask({Press(kTab), Release(kTab), Close()}), 0);
    EXPECT_EQ(OsWindowGetLastCreated(), 0u);
}

TEST_F(AlertBoxTest, WithoutAUserTheMessageGoesToTheMessageBoxesAndTheAnswerIsNo) {
    PlatWindowSetUserPresent(false);
    EXPECT_EQ(AlertRunQuestion("Nobody is watching.", "Continue?", 2), 0);
    // Searched for, not compared whole, so the box may show more than the message.
    EXPECT_NE(std::string(PlatDialogGetLastText()).find("Nobody is watching."), std::string::npos);
    EXPECT_EQ(s_next, 0u) << "no window ran";
}

// ---- drawing rules ---------------------------------------------------------------------------------

TEST(AlertBlend, APixelBlendsByTheColoursAlpha) {
    struct Case {
        uint8_t old;
        uint32_t argb;
    };
    // Alpha 0 must keep the old value and 255 replace it; 1, 0x7F, 0x80 and 0xFE test the rounding
    // between. Only 0xFE123456 has three different channels, so it alone would show them swapped.
    const Case cases[] = {{0, 0xFFFFFFFF},   {200, 0x00000000}, {200, 0x80000000}, {10, 0x80FFFFFF},
                          {255, 0x01000000}, {77, 0xFE123456},  {128, 0x7F808080}};
    for (const Case& c : cases) {
        uint8_t pixel[3] = {c.old, c.old, c.old};
        AlertBlendPixel(pixel, c.argb);
        const uint32_t a = c.argb >> 24;
        for (unsigned k = 0; k < 3; ++k) {
            // The lowest byte belongs to pixel[0]: for 0xFE123456 that is 0x56.
            const uint32_t channel = (c.argb >> (8 * k)) & 0xFF;
            // Adding 128 rounds to the nearest value: 200 under 0x80000000 gives (200 * 127 + 128)
            // / 255 = 100, where plain division would give 99.
            EXPECT_EQ(pixel[k], (c.old * (255 - a) + channel * a + 128) / 255) << std::hex << c.argb << " " << k;
        }
    }
}

// A button's edges: light band, then dark band along the bottom, by state.
TEST_F(AlertBoxTest, TheBevelEdgesFollowTheButtonsState) {
    struct Case {
        const char* what;
        uint32_t flags;
        int light, dark; // band widths
        bool framed;     // the default look's black border
    };
    const Case cases[] = {
        {"not pressed", 0, 1, 2, false},
        {"pressed with the default look", ALERT_CTL_PRESSED | ALERT_CTL_DEFAULT_LOOK, 1, 1, true},
        {"pressed without it", ALERT_CTL_PRESSED, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Alert alert("bevel", 64, 40, 0);
        AlertItem* button = new AlertItem;
        AlertButtonInit(button, 9, {4, 4, 60, 36}, 0xFF808080, 0xFF000000, 0, "");
        alert.Add(button);
        // Clears the focus and default look the button may have gained on being added, so that the
        // case's flags alone decide how it is drawn.
        button->flags = (button->flags & ~(ALERT_CTL_FOCUSED | ALERT_CTL_DEFAULT_LOOK)) | c.flags;
        OsWindowRedraw(&alert);
        const uint8_t* pixels = nullptr;
        unsigned width = 0, height = 0;
        ASSERT_TRUE(PlatWindowGetPresented(OsWindowGetHandle(&alert), &pixels, &width, &height));
        // One byte of the three is enough, as the button's colours are all greys.
        auto grey = [&](int x, int y) { return pixels[((size_t)y * width + (size_t)x) * 3]; };
        // The black border takes the outermost pixel, so both bands start one pixel further in.
        const int inset = c.framed ? 1 : 0;
        // The face is 0x80 and an edge differs from it by 0x40: the left edge is 0xC0 on a raised
        // button and 0x40 on a pressed one.
        EXPECT_EQ(grey(4, 20), c.framed ? 0 : (c.flags & ALERT_CTL_PRESSED ? 0x40 : 0xC0));
        const uint8_t light = (c.flags & ALERT_CTL_PRESSED) ? 0x40 : 0xC0;
        int lightBand = 0;
        // Walks right from the left edge at half height; the face colour differs from both light
        // values and so ends the count.
        while (grey(4 + inset + lightBand, 20) == light)
            ++lightBand;
        EXPECT_EQ(lightBand, c.light);
        // Counted upwards from row 35, the button's last, or from row 34 when framed. Column 30
        // keeps clear of the left band, which has the same 0x40 on a pressed button. The limit of
        // 8 ends the walk if the dark never does.
        int darkBand = 0;
        // The dark edge (face - 64) with its inner lines at half of it.
        for (uint8_t v = grey(30, 35 - inset); darkBand < 8 && (v == 0x40 || v == 0x20);
             v = grey(30, 35 - inset - darkBand))
            ++darkBand;
        EXPECT_EQ(darkBand, c.dark);
    }
}

} // namespace

} // namespace AlertBoxTestLocal
