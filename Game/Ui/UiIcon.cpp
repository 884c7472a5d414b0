// UiIcon: the icon caches and the skill slots drawn with their overlays.
//
// Lookups are by hash and eviction takes the oldest use, so each cache holds at most
// its maximum of textures however many icons the windows ask for. Every texture a cache
// made is closed exactly once (eviction, drop or release-all); callers that keep an
// icon past the next request take a reference of their own through UiIconGet*.
#include "Game/Ui/UiIconLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstItem.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Ui/Ui.h"

namespace {

constexpr unsigned HASH_SLOTS_START = 8;
constexpr uint32_t ICON_FILE_FLAGS = 0x50;
// Where a skill's own icon sits inside its 56 x 56 slot, inside the frame overlay.
constexpr uint32_t SKILL_ICON_OFFSET = 4;
// The dimmed look: brightness, contrast, hue, saturation and value.
constexpr float DIM_ADJUST[5] = {0.0f, 1.0f, 0.0f, 0.25f, 1.0f};
// Image-list writes: the second layer, and blended by the source's alpha over it.
constexpr uint32_t OVERLAY_REPLACE = 2;
constexpr uint32_t OVERLAY_BLEND = 3;

// Both handles are owned here and closed by UiIconReleaseAll and UiIconShutdown. The overlay list
// comes from UiIconLoadOverlays; the empty-slot texture is loaded when first drawn.
HFrameImageList s_overlaysSkills;
HGrTexture s_emptySkillTexture;

// The caller owns the returned texture and has to close it.
HGrTexture LoadFileTexture(uint32_t fileId) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    return GrTextureCreateFromFile(path, ICON_FILE_FLAGS);
}

// The four caches and the slot each one answers.
class CItemIconCache : public UiIconCache {
public:
    CItemIconCache() : UiIconCache(UI_ICON_ITEM_MAX) {}
    HGrTexture CreateTexture(uint32_t itemId) override { return CpsLoadItemUiTexture(itemId); }
};

// Overrides only the pair form, so it has to be asked through GetPair; Get would reach the base
// CreateTexture and cache a null icon under that key.
class CPvpItemIconCache : public UiIconCache {
public:
    CPvpItemIconCache() : UiIconCache(UI_ICON_ITEM_MAX) {}
    HGrTexture CreateTexturePair(uint32_t index, uint32_t variant) override {
        const ConstItemPvpItem* row = ConstItemPvpGetItem(index);
        if (!row)
            return nullptr;
        // The variant is cut to 16 bits here, so 0x10002 draws as variant 2.
        return CpsLoadUiTexture(row->figure, row->flags, (uint16_t)variant, (uint8_t)row->figure2);
    }
};

class CUnlockIconCache : public UiIconCache {
public:
    CUnlockIconCache() : UiIconCache(UI_ICON_ITEM_MAX) {}
    HGrTexture CreateTexture(uint32_t unlockIndex) override {
        const ConstItemPvpUnlock* row = ConstItemPvpGetUnlock(unlockIndex);
        if (!row)
            return nullptr;
        return CpsLoadUiTextureUndyed(row->figure, row->flags);
    }
};

class CSkillIconCache : public UiIconCache {
public:
    CSkillIconCache() : UiIconCache(UI_ICON_SKILL_MAX) {}
    HGrTexture CreateTexture(uint32_t skillId) override {
        const uint32_t fileId = UiSkillGetIconFile(skillId);
        // A skill without an icon file yields null, which the cache keeps like any other result.
        return fileId ? LoadFileTexture(fileId) : nullptr;
    }
};

UiIconCache* s_caches[UI_ICON_CACHES];

// Null for an id out of range, and also before UiIconStartup and after UiIconShutdown.
UiIconCache* Cache(UiIconCacheId id) {
    return id < UI_ICON_CACHES ? s_caches[id] : nullptr;
}

// The duplicate is the caller's to close; eviction closes only the cache's own handle.
HGrTexture NewReference(HGrTexture texture) {
    return texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
}

bool SlotReady(HFrameImageList imageList) {
    ASSERTMSG(imageList, "imageList");
    ASSERTMSG(s_overlaysSkills, "s_overlaysSkills");
    // Tested again after the assertions so that a draw call still backs out where an assertion
    // does not stop the program.
    return imageList && s_overlaysSkills;
}

void LayOverlay(HFrameImageList imageList, uint32_t slot, uint32_t overlay, uint32_t flags) {
    FrameImageListCopyImage(imageList, slot, s_overlaysSkills, overlay, flags);
}

// A null texture leaves the slot's picture untouched. The texture stays the caller's: cached ones
// must not be closed after this call, temporary ones must.
void CopyTexture(HFrameImageList imageList, uint32_t slot, uint32_t offset, HGrTexture texture) {
    if (!texture)
        return;
    const GrImageRect all = {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    FrameImageListSetImage(imageList, slot, ImgDims{offset, offset}, texture, all, 0, 0);
}

} // namespace

// ---- the cache ---------------------------------------------------------------------------------

UiIconCache::UiIconCache(unsigned maxCount)
    : m_maxCount(maxCount), m_lru(LIST_OFFSET(UiIconEntry, lruLink)), m_hash(HASH_OFFSET(UiIconEntry, hashLink)) {
    ASSERTMSG(maxCount, "maxCount");
    if (!m_maxCount)
        m_maxCount = 1; // a cache that could hold nothing would hand out closed textures
    HashSetSlotCount(&m_hash, HASH_SLOTS_START);
}

UiIconCache::~UiIconCache() {
    // Entries go first because Destroy removes each one from the hash, which therefore has to be
    // intact still.
    Clear();
    HashDestroy(&m_hash);
}

// The two creation hooks return null by default; a cache overrides the one that matches how it is
// asked, by single key or by pair.
HGrTexture UiIconCache::CreateTexture(uint32_t) {
    return nullptr;
}

HGrTexture UiIconCache::CreateTexturePair(uint32_t, uint32_t) {
    return nullptr;
}

HGrTexture UiIconCache::Get(uint32_t key) {
    return Lookup(key, false, 0, 0);
}

HGrTexture UiIconCache::GetPair(uint32_t first, uint32_t second) {
    // The combined key alone identifies the entry. The two parts travel along so that
    // CreateTexturePair gets them whole, without unpacking the key.
    return Lookup(UiIconPvpKey(first, second), true, first, second);
}

// Returns a borrowed texture that stays valid until its entry is evicted, dropped or cleared. A
// key of 0 is refused, so a pair whose combined key is 0 is refused too.
HGrTexture UiIconCache::Lookup(uint32_t key, bool pair, uint32_t first, uint32_t second) {
    ASSERTMSG(key, "id");
    if (!key)
        return nullptr;
    UiIconEntry* entry = HashFindDword(&m_hash, key);
    if (!entry) {
        // At the maximum the oldest use makes room before the new texture is made, so
        // the cache never holds more than its maximum even for a moment.
        if (m_count >= m_maxCount) {
            // The head is the least recently used entry. With a maximum of 2 and the uses A, B, A,
            // C, the list before C is B, A, so B is closed and A, C remain.
            if (UiIconEntry* oldest = m_lru.Head())
                Destroy(oldest);
        }
        entry = new UiIconEntry;
        entry->key = key;
        // A null result is stored as well. A failed load is therefore not tried again until its
        // entry is dropped or evicted, and meanwhile it counts towards the maximum.
        entry->texture = pair ? CreateTexturePair(first, second) : CreateTexture(key);
        HashLinkInit(&entry->hashLink);
        m_hash.Add(entry, HashKeyDword(key));
        ++m_count;
    }
    // Reached by hits and new entries alike, which is what turns the list into an order of use.
    m_lru.LinkBefore(entry); // the end: the most recent use
    return entry->texture;
}

// The one place where an entry dies, so both links, the texture and the count stay in step. The
// entry must leave the hash and the list before it is deleted, and the texture may be null.
void UiIconCache::Destroy(UiIconEntry* entry) {
    m_hash.Remove(entry);
    m_lru.Unlink(entry);
    HandleCloseSafe(entry->texture);
    delete entry;
    --m_count;
}

// Returns true only if an entry was removed; key 0 counts as not found.
bool UiIconCache::Drop(uint32_t key) {
    UiIconEntry* entry = key ? HashFindDword(&m_hash, key) : nullptr;
    if (!entry)
        return false;
    Destroy(entry);
    return true;
}

void UiIconCache::Clear() {
    // The head is read afresh each turn because Destroy has just unlinked and freed the previous
    // one.
    while (UiIconEntry* entry = m_lru.Head())
        Destroy(entry);
}

// Does not count as a use, and is true also for an entry whose texture is null.
bool UiIconCache::Contains(uint32_t key) const {
    return key && HashFindDword(&m_hash, key) != nullptr;
}

// Writes the keys from oldest to most recent use, stopping at capacity, and returns how many were
// written. The next key to be evicted comes first.
unsigned UiIconCache::KeysByUse(uint32_t* keys, unsigned capacity) const {
    unsigned count = 0;
    for (const UiIconEntry* entry = m_lru.Head(); entry && count < capacity; entry = m_lru.Next(entry))
        keys[count++] = entry->key;
    return count;
}

// ---- start-up ----------------------------------------------------------------------------------

void UiIconStartup() {
    // The item cache stands for all four, so a second call does nothing. Shutdown nulls the
    // pointers, which lets a later call start again.
    if (s_caches[UI_ICON_CACHE_ITEMS])
        return;
    s_caches[UI_ICON_CACHE_ITEMS] = new CItemIconCache;
    s_caches[UI_ICON_CACHE_PVP_ITEMS] = new CPvpItemIconCache;
    s_caches[UI_ICON_CACHE_UNLOCKS] = new CUnlockIconCache;
    s_caches[UI_ICON_CACHE_SKILLS] = new CSkillIconCache;
}

void UiIconShutdown() {
    HandleCloseSafe(s_overlaysSkills);
    s_overlaysSkills = nullptr;
    HandleCloseSafe(s_emptySkillTexture);
    s_emptySkillTexture = nullptr;
    // Taken by reference so that the null lands in the table itself. Whatever cache sits in a slot
    // is deleted, including one put there by UiIconSwapCacheForTests.
    for (UiIconCache*& cache : s_caches) {
        delete cache;
        cache = nullptr;
    }
}

UiIconCache* UiIconGetCache(UiIconCacheId id) {
    return Cache(id);
}

// The caller takes over the old cache, and the table owns the new one while it is installed. For
// an id out of range nothing is installed and null is returned.
UiIconCache* UiIconSwapCacheForTests(UiIconCacheId id, UiIconCache* cache) {
    if (id >= UI_ICON_CACHES)
        return nullptr;
    UiIconCache* old = s_caches[id];
    s_caches[id] = cache;
    return old;
}

// ---- lookups -----------------------------------------------------------------------------------

HGrTexture UiIconCacheGet(UiIconCache* cache, uint32_t key) {
    ASSERTMSG(cache, "cache");
    return cache ? cache->Get(key) : nullptr;
}

HGrTexture UiIconCacheGetPair(UiIconCache* cache, uint32_t first, uint32_t second) {
    ASSERTMSG(cache, "cache");
    return cache ? cache->GetPair(first, second) : nullptr;
}

HGrTexture UiIconGetItem(uint32_t itemId) {
    ASSERTMSG(itemId, "itemId");
    if (!itemId)
        return nullptr;
    return NewReference(UiIconCacheGet(Cache(UI_ICON_CACHE_ITEMS), itemId));
}

HGrTexture UiIconGetPvpItem(uint32_t pvpIndex, uint32_t variant) {
    ASSERTMSG(pvpIndex, "pvpIndex");
    if (!pvpIndex)
        return nullptr;
    // Only the index must be nonzero; variant 0 is passed on like any other.
    return NewReference(UiIconCacheGetPair(Cache(UI_ICON_CACHE_PVP_ITEMS), pvpIndex, variant));
}

HGrTexture UiIconGetUnlock(uint32_t unlockIndex) {
    ASSERTMSG(unlockIndex, "unlockIndex");
    if (!unlockIndex)
        return nullptr;
    return NewReference(UiIconCacheGet(Cache(UI_ICON_CACHE_UNLOCKS), unlockIndex));
}

// References that callers already hold stay valid; the next request builds the icon anew.
void UiIconForgetItem(uint32_t itemId) {
    if (UiIconCache* cache = Cache(UI_ICON_CACHE_ITEMS))
        cache->Drop(itemId);
}

void UiIconReleaseItem(uint32_t itemId) {
    // Dropped before the broadcast, so a window that asks again while handling the message gets a
    // newly made icon and not the old one.
    UiIconForgetItem(itemId);
    // Told even when nothing was cached: a window may show an icon it built itself.
    FrameBroadcastMessage(UI_MSG_ITEM_ICON_CHANGED, (const void*)(uintptr_t)itemId, nullptr);
}

// The caches are emptied but stay usable. The overlay list is not rebuilt on demand:
// UiIconLoadOverlays has to run again before any skill slot can be drawn.
void UiIconReleaseAll() {
    HandleCloseSafe(s_overlaysSkills);
    s_overlaysSkills = nullptr;
    HandleCloseSafe(s_emptySkillTexture);
    s_emptySkillTexture = nullptr;
    for (UiIconCache* cache : s_caches)
        if (cache)
            cache->Clear();
}

// ---- skill slots -------------------------------------------------------------------------------

void UiIconLoadOverlays() {
    ASSERTMSG(!s_overlaysSkills, "!s_overlaysSkills");
    // An existing list is kept, as overwriting the handle would leak it.
    if (s_overlaysSkills)
        return;
    char16_t path[8];
    FileIdToPath(path, UI_ICON_OVERLAY_ART);
    s_overlaysSkills =
        FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, ImgDims{UI_ICON_SKILL_SIZE, UI_ICON_SKILL_SIZE},
                                    ImgDims{256, 128}, path, UI_ICON_OVERLAYS);
}

HFrameImageList UiIconGetOverlays() {
    return s_overlaysSkills;
}

// Null until a slot has been drawn with UI_ICON_SKILL_EMPTY_SLOT, and again after a release.
HGrTexture UiIconGetEmptySkillTexture() {
    return s_emptySkillTexture;
}

HFrameImageList UiIconCreateSkillList(unsigned count, uint32_t flags) {
    // Bit 0 of flags selects the formats and creation flags used for a list whose slots may be
    // dimmed.
    const bool dimmable = (flags & 1) != 0;
    const ImgDims dims = {UI_ICON_SKILL_SIZE, UI_ICON_SKILL_SIZE};
    HFrameImageList list = dimmable ? FrameImageListCreate(GR_FORMAT_DXT1, 7, 18, dims)
                                    : FrameImageListCreate(GR_FORMAT_DXTL, 0, 0x100000, dims);
    if (!list)
        return nullptr;
    // This is the second layer, the one the overlays are written to.
    FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, 7, dimmable ? 18 : 0);
    for (unsigned i = 0; i < count; ++i)
        FrameImageListAllocIndex(list);
    return list;
}

// Layers build up in order: the icon, the overlay that replaces the previous one, the blended
// marks, then dimming over the finished picture. The empty-slot flag wins over a skill id.
void UiIconDrawSkill(HFrameImageList imageList, uint32_t slot, uint32_t skillId, uint32_t flags) {
    if (!SlotReady(imageList))
        return;
    if (flags & UI_ICON_SKILL_EMPTY_SLOT) {
        // Loaded once and kept. Unlike a cached icon, a failed load is tried again at the next
        // empty slot.
        if (!s_emptySkillTexture)
            s_emptySkillTexture = LoadFileTexture(UI_ICON_EMPTY_SKILL_ART);
        CopyTexture(imageList, slot, 0, s_emptySkillTexture);
        LayOverlay(imageList, slot, UI_ICON_OVERLAY_NORMAL, OVERLAY_REPLACE);
    } else if (skillId) {
        // The borrowed icon is copied at once, before another request could evict it. If it is
        // null, the frame overlay is still laid.
        CopyTexture(imageList, slot, SKILL_ICON_OFFSET, UiIconCacheGet(Cache(UI_ICON_CACHE_SKILLS), skillId));
        LayOverlay(imageList, slot, UI_ICON_OVERLAY_NORMAL, OVERLAY_REPLACE);
        const ConstSkillData* row = ConstSkillGet(skillId);
        if (row && (row->flags & SKILL_FLAG_ONE_PER_BAR))
            LayOverlay(imageList, slot, UI_ICON_OVERLAY_ELITE, OVERLAY_BLEND);
    } else {
        // Only the overlay is written here; CopyTexture is not called for skill id 0.
        LayOverlay(imageList, slot, UI_ICON_OVERLAY_NO_SKILL, OVERLAY_REPLACE);
    }
    // The two marks are independent; with both flags set, mark 8 is blended over mark 16.
    if (flags & UI_ICON_SKILL_MARK_16)
        LayOverlay(imageList, slot, UI_ICON_OVERLAY_MARK_16, OVERLAY_BLEND);
    if (flags & UI_ICON_SKILL_MARK_8)
        LayOverlay(imageList, slot, UI_ICON_OVERLAY_MARK_8, OVERLAY_BLEND);
    if (flags & UI_ICON_SKILL_DIMMED) {
        FrameVec2 texDims, texPos;
        // Comes last because it takes the slot as composed so far: a mark laid afterwards would
        // not be dimmed. The texture made here is adjusted, written back at the slot's origin and
        // closed, so the cached icon keeps its colours.
        HGrTexture image = FrameImageListCreateImageTexture(imageList, slot, &texDims, &texPos);
        if (!image)
            return;
        GrTextureAdjustColor(image, DIM_ADJUST[0], DIM_ADJUST[1], DIM_ADJUST[2], DIM_ADJUST[3], DIM_ADJUST[4]);
        const GrImageRect rect = {0, 0, UI_ICON_SKILL_SIZE, UI_ICON_SKILL_SIZE};
        FrameImageListSetImage(imageList, slot, ImgDims{0, 0}, image, rect, 0, 0);
        HandleClose(image);
    }
}

// Bypasses the caches: the file is loaded on each call and its texture closed after the copy. If
// loading fails, the slot keeps its earlier picture and still gets the normal frame.
void UiIconDrawFile(HFrameImageList imageList, uint32_t slot, const char16_t* fileName) {
    ASSERTMSG(fileName && fileName[0], "filename && filename[0]");
    if (!fileName || !fileName[0] || !SlotReady(imageList))
        return;
    HGrTexture texture = GrTextureCreateFromFile(fileName, ICON_FILE_FLAGS);
    CopyTexture(imageList, slot, 0, texture);
    HandleCloseSafe(texture);
    LayOverlay(imageList, slot, UI_ICON_OVERLAY_NORMAL, OVERLAY_REPLACE);
}
