// CharCliSkillSeams: what the skill bar store will answer the skill use: the skill on a
// hot key and whether it may be used now. Tests fill the table; without an entry a key
// holds no skill. The skill bar store replaces this file.
#include "Game/Char/Cli/CharCli.h"

#include <map>
#include <utility>

namespace {

struct SkillSeam {
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> keys;
    uint32_t useAnswer = 0;
};
SkillSeam* s_skillSeam;

SkillSeam& Seam() {
    if (!s_skillSeam)
        s_skillSeam = new SkillSeam();
    return *s_skillSeam;
}

} // namespace

bool CharCliSkillGetHotKey(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
    *skill = *copy = 0;
    if (!s_skillSeam)
        return false;
    auto it = s_skillSeam->keys.find({agent, hotKey});
    if (it == s_skillSeam->keys.end())
        return false;
    *skill = it->second.first;
    *copy = it->second.second;
    return true;
}

uint32_t SkillBarCheckUse(uint32_t, uint32_t) {
    return s_skillSeam ? s_skillSeam->useAnswer : 0;
}

void CharCliSkillSeamSetHotKey(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    Seam().keys[{agent, hotKey}] = {skill, copy};
}

void CharCliSkillSeamSetUseAnswer(uint32_t answer) {
    Seam().useAnswer = answer;
}

void CharCliSkillSeamReset() {
    delete s_skillSeam;
    s_skillSeam = nullptr;
}
