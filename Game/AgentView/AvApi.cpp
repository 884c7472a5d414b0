// AvApi: the agent views' door: start and end of the view modules, the frame, the
// creation and destruction of views as client modules announce agents, the questions
// about any view and the forwarders to the manager and the selection.
//
// Every call looks its view up by agent id at the moment of the call. Values come
// straight from server messages, so a missing view on a row that needs one, or an id
// that must not be 0, is logged and answered with the row's safe value.
#include "Game/AgentView/AvGadgetLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"

#include <cstring>

using IAgentView::CAgentView;

namespace {

// The payload is the address of this function's own parameter, so it is valid only until the call
// returns. A listener must read the value out of it and not keep the pointer.
void BroadcastValue(uint32_t msgId, uint32_t value) {
    FrameBroadcastMessage(msgId, &value, nullptr);
}

} // namespace

// One line per refused call; nothing changes.
void AvRefuse(const char* row, const char* check, AgentId agent) {
    // The id is printed in decimal as an agent, but AvObserveMarker passes its marker number
    // through here too, so the row name tells which kind of id a line holds.
    LogMsgAnsi(LOG_ERROR, "AgentView: %s refused (%s), agent %u", row, check, agent);
}

// The id's view for a row that needs one; null (logged) when there is none.
CAgentView* AvRequireView(CAgentView* view, const char* row, AgentId agent) {
    // The view passes through unchanged and the log line is the only side effect, so a caller can
    // wrap any lookup in this and must still test the result.
    if (!view)
        AvRefuse(row, "agentPtr", agent);
    return view;
}

// ---- 1. lifecycle and frame -------------------------------------------------------------------
void AvInitialize() {
    // The manager starts before the modules that follow it, and AvShutdown takes it down last. A
    // seam record is written before the call it names.
    AvSeamRecord("ManagerInitialize");
    ManagerInitialize();
    AvMapInit();
    AvDecalInit();
    FootprintInit();
    ShadowsInitialize();
    AvCharInitialize();
    AvSelectInit();
    AvSoundInitialize();
    AvMusicInitialize();
    TriggerInitialize();
}

// Runs largely in the reverse order of AvInitialize: shadows, footprints, decals and map go down
// in exactly the opposite order to their start. Several modules stopped here, such as ghosts,
// streaks, projectiles and mannequins, have no start call in AvInitialize.
void AvShutdown() {
    // The agents' removal notices reach the game layer while every view still exists.
    AvSeamRecord("AgentRemoveAll");
    AgentRemoveAll(true);
    AvFlagsShutdown();
    GhostShutdown();
    StreakShutdown();
    ProjectileShutdown();
    AvMusicShutdown();
    AvSoundShutdown();
    TriggerShutdown();
    AvSelectShutdown();
    AvGadgetShutdown();
    AvItemShutdown();
    AvCharShutdown();
    CharAnimShutdown();
    AvMannequinShutdown();
    ShadowsShutdown();
    FootprintShutdown();
    AvDecalShutdown();
    AvMapShutdown();
    // The pools go after the view modules above have shut down, and before the manager.
    AgentViewPoolsDestroy();
    AvUtilShutdown();
    AvSeamRecord("ManagerShutdown");
    ManagerShutdown();
}

int AvUpdate(float seconds) {
    // A frame of no length advances nothing: agents, music, triggers and selection all keep their
    // state.
    if (seconds == 0.0f)
        return 0;
    AvSeamRecord("AgentUpdate");
    // The agent layer counts in whole milliseconds while the view modules take seconds, so 0.25
    // becomes 250 here and stays 0.25 below. Agents advance first, so the views update against
    // this frame's agent state.
    AgentUpdate(MathRoundToUnsigned(seconds * 1000.0f));
    AvCharRetryPendingGhosts();
    AvDecalUpdate(seconds);
    AvMusicUpdate(seconds);
    TriggerUpdate(seconds);
    AvSeamRecord("ManagerUpdate");
    ManagerUpdate(seconds);
    AvSelectUpdate(seconds);
    ShadowsUpdate(seconds);
    return 0;
}

// Appends to the list in a fixed order, and first and count describe only the manager's stretch of
// it. With 3 entries on entry and 5 added by footprints and ghosts, start is 8; if the manager
// adds 10, the caller gets first 8 and count 10. Projectile streaks come after that range.
void AvCollectModels(float seconds, TArray<HGrModel>* list, unsigned* first, unsigned* count) {
    AvSeamRecord("CompositePollPending");
    CompositePollPending();
    ShadowsPrepareFrame(ManagerGetControlledAgent());
    FootprintCollectModels(seconds, list);
    GhostCollectModels(seconds, list);
    const unsigned start = list->Count();
    AvSeamRecord("ManagerCollectModels");
    ManagerCollectModels(seconds, list);
    // Either output may be null on its own; the models are collected just the same.
    if (first)
        *first = start;
    if (count)
        *count = list->Count() - start;
    ProjectileStreakCollectModels(seconds, list);
}

void AvLogSaved() {
    LogMsg(LOG_ERROR, u"AgentView log saved to disk");
}

// ---- 2. creating and destroying views ---------------------------------------------------------
// A view that would take the slot of another replaces it: an id has one view.
static void AddView(CAgentView* view, const char* row) {
    // A null view changes nothing, so the view already registered under that id stays.
    if (!view)
        return;
    // The old view is destroyed before the new one is added, so the manager is never given a
    // second view for an id it still holds.
    if (CAgentView* old = ManagerFindAgent(view->m_agent)) {
        AvRefuse(row, "view replaced", view->m_agent);
        ManagerDestroyAgent(old);
    }
    ManagerAddAgent(view);
}

static void CharCreate(AgentId agent, uint32_t classId, uint32_t player) {
    // Valid ids run from 1 to AGENT_ID_LIMIT - 1. A refused id reaches neither the selection nor
    // the broadcast.
    if (!agent || agent >= AGENT_ID_LIMIT) {
        AvRefuse("AvCharCreate", "agent", agent);
        return;
    }
    AddView(AvCharViewNew(agent, classId, CharCliAgentGetRelation(agent), player), "AvCharCreate");
    // Selection and listeners hear of the agent after AddView, so a lookup by id from either one
    // can find the new view.
    AvSelectOnAgentAdded(agent);
    BroadcastValue(AV_MSG_CHAR_CREATED, agent);
}

void AvCharCreate(AgentId agent, uint32_t classId) {
    // Shares every check and notice with the player row; only the player number differs, fixed at
    // 0.
    CharCreate(agent, classId, 0);
}

void AvCharCreatePlayer(AgentId agent, uint32_t classId, uint32_t playerNumber) {
    CharCreate(agent, classId, playerNumber);
}

void AvCharDestroy(AgentId agent) {
    // Only a character view is destroyed; an id without one passes without a log line. The notice
    // goes out in both cases, and after the destruction, so listeners must not count on the view
    // still being there.
    if (CAgentView* view = ManagerFindCharView(agent))
        ManagerDestroyAgent(view);
    BroadcastValue(AV_MSG_CHAR_DESTROYED, agent);
}

void AvGadgetCreate(AgentId agent, uint32_t gadgetId) {
    // Unlike characters and items, a gadget does not replace an existing view: the call is refused
    // and the old view stays. The three conditions share one log text, so id 0 is also reported as
    // "!ManagerFindAgent(agent)".
    if (!agent || agent >= AGENT_ID_LIMIT || ManagerFindAgent(agent)) {
        AvRefuse("AvGadgetCreate", "!ManagerFindAgent(agent)", agent);
        return;
    }
    AddView(AvGadgetViewNew(agent, gadgetId), "AvGadgetCreate");
}

void AvGadgetDestroy(AgentId agent) {
    if (CAgentView* view = AvRequireView(ManagerFindGadgetView(agent), "AvGadgetDestroy", agent))
        ManagerDestroyAgent(view);
}

void AvItemCreate(AgentId agent, void* item) {
    if (!agent || agent >= AGENT_ID_LIMIT) {
        AvRefuse("AvItemCreate", "agent", agent);
        return;
    }
    // The old view is removed here, before the item view is built, so that its type can be logged.
    // AddView then finds nothing left to replace.
    if (CAgentView* old = ManagerFindAgent(agent)) {
        LogMsg(LOG_ERROR, u"Agentview type %d replaced by item", (int)old->m_type);
        ManagerDestroyAgent(old);
    }
    AddView(AvItemViewNew(agent, item), "AvItemCreate");
}

void AvItemDestroy(AgentId agent) {
    CAgentView* view = ManagerFindItemView(agent);
    // A view with flag 0x10000 set outlives this call, and a missing view is accepted without a
    // log line.
    if (view && !(view->m_flags & 0x10000))
        ManagerDestroyAgent(view);
}

// ---- 3. any view --------------------------------------------------------------------------------
bool AvValidate(AgentId agent) {
    // Both halves are needed: the view and the agent are kept by different layers, and either can
    // be present without the other.
    return ManagerFindAgent(agent) && AgentExists(agent);
}

uint32_t AvGetType(AgentId agent) {
    const CAgentView* view = ManagerFindAgent(agent);
    // 0 stands for no view. This row does not log, so it can be used to probe an id.
    return view ? view->m_type : 0;
}

float* AvGetPosition(float out[3], AgentId agent) {
    // Zeroed first, so a missing view yields the origin and not stale values from the caller's
    // buffer.
    out[0] = out[1] = out[2] = 0.0f;
    if (const CAgentView* view = AvRequireView(ManagerFindAgent(agent), "AvGetPosition", agent)) {
        out[0] = view->m_position.x;
        out[1] = view->m_position.y;
        out[2] = view->m_position.z;
    }
    return out;
}

float AvGetHeight(AgentId agent) {
    const CAgentView* view = AvRequireView(ManagerFindAgent(agent), "AvGetHeight", agent);
    return view ? view->Height() : 0.0f;
}

void AvGetFacing(float out[2], AgentId agent) {
    // The default is a unit vector along x, so a caller without a view still gets a usable
    // direction and not a zero-length one.
    out[0] = 1.0f;
    out[1] = 0.0f;
    if (const CAgentView* view = AvRequireView(ManagerFindAgent(agent), "AvGetFacing", agent)) {
        out[0] = view->m_facing.x;
        out[1] = view->m_facing.y;
    }
}

void AvGetVelocity(AgentId agent, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    if (CAgentView* view = AvRequireView(ManagerFindAgent(agent), "AvGetVelocity", agent)) {
        const MathVec3& v = view->GetVelocity(nullptr);
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
    }
}

void AvSetMaxAlpha(AgentId agent, uint8_t alpha) {
    if (CAgentView* view = AvRequireView(ManagerFindAgent(agent), "AvSetMaxAlpha", agent))
        view->SetMaxAlpha(alpha);
}

bool AvTestFilter(AgentId agent, uint32_t mask) {
    CAgentView* view = ManagerFindAgent(agent);
    float priority = 0.0f;
    // The priority is only a place for MatchesMask to write to; it is dropped and just the match
    // counts.
    return view && view->MatchesMask(mask, &priority) != 0;
}

AgentId AvPickAgent(uint32_t mask, const float point[2]) {
    const CAgentView* view = ManagerPickAgent(mask, point);
    return view ? view->m_agent : 0;
}

const uint16_t* AvGetFootprintGrid(uint32_t dims[2]) {
    return FootprintGetGrid(dims);
}

// ---- 6. manager, selection and music ----------------------------------------------------------
void AvManagerCollectAgents(uint32_t mask, TArray<AgentId>* out) {
    ManagerCollectAgents(mask, out);
}

void AvManagerCollectAgentsInRect(const float rect[4], uint32_t mask, TArray<AgentId>* out) {
    ManagerCollectAgentsInRect(rect, mask, out);
}

AgentId AvGetControlledAgent() {
    return ManagerGetControlledAgent();
}

uint32_t AvGetObservedMarker() {
    return ManagerGetObservedMarker();
}

void AvSetControlledAgent(AgentId agent) {
    // The manager changes before the broadcast, so a listener that asks back through
    // AvGetControlledAgent gets the new agent.
    ManagerSetControlledAgent(agent);
    BroadcastValue(AV_MSG_CONTROLLED_AGENT, agent);
}

void AvObserveMarker(uint32_t marker) {
    CharCliMarker record;
    // The marker is looked up before anything changes, so an unknown one leaves the controlled
    // character and the manager as they were.
    if (!CharCliMarkerGet(marker, &record)) {
        AvRefuse("AvObserveMarker", "result", marker);
        return;
    }
    // Done before ManagerObserveMarker, so the lookup reaches the character that was controlled up
    // to this call.
    if (CAgentView* view = ManagerFindCharView(ManagerGetControlledAgent()))
        AvCharSetControlled(view, false);
    ManagerObserveMarker(marker);
    AvMarkerMsg msg = {marker, {}};
    // The coordinates travel as raw float bits, not converted numbers: 1.0f arrives as 0x3F800000.
    // A receiver has to copy words 0 and 1 back into floats, while words 2 and 3 are assigned as
    // plain values.
    std::memcpy(&msg.words[0], &record.x, sizeof(float));
    std::memcpy(&msg.words[1], &record.y, sizeof(float));
    msg.words[2] = record.plane;
    msg.words[3] = record.pathHint;
    FrameBroadcastMessage(AV_MSG_MARKER_OBSERVED, &msg, nullptr);
}

void AvSetFloatStyle(uint32_t style) {
    ManagerSetFloatStyle(style);
}

uint32_t AvSetLabelMask(uint32_t mask) {
    return ManagerSetLabelMask(mask);
}

uint32_t AvSetNearLabelMask(uint32_t mask) {
    return ManagerSetNearLabelMask(mask);
}

uint32_t AvSetFilterWord(uint32_t word) {
    return ManagerSetFilterWord(word);
}

uint32_t AvGetFilterWord() {
    return ManagerGetFilterWord();
}

void AvSelectDisable() {
    ManagerSelectDisable();
}

void AvSelectEnable() {
    ManagerSelectEnable();
}

AgentId AvSelectGetTarget() {
    const AgentId manual = AvSelectGetManual();
    // A manual target wins over the automatic one. With manual 7 and auto 12 the answer is 7; with
    // manual 0 it is 12, and with both 0 there is no target.
    return manual ? manual : AvSelectGetAuto();
}

AgentId AvSelectGetAutoTarget() {
    return AvSelectGetAuto();
}

AgentId AvSelectGetManualTarget() {
    return AvSelectGetManual();
}

AgentId AvSelectGetHover() {
    return AvSelectGetHoverAgent();
}

void AvSelectSetManualTarget(AgentId agent) {
    AvSelectSetManual(agent);
}

void AvSetHover(AgentId agent) {
    AvSelectSetHover(agent);
}

static void Cycle(uint32_t how, uint32_t mask) {
    const CAgentView* view = ManagerCycle(how, mask);
    // The result becomes the manual target, so it takes precedence in AvSelectGetTarget. When the
    // cycle finds nothing, the manual target is cleared, not kept.
    AvSelectSetManual(view ? view->m_agent : 0);
}

void AvSelectCycleNearest(uint32_t mask) {
    Cycle(CYCLE_NEAREST, mask);
}

void AvSelectCycleNext(uint32_t mask) {
    Cycle(CYCLE_NEXT, mask);
}

void AvSelectCyclePrevious(uint32_t mask) {
    Cycle(CYCLE_PREVIOUS, mask);
}

void AvSelectCycleRight(uint32_t mask) {
    Cycle(CYCLE_RIGHT, mask);
}

void AvSelectCycleLeft(uint32_t mask) {
    Cycle(CYCLE_LEFT, mask);
}

void AvSelectCycleReset() {
    // The manager's cycle state, the manual target and the hover are all reset; the automatic
    // target is not touched here, so AvSelectGetTarget can still return one.
    ManagerCycleReset();
    AvSelectSetManual(0);
    AvSelectSetHover(0);
}

// The ground cursor at a target point: a ghost of its own file, replacing the last one.
void AvShowTargetCursor(const MapPoint& point) {
    // This is the address of the selection's own slot, so writing through it changes what the
    // selection holds.
    Ghost** cursor = AvSelectTargetCursor();
    if (*cursor) {
        GhostDestroy(*cursor);
        *cursor = nullptr;
    }
    // Tested after the old cursor is gone, so a call while selection is disabled simply removes
    // the cursor.
    if (!ManagerSelectIsEnabled())
        return;
    char16_t file[4];
    FileIdToPath(file, AV_TARGET_CURSOR_FILE_ID);
    // The point carries only x, y and a plane; the ground lookup turns them into the three
    // coordinates the ghost needs.
    const float xy[2] = {point.x, point.y};
    float ground[3];
    AvGetGroundPoint(ground, xy, point.plane);
    *cursor = GhostCreateFromFile(file, 0, 0.0f, MathVec3{ground[0], ground[1], ground[2]}, GHOST_FLAG_NO_PRELOAD_TEST);
    // On failure the slot is left null, which the next call reads as no cursor to destroy.
    if (!*cursor) {
        LogMsgAnsi(1, "AgentView: the target cursor could not be made");
        return;
    }
    (*cursor)->destroyCallback = AvSelectCursorGone;
}

void AvPlayMusic(uint32_t track) {
    AvMusicPlayTrack(track);
}
