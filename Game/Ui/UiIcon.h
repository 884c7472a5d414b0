// UiIcon: the game UI shell's icon caches (item, PvP item, unlock and skill icons) and
// the skill-icon overlays drawn into image lists.
//
// Each cache keeps at most a fixed number of textures by key, so that an icon is built
// once and shared while it stays in use; past the maximum the least recently asked
// icon is released. Textures a cache hands out are borrowed (valid until the cache
// drops them); the UiIconGet* calls hand out a reference of the caller's own. The
// overlay list is made by the screens that draw skills (the game view, character
// creation) when they start and closed with every cache when they end.
#pragma once

#include <cstdint>

typedef struct HGrTextureTag* HGrTexture;
typedef struct HFrameImageListTag* HFrameImageList;
class UiIconCache;

// The four caches, made by the game's start-up table.
enum UiIconCacheId : unsigned {
    UI_ICON_CACHE_ITEMS = 0,     // 89 icons by item id
    UI_ICON_CACHE_PVP_ITEMS = 1, // 89 icons by variant + PvP item index x 340
    UI_ICON_CACHE_UNLOCKS = 2,   // 89 icons by unlock index
    UI_ICON_CACHE_SKILLS = 3,    // 64 icons by skill id
    UI_ICON_CACHES = 4,
};
constexpr unsigned UI_ICON_ITEM_MAX = 89;
constexpr unsigned UI_ICON_SKILL_MAX = 64;
constexpr uint32_t UI_ICON_PVP_KEY_STRIDE = 340;

// Broadcast with the item id when an item's icon was dropped: windows fetch it again.
constexpr uint32_t UI_MSG_ITEM_ICON_CHANGED = 0x10000172;

// Art of the skill slots.
constexpr uint32_t UI_ICON_OVERLAY_ART = 104946;     // 256 x 128: five 56 x 56 overlays
constexpr uint32_t UI_ICON_EMPTY_SKILL_ART = 122685; // the empty slot
constexpr unsigned UI_ICON_SKILL_SIZE = 56;
// Overlay images.
enum : uint32_t {
    UI_ICON_OVERLAY_NORMAL = 0,
    UI_ICON_OVERLAY_NO_SKILL = 1,
    UI_ICON_OVERLAY_ELITE = 2,
    UI_ICON_OVERLAY_MARK_8 = 3,
    UI_ICON_OVERLAY_MARK_16 = 4,
    UI_ICON_OVERLAYS = 5,
};
// UiIconDrawSkill flags.
enum : uint32_t {
    UI_ICON_SKILL_DIMMED = 0x1,
    UI_ICON_SKILL_EMPTY_SLOT = 0x4,
    UI_ICON_SKILL_MARK_8 = 0x8,
    UI_ICON_SKILL_MARK_16 = 0x10,
};

// Starts and ends the four caches (the game's start-up table).
void UiIconStartup();
void UiIconShutdown();
UiIconCache* UiIconGetCache(UiIconCacheId id);

// The texture of a key (a zero key is reported), made through the cache's first slot
// when absent; the key becomes the most recently used. Borrowed.
HGrTexture UiIconCacheGet(UiIconCache* cache, uint32_t key);
// The same for the pair key second + first x 340, made through the second slot.
HGrTexture UiIconCacheGetPair(UiIconCache* cache, uint32_t first, uint32_t second);

// New references of the caller's own; a zero argument is reported and gives null.
HGrTexture UiIconGetItem(uint32_t itemId);
HGrTexture UiIconGetPvpItem(uint32_t pvpIndex, uint32_t variant);
HGrTexture UiIconGetUnlock(uint32_t unlockIndex);
// Drops the item's icon and broadcasts UI_MSG_ITEM_ICON_CHANGED, cached or not.
void UiIconReleaseItem(uint32_t itemId);
// Drops the item's icon without telling the windows.
void UiIconForgetItem(uint32_t itemId);
// Closes the overlay list and the empty-slot texture and empties every cache.
void UiIconReleaseAll();

// Creates the skill-overlay image list (a second load while it exists is reported).
void UiIconLoadOverlays();
// An image list of count 56 x 56 images with two layers; flags bit 0 picks the
// settings of the lists whose icons are shown dimmed.
HFrameImageList UiIconCreateSkillList(unsigned count, uint32_t flags);
// Draws a skill into a slot: the icon (or the empty slot) and its overlays; see the
// UI_ICON_SKILL_ flags.
void UiIconDrawSkill(HFrameImageList imageList, uint32_t slot, uint32_t skillId, uint32_t flags);
// Draws a picture file into a slot under the normal overlay.
void UiIconDrawFile(HFrameImageList imageList, uint32_t slot, const char16_t* fileName);
