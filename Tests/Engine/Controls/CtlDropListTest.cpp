// The drop-down list: items from the create record and the messages, the selection (also
// by value), the popup (opening, placing, closing, choosing with the mouse and the keys), type-ahead,
// sorting and captions.
//
// The drop list sits in test class 0 (the parent, recording notifications) through test
// class 2, a skin above it that records the texts it is asked to draw and answers the
// popup record and a border when the test gives them.
#include "Tests/Engine/Controls/CtlNotifyRecorder.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Support/TestSupport.h"

#include "Engine/Frame/FrLocal.h"

#include <string>
#include <vector>

namespace CtlDropListTestLocal {

namespace {

// Lies outside the item values 0 to 511 of the last test, so a selection that was never made or
// never read cannot pass for a real one.
constexpr uint32_t NO_VALUE = 0xFFFFFFFF;
constexpr uint32_t KEY_ESCAPE = 9, KEY_ENTER = 20, KEY_DOWN = 28, KEY_UP = 31, KEY_E = 'E', KEY_S = 'S', KEY_F1 = 32;

// These four are shared by the skin's handler, the sort function and the test bodies. They outlive
// a test, so SetUp resets each of them.
std::vector<std::u16string> s_drawn;
CtlDropListPopup s_popup = {};
FrameRect s_border = {}; // a skin's border when its right inset is not 0
bool s_descending = false;

// Nonzero when A belongs before B: by text, in the order the test asks for.
int32_t ByText(const char16_t* a, uint32_t, const char16_t* b, uint32_t) {
    // The order is strict: equal texts give 0 whichever comes first and whichever direction is
    // set. The two numbers are the items' values, which play no part here.
    const int c = StrCmp(a, b);
    return s_descending ? c > 0 : c < 0;
}

// Builds the parent and skin once per test; the drop list itself is made by MakeDrop, often
// several times in one test. Helpers act on the drop list in m_drop, so a test that makes another
// one moves them all on to it.
class CtlDropListTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        s_drawn.clear();
        s_popup = {};
        s_border = {};
        s_descending = false;
        // What the handler below hands to FrameDefProc goes on to the drop list's own procedure,
        // so the skin changes just the messages it answers itself.
        Class(2).base = CtlDropListProc;
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            // Recording does not answer the message: it still runs on to FrameDefProc and the
            // control draws as usual.
            if (hdr->msgId == 84)
                s_drawn.push_back(((const FrameMsgText*)msg)->text);
            // Answered even when s_popup is all zero, which stands for a skin without offsets.
            // Returning here keeps the control from writing over the record.
            if (hdr->msgId == 75 && result) {
                *(CtlDropListPopup*)result = s_popup;
                return 0;
            }
            // With a right inset of 0 the question passes on to the control, which answers with
            // its own border. A test border therefore needs a right inset other than 0 to take
            // effect.
            if (hdr->msgId == FRAME_MSG_GET_BORDER && result && s_border.right != 0) {
                *(FrameRect*)result = s_border;
                return 0;
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_parent = Place<0>("parent", 0, 0, 0, 0, 1000, 1000);
        // Given addresses, since no drop list exists yet and m_drop changes with each MakeDrop.
        CtlTestRecordNotes(&m_drop, &m_notes);
    }
    // Coded strings one after the other, each with its terminator, and an empty one.
    static std::u16string List(std::initializer_list<std::u16string> items) {
        // "A" and "B" become A, 0, B, 0, 0. MakeDrop hands on a bare pointer without a length, so
        // the empty string at the end is what marks the end of the list.
        std::u16string list;
        for (const std::u16string& item : items)
            list += item + u'\0';
        return list + u'\0';
    }
    // A text that starts with the name ("<name> gives ").
    static std::u16string Named(const char16_t* name) {
        // The second parameter is empty, so the decoded text ends in the blank after "gives".
        return TextMakeCodedParams(STR_GIVES, {TextParamText(PARAM_STR1, name), TextParamText(PARAM_STR2, u"")});
    }
    // A null list makes a drop list without a create record, which is different from a record with
    // no items. The y is the lower edge: 500 leaves room for a popup below, while the placing test
    // passes 5 to take that room away.
    uint32_t MakeDrop(uint32_t styles, const std::u16string* list, float y = 500) {
        m_drop = FrameCreate(m_parent, styles, 1, FrClassProc<2>, list ? (void*)list->c_str() : nullptr, nullptr);
        FrameMove(m_drop, FrameVec2{100, y}, FrameVec2{300, 20});
        FrameLayoutPass();
        return m_drop;
    }
    // Items "Hello world!", "Sword", "Second gives ", "Shield" (0 to 3), decoded.
    void MakeFour(uint32_t styles) {
        const std::u16string list = List({Coded(STR_PACKED), Coded(STR_PLAIN), Named(u"Second"), Coded(STR_SHIELD)});
        MakeDrop(styles, &list);
        // Texts are decoded by the pump, so before it ItemText and type-ahead have nothing to work
        // on. A failed ASSERT in a helper leaves only the helper; the test body goes on.
        ASSERT_TRUE(PumpIdle());
    }
    void Tap(uint32_t key) {
        Key(key);
        KeyUp(key);
    }
    // Looked up on every call, so it follows a popup that is closed and opened again. It is 0 when
    // there is no such child.
    uint32_t Popup() const { return FrameGetChild(m_drop, CTL_LIST); }
    std::u16string ItemText(uint32_t index) const {
        // Starts uninitialised, so the check with index 7 also depends on the getter ending the
        // text when it refuses an index.
        char16_t buffer[32];
        CtlDropListGetItemText(m_drop, index, buffer, 32);
        return buffer;
    }
    void Frames(int count, uint32_t ms) {
        for (int i = 0; i < count; ++i) {
            Tick(ms);
            Render();
        }
    }
    // The popup laid out with its rows decoded.
    void Settle() {
        // Decoding comes first because the rows need their texts; layout then runs on both sides
        // of the content advance. PopupRow and the size checks read rectangles, so call this after
        // opening the popup and before using them.
        ASSERT_TRUE(PumpIdle());
        FrameLayoutPass();
        FrameContentAdvance(0.1f);
        FrameLayoutPass();
    }
    void Mouse(unsigned eventId, FrameVec2 screen, uint32_t value, uint32_t buttons) {
        // Mouse events carry positions as fractions of the screen, so pixels are divided by its
        // size. The buttons are those still held after the event: 1 for a press or a drag, 0 for a
        // release or a plain move.
        const EventMouse e = {value, 0, screen.x / m_dims.x, screen.y / m_dims.y, buttons, 0};
        Dispatch(eventId, &e, sizeof(e));
    }
    FrameVec2 Centre(uint32_t frameId) const {
        const FrameRect r = FrameGetFrameRect(frameId);
        return FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
    // The centre of the popup's n-th row on the screen.
    FrameVec2 PopupRow(int n) const {
        // Screen y grows upwards, so rows count down from the top edge: the centre of row 2 lies
        // 2.5 font heights below it. This holds for rows of one line in a popup that is not
        // scrolled.
        const FrameRect r = FrameGetClientRect(Popup());
        return FrameVec2{r.left + 10, r.top - ((float)n + 0.5f) * FrameGetFontHeight(Popup())};
    }
    // The row marked in the popup, which is not always the drop list's selection: a hovering
    // pointer moves this one alone.
    uint32_t PopupSelection() const { return CtlQueryMsg(Popup(), 80); }
    // The drop list's own notifications, without the frame system's.
    std::vector<CtlTestNote> Notes() const {
        // In the expected lists 6 carries the index the user chose, 7 is a popup that closed and 8
        // one that the user opened. Opening by message 79 gives no 8.
        std::vector<CtlTestNote> own;
        for (const CtlTestNote& n : m_notes)
            if (n.id >= FRAME_NOTIFY_EX)
                own.push_back(n);
        return own;
    }

    uint32_t m_parent = 0, m_drop = 0;
    std::vector<CtlTestNote> m_notes;
};

TEST_F(CtlDropListTest, ItemsFromTheCreateRecordAreSelectedFromTheFirstAndNullGivesNoSelection) {
    const std::u16string list = List({Coded(STR_PLAIN), Coded(STR_SHIELD), Coded(STR_PACKED)});
    MakeDrop(0, &list);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(3u, CtlDropListGetCount(m_drop));
    EXPECT_EQ(0u, CtlDropListGetSelection(m_drop));
    EXPECT_EQ(u"Shield", ItemText(1));
    EXPECT_EQ(0u, CtlDropListGetItemValue(m_drop, 2)) << "items of the create record have value 0";
    FrameLayoutPass();
    FrameContentAdvance(0.1f);
    // Only the selected item's text is drawn on the face, and once; the other two stay undrawn.
    EXPECT_EQ(std::vector<std::u16string>{u"Sword"}, s_drawn);
    // The control asks for the height of one line however many items it holds.
    EXPECT_EQ(FrameGetFontHeight(m_drop), FrameCalcSize(m_drop).y);

    // Destroyed before the next MakeDrop, which reuses the same parent and child id.
    FrameDestroy(m_drop);
    s_drawn.clear();
    MakeDrop(0, nullptr);
    EXPECT_EQ(0u, CtlDropListGetCount(m_drop));
    EXPECT_EQ(CTL_DROPLIST_INDEX_NULL, CtlDropListGetSelection(m_drop));
    FrameLayoutPass();
    FrameContentAdvance(0.1f);
    EXPECT_TRUE(s_drawn.empty());
}

TEST_F(CtlDropListTest, ClearingAndAddingAgainStartsWithoutASelection) {
    MakeFour(0);
    // Message 72 empties the list and drops the selection with it.
    FrameSendMessage(m_drop, 72, nullptr, nullptr);
    EXPECT_EQ(CTL_DROPLIST_INDEX_NULL, CtlDropListGetSelection(m_drop));
    CtlDropListAddItem(m_drop, Coded(STR_PLAIN), 5);
    CtlDropListAddCaption(m_drop, Coded(STR_SHIELD), 6);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(2u, CtlDropListGetCount(m_drop));
    // Unlike items from a create record, added ones do not select the first by themselves.
    EXPECT_EQ(CTL_DROPLIST_INDEX_NULL, CtlDropListGetSelection(m_drop));
    // Index ~0u means the last item, here item 1: its value goes from 6 to 9 while item 0 keeps 5.
    CtlDropListSetItemValue(m_drop, ~0u, 9); // the last item
    EXPECT_EQ(5u, CtlDropListGetItemValue(m_drop, 0));
    EXPECT_EQ(9u, CtlDropListGetItemValue(m_drop, 1));

    AssertCapture reports;
    // With two items, index 2 is the first one past the end. Each bad index is reported, and the
    // getters answer with 0 or an empty text.
    CtlDropListSetItemValue(m_drop, 2, 1);
    EXPECT_TRUE(reports.Saw("msg.index == (unsigned)-1 || msg.index < prop->items.Count()"));
    EXPECT_EQ(0u, CtlDropListGetItemValue(m_drop, 7));
    EXPECT_TRUE(reports.Saw("msg->index < prop->items.Count()"));
    EXPECT_EQ(u"", ItemText(7));
    EXPECT_TRUE(reports.Saw("index < m_count"));
}

TEST_F(CtlDropListTest, SelectingByMessageNeverNotifiesAndAnIndexPastTheEndChangesNothing) {
    MakeFour(0);
    // With four items ~0u resolves to index 3; index 4 below is the first that is refused.
    CtlSendMsg81Value(m_drop, (uintptr_t)~0u);
    EXPECT_EQ(3u, CtlDropListGetSelection(m_drop)) << "-1 is the last item";
    AssertCapture reports;
    CtlSendMsg81Value(m_drop, 4);
    EXPECT_TRUE(reports.Saw("selection == (unsigned)-1 || selection < prop->items.Count()"));
    EXPECT_EQ(3u, CtlDropListGetSelection(m_drop));
    CtlSendMsg79(m_drop);
    ASSERT_NE(0u, Popup());
    CtlSendMsg81Value(m_drop, 1);
    EXPECT_EQ(1u, PopupSelection()) << "an open popup follows";
    EXPECT_TRUE(Notes().empty());
}

TEST_F(CtlDropListTest, AValueFindsAndSelectsItsFirstItemSilentlyAndAMissingOneChangesNothing) {
    MakeFour(0);
    for (uint32_t i = 0; i < 4; ++i)
        CtlDropListSetItemValue(m_drop, i, i == 3 ? 20 : 10 * i); // values 0, 10, 20, 20
    CtlSendMsg79(m_drop);
    ASSERT_NE(0u, Popup());
    struct Case {
        uint32_t value;
        uint32_t found;     // CTL_DROPLIST_INDEX_NULL: none
        uint32_t selection; // afterwards
    };
    // The cases run on one list and build on each other: the second selects item 0, and the two
    // missing values after it must leave that in place.
    const Case cases[] = {
        {20, 2, 2},                        // the first of two items with the value
        {0, 0, 0},                         // the value a create record gives
        {7, CTL_DROPLIST_INDEX_NULL, 0},   // missing: the selection stays
        {~0u, CTL_DROPLIST_INDEX_NULL, 0}, // not the "last item" index of message 81
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.found, CtlDropListFindValue(m_drop, c.value));
        EXPECT_EQ(c.found != CTL_DROPLIST_INDEX_NULL, CtlDropListSelectValue(m_drop, c.value));
        EXPECT_EQ(c.selection, CtlDropListGetSelection(m_drop));
        EXPECT_EQ(c.selection, PopupSelection()) << "an open popup follows";
        // 99 is no item's value, so a getter that returns true without writing would show up in
        // the next check.
        uint32_t value = 99;
        EXPECT_TRUE(CtlDropListGetSelectedValue(m_drop, &value));
        EXPECT_EQ(c.selection == 2 ? 20u : 0u, value);
    }
    EXPECT_TRUE(Notes().empty()) << "selecting by value is never the user's choice";

    FrameSendMessage(m_drop, 72, nullptr, nullptr);
    uint32_t value = 99;
    EXPECT_FALSE(CtlDropListGetSelectedValue(m_drop, &value)) << "an empty list has no selection";
    EXPECT_EQ(99u, value) << "and leaves the caller's value alone";
    EXPECT_EQ(CTL_DROPLIST_INDEX_NULL, CtlDropListFindValue(m_drop, 0));
    EXPECT_FALSE(CtlDropListSelectValue(m_drop, 0));
}

TEST_F(CtlDropListTest, ThePopupOpensBelowOrAboveWhenThereIsNoRoomBelowAndASkinShiftsIt) {
    struct Case {
        const char* name;
        // At 5 the control stands 5 units above the screen's lower edge, too little for three
        // rows.
        float y;
        CtlDropListPopup skin;
        FrameRect border; // {0, 0, 0, 0}: the control's own
        bool above;
    };
    const Case cases[] = {
        {"room below", 500, {}, {}, false},
        {"at the bottom of the screen", 5, {}, {}, true},
        {"a skin's offsets", 500, {nullptr, 5, 7, -3, 4}, {}, false},
        {"a skin's offsets above", 5, {nullptr, 5, 7, -3, 4}, {}, true},
        // The field art of a skin spans its border: the popup lines up with the whole control.
        {"a skin's border", 500, {nullptr, 4, -4, 5, -5}, {14, 9, 36, 11}, false},
        {"a skin's border above", 5, {nullptr, 4, -4, 5, -5}, {14, 9, 36, 11}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before MakeDrop, which already runs a layout pass and so may ask the skin for its
        // border.
        s_popup = c.skin;
        s_border = c.border;
        const std::u16string list = List({Coded(STR_PLAIN), Coded(STR_SHIELD), Coded(STR_PACKED)});
        MakeDrop(0, &list, c.y);
        CtlSendMsg79(m_drop);
        Settle();
        ASSERT_TRUE(CtlDropListIsOpen(m_drop));
        const FrameRect drop = FrameGetFrameRect(m_drop), client = FrameGetClientRect(m_drop);
        const FrameRect popup = FrameGetFrameRect(Popup());
        EXPECT_NEAR(drop.left + c.skin.leftOffset, popup.left, 0.01);
        // A left offset moves the left edge and leaves the right one in place; the width offset
        // then moves the right. For a control 300 wide, offsets of 5 and 7 give 300 - 5 + 7 = 302.
        EXPECT_NEAR(drop.right - drop.left - c.skin.leftOffset + c.skin.widthOffset, popup.right - popup.left, 0.01);
        EXPECT_NEAR(3 * FrameGetFontHeight(Popup()), popup.top - popup.bottom, 0.01) << "three rows";
        if (c.above)
            EXPECT_NEAR(drop.top + c.skin.upperOffset, popup.bottom, 0.01);
        else
            EXPECT_NEAR(drop.bottom + c.skin.lowerOffset, popup.top, 0.01);
        // Without a skin's border the control reserves 16 on the right and nothing on the left.
        const float right = c.border.right != 0 ? c.border.right : 16;
        EXPECT_EQ(right, drop.right - client.right) << "the drop button's border";
        EXPECT_EQ(c.border.left, client.left - drop.left);
        FrameDestroy(m_drop);
    }
}

TEST_F(CtlDropListTest, TypingFindsTheFirstItemByItsStartAndTheBufferEmptiesAfterASecond) {
    // The tab stop style is what turns type-ahead on; the next test shows the same keys without
    // it.
    MakeFour(CTL_STYLE_TABSTOP);
    CtlSendMsg79(m_drop);
    EXPECT_EQ(m_drop, FrameGetFocus()) << "the open popup takes the focus";
    struct Step {
        uint32_t key;
        uint32_t advanceMs; // before the key
        uint32_t selection;
    };
    const Step steps[] = {
        {KEY_S, 0, 1},    // "S": Sword
        {KEY_E, 0, 2},    // "SE": Second, case folded
        {KEY_F1, 0, 2},   // a key without a character types nothing
        {KEY_S, 500, 2},  // "SES" matches nothing
        {KEY_S, 1100, 1}, // the buffer emptied a second after the last key: "S"
    };
    for (const Step& s : steps) {
        if (s.advanceMs)
            Frames(1, s.advanceMs);
        Key(s.key);
        KeyUp(s.key);
        EXPECT_EQ(s.selection, CtlDropListGetSelection(m_drop)) << "key " << s.key;
        EXPECT_EQ(s.selection, PopupSelection());
    }
    // Five keys but three notes: a key that leaves the selection where it was reports nothing.
    EXPECT_EQ((std::vector<CtlTestNote>{{6, 1}, {6, 2}, {6, 1}}), Notes());
    EXPECT_TRUE(CtlDropListIsOpen(m_drop)) << "every key was the popup's";
}

TEST_F(CtlDropListTest, WithoutTheTabStopTypingIsNotTheDropListsAndKeysMoveTheSelection) {
    MakeFour(0);
    // Needed because no popup has been opened yet, and keys go to the focus.
    FrameSetFocus(m_drop);
    Tap(KEY_UP);
    EXPECT_FALSE(CtlDropListIsOpen(m_drop));
    Tap(KEY_DOWN);
    ASSERT_TRUE(CtlDropListIsOpen(m_drop));
    EXPECT_EQ((std::vector<CtlTestNote>{{8, 0}}), Notes()) << "Down opens a closed popup";
    // With type-ahead on, this key would have moved the selection to Sword, item 1.
    Tap(KEY_S);
    EXPECT_EQ(0u, CtlDropListGetSelection(m_drop));
    Tap(KEY_DOWN);
    Tap(KEY_DOWN);
    EXPECT_EQ(2u, CtlDropListGetSelection(m_drop));
    Tap(KEY_UP);
    EXPECT_EQ(1u, CtlDropListGetSelection(m_drop));
    // Enter adds just the closing 7: item 1 was already chosen and reported by the Up before it.
    Tap(KEY_ENTER);
    EXPECT_FALSE(CtlDropListIsOpen(m_drop));
    EXPECT_EQ((std::vector<CtlTestNote>{{8, 0}, {6, 1}, {6, 2}, {6, 1}, {7, 0}}), Notes());
}

TEST_F(CtlDropListTest, EscapeLosingTheFocusAndHidingCloseThePopup) {
    MakeFour(CTL_STYLE_TABSTOP);
    Class(1).base = CtlDefProc;
    const uint32_t other = Place<1>("other", m_parent, CTL_STYLE_TABSTOP, 600, 600, 50, 50);
    // Tells whether the drop list has any key registrations. They must last no longer than the
    // open popup, or the closed control would go on catching keys.
    auto registered = [&] { return Frame::FromId(m_drop)->key.m_registerList.Head() != nullptr; };

    CtlSendMsg79(m_drop);
    ASSERT_TRUE(registered());
    Tap(KEY_ESCAPE);
    EXPECT_FALSE(CtlDropListIsOpen(m_drop));
    EXPECT_FALSE(registered());

    CtlSendMsg79(m_drop);
    FrameSetFocus(other);
    EXPECT_FALSE(CtlDropListIsOpen(m_drop)) << "losing the focus";

    // Opening takes the focus back from the other frame, so each way of closing starts from the
    // same state.
    CtlSendMsg79(m_drop);
    FrameShow(m_drop, 0);
    EXPECT_FALSE(CtlDropListIsOpen(m_drop)) << "hidden";
    EXPECT_FALSE(registered());
    EXPECT_EQ((std::vector<CtlTestNote>{{7, 0}, {7, 0}, {7, 0}}), Notes());
}

TEST_F(CtlDropListTest, TheMouseOpensChoosesByReleaseAndTracksThePopupRows) {
    MakeFour(0);
    const FrameVec2 face = Centre(m_drop);
    Mouse(EVENT_MOUSE_DOWN, face, 0, 1);
    // The rows need their places before the release and the moves below can be tested against
    // them.
    Settle();
    ASSERT_TRUE(CtlDropListIsOpen(m_drop));
    Mouse(EVENT_MOUSE_UP, face, 0, 0);
    EXPECT_TRUE(CtlDropListIsOpen(m_drop)) << "released outside the rows: stays open";
    EXPECT_EQ(0u, CtlDropListGetSelection(m_drop));

    // Moves the popup's mark to row 2 only. Pressing on the face afterwards closes the popup and
    // drops that mark, which is why the notes hold no 6 for it.
    Mouse(EVENT_MOUSE_MOVE, PopupRow(2), 5, 0);
    EXPECT_EQ(2u, PopupSelection()) << "a move without buttons selects the row under the pointer";
    EXPECT_EQ(0u, CtlDropListGetSelection(m_drop));

    // Press on the face closes; press again, drag down to a row and release there.
    Mouse(EVENT_MOUSE_DOWN, face, 0, 1);
    Mouse(EVENT_MOUSE_UP, face, 0, 0);
    EXPECT_FALSE(CtlDropListIsOpen(m_drop));
    Mouse(EVENT_MOUSE_DOWN, face, 0, 1);
    Settle();
    // The button is still held, so this is a drag; the choice is made and reported at the release,
    // not here.
    Mouse(EVENT_MOUSE_MOVE, PopupRow(3), 5, 1);
    EXPECT_EQ(3u, PopupSelection());
    Mouse(EVENT_MOUSE_UP, PopupRow(3), 0, 0);
    EXPECT_EQ(3u, CtlDropListGetSelection(m_drop));
    EXPECT_FALSE(CtlDropListIsOpen(m_drop));
    EXPECT_EQ((std::vector<CtlTestNote>{{8, 0}, {7, 0}, {8, 0}, {6, 3}, {7, 0}}), Notes());
}

TEST_F(CtlDropListTest, AClickOnAPopupRowChoosesItAndACaptionCannotBeChosen) {
    for (uint32_t styles : {0u, (uint32_t)CTL_STYLE_TABSTOP}) {
        SCOPED_TRACE(styles);
        // The notes gather over the whole test, so the second round would otherwise still see
        // those of the first.
        m_notes.clear();
        const std::u16string list = List({Coded(STR_PLAIN), Coded(STR_SHIELD)});
        MakeDrop(styles, &list);
        CtlDropListAddCaption(m_drop, Coded(STR_PACKED), 0);
        CtlSendMsg79(m_drop);
        Settle();
        CtlListItem read = {};
        read.fieldMask = CtlListItem::FIELD_FORMAT;
        // The caption was added after two items, so it is row 2; rows and item indices agree.
        read.index = 2;
        FrameSendMessage(Popup(), 76, &read, nullptr);
        EXPECT_EQ((uint32_t)CtlListItem::FORMAT_HEADER, read.format) << "the caption is a header cell";
        Mouse(EVENT_MOUSE_DOWN, PopupRow(2), 0, 1);
        EXPECT_EQ(0u, PopupSelection());
        Mouse(EVENT_MOUSE_UP, PopupRow(2), 0, 0);
        EXPECT_EQ(0u, CtlDropListGetSelection(m_drop)) << "a caption is never chosen";

        CtlSendMsg79(m_drop);
        Settle();
        Mouse(EVENT_MOUSE_DOWN, PopupRow(1), 0, 1);
        Mouse(EVENT_MOUSE_UP, PopupRow(1), 0, 0);
        EXPECT_EQ(1u, CtlDropListGetSelection(m_drop));
        EXPECT_FALSE(CtlDropListIsOpen(m_drop));
        // The first 7 has no 6 before it: that popup closed without a choice.
        EXPECT_EQ((std::vector<CtlTestNote>{{7, 0}, {6, 1}, {7, 0}}), Notes());
        FrameDestroy(m_drop);
    }
}

TEST_F(CtlDropListTest, SortingLeavesUndecodedItemsAloneAndKeepsTheChosenItemChosen) {
    const std::u16string absent = Coded(STR_ABSENT);
    const std::u16string list = List({Coded(STR_PLAIN), absent, Coded(STR_SHIELD), Coded(STR_PACKED)});
    MakeDrop(0, &list);
    // One item is to stay undecoded until Deliver; its text reads as empty in the meantime.
    ASSERT_TRUE(PumpReady(1));
    CtlSendMsg81Value(m_drop, 2); // Shield
    // The message carries the function's address as its value. From here on the list also sorts
    // again after later decodes, until the value 0 is sent.
    CtlSendMsg82Value(m_drop, (uintptr_t)ByText);
    EXPECT_EQ((std::vector<std::u16string>{u"Hello world!", u"Shield", u"Sword", u""}),
              (std::vector<std::u16string>{ItemText(0), ItemText(1), ItemText(2), ItemText(3)}))
        << "the decoded items in order; the undecoded one where the partition left it";
    EXPECT_EQ(1u, CtlDropListGetSelection(m_drop)) << "Shield stays selected";
    EXPECT_TRUE(Notes().empty());
    ASSERT_TRUE(Deliver());
    EXPECT_EQ((std::vector<std::u16string>{u"Faraway", u"Hello world!", u"Shield", u"Sword"}),
              (std::vector<std::u16string>{ItemText(0), ItemText(1), ItemText(2), ItemText(3)}))
        << "sorted again after the decode";
    EXPECT_EQ(2u, CtlDropListGetSelection(m_drop));

    // The user chooses Sword; a language change decodes everything again and the rule of
    // the new language orders the other way round.
    FrameSetFocus(m_drop);
    CtlSendMsg79(m_drop);
    Tap(KEY_DOWN);
    EXPECT_EQ(3u, CtlDropListGetSelection(m_drop));
    // Drops the 6 that the Down key gave, so the check after the language change sees only what
    // the new sorting reports.
    m_notes.clear();
    // Set before the language change, because the sorting after the decode already uses it. The
    // order becomes Sword, Shield, Hello world!, Faraway, which moves the chosen Sword from 3 to
    // 0.
    s_descending = true;
    FrameSetLanguage(0, 3);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(u"Sword", ItemText(0));
    EXPECT_EQ(0u, CtlDropListGetSelection(m_drop)) << "the chosen item stays chosen";
    EXPECT_EQ(0u, PopupSelection());
    EXPECT_TRUE(Notes().empty()) << "the choice did not change";
    for (uint32_t i = 0; i < 4; ++i) {
        char16_t row[32] = {};
        CtlListItem read = {};
        read.fieldMask = CtlListItem::FIELD_TEXT;
        read.index = i;
        read.text = row;
        read.textChars = 32;
        FrameSendMessage(Popup(), 76, &read, nullptr);
        EXPECT_EQ(ItemText(i), std::u16string(row)) << "the open popup shows the new order, row " << i;
    }

    // Without a function nothing is sorted or reported, and decodes keep the order.
    AssertCapture reports;
    CtlSendMsg82Value(m_drop, 0);
    // If the function were still in use, the decode would now sort upwards and put Faraway first.
    // Sword staying at 0 shows that it is not.
    s_descending = false;
    FrameSetLanguage(0, 3);
    ASSERT_TRUE(PumpIdle());
    EXPECT_TRUE(reports.Reports().empty());
    EXPECT_EQ(u"Sword", ItemText(0));
    EXPECT_EQ(u"Faraway", ItemText(3));
}

} // namespace

namespace {

TEST_F(CtlDropListTest, TheListExtentLimitsThePopupAndSingleLineRowsSayItToTheList) {
    const std::u16string list = List({Coded(STR_PLAIN), Coded(STR_SHIELD), Coded(STR_PACKED), Coded(STR_PLAIN)});
    MakeDrop(CTL_DROPLIST_STYLE_SINGLE_LINE, &list);
    CtlSendMsg79(m_drop);
    Settle();
    const float row = FrameGetFontHeight(Popup());
    EXPECT_NEAR(4 * row, FrameGetFrameRect(Popup()).top - FrameGetFrameRect(Popup()).bottom, 0.01);
    // Set while the popup is open and taken up by the next layout. The extra 0.5 shows that the
    // height is cut to whole rows: room for 2 rows and a bit gives exactly 2.
    CtlDropListSetListExtent(m_drop, 2 * row + 0.5f);
    Settle();
    EXPECT_NEAR(2 * row, FrameGetFrameRect(Popup()).top - FrameGetFrameRect(Popup()).bottom, 0.01)
        << "two rows fit the extent";
    CtlListItem read = {};
    read.fieldMask = CtlListItem::FIELD_FORMAT;
    read.index = 1;
    FrameSendMessage(Popup(), 76, &read, nullptr);
    EXPECT_EQ((uint32_t)CtlListItem::FORMAT_SINGLE_LINE, read.format);
}

} // namespace

namespace {

// Uses the values alone, since all items of this test share one text. Equal values give 0 both
// ways, which keeps the order strict.
int32_t ByValueDescending(const char16_t*, uint32_t a, const char16_t*, uint32_t b) {
    return a > b;
}

TEST_F(CtlDropListTest, ManyItemsSortInFullWhateverTheirFirstOrder) {
    const std::u16string coded = Coded(STR_PLAIN);
    for (const char* order : {"ascending", "shuffled", "descending"}) {
        SCOPED_TRACE(order);
        MakeDrop(0, nullptr);
        const uint32_t n = 500;
        for (uint32_t i = 0; i < n; ++i) {
            // 7919 shares no factor with 500, so the products modulo 500 give each value from 0 to
            // 499 exactly once: item 1 gets 419, item 2 gets 338.
            const uint32_t value = order[0] == 'a' ? i : order[0] == 'd' ? n - 1 - i : (i * 7919u) % n;
            CtlDropListAddItem(m_drop, coded.c_str(), value);
        }
        // Sorting leaves undecoded items alone, so all must be decoded before the one sort that
        // follows.
        ASSERT_TRUE(PumpIdle());
        AssertCapture reports;
        // "ascending" is the full reverse of the order asked for and "descending" is already in
        // it, the two extremes for a sort; index 0 must end with 499.
        CtlSendMsg82Value(m_drop, (uintptr_t)ByValueDescending);
        EXPECT_TRUE(reports.Reports().empty());
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(n - 1 - i, CtlDropListGetItemValue(m_drop, i)) << i;
        FrameDestroy(m_drop);
    }
}

// At file scope because the sort function goes out as a bare address and can carry no state of its
// own.
uint32_t s_comparisons = 0;

int32_t ByValueCounted(const char16_t*, uint32_t a, const char16_t*, uint32_t b) {
    ++s_comparisons;
    return a < b;
}

// Items added one by one to a sorted list each find their place among the decoded ones:
// the comparisons grow as n log n, where sorting the whole list after every decode took
// about n * n log n. The chosen item stays chosen while the others move around it.
TEST_F(CtlDropListTest, AddingToASortedListComparesEachNewItemWithALogarithmicShareOfTheOthers) {
    const std::u16string coded = Coded(STR_PLAIN);
    const uint32_t n = 512, log2n = 9;
    for (const char* order : {"ascending", "shuffled", "descending"}) {
        SCOPED_TRACE(order);
        MakeDrop(0, nullptr);
        // Set while the list is empty, so every item is put in its place as it is decoded and none
        // by one big sort.
        CtlSendMsg82Value(m_drop, (uintptr_t)ByValueCounted);
        s_comparisons = 0;
        uint32_t chosen = NO_VALUE;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t value = order[0] == 'a' ? i : order[0] == 'd' ? n - 1 - i : (i * 7919u) % n;
            CtlDropListAddItem(m_drop, coded.c_str(), value);
            // Item 128 is chosen once the first 129 are decoded; the other 383 then move around
            // it. In the descending round its value is 383: it stands at index 0 when chosen and
            // ends at index 383.
            if (i == n / 4) {
                ASSERT_TRUE(PumpIdle());
                CtlSendMsg81Value(m_drop, CtlDropListFindValue(m_drop, value));
                chosen = value;
            }
        }
        ASSERT_TRUE(PumpIdle());
        // The limit is 2 * 512 * 9 = 9216 comparisons. A full sort after every decode would need
        // about 512 times 512 * 9, some 2.4 million.
        EXPECT_LE(s_comparisons, 2 * n * log2n);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(i, CtlDropListGetItemValue(m_drop, i)) << i;
        uint32_t selected = NO_VALUE;
        EXPECT_TRUE(CtlDropListGetSelectedValue(m_drop, &selected));
        EXPECT_EQ(chosen, selected);
        EXPECT_TRUE(Notes().empty()) << "moving the chosen item is no choice of the user";
        FrameDestroy(m_drop);
    }
}

} // namespace

} // namespace CtlDropListTestLocal
