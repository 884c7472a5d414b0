// Text: coded strings and the text engine's public face.
//
// A coded string is a zero-terminated array of 16-bit words that names string ids
// of the string files and carries the parameters to be put into them (numbers,
// plain text, nested coded strings). The servers send coded strings in this exact
// format and the game builds them with the operations below, so the word layout is
// fixed word for word. Guarantees:
// - every builder checks the string it returns against the grammar; a string the
//   program built wrongly is an assertion report, and the string is returned anyway;
// - a coded string from outside (a server message, a string file) must pass
//   TextValidateCoded before any builder or decoder sees it; TextValidateCoded never
//   reads beyond the words it is given, whatever they hold;
// - an id of the secure-string set is never encoded: it becomes string id 0;
// - TextTransformCoded never returns an invalid string (the fallback is string id 0).
// Strings returned by the builders live in scratch buffers of the current text
// context and stay valid until the next TextRecycleBuffers (once a frame); callers
// that keep one longer copy it.
// Decoding reads the string files of a language through a cache; a decoded text
// that holds control characters (a damaged record) is delivered empty after an
// "Invalid string:" log entry, and a string index the language's files do not cover
// is delivered as an empty text after one error line, so a decode always completes
// once its files can be read.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>
#include <initializer_list>

// ---- the word format -----------------------------------------------------------------
enum : char16_t {
    TERM_FINAL = 0,         // end of the whole coded string
    TERM_INTERMEDIATE = 1,  // end of a literal run or of a nested coded string
    CONCAT_CODED = 2,       // a further segment follows
    CONCAT_LITERAL = 3,     // a literal run follows
    STRING_CHAR_FIRST = 10, // inside a literal run: characters from here up
};

// Value words: digits of base 32512, most significant first; every word but the last
// carries WORD_BIT_MORE; each digit is (word & 0x7FFF) - WORD_VALUE_BASE.
constexpr char16_t WORD_BIT_MORE = 0x8000;
constexpr char16_t WORD_VALUE_BASE = 256;
constexpr uint32_t WORD_DIGIT_BASE = 32512;

// Parameter kinds; the parameter word is WORD_VALUE_BASE + kind.
enum : unsigned {
    PARAM_NUM1 = 1, // 1 to 6: a number, printed by "%num1%" to "%num6%"
    PARAM_NUM2,
    PARAM_NUM3,
    PARAM_NUM4,
    PARAM_NUM5,
    PARAM_NUM6,
    PARAM_STR1 = 7, // 7 to 9: a literal run, printed by "%str1%" to "%str3%"
    PARAM_STR2,
    PARAM_STR3,
    PARAM_SEG1 = 10, // 10 to 12: a nested coded string, printed by "%str1%" to "%str3%"
    PARAM_SEG2,
    PARAM_SEG3,
    PARAM_DATA1 = 13, // 13 to 15: a number carried along, never printed
    PARAM_DATA2,
    PARAM_DATA3,
};
constexpr unsigned PARAM_KIND_LAST = PARAM_DATA3;

// String id 0 stands where no coded string can be built; 100298 is the count of
// string ids and means "no text".
constexpr uint32_t TEXT_STRING_ID_NONE = 100298;

// The predicates over one word of a parameter position.
inline bool IsParam(char16_t word) {
    return word >= WORD_VALUE_BASE + 1 && word <= WORD_VALUE_BASE + PARAM_KIND_LAST;
}
inline bool IsParamNumeric(char16_t word) {
    return (word >= WORD_VALUE_BASE + PARAM_NUM1 && word <= WORD_VALUE_BASE + PARAM_NUM6) ||
           (word >= WORD_VALUE_BASE + PARAM_DATA1 && word <= WORD_VALUE_BASE + PARAM_DATA3);
}
inline bool IsParamSegment(char16_t word) {
    return word >= WORD_VALUE_BASE + PARAM_SEG1 && word <= WORD_VALUE_BASE + PARAM_SEG3;
}
inline bool IsParam(const char16_t* data) {
    return IsParam(*data);
}
inline bool IsParamNumeric(const char16_t* data) {
    return IsParamNumeric(*data);
}
inline bool IsParamSegment(const char16_t* data) {
    return IsParamSegment(*data);
}

// Words of a zero-terminated coded string before its TERM_FINAL.
unsigned TextCodedLen(const char16_t* codedString);

// ---- parameter lists -------------------------------------------------------------------
// One (kind, value) pair. The list ends with kind 0. Kinds 1 to 6 and 13 to 15 read
// number, 7 to 9 read text (NUL-terminated UTF-16), 10 to 12 read coded (a coded
// string). A kind outside 1 to 15 is written as a number and makes the result invalid.
struct TextParam {
    unsigned kind;
    uint32_t number;
    const char16_t* text;
};
constexpr TextParam TextParamNumber(unsigned kind, uint32_t value) {
    return {kind, value, nullptr};
}
constexpr TextParam TextParamText(unsigned kind, const char16_t* text) {
    return {kind, 0, text};
}
constexpr TextParam TextParamCoded(unsigned kind, const char16_t* codedString) {
    return {kind, 0, codedString};
}
constexpr TextParam TEXT_PARAM_END = {0, 0, nullptr};

// ---- the text context's scratch buffers ------------------------------------------------
// A scratch word buffer of the current text context, valid until TextRecycleBuffers.
// Its count is whatever it was; the builders set it to 0.
TArray<char16_t>* TextBufferGet();
// Returns every scratch buffer handed out since the last call and keeps at most 16
// idle ones. Called once a frame.
void TextRecycleBuffers();
// Installs the set of string ids that must never be encoded (bit i of 32-bit word
// i / 32, count ids). The set is the caller's and must outlive the context. A second
// call must give the same count.
void TextSetSecureStrings(unsigned count, const uint32_t* bits);

// ---- builders --------------------------------------------------------------------------
// params: a list ending with kind 0 (TEXT_PARAM_END). The initializer-list forms stop
// at kind 0 or at the end of the list, whichever comes first.
const char16_t* TextMakeCoded(uint32_t stringId);
const char16_t* TextMakeCodedParams(uint32_t stringId, const TextParam* params);
// Empties the caller's buffer and writes the coded string into it; returns its data.
const char16_t* TextMakeCodedInto(TArray<char16_t>* buffer, uint32_t stringId);
const char16_t* TextMakeCodedIntoParams(TArray<char16_t>* buffer, uint32_t stringId, const TextParam* params);
// Appends a segment to the caller's buffer, which is empty or holds a valid coded
// string; returns its data.
const char16_t* TextAppendCodedInto(TArray<char16_t>* buffer, uint32_t stringId);
const char16_t* TextAppendCodedIntoParams(TArray<char16_t>* buffer, uint32_t stringId, const TextParam* params);
// Appends a whole coded string to the caller's buffer; returns its data.
const char16_t* TextAppendCodedStringInto(TArray<char16_t>* buffer, const char16_t* codedString);
// Scratch strings: the existing string (may be empty, a lone TERM_FINAL) followed by
// the second string or by a segment of the id.
const char16_t* TextConcatCoded(const char16_t* existing, const char16_t* codedString);
const char16_t* TextAppendCoded(const char16_t* existing, uint32_t stringId);
const char16_t* TextAppendCodedParams(const char16_t* existing, uint32_t stringId, const TextParam* params);
// The first segment's id (and its key when it has one) with the given parameters;
// the source's own parameters and later items are dropped.
const char16_t* TextMakeCodedLiteral(const char16_t* codedString, const TextParam* params);

// Encodes a segment with parameters onto a word buffer that is empty or holds a valid
// coded string (the low-level step under every builder).
void TextEncode(TArray<char16_t>* buffer, uint32_t stringId, const TextParam* params);

// Replaces every numeric parameter whose kind lies in [lowestKind, highestKind], at
// any nesting depth, by the coded string callback(value) returns (as kind
// k - lowest + 10) or, for null, by an empty literal (kind k - lowest + 7). The range
// spans at most three numeric kinds. Returns a scratch string; string id 0 when the
// result does not validate.
typedef const char16_t* (*TextTransformProc)(uint32_t value);
const char16_t* TextTransformCoded(const char16_t* codedString, unsigned lowestKind, unsigned highestKind,
                                   TextTransformProc callback);

// True when the first word is a value word and the grammar walks the words exactly to
// the word after the first TERM_FINAL, which must be the last of the words given. For
// coded strings from outside: never reads beyond words, never asserts.
bool TextValidateCoded(const char16_t* codedString, unsigned words);

// The initializer-list forms of the parameter builders.
const char16_t* TextMakeCodedParams(uint32_t stringId, std::initializer_list<TextParam> params);
const char16_t* TextMakeCodedIntoParams(TArray<char16_t>* buffer, uint32_t stringId,
                                        std::initializer_list<TextParam> params);
const char16_t* TextAppendCodedIntoParams(TArray<char16_t>* buffer, uint32_t stringId,
                                          std::initializer_list<TextParam> params);
const char16_t* TextAppendCodedParams(const char16_t* existing, uint32_t stringId,
                                      std::initializer_list<TextParam> params);
const char16_t* TextMakeCodedLiteral(const char16_t* codedString, std::initializer_list<TextParam> params);

// ---- decoding ----------------------------------------------------------------------------
// Languages the text engine keeps string files for (language numbers 0 to 17).
constexpr unsigned TEXT_LANGUAGES = 18;

// Receives a decoded text: NUL-terminated UTF-16 that belongs to the request and is
// valid only during the call. param is the value given to TextDecodeAsync (wide enough
// for a pointer).
typedef void (*TextResultProc)(uintptr_t param, const char16_t* text);
// Asks for a string file that is not in the archive (called once per file).
typedef void (*TextDownloadProc)(uint32_t fileId);
struct TextDecodeRequest;

// Decodes a coded string into the text of the current language and hands it to
// resultFunc, possibly before this call returns (when every string is cached), else
// inside a later TextUpdate. The decode keeps the language and player sex it started
// with. The coded string must be the program's own or have passed TextValidateCoded.
// Returns the request as an opaque handle.
TextDecodeRequest* TextDecodeAsync(const char16_t* codedString, TextResultProc resultFunc, uintptr_t param);
// Detaches every request started with exactly this pair: none of them calls anything.
void TextCancelDecode(TextResultProc resultFunc, uintptr_t param);
// Advances the string cache by the elapsed milliseconds: evicts strings unused for a
// minute, polls the string files being read and serves the waiting decodes. Once a
// frame.
void TextUpdate(uint32_t elapsedMs);
unsigned TextGetLanguage();
// Later decodes use the new language; decodes already started keep theirs.
void TextSetLanguage(unsigned language);
// 0 or 1: 1 selects the feminine forms of the grammar fix-ups.
void TextSetPlayerSex(unsigned playerSex);
// The download procedure for missing string files and the strings each file holds.
void TextSetDownloadProc(TextDownloadProc downloadFunc, uint32_t stringsPerFile);
// The paths (normally archive pseudo-paths) of a language's string files, file k
// holding the string indices from k * stringsPerFile on. Once per language, after
// TextSetDownloadProc.
void TextSetLanguageFiles(unsigned language, unsigned fileCount, const char16_t* const* filePaths);

// ---- start-up --------------------------------------------------------------------------
// Registers the text context for property slot 6 and gives the default context one;
// TextShutdown destroys the default context's. Entries of the engine's start-up table.
void TextStartup();
void TextShutdown();
