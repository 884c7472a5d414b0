// CharCli: the character client's services to the application core: sending the
// character preference blob to the game server.
//
// STAND-IN: until the character client exists, CharCliStandIn.cpp serves this call:
// it builds the game message a connected client would send and records it, and
// records that nothing was sent while no game connection is marked open. The real
// module replaces CharCliStandIn.cpp and the seam section.
#pragma once

#include <cstdint>

enum : unsigned {
    CHAR_CLI_MSG_PREFS = 68,        // game message carrying the character blob
    CHAR_CLI_PREFS_DATA_BYTES = 256 // the message's data field
};

// Sends the character preference blob (at most 256 bytes) when the client is
// connected to a game; otherwise does nothing.
void CharCliSendPrefs(unsigned bytes, const void* data);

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
