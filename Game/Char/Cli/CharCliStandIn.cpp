// CharCliStandIn: STAND-IN for character creation's player agent
// (see CharCli.h), until the store that owns it is built.
#include "Game/Char/Cli/CharCli.h"
#include "Game/Char/Cli/CharCliLocal.h"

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

void CharCliStandInReset() {
    s_playerAgentOverride = 0;
}
