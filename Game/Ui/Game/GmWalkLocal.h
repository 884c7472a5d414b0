// GmWalkLocal: what walking asks of the rest of the game, shared by GmWalk.cpp and its
// tests, which put a recorder in place of the character module, the camera, the ground
// pick and the event timers.
#pragma once

#include "Game/Ui/Game/GmApi.h"

#include "Engine/Event/Event.h"

struct MapPoint;
struct GmWalkWorld {
    uint32_t (*now)(); // the millisecond tick
    uint32_t (*playerAgent)(uint32_t playerNumber);
    bool (*agentValid)(uint32_t agent);
    void (*position)(uint32_t agent, MapPoint* out);
    bool (*agentMoving)(uint32_t agent); // its view's motion is not zero
    bool (*pathing)();                   // the controlled character follows a path
    void (*getFacing)(float out[2]);
    void (*setFacing)(const float direction[2]);
    void (*moveDirection)(const float direction[2], float distance, float forward, float strafe, bool remember);
    void (*setTurn)(float rate);
    void (*stop)();
    void (*moveToPoint)(const GmWalkPoint& point);
    void (*moveToMapPoint)(const GmWalkPoint& point);
    void (*lookVector)(float out[3]);
    bool (*freeLook)();
    void (*camRequest)(uint32_t mode, uint32_t value);
    void (*noteTurnKey)();
    // The world point under a screen point at depth 0 (option 0) or 1 (option 1).
    void (*screenToWorld)(float out[3], float x, float y, int option);
    bool (*intersectRay)(const float origin[3], const float direction[3], uint32_t* plane, float point[3]);
    void (*showGroundCursor)(const MapPoint& point);
    // The map's walking point (its mission's start list 1) for an id; false when it has none.
    bool (*mapPoint)(uint32_t id, float out[2]);
    void (*timerAdd)(float seconds, EventHandler handler, uintptr_t argument);
    void (*timerRemove)(EventHandler handler, uintptr_t argument);
};
// Null restores the game's calls.
void GmWalkSetWorld(const GmWalkWorld* world);
const GmWalkWorld& GmWalkGetWorld();
// The whole record as the program starts with it (tests).
void GmWalkResetState();

// Key states with a double-tap timer.
enum : uint32_t {
    GM_WALK_STATE_FORWARD = 1,
    GM_WALK_STATE_BACK = 2,
    GM_WALK_KEYSTATES = 7,
};
constexpr float GM_WALK_TAP_SECONDS = 0.2f;
