// The logins that need more than a password: the matrix card (its marks, the server's
// cells off the card, the keypad's shuffle, placement and limits, the answer and a
// refused answer through the login frame), the one-time code dialog, the choice of a
// game account and the re-authentication dialog with its wrapper.
#include "Tests/Game/Ui/Login/LoginFixture.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"

#include "Base/Rtl/Random.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Ui/Account/ActDlgChooseAcct.h"
#include "Game/Ui/Account/ActEdit.h"
#include "Game/Ui/Account/ActMatrixCard.h"
#include "Game/Ui/Game/Map/UiListName.h"
#include "Game/Ui/UiReauth.h"
#include "Tests/Support/TestSupport.h"

#include <map>
#include <set>

namespace AccountSecurityTestLocal {

// The text id a coded text of one segment starts with.
uint32_t CodedId(const char16_t* coded, size_t count) {
    // Units that carry WORD_BIT_MORE are the leading digits, each WORD_VALUE_BASE too high. Every
    // one is added to the running id, which is then multiplied by WORD_DIGIT_BASE. Two units a and
    // b, flag removed, give (a - WORD_VALUE_BASE) * WORD_DIGIT_BASE + b - WORD_VALUE_BASE.
    uint32_t id = 0;
    size_t i = 0;
    while (i < count && (coded[i] & WORD_BIT_MORE))
        id = (id + (coded[i++] & 0x7FFF) - WORD_VALUE_BASE) * WORD_DIGIT_BASE;
    // The first unit without the flag is the last digit. An empty text, or one whose units all
    // carry the flag, has no last digit and gives 0 instead of a read past the end.
    return i < count ? id + coded[i] - WORD_VALUE_BASE : 0;
}

// Reads a CtlTextMl frame, which has its own getter; titles made with CtlText go through TextId. A
// result of 0 means no complete id was found at the start of the text.
uint32_t TextMlId(uint32_t frame) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(frame, &coded);
    return CodedId(coded.Data(), coded.Count());
}

uint32_t TextId(uint32_t frame) {
    TArray<char16_t> coded;
    CtlTextGetCodedText(frame, &coded);
    return CodedId(coded.Data(), coded.Count());
}

// What the dialogs told their parent: the notification and a copy of a text it carried.
struct Told {
    // Ids mean different things from one dialog to the next: 6 is the matrix card's cancel but the
    // account choice's OK, so a check has to know which dialog was open.
    uint32_t id;
    std::string text;
};

// The common ground of the dialog tests. A dialog is opened under m_scene, the handler set in
// SetUp records what it notifies, and the helpers reach its children through m_dialog.
class AccountSecurityTest : public LoginTest {
protected:
    // The records are static and outlive a test, so they are emptied here. A derived SetUp names
    // its text notifications after calling this one, since this one clears the set.
    void SetUp() override {
        LoginTest::SetUp();
        s_told.clear();
        s_textNotices = {};
        // The handler captures nothing and therefore reaches its records through static members.
        // It only listens: whatever it records, the message still goes on to FrameDefProc.
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId == UI_MSG_OPEN_URL && msg)
                s_openedUrl = (const char*)msg;
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
                const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
                // Notifications below FRAME_NOTIFY_EX are left out, so the exact lists of ids the
                // tests expect hold just the dialogs' own answers.
                if (n->notifyId >= FRAME_NOTIFY_EX) {
                    // The data of a notification may be a number in pointer form, so it is read as
                    // a string only for the ids a test has listed. Other ids, and a null pointer,
                    // are recorded with an empty text.
                    const bool text = s_textNotices.count(n->notifyId) && n->notifyData;
                    // The text is copied while the message is being handled. The matrix card
                    // empties its edit after sending, and the answer can still be checked
                    // afterwards.
                    s_told.push_back({n->notifyId, text ? LgNarrow((const char16_t*)n->notifyData) : ""});
                }
            }
            return FrameDefProc(hdr, msg, result);
        };
    }
    // Many tests destroy the dialog themselves and leave its old id in m_dialog, hence the
    // validity check before destroying it. The dialog goes before the base fixture is taken down.
    void TearDown() override {
        if (m_dialog && FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        LoginTest::TearDown();
    }
    // Lays the dialog out at once, so positions, and the keypad's deal, exist when it returns. The
    // new id replaces the old one without destroying that dialog; a test that opens several
    // destroys each before the next.
    uint32_t Open(FrameProc proc, void* createParam, FrameVec2 size = {420, 380}) {
        m_dialog = FrameCreate(m_scene, 0, 0, proc, createParam, nullptr);
        FrameMove(m_dialog, FrameVec2{100, 100}, size);
        FrameLayoutPass();
        return m_dialog;
    }
    // Hides the fixture's method of the same name: this one looks in m_dialog, and
    // LoginTest::Child has to be written out to look in the login frame.
    uint32_t Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
    // Keeps the order of arrival and any repeats, so comparing the list also shows that nothing
    // was notified twice.
    std::vector<uint32_t> ToldIds() const {
        std::vector<uint32_t> ids;
        for (const Told& t : s_told)
            ids.push_back(t.id);
        return ids;
    }

    static inline std::vector<Told> s_told;
    static inline std::set<uint32_t> s_textNotices; // notifications whose data is a text
    // Also set by hand to a dialog the login frame has opened, so that the helpers work on it too.
    uint32_t m_dialog = 0;
};

// ---- the matrix card ------------------------------------------------------------------------

class MatrixCardTest : public AccountSecurityTest {
protected:
    // Notification 7 carries the typed answer. The seeds are set before any card is opened,
    // because the layout inside Open already draws from the generator to deal the keypad.
    void SetUp() override {
        AccountSecurityTest::SetUp();
        s_textNotices = {7};
        RandomSetSeeds(7, 11);
    }
    // Every cell that is not plain: index -> "L<char>" for a label, "C<char>" for a mark.
    std::map<unsigned, std::string> Marked() const {
        // Cells are asked one by one through ACT_MATRIX_CELL_MSG_GET and plain ones are left out,
        // so comparing the whole map also catches a mark where none belongs.
        std::map<unsigned, std::string> out;
        for (unsigned index = 0; index < MATRIX_ROW_COUNT * MATRIX_COLUMN_COUNT; ++index) {
            const uint32_t cell = ActMatrixCardCell(m_dialog, index);
            EXPECT_NE(cell, 0u) << index;
            // A cell that leaves the message unanswered keeps type 99 and turns up in the map as a
            // mark with a zero character, rather than passing for a plain cell.
            ActMatrixCellState state = {99, 0};
            FrameSendMessage(cell, ACT_MATRIX_CELL_MSG_GET, nullptr, &state);
            if (state.type != ACT_MATRIX_CELL_PLAIN)
                out[index] = std::string(state.type == ACT_MATRIX_CELL_LABEL ? "L" : "C") + (char)state.character;
        }
        return out;
    }
    std::string EditText() const { return LoginTest::EditText(Child(ACT_MATRIX_CHILD_EDIT)); }
    // Speaks for the keypad by notifying the card in its name, without a click on a button. Id 6
    // carries a digit to append, id 7 with ACT_KEYPAD_CHILD_CLEAR empties the edit.
    void Keypad(uint32_t id, uintptr_t data) {
        FrameNotifyParent(Child(ACT_MATRIX_CHILD_KEYPAD), id, (void*)data, nullptr);
    }
    std::vector<uint8_t> Positions() const {
        // The index is the digit and the value its place on the pad. The fill of 0xFF is no valid
        // place, so an entry that was not written stands out.
        std::vector<uint8_t> p(10, 0xFF);
        EXPECT_TRUE(ActMatrixKeypadPositions(Child(ACT_MATRIX_CHILD_KEYPAD), p.data()));
        return p;
    }
};

// The server counts 81 cells in rows of nine, while the grid has ten to a row because of its label
// row and column. Cell c is therefore at index (c / 9 + 1) * 10 + c % 9 + 1: cell 40 is in row 4,
// column 4, which gives 5 * 10 + 5 = 55.
TEST_F(MatrixCardTest, TheChallengeCellsAreMarkedAndCellsOffTheCardMarkNothing) {
    std::map<unsigned, std::string> labels;
    // Indices 1 to 9 get the column letters A to I, and 10, 20 up to 90 the row digits 1 to 9.
    // Index 0, the corner, is plain and so is not in the map.
    for (unsigned i = 1; i <= 9; ++i) {
        labels[i] = std::string("L") + (char)('A' + i - 1);
        labels[i * 10] = std::string("L") + (char)('0' + i);
    }
    struct Case {
        uint32_t cells[3];
        std::map<unsigned, std::string> marks;
        std::vector<std::string> logged;
    };
    // The number in a mark is the cell's place in the challenge, not a count of marks made: with
    // the first two cells off the card, the third still shows 3. Valid cells run from 0 to 80, so
    // 81 is the first one refused.
    const Case cases[] = {
        {{0, 80, 40}, {{11, "C1"}, {99, "C2"}, {55, "C3"}}, {}}, // A1, I9, E5
        {{8, 72, 9}, {{19, "C1"}, {91, "C2"}, {21, "C3"}}, {}},  // I1, A9, A2
        {{81, 0xFFFFFFFF, 40}, {{55, "C3"}}, {"cell 81 is off the card", "cell 4294967295 is off the card"}},
        {{40, 40, 40}, {{55, "C3"}}, {}}, // the last mark of a cell stands
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cells[0]) + " " + std::to_string(c.cells[1]) + " " + std::to_string(c.cells[2]));
        // Capture starts before the card is opened, because the complaints about cells are logged
        // while it is being created. Each case has its own capture, so lines from an earlier one
        // cannot satisfy it.
        FrLogCapture log;
        Open(ActMatrixCardProc, (void*)c.cells);
        std::map<unsigned, std::string> expected = labels;
        for (const auto& [index, mark] : c.marks)
            expected[index] = mark;
        EXPECT_EQ(Marked(), expected);
        for (const std::string& line : c.logged)
            EXPECT_TRUE(log.Saw(line)) << line;
        if (c.logged.empty()) {
            EXPECT_FALSE(log.Saw("off the card"));
        }
        // The card still answers and cancels.
        Keypad(6, 4);
        // One digit in the edit is enough to enable OK, even when some of the challenge could not
        // be marked.
        EXPECT_TRUE(FrameIsEnabled(Child(ACT_MATRIX_CHILD_OK)));
        FrameDestroy(m_dialog);
    }
}

TEST_F(MatrixCardTest, TheKeypadDealsTheDigitsAnewAtEveryLayout) {
    const uint32_t cells[3] = {0, 80, 40};
    Open(ActMatrixCardProc, (void*)cells);
    const uint32_t keypad = Child(ACT_MATRIX_CHILD_KEYPAD);
    // Seeds 7 and 11, one layout: each entry in turn swapped with one of the first nine.
    const std::vector<uint8_t> first = Positions();
    EXPECT_EQ(first, (std::vector<uint8_t>{9, 0, 6, 5, 7, 3, 1, 8, 4, 2}));
    // Setting the same seeds again replays the draws the card made, so the shuffle can be repeated
    // here step by step. It matches as long as the layout in Open dealt exactly once and nothing
    // drew before it.
    RandomSetSeeds(7, 11);
    std::vector<uint8_t> dealt = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (unsigned i = 0; i < 10; ++i)
        std::swap(dealt[i], dealt[RandomGetRangeInt(0, 9)]);
    EXPECT_EQ(first, dealt);
    // Digit i sits at the position's column and row, a pitch apart, from the top.
    const float pitch = FrameGetFontHeight(keypad) / 2 + 32;
    const FrameRect pad = FrameGetFrameRect(keypad);
    for (int32_t digit = 0; digit < 10; ++digit) {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(keypad, digit));
        const unsigned p = first[digit];
        EXPECT_FLOAT_EQ(r.left - pad.left, pitch * (p % 3)) << digit;
        // Vertical coordinates grow upwards, so the rows are counted down from the pad's height.
        // Row 0 has its bottom edge one pitch below the top, row 3 four pitches.
        EXPECT_FLOAT_EQ(r.bottom - pad.bottom, (pad.top - pad.bottom) - pitch * (p / 3 + 1)) << digit;
        EXPECT_FLOAT_EQ(r.right - r.left, 32) << digit;
    }
    const FrameRect clear = FrameGetFrameRect(FrameGetChild(keypad, ACT_KEYPAD_CHILD_CLEAR));
    // Clear starts in the second column and is one button plus one pitch wide, so it covers the
    // second and third columns.
    EXPECT_FLOAT_EQ(clear.left - pad.left, pitch);
    EXPECT_FLOAT_EQ(clear.right - clear.left, 32 + pitch);
    // A new layout deals again.
    FrameMove(m_dialog, FrameVec2{100, 100}, FrameVec2{460, 400});
    // The generator is not seeded again, so this deal continues from the draws already made. With
    // fixed seeds the outcome repeats from run to run, and the two deals cannot turn out equal by
    // chance.
    FrameLayoutPass();
    const std::vector<uint8_t> second = Positions();
    EXPECT_NE(second, first);
    std::vector<uint8_t> sorted = second;
    // Sorting shows that the new deal is still a permutation: no digit is lost and no two share a
    // place.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// The two ways in have different limits. The keypad appends while the edit holds fewer than 31
// characters, typing goes on to 32, and OK follows whether the edit holds anything.
TEST_F(MatrixCardTest, TheKeypadStopsAt31CharactersAndTypingAt32) {
    const uint32_t cells[3] = {0, 80, 40};
    Open(ActMatrixCardProc, (void*)cells);
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_MATRIX_CHILD_OK)));
    for (int i = 0; i < 40; ++i)
        Keypad(6, (uintptr_t)(i % 10));
    // Forty digits were offered. Three runs of 0 to 9 make 30, the next 0 is the 31st, and the
    // remaining nine are dropped.
    EXPECT_EQ(EditText(), "0123456789012345678901234567890");
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_MATRIX_CHILD_OK)));
    Keypad(7, ACT_KEYPAD_CHILD_CLEAR);
    EXPECT_EQ(EditText(), "");
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_MATRIX_CHILD_OK)));
    // Digits run from 0 to 9; a value outside them is ignored and does not become some other
    // character.
    Keypad(6, 10); // no such digit
    EXPECT_EQ(EditText(), "");

    // Typed keys go into the edit up to its 32 characters.
    const uint32_t edit = Child(ACT_MATRIX_CHILD_EDIT);
    // Injected characters go to the window and not to a chosen frame, so the edit needs the focus
    // first.
    FrameSetFocus(edit);
    for (int i = 0; i < 40; ++i) {
        Press(0x1E, true);
        // The key code is the same each time; the letter comes from the injected character. The
        // step after each key lets the input be handled before the next one.
        PlatWindowInjectChar(m_window, (char16_t)(u'a' + i % 26), false);
        Press(0x1E, false);
        Step();
    }
    EXPECT_EQ(EditText().size(), 32u);
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_MATRIX_CHILD_OK)));
    // Then the keypad appends nothing.
    Keypad(6, 1);
    EXPECT_EQ(EditText().size(), 32u);
}

// On this card 7 is the answer and 6 the way back. Emptying the edit is also what disables OK
// again, so a second click could not send the same answer twice.
TEST_F(MatrixCardTest, OkSendsTheAnswerAndClearsTheEditCancelGoesBack) {
    const uint32_t cells[3] = {0, 80, 40};
    Open(ActMatrixCardProc, (void*)cells);
    for (uintptr_t d : {3, 1, 4, 1, 5})
        Keypad(6, d);
    CtlSendMsg70(Child(ACT_MATRIX_CHILD_OK));
    ASSERT_EQ(s_told.size(), 1u);
    EXPECT_EQ(s_told[0].id, 7u);
    EXPECT_EQ(s_told[0].text, "31415");
    EXPECT_EQ(EditText(), "");
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_MATRIX_CHILD_OK)));
    CtlSendMsg70(Child(ACT_MATRIX_CHILD_CANCEL));
    EXPECT_EQ(ToldIds(), (std::vector<uint32_t>{7, 6}));
}

// Through the login frame: a login whose reply asks for the card opens the dialog; the
// answer goes out and the dialog waits; a refusal (notice 191 with an error) enables it
// again beside the error text, whose dismissal logs out and shows the login dialog.
TEST_F(MatrixCardTest, ARefusedAnswerReenablesTheCardAndItsErrorLogsOut) {
    // The seam takes a function without captures, so the sent answers are kept in a static,
    // emptied here in case the test runs more than once in a process.
    static std::vector<std::string> s_sent;
    s_sent.clear();
    ActLoginGetSeams()->eulaVersion = [](unsigned) { return 0u; };
    // Stands in for sending to the server: the answer ends up in the list, and the test supplies
    // the result itself as a notice further down.
    ActLoginGetSeams()->sendMatrixAnswer = [](const char16_t* answer) { s_sent.push_back(LgNarrow(answer)); };
    GcAccountLoginForTests(2);
    Create();
    TypeLogin(u"mira@example.invalid", u"secret");
    ClickLogin();
    NoticeWord(ACT_NOTICE_EMAIL_STATUS, 0);
    Notice(ACT_NOTICE_LOGIN, LgReply(0, u"mira@example.invalid", 0, 1));
    const uint32_t card = LoginTest::Child(ACT_DIALOG_CHILD_FIRST + DLG_MATRIX_CARD);
    ASSERT_NE(card, 0u);
    ASSERT_TRUE(FrameHasClass(card, ActMatrixCardProc));
    EXPECT_FALSE(FrameIsShown(Dialog()));
    // From here Child and Marked read the card the login frame opened instead of one opened by the
    // test.
    m_dialog = card;
    FrameLayoutPass();
    // The fixture's reply asks for cells 10, 20 and 30: B2, C3 and D4.
    const std::map<unsigned, std::string> marks = Marked();
    // By the card's numbering, cell 10 is in row 1, column 1, at index 2 * 10 + 2 = 22. Cells 20
    // and 30 are each one row and one column further on, at 33 and 44.
    EXPECT_EQ(marks.at(22), "C1");
    EXPECT_EQ(marks.at(33), "C2");
    EXPECT_EQ(marks.at(44), "C3");

    Type(Child(ACT_MATRIX_CHILD_EDIT), u"123456789012");
    CtlSendMsg70(Child(ACT_MATRIX_CHILD_OK));
    EXPECT_EQ(s_sent, (std::vector<std::string>{"123456789012"}));
    EXPECT_FALSE(FrameIsEnabled(card)) << "until the result";

    // Any outcome arrives as this notice. The error 57 comes back unchanged in the error record
    // below, together with the notice as its kind.
    NoticeWord(ACT_NOTICE_MATRIX_RESULT, 57);
    EXPECT_TRUE(FrameIsEnabled(card));
    const uint32_t error = LoginTest::Child(ACT_FR_CHILD_MATRIX_ERROR);
    ASSERT_NE(error, 0u);
    const UiErrorShownRecord* r = LastError();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, (uint32_t)ACT_NOTICE_MATRIX_RESULT);
    EXPECT_EQ(r->error, 57u);
    UiErrorShownClose(error); // the player dismisses it
    EXPECT_EQ(LoginTest::Child(ACT_DIALOG_CHILD_FIRST + DLG_MATRIX_CARD), 0u);
    EXPECT_TRUE(FrameIsShown(Dialog()));
    // The login frame has already removed the card, so its id is dropped and TearDown has nothing
    // left to destroy.
    m_dialog = 0;
}

// ---- the one-time code ------------------------------------------------------------------------

using AuthCodeTest = AccountSecurityTest;

// Kind 4 has its own text; 0, 5 and the largest value share the other, so an unknown kind still
// gets an explanation. The link, the Remember box and the size do not depend on the kind.
TEST_F(AuthCodeTest, TheKindChoosesTheExplanation) {
    const std::pair<uint32_t, uint32_t> cases[] = {{4, 99707}, {0, 88922}, {5, 88922}, {0xFFFFFFFF, 88922}};
    for (const auto& [kind, text] : cases) {
        Open(ActDlgAuthCodeProc, (void*)(uintptr_t)kind);
        EXPECT_EQ(TextMlId(Child(ACT_CODE_CHILD_TEXT)), text) << kind;
        EXPECT_EQ(TextMlId(Child(ACT_CODE_CHILD_LINK)), 100278u);
        EXPECT_EQ(CtlQueryMsg72(Child(ACT_CODE_CHILD_REMEMBER)), 1u) << "set at create";
        // Far more room is offered than needed, so the result is the size the dialog asks for, not
        // the limit it was given.
        const FrameVec2 size = FrameCalcFitDims(m_dialog, FrameVec2{1000, 1000});
        EXPECT_EQ(size.x, 400);
        EXPECT_EQ(size.y, 200);
        FrameDestroy(m_dialog);
    }
}

// Two dialogs are used because Cancel disables itself on its first click. The second one shows
// what a login result does to a dialog nobody has answered.
TEST_F(AuthCodeTest, CancelTheLinkAndTheLoginResult) {
    Open(ActDlgAuthCodeProc, (void*)(uintptr_t)4);
    FrameNotifyParent(Child(ACT_CODE_CHILD_LINK), 7, (void*)(uintptr_t)1, nullptr);
    EXPECT_FALSE(s_openedUrl.empty()) << "URL id 10";
    CtlSendMsg70(Child(ACT_CODE_CHILD_CANCEL));
    EXPECT_EQ(ToldIds(), (std::vector<uint32_t>{6}));
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_CODE_CHILD_CANCEL)));
    FrameDestroy(m_dialog);

    s_told.clear();
    Open(ActDlgAuthCodeProc, (void*)(uintptr_t)0);
    NoticeWord(ACT_NOTICE_EMAIL_STATUS, 0); // other notices leave it
    EXPECT_TRUE(s_told.empty());
    // A login result makes the dialog notify 6, just as Cancel does. The scene only records that
    // and does not remove the dialog, which is why its OK can still be tried afterwards.
    Notice(ACT_NOTICE_LOGIN, LgReply(245));
    EXPECT_EQ(ToldIds(), (std::vector<uint32_t>{6}));
    // Without the login library OK still disables itself and wipes what it read.
    Type(Child(ACT_CODE_CHILD_EDIT), u"123456");
    CtlSendMsg70(Child(ACT_CODE_CHILD_OK));
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_CODE_CHILD_OK)));
}

// The login frame opens the dialog for notice 205 and removes it when it notifies 6.
TEST_F(AuthCodeTest, TheLoginFrameOpensItForNotice205) {
    Create();
    TypeLogin(u"mira@example.invalid", u"secret");
    ClickLogin();
    // The notice's value is the kind handed to the dialog, so 4 has to bring up the text 99707.
    NoticeWord(ACT_NOTICE_AUTH_CODE, 4);
    const uint32_t code = LoginTest::Child(ACT_DIALOG_CHILD_FIRST + DLG_AUTH_CODE);
    ASSERT_NE(code, 0u);
    EXPECT_TRUE(FrameHasClass(code, ActDlgAuthCodeProc));
    EXPECT_EQ(TextMlId(FrameGetChild(code, ACT_CODE_CHILD_TEXT)), 99707u);
    CtlSendMsg70(FrameGetChild(code, ACT_CODE_CHILD_CANCEL));
    EXPECT_EQ(LoginTest::Child(ACT_DIALOG_CHILD_FIRST + DLG_AUTH_CODE), 0u);
    EXPECT_TRUE(FrameIsShown(Dialog()));
}

// ---- the choice of a game account ----------------------------------------------------------

std::vector<const char16_t*> s_accounts;
// When false the seam returns false and a null list while still reporting the count, so the dialog
// must not go by the count alone.
bool s_hasList;
// The name of the account already in use; null and an empty string both count as none.
const char16_t* s_current;

class ChooseAccountTest : public AccountSecurityTest {
protected:
    // Here notification 6 carries the chosen name. The seams read the variables above at the
    // moment the dialog calls them, so a test fills those before opening it.
    void SetUp() override {
        AccountSecurityTest::SetUp();
        s_textNotices = {6};
        s_accounts.clear();
        s_hasList = true;
        s_current = nullptr;
        ActLoginGetSeams()->getGameAccounts = [](uintptr_t out[2]) {
            // The address points into s_accounts itself, so the vector must not be changed while
            // the dialog may still be reading it.
            out[0] = s_hasList ? (uintptr_t)s_accounts.data() : 0;
            out[1] = s_accounts.size();
            return s_hasList;
        };
        ActLoginGetSeams()->currentAccountName = [] { return s_current; };
    }
    uint32_t List() const { return Child(ACT_CHOOSE_CHILD_LIST); }
    // Walks the list in the order shown, which is the sorted one, and asks each item for its name.
    // Item codes follow the order the accounts were given in and would not show the sorting.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        uint32_t item = 0;
        int32_t code = 0;
        CtlFrameListGetRelativeItem(List(), CTL_FRAMELIST_FIRST, 0, &item, &code);
        while (item) {
            const char16_t* name = nullptr;
            FrameSendMessage(item, ACT_CHOOSE_ITEM_MSG_NAME, nullptr, &name);
            out.push_back(LgNarrow(name));
            const int32_t at = code;
            // Cleared before each call: when nothing follows the last item, it stays 0 and ends
            // the loop. The current code is copied first because the same call overwrites it.
            item = 0;
            CtlFrameListGetRelativeItem(List(), CTL_FRAMELIST_AFTER, at, &item, &code);
        }
        return out;
    }
    // Gives "(none)" when nothing is selected, so a case can expect that just as it expects a
    // name.
    std::string Selected() const {
        int32_t code = 0;
        if (!CtlFrameListGetSelection(List(), &code))
            return "(none)";
        const char16_t* name = nullptr;
        FrameSendMessage(CtlFrameListGetItemFrameId(List(), code), ACT_CHOOSE_ITEM_MSG_NAME, nullptr, &name);
        return LgNarrow(name);
    }
    bool OkEnabled() const { return FrameIsEnabled(Child(ACT_CHOOSE_CHILD_OK)); }
    void SelectName(const std::string& name) {
        // Codes count up from 0 and the search ends at the first one without an item. A name that
        // is not found changes nothing, and the check after it fails.
        for (int32_t code = 0; const uint32_t item = CtlFrameListGetItemFrameId(List(), code); ++code) {
            const char16_t* n = nullptr;
            FrameSendMessage(item, ACT_CHOOSE_ITEM_MSG_NAME, nullptr, &n);
            if (LgNarrow(n) == name)
                FrameNotifyParent(item, 7, nullptr, nullptr); // the item asks to be selected
        }
    }
};

TEST_F(ChooseAccountTest, ListsAsATable) {
    struct Case {
        std::vector<const char16_t*> accounts;
        bool hasList;
        const char16_t* current;
        std::vector<std::string> names; // in the list's order
        std::string selected;
        bool ok;
    };
    // The first name in sorted order is selected on opening, and capitals sort before small
    // letters. OK is enabled when something is selected and it is not the current account.
    const Case cases[] = {
        {{u"solo"}, true, nullptr, {"solo"}, "solo", true}, // one account still needs OK
        {{u"beta", u"Alpha", u"alpha"}, true, nullptr, {"Alpha", "alpha", "beta"}, "Alpha", true},
        {{u"beta", u"Alpha"}, true, u"Alpha", {"Alpha", "beta"}, "Alpha", false}, // the current one
        {{u"beta", u"Alpha"}, true, u"", {"Alpha", "beta"}, "Alpha", true},       // an empty name is none
        {{u"zed", nullptr, u"amy"}, true, nullptr, {"amy", "zed"}, "amy", true},  // a null entry is skipped
        {{}, true, nullptr, {}, "(none)", false},
        {{u"lost"}, false, nullptr, {}, "(none)", false}, // no list at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.accounts.size()) + " " + (c.current ? LgNarrow(c.current) : "-"));
        s_accounts = c.accounts;
        s_hasList = c.hasList;
        s_current = c.current;
        s_told.clear();
        Open(ActDlgChooseAcctProc, nullptr);
        EXPECT_EQ(Names(), c.names);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(OkEnabled(), c.ok);
        EXPECT_TRUE(s_told.empty()) << "nothing is chosen by itself";
        FrameDestroy(m_dialog);
    }
}

// Comparing stops at the end of the shorter name, so "abc" equals both "ab" and "abcd", and a
// result of 0 does not mean the names are the same. "Abd" comes before "abc" because A is 65 and a
// is 97, which decides before the third letter is reached.
TEST_F(ChooseAccountTest, TheNameComparerIsCaseSensitiveOverTheShorterLength) {
    s_accounts = {u"abc", u"abcd", u"Abd", u"ab"};
    Open(ActDlgChooseAcctProc, nullptr);
    struct Pair {
        int32_t a, b; // item codes in the order given
        int order;
    };
    const Pair pairs[] = {{0, 1, 0}, {1, 0, 0}, {0, 3, 0}, {2, 0, -1}, {0, 2, 1}, {3, 2, 1}};
    for (const Pair& p : pairs) {
        const int got = UiListNameCompare(CtlFrameListGetItemFrameId(List(), p.a), CtlFrameListGetItemFrameId(List(), p.b));
        // Only the sign is compared, since the comparer may return any negative or positive
        // number.
        EXPECT_EQ(got < 0 ? -1 : got > 0 ? 1 : 0, p.order) << p.a << " " << p.b;
    }
    // Frame id 0 is no item, and two of them compare as equal.
    EXPECT_EQ(UiListNameCompare(0, 0), 0);
}

// The first OK sets FLAG_TRANSACTION_ISSUED, which blocks every later choice but leaves Cancel
// working. In this dialog 6 is the choice and 7 the cancel, the reverse of the matrix card.
TEST_F(ChooseAccountTest, OkChoosesOnceSelectionAndDoubleClick) {
    s_accounts = {u"gamma", u"alpha", u"beta"};
    s_current = u"beta";
    Open(ActDlgChooseAcctProc, nullptr);
    SelectName("beta");
    EXPECT_FALSE(OkEnabled()) << "the current account";
    SelectName("gamma");
    EXPECT_TRUE(OkEnabled());
    // A double click on an item presses OK.
    FrameNotifyParent(CtlFrameListGetItemFrameId(List(), 0), 8, nullptr, nullptr);
    ASSERT_EQ(s_told.size(), 1u);
    EXPECT_EQ(s_told[0].id, 6u);
    EXPECT_EQ(s_told[0].text, "gamma");
    EXPECT_TRUE(ActDlgChooseAcctFlags(m_dialog) & FLAG_TRANSACTION_ISSUED);
    EXPECT_FALSE(OkEnabled());
    // Nothing enables it again, and no click reaches it: a second double click is dropped.
    SelectName("alpha");
    EXPECT_FALSE(OkEnabled());
    FrameNotifyParent(CtlFrameListGetItemFrameId(List(), 1), 8, nullptr, nullptr);
    EXPECT_EQ(s_told.size(), 1u);
    CtlSendMsg70(Child(ACT_CHOOSE_CHILD_OK)); // a disabled OK does not click
    EXPECT_EQ(s_told.size(), 1u);
    // Were OK's click to arrive all the same, the assertion refuses it.
    EXPECT_ASSERT_DEATH(FrameNotifyParent(Child(ACT_CHOOSE_CHILD_OK), 6, nullptr, nullptr),
                        "!(m_flags & FLAG_TRANSACTION_ISSUED)");
    CtlSendMsg70(Child(ACT_CHOOSE_CHILD_CANCEL));
    EXPECT_EQ(ToldIds(), (std::vector<uint32_t>{6, 7}));
}

// The pointer on an item lights it as the selection is lit (the highlight behind its
// name); leaving it puts the normal look back unless the item is the selected one.
TEST_F(ChooseAccountTest, HoveredItemsLookSelected) {
    s_accounts = {u"alpha", u"beta"};
    Open(ActDlgChooseAcctProc, nullptr);
    // The items need their places before the pointer can be aimed at them.
    FrameLayoutPass();
    Step();
    const uint32_t alpha = CtlFrameListGetItemFrameId(List(), 0), beta = CtlFrameListGetItemFrameId(List(), 1);
    ASSERT_TRUE(alpha && beta);
    // Child 0 of an item is its highlight; whether it is shown is the whole difference between the
    // two looks.
    auto lit = [](uint32_t item) { return FrameIsShown(FrameGetChild(item, 0)); };
    // The pointer on an item (0: off every item, in the window's corner).
    auto point = [this](uint32_t item) {
        int x = 1, y = 1;
        if (item) {
            const FrameRect r = FrameGetFrameRect(item);
            // Frame coordinates are turned into window pixels, which is what the injected mouse
            // move takes.
            Pixel((r.left + r.right) / 2, (r.bottom + r.top) / 2, &x, &y);
        }
        PlatWindowInjectMouseMove(m_window, x, y);
        Step();
        Step();
    };
    ASSERT_EQ(Selected(), "alpha");
    EXPECT_TRUE(lit(alpha));
    EXPECT_FALSE(lit(beta));
    struct Case {
        uint32_t item;
        bool alphaLit, betaLit;
    };
    // The cases build on each other, as the pointer stays where the last one left it. Alpha is
    // selected and lit throughout, while beta is lit only with the pointer on it.
    const Case cases[] = {{beta, true, true}, {0, true, false}, {alpha, true, false}, {0, true, false}};
    for (const Case& c : cases) {
        point(c.item);
        EXPECT_EQ(lit(alpha), c.alphaLit) << c.item;
        EXPECT_EQ(lit(beta), c.betaLit) << c.item;
    }
    // Hovered while the selection moves away, the item stays lit until the pointer leaves.
    point(alpha);
    // Alpha loses the selection but keeps its light, since either being selected or being under
    // the pointer is enough. Both items are then lit until the pointer leaves.
    SelectName("beta");
    EXPECT_TRUE(lit(alpha));
    EXPECT_TRUE(lit(beta));
    point(0);
    EXPECT_FALSE(lit(alpha));
    EXPECT_TRUE(lit(beta));
}

// A login the portal holds for a choice (result 245) opens the dialog from the login
// dialog, which keeps waiting: no error text, its wait dialog stays, and it becomes usable
// only when the login ends (here the cancel's result 1). Without the login library the
// cancel reaches no portal, so the test gives the result the network client would.
TEST_F(ChooseAccountTest, SeveralAccountsOpenTheDialogFromTheLoginWhichWaitsOnUntilItsResult) {
    // Filled in before the login reply arrives, because the dialog reads the accounts when the
    // login frame opens it.
    s_accounts = {u"second", u"first"};
    Create();
    TypeLogin(u"mira@example.invalid", u"secret");
    ClickLogin();
    Notice(ACT_NOTICE_LOGIN, LgReply(ACT_LOGIN_CHOOSE_ACCOUNT));
    const uint32_t choose = LoginTest::Child(ACT_DIALOG_CHILD_FIRST + DLG_CHOOSE_ACCOUNT);
    ASSERT_NE(choose, 0u);
    EXPECT_TRUE(FrameHasClass(choose, ActDlgChooseAcctProc));
    m_dialog = choose; // the helpers read it
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(FrameIsShown(Dialog()));
    EXPECT_NE(DlgChild(ACT_DLG_CHILD_WAIT), 0u) << "the login goes on";
    EXPECT_EQ(UiErrorShownCount(), 0u) << "245 is no failure here";
    // Cancelling brings the login dialog back into view but does not end the login. Being shown
    // and being usable are separate here: the wait dialog goes away only with the next result.
    CtlSendMsg70(FrameGetChild(choose, ACT_CHOOSE_CHILD_CANCEL));
    EXPECT_EQ(LoginTest::Child(ACT_DIALOG_CHILD_FIRST + DLG_CHOOSE_ACCOUNT), 0u);
    EXPECT_TRUE(FrameIsShown(Dialog()));
    EXPECT_NE(DlgChild(ACT_DLG_CHILD_WAIT), 0u) << "still waiting on the login";
    Notice(ACT_NOTICE_LOGIN, LgReply(ACT_LOGIN_CANCELLED));
    EXPECT_EQ(DlgChild(ACT_DLG_CHILD_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(Dialog()));
    EXPECT_EQ(UiErrorShownCount(), 0u);
}

// ---- re-authentication ---------------------------------------------------------------------

const char16_t* s_character;

class ReauthTest : public AccountSecurityTest {
protected:
    void SetUp() override {
        AccountSecurityTest::SetUp();
        s_character = nullptr;
        ActLoginGetSeams()->currentCharacterName = [] { return s_character; };
        // The name used when the session has no character. It is set for every case, so the first
        // one also shows that the session's character is preferred.
        PrefSetString(kPrefStringSecurity, u"Pref Hero");
        GcAccountSetAccountName(u"mira@example.invalid");
        // The wrapper creates its dialog from this setting, which outlives a test; TearDown
        // therefore sets it back to null.
        UiReauthSetDialogProc(ActDlgAuthProc);
    }
    void TearDown() override {
        UiReauthSetDialogProc(nullptr);
        AccountSecurityTest::TearDown();
    }
    // The account, password and Remember controls are three levels down: the login host, its child
    // 0, and that one's child 0.
    uint32_t Control() const { return FrameGetChild(FrameGetChild(Child(ACT_AUTH_CHILD_LOGIN), 0), 0); }
};

TEST_F(ReauthTest, TheAccountIsFixedAndTheCharacterComesFromTheSessionOrThePref) {
    struct Case {
        const char16_t* character;
        uint32_t hostStyles;
    };
    const Case cases[] = {{u"Mira Vale [GLD]", ACT_AUTH_HOST_STYLES_CHARACTER},
                          {nullptr, ACT_AUTH_HOST_STYLES_PREF},
                          {u"", ACT_AUTH_HOST_STYLES_PREF}};
    for (const Case& c : cases) {
        s_character = c.character;
        Open(ActDlgAuthProc, nullptr);
        EXPECT_EQ(FrameTestStyles(m_dialog, ACT_AUTH_STYLES), ACT_AUTH_STYLES);
        const uint32_t host = Child(ACT_AUTH_CHILD_LOGIN);
        // The mask selects the style bits that tell the two sources apart, and comparing the whole
        // masked value means the other source's bits must be clear.
        EXPECT_EQ(FrameTestStyles(host, 0x7000), c.hostStyles);
        const uint32_t account = FrameGetChild(Control(), ACT_CTL_CHILD_ACCOUNT);
        ASSERT_NE(account, 0u);
        EXPECT_FALSE(FrameIsEnabled(account)) << "the account cannot be edited";
        const uint32_t remember = FrameGetChild(Control(), ACT_CTL_CHILD_REMEMBER);
        // Remember may be missing or merely hidden; either passes.
        EXPECT_TRUE(!remember || !FrameIsShown(remember)) << "no Remember box";
        EXPECT_EQ(TextId(Child(ACT_AUTH_CHILD_TITLE)), 343u);
        FrameDestroy(m_dialog);
    }
}

TEST_F(ReauthTest, LoginResultsAsATable) {
    struct Case {
        uint32_t error;
        std::vector<uint32_t> told;
        int32_t errorChild; // -1: none
        uint32_t shownError;
        bool enabled;
    };
    // Success tells the parent 6 and leaves the dialog disabled, and a cancelled login (1) makes
    // it usable without an error. Error 3039 is shown as 247 and leaves the dialog enabled at
    // once, while 8, 11 and 42 keep it disabled until their text is dismissed.
    const Case cases[] = {
        {0, {6}, -1, 0, false},
        {1, {}, -1, 0, true},
        {8, {}, ACT_AUTH_CHILD_ERROR, 8, false},
        {11, {}, ACT_AUTH_CHILD_ERROR_RETRY, 11, false},
        {3039, {}, ACT_AUTH_CHILD_ERROR_SOFT, 247, true},
        {42, {}, ACT_AUTH_CHILD_ERROR, 42, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        s_told.clear();
        GcAccountLoginForTests(2);
        Open(ActDlgAuthProc, nullptr);
        Type(FrameGetChild(Control(), ACT_CTL_CHILD_PASSWORD), u"secret");
        EXPECT_TRUE(FrameIsEnabled(Child(ACT_AUTH_CHILD_BTN_LOGIN)));
        CtlSendMsg70(Child(ACT_AUTH_CHILD_BTN_LOGIN));
        EXPECT_NE(Child(ACT_AUTH_CHILD_WAIT), 0u);
        EXPECT_FALSE(FrameIsEnabled(m_dialog));
        // The count keeps growing over the cases, so each one compares with the value from just
        // before its result.
        const unsigned errorsBefore = UiErrorShownCount();
        Notice(ACT_NOTICE_LOGIN, LgReply(c.error));
        EXPECT_EQ(Child(ACT_AUTH_CHILD_WAIT), 0u);
        EXPECT_EQ(ToldIds(), c.told);
        EXPECT_EQ(FrameIsEnabled(m_dialog), c.enabled);
        if (c.errorChild >= 0) {
            ASSERT_EQ(UiErrorShownCount(), errorsBefore + 1);
            const UiErrorShownRecord* r = LastError();
            EXPECT_EQ(r->childCode, c.errorChild);
            EXPECT_EQ(r->error, c.shownError);
            // Dismissing it leaves a usable dialog.
            UiErrorShownClose(Child(c.errorChild));
            EXPECT_EQ(Child(c.errorChild), 0u);
            EXPECT_TRUE(FrameIsEnabled(m_dialog));
        } else {
            EXPECT_EQ(UiErrorShownCount(), errorsBefore);
        }
        FrameDestroy(m_dialog);
    }
}

TEST_F(ReauthTest, TheWrapperPassesTheAnswerOnSwappedAndGoes) {
    for (const auto& [answer, passed] : {std::pair<uint32_t, uint32_t>{6, 7}, {7, 6}}) {
        s_told.clear();
        // The id is kept locally rather than in m_dialog, since the wrapper removes itself once it
        // has passed the answer on.
        const uint32_t wrapper = FrameCreate(m_scene, 0, 0, UiReauthWrapperProc, nullptr, nullptr);
        const uint32_t dialog = FrameGetChild(wrapper, 0);
        ASSERT_TRUE(FrameHasClass(dialog, ActDlgAuthProc));
        EXPECT_EQ(FrameTestStyles(dialog, UI_REAUTH_DIALOG_STYLES), UI_REAUTH_DIALOG_STYLES);
        // Cancel is really clicked, while 6 is notified in the dialog's name, which spares a
        // complete login. The wrapper swaps the two: 6 goes out as 7 and 7 as 6.
        if (answer == 7)
            CtlSendMsg70(FrameGetChild(dialog, ACT_AUTH_CHILD_BTN_CANCEL));
        else
            FrameNotifyParent(dialog, 6, nullptr, nullptr);
        EXPECT_EQ(ToldIds(), (std::vector<uint32_t>{passed}));
        // The wrapper may be gone already or still be in the middle of its destruction; both count
        // as gone.
        EXPECT_FALSE(FrameIsValid(wrapper) && !FrameIsDestroying(wrapper));
    }
}

} // namespace AccountSecurityTestLocal
