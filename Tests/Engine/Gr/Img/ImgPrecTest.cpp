// Precision and 4-bit alpha tables: the data equal their defining formulas, widening
// then narrowing loses nothing, the narrowing is the formulas' own rounding (not plain
// rounding), complementary blend rows add up exactly, and the compile-time check
// catches a changed entry.
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgLocal.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>

namespace ImgPrecTestLocal {

namespace {

// One sub-table of g_imgPrecTable: where it starts, how many entries it has (2 to the power of the
// source width) and the formula each entry must equal. The row order of s_precCases matters twice:
// it must follow the layout of the table, and it must match s_imgPrecSubTables, because the
// changed-entry test uses one index for both lists.
struct PrecCase {
    const char* name;
    unsigned first;
    unsigned entries;
    // Takes the source value and works in truncating unsigned division. For EQ_DN(5, 8), input 4
    // gives (4 - 0 + 4) / 8 = 1 and input 3 gives 7 / 8 = 0.
    uint32_t (*formula)(uint32_t a);
};

// The definitions, written out here independently of the library's own list.
const PrecCase s_precCases[] = {
    {"EQ_UP(5, 4)", IMG_PREC_UP_5_4, 16, [](uint32_t a) { return a * 2 + a / 8; }},
    {"EQ_UP(6, 4)", IMG_PREC_UP_6_4, 16, [](uint32_t a) { return a * 4 + a / 4; }},
    {"EQ_UP(8, 4)", IMG_PREC_UP_8_4, 16, [](uint32_t a) { return a * 17; }},
    {"EQ_DN(4, 5)", IMG_PREC_DN_4_5, 32, [](uint32_t a) { return (a - a / 16 + 1) / 2; }},
    {"EQ_UP(6, 5)", IMG_PREC_UP_6_5, 32, [](uint32_t a) { return a * 2 + a / 16; }},
    {"EQ_UP(8, 5)", IMG_PREC_UP_8_5, 32, [](uint32_t a) { return a * 8 + a / 4; }},
    {"EQ_DN(4, 6)", IMG_PREC_DN_4_6, 64, [](uint32_t a) { return (a - a / 16 + 2) / 4; }},
    {"EQ_DN(5, 6)", IMG_PREC_DN_5_6, 64, [](uint32_t a) { return (a - a / 32 + 1) / 2; }},
    {"EQ_UP(8, 6)", IMG_PREC_UP_8_6, 64, [](uint32_t a) { return a * 4 + a / 16; }},
    {"EQ_DN(4, 8)", IMG_PREC_DN_4_8, 256, [](uint32_t a) { return (a - a / 16 + 8) / 16; }},
    {"EQ_DN(5, 8)", IMG_PREC_DN_5_8, 256, [](uint32_t a) { return (a - a / 32 + 4) / 8; }},
    {"EQ_DN(6, 8)", IMG_PREC_DN_6_8, 256, [](uint32_t a) { return (a - a / 64 + 2) / 4; }},
};

} // namespace

TEST(ImgPrec, TableIsItsTwelveFormulasBackToBack) {
    // Running end of the sub-tables seen so far. Each row must start exactly here, so a gap or an
    // overlap between two sub-tables fails.
    unsigned next = 0;
    for (const PrecCase& c : s_precCases) {
        EXPECT_EQ(next, c.first) << c.name << " does not follow the sub-table before it";
        for (uint32_t a = 0; a < c.entries; ++a)
            ASSERT_EQ(c.formula(a), g_imgPrecTable[c.first + a]) << c.name << " at " << a;
        next = c.first + c.entries;
    }
    // The twelve sizes add up to 3 x 16 + 3 x 32 + 3 x 64 + 3 x 256 = 1104, which leaves no entry
    // of the table unchecked.
    EXPECT_EQ((unsigned)IMG_PREC_TABLE_ENTRIES, next);
}

// Looks each value up in the widening sub-table and uses the result as the index into the
// narrowing one. For 5 -> 8 -> 5, value 20 widens to 160 + 5 = 165 and narrows to (165 - 5 + 4) /
// 8 = 20.
TEST(ImgPrec, WideningThenNarrowingGivesBackEveryValue) {
    struct Pair {
        const char* name;
        unsigned up;
        unsigned down;
        // The narrower width of the pair. It sets the loop bound, since the round trip can be
        // exact just when it starts from the side with fewer values.
        unsigned bits;
    };
    const Pair pairs[] = {
        {"4 -> 8 -> 4", IMG_PREC_UP_8_4, IMG_PREC_DN_4_8, 4}, {"5 -> 8 -> 5", IMG_PREC_UP_8_5, IMG_PREC_DN_5_8, 5},
        {"6 -> 8 -> 6", IMG_PREC_UP_8_6, IMG_PREC_DN_6_8, 6}, {"4 -> 5 -> 4", IMG_PREC_UP_5_4, IMG_PREC_DN_4_5, 4},
        {"4 -> 6 -> 4", IMG_PREC_UP_6_4, IMG_PREC_DN_4_6, 4}, {"5 -> 6 -> 5", IMG_PREC_UP_6_5, IMG_PREC_DN_5_6, 5},
    };
    for (const Pair& p : pairs)
        for (uint32_t a = 0; a < (1u << p.bits); ++a)
            EXPECT_EQ(a, g_imgPrecTable[p.down + g_imgPrecTable[p.up + a]]) << p.name << " at " << a;
}

// Plain rounding of a x (2^to - 1) / 255 would give other values at exactly these many
// inputs; matching the counts shows the formulas, not rounding, made the table.
TEST(ImgPrec, NarrowingIsTheFormulasRoundingNotPlainRounding) {
    // Counts, for each narrowing from 8 bits, the inputs where the table and true rounding
    // disagree. Input 4 to 5 bits is one: the table holds (4 + 4) / 8 = 1, while 4 x 31 / 255 is
    // 0.49 and rounds to 0.
    struct Case {
        unsigned to;
        unsigned first;
        int differing;
    };
    const Case cases[] = {{5, IMG_PREC_DN_5_8, 16}, {6, IMG_PREC_DN_6_8, 32}, {4, IMG_PREC_DN_4_8, 8}};
    for (const Case& c : cases) {
        const uint32_t top = (1u << c.to) - 1;
        int differing = 0;
        for (uint32_t a = 0; a < 256; ++a) {
            // Adding half the divisor after doubling both sides keeps the rounding in integers. A
            // tie would need 2 x a x top to be an odd multiple of 255, which an even number cannot
            // be.
            uint32_t rounded = (a * top * 2 + 255) / 510; // round(a * top / 255); never a tie
            differing += g_imgPrecTable[c.first + a] != rounded;
        }
        // The count must match exactly. Zero would mean the table had been rebuilt with plain
        // rounding, which changes the narrowed colours.
        EXPECT_EQ(c.differing, differing) << "EQ_DN(" << c.to << ", 8)";
    }
}

// The first argument is the target width and the second the source width. Full scale must map to
// full scale both ways, or white and opaque would drift.
TEST(ImgPrec, EdgeValues) {
    EXPECT_EQ(255u, EQ_UP(8, 5, 31));
    EXPECT_EQ(255u, EQ_UP(8, 6, 63));
    EXPECT_EQ(255u, EQ_UP(8, 4, 15));
    EXPECT_EQ(31u, EQ_DN(5, 8, 255));
    EXPECT_EQ(63u, EQ_DN(6, 8, 255));
    EXPECT_EQ(15u, EQ_DN(4, 8, 255));
    // Inputs 3 and 4 lie on either side of the first step of the 8 to 5 narrowing, so a changed
    // rounding constant shows up here.
    EXPECT_EQ(1u, EQ_DN(5, 8, 4));
    EXPECT_EQ(0u, EQ_DN(5, 8, 3));
}

// The build-time check is what stands between a mistyped entry and every blitter.
TEST(ImgPrec, CheckCatchesOneChangedEntryInAnySubTable) {
    static uint32_t copy[IMG_PREC_TABLE_ENTRIES];
    for (unsigned index = 0; index < std::size(s_imgPrecSubTables); ++index) {
        // A fresh copy for each round, so that the entry changed in the previous round is restored
        // and exactly one sub-table is wrong.
        memcpy(copy, g_imgPrecTable, sizeof(copy));
        // The middle entry of the sub-table, such as 16 + 8 = 24 for EQ_UP(6, 4).
        const unsigned victim = s_precCases[index].first + s_precCases[index].entries / 2;
        copy[victim] += 1;
        // The check must fail for the changed sub-table and still pass for the other eleven, which
        // shows that each call looks at its own range.
        for (unsigned other = 0; other < std::size(s_imgPrecSubTables); ++other)
            EXPECT_EQ(other != index, ImgPrecSubTableMatches(copy, other)) << "changed " << s_precCases[index].name;
    }
}

TEST(ImgAlpha, ComplementaryRowsAddUpToTheValue) {
    for (uint32_t alpha = 0; alpha < 16; ++alpha)
        for (uint32_t value = 0; value < 256; ++value) {
            ASSERT_EQ(value, g_alphaBlendTable[alpha][value] + g_alphaBlendTable[15 - alpha][value])
                << "alpha " << alpha << " value " << value;
            // Rows 0 to 7 hold the formula and rows 8 to 15 hold what is left of the value. Using
            // the formula for both halves would break the sum: for value 1, rows 7 and 8 would
            // each give 1 and add up to 2.
            if (alpha < 8) {
                ASSERT_EQ((value * alpha + 8) / 15, g_alphaBlendTable[alpha][value]);
            }
        }
    EXPECT_EQ(200u, g_alphaBlendTable[15][200]); // full weight copies
    EXPECT_EQ(0u, g_alphaBlendTable[0][200]);    // no weight clears
    EXPECT_EQ(136u, g_alphaBlendTable[8][255]);  // 255 - [7][255]
}

// Row 12 is changed but row 3 is asked about, so the check of a low row must also cover its
// complement. Row 4, paired with row 11, is untouched and must still pass.
TEST(ImgAlpha, CheckCatchesAChangedRowAndExpandEntry) {
    static uint32_t blend[16][256];
    memcpy(blend, g_alphaBlendTable, sizeof(blend));
    blend[12][100] += 1; // the complement of row 3
    EXPECT_FALSE(ImgAlphaBlendRowsMatch(blend, 3));
    EXPECT_TRUE(ImgAlphaBlendRowsMatch(blend, 4));
    uint32_t expand[16];
    memcpy(expand, g_alphaExpandTable, sizeof(expand));
    EXPECT_TRUE(ImgAlphaExpandMatches(expand));
    // Flips the lowest bit of the top byte, turning entry 9 from 0x99000000 into 0x98000000. The
    // unchanged copy passed just before, so the failure comes from this bit alone.
    expand[9] ^= 0x01000000;
    EXPECT_FALSE(ImgAlphaExpandMatches(expand));
}

// Widening 4 bits to 8 multiplies by 17, or 0x11, so the shifted form is a multiple of 0x11000000.
// The largest entry, 15, gives 0xFF000000 and still fits in 32 bits.
TEST(ImgAlpha, ExpandPutsTheWidenedAlphaInTheTopByte) {
    for (uint32_t alpha = 0; alpha < 16; ++alpha) {
        EXPECT_EQ(alpha * 0x11000000u, g_alphaExpandTable[alpha]);
        EXPECT_EQ(EQ_UP(8, 4, alpha) << 24, g_alphaExpandTable[alpha]);
    }
}

} // namespace ImgPrecTestLocal
