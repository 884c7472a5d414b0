// GmCharStatTestSupport: what the attribute tooltip's and stat text's suites share: a
// coded text as a person reads it, and two attributes of profession 1 that are not its
// primary one.
#pragma once

#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstSkill.h"

#include <string>

// Segments joined by " + ", each "id(kind=value ...)", nested coded strings in
// brackets, literal runs in quotes; "" for an empty text.
inline std::string CodedOutlineAt(const char16_t*& p) {
    const auto value = [&p] {
        uint32_t v = 0;
        for (;;) {
            const char16_t w = *p++;
            v = v * WORD_DIGIT_BASE + ((w & 0x7FFF) - WORD_VALUE_BASE);
            if (!(w & WORD_BIT_MORE))
                return v;
        }
    };
    std::string out;
    for (;;) {
        out += std::to_string(value());
        std::string params;
        while (IsParam(*p)) {
            const char16_t kind = *p++;
            params += (params.empty() ? "" : " ") + std::to_string(kind - WORD_VALUE_BASE) + "=";
            if (IsParamNumeric(kind)) {
                params += std::to_string(value());
            } else if (IsParamSegment(kind)) {
                params += "[" + CodedOutlineAt(p) + "]";
            } else {
                params += "'";
                while (*p && *p != TERM_INTERMEDIATE)
                    params += (char)(*p++ - STRING_CHAR_FIRST);
                p += *p ? 1 : 0;
                params += "'";
            }
        }
        if (!params.empty())
            out += "(" + params + ")";
        if (*p == CONCAT_CODED) {
            ++p;
            out += " + ";
            continue;
        }
        if (*p == TERM_INTERMEDIATE)
            ++p;
        return out;
    }
}
inline std::string CodedOutline(const char16_t* coded) {
    return coded && *coded ? CodedOutlineAt(coded) : "";
}

// The first two attributes profession 1 lists that are not primary-only (CHAR_ATTRIBS
// for none).
inline void GmCharStatTwoAttribs(uint32_t* first, uint32_t* second) {
    ConstSkillInitSortIndexes();
    *first = *second = CHAR_ATTRIBS;
    unsigned position = 0;
    for (unsigned a; (a = ConstAttribNextOfProfession(1, &position)) < CHAR_ATTRIBS && *second == CHAR_ATTRIBS;)
        if (!ConstAttribIsPrimary(a))
            (*first == CHAR_ATTRIBS ? *first : *second) = a;
}
