// The game's edit boxes and text skins on live frames: the edit-box hook on both edit
// boxes, the auto-complete edit's popup record and its candidate list turned over when it
// opens below the edit, the selectable row's colours and border, the heading and title
// borders, the expand toggle, and the labelled edit box's placement and forwarding.
#include "Game/Ui/Controls/UiCtlBtnExpand.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Controls/UiCtlEditBox.h"
#include "Game/Ui/Controls/UiCtlText.h"

#include "Tests/Engine/Controls/CtlEditFixture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UiCtlEditTestLocal {

// Offsets are relative to the parent edit, with y growing upwards, so a negative y puts the list's
// lower edge beneath the edit's. The pair y = 0 and y = -1, both 40 high against a parent 40 high,
// pins the boundary: level counts as above, one unit lower as below. The -30 case overlaps the
// edit and still counts as below.
TEST(UiCtlEditRules, CandidateListSideAndBorder) {
    struct Case {
        float y, height, parentHeight;
        bool below;
    };
    for (const Case& c : {Case{-100, 100, 40, true}, Case{40, 100, 40, false}, Case{-30, 40, 40, true},
                          Case{0, 40, 40, false}, Case{-1, 40, 40, true}})
        EXPECT_EQ(c.below,
                  UiCtlCandidateListBelow(FrameVec2{0, c.y}, FrameVec2{100, c.height}, FrameVec2{300, c.parentHeight}))
            << c.y << " " << c.height;
    EXPECT_EQ("{4, 4, 4, 2}", FrameRectText(UiCtlCandidateListBorder(false)));
    EXPECT_EQ("{4, 2, 4, 4}", FrameRectText(UiCtlCandidateListBorder(true))) << "bottom and top exchanged";
}

// These rules are plain functions, so no frame is needed. The heading's border is half the font
// height above and below, and only with the pad style: 20 gives 10, while style 0 gives none.
TEST(UiCtlEditRules, RowColoursHeadingBorderAndExpandImages) {
    EXPECT_EQ(0xFFF0F0F0u, UiCtlTextSelectableColor(false, false));
    EXPECT_EQ(0xFFFFEAB8u, UiCtlTextSelectableColor(false, true));
    EXPECT_EQ(0xFFA0A0A0u, UiCtlTextSelectableColor(true, true)) << "disabled before selected";
    EXPECT_EQ("{0, 0, 0, 0}", FrameRectText(UiCtlHeaderTextBorder(0, 20)));
    EXPECT_EQ("{0, 10, 0, 10}", FrameRectText(UiCtlHeaderTextBorder(UI_HEADER_TEXT_STYLE_PAD, 20)));
    // The first flag is worth 2 and the second 1, so the four calls cover the images 0 to 3
    // without a gap.
    EXPECT_EQ(0u, UiCtlBtnExpandImage(false, false));
    EXPECT_EQ(1u, UiCtlBtnExpandImage(false, true));
    EXPECT_EQ(2u, UiCtlBtnExpandImage(true, false));
    EXPECT_EQ(3u, UiCtlBtnExpandImage(true, true));
}

// Popup() and Open() work on whichever edit m_edit holds, so MakeAutoComplete() has to run first.
// A second call overwrites m_edit without destroying the earlier edit; the test does that itself.
class UiCtlEditTest : public CtlEditTest {
protected:
    uint32_t MakeAutoComplete(float y) {
        m_edit = FrameCreate(m_dialog, CTL_STYLE_TABSTOP, 5, UiCtlEditAutoCompleteProc, nullptr, nullptr);
        FrameMove(m_edit, FrameVec2{100, y}, FrameVec2{300, 40});
        FrameLayoutPass();
        // Each candidate ends in a null and the literal's own terminator closes the last one. The
        // count is in char16_t units, not bytes: 6 + 7 + 5 = 18. A candidate starting with a digit
        // 0 to 7 would be swallowed by the \0 escape before it, so the literal would have to be
        // split there.
        static const char16_t s_candidates[] = u"Alpha\0Alpine\0Beta";
        CtlEditAutoCompleteCandidates record = {s_candidates, 0, (uint32_t)(sizeof(s_candidates) / 2)};
        FrameSendMessage(m_edit, 82, &record, nullptr);
        return m_edit;
    }
    uint32_t Popup() const { return FrameGetChild(m_edit, CHILD_CANDIDATE_LIST); }
    // Focus and the first letter open the popup; its rows are plain texts, laid out at once.
    void Open() {
        FrameSetFocus(m_edit);
        // "A" begins both Alpha and Alpine, so the list has rows to show.
        Type(u"A");
        FrameLayoutPass();
    }
};

TEST_F(UiCtlEditTest, BothEditBoxesCarryTheHookAndStillEdit) {
    for (FrameProc proc : {UiCtlEditProc, UiCtlEditAutoCompleteProc}) {
        const uint32_t edit = FrameCreate(m_dialog, 0, 7, proc, nullptr, nullptr);
        EXPECT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
        CtlEditSetText(edit, u"Kestrel");
        EXPECT_EQ(u"Kestrel", Text(edit)) << "the hook passes the edit's messages on";
        // Both rounds use child id 7 under the same dialog, so the first edit goes before the
        // second is made.
        FrameDestroy(edit);
    }
}

TEST_F(UiCtlEditTest, AutoCompleteNamesTheGameRowsAndListAndFlipsBelowTheEdit) {
    MakeAutoComplete(800);
    CtlEditAutoCompleteList record = {};
    // The record starts zeroed, so an unanswered message would leave null procedures and fail the
    // checks below.
    FrameSendMessage(m_edit, 83, nullptr, &record);
    EXPECT_EQ(UiCtlTextSelectableProc, record.itemProc);
    EXPECT_EQ(UiCtlCandidateListProc, record.listProc);
    EXPECT_EQ((std::vector<float>{1, -1, 0, 0, 100}),
              (std::vector<float>{record.leftInset, record.rightExtension, record.gapAbove, record.gapBelow,
                                  record.maxHeight}));

    Open();
    uint32_t popup = Popup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(FrameHasClass(popup, UiCtlCandidateListProc));
    // With y growing upwards, the popup's top may stand at most one unit over the edit's bottom:
    // enough for touching edges, too little for a real overlap.
    EXPECT_LT(FrameGetFrameRect(popup).top, FrameGetFrameRect(m_edit).bottom + 1) << "opened below the edit";
    EXPECT_EQ("{4, 2, 4, 4}", FrameRectText(FrameGetBorder(popup))) << "turned over below";
    // The rows belong to a frame list inside the popup, not to the popup itself, so the inner
    // list's id is queried first and then its item 0.
    const uint32_t row = CtlFrameListGetItemFrameId(CtlQueryMsg7FFFFFFC(popup), 0);
    ASSERT_TRUE(row);
    EXPECT_TRUE(FrameHasClass(row, UiCtlTextSelectableProc));
    EXPECT_EQ("{1, 0, 1, 2}", FrameRectText(FrameGetBorder(row)));
    // The next edit reuses child id 5. The popup is a child of this edit, so its id is stale from
    // here on and is looked up again after the second Open().
    FrameDestroy(m_edit);

    MakeAutoComplete(10); // no room below: the popup opens above
    Open();
    popup = Popup();
    ASSERT_TRUE(popup);
    EXPECT_GT(FrameGetFrameRect(popup).bottom, FrameGetFrameRect(m_edit).top - 1);
    EXPECT_EQ("{4, 4, 4, 2}", FrameRectText(FrameGetBorder(popup))) << "upright above";
}

TEST_F(UiCtlEditTest, HeadingTitleAndExpandToggle) {
    const uint32_t heading = FrameCreate(m_dialog, UI_HEADER_TEXT_STYLE_PAD, 1, UiCtlHeaderTextProc, nullptr, nullptr);
    EXPECT_EQ(8, FrameGetTextStyle(heading));
    const float half = FrameGetFontHeight(heading) / 2;
    // A zero height would make the padded border equal to an unpadded one, and the next check
    // would prove nothing.
    EXPECT_GT(half, 0);
    EXPECT_EQ(FrameRectText(FrameRect{0, half, 0, half}), FrameRectText(FrameGetBorder(heading)));

    const uint32_t title = FrameCreate(m_dialog, 0, 2, UiCtlTitleTextProc, (void*)Coded(1), nullptr);
    EXPECT_EQ("{12, 8, 12, 8}", FrameRectText(FrameGetBorder(title)));
    EXPECT_EQ(8, FrameGetTextStyle(title));
    EXPECT_EQ(0xFFFFFFFFu, CtlQueryMsg71(title));

    const uint32_t expand = FrameCreate(m_dialog, 0, 3, UiCtlBtnExpandProc, nullptr, nullptr);
    // Comparing with the whole mask demands every style in it; a plain truth test would pass with
    // one.
    EXPECT_EQ(UI_BTN_EXPAND_STYLES, FrameTestStyles(expand, UI_BTN_EXPAND_STYLES));
    EXPECT_EQ("{0, 0, 0, 0}", FrameRectText(FrameGetBorder(expand)));
    FrameMove(expand, FrameVec2{500, 500}, FrameVec2{16, 16});
    FrameLayoutPass();
    EXPECT_EQ(0u, CtlQueryMsg72(expand));
    CtlSendMsg70(expand); // a check box: a click opens it
    EXPECT_EQ(1u, CtlQueryMsg72(expand));
}

using UiCtlEditDeathTest = UiCtlEditTest;

TEST_F(UiCtlEditDeathTest, ExpandClassStartWithItsImagesMade) {
    FrameCreate(m_dialog, 0, 3, UiCtlBtnExpandProc, nullptr, nullptr); // the class started with this frame
    // Sends the class registration by hand a second time. The image list from the first start
    // still exists, so the assertion named below must fire.
    const FrameMsgHdr start = {0, FRAME_MSG_CLASS_REGISTER, nullptr, 0, 0, 0};
    EXPECT_ASSERT_DEATH(UiCtlBtnExpandProc(&start, nullptr, nullptr), "!s_imageList");
}

class UiCtlLabelEditTest : public UiCtlEditTest {
protected:
    void SetUp() override {
        UiCtlEditTest::SetUp();
        // A fatal assertion in the base SetUp() only returns from that function, so it has to be
        // checked here before frames are built on a broken fixture.
        if (HasFatalFailure())
            return;
        // The listener is in place before the parent is created. It records the id of each
        // notification and still passes the message on to the default handling.
        Class(2).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_NOTIFY)
                m_heard.push_back(((const FrameMsgNotify*)msg)->notifyId);
            return FrameDefProc(hdr, msg, result);
        };
        m_parent = Place<2>("parent", m_dialog, 0, 0, 0, 1000, 1000);
        UiCtlLabelEditCreate create = {CTL_STYLE_TABSTOP, Coded(1)};
        m_labelEdit = FrameCreate(m_parent, 0, 4, UiCtlLabelEditProc, &create, nullptr);
        // Lets pending work finish, so the coded label text can be measured by the tests.
        ASSERT_TRUE(PumpIdle());
    }
    uint32_t EditChild() const { return FrameGetChild(m_labelEdit, UI_LABEL_EDIT_CHILD_EDIT); }
    uint32_t LabelChild() const { return FrameGetChild(m_labelEdit, UI_LABEL_EDIT_CHILD_LABEL); }

    uint32_t m_parent = 0, m_labelEdit = 0;
    std::vector<uint32_t> m_heard;
};

TEST_F(UiCtlLabelEditTest, LabelStandsCentredAgainstTheEditBox) {
    const uint32_t edit = EditChild(), label = LabelChild();
    ASSERT_TRUE(edit && label);
    EXPECT_TRUE(FrameHasClass(edit, UiCtlEditProc));
    EXPECT_TRUE(FrameTestStyles(edit, CTL_STYLE_TABSTOP));
    const FrameVec2 room = {400, 200};
    // Both children are measured alone first; the placement checks below are derived from these
    // sizes, not from fixed numbers.
    const float editHeight = FrameCalcFitDims(edit, room).y;
    const FrameVec2 labelSize = FrameCalcFitDims(label, room);
    ASSERT_GT(labelSize.x, 0);

    FrameVec2 answered = {0, 0};
    FrameSendMessage(m_labelEdit, 82, (void*)&room, &answered);
    EXPECT_EQ(labelSize.x, answered.x);
    const FrameVec2 fit = FrameCalcFitDims(m_labelEdit, room);
    EXPECT_EQ(400, fit.x) << "the whole width offered";
    EXPECT_EQ(std::max(editHeight, labelSize.y), fit.y);

    FrameMove(m_labelEdit, FrameVec2{100, 300}, FrameVec2{400, 60});
    FrameLayoutPass();
    const FrameRect frame = FrameGetFrameRect(m_labelEdit), e = FrameGetFrameRect(edit), l = FrameGetFrameRect(label);
    EXPECT_EQ(frame.left, l.left);
    EXPECT_FLOAT_EQ(labelSize.x, l.right - l.left);
    // The label drops by half the height difference: an edit of 30 and a label of 20 would give 5.
    // A taller label stays at the top, and then the middles compared next would no longer meet.
    EXPECT_FLOAT_EQ(frame.top - std::max(0.0f, (editHeight - labelSize.y) / 2), l.top);
    EXPECT_FLOAT_EQ((e.top + e.bottom) / 2, (l.top + l.bottom) / 2) << "the label's middle on the edit's";
    EXPECT_FLOAT_EQ(l.right + FrameGetFontHeight(m_labelEdit) / 2, e.left);
    EXPECT_EQ(frame.right, e.right);
    EXPECT_EQ(frame.top, e.top);
    // The frame is 60 high, yet the edit keeps its own fitted height at the top and is not
    // stretched.
    EXPECT_FLOAT_EQ(editHeight, e.top - e.bottom);
}

TEST_F(UiCtlLabelEditTest, EditMessagesAndNotificationsPassThrough) {
    const uint32_t edit = EditChild();
    ASSERT_TRUE(edit);
    CtlEditSetText(m_labelEdit, u"Osprey"); // 78, through the frame
    EXPECT_EQ(u"Osprey", Text(edit));
    EXPECT_EQ(6u, CtlEditGetTextLength(m_labelEdit)) << "72 answered by the edit";
    CtlSendMsg75Value(m_labelEdit, 1); // read-only
    EXPECT_EQ(1u, CtlEditIsReadOnly(edit));
    FrameEnable(m_labelEdit, 0);
    EXPECT_FALSE(FrameIsEnabled(edit));

    CtlSendMsgValue(m_labelEdit, 83, 0xFF102030); // the label's colour
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(LabelChild(), &coded);
    EXPECT_TRUE(coded.Count() > 1) << "the label keeps its text";

    // Drops whatever the messages above may have caused, so only the notifications sent below are
    // compared.
    m_heard.clear();
    for (uint32_t id : {6u, 9u, 11u, 12u})
        FrameNotifyParent(edit, id, nullptr, nullptr);
    // Id 7 lies within the forwarded range, so its absence shows that the sender counts too; 12
    // from the edit tests the upper limit.
    FrameNotifyParent(LabelChild(), 7, nullptr, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{6, 9, 11}), m_heard) << "6 to 11 from the edit only";
}

} // namespace UiCtlEditTestLocal
