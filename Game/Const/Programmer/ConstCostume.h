// ConstCostume: the costume sets: body sets (four item numbers per profession, one
// per slot) and hat sets (one item number per profession).
//
// Sets are numbered from 1; 0 is "no set". Professions 1 to 10 have items;
// profession 0 (none) has no entry, so every call with it gives 0 and reads nothing.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned COSTUME_BODY_COUNT = 23;
constexpr unsigned COSTUME_HAT_COUNT = 59;
constexpr unsigned COSTUME_BODY_SLOTS = 4;
constexpr unsigned COSTUME_PROFESSIONS = 10; // professions 1..10

uint32_t ConstCostumeGetBodyKind(unsigned set);
uint32_t ConstCostumeGetBodyItem(unsigned set, unsigned slot, unsigned profession);
// The first body set whose slot-3 item for the profession is item, or 0.
unsigned ConstCostumeFindBodySet(uint32_t item, unsigned profession);
uint32_t ConstCostumeGetHat(unsigned set);
uint32_t ConstCostumeGetHatItem(unsigned set, unsigned profession);
// The first hat set whose item for the profession is item, or 0.
unsigned ConstCostumeFindHatSet(uint32_t item, unsigned profession);
