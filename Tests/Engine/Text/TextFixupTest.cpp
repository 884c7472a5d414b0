// Grammar fix-ups: the tag table against the string hash, the rules of each language
// on small sentences (texts flattened by the parser, so numbers carry their real
// "[sep]" and "[plur]"/"[sing]" marks), unknown tags, and texts from string files
// that are cut off or odd in any way.
#include "Tests/Engine/Text/TextTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace TextFixupTestLocal {

namespace {

// These values are the language numbers handed to the fix-ups and compared with the language field
// of the table rows, so they have to agree with that table. The log test relies on them too: it
// fixes a text as ENGLISH and looks for " language 0" in the line.
constexpr unsigned ENGLISH = 0, KOREAN = 1, FRENCH = 2, GERMAN = 3, ITALIAN = 4, SPANISH = 5;
constexpr uint32_t TEST_STRING_ID = 5;
// Marks a case that has no number parameter. Because of this, the value 0xFFFFFFFF itself can't be
// tested as a num1.
constexpr uint32_t NO_NUMBER = 0xFFFFFFFF;

// The flattened form of string TEST_STRING_ID with text, as the decoder hands it to
// the fix-ups: the coded string is built and substituted by the parser.
Words Flatten(const char16_t* text, uint32_t num1) {
    // The number has to go in as a coded parameter and not as digits in the text: only then does
    // the parser write the separator and plural marks that the number rules work on. Without a
    // number the string is coded bare, and text must not use %num1%.
    const char16_t* coded = num1 == NO_NUMBER
                                ? TextMakeCoded(TEST_STRING_ID)
                                : TextMakeCodedParams(TEST_STRING_ID, {TextParamNumber(PARAM_NUM1, num1)});
    Words words = CodedWords(coded);
    TArray<char16_t> out;
    TArray<uint32_t> ids;
    // Getting End(words) back shows that the parser used up the whole coded string. The ids are
    // needed for the call, but nothing here looks at them.
    EXPECT_EQ(CParser::Substitute(Ptr(words), End(words), TEST_STRING_ID, text, &out, &ids), End(words));
    return Words(out.begin(), out.end());
}

// Applies the fix-ups to exactly sized source words (a read past them is caught).
std::u16string ApplyWords(const Words& source, unsigned language, unsigned sex) {
    // Apply is given a bare pointer with no length, so it must find the end of the source from the
    // words themselves.
    TArray<char16_t> out;
    TextFixupApply(&out, Ptr(source), language, sex);
    EXPECT_GT(out.Count(), 0u);
    // Stops before out[Count() - 1] would index an empty array. The odd return text makes the
    // caller's comparison fail as well, which names the case in the output.
    if (!out.Count())
        return u"<none>";
    // The output carries its own terminator as the last element. It is checked here and then left
    // out of the returned string, so expected texts are written without it.
    EXPECT_EQ(out[out.Count() - 1], TERM_FINAL);
    // The spans live in an array of the text context that later calls share, so Apply has to leave
    // it empty when it is done.
    EXPECT_EQ(TextGetContext()->m_spanArray.Count(), 0u);
    return std::u16string(out.begin(), out.end() - 1);
}

// Flattens and fixes in one step. The number comes before the sex, so a case that only needs a sex
// must still pass NO_NUMBER, as in Fix(text, ENGLISH, NO_NUMBER, 1).
std::u16string Fix(const char16_t* text, unsigned language, uint32_t num1 = NO_NUMBER, unsigned sex = 0) {
    return ApplyWords(Flatten(text, num1), language, sex);
}

// Lines gathered by Sink, which is a plain function and so needs a global to write to. SetUp
// empties it, and tests that check several texts clear it again between them.
std::vector<std::u16string> s_logLines;
// Ignores the severity, so a test that expects no lines fails on a line of any level.
void Sink(int, const char16_t* text) {
    s_logLines.push_back(text);
}

class TextFixupTest : public TextTest {
protected:
    void SetUp() override {
        s_logLines.clear();
        ASSERT_TRUE(LogAddSink(Sink));
    }
    void TearDown() override {
        // The sink goes first, so nothing logged during the base class teardown is recorded.
        LogRemoveSink(Sink);
        TextTest::TearDown();
    }
};

// ---- the table ------------------------------------------------------------------------------
TEST(TextFixupTable, EveryNamedTagHashesToItsRowAndRowsAreSorted) {
    // Row by row; null for the three tags known by their hash only.
    const char16_t* const names[] = {
        nullptr, u"m",   u"proper", u"u",    u"e",   u"e",    u"과와", u"einem", u"pn",  u"pf",
        u"den",  u"an",  u"nosep",  u"s",    u"s",   u"s",    u"s",    nullptr,  u"f",   u"rbracket",
        u"은는", u"en",  u"un",     u"un",   u"un",  u"plur", u"a",    u"eines", u"el",  u"lbracket",
        u"hi",   u"i",   u"으로로", u"er",   u"sep", u"der",  nullptr, u"f:\"",  u"des", u"einen",
        u"null", u"n",   u"n",      u"sing", u"le",  u"p",    u"es",   u"ein",   u"the", u"al",
        u"pm",   u"dem", u"이가",   u"il",   u"\"",  u"b",    u"을를", u"pl:\"", u"x",
    };
    unsigned rows = 0;
    const TextFixupRow* table = TextFixupTable(&rows);
    // Must stop the test on a mismatch, because the loop below uses the row count to index names.
    ASSERT_EQ(rows, sizeof(names) / sizeof(names[0]));
    for (unsigned i = 0; i < rows; ++i) {
        if (names[i]) {
            // A tag with a quoted form is hashed up to and including its opening quote, as in f:"
            // and pl:", so the form itself never takes part in the lookup.
            EXPECT_EQ(StrHashI(names[i]), table[i].hash) << "row " << i;
        }
        if (i) {
            // Equal neighbours are allowed because one name can have several rows: "s" has four
            // and "n" has two. A strict comparison would fail on them.
            EXPECT_LE(table[i - 1].hash, table[i].hash) << "row " << i;
        }
    }
    // The constant is a separate copy of the hash of "sep", so it has to change together with the
    // hash function or the tag name.
    EXPECT_EQ(StrHashI(u"sep"), FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR);
}

TEST(TextFixupTable, LookupMatchesLanguageAndPosition) {
    // German has two rows for this one hash, and only the position tells them apart: right after a
    // word it is a plural ending, elsewhere a marker.
    uint32_t n = StrHashI(u"n");
    const TextFixupRow* ending = TextFixupLookup(n, GERMAN, FIXUP_POSITION_AFTER_WORD);
    ASSERT_NE(ending, nullptr);
    EXPECT_EQ(ending->type, FIXUP_TYPE_PLURAL);
    const TextFixupRow* marker = TextFixupLookup(n, GERMAN, FIXUP_POSITION_NOT_AFTER_WORD);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->type, FIXUP_TYPE_MARKER);
    // The Spanish "s" row comes first in the table but must not answer for French.
    const TextFixupRow* s = TextFixupLookup(StrHashI(u"s"), FRENCH, FIXUP_POSITION_AFTER_WORD);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->language, FRENCH);
    // The lookup itself doesn't fall back to English. Even so, the rule cases expect "sword[s]"
    // with 2 in Korean to give "2 swords", so that fallback happens outside this function.
    EXPECT_EQ(TextFixupLookup(StrHashI(u"s"), KOREAN, FIXUP_POSITION_AFTER_WORD), nullptr);
    EXPECT_EQ(TextFixupLookup(StrHashI(u"s"), ENGLISH, FIXUP_POSITION_NOT_AFTER_WORD), nullptr);
    // The smallest and the largest possible hash try both ends of the sorted table, where a search
    // could run past the first or last row.
    EXPECT_EQ(TextFixupLookup(0, ENGLISH, FIXUP_POSITION_EITHER), nullptr);
    EXPECT_EQ(TextFixupLookup(0xFFFFFFFF, ENGLISH, FIXUP_POSITION_EITHER), nullptr);
}

// ---- the rules, language by language ----------------------------------------------------------
struct RuleCase {
    // Printed when the case fails, since the loop carries on with the next one.
    const char* name;
    unsigned language;
    const char16_t* text;
    // The value for %num1%, or NO_NUMBER when the text has none.
    uint32_t num1;
    // Chooses the form in [f:"..."]: with 1 it replaces the word before it, with 0 the word stays.
    unsigned sex;
    const char16_t* expected;
};

// Markers such as [m], [p] or [proper] leave no text but steer the article before them: "[ein]
// [p]Hunde" becomes "Hunde". Endings look back for the mark a number left: "%num1% spada[e]" with
// 2 swaps the last letter and gives "2 spade", while 1 leaves the noun alone. [b] ends that
// search, so "%num1%[b] Kind[er]" with 2 stays "2 Kind". The mark also works forwards: in "[un]
// [f]%num1% casas" with 2 the article turns plural, giving "unas 2 casas".
const RuleCase s_ruleCases[] = {
    {"en an before a vowel", ENGLISH, u"I have [an] apple.", NO_NUMBER, 0, u"I have an apple."},
    {"en an before a capital vowel", ENGLISH, u"[an] Orc", NO_NUMBER, 0, u"an Orc"},
    {"en an before a consonant", ENGLISH, u"[an] sword", NO_NUMBER, 0, u"a sword"},
    {"en an before 8", ENGLISH, u"[an] %num1%", 8, 0, u"an 8"},
    {"en an before a proper noun", ENGLISH, u"Meet [an] [proper]Bob.", NO_NUMBER, 0, u"Meet Bob."},
    {"en an before a noun without article", ENGLISH, u"Take [an] [u]gold.", NO_NUMBER, 0, u"Take gold."},
    {"en an at the end", ENGLISH, u"Take [an]", NO_NUMBER, 0, u"Take a(n)"},
    {"en the before a proper noun", ENGLISH, u"See [the] [proper]Ascalon.", NO_NUMBER, 0, u"See Ascalon."},
    {"en plural s after 2", ENGLISH, u"%num1% sword[s]", 2, 0, u"2 swords"},
    {"en plural s after 1", ENGLISH, u"%num1% sword[s]", 1, 0, u"1 sword"},
    {"en plural form after 2", ENGLISH, u"%num1% mouse[\"mice\"]", 2, 0, u"2 mice"},
    {"en plural form after 1", ENGLISH, u"%num1% mouse[pl:\"mice\"]", 1, 0, u"1 mouse"},
    {"en separator", ENGLISH, u"%num1% gold", 1234567, 0, u"1,234,567 gold"},
    {"de separator", GERMAN, u"%num1% Gold", 12345, 0, u"12.345 Gold"},
    {"de nosep directly before", GERMAN, u"[nosep]%num1%", 12345, 0, u"12345"},
    {"de nosep then a space", GERMAN, u"[nosep] %num1%", 12345, 0, u" 12.345"},
    {"de er after 1", GERMAN, u"%num1% Kind[er]", 1, 0, u"1 Kind"},
    {"de er after 2", GERMAN, u"%num1% Kind[er]", 2, 0, u"2 Kinder"},
    {"de boundary ends the plural search", GERMAN, u"%num1%[b] Kind[er]", 2, 0, u"2 Kind"},
    {"de ein masculine", GERMAN, u"[ein] [m]Hund", NO_NUMBER, 0, u"ein Hund"},
    {"de einen feminine", GERMAN, u"[einen] [f]Katze", NO_NUMBER, 0, u"eine Katze"},
    {"de ein plural", GERMAN, u"[ein] [p]Hunde", NO_NUMBER, 0, u"Hunde"},
    {"de ein proper noun", GERMAN, u"[ein] [m][proper]Rhein", NO_NUMBER, 0, u"der Rhein"},
    {"de der neuter", GERMAN, u"[der] Schwert", NO_NUMBER, 0, u"das Schwert"},
    {"de dem plural", GERMAN, u"[dem] [pf]Frauen", NO_NUMBER, 0, u"den Frauen"},
    {"de des feminine", GERMAN, u"[des] [f]Stadt", NO_NUMBER, 0, u"der Stadt"},
    {"ko final consonant", KOREAN, u"\uAC80[을를]", NO_NUMBER, 0, u"\uAC80을"},
    {"ko no final consonant", KOREAN, u"\uAC00[을를]", NO_NUMBER, 0, u"\uAC00를"},
    {"ko latin letter", KOREAN, u"Bob[을를]", NO_NUMBER, 0, u"Bob을(를)"},
    {"ko digit 3", KOREAN, u"%num1%[이가]", 3, 0, u"3이"},
    {"ko digit 2", KOREAN, u"%num1%[으로로]", 2, 0, u"2로"},
    {"ko nothing before", KOREAN, u"[으로로]", NO_NUMBER, 0, u"(으)로"},
    {"feminine with sex 1", ENGLISH, u"The warrior[f:\"warrioress\"] waits", NO_NUMBER, 1, u"The warrioress waits"},
    {"feminine with sex 0", ENGLISH, u"The warrior[f:\"warrioress\"] waits", NO_NUMBER, 0, u"The warrior waits"},
    {"feminine escaped quote", ENGLISH, u"x[f:\"a\\\"b\"]", NO_NUMBER, 1, u"a\"b"},
    {"it il before s and a consonant", ITALIAN, u"[il] [m]studente", NO_NUMBER, 0, u"lo studente"},
    {"it il before a vowel", ITALIAN, u"[il] [m]amico", NO_NUMBER, 0, u"l'amico"},
    {"it il before a consonant", ITALIAN, u"[il] [m]libro", NO_NUMBER, 0, u"il libro"},
    {"it il plural masculine vowel", ITALIAN, u"[il] [pm]amici", NO_NUMBER, 0, u"gli amici"},
    {"it il ia vowel pair", ITALIAN, u"[il] [m]iato", NO_NUMBER, 0, u"lo iato"},
    {"it un feminine vowel", ITALIAN, u"[un] [f]amica", NO_NUMBER, 0, u"un'amica"},
    {"it un masculine gn", ITALIAN, u"[un] [m]gnomo", NO_NUMBER, 0, u"uno gnomo"},
    {"it un at the end", ITALIAN, u"x [un]", NO_NUMBER, 0, u"x "},
    {"it ending after 2", ITALIAN, u"%num1% spada[e]", 2, 0, u"2 spade"},
    {"it ending after 1", ITALIAN, u"%num1% libro[i]", 1, 0, u"1 libro"},
    {"it ending after 2 masculine", ITALIAN, u"%num1% libro[i]", 2, 0, u"2 libri"},
    {"fr un feminine", FRENCH, u"[un] [f]pomme", NO_NUMBER, 0, u"une pomme"},
    {"fr un unknown gender", FRENCH, u"[un] chose", NO_NUMBER, 0, u"un(e) chose"},
    {"fr un plural", FRENCH, u"[un] [p]pommes", NO_NUMBER, 0, u"des pommes"},
    {"fr le masculine", FRENCH, u"[le] [m]chat", NO_NUMBER, 0, u"le chat"},
    {"fr le feminine", FRENCH, u"[le] [f]porte", NO_NUMBER, 0, u"la porte"},
    {"fr le before a vowel", FRENCH, u"[le] arbre", NO_NUMBER, 0, u"l'arbre"},
    {"fr le before an accented vowel", FRENCH, u"[le] \u00C9cole", NO_NUMBER, 0, u"l'\u00C9cole"},
    {"fr le plural", FRENCH, u"[le] [p]chats", NO_NUMBER, 0, u"les chats"},
    {"fr al after 2", FRENCH, u"%num1% cheval[al]", 2, 0, u"2 chevaux"},
    {"fr al after 1", FRENCH, u"%num1% cheval[al]", 1, 0, u"1 cheval"},
    {"fr al journal", FRENCH, u"%num1% journal[al]", 3, 0, u"3 journaux"},
    {"fr x after 2", FRENCH, u"%num1% bijou[x]", 2, 0, u"2 bijoux"},
    {"fr separator", FRENCH, u"%num1%", 1000, 0, u"1.000"},
    {"es el plural feminine", SPANISH, u"[el] [pf]casas", NO_NUMBER, 0, u"las casas"},
    {"es el masculine", SPANISH, u"[el] [m]libro", NO_NUMBER, 0, u"el libro"},
    {"es un feminine", SPANISH, u"[un] [f]casa", NO_NUMBER, 0, u"una casa"},
    {"es un plural masculine", SPANISH, u"[un] [pm]libros", NO_NUMBER, 0, u"unos libros"},
    {"es un plural by count", SPANISH, u"[un] [f]%num1% casas", 2, 0, u"unas 2 casas"},
    {"es es after 3", SPANISH, u"%num1% flor[es]", 3, 0, u"3 flores"},
    {"english-only the in french", FRENCH, u"[the] chat", NO_NUMBER, 0, u"the chat"},
    {"english-only an in french", FRENCH, u"[an] apple", NO_NUMBER, 0, u"an apple"},
    {"english-only s in korean", KOREAN, u"%num1% sword[s]", 2, 0, u"2 swords"},
    {"brackets by name", ENGLISH, u"[lbracket]x[rbracket][null]", NO_NUMBER, 0, u"[x]"},
    {"escaped brackets", ENGLISH, u"\\[an\\] \\\\", NO_NUMBER, 0, u"[an] \\"},
    {"markup passes through", ENGLISH, u"<c=@Warning>[an] apple</c>", NO_NUMBER, 0, u"<c=@Warning>an apple</c>"},
};

TEST_F(TextFixupTest, RulesOfEachLanguage) {
    for (const RuleCase& c : s_ruleCases) {
        EXPECT_EQ(Fix(c.text, c.language, c.num1, c.sex), std::u16string(c.expected)) << c.name;
        // Each case takes scratch buffers for its coded string, and recycling here lets the next
        // case reuse them.
        TextRecycleBuffers();
    }
    // Checked once for the whole table: every tag above must be known, including the English ones
    // used in French and Korean.
    EXPECT_TRUE(s_logLines.empty());
}

TEST_F(TextFixupTest, UnknownTagIsLoggedAndKeptAsText) {
    EXPECT_EQ(Fix(u"a [zzz] b", ENGLISH), u"a [zzz] b");
    // One line describes the tag and a second quotes the text. The test must stop here if either
    // is missing, as both are indexed below.
    ASSERT_EQ(s_logLines.size(), 2u);
    // rfind with position 0 tests for a prefix. The hash value that follows is not compared, so
    // the rest of the line is searched for separately.
    EXPECT_EQ(s_logLines[0].rfind(u"Invalid text fixup [zzz] hash ", 0), 0u)
        << std::string(s_logLines[0].begin(), s_logLines[0].end());
    EXPECT_NE(s_logLines[0].find(u" language 0 position 1"), std::u16string::npos);
    EXPECT_EQ(s_logLines[1].rfind(u"in text string \"", 0), 0u);

    // An ending that exists in no language at the tag's position: "[s]" apart from a word.
    s_logLines.clear();
    // The space before the tag means it doesn't follow a word, so the ending rows for "s" don't
    // apply and the tag is kept like an unknown one.
    EXPECT_EQ(Fix(u"x [s]", GERMAN), u"x [s]");
    EXPECT_EQ(s_logLines.size(), 2u);
}

// ---- texts from string files ----------------------------------------------------------------
TEST_F(TextFixupTest, OddAndCutOffTextsAreWrittenAsText) {
    struct Case {
        const char16_t* text;
        const char16_t* expected;
        // Whether at least one line is logged; the number of lines is not checked.
        bool logged;
    } cases[] = {
        {u"[an", u"[an", true},       {u"x [", u"x [", true},
        {u"]", u"]", false},          {u"[]", u"[]", true},
        {u"[[an]", u"[a(n)", true},   {u"abc\\", u"abc", false},
        {u"[f:\"]", u"[f:\"]", true}, // the form must follow a word
        {u"x[f:\"]", u"", false},     {u"x[\"]", u"x", false},
        {u"<<<", u"<<<", false},      {u"<b [an] x", u"<b a(n) x", false},
        {u"[an]]", u"a(n)]", false},  {u"[\\]]", u"[]]", true},
    };
    for (const Case& c : cases) {
        s_logLines.clear();
        // Sex 1 makes the feminine forms take effect. That is why x[f:"] loses its word and gives
        // an empty text, while x["] keeps the x: a plural form needs a number before it.
        EXPECT_EQ(Fix(c.text, ENGLISH, NO_NUMBER, 1), std::u16string(c.expected))
            << std::string(c.text, c.text + StrLen(c.text));
        EXPECT_EQ(!s_logLines.empty(), c.logged);
        TextRecycleBuffers();
    }
}

TEST_F(TextFixupTest, LongTagNameIsLoggedCutToFifteenCharacters) {
    std::u16string text = u"[" + std::u16string(200, u'q') + u"]";
    // Only the logged name is cut. The output must still hold all 202 characters, brackets
    // included.
    EXPECT_EQ(Fix(text.c_str(), ITALIAN), text);
    ASSERT_FALSE(s_logLines.empty());
    // The fifteen characters count the opening bracket: "[" and 14 of the 200 letters. The closing
    // bracket is cut off as well, so " hash " follows the letters directly.
    EXPECT_EQ(s_logLines[0].rfind(u"Invalid text fixup [" + std::u16string(14, u'q') + u" hash ", 0), 0u);
}

TEST_F(TextFixupTest, SpansOfALiteralRunSplitByTheParser) {
    // Two literal runs (a nested parameter): the control words between them are text
    // and never reach the output.
    const char16_t* inner = TextMakeCoded(6);
    // Flattened in two passes, the inner string 6 first and then string 5 around its result. This
    // leaves control words between "[an] " and "apple", which a text with a single literal run
    // wouldn't have.
    Words coded = CodedWords(TextMakeCodedParams(TEST_STRING_ID, {TextParamCoded(PARAM_SEG1, inner)}));
    TArray<char16_t> step;
    TArray<uint32_t> ids;
    CParser::Substitute(Ptr(coded), End(coded), 6, u"apple", &step, &ids);
    Words middle(step.begin(), step.end());
    TArray<char16_t> flat;
    CParser::Substitute(Ptr(middle), End(middle), TEST_STRING_ID, u"[an] %str1%", &flat, &ids);
    Words words(flat.begin(), flat.end());
    // The article has to look past those control words to the "a" of "apple". If it stopped at
    // them it couldn't choose "an".
    EXPECT_EQ(ApplyWords(words, ENGLISH, 0), u"an apple");

    // Building the spans without applying them leaves them in the context's array, where they can
    // be inspected.
    TextFixupBuildSpans(Ptr(words), ENGLISH);
    TArray<TextFixupSpan>& spans = TextGetContext()->m_spanArray;
    // Three spans are the least that the checks on the first, second and last need to be separate
    // ones.
    ASSERT_GE(spans.Count(), 3u);
    EXPECT_EQ(spans[0].spanType, SPAN_TYPE_TEXT); // the CONCAT_LITERAL
    EXPECT_EQ(spans[1].spanType, SPAN_TYPE_FIXUP);
    ASSERT_NE(spans[1].fixupData, nullptr);
    EXPECT_EQ(spans[1].fixupData->hash, StrHashI(u"an"));
    EXPECT_EQ(spans[spans.Count() - 1].spanType, SPAN_TYPE_TEXT);
    // Apply isn't run on these spans, so the test empties the shared array itself.
    spans.m_count = 0;
}

TEST_F(TextFixupTest, AdjacentTagsAreSeparateSpans) {
    // [m] stands right after the word "ab", where it has no row, and turns into text. [f] stands
    // after that text and is found, so what comes directly before a tag decides how it is matched.
    Words words = Flatten(u"ab[m][f] <i>", NO_NUMBER);
    TextFixupBuildSpans(Ptr(words), ENGLISH);
    TArray<TextFixupSpan>& spans = TextGetContext()->m_spanArray;
    std::vector<unsigned> types;
    for (const TextFixupSpan& span : spans)
        types.push_back(span.spanType);
    // CONCAT_LITERAL, "ab", "[m]" (unknown after a word: text), "[f]", " " and the TERM_INTERMEDIATE, "<i>"
    EXPECT_EQ(types, (std::vector<unsigned>{SPAN_TYPE_TEXT, SPAN_TYPE_WORD, SPAN_TYPE_TEXT, SPAN_TYPE_FIXUP,
                                            SPAN_TYPE_TEXT, SPAN_TYPE_MARKUP, SPAN_TYPE_TEXT}));
    spans.m_count = 0;
}

} // namespace

} // namespace TextFixupTestLocal
