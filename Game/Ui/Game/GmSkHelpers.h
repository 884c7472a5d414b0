// GmSkHelpers: what every skill window shares about a skill: its texts (type label,
// attribute line, description with its scaled numbers, seconds in quarters), the rank an
// agent has in its attribute or title, whether the current map allows it, and the use
// of a skill-bar hot key by the controlled character with the choice of its target.
//
// Guarantees: no state of its own; every call reads the skill table and the client
// modules afresh. The skill table is compiled into the program, so rows that contradict
// themselves are assertions; what the server sends (title tiers, hot keys, seconds) is
// logged with "GmSkHelpers" and answered with the safe value.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct ConstMissionClientData;
struct ConstSkillData;

constexpr uint32_t SKILLFLAG_TOUCH = 0x2;
constexpr uint32_t SKILLFLAG_ELITE = 0x4;
constexpr uint32_t SKILLFLAG_HALF_RANGE = 0x8;
constexpr uint32_t SKILLFLAG_LIMITED = 0x80000; // at most three on a bar; refused in maps flagged 0x40000
constexpr uint32_t SKILLFLAG_LINKED = 0x400000; // stands in for its linked skill
constexpr uint32_t SKILLFLAG_TYPE6_VARIANT = 0x800000;
constexpr uint32_t SKILLFLAG_MAP_REFUSED = 0x2000000; // refused in maps flagged 0x40000
constexpr uint32_t GM_SK_MAP_FLAG_RESTRICTED = 0x40000;

constexpr uint32_t GM_SK_TYPE_ATTACK = 14;
constexpr uint32_t GM_SK_TYPE_PROFESSION_TITLE = 22;
constexpr uint32_t GM_SK_TITLE_NONE = 48;
constexpr uint32_t GM_SK_ATTRIBUTE_NONE = 51;
constexpr uint32_t GM_SK_PREF_FLAG_CONCISE = 50;    // flag preference: concise skill texts
constexpr uint32_t GM_SK_PREF_VALUE_DECK_SEED = 34; // value preference: the sealed deck's seed

constexpr uint32_t GM_SK_STRING_EMPTY = 1;
constexpr uint32_t GM_SK_STRING_FALLBACK = 3;
constexpr uint32_t GM_SK_STRING_NUMBER = 4;
constexpr uint32_t GM_SK_STRING_LITERAL = 8;
constexpr uint32_t GM_SK_STRING_RANGE = 859;

// The quarter seconds: none, one quarter, one half, three quarters.
extern const char16_t FRACTION_WCHAR_LUT[4];

// ---- the columns of a skill row -----------------------------------------------------------------
// The skill windows read columns of the row that the rest of the client leaves unnamed;
// these say where each one lives, so no window spells out a word of its own.
uint32_t GmSkRowTitle(const ConstSkillData& row);              // GM_SK_TITLE_NONE for none
uint32_t GmSkRowAttackCompat(const ConstSkillData& row);       // weapon bits of an attack skill
uint32_t GmSkRowRequiredConditions(const ConstSkillData& row); // low five bits
uint32_t GmSkRowComboProvided(const ConstSkillData& row);      // 0 none, 1..3
uint32_t GmSkRowTargetKind(const ConstSkillData& row);         // 0: no target
// Scale pair 0 (A), 1 (B) or 2 (C): the values at rank 0 and at rank 15.
void GmSkRowScalePair(const ConstSkillData& row, unsigned pair, int32_t* atRank0, int32_t* atRank15);
uint32_t GmSkRowConciseText(const ConstSkillData& row);
uint32_t GmSkRowFullText(const ConstSkillData& row);

// Target kinds: who a skill may be used on. Kinds past the table take any agent (the
// server judges).
enum : uint32_t {
    GM_SK_TARGET_NONE = 0,
    GM_SK_TARGET_SELF = 1,
    GM_SK_TARGET_ALLY = 2,  // the user or a character that is not hostile
    GM_SK_TARGET_ENEMY = 3, // a hostile character
    GM_SK_TARGET_KINDS = 4,
};

// ---- texts ------------------------------------------------------------------------------------
// The type label's string id (GM_SK_STRING_EMPTY: no label); plain leaves out elite and range.
uint32_t GmSkGetTypeStringId(uint32_t skillId, bool plain);
const char16_t* GmSkGetTypeText(uint32_t skillId);
uint32_t GmSkGetAttackTypeStringId(uint32_t attackCompat, uint32_t comboState, uint32_t skillFlags, uint32_t skillId);
// The whole description block for the ranks lowRank..highRank.
const char16_t* GmSkFormatDescription(uint32_t skillId, uint32_t lowRank, uint32_t highRank, bool concise);
// One scaled value into buffer (emptied first): the number, or the range over the ranks,
// in the marking colour when the pair's end values differ.
void GmSkFormatScaledValue(TArray<char16_t>* buffer, int32_t atRank0, int32_t atRank15, uint32_t lowRank,
                           uint32_t highRank);
const char16_t* GmSkGetDescription(uint32_t skillId);
const char16_t* GmSkGetDescriptionAtRank(uint32_t skillId, uint32_t rank);
// The line naming the skill's attribute or title; the empty text when it has neither.
const char16_t* GmSkGetAttributeText(uint32_t skillId);
const char16_t* GmSkFormatSeconds(float seconds);
float GmSkGetActivationTime(uint32_t skillId);

// The skill's row and a flag preference as the helpers read them (row: null for none).
const ConstSkillData* GmSkGetRow(uint32_t skillId);
uint32_t GmSkGetPrefFlag(uint32_t pref);

// ---- ranks, availability, use ------------------------------------------------------------------
uint32_t GmSkGetAttributeRank(uint32_t skillId, uint32_t agentId);
bool GmSkIsAvailable(uint32_t skillId);
bool GmSkTargetIsValid(uint32_t targetKind, uint32_t agentId);
// Uses hot key hotKey (< 8) of the controlled character agentId; 0 when sent (or when the
// key holds no skill), else the character client's refusal.
uint32_t GmSkUseHotKey(uint32_t agentId, uint32_t hotKey);

// ---- what the helpers read (tests replace it) ---------------------------------------------------
struct GmSkSources {
    const ConstSkillData* (*skillRow)(uint32_t skill);
    uint32_t (*prefFlag)(uint32_t pref);
    uint32_t (*prefValue)(uint32_t pref);
    bool (*isChapter5)();
    uint32_t (*missionId)();
    const ConstMissionClientData* (*missionRow)(uint32_t mission); // null: no row
    uint32_t (*controlledAgent)();
    bool (*attribLevel)(uint32_t agent, uint32_t attribute, int32_t* level); // false: no record
    bool (*isHero)(uint32_t agent);
    uint32_t (*titleNext)(uint32_t* iterator); // 0xFFFFFFFF at the end
    bool (*titleTrack)(uint32_t title, uint32_t* tier, uint32_t* maximum);
    bool (*titleTier)(uint32_t tier, uint32_t* flags, uint32_t* value);
    uint32_t (*primaryProfession)(uint32_t agent);
    bool (*hotKeySkill)(uint32_t agent, uint32_t hotKey, uint32_t* skill);
    bool (*callKeyDown)();
    uint32_t (*manualTarget)();
    uint32_t (*autoTarget)();
    void (*setManualTarget)(uint32_t agent);
    bool (*agentValid)(uint32_t agent);
    uint32_t (*allegiance)(uint32_t agent); // 0xFFFFFFFF: not a character
    uint32_t (*useSkill)(uint32_t agent, uint32_t hotKey, uint32_t target, uint32_t callFlag);
};
// Null restores the client modules.
void GmSkSetSourcesForTests(const GmSkSources* sources);
const GmSkSources& GmSkRealSources();
