// Hash: the intrusive hash table THash.
//
// Elements carry a THashLink: their stored hash, a link in the table's full list
// (every element in the order added) and a link in one slot list. The table never
// allocates, copies or frees elements; only the slot array is allocated. Tables start
// with 8 slots and double only when a chain reaches four elements, up to the slot
// limit; they never shrink by themselves. Each chain lists its elements in full-list
// order after a resize. Duplicate keys are not detected. Iteration walks the full
// list. One untyped body (THashBase, given the hash-link offset) serves every type.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Str.h"

#include <cstdint>

constexpr unsigned HASH_DEFAULT_SLOT_LIMIT = 1024;

struct THashLink {
    uint32_t m_hash;
    TLink m_linkToFull;
    TLink m_linkToSlot;
};

// A lookup key and its hash.
template <class K>
struct THashKeyVal {
    K m_key;
    uint32_t m_hash;
};

// The byte-string key hash, and its 32-bit and 8-byte key instances (bytes in
// memory order, little-endian).
uint32_t HashKeyBytes(const void* bytes, unsigned length);
uint32_t HashKeyDword(uint32_t key);
uint32_t HashKey8(uint64_t key);
// The fixed table of 256 well-mixed words behind the key hash; the compression
// encoder's rolling hash shares it.
extern const uint32_t g_hashKeyTable[256];

class THashBase {
public:
    explicit THashBase(int hashLinkOffset, unsigned slotLimit = HASH_DEFAULT_SLOT_LIMIT);
    ~THashBase();
    THashBase(const THashBase&) = delete;
    THashBase& operator=(const THashBase&) = delete;

    THashLink* LinkOf(const void* element) const { return (THashLink*)((char*)element + m_hashLinkOffset); }
    unsigned SlotCount() const { return m_slotListArray.Count(); }

    TListBase m_fullList;
    int m_hashLinkOffset;
    TFArray<TListBase> m_slotListArray;
    unsigned m_slotMask;
    unsigned m_slotLimit;
};

// Constructs a hash link with both links unlinked.
void HashLinkInit(THashLink* link);
// Adds an element with its hash (the table may double its slots first).
void HashAdd(THashBase* table, void* element, uint32_t hash);
// Takes the element out of the table; both its links end unlinked.
void HashRemoveNode(THashBase* table, void* element);
// Moves a table element within the full list, as ListLink does; its slot is unchanged.
void HashMoveInFullList(THashBase* table, void* element, unsigned linkType, void* existingElement);
// Resizes the slots to a power of two (at least 2) and rebuilds every chain.
void HashSetSlotCount(THashBase* table, unsigned count);
// Frees the slot array and unlinks every element (elements are not freed).
void HashDestroy(THashBase* table);
// Walks the chain of `hash`; returns the first element with that stored hash for
// which `equal`(element, key) holds, or null.
void* HashFindRaw(const THashBase* table, uint32_t hash, bool (*equal)(const void* element, const void* key),
                  const void* key);

// The typed face of a table of T whose THashLink sits at the given offset.
template <class T>
class THash : public THashBase {
public:
    explicit THash(int hashLinkOffset, unsigned slotLimit = HASH_DEFAULT_SLOT_LIMIT)
        : THashBase(hashLinkOffset, slotLimit) {}

    T* Head() const { return (T*)m_fullList.Head(); }
    T* Next(const T* element) const { return (T*)m_fullList.Next(element); }
    void Add(T* element, uint32_t hash) { HashAdd(this, element, hash); }
    void Remove(T* element) { HashRemoveNode(this, element); }

    // Generic lookup: `equal` compares an element with the key.
    template <class K>
    T* Find(const THashKeyVal<K>& key, bool (*equal)(const T* element, const K& key)) const {
        struct Context {
            const K* key;
            bool (*equal)(const T*, const K&);
        } context{&key.m_key, equal};
        return (T*)HashFindRaw(
            this, key.m_hash,
            [](const void* element, const void* c) {
                const Context* ctx = (const Context*)c;
                return ctx->equal((const T*)element, *ctx->key);
            },
            &context);
    }
};

// The 32-bit key: the element's first 32-bit word.
template <class T>
T* HashFindDword(const THash<T>* table, uint32_t key) {
    return (T*)HashFindRaw(
        table, HashKeyDword(key),
        [](const void* element, const void* k) { return *(const uint32_t*)element == *(const uint32_t*)k; }, &key);
}

// The 8-byte key: the element's first two 32-bit words.
template <class T>
T* HashFindKey8(const THash<T>* table, uint64_t key) {
    return (T*)HashFindRaw(
        table, HashKey8(key),
        [](const void* element, const void* k) {
            const uint32_t* words = (const uint32_t*)element;
            uint64_t value = (uint64_t)words[0] | ((uint64_t)words[1] << 32);
            return value == *(const uint64_t*)k;
        },
        &key);
}

// The wide-string key, case ignored: StrHashI to add, StrCmpI of the whole strings
// against the element's name to find. The name comes from T::GetName() unless a
// getter is given.
inline uint32_t HashKeyString(const char16_t* key) {
    return StrHashI(key);
}
template <class T>
T* HashFindString(const THash<T>* table, const char16_t* key, const char16_t* (*name)(const T* element)) {
    struct Context {
        const char16_t* key;
        const char16_t* (*name)(const T*);
    } context{key, name};
    return (T*)HashFindRaw(
        table, StrHashI(key),
        [](const void* element, const void* c) {
            const Context* ctx = (const Context*)c;
            return StrCmpI(ctx->name((const T*)element), ctx->key) == 0;
        },
        &context);
}
template <class T>
T* HashFindString(const THash<T>* table, const char16_t* key) {
    return HashFindString<T>(table, key, [](const T* element) -> const char16_t* { return element->GetName(); });
}

#define HASH_OFFSET(type, member) ((int)offsetof(type, member))
