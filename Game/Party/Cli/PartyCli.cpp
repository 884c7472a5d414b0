// PartyCli: the party client's context, its party records with their lazily rebuilt
// combined lists, the getters, the operations of the receive handlers and the
// character client's minion and player-value operations.
//
// What it guarantees: a message that names a party neither stored nor being built,
// or a player the party lacks, is logged and changes nothing; the lock count never
// goes below 0 nor wraps; a party sits in at most one invitation list; the combined
// list's indices are sorted whenever a lookup reads them.
#include "Game/Party/Cli/PartyCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Comm/CommCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"

#include <algorithm>
#include <new>

using PartyClient::Party;

namespace {

// Receive operations change one shared party context and then broadcast UI messages, while the
// getters read the same context and give 0, null or false when there is none. A full party list
// arrives between a build start and a build end: it collects in a separate record that the getters
// cannot see, and is then stored or swapped into the existing record. Changes to a party's lists
// only mark it dirty, and the entry getters rebuild the combined list on the next read. The queue
// and ready operations share one lock count. The history holds indices into the own party's
// players, so code that changes that list or the own party must adjust or clear it.
void Report(const char* operation, uint32_t a, uint32_t b, const char* reason) {
    LogMsgAnsi(LOG_ERROR, "PartyCli %s (%u, %u): %s", operation, a, b, reason);
}

PartyCliContext* Ctx() {
    return PartyCliGetContext();
}

// Callers pass addresses of locals, some of which hold pointers into vectors, so a payload is good
// only until the caller returns or the vector changes.
void Broadcast(uint32_t id, const void* payload) {
    FrameBroadcastMessage(id, payload, nullptr);
}

// The party id a UI payload names: 0 for the own party.
uint32_t UiParty(const PartyCliContext* c, const Party* party) {
    // Compares records, not ids: a record being built under the own party's id is a different
    // record and yields its real id.
    return party == c->m_partyClient ? 0 : party->partyId;
}

// The null test matters: with no build under way, a null party would otherwise equal the null
// m_partyBuilding.
bool Building(const PartyCliContext* c, const Party* party) {
    return party && party == c->m_partyBuilding;
}

void BroadcastPair(uint32_t id, const PartyCliContext* c, const Party* party, const void* entry) {
    const PartyUiPair payload = {UiParty(c, party), entry};
    Broadcast(id, &payload);
}

void BroadcastWords(uint32_t id, uint32_t a, uint32_t b) {
    const uint32_t payload[2] = {a, b};
    Broadcast(id, payload);
}

// Slots may be null, which delete accepts. Emptying the table also brings its size back under the
// limit that PartyCliOnOffer checks.
void FreeOffers(PartyCliContext* c) {
    for (PartyOffer* offer : c->offers)
        delete offer;
    c->offers.clear();
}

// Announces only the step from 0 to 1. Example: queued, then ready, raises the count to 2 with one
// message; the first LockLower is silent and the second announces the unlock.
void LockRaise(PartyCliContext* c) {
    if (c->m_membershipLockRefCount == UINT32_MAX)
        return; // never wraps; the server cannot hold this many reasons
    if (++c->m_membershipLockRefCount == 1) {
        const uint32_t payload[1] = {1};
        Broadcast(UI_MSG_PARTY_LOCK, payload);
    }
}

// A lowering without a matching raise is logged and leaves the count at 0; decrementing it would
// wrap to the highest value and hold the lock.
void LockLower(PartyCliContext* c) {
    if (!c->m_membershipLockRefCount) {
        LogMsgAnsi(LOG_ERROR, "PartyCli lock: m_membershipLockRefCount > 0");
        return;
    }
    if (--c->m_membershipLockRefCount == 0) {
        const uint32_t payload[1] = {0};
        Broadcast(UI_MSG_PARTY_LOCK, payload);
    }
}

void RefreshPlayerView(uint32_t player) {
    if (const uint32_t agent = CharCliPlayerGetAgent(player))
        AvCharRefreshAlly(agent);
}

// Gives the position in the list, or -1. PartyCliOnPlayerAdd refuses duplicates, so the first
// match is the only one.
int FindPlayer(const Party* party, uint32_t player) {
    for (size_t i = 0; i < party->players.size(); ++i)
        if (party->players[i].playerId == player)
            return (int)i;
    return -1;
}

// The history keeps indices into the own party's players: a removed player's index
// goes, and the indices after it move down with the list.
void HistoryForget(PartyCliContext* c, uint32_t index) {
    std::vector<uint32_t>& h = c->history;
    // Erase before shifting. With history {3, 0, 2} and index 2 removed, this leaves {3, 0} and
    // the loop makes it {2, 0}. Shifting first would turn 3 into 2 and then erase that player as
    // well.
    h.erase(std::remove(h.begin(), h.end(), index), h.end());
    for (uint32_t& i : h)
        if (i > index)
            --i;
}

// Any number other than 1 selects the second list. InvitationCount uses the same rule, so a list
// and its count stay paired.
TList<Party>& InvitationList(PartyCliContext* c, uint32_t list) {
    return list == 1 ? c->invitations1 : c->invitations2;
}
uint32_t& InvitationCount(PartyCliContext* c, uint32_t list) {
    return list == 1 ? c->invitationCount1 : c->invitationCount2;
}

// Gives the party with its combined list and both indices up to date, so the entry getters need no
// dirty check of their own.
const Party* Rebuilt(uint32_t partyId) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliFind(c, partyId) : nullptr;
    if (p)
        PartyCliRebuild(p);
    return p;
}

const PartyEntry* Lookup(const Party* p, const std::vector<std::pair<uint32_t, uint32_t>>& index, uint32_t key) {
    // Position 0 is the lowest possible second value, so the search lands on the first pair with
    // this key. With {10,1}, {10,4}, {12,2}, key 10 finds entry 1, while key 11 stops at {12,2}
    // and fails the comparison below.
    const auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(key, 0u));
    if (it == index.end() || it->first != key)
        return nullptr;
    return &p->entries[it->second];
}

} // namespace

// ---- context -----------------------------------------------------------------------------------------
PartyCliContext* PartyCliGetContext() {
    return (PartyCliContext*)PropContextGetSlot(PROP_SLOT_PARTY);
}

void* PartyCliContextCreate() {
    PartyCliContext* c = new PartyCliContext();
    // The pool must be ready before PartyCliPartyAlloc takes the first record from it.
    PoolInit(&c->pool);
    return c;
}

namespace {
void ResetContext(PartyCliContext* c);
} // namespace

void PartyCliContextDestroy(void* context) {
    PartyCliContext* c = (PartyCliContext*)context;
    if (!c)
        return;
    // The party records live in the pool, so they are destroyed and given back before the pool
    // itself goes.
    ResetContext(c);
    PoolDestroy(&c->pool);
    delete c;
}

void PartyCliRegister() {
    PropSetCreateProc(PROP_SLOT_PARTY, PartyCliContextCreate);
    PropSetDestroyProc(PROP_SLOT_PARTY, PartyCliContextDestroy);
}

void PartyCliStartup() {
    PartyCliRegister();
    GcGameModuleAdd(PartyCliGetRows());
}

// Empties the context but keeps it and its pool, so the client can go on using it.
void PartyCliReset() {
    if (PartyCliContext* c = Ctx())
        ResetContext(c);
}

namespace {
void ResetContext(PartyCliContext* c) {
    // Unlinking comes before the frees: PartyCliPartyFree lowers the count of a record that is
    // still linked, which would wrap the counts zeroed here.
    c->invitations1.UnlinkAll();
    c->invitations2.UnlinkAll();
    c->invitationCount1 = c->invitationCount2 = 0;
    // The table is indexed by party id, so ids that were never stored leave null slots.
    for (Party* p : c->parties)
        if (p)
            PartyCliPartyFree(c, p);
    c->parties.clear();
    // A record under construction is not in the table yet and needs its own free.
    if (c->m_partyBuilding)
        PartyCliPartyFree(c, c->m_partyBuilding);
    c->m_partyBuilding = nullptr;
    c->m_partyClient = nullptr;
    FreeOffers(c);
    c->flags = 0;
    c->ready = 0;
    // Set directly instead of through LockLower, so no unlock message is broadcast.
    c->m_membershipLockRefCount = 0;
    c->history.clear();
    c->overviewIds.clear();
    c->overviewEntries.clear();
    PartyCliSearchFreeEntries(c);
    c->contextFlags = 0;
    // The tournament word is kept: it belongs to the account's tournament, not the server.
}
} // namespace

// ---- records ---------------------------------------------------------------------------------------------
Party* PartyCliPartyAlloc(PartyCliContext* c, uint32_t partyId) {
    void* memory = PoolAlloc(&c->pool, sizeof(Party), "PartyClient::Party");
    // Pool memory is raw; placement new constructs the record's vectors and link in it.
    Party* p = new (memory) Party();
    p->partyId = partyId;
    return p;
}

// Drops the own-party pointer and the invitation count along with the record. The caller must
// clear the table slot or m_partyBuilding that still points to it.
void PartyCliPartyFree(PartyCliContext* c, Party* party) {
    if (party == c->m_partyClient)
        c->m_partyClient = nullptr;
    // Has to be read before the unlink below, after which the record no longer shows that it was
    // counted.
    if (party->link.IsLinked() && party->list)
        --InvitationCount(c, party->list);
    party->link.Unlink();
    // Placement new has no matching delete, so the destructor is called by hand; without it the
    // vectors' storage would leak.
    party->~Party();
    PoolFree(&c->pool, party);
}

// Id 0 means the own party, and an id past the table or in a gap gives null. A record being built
// is not found here, which keeps it hidden from the getters.
Party* PartyCliFind(PartyCliContext* c, uint32_t partyId) {
    if (!partyId)
        return c->m_partyClient;
    return partyId < c->parties.size() ? c->parties[partyId] : nullptr;
}

// Finds the record a message should change. The one being built comes first: if party 5 is stored
// and also being rebuilt, a message for 5 goes to the new record and the stored one stays as it
// was until the build ends.
Party* PartyCliTarget(PartyCliContext* c, uint32_t partyId, const char* operation) {
    if (c->m_partyBuilding && c->m_partyBuilding->partyId == partyId)
        return c->m_partyBuilding;
    Party* p = PartyCliFind(c, partyId);
    if (!p)
        Report(operation, partyId, 0, "party");
    return p;
}

// Each player is followed by the heroes that player owns, then come all henchmen and all minions.
// Players 10 and 11, hero agent 70 owned by 11 and henchman 80 give the order 10, 11, 70, 80. An
// entry holds its index in the source list, its kind and its id.
void PartyCliRebuild(Party* p) {
    if (!p->dirty)
        return;
    p->entries.clear();
    for (uint32_t i = 0; i < p->players.size(); ++i) {
        p->entries.push_back({i, PARTY_ENTRY_PLAYER, p->players[i].playerId});
        // A hero whose owner is not among the players gets no entry, although PartyCliGetHeroCount
        // still counts it.
        for (uint32_t j = 0; j < p->heroes.size(); ++j)
            if (p->heroes[j].owner == p->players[i].playerId)
                p->entries.push_back({j, PARTY_ENTRY_HERO, p->heroes[j].agent});
    }
    for (uint32_t i = 0; i < p->henchmen.size(); ++i)
        p->entries.push_back({i, PARTY_ENTRY_HENCHMAN, p->henchmen[i].agent});
    for (uint32_t i = 0; i < p->minions.size(); ++i)
        p->entries.push_back({i, PARTY_ENTRY_MINION, p->minions[i]});
    p->byAgent.clear();
    p->byPlayer.clear();
    // Player ids and agent ids are kept in separate indices because equal numbers may mean
    // different things. Each pair is the id and its position in entries; a lookup by agent
    // therefore does not find players.
    for (uint32_t i = 0; i < p->entries.size(); ++i)
        (p->entries[i].kind == PARTY_ENTRY_PLAYER ? p->byPlayer : p->byAgent).push_back({p->entries[i].id, i});
    // Lookup's binary search needs this order; equal ids are ordered by position.
    std::sort(p->byAgent.begin(), p->byAgent.end());
    std::sort(p->byPlayer.begin(), p->byPlayer.end());
    p->dirty = 0;
}

// ---- getters -----------------------------------------------------------------------------------------------
uint32_t PartyCliGetPlayerPartyId() {
    PartyCliContext* c = Ctx();
    return c && c->m_partyClient ? c->m_partyClient->partyId : 0;
}

// Generates the count getters. They read the source lists directly, so they need no rebuild.
#define PARTY_GETTERS(Name, member, Type)                                                                              \
    uint32_t PartyCliGet##Name##Count(uint32_t party) {                                                                \
        PartyCliContext* c = Ctx();                                                                                    \
        const Party* p = c ? PartyCliFind(c, party) : nullptr;                                                         \
        return p ? (uint32_t)p->member.size() : 0;                                                                     \
    }
// Defines PartyCliGetMemberCount over players; the rows below work the same way.
PARTY_GETTERS(Member, players, PartyPlayer)
PARTY_GETTERS(Hero, heroes, PartyHero)
PARTY_GETTERS(Henchman, henchmen, PartyHenchman)
PARTY_GETTERS(Minion, minions, uint32_t)
#undef PARTY_GETTERS

const PartyPlayer* PartyCliGetMember(uint32_t party, uint32_t index) {
    PartyCliContext* c = Ctx();
    const Party* p = c ? PartyCliFind(c, party) : nullptr;
    // Points into the vector, so adding or removing a player can make the result invalid.
    return p && index < p->players.size() ? &p->players[index] : nullptr;
}

const PartyHero* PartyCliGetHero(uint32_t party, uint32_t index) {
    PartyCliContext* c = Ctx();
    const Party* p = c ? PartyCliFind(c, party) : nullptr;
    return p && index < p->heroes.size() ? &p->heroes[index] : nullptr;
}

const PartyHenchman* PartyCliGetHenchman(uint32_t party, uint32_t index) {
    PartyCliContext* c = Ctx();
    const Party* p = c ? PartyCliFind(c, party) : nullptr;
    return p && index < p->henchmen.size() ? &p->henchmen[index] : nullptr;
}

uint32_t PartyCliGetMinion(uint32_t party, uint32_t index) {
    PartyCliContext* c = Ctx();
    const Party* p = c ? PartyCliFind(c, party) : nullptr;
    // Minions are plain agent ids and are returned by value; 0 means there is none at this index.
    return p && index < p->minions.size() ? p->minions[index] : 0;
}

uint32_t PartyCliGetEntryCount(uint32_t party) {
    const Party* p = Rebuilt(party);
    return p ? (uint32_t)p->entries.size() : 0;
}

const PartyEntry* PartyCliGetEntry(uint32_t party, uint32_t index) {
    const Party* p = Rebuilt(party);
    // The pointer lasts until the next rebuild, which empties entries and fills it again.
    return p && index < p->entries.size() ? &p->entries[index] : nullptr;
}

const PartyEntry* PartyCliFindEntryByAgent(uint32_t party, uint32_t agent) {
    const Party* p = Rebuilt(party);
    return p ? Lookup(p, p->byAgent, agent) : nullptr;
}

const PartyEntry* PartyCliFindEntryByPlayer(uint32_t party, uint32_t playerId) {
    const Party* p = Rebuilt(party);
    return p ? Lookup(p, p->byPlayer, playerId) : nullptr;
}

int PartyCliFindMember(uint32_t party, uint32_t playerId, uint32_t* index) {
    PartyCliContext* c = Ctx();
    const Party* p = c ? PartyCliFind(c, party) : nullptr;
    const int i = p ? FindPlayer(p, playerId) : -1;
    if (i < 0)
        return 0;
    // The caller may pass null when only the answer matters; on failure the index is left
    // untouched.
    if (index)
        *index = (uint32_t)i;
    return 1;
}

int PartyCliFindHenchman(uint32_t party, uint32_t agent, uint32_t* index) {
    PartyCliContext* c = Ctx();
    const Party* p = c ? PartyCliFind(c, party) : nullptr;
    // The test of p inside the condition makes a missing party an empty loop.
    for (uint32_t i = 0; p && i < p->henchmen.size(); ++i)
        if (p->henchmen[i].agent == agent) {
            if (index)
                *index = i;
            return 1;
        }
    return 0;
}

int PartyCliFindHeroOwner(uint32_t party, uint32_t heroAgent, uint32_t* owner) {
    PartyCliContext* c = Ctx();
    const Party* p = c ? PartyCliFind(c, party) : nullptr;
    for (uint32_t i = 0; p && i < p->heroes.size(); ++i)
        if (p->heroes[i].agent == heroAgent) {
            if (owner)
                *owner = p->heroes[i].owner;
            return 1;
        }
    return 0;
}

int PartyCliIsMemberFlag1(uint32_t party, uint32_t playerId) {
    PartyCliContext* c = Ctx();
    const Party* p = c ? PartyCliFind(c, party) : nullptr;
    const int i = p ? FindPlayer(p, playerId) : -1;
    if (i < 0) {
        Report("IsMemberFlag1", party, playerId, "player != term");
        return 0;
    }
    // Reads bit 1 of the state: state 2 or 3 gives 1, state 0 or 1 gives 0.
    return (p->players[(size_t)i].state >> 1) & 1;
}

uint32_t PartyCliGetPartyValue(uint32_t party) {
    PartyCliContext* c = Ctx();
    const Party* p = c ? PartyCliFind(c, party) : nullptr;
    return p ? p->value : 0;
}

namespace {
// Writes at most count ids but returns the full number. With three invitations and count 2, two
// ids are written and 3 is returned, so a call with null out tells how much room is needed.
uint32_t ListInvitations(uint32_t list, uint32_t* out, uint32_t count) {
    PartyCliContext* c = Ctx();
    if (!c)
        return 0;
    uint32_t n = 0;
    TList<Party>& l = InvitationList(c, list);
    for (Party* p = l.Head(); p; p = l.Next(p), ++n)
        if (out && n < count)
            out[n] = p->partyId;
    return n;
}
} // namespace

uint32_t PartyCliListInvitations1(uint32_t* out, uint32_t count) {
    return ListInvitations(1, out, count);
}

uint32_t PartyCliListInvitations2(uint32_t* out, uint32_t count) {
    return ListInvitations(2, out, count);
}

// Looks through the players of the second list's parties only; the first list does not count.
int PartyCliIsInvited(uint32_t playerId) {
    PartyCliContext* c = Ctx();
    if (!c)
        return 0;
    for (Party* p = c->invitations2.Head(); p; p = c->invitations2.Next(p))
        if (FindPlayer(p, playerId) >= 0)
            return 1;
    return 0;
}

const PartyPlayer* PartyCliGetHistoryMember(uint32_t n) {
    PartyCliContext* c = Ctx();
    if (!c || !c->m_partyClient || n >= c->history.size())
        return nullptr;
    // The newest index is at the back, so n counts backwards: with three indices, n 0 reads
    // position 2 and n 2 reads position 0.
    const uint32_t index = c->history[c->history.size() - 1 - n];
    return index < c->m_partyClient->players.size() ? &c->m_partyClient->players[index] : nullptr;
}

const PartyOffer* PartyCliGetOffer(uint32_t slot) {
    PartyCliContext* c = Ctx();
    return c && slot < c->offers.size() ? c->offers[slot] : nullptr;
}

// The code is written for an unknown tournament too, as 0, so the caller never reads an old value.
bool PartyCliTournamentKnown(uint32_t tournament, uint32_t* challengeCode) {
    const bool known = MissionCliTournGet(tournament) != nullptr;
    if (challengeCode)
        *challengeCode = known ? MissionCliTournGetChallengeState(tournament) : 0;
    return known;
}

void PartyCliTournamentRefresh() {
    MissionCliTournRefreshNotice();
}

// Start with the cursor at 0 and pass it back unchanged to get the following offer. It is left
// just past the returned slot, or at the table size once nothing remains.
const PartyOffer* PartyCliNextOffer(uint32_t* cursor) {
    PartyCliContext* c = Ctx();
    if (!c || !cursor)
        return nullptr;
    for (uint32_t slot = *cursor; slot < c->offers.size(); ++slot) {
        const PartyOffer* offer = c->offers[slot];
        if (!offer)
            continue;
        // Offers without a tournament skip these checks and are returned whatever their kind.
        if (offer->tournament) {
            uint32_t challenge = 0;
            if (!PartyCliTournamentKnown(offer->tournament, &challenge))
                continue;
            // Kind 6 is offered only while the challenge code is 0, kinds 7 and 8 only while it is
            // not, so for one tournament these kinds exclude each other.
            if (offer->kind == 6 && challenge)
                continue;
            if ((offer->kind == 7 || offer->kind == 8) && !challenge)
                continue;
        }
        *cursor = slot + 1;
        return offer;
    }
    *cursor = (uint32_t)c->offers.size();
    return nullptr;
}

namespace {
// Without a context every flag reads as clear, so the tests below need no null check.
uint32_t Flags() {
    PartyCliContext* c = Ctx();
    return c ? c->flags : 0;
}
} // namespace

int PartyCliIsAltMode() {
    return (Flags() & PARTY_FLAG_ALT_MODE) != 0;
}
int PartyCliTestFlag7() {
    return (Flags() & PARTY_FLAG_LEADER) != 0;
}
int PartyCliIsFlag6() {
    return (Flags() & PARTY_FLAG_QUEUED) != 0;
}
// A party still being built does not count, as it is not in the table. Without an own party, any
// stored record does.
bool PartyCliHasAuxParty() {
    const PartyCliContext* c = Ctx();
    if (!c)
        return false;
    for (const Party* p : c->parties)
        if (p && p != c->m_partyClient)
            return true;
    return false;
}
int PartyCliIsFlag8() {
    return (Flags() & PARTY_FLAG_468) != 0;
}
// True while at least one reason, queued or ready, holds the membership lock.
int PartyCliHasPending() {
    PartyCliContext* c = Ctx();
    return c && c->m_membershipLockRefCount != 0;
}
int PartyCliIsReady() {
    PartyCliContext* c = Ctx();
    return c && c->ready != 0;
}
int PartyCliIsTournamentMode() {
    PartyCliContext* c = Ctx();
    // PartyCliOnReady stores the number it is given, not just yes or no, which is why 3 can be
    // told from other ready values.
    return c && (c->ready == 3 || (c->tournamentWord & 1));
}
uint32_t PartyCliGetFlags() {
    return Flags();
}
uint32_t PartyCliGetLockCount() {
    PartyCliContext* c = Ctx();
    return c ? c->m_membershipLockRefCount : 0;
}

// ---- the character client's operations ------------------------------------------------------------------
void PartyCliAddMinion(uint32_t party, uint32_t agent) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    Party* p = PartyCliFind(c, party);
    // A minion can arrive before its party, so a record with just the id is created for it.
    // PartyCliOnBuildEnd later swaps the other lists into that record and leaves its minions
    // alone. Id 0 has no number to create a record under.
    if (!p) {
        if (!party) {
            Report("AddMinion", party, agent, "m_partyClient");
            return;
        }
        if (party >= c->parties.size())
            c->parties.resize(party + 1, nullptr);
        p = c->parties[party] = PartyCliPartyAlloc(c, party);
    }
    // A repeated minion changes nothing and sends no message.
    if (std::find(p->minions.begin(), p->minions.end(), agent) != p->minions.end())
        return;
    p->minions.push_back(agent);
    p->dirty = 1;
    BroadcastPair(UI_MSG_PARTY_MINION_ADDED, c, p, &p->minions.back());
    AvCharRefreshAlly(agent);
}

// An unknown party or minion is ignored without a log line.
void PartyCliRemoveMinion(uint32_t party, uint32_t agent) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliFind(c, party) : nullptr;
    if (!p)
        return;
    const auto it = std::find(p->minions.begin(), p->minions.end(), agent);
    if (it == p->minions.end())
        return;
    p->minions.erase(it);
    p->dirty = 1;
    // Carries the agent number instead of a pointer, since the entry is already erased.
    BroadcastWords(UI_MSG_PARTY_MINION_REMOVED, UiParty(c, p), agent);
    AvCharRefreshAlly(agent);
}

void PartyCliSetPlayerValue(uint32_t playerId, uint32_t value) {
    PartyCliContext* c = Ctx();
    Party* p = c ? c->m_partyClient : nullptr;
    if (!p) {
        Report("SetPlayerValue", playerId, value, "m_partyClient");
        return;
    }
    const int found = FindPlayer(p, playerId);
    if (found < 0) {
        Report("SetPlayerValue", playerId, value, "player != term");
        return;
    }
    const uint32_t index = (uint32_t)found;
    PartyPlayer& entry = p->players[index];
    // Must be read before the erase below, which removes the index it compares with.
    const bool wasNewest = !c->history.empty() && c->history.back() == index;
    // A player with a value may already be in the history; removing the old index first keeps it
    // there once and lets the new value count as the newest.
    if (entry.value)
        c->history.erase(std::remove(c->history.begin(), c->history.end(), index), c->history.end());
    entry.value = value;
    if (value)
        c->history.push_back(index);
    uint32_t payload[3] = {playerId, value, 0};
    // Clearing names the player to fall back to. If player 4 set 9 and then player 6 set 2,
    // clearing 6 sends {4, 9, 6}. Clearing 4 instead sends {0, 0, 4}, because 6 remains the
    // newest.
    if (!value) {
        payload[0] = payload[1] = 0;
        payload[2] = playerId;
        if (wasNewest && !c->history.empty()) {
            const PartyPlayer& newest = p->players[c->history.back()];
            payload[0] = newest.playerId;
            payload[1] = newest.value;
        }
    }
    Broadcast(UI_MSG_PARTY_PLAYER_VALUE, payload);
}

// ---- receive operations --------------------------------------------------------------------------------
void PartyCliOnOwnParty(uint32_t party, uint32_t leader) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    // Party 0 leaves the current own party in place and updates only the flags.
    if (party) {
        Party* p = PartyCliFind(c, party);
        if (p != c->m_partyClient)
            c->history.clear(); // its indices name the former party's players
        // An unknown id leaves no own party; this is logged, but the flags and messages below
        // still follow.
        c->m_partyClient = p;
        if (!p)
            Report("OwnParty", party, leader, "m_partyClient");
    }
    c->flags &= ~PARTY_FLAG_PENDING_MASK;
    c->flags = leader ? c->flags | PARTY_FLAG_LEADER : c->flags & ~PARTY_FLAG_LEADER;
    BroadcastWords(UI_MSG_PARTY_OWN, party, leader);
    // Sent here only when leadership is granted; losing it shows in the leader word of the message
    // before.
    if (leader)
        Broadcast(UI_MSG_PARTY_LEADER, nullptr);
    AvCharRefreshAllAllies();
}

void PartyCliOnOffer(uint32_t slot, uint32_t kind, const char16_t* name, uint32_t value, uint32_t flag,
                     uint32_t tournament, bool notify) {
    PartyCliContext* c = Ctx();
    if (!c || c->offers.size() >= PARTY_OFFER_SLOT_LIMIT)
        return; // the table is full until message 435 empties it
    // Slots need not arrive in order: slot 3 on an empty table makes four slots, the first three
    // of them null.
    if (slot >= c->offers.size())
        c->offers.resize(slot + 1, nullptr);
    PartyOffer* offer = c->offers[slot];
    // An occupied slot keeps its record, which is cleared and filled again.
    if (!offer)
        offer = c->offers[slot] = new PartyOffer();
    *offer = {};
    offer->slot = slot;
    offer->kind = kind;
    StrCopy(offer->name, name, 32);
    offer->value = value;
    offer->flag = flag;
    offer->tournament = tournament;
    // Kind 6 is stored without telling the UI, whatever notify says.
    if (notify && kind != 6)
        Broadcast(UI_MSG_PARTY_OFFERS, nullptr);
}

void PartyCliOnOffersCleared(bool notify) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    FreeOffers(c);
    if (notify)
        Broadcast(UI_MSG_PARTY_OFFERS, nullptr);
}

void PartyCliOnOfferRemoved(uint32_t slot) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    if (slot < c->offers.size()) {
        delete c->offers[slot];
        // The slot is emptied, not erased, so later offers keep their slot numbers and the table
        // keeps its size.
        c->offers[slot] = nullptr;
    }
    Broadcast(UI_MSG_PARTY_OFFERS, nullptr);
}

void PartyCliOnEnterResult(uint32_t code) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    c->flags &= ~PARTY_FLAG_ENTER_PENDING;
    const char16_t* text = PartyCliStatusText(code);
    const PartyUiPair payload = {code, text};
    Broadcast(UI_MSG_PARTY_ENTER_RESULT, &payload);
    // The same status text goes to the UI message and to the chat.
    CommCliPostChat(PARTY_CHAT_CHANNEL, PartyCliStatusText(code));
}

void PartyCliOnQueued() {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    // Each queued message adds one reason to the lock, which PartyCliOnUnqueued takes away again.
    // The lock message goes out before the queued one.
    LockRaise(c);
    c->flags = (c->flags & ~PARTY_FLAG_ENTER_PENDING) | PARTY_FLAG_QUEUED;
    const uint32_t payload[1] = {1};
    Broadcast(UI_MSG_PARTY_QUEUED, payload);
}

void PartyCliOnUnqueued() {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    // Offers go with the queue, and the UI is told so before the queued message.
    PartyCliOnOffersCleared(true);
    c->flags &= ~(PARTY_FLAG_ENTER_PENDING | PARTY_FLAG_QUEUED);
    const uint32_t payload[1] = {0};
    Broadcast(UI_MSG_PARTY_QUEUED, payload);
    // Comes last, mirroring PartyCliOnQueued: the UI hears that the queue is left before the lock
    // opens.
    LockLower(c);
}

void PartyCliOnNotice(uint32_t value, uint32_t flag, const char16_t* text) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    c->flags = flag ? c->flags | PARTY_FLAG_NOTICE : c->flags & ~PARTY_FLAG_NOTICE;
    // The text comes first and then flag and value; PartyCliOnReady builds the same layout for
    // this message.
    const struct {
        const char16_t* text;
        uint32_t flag, value;
    } payload = {text, flag, value};
    Broadcast(UI_MSG_PARTY_NOTICE, &payload);
}

void PartyCliOnStatus(uint32_t code) {
    if (Ctx())
        PartyCliBroadcastStatus(code);
}

void PartyCliOnTournamentWord(uint32_t value) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    // Bit 0 of the word alone makes PartyCliIsTournamentMode true, whatever the ready state.
    c->tournamentWord = value;
    PartyCliTournamentRefresh();
}

void PartyCliOnAltMode(uint32_t value) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    c->flags = value ? c->flags | PARTY_FLAG_ALT_MODE : c->flags & ~PARTY_FLAG_ALT_MODE;
    // Receivers get the value itself, while the flag records only whether it was nonzero.
    const uint32_t payload[1] = {value};
    Broadcast(UI_MSG_PARTY_ALT_MODE, payload);
}

void PartyCliOnHenchmanAdd(uint32_t party, uint32_t agent, const char16_t* name, uint32_t a, uint32_t b) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliTarget(c, party, "HenchmanAdd") : nullptr;
    if (!p)
        return;
    // A henchman already present is skipped quietly, unlike a repeated player, which is logged.
    for (const PartyHenchman& h : p->henchmen)
        if (h.agent == agent)
            return;
    PartyHenchman h = {};
    h.agent = agent;
    StrCopy(h.name, name, 20);
    h.a = a;
    h.b = b;
    p->henchmen.push_back(h);
    p->dirty = 1;
    // The getters cannot reach a party that is being built, so its additions are not announced.
    if (!Building(c, p))
        BroadcastPair(UI_MSG_PARTY_HENCHMAN_ADDED, c, p, &p->henchmen.back());
    AvCharRefreshAlly(agent);
}

void PartyCliOnHenchmanRemove(uint32_t party, uint32_t agent) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliTarget(c, party, "HenchmanRemove") : nullptr;
    if (!p)
        return;
    for (auto it = p->henchmen.begin(); it != p->henchmen.end(); ++it)
        if (it->agent == agent) {
            p->henchmen.erase(it);
            p->dirty = 1;
            BroadcastWords(UI_MSG_PARTY_HENCHMAN_REMOVED, UiParty(c, p), agent);
            // Erasing invalidates the iterator, so the loop must not go on.
            return;
        }
}

void PartyCliOnHenchmenClear(uint32_t party) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliTarget(c, party, "HenchmenClear") : nullptr;
    if (!p)
        return;
    p->henchmen.clear();
    p->dirty = 1;
    const uint32_t payload[1] = {UiParty(c, p)};
    Broadcast(UI_MSG_PARTY_HENCHMEN_CLEARED, payload);
}

void PartyCliOnHeroAdd(uint32_t party, uint32_t owner, uint32_t agent, uint32_t value1, uint32_t value2) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliTarget(c, party, "HeroAdd") : nullptr;
    if (!p)
        return;
    // The record starts with the agent and then the owner, the reverse of the parameter order.
    p->heroes.push_back({agent, owner, value1, 0, 0, value2});
    p->dirty = 1;
    if (!Building(c, p))
        BroadcastPair(UI_MSG_PARTY_HERO_ADDED, c, p, &p->heroes.back());
}

void PartyCliOnHeroRemove(uint32_t party, uint32_t owner, uint32_t agent) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliTarget(c, party, "HeroRemove") : nullptr;
    if (!p)
        return;
    // Matches by agent alone; the owner argument is only passed on in the message.
    for (auto it = p->heroes.begin(); it != p->heroes.end(); ++it)
        if (it->agent == agent) {
            // Copied before the erase destroys the record. A hero whose value1 is 0 is removed
            // without a UI message.
            const uint32_t value1 = it->value1;
            p->heroes.erase(it);
            p->dirty = 1;
            if (value1) {
                const uint32_t payload[4] = {UiParty(c, p), agent, owner, value1};
                Broadcast(UI_MSG_PARTY_HERO_REMOVED, payload);
            }
            return;
        }
}

void PartyCliOnInvitationAdd(uint32_t list, uint32_t party) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliTarget(c, party, "InvitationAdd") : nullptr;
    if (!p || Building(c, p))
        return;
    // A party has a single link, so it must leave one list before it can join another.
    if (p->link.IsLinked()) {
        Report("InvitationAdd", list, party, "!party->link.IsLinked()");
        return;
    }
    InvitationList(c, list).LinkBefore(p);
    // PartyCliPartyFree and PartyCliOnInvitationRemove need the number to know which count to
    // lower.
    p->list = list;
    ++InvitationCount(c, list);
    const uint32_t payload[1] = {party};
    Broadcast(list == 1 ? UI_MSG_PARTY_INVITED_1 : UI_MSG_PARTY_INVITED_2, payload);
}

void PartyCliOnInvitationRemove(uint32_t list, uint32_t party, uint32_t reason) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliTarget(c, party, "InvitationRemove") : nullptr;
    if (!p)
        return;
    // A party in the other list is refused as well: unlinking it here would lower the wrong count.
    if (!p->link.IsLinked() || p->list != list) {
        Report("InvitationRemove", list, party, "party->link.IsLinked()");
        return;
    }
    InvitationList(c, list).Unlink(p);
    p->list = 0;
    --InvitationCount(c, list);
    BroadcastWords(UI_MSG_PARTY_INVITATION_GONE, party, reason);
}

void PartyCliOnLeader(uint32_t value) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    // Changed before the broadcast, whose payload is null: receivers must ask PartyCliTestFlag7
    // for the new state.
    c->flags = value ? c->flags | PARTY_FLAG_LEADER : c->flags & ~PARTY_FLAG_LEADER;
    Broadcast(UI_MSG_PARTY_LEADER, nullptr);
}

void PartyCliOnPlayerAdd(uint32_t party, uint32_t player, uint32_t flags) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliTarget(c, party, "PlayerAdd") : nullptr;
    if (!p)
        return;
    if (FindPlayer(p, player) >= 0) {
        Report("PlayerAdd", party, player, "player already in the party");
        return;
    }
    // The value starts at 0, so a new player has no place in the history, and only the two low
    // state bits are taken from the message.
    p->players.push_back({player, 0, flags & 3});
    p->dirty = 1;
    if (!Building(c, p))
        BroadcastPair(UI_MSG_PARTY_PLAYER_ADDED, c, p, &p->players.back());
}

void PartyCliOnPlayerState(uint32_t party, uint32_t player, uint32_t bit, bool set, uint32_t uiMsg) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliTarget(c, party, "PlayerState") : nullptr;
    if (!p)
        return;
    const int i = FindPlayer(p, player);
    if (i < 0) {
        Report("PlayerState", party, player, "player != term");
        return;
    }
    PartyPlayer& entry = p->players[(size_t)i];
    // With state 1 and bit 1, setting gives 3 and clearing gives 1. The combined list does not
    // hold the state, so the party is not marked dirty.
    entry.state = set ? entry.state | (1u << bit) : entry.state & ~(1u << bit);
    BroadcastPair(uiMsg, c, p, &entry);
}

void PartyCliOnPlayerRemove(uint32_t party, uint32_t player) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliTarget(c, party, "PlayerRemove") : nullptr;
    if (!p)
        return;
    const int i = FindPlayer(p, player);
    if (i < 0) {
        Report("PlayerRemove", party, player, "player != term");
        return;
    }
    // Only the own party's players are indexed by the history, so removals elsewhere leave it
    // alone.
    if (p == c->m_partyClient)
        HistoryForget(c, (uint32_t)i);
    p->players.erase(p->players.begin() + i);
    // The removed player's heroes stay in the hero list but drop out of the combined list at the
    // next rebuild.
    p->dirty = 1;
    BroadcastWords(UI_MSG_PARTY_PLAYER_REMOVED, UiParty(c, p), player);
    RefreshPlayerView(player);
}

void PartyCliOnBuildStart(uint32_t party) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    // Only one build can run at a time; a second start is logged and the first build goes on.
    if (c->m_partyBuilding) {
        Report("BuildStart", party, c->m_partyBuilding->partyId, "!m_partyBuilding");
        return;
    }
    c->m_partyBuilding = PartyCliPartyAlloc(c, party);
}

void PartyCliOnBuildEnd(uint32_t party) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    Party* built = c->m_partyBuilding;
    if (!built) {
        Report("BuildEnd", party, 0, "m_partyBuilding");
        return;
    }
    // A wrong id leaves the build open, so the matching end can still finish it.
    if (built->partyId != party) {
        Report("BuildEnd", party, built->partyId, "m_partyBuilding->partyId == partyId");
        return;
    }
    // From here on PartyCliTarget no longer directs messages to this record.
    c->m_partyBuilding = nullptr;
    if (!party) {
        PartyCliPartyFree(c, built); // id 0 names the own party, never a stored one
        return;
    }
    if (party >= c->parties.size())
        c->parties.resize(party + 1, nullptr);
    if (Party* existing = c->parties[party]) {
        // Swapping the lists keeps the existing record's address, so the own-party pointer and an
        // invitation link stay valid, and its value and minions are kept.
        existing->players.swap(built->players);
        existing->henchmen.swap(built->henchmen);
        existing->heroes.swap(built->heroes);
        existing->dirty = 1;
        if (existing == c->m_partyClient)
            c->history.clear(); // the indices named the former list
        // After the swaps this record holds the former lists, which are freed with it.
        PartyCliPartyFree(c, built);
    } else {
        c->parties[party] = built;
    }
    AvCharRefreshAllAllies();
}

void PartyCliOn468() {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    c->flags |= PARTY_FLAG_468;
    Broadcast(UI_MSG_PARTY_468, nullptr);
}

void PartyCliOnSecondResult(uint32_t code) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    c->flags &= ~PARTY_FLAG_SECOND_PENDING;
    const PartyUiPair payload = {code, PartyCliStatusText(code)};
    Broadcast(UI_MSG_PARTY_SECOND_RESULT, &payload);
    CommCliPostChat(PARTY_CHAT_CHANNEL, PartyCliStatusText(code));
}

void PartyCliOnOverview(uint32_t idCount, const uint32_t* ids, uint32_t entryCount,
                        const PartyOverviewEntry* entries) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    c->contextFlags |= 1;
    // Copies both arrays, so the context does not depend on the caller's memory, and the message
    // below points at the copies.
    c->overviewIds.assign(ids, ids + idCount);
    c->overviewEntries.assign(entries, entries + entryCount);
    const PartyOverview overview = {(uint32_t)c->overviewIds.size(), c->overviewIds.data(),
                                    (uint32_t)c->overviewEntries.size(), c->overviewEntries.data()};
    // The payload is a one-element array holding a pointer to the overview, not the overview
    // itself.
    const PartyOverview* const payload[1] = {&overview};
    Broadcast(UI_MSG_PARTY_OVERVIEW, payload);
}

void PartyCliOnReadyAllowed() {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    c->flags |= PARTY_FLAG_READY_ALLOWED;
    Broadcast(UI_MSG_PARTY_READY_ALLOWED, nullptr);
}

void PartyCliOnReady(uint32_t ready, uint32_t flag, const char16_t* text) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    c->flags &= ~(PARTY_FLAG_SECOND_PENDING | PARTY_FLAG_MISSION_PENDING);
    // Needs both words: a flag that comes with ready 0 still clears the notice.
    c->flags = ready && flag ? c->flags | PARTY_FLAG_NOTICE : c->flags & ~PARTY_FLAG_NOTICE;
    // Only a change between zero and nonzero moves the lock. Going from 1 to 3 stores the new
    // number without a second raise, so the single lowering later matches.
    if (ready && !c->ready) {
        LockRaise(c);
        const uint32_t payload[1] = {1};
        Broadcast(UI_MSG_PARTY_READY, payload);
        if (text && text[0]) {
            const struct {
                const char16_t* text;
                uint32_t flag, value;
            } notice = {text, flag, 0};
            Broadcast(UI_MSG_PARTY_NOTICE, &notice);
        }
    } else if (!ready && c->ready) {
        const uint32_t payload[1] = {0};
        Broadcast(UI_MSG_PARTY_READY, payload);
        LockLower(c);
    }
    // Stored after the branches because they compare against the old value; PartyCliIsReady
    // therefore still gives the old answer during the broadcasts above. The refresh below already
    // sees the new one.
    c->ready = ready;
    PartyCliTournamentRefresh();
}

void PartyCliOnPartyValue(uint32_t party, uint32_t value) {
    PartyCliContext* c = Ctx();
    Party* p = c ? PartyCliTarget(c, party, "PartyValue") : nullptr;
    if (!p)
        return;
    // The value is not part of the combined list, so no rebuild is needed.
    p->value = value;
    BroadcastWords(UI_MSG_PARTY_VALUE, UiParty(c, p), value);
}

void PartyCliOnMissionResult(uint32_t code) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    c->flags &= ~PARTY_FLAG_MISSION_PENDING;
    // The mission replies share one broadcast and each clears the pending flag first. This one
    // passes the server's code with its own status text.
    PartyCliBroadcastMissionResult(code, PARTY_STATUS_SECOND_VIEW, PartyCliStatusText(code));
}

void PartyCliOnMissionText(const char16_t* text) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    c->flags &= ~PARTY_FLAG_MISSION_PENDING;
    // Here the caller supplies the text and the code is the fixed OK status.
    PartyCliBroadcastMissionResult(PARTY_STATUS_OK, PARTY_STATUS_SECOND_VIEW, text);
}

void PartyCliOnMissionIndex(uint32_t index) {
    PartyCliContext* c = Ctx();
    if (!c)
        return;
    c->flags &= ~PARTY_FLAG_MISSION_PENDING;
    // The index takes the place of the fixed second argument and also selects the text.
    PartyCliBroadcastMissionResult(PARTY_STATUS_OK, index, PartyCliStatusTextAt81(index));
}

// Changes no state; unlike PartyCliOnMissionIndex it leaves the pending flag as it is.
void PartyCliOnIndexText(uint32_t index) {
    if (!Ctx())
        return;
    const PartyUiPair payload = {index, PartyCliStatusTextAt81(index)};
    Broadcast(UI_MSG_PARTY_INDEX_TEXT, &payload);
}
