// Window customisation over the game view, which answers the floating-window query with
// its customisable heads-up windows and places them from their window preferences; three
// of them are the windows the tests move (the rest lie out of the way in a corner):
// dragging a handle keeps the opposite edge even when the window cannot shrink further, a
// double click brings back the placement from the opening but not the visibility, the
// arrow keys nudge by a pixel and store the preference, the options' tab switch hides the
// placement frames and closing destroys them, undo and defaults restore every window and
// disable themselves, an unlisted window gets a frame but no check box, and a window
// without a size is waited for on the ticks.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlPlace.h"
#include "Game/Ui/Dialog/DlgCustomize.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Tests/Fixtures/GmPlaceholderFrames.h"
#include "Tests/Game/Ui/Dialog/DlgCustomizeWindows.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace DlgCustomizeTestLocal {

constexpr float MIN_W = 120, MIN_H = 90;
using namespace DlgCustomizeWindows;
// Where each window lies at the start.
const FrameRect s_defaults[3] = {{300, 300, 450, 400}, {600, 500, 800, 650}, {100, 600, 250, 700}};

uint32_t s_gameView;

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

FrameProc ChildProc(const char16_t* name, int32_t code) {
    for (const char16_t* own : s_names)
        if (name && std::u16string(name) == own)
            return WindowProc;
    return GmPlaceholderFrames::ChildProc(name, code);
}

int32_t ParentProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class DlgCustomizeTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        PrefResetForTests();
        PrefInitialize();
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        MissionCliContext* mission = MissionCliGetContext();
        mission->playerId = 3;
        mission->map = MISSION_MAP_OUTPOST;
        GmPlaceholderFrames::Reset();
        GmViewSeamsReset();
        GmViewGetSeams()->childProc = ChildProc;
        s_gameView = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, GmViewProc, nullptr, nullptr);
        // Every other customisable window lies small in the top right corner, out of the way.
        UiFloatingWindows windows = {};
        FrameBroadcastMessage(UI_MSG_QUERY_FLOATING_WINDOWS, &windows, nullptr);
        ASSERT_EQ(windows.gameView, s_gameView);
        for (uint32_t i = 0; i < windows.count; ++i)
            if (std::find(std::begin(s_prefs), std::end(s_prefs), windows.prefs[i]) == std::end(s_prefs))
                StorePlace(windows.prefs[i], FrameRect{m_dims.x - 30, m_dims.y - 30, m_dims.x - 20, m_dims.y - 20});
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(windows.childCodes[s_listIndex[i]], s_codes[i]);
            ASSERT_EQ(windows.prefs[s_listIndex[i]], s_prefs[i]);
            if (m_unsized != i)
                StorePlace(s_prefs[i], s_defaults[i]);
            FrameSetTitle(Window(i), TextMakeCoded(STR_PLAIN + i));
        }
        m_options = FrameCreate(0, 0, 0, ParentProc, nullptr, nullptr);
        FrameMove(m_options, FrameVec2{0, 0}, FrameVec2{300, 300});
        FrameLayoutPass();
    }
    void TearDown() override {
        for (uint32_t frame : {m_options, s_gameView})
            if (FrameIsValid(frame))
                FrameDestroy(frame);
        GmViewSeamsReset();
        PrefResetForTests();
        CtlTextTest::TearDown();
    }
    // The page as the options window makes it; the customisation tab is shown.
    void Open(bool shown = true) {
        m_page = FrameCreate(m_options, 0, 4, DlgCustomizeProc, nullptr, nullptr);
        FrameMove(m_page, FrameVec2{0, 0}, FrameVec2{300, 300});
        ShowTab(shown);
        FrameLayoutPass();
    }
    static void ShowTab(bool customize) {
        const uint32_t visible = customize ? 1 : 0;
        FrameBroadcastMessage(UI_MSG_OPTIONS_CUSTOMIZE_PAGE, &visible, nullptr);
    }
    static uint32_t Window(int i) { return FrameGetChild(s_gameView, s_codes[i]); }
    static uint32_t Place(int i) { return FrameGetChild(s_gameView, FIRST_FREE + s_listIndex[i]); }
    static FrameRect Rect(uint32_t frame) { return FrameGetFrameRect(frame); }
    static PrefWindow Pref(int i) {
        PrefWindow record;
        PrefGetWindow(s_prefs[i], &record);
        return record;
    }
    bool Enabled(int32_t code) const { return FrameIsEnabled(FrameGetChild(m_page, code)); }
    void Click(int32_t code) { FrameNotifyParent(FrameGetChild(m_page, code), 6, nullptr, nullptr); }

    void Mouse(unsigned id, float x, float y, uint32_t button = 5, uint32_t flag = 0) {
        const EventMouse event = {button, flag, x / m_dims.x, y / m_dims.y, m_buttons, 0};
        Dispatch(id, &event, sizeof(event));
        FrameLayoutPass();
    }
    void Drag(float x, float y, float dx, float dy) {
        Mouse(EVENT_MOUSE_MOVE, x, y);
        m_buttons = 1;
        Mouse(EVENT_MOUSE_DOWN, x, y, 0);
        Mouse(EVENT_MOUSE_MOVE, x + dx / 2, y + dy / 2);
        Mouse(EVENT_MOUSE_MOVE, x + dx, y + dy);
        m_buttons = 0;
        Mouse(EVENT_MOUSE_UP, x + dx, y + dy, 0);
        Frames(); // the stored placement comes back through the game view
    }
    // A frame of the game loop: the tick, then the layout.
    void Frames() {
        Tick(16);
        FrameLayoutPass();
    }
    void DoubleClick(float x, float y) {
        Mouse(EVENT_MOUSE_MOVE, x, y);
        m_buttons = 1;
        Mouse(EVENT_MOUSE_DOWN, x, y, 0, 1);
        m_buttons = 0;
        Mouse(EVENT_MOUSE_UP, x, y, 0);
    }
    void Press(uint32_t key) {
        Key(key);
        KeyUp(key);
        FrameLayoutPass();
    }
    // The window's preference holds the window's current placement.
    static void ExpectStored(int i) {
        FramePosition now;
        FrameGetPosition(Window(i), &now);
        FramePosition stored;
        const PrefWindow record = Pref(i);
        PrefWindowToPosition(&record, &stored);
        EXPECT_EQ(now.anchorFlags, stored.anchorFlags) << i;
        EXPECT_FLOAT_EQ(now.left, stored.left) << i;
        EXPECT_FLOAT_EQ(now.bottom, stored.bottom) << i;
        EXPECT_FLOAT_EQ(now.right, stored.right) << i;
        EXPECT_FLOAT_EQ(now.top, stored.top) << i;
    }

    uint32_t m_options = 0, m_page = 0, m_buttons = 0;
    int m_unsized = -1; // a window left without a placement at the start
};

void ExpectRect(const FrameRect& want, const FrameRect& got, const char* what) {
    EXPECT_FLOAT_EQ(want.left, got.left) << what;
    EXPECT_FLOAT_EQ(want.bottom, got.bottom) << what;
    EXPECT_FLOAT_EQ(want.right, got.right) << what;
    EXPECT_FLOAT_EQ(want.top, got.top) << what;
}

TEST_F(DlgCustomizeTest, EveryWindowIsCoveredAndOnlyListedWindowsGetABox) {
    Open();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Place(i)) << i;
        EXPECT_TRUE(FrameIsShown(Place(i))) << i;
        ExpectRect(Rect(Window(i)), Rect(Place(i)), "covers its window");
    }
    const uint32_t list = DlgCustomizeGetList(m_page);
    ASSERT_TRUE(list);
    EXPECT_TRUE(FrameGetChild(list, (int32_t)s_prefs[0]));
    EXPECT_TRUE(FrameGetChild(list, (int32_t)s_prefs[1]));
    EXPECT_FALSE(FrameGetChild(list, (int32_t)s_prefs[2])) << "flag bit 0: not listed";
    // A box shows and changes the visible bit, and follows the preference.
    const uint32_t box = FrameGetChild(list, (int32_t)s_prefs[0]);
    const bool visible = PrefGetWindowVisible(s_prefs[0]) != 0;
    EXPECT_EQ(visible, CtlQueryMsg72(box) != 0);
    FrameSendMessage(box, 71, (void*)(uintptr_t)!visible, nullptr);
    FrameNotifyParent(box, visible ? 8 : 7, nullptr, nullptr);
    EXPECT_EQ(!visible, PrefGetWindowVisible(s_prefs[0]) != 0);
    PrefSetWindowVisible(s_prefs[0], visible);
    EXPECT_EQ(visible, CtlQueryMsg72(box) != 0);
}

TEST_F(DlgCustomizeTest, DraggingAHandleKeepsTheOppositeEdge) {
    Open();
    const FrameRect start = Rect(Window(0)); // 300, 300 to 450, 400; at least 120 x 90
    // The left-middle handle dragged 60 to the right: the window stops at 120 wide,
    // its right edge where it was.
    Drag(start.left + 2, (start.bottom + start.top) / 2, 60, 0);
    ExpectRect(FrameRect{start.right - MIN_W, start.bottom, start.right, start.top}, Rect(Window(0)), "left handle");
    ExpectRect(Rect(Window(0)), Rect(Place(0)), "the frame snaps back onto the window");
    ExpectStored(0);
    // The top-middle handle dragged 40 down: 90 high at most, the bottom kept.
    const FrameRect now = Rect(Window(0));
    Drag((now.left + now.right) / 2, now.top - 2, 0, -40);
    ExpectRect(FrameRect{now.left, now.bottom, now.right, now.bottom + MIN_H}, Rect(Window(0)), "top handle");
    ExpectStored(0);
    // The body moves it whole.
    const FrameRect before = Rect(Window(0));
    Drag(before.left + 30, before.bottom + 30, -100, 50);
    ExpectRect(FrameRect{before.left - 100, before.bottom + 50, before.right - 100, before.top + 50}, Rect(Window(0)),
               "body");
    ExpectStored(0);
}

TEST_F(DlgCustomizeTest, CoveringAWindowLeavesItsSizeAlone) {
    // Smaller than it would fit itself: only a drag by the player may change that.
    FrameMove(Window(0), FrameVec2{300, 300}, FrameVec2{100, 60});
    FrameLayoutPass();
    Open();
    Frames();
    ExpectRect(FrameRect{300, 300, 400, 360}, Rect(Window(0)), "the window");
    ExpectRect(FrameRect{300, 300, 400, 360}, Rect(Place(0)), "its frame");
}

TEST_F(DlgCustomizeTest, ADoubleClickBringsBackTheOpeningPlacementButNotTheVisibility) {
    Open();
    const PrefWindow opening = Pref(1);
    const FrameRect start = Rect(Window(1));
    Drag(start.left + 20, start.bottom + 20, 100, -100);
    PrefSetWindowVisible(s_prefs[1], 0);
    Tick(16);
    FrameLayoutPass();
    const FrameRect moved = Rect(Place(1));
    DoubleClick(moved.left + 20, moved.bottom + 20);
    const PrefWindow now = Pref(1);
    EXPECT_EQ(opening.flags & ~1u, now.flags & ~1u);
    EXPECT_EQ(0u, now.flags & 1u) << "the visibility stays as it is";
    EXPECT_FLOAT_EQ(opening.left, now.left);
    EXPECT_FLOAT_EQ(opening.bottom, now.bottom);
    EXPECT_FLOAT_EQ(opening.right, now.right);
    EXPECT_FLOAT_EQ(opening.top, now.top);
    ExpectRect(start, Rect(Window(1)), "the window is back");
    Tick(16);
    FrameLayoutPass();
    ExpectRect(start, Rect(Place(1)), "the frame follows on the next tick");
}

TEST_F(DlgCustomizeTest, ArrowKeysNudgeByOnePixelAndStoreThePreference) {
    Open();
    const FrameRect start = Rect(Window(0));
    DoubleClick(start.left + 20, start.bottom + 20); // takes the focus; nothing to restore yet
    ASSERT_EQ(Place(0), FrameGetFocus());
    const float px = FramePixelSize();
    const struct {
        uint32_t key;
        float dx, dy;
    } cases[] = {{30, px, 0}, {31, 0, px}, {29, -px, 0}, {28, 0, -px}, {28, 0, -px}};
    float x = start.left, y = start.bottom;
    for (const auto& c : cases) {
        Press(c.key);
        x += c.dx;
        y += c.dy;
        EXPECT_FLOAT_EQ(x, Rect(Window(0)).left) << c.key;
        EXPECT_FLOAT_EQ(y, Rect(Window(0)).bottom) << c.key;
        EXPECT_FLOAT_EQ(x, Rect(Place(0)).left) << c.key;
        ExpectStored(0);
    }
}

TEST_F(DlgCustomizeTest, AnotherTabHidesThePlacementFramesAndClosingDestroysThem) {
    Open(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(FrameIsShown(Place(i))) << "hidden until the tab shows";
    ShowTab(true);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(FrameIsShown(Place(i))) << i;
    ShowTab(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(FrameIsShown(Place(i))) << i;
    FrameDestroy(m_options);
    FrameLayoutPass();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(Place(i)) << i;
        EXPECT_TRUE(Window(i)) << "the windows stay";
    }
}

TEST_F(DlgCustomizeTest, UndoRestoresEveryWindowAndDisablesItself) {
    Open();
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_UNDO));
    const FrameRect start0 = Rect(Window(0)), start1 = Rect(Window(1));
    const PrefWindow opening0 = Pref(0), opening1 = Pref(1);
    Drag(start0.left + 20, start0.bottom + 20, 50, 50);
    Drag(start1.left + 20, start1.bottom + 20, -50, -80);
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_UNDO));
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    Click(DLG_CUSTOMIZE_UNDO);
    FrameLayoutPass();
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_UNDO));
    const PrefWindow now0 = Pref(0), now1 = Pref(1);
    EXPECT_TRUE(PrefWindowEqual(&opening0, &now0));
    EXPECT_TRUE(PrefWindowEqual(&opening1, &now1));
    ExpectRect(start0, Rect(Window(0)), "window 0");
    ExpectRect(start1, Rect(Window(1)), "window 1");
    Tick(16);
    FrameLayoutPass();
    ExpectRect(start0, Rect(Place(0)), "frame 0 follows");
    ExpectRect(start1, Rect(Place(1)), "frame 1 follows");
}

TEST_F(DlgCustomizeTest, DefaultsResetEverySavedWindowAndDisableThemselves) {
    for (int i = 0; i < 3; ++i) {
        const PrefWindow moved = {1u | 0x4u | 0x20u, 10.0f + i, 20, 200, 150};
        PrefSetWindow(s_prefs[i], &moved);
    }
    Open();
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    Click(DLG_CUSTOMIZE_DEFAULTS);
    FrameLayoutPass();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(PrefIsWindowDefault(s_prefs[i])) << i;
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_UNDO));
    FramePosition position;
    FrameGetPosition(Window(0), &position);
    EXPECT_EQ(position.anchorFlags, FRAME_ANCHOR_FORM) << "placed by its form again";
}

class DlgCustomizeWaitTest : public DlgCustomizeTest {
protected:
    void SetUp() override {
        m_unsized = 1;
        DlgCustomizeTest::SetUp();
    }
};

TEST_F(DlgCustomizeWaitTest, AWindowWithoutASizeIsWaitedForOnTheTicks) {
    // A window the game view has made but not yet given its size: a point at (600, 500).
    FrameDestroy(Window(1));
    const uint32_t window = FrameCreate(s_gameView, 0, s_codes[1], ParentProc, nullptr, nullptr);
    const FramePosition point = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, 600,
                                 500, 400, 500};
    FrameSetPosition(window, &point);
    FrameLayoutPass();
    ASSERT_EQ(0.0f, Rect(window).right - Rect(window).left);
    Open();
    EXPECT_TRUE(UiCtlPlaceIsWaiting(Place(1)));
    EXPECT_FALSE(UiCtlPlaceIsWaiting(Place(0)));
    Tick(16);
    EXPECT_TRUE(UiCtlPlaceIsWaiting(Place(1))) << "still no size";
    StorePlace(s_prefs[1], s_defaults[1]);
    FrameLayoutPass();
    Tick(16);
    FrameLayoutPass();
    EXPECT_FALSE(UiCtlPlaceIsWaiting(Place(1)));
    ExpectRect(Rect(Window(1)), Rect(Place(1)), "covered once it has a size");
}

TEST(UiCtlPlaceRules, HandlesAndColours) {
    const FrameVec2 dims = {100, 50};
    const struct {
        FrameVec2 point;
        uint32_t element;
    } cases[] = {
        {{0, 50}, UI_PLACE_TOP_LEFT},
        {{99, 49}, UI_PLACE_TOP_RIGHT},
        {{100, 0}, UI_PLACE_BOTTOM_RIGHT},
        {{3, 3}, UI_PLACE_BOTTOM_LEFT},
        {{50, 47}, UI_PLACE_TOP},
        {{97, 25}, UI_PLACE_RIGHT},
        {{50, 0}, UI_PLACE_BOTTOM},
        {{-3, 25}, UI_PLACE_LEFT},
        {{50, 25}, UI_PLACE_BODY},
        {{10, 25}, UI_PLACE_BODY},
        {{101, 25}, UI_PLACE_RIGHT},
        {{110, 25}, 0},
        {{50, -5}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.element, UiCtlPlaceHitTest(c.point, dims)) << c.point.x << "," << c.point.y;
    EXPECT_EQ(UI_PLACE_COLOR_FOCUS, UiCtlPlaceColor(true, true));
    EXPECT_EQ(UI_PLACE_COLOR_FOCUS, UiCtlPlaceColor(true, false));
    EXPECT_EQ(UI_PLACE_COLOR_HIGHLIGHT, UiCtlPlaceColor(false, true));
    EXPECT_EQ(UI_PLACE_COLOR_PLAIN, UiCtlPlaceColor(false, false));
}

} // namespace DlgCustomizeTestLocal
