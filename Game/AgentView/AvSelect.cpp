// AvSelect: the player's target. The manual target is what the player picked, the
// automatic target what the client proposes while auto-targeting is on, the hover the
// agent under the mouse. Their views carry the marks and rings; the user interface hears
// of every change (UI message 0x10000020) and the game server of every change of the
// effective or the secondary target (game message 192).
//
// Guarantees: setting the same targets twice sends and broadcasts nothing; the automatic
// target is recomputed every second frame only, and for 0.2 s after it changed the
// current one keeps it against a candidate scoring up to 10 % more, so two nearly equal
// candidates do not alternate; a manual target whose character view went away comes
// back when the agent gets a view again outside an outpost. Game thread only.
#include "Game/AgentView/AvCharLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Game/Char/Cli/CharCli.h"

using IAgentView::CAgentView;

namespace {

constexpr uint32_t kSelectTextureFile = 9089;
constexpr uint32_t kSelectDashedTextureFile = 9091;
constexpr uint32_t kSelectTextureFlags = 0x20;
constexpr float kStickiness = 0.2f;
constexpr uint32_t kHostileMask = 0x1F808;
constexpr uint32_t kNearbyMask = 0x301FE80;
constexpr float kHostileReachSq = 1562500.0f; // 1,250 units
constexpr float kNearbyReachSq = 40000.0f;    // 200 units
constexpr float kNear = 168.0f;
constexpr float kFar = 12499.997f;
constexpr uint32_t kHostileAllegiance = 3;
constexpr uint32_t kClassFlagNoReselect = 0x10000; // word 1 of the agent's class record

struct SelectState {
    AgentId autoTarget;
    AgentId manual;
    AgentId remembered;
    AgentId hover;
    bool hostileMode;
    bool nearbyMode;
    uint32_t countdown;
    float stickiness;
    AgentId savedManual;
    AgentId savedHover;
};
SelectState s_select;
Ghost* s_targetCursor;
HGrTexture s_texSelect;
HGrTexture s_texSelectDashed;

// A report of a target the caller should not have passed; the call goes on.
void SelectReport(const char* check) {
    LogMsgAnsi(LOG_ERROR, "AgentView: selection (%s)", check);
}

bool IsHostileChar(AgentId agent) {
    const IAgentView::CCharView* view = dynamic_cast<IAgentView::CCharView*>(ManagerFindCharView(agent));
    return view && view->m_allegiance == kHostileAllegiance;
}

AgentId SecondaryOf(AgentId manual, AgentId autoTarget) {
    return manual && manual != autoTarget && !IsHostileChar(manual) ? autoTarget : 0;
}

// A character whose class keeps it from being selected again on its own.
bool RefusesReselect(AgentId agent) {
    if (!ManagerFindCharView(agent))
        return false;
    const CharClassData* data = CharCliAgentGetClassData(agent);
    return data && (data->wordB & kClassFlagNoReselect);
}

bool MayReselect(AgentId agent) {
    return agent && AvMapGetKind() != 0 && ManagerFindAgent(agent) && !RefusesReselect(agent);
}

void SetTargetedMark(AgentId agent, bool on) {
    if (CAgentView* view = agent ? ManagerFindAgent(agent) : nullptr)
        view->SetTargeted(on);
}

void SetAutoMark(AgentId agent, bool on) {
    if (CAgentView* view = agent ? ManagerFindAgent(agent) : nullptr)
        view->SetAutoTargeted(on);
}

void DropHover() {
    CAgentView* view = ManagerFindAgent(s_select.hover);
    ASSERTMSG(view, "ptr");
    if (view)
        view->SetHighlighted(false);
    s_select.hover = 0;
}

// Where a candidate the manager collected stands from the reference point; false when
// it has no view.
bool CandidateOffset(AgentId candidate, const MathVec3& reference, MathVec3* offset) {
    const CAgentView* view = ManagerFindAgent(candidate);
    ASSERTMSG(view, "agent");
    if (!view)
        return false;
    *offset = MathVec3{view->m_position.x - reference.x, view->m_position.y - reference.y,
                       view->m_position.z - reference.z};
    return true;
}

// The living hostile character that is nearest and most in front of the reference
// point; the current automatic target is favoured while the stickiness lasts.
AgentId BestHostileTarget() {
    TArray<AgentId> candidates;
    ManagerCollectAgents(kHostileMask, &candidates);
    const MathVec3& reference = ManagerGetReferencePoint();
    const float* direction = AvGetViewDir2();
    const float bias = s_select.stickiness > 0.0f ? 1.0f + 0.1f * (s_select.stickiness / kStickiness) : 1.0f;
    float best = 0.0f;
    AgentId bestId = 0;
    for (AgentId candidate : candidates) {
        MathVec3 offset;
        if (!CandidateOffset(candidate, reference, &offset))
            continue;
        const float dx = offset.x, dy = offset.y;
        const float d2 = dx * dx + dy * dy;
        if (d2 > kHostileReachSq)
            continue;
        float d = d2;
        MathFastSqrt(&d);
        const float nearScore = d < kNear ? (kNear - d) / kNear : 0.0f;
        const float farScore = d < kFar ? (kFar - d) / kFar : 0.0f;
        // A candidate on the reference point itself has no direction: it faces nowhere.
        float facing = 0.0f;
        if (d > 0.0f) {
            const float c = (dx / d) * direction[0] + (dy / d) * direction[1];
            if (c > 0.5f) {
                const float f = (c - 0.5f) * 2.0f;
                facing = f * f * f;
            }
        }
        const float miss = 1.0f - nearScore;
        const float score = ((1.0f - miss * miss) * 0.2f + nearScore + (farScore - nearScore) * facing) / 1.2f;
        float compared = best;
        if (candidate == s_select.autoTarget)
            compared = best / bias;
        else if (bestId && bestId == s_select.autoTarget)
            compared = best * bias;
        if (compared < score) {
            best = score;
            bestId = candidate;
        }
    }
    ASSERTMSG((!bestId && !best) || (bestId && best), "(!bestAgentId && !bestScore) || (bestAgentId && bestScore)");
    ArrayClear(&candidates);
    return bestId;
}

// The nearest of the friendly characters, gadgets and items within 200 units.
AgentId NearestNearbyTarget() {
    TArray<AgentId> candidates;
    ManagerCollectAgents(kNearbyMask, &candidates);
    const MathVec3& reference = ManagerGetReferencePoint();
    float best = kNearbyReachSq;
    AgentId bestId = 0;
    for (AgentId candidate : candidates) {
        MathVec3 offset;
        if (!CandidateOffset(candidate, reference, &offset))
            continue;
        const float d2 = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
        if (d2 <= best && (!bestId || d2 < best)) {
            best = d2;
            bestId = candidate;
        }
    }
    ArrayClear(&candidates);
    return bestId;
}

HGrTexture LoadRingTexture(uint32_t file) {
    char16_t path[8];
    FileIdToPath(path, file);
    return GrTextureCreateFromFile(path, kSelectTextureFlags);
}

} // namespace

void AvSelectInit() {
    AvSeamRecord("AvSelectInit");
    s_select = SelectState{};
    HandleCloseSafe(s_texSelect);
    HandleCloseSafe(s_texSelectDashed);
    // Textures are graphics objects: contexts that draw nothing load none.
    if (!PropIsInteractive())
        return;
    s_texSelect = LoadRingTexture(kSelectTextureFile);
    s_texSelectDashed = LoadRingTexture(kSelectDashedTextureFile);
}

void AvSelectShutdown() {
    AvSeamRecord("AvSelectShutdown");
    // The views go after the selection: their going must change no marks and send nothing.
    s_select = SelectState{};
    HandleCloseSafe(s_texSelect);
    HandleCloseSafe(s_texSelectDashed);
    s_texSelect = nullptr;
    s_texSelectDashed = nullptr;
    s_targetCursor = nullptr;
}

void AvSelectSet(AgentId manual, AgentId autoTarget) {
    if (manual && !ManagerFindAgent(manual))
        SelectReport("!(manualAgentId && !ManagerFindAgent(manualAgentId))");
    if (autoTarget && !ManagerFindAgent(autoTarget))
        SelectReport("!(autoAgentId && !ManagerFindAgent(autoAgentId))");
    if (manual)
        s_select.remembered = 0;
    if (!ManagerSelectIsEnabled())
        return;
    if (manual == s_select.manual && autoTarget == s_select.autoTarget)
        return;
    const AgentId oldEffective = s_select.manual ? s_select.manual : s_select.autoTarget;
    const AgentId newEffective = manual ? manual : autoTarget;
    if (oldEffective != newEffective) {
        SetTargetedMark(oldEffective, false);
        SetTargetedMark(newEffective, true);
    }
    const AgentId oldSecondary = SecondaryOf(s_select.manual, s_select.autoTarget);
    const AgentId newSecondary = SecondaryOf(manual, autoTarget);
    if (oldSecondary != newSecondary) {
        SetAutoMark(oldSecondary, false);
        SetAutoMark(newSecondary, true);
        CharCliSelectRequest(newEffective, newSecondary);
    } else if (oldEffective != newEffective) {
        CharCliSelectRequest(newEffective, newSecondary);
    }
    AvSelectionMsg msg = {newEffective,
                          autoTarget,
                          manual,
                          oldEffective != newEffective,
                          autoTarget != s_select.autoTarget,
                          manual != s_select.manual};
    s_select.autoTarget = autoTarget;
    s_select.manual = manual;
    FrameBroadcastMessage(AV_MSG_SELECTION, &msg, nullptr);
}

void AvSelectSetManual(AgentId agent) {
    AvSelectSet(agent, s_select.autoTarget);
}

AgentId AvSelectGetAuto() {
    return s_select.autoTarget;
}

AgentId AvSelectGetManual() {
    return s_select.manual;
}

AgentId AvSelectGetHoverAgent() {
    return s_select.hover;
}

void AvSelectSetHover(AgentId agent) {
    if (agent && !ManagerFindAgent(agent))
        SelectReport("!(agentId && !ManagerFindAgent(agentId))");
    if (!ManagerSelectIsEnabled() || agent == s_select.hover)
        return;
    if (CAgentView* old = s_select.hover ? ManagerFindAgent(s_select.hover) : nullptr)
        old->SetHighlighted(false);
    if (CAgentView* view = agent ? ManagerFindAgent(agent) : nullptr)
        view->SetHighlighted(true);
    s_select.hover = agent;
}

void AvSelectUpdate(float seconds) {
    AvSeamRecord("AvSelectUpdate");
    s_select.stickiness = s_select.stickiness > seconds ? s_select.stickiness - seconds : 0.0f;
    if (s_select.countdown != 0 && --s_select.countdown != 0)
        return;
    AvSelectUpdateAutoTarget();
    s_select.countdown = 2;
}

void AvSelectUpdateAutoTarget() {
    AgentId candidate = 0;
    if (ManagerSelectIsEnabled()) {
        if (s_select.hostileMode)
            candidate = BestHostileTarget();
        if (!candidate && s_select.nearbyMode)
            candidate = NearestNearbyTarget();
    }
    if (candidate != s_select.autoTarget) {
        s_select.stickiness = kStickiness;
        AvSelectSet(s_select.manual, candidate);
    }
}

void AvSelectSetAutoModeA(bool on) {
    if (s_select.hostileMode == on)
        return;
    s_select.hostileMode = on;
    AvSelectUpdateAutoTarget();
}

void AvSelectSetAutoModeB(bool on) {
    if (s_select.nearbyMode == on)
        return;
    s_select.nearbyMode = on;
    AvSelectUpdateAutoTarget();
}

void AvSelectOnAgentAdded(AgentId agent) {
    ASSERTMSG(agent, "agentId");
    if (agent && agent == s_select.remembered && MayReselect(agent))
        AvSelectSet(agent, s_select.autoTarget);
}

void AvSelectOnAgentRemoved(AgentId agent, bool isCharView) {
    if (!agent)
        return;
    if (agent == s_select.autoTarget || agent == s_select.manual) {
        const bool wasManual = agent == s_select.manual;
        AvSelectSet(wasManual ? 0 : s_select.manual, agent == s_select.autoTarget ? 0 : s_select.autoTarget);
        if (wasManual && isCharView)
            s_select.remembered = agent;
    }
    if (agent == s_select.hover && ManagerSelectIsEnabled())
        DropHover();
}

void AvSelectRefreshAgent(AgentId agent) {
    if (!agent)
        return;
    if (agent == s_select.autoTarget) {
        AvSelectSet(s_select.manual, 0);
        AvSelectSet(s_select.manual, agent);
    }
    if (agent == s_select.manual) {
        AvSelectSet(0, s_select.autoTarget);
        AvSelectSet(agent, s_select.autoTarget);
    }
    if (agent == s_select.hover && ManagerSelectIsEnabled()) {
        DropHover();
        AvSelectSetHover(agent);
    }
}

void AvSelectSuspend(bool suspend) {
    AvSeamRecord(suspend ? "AvSelectSuspend(1)" : "AvSelectSuspend(0)");
    if (suspend) {
        s_select.savedManual = s_select.manual;
        s_select.savedHover = s_select.hover;
        AvSelectSet(0, 0);
        if (ManagerSelectIsEnabled() && s_select.hover)
            DropHover();
        return;
    }
    if (MayReselect(s_select.savedManual))
        AvSelectSet(s_select.savedManual, 0);
    if (MayReselect(s_select.savedHover))
        AvSelectSetHover(s_select.savedHover);
    s_select.savedManual = 0;
    s_select.savedHover = 0;
}

HMapOverlay AvSelectCreateRingOverlay(float radius, uint32_t art) {
    AvSeamRecord("AvSelectCreateRingOverlay");
    ASSERTMSG(art < AV_SELECT_ART, "art < SELECT_ART");
    if (art >= AV_SELECT_ART)
        return nullptr;
    struct RingArt {
        bool dashed;
        uint32_t layerCount;
        uint32_t layerMode;
        uint32_t paramCount;
        MapOverlayParam params[5];
    };
    static const RingArt kArt[AV_SELECT_ART] = {
        {true, 1, 18, 1, {{0, 6, 0.78539819f}}},
        {false, 2, 6, 5, {{0, 3, 0.25f}, {0, 5, 0.33333334f}, {1, 3, 0.25f}, {1, 5, 0.33333334f}, {1, 4, 1.5f}}},
        {false, 1, 2, 0, {}},
    };
    const RingArt& row = kArt[art];
    HGrTexture texture = row.dashed ? s_texSelectDashed : s_texSelect;
    // Without graphics there is no texture: the ring is laid without one.
    if (!texture && PropIsInteractive())
        LogMsgAnsi(LOG_ERROR, "AgentView: %s", row.dashed ? "s_texSelectDashed" : "s_texSelect");
    const HGrTexture textures[2] = {texture, texture};
    const uint32_t modes[2] = {row.layerMode, row.layerMode};
    HMapOverlay overlay = MapOverlayCreateCircle(radius, row.layerCount, textures, modes);
    if (overlay && row.paramCount)
        MapOverlaySetParams(overlay, row.paramCount, row.params);
    return overlay;
}

Ghost** AvSelectTargetCursor() {
    return &s_targetCursor;
}

void AvSelectCursorGone(Ghost* ghost) {
    ASSERTMSG(ghost == s_targetCursor, "ghost == s_targetCursor");
    if (ghost == s_targetCursor)
        s_targetCursor = nullptr;
}

// Tests: the stickiness left and the remembered target.
float AvSelectGetStickiness() {
    return s_select.stickiness;
}

AgentId AvSelectGetRemembered() {
    return s_select.remembered;
}
