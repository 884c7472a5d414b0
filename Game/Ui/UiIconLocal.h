// UiIconLocal: the icon cache class behind UiIcon.h, for the module and its tests.
//
// A cache is a hash of entries by key beside a list of the same entries in the order
// of their last use (the least recently used first). The two virtual slots make the
// texture of a new key: slot 0 from the key, slot 1 from the pair the key was made of.
// The cache owns one reference of every texture it holds and closes it exactly once,
// when the entry is evicted, dropped or the cache is emptied.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Game/Ui/UiIcon.h"

#include <cstdint>

// One cached icon; an in-memory record only.
struct UiIconEntry {
    uint32_t key; // first: the hash's dword lookup reads it
    HGrTexture texture;
    TLink lruLink;
    THashLink hashLink;
};

class UiIconCache {
public:
    explicit UiIconCache(unsigned maxCount);
    virtual ~UiIconCache();
    UiIconCache(const UiIconCache&) = delete;
    UiIconCache& operator=(const UiIconCache&) = delete;

    // Slot 0: the texture of a new key. Slot 1: of a new pair key.
    virtual HGrTexture CreateTexture(uint32_t key);
    virtual HGrTexture CreateTexturePair(uint32_t first, uint32_t second);

    HGrTexture Get(uint32_t key);
    HGrTexture GetPair(uint32_t first, uint32_t second);
    // Drops the key's entry; false when it held none.
    bool Drop(uint32_t key);
    void Clear();

    unsigned MaxCount() const { return m_maxCount; }
    unsigned Count() const { return m_count; }
    bool Contains(uint32_t key) const;
    // The keys from the least to the most recently used (tests).
    unsigned KeysByUse(uint32_t* keys, unsigned capacity) const;

private:
    HGrTexture Lookup(uint32_t key, bool pair, uint32_t first, uint32_t second);
    void Destroy(UiIconEntry* entry);

    unsigned m_maxCount;
    unsigned m_count = 0;
    TList<UiIconEntry> m_lru;
    THash<UiIconEntry> m_hash;
};

// The pair key of the PvP item cache.
constexpr uint32_t UiIconPvpKey(uint32_t index, uint32_t variant) {
    return variant + index * UI_ICON_PVP_KEY_STRIDE;
}

// Tests: puts another cache in a start-up cache's place and returns the one it held
// (the caller deletes what it takes back).
UiIconCache* UiIconSwapCacheForTests(UiIconCacheId id, UiIconCache* cache);
// Tests: the overlay list and the empty-slot texture, null when not loaded.
HFrameImageList UiIconGetOverlays();
HGrTexture UiIconGetEmptySkillTexture();
