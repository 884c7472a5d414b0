// TextParser: every walk over the coded-string grammar.
//
// Validation, the collection of leaf ids a decode waits for, the key of a string id,
// the substitution of a loaded string with its placeholders filled, number formatting
// and the parameter transform. All walks are recursive descents over one grammar and
// share one cursor discipline: no word at or beyond term is ever read, and nesting
// deeper than TEXT_NESTING_MAX levels ends the walk, so neither a short buffer nor a
// hostile string can take a walk out of its range or its stack. In checking mode a
// broken rule logs the check data and is an assertion report, and the walk goes on
// where that is safe; in non-checking mode it stops with a null result.
#include "Engine/Text/TextLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

namespace {

// ---- the cursor discipline -----------------------------------------------------------------
struct Walk {
    const char16_t* term;
    bool checking;

    // A rule about a word's contents is broken. True when the walk may go on (checking
    // mode, after the report); false when it must stop.
    bool Broken(const char* rule, unsigned line) const {
        if (!checking)
            return false;
        CParser::DumpDebug();
        ErrAssertFailed(rule, __FILE__, line);
        return true;
    }
    // A rule that the walk cannot go past (the range or the nesting depth): reported
    // in checking mode, and the walk stops in both modes.
    const char16_t* Stop(const char* rule, unsigned line) const {
        Broken(rule, line);
        return nullptr;
    }
};

#define WALK_BROKEN(walk, rule) (walk).Broken(rule, __LINE__)
#define WALK_STOP(walk, rule) (walk).Stop(rule, __LINE__)

bool IsValueWord(char16_t word) {
    return (char16_t)(word & ~WORD_BIT_MORE) >= WORD_VALUE_BASE;
}
bool IsLevelEnd(char16_t word) {
    return word == TERM_FINAL || word == TERM_INTERMEDIATE;
}
bool IsItemJoin(char16_t word) {
    return word == CONCAT_CODED || word == CONCAT_LITERAL;
}

void Append(TArray<char16_t>* destination, const char16_t* first, const char16_t* end) {
    if (end > first)
        ArrayAppend(destination, first, (unsigned)(end - first));
}
void AppendText(TArray<char16_t>* destination, const char16_t* text) {
    Append(destination, text, text + StrLen(text));
}

// Reads one value; the result is exact below 2^64 and keeps the low bits above.
const char16_t* ReadValue64(const Walk& walk, const char16_t* data, uint64_t* value) {
    uint64_t result = 0;
    for (;;) {
        if (data >= walk.term)
            return WALK_STOP(walk, "data < term");
        char16_t word = *data++;
        if (!IsValueWord(word) && !WALK_BROKEN(walk, "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE"))
            return nullptr;
        if (word & WORD_BIT_MORE) {
            result = (result + (uint64_t)(word & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * WORD_DIGIT_BASE;
        } else {
            *value = result + (uint64_t)word - WORD_VALUE_BASE;
            return data;
        }
    }
}

const char16_t* SkipValue(const Walk& walk, const char16_t* data) {
    for (;;) {
        if (data >= walk.term)
            return WALK_STOP(walk, "data < term");
        char16_t word = *data++;
        if (!IsValueWord(word) && !WALK_BROKEN(walk, "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE"))
            return nullptr;
        if (!(word & WORD_BIT_MORE))
            return data;
    }
}

// The key follows the id only when the word after the id carries WORD_BIT_MORE.
bool HasKey(const Walk& walk, const char16_t* data) {
    return data < walk.term && (*data & WORD_BIT_MORE);
}

const char16_t* SkipHead(const Walk& walk, const char16_t* data) {
    data = SkipValue(walk, data);
    if (data && HasKey(walk, data))
        data = SkipValue(walk, data);
    return data;
}

// Characters up to and including the first TERM_INTERMEDIATE.
const char16_t* SkipLiteral(const Walk& walk, const char16_t* data) {
    for (;;) {
        if (data >= walk.term)
            return WALK_STOP(walk, "data < term");
        char16_t word = *data++;
        if (word == TERM_INTERMEDIATE)
            return data;
        if (word < STRING_CHAR_FIRST &&
            !WALK_BROKEN(walk, "(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)"))
            return nullptr;
    }
}

// A parameter that is not a nested coded string; data < term.
const char16_t* SkipParam(const Walk& walk, const char16_t* data) {
    if (!IsParam(data)) {
        if (!WALK_BROKEN(walk, "IsParam(data)"))
            return nullptr;
        return data + 1; // checking mode: step over the stray word
    }
    if (IsParamSegment(data)) {
        if (!WALK_BROKEN(walk, "!IsParamSegment(data)"))
            return nullptr;
        return data + 1;
    }
    if (IsParamNumeric(data))
        return SkipValue(walk, data + 1);
    return SkipLiteral(walk, data + 1);
}

// The terminator that ends a level; data < term.
const char16_t* EndLevel(const Walk& walk, const char16_t* data) {
    if (*data == TERM_INTERMEDIATE) {
        if (!(data + 1 < walk.term) && !WALK_BROKEN(walk, "data + 1 < term"))
            return nullptr;
    } else if (data + 1 != walk.term && !WALK_BROKEN(walk, "data + 1 == term")) {
        return nullptr;
    }
    return data + 1;
}

// ---- validation ----------------------------------------------------------------------------
const char16_t* ValidateLevel(const Walk& walk, const char16_t* data, unsigned depth) {
    if (depth > TEXT_NESTING_MAX)
        return WALK_STOP(walk, "depth <= TEXT_NESTING_MAX");
    for (;;) {
        // Item loop.
        if (data >= walk.term)
            return WALK_STOP(walk, "data < term");
        char16_t word = *data;
        if (IsLevelEnd(word))
            return EndLevel(walk, data);
        if (word == CONCAT_LITERAL) {
            data = SkipLiteral(walk, data + 1);
            if (!data)
                return nullptr;
            continue;
        }
        if (word == CONCAT_CODED)
            ++data;
        data = SkipHead(walk, data);
        if (!data)
            return nullptr;

        // Parameter loop.
        for (;;) {
            if (data >= walk.term)
                return WALK_STOP(walk, "data < term");
            word = *data;
            if (IsLevelEnd(word))
                return EndLevel(walk, data);
            if (IsItemJoin(word))
                break;
            if (IsParamSegment(word))
                data = ValidateLevel(walk, data + 1, depth + 1);
            else
                data = SkipParam(walk, data);
            if (!data)
                return nullptr;
        }
    }
}

// ---- reading walks ------------------------------------------------------------------------------
// The leaf ids and the key search read a coded string without copying it: one walk
// serves both and hands each segment's id and key to its job. A job's Segment is
// what it keeps for one segment while the segment's nested levels are walked.
template <class Job>
const char16_t* ReadLevel(const Walk& walk, const char16_t* data, const Job& job, typename Job::Segment* parent,
                          unsigned depth) {
    if (depth > TEXT_NESTING_MAX)
        return WALK_STOP(walk, "depth <= TEXT_NESTING_MAX");
    for (;;) {
        if (data >= walk.term)
            return WALK_STOP(walk, "data < term");
        char16_t word = *data;
        if (IsLevelEnd(word))
            return data + 1;
        if (word == CONCAT_LITERAL) {
            data = SkipLiteral(walk, data + 1);
            if (!data)
                return nullptr;
            continue;
        }
        if (word == CONCAT_CODED)
            ++data;
        uint64_t id = 0;
        uint64_t key = 0;
        data = ReadValue64(walk, data, &id);
        if (data && HasKey(walk, data))
            data = ReadValue64(walk, data, &key);
        if (!data)
            return nullptr;
        typename Job::Segment segment = job.Begin(parent, (uint32_t)id, key);
        for (;;) {
            if (data >= walk.term)
                return WALK_STOP(walk, "data < term");
            word = *data;
            if (IsLevelEnd(word) || IsItemJoin(word))
                break;
            if (IsParamSegment(word))
                data = ReadLevel(walk, data + 1, job, &segment, depth + 1);
            else
                data = SkipParam(walk, data);
            if (!data)
                return nullptr;
        }
        job.End(segment, (uint32_t)id);
    }
}

// ---- leaf ids --------------------------------------------------------------------------------
// A leaf is a segment none of whose nested parameters holds a segment.
struct CollectJob {
    typedef bool Segment; // still a leaf
    TArray<uint32_t>* ids;

    Segment Begin(Segment* parent, uint32_t, uint64_t) const {
        if (parent)
            *parent = false;
        return true;
    }
    void End(Segment leaf, uint32_t id) const {
        if (leaf)
            ArrayAdd(ids, id);
    }
};

// parentLeaf: the leaf flag of the segment whose nested parameter this level is, or
// null at the top.
const char16_t* CollectLevel(const Walk& walk, const char16_t* data, bool* parentLeaf, TArray<uint32_t>* ids,
                             unsigned depth) {
    CollectJob job = {ids};
    return ReadLevel(walk, data, job, parentLeaf, depth);
}

// ---- keys ------------------------------------------------------------------------------------
struct FindKeyJob {
    struct Segment {};
    uint32_t stringId;
    uint64_t* key;

    // The last segment of the id decides, also when it carries no key.
    Segment Begin(Segment*, uint32_t id, uint64_t segmentKey) const {
        if (id == stringId)
            *key = segmentKey;
        return {};
    }
    void End(Segment, uint32_t) const {}
};

// ---- number formatting and placeholders ------------------------------------------------------
const char16_t* FormatNumberWalk(const Walk& walk, const char16_t* data, TArray<char16_t>* destination) {
    uint64_t value64 = 0;
    data = ReadValue64(walk, data, &value64);
    if (!data)
        return nullptr;
    uint32_t value = (uint32_t)value64;
    char16_t digits[10];
    unsigned count = 0;
    uint32_t rest = value;
    do {
        digits[count++] = (char16_t)(u'0' + rest % 10);
        rest /= 10;
    } while (rest);
    for (unsigned i = count; i-- > 0;) {
        WordsAdd(destination, digits[i]);
        // i digits remain: a group mark before every full group of three.
        if (i && !(i % 3))
            AppendText(destination, u"[sep]");
    }
    AppendText(destination, value == 1 ? u"[sing]" : u"[plur]");
    return data;
}

// Placeholder names as they follow the "%", closing "%" included; the index is the
// parameter number minus one.
const char16_t* const s_placeholders[] = {
    u"num1%", u"num2%", u"num3%", u"num4%", u"num5%", u"num6%", u"str1%", u"str2%", u"str3%",
};
constexpr unsigned PLACEHOLDER_CHARS = 5;

// The parameter number (1 to 9) a placeholder selects, 0 for none.
unsigned PlaceholderNumber(const char16_t* name) {
    uint32_t hash = StrHashI(name, PLACEHOLDER_CHARS);
    for (unsigned i = 0; i < sizeof(s_placeholders) / sizeof(s_placeholders[0]); ++i)
        if (hash == StrHashI(s_placeholders[i], PLACEHOLDER_CHARS) &&
            !StrCmpI(name, s_placeholders[i], PLACEHOLDER_CHARS))
            return i + 1;
    return 0;
}

// Writes the characters of a literal run; returns the word after its TERM_INTERMEDIATE.
const char16_t* WriteLiteral(const Walk& walk, const char16_t* data, TArray<char16_t>* destination) {
    const char16_t* end = SkipLiteral(walk, data);
    if (end)
        Append(destination, data, end - 1);
    return end;
}

// Writes the first parameter that number selects; nothing when none matches.
void WriteParam(const Walk& walk, const char16_t* data, unsigned number, TArray<char16_t>* destination,
                unsigned depth) {
    for (;;) {
        if (data >= walk.term) {
            WALK_STOP(walk, "data < term");
            return;
        }
        char16_t word = *data;
        if (IsLevelEnd(word) || IsItemJoin(word))
            return;
        unsigned kind = (unsigned)word - WORD_VALUE_BASE;
        bool nested = IsParamSegment(word);
        if (IsParam(word) && (kind == number || (nested && kind - 3 == number))) {
            if (IsParamNumeric(word)) {
                FormatNumberWalk(walk, data + 1, destination);
                return;
            }
            if (!nested) {
                WriteLiteral(walk, data + 1, destination);
                return;
            }
            // By now every item of a nested parameter is a literal run.
            data++;
            while (data < walk.term && *data != TERM_INTERMEDIATE) {
                if (*data != CONCAT_LITERAL) {
                    WALK_BROKEN(walk, "*data == CONCAT_LITERAL");
                    return;
                }
                data = WriteLiteral(walk, data + 1, destination);
                if (!data)
                    return;
            }
            return;
        }
        data = nested ? ValidateLevel(walk, data + 1, depth + 1) : SkipParam(walk, data);
        if (!data)
            return;
    }
}

// The end of a segment's parameter list.
const char16_t* SkipParams(const Walk& walk, const char16_t* data, unsigned depth) {
    for (;;) {
        if (data >= walk.term)
            return WALK_STOP(walk, "data < term");
        char16_t word = *data;
        if (IsLevelEnd(word) || IsItemJoin(word))
            return data;
        data = IsParamSegment(word) ? ValidateLevel(walk, data + 1, depth + 1) : SkipParam(walk, data);
        if (!data)
            return nullptr;
    }
}

const char16_t* ExpandTextWalk(const Walk& walk, const char16_t* parameters, const char16_t* text,
                               TArray<char16_t>* destination, unsigned depth) {
    const char16_t* s = text ? text : u"";
    while (*s) {
        const char16_t* run = s;
        while (*s && *s != u'%')
            ++s;
        Append(destination, run, s);
        if (!*s)
            break;
        if (s[1] == u'%') {
            WordsAdd(destination, u'%');
            s += 2;
            continue;
        }
        unsigned number = PlaceholderNumber(s + 1);
        const char16_t* close = StrChr(s + 1, u'%');
        if (!close || !*close)
            break; // the text ends inside a placeholder: nothing more is written
        s = close + 1;
        if (number)
            WriteParam(walk, parameters, number, destination, depth);
    }
    return SkipParams(walk, parameters, depth);
}

// ---- rewriting walks -----------------------------------------------------------------------------
// Substitution and the parameter transform copy a coded string level by level into
// a destination and change parts of it on the way: one walk serves both, asking its
// job whether to replace a whole segment or a single parameter, and telling it when
// a kept segment's parameters are done.

// What the nested levels of one segment did.
struct LevelStatus {
    bool allResolved;    // every segment of the level was replaced
    bool anySubstituted; // at least one was
};

template <class Job>
const char16_t* RewriteLevel(const Walk& walk, const char16_t* data, const Job& job, LevelStatus* outer,
                             unsigned depth) {
    if (depth > TEXT_NESTING_MAX)
        return WALK_STOP(walk, "depth <= TEXT_NESTING_MAX");
    TArray<char16_t>* destination = job.destination;
    for (;;) {
        if (data >= walk.term)
            return WALK_STOP(walk, "data < term");
        char16_t word = *data;
        if (IsLevelEnd(word)) {
            WordsAdd(destination, word);
            return data + 1;
        }
        if (word == CONCAT_LITERAL) {
            const char16_t* end = SkipLiteral(walk, data + 1);
            if (!end)
                return nullptr;
            Append(destination, data, end);
            data = end;
            continue;
        }
        const char16_t* item = data; // the joining word included
        if (word == CONCAT_CODED)
            ++data;
        uint64_t id = 0;
        data = ReadValue64(walk, data, &id);
        if (data && HasKey(walk, data))
            data = SkipValue(walk, data);
        if (!data)
            return nullptr;
        if (job.ReplaceSegment(walk, (uint32_t)id, &data, depth)) {
            outer->anySubstituted = true;
            if (!data)
                return nullptr;
            continue;
        }

        outer->allResolved = false;
        Append(destination, item, data);
        LevelStatus local = {true, false};
        for (;;) {
            if (data >= walk.term)
                return WALK_STOP(walk, "data < term");
            word = *data;
            if (IsLevelEnd(word) || IsItemJoin(word))
                break;
            if (IsParamSegment(word)) {
                WordsAdd(destination, word);
                data = RewriteLevel(walk, data + 1, job, &local, depth + 1);
            } else if (!job.ReplaceParam(walk, &data)) {
                const char16_t* end = SkipParam(walk, data);
                if (end)
                    Append(destination, data, end);
                data = end;
            }
            if (!data)
                return nullptr;
        }
        job.SegmentKept((uint32_t)id, local);
    }
}

// ---- substitution ------------------------------------------------------------------------------
struct SubstituteJob {
    uint32_t stringId;
    const char16_t* text;
    TArray<char16_t>* destination;
    TArray<uint32_t>* ids;

    // A ready segment of the id becomes one literal run, its joining word included:
    // a literal run needs none, and CONCAT_CODED before a literal would break the
    // grammar.
    bool ReplaceSegment(const Walk& walk, uint32_t id, const char16_t** data, unsigned depth) const {
        if (id != stringId || !SegmentReady(walk, *data, ids, depth))
            return false;
        WordsAdd(destination, CONCAT_LITERAL);
        *data = ExpandTextWalk(walk, *data, text, destination, depth);
        WordsAdd(destination, TERM_INTERMEDIATE);
        return true;
    }
    bool ReplaceParam(const Walk&, const char16_t**) const { return false; }
    // Every nested segment was resolved by this step: the segment is a leaf now.
    void SegmentKept(uint32_t id, const LevelStatus& nested) const {
        if (nested.allResolved && nested.anySubstituted)
            ArrayAdd(ids, id);
    }

    // A segment of the id is ready when none of its nested parameters holds a segment.
    static bool SegmentReady(const Walk& walk, const char16_t* data, TArray<uint32_t>* ids, unsigned depth) {
        unsigned before = ids->Count();
        bool ready = true;
        while (ready && data && data < walk.term) {
            char16_t word = *data;
            if (IsLevelEnd(word) || IsItemJoin(word))
                break;
            if (IsParamSegment(word))
                data = CollectLevel(walk, data + 1, &ready, ids, depth + 1);
            else
                data = SkipParam(walk, data);
        }
        ids->m_count = before;
        return ready && data;
    }
};

// ---- transform ---------------------------------------------------------------------------------
// The callback may build coded strings, which runs walks of its own: the check data
// of this walk steps aside for the call.
const char16_t* CallTransform(TextTransformProc callback, uint32_t value) {
    TextContext* context = (TextContext*)PropContextGetSlot(PROP_SLOT_TEXT);
    if (!context)
        return callback(value);
    const char16_t* start = context->parserDebugDataStart;
    const char16_t* term = context->parserDebugDataTerm;
    context->parserDebugDataStart = nullptr;
    context->parserDebugDataTerm = nullptr;
    const char16_t* result = callback(value);
    context->parserDebugDataStart = start;
    context->parserDebugDataTerm = term;
    return result;
}

struct TransformJob {
    unsigned lowest;
    unsigned highest;
    TextTransformProc callback;
    TArray<char16_t>* destination;

    bool ReplaceSegment(const Walk&, uint32_t, const char16_t**, unsigned) const { return false; }
    // A numeric parameter of the range becomes the callback's coded string, or an
    // empty literal for null.
    bool ReplaceParam(const Walk& walk, const char16_t** data) const {
        char16_t word = **data;
        unsigned kind = (unsigned)word - WORD_VALUE_BASE;
        if (!IsParamNumeric(word) || kind < lowest || kind > highest)
            return false;
        uint64_t value = 0;
        *data = ReadValue64(walk, *data + 1, &value);
        if (!*data)
            return true;
        const char16_t* coded = CallTransform(callback, (uint32_t)value);
        if (coded) {
            WordsAdd(destination, (char16_t)(WORD_VALUE_BASE + kind - lowest + PARAM_SEG1));
            Append(destination, coded, coded + TextCodedLen(coded));
        } else {
            WordsAdd(destination, (char16_t)(WORD_VALUE_BASE + kind - lowest + PARAM_STR1));
        }
        WordsAdd(destination, TERM_INTERMEDIATE);
        return true;
    }
    void SegmentKept(uint32_t, const LevelStatus&) const {}
};

// ---- check data --------------------------------------------------------------------------------
// Holds the range (and the substitution's id and text) of one public walk in the
// context's check data for the walk's duration.
class CCheckScope {
public:
    CCheckScope(const char16_t* data, const char16_t* term, uint32_t substituteId = 0,
                const char16_t* substituteText = nullptr)
        : m_context((TextContext*)PropContextGetSlot(PROP_SLOT_TEXT)) {
        if (!m_context)
            return;
        TextContext* context = m_context;
        ASSERTMSG(!context->parserDebugDataStart, "!context->parserDebugDataStart");
        ASSERTMSG(!context->parserDebugDataTerm, "!context->parserDebugDataTerm");
        context->parserDebugDataStart = data;
        context->parserDebugDataTerm = term;
        context->parserSubstituteId = substituteId;
        context->parserSubstituteText = substituteText;
    }
    ~CCheckScope() {
        if (!m_context)
            return;
        TextContext* context = m_context;
        ASSERTMSG(context->parserDebugDataStart, "context->parserDebugDataStart");
        ASSERTMSG(context->parserDebugDataTerm, "context->parserDebugDataTerm");
        context->parserDebugDataStart = nullptr;
        context->parserDebugDataTerm = nullptr;
        context->parserSubstituteId = 0;
        context->parserSubstituteText = nullptr;
    }
    CCheckScope(const CCheckScope&) = delete;
    CCheckScope& operator=(const CCheckScope&) = delete;

private:
    TextContext* m_context;
};

bool RangeGiven(const char16_t* data, const char16_t* term) {
    ASSERTMSG(data, "data");
    ASSERTMSG(term, "term");
    return data && term && data <= term;
}

} // namespace

// ---- the public walks ----------------------------------------------------------------------------
const char16_t* CParser::Validate(const char16_t* data, const char16_t* term, bool checking) {
    if (!RangeGiven(data, term))
        return nullptr;
    CCheckScope scope(data, term);
    Walk walk = {term, checking};
    return ValidateLevel(walk, data, 0);
}

const char16_t* CParser::CollectLeafIds(const char16_t* data, const char16_t* term, TArray<uint32_t>* ids) {
    if (!RangeGiven(data, term))
        return nullptr;
    CCheckScope scope(data, term);
    Walk walk = {term, true};
    return CollectLevel(walk, data, nullptr, ids, 0);
}

void CParser::FindKey(const char16_t* data, const char16_t* term, uint32_t stringId, uint64_t* key) {
    *key = 0;
    if (!RangeGiven(data, term))
        return;
    CCheckScope scope(data, term);
    Walk walk = {term, true};
    FindKeyJob job = {stringId, key};
    ReadLevel(walk, data, job, nullptr, 0);
}

const char16_t* CParser::Substitute(const char16_t* data, const char16_t* term, uint32_t stringId, const char16_t* text,
                                    TArray<char16_t>* destination, TArray<uint32_t>* ids) {
    if (!RangeGiven(data, term))
        return nullptr;
    CCheckScope scope(data, term, stringId, text);
    Walk walk = {term, true};
    SubstituteJob job = {stringId, text, destination, ids};
    LevelStatus status = {true, false};
    return RewriteLevel(walk, data, job, &status, 0);
}

const char16_t* CParser::Transform(const char16_t* data, const char16_t* term, unsigned lowestKind,
                                   unsigned highestKind, TextTransformProc callback, TArray<char16_t>* destination) {
    if (!RangeGiven(data, term))
        return nullptr;
    ASSERTMSG(callback, "callback");
    if (!callback)
        return nullptr;
    CCheckScope scope(data, term);
    Walk walk = {term, true};
    TransformJob job = {lowestKind, highestKind, callback, destination};
    LevelStatus status = {true, false};
    return RewriteLevel(walk, data, job, &status, 0);
}

const char16_t* CParser::ReadValue(const char16_t* data, const char16_t* term, uint32_t* value) {
    uint64_t value64 = 0;
    Walk walk = {term, true};
    data = ReadValue64(walk, data, &value64);
    *value = (uint32_t)value64;
    return data;
}

const char16_t* CParser::ReadKey(const char16_t* data, const char16_t* term, uint64_t* key) {
    *key = 0;
    Walk walk = {term, true};
    return ReadValue64(walk, data, key);
}

const char16_t* CParser::ExpandText(const char16_t* parameters, const char16_t* term, const char16_t* text,
                                    TArray<char16_t>* destination) {
    Walk walk = {term, true};
    return ExpandTextWalk(walk, parameters, text, destination, 0);
}

const char16_t* CParser::FormatNumber(const char16_t* data, const char16_t* term, TArray<char16_t>* destination) {
    Walk walk = {term, true};
    return FormatNumberWalk(walk, data, destination);
}

void CParser::DumpDebug() {
    TextContext* context = (TextContext*)PropContextGetSlot(PROP_SLOT_TEXT);
    if (!context)
        return;
    const char16_t* start = context->parserDebugDataStart;
    const char16_t* term = context->parserDebugDataTerm;
    if (start && term && term > start) {
        TextLogError(u"Text parser data string:");
        TextLogWords(start, term);
        TextLogError(u"");
    }
    if (context->parserSubstituteText) {
        TextLogError(u"Text parser substitute string %u:", context->parserSubstituteId);
        const char16_t* text = context->parserSubstituteText;
        TextLogWords(text, text + StrLen(text));
        TextLogError(u"");
    }
}
