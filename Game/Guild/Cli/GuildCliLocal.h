// GuildCliLocal: the guild client's context and records, and the operations its
// message handlers call; only the module's own files (and its tests and fuzz target)
// include it.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Game/Guild/Cli/GuildCli.h"

#include <vector>

namespace GuildClient {

// The record sits in byGuid through its own hashLink, so it must leave that hash before its memory
// is reused.
struct Guild {
    uint8_t guid[16];
    THashLink hashLink;
    uint32_t index;
    uint32_t number1;
    uint32_t status;
    char16_t name[32];
    uint32_t number2;
    uint32_t faction;
    uint32_t factionPoints;
    uint32_t number3;
    // One unit shorter than the six-unit tag field of the message records.
    char16_t tag[5];
    uint32_t flags;
    uint32_t cape[GUILD_CAPE_WORDS];
    uint32_t territory;
};

// One record that can hang in two containers at once, the list and the guid hash, each through its
// own link. Both links have to be released before the record goes.
struct AllianceEntry {
    GuildAllianceEntry view;
    TLink listLink;
    THashLink hashLink;
};

// The view is the part handed to callers and listeners; the link stays private to the module.
// Deleting the record takes it out of the list.
struct EventRecord {
    GuildEvent view;
    TLink link;
};

// Callers get a pointer to the view only, so the hash link can change without touching the public
// type. The link needs HashLinkInit before the record is added to byName.
struct Member {
    GuildMember view;
    THashLink hashLink;
};

// Collects the fields of messages 296, 298, 299 and 300 until 297 names the member. A field has
// meaning only when its bit in flags is set; the others are zero and must not be copied.
struct MemberUpdate {
    uint32_t flags; // GUILD_UPDATE_*
    char16_t charName[20];
    char16_t note[64];
    uint32_t offlineMinutes;
    uint32_t rank;
    uint32_t status;
};

} // namespace GuildClient

// Filled one record at a time and sorted once the series ends. sideCount is raised with each
// stored holder and reset with the list.
struct GuildCliHolderList {
    std::vector<GuildHolder> holders;
    uint32_t sideCount[GUILD_HOLDER_SIDES] = {};
    uint32_t listValue = 0;
    // Does two jobs: it says that holders is sorted and may be searched by halves, and that the
    // next holder opens a new list.
    uint32_t listComplete = 0;
    uint32_t listKey = 0;
};

// The vector gives access by index and the list links the same records. The vector's pointers are
// the ones that get deleted.
struct GuildCliEventLog {
    std::vector<GuildClient::EventRecord*> events; // arrival order
    TList<GuildClient::EventRecord> list{LIST_OFFSET(GuildClient::EventRecord, link)};
};

struct GuildCliGuildTable {
    uint32_t flaggedGuildIndex = 0;
    TPool pool = {}; // of "GuildClient::Guild"
    std::vector<GuildClient::Guild*> byIndex;
    THash<GuildClient::Guild> byGuid{LIST_OFFSET(GuildClient::Guild, hashLink)};
};

// byId owns the records. An id is either a filled slot or an entry in freeIds, except for slot 0,
// which is never handed out.
struct GuildCliInvitationTable {
    std::vector<GuildInvitation*> byId{nullptr}; // slot 0 stays null
    // The number of live invitations per kind, kept in step by hand wherever a record is added or
    // freed.
    uint32_t kindCount[GUILD_INVITATION_KINDS] = {};
    std::vector<uint32_t> freeIds; // last in, first out
};

// Each live member is reachable twice, by id and by name, but owned only through byId. The sum of
// rankCount equals memberCount, so any code that adds, drops or re-ranks a member has to keep both
// in step.
struct GuildCliMemberTable {
    std::vector<GuildClient::Member*> byId{nullptr}; // slot 0 stays null
    uint32_t memberCount = 0;
    uint32_t rankCount[GUILD_RANKS] = {};
    std::vector<uint32_t> freeIds; // last in, first out
    THash<GuildClient::Member> byName{LIST_OFFSET(GuildClient::Member, hashLink)};
};

// The lists hold raw pointers, so destroying the context frees none of their records; the
// GuildCliEmpty functions have to run first.
struct GuildCliContext {
    GuildClient::AllianceEntry* ownAllianceEntry = nullptr;
    TList<GuildClient::AllianceEntry> allianceList{LIST_OFFSET(GuildClient::AllianceEntry, listLink)};
    THash<GuildClient::AllianceEntry> allianceByGuid{LIST_OFFSET(GuildClient::AllianceEntry, hashLink)};
    char16_t ownCharName[20] = {};
    uint32_t firstLoadDone = 0;
    uint32_t ownGuildIndex = 0;
    uint8_t ownGuildGuid[16] = {};
    uint32_t homeMapId = GUILD_NO_MAP;
    char16_t announcement[256] = {};
    char16_t announcementAuthor[20] = {};
    // Compared by the request gates in GuildCliMsg.cpp before anything is sent, so a stale value
    // here lets through or refuses the wrong requests.
    uint32_t playerRank = 0;
    uint32_t maxValue306 = 0;
    GuildCliHolderList holderList;
    GuildCliEventLog eventLog;
    GuildCliGuildTable guildTable;
    GuildCliInvitationTable invitationTable;
    GuildCliMemberTable memberTable;
    // Null when no update is being gathered. There is one for the whole roster, not one per
    // member.
    GuildClient::MemberUpdate* memberUpdate = nullptr;
};

// Can be null, and the handlers and requests test it before use.
GuildCliContext* GuildCliGetContext();

// ---- the guild table and the alliance (GuildCli.cpp) ----------------------------------------------
// The record stored at the index as the server numbers it (0 is not the own guild here).
GuildClient::Guild* GuildCliRecordAt(GuildCliContext* c, uint32_t index);
GuildClient::Guild* GuildCliRecordByGuid(GuildCliContext* c, const uint8_t guid[16]);
// Whether the alliance's leading guild is the own guild.
bool GuildCliOwnLeadsAlliance(const GuildCliContext* c);

// ---- operations of the receive handlers (GuildCli.cpp) ----------------------------------------------
struct GuildCliInfo {
    uint32_t index;
    // The three pointers are borrowed: they lead into the handler's own copy of the message, so
    // whoever receives this struct must copy what it wants to keep.
    const uint8_t* guid;
    const char16_t* name;
    const char16_t* tag;
    // Message 287 carries no territory; its handler passes GUILD_TERRITORY_UNKNOWN instead.
    uint32_t status, territory;
    uint32_t cape[GUILD_CAPE_WORDS];
    uint32_t faction, factionPoints;
    // The handlers fill this struct by position, so the order of these members must match their
    // initializer lists. It is the reverse of the order in which message 288 carries the numbers.
    uint32_t number1, number2, number3;
    uint32_t flagField;
};
void GuildCliOnAllianceAdd(uint32_t index, const uint8_t guid[16], uint32_t rank, uint32_t value); // 277
void GuildCliOnAllianceRemove(const uint8_t guid[16]);                                          // 278
void GuildCliOnOwnGuild(uint32_t index, const uint8_t guid[16], uint32_t rank);                   // 279
// Message 280 passes false and 304 passes true.
void GuildCliOnOwnGuildLeft(bool full);                                                         // 280, 304
void GuildCliOnFirstLoad();                                                                     // 283
void GuildCliOnRank(uint32_t rank);                                                             // 284
// Three messages share this handler, and messageId is what tells their values apart.
void GuildCliOnNumber(uint32_t messageId, uint32_t index, uint32_t value);                      // 285, 292, 303
// Message 287 passes false and leaves the three numbers zero; 288 passes true and fills
// everything.
void GuildCliOnInfo(const GuildCliInfo& info, bool full);                                       // 287, 288
void GuildCliOnFaction(uint32_t index, uint32_t faction, uint32_t points);                      // 289
void GuildCliOnStatus(uint32_t index, uint32_t status);                                         // 293
void GuildCliOnHomeMap(uint32_t mapId);                                                         // 301
void GuildCliOnAnnouncement(const char16_t* text, const char16_t* author);                      // 302
void GuildCliOnResult(uint32_t cookie, uint32_t result);                                        // 305
void GuildCliOnValue306(uint32_t value);                                                        // 306

// ---- the four lists (GuildCliLists.cpp) ---------------------------------------------------------------
void GuildCliOnHolder(const GuildHolder& holder); // 281
// Closes a series of 281 messages: sorts the list and announces it once.
void GuildCliOnHoldersDone(uint32_t key, uint32_t value); // 282
void GuildCliOnEvent(uint32_t value, const char16_t* text); // 286
void GuildCliOnInvitation(const uint8_t guid[16], const char16_t* guildName, const char16_t* tag,
                          const char16_t* inviterName, uint32_t value1, uint32_t value2, uint32_t kind); // 290
void GuildCliOnInvitationRemove(const uint8_t guid[16], uint32_t kind);                                // 291
// A name already in the roster is replaced, not duplicated.
void GuildCliOnMember(const char16_t* name, const char16_t* charName, const char16_t* name3, const char16_t* note,
                      uint32_t offlineMinutes, uint32_t value, uint32_t status, uint32_t rank); // 294
void GuildCliOnMemberRemove(const char16_t* name);                                              // 295
void GuildCliOnUpdateCharName(const char16_t* charName);                                        // 296
// Comes after the messages that fill the update, and consumes it when the member is found.
void GuildCliOnUpdateApply(const char16_t* name);                                               // 297
void GuildCliOnUpdateNote(const char16_t* note);                                                // 298
void GuildCliOnUpdateStatus(uint32_t offlineMinutes, uint32_t status);                          // 299
void GuildCliOnUpdateRank(uint32_t rank);                                                       // 300
// Invitations of one kind go: kind 0 announced one by one, any other kind silently.
void GuildCliRemoveInvitationsOfKind(GuildCliContext* c, uint32_t kind);
// This and the three functions after it send no broadcast.
void GuildCliEmptyInvitations(GuildCliContext* c);
void GuildCliEmptyEvents(GuildCliContext* c);
void GuildCliEmptyMembers(GuildCliContext* c); // and the pending update
void GuildCliEmptyHolders(GuildCliContext* c);
// Sorts holders by locationId in place (a quicksort with its own stack).
void GuildCliSortHolders(GuildHolder* holders, uint32_t count);
