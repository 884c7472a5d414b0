// ConstEffect, ConstAura, ConstGlow and ConstNpcBang: the visual tables the agent
// views read. Rows are read-only and indexed by their id; an effect id of 2077
// (EFFECTS) is no effect.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned AURAS = 44;
constexpr unsigned GLOWS = 11;
constexpr unsigned NPC_BANGS = 8;
constexpr uint32_t EFFECT_DEFAULT_VALUE = 0x64000000;

struct ConstEffectData {
    uint32_t effectId; // equals the row
    uint32_t fileId;   // archive file id
    uint32_t zero;
    uint32_t value; // EFFECT_DEFAULT_VALUE in most rows
};
static_assert(sizeof(ConstEffectData) == 16);

struct ConstAuraData {
    uint32_t auraId; // equals the row
    uint32_t fileId;
    uint32_t value;
};
static_assert(sizeof(ConstAuraData) == 12);

struct ConstGlowData {
    uint32_t glowId; // equals the row
    uint32_t rgb;    // 0xRRGGBB
};
static_assert(sizeof(ConstGlowData) == 8);

struct ConstNpcBangData {
    uint32_t id; // equals the row
    uint32_t text;
    uint32_t fileId[2];
};
static_assert(sizeof(ConstNpcBangData) == 16);

const ConstEffectData* ConstEffectGet(unsigned index);
const ConstAuraData* ConstAuraGet(unsigned index);
const ConstGlowData* ConstGlowGet(unsigned index);
const ConstNpcBangData* ConstNpcBangGet(unsigned index);
