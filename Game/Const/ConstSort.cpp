// ConstSort: the start-up quicksort over row pointers (see ConstLocal.h).
//
// The partition walks p up over keys not above the pivot and q down over keys not
// below it, so equal keys end up in an order fixed by this exact procedure; the
// tables' documented orders are the proof, and tests hold them.
#include "Game/Const/ConstLocal.h"

namespace {

struct SortRange {
    unsigned begin, end;
};

void Swap(const void** rows, unsigned a, unsigned b) {
    const void* t = rows[a];
    rows[a] = rows[b];
    rows[b] = t;
}

} // namespace

void ConstSortRows(const void** rows, unsigned count, uint32_t (*key)(const void* row)) {
    if (count < 2)
        return;
    SortRange stack[CONST_SORT_STACK];
    unsigned depth = 0;
    unsigned begin = 0, end = count;
    for (;;) {
        Swap(rows, begin, begin + (end - begin) / 2);
        uint32_t pivot = key(rows[begin]);
        unsigned r = end, p = begin, q;
        for (;;) {
            ++p;
            while (p < end && key(rows[p]) <= pivot)
                ++p;
            q = r - 1;
            while (q > begin && key(rows[q]) >= pivot)
                --q;
            if (q < p)
                break;
            Swap(rows, p, q);
            r = q;
        }
        Swap(rows, begin, q);

        SortRange low = {begin, q}, high = {p, end};
        SortRange smaller = low, larger = high;
        if (high.end - high.begin < low.end - low.begin) {
            smaller = high;
            larger = low;
        }
        if (larger.end - larger.begin >= 2) {
            // Smaller-first keeps the stack within log2(count) ranges.
            ASSERT(depth < CONST_SORT_STACK);
            if (depth < CONST_SORT_STACK)
                stack[depth++] = larger;
        }
        if (smaller.end - smaller.begin >= 2) {
            begin = smaller.begin;
            end = smaller.end;
        } else if (depth) {
            --depth;
            begin = stack[depth].begin;
            end = stack[depth].end;
        } else {
            return;
        }
    }
}
