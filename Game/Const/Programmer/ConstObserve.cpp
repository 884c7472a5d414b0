// ConstObserve: observer category and match-type names.
#include "Game/Const/Programmer/ConstObserve.h"

#include "Game/Const/ConstLocal.h"

namespace {

// Two table lookups turn an observer category or match type into a string id. Categories index one
// table directly; match types use a dense table or a short one for high codes. A bad category
// asserts before giving TEXT_STRING_NONE, while an unknown match type gives it silently.
const uint32_t s_categoryName[] = {2663, 2664, 2665, 2666, 2667, 2668, 2669, 65454, 69103, 69104};
static_assert(arrsize(s_categoryName) == OBSERVE_CATEGORIES);

// Match types 1 to 24, then the three special types from 100 up.
const uint32_t s_typeName[] = {2684, 2685,  2686,  2687,  2688,  2689,  2690,  2691,  2692,  2693,  2694,  2695,
                               2696, 34457, 59961, 59960, 59959, 59958, 59957, 59966, 59965, 59964, 59963, 59962};
const uint32_t s_specialTypeName[] = {2697, 2698, 31743};
constexpr unsigned SPECIAL_TYPE_FIRST = 100;

} // namespace

uint32_t ConstObserveGetCategoryName(unsigned category) {
    ASSERT(category < arrsize(s_categoryName));
    return category < arrsize(s_categoryName) ? s_categoryName[category] : TEXT_STRING_NONE;
}

uint32_t ConstObserveGetTypeName(unsigned type) {
    if (type >= 1 && type <= arrsize(s_typeName))
        return s_typeName[type - 1];
    // Type 102 gives index 2 and id 31743; 25 to 99 and 103 upward fall through.
    if (type >= SPECIAL_TYPE_FIRST && type - SPECIAL_TYPE_FIRST < arrsize(s_specialTypeName))
        return s_specialTypeName[type - SPECIAL_TYPE_FIRST];
    return TEXT_STRING_NONE;
}
