// ConstComposite: blit lists, slot components, texture sizes and formats.
#include "Game/Const/Tool/ConstComposite.h"

#include "Game/Const/ConstLocal.h"
#include "Game/Const/Tool/ConstCompositeContent.h"

namespace {

// Indexed by slot kind. The 8s are COMPOSITE_COMPONENT_NONE, and kinds may share a component, as
// 7, 8 and 9 do.
const unsigned s_components[] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
static_assert(arrsize(s_components) == COMPOSITE_SLOT_KINDS);

constexpr ConstCompositeDims s_dims[] = {{512, 256}, {512, 512}, {256, 128}, {0, 0}, {0, 0}, {0, 0}};
static_assert(arrsize(s_dims) == MODEL_NUM_TEX_BLITIDS);

const uint32_t s_format[] = {15, 19, 19, 23, 23, 23};
static_assert(arrsize(s_format) == MODEL_NUM_TEX_BLITIDS);

// Built at compile time, so overrunning the blit array stops the build. Sizes in s_dims don't
// scale the rectangles.
constexpr ConstContent::CompositeTables s_composite = ConstContent::MakeCompositeTables(s_dims);

} // namespace

const ConstCompositeBlit* ConstCompositeGetBlits(unsigned profession, unsigned sex, unsigned blitId, unsigned component,
                                                 unsigned* count) {
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(sex < CHAR_APPEARANCE_SEXES);
    ASSERT(blitId < MODEL_NUM_TEX_BLITIDS);
    ASSERT(component < COMPOSITE_COMPONENTS);
    ASSERT(count);
    if (!count)
        return nullptr;
    *count = 0;
    // Bad indices give null; a valid component without rectangles gives a non-null pointer and
    // count 0.
    if (profession >= CHAR_PROFESSIONS || sex >= CHAR_APPEARANCE_SEXES || blitId >= MODEL_NUM_TEX_BLITIDS ||
        component >= COMPOSITE_COMPONENTS)
        return nullptr;
    // Must match how MakeCompositeTables splits the list number: profession 4, sex 1, blit id 2
    // gives (4 * 2 + 1) * 6 + 2 = 56.
    unsigned list = (profession * CHAR_APPEARANCE_SEXES + sex) * MODEL_NUM_TEX_BLITIDS + blitId;
    // The ninth offset closes component 7. In s_skin, component 3 has bounds 3 and 5, so two
    // rectangles.
    const uint32_t* offset = s_composite.offset[list];
    *count = offset[component + 1] - offset[component];
    return s_composite.blit + s_composite.first[list] + offset[component];
}

unsigned ConstCompositeGetComponent(unsigned type) {
    ASSERT(type < arrsize(s_components));
    return type < arrsize(s_components) ? s_components[type] : COMPOSITE_COMPONENT_NONE;
}

const ConstCompositeDims* ConstCompositeGetDims(unsigned blitId) {
    ASSERT(blitId < arrsize(s_dims));
    // Ids 3 to 5 return a 0 by 0 entry, not null.
    return blitId < arrsize(s_dims) ? &s_dims[blitId] : nullptr;
}

uint32_t ConstCompositeGetFormat(unsigned blitId) {
    ASSERT(blitId < arrsize(s_format));
    return blitId < arrsize(s_format) ? s_format[blitId] : 23;
}
