// The concise skill-text offer: either answer stores flag pref 50 and clears the offer
// (flag pref 37) so the Game frame does not create it again; the examples name skill
// 345 with its two descriptions; the layout from the top edge; the size query of a
// narrow frame stays at least 400 wide.
#include "Tests/Game/Ui/Login/AccountForms.h"

#include "Game/Const/ConstSkill.h"
#include "Game/Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Game/GmApi.h"

namespace ConciseOfferTestLocal {

constexpr int32_t kOfferCode = 7; // the Game frame's child code of the dialog

// The dialog is created directly under the scene with the code the Game frame would give it, so
// the parent's notices can be looked up by kOfferCode. Child() reads m_screen, so a test has to
// call OpenOffer() first.
class ConciseOfferTest : public AccountTest {
protected:
    uint32_t OpenOffer() {
        m_screen = FrameCreate(m_scene, 0, kOfferCode, ActDlgConciseSkillTextOfferProc, nullptr, nullptr);
        return m_screen;
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_screen, code); }
    // Returns a copy of the coded text a child holds. An empty array gives an empty string,
    // because its Data() may not point at a terminator to stop the copy.
    static std::u16string Coded(uint32_t text) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(text, &coded);
        return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
    }
};

TEST_F(ConciseOfferTest, EitherAnswerStoresTheChoiceAndClearsTheOffer) {
    struct Case {
        int32_t button;
        uint32_t concise;
        uint32_t notification;
    };
    // Each row is the button, the value flag pref 50 must end with, and the notification the
    // parent must get: 6 for concise, 7 for full.
    const Case cases[] = {{ACT_CONCISE_CHILD_BTN_CONCISE, 1, 6}, {ACT_CONCISE_CHILD_BTN_FULL, 0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Both rounds use the same child code, so without this the second round would count two
        // notices and fail the size check.
        s_acNotices.clear();
        PrefSetFlag(PREF_FLAG_CONCISE_SKILL_TEXT_OFFER, 1);
        // Starts from the opposite of the expected value (0 for the concise button, 1 for the full
        // one), so the later check passes only if the click really wrote the flag.
        PrefSetFlag(PREF_FLAG_CONCISE_SKILL_TEXT, 1 - c.concise);
        const uint32_t dialog = OpenOffer();
        CtlSendMsg70(Child(c.button));
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_CONCISE_SKILL_TEXT), c.concise);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_CONCISE_SKILL_TEXT_OFFER), 0u) << "not offered again";
        const std::vector<AcNotice> notices = NoticesOf(kOfferCode);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].id, c.notification);
        EXPECT_FALSE(FrameIsValid(dialog)) << "the dialog ends itself";
    }
}

// Here the parent destroys the dialog while the dialog is still inside its own notification. The
// click must still return normally, with the offer flag cleared, although the frame is already
// gone.
TEST_F(ConciseOfferTest, TheDialogEndsOnceWhenTheGameFrameDestroysItFirst) {
    // The Game frame may destroy its child while it is told.
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        // The message id is tested before n is read, since msg is a FrameMsgNotify only for that
        // message. Notifications below FRAME_NOTIFY_EX leave the dialog alone.
        if (hdr->msgId == FRAME_MSG_NOTIFY && n && n->childCode == kOfferCode && n->notifyId >= FRAME_NOTIFY_EX)
            FrameDestroy(((FrameMsgNotify*)msg)->childId);
        return FrameDefProc(hdr, msg, result);
    };
    PrefSetFlag(PREF_FLAG_CONCISE_SKILL_TEXT_OFFER, 1);
    const uint32_t dialog = OpenOffer();
    CtlSendMsg70(Child(ACT_CONCISE_CHILD_BTN_FULL));
    EXPECT_FALSE(FrameIsValid(dialog));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_CONCISE_SKILL_TEXT_OFFER), 0u);
}

TEST_F(ConciseOfferTest, TheExamplesShowSkill345BothWays) {
    OpenOffer();
    EXPECT_TRUE(FrameHasClass(m_screen, UiCtlDlgProc)) << "the dialog decoration after create";
    EXPECT_EQ(FrameTestStyles(m_screen, 0x30), 0x30u) << "the class's styles";
    const ConstSkillData* skill = ConstSkillGet(ACT_CONCISE_EXAMPLE_SKILL);
    ASSERT_NE(skill, nullptr);
    const std::u16string name(TextMakeCoded(skill->text[0]));
    const std::u16string concise(GmApiSkillGetDescription(ACT_CONCISE_EXAMPLE_SKILL, 1));
    const std::u16string full(GmApiSkillGetDescription(ACT_CONCISE_EXAMPLE_SKILL, 0));
    // If both descriptions were equal, a dialog that swapped them would go unnoticed.
    ASSERT_NE(concise, full);
    const std::u16string shownConcise = Coded(Child(ACT_CONCISE_CHILD_CONCISE_EXAMPLE));
    const std::u16string shownFull = Coded(Child(ACT_CONCISE_CHILD_FULL_EXAMPLE));
    // Text 81868 wraps the concise example and 81869 the full one; both take the skill's name as
    // the first segment and the description as the second.
    const std::u16string expectConcise(TextMakeCodedParams(
        81868, {TextParamCoded(PARAM_SEG1, name.c_str()), TextParamCoded(PARAM_SEG2, concise.c_str())}));
    const std::u16string expectFull(TextMakeCodedParams(
        81869, {TextParamCoded(PARAM_SEG1, name.c_str()), TextParamCoded(PARAM_SEG2, full.c_str())}));
    EXPECT_EQ(shownConcise, expectConcise);
    EXPECT_EQ(shownFull, expectFull);
}

TEST_F(ConciseOfferTest, ANarrowFrameStillSizesTheTextsAtLeast400Wide) {
    OpenOffer();
    // Texts of several words each (the test strings have none of the offer's own).
    for (int32_t code : {ACT_CONCISE_CHILD_QUESTION, ACT_CONCISE_CHILD_FULL_EXAMPLE, ACT_CONCISE_CHILD_CONCISE_EXAMPLE})
        CtlTextMlSetCodedText(Child(code), TextMakeCodedParams(STR_FOUND, {TextParamText(
                                               PARAM_STR1, u"a skill that deals damage to foes nearby")}));
    FrameMove(m_screen, FrameVec2{0, 0}, FrameVec2{60, 900});
    FrameLayoutPass();
    PumpIdle();
    Step();
    // Only 60 is offered as width, so the answer has to exceed the offer to reach the minimum.
    const FrameVec2 answer = FrameCalcFitDims(m_screen, FrameVec2{60, 900});
    EXPECT_GE(answer.x, ACT_CONCISE_MIN_WIDTH);
    // The five heights fitted to that width and six font heights of gaps (and the
    // decoration's border, if any).
    const float h = FrameGetFontHeight(m_screen);
    float heights = 0;
    for (int32_t code = 0; code < 5; ++code)
        heights += FrameCalcFitDims(Child(code), FrameVec2{answer.x, 4096}).y;
    // Six is the sum of the gaps 2, 1, 2 and 1 that the layout test checks. This is a lower bound
    // because a border may add to it.
    EXPECT_GE(answer.y, heights + 6 * h);
    float narrow = 0;
    for (int32_t code = 2; code < 5; ++code)
        narrow += FrameCalcFitDims(Child(code), FrameVec2{60, 4096}).y;
    // The bound is the height of the same five children wrapped at 60, codes 2 to 4 from the loop
    // plus 0 and 1. Narrow wrapping makes the texts taller, so a smaller answer shows that the
    // wider width was used. This needs texts long enough to wrap differently at the two widths.
    EXPECT_LT(answer.y, narrow + 6 * h + FrameCalcFitDims(Child(0), FrameVec2{60, 4096}).y +
                            FrameCalcFitDims(Child(1), FrameVec2{60, 4096}).y)
        << "the texts were not fitted to the narrow width";
}

TEST_F(ConciseOfferTest, TheLayoutRunsFromTheTopEdge) {
    OpenOffer();
    FrameMove(m_screen, FrameVec2{100, 100}, FrameVec2{500, 700});
    FrameLayoutPass();
    PumpIdle();
    Step();
    FrameLayoutPass();
    const float h = FrameGetFontHeight(m_screen);
    const int32_t order[] = {ACT_CONCISE_CHILD_QUESTION, ACT_CONCISE_CHILD_FULL_EXAMPLE, ACT_CONCISE_CHILD_BTN_FULL,
                             ACT_CONCISE_CHILD_CONCISE_EXAMPLE, ACT_CONCISE_CHILD_BTN_CONCISE};
    // Entry i is the gap between order[i] and order[i + 1], in font heights.
    const float gaps[] = {2, 1, 2, 1};
    const FrameRect dialog = FrameGetClientRect(m_screen); // inside the decoration's border
    EXPECT_FLOAT_EQ(FrameGetFrameRect(Child(order[0])).top, dialog.top);
    for (unsigned i = 0; i + 1 < 5; ++i) {
        const FrameRect above = FrameGetFrameRect(Child(order[i]));
        const FrameRect below = FrameGetFrameRect(Child(order[i + 1]));
        // Vertical positions grow upwards, so the upper child's bottom is the larger number. With
        // a font height of 12 and the question's bottom at 500, the full example's top must be at
        // 476.
        EXPECT_NEAR(above.bottom - below.top, gaps[i] * h, 0.01f) << order[i];
    }
    // Only the three texts must span the full client width; the buttons' widths are left
    // unchecked.
    for (int32_t text : {ACT_CONCISE_CHILD_QUESTION, ACT_CONCISE_CHILD_FULL_EXAMPLE, ACT_CONCISE_CHILD_CONCISE_EXAMPLE})
        EXPECT_FLOAT_EQ(FrameGetFrameRect(Child(text)).right - FrameGetFrameRect(Child(text)).left,
                        dialog.right - dialog.left)
            << text;
}

} // namespace ConciseOfferTestLocal
