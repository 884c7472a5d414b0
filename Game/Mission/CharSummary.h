// CharSummary: the character summary codec: the short record of a character that the
// authentication server keeps and returns with the character list, packed into a blob
// of at most 64 bytes (version 6: 37 bytes and 5 per item) and unpacked into 28 words.
//
// What it guarantees: unpacking reads nothing past the blob's byte count, whatever the
// blob claims (its version, its item count); a blob of versions 3 to 5 is upgraded step
// by step to version 6 in a scratch array before any field is read, and the blob itself
// is never written; a blob that fails leaves the record all zero. Packing writes every
// field at its width with the reserved bits and bytes 0, so a record whose fields lie
// within their widths unpacks from its blob unchanged.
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

constexpr unsigned CHAR_SUMMARY_VERSION = 6;
constexpr unsigned CHAR_SUMMARY_HEAD_BYTES = 37; // the blob before its items

// 1 with the record filled (zeroed first) when the blob is valid, else 0 and a zeroed
// record; *upgraded (may be null) is 1 when any upgrade step ran.
int CharSummaryUnpack(uint32_t bytes, const void* blob, uint32_t record[CHAR_SUMMARY_WORDS], uint32_t* upgraded);
// Appends the record's version-6 blob (37 + 5n bytes) to the array.
void CharSummaryPack(const uint32_t record[CHAR_SUMMARY_WORDS], TArray<uint8_t>* blob);

// The upgrade steps 3 to 4, 4 to 5 and 5 to 6, in the form of DataVersionUpgrade's
// table: each appends the next version's blob to output (given empty) and sets the
// uint32_t that context points at (may be null) to 1; false for a blob it cannot read.
bool CharSummaryUpgrade3To4(unsigned bytes, const void* data, void* context, TArray<uint8_t>* output);
bool CharSummaryUpgrade4To5(unsigned bytes, const void* data, void* context, TArray<uint8_t>* output);
bool CharSummaryUpgrade5To6(unsigned bytes, const void* data, void* context, TArray<uint8_t>* output);
