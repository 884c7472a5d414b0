// AgSeams: the movement history and the contact events as the agents need them
// until their own code replaces each, one definition per function.
//
// No history is kept and no agent is ever controlled, so the predicted world runs at
// the frame time; contacts and obstacles are never looked for, so no event time is
// ever set and the cells stay as they are.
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

bool CAgent::UpdateCells(uint32_t, const MapPoint&) {
    m_timeCellEvent = 0;
    return false;
}

int CAgent::ObstacleEvent(uint32_t, const MapPoint&) {
    m_timeObstacleEvent = 0;
    return 0;
}

int CAgent::CheckContacts(uint32_t, const MapPoint&, bool, bool) {
    m_timeRadiusEvent = 0;
    return 0;
}

void CAgent::UpdateNeighbours(uint32_t, const MapPoint&, bool, bool) {}
