// ConstCompositeContent: the composite blit lists: where each body component of each
// profession and sex is painted in the skin layer (blit id 0), the armour layer (1)
// and the emblem (2). Blit ids 3 to 5 have no texture and list nothing.
//
// One layout serves most professions: professions 5 and 6 paint component 3 of the
// skin as one rectangle and have no skin for components 4 and 6, and profession 4
// uses the female armour layout for both sexes. The emblem is component 7's whole
// texture. Included by ConstComposite.cpp only.
#pragma once

#include "Game/Const/Tool/ConstComposite.h"

namespace ConstContent {

constexpr unsigned COMPOSITE_LISTS = CHAR_PROFESSIONS * CHAR_APPEARANCE_SEXES * MODEL_NUM_TEX_BLITIDS;
// At most 8 skin, 9 armour and 1 emblem rectangle per (profession, sex).
constexpr unsigned COMPOSITE_BLITS = CHAR_PROFESSIONS * CHAR_APPEARANCE_SEXES * 18;

struct CompositeTables {
    ConstCompositeBlit blit[COMPOSITE_BLITS];
    uint32_t first[COMPOSITE_LISTS];                            // list start in blit
    uint32_t offset[COMPOSITE_LISTS][COMPOSITE_COMPONENTS + 1]; // component bounds within the list
};

// A layout: up to three rectangles per component, {0, 0, 0, 0} ending a component early.
struct CompositeLayout {
    ConstCompositeBlit rect[COMPOSITE_COMPONENTS][3];
};

constexpr CompositeLayout s_skin = {{
    {{0, 0, 256, 128}},
    {{0, 0, 256, 128}},
    {{0, 0, 256, 128}},
    {{256, 128, 512, 256}, {384, 0, 512, 128}},
    {{256, 0, 384, 128}},
    {{128, 128, 256, 256}},
    {{0, 128, 128, 256}},
    {},
}};
constexpr CompositeLayout s_skinMerged = {{
    {{0, 0, 256, 128}},
    {{0, 0, 256, 128}},
    {{0, 0, 256, 128}},
    {{256, 0, 512, 256}},
    {},
    {{128, 128, 256, 256}},
    {},
    {},
}};
constexpr CompositeLayout s_armourMale = {{
    {{384, 448, 512, 512}},
    {{256, 448, 384, 512}},
    {{256, 256, 512, 384}, {256, 384, 512, 448}},
    {{0, 0, 256, 256}, {256, 0, 512, 128}},
    {{256, 128, 512, 256}},
    {{0, 256, 256, 384}},
    {{0, 384, 256, 512}},
    {},
}};
constexpr CompositeLayout s_armourFemale = {{
    {},
    {{256, 448, 384, 512}},
    {{256, 256, 512, 384}, {256, 384, 512, 448}, {384, 448, 512, 512}},
    {{0, 0, 256, 256}, {256, 0, 512, 128}},
    {{256, 128, 512, 256}},
    {{0, 256, 256, 384}},
    {{0, 384, 256, 512}},
    {},
}};
constexpr CompositeLayout s_emblem = {{{}, {}, {}, {}, {}, {}, {}, {{0, 0, 256, 128}}}};
constexpr CompositeLayout s_none = {};

constexpr const CompositeLayout* CompositeLayoutOf(unsigned profession, unsigned sex, unsigned blitId) {
    switch (blitId) {
    case 0:
        return profession == 5 || profession == 6 ? &s_skinMerged : &s_skin;
    case 1:
        return sex == 1 || profession == 4 ? &s_armourFemale : &s_armourMale;
    case 2:
        return &s_emblem;
    default:
        return &s_none;
    }
}

constexpr CompositeTables MakeCompositeTables(const ConstCompositeDims (&)[MODEL_NUM_TEX_BLITIDS]) {
    CompositeTables t{};
    unsigned next = 0;
    for (unsigned list = 0; list < COMPOSITE_LISTS; ++list) {
        const unsigned blitId = list % MODEL_NUM_TEX_BLITIDS;
        const unsigned sex = list / MODEL_NUM_TEX_BLITIDS % CHAR_APPEARANCE_SEXES;
        const unsigned profession = list / (MODEL_NUM_TEX_BLITIDS * CHAR_APPEARANCE_SEXES);
        const CompositeLayout* layout = CompositeLayoutOf(profession, sex, blitId);
        t.first[list] = next;
        unsigned inList = 0;
        for (unsigned c = 0; c < COMPOSITE_COMPONENTS; ++c) {
            t.offset[list][c] = inList;
            for (const ConstCompositeBlit& r : layout->rect[c]) {
                if (r.x1 == 0)
                    break;
                t.blit[next++] = r;
                ++inList;
            }
        }
        t.offset[list][COMPOSITE_COMPONENTS] = inList;
    }
    return t;
}

} // namespace ConstContent
