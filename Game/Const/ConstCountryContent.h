// ConstCountryContent: PLACEHOLDER country and state lists, partly generated.
//
// Only the first five codes of each list are the game's. The other country codes are
// generated two-letter codes (distinct, not necessarily assigned), the states
// continue the postal list in name order, and every name string id is generated.
// Replace this file with the game's content data (lists of the same names and
// lengths). Included by ConstCountry.cpp only.
#pragma once

#include "Game/Const/ConstCountry.h"

namespace ConstContent {

struct Code {
    char16_t c[3];
};

struct CountryTables {
    Code country[CONST_COUNTRIES];
    uint32_t countryName[CONST_COUNTRIES];
    uint32_t stateName[CONST_STATES];
};

constexpr Code s_countryFirst[] = {{u"AF"}, {u"AL"}, {u"DZ"}, {u"AD"}, {u"AR"}};

constexpr bool IsFirstCountry(char16_t a, char16_t b) {
    for (const Code& code : s_countryFirst)
        if (code.c[0] == a && code.c[1] == b)
            return true;
    return false;
}

constexpr CountryTables MakeCountryTables() {
    CountryTables t{};
    unsigned n = 0;
    for (const Code& code : s_countryFirst)
        t.country[n++] = code;
    for (char16_t a = u'B'; n < CONST_COUNTRIES; ++a)
        for (char16_t b = u'A'; b <= u'Z' && n < CONST_COUNTRIES; ++b)
            if (!IsFirstCountry(a, b))
                t.country[n++] = {{a, b, 0}};
    for (uint32_t i = 0; i < CONST_COUNTRIES; ++i)
        t.countryName[i] = 62000 + i;
    for (uint32_t i = 0; i < CONST_STATES; ++i)
        t.stateName[i] = 62300 + i;
    return t;
}

constexpr const char16_t* s_stateCode[CONST_STATES] = {
    u"AL", u"AK", u"AS", u"AZ", u"AR", u"CA", u"CO", u"CT", u"DE", u"DC", u"FM", u"FL", u"GA", u"GU", u"HI", u"ID",
    u"IL", u"IN", u"IA", u"KS", u"KY", u"LA", u"ME", u"MH", u"MD", u"MA", u"MI", u"MN", u"MS", u"MO", u"MT", u"NE",
    u"NV", u"NH", u"NJ", u"NM", u"NY", u"NC", u"ND", u"MP", u"OH", u"OK", u"OR", u"PW", u"PA", u"PR", u"RI", u"SC",
    u"SD", u"TN", u"TX", u"UT", u"VT", u"VI", u"VA", u"WA", u"WV", u"WI", u"WY", u"AA", u"AE",
};

} // namespace ConstContent
