// AvApiChar: the agent-view API's rows about character actions and effects, gadget,
// item, mannequin and flag views. Each row looks the id's view up at the call. The
// character rows that read and set character data live with the data (AvCharData),
// those about the view itself with the view (AvChar); the queued actions
// are the actions' (AvCharAction), the queued effects the effects' (AvCharEffect).
#include "Game/AgentView/AvLocal.h"

#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"

using IAgentView::CAgentView;

namespace {

constexpr uint32_t kItemRemoving = 0x10000;
constexpr uint32_t kGadgetUntargetable = 0x20000;
constexpr uint32_t kModeRefreshing = 0x1;

uint32_t s_savedShadowMode;

CAgentView* Char(AgentId agent) {
    return ManagerFindCharView(agent);
}

// A row that needs a character view.
CAgentView* RequireChar(AgentId agent, const char* row) {
    return AvRequireView(Char(agent), row, agent);
}

} // namespace

// ---- 4. character views (the data rows are AvCharData's, the view's own AvChar's) ------------
void AvCharEquipFromClient(AgentId agent, bool unequip) {
    if (!Char(agent))
        return;
    for (uint32_t hand = 0; hand < 2; ++hand) {
        if (unequip) {
            AvCharActUnequip(agent, hand);
        } else if (const uint32_t item = CharCliAgentGetEquipment(agent, hand)) {
            AvCharActEquip(agent, hand, item);
        }
    }
}




void AvCharShowCape(AgentId, uint32_t) {}

void AvCharBuildPreview(AgentId, HModel* model, void** composite) {
    if (model)
        *model = nullptr;
    if (composite)
        *composite = nullptr;
}

void AvCharStartDeformer(AgentId, uint32_t, float) {}
void AvCharStopDeformer(AgentId, uint32_t) {}
void AvCharSetDeformerWeight(AgentId, uint32_t, float) {}
void AvCharStartLipSync(AgentId, void*) {}
void AvCharStopLipSync(AgentId) {}
void AvCharPlayVoice(AgentId, void*, uint32_t) {}
void AvCharRefreshComposite(AgentId, uint32_t) {}
void AvCharShowBang(AgentId, uint32_t) {}
void AvCharHideBang(AgentId) {}
void AvCharSetGlow(AgentId, uint32_t) {}

void AvCharTransform(AgentId agent, uint32_t) {
    RequireChar(agent, "AvCharTransform");
}

void AvCharRevertTransform(AgentId agent) {
    RequireChar(agent, "AvCharRevertTransform");
}


void AvBeginRefreshCharacters() {
    ManagerSetModeFlags(kModeRefreshing);
    ManagerSelectDisable();
    s_savedShadowMode = ShadowsGetMode();
    ShadowsSetMode(1);
}

void AvRefreshCharacters() {
    ManagerClearModeFlags(kModeRefreshing);
    ManagerSelectEnable();
    TArray<AgentId> agents;
    ManagerCollectAgents(AV_TYPE_CHAR, &agents);
    for (AgentId agent : agents) {
        if (!AvRequireView(Char(agent), "AvRefreshCharacters", agent))
            continue;
        AvCharStopEmote(agent);
        AvCharEquipFromClient(agent, false);
    }
    ArrayClear(&agents);
    ShadowsSetMode(s_savedShadowMode);
}

bool AvIsRefreshing() {
    return ManagerTestModeFlags(kModeRefreshing) != 0;
}

// ---- 5. gadget, item, mannequin and flag views --------------------------------------------------
void AvGadgetOpen(AgentId agent, uint32_t) {
    AvRequireView(ManagerFindGadgetView(agent), "AvGadgetOpen", agent);
}

void AvGadgetClose(AgentId agent, uint32_t) {
    AvRequireView(ManagerFindGadgetView(agent), "AvGadgetClose", agent);
}

void AvGadgetLaunch(AgentId) {}
void AvGadgetQueueProjectile(AgentId, const MapPoint&, float, uint32_t, uint32_t) {}
void AvGadgetQueueProjectileWait(AgentId, uint32_t, uint32_t) {}

void AvGadgetSetTeamColour(AgentId agent, uint32_t) {
    AvRequireView(ManagerFindGadgetView(agent), "AvGadgetSetTeamColour", agent);
}

void AvGadgetSetPartyColour(AgentId agent, const void*) {
    AvRequireView(ManagerFindGadgetView(agent), "AvGadgetSetPartyColour", agent);
}

void AvGadgetSetUntargetable(AgentId agent, bool untargetable) {
    CAgentView* view = AvRequireView(ManagerFindGadgetView(agent), "AvGadgetSetUntargetable", agent);
    if (!view)
        return;
    if (untargetable) {
        view->m_flags |= kGadgetUntargetable;
        view->SetTargeted(false);
        view->SetAutoTargeted(false);
    } else {
        view->m_flags &= ~kGadgetUntargetable;
    }
}

uint32_t AvGadgetGetClientWord(AgentId agent) {
    AvRequireView(ManagerFindGadgetView(agent), "AvGadgetGetClientWord", agent);
    return 0;
}

uint32_t AvItemSetState(AgentId, uint32_t) {
    return 0;
}

void* AvItemGetObject(AgentId) {
    return nullptr;
}

void AvItemRefresh(AgentId) {}

void AvItemAttach(AgentId agent, AgentId other) {
    CAgentView* view = ManagerFindItemView(agent);
    if (view && !Char(other) && !(view->m_flags & kItemRemoving))
        ManagerDestroyAgent(view);
}

void AvMannequinSet(uint32_t, uint32_t) {}
void AvMannequinRemove(uint32_t) {}
void AvMannequinPlace(uint32_t, const float*, const float*) {}
void AvFlagSet(uint32_t, const MapPoint&, uint32_t) {}
void AvFlagClear(uint32_t) {}
