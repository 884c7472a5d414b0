// ConstEffectContent: PLACEHOLDER effect and aura rows, generated.
//
// The effect and aura rows are game content this client does not carry; these rows
// have the right layout and the common values. Replace this file with the game's
// content data (literal s_effect and s_aura tables of the same types). Included by
// ConstEffect.cpp only.
#pragma once

#include "Game/Const/ConstEffect.h"

namespace ConstContent {

struct EffectTable {
    ConstEffectData rows[EFFECTS];
};
struct AuraTable {
    ConstAuraData rows[AURAS];
};

constexpr EffectTable MakeEffectTable() {
    EffectTable t{};
    for (uint32_t i = 0; i < EFFECTS; ++i)
        t.rows[i] = {i, 200000 + i, 0, EFFECT_DEFAULT_VALUE};
    return t;
}

constexpr AuraTable MakeAuraTable() {
    AuraTable t{};
    for (uint32_t i = 0; i < AURAS; ++i)
        t.rows[i] = {i, 210000 + i, EFFECT_DEFAULT_VALUE};
    return t;
}

} // namespace ConstContent
