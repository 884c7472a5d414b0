// PartyCliStandIn: STAND-IN for the party client's services (see PartyCli.h).
#include "Game/Party/Cli/PartyCli.h"

#include <set>
#include <utility>
#include <vector>

namespace {

struct Table {
    std::vector<PartyCliStandInCall> calls;
    // The bool keeps the id spaces apart: {true, 7} is player 7, {false, 7} is agent 7.
    std::set<std::pair<bool, uint32_t>> entries;
};
Table* s_table;

Table& Get() {
    // Created on first use, so every entry point works straight after a reset.
    if (!s_table)
        s_table = new Table();
    return *s_table;
}

} // namespace

void PartyCliAddMinion(uint32_t party, uint32_t agent) {
    Get().calls.push_back({true, party, agent});
}

void PartyCliRemoveMinion(uint32_t party, uint32_t agent) {
    Get().calls.push_back({false, party, agent});
}

bool PartyCliFindEntryByPlayer(uint32_t party, uint32_t playerId) {
    // Only party 0 can match; any other party gives false whatever was set.
    return !party && Get().entries.count({true, playerId});
}

bool PartyCliFindEntryByAgent(uint32_t party, uint32_t agent) {
    return !party && Get().entries.count({false, agent});
}

// The array stays valid only until the next recorded call or reset, since the vector may
// reallocate.
unsigned PartyCliStandInGetCalls(const PartyCliStandInCall** calls) {
    *calls = Get().calls.data();
    return (unsigned)Get().calls.size();
}

void PartyCliStandInSetEntry(bool player, uint32_t id) {
    Get().entries.insert({player, id});
}

void PartyCliStandInReset() {
    delete s_table;
    s_table = nullptr;
}

// Recorded calls and entries survive this; PartyCliStandInReset drops them.
void PartyCliReset() {}
