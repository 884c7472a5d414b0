// TokenTable: open-addressed keyword table with linear probing over a power-of-two
// slot array. Tokens are hashed over the shortest token's length so that a find in
// running text needs one hash, whatever token turns out to start there.
#include "Base/Services/TokenTable.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// The smallest power of two that is at least twice the token count.
uint32_t SlotCountFor(unsigned count) {
    uint32_t want = 2 * count;
    uint32_t slots = 1;
    while (slots < want)
        slots <<= 1;
    return slots;
}

// Probes from the hash's home slot; match decides whether a used slot answers.
template <class TMatch>
const TokenTableSlot* Probe(const TokenTable* table, uint32_t hash, TMatch match) {
    const TokenTableSlot* slots = table->m_slots.Data();
    if (!slots)
        return nullptr;
    for (uint32_t i = hash & table->m_slotMask;; i = (i + 1) & table->m_slotMask) {
        const TokenTableSlot& slot = slots[i];
        if (!slot.m_text)
            return nullptr;
        if (slot.m_hash == hash && match(slot))
            return &slot;
    }
}

} // namespace

void TokenTableCreate(TokenTable* table, unsigned count, const TokenTableEntry* entries) {
    ASSERT(table);
    ASSERT(count);
    if (!table || !count || !entries)
        return;

    uint32_t hashLength = STR_UNLIMITED;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t length = entries[i].text ? StrLen(entries[i].text) : 0;
        if (length < hashLength)
            hashLength = length;
    }
    table->m_hashLength = hashLength;
    ASSERTMSG(table->m_hashLength, "m_hashLength");
    if (!table->m_hashLength) {
        TokenTableDestroy(table);
        return;
    }

    uint32_t slotCount = SlotCountFor(count);
    table->m_slotMask = slotCount - 1;
    ArrayResizeRaw(&table->m_slots, sizeof(TokenTableSlot), slotCount, slotCount);
    MemZero(table->m_slots.Data(), slotCount * sizeof(TokenTableSlot));

    TokenTableSlot* slots = table->m_slots.Data();
    for (unsigned i = 0; i < count; ++i) {
        uint32_t hash = StrHashI(entries[i].text, hashLength);
        uint32_t index = hash & table->m_slotMask;
        while (slots[index].m_text)
            index = (index + 1) & table->m_slotMask;
        slots[index] = {entries[i].text, entries[i].id, hash, StrLen(entries[i].text)};
    }
}

bool TokenTableFind(const TokenTable* table, const char16_t** cursor, int32_t* id) {
    ASSERT(table && cursor && *cursor && id);
    if (!table || !cursor || !*cursor || !id)
        return false;
    const char16_t* text = *cursor;
    // StrHashI stops at the terminator: a short text hashes what it has.
    uint32_t hash = StrHashI(text, table->m_hashLength);
    const TokenTableSlot* slot =
        Probe(table, hash, [text](const TokenTableSlot& s) { return StrCmpI(s.m_text, text, s.m_length) == 0; });
    if (!slot) {
        *id = -1;
        return false;
    }
    *cursor = text + slot->m_length;
    *id = slot->m_id;
    return true;
}

bool TokenTableLookup(const TokenTable* table, const char16_t* text, int32_t* id) {
    ASSERT(table && text && id);
    if (!table || !text || !id)
        return false;
    uint32_t hash = StrHashI(text, table->m_hashLength);
    const TokenTableSlot* slot =
        Probe(table, hash, [text](const TokenTableSlot& s) { return StrCmpI(s.m_text, text) == 0; });
    *id = slot ? slot->m_id : -1;
    return slot != nullptr;
}

void TokenTableDestroy(TokenTable* table) {
    if (!table)
        return;
    ArrayClearRaw(&table->m_slots);
    table->m_slots.m_count = 0;
    table->m_slotMask = 0;
    table->m_hashLength = 0;
}
