// The dialogs that follow a login: the licence agreement (which file by language, the
// byte-order mark, a missing file, a language change, accept and decline), the e-mail
// validation dialog (its links, sending the mail again and the results of notice 17)
// and the change of e-mail (the submit rule, the three refusals that send nothing, the
// results of notice 16, dismissing an error).
#include "Tests/Game/Ui/Login/LoginFixture.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"

#include "Base/Rtl/File.h"
#include "Game/Const/ConstText.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Ui/Account/ActDlgEula.h"
#include "Game/Ui/Account/ActDlgValidation.h"

#include <iterator>

namespace AccountDialogsTestLocal {

// The agreement's bytes: UTF-16 little-endian, with or without the mark.
std::string Utf16(const std::u16string& text, bool mark) {
    // The length 2 is given so that the mark is copied by count; FF FE is U+FEFF with its low byte
    // first.
    std::string bytes = mark ? std::string("\xFF\xFE", 2) : std::string();
    for (char16_t c : text) {
        // Each code unit gives its low byte, then its high byte, so 'F' (0x0046) becomes 46 00. A
        // surrogate pair needs no special care, as it is simply two units.
        bytes += (char)(c & 0xFF);
        bytes += (char)(c >> 8);
    }
    return bytes;
}

// Holds one dialog at a time. Open() overwrites m_dialog without destroying the frame it named, so
// a test that opens several dialogs has to destroy each one before opening the next.
class AccountDialogsTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        const FrameFormControl eula[] = {
            {ACT_EULA_CHILD_TITLE, 10, 10, 380, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
            {ACT_EULA_CHILD_TEXT, 10, 40, 380, 300, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
            {ACT_EULA_CHILD_ACCEPT, 60, 350, 100, 30, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
            {ACT_EULA_CHILD_DECLINE, 240, 350, 100, 30, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        };
        std::vector<FrameFormControl> controls(std::begin(eula), std::end(eula));
        // The table is const, so the flag is added on a copy before the form is created from it.
        for (FrameFormControl& c : controls)
            c.flags |= FRAME_FORM_CHILD_CODE;
        FrameFormCreate(0, u"ActDlgEula", FrameFormDims{400, 400}, (unsigned)controls.size(), controls.data());
        // GcTransRuns() is a running count, so the value at the end of set-up is kept and
        // Requests() reports only what came after it.
        m_queuedBefore = GcTransRuns();
    }
    // Undoes the set-up in reverse: the dialog goes first, then the transactions, then the base
    // fixture. The validity check covers a test that destroyed its dialog but left the id in
    // m_dialog.
    void TearDown() override {
        if (m_dialog && FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        GcTransDestroyAll();
        LoginTest::TearDown();
    }
    // The agreement file of a territory's row for a language.
    void WriteAgreement(unsigned territory, unsigned language, const std::string& bytes) {
        // The path comes from the same table row that describes the territory's licence, so the
        // tests hold no file names of their own.
        const char16_t* path = ConstEulaGet(territory)->file[language];
        uint32_t error = 0;
        HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
        // A fatal assertion in a helper leaves only the helper. The test is marked as failed but
        // goes on, with no file written.
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    // The size given here matches the 400 by 400 of the form made in SetUp. The layout pass runs
    // before returning, because the dialog's contents are read straight afterwards and the list
    // can be filled during that pass, as the language test shows.
    uint32_t Open(FrameProc proc, void* createParam) {
        m_dialog = FrameCreate(m_scene, 0, 0, proc, createParam, nullptr);
        FrameMove(m_dialog, FrameVec2{100, 100}, FrameVec2{400, 400});
        FrameLayoutPass();
        return m_dialog;
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
    // The agreement's lines as the list holds them.
    std::vector<std::string> Lines() const {
        // Item codes run upward from 0 and the loop stops at the first code without a frame, so an
        // empty list gives an empty vector.
        std::vector<std::string> out;
        const uint32_t list = Child(ACT_EULA_CHILD_TEXT);
        for (int32_t code = 0; const uint32_t item = CtlFrameListGetItemFrameId(list, code); ++code) {
            const ActEulaLine* line = ActEulaLineGet(item);
            // The text is taken by its character count, and the temporary string supplies the
            // terminator that the conversion from a plain pointer needs. An item without a line
            // becomes "?", which keeps its place and makes the comparison fail visibly.
            out.push_back(line ? LgNarrow(std::u16string(line->text, line->chars).c_str()) : "?");
        }
        return out;
    }
    // Counts from the baseline in m_queuedBefore. A test that loops over cases moves the baseline
    // forward after each one, or the counts would add up.
    unsigned Requests() const { return GcTransRuns() - m_queuedBefore; }
    // Hands the parent a child's notification directly, with no mouse or keyboard input and no
    // data.
    static void Notify(uint32_t child, uint32_t id) { FrameNotifyParent(child, id, nullptr, nullptr); }
    // The last error or message text made for the dialog.
    const UiErrorShownRecord* Message(int32_t code) const {
        // Runs from the newest record to the oldest; with three records i takes 2, 1, 0, and the
        // test before the decrement stops the unsigned counter from wrapping. Both parent and
        // child code must match, so texts made for other frames are passed over. A record found
        // here does not mean that the text is still on screen.
        for (unsigned i = UiErrorShownCount(); i-- > 0;) {
            const UiErrorShownRecord* r = UiErrorShownGet(i);
            if (r->parent == m_dialog && r->childCode == code)
                return r;
        }
        return nullptr;
    }
    uint32_t m_dialog = 0;
    unsigned m_queuedBefore = 0;
};

// The two files check both ways of finding the first character. Skipping two bytes regardless of
// the mark would turn the German text into "rste Zeile.", and never skipping them would leave
// U+FEFF in front of the English one. Language 11 gets no file here and is expected to show the
// lines written for language 0.
TEST_F(AccountDialogsTest, TheAgreementOfTheLanguageFillsTheListFromItsFirstCharacter) {
    const std::u16string english = u"First line of the agreement.\nSecond line.";
    const std::u16string german = u"Erste Zeile.\nZweite Zeile.";
    WriteAgreement(1, 0, Utf16(english, true));
    WriteAgreement(1, 3, Utf16(german, false)); // no mark: measured from its first character
    struct Case {
        const char* what;
        unsigned language;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"English", 0, {"First line of the agreement.", "Second line."}},
        {"German without a mark", 3, {"Erste Zeile.", "Zweite Zeile."}},
        {"language 11 shows language 0's", 11, {"First line of the agreement.", "Second line."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The language is set before the dialog is opened, since the dialog chooses its file by
        // the language in force at that time.
        TextSetLanguage(c.language);
        // The create parameter is the territory number itself, cast to a pointer, and not the
        // address of anything.
        Open(ActDlgEulaProc, (void*)(uintptr_t)1);
        std::vector<std::string> lines = Lines();
        // A list line may keep its line end, so trailing CR and LF characters are removed from
        // both kinds of line before comparing. The loop also handles the pair "\r\n".
        for (std::string& line : lines)
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
        EXPECT_EQ(lines, c.lines);
        FrameDestroy(m_dialog);
        m_dialog = 0;
    }
}

TEST_F(AccountDialogsTest, ALanguageChangeRebuildsTheListInTheNewLanguage) {
    WriteAgreement(2, 0, Utf16(u"English text", true));
    WriteAgreement(2, 2, Utf16(u"Texte francais", true));
    TextSetLanguage(0);
    Open(ActDlgEulaProc, (void*)(uintptr_t)2);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"English text"}));
    TextSetLanguage(2);
    // The change takes effect in two steps: this call already empties the list, and the new lines
    // appear with the next layout pass. The text language must have been switched first, as the
    // refill reads the file for it.
    FrameSetLanguage(0, 0);
    EXPECT_TRUE(Lines().empty()) << "the old lines go with the old text";
    FrameLayoutPass();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Texte francais"}));
}

TEST_F(AccountDialogsTest, AcceptSendsTheVersionAndDeclineRefusesBothButtonsDisabled) {
    WriteAgreement(1, 0, Utf16(u"Terms", true));
    TextSetLanguage(0);
    Open(ActDlgEulaProc, (void*)(uintptr_t)1);
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_EULA_CHILD_ACCEPT)));
    Notify(Child(ACT_EULA_CHILD_ACCEPT), 6);
    // The notices were not cleared before this part, so only the last one is checked. The decline
    // part clears them before opening and can therefore demand exactly one.
    ASSERT_FALSE(s_notices.empty());
    EXPECT_EQ(s_notices.back().id, 6u);
    // The notice carries the value from the territory's licence row, which tells the receiver
    // which agreement was accepted.
    EXPECT_EQ(s_notices.back().data, (uintptr_t)ConstEulaGet(1)->value);
    // One answer disables both buttons, so neither a second accept nor a late decline can be
    // clicked.
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_EULA_CHILD_ACCEPT)));
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_EULA_CHILD_DECLINE)));
    FrameDestroy(m_dialog);

    s_notices.clear();
    Open(ActDlgEulaProc, (void*)(uintptr_t)1);
    Notify(Child(ACT_EULA_CHILD_DECLINE), 6);
    ASSERT_EQ(s_notices.size(), 1u);
    EXPECT_EQ(s_notices.back().id, 7u);
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_EULA_CHILD_ACCEPT)));
}

// Uses territory 4, for which no test here writes a file. The list stays empty, yet accepting
// works and sends notice 6 just as it does with a text.
TEST_F(AccountDialogsTest, AMissingAgreementShowsNothingButCanBeAccepted) {
    TextSetLanguage(5); // no file written for Spanish
    Open(ActDlgEulaProc, (void*)(uintptr_t)4);
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_EULA_CHILD_ACCEPT)));
    Notify(Child(ACT_EULA_CHILD_ACCEPT), 6);
    ASSERT_FALSE(s_notices.empty());
    EXPECT_EQ(s_notices.back().id, 6u);
}

TEST_F(AccountDialogsTest, ATerritoryOutsideTheTableOpensNoFile) {
    // The capture has to exist before the dialog opens, because the line it looks for is logged
    // during opening.
    FrLogCapture log;
    ErrSetAssertHook([](const char*, const char*, unsigned) { return true; });
    // The constant is the first index past the table. The log text expected below names 7, so the
    // valid territories are 0 to 6.
    Open(ActDlgEulaProc, (void*)(uintptr_t)ACT_EULA_TERRITORIES);
    ErrSetAssertHook(nullptr);
    EXPECT_TRUE(Lines().empty());
    unsigned lines = 0;
    // Each comparison adds 0 or 1, so the sum is the number of matching log lines. Exactly one is
    // wanted, which also catches a dialog that reports the same bad territory repeatedly.
    for (const std::string& line : FrLogCapture::Lines())
        lines += line.find("territory 7 has no licence row") != std::string::npos;
    EXPECT_EQ(lines, 1u);
}

// ---- e-mail validation -------------------------------------------------------------------------

class ValidationTest : public AccountDialogsTest {
protected:
    uint32_t OpenValidation() {
        // The reply is assigned before the record is built, since the assignment may move the
        // bytes that m_record points to.
        m_reply = LgReply(0, u"player@example.invalid");
        m_record = {m_reply.data(), NET_MAIL_VALIDATION_RETURNED};
        return Open(ActDlgValidationErrorProc, &m_record);
    }
    // These are members and not locals because m_record holds a raw pointer into m_reply, and the
    // dialog is handed the address of m_record. Both must outlive the call that opens the dialog.
    std::vector<uint8_t> m_reply;
    ActLoginRecord m_record = {};
};

TEST_F(ValidationTest, TheLinksAndCancelTellTheLoginFrame) {
    struct Case {
        int32_t child;
        // notifyId is what the child sends to the dialog, and told is what the dialog then sends
        // to its parent. The two numberings are independent: 7 from CONTINUE becomes 8, while 6
        // from CANCEL becomes 7.
        uint32_t notifyId, told;
    };
    const Case cases[] = {
        {ACT_VALIDATION_CHILD_CHANGE, 7, 6},
        {ACT_VALIDATION_CHILD_CHANGE, 6, 6},
        {ACT_VALIDATION_CHILD_CONTINUE, 7, 8},
        {ACT_VALIDATION_CHILD_CANCEL, 6, 7},
    };
    OpenValidation();
    TArray<char16_t> coded;
    FrameSendMessage(Child(ACT_VALIDATION_CHILD_TEXT), 70, nullptr, &coded);
    // The address is searched for and not compared with the whole, because it is embedded in a
    // longer coded text.
    EXPECT_NE(std::u16string(coded.Data(), coded.Count()).find(u"player@example.invalid"), std::u16string::npos)
        << "the address of the reply";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        s_notices.clear();
        Notify(Child(c.child), c.notifyId);
        ASSERT_EQ(s_notices.size(), 1u);
        EXPECT_EQ(s_notices[0].id, c.told);
    }
    // None of these children starts a request; they only pass the player's choice on.
    EXPECT_EQ(Requests(), 0u);
}

TEST_F(ValidationTest, SendingAgainWaitsForNotice17) {
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        std::vector<uint32_t> told;
        // Compared only in the cases where told is empty, that is, where the dialog has not
        // reported success.
        bool enabled;
        uint32_t error; // 0: no error text
    };
    // Builds a four-byte little-endian word from the low 16 bits, which is enough for the values
    // used here: 57 becomes 39 00 00 00.
    auto word = [](uint32_t w) { return std::vector<uint8_t>{(uint8_t)w, (uint8_t)(w >> 8), 0, 0}; };
    const Case cases[] = {
        {"sent", word(0), {9}, false, 0},
        {"cancelled", word(1), {}, true, 0},
        {"refused", word(57), {}, true, 57},
        {"a notice too short for its word", {1, 2}, {}, true, ACT_MAIL_RESULT_SHORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenValidation();
        s_notices.clear();
        const unsigned waits = UiErrorShownWaitDialogs();
        Notify(Child(ACT_VALIDATION_CHILD_RESEND), 7);
        EXPECT_FALSE(FrameIsEnabled(m_dialog));
        EXPECT_EQ(UiErrorShownWaitDialogs(), waits + 1);
        EXPECT_NE(Child(ACT_VALIDATION_CHILD_WAIT), 0u);
        EXPECT_EQ(Requests(), 1u) << "one request";
        // The notification is sent directly and so does not depend on the frame accepting input.
        // It checks that the dialog itself refuses a second request while the first is pending.
        Notify(Child(ACT_VALIDATION_CHILD_RESEND), 7);
        EXPECT_EQ(Requests(), 1u) << "one at a time";
        Notice(ACT_NOTICE_MAIL_SENT, c.payload);
        EXPECT_EQ(Child(ACT_VALIDATION_CHILD_WAIT), 0u);
        std::vector<uint32_t> told;
        for (const LgNotice& n : s_notices)
            told.push_back(n.id);
        EXPECT_EQ(told, c.told);
        if (c.told.empty()) {
            EXPECT_EQ(FrameIsEnabled(m_dialog) != 0, c.enabled);
        }
        const UiErrorShownRecord* error = Message(ACT_VALIDATION_CHILD_ERROR);
        if (c.error) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, ACT_NOTICE_MAIL_SENT);
            EXPECT_EQ(error->error, c.error);
        }
        Notice(ACT_NOTICE_MAIL_SENT, word(0)); // no longer followed
        // The count stays at 1 for "sent" and at 0 for the other cases. A dialog still listening
        // would report success again and add a 9.
        EXPECT_EQ(s_notices.size(), c.told.size());
        FrameDestroy(m_dialog);
        m_dialog = 0;
        // Without moving the baseline, the second case would count the first case's request as
        // well and read 2 where it expects 1.
        m_queuedBefore = GcTransRuns();
    }
}

// ---- change of e-mail ----------------------------------------------------------------------------

class ChangeEmailTest : public AccountDialogsTest {
protected:
    void SetUp() override {
        AccountDialogsTest::SetUp();
        GcAccountLoginForTests(2);
        GcLoginData login = {};
        login.accountName = u"mira@example.invalid";
        GcAccountStoreLogin(login);
        char16_t name[64] = {};
        // The name is read back through the getter, so the "current address" case uses exactly
        // what the client holds. A fatal failure here in SetUp keeps the test body from running.
        GcGetAccountName(name, 64);
        m_account = name;
        ASSERT_EQ(m_account, u"mira@example.invalid");
    }
    void Fill(const std::u16string& first, const std::u16string& second, const std::u16string& password) {
        Type(Child(ACT_EMAIL_CHILD_EMAIL1), first.c_str());
        Type(Child(ACT_EMAIL_CHILD_EMAIL2), second.c_str());
        Type(Child(ACT_EMAIL_CHILD_PASS), password.c_str());
    }
    void Submit() { Notify(Child(ACT_EMAIL_CHILD_SUBMIT), 6); }
    std::u16string m_account;
};

TEST_F(ChangeEmailTest, SubmitNeedsAllThreeFields) {
    Open(ActCtlChangeEmailProc, nullptr);
    const uint32_t submit = Child(ACT_EMAIL_CHILD_SUBMIT);
    EXPECT_FALSE(FrameIsEnabled(submit));
    Type(Child(ACT_EMAIL_CHILD_EMAIL1), u"a@example.invalid");
    Type(Child(ACT_EMAIL_CHILD_EMAIL2), u"a@example.invalid");
    EXPECT_FALSE(FrameIsEnabled(submit));
    Type(Child(ACT_EMAIL_CHILD_PASS), u"pw");
    EXPECT_TRUE(FrameIsEnabled(submit));
    // Emptying one field disables the button again, so the rule has to be applied on every edit
    // and not only until it is first met.
    Type(Child(ACT_EMAIL_CHILD_EMAIL2), u"");
    EXPECT_FALSE(FrameIsEnabled(submit));
}

TEST_F(ChangeEmailTest, RefusalsShowTheirTextKeepTheFieldsAndSendNothing) {
    struct Case {
        const char* what;
        std::u16string first, second;
        uint32_t text;
    };
    // The first row breaks two rules at once and expects 1276, which fixes the order: the address
    // is checked before the confirmation. The last row shows that the confirmation is compared
    // with regard to case.
    const Case cases[] = {
        {"not an address, confirmation differing too", u"not an address", u"other", 1276},
        {"the current address", m_account, m_account, 317},
        {"a confirmation differing only in case", u"new@example.invalid", u"NEW@example.invalid", 316},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(ActCtlChangeEmailProc, nullptr);
        Fill(c.first, c.second, u"secret");
        Submit();
        const UiErrorShownRecord* message = Message(ACT_EMAIL_CHILD_MESSAGE);
        ASSERT_TRUE(message);
        const std::u16string coded = message->text;
        ASSERT_FALSE(coded.empty());
        // The coded text begins with its text id offset by WORD_VALUE_BASE, so the right text can
        // be recognised without relying on the words of a language.
        EXPECT_EQ(coded[0], (char16_t)(WORD_VALUE_BASE + c.text));
        EXPECT_EQ(Requests(), 0u);
        EXPECT_TRUE(FrameIsEnabled(m_dialog));
        EXPECT_EQ(EditText(Child(ACT_EMAIL_CHILD_EMAIL1)), LgNarrow(c.first.c_str()));
        EXPECT_EQ(EditText(Child(ACT_EMAIL_CHILD_PASS)), "secret");
        // Dismissing the text clears only the password.
        Notify(Child(ACT_EMAIL_CHILD_MESSAGE), 6);
        // The message child is destroyed on dismissal and not merely hidden, and both addresses
        // are left for the player to correct.
        EXPECT_EQ(Child(ACT_EMAIL_CHILD_MESSAGE), 0u);
        EXPECT_EQ(EditText(Child(ACT_EMAIL_CHILD_PASS)), "");
        EXPECT_EQ(EditText(Child(ACT_EMAIL_CHILD_EMAIL2)), LgNarrow(c.second.c_str()));
        FrameDestroy(m_dialog);
        m_dialog = 0;
    }
}

TEST_F(ChangeEmailTest, TheChangeWaitsForNotice16) {
    auto reply = [](uint32_t result) {
        // The reply is a four-byte result, the old address in 64 two-byte units from offset 4, and
        // the new address from offset 132. Starting from zeros ends the old address and supplies
        // the high bytes of its ASCII characters.
        std::vector<uint8_t> r(ACT_CHANGE_EMAIL_REPLY_BYTES, 0);
        memcpy(r.data(), &result, 4);
        const char16_t* oldMail = u"old@example.invalid";
        for (unsigned i = 0; oldMail[i]; ++i)
            r[4 + 2 * i] = (uint8_t)oldMail[i];
        for (unsigned i = 4 + 2 * 64; i < r.size(); ++i)
            r[i] = 'x'; // the new address fills its slot without an end
        return r;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        std::vector<uint32_t> told;
        bool errorText;
    };
    // Result 1 is treated as a cancellation and shows no text, whereas 12 does. The two bytes of
    // the last row cannot hold the four-byte result, so that reply counts as an error too.
    const Case cases[] = {
        {"changed", reply(0), {6}, false},
        {"cancelled", reply(1), {}, false},
        {"refused", reply(12), {}, true},
        {"a reply cut short", {0, 0}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(ActCtlChangeEmailProc, nullptr);
        // Cleared after opening, so that only notices caused by the submit and its reply are
        // compared.
        s_notices.clear();
        Fill(u"new@example.invalid", u"new@example.invalid", u"secret");
        Submit();
        EXPECT_EQ(Requests(), 1u);
        EXPECT_FALSE(FrameIsEnabled(m_dialog));
        EXPECT_NE(Child(ACT_EMAIL_CHILD_WAIT), 0u);
        Notice(ACT_NOTICE_EMAIL_CHANGED, c.payload);
        EXPECT_EQ(Child(ACT_EMAIL_CHILD_WAIT), 0u);
        std::vector<uint32_t> told;
        for (const LgNotice& n : s_notices)
            told.push_back(n.id);
        EXPECT_EQ(told, c.told);
        if (!c.told.empty()) {
            // The notice's data is a pointer to the reply record, so it is read while the dialog
            // still exists.
            const uint8_t* record = (const uint8_t*)s_notices[0].data;
            EXPECT_EQ(record[4], 'o');
            // Offset 258 is the low byte of the last of the slot's 64 units. It was sent as 'x',
            // so a zero here shows that the dialog ended the address itself.
            EXPECT_EQ(record[4 + 2 * 64 + 2 * 63], 0) << "the new address ends within its slot";
        } else {
            EXPECT_TRUE(FrameIsEnabled(m_dialog));
        }
        EXPECT_EQ(Message(ACT_EMAIL_CHILD_MESSAGE) != nullptr, c.errorText);
        FrameDestroy(m_dialog);
        m_dialog = 0;
        m_queuedBefore = GcTransRuns();
        // Message() searches kept records, and this test also asserts that there is none. A record
        // left from an earlier case could match if a later dialog received the same frame id.
        UiErrorShownReset();
    }
}

} // namespace AccountDialogsTestLocal
