// Agent: the agents' services to the application core.
//
// STAND-IN: until the agent subsystem exists, AgentStandIn.cpp serves these calls:
// there are no agents to release or to move, so it logs the calls ("Agent: ...") and
// records them for tests. The real module replaces AgentStandIn.cpp and the seam section.
#pragma once

#include <cstdint>

struct MsgConn;

// With a nonzero argument: discards the pending update queue, then releases every
// agent that is not marked to be kept.
void AgentUpdate(uint32_t discard);
// The game connection the agents send their movement on (null when it goes).
void AgSetGameConn(MsgConn* connection);

// ---- stand-in seam (tests) --------------------------------------------------------------
struct AgentStandInState {
    unsigned updates;
    uint32_t lastDiscard;
    unsigned gameConnCalls;
    MsgConn* gameConn;        // the last connection handed over
    MsgConn* gameConnSeen[8]; // the first eight handed over, in order
};
const AgentStandInState* AgentStandInGetState();
void AgentStandInReset();
