// The character data encodings: appearance fields, attribute point costs, skill
// experience requirements and the price table.
#include "Game/Char/CharData.h"
#include "Game/Char/Cli/CharCli.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Checks the character data calculations against tables and a formula written out here, so that a
// wrong entry or boundary in the module shows. The appearance and price tests also put the same
// inputs through the CharCli functions, which must agree with the CharData ones. The tests share
// no state and need no order.
TEST(CharData, AppearanceFieldsDecodeEncodeAndRoundTrip) {
    // Slot 3 is the 4 bits from bit 20: 0x00500000 shifted down by 20 is 5, and 0x15 keeps its low
    // 4 bits, which are 5 again.
    EXPECT_EQ(CharDataAppearanceDecode(3, 0x00500000), 5u);
    EXPECT_EQ(CharDataAppearanceEncode(3, 0x15), 0x00500000u) << "the value is masked to 4 bits";
    EXPECT_EQ(CharCliAppearanceDecode(3, 0x00500000), 5u);
    EXPECT_EQ(CharCliAppearanceEncode(3, 0x15), 0x00500000u);
    // Slot 6 is bit 0 alone, so 0xFFFFFFFE gives 0 and 0x80000001 gives 1.
    for (uint32_t word : {0u, 1u, 0xFFFFFFFEu, 0x80000001u})
        EXPECT_EQ(CharDataAppearanceDecode(6, word), word & 1) << std::hex << word;
    // Every slot keeps its masked value and no other slot's bits.
    uint32_t all = 0;
    for (uint32_t slot = 0; slot < CHAR_APPEARANCE_SLOTS; ++slot) {
        const uint32_t mask = (1u << s_appearanceSlot[slot].width) - 1;
        // mask + 1 is the first value too wide for the slot and must encode as 0; with 4 bits, 16
        // becomes 0.
        for (uint32_t value : {0u, 1u, mask, mask + 1, 0xFFFFFFFFu, 0x5A5A5A5Au}) {
            const uint32_t word = CharDataAppearanceEncode(slot, value);
            EXPECT_EQ(CharDataAppearanceDecode(slot, word), value & mask) << slot << " " << value;
            EXPECT_EQ(word & ~(mask << s_appearanceSlot[slot].shift), 0u) << slot;
        }
        // Here all holds the bits of the earlier slots; this slot's own bits are added after the
        // check.
        EXPECT_EQ(all & CharDataAppearanceEncode(slot, 0xFFFFFFFF), 0u) << "slot " << slot << " overlaps";
        all |= CharDataAppearanceEncode(slot, 0xFFFFFFFF);
    }
    EXPECT_EQ(all, 0xFFFFFFFFu) << "the eight fields cover the word";
}

TEST(CharData, AttributePointsPerLevelAndStep) {
    // forNext is forLevel moved by one place: level 7 has 7 and its next is 9, the value of level
    // 8. Level 12 has no next level and gives 0xFFFFFFFF.
    const uint32_t forLevel[13] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20};
    const uint32_t forNext[13] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 0xFFFFFFFF};
    for (uint32_t level = 0; level < 13; ++level) {
        EXPECT_EQ(CharDataAttribPointsForLevel(level), forLevel[level]) << level;
        EXPECT_EQ(CharDataAttribPointsForNextLevel(level), forNext[level]) << level;
    }
}

uint64_t Requirement64(uint64_t n) {
    // The two parts meet without a gap: 21 skills need 168000 and 22 need 182600, and from there
    // each further skill adds 15000.
    return n < 22 ? 300 * n * n + 1700 * n : 15000 * n - 147400;
}

TEST(CharData, SkillLevelIsExactAtEveryRequirementBoundary) {
    struct Case {
        uint32_t experience, current, next;
    } cases[] = {
        {0, 0, 2000}, {1999, 0, 2000}, {2000, 2000, 4600}, {182599, 168000, 182600}, {182600, 182600, 197600},
    };
    for (const Case& c : cases) {
        // Starting from 1 shows that an expected 0 was really written by the call.
        uint32_t current = 1, next = 1;
        CharDataExperienceGetSkillLevel(c.experience, &current, &next);
        EXPECT_EQ(current, c.current) << c.experience;
        EXPECT_EQ(next, c.next) << c.experience;
    }
    // The last value below and the first at each requirement up to 40 skills, against
    // the formula in 64-bit integers.
    for (uint64_t n = 1; n <= 40; ++n) {
        const uint64_t at = Requirement64(n);
        EXPECT_EQ(CharDataExperienceGetSkillRequirement((uint32_t)n), at) << n;
        // One point below the requirement still counts as n - 1 skills: for n = 1, 1999 gives 0
        // and 2000, while 2000 gives 2000 and 4600.
        for (uint64_t experience : {at - 1, at}) {
            const uint64_t skills = experience == at ? n : n - 1;
            uint32_t current = 0, next = 0;
            CharDataExperienceGetSkillLevel((uint32_t)experience, &current, &next);
            EXPECT_EQ(current, Requirement64(skills)) << experience;
            EXPECT_EQ(next, Requirement64(skills + 1)) << experience;
        }
    }
    // By the formula 286340 skills need 4294952600 and one more needs 4294967600, which is past
    // the 32-bit maximum of 4294967295, so next stops at that maximum.
    uint32_t current = 0, next = 0;
    CharDataExperienceGetSkillLevel(0xFFFFFFFF, &current, &next);
    EXPECT_LE(current, 0xFFFFFFFFu);
    EXPECT_EQ(next, 0xFFFFFFFFu) << "a count no 32-bit experience pays for needs the most there is";
}

TEST(CharData, PricesByCountStopAtTwenty) {
    struct Case {
        // Counts above 20 take the last price, so a huge count cannot index past the table.
        uint32_t count, price;
    } cases[] = {{0, 50}, {5, 100}, {6, 125}, {19, 900}, {20, 1000}, {25, 1000}, {0xFFFFFFFF, 1000}};
    for (const Case& c : cases) {
        EXPECT_EQ(CharDataPriceForCount(c.count), c.price) << c.count;
        EXPECT_EQ(CharCliPriceForCount(c.count), c.price) << c.count;
    }
}

} // namespace
