// Const: what every constant table of the game shares.
//
// The game's fixed rules and content lists are compiled in as read-only tables of
// plain records, one module per topic (ConstSkill, ConstMission, ...). Guarantees:
// - every accessor checks its index against the table's size and reports a broken
//   bound through ASSERT with the table or its count named in the text; after the
//   report it returns a null row, 0 or TEXT_STRING_NONE;
// - the few accessors that clamp say so in their header;
// - accessors never allocate and keep no state; the indexes built by the game's
//   start-up table (g_startupGame) are written once before the first event and only
//   read afterwards, so any thread may read the tables without a lock.
#pragma once

#include "Engine/Event/Event.h" // KEYS, the key count, is the event layer's
#include "Engine/Text/Text.h"

#include <cstdint>

// String ids of the string files are below this; the value itself means "no text".
constexpr uint32_t TEXT_STRING_NONE = TEXT_STRING_ID_NONE;
static_assert(TEXT_STRING_NONE == 100298);

// Counts shared by several tables. Profession 0 is none; chapters 1 to 5 own content.
constexpr unsigned CHAR_PROFESSIONS = 11;
constexpr unsigned CHAPTERS = 6;
constexpr unsigned MISSION_CHAPTER_COUNT = 5;
constexpr unsigned WORLDS = 9;
constexpr unsigned ITEM_COLORS = 14;
constexpr unsigned ITEM_MATERIALS = 50;

// Row counts; each count is also the index value that means "none" in other tables.
constexpr unsigned SKILLS = 3433;
constexpr unsigned ATTRIBUTES = 51;
constexpr unsigned MISSIONS = 877;
constexpr unsigned EFFECTS = 2077;
