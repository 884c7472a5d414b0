// CpsLocal: what the composite module's own files share: the logged checks of values
// that come from servers and data files, and the texture cache's entries (the
// monster-skin cache is filled by the composite models).
#pragma once

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Game/Composite/Composite.h"
#include "Game/Item/Cli/ItemCli.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// Logs the failed check "Composite: check failed: <text>" and answers ok. Used where the
// value comes from outside (a server's appearance words and items, the data file).
bool CpsCheck(bool ok, const char* text);

struct CpsCacheEntry {
    uint32_t key;
    bool placeholder;
    HGrTexture texture;
};
using CpsCacheMap = std::unordered_map<uint32_t, CpsCacheEntry>;

// The hue-shifted monster skins by monster class; emptied by CpsCacheClear.
CpsCacheMap* CpsCacheMonsterSkins();
// How many textures the cache holds (tests).
unsigned CpsCacheCountForTests();

// The model's blit texture of a slot (a new reference), null when it has none. Kept in
// a file of its own: the model and constant headers both define the blit slot count.
HGrTexture CpsModelGetBlitTexture(HModel model, unsigned blitSlot);

// ---- composites ----------------------------------------------------------------------------
constexpr unsigned CPS_LINKS = 4;
constexpr unsigned CPS_LINK_NONE = 9; // a link that shows no equipment slot
constexpr uint32_t CPS_NO_PROFESSION = 11;

enum : uint32_t {
    CPS_KIND_MONSTER = 1, // monster and file composites (HComposite)
    CPS_KIND_PLAYER = 2,  // player composites (HCompositePlayer)
};

// The composite base: the model, the items of the nine equipment slots and the models
// linked at the skeleton's action points. Changes are queued and applied by
// CompositePollPending once a frame.
class CCpsBase : public CHandleObject {
public:
    explicit CCpsBase(uint32_t kind);
    ~CCpsBase() override;

    virtual uint32_t GetItemClassFlags(unsigned slot);
    virtual void AddItem(unsigned slot);
    virtual void RecolorItem(unsigned slot);
    virtual void RemoveItem(unsigned slot);
    virtual bool Update();
    virtual bool AcceptLinkModel(HModel model);
    virtual uint32_t GetProfession();

    // The link model that shows the slot (no new reference), null when none.
    HModel GetSlotModel(unsigned slot) const;

    const uint32_t m_kind;
    HModel m_model = nullptr;
    uint32_t m_linkInvalid = 0; // bit i: link i must be rebuilt
    HModel m_linkModel[CPS_LINKS] = {};
    uint8_t m_linkSlot[CPS_LINKS] = {CPS_LINK_NONE, CPS_LINK_NONE, CPS_LINK_NONE, CPS_LINK_NONE};
    ItemData m_slotItemData[ITEM_EQUIP_SLOTS] = {};
    uint32_t m_slotItemId[ITEM_EQUIP_SLOTS] = {};
    uint32_t m_costumeFile[ITEM_EQUIP_SLOTS] = {};

protected:
    // Queues link l to show the slot (CPS_LINK_NONE: nothing).
    void QueueLink(unsigned link, unsigned slot);
    // The links of the slot's link kind (bit l: link l).
    unsigned SlotLinks(unsigned slot) const;
};

// The composite of a handle of either kind, null (logged as "composite") for a null or
// foreign handle.
CCpsBase* CpsFromHandle(const void* handle);
// The player composite of a handle; a monster composite is logged and answered null.
class CICompositePlayer;
CICompositePlayer* CpsPlayerFromHandle(const void* handle);
// The player's own composite (no reference), null when none is set.
CICompositePlayer* CpsControlledPlayer();

void CpsSetSlotItemOf(CCpsBase* composite, unsigned slot, uint32_t itemId, uint16_t dye);
void CpsQueueUpdateOf(CCpsBase* composite);
bool CpsIsPendingForTests(const CCpsBase* composite);

// The player composite's services the API reaches (CpsPlayer.cpp).
CICompositePlayer* CpsPlayerCreate(uint32_t flags, uint32_t resolution, uint32_t appearance, const float position[3],
                                   HModel* model, float* scale);
bool CpsPlayerSetAppearance(CICompositePlayer* player, uint32_t appearance, float* scale);
void CpsPlayerSetItem(CICompositePlayer* player, uint32_t id, uint16_t dye, uint32_t itemFlags, uint8_t tint);
void CpsPlayerSetVisibility(CICompositePlayer* player, uint16_t showBase, uint16_t hideBase, uint16_t showItem,
                            uint16_t hideItem);
void CpsPlayerSetEmblem(CICompositePlayer* player, uint32_t teamColorId, const CpsTabard* tabard);
void CpsPlayerClearEmblem(CICompositePlayer* player);
void CpsPlayerResetItems(CICompositePlayer* player);
void CpsPlayerGetSummary(CICompositePlayer* player, CompositeSummary* summary);
HModel CpsPlayerCreateItemModel(CICompositePlayer* player, uint32_t itemId, const float position[3]);
uint32_t CpsPlayerGetCompositeGeometry(CICompositePlayer* player, uint32_t id);
CCpsBase* CpsPlayerBase(CICompositePlayer* player);

// The monster and file models (CpsMonster.cpp) and the player's skinned model.
HModel CpsCacheCreateMonsterModel(uint32_t agent, uint32_t classId, const float position[3]);
HModel CpsCacheCreateModel(uint32_t skeletonFileId, uint32_t geometryFileId, const float position[3]);
HModel CpsCreateSkinnedModel(uint32_t skeletonFileId, unsigned resolution, const float position[3],
                             uint32_t buildFlags);

// What tests read of a player composite.
struct CpsPlayerTestView {
    uint16_t baseVisible, itemVisible, geometryDirty, textureDirty;
    uint32_t pending;
    uint32_t race, sex, profession;
    uint32_t baseId[8], itemId[8];
    bool baseColorA[8], baseColorB[8];
    std::vector<uint32_t> geometry; // the geometry list last given to the model
};
// Null for a handle that is not a player composite.
const CpsPlayerTestView* CpsPlayerGetTestView(const void* handle, CpsPlayerTestView* view);
