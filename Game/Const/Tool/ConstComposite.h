// ConstComposite: the texture blits from which composite character models are
// painted, by profession, sex, composite texture (blit id) and body component.
//
// Each (profession, sex, blit id) has one list of rectangles split into the eight
// components by an offset array; a component's rectangles are [offset[c],
// offset[c + 1]). Blit ids 3 to 5 have no texture (size 0, format 23).
#pragma once

#include "Engine/Model/Model.h"
#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned CHAR_APPEARANCE_SEXES = 2;
constexpr unsigned COMPOSITE_COMPONENTS = 8;
constexpr unsigned COMPOSITE_COMPONENT_NONE = 8;
constexpr unsigned COMPOSITE_SLOT_KINDS = 20;

// A rectangle in full-size texels of the blit id's composite texture.
struct ConstCompositeBlit {
    uint32_t x0, y0, x1, y1;
};
static_assert(sizeof(ConstCompositeBlit) == 16);

struct ConstCompositeDims {
    uint32_t width, height;
};

// The rectangles of one component; *count receives their number.
const ConstCompositeBlit* ConstCompositeGetBlits(unsigned profession, unsigned sex, unsigned blitId, unsigned component,
                                                 unsigned* count);
// The component an item slot kind paints (COMPOSITE_COMPONENT_NONE for none).
unsigned ConstCompositeGetComponent(unsigned type);
const ConstCompositeDims* ConstCompositeGetDims(unsigned blitId);
uint32_t ConstCompositeGetFormat(unsigned blitId); // pixel format number, 23 for none
