// AgSeams: the movement history as the agents need it until its own code replaces
// each function, one definition per function.
//
// No history is kept and no agent is ever controlled, so the predicted world runs at
// the frame time.
#include "Engine/Agent/AgLocal.h"

void TrackAddAgent(AgentId) {
    ++AgGetContext()->track.m_agentCount;
}

void TrackRemoveAgent(AgentId) {
    AgTrack& track = AgGetContext()->track;
    ASSERT(track.m_agentCount);
    if (track.m_agentCount)
        --track.m_agentCount;
}

void TrackSetControlled(AgentId) {}

void TrackClearControlled(AgentId) {}

bool TrackIsControlled(AgentId) {
    return false;
}

void TrackRecordChange(CAgent*) {}

void TrackUpdate() {}

void TrackRate(uint32_t*) {}
