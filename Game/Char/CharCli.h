// CharCli: the character client's services to the application core: sending the
// character preference blob to the game server.
//
// STAND-IN: until the character client exists, CharCliStandIn.cpp serves these calls:
// it builds the game message a connected client would send and records it, and
// records that nothing was sent while no game connection is marked open; the agent
// views' questions are answered from a table that tests fill. The real module replaces
// CharCliStandIn.cpp and the seam section.
#pragma once

#include <cstdint>

enum : unsigned {
    CHAR_CLI_MSG_PREFS = 68,        // game message carrying the character blob
    CHAR_CLI_PREFS_DATA_BYTES = 256 // the message's data field
};

// Sends the character preference blob (at most 256 bytes) when the client is
// connected to a game; otherwise does nothing.
void CharCliSendPrefs(unsigned bytes, const void* data);

// ---- what the agent views ask of the character client -----------------------------------
// A map marker: words 1 to 4 serve as a map point.
struct CharCliMarker {
    uint32_t id;
    float x, y;
    uint32_t plane;
    uint32_t pathHint;
    uint32_t words[4];
};
static_assert(sizeof(CharCliMarker) == 36, "the marker record keeps its 36 bytes");
// The allegiance 1..6 of a character agent as the player sees it.
uint32_t CharCliGetAllegiance(uint32_t agent);
// The agent of that player's character (0 for none).
uint32_t CharCliPlayerGetAgent(uint32_t playerId);
// Copies the marker; false and a zeroed record when there is none.
bool CharCliMarkerGet(uint32_t marker, CharCliMarker* out);
// The item in the slot (0 and 1 the hands); 0 for none.
uint32_t CharCliAgentGetEquippedItem(uint32_t agent, uint32_t slot);

// ---- stand-in seam (tests) --------------------------------------------------------------
// Game message 68 as it goes out: {32-bit byte count, 256 bytes of data}.
struct CharCliPrefsMessage {
    uint32_t bytes;
    uint8_t data[CHAR_CLI_PREFS_DATA_BYTES];
};
static_assert(sizeof(CharCliPrefsMessage) == 260, "message 68 keeps its 260 bytes");
struct CharCliStandInCall {
    bool sent; // connected: the message below went out
    CharCliPrefsMessage message;
};
unsigned CharCliStandInGetCalls(const CharCliStandInCall** calls);
void CharCliStandInSetConnected(bool connected); // connected at the start
void CharCliStandInReset();
// The agent views' answers: allegiance by agent (default 1), the agent of a player, the
// markers and the items of the hands; Reset empties the table.
void CharCliStandInSetAllegiance(uint32_t agent, uint32_t allegiance);
void CharCliStandInSetPlayerAgent(uint32_t playerId, uint32_t agent);
void CharCliStandInSetMarker(const CharCliMarker& marker);
void CharCliStandInSetEquipped(uint32_t agent, uint32_t slot, uint32_t item);
