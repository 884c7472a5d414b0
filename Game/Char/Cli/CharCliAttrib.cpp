// CharCliAttrib: the attribute store. For every agent the server reports attributes
// of, a state holds the 51 attribute records, the free and total points, the ids the
// attribute window lists and the player's changes that the server has not yet
// acknowledged. A change is applied at once and sent; the server acknowledges changes
// in order, and its own values (messages 58 and 59) get the pending changes applied on
// top until then.
//
// Everything here comes from the server except the raise, lower and set requests, so
// a message that names an agent without a state, an attribute id of 51 or more, or a
// base rank above 12 is logged and changes nothing.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Game/Char/CharData.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Mission/Cli/MissionCli.h"

#include <algorithm>

namespace {

// Zero stands for "no profession". AttribProfession and Refresh both fold out-of-range profession
// numbers into it, so later code has one value to test.
constexpr uint32_t kNoProfession = 0;

void Broadcast(uint32_t id, const void* payload) {
    FrameBroadcastMessage(id, payload, nullptr);
}

void BroadcastPoints(const CharCliAttribState* s) {
    const uint32_t payload[2] = {s->agent, (uint32_t)s->attribPointsAvail};
    Broadcast(UI_MSG_ATTRIB_POINTS, payload);
}

// The payload points at the state's own record instead of copying it, so callers finish the rank
// and the costs before they broadcast.
void BroadcastRecord(const CharCliAttribState* s, uint32_t attribute) {
    const CharCliAttribChanged payload = {s->agent, &s->attrib[attribute]};
    Broadcast(UI_MSG_ATTRIB_CHANGED, &payload);
}

// Binary search for the first state whose agent is not below the key. It needs attribArray sorted
// by agent. The result may be the end or another agent's slot, so Find compares the agent, while
// AttribStateCreate uses the same spot as the insertion point.
CharCliAttribState** Lower(CharCliContext* c, uint32_t agent) {
    CharCliAttribState** begin = c->attribArray.Data();
    CharCliAttribState** end = begin + c->attribArray.Count();
    return std::lower_bound(begin, end, agent,
                            [](const CharCliAttribState* s, uint32_t key) { return s->agent < key; });
}

CharCliAttribState* Find(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return nullptr;
    CharCliAttribState** at = Lower(c, agent);
    return at != c->attribArray.Data() + c->attribArray.Count() && (*at)->agent == agent ? *at : nullptr;
}

// The state of a server message's agent, or null after the log line.
CharCliAttribState* FindOrLog(const char16_t* operation, uint32_t agent) {
    CharCliAttribState* s = Find(agent);
    if (!s)
        LogMsg(2, u"CharCli: %s (agent %u): attribState", operation, agent);
    return s;
}

// The binary search relies on ListInsert keeping the ids in ascending order.
bool ListHas(const CharCliAttribState* s, uint32_t attribute) {
    const uint32_t* begin = s->list.Data();
    const uint32_t* end = begin + s->list.Count();
    return std::binary_search(begin, end, attribute);
}

// Keeps the list ascending and free of duplicates. Inserting 5 into 3, 7, 9 gives index 1; the
// array grows to 3, 7, 9, 0, shifts to 3, 7, 7, 9 and ends as 3, 5, 7, 9.
void ListInsert(CharCliAttribState* s, uint32_t attribute) {
    uint32_t* begin = s->list.Data();
    uint32_t* end = begin + s->list.Count();
    uint32_t* at = std::lower_bound(begin, end, attribute);
    if (at != end && *at == attribute)
        return;
    // The position is kept as an index and the data pointer is fetched again after ArrayAdd,
    // because growing an array can move its storage.
    const unsigned index = (unsigned)(at - begin);
    ArrayAdd(&s->list, 0u);
    uint32_t* data = s->list.Data();
    for (unsigned i = s->list.Count() - 1; i > index; --i)
        data[i] = data[i - 1];
    data[index] = attribute;
}

// The profession an attribute belongs to; 0 for none (the table says 11 for those).
uint32_t AttribProfession(uint32_t attribute) {
    const uint32_t profession = ConstAttribGetProfession(attribute);
    return profession >= CHAR_PROFESSIONS ? kNoProfession : profession;
}

// Without the test against kNoProfession, an attribute of no profession would match an agent whose
// primary or secondary is 0.
bool AgentHas(uint32_t agent, uint32_t profession) {
    return profession != kNoProfession &&
           (CharCliProfessionGetPrimary(agent) == profession || CharCliProfessionGetSecondary(agent) == profession);
}

void ComputeCosts(const CharCliAttribState* s, CharCliAttrib* record) {
    // The server's base is at most 12, but pending raises are added on top, so 12 with one raise
    // pending gives 13. The lookup is capped while the record keeps its rank.
    const uint32_t base = std::min(record->baseValue, CHAR_ATTRIB_RANK_MAX);
    record->cost = CharDataAttribPointsForLevel(base);
    record->nextCost = CharDataAttribPointsForNextLevel(base);
    const uint32_t profession = AttribProfession(record->id);
    // AttribRaise refuses CHAR_ATTRIB_NO_LEVEL, so this blocks raising an attribute of a foreign
    // profession, or a primary-only one held through the secondary. The cost field stays valid, so
    // ranks already there can still be lowered for a refund.
    if (!AgentHas(s->agent, profession) ||
        (ConstAttribIsPrimary(record->id) && profession != CharCliProfessionGetPrimary(s->agent)))
        record->nextCost = CHAR_ATTRIB_NO_LEVEL;
}

// Adds a delta to a rank; a negative one never takes it below 0. Returns the delta used.
int32_t AddClamped(uint32_t* rank, int32_t delta) {
    if (delta < 0 && (uint32_t)-delta > *rank)
        delta = -(int32_t)*rank;
    *rank += delta;
    return delta;
}

// The delta really used is written back into the change, so Undo later takes out exactly what went
// in. With base 0 and a delta of -1, the stored delta becomes 0.
void ApplyToRecord(CharCliAttrib* record, CharCliAttribMod* m) {
    m->baseDelta = AddClamped(&record->baseValue, m->baseDelta);
    // The value can differ from the base, so it gets its own floor at 0. Otherwise the unsigned
    // sum would wrap to a huge rank.
    if (m->baseDelta < 0 && (uint32_t)-m->baseDelta > record->value)
        record->value = 0;
    else
        record->value += m->baseDelta;
}

// A change that costs more than the points left is cut to what is left, and the cut amount is
// stored for Undo. With 2 points and a delta of -3, the delta becomes -2 and the points 0.
void ApplyPoints(CharCliAttribState* s, CharCliAttribMod* m) {
    if (m->pointsDelta < 0 && -(int64_t)m->pointsDelta > s->attribPointsAvail)
        m->pointsDelta = -s->attribPointsAvail;
    s->attribPointsAvail += m->pointsDelta;
}

void Apply(CharCliAttribState* s, CharCliAttribMod* m) {
    ApplyToRecord(&s->attrib[m->attribute], m);
    ApplyPoints(s, m);
    BroadcastPoints(s);
}

// The 64-bit difference can go below zero without wrapping. Undoing a lower on rank 5 gives 5 -
// (-1) = 6; undoing a raise on rank 0 stays at 0.
uint32_t SubClamped(uint32_t value, int32_t delta) {
    const int64_t result = (int64_t)value - delta;
    return result < 0 ? 0 : (uint32_t)result;
}

// Reverses Apply. A raise that cost 3 took base 4 to 5 and points 10 to 7; this brings them back
// to 4 and 10. Costs are not recomputed here, and only the points are broadcast.
void Undo(CharCliAttribState* s, const CharCliAttribMod& m) {
    CharCliAttrib& record = s->attrib[m.attribute];
    record.baseValue = SubClamped(record.baseValue, m.baseDelta);
    record.value = SubClamped(record.value, m.baseDelta);
    const int64_t points = (int64_t)s->attribPointsAvail - m.pointsDelta;
    s->attribPointsAvail = points < 0 ? 0 : (int32_t)std::min<int64_t>(points, INT32_MAX);
    BroadcastPoints(s);
}

void ReleaseSequence(CharCliAttribState* s, uint32_t sequence) {
    ArrayAdd(&s->freeSequences, sequence);
}

// Reuses the number released last and advances the counter only when none is free. Numbers come
// back only when their change leaves mods, so two pending changes never share one.
uint32_t TakeSequence(CharCliAttribState* s) {
    if (const unsigned n = s->freeSequences.Count()) {
        const uint32_t sequence = s->freeSequences.Data()[n - 1];
        ArraySetCount(&s->freeSequences, n - 1);
        return sequence;
    }
    return s->nextSequence++;
}

// Record {id, base, value} with the pending changes of that attribute applied again
// and its costs.
void SetRecord(CharCliAttribState* s, uint32_t attribute, uint32_t base, uint32_t value) {
    CharCliAttrib& record = s->attrib[attribute];
    record = CharCliAttrib{attribute, base, value, 0, 0};
    for (CharCliAttribMod& m : s->mods)
        if (m.attribute == attribute)
            ApplyToRecord(&record, &m);
    ComputeCosts(s, &record);
}

// The chapters whose professions the agent may use.
uint32_t ChapterMask(uint32_t agent) {
    // The chapter limits are applied to the controlled agent only; for any other agent every bit
    // is set.
    if (agent != CharCliAgentGetControlled())
        return 0xFFFFFFFF;
    return CharCliProfessionGetFlag(agent) == 1 ? MissionCliGetChapterAccessUnion() : MissionCliGetChapterAccess();
}

bool ProfessionUsable(uint32_t profession, uint32_t mask) {
    const uint32_t chapter = ConstCharGetProfChapter(profession);
    // Testing for a chapter below 32 first keeps the shift within the width of the mask and makes
    // a larger chapter count as unusable.
    return chapter < 32 && (mask >> chapter) & 1;
}

// Lists the missing attributes of one profession at rank 0. Primary-only attributes are skipped
// when primaryOnlyToo is false, which is how Refresh calls it for the secondary.
void AddProfessionAttribs(CharCliAttribState* s, uint32_t profession, bool primaryOnlyToo) {
    unsigned position = 0;
    for (unsigned attribute; (attribute = ConstAttribNextOfProfession(profession, &position)) < CHAR_ATTRIBS;) {
        if (!primaryOnlyToo && ConstAttribIsPrimary(attribute))
            continue;
        // Attributes already listed are left alone, since SetRecord below would reset their ranks
        // to 0.
        if (ListHas(s, attribute))
            continue;
        ListInsert(s, attribute);
        SetRecord(s, attribute, 0, 0);
        BroadcastRecord(s, attribute);
    }
}

bool ServerAttribOk(const char16_t* operation, uint32_t agent, uint32_t attribute, uint32_t base) {
    if (attribute >= CHAR_ATTRIBS) {
        LogMsg(2, u"CharCli: %s (agent %u, attribute %u): no such attribute", operation, agent, attribute);
        return false;
    }
    if (base > CHAR_ATTRIB_RANK_MAX) {
        LogMsg(2, u"CharCli: %s (agent %u, attribute %u, base %u): rank past 12", operation, agent, attribute, base);
        return false;
    }
    return true;
}

void Refresh(CharCliAttribState* s);

// The record is complete, with pending changes and costs, before the broadcast hands out a pointer
// to it.
void SetOne(CharCliAttribState* s, uint32_t attribute, uint32_t base, uint32_t value) {
    ListInsert(s, attribute);
    SetRecord(s, attribute, base, value);
    BroadcastRecord(s, attribute);
}

// Brings the list in line with the agent's professions and chapter access: first it drops entries
// that no longer fit, then it adds the missing ones.
void Refresh(CharCliAttribState* s) {
    const uint32_t agent = s->agent;
    uint32_t primary = CharCliProfessionGetPrimary(agent);
    uint32_t secondary = CharCliProfessionGetSecondary(agent);
    primary = primary >= CHAR_PROFESSIONS ? kNoProfession : primary;
    secondary = secondary >= CHAR_PROFESSIONS ? kNoProfession : secondary;
    const uint32_t mask = ChapterMask(agent);
    // Walks from the end, so that removing entry i only moves entries that have already been
    // checked.
    for (unsigned i = s->list.Count(); i-- > 0;) {
        const uint32_t attribute = s->list.Data()[i];
        const uint32_t profession = AttribProfession(attribute);
        const bool unusable = !AgentHas(agent, profession) ||
                              (ConstAttribIsPrimary(attribute) && profession != primary) ||
                              !ProfessionUsable(profession, mask);
        const CharCliAttrib& record = s->attrib[attribute];
        // An unusable attribute stays listed while it still has a base or a value, so ranks the
        // agent holds do not vanish from the window.
        if (!unusable || record.baseValue || record.value)
            continue;
        uint32_t* data = s->list.Data();
        for (unsigned j = i + 1; j < s->list.Count(); ++j)
            data[j - 1] = data[j];
        ArraySetCount(&s->list, s->list.Count() - 1);
        const uint32_t payload[2] = {agent, attribute};
        Broadcast(UI_MSG_ATTRIB_UNLISTED, payload);
    }
    if (primary != kNoProfession && ProfessionUsable(primary, mask))
        AddProfessionAttribs(s, primary, true);
    if (secondary != kNoProfession && ProfessionUsable(secondary, mask))
        AddProfessionAttribs(s, secondary, false);
}

void FreeState(CharCliAttribState* s) {
    delete s;
}

} // namespace

// The array owns its states, so each one is deleted before the pointers are cleared.
void CharCliAttribReset(CharCliContext* c) {
    for (CharCliAttribState* s : c->attribArray)
        FreeState(s);
    ArrayClear(&c->attribArray);
}

// Adds a state at its sorted place. The attribute list is not filled here; that happens on a later
// set or refresh.
void AttribStateCreate(uint32_t agent, uint32_t freePoints, uint32_t total) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    CharCliAttribState** at = Lower(c, agent);
    const unsigned index = (unsigned)(at - c->attribArray.Data());
    if (index < c->attribArray.Count() && (*at)->agent == agent) {
        // One state per agent: the second create keeps what the first built.
        LogMsg(2, u"CharCli: AttribStateCreate (agent %u): !attribState", agent);
        return;
    }
    CharCliAttribState* s = new CharCliAttribState();
    s->agent = agent;
    s->mods.m_chunkSize = 16;
    s->freeSequences.m_chunkSize = 64;
    s->list.m_chunkSize = 64;
    s->attribPointsAvail = (int32_t)freePoints;
    s->pointsTotal = total;
    // A null placeholder grows the array by one, then later entries move up a slot to open the
    // index found above.
    ArrayAdd(&c->attribArray, (CharCliAttribState*)nullptr);
    CharCliAttribState** data = c->attribArray.Data();
    for (unsigned i = c->attribArray.Count() - 1; i > index; --i)
        data[i] = data[i - 1];
    data[index] = s;
}

void AttribStateRemove(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    CharCliAttribState* s = Find(agent);
    if (!c || !s)
        return;
    // Find has succeeded, so Lower gives the exact slot of this agent. The slot is closed before
    // the state is freed, which leaves no dangling pointer in the array.
    const unsigned index = (unsigned)(Lower(c, agent) - c->attribArray.Data());
    CharCliAttribState** data = c->attribArray.Data();
    for (unsigned i = index + 1; i < c->attribArray.Count(); ++i)
        data[i - 1] = data[i];
    ArraySetCount(&c->attribArray, c->attribArray.Count() - 1);
    FreeState(s);
}

// Retires the oldest pending change by undoing its local effect. Say base 4 shows as 5 after a
// raise. If the server's 5 comes first, it shows as 6 and the acknowledgement makes it 5; if the
// acknowledgement comes first, it drops to 4 until the server's 5 arrives.
void AttribAck(uint32_t agent, uint32_t sequence) {
    CharCliAttribState* s = FindOrLog(u"AttribAck", agent);
    if (!s)
        return;
    if (!s->mods.Count()) {
        LogMsg(2, u"CharCli: AttribAck (agent %u, sequence %u): nothing pending", agent, sequence);
        return;
    }
    // Taken as a copy, because closing the gap below overwrites slot 0 while the sequence is still
    // needed.
    const CharCliAttribMod m = s->mods.Data()[0];
    // A mismatch is only logged: the oldest change is still undone, and its own number is
    // released, not the one in the message.
    if (m.sequence != sequence)
        LogMsg(2, u"CharCli: AttribAck (agent %u, sequence %u): mod->sequence == sequence (oldest is %u)", agent,
               sequence, m.sequence);
    Undo(s, m);
    CharCliAttribMod* data = s->mods.Data();
    for (unsigned i = 1; i < s->mods.Count(); ++i)
        data[i - 1] = data[i];
    ArraySetCount(&s->mods, s->mods.Count() - 1);
    ReleaseSequence(s, m.sequence);
}

void AttribSetPointsAvail(uint32_t agent, uint32_t points) {
    CharCliAttribState* s = FindOrLog(u"AttribSetPointsAvail", agent);
    if (!s)
        return;
    // The count is held as a signed number, so it is capped before the pending changes are
    // replayed in order. A server value of 10 with pending deltas of -3 and +2 leaves 9.
    s->attribPointsAvail = (int32_t)std::min<uint32_t>(points, INT32_MAX);
    for (CharCliAttribMod& m : s->mods)
        ApplyPoints(s, &m);
    ASSERTMSG(s->attribPointsAvail >= 0, "(int)attribState->attribPointsAvail >= 0");
    const uint32_t payload[2] = {agent, points};
    Broadcast(UI_MSG_ATTRIB_POINTS, payload);
}

void AttribSetPointsTotal(uint32_t agent, uint32_t points) {
    CharCliAttribState* s = FindOrLog(u"AttribSetPointsTotal", agent);
    if (!s)
        return;
    s->pointsTotal = points;
    const uint32_t payload[2] = {agent, points};
    Broadcast(UI_MSG_ATTRIB_TOTAL, payload);
}

// The attribute is listed even if the agent cannot use it; Refresh then takes it off again if its
// rank, with pending changes, is 0.
void AttribSet(uint32_t agent, uint32_t attribute, uint32_t base, uint32_t value) {
    CharCliAttribState* s = FindOrLog(u"AttribSet", agent);
    if (!s || !ServerAttribOk(u"AttribSet", agent, attribute, base))
        return;
    SetOne(s, attribute, base, value);
    Refresh(s);
}

void AttribSetAll(uint32_t agent, uint32_t n, const uint32_t* ids, const uint32_t* bases, const uint32_t* values) {
    CharCliAttribState* s = FindOrLog(u"AttribSetAll", agent);
    if (!s)
        return;
    // The whole message is refused before any pending change is undone.
    for (uint32_t i = 0; i < n; ++i)
        if (!ServerAttribOk(u"AttribSetAll", agent, ids[i], bases[i]))
            return;
    // The records are wiped right after this, so the undo matters for the points, which this
    // message does not carry.
    for (const CharCliAttribMod& m : s->mods) {
        Undo(s, m);
        ReleaseSequence(s, m.sequence);
    }
    // The changes must be gone before SetOne runs, or SetRecord would apply them again on top of
    // the new ranks.
    ArrayClear(&s->mods);
    // Attributes the message does not name end at zero and unlisted, until Refresh lists those the
    // agent may use.
    for (uint32_t i = 0; i < CHAR_ATTRIBS; ++i)
        s->attrib[i] = CharCliAttrib{};
    ArrayClear(&s->list);
    for (uint32_t i = 0; i < n; ++i)
        SetOne(s, ids[i], bases[i], values[i]);
    Refresh(s);
}

void AttribRefresh(uint32_t agent) {
    // Message 182 names agents the store may have no state for (not every agent has one).
    if (CharCliAttribState* s = Find(agent))
        Refresh(s);
}

void AttribRaise(uint32_t agent, uint32_t attribute) {
    ASSERTMSG(attribute < CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    CharCliAttribState* s = Find(agent);
    ASSERTMSG(s, "attribState");
    if (!s || attribute >= CHAR_ATTRIBS)
        return;
    CharCliAttrib& record = s->attrib[attribute];
    const uint32_t next = record.nextCost;
    // Returns before a sequence number is taken, so a refused raise leaves no trace. With a next
    // cost of 3 and 2 points free, nothing is changed or sent.
    if (!next || next == CHAR_ATTRIB_NO_LEVEL || next > (uint32_t)s->attribPointsAvail)
        return;
    CharCliAttribMod m = {TakeSequence(s), attribute, 1, -(int32_t)next};
    // Apply comes before ArrayAdd because it may trim the deltas in m, and the queued copy must
    // hold the trimmed ones for Undo. The costs follow, since they depend on the new rank.
    Apply(s, &m);
    ArrayAdd(&s->mods, m);
    ComputeCosts(s, &record);
    BroadcastRecord(s, attribute);
    CharCliSendAttribChange(14, agent, m.sequence, attribute);
}

// Mirrors AttribRaise but tests only for a base above 0, so an attribute the agent can no longer
// raise can still be lowered.
void AttribLower(uint32_t agent, uint32_t attribute) {
    ASSERTMSG(attribute < CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    CharCliAttribState* s = Find(agent);
    ASSERTMSG(s, "attribState");
    if (!s || attribute >= CHAR_ATTRIBS)
        return;
    CharCliAttrib& record = s->attrib[attribute];
    if (!record.baseValue)
        return;
    // The refund is the cost of the present rank, read before Apply changes it. A rank with cost 4
    // gives a delta of -1 and +4 points.
    CharCliAttribMod m = {TakeSequence(s), attribute, -1, (int32_t)record.cost};
    Apply(s, &m);
    ArrayAdd(&s->mods, m);
    ComputeCosts(s, &record);
    BroadcastRecord(s, attribute);
    CharCliSendAttribChange(13, agent, m.sequence, attribute);
}

// Unlike a raise or lower, this queues no pending change and leaves the local records as they are.
void AttribRequestSet(uint32_t agent, uint32_t count, const uint32_t* ids, const uint32_t* values) {
    ASSERTMSG(Find(agent), "attribState");
    CharCliSendAttribSet(agent, count, ids, values);
}

// Returns the live record, listed or not, with pending changes included. The pointer is good only
// until the agent's state is removed.
const CharCliAttrib* CharCliAttribGet(uint32_t agent, uint32_t attribute) {
    const CharCliAttribState* s = Find(agent);
    return s && attribute < CHAR_ATTRIBS ? &s->attrib[attribute] : nullptr;
}

// Start with an index of 0 and call until null; the ids come in ascending order. Inserting or
// removing entries between calls shifts positions, so one may be skipped or repeated.
const CharCliAttrib* AttribListNext(uint32_t agent, uint32_t* index) {
    const CharCliAttribState* s = Find(agent);
    if (!s || *index >= s->list.Count())
        return nullptr;
    return &s->attrib[s->list.Data()[(*index)++]];
}

// Includes the effect of pending changes. An agent without a state reads as 0, the same as one
// with no points left.
uint32_t CharCliAttribGetPointsAvailable(uint32_t agent) {
    const CharCliAttribState* s = Find(agent);
    return s ? (uint32_t)s->attribPointsAvail : 0;
}

uint32_t AttribGetPointsTotal(uint32_t agent) {
    const CharCliAttribState* s = Find(agent);
    return s ? s->pointsTotal : 0;
}
