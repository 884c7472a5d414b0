// PartyCli: the party client: the client's replica of the parties the game server
// reports (the player's own party, the other parties of the map instance, their
// players, heroes, henchmen and minions), the parties that invite the player or that
// the player invited, the party missions on offer, and the state of the party's
// requests. It decodes the party messages of the game connection (433 to 484), sends
// the player's party requests (151 to 177) and tells the windows through UI messages
// 0x10000112 to 0x1000013c.
//
// Its state lives in property slot 19; without a context every getter answers "none"
// and every operation does nothing. Everything runs on the game thread. A server
// message that contradicts the replica (an unknown party, a player the party lacks,
// a second build start) is logged with the reason and changes nothing.
#pragma once

#include <cstdint>

struct GcGameModuleRows;

// Party flag word bits.
enum : uint32_t {
    PARTY_FLAG_ENTER_PENDING = 0x1,    // request 151 or 152 sent
    PARTY_FLAG_SECOND_PENDING = 0x2,   // request 162 sent
    PARTY_FLAG_MISSION_PENDING = 0x4,  // request 163 to 166 sent
    PARTY_FLAG_NOTICE = 0x8,           // messages 442 and 472
    PARTY_FLAG_ALT_MODE = 0x10,        // alternate mission mode
    PARTY_FLAG_READY_ALLOWED = 0x20,   // message 471
    PARTY_FLAG_QUEUED = 0x40,          // the party waits in a mission queue (440)
    PARTY_FLAG_LEADER = 0x80,          // the player leads the party
    PARTY_FLAG_468 = 0x100,            // message 468
    PARTY_FLAG_PENDING_MASK = 0x7,     // bits 0-2: any request pending
};

// Status codes of the request checks.
enum : uint32_t {
    PARTY_STATUS_BUSY = 2,
    PARTY_STATUS_REFUSED = 43,
    PARTY_STATUS_NOT_LEADER = 56,
    PARTY_STATUS_OK = 81,
    PARTY_STATUS_CODES = 89,
    PARTY_STATUS_SECOND_VIEW = 8, // codes 81 to 88
};
constexpr uint32_t PARTY_TEXT_NONE = 100298;     // a status code without text
constexpr uint32_t PARTY_TEXT_FALLBACK = 2599;   // shown for such a code
constexpr uint32_t PARTY_OFFER_SLOT_LIMIT = 20;  // offers are ignored once the table spans this
constexpr uint32_t PARTY_CHAT_CHANNEL = 10;      // local notices

// UI messages.
enum : uint32_t {
    UI_MSG_PARTY_OWN = 0x10000112,             // {party, leader}
    UI_MSG_PARTY_PLAYER_VALUE = 0x10000113,    // {player, value, cleared player}
    UI_MSG_PARTY_OFFERS = 0x10000114,          // no payload
    UI_MSG_PARTY_ENTER_RESULT = 0x10000115,    // {code, text}
    UI_MSG_PARTY_QUEUED = 0x10000116,          // {0 or 1}
    UI_MSG_PARTY_STATUS = 0x10000117,          // {code, text}
    UI_MSG_PARTY_ALT_MODE = 0x10000118,        // {value}
    UI_MSG_PARTY_HENCHMAN_ADDED = 0x10000119,  // {party, entry}
    UI_MSG_PARTY_HENCHMAN_REMOVED = 0x1000011a, // {party, agent}
    UI_MSG_PARTY_HENCHMEN_CLEARED = 0x1000011b, // {party}
    UI_MSG_PARTY_HERO_ADDED = 0x1000011c,      // {party, entry}
    UI_MSG_PARTY_HERO_REMOVED = 0x1000011d,    // {party, agent, owner, value 1}
    UI_MSG_PARTY_INVITED_1 = 0x1000011e,       // {party}
    UI_MSG_PARTY_INVITED_2 = 0x1000011f,       // {party}
    UI_MSG_PARTY_LEADER = 0x10000120,          // no payload
    UI_MSG_PARTY_PLAYER_ADDED = 0x10000121,    // {party, entry}
    UI_MSG_PARTY_PLAYER_SET_0 = 0x10000122,    // {party, entry}
    UI_MSG_PARTY_PLAYER_CLEAR_2 = 0x10000123,  // {party, entry}
    UI_MSG_PARTY_PLAYER_CLEAR_0 = 0x10000124,  // {party, entry}
    UI_MSG_PARTY_PLAYER_SET_2 = 0x10000125,    // {party, entry}
    UI_MSG_PARTY_PLAYER_REMOVED = 0x10000126,  // {party, player}
    UI_MSG_PARTY_PLAYER_FLAG_1 = 0x10000127,   // {party, entry}
    UI_MSG_PARTY_LOCK = 0x10000128,            // {1} on the first rise, {0} on the return
    UI_MSG_PARTY_468 = 0x10000129,             // no payload
    UI_MSG_PARTY_SECOND_RESULT = 0x1000012a,   // {code, text}
    UI_MSG_PARTY_NOTICE = 0x1000012b,          // {text, flag, value}
    UI_MSG_PARTY_OVERVIEW = 0x1000012c,        // {overview}
    UI_MSG_PARTY_READY_ALLOWED = 0x1000012d,   // no payload
    UI_MSG_PARTY_READY = 0x1000012e,           // {0 or 1}
    UI_MSG_PARTY_INVITATION_GONE = 0x1000012f, // {party, 0 to 3}
    UI_MSG_PARTY_VALUE = 0x10000130,           // {party, value}
    UI_MSG_PARTY_SEARCH_ADDED = 0x10000131,    // {entry}
    UI_MSG_PARTY_SEARCH_OWN = 0x10000132,      // {own entry id}
    UI_MSG_PARTY_SEARCH_REMOVED = 0x10000133,  // {entry id}
    UI_MSG_PARTY_SEARCH_CHANGED = 0x10000134,  // {entry, change mask}
    UI_MSG_PARTY_SEARCH_ASKED = 0x10000135,    // {entry id}: it asked to join the own entry
    UI_MSG_PARTY_SEARCH_CLEARED = 0x10000136,  // {entry id}: a request between it and the own entry ended
    UI_MSG_PARTY_SEARCH_ASKING = 0x10000137,   // {entry id}: the own entry asked to join it
    UI_MSG_PARTY_MISSION_RESULT = 0x10000138,  // {code, index, text}
    UI_MSG_PARTY_MINION_ADDED = 0x10000139,    // {party, entry}
    UI_MSG_PARTY_MINION_REMOVED = 0x1000013a,  // {party, agent}
    UI_MSG_PARTY_INDEX_TEXT = 0x1000013c,      // {index, text}
};

// Records the getters and the payloads point at.
struct PartyPlayer {
    uint32_t playerId;
    uint32_t value; // character message 52's value; 0 = none
    uint32_t state; // bits 0, 1 and 2 of messages 458 to 464
};
struct PartyHenchman {
    uint32_t agent;
    char16_t name[20];
    uint32_t a, b;
};
struct PartyHero {
    uint32_t agent, owner, value1, zero1, zero2, value2;
};
static_assert(sizeof(PartyHero) == 24);
enum : uint32_t {
    PARTY_ENTRY_PLAYER = 0,
    PARTY_ENTRY_HERO = 1,
    PARTY_ENTRY_HENCHMAN = 2,
    PARTY_ENTRY_MINION = 3,
};
struct PartyEntry {
    uint32_t index; // into the kind's own list
    uint32_t kind;  // PARTY_ENTRY_*
    uint32_t id;    // player id for a player, else the agent id
};
struct PartyOffer {
    uint32_t slot, kind;
    char16_t name[32];
    uint32_t value, flag, tournament;
};
static_assert(sizeof(PartyOffer) == 84);
struct PartyOverviewEntry {
    uint32_t a, b, c;
};
struct PartyOverview {
    uint32_t idCount;
    const uint32_t* ids;
    uint32_t entryCount;
    const PartyOverviewEntry* entries;
};
// An advertised entry of the party search, as message 476 gives it; the values' meaning
// lies with the server and the search window.
struct PartySearchEntry {
    uint32_t id;
    uint32_t valueA, valueB; // also message 480's
    uint32_t valueC, valueD;
    uint32_t valueE, valueF; // also message 479's
    char16_t text[32];
    char16_t name[20];
    uint32_t valueG, valueH, valueI, valueJ;
};
static_assert(sizeof(PartySearchEntry) == 148);
// 0x10000134's change mask.
enum : uint32_t {
    PARTY_SEARCH_CHANGED_EF = 1, // message 479
    PARTY_SEARCH_CHANGED_B = 2,
    PARTY_SEARCH_CHANGED_A = 4,
};
struct PartySearchUiChange {
    const PartySearchEntry* entry;
    uint32_t mask;
};
// 0x10000112 and the {party, ...} payloads.
struct PartyUiPair {
    uint32_t party;
    const void* entry; // or a second word, as the message gives
};

// ---- registration and lifetime --------------------------------------------------------------
void PartyCliRegister(); // slot 19's procedures
void* PartyCliContextCreate();
void PartyCliContextDestroy(void* context);
// Start-up row: the slot and the rows on the game protocol.
void PartyCliStartup();
const GcGameModuleRows* PartyCliGetRows();
// Empties what one game server filled; the tournament word is kept.
void PartyCliReset();

// ---- getters (party 0: the player's own party) ---------------------------------------------------
uint32_t PartyCliGetPlayerPartyId();
uint32_t PartyCliGetMemberCount(uint32_t party);
const PartyPlayer* PartyCliGetMember(uint32_t party, uint32_t index);
uint32_t PartyCliGetHeroCount(uint32_t party);
const PartyHero* PartyCliGetHero(uint32_t party, uint32_t index);
uint32_t PartyCliGetHenchmanCount(uint32_t party);
const PartyHenchman* PartyCliGetHenchman(uint32_t party, uint32_t index);
uint32_t PartyCliGetMinionCount(uint32_t party);
uint32_t PartyCliGetMinion(uint32_t party, uint32_t index);
uint32_t PartyCliGetEntryCount(uint32_t party);
const PartyEntry* PartyCliGetEntry(uint32_t party, uint32_t index);
// The combined-list entry of an agent / of a player; null for none.
const PartyEntry* PartyCliFindEntryByAgent(uint32_t party, uint32_t agent);
const PartyEntry* PartyCliFindEntryByPlayer(uint32_t party, uint32_t playerId);
int PartyCliFindMember(uint32_t party, uint32_t playerId, uint32_t* index);
int PartyCliFindHenchman(uint32_t party, uint32_t agent, uint32_t* index);
int PartyCliFindHeroOwner(uint32_t party, uint32_t heroAgent, uint32_t* owner);
int PartyCliIsMemberFlag1(uint32_t party, uint32_t playerId);
uint32_t PartyCliGetPartyValue(uint32_t party);
// Appends the party ids of invitation list 1 / 2 to out (room for count ids); the
// number of ids in the list.
uint32_t PartyCliListInvitations1(uint32_t* out, uint32_t count);
uint32_t PartyCliListInvitations2(uint32_t* out, uint32_t count);
int PartyCliIsInvited(uint32_t playerId);
const PartyPlayer* PartyCliGetHistoryMember(uint32_t n);
const PartyOffer* PartyCliGetOffer(uint32_t slot);
// The next offer after *cursor (start at 0) that the windows may show; null at the end.
const PartyOffer* PartyCliNextOffer(uint32_t* cursor);
int PartyCliIsAltMode();
int PartyCliTestFlag7();
int PartyCliIsFlag6();
int PartyCliIsFlag8();
// True while the client holds a party record besides the player's own (another party it
// knows, such as one that invited the player).
bool PartyCliHasAuxParty();
int PartyCliHasPending();
int PartyCliIsReady();
int PartyCliIsTournamentMode();
uint32_t PartyCliGetFlags();
uint32_t PartyCliGetLockCount();

// ---- requests -----------------------------------------------------------------------------------
void PartyCliRequestEnter();                                            // 151
void PartyCliRequestCancelEnter();                                      // 152
void PartyCliRequestOverview();                                         // 153
void PartyCliSetAltMode(int flag);                                      // 154
void PartyCliAcceptInvitation(uint32_t party);                          // 155
void PartyCliCancelInvitation(uint32_t party);                          // 156
void PartyCliDeclineInvitation(uint32_t party);                         // 157
void PartyCliInviteAgent(uint32_t agent);                               // 158
void PartyCliInvitePlayer(uint32_t playerId);                           // 159
void PartyCliInviteByName(const char16_t* name);                        // 160
void PartyCliLeave();                                                   // 161
void PartyCliRequest162();                                              // 162
void PartyCliRequestMissionByOffer(uint32_t slot, const char16_t* text); // 163
void PartyCliRequestMissionByTournament(uint32_t tournament);          // 163, empty text
void PartyCliRequestMission(uint32_t mission, uint32_t value, uint32_t flag); // 164 / 165
void PartyCliRequestReady();                                            // 166
void PartyCliKickAgent(uint32_t agent);                                 // 167
void PartyCliKickPlayer(uint32_t playerId);                             // 168
void PartyCliSetSearchEntry(uint32_t value, const char16_t* name, uint32_t searchId); // 169
void PartyCliRequest170();                                              // 170
void PartyCliSendValue174(uint32_t value);                              // 174
void PartyCliSendGuid(const uint8_t guid[16], uint32_t value);          // 175
void PartyCliSendOptions(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e); // 176
void PartyCliSendOption(uint32_t value);                                // 177

// ---- the party search -------------------------------------------------------------------------
// The own entry's id (message 477), 0 while the player has none.
uint32_t PartyCliSearchGetOwnId();
const PartySearchEntry* PartyCliSearchGet(uint32_t id);
// The first entry at or after *cursor (start at 0), moving the cursor past it; null at the end.
const PartySearchEntry* PartyCliSearchNext(uint32_t* cursor);
// Whether the entry asked to join the own entry / the own entry asked to join it.
int PartyCliSearchIsRequestReceived(uint32_t id);
int PartyCliSearchIsRequestSent(uint32_t id);
void PartyCliSearchRequestJoin(uint32_t id); // 171, for an advertised entry
void PartyCliSearchWithdraw(uint32_t id);    // 172, for an advertised entry
void PartyCliSearchSendValue(uint32_t value); // 173, once the player has an entry

// ---- the character client's operations ------------------------------------------------------
void PartyCliAddMinion(uint32_t party, uint32_t agent);
void PartyCliRemoveMinion(uint32_t party, uint32_t agent);
void PartyCliSetPlayerValue(uint32_t playerId, uint32_t value);

// ---- status codes ------------------------------------------------------------------------------
// The coded text of a status code (string 2599 for a code without text).
const char16_t* PartyCliStatusText(uint32_t code);
// The second view: codes 81 + index; null (and a log line) for a code without text.
const char16_t* PartyCliStatusTextAt81(uint32_t index);
// The string id of a code: the table's content, PARTY_TEXT_NONE for none. Tests put a
// table of their own behind it (null: the built-in one).
uint32_t PartyCliStatusStringId(uint32_t code);
void PartyCliSetStatusTable(const uint32_t* stringIds /* PARTY_STATUS_CODES ids */);

// ---- seams (tests) --------------------------------------------------------------------------------
// Every record the module hands the game connection, before it is sent.
void PartyCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record));
