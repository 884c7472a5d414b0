// The window model's message source: injected keys carry the bits the keyboard
// sends, toggles flip on presses, the queue keeps its order, and destroyed windows
// are gone from the model.
#include "Platform/Window/PlatWindow.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace PlatWindowInputTestLocal {

namespace {

// Feeds the window model keys, buttons, posts and dispatches, then checks the queued messages and
// the state the model reports. The fixture gives a test one live window in a freshly reset model.
// Tests of injected input take the queue with Drain, which dispatches nothing, so no window
// procedure runs on that path. Toggles, layout, capture, focus and foreground live in the model
// rather than in the fixture, so expectations about starting values rest on the reset in SetUp.
class PlatWindowInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatWindowResetModel();
        m_window = PlatWindowCreate(u"QvGame", u"Veldrun", true);
        ASSERT_TRUE(PlatWindowIsWindow(m_window));
    }
    void TearDown() override {
        PlatWindowDestroy(m_window);
        PlatWindowResetModel();
    }
    uint32_t m_window = 0;
    // Empties the queue whichever window a message is for, so a size check after it also catches
    // messages meant for others. It relies on PlatWindowGetMessage answering false, not blocking,
    // once nothing is left.
    static std::vector<PlatMsg> Drain() {
        std::vector<PlatMsg> out;
        PlatMsg msg;
        while (PlatWindowGetMessage(&msg))
            out.push_back(msg);
        return out;
    }
};

TEST_F(PlatWindowInputTest, InjectedKeysCarryTheKeyboardsBits) {
    struct Case {
        uint32_t scan;
        bool extended, down, system;
        uint32_t message;
        uintptr_t vk;
        uint32_t lParam;
    };
    // The rows share key state, so their order matters: the second finds A still down from the
    // first and expects bit 30. In lParam the low word is the repeat count 1, bits 16 to 23 are
    // the scan code, bit 24 marks an extended key, bit 29 Alt and bit 31 a release. Extended 0x53
    // going down is thus 0x01530001. The last row releases a key that no row pressed and still
    // expects bits 30 and 31.
    const Case cases[] = {
        {0x1E, false, true, false, PLAT_WM_KEYDOWN, 'A', 0x001E0001},
        {0x1E, false, true, false, PLAT_WM_KEYDOWN, 'A', 0x401E0001}, // held: previous state set
        {0x1E, false, false, false, PLAT_WM_KEYUP, 'A', 0xC01E0001},
        {0x53, true, true, false, PLAT_WM_KEYDOWN, 0x2E, 0x01530001},    // Delete beside Home
        {0x38, false, true, true, PLAT_WM_SYSKEYDOWN, 0x12, 0x20380001}, // Alt, with the Alt bit
        {0x3E, false, true, true, PLAT_WM_SYSKEYDOWN, 0x73, 0x203E0001}, // F4 under Alt
        {0x35, true, true, false, PLAT_WM_KEYDOWN, 0x6F, 0x01350001},    // pad divide
        {0x37, true, false, false, PLAT_WM_KEYUP, PLAT_VK_SNAPSHOT, 0xC1370001},
    };
    for (const Case& c : cases) {
        PlatWindowInjectKey(m_window, c.scan, c.extended, c.down, c.system);
        std::vector<PlatMsg> msgs = Drain();
        // One injection must queue one message and no extra character message. The assertion also
        // keeps msgs[0] from being read out of an empty list.
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].window, m_window);
        EXPECT_EQ(msgs[0].message, c.message) << std::hex << c.scan;
        EXPECT_EQ(msgs[0].wParam, c.vk) << std::hex << c.scan;
        // Compared as 32 bits, so a release such as 0xC01E0001 matches whether or not its top bit
        // was sign-extended into the wider lParam.
        EXPECT_EQ((uint32_t)msgs[0].lParam, c.lParam) << std::hex << c.scan;
    }
}

// Input for an id that names no window (never made, or destroyed) is dropped whole:
// every injection fails, is counted, nothing is queued and the key and button state stay
// as they were.
TEST_F(PlatWindowInputTest, InputForAWindowThatDoesNotExistIsDropped) {
    TestAllowRefusedInjections();
    const uint32_t gone = PlatWindowCreate(u"QvGame", u"Gone", true);
    PlatWindowDestroy(gone);
    ASSERT_FALSE(PlatWindowIsWindow(gone));
    unsigned refused = PlatWindowRefusedInjections();
    for (const uint32_t window : {0u, gone, m_window + 1000}) {
        if (PlatWindowIsWindow(window))
            continue; // an id another window happens to hold
        EXPECT_FALSE(PlatWindowInjectKey(window, 0x3A, false, true, false)) << window; // Caps Lock
        EXPECT_FALSE(PlatWindowInjectChar(window, u'a', false)) << window;
        EXPECT_FALSE(PlatWindowInjectMouseMove(window, 3, 4)) << window;
        EXPECT_FALSE(PlatWindowInjectButton(window, 0, true, false, 3, 4)) << window;
        EXPECT_FALSE(PlatWindowInjectWheel(window, 120, 3, 4)) << window;
        // The five injections above must each add one to the count. The base is read again below,
        // so the next id is measured on its own even when an id was skipped.
        EXPECT_EQ(PlatWindowRefusedInjections(), refused + 5) << window;
        refused = PlatWindowRefusedInjections();
        EXPECT_TRUE(Drain().empty()) << window;
        // A Caps Lock press that got through would show both as a held key and as a flipped
        // toggle.
        EXPECT_FALSE(PlatWindowIsKeyDownAsync(PLAT_VK_CAPITAL)) << window;
        EXPECT_FALSE(PlatWindowIsKeyToggled(PLAT_VK_CAPITAL)) << window;
    }
    // The live window still gets its input, the button held before the move included.
    EXPECT_TRUE(PlatWindowInjectButton(m_window, 0, true, false, 3, 4));
    EXPECT_TRUE(PlatWindowInjectMouseMove(m_window, 5, 6));
    EXPECT_EQ(PlatWindowRefusedInjections(), refused);
    const std::vector<PlatMsg> msgs = Drain();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].message, (uint32_t)PLAT_WM_LBUTTONDOWN);
    EXPECT_EQ(msgs[1].message, (uint32_t)PLAT_WM_MOUSEMOVE);
    EXPECT_EQ(msgs[1].wParam, (uintptr_t)0x1) << "the left button bit";
    PlatWindowInjectButton(m_window, 0, false, false, 5, 6);
    Drain();
}

// The same scan code 0x47 gives 0x24 before Num Lock and 0x67 after it, which is the first pad
// digit 0x60 plus 7. There is no release between the two presses, so the choice must be made at
// each press, not kept from the first.
TEST_F(PlatWindowInputTest, NumLockDecidesThePadKeys) {
    PlatWindowInjectKey(m_window, 0x47, false, true, false); // pad 7 without Num Lock: Home
    PlatWindowInjectKey(m_window, 0x45, true, true, false);  // Num Lock on
    PlatWindowInjectKey(m_window, 0x47, false, true, false); // now the digit
    std::vector<PlatMsg> msgs = Drain();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].wParam, 0x24u);
    EXPECT_EQ(msgs[1].wParam, (uintptr_t)PLAT_VK_NUMLOCK);
    EXPECT_EQ(msgs[2].wParam, 0x67u);
    EXPECT_TRUE(PlatWindowIsKeyToggled(PLAT_VK_NUMLOCK));
}

TEST_F(PlatWindowInputTest, TogglesFlipOnPressesNotRepeats) {
    for (uint32_t vk : {PLAT_VK_CAPITAL, PLAT_VK_SCROLL}) {
        uint32_t scan = PlatWindowVirtualKeyToScan(vk);
        PlatWindowInjectKey(m_window, scan, false, true, false);
        // If this repeat flipped the toggle too, it would be off again after the release and the
        // first check would fail. Only the second real press may turn it off.
        PlatWindowInjectKey(m_window, scan, false, true, false); // auto-repeat
        PlatWindowInjectKey(m_window, scan, false, false, false);
        EXPECT_TRUE(PlatWindowIsKeyToggled(vk)) << vk;
        PlatWindowInjectKey(m_window, scan, false, true, false);
        PlatWindowInjectKey(m_window, scan, false, false, false);
        EXPECT_FALSE(PlatWindowIsKeyToggled(vk)) << vk;
    }
}

TEST_F(PlatWindowInputTest, ScanCodesAndVirtualKeysMapBothWays) {
    // These keys need only have some scan code; the way back to the virtual key is checked for
    // Shift below.
    const uint32_t vks[] = {'A', 'Z', '0', 0x1B, 0x70, 0x7B, 0x2E, 0x90, 0xBF, 0x60, 0x69, 0x6E, 0x15, 0x19};
    for (uint32_t vk : vks) {
        uint32_t scan = PlatWindowVirtualKeyToScan(vk);
        EXPECT_NE(scan, 0u) << std::hex << vk;
    }
    EXPECT_EQ(PlatWindowScanToVirtualKey(PlatWindowVirtualKeyToScan(PLAT_VK_SHIFT)), (uint32_t)PLAT_VK_SHIFT);
    // Zero is the answer for no mapping in both directions, so it can never stand for a real key
    // here.
    EXPECT_EQ(PlatWindowVirtualKeyToScan(0), 0u);
    EXPECT_EQ(PlatWindowVirtualKeyToScan(0x1234), 0u);
    EXPECT_EQ(PlatWindowScanToVirtualKey(0x1234), 0u);
}

TEST_F(PlatWindowInputTest, LayoutsAreChosenById) {
    EXPECT_EQ(PlatWindowGetKeyboardLayout(), (uint32_t)PLAT_LAYOUT_US);
    // Scan code 0x10 is the first letter key of the top row: q on the US layout, a on the French
    // one.
    EXPECT_EQ(PlatWindowLayoutChar(0x10), u'q');
    ASSERT_TRUE(PlatWindowSetKeyboardLayout(PLAT_LAYOUT_FRENCH));
    EXPECT_EQ(PlatWindowLayoutChar(0x10), u'a');
    EXPECT_EQ(PlatWindowLayoutChar(0x200), 0);
    EXPECT_FALSE(PlatWindowSetKeyboardLayout(0x0411)); // not built in: the layout stays
    EXPECT_EQ(PlatWindowGetKeyboardLayout(), (uint32_t)PLAT_LAYOUT_FRENCH);
}

TEST_F(PlatWindowInputTest, PostsFromOtherThreadsKeepTheirOrder) {
    std::thread poster([] {
        for (uint32_t i = 0; i < 200; ++i)
            PlatWindowPostMessage(3, PLAT_WM_CHAR, i, 0);
    });
    std::vector<PlatMsg> msgs;
    // Has no time limit: it ends only when all 200 posts have been taken. The queue may run empty
    // while the poster is still working, so a failed take yields and tries again. Only this thread
    // touches msgs, which therefore needs no lock.
    while (msgs.size() < 200) {
        PlatMsg msg;
        if (PlatWindowGetMessage(&msg))
            msgs.push_back(msg);
        else
            std::this_thread::yield();
    }
    poster.join();
    // Each post carried its own number in wParam, so a swapped, lost or doubled message shows at
    // its index.
    for (uint32_t i = 0; i < 200; ++i)
        ASSERT_EQ(msgs[i].wParam, i);
}

TEST_F(PlatWindowInputTest, DispatchReachesTheWindowsProcedureOnly) {
    // The lambda below captures nothing and can reach this list only because it is static. It
    // keeps its contents between runs in one process, hence the clear.
    static std::vector<uint32_t> s_seen;
    s_seen.clear();
    uint32_t window = PlatWindowCreate(u"QvGame", u"Veldrun", true);
    PlatWindowSetProc(window, [](uint32_t, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        s_seen.push_back(message);
        return 7;
    });
    PlatMsg toWindow = {window, PLAT_WM_TIMER, 0, 0};
    PlatMsg toNobody = {window + 1, PLAT_WM_TIMER, 0, 0};
    // The procedure's own 7 comes back through the dispatch, which sets it apart from the 0 given
    // when no window takes the message.
    EXPECT_EQ(PlatWindowDispatchMessage(&toWindow), 7);
    EXPECT_EQ(PlatWindowDispatchMessage(&toNobody), 0);
    // Checked before the window is destroyed, because destruction sends further messages to the
    // same procedure.
    EXPECT_EQ(s_seen, std::vector<uint32_t>{PLAT_WM_TIMER});
    // Capture and focus are given to the window first, so the checks after its destruction prove
    // that the model lets go of both instead of keeping a dead id.
    PlatWindowSetCapture(window);
    PlatWindowSetFocus(window);
    PlatWindowDestroy(window);
    EXPECT_FALSE(PlatWindowIsWindow(window));
    EXPECT_EQ(PlatWindowGetCapture(), 0u);
    EXPECT_EQ(PlatWindowGetFocus(), 0u);
    EXPECT_EQ(PlatWindowDispatchMessage(&toWindow), 0);
}

// Three calls count as two changes: to 4, then 4 again, which adds nothing, then to 5.
TEST_F(PlatWindowInputTest, ForegroundChangesAreRecorded) {
    PlatWindowSetForeground(4);
    PlatWindowSetForeground(4);
    PlatWindowSetForeground(5);
    EXPECT_EQ(PlatWindowGetForeground(), 5u);
    EXPECT_EQ(PlatWindowGetForegroundChanges(), 2u);
}

} // namespace

} // namespace PlatWindowInputTestLocal
