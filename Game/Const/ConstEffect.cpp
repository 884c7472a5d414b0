// ConstEffect, ConstAura, ConstGlow and ConstNpcBang: row access.
#include "Game/Const/ConstEffect.h"

#include "Game/Const/ConstEffectContent.h"
#include "Game/Const/ConstLocal.h"

namespace {

// Gives read-only access to four visual tables, two built at compile time and two written out
// here. A getter uses its index as the row position and does not compare the id stored in the row,
// so table order is what makes a lookup right. A bad index is reported by ASSERT and then answered
// with null.
constexpr ConstContent::EffectTable s_effectTable = ConstContent::MakeEffectTable();
// A reference to the array, not a pointer, so arrsize still sees the row count.
constexpr const ConstEffectData (&s_effect)[EFFECTS] = s_effectTable.rows;
constexpr ConstContent::AuraTable s_auraTable = ConstContent::MakeAuraTable();
constexpr const ConstAuraData (&s_aura)[AURAS] = s_auraTable.rows;

const ConstGlowData s_glow[] = {
    {0, 0x005e94}, {1, 0x409400}, {2, 0xc00000}, {3, 0x008000}, {4, 0x800080},  {5, 0x0000c0},
    {6, 0xe987a7}, {7, 0xc8c800}, {8, 0x848eb5}, {9, 0x8cf7f7}, {10, 0x606000},
};
static_assert(arrsize(s_glow) == GLOWS);

const ConstNpcBangData s_npcBang[] = {
    {0, 22568, {330414, 330418}},  {1, 266103, {330415, 330419}}, {2, 266104, {330416, 330420}},
    {3, 275832, {330417, 330421}}, {4, 275832, {330417, 330421}}, {5, 22568, {330414, 330418}},
    {6, 333482, {333484, 333486}}, {7, 333483, {333485, 333487}},
};
// The array takes its length from its initialiser, so an added or dropped row stops the build
// until NPC_BANGS agrees.
static_assert(arrsize(s_npcBang) == NPC_BANGS);

} // namespace

const ConstEffectData* ConstEffectGet(unsigned index) {
    ASSERT(index < arrsize(s_effect));
    return index < arrsize(s_effect) ? &s_effect[index] : nullptr;
}

const ConstAuraData* ConstAuraGet(unsigned index) {
    ASSERT(index < arrsize(s_aura));
    return index < arrsize(s_aura) ? &s_aura[index] : nullptr;
}

const ConstGlowData* ConstGlowGet(unsigned index) {
    ASSERT(index < arrsize(s_glow));
    return index < arrsize(s_glow) ? &s_glow[index] : nullptr;
}

const ConstNpcBangData* ConstNpcBangGet(unsigned index) {
    ASSERT(index < arrsize(s_npcBang));
    return index < arrsize(s_npcBang) ? &s_npcBang[index] : nullptr;
}
