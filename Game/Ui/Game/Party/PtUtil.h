// PtUtil: the small questions the party windows, their rows and the party search windows
// all ask: about the current mission and party, the texts several of them show, the
// packing of hero ids, and the one list of the party-composition UI messages. Nothing
// here keeps state; everything runs on the game thread.
#pragma once

#include <cstdint>

struct FrameMsgHdr;

// The party-composition UI messages: the set the party window and its rows follow. Word 0
// of every payload is the party id (0: the own party).
enum : uint32_t {
    UiMsgPartyHenchmanAdd = 0x10000119,    // {party, const PartyHenchman*}
    UiMsgPartyHenchmanRemove = 0x1000011A, // {party, henchman agent}
    UiMsgPartyHenchmanClear = 0x1000011B,  // {party}
    UiMsgPartyHeroAdd = 0x1000011C,        // {party, const PartyHero*}
    UiMsgPartyHeroRemove = 0x1000011D,     // {party, hero agent, owner player, hero id}
    UiMsgPartyMemberAdd = 0x10000121,      // {party, const PartyPlayer*}
    UiMsgPartyMemberRemove = 0x10000126,   // {party, player}
    UiMsgPartyExtraCount = 0x10000130,     // {party, new extra count}
};

// What these functions read of the game: by default the mission, party, character and
// account clients and the agent views; tests hand in their own, null restores the defaults.
struct PtUtilSources {
    uint32_t (*missionFlags)();
    uint32_t (*mapType)();
    uint32_t (*map)(); // 0 in an outpost
    uint32_t (*missionId)();
    int (*territory)();
    uint32_t (*playerNumber)(uint32_t agent); // 0 for a non-player or an agent without a view
    bool (*isHenchmanClass)(uint32_t agent);
    bool (*isOwnMember)(uint32_t player);     // in the own party
    bool (*isInvitedPlayer)(uint32_t player); // in a party the player sent an invitation to
    bool (*isOwnHenchman)(uint32_t agent);
    const char16_t* (*partyName)(uint32_t party); // coded
    uint32_t (*partyRank)(uint32_t party);        // 0: none
    uint32_t (*memberCount)(uint32_t party);
    uint32_t (*heroCount)(uint32_t party);
    uint32_t (*henchmanCount)(uint32_t party);
    uint32_t (*extraCount)(uint32_t party);
    bool (*firstMemberPlayer)(uint32_t party, uint32_t* player); // false without members
    const char16_t* (*playerCodedName)(uint32_t player);
    uint32_t (*maxPartySize)(uint32_t missionId); // the mission's party limit
};
void PtUtilSetSources(const PtUtilSources* sources);
const PtUtilSources* PtUtilGetSources();

constexpr uint32_t PT_UTIL_SEARCH_TYPE_END = 5;       // the display order's end marker
constexpr uint32_t PT_UTIL_TEXT_NONE = 100298;        // a type without a name
constexpr uint32_t PT_UTIL_STRING_RANKED_NAME = 2655; // {1 rank, 10 name}
constexpr uint32_t PT_UTIL_STRING_NO_NAME = 3;
constexpr uint32_t PT_UTIL_STATUS_STYLES = 0x468000, PT_UTIL_STATUS_STYLES_WIDE = 0x568000;
constexpr uint32_t PT_UTIL_MAP_TYPES_WITH_FORMATION = 0x9BF3;
constexpr uint32_t PT_UTIL_MISSION_FLAG_NO_PARTY = 0x80000, PT_UTIL_MISSION_FLAG_NO_FORMATION = 0x1000000;

// The name-and-health part of every party row: the agent status frame whose fitted
// height grows by 4 units when a pixel is larger than a unit, always whole pixels.
int32_t PtUtilAgentStatusProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The styles a row with rowStyles gives its agent status frame.
uint32_t PtUtilAgentStatusStyles(uint32_t rowStyles);
// Reads the row frame's styles.
uint32_t PtUtilAgentStatusStylesOf(uint32_t rowFrameId);
bool PtUtilMissionAllowsParty();
// Whether the agent can be invited into the own party (a player not yet in it nor
// invited, or a hireable henchman not yet hired); playerNumber (optional) receives the
// agent's player number, 0 for a non-player.
bool PtUtilCanInviteAgent(uint32_t agent, uint32_t* playerNumber);
bool PtUtilIsTerritory2();
bool PtUtilMapHasFormation();
// The match party's name, with its rank when it has one. A coded text of the text
// context's scratch buffers.
const char16_t* PtUtilPartyGetDisplayName(uint32_t party);
// The coded name of the party's first member; string 3 (logged) for a party without members.
const char16_t* PtUtilGetLeaderName(uint32_t party);
uint32_t PtUtilGetFullPartySize(uint32_t party); // members, heroes, henchmen and extras
uint32_t PtUtilGetPartySize(uint32_t party);     // without the henchmen
uint32_t PtUtilGetMaxPartySize();
uint32_t PtUtilSearchTypeToSortCode(uint32_t position); // the end marker past the table
uint32_t PtUtilSearchTypeText(uint32_t type);
bool PtUtilIsTournamentOutpost();
bool PtUtilIsPartyMsg(uint32_t msgId);
// A player id and a hero agent id in one word (player high). Ids of 0xFFFF and up come
// from the server; they are logged and their low 16 bits packed.
uint32_t PtUtilPackHeroId(uint32_t playerId, uint32_t heroAgentId);
void PtUtilUnpackHeroId(uint32_t packed, uint32_t* playerId, uint32_t* heroAgentId);
void PtUtilSubscribePartyMsgs(uint32_t frameId);
// The display position of a search type; -1 for a type the order lacks.
int32_t PtUtilGetSearchTypePosition(uint32_t type);
