// CharData: the appearance word's fields, the attribute point table, the skill
// experience requirements and the price table (see CharData.h).
//
// The skill level is found from the inverse of the requirement's quadratic taken in
// single precision and then corrected by one either way, so it is exact at every
// requirement boundary whatever the square root rounds to; the build forbids
// contraction into fused multiply-adds, so the value is the same on every machine.
#include "Game/Char/CharData.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cmath>

const CharAppearanceSlot s_appearanceSlot[CHAR_APPEARANCE_SLOTS] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};

const uint32_t s_attribPoints[CHAR_ATTRIB_LEVELS] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, CHAR_ATTRIB_NO_LEVEL};

namespace {

constexpr uint32_t kCharDataPrices[] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                        300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};
constexpr uint32_t kCharDataLinearFrom = 22;
constexpr uint32_t kCharDataLinearExperience = 182600; // the requirement of 22 skills

const CharAppearanceSlot& CharDataSlot(uint32_t slot) {
    ASSERTMSG(slot < CHAR_APPEARANCE_SLOTS, "slot < arrsize(s_appearanceSlot)");
    const CharAppearanceSlot& data = s_appearanceSlot[slot < CHAR_APPEARANCE_SLOTS ? slot : 0];
    ASSERTMSG(data.slot == slot, "data.slot == slot");
    return data;
}

uint32_t CharDataMask(uint32_t width) {
    return (1u << width) - 1u;
}

} // namespace

uint32_t CharDataAppearanceEncode(uint32_t slot, uint32_t value) {
    const CharAppearanceSlot& data = CharDataSlot(slot);
    return (value & CharDataMask(data.width)) << data.shift;
}

uint32_t CharDataAppearanceDecode(uint32_t slot, uint32_t word) {
    const CharAppearanceSlot& data = CharDataSlot(slot);
    return (word >> data.shift) & CharDataMask(data.width);
}

uint32_t CharDataAttribPointsForLevel(uint32_t level) {
    ASSERTMSG(level < CHAR_ATTRIB_LEVELS, "level < arrsize(s_attribPoints)");
    if (!level || level >= CHAR_ATTRIB_LEVELS)
        return 0;
    return s_attribPoints[level - 1];
}

uint32_t CharDataAttribPointsForNextLevel(uint32_t level) {
    ASSERTMSG(level < CHAR_ATTRIB_LEVELS, "level < arrsize(s_attribPoints)");
    return level < CHAR_ATTRIB_LEVELS ? s_attribPoints[level] : CHAR_ATTRIB_NO_LEVEL;
}

uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills) {
    const uint64_t n = skills;
    const uint64_t need = n < kCharDataLinearFrom ? 300 * n * n + 1700 * n : 15000 * n - 147400;
    // Counts no 32-bit experience can pay for (from 286,343 on) need the most there is.
    return need > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)need;
}

void CharDataExperienceGetSkillLevel(uint32_t experience, uint32_t* outCurrent, uint32_t* outNext) {
    uint32_t skills;
    if (experience >= kCharDataLinearExperience) {
        skills = (uint32_t)(((uint64_t)experience + 147400) / 15000);
    } else {
        // The product and the root round in single precision; the correction below
        // makes the count exact whichever way they rounded.
        const float root = std::sqrt(1200.0f * (float)experience + 2890000.0f) - 1700.0f;
        const uint32_t r = (uint32_t)std::lrint(root);
        const uint32_t m = r / 600;
        if (experience < CharDataExperienceGetSkillRequirement(m))
            skills = m - 1;
        else if (experience >= CharDataExperienceGetSkillRequirement(m + 1))
            skills = m + 1;
        else
            skills = m;
    }
    ASSERTMSG(experience >= CharDataExperienceGetSkillRequirement(skills),
              "experience >= CharDataExperienceGetSkillRequirement(skills)");
    *outCurrent = CharDataExperienceGetSkillRequirement(skills);
    *outNext = CharDataExperienceGetSkillRequirement(skills + 1);
}

uint32_t CharDataPriceForCount(uint32_t count) {
    return kCharDataPrices[count < 20 ? count : 20];
}
