// tonal_dsp_pitchshift: the "TONAL Pitch Shifter" unit's module, and the
// table cosine it shares with the chorus and the flange.
//
// The table holds a quarter turn in 8,192 steps (entry i = cos(i x 2 pi /
// 32768)); `dspCos2Pi` folds any phase, in turns, into one turn and reads the
// table without interpolation, so a phase that grows for ever still reads a
// cosine. The sine of t turns is dspCos2Pi(t - 0.25).
#pragma once

namespace Tonal {

constexpr int TONAL_DSP_COS_TABLE = 8192;

// Fills `table` (TONAL_DSP_COS_TABLE entries).
void dspFillCosTable(float* table);
// The table cosine of `turns`.
float dspCos2Pi(const float* table, float turns);

} // namespace Tonal
