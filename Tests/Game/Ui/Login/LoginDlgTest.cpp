// The login dialog and the login control: the prefill, the account's domain suffix and
// the credentials record, validity, a refused address, the login results, cancelling,
// the territory choice and the network diagnostic's report path.
#include "Tests/Game/Ui/Login/LoginFixture.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"

#include "Base/Services/Url.h"

#include "Base/Os/Posix/OsPath.h"
#include "Engine/Sound/Sound.h"
#include "Net/DiagLib/DiagLib.h"
#include "Net/GameLib/GameLib.h"

#include <filesystem>

namespace LoginDlgTestLocal {

// Command line beats saved preference, and the remember flag guards the saved values alone: row 3
// has both and yields the command line's, row 4 clears the flag and still takes the command line's
// account.
TEST_F(LoginTest, PrefillPicksTheAccountAndTheFocus) {
    struct Case {
        uint32_t remember;
        const char16_t* email;
        const char16_t* security;
        const char16_t* cmdEmail;
        const char16_t* cmdCharacter;
        const char* account;   // what reaches EditAccount
        const char* character; // the prefill's character name
        bool passwordFocused;
    };
    // The focus depends on the account, not on the character name: the last row prefills "Solo"
    // but leaves the account empty, so the focus stays on the account edit.
    const Case cases[] = {
        {1, u"kept@example.invalid", u"Hero", u"", u"", "kept@example.invalid", "Hero", true},
        {0, u"kept@example.invalid", u"Hero", u"", u"", "", "", false},
        {1, u"kept@example.invalid", u"Hero", u"cmd@example.invalid", u"Other", "cmd@example.invalid", "Other", true},
        {0, u"", u"", u"cmd@example.invalid", u"", "cmd@example.invalid", "", true},
        {1, u"", u"", u"", u"Solo", "", "Solo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.account) + "/" + c.character);
        // Preferences and parameters outlive the dialog, so every row writes all five inputs, the
        // empty ones too; otherwise a row would inherit the values of the one before.
        PrefSetFlag(kPrefFlagEmailAddress, c.remember);
        PrefSetString(kPrefStringEmail, c.email);
        PrefSetString(kPrefStringSecurity, c.security);
        ParamSetString(PARAM_STRING_EMAIL, c.cmdEmail);
        ParamSetString(PARAM_STRING_CHARACTER, c.cmdCharacter);
        // The character name is checked in the prefill record itself, the account through the edit
        // that the new dialog fills from the same settings.
        ActLoginPrefill prefill;
        ActLoginPrefillRead(&prefill);
        EXPECT_EQ(LgNarrow(prefill.character), c.character);
        Create();
        EXPECT_EQ(EditText(Account()), c.account);
        EXPECT_EQ(FrameGetFocus(), c.passwordFocused ? Password() : Account());
        FrameDestroy(m_frame);
    }
}

// The suffix is checked through what is sent: the typed name plus the domain of the operator that
// language, region or a chosen territory selects, or the bare name when none applies.
TEST_F(LoginTest, SuffixFollowsLanguageTerritoryAndRegion) {
    struct Case {
        unsigned language;
        int32_t region;
        int territory; // -1: none chosen
        const char16_t* typed;
        const char* sent;
    };
    // An "@" in the typed text keeps the account as typed. A chosen territory overrides the
    // language: language 1 alone gives kind1, with territory 2 it gives kind6. Territory 0 with
    // language 0 and no region adds nothing, so "name" is sent bare.
    const Case cases[] = {
        {1, -1, -1, u"name", "name@kind1.invalid"},
        {1, -1, -1, u"na@me", "na@me"},
        {6, -1, -1, u"name", "name@kind3.invalid"},
        {8, -1, -1, u"name", "name@kind4.invalid"},
        {0, 3, -1, u"name", "name@kind3.invalid"},
        {0, 4, -1, u"name", "name@kind4.invalid"},
        {0, 5, -1, u"name", "name@kind5.invalid"}, // the dialog chose the operator's row
        {0, -1, 1, u"name", "name@kind5.invalid"},
        {0, -1, 2, u"name", "name@kind6.invalid"},
        {1, -1, 2, u"name", "name@kind6.invalid"},
        {0, -1, 0, u"name", "name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + " " + std::to_string(c.region) + " " +
                     std::to_string(c.territory) + " " + c.sent);
        // Language and region have to be in place before Create, because the dialog makes its own
        // territory choice from them while it is built; the row's explicit territory is sent
        // afterwards and replaces that choice.
        TextSetLanguage(c.language);
        s_region = c.region;
        Create();
        if (c.territory >= 0)
            FrameSendMessage(DlgChild(ACT_DLG_CHILD_HOST), ACT_PAGE_MSG_TERRITORY, (void*)(uintptr_t)c.territory,
                             nullptr);
        TypeLogin(c.typed, u"pw");
        const ActLoginCredentials got = Credentials();
        // The whole record is zeroed before the expected text goes in, so the memcmp also demands
        // zeros behind both strings: stale characters after a terminator would fail the row.
        ActLoginCredentials want;
        memset(&want, 0, sizeof(want));
        for (unsigned i = 0; c.sent[i]; ++i)
            want.account[i] = (char16_t)c.sent[i];
        want.password[0] = u'p';
        want.password[1] = u'w';
        EXPECT_EQ(0, memcmp(&got, &want, sizeof(want))) << "the record byte for byte";
        EXPECT_EQ(FrameGetChild(Account(), ACT_ACCOUNT_CHILD_SUFFIX) != 0, std::string(c.sent) != LgNarrow(c.typed));
        FrameDestroy(m_frame);
    }
}

TEST_F(LoginTest, AnAtSignOrKindSevenRemovesTheSuffixChild) {
    TextSetLanguage(1);
    Create();
    Type(Account(), u"name");
    EXPECT_EQ(Suffix(), "@kind1.invalid");
    Type(Account(), u"name@");
    EXPECT_EQ(FrameGetChild(Account(), ACT_ACCOUNT_CHILD_SUFFIX), 0u);
    Type(Account(), u"name");
    // The child has to be back before the language changes; without this check the last
    // expectation would also pass if the suffix had simply never returned after the "@" was
    // deleted.
    ASSERT_NE(FrameGetChild(Account(), ACT_ACCOUNT_CHILD_SUFFIX), 0u);
    // The language changes to one without an operator of its own: kind 7.
    TextSetLanguage(0);
    // TextSetLanguage alone changes the setting; this call brings the change to the frames that
    // already exist. The account still reads "name", so the language is the one reason left for
    // the child to go.
    FrameSetLanguage(0, 0);
    EXPECT_EQ(FrameGetChild(Account(), ACT_ACCOUNT_CHILD_SUFFIX), 0u);
}

// Kept at namespace scope because MarkSpy is a plain function and can't capture a test's locals.
// Each marker message replaces the content, so the test sees the last set sent.
std::vector<uint32_t> s_marks;

// Sees the markers the account edit is given.
int32_t MarkSpy(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The values are copied out during the message, so the test can compare them after the
    // sender's call has returned.
    if (hdr->frameId && hdr->msgId == 73 && msg) {
        const CtlEditMarkers* markers = (const CtlEditMarkers*)msg;
        s_marks.assign(markers->values, markers->values + markers->count);
    }
    // Messages for a frame go on to FrameDefProc, message 73 included, so the spy watches without
    // swallowing anything.
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

TEST_F(LoginTest, AccountCharactersTheEmailRulesRefuseAreMarked) {
    Create();
    // The spy goes in after Create, so markers set while the dialog was being built are not
    // recorded.
    FrameSubclass(Account(), MarkSpy, 0);
    s_marks.clear();
    Type(Account(), u"Ab<c(");
    // Upper case is compared as lower case; every character gets a flag.
    std::vector<uint32_t> want;
    // The expected flags are derived from the validator, one for each character, with 1 for a
    // refused one.
    for (char16_t c : std::u16string(u"ab<c("))
        want.push_back(ValidateEmailChar(c, 4) ? 0u : 1u);
    EXPECT_EQ(s_marks, want);
    // The literal pins the result independently: in "Ab<c(" the characters at 2 and 4 are refused.
    // If the validator's rules changed, the comparison above could still agree with itself, but
    // this one would fail.
    EXPECT_EQ(s_marks, (std::vector<uint32_t>{0, 0, 1, 0, 1}));
}

// One dialog is taken through its states in order, and each step relies on what the earlier ones
// left in the edits: the backslash account is tried while the password is still empty, and the
// final empty account while "pw" is still there.
TEST_F(LoginTest, ValidityAndTheLoginButton) {
    Create();
    const uint32_t button = DlgChild(ACT_DLG_CHILD_BTN_LOGIN);
    EXPECT_FALSE(FrameIsEnabled(button)) << "nothing typed";
    Type(Account(), u"someone@example.invalid");
    EXPECT_FALSE(FrameIsEnabled(button)) << "no password";
    Type(Account(), u"domain\\someone");
    EXPECT_TRUE(FrameIsEnabled(button)) << "a backslash needs no password";
    Type(Account(), u"someone@example.invalid");
    Type(Password(), u"pw");
    EXPECT_TRUE(FrameIsEnabled(button));
    Type(Account(), u"");
    EXPECT_FALSE(FrameIsEnabled(button));
}

TEST_F(LoginTest, AnAccountThatIsNoEmailAddressIsNeverSent) {
    Create();
    TypeLogin(u"not-an-address", u"pw");
    ClickLogin();
    // The refusal happens in the dialog itself: the error text appears straight after the click,
    // without a Step, and no wait dialog is opened.
    const UiErrorShownRecord* text = LastError();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->childCode, ACT_DLG_CHILD_ERROR);
    EXPECT_EQ(text->kind, 0u) << "a plain text";
    EXPECT_NE(text->text[0], 0) << "text 1276 with the address";
    FramePosition position = {};
    FrameGetPosition(text->frame, &position);
    // Centred in its parent: the offsets from the two edges add up to the size.
    EXPECT_EQ(position.left + position.right, 500.0f);
    EXPECT_EQ(position.bottom + position.top, 500.0f);
    EXPECT_EQ(DlgChild(ACT_DLG_CHILD_WAIT), 0u);
    // Starting a login empties the friend list, as the test without the login library shows, so a
    // surviving "Sentinel" entry proves that the click got no further than the address check.
    EXPECT_TRUE(FriendGetByFriendName(u"Sentinel")) << "no login started";
    EXPECT_FALSE(FrameIsEnabled(Dialog()));
    UiErrorShownClose(text->frame); // dismissed
    EXPECT_TRUE(FrameIsEnabled(Dialog()));
}

// Each row feeds one login result to a waiting dialog and checks what is saved, what the host
// hears, which error text opens and whether the dialog can be used again.
TEST_F(LoginTest, LoginResults) {
    struct Case {
        uint32_t error;
        uint32_t remember;
        int32_t errorChild;  // -1: no error text
        uint32_t shownError; // of the error text
        bool usable;         // the dialog is enabled right after the result
    };
    // Result 0 leaves the dialog disabled, as the login goes on. Result 1 is a cancel and shows
    // nothing. Results 8 and 248 block the dialog until their text is closed, while 3039 is shown
    // as error 247 in the other error child and leaves the dialog usable.
    const Case cases[] = {
        {0, 1, -1, 0, false},   {0, 0, -1, 0, false},     {1, 1, -1, 0, true},
        {8, 1, 12, 8, false},   {3039, 1, 10, 247, true}, {248, 1, 12, 248, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        FrLogCapture log;
        // Notices, shown errors and the account state are shared between rows, so they are cleared
        // before each dialog is built; the counts below would otherwise include earlier rows.
        s_notices.clear();
        UiErrorShownReset();
        GcAccountLoginForTests(0);
        PrefSetFlag(kPrefFlagEmailAddress, c.remember);
        // The saved, typed and server addresses all differ, so the preference read afterwards
        // tells which one was stored.
        PrefSetString(kPrefStringEmail, u"old@example.invalid");
        PrefSetString(kPrefStringSecurity, u"Hero");
        Create();
        TypeLogin(u"typed@example.invalid", u"secret");
        ClickLogin();
        ASSERT_NE(DlgChild(ACT_DLG_CHILD_WAIT), 0u) << "waiting";
        EXPECT_FALSE(FrameIsEnabled(Dialog()));
        Notice(ACT_NOTICE_LOGIN, LgReply(c.error, u"server@example.invalid", 24));
        EXPECT_EQ(DlgChild(ACT_DLG_CHILD_WAIT), 0u);
        EXPECT_EQ(log.Saw("OnAccountLogin err=" + std::to_string(c.error)), c.error != 0);
        if (c.error == 0) {
            // A successful login saves the address from the server's reply, not the typed one;
            // with the flag off the old address is erased rather than kept. The saved character
            // name is cleared in both cases.
            EXPECT_EQ(LgNarrow(PrefGetString(kPrefStringEmail)), c.remember ? "server@example.invalid" : "");
            EXPECT_EQ(LgNarrow(PrefGetString(kPrefStringSecurity)), "");
            ASSERT_EQ(s_notices.size(), 1u);
            EXPECT_EQ(s_notices[0].id, 6u);
            // The notice carries the address of the frame's own login record, not a copy, so it is
            // compared before the frame is destroyed.
            EXPECT_EQ(s_notices[0].data, (uintptr_t)ActFrLoginGet(m_frame)->m_login);
        } else {
            EXPECT_TRUE(s_notices.empty());
            EXPECT_EQ(EditText(Password()), "") << "the password never survives a failure";
            EXPECT_EQ(EditText(Account()), "typed@example.invalid");
        }
        if (c.errorChild < 0) {
            EXPECT_EQ(UiErrorShownCount(), 0u);
        } else {
            const UiErrorShownRecord* e = LastError();
            ASSERT_TRUE(e);
            EXPECT_EQ(e->childCode, c.errorChild);
            EXPECT_EQ(e->kind, ACT_NOTICE_LOGIN);
            EXPECT_EQ(e->error, c.shownError);
        }
        // This has to come before the error texts are closed below, because closing one enables
        // the dialog and would hide the difference between the two kinds.
        EXPECT_EQ(FrameIsEnabled(Dialog()), c.usable);
        if (c.errorChild == ACT_DLG_CHILD_ERROR) {
            UiErrorShownClose(LastError()->frame);
            EXPECT_TRUE(FrameIsEnabled(Dialog())) << "usable once the text is dismissed";
            EXPECT_EQ(DlgChild(ACT_DLG_CHILD_ERROR), 0u);
        }
        if (c.errorChild == ACT_DLG_CHILD_SOFT_ERROR) {
            UiErrorShownClose(LastError()->frame);
            EXPECT_EQ(DlgChild(ACT_DLG_CHILD_SOFT_ERROR), 0u);
            EXPECT_TRUE(FrameIsEnabled(Dialog()));
        }
        FrameDestroy(m_frame);
        GcAccountResetForTests();
    }
}

TEST_F(LoginTest, WithoutTheLoginLibraryTheLoginFailsWithItsError) {
    Create();
    TypeLogin(u"typed@example.invalid", u"secret");
    ClickLogin();
    // The list is emptied when the login starts, even though this login then fails.
    EXPECT_FALSE(FriendGetByFriendName(u"Sentinel")) << "the friend list starts anew";
    // The failure is not delivered within the click, so the frames are stepped until the wait
    // dialog closes. The limit of 20 keeps a lost result from hanging the test; LastError then
    // fails it.
    for (int i = 0; i < 20 && DlgChild(ACT_DLG_CHILD_WAIT); ++i)
        Step();
    const UiErrorShownRecord* e = LastError();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->childCode, ACT_DLG_CHILD_ERROR);
    EXPECT_EQ(e->error, 248u);
}

TEST_F(LoginTest, CancelDisablesOnlyTheWaitDialogUntilTheResult) {
    Create();
    TypeLogin(u"typed@example.invalid", u"secret");
    ClickLogin();
    const uint32_t wait = DlgChild(ACT_DLG_CHILD_WAIT);
    ASSERT_NE(wait, 0u);
    // Cancelling is a request, not the end of the login: the wait dialog is disabled, so it can't
    // be cancelled twice, and the login dialog stays blocked until result 1 arrives.
    UiErrorShownCancelWait(wait); // its cancel button
    EXPECT_FALSE(FrameIsEnabled(wait));
    EXPECT_EQ(DlgChild(ACT_DLG_CHILD_WAIT), wait) << "it stays until the result";
    EXPECT_FALSE(FrameIsEnabled(Dialog()));
    Notice(ACT_NOTICE_LOGIN, LgReply(1));
    EXPECT_EQ(DlgChild(ACT_DLG_CHILD_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(Dialog()));
    EXPECT_EQ(UiErrorShownCount(), 0u) << "a cancelled login shows nothing";
}

TEST_F(LoginTest, TheHiddenDialogForgetsThePassword) {
    Create();
    TypeLogin(u"typed@example.invalid", u"secret");
    FrameShow(Dialog(), 0);
    EXPECT_EQ(EditText(Password()), "");
    EXPECT_EQ(EditText(Account()), "typed@example.invalid");
}

TEST_F(LoginTest, TerritoryListAndChoice) {
    struct Case {
        int installed; // -1: none
        unsigned language;
        int32_t region;
        bool shown;
        uint32_t row;
        const char* suffix; // what the territory sent makes of the account
    };
    // An installed territory or language 7 makes the list visible. Language 7 selects row 1 even
    // against region 6, as the last row shows; otherwise regions 5 and 6 select rows 1 and 2, and
    // the remaining rows fall back to row 0.
    const Case cases[] = {
        {-1, 0, -1, false, 0, ""},          {5, 0, -1, true, 0, ""},
        {6, 0, 6, true, 2, "@kind6.invalid"}, {-1, 0, 5, false, 1, "@kind5.invalid"},
        {-1, 7, -1, true, 1, "@kind5.invalid"}, {5, 0, 2, true, 0, ""},
        {5, 7, 6, true, 1, "@kind5.invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.installed) + " " + std::to_string(c.language) + " " + std::to_string(c.region));
        // The installed territory lives in the registry and would carry over to the next row, so
        // the key is deleted first; -1 then really means that none is installed.
        OsRegDeleteKey(OS_HKEY_CURRENT_USER, kInstallFolder);
        if (c.installed >= 0)
            InstallTerritory(c.installed);
        TextSetLanguage(c.language);
        s_region = c.region;
        Create();
        const uint32_t drop = DlgChild(ACT_DLG_CHILD_TERRITORY);
        EXPECT_EQ(FrameIsShown(drop), c.shown);
        EXPECT_EQ(FrameIsShown(DlgChild(ACT_DLG_CHILD_TERRITORY_TEXT)), c.shown);
        EXPECT_EQ(CtlDropListGetSelection(drop), c.row);
        Type(Account(), u"name");
        // The suffix shows that the selected row's territory reached the account control, also
        // when the list is hidden: with region 5 and nothing installed it is still
        // "@kind5.invalid".
        EXPECT_EQ(Suffix(), c.suffix);
        FrameDestroy(m_frame);
    }
}

// The notification carries the row number as its data. Row 9 is sent while row 1 is in force, so
// an unchanged suffix shows that an unknown row is ignored and doesn't reset the territory.
TEST_F(LoginTest, ChoosingATerritorySendsItsValue) {
    Create();
    Type(Account(), u"name");
    const uint32_t drop = DlgChild(ACT_DLG_CHILD_TERRITORY);
    FrameNotifyParent(drop, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)2, nullptr);
    EXPECT_EQ(Suffix(), "@kind6.invalid");
    FrameNotifyParent(drop, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)1, nullptr);
    EXPECT_EQ(Suffix(), "@kind5.invalid");
    FrameNotifyParent(drop, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)9, nullptr); // no such row
    EXPECT_EQ(Suffix(), "@kind5.invalid");
}

TEST_F(LoginTest, LinksAndTheCreateButton) {
    Create();
    FrameNotifyParent(DlgChild(ACT_DLG_CHILD_BTN_FORGOT), 6, nullptr, nullptr);
    char url[URL_OPEN_CHARS];
    // The expected address comes from the same formatter and an id, so the test checks which link
    // is opened without spelling out its text.
    UrlFormat(11, sizeof(url), url);
    EXPECT_EQ(s_openedUrl, url);
    CtlSendMsg70(DlgChild(ACT_DLG_CHILD_SUPPORT));
    UrlFormat(17, sizeof(url), url); // the link button's row 13: the help centre
    EXPECT_EQ(s_openedUrl, url);
    FrameNotifyParent(DlgChild(ACT_DLG_CHILD_BTN_CREATE), 6, nullptr, nullptr);
    // A count of one also shows that the two links before it opened their pages without notifying
    // the host.
    ASSERT_EQ(s_notices.size(), 1u);
    EXPECT_EQ(s_notices[0].id, 7u);
    EXPECT_EQ(s_notices[0].data, 0u) << "the effective region, not -1";
}

std::u16string s_diagPath;

TEST_F(LoginTest, NetworkDiagnosticWritesBesideTheUserData) {
    // The seam replaces the real diagnostic, so the test records the path it would be given and
    // nothing is run.
    ActLoginGetSeams()->runDiagnostic = [](const char16_t* path) {
        s_diagPath = path;
        return 0;
    };
    s_diagPath.clear();
    SndUseQuietDeviceForTests(true);
    SndObserverStart();
    SndObserverWatchControls(true);
    char16_t folder[260] = {};
    ASSERT_TRUE(InstallGetUserDataPath(folder, 260));
    char posix[4096];
    ASSERT_TRUE(OsPathToPosix(folder, posix, sizeof(posix)));
    // The folder is removed before the click, so finding it afterwards proves that the button's
    // handler created it.
    std::filesystem::remove_all(posix);
    Create();
    FrameNotifyParent(DlgChild(ACT_DLG_CHILD_BTN_NETDIAG), 6, nullptr, nullptr);
    // The expected path is in the Windows form with a backslash; the converted form in posix
    // serves the file system checks.
    EXPECT_EQ(s_diagPath, std::u16string(folder) + u"\\" + DiagGetLogFileName());
    EXPECT_TRUE(std::filesystem::is_directory(posix)) << "the folder is made when missing";
    bool faded = false;
    // Other sounds may be observed as well, so the whole record is searched for one stop-all call
    // with a 100 ms fade.
    for (unsigned i = 0; i < SndObserverCount(); ++i) {
        const SndObservedCall* call = SndObserverGet(i);
        faded |= call->kind == SND_OBSERVED_STOP_ALL && call->fadeMs == 100;
    }
    EXPECT_TRUE(faded) << "every sound fades out over 100 ms first";
    // Observer and quiet device are global, so both are put back for the tests that follow.
    SndObserverStop();
    SndUseQuietDeviceForTests(false);
}

} // namespace LoginDlgTestLocal
