// ConstItemColor: packed item colours into colour-shift records.
//
// An item's colour arrives from the server as a 32-bit value and a flag word. With
// ITEM_COLOR_FLAG_DYES the value names up to four dye numbers (its four low
// nibbles, 1..13 counting, 0, 14 and 15 skipped) that are mixed on the item's
// material; without it the value packs a colour-shift record into 16 bits. Every
// value gives a record: values that name no dye give the identity, never a read
// outside the dye tables.
#pragma once

#include "Game/Const/Programmer/ConstColor.h"

#include <cstdint>

constexpr uint32_t ITEM_COLOR_FLAG_DYES = 0x20000000;
constexpr uint32_t ITEM_COLOR_IDENTITY = 0;            // with ITEM_COLOR_FLAG_DYES
constexpr uint32_t ITEM_COLOR_PACKED_IDENTITY = 57400; // without it
constexpr unsigned ITEM_COLOR_PRESETS = 8;

bool ConstItemColorIsIdentity(uint32_t packed, uint32_t flags);
// One of the eight preset records; null from 8.
const ConstColorShift* ConstItemColorGetPreset(unsigned index);
void ConstItemColorUnpack(uint32_t packed, uint32_t flags, unsigned material, ConstColorShift* shift);
// The mix of the dye numbers of a packed value on a material (above 49 reads as 1).
void ConstItemColorUnpackMix(uint32_t packed, unsigned material, ConstColorShift* shift);
