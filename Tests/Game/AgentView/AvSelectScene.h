// AvSelectScene: the selection scene the end-to-end suites play. The server's movement
// messages add a controlled character (1) facing +y among three hostiles ahead (2 to 4)
// and two friends beside it (5 and 6); then the player, frame by frame: takes control of
// character 1 (frame 10), picks hostile 3 by the screen point of its figure (20), cycles
// to the next hostile (30), turns hostile auto-targeting on (40), selects friend 5 by
// hand with friend 6 under the mouse (50), and fires a projectile with a streak of class
// 5 from character 1's chest at hostile 3 (60). 90 frames of 16 ms watched from one
// eye. Needs a character client in the test's context and the character client's rows
// on the game connection (the selections go out as message 192).
#pragma once

#include "Game/AgentView/AvCharLocal.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Mission/Mission.h"
#include "Tests/Engine/Agent/AgentMinute.h"

#include <string>

namespace AvSelectScene {

inline constexpr unsigned FRAMES = 90;
inline constexpr uint32_t FRAME_MS = 16;
inline constexpr uint32_t NPC_CLASS = CHAR_CLASS_MONSTER_BASE + 1;
inline constexpr uint32_t CHAR_MASK = 0x20000DB; // every character but the controlled one
inline constexpr uint32_t HOSTILE_MASK = 0x8;
inline constexpr uint32_t STREAK_CLASS = 5;
inline constexpr float FLIGHT_SECONDS = 0.5f;
// The eye above and behind character 1; the far plane's rectangle at depth 8000 is
// 2 x HALF_WIDTH across and three quarters of that high.
inline const float EYE[3] = {5000, 4550, -900};
inline const float TARGET[3] = {5000, 5300, -40};
inline constexpr float HALF_WIDTH = 3200;

struct Agent {
    AgentId id;
    float x, y;
    uint8_t allegiance;
};
inline const Agent AGENTS[] = {{1, 5000, 5000, 1}, {2, 5000, 5300, 3}, {3, 4800, 5500, 3},
                               {4, 5250, 5600, 3}, {5, 4900, 5150, 1}, {6, 5150, 5200, 1}};

inline std::string Script() {
    using AgentMinute::Format;
    std::string text = "0 31 time=1000\n";
    for (const Agent& a : AGENTS)
        text += Format("0 32 agent=%u creationValue=%u def=1 flags=0 position=%g,%g facing=0,1 facingMode=1 "
                       "maxSpeed=200 moveSpeed=1 boundingRadius=20 teamToken=0 teamRadius=5 targetPoint=inf,inf "
                       "segmentPoint=inf,inf\n",
                       a.id, a.id * 10, a.x, a.y);
    for (uint32_t t = 100; t <= FRAMES * FRAME_MS; t += 100)
        text += Format("%u 30 time=100\n", t);
    return text;
}

// Before the first message: a game map and the characters' class, whose figure is the
// model file given (0: none).
inline void Prepare(uint32_t figureFileId) {
    MissionStandInTable mission = {};
    mission.map = 1;
    MissionStandInSet(mission);
    AvMapInit();
    const uint32_t words[5] = {figureFileId, 0, 0, 0, 0};
    CharCliNpcClassSet(1, words, 1, 20, nullptr);
}

// The character view of an agent the server added, of its side.
inline IAgentView::CCharView* Create(AgentId agent) {
    AvCharCreate(agent, NPC_CLASS);
    IAgentView::CCharView* view = AvCharFind(agent);
    for (const Agent& a : AGENTS)
        if (view && a.id == agent)
            view->m_allegiance = a.allegiance;
    return view;
}

// Where the middle of an agent's figure lies on the screen (-1..1), through the current
// view and projection.
inline void ScreenPoint(AgentId agent, float point[2]) {
    const IAgentView::CAgentView* view = ManagerFindAgent(agent);
    float p[3] = {view->m_position.x, view->m_position.y, view->m_position.z - 50};
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, p);
    GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, p);
    point[0] = p[0] / p[2];
    point[1] = p[1] / p[2];
}

// The player's doings in a frame, once the frame's models were collected; what they
// gave as lines of text. The projectile's model is the file given.
inline std::string Frame(unsigned frame, uint32_t boltFileId, AgentId* picked) {
    using AgentMinute::Format;
    switch (frame) {
    case 10:
        AvSetControlledAgent(1);
        return "";
    case 20: {
        float point[2];
        ScreenPoint(3, point);
        *picked = AvPickAgent(CHAR_MASK, point);
        AvSelectSetManualTarget(*picked);
        return Format("frame %u picked %u\n", frame, *picked);
    }
    case 30:
        AvSelectCycleNext(HOSTILE_MASK);
        return Format("frame %u cycled to %u\n", frame, AvSelectGetManualTarget());
    case 40:
        AvSelectSetAutoModeA(true);
        return "";
    case 50:
        AvSelectSetManualTarget(5);
        AvSetHover(6);
        return "";
    case 60: {
        const MathVec3& from = ManagerFindAgent(1)->m_position;
        const MathVec3& to = ManagerFindAgent(3)->m_position;
        const float start[3] = {from.x, from.y, from.z - 100}, end[3] = {to.x, to.y, to.z - 100};
        char16_t path[8];
        FileIdToPath(path, boltFileId);
        AvProjectile* projectile = ProjectileCreate(path, start, end, FLIGHT_SECONDS, 0);
        if (projectile)
            ProjectileSetStreak(projectile, STREAK_CLASS);
        return Format("frame %u projectile %s\n", frame, projectile ? "flying" : "refused");
    }
    case 61:
        return Format("frame %u projectiles in flight %u\n", frame, ProjectileGetCount());
    default:
        return "";
    }
}

} // namespace AvSelectScene
