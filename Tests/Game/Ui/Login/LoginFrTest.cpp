// The login frame: the post-login checks in their order, the ways back to the login
// dialog, the one-time code and choose-account dialogs, the age-rating notice, the
// message-of-the-day notice and the matrix-card result.
#include "Tests/Game/Ui/Login/LoginFixture.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"

#include <cstdlib>

namespace LoginFrTestLocal {

// A dialog's child code is its DLG_ number added to the first dialog code; the same bare number
// indexes dialogProcs in RecordDialogs.
constexpr int32_t kEula = ACT_DIALOG_CHILD_FIRST + DLG_EULA;
constexpr int32_t kMatrix = ACT_DIALOG_CHILD_FIRST + DLG_MATRIX_CARD;
constexpr int32_t kRename = ACT_DIALOG_CHILD_FIRST + DLG_RENAME;
constexpr int32_t kValidation = ACT_DIALOG_CHILD_FIRST + DLG_VALIDATION_ERROR;
constexpr int32_t kChoose = ACT_DIALOG_CHILD_FIRST + DLG_CHOOSE_ACCOUNT;
constexpr int32_t kAuthCode = ACT_DIALOG_CHILD_FIRST + DLG_AUTH_CODE;

// Kept outside the fixture so that the seam's captureless lambda can read it; a test may change
// the version after the seam is installed.
uint32_t s_eulaVersion = 24;

class LoginFrTest : public LoginTest {
protected:
    // The base SetUp resets the seams, so the licence version and the recording dialogs are
    // installed after it. The version is a static that outlives a test, hence the new 24 each
    // time.
    void SetUp() override {
        LoginTest::SetUp();
        s_eulaVersion = 24;
        ActLoginGetSeams()->eulaVersion = [](unsigned) { return s_eulaVersion; };
        RecordDialogs();
    }
    // The frame's own flow: every dialog stands in as a recording frame that answers
    // as the test tells it (the dialogs have tests of their own).
    static void RecordDialogs() {
        for (uint32_t dialog : {DLG_EULA, DLG_MATRIX_CARD, DLG_RENAME, DLG_VALIDATION_ERROR, DLG_CHOOSE_ACCOUNT, DLG_AUTH_CODE})
            ActLoginGetSeams()->dialogProcs[dialog] = ActLoginSeamRecordProc;
    }
    // A successful login with the reply's licence version and matrix flag.
    void LogIn(uint32_t emailStatus, uint8_t eula, uint32_t matrix) {
        // The typed address differs from the one in the reply, so a test can tell which of them
        // the account field holds. The e-mail status goes out ahead of the reply because the
        // checks the reply sets off depend on it.
        TypeLogin(u"typed@example.invalid", u"secret");
        ClickLogin();
        NoticeWord(ACT_NOTICE_EMAIL_STATUS, emailStatus);
        Notice(ACT_NOTICE_LOGIN, LgReply(0, u"server@example.invalid", eula, matrix));
    }
    // The test's answer from a seam dialog.
    void Answer(int32_t code, uint32_t id, void* data = nullptr) {
        // The notice is sent from the dialog's own frame, so the login frame receives it as that
        // child's. The assertion leaves only this helper, and the calling test runs on after a
        // missing dialog.
        const uint32_t child = Child(code);
        ASSERT_NE(child, 0u) << "child " << code;
        FrameNotifyParent(child, id, data, nullptr);
    }
    // Notification 6 hands the login to the scene. Only the newest notice is looked at, so a test
    // that logs in several times clears s_notices before each round.
    bool Completed() const { return !s_notices.empty() && s_notices.back().id == 6; }
};

TEST_F(LoginFrTest, PostLoginChecksInOrder) {
    // rowVersion is what the eulaVersion seam returns for the territory, replyVersion the licence
    // byte in the login reply.
    struct Case {
        uint32_t emailStatus;
        uint32_t rowVersion;
        uint8_t replyVersion;
        uint32_t matrix;
        std::vector<int32_t> dialogs; // the seam dialogs that open, in order
    };
    // Take {2, 24, 23, 1}: status 2 opens the validation dialog, 23 against 24 opens the licence,
    // and the matrix flag opens the card, in that order. Statuses 2 and 3 ask for validation; 0, 1
    // and 4 do not.
    const Case cases[] = {
        {0, 24, 24, 0, {}},
        {0, 24, 23, 0, {kEula}},
        {0, 0, 23, 0, {}}, // version 0 never shows the licence
        {1, 24, 24, 1, {kMatrix}},
        {2, 24, 23, 1, {kValidation, kEula, kMatrix}},
        {3, 24, 24, 0, {kValidation}},
        {4, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.emailStatus) + " " + std::to_string(c.rowVersion) + " " +
                     std::to_string(c.replyVersion) + " " + std::to_string(c.matrix));
        s_notices.clear();
        s_eulaVersion = c.rowVersion;
        GcAccountLoginForTests(2);
        // The reset drops the records of the row before along with what SetUp installed, so the
        // seams are filled again before the frame is created.
        ActLoginSeamsReset();
        ActLoginGetSeams()->eulaVersion = [](unsigned) { return s_eulaVersion; };
        ActLoginGetSeams()->authRegion = [] { return s_region; };
        RecordDialogs();
        Create();
        // Records made while the frame itself was created lie before the mark and do not count as
        // dialogs of the checks.
        const unsigned mark = ActLoginSeamCreateCount();
        LogIn(c.emailStatus, c.replyVersion, c.matrix);
        // The longest row needs three rounds, one for each dialog. The limit of four makes a flow
        // that stops moving fail the expectations below instead of looping forever.
        std::vector<int32_t> opened;
        // Each dialog answers as the player would: validation continues (8), the
        // licence is accepted (6 with the version), the matrix answer is right.
        for (int step = 0; step < 4 && !Completed(); ++step) {
            // A code is added the first time its child is seen alive, so the list holds the order
            // of opening. The message panel is left out because it is no part of the checks.
            for (int32_t code : SeamCodes(mark))
                if (code != ACT_FR_CHILD_MOTD && Child(code) &&
                    std::find(opened.begin(), opened.end(), code) == opened.end())
                    opened.push_back(code);
            if (Child(kValidation)) {
                EXPECT_FALSE(FrameIsShown(Dialog())) << "the login dialog gives way";
                Answer(kValidation, 8);
            } else if (Child(kEula)) {
                EXPECT_EQ(ActLoginSeamCreateGet(ActLoginSeamCreateCount() - 1)->createParam, 2u) << "the territory";
                Answer(kEula, 6, (void*)(uintptr_t)s_eulaVersion);
            } else if (Child(kMatrix)) {
                const ActLoginFrame* f = ActFrLoginGet(m_frame);
                // The card is given a pointer into the frame's own copy of the reply, not a copy
                // of the cells, so m_login must stay in place while the dialog is open.
                EXPECT_EQ(ActLoginSeamCreateGet(ActLoginSeamCreateCount() - 1)->createParam,
                          (uintptr_t)(f->m_login + ACT_LOGIN_CELLS_AT));
                // An answer alone does not finish the check: the card stays open and disabled
                // until the result notice arrives, and result 0 lets the flow go on.
                Answer(kMatrix, 7, (void*)u"A1B2C3");
                EXPECT_FALSE(FrameIsEnabled(Child(kMatrix))) << "until the result";
                NoticeWord(ACT_NOTICE_MATRIX_RESULT, 0);
            }
        }
        EXPECT_EQ(opened, c.dialogs);
        ASSERT_TRUE(Completed());
        // The scene's notice also points into the frame's m_login, so it is compared before the
        // frame is destroyed.
        const ActLoginFrame* f = ActFrLoginGet(m_frame);
        EXPECT_EQ(s_notices.back().data, (uintptr_t)f->m_login);
        EXPECT_EQ(f->m_emailStatus, c.emailStatus);
        EXPECT_FALSE(FrameIsEnabled(m_frame)) << "the frame waits for the scene";
        FrameDestroy(m_frame);
    }
}

TEST_F(LoginFrTest, ATerritoryOutsideTheTableIsNotChecked) {
    FrLogCapture log;
    // With territory 2 the same reply version, 23 against 24, opens the licence; here it must not,
    // and the login still completes. The log is captured from before the frame exists, and exactly
    // one line may name the territory.
    GcAccountLoginForTests(9);
    Create();
    LogIn(0, 23, 0);
    EXPECT_EQ(Child(kEula), 0u);
    EXPECT_TRUE(Completed());
    unsigned lines = 0;
    for (const std::string& line : FrLogCapture::Lines())
        lines += line.find("territory 9") != std::string::npos;
    EXPECT_EQ(lines, 1u);
}

TEST_F(LoginFrTest, BackToLoginLogsOutAndShowsTheDialog) {
    struct Case {
        uint32_t emailStatus;
        uint8_t replyVersion;
        uint32_t matrix;
        int32_t dialog;
        uint32_t answer;
    };
    // The number that means going back depends on the dialog: 7 for the licence and validation,
    // but 6 for the matrix card, where 7 carries the answer.
    const Case cases[] = {
        {0, 23, 0, kEula, 7},
        {0, 24, 1, kMatrix, 6},
        {2, 24, 0, kValidation, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        s_notices.clear();
        GcAccountLoginForTests(2);
        Create();
        LogIn(c.emailStatus, c.replyVersion, c.matrix);
        ASSERT_NE(Child(c.dialog), 0u);
        Answer(c.dialog, c.answer);
        EXPECT_EQ(Child(c.dialog), 0u);
        EXPECT_TRUE(FrameIsShown(Dialog()));
        EXPECT_TRUE(FrameIsEnabled(Dialog()));
        EXPECT_TRUE(FrameIsShown(Child(ACT_FR_CHILD_MOTD)));
        EXPECT_EQ(EditText(Account()), "typed@example.invalid") << "the fields stay";
        EXPECT_FALSE(Completed());
        FrameDestroy(m_frame);
    }
}

TEST_F(LoginFrTest, ValidationLeadsToTheChangeOfEmail) {
    GcAccountLoginForTests(2);
    Create();
    LogIn(3, 24, 0);
    // Answer 6 swaps the validation dialog for the rename dialog, where 8 would have continued
    // with the checks.
    Answer(kValidation, 6);
    ASSERT_NE(Child(kRename), 0u);
    EXPECT_EQ(Child(kValidation), 0u);
    // The change is done: 16's record {result, old, new}.
    std::vector<uint8_t> changed(260, 0);
    // The first 4 bytes stay zero as the result, and the old address starts at byte 4 with two
    // bytes a character: 'o' goes to byte 4 and byte 5 stays 0. Writing the low byte is enough for
    // ASCII text.
    const char16_t* oldMail = u"old@example.invalid";
    for (unsigned i = 0; oldMail[i]; ++i)
        changed[4 + 2 * i] = (uint8_t)oldMail[i];
    Answer(kRename, 6, changed.data());
    EXPECT_EQ(Child(kRename), 0u);
    EXPECT_EQ(EditText(Account()), "") << "the fields are cleared";
    const UiErrorShownRecord* message = LastError();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->childCode, ACT_FR_CHILD_EMAIL_CHANGED);
    EXPECT_TRUE(FrameIsShown(Dialog()));
}

TEST_F(LoginFrTest, AValidationMailSentAgainIsShownThenTheChecksGoOn) {
    GcAccountLoginForTests(2);
    Create();
    LogIn(2, 24, 0);
    // Answer 9 closes nothing off by itself: the flow waits on the message, and closing that
    // resumes the checks. With matching versions and no matrix flag none is left, so the login
    // completes at once.
    Answer(kValidation, 9);
    const UiErrorShownRecord* message = LastError();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->childCode, ACT_FR_CHILD_MAIL_SENT);
    EXPECT_FALSE(Completed());
    UiErrorShownClose(message->frame);
    EXPECT_TRUE(Completed());
}

TEST_F(LoginFrTest, ARefusedMatrixAnswerShowsItsErrorThenLogsOut) {
    GcAccountLoginForTests(2);
    Create();
    LogIn(0, 24, 1);
    Answer(kMatrix, 7, (void*)u"A1");
    EXPECT_EQ(ActLoginSeamMatrixAnswers(), 1u);
    // A result other than 0 is a refusal. The error record carries the notice code as its kind and
    // 57 as its error, and the card goes away only once that error is closed.
    NoticeWord(ACT_NOTICE_MATRIX_RESULT, 57);
    EXPECT_TRUE(FrameIsEnabled(Child(kMatrix))) << "enabled again";
    const UiErrorShownRecord* e = LastError();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->childCode, ACT_FR_CHILD_MATRIX_ERROR);
    EXPECT_EQ(e->kind, (uint32_t)ACT_NOTICE_MATRIX_RESULT);
    EXPECT_EQ(e->error, 57u);
    UiErrorShownClose(e->frame);
    EXPECT_EQ(Child(kMatrix), 0u);
    EXPECT_TRUE(FrameIsShown(Dialog()));
    EXPECT_FALSE(Completed());
}

TEST_F(LoginFrTest, OneTimeCodeAndChooseAccount) {
    Create();
    TypeLogin(u"typed@example.invalid", u"secret");
    ClickLogin();
    // The notice's word is the kind of code asked for and reaches the dialog as its create
    // parameter. No login reply has come yet, so this happens ahead of the post-login checks.
    NoticeWord(ACT_NOTICE_AUTH_CODE, 3);
    ASSERT_NE(Child(kAuthCode), 0u);
    EXPECT_EQ(ActLoginSeamCreateGet(ActLoginSeamCreateCount() - 1)->createParam, 3u) << "the kind";
    EXPECT_FALSE(FrameIsShown(Dialog()));
    NoticeWord(ACT_NOTICE_AUTH_CODE, 4); // asked again: one dialog, the new kind
    EXPECT_EQ(ActLoginSeamCreateGet(ActLoginSeamCreateCount() - 1)->createParam, 4u);
    Answer(kAuthCode, 6);
    EXPECT_EQ(Child(kAuthCode), 0u);
    EXPECT_TRUE(FrameIsShown(Dialog()));
    // The choice of game account (notification 9 of the dialog) closes a code dialog.
    NoticeWord(ACT_NOTICE_AUTH_CODE, 5);
    FrameNotifyParent(Dialog(), 9, nullptr, nullptr);
    EXPECT_EQ(Child(kAuthCode), 0u);
    ASSERT_NE(Child(kChoose), 0u);
    Answer(kChoose, 7);
    EXPECT_EQ(Child(kChoose), 0u);
    EXPECT_TRUE(FrameIsShown(Dialog()));
}

TEST_F(LoginFrTest, RatingNoticeFollowsTheEffectiveRegion) {
    // Set before Create, since the locale's region is already stored when the frame has been made.
    // The fixture's TearDown unsets it again.
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    Create();
    EXPECT_EQ(ActFrLoginGet(m_frame)->m_region, -1);
    EXPECT_EQ(ActFrLoginGet(m_frame)->m_localeRegion, 1);
    ASSERT_NE(Child(ACT_FR_CHILD_RATING), 0u) << "a Korean locale before the server speaks";
    EXPECT_NE(Child(ACT_FR_CHILD_RATING_REASON), 0u);
    EXPECT_NE(Child(ACT_FR_CHILD_RATING_TEXT), 0u);
    // Region -1 means the server has not spoken and the locale decides. Once it sends 0, that wins
    // over the Korean locale, and all three rating children go.
    NoticeWord(ACT_NOTICE_REGION, 0);
    EXPECT_EQ(Child(ACT_FR_CHILD_RATING), 0u);
    EXPECT_EQ(Child(ACT_FR_CHILD_RATING_REASON), 0u);
    EXPECT_EQ(Child(ACT_FR_CHILD_RATING_TEXT), 0u);
    NoticeWord(ACT_NOTICE_REGION, 1);
    // The frame ids are kept so that the repeated notice can be told from one that destroys the
    // children and builds them again.
    const uint32_t rating = Child(ACT_FR_CHILD_RATING), text = Child(ACT_FR_CHILD_RATING_TEXT);
    ASSERT_NE(rating, 0u);
    NoticeWord(ACT_NOTICE_REGION, 1);
    EXPECT_EQ(Child(ACT_FR_CHILD_RATING), rating) << "the same region leaves it untouched";
    EXPECT_EQ(Child(ACT_FR_CHILD_RATING_TEXT), text);
    // Creating an account sends the effective region.
    FrameNotifyParent(DlgChild(ACT_DLG_CHILD_BTN_CREATE), 6, nullptr, nullptr);
    ASSERT_FALSE(s_notices.empty());
    EXPECT_EQ(s_notices.back().id, 7u);
    EXPECT_EQ(s_notices.back().data, 1u);
}

TEST_F(LoginFrTest, MessageOfTheDayNotice) {
    Create();
    const uint32_t motd = Child(ACT_FR_CHILD_MOTD);
    ASSERT_NE(motd, 0u);
    Notice(ACT_NOTICE_MOTD_STORED, nullptr, 0);
    EXPECT_EQ(Child(ACT_FR_CHILD_MOTD), motd) << "no second panel";
    // With the one-time code dialog open the new panel stays hidden, and so does
    // nothing else.
    TypeLogin(u"typed@example.invalid", u"secret");
    ClickLogin();
    NoticeWord(ACT_NOTICE_AUTH_CODE, 1);
    // The panel is destroyed first because a notice leaves an existing one alone; only then does
    // the next notice create a panel while the code dialog is open.
    FrameDestroy(motd);
    Notice(ACT_NOTICE_MOTD_STORED, nullptr, 0);
    ASSERT_NE(Child(ACT_FR_CHILD_MOTD), 0u);
    EXPECT_FALSE(FrameIsShown(Child(ACT_FR_CHILD_MOTD)));
    EXPECT_TRUE(FrameIsShown(m_frame));
    EXPECT_TRUE(FrameIsShown(Child(kAuthCode)));
}

TEST_F(LoginFrTest, SubmittedPasswordStartsALoginWithTheTypedAccount) {
    Create();
    Type(Account(), u"typed@example.invalid");
    // SetUp's Sentinel friend shows whether a login began, since starting one empties the friend
    // table. It is put back before the second call, and its survival proves that call was ignored
    // while the first login waits.
    ActFrLoginSubmitPassword(m_frame, u"given");
    EXPECT_NE(DlgChild(ACT_DLG_CHILD_WAIT), 0u);
    EXPECT_FALSE(FriendGetByFriendName(u"Sentinel")) << "the friend list starts anew";
    FriendAdd(u"Sentinel", u"Sentinel", FRIEND_CATEGORY_PARTY);
    ActFrLoginSubmitPassword(m_frame, u"again"); // one login at a time
    EXPECT_TRUE(FriendGetByFriendName(u"Sentinel"));
}

TEST_F(LoginFrTest, HideUiAndOptions) {
    // The flag is set ahead of Create because the box takes its state from it. Notification 8
    // clears the flag and 7 sets it; going 1, 0, 1 makes each notice change the value, so neither
    // check can pass by default.
    PrefSetFlag(20, 1);
    Create();
    const uint32_t hide = Child(ACT_FR_CHILD_HIDE_UI);
    EXPECT_EQ(CtlQueryMsg72(hide), 1u) << "checked from the preference";
    FrameNotifyParent(hide, 8, nullptr, nullptr);
    EXPECT_EQ(PrefGetFlag(20), 0u);
    FrameNotifyParent(hide, 7, nullptr, nullptr);
    EXPECT_EQ(PrefGetFlag(20), 1u);
}

} // namespace LoginFrTestLocal
