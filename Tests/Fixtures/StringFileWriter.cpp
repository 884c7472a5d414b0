// StringFileWriter: string records and test language sets (see StringFileWriter.h).
#include "Tests/Fixtures/StringFileWriter.h"

#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/File.h"

#include <gtest/gtest.h>

namespace {

// Packed codes 1 to 31, as the record format fixes them.
const char16_t s_common[32] = u"0123456strnum()[]<>%#/:-'\" ,.!\n";

void Put16(StringBytes* out, uint16_t value) {
    out->push_back((uint8_t)value);
    out->push_back((uint8_t)(value >> 8));
}

} // namespace

// The header is always six bytes, the last one zero. StringRecordEncipher and the cut of file 2 in
// the test set count on the payload starting at offset 6.
StringBytes StringRecordRaw(uint16_t bytesField, uint16_t charBase, uint8_t bits, const StringBytes& payload) {
    StringBytes record;
    Put16(&record, bytesField);
    Put16(&record, charBase);
    record.push_back(bits);
    record.push_back(0);
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

StringBytes StringRecordEmpty() {
    return StringRecordRaw(6, 0, 16, {});
}

StringBytes StringRecordPlain(const std::u16string& text) {
    StringBytes payload;
    for (char16_t ch : text)
        Put16(&payload, ch);
    // The bytes field counts header and payload: "Sword" gives 6 + 10 = 16. It has 16 bits, so
    // texts above 32764 units would wrap it.
    return StringRecordRaw((uint16_t)(6 + payload.size()), 0, 16, payload);
}

StringBytes StringRecordCodes(unsigned bits, uint16_t charBase, const std::vector<uint32_t>& codes) {
    StringBytes payload;
    uint64_t acc = 0;
    unsigned accBits = 0;
    for (uint32_t code : codes) {
        // New codes go above the bits still waiting, and full bytes leave from the bottom. With 6
        // bits, codes 33, 8, 0 gather as 33 + (8 << 6) = 0x221 and come out as 0x21, 0x02, 0x00.
        acc |= (uint64_t)(code & ((1u << bits) - 1)) << accBits;
        accBits += bits;
        while (accBits >= 8) {
            payload.push_back((uint8_t)acc);
            acc >>= 8;
            accBits -= 8;
        }
    }
    // The last partial byte is filled up with zero bits.
    if (accBits)
        payload.push_back((uint8_t)acc);
    return StringRecordRaw((uint16_t)(6 + payload.size()), charBase, (uint8_t)bits, payload);
}

StringBytes StringRecordPacked(const std::u16string& text, unsigned bits, uint16_t charBase) {
    std::vector<uint32_t> codes;
    for (char16_t ch : text) {
        uint32_t code = 0;
        // The common table is tried first, so a character found there gets its short code even
        // when it also lies in the base range. Code c sits at s_common[c - 1], because 0 is kept
        // for "not found".
        for (uint32_t c = 1; c < 32 && !code; ++c)
            if (s_common[c - 1] == ch)
                code = c;
        if (!code) {
            // With base 'A', 'H' becomes 72 - 65 + 32 = 39. Seven bits reach code 127, so the last
            // character that fits is base + 95. A character below the base wraps in the
            // subtraction, hence the separate test against charBase.
            code = (uint32_t)(uint16_t)(ch - charBase) + 32;
            if (code >= (1u << bits) || ch < charBase) {
                ADD_FAILURE() << "character " << (unsigned)ch << " does not fit " << bits << " bits over base "
                              << charBase;
                code = 0;
            }
        }
        codes.push_back(code);
    }
    return StringRecordCodes(bits, charBase, codes);
}

// The key goes into the derivation low byte first. RC4 only XORs a key stream, so the record keeps
// its size and a second pass with the same key restores it. The header stays in clear.
StringBytes StringRecordEncipher(const StringBytes& record, uint64_t key) {
    uint8_t keyBytes[8];
    for (unsigned i = 0; i < 8; ++i)
        keyBytes[i] = (uint8_t)(key >> (8 * i));
    TArray<uint8_t> material;
    CryptKeyDerive(CRYPT_ALGORITHM_RC4, 0, sizeof(keyBytes), keyBytes, &material);
    CryptRc4State state;
    CryptRc4Init(&state, material.Count(), material.Data());
    StringBytes out = record;
    // A record with no payload is returned unchanged; for one shorter than the header the
    // subtraction would wrap.
    if (out.size() > 6)
        CryptRc4Process(&state, out.size() - 6, out.data() + 6, out.data() + 6);
    return out;
}

// Records carry no index of their own, so each missing one is filled with an empty record to keep
// the later ones in place.
StringBytes StringFileSet::WholeFile(unsigned k) const {
    StringBytes bytes;
    for (uint32_t index = k * stringsPerFile; index < (k + 1) * stringsPerFile; ++index) {
        auto found = records.find(index);
        StringBytes record = found == records.end() ? StringRecordEmpty() : found->second;
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

StringBytes StringFileSet::File(unsigned k) const {
    StringBytes bytes = WholeFile(k);
    auto found = cut.find(k);
    // A cut only ever shortens: past the end, resize would append zero bytes instead.
    if (found != cut.end() && found->second < bytes.size())
        bytes.resize(found->second);
    return bytes;
}

void StringFileSet::AddTo(CArchiveBuilder* builder) const {
    for (unsigned k = 0; k < fileIds.size(); ++k)
        if (!absent.count(k))
            builder->AddFile(fileIds[k], 0, File(k));
}

// Absent files keep their path here, so a reader can be given a path whose file is not in the
// archive.
std::vector<std::u16string> StringFileSet::Paths() const {
    std::vector<std::u16string> paths;
    for (uint32_t id : fileIds) {
        char16_t path[4];
        FileIdToPath(path, id);
        paths.push_back(path);
    }
    return paths;
}

// ---- the made-up test language set ---------------------------------------------------

namespace {

struct GoodText {
    uint32_t index;
    const char16_t* text;
};
const GoodText s_texts[] = {
    {STR_PLAIN, u"Sword"},
    {STR_PACKED, u"Hello world!"},
    {STR_FOUND, u"Found %str1%."},
    {STR_SECRET, u"Secret door"},
    {STR_COINS, u"%num1% coins"},
    {STR_HIDDEN, u"Hidden cache"},
    {STR_SHIELD, u"Shield"},
    {STR_GIVES, u"%str1% gives %str2%"},
    {14, u"Helmet"},
    {STR_FILE1_LAST, u"Boots"},
    {STR_BAD_FIRST, u"Lantern"},
    {17, u"Torch"},
    {STR_BAD_SECOND, u"Rope"},
    {19, u"Map"},
    {20, u"Key"},
    {21, u"Bread"},
    {22, u"Water"},
    {STR_BAD_RECORD, u"Compass"},
    {STR_SHORT_FIRST, u"North"},
    {25, u"South"},
    {26, u"East"},
    {27, u"West"},
    {STR_ABSENT, u"Faraway"},
    {STR_DISTANT, u"Distant"},
    {STR_WARRIOR, u"The warrior[f:\"warrioress\"] waits"},
};

} // namespace

std::u16string StringTestText(unsigned language, uint32_t index) {
    // This string has no entry in s_texts and reads the same in every language.
    if (index == STR_CYRILLIC)
        return u"\u0401s";
    for (const GoodText& t : s_texts) {
        if (t.index != index)
            continue;
        std::u16string text = t.text;
        if (language)
            text += u" #" + std::u16string(1, (char16_t)(u'0' + language % 10));
        return text;
    }
    // Indices without a good text, such as the empty and the damaged strings, end here.
    return u"";
}

StringFileSet StringTestLanguageSet(unsigned language) {
    StringFileSet set;
    set.stringsPerFile = STRING_TEST_PER_FILE;
    for (unsigned k = 0; k < STRING_TEST_FILES; ++k)
        set.fileIds.push_back(STRING_TEST_FILE_ID_BASE + 16 * language + k);
    // Every good text is stored plain first, and the lines below replace some of these records.
    // STR_SECRET needs that order, since it enciphers the record already stored.
    for (const GoodText& t : s_texts)
        set.records[t.index] = StringRecordPlain(StringTestText(language, t.index));
    set.records[STR_PACKED] = StringRecordPacked(StringTestText(language, STR_PACKED), 7, u'A');
    set.records[STR_SECRET] = StringRecordEncipher(set.records[STR_SECRET], STRING_TEST_KEY);
    set.records[STR_CYRILLIC] = StringRecordCodes(6, 0x0400, {33, 8, 0});
    set.records[STR_EMPTY] = StringRecordEmpty();
    set.records[STR_HIDDEN] =
        StringRecordEncipher(StringRecordPacked(StringTestText(language, STR_HIDDEN), 7, u'A'), STRING_TEST_KEY_PACKED);
    set.records[STR_CONTROL_ONE] = StringRecordPlain(u"a\u0001b");
    // Code 37 stands for 0 + 37 - 32, the control character U+0005; codes 9 and 11 come from the
    // common table.
    set.records[STR_PACKED_FIVE] = StringRecordCodes(6, 0, {9, 37, 11});
    set.records[STR_ESCAPE] = StringRecordPlain(u"Bad\u001b");
    // The bytes field is right (6 + 3), but three bytes are no whole number of UTF-16 units. Read
    // as 16-bit codes, 0x0081 is 129 - 32 = 97, "a", and the lone 7 is the table's "6".
    set.records[STR_ODD_PLAIN] = StringRecordRaw(9, 0, 16, {0x81, 0x00, 0x07});
    // File 2 ends three bytes into the payload of its last record.
    set.cut[2] = set.WholeFile(2).size() - set.records[STR_BAD_RECORD].size() + 6 + 3;
    // File 3 holds its first three records only.
    size_t shortBytes = 0;
    for (uint32_t index = STR_SHORT_FIRST; index < STR_SHORT_FIRST + 3; ++index)
        shortBytes += set.records[index].size();
    // The cut falls exactly between two records: in language 0, "North", "South" and "East" take
    // 16 + 16 + 14 = 46 bytes.
    set.cut[3] = shortBytes;
    set.absent.insert(4);
    return set;
}
