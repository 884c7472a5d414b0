// TextLocal: the text module's insides, shared by its own files only.
//
// The text context (property slot 6) and the grammar walks of the parser. The
// context holds the scratch buffers the builders return, the parser's check data
// and the secure-string set; the string cache, the decoder and the fix-up spans join
// it with the text API and the grammar fix-ups.
#pragma once

#include "Engine/Text/Text.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"

#include <cstdint>

// ---- the text context --------------------------------------------------------------------
constexpr unsigned TEXT_BUFFER_CHUNK = 128;    // words a scratch buffer grows by
constexpr unsigned TEXT_BUFFER_FREE_KEEP = 16; // idle scratch buffers kept by TextRecycleBuffers
constexpr unsigned TEXT_NESTING_MAX = 64;      // nested coded-string levels a walk accepts

struct TextBuffer {
    TArray<char16_t> m_words{TEXT_BUFFER_CHUNK};
    TLink m_link;
};

struct TextContext {
    TextContext();
    ~TextContext();
    TextContext(const TextContext&) = delete;
    TextContext& operator=(const TextContext&) = delete;

    // Scratch pool: buffers handed out since the last recycle, and idle ones.
    TList<TextBuffer> m_usedList;
    TList<TextBuffer> m_freeList;
    unsigned m_usedCount = 0;
    unsigned m_freeCount = 0;

    // Parser check data: the range (and for a substitution the id and its text) of
    // the walk in progress, logged by CParser::DumpDebug when a rule is broken.
    const char16_t* parserDebugDataStart = nullptr;
    const char16_t* parserDebugDataTerm = nullptr;
    uint32_t parserSubstituteId = 0;
    const char16_t* parserSubstituteText = nullptr;

    // Secure-string set: bit i of word i / 32 marks id i, for ids below strCount.
    unsigned strCount = 0;
    const uint32_t* secureBits = nullptr;
};

// The current property context's text context; an assertion and null when the
// context has none.
TextContext* TextGetContext();
TextContext* TextContextCreate();
void TextContextDestroy(TextContext* context);

// The coded string of string id 0, for places where none can be built.
extern const char16_t g_textCodedIdZero[2];

// Error lines of the text module.
void TextLogError(const char16_t* format, ...);

// ---- word buffers --------------------------------------------------------------------------
inline char16_t* WordsTerm(const TArray<char16_t>* buffer) {
    return buffer->Data() + buffer->Count();
}
inline char16_t* WordsTop(const TArray<char16_t>* buffer) {
    return buffer->Count() ? buffer->Data() + buffer->Count() - 1 : nullptr;
}
inline void WordsAdd(TArray<char16_t>* buffer, char16_t word) {
    ArrayAdd(buffer, word);
}
// Appends a value as base-32512 digit words, most significant first.
void WordsAddValue(TArray<char16_t>* buffer, uint32_t value);

// ---- the parser ----------------------------------------------------------------------------
// Every walk takes a word range [data, term) where term is one word past the final
// TERM_FINAL (or past a nested level's TERM_INTERMEDIATE for the inner walks). In
// checking mode a broken rule logs the check data and is an assertion report, and the
// walk goes on where it safely can; in non-checking mode the walk stops at the first
// broken rule with a null result. No walk ever reads at or beyond term.
class CParser {
public:
    // One past the terminator that ends this level; null when a rule is broken (in
    // checking mode only when the walk cannot go on). A whole string is valid when the
    // result equals term.
    static const char16_t* Validate(const char16_t* data, const char16_t* term, bool checking);
    // Appends the ids of leaf segments (segments none of whose nested parameters holds
    // a segment); returns one past the terminator.
    static const char16_t* CollectLeafIds(const char16_t* data, const char16_t* term, TArray<uint32_t>* ids);
    // The key of the last segment with this id, nested ones included; 0 when it has
    // none or the id does not occur.
    static void FindKey(const char16_t* data, const char16_t* term, uint32_t stringId, uint64_t* key);
    // Rewrites the string into destination with the ready segments of the id replaced
    // by the expanded text; appends the ids of segments that became leaves.
    static const char16_t* Substitute(const char16_t* data, const char16_t* term, uint32_t stringId,
                                      const char16_t* text, TArray<char16_t>* destination, TArray<uint32_t>* ids);
    // The copy behind TextTransformCoded. Returns one past the terminator, or null when
    // a rule is broken (the destination then holds a partial copy).
    static const char16_t* Transform(const char16_t* data, const char16_t* term, unsigned lowestKind,
                                     unsigned highestKind, TextTransformProc callback, TArray<char16_t>* destination);
    // One value (low 32 bits / 64 bits); return the word after it.
    static const char16_t* ReadValue(const char16_t* data, const char16_t* term, uint32_t* value);
    static const char16_t* ReadKey(const char16_t* data, const char16_t* term, uint64_t* key);
    // Writes text with its placeholders filled from the segment parameters that start
    // at parameters; returns the end of those parameters.
    static const char16_t* ExpandText(const char16_t* parameters, const char16_t* term, const char16_t* text,
                                      TArray<char16_t>* destination);
    // Writes the decimal number of the value at data with "[sep]" marks and "[sing]" or
    // "[plur]"; returns the word after the value.
    static const char16_t* FormatNumber(const char16_t* data, const char16_t* term, TArray<char16_t>* destination);
    // Logs the check data of the walk in progress.
    static void DumpDebug();
};
