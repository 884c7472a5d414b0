// TextRecord: string records and how a record becomes UTF-16 text.
//
// A string file is the records of consecutive string indices laid one after another.
// String files are bytes from outside: the file walk checks every record's length
// and code width against what is left of the file before anything is stored, and
// the decoder reads only the payload its checked header describes, so no record can
// take a read outside its file or its heap copy. A decoded text is always terminated,
// whatever the payload holds; packed codes past the end of the payload read as zero.
#include "Engine/Text/TextLocal.h"

#include "Base/Crypt/CptApi.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

// Packed codes 1 to 31; index 0 is the terminator.
const char16_t g_stringCommonChars[STRING_COMMON_CHARS + 1] = {
    0,    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u's', u't',  u'r', u'n', u'u', u'm', u'(', u')',
    u'[', u']', u'<', u'>', u'%', u'#', u'/', u':', u'-', u'\'', u'"', u' ', u',', u'.', u'!', u'\n',
};

StringHeader StringHeaderRead(const uint8_t* record) {
    StringHeader header;
    header.bytes = (uint16_t)(record[0] | (record[1] << 8));
    header.charBase = (uint16_t)(record[2] | (record[3] << 8));
    header.bitsPerChar = record[4];
    header.reserved = record[5];
    return header;
}

uint32_t TextParseStringFile(const uint8_t* data, uint32_t bytes, uint32_t first, uint32_t end,
                             TextRecordProc recordProc, void* param) {
    uint32_t offset = 0;
    for (uint32_t index = first; index < end; ++index) {
        uint32_t left = bytes - offset;
        if (!data || left < STRING_HEADER_BYTES)
            return index;
        StringHeader header = StringHeaderRead(data + offset);
        if (header.bytes < STRING_HEADER_BYTES || header.bytes > left || !header.bitsPerChar ||
            header.bitsPerChar > STRING_BITS_MAX)
            return index;
        recordProc(param, index, data + offset);
        offset += header.bytes;
    }
    return end;
}

namespace {

// A single terminator: the text of an empty or unreadable record.
const char16_t* EmptyText(TArray<char16_t>* text) {
    ArraySetCount(text, 1);
    text->Data()[0] = 0;
    return text->Data();
}

// Codes of `bits` bits, least significant bit first; stops after the first code 0,
// so the text always ends with a terminator.
void UnpackCodes(const uint8_t* payload, unsigned payloadBytes, unsigned bits, char16_t base, TArray<char16_t>* text) {
    // Every code of the payload plus one that reaches past it (read as zeros).
    unsigned count = (unsigned)(((uint64_t)payloadBytes * 8) / bits + 1);
    ArraySetCount(text, count);
    char16_t* out = text->Data();
    const uint8_t* p = payload;
    const uint8_t* end = payload + payloadBytes;
    const uint32_t mask = (1u << bits) - 1;
    uint64_t acc = 0;
    unsigned accBits = 0;
    for (unsigned i = 0; i < count; ++i) {
        while (accBits < bits) {
            acc |= (uint64_t)(p < end ? *p++ : 0) << accBits;
            accBits += 8;
        }
        uint32_t code = (uint32_t)acc & mask;
        acc >>= bits;
        accBits -= bits;
        char16_t ch =
            code < 32 ? (code <= STRING_COMMON_CHARS ? g_stringCommonChars[code] : 0) : (char16_t)(base + code - 32);
        out[i] = ch;
        if (!code) {
            text->m_count = i + 1;
            return;
        }
    }
    // The last code reached past the payload but was not 0: the text still ends here.
    ArrayAdd(text, (char16_t)0);
}

} // namespace

const char16_t* TextDecodeRecord(TextContext* context, const uint8_t* record, uint64_t key) {
    TArray<char16_t>* text = &context->m_textBuffer;
    ASSERTMSG(record, "data");
    if (!record)
        return EmptyText(text);
    StringHeader header = StringHeaderRead(record);
    ASSERTMSG(header.bytes >= sizeof(StringHeader), "data->bytes >= sizeof(StringHeader)");
    if (header.bytes < sizeof(StringHeader))
        return EmptyText(text);
    unsigned payloadBytes = header.bytes - STRING_HEADER_BYTES;
    const uint8_t* payload = record + STRING_HEADER_BYTES;

    TArray<uint8_t>* work = &context->m_workBuffer;
    if (key) {
        uint8_t keyBytes[8];
        for (unsigned i = 0; i < 8; ++i)
            keyBytes[i] = (uint8_t)(key >> (8 * i));
        TArray<uint8_t> material;
        CryptKeyDerive(CRYPT_ALGORITHM_RC4, 0, sizeof(keyBytes), keyBytes, &material);
        // The cipher of CryptKeyCreate on a state of our own: no handle, no table
        // lock and no allocation for each enciphered string.
        CryptRc4State cipher;
        CryptRc4Init(&cipher, material.Count(), material.Data());
        ArraySetCount(work, payloadBytes);
        CryptRc4Process(&cipher, payloadBytes, work->Data(), payload);
    } else {
        ArrayAssign(work, payload, payloadBytes);
    }

    if (!header.charBase && header.bitsPerChar == 16 && !(payloadBytes & 1)) {
        unsigned chars = payloadBytes / 2;
        ArraySetCount(text, chars + 1);
        const uint8_t* in = work->Data();
        for (unsigned i = 0; i < chars; ++i)
            text->Data()[i] = (char16_t)(in[2 * i] | (in[2 * i + 1] << 8));
        text->Data()[chars] = 0;
        return text->Data();
    }
    // Records reach here checked; a width the walk would have refused decodes empty.
    if (!header.bitsPerChar || header.bitsPerChar > STRING_BITS_MAX)
        return EmptyText(text);
    UnpackCodes(work->Data(), payloadBytes, header.bitsPerChar, header.charBase, text);
    return text->Data();
}
