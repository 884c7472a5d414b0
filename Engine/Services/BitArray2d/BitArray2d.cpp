// BitArray2d: the column chain. Columns grow together, so a word read at any row below
// the row count of one column exists in every column.
#include "Engine/Services/BitArray2d/BitArray2d.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <new>

namespace {

// Grows the column to count words (never shrinks it) and zeroes what was added.
void GrowZeroed(BitArray2dColumn* column, unsigned count) {
    const unsigned old = column->words.Count();
    if (old >= count)
        return;
    ArraySetCount(&column->words, count);
    MemZero(column->words.Data() + old, (size_t)(count - old) * sizeof(uint32_t));
}

} // namespace

uint32_t* BitArray2dGetColumn(BitArray2d* array, unsigned column) {
    for (unsigned i = 0; i < column && array; ++i)
        array = array->next;
    ASSERT(array);
    return array ? array->words.Data() : nullptr;
}

void BitArray2dAddColumns(BitArray2d* array, unsigned column) {
    const unsigned rows = array->words.Count();
    BitArray2dColumn* at = array;
    for (unsigned i = 0; i < column; ++i) {
        if (!at->next) {
            void* block = MEM_ALLOC(sizeof(BitArray2dColumn), 0);
            BitArray2dColumn* added = new (block) BitArray2dColumn();
            GrowZeroed(added, rows);
            at->next = added;
        }
        at = at->next;
    }
}

void BitArray2dSetRows(BitArray2d* array, unsigned row) {
    for (BitArray2dColumn* column = array; column; column = column->next)
        GrowZeroed(column, row + 1);
}

uint32_t* BitArray2dNextColumn(BitArray2d* array, BitArray2dColumn** cursor) {
    *cursor = *cursor ? (*cursor)->next : array;
    return *cursor ? (*cursor)->words.Data() : nullptr;
}

void BitArray2dDestroy(BitArray2d* array) {
    BitArray2dColumn* column = array->next;
    array->next = nullptr;
    while (column) {
        BitArray2dColumn* next = column->next;
        column->~BitArray2dColumn();
        MemFree(column);
        column = next;
    }
    ArrayClear(&array->words);
}
