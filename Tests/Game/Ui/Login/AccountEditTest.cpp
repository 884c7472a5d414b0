// Account management: the start state by account kind and frame style, the next state
// each menu button records from each state, Next to the account web page (the screen
// stays), Next without a choice, the children each state shows, enables and focuses,
// the explanation's link, closing, and the web-information page's questions.
#include "Tests/Game/Ui/Login/AccountForms.h"

#include <algorithm>
#include <map>

namespace AccountEditTestLocal {

constexpr int32_t kEditCode = 2; // the Game frame's child code of the screen

// Kept outside the fixture because the lambda that returns it captures nothing and so cannot reach
// a member of the test object.
uint32_t s_kind;

class AccountEditTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        // The lambda reads s_kind each time it is called, so a test can open screens for several
        // kinds without installing a new source. AccountTest::TearDown removes the source again.
        ActEditSetAccountKindSource([] { return s_kind; });
    }
    // The kind is stored before the screen is created, because the screen picks its start state
    // from it on opening.
    uint32_t OpenEdit(uint32_t kind, uint32_t styles = 0) {
        s_kind = kind;
        return Open(kEditCode, ActEditProc, nullptr, styles);
    }
    void Close() {
        FrameDestroy(m_screen);
        // Clearing the id leaves TearDown nothing to destroy and lets the test open another
        // screen.
        m_screen = 0;
    }
    // The shown children's codes, with "*" for disabled ones and "!" for the focus.
    std::string Shown() const {
        std::string out;
        // Codes are visited in rising order, so the result is sorted, for example "3 7 10* 13". A
        // child with a code of 32 or more would not be listed.
        for (int32_t code = 0; code < 32; ++code) {
            const uint32_t child = Screen(code);
            if (!child || !FrameIsShown(child))
                continue;
            out += (out.empty() ? "" : " ") + std::to_string(code);
            if (!FrameIsEnabled(child))
                out += "*";
            // The focus may sit on a frame nested inside the child, so a child that is an ancestor
            // of the focused frame is marked as well.
            if (FrameHasFocus(child) || FrameIsAncestor(child, FrameGetFocus()))
                out += "!";
        }
        return out;
    }
    // The address the interface formats for a URL id.
    std::string UrlOf(uint32_t id) {
        // Opens the URL through the interface, takes the address the host recorded and then cuts
        // the list back to its old length. Tests can thus ask for an expected address without
        // disturbing their own checks of s_acUrls. An id that opens nothing gives an empty string.
        const size_t before = s_acUrls.size();
        UiOpenUrlId(id);
        std::string url = s_acUrls.size() > before ? s_acUrls.back() : "";
        s_acUrls.resize(before);
        return url;
    }
};

TEST_F(AccountEditTest, TheStartStateByAccountKindAndStyle) {
    struct Case {
        uint32_t kind;
        uint32_t styles;
        int32_t state;
    };
    // Kind 9 appears twice: it starts in state 18 without a style and in 13 with the
    // password-reset style, so the style outranks the kind. Kind 77 stands for a value with no
    // state of its own and falls back to 15.
    const Case cases[] = {{4, 0, 19},  {13, 0, 19}, {8, 0, 21}, {9, 0, 18}, {10, 0, 15},
                          {12, 0, 15}, {0, 0, 15},  {77, 0, 15}, {9, ACT_EDIT_STYLE_PASSWORD_RESET, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " styles " << c.styles);
        // The rule is checked first as a plain function and then through a real screen, which
        // shows that the screen passes its own style and kind to it.
        EXPECT_EQ(ActEditChooseStart(c.styles, c.kind), c.state);
        OpenEdit(c.kind, c.styles);
        EXPECT_EQ(ActEditGetState(m_screen), c.state);
        Close();
    }
}

TEST_F(AccountEditTest, ThePasswordResetEntryShowsItsPageWithResetDisabled) {
    OpenEdit(9, ACT_EDIT_STYLE_PASSWORD_RESET);
    const uint32_t reset = Screen(ACT_EDIT_CHILD_BTN_RESET);
    ASSERT_NE(reset, 0u);
    EXPECT_TRUE(FrameIsShown(reset));
    EXPECT_FALSE(FrameIsEnabled(reset));
    const uint32_t page = Screen(ACT_EDIT_CHILD_PASSWORD_RESET);
    ASSERT_TRUE(page && FrameIsShown(page));
    // The page stores the answer to its question in its user value, so reading that value shows
    // which state the screen gave it.
    EXPECT_EQ((int32_t)FrameGetUserValue(page), EDIT_STATE_PASSWORD_RESET) << "the page asked for the state";
    EXPECT_EQ(Screen(ACT_EDIT_CHILD_TYPE_PASSWORD), 0u) << "no menu";
}

TEST_F(AccountEditTest, TheNextStateByButtonAndCurrentState) {
    const int32_t name = ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, password = ACT_EDIT_CHILD_TYPE_PASSWORD,
                  address = ACT_EDIT_CHILD_TYPE_ADDRESS;
    struct Case {
        int32_t button;
        int32_t state;
        int32_t next;
    };
    // The next state depends on button and current state together: the password button leads to 7
    // from state 18 but to 6 from 19. The last row passes a button that is not a menu choice, for
    // which the answer is -1.
    const Case cases[] = {
        {name, 17, 5},     {name, 15, 11},    {name, 18, 11},    {password, 16, 4},  {password, 18, 7},
        {password, 19, 6}, {password, 20, 9}, {password, 15, 3}, {password, 21, 3},  {address, 16, 4},
        {address, 18, 7},  {address, 19, 6},  {address, 20, 8},  {address, 21, 10}, {address, 15, 2},
        {address, 17, 2},  {ACT_EDIT_CHILD_BTN_NEXT, 15, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActEditMenuNext(c.button, c.state), c.next) << c.button << " in " << c.state;

    // Through the screen, from each menu an account kind opens on.
    const std::map<uint32_t, int32_t> kinds = {{0, 15}, {9, 18}, {4, 19}, {8, 21}};
    // Only states that a kind opens on can be reached this way, so 16, 17 and 20 are covered by
    // the table above alone.
    for (const auto& [kind, state] : kinds)
        for (int32_t button : {name, password, address}) {
            SCOPED_TRACE(testing::Message() << "state " << state << " button " << button);
            OpenEdit(kind);
            const uint32_t child = Screen(button);
            if (!child || !FrameIsShown(child)) {
                // A button may be absent only if it is the account-name button and the state is
                // not 15. A missing password or address button fails here.
                EXPECT_TRUE(button == name && state != 15) << "the account-name button is only on 15 and 17";
                Close();
                continue;
            }
            CtlSendMsg70(child);
            // Choosing only records the next state; the screen moves on when Next is pressed. A
            // fresh screen for each button keeps an earlier choice from enabling Next.
            EXPECT_EQ(ActEditGetNextState(m_screen), ActEditMenuNext(button, state));
            EXPECT_TRUE(FrameIsEnabled(Screen(ACT_EDIT_CHILD_BTN_NEXT))) << "a choice enables Next";
            Close();
        }
}

TEST_F(AccountEditTest, NextToAWebPageStateOpensTheAccountPageAndTheScreenStays) {
    // The expected address is asked for before the screen opens and has been removed from the list
    // again, so the later comparison can demand exactly one URL.
    const std::string accountPage = UrlOf(ACT_EDIT_URL_ACCOUNT);
    ASSERT_FALSE(accountPage.empty());
    // Kind 9 is used because the password button leads from its start state 18 to state 7, which
    // is handled by the web page.
    OpenEdit(9); // state 18
    CtlSendMsg70(Screen(ACT_EDIT_CHILD_TYPE_PASSWORD));
    ASSERT_EQ(ActEditGetNextState(m_screen), 7);
    CtlSendMsg70(Screen(ACT_EDIT_CHILD_BTN_NEXT));
    EXPECT_EQ(s_acUrls, std::vector<std::string>{accountPage});
    EXPECT_EQ(ActEditGetState(m_screen), 18) << "no in-client page";
    EXPECT_TRUE(NoticesOf(kEditCode).empty());
    EXPECT_TRUE(FrameIsShown(Screen(ACT_EDIT_CHILD_TYPE_PASSWORD)));
}

TEST_F(AccountEditTest, WithoutAChoiceNextStaysDisabledAndDoesNothing) {
    for (uint32_t kind : {0u, 4u, 8u, 9u}) {
        SCOPED_TRACE(kind);
        OpenEdit(kind);
        const uint32_t next = Screen(ACT_EDIT_CHILD_BTN_NEXT);
        ASSERT_TRUE(next && FrameIsShown(next));
        EXPECT_FALSE(FrameIsEnabled(next));
        // Sent past the disabled button, so the screen itself has to notice that no choice was
        // recorded.
        FrameNotifyParent(next, 6, nullptr, nullptr); // even a click that got through
        EXPECT_TRUE(s_acUrls.empty());
        EXPECT_EQ(ActEditGetState(m_screen), ActEditChooseStart(0, kind));
        Close();
    }
}

TEST_F(AccountEditTest, TheChildrenEachStateShowsEnablesAndFocuses) {
    // BottomBar 3, BtnCancel 7, BtnNext 10, BtnReset 12, TopBarText 13, PasswordReset 16,
    // TypeExplainText 17, TypeAccountNameBtn 18, TypePasswordBtn 20, TypeAddressBtn 21,
    // the explanation 23; Next disabled without a choice; no row of these states takes
    // the focus.
    struct Case {
        uint32_t kind;
        uint32_t styles;
        // Written in the format of Shown(), so one comparison covers which children are visible,
        // which are disabled and where the focus is. In the first row "12*" is a visible but
        // disabled Reset, and the codes of the menu buttons are missing.
        const char* shown;
        uint32_t title;
    };
    const Case cases[] = {
        {9, ACT_EDIT_STYLE_PASSWORD_RESET, "3 7 12* 13 16", 339},
        {0, 0, "3 7 10* 13 17 18 20 21 23", 149},
        {9, 0, "3 7 10* 13 17 20 21 23", 151},
        {4, 0, "3 7 10* 13 17 20 21 23", 150},
        {8, 0, "3 7 10* 13 17 20 21 23", 153},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        OpenEdit(c.kind, c.styles);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(ActEditStateTitle(ActEditGetState(m_screen)), c.title);
        TArray<char16_t> coded;
        CtlTextGetCodedText(Screen(ACT_EDIT_CHILD_TOP_BAR_TEXT), &coded);
        // Comparing coded texts checks the title id that the bar was given and not its wording in
        // some language.
        EXPECT_EQ(std::u16string(coded.Data()), std::u16string(TextMakeCoded(c.title)));
        Close();
    }
    // A choice on the general menu enables Next and keeps the rows.
    OpenEdit(0);
    CtlSendMsg70(Screen(ACT_EDIT_CHILD_TYPE_ADDRESS));
    // Code 10 has lost its "*", and the rest is the same as in the general menu's row above.
    EXPECT_EQ(Shown(), "3 7 10 13 17 18 20 21 23");
}

TEST_F(AccountEditTest, TheFormsByState) {
    // States 13, 14 and 22 all use the base form, and 15 and 17 share the default menu form, while
    // 18 and 21 have forms of their own.
    const std::pair<int32_t, const char*> cases[] = {
        {13, "ActEdit-Base"},   {14, "ActEdit-Base"},   {15, "ActEdit-TypeDefault"}, {17, "ActEdit-TypeDefault"},
        {18, "ActEdit-Type18"}, {21, "ActEdit-Type21"}, {22, "ActEdit-Base"},
    };
    for (const auto& [state, form] : cases)
        EXPECT_EQ(LgNarrow(ActEditStateForm(state)), form) << state;
}

TEST_F(AccountEditTest, TheExplanationsLinkOpensUrl34) {
    const std::string explain = UrlOf(ACT_EDIT_URL_EXPLAIN);
    OpenEdit(0);
    const uint32_t text = Screen(ACT_EDIT_CHILD_EXPLAIN_LINK);
    // Notification 7 carries the link number in its data pointer. Link 2 goes first, so the single
    // URL expected at the end can only come from link 1.
    FrameNotifyParent(text, 7, (void*)(uintptr_t)2, nullptr);
    EXPECT_TRUE(s_acUrls.empty()) << "only link 1";
    FrameNotifyParent(text, 7, (void*)(uintptr_t)1, nullptr);
    EXPECT_EQ(s_acUrls, std::vector<std::string>{explain});
}

TEST_F(AccountEditTest, CancelFadesOutAndTellsTheGameFrame) {
    OpenEdit(9);
    // Pressed twice on purpose: the second press arrives while the screen is already closing and
    // must not produce another notice.
    CtlSendMsg70(Screen(ACT_EDIT_CHILD_BTN_CANCEL));
    CtlSendMsg70(Screen(ACT_EDIT_CHILD_BTN_CANCEL));
    const std::vector<AcNotice> notices = NoticesOf(kEditCode);
    ASSERT_EQ(notices.size(), 1u) << "closed once";
    EXPECT_EQ(notices[0].id, 6u);
    // Gives the fade time to finish before the opacity is compared with exactly zero.
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(FrameGetOpacity(m_screen), 0.0f);
}

TEST_F(AccountEditTest, TheWebPageAsksForTheStateWhenShownAndReportsItsLink) {
    OpenEdit(0, ACT_EDIT_STYLE_PASSWORD_RESET);
    const uint32_t page = Screen(ACT_EDIT_CHILD_PASSWORD_RESET);
    // The value 99 is no answer the screen gives here. Finding the password-reset state afterwards
    // proves that the page asked again and did not just keep its first answer.
    FrameSetUserValue(page, 99);
    FrameShow(page, 0);
    FrameShow(page, 1);
    EXPECT_EQ((int32_t)FrameGetUserValue(page), EDIT_STATE_PASSWORD_RESET) << "asked again when shown";
    Close();

    // Under the host, which answers nothing: the questions and the link as it sees them.
    const uint32_t alone = FrameCreate(m_scene, 0, ACT_EDIT_CHILD_PASSWORD_RESET, ActEditWebPageProc, nullptr, nullptr);
    // The page sits directly under the scene frame, which records the question but supplies no
    // state, so the value stays at -1.
    EXPECT_EQ((int32_t)FrameGetUserValue(alone), -1) << "no state without a screen";
    const std::vector<AcNotice> before = NoticesOf(ACT_EDIT_CHILD_PASSWORD_RESET);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before[0].id, ACT_EDIT_PAGE_NOTIFY_STATE);
    // The title's report of its links (its notification 6; a decode reports it too).
    FrameNotifyParent(FrameGetChild(alone, 1), 6, nullptr, nullptr);
    const std::vector<AcNotice> after = NoticesOf(ACT_EDIT_CHILD_PASSWORD_RESET);
    // The earlier list is a copy, so its size still tells how many notices there were before the
    // link was reported.
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back().id, ACT_EDIT_PAGE_NOTIFY_LINK);
    // This frame was never stored in m_screen, so TearDown would not destroy it.
    FrameDestroy(alone);
}

} // namespace AccountEditTestLocal
