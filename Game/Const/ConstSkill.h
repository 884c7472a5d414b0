// ConstSkill and ConstAttrib: the rules of the game's skills and attributes.
//
// Rows are read-only and indexed by skill id (3433 means no skill) or attribute id
// (51 means none). Besides row access the module owns the energy cost table, the
// scaling of a skill figure by attribute rank, the rule that decides which skills may
// not share a skill bar, and the attributes of each profession in a fixed order
// (built by ConstSkillInitSortIndexes from the game's start-up table).
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

// Skill flag bits the bar rule reads.
constexpr uint32_t SKILL_FLAG_ONE_PER_BAR = 0x4;
constexpr uint32_t SKILL_FLAG_REPEATABLE = 0x10;
constexpr uint32_t SKILL_FLAG_THREE_PER_BAR = 0x80000;
constexpr unsigned SKILL_BAR_SLOTS = 8;
constexpr uint32_t SKILL_RECHARGE_NONE = 2147483647;

// One skill: 40 32-bit words, laid out as the game's content data.
struct ConstSkillData {
    uint32_t skillId;   // equals the row
    uint32_t group;     // shared by groups of skills
    uint32_t chapter;   // 0..5
    uint32_t type;      // 0..29
    uint32_t flags;     // SKILL_FLAG_*; other bits belong to the skill display
    uint32_t flags2[5]; // further small bit sets
    uint8_t profession; // 0..10
    uint8_t attribute;  // 0..50, ATTRIBUTES for none
    uint8_t barGroup;   // 5 and 6 exclude each other on a bar
    uint8_t playerSkill; // 1: a skill players use (the lists and templates take only these)
    uint32_t linkedSkill; // SKILLS for none
    uint32_t word12;
    uint8_t displayBits;     // byte 52
    uint8_t energy;          // index into the energy table
    uint8_t healthSacrifice; // byte 54
    uint8_t unused55;
    uint32_t adrenaline; // 0..250
    float activation;    // seconds
    float aftercast;     // second time figure
    int32_t duration0;   // at rank 0; 0x20000 marks an energy upkeep
    int32_t duration15;  // at rank 15
    uint32_t recharge;   // seconds, SKILL_RECHARGE_NONE for none
    uint32_t key[2];
    uint32_t smallKind;        // 0..7
    int32_t scaleA0, scaleA15; // first scaled figure at rank 0 and 15
    int32_t scaleB0, scaleB15; // second scaled figure
    float range[2];
    uint32_t effect[6]; // EFFECTS for none
    uint32_t icon;      // archive file id
    uint32_t image2;    // archive file id or 0
    uint32_t text[3];   // name and two description string ids
};
static_assert(sizeof(ConstSkillData) == 160);

const ConstSkillData* ConstSkillGet(unsigned index); // null after a bound report
// The energy an energy index stands for (-1 for the last entry).
const int32_t* ConstSkillGetEnergy(unsigned index);
// The figure at an attribute rank, between its values at rank 0 and 15; never below 0.
int ConstSkillScaleValue(int rank, int low, int high);
// Slots of an eight-slot bar that conflict with placing skill in slot: bit i for slot i.
unsigned ConstSkillGetBarConflicts(unsigned skill, unsigned slot, const uint32_t hotkeySkills[SKILL_BAR_SLOTS]);
// True for the skill types 3, 15, 16 and 20.
bool ConstSkillIsSpecialType(unsigned type);
// Start-up: builds the attribute index. Run by the game's start-up table.
void ConstSkillInitSortIndexes();

// Attributes: one word of the attribute's row each.
uint32_t ConstAttribGet(unsigned index);            // name string id
uint32_t ConstAttribGetDescription(unsigned index); // description string id
uint32_t ConstAttribIsPrimary(unsigned index);      // nonzero for a profession's primary attribute
uint32_t ConstAttribGetProfession(unsigned index);  // 11 for attributes of no profession
// The attributes of a profession one by one: start with *position = 0; returns
// ATTRIBUTES when there are no more.
unsigned ConstAttribNextOfProfession(unsigned profession, unsigned* position);
