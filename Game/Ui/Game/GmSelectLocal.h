// GmSelectLocal: what selection and the action menus read of the world and whom they
// tell, as one table. The defaults are the agent views, the character, mission and
// party clients and the camera; tests put recorders in and the reset restores them.
// Only GmCoreAction.cpp, GmViewSelect.cpp and their tests include this.
#pragma once

#include <cstdint>

struct GmSelectProcs {
    // the world
    bool (*valid)(uint32_t agent);
    uint32_t (*type)(uint32_t agent); // the agent view's type (0xDB character, 0x200 gadget, 0x400 item)
    uint8_t (*allegiance)(uint32_t agent);
    uint32_t (*charFlags)(uint32_t agent); // 0x10: dead
    uint32_t (*playerNumber)(uint32_t agent);
    bool (*classFlag4)(uint32_t agent);
    // Whether the character is equipped to attack the agent.
    bool (*equippedFlag)(uint32_t agent);
    bool (*observer)();
    uint32_t (*controlled)(); // the controlled character's agent, 0 none
    uint32_t (*gameMap)();    // 1 in a game map, 0 in an outpost
    uint32_t (*mission)();
    uint32_t (*playerAgent)(uint32_t playerNumber);
    bool (*actionsBlocked)(); // the controlled character's state blocks actions
    bool (*callKeyDown)();    // the party-call key is held
    bool (*inCinematic)();
    bool (*hintHidden)(); // the hint queue is laid out of sight
    // The own party's slots: false past the end; state 0 a player (id = player number), 1
    // an agent (a henchman or hero).
    bool (*partySlot)(uint32_t slot, uint32_t* state, uint32_t* id);
    bool (*playerIsWatchable)(uint32_t playerNumber);
    bool (*agentIsWatchable)(uint32_t agent);
    // the targets
    uint32_t (*autoTarget)();
    uint32_t (*manualTarget)();
    void (*setManual)(uint32_t agent);
    // the game messages
    void (*send37)(uint32_t agent, uint32_t call);
    void (*send50)(uint32_t agent);
    void (*send56)(uint32_t agent, uint32_t call);
    void (*send62)(uint32_t agent, uint32_t call);
    void (*send80)(uint32_t agent, uint32_t call);
    void (*sendCall)(uint32_t code, uint32_t agent);
    void (*watchAgent)(uint32_t agent);   // 65
    void (*watchPlayer)(uint32_t player); // 67
    // the view, the camera and walking
    void (*walkToAgent)(uint32_t agent);
    void (*walkToPoint)(const float point[2]);
    uint32_t (*pick)(uint32_t filter, const float point[2]);
    void (*camNoteSelect)();
    void (*camNoteInteract)();
    void (*camSetAgent)(uint32_t agent);
    void (*closeNpcWindows)(uint32_t view);
    void (*dropFocus)();
    void (*broadcast)(uint32_t msgId, const void* record);
    void (*beginMouseLook)(uint32_t button);
};
GmSelectProcs* GmSelectGetProcs();
void GmSelectProcsReset();

// Filters of the click's pick and the camera agent's pick.
constexpr uint32_t GM_SELECT_FILTER_CHARACTER = 219;
// The modifier bits that, all held, pick the camera's agent (mission client flag 2).
constexpr uint32_t GM_SELECT_CAMERA_MODIFIERS = 0x7;
constexpr uint32_t GM_MISSION_CLIENT_FLAG_CAMERA_PICK = 0x2;
constexpr uint32_t GM_UI_MSG_AGENT_TRADE_OFFER = 0x100001a0;
constexpr uint32_t GM_UI_MSG_HINT = 0x100000df;
