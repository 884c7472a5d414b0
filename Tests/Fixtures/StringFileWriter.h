// StringFileWriter: string records and whole test language sets of string files,
// written from texts we make up, for the text engine's tests, fuzz seeds and
// benchmark.
//
// Records are laid out byte by byte by this writer (header little-endian, packed
// codes least significant bit first), so the engine's reader is checked against an
// independent writer; only the cipher and its key derivation are the program's own,
// which have tests of their own. A language set places plain, packed and enciphered
// records, damaged texts, a file that ends inside its last record, a short file and
// a file left out of the archive at fixed string indices (below).
#pragma once

#include "Tests/Fixtures/ArchiveBuilder.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

using StringBytes = std::vector<uint8_t>;

// A record with the given header fields and payload (the bytes field is written as
// given, so it may disagree with the payload).
StringBytes StringRecordRaw(uint16_t bytesField, uint16_t charBase, uint8_t bits, const StringBytes& payload);
// The 6-byte record of an empty string.
StringBytes StringRecordEmpty();
// Plain UTF-16 (base 0, 16 bits).
StringBytes StringRecordPlain(const std::u16string& text);
// Packed codes of `bits` bits (codes as given, no terminator added).
StringBytes StringRecordCodes(unsigned bits, uint16_t charBase, const std::vector<uint32_t>& codes);
// Packed text: each character as its common-table code or as base + code - 32; a
// character that fits neither is a test failure (and is written as code 0).
StringBytes StringRecordPacked(const std::u16string& text, unsigned bits, uint16_t charBase);
// The record with its payload enciphered under the 64-bit key of a coded string.
StringBytes StringRecordEncipher(const StringBytes& record, uint64_t key);

// One language's string files: file k holds the indices k * stringsPerFile to
// (k + 1) * stringsPerFile - 1; indices without a record get the empty record.
struct StringFileSet {
    uint32_t stringsPerFile = 8;
    std::vector<uint32_t> fileIds;           // archive file id of each file
    std::map<uint32_t, StringBytes> records; // by string index
    std::map<unsigned, size_t> cut;          // file k ends after this many bytes
    std::set<unsigned> absent;               // files left out of the archive

    // The bytes of file k (cut when asked).
    StringBytes File(unsigned k) const;
    // The file's bytes with no cut: every record whole.
    StringBytes WholeFile(unsigned k) const;
    // Adds every file not absent to the archive as stream 0 of its id.
    void AddTo(CArchiveBuilder* builder) const;
    // The pseudo-paths of the files, for TextSetLanguageFiles.
    std::vector<std::u16string> Paths() const;
};

// ---- the made-up test language set -------------------------------------------------
// Eight strings a file, five files, file ids STRING_TEST_FILE_ID_BASE + 16 * language
// + k. Texts carry " #<language>" after language 0's so languages tell apart.
constexpr uint32_t STRING_TEST_FILE_ID_BASE = 1000;
constexpr uint32_t STRING_TEST_PER_FILE = 8;
constexpr unsigned STRING_TEST_FILES = 5;
constexpr uint64_t STRING_TEST_KEY = 0x1122334455667788ull;
constexpr uint64_t STRING_TEST_KEY_PACKED = 0x0000000100000002ull;
enum : uint32_t {
    // File 0: the good strings.
    STR_PLAIN = 0,    // plain "Sword"
    STR_PACKED = 1,   // 7-bit packed "Hello world!" (base 'A')
    STR_FOUND = 2,    // plain "Found %str1%."
    STR_SECRET = 3,   // plain "Secret door", enciphered with STRING_TEST_KEY
    STR_CYRILLIC = 4, // 6 bits, base 0x0400, codes 33, 8, 0: U+0401 "s"
    STR_EMPTY = 5,    // the 6-byte record
    STR_COINS = 6,    // plain "%num1% coins"
    STR_HIDDEN = 7,   // 7-bit packed "Hidden cache", enciphered with STRING_TEST_KEY_PACKED
    // File 1: more strings, some of them damaged texts.
    STR_SHIELD = 8,       // plain "Shield"
    STR_CONTROL_ONE = 9,  // plain "a", U+0001, "b"
    STR_PACKED_FIVE = 10, // 6-bit packed with base 0: code 37 is U+0005, between "x" and "y"
    STR_ESCAPE = 11,      // plain "Bad", U+001B
    STR_ODD_PLAIN = 12,   // base 0, 16 bits, 3 payload bytes: decodes as packed "a6"
    STR_GIVES = 13,       // plain "%str1% gives %str2%"
    STR_FILE1_LAST = 15,
    // File 2: ends inside its last record.
    STR_BAD_FIRST = 16,  // plain "Lantern"
    STR_BAD_SECOND = 18, // plain "Rope"
    STR_BAD_RECORD = 23, // the record the file ends inside
    // File 3: a short file holding only its first three records.
    STR_SHORT_FIRST = 24,
    // File 4: left out of the archive.
    STR_ABSENT = 32,  // plain "Faraway"
    STR_DISTANT = 33, // plain "Distant"
    STR_WARRIOR = 34, // plain "The warrior[f:\"warrioress\"] waits"
};

// The made-up language set of a language (texts differ per language).
StringFileSet StringTestLanguageSet(unsigned language);
// The text a good string of the set decodes to (before grammar fix-ups).
std::u16string StringTestText(unsigned language, uint32_t index);
