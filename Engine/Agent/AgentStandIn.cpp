// AgentStandIn: STAND-IN for the agents' services to the application core (see
// Agent.h). Logs and records; replaced by the agent subsystem.
#include "Engine/Agent/Agent.h"

#include "Base/Rtl/Log.h"

namespace {
AgentStandInState s_state;
} // namespace

void AgentUpdate(uint32_t discard) {
    ++s_state.updates;
    s_state.lastDiscard = discard;
    LogMsgAnsi(LOG_DEBUG, "Agent: AgentUpdate(%u)", discard);
}

void AgSetGameConn(MsgConn* connection) {
    if (s_state.gameConnCalls < sizeof(s_state.gameConnSeen) / sizeof(s_state.gameConnSeen[0]))
        s_state.gameConnSeen[s_state.gameConnCalls] = connection;
    ++s_state.gameConnCalls;
    s_state.gameConn = connection;
    LogMsgAnsi(LOG_DEBUG, "Agent: AgSetGameConn(%s)", connection ? "connection" : "null");
}

const AgentStandInState* AgentStandInGetState() {
    return &s_state;
}

void AgentStandInReset() {
    s_state = AgentStandInState{};
}
