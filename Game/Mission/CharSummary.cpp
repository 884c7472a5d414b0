// CharSummary: the summary codec (see CharSummary.h).
//
// Version 6, little-endian and packed: u16 version, u16 value 23, u32 value 24, u32
// value 0, u32 values 2 to 5, u32 bit word (bits 0-3 value 1, 4-8 value 22, 9 flag 25,
// 10-13 value 26, 14 flag 27), u8 item count, 4 reserved bytes, then the items of
// 5 bytes {u16, u16, u8}. Versions 4 and 5 have 4-byte items {u16, u16} and version 4
// no bit 14; version 3 has no bit word, a dropped u32 at offset 12 with values 2 to 5
// after it, and its items from offset 33.
//
// Every step checks its blob's byte count against the item count it claims before it
// reads an item: the server keeps blobs written by older clients, and a short one must
// fail, never be read past its end.
#include "Game/Mission/CharSummary.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/DataVersion.h"

namespace {

// Offsets of the blob's head (versions 4 to 6; version 3 differs as noted).
enum : unsigned {
    CS_VERSION = 0,
    CS_VALUE_23 = 2,
    CS_VALUE_24 = 4,
    CS_VALUE_0 = 8,
    CS_VALUES_2 = 12, // four u32
    CS_BITS = 28,
    CS_COUNT = 32,
    CS_RESERVED = 33, // four bytes
    CS_ITEMS = 37,
    CS_V3_VALUES_2 = 16, // the u32 at 12 is not carried forward
    CS_V3_ITEMS = 33,
};
static_assert(CS_ITEMS == CHAR_SUMMARY_HEAD_BYTES);

constexpr unsigned CS_ITEM_BYTES_OLD = 4; // versions 3 to 5: {u16, u16}
constexpr unsigned CS_ITEM_BYTES = 5;     // version 6: {u16, u16, u8}
static_assert(CS_ITEMS + CS_ITEM_BYTES * CHAR_SUMMARY_MAX_ITEMS <= CHAR_SUMMARY_MAX_BYTES, "a full blob fits the request");

// The bit word's fields: {word of the record, first bit, width}.
struct CsBitField {
    unsigned word, shift, width;
};
constexpr CsBitField kCsBits[] = {
    {CHAR_SUMMARY_WORD_CHAPTER, 0, 4},    {CHAR_SUMMARY_WORD_LEVEL, 4, 5},    {CHAR_SUMMARY_WORD_PVP, 9, 1},
    {CHAR_SUMMARY_WORD_SECONDARY, 10, 4}, {CHAR_SUMMARY_WORD_DISPLAY, 14, 1},
};
constexpr uint32_t CS_BIT_DISPLAY = 1u << 14;

constexpr uint32_t Mask(unsigned width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

void SetFlag(void* context) {
    if (context)
        *(uint32_t*)context = 1;
}

// The head of a version-4 or version-5 blob, checked against its byte count: false
// unless it is of that version, claims at most 5 items and holds them all.
bool OldHeadValid(unsigned bytes, const uint8_t* b, unsigned version) {
    if (!b || bytes < CS_ITEMS || LoadLe16(b + CS_VERSION) != version)
        return false;
    const unsigned count = b[CS_COUNT];
    return count <= CHAR_SUMMARY_MAX_ITEMS && bytes >= CS_ITEMS + CS_ITEM_BYTES_OLD * count;
}

uint8_t* Grow(TArray<uint8_t>* output, unsigned bytes) {
    const unsigned at = output->Count();
    ArraySetCount(output, at + bytes);
    uint8_t* out = output->Data() + at;
    MemZero(out, bytes);
    return out;
}

// DataVersionUpgrade's table: versions 0 to 2 cannot be upgraded.
const DataVersionUpgradeProc kCsUpgrades[CHAR_SUMMARY_VERSION] = {
    nullptr, nullptr, nullptr, CharSummaryUpgrade3To4, CharSummaryUpgrade4To5, CharSummaryUpgrade5To6,
};

int Fail(uint32_t record[CHAR_SUMMARY_WORDS], const char* why, unsigned a, unsigned b) {
    MemZero(record, sizeof(uint32_t) * CHAR_SUMMARY_WORDS);
    LogMsgAnsi(LOG_ERROR, "CharSummary: %s (%u, %u)", why, a, b);
    return 0;
}

} // namespace

bool CharSummaryUpgrade3To4(unsigned bytes, const void* data, void* context, TArray<uint8_t>* output) {
    SetFlag(context);
    const uint8_t* b = (const uint8_t*)data;
    if (!b || !output || bytes < CS_ITEMS || LoadLe16(b + CS_VERSION) != 3)
        return false;
    const unsigned count = b[CS_COUNT];
    if (count > CHAR_SUMMARY_MAX_ITEMS || bytes < CS_V3_ITEMS + CS_ITEM_BYTES_OLD * count)
        return false;
    uint8_t* out = Grow(output, CS_ITEMS + CS_ITEM_BYTES_OLD * count);
    StoreLe16(out + CS_VERSION, 4);
    StoreLe16(out + CS_VALUE_23, LoadLe16(b + CS_VALUE_23));
    StoreLe32(out + CS_VALUE_24, LoadLe32(b + CS_VALUE_24));
    const uint32_t value0 = LoadLe32(b + CS_VALUE_0);
    StoreLe32(out + CS_VALUE_0, value0);
    for (unsigned k = 0; k < 4; ++k)
        StoreLe32(out + CS_VALUES_2 + 4 * k, LoadLe32(b + CS_V3_VALUES_2 + 4 * k));
    // Version 3 kept no chapter: it follows from the kind in bits 20-23 of value 0.
    const uint32_t kind = value0 >> 20 & 0xF;
    StoreLe32(out + CS_BITS, kind == 7 || kind == 8 ? 2 : 1);
    out[CS_COUNT] = (uint8_t)count;
    for (unsigned i = 0; i < count; ++i)
        MemCopy(out + CS_ITEMS + CS_ITEM_BYTES_OLD * i, b + CS_V3_ITEMS + CS_ITEM_BYTES_OLD * i, CS_ITEM_BYTES_OLD);
    return true;
}

bool CharSummaryUpgrade4To5(unsigned bytes, const void* data, void* context, TArray<uint8_t>* output) {
    SetFlag(context);
    const uint8_t* b = (const uint8_t*)data;
    if (!output || !OldHeadValid(bytes, b, 4))
        return false;
    const unsigned size = CS_ITEMS + CS_ITEM_BYTES_OLD * b[CS_COUNT];
    uint8_t* out = Grow(output, size);
    MemCopy(out, b, size);
    StoreLe16(out + CS_VERSION, 5);
    StoreLe32(out + CS_BITS, LoadLe32(b + CS_BITS) | CS_BIT_DISPLAY);
    return true;
}

bool CharSummaryUpgrade5To6(unsigned bytes, const void* data, void* context, TArray<uint8_t>* output) {
    SetFlag(context);
    const uint8_t* b = (const uint8_t*)data;
    if (!output || !OldHeadValid(bytes, b, 5))
        return false;
    const unsigned count = b[CS_COUNT];
    uint8_t* out = Grow(output, CS_ITEMS + CS_ITEM_BYTES * count);
    MemCopy(out, b, CS_ITEMS);
    StoreLe16(out + CS_VERSION, 6);
    for (unsigned i = 0; i < count; ++i) // the third byte stays 0
        MemCopy(out + CS_ITEMS + CS_ITEM_BYTES * i, b + CS_ITEMS + CS_ITEM_BYTES_OLD * i, CS_ITEM_BYTES_OLD);
    return true;
}

int CharSummaryUnpack(uint32_t bytes, const void* blob, uint32_t record[CHAR_SUMMARY_WORDS], uint32_t* upgraded) {
    if (upgraded)
        *upgraded = 0;
    ASSERTMSG(record, "record");
    if (!record)
        return 0;
    MemZero(record, sizeof(uint32_t) * CHAR_SUMMARY_WORDS);
    if (bytes < 2 || !blob)
        return Fail(record, "blob too short", bytes, 0);
    const uint8_t* b = (const uint8_t*)blob;
    const unsigned version = LoadLe16(b + CS_VERSION);
    if (version > CHAR_SUMMARY_VERSION)
        return Fail(record, "unknown version", version, bytes);
    TArray<uint8_t> scratch;
    if (version < CHAR_SUMMARY_VERSION) {
        uint32_t ran = 0;
        const unsigned reached =
            DataVersionUpgrade(bytes, blob, version, CHAR_SUMMARY_VERSION, kCsUpgrades, &ran, &scratch);
        if (upgraded)
            *upgraded = ran;
        if (reached != CHAR_SUMMARY_VERSION)
            return Fail(record, "cannot upgrade version", version, reached);
        b = scratch.Data();
        bytes = scratch.Count();
    }
    // The head is read whole below: a shorter blob fails before any field is read.
    if (bytes < CS_ITEMS)
        return Fail(record, "blob shorter than its head", bytes, CS_ITEMS);
    const unsigned count = b[CS_COUNT];
    if (count > CHAR_SUMMARY_MAX_ITEMS || bytes < CS_ITEMS + CS_ITEM_BYTES * count)
        return Fail(record, "items do not fit", count, bytes);
    record[CHAR_SUMMARY_WORD_APPEARANCE] = LoadLe32(b + CS_VALUE_0);
    for (unsigned k = 0; k < 4; ++k)
        record[CHAR_SUMMARY_WORD_LOCATION + k] = LoadLe32(b + CS_VALUES_2 + 4 * k);
    record[CHAR_SUMMARY_WORD_ITEM_COUNT] = count;
    const uint32_t bits = LoadLe32(b + CS_BITS);
    for (const CsBitField& f : kCsBits)
        record[f.word] = bits >> f.shift & Mask(f.width);
    record[CHAR_SUMMARY_WORD_MAP] = LoadLe16(b + CS_VALUE_23);
    record[CHAR_SUMMARY_WORD_LOCATION_CODE] = LoadLe32(b + CS_VALUE_24);
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* item = b + CS_ITEMS + CS_ITEM_BYTES * i;
        record[CHAR_SUMMARY_WORD_ITEM_IDS + i] = LoadLe16(item);
        record[CHAR_SUMMARY_WORD_ITEM_COLORS + i] = LoadLe16(item + 2);
        record[CHAR_SUMMARY_WORD_ITEM_EXTRAS + i] = item[4];
    }
    return 1;
}

void CharSummaryPack(const uint32_t record[CHAR_SUMMARY_WORDS], TArray<uint8_t>* blob) {
    ASSERTMSG(record && blob, "record && blob");
    if (!record || !blob)
        return;
    unsigned count = record[CHAR_SUMMARY_WORD_ITEM_COUNT];
    ASSERTMSG(count <= CHAR_SUMMARY_MAX_ITEMS, "count <= CHAR_SUMMARY_MAX_ITEMS");
    if (count > CHAR_SUMMARY_MAX_ITEMS)
        count = CHAR_SUMMARY_MAX_ITEMS;
    uint8_t* out = Grow(blob, CS_ITEMS + CS_ITEM_BYTES * count); // reserved bits and bytes 0
    StoreLe16(out + CS_VERSION, CHAR_SUMMARY_VERSION);
    StoreLe16(out + CS_VALUE_23, record[CHAR_SUMMARY_WORD_MAP]);
    StoreLe32(out + CS_VALUE_24, record[CHAR_SUMMARY_WORD_LOCATION_CODE]);
    StoreLe32(out + CS_VALUE_0, record[CHAR_SUMMARY_WORD_APPEARANCE]);
    for (unsigned k = 0; k < 4; ++k)
        StoreLe32(out + CS_VALUES_2 + 4 * k, record[CHAR_SUMMARY_WORD_LOCATION + k]);
    uint32_t bits = 0;
    for (const CsBitField& f : kCsBits)
        bits |= (record[f.word] & Mask(f.width)) << f.shift;
    StoreLe32(out + CS_BITS, bits);
    out[CS_COUNT] = (uint8_t)count;
    for (unsigned i = 0; i < count; ++i) {
        uint8_t* item = out + CS_ITEMS + CS_ITEM_BYTES * i;
        StoreLe16(item, record[CHAR_SUMMARY_WORD_ITEM_IDS + i]);
        StoreLe16(item + 2, record[CHAR_SUMMARY_WORD_ITEM_COLORS + i]);
        item[4] = (uint8_t)record[CHAR_SUMMARY_WORD_ITEM_EXTRAS + i];
    }
}
