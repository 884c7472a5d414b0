// ConstKeyContent: PLACEHOLDER command name and description ids, generated.
//
// The string ids of the 170 command rows are game content this client does not
// carry; these are distinct ids of the right count. Replace this file with the
// game's content data (a literal s_keyInfo of the same type). Included by
// ConstKey.cpp only.
#pragma once

#include "Game/Const/Programmer/ConstKey.h"

namespace ConstContent {

struct KeyInfoTable {
    ConstKeyInfo row[CONST_KEY_INFOS];
};

constexpr KeyInfoTable MakeKeyInfo() {
    KeyInfoTable t{};
    for (uint32_t i = 0; i < CONST_KEY_INFOS; ++i)
        t.row[i] = {63000 + 2 * i, 63001 + 2 * i};
    return t;
}

} // namespace ConstContent
