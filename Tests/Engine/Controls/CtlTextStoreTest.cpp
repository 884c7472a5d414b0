// The text store of the controls that show text: coded text, plain text and language
// changes in any order, with the decodes finishing in the order the test chooses. Only
// the latest decode started is ever shown, and the store never holds more than the coded
// text and one decoded text.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Controls/CtlLocal.h"

#include <string>
#include <vector>

namespace CtlTextStoreTestLocal {

namespace {

CtlTextStore* s_store;

class CtlTextStoreTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        s_store = &m_store;
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_TEXT_DECODED)
                s_store->Accept((const FrameMsgTextDecoded*)msg);
            return FrameDefProc(hdr, msg, result);
        };
        m_frame = Make<0>("holder");
    }
    void TearDown() override {
        s_store = nullptr;
        CtlTextTest::TearDown();
    }
    static std::u16string Text(const char16_t* text) { return text ? text : u""; }

    CtlTextStore m_store;
    uint32_t m_frame = 0;
};

// Steps: 'c' coded text of a string index, 'p' plain text, 'l' language change with the
// flag as tag, 'r' every decode that is ready (the value: how many still wait for the
// held-back file), 'd' the held-back file arrives.
struct Step {
    char op;
    uint32_t value;
    const char16_t* text;
};
struct Sequence {
    const char* name;
    std::vector<Step> steps;
    const char16_t* shown; // null: nothing decoded
};
const Sequence kSequences[] = {
    {"CodedThenPlainBeforeTheDecodeEnds",
     {{'c', STR_ABSENT, nullptr}, {'p', 0, u"Plain"}, {'d', 0, nullptr}},
     u"Plain"},
    {"LanguageThenCodedFinishingInReverseOrder",
     {{'c', STR_ABSENT, nullptr}, {'l', 1, nullptr}, {'c', STR_PLAIN, nullptr}, {'r', 1, nullptr}, {'d', 0, nullptr}},
     u"Sword"},
    {"LanguageWhileTheFirstDecodeWaits",
     {{'c', STR_ABSENT, nullptr}, {'l', 1, nullptr}, {'d', 0, nullptr}},
     u"Faraway"},
    {"LanguageChangesAfterTheTextWasDecoded",
     {{'c', STR_PLAIN, nullptr},
      {'r', 0, nullptr},
      {'l', 0, nullptr},
      {'r', 0, nullptr},
      {'l', 1, nullptr},
      {'r', 0, nullptr},
      {'l', 0, nullptr},
      {'r', 0, nullptr}},
     u"Sword"},
    {"PlainTextIsLeftAloneByALanguageChange", {{'p', 0, u"Plain"}, {'l', 1, nullptr}, {'r', 0, nullptr}}, u"Plain"},
    {"CodedTextAfterPlainText", {{'p', 0, u"Plain"}, {'c', STR_PLAIN, nullptr}, {'r', 0, nullptr}}, u"Sword"},
    {"NewCodedTextStillWaiting", {{'c', STR_PLAIN, nullptr}, {'r', 0, nullptr}, {'c', STR_ABSENT, nullptr}}, nullptr},
};

void PrintTo(const Sequence& sequence, std::ostream* os) {
    *os << sequence.name;
}

class CtlTextStoreSequenceTest : public CtlTextStoreTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(CtlTextStoreSequenceTest, OnlyTheLatestTextIsShownWhateverOrderTheDecodesFinishIn) {
    std::u16string coded;
    for (const Step& step : GetParam().steps) {
        switch (step.op) {
            case 'c':
                coded = Coded(step.value);
                m_store.SetCoded(m_frame, coded.c_str(), 0);
                break;
            case 'p':
                coded = step.text;
                m_store.SetPlain(step.text);
                break;
            case 'l':
                m_store.Redecode(m_frame, step.value);
                break;
            case 'r':
                ASSERT_TRUE(PumpReady(step.value));
                break;
            case 'd':
                ASSERT_TRUE(Deliver());
                break;
            default:
                FAIL() << step.op;
        }
    }
    EXPECT_EQ(Text(GetParam().shown), Text(m_store.Decoded()));
    EXPECT_EQ(coded, Text(m_store.Coded()));
    // The coded text and at most one decoded text, each with its terminator.
    const size_t decoded = m_store.decodedStart > 0 ? Text(m_store.Decoded()).size() + 1 : 0;
    EXPECT_EQ(coded.size() + 1 + decoded, m_store.text.Count());
}

INSTANTIATE_TEST_SUITE_P(Sequences, CtlTextStoreSequenceTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

} // namespace

} // namespace CtlTextStoreTestLocal
