// Gamepad navigation: starting and stopping, the directional search within a scope,
// entering and leaving focusable containers, the actions a focus may take first,
// listeners in their order, the key tables with the modifier buttons, the cursor
// frame that follows the focus, and the pad records that come from outside.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include <functional>

namespace FrGamepadTestLocal {

namespace {

// Passed as panelFlags, this makes the panel itself a target whose cells are reached by entering
// it; with panelFlags 0 the cells are direct targets from the top scope.
constexpr uint32_t FOCUS = FRAME_GAMEPAD_ENABLE_FOCUS;
// In layout units. A panel is 3 * 100 + 4 * 50 = 500 wide and high, so the cells have a gap of 50
// on every side.
constexpr uint32_t CELL = 100, GAP = 50;

// Drives navigation through dispatched pad events and reads the result back by frame name. Frames
// from Place and Grid are class 0, so a test that sets Class(0).on sees the messages of all of
// them; classes 1 and 2 stay free for a watcher and a keyboard target.
class FrGamepadTest : public FrameTest {
public:
    void SetUp() override {
        FrameTest::SetUp();
        Size(1000, 1000);
        FrameLayoutPass();
        // s_keys is static, so it outlives the test object and would carry keys from one test into
        // the next.
        s_keys.clear();
        // Class 2 takes the keyboard focus and writes the keys it gets.
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            // Presses and releases go into one list as "down N" or "up N", so a test can check
            // their order as well as the key numbers.
            if (hdr->msgId == FRAME_MSG_KEY_COMMAND || hdr->msgId == FRAME_MSG_KEY_RELEASE)
                s_keys.push_back((hdr->msgId == FRAME_MSG_KEY_COMMAND ? "down " : "up ") +
                                 std::to_string(((const FrameMsgKey*)msg)->key));
            // The message still goes to the default handler; the recorder only listens.
            return FrameDefProc(hdr, msg, result);
        };
    }
    void TearDown() override {
        FrameScaleRecompute(1024, 768);
        FrameTest::TearDown();
    }
    // Sends one button event and then runs a layout pass, so that positions and shown states are
    // settled before the next press or check.
    void Pad(unsigned id, uint32_t button) {
        const EventPadButton event = {0, button};
        Dispatch(id, &event, sizeof(event));
        FrameLayoutPass();
    }
    void Press(uint32_t button) { Pad(EVENT_PAD_BUTTON_DOWN, button); }
    void Release(uint32_t button) { Pad(EVENT_PAD_BUTTON_UP, button); }
    // A full press and release. Tests that hold a modifier or leave a button down call Press and
    // Release themselves.
    void Click(uint32_t button) {
        Press(button);
        Release(button);
    }
    uint32_t Place(const char* name, uint32_t parent, float x, float y, float w, float h, uint32_t flags) {
        const uint32_t id = Make<0>(name, parent);
        FrameMove(id, FrameVec2{x, y}, FrameVec2{w, h});
        // The second argument adds flags and the third removes them, so this call only adds.
        FrameSetGamepadFlags(id, flags, 0);
        return id;
    }
    // A 3 x 3 grid of focusable cells "gRC" (row 0 at the top) in a panel at (100, 100);
    // made bottom row first, so creation order is not screen order.
    uint32_t Grid(uint32_t panelFlags, uint32_t parent = 0, float x = 100) {
        // The x parameter lets a test put a second panel beside the first: with x = 100 the first
        // ends at 600, so one at 700 does not overlap it.
        const uint32_t panel = Place("panel", parent, x, 100, 3 * CELL + 4 * GAP, 3 * CELL + 4 * GAP, panelFlags);
        for (int row = 2; row >= 0; --row)
            for (int col = 0; col < 3; ++col) {
                const std::string name = "g" + std::to_string(row) + std::to_string(col);
                // Positions are relative to the panel and y grows upward, hence 2 - row: g00 lands
                // at (50, 350), g11 at (200, 200) and g22 at (350, 50).
                const uint32_t id =
                    Place("", panel, GAP + col * (CELL + GAP), GAP + (2 - row) * (CELL + GAP), CELL, CELL, FOCUS);
                // Names are kept by frame id, so two grids in one test can both have a "g00"
                // without a clash of keys.
                FrTestState::s_names[id] = name;
                m_cells[row][col] = id;
            }
        FrameLayoutPass();
        return panel;
    }
    // Gives "-" when no frame has the gamepad focus.
    static std::string Focus() { return FrTestState::Name(FrameGamepadFocus()); }
    // Picks the trace lines of one message, in order. The colon belongs to the suffix, so 17
    // matches "b.C0:17" but would not match a line ending in ":117".
    std::vector<std::string> Only(uint32_t msgId) {
        std::vector<std::string> out;
        const std::string suffix = ":" + std::to_string(msgId);
        for (const std::string& line : Trace())
            if (line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(line);
        return out;
    }

    // Indexed by row, then column. A second Grid call overwrites the ids of the first.
    uint32_t m_cells[3][3] = {};
    static inline std::vector<std::string> s_keys;
};

// ---- the edge cases --------------------------------------------------------------------------------

TEST_F(FrGamepadTest, EdgeCases) {
    const uint32_t right = 16, enter = 1;
    // The steps of a case run only when the loop calls run, not while the table is built; they
    // return a short text that is compared with want.
    struct Case {
        const char* what;
        std::function<std::string()> run;
        std::string want;
    };
    const Case cases[] = {
        {"no focusable frame: button 6 starts and at once stops",
         [&] {
             Place("plain", 0, 0, 0, 100, 100, 0);
             Click(6);
             return std::string(FrameGamepadIsActive() ? "active " : "stopped ") + Focus();
         },
         "stopped -"},
        {"moving right from the rightmost frame of the scope stays in the scope",
         [&] {
             Grid(FOCUS);
             // Its cells reuse the names, but a move that escaped the first panel would still
             // show: the nearest column there is g00 to g20, not g02.
             Grid(FOCUS, 0, 700); // another focusable container to the right
             FrameLayoutPass();
             Click(6);
             // Button 6 puts the focus on the first panel as a whole; only after entering it do
             // the two moves right go g00, g01, g02.
             Click(enter);
             Click(right);
             Click(right);
             const std::string at = Focus();
             Click(right);
             return at + " " + Focus();
         },
         "g02 g02"},
        {"a focusable container is one target and action 1 enters it",
         [&] {
             Grid(FOCUS);
             Click(6);
             const std::string at = Focus();
             Click(enter);
             return at + " " + Focus();
         },
         "panel g00"},
        {"button 10 held picks its table even with button 9 held",
         [&] {
             uint32_t tables[3][GAMEPAD_BUTTON_COUNT] = {};
             // Button 3 gets a different key in each table, so the key that comes out tells which
             // table was used: 50 plain, 60 with button 9, 70 with button 10.
             tables[0][3] = 50, tables[1][3] = 60, tables[2][3] = 70;
             FrameSetGamepadMapping(0, GAMEPAD_BUTTON_COUNT, tables[0]);
             FrameSetGamepadMapping(9, GAMEPAD_BUTTON_COUNT, tables[1]);
             FrameSetGamepadMapping(10, GAMEPAD_BUTTON_COUNT, tables[2]);
             FrameSetFocus(Make<2>("keys"));
             Press(9);
             Press(10);
             Click(3);
             // Button 9 is still down here, so its table takes over at once and the next click
             // gives 60; after its release the plain table gives 50.
             Release(10);
             Click(3);
             Release(9);
             Click(3);
             std::string out;
             for (const std::string& k : s_keys)
                 out += k + ";";
             return out;
         },
         "down 70;up 70;down 60;up 60;down 50;up 50;"},
        {"a press consumed by navigation sends no key, nor its release",
         [&] {
             uint32_t table[GAMEPAD_BUTTON_COUNT] = {};
             // The mapping is set before navigation starts, so silence during navigation comes
             // from the press being consumed and not from a missing key.
             table[right] = 80;
             FrameSetGamepadMapping(0, GAMEPAD_BUTTON_COUNT, table);
             Grid(0);
             FrameSetFocus(Make<2>("keys"));
             Click(6);
             Click(right);
             // The count is taken after a whole click, so a stray release would show up as well as
             // a stray press.
             const std::string during = Focus() + " " + std::to_string(s_keys.size());
             Click(6);
             Click(right); // not navigating: the key goes out
             return during + " " + (s_keys.empty() ? "" : s_keys.front());
         },
         "g01 0 down 80"},
    };
    for (const Case& c : cases) {
        s_keys.clear();
        EXPECT_EQ(c.run(), c.want) << c.what;
        // Button 6 toggles, so it is sent only while navigation is active; otherwise it would
        // start navigation instead of ending it.
        if (FrameGamepadIsActive())
            Click(6);
        FrameDestroyChildren(FrameGetRoot()->msg.m_id);
        const uint32_t none[GAMEPAD_BUTTON_COUNT] = {};
        // Mappings are not tied to the frames just destroyed, so the three tables are cleared one
        // by one or the next case would inherit their keys.
        for (uint32_t modifier : {0u, 9u, 10u})
            FrameSetGamepadMapping(modifier, GAMEPAD_BUTTON_COUNT, none);
    }
}

// ---- the searches ------------------------------------------------------------------------------------

TEST_F(FrGamepadTest, DirectionalScoreOnTheGrid) {
    // The panel has no focus flag, so button 6 lands directly on a cell without an enter step.
    Grid(0);
    Click(6);
    ASSERT_EQ(Focus(), "g00") << "the cell nearest the upper-left corner, though made last";
    struct Step {
        uint32_t button;
        const char* want;
    };
    // Down 13, left 14, up 15, right 16.
    const Step steps[] = {{16, "g01"}, {13, "g11"}, {16, "g12"}, {13, "g22"}, {14, "g21"},
                          {15, "g11"}, {14, "g10"}, {15, "g00"}, {15, "g00"}, {14, "g00"}};
    // The steps form one walk: each starts where the last one ended. The final two push up and
    // left from g00, where nothing lies further, and the focus must stay.
    for (const Step& step : steps) {
        Click(step.button);
        EXPECT_EQ(Focus(), step.want) << "button " << step.button;
    }
}

TEST_F(FrGamepadTest, EqualScoresKeepTheFirstFound) {
    Grid(0);
    Click(6);
    Click(16);
    Click(13); // g11
    ASSERT_EQ(Focus(), "g11");
    // From g11 at (200, 200), g02 is 150 right and 150 up, g22 is 150 right and 150 down. A search
    // that replaced its best on an equal score would end on g02.
    FrameShow(m_cells[1][2], 0); // g12 hidden: g02 and g22 lie equally to the right
    FrameLayoutPass();
    Click(16);
    EXPECT_EQ(Focus(), "g22") << "made first (the grid is made bottom row first)";
}

TEST_F(FrGamepadTest, BackClimbsToTheScopeRootAndStops) {
    Grid(FOCUS);
    Click(6);
    Click(1);
    ASSERT_EQ(Focus(), "g00");
    // The first press of button 2 leaves the cell for its container; the second finds no container
    // above the panel and ends navigation.
    Click(2);
    EXPECT_EQ(Focus(), "panel");
    Click(2);
    EXPECT_FALSE(FrameGamepadIsActive());
    EXPECT_EQ(Focus(), "-");
}

TEST_F(FrGamepadTest, FocusChangesTellBothFramesAndBroadcast) {
    Grid(0);
    const uint32_t watcher = Make<1>("watcher");
    FrameSubscribe(watcher, FRAME_MSG_POINTER_FOCUS);
    std::vector<std::pair<std::string, std::string>> seen;
    // Only the watcher is class 1, so this records the broadcast alone, as pairs of new and old
    // focus.
    Class(1).on = [&seen](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_POINTER_FOCUS) {
            const FrameMsgPointerFocus* m = (const FrameMsgPointerFocus*)msg;
            seen.push_back({FrTestState::Name(m->newFrameId), FrTestState::Name(m->oldFrameId)});
        }
        return FrameDefProc(hdr, msg, result);
    };
    // Drops the messages caused by building the grid, so the counts below cover the three clicks
    // only.
    Trace().clear();
    Click(6);
    Click(16);
    Click(6);
    // g00 gains, g00 loses, g01 gains, g01 loses: on a move the old focus is told before the new
    // one. Stopping tells the last focus too.
    EXPECT_EQ(Only(FRAME_MSG_MOUSE_HOVER),
              (std::vector<std::string>{"g00.C0:35", "g00.C0:35", "g01.C0:35", "g01.C0:35"}));
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(seen, (std::vector<P>{P{"g00", "-"}, P{"g01", "g00"}, P{"-", "g01"}}));
}

TEST_F(FrGamepadTest, AFocusThatTakesTheActionStopsIt) {
    Grid(0);
    Click(6);
    FrameSetGamepadFlags(m_cells[0][0], FRAME_GAMEPAD_ACTIONS, 0);
    std::vector<uint32_t> actions;
    Class(0).on = [&actions](const FrameMsgHdr* hdr, void* msg, void* result) {
        // Setting the result to 1 marks the action as taken, which keeps navigation from acting on
        // it.
        if (hdr->msgId == FRAME_MSG_GAMEPAD_ACTION) {
            actions.push_back(((const FrameMsgGamepadButton*)msg)->value);
            *(uint32_t*)result = 1;
        }
        return FrameDefProc(hdr, msg, result);
    };
    Click(16);
    Click(13);
    // Right arrives as action 4 and down as action 6. One entry per click shows that the release
    // does not send the action again.
    EXPECT_EQ(actions, (std::vector<uint32_t>{4, 6}));
    EXPECT_EQ(Focus(), "g00") << "consumed: no move";
    // The handler would still take the action, so the move to g01 shows that without the flag the
    // focus is no longer asked.
    FrameSetGamepadFlags(m_cells[0][0], 0, FRAME_GAMEPAD_ACTIONS);
    Click(16);
    EXPECT_EQ(Focus(), "g01");
}

// ---- listeners -----------------------------------------------------------------------------------------

TEST_F(FrGamepadTest, ListenersHearButtonsByDepthThenLatestRaisedFirst) {
    struct Listener {
        const char* name;
        int32_t depth;
    };
    const Listener listeners[] = {{"a", 1}, {"b", 5}, {"c", 1}, {"d", 5}, {"e", 3}};
    std::map<std::string, uint32_t> ids;
    for (const Listener& l : listeners) {
        const uint32_t id = Make<0>(l.name);
        FrameSetDepthLayer(id, l.depth);
        FrameSetGamepadFlags(id, FRAME_GAMEPAD_BUTTONS, 0);
        // Raised in the order a, b, c, d, e. Among equal depths the later raise comes first, so c
        // goes before a.
        FrameRaiseGamepadFrame(id);
        ids[l.name] = id;
    }
    const uint32_t deaf = Make<0>("deaf");
    FrameRaiseGamepadFrame(deaf);     // raised, but without the flag
    // Without this second raise d would come before b; both have depth 5.
    FrameRaiseGamepadFrame(ids["b"]); // raised again: now the latest
    std::string consumer;
    Class(0).on = [&consumer](const FrameMsgHdr* hdr, void* msg, void* result) {
        // While consumer names no listener nobody takes the press, so the first round reaches all
        // five; later "e" takes it and c and a hear nothing.
        if (hdr->msgId == FRAME_MSG_GAMEPAD_BUTTON_DOWN && FrTestState::Name(hdr->frameId) == consumer)
            *(uint32_t*)result = 1;
        return FrameDefProc(hdr, msg, result);
    };
    Trace().clear();
    Press(3);
    EXPECT_EQ(Only(FRAME_MSG_GAMEPAD_BUTTON_DOWN),
              (std::vector<std::string>{"b.C0:17", "d.C0:17", "e.C0:17", "c.C0:17", "a.C0:17"}));
    Trace().clear();
    Release(3);
    EXPECT_EQ(Only(FRAME_MSG_GAMEPAD_BUTTON_UP),
              (std::vector<std::string>{"b.C0:18", "d.C0:18", "e.C0:18", "c.C0:18", "a.C0:18"}));
    consumer = "e";
    Trace().clear();
    Press(4);
    EXPECT_EQ(Only(FRAME_MSG_GAMEPAD_BUTTON_DOWN), (std::vector<std::string>{"b.C0:17", "d.C0:17", "e.C0:17"}))
        << "the consumer ends the offer";
}

// ---- the cursor frame --------------------------------------------------------------------------------

TEST_F(FrGamepadTest, TheCursorFrameFollowsTheFocusPointThenTheCentreOnAStateChange) {
    Grid(0);
    FrameSetGamepadCursor(u"missing-pad-cursor.tga", FrameVec2{32, 40}, FrameVec2{4, 6});
    // The cursor is found as the root's child with id -3 and exists, hidden, before navigation
    // starts.
    const uint32_t cursor = FrameGetChild(0, -3);
    ASSERT_TRUE(cursor);
    EXPECT_FALSE(FrameIsShown(cursor)) << "shown only while navigating";
    const uint32_t cell = m_cells[0][0];
    FrameSetGamepadFocusPoint(cell, FrameVec2{10, 20});
    Click(6);
    FrameLayoutPass();
    EXPECT_TRUE(FrameIsShown(cursor));
    const FrameRect cellRect = FrameGetFrameRect(cell);
    FrameRect r = FrameGetFrameRect(cursor);
    // The focus point counts from the cell's lower-left corner, the hot spot from the cursor's
    // upper-left. So the left edge is 10 - 4 = 6 right of the cell's, and the bottom is 20 + 6 -
    // 40 = 14 below it.
    EXPECT_FLOAT_EQ(r.left, cellRect.left + 10 - 4) << "the hot spot on the focus point";
    EXPECT_FLOAT_EQ(r.bottom, cellRect.bottom + 20 + 6 - 40);
    EXPECT_FLOAT_EQ(r.right - r.left, 32);

    const uint32_t inner = Make<0>("inner", cell);
    FrameLayoutPass();
    FrameEnable(inner, 0); // a state change inside the focus while it is laid out
    FrameLayoutPass();
    r = FrameGetFrameRect(cursor);
    // The set focus point no longer counts. For a cell of 100 the centre is 50 in, which puts the
    // cursor's left edge at +46 and its bottom at 50 + 6 - 40 = +16.
    EXPECT_FLOAT_EQ(r.left, (cellRect.left + cellRect.right) / 2 - 4) << "the centre";
    EXPECT_FLOAT_EQ(r.bottom, (cellRect.bottom + cellRect.top) / 2 + 6 - 40);

    Click(6);
    EXPECT_FALSE(FrameIsShown(cursor));
    // A null image removes the cursor frame altogether, so its old id stops being valid; the
    // hidden check has to come first.
    FrameSetGamepadCursor(nullptr, FrameVec2{0, 0}, FrameVec2{0, 0});
    EXPECT_FALSE(FrameIsValid(cursor));
}

// ---- stopping ----------------------------------------------------------------------------------------

TEST_F(FrGamepadTest, NavigationStopsWhenTheFocusIsNoLongerLaidOutOrDies) {
    Grid(0);
    Click(6);
    ASSERT_TRUE(FrameGamepadIsActive());
    // Takes the laid-out state from the focus directly. No layout pass follows before the checks,
    // so navigation has to stop within the call itself.
    FrameStateChange(Frame::FromId(m_cells[0][0]), 0, FRAME_STATE_LAID_OUT, 0);
    EXPECT_FALSE(FrameGamepadIsActive());
    EXPECT_EQ(Focus(), "-");
    // Lays the cell out again, so that button 6 can start from g00 once more.
    FrameLayoutPass();
    Click(6);
    Click(16);
    ASSERT_EQ(Focus(), "g01");
    FrameDestroy(m_cells[0][1]);
    EXPECT_FALSE(FrameGamepadIsActive());
    EXPECT_EQ(FrameGamepadFocus(), 0u);
    Click(16); // nothing points at the dead frame
}

TEST_F(FrGamepadTest, ThePointerFocusIsTheGamepadFocusInGamepadMode) {
    Grid(0);
    Click(6);
    EXPECT_EQ(FrameGetPointerFocus(), m_cells[0][0]);
    FrameSetGamepadMode(0); // a mouse event leaves gamepad mode: navigation stops
    EXPECT_FALSE(FrameGamepadIsActive());
    EXPECT_EQ(FrameGetPointerFocus(), 0u);
    // Outside gamepad mode the request neither starts navigation nor is kept for later; the same
    // call is repeated after the mode is set.
    FrameSetGamepadFocus(m_cells[1][1]);
    EXPECT_FALSE(FrameGamepadIsActive()) << "only in gamepad mode";
    FrameSetGamepadMode(1);
    FrameSetGamepadFocus(m_cells[1][1]);
    EXPECT_EQ(Focus(), "g11") << "a focusable frame takes the focus itself";
}

TEST_F(FrGamepadTest, TheTooltipFollowsTheGamepadFocus) {
    Grid(0);
    // Only g01 has a tooltip, so the root's child with id -1 must appear on arriving there and be
    // gone on g00 and g02.
    FrameSetTooltip(m_cells[0][1], 0, FrClassProc<3>, nullptr, 0);
    Click(6);
    EXPECT_FALSE(FrameGetChild(0, -1));
    Click(16);
    EXPECT_TRUE(FrameGetChild(0, -1)) << "shown at the focus";
    Click(16);
    EXPECT_FALSE(FrameGetChild(0, -1));
    Click(14);
    ASSERT_TRUE(FrameGetChild(0, -1));
    Click(6);
    EXPECT_FALSE(FrameGetChild(0, -1)) << "dropped when navigation stops";
}

// ---- misuse and outside data --------------------------------------------------------------------------

TEST_F(FrGamepadTest, MisuseIsReportedAndBadRecordsAreDropped) {
    const uint32_t table[GAMEPAD_BUTTON_COUNT] = {};
    // Only 0, 9 and 10 name a table; button 3 is an ordinary button and cannot act as a modifier.
    EXPECT_ASSERT_DEATH(FrameSetGamepadMapping(3, GAMEPAD_BUTTON_COUNT, table), "IsValidModifier(modifier)");
    EXPECT_ASSERT_DEATH(FrameSetGamepadMapping(0, 16, table), "buttonsCount == GAMEPAD_BUTTON_COUNT");
    Grid(0);
    Click(6);
    FrLogCapture log;
    Trace().clear();
    // The highest button used by navigation is 16, so 17 is the first number past the end. Both
    // the down and the up path must check the range.
    Press(17);
    Release(40);
    EXPECT_TRUE(log.Saw("button 17 dropped"));
    EXPECT_TRUE(log.Saw("button 40 dropped"));
    EXPECT_EQ(Focus(), "g00");
    // Four bytes, less than an EventPadButton. The value 16 is the right button, so a focus still
    // on g00 shows the record was not taken as a move.
    const uint32_t shortRecord = 16;
    Dispatch(EVENT_PAD_BUTTON_DOWN, &shortRecord, sizeof(shortRecord));
    EXPECT_TRUE(log.Saw("too short"));
    EXPECT_EQ(Focus(), "g00");
}

} // namespace

} // namespace FrGamepadTestLocal
