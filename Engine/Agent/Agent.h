// Agent: the agents' services to the application core.
//
// STAND-IN: until the agent subsystem exists, AgentStandIn.cpp serves this call: there
// are no agents to release, so it logs the call ("Agent: ...") and records it for
// tests. The real module replaces AgentStandIn.cpp and the seam section.
#pragma once

#include <cstdint>

// With a nonzero argument: discards the pending update queue, then releases every
// agent that is not marked to be kept.
void AgentUpdate(uint32_t discard);

// ---- stand-in seam (tests) --------------------------------------------------------------
struct AgentStandInState {
    unsigned updates;
    uint32_t lastDiscard;
};
const AgentStandInState* AgentStandInGetState();
void AgentStandInReset();
