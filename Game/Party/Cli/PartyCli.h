// PartyCli: the party client's services to the character client: the minions of the
// parties of a team and the entries of the player's own party.
//
// STAND-IN: until the party client exists, PartyCliStandIn.cpp answers from a table that
// tests fill (no entries by default) and records the minion calls.
#pragma once

#include <cstdint>

void PartyCliAddMinion(uint32_t party, uint32_t agent);
void PartyCliRemoveMinion(uint32_t party, uint32_t agent);
// The party's combined-list entry of a player / of an agent; false for none.
bool PartyCliFindEntryByPlayer(uint32_t party, uint32_t playerId);
bool PartyCliFindEntryByAgent(uint32_t party, uint32_t agent);

// Empties what one game server filled (the mission client's reset at the end of a
// game connection); the stand-in holds nothing of the kind.
void PartyCliReset();

// ---- stand-in seam (tests) --------------------------------------------------------------
struct PartyCliStandInCall {
    bool add; // else remove
    uint32_t party, agent;
};
unsigned PartyCliStandInGetCalls(const PartyCliStandInCall** calls);
void PartyCliStandInSetEntry(bool player, uint32_t id); // an entry of party 0
void PartyCliStandInReset();
