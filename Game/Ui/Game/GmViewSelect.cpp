// GmViewSelect: choosing an agent in the game view. A click in the world, a party list,
// a targeting key and the game's own choices all arrive as the selection UI messages;
// here the agent becomes the manual target, the server is asked to watch it when the
// player may, and the rules below decide between only targeting and acting on it.
//
// Guarantees: observers never act and still watch; with the targeting modifier held
// nothing acts and nothing is watched; a dead or absent character acts on nobody; a
// single click on a friendly or neutral character only targets it (a double click acts);
// a click that hits no agent walks to the point only where walking by click is allowed.
// Flags only our own code builds are assertions; a party slot the party client lists but
// cannot resolve is a log line and is skipped.
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmSelectLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Party/Cli/PartyCli.h"

namespace {

constexpr uint32_t GM_TYPE_CHARACTER = 0xDB;
constexpr uint32_t GM_CHAR_FLAG_DEAD = 0x10;
constexpr uint32_t GM_CALL_CODE_DEAD = 0, GM_CALL_CODE_AGENT = 10;
constexpr uint32_t GM_PARTY_SLOT_PLAYER = 0, GM_PARTY_SLOT_AGENT = 1;
constexpr uint32_t GM_PARTY_SLOTS_MAX = 64;
constexpr uint32_t GM_HINT_ID_ACTION_ATTEMPTS = 0x10000000, GM_HINT_KIND_ACTION_ATTEMPTS = 18;
constexpr float GM_ACTION_ATTEMPTS_HINT = 5.0f;
// Missions that teach targeting: regions 7 and 11 without the flag that opts out.
constexpr uint32_t GM_MISSION_FLAG_NO_ATTEMPT_HINT = 0x40000;
const uint32_t s_attemptHintRegions[] = {7, 11};
constexpr int32_t GM_CHILD_HINT_QUEUE = 95;

bool TeachesTargeting(uint32_t mission) {
    const ConstMissionClientData* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    if (!row || (row->flags & GM_MISSION_FLAG_NO_ATTEMPT_HINT))
        return false;
    for (uint32_t region : s_attemptHintRegions)
        if (row->region == region)
            return true;
    return false;
}

// ---- the real services ------------------------------------------------------------------------
bool PartySlot(uint32_t slot, uint32_t* state, uint32_t* id) {
    if (slot >= PartyCliGetEntryCount(0))
        return false;
    const PartyEntry* entry = PartyCliGetEntry(0, slot);
    *state = entry && entry->kind == PARTY_ENTRY_PLAYER ? GM_PARTY_SLOT_PLAYER : GM_PARTY_SLOT_AGENT;
    *id = entry ? entry->id : 0;
    return true;
}

void WalkToAgent(uint32_t agent) {
    MapPoint position = {};
    if (!AgentGetPosition(&position, agent))
        return;
    GmWalkToPoint(GmWalkPoint{position.x, position.y, position.plane, position.pathHint});
}

const GmSelectProcs s_realProcs = {
    [](uint32_t agent) { return AvValidate(agent); },
    [](uint32_t agent) { return AvGetType(agent); },
    [](uint32_t agent) { return AvCharGetAllegiance(agent); },
    [](uint32_t agent) { return AvCharGetFlags(agent); },
    [](uint32_t agent) { return AvCharGetPlayerNumber(agent); },
    [](uint32_t agent) { return AvCharIsClassFlagged(agent); },
    // The character client keeps no record of what the character may attack: every
    // hostile target is offered the attack and the server decides.
    [](uint32_t) { return true; },
    [] { return MissionCliIsObserver(); },
    [] { return CharCliAgentGetControlled(); },
    [] { return MissionCliGetMap(); },
    [] { return MissionCliGetMissionId(); },
    [](uint32_t player) { return GmApiGetSources()->playerAgent(player); },
    // The senders refuse what the character's state blocks themselves.
    [] { return false; },
    GmChatIsCallKeyDown,
    [] { return GmViewGetFrameProcs()->cinematic(); },
    [] { return (GmViewGetShowByte(GM_CHILD_HINT_QUEUE) & (1u << GM_SHOW_CUSTOMIZE)) != 0; },
    PartySlot,
    GmApiPlayerIsWatchable,
    GmApiAgentIsWatchable,
    [] { return AvSelectGetAutoTarget(); },
    [] { return AvSelectGetManualTarget(); },
    [](uint32_t agent) { AvSelectSetManualTarget(agent); },
    [](uint32_t agent, uint32_t call) { CharCliCoreAction37(agent, call); },
    [](uint32_t agent) { CharCliCoreAction50(agent); },
    [](uint32_t agent, uint32_t call) { CharCliCoreAction56(agent, call); },
    [](uint32_t agent, uint32_t call) { CharCliCoreAction62(agent, call); },
    [](uint32_t agent, uint32_t call) { CharCliCoreAction80(agent, call); },
    [](uint32_t code, uint32_t agent) { CharCliSendCallAgent(code, agent); },
    [](uint32_t agent) { CharCliRequest65(agent); },
    [](uint32_t player) { CharCliRequest67(player); },
    WalkToAgent,
    GmWalkClickGround,
    [](uint32_t filter, const float point[2]) { return GmViewGetFrameProcs()->pick(filter, point); },
    GmCamNoteSelect,
    GmCamNoteInteract,
    GmCamSetAgent,
    GmViewHideDialogs,
    [] { FrameSetFocus(0); },
    [](uint32_t msgId, const void* record) { FrameBroadcastMessage(msgId, (void*)record, nullptr); },
    [](uint32_t button) { EventBeginMouseLook(button); },
};
GmSelectProcs s_procs = s_realProcs;

bool IsDead(uint32_t agent) {
    return (s_procs.charFlags(agent) & GM_CHAR_FLAG_DEAD) != 0;
}

void NoteAttempt() {
    if (!TeachesTargeting(s_procs.mission()))
        return;
    const float attempts = GmViewGetActionAttempts() + 1.0f;
    if (attempts < GM_ACTION_ATTEMPTS_HINT) {
        GmViewSetActionAttempts(attempts);
        return;
    }
    GmViewSetActionAttempts(0.0f);
    if (s_procs.hintHidden())
        return;
    const CharCliHint hint = {GM_HINT_ID_ACTION_ATTEMPTS, TextMakeCoded(GM_HINT_ACTION_ATTEMPTS_TEXT), 0,
                              GM_HINT_ACTION_ATTEMPTS_MS, GM_HINT_KIND_ACTION_ATTEMPTS};
    s_procs.broadcast(GM_UI_MSG_HINT, &hint);
}

// Steps 1 to 4 of a selection; watchPlayer is the player number the watch test reads.
void Select(uint32_t agent, uint32_t watchPlayer, uint32_t selectFlags) {
    if (agent && s_procs.valid(agent))
        s_procs.setManual(agent);
    if (!(GmViewGetState() & GM_VIEW_PLAIN_TARGETING)) {
        if (watchPlayer && s_procs.playerIsWatchable(watchPlayer))
            s_procs.watchPlayer(watchPlayer);
        else if (agent && s_procs.agentIsWatchable(agent))
            s_procs.watchAgent(agent);
    }
    if (selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK)
        s_procs.camNoteSelect();
    if (!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT))
        GmViewSelectAgent(agent, false, selectFlags);
}

void AnnounceSlot(uint32_t state, uint32_t id) {
    const UiMsgGameSelect select = {UiMsgGameSelect::FLAG_NO_INTERACT, id};
    s_procs.broadcast(state == GM_PARTY_SLOT_PLAYER ? UI_MSG_GAME_SELECT_PLAYER : UI_MSG_GAME_SELECT_AGENT, &select);
}

// The agent a party slot stands for (0 when it has none).
uint32_t SlotAgent(uint32_t state, uint32_t id) {
    return state == GM_PARTY_SLOT_PLAYER ? s_procs.playerAgent(id) : id;
}

} // namespace

GmSelectProcs* GmSelectGetProcs() {
    return &s_procs;
}

void GmSelectProcsReset() {
    s_procs = s_realProcs;
}

void GmViewSelectSubscribe(uint32_t view) {
    FrameSubscribe(view, UI_MSG_GAME_SELECT_AGENT);
    FrameSubscribe(view, UI_MSG_GAME_SELECT_PLAYER);
}

bool GmViewSelectOnUiMessage(uint32_t, uint32_t msgId, const void* msg) {
    if (msgId != UI_MSG_GAME_SELECT_AGENT && msgId != UI_MSG_GAME_SELECT_PLAYER)
        return false;
    const UiMsgGameSelect* select = (const UiMsgGameSelect*)msg;
    if (!select)
        return true;
    if (msgId == UI_MSG_GAME_SELECT_AGENT)
        Select(select->id, s_procs.playerNumber(select->id), select->selectFlags);
    else
        Select(s_procs.playerAgent(select->id), select->id, select->selectFlags);
    return true;
}

void GmViewSelectAgent(uint32_t agent, bool interactRequest, uint32_t selectFlags) {
    ASSERTMSG(!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT), "!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT)");
    ASSERTMSG(!((selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) && !(selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK)),
              "!( (selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) && !(selectFlags & "
              "UiMsgGameSelect::FLAG_DUE_TO_CLICK) )");
    const bool singleClick = (selectFlags & 3) == UiMsgGameSelect::FLAG_DUE_TO_CLICK;
    if (!agent || !s_procs.valid(agent) || s_procs.observer())
        return;
    const uint32_t state = GmViewGetState();
    uint32_t action = GM_WORLD_ACTION_NONE;
    bool acts = false;
    if (!(state & GM_VIEW_PLAIN_TARGETING) && !(singleClick && (state & GM_VIEW_CLICK_SELECTS_ONLY))) {
        const uint32_t controlled = s_procs.controlled();
        if (controlled && !IsDead(controlled) && agent != controlled) {
            if (singleClick && s_procs.type(agent) == GM_TYPE_CHARACTER) {
                const uint8_t allegiance = s_procs.allegiance(agent);
                if (allegiance == 1 || allegiance == 2 || allegiance == 4 || allegiance == 5)
                    return;
            }
            action = GmCoreActionGetDefaultWorld(agent);
            if (interactRequest && action != GM_WORLD_ACTION_NONE && action != 1 && action != 4) {
                // An interaction asked for by key walks up to the agent, at once.
                action = 1;
                acts = true;
            }
        }
    }
    if (!acts && action != GM_WORLD_ACTION_NONE) {
        if (action == 0)
            NoteAttempt();
        acts = true;
    }
    if (!acts) {
        if (!singleClick && s_procs.callKeyDown())
            s_procs.sendCall(s_procs.type(agent) == GM_TYPE_CHARACTER && IsDead(agent) ? GM_CALL_CODE_DEAD
                                                                                        : GM_CALL_CODE_AGENT,
                             agent);
        return;
    }
    if (selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK)
        s_procs.camNoteInteract();
    GmCoreActionPerformWorld(action, agent, singleClick);
}

void GmViewSelectPartySlot(uint32_t slot) {
    uint32_t state = 0, id = 0;
    if (!s_procs.partySlot(slot, &state, &id))
        return;
    AnnounceSlot(state, id);
}

void GmViewCyclePartyTarget(bool forward) {
    // The slots in party order; the walk starts at the target's slot.
    uint32_t states[GM_PARTY_SLOTS_MAX], ids[GM_PARTY_SLOTS_MAX];
    uint32_t count = 0;
    while (count < GM_PARTY_SLOTS_MAX && s_procs.partySlot(count, &states[count], &ids[count]))
        ++count;
    if (!count)
        return;
    const uint32_t controlled = s_procs.controlled();
    const uint32_t target = controlled && !IsDead(controlled) ? s_procs.manualTarget() : 0;
    uint32_t start = forward ? count - 1 : 0; // without a target the walk begins at the first
    for (uint32_t i = 0; i < count; ++i)
        if (target && SlotAgent(states[i], ids[i]) == target) {
            start = i;
            break;
        }
    for (uint32_t step = 1; step <= count; ++step) {
        const uint32_t i = forward ? (start + step) % count : (start + count - step) % count;
        const uint32_t agent = SlotAgent(states[i], ids[i]);
        if (!agent) {
            LogMsgAnsi(LOG_ERROR, "GmView: slot: party slot %u has no agent", i);
            continue;
        }
        if (!s_procs.valid(agent))
            continue;
        AnnounceSlot(states[i], ids[i]);
        return;
    }
}

bool GmViewSelectClick(uint32_t view, const FrameMsgMouse* mouse) {
    if (!mouse || mouse->button != 0)
        return false;
    const float point[2] = {mouse->point.x, mouse->point.y};
    const bool observer = s_procs.observer();
    if ((mouse->modifiers & GM_SELECT_CAMERA_MODIFIERS) == GM_SELECT_CAMERA_MODIFIERS &&
        (MissionCliGetMissionFlags() & GM_MISSION_CLIENT_FLAG_CAMERA_PICK)) {
        if (const uint32_t agent = s_procs.pick(GM_SELECT_FILTER_CHARACTER, point))
            s_procs.camSetAgent(agent);
        return true;
    }
    s_procs.closeNpcWindows(view);
    s_procs.dropFocus();
    const uint32_t agent = s_procs.pick(observer ? GM_HOVER_FILTER_OBSERVER : GM_HOVER_FILTER_PLAYER, point);
    if (agent && s_procs.valid(agent)) {
        const UiMsgGameSelect select = {
            UiMsgGameSelect::FLAG_DUE_TO_CLICK | (mouse->flag & 1 ? UiMsgGameSelect::FLAG_DBL_CLICK : 0u), agent};
        s_procs.broadcast(UI_MSG_GAME_SELECT_AGENT, &select);
        return true;
    }
    const uint32_t state = GmViewGetState();
    if (observer || s_procs.inCinematic() || (state & (GM_VIEW_PLAIN_TARGETING | GM_VIEW_NO_CLICK_MOVE)) ||
        s_procs.mission() == GM_MISSION_NO_CLICK_MOVE)
        return true;
    s_procs.camNoteInteract();
    s_procs.walkToPoint(point);
    return true;
}
