// TokenTable: a fixed set of short keywords mapped to integer ids.
//
// Built once from a static array of {text, id} pairs (the texts are not copied and
// must outlive the table), it answers which token starts at a position of a text
// and which token a whole string is. Matching ignores ASCII case only. The table is
// open-addressed with at least twice as many slots as tokens, so every probe ends
// at an empty slot; hashes cover only the first m_hashLength characters (the
// length of the shortest token), so a token can be found inside running text.
// Among tokens with the same leading characters the one earlier in the creation
// array wins a find, even when a longer one would match too.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct TokenTableEntry {
    const char16_t* text;
    int32_t id;
};

struct TokenTableSlot {
    const char16_t* m_text; // null: empty slot
    int32_t m_id;
    uint32_t m_hash;
    uint32_t m_length; // characters
};

struct TokenTable {
    TArray<TokenTableSlot> m_slots;
    uint32_t m_slotMask = 0;
    uint32_t m_hashLength = 0;
};

// Builds (or rebuilds) the table. count must be at least 1 ("count") and no token
// may be empty ("m_hashLength").
void TokenTableCreate(TokenTable* table, unsigned count, const TokenTableEntry* entries);
// True when a token starts at *cursor: the cursor moves past it and *id receives
// its id. False with *id = -1 otherwise (the cursor stays).
bool TokenTableFind(const TokenTable* table, const char16_t** cursor, int32_t* id);
// True when the whole text equals a token (*id receives its id); false with -1.
bool TokenTableLookup(const TokenTable* table, const char16_t* text, int32_t* id);
// Frees the slots; the table can be created again.
void TokenTableDestroy(TokenTable* table);
