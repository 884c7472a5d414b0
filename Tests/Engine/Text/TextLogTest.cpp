// The text module's error lines: the secure-string message and the parser's dump
// of its check data.
#include "Tests/Engine/Text/TextTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

namespace TextLogTestLocal {

namespace {

// Captures the error lines the text module writes and compares them as whole lists, so a missing,
// repeated or extra line fails a test. The fixture registers Sink, which appends to the shared
// s_lines, and makes a new property context current for each test. A test then drives the encoder,
// the decoder or the parser into one error and reads s_lines. The parser tests also need an
// AssertCapture in place before the broken call.
struct Line {
    int severity;
    std::u16string text;
    bool operator==(const Line&) const = default;
};
// At file scope because Sink is a plain function with no parameter through which a fixture could
// be reached.
std::vector<Line> s_lines;

void Sink(int severity, const char16_t* text) {
    s_lines.push_back({severity, text});
}

class TextLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_lines.clear();
        ASSERT_TRUE(LogAddSink(Sink));
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    void TearDown() override {
        // The sink goes first, so nothing logged while the context is taken down reaches s_lines.
        LogRemoveSink(Sink);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

TEST_F(TextLogTest, SecureIdIsLoggedAsAnError) {
    // 1u << 7 sets bit 7 of the only word, which marks string 7; bit 6 is clear, so string 6 must
    // encode without a line.
    static const uint32_t s_bits[1] = {1u << 7};
    TextSetSecureStrings(8, s_bits);
    TextMakeCoded(6);
    EXPECT_TRUE(s_lines.empty());
    // The result is id 0 (0x0100) and the terminator; an unmarked string 7 would start with
    // 0x0107.
    EXPECT_EQ(CodedWords(TextMakeCoded(7)), (Words{0x0100, 0x0000}));
    EXPECT_EQ(s_lines, (std::vector<Line>{
                           {LOG_ERROR, u"Text: Encoding encrypted string (7). Check this string's security field."}}));
}

TEST_F(TextLogTest, AControlCharacterInATextParameterIsLoggedOnce) {
    TextMakeCodedParams(5, {TextParamText(PARAM_STR2, u"x\x01y\x09z"), TEXT_PARAM_END});
    EXPECT_EQ(s_lines, (std::vector<Line>{{LOG_ERROR, u"Text: control character 1 in a text parameter replaced"}}));
}

TEST_F(TextLogTest, AStringOutsideTheFilesIsLoggedOnceWhileCached) {
    // No string files: every index lies outside them. Three decodes of the same string,
    // the later ones after the first was served, each complete with an empty text.
    static unsigned s_done;
    // Static because a lambda converted to a plain function pointer cannot capture; the reset
    // keeps repeated runs in one process independent.
    s_done = 0;
    const TextResultProc done = [](uintptr_t, const char16_t* text) {
        EXPECT_EQ(std::u16string(text), u"");
        ++s_done;
    };
    TextDecodeAsync(TextMakeCoded(40), done, 1);
    TextDecodeAsync(TextMakeCoded(40), done, 2);
    TextUpdate(0);
    TextDecodeAsync(TextMakeCoded(40), done, 3);
    TextUpdate(0);
    EXPECT_EQ(s_done, 3u);
    EXPECT_EQ(s_lines, (std::vector<Line>{{LOG_ERROR, u"Text string 40 is outside the string files of language 0"}}));
}

TEST_F(TextLogTest, BrokenRuleDumpsTheWordsEightToALine) {
    // Id 5, then four parameters of kind 1 with the values 2 to 5. 0x0200 stands where the next
    // parameter word is due and breaks the rule. The eleven words dump as eight and three.
    Words words = {0x0105, 0x0101, 0x0102, 0x0101, 0x0103, 0x0101, 0x0104, 0x0101, 0x0105, 0x0200, 0x0000};
    AssertCapture capture;
    CParser::Validate(Ptr(words), End(words), true);
    ASSERT_TRUE(capture.Saw("IsParam(data)"));
    EXPECT_EQ(s_lines, (std::vector<Line>{
                           {LOG_ERROR, u"Text parser data string:"},
                           {LOG_ERROR, u"0105 0101 0102 0101 0103 0101 0104 0101 "},
                           {LOG_ERROR, u"0105 0200 0000 "},
                           {LOG_ERROR, u""},
                       }));
}

TEST_F(TextLogTest, SubstitutionDumpAlsoShowsTheText) {
    // A segment followed by a stray value word: broken where the substitution walks.
    Words words = {0x0105, 0x0200, 0x0000};
    AssertCapture capture;
    TArray<char16_t> out;
    TArray<uint32_t> ids;
    // Id 9 does not occur in the words, whose segment is 5; the dump takes number and text from
    // the arguments.
    CParser::Substitute(Ptr(words), End(words), 9, u"ab", &out, &ids);
    ASSERT_TRUE(capture.Saw("IsParam(data)"));
    EXPECT_EQ(s_lines, (std::vector<Line>{
                           {LOG_ERROR, u"Text parser data string:"},
                           {LOG_ERROR, u"0105 0200 0000 "},
                           {LOG_ERROR, u""},
                           {LOG_ERROR, u"Text parser substitute string 9:"},
                           {LOG_ERROR, u"0061 0062 "},
                           {LOG_ERROR, u""},
                       }));
}

} // namespace

} // namespace TextLogTestLocal
