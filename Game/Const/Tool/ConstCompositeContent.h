// ConstCompositeContent: PLACEHOLDER composite blit lists, generated.
//
// The rectangles are game content this client does not carry. These give every
// (profession, sex) one rectangle per component on the three real textures (blit
// ids 0 to 2), laid out in a grid inside the texture's size, and none on blit ids 3
// to 5. Replace this file with the game's content data (the lists and offset arrays
// of the same types). Included by ConstComposite.cpp only.
#pragma once

#include "Game/Const/Tool/ConstComposite.h"

namespace ConstContent {

constexpr unsigned COMPOSITE_LISTS = CHAR_PROFESSIONS * CHAR_APPEARANCE_SEXES * MODEL_NUM_TEX_BLITIDS;
constexpr unsigned COMPOSITE_TEXTURED_BLITS = 3;
constexpr unsigned COMPOSITE_BLITS =
    CHAR_PROFESSIONS * CHAR_APPEARANCE_SEXES * COMPOSITE_TEXTURED_BLITS * COMPOSITE_COMPONENTS;

struct CompositeTables {
    ConstCompositeBlit blit[COMPOSITE_BLITS];
    uint32_t first[COMPOSITE_LISTS];                            // list start in blit
    uint32_t offset[COMPOSITE_LISTS][COMPOSITE_COMPONENTS + 1]; // component bounds within the list
};

constexpr CompositeTables MakeCompositeTables(const ConstCompositeDims (&dims)[MODEL_NUM_TEX_BLITIDS]) {
    CompositeTables t{};
    unsigned next = 0;
    for (unsigned list = 0; list < COMPOSITE_LISTS; ++list) {
        unsigned blitId = list % MODEL_NUM_TEX_BLITIDS;
        t.first[list] = next;
        for (unsigned c = 0; c <= COMPOSITE_COMPONENTS; ++c)
            t.offset[list][c] = blitId < COMPOSITE_TEXTURED_BLITS ? c : 0;
        if (blitId >= COMPOSITE_TEXTURED_BLITS)
            continue;
        uint32_t w = dims[blitId].width / 4, h = dims[blitId].height / 2;
        for (unsigned c = 0; c < COMPOSITE_COMPONENTS; ++c)
            t.blit[next++] = {(c % 4) * w, (c / 4) * h, (c % 4 + 1) * w, (c / 4 + 1) * h};
    }
    return t;
}

} // namespace ConstContent
