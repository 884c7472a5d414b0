// ConstChar: names of professions, factions, conditions, damage types, creature
// kinds and mission medals; the appearance choices of player characters by colour
// set; the combined hair, skin and appearance-2 indexes; the weekly rotations.
//
// A character stores its hair colour, skin colour and appearance 2 as one combined
// index per profession (and sex for appearance 2), the set-0 entries first. Split
// turns a combined index into {index, set}; join turns it back. join(split(i)) == i
// for every i below the combined count. The other direction does not hold: set-1
// colours that duplicate set-0 colours join to the set-0 index, and entries that
// are not offered join to a fixed fallback. A combined index of 32 or more is read
// as 0; one past the combined count leaves *set unchanged.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned CHAR_APPEARANCES = 8;
constexpr unsigned CHAR_APPEARANCE_HAIR_COLOR = 1;
constexpr unsigned CHAR_APPEARANCE_LOOK2 = 2;
constexpr unsigned CHAR_APPEARANCE_SKIN_COLOR = 7;
constexpr unsigned CHAR_COLOR_SETS = 3;
constexpr unsigned CHAR_MISSION_MEDAL_NONE = 0;
constexpr unsigned CHAR_COMBINED_LIMIT = 32;

uint32_t ConstCharGetProfession(unsigned profession);
uint32_t ConstCharGetProfessionDesc(unsigned profession);
uint32_t ConstCharGetProfessionCardText(unsigned profession); // the caption of the profession's card
uint32_t ConstCharGetProfessionAbbrev(unsigned profession);
uint32_t ConstCharGetProfChapter(unsigned profession); // a chapter, not a text
uint32_t ConstCharGetFaction(unsigned faction);
uint32_t ConstCharGetCondition(unsigned condition);
uint32_t ConstCharGetDamageText(unsigned damage);
uint32_t ConstCharGetDamageText2(unsigned damage);
uint32_t ConstCharGetKind(unsigned kind);
uint32_t ConstCharGetKindSlaying(unsigned kind);
uint32_t ConstCharGetMissionMedal(unsigned missionMedal);

// The number of choices of an appearance in colour set 0..2 (asserted as "chapter").
unsigned ConstCharGetAppearance(unsigned appearance, unsigned chapter, unsigned profession, unsigned sex);
unsigned ConstCharGetHairColorCount(unsigned profession);
unsigned ConstCharGetSkinColorCount(unsigned profession);
unsigned ConstCharGetLook2Count(unsigned profession, unsigned sex);

void ConstCharSplitHairColor(unsigned combined, unsigned profession, unsigned* index, unsigned* set);
void ConstCharSplitSkinColor(unsigned combined, unsigned profession, unsigned* index, unsigned* set);
void ConstCharSplitLook2(unsigned combined, unsigned profession, unsigned* index, unsigned* set, unsigned sex);
unsigned ConstCharJoinHairColor(unsigned index, unsigned set, unsigned profession);
unsigned ConstCharJoinSkinColor(unsigned index, unsigned set, unsigned profession);
unsigned ConstCharJoinLook2(unsigned index, unsigned set, unsigned profession, unsigned sex);

// The weekly rotations for the current time, and for a time in minutes since 2001.
uint32_t ConstCharGetWeeklyMapA();
uint32_t ConstCharGetWeeklyMapB();
uint32_t ConstCharGetWeeklyMapAAt(uint32_t minutes);
uint32_t ConstCharGetWeeklyMapBAt(uint32_t minutes);

uint32_t ConstCharGetHeroSlotSkin(unsigned id); // 28 + id for 0..7; 38 beyond
bool ConstCharIsNoneTag(uint32_t tag);
