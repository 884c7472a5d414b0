// AvCharAction: what a character does, in order and on time. The character client's
// events become actions in the view's queue; the queue is performed in order, and what
// an action starts (a swing, a cast) sets triggers at the moments of its animation (the
// hit, the release, the end). Actions whose effects must wait for such a moment are
// sidelined under its trigger and block the queue until it fires.
//
// Guarantees: an action is released exactly once (performed, at its trigger, by a flush,
// at the end of a death or with its view), and after every release the deferred
// callbacks that reached the head of the global action list run; a queue never stays
// blocked: after 6 s it is unblocked with "ActionChar queue congestion" and its triggers
// fire at once, and an unblocked queue whose oldest action is 2 s old fires its triggers
// at once too; a flush leaves both queues and the trigger list empty. All times are the
// trigger clock's. Game thread only.
#include "Game/AgentView/AvCharLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstSkill.h"
#include "Engine/Map/Map.h"
#include "Game/Mission/Mission.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

using IAgentView::ActionChar;
using IAgentView::CCharView;
using IAgentView::CTrigger;

namespace {

constexpr float kActAlertSeconds = 4.0f;
constexpr double kActCongestedSeconds = 6.0;
constexpr double kActLateSeconds = 2.0;
// Ends the catch-up loop in PumpActions: once the oldest action is younger than this, the queue
// counts as current again. With the clock at 20.00, a head made at 19.97 stops the loop and one
// made at 19.90 keeps it going.
constexpr double kActStaleSeconds = 0.05;
constexpr double kActGlobalCongestedSeconds = 5.0;
// Below this clock reading CheckGlobalCongestion does not judge the age of the oldest action, so a
// slow start is not reported as congestion.
constexpr double kActGlobalGraceSeconds = 30.0;
constexpr unsigned kActProcessLimit = 500;
constexpr unsigned kActFlushLimit = 100;
constexpr uint32_t kActAmmunitionFile = 8502;
constexpr uint32_t kActCancelEffectFile = 22223;
constexpr uint32_t kActSkillTypeAttack = 14;
constexpr uint32_t kActSkillTypeSigil = 22;
constexpr uint32_t kActSkillTypeStance = 27;
constexpr uint32_t kActSkillFlagOwnCast = 0x100;
constexpr uint32_t kActClassParty = 0x30;
constexpr uint32_t kActEffectLast = 2076;
constexpr uint32_t kActWaterFreeMission = 677;
constexpr float kActLaunchLift = 1.0f;
constexpr float kActTargetLift = 24.0f;
constexpr uint32_t kActNoHitReaction = 0x10000; // an impact flag: the blow shows no reaction

// Properties of the action codes: sidelined under trigger 6 (0x1; with 0x4 under
// trigger 8 instead) or under trigger 7 (0x2).
enum : uint8_t { kActSideExecute = 0x1, kActSideEnd = 0x2, kActSideImpact = 0x4 };
// The result decides two things: which trigger Sideline picks, and whether ProcessActions may take
// the action off a blocked queue. A code that answers 0 stays at the head of a blocked queue and
// holds back what follows, so a new code that waits for an animation moment needs a case here.
uint8_t ActProperties(uint32_t code) {
    switch (code) {
    case AV_ACT_ATTACK_IMPACT:
    case AV_ACT_SKILL_IMPACT:
        return kActSideExecute | kActSideImpact;
    case AV_ACT_PROJECTILE:
    case AV_ACT_SKILL_EXECUTE:
        return kActSideExecute;
    case AV_ACT_RANGED_IMPACT:
    case AV_ACT_SKILL_END:
        return kActSideEnd;
    default:
        return 0;
    }
}

// Holds the queued actions of all views and the deferred records, oldest first, through thirdLink.
// A trigger's action list uses the same link, so an action must leave this list before it joins a
// trigger.
TList<ActionChar>* s_global;
// Code and agent of the last action queued through ActLink. ActUnlink zeroes the agent and leaves
// the code, so an agent of 0 means that no pair is current.
uint32_t s_linkPair[2];
// One-shot mark set by AvCharSetAttackVariant. The next attack or attack skill that is queued
// carries it in args[3], where it selects the quick form, and resets it.
uint32_t s_attackVariant;
// Activation time for the next PerformActivation, where infinity means none. It is shared by the
// views, is set when an AV_ACT_ACTIVATION_TIME action is performed, and is cleared by its use or
// by PerformStop.
float s_pendingActivation = std::numeric_limits<float>::infinity();
bool s_runningDeferred;
// Skill rows that take precedence over the constant table in AvCharGetSkillInfo. The map is
// created with the first row set and deleted at shutdown.
std::map<uint32_t, AvSkillInfo>* s_skillRows;
std::vector<std::string>* s_trace;
bool s_tracing;

TList<ActionChar>& Global() {
    if (!s_global)
        s_global = new TList<ActionChar>(LIST_OFFSET(ActionChar, thirdLink));
    return *s_global;
}

// Actions that left the global list for a trigger's list (the two share a link) while
// they wait, through their queue link, which a sidelined action no longer uses. A
// deferred callback also waits for these: its caller asked for every earlier action to
// be over, and a sidelined blow still has its effects to land.
TList<ActionChar>* s_sidelined;

TList<ActionChar>& Sidelined() {
    if (!s_sidelined)
        s_sidelined = new TList<ActionChar>(LIST_OFFSET(ActionChar, queueLink));
    return *s_sidelined;
}

// True while an action created no later than the time waits under a trigger.
bool SidelinedSince(float created) {
    // The list is in the order of sidelining, which differs from the order of creation across
    // views, so a younger action at the front does not end the search.
    for (ActionChar* action = s_sidelined ? s_sidelined->Head() : nullptr; action; action = s_sidelined->Next(action))
        if (action->created <= created)
            return true;
    return false;
}

double Clock() {
    return TriggerGetClock();
}

// Reads back the 32-bit key that SetTrigger stored in the owner pointer. The pointer is a number
// in disguise and must not be dereferenced.
uint32_t KeyOf(const CTrigger* trigger) {
    return (uint32_t)(uintptr_t)trigger->m_owner;
}

// Maps a trigger code to the animation flag that mirrors its presence in the view's list.
// SetTrigger raises the flag and UpdateTriggerFlag lowers it with the last trigger of the code.
// Codes that answer 0 have no such flag.
uint32_t FlagOfTrigger(uint32_t code) {
    switch (code) {
    case AV_TRIG_ANIMATION_END:
        return AV_ANIM_END_PENDING;
    case AV_TRIG_ATTACK:
        return AV_ANIM_ATTACK_PENDING;
    case AV_TRIG_ACTIVATION:
        return AV_ANIM_CAST_PENDING;
    case AV_TRIG_FOOTSTEP:
        return AV_ANIM_FOOTSTEP_PENDING;
    default:
        return 0;
    }
}

// A deferred callback rides in the argument words of a code-16 record.
struct ActDeferred {
    AvDeferProc proc;
    void* value;
};
// The record is copied into the argument words with memcpy, so it has to fit. With 8-byte pointers
// it takes 16 bytes, which is four 32-bit words.
static_assert(sizeof(ActDeferred) <= sizeof(ActionChar::args));

// Runs callbacks from the head of the global list until an ordinary action, or a sidelined one
// that is old enough, stands in the way. A callback may release actions and so come back here; the
// guard turns that call away, and the outer loop reads the new head itself.
void RunDeferred() {
    if (s_runningDeferred)
        return;
    s_runningDeferred = true;
    while (ActionChar* head = s_global ? s_global->Head() : nullptr) {
        // An action created at the same time as the record still holds it back, since
        // SidelinedSince compares with <=. A record from 12.0 waits for a blow sidelined from 11.8
        // but not for one from 12.3.
        if (head->code != AV_ACT_DEFERRED || SidelinedSince(head->created))
            break;
        ActDeferred deferred;
        memcpy(&deferred, head->args, sizeof deferred);
        // The record is freed before its callback runs, so the callback finds it gone from the
        // list. That is why the procedure and value are copied out first.
        ActionCharFree(head);
        if (deferred.proc)
            deferred.proc(deferred.value);
    }
    s_runningDeferred = false;
}

float AsFloat(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

void Broadcast(uint32_t id, const uint32_t* words) {
    FrameBroadcastMessage(id, words, nullptr);
}

// The predicate for FlushTriggers. Codes 0, 9 to 12, 17, 20 and those above 21 answer false; the
// others fire at once. A new trigger code whose handler has to run during a flush must be added
// here.
bool FlushFiresAtOnce(uint32_t code) {
    return (code >= 1 && code <= 8) || (code >= 13 && code <= 16) || code == 18 || code == 19 || code == 21;
}

} // namespace

// ---- module --------------------------------------------------------------------------------------
void AvCharActionsInitialize() {
    s_linkPair[0] = s_linkPair[1] = 0;
    s_attackVariant = 0;
    s_pendingActivation = std::numeric_limits<float>::infinity();
    Global();
}

// The order matters: effects end first, then the sidelined list goes, then deferred callbacks run,
// and the remaining global actions are freed last. Skill rows are deleted here too, so rows set
// for one run do not carry over to the next.
void AvCharActionsShutdown() {
    AvCharEffectsShutdown();
    // Nothing waits any more: the actions still sidelined go with their views.
    if (s_sidelined) {
        // Emptying this list before RunDeferred makes SidelinedSince answer false, so a deferred
        // record at the head is not held back by a blow that will not land any more. The actions
        // are unlinked and not freed, because their views still hold them.
        s_sidelined->UnlinkAll();
        delete s_sidelined;
        s_sidelined = nullptr;
    }
    if (s_global) {
        // Deferred callbacks of a world that ends run now: their callers wait for them.
        RunDeferred();
        while (ActionChar* action = s_global->Head())
            ActionCharFree(action);
        delete s_global;
        s_global = nullptr;
    }
    s_linkPair[0] = s_linkPair[1] = 0;
    s_attackVariant = 0;
    s_pendingActivation = std::numeric_limits<float>::infinity();
    delete s_skillRows;
    s_skillRows = nullptr;
}

// The usual end of an action. On return the action is gone and deferred callbacks may have run, so
// callers copy what they need beforehand, and loops read Head() again instead of stepping on from
// the released action. Null is ignored.
void AvCharReleaseAction(ActionChar* action) {
    if (!action)
        return;
    AvCharTrace("release %u agent %u", action->code, action->agent);
    ActionCharFree(action);
    RunDeferred();
}

void AvCharGetLinkPair(uint32_t pair[2]) {
    pair[0] = s_linkPair[0];
    pair[1] = s_linkPair[1];
}

ActionChar* AvCharGlobalHead() {
    return s_global ? s_global->Head() : nullptr;
}

float AvCharGetPendingActivation() {
    return s_pendingActivation;
}

// The output is reset first, because PerformAttackSkill and PerformActivation ignore the result
// and go on with the fields as they are. An override is looked up before the range check, so it
// also works for an id beyond the table.
bool AvCharGetSkillInfo(uint32_t skill, AvSkillInfo* out) {
    *out = AvSkillInfo();
    if (s_skillRows) {
        const auto found = s_skillRows->find(skill);
        if (found != s_skillRows->end()) {
            *out = found->second;
            return true;
        }
    }
    // The id comes from the server: one past the table is no skill.
    if (skill >= SKILLS)
        return false;
    const ConstSkillData* row = ConstSkillGet(skill);
    if (!row)
        return false;
    // The table supplies these three fields. The others, such as streak, animation and
    // activationEffect, keep what AvSkillInfo() gave them unless an override row sets them.
    out->type = row->type;
    out->flags = row->flags;
    out->activation = row->activation;
    return true;
}

// Stores a copy of the row, replacing an earlier one for the same skill. A null row removes the
// override, and the constant table answers again.
void AvCharSeamSetSkill(uint32_t skill, const AvSkillInfo* info) {
    if (!info) {
        if (s_skillRows)
            s_skillRows->erase(skill);
        return;
    }
    if (!s_skillRows)
        s_skillRows = new std::map<uint32_t, AvSkillInfo>();
    (*s_skillRows)[skill] = *info;
}

// Judges the oldest entry still on the global list; sidelined actions have left it and do not
// count. At clock 45.1 a head from 40.0 is congestion, while at clock 20 a head from 10 is not,
// because of the grace period.
bool CheckGlobalCongestion() {
    if (AvSeamCongestionForced())
        return true;
    const ActionChar* head = AvCharGlobalHead();
    const double now = Clock();
    return head && now > kActGlobalGraceSeconds && now - (double)head->created > kActGlobalCongestedSeconds;
}

void AvCharTraceSetRecording(bool on) {
    s_tracing = on;
}

void AvCharTrace(const char* format, ...) {
    if (!s_tracing)
        return;
    if (!s_trace)
        s_trace = new std::vector<std::string>();
    char text[256];
    // The prefix length is where the message starts: "12.345 " takes 7 of the 256 bytes and leaves
    // 249. A longer message is cut off, and once 100000 lines are held further ones are dropped.
    const int n = snprintf(text, sizeof text, "%.3f ", Clock());
    va_list args;
    va_start(args, format);
    vsnprintf(text + n, sizeof text - (size_t)n, format, args);
    va_end(args);
    if (s_trace->size() < 100000)
        s_trace->push_back(text);
}

unsigned AvCharTraceCount() {
    return s_trace ? (unsigned)s_trace->size() : 0;
}

// The text belongs to the recording, so the pointer must be used before another line is added or
// the trace is cleared. An index past the end gives an empty string.
const char* AvCharTraceLine(unsigned index) {
    return s_trace && index < s_trace->size() ? (*s_trace)[index].c_str() : "";
}

void AvCharTraceClear() {
    delete s_trace;
    s_trace = nullptr;
}

namespace IAgentView {

// ---- the queue -----------------------------------------------------------------------------------
ActionChar* CCharView::QueueAction(uint32_t code) {
    // The action joins the end of two lists, the view's and the global one, and nothing is
    // performed yet. The caller fills the argument words after the return, which works because the
    // queue is next looked at by PumpActions or a flush.
    ActionChar* action = ActionCharAlloc();
    action->code = code;
    action->agent = m_agent;
    action->created = (float)Clock();
    m_actionQueue.LinkBefore(action);
    Global().LinkBefore(action);
    AvCharTrace("queue %u agent %u", code, m_agent);
    return action;
}

// Takes actions from the head until the queue is empty or blocked by one that has to wait. With a
// skill execute, an attack impact and an attack queued, the first is sidelined and blocks, the
// second is sidelined as well, and the attack stays at the head until a trigger unblocks the
// queue.
void CCharView::ProcessActions() {
    for (unsigned loop = 0;; ++loop) {
        ActionChar* head = m_actionQueue.Head();
        if (!head)
            return;
        if (loop >= kActProcessLimit) {
            ASSERTMSG(false, "loop < 500");
            return;
        }
        if (m_animFlags & AV_ANIM_QUEUE_BLOCKED) {
            if (!(ActProperties(head->code) & (kActSideExecute | kActSideEnd)))
                return;
            Sideline(head);
            continue;
        }
        Perform(head);
    }
}

// Each case must take the action off the queue, or ProcessActions meets the same head again. Cases
// that break are released below; those that return have passed the action to a method that
// releases it or moves it to a sideline list.
void CCharView::Perform(ActionChar* action) {
    AvCharTrace("perform %u agent %u", action->code, m_agent);
    switch (action->code) {
    case AV_ACT_ATTACK_IMPACT:
    case AV_ACT_RANGED_IMPACT:
    case AV_ACT_PROJECTILE:
    case AV_ACT_SKILL_IMPACT:
    case AV_ACT_SKILL_END:
    case AV_ACT_SKILL_EXECUTE:
        Sideline(action);
        return;
    case AV_ACT_ATTACK_STOP:
    case AV_ACT_SKILL_STOP:
        PerformStop(action);
        return;
    case AV_ACT_ATTACK:
        PerformAttack(action);
        return;
    case AV_ACT_SEQUENCE:
        PlaySequenceById(action);
        return;
    case AV_ACT_GREETING:
        PerformGreeting(action);
        return;
    case AV_ACT_SEQUENCE_LEVEL:
    case AV_ACT_SEQUENCE_LEVEL2:
        PerformSequenceLevel(action);
        return;
    case AV_ACT_EQUIP:
        AvCharEquip(this, action->args[0], action->args[1]);
        break;
    case AV_ACT_PROJECTILE_WAIT:
        PerformProjectileWait(action);
        return;
    case AV_ACT_PICK_UP:
        PerformPickUp(action);
        return;
    case AV_ACT_REFRESH_COMPOSITE:
        AvCharRefreshGeometry(this);
        break;
    case AV_ACT_ATTACK_SKILL:
        PerformAttackSkill(action);
        return;
    case AV_ACT_SKILL_INTERRUPTED:
        PerformInterrupt(action);
        return;
    case AV_ACT_ACTIVATION_TIME:
        // Kept for the activation that follows in the queue, so the client has to queue the time
        // before the activation itself.
        s_pendingActivation = AsFloat(action->args[0]);
        break;
    case AV_ACT_SKILL_ACTIVATE:
        PerformActivation(action);
        return;
    case AV_ACT_UNEQUIP:
        AvCharUnequip(this, action->args[0]);
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'action->code'");
        break;
    }
    AvCharReleaseAction(action);
}

// Moves an action from the queue to a trigger and blocks the queue. The end property wins over the
// impact property, which wins over plain execute: an attack impact has both execute and impact, so
// it waits for AV_TRIG_IMPACT first and OnImpactPoint passes it on to AV_TRIG_EXECUTE.
void CCharView::Sideline(ActionChar* action) {
    const uint8_t properties = ActProperties(action->code);
    const uint32_t code = (properties & kActSideEnd)      ? AV_TRIG_ATTACK_END
                          : (properties & kActSideImpact) ? AV_TRIG_IMPACT
                                                          : AV_TRIG_EXECUTE;
    // When the moment has already passed, or no animation set one, a trigger with no delay is
    // made. Without it nothing would fire for the action and the queue would stay blocked.
    CTrigger* trigger = FindTrigger(code);
    if (!trigger)
        trigger = SetTrigger(0.0f, code, 0, 0);
    // The trigger's list uses the same link as the global list, so the action has to leave the one
    // before it enters the other.
    action->thirdLink.Unlink();
    trigger->m_actions.LinkBefore(action);
    SetAlert();
    // The shared sidelined list uses the queue link, so the action must be off the view's queue
    // before the last of these links is made. The view's own sideline queue holds it at the same
    // time.
    m_actionQueue.Unlink(action);
    m_actionSidelineQueue.LinkBefore(action);
    Sidelined().LinkBefore(action);
    m_animFlags |= AV_ANIM_QUEUE_BLOCKED;
    AvCharTrace("sideline %u agent %u under %u", action->code, m_agent, code);
}

void CCharView::PumpActions() {
    // Death overtakes the queue. The pending bit is cleared so that this runs once, and the alert
    // ends before the flush. The flush then lands the effects still waiting, and the death
    // animation starts after it, so that an animation begun by a flushed action does not replace
    // it.
    if (m_charFlags & AV_CHAR_DEATH_PENDING) {
        m_animFlags &= ~AV_ANIM_QUEUE_BLOCKED;
        m_charFlags &= ~AV_CHAR_DEATH_PENDING;
        EndAlertWithoutTrigger();
        m_charFlags |= AV_CHAR_DEAD;
        ManagerApplyLabelMasks(this);
        FlushActions();
        SetGroundAligned(true);
        PlayAnimation(AV_ANIM_DEATH);
        OnFlagsChanged(m_flags, m_flags, true);
        AvSelectRefreshAgent(m_agent);
        return;
    }
    const ActionChar* head = m_actionQueue.Head();
    if (!head)
        return;
    // A blocked queue is left alone while its head is at most 6 s old. A head from 10.0 is still
    // waited for at 15.9; at 16.1 the block is lifted, and as that head is also past 2 s, control
    // goes on to the catch-up loop.
    if (m_animFlags & AV_ANIM_QUEUE_BLOCKED) {
        if (Clock() - (double)head->created <= kActCongestedSeconds)
            return;
        AvLogPrintf(LOG_ERROR, u"ActionChar queue congestion");
        m_animFlags &= ~AV_ANIM_QUEUE_BLOCKED;
    }
    if (Clock() - (double)head->created < kActLateSeconds) {
        ProcessActions();
        return;
    }
    // Catch-up: each turn fires the triggers set so far and processes the queue, which may set new
    // triggers for the next turn. It ends when the queue is empty, when its head is younger than
    // 0.05 s, when a turn changes nothing, or at the limit.
    for (unsigned loop = 0; loop < kActProcessLimit; ++loop) {
        head = m_actionQueue.Head();
        if (!head || Clock() - (double)head->created < kActStaleSeconds)
            return;
        // Noted before firing, because afterwards the list no longer tells whether this turn had
        // anything to fire.
        const bool hadTriggers = m_triggerList.Head() != nullptr;
        FireTriggersNow();
        ProcessActions();
        // Nothing left that could move the head: the next frame tries again.
        if (m_actionQueue.Head() == head && !hadTriggers)
            return;
    }
}

// Every trigger listed now fires; a handler may have cancelled a later one of the pass.
void CCharView::FireTriggersNow() {
    FlushTriggerList(&m_triggerList, [](uint32_t) { return true; }, [](CAgentView*, CTrigger*) {});
}

// Differs from FireTriggersNow in that codes refused by FlushFiresAtOnce go through DropTrigger,
// which cancels them and keeps the animation flags in step without running their handlers.
void CCharView::FlushTriggers() {
    FlushTriggerList(&m_triggerList, FlushFiresAtOnce,
                     [](CAgentView* view, CTrigger* trigger) { static_cast<CCharView*>(view)->DropTrigger(trigger); });
}

// Brings the view to rest within one call. Performing an action can set triggers, and firing a
// trigger can unblock further actions, so the two steps alternate until both lists are empty or
// the limit is reached.
void CCharView::FlushActions() {
    if (!(m_animFlags & AV_ANIM_QUEUE_BLOCKED))
        ProcessActions();
    for (unsigned loop = 0; m_triggerList.Head() || m_actionQueue.Head(); ++loop) {
        if (loop >= kActFlushLimit) {
            ASSERTMSG(false, "loop < 100");
            break;
        }
        FlushTriggers();
        // A queue blocked with no trigger left to free it would hold the flush forever.
        if (!m_triggerList.Head())
            m_animFlags &= ~AV_ANIM_QUEUE_BLOCKED;
        ProcessActions();
    }
    FlushTriggers();
    // What is still sidelined is released without its effects. The null view's projectile waiters
    // end here, since they hang under no trigger.
    while (ActionChar* action = m_actionSidelineQueue.Head())
        AvCharReleaseAction(action);
    while (CTrigger* trigger = m_triggerList.Head())
        DropTrigger(trigger);
    m_animFlags &= ~AV_ANIM_QUEUE_BLOCKED;
    ASSERTMSG(!m_actionQueue.Head(), "!m_actionQueue.Head()");
    ASSERTMSG(!m_actionSidelineQueue.Head(), "!m_actionSidelineQueue.Head()");
    ASSERTMSG(!m_triggerList.Head(), "!m_triggerList.Head()");
}

// Performs and releases the first waiter with the key, one for each call. The search has to stop
// after the release, since the action it would step on from is gone.
void CCharView::ReleaseProjectileWaiters(uint32_t key) {
    for (ActionChar* action = m_actionSidelineQueue.Head(); action; action = m_actionSidelineQueue.Next(action)) {
        if (action->code == AV_ACT_PROJECTILE_WAIT && action->args[0] == key) {
            PerformActionEffects(action);
            AvCharReleaseAction(action);
            return;
        }
    }
}

// ---- triggers ------------------------------------------------------------------------------------
CTrigger* CCharView::SetTrigger(float delay, uint32_t code, uint32_t key, uint32_t value) {
    // The key travels in the trigger's owner pointer and KeyOf reads it back. No check is made for
    // a trigger of the same code, so several can be listed at once; callers that want to share one
    // look with FindTrigger first.
    CTrigger* trigger = TriggerCreateForAgent(code, delay, value, (void*)(uintptr_t)key, m_agent);
    m_triggerList.LinkBefore(trigger);
    m_animFlags |= FlagOfTrigger(code);
    AvCharTrace("set %u agent %u at %.3f key %u", code, m_agent, (double)trigger->GetDueTime(), key);
    return trigger;
}

CTrigger* CCharView::FindTrigger(uint32_t code) const {
    for (CTrigger* trigger = m_triggerList.Head(); trigger; trigger = m_triggerList.Next(trigger))
        if (trigger->GetType() == code)
            return trigger;
    return nullptr;
}

CTrigger* CCharView::FindTrigger(uint32_t code, uint32_t key) const {
    for (CTrigger* trigger = m_triggerList.Head(); trigger; trigger = m_triggerList.Next(trigger))
        if (trigger->GetType() == code && KeyOf(trigger) == key)
            return trigger;
    return nullptr;
}

// Call it after the trigger has left the list, or FindTrigger still sees it and the flag stays up.
// The flag also stays while another trigger of the same code is listed.
void CCharView::UpdateTriggerFlag(uint32_t code) {
    const uint32_t flag = FlagOfTrigger(code);
    if (flag && !FindTrigger(code))
        m_animFlags &= ~flag;
}

// Ends a trigger without running its handler. The code is read first, because the trigger must not
// be touched after the cancel but the flag update still needs it.
void CCharView::DropTrigger(CTrigger* trigger) {
    const uint32_t code = trigger->GetType();
    AvCharTrace("drop %u agent %u", code, m_agent);
    m_triggerList.Unlink(trigger);
    TriggerCancel(trigger);
    UpdateTriggerFlag(code);
}

// Drops the first trigger of the code that has no actions waiting under it. One with actions is
// kept, since they depend on it to be performed and to unblock the queue.
void CCharView::RemoveTrigger(uint32_t code) {
    for (CTrigger* trigger = m_triggerList.Head(); trigger; trigger = m_triggerList.Next(trigger)) {
        if (trigger->GetType() == code && !trigger->m_actions.Head()) {
            DropTrigger(trigger);
            return;
        }
    }
}

// Drops all triggers of the code that hold no actions, where RemoveTrigger stops at the first. The
// next one is fetched beforehand, as a dropped trigger cannot be stepped from.
void CCharView::RemoveIdleTriggers(uint32_t code) {
    for (CTrigger* trigger = m_triggerList.Head(); trigger;) {
        CTrigger* next = m_triggerList.Next(trigger);
        if (trigger->GetType() == code && !trigger->m_actions.Head())
            DropTrigger(trigger);
        trigger = next;
    }
}

// The trigger leaves the list and its flag is updated before the handler runs, so a handler that
// searches for the same code does not find the one just firing, and one that sets a new trigger
// keeps its flag. The handler can still use the fired trigger's actions.
void CCharView::OnTrigger(void* fired) {
    CTrigger* trigger = (CTrigger*)fired;
    const uint32_t code = trigger->GetType();
    const uint32_t key = KeyOf(trigger);
    const uint32_t value = (uint32_t)trigger->m_value;
    if (m_triggerList.IsLinked(trigger))
        m_triggerList.Unlink(trigger);
    UpdateTriggerFlag(code);
    AvCharTrace("fire %u agent %u key %u", code, m_agent, key);
    switch (code) {
    case AV_TRIG_ALERT_END:
        EndAlert();
        break;
    case AV_TRIG_AMMUNITION:
        AvCharLinkAmmunition(this, true);
        break;
    case AV_TRIG_ANIMATION_END:
        OnAnimationEnd(key);
        break;
    case AV_TRIG_ATTACK: {
        // Unpacks the word built in TimeAttack: animation in the top 8 bits, the transformed bit
        // at 23, streak in 7 bits from 16, sequence index in the low 16. Animation 5 with streak 9
        // and index 3 arrives as 0x05090003.
        const uint32_t animation = value >> 24, transformed = (value >> 23) & 1, streak = (value >> 16) & 0x7F;
        const uint32_t index = value & 0xFFFF;
        // The sequence was chosen for the model of that time. If the character has changed form
        // since, the stored id and index do not fit, and the animation is played with a fresh
        // choice.
        if (transformed == (IsTransformed() ? 1u : 0u))
            PlayAnimation(animation, key, index == 0xFFFF ? -1 : (int32_t)index, INFINITY_TIME);
        else
            PlayAnimation(animation);
        if (streak) {
            // The streak lasts for the time left until the hit, which the execute trigger marks.
            // Without that trigger, or when it is overdue, the time is 0.
            const CTrigger* execute = FindTrigger(AV_TRIG_EXECUTE);
            const float left = execute ? execute->GetDueTime() - (float)Clock() : 0.0f;
            WeaponStreak(this, streak, left > 0.0f ? left : 0.0f);
        }
        break;
    }
    case AV_TRIG_ACTIVATION: {
        // The layout differs from the attack word: the transformed bit is at 24 and the animation
        // in the 8 bits from 16. Cast 50 without an index arrives as 0x0032FFFF.
        const uint32_t transformed = (value >> 24) & 1, animation = (value >> 16) & 0xFF, index = value & 0xFFFF;
        if (transformed == (IsTransformed() ? 1u : 0u))
            PlayAnimation(animation, key, index == 0xFFFF ? -1 : (int32_t)index, INFINITY_TIME);
        else
            PlayAnimation(animation);
        break;
    }
    case AV_TRIG_EXECUTE:
        Execute(trigger);
        break;
    case AV_TRIG_ATTACK_END:
        OnAttackEnd(trigger);
        break;
    case AV_TRIG_IMPACT:
        OnImpactPoint(trigger);
        break;
    case AV_TRIG_FIDGET:
        OnFidget();
        break;
    case AV_TRIG_FOOTSTEP:
        OnFootstep(key);
        break;
    case AV_TRIG_HIT_FLASH_END:
        m_charFlags &= ~AV_CHAR_HIT_FLASH;
        if (m_model)
            ModelRemoveMaterialVariant(m_model, 8);
        break;
    case AV_TRIG_PROJECTILE:
        while (ActionChar* action = trigger->m_actions.Head()) {
            PerformActionEffects(action);
            AvCharReleaseAction(action);
        }
        break;
    case AV_TRIG_PICK_UP:
        AvCharCompletePickUps(this);
        break;
    case AV_TRIG_SWING:
        OnSwing();
        break;
    case AV_TRIG_CHANNEL_END:
        OnChannelEnd(AsFloat(value));
        break;
    case AV_TRIG_LINK_FADE:
        AvCharRemoveFadedLinks(this, key, value);
        break;
    default:
        break;
    }
}

// ---- alert ---------------------------------------------------------------------------------------
void CCharView::SetAlert() {
    if (!m_agent)
        return;
    // A repeated alert starts the 4 s again instead of adding a second end trigger: alerts at 10.0
    // and 12.5 end at 16.5. The ally reference is taken at the first alone, so that one EndAlert
    // balances it.
    if (m_charFlags & AV_CHAR_ALERT) {
        RemoveTrigger(AV_TRIG_ALERT_END);
    } else {
        if (IsAlly())
            ManagerAlertAddRef();
        if (m_animation == AV_ANIM_IDLE || m_animation == 6)
            PlayAnimation(AV_ANIM_ALERT_IDLE);
        m_charFlags |= AV_CHAR_ALERT;
    }
    SetTrigger(kActAlertSeconds, AV_TRIG_ALERT_END, 0, 0);
}

void CCharView::EndAlert() {
    if (!(m_charFlags & AV_CHAR_ALERT))
        return;
    m_charFlags &= ~AV_CHAR_ALERT;
    // Gives back the reference taken in SetAlert. SetAlly adds or releases one when the ally state
    // changes during an alert, so the test on the present state keeps the manager's count even.
    if (IsAlly())
        ManagerAlertRelease();
    if (m_animation == AV_ANIM_ALERT_IDLE || m_animation == AV_ANIM_ALERT_IDLE_2)
        PlayAnimation(AV_ANIM_IDLE);
}

// Ends the alert ahead of time, for a death or the view's destruction. The end trigger is removed
// first so that it does not fire for an alert that is already over.
void CCharView::EndAlertWithoutTrigger() {
    if (!(m_charFlags & AV_CHAR_ALERT))
        return;
    RemoveTrigger(AV_TRIG_ALERT_END);
    EndAlert();
}

// ---- attacks -------------------------------------------------------------------------------------
void CCharView::TimeAttack(ActionChar* action, uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex,
                           float duration, bool quick, uint32_t streakClass, uint32_t ammunition, float* hit,
                           float* played) {
    // t1 is when the blow lands in the sequence at its own speed. A missing event becomes 0.001
    // and not 0, since the play speed below divides by it.
    float t1 = m_model ? AvSeqEventTime(m_model, sequenceIndex, 1) : INFINITY_TIME;
    if (std::isinf(t1))
        t1 = 0.001f;
    float tr = INFINITY_TIME;
    if (m_weaponType == 5 || m_weaponType == 28) {
        // The callers read this word after the call and keep it in m_attackStreak, which
        // LaunchProjectile passes on. For other weapon types it keeps the 0 it was queued with.
        action->args[1] = ammunition;
        if (m_weaponType == 5 && m_model)
            tr = AvSeqEventTime(m_model, sequenceIndex, 19);
    }
    // PerformAttack has already stretched a quick duration by 1.25, and 0.4 of that is 0.5 of the
    // plain one. With a plain duration of 1.0 the hit falls at 0.5 either way, and the quick form
    // adds its time after the hit.
    const float h = duration * (quick ? 0.4f : 0.5f);
    float te = m_model ? AvSeqEventTime(m_model, sequenceIndex, 21) : INFINITY_TIME;
    if (std::isinf(te) && quick)
        te = h + 0.3f * duration;
    *hit = h;
    // Two ways to make the blow land at h. With h 0.75 and t1 0.8 the sequence is squeezed by
    // 0.9375, so one of 1.2 s plays in 1.125 s. With t1 0.5 it keeps its speed: a wind-up fills
    // the first 0.25 s and the attack trigger then starts the sequence.
    if (h <= t1 + 0.05f) {
        const float k = h / t1;
        const float length = AvSeqGetDuration(m_model, sequenceIndex) * k;
        PlayAnimation(animation, sequenceId, sequenceIndex, length);
        // Only times that exist move (a hit at 0 would make an absent one undefined).
        if (std::isfinite(tr))
            tr *= k;
        if (std::isfinite(te))
            te *= k;
        if (streakClass && CAgentView::m_alpha)
            WeaponStreak(this, streakClass, h);
        *played = length;
    } else {
        const float d = h - t1;
        // The later events move by the length of the wind-up. An absent event is infinite and
        // stays so after the addition, so no test is needed here.
        tr += d;
        te += d;
        PlayAnimation(AV_ANIM_WIND_UP);
        const uint32_t index = sequenceIndex < 0 ? 0xFFFFu : (uint32_t)sequenceIndex & 0xFFFFu;
        // OnTrigger unpacks this in its attack case, so the two must change together. A missing
        // index is stored as 0xFFFF, and the form is recorded so that a change during the wind-up
        // is noticed.
        const uint32_t packed = animation << 24 | (IsTransformed() ? 1u : 0u) << 23 | (streakClass & 0x7F) << 16 | index;
        SetTrigger(d, AV_TRIG_ATTACK, sequenceId, packed);
        *played = duration;
    }
    // The order of these three carries the blow: for a hit at 0.75 the swing sounds at 0.65, the
    // impact is shown at 0.70 and the effects land at 0.75. OnImpactPoint relies on the execute
    // trigger being still ahead to pass its actions to.
    SetTrigger(h - 0.1f, AV_TRIG_SWING, 0, 0);
    SetTrigger(h - 0.05f, AV_TRIG_IMPACT, 0, 0);
    SetTrigger(h, AV_TRIG_EXECUTE, 0, 0);
    if (std::isfinite(tr))
        SetTrigger(tr, AV_TRIG_AMMUNITION, 0, 0);
    if (std::isfinite(te)) {
        SetTrigger(te - 0.05f > 0.0f ? te - 0.05f : 0.0f, AV_TRIG_SWING, 0, 0);
        SetTrigger(te, AV_TRIG_ATTACK_END, 0, 0);
    }
}

// Arguments: 0 the target, 1 the ammunition that TimeAttack may fill in, 2 the special mark, 3 the
// quick mark. The attack sets the triggers and is released at once; the blow itself arrives as a
// separate impact action that waits under them.
void CCharView::PerformAttack(ActionChar* action) {
    const bool quick = action->args[3] != 0;
    const uint32_t animation = quick                                     ? AV_ANIM_ATTACK_QUICK
                               : action->args[2]                         ? AV_ANIM_ATTACK_SPECIAL
                               : (m_animFlags & AV_ANIM_COMBAT_STANCE) ? AV_ANIM_ATTACK_STANCE
                                                                         : AV_ANIM_ATTACK;
    // The speed is the server's: a missing one is logged and the arithmetic goes on
    // (the triggers fall due at once and the play speed is refused).
    if (m_attackInterval == 0.0f)
        AvLogCoded(LOG_ERROR, GetCodedName(), u"m_attackInterval");
    if (m_attackModifier == 0.0f)
        AvLogCoded(LOG_ERROR, GetCodedName(), u"m_attackModifier");
    // An interval of 1.75 with a modifier of 0.8 gives 1.4 s, or 1.75 s for the quick form.
    const float duration = m_attackModifier * m_attackInterval * (quick ? 1.25f : 1.0f);
    uint32_t streak = 1, ammunition = 2;
    if (((m_dataVisible.status & AV_STATUS_WEAPON_LOOK) >> 24) == 2) {
        if (m_weaponType == 27) {
            streak = 10;
        } else if (m_weaponType == 36) {
            streak = 10;
            ammunition = 10;
        } else if (m_weaponType == 35) {
            streak = 9;
        }
        if (m_weaponType == 15)
            streak = 11;
    }
    uint32_t id = 0;
    int32_t index = -1;
    LookupSequence(animation, &id, &index);
    float hit = 0.0f, played = 0.0f;
    TimeAttack(action, animation, id, index, duration, quick, streak, ammunition, &hit, &played);
    m_attackStreak = (uint8_t)(action->args[1] & 0xFF);
    if (CCharView* target = AvCharFind(action->args[0]))
        target->SetAlert();
    AvCharReleaseAction(action);
}

// Only a skill of the attack type swings the weapon and sets triggers here. For other types the
// method starts effects and broadcasts the timing. The skill id is kept in the view for the later
// execute or cancel message.
void CCharView::PerformAttackSkill(ActionChar* action) {
    const uint32_t skill = action->args[2];
    const bool quick = action->args[3] != 0;
    m_skillId = (uint16_t)skill;
    AvSkillInfo info;
    AvCharGetSkillInfo(skill, &info);
    PreloadSkill(skill);
    if (info.type == kActSkillTypeStance && (IsPlayer() || (ClassFlags() & kActClassParty)))
        AvCharStartEffectId(this, info.activation < 1.5f ? 1587 : 1588);
    if (info.activationEffect >= 1 && info.activationEffect <= kActEffectLast)
        AvCharStartEffectId(this, info.activationEffect);
    uint32_t words[4] = {m_agent, skill, Bits(info.activation), Bits(info.activation)};
    if (info.type == kActSkillTypeAttack) {
        AvCharStartEffectId(this, 620);
        uint32_t id = 0;
        int32_t index = -1;
        const uint32_t own = info.animation[quick ? 1 : 0];
        // The index is assigned inside the test, so the id is taken over only when the model
        // really has the skill's own sequence. Otherwise LookupSequence replaces both.
        if (own && m_model && (index = AvSeqChooseIndex(m_model, own, 0)) != -1)
            id = own;
        else
            LookupSequence(quick ? AV_ANIM_ATTACK_QUICK : AV_ANIM_ATTACK, &id, &index);
        // A skill without an activation time of its own takes the weapon's interval.
        const float base = info.activation != 0.0f ? info.activation : m_attackInterval;
        const float duration = base * m_attackModifier * (quick ? 1.25f : 1.0f);
        float hit = 0.0f, played = 0.0f;
        TimeAttack(action, AV_ANIM_ATTACK_SKILL, id, index, duration, quick, info.streak,
                   info.streak ? info.streak : 2u, &hit, &played);
        m_attackStreak = (uint8_t)(action->args[1] & 0xFF);
        if (CCharView* target = AvCharFind(action->args[0]))
            target->SetAlert();
        words[2] = Bits(hit);
        words[3] = Bits(played);
    }
    Broadcast(AV_MSG_SKILL_TIMING, words);
    AvCharReleaseAction(action);
}

void CCharView::PerformActivation(ActionChar* action) {
    const uint32_t skill = action->args[1];
    m_skillId = (uint16_t)skill;
    AvSkillInfo info;
    AvCharGetSkillInfo(skill, &info);
    PreloadSkill(skill);
    float a = info.activation;
    // A time sent ahead replaces the one from the skill's row and is used up by this activation,
    // so the next falls back to its own row.
    if (!std::isinf(s_pendingActivation)) {
        a = s_pendingActivation;
        s_pendingActivation = INFINITY_TIME;
    }
    if (info.type == kActSkillTypeStance && (IsPlayer() || (ClassFlags() & kActClassParty)))
        AvCharStartEffectId(this, a < 1.5f ? 1587 : 1588);
    if (info.activationEffect >= 1 && info.activationEffect <= kActEffectLast)
        AvCharStartEffectId(this, info.activationEffect);
    if (info.type == kActSkillTypeAttack)
        AvCharStartEffectId(this, 620);
    // Activations shorter than 0.1 s show no cast animation, but the execute trigger below is set
    // for them too, so their effects still land.
    if (a >= 0.1f && info.type != kActSkillTypeAttack) {
        const bool self = action->args[0] == 0 || action->args[0] == m_agent;
        uint32_t cast, loop;
        if (info.flags & kActSkillFlagOwnCast) {
            cast = info.type == kActSkillTypeSigil ? 46 : 47;
            loop = info.type == kActSkillTypeSigil ? 38 : 39;
        } else {
            // The animation follows the length and the target: 0.5 s gives 52, 1.0 s on oneself
            // 50, and 2.0 s on another 49.
            cast = a <= 0.667f ? 52 : a <= 1.5f ? (self ? 50 : 51) : (self ? 48 : 49);
            loop = self ? AV_ANIM_CAST_SELF : AV_ANIM_CAST_OTHER;
        }
        uint32_t id = 0;
        int32_t index = -1;
        bool found = false;
        for (uint32_t own : info.animation) {
            // The first of the skill's sequences that the model has wins; the found flag keeps
            // later ones from overwriting its index.
            if (!found && own && m_model && (index = AvSeqChooseIndex(m_model, own, 0)) != -1) {
                id = own;
                found = true;
            }
        }
        if (!found)
            LookupSequence(cast, &id, &index);
        float t = m_model ? AvSeqEventTime(m_model, index, 1) : INFINITY_TIME;
        if (std::isinf(t))
            t = 0.0f;
        // The sequence's event has to fall on the end of the activation. For 2.0 s and an event at
        // 0.8 the loop plays for 1.2 s first. For 1.0 s and an event at 0.95 there is no room for
        // a loop, and a sequence of 1.9 s is stretched to 2.0 s.
        const float d = a - t;
        if (d > 0.1f) {
            PlayAnimation(loop);
            const uint32_t packed = (IsTransformed() ? 1u : 0u) << 24 | cast << 16 |
                                    (index < 0 ? 0xFFFFu : (uint32_t)index & 0xFFFFu);
            SetTrigger(d, AV_TRIG_ACTIVATION, id, packed);
        } else {
            // An event at 0 puts the hit at the start: the sequence plays at its own speed.
            PlayAnimation(cast, id, index, t > 0.0f ? AvSeqGetDuration(m_model, index) * a / t : INFINITY_TIME);
        }
    }
    SetTrigger(a, AV_TRIG_EXECUTE, 0, 0);
    const uint32_t words[4] = {m_agent, skill, Bits(a), Bits(a)};
    Broadcast(AV_MSG_SKILL_TIMING, words);
    AvCharReleaseAction(action);
}

void CCharView::PerformStop(ActionChar* action) {
    const bool cancel = action->code == AV_ACT_SKILL_STOP;
    AvCharLinkAmmunition(this, false);
    s_pendingActivation = INFINITY_TIME;
    if (m_animFlags & AV_ANIM_ATTACK_PENDING)
        RemoveTrigger(AV_TRIG_ATTACK);
    // RemoveTrigger passes over triggers with actions under them, so a blow that has already been
    // reported still lands after the stop.
    for (uint32_t code : {AV_TRIG_AMMUNITION, AV_TRIG_SWING, AV_TRIG_IMPACT, AV_TRIG_EXECUTE, AV_TRIG_ATTACK_END})
        RemoveTrigger(code);
    const uint32_t a = m_animation;
    if (!cancel && ((a >= AV_ANIM_ATTACK && a <= AV_ANIM_ATTACK_STANCE) || a == AV_ANIM_WIND_UP))
        PlayAnimation(ChooseRestingAnimation());
    if (cancel) {
        if (a == AV_ANIM_ATTACK_SKILL)
            PlayAnimation(ChooseRestingAnimation());
        StartEffectFile(this, kActCancelEffectFile);
        // The message carries the skill being cancelled, so the id may be cleared only after the
        // broadcast.
        const uint32_t words[2] = {m_agent, m_skillId};
        Broadcast(AV_MSG_SKILL_CANCELLED, words);
    }
    AvCharReleaseAction(action);
    m_skillId = 0;
    m_attackStreak = 0;
}

// Removes the pending cast and an execute trigger that has no actions waiting. The resting
// animation is played only over a cast, so another animation in progress is left running.
void CCharView::PerformInterrupt(ActionChar* action) {
    if (m_animFlags & AV_ANIM_CAST_PENDING)
        RemoveTrigger(AV_TRIG_ACTIVATION);
    RemoveTrigger(AV_TRIG_EXECUTE);
    if (m_animFlags & AV_ANIM_CASTING)
        PlayAnimation(ChooseRestingAnimation());
    StartEffectFile(this, kActCancelEffectFile);
    AvSoundPlayEffect(0, m_position, m_agent == ManagerGetControlledAgent());
    const uint32_t words[2] = {m_agent, m_skillId};
    Broadcast(AV_MSG_SKILL_CANCELLED, words);
    AvCharReleaseAction(action);
    m_skillId = 0;
    m_attackStreak = 0;
}

// ---- sequences, pick-up, projectiles -----------------------------------------------------------
void CCharView::PerformGreeting(ActionChar* action) {
    static const uint32_t kAlt[11] = {0x3730E023, 0x3730E013, 0x3730E013, 0x4EF90442, 0x352AB742, 0x4FA342D5,
                                      0x51A96BB6, 0x3730E015, 0x3730E015, 0xD18C4B39, 0xD559E6F2};
    static const uint32_t kPlain[11] = {0x3730E023, 0x3730E023, 0x3730E013, 0x51A96BA6, 0x3730E013, 0x352AB742,
                                        0x3730E013, 0x352AB742, 0x3730E015, 0xD18C4B3A, 0xD559E6F2};
    const CharClassData* record = CharCliGetClassData(m_classId);
    const uint32_t profession = record ? record->primary : 0;
    const bool alt = (m_charFlags & AV_CHAR_APPEARANCE_ALT) != 0;
    // Entry 0 of both tables is not reached: professions 1 to 10 index them directly, and anything
    // else, a missing class record included, takes the fixed id.
    const uint32_t id = profession >= 1 && profession <= 10 ? (alt ? kAlt : kPlain)[profession] : 0x3730E023;
    const int32_t index = m_model ? AvSeqChooseIndex(m_model, id, 0) : -1;
    if (index != -1)
        PlayAnimation(AV_ANIM_SEQUENCE_ONCE, id, index, INFINITY_TIME);
    // The level effects have no files: none starts.
    AvCharReleaseAction(action);
}

void CCharView::PerformSequenceLevel(ActionChar* action) {
    const uint32_t id = action->args[0];
    const int32_t index = m_model ? AvSeqChooseIndex(m_model, id, 0) : -1;
    if (index != -1)
        PlayAnimation(AV_ANIM_SEQUENCE_ONCE, id, index, INFINITY_TIME);
    // The level effects have no files: none starts.
    AvCharReleaseAction(action);
}

void CCharView::PerformPickUp(ActionChar* action) {
    // A busier animation keeps playing. The pick-up moment is then read from the sequence in
    // progress, or falls due at once if that one has no such event.
    if (Priority(m_animation) < 80)
        PlayAnimation(AV_ANIM_PICK_UP);
    float at = m_model ? AvSeqEventTime(m_model, m_seqIndex, 1) : INFINITY_TIME;
    if (std::isinf(at))
        at = 0.0f;
    // Event times are in the sequence's own seconds: an event at 0.6 played at scale 2 is reached
    // after 0.3 s.
    SetTrigger(at / m_animScale, AV_TRIG_PICK_UP, 0, 0);
    AvCharReleaseAction(action);
}

// The action waits for its projectile without blocking the queue, unlike one passed to Sideline,
// so the character can go on acting during the flight. It joins the landing trigger with its key,
// or one that falls due at once when there is none.
void CCharView::PerformProjectileWait(ActionChar* action) {
    const uint32_t key = action->args[0];
    m_actionQueue.Unlink(action);
    m_actionSidelineQueue.LinkBefore(action);
    if (!m_agent)
        return; // the null view's waiters are released by their gadgets
    CTrigger* trigger = FindTrigger(AV_TRIG_PROJECTILE, key);
    if (!trigger)
        trigger = SetTrigger(0.0f, AV_TRIG_PROJECTILE, key, 0);
    action->thirdLink.Unlink();
    trigger->m_actions.LinkBefore(action);
    Sidelined().LinkBefore(action);
}

// The argument words are those of AvCharActProjectile: key, flight time, effect, x, y and plane,
// with the floats carried as bits.
void CCharView::LaunchProjectile(ActionChar* action) {
    MathVec3 from = m_position;
    const uint32_t point = CharAnimHasAttachKey(AnimSet(), 0xAFF10225) ? 0xAFF10225u : 0x5F19EA9Bu;
    if (m_model)
        AvUtilGetActionPoint(m_model, point, &from);
    // z grows downward: at least one unit above the ground.
    if (from.z > m_position.z - kActLaunchLift)
        from.z = m_position.z - kActLaunchLift;
    AvCharLinkAmmunition(this, false);
    const uint32_t effect = action->args[2];
    const uint32_t file = m_weaponType == 36 && effect == 143 ? m_weaponItem : effect;
    MapPoint target = {};
    target.x = AsFloat(action->args[3]);
    target.y = AsFloat(action->args[4]);
    target.plane = action->args[5];
    float ground = 0.0f, normal[3] = {0.0f, 0.0f, -1.0f};
    // When no ground is found under the target, the shooter's own height stands in. The aim point
    // is 24 units above it: ground at z 100 gives 76.
    if (!MapQueryAltitude(target, 0.0f, &ground, normal))
        ground = m_position.z;
    const MathVec3 to = {target.x, target.y, ground - kActTargetLift};
    const float flight = AsFloat(action->args[1]);
    ProjectileCreate(from, to, flight, file, m_attackStreak);
    if (m_weaponStyle == 4 && flight > 0.25f)
        AvSoundPlaySwing(flight, from, to, m_agent == ManagerGetControlledAgent());
    // Keyed by the projectile, so that its landing finds the waiters with the same key even with
    // several in flight.
    SetTrigger(flight, AV_TRIG_PROJECTILE, action->args[0], 0);
}

// Lands the waiting actions and frees the queue. Each one is released as it is handled, and the
// loop then takes the new head of the trigger's list.
void CCharView::Execute(CTrigger* trigger) {
    m_animFlags &= ~AV_ANIM_QUEUE_BLOCKED;
    bool had = false;
    while (ActionChar* action = trigger->m_actions.Head()) {
        had = true;
        action->thirdLink.Unlink();
        switch (action->code) {
        case AV_ACT_ATTACK_IMPACT:
            AvCharLinkAmmunition(this, false);
            break;
        case AV_ACT_RANGED_IMPACT:
        case AV_ACT_SKILL_END:
            ASSERTMSG(false, "0");
            break;
        case AV_ACT_PROJECTILE:
            LaunchProjectile(action);
            break;
        case AV_ACT_SKILL_IMPACT:
        case AV_ACT_SKILL_EXECUTE: {
            const uint32_t words[2] = {m_agent, m_skillId};
            Broadcast(AV_MSG_SKILL_EXECUTED, words);
            break;
        }
        default:
            break;
        }
        PerformActionEffects(action);
        AvCharReleaseAction(action);
    }
    // The skill id and streak are kept while an end trigger is due, as part of the attack is still
    // to come. They also survive a trigger that fired with no actions: the action may arrive later
    // and will need them.
    if (had && !FindTrigger(AV_TRIG_ATTACK_END)) {
        m_skillId = 0;
        m_attackStreak = 0;
    }
}

void CCharView::OnAttackEnd(CTrigger* trigger) {
    // The impact point remembered the target of the blow; it is struck without a reaction.
    if (const uint32_t target = KeyOf(trigger))
        Impact(this, target, kActNoHitReaction, 0);
    m_animFlags &= ~AV_ANIM_QUEUE_BLOCKED;
    while (ActionChar* action = trigger->m_actions.Head()) {
        PerformActionEffects(action);
        AvCharReleaseAction(action);
    }
}

void CCharView::OnImpactPoint(CTrigger* trigger) {
    if (m_flags & AV_FLAG_ANIMATED) {
        for (ActionChar* action = trigger->m_actions.Head(); action; action = trigger->m_actions.Next(action))
            AvCharPlayActionImpacts(this, action);
    }
    // Without waiting actions nothing is handed on and no execute trigger is created.
    if (!trigger->m_actions.Head())
        return;
    // The queue stays blocked through this step, since the effects land with the execute trigger.
    // If that one is gone, a new one without delay takes the actions over, so they are not
    // stranded.
    CTrigger* execute = FindTrigger(AV_TRIG_EXECUTE);
    if (!execute)
        execute = SetTrigger(0.0f, AV_TRIG_EXECUTE, 0, 0);
    while (ActionChar* action = trigger->m_actions.Head()) {
        action->thirdLink.Unlink();
        execute->m_actions.LinkBefore(action);
    }
}

// ---- footsteps and swings ------------------------------------------------------------------------
void CCharView::OnFootstep(uint32_t foot) {
    const bool controlled = m_agent && m_agent == ManagerGetControlledAgent();
    uint32_t surface = MapGetSurfaceType(MapPoint{m_position.x, m_position.y, m_plane, 0});
    if ((m_charFlags & AV_CHAR_IN_WATER) && MissionCliGetMissionId() != kActWaterFreeMission)
        surface = (m_charFlags & AV_CHAR_DEEP_WATER) ? 36 : 32;
    if (controlled) {
        static const uint32_t kSplash[][2] = {{4, 9167}, {44, 51367}, {24, 74041}, {48, 153614}};
        for (const auto& splash : kSplash)
            if (surface == splash[0])
                StartEffectFile(this, splash[1]);
    }
    // The default comes after the splash table, so unknown ground that becomes 4 does not start
    // the effect listed for surface 4. The sound gets the value divided by 4: 12 gives 3.
    if (surface == 0)
        surface = m_plane ? 12 : 4;
    AvSoundPlayFootstep(m_model, foot, Profession(), surface / 4, m_position, controlled);
    AvSoundPlayGear(0, ArmourClass(this, 3) | ArmourClass(this, 2), m_position, controlled);
    // The foot's point when the model has one; a lookup that finds none answers the
    // origin, which is no place for a footprint.
    MathVec3 at = m_position, point;
    if (m_frameModelCount && m_model && AvUtilGetActionPoint(m_model, foot ? 0x5F19F6F2u : 0x932A411u, &point))
        at = point;
    const uint32_t kind = (m_charFlags & AV_CHAR_APPEARANCE_ALT) ? (foot ? 1u : 0u) : (foot ? 3u : 2u);
    FootprintPlace(at, m_facing, kind, m_plane, m_scale);
}

void CCharView::OnSwing() {
    if (!(m_flags & AV_FLAG_ANIMATED))
        return;
    // The composite's weapon model arrives with the appearance; the own model until then.
    AvSoundPlayModelKey(m_model, 5, m_position, m_agent && m_agent == ManagerGetControlledAgent());
}

} // namespace IAgentView

// ---- the agent-view API's action rows ------------------------------------------------------------
namespace {

CCharView* ActView(AgentId agent) {
    return AvCharFind(agent);
}

// Queues the code on the agent's view with the words; null without a view.
ActionChar* ActQueue(AgentId agent, uint32_t code, std::initializer_list<uint32_t> words) {
    CCharView* view = ActView(agent);
    if (!view)
        return nullptr;
    ActionChar* action = view->QueueAction(code);
    // The words are copied without a bound, so a list must fit the argument array; the longest
    // used here is the projectile's six.
    unsigned i = 0;
    for (uint32_t word : words)
        action->args[i++] = word;
    return action;
}

// Without a view nothing was queued, the action is null and the pair keeps its former value.
void ActLink(AgentId agent, uint32_t code, ActionChar* action) {
    if (!action)
        return;
    s_linkPair[0] = code;
    s_linkPair[1] = agent;
}

void ActUnlink(ActionChar* action) {
    if (action)
        s_linkPair[1] = 0;
}

} // namespace

void AvCharActAttackImpact(AgentId agent) {
    ActLink(agent, AV_ACT_ATTACK_IMPACT, ActQueue(agent, AV_ACT_ATTACK_IMPACT, {}));
}

void AvCharActRangedImpact(AgentId agent) {
    ActLink(agent, AV_ACT_RANGED_IMPACT, ActQueue(agent, AV_ACT_RANGED_IMPACT, {}));
}

void AvCharActAttackStop(AgentId agent) {
    ActQueue(agent, AV_ACT_ATTACK_STOP, {});
}

// The mark is not tied to the agent: the next attack or attack skill that is queued takes it,
// whoever makes it.
void AvCharSetAttackVariant(AgentId agent) {
    if (ActView(agent))
        s_attackVariant = 1;
}

void AvCharActAttack(AgentId agent, AgentId target, uint32_t special) {
    ActionChar* action = ActQueue(agent, AV_ACT_ATTACK, {target, 0, special, s_attackVariant});
    // The mark is used up only when the attack was really queued; with no view it waits for the
    // next one.
    if (action)
        s_attackVariant = 0;
    ActUnlink(action);
}

void AvCharActSequence(AgentId agent, uint32_t sequence, uint32_t options, uint32_t variant) {
    ActUnlink(ActQueue(agent, AV_ACT_SEQUENCE, {sequence, options, variant}));
}

void AvCharActGreeting(AgentId agent, uint32_t value, uint32_t level) {
    ActUnlink(ActQueue(agent, AV_ACT_GREETING, {value, level}));
}

void AvCharActSequenceLevel(AgentId agent, uint32_t sequence, uint32_t level) {
    ActUnlink(ActQueue(agent, AV_ACT_SEQUENCE_LEVEL, {sequence, level}));
}

void AvCharActSequenceLevel2(AgentId agent, uint32_t sequence, uint32_t level) {
    ActUnlink(ActQueue(agent, AV_ACT_SEQUENCE_LEVEL2, {sequence, level}));
}

void AvCharActEquip(AgentId agent, uint32_t hand, uint32_t item) {
    if (!AvRequireView(ActView(agent), "AvCharActEquip", agent))
        return;
    ActUnlink(ActQueue(agent, AV_ACT_EQUIP, {hand, item}));
}

void AvCharActProjectile(AgentId agent, const MapPoint& point, float flightTime, uint32_t key, uint32_t effect) {
    ActLink(agent, AV_ACT_PROJECTILE,
            ActQueue(agent, AV_ACT_PROJECTILE, {key, Bits(flightTime), effect, Bits(point.x), Bits(point.y), point.plane}));
}

// The key must equal that of the projectile waited for, and the launch should be queued first, so
// that its landing trigger exists when this action is performed.
void AvCharActProjectileWait(AgentId agent, uint32_t key, uint32_t value) {
    ActLink(agent, AV_ACT_PROJECTILE_WAIT, ActQueue(agent, AV_ACT_PROJECTILE_WAIT, {key, value}));
}

void AvCharActPickUp(AgentId agent, uint32_t value) {
    ActUnlink(ActQueue(agent, AV_ACT_PICK_UP, {value}));
}

void AvCharActRefreshComposite(AgentId agent) {
    ActUnlink(ActQueue(agent, AV_ACT_REFRESH_COMPOSITE, {}));
}

void AvCharActSkillImpact(AgentId agent) {
    ActLink(agent, AV_ACT_SKILL_IMPACT, ActQueue(agent, AV_ACT_SKILL_IMPACT, {}));
}

void AvCharActSkillEnd(AgentId agent) {
    ActLink(agent, AV_ACT_SKILL_END, ActQueue(agent, AV_ACT_SKILL_END, {}));
}

void AvCharActSkillStop(AgentId agent) {
    ActQueue(agent, AV_ACT_SKILL_STOP, {});
}

void AvCharActAttackSkill(AgentId agent, AgentId target, uint32_t skill) {
    ActionChar* action = ActQueue(agent, AV_ACT_ATTACK_SKILL, {target, 0, skill, s_attackVariant});
    if (action)
        s_attackVariant = 0;
    ActUnlink(action);
}

void AvCharActSkillExecute(AgentId agent) {
    ActLink(agent, AV_ACT_SKILL_EXECUTE, ActQueue(agent, AV_ACT_SKILL_EXECUTE, {}));
}

void AvCharActSkillInterrupted(AgentId agent) {
    ActQueue(agent, AV_ACT_SKILL_INTERRUPTED, {});
}

void AvCharActActivationTime(AgentId agent, float seconds) {
    ActQueue(agent, AV_ACT_ACTIVATION_TIME, {Bits(seconds)});
}

// Here the skill is in word 1, whereas the attack skill has it in word 2. The performing methods
// read them accordingly.
void AvCharActSkillActivate(AgentId agent, AgentId target, uint32_t skill) {
    ActQueue(agent, AV_ACT_SKILL_ACTIVATE, {target, skill});
}

void AvCharActUnequip(AgentId agent, uint32_t hand) {
    if (!AvRequireView(ActView(agent), "AvCharActUnequip", agent))
        return;
    ActUnlink(ActQueue(agent, AV_ACT_UNEQUIP, {hand}));
}

// Runs the callback at once when no action is queued or sidelined in any view. Otherwise it waits
// at the end of the global list and later runs from inside some AvCharReleaseAction, so it must
// cope with being called in the middle of a view's processing. Earlier deferred records also count
// as waiting, which keeps callbacks in order.
void AvCharDeferUntilIdle(AvDeferProc proc, void* value) {
    if (!proc)
        return;
    if (!Global().Head() && !(s_sidelined && s_sidelined->Head())) {
        proc(value);
        return;
    }
    ActionChar* record = ActionCharAlloc();
    record->code = AV_ACT_DEFERRED;
    // SidelinedSince compares this time with the sidelined actions, so blows reported later do not
    // delay the callback.
    record->created = (float)Clock();
    const ActDeferred deferred = {proc, value};
    memcpy(record->args, &deferred, sizeof deferred);
    Global().LinkBefore(record);
}

void AvCharPlayEmote(AgentId agent, uint32_t sequence, bool looping, uint32_t variant) {
    if (CCharView* view = ActView(agent))
        view->PlayEmote(sequence, looping, variant);
}

void AvCharStopEmote(AgentId agent) {
    if (CCharView* view = ActView(agent))
        view->StopEmote();
}

void AvCharSetAttackSpeed(AgentId agent, float base, float modifier) {
    if (CCharView* view = (CCharView*)AvRequireView(ActView(agent), "AvCharSetAttackSpeed", agent))
        view->SetAttackSpeed(base, modifier);
}
