// tonal_speakermatrix: the speaker-level matrix routine (see tonal_speakermatrix.h).
#include "External/Src/Tonal/src/tonal_speakermatrix.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// Turns an array of per-speaker gains into a matrix of levels, one row per output speaker and one
// column per source channel, for speaker modes 1 to 7. speakerLevelMatrix checks its input and
// then picks one of three fills: a mono spread, an alternating left/right fill, or a scan of a
// constant table whose cells each sum up to four weighted gains. Cells name speakers by these
// indexes, and rowOf turns an index into a row of the mode's own speaker list, so one speaker can
// sit in different rows in different modes.
enum : int8_t { FL = 0, FR, C, LFE, BL, BR, SL, SR };

// One weighted gain in a cell's sum: the coefficient times the gain, or times its square when
// power is 2. With a gain of 0.5, a coefficient of 0.5 adds 0.25 at power 1 and 0.125 at power 2.
struct Term {
    float coefficient;
    int8_t gain;  // speaker gain index, -1 for an unused term
    int8_t power; // 1 or 2
};

// One nonzero cell: row (a speaker) and column, the sum of its terms,
// optionally under a square root.
struct Cell {
    // Matched together with n during the scan, so a cell serves exactly one combination of speaker
    // mode and source channel count.
    int8_t mode;
    int8_t n;
    // An index from the enum above, not a row: in mode 3, BL is index 4 but lands in row 2.
    int8_t speaker;
    // Must stay below n, because it is added to the start of the row unchecked and a larger value
    // would spill into the next row.
    int8_t column;
    // Applied to the finished sum, which must therefore not be negative. Only FOLD sets it, and
    // its weights are positive and its gains squared.
    bool root;
    Term terms[4];
};

#define T1(c, g)                                                                                                       \
    { c, g, 1 }
#define T2(c, g)                                                                                                       \
    { c, g, 2 }
// Fills the unused term slots of a cell. The gain index of -1 is what makes the scan skip the
// slot; a slot left out of the initialiser would be zero-filled and refer to FL instead.
#define NONE                                                                                                           \
    { 0.0f, -1, 1 }
// A cell holding one gain times a factor.
#define G(m, n, s, col, c, g)                                                                                          \
    {                                                                                                                  \
        m, n, s, col, false, {                                                                                         \
            T1(c, g), NONE, NONE, NONE                                                                                 \
        }                                                                                                              \
    }
// The folded front channel: sqrt(F^2 + 0.5 C^2 + 0.25 B^2).
#define FOLD(m, n, s, col, f, b)                                                                                       \
    {                                                                                                                  \
        m, n, s, col, true, {                                                                                          \
            T2(1.0f, f), T2(0.5f, C), T2(0.25f, b), NONE                                                               \
        }                                                                                                              \
    }
// Squares, for the surround encoding of mode 7.
#define Q(m, n, s, col, c, g)                                                                                          \
    {                                                                                                                  \
        m, n, s, col, false, {                                                                                         \
            T2(c, g), NONE, NONE, NONE                                                                                 \
        }                                                                                                              \
    }
// Takes four whole terms, so that weights of different size and sign can be mixed in one cell, as
// the encoded surround of mode 7 needs.
#define Q4(m, n, s, col, a, b, c, d)                                                                                   \
    {                                                                                                                  \
        m, n, s, col, false, {                                                                                         \
            a, b, c, d                                                                                                 \
        }                                                                                                              \
    }

// Each combination of mode, n, speaker and column may appear only once, because the fill assigns
// the value and a duplicate would overwrite the earlier one. A speaker may feed several columns:
// in mode 6 with six sources, an SL gain of 0.8 gives 0.4 in both column 0 and column 4. For FOLD,
// a front gain of 0.5 with centre and back at 1 gives sqrt(0.25 + 0.5 + 0.25) = 1.
const Cell s_cells[] = {
    // ---- mode 1: one speaker ----
    FOLD(1, 1, FL, 0, FL, BL),
    FOLD(1, 2, FL, 0, FL, BL),
    G(1, 4, FL, 0, 1.0f, FL),
    G(1, 4, FL, 2, 0.5f, BL),
    G(1, 6, FL, 0, 1.0f, FL),
    G(1, 6, FL, 1, 1.0f, FR),
    G(1, 6, FL, 2, 1.0f, C),
    G(1, 6, FL, 3, 1.0f, LFE),
    G(1, 6, FL, 4, 1.0f, BL),
    G(1, 6, FL, 5, 1.0f, BR),
    G(1, 8, FL, 0, 1.0f, FL),
    G(1, 8, FL, 1, 1.0f, FR),
    G(1, 8, FL, 2, 1.0f, C),
    G(1, 8, FL, 3, 1.0f, LFE),
    G(1, 8, FL, 4, 1.0f, BL),
    G(1, 8, FL, 5, 1.0f, BR),
    G(1, 8, FL, 6, 1.0f, SL),
    G(1, 8, FL, 7, 1.0f, SR),

    // ---- mode 2: FL, FR ----
    FOLD(2, 1, FL, 0, FL, BL),
    FOLD(2, 1, FR, 0, FR, BR),
    FOLD(2, 2, FL, 0, FL, BL),
    FOLD(2, 2, FR, 1, FR, BR),
    G(2, 4, FL, 0, 1.0f, FL),
    G(2, 4, FL, 2, 0.5f, BL),
    G(2, 4, FR, 1, 1.0f, FR),
    G(2, 4, FR, 3, 0.5f, BR),
    G(2, 6, FL, 0, 1.0f, FL),
    G(2, 6, FL, 2, 0.5f, C),
    G(2, 6, FL, 3, 0.5f, LFE),
    G(2, 6, FL, 4, 0.5f, BL),
    G(2, 6, FR, 1, 1.0f, FR),
    G(2, 6, FR, 2, 0.5f, C),
    G(2, 6, FR, 3, 0.5f, LFE),
    G(2, 6, FR, 5, 0.5f, BR),
    G(2, 8, FL, 0, 1.0f, FL),
    G(2, 8, FL, 2, 0.5f, C),
    G(2, 8, FL, 3, 0.5f, LFE),
    G(2, 8, FL, 4, 0.5f, BL),
    G(2, 8, FL, 6, 0.75f, SL),
    G(2, 8, FR, 1, 1.0f, FR),
    G(2, 8, FR, 2, 0.5f, C),
    G(2, 8, FR, 3, 0.5f, LFE),
    G(2, 8, FR, 5, 0.5f, BR),
    G(2, 8, FR, 7, 0.75f, SR),

    // ---- mode 3: FL, FR, BL, BR ----
    {3, 1, FL, 0, false, {T1(1.0f, FL), T1(1.0f, C), NONE, NONE}},
    {3, 1, FR, 0, false, {T1(1.0f, FR), T1(1.0f, C), NONE, NONE}},
    G(3, 1, BL, 0, 1.0f, BL),
    G(3, 1, BR, 0, 1.0f, BR),
    G(3, 2, FL, 0, 1.0f, FL),
    G(3, 2, FR, 1, 1.0f, FR),
    G(3, 2, BL, 0, 1.0f, BL),
    G(3, 2, BR, 1, 1.0f, BR),
    G(3, 4, FL, 0, 1.0f, FL),
    G(3, 4, FR, 1, 1.0f, FR),
    G(3, 4, BL, 2, 0.5f, BL),
    G(3, 4, BR, 3, 0.5f, BR),
    G(3, 6, FL, 0, 1.0f, FL),
    G(3, 6, FL, 2, 0.5f, C),
    G(3, 6, FL, 3, 0.25f, LFE),
    G(3, 6, FR, 1, 1.0f, FR),
    G(3, 6, FR, 2, 0.5f, C),
    G(3, 6, FR, 3, 0.25f, LFE),
    G(3, 6, BL, 3, 0.25f, LFE),
    G(3, 6, BL, 4, 1.0f, BL),
    G(3, 6, BR, 3, 0.25f, LFE),
    G(3, 6, BR, 5, 1.0f, BR),
    G(3, 8, FL, 0, 1.0f, FL),
    G(3, 8, FL, 2, 0.5f, C),
    G(3, 8, FL, 3, 0.25f, LFE),
    G(3, 8, FL, 6, 0.5f, SL),
    G(3, 8, FR, 1, 1.0f, FR),
    G(3, 8, FR, 2, 0.5f, C),
    G(3, 8, FR, 3, 0.25f, LFE),
    G(3, 8, FR, 7, 0.5f, SR),
    G(3, 8, BL, 3, 0.25f, LFE),
    G(3, 8, BL, 4, 1.0f, BL),
    G(3, 8, BL, 6, 0.5f, SL),
    G(3, 8, BR, 3, 0.25f, LFE),
    G(3, 8, BR, 5, 1.0f, BR),
    G(3, 8, BR, 7, 0.5f, SR),

    // ---- mode 4: FL, FR, C, BL, BR ----
    G(4, 1, FL, 0, 1.0f, FL),
    G(4, 1, FR, 0, 1.0f, FR),
    G(4, 1, C, 0, 1.0f, C),
    G(4, 1, BL, 0, 1.0f, BL),
    G(4, 1, BR, 0, 1.0f, BR),
    G(4, 2, FL, 0, 1.0f, FL),
    G(4, 2, FR, 1, 1.0f, FR),
    G(4, 2, C, 0, 0.5f, C),
    G(4, 2, C, 1, 0.5f, C),
    G(4, 2, BL, 0, 1.0f, BL),
    G(4, 2, BR, 1, 1.0f, BR),
    G(4, 4, FL, 0, 1.0f, FL),
    G(4, 4, FR, 1, 1.0f, FR),
    G(4, 4, C, 0, 0.5f, C),
    G(4, 4, C, 1, 0.5f, C),
    G(4, 4, BL, 2, 1.0f, BL),
    G(4, 4, BR, 3, 1.0f, BR),
    G(4, 6, FL, 0, 1.0f, FL),
    G(4, 6, FR, 1, 1.0f, FR),
    G(4, 6, C, 2, 1.0f, C),
    G(4, 6, BL, 4, 1.0f, BL),
    G(4, 6, BR, 5, 1.0f, BR),
    G(4, 8, FL, 0, 1.0f, FL),
    G(4, 8, FL, 6, 0.5f, SL),
    G(4, 8, FR, 1, 1.0f, FR),
    G(4, 8, FR, 7, 0.5f, SR),
    G(4, 8, C, 2, 1.0f, C),
    G(4, 8, BL, 4, 1.0f, BL),
    G(4, 8, BL, 6, 0.5f, SL),
    G(4, 8, BR, 5, 1.0f, BR),
    G(4, 8, BR, 7, 0.5f, SR),

    // ---- mode 5: FL, FR, C, LFE, BL, BR ----
    G(5, 1, FL, 0, 1.0f, FL),
    G(5, 1, FR, 0, 1.0f, FR),
    G(5, 1, C, 0, 1.0f, C),
    G(5, 1, LFE, 0, 1.0f, LFE),
    G(5, 1, BL, 0, 1.0f, BL),
    G(5, 1, BR, 0, 1.0f, BR),
    G(5, 2, FL, 0, 1.0f, FL),
    G(5, 2, FR, 1, 1.0f, FR),
    G(5, 2, C, 0, 0.5f, C),
    G(5, 2, C, 1, 0.5f, C),
    G(5, 2, LFE, 0, 0.5f, LFE),
    G(5, 2, LFE, 1, 0.5f, LFE),
    G(5, 2, BL, 0, 1.0f, BL),
    G(5, 2, BR, 1, 1.0f, BR),
    G(5, 4, FL, 0, 1.0f, FL),
    G(5, 4, FR, 1, 1.0f, FR),
    G(5, 4, C, 0, 0.5f, C),
    G(5, 4, C, 1, 0.5f, C),
    G(5, 4, LFE, 0, 0.5f, LFE),
    G(5, 4, LFE, 1, 0.5f, LFE),
    G(5, 4, BL, 2, 1.0f, BL),
    G(5, 4, BR, 3, 1.0f, BR),
    G(5, 6, FL, 0, 1.0f, FL),
    G(5, 6, FR, 1, 1.0f, FR),
    G(5, 6, C, 2, 1.0f, C),
    G(5, 6, LFE, 3, 1.0f, LFE),
    G(5, 6, BL, 4, 1.0f, BL),
    G(5, 6, BR, 5, 1.0f, BR),
    G(5, 8, FL, 0, 1.0f, FL),
    G(5, 8, FL, 6, 0.5f, SL),
    G(5, 8, FR, 1, 1.0f, FR),
    G(5, 8, FR, 7, 0.5f, SR),
    G(5, 8, C, 2, 1.0f, C),
    G(5, 8, LFE, 3, 1.0f, LFE),
    G(5, 8, BL, 4, 1.0f, BL),
    G(5, 8, BL, 6, 0.5f, SL),
    G(5, 8, BR, 5, 1.0f, BR),
    G(5, 8, BR, 7, 0.5f, SR),

    // ---- mode 6: FL, FR, C, LFE, BL, BR, SL, SR ----
    G(6, 1, FL, 0, 1.0f, FL),
    G(6, 1, FR, 0, 1.0f, FR),
    G(6, 1, C, 0, 1.0f, C),
    G(6, 1, LFE, 0, 1.0f, LFE),
    G(6, 1, BL, 0, 1.0f, BL),
    G(6, 1, BR, 0, 1.0f, BR),
    G(6, 1, SL, 0, 1.0f, SL),
    G(6, 1, SR, 0, 1.0f, SR),
    G(6, 2, FL, 0, 1.0f, FL),
    G(6, 2, FR, 1, 1.0f, FR),
    G(6, 2, C, 0, 0.5f, C),
    G(6, 2, C, 1, 0.5f, C),
    G(6, 2, LFE, 0, 0.5f, LFE),
    G(6, 2, LFE, 1, 0.5f, LFE),
    G(6, 2, BL, 0, 1.0f, BL),
    G(6, 2, BR, 1, 1.0f, BR),
    G(6, 2, SL, 0, 1.0f, SL),
    G(6, 2, SR, 1, 1.0f, SR),
    G(6, 4, FL, 0, 1.0f, FL),
    G(6, 4, FR, 1, 1.0f, FR),
    G(6, 4, C, 0, 0.5f, C),
    G(6, 4, C, 1, 0.5f, C),
    G(6, 4, LFE, 0, 0.5f, LFE),
    G(6, 4, LFE, 1, 0.5f, LFE),
    G(6, 4, BL, 2, 0.5f, BL),
    G(6, 4, BR, 3, 0.5f, BR),
    G(6, 4, SL, 2, 0.5f, SL),
    G(6, 4, SR, 3, 0.5f, SR),
    G(6, 6, FL, 0, 1.0f, FL),
    G(6, 6, FR, 1, 1.0f, FR),
    G(6, 6, C, 2, 1.0f, C),
    G(6, 6, LFE, 3, 1.0f, LFE),
    G(6, 6, BL, 4, 1.0f, BL),
    G(6, 6, BR, 5, 1.0f, BR),
    G(6, 6, SL, 0, 0.5f, SL),
    G(6, 6, SL, 4, 0.5f, SL),
    G(6, 6, SR, 1, 0.5f, SR),
    G(6, 6, SR, 5, 0.5f, SR),
    G(6, 8, FL, 0, 1.0f, FL),
    G(6, 8, FR, 1, 1.0f, FR),
    G(6, 8, C, 2, 1.0f, C),
    G(6, 8, LFE, 3, 1.0f, LFE),
    G(6, 8, BL, 4, 1.0f, BL),
    G(6, 8, BR, 5, 1.0f, BR),
    G(6, 8, SL, 6, 1.0f, SL),
    G(6, 8, SR, 7, 1.0f, SR),

    // ---- mode 7: FL, FR carrying a matrix-encoded surround ----
    Q4(7, 1, FL, 0, T2(1.0f, FL), T2(0.707f, C), T2(-0.872f, BL), T2(-0.49f, BR)),
    Q4(7, 1, FR, 0, T2(1.0f, FR), T2(0.707f, C), T2(0.49f, BL), T2(0.872f, BR)),
    Q4(7, 2, FL, 0, T2(1.0f, FL), T2(0.707f, C), T2(-0.872f, BL), NONE),
    Q4(7, 2, FL, 1, T2(0.707f, C), T2(-0.49f, BR), NONE, NONE),
    Q4(7, 2, FR, 0, T2(0.707f, C), T2(0.49f, BL), NONE, NONE),
    Q4(7, 2, FR, 1, T2(1.0f, FR), T2(0.707f, C), T2(0.872f, BR), NONE),
    Q(7, 4, FL, 0, 1.0f, FL),
    Q(7, 4, FL, 2, 0.5f, BL),
    Q(7, 4, FR, 1, 1.0f, FR),
    Q(7, 4, FR, 3, 0.5f, BR),
    Q(7, 6, FL, 0, 1.0f, FL),
    Q(7, 6, FL, 2, 0.5f, C),
    G(7, 6, FL, 3, 0.5f, LFE),
    Q(7, 6, FL, 4, 1.0f, BL),
    Q(7, 6, FR, 1, 1.0f, FR),
    Q(7, 6, FR, 2, 0.5f, C),
    G(7, 6, FR, 3, 0.5f, LFE),
    Q(7, 6, FR, 5, 1.0f, BR),
};

#undef T1
#undef T2
#undef NONE
#undef G
#undef FOLD
#undef Q
#undef Q4

// Speakers of each mode in row order, -1 ending the list.
const int8_t s_rows[8][9] = {
    {-1},
    {FL, -1},
    {FL, FR, -1},
    {FL, FR, BL, BR, -1},
    {FL, FR, C, BL, BR, -1},
    {FL, FR, C, LFE, BL, BR, -1},
    {FL, FR, C, LFE, BL, BR, SL, SR, -1},
    {FL, FR, -1},
};

// Columns the table writes for (mode, n): n, except the single folded column
// of mode 1 with two sources and the missing layout of mode 7 with eight.
int tableColumns(int mode, int n) {
    // The table has cells for these source counts only; 3, 5 and 7 end up as a column count of 0.
    if (n != 1 && n != 2 && n != 4 && n != 6 && n != 8)
        return 0;
    // The row stride is still 2 here, so column 1 exists in the output but holds zero.
    if (mode == 1 && n == 2)
        return 1;
    // Without this case the scan would match no cell, yet eight columns of zeros would be reported
    // as filled.
    if (mode == 7 && n == 8)
        return 0;
    return n;
}

// Finds the row of a speaker in the mode's list, or -1 when the mode does not have it. LFE gives
// -1 in mode 4, and BL is row 3 there but row 4 in mode 5. The mode indexes s_rows unchecked, so
// it must already be in range.
int rowOf(int mode, int speaker) {
    for (int r = 0; s_rows[mode][r] >= 0; ++r)
        if (s_rows[mode][r] == speaker)
            return r;
    return -1;
}

} // namespace

// Returns the number of rows of a mode and, when an array is given, writes the speaker index of
// each row to it. Passing null just counts. The array needs room for eight entries, the length of
// mode 6, the longest list; a mode outside 1 to 7 gives 0 and writes nothing.
int speakerModeRows(int speakerMode, int* speakers) {
    if (speakerMode < 1 || speakerMode > 7)
        return 0;
    int r = 0;
    // The closing -1 is the only stop, so every list in s_rows must keep it; mode 6 already fills
    // all nine places.
    for (; s_rows[speakerMode][r] >= 0; ++r)
        if (speakers)
            speakers[r] = s_rows[speakerMode][r];
    return r;
}

// Fills a row-major matrix of rows times n floats, which the caller must provide: 36 floats for
// mode 5 with six sources. Every path returns 0, so a refused request shows only in the column
// count staying 0.
int speakerLevelMatrix(const float gains[TONAL_SPEAKERS], int speakerMode, int n, int kind, float* out, int* count) {
    if (count)
        *count = 0;
    // Zero rows means the mode is out of range, and this has to be known before rowOf uses the
    // mode as an index.
    const int rows = speakerModeRows(speakerMode, nullptr);
    if (!gains || !out || !rows || n < 1 || n > TONAL_MATRIX_MAX_COLUMNS)
        return 0;
    // A single speaker has no front pair or centre to spread over, so the requested kind is
    // ignored. More than eight sources still take the pair fill below, where the odd columns stay
    // zero because mode 1 has no FR row.
    if (speakerMode == 1)
        kind = TONAL_MATRIX_KIND_TABLE;
    // Writes one level, or nothing when the mode lacks the speaker. In mode 5 with six sources, BL
    // is row 4, so its column 4 goes to index 4 * 6 + 4 = 28.
    auto set = [&](int speaker, int column, float value) {
        const int r = rowOf(speakerMode, speaker);
        if (r >= 0)
            out[r * n + column] = value;
    };

    // Every source column gets the centre gain only. Without a centre speaker it is split over FL
    // and FR at 0.707, about 1/sqrt(2), so that the squares of the two levels add up to roughly
    // the square of the gain.
    if (kind == TONAL_MATRIX_KIND_MONO) {
        memset(out, 0, sizeof(float) * (size_t)rows * (size_t)n);
        // Modes 4, 5 and 6 are those with C in their s_rows list; the two must change together, or
        // the centre level would be dropped by the row lookup.
        const bool centre = speakerMode >= 4 && speakerMode <= 6;
        for (int c = 0; c < n; ++c) {
            if (centre) {
                set(C, c, gains[C]);
            } else {
                set(FL, c, 0.707f * gains[C]);
                set(FR, c, 0.707f * gains[C]);
            }
        }
        *count = n;
        return 0;
    }
    // The table stops at eight sources, so larger counts use this fill even when the table was
    // asked for.
    if (kind == TONAL_MATRIX_KIND_PAIRS || n > 8) {
        memset(out, 0, sizeof(float) * (size_t)rows * (size_t)n);
        // Even columns feed FL and odd ones FR, each at that speaker's own gain: with four
        // sources, columns 0 and 2 go left, 1 and 3 right.
        for (int c = 0; c < n; ++c)
            set((c & 1) ? FR : FL, c, gains[(c & 1) ? FR : FL]);
        *count = n;
        return 0;
    }

    // Looked up before the clearing, so an unsupported source count leaves the output as it was.
    const int columns = tableColumns(speakerMode, n);
    if (!columns)
        return 0;
    // The table lists only nonzero cells, so all others get their zero here.
    memset(out, 0, sizeof(float) * (size_t)rows * (size_t)n);
    for (const Cell& cell : s_cells) {
        if (cell.mode != speakerMode || cell.n != n)
            continue;
        float sum = 0.0f;
        for (const Term& t : cell.terms) {
            if (t.gain < 0)
                continue;
            // The gains must be in the order of the enum, FL first and SR last, since the term's
            // index is used directly.
            const float g = gains[t.gain];
            // The sum is not clamped and can be negative: in mode 7 with one source, a BL gain of
            // 1 alone gives FL -0.872 and FR 0.49.
            sum += t.coefficient * (t.power == 2 ? g * g : g);
        }
        set(cell.speaker, cell.column, cell.root ? sqrtf(sum) : sum);
    }
    *count = columns;
    return 0;
}

} // namespace Tonal
