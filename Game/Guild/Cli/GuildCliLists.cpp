// GuildCliLists: the guild context's four lists: the map locations held by guilds, the
// own guild's event log, the invitations addressed to the player and the own guild's
// member roster with its pending update.
//
// What it guarantees: every counter (members, members per rank, invitations per kind,
// holders per side) equals a recount of the records after every message, because a
// side, kind or rank outside its counters is logged and stored nowhere; the member
// hash holds exactly the live members; ids of removed invitations and members are
// reused last in, first out; the pending update is read only when it exists.
#include "Game/Guild/Cli/GuildCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"

#include <algorithm>

using GuildClient::EventRecord;
using GuildClient::Member;
using GuildClient::MemberUpdate;

namespace {

// The handlers and getters below ask for the context on each call and do nothing, or return null
// or zero, when there is none. The functions that take the context as an argument do not check it,
// so their caller must have one.
GuildCliContext* Ctx() {
    return GuildCliGetContext();
}

void Broadcast(uint32_t id, const void* payload) {
    FrameBroadcastMessage(id, payload, nullptr);
}

// The value goes out as a one-element array on the stack, so a listener receives a pointer to the
// word, not the word itself.
void BroadcastWord(uint32_t id, uint32_t value) {
    const uint32_t payload[1] = {value};
    Broadcast(id, payload);
}

// The payload is an array holding one pointer, so a listener has to go through two levels:
// payload[0] is the record's address. The record itself stays owned by its list.
void BroadcastPointer(uint32_t id, const void* record) {
    const void* const payload[1] = {record};
    Broadcast(id, payload);
}

// A new id: the last one freed, else the next slot of the array.
template <class T>
uint32_t TakeId(std::vector<T*>& byId, std::vector<uint32_t>& freeIds) {
    // Example: with slots 1 and 2 filled, freeing 1 and then 2 leaves freeIds as {1, 2}. The next
    // calls return 2, then 1, and then 3 by growing the array. The returned slot is still null,
    // and the caller must store its record there.
    if (!freeIds.empty()) {
        const uint32_t id = freeIds.back();
        freeIds.pop_back();
        return id;
    }
    // Both id arrays start with a null slot 0, so the first id handed out is 1 and 0 can never
    // name a record.
    byId.push_back(nullptr);
    return (uint32_t)byId.size() - 1;
}

// ---- members ---------------------------------------------------------------------------------------
Member* MemberByName(GuildCliContext* c, const char16_t* name) {
    // The lookup key pairs the text with its hash. The lambda then compares the full name, so two
    // names that share a hash are still told apart.
    return c->memberTable.byName.Find<const char16_t*>(
        {name, StrHash(name)}, [](const Member* m, const char16_t* const& key) { return StrCmp(m->view.name, key) == 0; });
}

// Expects a member that is live in the roster. It undoes each step of GuildCliOnMember: the slot,
// the two counters and the hash entry.
void RemoveMember(GuildCliContext* c, Member* m) {
    GuildCliMemberTable& t = c->memberTable;
    // The id is kept in a local because the broadcast at the end needs it after the record is
    // deleted.
    const uint32_t id = m->view.id;
    t.freeIds.push_back(id);
    t.byId[id] = nullptr;
    --t.memberCount;
    // The rank is read from the record itself, so v.rank and rankCount must change together, as
    // GuildCliOnUpdateApply does.
    --t.rankCount[m->view.rank];
    // The hash link lies inside the record, so it has to leave the hash before the delete;
    // otherwise the hash would keep a link into freed memory.
    t.byName.Remove(m);
    delete m;
    // Sent last, when the slot is already null and the counters are lowered: a listener that calls
    // GuildCliGetMember with this id gets null.
    BroadcastWord(UI_MSG_GUILD_MEMBER_REMOVED, id);
}

// Creates the update on first use, so the messages that fill it may come in any order. The
// parentheses in the new expression zero the record, and the callers rely on that when they OR
// their bit into flags.
MemberUpdate* PendingUpdate(GuildCliContext* c) {
    if (!c->memberUpdate)
        c->memberUpdate = new MemberUpdate();
    return c->memberUpdate;
}

// ---- invitations -------------------------------------------------------------------------------------
void FreeInvitation(GuildCliContext* c, GuildInvitation* inv) {
    // Frees the slot, the count and the id but announces nothing. The callers read inv->id before
    // the call if they want to broadcast it, because the record is gone afterwards.
    GuildCliInvitationTable& t = c->invitationTable;
    t.byId[inv->id] = nullptr;
    --t.kindCount[inv->kind];
    t.freeIds.push_back(inv->id);
    delete inv;
}

// ---- holders -------------------------------------------------------------------------------------------
const GuildHolder* FindHolder(const GuildCliHolderList& l, uint32_t locationId) {
    const GuildHolder* h = l.holders.data();
    // The binary search further down needs sorted records, and only GuildCliOnHoldersDone sorts
    // them. Until then the records stand in arrival order and the search has to walk them all.
    if (!l.listComplete) {
        // Not sorted yet: a series is still arriving.
        for (size_t i = 0; i < l.holders.size(); ++i)
            if (h[i].locationId == locationId)
                return &h[i];
        return nullptr;
    }
    const GuildHolder* end = h + l.holders.size();
    // lower_bound gives the first holder whose locationId is not below the wanted one. With
    // locations 3, 7 and 9, asking for 8 lands on 9, so the equality test after it is what turns a
    // near miss into null.
    const GuildHolder* found = std::lower_bound(
        h, end, locationId, [](const GuildHolder& x, uint32_t id) { return x.locationId < id; });
    return found != end && found->locationId == locationId ? found : nullptr;
}

} // namespace

// ---- location holders ---------------------------------------------------------------------------------
void GuildCliSortHolders(GuildHolder* h, uint32_t count) {
    // The sort is not stable: if two holders carry the same locationId, their order afterwards is
    // unspecified. A count of zero leaves nothing to do.
    std::sort(h, h + count, [](const GuildHolder& x, const GuildHolder& y) { return x.locationId < y.locationId; });
}

// Takes one record of a series that GuildCliOnHoldersDone closes. Listeners hear nothing until
// then, though GuildCliGetHolder already finds the records that have come in.
void GuildCliOnHolder(const GuildHolder& holder) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    // Tested before anything is touched, because side indexes sideCount. A refused record does not
    // clear the previous list either.
    if (holder.side >= GUILD_HOLDER_SIDES) {
        LogMsgAnsi(LOG_ERROR, "GuildCli 281 (location %u): side %u", holder.locationId, holder.side);
        return;
    }
    GuildCliHolderList& l = c->holderList;
    // A complete list means this record opens a new series, so the old holders go first. Example:
    // after 5 holders and a Done, the next holder leaves a list of 1, not 6.
    if (l.listComplete)
        GuildCliEmptyHolders(c);
    l.holders.push_back(holder);
    ++l.sideCount[holder.side];
}

void GuildCliOnHoldersDone(uint32_t key, uint32_t value) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    GuildCliHolderList& l = c->holderList;
    l.listKey = key;
    // From here on FindHolder uses the binary search, so the sort must follow before anyone can
    // look a holder up; the broadcast therefore comes after it. A Done with no holders before it
    // sorts and announces the current list again.
    l.listComplete = 1;
    l.listValue = value;
    GuildCliSortHolders(l.holders.data(), (uint32_t)l.holders.size());
    Broadcast(UI_MSG_GUILD_HOLDERS, nullptr);
}

// listKey and listValue are left alone, so GuildCliGetHolderListValue keeps answering with the
// last finished series while a new one arrives.
void GuildCliEmptyHolders(GuildCliContext* c) {
    GuildCliHolderList& l = c->holderList;
    l.holders.clear();
    l.sideCount[0] = l.sideCount[1] = 0;
    l.listComplete = 0;
}

// The pointer leads into the vector, so it holds only until the next holder arrives, the list is
// sorted again or it is emptied.
const GuildHolder* GuildCliGetHolder(uint32_t locationId) {
    GuildCliContext* c = Ctx();
    return c ? FindHolder(c->holderList, locationId) : nullptr;
}

uint32_t GuildCliGetHolderListValue() {
    GuildCliContext* c = Ctx();
    return c ? c->holderList.listValue : 0;
}

// ---- event log -----------------------------------------------------------------------------------------
void GuildCliOnEvent(uint32_t value, const char16_t* text) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    EventRecord* e = new EventRecord();
    e->view.value = value;
    StrCopy(e->view.text, text, 64);
    // Read before the push, so the index equals the record's position in events and
    // GuildCliGetEvent(index) returns this same event. Single events are never taken out, which
    // keeps the indices valid until the whole log is emptied.
    e->view.index = (uint32_t)c->eventLog.events.size();
    c->eventLog.events.push_back(e);
    c->eventLog.list.LinkBefore(e);
    BroadcastPointer(UI_MSG_GUILD_EVENT, &e->view);
}

void GuildCliEmptyEvents(GuildCliContext* c) {
    for (EventRecord* e : c->eventLog.events)
        delete e; // unlinks itself
    // The vector still holds the deleted addresses until this clear. The next event starts again
    // at index 0.
    c->eventLog.events.clear();
}

const GuildEvent* GuildCliGetEvent(uint32_t index) {
    GuildCliContext* c = Ctx();
    return c && index < c->eventLog.events.size() ? &c->eventLog.events[index]->view : nullptr;
}

// ---- invitations ------------------------------------------------------------------------------------------
void GuildCliOnInvitation(const uint8_t guid[16], const char16_t* guildName, const char16_t* tag,
                          const char16_t* inviterName, uint32_t value1, uint32_t value2, uint32_t kind) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    // The kind indexes kindCount, so it is tested before an id is taken or a record allocated; a
    // refused invitation leaves no trace but the log line.
    if (kind >= GUILD_INVITATION_KINDS) {
        LogMsgAnsi(LOG_ERROR, "GuildCli 290: kind %u", kind);
        return;
    }
    GuildCliInvitationTable& t = c->invitationTable;
    GuildInvitation* inv = new GuildInvitation();
    inv->id = TakeId(t.byId, t.freeIds);
    StrCopy(inv->guildName, guildName, 32);
    StrCopy(inv->tag, tag, 5);
    StrCopy(inv->inviterName, inviterName, 32);
    inv->value2 = value2;
    inv->receivedAt = TimeGetMs();
    inv->value1 = value1;
    inv->kind = kind;
    MemCopy(inv->guid, guid, 16);
    // TakeId left this slot null. It is filled and counted before the broadcast, so listeners can
    // already find the invitation by its id.
    t.byId[inv->id] = inv;
    ++t.kindCount[kind];
    BroadcastPointer(UI_MSG_GUILD_INVITATION_ADDED, inv);
}

void GuildCliOnInvitationRemove(const uint8_t guid[16], uint32_t kind) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    // Removes at most one invitation, the lowest id whose guid and kind both match. The same guid
    // under another kind stays, and no match means no broadcast.
    for (GuildInvitation* inv : c->invitationTable.byId)
        if (inv && inv->kind == kind && MemCmp(inv->guid, guid, 16) == 0) {
            const uint32_t id = inv->id;
            FreeInvitation(c, inv);
            BroadcastWord(UI_MSG_GUILD_INVITATION_REMOVED, id);
            // The walk ends right after the broadcast, so a listener that changes the array cannot
            // upset the loop.
            return;
        }
}

// The kind must be below GUILD_INVITATION_KINDS, because it indexes kindCount without a test here.
void GuildCliRemoveInvitationsOfKind(GuildCliContext* c, uint32_t kind) {
    std::vector<GuildInvitation*>& byId = c->invitationTable.byId;
    // Walks by index and reads the size again on each pass, so the loop still holds if a listener
    // to the broadcast makes the array grow and move.
    for (size_t i = 0; i < byId.size(); ++i) {
        GuildInvitation* inv = byId[i];
        if (!inv || inv->kind != kind)
            continue;
        const uint32_t id = inv->id;
        FreeInvitation(c, inv);
        if (kind == 0)
            BroadcastWord(UI_MSG_GUILD_INVITATION_REMOVED, id);
    }
    c->invitationTable.kindCount[kind] = 0;
}

// Drops the invitations of all kinds without any broadcast. Forgetting the free ids along with the
// slots makes numbering start at 1 again.
void GuildCliEmptyInvitations(GuildCliContext* c) {
    GuildCliInvitationTable& t = c->invitationTable;
    for (GuildInvitation* inv : t.byId)
        delete inv;
    t.byId.assign(1, nullptr);
    t.freeIds.clear();
    for (uint32_t& n : t.kindCount)
        n = 0;
}

// Returns null for id 0, for ids past the end and for slots whose invitation was removed. An id
// kept after a removal may later name a different invitation, since ids are reused.
const GuildInvitation* GuildCliGetInvitation(uint32_t id) {
    GuildCliContext* c = Ctx();
    return c && id < c->invitationTable.byId.size() ? c->invitationTable.byId[id] : nullptr;
}

const uint8_t* GuildCliGetInvitationGuid(uint32_t id) {
    const GuildInvitation* inv = GuildCliGetInvitation(id);
    return inv ? inv->guid : nullptr;
}

uint32_t GuildCliGetInvitationCount(uint32_t kind) {
    GuildCliContext* c = Ctx();
    return c && kind < GUILD_INVITATION_KINDS ? c->invitationTable.kindCount[kind] : 0;
}

// The caller starts with a cursor of 0 and passes it back unchanged. With slots {null, A, null, B}
// the calls give A with cursor 2, B with cursor 4, then null with cursor 4.
const GuildInvitation* GuildCliNextInvitation(uint32_t* cursor) {
    GuildCliContext* c = Ctx();
    if (!c || !cursor)
        return nullptr;
    const std::vector<GuildInvitation*>& byId = c->invitationTable.byId;
    for (uint32_t id = *cursor; id < byId.size(); ++id)
        if (byId[id]) {
            *cursor = id + 1;
            return byId[id];
        }
    *cursor = (uint32_t)byId.size();
    return nullptr;
}

// ---- members ------------------------------------------------------------------------------------------------
void GuildCliOnMember(const char16_t* name, const char16_t* charName, const char16_t* name3, const char16_t* note,
                      uint32_t offlineMinutes, uint32_t value, uint32_t status, uint32_t rank) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    // Comes before the lookup of the old record, so a message with a bad rank does not cost the
    // roster a member it already holds.
    if (rank >= GUILD_RANKS) {
        LogMsgAnsi(LOG_ERROR, "GuildCli 294: rank %u", rank);
        return;
    }
    // A name appears once in the roster: a repeated one replaces the old record. Listeners see a
    // removal and then an addition, and the new record gets the same id back unless a listener to
    // the removal takes it first. The name must not point into the old record, because it is read
    // again after that is deleted.
    if (Member* old = MemberByName(c, name))
        RemoveMember(c, old);
    GuildCliMemberTable& t = c->memberTable;
    Member* m = new Member();
    HashLinkInit(&m->hashLink);
    GuildMember& v = m->view;
    v.id = TakeId(t.byId, t.freeIds);
    StrCopy(v.name, name, 20);
    // An empty charName falls back to the name, so a member added here shows the same text in both
    // fields rather than a blank.
    StrCopy(v.charName, charName[0] ? charName : name, 20);
    StrCopy(v.name3, name3, 20);
    StrCopy(v.note, note, 64);
    v.offlineMinutes = offlineMinutes;
    v.value = value;
    v.status = status;
    v.rank = rank;
    // Stamps the time at which offlineMinutes was valid; GuildCliOnUpdateApply renews the two
    // together.
    v.receivedAt = TimeGetMs();
    t.byId[v.id] = m;
    // Hashes the stored copy, which is also the text MemberByName compares. The name must not
    // change while the member is in the hash, and no update touches it.
    t.byName.Add(m, StrHash(v.name));
    ++t.memberCount;
    ++t.rankCount[rank];
    BroadcastPointer(UI_MSG_GUILD_MEMBER_ADDED, &m->view);
}

// An unknown name is ignored without a log line or a broadcast.
void GuildCliOnMemberRemove(const char16_t* name) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    if (Member* m = MemberByName(c, name))
        RemoveMember(c, m);
}

// The update messages name no member. They gather fields in one shared record, and
// GuildCliOnUpdateApply later says whose they are. A second value for the same field overwrites
// the first.
void GuildCliOnUpdateCharName(const char16_t* charName) {
    if (GuildCliContext* c = Ctx()) {
        MemberUpdate* u = PendingUpdate(c);
        StrCopy(u->charName, charName, 20);
        u->flags |= GUILD_UPDATE_CHAR_NAME;
    }
}

void GuildCliOnUpdateNote(const char16_t* note) {
    if (GuildCliContext* c = Ctx()) {
        MemberUpdate* u = PendingUpdate(c);
        StrCopy(u->note, note, 64);
        u->flags |= GUILD_UPDATE_NOTE;
    }
}

// Both values travel under one flag, so they are applied together or not at all.
void GuildCliOnUpdateStatus(uint32_t offlineMinutes, uint32_t status) {
    if (GuildCliContext* c = Ctx()) {
        MemberUpdate* u = PendingUpdate(c);
        u->offlineMinutes = offlineMinutes;
        u->status = status;
        u->flags |= GUILD_UPDATE_STATUS;
    }
}

void GuildCliOnUpdateRank(uint32_t rank) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    // Checked when it is stored, since GuildCliOnUpdateApply uses the rank as an index without
    // testing it again.
    if (rank >= GUILD_RANKS) {
        LogMsgAnsi(LOG_ERROR, "GuildCli 300: rank %u", rank);
        return;
    }
    MemberUpdate* u = PendingUpdate(c);
    u->rank = rank;
    u->flags |= GUILD_UPDATE_RANK;
}

// Merges the gathered fields into the named member, announces the change and drops the update, so
// the next update message starts a fresh one.
void GuildCliOnUpdateApply(const char16_t* name) {
    GuildCliContext* c = Ctx();
    if (!c)
        return;
    Member* m = MemberByName(c, name);
    if (!m)
        return; // the update waits for a member the roster holds
    MemberUpdate* u = c->memberUpdate;
    if (!u) {
        LogMsgAnsi(LOG_ERROR, "GuildCli 297: context->memberUpdate");
        return;
    }
    GuildMember& v = m->view;
    // Built before the changes: it holds the old receivedAt and status, while its pointer leads to
    // the live record with the new values. Listeners can thus compare the two.
    const GuildUiMemberUpdate payload = {&v, v.receivedAt, v.status};
    if (u->flags & GUILD_UPDATE_CHAR_NAME)
        StrCopy(v.charName, u->charName, 20);
    if (u->flags & GUILD_UPDATE_NOTE)
        StrCopy(v.note, u->note, 64);
    if (u->flags & GUILD_UPDATE_STATUS) {
        v.offlineMinutes = u->offlineMinutes;
        v.status = u->status;
        v.receivedAt = TimeGetMs();
    }
    if (u->flags & GUILD_UPDATE_RANK) {
        // Moves the member between two counters while memberCount stays. Going from rank 2 to 4
        // lowers rankCount[2] and raises rankCount[4]; the order matters because v.rank is
        // overwritten in between.
        --c->memberTable.rankCount[v.rank];
        v.rank = u->rank;
        ++c->memberTable.rankCount[v.rank];
    }
    Broadcast(UI_MSG_GUILD_MEMBER_UPDATED, &payload);
    delete u;
    c->memberUpdate = nullptr;
}

// Clears the roster without a broadcast per member. Each record leaves the hash before its delete,
// as in RemoveMember, and a half-gathered update is dropped so that it cannot reach a member of
// the next roster.
void GuildCliEmptyMembers(GuildCliContext* c) {
    GuildCliMemberTable& t = c->memberTable;
    for (Member* m : t.byId)
        if (m) {
            t.byName.Remove(m);
            delete m;
        }
    t.byId.assign(1, nullptr);
    t.freeIds.clear();
    t.memberCount = 0;
    for (uint32_t& n : t.rankCount)
        n = 0;
    delete c->memberUpdate;
    c->memberUpdate = nullptr;
}

// The pointer holds until the member is removed or replaced; an applied update changes the record
// in place.
const GuildMember* GuildCliGetMember(uint32_t id) {
    GuildCliContext* c = Ctx();
    const Member* m = c && id < c->memberTable.byId.size() ? c->memberTable.byId[id] : nullptr;
    return m ? &m->view : nullptr;
}

// Same cursor rule as GuildCliNextInvitation: start at 0, and members come in id order, which is
// not arrival order once ids have been reused.
const GuildMember* GuildCliNextMember(uint32_t* cursor) {
    GuildCliContext* c = Ctx();
    if (!c || !cursor)
        return nullptr;
    const std::vector<Member*>& byId = c->memberTable.byId;
    for (uint32_t id = *cursor; id < byId.size(); ++id)
        if (byId[id]) {
            *cursor = id + 1;
            return &byId[id]->view;
        }
    *cursor = (uint32_t)byId.size();
    return nullptr;
}

uint32_t GuildCliCountOfficers() {
    GuildCliContext* c = Ctx();
    // Counts ranks 3, 4 and 5. With rankCount {0, 9, 2, 3, 1, 1} the answer is 5.
    return c ? c->memberTable.rankCount[3] + c->memberTable.rankCount[4] + c->memberTable.rankCount[5] : 0;
}
