// TextCoded: the builders of coded strings.
//
// Every builder writes the shared word format (see Text.h) and checks what it
// returns with the parser in checking mode, so a wrongly built string is reported
// where it is made. Strings and buffers handed in are checked the same way first:
// they must have been built by the program or accepted by TextValidateCoded.
// Secure string ids are never encoded; they become string id 0 with an error line.
// Characters below STRING_CHAR_FIRST in a text parameter become U+FFFD with an error
// line, so text from outside never makes a broken string.
#include "Engine/Text/TextLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Prop.h"

#include <climits>

namespace {

constexpr unsigned PARAMS_UNBOUNDED = UINT_MAX;
constexpr char16_t TEXT_REPLACEMENT_CHAR = 0xFFFD; // stands for a character a text parameter cannot carry

bool IsValid(const char16_t* data, const char16_t* term) {
    return CParser::Validate(data, term, true) == term;
}

void CheckResult(const TArray<char16_t>* buffer) {
    ASSERTMSG(IsValid(buffer->Data(), WordsTerm(buffer)),
              "CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term()");
}

void CheckBuffer(const TArray<char16_t>* buffer) {
    ASSERTMSG(!buffer->Count() || IsValid(buffer->Data(), WordsTerm(buffer)),
              "!buffer->Count() || (CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term())");
}

// After an append to a buffer CheckBuffer found valid: the items before the joining
// word are valid whatever follows them, so only the words from the joining word on
// are walked. Checking the whole result again made every append walk all earlier
// items, and a description built line by line quadratic.
void CheckAppended(const TArray<char16_t>* buffer, unsigned countBefore) {
    const char16_t* from = buffer->Data() + (countBefore ? countBefore - 1 : 0);
    ASSERTMSG(IsValid(from, WordsTerm(buffer)),
              "CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term()");
}

// An existing string may be empty (a lone TERM_FINAL); null counts as empty.
const char16_t* CheckExisting(const char16_t* existing) {
    ASSERTMSG(existing, "existing");
    if (!existing)
        return u"";
    const char16_t* existingTerm = existing + TextCodedLen(existing) + 1;
    ASSERTMSG(!existing[0] || (IsValid(existing, existingTerm)),
              "!existing[0] || (CParser::Validate(existing, existingTerm, true ) == existingTerm)");
    return existing;
}

// A coded-string argument: non-null and non-empty.
bool CheckCodedString(const char16_t* codedString) {
    ASSERTMSG(codedString, "codedString");
    if (!codedString)
        return false;
    ASSERTMSG(codedString[0], "codedString[0]");
    return codedString[0] != TERM_FINAL;
}

// A fresh scratch buffer with count 0; null without a text context.
TArray<char16_t>* ScratchBuffer() {
    TArray<char16_t>* buffer = TextBufferGet();
    if (buffer)
        buffer->m_count = 0;
    return buffer;
}

void AppendWords(TArray<char16_t>* buffer, const char16_t* words, unsigned count) {
    if (count)
        ArrayAppend(buffer, words, count);
}

// Step before a further item: the final TERM_FINAL becomes CONCAT_CODED.
void Join(TArray<char16_t>* buffer) {
    if (!buffer->Count())
        return;
    char16_t* top = WordsTop(buffer);
    ASSERTMSG(*top == TERM_FINAL, "*buffer->Top() == TERM_FINAL");
    if (*top == TERM_FINAL)
        *top = CONCAT_CODED;
    else
        WordsAdd(buffer, CONCAT_CODED);
}

void Finish(TArray<char16_t>* buffer) {
    ASSERTMSG(buffer->Count(), "m_buffer->Count()");
    if (buffer->Count()) {
        char16_t top = *WordsTop(buffer);
        ASSERTMSG(top != TERM_FINAL, "*m_buffer->Top() != TERM_FINAL");
        ASSERTMSG(top != CONCAT_CODED, "*m_buffer->Top() != CONCAT_CODED");
        ASSERTMSG(top != CONCAT_LITERAL, "*m_buffer->Top() != CONCAT_LITERAL");
    }
    WordsAdd(buffer, TERM_FINAL);
}

bool IsSecure(const TextContext* context, uint32_t stringId) {
    return context && context->secureBits && stringId < context->strCount &&
           ((context->secureBits[stringId / 32] >> (stringId % 32)) & 1);
}

// Parameters up to kind 0 or maxCount pairs.
void EncodeParams(TArray<char16_t>* buffer, const TextParam* params, unsigned maxCount) {
    if (!params)
        return;
    for (unsigned i = 0; i < maxCount && params[i].kind; ++i) {
        const TextParam& param = params[i];
        WordsAdd(buffer, (char16_t)(WORD_VALUE_BASE + param.kind));
        if (param.kind >= PARAM_STR1 && param.kind <= PARAM_STR3) {
            ASSERTMSG(param.text, "string");
            // Brackets and backslashes are escaped so plain text never forms a tag.
            // Texts come from anywhere (names and chat from the servers, files): a
            // character below STRING_CHAR_FIRST would be a control word and break the
            // string, so it is replaced and logged instead of reaching the check.
            bool replaced = false;
            for (const char16_t* s = param.text ? param.text : u""; *s; ++s) {
                char16_t ch = *s;
                if (ch < STRING_CHAR_FIRST) {
                    if (!replaced)
                        TextLogError(u"Text: control character %u in a text parameter replaced", (unsigned)ch);
                    replaced = true;
                    ch = TEXT_REPLACEMENT_CHAR;
                }
                if (ch == u'[' || ch == u']' || ch == u'\\')
                    WordsAdd(buffer, u'\\');
                WordsAdd(buffer, ch);
            }
            WordsAdd(buffer, TERM_INTERMEDIATE);
        } else if (param.kind >= PARAM_SEG1 && param.kind <= PARAM_SEG3) {
            ASSERTMSG(param.text, "codedString");
            if (param.text)
                AppendWords(buffer, param.text, TextCodedLen(param.text));
            WordsAdd(buffer, TERM_INTERMEDIATE);
        } else {
            WordsAddValue(buffer, param.number);
        }
    }
}

void Encode(TArray<char16_t>* buffer, uint32_t stringId, const TextParam* params, unsigned maxCount) {
    Join(buffer);
    TextContext* context = (TextContext*)PropContextGetSlot(PROP_SLOT_TEXT);
    if (IsSecure(context, stringId)) {
        TextLogError(u"Text: Encoding encrypted string (%u). Check this string's security field.", stringId);
        stringId = 0;
    }
    WordsAddValue(buffer, stringId);
    EncodeParams(buffer, params, maxCount);
    Finish(buffer);
}

// The source's words up to its TERM_FINAL after the buffer's.
void AppendString(TArray<char16_t>* buffer, const char16_t* codedString) {
    Join(buffer);
    AppendWords(buffer, codedString, TextCodedLen(codedString));
    Finish(buffer);
}

const char16_t* MakeParams(uint32_t stringId, const TextParam* params, unsigned maxCount) {
    TArray<char16_t>* buffer = ScratchBuffer();
    if (!buffer)
        return g_textCodedIdZero;
    Encode(buffer, stringId, params, maxCount);
    CheckResult(buffer);
    return buffer->Data();
}

const char16_t* MakeIntoParams(TArray<char16_t>* buffer, uint32_t stringId, const TextParam* params,
                               unsigned maxCount) {
    ASSERTMSG(buffer, "buffer");
    if (!buffer)
        return g_textCodedIdZero;
    buffer->m_count = 0;
    Encode(buffer, stringId, params, maxCount);
    CheckResult(buffer);
    return buffer->Data();
}

const char16_t* AppendIntoParams(TArray<char16_t>* buffer, uint32_t stringId, const TextParam* params,
                                 unsigned maxCount) {
    ASSERTMSG(buffer, "buffer");
    if (!buffer)
        return g_textCodedIdZero;
    CheckBuffer(buffer);
    const unsigned before = buffer->Count();
    Encode(buffer, stringId, params, maxCount);
    CheckAppended(buffer, before);
    return buffer->Data();
}

// A scratch copy of the existing string (nothing when it is empty).
TArray<char16_t>* ScratchFromExisting(const char16_t* existing) {
    existing = CheckExisting(existing);
    TArray<char16_t>* buffer = ScratchBuffer();
    if (buffer && existing[0])
        AppendWords(buffer, existing, TextCodedLen(existing) + 1);
    return buffer;
}

const char16_t* AppendParams(const char16_t* existing, uint32_t stringId, const TextParam* params, unsigned maxCount) {
    TArray<char16_t>* buffer = ScratchFromExisting(existing);
    if (!buffer)
        return g_textCodedIdZero;
    Encode(buffer, stringId, params, maxCount);
    CheckResult(buffer);
    return buffer->Data();
}

// Copies one value's words; false when a word is not a value word (the copy stops
// before the terminator either way).
const char16_t* CopyValue(TArray<char16_t>* buffer, const char16_t* data, const char16_t* term) {
    while (data < term) {
        char16_t value = *data++;
        ASSERTMSG((char16_t)(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE, "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        if ((char16_t)(value & ~WORD_BIT_MORE) < WORD_VALUE_BASE)
            return term;
        WordsAdd(buffer, value);
        if (!(value & WORD_BIT_MORE))
            return data;
    }
    return term;
}

const char16_t* MakeLiteral(const char16_t* codedString, const TextParam* params, unsigned maxCount) {
    TArray<char16_t>* buffer = ScratchBuffer();
    if (!buffer)
        return g_textCodedIdZero;
    if (CheckCodedString(codedString)) {
        const char16_t* term = codedString + TextCodedLen(codedString) + 1;
        const char16_t* data = CopyValue(buffer, codedString, term);
        if (data < term && (*data & WORD_BIT_MORE))
            CopyValue(buffer, data, term);
    }
    if (!buffer->Count())
        WordsAddValue(buffer, 0);
    EncodeParams(buffer, params, maxCount);
    Finish(buffer);
    CheckResult(buffer);
    return buffer->Data();
}

} // namespace

// ---- words ---------------------------------------------------------------------------------
unsigned TextCodedLen(const char16_t* codedString) {
    unsigned count = 0;
    while (codedString[count] != TERM_FINAL)
        ++count;
    return count;
}

void WordsAddValue(TArray<char16_t>* buffer, uint32_t value) {
    if (value >= WORD_DIGIT_BASE) {
        uint64_t place = WORD_DIGIT_BASE;
        while (value / place >= WORD_DIGIT_BASE)
            place *= WORD_DIGIT_BASE;
        for (; place >= WORD_DIGIT_BASE; place /= WORD_DIGIT_BASE)
            WordsAdd(buffer, (char16_t)((value / place) % WORD_DIGIT_BASE + WORD_VALUE_BASE + WORD_BIT_MORE));
    }
    WordsAdd(buffer, (char16_t)(value % WORD_DIGIT_BASE + WORD_VALUE_BASE));
}

// ---- builders ------------------------------------------------------------------------------
void TextEncode(TArray<char16_t>* buffer, uint32_t stringId, const TextParam* params) {
    ASSERTMSG(buffer, "buffer");
    if (buffer)
        Encode(buffer, stringId, params, PARAMS_UNBOUNDED);
}

const char16_t* TextMakeCoded(uint32_t stringId) {
    return MakeParams(stringId, nullptr, 0);
}

const char16_t* TextMakeCodedParams(uint32_t stringId, const TextParam* params) {
    return MakeParams(stringId, params, PARAMS_UNBOUNDED);
}

const char16_t* TextMakeCodedParams(uint32_t stringId, std::initializer_list<TextParam> params) {
    return MakeParams(stringId, params.begin(), (unsigned)params.size());
}

const char16_t* TextMakeCodedInto(TArray<char16_t>* buffer, uint32_t stringId) {
    return MakeIntoParams(buffer, stringId, nullptr, 0);
}

const char16_t* TextMakeCodedIntoParams(TArray<char16_t>* buffer, uint32_t stringId, const TextParam* params) {
    return MakeIntoParams(buffer, stringId, params, PARAMS_UNBOUNDED);
}

const char16_t* TextMakeCodedIntoParams(TArray<char16_t>* buffer, uint32_t stringId,
                                        std::initializer_list<TextParam> params) {
    return MakeIntoParams(buffer, stringId, params.begin(), (unsigned)params.size());
}

const char16_t* TextAppendCodedInto(TArray<char16_t>* buffer, uint32_t stringId) {
    return AppendIntoParams(buffer, stringId, nullptr, 0);
}

const char16_t* TextAppendCodedIntoParams(TArray<char16_t>* buffer, uint32_t stringId, const TextParam* params) {
    return AppendIntoParams(buffer, stringId, params, PARAMS_UNBOUNDED);
}

const char16_t* TextAppendCodedIntoParams(TArray<char16_t>* buffer, uint32_t stringId,
                                          std::initializer_list<TextParam> params) {
    return AppendIntoParams(buffer, stringId, params.begin(), (unsigned)params.size());
}

const char16_t* TextAppendCodedStringInto(TArray<char16_t>* buffer, const char16_t* codedString) {
    ASSERTMSG(buffer, "buffer");
    if (!buffer)
        return g_textCodedIdZero;
    CheckBuffer(buffer);
    if (CheckCodedString(codedString)) {
        const unsigned before = buffer->Count();
        AppendString(buffer, codedString);
        CheckAppended(buffer, before);
    }
    return buffer->Data();
}

const char16_t* TextConcatCoded(const char16_t* existing, const char16_t* codedString) {
    TArray<char16_t>* buffer = ScratchFromExisting(existing);
    if (!buffer)
        return g_textCodedIdZero;
    if (CheckCodedString(codedString))
        AppendString(buffer, codedString);
    else if (!buffer->Count())
        AppendWords(buffer, g_textCodedIdZero, 2);
    CheckResult(buffer);
    return buffer->Data();
}

const char16_t* TextAppendCoded(const char16_t* existing, uint32_t stringId) {
    return AppendParams(existing, stringId, nullptr, 0);
}

const char16_t* TextAppendCodedParams(const char16_t* existing, uint32_t stringId, const TextParam* params) {
    return AppendParams(existing, stringId, params, PARAMS_UNBOUNDED);
}

const char16_t* TextAppendCodedParams(const char16_t* existing, uint32_t stringId,
                                      std::initializer_list<TextParam> params) {
    return AppendParams(existing, stringId, params.begin(), (unsigned)params.size());
}

const char16_t* TextMakeCodedLiteral(const char16_t* codedString, const TextParam* params) {
    return MakeLiteral(codedString, params, PARAMS_UNBOUNDED);
}

const char16_t* TextMakeCodedLiteral(const char16_t* codedString, std::initializer_list<TextParam> params) {
    return MakeLiteral(codedString, params.begin(), (unsigned)params.size());
}

const char16_t* TextTransformCoded(const char16_t* codedString, unsigned lowestKind, unsigned highestKind,
                                   TextTransformProc callback) {
    // A replaced kind k becomes k - lowest + 10 (or + 7): at most three numeric kinds,
    // all numbers (1 to 6) or all carried data (13 to 15, the player ids of chat lines).
    const bool numbers = lowestKind >= PARAM_NUM1 && highestKind <= PARAM_NUM6;
    const bool data = lowestKind >= PARAM_DATA1 && highestKind <= PARAM_DATA3;
    ASSERTMSG((numbers || data) && lowestKind <= highestKind && highestKind - lowestKind < 3,
              "lowestKind >= PARAM_NUM1 && highestKind - lowestKind < 3");
    TArray<char16_t>* buffer = ScratchBuffer();
    if (!buffer)
        return g_textCodedIdZero;
    if (CheckCodedString(codedString)) {
        const char16_t* term = codedString + TextCodedLen(codedString) + 1;
        if (CParser::Transform(codedString, term, lowestKind, highestKind, callback, buffer) != term ||
            CParser::Validate(buffer->Data(), WordsTerm(buffer), false) != WordsTerm(buffer))
            buffer->m_count = 0;
    }
    if (!buffer->Count())
        AppendWords(buffer, g_textCodedIdZero, 2);
    CheckResult(buffer);
    return buffer->Data();
}

bool TextValidateCoded(const char16_t* codedString, unsigned words) {
    if (!codedString || !words)
        return false;
    if ((char16_t)(codedString[0] & ~WORD_BIT_MORE) < WORD_VALUE_BASE)
        return false;
    const char16_t* term = codedString + words;
    return CParser::Validate(codedString, term, false) == term;
}
