// The selectable text: the natural compare, clicks, hovering and release, the selection
// messages and their reports, the number column, the background, and its text.
//
// Rows sit in test class 2 (the parent, which records what it hears) through test class
// 3, a skin whose base is the row and which records the rectangles the row draws into.
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Engine/Controls/CtlTextSelectableRows.h"
#include "Tests/Support/TestSupport.h"

#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace CtlTextSelectableTestLocal {

namespace {

// Digit runs are first passed over as equal, and their values count only when the rest of the
// texts agree. So "item10a" sorts before "item9b" because 'a' comes before 'b', while "item2"
// sorts before "item10" because 2 is less than 10.
TEST(CtlTextSelectableCompare, NumbersCompareByValueWhereTheTextsAgree) {
    // Thirty nines do not fit in 32 bits, so the value saturates. An extra nine then changes
    // nothing and gives 0, but the saturated value must still be above 4294967294.
    const std::u16string thirty(30, u'9');
    struct Case {
        std::u16string a, b;
        int expected;
    };
    // The prefix picks the base: "0x1F" is 31 and equals "31", and "010" is 8 and so comes before
    // 9. Plain characters compare by code, which puts 'B' (66) before 'a' (97).
    const Case cases[] = {
        {u"item2", u"item10", -1},
        {u"item10a", u"item9b", -1}, // the letters after the numbers decide first
        {u"a", u"a", 0},
        {u"x0x1F", u"x31", 0},                    // hexadecimal
        {u"x010", u"x9", -1},                     // octal: 8
        {u"x0x", u"x0y", -1},                     // "0x" without a hex digit is the number 0
        {u"row 7", u"row 07", 0},                 // equal values
        {u"name3", u"name2", 1},                  // equal texts, numbers at the end decide
        {u"a" + thirty, u"a" + thirty + u"9", 0}, // both saturate
        {u"a" + thirty, u"a4294967294", 1},
        {u"abc", u"abcd", -1}, // a prefix comes first
        {u"B", u"a", -1},      // characters as unsigned values
        {u"\xFFFF", u"a", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, CtlTextSelectableCompare(c.a.c_str(), c.b.c_str()))
            << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end());
        // Swapping the arguments must flip the sign, because a sort needs a consistent order. The
        // exact values -1, 0 and 1 are expected, not just the sign.
        EXPECT_EQ(-c.expected, CtlTextSelectableCompare(c.b.c_str(), c.a.c_str()));
    }
}

// One drawing message, 80 for the text or 81 for the number, as the skin saw it before passing it
// on; left and right are elements 0 and 2 of the message's rectangle.
struct Drawn {
    uint32_t msgId;
    std::u16string text;
    float left, right;
};
// These are globals because the class handlers capture nothing. SetUp resets all four, so nothing
// carries over from one test to the next.
std::vector<uint32_t> s_heard;
std::vector<Drawn> s_drawn;
std::function<void(uint32_t, uint32_t)> s_onNotify;
std::set<uint32_t> s_skinAnswers; // messages the skin answers itself, without the row

class CtlTextSelectableTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        s_heard.clear();
        s_drawn.clear();
        s_onNotify = nullptr;
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // The id is tested first, since msg is a FrameMsgNotify only for FRAME_MSG_NOTIFY.
            // Notifications below FRAME_NOTIFY_EX are passed on without being recorded.
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
                // Recorded before the hook runs, so the id is kept even when the hook destroys the
                // row that sent it.
                s_heard.push_back(n->notifyId);
                if (s_onNotify)
                    s_onNotify(n->childId, n->notifyId);
            }
            return FrameDefProc(hdr, msg, result);
        };
        Class(3).base = CtlTextSelectableProc;
        s_skinAnswers.clear();
        Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            // Returning here keeps the message from the row, which is the skin's base, and also
            // keeps it out of s_drawn.
            if (s_skinAnswers.count(hdr->msgId))
                return 0;
            if (hdr->msgId == 80 || hdr->msgId == 81) {
                const FrameMsgText* t = (const FrameMsgText*)msg;
                s_drawn.push_back({hdr->msgId, t->text, t->rect[0], t->rect[2]});
            }
            return FrameDefProc(hdr, msg, result);
        };
        FrTestState::s_ignored.push_back(FRAME_MSG_CREATE);
        m_parent = Place<2>("parent", 0, 0, 100, 100, 800, 600);
    }
    // Rows are put at the same place in the parent, so a test that loops destroys its row before
    // making the next; otherwise they would overlap under the pointer.
    uint32_t Row(uint32_t styles, const char16_t* plain = u"row") {
        const uint32_t row = Place<3>("row", m_parent, styles, 10, 10, 300, 30);
        FrameSendMessage(row, 79, (void*)plain, nullptr);
        return row;
    }
    void Move(uint32_t frameId) {
        const FrameRect r = FrameGetFrameRect(frameId);
        // Mouse events carry positions as fractions of the screen, hence the division of the
        // rectangle's centre by m_dims.
        const EventMouse move = {0, 0, (r.left + r.right) / 2 / m_dims.x, (r.bottom + r.top) / 2 / m_dims.y, 0, 0};
        Dispatch(EVENT_MOUSE_MOVE, &move, sizeof(move));
    }
    // The solid colour of the row's background in layer 0 after a render's content pass,
    // read from the block of its texture; 0 when no background is drawn.
    static uint32_t Background(uint32_t row) {
        // Layout must come before the content pass that draws the row. These passes also send the
        // drawing messages, so calling this function fills s_drawn as a side effect.
        FrameLayoutPass();
        FrameContentAdvance(0.1f);
        const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(row), 0);
        if (!models || models->empty())
            return 0;
        const CIGrMaterial* material = IGrModelDeref(models->front())->m_submodel[0].material;
        auto* data = (CIGrTexture2dData*)material->m_texSet->m_texture[0]->m_data;
        void* bits = nullptr;
        unsigned format = 0;
        ImgDims dims = {};
        data->GetLevel(0, &bits, &format, &dims);
        // The texture holds compressed blocks, not plain pixels, so each candidate colour is built
        // into a solid block and compared with the first block of level 0. A DXT1 block has 8
        // bytes, the other formats here 16.
        for (uint32_t colour : {0xFF969696u, 0xFF808080u, 0xFF404040u}) {
            uint8_t block[16];
            unsigned blockFormat = 0;
            GrBuildSolidDxtBlock(colour, &blockFormat, block);
            if (bits && blockFormat == format && !memcmp(bits, block, blockFormat == GR_FORMAT_DXT1 ? 8 : 16))
                return colour;
        }
        return 1; // something else
    }
    uint32_t m_parent = 0;
};

// From a row, 7 asks the parent to select it and 8 reports its activation. A row that is already
// selected has nothing to ask for, so its click gives 8 alone.
TEST_F(CtlTextSelectableTest, AClickAsksForTheSelectionThenActivates) {
    struct Case {
        uint32_t styles;
        bool selected;
        std::vector<uint32_t> heard;
    };
    const Case cases[] = {
        {0, false, {7, 8}}, {0, true, {8}}, {CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE, false, {7, 8}}, // 8 on the release
    };
    for (const Case& c : cases) {
        const uint32_t row = Row(c.styles);
        if (c.selected)
            CtlSendMsg71Value(row, 0);
        // Cleared after the row is set up, so only what the click causes is compared.
        s_heard.clear();
        Click(row);
        EXPECT_EQ(c.heard, s_heard) << c.styles << " " << c.selected;
        FrameDestroy(row);
    }
    // Released outside, a row that activates on release does nothing more.
    const uint32_t row = Row(CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE);
    s_heard.clear();
    const FrameRect r = FrameGetFrameRect(row);
    // Five units in from the left and bottom edges. Heights grow upwards, so adding to bottom
    // moves into the row.
    const EventMouse down = {0, 0, (r.left + 5) / m_dims.x, (r.bottom + 5) / m_dims.y, 1, 0};
    Dispatch(EVENT_MOUSE_DOWN, &down, sizeof(down));
    const EventMouse up = {0, 0, 0.99f, 0.99f, 0, 0};
    Dispatch(EVENT_MOUSE_UP, &up, sizeof(up));
    // The request went out on the press. The 8 waits for a release over the row, which never came,
    // so 7 stands alone.
    EXPECT_EQ((std::vector<uint32_t>{7}), s_heard);
}

TEST_F(CtlTextSelectableTest, AMoveAsksForTheSelectionUnderTheHoverStyle) {
    const uint32_t row = Row(CTL_TEXTSEL_STYLE_SELECT_ON_HOVER);
    Move(row);
    EXPECT_EQ((std::vector<uint32_t>{7}), s_heard);
}

// The row is destroyed while it is still inside its own notification 7. The press has to stop
// there: an 8 afterwards would come from a frame that no longer exists.
TEST_F(CtlTextSelectableTest, AParentThatDestroysTheRowOnTheRequestEndsThePress) {
    const uint32_t row = Row(0);
    s_onNotify = [](uint32_t child, uint32_t id) {
        if (id == 7)
            FrameDestroy(child);
    };
    Click(row);
    EXPECT_EQ((std::vector<uint32_t>{7}), s_heard);
    EXPECT_FALSE(FrameIsValid(row));
}

TEST_F(CtlTextSelectableTest, SelectingAnUnselectableOrSelectedRowIsReportedAndDoneAllTheSame) {
    const uint32_t row = Row(0);
    // Message 77 with 0 makes the row unselectable.
    CtlSendMsg77Value(row, 0);
    {
        // The inner block ends the first capture before the second is made, so each check looks at
        // its own selection.
        AssertCapture reports;
        CtlSendMsg71Value(row, 0);
        EXPECT_TRUE(reports.Saw("m_selectable"));
        // Message 74 answers whether the row is selected. It gives 1 although the selection was
        // reported, so the report does not block the change.
        EXPECT_EQ(1u, CtlQueryMsg74(row));
    }
    AssertCapture reports;
    // The row is selected from the step above, so this repeats the selection. It is also still
    // unselectable; the check looks only for the report about the repeat.
    CtlSendMsg71Value(row, 0);
    EXPECT_TRUE(reports.Saw("!m_selected"));
    EXPECT_EQ(1u, CtlQueryMsg74(row));
}

TEST_F(CtlTextSelectableTest, LosingTheRightToBeSelectedTellsTheParent) {
    // The first round disables the frame, the second withdraws selectability through message 77.
    // Either must give the parent a single notification 6.
    for (int way = 0; way < 2; ++way) {
        const uint32_t row = Row(0);
        CtlSendMsg71Value(row, 0);
        s_heard.clear();
        if (way)
            CtlSendMsg77Value(row, 0);
        else
            FrameEnable(row, 0);
        EXPECT_EQ((std::vector<uint32_t>{6}), s_heard) << way;
        FrameDestroy(row);
    }
}

TEST_F(CtlTextSelectableTest, TheSameCodedTextIsNotDecodedAgain) {
    const uint32_t row = Row(0);
    CtlSendMsg78Value(row, (uintptr_t)Coded(1));
    ASSERT_TRUE(PumpIdle());
    TArray<char16_t> before;
    CtlTextSelectableGetText(row, &before);
    CtlSendMsg78Value(row, (uintptr_t)Coded(1));
    // Checked before any pump: a second decode would still be pending here, so a count of 0 shows
    // that none was started.
    EXPECT_EQ(0u, FrameTextDecodePendingCount());
    TArray<char16_t> after;
    CtlTextSelectableGetText(row, &after);
    EXPECT_EQ(std::u16string(before.Data()), std::u16string(after.Data()));
    // Without this, two empty texts would pass the comparison above.
    EXPECT_NE(u"", std::u16string(after.Data()));
}

TEST_F(CtlTextSelectableTest, TheNumberColumnComesBeforeTheText) {
    const uint32_t row = Row(0, u"name");
    // Number 3 in a column 20 units wide: message 81 draws "3" from 0 to 20, and message 80 starts
    // the name at 20.
    CtlTextSelectableSetNumber(row, 3, 20);
    FrameLayoutPass();
    FrameContentAdvance(0.1f);
    ASSERT_EQ(2u, s_drawn.size());
    EXPECT_EQ(81u, s_drawn[0].msgId);
    EXPECT_EQ(u"3", s_drawn[0].text);
    EXPECT_EQ(0, s_drawn[0].left);
    EXPECT_EQ(20, s_drawn[0].right);
    EXPECT_EQ(80u, s_drawn[1].msgId);
    EXPECT_EQ(u"name", s_drawn[1].text);
    EXPECT_EQ(20, s_drawn[1].left);
    CtlTextSelectableNumber number = {};
    // Message 72 hands the number back through the result argument.
    FrameSendMessage(row, 72, nullptr, &number);
    EXPECT_EQ(3, number.number);
}

TEST_F(CtlTextSelectableTest, TheBackgroundShowsSelectionAndHover) {
    struct Case {
        bool selected, hovered, selectable, enabled;
        uint32_t colour;
    };
    // Selection and hover each have a grey, and both together give the lightest one. A row with
    // neither draws no background, which Background gives as 0.
    const Case cases[] = {
        {true, true, true, true, 0xFF969696},   {true, false, true, true, 0xFF808080},
        {false, true, true, true, 0xFF404040},  {false, false, true, true, 0},
        {false, true, false, true, 0},          // an unselectable row shows no hover
        {true, false, true, false, 0xFF808080}, // disabling greys the text, not the background
    };
    for (const Case& c : cases) {
        const uint32_t row = Row(0);
        if (c.selected)
            CtlSendMsg71Value(row, 0);
        if (!c.selectable)
            CtlSendMsg77Value(row, 0);
        // Disabling a selected row sends notification 6, but this parent only records it. The row
        // therefore stays selected and keeps 0xFF808080.
        if (!c.enabled)
            FrameEnable(row, 0);
        // The pointer is placed explicitly in both cases, as it stays where the previous case left
        // it. The parent's centre is 400 units across and the row ends at 310, so moving there
        // leaves the row.
        if (c.hovered)
            Move(row);
        else
            Move(m_parent);
        // An unselectable row still gets the mouse focus, so its missing hover colour is the row's
        // own choice and not a pointer that missed it.
        ASSERT_EQ(c.hovered, FrameHasMouseFocus(row));
        EXPECT_EQ(c.colour, Background(row)) << c.selected << c.hovered << c.selectable << c.enabled;
        FrameDestroy(row);
    }
}

TEST_F(CtlTextSelectableTest, ASkinAnswersTheDrawingMessagesFirst) {
    struct Case {
        std::set<uint32_t> answered;
        bool background, number, text;
    };
    // Message 82 draws the background, 81 the number and 80 the text. Answering one must suppress
    // that part and leave the others.
    const Case cases[] = {
        {{}, true, true, true},
        {{82}, false, true, true},
        {{81}, true, false, true},
        {{80, 81}, true, false, false},
    };
    for (const Case& c : cases) {
        const uint32_t row = Row(0, u"name");
        CtlTextSelectableSetNumber(row, 3, 20);
        // Selected because a row that is neither selected nor hovered has no background, which
        // would hide the effect of answering 82.
        CtlSendMsg71Value(row, 0);
        s_skinAnswers = c.answered;
        s_drawn.clear();
        // This call runs the passes that fill s_drawn, so it has to come before the loop that
        // reads it.
        EXPECT_EQ(c.background, Background(row) != 0);
        bool number = false, text = false;
        for (const Drawn& d : s_drawn)
            (d.msgId == 81 ? number : text) = true;
        EXPECT_EQ(c.number, number);
        EXPECT_EQ(c.text, text);
        const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(row), 6);
        EXPECT_EQ(c.number || c.text, models && !models->empty()) << "nothing drawn in the text layer";
        // Cleared here so that the next row is created and set up with its messages reaching it.
        s_skinAnswers.clear();
        FrameDestroy(row);
    }
}

// ---- rows in a selectable list ------------------------------------------------------------------

TEST_F(CtlTextSelectableTest, RowsSortNaturallyAndAClickMovesTheListsSelection) {
    const uint32_t list = CtlTestSortedRowList(m_parent, FrameVec2{10, 10}, FrameVec2{300, 400});
    std::vector<std::u16string> order;
    for (uint32_t i = FrameGetRelative(list, FRAME_REL_FIRST, 0); i; i = FrameGetRelative(0, FRAME_REL_NEXT, i)) {
        TArray<char16_t> text;
        CtlTextSelectableGetText(i, &text);
        order.push_back(text.Data());
    }
    // "Item1" leads because 'I' (73) comes before 'i' (105). The other three have equal letters
    // and follow their numbers 2, 9 and 10, although item10 was added second.
    EXPECT_EQ((std::vector<std::u16string>{u"Item1", u"item2", u"item9", u"item10"}), order);

    // Selects code 0, Item1, so that the click has a selection to take away. The notifications of
    // this step are cleared before the click.
    CtlSendMsg88Value(list, 0);
    FrameLayoutPass();
    s_heard.clear();
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        // Packs the id and its data into one number: 803 is notification 8 with item code 3. For 6
        // the data is a pointer to the wrapped item notification, so the inner id is taken
        // instead, and 608 is the row's own 8.
        if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX)
            s_heard.push_back(n->notifyId * 100 + (n->notifyId == 6 ? ((CtlFrameListItemNotify*)n->notifyData)->notifyId
                                                                    : (uint32_t)(uintptr_t)n->notifyData));
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t item9 = CtlFrameListGetItemFrameId(list, 3);
    Move(item9);
    // From the list, 7 and 8 mean deselected and selected, unlike the same ids from a single row.
    // The row's request is used up by the list, and only its activation is passed on.
    Click(item9);
    // Deselected Item1, selected item9, then the row's activation wrapped.
    EXPECT_EQ((std::vector<uint32_t>{700, 803, 608}), s_heard);
    EXPECT_EQ(1u, CtlQueryMsg74(item9));

    s_heard.clear();
    // Hiding the selected item9 moves the selection along the sorted order, not the order of
    // adding: code 3 is deselected (703) and code 1, item10, is selected (801).
    CtlFrameListShowItem(list, 3, 0);
    // Starts at -1, which is no row's code, so a query that wrote nothing could not pass for a
    // selection.
    int32_t code = -1;
    EXPECT_TRUE(CtlFrameListGetSelection(list, &code));
    EXPECT_EQ(1, code) << "item10, the next shown row";
    EXPECT_EQ((std::vector<uint32_t>{703, 801}), s_heard);
}

} // namespace

} // namespace CtlTextSelectableTestLocal
