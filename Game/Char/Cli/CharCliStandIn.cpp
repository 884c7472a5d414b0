// CharCliStandIn: STAND-IN for the map markers and character creation's player agent
// (see CharCli.h), until the stores that own them are built.
#include "Game/Char/Cli/CharCli.h"
#include "Game/Char/Cli/CharCliLocal.h"

#include <map>

// ---- character creation's player agent ----------------------------------------------------
namespace {

uint32_t s_playerAgentOverride;

} // namespace

uint32_t CharCliGetPlayerAgent() {
    return s_playerAgentOverride ? s_playerAgentOverride : CharCliAgentGetControlled();
}

void CharCliStandInSetPlayerAgent(uint32_t agent) {
    s_playerAgentOverride = agent;
}

// ---- the agent views' answers ----------------------------------------------------------------
namespace {

struct AgentViewTable {
    std::map<uint32_t, CharCliMarker> markers;
};
AgentViewTable* s_table;

AgentViewTable& Table() {
    if (!s_table)
        s_table = new AgentViewTable();
    return *s_table;
}

} // namespace

bool CharCliMarkerGet(uint32_t marker, CharCliMarker* out) {
    *out = CharCliMarker{};
    auto it = Table().markers.find(marker);
    if (it == Table().markers.end())
        return false;
    *out = it->second;
    return true;
}

void CharCliStandInSetMarker(const CharCliMarker& marker) {
    Table().markers[marker.id] = marker;
}

void CharCliStandInReset() {
    delete s_table;
    s_table = nullptr;
    s_playerAgentOverride = 0;
}
