// tonal_speakermatrix: eight speaker gains turned into a level matrix for a
// speaker mode and a source channel count.
//
// The matrix has one row per output speaker of the mode (in the order FL, FR,
// C, LFE, BL, BR, SL, SR as far as the mode has them) and one column per
// source channel, row-major. The layouts are kept as data: one entry per
// nonzero cell, each a sum of terms c x gain^p, optionally under a square
// root. Modes outside 1...7 and channel counts the table has no layout for
// write nothing and a column count of 0; the routine never fails.
#pragma once

#include <stdint.h>

namespace Tonal {

enum : int {
    TONAL_SPEAKER_FL = 0,
    TONAL_SPEAKER_FR = 1,
    TONAL_SPEAKER_C = 2,
    TONAL_SPEAKER_LFE = 3,
    TONAL_SPEAKER_BL = 4,
    TONAL_SPEAKER_BR = 5,
    TONAL_SPEAKER_SL = 6,
    TONAL_SPEAKER_SR = 7,
    TONAL_SPEAKERS = 8,
};

// Kinds of source layout: 0 by the table, 1 every input is a mono centre, 2
// inputs in stereo pairs.
enum : int {
    TONAL_MATRIX_KIND_TABLE = 0,
    TONAL_MATRIX_KIND_MONO = 1,
    TONAL_MATRIX_KIND_PAIRS = 2,
};

constexpr int TONAL_MATRIX_MAX_COLUMNS = 16;

// The output speakers of a speaker mode in row order; the count (0 for modes
// outside 1...7). `speakers` may be null.
int speakerModeRows(int speakerMode, int* speakers);

// gains: FL, FR, C, LFE, BL, BR, SL, SR. Writes rows x n floats (zeros where
// the layout has nothing) and *count (the columns written, 0 for nothing).
// `out` must hold 8 x 16 floats. Always 0.
int speakerLevelMatrix(const float gains[TONAL_SPEAKERS], int speakerMode, int n, int kind, float* out, int* count);

} // namespace Tonal
