// GuildCli: the guild client's context, its guild table and alliance, the own guild,
// the getters and the resets.
//
// What it guarantees: a message naming a guild index without a record writes nothing
// for it; the guild table's hash holds exactly the stored records; an alliance entry is
// in the list and the GUID hash together or in neither, and the own entry in neither;
// after a map change the alliance keeps its entries with index 0 and the guilds' next
// information gives them their indices back.
#include "Game/Guild/Cli/GuildCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Comm/CommCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"

#include <new>

using GuildClient::AllianceEntry;
using GuildClient::Guild;

namespace {

// Stands for "no guild": HasOwnGuild compares against it, and GuildCliGetPlayerGuildInfo returns
// it without a context, so callers get 16 readable bytes instead of null.
constexpr uint8_t kNoGuid[16] = {};

GuildCliContext* Ctx() {
    return GuildCliGetContext();
}

// Most payloads here are locals of the caller, so a receiver has to copy what it needs during the
// broadcast; the address means nothing afterwards.
void Broadcast(uint32_t id, const void* payload) {
    FrameBroadcastMessage(id, payload, nullptr);
}

void BroadcastWord(uint32_t id, uint32_t value) {
    const uint32_t payload[1] = {value};
    Broadcast(id, payload);
}

// The payload is a one-element array holding the view's address, not the view itself, so the entry
// has to be alive while this is sent.
void BroadcastEntry(const AllianceEntry* entry) {
    const GuildAllianceEntry* const payload[1] = {&entry->view};
    Broadcast(UI_MSG_GUILD_ALLIANCE_ADDED, payload);
}

bool SameGuid(const uint8_t* a, const uint8_t* b) {
    return MemCmp(a, b, 16) == 0;
}

uint32_t GuidHash(const uint8_t guid[16]) {
    return HashKeyBytes(guid, 16);
}

// The record a getter reads: index 0 is the own guild.
Guild* Lookup(uint32_t index) {
    // With no own guild index set, index 0 stays 0 and table slot 0 is read, which normally ends
    // in null like any other empty slot.
    GuildCliContext* c = Ctx();
    if (!c)
        return nullptr;
    return GuildCliRecordAt(c, index ? index : c->ownGuildIndex);
}

// ---- the guild table ------------------------------------------------------------------------------
void FreeGuild(GuildCliContext* c, Guild* g) {
    // The hash link sits inside the record, so it is unlinked before the destructor runs. The
    // destructor is called by hand because GuildCliOnInfo builds the record with placement new in
    // pool memory. The byIndex slot still points at the freed record; the caller has to drop it.
    c->guildTable.byGuid.Remove(g);
    g->~Guild();
    PoolFree(&c->guildTable.pool, g);
}

// Frees the records first and then clears the vector that still holds their addresses. Alliance
// entries refer to guilds by index and GUID, not by pointer, so they survive this.
void EmptyGuildTable(GuildCliContext* c) {
    for (Guild* g : c->guildTable.byIndex)
        if (g)
            FreeGuild(c, g);
    c->guildTable.byIndex.clear();
    c->guildTable.flaggedGuildIndex = 0;
}

// ---- the alliance ---------------------------------------------------------------------------------
AllianceEntry* NewEntry(uint32_t index, uint32_t value, uint32_t rank, const uint8_t guid[16]) {
    // The entry comes back owned by the caller and linked nowhere: GuildCliOnAllianceAdd puts it
    // into the list and hash, GuildCliOnOwnGuild keeps it as the own entry outside both.
    AllianceEntry* e = new AllianceEntry();
    e->view.guildIndex = index;
    e->view.value = value;
    e->view.allianceRank = rank;
    MemCopy(e->view.guid, guid, 16);
    HashLinkInit(&e->hashLink);
    return e;
}

// For list entries only. The own entry is in neither container and is deleted directly by its
// owners.
void DeleteListEntry(GuildCliContext* c, AllianceEntry* e) {
    c->allianceByGuid.Remove(e);
    c->allianceList.Unlink(e);
    delete e;
}

// Searches the hash only, so it never finds the own entry; callers that care about it compare
// ownAllianceEntry themselves.
AllianceEntry* EntryByGuid(const GuildCliContext* c, const uint8_t guid[16]) {
    return c->allianceByGuid.Find<const uint8_t*>({guid, GuidHash(guid)},
                                                   [](const AllianceEntry* e, const uint8_t* const& key) {
                                                       return SameGuid(e->view.guid, key);
                                                   });
}

// Takes the head anew each round because the previous one has just been freed. Sends no message;
// callers announce the change as a whole.
void DeleteAllListEntries(GuildCliContext* c) {
    while (AllianceEntry* e = c->allianceList.Head())
        DeleteListEntry(c, e);
}

// The whole alliance, the own entry included (the own guild was left).
void RemoveAlliance(GuildCliContext* c) {
    DeleteAllListEntries(c);
    delete c->ownAllianceEntry;
    c->ownAllianceEntry = nullptr;
    Broadcast(UI_MSG_GUILD_ALLIANCE_CLEARED, nullptr);
}

// Tests the GUID rather than ownGuildIndex, because GuildCliClearIndices zeroes the index on a map
// change while the GUID stays.
bool HasOwnGuild(const GuildCliContext* c) {
    return !SameGuid(c->ownGuildGuid, kNoGuid);
}

// Whether an entry stands for the own guild. Its GUID decides: after a map change
// every index is 0, and an index comparison would take any guild for the own one.
bool IsOwn(const GuildCliContext* c, const AllianceEntry* e) {
    return e == c->ownAllianceEntry || (HasOwnGuild(c) && SameGuid(e->view.guid, c->ownGuildGuid));
}

// The alliance's leading entry: the list's first when it has the leader's rank, else
// the own entry (null when there is none).
const AllianceEntry* LeadingEntry(const GuildCliContext* c) {
    // Looking at the head is enough: GuildCliOnAllianceAdd links an entry of leader rank first and
    // every other entry last.
    const AllianceEntry* head = c->allianceList.Head();
    if (head && head->view.allianceRank == GUILD_ALLIANCE_LEADER)
        return head;
    return c->ownAllianceEntry;
}

// Removes a list entry as message 278 does for another guild's entry.
void RemoveOtherEntry(GuildCliContext* c, AllianceEntry* e) {
    // Index and rank are read before the deletion, since the entry is gone when the messages go
    // out.
    const uint32_t index = e->view.guildIndex;
    const bool leader = e->view.allianceRank == GUILD_ALLIANCE_LEADER;
    DeleteListEntry(c, e);
    BroadcastWord(UI_MSG_GUILD_ALLIANCE_REMOVED, index);
    // Once the leader's entry is gone, LeadingEntry falls back to the own entry, so that one is
    // announced again. This mirrors GuildCliOnAllianceAdd, which announces the own entry as
    // removed when a leader arrives.
    if (leader && c->ownAllianceEntry)
        BroadcastEntry(c->ownAllianceEntry);
}

// Covers only the plain fields. The alliance entries, events, members and ownCharName are left to
// the callers, which differ in what they keep.
void ResetOwnState(GuildCliContext* c) {
    MemZero(c->ownGuildGuid, 16);
    c->ownGuildIndex = 0;
    c->homeMapId = GUILD_NO_MAP;
    c->announcement[0] = 0;
    c->announcementAuthor[0] = 0;
    c->playerRank = 0;
}

// A missing name is stored as an empty text, which GuildCliGetOwnCharName then reports as null.
void CopyOwnCharName(GuildCliContext* c) {
    const char16_t* name = MissionCliGetCharacterName();
    StrCopy(c->ownCharName, name ? name : u"", 20);
}

// Drops the alliance without the messages RemoveAlliance would send, so it also serves
// GuildCliContextDestroy. It works on the context passed in, not on the current one.
void ResetContext(GuildCliContext* c) {
    DeleteAllListEntries(c);
    delete c->ownAllianceEntry;
    c->ownAllianceEntry = nullptr;
    ResetOwnState(c);
    c->ownCharName[0] = 0;
    c->firstLoadDone = 0;
    c->maxValue306 = 0;
    GuildCliEmptyHolders(c);
    GuildCliEmptyEvents(c);
    EmptyGuildTable(c);
    GuildCliEmptyInvitations(c);
    GuildCliEmptyMembers(c);
}

} // namespace

// ---- context -----------------------------------------------------------------------------------------
GuildCliContext* GuildCliGetContext() {
    return (GuildCliContext*)PropContextGetSlot(PROP_SLOT_GUILD);
}

void* GuildCliContextCreate() {
    GuildCliContext* c = new GuildCliContext();
    // The pool has to be ready before the first guild information, because GuildCliOnInfo
    // allocates its records from it.
    PoolInit(&c->guildTable.pool);
    return c;
}

void GuildCliContextDestroy(void* context) {
    GuildCliContext* c = (GuildCliContext*)context;
    if (!c)
        return;
    // The order matters: emptying the context still unlinks records from the hashes and returns
    // them to the pool, so both are destroyed only afterwards, and the context that holds them
    // last.
    ResetContext(c);
    HashDestroy(&c->guildTable.byGuid);
    HashDestroy(&c->allianceByGuid);
    HashDestroy(&c->memberTable.byName);
    PoolDestroy(&c->guildTable.pool);
    delete c;
}

void GuildCliRegister() {
    PropSetCreateProc(PROP_SLOT_GUILD, GuildCliContextCreate);
    PropSetDestroyProc(PROP_SLOT_GUILD, GuildCliContextDestroy);
}

void GuildCliStartup() {
    GuildCliRegister();
    GcGameModuleAdd(GuildCliGetRows());
}

// The GUIDs, ranks and order of the alliance entries stay, as does ownGuildGuid, so GuildCliOnInfo
// can match guilds by GUID on the next map. That restores only the entries' indices; ownGuildIndex
// and playerRank stay 0 until GuildCliOnOwnGuild or, for the rank, GuildCliOnRank sets them.
void GuildCliClearIndices() {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    c->ownGuildIndex = 0;
    c->playerRank = 0;
    for (AllianceEntry* e = c->allianceList.Head(); e; e = c->allianceList.Next(e))
        e->view.guildIndex = 0;
    if (c->ownAllianceEntry)
        c->ownAllianceEntry->view.guildIndex = 0;
    EmptyGuildTable(c);
}

// Narrower than GuildCliClearIndices: the guild table and the indices in the alliance entries are
// left alone.
void GuildCliClearOwnIndex() {
    if (GuildCliContext* c = Ctx()) {
        c->ownGuildIndex = 0;
        c->playerRank = 0;
    }
}

void GuildCliReset() {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    ResetContext(c);
    // Sent after the reset, so a window that calls the getters in response reads the emptied
    // state.
    Broadcast(UI_MSG_GUILD_OWN_RESET, nullptr);
}

// ---- records -------------------------------------------------------------------------------------------
Guild* GuildCliRecordAt(GuildCliContext* c, uint32_t index) {
    // Null means either an index past the table's end or a gap in it; both count as "no record".
    // The context must not be null.
    return index < c->guildTable.byIndex.size() ? c->guildTable.byIndex[index] : nullptr;
}

Guild* GuildCliRecordByGuid(GuildCliContext* c, const uint8_t guid[16]) {
    return c->guildTable.byGuid.Find<const uint8_t*>(
        {guid, GuidHash(guid)}, [](const Guild* g, const uint8_t* const& key) { return SameGuid(g->guid, key); });
}

// ---- receive operations ------------------------------------------------------------------------------------
void GuildCliOnInfo(const GuildCliInfo& m, bool full) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    GuildCliGuildTable& t = c->guildTable;
    // Indices may arrive in any order, so the table grows with null gaps. Index 7 on a table of
    // size 3 resizes it to 8 and leaves slots 3 to 7 null until they are filled. The addition is
    // done in size_t so that a large 32-bit index does not wrap.
    if (m.index >= t.byIndex.size())
        t.byIndex.resize((size_t)m.index + 1, nullptr);
    Guild* g = t.byIndex[m.index];
    const bool fresh = !g;
    if (fresh) {
        g = new (PoolAlloc(&t.pool, sizeof(Guild), "GuildClient::Guild")) Guild();
        HashLinkInit(&g->hashLink);
        t.byIndex[m.index] = g;
    } else {
        // The record has to leave the hash before its GUID is overwritten, because it is filed
        // under the old GUID's hash. A fresh record was never linked and skips this.
        t.byGuid.Remove(g); // relinked below under the GUID it holds now
    }
    // Short information does not carry these fields. They are cleared when the record is new or
    // its index now belongs to another guild, so nothing of the former guild shows through; for
    // the same GUID, values from earlier full information are kept.
    if (!full && (fresh || !SameGuid(g->guid, m.guid))) {
        g->flags = 0;
        g->number1 = 0;
        g->number2 = 0;
        g->territory = GUILD_TERRITORY_UNKNOWN;
    }
    MemCopy(g->guid, m.guid, 16);
    g->index = m.index;
    g->status = m.status;
    g->faction = m.faction;
    g->factionPoints = m.factionPoints;
    MemCopy(g->cape, m.cape, sizeof(g->cape));
    StrCopy(g->name, m.name, 32);
    StrCopy(g->tag, m.tag, 5);
    if (full) {
        g->territory = m.territory;
        g->number1 = m.number1;
        g->number2 = m.number2;
        g->number3 = m.number3;
        // A plain assignment: it also drops the alliance bit, which the GUID match further down
        // sets again.
        g->flags = GUILD_FLAG_FULL;
    } else {
        g->number3 = 0;
    }
    // Moves the two low bits of the field onto GUILD_FLAG_2 and GUILD_FLAG_3. A field of 2 gives
    // 0x8; a field of 3 gives 0xC, or 0xE together with GUILD_FLAG_FULL.
    g->flags |= (m.flagField & 3) << 2;
    t.byGuid.Add(g, GuidHash(g->guid));
    if (g->flags & GUILD_FLAG_3)
        t.flaggedGuildIndex = m.index;
    // This is where alliance entries get their index back after a map change. The own entry needs
    // its own comparison because the hash does not contain it.
    bool matched = false;
    if (AllianceEntry* e = EntryByGuid(c, g->guid)) {
        e->view.guildIndex = m.index;
        matched = true;
    }
    if (c->ownAllianceEntry && SameGuid(c->ownAllianceEntry->view.guid, g->guid)) {
        c->ownAllianceEntry->view.guildIndex = m.index;
        matched = true;
    }
    if (matched)
        g->flags |= GUILD_FLAG_ALLIANCE;
    // Comes last, so receivers that read the record through the getters find it complete and
    // linked.
    BroadcastWord(full ? UI_MSG_GUILD_INFO_FULL : UI_MSG_GUILD_INFO, m.index);
}

void GuildCliOnAllianceAdd(uint32_t index, const uint8_t guid[16], uint32_t rank, uint32_t value) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    // The record is needed for its alliance flag. The check precedes every change, so a refused
    // message leaves the invitations and the alliance as they were.
    Guild* g = GuildCliRecordAt(c, index);
    if (!g) {
        LogMsgAnsi(LOG_ERROR, "Guild: %d Rank: %d", (int)index, (int)rank);
        return;
    }
    if (rank == 2)
        GuildCliRemoveInvitationsOfKind(c, 0);
    // Keeps one list entry per GUID: a repeated add replaces the old entry, and its removal is
    // broadcast with the old index, which may be 0 after a map change.
    if (AllianceEntry* old = EntryByGuid(c, guid))
        RemoveOtherEntry(c, old);
    AllianceEntry* e = NewEntry(index, value, rank, guid);
    if (rank == GUILD_ALLIANCE_LEADER) {
        // The own entry is only announced as removed; it stays allocated and returns as the
        // leading entry when this leader goes.
        if (c->ownAllianceEntry)
            BroadcastWord(UI_MSG_GUILD_ALLIANCE_REMOVED, c->ownAllianceEntry->view.guildIndex);
        c->allianceList.LinkAfter(e); // first
    } else {
        c->allianceList.LinkBefore(e); // last
    }
    c->allianceByGuid.Add(e, GuidHash(e->view.guid));
    BroadcastEntry(e);
    g->flags |= GUILD_FLAG_ALLIANCE;
}

void GuildCliOnAllianceRemove(const uint8_t guid[16]) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    // The flag is cleared even when no entry exists for the GUID.
    if (Guild* g = GuildCliRecordByGuid(c, guid))
        g->flags &= ~GUILD_FLAG_ALLIANCE;
    AllianceEntry* e = EntryByGuid(c, guid);
    if (!e && c->ownAllianceEntry && SameGuid(c->ownAllianceEntry->view.guid, guid))
        e = c->ownAllianceEntry;
    if (!e)
        return;
    // Removing the own guild ends the alliance for this client: all list entries go, but the own
    // entry stays and is announced again, leaving the guild on its own.
    if (IsOwn(c, e)) {
        DeleteAllListEntries(c);
        Broadcast(UI_MSG_GUILD_ALLIANCE_CLEARED, nullptr);
        if (c->ownAllianceEntry)
            BroadcastEntry(c->ownAllianceEntry);
        return;
    }
    RemoveOtherEntry(c, e);
}

void GuildCliOnOwnGuild(uint32_t index, const uint8_t guid[16], uint32_t rank) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    // A missing record is logged but does not stop the update; the GUID and rank from the message
    // are enough, and the record may follow later through GuildCliOnInfo.
    const Guild* g = GuildCliRecordAt(c, index);
    if (!g)
        LogMsgAnsi(LOG_ERROR, "GuildCli OwnGuild (%u): guild", index);
    c->ownGuildIndex = index;
    MemCopy(c->ownGuildGuid, guid, 16);
    c->playerRank = rank;
    GuildCliRemoveInvitationsOfKind(c, 2);
    CopyOwnCharName(c);
    delete c->ownAllianceEntry;
    c->ownAllianceEntry = nullptr;
    // With index 0 there is no own entry. Otherwise it carries leader rank, so a guild without
    // list entries counts as leading its own alliance.
    if (index)
        c->ownAllianceEntry = NewEntry(index, 0, GUILD_ALLIANCE_LEADER, g ? g->guid : guid);
    // Name and tag start as empty texts, so receivers never get null pointers when the record is
    // missing.
    GuildUiOwnGuild payload = {u"", u"", {}};
    if (g) {
        payload.name = g->name;
        payload.tag = g->tag;
        MemCopy(payload.cape, g->cape, sizeof(payload.cape));
    }
    Broadcast(UI_MSG_GUILD_OWN_SET, &payload);
}

void GuildCliOnOwnGuildLeft(bool full) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    // The own state is cleared before RemoveAlliance broadcasts, so receivers already read index 0
    // and no GUID.
    ResetOwnState(c);
    RemoveAlliance(c);
    GuildCliEmptyEvents(c);
    GuildCliEmptyMembers(c);
    // A full leave also forgets the invitations and maxValue306; otherwise both stay and the
    // character name is read afresh. The guild table is kept either way.
    if (full) {
        c->maxValue306 = 0;
        GuildCliEmptyInvitations(c);
    } else {
        CopyOwnCharName(c);
    }
    Broadcast(UI_MSG_GUILD_OWN_RESET, nullptr);
}

void GuildCliOnFirstLoad() {
    if (GuildCliContext* c = Ctx()) {
        c->firstLoadDone = 1;
        Broadcast(UI_MSG_GUILD_LOADED, nullptr);
    }
}

void GuildCliOnRank(uint32_t rank) {
    if (GuildCliContext* c = Ctx()) {
        c->playerRank = rank;
        BroadcastWord(UI_MSG_GUILD_RANK, rank);
    }
}

void GuildCliOnNumber(uint32_t messageId, uint32_t index, uint32_t value) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    Guild* g = GuildCliRecordAt(c, index);
    if (!g) {
        LogMsgAnsi(LOG_ERROR, "GuildCli %u (%u): guild", messageId, index);
        return;
    }
    uint32_t ui = 0;
    // Three messages share this path and differ only in the field written and the UI message sent.
    // Any id other than 285 and 292 ends up in number2.
    switch (messageId) {
        case 285:
            g->number3 = value;
            ui = UI_MSG_GUILD_NUMBER3;
            break;
        case 292:
            g->number1 = value;
            ui = UI_MSG_GUILD_NUMBER1;
            break;
        default: // 303
            g->number2 = value;
            ui = UI_MSG_GUILD_NUMBER2;
            break;
    }
    // The value is stored for every guild but broadcast only for the own one, because the payload
    // has no index to tell guilds apart.
    if (index == c->ownGuildIndex)
        BroadcastWord(ui, value);
}

void GuildCliOnFaction(uint32_t index, uint32_t faction, uint32_t points) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    Guild* g = GuildCliRecordAt(c, index);
    if (!g) {
        LogMsgAnsi(LOG_ERROR, "GuildCli 289 (%u): guild", index);
        return;
    }
    g->faction = faction;
    g->factionPoints = points;
    // As in GuildCliOnNumber, the payload names no guild, so only changes of the own guild are
    // announced.
    if (index == c->ownGuildIndex) {
        const uint32_t payload[2] = {faction, points};
        Broadcast(UI_MSG_GUILD_FACTION, payload);
    }
}

void GuildCliOnStatus(uint32_t index, uint32_t status) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    Guild* g = GuildCliRecordAt(c, index);
    if (!g) {
        LogMsgAnsi(LOG_ERROR, "GuildCli 293 (%u): guild", index);
        return;
    }
    g->status = status;
    // This payload carries the index, so it is sent for any guild with a record.
    const uint32_t payload[2] = {index, status};
    Broadcast(UI_MSG_GUILD_STATUS, payload);
}

void GuildCliOnHomeMap(uint32_t mapId) {
    if (GuildCliContext* c = Ctx()) {
        // Stored whatever the guild's status; GuildCliGetHomeMapId applies the status limit when
        // the value is read.
        c->homeMapId = mapId;
        BroadcastWord(UI_MSG_GUILD_HOME_MAP, mapId);
    }
}

void GuildCliOnAnnouncement(const char16_t* text, const char16_t* author) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    StrCopy(c->announcement, text, 256);
    StrCopy(c->announcementAuthor, author, 20);
    // An empty text clears the announcement: no chat line is posted, but the windows are still
    // told below.
    if (c->announcement[0])
        CommCliPostChat(GUILD_CHAT_CHANNEL,
                        TextMakeCodedParams(GUILD_ANNOUNCEMENT_STRING, {TextParamText(7, c->announcementAuthor),
                                                                        TextParamText(8, c->announcement)}));
    const GuildUiAnnouncement payload = {c->announcement, GuildCliGetAnnouncementAuthor()};
    Broadcast(UI_MSG_GUILD_ANNOUNCEMENT, &payload);
}

void GuildCliOnResult(uint32_t cookie, uint32_t result) {
    if (!Ctx())
        return;
    const uint32_t payload[2] = {cookie, result};
    Broadcast(UI_MSG_GUILD_RESULT, payload);
}

void GuildCliOnValue306(uint32_t value) {
    // Keeps the highest value since the last 0, which restarts it. The values 5, 3, 9, 0, 4 leave
    // 5, 5, 9, 0, 4.
    if (GuildCliContext* c = Ctx())
        c->maxValue306 = !value ? 0 : (value > c->maxValue306 ? value : c->maxValue306);
}

// ---- getters -----------------------------------------------------------------------------------------------
uint32_t GuildCliGetPlayerGuildId() {
    GuildCliContext* c = Ctx();
    return c ? c->ownGuildIndex : 0;
}

const uint8_t* GuildCliGetPlayerGuildInfo() {
    GuildCliContext* c = Ctx();
    return c ? c->ownGuildGuid : kNoGuid;
}

uint32_t GuildCliGetPlayerRank() {
    GuildCliContext* c = Ctx();
    return c ? c->playerRank : 0;
}

const char16_t* GuildCliGetOwnCharName() {
    GuildCliContext* c = Ctx();
    return c && c->ownCharName[0] ? c->ownCharName : nullptr;
}

const char16_t* GuildCliGetName(uint32_t index) {
    const Guild* g = Lookup(index);
    return g ? g->name : nullptr;
}

const char16_t* GuildCliGetTag(uint32_t index) {
    const Guild* g = Lookup(index);
    return g ? g->tag : nullptr;
}

uint32_t GuildCliGetStatus(uint32_t index) {
    const Guild* g = Lookup(index);
    return g ? g->status : 0;
}

const uint32_t* GuildCliGetCape(uint32_t index) {
    const Guild* g = Lookup(index);
    // Null covers both a missing record and a status too low; at status 19 the cape is withheld,
    // at 20 it is returned.
    return g && g->status >= GUILD_STATUS_CAPE ? g->cape : nullptr;
}

uint32_t GuildCliGetNumber1(uint32_t index) {
    const Guild* g = Lookup(index);
    return g ? g->number1 : 0;
}

uint32_t GuildCliGetNumber2(uint32_t index) {
    const Guild* g = Lookup(index);
    return g ? g->number2 : 0;
}

uint32_t GuildCliGetNumber3(uint32_t index) {
    const Guild* g = Lookup(index);
    return g ? g->number3 : 0;
}

void GuildCliGetFaction(uint32_t index, uint32_t* faction, uint32_t* points) {
    // Either output may be null when the caller wants only the other one.
    const Guild* g = Lookup(index);
    if (faction)
        *faction = g ? g->faction : GUILD_FACTION_NONE;
    if (points)
        *points = g ? g->factionPoints : 0;
}

uint32_t GuildCliGetTerritory(uint32_t index) {
    const Guild* g = Lookup(index);
    return g ? g->territory : GUILD_TERRITORY_UNKNOWN;
}

uint32_t GuildCliIsInAlliance(uint32_t index) {
    const Guild* g = Lookup(index);
    return g ? g->flags & GUILD_FLAG_ALLIANCE : 0;
}

uint32_t GuildCliGetFlag2(uint32_t index) {
    const Guild* g = Lookup(index);
    // Shifts 0x4 down so that callers get 0 or 1.
    return g ? (g->flags & GUILD_FLAG_2) >> 2 : 0;
}

uint32_t GuildCliGetFlaggedIndex() {
    GuildCliContext* c = Ctx();
    return c ? c->guildTable.flaggedGuildIndex : 0;
}

uint32_t GuildCliGetHomeMapId() {
    GuildCliContext* c = Ctx();
    // Between a map change and the next own guild message the own index is 0, so this reports no
    // map although homeMapId still holds its value.
    const Guild* own = c && c->ownGuildIndex ? GuildCliRecordAt(c, c->ownGuildIndex) : nullptr;
    return own && own->status >= GUILD_STATUS_HOME ? c->homeMapId : GUILD_NO_MAP;
}

const char16_t* GuildCliGetAnnouncement() {
    GuildCliContext* c = Ctx();
    return c ? c->announcement : u"";
}

const char16_t* GuildCliGetAnnouncementAuthor() {
    GuildCliContext* c = Ctx();
    if (!c)
        return u"";
    // With an empty announcement the buffer itself serves as the empty text, so a stored author is
    // not shown for it.
    return c->announcement[0] ? c->announcementAuthor : c->announcement;
}

uint32_t GuildCliIsFirstLoadDone() {
    GuildCliContext* c = Ctx();
    return c ? c->firstLoadDone : 0;
}

uint32_t GuildCliGetMaxValue306() {
    GuildCliContext* c = Ctx();
    return c ? c->maxValue306 : 0;
}

uint32_t GuildCliGetAllianceLeader() {
    GuildCliContext* c = Ctx();
    const AllianceEntry* e = c ? LeadingEntry(c) : nullptr;
    // A result of 0 can mean no alliance or a leading entry whose index has not come back after a
    // map change.
    return e ? e->view.guildIndex : 0;
}

bool GuildCliIsAllianceLeaderPlayer() {
    GuildCliContext* c = Ctx();
    // Only a player of rank 5 can pass, and only once the own index is known, so the answer is
    // false right after a map change.
    if (!c || !c->ownGuildIndex || c->playerRank != 5)
        return false;
    return GuildCliOwnLeadsAlliance(c);
}

bool GuildCliOwnLeadsAlliance(const GuildCliContext* c) {
    const AllianceEntry* e = LeadingEntry(c);
    return e && IsOwn(c, e);
}

namespace {
const AllianceEntry* EntryByIndex(uint32_t index) {
    GuildCliContext* c = Ctx();
    if (!c)
        return nullptr;
    // Unlike in Lookup, index 0 does not mean the own guild here: it matches the first entry
    // without an index, which after a map change can be any guild.
    for (const AllianceEntry* e = c->allianceList.Head(); e; e = c->allianceList.Next(e))
        if (e->view.guildIndex == index)
            return e;
    const AllianceEntry* own = c->ownAllianceEntry;
    return own && own->view.guildIndex == index ? own : nullptr;
}
} // namespace

const uint8_t* GuildCliGetAllianceGuid(uint32_t index) {
    const AllianceEntry* e = EntryByIndex(index);
    return e ? e->view.guid : nullptr;
}

uint32_t GuildCliGetAllianceRank(uint32_t index) {
    const AllianceEntry* e = EntryByIndex(index);
    return e ? e->view.allianceRank : 0;
}

uint32_t GuildCliGuildEnum(uint32_t* iterator) {
    GuildCliContext* c = Ctx();
    if (!c || !iterator)
        return GUILD_INDEX_NONE;
    const std::vector<Guild*>& byIndex = c->guildTable.byIndex;
    while (*iterator < byIndex.size()) {
        // The iterator moves on before the slot is tested, so the next call resumes behind the
        // result. With records at 1 and 3 in a table of 4, calls starting from 0 return 1, then 3,
        // then GUILD_INDEX_NONE.
        const uint32_t index = (*iterator)++;
        if (byIndex[index])
            return index;
    }
    return GUILD_INDEX_NONE;
}

const GuildAllianceEntry* GuildCliAllianceNext(const GuildAllianceEntry* entry) {
    GuildCliContext* c = Ctx();
    if (!c)
        return nullptr;
    const AllianceEntry* next = nullptr;
    if (!entry) {
        next = c->allianceList.Head();
        // The own entry is visited only when the list is empty; a walk over a filled list leaves
        // it out.
        if (!next)
            next = c->ownAllianceEntry;
    } else {
        // Steps back from the view to the entry around it, so the pointer must come from this
        // module and still be alive; a copy of the view does not work.
        const AllianceEntry* e = (const AllianceEntry*)((const char*)entry - offsetof(AllianceEntry, view));
        // The own entry is not linked in the list, so the walk ends there instead of asking the
        // list for its successor.
        if (e != c->ownAllianceEntry)
            next = c->allianceList.Next(e);
    }
    return next ? &next->view : nullptr;
}

void GuildCliGetAllianceFaction(uint32_t* faction, uint32_t* points) {
    uint32_t f = GUILD_FACTION_NONE, p = 0;
    if (GuildCliContext* c = Ctx()) {
        const AllianceEntry* head = c->allianceList.Head();
        if (!head) {
            // Without list entries the own guild's faction and points stand for the alliance.
            const Guild* g = c->ownAllianceEntry ? GuildCliRecordAt(c, c->ownAllianceEntry->view.guildIndex) : nullptr;
            if (g) {
                f = g->faction;
                p = g->factionPoints;
            }
        } else if (const Guild* first = GuildCliRecordAt(c, head->view.guildIndex)) {
            f = first->faction;
            for (const AllianceEntry* e = head; e; e = c->allianceList.Next(e)) {
                // The first entry's guild sets the faction; points count only for guilds of that
                // faction with alliance rank above 1. With ranks 3, 2 and 1 holding 100, 50 and 30
                // points in one faction, the sum is 150. Entries without a record add nothing.
                const Guild* g = e->view.allianceRank > 1 ? GuildCliRecordAt(c, e->view.guildIndex) : nullptr;
                if (g && g->faction == f)
                    p += g->factionPoints;
            }
        }
    }
    if (faction)
        *faction = f;
    if (points)
        *points = p;
}
