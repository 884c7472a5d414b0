// GmSelectRecorder: a made-up world behind the selection table for the tests of
// selection and the action menus: agents by id with their type, allegiance, death and
// player number, the character's and the mission's state, and every game message, call,
// walk and UI message told, as lines in order.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmSelectLocal.h"

#include <map>
#include <string>
#include <vector>

namespace GmSelectRecorder {


// Replaces the function table that selection works through with functions that answer from one
// World and write down what they are told to do. A test points w at its World, fills in agents and
// flags, calls InstallRecorders, runs the code under test and compares World::calls. Queries read
// the World at the moment of the call, so a test can change it between steps. Most commands only
// add a line; setManual also changes the state that later queries see.
constexpr uint32_t CHAR = 0xDB, GADGET = 0x200, ITEM = 0x400, OTHER = 0x100;
constexpr uint32_t SELF = 10, TARGET = 20, PARTNER = 30, HENCHMAN = 40;

struct Agent {
    uint32_t type;
    uint8_t allegiance;
    bool dead;
    uint32_t player;
};

struct World {
    std::map<uint32_t, Agent> agents;
    // The agent map starts empty, so SELF is controlled but not valid until a test adds it.
    uint32_t controlled = SELF;
    bool observer = false;
    uint32_t gameMap = 1;
    uint32_t mission = 1;
    bool equipped = true, class4 = false, blocked = false, callKey = false, cinematic = false, hintHidden = false;
    uint32_t autoTarget = 0, manual = 0;
    std::vector<uint32_t> watchablePlayers, watchableAgents;
    // The index is the party slot, so the entries must stand in slot order.
    std::vector<std::pair<uint32_t, uint32_t>> slots; // {state, id}
    // What pick returns, whatever filter or point it is given.
    uint32_t picked = 0;
    std::vector<std::string> calls;
};
// Not owned here and null until a test sets it. The table's functions use it without a check, so
// it must be set before the first of them runs.
inline World* w;

// Numbers come out in decimal: a filter of 0xDB is recorded as "pick 219".
inline std::string Str(const char* name, uint32_t a) {
    return std::string(name) + " " + std::to_string(a);
}
inline std::string Str(const char* name, uint32_t a, uint32_t b) {
    return Str(name, a) + " " + std::to_string(b);
}
inline bool Contains(const std::vector<uint32_t>& list, uint32_t value) {
    for (uint32_t v : list)
        if (v == value)
            return true;
    return false;
}
// Null for an unknown id. The pointer stays good while other agents are added, since map nodes
// don't move, but not once its own agent is erased.
inline const Agent* Find(uint32_t agent) {
    auto it = w->agents.find(agent);
    return it == w->agents.end() ? nullptr : &it->second;
}

// The lambdas capture nothing, which lets them become plain function pointers; this is why the
// World is reached through a global.
inline void InstallRecorders() {
    GmSelectProcs* p = GmSelectGetProcs();
    p->valid = [](uint32_t a) { return Find(a) != nullptr; };
    p->type = [](uint32_t a) { return Find(a) ? Find(a)->type : 0u; };
    // The cast keeps the lambda's return type at uint8_t; with a plain 0 it would become int and
    // no longer fit a pointer to a function returning uint8_t.
    p->allegiance = [](uint32_t a) { return Find(a) ? Find(a)->allegiance : (uint8_t)0; };
    // Death is the one flag reported. A dead agent stays valid, and an unknown one gives 0, the
    // same as a living one.
    p->charFlags = [](uint32_t a) { return Find(a) && Find(a)->dead ? 0x10u : 0u; };
    p->playerNumber = [](uint32_t a) { return Find(a) ? Find(a)->player : 0u; };
    p->classFlag4 = [](uint32_t) { return w->class4; };
    p->equippedFlag = [](uint32_t) { return w->equipped; };
    p->observer = [] { return w->observer; };
    p->controlled = [] { return w->controlled; };
    p->gameMap = [] { return w->gameMap; };
    p->mission = [] { return w->mission; };
    // The map is walked in ascending id, so if agents 10 and 30 share a player number, 10 is
    // returned. Asking for player 0 finds the first agent whose number is 0.
    p->playerAgent = [](uint32_t player) {
        for (auto& [id, agent] : w->agents)
            if (agent.player == player)
                return id;
        return 0u;
    };
    p->actionsBlocked = [] { return w->blocked; };
    p->callKeyDown = [] { return w->callKey; };
    p->inCinematic = [] { return w->cinematic; };
    p->hintHidden = [] { return w->hintHidden; };
    // Past the last slot it returns false and leaves both outputs untouched.
    p->partySlot = [](uint32_t slot, uint32_t* state, uint32_t* id) {
        if (slot >= w->slots.size())
            return false;
        *state = w->slots[slot].first;
        *id = w->slots[slot].second;
        return true;
    };
    p->playerIsWatchable = [](uint32_t player) { return Contains(w->watchablePlayers, player); };
    p->agentIsWatchable = [](uint32_t agent) { return Contains(w->watchableAgents, agent); };
    p->autoTarget = [] { return w->autoTarget; };
    p->manualTarget = [] { return w->manual; };
    // Stores as well as records, so that manualTarget answers with the new agent afterwards.
    p->setManual = [](uint32_t a) {
        w->manual = a;
        w->calls.push_back(Str("manual", a));
    };
    p->send37 = [](uint32_t a, uint32_t c) { w->calls.push_back(Str("37", a, c)); };
    p->send50 = [](uint32_t a) { w->calls.push_back(Str("50", a)); };
    p->send56 = [](uint32_t a, uint32_t c) { w->calls.push_back(Str("56", a, c)); };
    p->send62 = [](uint32_t a, uint32_t c) { w->calls.push_back(Str("62", a, c)); };
    p->send80 = [](uint32_t a, uint32_t c) { w->calls.push_back(Str("80", a, c)); };
    p->sendCall = [](uint32_t code, uint32_t a) { w->calls.push_back(Str("call", code, a)); };
    p->watchAgent = [](uint32_t a) { w->calls.push_back(Str("65", a)); };
    p->watchPlayer = [](uint32_t pl) { w->calls.push_back(Str("67", pl)); };
    p->walkToAgent = [](uint32_t a) { w->calls.push_back(Str("walkTo", a)); };
    p->walkToPoint = [](const float*) { w->calls.push_back("walkPoint"); };
    p->pick = [](uint32_t filter, const float*) {
        w->calls.push_back(Str("pick", filter));
        return w->picked;
    };
    p->camNoteSelect = [] { w->calls.push_back("camSelect"); };
    p->camNoteInteract = [] { w->calls.push_back("camInteract"); };
    p->camSetAgent = [](uint32_t a) { w->calls.push_back(Str("camAgent", a)); };
    p->closeNpcWindows = [](uint32_t) { w->calls.push_back("closeNpc"); };
    p->dropFocus = [] { w->calls.push_back("dropFocus"); };
    // The message id decides how the record is read. An agent selection with flags 2 and id 20
    // becomes "b1 2 20", flags first. For ids without a branch of their own the first uint32_t is
    // recorded, so their record must be non-null and at least four bytes long.
    p->broadcast = [](uint32_t msgId, const void* record) {
        if (msgId == UI_MSG_GAME_SELECT_AGENT || msgId == UI_MSG_GAME_SELECT_PLAYER) {
            const UiMsgGameSelect* s = (const UiMsgGameSelect*)record;
            w->calls.push_back(Str(msgId == UI_MSG_GAME_SELECT_AGENT ? "b1" : "b2", s->selectFlags, s->id));
        } else if (msgId == GM_UI_MSG_HINT) {
            const CharCliHint* h = (const CharCliHint*)record;
            w->calls.push_back(Str("hint", h->durationMs, h->b));
        } else {
            w->calls.push_back(Str("ui", msgId, *(const uint32_t*)record));
        }
    };
}

} // namespace GmSelectRecorder
