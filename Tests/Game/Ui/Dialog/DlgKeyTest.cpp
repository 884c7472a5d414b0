// The key-binding page over the working table: a captured key already bound to the
// selected command cannot be assigned again; the no-key code and command codes are never
// captured; Backspace is captured in an empty box and clears a filled one; assign moves
// a key from its old command; remove unbinds it; defaults and undo restore whole tables
// and enable each other; every change reaches the preference and the frame system's
// remap table; one page at a time.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Dialog/DlgKey.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace DlgKeyTestLocal {

// These codes double as indices into the binding tables. A table entry holds the command its key
// sends, and an entry equal to its own index means the key is unbound: after a removal, entry 21
// holds 21.
constexpr uint32_t KEY_SPACE = 21, KEY_A = 65, KEY_B = 66, KEY_BACKSPACE = 18, KEY_NONE = 116;
// The tests lean on the default table here: it binds space (21) to command 128 and A (65) to
// command 162.
constexpr uint32_t CMD_FIRST = 128, CMD_OTHER = 162;

// The second value is the key code, or -1 when the box was cleared. The list is a global, so SetUp
// empties it for the next test.
std::vector<std::pair<int32_t, intptr_t>> s_captured; // capture-box notifications heard

int32_t ParentProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Above the page: notes what the capture box tells it, then lets the page act.
int32_t SpyProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (n->childCode == DLG_KEY_CAPTURE && n->notifyId == DLG_KEY_NOTIFY_CAPTURED)
            s_captured.push_back({n->childCode, (intptr_t)n->notifyData});
    }
    // Recording does not consume the notification. It still goes down to the page's own procedure,
    // so the buttons and the binding line react as they would without the spy.
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class DlgKeyTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        PrefResetForTests();
        // Must come before Open: the page takes its opening table, the one undo returns to, from
        // the preferences.
        PrefInitialize();
        s_captured.clear();
        m_parent = FrameCreate(0, 0, 0, ParentProc, nullptr, nullptr);
        FrameMove(m_parent, FrameVec2{0, 0}, FrameVec2{900, 700});
    }
    void TearDown() override {
        // The guard lets a test destroy the parent itself. The frames go before the preferences
        // and the remap table are reset.
        if (FrameIsValid(m_parent))
            FrameDestroy(m_parent);
        PrefResetForTests();
        // Changes made on the page reach this table, which outlives the page. Left alone, a
        // binding from one test would remap the keys pressed in the next.
        FrameKeyResetRemapTable();
        CtlTextTest::TearDown();
    }
    // The page as the options window's page control makes it: a child with a code.
    void Open() {
        m_page = FrameCreate(m_parent, 0, 3, DlgKeyProc, nullptr, nullptr);
        // The spy is added after creation, so notifications sent while the page builds itself are
        // not recorded.
        FrameSubclass(m_page, SpyProc, 0);
        FrameMove(m_page, FrameVec2{0, 0}, FrameVec2{900, 700});
        FrameLayoutPass();
        // Press names no target frame, so the capture box needs the focus for the keys to reach
        // it.
        FrameSetFocus(Child(DLG_KEY_CAPTURE));
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_page, code); }
    bool Enabled(int32_t code) const { return FrameIsEnabled(Child(code)); }
    void Press(uint32_t key) {
        Key(key);
        KeyUp(key);
    }
    // Sends the button's notification straight to the page without going through the mouse, so it
    // works on a disabled button too. The remove death test depends on that: the button is
    // disabled there, and the click still reaches the handler.
    void Click(int32_t code) { FrameNotifyParent(Child(code), 6, nullptr, nullptr); }
    std::u16string Coded(int32_t code) const {
        TArray<char16_t> text;
        CtlTextGetCodedText(Child(code), &text);
        // An empty array is answered with an empty string so that its data pointer is not read.
        return text.Count() ? std::u16string(text.Data()) : u"";
    }
    static std::u16string BoundTo(const char16_t* target) {
        // Text 164 takes what the key is bound to as its parameter: a command's name, or text 165
        // for a key bound to nothing.
        return TextMakeCodedParams(164, {TextParamCoded(PARAM_SEG1, target)});
    }
    static std::u16string Name(uint32_t key) { return ConstKeyGetName(key); }
    uint32_t BoxLength() const { return CtlEditGetTextLength(Child(DLG_KEY_CAPTURE)); }
    // The key codes listed for the selected command, in list order.
    std::vector<uint32_t> Bound() const {
        std::vector<uint32_t> keys;
        const uint32_t list = Child(DLG_KEY_BOUND);
        const uint32_t rows = CtlQueryMsg(list, 77);
        for (uint32_t row = 0; row < rows; ++row) {
            CtlListItem item = {};
            // The mask asks for the value alone, which is the key code; index says which row
            // message 76 has to fill in.
            item.fieldMask = CtlListItem::FIELD_VALUE;
            item.index = row;
            FrameSendMessage(list, 76, &item, nullptr);
            keys.push_back(item.value);
        }
        return keys;
    }
    void SelectCommand(uint32_t command) {
        // The command list selects by command code, not by row. No notification follows, unlike in
        // SelectBound: the assign test reads the other command's keys straight after this message.
        FrameSendMessage(DlgKeyGetCommandList(m_page), 88, (void*)(intptr_t)command, nullptr);
    }
    // Selects a row of the bound keys as a click would.
    void SelectBound(uint32_t row) {
        const uint32_t list = Child(DLG_KEY_BOUND);
        FrameSendMessage(list, 88, (void*)(intptr_t)row, nullptr);
        // Message 88 moves the selection in the list, and notification 17 with the same row tells
        // the page about it, which is what enables the remove button.
        FrameNotifyParent(list, 17, (void*)(intptr_t)row, nullptr);
    }
    // The pointer must lead to KEYS entries. The result is a copy, so a table saved before a
    // change can be compared after it.
    static std::vector<uint32_t> Table(const uint32_t* keys) { return std::vector<uint32_t>(keys, keys + KEYS); }
    static std::vector<uint32_t> Remap() {
        std::vector<uint32_t> table(KEYS);
        FrameGetKeyRemapTable(KEYS, table.data());
        return table;
    }
    // A name arrives in the box once its decode finishes.
    bool BoxFilled() {
        // Frames are pumped until the text has a length. A test that needs a filled box has to
        // wait here, since a key pressed earlier would still meet an empty box and be captured.
        return PumpUntil([this] { return BoxLength() != 0; });
    }

    uint32_t m_parent = 0, m_page = 0;
};

// Opens over the default table, so defaults and undo have nothing to restore, and no key is
// captured yet, so assign has nothing to work on. Space is listed as bound but its row is not
// selected, which keeps remove disabled.
TEST_F(DlgKeyTest, OpensOnTheFirstCommandWithItsKeys) {
    Open();
    for (int32_t code = DLG_KEY_HEADER; code <= DLG_KEY_UNDO; ++code)
        EXPECT_TRUE(Child(code)) << code;
    int32_t selected = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(DlgKeyGetCommandList(m_page), &selected));
    EXPECT_EQ((int32_t)CMD_FIRST, selected);
    EXPECT_EQ(std::u16string(ConstKeyGetInfo(CMD_FIRST)), Coded(DLG_KEY_DESCRIPTION));
    EXPECT_EQ(std::vector<uint32_t>{KEY_SPACE}, Bound()); // the default table binds space to it
    EXPECT_EQ(std::u16string(TextMakeCoded(1)), Coded(DLG_KEY_BINDING));
    EXPECT_FALSE(Enabled(DLG_KEY_ASSIGN));
    EXPECT_FALSE(Enabled(DLG_KEY_REMOVE));
    EXPECT_FALSE(Enabled(DLG_KEY_DEFAULTS)) << "the table is the default";
    EXPECT_FALSE(Enabled(DLG_KEY_UNDO));
    // Every command is listed.
    for (uint32_t command = CONST_KEY_FIRST; command < CONST_KEY_TERM; ++command)
        EXPECT_TRUE(CtlFrameListGetItemFrameId(DlgKeyGetCommandList(m_page), (int32_t)command)) << command;
}

TEST_F(DlgKeyTest, CapturingTheKeyBoundToTheCommandLeavesAssignDisabled) {
    Open();
    Press(KEY_SPACE);
    ASSERT_EQ(1u, s_captured.size());
    EXPECT_EQ((intptr_t)KEY_SPACE, s_captured[0].second);
    EXPECT_FALSE(Enabled(DLG_KEY_ASSIGN));
    EXPECT_EQ(BoundTo(ConstKeyGetName(CMD_FIRST)), Coded(DLG_KEY_BINDING));
    // The second capture replaces the first. There is no wait for the name to decode, because the
    // button and the binding line follow the captured code at once.
    Press(KEY_A); // bound to another command
    EXPECT_TRUE(Enabled(DLG_KEY_ASSIGN));
    EXPECT_EQ(BoundTo(ConstKeyGetName(CMD_OTHER)), Coded(DLG_KEY_BINDING));
}

TEST_F(DlgKeyTest, TheNoKeyCodeAndCommandCodesAreNeverCaptured) {
    Open();
    const uint32_t box = Child(DLG_KEY_CAPTURE);
    Press(KEY_NONE);
    // A command code, as a remapped key would arrive.
    FrameMsgKey command = {130, 0, 0};
    // Press sends raw keys, so the command message is dispatched to the box directly. Code 130
    // lies in the command range, which starts at 128.
    FrameDispatch(Frame::FromId(box), FRAME_MSG_KEY_COMMAND, &command, nullptr);
    EXPECT_TRUE(s_captured.empty());
    EXPECT_EQ(0u, BoxLength());
    EXPECT_EQ(std::u16string(TextMakeCoded(1)), Coded(DLG_KEY_BINDING));
    EXPECT_FALSE(Enabled(DLG_KEY_ASSIGN));
    EXPECT_EQ(Table(ConstKeyGetDefaultBindings()), Table(PrefGetKeyBindings()));
}

TEST_F(DlgKeyTest, BackspaceIsCapturedInAnEmptyBoxAndClearsAFilledOne) {
    Open();
    Press(KEY_BACKSPACE);
    ASSERT_EQ(1u, s_captured.size());
    EXPECT_EQ((intptr_t)KEY_BACKSPACE, s_captured[0].second);
    Press(KEY_A);
    // The wait decides the outcome: until the name of A has arrived the box is empty, and
    // Backspace would be captured as a key (18) instead of clearing the box (-1).
    ASSERT_TRUE(BoxFilled());
    Press(KEY_BACKSPACE);
    ASSERT_EQ(3u, s_captured.size());
    EXPECT_EQ(-1, s_captured[2].second);
    EXPECT_EQ(0u, BoxLength());
    EXPECT_EQ(std::u16string(TextMakeCoded(1)), Coded(DLG_KEY_BINDING));
    EXPECT_FALSE(Enabled(DLG_KEY_ASSIGN));
}

TEST_F(DlgKeyTest, AssignMovesTheKeyFromItsCommandAndStoresTheTable) {
    Open();
    Press(KEY_A);
    ASSERT_TRUE(BoxFilled());
    Click(DLG_KEY_ASSIGN);
    EXPECT_EQ((std::vector<uint32_t>{KEY_SPACE, KEY_A}), Bound());
    EXPECT_EQ(0u, BoxLength()) << "the box is emptied";
    EXPECT_FALSE(Enabled(DLG_KEY_ASSIGN));
    EXPECT_EQ(std::u16string(TextMakeCoded(1)), Coded(DLG_KEY_BINDING));
    EXPECT_TRUE(Enabled(DLG_KEY_DEFAULTS));
    EXPECT_TRUE(Enabled(DLG_KEY_UNDO));
    std::vector<uint32_t> expected = Table(ConstKeyGetDefaultBindings());
    // One write is the whole move. Entry 65 goes from 162 to 128, which binds A to the new command
    // and takes it from the old one, since a key has a single entry.
    expected[KEY_A] = CMD_FIRST;
    EXPECT_EQ(expected, Table(PrefGetKeyBindings()));
    EXPECT_EQ(expected, Remap()) << "the frame system's remapping follows";
    // The key left its old command's list.
    SelectCommand(CMD_OTHER);
    for (uint32_t key : Bound())
        EXPECT_NE(KEY_A, key);
}

TEST_F(DlgKeyTest, RemoveUnbindsTheKey) {
    Open();
    // Space is captured first so that the binding line has a key to describe; removing the binding
    // must then change that line and make the same key assignable again.
    Press(KEY_SPACE);
    SelectBound(0);
    ASSERT_TRUE(Enabled(DLG_KEY_REMOVE));
    Click(DLG_KEY_REMOVE);
    EXPECT_TRUE(Bound().empty());
    EXPECT_FALSE(Enabled(DLG_KEY_REMOVE)) << "nothing left selected";
    EXPECT_EQ(KEY_SPACE, PrefGetKeyBindings()[KEY_SPACE]);
    EXPECT_EQ(KEY_SPACE, Remap()[KEY_SPACE]);
    EXPECT_EQ(BoundTo(TextMakeCoded(165)), Coded(DLG_KEY_BINDING)) << "the captured key now reads unbound";
    EXPECT_TRUE(Enabled(DLG_KEY_ASSIGN));
}

TEST_F(DlgKeyTest, DefaultsAndUndoRestoreWholeTables) {
    struct Case {
        bool defaultAtOpening;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        std::vector<uint32_t> opening = Table(ConstKeyGetDefaultBindings());
        if (!c.defaultAtOpening) {
            // The opening table differs from the defaults in one entry, 66 holding 128, so undo
            // has something to go back to that defaults would not give.
            opening[KEY_B] = CMD_FIRST;
            PrefSetKeyBindings(KEYS, opening.data());
        }
        Open();
        EXPECT_EQ(!c.defaultAtOpening, Enabled(DLG_KEY_DEFAULTS));
        if (c.defaultAtOpening) { // change something first
            Press(KEY_A);
            Click(DLG_KEY_ASSIGN);
        }
        Click(DLG_KEY_DEFAULTS);
        EXPECT_EQ(Table(ConstKeyGetDefaultBindings()), Table(PrefGetKeyBindings()));
        EXPECT_EQ(Table(ConstKeyGetDefaultBindings()), Remap());
        EXPECT_FALSE(Enabled(DLG_KEY_DEFAULTS));
        // When the page opened on the default table, restoring the defaults also restores the
        // opening table, so undo has nothing left to do. In the other case the opening table still
        // differs and undo stays enabled.
        EXPECT_EQ(!c.defaultAtOpening, Enabled(DLG_KEY_UNDO)) << c.defaultAtOpening;
        EXPECT_EQ(std::vector<uint32_t>{KEY_SPACE}, Bound());
        if (!c.defaultAtOpening) {
            Click(DLG_KEY_UNDO);
            EXPECT_EQ(opening, Table(PrefGetKeyBindings()));
            EXPECT_EQ(opening, Remap());
            EXPECT_FALSE(Enabled(DLG_KEY_UNDO));
            EXPECT_TRUE(Enabled(DLG_KEY_DEFAULTS));
            EXPECT_EQ((std::vector<uint32_t>{KEY_SPACE, KEY_B}), Bound());
        }
        // The next case cannot open its page while this one exists. The preferences go back to the
        // defaults so that no binding carries over.
        FrameDestroy(m_page);
        PrefSetKeyBindings(KEYS, ConstKeyGetDefaultBindings());
    }
}

TEST_F(DlgKeyTest, KeysPassToTheEditBoxWhileItHoldsAName) {
    Open();
    Press(KEY_A);
    ASSERT_TRUE(BoxFilled());
    s_captured.clear();
    Press(22); // Tab moves on instead of being captured
    EXPECT_TRUE(s_captured.empty());
}

using DlgKeyDeathTest = DlgKeyTest;

// GoogleTest runs suites whose names end in DeathTest before the others. The second page gets
// child code 4, not 3, so the assertion comes from the instance count and not from a code used
// twice.
TEST_F(DlgKeyDeathTest, OnePageAtATime) {
    Open();
    EXPECT_DEATH(FrameCreate(m_parent, 0, 4, DlgKeyProc, nullptr, nullptr), "!s_instance\\+\\+");
}

TEST_F(DlgKeyDeathTest, AssignWithoutACommandIsOurOwnError) {
    Open();
    Press(KEY_A);
    // Message 86 drops the command selection while A stays captured, so the assign handler has a
    // key but no command to bind it to.
    FrameSendMessage(DlgKeyGetCommandList(m_page), 86, nullptr, nullptr);
    EXPECT_DEATH(Click(DLG_KEY_ASSIGN), "actionSelected");
}

TEST_F(DlgKeyDeathTest, RemoveWithoutASelectedKeyIsOurOwnError) {
    Open();
    // Space is listed after Open but its row is not selected, so the handler finds no index to
    // remove.
    EXPECT_DEATH(Click(DLG_KEY_REMOVE), "item.index != CTL_LIST_INDEX_NULL");
}

} // namespace DlgKeyTestLocal
