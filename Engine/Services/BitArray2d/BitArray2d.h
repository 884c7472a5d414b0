// BitArray2d: a growable two-dimensional table of 32-bit words, kept as a chain of
// columns of equal length. The agents hold one per agent category as a matrix of
// 2-bit relations: agent i's column is i >> 4, its two bits sit at (i & 15) × 2 in a
// word, and the row is the other agent's index.
//
// Guarantees: every column has the same number of words (the rows), and words that
// growth adds are zero, so a relation never set reads as 0. The first column lives
// inside the owner's record; further columns come from the heap and go back with
// BitArray2dDestroy. Nothing is locked: one thread owns an array.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// A column record; the array itself is its first column.
struct BitArray2dColumn {
    TArray<uint32_t> words{64};
    BitArray2dColumn* next = nullptr;
};
typedef BitArray2dColumn BitArray2d;

// The words of column n (null after a report when the column does not exist).
uint32_t* BitArray2dGetColumn(BitArray2d* array, unsigned column);
// Makes columns 0 .. column exist; new columns get the first column's length, zeroed.
void BitArray2dAddColumns(BitArray2d* array, unsigned column);
// Makes every column at least row + 1 words long, the new words zeroed.
void BitArray2dSetRows(BitArray2d* array, unsigned row);
// Walks the columns: a null cursor starts at the first; answers the column's words and
// advances the cursor, or null once there is no further column.
uint32_t* BitArray2dNextColumn(BitArray2d* array, BitArray2dColumn** cursor);
// Frees the further columns and empties the first one.
void BitArray2dDestroy(BitArray2d* array);
