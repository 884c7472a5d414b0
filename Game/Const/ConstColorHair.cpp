// ConstColorHair and ConstColorSkin: colour runs by set and profession, the dye
// records of both sexes and the colour flags.
#include "Game/Const/ConstColorHair.h"

#include "Game/Const/ConstColorHairContent.h"
#include "Game/Const/ConstLocal.h"

namespace {

// Colours per set (rows) and profession 0..10 (columns).
constexpr uint32_t s_hairCounts[COLOR_SETS][CHAR_PROFESSIONS] = {
    {0, 8, 7, 5, 11, 8, 10, 0, 0, 0, 0},
    {0, 8, 8, 5, 11, 8, 10, 7, 7, 0, 0},
    {0, 16, 16, 16, 16, 16, 16, 0, 0, 16, 16},
    {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
// Rows and columns run as in s_hairCounts. A 0 means that the profession has no colours in that
// set, as for profession 0 in every row.
constexpr uint32_t s_skinCounts[COLOR_SETS][CHAR_PROFESSIONS] = {
    {0, 8, 7, 7, 7, 6, 9, 0, 0, 0, 0},
    {0, 7, 7, 6, 6, 6, 6, 6, 7, 0, 0},
    {0, 8, 8, 8, 8, 8, 8, 0, 0, 8, 8},
    {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Adds up all cells at compile time, so the checks below cost nothing at run time. The hair rows
// give 49 + 64 + 128 + 2 = 243.
constexpr unsigned Total(const uint32_t (&counts)[COLOR_SETS][CHAR_PROFESSIONS]) {
    unsigned n = 0;
    for (const auto& row : counts)
        for (uint32_t c : row)
            n += c;
    return n;
}
// The totals size the tables below; changing a count without its constant stops the build.
static_assert(Total(s_hairCounts) == COLOR_HAIR_COLORS);
static_assert(Total(s_skinCounts) == COLOR_SKIN_COLORS);

constexpr ConstContent::ColorTables<COLOR_HAIR_COLORS> s_hair =
    ConstContent::MakeColorTables<COLOR_HAIR_COLORS>(s_hairCounts, 0);
constexpr ConstContent::ColorTables<COLOR_SKIN_COLORS> s_skin =
    ConstContent::MakeColorTables<COLOR_SKIN_COLORS>(s_skinCounts, 3);

// Both sexes share the run's start and length, and sex picks the dye array it is read from. An
// empty run still returns a pointer, so callers must go by count, which must not be null. A bad
// index gives a null pointer and a count of 0.
template <unsigned N>
const ConstDye* GetInfo(const ConstContent::ColorTables<N>& t, unsigned race, unsigned sex, unsigned profession,
                        unsigned* count) {
    const auto& s_colorInfo = t.info;
    ASSERT(race < arrsize(s_colorInfo));
    ASSERT(profession < arrsize(s_colorInfo[0]));
    ASSERT(sex < 2);
    *count = 0;
    // Repeats the asserted bounds so that a bad index still returns cleanly after the report.
    if (race >= arrsize(s_colorInfo) || profession >= arrsize(s_colorInfo[0]) || sex >= 2)
        return nullptr;
    *count = s_colorInfo[race][profession].count;
    return t.dye[sex] + s_colorInfo[race][profession].first;
}

// index counts through the whole flags table, not within one profession's run. The result points
// into the constant table, so the caller must not free it.
template <unsigned N>
const uint32_t* GetFlags(const ConstContent::ColorTables<N>& t, unsigned index) {
    const auto& s_flags = t.flags;
    ASSERT(index < arrsize(s_flags));
    return index < arrsize(s_flags) ? &s_flags[index] : nullptr;
}

} // namespace

const ConstDye* ConstColorHairGetInfo(unsigned race, unsigned sex, unsigned profession, unsigned* count) {
    return GetInfo(s_hair, race, sex, profession, count);
}

const uint32_t* ConstColorHairGetFlags(unsigned index) {
    return GetFlags(s_hair, index);
}

const ConstDye* ConstColorSkinGetInfo(unsigned race, unsigned sex, unsigned profession, unsigned* count) {
    return GetInfo(s_skin, race, sex, profession, count);
}

const uint32_t* ConstColorSkinGetFlags(unsigned index) {
    return GetFlags(s_skin, index);
}
