// ConstGuild: the costs of guild services and the guild emblem and cape images.
//
// The emblem and cape accessors clamp: an index out of range gives entry 0, because
// the index comes from a guild's stored look, which may name images this client
// does not know.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned GUILD_SERVICES = 15;
constexpr unsigned GUILD_EMBLEMS = 174;
constexpr unsigned GUILD_EMBLEMS_RESERVED = 2; // the last two may not be chosen
constexpr unsigned GUILD_CAPE_SHAPES = 9;
constexpr unsigned GUILD_CAPE_TRIMS = 32;

struct ConstCapeShape {
    uint32_t fileId[2]; // archive file ids
};

// The cost of a guild service; the second value is always 0.
void ConstGuildGetService(unsigned service, uint32_t* cost, uint32_t* second);
unsigned ConstGuildGetValidEmblemCount(); // emblems a guild may choose

unsigned ConstEmblemGetCount();
uint32_t ConstEmblemGetFileId(unsigned index); // clamped
unsigned ConstCapeGetShapeCount();
const ConstCapeShape* ConstCapeGetShape(unsigned index); // clamped
unsigned ConstCapeGetTrimCount();
uint32_t ConstCapeGetTrim(unsigned index); // clamped
