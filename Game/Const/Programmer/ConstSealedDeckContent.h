// ConstSealedDeckContent: PLACEHOLDER skill lists of the sealed decks, generated.
//
// The main, guaranteed and elite lists of each profession are game content that
// must equal the server's; this client does not carry them. These lists have the
// right lengths (main, guaranteed and elite) and hold distinct skill ids, one block
// of 145 ids per profession from 1600 up. Replace this file with the game's content
// data (literal lists of the same names and lengths). Included by ConstSealedDeck.cpp
// only.
#pragma once

#include <cstdint>

namespace ConstContent {

constexpr unsigned SEALED_MAIN_MAX = 107;
constexpr unsigned SEALED_ELITE_MAX = 36;
constexpr unsigned SEALED_GUARANTEED_MAX = 19;

// By profession (index 0 unused): list lengths.
constexpr unsigned s_sealedMainCount[11] = {0, 102, 102, 104, 100, 101, 107, 69, 65, 68, 67};
constexpr unsigned s_sealedEliteCount[11] = {0, 36, 35, 35, 34, 32, 35, 24, 25, 15, 15};
constexpr unsigned s_sealedGuaranteedACount[11] = {0, 0, 0, 0, 5, 0, 0, 9, 19, 0, 0};
constexpr unsigned s_sealedGuaranteedBCount[11] = {0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0};

struct SealedLists {
    uint32_t main[11][SEALED_MAIN_MAX];
    uint32_t guaranteedA[11][SEALED_GUARANTEED_MAX];
    uint32_t guaranteedB[11][SEALED_GUARANTEED_MAX];
    uint32_t elite[11][SEALED_ELITE_MAX];
};

constexpr SealedLists MakeSealedLists() {
    SealedLists s{};
    for (unsigned p = 1; p < 11; ++p) {
        uint32_t next = 1600 + (p - 1) * 145;
        for (unsigned i = 0; i < s_sealedGuaranteedACount[p]; ++i)
            s.guaranteedA[p][i] = next++;
        for (unsigned i = 0; i < s_sealedGuaranteedBCount[p]; ++i)
            s.guaranteedB[p][i] = next++;
        for (unsigned i = 0; i < s_sealedMainCount[p]; ++i)
            s.main[p][i] = next++;
        for (unsigned i = 0; i < s_sealedEliteCount[p]; ++i)
            s.elite[p][i] = next++;
    }
    return s;
}

} // namespace ConstContent
