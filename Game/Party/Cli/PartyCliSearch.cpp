// PartyCliSearch: the party search's replica: the entries the game server advertises
// (messages 476 to 480), the player's own entry (477) and the join requests between the
// own entry and the others (474, 475, 478), with the getters of the search window.
//
// What it guarantees: an entry sits in the table at the index of its own id, and a
// message about an entry the table does not hold changes nothing (478 still clears
// the request bits of the id, as it does for a held one); the request sets change only
// for messages that name the own entry, and empty when message 477 names it anew. The
// module reset frees the entries but keeps the own id and the sets: the server names
// the own entry again after a new join.
#include "Game/Party/Cli/PartyCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"

#include <new>

namespace {

PartyCliContext* Ctx() {
    return PartyCliGetContext();
}

PartySearchEntry* Find(const PartyCliContext* c, uint32_t id) {
    return id < c->searchEntries.Count() ? c->searchEntries[id] : nullptr;
}

// The own entry takes part only once the server has named one: id 0 is "none".
bool IsOwn(const PartyCliContext* c, uint32_t id) {
    return c->searchOwnId && id == c->searchOwnId;
}

void BroadcastId(uint32_t message, uint32_t id) {
    const uint32_t payload[1] = {id};
    FrameBroadcastMessage(message, payload, nullptr);
}

void BroadcastChange(const PartySearchEntry* entry, uint32_t mask) {
    const PartySearchUiChange payload = {entry, mask};
    FrameBroadcastMessage(UI_MSG_PARTY_SEARCH_CHANGED, &payload, nullptr);
}

void Report(const char* operation, uint32_t id, const char* reason) {
    LogMsgAnsi(LOG_ERROR, "PartyCli %s (entry %u): %s", operation, id, reason);
}

} // namespace

// ---- receive operations ---------------------------------------------------------------------------
void PartyCliOnSearchRequest(uint32_t from, uint32_t to, bool made) {
    PartyCliContext* c = Ctx();
    if (!c || !Find(c, from) || !Find(c, to))
        return;
    if (IsOwn(c, from)) {
        made ? BitArraySetBit(&c->searchSent, to) : BitArrayClearBit(&c->searchSent, to);
        BroadcastId(made ? UI_MSG_PARTY_SEARCH_ASKING : UI_MSG_PARTY_SEARCH_CLEARED, to);
    } else if (IsOwn(c, to)) {
        made ? BitArraySetBit(&c->searchReceived, from) : BitArrayClearBit(&c->searchReceived, from);
        BroadcastId(made ? UI_MSG_PARTY_SEARCH_ASKED : UI_MSG_PARTY_SEARCH_CLEARED, from);
    }
}

void PartyCliOnSearchEntry(const PartySearchEntry& entry) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    const uint32_t id = entry.id;
    TArray<PartySearchEntry*>& table = c->searchEntries;
    if (id >= table.Count()) {
        // The ids in between stay free.
        const unsigned old = table.Count();
        ArraySetCount(&table, id + 1);
        MemZero(table.Data() + old, sizeof(PartySearchEntry*) * (id + 1 - old));
    }
    PartySearchEntry* stored = table[id];
    const bool isNew = stored == nullptr;
    if (isNew)
        table[id] = stored = new PartySearchEntry();
    *stored = entry;
    if (isNew) {
        const PartySearchEntry* const payload[1] = {stored};
        FrameBroadcastMessage(UI_MSG_PARTY_SEARCH_ADDED, payload, nullptr);
    } else {
        BroadcastChange(stored, 0);
    }
}

void PartyCliOnSearchOwn(uint32_t id) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    c->searchOwnId = id;
    ArrayClear(&c->searchSent);
    ArrayClear(&c->searchReceived);
    BroadcastId(UI_MSG_PARTY_SEARCH_OWN, id);
}

void PartyCliOnSearchRemove(uint32_t id) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    if (BitArrayTestBit(&c->searchSent, id) || BitArrayTestBit(&c->searchReceived, id)) {
        BitArrayClearBit(&c->searchSent, id);
        BitArrayClearBit(&c->searchReceived, id);
        BroadcastId(UI_MSG_PARTY_SEARCH_CLEARED, id);
    }
    if (PartySearchEntry* entry = Find(c, id)) {
        c->searchEntries[id] = nullptr;
        delete entry;
    } else {
        Report("SearchRemove", id, "party");
    }
    BroadcastId(UI_MSG_PARTY_SEARCH_REMOVED, id);
}

void PartyCliOnSearchValuesEF(uint32_t id, uint32_t e, uint32_t f) {
    PartyCliContext* c = Ctx();
    PartySearchEntry* entry = c ? Find(c, id) : nullptr;
    if (!entry) {
        Report("SearchValuesEF", id, "entry");
        return;
    }
    entry->valueE = e;
    entry->valueF = f;
    BroadcastChange(entry, PARTY_SEARCH_CHANGED_EF);
}

void PartyCliOnSearchValuesAB(uint32_t id, uint32_t a, uint32_t b) {
    PartyCliContext* c = Ctx();
    PartySearchEntry* entry = c ? Find(c, id) : nullptr;
    if (!entry) {
        Report("SearchValuesAB", id, "entry");
        return;
    }
    uint32_t mask = 0;
    if (entry->valueA != a)
        mask |= PARTY_SEARCH_CHANGED_A;
    if (entry->valueB != b)
        mask |= PARTY_SEARCH_CHANGED_B;
    entry->valueA = a;
    entry->valueB = b;
    if (mask)
        BroadcastChange(entry, mask);
}

void PartyCliSearchFreeEntries(PartyCliContext* c) {
    for (PartySearchEntry* entry : c->searchEntries)
        delete entry;
    ArrayClear(&c->searchEntries);
}

// ---- getters ------------------------------------------------------------------------------------------
uint32_t PartyCliSearchGetOwnId() {
    const PartyCliContext* c = Ctx();
    return c ? c->searchOwnId : 0;
}

const PartySearchEntry* PartyCliSearchGet(uint32_t id) {
    const PartyCliContext* c = Ctx();
    return c ? Find(c, id) : nullptr;
}

const PartySearchEntry* PartyCliSearchNext(uint32_t* cursor) {
    const PartyCliContext* c = Ctx();
    if (!c || !cursor)
        return nullptr;
    while (*cursor < c->searchEntries.Count())
        if (const PartySearchEntry* entry = c->searchEntries[(*cursor)++])
            return entry;
    return nullptr;
}

int PartyCliSearchIsRequestReceived(uint32_t id) {
    const PartyCliContext* c = Ctx();
    return c && BitArrayTestBit(&c->searchReceived, id);
}

int PartyCliSearchIsRequestSent(uint32_t id) {
    const PartyCliContext* c = Ctx();
    return c && BitArrayTestBit(&c->searchSent, id);
}
