// TextLocal: the text module's insides, shared by its own files only.
//
// The text context (property slot 6), the grammar walks of the parser, the string
// records and the string cache, the decoder and the grammar fix-ups. The context
// holds the scratch buffers the builders return, the parser's check data, the
// secure-string set, the string cache, the decode requests and their buffers, the
// language and player sex, and the fix-up spans.
#pragma once

#include "Engine/Text/Text.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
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

// ---- grammar fix-ups (TextFixup.cpp) --------------------------------------------------
// The final pass of a decode: the flattened text is cut into spans, each "[tag]"
// resolved through a fixed table by the hash of its name and the rules write the
// article, ending, particle, separator or feminine form.
enum : unsigned {
    SPAN_TYPE_FIXUP = 0,
    SPAN_TYPE_MARKUP = 1,
    SPAN_TYPE_WORD = 2,
    SPAN_TYPE_TEXT = 3,
};
enum : uint32_t {
    FIXUP_TYPE_BOUNDARY = 0, // invisible; ends the searches for markers
    FIXUP_TYPE_ESCAPE = 1,   // stands for characters
    FIXUP_TYPE_FEMININE = 2, // feminine word form
    FIXUP_TYPE_PLURAL = 3,   // plural ending or plural word form
    FIXUP_TYPE_MARKER = 4,   // gender, number and noun markers; print nothing
    FIXUP_TYPE_ARTICLE = 5,  // article chosen from the words ahead
    FIXUP_TYPE_PARTICLE = 6, // particle chosen from the word behind
};
constexpr uint32_t FIXUP_LANGUAGE_ANY = 18;
// Where a tag stands: directly after a word, not after one, or either.
constexpr uint32_t FIXUP_POSITION_AFTER_WORD = 0;
constexpr uint32_t FIXUP_POSITION_NOT_AFTER_WORD = 1;
constexpr uint32_t FIXUP_POSITION_EITHER = 2;
// The hash of "sep", the digit-group mark that number formatting writes.
constexpr uint32_t FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR = 0x782D2CF2;
constexpr unsigned TEXT_FIXUP_SPAN_CHUNK = 16;

struct TextFixupRow {
    uint32_t language; // 0 English ... 5 Spanish, FIXUP_LANGUAGE_ANY
    uint32_t type;     // FIXUP_TYPE_*
    uint32_t hash;     // StrHashI of the tag name; the table is sorted by it
    uint32_t position; // FIXUP_POSITION_*
};
struct TextFixupSpan {
    const char16_t* first; // first word in the source
    const char16_t* last;  // last word, inclusive
    unsigned spanType;     // SPAN_TYPE_*
    const TextFixupRow* fixupData;
};

// ---- string records (TextRecord.cpp) ------------------------------------------------
// A string record: this header, then bytes - 6 bytes of payload (plain UTF-16, or
// packed codes of bitsPerChar bits, possibly enciphered). Little-endian on disk.
struct StringHeader {
    uint16_t bytes;      // the whole record, header included (at least 6)
    uint16_t charBase;   // added to packed codes of 32 and above
    uint8_t bitsPerChar; // 1 to 16; 16 with base 0 is plain UTF-16
    uint8_t reserved;
};
static_assert(sizeof(StringHeader) == 6, "the record header is 6 bytes");
constexpr unsigned STRING_HEADER_BYTES = 6;
constexpr unsigned STRING_BITS_MAX = 16;
// Packed codes 1 to 31 stand for these characters.
constexpr unsigned STRING_COMMON_CHARS = 31;
extern const char16_t g_stringCommonChars[STRING_COMMON_CHARS + 1];

// Reads the header of a record that has at least 6 bytes.
StringHeader StringHeaderRead(const uint8_t* record);
// Walks the records of the string indices first to end - 1 laid one after another
// in a file's bytes. Every accepted record (at least 6 bytes left, a bytes field from
// 6 to what is left, 1 to 16 bits per character) goes to recordProc; returns the index
// of the first record that fails, or end when all pass. Never reads outside data.
typedef void (*TextRecordProc)(void* param, uint32_t index, const uint8_t* record);
uint32_t TextParseStringFile(const uint8_t* data, uint32_t bytes, uint32_t first, uint32_t end,
                             TextRecordProc recordProc, void* param);

// ---- the string cache (TextCache.cpp) ------------------------------------------------
struct TextDecodeRequest;

constexpr unsigned TEXT_CACHE_WAITER_CHUNK = 64;
constexpr uint32_t TEXT_CACHE_IDLE_MS = 60000;    // unused this long: evicted
constexpr unsigned TEXT_CACHE_EVICT_MAX = 128;    // evictions per update
constexpr uint32_t TEXT_CACHE_POLL_FAST_MS = 256; // 32-ms poll steps up to here
constexpr unsigned TEXT_CACHE_SLOT_LIMIT = 1 << 16;

struct TextCacheFile {
    bool m_downloadRequested = false;
    uint32_t m_waited = 0;      // ms while pending; 0 after a read
    char16_t* m_path = nullptr; // heap copy
    HFile m_file = nullptr;     // open while being read
    uint32_t m_language = 0;
    uint32_t m_first = 0; // first string index
    uint32_t m_end = 0;   // one past the last
    TLink m_pendingLink;
};

struct TextCacheString {
    uint32_t m_index = 0;
    uint32_t m_language = 0;
    TArray<TextDecodeRequest*> m_waiters{TEXT_CACHE_WAITER_CHUNK};
    uint8_t* m_record = nullptr; // heap copy of the record; null until loaded
    uint32_t m_lastUse = 0;      // cache clock at the last request or store
    unsigned m_serving = 0;      // waiters being called: not evicted meanwhile
    THashLink m_hashLink;        // its full list runs least recently used first
    TLink m_readyLink;
};

struct TextCache {
    TextCache();
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    TextDownloadProc m_downloadFunc = nullptr;
    TextCacheFile* m_fileArray[TEXT_LANGUAGES] = {};
    unsigned m_fileCount[TEXT_LANGUAGES] = {};
    uint32_t m_stringsPerFile = 0;
    uint32_t m_clock = 0; // the sum of the elapsed milliseconds given to updates
    THash<TextCacheString> m_strings;
    TList<TextCacheString> m_readyList; // loaded, with waiters to serve
    TList<TextCacheFile> m_pendingList; // files being loaded
};

struct TextContext;
void TextCacheSetFiles(TextContext* context, unsigned language, unsigned fileCount, const char16_t* const* paths);
void TextCacheRequest(TextContext* context, uint32_t language, uint32_t index, TextDecodeRequest* request);
void TextCacheUpdate(TextContext* context, uint32_t elapsedMs);
void TextCachePollFile(TextContext* context, TextCacheFile* file, uint32_t elapsedMs);
// Stores a record read from a file; returns its entry (null for an empty record
// nobody asked for).
TextCacheString* TextCacheStoreRecord(TextContext* context, uint32_t language, uint32_t index, const uint8_t* record);
// The entry of (language, index), or null.
TextCacheString* TextCacheFind(const TextCache* cache, uint32_t language, uint32_t index);

// ---- decode requests (TextDecode.cpp) ------------------------------------------------
constexpr unsigned TEXT_WORK_CHUNK = 256;
constexpr unsigned TEXT_ID_CHUNK = 64;

struct TextDecodeRequest {
    TextResultProc m_resultFunc = nullptr; // null after a cancel
    uintptr_t m_param = 0;
    unsigned m_bufferIndex = 0; // which buffer holds the current coded string
    TArray<char16_t> m_buffer[2] = {TArray<char16_t>(TEXT_BUFFER_CHUNK), TArray<char16_t>(TEXT_BUFFER_CHUNK)};
    uint32_t m_language = 0;
    unsigned m_pendingCount = 0; // strings awaited, plus one while a step runs
    unsigned m_playerSex = 0;
    bool m_invalid = false; // a decoded record held structure characters
    bool m_calling = false; // the result procedure is running
    THashLink m_hashLink;
    TLink m_listLink;
};

// Called by the cache for each awaited string; record is read only during the call.
void TextDecodeOnString(TextContext* context, TextDecodeRequest* request, uint32_t index, const uint8_t* record);
// The UTF-16 text of a record (deciphered first when key is not 0), in the context's
// text buffer until its next decode. Always terminated.
const char16_t* TextDecodeRecord(TextContext* context, const uint8_t* record, uint64_t key);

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

    // The string cache.
    TextCache m_cache;
    // A record's payload while it is decoded.
    TArray<uint8_t> m_workBuffer{TEXT_WORK_CHUNK};
    // String ids collected by a decode step; empty between uses.
    TArray<uint32_t> decodeIdArray{TEXT_ID_CHUNK};
    // The text of the last decoded record.
    TArray<char16_t> m_textBuffer{TEXT_BUFFER_CHUNK};
    // Decoder: active and free requests, and the requests by (procedure XOR parameter).
    TList<TextDecodeRequest> m_activeList;
    TList<TextDecodeRequest> m_requestFreeList;
    THash<TextDecodeRequest> m_requestHash;

    // Grammar fix-ups: the spans of the text being finished, emptied after each use.
    TArray<TextFixupSpan> m_spanArray{TEXT_FIXUP_SPAN_CHUNK};

    unsigned m_playerSex = 0;
    unsigned m_language = 0;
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
// Logs words (or characters) as "%04x " groups, eight to a line.
void TextLogWords(const char16_t* data, const char16_t* term);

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

// ---- grammar fix-ups -----------------------------------------------------------------------
// source is a flattened coded string (literal runs only, ending with TERM_FINAL).
// Writes the final text and a terminator to destination, which is emptied first;
// playerSex 1 selects the feminine forms unless the text overrides it.
void TextFixupApply(TArray<char16_t>* destination, const char16_t* source, unsigned language, unsigned playerSex);
// Fills the context's (empty) span array and resolves each fix-up span's row.
void TextFixupBuildSpans(const char16_t* source, unsigned language);
// The row for a tag hash in a language at a position, or null.
const TextFixupRow* TextFixupLookup(uint32_t hash, unsigned language, unsigned position);
// The whole table, sorted by hash (for checks).
const TextFixupRow* TextFixupTable(unsigned* rows);
