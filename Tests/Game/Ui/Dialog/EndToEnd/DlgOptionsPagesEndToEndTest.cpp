// End to end: the program's main context in the world, with a game view that holds
// three floating windows and places them from their window preferences. F11 opens the
// options window; on the key-binding tab a key pressed in the capture box is assigned
// to the selected command; on the sound tab the master volume is moved; on the
// customisation tab one window is dragged by its left handle and another hidden by its
// check box. Frames are compared with golden pictures at four points, and the next
// start reads the volume back from the local preference file. The key table and the
// floating windows' preferences belong to the account's stored form, not the local file.
#include "Tests/Game/Main/MainTestFixture.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Ui/Controls/UiCtlPlace.h"
#include "Game/Ui/Dialog/DlgCustomize.h"
#include "Game/Ui/Dialog/DlgKey.h"
#include "Game/Ui/Dialog/DlgOptSound.h"
#include "Game/Ui/Dialog/DlgOptions.h"
#include "Game/Ui/UiGame.h"
#include "Game/Ui/UiRoot.h"
#include "Tests/Fixtures/D3dScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace DlgOptionsPagesEndToEndTestLocal {

constexpr uint32_t kF11Scan = 0x57, kBScan = 0x30;
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr int32_t FIRST_FREE = 100;
constexpr float MIN_W = 60, MIN_H = 40;
const int32_t s_codes[3] = {10, 11, 12};
const uint32_t s_flags[3] = {0, 0, 0};
// Window preferences the local preference file keeps (picked in SetUp); the options
// window's own two are left out.
uint32_t s_prefs[3];
// Where each window lies while its preference holds no placement of its own: along the
// screen's left edge, clear of the options window.
const FrameRect s_defaults[3] = {{10, 120, 150, 200}, {10, 230, 150, 310}, {10, 340, 150, 420}};

uint32_t s_gameView;

int Index(uint32_t pref) {
    for (int i = 0; i < 3; ++i)
        if (s_prefs[i] == pref)
            return i;
    return -1;
}

// A floating window: never smaller than MIN_W x MIN_H.
int32_t WindowProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CALC_SIZE && msg) {
        FrameMsgCalcSize* calc = (FrameMsgCalcSize*)msg;
        if (calc->answer) {
            *calc->answer = FrameVec2{std::max(calc->maxDims.x, MIN_W), std::max(calc->maxDims.y, MIN_H)};
            return 1;
        }
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Places a window from its preference and shows it while its visible bit is set.
void PlaceWindow(int i) {
    const uint32_t window = s_gameView ? FrameGetChild(s_gameView, s_codes[i]) : 0;
    if (!window)
        return;
    PrefWindow record;
    PrefGetWindow(s_prefs[i], &record);
    if (record.flags & 0x2) { // the form's own place
        const FrameRect& d = s_defaults[i];
        FrameMove(window, FrameVec2{d.left, d.bottom}, FrameVec2{d.right - d.left, d.top - d.bottom});
    } else {
        FramePosition position;
        PrefWindowToPosition(&record, &position);
        FrameSetPosition(window, &position);
    }
    FrameShow(window, (record.flags & 1) ? 1 : 0);
}

// The game view placeholder the game frame creates as its view: answers the window
// query and follows the window preferences.
int32_t GameViewProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const int32_t rc = FrameDefProc(hdr, msg, result);
            s_gameView = hdr->frameId;
            FrameSubscribe(hdr->frameId, UI_MSG_QUERY_FLOATING_WINDOWS);
            FrameSubscribe(hdr->frameId, UI_MSG_PREF_WINDOW);
            for (int i = 0; i < 3; ++i) {
                const uint32_t window = FrameCreate(hdr->frameId, 0, s_codes[i], WindowProc, nullptr, nullptr);
                FrameSetTitle(window, TextMakeCoded(38697 + (uint32_t)i)); // the program's own strings
                PlaceWindow(i);
            }
            return rc;
        }
        case FRAME_MSG_DESTROY:
            s_gameView = 0;
            break;
        case UI_MSG_QUERY_FLOATING_WINDOWS:
            if (msg) {
                *(UiFloatingWindows*)msg = UiFloatingWindows{hdr->frameId, 3, s_codes, s_flags, s_prefs, FIRST_FREE};
                return 1;
            }
            break;
        case UI_MSG_PREF_WINDOW:
            if (msg) {
                const int i = Index(((const PrefUiWindowMsg*)msg)->pref);
                if (i >= 0)
                    PlaceWindow(i);
                return 1;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

std::vector<uint8_t>* s_picture;

int32_t PlainProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// The frame system's cursor hook: the tree is drawn, the frame not yet ended.
void Capture() {
    if (!s_picture)
        return;
    std::vector<uint32_t> canvas((size_t)kWidth * kHeight, 0);
    const uint32_t dims[2] = {kWidth, kHeight};
    GrDeviceCapture(FrameGetDevice(), GR_FORMAT_ARGB8888, dims, canvas.data());
    *s_picture = D3dOpaqueBytes(canvas);
}

class DlgOptionsPagesEndToEndTest : public MainTest {
protected:
    void SetUp() override {
        MainTest::SetUp();
        UiGameGetSeams()->gameViewProc = GameViewProc;
        unsigned found = 0;
        PrefWindowInfo info;
        for (unsigned location : {PREF_LOCATION_LOCAL, PREF_LOCATION_ACCT})
            for (unsigned pref = 0; found < 3 && PrefNextWindowInfo(location, &pref, &info); ++pref)
                if (pref != DLG_OPTIONS_WINDOW_PREF && pref != DLG_OPTIONS_WINDOW_PREF_OUTSIDE)
                    s_prefs[found++] = pref;
        ASSERT_EQ(3u, found);
        // No login screen: the run starts as the world is entered, and a login page
        // would take the keyboard focus for its name box.
        UiGameGetSeams()->pregameProc = PlainProc;
    }
    void TearDown() override {
        PropContextSet(nullptr);
        MainTest::TearDown();
        UiGameSeamsReset();
        s_gameView = 0;
    }
    static uint32_t Window() {
        const HGrDevice device = GrDeviceGetDefault();
        return device ? (uint32_t)GrDeviceGetWindow(device) : 0;
    }
    static void Press(uint32_t scan) {
        PlatWindowInjectKey(Window(), scan, false, true, false);
        PlatWindowInjectKey(Window(), scan, false, false, false);
    }
    // UI units to the window's client pixels (top down).
    static void ToPixels(FrameVec2 ui, int* x, int* y) {
        const FrameVec2 screen = FrameGetScreenDims();
        *x = (int)(ui.x / screen.x * kWidth);
        *y = (int)((1 - ui.y / screen.y) * kHeight);
    }
    // A left click in the middle of a frame.
    void Click(uint32_t frame) {
        const FrameRect r = FrameGetFrameRect(frame);
        int x, y;
        ToPixels(FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2}, &x, &y);
        PlatWindowInjectMouseMove(Window(), x, y);
        Step();
        PlatWindowInjectButton(Window(), 0, true, false, x, y);
        Step();
        PlatWindowInjectButton(Window(), 0, false, false, x, y);
        Step();
    }
    // A mouse event handed to the main context's handlers as its loop hands them on,
    // with the button state following it; a step lets the frames act on it.
    void Mouse(unsigned id, FrameVec2 at, uint32_t button = 5) {
        const FrameVec2 screen = FrameGetScreenDims();
        const EventMouse event = {button, 0, at.x / screen.x, at.y / screen.y, m_buttons, 0};
        EvtDispatchCall(&m_main->handlers, EVENT_MODE_LIVE, id, sizeof(event), &event, nullptr);
        Step();
    }
    void Drag(FrameVec2 from, FrameVec2 by) {
        Mouse(EVENT_MOUSE_MOVE, from);
        m_buttons = 1;
        Mouse(EVENT_MOUSE_DOWN, from, 0);
        Mouse(EVENT_MOUSE_MOVE, FrameVec2{from.x + by.x / 2, from.y + by.y / 2});
        Mouse(EVENT_MOUSE_MOVE, FrameVec2{from.x + by.x, from.y + by.y});
        m_buttons = 0;
        Mouse(EVENT_MOUSE_UP, FrameVec2{from.x + by.x, from.y + by.y}, 0);
        Step();
    }
    // One step of the loop; the main context's property context is current again after
    // it, as the frames need it between steps.
    void StepMs(uint32_t ms) {
        PropContextSet(nullptr);
        AdvanceMs(ms);
        EventPump(Now(), 1);
        if (m_main)
            PropContextSet(m_main->property);
    }
    void Step() { StepMs(20); }
    static void Notify(uint32_t control, uint32_t notifyId, uintptr_t data) {
        FrameNotifyParent(control, notifyId, (void*)data, nullptr);
    }
    void Start() {
        PropContextSet(nullptr);
        ParamParseCommandLine(u"-windowed");
        MainSetInstallStrings();
        PrefInitialize();
        PrefStoreValue(32, kWidth, false);
        PrefStoreValue(33, kHeight, false);
        MainStartRecord record;
        MainCliGetLoginDefaults(&record);
        m_main = EventContextCreate(MainContextCreate, sizeof(record), &record, nullptr);
        ASSERT_NE(m_main, nullptr);
        EventPump(Now(), 1);
        PropContextSet(m_main->property);
        for (int i = 0; i < 3; ++i)
            Step();
        // The player is in the world: the game frame shows its view.
        UiGameCreateView();
        Step();
        ASSERT_TRUE(s_gameView);
        ASSERT_EQ(UiGetState(), (uint32_t)UI_STATE_IN_GAME);
    }
    void Stop() {
        PropContextSet(nullptr);
        End();
        m_main = nullptr;
    }
    uint32_t OpenOptions() {
        Press(kF11Scan);
        for (int i = 0; i < 50; ++i) // its fade-in: a faded frame takes no focus
            Step();
        const uint32_t window = FrameGetChild(UiRootGetFrame(), UI_ROOT_CHILD_OPTIONS);
        return window && FrameHasClass(window, DlgOptionsProc) ? window : 0;
    }
    void ShowTab(uint32_t window, int32_t tab) {
        const uint32_t pages = FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES);
        CtlSendMsgPlain(FrameGetChild(pages, ~tab), 70); // the tab's click
        Step();
    }
    // The whole frame, once every text has been decoded, against its golden.
    void ExpectPicture(const char* name) {
        for (int i = 0; i < 50 && FrameTextDecodePendingCount(); ++i)
            Step();
        FrameInvalidateContent(UiRootGetFrame());
        Step();
        std::vector<uint8_t> picture;
        s_picture = &picture;
        const auto cursorDraw = FrameGetHooks()->cursorDraw;
        FrameGetHooks()->cursorDraw = Capture;
        Step();
        FrameGetHooks()->cursorDraw = cursorDraw;
        s_picture = nullptr;
        ASSERT_EQ((size_t)kWidth * kHeight * 3, picture.size()) << name;
        EXPECT_EQ("", D3dCompareGolden(std::string("Tests/Game/Ui/Dialog/EndToEnd/Golden/") + name + ".png", picture,
                                       kWidth, kHeight, false));
    }
    static uint32_t Floating(int i) { return FrameGetChild(s_gameView, s_codes[i]); }
    static uint32_t Place(int i) { return FrameGetChild(s_gameView, FIRST_FREE + i); }
    EventContext* m_main = nullptr;
    uint32_t m_buttons = 0;
};

TEST_F(DlgOptionsPagesEndToEndTest, TheKeySoundAndWindowChoicesOutliveARestart) {
    Start();
    const uint32_t window = OpenOptions();
    ASSERT_TRUE(window) << "F11 opened the options window in the world";
    // A place and size of its own, as a player's earlier drag leaves it (the program's
    // forms are not part of these runs); clear of the floating windows on the left.
    FrameMove(window, FrameVec2{360, 20}, FrameVec2{650, 730});
    Step();

    // Key bindings: the key pressed in the capture box goes to the selected command.
    ShowTab(window, DLG_OPTIONS_TAB_KEYS);
    const uint32_t keys = DlgOptionsGetPage(window, DLG_OPTIONS_TAB_KEYS);
    ASSERT_TRUE(keys && FrameHasClass(keys, DlgKeyProc));
    const std::vector<uint32_t> before(PrefGetKeyBindings(), PrefGetKeyBindings() + KEYS);
    Click(FrameGetChild(keys, DLG_KEY_CAPTURE));
    FrameSetFocus(FrameGetChild(keys, DLG_KEY_CAPTURE));
    Press(kBScan);
    for (int i = 0; i < 10 && !FrameIsEnabled(FrameGetChild(keys, DLG_KEY_ASSIGN)); ++i)
        Step();
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(keys, DLG_KEY_ASSIGN))) << "a key bound elsewhere was captured";
    int32_t command = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(DlgKeyGetCommandList(keys), &command));
    Notify(FrameGetChild(keys, DLG_KEY_ASSIGN), 6, 0);
    Step();
    std::vector<uint32_t> changed;
    for (uint32_t key = 0; key < KEYS; ++key)
        if (PrefGetKeyBindings()[key] != before[key])
            changed.push_back(key);
    ASSERT_EQ(1u, changed.size());
    const uint32_t key = changed[0];
    EXPECT_EQ((uint32_t)command, PrefGetKeyBindings()[key]);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(keys, DLG_KEY_UNDO)));
    ExpectPicture("OptionsKeys");

    // Sound: the master volume.
    ShowTab(window, DLG_OPTIONS_TAB_SOUND);
    EXPECT_FALSE(FrameIsShown(keys)) << "the key page is hidden with its tab";
    uint32_t sound = DlgOptionsGetPage(window, DLG_OPTIONS_TAB_SOUND);
    ASSERT_TRUE(sound && FrameHasClass(sound, DlgOptSoundProc));
    const uint32_t master = FrameGetChild(sound, DLG_OPT_SOUND_MASTER);
    FrameSendMessage(master, 71, (void*)(intptr_t)35, nullptr);
    Notify(master, 7, 35);
    Step();
    EXPECT_EQ(35u, PrefGetValue(39));
    ExpectPicture("OptionsSound");

    // Customisation: every window covered; one dragged by its left handle, one hidden.
    ShowTab(window, DLG_OPTIONS_TAB_CUSTOMIZE);
    const uint32_t customize = DlgOptionsGetPage(window, DLG_OPTIONS_TAB_CUSTOMIZE);
    ASSERT_TRUE(customize && FrameHasClass(customize, DlgCustomizeProc));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Place(i)) << i;
        EXPECT_TRUE(FrameIsShown(Place(i))) << i;
    }
    const FrameRect start = FrameGetFrameRect(Floating(0));
    Drag(FrameVec2{start.left + 2, (start.bottom + start.top) / 2}, FrameVec2{30, 0});
    const FrameRect dragged = FrameGetFrameRect(Floating(0));
    EXPECT_NEAR(start.right, dragged.right, 0.01f) << "the right edge stays";
    EXPECT_NEAR(start.left + 30, dragged.left, 1.5f);
    const uint32_t box = FrameGetChild(DlgCustomizeGetList(customize), (int32_t)s_prefs[1]);
    ASSERT_TRUE(box);
    FrameSendMessage(box, 71, (void*)(uintptr_t)0, nullptr);
    Notify(box, 8, 0);
    Step();
    EXPECT_EQ(0u, PrefGetWindowVisible(s_prefs[1]));
    EXPECT_FALSE(FrameIsShown(Floating(1)));
    ExpectPicture("OptionsCustomize");

    // Another tab hides the placement frames; closing destroys them.
    ShowTab(window, DLG_OPTIONS_TAB_GENERAL);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(FrameIsShown(Place(i))) << i;
    // The key page again: the page control shows the one it kept, never a second.
    ShowTab(window, DLG_OPTIONS_TAB_KEYS);
    EXPECT_EQ(keys, DlgOptionsGetPage(window, DLG_OPTIONS_TAB_KEYS));
    Press(kF11Scan);
    Step();
    EXPECT_FALSE(FrameIsValid(window)) << "F11 again closed the window";
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Place(i)) << i;
    Stop();

    // The next start reads the local preference file.
    UiTestReset();
    ParamResetForTests();
    PrefResetForTests();
    InstallResetForTests();
    MainResetForTests();
    Start();
    EXPECT_EQ(35u, PrefGetValue(39)) << "the volume is a local preference";
    // The placement frames show where the windows are.
    const uint32_t reopened = OpenOptions();
    ASSERT_TRUE(reopened);
    ShowTab(reopened, DLG_OPTIONS_TAB_CUSTOMIZE);
    ExpectPicture("RestartedCustomize");
    Stop();
}

} // namespace DlgOptionsPagesEndToEndTestLocal
