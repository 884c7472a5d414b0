// CharData: the small pure codings the character client, the composite models, the
// character creation screens and the attribute and skill windows share: the fields of
// the appearance word, the attribute point costs per attribute level, the experience
// each number of skills requires, and the price table by count. No state; every
// argument comes from our own callers, so a bad one is an assertion.
#pragma once

#include <cstdint>

// One field of the appearance word: (word >> shift) & ((1 << width) - 1).
struct CharAppearanceSlot {
    uint32_t slot;
    uint32_t shift;
    uint32_t width;
};
constexpr uint32_t CHAR_APPEARANCE_SLOTS = 8;
enum : uint32_t {
    CHAR_APPEARANCE_PRIMARY = 3, // the primary profession
    CHAR_APPEARANCE_SEX = 6,     // the player's grammatical sex
};
extern const CharAppearanceSlot s_appearanceSlot[CHAR_APPEARANCE_SLOTS];

// The value's low `width` bits moved to the slot's place in the word.
uint32_t CharDataAppearanceEncode(uint32_t slot, uint32_t value);
uint32_t CharDataAppearanceDecode(uint32_t slot, uint32_t word);

// Attribute levels 0 to 12; the step past 12 costs 0xFFFFFFFF (there is none).
constexpr uint32_t CHAR_ATTRIB_LEVELS = 13;
constexpr uint32_t CHAR_ATTRIB_NO_LEVEL = 0xFFFFFFFF;
extern const uint32_t s_attribPoints[CHAR_ATTRIB_LEVELS];
// The points of attribute level `level` (0 for level 0).
uint32_t CharDataAttribPointsForLevel(uint32_t level);
// The points the step from `level` to `level + 1` costs.
uint32_t CharDataAttribPointsForNextLevel(uint32_t level);

// The experience n skills require: 300 n^2 + 1700 n below 22, 15000 n - 147400 from 22.
uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills);
// The requirements of the number of skills `experience` pays for and of the next one.
void CharDataExperienceGetSkillLevel(uint32_t experience, uint32_t* outCurrent, uint32_t* outNext);

// The price table's entry for min(count, 20).
uint32_t CharDataPriceForCount(uint32_t count);
