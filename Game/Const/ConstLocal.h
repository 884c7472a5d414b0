// ConstLocal: helpers shared by the constant-table modules only.
//
// arrsize names a table's row count the way the bound checks report it, and
// ConstSortRows is the one start-up sort whose order of equal keys the tables'
// documented orders (attributes by profession, store rows by category, feats by
// figure) depend on. Never change its tie behaviour.
#pragma once

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cstdint>

#ifndef arrsize
#define arrsize(a) (sizeof(a) / sizeof((a)[0]))
#endif

// Sorts an array of row pointers in place by key, ascending. The pivot is the middle
// element, swapped to the front; the smaller part is sorted next and the larger one
// waits on a stack of at most CONST_SORT_STACK ranges, which the smaller-first rule
// guarantees for any count that fits in 32 bits.
constexpr unsigned CONST_SORT_STACK = 32;
void ConstSortRows(const void** rows, unsigned count, uint32_t (*key)(const void* row));

// The two-character archive path of a file id (the id's digits of base 0xFF00 from
// U+0100 up, least significant first) and its terminator, for tables that hold paths.
struct ConstFilePath {
    char16_t chars[3];
};
constexpr ConstFilePath ConstFileIdToPath(uint32_t fileId) {
    return {{char16_t(0x100 + (fileId - 1) % 0xFF00), char16_t(0x100 + (fileId - 1) / 0xFF00), 0}};
}
