// GuildCli: the guild client: the client's replica of the guilds the game server
// reports within the current map instance (name, tag, cape, status, faction and a few
// numbers), the player's own guild with the player's rank and the guild announcement,
// the alliance the own guild belongs to, the own guild's member roster, the
// invitations addressed to the player, the guild's event log and the map locations
// held by guilds. It decodes the guild messages of the game connection (277 to 307),
// sends the player's guild requests (178 to 190) after checking the player's rank, and
// tells the windows through UI messages 0x100000c6 to 0x100000de.
//
// Its state lives in property slot 15; without a context every getter answers "none"
// and every operation does nothing. Everything runs on the game thread. Guild indices
// are valid within one map instance only: the mission client clears them on every map
// change and the alliance keeps its entries (with index 0) until the guilds' next
// information gives them their new indices. A server message naming a guild, member or
// invitation the replica lacks, or carrying a side, kind or rank outside its counters,
// is logged and changes nothing.
#pragma once

#include <cstdint>

struct GcGameModuleRows;

constexpr uint32_t GUILD_RANKS = 6;
constexpr uint32_t GUILD_INVITATION_KINDS = 3;
constexpr uint32_t GUILD_HOLDER_SIDES = 2;
constexpr uint32_t GUILD_FACTION_NONE = 4;
constexpr uint32_t GUILD_TERRITORY_UNKNOWN = 7;
constexpr uint32_t GUILD_NO_MAP = 877;        // the number of map ids: no map
constexpr uint32_t GUILD_STATUS_CAPE = 20;    // a guild shows its cape from this status
constexpr uint32_t GUILD_STATUS_HOME = 40;    // and its home map from this one
constexpr uint32_t GUILD_ALLIANCE_LEADER = 3; // alliance rank of the alliance's leading guild
constexpr uint32_t GUILD_CAPE_WORDS = 7;
constexpr uint32_t GUILD_RESULT_NO_INVITATION = 17; // a request named an invitation id with none
constexpr uint32_t GUILD_RESULT_RANK = 25;          // the player's rank does not allow the request
constexpr uint32_t GUILD_ANNOUNCEMENT_STRING = 532; // the chat line of a new announcement
constexpr uint32_t GUILD_CHAT_CHANNEL = 10;

// Guild record flag bits.
enum : uint32_t {
    GUILD_FLAG_ALLIANCE = 0x1, // in the own alliance, or the own guild
    GUILD_FLAG_FULL = 0x2,     // full information received (288)
    GUILD_FLAG_2 = 0x4,        // bit 0 of the information's flag field
    GUILD_FLAG_3 = 0x8,        // bit 1 of the information's flag field
};

// Pending member update flags.
enum : uint32_t {
    GUILD_UPDATE_CHAR_NAME = 0x1,
    GUILD_UPDATE_NOTE = 0x2,
    GUILD_UPDATE_STATUS = 0x4,
    GUILD_UPDATE_RANK = 0x8,
};

// UI messages.
enum : uint32_t {
    UI_MSG_GUILD_ALLIANCE_ADDED = 0x100000c6,   // {const GuildAllianceEntry*}
    UI_MSG_GUILD_ALLIANCE_REMOVED = 0x100000c7, // {guild index}
    UI_MSG_GUILD_ALLIANCE_CLEARED = 0x100000c8, // no payload
    UI_MSG_GUILD_OWN_SET = 0x100000c9,          // GuildUiOwnGuild
    UI_MSG_GUILD_OWN_RESET = 0x100000ca,        // no payload
    UI_MSG_GUILD_HOLDERS = 0x100000cb,          // no payload
    UI_MSG_GUILD_LOADED = 0x100000cc,           // no payload
    UI_MSG_GUILD_RANK = 0x100000cd,             // {rank}
    UI_MSG_GUILD_INFO_FULL = 0x100000ce,        // {guild index}
    UI_MSG_GUILD_INFO = 0x100000cf,             // {guild index}
    UI_MSG_GUILD_NUMBER3 = 0x100000d0,          // {number3}
    UI_MSG_GUILD_EVENT = 0x100000d1,            // {const GuildEvent*}
    UI_MSG_GUILD_FACTION = 0x100000d2,          // {faction, points}
    UI_MSG_GUILD_INVITATION_ADDED = 0x100000d3, // {const GuildInvitation*}
    UI_MSG_GUILD_INVITATION_REMOVED = 0x100000d4, // {invitation id}
    UI_MSG_GUILD_STATUS = 0x100000d5,           // {guild index, status}
    UI_MSG_GUILD_MEMBER_ADDED = 0x100000d6,     // {const GuildMember*}
    UI_MSG_GUILD_MEMBER_REMOVED = 0x100000d7,   // {member id}
    UI_MSG_GUILD_MEMBER_UPDATED = 0x100000d8,   // GuildUiMemberUpdate
    UI_MSG_GUILD_HOME_MAP = 0x100000d9,         // {map id}
    UI_MSG_GUILD_ANNOUNCEMENT = 0x100000da,     // GuildUiAnnouncement
    UI_MSG_GUILD_NUMBER1 = 0x100000db,          // {number1}
    UI_MSG_GUILD_NUMBER2 = 0x100000dc,          // {number2}
    UI_MSG_GUILD_RESULT = 0x100000dd,           // {cookie, result}
    UI_MSG_GUILD_307 = 0x100000de,              // no payload
};

// Records the getters and the payloads point at; valid until the next message.
struct GuildAllianceEntry {
    uint32_t guildIndex;
    uint32_t value;
    uint32_t allianceRank; // GUILD_ALLIANCE_LEADER: the alliance's leading guild
    uint8_t guid[16];
};
struct GuildHolder {
    uint32_t value;
    uint32_t side; // 0 or 1
    uint32_t number;
    char16_t guildName[32];
    char16_t tag[5];
    uint32_t cape[GUILD_CAPE_WORDS];
    uint32_t locationId;
};
struct GuildEvent {
    uint32_t value;
    char16_t text[64];
    uint32_t index; // its position in the log
};
struct GuildInvitation {
    char16_t guildName[32];
    char16_t tag[5];
    char16_t inviterName[32];
    uint32_t value2;
    uint32_t receivedAt; // TimeGetMs when stored
    uint32_t value1;
    uint32_t id;
    uint32_t kind; // 0 to 2
    uint8_t guid[16]; // the inviting guild
};
// The member view: the time since the member was last seen is offlineMinutes minutes
// plus the time elapsed since receivedAt.
struct GuildMember {
    char16_t name[20];     // the key the requests send
    char16_t charName[20]; // the character the member plays
    char16_t name3[20];
    char16_t note[64];
    uint32_t offlineMinutes;
    uint32_t receivedAt;
    uint32_t value;
    uint32_t rank;   // 0 to 5
    uint32_t status; // 0 offline
    uint32_t id;
};
// Payloads.
struct GuildUiOwnGuild {
    const char16_t* name;
    const char16_t* tag;
    uint32_t cape[GUILD_CAPE_WORDS];
};
struct GuildUiAnnouncement {
    const char16_t* text;
    const char16_t* author; // an empty text when the announcement is empty
};
struct GuildUiMemberUpdate {
    const GuildMember* member;
    uint32_t previousReceivedAt;
    uint32_t previousStatus;
};

// ---- registration and lifetime --------------------------------------------------------------
void GuildCliRegister(); // slot 15's procedures
void* GuildCliContextCreate();
void GuildCliContextDestroy(void* context);
// Start-up row: the slot and the rows on the game protocol.
void GuildCliStartup();
const GcGameModuleRows* GuildCliGetRows();

// ---- resets of the mission client and the game frame -----------------------------------------
// On leaving a map instance: no own index or rank, alliance entries keep index 0, the
// guild table empties.
void GuildCliClearIndices();
// Before a rejoin: no own index or rank.
void GuildCliClearOwnIndex();
// Everything of the game server, then 0x100000ca.
void GuildCliReset();

// ---- getters (guild index 0: the own guild) -------------------------------------------------
uint32_t GuildCliGetPlayerGuildId();
const uint8_t* GuildCliGetPlayerGuildInfo(); // the own guild's GUID
uint32_t GuildCliGetPlayerRank();
const char16_t* GuildCliGetOwnCharName(); // null when empty
const char16_t* GuildCliGetName(uint32_t index);
const char16_t* GuildCliGetTag(uint32_t index);
uint32_t GuildCliGetStatus(uint32_t index);
const uint32_t* GuildCliGetCape(uint32_t index); // null below GUILD_STATUS_CAPE
uint32_t GuildCliGetNumber1(uint32_t index);
uint32_t GuildCliGetNumber2(uint32_t index);
uint32_t GuildCliGetNumber3(uint32_t index);
void GuildCliGetFaction(uint32_t index, uint32_t* faction, uint32_t* points);
uint32_t GuildCliGetTerritory(uint32_t index);
uint32_t GuildCliIsInAlliance(uint32_t index);
uint32_t GuildCliGetFlag2(uint32_t index);
uint32_t GuildCliGetFlaggedIndex();
uint32_t GuildCliGetHomeMapId(); // GUILD_NO_MAP unless the own guild reached GUILD_STATUS_HOME
const char16_t* GuildCliGetAnnouncement();
const char16_t* GuildCliGetAnnouncementAuthor();
uint32_t GuildCliIsFirstLoadDone();
uint32_t GuildCliGetMaxValue306();
// The alliance.
uint32_t GuildCliGetAllianceLeader();
bool GuildCliIsAllianceLeaderPlayer();
const uint8_t* GuildCliGetAllianceGuid(uint32_t index);
uint32_t GuildCliGetAllianceRank(uint32_t index);
// The guilds held, by index: the next held index from *iterator on (start at 0; the
// iterator moves past it), GUILD_INDEX_NONE at the end.
constexpr uint32_t GUILD_INDEX_NONE = 0xFFFFFFFF;
uint32_t GuildCliGuildEnum(uint32_t* iterator);
// The entry after entry (null: the first; the own entry when the list is empty).
const GuildAllianceEntry* GuildCliAllianceNext(const GuildAllianceEntry* entry);
void GuildCliGetAllianceFaction(uint32_t* faction, uint32_t* points);
// The lists.
const GuildHolder* GuildCliGetHolder(uint32_t locationId);
uint32_t GuildCliGetHolderListValue();
const GuildEvent* GuildCliGetEvent(uint32_t index);
const GuildInvitation* GuildCliGetInvitation(uint32_t id);
const uint8_t* GuildCliGetInvitationGuid(uint32_t id);
uint32_t GuildCliGetInvitationCount(uint32_t kind);
// The next stored invitation / member at or after *cursor (start at 0); null at the end.
const GuildInvitation* GuildCliNextInvitation(uint32_t* cursor);
const GuildMember* GuildCliGetMember(uint32_t id);
const GuildMember* GuildCliNextMember(uint32_t* cursor);
uint32_t GuildCliCountOfficers(); // members of ranks 3 to 5

// ---- requests (the cookie comes back in 0x100000dd) --------------------------------------------
// What each request means is the server's; the client fixes the fields and the rank
// gates. A gate that fails broadcasts 0x100000dd {cookie, GUILD_RESULT_RANK} and sends
// nothing.
void GuildCliRequestDemote(const char16_t* name, uint32_t cookie);                // 178, rank > 4
void GuildCliRequestPassLeadership(const char16_t* name, uint32_t cookie);        // 179, rank 5
void GuildCliRequestInvite(const char16_t* name, uint32_t kind, uint32_t cookie); // 180
void GuildCliRequestAcceptInvite(uint32_t invitationId, uint32_t cookie);         // 181
void GuildCliRequestDeclineInvite(uint32_t invitationId, uint32_t cookie);        // 182
void GuildCliRequestRemoveGuest(const char16_t* name, uint32_t cookie);           // 183, rank > 3
void GuildCliRequestAllianceRemove(uint32_t value, uint32_t cookie);              // 184, rank > 4
void GuildCliRequestKick(const char16_t* name, uint32_t cookie);                  // 185, rank > 3
void GuildCliRequestLeave(uint32_t cookie);                                       // 186
void GuildCliRequestLeaveAlliance(uint32_t cookie);                               // 187, not its leader
void GuildCliRequestPromote(const char16_t* name, uint32_t cookie);               // 188, rank > 3
void GuildCliRequestSetAnnouncement(const char16_t* text, uint32_t cookie);       // 189, rank > 3
void GuildCliRequestCancelInvite(const char16_t* name, uint32_t kind, uint32_t cookie); // 190, rank > 3

// ---- seams (tests) --------------------------------------------------------------------------------
// Every record the module hands the game connection, before it is sent.
void GuildCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record));
