// CharSummary: the character summary codec: a character's short record as the
// authentication server keeps it, packed into a blob of at most 64 bytes and unpacked
// into 28 words.
//
// Until the codec itself is written, the functions here answer from a table of canned
// summaries keyed by the blob's bytes: unpacking a blob of the table gives its record,
// any other blob fails; packing a record of the table gives its blob, any other record
// gives nothing. Tests fill the table (and may let every blob pass, with words read from
// the blob's bytes, so parsers above the codec meet any value a valid blob could hold).
#pragma once

#include <cstdint>

template <class T>
class TArray;

constexpr unsigned CHAR_SUMMARY_WORDS = 28;
constexpr unsigned CHAR_SUMMARY_MAX_ITEMS = 5;
constexpr unsigned CHAR_SUMMARY_MAX_BYTES = 64;

// Words of the unpacked record.
enum : unsigned {
    CHAR_SUMMARY_WORD_APPEARANCE = 0,
    CHAR_SUMMARY_WORD_CHAPTER = 1,
    CHAR_SUMMARY_WORD_LOCATION = 2, // four words
    CHAR_SUMMARY_WORD_ITEM_COUNT = 6,
    CHAR_SUMMARY_WORD_ITEM_IDS = 7,
    CHAR_SUMMARY_WORD_ITEM_COLORS = 12,
    CHAR_SUMMARY_WORD_ITEM_EXTRAS = 17,
    CHAR_SUMMARY_WORD_LEVEL = 22,
    CHAR_SUMMARY_WORD_MAP = 23,
    CHAR_SUMMARY_WORD_LOCATION_CODE = 24,
    CHAR_SUMMARY_WORD_PVP = 25,
    CHAR_SUMMARY_WORD_SECONDARY = 26,
    CHAR_SUMMARY_WORD_DISPLAY = 27,
};

// 1 with the record filled (zeroed first) when the blob is valid, else 0; *upgraded
// (may be null) tells whether an older version was upgraded.
int CharSummaryUnpack(uint32_t bytes, const void* blob, uint32_t record[CHAR_SUMMARY_WORDS], uint32_t* upgraded);
// Appends the record's blob to the array.
void CharSummaryPack(const uint32_t record[CHAR_SUMMARY_WORDS], TArray<uint8_t>* blob);

// ---- the canned table (tests) ---------------------------------------------------------------
void CharSummaryCannedAdd(const uint8_t* blob, uint32_t bytes, const uint32_t record[CHAR_SUMMARY_WORDS]);
// Empties the table and ends the pass-all mode.
void CharSummaryCannedClear();
// Pass-all: every blob of 2 bytes or more that is not in the table unpacks to words
// read from its bytes in turn (the item count below 6).
void CharSummaryCannedPassAll(bool on);
