// AvGadgetLocal: the gadget and item views (AvGadget.cpp), the mannequins
// (AvMannequin.cpp) and the map flags (AvFlag.cpp): views and models of the world that
// are not characters.
//
// Guarantees: a gadget view's triggers and queued actions are its own and end with it;
// an item view held by an agent is neither updated, matched nor destroyed until its
// holder releases it; mannequins and flags live until their slot is cleared or the
// module shuts down. Game thread only.
#pragma once

#include "Game/AgentView/AvLocal.h"

#include <cstdint>

// View flags of gadgets and items.
enum : uint32_t {
    AV_FLAG_SHOWN = 0x8000,        // gadget open, item shown
    AV_FLAG_HELD = 0x10000,        // an agent holds the item
    AV_FLAG_UNSELECTABLE = 0x20000, // gadget
};

// Trigger types of gadgets and items.
enum : uint32_t {
    AV_GADGET_TRIG_OPEN = 0,
    AV_GADGET_TRIG_PROJECTILE = 14,
    AV_GADGET_TRIG_LAUNCH = 15,
    AV_ITEM_TRIG_DROP = 20,
};

constexpr uint32_t AV_GADGET_SEQ_IDLE = 0x36F05E31;
constexpr uint32_t AV_GADGET_SEQ_OPEN = 0x35E6AE29;
constexpr uint32_t AV_GADGET_SEQ_LAUNCH = 0x6EBF21C4;
constexpr uint32_t AV_GADGET_LAUNCH_KEY = 0x884E;
constexpr uint32_t AV_ITEM_MARKER_FILE = 23098;
constexpr uint32_t AV_ITEM_DROP_FILE = 84584;
constexpr uint32_t AV_ITEM_SEQ_IDLE = 0x303E5306;
constexpr uint32_t AV_ITEM_DROP_KEY = 0x8EBF;
constexpr uint32_t AV_ITEM_SOUND_DROP_DEFAULT = 91607;
constexpr uint32_t AV_ITEM_SOUND_PICK_UP_DEFAULT = 91614;
constexpr uint32_t AV_MSG_ITEM_PICKED_UP = 0x100000F4; // {item id}
constexpr unsigned AV_MANNEQUINS = 64;
constexpr uint32_t AV_MANNEQUIN_POSE = 0x8985FC38;
constexpr float AV_MANNEQUIN_SCALE = 2.5f;

namespace IAgentView {

class CGadgetView : public CAgentView {
public:
    CGadgetView(AgentId agent, uint32_t gadgetId);
    uint32_t GetRingStyle(uint32_t kind, AvRingRecord* ring) override;
    void GetLabelInfo(uint32_t label[5], uint32_t* highlight) override;
    ~CGadgetView() override;
    void Update(float seconds) override;
    void Flush() override;
    bool CollectModels(bool culled, float seconds, TArray<HGrModel>* list) override;
    uint32_t MatchesMask(uint32_t mask, float* priority) override;
    void OnTrigger(void* trigger) override;

    TList<ActionChar> m_actionQueue{LIST_OFFSET(ActionChar, queueLink)};
    uint32_t m_gadgetId;
    uint32_t m_recordFlags = 0;
    TList<CTrigger> m_triggerList{TriggerOwnerLinkOffset()};
};

class CItemView : public CAgentView {
public:
    CItemView(AgentId agent, uint32_t itemId);
    uint32_t GetRingStyle(uint32_t kind, AvRingRecord* ring) override;
    void GetLabelInfo(uint32_t label[5], uint32_t* highlight) override;
    ~CItemView() override;
    void Update(float seconds) override;
    bool RayTest(const MathVec3& origin, const MathVec3& direction, float* distance) override;
    bool CollectModels(bool culled, float seconds, TArray<HGrModel>* list) override;
    uint32_t MatchesMask(uint32_t mask, float* priority) override;
    void OnTrigger(void* trigger) override;

    AgentId m_owner = 0;
    uint32_t m_itemId;
    HModel m_dropEffect = nullptr;
    HModel m_marker = nullptr;
};

} // namespace IAgentView

// ---- gadget views ------------------------------------------------------------------------------
IAgentView::CGadgetView* GadgetViewCreate(AgentId agent, uint32_t gadgetId);
IAgentView::CGadgetView* GadgetViewFind(AgentId agent);
void GadgetViewOpen(IAgentView::CGadgetView* view, uint32_t options);
void GadgetViewClose(IAgentView::CGadgetView* view, uint32_t options);
void GadgetViewLaunch(IAgentView::CGadgetView* view);
void GadgetViewQueueLaunchTarget(IAgentView::CGadgetView* view, const MapPoint& target, float flightTime,
                                 uint32_t effectId, uint32_t key);
void GadgetViewQueueProjectileWait(IAgentView::CGadgetView* view, uint32_t key, uint32_t value);
void GadgetViewTint(IAgentView::CGadgetView* view, uint32_t colourId);
// A party's colour: the team colour and, when the party has one, its emblem.
struct AvPartyColour {
    uint32_t partyId;
    uint32_t colourId;
    const struct CpsTabard* emblem; // null: none
};
void GadgetViewSetPartyColor(IAgentView::CGadgetView* view, const AvPartyColour* party);
void GadgetViewSetUnselectable(IAgentView::CGadgetView* view, bool on);
// The item drops when the gadget opens (a chest's loot).
void GadgetViewLinkItem(AgentId item, AgentId gadget);
void GadgetViewsShutdown();

// ---- item views --------------------------------------------------------------------------------
IAgentView::CItemView* ItemViewCreate(AgentId agent, uint32_t itemId);
IAgentView::CItemView* ItemViewFind(AgentId agent);
void ItemViewBuildModel(IAgentView::CItemView* view);
void ItemViewShow(IAgentView::CItemView* view);
void ItemViewPlayDrop(IAgentView::CItemView* view, bool effect);
void ItemViewRefresh(IAgentView::CItemView* view);
void ItemViewSetOwner(IAgentView::CItemView* view, AgentId owner);
void ItemViewRebuild(IAgentView::CItemView* view);
void ItemViewHold(IAgentView::CItemView* view, AgentId holder);
void ItemViewDestroyUnlessHeld(IAgentView::CItemView* view);
void ItemViewsSkipDrop(AgentId item);
void ItemViewsReleaseHeld(AgentId holder);
// A reserved item whose reservation ends: shown when it was still hidden.
void ItemViewAppear(AgentId item);
// The item type's {drop, pick-up} sounds.
void ItemViewGetSounds(uint32_t type, uint32_t* drop, uint32_t* pickUp);
void ItemViewsShutdown();

// ---- mannequins and flags ----------------------------------------------------------------------
void MannequinSetup(uint32_t slot, uint32_t appearance, uint32_t count, const uint32_t* slots,
                    const uint32_t* items, const uint32_t* dyes);
void MannequinSetPosition(uint32_t slot, const float position[3], const float facing[2]);
void MannequinClear(uint32_t slot);
HModel MannequinGetModel(uint32_t slot); // tests; no reference
void MannequinCollectModels(const float eye[3], float seconds, TArray<HGrModel>* list);
void MannequinsShutdown();
void AvFlagPlace(uint32_t flag, const MapPoint& point);
void AvFlagRemove(uint32_t flag);
Ghost* AvFlagGetGhost(uint32_t flag); // tests
uint32_t AvFlagModelFile(uint32_t flag);
void AvFlagsShutdown();
