// GmTipSkill: the tooltip over a skill: its name, a row of stat controls (costs,
// activation, recharge, sacrifice, upkeep) at the top right, and its description with
// the numbers for the agent's rank, for a given rank or for the whole rank range, with a
// hint naming the key that toggles a hero's use of the skill.
//
// Guarantees: the create record is copied; the description is rebuilt when the agent's
// rank in the skill's attribute or title changes or the concise-text preference flips,
// and never for another agent's change.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

struct TipSkillMsgCreate {
    enum : uint32_t {
        FLAG_SHOW_DISABLE_AI_HINT = 0x1, // a hero's enabled hot key
        FLAG_SHOW_ENABLE_AI_HINT = 0x2,  // a hero's disabled hot key
    };
    enum : uint32_t {
        POWER_AGENT_RANK = 0, // the agent's own rank
        POWER_RANGE = 1,      // the whole rank range
        POWER_GIVEN_RANK = 2, // the rank below
    };
    uint32_t m_skillId;
    uint32_t m_tipSkillFlags;
    uint32_t m_powerType;
    uint32_t m_agentId;
    uint32_t m_rank;
};
static_assert(sizeof(TipSkillMsgCreate) == 20);

// The tooltip class (base: the game tooltip). createParam: a TipSkillMsgCreate.
int32_t GmTipSkillProc(const FrameMsgHdr* hdr, void* msg, void* result);

constexpr int32_t GM_TIP_SKILL_CHILD_DESCRIPTION = 11, GM_TIP_SKILL_CHILD_NAME = 12;
constexpr uint32_t GM_TIP_SKILL_KEY_TOGGLE_AI = 208; // the key command of the hints
constexpr float GM_TIP_SKILL_STAT_MIN_WIDTH = 35;

// The stat types the tooltip shows for a skill row, right to left (count returned).
struct ConstSkillData;
unsigned GmTipSkillStats(const ConstSkillData& row, uint32_t stats[7]);
// The description with its hint, as the tooltip sets it, into out (emptied first).
void GmTipSkillDescription(const TipSkillMsgCreate& create, TArray<char16_t>* out);
