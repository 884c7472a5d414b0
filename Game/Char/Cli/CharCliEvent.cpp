// CharCliEvent: the dispatch of agent events (messages 158 and 159) and value changes
// (messages 161 and 162).
//
// Each one first reaches the character client's own replica (the agent's pool record,
// its character object, a few context words) and then, unless the server marked the
// client as synthetic (CHAR_CLIENT_FLAG_SYNTH), the agent view through one row per kind.
// The view rows look the agent's view up themselves. A value change whose float is not
// finite is refused whole; an event naming a composite slot of 5 or more keeps its
// replica steps but changes no slot.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Game/AgentView/AgentView.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// Null until CharCliSetViewObserver sets it. It is shared by the whole process, not kept per
// context.
void (*s_viewObserver)(const char* line);

// Tells RunRow which of a row's three pointers to call and how to fill the arguments. The last
// four shapes call the same three-argument pointer and differ only in the second and third words.
enum class Shape : uint8_t {
    Agent,               // (agent)
    AgentValue,          // (agent, value)
    AgentSourceValue,    // (agent, source, value)
    AgentSourceZero,     // (agent, source, 0)
    AgentAgentValue,     // (agent, agent, value)
    AgentZeroValue,      // (agent, 0, value)
};

// The events whose view row takes only the event's own words.
struct EventRow {
    uint32_t event;
    Shape shape;
    // The procedure's name as text, made by the row macros and used only for the observer's line.
    const char* name;
    // Exactly one of the three pointers is set in each row, and it must be the one the shape
    // selects. RunRow calls it without a null test.
    void (*agentOnly)(AgentId);
    void (*agentValue)(AgentId, uint32_t);
    void (*agentSourceValue)(AgentId, AgentId, uint32_t);
};
// ROW_A and ROW_AV fix the shape themselves, so shape and pointer cannot disagree. ROW_ASV takes
// the shape as an argument because four shapes share its pointer and only the caller knows which
// one applies.
#define ROW_A(e, proc) {e, Shape::Agent, #proc, proc, nullptr, nullptr}
#define ROW_AV(e, proc) {e, Shape::AgentValue, #proc, nullptr, proc, nullptr}
#define ROW_ASV(e, shape, proc) {e, shape, #proc, nullptr, nullptr, proc}
// ShowEvent searches this table before its switch and stops at the first match, so an event listed
// here never reaches a case of the same number. Two procedures serve two events each:
// AvCharOnEvent20 serves 20 and 21, AvCharOnEvent45 serves 45 and 57. For agent 7, source 9 and
// value 3, event 20 calls it with (7, 9, 3) and event 21 with (7, 7, 3).
const EventRow kEventRows[] = {
    ROW_A(1, AvCharOnEvent1),
    ROW_A(2, AvCharOnEvent2),
    ROW_A(3, AvCharOnEvent3),
    ROW_ASV(4, Shape::AgentSourceZero, AvCharOnEvent4),
    ROW_A(9, AvCharOnEvent9),
    ROW_AV(11, AvCharOnEvent11),
    ROW_A(12, AvCharOnEvent12),
    ROW_A(13, AvCharOnEvent13),
    ROW_A(19, AvCharOnEvent19),
    ROW_ASV(20, Shape::AgentSourceValue, AvCharOnEvent20),
    ROW_ASV(21, Shape::AgentAgentValue, AvCharOnEvent20),
    ROW_AV(29, AvCharOnEvent29),
    ROW_AV(30, AvCharOnEvent30),
    ROW_AV(31, AvCharOnEvent31),
    ROW_ASV(38, Shape::AgentSourceValue, AvCharOnEvent38),
    ROW_AV(39, AvCharOnEvent39),
    ROW_A(45, AvCharOnEvent45),
    ROW_A(46, AvCharOnEvent46),
    ROW_A(47, AvCharOnEvent47),
    ROW_A(49, AvCharOnEvent49),
    ROW_ASV(50, Shape::AgentSourceValue, AvCharOnEvent50),
    ROW_ASV(54, Shape::AgentZeroValue, AvCharOnEvent54),
    ROW_A(57, AvCharOnEvent45),
    ROW_A(58, AvCharOnEvent58),
    ROW_A(59, AvCharOnEvent59),
    ROW_ASV(60, Shape::AgentSourceValue, AvCharOnEvent60),
    ROW_AV(65, AvCharOnEvent65),
    ROW_AV(66, AvCharOnEvent66),
};
#undef ROW_A
#undef ROW_AV
#undef ROW_ASV

// Equals the highest event in the table. CharCliAgentEvent stops before the view for anything
// above it, so a row or case for a later event has no effect until this is raised.
constexpr uint32_t kLastEvent = 66;
// Events after which the agent's character object is turned towards the source agent, provided
// both exist.
constexpr uint32_t kEventFacingSource[] = {4, 50, 60};

// Notes the call for the observer before making it, so the observer's lines appear in the order of
// the calls, with the arguments actually passed.
void RunRow(const EventRow& row, uint32_t agent, uint32_t source, uint32_t value) {
    switch (row.shape) {
        case Shape::Agent:
            CharCliViewNote("%s(%u)", row.name, agent);
            row.agentOnly(agent);
            break;
        case Shape::AgentValue:
            CharCliViewNote("%s(%u, %u)", row.name, agent, value);
            row.agentValue(agent, value);
            break;
        case Shape::AgentSourceValue:
        case Shape::AgentSourceZero:
        case Shape::AgentAgentValue:
        case Shape::AgentZeroValue: {
            // The shape replaces words the view must not see as sent. For agent 7, source 9 and
            // value 3, event 4 (AgentSourceZero) passes (7, 9, 0) and event 54 (AgentZeroValue)
            // passes (7, 0, 3).
            const uint32_t second = row.shape == Shape::AgentAgentValue ? agent
                                    : row.shape == Shape::AgentZeroValue ? 0
                                                                          : source;
            const uint32_t third = row.shape == Shape::AgentSourceZero ? 0 : value;
            CharCliViewNote("%s(%u, %u, %u)", row.name, agent, second, third);
            row.agentSourceValue(agent, second, third);
            break;
        }
    }
}

// Only the agent is passed, not the changed value, so callers store the new appearance or slot
// first and call this afterwards.
void Rebuild(uint32_t agent) {
    CharCliViewNote("AvCharRefreshComposite(%u, 0)", agent);
    AvCharRefreshComposite(agent, 0);
}

void ClearPendingAnim(CharCliContext* c) {
    for (uint32_t& word : c->pendingAnim)
        word = 0;
}

// Events 22 and 28: the animation the pending words (p23 to p27) describe.
void PlayPending(CharCliContext* c, uint32_t event, uint32_t agent, uint32_t value) {
    // The five words are tried in a fixed order. Event 28 takes the plain animation with bit 0x10
    // added to p23. Otherwise the first nonzero of p26, p27 and p25 picks the call, and only with
    // all three zero are p24 and p23 used. With p25 = 4 and p26 = 9, event 22 calls AvCharAnimA
    // with 9 and the 4 is dropped.
    const uint32_t p23 = c->pendingAnim[0], p24 = c->pendingAnim[1], p25 = c->pendingAnim[2];
    const uint32_t p26 = c->pendingAnim[3], p27 = c->pendingAnim[4];
    if (event == 28) {
        CharCliViewNote("AvCharAnim(%u, %u, %u, %u)", agent, value, p24, p23 | 0x10);
        AvCharAnim(agent, value, p24, p23 | 0x10);
    } else if (p26) {
        CharCliViewNote("AvCharAnimA(%u, %u, %u)", agent, value, p26);
        AvCharAnimA(agent, value, p26);
    } else if (p27) {
        CharCliViewNote("AvCharAnimB(%u, %u, %u)", agent, value, p27);
        AvCharAnimB(agent, value, p27);
    } else if (p25) {
        CharCliViewNote("AvCharAnimC(%u, %u, %u)", agent, value, p25);
        AvCharAnimC(agent, value, p25);
    } else {
        CharCliViewNote("AvCharAnim(%u, %u, %u, %u)", agent, value, p24, p23);
        AvCharAnim(agent, value, p24, p23);
    }
    // Cleared whichever branch ran, so the words describe one animation only and the next starts
    // from zeros.
    ClearPendingAnim(c);
}

// Events 14 and 15: a composite item or colour slot of the per-agent record.
void SetCompositeSlot(CharCliContext* c, uint32_t event, uint32_t agent, uint32_t slot, uint32_t value) {
    // For events 14 and 15 the source word carries the slot number. It comes from the server and
    // indexes a fixed array, so it is checked before the record is even grown.
    if (slot >= CHAR_COMPOSITE_SLOTS) {
        LogMsg(2, u"CharCli: AgentEvent (event %u, agent %u, slot %u): sourceAgent < 5", event, agent, slot);
        return;
    }
    CharCliAgentChar* record = CharCliAgentCharGrow(c, agent);
    if (!record)
        return;
    (event == 14 ? record->compositeItems : record->compositeColors)[slot] = value;
    Rebuild(agent);
}

// Shared by events 36 and 37. When no record can be had for the agent, the level is dropped
// without a log line.
void SetLevel(CharCliContext* c, uint32_t agent, uint32_t value) {
    if (CharCliAgentChar* record = CharCliAgentCharGrow(c, agent))
        record->level = value;
}

// Looks in the table first and falls back to the switch for events that also store something or
// need other arguments. Since the caller returns early for a synthetic client, the appearance,
// slot, level and pending-word changes made here are skipped for it too.
void ShowEvent(CharCliContext* c, uint32_t event, uint32_t agent, uint32_t source, uint32_t value) {
    for (const EventRow& row : kEventRows)
        if (row.event == event) {
            RunRow(row, agent, source, value);
            return;
        }
    switch (event) {
        case 0:
            CharCliAgentSetAppearance(agent, value);
            Rebuild(agent);
            break;
        case 6:
        case 7:
            // Both events make the same call; the last argument is true for 6 and false for 7.
            CharCliViewNote("AvCharEffAura(%u, %u, %u)", agent, value, event == 6 ? 1u : 0u);
            AvCharEffAura(agent, value, event == 6);
            break;
        case 14:
        case 15:
            SetCompositeSlot(c, event, agent, source, value);
            break;
        case 22:
        case 28:
            PlayPending(c, event, agent, value);
            break;
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
            // Events 23 to 27 fill words 0 to 4, so event 25 writes pendingAnim[2], which
            // PlayPending reads as p25. Nothing plays until event 22 or 28, so these have to
            // arrive before it. The words are not kept per agent.
            c->pendingAnim[event - 23] = value;
            break;
        case 32:
            CharCliViewNote("AvCharSetRate(%u, 1, 0)", agent);
            AvCharSetRate(agent, 1, 0.0f);
            CharCliViewNote("AvCharSetValue(%u, 1, 1)", agent);
            AvCharSetValue(agent, 1, 1.0f);
            break;
        case 35:
            CharCliViewNote("AvCharOnChange63(%u, %g)", agent, (double)0.4f);
            AvCharOnChange63(agent, 0.4f);
            break;
        case 36:
            SetLevel(c, agent, value);
            CharCliViewNote("AvCharSetLevel(%u, %u)", agent, value);
            // The view receives the low eight bits only, while the record stored by SetLevel keeps
            // the whole value.
            AvCharSetLevel(agent, (uint8_t)value);
            break;
        case 37:
            SetLevel(c, agent, value);
            HeroSetLevel(agent, value);
            CharCliViewNote("AvCharSetHeroLevel(%u, %u)", agent, value);
            AvCharSetHeroLevel(agent, value);
            break;
        case 41:
        case 42:
            CharCliViewNote("AvCharSetMax(%u, %u, %u)", agent, event - 41, value);
            // The event selects the index: 41 gives 0 and 42 gives 1.
            AvCharSetMax(agent, event - 41, value);
            break;
        case 48: {
            // The payload is a local array holding the agent, then the value; it ceases to exist
            // when this case ends.
            const uint32_t payload[2] = {agent, value};
            FrameBroadcastMessage(UI_MSG_CHAR_EVENT_48, (void*)payload, nullptr);
            break;
        }
        default:
            break; // no view operation
    }
}

// Common end of channels 52 and 53, which pass stat 0, and 55 and 56, which pass stat 1. The flag
// tells the two channels of a pair apart.
void StatChange(uint32_t agent, uint32_t stat, uint32_t a, float x, uint32_t sourceValue, uint32_t flag) {
    // The views take the source agent before the delta and call the source value the skill.
    CharCliViewNote("AvCharStatChange(%u, %u, %u, %g, %u, %u)", agent, stat, a, (double)x, sourceValue, flag);
    AvCharStatChange(agent, stat, a, x, sourceValue, flag);
}

} // namespace

// Returns before any formatting when nobody observes, so the notes cost little in normal use.
// Floats reach the variable arguments as double, which is why callers cast them for %g.
void CharCliViewNote(const char* format, ...) {
    if (!s_viewObserver)
        return;
    // vsnprintf cuts a longer line to 255 characters and still terminates it.
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_viewObserver(line);
}

// Replaces the previous observer; null turns the notes off.
void CharCliSetViewObserver(void (*observer)(const char* line)) {
    s_viewObserver = observer;
}

// The order is fixed: pool record, character object, turn towards the source, context words, and
// the view last, so the view runs when the replica is already up to date. An agent without a
// character object skips the object steps but still gets the others.
void CharCliAgentEvent(uint32_t event, uint32_t agent, uint32_t source, uint32_t value) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    CharCliPoolEvent(agent, event, value);
    CCharCliChar* object = CharCliCharGet(agent);
    if (object)
        object->OnAgentEvent(event, source, value);
    // Runs after the object has handled the event itself. A source of 0 means there is nobody to
    // face.
    for (uint32_t facing : kEventFacingSource)
        if (event == facing && source && object)
            CharCliFaceAgent(object, source);
    // Kept for a value change that follows: channels 16 to 18, 55 and 56 pass it on and then clear
    // it. There is one word for all agents, so a second event 10 overwrites the first.
    if (event == 10)
        c->eventSourceValue = value;
    if (event == 64)
        c->lastEvent64Agent = agent;
    // Everything above has already happened for a synthetic client and for events past the last
    // known one; only ShowEvent is left out.
    if ((c->clientFlags & CHAR_CLIENT_FLAG_SYNTH) || event > kLastEvent)
        return;
    ShowEvent(c, event, agent, source, value);
}

void CharCliValueChange(uint32_t channel, uint32_t agent, uint32_t a, float x) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // Tested before the pool record is touched, since a NaN or infinity stored there would carry
    // into anything later computed from it.
    if (!std::isfinite(x)) {
        LogMsg(2, u"CharCli: ValueChange (channel %u, agent %u): value is not finite", channel, agent);
        return;
    }
    // Done for every channel with a finite value, including those the switch below does not know.
    CharCliPoolChange(agent, channel, x);
    // The character object takes no value changes.
    if (c->clientFlags & CHAR_CLIENT_FLAG_SYNTH)
        return;
    switch (channel) {
        case 16:
        case 17:
        case 18:
            CharCliViewNote("AvCharShowChange(%u, %u, %g, %u, %u)", agent, a, (double)x, c->eventSourceValue,
                            channel - 16);
            // The last argument is the channel counted from 16. If event 10 brought 152, a change
            // on channel 17 passes 152 and 1; the next one without a new event 10 passes 0.
            AvCharShowChange(agent, a, x, c->eventSourceValue, channel - 16);
            c->eventSourceValue = 0;
            break;
        case 33:
        case 34:
            CharCliViewNote("AvCharSetValue(%u, %u, %g)", agent, channel - 33, (double)x);
            // Channels 33 and 34 become index 0 and 1, and likewise 43 and 44 for the rate below.
            AvCharSetValue(agent, channel - 33, x);
            break;
        case 43:
        case 44:
            CharCliViewNote("AvCharSetRate(%u, %u, %g)", agent, channel - 43, (double)x);
            AvCharSetRate(agent, channel - 43, x);
            break;
        case 52:
        case 53:
            // These two channels pass 0 as the source value and leave the stored one untouched, so
            // it still waits for a channel that uses it.
            StatChange(agent, 0, a, x, 0, channel - 52);
            break;
        case 55:
        case 56:
            // Uses up the value stored by event 10, just as channels 16 to 18 do.
            StatChange(agent, 1, a, x, c->eventSourceValue, channel - 55);
            c->eventSourceValue = 0;
            break;
        case 61:
            CharCliViewNote("AvCharOnChange61(%u, %g)", agent, (double)x);
            AvCharOnChange61(agent, x);
            break;
        case 62:
            CharCliViewNote("AvCharOnChange62(%u, 0, %g)", agent, (double)x);
            AvCharOnChange62(agent, 0, x);
            break;
        case 63:
            CharCliViewNote("AvCharOnChange63(%u, %g)", agent, (double)x);
            AvCharOnChange63(agent, x);
            break;
        default:
            break;
    }
}
