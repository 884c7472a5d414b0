// GmPosseRoster: two small controls several windows embed.
//
// The posse roster: a row of character dolls, the player's character and each of his
// heroes in the party, padded with empty dolls to eight places, from which the player
// picks whose skills or equipment another window shows. The selection is shared by every
// open roster: picking in one moves all of them (UI message 0x100001b0). Agent ids the
// server sends that cannot be a doll (0, past the child codes, a doll already there) are
// logged and change nothing.
//
// The agent label: an agent's name and its profession text on one line, kept current
// from the character notifications; the name line of the agent status panels and the
// party entries.
#pragma once

#include <cstdint>

struct FrameMsgHdr;

// ---- posse roster ----
enum : uint32_t {
    GM_POSSE_ROSTER_MSG_GET_SELECTED = 70, // result: uint32_t agent
    GM_POSSE_ROSTER_MSG_SELECT = 71,       // {agent}
};
constexpr int32_t CHILD_DOLL_AGENT_FIRST = 0x1000000, CHILD_DOLL_AGENT_TERM = 0x2000000;
constexpr uint32_t GM_POSSE_ROSTER_PLACES = 8; // filler dolls have child codes 0 to 7
constexpr uint32_t GM_POSSE_ROSTER_COLOR_NORMAL = 0xFF100060, GM_POSSE_ROSTER_COLOR_FILLER = 0xFF000000,
                   GM_POSSE_ROSTER_COLOR_SELECTED = 0xFFF0D050;
constexpr uint32_t GM_UI_MSG_POSSE_SELECTION = 0x100001b0; // no payload: read the shared selection
constexpr uint32_t GM_POSSE_ROSTER_NOTIFY_SELECTED = 6;    // to the parent: data the new agent
constexpr float GM_POSSE_ROSTER_DOLL_MAX = 45;
int32_t GmPosseRosterProc(const FrameMsgHdr* hdr, void* msg, void* result);
uint32_t GmPosseRosterGetSharedSelection();

// ---- agent label ----
enum : uint32_t {
    GM_AGENT_LABEL_MSG_AGENT = 70,      // {agent}
    GM_AGENT_LABEL_MSG_COLOR = 71,      // {colour}
    GM_AGENT_LABEL_MSG_UPDATES = 72,    // {0 suspends, else resumes}
    GM_AGENT_LABEL_MSG_FONT_FLAGS = 73, // {font flags}
    GM_AGENT_LABEL_MSG_PLAYER = 74,     // {player}
    GM_AGENT_LABEL_MSG_NAME = 75,       // coded text
    GM_AGENT_LABEL_MSG_PROFESSION = 76, // const GmAgentLabelProfession*
};
enum : uint32_t {
    GM_AGENT_LABEL_STYLE_NO_LEVEL = 0x1000,
    GM_AGENT_LABEL_STYLE_NO_NAME = 0x2000,
    GM_AGENT_LABEL_STYLE_HALF_OPACITY = 0x4000,
    GM_AGENT_LABEL_STYLE_CHARACTER = 0x8000,
};
enum : int32_t { GM_AGENT_LABEL_CHILD_NAME = 0, GM_AGENT_LABEL_CHILD_PROFESSION = 1 };
struct GmAgentLabelProfession {
    uint32_t primary, secondary;
    int32_t level; // -1: none
};
constexpr float GM_AGENT_LABEL_GAP = 6;
int32_t GmAgentLabelProc(const FrameMsgHdr* hdr, void* msg, void* result);
// What a label holds now (tests); false for a frame without one.
struct GmAgentLabelInfo {
    uint32_t agent, player, flags;
    uint32_t color, fontFlags; // as last told
};
bool GmAgentLabelGetInfo(uint32_t frameId, GmAgentLabelInfo* info);

// The profession text of an advertiser, a hero or an agent: the abbreviations of the
// primary and secondary professions (0: none) and the level (-1: none). A coded text of
// the text context's scratch buffers.
const char16_t* GmPosseRosterProfessionText(uint32_t primary, uint32_t secondary, int32_t level);
const char16_t* GmPosseRosterAgentProfessionText(uint32_t agent, bool withLevel);

// What both read of the game: by default the mission, party, character, gadget and item
// clients and the agent views; tests hand in their own, null restores the defaults.
struct PartyHero;
struct GmPosseRosterSources {
    uint32_t (*playerId)();                   // this client's player
    uint32_t (*playerAgent)(uint32_t player); // 0 without one
    uint32_t (*heroCount)();                  // of the player's party
    const PartyHero* (*hero)(uint32_t index);
    const char16_t* (*playerCodedName)(uint32_t player);
    const char16_t* (*agentName)(uint32_t agent); // coded
    uint32_t (*agentType)(uint32_t agent);        // 0xDB, 0x200 gadget, 0x400 item, 0 none
    const char16_t* (*gadgetName)(uint32_t agent);
    const char16_t* (*itemName)(uint32_t agent);
    uint32_t (*level)(uint32_t agent);
    void (*professions)(uint32_t agent, uint32_t* primary, uint32_t* secondary);
    uint32_t (*professionAbbrev)(uint32_t profession);                    // a string id
    int32_t (*dollProc)(const FrameMsgHdr* hdr, void* msg, void* result); // the roster's dolls
};
void GmPosseRosterSetSources(const GmPosseRosterSources* sources);
const GmPosseRosterSources* GmPosseRosterGetSources();
