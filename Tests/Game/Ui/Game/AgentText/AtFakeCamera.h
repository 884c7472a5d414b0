// AtFakeCamera: the world the agent-text tests place their items in: an 800 x 600 view
// and agents that a fake camera projects so that one at depth 1 lands on the view point
// (x + 400, 300 - z); depth is the third coordinate, and a negative one is behind the eye.
#pragma once

#include "Game/Ui/Game/AgentText/AtLocal.h"

#include <cstdint>
#include <map>

namespace AtFakeCamera {

constexpr float VIEW_W = 800, VIEW_H = 600;

struct Agent {
    float x, depth, z, height;
};
inline std::map<uint32_t, Agent> s_agents;

inline void Project(const float world[3], float out[3]) {
    out[0] = world[0] / 400.0f;
    out[1] = -world[2] / 300.0f;
    out[2] = world[1];
}

// The agent texts read the agents, the view's size and the projection from here; no
// agent stands in it yet.
inline void Install() {
    s_agents.clear();
    AtSources* sources = AtGetSources();
    sources->agentValid = [](uint32_t agent) { return s_agents.count(agent) != 0; };
    sources->agentPosition = [](uint32_t agent, float out[3]) {
        const Agent& a = s_agents.at(agent);
        out[0] = a.x;
        out[1] = a.depth;
        out[2] = a.z;
    };
    sources->agentHeight = [](uint32_t agent) { return s_agents.at(agent).height; };
    sources->viewSize = [](float out[2]) {
        out[0] = VIEW_W;
        out[1] = VIEW_H;
    };
    sources->project = Project;
}

// The game view's stand-in the items are children of, as large as the view.
inline uint32_t CreateView() {
    const uint32_t view = FrameCreate(0, 0, 6, FrameDefProc, nullptr, nullptr);
    FrameMove(view, FrameVec2{0, 0}, FrameVec2{VIEW_W, VIEW_H});
    return view;
}

} // namespace AtFakeCamera
