// ConstCountry: the country and state lists of the store's payment forms.
//
// These accessors clamp: an index at or past the end of a list gives null, because
// the forms walk the lists until null.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned CONST_COUNTRIES = 196;
constexpr unsigned CONST_STATES = 61;

// Two-letter code (ISO 3166 for countries); null from CONST_COUNTRIES.
const char16_t* ConstGetCountryCode(unsigned index);
// The country's name as a coded string (scratch, see Text.h); null from CONST_COUNTRIES.
const char16_t* ConstGetCountryName(unsigned index);
const char16_t* ConstGetStateCode(unsigned index);
const char16_t* ConstGetStateName(unsigned index);
// The name string ids behind the coded names.
uint32_t ConstGetCountryNameId(unsigned index); // TEXT_STRING_NONE from CONST_COUNTRIES
uint32_t ConstGetStateNameId(unsigned index);   // TEXT_STRING_NONE from CONST_STATES
