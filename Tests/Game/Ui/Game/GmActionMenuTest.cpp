// The action menus on live frames. The core action menu lists what its target offers
// (the default first, the call last, the disabled entry when there is nothing) with the
// label of each code, follows a new target while open, and performs the chosen entry on
// its target; a target that is no agent, or a name too long, offers nothing. The
// character action menu opens the actions of its mask in order, closes on a second press
// without a choice, chooses only after a drag of four units or a click on an entry, and
// its hit test keeps the left and top edges inside and the right and bottom ones out.
// The world and what is sent is the selection table's recorder.
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlDropMenu.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Game/Ui/Game/GmSelectRecorder.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GmActionMenuTestLocal {

using namespace GmSelectRecorder;

constexpr uint32_t DEAD_ONE = 50, GATE = 60, LOOT = 70;

std::vector<std::string> s_notes; // the owner's notifications of a choice

int32_t OwnerProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (n->notifyId == GM_CHAR_ACTION_NOTIFY_CHOSEN)
            s_notes.push_back(Str("notify", n->notifyId, (uint32_t)(uintptr_t)n->notifyData));
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// An entry as the test reads it: the code it carries, its label and whether it is enabled.
struct MenuEntry {
    uint32_t code;
    uint32_t label;
    bool enabled;
    bool operator==(const MenuEntry& o) const { return code == o.code && label == o.label && enabled == o.enabled; }
};
std::ostream& operator<<(std::ostream& out, const MenuEntry& e) {
    return out << "{" << e.code << ", " << e.label << (e.enabled ? "" : ", disabled") << "}";
}

std::u16string CodedText(uint32_t textFrame) {
    TArray<char16_t> coded;
    FrameSendMessage(textFrame, 70, nullptr, &coded);
    return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
}

// The label id whose plain coded string the text holds (0 when none of the candidates).
uint32_t LabelOf(uint32_t textFrame, const std::vector<uint32_t>& candidates) {
    const std::u16string coded = CodedText(textFrame);
    for (uint32_t id : candidates)
        if (coded == std::u16string(TextMakeCoded(id)))
            return id;
    return 0;
}

class GmActionMenuTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        m_world = World();
        w = &m_world;
        m_world.agents[SELF] = {CHAR, 1, false, 1};
        m_world.agents[TARGET] = {CHAR, 3, false, 0};
        m_world.agents[PARTNER] = {CHAR, 1, false, 2};
        m_world.agents[DEAD_ONE] = {CHAR, 3, true, 0};
        m_world.agents[GATE] = {GADGET, 0, false, 0};
        m_world.agents[LOOT] = {ITEM, 0, false, 0};
        InstallRecorders();
        s_notes.clear();
        m_owner = FrameCreate(0, 0, 0, OwnerProc, nullptr, nullptr);
        FrameMove(m_owner, FrameVec2{100, 100}, FrameVec2{700, 700});
        FrameLayoutPass();
    }
    void TearDown() override {
        GmSelectProcsReset();
        w = nullptr;
        CtlTextTest::TearDown();
    }

    // ---- the core action menu ----
    uint32_t CoreMenu() {
        const uint32_t frame = FrameCreate(m_owner, 0, 1, GmCoreActionProc, nullptr, nullptr);
        FrameMove(frame, FrameVec2{300, 500}, FrameVec2{24, 24});
        FrameLayoutPass();
        return frame;
    }
    static uint32_t DropMenu(uint32_t core) { return FrameGetChild(core, GM_CORE_ACTION_CHILD_MENU); }
    static uint32_t List(uint32_t core) { return FrameGetChild(DropMenu(core), UI_DROPMENU_CHILD_LIST); }
    static void Open(uint32_t core) {
        uint32_t button = 0;
        FrameSendMessage(DropMenu(core), 73, nullptr, &button);
        FrameNotifyParent(button, 7, nullptr, nullptr); // the drop menu's button pressed open
    }
    static std::vector<MenuEntry> Entries(uint32_t core) {
        std::vector<MenuEntry> entries;
        const uint32_t list = List(core);
        uint32_t item = 0;
        int32_t code = 0;
        CtlFrameListGetRelativeItem(list, 2, 0, &item, &code);
        while (item) {
            const uint32_t value = FrameGetUserValue(item);
            entries.push_back({value,
                               LabelOf(FrameGetChild(item, 1), {38887, 38888, 38889, 38890, 38891, 38892, 38893,
                                                                38894, 38895}),
                               FrameIsEnabled(item)});
            const int32_t sibling = code;
            item = 0;
            CtlFrameListGetRelativeItem(list, 0, sibling, &item, &code);
        }
        return entries;
    }

    // ---- the character action menu ----
    uint32_t CharMenu(uint32_t mask, const char16_t* name = u"Mira Vale") {
        GmCharActionCreate create = {mask, name};
        const uint32_t frame = FrameCreate(m_owner, 0, 2, GmCharActionProc, &create, nullptr);
        FrameMove(frame, FrameVec2{300, 400}, FrameVec2{60, 20});
        FrameLayoutPass();
        return frame;
    }
    static uint32_t CharList(uint32_t menu) { return FrameGetChild(menu, GM_CHAR_ACTION_CHILD_LIST); }
    // Mouse events at screen points, with the left button held or not.
    void Mouse(unsigned id, FrameVec2 at, bool held) {
        EventMouse mouse = {id == EVENT_MOUSE_MOVE ? 5u : 0u, 0, at.x / m_dims.x, at.y / m_dims.y, held ? 1u : 0u, 0};
        Dispatch(id, &mouse, sizeof(mouse));
        FrameLayoutPass();
    }
    static FrameVec2 Centre(uint32_t frame) {
        const FrameRect r = FrameGetFrameRect(frame);
        return FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
    static uint32_t Entry(uint32_t menu, uint32_t action) {
        return CtlFrameListGetItemFrameId(CharList(menu), (int32_t)action);
    }

    World m_world;
    uint32_t m_owner = 0;
};

// ---- the core action menu ------------------------------------------------------------------------
struct CoreListCase {
    const char* what;
    uint32_t target;
    bool observer, selfDead;
    std::vector<MenuEntry> entries;
};

TEST_F(GmActionMenuTest, TheCoreMenuListsWhatItsTargetOffersWithTheirLabels) {
    const CoreListCase cases[] = {
        {"hostile: attack first, the walk, the call", TARGET, false, false,
         {{24, 38887, true}, {25, 38890, true}, {3, 38888, true}}},
        {"a dead one: the walk to it and the call", DEAD_ONE, false, false, {{25, 38891, true}, {3, 38888, true}}},
        {"a gadget: open it first", GATE, false, false, {{29, 38895, true}, {25, 38891, true}, {3, 38888, true}}},
        {"an item: pick it up first", LOOT, false, false, {{27, 38893, true}, {25, 38891, true}, {3, 38888, true}}},
        {"the character itself: the call only", SELF, false, false, {{3, 38888, true}}},
        {"while dead: the call only", TARGET, false, true, {{3, 38888, true}}},
        {"an observer: the disabled entry", TARGET, true, false, {{CORE_ACTION_NONE, 38889, false}}},
    };
    for (const CoreListCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_world.observer = c.observer;
        m_world.agents[SELF].dead = c.selfDead;
        const uint32_t core = CoreMenu();
        FrameSendMessage(core, GM_CORE_ACTION_MSG_AGENT, (void*)(uintptr_t)c.target, nullptr);
        Open(core);
        ASSERT_TRUE(List(core));
        ASSERT_TRUE(PumpIdle());
        EXPECT_EQ(Entries(core), c.entries);
        FrameDestroy(core);
    }
}

struct PerformCase {
    uint32_t target, code;
    std::vector<std::string> calls;
};

TEST_F(GmActionMenuTest, AChosenEntryIsPerformedOnTheTarget) {
    const PerformCase cases[] = {
        {TARGET, 24, {"37 20 0"}},
        {TARGET, 25, {"50 20"}},
        {DEAD_ONE, 25, {"walkTo 50"}},
        {PARTNER, 26, {"56 30 0"}},
        {LOOT, 27, {"62 70 0"}},
        {PARTNER, 28, {"ui 268435872 30"}},
        {GATE, 29, {"80 60 0"}},
        {TARGET, 3, {"call 10 20"}},
        {DEAD_ONE, 3, {"call 0 50"}},
        {TARGET, CORE_ACTION_NONE, {}},
    };
    for (const PerformCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " on " << c.target);
        const uint32_t core = CoreMenu();
        FrameSendMessage(core, GM_CORE_ACTION_MSG_AGENT, (void*)(uintptr_t)c.target, nullptr);
        m_world.calls.clear();
        FrameNotifyParent(DropMenu(core), UI_DROPMENU_NOTIFY_CHOSEN, (void*)(uintptr_t)c.code, nullptr);
        EXPECT_EQ(m_world.calls, c.calls);
        FrameDestroy(core);
    }
}

TEST_F(GmActionMenuTest, AClickOpensTheListAndAClickOnAnEntryPerformsItAndClosesTheList) {
    const uint32_t core = CoreMenu();
    FrameSendMessage(core, GM_CORE_ACTION_MSG_AGENT, (void*)(uintptr_t)TARGET, nullptr);
    Render();
    Click(core); // on the drop menu's button
    ASSERT_TRUE(List(core)) << "the click opened the list";
    FrameLayoutPass();
    const uint32_t attack = CtlFrameListGetItemFrameId(List(core), 0);
    ASSERT_TRUE(attack);
    m_world.calls.clear();
    Click(attack);
    EXPECT_EQ(m_world.calls, std::vector<std::string>{"37 20 0"});
    EXPECT_FALSE(List(core)) << "the choice closed the list";
}

TEST_F(GmActionMenuTest, AnOpenListFollowsANewTargetAndAClearedTargetIsActedOnByNothing) {
    const uint32_t core = CoreMenu();
    FrameSendMessage(core, GM_CORE_ACTION_MSG_AGENT, (void*)(uintptr_t)TARGET, nullptr);
    Open(core);
    FrameSendMessage(core, GM_CORE_ACTION_MSG_AGENT, (void*)(uintptr_t)GATE, nullptr);
    ASSERT_TRUE(List(core));
    EXPECT_EQ(Entries(core).front().code, 29u) << "refilled for the gadget";
    // Clearing leaves the open list as it was, and choosing from it acts on nobody.
    FrameSendMessage(core, GM_CORE_ACTION_MSG_AGENT, nullptr, nullptr);
    EXPECT_EQ(Entries(core).size(), 3u);
    m_world.calls.clear();
    FrameNotifyParent(DropMenu(core), UI_DROPMENU_NOTIFY_CHOSEN, (void*)(uintptr_t)29, nullptr);
    EXPECT_TRUE(m_world.calls.empty());
}

struct BadTargetCase {
    const char* what;
    uint32_t msgId;
    const void* value;
    bool logged;
};

TEST_F(GmActionMenuTest, ATargetThatIsNoLivingAgentOffersOnlyTheDisabledEntry) {
    static const char16_t kLongName[] = u"Abcdefghijklmnopqrst"; // 20 characters: no room for the terminator
    static const char16_t kName[] = u"Abcdefghijklmnopqrs";      // 19
    const BadTargetCase cases[] = {
        {"an agent gone from the world", GM_CORE_ACTION_MSG_AGENT, (const void*)(uintptr_t)999, true},
        {"a name too long", GM_CORE_ACTION_MSG_NAME, kLongName, true},
        {"a name", GM_CORE_ACTION_MSG_NAME, kName, false},
        {"a word target", GM_CORE_ACTION_MSG_WORD72, (const void*)(uintptr_t)5, false},
    };
    for (const BadTargetCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t core = CoreMenu();
        FrameSendMessage(core, GM_CORE_ACTION_MSG_AGENT, (void*)(uintptr_t)TARGET, nullptr);
        Open(core);
        LogCapture log;
        FrameSendMessage(core, c.msgId, (void*)c.value, nullptr);
        bool logged = false;
        for (const std::string& line : g_logged)
            logged = logged || line.find("GmCoreAction") != std::string::npos;
        EXPECT_EQ(logged, c.logged);
        ASSERT_TRUE(List(core));
        EXPECT_EQ(Entries(core), (std::vector<MenuEntry>{{CORE_ACTION_NONE, 38889, false}})) << "refilled";
        m_world.calls.clear();
        FrameNotifyParent(DropMenu(core), UI_DROPMENU_NOTIFY_CHOSEN, (void*)(uintptr_t)24, nullptr);
        EXPECT_TRUE(m_world.calls.empty());
        FrameDestroy(core);
    }
}

// ---- the character action menu ------------------------------------------------------------------
TEST_F(GmActionMenuTest, ThePressOpensTheMasksActionsInOrderAndAMaskOfNoneOpensNothing) {
    const uint32_t none = CharMenu(0x40); // no bit of the six
    Mouse(EVENT_MOUSE_DOWN, Centre(none), true);
    Mouse(EVENT_MOUSE_UP, Centre(none), false);
    EXPECT_FALSE(CharList(none));

    const uint32_t menu = CharMenu(0x25, u"Mira Vale of the Long Northern Road"); // actions 0, 2 and 5
    Mouse(EVENT_MOUSE_DOWN, Centre(menu), true);
    Mouse(EVENT_MOUSE_UP, Centre(menu), false);
    ASSERT_TRUE(CharList(menu));
    const char16_t* kept = u"Mira Vale of the Lo"; // the name's first 19 characters
    std::vector<std::u16string> texts;
    for (uint32_t action = 0; action < CHAR_ACTIONS; ++action)
        if (const uint32_t entry = Entry(menu, action))
            texts.push_back(CodedText(FrameGetChild(entry, 0)));
    const std::vector<std::u16string> expected = {
        TextMakeCodedParams(443, {TextParamText(PARAM_STR1, kept)}),
        TextMakeCodedParams(440, {TextParamText(PARAM_STR1, kept)}),
        TextMakeCodedParams(445, {TextParamText(PARAM_STR1, kept)}),
    };
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(GmCharActionTextId(1), 439u);
    EXPECT_EQ(GmCharActionTextId(3), 441u);
    EXPECT_EQ(GmCharActionTextId(4), 442u);
    // The list hangs from the lower edge of the button's client area.
    EXPECT_FLOAT_EQ(FrameGetFrameRect(CharList(menu)).top, FrameGetClientRect(menu).bottom);

    // Pressed again: the list closes, nothing is chosen.
    Mouse(EVENT_MOUSE_DOWN, Centre(menu), true);
    Mouse(EVENT_MOUSE_UP, Centre(menu), false);
    EXPECT_FALSE(CharList(menu));
    EXPECT_TRUE(s_notes.empty()) << s_notes.front();
}

TEST_F(GmActionMenuTest, ADragChoosesOnlyPastFourUnitsAndAClickOnAnEntryChoosesAndCloses) {
    const uint32_t menu = CharMenu(0x3F);
    const FrameVec2 press = Centre(menu);
    Mouse(EVENT_MOUSE_DOWN, press, true);
    ASSERT_TRUE(CharList(menu));
    // Three units down and a release: nothing chosen, the list stays for a click.
    Mouse(EVENT_MOUSE_MOVE, FrameVec2{press.x, press.y - 3}, true);
    Mouse(EVENT_MOUSE_UP, FrameVec2{press.x, press.y - 3}, false);
    EXPECT_TRUE(s_notes.empty());
    ASSERT_TRUE(CharList(menu));
    // A click on the third entry: chosen, and the list goes.
    Click(Entry(menu, 2));
    FrameLayoutPass();
    EXPECT_EQ(s_notes, std::vector<std::string>{"notify 9 2"});
    EXPECT_FALSE(CharList(menu));

    // Press again and drag onto the fifth entry: it lights up and the release chooses it.
    s_notes.clear();
    Mouse(EVENT_MOUSE_DOWN, press, true);
    ASSERT_TRUE(CharList(menu));
    const FrameVec2 fifth = Centre(Entry(menu, 4));
    Mouse(EVENT_MOUSE_MOVE, fifth, true);
    EXPECT_EQ(CtlQueryMsg(FrameGetChild(Entry(menu, 4), 0), 71), 0xffffeab8u) << "highlighted";
    EXPECT_EQ(CtlQueryMsg(FrameGetChild(Entry(menu, 3), 0), 71), 0xfff0f0f0u);
    Mouse(EVENT_MOUSE_UP, fifth, false);
    EXPECT_EQ(s_notes, std::vector<std::string>{"notify 9 4"});
}

TEST_F(GmActionMenuTest, TheHitTestKeepsTheLeftAndTopEdgesInsideAndTheRightAndBottomOut) {
    const uint32_t menu = CharMenu(0x3);
    Mouse(EVENT_MOUSE_DOWN, Centre(menu), true);
    Mouse(EVENT_MOUSE_UP, Centre(menu), false);
    const uint32_t list = CharList(menu);
    ASSERT_TRUE(list);
    const FrameRect client = FrameGetClientRect(list);
    const FrameRect first = FrameGetFrameRect(Entry(menu, 0)), second = FrameGetFrameRect(Entry(menu, 1));
    ASSERT_FLOAT_EQ(first.bottom, second.top) << "the entries touch";
    const auto at = [&](float x, float y) { return FrameVec2{x - client.left, y - client.bottom}; };
    const float midX = (first.left + first.right) / 2;
    struct Case {
        const char* what;
        FrameVec2 point;
        uint32_t action;
    } cases[] = {
        {"the first entry's left edge", at(first.left, (first.bottom + first.top) / 2), 0},
        {"its top edge", at(midX, first.top), 0},
        {"its right edge", at(first.right, (first.bottom + first.top) / 2), GM_CHAR_ACTION_NONE},
        {"its bottom edge is the second's top", at(midX, first.bottom), 1},
        {"the second's bottom edge", at(midX, second.bottom), GM_CHAR_ACTION_NONE},
        {"left of the list", at(first.left - 0.5f, (first.bottom + first.top) / 2), GM_CHAR_ACTION_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmCharActionHitTest(list, c.point), c.action) << c.what;
}

} // namespace GmActionMenuTestLocal
