// The game's message boxes: the skinned message dialog's base and its answer of the skin
// classes, and the purchase box: the offer texts by flag table with the account flag, the
// offer table's first applicable row (picture 100 and title 33141 when none applies), the
// picture width rules and the notification of a press or of the OK button.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Ui/UiDlgMsg.h"

#include <map>
#include <string>
#include <vector>

namespace UiDlgMsgTestLocal {

// Runs of flags with one account value check the order of the rows. 0x100 | 0x80 gives 92305 with
// the account flag clear and 92301 with it set, so the same bits must meet differently ordered
// rows.
TEST(UiPurchaseTablesTest, OfferTextsByFlagsAndAccountFlag) {
    constexpr uint64_t kAcct = UI_PURCHASE_ACCOUNT_FLAG;
    struct Case {
        uint32_t flags;
        uint64_t account;
        bool matched;
        uint32_t title, text;
    } cases[] = {
        {0x4, 0, true, 78771, 78769},
        {0x4 | 0x20, 0, true, 78771, 78769}, // the first row wins
        {0x20, 0, true, 90032, 1},
        {0x8, 0, true, 88095, 1},
        {0x40, 0, true, 92292, 1},
        {0x40000, 0, true, 97696, 1},
        {0x100 | 0x80, 0, true, 92305, 1},    // 0x100 with the account flag clear comes before 0x80
        {0x100 | 0x80, kAcct, true, 92301, 1}, // with it set, 0x80 first
        {0x100, kAcct, true, 92305, 1},        // then the plain 0x100 row
        {0x80000, 0, true, 97847, 1},
        {0x200, 0, true, 93070, 1},
        {0x800, 0, true, 94065, 88094},
        {0x1000, 0, true, 1, 88094},
        {0x2000, 0, true, 88093, 88094},
        {0x4000, 0, true, 94707, 94706},
        {0x8000, 0, true, 94707, 94706},
        {0x10000, 0, true, 94707, 94706},
        {0x20000, 0, true, 96311, 1},
        {0, kAcct, false, 0, 0},
        {0x1 | 0x2 | 0x10 | 0x400 | 0x100000 | 0x80000000, 0, false, 0, 0}, // no bit of the table
    };
    for (const Case& c : cases) {
        // std::hex stays in force for the rest of the message, so the account value is printed in
        // hex too.
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " account " << c.account);
        // Zeroed for each case: the unmatched cases expect 0, so any other value written without a
        // match would show.
        uint32_t title = 0, text = 0;
        EXPECT_EQ(c.matched, UiPurchaseOfferTexts(c.flags, c.account, &title, &text));
        EXPECT_EQ(c.title, title);
        EXPECT_EQ(c.text, text);
    }
}

// The widths follow from a full width of 256 less the inset on both sides: 256 - 2*20 = 216, 256 -
// 2*48 = 160, and 244 leaves 6 a side. A flag of the table outranks the picture: picture 100 gives
// 216 alone but 244 with 0x20.
TEST(UiPurchaseTablesTest, PictureWidthRules) {
    struct Case {
        uint32_t flags, picture;
        float width;
    } cases[] = {
        {0x20, 100, 244}, {0x10000, 68, 244}, // any flag of the table
        {0, 68, 244},     {0, 69, 244},       {0, 71, 244}, {0, 72, 244}, {0, 87, 244}, {0, 90, 244}, {0, 91, 244},
        {0, 100, 216},    // inset 20
        {0, 70, 160},     {0, 5, 160},        // inset 48
        {0x400, 100, 216}, // a bit outside the table counts as none
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.width, UiPurchasePictureWidth(c.flags, c.picture)) << c.flags << " " << c.picture;
}

// Kept outside the test because Unlock is a plain function and can carry no state of its own. Each
// case replaces the whole map.
std::map<uint16_t, uint32_t> s_unlocks;
uint32_t Unlock(uint16_t key) {
    // find, not operator[], so that asking for an unlock never adds an entry; a key that is absent
    // counts as 0 bought.
    auto it = s_unlocks.find(key);
    return it == s_unlocks.end() ? 0 : it->second;
}

// A zero in a condition column sets no condition, which is why the last row suits everyone.
// Features 0x2 with unlock 40 once and 41 once: row 1 lacks its feature, row 2 is barred by 0x2,
// row 3 by unlock 40, row 4 wants two of 41, so picture 75 is left.
TEST(UiPurchaseTablesTest, TheFirstApplicableOfferRowWins) {
    const UiOfferRow rows[] = {
        {0x1, 0, 0, 0, 0, 71, 500, 501},  // needs feature 1
        {0, 0x2, 0, 0, 0, 72, 510, 511},  // not with feature 2
        {0, 0, 40, 0, 0, 73, 520, 521},   // not once unlock 40 is bought
        {0, 0, 0, 41, 2, 74, 530, 531},   // only with two of unlock 41
        {0, 0, 0, 0, 0, 75, 540, 541},    // everyone
    };
    UiPurchaseSetOfferTable(rows, 5);
    struct Case {
        uint64_t features;
        std::map<uint16_t, uint32_t> unlocks;
        uint32_t picture;
    } cases[] = {
        {0x1, {}, 71},
        {0x2 | 0x4, {}, 73},
        {0x2, {{40, 1}}, 75},
        {0x2, {{40, 1}, {41, 2}}, 74},
        {0x2, {{40, 1}, {41, 1}}, 75},
        {0x0, {{40, 3}}, 72},
    };
    for (const Case& c : cases) {
        s_unlocks = c.unlocks;
        const UiOfferRow* row = UiPurchasePickOffer(c.features, Unlock);
        // Stops the test on null, since the next line reads through the pointer.
        ASSERT_TRUE(row) << c.picture;
        EXPECT_EQ(c.picture, row->picture);
    }
    // A count of 4 hides the row for everyone. Feature 0x2 and unlock 40 then rule out the first
    // three rows, and row 4 finds 0 of unlock 41.
    UiPurchaseSetOfferTable(rows, 4);
    s_unlocks = {{40, 1}};
    EXPECT_FALSE(UiPurchasePickOffer(0x2, Unlock)) << "no row applies";
    // Also leaves no table behind that was set from this test's local rows.
    UiPurchaseSetOfferTable(nullptr, 0);
    EXPECT_FALSE(UiPurchasePickOffer(~0ull, Unlock)) << "the empty table";
}

// Each test starts with a reset account, an empty offer table and a host frame that records the
// notifications reaching it. Tests store their offers and login before they create the box.
class UiPurchaseBoxTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        GcAccountResetForTests();
        UiPurchaseSetOfferTable(nullptr, 0);
        s_heard.clear();
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // msg is read as a notification only once the message id has matched; for other
            // messages the cast pointer must not be followed. Ids below FRAME_NOTIFY_EX are left
            // out of the record.
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX)
                s_heard.push_back(n->notifyId);
            return FrameDefProc(hdr, msg, result);
        };
        m_screen = Place<2>("screen", 0, 0, 0, 0, 900, 700);
    }
    // Undoes the shared state in the reverse order of SetUp, with the base fixture last.
    void TearDown() override {
        UiPurchaseSetOfferTable(nullptr, 0);
        GcAccountResetForTests();
        CtlTextTest::TearDown();
    }
    // The one mask serves both purposes: the feature bits the offer rows test and the account flag
    // that reorders the offer texts.
    void Login(uint64_t features) {
        GcLoginData login = {};
        login.accountName = u"player@example.invalid";
        login.characterName = u"";
        login.featureMask = features;
        GcAccountStoreLogin(login);
    }
    // The box gets the size it asks for, and the layout pass must follow before any child
    // rectangle is read. The child id is 9 each time, so a test that wants a second box destroys
    // the first.
    uint32_t Box() {
        const uint32_t box = FrameCreate(m_screen, 0, 9, UiPurchaseProc, nullptr, u"Purchase");
        FrameMove(box, FrameVec2{10, 10}, FrameCalcSize(box));
        FrameLayoutPass();
        return box;
    }
    static std::u16string Coded(uint32_t frame) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(frame, &coded);
        // The array is read up to its first zero, so it must be terminated; an empty one gives an
        // empty string instead of reading Data().
        return coded.Count() ? std::u16string(coded.Data()) : u"";
    }
    // Static, so the handler can reach it without a capture. It outlives a test, hence the clear
    // in SetUp.
    static inline std::vector<uint32_t> s_heard;
    uint32_t m_screen = 0;
};

TEST_F(UiPurchaseBoxTest, WithoutAnApplicableOfferThePictureIs100AndTheTitle33141) {
    const UiOfferRow rows[] = {{0x8, 0, 0, 0, 0, 87, 600, 601}};
    UiPurchaseSetOfferTable(rows, 1);
    // The only row needs feature 0x8, so this login leaves no offer.
    Login(0);
    const uint32_t box = Box();
    EXPECT_EQ(UI_PURCHASE_DEFAULT_PICTURE, FrameGetUserValue(FrameGetChild(box, UI_PURCHASE_CHILD_PICTURE)));
    EXPECT_EQ(std::u16string(TextMakeCoded(UI_PURCHASE_DEFAULT_TITLE)),
              Coded(FrameGetChild(box, UI_PURCHASE_CHILD_TITLE)));
    const FrameRect picture = FrameGetFrameRect(FrameGetChild(box, UI_PURCHASE_CHILD_PICTURE));
    EXPECT_FLOAT_EQ(216, picture.right - picture.left);
    // Top minus bottom, because y grows upwards in frame rectangles.
    EXPECT_FLOAT_EQ(256, picture.top - picture.bottom);
    FrameDestroy(box);

    Login(0x8);
    const uint32_t offered = Box();
    EXPECT_EQ(87u, FrameGetUserValue(FrameGetChild(offered, UI_PURCHASE_CHILD_PICTURE)));
    EXPECT_EQ(std::u16string(TextMakeCoded(600)), Coded(FrameGetChild(offered, UI_PURCHASE_CHILD_TITLE)));
    EXPECT_EQ(std::u16string(TextMakeCoded(601)), Coded(FrameGetChild(offered, UI_PURCHASE_CHILD_TEXT)));
}

TEST_F(UiPurchaseBoxTest, OfferFlagsSetTheTextsAndThePictureWidth) {
    Login(UI_PURCHASE_ACCOUNT_FLAG);
    const uint32_t box = Box();
    // The flags travel in the pointer's own value; it points to nothing.
    FrameSendMessage(box, UI_PURCHASE_MSG_FLAGS, (void*)(uintptr_t)(0x100 | 0x80), nullptr);
    // Sized again because the flags change the picture's width: with no offer the picture is 100
    // and would be 216 wide, while a flag of the table makes it 244.
    FrameMove(box, FrameVec2{10, 10}, FrameCalcSize(box));
    FrameLayoutPass();
    EXPECT_EQ(std::u16string(TextMakeCoded(92301)), Coded(FrameGetChild(box, UI_PURCHASE_CHILD_TITLE)));
    EXPECT_EQ(std::u16string(TextMakeCoded(1)), Coded(FrameGetChild(box, UI_PURCHASE_CHILD_TEXT)));
    const FrameRect picture = FrameGetFrameRect(FrameGetChild(box, UI_PURCHASE_CHILD_PICTURE));
    EXPECT_FLOAT_EQ(244, picture.right - picture.left);

    // Unknown bits leave the texts as they are.
    FrameSendMessage(box, UI_PURCHASE_MSG_FLAGS, (void*)(uintptr_t)0x400, nullptr);
    EXPECT_EQ(std::u16string(TextMakeCoded(92301)), Coded(FrameGetChild(box, UI_PURCHASE_CHILD_TITLE)));
}

// The select screen gives the box no size of its own (its form's 0 x 0), so it takes the
// size its picture, texts and button ask for. A title whose decode lands after the box
// was sized and laid out (its string file comes late) still gets its line: the box grows
// by it and the title's rectangle holds it, as when the decode was quick.
TEST_F(UiPurchaseBoxTest, ATitleDecodedAfterTheLayoutResizesTheBox) {
    // No conditions, so the row applies to any login and its title is the late string.
    const UiOfferRow rows[] = {{0, 0, 0, 0, 0, 87, STR_ABSENT, 0}};
    UiPurchaseSetOfferTable(rows, 1);
    Login(0);
    const uint32_t box = FrameCreate(m_screen, 0, 9, UiPurchaseProc, nullptr, u"Purchase");
    FrameMove(box, FrameVec2{10, 10}, FrameVec2{0, 0});
    ASSERT_TRUE(PumpReady(1));
    FrameLayoutPass();
    const uint32_t title = FrameGetChild(box, UI_PURCHASE_CHILD_TITLE);
    // Must be read before Deliver, as it is the height without the title that the later one is
    // compared with.
    const FrameRect early = FrameGetFrameRect(box);
    ASSERT_GT(early.top - early.bottom, 0) << "the box took its own size";
    EXPECT_EQ(0, FrameCalcFitDims(title, FrameVec2{1000, 4096}).y) << "the title has not decoded yet";

    ASSERT_TRUE(Deliver());
    FrameLayoutPass();
    const float line = FrameCalcFitDims(title, FrameVec2{1000, 4096}).y;
    ASSERT_GT(line, 0) << "the title decoded";
    const FrameRect late = FrameGetFrameRect(box);
    // The growth must be exactly the title's line: a line of 16 makes the box 16 higher, with no
    // other child moving the total.
    EXPECT_FLOAT_EQ(early.top - early.bottom + line, late.top - late.bottom);
    const FrameRect titleRect = FrameGetFrameRect(title);
    EXPECT_FLOAT_EQ(line, titleRect.top - titleRect.bottom);
}

// The press is made on the picture, a child, yet the box's parent must hear the 6. The record is
// cleared between the steps so that each one shows its own notification.
TEST_F(UiPurchaseBoxTest, APressOnTheBoxOrItsOkButtonNotifiesSix) {
    Login(0);
    const uint32_t box = Box();
    CtlSendMsg70(FrameGetChild(box, UI_PURCHASE_CHILD_OK));
    EXPECT_EQ((std::vector<uint32_t>{6}), s_heard);
    s_heard.clear();
    Click(FrameGetChild(box, UI_PURCHASE_CHILD_PICTURE), 1);
    EXPECT_TRUE(s_heard.empty()) << "only the left button";
    Click(FrameGetChild(box, UI_PURCHASE_CHILD_PICTURE), 0);
    EXPECT_EQ((std::vector<uint32_t>{6}), s_heard);
}

// SkinButton and SkinText behave alike; what matters is that they are two functions, so a check of
// the class or pointer can tell which one was used.
int32_t SkinButton(const FrameMsgHdr* hdr, void* msg, void* result) {
    return FrameDefProc(hdr, msg, result);
}
int32_t SkinText(const FrameMsgHdr* hdr, void* msg, void* result) {
    return FrameDefProc(hdr, msg, result);
}

TEST_F(UiPurchaseBoxTest, TheSkinnedMessageDialogStandsOnTheEngineDialogAndAnswersTheSkin) {
    DlgMsgCreate create = {TextMakeCoded(33)};
    // The skin is shared by all message dialogs, so it is cleared before the plain case and again
    // at the end.
    UiDlgMsgSetSkin(nullptr, nullptr);
    const uint32_t plain = FrameCreate(m_screen, DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, 13, UiDlgMsgProc,
                                       &create, nullptr);
    EXPECT_TRUE(FrameHasClass(plain, DlgMsgProc));
    EXPECT_TRUE(FrameGetChild(plain, DLG_MSG_CHILD_YES));
    // Filled with non-null procs first, so the nulls below prove that message 70 wrote its answer
    // and did not just leave the struct alone.
    DlgMsgChildProcs procs = {SkinButton, SkinText};
    FrameSendMessage(plain, 70, nullptr, &procs);
    EXPECT_EQ(nullptr, procs.buttonProc);
    EXPECT_EQ(nullptr, procs.textProc);

    // Set before the dialog is created, since its OK button is made with the skin's class.
    UiDlgMsgSetSkin(SkinButton, SkinText);
    const uint32_t skinned = FrameCreate(m_screen, DLG_MSG_STYLE_BTN_OK, 14, UiDlgMsgProc, &create, nullptr);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(skinned, DLG_MSG_CHILD_OK), SkinButton));
    UiDlgMsgSetSkin(nullptr, nullptr);
}

} // namespace UiDlgMsgTestLocal
