// ConstFeat: feat board rows, the board index by figure, and the key walk.
#include "Game/Const/ConstFeat.h"

#include "Game/Const/ConstFeatContent.h"
#include "Game/Const/ConstLocal.h"

namespace {

// Offers the feat boards in two orders, by id and by figure, and walks the text rows that share a
// key. The board table stays in id order; the figure order is a separate array of pointers into
// it. ConstFeatInitIndex must run before ConstFeatGetByFigure, since those pointers are null until
// then.
const ConstFeatData s_featData[] = {
    {0, 3, 100298, 10},    {1, 272, 32475, 50}, {2, 230, 32476, 50},   {3, 273, 32474, 50}, {4, 234, 32477, 50},
    {5, 274, 32473, 50},   {6, 545, 40966, 50}, {7, 554, 40968, 50},   {8, 555, 40970, 50}, {9, 467, 58567, 100},
    {10, 467, 58567, 100}, {11, 37, 62388, 50}, {12, 868, 97484, 100},
};
static_assert(arrsize(s_featData) == FEATS);

constexpr ConstContent::FeatKeyTable s_featKeyTable = ConstContent::MakeFeatKeyTable();
constexpr const ConstFeatKeyRow (&s_featKey)[FEAT_KEYS] = s_featKeyTable.rows;

const ConstFeatData* s_featIndex[FEATS];

uint32_t FeatFigureKey(const void* row) {
    return ((const ConstFeatData*)row)->figure;
}

} // namespace

const ConstFeatData* ConstFeatGet(unsigned index) {
    ASSERT(index < arrsize(s_featData));
    return index < arrsize(s_featData) ? &s_featData[index] : nullptr;
}

const ConstFeatKeyRow* ConstFeatFindByKey(uint32_t key, unsigned* position) {
    // Position 0 asks for a search, which needs the keys in ascending order. Key 121 lands on row
    // 3; rows 3 and 4 are returned, then row 5 holds 128 and ends the walk.
    if (*position == 0) {
        unsigned low = 0, high = FEAT_KEYS;
        while (low < high) {
            unsigned mid = (low + high) / 2;
            if (s_featKey[mid].key < key)
                low = mid + 1;
            else
                high = mid;
        }
        *position = low;
    }
    if (*position >= FEAT_KEYS || s_featKey[*position].key != key)
        return nullptr;
    return &s_featKey[(*position)++];
}

const ConstFeatData* ConstFeatGetByFigure(unsigned position) {
    ASSERT(position < arrsize(s_featIndex));
    return position < arrsize(s_featIndex) ? s_featIndex[position] : nullptr;
}

void ConstFeatInitIndex() {
    // Refilled from the table before sorting, so a repeated call starts from the same input.
    for (unsigned i = 0; i < FEATS; ++i)
        s_featIndex[i] = &s_featData[i];
    ConstSortRows((const void**)s_featIndex, FEATS, FeatFigureKey);
}
