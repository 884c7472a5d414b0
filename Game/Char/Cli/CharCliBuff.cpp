// CharCliBuff: the effect store of the character client: the buffs the game server
// reports, kept on the agent that maintains each (its source records) and on the agent
// that carries it (its target records).
//
// Each agent's BuffState holds both lists sorted by buff id; a buff id is unique in each
// list. Every message the store cannot apply (a duplicate, a missing agent or buff) is
// logged at severity 2 with the operation and its arguments and changes nothing already
// stored; an add creates the agent's BuffState before it checks the id, so a refused
// add can leave an empty state, which lasts like any other until message 247 or the
// character reset.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

CharCliBuffState** StateSlot(CharCliContext* c, uint32_t agent) {
    CharCliBuffState** begin = c->effectStore.states.Data();
    CharCliBuffState** end = begin + c->effectStore.states.Count();
    return std::lower_bound(begin, end, agent, [](const CharCliBuffState* s, uint32_t key) { return s->agent < key; });
}

CharCliBuffState* StateFind(CharCliContext* c, uint32_t agent) {
    if (!c)
        return nullptr;
    CharCliBuffState** at = StateSlot(c, agent);
    return at != c->effectStore.states.Data() + c->effectStore.states.Count() && (*at)->agent == agent ? *at : nullptr;
}

CharCliBuffState* StateGet(CharCliContext* c, uint32_t agent) {
    if (CharCliBuffState* state = StateFind(c, agent))
        return state;
    CharCliBuffState** at = StateSlot(c, agent);
    const unsigned index = (unsigned)(at - c->effectStore.states.Data());
    ArrayAdd(&c->effectStore.states, (CharCliBuffState*)nullptr);
    CharCliBuffState** data = c->effectStore.states.Data();
    memmove(data + index + 1, data + index, (c->effectStore.states.Count() - 1 - index) * sizeof(CharCliBuffState*));
    data[index] = new CharCliBuffState();
    data[index]->agent = agent;
    return data[index];
}

// The position of the buff id in a list sorted by buff id; *found says whether it is there.
template <class T>
unsigned BuffSlot(const TArray<T>& list, uint32_t buff, bool* found) {
    const T* begin = list.Data();
    const T* end = begin + list.Count();
    const T* at = std::lower_bound(begin, end, buff, [](const T& r, uint32_t key) { return r.buff < key; });
    *found = at != end && at->buff == buff;
    return (unsigned)(at - begin);
}

template <class T>
T* BuffInsert(TArray<T>* list, unsigned index, const T& record) {
    ArrayAdd(list, record);
    T* data = list->Data();
    memmove(data + index + 1, data + index, (list->Count() - 1 - index) * sizeof(T));
    data[index] = record;
    return &data[index];
}

template <class T>
void BuffErase(TArray<T>* list, unsigned index) {
    T* data = list->Data();
    memmove(data + index, data + index + 1, (list->Count() - 1 - index) * sizeof(T));
    ArraySetCount(list, list->Count() - 1);
}

// Adds stay below the agent limit; more states than agents cannot be meant.
bool MayCreate(CharCliContext* c, uint32_t agent) {
    return StateFind(c, agent) || c->effectStore.states.Count() < AGENT_ID_LIMIT;
}

void AddTarget(uint32_t target, const CharCliBuffTarget& record) {
    CharCliContext* c = CharCliGetContext();
    if (!c || !MayCreate(c, target))
        return;
    CharCliBuffState* state = StateGet(c, target);
    bool found;
    const unsigned index = BuffSlot(state->targets, record.buff, &found);
    if (found) {
        LogMsg(2, u"CharCli: BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already",
               (int32_t)target, (int32_t)record.skill, (int32_t)record.buff);
        return;
    }
    const CharCliBuffTargetMsg payload = {target, BuffInsert(&state->targets, index, record)};
    FrameBroadcastMessage(UI_MSG_BUFF_TARGET_ADDED, (void*)&payload, nullptr);
}

} // namespace

void CharCliBuffReset(CharCliContext* c) {
    for (CharCliBuffState* state : c->effectStore.states)
        delete state;
    ArrayClear(&c->effectStore.states);
}

void BuffForget(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    CharCliBuffState* state = StateFind(c, agent);
    if (!state)
        return;
    const unsigned index = (unsigned)(StateSlot(c, agent) - c->effectStore.states.Data());
    delete state;
    BuffErase(&c->effectStore.states, index);
}

void BuffSourceAdd(uint32_t target, uint32_t source, uint32_t skill, uint32_t value, uint32_t buff) {
    CharCliContext* c = CharCliGetContext();
    if (!c || !MayCreate(c, source))
        return;
    CharCliBuffState* state = StateGet(c, source);
    bool found;
    const unsigned index = BuffSlot(state->sources, buff, &found);
    if (found) {
        LogMsg(2, u"CharCli: BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", (int32_t)source,
               (int32_t)skill);
        return;
    }
    const CharCliBuffSourceMsg payload = {source, BuffInsert(&state->sources, index, {skill, value, buff, target})};
    FrameBroadcastMessage(UI_MSG_BUFF_SOURCE_ADDED, (void*)&payload, nullptr);
}

void BuffSourceRemove(uint32_t agent, uint32_t buff) {
    CharCliBuffState* state = StateFind(CharCliGetContext(), agent);
    if (!state) {
        LogMsg(2, u"CharCli: BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent", (int32_t)agent,
               (int32_t)buff);
        return;
    }
    bool found;
    const unsigned index = BuffSlot(state->sources, buff, &found);
    if (!found) {
        LogMsg(2, u"CharCli: BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent", (int32_t)agent,
               (int32_t)buff);
        return;
    }
    BuffErase(&state->sources, index);
    const uint32_t payload[2] = {agent, buff};
    FrameBroadcastMessage(UI_MSG_BUFF_SOURCE_REMOVED, (void*)payload, nullptr);
}

void BuffTargetAdd(uint32_t target, uint32_t source, uint32_t skill, uint32_t value, uint32_t buff) {
    AddTarget(target, CharCliBuffTarget{skill, value, buff, source, 0.0f, 0});
}

void BuffTargetAddTimed(uint32_t target, uint32_t skill, uint32_t value, uint32_t buff, float duration) {
    // A duration is a time: NaN and infinities would poison every countdown that reads it.
    if (!std::isfinite(duration)) {
        LogMsg(2, u"CharCli: BuffTargetAddTimed (agent %d, buffId %d): duration is not finite", (int32_t)target,
               (int32_t)buff);
        return;
    }
    AddTarget(target, CharCliBuffTarget{skill, value, buff, 0, duration, TimeGetMs()});
}

void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buff, float duration) {
    if (!std::isfinite(duration)) {
        LogMsg(2, u"CharCli: BuffTargetExtendTimed (agent %d, buffId %d): duration is not finite", (int32_t)agent,
               (int32_t)buff);
        return;
    }
    CharCliBuffState* state = StateFind(CharCliGetContext(), agent);
    if (!state) {
        LogMsg(2, u"CharCli: BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent",
               (int32_t)agent, (int32_t)buff);
        return;
    }
    bool found;
    const unsigned index = BuffSlot(state->targets, buff, &found);
    if (!found) {
        LogMsg(2, u"CharCli: BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", (int32_t)agent,
               (int32_t)buff);
        return;
    }
    CharCliBuffTarget& record = state->targets.Data()[index];
    // Only a timed buff has a duration to extend; a maintained one keeps its record.
    if (record.sourceAgent) {
        LogMsg(2, u"CharCli: BuffTargetExtendTimed (agent %d, buffId %d): !buffTarget->sourceAgent", (int32_t)agent,
               (int32_t)buff);
        return;
    }
    record.duration = duration;
    record.start = TimeGetMs();
    const CharCliBuffExtendMsg payload = {buff, value, duration};
    FrameBroadcastMessage(UI_MSG_BUFF_TARGET_EXTENDED, (void*)&payload, nullptr);
}

void BuffTargetRemove(uint32_t agent, uint32_t buff) {
    CharCliBuffState* state = StateFind(CharCliGetContext(), agent);
    if (!state) {
        LogMsg(2, u"CharCli: BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent", (int32_t)agent,
               (int32_t)buff);
        return;
    }
    bool found;
    const unsigned index = BuffSlot(state->targets, buff, &found);
    if (!found) {
        LogMsg(2, u"CharCli: BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent", (int32_t)agent,
               (int32_t)buff);
        return;
    }
    BuffErase(&state->targets, index);
    FrameBroadcastMessage(UI_MSG_BUFF_TARGET_REMOVED, (void*)(uintptr_t)buff, nullptr);
}

const CharCliBuffSource* BuffSourceNext(uint32_t agent, uint32_t* index) {
    const CharCliBuffState* state = StateFind(CharCliGetContext(), agent);
    if (!state || *index >= state->sources.Count())
        return nullptr;
    return &state->sources.Data()[(*index)++];
}

const CharCliBuffTarget* BuffTargetNext(uint32_t agent, uint32_t* index) {
    const CharCliBuffState* state = StateFind(CharCliGetContext(), agent);
    if (!state || *index >= state->targets.Count())
        return nullptr;
    return &state->targets.Data()[(*index)++];
}
