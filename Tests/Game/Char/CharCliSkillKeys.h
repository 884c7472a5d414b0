// CharCliSkillKeys: what a skill bar holds for the skill use's tests, set through the
// skill bar seam: the skill and copy on a key, and a key the bar will not use now.
#pragma once

#include "Game/Char/Cli/CharCli.h"

#include <string>

inline void CharTestSkillKeysReset() {
    CharCliSkillSeamReset();
}
inline void CharTestSetHotKey(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    CharCliSkillSeamSetHotKey(agent, hotKey, skill, copy);
}
// The bar answers the use of any key with a refusal (a key still recharging).
inline void CharTestSetKeysBusy() {
    CharCliSkillSeamSetUseAnswer(6);
}
// Whether the bar was told of a use of the key's skill and copy (the store's pending
// use; the seam records the call).
inline bool CharTestUsePending(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    (void)hotKey;
    const std::string call = "SkillPendingAdd(" + std::to_string(agent) + ", " + std::to_string(skill) + ", " +
                             std::to_string(copy) + ")";
    for (unsigned i = 0; i < CharCliSeamCount(); ++i)
        if (call == CharCliSeamGet(i))
            return true;
    return false;
}
