// ConstSkillContent: PLACEHOLDER skill rows, generated.
//
// The real rows are game content this client does not carry. This file builds 3,433
// rows of the right layout so that every accessor and rule works; the flag bits and
// bar groups are spread so each bar rule has skills to act on. Replace this file
// with the game's content data (a literal s_skill table of the same type) when it
// arrives; nothing else changes. Included by ConstSkill.cpp only.
#pragma once

#include "Game/Const/ConstSkill.h"

namespace ConstContent {

struct SkillTable {
    ConstSkillData rows[SKILLS];
};

constexpr SkillTable MakeSkillTable() {
    SkillTable t{};
    for (uint32_t i = 0; i < SKILLS; ++i) {
        ConstSkillData& s = t.rows[i];
        s.skillId = i;
        s.group = i / 16;
        s.chapter = i % 6;
        s.type = i % 30;
        s.flags = 0;
        if (i % 37 == 5)
            s.flags |= SKILL_FLAG_ONE_PER_BAR;
        if (i % 41 == 7)
            s.flags |= SKILL_FLAG_REPEATABLE;
        if (i % 29 == 3)
            s.flags |= SKILL_FLAG_THREE_PER_BAR;
        s.profession = uint8_t(i % 11);
        s.attribute = uint8_t(i % 52);
        s.barGroup = i % 53 == 11 ? 5 : i % 53 == 12 ? 6 : 48;
        s.playerSkill = i % 9 == 8 ? 0 : 1;
        s.linkedSkill = SKILLS;
        s.energy = uint8_t(i % 19);
        s.adrenaline = 0;
        s.activation = 1.0f;
        s.aftercast = 0.75f;
        s.duration0 = 5;
        s.duration15 = 20;
        s.recharge = i % 2 ? 10 : SKILL_RECHARGE_NONE;
        s.scaleA0 = 10;
        s.scaleA15 = 40;
        s.range[0] = 156.0f;
        s.range[1] = 1000.0f;
        for (uint32_t& e : s.effect)
            e = EFFECTS;
        s.icon = 100000 + i;
        s.text[0] = 60000 + 3 * i;
        s.text[1] = 60001 + 3 * i;
        s.text[2] = 60002 + 3 * i;
    }
    return t;
}

} // namespace ConstContent
