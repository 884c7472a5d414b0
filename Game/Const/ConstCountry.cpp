// ConstCountry: country and state codes and names, null past the lists' ends.
#include "Game/Const/ConstCountry.h"

#include "Game/Const/ConstCountryContent.h"
#include "Game/Const/ConstLocal.h"

namespace {

// Serves the country and state lists by index from tables fixed at compile time. A code comes back
// as a pointer into static storage, while a name is made from its string id by TextMakeCoded on
// each call. The same index pairs a code with its name, so both lists must keep one order.
constexpr ConstContent::CountryTables s_country = ConstContent::MakeCountryTables();

} // namespace

const char16_t* ConstGetCountryCode(unsigned index) {
    return index < CONST_COUNTRIES ? s_country.country[index].c : nullptr;
}

const char16_t* ConstGetCountryName(unsigned index) {
    return index < CONST_COUNTRIES ? TextMakeCoded(s_country.countryName[index]) : nullptr;
}

const char16_t* ConstGetStateCode(unsigned index) {
    // State codes sit in their own literal array, apart from the name ids in s_country; reordering
    // one means reordering the other.
    return index < CONST_STATES ? ConstContent::s_stateCode[index] : nullptr;
}

const char16_t* ConstGetStateName(unsigned index) {
    return index < CONST_STATES ? TextMakeCoded(s_country.stateName[index]) : nullptr;
}

uint32_t ConstGetCountryNameId(unsigned index) {
    return index < CONST_COUNTRIES ? s_country.countryName[index] : TEXT_STRING_NONE;
}

uint32_t ConstGetStateNameId(unsigned index) {
    return index < CONST_STATES ? s_country.stateName[index] : TEXT_STRING_NONE;
}
