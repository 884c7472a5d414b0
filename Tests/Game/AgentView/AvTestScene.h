// AvTestScene: the scene the end-to-end suites play: twelve characters added by the
// server's movement messages, eleven of them walking through the twelfth, in 600 frames
// of 16 ms, watched from one eye.
#pragma once

#include "Tests/Engine/Agent/AgentMinute.h"
#include "Tests/Fixtures/AgentTrace.h"

#include <cmath>
#include <string>

namespace {

constexpr unsigned kAgents = 12;
constexpr unsigned kFrames = 600;
constexpr uint32_t kFrameMs = 16;
constexpr float kCentre = 5000;

using AgentMinute::Format;

// Agent 1 stands in the centre; the others stand on a circle of 2,500 and, from half a
// second on, walk to the opposite point of it, passing the centre.
std::string Script() {
    std::string text = "0 31 time=1000\n";
    for (AgentId id = 1; id <= kAgents; ++id) {
        const float angle = 6.2831853f * (float)(id - 2) / (float)(kAgents - 1);
        const float x = id == 1 ? kCentre : kCentre + 2500.0f * std::cos(angle);
        const float y = id == 1 ? kCentre : kCentre + 2500.0f * std::sin(angle);
        text += Format("%u 32 agent=%u creationValue=%u def=1 flags=0 position=%.0f,%.0f facing=1,0 facingMode=1 "
                       "maxSpeed=%u moveSpeed=1 boundingRadius=20 teamRadius=5 targetPoint=inf,inf "
                       "segmentPoint=inf,inf\n",
                       0u, id, id * 10, x, y, 400 + 20 * id);
    }
    for (uint32_t t = 100; t <= kFrames * kFrameMs; t += 100) {
        text += Format("%u 30 time=100\n", t);
        if (t == 500) {
            for (AgentId id = 2; id <= kAgents; ++id) {
                const float angle = 6.2831853f * (float)(id - 2) / (float)(kAgents - 1);
                text += Format("500 41 agent=%u point=%.0f,%.0f\n", id, kCentre - 2500.0f * std::cos(angle),
                               kCentre - 2500.0f * std::sin(angle));
            }
        }
    }
    return text;
}

const float kSceneEye[3] = {kCentre, kCentre - 3200, -2400};
const float kSceneTarget[3] = {kCentre, kCentre, 0};

} // namespace
