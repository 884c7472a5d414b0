// AvGadget: the views of gadgets (chests, doors, catapults: agents the gadget client
// announces) and of items lying on the ground (the item client's agents).
//
// A gadget plays its idle, open and launch sequences; its launch trigger throws the
// queued projectiles, and each projectile's landing releases the waits queued on it.
// An item view shows the item's model with its marker, possibly carried in by a drop
// effect; it may start hidden until the chest it came from opens, be reserved for
// another player (grey name, not matched as "mine"), or be held by the agent picking it
// up, frozen in place until the pick-up completes.
//
// Guarantees: a gadget's triggers and actions end with it; a held item view is never
// destroyed by a destroy request, only by its holder's release; ids and records come
// from the server, so unknown ones are logged and change nothing. Game thread only.
#include "Game/AgentView/AvGadgetLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Game/AgentView/AvCharLocal.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstEffect.h"
#include "Game/Const/Programmer/ConstColor.h"
#include "Game/Const/Tool/ConstItemColor.h"
#include "Game/Gadget/Cli/GadgetCli.h"
#include "Game/Item/Cli/ItemCli.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using IAgentView::ActionChar;
using IAgentView::CGadgetView;
using IAgentView::CItemView;
using IAgentView::CTrigger;

namespace {

// Tested against ItemData flags in ItemViewBuildModel: with this bit the model comes from
// CpsCreateItemModel and the record's own fileId is not read.
constexpr uint32_t kItemRecordComposite = 0x4;
// Tested in ItemViewRefresh, where it has the same effect on the compact label as an owner other
// than the controlled agent.
constexpr uint32_t kItemRecordNotMine = 0x8;
constexpr uint32_t kItemRecordNoMarker = 0x2000;
// A modifier bit in the search mask given to MatchesMask, not an agent type: it narrows an item
// search and matches nothing by itself.
constexpr uint32_t kMaskMine = 0x1000000;
constexpr uint32_t kLabelGrey = 0xFF808080;

// The item sounds by type: {type, drop, pick-up}; other types take the defaults.
struct ItemSoundRow {
    // The row's key, compared with ItemData's type by ItemViewGetSounds. The types have gaps, so
    // the table is searched and not indexed.
    uint8_t type;
    uint32_t drop;
    uint32_t pickUp;
};
constexpr ItemSoundRow kItemSounds[15] = {
    {0, 91602, 91603},  {2, 91612, 91613},  {4, 91617, 91618},  {5, 91626, 91627},  {7, 91604, 91605},
    {10, 91619, 91620}, {13, 91617, 91618}, {15, 91612, 91613}, {16, 91612, 91613}, {19, 91602, 91603},
    {20, 91606, 91611}, {24, 91612, 91613}, {26, 91626, 91627}, {27, 91617, 91618}, {32, 91617, 91618},
};

// Links a ground item to the gadget it came from. The pair is used up when that gadget's open
// trigger fires, which then plays the item's drop.
struct ItemGadgetPair {
    AgentId item;
    AgentId gadget;
};
// Written by ItemViewHold together with AV_FLAG_HELD on the item's view. ItemViewsReleaseHeld
// finds the items of one holder through it.
struct HeldItem {
    AgentId item;
    AgentId holder;
};

std::vector<ItemGadgetPair>* s_gadgetItems;
// Items whose view must start hidden. An entry is used once: by ItemViewCreate when the view is
// made, or by ItemViewAppear if that comes first.
std::vector<AgentId>* s_hiddenStart;
std::vector<HeldItem>* s_heldItems;

// Creates the table at its first use, so only code that adds entries goes through here. Readers
// test the pointer instead, since null simply means no entries, before the first use and after
// shutdown alike.
template <typename T>
std::vector<T>& Table(std::vector<T>*& table) {
    if (!table)
        table = new std::vector<T>();
    return *table;
}

// The caller owns the returned handle and must either close it or store it in a member that is
// closed later, as ItemViewShow does with the marker.
HModel CreateFileModel(uint32_t fileId, const MathVec3& at, uint32_t flags) {
    char16_t path[16];
    FileIdToPath(path, fileId);
    return ModelCreate(path, at, flags, nullptr);
}

// Blend options of open and close: play once unless the option's half has bit 2, and
// no cross-fade unless the option forbids it.
uint32_t OpenFlags(uint32_t options, uint32_t keepFadeBit) {
    // The inversion makes a clear option bit mean play once, so options 0 gives MODEL_PLAY_ONCE |
    // 3. GadgetViewOpen passes 0x2 as the fade bit and GadgetViewClose 0x4, so one options word
    // can forbid the fade of each separately.
    return (~(options / 2) & MODEL_PLAY_ONCE) | ((options & keepFadeBit) ? 0u : 3u);
}

const ItemData* ItemRecord(const CItemView* view) {
    return ItemCliGetData(view->m_itemId);
}

// An action sits in the view's queue and in its trigger's list at the same time, so it has to
// leave both before it is freed. Otherwise one of them would keep a link into freed memory.
void ReleaseGadgetAction(ActionChar* action) {
    action->queueLink.Unlink();
    action->thirdLink.Unlink();
    ActionCharFree(action);
}

// Searches only m_triggerList. Triggers made with TriggerCreateForAgent and not linked there, such
// as the open trigger, are not found.
CTrigger* FindListedTrigger(CGadgetView* view, uint32_t type) {
    for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
        if (t->GetType() == type)
            return t;
    return nullptr;
}

// Listing is what lets later calls hang actions on the trigger through QueueUnderTrigger, and what
// lets Flush and the destructor reach it before its delay has run out.
CTrigger* ListTrigger(CGadgetView* view, uint32_t type, float delay) {
    CTrigger* trigger = TriggerCreateForAgent(type, delay, 0, view, view->m_agent);
    view->m_triggerList.LinkBefore(trigger);
    return trigger;
}

// The action under the gadget's trigger of the type (made at once when none is listed).
ActionChar* QueueUnderTrigger(CGadgetView* view, uint32_t type, uint32_t code) {
    // When a launch or a flight is already pending, the action joins it and waits for its delay.
    // Otherwise the new trigger has delay 0 and stays out of m_triggerList, so the next queued
    // action gets a trigger of its own.
    CTrigger* trigger = FindListedTrigger(view, type);
    if (!trigger)
        trigger = TriggerCreateForAgent(type, 0.0f, 0, view, view->m_agent);
    ActionChar* action = ActionCharAlloc();
    action->code = code;
    action->agent = view->m_agent;
    // Linked into both lists: the trigger's list tells OnTrigger what to do when it fires, while
    // the view's queue lets Flush and the destructor free the action even if its trigger never
    // fires.
    view->m_actionQueue.LinkBefore(action);
    trigger->m_actions.LinkBefore(action);
    return action;
}

void ReleaseGadgetLists(CGadgetView* view) {
    // Both loops take the head again on each round, so they end only because TriggerCancel and
    // ReleaseGadgetAction remove the entry from its list.
    while (CTrigger* trigger = view->m_triggerList.Head())
        TriggerCancel(trigger);
    while (ActionChar* action = view->m_actionQueue.Head())
        ReleaseGadgetAction(action);
}

// Action arguments are 32-bit words, so floats travel through them as raw bits: 1.5f is stored as
// 0x3FC00000 and BitsFloat turns it back into exactly 1.5f. A numeric cast would lose the
// fraction.
uint32_t FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// Agent 0 stands for no agent and must not count as controlled, even while
// ManagerGetControlledAgent itself returns 0.
bool IsControlled(AgentId agent) {
    return agent && agent == ManagerGetControlledAgent();
}

} // namespace

// ---- the gadget view ---------------------------------------------------------------------------
namespace IAgentView {

CGadgetView::CGadgetView(AgentId agent, uint32_t gadgetId) : CAgentView(agent, AV_TYPE_GADGET), m_gadgetId(gadgetId) {
    // A new gadget counts as closed. In this class AV_FLAG_SHOWN records the open state, set by
    // GadgetViewOpen and cleared by GadgetViewClose; CollectModels does not test it.
    m_flags &= ~(AV_FLAG_SHOWN | AV_FLAG_HELD);
    // The type's value is its model file, value2 its scale in percent.
    const GadgetCliType* record = GadgetCliGetType(gadgetId);
    m_recordFlags = record->typeFlags;
    // Models are graphics objects: contexts that draw nothing build none.
    HModel model = record->value ? CreateFileModel(record->value, m_position, 2) : nullptr;
    // A gadget without a model is still a valid view, which is why the functions below test
    // m_model before they play or tint anything.
    if (!model)
        return;
    // The view keeps the model through m_model, so the local handle is closed below and later
    // calls use only the member.
    SetModel(model);
    ModelSetCategory(m_model, 3);
    HandleClose(model);
    if (record->value2 != 100 && record->value2 != 0)
        SetScale((float)record->value2 * 0.01f, true);
    ModelPlaySequenceById(m_model, AV_GADGET_SEQ_IDLE, 7);
}

CGadgetView::~CGadgetView() {
    ReleaseGadgetLists(this);
}

// The ring is the same green for both cases; kind 1 has 0xFF in the top byte and other kinds 0x60.
uint32_t CGadgetView::GetRingStyle(uint32_t kind, AvRingRecord* ring) {
    ring->color = kind == 1 ? 0xFF00FF00u : 0x6000FF00u;
    ring->style = 1;
    return 0;
}

// The label's content word names the agent: the interface reads the gadget's name by it.
void CGadgetView::GetLabelInfo(uint32_t label[5], uint32_t* highlight) {
    label[0] = m_agent;
    label[1] = 0;
    label[2] = 0xFFFFFF00u;
    label[3] = 0xC0FFFF00u;
    label[4] = 0;
    // The null test is part of the loop condition, so a caller that wants no highlight can pass
    // null.
    for (unsigned i = 0; highlight && i < 5; ++i)
        highlight[i] = 0;
}

void CGadgetView::Update(float seconds) {
    CAgentView::Update(seconds);
}

void CGadgetView::Flush() {
    // Only the triggers listed now: a fired one may list the projectile's landing.
    FlushTriggerList(
        &m_triggerList,
        [](uint32_t type) { return type == AV_GADGET_TRIG_PROJECTILE || type == AV_GADGET_TRIG_LAUNCH; },
        [](CAgentView*, CTrigger* trigger) { TriggerCancel(trigger); });
    // What the pass above left behind is dropped without being run: first the remaining actions,
    // then triggers listed during the pass, such as the landing of a projectile that was launched
    // by it.
    while (ActionChar* action = m_actionQueue.Head())
        ReleaseGadgetAction(action);
    while (CTrigger* trigger = m_triggerList.Head())
        TriggerCancel(trigger);
}

// A culled view leaves before UpdateFade and ModelAnimate. AV_FLAG_ANIMATED is set only once the
// model has really been animated.
bool CGadgetView::CollectModels(bool culled, float seconds, TArray<HGrModel>* list) {
    if (culled)
        return false;
    UpdateFade();
    if (!m_alpha || !m_model)
        return false;
    ModelAnimate(m_model, seconds, list, 0);
    m_flags |= AV_FLAG_ANIMATED;
    return true;
}

// The priority is written even when nothing matches. A gadget can be matched only if its type
// record has at least one of the bits in 0x6: flags 0x1 give 0, flags 0x2 or 0x4 pass.
uint32_t CGadgetView::MatchesMask(uint32_t mask, float* priority) {
    if (priority)
        *priority = 0.0f;
    if (!(mask & AV_TYPE_GADGET) || !(m_recordFlags & 0x6) || (m_flags & AV_FLAG_UNSELECTABLE))
        return 0;
    return mask & AV_TYPE_GADGET;
}

// The launch and projectile cases handle one action per firing, the head of the trigger's list.
// The list may be empty, because Flush can free the actions of an unlisted trigger that fires
// afterwards, so an empty one is ignored.
void CGadgetView::OnTrigger(void* raw) {
    CTrigger* trigger = (CTrigger*)raw;
    switch (trigger->GetType()) {
    case AV_GADGET_TRIG_PROJECTILE: {
        ActionChar* action = trigger->m_actions.Head();
        if (!action)
            return;
        // The waits themselves are queued on the null view by GadgetViewQueueProjectileWait;
        // args[0] is the key that both sides share.
        if (IAgentView::CCharView* null = AvCharNullView())
            null->ReleaseProjectileWaiters(action->args[0]);
        ReleaseGadgetAction(action);
        return;
    }
    case AV_GADGET_TRIG_LAUNCH: {
        ActionChar* action = trigger->m_actions.Head();
        if (!action)
            return;
        // The arguments are laid out by GadgetViewQueueLaunchTarget: 0 key, 1 flight time, 2
        // effect id, 3 and 4 the target's x and y, 5 its plane.
        const ConstEffectData* effect = ConstEffectGet(action->args[2]);
        if (effect && effect->fileId) {
            char16_t path[16];
            FileIdToPath(path, effect->fileId);
            MathVec3 from;
            GetActionPoint(AV_GADGET_LAUNCH_KEY, &from);
            const float x = BitsFloat(action->args[3]), y = BitsFloat(action->args[4]);
            // The target carries only x, y and plane, so the height of the landing point is looked
            // up on the map when the projectile leaves.
            const float z = MapGetAltitude(MapPoint{x, y, action->args[5], 0}, 5.0f);
            const float start[3] = {from.x, from.y, from.z}, end[3] = {x, y, z};
            ProjectileCreate(path, start, end, BitsFloat(action->args[1]), 0);
        } else {
            AvLogPrintf(LOG_ERROR, u"Gadget projectile effect %u unknown", action->args[2]);
        }
        // Listed even when the effect is unknown and no projectile is drawn, so that waits queued
        // on the landing are still released after the flight time. The time must be read before
        // the action is freed below.
        ListTrigger(this, AV_GADGET_TRIG_PROJECTILE, BitsFloat(action->args[1]));
        ReleaseGadgetAction(action);
        return;
    }
    case AV_GADGET_TRIG_OPEN:
        if (trigger->m_value != AV_GADGET_SEQ_OPEN || !s_gadgetItems)
            return;
        // The index advances only past pairs of other gadgets, since an erase moves the next pair
        // into the current place. With items A, B, C linked to gadgets 1, 2, 1, opening gadget 1
        // erases A at index 0, passes B, erases C at index 1 and leaves B.
        for (size_t i = 0; i < s_gadgetItems->size();) {
            const ItemGadgetPair pair = (*s_gadgetItems)[i];
            if (pair.gadget != m_agent) {
                ++i;
                continue;
            }
            // The pair goes even if the item has no view any more; the copy taken above keeps its
            // ids usable after the erase.
            s_gadgetItems->erase(s_gadgetItems->begin() + (ptrdiff_t)i);
            if (CItemView* item = ItemViewFind(pair.item))
                ItemViewPlayDrop(item, true);
        }
        return;
    default:
        return;
    }
}

} // namespace IAgentView

CGadgetView* GadgetViewCreate(AgentId agent, uint32_t gadgetId) {
    return new CGadgetView(agent, gadgetId);
}

// The cast gives null for a view that is not a CGadgetView, for example one made by a seam
// factory, so callers must test the result.
CGadgetView* GadgetViewFind(AgentId agent) {
    return dynamic_cast<CGadgetView*>(ManagerFindGadgetView(agent));
}

void GadgetViewOpen(CGadgetView* view, uint32_t options) {
    float at = 0.0f;
    const int32_t index = view->m_model ? AvSeqChooseIndex(view->m_model, AV_GADGET_SEQ_OPEN, 0) : -1;
    if (index >= 0) {
        ModelPlaySequence(view->m_model, (unsigned)index, OpenFlags(options, 0x2));
        // The linked items drop when the animation reaches its event 1. An infinite time is
        // replaced by 0, because a trigger with that delay would not fire.
        at = AvSeqEventTime(view->m_model, index, 1);
        if (std::isinf(at))
            at = 0.0f;
    }
    // Created even without a model or an open sequence, so that the linked items still appear. It
    // is not put in m_triggerList, so Flush neither fires nor cancels it.
    TriggerCreateForAgent(AV_GADGET_TRIG_OPEN, at, AV_GADGET_SEQ_OPEN, view, view->m_agent);
    view->m_flags |= AV_FLAG_SHOWN;
}

void GadgetViewClose(CGadgetView* view, uint32_t options) {
    // Closing returns to the idle sequence, or to sequence 0 if the model has no idle one. With
    // neither, only the flag changes.
    int32_t index = view->m_model ? AvSeqChooseIndex(view->m_model, AV_GADGET_SEQ_IDLE, 0) : -1;
    if (index < 0 && view->m_model)
        index = AvSeqChooseIndex(view->m_model, 0, 0);
    if (index >= 0)
        ModelPlaySequence(view->m_model, (unsigned)index, OpenFlags(options, 0x4));
    view->m_flags &= ~AV_FLAG_SHOWN;
}

// Call this before GadgetViewQueueLaunchTarget: it lists the launch trigger that the target then
// joins, so that the projectile leaves at the animation's event 1. Without a model nothing is
// listed and a queued target gets a trigger with delay 0.
void GadgetViewLaunch(CGadgetView* view) {
    if (!view->m_model)
        return;
    int32_t index = AvSeqChooseIndex(view->m_model, AV_GADGET_SEQ_LAUNCH, 0);
    if (index < 0) {
        AvLogPrintf(LOG_ERROR, u"Gadget lacks launch animation");
        index = 0;
    }
    ModelPlaySequence(view->m_model, (unsigned)index, MODEL_PLAY_ONCE);
    float at = AvSeqEventTime(view->m_model, index, 1);
    // A missing or negative event time becomes 0, so the projectile still leaves, at the start of
    // the animation.
    if (std::isinf(at) || at < 0.0f) {
        AvLogPrintf(LOG_ERROR, u"Gadget launch animation lacks execute trigger");
        at = 0.0f;
    }
    ListTrigger(view, AV_GADGET_TRIG_LAUNCH, at);
}

void GadgetViewQueueLaunchTarget(CGadgetView* view, const MapPoint& target, float flightTime, uint32_t effectId,
                                 uint32_t key) {
    // The words must keep the order in which OnTrigger reads them back. The plane and the ids are
    // stored as they are; the floats go in as bits.
    ActionChar* action = QueueUnderTrigger(view, AV_GADGET_TRIG_LAUNCH, AV_ACT_PROJECTILE);
    const uint32_t words[6] = {key, FloatBits(flightTime), effectId, FloatBits(target.x), FloatBits(target.y),
                               target.plane};
    memcpy(action->args, words, sizeof(words));
}

void GadgetViewQueueProjectileWait(CGadgetView* view, uint32_t key, uint32_t value) {
    // Two actions share the key. The one on the gadget hangs under the landing trigger and tells
    // OnTrigger which key to release; the one on the null view is the wait itself and also carries
    // the value.
    ActionChar* action = QueueUnderTrigger(view, AV_GADGET_TRIG_PROJECTILE, AV_ACT_PROJECTILE_WAIT);
    action->args[0] = key;
    if (IAgentView::CCharView* null = AvCharNullView()) {
        ActionChar* wait = null->QueueAction(AV_ACT_PROJECTILE_WAIT);
        wait->args[0] = key;
        wait->args[1] = value;
        null->ProcessActions();
    }
}

void GadgetViewTint(CGadgetView* view, uint32_t colourId) {
    if (!view->m_model)
        return;
    // Blit 2 is preferred and blit 1 is the fallback. Only the first one that has a texture is
    // changed.
    for (unsigned blit : {2u, 1u}) {
        HGrTexture texture = nullptr;
        ModelGetTextureBlit(view->m_model, blit, &texture, nullptr);
        if (!texture)
            continue;
        // Runs even when colourId is 0 or has no record; in those cases the texture gets no colour
        // shift afterwards.
        ModelUpdateTextureBlit(view->m_model, blit);
        if (colourId)
            if (const ConstColorShift* shift = ConstColorGetRecord(colourId))
                GrTextureAdjustColor(texture, shift->shift0, shift->shift1, shift->angle, shift->shift3,
                                     shift->shift4);
        HandleClose(texture);
        return;
    }
}

// An emblem is painted together with the party colour, while a party without one gets just the
// colour shift. Both need the texture of blit 2; a model without it is tinted by GadgetViewTint,
// which can fall back to blit 1.
void GadgetViewSetPartyColor(CGadgetView* view, const AvPartyColour* party) {
    if (!party || !party->partyId) {
        AvRefuse("GadgetViewSetPartyColor", "partyId", view->m_agent);
        return;
    }
    HGrTexture texture = nullptr;
    if (view->m_model)
        ModelGetTextureBlit(view->m_model, 2, &texture, nullptr);
    if (!texture) {
        GadgetViewTint(view, party->colourId);
        return;
    }
    ModelUpdateTextureBlit(view->m_model, 2);
    if (party->emblem) {
        CpsPaintEmblem(texture, 0, party->emblem, party->colourId);
    } else if (const ConstColorShift* shift = party->colourId ? ConstColorGetRecord(party->colourId) : nullptr) {
        GrTextureAdjustColor(texture, shift->shift0, shift->shift1, shift->angle, shift->shift3, shift->shift4);
    }
    HandleClose(texture);
}

void GadgetViewSetUnselectable(CGadgetView* view, bool on) {
    if (on) {
        view->m_flags |= AV_FLAG_UNSELECTABLE;
        // The flag only stops new matches in MatchesMask, so a gadget that is already targeted has
        // to lose both target states here.
        view->SetTargeted(false);
        view->SetAutoTargeted(false);
    } else {
        view->m_flags &= ~AV_FLAG_UNSELECTABLE;
    }
}

// Must be called before the gadget's open trigger fires, since that is when the pairs are read.
// The item's view need not exist yet.
void GadgetViewLinkItem(AgentId item, AgentId gadget) {
    Table(s_gadgetItems).push_back({item, gadget});
}

void GadgetViewsShutdown() {
    delete s_gadgetItems;
    s_gadgetItems = nullptr;
}

// ---- the item view -----------------------------------------------------------------------------
namespace IAgentView {

CItemView::CItemView(AgentId agent, uint32_t itemId) : CAgentView(agent, AV_TYPE_ITEM), m_itemId(itemId) {}

CItemView::~CItemView() {
    // The table may already be gone, because ItemViewsShutdown can run while views still exist.
    if (s_heldItems)
        for (size_t i = 0; i < s_heldItems->size(); ++i)
            if ((*s_heldItems)[i].item == m_agent) {
                s_heldItems->erase(s_heldItems->begin() + (ptrdiff_t)i);
                break;
            }
    HandleCloseSafe(m_marker);
    m_marker = nullptr;
    // The model hangs on the drop effect, so it is unlinked while both handles are still open.
    if (m_dropEffect && m_model)
        ModelUnlink(m_dropEffect, AV_ITEM_DROP_KEY, m_model);
    HandleCloseSafe(m_dropEffect);
    m_dropEffect = nullptr;
}

uint32_t CItemView::GetRingStyle(uint32_t kind, AvRingRecord* ring) {
    ring->color = kind == 1 ? 0xFF00FF00u : 0x6000FF00u;
    ring->style = 1;
    return 0;
}

// Word 0 names the item's agent: the interface composes the item's name by it (with
// the reserved form when word 2 is grey).
void CItemView::GetLabelInfo(uint32_t label[5], uint32_t* highlight) {
    // Cleared before the item is validated, so an item the client no longer knows gives an
    // all-zero label.
    memset(label, 0, 5 * sizeof(uint32_t));
    if (highlight)
        memset(highlight, 0, 5 * sizeof(uint32_t));
    if (!ItemCliValidate(m_itemId))
        return;
    // A reservation ends with its owner: once that agent is gone, the item is labelled as free for
    // everyone.
    if (m_owner && !AgentExists(m_owner))
        m_owner = 0;
    const bool mine = !m_owner || IsControlled(m_owner);
    label[0] = m_agent;
    label[1] = 1;
    label[2] = label[3] = mine ? 0u : kLabelGrey;
    if (highlight) {
        highlight[0] = m_agent;
        uint32_t def = 0;
        void* user = nullptr;
        // The owner's name follows the item's (strings 2 and 2502): word 1 names it.
        if (m_owner && AgentGetInfo(m_owner, &def, &user) && def == 1)
            highlight[1] = m_owner;
    }
}

void CItemView::Update(float seconds) {
    if (!(m_flags & AV_FLAG_HELD))
        CAgentView::Update(seconds);
}

bool CItemView::RayTest(const MathVec3& origin, const MathVec3& direction, float* distance) {
    if (!m_alpha)
        return false;
    // Small items stay easy to hit: the cylinder is at least 25 high and half again as wide as the
    // item. At z 100 with height 10 and radius 20 it spans z 75 to 100 with radius 30.
    const float height = std::max(Height(), 25.0f);
    return AvUtilRayCylinder(m_position.x, m_position.y, 1.5f * Radius(), m_position.z - height, m_position.z, origin,
                             direction, distance);
}

bool CItemView::CollectModels(bool culled, float seconds, TArray<HGrModel>* list) {
    if (culled)
        return false;
    if (ManagerTestModeFlags(AV_MODE_ALL_OPAQUE)) {
        // In this mode only item types 6 and 21 are drawn.
        const uint8_t type = ItemRecord(this)->type;
        if (type != 6 && type != 21)
            return false;
    }
    UpdateFade();
    if (!(m_flags & AV_FLAG_SHOWN) || !m_alpha)
        return false;
    // While the drop effect runs, only the effect is animated here, because the item's model is
    // linked to it at AV_ITEM_DROP_KEY and is carried along.
    if (HModel shown = m_dropEffect ? m_dropEffect : m_model)
        ModelAnimate(shown, seconds, list, 0);
    if (m_marker)
        ModelAnimate(m_marker, seconds, list, 0);
    m_flags |= AV_FLAG_ANIMATED;
    return true;
}

uint32_t CItemView::MatchesMask(uint32_t mask, float* priority) {
    if (priority)
        *priority = 0.0f;
    if (!(mask & AV_TYPE_ITEM) || (m_flags & AV_FLAG_HELD))
        return 0;
    // An item is left out only when its owner still exists and is not the controlled agent.
    // Unowned items and those whose owner is gone count as mine.
    if ((mask & kMaskMine) && m_owner && AgentExists(m_owner) && !IsControlled(m_owner))
        return 0;
    return mask & AV_TYPE_ITEM;
}

void CItemView::OnTrigger(void* raw) {
    CTrigger* trigger = (CTrigger*)raw;
    // The effect may be gone by the time its trigger fires, and then there is nothing left to
    // finish.
    if (trigger->GetType() != AV_ITEM_TRIG_DROP || !m_dropEffect)
        return;
    if (m_model)
        ModelUnlink(m_dropEffect, AV_ITEM_DROP_KEY, m_model);
    HandleClose(m_dropEffect);
    // Cleared before ItemViewShow so that CollectModels animates the item's own model again.
    m_dropEffect = nullptr;
    ItemViewShow(this);
}

} // namespace IAgentView

CItemView* ItemViewCreate(AgentId agent, uint32_t itemId) {
    CItemView* view = new CItemView(agent, itemId);
    ItemViewBuildModel(view);
    // A hidden item returns without AV_FLAG_SHOWN, so it has a model but is not drawn and makes no
    // sound until ItemViewAppear or its gadget's open trigger reveals it.
    if (s_hiddenStart)
        for (size_t i = 0; i < s_hiddenStart->size(); ++i)
            if ((*s_hiddenStart)[i] == agent) {
                s_hiddenStart->erase(s_hiddenStart->begin() + (ptrdiff_t)i);
                return view;
            }
    view->m_flags |= AV_FLAG_SHOWN;
    ItemViewShow(view);
    return view;
}

CItemView* ItemViewFind(AgentId agent) {
    return dynamic_cast<CItemView*>(ManagerFindItemView(agent));
}

// Only makes the model; marker, sound and the shown flag are left to the callers. A record with
// neither the composite bit nor a file leaves the view without a model.
void ItemViewBuildModel(CItemView* view) {
    const ItemData* record = ItemRecord(view);
    HModel model = nullptr;
    if (record->flags & kItemRecordComposite) {
        const float at[3] = {view->m_position.x, view->m_position.y, view->m_position.z};
        model = CpsCreateItemModel(view->m_itemId, at);
    } else if (record->fileId) {
        model = CreateFileModel(record->fileId, view->m_position, 2);
        // An identity dye would change nothing, so the texture is fetched and recoloured only for
        // other dyes.
        if (model && !ConstItemColorIsIdentity(record->dye, record->flags)) {
            HGrTexture texture = nullptr;
            ModelGetTextureBlit(model, 1, &texture, nullptr);
            if (texture) {
                ConstColorShift shift;
                ConstItemColorUnpack(record->dye, record->flags, record->material, &shift);
                GrTextureAdjustColor(texture, shift.shift0, shift.shift1, shift.angle, shift.shift3, shift.shift4);
                HandleClose(texture);
            }
        }
    }
    if (!model)
        return;
    view->SetModel(model);
    HandleClose(model);
    ModelPlaySequenceById(view->m_model, AV_ITEM_SEQ_IDLE, 3);
    const MathVec3 forward = {view->m_facing.x, view->m_facing.y, 0.0f};
    ModelSetPositionFacing(view->m_model, view->m_position, forward);
}

void ItemViewGetSounds(uint32_t type, uint32_t* drop, uint32_t* pickUp) {
    *drop = AV_ITEM_SOUND_DROP_DEFAULT;
    *pickUp = AV_ITEM_SOUND_PICK_UP_DEFAULT;
    // The defaults are set first and a matching row overwrites them: type 2 gives 91612 and 91613,
    // while type 3 has no row and keeps the defaults.
    for (const ItemSoundRow& row : kItemSounds)
        if (row.type == type) {
            *drop = row.drop;
            *pickUp = row.pickUp;
        }
}

// Does not set AV_FLAG_SHOWN; callers do that beforehand. The marker is made only once, but the
// drop sound plays at each call.
void ItemViewShow(CItemView* view) {
    const ItemData* record = ItemRecord(view);
    if (!(record->flags & kItemRecordNoMarker) && !view->m_marker)
        view->m_marker = CreateFileModel(AV_ITEM_MARKER_FILE, view->m_position, 2);
    uint32_t drop, pickUp;
    ItemViewGetSounds(record->type, &drop, &pickUp);
    AvSoundPlayFile(drop, view->m_position, false);
    ItemViewRefresh(view);
}

void ItemViewPlayDrop(CItemView* view, bool effect) {
    view->m_flags |= AV_FLAG_SHOWN;
    if (effect && !view->m_dropEffect) {
        HModel drop = CreateFileModel(AV_ITEM_DROP_FILE, view->m_position, 2);
        const int32_t index = drop ? AvSeqChooseIndex(drop, 0, 0) : -1;
        // The effect is used only if it has a sequence to play and there is a model for it to
        // carry. Otherwise its handle is closed and the item shows at once.
        if (index >= 0 && view->m_model) {
            view->m_dropEffect = drop;
            ModelPlaySequence(drop, (unsigned)index, MODEL_PLAY_ONCE);
            ModelLink(drop, AV_ITEM_DROP_KEY, view->m_model, 0);
            // The trigger lasts as long as the effect's sequence. When it fires, OnTrigger removes
            // the effect and calls ItemViewShow, so marker and sound come after the drop.
            TriggerCreateForAgent(AV_ITEM_TRIG_DROP, AvSeqGetDuration(drop, index), 0, view, view->m_agent);
            return;
        }
        HandleCloseSafe(drop);
    }
    ItemViewShow(view);
}

void ItemViewRefresh(CItemView* view) {
    // The item is validated before its record is read. A foreign owner has the same effect as the
    // record's bit, even when the item is no longer valid.
    const bool notMine = (ItemCliValidate(view->m_itemId) && (ItemRecord(view)->flags & kItemRecordNotMine)) ||
                         (view->m_owner && !IsControlled(view->m_owner));
    view->SetFlags(AV_FLAG_NO_COMPACT_LABEL, notMine);
}

void ItemViewSetOwner(CItemView* view, AgentId owner) {
    if (view->m_owner == owner)
        return;
    view->m_owner = owner;
    AvSelectRefreshAgent(view->m_agent);
    // A hidden item needs no refresh now, because ItemViewShow does it when the item appears.
    if (view->m_flags & AV_FLAG_SHOWN)
        ItemViewRefresh(view);
}

// Swaps the model under a running drop effect: the old one is unlinked before its release and the
// new one linked at the same key. Marker, sound and shown state stay as they are.
void ItemViewRebuild(CItemView* view) {
    if (view->m_dropEffect && view->m_model)
        ModelUnlink(view->m_dropEffect, AV_ITEM_DROP_KEY, view->m_model);
    if (view->m_model)
        view->ReleaseModel();
    ItemViewBuildModel(view);
    if (view->m_dropEffect && view->m_model)
        ModelLink(view->m_dropEffect, AV_ITEM_DROP_KEY, view->m_model, 0);
}

// The table entry and the flag belong together: the flag freezes and protects the view, and the
// entry is the way ItemViewsReleaseHeld finds it again.
void ItemViewHold(CItemView* view, AgentId holder) {
    Table(s_heldItems).push_back({view->m_agent, holder});
    view->m_flags |= AV_FLAG_HELD;
}

void ItemViewDestroyUnlessHeld(CItemView* view) {
    if (!(view->m_flags & AV_FLAG_HELD))
        ManagerDestroyAgent(view);
}

// Must come before the item's view is created, since ItemViewCreate is what reads the entry.
void ItemViewsSkipDrop(AgentId item) {
    Table(s_hiddenStart).push_back(item);
}

void ItemViewsReleaseHeld(AgentId holder) {
    if (!s_heldItems)
        return;
    for (size_t i = 0; i < s_heldItems->size();) {
        const HeldItem held = (*s_heldItems)[i];
        if (held.holder != holder) {
            ++i;
            continue;
        }
        // Erased before the view is destroyed, because the view's destructor also looks for its
        // entry and would otherwise change the table under this loop.
        s_heldItems->erase(s_heldItems->begin() + (ptrdiff_t)i);
        CItemView* view = ItemViewFind(held.item);
        if (!view)
            continue;
        // The pick-up sound and the message are only for the player's own agent. Both need the
        // view's data, so they come before it is destroyed; the message points to a local copy of
        // the id.
        if (IsControlled(holder)) {
            uint32_t drop, pickUp;
            ItemViewGetSounds(ItemRecord(view)->type, &drop, &pickUp);
            AvSoundPlayFile(pickUp, view->m_position, false);
            uint32_t itemId = view->m_itemId;
            FrameBroadcastMessage(AV_MSG_ITEM_PICKED_UP, &itemId, nullptr);
        }
        view->m_flags &= ~AV_FLAG_HELD;
        ManagerDestroyAgent(view);
    }
}

void ItemViewAppear(AgentId item) {
    // Works in either order. If the view does not exist yet, removing the entry makes
    // ItemViewCreate show it at once; if it exists and is hidden, it is shown below without the
    // drop effect.
    if (s_hiddenStart)
        for (size_t i = 0; i < s_hiddenStart->size(); ++i)
            if ((*s_hiddenStart)[i] == item) {
                s_hiddenStart->erase(s_hiddenStart->begin() + (ptrdiff_t)i);
                break;
            }
    CItemView* view = ItemViewFind(item);
    if (view && !(view->m_flags & AV_FLAG_SHOWN))
        ItemViewPlayDrop(view, false);
}

void ItemViewsShutdown() {
    // The pointers are reset so that later readers see empty tables and Table can create new ones.
    delete s_hiddenStart;
    s_hiddenStart = nullptr;
    delete s_heldItems;
    s_heldItems = nullptr;
}

// ---- the API's entry points --------------------------------------------------------------------
IAgentView::CAgentView* AvGadgetViewNew(AgentId agent, uint32_t gadgetId) {
    const AvSeamFactories* factories = AvSeamGetFactories();
    if (factories->gadgetView)
        return factories->gadgetView(agent, gadgetId);
    return GadgetViewCreate(agent, gadgetId);
}

// The item pointer carries an integer id, not an address. It is cut back to 32 bits for
// ItemViewCreate, while a seam factory receives it unchanged.
IAgentView::CAgentView* AvItemViewNew(AgentId agent, void* item) {
    const AvSeamFactories* factories = AvSeamGetFactories();
    if (factories->itemView)
        return factories->itemView(agent, item);
    return ItemViewCreate(agent, (uint32_t)(uintptr_t)item);
}

void AvGadgetShutdown() {
    AvSeamRecord("AvGadgetShutdown");
    GadgetViewsShutdown();
}

void AvItemShutdown() {
    AvSeamRecord("AvItemShutdown");
    ItemViewsShutdown();
}

// Recomputes the compact-label flag of the item views, which depends on the controlled agent and
// so can go stale when that agent changes. No sound is played and no marker is made.
void AvItemRefreshAll() {
    TArray<AgentId> agents;
    ManagerCollectAgents(AV_TYPE_ITEM, &agents);
    for (AgentId agent : agents)
        if (CItemView* view = ItemViewFind(agent))
            ItemViewRefresh(view);
    ArrayClear(&agents);
}
