// Compass: the circular radar of the game view (child 13, "Compass"). Around the point
// the view is centred on it shows what lies within COMPASS_RANGE world units, turned
// with the camera unless the compass lock is set, and above the disc a ring of
// hero-flag buttons. A flag picked up from a button or by key travels with the cursor
// and is dropped on the compass, on a map marker or in the 3-D world; the drop becomes
// a flag command to the game server, and the flag shows once the server answers.
//
// Guarantees: the components are made by the first paint, so every message that needs
// one does nothing before it; a flag command names a hero the party still has (a held
// flag whose hero left meanwhile is put down and logged); at most eight pings live at
// once and each goes after 3 s or with the agent it follows.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr float COMPASS_ASPECT = 1.1f;    // frame height to width
constexpr float COMPASS_RANGE = 4500.0f;  // world units from the centre to the rim
constexpr float COMPASS_RADIUS = 0.40625f; // the disc's radius, a fraction of the component square's side

// Hero command flags: 0 commands every hero and henchman of the party, 1..7 the
// activated heroes in the character module's order; AI_COMMAND_FLAGS means none.
constexpr uint32_t AI_COMMAND_FLAGS = 8;

// Application messages to the compass frame (FrameSendMessage: the argument's record or
// a pointer to the argument word, and an optional result word).
enum : uint32_t {
    COMPASS_MSG_DROP_FLAG_SCREEN = 70, // a record that starts with a point of the 3-D view (-1..1); result 1 when a flag was held
    COMPASS_MSG_DROP_FLAG_WORLD = 71,  // a world point {x, y}
    COMPASS_MSG_IS_HOLDING_FLAG = 72,  // result 1 while a flag is held
    COMPASS_MSG_SHOW_PATH = 73,        // {point count, points}
    COMPASS_MSG_FLAG_KEY = 74,         // the key index 0..7, or 8 (put the held flag down)
    COMPASS_MSG_CLEAR_FLAGS = 75,      // every placed flag is removed
    COMPASS_MSG_GET_HELD_FLAG = 76,    // result: the held flag, 8 when none
    COMPASS_MSG_IS_FLAG_PLACED = 77,   // flag 0..7; result 1 when it stands in the world
};

// The compass frame's procedure.
int32_t CompassProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The agent of the activated hero that flag 1..7 commands (its position in the
// character module's enumeration); 0 when the party has no such hero.
uint32_t CompassIntGetHeroAgent(uint32_t commandFlag);
