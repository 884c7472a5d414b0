// The text parser: validation in both modes, placeholders and number marks, leaf
// ids and substitution, keys, the parameter transform and the check data.
#include "Tests/Engine/Text/TextTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include "Base/Rtl/Prop.h"

#include <memory>

namespace TextParserTestLocal {

namespace {

// ---- validation ----------------------------------------------------------------------------
TEST(ParserValidate, EveryTruncationStopsInsideItsRange) {
    // A string with every item kind; each prefix is copied into a block of exactly
    // its size, so a read beyond the end is caught by the address sanitizer.
    Words full = Concat(
        {ValueWords(70000), KeyWords(0x1234567890ull), {0x0101, 0x8102, 0x0100, 0x0107, 'a',    '\\',   '[',    0x0001,
                                                        0x010B, 0x0105, 0x010A, 0x0106, 0x0001, 0x0002, 0x0107, 0x010F,
                                                        0x0100, 0x0001, 0x0003, 'x',    0x0001, 0x0108, 0x0000}});
    // The full string must pass first; otherwise the rejections below could come from a fault
    // other than the cut.
    ASSERT_TRUE(TextValidateCoded(Ptr(full), (unsigned)full.size()));
    for (size_t n = 1; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        std::unique_ptr<char16_t[]> exact(new char16_t[n]);
        std::copy(full.begin(), full.begin() + (ptrdiff_t)n, exact.get());
        EXPECT_FALSE(TextValidateCoded(exact.get(), (unsigned)n));
        const char16_t* end = CParser::Validate(exact.get(), exact.get() + n, false);
        // A result equal to the end of the block would mean that a cut string was accepted as
        // complete.
        EXPECT_TRUE(end == nullptr || end < exact.get() + n);
    }
}

TEST(ParserValidate, CheckingModeReportsAndGoesOn) {
    // 0x0005 inside the text parameter is neither its terminator nor a permitted character. The
    // rest of the literal, the joined segment 6 and the terminator follow it, so reaching the end
    // proves that the walk resumed.
    Words words = {0x0105, 0x0107, 'a', 0x0005, 'b', 0x0001, 0x0002, 0x0106, 0x0000};
    // Without checking, the same fault ends the walk with null.
    EXPECT_EQ(CParser::Validate(Ptr(words), End(words), false), nullptr);
    AssertCapture capture;
    // The broken character is reported, and the walk still reaches the end.
    EXPECT_EQ(CParser::Validate(Ptr(words), End(words), true), End(words));
    EXPECT_TRUE(capture.Saw("(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)"));
}

TEST(ParserValidate, NestedLevelEndsAtItsIntermediateTerminator) {
    // 0x010C opens a nested level holding segment 6, and the first 0x0001 closes it. The outer
    // segment then goes on with a parameter of kind 1 and value 0, so a walk that confused the two
    // levels would return another position.
    Words words = {0x0105, 0x010C, 0x0106, 0x0001, 0x0101, 0x0100, 0x0000};
    // From inside the nested level the walk returns the word after its 0x0001.
    EXPECT_EQ(CParser::Validate(Ptr(words) + 2, End(words), false), Ptr(words) + 4);
    EXPECT_EQ(CParser::Validate(Ptr(words), End(words), false), End(words));
}

// ---- placeholders and numbers ----------------------------------------------------------------
std::u16string Expand(const Words& parameters, const char16_t* text) {
    // ExpandText returns a pointer to the terminator itself, while Validate, CollectLeafIds and
    // Substitute return the position after it. The parameters passed in must therefore end with
    // 0x0000.
    TArray<char16_t> out;
    const char16_t* end = CParser::ExpandText(Ptr(parameters), End(parameters), text, &out);
    EXPECT_EQ(end, End(parameters) - 1); // the parameters end at the terminator
    return AsText(out);
}

Words NumberParam(unsigned kind, uint32_t value) {
    // The kind word comes first, then the value: NumberParam(13, 2) gives 0x010D, 0x0102.
    return Concat({{(uint16_t)(WORD_VALUE_BASE + kind)}, ValueWords(value)});
}

TEST(ParserExpand, NumbersAndPlaceholders) {
    // A nested parameter of kind 10 with two literals, "ne" and "st". Each literal ends at its own
    // 0x0001, and the last 0x0001 closes the nested level. Kind 10 and the text kind 7 both answer
    // %str1%, which lets the "first match wins" case put them in competition.
    const Words nested = {0x010A, 0x0003, 'n', 'e', 0x0001, 0x0003, 's', 't', 0x0001, 0x0001};
    const Words str1 = {0x0107, 'p', '\\', '[', 0x0001};
    // A number gets [sep] between groups of three digits and then one mark: [sing] for 1, [plur]
    // for the other values here, 0 included. Placeholders that are unknown, unfinished or without
    // a parameter leave nothing behind, and their names match in either case.
    struct Case {
        const char* name;
        Words parameters; // without the terminator
        const char16_t* text;
        std::u16string expected;
    } cases[] = {
        {"thousands", NumberParam(1, 1234), u"%num1%", u"1[sep]234[plur]"},
        {"one", NumberParam(1, 1), u"%num1%", u"1[sing]"},
        {"zero", NumberParam(1, 0), u"%num1%", u"0[plur]"},
        {"three groups", NumberParam(1, 1000000), u"%num1%", u"1[sep]000[sep]000[plur]"},
        {"no mark below a thousand", NumberParam(1, 999), u"%num1%", u"999[plur]"},
        {"ten digits", NumberParam(1, 4294967295u), u"%num1%", u"4[sep]294[sep]967[sep]295[plur]"},
        {"missing parameter", NumberParam(1, 5), u"[%num2%]", u"[]"},
        {"used twice", NumberParam(3, 2), u"%num3%/%NUM3%", u"2[plur]/2[plur]"},
        {"data never printed", NumberParam(13, 2), u"<%num1%>", u"<>"},
        {"percent sign", {}, u"100%% sure", u"100% sure"},
        {"ends inside a placeholder", NumberParam(1, 5), u"abc %num1", u"abc "},
        {"lone percent at the end", {}, u"50%", u"50"},
        {"unknown placeholder", NumberParam(1, 5), u"a %bogus% b", u"a  b"},
        {"text keeps its escapes", str1, u"(%str1%)", u"(p\\[)"},
        {"nested literals", nested, u"%str1%", u"nest"},
        {"first match wins", Concat({nested, str1}), u"%str1%", u"nest"},
        {"second kind", Concat({NumberParam(1, 7), NumberParam(2, 8)}), u"%num2%,%num1%", u"8[plur],7[plur]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The terminator is added here, so a case with no parameters still passes one word,
        // 0x0000.
        Words parameters = Concat({c.parameters, {0x0000}});
        EXPECT_EQ(Expand(parameters, c.text), c.expected);
    }
}

// ---- leaf ids and substitution ---------------------------------------------------------------
std::vector<uint32_t> Leaves(const Words& words) {
    TArray<uint32_t> ids;
    EXPECT_EQ(CParser::CollectLeafIds(Ptr(words), End(words), &ids), End(words));
    return std::vector<uint32_t>(ids.begin(), ids.end());
}

// The string after one substitution step and the ids of the segments that this step made ready for
// replacement.
struct Substituted {
    Words words;
    std::vector<uint32_t> ids;
};

Substituted Substitute(const Words& words, uint32_t id, const char16_t* text) {
    TArray<char16_t> out;
    TArray<uint32_t> ids;
    EXPECT_EQ(CParser::Substitute(Ptr(words), End(words), id, text, &out, &ids), End(words));
    Substituted result = {Words(out.begin(), out.end()), std::vector<uint32_t>(ids.begin(), ids.end())};
    // Each result is validated because the tests feed it into the next step, so a substitution
    // must leave a well-formed coded string.
    EXPECT_EQ(CParser::Validate(Ptr(result.words), End(result.words), false), End(result.words));
    return result;
}

TEST(ParserLeaves, OnlySegmentsWithoutNestedSegments) {
    // Segment 5 holds the nested segment 6, so it has to wait and only 6 can be replaced now.
    EXPECT_EQ(Leaves({0x0105, 0x010A, 0x0106, 0x0001, 0x0000}), (std::vector<uint32_t>{6}));
    // 0x0002 joins segments side by side; neither contains the other, so both are leaves, listed
    // in string order.
    EXPECT_EQ(Leaves({0x0105, 0x0002, 0x0106, 0x0000}), (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(Leaves({0x0105, 0x010A, 0x0106, 0x010B, 0x0107, 0x0001, 0x0001, 0x0000}), (std::vector<uint32_t>{7}));
    // A nested parameter holding only literals does not keep its segment from being a leaf.
    EXPECT_EQ(Leaves({0x0105, 0x010A, 0x0003, 'a', 0x0001, 0x0001, 0x0000}), (std::vector<uint32_t>{5}));
    // The same id may come more than once.
    EXPECT_EQ(Leaves({0x0105, 0x010A, 0x0106, 0x0001, 0x010B, 0x0106, 0x0001, 0x0000}), (std::vector<uint32_t>{6, 6}));
}

TEST(ParserSubstitute, NestedStringFirstThenItsParent) {
    const Words start = {0x0105, 0x010A, 0x0106, 0x0001, 0x0000};
    ASSERT_EQ(Leaves(start), (std::vector<uint32_t>{6}));

    Substituted first = Substitute(start, 6, u"inner");
    // The literal replaces segment 6 inside its nested level: the first 0x0001 ends the literal,
    // the second the level. Segment 5 now contains no segment, which is why its id is reported
    // next.
    EXPECT_EQ(first.words, Concat({{0x0105, 0x010A, 0x0003}, TextWords(u"inner"), {0x0001, 0x0001, 0x0000}}));
    EXPECT_EQ(first.ids, (std::vector<uint32_t>{5}));

    Substituted second = Substitute(first.words, 5, u"<%str1%>");
    EXPECT_EQ(second.words, Concat({{0x0003}, TextWords(u"<inner>"), {0x0001, 0x0000}}));
    // Only a literal is left, so an empty id list here means that no segment remains to be
    // replaced.
    EXPECT_TRUE(second.ids.empty());
}

TEST(ParserSubstitute, SegmentWaitingForItsNestedStringIsNotReplaced) {
    // Outer and nested segment share id 5: only the nested one is ready.
    Substituted step = Substitute({0x0105, 0x010A, 0x0105, 0x0001, 0x0000}, 5, u"x%str1%");
    // The inner segment has no parameters, so its %str1% expands to nothing and leaves just "x".
    EXPECT_EQ(step.words, (Words{0x0105, 0x010A, 0x0003, 'x', 0x0001, 0x0001, 0x0000}));
    // The same id is reported again, since the outer segment became ready only through this step;
    // its text has to be applied a second time.
    EXPECT_EQ(step.ids, (std::vector<uint32_t>{5}));
    Substituted last = Substitute(step.words, 5, u"x%str1%");
    EXPECT_EQ(last.words, (Words{0x0003, 'x', 'x', 0x0001, 0x0000}));
}

TEST(ParserSubstitute, JoinedSegmentsBecomeLiteralsThatStillValidate) {
    const Words start = {0x0105, 0x0002, 0x0106, 0x0002, 0x0105, 0x0101, 0x0102, 0x0000};
    Substituted step = Substitute(start, 5, u"%num1%");
    // Both segments 5 are replaced in one pass. The first has no number and becomes an empty
    // literal, 0x0003, 0x0001; the last has the value 2 and becomes "2[plur]". A literal opens
    // with its own 0x0003, which takes the place of the joining 0x0002, while segment 6 keeps its
    // 0x0002.
    EXPECT_EQ(step.words,
              Concat({{0x0003}, {0x0001, 0x0002, 0x0106, 0x0003}, TextWords(u"2[plur]"), {0x0001, 0x0000}}));
    // Segment 6 was not nested in anything: no new leaves.
    EXPECT_TRUE(step.ids.empty());
    Substituted last = Substitute(step.words, 6, u"b");
    EXPECT_EQ(last.words,
              Concat({{0x0003, 0x0001, 0x0003, 'b', 0x0001, 0x0003}, TextWords(u"2[plur]"), {0x0001, 0x0000}}));
}

// ---- keys --------------------------------------------------------------------------------------
TEST(ParserFindKey, LastSegmentOfTheIdDecides) {
    const Words key1 = KeyWords(0x1111111111ull), key2 = KeyWords(0x2222222222ull);
    // The last segment with the id in reading order decides, at whatever depth it stands. In "last
    // has no key" two earlier segments 5 carry keys, yet the answer is 0 because the final one has
    // none.
    struct Case {
        const char* name;
        Words words;
        uint32_t id;
        uint64_t expected;
    } cases[] = {
        {"only one", Concat({{0x0105}, key1, {0x0000}}), 5, 0x1111111111ull},
        {"later nested one", Concat({{0x0105}, key1, {0x010A, 0x0105}, key2, {0x0001, 0x0000}}), 5, 0x2222222222ull},
        {"last has no key",
         Concat({{0x0105}, key1, {0x0002, 0x0106, 0x010A, 0x0105}, key2, {0x0001, 0x0002, 0x0105, 0x0000}}), 5, 0},
        {"nested then later top level",
         Concat({{0x0106, 0x010A, 0x0105}, key1, {0x0001, 0x0002, 0x0105}, key2, {0x0000}}), 5, 0x2222222222ull},
        {"other id", Concat({{0x0105}, key1, {0x0000}}), 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to a value no case expects, so FindKey has to write its result, 0 included, for
        // the check to pass.
        uint64_t key = 99;
        CParser::FindKey(Ptr(c.words), End(c.words), c.id, &key);
        EXPECT_EQ(key, c.expected);
    }
}

// ---- transform -------------------------------------------------------------------------------------
// Even values become the coded string of 1000 + value, odd ones nothing.
const char16_t* EvenToCoded(uint32_t value) {
    // Null asks the transform for an empty literal. Adding 1000 keeps the new ids apart from those
    // in the sources: value 2 becomes string 1002.
    return value % 2 ? nullptr : TextMakeCoded(1000 + value);
}
const char16_t* BrokenCoded(uint32_t) {
    // Broken because 0x0106 opens a parameter of kind 6 and the terminator stands where its value
    // should be.
    static const char16_t s_broken[] = {0x0105, 0x0106, 0x0000};
    return s_broken;
}

// The tests do not free the coded strings they are given; the inherited TearDown recycles the
// scratch buffers after each one.
class ParserTransform : public TextTest {};

TEST_F(ParserTransform, NumericKindsInRangeAtEveryDepth) {
    const Words source = {0x0105, 0x0101, 0x0102, 0x0102, 0x0103, 0x010A, 0x0106, 0x0101, 0x0104, 0x0107,
                          'x',    0x0001, 0x0001, 0x0103, 0x0106, 0x0104, 0x0108, 0x010D, 0x0105, 0x0000};
    // Shows that the source is well formed, so a fallback to id 0 could not be blamed on the
    // input.
    ASSERT_TRUE(TextValidateCoded(Ptr(source), (unsigned)source.size()));
    const Words expected = {0x0105, 0x010A,        0x0100 + 1002, 0x0001, // kind 1 of 2: a nested string
                            0x0108, 0x0001,                               // kind 2 of 3: an empty literal
                            0x010A, 0x0106,                               // nested levels are walked too
                            0x010A, 0x0100 + 1004, 0x0001,                //
                            0x0107, 'x',           0x0001,                // literals stay
                            0x0001,                                       //
                            0x010C, 0x0100 + 1006, 0x0001,                // kind 3 of 6
                            0x0104, 0x0108,                               // kind 4 is outside the range
                            0x010D, 0x0105,                               // so are data parameters
                            0x0000};
    // The result can be longer than its source: 0x0101, 0x0102 takes two words, its replacement
    // 0x010A, 0x0100 + 1002, 0x0001 takes three.
    EXPECT_EQ(CodedWords(TextTransformCoded(Ptr(source), 1, 3, EvenToCoded)), expected);
}

TEST_F(ParserTransform, RangeIsRelativeToItsLowestKind) {
    const Words source = {0x0105, 0x0104, 0x0102, 0x0106, 0x0103, 0x0101, 0x0102, 0x0000};
    // The slot is the kind's distance from the low end of the range, added to 10 for a nested
    // string or to 7 for an empty literal. With the range 4 to 6, kind 4 with value 2 gives 10 + 0
    // = 0x010A, and kind 6 with value 3 gives 7 + 2 = 0x0109. Kind 1 lies below the range and is
    // copied with its value.
    EXPECT_EQ(CodedWords(TextTransformCoded(Ptr(source), 4, 6, EvenToCoded)),
              (Words{0x0105, 0x010A, 0x0100 + 1002, 0x0001, 0x0109, 0x0001, 0x0101, 0x0102, 0x0000}));
}

TEST_F(ParserTransform, DataKindsAreReplacedLikeNumbers) {
    // Kinds 13 to 15 carry player ids in chat lines: 13 and 15 even (nested strings),
    // kind 14 odd (an empty literal); the number of kind 1 is outside the range.
    const Words source = {0x0105, 0x010D, 0x0102, 0x010E, 0x0103, 0x010F, 0x0104, 0x0101, 0x0102, 0x0000};
    ASSERT_TRUE(TextValidateCoded(Ptr(source), (unsigned)source.size()));
    // Counted from 13, kind 13 takes slot 0x010A, kind 14 the empty literal 0x0108 and kind 15
    // slot 0x010C, the same slots that kinds 1 to 3 get from a range starting at 1.
    EXPECT_EQ(CodedWords(TextTransformCoded(Ptr(source), 13, 15, EvenToCoded)),
              (Words{0x0105, 0x010A, 0x0100 + 1002, 0x0001, 0x0108, 0x0001, 0x010C, 0x0100 + 1004, 0x0001, 0x0101,
                     0x0102, 0x0000}));
}

TEST_F(ParserTransform, InvalidResultFallsBackToIdZero) {
    const Words source = {0x0105, 0x0101, 0x0102, 0x0000};
    // One bad replacement discards the whole string, not just the parameter it was meant for.
    EXPECT_EQ(CodedWords(TextTransformCoded(Ptr(source), 1, 3, BrokenCoded)), (Words{0x0100, 0x0000}));
}

// ---- check data ------------------------------------------------------------------------------------
TEST(ParserCheckData, HeldOnlyDuringAWalkAndGuarded) {
    TextContext* context = TextGetContext();
    ASSERT_NE(context, nullptr);
    Words words = {0x0105, 0x0000};
    CParser::Validate(Ptr(words), End(words), true);
    // The pointers refer to the caller's words, here a local vector, so they must not outlast the
    // walk.
    EXPECT_EQ(context->parserDebugDataStart, nullptr);
    EXPECT_EQ(context->parserDebugDataTerm, nullptr);

    AssertCapture capture;
    // Planted by hand to look like a walk still in progress. The capture has to exist already,
    // because the next walk reports the leftover pointer.
    context->parserDebugDataStart = Ptr(words);
    context->parserDebugDataTerm = End(words);
    // The guard works without checking mode too, and the walk still leaves the start pointer
    // cleared.
    CParser::Validate(Ptr(words), End(words), false);
    EXPECT_TRUE(capture.Saw("!context->parserDebugDataStart"));
    EXPECT_EQ(context->parserDebugDataStart, nullptr);
}

} // namespace

} // namespace TextParserTestLocal
