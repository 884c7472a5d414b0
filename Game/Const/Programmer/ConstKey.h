// ConstKey: the names and descriptions of keys and commands as coded strings.
//
// Codes below 117 are the keyboard's keys (a key that types a printable character
// is named by that character); codes from CONST_KEY_FIRST to CONST_KEY_TERM are the
// game's commands, several of them numbered ("Skill %num1%", "Hero %num2% skill
// %num1%"). The results are scratch coded strings of the current text context.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned CONST_KEY_FIRST = 0x80;
constexpr unsigned CONST_KEY_TERM = 0x12a;
constexpr unsigned CONST_KEY_INFOS = CONST_KEY_TERM - CONST_KEY_FIRST;

struct ConstKeyInfo {
    uint32_t name;        // string id
    uint32_t description; // string id
};

// The description of a command (CONST_KEY_FIRST <= key < CONST_KEY_TERM).
const char16_t* ConstKeyGetInfo(unsigned key);
// The name of a key (below 117) or a command.
const char16_t* ConstKeyGetName(unsigned key);
