// The name entry control over the network client's name rules, for the territories of
// the rule table: the offered modes (one mode hides the list and its label), the rule
// lines each mode shows and their texts by mode, validation on every change of the text
// or the mode with the parent told each time, the marks that reach the edit box, the
// summary's three texts, the answers of messages 70 to 72 and the reported misuse.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"
#include "Tests/Support/TestSupport.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Controls/UiNameCreator.h"
#include "Net/GameLib/GameLib.h"

#include <string>
#include <vector>

namespace UiNameCreatorTestLocal {

// File-scope rather than fixture members because frame procedures are plain functions with no
// pointer to the running test. SetUp empties both lists, so a test sees just the notes and records
// of its own frames.
std::vector<uint32_t> s_parentNotes;        // notifications the control's parent heard
// One inner list per message 73, holding one value per character of the name: 0 for accepted, 1
// for refused.
std::vector<std::vector<uint32_t>> s_marks; // the marker records the edit box got

// Keeps just the ids from FRAME_NOTIFY_EX up, so lower notifications don't disturb the exact list
// a test compares. Whatever it records still goes on to FrameDefProc.
int32_t ParentProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY && msg &&
        ((const FrameMsgNotify*)msg)->notifyId >= FRAME_NOTIFY_EX)
        s_parentNotes.push_back(((const FrameMsgNotify*)msg)->notifyId);
    return FrameDefProc(hdr, msg, result);
}

// Sits above the edit box's classes and copies what message 73 carries.
int32_t MarkerSpy(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == 73 && msg) {
        const CtlEditMarkers* m = (const CtlEditMarkers*)msg;
        // A count of zero still adds an empty inner list. The test of refused characters relies on
        // this: an empty name must give one record with no marks, not no record at all.
        s_marks.emplace_back(m->values, m->values + m->count);
    }
    return FrameDefProc(hdr, msg, result);
}

// Returns the text in coded form, so tests compare string ids and parameters rather than
// translated words. Data() is read up to its terminator, hence the Count() check before it; an
// empty array becomes an empty string.
std::u16string CodedOf(uint32_t frameId) {
    TArray<char16_t> coded;
    CtlTextGetCodedText(frameId, &coded);
    return coded.Count() ? std::u16string(coded.Data()) : u"";
}

// The summary is a CtlTextMl control, so it needs that control's getter; the other texts are read
// through CodedOf.
std::u16string SummaryOf(uint32_t frameId) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(frameId, &coded);
    return coded.Count() ? std::u16string(coded.Data()) : u"";
}

// Builds the coded text a rule line or the summary should hold, with the number as parameter 1.
// Texts without a length of their own are expected with 0xFFFFFFFF there.
std::u16string Expected(uint32_t id, uint32_t number) {
    return TextMakeCodedParams(id, {TextParamNumber(1, number)});
}

// Make has to run before the other helpers, since they look up children of m_entry, which is 0
// until then. Children are looked up anew on each call, so the helpers follow the latest Make.
class UiNameCreatorTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        s_parentNotes.clear();
        s_marks.clear();
        GcAccountResetForTests();
    }
    // Undoes SetUp in reverse: the account is reset while the base fixture is still up.
    void TearDown() override {
        GcAccountResetForTests();
        CtlEndToEndTest::TearDown();
    }
    // Logs in first, because the territory decides which modes the control offers when it is
    // created. The parent exists before the entry and so can hear it from the start. Another call
    // overwrites m_parent and m_entry, so loops destroy the old parent first.
    uint32_t Make(uint32_t creatorType, int territory) {
        GcAccountLoginForTests(territory);
        m_parent = FrameCreate(0, 0, 40, ParentProc, nullptr, nullptr);
        FrameMove(m_parent, FrameVec2{0, 0}, FrameVec2{600, 600});
        m_entry = FrameCreate(m_parent, 0x300, 1, UiNameCreatorProc, (void*)(uintptr_t)creatorType, nullptr);
        FrameMove(m_entry, FrameVec2{10, 10}, FrameVec2{500, 560});
        // Attached only after the control is built, so marker records sent during creation are not
        // captured.
        FrameSubclass(Edit(), MarkerSpy, 0);
        return m_entry;
    }
    uint32_t Edit() const { return FrameGetChild(m_entry, UI_NAME_CREATOR_CHILD_EDIT); }
    uint32_t ModeList() const { return FrameGetChild(m_entry, UI_NAME_CREATOR_CHILD_MODES); }
    uint32_t Line(unsigned r) const { return FrameGetChild(m_entry, UI_NAME_CREATOR_CHILD_RULE_FIRST + (int32_t)r); }
    // The player's typing, as the edit box tells it.
    void Type(const char16_t* text) {
        // Setting the text and telling the parent are separate steps here. The notification is
        // what stands for typing, and tests count on one validation for each call.
        CtlEditSetText(Edit(), text);
        FrameNotifyParent(Edit(), CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    // The player's choice in the mode list, as the list tells it.
    void ChooseMode(uint32_t index) {
        // The index is a position in the list, not a mode number. With the modes {4, 2}, index 1
        // chooses mode 2.
        FrameSendMessage(ModeList(), 81, (void*)(uintptr_t)index, nullptr);
        FrameNotifyParent(ModeList(), CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)index, nullptr);
    }
    // Gives the numbers of the visible rule lines in ascending order, so the expected lists must
    // be ascending too. A line with no frame counts as not shown.
    std::vector<unsigned> ShownLines() const {
        std::vector<unsigned> lines;
        for (unsigned r = 0; r < UI_NAME_RULE_CHECKS; ++r)
            if (Line(r) && FrameIsShown(Line(r)))
                lines.push_back(r);
        return lines;
    }
    uint32_t Valid() const {
        // Starts at 7, which is neither answer, so a message that goes unanswered fails a check
        // for 0 as well as one for 1.
        uint32_t valid = 7;
        FrameSendMessage(m_entry, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
        return valid;
    }
    uint32_t Pass(unsigned r) const {
        uint32_t index = 0;
        CtlImageListGetImage(FrameGetChild(Line(r), UI_NAME_RULE_CHILD_ICON), nullptr, &index);
        // 9 stands for an icon that is neither pass nor fail, so it matches neither expected
        // value.
        return index == UI_NAME_RULE_IMAGE_PASS ? 1 : index == UI_NAME_RULE_IMAGE_FAIL ? 0 : 9;
    }
    uint32_t m_parent = 0, m_entry = 0;
};

TEST_F(UiNameCreatorTest, OneOfferedModeHidesTheListAndItsLabel) {
    const struct {
        uint32_t type;
        int territory;
        std::vector<uint32_t> modes;
    } rows[] = {
        {UI_NAME_CREATOR_CHARACTER, 0, {2}},
        {UI_NAME_CREATOR_CHARACTER, 1, {4, 2}},
        {UI_NAME_CREATOR_GUILD, 3, {1, 2}},
        {UI_NAME_CREATOR_TAG, 1, {4}}, // tags offer one mode everywhere
    };
    for (const auto& row : rows) {
        Make(row.type, row.territory);
        std::vector<uint32_t> modes;
        // Values are gathered in list order, so the comparison also checks which mode comes first,
        // and that is the one chosen at the start.
        for (uint32_t i = 0; i < CtlDropListGetCount(ModeList()); ++i)
            modes.push_back(CtlDropListGetItemValue(ModeList(), i));
        EXPECT_EQ(row.modes, modes) << row.territory;
        EXPECT_EQ(0u, CtlDropListGetSelection(ModeList())) << "the first mode is chosen";
        const bool several = row.modes.size() > 1;
        EXPECT_EQ(several, FrameIsShown(ModeList())) << row.territory;
        EXPECT_EQ(several, FrameIsShown(FrameGetChild(m_entry, UI_NAME_CREATOR_CHILD_MODE_LABEL))) << row.territory;
        FrameDestroy(m_parent);
    }
}

TEST_F(UiNameCreatorTest, EachModeShowsTheLinesOfItsRuleFlagsWithTheirLengths) {
    const struct {
        const char* name;
        uint32_t type;
        int territory;
        std::vector<unsigned> lines;
        uint32_t max, min;
    } rows[] = {
        {"character names, mode 2 (0x3B)", UI_NAME_CREATOR_CHARACTER, 0, {0, 1, 2, 4}, 19, 3},
        {"guild names, mode 2", UI_NAME_CREATOR_GUILD, 0, {0, 1, 2, 4}, 31, 3},
        {"guild tags (0x73)", UI_NAME_CREATOR_TAG, 0, {0, 1, 2, 5}, 4, 2},
        {"character names, mode 4 (0x17)", UI_NAME_CREATOR_CHARACTER, 1, {0, 1, 2, 3}, 19, 3},
        {"character names, mode 1 (0x77)", UI_NAME_CREATOR_CHARACTER, 3, {0, 1, 2, 3, 5}, 16, 3},
    };
    for (const auto& row : rows) {
        Make(row.type, row.territory);
        EXPECT_EQ(row.lines, ShownLines()) << row.name;
        // The empty name is within the maximum (the pass text, the next id) and below the minimum.
        EXPECT_EQ(Expected(1180, row.max), CodedOf(FrameGetChild(Line(0), UI_NAME_RULE_CHILD_TEXT))) << row.name;
        EXPECT_EQ(Expected(1181, row.min), CodedOf(FrameGetChild(Line(1), UI_NAME_RULE_CHILD_TEXT))) << row.name;
        FrameDestroy(m_parent);
    }
}

TEST_F(UiNameCreatorTest, SwitchingTheModeValidatesAgainAndCanTurnAValidNameInvalid) {
    Make(UI_NAME_CREATOR_CHARACTER, 1); // Korean first, then English
    ChooseMode(1);
    Type(u"Bea Wren");
    EXPECT_EQ(1u, Valid()) << "an English name in the English mode";
    EXPECT_EQ(std::vector<unsigned>({0, 1, 2, 4}), ShownLines());
    ChooseMode(0);
    // The text was not touched since the last check; the mode change alone turns the answer to 0.
    EXPECT_EQ(0u, Valid()) << "no Korean character in the Korean mode";
    EXPECT_EQ(std::vector<unsigned>({0, 1, 2, 3}), ShownLines()) << "the lines follow the mode";
    EXPECT_EQ(0u, Pass(3));
    EXPECT_EQ(1u, Pass(0));
    EXPECT_EQ(Expected(1189, 0xFFFFFFFF), CodedOf(FrameGetChild(Line(3), UI_NAME_RULE_CHILD_TEXT)));
    EXPECT_EQ(std::u16string(TextMakeCoded(1178)), CodedOf(FrameGetChild(m_entry, UI_NAME_CREATOR_CHILD_MODE_TEXT)));
    ChooseMode(1);
    EXPECT_EQ(1u, Valid());
    // The four notes are the three mode choices and the one typed text. Creating the control adds
    // none.
    EXPECT_EQ((std::vector<uint32_t>{6, 6, 6, 6}), s_parentNotes) << "once per validation, text or mode";
}

TEST_F(UiNameCreatorTest, RefusedCharactersAreMarkedInTheEditBox) {
    Make(UI_NAME_CREATOR_CHARACTER, 0);
    // In "Be4 Wre9" the digits at indexes 2 and 7 are marked. The third name has 20 characters,
    // all of them acceptable in themselves, but the maximum is 19, so index 19 alone is marked.
    const struct {
        const char16_t* name;
        std::vector<uint32_t> marks;
    } rows[] = {
        {u"Bea Wren", {0, 0, 0, 0, 0, 0, 0, 0}},
        {u"Be4 Wre9", {0, 0, 1, 0, 0, 0, 0, 1}},
        {u"Abcdefghij Klmnopqrs", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {u"", {}},
    };
    for (const auto& row : rows) {
        // Cleared for each row, so that the size check counts the records of this text alone.
        s_marks.clear();
        Type(row.name);
        ASSERT_EQ(1u, s_marks.size()) << "one record a validation";
        // Narrows each char16_t to a char for the failure message, which loses nothing because the
        // names are ASCII.
        EXPECT_EQ(row.marks, s_marks[0]) << std::string(row.name,
                                                        row.name + std::char_traits<char16_t>::length(row.name));
    }
}

TEST_F(UiNameCreatorTest, TheSummaryTellsTooLongOrTheRemainingCountOrDone) {
    Make(UI_NAME_CREATOR_CHARACTER, 0);
    const uint32_t summary = FrameGetChild(m_entry, UI_NAME_CREATOR_CHILD_SUMMARY);
    // The remaining count is the maximum less the length: 19 - 3 = 16 for "Bea" and 19 - 8 = 11
    // for "Bea Wren". It says nothing of validity: "Bea" meets the minimum of three and is still
    // invalid.
    const struct {
        const char16_t* name;
        std::u16string summary;
        uint32_t valid;
    } rows[] = {
        {u"Abcdefghij Klmnopqrst", TextMakeCoded(1173), 0}, // 21 of 19
        {u"Bea", Expected(1171, 16), 0},
        {u"Bea Wren", Expected(1171, 11), 1},
        {u"Abcdefghi Jklmnopqr", TextMakeCoded(1172), 1}, // all 19
    };
    for (const auto& row : rows) {
        Type(row.name);
        EXPECT_EQ(row.summary, SummaryOf(summary));
        EXPECT_EQ(row.valid, Valid());
    }
}

TEST_F(UiNameCreatorTest, MessagesAnswerTheNameItsLengthAndTheValidFlag) {
    Make(UI_NAME_CREATOR_TAG, 0);
    Type(u"Ab");
    // Filled with x so that the control has to write the terminator itself; without one the
    // comparison would read on into the filler.
    char16_t buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    UiNameCreatorGet get = {8, buffer};
    FrameSendMessage(m_entry, UI_NAME_CREATOR_MSG_GET, &get, nullptr);
    EXPECT_EQ(std::u16string(u"Ab"), std::u16string(buffer));
    // The count includes the terminator, so 2 leaves room for one character.
    UiNameCreatorGet shortGet = {2, buffer};
    FrameSendMessage(m_entry, UI_NAME_CREATOR_MSG_GET, &shortGet, nullptr);
    EXPECT_EQ(std::u16string(u"A"), std::u16string(buffer)) << "cut to the caller's count";
    uint32_t length = 0;
    FrameSendMessage(m_entry, UI_NAME_CREATOR_MSG_LENGTH, nullptr, &length);
    EXPECT_EQ(2u, length);
    EXPECT_EQ(1u, Valid());
    Type(u"A");
    EXPECT_EQ(0u, Valid()) << "a tag is two to four";
    // The name is written through the message argument, the length and the flag through the result
    // argument. Each call leaves out the one it needs, and the assertion text names it.
    EXPECT_ASSERT_DEATH(FrameSendMessage(m_entry, UI_NAME_CREATOR_MSG_GET, nullptr, nullptr), "dest");
    EXPECT_ASSERT_DEATH(FrameSendMessage(m_entry, UI_NAME_CREATOR_MSG_LENGTH, nullptr, nullptr), "textLen");
    EXPECT_ASSERT_DEATH(FrameSendMessage(m_entry, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, nullptr), "nameIsValid");
}

TEST_F(UiNameCreatorTest, RuleLineTextsByModeAndLine) {
    const struct {
        uint32_t type;
        unsigned line;
        uint32_t mode;
        uint32_t fail;
        uint32_t number;
    } rows[] = {
        {UI_NAME_CREATOR_CHARACTER, 0, 2, 1179, 19},
        {UI_NAME_CREATOR_GUILD, 0, 2, 1179, 31},
        {UI_NAME_CREATOR_TAG, 0, 2, 1179, 4},
        {UI_NAME_CREATOR_CHARACTER, 1, 0, 1181, 4},
        {UI_NAME_CREATOR_TAG, 1, 3, 1181, 2},
        {UI_NAME_CREATOR_CHARACTER, 2, 0, 1193, 0xFFFFFFFF},
        {UI_NAME_CREATOR_CHARACTER, 2, 1, 1195, 0xFFFFFFFF},
        {UI_NAME_CREATOR_GUILD, 2, 2, 1197, 0xFFFFFFFF},
        {UI_NAME_CREATOR_CHARACTER, 2, 3, 1199, 0xFFFFFFFF},
        {UI_NAME_CREATOR_CHARACTER, 2, 4, 1201, 0xFFFFFFFF},
        {UI_NAME_CREATOR_TAG, 2, 0, 1203, 0xFFFFFFFF},
        {UI_NAME_CREATOR_TAG, 2, 4, 1203, 0xFFFFFFFF},
        {UI_NAME_CREATOR_CHARACTER, 3, 0, 18430, 0xFFFFFFFF},
        {UI_NAME_CREATOR_CHARACTER, 3, 1, 1185, 0xFFFFFFFF},
        {UI_NAME_CREATOR_CHARACTER, 3, 3, 1187, 0xFFFFFFFF},
        {UI_NAME_CREATOR_CHARACTER, 3, 4, 1189, 0xFFFFFFFF},
        {UI_NAME_CREATOR_CHARACTER, 4, 2, 1191, 0xFFFFFFFF},
        {UI_NAME_CREATOR_TAG, 5, 1, 1205, 0xFFFFFFFF},
    };
    const uint32_t parent = FrameCreate(0, 0, 41, ParentProc, nullptr, nullptr);
    for (const auto& row : rows) {
        UiNameRuleCreate create = {row.line, row.type};
        const uint32_t line = FrameCreate(parent, 0, 0, UiNameRuleProc, &create, nullptr);
        const uint32_t text = FrameGetChild(line, UI_NAME_RULE_CHILD_TEXT);
        EXPECT_EQ(Expected(3, 0xFFFFFFFF), CodedOf(text)) << "no mode yet";
        FrameSendMessage(line, UI_NAME_RULE_MSG_MODE, (void*)(uintptr_t)row.mode, nullptr);
        // No pass message has been sent yet, so a line that has just been given its mode shows the
        // fail text.
        EXPECT_EQ(Expected(row.fail, row.number), CodedOf(text)) << row.fail;
        FrameSendMessage(line, UI_NAME_RULE_MSG_PASS, (void*)(uintptr_t)1, nullptr);
        EXPECT_EQ(Expected(row.fail + 1, row.number), CodedOf(text)) << row.fail << " passed";
        uint32_t image = 0;
        CtlImageListGetImage(FrameGetChild(line, UI_NAME_RULE_CHILD_ICON), nullptr, &image);
        EXPECT_EQ(UI_NAME_RULE_IMAGE_PASS, image);
        FrameDestroy(line);
    }
    // The line number and the creator type must be below their limits, while the mode may equal
    // NAME_MODES. The first two are checked at creation; the mode arrives by message, so that
    // check needs a valid line first.
    UiNameRuleCreate bad = {UI_NAME_RULE_CHECKS, 0};
    EXPECT_ASSERT_DEATH(FrameCreate(parent, 0, 0, UiNameRuleProc, &bad, nullptr), "m_rulesCheck < RULE_CHECKS");
    UiNameRuleCreate badType = {0, NAME_CREATOR_TYPES};
    EXPECT_ASSERT_DEATH(FrameCreate(parent, 0, 0, UiNameRuleProc, &badType, nullptr),
                        "m_creatorType < NAME_CREATOR_TYPES");
    UiNameRuleCreate fine = {0, 0};
    const uint32_t line = FrameCreate(parent, 0, 0, UiNameRuleProc, &fine, nullptr);
    EXPECT_ASSERT_DEATH(FrameSendMessage(line, UI_NAME_RULE_MSG_MODE, (void*)(uintptr_t)6, nullptr),
                        "nameMode <= NAME_MODES");
}

TEST_F(UiNameCreatorTest, DisablingReachesEveryChildAndTheFocusGoesToTheEditBox) {
    // Territory 1 offers two modes, so the mode list and its label are in use here as well.
    Make(UI_NAME_CREATOR_CHARACTER, 1);
    FrameEnable(m_entry, 0);
    for (int32_t code : {0, 1, 2, 3, 4, 5})
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_entry, code))) << code;
    FrameEnable(m_entry, 1);
    EXPECT_TRUE(FrameIsEnabled(Edit()));
    // Focus is given to the control itself, which has to hand it to its edit box. It has been
    // enabled again by this point.
    FrameSetFocus(m_entry);
    EXPECT_TRUE(FrameHasFocus(Edit()));
}

} // namespace UiNameCreatorTestLocal
