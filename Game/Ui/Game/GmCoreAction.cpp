// GmCoreAction: the actions a player can take on an agent in the world. It decides which
// world actions an agent offers and which one is its default, labels them, and performs
// them as the character client's game messages (or a walk, a call or a UI message).
//
// Guarantees: an observer or an invalid target is offered nothing and nothing is sent for
// it; the controlled character, or anyone while the controlled character is dead, is only
// offered the call; no game message is sent without a controlled character, and the
// messages that move the character are not sent while its state blocks actions. The
// character client's senders cancel the character's current action themselves, once.
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmSelectLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

namespace {

constexpr uint32_t GM_TYPE_CHARACTER = 0xDB, GM_TYPE_GADGET = 0x200, GM_TYPE_ITEM = 0x400;
constexpr uint32_t GM_CHAR_FLAG_DEAD = 0x10;
constexpr uint8_t GM_ALLEGIANCE_NOT_A_CHARACTER = 7;
constexpr uint32_t GM_CALL_CODE_DEAD = 0, GM_CALL_CODE_AGENT = 10, GM_CALL_CODE_WALK = 3;
constexpr uint32_t GM_LABEL_WALK_NOT_LIVING = 38891;

// The order the menu lists the world actions in after the default one.
const uint32_t s_displayOrder[WORLD_ACTIONS] = {0, 3, 5, 1, 2, 4};
// Label text of world action n.
const uint32_t s_worldLabel[WORLD_ACTIONS] = {38887, 38890, 38892, 38893, 38894, 38895};

uint32_t Bit(uint32_t action) {
    return 1u << action;
}

bool IsCharacter(uint32_t agent) {
    return GmSelectGetProcs()->type(agent) == GM_TYPE_CHARACTER;
}

bool IsDead(uint32_t agent) {
    return (GmSelectGetProcs()->charFlags(agent) & GM_CHAR_FLAG_DEAD) != 0;
}

bool IsLivingCharacter(uint32_t agent) {
    const GmSelectProcs* p = GmSelectGetProcs();
    return p->valid(agent) && IsCharacter(agent) && !IsDead(agent);
}

// The world actions the agent offers (bits 0..5).
uint32_t WorldMask(uint32_t agent) {
    const GmSelectProcs* p = GmSelectGetProcs();
    uint32_t mask = Bit(1);
    uint8_t allegiance = GM_ALLEGIANCE_NOT_A_CHARACTER;
    switch (p->type(agent)) {
        case GM_TYPE_CHARACTER:
            allegiance = p->allegiance(agent);
            if (IsDead(agent) || allegiance < 1 || allegiance > 6)
                break;
            if (allegiance == 2 || allegiance == 3)
                mask |= p->equippedFlag(agent) ? Bit(0) : 0;
            else if (allegiance == 6)
                mask |= Bit(2);
            else if (p->gameMap() == 0 && p->classFlag4(agent))
                mask |= Bit(2);
            break;
        case GM_TYPE_GADGET:
            mask |= Bit(5);
            break;
        case GM_TYPE_ITEM:
            mask |= Bit(3);
            break;
        default:
            break;
    }
    if (p->playerNumber(agent) && allegiance != GM_ALLEGIANCE_HOSTILE)
        mask |= Bit(4);
    return mask;
}

uint32_t CallFlag(bool doubleClick) {
    return !doubleClick && GmSelectGetProcs()->callKeyDown() ? 1u : 0u;
}

} // namespace

uint32_t GmCoreActionGetDefaultWorld(uint32_t agent) {
    const GmSelectProcs* p = GmSelectGetProcs();
    switch (p->type(agent)) {
        case GM_TYPE_GADGET:
            return 5;
        case GM_TYPE_ITEM:
            return 3;
        case GM_TYPE_CHARACTER:
            break;
        default:
            return GM_WORLD_ACTION_NONE;
    }
    if (IsDead(agent))
        return 1;
    const uint8_t allegiance = p->allegiance(agent);
    switch (allegiance) {
        case 2:
        case 3:
            return p->equippedFlag(agent) ? 0 : 1;
        case 6:
            return 2;
        case 1:
        case 4:
        case 5:
            if (p->gameMap() == 1)
                return 1;
            return p->classFlag4(agent) ? 2 : 1;
        default:
            return GM_WORLD_ACTION_NONE;
    }
}

unsigned GmCoreActionBuildList(uint32_t agent, uint32_t codes[CORE_ACTIONS]) {
    const GmSelectProcs* p = GmSelectGetProcs();
    if (!agent || !p->valid(agent) || p->observer())
        return 0;
    unsigned count = 0;
    const uint32_t controlled = p->controlled();
    const bool controlledDead = controlled && IsDead(controlled);
    if (agent != controlled && !controlledDead) {
        const uint32_t mask = WorldMask(agent);
        const uint32_t first = GmCoreActionGetDefaultWorld(agent);
        if (first < WORLD_ACTIONS && (mask & Bit(first)))
            codes[count++] = CORE_ACTION_WORLD_FIRST + first;
        for (uint32_t action : s_displayOrder)
            if (action != first && (mask & Bit(action)))
                codes[count++] = CORE_ACTION_WORLD_FIRST + action;
    }
    codes[count++] = CORE_ACTION_CALL;
    return count;
}

uint32_t GmCoreActionGetLabel(uint32_t code, uint32_t agent) {
    if (code == CORE_ACTION_CALL)
        return GM_CORE_ACTION_TEXT_CALL;
    if (code < CORE_ACTION_WORLD_FIRST || code >= CORE_ACTION_WORLD_TERM)
        return GM_CORE_ACTION_TEXT_NONE;
    const uint32_t action = code - CORE_ACTION_WORLD_FIRST;
    if (action == 1 && !IsLivingCharacter(agent))
        return GM_LABEL_WALK_NOT_LIVING;
    return s_worldLabel[action];
}

void GmCoreActionPerform(uint32_t code, uint32_t agent) {
    const GmSelectProcs* p = GmSelectGetProcs();
    if (code == CORE_ACTION_CALL) {
        const bool deadCharacter = p->valid(agent) && IsCharacter(agent) && IsDead(agent);
        p->sendCall(deadCharacter ? GM_CALL_CODE_DEAD : GM_CALL_CODE_AGENT, agent);
        return;
    }
    if (code >= CORE_ACTION_WORLD_FIRST && code < CORE_ACTION_WORLD_TERM)
        GmCoreActionPerformWorld(code - CORE_ACTION_WORLD_FIRST, agent, false);
}

void GmCoreActionPerformWorld(uint32_t action, uint32_t agent, bool doubleClick) {
    ASSERTMSG(action < WORLD_ACTIONS, "action < WORLD_ACTIONS");
    const GmSelectProcs* p = GmSelectGetProcs();
    if (action >= WORLD_ACTIONS)
        return;
    if (action == 4) {
        p->broadcast(GM_UI_MSG_AGENT_TRADE_OFFER, &agent);
        return;
    }
    const uint32_t call = CallFlag(doubleClick);
    if (action == 1 && !IsLivingCharacter(agent)) {
        // Anything but a living character is walked up to; the party hears of it with the call.
        p->walkToAgent(agent);
        if (call)
            p->sendCall(GM_CALL_CODE_WALK, agent);
        return;
    }
    if (!p->controlled())
        return;
    if (action == 0) {
        // Attacks are only for game maps; an attack on the automatic target fixes it.
        if (p->gameMap() != 1)
            return;
        p->send37(agent, call);
        if (agent == p->autoTarget())
            p->setManual(agent);
        return;
    }
    if (p->actionsBlocked())
        return;
    switch (action) {
        case 1:
            p->send50(agent);
            break;
        case 2:
            p->send56(agent, call);
            break;
        case 3:
            p->send62(agent, call);
            break;
        default:
            p->send80(agent, call);
            break;
    }
}
