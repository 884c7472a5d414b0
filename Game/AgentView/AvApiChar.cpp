// AvApiChar: the agent-view API's rows about character actions and effects, gadget,
// item, mannequin and flag views. Each row looks the id's view up at the call. The
// character rows that read and set character data live with the data (AvCharData),
// those about the view itself with the view (AvChar); the queued actions
// are the actions' (AvCharAction), the queued effects the effects' (AvCharEffect).
#include "Game/AgentView/AvCharLocal.h"
#include "Game/AgentView/AvGadgetLocal.h"

#include "Game/Gadget/Cli/GadgetCli.h"

#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"

using IAgentView::CAgentView;
using IAgentView::CCharView;

namespace {

// Mode bit set by AvBeginRefreshCharacters, cleared by AvRefreshCharacters and read by
// AvIsRefreshing.
constexpr uint32_t kModeRefreshing = 0x1;

// Holds the shadow mode between AvBeginRefreshCharacters and AvRefreshCharacters. There is one
// slot, so the two must be called in pairs: a second begin would save the forced mode 1 over the
// real one, and a refresh with no begin before it would restore 0.
uint32_t s_savedShadowMode;

// Gives the base view, enough to test for presence or pass to AvRequireView; CharView gives the
// derived type for rows that call character methods.
CAgentView* Char(AgentId agent) {
    return ManagerFindCharView(agent);
}

CCharView* CharView(AgentId agent) {
    return AvCharFind(agent);
}

// A row that needs a character view.
CAgentView* RequireChar(AgentId agent, const char* row) {
    return AvRequireView(Char(agent), row, agent);
}

} // namespace

// ---- 4. character views (the data rows are AvCharData's, the view's own AvChar's) ------------
void AvCharEquipFromClient(AgentId agent, bool unequip) {
    // An agent without a character view is skipped without a log line.
    if (!Char(agent))
        return;
    // Hands 0 and 1 are handled separately. Unequipping queues both without asking the client.
    // Equipping acts only on a hand with a non-zero item: with items 0 and 52, hand 0 is left as
    // it is and hand 1 gets 52.
    for (uint32_t hand = 0; hand < 2; ++hand) {
        if (unequip) {
            AvCharActUnequip(agent, hand);
        } else if (const uint32_t item = CharCliAgentGetEquipment(agent, hand)) {
            AvCharActEquip(agent, hand, item);
        }
    }
}




void AvCharShowCape(AgentId agent, uint32_t value) {
    // Like most rows in this group, it does nothing and logs nothing when the agent has no
    // character view.
    if (CCharView* view = CharView(agent))
        view->ShowCape(value != 0);
}

void AvCharBuildPreview(AgentId agent, HModel* model, void** composite) {
    // Each output that was supplied is cleared before any check, so every early return leaves null
    // and not an old handle.
    if (model)
        *model = nullptr;
    if (composite)
        *composite = nullptr;
    CCharView* view = CharView(agent);
    // Both outputs are required for a build. With just one supplied nothing is built, and that one
    // stays null.
    if (!view || !model || !composite)
        return;
    view->BuildPreview(model, composite);
}

void AvCharStartDeformer(AgentId agent, uint32_t deformer, bool looping) {
    if (CCharView* view = CharView(agent))
        view->StartDeformer(deformer, looping);
}

void AvCharStopDeformer(AgentId agent, uint32_t deformer) {
    if (CCharView* view = CharView(agent))
        view->StopDeformer(deformer);
}

void AvCharSetDeformerWeight(AgentId agent, uint32_t deformer, float weight) {
    if (CCharView* view = CharView(agent))
        view->SetDeformerWeight(deformer, weight);
}

void AvCharStartLipSync(AgentId agent, void* sound) {
    if (CCharView* view = CharView(agent))
        view->StartLipSync((HSound)sound);
}

void AvCharStopLipSync(AgentId agent) {
    if (CCharView* view = CharView(agent))
        view->StopLipSync();
}

void AvCharPlayVoice(AgentId agent, const char16_t* file, uint32_t flags) {
    if (CCharView* view = CharView(agent))
        view->PlayVoice(file, flags);
}

// The second argument is ignored; every call asks for the same refresh.
void AvCharRefreshComposite(AgentId agent, uint32_t) {
    if (CCharView* view = CharView(agent))
        view->RefreshComposite();
}

void AvCharShowBang(AgentId agent, uint32_t value) {
    if (CCharView* view = CharView(agent))
        view->ShowBang(value);
}

void AvCharHideBang(AgentId agent) {
    if (CCharView* view = CharView(agent))
        view->HideBang();
}

void AvCharSetGlow(AgentId agent, uint32_t value) {
    if (CCharView* view = CharView(agent))
        view->SetGlow(value);
}

void AvCharTransform(AgentId agent, uint32_t classId) {
    // A missing view is logged by RequireChar, and dynamic_cast passes its null through. A view
    // that exists but is not a CCharView is skipped without a log line.
    if (CCharView* view = dynamic_cast<CCharView*>(RequireChar(agent, "AvCharTransform")))
        view->Transform(classId);
}

void AvCharRevertTransform(AgentId agent) {
    if (CCharView* view = dynamic_cast<CCharView*>(RequireChar(agent, "AvCharRevertTransform")))
        view->RevertTransform();
}

// First half of a pair: the flag, the disabled selection and the forced shadow mode last until
// AvRefreshCharacters undoes them.
void AvBeginRefreshCharacters() {
    ManagerSetModeFlags(kModeRefreshing);
    ManagerSelectDisable();
    // Must be read before the next line, or the forced mode 1 would be what gets restored.
    s_savedShadowMode = ShadowsGetMode();
    ShadowsSetMode(1);
}

void AvRefreshCharacters() {
    // Cleared before the loop, so AvIsRefreshing already answers false while emotes are stopped
    // and equipment is put back.
    ManagerClearModeFlags(kModeRefreshing);
    ManagerSelectEnable();
    TArray<AgentId> agents;
    // The ids are gathered into a list first, so the loop works from a fixed set and not from the
    // manager's own collection.
    ManagerCollectAgents(AV_TYPE_CHAR, &agents);
    for (AgentId agent : agents) {
        // Each id is looked up again at its turn; one without a character view is logged and
        // skipped, and the rest are still refreshed.
        if (!AvRequireView(Char(agent), "AvRefreshCharacters", agent))
            continue;
        AvCharStopEmote(agent);
        // With unequip false, only hands for which the client reports an item are queued; an empty
        // hand gets no action.
        AvCharEquipFromClient(agent, false);
    }
    ArrayClear(&agents);
    // Restored last, so the forced shadow mode covers the whole loop.
    ShadowsSetMode(s_savedShadowMode);
}

bool AvIsRefreshing() {
    return ManagerTestModeFlags(kModeRefreshing) != 0;
}

// ---- 5. gadget, item, mannequin and flag views --------------------------------------------------
static IAgentView::CGadgetView* Gadget(AgentId agent, const char* row, bool required) {
    // The required argument decides only whether a missing view is logged; the caller gets null in
    // both cases and must test for it.
    IAgentView::CGadgetView* view = GadgetViewFind(agent);
    // The cast back to CGadgetView holds because AvRequireView returns the very pointer it was
    // given.
    return required ? (IAgentView::CGadgetView*)AvRequireView(view, row, agent) : view;
}

void AvGadgetOpen(AgentId agent, uint32_t flags) {
    if (IAgentView::CGadgetView* view = Gadget(agent, "AvGadgetOpen", true))
        GadgetViewOpen(view, flags);
}

void AvGadgetClose(AgentId agent, uint32_t flags) {
    if (IAgentView::CGadgetView* view = Gadget(agent, "AvGadgetClose", true))
        GadgetViewClose(view, flags);
}

void AvGadgetLaunch(AgentId agent) {
    // Not required: a launch for an agent without a gadget view is dropped with no log line, as
    // are the two queue rows below, whereas open and close log it.
    if (IAgentView::CGadgetView* view = Gadget(agent, "AvGadgetLaunch", false))
        GadgetViewLaunch(view);
}

void AvGadgetQueueProjectile(AgentId agent, const MapPoint& point, float flightTime, uint32_t key, uint32_t value) {
    if (IAgentView::CGadgetView* view = Gadget(agent, "AvGadgetQueueProjectile", false))
        GadgetViewQueueLaunchTarget(view, point, flightTime, value, key);
}

void AvGadgetQueueProjectileWait(AgentId agent, uint32_t key, uint32_t value) {
    if (IAgentView::CGadgetView* view = Gadget(agent, "AvGadgetQueueProjectileWait", false))
        GadgetViewQueueProjectileWait(view, key, value);
}

void AvGadgetSetTeamColour(AgentId agent, uint32_t colour) {
    if (IAgentView::CGadgetView* view = Gadget(agent, "AvGadgetSetTeamColour", true))
        GadgetViewTint(view, colour);
}

void AvGadgetSetPartyColour(AgentId agent, const void* record) {
    // The record is passed untyped and read as an AvPartyColour, so the caller must supply exactly
    // that type.
    if (IAgentView::CGadgetView* view = Gadget(agent, "AvGadgetSetPartyColour", true))
        GadgetViewSetPartyColor(view, (const AvPartyColour*)record);
}

void AvGadgetSetUntargetable(AgentId agent, bool untargetable) {
    if (IAgentView::CGadgetView* view = Gadget(agent, "AvGadgetSetUntargetable", true))
        GadgetViewSetUnselectable(view, untargetable);
}

uint32_t AvGadgetGetClientWord(AgentId agent) {
    IAgentView::CGadgetView* view = Gadget(agent, "AvGadgetGetClientWord", true);
    // The flags belong to the gadget's type, found through the view's gadget id. A missing view
    // gives 0, the same answer as a type with no flags set.
    return view ? GadgetCliGetType(view->m_gadgetId)->typeFlags : 0;
}

uint32_t AvItemSetState(AgentId agent, uint32_t value) {
    IAgentView::CItemView* view = ItemViewFind(agent);
    // Returns 0 when there is no item view and otherwise echoes the value, so a caller that passes
    // 0 cannot tell the two apart.
    if (!view)
        return 0;
    ItemViewSetOwner(view, value);
    return value;
}

void* AvItemGetObject(AgentId agent) {
    IAgentView::CItemView* view = ItemViewFind(agent);
    // The pointer is the item id in disguise: id 5 comes back as address 5. It must be cast back
    // to an integer and never dereferenced.
    return view ? (void*)(uintptr_t)view->m_itemId : nullptr;
}

void AvItemRefresh(AgentId agent) {
    if (IAgentView::CItemView* view = ItemViewFind(agent))
        ItemViewRebuild(view);
}

// The item an agent picks up is held by it until the pick-up completes; an item taken
// by anything else goes at once.
void AvItemAttach(AgentId agent, AgentId other) {
    IAgentView::CItemView* view = ItemViewFind(agent);
    if (!view)
        return;
    // What decides is whether the other agent has a character view at this moment. An id of 0, or
    // one whose view does not exist yet, takes the destroy branch, which by its name spares an
    // item already held.
    if (Char(other))
        ItemViewHold(view, other);
    else
        ItemViewDestroyUnlessHeld(view);
}

void AvMannequinSet(uint32_t index, uint32_t value) {
    // The short form of AvMannequinSetup: a count of 0 goes with the null arrays, so there are no
    // slots, items or dyes to read.
    MannequinSetup(index, value, 0, nullptr, nullptr, nullptr);
}

void AvMannequinSetup(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* slots,
                      const uint32_t* items, const uint32_t* dyes) {
    MannequinSetup(index, appearance, count, slots, items, dyes);
}

void AvMannequinRemove(uint32_t index) {
    MannequinClear(index);
}

void AvMannequinPlace(uint32_t index, const float* position, const float* facing) {
    MannequinSetPosition(index, position, facing);
}

// The last argument is ignored; index and point alone decide the placement.
void AvFlagSet(uint32_t index, const MapPoint& point, uint32_t) {
    AvFlagPlace(index, point);
}

void AvFlagClear(uint32_t index) {
    AvFlagRemove(index);
}
