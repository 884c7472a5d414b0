// TextFixup: the grammar fix-ups, the last step of a decode.
//
// String texts are written once per language, but articles, plural endings and
// Korean particles depend on words that only parameters supply. The texts carry
// tags in square brackets ("[an]", "[er]", "[을를]"), and numbers carry the marks
// "[sep]", "[sing]" and "[plur]". This pass cuts the flattened text into fix-up,
// markup, word and text spans, resolves every tag through s_fixupTable and writes
// the final text. Markup in angle brackets passes through unchanged.
//
// The texts come from string files, so nothing here trusts them: span building stops
// at the TERM_FINAL and every rule reads only inside its own span or the spans it
// searches; an unknown or unclosed tag is logged and written as plain text.
#include "Engine/Text/TextLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

// Languages with rules of their own.
enum : uint32_t {
    // The numbers must match the language value the caller passes in. Their order matters too: the
    // "sep" rule tests the range LANG_FRENCH to LANG_SPANISH, so German and Italian have to stay
    // between those two.
    LANG_ENGLISH = 0,
    LANG_KOREAN = 1,
    LANG_FRENCH = 2,
    LANG_GERMAN = 3,
    LANG_ITALIAN = 4,
    LANG_SPANISH = 5,
};
// In a table row ANY fits whatever language is asked for; as the language passed to
// TextFixupLookup it fits every row, so the first row of the hash in a fitting position wins.
constexpr uint32_t ANY = FIXUP_LANGUAGE_ANY;

// Tag hashes (StrHashI of the names; three names are known by their hash only).
enum : uint32_t {
    HASH_FEMININE_OFF = 0x0477E01A, // switches the feminine form off for the whole text
    HASH_M = 0x0B81B762,
    HASH_PROPER = 0x0C5AEFEC,
    HASH_U = 0x0EE05402,
    HASH_E = 0x0EE05432,
    HASH_GWA_WA = 0x0F42F2A2, // 과와
    HASH_EINEM = 0x16B35BF5,
    HASH_PN = 0x1BFFDE88,
    HASH_PF = 0x25A194EB,
    HASH_DEN = 0x2BF9BD5E,
    HASH_AN = 0x2D1887E4,
    HASH_NOSEP = 0x2F8DE7BE,
    HASH_S = 0x33A5EAC2,
    HASH_IT_DROP_VOWEL = 0x37CA9163, // Italian ending that only removes the vowel
    HASH_F = 0x41CD9892,
    HASH_RBRACKET = 0x45FB21B0,
    HASH_EUN_NEUN = 0x46E6B73D, // 은는
    HASH_EN = 0x47988030,
    HASH_UN = 0x47988080,
    HASH_PLUR = 0x48D633B8,
    HASH_A = 0x5B0236BF,
    HASH_EINES = 0x5EAF9055,
    HASH_EL = 0x66DDF346,
    HASH_LBRACKET = 0x69D5F712,
    HASH_HI = 0x6E0D3F25,
    HASH_I = 0x6F0D9D1D,
    HASH_EURO_RO = 0x733972C1, // 으로로
    HASH_ER = 0x7754090C,
    // This value comes from a shared constant, yet its table row is placed by number like the
    // others, so it has to lie between HASH_ER and HASH_DER for the binary search to find it.
    HASH_SEP = FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR,
    HASH_DER = 0x7A253792,
    HASH_FEMININE_ON = 0x7E23DCAA,   // switches the feminine form on for the whole text
    HASH_FEMININE_FORM = 0x81FF8DB2, // f:"
    HASH_DES = 0x820B988D,
    HASH_EINEN = 0x86A175A2,
    HASH_NULL = 0x9439A742,
    HASH_N = 0x9BB7CEB3,
    HASH_SING = 0x9F439ECD,
    HASH_LE = 0x9FAFBBCC,
    HASH_P = 0x9FFDDB59,
    HASH_ES = 0xAF66AC63,
    HASH_EIN = 0xB3910700,
    HASH_THE = 0xC067241E,
    HASH_AL = 0xCFDDB272,
    HASH_PM = 0xD2D31168,
    HASH_DEM = 0xDBEFE72D,
    HASH_I_GA = 0xE55CD33A, // 이가
    HASH_IL = 0xE7DD7DAA,
    HASH_PLURAL_FORM = 0xE87B47C7, // a double quote alone
    HASH_B = 0xE87B47E7,
    HASH_EUL_REUL = 0xF29C088E,       // 을를
    HASH_PLURAL_FORM_PL = 0xF327AD12, // pl:"
    HASH_X = 0xF86832CC,
};

constexpr uint32_t T_BOUNDARY = FIXUP_TYPE_BOUNDARY, T_ESCAPE = FIXUP_TYPE_ESCAPE, T_FEMININE = FIXUP_TYPE_FEMININE,
                   T_PLURAL = FIXUP_TYPE_PLURAL, T_MARKER = FIXUP_TYPE_MARKER, T_ARTICLE = FIXUP_TYPE_ARTICLE,
                   T_PARTICLE = FIXUP_TYPE_PARTICLE;
constexpr uint32_t P_AFTER = FIXUP_POSITION_AFTER_WORD, P_APART = FIXUP_POSITION_NOT_AFTER_WORD,
                   P_EITHER = FIXUP_POSITION_EITHER;

// Sorted by hash as unsigned numbers; rows of one hash in the order lookups try them.
const TextFixupRow s_fixupTable[] = {
    {ANY, T_MARKER, HASH_FEMININE_OFF, P_APART},
    {ANY, T_MARKER, HASH_M, P_APART},
    {ANY, T_MARKER, HASH_PROPER, P_APART},
    {ANY, T_MARKER, HASH_U, P_APART},
    {LANG_ITALIAN, T_PLURAL, HASH_E, P_AFTER},
    {LANG_GERMAN, T_PLURAL, HASH_E, P_AFTER},
    {LANG_KOREAN, T_PARTICLE, HASH_GWA_WA, P_EITHER},
    {LANG_GERMAN, T_ARTICLE, HASH_EINEM, P_EITHER},
    {ANY, T_MARKER, HASH_PN, P_APART},
    {ANY, T_MARKER, HASH_PF, P_APART},
    {LANG_GERMAN, T_ARTICLE, HASH_DEN, P_EITHER},
    {LANG_ENGLISH, T_ARTICLE, HASH_AN, P_EITHER},
    {ANY, T_MARKER, HASH_NOSEP, P_APART},
    {LANG_SPANISH, T_PLURAL, HASH_S, P_AFTER},
    {LANG_ENGLISH, T_PLURAL, HASH_S, P_AFTER},
    {LANG_FRENCH, T_PLURAL, HASH_S, P_AFTER},
    {LANG_GERMAN, T_PLURAL, HASH_S, P_AFTER},
    {LANG_ITALIAN, T_PLURAL, HASH_IT_DROP_VOWEL, P_AFTER},
    {ANY, T_MARKER, HASH_F, P_APART},
    {ANY, T_ESCAPE, HASH_RBRACKET, P_EITHER},
    {LANG_KOREAN, T_PARTICLE, HASH_EUN_NEUN, P_EITHER},
    {LANG_GERMAN, T_PLURAL, HASH_EN, P_AFTER},
    {LANG_SPANISH, T_ARTICLE, HASH_UN, P_EITHER},
    {LANG_FRENCH, T_ARTICLE, HASH_UN, P_EITHER},
    {LANG_ITALIAN, T_ARTICLE, HASH_UN, P_EITHER},
    {ANY, T_MARKER, HASH_PLUR, P_EITHER},
    {LANG_ITALIAN, T_PLURAL, HASH_A, P_AFTER},
    {LANG_GERMAN, T_ARTICLE, HASH_EINES, P_EITHER},
    {LANG_SPANISH, T_ARTICLE, HASH_EL, P_EITHER},
    {ANY, T_ESCAPE, HASH_LBRACKET, P_EITHER},
    {LANG_ITALIAN, T_PLURAL, HASH_HI, P_AFTER},
    {LANG_ITALIAN, T_PLURAL, HASH_I, P_AFTER},
    {LANG_KOREAN, T_PARTICLE, HASH_EURO_RO, P_EITHER},
    {LANG_GERMAN, T_PLURAL, HASH_ER, P_AFTER},
    {ANY, T_ESCAPE, HASH_SEP, P_EITHER},
    {LANG_GERMAN, T_ARTICLE, HASH_DER, P_EITHER},
    {ANY, T_MARKER, HASH_FEMININE_ON, P_APART},
    {ANY, T_FEMININE, HASH_FEMININE_FORM, P_AFTER},
    {LANG_GERMAN, T_ARTICLE, HASH_DES, P_EITHER},
    {LANG_GERMAN, T_ARTICLE, HASH_EINEN, P_EITHER},
    {ANY, T_ESCAPE, HASH_NULL, P_EITHER},
    {LANG_GERMAN, T_PLURAL, HASH_N, P_AFTER},
    {ANY, T_MARKER, HASH_N, P_APART},
    {ANY, T_MARKER, HASH_SING, P_EITHER},
    {LANG_FRENCH, T_ARTICLE, HASH_LE, P_EITHER},
    {ANY, T_MARKER, HASH_P, P_APART},
    {LANG_SPANISH, T_PLURAL, HASH_ES, P_AFTER},
    {LANG_GERMAN, T_ARTICLE, HASH_EIN, P_EITHER},
    {LANG_ENGLISH, T_ARTICLE, HASH_THE, P_EITHER},
    {LANG_FRENCH, T_PLURAL, HASH_AL, P_AFTER},
    {ANY, T_MARKER, HASH_PM, P_APART},
    {LANG_GERMAN, T_ARTICLE, HASH_DEM, P_EITHER},
    {LANG_KOREAN, T_PARTICLE, HASH_I_GA, P_EITHER},
    {LANG_ITALIAN, T_ARTICLE, HASH_IL, P_EITHER},
    {ANY, T_PLURAL, HASH_PLURAL_FORM, P_AFTER},
    {ANY, T_BOUNDARY, HASH_B, P_EITHER},
    {LANG_KOREAN, T_PARTICLE, HASH_EUL_REUL, P_EITHER},
    {ANY, T_PLURAL, HASH_PLURAL_FORM_PL, P_AFTER},
    {LANG_FRENCH, T_PLURAL, HASH_X, P_AFTER},
};
// The row count bounds both the binary search and the scan in TextFixupLookup. A new row must go
// in at its hash's sorted place; the assertion below checks the number of rows, not their order.
constexpr unsigned FIXUP_ROWS = sizeof(s_fixupTable) / sizeof(s_fixupTable[0]);
static_assert(FIXUP_ROWS == 59, "one row per tag and language");

constexpr unsigned LOG_TAG_CHARS = 15; // characters of an unknown tag in its log line

// Word characters: digits, ASCII letters and everything from U+00C0 up.
bool IsWordChar(char16_t ch) {
    // Span building and TrimWord share this test, so the word a quoted form replaces has the same
    // limits as a word span. Accented letters and Hangul syllables count as word characters;
    // spaces, hyphens and brackets end a word.
    return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch >= 0x00C0;
}
bool IsDigit(char16_t ch) {
    return ch >= u'0' && ch <= u'9';
}
// These words survive from the coded string's structure. They take part in spans as text and
// CopyWords leaves them out of the result. TERM_FINAL is not among them because it ends the span
// loop itself.
bool IsControl(char16_t ch) {
    return ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL;
}

// The tag name inside a fix-up span: normally between "[" and the closing "]"; for the
// tags that carry a quoted form ("f:\"...\"", "pl:\"...\"", "\"...\"") only up to and
// including the first double quote. False for a span that is no closed tag.
bool TagName(const TextFixupSpan& span, const char16_t** nameFirst, unsigned* nameChars) {
    // "last" is the last character itself, not one past it, so a lone "[" has last equal to first
    // and fails here. "[]" passes with a name of zero characters, which TagHash turns into 0.
    if (span.last <= span.first || *span.first != u'[' || *span.last != u']')
        return false;
    const char16_t* first = span.first + 1;
    const char16_t* end = span.last;
    // A name that ends in a quote is cut after its first quote, so the quoted words do not affect
    // the hash: [f:"heroine"] is looked up as f:" and ["heroes"] as a single quote. The scan needs
    // no bound because end[-1] is known to be a quote.
    if (end - first >= 2 && end[-1] == u'"') {
        const char16_t* quote = first;
        while (*quote != u'"')
            ++quote;
        end = quote + 1;
    }
    *nameFirst = first;
    *nameChars = (unsigned)(end - first);
    return true;
}

uint32_t TagHash(const char16_t* name, unsigned chars) {
    return chars ? StrHashI(name, chars) : 0;
}

void LogUnknownTag(const TextFixupSpan& span, const char16_t* source, uint32_t hash, unsigned language,
                   unsigned position) {
    // The tag is copied with its opening bracket and cut at LOG_TAG_CHARS, which leaves one place
    // for the terminator. An unclosed tag can run on to the end of the text, so its length has no
    // other limit.
    char16_t tag[LOG_TAG_CHARS + 1];
    unsigned chars = 0;
    for (const char16_t* at = span.first; at <= span.last && chars < LOG_TAG_CHARS; ++at)
        tag[chars++] = *at;
    tag[chars] = 0;
    // Narrow formats: %S takes the wide text.
    LogMsgAnsi(LOG_ERROR, "Invalid text fixup %S hash %u language %u position %u", tag, hash, language, position);
    LogMsgAnsi(LOG_ERROR, "in text string \"%S\"", source);
}

// ---- writing ---------------------------------------------------------------------------------
void Put(TArray<char16_t>* destination, const char16_t* text) {
    for (; *text; ++text)
        WordsAdd(destination, *text);
}

// Copies source words [first, last] as text: control words are dropped, an unescaped
// "\" is dropped and the character after it written whatever it is. With skipSpace a
// leading space is not written.
void CopyWords(TArray<char16_t>* destination, const char16_t* first, const char16_t* last, bool skipSpace) {
    // The flag lives for one call only. That is enough because span building gives a "\" and the
    // character it escapes the same type, so both land in one span. "\[" comes out as "[", and
    // "\\" as a single "\".
    bool escaped = false;
    for (const char16_t* at = first; at <= last; ++at) {
        char16_t ch = *at;
        // Control words are passed over before the space test, so one standing in front of the
        // space does not use up skipSpace.
        if (IsControl(ch))
            continue;
        if (skipSpace) {
            // The first real character uses up the request whether or not it is a space, so at
            // most one space is lost and a second one in a row is still written.
            skipSpace = false;
            if (ch == u' ')
                continue;
        }
        if (!escaped && ch == u'\\') {
            escaped = true;
            continue;
        }
        escaped = false;
        // The test comes after the escape handling, so a "\" in front of such a character does not
        // let it into the final text.
        if (ch < STRING_CHAR_FIRST) {
            ASSERTMSG(ch >= STRING_CHAR_FIRST, "ch >= STRING_CHAR_FIRST");
            continue;
        }
        WordsAdd(destination, ch);
    }
}

// The order is used in arithmetic: a plural is its singular plus 3, and "% 3" takes the number
// away again. The values also index the form tables of the article rules, so a reordering has to
// be carried through all of them.
enum Gender : unsigned { GENDER_M, GENDER_F, GENDER_N, GENDER_PM, GENDER_PF, GENDER_PN };

// One TextFixupApply in progress.
struct Writer {
    // Points into the context's span array. The rules read spans but never add any, so the pointer
    // holds for the whole pass.
    const TextFixupSpan* spans;
    unsigned count;
    TArray<char16_t>* destination;
    const char16_t* source;
    unsigned language;
    unsigned playerSex;
    // Set by NothingSkipSpace; TextFixupApply takes and clears it at the very next span. When that
    // span is a word, markup or another tag, the request lapses.
    bool skipSpace; // the next span, when it is text, drops its leading space

    // Returns null for spans that are not tags, which the searches skip. A span still typed as a
    // fix-up after span building has its row set, because unresolved tags were turned into text.
    const TextFixupRow* Row(unsigned index) const {
        ASSERTMSG(index < count, "spanIndex < m_spanArray.Count()");
        return spans[index].spanType == SPAN_TYPE_FIXUP ? spans[index].fixupData : nullptr;
    }
    static bool IsMarker(const TextFixupRow* row, uint32_t hash) {
        return row->type == FIXUP_TYPE_MARKER && row->hash == hash;
    }
    // A boundary or another article starts a new phrase. Ending the searches there keeps one
    // noun's gender and number from reaching the article or ending of another.
    static bool IsStop(const TextFixupRow* row) {
        return row->type == FIXUP_TYPE_BOUNDARY || row->type == FIXUP_TYPE_ARTICLE;
    }
    // These markers say that the noun itself is plural. HASH_PLUR is left out because it belongs
    // to a number, and whether it counts for an article depends on where it stands, which
    // PluralAhead works out.
    static bool IsPluralMarker(const TextFixupRow* row) {
        return IsMarker(row, HASH_PN) || IsMarker(row, HASH_PF) || IsMarker(row, HASH_P) || IsMarker(row, HASH_PM);
    }
    // Digits are excluded so that a number between an article and its noun is not taken for the
    // noun. In "[the] 3[plur] swords" the "3" leaves wordSeen false and "[plur]" still counts.
    bool StartsWithNonDigitWord(unsigned index) const {
        return spans[index].spanType == SPAN_TYPE_WORD && !IsDigit(*spans[index].first);
    }

    void Write(const char16_t* text) { Put(destination, text); }
    void NothingSkipSpace() { skipSpace = true; }
    // The tag's own name, as written in the text.
    void WriteTagText(unsigned index) const {
        // The letters are taken from the source text, so the ending is written exactly as the tag
        // spells it: a plural "sword[s]" gains "s".
        const char16_t* name;
        unsigned chars;
        if (TagName(spans[index], &name, &chars))
            for (unsigned i = 0; i < chars; ++i)
                WordsAdd(destination, name[i]);
    }
    // The quoted form of a tag: between its first and its last double quote.
    void WriteQuoted(unsigned index) const {
        const TextFixupSpan& span = spans[index];
        // For [f:"heroine"] open stops at the first quote and close is the character before "]",
        // so what is copied lies strictly between them. In ["] both are the same character and
        // nothing is written; in [""] the range is empty. CopyWords also resolves escapes in the
        // form.
        const char16_t* open = span.first + 1;
        while (open < span.last && *open != u'"')
            ++open;
        const char16_t* close = span.last - 1;
        if (open < close)
            CopyWords(destination, open + 1, close - 1, false);
    }
    // Works on the text already written, not on the spans, and removes back to the nearest
    // character that is no word character. Letters added by an earlier tag go with the word; in
    // "co-hero" only "hero" goes.
    void TrimWord() const {
        while (destination->Count() && IsWordChar(destination->Data()[destination->Count() - 1]))
            --destination->m_count;
    }
    // The 0 for an empty destination matches neither the "l" test nor the vowel test of the ending
    // rules, so they leave an empty text alone.
    char16_t LastWritten() const { return destination->Count() ? destination->Data()[destination->Count() - 1] : 0; }

    // ---- searches over the spans ----
    bool PluralBehind(unsigned index) const {
        ASSERTMSG(spans[index].spanType == SPAN_TYPE_FIXUP, "currSpan->spanType == SPAN_TYPE_FIXUP");
        // The nearest number marker decides. For "3[plur] sword[s]" the walk from "[s]" passes the
        // word and the space, meets "[plur]" and answers true, giving "swords". With "[sing]", a
        // boundary or an article met first, or with no marker at all, the answer is false.
        for (unsigned j = index; j-- > 0;) {
            const TextFixupRow* row = Row(j);
            if (!row)
                continue;
            if (IsStop(row) || IsMarker(row, HASH_SING))
                return false;
            if (IsPluralMarker(row) || IsMarker(row, HASH_PLUR))
                return true;
        }
        return false;
    }
    bool PluralAhead(unsigned index) const {
        // A "[plur]" counts only while no real word has been passed, since a number after the noun
        // belongs to something else. "[the] 3[plur] swords" is plural, "[the] sword 3[plur]" is
        // not. The noun's own plural markers count on either side of that word.
        bool wordSeen = false;
        for (unsigned j = index + 1; j < count; ++j) {
            if (StartsWithNonDigitWord(j))
                wordSeen = true;
            const TextFixupRow* row = Row(j);
            if (!row)
                continue;
            if (IsStop(row) || IsMarker(row, HASH_SING))
                return false;
            if (IsPluralMarker(row))
                return true;
            if (IsMarker(row, HASH_PLUR))
                return !wordSeen;
        }
        return false;
    }
    // HASH_P is absent because it tells the number but no gender. When nothing matches, *gender is
    // left as it was, so callers must test the result first.
    static bool GenderOf(const TextFixupRow* row, Gender* gender) {
        static const struct {
            uint32_t hash;
            Gender gender;
        } s_markers[] = {{HASH_M, GENDER_M},   {HASH_F, GENDER_F},   {HASH_N, GENDER_N},
                         {HASH_PM, GENDER_PM}, {HASH_PF, GENDER_PF}, {HASH_PN, GENDER_PN}};
        for (const auto& marker : s_markers)
            if (IsMarker(row, marker.hash)) {
                *gender = marker.gender;
                return true;
            }
        return false;
    }
    // Masculine, feminine or neuter (the plural markers give their gender).
    Gender GenderAhead(unsigned index) const {
        // The first gender marker before the next stop wins. The remainder drops the number:
        // GENDER_PF is 4 and becomes 1, GENDER_F. With no marker the result is GENDER_N, the
        // column where the French tables keep their undecided forms such as "le(la)".
        for (unsigned j = index + 1; j < count; ++j) {
            const TextFixupRow* row = Row(j);
            if (!row)
                continue;
            if (IsStop(row))
                break;
            Gender gender;
            if (GenderOf(row, &gender))
                return (Gender)(gender % 3);
        }
        return GENDER_N;
    }
    Gender GenderAndNumberAhead(unsigned index) const {
        // The whole phrase is read, not just up to the first number marker. The first gender
        // stays, while for the number a later marker overrides an earlier one: "[plur]" followed
        // by "[sing]" leaves plural false.
        bool wordSeen = false, plural = false, found = false;
        Gender gender = GENDER_N;
        for (unsigned j = index + 1; j < count; ++j) {
            if (StartsWithNonDigitWord(j))
                wordSeen = true;
            const TextFixupRow* row = Row(j);
            if (!row)
                continue;
            if (IsStop(row))
                break;
            Gender met;
            if (!found && GenderOf(row, &met)) {
                gender = met;
                found = true;
            }
            if (IsMarker(row, HASH_PLUR) && !wordSeen)
                plural = true;
            if (IsMarker(row, HASH_P))
                plural = true;
            if (IsMarker(row, HASH_SING))
                plural = false;
        }
        // Only singular genders are raised, so the result stays below 6 and is a valid table
        // index. GENDER_F with "[plur]" becomes 1 + 3 = GENDER_PF, while a noun already marked
        // GENDER_PF stays at 4.
        if (plural && gender < GENDER_PM)
            gender = (Gender)(gender + 3);
        return gender;
    }
    // Used for markers that silence or change an article. The search ends at the next article or
    // boundary, so a proper noun further on does not affect this one.
    bool MarkerAhead(unsigned index, uint32_t hash) const {
        for (unsigned j = index + 1; j < count; ++j) {
            const TextFixupRow* row = Row(j);
            if (!row)
                continue;
            if (IsStop(row))
                return false;
            if (IsMarker(row, hash))
                return true;
        }
        return false;
    }
    bool ProperAhead(unsigned index) const { return MarkerAhead(index, HASH_PROPER); }
    bool UAhead(unsigned index) const { return MarkerAhead(index, HASH_U); }
    // The first two characters of the next word span (0 where it has none).
    bool NextWord(unsigned index, char16_t* c0, char16_t* c1) const {
        // Unlike the marker searches this one does not end at a boundary or article; it takes the
        // nearest word span wherever it stands. On false both outputs are unset, so callers must
        // not read them.
        for (unsigned j = index + 1; j < count; ++j)
            if (spans[j].spanType == SPAN_TYPE_WORD) {
                *c0 = spans[j].first[0];
                *c1 = spans[j].first < spans[j].last ? spans[j].first[1] : 0;
                return true;
            }
        return false;
    }
    bool PreviousWord(unsigned index, char16_t* ch) const {
        // Reads the word as it stands in the source, not as written to the destination, and passes
        // over text, markup and other tags on the way back.
        for (unsigned j = index; j-- > 0;)
            if (spans[j].spanType == SPAN_TYPE_WORD) {
                *ch = *spans[j].last;
                return true;
            }
        return false;
    }

    // ---- rules ----
    void ApplyAnyLanguage(unsigned index, const TextFixupRow* row);
    void ApplyEnglish(unsigned index, const TextFixupRow* row);
    void ApplyKorean(unsigned index, const TextFixupRow* row);
    void ApplyFrench(unsigned index, const TextFixupRow* row);
    void ApplyGerman(unsigned index, const TextFixupRow* row);
    void ApplyItalian(unsigned index, const TextFixupRow* row);
    void ApplySpanish(unsigned index, const TextFixupRow* row);
    void FrenchLe(unsigned index);
    void GermanArticle(unsigned index, uint32_t hash);
    void ItalianArticle(unsigned index, uint32_t hash);
    void SpanishArticle(unsigned index, uint32_t hash);
};

void Writer::ApplyAnyLanguage(unsigned index, const TextFixupRow* row) {
    switch (row->hash) {
        case HASH_LBRACKET:
            Write(u"[");
            break;
        case HASH_RBRACKET:
            Write(u"]");
            break;
        case HASH_SEP: {
            bool suppressed = false;
            // In "[nosep]1[sep]234[sep]567" the number holds only words and tags, so both
            // separators walk back to "[nosep]" and are left out, giving "1234567". A text span
            // such as a space means the number has begun, and a "[nosep]" before it no longer
            // applies.
            for (unsigned j = index; j-- > 0;) {
                if (spans[j].spanType == SPAN_TYPE_TEXT)
                    break;
                const TextFixupRow* behind = Row(j);
                if (!behind)
                    continue;
                if (behind->type == FIXUP_TYPE_BOUNDARY)
                    break;
                if (IsMarker(behind, HASH_NOSEP)) {
                    suppressed = true;
                    break;
                }
            }
            if (!suppressed)
                Write(language >= LANG_FRENCH && language <= LANG_SPANISH ? u"." : u",");
            break;
        }
        case HASH_FEMININE_FORM: {
            // The player's sex is only the default. The scan covers the whole text, including what
            // follows this tag, and the first on or off marker replaces the default, so each
            // feminine form in one text gets the same answer.
            bool apply = playerSex == 1;
            for (unsigned j = 0; j < count; ++j) {
                const TextFixupRow* marker = Row(j);
                if (marker && (IsMarker(marker, HASH_FEMININE_OFF) || IsMarker(marker, HASH_FEMININE_ON))) {
                    apply = marker->hash == HASH_FEMININE_ON;
                    break;
                }
            }
            if (apply) {
                // The plain form is already written by now and must go before the other is added:
                // hero[f:"heroine"] becomes "heroine". When the tag does not apply, "hero" simply
                // stays.
                TrimWord();
                WriteQuoted(index);
            }
            break;
        }
        case HASH_PLURAL_FORM:
        case HASH_PLURAL_FORM_PL:
            ASSERTMSG(row->type == FIXUP_TYPE_PLURAL, "currSpan->fixupData->type == FIXUP_TYPE_PLURAL");
            if (PluralBehind(index)) {
                TrimWord();
                WriteQuoted(index);
            }
            break;
        default: // "null", "b" and the markers write nothing
            break;
    }
}

void Writer::ApplyEnglish(unsigned index, const TextFixupRow* row) {
    switch (row->hash) {
        case HASH_S:
            if (PluralBehind(index))
                WriteTagText(index);
            break;
        case HASH_AN:
        case HASH_THE: {
            ASSERTMSG(row->type == FIXUP_TYPE_ARTICLE, "currSpan->fixupData->type == FIXUP_TYPE_ARTICLE");
            // Both markers drop the article together with the space after it, so "[the]
            // [proper]Mira" gives "Mira" without a leading space. Testing them first keeps either
            // article from being written.
            if (ProperAhead(index) || UAhead(index)) {
                NothingSkipSpace();
                break;
            }
            if (row->hash == HASH_THE) {
                Write(u"the");
                break;
            }
            char16_t c0, c1;
            // No word follows, so the choice cannot be made and both forms are shown.
            if (!NextWord(index, &c0, &c1)) {
                Write(u"a(n)");
                break;
            }
            c0 = CharToLowerLatin1(c0);
            // Only the first character is looked at, after lowering. "8" is in the list because
            // "eight" starts with a vowel sound, as in "an 8".
            bool vowel = c0 == u'8' || c0 == u'a' || c0 == u'e' || c0 == u'i' || c0 == u'o' || c0 == u'u';
            Write(vowel ? u"an" : u"a");
            break;
        }
    }
}

void Writer::ApplyKorean(unsigned index, const TextFixupRow* row) {
    static const struct {
        uint32_t hash;
        const char16_t* forms[3]; // after a final consonant, after none, unknown
    } s_particles[] = {
        {HASH_I_GA, {u"이", u"가", u"이(가)"}},      {HASH_EUN_NEUN, {u"은", u"는", u"은(는)"}},
        {HASH_EUL_REUL, {u"을", u"를", u"을(를)"}},  {HASH_GWA_WA, {u"과", u"와", u"과(와)"}},
        {HASH_EURO_RO, {u"으로", u"로", u"(으)로"}},
    };
    // Class 2 writes both forms. It stays when there is no word before the particle or the word
    // ends in something other than a Hangul syllable or an ASCII digit, such as a Latin letter.
    unsigned cls = 2;
    char16_t ch;
    if (PreviousWord(index, &ch)) {
        // Precomposed syllables come in runs of 28, one for each final consonant, with the first
        // of a run having none. For U+AC80 the offset is 128 and 128 % 28 is 16, so class 0 picks
        // "이"; for U+B098 it is 1176, an exact multiple, so class 1 picks "가".
        if (ch >= 0xAC00 && ch <= 0xD7A3)
            cls = (ch - 0xAC00) % 28 ? 0 : 1;
        else if (IsDigit(ch))
            // Korean readings of the digits: 0, 1, 3, 6, 7 and 8 end in a consonant.
            cls = (ch == u'2' || ch == u'4' || ch == u'5' || ch == u'9') ? 1 : 0;
    }
    for (const auto& particle : s_particles)
        if (particle.hash == row->hash)
            Write(particle.forms[cls]);
}

void Writer::FrenchLe(unsigned index) {
    if (UAhead(index)) {
        NothingSkipSpace();
        return;
    }
    // The plural is settled before the elision because "les" keeps its full form before a vowel.
    if (PluralAhead(index)) {
        Write(u"les");
        return;
    }
    char16_t c0, c1;
    if (NextWord(index, &c0, &c1)) {
        // Elision before a vowel; the accented vowels elide as well ("l'école").
        static const char16_t s_elide[] = u"aeiouyàâäéèêëîïôöùûüÿ";
        c0 = CharToLowerLatin1(c0);
        // The count leaves out the string's terminating zero. Elision depends on the word's first
        // letter alone and needs no gender: "[le] [f]épée" gives "l'épée", with the space dropped
        // by the request below.
        if (StrChr(s_elide, c0, sizeof(s_elide) / sizeof(s_elide[0]) - 1)) {
            Write(u"l'");
            NothingSkipSpace();
            return;
        }
    }
    static const char16_t* const s_forms[] = {u"le", u"la", u"le(la)"};
    Write(s_forms[GenderAhead(index)]);
}

void Writer::ApplyFrench(unsigned index, const TextFixupRow* row) {
    switch (row->hash) {
        case HASH_S:
        case HASH_X:
            if (PluralBehind(index))
                WriteTagText(index);
            break;
        case HASH_AL:
            // cheval -> chevaux: the final "l" gives way to "ux".
            if (PluralBehind(index) && LastWritten() == u'l') {
                --destination->m_count;
                Write(u"ux");
            }
            break;
        case HASH_UN: {
            if (UAhead(index)) {
                NothingSkipSpace();
                break;
            }
            // A proper noun takes the definite article instead. FrenchLe then makes its own
            // plural, elision and gender choices, so this test has to come before the indefinite
            // plural "des".
            if (ProperAhead(index)) {
                FrenchLe(index);
                break;
            }
            if (PluralAhead(index)) {
                Write(u"des");
                break;
            }
            static const char16_t* const s_forms[] = {u"un", u"une", u"un(e)"};
            Write(s_forms[GenderAhead(index)]);
            break;
        }
        case HASH_LE:
            FrenchLe(index);
            break;
    }
}

void Writer::GermanArticle(unsigned index, uint32_t hash) {
    static const struct {
        // The tag's name fixes the grammatical case ("der", "den", "dem", "des" and their
        // indefinite partners), so the rule has only number and gender left to find. The columns
        // of "forms" follow GENDER_M, GENDER_F and GENDER_N.
        uint32_t hash;
        const char16_t* plural; // null: nothing, and the following space is dropped
        const char16_t* forms[3];
        uint32_t properAs; // indefinite articles: the definite one used before a proper noun
    } s_articles[] = {
        {HASH_EIN, nullptr, {u"ein", u"eine", u"ein"}, HASH_DER},
        {HASH_EINEN, nullptr, {u"einen", u"eine", u"ein"}, HASH_DEN},
        {HASH_EINEM, nullptr, {u"einem", u"einer", u"einem"}, HASH_DEM},
        {HASH_EINES, nullptr, {u"eines", u"einer", u"eines"}, HASH_DES},
        {HASH_DER, u"die", {u"der", u"die", u"das"}, 0},
        {HASH_DEN, u"die", {u"den", u"die", u"das"}, 0},
        {HASH_DEM, u"den", {u"dem", u"der", u"dem"}, 0},
        {HASH_DES, u"der", {u"des", u"der", u"des"}, 0},
    };
    for (const auto& article : s_articles) {
        if (article.hash != hash)
            continue;
        if (UAhead(index)) {
            NothingSkipSpace();
            return;
        }
        if (article.properAs && ProperAhead(index)) {
            // The recursion goes one level deep, since the definite rows have properAs 0. "[ein]"
            // before a proper noun is handled as "[der]", including its plural "die".
            GermanArticle(index, article.properAs);
            return;
        }
        if (PluralAhead(index)) {
            if (article.plural)
                Write(article.plural);
            else
                NothingSkipSpace();
            return;
        }
        Write(article.forms[GenderAhead(index)]);
        return;
    }
}

void Writer::ApplyGerman(unsigned index, const TextFixupRow* row) {
    // The row's type is enough to tell endings from articles, because each German ending is simply
    // appended to a plural word as the tag spells it.
    if (row->type == FIXUP_TYPE_PLURAL) { // "e", "s", "en", "er", "n"
        if (PluralBehind(index))
            WriteTagText(index);
        return;
    }
    GermanArticle(index, row->hash);
}

bool IsItalianVowel(char16_t ch) {
    static const char16_t s_vowels[] = u"aeiouàäèëìïòöùü";
    // The test for 0 covers an empty destination and the missing second letter of a one-letter
    // word, both of which must count as no vowel.
    return ch && StrChr(s_vowels, ch, sizeof(s_vowels) / sizeof(s_vowels[0]) - 1);
}

void Writer::ItalianArticle(unsigned index, uint32_t hash) {
    struct Form {
        const char16_t* text;
        bool skipSpace;
    };
    // Rows: m, f, n, pm, pf, pn; columns: the next word's class 0 to 2.
    static const Form s_un[6][3] = {
        {{u"un", false}, {u"un", false}, {u"uno", false}},
        {{u"una", false}, {u"un'", true}, {u"una", false}},
        {{u"un", false}, {u"un", false}, {u"uno", false}},
        {{u"dei", false}, {u"degli", false}, {u"degli", false}},
        {{u"delle", false}, {u"delle", false}, {u"delle", false}},
        {{u"un", false}, {u"un", false}, {u"uno", false}},
    };
    static const Form s_il[6][3] = {
        {{u"il", false}, {u"l'", true}, {u"lo", false}},  {{u"la", false}, {u"l'", true}, {u"la", false}},
        {{u"il", false}, {u"l'", true}, {u"lo", false}},  {{u"i", false}, {u"gli", false}, {u"gli", false}},
        {{u"le", false}, {u"le", false}, {u"le", false}}, {{u"il", false}, {u"l'", true}, {u"lo", false}},
    };
    if (UAhead(index)) {
        NothingSkipSpace();
        return;
    }
    // From here on "hash" picks the table, so a proper noun gets the definite form under the same
    // sound and gender rules.
    if (hash == HASH_UN && ProperAhead(index))
        hash = HASH_IL;
    char16_t c0, c1;
    if (!NextWord(index, &c0, &c1))
        return; // class 3: nothing
    c0 = CharToLowerLatin1(c0);
    c1 = CharToLowerLatin1(c1);
    unsigned cls;
    // Class 1 is an open vowel sound and takes "l'" in the singular; an "i" before another vowel
    // sounds like a consonant and goes to class 2. "isola" has "s" after the "i", so it is class 1
    // and "[il] [f]isola" gives "l'isola".
    if (IsItalianVowel(c0) || c0 == u'h' || c0 == u'y')
        cls = ((c0 == u'i' || c0 == 0x00EC || c0 == 0x00EF) && IsItalianVowel(c1)) ? 2 : 1;
    else if ((c0 == u'g' && c1 == u'n') || (c0 == u'p' && (c1 == u'n' || c1 == u's')) ||
             (c0 == u's' && !IsItalianVowel(c1)) || c0 == u'x' || c0 == u'z')
        cls = 2;
    else
        cls = 0;
    // Class 2 covers starts such as "z" or "s" before a consonant: "zaino" with "[m]" gives "lo
    // zaino" and "uno zaino", while "sale" is class 0 and gives "il sale". The neuter rows repeat
    // the masculine ones, so a noun without a gender marker is treated as masculine.
    const Form& form = (hash == HASH_UN ? s_un : s_il)[GenderAndNumberAhead(index)][cls];
    Write(form.text);
    if (form.skipSpace)
        NothingSkipSpace();
}

void Writer::ApplyItalian(unsigned index, const TextFixupRow* row) {
    if (row->type == FIXUP_TYPE_ARTICLE) {
        ItalianArticle(index, row->hash);
        return;
    }
    // Endings replace the final vowel of the word.
    if (!PluralBehind(index) || !IsItalianVowel(CharToLowerLatin1(LastWritten())))
        return;
    // For "3[plur] spada[e]" the "a" is removed and the tag's "e" written, giving "spade". A word
    // that does not end in a vowel was turned away above and keeps its form. The vowel-dropping
    // tag writes nothing, as its own name is no ending.
    --destination->m_count;
    if (row->hash != HASH_IT_DROP_VOWEL)
        WriteTagText(index);
}

void Writer::SpanishArticle(unsigned index, uint32_t hash) {
    if (UAhead(index)) {
        NothingSkipSpace();
        return;
    }
    if (hash == HASH_UN && ProperAhead(index))
        hash = HASH_EL;
    // Number and gender together pick the column, so "[un] [pf]espadas" reads index 4 and writes
    // "unas". The following word's spelling plays no part here, unlike in the French and Italian
    // articles.
    Gender gender = GenderAndNumberAhead(index);
    static const char16_t* const s_un[] = {u"un", u"una", u"un", u"unos", u"unas", u"un"};
    static const char16_t* const s_el[] = {u"el", u"la", u"el", u"los", u"las", u"el"};
    Write((hash == HASH_UN ? s_un : s_el)[gender]);
}

void Writer::ApplySpanish(unsigned index, const TextFixupRow* row) {
    if (row->type == FIXUP_TYPE_PLURAL) { // "s", "es"
        if (PluralBehind(index))
            WriteTagText(index);
        return;
    }
    SpanishArticle(index, row->hash);
}

} // namespace

// ---- interface -------------------------------------------------------------------------------
const TextFixupRow* TextFixupTable(unsigned* rows) {
    *rows = FIXUP_ROWS;
    // The caller gets the static table itself, in hash order, and must neither free it nor pass a
    // null "rows".
    return s_fixupTable;
}

const TextFixupRow* TextFixupLookup(uint32_t hash, unsigned language, unsigned position) {
    // The search ends at the first row whose hash is not below the wanted one, not at just any
    // equal row. That matters for hashes shared by several languages, such as HASH_S, because the
    // scan below must start at their first row.
    unsigned low = 0, high = FIXUP_ROWS;
    while (low < high) {
        unsigned middle = (low + high) / 2;
        if (s_fixupTable[middle].hash < hash)
            low = middle + 1;
        else
            high = middle;
    }
    for (unsigned i = low; i < FIXUP_ROWS && s_fixupTable[i].hash == hash; ++i) {
        const TextFixupRow& row = s_fixupTable[i];
        bool languageMatches = row.language == language || row.language == ANY || language == ANY;
        // Position separates tags that share a name. In German, "[n]" right after a word fits the
        // plural ending; apart from a word that row fails and the scan goes on to the neuter
        // marker. In English, "[n]" after a word fits neither row and the result is null.
        bool positionMatches = row.position == position || row.position == P_EITHER || position == P_EITHER;
        if (languageMatches && positionMatches)
            return &row;
    }
    return nullptr;
}

void TextFixupBuildSpans(const char16_t* source, unsigned language) {
    TextContext* context = TextGetContext();
    if (!context)
        return;
    // The spans go into one array per context and point into "source", which must stay unchanged
    // while they are in use. Whoever uses them sets the count back to 0 before the next build.
    TArray<TextFixupSpan>* spans = &context->m_spanArray;
    ASSERTMSG(!spans->Count(), "!m_spanArray.Count()");
    spans->m_count = 0;

    // Counts words still covered by a "\". It starts at 2 because each non-control word lowers it
    // before the test: in "\[an]" the "[" sees 1 and is text, the "a" sees 0 and is read normally.
    // In "\\[" the second "\" is the escaped one, so the "[" opens a tag.
    unsigned escape = 0;
    bool bracket = false, markup = false;
    for (const char16_t* at = source; *at != TERM_FINAL; ++at) {
        char16_t word = *at;
        unsigned type;
        bool opensTag = false;
        // Control words leave the escape count and both flags alone, so a tag or markup goes on
        // after one, but its span is broken in two by the change of type.
        if (IsControl(word)) {
            type = SPAN_TYPE_TEXT;
        } else {
            if (escape)
                --escape;
            // Inside a tag or markup an escape keeps the word where it is, so a quoted
            // form may hold an escaped "]" or "\"; outside both it is text.
            unsigned enclosing = bracket ? SPAN_TYPE_FIXUP : markup ? SPAN_TYPE_MARKUP : SPAN_TYPE_TEXT;
            if (escape) {
                type = enclosing;
            } else if (word == u'\\') {
                escape = 2;
                type = enclosing;
            } else if (word == u'[') {
                // This test comes before those for an open tag and for markup. A "[" inside markup
                // therefore opens a tag, with the markup resuming after "]", and a second "["
                // inside an unclosed tag starts a new one.
                type = SPAN_TYPE_FIXUP;
                bracket = true;
                opensTag = true;
            } else if (bracket) {
                type = SPAN_TYPE_FIXUP;
                if (word == u']')
                    bracket = false;
            } else if (word == u'<') {
                // No new span is forced here, so adjacent pieces of markup join into one. That
                // makes no difference, as markup is only copied.
                type = SPAN_TYPE_MARKUP;
                markup = true;
            } else if (markup) {
                type = SPAN_TYPE_MARKUP;
                if (word == u'>')
                    markup = false;
            } else {
                type = IsWordChar(word) ? SPAN_TYPE_WORD : SPAN_TYPE_TEXT;
            }
        }
        TextFixupSpan* last = spans->Count() ? &spans->Data()[spans->Count() - 1] : nullptr;
        // Without opensTag, neighbouring tags such as "[f][proper]" would join into a single span
        // because their types are equal, and neither name would be found.
        if (!last || opensTag || last->spanType != type)
            ArrayAdd(spans, TextFixupSpan{at, at, type, nullptr});
        else
            last->last = at;
    }

    // Resolve the tags; the position says whether a word directly precedes the tag.
    unsigned position = P_APART;
    // A resolved tag leaves "position" as it was, so tags in a row are judged by what stands
    // before the first of them. In hero[f:"heroine"][s] both count as following a word, which
    // their rows require.
    for (TextFixupSpan& span : *spans) {
        if (span.spanType != SPAN_TYPE_FIXUP) {
            position = span.spanType == SPAN_TYPE_WORD ? P_AFTER : P_APART;
            continue;
        }
        const char16_t* name = nullptr;
        unsigned chars = 0;
        bool closed = TagName(span, &name, &chars);
        uint32_t hash = closed ? TagHash(name, chars) : 0;
        const TextFixupRow* row = closed ? TextFixupLookup(hash, language, position) : nullptr;
        // A tag with no row in the text's own language is tried as an English one, so an English
        // article or ending left in another language's text still resolves.
        if (!row && closed && language != LANG_ENGLISH)
            row = TextFixupLookup(hash, LANG_ENGLISH, position);
        if (!row) {
            LogUnknownTag(span, source, hash, language, position);
            // As a text span the tag is copied with its brackets, and the rules' searches no
            // longer see it as a tag. A following tag then counts as standing apart from a word.
            span.spanType = SPAN_TYPE_TEXT;
            position = P_APART;
            continue;
        }
        span.fixupData = row;
    }
}

// "destination" must not be the array that holds "source", because the spans are read from the
// source while the result is written. Without a context the result is an empty, terminated text.
void TextFixupApply(TArray<char16_t>* destination, const char16_t* source, unsigned language, unsigned playerSex) {
    destination->m_count = 0;
    TextContext* context = TextGetContext();
    if (!context) {
        WordsAdd(destination, TERM_FINAL);
        return;
    }
    TextFixupBuildSpans(source, language);
    TArray<TextFixupSpan>* spans = &context->m_spanArray;
    Writer writer = {spans->Data(), spans->Count(), destination, source, language, playerSex, false};
    for (unsigned index = 0; index < writer.count; ++index) {
        const TextFixupSpan& span = writer.spans[index];
        // The request is taken and cleared before the span is handled, so it applies to this span
        // alone and a rule run below can set it afresh for the next one.
        bool skipSpace = writer.skipSpace;
        writer.skipSpace = false;
        if (span.spanType != SPAN_TYPE_FIXUP) {
            CopyWords(destination, span.first, span.last, skipSpace && span.spanType == SPAN_TYPE_TEXT);
            continue;
        }
        const TextFixupRow* row = span.fixupData;
        // The row's language picks the rule set, not the text's. A tag resolved through the
        // English fallback is therefore written by ApplyEnglish even in, say, a German text.
        switch (row->language) {
            case ANY:
                writer.ApplyAnyLanguage(index, row);
                break;
            case LANG_ENGLISH:
                writer.ApplyEnglish(index, row);
                break;
            case LANG_KOREAN:
                writer.ApplyKorean(index, row);
                break;
            case LANG_FRENCH:
                writer.ApplyFrench(index, row);
                break;
            case LANG_GERMAN:
                writer.ApplyGerman(index, row);
                break;
            case LANG_ITALIAN:
                writer.ApplyItalian(index, row);
                break;
            case LANG_SPANISH:
                writer.ApplySpanish(index, row);
                break;
        }
    }
    // The terminator goes on last because TrimWord and LastWritten look at the end of the
    // destination and would find it instead of the word.
    WordsAdd(destination, TERM_FINAL);
    // Empties the shared array for the next TextFixupBuildSpans, which asserts that it starts with
    // no spans.
    spans->m_count = 0;
}
