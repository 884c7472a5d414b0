// ConstGuildContent: PLACEHOLDER guild emblem, cape shape and cape trim images,
// partly generated.
//
// The first entries of each list are the game's; the rest continue the lists' steps
// as placeholders. Replace this file with the game's content data (literal lists of
// the same names and lengths). Included by ConstGuild.cpp only.
#pragma once

#include "Game/Const/Programmer/ConstGuild.h"

namespace ConstContent {

struct GuildImages {
    uint32_t emblem[GUILD_EMBLEMS];
    ConstCapeShape shape[GUILD_CAPE_SHAPES];
    uint32_t trim[GUILD_CAPE_TRIMS];
};

constexpr GuildImages MakeGuildImages() {
    GuildImages g{};
    for (uint32_t i = 0; i < GUILD_EMBLEMS; ++i)
        g.emblem[i] = 64335 + 2 * i; // 64335, 64337, 64339 ...
    for (uint32_t i = 0; i < GUILD_CAPE_SHAPES; ++i)
        g.shape[i] = {{90043 + 2 * i, 170907 + 2 * i}}; // {90043, 170907}, {90045, 170909} ...
    g.trim[0] = 64405;
    g.trim[1] = 64407;
    for (uint32_t i = 2; i < GUILD_CAPE_TRIMS; ++i)
        g.trim[i] = 65794 + 2 * (i - 2); // 65794 ...
    return g;
}

} // namespace ConstContent
