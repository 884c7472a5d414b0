// CharCliAgentMsg: the agents' movement messages the character suites have the game
// peer send: a standing character added by message 32.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Tests/Peers/GamePeer.h"

#include <cmath>
#include <cstring>

inline PeerField CharTestF32(float v) {
    PeerField f;
    memcpy(&f.w[0], &v, 4);
    return f;
}

inline PeerField CharTestPair(float x, float y) {
    PeerField f;
    memcpy(&f.w[0], &x, 4);
    memcpy(&f.w[1], &y, 4);
    return f;
}

// A character of the class standing at (x, y) facing +x, 200 units a second at most.
inline PeerMsg CharTestAddAgent(uint32_t agent, uint32_t classId, float x, float y, uint32_t token) {
    using GamePeer::Msg;
    using GamePeer::U32;
    return Msg(32, {U32(agent),          U32(classId),        U32(QV_AGENTDEF_CHAR),
                    U32(0),              CharTestPair(x, y),  U32(0),
                    CharTestPair(1, 0),  U32(1),              CharTestF32(200),
                    CharTestF32(1),      CharTestF32(20),     U32(token),
                    CharTestF32(10),     U32(0),              U32(0),
                    U32(0),              U32(0),              CharTestPair(0, 0),
                    CharTestPair(INFINITY, INFINITY), U32(0), U32(0),
                    CharTestPair(INFINITY, INFINITY), U32(0)});
}
