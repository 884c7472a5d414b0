// CharCliSkillKeys: what a skill bar holds for the skill use's tests, set through the
// skill bar store itself: the skill and copy on a key, and keys the bar will not use now.
#pragma once

#include "Game/Char/Cli/CharCli.h"

#include <set>

namespace CharCliSkillKeysSupport {
// The agents whose bars the tests made since the last reset.
inline std::set<uint32_t> s_agents;
} // namespace CharCliSkillKeysSupport

inline void CharTestSkillKeysReset() {
    for (uint32_t agent : CharCliSkillKeysSupport::s_agents)
        SkillForget(agent);
    CharCliSkillKeysSupport::s_agents.clear();
}
inline void CharTestSetHotKey(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    if (CharCliSkillKeysSupport::s_agents.insert(agent).second)
        SkillBarSetAll(agent, 0, nullptr, nullptr, 1);
    SkillBarSetHotKey(agent, hotKey, skill, copy);
}
// Every key of the bars the tests made stops recharging for good, so the bar refuses
// their use.
inline void CharTestSetKeysBusy() {
    for (uint32_t agent : CharCliSkillKeysSupport::s_agents)
        for (uint32_t key = 0; key < CHAR_SKILL_HOTKEYS; ++key) {
            uint32_t skill = 0, copy = 0;
            if (CharCliSkillGetHotKey(agent, key, &skill, &copy))
                SkillBarDisableRecharge(agent, skill, copy);
        }
}
// Whether the bar holds a pending use of the key (the skill use's step before its send).
inline bool CharTestUsePending(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    uint32_t held = 0, heldCopy = 0;
    return CharCliSkillGetHotKey(agent, hotKey, &held, &heldCopy) && held == skill && heldCopy == copy &&
           CharCliSkillIsPending(agent, hotKey);
}
