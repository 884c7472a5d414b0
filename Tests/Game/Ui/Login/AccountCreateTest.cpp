// Account creation: the e-mail page's four field rules on every change (a table over
// the four texts), the confirmation typed first, the create button falling back to
// disabled, error texts that focus their edit; creating (the record read from the page,
// the wait dialog, the results of notice 13, a short record, the wait dialog's cancel)
// and the end of the screen (fade, notification 6, log-out); and the whole way through
// the real Game frame, from the pre-game screen's request back to the login.
#include "Tests/Game/Ui/Login/AccountForms.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"

#include "Engine/Frame/FrLocal.h"
#include "Game/Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiGame.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"

#include <cstring>

namespace AccountCreateTestLocal {

constexpr int32_t kCreateCode = 1; // the Game frame's child code of the screen

// Fixture for the account creation screen. Its helpers look up children through the inherited
// m_screen on each call, so they keep working when a test opens the screen again or points
// m_screen at a screen that the Game frame has created.
class AccountCreateTest : public AccountTest {
protected:
    // The region travels as a number in the creation parameter, not as an address.
    uint32_t OpenCreate(intptr_t region = 3) {
        return Open(kCreateCode, ActCreateProc, (void*)region);
    }
    uint32_t Page() const { return Screen(ACT_CREATE_CHILD_EMAIL); }
    // The fields are numbered 0 address, 1 confirmation, 2 password and 3 password again. Their
    // edits use every second child code, while the images and error texts have consecutive ones.
    uint32_t Field(unsigned i) const { return FrameGetChild(Page(), ACT_CREMAIL_CHILD_EMAIL + 2 * (int32_t)i); }
    uint32_t Image(unsigned i) const { return FrameGetChild(Page(), ACT_CREMAIL_CHILD_IMAGE_FIRST + (int32_t)i); }
    uint32_t ErrorText(unsigned i) const { return FrameGetChild(Page(), ACT_CREMAIL_CHILD_ERROR_FIRST + (int32_t)i); }
    uint32_t CreateButton() const { return Screen(ACT_CREATE_CHILD_BTN_CREATE); }
    // The fields' verdicts as the images show them: 'v' valid, 'x' invalid.
    std::string Marks() const {
        std::string out;
        for (unsigned i = 0; i < ACT_CREMAIL_FIELDS; ++i) {
            // 99 is neither image, so a lookup that writes nothing shows up as '?' and fails the
            // comparison.
            uint32_t index = 99;
            CtlImageListGetImage(Image(i), nullptr, &index);
            out += index == ACT_CREMAIL_IMAGE_VALID ? 'v' : index == ACT_CREMAIL_IMAGE_INVALID ? 'x' : '?';
        }
        return out;
    }
    // Each text is a change of its own and runs the rules, so the screen passes through mixed
    // states before the last field is typed.
    void TypeAll(const char16_t* email, const char16_t* verify, const char16_t* password, const char16_t* again) {
        Type(Field(0), email);
        Type(Field(1), verify);
        Type(Field(2), password);
        Type(Field(3), again);
    }
    // The password of seven characters is the shortest that passes, as six are refused.
    void TypeValid() { TypeAll(u"mira@example.invalid", u"mira@example.invalid", u"abcdefg", u"abcdefg"); }
    // The table's children and whether each is enabled.
    std::string Enabled() const {
        std::string out;
        // The digits stand for the e-mail page, the create button, the previous button and the top
        // bar text, in that order. "1111" therefore also needs four valid fields, since the create
        // button depends on them.
        for (int32_t code : {ACT_CREATE_CHILD_EMAIL, ACT_CREATE_CHILD_BTN_CREATE, ACT_CREATE_CHILD_BTN_PREV,
                             ACT_CREATE_CHILD_TOP_BAR_TEXT})
            out += FrameIsEnabled(Screen(code)) ? '1' : '0';
        return out;
    }
    // Searches from the newest record back and returns null if there is none. Matching the parent
    // as well as the code keeps out dialogs of other screens.
    const UiErrorShownRecord* Made(int32_t code) const {
        for (unsigned i = UiErrorShownCount(); i-- > 0;) {
            const UiErrorShownRecord* r = UiErrorShownGet(i);
            if (r->parent == m_screen && r->childCode == code)
                return r;
        }
        return nullptr;
    }
    static void Result(uint32_t result) { NoticeWord(ACT_NOTICE_ACCOUNT_CREATED, result); }
};

TEST_F(AccountCreateTest, TheScreenOpensOnTheEmailPageWithCreateDisabled) {
    OpenCreate(-1);
    const ActCreateFrame* f = ActCreateGet(m_screen);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ActCreateGetRegion(f), 0) << "-1 is read as region 0";
    EXPECT_EQ(ActCreateGetState(f), CREATE_STATE_EMAIL);
    for (int32_t code : {ACT_CREATE_CHILD_BOTTOM_BAR, ACT_CREATE_CHILD_EMAIL, ACT_CREATE_CHILD_BTN_CREATE,
                         ACT_CREATE_CHILD_BTN_PREV, ACT_CREATE_CHILD_TOP_BAR_TEXT})
        EXPECT_TRUE(FrameIsShown(Screen(code))) << code;
    EXPECT_FALSE(FrameIsEnabled(CreateButton()));
    // Empty fields count as invalid from the start, which is why the create button is disabled.
    EXPECT_EQ(Marks(), "xxxx");
    EXPECT_EQ(FrameGetFocus(), Field(0)) << "the page hands the focus to the address";
    FrameDestroy(m_screen);
    OpenCreate(4);
    EXPECT_EQ(ActCreateGetRegion(ActCreateGet(m_screen)), 4);
}

TEST_F(AccountCreateTest, FieldRulesOverTheFourTexts) {
    // One row holds the four texts and the expected mark of each field. A null text stands for the
    // password of 101 characters.
    struct Case {
        const char* what;
        const char16_t* texts[4];
        const char* marks;
    };
    // A repeated field is valid only if it equals its partner exactly and the partner is valid
    // itself: "mira@" typed twice gives "xx", and so does "abcdef" typed twice, as six characters
    // are too few.
    const Case cases[] = {
        {"all valid, a password of 7", {u"mira@example.invalid", u"mira@example.invalid", u"abcdefg", u"abcdefg"},
         "vvvv"},
        {"a password of exactly 6", {u"mira@example.invalid", u"mira@example.invalid", u"abcdef", u"abcdef"}, "vvxx"},
        {"the confirmation differs in case", {u"mira@example.invalid", u"Mira@example.invalid", u"abcdefg", u"abcdefg"},
         "vxvv"},
        {"the password again differs", {u"mira@example.invalid", u"mira@example.invalid", u"abcdefg", u"abcdefh"},
         "vvvx"},
        {"an address the rules refuse", {u"mira@", u"mira@", u"abcdefg", u"abcdefg"}, "xxvv"},
        {"the confirmation before the address", {u"", u"mira@example.invalid", u"", u""}, "xxxx"},
        {"a long password of 101", {u"a@b.example", u"a@b.example", nullptr, nullptr}, "vvvv"},
    };
    const std::u16string longPassword(101, u'p');
    // One screen serves all rows, so each row also checks that the marks and the button recover
    // from the row before.
    OpenCreate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypeAll(c.texts[0], c.texts[1], c.texts[2] ? c.texts[2] : longPassword.c_str(),
                c.texts[3] ? c.texts[3] : longPassword.c_str());
        EXPECT_EQ(Marks(), c.marks);
        const bool all = std::string(c.marks) == "vvvv";
        EXPECT_EQ(FrameIsEnabled(CreateButton()), all);
        // The next state is there only while all four fields are valid. Otherwise it is -1 and
        // there is nowhere to go on to.
        EXPECT_EQ(ActCreateGetNextState(ActCreateGet(m_screen)), all ? CREATE_STATE_SUBMIT : -1);
        for (unsigned i = 0; i < ACT_CREMAIL_FIELDS; ++i) {
            // An invalid field shows its error text only once something is typed in it. In the row
            // with only the confirmation filled in, all four marks are 'x' but just the second
            // error text is visible.
            const bool typed = !c.texts[i] || c.texts[i][0];
            EXPECT_EQ(FrameIsShown(ErrorText(i)), c.marks[i] == 'x' && typed) << "field " << i;
        }
    }
}

// Only the first two marks are compared, because the password fields stay empty and invalid
// throughout.
TEST_F(AccountCreateTest, AConfirmationTypedFirstStaysInvalidUntilTheAddressMatches) {
    OpenCreate();
    Type(Field(1), u"mira@example.invalid");
    EXPECT_EQ(Marks().substr(0, 2), "xx");
    Type(Field(0), u"mira@example.inval");
    EXPECT_EQ(Marks().substr(0, 2), "vx") << "a valid address that the confirmation does not equal";
    Type(Field(0), u"mira@example.invalid");
    EXPECT_EQ(Marks().substr(0, 2), "vv") << "a change of the address re-runs the confirmation's rule";
}

TEST_F(AccountCreateTest, CreateIsDisabledAgainAsSoonAsAnyFieldBecomesInvalid) {
    OpenCreate();
    for (unsigned field = 0; field < ACT_CREMAIL_FIELDS; ++field) {
        SCOPED_TRACE(field);
        // Each round starts from four valid texts, so exactly one field is changed at a time. The
        // address text breaks the match between the first two fields, and "abcdef" is too short
        // and no longer matches the other password.
        TypeValid();
        ASSERT_TRUE(FrameIsEnabled(CreateButton()));
        Type(Field(field), field < 2 ? u"mira@example" : u"abcdef");
        EXPECT_FALSE(FrameIsEnabled(CreateButton()));
    }
}

TEST_F(AccountCreateTest, ClickingAnErrorTextFocusesItsEdit) {
    OpenCreate();
    // Every field gets a text that is both non-empty and invalid, since otherwise its error text
    // would be hidden.
    TypeAll(u"mira@", u"x", u"abc", u"abd");
    for (unsigned i = 0; i < ACT_CREMAIL_FIELDS; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(FrameIsShown(ErrorText(i)));
        // The focus is moved away first, so that the check cannot pass on a focus left by the
        // typing or by the round before.
        FrameSetFocus(Screen(ACT_CREATE_CHILD_BTN_PREV));
        FrameNotifyInternal(FrameRequire(ErrorText(i)), FRAME_NOTIFY_CLICK, nullptr, nullptr);
        EXPECT_EQ(FrameGetFocus(), Field(i));
    }
}

TEST_F(AccountCreateTest, CreatingSendsThePageRecordBehindTheWaitDialog) {
    OpenCreate();
    TypeAll(u"mira@example.invalid", u"mira@example.invalid", u"sesame-long", u"sesame-long");
    // Message 70 is used here as the press of the button.
    CtlSendMsg70(CreateButton());
    const GcCreateAccountSeam* seam = GcCreateAccountSeamGet();
    EXPECT_EQ(seam->calls, 1u);
    EXPECT_EQ(LgNarrow(seam->email), "mira@example.invalid");
    // "sesame-long" has 11 characters. For the password this test checks the length the request
    // received, and reads the text itself from the page's record below.
    EXPECT_EQ(seam->passwordChars, 11u);
    EXPECT_NE(Screen(ACT_CREATE_CHILD_WAIT), 0u);
    EXPECT_EQ(Enabled(), "0000") << "every child is disabled while the request is out";
    CtlSendMsg70(CreateButton()); // a second press while disabled sends nothing more
    EXPECT_EQ(seam->calls, 1u);

    // The page's record: the address at character 0, the password at character 128.
    ActCreateAccountRecord record;
    // The record is filled with 0xCC beforehand, so that a zero past the text can only come from
    // the page. The address has 20 characters, and index 100 lies well past it but still before
    // the password at 128.
    memset(&record, 0xCC, sizeof(record));
    FrameSendMessage(Page(), ACT_CREMAIL_MSG_RECORD, &record, nullptr);
    EXPECT_EQ(LgNarrow(record.email), "mira@example.invalid");
    EXPECT_EQ(LgNarrow(record.password), "sesame-long");
    EXPECT_EQ(record.email[100], 0) << "zeroed past the text";
}

TEST_F(AccountCreateTest, TheResultsOfNotice13) {
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        bool success;      // the message text 298
        bool error;        // an error text of kind 13
        uint32_t shown;    // its error word
        const char* after; // enabled children after the result (and its dismissal)
    };
    // The result is the record's first four bytes, lowest byte first: 42, 0, 0, 0 is 42 and the
    // two bytes after it are ignored. Two zero bytes are too few for a result, so they count as
    // error 0xFFFFFFFF and not as success.
    const Case cases[] = {
        {"created", {0, 0, 0, 0}, true, false, 0, "0000"},
        {"cancelled", {1, 0, 0, 0}, false, false, 0, "1111"},
        {"refused", {42, 0, 0, 0, 9, 9}, false, true, 42, "1111"},
        {"a record too short for its result", {0, 0}, false, true, 0xFFFFFFFF, "1111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round begins with no notices and a logged-in account, because the successful round
        // logs out.
        s_acNotices.clear();
        GcAccountLoginForTests(2);
        OpenCreate();
        TypeValid();
        // The press has to come before the notice, as the screen ignores a result it has no
        // request for.
        CtlSendMsg70(CreateButton());
        Notice(ACT_NOTICE_ACCOUNT_CREATED, c.record);
        EXPECT_EQ(Screen(ACT_CREATE_CHILD_WAIT), 0u) << "the wait ends";
        const UiErrorShownRecord* message = Made(ACT_CREATE_CHILD_MESSAGE);
        const UiErrorShownRecord* error = Made(ACT_CREATE_CHILD_ERROR);
        // These are assertions because the branches below read through the pointers.
        ASSERT_EQ(message != nullptr, c.success);
        ASSERT_EQ(error != nullptr, c.error);
        if (c.success) {
            EXPECT_EQ(std::u16string(message->text), std::u16string(TextMakeCoded(298)));
            EXPECT_TRUE(NoticesOf(kCreateCode).empty()) << "the screen ends only when the text is dismissed";
            // Dismissing the text is what ends the screen: it sends notification 6 once and logs
            // out. The fade becomes visible only with the next step.
            UiErrorShownClose(Screen(ACT_CREATE_CHILD_MESSAGE));
            EXPECT_EQ(NoticesOf(kCreateCode).size(), 1u);
            EXPECT_EQ(NoticesOf(kCreateCode)[0].id, 6u);
            EXPECT_EQ(GcAccountBlobStatus(), NET_PENDING) << "logged out";
            Step();
            EXPECT_LT(FrameGetOpacity(m_screen), 1.0f) << "fading out";
        }
        if (c.error) {
            EXPECT_EQ(error->kind, ACT_NOTICE_ACCOUNT_CREATED);
            EXPECT_EQ(error->error, c.shown);
            EXPECT_EQ(Enabled(), "0000") << "until the error is dismissed";
            // An error leaves the screen open. Dismissing it enables the children again and sends
            // no notification, so the player can try once more with the same texts.
            UiErrorShownClose(Screen(ACT_CREATE_CHILD_ERROR));
            EXPECT_EQ(Screen(ACT_CREATE_CHILD_ERROR), 0u);
            EXPECT_TRUE(NoticesOf(kCreateCode).empty());
        }
        // After a success the children stay disabled, because the screen is on its way out. A
        // cancelled request has no dialog to dismiss and gives the children back at once.
        EXPECT_EQ(Enabled(), c.after);
        FrameDestroy(m_screen);
        m_screen = 0;
        // The records are dropped with the screen, so that the next round does not find a dialog
        // of this one.
        UiErrorShownReset();
    }
}

TEST_F(AccountCreateTest, ANoticeWithoutARequestIsNotTheScreens) {
    OpenCreate();
    TypeValid();
    // Zero would be a success if a request were pending. Here it changes nothing, and the valid
    // page keeps its create button.
    Result(0);
    EXPECT_EQ(Made(ACT_CREATE_CHILD_MESSAGE), nullptr);
    EXPECT_EQ(Enabled(), "1111");
}

TEST_F(AccountCreateTest, TheWaitDialogsCancelCancelsClass0) {
    OpenCreate();
    TypeValid();
    CtlSendMsg70(CreateButton());
    const uint32_t wait = Screen(ACT_CREATE_CHILD_WAIT);
    ASSERT_NE(wait, 0u);
    // The cancel does not close the dialog itself. It cancels the request and disables the dialog,
    // which stays until the notice with result 1 ends the wait.
    UiErrorShownCancelWait(wait); // its cancel button
    EXPECT_EQ(GcCreateAccountSeamGet()->cancels, 1u) << "the pending creation was cancelled";
    EXPECT_FALSE(FrameIsEnabled(wait));
    Step(); // the cancelled request's notice 13 with result 1 arrives
    Step();
    EXPECT_EQ(Screen(ACT_CREATE_CHILD_WAIT), 0u);
    EXPECT_EQ(Made(ACT_CREATE_CHILD_ERROR), nullptr) << "a cancel shows nothing";
    EXPECT_EQ(Enabled(), "1111");
}

TEST_F(AccountCreateTest, PrevEndsTheScreenAndLogsOut) {
    GcAccountLoginForTests(2);
    OpenCreate();
    CtlSendMsg70(Screen(ACT_CREATE_CHILD_BTN_PREV));
    ASSERT_EQ(NoticesOf(kCreateCode).size(), 1u);
    EXPECT_EQ(NoticesOf(kCreateCode)[0].id, 6u);
    EXPECT_EQ(GcAccountBlobStatus(), NET_PENDING);
    // The screen is still there while it fades, so the button can be pressed again. The second
    // press must not send another notification.
    CtlSendMsg70(Screen(ACT_CREATE_CHILD_BTN_PREV));
    EXPECT_EQ(NoticesOf(kCreateCode).size(), 1u) << "the screen ends once";
    // Twenty steps are enough for the whole fade. The frame then has opacity zero but still
    // exists, as its owner has to destroy it.
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(FrameGetOpacity(m_screen), 0.0f) << "faded out within 0.25 s";
    EXPECT_TRUE(FrameIsValid(m_screen)) << "the Game frame destroys it";
}

TEST_F(AccountCreateTest, ALanguageChangeShowsTheStateAgain) {
    OpenCreate();
    TypeValid();
    // The language change makes the screen show its current state again. The typed texts, their
    // marks and the enabled button must survive that.
    FrameSetLanguage(0, 0);
    EXPECT_TRUE(FrameIsShown(Page()));
    EXPECT_TRUE(FrameIsEnabled(CreateButton())) << "the page's verdict stands";
    EXPECT_EQ(Marks(), "vvvv");
}

// The screen as the Game frame's child, as the account module hands it over at start-up:
// the pre-game screen asks for it, the player creates, the server accepts, and
// dismissing the success text ends the screen and brings the login back.
std::vector<uint32_t> s_pregameHeard;
// Stands in for the pre-game screen and notes the argument of each message 83, by which the Game
// frame tells it what to show. Calls without a frame get 0 and do not reach the default procedure.
int32_t PregameStandIn(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == 83)
        s_pregameHeard.push_back((uint32_t)(uintptr_t)msg);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

TEST_F(AccountCreateTest, TheGameFrameOpensTheScreenAndTheLoginComesBackAfterTheSuccess) {
    UiGameSetAccountScreens(ActCreateProc, ActEditProc, ActDlgConciseSkillTextOfferProc);
    UiGameSeamsReset(); // the account screens stay: they are the table's defaults now
    ASSERT_EQ(UiGameGetSeams()->accountCreateProc, ActCreateProc);
    UiGameGetSeams()->pregameProc = PregameStandIn;
    s_pregameHeard.clear();
    GcAccountLoginForTests(2);
    UiContextCreate();
    const uint32_t game = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 7, UiGameProc, nullptr, nullptr);
    // Notification 6 from the pre-game screen is its request for account creation. The Game frame
    // answers by creating the screen as its own child.
    FrameNotifyParent(FrameGetChild(game, UI_GAME_CHILD_PREGAME_SCREEN), 6, nullptr, nullptr);
    // The inherited helpers work through m_screen, so pointing it at the Game frame's child lets
    // them type and press there as well.
    m_screen = FrameGetChild(game, UI_GAME_CHILD_ACCOUNT_CREATE);
    ASSERT_TRUE(FrameHasClass(m_screen, ActCreateProc));
    FrameLayoutPass();
    s_pregameHeard.clear();

    TypeValid();
    CtlSendMsg70(CreateButton());
    EXPECT_EQ(GcCreateAccountSeamGet()->calls, 1u);
    EXPECT_EQ(UiErrorShownWaitDialogs(), 1u);
    Result(0);
    const UiErrorShownRecord* success = Made(ACT_CREATE_CHILD_MESSAGE);
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(std::u16string(success->text), std::u16string(TextMakeCoded(298)));
    EXPECT_TRUE(s_pregameHeard.empty()) << "the login waits for the dismissal";

    UiErrorShownClose(success->frame);
    EXPECT_EQ(Screen(ACT_CREATE_CHILD_MESSAGE), 0u);
    EXPECT_EQ(s_pregameHeard, (std::vector<uint32_t>{1})) << "the login screen again";
    EXPECT_EQ(GcAccountBlobStatus(), NET_PENDING) << "logged out";
    // Destroying the Game frame takes the screen with it, so m_screen is cleared. The registered
    // screens are removed before the last reset, which would otherwise take them as defaults again
    // and leave them for later tests.
    FrameDestroy(game);
    m_screen = 0;
    UiContextDestroy();
    UiGameSetAccountScreens(nullptr, nullptr, nullptr);
    UiGameSeamsReset();
}

} // namespace AccountCreateTestLocal
