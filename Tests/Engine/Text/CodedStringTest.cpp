// Coded strings: the value encoding, the builders' exact words, appends and
// concatenation, literals with keys, the validation of strings from outside, and a
// property run over random strings built by the encoder.
#include "Tests/Engine/Text/TextTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include "Base/Rtl/Prop.h"

#include <random>

namespace CodedStringTestLocal {

namespace {

// ---- values ----------------------------------------------------------------------------------
struct ValueCase {
    uint32_t value;
    Words words;
};

// A value is written in base 32512 (0x7F00), highest digit first, with 0x0100 added to every digit
// and the more bit 0x8000 set on all but the last word. 1000000 is 30 * 32512 + 24640, so the
// digits 0x1E and 0x6040 become 0x811E and 0x6140.
TEST(CodedValue, EncodesAndReadsBackTheTable) {
    const ValueCase cases[] = {
        {0, {0x0100}},
        {32511, {0x7FFF}},
        {32512, {0x8101, 0x0100}},
        {1000000, {0x811E, 0x6140}},
        {1057030143, {0xFFFF, 0x7FFF}}, // the largest two-word value
        {1057030144, {0x8101, 0x8100, 0x0100}},
        {4294967295u, {0x8104, 0x8908, 0x08FF}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ValueWords(c.value), c.words);
        // Starts at 1, so the row for value 0 fails if ReadValue leaves its output untouched.
        uint32_t read = 1;
        const char16_t* next = CParser::ReadValue(Ptr(c.words), End(c.words), &read);
        EXPECT_EQ(read, c.value);
        // The returned pointer must lie just past the last word of the value, because callers such
        // as ReadLevel go on reading from there.
        EXPECT_EQ(next, End(c.words));
    }
}

// The same words are read twice, once at each width. For 0x0123456789ABCDEF the 32-bit read must
// give 0x89ABCDEF, so the upper bits drop out without an error.
TEST(CodedValue, KeyIsReadAsSixtyFourBitsAndValueKeepsTheLowHalf) {
    const uint64_t keys[] = {1, 0x0123456789ABCDEFull, 0xFFFFFFFFFFFFFFFFull, 0x100000000ull};
    for (uint64_t key : keys) {
        SCOPED_TRACE(key);
        Words words = KeyWords(key);
        uint64_t read64 = 0;
        EXPECT_EQ(CParser::ReadKey(Ptr(words), End(words), &read64), End(words));
        EXPECT_EQ(read64, key);
        uint32_t read32 = 0;
        CParser::ReadValue(Ptr(words), End(words), &read32);
        EXPECT_EQ(read32, (uint32_t)key);
    }
}

// ---- builders --------------------------------------------------------------------------------
class CodedBuild : public TextTest {};

TEST_F(CodedBuild, SegmentsWithoutParameters) {
    EXPECT_EQ(CodedWords(TextMakeCoded(0)), (Words{0x0100, 0x0000}));
    EXPECT_EQ(CodedWords(TextMakeCoded(32512)), (Words{0x8101, 0x0100, 0x0000}));
    EXPECT_EQ(CodedWords(TextMakeCoded(4294967295u)), (Words{0x8104, 0x8908, 0x08FF, 0x0000}));
}

// A parameter is the word 0x0100 + kind followed by its payload. Numbers are encoded values. Text
// has a backslash put before '[', ']' and '\' and is closed by 1. A nested string is copied with
// its final 0 turned into 1, so {0x0105, 0x0000} becomes 0x0105, 0x0001.
TEST_F(CodedBuild, ParameterKindsAreWrittenWordForWord) {
    const char16_t* nested = TextMakeCoded(5);
    struct Case {
        const char* name;
        TextParam param;
        Words tail; // the words after the id
    } cases[] = {
        {"number 0", TextParamNumber(PARAM_NUM1, 0), {0x0101, 0x0100}},
        {"number 32512", TextParamNumber(PARAM_NUM6, 32512), {0x0106, 0x8101, 0x0100}},
        {"data", TextParamNumber(PARAM_DATA3, 7), {0x010F, 0x0107}},
        {"text escapes", TextParamText(PARAM_STR1, u"a[b]\\"), {0x0107, 'a', '\\', '[', 'b', '\\', ']', '\\', '\\', 1}},
        {"empty text", TextParamText(PARAM_STR2, u""), {0x0108, 0x0001}},
        {"nested", TextParamCoded(PARAM_SEG1, nested), {0x010A, 0x0105, 0x0001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char16_t* coded = TextMakeCodedParams(1234, {c.param, TEXT_PARAM_END});
        // The id 1234 fits one word, 0x05D2, so each expected string is that word, the tail of the
        // case and the final 0.
        EXPECT_EQ(CodedWords(coded), Concat({ValueWords(1234), c.tail, {0x0000}}));
    }
}

TEST_F(CodedBuild, PointerListStopsAtKindZero) {
    // The entry after the end marker is a valid number parameter on purpose: if the builder read
    // past kind 0, the words 0x0102, 0x0102 would show up in the result.
    const TextParam params[] = {TextParamNumber(PARAM_NUM1, 1), TEXT_PARAM_END, TextParamNumber(PARAM_NUM2, 2)};
    EXPECT_EQ(CodedWords(TextMakeCodedParams(9, params)), (Words{0x0109, 0x0101, 0x0101, 0x0000}));
    // The initializer-list form without an end marker stops at the end of the list.
    EXPECT_EQ(CodedWords(TextMakeCodedParams(9, {TextParamNumber(PARAM_NUM1, 1)})),
              (Words{0x0109, 0x0101, 0x0101, 0x0000}));
}

// Appending to a filled buffer replaces its final 0 with the join word 2 and writes the new
// segment and a new 0 behind it. An empty buffer gets no join word, since a string must not begin
// with one.
TEST_F(CodedBuild, AppendJoinsOnlyANonEmptyBuffer) {
    TArray<char16_t> buffer;
    TextAppendCodedInto(&buffer, 7);
    EXPECT_EQ(Words(buffer.begin(), buffer.end()), (Words{0x0107, 0x0000}));
    TextAppendCodedIntoParams(&buffer, 8, {TextParamNumber(PARAM_NUM1, 3), TEXT_PARAM_END});
    EXPECT_EQ(Words(buffer.begin(), buffer.end()), (Words{0x0107, 0x0002, 0x0108, 0x0101, 0x0103, 0x0000}));

    // MakeInto starts over whatever the buffer held.
    TextMakeCodedInto(&buffer, 9);
    EXPECT_EQ(Words(buffer.begin(), buffer.end()), (Words{0x0109, 0x0000}));
    // Here a finished string is appended instead of an id. Its own terminator ends the combined
    // string, so exactly one 0 remains.
    TextAppendCodedStringInto(&buffer, TextMakeCodedParams(10, {TextParamText(PARAM_STR1, u"x"), TEXT_PARAM_END}));
    EXPECT_EQ(Words(buffer.begin(), buffer.end()), (Words{0x0109, 0x0002, 0x010A, 0x0107, 'x', 0x0001, 0x0000}));
}

TEST_F(CodedBuild, BuildingOntoAnExistingString) {
    // A lone terminator counts as an empty existing string for the builders, although
    // TextValidateCoded refuses the same single word when it comes from outside.
    const char16_t empty[] = {TERM_FINAL};
    const char16_t* second = TextMakeCodedParams(6, {TextParamNumber(PARAM_NUM2, 1), TEXT_PARAM_END});
    // An empty existing string yields exactly the second one.
    EXPECT_EQ(CodedWords(TextConcatCoded(empty, second)), CodedWords(second));
    EXPECT_EQ(CodedWords(TextAppendCoded(empty, 6)), (Words{0x0106, 0x0000}));

    // Both joins below start from this one string, so the last check can show that joining writes
    // a new string and does not replace the 0 of its input.
    const char16_t* first = TextMakeCoded(5);
    EXPECT_EQ(CodedWords(TextConcatCoded(first, second)), (Words{0x0105, 0x0002, 0x0106, 0x0102, 0x0101, 0x0000}));
    EXPECT_EQ(CodedWords(TextAppendCodedParams(first, 7, {TextParamNumber(PARAM_DATA1, 0), TEXT_PARAM_END})),
              (Words{0x0105, 0x0002, 0x0107, 0x010D, 0x0100, 0x0000}));
    // The existing string is left as it was.
    EXPECT_EQ(CodedWords(first), (Words{0x0105, 0x0000}));
}

TEST_F(CodedBuild, LiteralKeepsTheKeyAndDropsTheOldParameters) {
    const uint64_t key = 0x0123456789ABCDEFull;
    // The source holds id 70000 (two words), the key, number 5, the text "x" and then a joined
    // segment with id 9. Everything behind the key must be gone from the literal, the second
    // segment included.
    Words server =
        Concat({ValueWords(70000), KeyWords(key), {0x0101, 0x0105, 0x0107, 'x', 0x0001, 0x0002, 0x0109}, {0x0000}});
    // An ASSERT, so the test stops here if the hand-written source is malformed and the literal
    // builder is not run on it.
    ASSERT_TRUE(TextValidateCoded(Ptr(server), (unsigned)server.size()));
    const char16_t* literal = TextMakeCodedLiteral(Ptr(server), {TextParamNumber(PARAM_NUM2, 9), TEXT_PARAM_END});
    // The word 0x0109 in this result is the value 9 of the new PARAM_NUM2 parameter. In the source
    // the same word was the id of the joined segment; its meaning depends on its position.
    EXPECT_EQ(CodedWords(literal), Concat({ValueWords(70000), KeyWords(key), {0x0102, 0x0109, 0x0000}}));

    // Without a key only the id is taken.
    Words plain = {0x0105, 0x0101, 0x0102, 0x0000};
    EXPECT_EQ(CodedWords(TextMakeCodedLiteral(Ptr(plain), {TEXT_PARAM_END})), (Words{0x0105, 0x0000}));
}

// ---- the builders' own checks ----------------------------------------------------------------
// A text parameter may come from outside (a name or a chat line from a server): a
// character below 10 would be a control word, so it is replaced, never reported as
// a broken string.
TEST_F(CodedBuild, ControlCharactersInATextAreReplacedNotReported) {
    // Starts at 1 because a 0 would end the text rather than be a character in it. The first
    // character that is kept as it is has the code 10, the newline.
    for (char16_t ch = 1; ch < STRING_CHAR_FIRST; ++ch) {
        SCOPED_TRACE((int)ch);
        // A fresh capture for every character, so a report is traced to the character that caused
        // it.
        AssertCapture capture;
        const char16_t text[] = {u'a', ch, u'b', 0};
        for (unsigned kind : {PARAM_STR1, PARAM_STR3}) {
            const char16_t* coded = TextMakeCodedParams(5, {TextParamText(kind, text), TEXT_PARAM_END});
            EXPECT_EQ(CodedWords(coded), (Words{0x0105, (uint16_t)(0x0100 + kind), 'a', 0xFFFD, 'b', 0x0001, 0x0000}));
            EXPECT_TRUE(TextValidateCoded(coded, (unsigned)CodedWords(coded).size()));
        }
        EXPECT_TRUE(capture.Reports().empty());
    }
}

TEST_F(CodedBuild, BadArgumentsAreReportedAndSafe) {
    // While the capture exists, a failed assertion is recorded and the call carries on. That lets
    // the test check both the report and the fallback result of the same call.
    AssertCapture capture;
    TArray<char16_t> broken;
    // Id 5 followed by the word for PARAM_NUM6, with neither its value nor a terminator. This
    // breaks both buffer checks: the parse does not end at the buffer's end, and the last word is
    // not TERM_FINAL.
    const char16_t garbage[] = {0x0105, 0x0106};
    ArrayAppend(&broken, garbage, 2);
    TextAppendCodedInto(&broken, 7);
    // Reports are looked up by the text of the asserted expression, odd spacing included, so
    // rewording an assertion in the builders means changing the string here too.
    EXPECT_TRUE(
        capture.Saw("!buffer->Count() || (CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term())"));
    EXPECT_TRUE(capture.Saw("*buffer->Top() == TERM_FINAL"));

    // A null existing string is reported and then treated as empty, so the result is just the
    // second string with no join word.
    EXPECT_EQ(CodedWords(TextConcatCoded(nullptr, TextMakeCoded(3))), (Words{0x0103, 0x0000}));
    EXPECT_TRUE(capture.Saw("existing"));

    const char16_t empty[] = {TERM_FINAL};
    // With no id to take from an empty source, the literal falls back to id 0. The null text below
    // likewise becomes an empty text, a kind word closed directly by 1.
    EXPECT_EQ(CodedWords(TextMakeCodedLiteral(empty, {TEXT_PARAM_END})), (Words{0x0100, 0x0000}));
    EXPECT_TRUE(capture.Saw("codedString[0]"));
    EXPECT_EQ(CodedWords(TextMakeCodedParams(5, {TextParamText(PARAM_STR1, nullptr), TEXT_PARAM_END})),
              (Words{0x0105, 0x0107, 0x0001, 0x0000}));
    EXPECT_TRUE(capture.Saw("string"));
}

TEST_F(CodedBuild, ABrokenAppendToAValidBufferIsReported) {
    AssertCapture capture;
    TArray<char16_t> buffer;
    TextMakeCodedInto(&buffer, 7);
    // Adds ids 8 to 39, so the check of the existing buffer also runs on strings of many segments.
    // The check below that nothing was reported proves that the later report comes from the broken
    // append alone.
    for (uint32_t id = 8; id < 40; ++id)
        TextAppendCodedIntoParams(&buffer, id, {TextParamNumber(PARAM_NUM1, id), TEXT_PARAM_END});
    EXPECT_TRUE(capture.Reports().empty());
    const char16_t broken[] = {0x0105, 0x0003, 0x0000}; // a literal run that never ends
    TextAppendCodedStringInto(&buffer, broken);
    EXPECT_FALSE(capture.Reports().empty());
}

void AppendToBrokenBuffer() {
    TArray<char16_t> broken;
    // The string ends right after a join word, so the parser looks for the next segment with no
    // words left. That is the condition "data < term" expected by the death test below.
    const char16_t garbage[] = {0x0105, 0x0002};
    ArrayAppend(&broken, garbage, 2);
    TextAppendCodedInto(&broken, 7);
}

TEST_F(CodedBuild, InvalidBufferIsFatalWithoutTheHook) {
    // No AssertCapture is alive here, so the failed assertion ends the process. The death macro
    // needs a single statement, which is why the setup sits in its own function.
    EXPECT_ASSERT_DEATH(AppendToBrokenBuffer(), "data < term");
}

// ---- validation of outside strings -----------------------------------------------------------
TEST(CodedValidate, OutsideStrings) {
    // The grammar behind the table: a segment is an id, an optional key and parameters 0x0101 to
    // 0x010F. Further segments follow after a join word 2, or after a literal run, which opens
    // with 3 and closes with 1. In "literal item" the word 0x0106 is therefore a new segment with
    // id 6 and needs no join. A single 0 must end the whole string and be its last word.
    struct Case {
        const char* name;
        Words words;
        bool valid;
    } cases[] = {
        {"no words", {}, false},
        {"lone terminator", {0x0000}, false},
        {"join first", {0x0002, 0x0105, 0x0000}, false},
        {"literal first", {0x0003, 'a', 0x0001, 0x0000}, false},
        {"low word with the more bit", {0x8005, 0x0105, 0x0000}, false},
        {"one segment", {0x0105, 0x0000}, true},
        {"words after the terminator", {0x0105, 0x0000, 0x0105}, false},
        {"terminator missing", {0x0105, 0x0101, 0x0102}, false},
        {"value cut off", {0x8105}, false},
        {"segment after segment without join", {0x0105, 0x0200, 0x0000}, false},
        {"parameter without its value", {0x0105, 0x0106, 0x0000}, false},
        {"join then literal", {0x0105, 0x0002, 0x0003, 'a', 0x0001, 0x0000}, false},
        {"literal item", {0x0105, 0x0003, 'a', 0x0001, 0x0106, 0x0000}, true},
        {"literal with a control word", {0x0105, 0x0003, 'a', 0x0005, 0x0001, 0x0000}, false},
        {"literal not closed", {0x0105, 0x0003, 'a', 'b', 0x0000}, false},
        {"key", {0x0105, 0x8101, 0x0100, 0x0101, 0x0102, 0x0000}, true},
        {"key cut off", {0x0105, 0x8101, 0x0000}, false},
        {"kind 16", {0x0105, 0x0110, 0x0100, 0x0000}, false},
        {"nested", {0x0105, 0x010A, 0x0106, 0x0101, 0x0102, 0x0001, 0x0000}, true},
        {"empty nested", {0x0105, 0x010B, 0x0001, 0x0000}, true},
        {"nested not closed", {0x0105, 0x010A, 0x0106, 0x0000}, false},
        {"closing word at the top", {0x0105, 0x0001, 0x0000}, false},
        {"words after a nested terminator", {0x0105, 0x010A, 0x0106, 0x0000, 0x0001, 0x0000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without words passes a null pointer with a count of 0, which must be refused
        // and not read.
        EXPECT_EQ(TextValidateCoded(c.words.empty() ? nullptr : Ptr(c.words), (unsigned)c.words.size()), c.valid);
    }
}

TEST(CodedValidate, EndIsExactlyTheWordAfterTheTerminator) {
    Words words = {0x0105, 0x0000, 0x0105};
    // Validate succeeds when the parse stops exactly at the given end. With the end one word later
    // the same string fails, and that is how words behind the terminator are caught.
    EXPECT_EQ(CParser::Validate(Ptr(words), Ptr(words) + 2, false), Ptr(words) + 2);
    EXPECT_EQ(CParser::Validate(Ptr(words), Ptr(words) + 3, false), nullptr);
}

TEST(CodedValidate, SegmentFollowedByAValueWordFailsAsIsParam) {
    // 0x0200 is a value word but no parameter word (those end at 0x010F).
    Words words = {0x0105, 0x0200, 0x0000};
    // The last argument chooses whether a failure is also reported as an assertion. No capture is
    // alive yet, so this call must fail silently; the next one passes true and must report.
    EXPECT_EQ(CParser::Validate(Ptr(words), End(words), false), nullptr);
    AssertCapture capture;
    CParser::Validate(Ptr(words), End(words), true);
    EXPECT_TRUE(capture.Saw("IsParam(data)"));
}

TEST(CodedValidate, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    // id 5 { id 5 { id 5 { ... } } }: far deeper than any text needs.
    const unsigned depth = 100000;
    Words words;
    // Every level adds an id and an opened PARAM_SEG1. After the innermost id come as many closing
    // words as levels were opened, then the final 0. The string is well formed apart from its
    // depth, so nothing else can explain the refusal.
    for (unsigned i = 0; i < depth; ++i) {
        words.push_back(0x0105);
        words.push_back(0x010A);
    }
    words.push_back(0x0105);
    words.insert(words.end(), depth, 0x0001);
    words.push_back(0x0000);
    EXPECT_FALSE(TextValidateCoded(Ptr(words), (unsigned)words.size()));

    // Nesting within the limit is fine.
    Words shallow;
    // Uses exactly TEXT_NESTING_MAX nested levels, so the limit itself must still be accepted.
    for (unsigned i = 0; i < TEXT_NESTING_MAX; ++i) {
        shallow.push_back(0x0105);
        shallow.push_back(0x010A);
    }
    shallow.push_back(0x0105);
    shallow.insert(shallow.end(), TEXT_NESTING_MAX, 0x0001);
    shallow.push_back(0x0000);
    EXPECT_TRUE(TextValidateCoded(Ptr(shallow), (unsigned)shallow.size()));
}

// ---- secure strings --------------------------------------------------------------------------
// (the logged line is checked in TextLogTest.cpp)
class CodedSecure : public ::testing::Test {
protected:
    // The set of secure ids is stored in the current prop context, and its count cannot be changed
    // once set. A new context for every test keeps one test's set from tripping the next.
    void SetUp() override {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    // The context is deselected before it is destroyed, so the current context never points to a
    // destroyed one.
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

// The replacement concerns segment ids, not numbers in parameters: in the last check the appended
// id 7 becomes 0x0100, while the parameter value 7 stays 0x0107.
TEST_F(CodedSecure, SecureIdsBecomeIdZeroOthersStay) {
    // Bits for ids 7, 33 and 45; the set counts 40 ids, so bit 45 is not part of it.
    static const uint32_t s_bits[2] = {1u << 7, (1u << 1) | (1u << 13)};
    // Id n is bit n % 32 of word n / 32, so id 33 is bit 1 of the second word. The count cuts that
    // word short: bit 45 is set in the array but lies beyond 40, and id 45 must come out unchanged
    // as 0x012D.
    TextSetSecureStrings(40, s_bits);
    EXPECT_EQ(CodedWords(TextMakeCoded(7)), (Words{0x0100, 0x0000}));
    EXPECT_EQ(CodedWords(TextMakeCoded(33)), (Words{0x0100, 0x0000}));
    EXPECT_EQ(CodedWords(TextMakeCoded(8)), (Words{0x0108, 0x0000}));
    EXPECT_EQ(CodedWords(TextMakeCoded(40)), (Words{0x0128, 0x0000}));
    EXPECT_EQ(CodedWords(TextMakeCoded(45)), (Words{0x012D, 0x0000}));
    // Far beyond the count: encoded as it is, and the set is not read there.
    EXPECT_EQ(CodedWords(TextMakeCoded(100000)), Concat({ValueWords(100000), {0x0000}}));
    // Parameters and appends go through the same check.
    EXPECT_EQ(CodedWords(TextAppendCodedParams(TextMakeCoded(8), 7, {TextParamNumber(PARAM_NUM1, 7), TEXT_PARAM_END})),
              (Words{0x0108, 0x0002, 0x0100, 0x0101, 0x0107, 0x0000}));
}

TEST_F(CodedSecure, SecondSetMustKeepTheCount) {
    static const uint32_t s_bits[1] = {0};
    TextSetSecureStrings(10, s_bits);
    TextSetSecureStrings(10, s_bits);
    // Created after the two calls with equal counts, so those must pass without any assertion.
    // Just the changed count, 11 instead of 10, is expected to report.
    AssertCapture capture;
    TextSetSecureStrings(11, s_bits);
    EXPECT_TRUE(capture.Saw("!context->strCount || (context->strCount == count)"));
}

// ---- property: random strings read back -------------------------------------------------------
struct ModelSegment;
// Which of number, text and nested is filled depends on the kind. The others keep their defaults
// in both the generated and the read model, which the defaulted comparison relies on.
struct ModelParam {
    unsigned kind = 0;
    uint32_t number = 0;
    std::u16string text;
    std::vector<ModelSegment> nested;
    bool operator==(const ModelParam&) const = default;
};
struct ModelSegment {
    uint32_t id = 0;
    // Kept apart from the key so that a missing key differs from a key of 0.
    bool hasKey = false;
    uint64_t key = 0;
    std::vector<ModelParam> params;
    bool operator==(const ModelSegment&) const = default;
};

// Draws a random model from a seed. The whole sequence follows from that seed, so a failure can be
// repeated with the number shown in the trace.
class Generator {
public:
    explicit Generator(uint32_t seed) : m_random(seed) {}

    // Four of five draws land next to a boundary: 0 to 2, the step from one word to two at 32512,
    // the step from two to three at 1057030144, and the top of the 32-bit range. The fifth is any
    // 32-bit value.
    uint32_t Value() {
        switch (Pick(5)) {
            case 0:
                return Pick(3);
            case 1:
                return 32511 + Pick(3);
            case 2:
                return 1057030143u + Pick(3);
            case 3:
                return 0xFFFFFFFFu - Pick(3);
            default:
                return (uint32_t)m_random();
        }
    }
    // Gives zero to five characters, mixing those that need a backslash with ordinary ones. None
    // is below 10: the builders would replace such a character with 0xFFFD, and the text would not
    // read back equal.
    std::u16string Text() {
        static const char16_t s_chars[] = {u'a', u'[', u']', u'\\', u'%', u'\n', 10, 0x4E2D, 0xFFFF, u' '};
        std::u16string text;
        for (unsigned n = Pick(6); n; --n)
            text += s_chars[Pick(sizeof(s_chars) / sizeof(s_chars[0]))];
        return text;
    }
    std::vector<ModelSegment> Segments(unsigned depth) {
        // At least one segment, since a string consisting of the terminator alone does not
        // validate.
        std::vector<ModelSegment> segments(1 + Pick(3));
        for (ModelSegment& segment : segments) {
            segment.id = Value();
            if (Pick(3) == 0) {
                segment.hasKey = true;
                segment.key = ((uint64_t)m_random() << 32) | m_random();
            }
            for (unsigned n = Pick(5); n; --n) {
                ModelParam param;
                // Kinds start at 1 because kind 0 is the end marker and would cut the parameter
                // list short.
                param.kind = 1 + Pick(PARAM_KIND_LAST);
                if (param.kind >= PARAM_SEG1 && param.kind <= PARAM_SEG3) {
                    // Ends the recursion: at depth 3 the nested kinds 10 to 12 are lowered by 3 to
                    // the text kinds 7 to 9.
                    if (depth >= 3)
                        param.kind -= 3;
                    else
                        param.nested = Segments(depth + 1);
                }
                // Has to follow the lowering above, so that a nested kind turned into a text kind
                // gets its text here. IsParamSegment takes the coded word and not the kind, hence
                // the added base.
                if (param.kind >= PARAM_STR1 && param.kind <= PARAM_STR3)
                    param.text = Text();
                else if (!IsParamSegment((char16_t)(WORD_VALUE_BASE + param.kind)))
                    param.number = Value();
                segment.params.push_back(std::move(param));
            }
        }
        return segments;
    }

private:
    // Returns 0 to n - 1; n must not be 0.
    unsigned Pick(unsigned n) { return (unsigned)(m_random() % n); }
    std::mt19937 m_random;
};

// Builds a model with the builders only.
const char16_t* Build(const std::vector<ModelSegment>& segments) {
    // Starting from an empty string lets the first segment go through the same calls as the rest,
    // since joining onto an empty string adds no join word.
    static const char16_t s_empty[] = {TERM_FINAL};
    const char16_t* result = s_empty;
    for (const ModelSegment& segment : segments) {
        // The entries hold bare pointers into the model's texts and to the nested strings built by
        // the recursive call, so both must stay alive until the segment is built below.
        std::vector<TextParam> params;
        for (const ModelParam& param : segment.params) {
            if (param.kind >= PARAM_STR1 && param.kind <= PARAM_STR3)
                params.push_back(TextParamText(param.kind, param.text.c_str()));
            else if (param.kind >= PARAM_SEG1 && param.kind <= PARAM_SEG3)
                params.push_back(TextParamCoded(param.kind, Build(param.nested)));
            else
                params.push_back(TextParamNumber(param.kind, param.number));
        }
        // The pointer forms used below receive no count, so without this marker they would read
        // past the vector.
        params.push_back(TEXT_PARAM_END);
        if (segment.hasKey) {
            // The builders called here have no argument for a key. A minimal source of id, key and
            // terminator is made by hand, and TextMakeCodedLiteral carries id and key over and
            // adds the new parameters.
            Words source = Concat({ValueWords(segment.id), KeyWords(segment.key), {0x0000}});
            result = TextConcatCoded(result, TextMakeCodedLiteral(Ptr(source), params.data()));
        } else {
            result = TextAppendCodedParams(result, segment.id, params.data());
        }
    }
    return result;
}

// An independent reader of the grammar, for the comparison.
const char16_t* ReadLevel(const char16_t* p, const char16_t* term, std::vector<ModelSegment>* segments) {
    // Reads segments until the terminator of its own level and returns the position behind it. It
    // does no bounds checks of its own and does not know literal runs, so it suits validated
    // strings made by Build and not every valid string.
    for (;;) {
        if (*p == TERM_FINAL || *p == TERM_INTERMEDIATE)
            return p + 1;
        if (*p == CONCAT_CODED)
            ++p;
        ModelSegment segment;
        p = CParser::ReadValue(p, term, &segment.id);
        // Parameter words run from 0x0101 to 0x010F and have no more bit, so a word with that bit
        // directly after the id must begin a key.
        if (*p & WORD_BIT_MORE) {
            segment.hasKey = true;
            p = CParser::ReadKey(p, term, &segment.key);
        }
        // The words 0 to 3 end the segment: a terminator of either kind or the start of a
        // following item. Anything larger here is a parameter, and taking off the base gives its
        // kind, so 0x0107 is kind 7.
        while (*p > CONCAT_LITERAL) {
            ModelParam param;
            param.kind = *p++ - WORD_VALUE_BASE;
            if (param.kind >= PARAM_STR1 && param.kind <= PARAM_STR3) {
                // The closing word 1 cannot be mistaken for a character, because the builders let
                // none below 10 into a text.
                for (; *p != TERM_INTERMEDIATE; ++p) {
                    if (*p == u'\\')
                        ++p; // the escaped character follows
                    param.text += *p;
                }
                ++p;
            } else if (param.kind >= PARAM_SEG1 && param.kind <= PARAM_SEG3) {
                // The recursive call also consumes the closing word 1 of the nested string, so
                // unlike the text branch this one skips nothing afterwards.
                p = ReadLevel(p, term, &param.nested);
            } else {
                p = CParser::ReadValue(p, term, &param.number);
            }
            segment.params.push_back(std::move(param));
        }
        segments->push_back(std::move(segment));
    }
}

TEST(CodedProperty, RandomStringsValidateAndReadBack) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        Generator generator(seed);
        std::vector<ModelSegment> model = generator.Segments(0);
        const char16_t* coded = Build(model);
        Words words = CodedWords(coded);
        // An ASSERT, because ReadLevel trusts the grammar and could run past the end of a
        // malformed string.
        ASSERT_TRUE(TextValidateCoded(Ptr(words), (unsigned)words.size()));
        std::vector<ModelSegment> read;
        // Reaching the end shows that every word was consumed; the model comparison then shows
        // that ids, keys and parameters survived in their order.
        EXPECT_EQ(ReadLevel(Ptr(words), End(words), &read), End(words));
        EXPECT_TRUE(read == model);
        // Both words and read own their data and coded is not used again, so the builders' buffers
        // can be handed back before the next of the 300 seeds.
        TextRecycleBuffers();
    }
}

} // namespace

} // namespace CodedStringTestLocal
