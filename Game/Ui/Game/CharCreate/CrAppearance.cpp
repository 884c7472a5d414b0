// CrAppearance: the choices of the appearance properties a new character can change,
// and the conversions between a choice's index (its place in a picker) and the value
// the appearance word stores.
//
// Race 0 stores the index itself. Faces are numbered across the three races (race 1's
// follow race 0's), and the colours and hair styles of races 1 and 2 are the character
// tables' combined values. The arguments are our own pages' and the context's; a
// combination the tables do not describe (profession 0, a race or sex past the
// tables) keeps the index as its value rather than asking the tables, which would
// refuse it.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include "Game/Composite/Composite.h"
#include "Game/Const/ConstColorHair.h"
#include "Game/Const/Programmer/ConstChar.h"

namespace {

// The composite part kinds of faces and hair styles, by sex.
constexpr unsigned kCrFaceKind[CR_SEXES] = {11, 10};
constexpr unsigned kCrHairStyleKind[CR_SEXES] = {13, 12};

bool CrTablesDescribe(uint32_t race, uint32_t sex, uint32_t profession) {
    return race < CR_RACES && sex < CR_SEXES && profession >= 1 && profession < CR_PROFESSIONS;
}

// The number of faces of a race in the character tables (faces count across races).
uint32_t CrFaceCount(uint32_t race, uint32_t sex, uint32_t profession) {
    return ConstCharGetAppearance(CR_APPEARANCE_FACE, race, profession, sex);
}

} // namespace

uint32_t CrAppearanceChoiceCount(uint32_t race, uint32_t sex, uint32_t profession, uint32_t property) {
    if (race >= CR_RACES || sex >= CR_SEXES || profession >= CR_PROFESSIONS)
        return 0;
    unsigned count = 0;
    switch (property) {
        case CR_APPEARANCE_FACE:
            CpsDataGetIds(kCrFaceKind[sex], race, profession, &count);
            return count;
        case CR_APPEARANCE_HAIR_STYLE:
            CpsDataGetIds(kCrHairStyleKind[sex], race, profession, &count);
            return count;
        case CR_APPEARANCE_HAIR_COLOR:
            ConstColorHairGetInfo(race, sex, profession, &count);
            return count;
        case CR_APPEARANCE_SKIN_COLOR:
            ConstColorSkinGetInfo(race, sex, profession, &count);
            return count;
        default:
            return 0;
    }
}

uint32_t CrAppearanceIndexToValue(uint32_t property, uint32_t index, uint32_t race, uint32_t sex, uint32_t profession) {
    if (race == 0 || !CrTablesDescribe(race, sex, profession))
        return index;
    switch (property) {
        case CR_APPEARANCE_HAIR_STYLE:
            return ConstCharJoinLook2(index, race, profession, sex);
        case CR_APPEARANCE_FACE: {
            uint32_t offset = 0;
            for (uint32_t r = 0; r < race; ++r)
                offset += CrFaceCount(r, sex, profession);
            return index + offset;
        }
        case CR_APPEARANCE_HAIR_COLOR:
            return ConstCharJoinHairColor(index, race, profession);
        case CR_APPEARANCE_SKIN_COLOR:
            return ConstCharJoinSkinColor(index, race, profession);
        default:
            return index;
    }
}

uint32_t CrAppearanceValueToIndex(uint32_t property, uint32_t value, uint32_t race, uint32_t sex, uint32_t profession) {
    if (!CrTablesDescribe(race, sex, profession))
        return value;
    switch (property) {
        case CR_APPEARANCE_FACE: {
            const uint32_t c0 = CrFaceCount(0, sex, profession);
            const uint32_t c1 = CrFaceCount(1, sex, profession);
            const uint32_t c2 = CrFaceCount(2, sex, profession);
            if (value >= c0 && value < c0 + c1)
                return value - c0;
            if (value >= c0 + c1 && value < c0 + c1 + c2)
                return value - c0 - c1;
            return value;
        }
        case CR_APPEARANCE_HAIR_STYLE:
        case CR_APPEARANCE_HAIR_COLOR:
        case CR_APPEARANCE_SKIN_COLOR: {
            // Race 0 stores indices: only the other races' lists are searched for colours.
            if (race == 0 && property != CR_APPEARANCE_HAIR_STYLE)
                return value;
            const uint32_t count = ConstCharGetAppearance(property, race, profession, sex);
            for (uint32_t i = 0; i < count; ++i)
                if (CrAppearanceIndexToValue(property, i, race, sex, profession) == value)
                    return i;
            return value;
        }
        default:
            return value;
    }
}
